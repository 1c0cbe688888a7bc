// The ragdoll node over a ragdoll that stands in for the object's: by the ragdoll's state it drives the bodies, writes
// the simulated bones' physics pose (within their turn limits) and replaces or blends the output with the physics
// pose; without a ragdoll it passes the pose unchanged. The pose-capture and catch-and-release nodes record and hold
// their child's pose. The network-ragdoll node plays the pose between the last two snapshots its feed delivered,
// holds the newest when no more come, refuses malformed snapshots, and plays what a pose-capture node recorded; it
// moves its object beside the network game's local player, sends the pose through the ragdoll and back and places
// the skeleton by the root matrix between the snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anim/anim_node_factory.h"
#include "anim/anim_tree.h"
#include "anim/net_ragdoll.h"
#include "anim/pose.h"
#include "anim/ragdoll_link.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "skeleton_image.h"

namespace RagdollNodeTests
{

using namespace Crc::literals;

constexpr int kBones = 3;

// A ragdoll whose pose turns bone 1 a quarter about y and moves bone 2 up by 1.
class CFakeRagdoll final : public Anm::IAnimRagdoll
{
public:
	uint32_t GetRagdollState() const override { return state; }
	float GetPhysicsWeight() const override { return weight; }
	bool WantsDirectPose() const override { return direct; }
	void DriveFromPose(const Anm::CPoseBuffer&, Anm::ERagdollDrive drive) override
	{
		++drives;
		driveKinds.push_back(drive);
	}
	void FixConstraints(float maxError, float fixup) override { fixes.push_back({maxError, fixup}); }
	float GetBoneFactor(int bone) const override
	{
		return static_cast<size_t>(bone) < factors.size() ? factors[static_cast<size_t>(bone)] : 1.0f;
	}
	bool ReadPose(Anm::CPoseBuffer& pose) override
	{
		const float half = std::sqrt(0.5f);
		pose.rotations[1] = Mth::Quat(0.0f, half, 0.0f, half);
		pose.translations[2] = Mth::Vector(0.0f, 1.0f, 0.0f, 1.0f);
		pose.boneWeights[1] = 1.0f;
		pose.boneWeights[2] = 1.0f;
		return true;
	}
	// The pose is placed as it is given; read back, the ragdoll holds bone 2 at `heldY` when that is set.
	bool PlacePose(const Anm::CPoseBuffer& pose, const Mth::Vector& offset) override
	{
		placed = pose;
		placedAt = offset;
		return true;
	}
	bool ReadPoseAt(Anm::CPoseBuffer& pose, const Mth::Vector& offset) override
	{
		readAt = offset;
		if (heldY != 0.0f)
			pose.translations[2] = Mth::Vector(0.0f, heldY, 0.0f, 1.0f);
		return true;
	}
	std::span<const int16_t> GetSimulatedAnimBones() const override { return simulated; }
	std::span<const uint8_t> GetBoneLimits() const override { return limits; }

	Anm::CPoseBuffer placed;
	Mth::Vector placedAt{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector readAt{0.0f, 0.0f, 0.0f, 0.0f};
	float heldY = 0.0f;
	uint32_t state = Anm::kRagdollStateAnimated;
	float weight = 1.0f;
	int drives = 0;
	std::vector<Anm::ERagdollDrive> driveKinds;
	bool direct = false;
	std::vector<std::pair<float, float>> fixes;
	std::vector<float> factors;
	std::vector<int16_t> simulated{-1};
	std::vector<uint8_t> limits = std::vector<uint8_t>(kBones * 7, 0);
};

class COwner final : public Anm::IAnimTreeOwner, public Anm::IAnimLibrary
{
public:
	// A chain of three bones of those names.
	explicit COwner(std::array<uint32_t, kBones> names = {0x100, 0x200, 0x300})
	{
		for (int i = 0; i < kBones; ++i)
			kept.Add(i);
		TestSupport::CSkeletonImage image;
		image.Bone(names[0], 0).Bone(names[1], names[0]).Bone(names[2], names[1]);
		Core::SImageError error;
		EXPECT_TRUE(m_skeleton.Load(image.Build(), false, error));
	}
	Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t, bool) override { return nullptr; }
	std::recursive_mutex& SourceLock() override { return m_lock; }
	const Gfx::CSkeletonData* GetSkeletonData() const override { return &m_skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return &kept; }
	uint32_t GetFallbackAnim() const override { return 0; }
	Anm::IAnimLibrary& GetAnimLibrary() override { return *this; }
	float GetAnimDuration(uint32_t) override { return 1.0f; }
	void RegisterNamedNode(uint32_t, Anm::CBaseAnimNode*) override {}
	void UnregisterNamedNode(uint32_t, Anm::CBaseAnimNode*) override {}
	float GetSyncValue(uint32_t) override { return 0.0f; }
	void SetSyncValue(uint32_t, float) override {}
	uint32_t GetDefaultAnimName() const override { return 0; }
	Anm::CActiveValueSource* FindActiveValueSource(uint32_t) override { return nullptr; }
	uint64_t GetFrameCount() const override { return 1; }
	Script::CStruct* FindGlobalStructure(uint32_t) override { return nullptr; }
	Script::CArray* FindGlobalArray(uint32_t) override { return nullptr; }
	Gfx::IEventKeyOwner* GetEventKeyOwner() override { return nullptr; }
	void CountMotionSource(int) override {}
	Mth::Vector GetMotionScale() const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
	Anm::IAnimRagdoll* GetRagdoll() override { return ragdoll; }
	Anm::INetRagdollFeed* GetNetRagdollFeed() override { return feed; }
	// Captured poses go to `captured`, as the animation-tree component hands them to its feed.
	void PublishCapturedPose(const Anm::CPoseBuffer& pose) override
	{
		if (captured != nullptr)
			captured->Publish(pose, kBones);
	}
	int GetObjectIndex() const override { return index; }
	bool GetLocalNetPlayerPosition(Mth::Vector* out) override
	{
		if (localPlayer)
			*out = *localPlayer;
		return localPlayer.has_value();
	}
	void SetObjectPosition(const Mth::Vector& at) override { position = at; }
	void SetSkeletonOverrideMatrix(const Mth::Matrix& matrix) override { override = matrix; }
	int32_t GetGlobalInteger(uint32_t name) override { return name == Anm::kNetRagdollFromShownGlobal ? fromShown : 0; }
	std::span<Anm::CPoseSnapshot> GetPoseSnapshots() override { return snapshots; }

