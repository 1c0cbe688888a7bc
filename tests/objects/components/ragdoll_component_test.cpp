// The ragdoll component in a physics world of its own over a small character: a skeleton of six bones (root, base,
// pelvis, chest, head and an unpaired hat) and a ragdoll of three boxes at the pelvis, chest and head joined by
// ball-and-socket joints, both loaded as assets. Set-up from structures, the states, the ragdoll falling onto a floor
// with the bones and the object following its bodies, the contact records, the member functions' bookkeeping and a
// dying object's ragdoll leaving the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../../physics/physics_fakes.h"
#include "anim/pose.h"
#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "component_world.h"
#include "core/mem_no_alloc.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/ragdoll_component.h"
#include "objects/components/skeleton_component.h"
#include "render/scene/skeleton_assets.h"
#include "skeleton_image.h"

namespace RagdollComponentTests
{

using ComponentWorld::Name;
using Obj::CRagdollComponent;

constexpr uint32_t kFloorOwner = 0x0F100Au;

// The character's bones: the model position of each.
struct SCharacter
{
	std::vector<uint8_t> skeleton;
	std::vector<uint8_t> ragdoll;

	SCharacter()
	{
		TestSupport::CSkeletonImage image;
		image.Bone(Name("root"), 0)
		    .Bone(Name("base"), Name("root"))
		    .Bone(Name("pelvis"), Name("base"), {0.0f, 1.0f, 0.0f, 1.0f})
		    .Bone(Name("chest"), Name("pelvis"), {0.0f, 0.5f, 0.0f, 1.0f})
		    .Bone(Name("head"), Name("chest"), {0.0f, 0.5f, 0.0f, 1.0f})
		    .Bone(Name("hat"), Name("head"), {0.0f, 0.2f, 0.0f, 1.0f});
		skeleton = image.Build();
		std::vector<Phys::SRagdollBodyDesc> bodies;
		for (const auto& [bone, y, mass] :
		     {std::tuple{"pelvis", 1.0f, 8.0f}, {"chest", 1.5f, 6.0f}, {"head", 2.0f, 3.0f}})
		{
			Phys::SRagdollBodyDesc body;
			body.bone = Name(bone);
			body.halfExtents = {0.15f, 0.2f, 0.1f};
			body.mass = mass;
			body.position = {0.0f, y, 0.0f};
			bodies.push_back(body);
		}
		std::vector<Phys::SRagdollConstraintDesc> joints(2);
		joints[0].bodyA = 0;
		joints[0].bodyB = 1;
		joints[0].pivot = {0.0f, 1.25f, 0.0f};
		joints[1].bodyA = 1;
		joints[1].bodyB = 2;
		joints[1].pivot = {0.0f, 1.75f, 0.0f};
		ragdoll = Phys::WriteRagdollFile(bodies, joints);
	}
};

// A component world whose services hold a physics world with a floor (its top at height 0) and an asset manager with
// the character's skeleton ("man") and ragdoll ("man_rag").
struct SRagdollWorld
{
	SRagdollWorld() : SRagdollWorld(SCharacter{}) {}
	explicit SRagdollWorld(SCharacter made) : character(std::move(made))
	{
		const Ass::SAssetServices nulls = Ass::NullAssetServices();
		assetManager = std::make_unique<Ass::CAssMan>(Ass::SAssetServices{
		    nulls.render, skeletonAssets, physicsAssets, nulls.fonts, nulls.sound, nulls.nodeArrays, nulls.scripts});
		skeletonAsset =
		    assetManager->CreateAssetFromBuffer(Name("man"), Ass::AssetType::kSkeleton, 0, character.skeleton.data(),
		                                        static_cast<uint32_t>(character.skeleton.size()));
		ragdollAsset =
		    assetManager->CreateAssetFromBuffer(Name("man_rag"), Ass::AssetType::kRagdoll, 0, character.ragdoll.data(),
		                                        static_cast<uint32_t>(character.ragdoll.size()));
		EXPECT_NE(skeletonAsset.GetData(), nullptr);
		EXPECT_NE(ragdollAsset.GetData(), nullptr);
		assets = assetManager.get();
		EXPECT_TRUE(Obj::RegisterAllComponents(manager));
		world.physics.manager = &physics.manager;
		floor = PhysicsFakes::MakeBox({0.0f, -5.0f, 0.0f}, 5.0f, Host::PhysicsMotion::Fixed, 2);
		floor->userData = kFloorOwner;
		physics.World().AddBody(*floor, true);
		world.Frame(1.0f / 60.0f);
	}
	~SRagdollWorld()
	{
		manager.FlushDeadObjects();
		physics.manager.ProcessEntityRemoveQueue(100, 0);
		physics.World().RemoveBody(*floor);
	}

	// The character at `pos` with a skeleton and a ragdoll whose structure `fill` completes (with `groups`, its
	// bodies in one group).
	Obj::CCompositeObject* MakeMan(const Mth::Vector& pos, const std::function<void(Script::CStruct&)>& fill = {},
	                               bool groups = true)
	{
		Script::CArray components;
		components.SetSizeAndType(2, Script::ESymbolType::Structure);
		auto* skeleton = new Script::CStruct;
		skeleton->AddChecksum(Name("component"), Name("Skeleton"));
		skeleton->AddChecksum(Name("skeletonName"), Name("man"));
		components.SetStructure(0, skeleton);
		auto* ragdoll = new Script::CStruct;
		ragdoll->AddChecksum(Name("component"), Name("Ragdoll"));
		ragdoll->AddChecksum(Name("skeletonName"), Name("man"));
		ragdoll->AddChecksum(Name("ragdollName"), Name("man_rag"));
		Script::CArray groupTable;
		groupTable.SetSizeAndType(1, Script::ESymbolType::Array);
		auto* group = new Script::CArray;
		group->SetSizeAndType(3, Script::ESymbolType::Name);
		group->SetChecksum(0, Name("pelvis"));
		group->SetChecksum(1, Name("chest"));
		group->SetChecksum(2, Name("head"));
		groupTable.SetArray(0, group);
		if (groups)
			ragdoll->AddArray(Name("ragdollCollisionGroup"), &groupTable);
		if (fill)
			fill(*ragdoll);
		components.SetStructure(1, ragdoll);
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name("man"));
		params.AddVector(Name("pos"), pos);
		return manager.CreateCompositeObject(&components, &params, true);
	}

