// The level's nodes reach the loaded scenes: without a scene manager there is no scene; with one, a LevelGeometry
// node hides and shows its sector's meshes, and a node with a master clones the master's sector under its name.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "../physics/physics_fakes.h"
#include "../render/platform/material_fakes.h"
#include "../render/scene/engine_rig.h"
#include "../render/scene/scene_test_image.h"
#include "app/level_scenes.h"
#include "app/zone_scenes.h"
#include "core/crc.h"
#include "core/math.h"
#include "gel/physics/feeler.h"
#include "gel/physics/scene_collision.h"
#include "gel/scripting/values/struct.h"
#include "host/video_recording.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/level/collision_helpers.h"
#include "objects/level/level_geometry.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "render/core/lights.h"
#include "render/platform/material_bind.h"
#include "render/platform/occluder_quad.h"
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
		// The sector's box is the corners' when they are given.
		for (size_t i = 0; i < corners.size() && i < 4; ++i)
		{
			for (int axis = 0; axis < 3; ++axis)
			{
				sector.boxMin[axis] = i == 0 ? corners[i][axis] : std::min(sector.boxMin[axis], corners[i][axis]);
				sector.boxMax[axis] = i == 0 ? corners[i][axis] : std::max(sector.boxMax[axis], corners[i][axis]);
			}
		}
		sector.meshes = {mesh};
		desc.sectors = {sector};
		return scenes.LoadScene(0xAAAA, SceneTestImage::WriteSceneImage(desc), {}, false, false);
	}
	// A scene named `name` of one-mesh sectors named `sectors`.
	Vyn::CScene* LoadSectors(uint32_t name, std::span<const uint32_t> sectors)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		for (uint32_t sectorName : sectors)
		{
			SceneTestImage::SSectorImage sector;
			sector.name = sectorName;
			MeshTestImage::SMeshImage mesh;
			mesh.vertexWords = MeshTestImage::NumberedVertices(4);
			mesh.indices = {0, 1, 2, 3};
			sector.meshes = {mesh};
			desc.sectors.push_back(sector);
		}
		return scenes.LoadScene(name, SceneTestImage::WriteSceneImage(desc), {}, false, false);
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

// The floor square x, z in [-1, 1] at height 0, facing up: the sector's four vertices (a strip) and its collision
// file.
const Mth::Vector kSquare[4] = {
    {-1.0f, 0.0f, -1.0f, 1.0f}, {1.0f, 0.0f, -1.0f, 1.0f}, {-1.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}};

std::vector<uint8_t> SquareCollision(uint32_t name)
{
	Phys::SSectorTriangles square;
	square.name = name;
	for (const Mth::Vector& corner : kSquare)
		square.vertices.push_back({corner.x, corner.y, corner.z});
	square.indices = {0, 2, 1, 1, 2, 3};
	square.materialIndices = {0, 0};
	square.materials = {{Phys::kChildCollidable, 0, 0.5f}};
	return Phys::WriteSceneCollisionFile(std::span(&square, 1));
}

// Where a feeler from `start` to `end` first meets the world, and what it names; no hit gives name 0.
struct SFeel
{
	Mth::Vector point;
	uint32_t name = 0;
};

SFeel Feel(const Host::PhysicsWorld& world, const Mth::Vector& start, const Mth::Vector& end)
{
	Vyn::CFeeler feeler(start, end);
	if (!feeler.GetCollision(world))
		return {};
	return {feeler.GetHitPoint(), feeler.GetHitNodeInfo()};
}

