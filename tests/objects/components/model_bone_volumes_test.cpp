// A model component's bone volumes over its object's skeleton: built at init from the global capsule array when the
// global switch is on, shared by the skeletons of one bone count, hit by lines through the member row (also under
// the model's scale), edited by the member row, and their volumes; an object without a skeleton has none. Also the
// skeleton component's world bone positions under the model's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../composite/composite_test_util.h"
#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "gel/physics/model_coll_capsules.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/model_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/null_services.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/null_services.h"
#include "render/scene/skeleton.h"
#include "render/scene/skeleton_assets.h"
#include "skeleton_image.h"

namespace ModelBoneVolumesTests
{

using CompositeTest::Name;
using Obj::CCompositeObject;
using Obj::CModelComponent;

constexpr uint32_t kSkeleton = Name("body");
constexpr uint32_t kRoot = Name("root");
constexpr uint32_t kSpine = Name("spine");
constexpr uint32_t kArm = Name("arm");
constexpr uint32_t kHand = Name("hand");
constexpr uint32_t kBuildBoneVolumes = 0x74FF5CB4;
constexpr uint32_t kLineTest = 0x7ADD91D2;
constexpr uint32_t kEditVolume = 0xDFD57B3C;
constexpr float kPi = 3.1415927f;

// Models over plain geoms for the model file "body.mdl", counting their capsule references in a real registry.
class CBodyModels final : public Obj::IObjectModels, public Vyn::IModelGeomFactory, public Vyn::IModelAssets
{
public:
	Vyn::CModel* CreateModel() override { return new Vyn::CXboxModel(m_services); }
	void DestroyModel(Vyn::CModel* model) override
	{
		if (model != nullptr)
			model->ClearGeoms();
		delete model;
	}
	float FrameTime() override { return 0.0f; }
	Vyn::CGeom* CreateGeom(Vyn::CModelGeometry&, Vyn::CModel&, bool) override { return new Vyn::CGeom; }
	void DestroyGeom(Vyn::CGeom* geom) override { delete geom; }
	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		return name == Name("body.mdl") ? reinterpret_cast<Vyn::CModelGeometry*>(&m_geometry) : nullptr;
	}
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }

	Gfx::CCollCapsuleRegistry registry;

private:
	int m_geometry = 0;
	Vyn::CNullModelGeometryInfo m_info;
	Vyn::CNullModelLightsTable m_lights;
	Vyn::CDictTextureReplacer m_textures;
	Vyn::SModelServices m_services{*this, *this, m_info, m_lights, m_textures, registry};
};

// A script of an empty line and "endscript", whose parameters receive the member functions' results.
class CHolder : public Script::CScript
{
public:
	CHolder()
	{
		static const uint8_t kTokens[] = {1, 36};
		EXPECT_TRUE(SetScriptCopy(Name("holder"), kTokens, nullptr, nullptr));
	}
};