	// One frame: the world's steps (contacts handed out at their end), then the object's update.
	void Frame(Obj::CCompositeObject* object)
	{
		physics.manager.Step();
		if (object != nullptr)
			object->Update();
	}

	SCharacter character;
	PhysicsFakes::SWorld physics;
	Phys::CPhysicsAssets physicsAssets{physics.manager};
	Gfx::CSkeletonAssets skeletonAssets{Ass::NullAnimationAssets()};
	std::unique_ptr<Ass::CAssMan> assetManager;
	Ass::CAssMan* assets = nullptr;
	Ass::CAssetHandle skeletonAsset;
	Ass::CAssetHandle ragdollAsset;
	ComponentWorld::CWorld world{{}, false};
	Obj::SObjectServices services{world.view,
	                              world.physics,
	                              world.feelers,
	                              world.nulls.lights,
	                              world.nulls.screenElements,
	                              world.bones,
	                              world.nulls.cameras,
	                              world.nulls.models,
	                              world.clock,
	                              world.nulls.dynamicLights,
	                              world.nulls.lightVolumes,
	                              world.timer,
	                              assets};
	Obj::CCompositeObjectManager manager{services, &world.tracker, &world.scope.schedule, &world.nodes.managers};
	Host::PhysicsRef<Host::PhysicsBody> floor;
};

CRagdollComponent* Ragdoll(Obj::CCompositeObject* object)
{
	return ComponentWorld::CWorld::Get<CRagdollComponent>(object, Obj::kRagdollComponentTypeId);
}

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

// Calls a member function (by its name or checksum) through the component's member table, as a script does.
bool Member(CRagdollComponent& component, uint32_t name, Script::CStruct* params = nullptr)
{
	CHolder holder;
	Script::CStruct none;
	for (const Script::SMemberEntry& entry : CRagdollComponent::MemberTable())
	{
		if (entry.method == name)
			return component.CallMemberFunctionEntry(entry, params != nullptr ? params : &none, &holder) == 1;
	}
	ADD_FAILURE() << std::hex << name << " is not in the table";
	return false;
}

void AllSimulated(Script::CStruct& s)
{
	Script::CArray bones;
	bones.SetSizeAndType(3, Script::ESymbolType::Name);
	bones.SetChecksum(0, Name("pelvis"));
	bones.SetChecksum(1, Name("chest"));
	bones.SetChecksum(2, Name("head"));
	s.AddArray(0xA0DC0274, &bones);
}

void NotEmpty(Script::CStruct& s) { s.AddChecksum(0xA86C5E9F, Name("false")); }

TEST(RagdollComponent, SetUpFromTheStructureStartsEmptyOrBuilt)
{
	SRagdollWorld w;
	Obj::CCompositeObject* empty = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	CRagdollComponent* idle = Ragdoll(empty);
	ASSERT_NE(idle, nullptr);
	EXPECT_EQ(idle->GetState(), Anm::kRagdollStateEmpty);
	EXPECT_TRUE(idle->GetInstance().bodies.empty());
	EXPECT_EQ(idle->GetAnimSkeleton(), nullptr);
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 1u);
	// The model builder's side sees the asset's bones.
	EXPECT_EQ(idle->GetRagdollBoneCount(), 3);

	// Leaving the empty state builds the skeleton copy, the bodies and the mapper, and ends in the state asked for.
	Script::CStruct state;
	state.AddChecksum(Name("state"), Anm::kRagdollStateAnimated);
	EXPECT_TRUE(Member(*idle, Name("Ragdoll_SetState"), &state));
	EXPECT_EQ(idle->GetState(), Anm::kRagdollStateAnimated);
	ASSERT_EQ(idle->GetInstance().bodies.size(), 3u);
	ASSERT_NE(idle->GetAnimSkeleton(), nullptr);
	ASSERT_NE(idle->GetMapper(), nullptr);
	EXPECT_EQ(idle->GetMapper()->GetPairCount(), 3);
	EXPECT_NEAR(idle->GetTotalMass(), 17.0f, 1e-4f);
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 4u);
	// The bodies of a ragdoll of one body group do not collide with each other: layer 16.
	for (const auto& body : idle->GetInstance().bodies)
	{
		EXPECT_EQ(body->GetFilterInfo(), 16u);
		// Nothing is simulated: every body is keyframed, no joint is in the world.
		EXPECT_EQ(body->GetMotion(), Host::PhysicsMotion::Keyframed);
	}
	EXPECT_EQ(w.physics.World().GetStatistics().constraints, 0u);
	// Back to empty: everything goes.
	state.AddChecksum(Name("state"), Anm::kRagdollStateEmpty);
	EXPECT_TRUE(Member(*idle, Name("Ragdoll_SetState"), &state));
	EXPECT_TRUE(idle->GetInstance().bodies.empty());
	EXPECT_EQ(idle->GetAnimSkeleton(), nullptr);
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 1u);

	// Built at once, with the simulated bones of the structure: those are dynamic with their joints in the world.
	Obj::CCompositeObject* built = w.MakeMan(Mth::Vector(3.0f, 0.0f, 0.0f, 1.0f),
	                                         [](Script::CStruct& s)
	                                         {
		                                         NotEmpty(s);
		                                         AllSimulated(s);
	                                         });
	CRagdollComponent* ragdoll = Ragdoll(built);
	ASSERT_NE(ragdoll, nullptr);
	EXPECT_EQ(ragdoll->GetState(), Anm::kRagdollStateAnimated);
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);
	for (const auto& body : ragdoll->GetInstance().bodies)
		EXPECT_EQ(body->GetMotion(), Host::PhysicsMotion::StabilizedSphereInertia);
	EXPECT_EQ(w.physics.World().GetStatistics().constraints, 2u);
	EXPECT_EQ(ragdoll->GetSimulatedBones()[0], 0);
	EXPECT_EQ(ragdoll->GetSimulatedAnimBones()[0], 2); // the pelvis is bone 2 of the skeleton
	EXPECT_NEAR(ragdoll->GetAnimatedMass(), 0.0f, 1e-4f);
	// The bodies stand where the object does.
	EXPECT_NEAR(ragdoll->GetInstance().bodies[2]->GetPosition().x, 3.0f, 1e-4f);
	EXPECT_NEAR(ragdoll->GetInstance().bodies[2]->GetPosition().y, 2.0f, 1e-4f);
}

