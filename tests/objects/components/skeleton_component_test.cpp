// The skeleton component over a skeleton asset: how it is made (asset, copy, missing sources), the bone level of
// detail by camera distance, world bone queries through the object's placement, bone scaling by member function,
// objects spawned at a bone, and the object services' bone matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../composite/composite_test_util.h"
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "assets/null_services.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/null_services.h"
#include "objects/model/view_services.h"
#include "render/scene/skeleton.h"
#include "render/scene/skeleton_assets.h"
#include "skeleton_image.h"

namespace SkeletonComponentTests
{

using namespace CompositeTest;
using Obj::CCompositeObject;
using Obj::CSkeletonComponent;

// The tests reach these bones both by checksum and by index. The index is the order in which
// Guitarist() adds them: root 0, spine 1, arm 2, hand 3.
constexpr uint32_t kGuitarist = Name("guitarist");
constexpr uint32_t kRoot = Name("root");
constexpr uint32_t kSpine = Name("spine");
constexpr uint32_t kArm = Name("arm");
constexpr uint32_t kHand = Name("hand");

// A view with one camera that the tests move by writing cameraPos. The nearest-camera query
// ignores the position it is given, so the distance a component sees is simply from its object to
// cameraPos.
class CFakeView : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		*out = cameraPos;
		// The position is written whether or not there is a camera; only the result tells the two
		// apart.
		return camera;
	}
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 1.0f;
		return true;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	bool IsModelVisible(CCompositeObject&) override { return false; }
	int GetNumPlayers() override { return 1; }

	bool camera = true;
	Mth::Vector cameraPos{0.0f, 0.0f, 0.0f, 1.0f};
};

// A script of an empty line and "endscript", whose parameters receive the member functions' results.
class CHolder : public Script::CScript
{
public:
	CHolder()
	{
		// Static, so the bytes outlive every holder whichever way the script keeps hold of them.
		static const uint8_t kTokens[] = {1, 36};
		EXPECT_TRUE(SetScriptCopy(Name("holder"), kTokens, nullptr, nullptr));
		// The tests read results through GetParams() without a null check of their own. EXPECT is
		// used because the ASSERT macros return from the function, which a constructor does not
		// allow.
		EXPECT_NE(GetParams(), nullptr);
	}
};

// A factory of the shape RegisterComponent takes. The test component carries the suspend type, and
// the level-of-detail test depends on whether the object has such a component.
Obj::CBaseComponent* MakeSuspend() { return new CTestComponent(Obj::kSuspendComponentType); }

// root at the origin; spine 2 up (kept from level 1), arm 1 along x (from level 3), hand 1 further (from level 5).
TestSupport::CSkeletonImage Guitarist()
{
	// Offsets are relative to the parent, so in model space the spine is at (0, 2, 0), the arm at
	// (1, 2, 0) and the hand at (2, 2, 0). The expected positions in the tests below follow from
	// these sums, so changing an offset here changes them too.
	TestSupport::CSkeletonImage image;
	image.Bone(kRoot, 0)
	    .Bone(kSpine, kRoot, {0, 2, 0, 1}, 1)
	    .Bone(kArm, kSpine, {1, 0, 0, 1}, 3)
	    .Bone(kHand, kArm, {1, 0, 0, 1}, 5);
	return image;
}

// A symbol table with the level-of-detail distances 11, 10, ... 1, an asset manager holding the
// skeleton "guitarist", and a composite-object manager whose cameras are the test's.
// The splats TextureSplat asks for.
class CSplatRecorder final : public Vyn::ISplatRequests
{
public:
	bool CreateTextureSplat(const Vyn::SSplatParams& params) override
	{
		// Copied, so a test can look at the request after the member function has returned.
		asked.push_back(params);
		return true;
	}
	std::vector<Vyn::SSplatParams> asked;
};

