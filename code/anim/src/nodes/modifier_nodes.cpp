// Smaller nodes that reshape time, switch between their children, fade a child in and out, overlay another
// animation, add all their children, or turn one bone.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace ModifierNodesDetail
{
namespace
{

// The first three values are the call names that the model viewer node answers to, and the next
// two are those of the modulate node; a name outside its set goes on to the base class.
constexpr uint32_t kModelViewerPlay = 0x4FE2C8A0;
constexpr uint32_t kModelViewerStep = 0x52D2E826;
constexpr uint32_t kModelViewerStepped = 0x8187551C;
constexpr uint32_t kModulateSetStrength = 0xB899A41D;
constexpr uint32_t kModulateStartBlend = 0xD05EEC52;
constexpr uint32_t kKeepChildKey = 0xBCBE515C;
// Fade length when a modulate node or a start-blend call gives neither a time nor an animation to
// take it from.
constexpr float kDefaultBlendDuration = 0.3f;

class CMirrorAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xA458E4B5; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// The child must be queued first, since the mirror job works on the pose the child leaves
		// in the same buffer.
		QueueChild(0, pass, pose, phase);
		pass.QueueMirror(pose);
	}
};

class CFrameFactorOffsetAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x3267C5D6; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("frame_factor_offset"_crc, &m_offset); }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// The shifted phase wraps round once: with the default offset 0.5, phase 0.75 becomes 1.25
		// and then 0.25. One wrap is enough only while the sum stays between -1 and 2. A sum of
		// exactly 1 is kept as 1, so the child still gets its end pose.
		float p = phase + m_offset;
		if (p > 1.0f)
			p -= 1.0f;
		else if (p < 0.0f)
			p += 1.0f;
		QueueChild(0, pass, pose, p);
	}

private:
	float m_offset = 0.5f;
};

// Script calls only set the mode and direction here; UpdateSelf acts on them at the next update by
// rewriting the time step in place.
class CModelViewerAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x48D89FC1; }
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kModelViewerPlay)
		{
			m_mode = kPlaying;
			return true;
		}
		if (name == kModelViewerStep)
		{
			m_mode = kStepRequested;
			if (params != nullptr && params->ContainsFlag("backwards"_crc))
				m_forward = false;
			return true;
		}
		// This call is a question: the result says whether the requested step has been taken, not
		// whether the name was known. It turns true in the update that spends the step and stays
		// so until another play or step call.
		if (name == kModelViewerStepped)
			return m_mode == kStepped;
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	// A step request runs exactly one sixtieth of a second (backwards when asked) and then holds.
	void UpdateSelf(float* dt) override
	{
		if (m_mode == kStepRequested)
		{
			*dt = 0.016666668f;
			// The request is spent at once, so the next update takes the branch below and holds
			// with a zero time step.
			m_mode = kStepped;
		}
		else if (m_mode == kStepped)
		{
			*dt = 0.0f;
			// The direction is restored on the held update rather than in the step itself, because
			// the step still needs it for the sign change below.
			m_forward = true;
		}
		if (!m_forward)
			*dt = -*dt;
	}

private:
	// Scripts set the first two modes; only UpdateSelf moves from a requested step to a stepped
	// one.
	enum : int
	{
		kPlaying = 0,
		kStepRequested = 1,
		kStepped = 2,
	};
	int m_mode = kPlaying;
	bool m_forward = true;
};

// Overlays the animation that a mapping structure gives for its "anim".
class CMappedOverlayAnimNode final : public CBaseAnimNode
{
public:
	explicit CMappedOverlayAnimNode(IAnimTreeOwner& owner) : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()) {}
	uint32_t GetType() const override { return 0xBA560054; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t anim = 0;
		uint32_t mappingName = 0;
		desc.GetChecksum("anim"_crc, &anim, true);
		desc.GetChecksum("mapping"_crc, &mappingName, true);
		// The mapping is keyed by animation checksum: the entry under "anim" names the animation
		// to lay on top. If the structure, the animation or the entry is absent, no animation is
		// set and QueueJobs gives the child's pose alone.
		const Script::CStruct* mapping = GetOwner().FindGlobalStructure(mappingName);
		uint32_t mapped = 0;
		if (mapping != nullptr && anim != 0 && mapping->GetChecksum(anim, &mapped))
		{
			// The library's source lock is held across SetAnim and released at the end of this
			// block.
			std::lock_guard lock(GetOwner().GetAnimLibrary().SourceLock());
			m_source.SetAnim(&GetOwner(), mapped);
		}
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		if (m_source.GetAnim() == 0)
			return;
		// Without a spare buffer the overlay is dropped and the child's pose, already queued,
		// stands.
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		pass.QueueGetSource(&other, &m_source, phase);
		pass.QueueBlendToFullBody(pose, &other, 1.0f);
	}