TEST(RagdollComponent, ALimpRagdollFallsOntoTheFloorAndTheBonesAndObjectFollowIt)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.5f, 1.0f, -0.5f, 1.0f), AllSimulated);
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ragdoll->SetState(Anm::kRagdollStateLimp);
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);
	// A push sideways so that it folds over.
	Script::CStruct push;
	push.AddVector(Name("vel"), Mth::Vector(1.5f, 0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Member(*ragdoll, 0x5D62E282, &push));
	bool touched = false;
	for (int i = 0; i < 240; ++i)
	{
		w.Frame(man);
		for (const Phys::SContactRecord& record : ragdoll->GetContacts())
		{
			const bool floorSide = record.ownerA == kFloorOwner || record.ownerB == kFloorOwner;
			const bool manSide = record.ownerA == man->GetId() || record.ownerB == man->GetId();
			touched = touched || (floorSide && manSide);
		}
	}
	EXPECT_TRUE(touched);
	// At rest on the floor: every body above it and below where it started.
	Script::CStruct threshold;
	threshold.AddFloat(0x41C165E7, 0.05f);
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_IsAtRest"), &threshold));
	Script::CStruct never;
	EXPECT_FALSE(Member(*ragdoll, Name("Ragdoll_IsAtRest"), &never));
	const auto& bodies = ragdoll->GetInstance().bodies;
	for (const auto& body : bodies)
	{
		EXPECT_GT(body->GetPosition().y, 0.05f);
		EXPECT_LT(body->GetPosition().y, 0.6f);
	}
	// The object follows the root body: its pelvis (bone 2, 1 m up in the model) sits on the pelvis body.
	const Host::PhysicsVector pelvis = bodies[0]->GetPosition();
	ComponentWorld::ExpectAt(man->GetPos(), Mth::Vector(pelvis.x, pelvis.y - 1.0f, pelvis.z, 1.0f), "object", 1e-3f);

	// The bones read back from the ragdoll stand on their bodies; the hat stays 0.2 m up its head's frame.
	man->SetDisplayMatrix(Mth::Matrix());
	Anm::CPoseBuffer pose;
	const auto* data = static_cast<const Gfx::CSkeletonData*>(w.skeletonAsset.GetData());
	for (int j = 0; j < data->GetBoneCount(); ++j)
	{
		pose.rotations[static_cast<size_t>(j)] = Mth::Quat();
		pose.translations[static_cast<size_t>(j)] = data->GetBindTranslations()[static_cast<size_t>(j)];
	}
	ASSERT_TRUE(ragdoll->ReadPose(pose));
	std::vector<Mth::Matrix> local(6);
	std::vector<Mth::Matrix> model(6);
	for (size_t j = 0; j < 6; ++j)
		local[j] = Phys::PoseLocalMatrix(pose.rotations[j], pose.translations[j]);
	ragdoll->GetAnimSkeleton()->LocalToModel(local, model);
	for (size_t i = 0; i < 3; ++i)
	{
		const Mth::Vector bone = model[i + 2][Mth::POS] + man->GetPos();
		const Host::PhysicsVector body = bodies[i]->GetPosition();
		ComponentWorld::ExpectAt(bone, Mth::Vector(body.x, body.y, body.z, 1.0f), "bone on its body", 1e-3f);
		EXPECT_EQ(pose.boneWeights[i + 2], 1.0f);
	}
	const Mth::Vector hat = model[5][Mth::POS] - model[4][Mth::POS];
	const Mth::Vector up = model[4][Mth::UP] * 0.2f;
	ComponentWorld::ExpectAt(hat, up, "hat", 1e-3f);

	// The same pose relative to the pelvis body through the bridge's own call.
	Anm::CPoseBuffer rooted;
	const Mth::Vector root(pelvis.x, pelvis.y, pelvis.z, 1.0f);
	ASSERT_TRUE(ragdoll->GetPoseForAnimation(rooted, &root));
	for (size_t j = 0; j < 6; ++j)
		local[j] = Phys::PoseLocalMatrix(rooted.rotations[j], rooted.translations[j]);
	ragdoll->GetAnimSkeleton()->LocalToModel(local, model);
	ComponentWorld::ExpectAt(model[2][Mth::POS], Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), "pelvis at the root", 1e-3f);
}

// A pose placed on the ragdoll at an offset (not at the object) puts the bodies there at once, and read back at the
// same offset it comes back as it went: the network-ragdoll node's round trip.
TEST(RagdollComponent, APosePlacedAtAnOffsetComesBackAsItWent)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(3.0f, 0.0f, 0.0f, 1.0f), NotEmpty);
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);
	const auto* data = static_cast<const Gfx::CSkeletonData*>(w.skeletonAsset.GetData());
	const auto bindPose = [&]
	{
		Anm::CPoseBuffer pose;
		for (int j = 0; j < data->GetBoneCount(); ++j)
		{
			pose.rotations[static_cast<size_t>(j)] = Mth::Quat();
			pose.translations[static_cast<size_t>(j)] = data->GetBindTranslations()[static_cast<size_t>(j)];
			pose.boneWeights[static_cast<size_t>(j)] = 0.5f;
		}
		return pose;
	};
	// The chest bent a quarter about z.
	Anm::CPoseBuffer bent = bindPose();
	const float half = std::sqrt(0.5f);
	bent.rotations[3] = Mth::Quat(0.0f, 0.0f, half, half);
	const Mth::Vector offset(4.0f, -50.0f, 0.0f, 0.0f);
	ASSERT_TRUE(ragdoll->PlacePose(bent, offset));
	// The pelvis body stands 1 m above the offset, not above the object; placed, not moving.
	const auto& bodies = ragdoll->GetInstance().bodies;
	ComponentWorld::ExpectAt(
	    Mth::Vector(bodies[0]->GetPosition().x, bodies[0]->GetPosition().y, bodies[0]->GetPosition().z, 1.0f),
	    Mth::Vector(4.0f, -49.0f, 0.0f, 1.0f), "pelvis body", 1e-4f);
	EXPECT_EQ(bodies[1]->GetLinearVelocity().x, 0.0f);

	Anm::CPoseBuffer back = bindPose();
	ASSERT_TRUE(ragdoll->ReadPoseAt(back, offset));
	for (size_t j = 2; j <= 4; ++j)
	{
		SCOPED_TRACE(j);
		EXPECT_NEAR(std::fabs(Mth::DotProduct(back.rotations[j], bent.rotations[j])), 1.0f, 1e-4f);
		ComponentWorld::ExpectAt(back.translations[j], bent.translations[j], "translation", 1e-4f);
		EXPECT_EQ(back.boneWeights[j], 1.0f);
	}
	// The hat has no body: it keeps what it had.
	EXPECT_EQ(back.boneWeights[5], 0.5f);
}

