// The animation-tree component over a skeleton component: trees built by member function and refused with the
// skeleton back in its bind pose, the frame's pose in the skeleton's matrices, commands to named nodes, and the
// animation-info and -preview components whose values active-value nodes read.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../../anim/anim_test_support.h"
#include "../composite/composite_test_util.h"
#include "anim/net_ragdoll.h"
#include "anim/pose.h"
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "assets/null_services.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/components/anim_tree_component.h"
#include "objects/components/model_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/components/viewer_obj_component.h"
#include "objects/composite/null_services.h"
#include "objects/composite/player.h"
#include "render/scene/skeleton.h"
#include "render/scene/skeleton_assets.h"
#include "skeleton_image.h"

namespace AnimTreeComponentTests
{

using namespace CompositeTest;
using Obj::CAnimTreeComponent;
using Obj::CCompositeObject;

// "walk": bone 0 moves from x = 0 to x = 4 over the phase at height 1 (TwoBones).
class CLibrary final : public Anm::IAnimLibrary
{
public:
	CLibrary() : m_image(AnimTestSupport::MakeImage(AnimTestSupport::TwoBones(), 0, 0, 1.0f, true))
	{
		Core::SImageError error;
		EXPECT_TRUE(m_walk.Load(m_image, error)) << error.Describe();
	}
	Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t name, bool) override
	{
		return name == Name("walk") ? &m_walk : nullptr;
	}
	std::recursive_mutex& SourceLock() override { return m_lock; }

private:
	AnimTestSupport::SShared m_shared;
	std::vector<uint8_t> m_image;
	Gfx::CBonedAnimFrameData m_walk{m_shared.shared};
	std::recursive_mutex m_lock;
};

// A script whose parameters receive the member functions' results.
class CHolder : public Script::CScript
{
public:
	CHolder()
	{
		static const uint8_t kTokens[] = {1, 36};
		EXPECT_TRUE(SetScriptCopy(Name("holder"), kTokens, nullptr, nullptr));
	}
};

Script::CStruct* Node(const char* type, std::initializer_list<std::pair<const char*, float>> floats = {},
                      std::initializer_list<Script::CStruct*> children = {})
{
	auto* node = new Script::CStruct;
	node->AddChecksum(Name("type"), Crc::GenerateChecksumValue(type));
	for (const auto& [key, value] : floats)
		node->AddFloat(Crc::GenerateChecksumValue(key), value);
	if (children.size() > 0)
	{
		auto* array = new Script::CArray;
		array->SetSizeAndType(static_cast<uint32_t>(children.size()), Script::ESymbolType::Structure);
		uint32_t i = 0;
		for (Script::CStruct* child : children)
			array->SetStructure(i++, child);
		node->AddArrayPointer(0, array);
	}
	return node;
}

Script::CStruct* Walk(float offset)
{
	Script::CStruct* source = Node("Source");
	source->AddChecksum(Name("anim"), Name("walk"));
	return Node("FrameFactorOffset", {{"frame_factor_offset", offset}}, {source});
}

// One current camera where the test puts it (none while `hasCamera` is false); the rest as without cameras.
class CCameraView final : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		if (hasCamera)
			*out = camera;
		return hasCamera;
	}
	bool GetCurrentCameraViewFactor(float*) override { return false; }
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector*) override { return false; }
	bool IsModelVisible(Obj::CCompositeObject&) override { return true; }
	int GetNumPlayers() override { return 1; }
	bool GetLocalNetPlayerPosition(Mth::Vector* out) override
	{
		if (hasLocalPlayer)
			*out = localPlayer;
		return hasLocalPlayer;
	}

	bool hasCamera = false;
	Mth::Vector camera{0.0f, 0.0f, 0.0f, 1.0f};
	bool hasLocalPlayer = false;
	Mth::Vector localPlayer{0.0f, 0.0f, 0.0f, 1.0f};
};

// The real clock as the test sets it.
class CFixedClock final : public Obj::IObjectClock
{
public:
	uint32_t RealTimeMs() const override { return real; }
	uint32_t GameTimeMs() const override { return real; }
	uint32_t real = 0;
};

