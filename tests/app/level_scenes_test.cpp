// The level's nodes reach the loaded scenes: without a scene manager there is no scene; with one, a LevelGeometry
// node hides and shows its sector's meshes, and a node with a master clones the master's sector under its name.
#include <bit>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "../render/platform/material_fakes.h"
#include "../render/scene/scene_test_image.h"
#include "app/level_scenes.h"
#include "app/zone_scenes.h"
#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/values/struct.h"
#include "host/video_recording.h"
#include "objects/level/level_geometry.h"
#include "render/core/lights.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace LevelScenesTests
{

struct LevelDevice
{
	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device{log, TestSupport::BackBuffer(64, 48), messages};
};

struct LevelFixture : LevelDevice, TestSupport::EffectPassRig
{
	LevelFixture() : EffectPassRig(device, TestSupport::Df24Caps(64, 48)), binder(passes, pool) {}

	// Sector 0x10 of one mesh; `corners` (when given) are its vertex positions, else numbered vertices.
	Vyn::CScene* Load(std::span<const Mth::Vector> corners = {})
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		SceneTestImage::SSectorImage sector;
		sector.name = 0x10;
		MeshTestImage::SMeshImage mesh;
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
		for (size_t i = 0; i < corners.size() && i < 4; ++i)
		{
			for (int axis = 0; axis < 3; ++axis)
				mesh.vertexWords[7 * i + static_cast<size_t>(axis)] = std::bit_cast<uint32_t>(corners[i][axis]);
		}
		mesh.indices = {0, 1, 2, 3};
		sector.meshes = {mesh};
		desc.sectors = {sector};
		return scenes.LoadScene(0xAAAA, SceneTestImage::WriteSceneImage(desc), {}, false, false);
	}
	bool Drawn(Vyn::CScene& scene, uint32_t name)
	{
		auto* geometry = static_cast<Vyn::CPlatGeom*>(scene.GetSector(name)->GetGeometry());
		return (geometry->GetMeshes()[0]->flags & VynXenon::kMeshOn) != 0;
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{device};
	VynXenon::COcclusionQueries queries{device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	Vyn::CSceneManager scenes{{{device, queries, lightSets}, formats, effects}, {core, binder, draw}, 0};
	App::CLevelScenes level;
};

TEST(LevelScenes, WithoutScenesThereIsNone)
{
	App::CLevelScenes level;
	EXPECT_EQ(level.SceneCount(), 0);
	EXPECT_EQ(level.GetScene(0), nullptr);
	EXPECT_EQ(level.GetSector(0x10), nullptr);
}

TEST(LevelScenes, LevelLightsGoToTheLightManager)
{
	struct Frames final : Vyn::ILightFrameCount
	{
		uint32_t GetLightFrameCount() const override { return 1; }
	} frames;
	Vyn::CLightManager lights(frames);
	App::CLevelScenes level;
	Script::CStruct node;
	const uint32_t lamp = Crc::NameChecksum("lamp");
	const Mth::Vector at(1.0f, 2.0f, 3.0f, 1.0f);
	EXPECT_FALSE(level.CreateLevelLight(node, lamp, true, at)) << "no light manager";
	EXPECT_EQ(level.DefaultLightGroup(), 0u);
	level.lights = &lights;
	EXPECT_FALSE(level.CreateLevelLight(node, lamp, true, at)) << "the manager is not initialised";
	ASSERT_TRUE(lights.Init({.maxGroups = 2, .maxLights = 4}));
	EXPECT_EQ(level.DefaultLightGroup(), Vyn::kDefaultModelLightGroup);
	ASSERT_TRUE(level.CreateLevelLight(node, lamp, true, at));
	const Vyn::CLight* light = lights.FindLight(lamp);
	ASSERT_NE(light, nullptr);
	EXPECT_TRUE(light->IsEnabled());
	EXPECT_FLOAT_EQ(light->GetPosition()[2], 3.0f);
	EXPECT_TRUE(level.KillLevelLight(lamp));
	EXPECT_EQ(lights.FindLight(lamp), nullptr);
	EXPECT_FALSE(level.KillLevelLight(lamp));
}

TEST(LevelScenes, LevelGeometryNodesShowHideAndCloneSectors)
{
	LevelFixture fixture;
	Vyn::CScene* scene = fixture.Load();
	ASSERT_NE(scene, nullptr);
	fixture.level.scenes = &fixture.scenes;
	ASSERT_EQ(fixture.level.SceneCount(), 1);
	ASSERT_NE(fixture.level.GetSector(0x10), nullptr);

	Obj::CLevelGeometryNodeInterface geometry(&fixture.level);
	Script::CStruct node;
	EXPECT_TRUE(geometry.Destroy(&node, 0x10, 0));
	EXPECT_FALSE(fixture.Drawn(*scene, 0x10));
	NodeAr::CNodeInfo info;
	info.name = 0x10;
	EXPECT_TRUE(geometry.Create(&node, info));
	EXPECT_TRUE(fixture.Drawn(*scene, 0x10));

	// A node with a master: the clone is made and shown, the master hidden.
	info.name = 0x77;
	info.masterName = 0x10;
	EXPECT_TRUE(geometry.Create(&node, info));
	ASSERT_NE(scene->GetSector(0x77), nullptr);
	EXPECT_TRUE(fixture.Drawn(*scene, 0x77));
	EXPECT_FALSE(fixture.Drawn(*scene, 0x10));
}

std::vector<Mth::Vector> Positions(Vyn::CScene& scene, uint32_t name)
{
	std::vector<Mth::Vector> positions(4);
	scene.GetSector(name)->GetGeometry()->GetVertexPositions(positions);
	return positions;
}

// A level node's terrain value and sector options reach the sector; a clone made from a master takes the node's
// "angles" (turned about x, then y, then z) once, when it is made, and keeps the master's terrain.
TEST(LevelScenes, GeometryNodesSetTerrainOptionsAndRotation)
{
	LevelFixture fixture;
	const Mth::Vector corners[4] = {
	    {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {2.0f, 3.0f, 4.0f, 1.0f}};
	Vyn::CScene* scene = fixture.Load(corners);
	ASSERT_NE(scene, nullptr);
	fixture.level.scenes = &fixture.scenes;
	Obj::CLevelGeometryNodeInterface geometry(&fixture.level);

	const uint32_t grass = Crc::NameChecksum("grass");
	Script::CStruct master;
	master.AddChecksum(Obj::kSectorTerrainKey, grass);
	NodeAr::CNodeInfo info;
	info.name = 0x10;
	info.createdAtStart = true;
	geometry.Parse(&master, info, 0);
	EXPECT_EQ(scene->GetSector(0x10)->GetTerrain(), grass);
	Script::CStruct ignored;
	ignored.AddChecksum(Obj::kSectorTerrainKey, Crc::NameChecksum("normal"));
	geometry.Parse(&ignored, info, 0);
	EXPECT_EQ(scene->GetSector(0x10)->GetTerrain(), grass) << "the value \"normal\" leaves the terrain alone";

	// A quarter turn about x, then one about z: (1, 0, 0) stays, then goes to (0, 1, 0).
	const float quarter = std::numbers::pi_v<float> / 2.0f;
	Script::CStruct clone;
	clone.AddVector(Crc::NameChecksum("angles"), quarter, 0.0f, quarter);
	clone.AddInteger(Obj::kSectorOptionsKey, 0x15);
	info.name = 0x77;
	info.masterName = 0x10;
	ASSERT_TRUE(geometry.Create(&clone, info));
	Vyn::CSector* made = scene->GetSector(0x77);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->GetOptions(), 0x5u) << "only bits 0 to 3 are options";
	EXPECT_EQ(made->GetTerrain(), grass);
	Mth::Vector turned[4];
	for (int i = 0; i < 4; ++i)
	{
		Mth::Matrix x;
		Mth::Matrix z;
		Mth::CreateRotateXMatrix(x, quarter);
		Mth::CreateRotateZMatrix(z, quarter);
		turned[i] = (x * z).Transform(corners[i]);
	}
	const std::vector<Mth::Vector> after = Positions(*scene, 0x77);
	const std::vector<Mth::Vector> untouched = Positions(*scene, 0x10);
	for (int i = 0; i < 4; ++i)
	{
		for (int axis = 0; axis < 3; ++axis)
		{
			EXPECT_NEAR(after[i][axis], turned[i][axis], 1e-5f) << "vertex " << i << " axis " << axis;
			EXPECT_FLOAT_EQ(untouched[i][axis], corners[i][axis]) << "the master keeps its vertices";
		}
	}
	EXPECT_NEAR(after[0][1], 1.0f, 1e-5f) << "x turns to y";

	// A later Create places the existing clone again: no second turn, the options follow the node.
	clone.AddInteger(Obj::kSectorOptionsKey, 0x2);
	ASSERT_TRUE(geometry.Create(&clone, info));
	EXPECT_EQ(made->GetOptions(), 0x2u);
	const std::vector<Mth::Vector> again = Positions(*scene, 0x77);
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(again[i][0], after[i][0], 1e-5f);
}

// The zone maps' visibility switches a zone's scene through the scene manager; a scene that is not one of its loaded
// ones is left alone, and without node arrays and objects there is no object to hide.
TEST(LevelScenes, ZonesShowAndHideTheirScenes)
{
	LevelFixture fixture;
	Vyn::CScene* scene = fixture.Load();
	ASSERT_NE(scene, nullptr);
	App::CZoneScenes zones(fixture.scenes);
	EXPECT_TRUE(zones.CanShowScenes());
	zones.SetSceneActive(scene, false);
	EXPECT_EQ(scene->GetAddState(), Vyn::ESceneAddState::Off);
	zones.SetSceneActive(scene, true);
	EXPECT_EQ(scene->GetAddState(), Vyn::ESceneAddState::OnRequested);

	Vyn::CScene stranger(0);
	zones.SetSceneActive(&stranger, false);
	EXPECT_EQ(stranger.GetAddState(), Vyn::ESceneAddState::None);
	zones.SetZoneObjectsHidden(Crc::NameChecksum("z_a"), true);
}

} // namespace LevelScenesTests
