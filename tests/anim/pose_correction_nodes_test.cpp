// The two-joint inverse-kinematics solver and the nodes that compute or correct a pose from outside numbers: the IK
// node, tension storage, the motion and vehicle sources and the facial node.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anim/anim_node_factory.h"
#include "anim/anim_tree.h"
#include "anim/ik_solver.h"
#include "anim_test_support.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "skeleton_image.h"

namespace PoseCorrectionNodesTests
{

using namespace AnimTestSupport;
using namespace Crc::literals;

// Scripts, bones and animations are looked up by checksum, so the tests keep readable names and
// hash them here.
uint32_t Name(const char* text) { return Crc::GenerateChecksumValue(text); }

// Meant for unit-scale numbers: the arms below are at most two units long.
constexpr float kTolerance = 1e-4f;
constexpr float kHalfPi = 1.5707964f;

// Leaves w out, so it works the same on a point (w 1) and on the difference of two points.
float Length(const Mth::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool Finite(const Mth::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Compares x, y and z only. The w written in the expected vectors of the tables is not checked.
void ExpectNear(const Mth::Vector& got, const Mth::Vector& want, float tolerance = kTolerance)
{
	EXPECT_NEAR(got.x, want.x, tolerance);
	EXPECT_NEAR(got.y, want.y, tolerance);
	EXPECT_NEAR(got.z, want.z, tolerance);
}

// The same rotation (q and -q are one).
void ExpectSameRotation(const Mth::Quat& got, const Mth::Quat& want)
{
	// For unit quaternions the dot product is the cosine of half the angle between the two turns,
	// so its absolute value is 1 only for the same rotation. Identity against a quarter turn gives
	// 0.707. The measure is flat near 1: a tolerance of 1e-4 still lets about 0.028 radians
	// through, so the position checks are the sharper ones.
	EXPECT_NEAR(std::fabs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1.0f, kTolerance)
	    << got.x << " " << got.y << " " << got.z << " " << got.w;
}

// An arm along x: shoulder (bone 0) at the origin, elbow (1) and hand (2) one unit further each, and a target bone
// (3) under the shoulder at `target`.
std::vector<uint8_t> ArmSkeleton(float upper = 1.0f, Mth::Vector target = {1.0f, 1.0f, 0.0f, 1.0f})
{
	TestSupport::CSkeletonImage image;
	image.Bone(Name("shoulder"), 0, {0.0f, 0.0f, 0.0f, 1.0f});
	image.Bone(Name("elbow"), Name("shoulder"), {upper, 0.0f, 0.0f, 1.0f});
	image.Bone(Name("hand"), Name("elbow"), {1.0f, 0.0f, 0.0f, 1.0f});
	// The target's translation is local to the shoulder. The bound shoulder sits at the origin
	// unturned, so the same numbers are also its model-space place. The default lies sqrt(2) away,
	// inside the arm's reach of 2.
	image.Bone(Name("target"), Name("shoulder"), target);
	return image.Build();
}

// ---- The solver against hand-computed poses

TEST(TwoJointIk, ReachesOrStretchesTowardsTheTargetAndStaysFinite)
{
	// Every row: the hinge about z unless given, no hinge limits.
	struct SCase
	{
		const char* what;
		float upper;           // first-joint-to-second-joint length
		Mth::Vector start;     // the hand's local translation under the elbow
		Mth::Vector target;    // where the hand should go
		Mth::Vector hand;      // where it ends
		float shoulderTurn;    // the shoulder's turn about z afterwards (radians), NaN when not checked
		Mth::Quat elbowTurn{}; // the elbow's local rotation before
		Mth::Vector hinge{0, 0, 1, 1};
	};
	// Serves two purposes in the table: as shoulderTurn it switches that check off, as part of
	// elbowTurn it is broken input the solver has to survive.
	const float nan = std::nanf("");
	const Mth::Vector x1(1, 0, 0, 1);
	const Mth::Vector y1(0, 1, 0, 1);
	// Worked for the first row: bones of 1 and 1 and a target sqrt(2) away give an elbow cosine of
	// (1 + 1 - 2) / 2 = 0, a right angle. The shoulder's quarter turn puts the elbow at (0, 1, 0)
	// and the hand one unit along x from it, at (1, 1, 0). Out of reach, the hand stops at the sum
	// of the lengths: 2 with an upper bone of 1, only 1 with an upper bone of 0.
	const SCase cases[] = {
	    {"in reach: elbow square, shoulder a quarter", 1, x1, {1, 1, 0, 1}, {1, 1, 0, 1}, kHalfPi},
	    {"out of reach: stretched towards it", 1, x1, {0, 3, 0, 1}, {0, 2, 0, 1}, kHalfPi},
	    {"already there: nothing moves", 1, x1, {2, 0, 0, 1}, {2, 0, 0, 1}, 0},
	    {"zero-length upper bone: a swing only", 0, x1, {0, 3, 0, 1}, {0, 1, 0, 1}, kHalfPi},
	    {"target on the shoulder: folded", 1, x1, {0, 0, 0, 1}, {0, 0, 0, 1}, nan},
	    {"zero hinge, bent arm: its own plane", 1, y1, {0, 1.2f, 0, 1}, {0, 1.2f, 0, 1}, nan, {}, {0, 0, 0, 1}},
	    {"hinge along the bone: its own plane", 1, y1, {0, 1.2f, 0, 1}, {0, 1.2f, 0, 1}, nan, {}, {1, 0, 0, 1}},
	    {"zero elbow rotation counts as none", 1, x1, {1, 1, 0, 1}, {1, 1, 0, 1}, kHalfPi, {0, 0, 0, 0}},
	    {"NaN elbow rotation counts as none", 1, x1, {0, 3, 0, 1}, {0, 2, 0, 1}, kHalfPi, {nan, 0, 0, 1}},
	    {"long elbow rotation turns as unit", 1, x1, {1, 1, 0, 1}, {1, 1, 0, 1}, kHalfPi, {0, 0, 0, 2}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		TestSupport::CSkeletonImage image;
		image.Bone(Name("shoulder"), 0, {0.0f, 0.0f, 0.0f, 1.0f});
		image.Bone(Name("elbow"), Name("shoulder"), {c.upper, 0.0f, 0.0f, 1.0f});
		image.Bone(Name("hand"), Name("elbow"), c.start);
		Gfx::CSkeletonData skeleton;
		Core::SImageError error;
		ASSERT_TRUE(skeleton.Load(image.Build(), true, error)) << error.Describe();
		// One transform per bone: the translations come from the skeleton's bind pose, so upper
		// and start of the row decide the shape of the arm, and only the elbow gets a rotation of
		// its own.
		std::vector<Anm::SPhysicsTransform> local(3);
		for (size_t i = 0; i < 3; ++i)
			local[i].translation = skeleton.GetBindTranslations()[i];
		local[1].rotation = c.elbowTurn;
		Anm::CIkPose pose;
		ASSERT_TRUE(pose.Set(local, skeleton, 3));
		Anm::STwoJointIk chain;
		chain.firstJoint = 0;
		chain.secondJoint = 1;
		chain.endBone = 2;
		chain.hingeAxis = c.hinge;
		chain.endTarget = c.target;
		ASSERT_TRUE(Anm::SolveTwoJoints(pose, chain));
		// Only the hand is compared with a known place, so the shoulder and the elbow need this
		// check of their own to catch a NaN or an infinity.
		for (int bone = 0; bone < 3; ++bone)
			EXPECT_TRUE(Finite(pose.GetModelPosition(bone))) << bone;
		ExpectNear(pose.GetModelPosition(2), c.hand);
		if (!std::isnan(c.shoulderTurn))
			ExpectSameRotation(pose.GetModelRotation(0), AxisAngle(0, 0, 1, c.shoulderTurn));
	}
}

TEST(TwoJointIk, HingeLimitsGainsAndBadChains)
{
	Gfx::CSkeletonData skeleton;
	Core::SImageError error;
	ASSERT_TRUE(skeleton.Load(ArmSkeleton(), true, error)) << error.Describe();
	std::vector<Anm::SPhysicsTransform> local(4);
	for (size_t i = 0; i < 4; ++i)
		local[i].translation = skeleton.GetBindTranslations()[i];
	// Builds a fresh pose from `local` on each call and takes the chain by value, so no case sees
	// what an earlier one moved. The hand's position is returned whether or not the solver
	// accepted the chain, which lets the refused cases show that the pose stayed put.
	const auto solve = [&](Anm::STwoJointIk chain, bool* solved = nullptr)
	{
		Anm::CIkPose pose;
		EXPECT_TRUE(pose.Set(local, skeleton, 4));
		const bool ok = Anm::SolveTwoJoints(pose, chain);
		if (solved != nullptr)
			*solved = ok;
		return pose.GetModelPosition(2);
	};
	// firstJoint is not set here, so the struct's default has to name the shoulder, bone 0. The
	// limits and gains also keep their defaults unless a case changes them.
	Anm::STwoJointIk arm;
	arm.secondJoint = 1;
	arm.endBone = 2;
	arm.hingeAxis = {0.0f, 0.0f, 1.0f, 1.0f};

	// A target close to the shoulder wants a sharp elbow (about 29 degrees); a minimum hinge angle of 90 degrees
	// (cosine 0) holds the hand sqrt(2) from the shoulder, still pointing at the target.
	Anm::STwoJointIk limited = arm;
	// Without the limit the elbow's cosine would be (1 + 1 - 0.25) / 2 = 0.875. Held at cosine 0,
	// the distance from shoulder to hand is sqrt(1 + 1) instead of 0.5.
	limited.endTarget = {0.5f, 0.0f, 0.0f, 1.0f};
	limited.cosMinHingeAngle = 0.0f;
	ExpectNear(solve(limited), {std::sqrt(2.0f), 0.0f, 0.0f, 1.0f});
	// Limits given the wrong way round are the same limits.
	std::swap(limited.cosMinHingeAngle, limited.cosMaxHingeAngle);
	ExpectNear(solve(limited), {std::sqrt(2.0f), 0.0f, 0.0f, 1.0f});

	// Gains of 0 leave the arm as it was.
	Anm::STwoJointIk still = arm;
	// This target is within reach and would move the hand to (1, 1, 0), so a hand still at (2, 0,
	// 0) is the work of the gains alone.
	still.endTarget = {1.0f, 1.0f, 0.0f, 1.0f};
	still.firstJointGain = 0.0f;
	still.secondJointGain = 0.0f;
	ExpectNear(solve(still), {2.0f, 0.0f, 0.0f, 1.0f});

	// A bone outside the pose or a target that is not a number: refused, the pose unchanged.
	struct SBad
	{
		const char* what;
		int endBone;
		Mth::Vector target;
	};
	// The pose holds four bones, 0 to 3, so 9 and -1 fall outside it on either side. The other two
	// rows name a good bone and spoil only the target.
	const SBad bad[] = {
	    {"end bone past the pose", 9, {1.0f, 1.0f, 0.0f, 1.0f}},
	    {"negative bone", -1, {1.0f, 1.0f, 0.0f, 1.0f}},
	    {"target not a number", 2, {std::nanf(""), 1.0f, 0.0f, 1.0f}},
	    {"infinite target", 2, {INFINITY, 1.0f, 0.0f, 1.0f}},
	};
	for (const SBad& b : bad)
	{
		SCOPED_TRACE(b.what);
		Anm::STwoJointIk chain = arm;
		chain.endBone = b.endBone;
		chain.endTarget = b.target;
		bool solved = true;
		ExpectNear(solve(chain, &solved), {2.0f, 0.0f, 0.0f, 1.0f});
		EXPECT_FALSE(solved);
	}
}

// ---- A tree owner over a configurable skeleton and animations

class CNodeOwner final : public Anm::IAnimTreeOwner,
                         public Anm::IAnimLibrary,
                         public Anm::IVehicleWheels,
                         public Anm::IVoiceLoudness
{
public:
	// EXPECT rather than ASSERT, because a fatal assertion returns from its function and a
	// constructor cannot do that.
	explicit CNodeOwner(const std::vector<uint8_t>& skeleton)
	{
		Core::SImageError error;
		EXPECT_TRUE(m_skeleton.Load(skeleton, true, error)) << error.Describe();
	}

	// A compressed animation of constant keys: one rotation and one translation per bone.
	void AddAnim(const char* name, std::vector<std::pair<Mth::Quat, Mth::Vector>> bones)
	{
		// `bones` is matched to the skeleton by index and may be shorter than it: the tests pose
		// one or two of the arm's four bones and leave the others without keys.
		std::vector<Anm::Converter::CBoneData> data(bones.size());
		for (size_t i = 0; i < bones.size(); ++i)
		{
			data[i].name = m_skeleton.GetBoneName(static_cast<int>(i));
			// Two equal keys at 0 and 1 second, so sampling anywhere in the animation gives the
			// same pose and the tests need not care about the play position.
			data[i].rotations = {{0.0f, bones[i].first}, {1.0f, bones[i].first}};
			const Mth::Vector& t = bones[i].second;
			data[i].translations = {{0.0f, t.x, t.y, t.z}, {1.0f, t.x, t.y, t.z}};
		}
		// The image goes into m_images before it is loaded, so its bytes stay alive as long as the
		// owner. When the outer vector grows, the inner vectors are moved and their buffers keep
		// their addresses.
		m_images.push_back(MakeImage(std::move(data), 0, 0, 1.0f, true));
		auto frames = std::make_unique<Gfx::CBonedAnimFrameData>(m_shared.shared);
		Core::SImageError error;
		EXPECT_TRUE(frames->Load(m_images.back(), error)) << error.Describe();
		m_anims[Name(name)] = std::move(frames);
	}

	// ---- IAnimLibrary
	Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t name, bool) override
	{
		// A name that was never added gives null, which is how the tests stand in for an animation
		// that does not exist.
		const auto it = m_anims.find(name);
		return it != m_anims.end() ? it->second.get() : nullptr;
	}
	std::recursive_mutex& SourceLock() override { return m_lock; }

	// ---- IAnimTreeOwner
	const Gfx::CSkeletonData* GetSkeletonData() const override { return &m_skeleton; }
	const Gfx::CBoneIndexList* GetKeptBones() const override { return nullptr; }
	uint32_t GetFallbackAnim() const override { return 0; }
	Anm::IAnimLibrary& GetAnimLibrary() override { return *this; }
	// Matches the one-second span of the keys that AddAnim writes.
	float GetAnimDuration(uint32_t) override { return 1.0f; }
	void RegisterNamedNode(uint32_t, Anm::CBaseAnimNode*) override {}
	void UnregisterNamedNode(uint32_t, Anm::CBaseAnimNode*) override {}
	float GetSyncValue(uint32_t) override { return 0.0f; }
	void SetSyncValue(uint32_t, float) override {}
	uint32_t GetDefaultAnimName() const override { return Name("no_such_anim"); }
	Anm::CActiveValueSource* FindActiveValueSource(uint32_t) override { return nullptr; }
	uint64_t GetFrameCount() const override { return 1; }
	Script::CStruct* FindGlobalStructure(uint32_t) override { return nullptr; }
	Script::CArray* FindGlobalArray(uint32_t name) override
	{
		const auto it = arrays.find(name);
		return it != arrays.end() ? it->second.get() : nullptr;
	}
	Gfx::IEventKeyOwner* GetEventKeyOwner() override { return nullptr; }
	void CountMotionSource(int) override {}
	Mth::Vector GetMotionScale() const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
	// Null stands for an owner without vehicle physics. That differs from having wheels whose
	// values are all zero, and the voice below makes the same distinction between no voice and a
	// silent one.
	Anm::IVehicleWheels* FindVehicleWheels() override { return hasWheels ? this : nullptr; }
	Anm::IVoiceLoudness* FindVoiceLoudness() override { return hasVoice ? this : nullptr; }
	// Keeps the node's pointer, not a copy: reads through `tension` see what the node wrote last,
	// and must stop once the node has withdrawn it.
	void PublishTension(const float* values) override { tension = values; }
	void WithdrawTension(const float* values) override
	{
		// Clears the pointer only if it is still the one being withdrawn, so a node that goes away
		// late cannot wipe out what another has published since. The count below goes up either
		// way.
		if (tension == values)
			tension = nullptr;
		++withdrawn;
	}

	// ---- IVehicleWheels, IVoiceLoudness
	Anm::SVehicleWheel GetWheel(int wheel) const override { return wheels[static_cast<size_t>(wheel)]; }
	float GetLoudness() const override { return loudness; }

	// Filled by the tests and owned here; FindGlobalArray only lends the pointer out.
	std::map<uint32_t, std::unique_ptr<Script::CArray>> arrays;
	bool hasWheels = false;
	Anm::SVehicleWheel wheels[4];
	bool hasVoice = false;
	float loudness = 0.0f;
	const float* tension = nullptr;
	int withdrawn = 0;

private:
	// Members are destroyed in reverse order, so the animations go before the images they were
	// loaded from and before the shared data given to their constructor. Keep m_anims below both.
	SShared m_shared;
	Gfx::CSkeletonData m_skeleton;
	std::vector<std::vector<uint8_t>> m_images;
	std::map<uint32_t, std::unique_ptr<Gfx::CBonedAnimFrameData>> m_anims;
	std::recursive_mutex m_lock;
};

// One script parameter, with `kind` telling which value counts: `checksum` for Checksum, `number`
// for the other two. Integers travel as floats, which is exact up to 2^24 and ample for the small
// indices used here.
struct SKey
{
	uint32_t name;
	enum
	{
		Checksum,
		Float,
		Integer
	} kind;
	uint32_t checksum = 0;
	float number = 0.0f;
};
// Takes the key already hashed, unlike F and I, because some keys in these tests are given only as
// numbers. The value is hashed from text.
SKey C(uint32_t name, const char* value) { return {name, SKey::Checksum, Name(value)}; }
SKey F(const char* name, float value) { return {Name(name), SKey::Float, 0, value}; }
SKey I(const char* name, int value) { return {Name(name), SKey::Integer, 0, static_cast<float>(value)}; }

// Builds the script structure of one tree node. Calls nest to describe a whole tree, and the
// outermost pointer goes to Build, which takes it over.
Script::CStruct* Node(const char* type, std::initializer_list<SKey> keys = {},
                      std::initializer_list<Script::CStruct*> children = {})
{
	auto* node = new Script::CStruct;
	node->AddChecksum("type"_crc, Name(type));
	for (const SKey& key : keys)
	{
		if (key.kind == SKey::Checksum)
			node->AddChecksum(key.name, key.checksum);
		else if (key.kind == SKey::Integer)
			node->AddInteger(key.name, static_cast<int>(key.number));
		else
			node->AddFloat(key.name, key.number);
	}
	// A node without children gets no array at all, rather than an empty one.
	if (children.size() > 0)
	{
		auto* array = new Script::CArray;
		array->SetSizeAndType(static_cast<uint32_t>(children.size()), Script::ESymbolType::Structure);
		uint32_t i = 0;
		for (Script::CStruct* child : children)
			array->SetStructure(i++, child);
		// The children go in under the key 0, that is, without a name.
		node->AddArrayPointer(0, array);
	}
	return node;
}

// Creates the node from `tree`. Passing `fault` means the caller expects a refusal and checks the
// null and the message itself; without it, a null result fails the test and prints the reason.
std::unique_ptr<Anm::CBaseAnimNode> Build(CNodeOwner& owner, Script::CStruct* tree, std::string* fault = nullptr)
{
	// Owns the script tree for the length of this call only, so it is freed on refusal too, and is
	// gone by the time the caller uses the node.
	std::unique_ptr<Script::CStruct> owned(tree);
	std::string why;
	std::unique_ptr<Anm::CBaseAnimNode> node =
	    Anm::CreateAnimNode(owner, {tree, nullptr, nullptr}, "tree test_tree", fault != nullptr ? fault : &why);
	EXPECT_TRUE(fault != nullptr || node != nullptr) << why;
	return node;
}

// The pose after an update of dt, handed to `check`, and the number of jobs queued.
template <typename Check> int WithPose(CNodeOwner& owner, Anm::CBaseAnimNode& root, float dt, Check check)
{
	// Update comes first, so the pose built below already includes the step of dt: a fade of 0.3 s
	// updated by 0.15 shows up half done.
	root.Update(dt);
	Anm::CPosePass pass;
	Anm::CPoseBuffer* pose = pass.BuildPose(owner, root);
	EXPECT_NE(pose, nullptr);
	// `check` reads the buffer while the pass is still open. The pass is local to this call, so a
	// check must not keep a reference to the pose.
	if (pose != nullptr)
		check(*pose);
	const int jobs = pass.GetJobCount();
	pass.EndJobPass();
	return jobs;
}

// ---- The IK node

constexpr uint32_t kChainsKey = 0x6C6DCAE9;

// One chain shoulder-elbow-hand onto "target", with an extra structure's keys.
void AddArmChain(CNodeOwner& owner, const char* end = "hand")
{
	// `end` names the bone to be placed; the refusal test passes a bone the skeleton lacks, or the
	// shoulder again. This has to run before Build, since a chain array that cannot be found makes
	// the node's creation fail.
	auto* chain = new Script::CStruct;
	chain->AddChecksum("bone0"_crc, Name("shoulder"));
	chain->AddChecksum("bone1"_crc, Name("elbow"));
	chain->AddChecksum("bone2"_crc, Name(end));
	chain->AddChecksum("bonetarget"_crc, Name("target"));
	chain->AddVector("hingeaxis"_crc, 0.0f, 0.0f, 1.0f);
	auto array = std::make_unique<Script::CArray>();
	array->SetSizeAndType(1, Script::ESymbolType::Structure);
	array->SetStructure(0, chain);
	owner.arrays[Name("arm_chains")] = std::move(array);
}

// The hand's model-space position in a finished pose, built as the skeleton builds its bone matrices: each bone's
// local matrix (the pose's rotation conjugated, its translation in row 3) times its parent's.
Mth::Vector HandOf(const CNodeOwner& owner, const Anm::CPoseBuffer& buffer)
{
	const Gfx::CSkeletonData& skeleton = *owner.GetSkeletonData();
	// Only bones 0 to 2 are needed. Parents come before children here, so the parent's matrix is
	// already in model space when a child is multiplied by it.
	std::vector<Mth::Matrix> model(3);
	for (int bone = 0; bone < 3; ++bone)
	{
		const auto i = static_cast<size_t>(bone);
		const Mth::Quat& q = buffer.rotations[i];
		Mth::Quat(-q.x, -q.y, -q.z, q.w).GetMatrix(model[i]);
		const Mth::Vector& t = buffer.translations[i];
		// The 1 in the last column is what carries the parent's translation into the product: the
		// row becomes the local offset turned by the parent plus the parent's own position. For
		// the solved arm that is the elbow at (0, 1, 0) plus (1, 0, 0), giving (1, 1, 0).
		model[i][3] = {t.x, t.y, t.z, 1.0f};
		if (bone > 0)
			model[i] = model[i] * model[static_cast<size_t>(skeleton.GetParentIndex(bone))];
	}
	return model[2][3];
}

TEST(IKNode, PutsTheHandOnItsTargetAndFadesByCommand)
{
	CNodeOwner owner(ArmSkeleton());
	AddArmChain(owner);
	std::unique_ptr<Anm::CBaseAnimNode> root =
	    Build(owner, Node("IK", {C(kChainsKey, "arm_chains")}, {Node("Default")}));
	ASSERT_NE(root, nullptr);
	// Two jobs: one for the Default child and one for the IK on top of it. The chain starts at
	// full strength, with no command needed.
	EXPECT_EQ(WithPose(owner, *root, 0.0f,
	                   [&](const Anm::CPoseBuffer& pose) {
		                   ExpectNear(HandOf(owner, pose), {1, 1, 0, 1});
	                   }),
	          2);

	// The rows run in order on the same node, so each starts from the strength the one before left
	// behind. Reordering them changes what they mean.
	struct SStep
	{
		const char* what;
		std::vector<SKey> params; // none: no command this step
		bool answer;
		float dt;
		int jobs;         // 1: the IK job skipped (every strength 0)
		Mth::Vector hand; // x NaN: not checked
	};
	const Mth::Vector onTarget(1, 1, 0, 1);
	const Mth::Vector atRest(2, 0, 0, 1);
	// A chain is named by its target bone. The elbow is part of the chain but nobody's target, so
	// naming it below is refused.
	const SKey chainByTarget = C("chain"_crc, "target");
	// The fade runs at 1 / 0.3 per second: 0.15 s takes the strength from 1 to 0.5, and the next
	// 0.15 s, with no new command, to 0. The third row restores it at once with a duration of 0,
	// and the refused commands after it must leave the hand on the target.
	const std::vector<SStep> steps = {
	    {"strength 0 over the default 0.3 s: half way", {F("strength", 0), chainByTarget}, true, 0.15f, 2, {NAN, 0, 0}},
	    {"none left after 0.3 s: the IK job skipped", {}, true, 0.15f, 1, atRest},
	    {"back at once by index", {F("strength", 1), F("blendduration", 0), I("chainidx", 0)}, true, 0, 2, onTarget},
	    {"index past the chains", {F("strength", 0), F("blendduration", 0), I("chainidx", 3)}, false, 0, 2, onTarget},
	    {"a bone no chain targets", {F("strength", 0), C("chain"_crc, "elbow")}, false, 0, 2, onTarget},
	    {"without a strength", {chainByTarget}, false, 0, 2, onTarget},
	};
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(step.what);
		if (!step.params.empty())
		{
			auto params = std::make_unique<Script::CStruct>();
			for (const SKey& key : step.params)
			{
				if (key.kind == SKey::Checksum)
					params->AddChecksum(key.name, key.checksum);
				else if (key.kind == SKey::Integer)
					params->AddInteger(key.name, static_cast<int>(key.number));
				else
					params->AddFloat(key.name, key.number);
			}
			EXPECT_EQ(root->CallMemberFunction("ik_SetChainStrength"_crc, params.get(), nullptr), step.answer);
		}
		EXPECT_EQ(WithPose(owner, *root, step.dt,
		                   [&](const Anm::CPoseBuffer& pose)
		                   {
			                   const Mth::Vector hand = HandOf(owner, pose);
			                   if (std::isnan(step.hand.x))
			                   {
				                   // Half way: neither at rest nor on the target.
				                   EXPECT_GT(Length(hand - atRest), 0.1f);
				                   // At partial strength the exact place depends on how the solver
				                   // blends, so the test asks only that the hand be clearly away
				                   // from both ends.
				                   EXPECT_GT(Length(hand - onTarget), 0.1f);
			                   }
			                   else
				                   ExpectNear(hand, step.hand);
		                   }),
		          step.jobs);
	}
	EXPECT_FALSE(root->CallMemberFunction("ik_Unknown"_crc, nullptr, nullptr));
}

TEST(IKNode, RefusesChainsItCannotSolve)
{
	struct SCase
	{
		const char* what;
		bool array;
		const char* end;
		const char* says;
	};
	// The last column is a piece of the expected message, so a chain refused for some other reason
	// fails the row. Ending the chain at the shoulder makes bone0 and bone2 the same bone.
	const SCase cases[] = {
	    {"a missing chain array", false, "hand", "does not exist"},
	    {"a bone the skeleton lacks", true, "finger", "does not hold"},
	    {"one bone twice", true, "shoulder", "one bone twice"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A new owner for each row: an array left over from another row would hide the missing
		// one.
		CNodeOwner owner(ArmSkeleton());
		if (c.array)
			AddArmChain(owner, c.end);
		std::string fault;
		EXPECT_EQ(Build(owner, Node("IK", {C(kChainsKey, "arm_chains")}, {Node("Default")}), &fault), nullptr);
		EXPECT_NE(fault.find(c.says), std::string::npos) << fault;
	}
}

// ---- Tension storage: "relaxed" leaves bone 0 as bound, "tense" turns it a quarter about z.

constexpr uint32_t kRelaxedKey = 0x7CCBAA15;
constexpr uint32_t kTenseKey = 0x5B70CD24;

// Bone 0 turns 90 degrees between the references, so its tension is the share of that turn the
// child's pose has made: an even blend stands at 45 degrees and measures 0.5.
TEST(TensionStorageNode, MeasuresThePoseBetweenItsReferencesAndPublishesIt)
{
	const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Vector elbow(1.0f, 0.0f, 0.0f, 1.0f);
	struct SCase
	{
		const char* what;
		float blend; // of the relaxed (0) and the tense (1) animation as the child
		float tension;
	};
	// The blend factor picks the child's pose between the two animations that also serve as the
	// references.
	const SCase cases[] = {
	    {"posed as relaxed", 0.0f, 0.0f},
	    {"posed as tense", 1.0f, 1.0f},
	    {"half way", 0.5f, 0.5f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CNodeOwner owner(ArmSkeleton());
		owner.AddAnim("relaxed", {{Mth::Quat(), origin}, {Mth::Quat(), elbow}});
		owner.AddAnim("tense", {{AxisAngle(0, 0, 1, kHalfPi), origin}, {Mth::Quat(), elbow}});
		{
			// The inner scope ends the node's life before the owner's, so the withdrawal can be
			// checked afterwards.
			std::unique_ptr<Anm::CBaseAnimNode> root = Build(
			    owner,
			    Node("TensionStorage", {C(kRelaxedKey, "relaxed"), C(kTenseKey, "tense")},
			         {Node("Blend", {F("blend_factor", c.blend)},
			               {Node("Source", {C("anim"_crc, "relaxed")}), Node("Source", {C("anim"_crc, "tense")})})}));
			ASSERT_NE(root, nullptr);
			// The storage is published when the node is created, before any update; the values
			// count only once a pose has been built.
			ASSERT_NE(owner.tension, nullptr);
			WithPose(owner, *root, 0.0f, [](const Anm::CPoseBuffer&) {});
			EXPECT_NEAR(owner.tension[0], c.tension, kTolerance);
			// Exactly 0, not nearly: a bone that does not turn between the references has no span
			// to measure against, and dividing by it would give NaN.
			EXPECT_EQ(owner.tension[1], 0.0f); // the same in both references
		}
		EXPECT_EQ(owner.tension, nullptr); // withdrawn with the node
		EXPECT_EQ(owner.withdrawn, 1);
	}

	CNodeOwner owner(ArmSkeleton());
	owner.AddAnim("relaxed", {{Mth::Quat(), origin}});
	std::string fault;
	EXPECT_EQ(Build(owner, Node("TensionStorage", {C(kRelaxedKey, "relaxed"), C(kTenseKey, "missing")}), &fault),
	          nullptr);
	EXPECT_FALSE(fault.empty());
	// A refused node must leave no pointer behind in its owner.
	EXPECT_EQ(owner.tension, nullptr);
}

// ---- Motion source: the reference pose (weights 0) and root motion in slots N and N + 1.

TEST(MotionSourceNode, GivesRootMotionFromItsVelocities)
{
	// Sine and cosine of 45 degrees. A quaternion holds half the angle, so a quarter turn about an
	// axis is r on that axis and r in w.
	const float r = 0.70710677f;
	struct SCase
	{
		const char* what;
		std::vector<SKey> keys;
		float dt;
		Mth::Quat direction;
		float length;
		Mth::Quat turn;
	};
	// `direction` turns the z axis onto the velocity and `length` is speed times dt: 5 * 0.1 =
	// 0.5. For (3, 0, 4) the speed is 5 and the angle asin(0.6), 36.87 degrees, whose half has
	// sine 0.316 and cosine 0.949. Turning at pi per second for 0.5 s is a quarter turn about y,
	// with no step.
	const std::vector<SCase> cases = {
	    {"still: identity and no step", {}, 0.1f, {}, 0.0f, {}},
	    {"forward at 5 for 0.1 s", {F("linear_velocity_z", 5.0f)}, 0.1f, {}, 0.5f, {}},
	    {"straight up: the other reference axis", {F("linear_velocity_y", 5.0f)}, 0.1f, {-r, 0, 0, r}, 0.5f, {}},
	    {"(3, 0, 4) for a second: turned about y by asin(0.6)",
	     {F("linear_velocity_x", 3.0f), F("linear_velocity_z", 4.0f)},
	     1.0f,
	     {0.0f, 0.31622777f, 0.0f, 0.9486833f},
	     5.0f,
	     {}},
	    {"turning at pi per second for half a second",
	     {F("angular_velocity_y", 3.1415927f)},
	     0.5f,
	     {},
	     0.0f,
	     {0.0f, r, 0.0f, r}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CNodeOwner owner(ArmSkeleton());
		auto* node = Node("MotionSource");
		for (const SKey& key : c.keys)
			node->AddFloat(key.name, key.number);
		std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, node);
		ASSERT_NE(root, nullptr);
		WithPose(owner, *root, c.dt,
		         [&](const Anm::CPoseBuffer& pose)
		         {
			         // Bone weight times buffer weight is what has to be 0; either factor may
			         // bring it there.
			         for (size_t bone = 0; bone < 4; ++bone)
				         EXPECT_EQ(pose.boneWeights[bone] * pose.bufferWeight, 0.0f) << bone;
			         ExpectNear(pose.translations[1], {1.0f, 0.0f, 0.0f, 1.0f}); // the elbow's bind place
			         // The arm has four bones, so N is 4: slot 4 holds the direction of travel and
			         // the distance along its z, slot 5 the turn.
			         ExpectSameRotation(pose.rotations[4], c.direction);
			         ExpectNear(pose.translations[4], {0.0f, 0.0f, c.length, 1.0f});
			         ExpectSameRotation(pose.rotations[5], c.turn);
			         EXPECT_EQ(pose.boneWeights[4], 1.0f);
			         EXPECT_EQ(pose.boneWeights[5], 1.0f);
		         });
	}
}

// ---- Vehicle source: root, body and four wheels from the vehicle physics.

TEST(VehiclePhysicsSourceNode, PlacesAndTurnsTheWheels)
{
	// Eight bones, two more than the root, body and four wheels need, so the weights past the last
	// wheel can be checked too. The other bones all hang from the first.
	TestSupport::CSkeletonImage image;
	for (int bone = 0; bone < 8; ++bone)
		image.Bone(0x1000u + static_cast<uint32_t>(bone), bone == 0 ? 0 : 0x1000u);
	CNodeOwner owner(image.Build());

	// Without vehicle physics: no job, the buffer as taken.
	std::unique_ptr<Anm::CBaseAnimNode> root = Build(owner, Node("VehiclePhysicsSource"));
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(WithPose(owner, *root, 0.0f, [](const Anm::CPoseBuffer&) {}), 0);

	const float r = 0.70710677f;
	owner.hasWheels = true;
	// A wheel ends at its position plus the down direction times the suspension length: (1, 0, 2)
	// + 0.5 * (0, -1, 0) = (1, -0.5, 2).
	owner.wheels[0] = {0.0f, {1, 0, 2, 1}, {0, -1, 0, 0}, 0.5f, {1, 0, 0, 0}, 0.0f};      // straight, at rest
	owner.wheels[1] = {kHalfPi, {-1, 0, 2, 1}, {0, -1, 0, 0}, -0.5f, {1, 0, 0, 0}, 0.0f}; // steered a quarter
	// The axle is deliberately two units long: it gives a direction only, and the wheel must still
	// turn by exactly a quarter.
	owner.wheels[2] = {0.0f, {1, 0, -2, 1}, {0, -1, 0, 0}, 0.25f, {2, 0, 0, 0}, kHalfPi}; // spun a quarter
	owner.wheels[3] = {};
	// Built anew now that the owner has wheels, so this half does not depend on when a node looks
	// them up.
	root = Build(owner, Node("VehiclePhysicsSource"));
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(WithPose(owner, *root, 0.0f,
	                   [&](const Anm::CPoseBuffer& pose)
	                   {
		                   ExpectSameRotation(pose.rotations[0], {r, 0, 0, r});
		                   ExpectSameRotation(pose.rotations[1], {});
		                   // At rest: the quarter turn about x alone, pushed down the suspension.
		                   ExpectSameRotation(pose.rotations[2], {r, 0, 0, r});
		                   ExpectNear(pose.translations[2], {1, -0.5f, 2, 1});
		                   // Steered: the steer about z, then the quarter turn about x. A negative suspension
		                   // length counts as 0.
		                   ExpectSameRotation(pose.rotations[3], {0.5f, -0.5f, 0.5f, 0.5f});
		                   ExpectNear(pose.translations[3], {-1, 0, 2, 1});
		                   // Spun: a quarter back about the axle (x), then the quarter turn about x: none.
		                   ExpectSameRotation(pose.rotations[4], {});
		                   ExpectNear(pose.translations[4], {1, -0.25f, -2, 1});
		                   for (size_t bone = 0; bone < 6; ++bone)
			                   EXPECT_EQ(pose.boneWeights[bone], 1.0f) << bone;
		                   // Slots 6 and 7 are the bones without a part to play, 8 and 9 the two
		                   // slots after the last bone. The node has nothing to say about them, so
		                   // they stay at 0.
		                   for (size_t bone = 6; bone < 10; ++bone)
			                   EXPECT_EQ(pose.boneWeights[bone], 0.0f) << bone;
	                   }),
	          1);
}

// ---- The facial node: its animation laid over the child as a difference, as strong as the voice is loud.

TEST(FAMNode, FollowsTheLoudnessOfTheVoice)
{
	struct SCase
	{
		const char* what;
		bool voice;
		float loudness;
		float x;
		int jobs;
	};
	// The face is added to the child, not blended with it: x is 1 + loudness * 2, so 2 at half and
	// 3 at full, where a blend would stop at the face's own 2. With no voice or a silent one the
	// two extra jobs are not queued at all.
	const SCase cases[] = {
	    {"no voice: the child alone", false, 0.0f, 1.0f, 1},
	    {"silent: the child alone", true, 0.0f, 1.0f, 1},
	    {"half loud: half the face", true, 0.5f, 2.0f, 3},
	    {"full: the whole face", true, 1.0f, 3.0f, 3},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CNodeOwner owner(ArmSkeleton());
		owner.AddAnim("base", {{Mth::Quat(), {1.0f, 0.0f, 0.0f, 1.0f}}});
		owner.AddAnim("face", {{Mth::Quat(), {2.0f, 0.0f, 0.0f, 1.0f}}});
		owner.hasVoice = c.voice;
		owner.loudness = c.loudness;
		std::unique_ptr<Anm::CBaseAnimNode> root =
		    Build(owner, Node("FAM", {C("anim"_crc, "face")}, {Node("Source", {C("anim"_crc, "base")})}));
		ASSERT_NE(root, nullptr);
		// The job count is checked along with the pose, since adding a face at strength 0 would
		// give the right x but still cost its jobs.
		EXPECT_EQ(WithPose(owner, *root, 0.0f,
		                   [&](const Anm::CPoseBuffer& pose) { EXPECT_NEAR(pose.translations[0].x, c.x, kTolerance); }),
		          c.jobs);
	}

	CNodeOwner owner(ArmSkeleton());
	std::string fault;
	EXPECT_EQ(Build(owner, Node("FAM", {C("anim"_crc, "face")}), &fault), nullptr);
	EXPECT_FALSE(fault.empty());
}

} // namespace PoseCorrectionNodesTests