// The running cutscene's poses: the guitarist weighs `blend`; his pose has the root at x = 7 and, in the root-motion
// slots past the bones, a travel that must not reach the object.
class CCutscenePoses final : public Obj::IObjectCutscenePoses
{
public:
	float GetBlend(uint32_t id) override { return id == Name("guitarist") ? blend : 0.0f; }
	bool SamplePose(uint32_t id, const Gfx::CSkeletonData& skeleton, Anm::CPoseBuffer& pose) override
	{
		if (id != Name("guitarist"))
			return false;
		Anm::ResetToReferencePose(pose, skeleton, skeleton.GetBoneCount());
		const auto bones = static_cast<size_t>(skeleton.GetBoneCount());
		for (size_t b = 0; b < bones + 2; ++b)
			pose.boneWeights[b] = 1.0f;
		pose.translations[0] = Mth::Vector(7.0f, 1.0f, 0.0f, 1.0f);
		pose.translations[bones] = Mth::Vector(5.0f, 0.0f, 0.0f, 0.0f);
		return true;
	}
	float blend = 0.0f;
};

class AnimTreeWorld : public ::testing::Test
{
protected:
	AnimTreeWorld()
	{
		Ass::SAssetServices services = Ass::NullAssetServices();
		ownedAssets = std::make_unique<Ass::CAssMan>(Ass::SAssetServices{services.render, skeletons, services.physics,
		                                                                 services.fonts, services.sound,
		                                                                 services.nodeArrays, services.scripts});
		assets = ownedAssets.get();
		TestSupport::CSkeletonImage image;
		image.Bone(0x100, 0).Bone(0x200, 0x100, {0, 1, 0, 1});
		skeletonImage = image.Build();
		skeletonAsset =
		    assets->CreateAssetFromBuffer(Name("guitarist"), Ass::AssetType::kSkeleton, 0, skeletonImage.data(),
		                                  static_cast<uint32_t>(skeletonImage.size()));
		EXPECT_NE(skeletonAsset.GetData(), nullptr);
		manager.RegisterComponent(Obj::kSkeletonComponentType, &Obj::CSkeletonComponent::Create, nullptr, "Skeleton");
		manager.RegisterComponent(Obj::kAnimTreeComponentType, &CAnimTreeComponent::Create, nullptr, "AnimTree");
		manager.RegisterComponent(Obj::kAnimInfoComponentType, &Obj::CAnimInfoComponent::Create, nullptr, "AnimInfo");
		manager.RegisterComponent(Obj::kAnimPreviewComponentType, &Obj::CAnimPreviewComponent::Create, nullptr,
		                          "AnimPreview");
	}
	~AnimTreeWorld() override
	{
		skeletonAsset.Release();
		ownedAssets.reset();
	}

