// The 2D list drawn on the OpenGL device through our built-in shaders: three overlapping sprites with alpha land
// on exactly the pixels they cover, blended in priority order, at 800 x 600 and at a wide screen mode. Skip where
// no OpenGL context can be made.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "core/crc.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/draw_2d_whammy.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace Draw2DGlTests
{

using TestSupport::NoFiles;
using namespace GlDeviceFixture;

// A sprite rectangle in pixels and its colour (red, green, blue, alpha).
struct SPlaced
{
	int x, y, width, height;
	uint8_t colour[4];
};

class Draw2DOnGl : public GlDevice
{
protected:
	// The device at that size, the render core, our material library, the built-in shaders and the list.
	bool MakeAt(uint32_t width, uint32_t height)
	{
		if (!Make({}, true, width, height))
			return false;
		m_rig = TestSupport::MakeScreenRig(*m_device, width, height);
		m_nodeLists = std::make_unique<Vyn::CNodeListManager>(m_rig->core, Vyn::SNodeListSizes{});
		m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{
		    .core = m_rig->core, .values = m_rig->values, .builtins = m_rig->builtins, .nodeLists = *m_nodeLists});
		return true;
	}

	// A white 4 x 4 texture: a sprite shows its colour.
	void MakeWhiteTexture()
	{
		m_white.texture = GlDevice::MakeWhiteTexture();
		ASSERT_TRUE(m_white.texture);
		m_white.storedWidth = m_white.width = 4;
		m_white.storedHeight = m_white.height = 4;
	}

	// A material of the library's effect `effectName` drawn with `technique`, which binds `texture` on sampler 0.
	void MakeMaterial(const char* effectName, const char* technique, Vyn::CXboxTexture& texture,
	                  VynXenon::sMaterial& material)
	{
		Vyn::CLibraryEffects effects(m_rig->library);
		const Vyn::CEffect* effect = effects.FindEffectByChecksum(Crc::NameChecksum(effectName));
		ASSERT_NE(effect, nullptr);
		material.SetEffect(effect);
		material.technique = m_rig->library.FindTechnique(*const_cast<Vyn::CEffect*>(effect), technique);
		ASSERT_GE(material.technique, 0);
		material.textures.pixel[0] = &texture;
	}

	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_sprites.clear();
		m_list.reset();
		m_nodeLists.reset();
		if (m_device != nullptr && m_white.texture)
			m_device->Release(m_white.texture);
		m_rig.reset();
	}

	// Draws the sprites (in rising priority) over black and reads the frame back.
	std::vector<Rgba> DrawSprites(const std::vector<SPlaced>& placed, uint32_t width, uint32_t height)
	{
		for (size_t i = 0; i < placed.size(); ++i)
		{
			auto sprite = std::make_unique<VynXenon::sSprite>(*m_list, static_cast<float>(i));
			sprite->texture = &m_white;
			sprite->x = static_cast<float>(placed[i].x);
			sprite->y = static_cast<float>(placed[i].y);
			sprite->width = static_cast<uint16_t>(placed[i].width);
			sprite->height = static_cast<uint16_t>(placed[i].height);
			for (int c = 0; c < 4; ++c)
				sprite->colour[c] = placed[i].colour[c];
			sprite->SetHidden(false);
			m_sprites.push_back(std::move(sprite));
		}
		std::vector<Rgba> pixels = DrawAndRead(width, height);
		EXPECT_EQ(m_list->GetStats().drawCalls, 1u);
		return pixels;
	}

	// Clears the back buffer, builds and draws the list's frame, and reads back what it shows.
	std::vector<Rgba> DrawAndRead(uint32_t width, uint32_t height)
	{
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		m_list->BuildFrame();
		m_device->BeginScene();
		m_list->DrawFrame();
		m_device->EndScene();
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, width, height);
		m_device->Release(back);
		return pixels;
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CNodeListManager> m_nodeLists;
	std::unique_ptr<VynXenon::CDraw2DList> m_list;
	VynXenon::sTexture m_white;
	std::vector<std::unique_ptr<VynXenon::sSprite>> m_sprites;
};

// Each pixel is black blended with every sprite covering it, in priority order (source alpha over the frame).
Rgba Expected(const std::vector<SPlaced>& placed, uint32_t x, uint32_t y)
{
	float colour[3] = {0.0f, 0.0f, 0.0f};
	for (const SPlaced& sprite : placed)
	{
		const int px = static_cast<int>(x);
		const int py = static_cast<int>(y);
		if (px < sprite.x || px >= sprite.x + sprite.width || py < sprite.y || py >= sprite.y + sprite.height)
			continue;
		const float alpha = sprite.colour[3] / 255.0f;
		for (int c = 0; c < 3; ++c)
			colour[c] = sprite.colour[c] / 255.0f * alpha + colour[c] * (1.0f - alpha);
	}
	return {static_cast<int>(std::lround(colour[0] * 255.0f)), static_cast<int>(std::lround(colour[1] * 255.0f)),
	        static_cast<int>(std::lround(colour[2] * 255.0f)), 255};
}

