// The vertex-colour script functions over loaded scenes: CompressVC pulls every colour channel towards a target
// (only the geometries of one light group when one is named), NudgeVC scales the channels by a noise of the
// vertex's position; alpha is kept, results are held to 0..255, and a far-off position gives no overflow.
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "engine_rig.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_script_functions.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace VertexColourFunctionsTests
{

using Crc::NameChecksum;

constexpr uint32_t kLit = 0x1167;

// One vertex of format 0x20011: position (x, y, z, 1), the colour word A8R8G8B8, a texture coordinate.
void AddVertex(std::vector<uint32_t>& words, float x, float y, float z, uint32_t argb)
{
	for (float value : {x, y, z, 1.0f})
		words.push_back(std::bit_cast<uint32_t>(value));
	words.push_back(argb);
	words.push_back(0);
	words.push_back(0);
}

struct ColourFixture : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	ColourFixture() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		// Sector 0x10: colours (200, 100, 0) at (1, 1, 0) and (10, 20, 30) far off, alpha 0x40; sector 0x20: one
		// vertex (200, 100, 0).
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		for (uint32_t name : {0x10u, 0x20u})
		{
			SceneTestImage::SSectorImage sector;
			sector.name = name;
			MeshTestImage::SMeshImage mesh;
			AddVertex(mesh.vertexWords, 1.0f, 1.0f, 0.0f, 0x40C86400);
			if (name == 0x10)
				AddVertex(mesh.vertexWords, 3.0e9f, -3.0e9f, 1.0e20f, 0x400A141E);
			AddVertex(mesh.vertexWords, 0.0f, 0.0f, 0.0f, 0x40C86400);
			mesh.indices = {0, 1, 2};
			if (name == 0x20)
				mesh.indices = {0, 1, 1};
			sector.meshes = {mesh};
			desc.sectors.push_back(sector);
		}
		scene = scenes->LoadScene(0xAAAA, SceneTestImage::WriteSceneImage(desc), {}, false, false);
	}

	// The colours {r, g, b, a} of the sector's vertices.
	std::vector<std::array<uint8_t, 4>> Colours(uint32_t sector)
	{
		std::vector<std::array<uint8_t, 4>> out;
		scene->GetSector(sector)->GetGeometry()->ChangeVertexColours(
		    [&out](const Mth::Vector&, std::array<uint8_t, 4>& rgba) { out.push_back(rgba); });
		return out;
	}

	bool Call(bool (Vyn::CTextureScriptFunctions::*function)(Script::CStruct*, Script::CScript*),
	          Script::CStruct& params)
	{
		return (functions.*function)(&params, &script);
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	std::unique_ptr<Vyn::CSceneManager> scenes =
	    std::make_unique<Vyn::CSceneManager>(Vyn::SSceneServices{{made.device, queries, lightSets}, formats, effects},
	                                         Vyn::SSceneListServices{core, binder, draw}, kLit);
	Ass::CAssMan* const noAssets = nullptr;
	Vyn::CTextureScriptFunctions functions{noAssets, scenes};
	Script::CScript script;
	Vyn::CXboxScene* scene = nullptr;
};

using Colours = std::vector<std::array<uint8_t, 4>>;