private:
	CAnimSource m_source;
};

// Fades its child in by blends that scripts start; a newer fade takes over while the older ones fade out over the
// newest blend's duration. A node with an id shares its strength with the owner's named floats.
class CModulateAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x40F44B8A; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("strength"_crc, &m_strength);
		int sync = 0;
		// Only a named node that carries a "sync" field touches the shared value here. A nonzero
		// sync adopts the strength the owner already holds for this id, replacing the one read
		// above; a sync of 0 resets the shared value to 1.
		if (GetId() != kUnnamedNodeId && desc.GetInteger("sync"_crc, &sync))
		{
			if (sync != 0)
				m_strength = GetOwner().GetSyncValue(GetId());
			else
				GetOwner().SetSyncValue(GetId(), 1.0f);
		}
		Script::CArray* curve = nullptr;
		// At setup a fade starts only when a curve is given, whereas the script call below starts
		// one with or without a curve.
		if (desc.GetArray("blendcurve"_crc, &curve))
		{
			float duration = kDefaultBlendDuration;
			desc.GetFloat("blendduration"_crc, &duration);
			// Read second into the same variable, so "blendtime" wins when both fields are
			// present.
			desc.GetFloat("blendtime"_crc, &duration);
			StartFade(duration, curve);
		}
	}
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kModulateSetStrength)
		{
			// While fades are running, the next QueueJobs replaces this value with their average.
			if (params != nullptr)
				params->GetFloat("strength"_crc, &m_strength);
			return true;
		}
		if (name == kModulateStartBlend)
		{
			float duration = kDefaultBlendDuration;
			Script::CArray* curve = nullptr;
			uint32_t anim = 0;
			if (params != nullptr)
			{
				// An animation sets the fade length by its own duration, and the explicit time
				// fields are then not read.
				if (params->GetChecksum("anim"_crc, &anim))
					duration = GetOwner().GetAnimDuration(anim);
				else
				{
					params->GetFloat("blendduration"_crc, &duration);
					params->GetFloat("blendtime"_crc, &duration);
				}
				params->GetArray("blendcurve"_crc, &curve);
			}
			StartFade(duration, curve);
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void UpdateSelf(float* dt) override
	{
		// The index moves on only when a fade is kept, because erasing shifts the next one into
		// its place.
		for (size_t i = 0; i < m_fades.size();)
		{
			SFade& fade = m_fades[i];
			if (fade.progress < 1.0f && fade.fadeOut < 1.0f)
			{
				fade.progress = std::min(fade.progress + *dt / fade.duration, 1.0f);
				// Every fade but the newest, which is last in the list, also fades out. With a
				// step of 0.1, an older fade of duration 0.5 at progress 0.4 goes to 0.6, and a
				// newest blend of duration 0.2 brings the older one's fadeOut from 0 to 0.5.
				// Neither division can be by zero, since StartFade never stores a zero duration.
				if (i + 1 < m_fades.size())
					fade.fadeOut = std::min(fade.fadeOut + *dt / m_lastDuration, 1.0f);
				++i;
			}
			else
				m_fades.erase(m_fades.begin() + static_cast<std::ptrdiff_t>(i));
		}
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		if (!m_fades.empty())
		{
			// The strength is the mean of the fades' values, each cut by its own fade-out. Without
			// curves, an older fade at progress 0.6 and fadeOut 0.5 gives 0.3, a newest one at
			// progress 0.5 gives 0.5, and the strength is 0.8 / 2 = 0.4.
			float sum = 0.0f;
			for (const SFade& fade : m_fades)
			{
				const float v = fade.curve != nullptr ? fade.curve->Evaluate(fade.progress) : fade.progress;
				sum += (1.0f - fade.fadeOut) * v;
			}
			m_strength = sum / static_cast<float>(m_fades.size());
			if (GetId() != kUnnamedNodeId)
				GetOwner().SetSyncValue(GetId(), m_strength);
			// Finished fades go only after the average, so their end value is counted and
			// m_strength keeps it once the list is empty. The exact comparison works because
			// UpdateSelf clamps progress to 1.
			std::erase_if(m_fades, [](const SFade& fade) { return fade.progress == 1.0f; });
		}
		// At zero strength the child's jobs are not queued at all; only the buffer's weight is
		// cleared.
		if (m_strength == 0.0f)
		{
			CPosePass::ClearBufferWeight(pose);
			return;
		}
		QueueChild(0, pass, pose, phase);
		// Scaling comes after QueueChild because a child may set the buffer weight while queueing,
		// as the motion-extracted source does, and would overwrite an earlier scale.
		CPosePass::ScaleBufferWeight(pose, m_strength);
	}

private:
	struct SFade
	{
		float duration = 0.0f;
		float progress = 0.0f;
		// Null means a straight line: the value is the progress itself.
		std::shared_ptr<CCurveBlendFunction> curve;
		float fadeOut = 0.0f;
	};
	void StartFade(float duration, const Script::CArray* curve)
	{
		m_lastDuration = duration;
		// A zero duration drops all running fades and leaves m_strength as it stands. This also
		// keeps zero out of the divisions in UpdateSelf.
		if (duration == 0.0f)
		{
			m_fades.clear();
			return;
		}
		m_fades.push_back(
		    {duration, 0.0f, curve != nullptr ? std::make_shared<CCurveBlendFunction>(curve) : nullptr, 0.0f});
	}

	float m_strength = 1.0f;
	float m_lastDuration = 0.0f;
	std::vector<SFade> m_fades;
};