// The skeleton "body": root at the origin, spine 2 up, arm 1 along x from the spine, hand 1 further. The capsule
// array gives the spine radius 0.5 (from the root to the spine) and the arm 0.25 (from the spine to the arm); the
// hand has none.
class BoneVolumes : public ::testing::Test
{
protected:
	BoneVolumes()
	{
		Script::CSymbolTableEntry* build = table.NewSymbol(kBuildBoneVolumes);
		build->SetType(Script::ESymbolType::Integer);
		build->value = Script::UValue::FromInteger(1);
		auto* capsules = new Script::CArray;
		capsules->SetSizeAndType(2, Script::ESymbolType::Structure);
		const std::pair<uint32_t, float> rows[] = {{kSpine, 0.5f}, {kArm, 0.25f}};
		for (uint32_t i = 0; i < 2; ++i)
		{
			auto* row = new Script::CStruct;
			row->AddChecksum(Name("bone"), rows[i].first);
			row->AddFloat(Name("Radius"), rows[i].second);
			capsules->SetStructure(i, row);
		}
		Script::CSymbolTableEntry* array = table.NewSymbol(Gfx::kCollCapsulesArray);
		array->SetType(Script::ESymbolType::Array);
		array->value.array = capsules;

		Ass::SAssetServices services = Ass::NullAssetServices();
		ownedAssets = std::make_unique<Ass::CAssMan>(Ass::SAssetServices{services.render, skeletons, services.physics,
		                                                                 services.fonts, services.sound,
		                                                                 services.nodeArrays, services.scripts});
		assets = ownedAssets.get();
		TestSupport::CSkeletonImage body;
		body.Bone(kRoot, 0)
		    .Bone(kSpine, kRoot, {0, 2, 0, 1})
		    .Bone(kArm, kSpine, {1, 0, 0, 1})
		    .Bone(kHand, kArm, {1, 0, 0, 1});
		image = body.Build();
		skeletonAsset = assets->CreateAssetFromBuffer(kSkeleton, Ass::AssetType::kSkeleton, 0, image.data(),
		                                              static_cast<uint32_t>(image.size()));
		EXPECT_NE(skeletonAsset.GetData(), nullptr);
		world.manager.RegisterComponent(Obj::kSkeletonComponentType, &Obj::CSkeletonComponent::Create, nullptr,
		                                "Skeleton");
		world.manager.RegisterComponent(Obj::kModelComponentType, &CModelComponent::Create, nullptr, "Model");
	}
	~BoneVolumes() override
	{
		skeletonAsset.Release();
		ownedAssets.reset();
	}

	Obj::SObjectServices Services()
	{
		const Obj::SObjectServices n = nulls.Services();
		return {.view = n.view,
		        .physics = n.physics,
		        .feelers = n.feelers,
		        .lights = n.lights,
		        .screenElements = n.screenElements,
		        .skeletons = n.skeletons,
		        .cameras = n.cameras,
		        .models = models,
		        .assets = assets};
	}

	// A finalized object at (10, 0, 0) with the skeleton "body" (unless `skeleton` is false) and a model of
	// "body.mdl", made in that order.
	CCompositeObject* Make(bool skeleton = true)
	{
		CCompositeObject* object = world.manager.CreateEmptyCompositeObject();
		object->SetPos(Mth::Vector(10, 0, 0, 1));
		if (skeleton)
		{
			Script::CStruct params;
			params.AddChecksum(Name("component"), Obj::kSkeletonComponentType);
			params.AddChecksum(Name("skeletonname"), kSkeleton);
			EXPECT_NE(object->CreateComponent(&params, nullptr), nullptr);
		}
		Script::CStruct params;
		params.AddChecksum(Name("component"), Obj::kModelComponentType);
		params.AddString(Name("model"), "body.mdl");
		EXPECT_NE(object->CreateComponent(&params, nullptr), nullptr);
		object->Finalize();
		return object;
	}
	static CModelComponent& ModelOf(CCompositeObject* object)
	{
		return *dynamic_cast<CModelComponent*>(object->GetComponent(Obj::kModelComponentType));
	}
	// The member row `name` of the model component; its results land in the holder's parameters.
	static bool Call(CCompositeObject* object, uint32_t name, Script::CStruct params, CHolder& holder)
	{
		for (const Script::SMemberEntry& entry : CModelComponent::MemberTable())
			if (entry.method == name)
				return ModelOf(object).CallMemberFunctionEntry(entry, &params, &holder) == 1;
		ADD_FAILURE() << std::hex << name << " is not a row of the table";
		return false;
	}
	// The line test from `start` to `end` (only `bone` when not 0): the checksum "hitbone" returned, 0 for none.
	static uint32_t HitBone(CCompositeObject* object, Mth::Vector start, Mth::Vector end, uint32_t bone = 0)
	{
		CHolder holder;
		Script::CStruct line;
		line.AddVector(Name("start"), start);
		line.AddVector(Name("end"), end);
		Script::CStruct params;
		params.AddStructure(Name("line"), &line);
		if (bone != 0)
			params.AddChecksum(Name("boneid"), bone);
		EXPECT_TRUE(Call(object, kLineTest, params, holder));
		uint32_t hit = 0;
		holder.GetParams()->GetChecksum(Name("hitbone"), &hit);
		return hit;
	}
	static float Volume(CCompositeObject* object, uint32_t bone)
	{
		CHolder holder;
		Script::CStruct params;
		params.AddChecksum(Name("bone"), bone);
		EXPECT_TRUE(Call(object, Name("Obj_GetBoneVolume"), params, holder));
		float volume = -1.0f;
		EXPECT_TRUE(holder.GetParams()->GetFloat(Name("bone_volume"), &volume));
		return volume;
	}

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope{table};
	Gfx::CSkeletonAssets skeletons{Ass::NullAnimationAssets()};
	std::unique_ptr<Ass::CAssMan> ownedAssets;
	Ass::CAssMan* assets = nullptr;
	std::vector<uint8_t> image;
	Ass::CAssetHandle skeletonAsset;
	Obj::SNullObjectServices nulls;
	CBodyModels models;
	CompositeTest::CCompositeWorld world{true, Services()};
};

