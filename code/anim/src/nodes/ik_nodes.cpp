// Nodes that correct or measure their child's finished pose: inverse kinematics that brings an end bone (a hand, a
// foot) onto a target bone, and tension storage that measures how far each bone has moved from one reference pose
// towards another for the object's model.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "anim/ik_solver.h"
#include "anim/pose_tension.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace IkNodesDetail
{
namespace
{

// The node key naming the global array of chains.
constexpr uint32_t kChainsKey = 0x6C6DCAE9;
// The node keys naming the two reference animations of tension storage: the relaxed one, then the tense one.
constexpr uint32_t kRelaxedAnimKey = 0x7CCBAA15;
constexpr uint32_t kTenseAnimKey = 0x5B70CD24;
constexpr float kDefaultBlendDuration = 0.3f;

// The skeleton's index of a bone name; -1 when it holds no bone of that name.
int BoneIndex(const Gfx::CSkeletonData& skeleton, uint32_t name)
{
	const int index = skeleton.GetBoneIndex(name);
	return skeleton.GetBoneCount() > 0 && skeleton.GetBoneName(index) == name ? index : -1;
}

int BoneCountOf(const Gfx::CSkeletonData& skeleton) { return std::min(skeleton.GetBoneCount(), Gfx::kMaxAnimBones); }

struct SChain
{
	// The joints, the end bone and the hinge limits; the gains and the target are set at each solve.
	STwoJointIk ik;
	int targetBone = 0;
	float strength = 1.0f;
	float appliedStrength = 1.0f;
	// Strength per second while fading; 0 when still.
	float rate = 0.0f;
	float targetStrength = 0.0f;
};

// Brings each chain's end bone onto its target bone: the chain reaches the target's position, and the end bone takes
// the target's model-space rotation (by the applied strength).
class CIKAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xD079853E; }

	void InitFromStruct(const CNodeDesc& desc) override
	{
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (skeleton == nullptr)
			return; // nothing to pose: the node passes its child's pose on
		uint32_t name = 0;
		if (!desc.GetChecksum(kChainsKey, &name))
		{
			SetFault("an IK node without the name of its chain array");
			return;
		}
		const Script::CArray* chains = GetOwner().FindGlobalArray(name);
		if (chains == nullptr)
		{
			SetFault(FormatText("an IK node names chain array 0x%08X, which does not exist", name));
			return;
		}
		for (uint32_t i = 0; i < chains->GetSize(); ++i)
		{
			const Script::CStruct* element = chains->GetStructure(i);
			uint32_t names[4] = {};
			const uint32_t keys[4] = {"bone0"_crc, "bone1"_crc, "bone2"_crc, "bonetarget"_crc};
			int bones[4] = {};
			for (int k = 0; k < 4; ++k)
			{
				if (element == nullptr || !element->GetChecksum(keys[k], &names[k]))
				{
					SetFault(FormatText("IK chain %u lacks bone0, bone1, bone2 or bonetarget", i));
					return;
				}
				bones[k] = BoneIndex(*skeleton, names[k]);
				if (bones[k] < 0 || bones[k] >= BoneCountOf(*skeleton))
				{
					SetFault(
					    FormatText("IK chain %u names bone 0x%08X, which the skeleton does not hold", i, names[k]));
					return;
				}
			}
			if (bones[0] == bones[1] || bones[1] == bones[2] || bones[0] == bones[2])
			{
				SetFault(FormatText("IK chain %u names one bone twice", i));
				return;
			}
			SChain chain;
			chain.ik.firstJoint = bones[0];
			chain.ik.secondJoint = bones[1];
			chain.ik.endBone = bones[2];
			chain.targetBone = bones[3];
			element->GetVector("hingeaxis"_crc, &chain.ik.hingeAxis);
			element->GetFloat("strength"_crc, &chain.strength);
			element->GetFloat("cosmaxhingeangle"_crc, &chain.ik.cosMaxHingeAngle);
			element->GetFloat("cosminhingeangle"_crc, &chain.ik.cosMinHingeAngle);
			chain.appliedStrength = chain.strength;
			m_chains.push_back(chain);
		}
		if (!m_chains.empty())
			m_work = std::make_unique<SWork>();
	}

	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* /*script*/) override
	{
		if (name != "ik_SetChainStrength"_crc || params == nullptr)
			return false;
		float strength = 0.0f;
		if (!params->GetFloat("strength"_crc, &strength) || !std::isfinite(strength))
			return false;
		float duration = kDefaultBlendDuration;
		params->GetFloat("blendduration"_crc, &duration);
		SChain* chain = FindChain(*params);
		if (chain == nullptr)
			return false;
		if (!(duration > 0.0f) || !std::isfinite(duration))
		{
			chain->strength = chain->appliedStrength = strength;
			chain->rate = 0.0f;
			return true;
		}
		chain->targetStrength = strength;
		chain->rate = (strength - chain->strength) / duration;
		return true;
	}

	void UpdateSelf(float* dt) override
	{
		for (SChain& chain : m_chains)
		{
			if (chain.rate == 0.0f)
				continue;
			const float d = *dt * chain.rate;
			chain.strength += d;
			if ((d > 0.0f && chain.strength >= chain.targetStrength) ||
			    (d < 0.0f && chain.strength <= chain.targetStrength))
			{
				chain.strength = chain.targetStrength;
				chain.rate = 0.0f;
			}
			chain.appliedStrength = chain.strength;
		}
	}

	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		const bool active =
		    std::any_of(m_chains.begin(), m_chains.end(),
		                [](const SChain& chain) { return chain.strength != 0.0f || chain.appliedStrength != 0.0f; });
		if (active)
			pass.QueueCustomSimpleUnary(pose, this, 1);
	}

	void PostProcess(CPoseBuffer& buffer) override
	{
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (skeleton == nullptr || m_work == nullptr)
			return;
		const int n = BoneCountOf(*skeleton);
		PoseToTransforms(std::span(m_work->transforms).first(static_cast<size_t>(n)), buffer);
		if (!m_work->pose.Set(m_work->transforms, *skeleton, n))
			return;
		CIkPose& pose = m_work->pose;
		for (const SChain& chain : m_chains)
		{
			// A chain read against a skeleton with more bones than the current one is skipped.
			if ((chain.strength == 0.0f && chain.appliedStrength == 0.0f) || chain.targetBone >= n)
				continue;
			STwoJointIk ik = chain.ik;
			ik.firstJointGain = chain.strength;
			ik.secondJointGain = chain.appliedStrength;
			ik.endTarget = pose.GetModelPosition(chain.targetBone);
			const Mth::Quat targetRotation = pose.GetModelRotation(chain.targetBone);
			if (!SolveTwoJoints(pose, ik))
				continue;
			Mth::Quat end = targetRotation;
			if (chain.appliedStrength != 1.0f)
				Mth::Slerp(end, pose.GetModelRotation(chain.ik.endBone), targetRotation, chain.appliedStrength);
			pose.SetModelRotation(chain.ik.endBone, end);
		}
		PoseFromTransforms(buffer, pose.GetLocal());
	}