	// An object with a skeleton and an animation tree; with `values`, also a preview component of those names and
	// an info component of type "preview".
	CCompositeObject* Make(std::initializer_list<const char*> values = {})
	{
		CCompositeObject* object = manager.CreateEmptyCompositeObject();
		object->SetID(Name("guitarist"));
		Script::CStruct skeleton;
		skeleton.AddChecksum(Name("skeletonname"), Name("guitarist"));
		skeleton.AddChecksum(Name("component"), Obj::kSkeletonComponentType);
		EXPECT_NE(object->CreateComponent(&skeleton, nullptr), nullptr);
		Script::CStruct tree;
		tree.AddChecksum(Name("component"), Obj::kAnimTreeComponentType);
		EXPECT_NE(object->CreateComponent(&tree, nullptr), nullptr);
		if (values.size() > 0)
		{
			Script::CStruct preview;
			preview.AddChecksum(Name("component"), Obj::kAnimPreviewComponentType);
			auto* names = new Script::CArray;
			names->SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Name);
			uint32_t i = 0;
			for (const char* value : values)
				names->SetChecksum(i++, Name(value));
			preview.AddArrayPointer(0x28B39FD8, names);
			EXPECT_NE(object->CreateComponent(&preview, nullptr), nullptr);
			Script::CStruct info;
			info.AddChecksum(Name("component"), Obj::kAnimInfoComponentType);
			info.AddChecksum(0x5C8813FB, Name("preview"));
			EXPECT_NE(object->CreateComponent(&info, nullptr), nullptr);
		}
		object->Finalize();
		return object;
	}
	static CAnimTreeComponent& TreeOf(CCompositeObject* object)
	{
		return *dynamic_cast<CAnimTreeComponent*>(object->GetComponent(Obj::kAnimTreeComponentType));
	}
	static Gfx::CSkeleton& SkeletonOf(CCompositeObject* object)
	{
		return *dynamic_cast<Obj::CSkeletonComponent*>(object->GetComponent(Obj::kSkeletonComponentType))
		            ->GetSkeleton();
	}
	// Anim_InitTree with the tree structure, the named-node ids and the tree parameters.
	static int InitTree(CAnimTreeComponent& component, Script::CStruct* tree,
	                    std::initializer_list<const char*> ids = {})
	{
		Script::CStruct params;
		params.AddStructurePointer(Name("tree"), tree);
		if (ids.size() > 0)
		{
			auto* array = new Script::CArray;
			array->SetSizeAndType(static_cast<uint32_t>(ids.size()), Script::ESymbolType::Name);
			uint32_t i = 0;
			for (const char* id : ids)
				array->SetChecksum(i++, Name(id));
			params.AddArrayPointer(0xC050664C, array);
		}
		CHolder script;
		return component.CallMemberFunction(Name("Anim_InitTree"), &params, &script);
	}
	static float RootX(CCompositeObject* object) { return SkeletonOf(object).GetMatrices()[0][3][0]; }

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope{table};
	Gfx::CSkeletonAssets skeletons{Ass::NullAnimationAssets()};
	std::unique_ptr<Ass::CAssMan> ownedAssets;
	Ass::CAssMan* assets = nullptr;
	std::vector<uint8_t> skeletonImage;
	Ass::CAssetHandle skeletonAsset;
	CLibrary library;
	Anm::CPosePass pass;
	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	Obj::SNullObjectServices nulls;
	CCameraView view;
	Obj::CComponentSkeletons bones;
	CFixedClock clock;
	CCutscenePoses cutscene;
	Obj::CCompositeObjectManager manager{Obj::SObjectServices{.view = view,
	                                                          .physics = nulls.physics,
	                                                          .feelers = nulls.feelers,
	                                                          .lights = nulls.lights,
	                                                          .screenElements = nulls.screenElements,
	                                                          .skeletons = bones,
	                                                          .clock = clock,
	                                                          .assets = assets,
	                                                          .animLibrary = &library,
	                                                          .posePass = &pass,
	                                                          .cutscenePoses = &cutscene},
	                                     &tracker, &scope.schedule};
};

TEST_F(AnimTreeWorld, TheFramesPosePosesTheSkeletonAndARefusedTreeLeavesTheBindPose)
{
	CCompositeObject* object = Make();
	CAnimTreeComponent& component = TreeOf(object);
	ASSERT_EQ(InitTree(component, Node("Blend", {{"blend_factor", 0.5f}}, {Walk(0.25f), Walk(0.75f)})), 1);
	// A frame time of 0 builds nothing.
	component.UpdateTree(0.0f);
	EXPECT_FLOAT_EQ(RootX(object), 0.0f);
	component.UpdateTree(1.0f / 60.0f);
	EXPECT_TRUE(component.WasVisible());
	EXPECT_NEAR(RootX(object), 2.0f, 1e-4f);
	EXPECT_NEAR(SkeletonOf(object).GetMatrices()[0][3][1], 1.0f, 1e-4f);

	// A refused tree: the call fails, the tree is gone and the skeleton is back in its bind pose.
	Script::CStruct* unknown = Node("Blend", {}, {Walk(0.5f), Node("Strum")});
	std::string fault;
	EXPECT_FALSE(component.InitTree(unknown, nullptr, {}, "animation tree guitarist_body", &fault));
	delete unknown;
	EXPECT_NE(fault.find("animation tree guitarist_body: unknown node type"), std::string::npos) << fault;
	EXPECT_EQ(component.GetRoot(), nullptr);
	EXPECT_FLOAT_EQ(RootX(object), 0.0f);
	component.UpdateTree(1.0f / 60.0f);
	EXPECT_FLOAT_EQ(RootX(object), 0.0f);
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_UninitTree"), nullptr, nullptr), 0);

	// Disabled: the tree runs, no pose is built; "ifdisabled" builds it only then.
	ASSERT_EQ(InitTree(component, Walk(0.5f)), 1);
	Script::CStruct off;
	off.AddChecksum(0, Name("off"));
	component.CallMemberFunction(Name("Anim_Enable"), &off, nullptr);
	component.UpdateTree(1.0f / 60.0f);
	EXPECT_FLOAT_EQ(RootX(object), 0.0f);
	Script::CStruct ifDisabled;
	ifDisabled.AddChecksum(0, Name("ifdisabled"));
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_UpdatePose"), &ifDisabled, nullptr), 1);
	EXPECT_NEAR(RootX(object), 2.0f, 1e-4f);
	component.CallMemberFunction(Name("Anim_Enable"), nullptr, nullptr);
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_UpdatePose"), &ifDisabled, nullptr), 0);
}