TEST_F(BoneVolumes, LinesHitTheBoneWhoseCapsuleTheyCross)
{
	CCompositeObject* body = Make();
	ASSERT_NE(ModelOf(body).GetModel()->GetFirstGeomData(), nullptr) << "built at init: the global switch is on";

	struct SCase
	{
		const char* what;
		Mth::Vector scale;
		float x, y;
		uint32_t only;
		uint32_t hit;
	};
	// Each line runs along z at (x, y); the object stands at x = 10.
	const SCase cases[] = {
	    {"through the spine", {1, 1, 1, 1}, 10.2f, 1.0f, 0, kSpine},
	    {"beside the spine and below the arm", {1, 1, 1, 1}, 11.0f, 1.0f, 0, 0},
	    {"through the arm", {1, 1, 1, 1}, 10.7f, 2.1f, 0, kArm},
	    {"through the arm, only the spine tested", {1, 1, 1, 1}, 10.7f, 2.1f, kSpine, 0},
	    {"through the hand, which has no capsule", {1, 1, 1, 1}, 11.8f, 2.0f, 0, 0},
	    // Twice the size: the spine reaches y = 4 with radius 1.
	    {"above the spine at rest, inside it at scale 2", {2, 2, 2, 1}, 10.8f, 3.0f, 0, kSpine},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		ModelOf(body).ApplyScaling(false, c.scale);
		EXPECT_EQ(HitBone(body, {c.x, c.y, -5, 1}, {c.x, c.y, 5, 1}, c.only), c.hit);
	}

	// Without "line" nothing happens.
	CHolder holder;
	EXPECT_TRUE(Call(body, kLineTest, {}, holder));
	EXPECT_FALSE(holder.GetParams()->HasComponentNamed(Name("hitbone")));
}

TEST_F(BoneVolumes, VolumesAndEditsOfOneBone)
{
	CCompositeObject* body = Make();
	// The spine: 2 long, radius 0.5; the root and the hand have no capsule.
	EXPECT_NEAR(Volume(body, kSpine), 2.0f * 0.25f * kPi + 0.125f * 4.0f * kPi / 3.0f, 1e-5f);
	EXPECT_EQ(Volume(body, kRoot), 0.0f);
	EXPECT_EQ(Volume(body, kHand), 0.0f);

	// The arm's radius becomes 0.3, and its far end is placed by "angles": its bind matrix (at (1, 2, 0)) turned a
	// quarter about y has its translation at (0, 2, -1) and its z row along x, so 1.5 along it is (1.5, 2, -1).
	CHolder holder;
	Script::CStruct edit;
	edit.AddChecksum(Name("bone"), kArm);
	edit.AddFloat(Name("radius"), 0.3f);
	edit.AddVector(Name("angles"), Mth::Vector(0, 90, 0, 0));
	edit.AddFloat(Name("length"), 1.5f);
	EXPECT_TRUE(Call(body, kEditVolume, edit, holder));
	EXPECT_NEAR(Volume(body, kArm), 1.0f * 0.09f * kPi + 0.027f * 4.0f * kPi / 3.0f, 1e-5f);
	const auto* set = dynamic_cast<Gfx::CModelCollCapsules*>(ModelOf(body).GetModel()->GetFirstGeomData());
	ASSERT_NE(set, nullptr);
	const Gfx::CModelCollCapsule* arm = set->GetCapsule(2);
	ASSERT_NE(arm, nullptr);
	EXPECT_NEAR(arm->m_endA.x, 1.5f, 1e-5f);
	EXPECT_NEAR(arm->m_endA.y, 2.0f, 1e-5f);
	EXPECT_NEAR(arm->m_endA.z, -1.0f, 1e-5f);
	EXPECT_NEAR(arm->m_endA.w, 1.0f, 1e-5f);

	// "bone" is needed; a bone without a volume changes nothing.
	EXPECT_FALSE(Call(body, kEditVolume, {}, holder));
	Script::CStruct hand;
	hand.AddChecksum(Name("bone"), kHand);
	hand.AddFloat(Name("radius"), 2.0f);
	EXPECT_TRUE(Call(body, kEditVolume, hand, holder));
	EXPECT_EQ(Volume(body, kHand), 0.0f);
}

