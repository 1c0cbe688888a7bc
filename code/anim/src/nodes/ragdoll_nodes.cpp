// The ragdoll node: couples its child's animation with the object's ragdoll. By the ragdoll's state it keyframes the
// bodies to the animation (sets them there at once when the ragdoll was just placed; in the powered state the pose is
// the motors' target), closes joints the step left pulled apart, writes the simulated bones' physics pose into the
// output within their turn limits (on an object of index below 8, two bones take the limited turn of a third), and in
// the physics states replaces the output with the ragdoll's pose, or blends it in by the ragdoll's blend level times
// each bone's factor.
//
// The network-ragdoll node plays the pose between the last two snapshots its object's feed delivered
// (anim/net_ragdoll.h says how) on an object with a ragdoll; before it has three, or without a ragdoll, it gives an
// empty pose. In a network game it moves its object beside the local player (x + 3 x the object's index); the pose
// goes through the ragdoll placed at (2 x index, -50, 0) and back, and the root matrix between the two snapshots
// places the object's skeleton.
//
// Beside them, the two nodes that hold a pose taken from their child: the pose-capture node records its child's pose
// every frame and, once its child is removed ("posecapture_capture"), plays the last pose recorded; the
// catch-and-release node records while released and plays the last recorded pose while caught. Each keeps its pose in
// a snapshot of the owner's array, held from its making to its end; a node that found none free never records.
#include <algorithm>
#include <cmath>
#include <memory>

