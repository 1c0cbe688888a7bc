// A venue from glTF through our scene tool into the engine: the scene file parses into sectors whose geometries
// hold drawable meshes, and the scene collision file gives those sectors their collision in a physics world. A
// model file from the same tool loads as model geometry that a geom draws through a render instance.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "collision_build.h"
#include "core/crc.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/scene_collision.h"
#include "gltf_scene.h"
#include "gltf_test_source.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "scene_build.h"

namespace VenueToolTests
{

struct SQuietMessages final : Host::IPhysicsMessages
{
	void Report(std::string_view) override {}
};

// A ray cast straight down through (0.75, 0.25) of the square; the hits it had (one per primitive over it).
struct SRay final : Host::IPhysicsRayCollector
{
	void AddHit(const Host::PhysicsRayHit&) override { ++hits; }
	int hits = 0;
};

int HitsThroughSquare(const Host::PhysicsWorld& world)
{
	SRay ray;
	world.CastRay({{0.75f, 5.0f, 0.25f}, {0.75f, -5.0f, 0.25f}, true, 0, 5}, ray);
	return ray.hits;
}

TEST(VenueTool, AGltfVenueLoadsIntoSectorsMeshesAndCollision)
{
	GltfTestSource::SGltf source;
	source.nodes = R"([{"name": "Floor", "mesh": 0}, {"name": "Lamp", "mesh": 1, "translation": [0, 3, 0],
	    "extras": {"collision": false}}])";
	source.sceneNodes = "[0, 1]";
	source.meshes = R"([
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0},
	                    {"attributes": {"POSITION": 0}, "indices": 1, "material": 1}]},
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 1}]}])";
	source.materials = R"([{"name": "wood", "extras": {"terrain": 1}},
	    {"name": "lens", "extras": {"texture": "tex/lamp.dds"}}])";
	SceneTool::SScene venue;
	std::string why;
	ASSERT_TRUE(SceneTool::ReadGltfScene(GltfTestSource::WriteGltf(source, "venue.gltf"), venue, why)) << why;
	std::vector<uint8_t> sceneFile;
	std::vector<uint8_t> collisionFile;
	ASSERT_TRUE(SceneTool::BuildSceneFile(venue, sceneFile, why)) << why;
	ASSERT_TRUE(SceneTool::BuildCollisionFile(venue, collisionFile, why)) << why;

	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	const Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxScene> scene = Vyn::CXboxScene::Parse(sceneFile, {}, services, error);
	ASSERT_NE(scene, nullptr) << error.Describe();

	Vyn::CSector* floor = scene->GetSector(Crc::NameChecksum("Floor"));
	Vyn::CSector* lamp = scene->GetSector(Crc::NameChecksum("Lamp"));
	ASSERT_NE(floor, nullptr);
	ASSERT_NE(lamp, nullptr);
	EXPECT_NE(floor->GetFlags() & Vyn::kSectorHasCollision, 0u);
	EXPECT_EQ(lamp->GetFlags() & Vyn::kSectorHasCollision, 0u);
	const auto* floorGeom = static_cast<const Vyn::CPlatGeom*>(floor->GetGeometry());
	const auto* lampGeom = static_cast<const Vyn::CPlatGeom*>(lamp->GetGeometry());
	ASSERT_NE(floorGeom, nullptr);
	ASSERT_NE(lampGeom, nullptr);
	EXPECT_EQ(floorGeom->GetMeshes().size(), 2u);
	EXPECT_EQ(lampGeom->GetMeshes().size(), 1u);
	ASSERT_EQ(scene->GetMeshes().size(), 3u);
	for (const auto& mesh : scene->GetMeshes())
	{
		EXPECT_TRUE(mesh->IsDrawable());
		EXPECT_EQ(mesh->indexCount, 6u);
		EXPECT_EQ(mesh->vertexCount, 4u);
	}
	// A material's texture is named by its checksum for the level's dictionaries to answer.
	const VynXenon::sMaterial* wood = scene->GetMaterials().FindMaterial(Crc::NameChecksum("wood"));
	const VynXenon::sMaterial* lens = scene->GetMaterials().FindMaterial(Crc::NameChecksum("lens"));
	ASSERT_NE(wood, nullptr);
	ASSERT_NE(lens, nullptr);
	EXPECT_EQ(wood->pixelTextureCount, 0u);
	ASSERT_EQ(lens->pixelTextureCount, 1u);
	EXPECT_EQ(lens->pixelTextureNames[0], Crc::NameChecksum("tex/lamp.dds"));
	EXPECT_FLOAT_EQ(lamp->GetBoundingBox().minimum.y, 3.0f);
	EXPECT_FLOAT_EQ(floor->GetBoundingBox().maximum.x, 1.0f);

	Phys::hkVynCollisionFilter filter;
	SQuietMessages messages;
	const std::unique_ptr<Host::PhysicsWorld> world =
	    Host::CreatePhysicsWorld(Phys::CollisionWorldSettings(filter), messages);
	ASSERT_TRUE(Phys::LoadSceneCollision(*scene, collisionFile, *world, error)) << error.Describe();
	ASSERT_NE(floor->GetCollision(), nullptr);
	EXPECT_EQ(lamp->GetCollision(), nullptr);
	EXPECT_EQ(HitsThroughSquare(*world), 2);
	floor->SetActive(false);
	EXPECT_EQ(HitsThroughSquare(*world), 0);
	floor->SetActive(true);
	EXPECT_EQ(HitsThroughSquare(*world), 2);
	// The scene goes before the world: its sectors take their bodies out.
	scene.reset();
	EXPECT_EQ(world->GetStatistics().bodies, 0u);
}

