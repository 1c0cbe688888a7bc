// A model over platform geoms: each geom made from a model geometry drives a render instance of its own, a hidden
// geom's instance is switched off by the model's render while the others follow the model's (scaled) matrix, and
// the platform model keeps an instance whose flag 0x8000 follows the model's request. The engine makes the geoms
// of its models: bare ones over a model geometry's scene (registered in the models' BVS once initialised), destroyed
// only when it made them.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "engine_rig.h"
#include "log_capture.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/engine.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/model_geometry.h"
#include "render/scene/null_services.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "scene_test_image.h"

namespace ModelInstanceTests
{

constexpr uint32_t kMaterial = 0xA000;
constexpr uint32_t kHead = 0x1111;
constexpr uint32_t kBody = 0x2222;
constexpr uint32_t kLegs = 0x3333;

// A model geometry over the meshes of one sector of a test scene.
class SectorGeometry final : public Vyn::CModelGeometry
{
public:
	SectorGeometry(Vyn::CXboxScene& scene, Vyn::CPlatGeom& sector) : m_scene(scene), m_sector(sector) {}
	Vyn::CXboxScene* GetScene() const override { return &m_scene; }
	std::span<VynXenon::sMesh* const> GetMeshList() const override { return m_sector.GetMeshes(); }

private:
	Vyn::CXboxScene& m_scene;
	Vyn::CPlatGeom& m_sector;
};

// A model geometry of a scene, with no meshes to draw.
class EmptyGeometry final : public Vyn::CModelGeometry
{
public:
	explicit EmptyGeometry(Vyn::CXboxScene& scene) : m_scene(scene) {}
	Vyn::CXboxScene* GetScene() const override { return &m_scene; }

private:
	Vyn::CXboxScene& m_scene;
};

// The geometries by asset name: asset i is the geometry of sector i.
struct Assets final : Vyn::IModelAssets
{
	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		return name < geometries.size() ? geometries[name].get() : nullptr;
	}
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	std::vector<std::unique_ptr<Vyn::CModelGeometry>> geometries;
};

struct Fixture
{
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects, nullptr};
	std::unique_ptr<Vyn::CXboxScene> scene;

	Vyn::CModelGeoms geoms;
	Assets assets;
	Vyn::CModelGeometryInfo info;
	Vyn::CNullModelLightsTable lights;
	Vyn::CDictTextureReplacer textures;
	Vyn::CNullModelCollRefs collision;
	Vyn::SModelServices modelServices{geoms, assets, info, lights, textures, collision};

	Fixture()
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		for (uint32_t name : {0x5EC1u, 0x5EC2u, 0x5EC3u})
		{
			SceneTestImage::SSectorImage sector;
			sector.name = name;
			MeshTestImage::SMeshImage quad;
			quad.material = kMaterial;
			quad.vertexWords = MeshTestImage::NumberedVertices(4);
			quad.indices = {0, 1, 2, 3};
			sector.meshes = {quad};
			desc.sectors.push_back(sector);
		}
		Vyn::SSceneParse parse;
		Core::SImageError error;
		scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), parse, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		if (scene == nullptr)
			return;
		for (uint32_t name : {0x5EC1u, 0x5EC2u, 0x5EC3u})
			assets.geometries.push_back(std::make_unique<SectorGeometry>(
			    *scene, static_cast<Vyn::CPlatGeom&>(*scene->GetSector(name)->GetGeometry())));
	}
};