TEST(VertexColourFunctions, CompressPullsTheChannelsTowardsTheTargetInTheLightGroupNamed)
{
	struct Case
	{
		const char* what;
		float target;
		float percent;
		uint32_t lightGroup; // 0: none given
		Colours first;
		Colours second;
	};
	const Case cases[] = {
	    {"percent 100 gives the target",
	     100.0f,
	     100.0f,
	     0,
	     {{100, 100, 100, 0x40}, {100, 100, 100, 0x40}, {100, 100, 100, 0x40}},
	     {{100, 100, 100, 0x40}, {100, 100, 100, 0x40}}},
	    {"half way to 0",
	     0.0f,
	     50.0f,
	     0,
	     {{100, 50, 0, 0x40}, {5, 10, 15, 0x40}, {100, 50, 0, 0x40}},
	     {{100, 50, 0, 0x40}, {100, 50, 0, 0x40}}},
	    {"pushed away from the target and held to 0..255",
	     100.0f,
	     -100.0f,
	     0,
	     {{255, 100, 0, 0x40}, {0, 0, 0, 0x40}, {255, 100, 0, 0x40}},
	     {{255, 100, 0, 0x40}, {255, 100, 0, 0x40}}},
	    {"only the light group named",
	     0.0f,
	     100.0f,
	     NameChecksum("stage"),
	     {{200, 100, 0, 0x40}, {10, 20, 30, 0x40}, {200, 100, 0, 0x40}},
	     {{0, 0, 0, 0x40}, {0, 0, 0, 0x40}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ColourFixture fixture;
		ASSERT_NE(fixture.scene, nullptr);
		fixture.scene->GetSector(0x20)->SetLightGroup(NameChecksum("stage"));
		Script::CStruct params;
		params.AddFloat(NameChecksum("target"), c.target);
		params.AddFloat(NameChecksum("percent"), c.percent);
		if (c.lightGroup != 0)
			params.AddChecksum(NameChecksum("lightgroup"), c.lightGroup);
		EXPECT_TRUE(fixture.Call(&Vyn::CTextureScriptFunctions::CompressVC, params));
		EXPECT_EQ(fixture.Colours(0x10), c.first);
		EXPECT_EQ(fixture.Colours(0x20), c.second);
	}
}

TEST(VertexColourFunctions, NudgeScalesByThePositionsNoise)
{
	ColourFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	Script::CStruct none;
	none.AddFloat(NameChecksum("percent"), 0.0f);
	EXPECT_TRUE(fixture.Call(&Vyn::CTextureScriptFunctions::NudgeVC, none));
	const Colours unchanged = {{200, 100, 0, 0x40}, {10, 20, 30, 0x40}, {200, 100, 0, 0x40}};
	EXPECT_EQ(fixture.Colours(0x10), unchanged);

	// At (1, 1, 0) the noise is (16 x 16) xor 0 = 256, so the factor is 2 x 256 / 32768; at the origin it is 0. The
	// far-off vertex is only required to come out in range (its grid values are held to the integer range).
	Script::CStruct full;
	full.AddFloat(NameChecksum("percent"), 100.0f);
	EXPECT_TRUE(fixture.Call(&Vyn::CTextureScriptFunctions::NudgeVC, full));
	const Colours nudged = fixture.Colours(0x10);
	ASSERT_EQ(nudged.size(), 3u);
	EXPECT_EQ(nudged[0], (std::array<uint8_t, 4>{3, 1, 0, 0x40}));
	EXPECT_EQ(nudged[1][3], 0x40);
	EXPECT_EQ(nudged[2], (std::array<uint8_t, 4>{0, 0, 0, 0x40}));
}

TEST(VertexColourFunctions, RequiredValuesAndNoScenes)
{
	ColourFixture fixture;
	Script::CStruct empty;
	LogTest::CLogCapture log;
	EXPECT_FALSE(fixture.Call(&Vyn::CTextureScriptFunctions::CompressVC, empty));
	EXPECT_FALSE(fixture.Call(&Vyn::CTextureScriptFunctions::NudgeVC, empty));
	EXPECT_TRUE(log.Contains("CompressVC: no target given")) << log.Text();
	EXPECT_TRUE(log.Contains("NudgeVC: no percent given")) << log.Text();

	// Without a scene manager there is nothing to retint, and that is no failure.
	fixture.scene = nullptr;
	fixture.scenes.reset();
	Script::CStruct params;
	params.AddFloat(NameChecksum("target"), 0.0f);
	EXPECT_TRUE(fixture.Call(&Vyn::CTextureScriptFunctions::CompressVC, params));
}

} // namespace VertexColourFunctionsTests