// In the animated state the bodies are keyframed after the animation: a character walking into a post that stands on
// the floor pushes it over, and his bodies keep to his pose (the post does not push them back).
TEST(RagdollComponent, AnAnimatedRagdollWalkingIntoARestingBodyPushesIt)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), NotEmpty);
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ASSERT_EQ(ragdoll->GetState(), Anm::kRagdollStateAnimated);
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);
	for (const auto& body : ragdoll->GetInstance().bodies)
		EXPECT_EQ(body->GetMotion(), Host::PhysicsMotion::Keyframed);

	// A post 0.2 m square and 1.6 m tall standing on the floor just ahead of him (its near face 0.2 m from his), its
	// object at its middle (a body's centre of mass is its object's position).
	Script::CArray components;
	components.SetSizeAndType(1, Script::ESymbolType::Structure);
	auto* rigid = new Script::CStruct;
	rigid->AddChecksum(Name("component"), Name("RigidBody"));
	components.SetStructure(0, rigid);
	Script::CStruct params;
	params.AddChecksum(Name("name"), Name("post"));
	params.AddVector(Name("pos"), Mth::Vector(0.45f, 0.8f, 0.0f, 1.0f));
	params.AddFloat(Name("mass"), 3.0f);
	Script::CArray points;
	points.SetSizeAndType(8, Script::ESymbolType::Vector);
	for (uint32_t i = 0; i < 8; ++i)
		points.SetVector(i,
		                 new Script::CVector((i & 1) ? 0.1f : -0.1f, (i & 2) ? 0.8f : -0.8f, (i & 4) ? 0.1f : -0.1f));
	params.AddArray(Name("contacts"), &points);
	Obj::CCompositeObject* post = w.manager.CreateCompositeObject(&components, &params, true);
	ASSERT_NE(post, nullptr);

	// His pose: the bind pose, each frame, as his animation tree's ragdoll node hands it over.
	Anm::CPoseBuffer pose;
	const auto* data = static_cast<const Gfx::CSkeletonData*>(w.skeletonAsset.GetData());
	for (int j = 0; j < data->GetBoneCount(); ++j)
	{
		pose.rotations[static_cast<size_t>(j)] = Mth::Quat();
		pose.translations[static_cast<size_t>(j)] = data->GetBindTranslations()[static_cast<size_t>(j)];
	}
	auto frame = [&]
	{
		ragdoll->DriveFromPose(pose, Anm::ERagdollDrive::Keyframe);
		w.Frame(man);
		post->Update();
	};
	for (int i = 0; i < 30; ++i)
		frame();
	const Mth::Vector standing = post->GetPos();
	EXPECT_NEAR(standing.x, 0.45f, 0.01f) << "the post stands still before he moves";
	EXPECT_EQ(post->GetMatrix()[Mth::UP][Mth::Y], 1.0f);

	// He walks 0.6 m towards it at 1.2 m/s, then stands.
	for (int i = 1; i <= 30; ++i)
	{
		man->SetPos(Mth::Vector(0.02f * static_cast<float>(i), 0.0f, 0.0f, 1.0f));
		frame();
	}
	for (int i = 0; i < 90; ++i)
		frame();
	EXPECT_GT(post->GetPos().x, standing.x + 0.15f) << "pushed away from him";
	EXPECT_LT(post->GetMatrix()[Mth::UP][Mth::Y], 0.5f) << "tipped over";
	const Host::PhysicsVector chest = ragdoll->GetInstance().bodies[1]->GetPosition();
	EXPECT_NEAR(chest.x, 0.6f, 0.01f) << "his chest keeps to his pose";
	EXPECT_NEAR(chest.y, 1.5f, 0.01f);
}