// A tree's cutscene overlay lays the running cutscene's pose over its child by the cutscene's weight: the frame's
// pose ends in the cutscene's pose once it weighs 1 (with or without the child kept), and the root motion the
// cutscene's buffer carries never moves the object.
TEST_F(AnimTreeWorld, TheCutsceneOverlayBlendsTheCutscenesPoseOverItsChild)
{
	struct SCase
	{
		float blend;
		bool keepChild;
		float rootX;
	};
	const SCase cases[] = {{0.0f, false, 2.0f}, {0.5f, false, 4.5f}, {1.0f, false, 7.0f}, {1.0f, true, 7.0f}};
	CCompositeObject* object = Make();
	CAnimTreeComponent& component = TreeOf(object);
	for (const SCase& c : cases)
	{
		Script::CStruct* overlay = Node("CutsceneOverlay", {}, {Walk(0.5f)});
		if (c.keepChild)
			overlay->AddChecksum(0xBCBE515C, Name("true"));
		ASSERT_EQ(InitTree(component, overlay), 1);
		cutscene.blend = c.blend;
		component.UpdateTree(1.0f / 60.0f);
		EXPECT_NEAR(RootX(object), c.rootX, 1e-4f) << c.blend << " " << c.keepChild;
		EXPECT_FLOAT_EQ(object->GetPos().x, 0.0f) << c.blend << " " << c.keepChild;
	}
}

TEST_F(AnimTreeWorld, CapturedPosesFeedTheNetworkRagdollNodesOnTheSystemsClock)
{
	CCompositeObject* object = Make();
	CAnimTreeComponent& component = TreeOf(object);
	ASSERT_EQ(InitTree(component, Node("PoseCapture", {}, {Walk(0.5f)})), 1);
	clock.real = 5000;
	component.UpdateTree(1.0f / 60.0f);
	Anm::INetRagdollFeed* feed = component.GetNetRagdollFeed();
	ASSERT_NE(feed, nullptr);
	EXPECT_EQ(feed->NowMs(), 5000u);
	// The frame's captured pose is one snapshot of the skeleton's two bones, its root where the frame put it.
	Anm::SNetRagdollSnapshot snapshot;
	ASSERT_TRUE(feed->NextSnapshot(snapshot));
	EXPECT_EQ(snapshot.bones.size(), 2u);
	EXPECT_NEAR(snapshot.rootPosition.x, RootX(object), 1e-4f);
	EXPECT_FALSE(feed->NextSnapshot(snapshot));
}