TEST_F(Draw2DOnGl, ThreeOverlappingAlphaSpritesLandOnTheirPixels)
{
	struct Case
	{
		const char* name;
		uint32_t width, height;
		std::vector<SPlaced> placed;
	};
	const Case cases[] = {
	    {"800 x 600",
	     800,
	     600,
	     {{100, 100, 200, 100, {255, 0, 0, 255}},
	      {150, 120, 200, 100, {0, 255, 0, 128}},
	      {201, 141, 99, 99, {0, 0, 255, 64}}}},
	    {"1280 x 720",
	     1280,
	     720,
	     {{900, 500, 300, 150, {255, 255, 0, 255}},
	      {1000, 550, 279, 170, {0, 0, 255, 192}},
	      {1100, 400, 50, 200, {255, 0, 255, 100}}}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		if (!MakeAt(test.width, test.height))
			ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
		MakeWhiteTexture();
		const std::vector<Rgba> pixels = DrawSprites(test.placed, test.width, test.height);
		ExpectImage(
		    pixels, test.width, [&](uint32_t x, uint32_t y) { return Expected(test.placed, x, y); }, test.name);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		TearDown();
		m_white = {};
		m_device.reset();
		m_messages.lines.clear();
	}
}

// Script globals for the whammy bar: every float 0 and player 2's wave.
struct BarGlobals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
	uint32_t GetFloats(uint32_t name, std::span<float> out) override
	{
		if (name != VynXenon::kWhammyWavePlayer2)
			return 0;
		const size_t count = std::min(wave.size(), out.size());
		std::copy_n(wave.begin(), count, out.begin());
		return static_cast<uint32_t>(count);
	}
	std::vector<float> wave;
};

// A white whammy bar 10 pixels wide, cut every 20 pixels down its 200: the samples the upper half of its pairs
// pick are 2.0, the lower half's at rest (1.0), so its upper part is drawn one bar width to the right and its lower
// part where the sprite is.
TEST_F(Draw2DOnGl, AWhammyBarBendsWhereItsWaveLeavesRest)
{
	constexpr uint32_t kWidth = 320;
	constexpr uint32_t kHeight = 240;
	if (!MakeAt(kWidth, kHeight))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	MakeWhiteTexture();
	BarGlobals globals;
	// The bottom pair picks sample 0, each pair above the next one: pairs 0-5 (y 20-120) pick samples 10-5.
	globals.wave.assign(128, 2.0f);
	std::fill_n(globals.wave.begin(), 5, 1.0f);
	VynXenon::CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder(m_rig->passes, textureSets);
	m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{.core = m_rig->core,
	                                                                           .values = m_rig->values,
	                                                                           .builtins = m_rig->builtins,
	                                                                           .nodeLists = *m_nodeLists,
	                                                                           .binder = &binder,
	                                                                           .globals = &globals});
	// Coarse rows every 20 pixels on 240 lines.
	std::vector<float> widths(129, 0.0f);
	std::vector<float> positions;
	for (int i = 0; i <= 128; ++i)
		positions.push_back(7.5f * static_cast<float>(i));
	std::string error;
	ASSERT_TRUE(m_list->GetHighway().BuildRowHeightTables({.rowCount = 128, .widths = widths, .positions = positions},
	                                                      static_cast<float>(kHeight), error))
	    << error;

	// The material binds the white texture on sampler 0 (the technique that maps slot 0 there); opaque.
	Vyn::CXboxTexture texture(*m_device, nullptr);
	texture.SetImageRecord(m_white);
	VynXenon::sMaterial material;
	ASSERT_NO_FATAL_FAILURE(MakeMaterial("ImmediateMode", "_2D_Col_Tex", texture, material));
	std::vector<Rgba> pixels;
	{
		VynXenon::sSprite bar(*m_list, 1.0f);
		bar.material = &material;
		bar.drawMode = VynXenon::kSpriteWhammyStrip;
		bar.x = 150.0f;
		bar.y = 20.0f;
		bar.width = 10;
		bar.height = 200;
		bar.SetHidden(false);
		pixels = DrawAndRead(kWidth, kHeight);
	}
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	ASSERT_EQ(m_list->GetWhammyStrip().GetVertices().size(), 11u * 2);

	// Lit (white) or not (black) at pixel centres well inside each part.
	const auto lit = [&](float x, float y)
	{
		const auto px = static_cast<uint32_t>(m_rig->values.ScaleScreenX(x));
		const auto py = static_cast<uint32_t>(m_rig->values.ScaleScreenY(y));
		return pixels[size_t{py} * kWidth + px].r > 200;
	};
	struct SPoint
	{
		float x, y;
		bool lit;
	};
	const SPoint points[] = {
	    {155, 40, false}, {165, 40, true},  {165, 100, true},  {145, 100, false}, // the bent upper part
	    {155, 160, true}, {155, 210, true}, {165, 180, false}, {145, 180, false}, // the part at rest
	};
	for (const SPoint& point : points)
		EXPECT_EQ(lit(point.x, point.y), point.lit) << point.x << ", " << point.y;
	material.textures.pixel[0] = nullptr;
	m_list.reset();
}