TEST(VenueTool, AGltfPropBecomesAModelFileThatGeomsDrawThroughInstances)
{
	GltfTestSource::SGltf source;
	// The cabinet casts shadows, the grille does not.
	source.nodes = R"([{"name": "Cabinet", "mesh": 0, "extras": {"castShadow": true}},
	    {"name": "Grille", "mesh": 1, "translation": [0, 1, 0]}])";
	source.sceneNodes = "[0, 1]";
	source.meshes = R"([
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]},
	    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}])";
	source.materials = R"([{"name": "amp_black"}])";
	SceneTool::SScene prop;
	std::string why;
	ASSERT_TRUE(SceneTool::ReadGltfScene(GltfTestSource::WriteGltf(source, "prop.gltf"), prop, why)) << why;
	std::vector<uint8_t> modelFile;
	ASSERT_TRUE(SceneTool::BuildModelFile(prop, modelFile, why)) << why;
	// A venue's scene meshes may not carry the caster flag (it would draw them after the frame is cleared).
	std::vector<uint8_t> sceneFile;
	EXPECT_FALSE(SceneTool::BuildSceneFile(prop, sceneFile, why));
	EXPECT_NE(why.find("castShadow"), std::string::npos) << why;
	SceneTool::SScene empty;
	std::vector<uint8_t> none;
	EXPECT_FALSE(SceneTool::BuildModelFile(empty, none, why));
	EXPECT_NE(why.find("mesh"), std::string::npos) << why;

	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	const Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	Core::SImageError error;
	std::unique_ptr<Vyn::CXboxMesh> mesh =
	    Vyn::CXboxMesh::Load(Crc::NameChecksum("amp"), modelFile, {}, services, 0, error);
	ASSERT_NE(mesh, nullptr) << error.Describe();
	EXPECT_EQ(mesh->GetLookupTable(), nullptr);
	ASSERT_EQ(mesh->GetMeshList().size(), 2u);
	EXPECT_FLOAT_EQ(mesh->GetBox().maximum.y, 1.0f);

	// Two placements of the one model share its meshes.
	std::unique_ptr<Vyn::CPlatGeom> left = Vyn::CPlatGeom::CreateFromModelGeometry(*mesh, nullptr, 0, nullptr);
	std::unique_ptr<Vyn::CPlatGeom> right = Vyn::CPlatGeom::CreateFromModelGeometry(*mesh, nullptr, 0, nullptr);
	ASSERT_NE(left, nullptr);
	ASSERT_NE(right, nullptr);
	left->SetPosition({-4.0f, 0.0f, -3.0f, 1.0f});
	right->SetPosition({4.0f, 0.0f, -3.0f, 1.0f});
	EXPECT_EQ(left->GetInstance()->GetMeshes()[0], right->GetInstance()->GetMeshes()[0]);
	EXPECT_FLOAT_EQ(left->GetBoundingSphere().x, -4.0f + 0.5f);
	EXPECT_FLOAT_EQ(right->GetBoundingSphere().x, 4.0f + 0.5f);
	// The cabinet's mesh carries the caster flag, so each placement's instance casts shadows.
	EXPECT_NE(mesh->GetMeshList()[0]->flags & VynXenon::kMeshEffectFlag2, 0u);
	EXPECT_EQ(mesh->GetMeshList()[1]->flags & VynXenon::kMeshEffectFlag2, 0u);
	EXPECT_NE(left->GetInstance()->GetFlags() & Vyn::kInstanceShadows, 0u);
	EXPECT_NE(right->GetInstance()->GetFlags() & Vyn::kInstanceShadows, 0u);
}

} // namespace VenueToolTests
