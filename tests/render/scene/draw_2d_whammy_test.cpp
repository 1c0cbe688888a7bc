// The whammy strip: its vertex pairs cut at the highway's coarse rows, the glow's stretch, and a whammy sprite drawn
// on the recording device (one strip through shader 75 with the wave in c4-c35, and the additive glow pass through
// shader 76 only when the material asks for it).
#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "host/graphics_device.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/draw_2d_highway.h"
#include "render/scene/draw_2d_whammy.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace Draw2DWhammyTests
{

using Host::DeviceCall;
using namespace VynXenon;

// The render core over the recording device and the built-in shaders over our material library; 640 x 480.
struct Rig : RenderTestSupport::RecordingBuiltinRig
{
	Rig() : nodeLists(core, {})
	{
		core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		TestSupport::ReadLibrary(file);
		std::string error;
		EXPECT_TRUE(library.LoadImage(file, error)) << error;
		formats.InitVertexFormats();
		builtins.InitBuiltinShaders();
		values.SetScreenSize(640.0f, 480.0f);
	}
	Vyn::CNodeListManager nodeLists;
};

// Highway tables of 16 rows, 40 pixels apart at 720 lines (so 26.67 apart on 480), each row width 0.1: coarse
// rows at rows 0, 8 and 16, that is at y 0, 213.3 and 426.7, each coarse width 0.8.
bool BuildTables(CHighway& highway)
{
	std::vector<float> widths(17, 0.1f);
	std::vector<float> positions;
	for (int i = 0; i <= 16; ++i)
		positions.push_back(40.0f * static_cast<float>(i));
	std::string error;
	return highway.BuildRowHeightTables({.rowCount = 16, .widths = widths, .positions = positions}, 480.0f, error);
}

TEST(WhammyStrip, PairsAreCutAtTheCoarseRowsBetweenTheEnds)
{
	Rig rig;
	CHighway highway(rig.core);
	CHighway noTables(rig.core);
	ASSERT_TRUE(BuildTables(highway));

	struct SCase
	{
		const char* name;
		bool tables;
		SWhammyShape shape;
		std::vector<float> ys;         // each pair's y, top first
		std::vector<float> halfWidths; // each pair's half width
	};
	const SCase cases[] = {
	    {"no tables: the two ends", false, {100, 50, 100, 150, 20, 0.5f}, {50, 150}, {10, 10}},
	    {"less than a pixel tall", true, {100, 50, 100, 50.5f, 20, 0.5f}, {}, {}},
	    {"upside down", true, {100, 150, 100, 50, 20, 0.5f}, {}, {}},
	    // Rows above the top count: at the top the sum is 0.8 (row 0); the cut at 213.3 adds nothing yet, below it
	    // the sum is 1.6.
	    {"one cut", true, {100, 100, 100, 300, 20, 0.5f}, {100, 213.333f, 300}, {14, 14, 18}},
	    {"two cuts", true, {100, 100, 100, 450, 20, 0.5f}, {100, 213.333f, 426.667f, 450}, {14, 14, 18, 22}},
	};
	std::vector<SWhammyVertex> out;
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		BuildWhammyStrip(c.shape, c.tables ? highway : noTables, out);
		ASSERT_EQ(out.size(), c.ys.size() * 2);
		for (size_t pair = 0; pair < c.ys.size(); ++pair)
		{
			const SWhammyVertex& left = out[pair * 2];
			const SWhammyVertex& right = out[pair * 2 + 1];
			EXPECT_NEAR(left.y, c.ys[pair], 0.01f);
			EXPECT_NEAR(right.y, c.ys[pair], 0.01f);
			EXPECT_NEAR(right.x - left.x, 2.0f * c.halfWidths[pair], 0.01f);
			EXPECT_NEAR((left.x + right.x) * 0.5f, 100.0f, 0.01f);
			EXPECT_EQ(left.blendIndex, 128.0f - static_cast<float>(pair));
			EXPECT_EQ(right.blendIndex, left.blendIndex);
			EXPECT_EQ(left.u, 0.0f);
			EXPECT_EQ(right.u, 1.0f);
			EXPECT_EQ(left.colour, 0xFFFFFFFFu);
		}
		if (!out.empty())
		{
			// The end: v reaches 1 at the bottom pair, the top pair keeps 0.
			EXPECT_EQ(out.back().v, 1.0f);
			EXPECT_EQ(out.front().v, 0.0f);
		}
	}
}