#include "anim/net_ragdoll.h"
#include "anim/ragdoll_link.h"
#include "core/log_once.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace RagdollNodesDetail
{
namespace
{

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

Mth::Quat Conjugate(const Mth::Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Bones that share one limited turn on an object whose index is below kSharedTurnObjects: the first keeps its limited
// turn in the slot, the other two take the kept one instead of their own.
constexpr uint32_t kSharedTurnSource = 0xBE3E3F45;
constexpr uint32_t kSharedTurnTakers[] = {0x5FE7ED84, 0xA5E8D0E7};
constexpr int kSharedTurnObjects = 8;
// A joint whose two ends lie further apart than this (metres) after a step is closed by this share of the gap.
constexpr float kJointError = 0.05f;
constexpr float kJointFixup = 0.8f;

// The turn from `animated` to `physics` kept only in the directions a bone's seven limit bytes allow (to be applied
// to `animated`).
Mth::Quat LimitTurn(const Mth::Quat& physics, const Mth::Quat& animated, const uint8_t* limits)
{
	Mth::Quat d = physics;
	d.Multiply(Conjugate(animated));
	const float w = std::clamp(d.w, -1.0f, 1.0f);
	float angle = 2.0f * std::acos(w);
	const float root = std::sqrt(1.0f - w * w);
	float axis[3] = {0.0f, 0.0f, 1.0f};
	if (root > 1e-6f)
	{
		axis[0] = d.x / root;
		axis[1] = d.y / root;
		axis[2] = d.z / root;
	}
	if (angle > kPi)
	{
		angle = kTwoPi - angle;
		for (float& a : axis)
			a = -a;
	}
	float v[3];
	for (int c = 0; c < 3; ++c)
	{
		v[c] = axis[c] * angle;
		const bool positive = limits[1 + 2 * c] != 0;
		const bool negative = limits[2 + 2 * c] != 0;
		if ((v[c] > 0.0f && !positive) || (v[c] < 0.0f && !negative))
			v[c] = 0.0f;
	}
	const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	Mth::Quat limited;
	if (length > 0.0f)
	{
		const float s = std::sin(length * 0.5f) / length;
		limited = Mth::Quat(v[0] * s, v[1] * s, v[2] * s, std::cos(length * 0.5f));
	}
	return limited;
}

bool IsAnimatedState(uint32_t state)
{
	return state == kRagdollStateAnimated || state == kRagdollStateBlended || state == kRagdollStateAnimatedActive;
}

bool IsPhysicsOutputState(uint32_t state)
{
	return state == kRagdollStateBlended || state == kRagdollStateLimp || state == kRagdollStatePowered;
}

class CRagdollAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x8B5D73B0; }

	void InitFromStruct(const CNodeDesc&) override
	{
		m_blend = 1.0f;
		m_ragdoll = GetOwner().GetRagdoll();
	}

	void UpdateSelf(float*) override
	{
		// The ragdoll may come to the object after its tree.
		m_ragdoll = GetOwner().GetRagdoll();
		if (m_ragdoll != nullptr)
			m_blend = m_ragdoll->GetPhysicsWeight();
	}

	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		if (m_ragdoll == nullptr)
			return;
		if (m_ragdoll->GetRagdollState() == kRagdollStateEmpty)
		{
			m_physics.reset();
			m_physicsOut.reset();
			return;
		}
		if (!m_physics)
			m_physics = std::make_unique<CPoseBuffer>();
		if (!m_physicsOut)
			m_physicsOut = std::make_unique<CPoseBuffer>();
		pass.QueueCustomSimpleUnary(pose, this, 1);
	}

	void PostProcess(CPoseBuffer& pose) override
	{
		if (m_ragdoll == nullptr)
			return;
		const uint32_t state = m_ragdoll->GetRagdollState();
		if (state == kRagdollStateEmpty)
			return;
		if (!m_physics)
			m_physics = std::make_unique<CPoseBuffer>();
		if (!m_physicsOut)
			m_physicsOut = std::make_unique<CPoseBuffer>();
		// The animation moves the bodies: keyframed over the frame, or all set at once when the ragdoll was just
		// placed; in the powered state the pose is set on the ragdoll for its motors.
		if (IsAnimatedState(state))
			m_ragdoll->DriveFromPose(pose,
			                         m_ragdoll->WantsDirectPose() ? ERagdollDrive::Place : ERagdollDrive::Keyframe);
		else if (state == kRagdollStatePowered)
			m_ragdoll->DriveFromPose(pose, ERagdollDrive::MotorTarget);
		// Joints the step left pulled apart close before the pose is read back.
		m_ragdoll->FixConstraints(kJointError, kJointFixup);
		CPoseBuffer& physics = *m_physics;
		CopyPose(physics, pose);
		if (!m_ragdoll->ReadPose(physics))
			return;
		LimitSimulatedBones(pose, physics);
		if (!IsPhysicsOutputState(state))
			return;
		// The physics pose read again over the limited output: the whole of it at full blend, else each kept bone
		// by its share of the blend level.
		CPoseBuffer& out = *m_physicsOut;
		CopyPose(out, pose);
		if (!m_ragdoll->ReadPose(out))
			return;
		if (m_blend == 1.0f)
		{
			CopyPose(pose, out);
			return;
		}
		const Gfx::CBoneIndexList* kept = GetOwner().GetKeptBones();
		if (kept == nullptr)
			return;
		for (int32_t bone : kept->Bones())
		{
			if (bone < 0 || static_cast<size_t>(bone) >= pose.rotations.size())
				continue;
			const size_t d = static_cast<size_t>(bone);
			const float e = m_ragdoll->GetBoneFactor(bone) * m_blend;
			if (e == 0.0f)
				continue;
			if (pose.boneWeights[d] == 0.0f)
			{
				pose.rotations[d] = out.rotations[d];
				pose.translations[d] = out.translations[d];
			}
			else
			{
				Mth::QuatBlend(pose.rotations[d], pose.rotations[d], out.rotations[d], e);
				pose.translations[d] = pose.translations[d] + (out.translations[d] - pose.translations[d]) * e;
			}
			pose.boneWeights[d] = 1.0f;
		}
	}

	float GetBlendWeight() const { return m_blend; }

private:
	static void CopyPose(CPoseBuffer& to, const CPoseBuffer& from)
	{
		to.rotations = from.rotations;
		to.translations = from.translations;
		to.boneWeights = from.boneWeights;
	}

	// The simulated bones take the physics pose, each turned no further from the animation than its limits allow.
	void LimitSimulatedBones(CPoseBuffer& pose, CPoseBuffer& physics)
	{
		const std::span<const uint8_t> limits = m_ragdoll->GetBoneLimits();
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		const int index = GetOwner().GetObjectIndex();
		const bool shares = index >= 0 && index < kSharedTurnObjects && skeleton != nullptr;
		for (int16_t bone : m_ragdoll->GetSimulatedAnimBones())
		{
			if (bone < 0)
				break;
			const size_t b = static_cast<size_t>(bone);
			if (b >= pose.rotations.size())
				continue;
			if (limits.size() >= (b + 1) * 7 && limits[b * 7] != 0)
			{
				Mth::Quat limited = LimitTurn(physics.rotations[b], pose.rotations[b], &limits[b * 7]);
				const uint32_t name =
				    shares && bone < skeleton->GetBoneCount() ? skeleton->GetBoneName(static_cast<int>(bone)) : 0;
				if (name == kSharedTurnSource)
					m_sharedTurn = limited;
				else if (name == kSharedTurnTakers[0] || name == kSharedTurnTakers[1])
					limited = m_sharedTurn;
				limited.Multiply(pose.rotations[b]);
				physics.rotations[b] = limited;
			}
			pose.rotations[b] = physics.rotations[b];
			pose.translations[b] = physics.translations[b];
			pose.boneWeights[b] = 1.0f;
		}
	}

	float m_blend = 1.0f;
	IAnimRagdoll* m_ragdoll = nullptr;
	// The ragdoll's pose read back over the animation and, in the physics states, again over the limited output;
	// made on the first frame in a state with a ragdoll and dropped in the empty one.
	std::unique_ptr<CPoseBuffer> m_physics;
	std::unique_ptr<CPoseBuffer> m_physicsOut;
	// The limited turn the shared-turn bones take, kept from frame to frame.
	Mth::Quat m_sharedTurn;
};