	Gfx::CBoneIndexList kept;
	// The pose-capture nodes' snapshots: two to take.
	std::array<Anm::CPoseSnapshot, 2> snapshots;
	Anm::IAnimRagdoll* ragdoll = nullptr;
	Anm::INetRagdollFeed* feed = nullptr;
	Anm::CCapturedPoseFeed* captured = nullptr;
	int index = 0;
	int32_t fromShown = 0;
	std::optional<Mth::Vector> localPlayer;
	std::optional<Mth::Vector> position;
	std::optional<Mth::Matrix> override;

private:
	std::recursive_mutex m_lock;
	Gfx::CSkeletonData m_skeleton;
};

// The pose the child left: every bone unturned at the origin, bone 1 at half weight.
Anm::CPoseBuffer ChildPose()
{
	Anm::CPoseBuffer pose;
	for (int i = 0; i < kBones; ++i)
	{
		pose.rotations[static_cast<size_t>(i)] = Mth::Quat();
		pose.translations[static_cast<size_t>(i)] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		pose.boneWeights[static_cast<size_t>(i)] = 1.0f;
	}
	return pose;
}

std::unique_ptr<Anm::CBaseAnimNode> MakeNode(COwner& owner)
{
	Script::CStruct structure;
	structure.AddChecksum("type"_crc, "Ragdoll"_crc);
	Anm::CNodeDesc desc;
	desc.node = &structure;
	std::string fault;
	auto node = Anm::CreateAnimNode(owner, desc, "tree ragdoll", &fault);
	EXPECT_NE(node, nullptr) << fault;
	return node;
}

// Runs the node's post-process as its job would, after one update.
Anm::CPoseBuffer RunNode(Anm::CBaseAnimNode& node)
{
	node.Update(1.0f / 60.0f);
	Anm::CPoseBuffer pose = ChildPose();
	node.PostProcess(pose);
	return pose;
}

TEST(RagdollAnimNode, TheStateDecidesWhatTheRagdollDoesToThePose)
{
	using Anm::ERagdollDrive;
	const float half = std::sqrt(0.5f);
	const struct
	{
		uint32_t state;
		float weight;
		bool simulatedBone2;
		bool direct; // the ragdoll asks for the pose at once
		std::optional<ERagdollDrive> drive;
		float rotationY1; // bone 1's output turn (y of its quaternion)
		float translationY2;
	} cases[] = {
	    // Animated: the bodies are keyframed after the animation, the animation is the output...
	    {Anm::kRagdollStateAnimated, 1.0f, false, false, ERagdollDrive::Keyframe, 0.0f, 0.0f},
	    // ... set there at once when the ragdoll was just placed...
	    {Anm::kRagdollStateAnimated, 1.0f, false, true, ERagdollDrive::Place, 0.0f, 0.0f},
	    // ... except for the simulated bones, which show the physics pose.
	    {Anm::kRagdollStateAnimated, 1.0f, true, false, ERagdollDrive::Keyframe, 0.0f, 1.0f},
	    {Anm::kRagdollStateAnimatedActive, 1.0f, false, false, ERagdollDrive::Keyframe, 0.0f, 0.0f},
	    // Limp: nothing is driven, the physics pose is the output.
	    {Anm::kRagdollStateLimp, 1.0f, false, false, std::nullopt, half, 1.0f},
	    {Anm::kRagdollStateLimp, 1.0f, false, true, std::nullopt, half, 1.0f},
	    // Powered: the pose is the motors' target, even just after a placing; the physics pose is the output.
	    {Anm::kRagdollStatePowered, 1.0f, false, false, ERagdollDrive::MotorTarget, half, 1.0f},
	    {Anm::kRagdollStatePowered, 1.0f, false, true, ERagdollDrive::MotorTarget, half, 1.0f},
	    // Blended at a quarter: a quarter of the way.
	    {Anm::kRagdollStateBlended, 0.25f, false, false, ERagdollDrive::Keyframe, 0.0f, 0.25f},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.state << (c.direct ? " placed" : ""));
		COwner owner;
		CFakeRagdoll ragdoll;
		ragdoll.state = c.state;
		ragdoll.weight = c.weight;
		ragdoll.direct = c.direct;
		if (c.simulatedBone2)
			ragdoll.simulated = {2, -1};
		owner.ragdoll = &ragdoll;
		auto node = MakeNode(owner);
		ASSERT_NE(node, nullptr);
		const Anm::CPoseBuffer pose = RunNode(*node);
		if (c.drive)
		{
			ASSERT_EQ(ragdoll.driveKinds.size(), 1u);
			EXPECT_EQ(ragdoll.driveKinds[0], *c.drive);
		}
		else
		{
			EXPECT_TRUE(ragdoll.driveKinds.empty());
		}
		// Every frame the joints pulled apart by more than 5 cm close by four fifths of the gap.
		ASSERT_EQ(ragdoll.fixes.size(), 1u);
		EXPECT_EQ(ragdoll.fixes[0], (std::pair{0.05f, 0.8f}));
		if (c.state == Anm::kRagdollStateBlended)
		{
			// A normalised blend a quarter of the way to the quarter turn.
			EXPECT_GT(pose.rotations[1].y, 0.0f);
			EXPECT_LT(pose.rotations[1].y, half);
		}
		else
		{
			EXPECT_NEAR(pose.rotations[1].y, c.rotationY1, 1e-6f);
		}
		EXPECT_NEAR(pose.translations[2].y, c.translationY2, 1e-6f);
		EXPECT_EQ(pose.boneWeights[0], 1.0f);
	}
}