// What the network-ragdoll nodes ask of their object: its index (a player's), the local player's place through the
// view, the object moved, and the skeleton placed by an override matrix.
TEST_F(AnimTreeWorld, TheNetworkNodesOwnerAnswersThroughItsObjectAndItsView)
{
	CCompositeObject* object = Make();
	CAnimTreeComponent& component = TreeOf(object);
	EXPECT_EQ(component.GetObjectIndex(), 0);
	Mth::Vector at;
	EXPECT_FALSE(component.GetLocalNetPlayerPosition(&at));
	view.hasLocalPlayer = true;
	view.localPlayer = Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f);
	ASSERT_TRUE(component.GetLocalNetPlayerPosition(&at));
	EXPECT_FLOAT_EQ(at.z, 3.0f);
	component.SetObjectPosition(Mth::Vector(4.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_FLOAT_EQ(object->GetPos().x, 4.0f);
	EXPECT_FALSE(SkeletonOf(object).HasOverride());
	Mth::Matrix placed;
	placed[3] = Mth::Vector(0.0f, 0.0f, 9.0f, 1.0f);
	component.SetSkeletonOverrideMatrix(placed);
	EXPECT_TRUE(SkeletonOf(object).HasOverride());
	EXPECT_FLOAT_EQ(SkeletonOf(object).GetOverrideMatrix()[3].z, 9.0f);

	// A player's tree reads the player's index.
	auto* player = new Obj::CPlayer(3, &manager);
	Script::CStruct tree;
	tree.AddChecksum(Name("component"), Obj::kAnimTreeComponentType);
	ASSERT_NE(player->CreateComponent(&tree, nullptr), nullptr);
	player->Finalize();
	EXPECT_EQ(TreeOf(player).GetObjectIndex(), 3);
	delete player;
}

TEST_F(AnimTreeWorld, CommandsGoToNamedNodesAndPlayAnimStartsABranch)
{
	CCompositeObject* object = Make();
	CAnimTreeComponent& component = TreeOf(object);
	Script::CStruct* body = Node("DegenerateBlend");
	body->AddChecksum(Name("id"), Name("body"));
	ASSERT_EQ(InitTree(component, body, {"body", "body", "arms"}), 1);
	// Two entries of one id: the later one holds the node.
	Script::CStruct exists;
	exists.AddChecksum(Name("id"), Name("body"));
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_AnimNodeExists"), &exists, nullptr), 1);
	exists.AddChecksum(Name("id"), Name("arms"));
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_AnimNodeExists"), &exists, nullptr), 0);
	// A command to a node that is not there fails.
	Script::CStruct command;
	command.AddChecksum(Name("target"), Name("arms"));
	command.AddChecksum(Name("command"), 0x290D266C);
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_Command"), &command, nullptr), 0);

	// PlayAnim: the tree named by "tree" gets the timer and source names as its parameters.
	auto* playTree = new Script::CStruct;
	playTree->AddChecksum(Name("type"), Name("timer_type"));
	playTree->AddChecksum(Name("id"), Name("timer_id"));
	playTree->AddChecksum(Name("anim"), Name("anim_name"));
	playTree->AddChecksum(Name("speed"), Name("speed"));
	auto* children = new Script::CArray;
	children->SetSizeAndType(1, Script::ESymbolType::Structure);
	auto* source = new Script::CStruct;
	source->AddChecksum(Name("type"), Name("source_type"));
	source->AddChecksum(Name("anim"), Name("anim_name"));
	children->SetStructure(0, source);
	playTree->AddArrayPointer(0, children);
	Script::CSymbolTableEntry* global = table.NewSymbol(Name("play_tree"));
	global->type = static_cast<uint8_t>(Script::ESymbolType::Structure);
	global->value.structure = playTree;
	EXPECT_TRUE(
	    component.PlayAnim(Name("walk"), true, true, Name("body"), Name("bodytimer"), Name("play_tree"), 0.2f, 2.0f));
	component.UpdateTree(0.125f); // a cycle at speed 2 over a 1 s animation: phase 0.25
	EXPECT_NEAR(RootX(object), 1.0f, 1e-4f);
	// An animation that is not loaded is refused; the playing branch stays.
	EXPECT_FALSE(
	    component.PlayAnim(Name("strum"), false, true, Name("body"), Name("bodytimer"), Name("play_tree"), 0.2f, 1.0f));
	component.UpdateTree(0.125f);
	EXPECT_NEAR(RootX(object), 2.0f, 1e-4f);
}

// Animation tags: a set of the global tag table is copied into the object's tags under "animtags" (a later set
// replaces it; other tags stay), a set the table lacks copies nothing and answers false, ClearAnimTag removes only
// the current tag, and the tree's destruction takes the tag with it.
TEST_F(AnimTreeWorld, AnimationTagsComeFromTheGlobalTableAndGoWithTheTree)
{
	auto* sets = new Script::CStruct;
	for (const auto& [set, value] : {std::pair{"strumming", 1}, std::pair{"resting", 2}})
	{
		Script::CStruct entry;
		entry.AddInteger(Name("hand"), value);
		sets->AddStructure(Name(set), &entry);
	}
	Script::CSymbolTableEntry* global = table.NewSymbol(Anm::kAnimTagTable);
	global->type = static_cast<uint8_t>(Script::ESymbolType::Structure);
	global->value.structure = sets;

	CCompositeObject* object = Make();
	object->SetIntegerTag(Name("crowd"), 5);
	CAnimTreeComponent& component = TreeOf(object);
	const auto hand = [object]
	{
		Script::CStruct* tags = object->Tags();
		Script::CStruct* set = nullptr;
		int32_t value = 0;
		return tags != nullptr && tags->GetStructure(Anm::kAnimTagsKey, &set) && set->GetInteger(Name("hand"), &value)
		           ? value
		           : 0;
	};
	const struct
	{
		const char* step;
		bool set; // SetAnimTag, else ClearAnimTag
		const char* tag;
		bool answer;
		int hand;
		const char* current;
	} steps[] = {
	    {"set", true, "strumming", true, 1, "strumming"},
	    {"a later set replaces it", true, "resting", true, 2, "resting"},
	    {"clearing another tag", false, "strumming", false, 2, "resting"},
	    {"clearing the current tag", false, "resting", false, 0, nullptr},
	    {"a set the table lacks is kept as the tag, with nothing copied", true, "juggling", false, 0, "juggling"},
	    {"set again", true, "strumming", true, 1, "strumming"},
	    {"a set the table lacks drops the copy of the current one", true, "juggling", false, 0, "juggling"},
	    {"clearing it", false, "juggling", false, 0, nullptr},
	};
	for (const auto& step : steps)
	{
		SCOPED_TRACE(step.step);
		if (step.set)
			EXPECT_EQ(component.SetAnimTag(Name(step.tag)), step.answer);
		else
			component.ClearAnimTag(Name(step.tag));
		EXPECT_EQ(hand(), step.hand);
		EXPECT_EQ(component.GetAnimTag(), step.current != nullptr ? Name(step.current) : 0u);
		int32_t crowd = 0;
		EXPECT_TRUE(object->GetIntegerTag(Name("crowd"), &crowd));
		EXPECT_EQ(crowd, 5);
	}

	ASSERT_EQ(InitTree(component, Walk(0.5f)), 1);
	ASSERT_TRUE(component.SetAnimTag(Name("resting")));
	EXPECT_EQ(component.CallMemberFunction(Name("Anim_UninitTree"), nullptr, nullptr), 1);
	EXPECT_EQ(hand(), 0);
	EXPECT_EQ(component.GetAnimTag(), 0u);

	// The functions on their own: without the table nothing is set.
	EXPECT_TRUE(Anm::SetObjectAnimTag(Name("strumming"), *object));
	EXPECT_EQ(hand(), 1);
	Anm::ClearObjectAnimTag(*object);
	EXPECT_EQ(hand(), 0);
	table.Destroy(global);
	EXPECT_FALSE(Anm::SetObjectAnimTag(Name("strumming"), *object));
	EXPECT_EQ(hand(), 0);
}

TEST_F(AnimTreeWorld, PreviewValuesReachActiveValueNodes)
{
	CCompositeObject* object = Make({"lean", "lean", "tempo"});
	CAnimTreeComponent& component = TreeOf(object);
	Script::CStruct* blend = Node("BlendOnActiveValue", {}, {Walk(0.25f), Walk(0.75f)});
	blend->AddChecksum(Name("active_value_source"), Name("lean"));
	ASSERT_EQ(InitTree(component, blend), 1);
	auto* info = dynamic_cast<Obj::CAnimInfoComponent*>(object->GetComponent(Obj::kAnimInfoComponentType));
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->GetCount(), 3);
	// The entries go in from the last to the first: of two of one name, the later entry is found.
	const auto* previewSources =
	    dynamic_cast<Obj::CAnimPreviewComponent*>(object->GetComponent(Obj::kAnimPreviewComponentType));
	ASSERT_NE(previewSources, nullptr);
	EXPECT_EQ(info->Find(Name("lean")), previewSources->Sources()[1].get());
	component.UpdateTree(1.0f / 60.0f);
	EXPECT_NEAR(RootX(object), 1.0f, 1e-4f);
	Script::CStruct values;
	values.AddFloat(Name("lean"), 0.25f);
	Obj::CBaseComponent* preview = object->GetComponent(Obj::kAnimPreviewComponentType);
	EXPECT_EQ(preview->CallMemberFunction(0x31E7B8E1, &values, nullptr), 1);
	// The value is cached for the frame; the info component's clear makes the next read see the new value.
	EXPECT_EQ(info->CallMemberFunction(0x1D9381FB, nullptr, nullptr), 1);
	component.UpdateTree(1.0f / 60.0f);
	EXPECT_NEAR(RootX(object), 1.5f, 1e-4f);
	// Any type but "preview" registers nothing.
	Script::CStruct other;
	other.AddChecksum(0x5C8813FB, Name("live"));
	Obj::CAnimInfoComponent plain;
	plain.InitFromStructure(&other);
	EXPECT_EQ(plain.GetCount(), 0);
	EXPECT_FALSE(info->BindSource(Name("live")));
	EXPECT_FALSE(plain.BindSource(Name("preview"))) << "no object, so no preview component";
	EXPECT_EQ(info->GetCount(), 3);
}