// A slanted bar's pairs sit on its axis; a long strip spreads v over its last four pairs only.
TEST(WhammyStrip, PairsFollowASlantedAxisAndTheEndSpreadsOverFourSteps)
{
	Rig rig;
	CHighway highway(rig.core);
	std::vector<float> widths(65, 0.0f);
	std::vector<float> positions;
	for (int i = 0; i <= 64; ++i)
		positions.push_back(7.5f * static_cast<float>(i)); // coarse rows every 40 pixels on 480
	std::string error;
	ASSERT_TRUE(
	    highway.BuildRowHeightTables({.rowCount = 64, .widths = widths, .positions = positions}, 480.0f, error));
	std::vector<SWhammyVertex> out;
	BuildWhammyStrip({0, 10, 300, 310, 10, 0}, highway, out);
	// Top, the cuts at 40 ... 280, bottom.
	ASSERT_EQ(out.size(), 9u * 2);
	for (size_t i = 0; i < out.size(); i += 2)
		EXPECT_NEAR((out[i].x + out[i + 1].x) * 0.5f, out[i].y - 10.0f, 0.01f);
	const float vs[9] = {0, 0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1.0f};
	for (size_t pair = 0; pair < 9; ++pair)
		EXPECT_EQ(out[pair * 2].v, vs[pair]) << pair;
}

TEST(WhammyStrip, TheGlowStretchesTheFarEndAwayFromTheThirteenthVertex)
{
	for (const size_t count : {12u, 13u, 16u})
	{
		std::vector<SWhammyVertex> vertices(count);
		for (size_t i = 0; i < count; ++i)
			vertices[i].y = static_cast<float>(i) * 10.0f;
		StretchWhammyGlow(vertices);
		for (size_t i = 0; i < count; ++i)
		{
			const float moved = count > 12 && i < 12 ? 120.0f - (120.0f - static_cast<float>(i) * 10.0f) * 1.4f
			                                         : static_cast<float>(i) * 10.0f;
			EXPECT_FLOAT_EQ(vertices[i].y, moved) << count << " vertices, vertex " << i;
		}
	}
}

// Script globals: every float 2.0, and the two players' waves.
struct WaveGlobals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 2.0f; }
	std::string GetString(uint32_t) override { return ""; }
	uint32_t GetFloats(uint32_t name, std::span<float> out) override
	{
		const auto found = arrays.find(name);
		if (found == arrays.end())
			return 0;
		const size_t count = std::min(found->second.size(), out.size());
		std::copy_n(found->second.begin(), count, out.begin());
		return static_cast<uint32_t>(count);
	}
	std::map<uint32_t, std::vector<float>> arrays;
};