// Below full blend each bone shows the physics pose by its factor times the blend level; a bone the animation left
// empty takes the physics pose whole. At full blend the physics pose replaces the output, bone weights and all.
TEST(RagdollAnimNode, BonesBlendThePhysicsPoseByTheirFactors)
{
	const struct
	{
		const char* what;
		float weight;
		float factor2;      // bone 2's factor
		float childWeight2; // bone 2's weight in the child's pose
		float y2;           // bone 2's output height (the physics pose holds it at 1)
		float outWeight2;
	} cases[] = {
	    {"half blend, whole factor", 0.5f, 1.0f, 1.0f, 0.5f, 1.0f},
	    {"half blend, half factor", 0.5f, 0.5f, 1.0f, 0.25f, 1.0f},
	    {"a bone of factor 0 keeps the animation", 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
	    {"a bone of factor 0 keeps even an empty one", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
	    {"an empty bone takes the physics pose whole", 0.5f, 0.5f, 0.0f, 1.0f, 1.0f},
	    {"full blend ignores the factors", 1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		COwner owner;
		CFakeRagdoll ragdoll;
		ragdoll.state = Anm::kRagdollStateBlended;
		ragdoll.weight = c.weight;
		ragdoll.factors = {1.0f, 1.0f, c.factor2};
		owner.ragdoll = &ragdoll;
		auto node = MakeNode(owner);
		ASSERT_NE(node, nullptr);
		node->Update(1.0f / 60.0f);
		Anm::CPoseBuffer pose = ChildPose();
		pose.boneWeights[2] = c.childWeight2;
		node->PostProcess(pose);
		EXPECT_NEAR(pose.translations[2].y, c.y2, 1e-6f);
		EXPECT_EQ(pose.boneWeights[2], c.outWeight2);
	}
}

TEST(RagdollAnimNode, TurnLimitsKeepOnlyTheAllowedDirections)
{
	const float half = std::sqrt(0.5f);
	// Bone 1's physics turn is a quarter about +y: allowed in +y it stays, allowed only in -y (or nothing) it goes.
	const struct
	{
		int flag; // 1 + 2 x axis + (0 positive, 1 negative); 0 none
		float y;
	} cases[] = {{3, half}, {4, 0.0f}, {0, 0.0f}, {1, 0.0f}};
	for (const auto& c : cases)
	{
		COwner owner;
		CFakeRagdoll ragdoll;
		ragdoll.simulated = {1, -1};
		ragdoll.limits[7] = 1;
		if (c.flag != 0)
			ragdoll.limits[7 + static_cast<size_t>(c.flag)] = 1;
		owner.ragdoll = &ragdoll;
		auto node = MakeNode(owner);
		ASSERT_NE(node, nullptr);
		const Anm::CPoseBuffer pose = RunNode(*node);
		EXPECT_NEAR(pose.rotations[1].y, c.y, 1e-5f) << c.flag;
	}
}

// On an object of index below 8 two bones take the limited turn of a third instead of their own: the one after it in
// the list at once, the one before it a frame late. Other objects keep their own.
TEST(RagdollAnimNode, TwoBonesTakeTheLimitedTurnOfAThirdOnTheFirstEightObjects)
{
	const float half = std::sqrt(0.5f);
	const struct
	{
		int index;
		float firstFrame0;  // bone 0's turn (y) on the first frame
		float secondFrame0; // and on the second
		float bone2;        // bone 2's
	} cases[] = {{0, 0.0f, half, half}, {7, 0.0f, half, half}, {8, 0.0f, 0.0f, 0.0f}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.index);
		// Bone 1 keeps the turn; 0 and 2 take it. The ragdoll turns bone 1 a quarter about y and leaves the others.
		COwner owner({0x5FE7ED84, 0xBE3E3F45, 0xA5E8D0E7});
		owner.index = c.index;
		CFakeRagdoll ragdoll;
		ragdoll.simulated = {0, 1, 2, -1};
		for (size_t b = 0; b < kBones; ++b)
			std::fill_n(ragdoll.limits.begin() + static_cast<std::ptrdiff_t>(b * 7), 7, uint8_t{1});
		owner.ragdoll = &ragdoll;
		auto node = MakeNode(owner);
		ASSERT_NE(node, nullptr);
		Anm::CPoseBuffer first = RunNode(*node);
		EXPECT_NEAR(first.rotations[1].y, half, 1e-5f);
		EXPECT_NEAR(first.rotations[0].y, c.firstFrame0, 1e-5f);
		EXPECT_NEAR(first.rotations[2].y, c.bone2, 1e-5f);
		Anm::CPoseBuffer second = RunNode(*node);
		EXPECT_NEAR(second.rotations[0].y, c.secondFrame0, 1e-5f);
	}
}

TEST(RagdollAnimNode, WithoutARagdollOrInTheEmptyStateThePosePasses)
{
	COwner owner;
	auto node = MakeNode(owner);
	ASSERT_NE(node, nullptr);
	const Anm::CPoseBuffer pose = RunNode(*node);
	EXPECT_EQ(pose.rotations[1].y, 0.0f);
	EXPECT_EQ(pose.translations[2].y, 0.0f);

	CFakeRagdoll ragdoll;
	ragdoll.state = Anm::kRagdollStateEmpty;
	owner.ragdoll = &ragdoll;
	const Anm::CPoseBuffer empty = RunNode(*node);
	EXPECT_EQ(ragdoll.drives, 0);
	EXPECT_EQ(empty.translations[2].y, 0.0f);
}

// Every bone of a pose at x.
Anm::CPoseBuffer PoseAt(float x)
{
	Anm::CPoseBuffer pose = ChildPose();
	for (int i = 0; i < kBones; ++i)
		pose.translations[static_cast<size_t>(i)].x = x;
	return pose;
}

// A node of `type` over `children` blank children.
std::unique_ptr<Anm::CBaseAnimNode> MakeHolder(COwner& owner, uint32_t type, uint32_t children)
{
	Script::CStruct structure;
	structure.AddChecksum("type"_crc, type);
	Script::CArray kids;
	kids.SetSizeAndType(children, Script::ESymbolType::Structure);
	for (uint32_t i = 0; i < children; ++i)
	{
		auto* child = new Script::CStruct;
		child->AddChecksum("type"_crc, "Blank"_crc);
		kids.SetStructure(i, child);
	}
	if (children > 0)
		structure.AddArray(0, &kids);
	Anm::CNodeDesc desc;
	desc.node = &structure;
	std::string fault;
	auto node = Anm::CreateAnimNode(owner, desc, "tree holder", &fault);
	EXPECT_NE(node, nullptr) << fault;
	return node;
}

float Held(Anm::CBaseAnimNode& node, float x)
{
	Anm::CPoseBuffer pose = PoseAt(x);
	node.PostProcess(pose);
	return pose.translations[1].x;
}

TEST(PoseCaptureAnimNode, RecordsItsChildUntilCapturedThenHoldsTheLastPose)
{
	COwner owner;
	auto node = MakeHolder(owner, "PoseCapture"_crc, 1);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(Held(*node, 1.0f), 1.0f);
	EXPECT_EQ(Held(*node, 2.0f), 2.0f);
	EXPECT_TRUE(node->CallMemberFunction(0x163B4E3C, nullptr, nullptr));
	EXPECT_EQ(node->GetChildCount(), 0u);
	EXPECT_EQ(Held(*node, 5.0f), 2.0f);

	// With two children the capture does nothing.
	auto two = MakeHolder(owner, "PoseCapture"_crc, 2);
	ASSERT_NE(two, nullptr);
	EXPECT_TRUE(two->CallMemberFunction(0x163B4E3C, nullptr, nullptr));
	EXPECT_EQ(two->GetChildCount(), 2u);
}

TEST(CatchAndReleaseAnimNode, RecordsWhileReleasedAndHoldsWhileCaught)
{
	COwner owner;
	auto node = MakeHolder(owner, "CatchAndRelease"_crc, 1);
	ASSERT_NE(node, nullptr);
	// Caught before it ever recorded: an empty pose (buffer weight 0).
	EXPECT_TRUE(node->CallMemberFunction(0x0125B4B0, nullptr, nullptr));
	Anm::CPosePass pass;
	ASSERT_TRUE(pass.BeginPass(owner));
	Anm::CPoseBuffer* buffer = pass.TakePoseBuffer();
	ASSERT_NE(buffer, nullptr);
	node->QueueJobs(pass, &buffer, 0.0f);
	EXPECT_EQ(buffer->bufferWeight, 0.0f);
	EXPECT_EQ(pass.GetJobCount(), 0);
	pass.EndJobPass();

	const struct
	{
		uint32_t call; // 0: none
		float given;
		float shown;
	} steps[] = {
	    {0x31110A96, 2.0f, 2.0f}, // released: the child's pose passes and is recorded
	    {0x0125B4B0, 7.0f, 2.0f}, // caught: the recorded pose
	    {0, 8.0f, 2.0f},          {0x31110A96, 3.0f, 3.0f}, {0x0125B4B0, 9.0f, 3.0f},
	};
	for (const auto& step : steps)
	{
		if (step.call != 0)
		{
			EXPECT_TRUE(node->CallMemberFunction(step.call, nullptr, nullptr));
		}
		EXPECT_EQ(Held(*node, step.given), step.shown) << step.given;
	}
}

// The poses are kept in the owner's snapshots, taken from the last one towards the first, each while its node lives. A
// node that found none free passes its child without recording and, frozen, plays an empty pose.
TEST(PoseCaptureAnimNode, SnapshotsAreTheOwnersOnePerNodeWhileItLives)
{
	COwner owner;
	auto first = MakeHolder(owner, "PoseCapture"_crc, 1);
	auto second = MakeHolder(owner, "CatchAndRelease"_crc, 1);
	auto third = MakeHolder(owner, "PoseCapture"_crc, 1);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	ASSERT_NE(third, nullptr);
	EXPECT_TRUE(owner.snapshots[0].used);
	EXPECT_TRUE(owner.snapshots[1].used);

	// What the first records lands in the owner's last snapshot.
	EXPECT_EQ(Held(*first, 4.0f), 4.0f);
	EXPECT_EQ(owner.snapshots[1].translations[1].x, 4.0f);
	EXPECT_EQ(owner.snapshots[0].translations[1].x, 0.0f);

	// The third has none: its child passes, nothing is recorded, and once captured it plays an empty pose.
	const auto queue = [&](Anm::CBaseAnimNode& node)
	{
		Anm::CPosePass pass;
		EXPECT_TRUE(pass.BeginPass(owner));
		Anm::CPoseBuffer* buffer = pass.TakePoseBuffer();
		EXPECT_NE(buffer, nullptr);
		node.QueueJobs(pass, &buffer, 0.0f);
		const std::pair<int, float> queued{pass.GetJobCount(), buffer->bufferWeight};
		pass.EndJobPass();
		return queued;
	};
	// Recording queues jobs past the child's.
	const int child = queue(*third).first;
	EXPECT_GT(queue(*first).first, child);
	EXPECT_TRUE(third->CallMemberFunction(0x163B4E3C, nullptr, nullptr));
	EXPECT_EQ(queue(*third), (std::pair{0, 0.0f}));

	// The first gone, its snapshot is free again for the next node.
	first.reset();
	EXPECT_FALSE(owner.snapshots[1].used);
	auto fourth = MakeHolder(owner, "PoseCapture"_crc, 1);
	ASSERT_NE(fourth, nullptr);
	EXPECT_TRUE(owner.snapshots[1].used);
	EXPECT_GT(queue(*fourth).first, child);
}

// ---- Network ragdoll

// Snapshots handed over as they arrive, on a clock the test sets.
class CFeed final : public Anm::INetRagdollFeed
{
public:
	uint32_t NowMs() const override { return now; }
	bool NextSnapshot(Anm::SNetRagdollSnapshot& out) override
	{
		if (waiting.empty())
			return false;
		out = waiting.front();
		waiting.erase(waiting.begin());
		return true;
	}

	uint32_t now = 0;
	std::vector<Anm::SNetRagdollSnapshot> waiting;
};

// Bone 1 turned by `angle` about y, the root at x.
Anm::SNetRagdollSnapshot Snapshot(float angle, float rootX)
{
	Anm::SNetRagdollSnapshot snapshot;
	snapshot.rootPosition = Mth::Vector(rootX, 0.0f, 0.0f, 1.0f);
	snapshot.bones.resize(kBones);
	snapshot.bones[1].rotation = Mth::Quat(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
	return snapshot;
}

std::unique_ptr<Anm::CBaseAnimNode> MakeNetNode(COwner& owner)
{
	Script::CStruct structure;
	structure.AddChecksum("type"_crc, "NetRagdoll"_crc);
	Anm::CNodeDesc desc;
	desc.node = &structure;
	std::string fault;
	auto node = Anm::CreateAnimNode(owner, desc, "tree net", &fault);
	EXPECT_NE(node, nullptr) << fault;
	return node;
}

// Whether the node gives a pose this frame (false: an empty one).
bool GivesPose(COwner& owner, Anm::CBaseAnimNode& node)
{
	Anm::CPosePass pass;
	EXPECT_TRUE(pass.BeginPass(owner));
	Anm::CPoseBuffer* buffer = pass.TakePoseBuffer();
	EXPECT_NE(buffer, nullptr);
	node.QueueJobs(pass, &buffer, 0.0f);
	const bool gives = buffer->bufferWeight != 0.0f && pass.GetJobCount() == 1;
	pass.EndJobPass();
	return gives;
}

TEST(NetRagdollAnimNode, PlaysBetweenTheLastTwoSnapshotsAndHoldsTheNewest)
{
	const float quarter = 1.5707964f;
	COwner owner;
	CFeed feed;
	owner.feed = &feed;
	CFakeRagdoll ragdoll;
	owner.ragdoll = &ragdoll;
	auto node = MakeNetNode(owner);
	ASSERT_NE(node, nullptr);

	// Snapshots arrive every 100 ms; bone 1 turns from nothing to a quarter about y and the root moves 2 along x.
	const struct
	{
		const char* what;
		uint32_t now;
		bool arrives;
		float angle;  // of the snapshot arriving
		float rootX;  // of the snapshot arriving
		bool gives;   // a pose at all
		float shownY; // bone 1's turn shown (y of its quaternion)
		float shownX; // the root shown
	} steps[] = {
	    {"the first", 1000, true, 0.0f, 0.0f, false, 0.0f, 0.0f},
	    {"the second", 1100, true, 0.0f, 0.0f, false, 0.0f, 0.0f},
	    // From the third on: t = (now - newest) / (newest - previous), the previous one shown as the newest arrives.
	    {"the third", 1200, true, quarter, 2.0f, true, 0.0f, 0.0f},
	    {"half way", 1250, false, 0.0f, 0.0f, true, std::sin(quarter * 0.25f), 1.0f},
	    {"all the way", 1300, false, 0.0f, 0.0f, true, std::sin(quarter * 0.5f), 2.0f},
	    // No snapshot for long: the newest is held, never run past.
	    {"stale", 5000, false, 0.0f, 0.0f, true, std::sin(quarter * 0.5f), 2.0f},
	    // The next one after the long gap starts from the held pose and takes the whole gap to arrive.
	    {"after the gap", 5000, true, 0.0f, 4.0f, true, std::sin(quarter * 0.5f), 2.0f},
	    {"half the gap", 6900, false, 0.0f, 0.0f, true, std::sin(quarter * 0.25f), 3.0f},
	};
	for (const auto& step : steps)
	{
		SCOPED_TRACE(step.what);
		feed.now = step.now;
		if (step.arrives)
			feed.waiting.push_back(Snapshot(step.angle, step.rootX));
		node->Update(1.0f / 60.0f);
		EXPECT_TRUE(feed.waiting.empty());
		ASSERT_EQ(GivesPose(owner, *node), step.gives);
		if (!step.gives)
			continue;
		Anm::CPoseBuffer pose = ChildPose();
		node->PostProcess(pose);
		EXPECT_NEAR(pose.rotations[1].y, step.shownY, 1e-5f);
		EXPECT_NEAR(pose.rotations[0].w, 1.0f, 1e-6f);
		EXPECT_NEAR(pose.translations[0].x, step.shownX, 1e-5f);
		EXPECT_EQ(pose.boneWeights[2], 1.0f);
	}
}

// A snapshot arriving before the pose reached the newest: by default the pose jumps to the newest and goes on from
// there; with the global set it goes on from where it was shown.
TEST(NetRagdollAnimNode, ANewSnapshotGoesOnFromTheNewestOrFromThePoseShown)
{
	const float quarter = 1.5707964f;
	for (const int32_t fromShown : {0, 1})
	{
		SCOPED_TRACE(fromShown);
		COwner owner;
		owner.fromShown = fromShown;
		CFeed feed;
		owner.feed = &feed;
		CFakeRagdoll ragdoll;
		owner.ragdoll = &ragdoll;
		auto node = MakeNetNode(owner);
		ASSERT_NE(node, nullptr);
		const auto shownY = [&](uint32_t now, bool arrives)
		{
			feed.now = now;
			if (arrives)
				feed.waiting.push_back(Snapshot(quarter, 0.0f));
			node->Update(1.0f / 60.0f);
			Anm::CPoseBuffer pose = ChildPose();
			node->PostProcess(pose);
			return pose.rotations[1].y;
		};
		feed.waiting = {Snapshot(0.0f, 0.0f), Snapshot(0.0f, 0.0f)};
		feed.now = 1000;
		node->Update(1.0f / 60.0f);
		feed.now = 1100;
		feed.waiting = {Snapshot(0.0f, 0.0f)};
		node->Update(1.0f / 60.0f);
		// The third turns bone 1 a quarter; half way there at 1150, the fourth arrives with the same turn.
		EXPECT_NEAR(shownY(1100, true), 0.0f, 1e-6f);
		EXPECT_NEAR(shownY(1150, false), std::sin(quarter * 0.25f), 1e-5f);
		EXPECT_NEAR(shownY(1150, true), fromShown != 0 ? std::sin(quarter * 0.25f) : std::sin(quarter * 0.5f), 1e-5f);
	}
}

TEST(NetRagdollAnimNode, MalformedSnapshotsAreRefusedAndMissingOnesLeaveAnEmptyPose)
{
	const float nan = std::nanf("");
	Anm::SNetRagdollSnapshot tooMany = Snapshot(0.0f, 0.0f);
	tooMany.bones.resize(Anm::kNetRagdollMaxBones + 1);
	Anm::SNetRagdollSnapshot badRoot = Snapshot(0.0f, nan);
	Anm::SNetRagdollSnapshot badTurn = Snapshot(0.0f, 0.0f);
	badTurn.bones[2].rotation.x = std::numeric_limits<float>::infinity();
	Anm::SNetRagdollSnapshot badMatrix = Snapshot(0.0f, 0.0f);
	badMatrix.rootMatrix[3].y = nan;
	const struct
	{
		const char* what;
		const Anm::SNetRagdollSnapshot* snapshot;
		const char* said;
	} cases[] = {
	    {"too many bones", &tooMany, "36 bones, more than 35"},
	    {"a root that is not a number", &badRoot, "not a finite number"},
	    {"an endless turn", &badTurn, "not a finite number"},
	    {"a root matrix that is not a number", &badMatrix, "not a finite number"},
	};
	EXPECT_EQ(Anm::CheckNetRagdollSnapshot(Snapshot(0.0f, 0.0f)), "");
	EXPECT_EQ(Anm::CheckNetRagdollSnapshot(Anm::SNetRagdollSnapshot{}), "");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Core::ResetLogOnce();
		LogTest::CLogCapture log;
		COwner owner;
		CFeed feed;
		owner.feed = &feed;
		CFakeRagdoll ragdoll;
		owner.ragdoll = &ragdoll;
		auto node = MakeNetNode(owner);
		ASSERT_NE(node, nullptr);
		// Two good snapshots and a bad one, twice: the bad ones count for nothing, so the node never has three.
		for (uint32_t i = 0; i < 2; ++i)
		{
			feed.now = 1000 + 100 * i;
			feed.waiting = {Snapshot(0.0f, 1.0f), *c.snapshot};
			node->Update(1.0f / 60.0f);
			if (i == 0)
			{
				EXPECT_FALSE(GivesPose(owner, *node));
			}
		}
		EXPECT_EQ(log.Count(c.said), 1);
		// The third good one: the pose is the good ones', untouched by the refused.
		feed.now = 1200;
		feed.waiting = {Snapshot(0.0f, 1.0f)};
		node->Update(1.0f / 60.0f);
		ASSERT_TRUE(GivesPose(owner, *node));
		Anm::CPoseBuffer pose = ChildPose();
		node->PostProcess(pose);
		EXPECT_NEAR(pose.translations[0].x, 1.0f, 1e-6f);
		EXPECT_TRUE(std::isfinite(pose.rotations[2].x));
	}

	// Without a feed nothing arrives: an empty pose.
	COwner owner;
	CFakeRagdoll ragdoll;
	owner.ragdoll = &ragdoll;
	auto node = MakeNetNode(owner);
	ASSERT_NE(node, nullptr);
	node->Update(1.0f / 60.0f);
	node->Update(1.0f / 60.0f);
	EXPECT_FALSE(GivesPose(owner, *node));
}

// Three snapshots 100 ms apart; the root matrix of the last two: none, then a quarter turn about y at x = 4.
void FeedThree(CFeed& feed, Anm::CBaseAnimNode& node)
{
	for (uint32_t i = 0; i < 3; ++i)
	{
		Anm::SNetRagdollSnapshot snapshot = Snapshot(i == 2 ? 1.0f : 0.0f, 0.0f);
		if (i == 2)
		{
			snapshot.rootMatrix.SetAxisRotation(Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f), 1.5707964f);
			snapshot.rootMatrix[3] = Mth::Vector(4.0f, 0.0f, 0.0f, 1.0f);
		}
		feed.now = 1000 + 100 * i;
		feed.waiting.push_back(snapshot);
		node.Update(1.0f / 60.0f);
	}
}

TEST(NetRagdollAnimNode, PlacesTheObjectGoesThroughTheRagdollAndSetsTheRootMatrix)
{
	const struct
	{
		const char* what;
		int index;
		std::optional<Mth::Vector> localPlayer;
		std::optional<Mth::Vector> moved; // where the object is put; none: it stays
	} cases[] = {
	    {"no network game", 2, std::nullopt, std::nullopt},
	    {"beside the local player", 2, Mth::Vector(10.0f, 1.0f, 5.0f, 1.0f), Mth::Vector(16.0f, 1.0f, 5.0f, 1.0f)},
	    {"index 0 on the local player", 0, Mth::Vector(10.0f, 1.0f, 5.0f, 1.0f), Mth::Vector(10.0f, 1.0f, 5.0f, 1.0f)},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		COwner owner;
		CFeed feed;
		owner.feed = &feed;
		owner.index = c.index;
		owner.localPlayer = c.localPlayer;
		CFakeRagdoll ragdoll;
		ragdoll.heldY = 7.0f;
		owner.ragdoll = &ragdoll;
		auto node = MakeNetNode(owner);
		ASSERT_NE(node, nullptr);
		FeedThree(feed, *node);
		feed.now = 1250;
		node->Update(1.0f / 60.0f);
		ASSERT_TRUE(GivesPose(owner, *node));
		Anm::CPoseBuffer pose = ChildPose();
		node->PostProcess(pose);

		ASSERT_EQ(owner.position.has_value(), c.moved.has_value());
		if (c.moved)
		{
			EXPECT_FLOAT_EQ(owner.position->x, c.moved->x);
			EXPECT_FLOAT_EQ(owner.position->y, c.moved->y);
			EXPECT_FLOAT_EQ(owner.position->z, c.moved->z);
		}
		// The interpolated pose went into the ragdoll, both ways with the same offset below the world, and what the
		// ragdoll holds came back.
		const float index = static_cast<float>(c.index);
		for (const Mth::Vector* offset : {&ragdoll.placedAt, &ragdoll.readAt})
		{
			EXPECT_FLOAT_EQ(offset->x, 2.0f * index);
			EXPECT_FLOAT_EQ(offset->y, -50.0f);
			EXPECT_FLOAT_EQ(offset->z, 0.0f);
		}
		EXPECT_NEAR(ragdoll.placed.rotations[1].y, std::sin(0.25f), 1e-5f);
		EXPECT_NEAR(pose.translations[2].y, 7.0f, 1e-6f);

		// Half way between the root matrices: an eighth turn about y, at x = 2.
		ASSERT_TRUE(owner.override.has_value());
		Mth::Matrix expected;
		expected.SetAxisRotation(Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f), 1.5707964f * 0.5f);
		for (int row = 0; row < 3; ++row)
		{
			SCOPED_TRACE(row);
			EXPECT_NEAR((*owner.override)[row].x, expected[row].x, 1e-5f);
			EXPECT_NEAR((*owner.override)[row].y, expected[row].y, 1e-5f);
			EXPECT_NEAR((*owner.override)[row].z, expected[row].z, 1e-5f);
		}
		EXPECT_NEAR((*owner.override)[3].x, 2.0f, 1e-5f);
		EXPECT_NEAR((*owner.override)[3].w, 1.0f, 1e-6f);
	}

	// An object without a ragdoll plays nothing, however many snapshots came.
	COwner owner;
	CFeed feed;
	owner.feed = &feed;
	auto node = MakeNetNode(owner);
	ASSERT_NE(node, nullptr);
	FeedThree(feed, *node);
	EXPECT_FALSE(GivesPose(owner, *node));
}

