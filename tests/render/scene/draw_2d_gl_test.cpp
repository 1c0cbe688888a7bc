// The 2D list drawn on the OpenGL device through our built-in shaders: three overlapping sprites with alpha land
// on exactly the pixels they cover, blended in priority order, at 800 x 600 and at a wide screen mode. Skip where
// no OpenGL context can be made.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/texture_record.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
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
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		m_list->BuildFrame();
		m_device->BeginScene();
		m_list->DrawFrame();
		m_device->EndScene();
		EXPECT_EQ(m_list->GetStats().drawCalls, 1u);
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

} // namespace Draw2DGlTests