// A clone made by a level node collides where the clone is drawn: the master's collision turned by "angles",
// scaled by "scale" and moved to "pos", named after the clone; the hidden master no longer collides. A later Create
// only moves it.
TEST(LevelScenes, ACloneCollidesWhereItIsTurnedScaledAndPlaced)
{
	LevelFixture fixture;
	Vyn::CScene* scene = fixture.Load(kSquare);
	ASSERT_NE(scene, nullptr);
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	ASSERT_TRUE(Phys::LoadSceneCollision(*scene, SquareCollision(0x10), world.World(), error)) << error.Describe();
	fixture.level.scenes = &fixture.scenes;
	fixture.level.physics = &world.manager;
	Obj::CLevelGeometryNodeInterface geometry(&fixture.level);

	const Mth::Vector down(0.5f, 5.0f, 0.5f, 1.0f);
	const Mth::Vector below(0.5f, -5.0f, 0.5f, 1.0f);
	EXPECT_EQ(Feel(world.World(), down, below).name, 0x10u) << "the master collides before it has a clone";

	// A quarter turn about z stands the square up in the plane x = 0; the scale stretches it to y in [-3, 3]; "pos"
	// moves it to x = 5.
	const float quarter = std::numbers::pi_v<float> / 2.0f;
	Script::CStruct node;
	node.AddVector(Crc::NameChecksum("angles"), 0.0f, 0.0f, quarter);
	node.AddVector(Crc::NameChecksum("scale"), 1.0f, 3.0f, 1.0f);
	node.AddVector(Crc::NameChecksum("pos"), 5.0f, 0.0f, 0.0f);
	NodeAr::CNodeInfo info;
	info.name = 0x77;
	info.masterName = 0x10;
	ASSERT_TRUE(geometry.Create(&node, info));
	Vyn::CSector* clone = scene->GetSector(0x77);
	ASSERT_NE(clone, nullptr);
	ASSERT_NE(clone->GetCollision(), nullptr);
	EXPECT_NE(clone->GetFlags() & Vyn::kSectorBodyAdded, 0u);

	// The square faces up; turned, it faces -x, where the feeler comes from (feelers meet faces from their front).
	const Mth::Vector across(0.0f, 2.5f, 0.5f, 1.0f);
	const Mth::Vector past(10.0f, 2.5f, 0.5f, 1.0f);
	const SFeel hit = Feel(world.World(), across, past);
	EXPECT_EQ(hit.name, 0x77u) << "y 2.5 is inside the clone only when it was scaled";
	EXPECT_NEAR(hit.point.x, 5.0f, 1e-3f);
	EXPECT_EQ(Feel(world.World(), down, below).name, 0u) << "the hidden master collides no more";
	// The clone's meshes stand where its collision does.
	for (const Mth::Vector& vertex : Positions(*scene, 0x77))
	{
		EXPECT_NEAR(vertex.x, 5.0f, 1e-4f);
		EXPECT_NEAR(std::abs(vertex.y), 3.0f, 1e-4f);
	}

	// Created again at another place: the same collision, moved; no second turn or scale.
	const Vyn::ISectorCollision* made = clone->GetCollision();
	node.AddVector(Crc::NameChecksum("pos"), 7.0f, 0.0f, 0.0f);
	ASSERT_TRUE(geometry.Create(&node, info));
	EXPECT_EQ(clone->GetCollision(), made);
	EXPECT_NEAR(Feel(world.World(), across, past).point.x, 7.0f, 1e-3f);
	for (const Mth::Vector& vertex : Positions(*scene, 0x77))
		EXPECT_NEAR(vertex.x, 7.0f, 1e-4f);

	// Destroyed, the clone is hidden with its collision.
	EXPECT_TRUE(geometry.Destroy(&node, 0x77, 0));
	EXPECT_EQ(Feel(world.World(), across, past).name, 0u);
}

// Without a physics world a clone has no collision (said once); a master without collision gives none either.
TEST(LevelScenes, ACloneWithoutAWorldOrAMasterCollisionHasNone)
{
	LevelFixture fixture;
	Vyn::CScene* scene = fixture.Load(kSquare);
	ASSERT_NE(scene, nullptr);
	fixture.level.scenes = &fixture.scenes;
	Obj::CLevelGeometryNodeInterface geometry(&fixture.level);
	Script::CStruct node;
	NodeAr::CNodeInfo info;
	info.name = 0x77;
	info.masterName = 0x10;
	ASSERT_TRUE(geometry.Create(&node, info));
	EXPECT_EQ(scene->GetSector(0x77)->GetCollision(), nullptr) << "the master has no collision";

	PhysicsFakes::SWorld world;
	Core::SImageError error;
	ASSERT_TRUE(Phys::LoadSceneCollision(*scene, SquareCollision(0x10), world.World(), error));
	info.name = 0x78;
	ASSERT_TRUE(geometry.Create(&node, info));
	EXPECT_EQ(scene->GetSector(0x78)->GetCollision(), nullptr) << "no physics manager";
}

