// Our UI images as the sprite elements get them (single image files, the image assets of pak/zub_ui.pak) drawn as
// sprites through the 2D list on the OpenGL device: a gem and a HUD frame show their pictures' colours, not a
// white quad, and the grey behind them where their pictures are empty. Skips where no OpenGL context can be made.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "core/byte_reader.h"
#include "render/core/node_list.h"
#include "render/platform/texture_record.h"
#include "render/scene/draw_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace UiImageGlTests
{

using namespace GlDeviceFixture;

constexpr uint32_t kScreenWidth = 320;
constexpr uint32_t kScreenHeight = 240;

class UiImagesOnGl : public GlDevice
{
protected:
	bool MakeScreen()
	{
		if (!Make({}, true, kScreenWidth, kScreenHeight))
			return false;
		m_rig = TestSupport::MakeScreenRig(*m_device, kScreenWidth, kScreenHeight);
		m_nodeLists = std::make_unique<Vyn::CNodeListManager>(m_rig->core, Vyn::SNodeListSizes{});
		m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{
		    .core = m_rig->core, .values = m_rig->values, .builtins = m_rig->builtins, .nodeLists = *m_nodeLists});
		return true;
	}

	// The built image file `name` as a texture record with its device texture, as an image asset makes it.
	void LoadImage(const std::string& name)
	{
		const std::filesystem::path path = std::filesystem::path(ZUB_UI_IMAGES) / (name + ".img");
		std::ifstream file(path, std::ios::binary);
		ASSERT_TRUE(file) << "the data build makes " << path;
		std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		Core::CByteReader reader(bytes);
		Core::SImageError error;
		ASSERT_TRUE(VynXenon::DecodeTextureRecord(reader, m_texture, error)) << name;
		m_texture.cpuCopy = std::move(bytes);
		ASSERT_EQ(m_texture.CreateFromFileData(*m_device), VynXenon::ETextureResult::Ok) << name;
	}

	void TearDown() override
	{
		m_sprite.reset();
		m_list.reset();
		m_nodeLists.reset();
		if (m_device != nullptr)
			m_texture.Release(*m_device);
		m_rig.reset();
	}

	// The texture as a white sprite of its own size at (x, y), drawn over grey; the frame read back.
	std::vector<Rgba> DrawAt(int x, int y)
	{
		m_sprite = std::make_unique<VynXenon::sSprite>(*m_list, 1.0f);
		m_sprite->texture = &m_texture;
		m_sprite->x = static_cast<float>(x);
		m_sprite->y = static_cast<float>(y);
		m_sprite->width = static_cast<uint16_t>(m_texture.storedWidth);
		m_sprite->height = static_cast<uint16_t>(m_texture.storedHeight);
		for (uint8_t& channel : m_sprite->colour)
			channel = 255;
		m_sprite->SetHidden(false);
		m_device->Clear(kClearTarget, 0xFF808080, 1.0f, 0);
		m_list->BuildFrame();
		m_device->BeginScene();
		m_list->DrawFrame();
		m_device->EndScene();
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, kScreenWidth, kScreenHeight);
		m_device->Release(back);
		return pixels;
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CNodeListManager> m_nodeLists;
	std::unique_ptr<VynXenon::CDraw2DList> m_list;
	VynXenon::sTexture m_texture;
	std::unique_ptr<VynXenon::sSprite> m_sprite;
};

// A texel of a picture (red, green, blue, alpha) blended over the grey behind the sprite.
Rgba OverGrey(const Rgba& texel)
{
	const auto channel = [&texel](int value)
	{ return static_cast<int>(std::lround(value * texel.a / 255.0 + 128.0 * (255 - texel.a) / 255.0)); };
	return {channel(texel.r), channel(texel.g), channel(texel.b), 255};
}

// Texels of the pictures (their PNG colours; the images are DXT5, so a little off) at points of the sprite: opaque
// ones, the score frame's translucent inside, corners outside the shapes, where the grey behind shows, and a magenta
// square of the stand-in that sprite elements show for a texture that is not loaded.
TEST_F(UiImagesOnGl, AGemAndAHudFrameShowTheirPicturesColours)
{
	struct Case
	{
		const char* image;
		int texelX, texelY;
		Rgba texel;
	};
	const Case cases[] = {
	    {"gem_green", 32, 32, {57, 151, 92, 255}}, {"gem_green", 32, 19, {74, 176, 112, 255}},
	    {"gem_green", 2, 2, {0, 0, 0, 0}},         {"hud_score_frame", 64, 32, {17, 24, 36, 230}},
	    {"hud_score_frame", 1, 1, {0, 0, 0, 0}},   {"sprite_missing", 4, 4, {255, 0, 255, 255}},
	};
	constexpr int kLeft = 40;
	constexpr int kTop = 30;
	for (const Case& test : cases)
	{
		SCOPED_TRACE(std::string(test.image) + " at " + std::to_string(test.texelX) + ", " +
		             std::to_string(test.texelY));
		if (!MakeScreen())
			ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
		LoadImage(test.image);
		const std::vector<Rgba> pixels = DrawAt(kLeft, kTop);
		const Rgba got = pixels[static_cast<size_t>(kTop + test.texelY) * kScreenWidth + kLeft + test.texelX];
		const Rgba want = OverGrey(test.texel);
		EXPECT_FALSE(Near(got, kWhite, 40)) << Show(got);
		EXPECT_TRUE(Near(got, want, 12)) << Show(got) << " against " << Show(want);
		TearDown();
		m_texture = {};
		m_device.reset();
	}
}

} // namespace UiImageGlTests
