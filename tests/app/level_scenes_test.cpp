// The level's nodes reach the loaded scenes: without a scene manager there is no scene; with one, a LevelGeometry
// node hides and shows its sector's meshes, and a node with a master clones the master's sector under its name.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../render/platform/material_fakes.h"
#include "../render/scene/scene_test_image.h"
#include "app/level_scenes.h"
#include "app/zone_scenes.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "host/video_recording.h"
#include "objects/level/level_geometry.h"
#include "render/core/lights.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene_manager.h"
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

	Vyn::CScene* Load()
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		SceneTestImage::SSectorImage sector;
		sector.name = 0x10;
		MeshTestImage::SMeshImage mesh;
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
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