// Whether a ray straight down at (x, z) that hits only collidable children (as the game's feelers) hits anything.
bool HitsCollidableAt(const Host::PhysicsWorld& world, float x, float z)
{
	struct SCount final : Host::IPhysicsRayCollector
	{
		void AddHit(const Host::PhysicsRayHit&) override { ++hits; }
		int hits = 0;
	} count;
	world.CastRay({{x, 5.0f, z}, {x, -5.0f, z}, true, Phys::kChildCollidable << 16, 5}, count);
	return count.hits != 0;
}

// A level node naming no sector of the scenes marks the collision pieces of its name in the scene's tables: in use
// while it is created, not once destroyed; pieces of other sectors are left alone. The piece's triangles (the
// square's second half) collide only while it is in use.
TEST(LevelScenes, NodesWithoutASectorMarkTheScenesCollisionPieces)
{
	LevelFixture fixture;
	Vyn::CScene* scene = fixture.Load(kSquare);
	ASSERT_NE(scene, nullptr);
	constexpr uint32_t kGate = 0x4444;
	Phys::SSectorTriangles square;
	square.name = 0x10;
	for (const Mth::Vector& corner : kSquare)
		square.vertices.push_back({corner.x, corner.y, corner.z});
	square.indices = {0, 1, 2, 1, 3, 2};
	square.materialIndices = {0, 1};
	square.materials = {{Phys::kChildCollidable, 0, 0.5f}, {Phys::kChildCollidable, kGate, 0.5f}};
	Phys::SCollisionPieceTables pieces;
	pieces.tables[0] = {{0, {{0x1, 0x10, 0}}}, {0, {{0x1, kGate, 0}, {0x0, kGate, 0}}}};
	pieces.tables[1] = {{0, {{0x2, kGate, 0}}}};
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	ASSERT_TRUE(Phys::LoadSceneCollision(*scene, Phys::WriteSceneCollisionFile(std::span(&square, 1), pieces),
	                                     world.World(), error))
	    << error.Describe();
	fixture.level.scenes = &fixture.scenes;
	Obj::CLevelGeometryNodeInterface geometry(&fixture.level);
	Script::CStruct node;
	NodeAr::CNodeInfo info;
	info.name = kGate;
	info.createdAtStart = true;
	EXPECT_FALSE(HitsCollidableAt(world.World(), 0.5f, 0.5f)) << "no entry of the gate is in use";
	EXPECT_TRUE(HitsCollidableAt(world.World(), -0.5f, -0.5f));
	geometry.Parse(&node, info, 0);
	EXPECT_TRUE(HitsCollidableAt(world.World(), 0.5f, 0.5f));
	const auto flags = [&](int table, size_t record, size_t entry)
	{ return scene->GetCollisionPieces(table)[record].entries[entry].flags; };
	EXPECT_EQ(flags(0, 1, 0), 0x1u | Vyn::kCollisionPieceInUse);
	EXPECT_EQ(flags(0, 1, 1), Vyn::kCollisionPieceInUse);
	EXPECT_EQ(flags(1, 0, 0), 0x2u | Vyn::kCollisionPieceInUse);
	EXPECT_EQ(flags(0, 0, 0), 0x1u) << "the square's own piece";
	Obj::SCollisionPieceRecord* first = nullptr;
	Obj::SCollisionPieceRecord* second = nullptr;
	ASSERT_TRUE(Obj::FindCollisionPieces(fixture.level, kGate, &first, &second));
	EXPECT_TRUE(Obj::AreCollisionPieceFlagsSet(Obj::kCollisionPieceInUse, first, second));

	EXPECT_TRUE(geometry.Destroy(&node, kGate, 0));
	EXPECT_EQ(flags(0, 1, 0), 0x1u);
	EXPECT_EQ(flags(0, 1, 1), 0x0u);
	EXPECT_EQ(flags(1, 0, 0), 0x2u);
	EXPECT_FALSE(Obj::AreCollisionPieceFlagsSet(Obj::kCollisionPieceInUse, first, second));
	EXPECT_FALSE(HitsCollidableAt(world.World(), 0.5f, 0.5f));
	EXPECT_TRUE(HitsCollidableAt(world.World(), -0.5f, -0.5f)) << "the square's own half stays";
}