// How the animation's pose moves the bodies, by the drive the tree's ragdoll node asks for: keyframed bodies move to it
// over a frame; placed, every body is set there at once; as the motors' target (powered), the keyframed bodies are set
// there and the simulated ones pulled by the motors, which only the powered state runs. The pose moves the whole man
// 1 m along x; the frame is 1/60 s.
TEST(RagdollComponent, ThePoseMovesTheBodiesAsTheDriveAsks)
{
	using Anm::ERagdollDrive;
	const struct
	{
		const char* what;
		uint32_t state;
		bool simulated;
		ERagdollDrive drive;
		float x;  // where the chest body is
		float vx; // and its speed along x
	} cases[] = {
	    {"keyframed over the frame", Anm::kRagdollStateAnimated, false, ERagdollDrive::Keyframe, 0.0f, 60.0f},
	    {"simulated bodies are not keyframed", Anm::kRagdollStateAnimated, true, ERagdollDrive::Keyframe, 0.0f, 0.0f},
	    {"placed, simulated or not", Anm::kRagdollStateAnimated, true, ERagdollDrive::Place, 1.0f, 0.0f},
	    {"powered: keyframed bodies set at once", Anm::kRagdollStatePowered, false, ERagdollDrive::MotorTarget, 1.0f,
	     0.0f},
	    {"powered: the motors pull", Anm::kRagdollStatePowered, true, ERagdollDrive::MotorTarget, 0.0f, 60.0f},
	    {"limp: the motors are off", Anm::kRagdollStateLimp, true, ERagdollDrive::MotorTarget, 0.0f, 0.0f},
	};
	// One world for every case: a man of his own each, and no step runs.
	SRagdollWorld w;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f),
		                                       c.simulated ? [](Script::CStruct& s)
		                                       {
			                                       NotEmpty(s);
			                                       AllSimulated(s);
		                                       }
		                                                   : NotEmpty);
		CRagdollComponent* ragdoll = Ragdoll(man);
		ASSERT_NE(ragdoll, nullptr);
		ragdoll->SetState(c.state);
		// Motors at full stiffness with force to spare (they only act while powered).
		Script::CStruct motor;
		motor.AddFloat(Name("stiffness"), 1.0f);
		motor.AddFloat(0xDB8E7DDC, 1e6f);
		EXPECT_TRUE(Member(*ragdoll, 0x641D4435, &motor));
		ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);

		Anm::CPoseBuffer pose;
		const auto* data = static_cast<const Gfx::CSkeletonData*>(w.skeletonAsset.GetData());
		for (int j = 0; j < data->GetBoneCount(); ++j)
			pose.translations[static_cast<size_t>(j)] = data->GetBindTranslations()[static_cast<size_t>(j)];
		pose.translations[0].x += 1.0f;
		ragdoll->DriveFromPose(pose, c.drive);
		const Host::PhysicsBody& chest = *ragdoll->GetInstance().bodies[1];
		EXPECT_NEAR(chest.GetPosition().x, c.x, 1e-4f);
		EXPECT_NEAR(chest.GetPosition().y, 1.5f, 1e-4f);
		EXPECT_NEAR(chest.GetLinearVelocity().x, c.vx, 1e-2f);
		// The first body's target is kept whatever moved it.
		EXPECT_NEAR(ragdoll->GetRootTarget().x, 1.0f, 1e-4f);
		EXPECT_NEAR(ragdoll->GetRootTarget().y, 1.0f, 1e-4f);
	}
}

// A steady frame of a powered ragdoll (the animation's pose drives the motors, the pose is read back, a motor blend
// moves on in the component's update) allocates nothing once the first frame has sized its scratch poses: the game's
// update half runs this every frame of a song.
TEST(RagdollComponent, ASteadyPoweredFrameAllocatesNothing)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f),
	                                       [](Script::CStruct& s)
	                                       {
		                                       NotEmpty(s);
		                                       AllSimulated(s);
	                                       });
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);
	ragdoll->SetState(Anm::kRagdollStatePowered);
	// A global motor blend over 1 s: every update of these frames moves it on.
	Script::CStruct motor;
	motor.AddFloat(Name("stiffness"), 1.0f);
	motor.AddFloat(0xDB8E7DDC, 100.0f);
	motor.AddFloat(0xF3777D3B, 1.0f);
	EXPECT_TRUE(Member(*ragdoll, 0x641D4435, &motor));

	Anm::CPoseBuffer pose;
	const auto* data = static_cast<const Gfx::CSkeletonData*>(w.skeletonAsset.GetData());
	for (int j = 0; j < data->GetBoneCount(); ++j)
		pose.translations[static_cast<size_t>(j)] = data->GetBindTranslations()[static_cast<size_t>(j)];
	Anm::CPoseBuffer back = pose;
	const auto frame = [&]
	{
		ragdoll->DriveFromPose(pose, Anm::ERagdollDrive::MotorTarget);
		EXPECT_TRUE(ragdoll->ReadPose(back));
		ragdoll->Update();
	};
	frame();
	const uint64_t before = Mem::ThreadAllocationCount();
	for (int i = 0; i < 3; ++i)
		frame();
	EXPECT_EQ(Mem::ThreadAllocationCount() - before, 0u);
	EXPECT_GT(ragdoll->GetGlobalMotor().t, 0.0f) << "the blend moved on";
	EXPECT_GT(ragdoll->GetGlobalMotor().duration, 0.0f);
}

// The joint check runs from the last joint to the first and stops at the first it closed; only the joints in the world
// (those of simulated bodies) are checked. A bone's factor is its motor record's stiffness (1 for a bone without one).
TEST(RagdollComponent, PulledJointsCloseAndBonesHaveTheirMotorsFactors)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f),
	                                       [](Script::CStruct& s)
	                                       {
		                                       NotEmpty(s);
		                                       AllSimulated(s);
	                                       });
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ragdoll->SetState(Anm::kRagdollStateLimp);
	const auto& bodies = ragdoll->GetInstance().bodies;
	ASSERT_EQ(bodies.size(), 3u);
	// The chest and the head pulled 0.3 m apart from the pelvis: the neck is whole, the waist is not.
	for (size_t i : {size_t{1}, size_t{2}})
	{
		const Host::PhysicsVector at = bodies[i]->GetPosition();
		bodies[i]->SetPosition({at.x + 0.3f, at.y, at.z});
	}
	const struct
	{
		float chestX;
		float headX;
	} steps[] = {
	    {0.3f - 0.24f, 0.3f},     // the neck is whole: the waist closes by four fifths
	    {0.06f, 0.3f - 0.192f},   // now the neck is 0.24 apart: it closes, the waist (0.06) waits
	    {0.06f - 0.048f, 0.108f}, // the neck (0.048) within 5 cm: the waist again
	};
	for (const auto& step : steps)
	{
		ragdoll->FixConstraints(0.05f, 0.8f);
		EXPECT_NEAR(bodies[1]->GetPosition().x, step.chestX, 1e-4f);
		EXPECT_NEAR(bodies[2]->GetPosition().x, step.headX, 1e-4f);
		EXPECT_NEAR(bodies[0]->GetPosition().x, 0.0f, 1e-6f);
	}

	// The chest's motor record at a quarter: the chest (bone 3) shows a quarter; the head, and the hat without a body,
	// all of it.
	Script::CStruct blends;
	Script::CArray entries;
	entries.SetSizeAndType(1, Script::ESymbolType::Structure);
	auto* chest = new Script::CStruct;
	chest->AddChecksum(Name("bone"), Name("chest"));
	chest->AddFloat(0x75C27F18, 0.25f);
	entries.SetStructure(0, chest);
	blends.AddArray(Name("state"), &entries);
	EXPECT_TRUE(Member(*ragdoll, 0x598CA467, &blends));
	EXPECT_EQ(ragdoll->GetBoneFactor(3), 0.25f);
	EXPECT_EQ(ragdoll->GetBoneFactor(4), 1.0f);
	EXPECT_EQ(ragdoll->GetBoneFactor(5), 1.0f);
}