// A motion-extracted source moves the object by the root's travel, and keeps its pose built while disabled.
TEST_F(AnimTreeWorld, RootMotionMovesTheObject)
{
	CCompositeObject* object = Make();
	CAnimTreeComponent& component = TreeOf(object);
	Script::CStruct* source = Node("MotionExtractedSource");
	source->AddChecksum(Name("anim"), Name("walk"));
	Script::CStruct* timer = Node("Play", {}, {source});
	timer->AddChecksum(Name("anim"), Name("walk"));
	ASSERT_EQ(InitTree(component, timer), 1);
	EXPECT_EQ(component.GetMotionSourceCount(), 1);
	Script::CStruct off;
	off.AddChecksum(0, Name("off"));
	component.CallMemberFunction(Name("Anim_Enable"), &off, nullptr);
	component.UpdateTree(0.5f);
	const Mth::Vector pos = object->GetPos();
	EXPECT_NEAR(std::sqrt(pos.x * pos.x + pos.y * pos.y + pos.z * pos.z), 2.0f, 1e-3f);
	EXPECT_FLOAT_EQ(RootX(object), 0.0f); // the root stays pinned
	component.DestroyTree();
	EXPECT_EQ(component.GetMotionSourceCount(), 0);
}

// A script adds the tree to a finalized object (as the game adds one to its guitarist): found by type like the
// others, so its member functions reach it.
TEST_F(AnimTreeWorld, ATreeMadeAfterFinalizeIsFoundByType)
{
	CCompositeObject* object = manager.CreateEmptyCompositeObject();
	object->SetID(Name("late"));
	Script::CStruct skeleton;
	skeleton.AddChecksum(Name("skeletonname"), Name("guitarist"));
	skeleton.AddChecksum(Name("component"), Obj::kSkeletonComponentType);
	ASSERT_NE(object->CreateComponent(&skeleton, nullptr), nullptr);
	object->Finalize();
	ASSERT_EQ(object->GetComponent(Obj::kAnimTreeComponentType), nullptr);
	Script::CStruct tree;
	tree.AddChecksum(Name("component"), Obj::kAnimTreeComponentType);
	Obj::CBaseComponent* made = object->CreateComponentFromStructure(&tree, nullptr);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(object->GetComponent(Obj::kAnimTreeComponentType), made);
	EXPECT_NE(object->GetComponent(Obj::kSkeletonComponentType), nullptr);
	ASSERT_EQ(InitTree(TreeOf(object), Walk(0.5f)), 1);
	TreeOf(object).UpdateTree(1.0f / 60.0f);
	EXPECT_NEAR(RootX(object), 2.0f, 1e-4f);
}