// A level node flagged "Occluder" makes its sector the engine's occluder quad under the sector's name: across the
// box's thinnest axis; not created at start, the quad is switched off.
TEST(LevelScenes, OccluderSectorsBecomeQuadsOfTheirBox)
{
	struct SCase
	{
		const char* name;
		bool createdAtStart;
		int enabled;
	};
	const SCase cases[] = {{"created at start", true, 1}, {"made later", false, 0}};
	// A wall: x in [-2, 2], y in [0, 3], z = 4 (its thinnest axis).
	const Mth::Vector wall[4] = {
	    {-2.0f, 0.0f, 4.0f, 1.0f}, {2.0f, 0.0f, 4.0f, 1.0f}, {-2.0f, 3.0f, 4.0f, 1.0f}, {2.0f, 3.0f, 4.0f, 1.0f}};
	for (const SCase& row : cases)
	{
		LevelFixture fixture;
		Vyn::CScene* scene = fixture.Load(wall);
		ASSERT_NE(scene, nullptr);
		EngineRig::Rig rig;
		ASSERT_TRUE(rig.engine.sBvsInit());
		rig.engine.sGetOccluders()->InitOccluders(8);
		fixture.level.scenes = &fixture.scenes;
		fixture.level.engine = &rig.engine;
		Obj::CLevelGeometryNodeInterface geometry(&fixture.level);
		Script::CStruct node;
		node.AddChecksum(0, Crc::NameChecksum("Occluder"));
		NodeAr::CNodeInfo info;
		info.name = 0x10;
		info.createdAtStart = row.createdAtStart;
		geometry.Parse(&node, info, 0);
		const Vyn::sOccluderQuad* quad = rig.engine.sGetOccluders()->FindQuad(0x10);
		ASSERT_NE(quad, nullptr) << row.name;
		EXPECT_EQ(rig.engine.sGetOccluders()->IsOccluderEnabled(0x10), row.enabled) << row.name;
		for (const Mth::Vector& corner : quad->corners)
		{
			EXPECT_FLOAT_EQ(corner.z, 4.0f) << row.name;
			EXPECT_FLOAT_EQ(std::abs(corner.x), 2.0f) << row.name;
			EXPECT_TRUE(corner.y == 0.0f || corner.y == 3.0f) << row.name;
		}
		EXPECT_NEAR(std::abs(quad->plane.z), 1.0f, 1e-5f) << row.name;
	}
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

// A sector's level-of-detail variant is the loaded scene "<sector>_lod.scn": showing the variant switches every sector
// of that scene on with its collision, showing the detailed level switches them off. A sector without a variant, the
// detailed sectors and other scenes are left alone.
TEST(LevelScenes, LevelOfDetailSwitchesTheVariantScenesSectors)
{
	LevelFixture fixture;
	const uint32_t tower = Crc::NameChecksum("tower");
	const uint32_t wall = Crc::NameChecksum("wall");
	const uint32_t levelSectors[] = {tower, wall};
	const uint32_t lodSectors[] = {0x21, 0x22};
	const uint32_t otherSectors[] = {0x31};
	Vyn::CScene* level = fixture.LoadSectors(0xAAAA, levelSectors);
	Vyn::CScene* lod = fixture.LoadSectors(Crc::NameChecksum("tower_lod.scn"), lodSectors);
	// Named like a variant of "wall" but for its missing ".scn": no variant.
	Vyn::CScene* other = fixture.LoadSectors(Crc::NameChecksum("wall_lod"), otherSectors);
	ASSERT_NE(level, nullptr);
	ASSERT_NE(lod, nullptr);
	ASSERT_NE(other, nullptr);
	EXPECT_EQ(App::LodSceneName(tower), Crc::NameChecksum("tower_lod.scn"));
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	ASSERT_TRUE(Phys::LoadSceneCollision(*lod, SquareCollision(0x21), world.World(), error)) << error.Describe();
	const Vyn::ISectorCollision* collision = lod->GetSector(0x21)->GetCollision();
	ASSERT_NE(collision, nullptr);

	App::CZoneScenes zones(fixture.scenes);
	for (const bool variant : {false, true, false})
	{
		EXPECT_EQ(zones.ShowLevelOfDetail(*level, variant), 1) << "only the tower has a variant";
		for (uint32_t name : lodSectors)
			EXPECT_EQ(fixture.Drawn(*lod, name), variant) << name;
		EXPECT_EQ(collision->IsActive(), variant);
		EXPECT_TRUE(fixture.Drawn(*level, tower));
		EXPECT_TRUE(fixture.Drawn(*level, wall));
		EXPECT_TRUE(fixture.Drawn(*other, 0x31));
	}
	EXPECT_EQ(zones.ShowLevelOfDetail(*other, false), 0) << "the other scene's sector has no variant";
}

// As the game's level of detail (ToggleLOD), the zone scenes switch the variants of every loaded scene's sectors, and
// the pass's models' distance level of detail; without objects the models' switch stays off and changes nothing.
TEST(LevelScenes, TheGamesLevelOfDetailSwitchesEveryLoadedSceneAndTheModels)
{
	LevelFixture fixture;
	const uint32_t levelSectors[] = {Crc::NameChecksum("tower")};
	const uint32_t stageSectors[] = {Crc::NameChecksum("stage")};
	const uint32_t towerLod[] = {0x21};
	const uint32_t stageLod[] = {0x41, 0x42};
	Vyn::CScene* level = fixture.LoadSectors(0xAAAA, levelSectors);
	Vyn::CScene* stage = fixture.LoadSectors(0xBBBB, stageSectors);
	Vyn::CScene* lod = fixture.LoadSectors(Crc::NameChecksum("tower_lod.scn"), towerLod);
	Vyn::CScene* lod2 = fixture.LoadSectors(Crc::NameChecksum("stage_lod.scn"), stageLod);
	ASSERT_TRUE(level != nullptr && stage != nullptr && lod != nullptr && lod2 != nullptr);

	Obj::CTracker tracker;
	std::unique_ptr<Obj::CObjectSystem> objects =
	    std::make_unique<Obj::CObjectSystem>(Obj::NullObjectServices(), tracker);
	Obj::CCompositeObjectManager* manager = objects->CreateCompositeObjects();
	ASSERT_NE(manager, nullptr);
	App::CZoneScenes zones(fixture.scenes, &objects);
	Game::ILevelOfDetail& levelOfDetail = zones;
	for (const bool variant : {true, false})
	{
		EXPECT_EQ(levelOfDetail.ShowSceneLevelOfDetail(variant), 2) << "the tower and the stage have variants";
		EXPECT_EQ(fixture.Drawn(*lod, 0x21), variant);
		EXPECT_EQ(fixture.Drawn(*lod2, 0x41), variant);
		EXPECT_EQ(fixture.Drawn(*lod2, 0x42), variant);
		EXPECT_TRUE(fixture.Drawn(*level, levelSectors[0]));
		EXPECT_TRUE(fixture.Drawn(*stage, stageSectors[0]));
	}
	EXPECT_TRUE(levelOfDetail.IsModelLevelOfDetailOn());
	levelOfDetail.SetModelLevelOfDetail(false);
	EXPECT_FALSE(manager->IsModelLodEnabled());
	EXPECT_FALSE(levelOfDetail.IsModelLevelOfDetailOn());
	levelOfDetail.SetModelLevelOfDetail(true);
	EXPECT_TRUE(manager->IsModelLodEnabled());

	App::CZoneScenes noObjects(fixture.scenes);
	EXPECT_FALSE(noObjects.IsModelLevelOfDetailOn());
	noObjects.SetModelLevelOfDetail(false);
	EXPECT_TRUE(manager->IsModelLodEnabled());
}

} // namespace LevelScenesTests