TEST_F(BoneVolumes, SkeletonsOfOneBoneCountShareOneSet)
{
	CCompositeObject* first = Make();
	CCompositeObject* second = Make();
	Gfx::CModelCollCapsules* set = models.registry.Find(4);
	ASSERT_NE(set, nullptr);
	EXPECT_EQ(ModelOf(first).GetModel()->GetFirstGeomData(), set);
	EXPECT_EQ(ModelOf(second).GetModel()->GetFirstGeomData(), set);
	EXPECT_EQ(set->GetRefCount(), 2);
	// Building again keeps the set the model carries.
	ModelOf(first).BuildBoneVolumes();
	EXPECT_EQ(set->GetRefCount(), 2);
	Obj::DestroyObject(first);
	EXPECT_EQ(set->GetRefCount(), 1);
	Obj::DestroyObject(second);
	EXPECT_EQ(models.registry.Find(4), nullptr) << "the last model gave the set back";
}

TEST_F(BoneVolumes, WithoutASkeletonNothingIsBuiltOrHit)
{
	CCompositeObject* plain = Make(false);
	EXPECT_EQ(ModelOf(plain).GetModel()->GetFirstGeomData(), nullptr);
	EXPECT_EQ(HitBone(plain, {10, 1, -5, 1}, {10, 1, 5, 1}), 0u);
	EXPECT_EQ(Volume(plain, kSpine), 0.0f);

	// With the global switch off a skeleton's model gets no volumes at init either.
	table.Find(kBuildBoneVolumes)->value = Script::UValue::FromInteger(0);
	CCompositeObject* off = Make();
	EXPECT_EQ(ModelOf(off).GetModel()->GetFirstGeomData(), nullptr);
	EXPECT_EQ(HitBone(off, {10.2f, 1, -5, 1}, {10.2f, 1, 5, 1}), 0u);
}

TEST_F(BoneVolumes, WorldBonePositionsFollowTheModelScale)
{
	CCompositeObject* body = Make();
	auto* skeleton = dynamic_cast<Obj::CSkeletonComponent*>(body->GetComponent(Obj::kSkeletonComponentType));
	ASSERT_NE(skeleton, nullptr);
	Mth::Vector at;
	ASSERT_TRUE(skeleton->GetBoneWorldPositionByName(kArm, &at));
	EXPECT_EQ(at, Mth::Vector(11, 2, 0, 1));
	// The arm at (1, 2, 0) in model space, drawn at (2, 3, 1): (2, 6, 0) from the object.
	ModelOf(body).ApplyScaling(false, Mth::Vector(2, 3, 1, 1));
	ASSERT_TRUE(skeleton->GetBoneWorldPositionByName(kArm, &at));
	EXPECT_EQ(at, Mth::Vector(12, 6, 0, 1));
	EXPECT_FALSE(skeleton->GetBoneWorldPositionByName(Name("tail"), &at));
	EXPECT_EQ(at, Mth::Vector(10, 0, 0, 1)) << "a missing bone is the object's position, unscaled";
}

} // namespace ModelBoneVolumesTests