TEST(ModelInstance, AHiddenGeomsInstanceIsSwitchedOffAndTheOthersFollowTheModel)
{
	Fixture f;
	ASSERT_NE(f.scene, nullptr);
	Vyn::CXboxModel model(f.modelServices);
	model.SetInstanceFlag8000Request(true);
	const uint32_t names[3] = {kHead, kBody, kLegs};
	std::vector<Vyn::CPlatGeom*> geoms;
	for (uint32_t i = 0; i < 3; ++i)
	{
		auto* geom = static_cast<Vyn::CPlatGeom*>(model.AddGeomFromFile(i, names[i], 0, false));
		ASSERT_NE(geom, nullptr);
		ASSERT_NE(geom->GetInstance(), nullptr);
		geoms.push_back(geom);
	}
	ASSERT_NE(model.GetInstance(), nullptr);
	EXPECT_EQ(model.GetInstance(), geoms[2]->GetInstance());
	EXPECT_NE(model.GetInstance()->GetInstanceFlags() & Vyn::kInstanceFlag8000, 0u);
	model.SetInstanceFlag8000Request(false);
	EXPECT_EQ(model.GetInstance()->GetInstanceFlags() & Vyn::kInstanceFlag8000, 0u);

	EXPECT_TRUE(model.HideGeom(kBody, true));
	model.SetScale({2.0f, 2.0f, 2.0f, 1.0f});
	Mth::Matrix world;
	world[3] = {5.0f, 6.0f, 7.0f, 1.0f};
	model.Render(world, false, nullptr, nullptr);
	EXPECT_TRUE(geoms[0]->GetInstance()->IsActive());
	EXPECT_FALSE(geoms[1]->GetInstance()->IsActive());
	EXPECT_TRUE(geoms[2]->GetInstance()->IsActive());
	for (Vyn::CPlatGeom* geom : geoms)
	{
		const Mth::Matrix& m = geom->GetInstance()->GetWorldMatrix();
		EXPECT_EQ(m[0].x, 2.0f);
		EXPECT_EQ(m[3].x, 5.0f);
		EXPECT_EQ(m[3].z, 7.0f);
	}

	// Shown again, it follows the next render.
	model.HideGeom(kBody, false);
	model.Render(world, false, nullptr, nullptr);
	EXPECT_TRUE(geoms[1]->GetInstance()->IsActive());

	// Removing one geom keeps the later geoms' hide bits with them; removing the geom whose instance the model
	// keeps forgets that instance.
	EXPECT_TRUE(model.HideGeom(kLegs, true));
	EXPECT_TRUE(model.RemoveGeom(kBody));
	EXPECT_TRUE(model.IsGeomHidden(kLegs));
	EXPECT_FALSE(model.IsGeomHidden(kHead));
	EXPECT_EQ(model.GetInstance(), geoms[2]->GetInstance());
	EXPECT_TRUE(model.RemoveGeom(kLegs));
	EXPECT_EQ(model.GetInstance(), nullptr);
	EXPECT_EQ(model.GetNumGeoms(), 1);
	EXPECT_EQ(model.GetFileGeomCount(), 1);
	EXPECT_FALSE(model.RemoveGeom(kLegs));

	// The instance goes with the geoms.
	model.ClearGeoms();
	EXPECT_EQ(model.GetInstance(), nullptr);
}

// Counts the render instances registered and taken out.
struct CountingBvs final : Vyn::IRenderInstanceBvs
{
	void AddInstance(Vyn::IBvsInstance&, uint32_t, bool, uint16_t, int32_t& id) override
	{
		++adds;
		id = 1;
	}
	void UpdateInstance(Vyn::IBvsInstance&, uint32_t, bool, uint16_t, int32_t&) override {}
	void RemoveInstance(Vyn::IBvsInstance&, int32_t& id) override
	{
		++removes;
		id = -1;
	}
	int adds = 0;
	int removes = 0;
};

// The fixture's model services as the engine takes them, over a counting BVS.
struct EngineFixture : Fixture
{
	CountingBvs bvs;
	Vyn::SEngineModelServices engineModels{assets, info, lights, textures, collision, &bvs};
	EngineRig::Rig rig;
	Vyn::CEngine engine{{.device = rig.made.device,
	                     .frames = rig.frames,
	                     .values = rig.values,
	                     .sprites = rig.sprites,
	                     .polys = rig.polys,
	                     .clock = rig.clock,
	                     .settings = rig.settings,
	                     .fxMaterials = rig.fx,
	                     .models = &engineModels}};
};