TEST(NetRagdollAnimNode, PlaysThePosesAPoseCaptureNodeRecorded)
{
	COwner owner;
	Anm::CCapturedPoseFeed feed;
	owner.feed = &feed;
	owner.captured = &feed;
	CFakeRagdoll ragdoll;
	owner.ragdoll = &ragdoll;
	auto capture = MakeHolder(owner, "PoseCapture"_crc, 1);
	auto net = MakeNetNode(owner);
	ASSERT_NE(capture, nullptr);
	ASSERT_NE(net, nullptr);
	// Bone 1 recorded at x = 1, 2 and 4, 100 ms apart; the feed holds them until the network node takes them.
	const float recorded[] = {1.0f, 2.0f, 4.0f};
	for (size_t i = 0; i < 3; ++i)
	{
		feed.SetNow(static_cast<uint32_t>(1000 + 100 * i));
		EXPECT_EQ(Held(*capture, recorded[i]), recorded[i]);
		net->Update(1.0f / 60.0f);
	}
	ASSERT_TRUE(GivesPose(owner, *net));
	// Half an interval after the newest: half way from the second pose to the third. Bone 1 keeps its bind
	// translation; its rotation and the root come from the snapshots.
	feed.SetNow(1250);
	net->Update(1.0f / 60.0f);
	Anm::CPoseBuffer pose = ChildPose();
	net->PostProcess(pose);
	EXPECT_NEAR(pose.translations[0].x, 3.0f, 1e-6f);
	EXPECT_NEAR(pose.translations[1].x, 0.0f, 1e-6f);
	EXPECT_NEAR(pose.rotations[1].w, 1.0f, 1e-6f);

	// More poses than the feed holds: the oldest go.
	for (int i = 0; i < 6; ++i)
		Held(*capture, 1.0f);
	Anm::SNetRagdollSnapshot snapshot;
	int waiting = 0;
	while (feed.NextSnapshot(snapshot))
		++waiting;
	EXPECT_EQ(waiting, static_cast<int>(Anm::CCapturedPoseFeed::kHeld));
	EXPECT_EQ(snapshot.bones.size(), static_cast<size_t>(kBones));
}

} // namespace RagdollNodeTests