TEST(RagdollComponent, MemberFunctionsKeepTheirRecords)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), NotEmpty);
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ASSERT_EQ(ragdoll->GetState(), Anm::kRagdollStateAnimated);

	// Setting the current state changes nothing, not even the blend level.
	ragdoll->SetState(Anm::kRagdollStateLimp);
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_BlendToInactive")));
	w.world.Frame(0.1f);
	man->Update();
	EXPECT_NEAR(ragdoll->GetBlendLevel(), 1.0f - 0.1f / 0.3f, 1e-4f);
	ragdoll->SetState(Anm::kRagdollStateLimp);
	EXPECT_NEAR(ragdoll->GetBlendLevel(), 1.0f - 0.1f / 0.3f, 1e-4f);
	// The blend takes 0.3 s and ends in the animated state; there it cannot start again.
	man->Update();
	EXPECT_NEAR(ragdoll->GetBlendLevel(), 1.0f - 0.2f / 0.3f, 1e-4f);
	man->Update();
	man->Update();
	EXPECT_EQ(ragdoll->GetState(), Anm::kRagdollStateAnimated);
	EXPECT_EQ(ragdoll->GetBlendLevel(), 1.0f);
	EXPECT_FALSE(Member(*ragdoll, Name("Ragdoll_BlendToInactive")));
	EXPECT_TRUE(Member(*ragdoll, 0xD447959D));
	EXPECT_FALSE(Member(*ragdoll, Name("Ragdoll_IsActive")));

	// Disabling a bone twice takes its mass once; enabling it gives it back once.
	Script::CStruct head;
	Script::CArray names;
	names.SetSizeAndType(1, Script::ESymbolType::Name);
	names.SetChecksum(0, Name("head"));
	head.AddArray(0x96CA0C80, &names);
	head.AddArray(0xD579661E, &names);
	for (const auto& [member, mass] : {std::pair{"Ragdoll_SetDisabledBones", 14.0f},
	                                   {"Ragdoll_SetDisabledBones", 14.0f},
	                                   {"Ragdoll_SetEnabledBones", 17.0f},
	                                   {"Ragdoll_SetEnabledBones", 17.0f}})
	{
		EXPECT_TRUE(Member(*ragdoll, Name(member), &head));
		EXPECT_NEAR(ragdoll->GetEnabledMass(), mass, 1e-4f) << member;
	}

	// A global motor blend of no duration takes its values at once; the same values again start nothing.
	Script::CStruct motor;
	motor.AddFloat(Name("stiffness"), 0.5f);
	motor.AddFloat(0xDB8E7DDC, 20.0f);
	EXPECT_TRUE(Member(*ragdoll, 0x641D4435, &motor));
	EXPECT_EQ(ragdoll->GetGlobalMotor().stiffness, 0.5f);
	EXPECT_EQ(ragdoll->GetMotorStrength(0), (std::pair{0.5f, 20.0f}));
	EXPECT_TRUE(Member(*ragdoll, 0x641D4435, &motor));
	EXPECT_EQ(ragdoll->GetGlobalMotor().duration, 0.0f);
	// A bone's blend over 0.2 s moves halfway in 0.1 s; an unknown bone has no record to change.
	Script::CStruct blends;
	Script::CArray entries;
	entries.SetSizeAndType(2, Script::ESymbolType::Structure);
	auto* chest = new Script::CStruct;
	chest->AddChecksum(Name("bone"), Name("chest"));
	chest->AddFloat(0x75C27F18, 0.0f);
	chest->AddFloat(0xAD3B93B8, 3.0f);
	entries.SetStructure(0, chest);
	auto* stranger = new Script::CStruct;
	stranger->AddChecksum(Name("bone"), Name("tail"));
	entries.SetStructure(1, stranger);
	blends.AddArray(Name("state"), &entries);
	blends.AddFloat(0xF3777D3B, 0.2f);
	EXPECT_TRUE(Member(*ragdoll, 0x598CA467, &blends));
	man->Update();
	EXPECT_NEAR(ragdoll->GetBoneMotors()[1].stiffness, 0.5f, 1e-4f);
	EXPECT_NEAR(ragdoll->GetBoneMotors()[1].maxForce, 2.0f, 1e-4f);
	man->Update();
	EXPECT_EQ(ragdoll->GetBoneMotors()[1].duration, 0.0f);
	EXPECT_EQ(ragdoll->GetMotorStrength(0), (std::pair{0.0f, 60.0f}));

	// The teleport counter reads 1 after the next update and 0 after the one after.
	man->Teleport();
	man->Update();
	EXPECT_EQ(ragdoll->GetTeleportCounter(), 1);
	man->Update();
	EXPECT_EQ(ragdoll->GetTeleportCounter(), 0);

	// Velocities and moves reach every body.
	Script::CStruct vel;
	vel.AddVector(Name("vel"), Mth::Vector(0.0f, 2.0f, 0.0f, 0.0f));
	ragdoll->SetState(Anm::kRagdollStateLimp);
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_SetVelocity"), &vel));
	Script::CStruct delta;
	delta.AddVector(0x69BC0126, Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_MoveBones"), &delta));
	for (const auto& body : ragdoll->GetInstance().bodies)
	{
		EXPECT_EQ(body->GetLinearVelocity().y, 2.0f);
		EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-5f);
	}
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_KillVelocity")));
	EXPECT_EQ(ragdoll->GetInstance().bodies[0]->GetLinearVelocity().y, 0.0f);
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_IsActive")));
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_GetRagdollName")));

	// A simulated-bone list longer than the list's room is cut at its end.
	Script::CStruct list;
	Script::CArray many;
	many.SetSizeAndType(40, Script::ESymbolType::Name);
	for (uint32_t i = 0; i < 40; ++i)
		many.SetChecksum(i, Name("head"));
	list.AddArray(0xA0DC0274, &many);
	EXPECT_TRUE(Member(*ragdoll, 0x08F094B4, &list));
	EXPECT_EQ(ragdoll->GetSimulatedBones()[Obj::kMaxSimulatedBones - 1], 2);
	EXPECT_EQ(ragdoll->GetSimulatedBones()[Obj::kMaxSimulatedBones], -1);
}