// GoogleTest builds a new fixture for each test, so moved cameras, changed distances and spawned
// objects do not carry over from one test to the next.
class SkeletonWorld : public ::testing::Test
{
protected:
	SkeletonWorld()
	{
		// Once it is stored in the symbol, the array is reached through the table.
		// EachManagerReadsTheDistancesAnew finds it there and changes an entry to alter what the
		// scripts give.
		auto* distances = new Script::CArray;
		distances->SetSizeAndType(11, Script::ESymbolType::Float);
		for (uint32_t i = 0; i < 11; ++i)
			distances->SetFloat(i, static_cast<float>(11 - i));
		Script::CSymbolTableEntry* global = table.NewSymbol(Obj::kBoneLodDistancesArray);
		global->type = static_cast<uint8_t>(Script::ESymbolType::Array);
		global->value.array = distances;

		// Everything but the skeletons comes from the null services. The list below is positional,
		// so its order has to follow the members of the structure.
		Ass::SAssetServices services = Ass::NullAssetServices();
		ownedAssets = std::make_unique<Ass::CAssMan>(Ass::SAssetServices{services.render, skeletons, services.physics,
		                                                                 services.fonts, services.sound,
		                                                                 services.nodeArrays, services.scripts});
		assets = ownedAssets.get();
		image = Guitarist().Build();
		// The image is a member and not a local, so its bytes outlast the asset made from them,
		// whether or not the asset goes on pointing into them.
		skeletonAsset = assets->CreateAssetFromBuffer(kGuitarist, Ass::AssetType::kSkeleton, 0, image.data(),
		                                              static_cast<uint32_t>(image.size()));
		EXPECT_NE(skeletonAsset.GetData(), nullptr);
		// Another skeleton of as many bones (the hand named otherwise), and one of fewer.
		TestSupport::CSkeletonImage alternative = Guitarist();
		// Index 3 is the hand. Only its name changes, so the count stays at four and switching to
		// this skeleton is allowed.
		alternative.bones[3].name = Name("claw");
		alternativeImage = alternative.Build();
		alternativeAsset =
		    assets->CreateAssetFromBuffer(Name("alternative"), Ass::AssetType::kSkeleton, 0, alternativeImage.data(),
		                                  static_cast<uint32_t>(alternativeImage.size()));
		TestSupport::CSkeletonImage small;
		// Two bones against the guitarist's four, for the switch that has to be refused.
		small.Bone(kRoot, 0).Bone(kSpine, kRoot);
		smallImage = small.Build();
		smallAsset = assets->CreateAssetFromBuffer(Name("small"), Ass::AssetType::kSkeleton, 0, smallImage.data(),
		                                           static_cast<uint32_t>(smallImage.size()));
		// Both types are registered before any object exists, because Make creates its components
		// by these types.
		manager.RegisterComponent(Obj::kSkeletonComponentType, &CSkeletonComponent::Create, nullptr, "Skeleton");
		manager.RegisterComponent(Obj::kSuspendComponentType, MakeSuspend, nullptr, "Suspend");
	}
	~SkeletonWorld() override
	{
		// The handles let go of their assets before the asset manager that made them is destroyed.
		skeletonAsset.Release();
		alternativeAsset.Release();
		smallAsset.Release();
		ownedAssets.reset();
	}

	// A finalized object at `pos` with a skeleton component made from `skeleton` (its "component" added), and a
	// "Suspend" component when asked.
	CCompositeObject* Make(const char* id, Script::CStruct skeleton, bool suspend = true,
	                       Mth::Vector pos = Mth::Vector(0, 0, 0, 1))
	{
		CCompositeObject* object = manager.CreateEmptyCompositeObject();
		object->SetID(Name(id));
		object->SetPos(pos);
		// The structure was passed by value, so this addition does not reach the caller's
		// parameters.
		skeleton.AddChecksum(Name("component"), Obj::kSkeletonComponentType);
		// This holds for missing sources as well: the component is still made, only without a
		// skeleton.
		EXPECT_NE(object->CreateComponent(&skeleton, nullptr), nullptr);
		if (suspend)
		{
			Script::CStruct structure = Component(Obj::kSuspendComponentType, "suspend");
			EXPECT_NE(object->CreateComponent(&structure, nullptr), nullptr);
		}
		// Finalized only after both components are on the object, so a component that looks for
		// another at this point can find it.
		object->Finalize();
		return object;
	}
	CCompositeObject* MakeGuitarist(const char* id = "player", Mth::Vector pos = Mth::Vector(0, 0, 0, 1))
	{
		Script::CStruct params;
		params.AddChecksum(Name("skeletonname"), kGuitarist);
		return Make(id, params, true, pos);
	}
	static CSkeletonComponent& SkeletonOf(CCompositeObject* object)
	{
		// The object must have a skeleton component, as those from Make do; the cast result is
		// dereferenced directly.
		return *dynamic_cast<CSkeletonComponent*>(object->GetComponent(Obj::kSkeletonComponentType));
	}
	// Runs the member function `name` of the component's table; its results land in `results`.
	static bool Call(CSkeletonComponent& component, uint32_t name, Script::CStruct& params, Script::CScript& script)
	{
		// Going through the member table checks that the checksum is registered as well as what
		// the handler does.
		for (const Script::SMemberEntry& entry : CSkeletonComponent::MemberTable())
			if (entry.method == name)
				return entry.handler(static_cast<Obj::CBaseComponent*>(&component), &params, &script);
		// An unknown name fails the test besides returning false. Otherwise a misspelled name
		// would satisfy the tests that expect a member function to fail.
		ADD_FAILURE() << "no member " << std::hex << name;
		return false;
	}
	static std::vector<int32_t> Kept(const CSkeletonComponent& component)
	{
		// Copied into a plain vector so that it can be compared with an expected list. The
		// component must have a skeleton.
		const auto bones = component.GetSkeleton()->GetKeptBones().Bones();
		return {bones.begin(), bones.end()};
	}