// A sustain bar drawn through our whammy-bar technique shows its material's image over the bar's whole width and
// height, not the texture a sprite drawn before it left on sampler 0: a red sprite comes first, then a bar whose
// material's image is green.
TEST_F(Draw2DOnGl, AWhammyBarShowsItsMaterialsImageAcrossItsWidth)
{
	constexpr uint32_t kWidth = 320;
	constexpr uint32_t kHeight = 240;
	if (!MakeAt(kWidth, kHeight))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	const auto solid = [this](VynXenon::sTexture& image, uint32_t argb)
	{
		image.texture = MakeSolidTexture(argb);
		image.storedWidth = image.width = 4;
		image.storedHeight = image.height = 4;
	};
	VynXenon::sTexture red;
	VynXenon::sTexture green;
	solid(red, 0xFFFF0000);
	solid(green, 0xFF00FF00);
	ASSERT_TRUE(red.texture && green.texture);
	BarGlobals globals; // no wave: the bar at rest
	VynXenon::CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder(m_rig->passes, textureSets);
	m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{.core = m_rig->core,
	                                                                           .values = m_rig->values,
	                                                                           .builtins = m_rig->builtins,
	                                                                           .nodeLists = *m_nodeLists,
	                                                                           .binder = &binder,
	                                                                           .globals = &globals});
	Vyn::CXboxTexture image(*m_device, nullptr);
	image.SetImageRecord(green);
	VynXenon::sMaterial material;
	ASSERT_NO_FATAL_FAILURE(MakeMaterial("WhammyBar_UI", "WhammyBar", image, material));
	std::vector<Rgba> pixels;
	{
		VynXenon::sSprite before(*m_list, 0.0f);
		before.texture = &red;
		before.x = 20.0f;
		before.y = 20.0f;
		before.width = 40;
		before.height = 40;
		std::fill(std::begin(before.colour), std::end(before.colour), uint8_t{255});
		before.SetHidden(false);
		VynXenon::sSprite bar(*m_list, 1.0f);
		bar.material = &material;
		bar.drawMode = VynXenon::kSpriteWhammyStrip;
		bar.x = 150.0f;
		bar.y = 20.0f;
		bar.width = 20;
		bar.height = 200;
		bar.SetHidden(false);
		pixels = DrawAndRead(kWidth, kHeight);
	}
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();

	const auto at = [&](float x, float y)
	{
		const auto px = static_cast<uint32_t>(m_rig->values.ScaleScreenX(x));
		const auto py = static_cast<uint32_t>(m_rig->values.ScaleScreenY(y));
		return pixels[size_t{py} * kWidth + px];
	};
	const Rgba sprite = at(40.0f, 40.0f);
	EXPECT_TRUE(sprite.r > 200 && sprite.g < 50) << "the sprite before the bar: " << sprite.r << ", " << sprite.g;
	// Every pixel inside the bar's edges, at its top, middle and bottom, is the image's green.
	const auto left = static_cast<uint32_t>(std::ceil(m_rig->values.ScaleScreenX(150.0f) + 0.5f));
	const auto right = static_cast<uint32_t>(m_rig->values.ScaleScreenX(170.0f) - 0.5f);
	ASSERT_LT(left, right);
	for (const float y : {25.0f, 120.0f, 215.0f})
	{
		const auto py = static_cast<uint32_t>(m_rig->values.ScaleScreenY(y));
		uint32_t wrong = 0;
		Rgba first{};
		for (uint32_t px = left; px < right; ++px)
		{
			const Rgba pixel = pixels[size_t{py} * kWidth + px];
			if (pixel.g > 200 && pixel.r < 50 && pixel.b < 50)
				continue;
			if (wrong++ == 0)
				first = pixel;
		}
		EXPECT_EQ(wrong, 0u) << "of " << right - left << " pixels across the bar on line " << py << "; the first is "
		                     << first.r << ", " << first.g << ", " << first.b;
	}
	material.textures.pixel[0] = nullptr;
	m_list.reset();
	m_device->Release(red.texture);
	m_device->Release(green.texture);
}

} // namespace Draw2DGlTests