bool Finite(const Mth::Vector& v) { return std::isfinite(v.x + v.y + v.z + v.w); }

class CNetRagdollAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x047BABFA; }

	void UpdateSelf(float*) override
	{
		// Without a feed nothing arrives and the node keeps giving an empty pose.
		INetRagdollFeed* feed = GetOwner().GetNetRagdollFeed();
		if (feed == nullptr)
			return;
		SNetRagdollSnapshot snapshot;
		while (feed->NextSnapshot(snapshot))
			ReceiveSnapshot(snapshot, feed->NowMs());
		m_now = feed->NowMs();
	}

	// False, nothing changed, for a snapshot CheckNetRagdollSnapshot refuses.
	bool ReceiveSnapshot(const SNetRagdollSnapshot& snapshot, uint32_t now)
	{
		const std::string fault = CheckNetRagdollSnapshot(snapshot);
		if (!fault.empty())
		{
			Core::LogOnce(Core::LogChannel::Object, "network ragdoll snapshot " + fault, Core::LogLevel::Error,
			              "network ragdoll: a snapshot is refused (%s); the pose keeps the last two", fault.c_str());
			return false;
		}
		// The pose continues from where it is shown when the global asks for it, else from the newest snapshot.
		if (GetOwner().GetGlobalInteger(kNetRagdollFromShownGlobal) != 0 && !m_shown.empty())
			m_previous = m_shown;
		else
			m_previous = std::move(m_newest);
		m_newest = snapshot.bones;
		m_previousRoot = m_newestRoot;
		m_newestRoot = snapshot.rootPosition;
		m_previousRootMatrix = m_newestRootMatrix;
		m_newestRootMatrix = snapshot.rootMatrix;
		if (m_newestTime != now)
		{
			m_previousTime = m_newestTime;
			m_newestTime = now;
		}
		++m_count;
		return true;
	}

	// Only an object with a ragdoll plays the snapshots; before three arrived, or without a ragdoll, the pose is empty.
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float) override
	{
		if (m_count < 3 || GetOwner().GetRagdoll() == nullptr)
			CPosePass::ClearBufferWeight(pose);
		else
			pass.QueueCustomSimpleSource(pose, this, 1);
	}

	void PostProcess(CPoseBuffer& pose) override
	{
		// How far from the previous snapshot to the newest: a whole interval after the newest arrived, the newest.
		float t = 1.0f;
		if (m_newestTime != m_previousTime)
			t = std::min(1.0f,
			             static_cast<float>(m_now - m_newestTime) / static_cast<float>(m_newestTime - m_previousTime));
		pose.rotations.fill(Mth::Quat());
		pose.translations.fill(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
		pose.boneWeights.fill(0.0f);
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		const size_t bones =
		    skeleton != nullptr ? std::min<size_t>(static_cast<size_t>(skeleton->GetBoneCount()), Gfx::kPoseSlots) : 0;
		const std::span<const Mth::Vector> bind =
		    skeleton != nullptr ? skeleton->GetBindTranslations() : std::span<const Mth::Vector>();
		for (size_t b = 0; b < bones; ++b)
		{
			const Mth::Quat from = b < m_previous.size() ? m_previous[b].rotation : Mth::Quat();
			const Mth::Quat to = b < m_newest.size() ? m_newest[b].rotation : Mth::Quat();
			Mth::Quat turn;
			Mth::Slerp(turn, from, to, t);
			if (std::fabs(turn.x) < 1e-6f && std::fabs(turn.y) < 1e-6f && std::fabs(turn.z) < 1e-6f &&
			    std::fabs(turn.w) < 1e-6f)
				turn = Mth::Quat();
			pose.rotations[b] = turn;
			if (b < bind.size())
				pose.translations[b] = bind[b];
			pose.boneWeights[b] = 1.0f;
		}
		m_shown.resize(bones);
		for (size_t b = 0; b < bones; ++b)
			m_shown[b].rotation = pose.rotations[b];
		if (bones > 0)
		{
			const Mth::Vector& a = m_previousRoot;
			const Mth::Vector& c = m_newestRoot;
			pose.translations[0] =
			    Mth::Vector(a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t, a.z + (c.z - a.z) * t, 1.0f);
		}
		// In a network game the object stands beside the local player, each index 3 units further along x.
		IAnimTreeOwner& owner = GetOwner();
		const float index = static_cast<float>(owner.GetObjectIndex());
		Mth::Vector local;
		if (owner.GetLocalNetPlayerPosition(&local))
			owner.SetObjectPosition(Mth::Vector(local.x + 3.0f * index, local.y, local.z, 1.0f));
		// The pose goes through the ragdoll, placed out of sight below the world (apart for each index), and comes
		// back as the ragdoll holds it.
		if (IAnimRagdoll* ragdoll = owner.GetRagdoll())
		{
			const Mth::Vector offset(2.0f * index, -50.0f, 0.0f, 0.0f);
			if (ragdoll->PlacePose(pose, offset))
				ragdoll->ReadPoseAt(pose, offset);
		}
		owner.SetSkeletonOverrideMatrix(RootMatrix(t));
	}

	// The root matrix between the last two: the rotations slerped, the translation along the straight line.
	Mth::Matrix RootMatrix(float t) const
	{
		Mth::Quat turn;
		Mth::Slerp(turn, Mth::Quat(m_previousRootMatrix), Mth::Quat(m_newestRootMatrix), t);
		Mth::Matrix root;
		turn.GetMatrix(root);
		const Mth::Vector& a = m_previousRootMatrix[3];
		const Mth::Vector& c = m_newestRootMatrix[3];
		root[3] = Mth::Vector(a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t, a.z + (c.z - a.z) * t, 1.0f);
		return root;
	}

private:
	std::vector<SNetBoneTransform> m_previous;
	std::vector<SNetBoneTransform> m_newest;
	// The bones' rotations as last shown.
	std::vector<SNetBoneTransform> m_shown;
	Mth::Vector m_previousRoot{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_newestRoot{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix m_previousRootMatrix;
	Mth::Matrix m_newestRootMatrix;
	uint32_t m_count = 0;
	uint32_t m_previousTime = 0;
	uint32_t m_newestTime = 0;
	uint32_t m_now = 0;
};

// A node that keeps a pose in a snapshot of its owner's array, taken with the node and given back with it; without
// one (all in use) it never records and plays an empty pose.
class CPoseHoldingNode : public CBaseAnimNode
{
public:
	explicit CPoseHoldingNode(IAnimTreeOwner& owner)
	    : CBaseAnimNode(owner), m_snapshot(TakePoseSnapshot(owner.GetPoseSnapshots()))
	{
	}
	~CPoseHoldingNode() override
	{
		if (m_snapshot != nullptr)
			m_snapshot->used = false;
	}
	CPoseHoldingNode(const CPoseHoldingNode&) = delete;
	CPoseHoldingNode& operator=(const CPoseHoldingNode&) = delete;

	bool HasSnapshot() const { return m_snapshot != nullptr; }

protected:
	void Record(const CPoseBuffer& pose)
	{
		if (m_snapshot == nullptr)
			return;
		m_snapshot->rotations = pose.rotations;
		m_snapshot->translations = pose.translations;
		m_snapshot->boneWeights = pose.boneWeights;
	}
	void Play(CPoseBuffer& pose) const
	{
		if (m_snapshot == nullptr)
		{
			pose.boneWeights.fill(0.0f);
			return;
		}
		pose.rotations = m_snapshot->rotations;
		pose.translations = m_snapshot->translations;
		pose.boneWeights = m_snapshot->boneWeights;
	}
	// The recorded pose, or an empty buffer before anything was recorded.
	void QueueHeld(CPosePass& pass, CPoseBuffer** pose)
	{
		if (m_captured)
			pass.QueueCustomSimpleSource(pose, this, 1);
		else
			CPosePass::ClearBufferWeight(pose);
	}
	// The child's pose, recorded when there is a snapshot to record it in.
	void QueueRecording(CPosePass& pass, CPoseBuffer** pose, float phase)
	{
		QueueChild(0, pass, pose, phase);
		if (m_snapshot == nullptr)
			return;
		pass.QueueCustomSimpleUnary(pose, this, 1);
		m_captured = true;
	}

	CPoseSnapshot* m_snapshot;
	bool m_captured = false;
};

class CPoseCaptureAnimNode final : public CPoseHoldingNode
{
public:
	using CPoseHoldingNode::CPoseHoldingNode;
	uint32_t GetType() const override { return 0x0D016B49; }
	void InitFromStruct(const CNodeDesc&) override { m_captured = false; }
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		// posecapture_capture: the one child goes; from then on the last recorded pose plays.
		if (name == 0x163B4E3C)
		{
			if (GetChildCount() == 1)
				RemoveChild(0);
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		if (GetChildCount() == 1)
			QueueRecording(pass, pose, phase);
		else
			QueueHeld(pass, pose);
	}
	void PostProcess(CPoseBuffer& pose) override
	{
		if (GetChildCount() == 1)
		{
			Record(pose);
			GetOwner().PublishCapturedPose(pose);
		}
		else
		{
			Play(pose);
		}
	}
	bool IsCaptured() const { return m_captured; }
};

class CCatchAndReleaseAnimNode final : public CPoseHoldingNode
{
public:
	using CPoseHoldingNode::CPoseHoldingNode;
	uint32_t GetType() const override { return 0x58252510; }
	void InitFromStruct(const CNodeDesc&) override
	{
		m_captured = false;
		m_caught = false;
	}
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == 0x0125B4B0) // catchandrelease_catch
		{
			m_caught = true;
			return true;
		}
		if (name == 0x31110A96) // catchandrelease_release
		{
			m_caught = false;
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		if (m_caught)
			QueueHeld(pass, pose);
		else
			QueueRecording(pass, pose, phase);
	}
	void PostProcess(CPoseBuffer& pose) override
	{
		if (m_caught)
			Play(pose);
		else
			Record(pose);
	}

private:
	bool m_caught = false;
};

} // namespace
} // namespace RagdollNodesDetail

