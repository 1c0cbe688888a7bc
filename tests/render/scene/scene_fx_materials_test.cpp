// What the FX material updates search over the scene manager: a material in one named scene (a scene that is not
// loaded is told apart from a material it lacks), the first material of a name in the permanent, then the
// material-library, then the loaded scenes, and the asset manager's lookup switch set and put back. The prims'
// scene materials: the same search, nothing without a scene manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "render/core/engine_services.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_fx_materials.h"
#include "scene_manager_rig.h"

namespace SceneFxMaterialsTests
{

constexpr uint32_t kShared = 0x5151;

class NoTextures final : public Vyn::IEngineTextures
{
public:
	const Vyn::CTextureSystem* GetTextureSystem() override { return nullptr; }
};

struct Instances final : Vyn::IFXMaterialInstances
{
	void ForEachInstance(const std::function<void(const Vyn::CRenderInstance&)>& visit) const override
	{
		for (const Vyn::CRenderInstance* instance : list)
			visit(*instance);
	}
	std::vector<const Vyn::CRenderInstance*> list;
};

struct MaterialsFixture : SceneManagerRigs::SceneManagerRig
{
	NoTextures textures;
	Ass::CAssMan* assets = nullptr;
	Instances instances;
	Vyn::CSceneFXMaterials search{scenes, textures, assets, &instances};
};

TEST(SceneFxMaterials, MaterialsAreFoundInOneSceneOrInTheListsInOrder)
{
	MaterialsFixture fixture;
	Vyn::CXboxScene* loaded = fixture.Load(0xA, {kShared, 0x1});
	Vyn::CXboxScene* library = fixture.Load(0xB, {kShared});
	Vyn::CXboxScene* permanent = fixture.Load(0xC, {0x2, kShared});
	ASSERT_TRUE(loaded != nullptr && library != nullptr && permanent != nullptr);
	const auto own = [](Vyn::CXboxScene* scene, uint32_t name) { return scene->GetMaterials().FindMaterial(name); };

	// Loaded only: the first loaded scene that has it.
	EXPECT_EQ(fixture.search.FindMaterial(kShared), own(loaded, kShared));
	ASSERT_TRUE(fixture.scenes->AddToMaterialLibrary(0xB));
	EXPECT_EQ(fixture.search.FindMaterial(kShared), own(library, kShared));
	ASSERT_TRUE(fixture.scenes->SetScenePermanent(0xC, true));
	EXPECT_EQ(fixture.search.FindMaterial(kShared), own(permanent, kShared));
	EXPECT_EQ(fixture.search.FindMaterial(0x1), own(loaded, 0x1));
	EXPECT_EQ(fixture.search.FindMaterial(0x999), nullptr);

	VynXenon::sMaterial* found = nullptr;
	EXPECT_TRUE(fixture.search.FindSceneMaterial(0xA, 0x1, &found));
	EXPECT_EQ(found, own(loaded, 0x1));
	EXPECT_TRUE(fixture.search.FindSceneMaterial(0xC, 0x2, &found)); // a permanent scene is loaded too
	EXPECT_EQ(found, own(permanent, 0x2));
	EXPECT_TRUE(fixture.search.FindSceneMaterial(0xA, 0x2, &found));
	EXPECT_EQ(found, nullptr);
	EXPECT_FALSE(fixture.search.FindSceneMaterial(0xD, 0x1, &found));

	// Without the manager nothing is found.
	fixture.scenes.reset();
	EXPECT_EQ(fixture.search.FindMaterial(kShared), nullptr);
	EXPECT_FALSE(fixture.search.FindSceneMaterial(0xA, 0x1, &found));
	EXPECT_EQ(fixture.search.FindTexture(0x1), nullptr);
}

TEST(SceneFxMaterials, PrimsFindTheirMaterialsInThePermanentLibraryAndLoadedScenes)
{
	MaterialsFixture fixture;
	Vyn::CScenePrimMaterials prims(fixture.scenes);
	Vyn::CXboxScene* loaded = fixture.Load(0xA, {kShared, 0x1});
	Vyn::CXboxScene* library = fixture.Load(0xB, {kShared});
	ASSERT_TRUE(loaded != nullptr && library != nullptr);
	EXPECT_EQ(prims.FindSceneMaterial(0x1), loaded->GetMaterials().FindMaterial(0x1));
	ASSERT_TRUE(fixture.scenes->AddToMaterialLibrary(0xB));
	EXPECT_EQ(prims.FindSceneMaterial(kShared), library->GetMaterials().FindMaterial(kShared));
	EXPECT_EQ(prims.FindSceneMaterial(0x999), nullptr);
	fixture.scenes.reset();
	EXPECT_EQ(prims.FindSceneMaterial(kShared), nullptr);
}

TEST(SceneFxMaterials, TheLookupSwitchIsTheAssetManagersSearchOfEveryContext)
{
	MaterialsFixture fixture;
	EXPECT_FALSE(fixture.search.SetDynamicLookup(true)); // no asset manager: nothing to set
	AssetTest::SManagerRig rig;
	fixture.assets = &rig.Manager();
	EXPECT_FALSE(fixture.search.SetDynamicLookup(true));
	EXPECT_TRUE(rig.Manager().GetSearchAllContexts());
	EXPECT_TRUE(fixture.search.SetDynamicLookup(false));
	EXPECT_FALSE(rig.Manager().GetSearchAllContexts());
}

// The search of every place: the model meshes' scenes in load order, then the materials the render instances draw
// with (an instance's own copy among them), each material once; the loaded level scenes are not among the places.
TEST(SceneFxMaterials, TheSearchOfEveryPlaceTakesModelMeshesThenInstances)
{
	MaterialsFixture fixture;
	Vyn::CXboxMesh* guitar = fixture.LoadModelMesh(0x61, {kShared, 0x1});
	Vyn::CXboxMesh* amp = fixture.LoadModelMesh(0x62, {kShared});
	ASSERT_TRUE(guitar != nullptr && amp != nullptr && fixture.Load(0xA, {kShared}) != nullptr);
	const auto own = [](Vyn::CXboxMesh* mesh, uint32_t name)
	{ return mesh->GetScene()->GetMaterials().FindMaterial(name); };
	Vyn::CRenderInstance plain(amp->GetMeshList(), Vyn::SGeomBox(), Mth::Matrix(), 0, nullptr, 0, nullptr);
	Vyn::CRenderInstance copied(guitar->GetMeshList(), Vyn::SGeomBox(), Mth::Matrix(), 0, nullptr, 0, nullptr);
	copied.MakeMaterialUnique(kShared);
	ASSERT_TRUE(copied.HasUniqueMaterial(kShared));
	fixture.instances.list = {&plain, &copied};

	VynXenon::CFXMaterialMatches matches;
	fixture.search.FindAllMaterials(kShared, matches);
	ASSERT_EQ(matches.GetCount(), 3u);
	EXPECT_EQ(matches.Get(0), own(guitar, kShared));
	EXPECT_EQ(matches.Get(1), own(amp, kShared));
	EXPECT_EQ(matches.Get(2), copied.GetMeshMaterial(0));
	EXPECT_NE(matches.Get(2), own(guitar, kShared));

	VynXenon::CFXMaterialMatches none;
	fixture.search.FindAllMaterials(0x999, none);
	EXPECT_EQ(none.GetCount(), 0u);
}

} // namespace SceneFxMaterialsTests