// A tension-storage node hands its per-bone values to the object's model while it lives, and withdraws them with the
// tree; an object that goes with its tree still alive takes its model's values with it.
TEST_F(AnimTreeWorld, TensionValuesReachTheModelWhileTheirNodeLives)
{
	manager.RegisterComponent(Obj::kModelComponentType, &Obj::CModelComponent::Create, nullptr, "Model");
	CCompositeObject* object = Make();
	Script::CStruct modelStructure;
	modelStructure.AddChecksum(Name("component"), Obj::kModelComponentType);
	auto* model = dynamic_cast<Obj::CModelComponent*>(object->CreateComponentFromStructure(&modelStructure, nullptr));
	ASSERT_NE(model, nullptr);
	const auto tension = []
	{
		Script::CStruct* node = Node("TensionStorage", {}, {Walk(0.5f)});
		node->AddChecksum(0x7CCBAA15, Name("walk"));
		node->AddChecksum(0x5B70CD24, Name("walk"));
		return node;
	};
	ASSERT_EQ(InitTree(TreeOf(object), tension()), 1);
	const float* values = model->GetTensionValues();
	ASSERT_NE(values, nullptr);
	TreeOf(object).UpdateTree(1.0f / 60.0f);
	EXPECT_EQ(values[0], 0.0f); // both references alike: no tension
	TreeOf(object).DestroyTree();
	EXPECT_EQ(model->GetTensionValues(), nullptr);
	ASSERT_EQ(InitTree(TreeOf(object), tension()), 1);
	EXPECT_NE(model->GetTensionValues(), nullptr);
}