class CTimedBlendAnimNode final : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	uint32_t GetType() const override { return 0x7FAD98C5; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		m_blend = 0.0f;
		m_progress = 0.0f;
		desc.GetFloat("blendInTime"_crc, &m_blendInTime);
		Script::CArray* curve = nullptr;
		if (desc.GetArray("blendcurve"_crc, &curve))
			m_curve = std::make_unique<CCurveBlendFunction>(curve);
	}
	// Without a curve the weight follows the progress.
	void UpdateSelf(float* dt) override
	{
		// Once the progress reaches 1, m_blend keeps its last value and the curve is no longer
		// evaluated.
		if (m_progress >= 1.0f)
			return;
		// A blend-in time of zero or less finishes on the first update. Otherwise a time of 0.5
		// with a step of 0.1 adds 0.2 to the progress, up to 1.
		m_progress = m_blendInTime <= 0.0f ? 1.0f : std::min(m_progress + *dt / m_blendInTime, 1.0f);
		m_blend = m_curve != nullptr ? m_curve->Evaluate(m_progress) : m_progress;
	}

private:
	std::unique_ptr<CCurveBlendFunction> m_curve;
	float m_blendInTime = 0.0f;
	float m_progress = 0.0f;
};

class CTimedSwitchAnimNode final : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	uint32_t GetType() const override { return 0x63840AB9; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		// The weight held until the switch time has passed.
		desc.GetFloat("start"_crc, &m_blend);
		uint32_t anim = 0;
		if (desc.GetChecksum("anim"_crc, &anim))
			m_switchTime = GetOwner().GetAnimDuration(anim);
	}
	void UpdateSelf(float* dt) override
	{
		m_elapsed += *dt;
		// The comparison is strict: with a switch time of 1.5 the weight is unchanged at 1.5
		// elapsed and becomes 1 beyond it. Nothing here sets it back. Without an animation the
		// time is 0, so the first update with a positive step switches.
		if (m_switchTime < m_elapsed)
			m_blend = 1.0f;
	}

private:
	float m_switchTime = 0.0f;
	float m_elapsed = 0.0f;
};

// Blends in the running cutscene's pose for the object: fully blended (and not told to keep its child) it gives only
// that pose; partly blended it lays the pose over its child's. Without a cutscene it passes its child through.
class CCutsceneOverlayAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xEAFB6398; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t keep = 0;
		m_keepChild = desc.GetChecksum(kKeepChildKey, &keep) && keep == Script::kTrueChecksum;
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		const float blend = GetOwner().GetCutsceneBlend();
		if (blend >= 1.0f && !m_keepChild)
		{
			// The child is skipped entirely here, as nothing of it would show; PostProcess fills
			// the buffer from the cutscene.
			pass.QueueCustomSimpleSource(pose, this, 1);
			return;
		}
		QueueChild(0, pass, pose, phase);
		if (blend <= 0.0f)
			return;
		CPoseBuffer* cutscene = TakeBuffer(pass);
		if (cutscene == nullptr)
			return;
		pass.QueueCustomSimpleSource(&cutscene, this, 1);
		pass.QueueBlendToFullBody(pose, &cutscene, blend);
	}
	void PostProcess(CPoseBuffer& pose) override
	{
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		// A missing skeleton or a negative count gives 0 bones, which keeps the casts to size_t
		// below from producing a huge slot number. With 50 bones, slots 50 and 51 are the ones
		// cleared.
		const int bones = skeleton != nullptr ? std::max(skeleton->GetBoneCount(), 0) : 0;
		if (!GetOwner().SampleCutscenePose(pose))
		{
			// The cutscene went between the queueing and the pose: the bind pose, weighing nothing.
			if (skeleton != nullptr)
				ResetToReferencePose(pose, *skeleton, bones);
			else
				pose.boneWeights.fill(0.0f);
			return;
		}
		// The two slots past the bones carry root motion, which a cutscene pose never gives.
		for (size_t slot = static_cast<size_t>(bones); slot < static_cast<size_t>(bones) + 2; ++slot)
			if (slot < pose.boneWeights.size())
				pose.boneWeights[slot] = 0.0f;
	}