	Script::CSymbolTable table;
	// Members are destroyed in reverse order, so the scope ends while its table still exists.
	Script::CSymbolTable::CScope tableScope{table};
	Gfx::CSkeletonAssets skeletons{Ass::NullAnimationAssets()};
	std::unique_ptr<Ass::CAssMan> ownedAssets;
	Ass::CAssMan* assets = nullptr;
	std::vector<uint8_t> image, alternativeImage, smallImage;
	Ass::CAssetHandle skeletonAsset, alternativeAsset, smallAsset;
	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	Obj::SNullObjectServices nulls;
	Obj::CComponentSkeletons bones;
	CFakeView view;
	CSplatRecorder splats;
	// Declared last, so it is built after the view, the bones, the splat recorder and the tracker
	// it is given, and destroyed before them.
	Obj::CCompositeObjectManager manager{Obj::SObjectServices{.view = view,
	                                                          .physics = nulls.physics,
	                                                          .feelers = nulls.feelers,
	                                                          .lights = nulls.lights,
	                                                          .screenElements = nulls.screenElements,
	                                                          .skeletons = bones,
	                                                          .assets = assets,
	                                                          .splats = &splats},
	                                     &tracker, &scope.schedule};
};

// The distance table belongs to the manager: one made after another run starts empty and reads the distances the
// scripts give now, not those of the run before.
TEST_F(SkeletonWorld, EachManagerReadsTheDistancesAnew)
{
	// Making a skeleton component is what fills the manager's distance table. The first array
	// entry, 11, becomes 11 * 11 = 121 at level 1.
	MakeGuitarist();
	ASSERT_EQ(manager.BoneLodDistances()[1], 121.0f);
	Script::CArray* distances = table.Find(Obj::kBoneLodDistancesArray)->value.array;
	distances->SetFloat(0, 20.0f);

	Obj::CCompositeObjectManager next{Obj::SObjectServices{.view = view,
	                                                       .physics = nulls.physics,
	                                                       .feelers = nulls.feelers,
	                                                       .lights = nulls.lights,
	                                                       .screenElements = nulls.screenElements,
	                                                       .skeletons = bones,
	                                                       .assets = assets},
	                                  nullptr, &scope.schedule};
	next.RegisterComponent(Obj::kSkeletonComponentType, &CSkeletonComponent::Create, nullptr, "Skeleton");
	// Neither constructing the manager nor registering the component reads the distances, so the
	// entry is still zero.
	EXPECT_EQ(next.BoneLodDistances()[1], 0.0f);
	CCompositeObject* object = next.CreateEmptyCompositeObject();
	object->SetID(Name("bassist"));
	Script::CStruct skeleton;
	skeleton.AddChecksum(Name("skeletonname"), kGuitarist);
	skeleton.AddChecksum(Name("component"), Obj::kSkeletonComponentType);
	ASSERT_NE(object->CreateComponent(&skeleton, nullptr), nullptr);
	// Creating the component has read the array as it is now: 20 * 20 = 400. The first manager
	// keeps its 121, because the changed array does not reach a table that is already filled.
	EXPECT_EQ(next.BoneLodDistances()[1], 400.0f);
	EXPECT_EQ(manager.BoneLodDistances()[1], 121.0f);
}