TEST(ModelInstance, TheEngineMakesBareGeomsAndDestroysOnlyItsOwn)
{
	EngineFixture f;
	ASSERT_NE(f.scene, nullptr);
	Vyn::CModelGeometry& geometry = *f.assets.geometries[0];
	for (bool flag : {false, true})
	{
		Vyn::CGeom* geom = f.engine.sCreateGeom(geometry, flag);
		ASSERT_NE(geom, nullptr);
		const Vyn::CPlatGeom* platform = geom->AsPlatGeom();
		ASSERT_NE(platform, nullptr);
		EXPECT_EQ(platform->GetInstance(), nullptr); // bare until initialised
		ASSERT_TRUE(geom->InitFromModelGeometry(&geometry, nullptr, 0));
		ASSERT_NE(platform->GetInstance(), nullptr);
		EXPECT_EQ(platform->GetModelGeometry(), &geometry);
		EXPECT_EQ(f.bvs.adds, 1); // in the models' BVS
		EXPECT_TRUE(f.engine.sDestroyGeom(geom));
		EXPECT_EQ(f.bvs.removes, 1);
		f.bvs = {};
	}

	// A geometry without a scene has nothing to make a geom over.
	Vyn::CModelGeometry sceneless;
	EXPECT_EQ(f.engine.sCreateGeom(sceneless, false), nullptr);

	// A geom the engine did not make is refused and left as it is; one it made is destroyed once.
	std::unique_ptr<Vyn::CPlatGeom> foreign = Vyn::CPlatGeom::CreateFromModelGeometry(geometry, nullptr, 0, nullptr);
	ASSERT_NE(foreign, nullptr);
	Vyn::CGeom* made = f.engine.sCreateGeom(geometry, false);
	ASSERT_NE(made, nullptr);
	LogTest::CLogCapture log;
	EXPECT_FALSE(f.engine.sDestroyGeom(foreign.get()));
	EXPECT_TRUE(log.Contains("not a geom of this engine"));
	EXPECT_NE(foreign->GetInstance(), nullptr);
	EXPECT_TRUE(f.engine.sDestroyGeom(made));
	EXPECT_FALSE(f.engine.sDestroyGeom(made));
	EXPECT_TRUE(f.engine.sDestroyGeom(nullptr));
}

TEST(ModelInstance, TheEnginesModelsAddTheirGeomsThroughTheEngine)
{
	EngineFixture f;
	ASSERT_NE(f.scene, nullptr);
	Vyn::CModel* model = f.engine.sCreateModel(false);
	ASSERT_NE(model, nullptr);
	auto* geom = static_cast<Vyn::CPlatGeom*>(model->AddGeomFromFile(0, kHead, 0, true));
	ASSERT_NE(geom, nullptr);
	// Made by the engine (its instance in the engine's models' BVS) and initialised for this model.
	ASSERT_NE(geom->GetInstance(), nullptr);
	EXPECT_EQ(geom->GetModelGeometry(), f.assets.geometries[0].get());
	EXPECT_EQ(f.bvs.adds, 1);
	EXPECT_EQ(static_cast<Vyn::CXboxModel*>(model)->GetInstance(), geom->GetInstance());
	ASSERT_NE(model->AddGeomFromFile(1, kBody, 0, false), nullptr);
	int visited = 0;
	f.engine.sForEachModelInstance([&](const Vyn::CRenderInstance&) { ++visited; });
	EXPECT_EQ(visited, 2);

	// The model's geoms go back to the engine with the model.
	EXPECT_TRUE(f.engine.sDestroyModel(model));
	EXPECT_EQ(f.bvs.removes, 2);

	// A model whose geom cannot be initialised (a geometry without meshes) gets none, and keeps none of the engine's.
	Vyn::CModel* other = f.engine.sCreateModel(false);
	ASSERT_NE(other, nullptr);
	f.assets.geometries.push_back(std::make_unique<EmptyGeometry>(*f.scene));
	EXPECT_EQ(other->AddGeomFromFile(3, kLegs, 0, false), nullptr);
	EXPECT_EQ(other->GetNumGeoms(), 0);
	EXPECT_TRUE(f.engine.sDestroyModel(other));
}

} // namespace ModelInstanceTests