// The viewer object plays an animation through the object's tree: a tree of that one animation, cycling, the object
// unpaused; an animation the library lacks is refused and the object keeps its bind pose; without a tree nothing
// plays.
TEST_F(AnimTreeWorld, TheViewerObjectPlaysAnAnimationThroughTheTree)
{
	CCompositeObject* object = Make();
	auto* viewer = new Obj::CViewerObjComponent;
	object->AddComponent(viewer);
	object->Pause(true);
	ASSERT_TRUE(viewer->PlayAnim(Name("walk")));
	EXPECT_FALSE(object->IsPaused());
	EXPECT_EQ(viewer->GetAnim(), Name("walk"));
	std::vector<float> xs;
	for (int frame = 0; frame < 3; ++frame)
	{
		TreeOf(object).UpdateTree(1.0f / 60.0f);
		xs.push_back(RootX(object));
	}
	EXPECT_GT(xs[0], 0.0f);
	EXPECT_GT(xs[2], xs[0]) << "the animation runs on";

	LogTest::CLogCapture log;
	EXPECT_FALSE(viewer->PlayAnim(Name("strum")));
	EXPECT_EQ(viewer->GetAnim(), 0u);
	EXPECT_FLOAT_EQ(RootX(object), 0.0f);

	CCompositeObject* bare = manager.CreateEmptyCompositeObject();
	auto* lone = new Obj::CViewerObjComponent;
	bare->AddComponent(lone);
	EXPECT_FALSE(lone->PlayAnim(Name("walk")));
}

// Every tree may read the current camera's bearing from the object, in the object's own frame (its +z ahead, +x
// positive), in degrees; without a camera it is 0.
TEST_F(AnimTreeWorld, TheCameraBearingIsSeenFromTheObject)
{
	CCompositeObject* object = Make();
	// Turned a quarter round: its +z faces world +x, its +x world -z.
	object->SetPos({2.0f, 0.0f, 3.0f, 1.0f});
	object->SetMatrix(Mth::Matrix({0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},
	                              {0.0f, 0.0f, 0.0f, 1.0f}));
	Anm::CActiveValueSource* bearing = TreeOf(object).FindActiveValueSource(Name("camera_bearing"));
	ASSERT_NE(bearing, nullptr);
	EXPECT_EQ(bearing->ComputeValue(), 0.0f); // no camera
	struct SCase
	{
		Mth::Vector offset; // the camera's, from the object, in the world
		float degrees;
	};
	const SCase cases[] = {
	    {{5.0f, 1.5f, 0.0f, 0.0f}, 0.0f},     // ahead, above its head
	    {{0.0f, 0.0f, -5.0f, 0.0f}, 90.0f},   // on its +x side
	    {{0.0f, 0.0f, 5.0f, 0.0f}, -90.0f},   // on its -x side
	    {{-5.0f, 0.0f, 5.0f, 0.0f}, -135.0f}, // behind, on its -x side
	    {{0.0f, 2.0f, 0.0f, 0.0f}, 0.0f},     // straight above: no bearing
	};
	view.hasCamera = true;
	for (const SCase& c : cases)
	{
		view.camera = {2.0f + c.offset[0], c.offset[1], 3.0f + c.offset[2], 1.0f};
		EXPECT_NEAR(bearing->ComputeValue(), c.degrees, 1e-3f) << c.offset[0] << " " << c.offset[2];
	}
}

} // namespace AnimTreeComponentTests