TEST_F(SkeletonWorld, ComponentsTakeTheirSkeletonFromTheAssetOrAnotherObject)
{
	CCompositeObject* player = MakeGuitarist();
	CSkeletonComponent& component = SkeletonOf(player);
	ASSERT_NE(component.GetSkeleton(), nullptr);
	EXPECT_EQ(component.GetSkeleton()->GetBoneCount(), 4);
	EXPECT_EQ(component.GetSkeleton()->GetSkeletonName(), kGuitarist);
	// No level is chosen at creation; that waits for UpdateBoneLOD.
	EXPECT_EQ(component.GetLodLevel(), CSkeletonComponent::kLodUnset);
	EXPECT_EQ(component.GetMaxLodLevel(), 10);
	EXPECT_EQ(manager.BoneLodDistances()[1], 121.0f);
	// Array entry i lands at level i + 1, so the last of the eleven, entry 10 with the value 1, is
	// found at 11.
	EXPECT_EQ(manager.BoneLodDistances()[11], 1.0f);
	// The first update suspends it.
	component.Update();
	EXPECT_TRUE(component.IsSuspended());

	// Scaled before the copy is made, so the scale found on the copy shows that it takes over the
	// state of the instance and not just the asset.
	component.GetSkeleton()->SetBoneScale(kArm, Mth::Vector(2, 2, 2, 1), true);
	Script::CStruct copy;
	copy.AddChecksum(Name("copyskeletonfrom"), Name("player"));
	CSkeletonComponent& copied = SkeletonOf(Make("copy", copy));
	ASSERT_NE(copied.GetSkeleton(), nullptr);
	// The two components must not share one skeleton, or posing one object would move the other.
	EXPECT_NE(copied.GetSkeleton(), component.GetSkeleton());
	EXPECT_EQ(copied.GetSkeleton()->GetBone(kArm)->scale.x, 2.0f);

	Script::CStruct flat;
	flat.AddChecksum(Name("skeletonname"), kGuitarist);
	// A checksum under the name 0 is a nameless flag. With this one the skeleton is made without
	// kSkinPass.
	flat.AddChecksum(0, 0x7594231C);
	EXPECT_EQ(SkeletonOf(Make("flat", flat)).GetSkeleton()->GetFlags() & Gfx::SkeletonFlag::kSkinPass, 0u);

	// Missing sources leave the component without a skeleton, and the bone members fail.
	Script::CStruct nowhere;
	nowhere.AddChecksum(Name("copyskeletonfrom"), Name("nobody"));
	Script::CStruct unloaded;
	unloaded.AddChecksum(Name("skeletonname"), Name("not_loaded"));
	for (Script::CStruct* params : {&nowhere, &unloaded})
	{
		CSkeletonComponent& empty = SkeletonOf(Make(params == &nowhere ? "a" : "b", *params));
		EXPECT_EQ(empty.GetSkeleton(), nullptr);
		Script::CStruct call;
		call.AddChecksum(Name("bone"), kArm);
		call.AddInteger(Name("active"), 0);
		CHolder script;
		EXPECT_FALSE(Call(empty, Name("Obj_SetBoneActive"), call, script));
		// There is nothing to compare here: the call only has to return without touching the
		// absent skeleton.
		empty.UpdateBoneLOD();
	}
}

TEST_F(SkeletonWorld, SwitchingSkeletonDataKeepsTheBoneCount)
{
	CSkeletonComponent& component = SkeletonOf(MakeGuitarist());
	// A scale other than 1, so that the end of the test can tell whether the switch resets the
	// bones.
	component.GetSkeleton()->SetBoneScale(kArm, Mth::Vector(2, 2, 2, 1), true);
	CHolder script;
	Script::CStruct call;
	// Fewer bones would leave the instance's arrays longer than the skeleton: refused, nothing changes.
	call.AddChecksum(Name("skeletonname"), Name("small"));
	EXPECT_FALSE(Call(component, Name("Skeleton_SwitchSkeletonData"), call, script));
	EXPECT_EQ(component.GetSkeleton()->GetSkeletonName(), kGuitarist);
	// The same structure is used again, so each new checksum has to take the place of the last one
	// under that name.
	call.AddChecksum(Name("skeletonname"), Name("not_loaded"));
	EXPECT_FALSE(Call(component, Name("Skeleton_SwitchSkeletonData"), call, script));
	call.AddChecksum(Name("skeletonname"), Name("alternative"));
	ASSERT_TRUE(Call(component, Name("Skeleton_SwitchSkeletonData"), call, script));
	EXPECT_EQ(component.GetSkeleton()->GetSkeletonName(), Name("alternative"));
	// The new name is found at the hand's old index, so the lookup by name follows the new data.
	EXPECT_EQ(component.GetSkeleton()->GetBoneIndex(Name("claw")), 3);
	// The scale of 2 is gone: a successful switch starts the bones afresh.
	EXPECT_EQ(component.GetSkeleton()->GetBone(kArm)->scale.x, 1.0f);
}