CBaseAnimNode* CreateRagdoll(IAnimTreeOwner& owner) { return new RagdollNodesDetail::CRagdollAnimNode(owner); }
CBaseAnimNode* CreateNetRagdoll(IAnimTreeOwner& owner) { return new RagdollNodesDetail::CNetRagdollAnimNode(owner); }
CBaseAnimNode* CreatePoseCapture(IAnimTreeOwner& owner) { return new RagdollNodesDetail::CPoseCaptureAnimNode(owner); }
CBaseAnimNode* CreateCatchAndRelease(IAnimTreeOwner& owner)
{
	return new RagdollNodesDetail::CCatchAndReleaseAnimNode(owner);
}

} // namespace Anm::Nodes

namespace Anm
{

std::string CheckNetRagdollSnapshot(const SNetRagdollSnapshot& snapshot)
{
	using Nodes::RagdollNodesDetail::Finite;
	if (snapshot.bones.size() > kNetRagdollMaxBones)
		return FormatText("%zu bones, more than %zu", snapshot.bones.size(), kNetRagdollMaxBones);
	bool finite = Finite(snapshot.rootPosition);
	for (int row = 0; row < 4; ++row)
		finite = finite && Finite(snapshot.rootMatrix[row]);
	for (const SNetBoneTransform& bone : snapshot.bones)
	{
		const Mth::Quat& q = bone.rotation;
		finite = finite && std::isfinite(q.x + q.y + q.z + q.w) && Finite(bone.translation) && Finite(bone.scale);
	}
	return finite ? std::string() : std::string("a value that is not a finite number");
}

void CCapturedPoseFeed::Publish(const CPoseBuffer& pose, size_t bones)
{
	SNetRagdollSnapshot snapshot;
	bones = std::min(bones, kNetRagdollMaxBones);
	snapshot.bones.resize(bones);
	for (size_t b = 0; b < bones; ++b)
	{
		snapshot.bones[b].rotation = pose.rotations[b];
		snapshot.bones[b].translation = pose.translations[b];
	}
	if (bones > 0)
		snapshot.rootPosition = pose.translations[0];
	m_waiting.push_back(std::move(snapshot));
	while (m_waiting.size() > kHeld)
		m_waiting.pop_front();
}

bool CCapturedPoseFeed::NextSnapshot(SNetRagdollSnapshot& out)
{
	if (m_waiting.empty())
		return false;
	out = std::move(m_waiting.front());
	m_waiting.pop_front();
	return true;
}

} // namespace Anm
