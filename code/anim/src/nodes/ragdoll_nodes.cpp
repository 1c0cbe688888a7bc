// The ragdoll node: couples its child's animation with the object's ragdoll. By the ragdoll's state it keyframes the
// bodies to the animation (or lets their motors pull them there), writes the simulated bones' physics pose into the
// output within their turn limits, and in the physics states replaces the output with the ragdoll's pose, or blends
// it in by the ragdoll's blend level.
//
// Beside it, the two nodes that hold a pose taken from their child: the pose-capture node records its child's pose
// every frame and, once its child is removed ("posecapture_capture"), plays the last pose recorded; the
// catch-and-release node records while released and plays the last recorded pose while caught. Each keeps its pose in
// a buffer of its own (made with the node, so it always has one).
#include <algorithm>
#include <cmath>
#include <memory>

#include "anim/ragdoll_link.h"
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

// The turn from `animated` to `physics` kept only in the directions a bone's seven limit bytes allow, applied to
// `animated`.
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
	limited.Multiply(animated);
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
			return;
		}
		if (!m_physics)
			m_physics = std::make_unique<CPoseBuffer>();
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
		if (IsAnimatedState(state) || state == kRagdollStatePowered)
			m_ragdoll->DriveFromPose(pose);
		CPoseBuffer& physics = *m_physics;
		physics.rotations = pose.rotations;
		physics.translations = pose.translations;
		physics.boneWeights = pose.boneWeights;
		if (!m_ragdoll->ReadPose(physics))
			return;
		const std::span<const uint8_t> limits = m_ragdoll->GetBoneLimits();
		for (int16_t bone : m_ragdoll->GetSimulatedAnimBones())
		{
			if (bone < 0)
				break;
			const size_t b = static_cast<size_t>(bone);
			if (b >= pose.rotations.size())
				continue;
			if (limits.size() >= (b + 1) * 7 && limits[b * 7] != 0)
				physics.rotations[b] = LimitTurn(physics.rotations[b], pose.rotations[b], &limits[b * 7]);
			pose.rotations[b] = physics.rotations[b];
			pose.translations[b] = physics.translations[b];
			pose.boneWeights[b] = 1.0f;
		}
		if (!IsPhysicsOutputState(state))
			return;
		const Gfx::CBoneIndexList* kept = GetOwner().GetKeptBones();
		if (kept == nullptr)
			return;
		for (int32_t bone : kept->Bones())
		{
			if (bone < 0 || static_cast<size_t>(bone) >= pose.rotations.size())
				continue;
			const size_t d = static_cast<size_t>(bone);
			if (m_blend >= 1.0f || pose.boneWeights[d] == 0.0f)
			{
				pose.rotations[d] = physics.rotations[d];
				pose.translations[d] = physics.translations[d];
			}
			else if (m_blend > 0.0f)
			{
				Mth::QuatBlend(pose.rotations[d], pose.rotations[d], physics.rotations[d], m_blend);
				pose.translations[d] =
				    pose.translations[d] + (physics.translations[d] - pose.translations[d]) * m_blend;
			}
			else
			{
				continue;
			}
			pose.boneWeights[d] = 1.0f;
		}
	}

	float GetBlendWeight() const { return m_blend; }

private:
	float m_blend = 1.0f;
	IAnimRagdoll* m_ragdoll = nullptr;
	// The ragdoll's pose read back, made on the first frame in a state with a ragdoll and dropped in the empty one.
	std::unique_ptr<CPoseBuffer> m_physics;
};

// A node that keeps a pose of its own.
class CPoseHoldingNode : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;

protected:
	void Record(const CPoseBuffer& pose)
	{
		m_snapshot->rotations = pose.rotations;
		m_snapshot->translations = pose.translations;
		m_snapshot->boneWeights = pose.boneWeights;
	}
	void Play(CPoseBuffer& pose) const
	{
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
	void QueueRecording(CPosePass& pass, CPoseBuffer** pose, float phase)
	{
		QueueChild(0, pass, pose, phase);
		pass.QueueCustomSimpleUnary(pose, this, 1);
		m_captured = true;
	}

	std::unique_ptr<CPoseBuffer> m_snapshot = std::make_unique<CPoseBuffer>();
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
			Record(pose);
		else
			Play(pose);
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
CBaseAnimNode* CreatePoseCapture(IAnimTreeOwner& owner) { return new RagdollNodesDetail::CPoseCaptureAnimNode(owner); }
CBaseAnimNode* CreateCatchAndRelease(IAnimTreeOwner& owner)
{
	return new RagdollNodesDetail::CCatchAndReleaseAnimNode(owner);
}

} // namespace Anm::Nodes