TEST(RagdollComponent, TheBodiesWithoutAWorldOrAssetAreNotMade)
{
	SRagdollWorld w;
	// A ragdoll name that no asset holds: nothing is built, nothing answers about bodies.
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f),
	                                       [](Script::CStruct& s)
	                                       {
		                                       s.AddChecksum(Name("ragdollName"), Name("nobody"));
		                                       NotEmpty(s);
	                                       });
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	EXPECT_TRUE(ragdoll->GetInstance().bodies.empty());
	EXPECT_FALSE(Member(*ragdoll, Name("Ragdoll_GetRagdollName")));
	EXPECT_FALSE(Member(*ragdoll, Name("Ragdoll_GetVelocity")));
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_RebuildRagdoll")));
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_Teleport")));
	Anm::CPoseBuffer pose;
	EXPECT_FALSE(ragdoll->ReadPose(pose));
	EXPECT_FALSE(ragdoll->PlacePose(pose, Mth::Vector(0.0f, -50.0f, 0.0f, 0.0f)));
	EXPECT_FALSE(ragdoll->ReadPoseAt(pose, Mth::Vector(0.0f, -50.0f, 0.0f, 0.0f)));
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 1u);

	// A skeleton name that no asset holds: the bodies are made, the bones do not follow them (no skeleton copy, no
	// mapper), and the pose is left alone.
	Obj::CCompositeObject* loose = w.MakeMan(Mth::Vector(2.0f, 0.0f, 0.0f, 1.0f),
	                                         [](Script::CStruct& s)
	                                         {
		                                         s.AddChecksum(Name("skeletonName"), Name("noskeleton"));
		                                         NotEmpty(s);
	                                         });
	CRagdollComponent* bodies = Ragdoll(loose);
	ASSERT_NE(bodies, nullptr);
	EXPECT_EQ(bodies->GetInstance().bodies.size(), 3u);
	EXPECT_EQ(bodies->GetAnimSkeleton(), nullptr);
	EXPECT_EQ(bodies->GetMapper(), nullptr);
	EXPECT_FALSE(bodies->ReadPose(pose));
	bodies->DriveFromPose(pose, Anm::ERagdollDrive::Keyframe);
	EXPECT_FALSE(bodies->GetPoseForAnimation(pose, nullptr));
}

TEST(RagdollComponent, EachInstancesQualityFlagGivesItsBodiesTheirQualityType)
{
	constexpr uint32_t kSecondRagdoll = 0x75BDED6C;
	constexpr uint32_t kMainQuality = 0xB5F423C2;
	constexpr uint32_t kSecondQuality = 0xE2E02C72;
	using Host::PhysicsQuality;
	struct SCase
	{
		const char* what;
		const char* mainFlag; // null: not given
		const char* secondFlag;
		PhysicsQuality main;
		PhysicsQuality second;
	};
	const SCase cases[] = {
	    {"not given: both critical", nullptr, nullptr, PhysicsQuality::Critical, PhysicsQuality::Critical},
	    {"main true, second false", "true", "false", PhysicsQuality::Critical, PhysicsQuality::Moving},
	    {"main false, second true", "false", "true", PhysicsQuality::Moving, PhysicsQuality::Critical},
	    {"a value that is no boolean keeps the default", "yes", nullptr, PhysicsQuality::Critical,
	     PhysicsQuality::Critical},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SRagdollWorld w;
		// A main and a second instance, both of the character's ragdoll.
		Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f),
		                                       [&c](Script::CStruct& s)
		                                       {
			                                       NotEmpty(s);
			                                       s.AddChecksum(kSecondRagdoll, Name("man_rag"));
			                                       if (c.mainFlag != nullptr)
				                                       s.AddChecksum(kMainQuality, Name(c.mainFlag));
			                                       if (c.secondFlag != nullptr)
				                                       s.AddChecksum(kSecondQuality, Name(c.secondFlag));
		                                       });
		CRagdollComponent* ragdoll = Ragdoll(man);
		ASSERT_NE(ragdoll, nullptr);
		const auto& main = ragdoll->GetInstance().bodies;
		ASSERT_EQ(main.size(), 3u);
		for (const auto& body : main)
			EXPECT_EQ(body->GetQuality(), c.main);
		// The second instance's bodies are those of the world that are neither the floor nor the main instance's.
		size_t second = 0;
		for (Host::PhysicsBody* body : w.physics.World().GetBodies())
		{
			if (body == w.floor.Get() ||
			    std::any_of(main.begin(), main.end(), [body](const auto& own) { return own.Get() == body; }))
				continue;
			++second;
			EXPECT_EQ(body->GetQuality(), c.second);
		}
		EXPECT_EQ(second, 3u);
	}
}

TEST(RagdollComponent, ADyingObjectsRagdollLeavesTheWorldBeforeTheNextStep)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.3f, 0.0f, 1.0f),
	                                       [](Script::CStruct& s)
	                                       {
		                                       NotEmpty(s);
		                                       AllSimulated(s);
	                                       });
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ragdoll->SetState(Anm::kRagdollStateLimp);
	// It lands; then it dies with contacts waiting in the queue.
	for (int i = 0; i < 40 && ragdoll->GetContacts().empty(); ++i)
		w.Frame(man);
	ASSERT_FALSE(ragdoll->GetContacts().empty());
	w.physics.manager.Step();
	man->Kill();
	EXPECT_TRUE(man->IsDead());
	EXPECT_EQ(ragdoll->GetState(), Anm::kRagdollStateEmpty);
	EXPECT_TRUE(ragdoll->GetContacts().empty());
	EXPECT_EQ(w.physics.manager.GetContactQueue().Count(), 0u);
	EXPECT_EQ(w.physics.manager.GetQueuedRemovalCount(), 3u);
	EXPECT_EQ(w.physics.World().GetStatistics().constraints, 0u);
	// The removal pass before the next step takes the bodies out; the steps after reach nothing of the object.
	EXPECT_EQ(w.physics.manager.ProcessEntityRemoveQueue(100, 0), 3);
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 1u);
	for (int i = 0; i < 10; ++i)
		w.Frame(man);
	EXPECT_TRUE(ragdoll->GetContacts().empty());
	w.manager.FlushDeadObjects();
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 1u);
}

