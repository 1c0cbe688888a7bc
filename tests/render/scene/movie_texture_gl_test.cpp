// A decoded movie frame drawn through the movie effect on the OpenGL device: the planes, uploaded into the frame
// textures as they came from the decoder, come out as the BT.601 colour of their samples over exactly the
// viewport set for the draw. Skip where no OpenGL context can be made.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/scene/movie_texture.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "test_movie.h"

namespace MovieTextureGlTests
{

using namespace GlDeviceFixture;

class MovieOnGl : public GlDevice
{
protected:
	void MakeBuiltins()
	{
		const Vyn::SDeviceCaps caps = TestSupport::ScreenCaps(kWidth, kHeight);
		m_rig = std::make_unique<TestSupport::BuiltinShaderRig>(*m_device, caps);
		m_rig->core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		ASSERT_TRUE(TestSupport::ReadLibrary(file)) << ZUB_MATERIAL_LIBRARY;
		std::string error;
		ASSERT_TRUE(m_rig->library.LoadImage(file, error)) << error;
		m_rig->builtins.InitBuiltinShaders();
	}
	void TearDown() override
	{
		m_frame.reset();
		m_rig.reset();
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<VynXenon::CMovieFrameTextures> m_frame;
};

// BT.601 studio range, as the movie effect computes it, in 0..255.
Rgba Expected(int y, int cr, int cb)
{
	const double luma = 1.164 * (y / 255.0 - 0.0625);
	const double red = cr / 255.0 - 0.5;
	const double blue = cb / 255.0 - 0.5;
	auto level = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); };
	return {level(luma + 1.596 * red), level(luma - 0.813 * red - 0.391 * blue), level(luma + 2.018 * blue), 255};
}

TEST_F(MovieOnGl, ADecodedFrameShowsItsColourOverTheViewport)
{
	MAKE_DEVICE();
	MakeBuiltins();
	const std::vector<uint8_t> bytes = TestMovie::Make({.frames = 8, .width = 16, .height = 8, .cr = 160, .cb = 100});
	Host::DecodeError error = Host::DecodeError::None;
	std::string text;
	auto decoder = Host::OpenMovieMemory(bytes, error, text);
	ASSERT_NE(decoder, nullptr) << text;
	const Host::SMovieInfo& info = decoder->GetInfo();
	std::vector<uint8_t> y(16 * 8), cr(8 * 4), cb(8 * 4);
	ASSERT_TRUE(decoder->SeekFrame(7));
	ASSERT_EQ(decoder->DecodeFrame({y.data(), cr.data(), cb.data(), 16, 8}), 7);

	m_frame = std::make_unique<VynXenon::CMovieFrameTextures>(*m_device);
	ASSERT_TRUE(
	    m_frame->Create({static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height),
	                     static_cast<uint32_t>(info.chromaWidth), static_cast<uint32_t>(info.chromaHeight), false}))
	    << Messages();
	ASSERT_TRUE(m_frame->Upload(VynXenon::EMoviePlane::Y, y.data(), 16));
	ASSERT_TRUE(m_frame->Upload(VynXenon::EMoviePlane::Cr, cr.data(), 8));
	ASSERT_TRUE(m_frame->Upload(VynXenon::EMoviePlane::Cb, cb.data(), 8));
	EXPECT_FALSE(m_frame->GetPlane(VynXenon::EMoviePlane::A));

	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	Viewport left;
	left.width = kWidth / 2;
	left.height = kHeight;
	m_device->SetViewport(left);
	VynXenon::DrawMovieFrame(m_rig->core, m_rig->builtins, *m_frame, 1.0f);
	const Rgba colour = Expected(y[0], cr[0], cb[0]);
	ASSERT_GT(colour.r, 100); // a colour far from black, so the draw shows
	ExpectImage(
	    ReadBackBuffer(), kWidth, [&](uint32_t x, uint32_t) { return x < kWidth / 2 ? colour : kBlack; },
	    "the movie frame");
	for (uint32_t stage = 0; stage < 4; ++stage)
		EXPECT_FALSE(m_device->GetTexture(stage)) << "stage " << stage; // every stage unbound after the draw
}

} // namespace MovieTextureGlTests