TEST_F(SkeletonWorld, BoneLevelOfDetailFollowsTheNearestCamera)
{
	struct Case
	{
		const char* what;
		float distance;
		int32_t maxLod, minLod;
		int32_t level;
		std::vector<int32_t> kept;
	};
	// The table holds squares of 1 .. 11: level L is kept while the distance is at most L.
	// The table holds the squares of 11, 10, ... 1: level L is kept while the distance is at most 12 - L.
	const std::vector<int32_t> all{0, 1, 2, 3, 4, 5};
	// At 3.5 the square is 12.25, above the 9 of level 9 but within the 16 of level 8. At 7.5 it
	// is 56.25, within the 64 of level 4 but not the 49 of level 5, where the hand starts. At 50
	// it is 2500, beyond even the 121 of level 1, so the level is 0. Indexes 4 and 5 lie past the
	// four named bones and stay at every level here.
	const Case cases[] = {
	    {"at the camera", 0.0f, 10, 0, 10, all},
	    {"exactly at a threshold keeps the higher level", 3.0f, 10, 0, 9, all},
	    {"just beyond it", 3.5f, 10, 0, 8, all},
	    {"far: the hand goes", 7.5f, 10, 0, 4, {0, 1, 2, 4, 5}},
	    {"farther: the arm goes", 9.5f, 10, 0, 2, {0, 1, 4, 5}},
	    {"very far", 50.0f, 10, 0, 0, {0, 4, 5}},
	    {"max level 12 stops at 10", 0.0f, 12, 0, 10, all},
	    {"max level 2", 0.0f, 2, 0, 2, {0, 1, 4, 5}},
	    {"min level 4 is never gone below", 50.0f, 10, 4, 4, {0, 1, 2, 4, 5}},
	};
	for (const Case& c : cases)
	{
		// The limits are given when the component is made, so each case needs an object of its
		// own, named after the case.
		Script::CStruct params;
		params.AddChecksum(Name("skeletonname"), kGuitarist);
		params.AddInteger(0xBE22694E, c.maxLod);
		params.AddInteger(0x99990E7F, c.minLod);
		CSkeletonComponent& component = SkeletonOf(Make(c.what, params));
		// The object is at the origin, so the camera's z is the distance itself.
		view.cameraPos = Mth::Vector(0, 0, c.distance, 1);
		component.UpdateBoneLOD();
		EXPECT_EQ(component.GetLodLevel(), c.level) << c.what;
		EXPECT_EQ(Kept(component), c.kept) << c.what;
	}

	// Without a suspend component every bone is kept.
	Script::CStruct params;
	params.AddChecksum(Name("skeletonname"), kGuitarist);
	CSkeletonComponent& unsuspended = SkeletonOf(Make("unsuspended", params, false));
	view.cameraPos = Mth::Vector(0, 0, 50, 1);
	// At this distance a suspendable object drops to level 0 and keeps {0, 4, 5}, so the full list
	// can only come from the missing suspend component.
	unsuspended.UpdateBoneLOD();
	EXPECT_EQ(Kept(unsuspended), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

	// A scripted list holds until another level is set from outside.
	CSkeletonComponent& scripted = SkeletonOf(MakeGuitarist("scripted"));
	Script::CStruct call;
	auto* names = new Script::CArray;
	names->SetSizeAndType(2, Script::ESymbolType::Name);
	names->SetChecksum(0, kArm);
	names->SetChecksum(1, kHand);
	call.AddArrayPointer(0, names);
	CHolder script;
	// The array names the bones to drop, not those to keep. Indexes 4 and 5 go too, unlike at the
	// distance levels.
	ASSERT_TRUE(Call(scripted, 0x731281D5, call, script));
	EXPECT_EQ(scripted.GetLodLevel(), CSkeletonComponent::kLodScripted);
	EXPECT_EQ(Kept(scripted), (std::vector<int32_t>{0, 1}));
	view.cameraPos = Mth::Vector(0, 0, 0, 1);
	// With the camera at the object, the distance alone would give level 10 and bring all bones
	// back; the scripted list has to win.
	scripted.UpdateBoneLOD();
	EXPECT_EQ(Kept(scripted), (std::vector<int32_t>{0, 1}));
	// This ends the hold of the scripted list, so the next update chooses by distance again and
	// reaches level 10.
	scripted.SetRootBoneOnly();
	EXPECT_EQ(Kept(scripted), (std::vector<int32_t>{0, 4, 5}));
	scripted.UpdateBoneLOD();
	EXPECT_EQ(scripted.GetLodLevel(), 10);
}

TEST_F(SkeletonWorld, BoneQueriesAnswerInTheWorld)
{
	// The object at (10, 0, 0) turned a quarter about y: its x axis points along -z.
	CCompositeObject* player = MakeGuitarist("player", Mth::Vector(10, 0, 0, 1));
	Mth::Matrix turn;
	Mth::CreateRotateYMatrix(turn, 1.5707964f);
	player->SetMatrix(turn);
	// The expected values are built from the matrix's own x axis, so they hold whichever way the
	// rotation function turns.
	const Mth::Vector xAxis = turn[0];
	CSkeletonComponent& component = SkeletonOf(player);
	component.GetSkeleton()->UpdateMatrices();

	Mth::Vector at;
	ASSERT_TRUE(component.GetBoneWorldPositionByName(kHand, &at));
	// The hand is at (2, 2, 0) in model space: two along the turned x axis from the object, and
	// two up, which a turn about y leaves alone.
	EXPECT_NEAR(at.x, 10 + 2 * xAxis.x, 1e-5f);
	EXPECT_NEAR(at.y, 2, 1e-5f);
	EXPECT_NEAR(at.z, 2 * xAxis.z, 1e-5f);
	EXPECT_FALSE(component.GetBoneWorldPositionByName(Name("nobody"), &at));
	// A failed query still writes the object's own position, so a caller that ignores the result
	// gets a usable point.
	EXPECT_NEAR(at.x, 10, 1e-5f);
	Mth::Vector axis;
	// The axis query falls back in the same way, to the object's own axis of that index.
	EXPECT_FALSE(component.GetBoneWorldAxisByName(Name("nobody"), 0, &axis));
	EXPECT_NEAR(axis.z, xAxis.z, 1e-5f);

	CHolder script;
	Script::CStruct call;
	call.AddChecksum(Name("bone"), kArm);
	ASSERT_TRUE(Call(component, Name("Obj_GetBonePosition"), call, script));
	float y = 0;
	EXPECT_TRUE(script.GetParams()->GetFloat(Name("y"), &y));
	EXPECT_NEAR(y, 2, 1e-5f);
	ASSERT_TRUE(Call(component, 0xE3DC4090, call, script));
	Mth::Vector model;
	ASSERT_TRUE(script.GetParams()->GetVector(Name("bone_pos"), &model));
	// This result is in model space, where the arm's x is 1; in the world it would be about 10.
	EXPECT_NEAR(model.x, 1, 1e-5f);
	ASSERT_TRUE(Call(component, Name("Obj_GetBoneQuat"), call, script));
	ASSERT_TRUE(Call(component, Name("Obj_GetBoneParent"), call, script));
	uint32_t parent = 0;
	EXPECT_TRUE(script.GetParams()->GetChecksum(Name("parent_bone"), &parent));
	EXPECT_EQ(parent, kSpine);
	ASSERT_TRUE(Call(component, Name("Skeleton_GetSkeletonName"), call, script));

	// Two along the arm's own y (world up) from the arm.
	call.AddVector(Name("pos"), 0, 2, 0);
	call.AddChecksum(Name("return_var"), Name("above"));
	ASSERT_TRUE(Call(component, 0x7757F7F9, call, script));
	Mth::Vector above;
	ASSERT_TRUE(script.GetParams()->GetVector(Name("above"), &above));
	EXPECT_NEAR(above.y, 4, 1e-5f);

	// Other code reaches the bones in model space through the object services.
	Mth::Matrix bone;
	ASSERT_TRUE(manager.Services().skeletons.GetBoneMatrix(*player, kHand, &bone));
	// Neither the object's place nor its turn is applied: x is 2, not about 10.
	EXPECT_NEAR(bone[3].x, 2, 1e-5f);
	EXPECT_FALSE(manager.Services().skeletons.GetBoneMatrix(*player, Name("nobody"), &bone));

	Script::CStruct missing;
	missing.AddChecksum(Name("bone"), Name("nobody"));
	EXPECT_FALSE(Call(component, Name("Obj_GetBoneQuat"), missing, script));
	EXPECT_FALSE(Call(component, Name("Obj_GetBoneScale"), missing, script));
	EXPECT_FALSE(Call(component, Name("TextureSplat"), missing, script));
	// Unlike the three calls before it, this one succeeds with the same unknown bone.
	EXPECT_TRUE(Call(component, 0x204AB493, missing, script));
}

TEST_F(SkeletonWorld, SetBoneScaleMarksBonesForTheRightPass)
{
	struct Case
	{
		const char* what;
		uint32_t bone;
		std::vector<uint32_t> flags;
		std::vector<float> scales; // root, spine, arm, hand
		uint32_t skeletonFlags;
	};
	// A scale is written to the named bone and not to those below it, so the hand stays at 1 in
	// the first two cases. The inverse flag spares the arm, the hand below it and the root, which
	// leaves just the spine at 3. Naming the root leaves no bone to scale, yet kCollapseAll is
	// still set.
	const Case cases[] = {
	    {"hierarchical", kArm, {}, {1, 1, 3, 1}, 0},
	    {"alone", kArm, {0x4CC196D1}, {1, 1, 3, 1}, 0},
	    {"every other bone", kArm, {0xBA05E2DE}, {1, 3, 1, 1}, Gfx::SkeletonFlag::kCollapseAll},
	    {"every other bone than the root: none", kRoot, {0xBA05E2DE}, {1, 1, 1, 1}, Gfx::SkeletonFlag::kCollapseAll},
	    {"forced", kArm, {Name("force_update")}, {1, 1, 3, 1}, Gfx::SkeletonFlag::kCollapseSubtrees},
	};
	for (const Case& c : cases)
	{
		CSkeletonComponent& component = SkeletonOf(MakeGuitarist(c.what));
		Script::CStruct call;
		call.AddChecksum(Name("bone"), c.bone);
		call.AddFloat(Name("scale"), 3.0f);
		for (uint32_t flag : c.flags)
			call.AddChecksum(0, flag);
		CHolder script;
		ASSERT_TRUE(Call(component, Name("Obj_SetBoneScale"), call, script)) << c.what;
		Gfx::CSkeleton& skeleton = *component.GetSkeleton();
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(skeleton.GetBoneByIndex(i)->scale.x, c.scales[static_cast<size_t>(i)]) << c.what << " bone " << i;
		// Masked to the two collapse flags, since the skeleton may carry others that this test is
		// not about.
		EXPECT_EQ(skeleton.GetFlags() & (Gfx::SkeletonFlag::kCollapseAll | Gfx::SkeletonFlag::kCollapseSubtrees),
		          c.skeletonFlags)
		    << c.what;
	}
	CSkeletonComponent& component = SkeletonOf(MakeGuitarist("scaled"));
	Script::CStruct call;
	call.AddChecksum(Name("bone"), kArm);
	call.AddFloat(Name("scale"), 3.0f);
	call.AddChecksum(0, 0x4CC196D1);
	CHolder script;
	ASSERT_TRUE(Call(component, Name("Obj_SetBoneScale"), call, script));
	EXPECT_EQ(component.GetSkeleton()->GetBone(kArm)->flags, Gfx::BoneFlag::kScaleLocal);
	// The input scale is a float in the call's structure, while the result is a vector in the
	// script's parameters, so the two do not mix although both are called "scale".
	ASSERT_TRUE(Call(component, Name("Obj_GetBoneScale"), call, script));
	Mth::Vector scale;
	ASSERT_TRUE(script.GetParams()->GetVector(Name("scale"), &scale));
	EXPECT_EQ(scale.y, 3.0f);
}

TEST_F(SkeletonWorld, SpawnedObjectsStartAtTheBone)
{
	CCompositeObject* player = MakeGuitarist("player", Mth::Vector(10, 0, 0, 1));
	CSkeletonComponent& component = SkeletonOf(player);
	component.GetSkeleton()->UpdateMatrices();
	player->SetVel(Mth::Vector(1, 0, 0, 0));

	Script::CStruct call;
	call.AddChecksum(Name("bone"), kHand);
	auto* components = new Script::CArray;
	components->SetSizeAndType(1, Script::ESymbolType::Structure);
	components->SetStructure(0, new Script::CStruct(Component(Obj::kSuspendComponentType, "spawned")));
	call.AddArrayPointer(Name("components"), components);
	Script::CStruct spawnParams;
	spawnParams.AddChecksum(Name("name"), Name("pick"));
	call.AddStructure(Name("params"), &spawnParams);
	call.AddVector(Name("vel"), 0, 1, 0);
	call.AddVector(Name("rotvel"), 0, 0, 0);
	call.AddVector(Name("offset"), 0, 0.5f, 0);
	CHolder script;
	ASSERT_TRUE(Call(component, Name("Skeleton_SpawnCompositeObject"), call, script));
	// The object is registered under the name given inside "params". The check below comes before
	// any use, as a failed spawn would leave a null pointer here.
	auto* pick = dynamic_cast<CCompositeObject*>(tracker.objects[Name("pick")]);
	ASSERT_NE(pick, nullptr);
	// The hand is at (10 + 2, 2, 0) in the world, and the offset lifts the new object by 0.5 to a
	// height of 2.5.
	EXPECT_NEAR(pick->GetPos().x, 12, 1e-5f);
	EXPECT_NEAR(pick->GetPos().y, 2.5f, 1e-5f);

	call.AddChecksum(Name("bone"), Name("nobody"));
	EXPECT_FALSE(Call(component, Name("Skeleton_SpawnCompositeObject"), call, script));
}

// TextureSplat's segment: from the object (or a bone, or ahead of it) down its up axis by the distance, or straight
// down, or to a given end; a trail is keyed by its bone; the sizes and angles as given.
TEST_F(SkeletonWorld, TextureSplatAsksForASplatFromTheObjectOrABone)
{
	CCompositeObject* player = MakeGuitarist("player", Mth::Vector(1, 0, 0, 1));
	CSkeletonComponent& component = SkeletonOf(player);
	Mth::Vector hand;
	// The bone case is compared with the component's own answer, so it tests where the splat
	// starts and not the pose.
	ASSERT_TRUE(component.GetBoneWorldPositionByName(kHand, &hand));
	struct SCase
	{
		const char* what;
		std::function<void(Script::CStruct&)> fill;
		Mth::Vector start;
		Mth::Vector end;
		uint32_t key;
	};
	// With no distance given the segment is 3 long. The shift ahead moves both ends along z.
	// Straight down, the start is raised by 0.025 but the end is measured from the object's
	// height, so it is at -1. A given end is taken as a world position: (4, 5, 6) is not moved by
	// the object's x of 1.
	const SCase cases[] = {
	    {"at the object", [](Script::CStruct&) {}, {1, 0, 0}, {1, -3, 0}, 0},
	    {"ahead of the object", [](Script::CStruct& p) { p.AddFloat(0x186ED079, 2.0f); }, {1, 0, 2}, {1, -3, 2}, 0},
	    {"at a bone, a trail of it",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("bone"), kHand);
		     p.AddChecksum(0, Name("trail"));
	     },
	     hand, hand - Mth::Vector(0, 3, 0, 0), kHand},
	    {"straight down by the distance",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, 0x7EE6C892);
		     p.AddFloat(0x12C62572, 1.0f);
	     },
	     {1, 0.025f, 0},
	     {1, -1, 0},
	     0},
	    {"to an end", [](Script::CStruct& p) { p.AddVector(0x09A7DC2E, 4, 5, 6); }, {1, 0, 0}, {4, 5, 6}, 0},
	};
	for (const SCase& c : cases)
	{
		// Emptied for each case, so the count of one below speaks for this call alone.
		splats.asked.clear();
		Script::CStruct params;
		params.AddFloat(Name("size"), 2.0f);
		params.AddChecksum(0, Name("align_world"));
		params.AddChecksum(Name("name"), Name("scorch"));
		// Runs after the shared parameters are in place and adds what sets this case apart.
		c.fill(params);
		CHolder script;
		ASSERT_TRUE(Call(component, Name("TextureSplat"), params, script)) << c.what;
		ASSERT_EQ(splats.asked.size(), 1u) << c.what;
		const Vyn::SSplatParams& asked = splats.asked[0];
		for (int axis = 0; axis < 3; ++axis)
		{
			EXPECT_NEAR(asked.start[axis], c.start[axis], 1e-5f) << c.what << " axis " << axis;
			EXPECT_NEAR(asked.end[axis], c.end[axis], 1e-5f) << c.what << " axis " << axis;
		}
		EXPECT_EQ(asked.key, c.key) << c.what;
		EXPECT_EQ(asked.size, 2.0f);
		// No case gives a starting size, an angle limit, a life or a rotation, so these are
		// defaults: the starting size follows the size, and the angle limit is half a turn in
		// radians.
		EXPECT_EQ(asked.growthStartSize, 2.0f);
		EXPECT_NEAR(asked.maxAngle, 3.1415927f, 1e-5f);
		EXPECT_EQ(asked.life, 5.0f);
		EXPECT_EQ(asked.rotation, 0.0f);
		EXPECT_EQ(asked.material, Name("scorch"));
	}
}

} // namespace SkeletonComponentTests