private:
	// With `chain`: the first chain whose target is that bone; else the one at `chainidx`. Null when none.
	SChain* FindChain(const Script::CStruct& params)
	{
		uint32_t target = 0;
		if (params.GetChecksum("chain"_crc, &target))
		{
			const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
			const int bone = skeleton != nullptr ? BoneIndex(*skeleton, target) : -1;
			for (SChain& chain : m_chains)
				if (bone >= 0 && chain.targetBone == bone)
					return &chain;
			return nullptr;
		}
		int index = -1;
		if (!params.GetInteger("chainidx"_crc, &index) || index < 0 || static_cast<size_t>(index) >= m_chains.size())
			return nullptr;
		return &m_chains[static_cast<size_t>(index)];
	}

	// The pose being solved, made with the chains (no allocation in the frame's jobs).
	struct SWork
	{
		std::array<SPhysicsTransform, Gfx::kPoseSlots> transforms{};
		CIkPose pose;
	};

	std::vector<SChain> m_chains;
	std::unique_ptr<SWork> m_work;
};

// How far each bone has moved from a relaxed reference pose towards a tense one, published to the object's model.
class CTensionStorageAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	~CTensionStorageAnimNode() override
	{
		if (m_published)
			GetOwner().WithdrawTension(m_tension.data());
	}
	uint32_t GetType() const override { return 0xCAA74FC3; }

	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t relaxed = 0;
		uint32_t tense = 0;
		if (!ReadRequiredAnim(desc, kRelaxedAnimKey, &relaxed) || !ReadRequiredAnim(desc, kTenseAnimKey, &tense))
			return;
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (skeleton == nullptr)
			return;
		m_relaxed = std::make_unique<CPoseBuffer>();
		m_tense = std::make_unique<CPoseBuffer>();
		BuildReference(*m_relaxed, *skeleton, relaxed);
		BuildReference(*m_tense, *skeleton, tense);
		m_tension.fill(0.0f);
		GetOwner().PublishTension(m_tension.data());
		m_published = true;
	}

	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		pass.QueueCustomSimpleUnary(pose, this, 1);
	}

	void PostProcess(CPoseBuffer& buffer) override
	{
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (skeleton == nullptr || m_relaxed == nullptr)
			return;
		ComputeTensionWeights(*m_relaxed, *m_tense, buffer,
		                      std::span(m_tension).first(static_cast<size_t>(BoneCountOf(*skeleton))));
	}