private:
	// A fully blended cutscene still queues the child's jobs (the key 0xBCBE515C set to true).
	bool m_keepChild = false;
};

// Splits the phase between two children at the middle point.
class CTimeRangeSwitchAnimNode final : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	uint32_t GetType() const override { return 0xAEE86C97; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("MID"_crc, &m_middle);
		desc.GetFloat("end"_crc, &m_end);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// Each child sees its own part stretched to 0..1. With a middle of 0.25 and an end of
		// 0.75, phase 0.1 gives child 0 a phase of 0.4, and phase 0.5 gives child 1 a phase of
		// 0.5. For phases from 0 up, this test also means the divisor is above zero.
		if (phase < m_middle)
		{
			m_blend = 0.0f;
			QueueChild(0, pass, pose, phase / m_middle);
			return;
		}
		m_blend = 1.0f;
		// Past the end the second child holds at 1. The equality test avoids dividing by zero when
		// its range is empty.
		const float local = m_middle == m_end || phase >= m_end ? 1.0f : (phase - m_middle) / (m_end - m_middle);
		QueueChild(1, pass, pose, local);
	}

private:
	float m_middle = 0.0f;
	float m_end = 1.0f;
};

class CAddNAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xB9643185; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		if (m_children.size() < 2)
			return;
		// One spare buffer serves all the further children, so each add must be queued before the
		// next child writes over it. If none is free, the result is child 0 alone.
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		for (size_t i = 1; i < m_children.size(); ++i)
		{
			QueueChild(i, pass, &other, phase);
			pass.QueueAdd(pose, &other, 1.0f, 1.0f);
		}
	}
};

// Turns one bone about an axis by the phase (a fraction of a full turn).
class CBoneRotateAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xD0192FD5; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t bone = 0;
		desc.GetChecksum("bone"_crc, &bone, true);
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		// A missing skeleton or a negative index falls back to bone 0.
		m_bone = skeleton != nullptr ? std::max(skeleton->GetBoneIndex(bone), 0) : 0;
		uint32_t axis = 0;
		desc.GetChecksum("axis"_crc, &axis);
		// Any value other than x or y, including an absent field, means z.
		m_axis = axis == "x"_crc ? 0 : axis == "y"_crc ? 1 : 2;
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		pass.QueueRotBone(pose, m_bone, phase, m_axis);
	}

private:
	int m_bone = 0;
	int m_axis = 2;
};

} // namespace
} // namespace ModifierNodesDetail

// The node classes sit in an unnamed namespace, so other source files can build them only through
// these functions. Each returns a newly allocated node that the caller has to take over.
CBaseAnimNode* CreateMirror(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CMirrorAnimNode(owner); }
CBaseAnimNode* CreateFrameFactorOffset(IAnimTreeOwner& owner)
{
	return new ModifierNodesDetail::CFrameFactorOffsetAnimNode(owner);
}
CBaseAnimNode* CreateModelViewer(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CModelViewerAnimNode(owner); }
CBaseAnimNode* CreateMappedMappedOverlay(IAnimTreeOwner& owner)
{
	return new ModifierNodesDetail::CMappedOverlayAnimNode(owner);
}
CBaseAnimNode* CreateModulate(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CModulateAnimNode(owner); }
CBaseAnimNode* CreateTimedBlend(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CTimedBlendAnimNode(owner); }
CBaseAnimNode* CreateTimedSwitch(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CTimedSwitchAnimNode(owner); }
CBaseAnimNode* CreateCutsceneOverlay(IAnimTreeOwner& owner)
{
	return new ModifierNodesDetail::CCutsceneOverlayAnimNode(owner);
}
CBaseAnimNode* CreateTimeRangeSwitch(IAnimTreeOwner& owner)
{
	return new ModifierNodesDetail::CTimeRangeSwitchAnimNode(owner);
}
CBaseAnimNode* CreateAddN(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CAddNAnimNode(owner); }
CBaseAnimNode* CreateBoneRotate(IAnimTreeOwner& owner) { return new ModifierNodesDetail::CBoneRotateAnimNode(owner); }

} // namespace Anm::Nodes