// A whammy sprite (its material's player and glow parameters as given) drawn on the recording device: one strip
// from memory through shader 75's declaration of 24 bytes, the player's wave in c4-c35, and with the glow a second
// additive strip through shader 76 whose registers say so.
TEST(WhammyStrip, ASpriteDrawsTheStripAndTheGlowOnlyWhenAskedFor)
{
	struct SCase
	{
		const char* name;
		float player;
		float glow;
		float firstSample; // the wave's first sample in c4.x
		uint32_t draws;
	};
	const SCase cases[] = {
	    {"player 1", 1.0f, 0.0f, 1.25f, 1},
	    {"player 2", 2.0f, 0.0f, 1.75f, 1},
	    {"player 1 lit", 1.0f, 1.0f, 1.25f, 2},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		Rig rig;
		CTextureSetPool textureSets;
		Vyn::CMaterialBinder binder(rig.passes, textureSets);
		WaveGlobals globals;
		globals.arrays[kWhammyWavePlayer1] = std::vector<float>(128, 1.25f);
		globals.arrays[kWhammyWavePlayer2] = {1.75f, 1.5f}; // short: the rest of the wave is at rest
		CDraw2DList list({.core = rig.core,
		                  .values = rig.values,
		                  .builtins = rig.builtins,
		                  .nodeLists = rig.nodeLists,
		                  .binder = &binder,
		                  .globals = &globals});
		std::vector<Vyn::sShaderParam> params;
		for (const uint32_t name : {kWhammyPlayerParam, kWhammyGlowParam})
		{
			Vyn::sShaderParam& param = params.emplace_back();
			param.nameChecksum = name;
			param.shaderFlags = kParamConstantBlock1;
			param.firstRegister = name == kWhammyPlayerParam ? 0 : 1;
			param.registerCount = 1;
		}
		MaterialFakes::FakeEffect effect("Bar", "Default", params);
		std::vector<float> block = {c.player, 0, 0, 0, c.glow, 0, 0, 0};
		sMaterial material;
		material.SetEffect(&effect.effect);
		material.technique = 0;
		material.constants1 = block.data();
		material.constantRegisters1 = 2;
		{
			sSprite sprite(list, 1.0f);
			sprite.material = &material;
			sprite.drawMode = kSpriteWhammyStrip;
			sprite.x = 100.0f;
			sprite.y = 50.0f;
			sprite.width = 16;
			sprite.height = 100;
			sprite.SetHidden(false);
			list.BuildFrame();
			rig.made.device.ClearEvents();
			rig.made.device.BeginScene();
			list.DrawFrame();
			rig.made.device.EndScene();
		}
		const std::vector<Host::DeviceEvent> draws = rig.made.device.GetEvents(DeviceCall::DrawUP);
		ASSERT_EQ(draws.size(), c.draws) << (rig.made.messages.lines.empty() ? "" : rig.made.messages.lines[0]);
		for (const Host::DeviceEvent& draw : draws)
			EXPECT_EQ(Host::DescribeEvent(draw), "DrawUP 5 2 24"); // no tables: two pairs, one strip of 2
		EXPECT_EQ(list.GetStats().drawCalls, c.draws);
		EXPECT_EQ(list.GetWhammyStrip().GetVertices().size(), 4u);

		float wave[128] = {};
		rig.made.device.GetVertexShaderConstantF(kWhammyWaveRegister, wave);
		EXPECT_FLOAT_EQ(wave[0], c.firstSample);
		EXPECT_FLOAT_EQ(wave[127], c.player == 1.0f ? 1.25f : 1.0f);
		float axis[4] = {};
		rig.made.device.GetVertexShaderConstantF(2, axis);
		EXPECT_FLOAT_EQ(axis[0], rig.values.ScaleScreenX(108.0f));
		EXPECT_FLOAT_EQ(axis[1], rig.values.ScaleScreenY(50.0f));
		EXPECT_FLOAT_EQ(axis[3], rig.values.ScaleScreenY(150.0f));
		float head[4] = {};
		rig.made.device.GetVertexShaderConstantF(0, head);
		// The scroll as given, a height scaled from 720 to 480 lines.
		EXPECT_FLOAT_EQ(head[0], 2.0f);
		EXPECT_NEAR(head[1], 2.0f * 480.0f / 720.0f, 1e-5f);
		float widthScale[4] = {};
		rig.made.device.GetVertexShaderConstantF(1, widthScale);
		EXPECT_FLOAT_EQ(widthScale[2], c.glow != 0.0f ? 3.5f : 1.0f);
		float glowPixel[4] = {};
		rig.made.device.GetPixelShaderConstantF(1, glowPixel);
		int additive = 0;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::SetRenderState))
			additive += event.words[0] == Host::kRsDestBlend && event.words[1] == Host::kBlendOne ? 1 : 0;
		EXPECT_EQ(additive, c.glow != 0.0f ? 1 : 0);
		if (c.glow != 0.0f)
		{
			EXPECT_FLOAT_EQ(glowPixel[0], 0.85f);
			EXPECT_FLOAT_EQ(glowPixel[1], -0.3f);
		}
	}
}

} // namespace Draw2DWhammyTests