private:
	// The bind pose with the animation's first frame laid over it by each bone's weight.
	void BuildReference(CPoseBuffer& reference, const Gfx::CSkeletonData& skeleton, uint32_t anim)
	{
		const int n = BoneCountOf(skeleton);
		const auto bindRotations = skeleton.GetBindRotations();
		const auto bindTranslations = skeleton.GetBindTranslations();
		for (int c = 0; c < n; ++c)
		{
			reference.rotations[static_cast<size_t>(c)] = bindRotations[static_cast<size_t>(c)];
			reference.translations[static_cast<size_t>(c)] = bindTranslations[static_cast<size_t>(c)];
			reference.boneWeights[static_cast<size_t>(c)] = 1.0f;
		}
		auto sampled = std::make_unique<CPoseBuffer>();
		CAnimSource source(GetOwner().GetAnimLibrary());
		source.SetAnim(&GetOwner(), anim);
		source.Sample(*sampled, 0.0f);
		for (int c = 0; c < n; ++c)
		{
			const auto i = static_cast<size_t>(c);
			const float w = sampled->boneWeights[i];
			if (w == 0.0f)
				continue;
			Mth::Quat turned = reference.rotations[i];
			turned.Multiply(sampled->rotations[i]);
			Mth::Quat blended;
			Mth::QuatBlend(blended, reference.rotations[i], turned, w);
			reference.rotations[i] = blended;
			reference.translations[i] += sampled->translations[i] * w;
		}
	}

	std::unique_ptr<CPoseBuffer> m_relaxed;
	std::unique_ptr<CPoseBuffer> m_tense;
	std::array<float, Gfx::kPoseSlots> m_tension{};
	bool m_published = false;
};

} // namespace
} // namespace IkNodesDetail

CBaseAnimNode* CreateIK(IAnimTreeOwner& owner) { return new IkNodesDetail::CIKAnimNode(owner); }
CBaseAnimNode* CreateTensionStorage(IAnimTreeOwner& owner) { return new IkNodesDetail::CTensionStorageAnimNode(owner); }

} // namespace Anm::Nodes