TEST(RagdollComponent, TheModelBuildersSetUpTakesARagdollAssetAndRebuilds)
{
	SRagdollWorld w;
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), NotEmpty);
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	Gfx::IBuildRagdoll& build = *ragdoll;
	// A ragdoll of one body: the builder sees another bone count and leaves the component alone.
	Phys::SRagdollBodyDesc body;
	body.bone = Name("pelvis");
	body.halfExtents = {0.1f, 0.1f, 0.1f};
	std::vector<uint8_t> small = Phys::WriteRagdollFile(std::span(&body, 1), {});
	Ass::CAssetHandle one = w.assetManager->CreateAssetFromBuffer(Name("small_rag"), Ass::AssetType::kRagdoll, 0,
	                                                              small.data(), static_cast<uint32_t>(small.size()));
	EXPECT_EQ(build.RagdollBoneCountOf(one), 1);
	EXPECT_EQ(build.GetRagdollBoneCount(), 3);
	// A skeleton asset is no ragdoll.
	EXPECT_EQ(build.RagdollBoneCountOf(w.skeletonAsset), 0);
	EXPECT_FALSE(build.SetUpRagdoll(w.skeletonAsset, nullptr, nullptr, 0));
	// The same ragdoll again, with a simulated bone: the ragdoll is built anew in the world.
	Script::CStruct structure;
	Script::CArray head;
	head.SetSizeAndType(1, Script::ESymbolType::Name);
	head.SetChecksum(0, Name("head"));
	structure.AddArray(0xA0DC0274, &head);
	EXPECT_TRUE(build.SetUpRagdoll(w.ragdollAsset, &structure, nullptr, Name("man")));
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 3u);
	EXPECT_EQ(ragdoll->GetInstance().bodies[2]->GetMotion(), Host::PhysicsMotion::StabilizedSphereInertia);
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 4u);
	EXPECT_EQ(w.physics.World().GetStatistics().constraints, 1u);
	ragdoll->SetState(Anm::kRagdollStateEmpty);
	one.Release();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	EXPECT_TRUE(in.good()) << path;
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Our guitarist's skeleton and ragdoll as the data build made them (zub-scene, zub-ragdoll).
SCharacter Guitarist()
{
	SCharacter guitarist;
	const std::string venue = std::string(ZUB_DATA_DIR) + "/../level_sources/z_club/";
	guitarist.skeleton = ReadFile(venue + "guitarist.ske");
	guitarist.ragdoll = ReadFile(venue + "guitarist.rag");
	return guitarist;
}

TEST(RagdollComponent, OurGuitaristGoesLimpAndLiesOnTheFloor)
{
	SRagdollWorld w(Guitarist());
	// As his level node and ragdoll.q set him up (his bodies on no group's layer: they meet the floor, not each other).
	Obj::CCompositeObject* man = w.MakeMan(Mth::Vector(-2.0f, 0.0f, 1.0f, 1.0f), nullptr, false);
	CRagdollComponent* ragdoll = Ragdoll(man);
	ASSERT_NE(ragdoll, nullptr);
	ASSERT_EQ(ragdoll->GetRagdollBoneCount(), 11);
	Script::CStruct bones;
	Script::CArray names;
	const char* all[] = {"hips",      "chest",   "head",   "arm_l",   "forearm_l", "arm_r",
	                     "forearm_r", "thigh_l", "shin_l", "thigh_r", "shin_r"};
	names.SetSizeAndType(11, Script::ESymbolType::Name);
	for (uint32_t i = 0; i < 11; ++i)
		names.SetChecksum(i, Name(all[i]));
	bones.AddArray(0xA0DC0274, &names);
	EXPECT_TRUE(Member(*ragdoll, 0x641A9173, &bones));
	Script::CStruct limp;
	limp.AddChecksum(Name("state"), Anm::kRagdollStateLimp);
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_SetState"), &limp));
	ASSERT_EQ(ragdoll->GetInstance().bodies.size(), 11u);
	ASSERT_NE(ragdoll->GetMapper(), nullptr);
	EXPECT_EQ(ragdoll->GetMapper()->GetPairCount(), 11);
	EXPECT_EQ(w.physics.World().GetStatistics().constraints, 10u);
	const float hipsHeight = ragdoll->GetInstance().bodies[0]->GetPosition().y;
	EXPECT_NEAR(hipsHeight, 1.025f, 1e-3f);
	// A nudge backwards, then three seconds of frames: he folds down onto the floor and lies still.
	Script::CStruct push;
	push.AddVector(Name("vel"), Mth::Vector(0.0f, 0.0f, -1.0f, 0.0f));
	EXPECT_TRUE(Member(*ragdoll, 0x5D62E282, &push));
	for (int i = 0; i < 180; ++i)
		w.Frame(man);
	for (const auto& body : ragdoll->GetInstance().bodies)
	{
		EXPECT_GT(body->GetPosition().y, 0.0f);
		EXPECT_LT(body->GetPosition().y, 0.6f);
	}
	EXPECT_LT(ragdoll->GetInstance().bodies[0]->GetPosition().y, hipsHeight - 0.4f);
	Script::CStruct threshold;
	threshold.AddFloat(0x41C165E7, 0.1f);
	EXPECT_TRUE(Member(*ragdoll, Name("Ragdoll_IsAtRest"), &threshold));
	// His object follows his hips' body: the skeleton's bone 2 (standing in its bind pose) sits on it.
	Mth::Vector bone;
	auto* skeleton = static_cast<Obj::CSkeletonComponent*>(man->GetComponent(Obj::kSkeletonComponentType));
	ASSERT_NE(skeleton, nullptr);
	ASSERT_TRUE(skeleton->GetBoneWorldPosition(2, &bone));
	const Host::PhysicsVector hips = ragdoll->GetInstance().bodies[0]->GetPosition();
	ComponentWorld::ExpectAt(bone, Mth::Vector(hips.x, hips.y, hips.z, 1.0f), "bone 2 on the hips", 1e-3f);
}

} // namespace RagdollComponentTests
