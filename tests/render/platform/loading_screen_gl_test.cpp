// The loading screen drawn on the OpenGL device through our built-in shaders, read back from the presented frame:
// the start-up's screen ("loadscrn", black) under the frame controller until it is hidden, and the icon over it at
// its place. Skip where no OpenGL context can be made.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/frame_controller.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/loading_screen.h"
#include "render/platform/texture.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace LoadingScreenGlTests
{

using namespace GlDeviceFixture;

constexpr uint32_t kScreenWidth = 64;
constexpr uint32_t kScreenHeight = 32;

class NoPlatform final : public Vyn::IFramePlatform
{
public:
	bool TakeRenderGlobals() override { return false; }
	void IncrementFrameCount() override {}
};

class NoTextures final : public Vyn::IFrameTextures
{
public:
	void RefreshAtFrameBegin() override {}
};

class NoGlobals final : public Vyn::IScriptGlobals
{
public:
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
};

class NoConstants final : public Vyn::IFrameConstants
{
public:
	void SetTopdownShadowmapExtents(float, float, float, float, float, float) override {}
	void SetFrameConstants() override {}
};

class NoCapture final : public Vyn::IScreenCapture
{
public:
	void Capture(const Vyn::SScreenShotRequest&) override {}
};

// The frame controller the screen raises the flag of, once it is made.
class ControllerFlag final : public Vyn::ILoadingScreenFrames
{
public:
	void SetLoadingScreenUp(bool up) override
	{
		if (frames != nullptr)
			frames->SetLoadingScreenUp(up);
	}
	void FinishRendering() override {}
	Vyn::CFrameController* frames = nullptr;
};

// White square images of the named sides.
class WhiteImages final : public Vyn::ILoadingScreenTextures
{
public:
	explicit WhiteImages(Host::IGraphicsDevice& device) : m_device(device) {}
	std::unique_ptr<Vyn::CTexture> Load(const std::string& name) override
	{
		const auto found = sides.find(name);
		if (found == sides.end())
			return nullptr;
		auto texture = std::make_unique<Vyn::CXboxTexture>(m_device, nullptr);
		if (!texture->Create(found->second, found->second, kFormatA8R8G8B8) || !texture->MakeEditCopy())
			return nullptr;
		uint32_t* pixels = texture->GetPixelsForWrite();
		for (uint32_t i = 0; i < found->second * found->second; ++i)
			pixels[i] = 0xffffffffu;
		if (!texture->StoreEditCopy())
			return nullptr;
		return texture;
	}
	std::map<std::string, uint32_t> sides;

private:
	Host::IGraphicsDevice& m_device;
};

class StepClock final : public Vyn::ILoadingScreenClock
{
public:
	uint32_t GetTickCount() override { return now; }
	uint32_t now = 1000;
};

class NoSuffix final : public Vyn::ILoadingScreenLanguage
{
public:
	std::string GetLanguageSuffix() override { return ""; }
};

class LoadingScreenOnGl : public GlDevice
{
protected:
	// The device, the render core, our material library, the built-in shaders, the screen and a frame controller
	// over it; false (with `m_why`) when no device can be made.
	bool MakeScreen()
	{
		if (!Make({}, true, kScreenWidth, kScreenHeight))
			return false;
		m_rig = TestSupport::MakeScreenRig(*m_device, kScreenWidth, kScreenHeight, true);
		m_rig->values.SetScreenScale(1.0f, 1.0f, 0.0f, 0.0f);
		m_images = std::make_unique<WhiteImages>(*m_device);
		m_painter = std::make_unique<Vyn::CLoadingScreenPainter>(m_rig->core, m_rig->builtins);
		m_screen = std::make_unique<Vyn::CLoadingScreen>(Vyn::SLoadingScreenServices{.core = m_rig->core,
		                                                                             .values = m_rig->values,
		                                                                             .frames = m_flag,
		                                                                             .textures = *m_images,
		                                                                             .painter = *m_painter,
		                                                                             .movie = m_movie,
		                                                                             .clock = m_clock,
		                                                                             .language = m_language});
		m_frames = std::make_unique<Vyn::CFrameController>(Vyn::SFrameServices{.core = m_rig->core,
		                                                                       .platform = m_platform,
		                                                                       .nodeLists = m_nodeLists,
		                                                                       .world = m_world,
		                                                                       .loadingScreen = *m_screen,
		                                                                       .worldBounds = m_worldBounds,
		                                                                       .textures = m_textures,
		                                                                       .effects = m_rig->library,
		                                                                       .globals = m_globals,
		                                                                       .frameConstants = m_constants,
		                                                                       .capture = m_capture});
		m_flag.frames = m_frames.get();
		m_frames->Init();
		return true;
	}

	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_frames.reset();
		m_screen.reset();
		m_painter.reset();
		m_images.reset();
		m_rig.reset();
	}

	// The presented frame.
	std::vector<Rgba> ReadPresented()
	{
		std::vector<uint8_t> bytes(size_t{kScreenWidth} * kScreenHeight * 4);
		EXPECT_TRUE(m_device->ReadFrontBuffer(Rect{0, 0, kScreenWidth, kScreenHeight}, bytes)) << Messages();
		std::vector<Rgba> pixels;
		for (size_t i = 0; i < bytes.size(); i += 4)
			pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
		return pixels;
	}

	// A white frame presented, so that what follows must draw over it.
	void PresentWhite()
	{
		m_device->Clear(kClearTarget, 0xffffffffu, 1.0f, 0);
		m_device->Present();
		const std::vector<Rgba> before = ReadPresented();
		ASSERT_FALSE(before.empty());
		ASSERT_TRUE(Near(before[0], kWhite)) << Show(before[0]);
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	ControllerFlag m_flag;
	std::unique_ptr<WhiteImages> m_images;
	std::unique_ptr<Vyn::CLoadingScreenPainter> m_painter;
	Vyn::CNullLoadingScreenMovie m_movie;
	StepClock m_clock;
	NoSuffix m_language;
	std::unique_ptr<Vyn::CLoadingScreen> m_screen;
	NoPlatform m_platform;
	Vyn::CNullNodeLists m_nodeLists;
	Vyn::CNullWorldBuild m_world;
	Vyn::CNullWorldBounds m_worldBounds;
	NoTextures m_textures;
	NoGlobals m_globals;
	NoConstants m_constants;
	NoCapture m_capture;
	std::unique_ptr<Vyn::CFrameController> m_frames;
};

// The render core's start shows "loadscrn" with flags 6: the frame drawn next is black all over.
TEST_F(LoadingScreenOnGl, TheStartUpScreenIsBlack)
{
	if (!MakeScreen())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	PresentWhite();
	m_frames->PlatformStart();
	ASSERT_TRUE(m_frames->IsLoadingScreenUp());
	ASSERT_EQ(m_screen->GetMode(), Vyn::ELoadingMode::Black);
	m_frames->BeginFrame();
	m_frames->RenderFrame();
	m_frames->EndFrame();
	EXPECT_EQ(m_screen->GetRedrawCount(), 1u);
	ExpectImage(
	    ReadPresented(), kScreenWidth, [](uint32_t, uint32_t) { return kBlack; }, "start-up screen");

	// The black quad itself covers the screen: a redraw over white leaves it black.
	m_device->Clear(kClearTarget, 0xffffffffu, 1.0f, 0);
	m_clock.now += Vyn::kLoadingRepaintMs;
	m_screen->Repaint();
	ExpectImage(
	    ReadPresented(), kScreenWidth, [](uint32_t, uint32_t) { return kBlack; }, "black quad");

	// Hidden, the frames are the controller's own again.
	m_screen->Hide();
	EXPECT_FALSE(m_frames->IsLoadingScreenUp());
}

// The icon lands on its place over the black screen (turned by one step about its centre on the redraw).
TEST_F(LoadingScreenOnGl, TheIconDrawsOverTheScreen)
{
	if (!MakeScreen())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	m_images->sides["LoadingScreens/spinner"] = 16;
	m_screen->Show("loadscrn", Vyn::kLoadingBlack);
	// x in 1/1280 of the screen width: 480 is pixel 24, so the icon covers [24, 40) x [8, 24).
	ASSERT_TRUE(m_screen->SetIcon(480.0f, 8.0f, "spinner"));
	PresentWhite();
	m_screen->Repaint();
	ASSERT_EQ(m_screen->GetRedrawCount(), 1u);
	const std::vector<Rgba> pixels = ReadPresented();
	ASSERT_EQ(pixels.size(), size_t{kScreenWidth} * kScreenHeight);
	const auto at = [&](uint32_t x, uint32_t y) { return pixels[size_t{y} * kScreenWidth + x]; };
	// ReadFrontBuffer reads rows from the top.
	EXPECT_TRUE(Near(at(32, 16), kWhite)) << Show(at(32, 16));
	EXPECT_TRUE(Near(at(28, 12), kWhite)) << Show(at(28, 12));
	for (const auto& [x, y] : {std::pair{2u, 2u}, {61u, 29u}, {10u, 16u}, {50u, 16u}, {32u, 3u}, {32u, 29u}})
		EXPECT_TRUE(Near(at(x, y), kBlack)) << x << ", " << y << ": " << Show(at(x, y));
}

// A frame that keeps the device drawing past the redraw interval shows the screen between its draws (the device's
// interim picture, drawn into the presented image only), and goes on drawing into its own target with its own
// states: its Present shows what the frame drew. A redraw of the screen itself shows nothing in between.
TEST_F(LoadingScreenOnGl, AFrameThatRunsLongShowsTheScreenBetweenItsDraws)
{
	if (!MakeScreen())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	m_images->sides["LoadingScreens/spinner"] = 16;
	m_screen->Show("loadscrn", Vyn::kLoadingBlack);
	ASSERT_TRUE(m_screen->SetIcon(480.0f, 8.0f, "spinner"));
	PresentWhite();
	// Every draw from here on ends past the interval.
	m_device->SetInterimPicture(m_screen.get(), 0);

	// The frame: a red quad over the left half of a white back buffer, then a green one over the right half.
	const auto quad = [](float left, uint32_t colour)
	{
		Vyn::SLoadingQuad half;
		const float corners[4][2] = {{left, 0.0f}, {left + 32.0f, 0.0f}, {left + 32.0f, 32.0f}, {left, 32.0f}};
		std::memcpy(half.corners, corners, sizeof corners);
		half.colour = colour;
		return half;
	};
	m_device->Clear(kClearTarget, 0xffffffffu, 1.0f, 0);
	m_painter->DrawQuad(quad(0.0f, 0xffff0000u));
	EXPECT_EQ(m_screen->GetRedrawCount(), 1u);
	std::vector<Rgba> pixels = ReadPresented();
	ASSERT_EQ(pixels.size(), size_t{kScreenWidth} * kScreenHeight);
	const auto at = [&](uint32_t x, uint32_t y) { return pixels[size_t{y} * kScreenWidth + x]; };
	EXPECT_TRUE(Near(at(32, 16), kWhite)) << "the icon: " << Show(at(32, 16));
	for (const auto& [x, y] : {std::pair{2u, 2u}, {61u, 29u}, {10u, 16u}})
		EXPECT_TRUE(Near(at(x, y), kBlack)) << x << ", " << y << ": " << Show(at(x, y));

	m_painter->DrawQuad(quad(32.0f, 0xff00ff00u));
	EXPECT_EQ(m_screen->GetRedrawCount(), 2u);
	ASSERT_EQ(m_device->Present(), DeviceResult::Ok);
	pixels = ReadPresented();
	ExpectImage(
	    pixels, kScreenWidth, [](uint32_t x, uint32_t) { return x < 32 ? kRed : kGreen; }, "the frame's own picture");

	// The screen's own redraw draws through the device too, and is not interrupted by itself.
	m_clock.now += Vyn::kLoadingRepaintMs;
	m_screen->Repaint();
	EXPECT_EQ(m_screen->GetRedrawCount(), 3u);
	pixels = ReadPresented();
	EXPECT_TRUE(Near(at(32, 16), kWhite)) << Show(at(32, 16));
	EXPECT_TRUE(Near(at(2, 2), kBlack)) << Show(at(2, 2));

	// Hidden, the frames draw on without it.
	m_screen->Hide();
	m_device->Clear(kClearTarget, 0xffffffffu, 1.0f, 0);
	m_painter->DrawQuad(quad(0.0f, 0xffff0000u));
	EXPECT_EQ(m_screen->GetRedrawCount(), 3u);
}

} // namespace LoadingScreenGlTests
