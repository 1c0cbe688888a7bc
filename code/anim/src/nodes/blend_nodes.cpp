// Nodes that mix the poses of their children: fixed blends, the partial switch and the two degenerate nodes that
// start branches at run time, fade the older ones out and delete them once faded.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_node_factory.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace BlendNodesDetail
{
namespace
{

// The first seven are command names compared in CallMemberFunction; the two keys after them are
// read from a description and from a remove command. kDefaultFade is in the same unit as the `dt`
// given to UpdateSelf.
constexpr uint32_t kSwitchCommand = 0x3F56AB45;
constexpr uint32_t kIsSwitchedOn = 0xBA5C975D;
constexpr uint32_t kStartBranch = 0x167F93A5;
constexpr uint32_t kHoldFade = 0x290D266C;
constexpr uint32_t kPendingDuration = 0x36ADB38E;
constexpr uint32_t kAddPartial = 0xF24B98E6;
constexpr uint32_t kRemovePartial = 0x8D940652;
constexpr uint32_t kDefaultFadeKey = 0x921842C2;
constexpr uint32_t kRemoveCurveKey = 0xF3D2E0A4;
constexpr float kDefaultFade = 0.3f;

class CBlendAnimNode final : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	uint32_t GetType() const override { return 0x54628ED7; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("blend_factor"_crc, &m_blend, true); }
};

class CBlendToPartialAnimNode final : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	uint32_t GetType() const override { return 0x2E0E8371; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("blend_factor"_crc, &m_blend, true); }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueBlend(pass, pose, phase, m_blend, true);
	}
};

// Child A is the partial pose, child B the base; position 1 is switched off.
class CPartialSwitchAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xDED870BE; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		// Starts at one end of the fade with nothing left to run: a missing state, or one other
		// than "on", means off.
		uint32_t state = 0;
		const bool on = desc.GetChecksum("state"_crc, &state) && state == "on"_crc;
		m_switchingOff = !on;
		m_position = on ? 0.0f : 1.0f;
	}
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kSwitchCommand)
		{
			// The state is read under key 0. A command without params leaves it at 0, which is not
			// "on", so it switches off.
			uint32_t state = 0;
			if (params != nullptr)
				params->GetChecksum(0, &state, true);
			float duration = -1.0f;
			if (params != nullptr)
				params->GetFloat("blendduration"_crc, &duration);
			// Only the goal and the pace change. m_position is left alone, so a switch in mid-fade
			// turns round from where it is.
			m_switchingOff = state != "on"_crc;
			m_duration = duration == -1.0f ? kDefaultFade : duration;
			return true;
		}
		// Answers for the goal, not the fade: true as soon as the switch is turned on, even while
		// the position is still moving to 0.
		if (name == kIsSwitchedOn)
			return !m_switchingOff;
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void UpdateSelf(float* dt) override
	{
		// Moves the position towards its goal by dt / m_duration: a duration of 0.3 and a step of
		// 0.03 move it by 0.1. A zero duration jumps, which also avoids dividing by it. The clamp
		// lands exactly on 1.0, which the equality test in QueueJobs needs in order to skip the
		// partial child.
		if (m_switchingOff && m_position < 1.0f)
			m_position = m_duration == 0.0f ? 1.0f : std::min(m_position + *dt / m_duration, 1.0f);
		else if (!m_switchingOff && m_position > 0.0f)
			m_position = m_duration == 0.0f ? 0.0f : std::max(m_position - *dt / m_duration, 0.0f);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		if (m_position == 1.0f)
		{
			QueueChild(1, pass, pose, phase);
			return;
		}
		// If no buffer is left, the base plays alone. Otherwise the partial pose goes over it at 1
		// - m_position, so 0.75 at position 0.25.
		CPoseBuffer* partial = TakeBuffer(pass);
		QueueChild(1, pass, pose, phase);
		if (partial == nullptr)
			return;
		QueueChild(0, pass, &partial, phase);
		pass.QueueBlendToFullBody(pose, &partial, 1.0f - m_position);
	}

private:
	bool m_switchingOff = true;
	float m_duration = 0.0f;
	float m_position = 1.0f;
};

// Fade state of one branch. `value` starts at 1 and falls to 0 as the branch fades out. `function`
// stays null until a newer branch or a remove command starts that fade, and then shapes the value
// into a weight.
struct SBranch
{
	float value = 1.0f;
	std::unique_ptr<CBaseBlendFunction> function;
	float Weight() const { return function != nullptr ? function->Evaluate(value) : value; }
};

std::unique_ptr<CBaseBlendFunction> MakeFunction(const Script::CArray* curve)
{
	if (curve != nullptr)
		return std::make_unique<CCurveBlendFunction>(curve);
	return std::make_unique<CLinearBlendFunction>();
}

// A branch that a start or add command asks for: the tree built with the command's "params" (a refused structure is
// said and builds nothing), and the blend into it that the command asks for (a duration of -1 where it names none).
struct SBranchRequest
{
	std::unique_ptr<CBaseAnimNode> node;
	float duration = -1.0f;
	Script::CArray* curve = nullptr;
};

// `command` is used without a null test, so callers check it first. A null `node` in the result
// means the tree was refused and the reason logged; the callers then return before touching their
// branches.
SBranchRequest BuildBranch(IAnimTreeOwner& owner, Script::CStruct* tree, Script::CStruct* command, const char* what)
{
	SBranchRequest request;
	Script::CStruct* params = nullptr;
	command->GetStructure("params"_crc, &params);
	command->GetFloat("blendduration"_crc, &request.duration);
	command->GetArray("blendcurve"_crc, &request.curve);
	std::string fault;
	request.node = CreateAnimNode(owner, {tree, params, nullptr}, what, &fault);
	if (request.node == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "animation branch refused: %s", fault.c_str());
	return request;
}

// A node whose branches start at run time: each new branch is a child, the older ones fade out over the duration and
// go once faded. Branch k is child k + FirstBranchChild.
template <size_t FirstBranchChild> class CBranchingNode : public CBaseAnimNode
{
public:
	// `ownChildrenFault` is the fault of a description that gives the node branch children of its own.
	CBranchingNode(IAnimTreeOwner& owner, const char* ownChildrenFault)
	    : CBaseAnimNode(owner), m_ownChildrenFault(ownChildrenFault)
	{
	}
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat(kDefaultFadeKey, &m_defaultDuration);
		// Children from the description have no SBranch entry, which would upset the pairing of
		// branches and children. The check works only if the children are attached before this
		// call.
		if (m_children.size() > FirstBranchChild)
			SetFault(m_ownChildrenFault);
	}

protected:
	// How far this frame's time fades a branch: the whole way for no duration.
	float FadeStep(const float* dt) const { return m_duration == 0.0f ? 1.0f : std::fabs(*dt) / m_duration; }
	// Fades every branch but the newest by `s`, dropping the ones faded out.
	void FadeOlderBranches(float s)
	{
		// The bound leaves out the newest branch and copes with an empty list. After a drop the
		// next branch slides into place k, so k advances only when nothing was erased.
		for (size_t k = 0; k + 1 < m_branches.size();)
		{
			m_branches[k].value -= s;
			if (m_branches[k].value <= 0.0f)
				DropBranch(k);
			else
				++k;
		}
	}
	// The requested branch becomes the newest; the one newest until now fades out by the request's curve.
	void AddBranch(SBranchRequest& branch)
	{
		// The outgoing branch keeps its value and only gains a fade function, while the new one
		// starts at value 1 with none. Child and entry are appended together to keep their indices
		// paired.
		if (!m_branches.empty())
			m_branches.back().function = MakeFunction(branch.curve);
		AppendChild(std::move(branch.node));
		m_branches.push_back({});
	}
	void DropBranch(size_t k)
	{
		// Entry and child go as a pair; erasing only one would match later branches with the wrong
		// poses.
		m_branches.erase(m_branches.begin() + static_cast<std::ptrdiff_t>(k));
		RemoveChild(k + FirstBranchChild);
	}

	// One duration serves all fading branches, so a new command also changes the pace of fades
	// already under way.
	float m_duration = 0.0f;
	float m_defaultDuration = kDefaultFade;
	std::vector<SBranch> m_branches;

private:
	const char* m_ownChildrenFault;
};

// The children are branches, oldest first; branch k belongs to child k.
class CDegenerateBlendAnimNode final : public CBranchingNode<0>
{
public:
	explicit CDegenerateBlendAnimNode(IAnimTreeOwner& owner)
	    : CBranchingNode(owner, "a DegenerateBlend node has children of its own (its branches come from commands)")
	{
	}
	uint32_t GetType() const override { return 0xF1B82F5A; }
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kStartBranch)
			return Start(params);
		if (name == kHoldFade)
		{
			// Skips the fade once, in the next update that finds two or more branches. A new start
			// cancels it.
			m_hold = true;
			return true;
		}
		if (name == kPendingDuration)
		{
			// Kept for the next successful start, where it takes precedence over the command's own
			// duration and is then reset to -1, meaning none.
			if (params != nullptr)
				params->GetFloat(0, &m_pendingDuration, true);
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void UpdateSelf(float* dt) override
	{
		if (m_branches.size() < 2)
			return;
		if (m_hold)
		{
			m_hold = false;
			return;
		}
		FadeOlderBranches(FadeStep(dt));
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		if (m_branches.empty())
		{
			CPosePass::ClearBufferWeight(pose);
			return;
		}
		// The oldest branch is laid down first, and each newer one is blended over the result by
		// as much as its predecessor has faded. With older weights of 0.2 and 0.5, child 1 goes in
		// at 0.8 and child 2 at 0.5. The newest branch's own weight is not used.
		QueueChild(0, pass, pose, phase);
		for (size_t k = 1; k < m_children.size(); ++k)
		{
			CPoseBuffer* other = TakeBuffer(pass);
			if (other == nullptr)
				return;
			QueueChild(k, pass, &other, phase);
			pass.QueueBlendToPartial(pose, &other, 1.0f - m_branches[k - 1].Weight());
		}
	}

private:
	// The tree may be given in place or by the name of a global structure, and the first form
	// wins. Every refusal returns before the hold, the branches or the durations change, so what
	// was playing goes on.
	bool Start(Script::CStruct* params)
	{
		if (params == nullptr)
			return false;
		Script::CStruct* tree = nullptr;
		uint32_t treeName = 0;
		if (!params->GetStructure("tree"_crc, &tree) && params->GetChecksum("tree"_crc, &treeName))
			tree = GetOwner().FindGlobalStructure(treeName);
		if (tree == nullptr)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "animation branch refused: the start command names no tree structure");
			return false;
		}
		SBranchRequest branch = BuildBranch(GetOwner(), tree, params, "a started animation branch");
		if (branch.node == nullptr)
			return false;
		m_hold = false;
		AddBranch(branch);
		if (m_pendingDuration != -1.0f)
		{
			m_duration = m_pendingDuration;
			m_pendingDuration = -1.0f;
		}
		else
			m_duration = branch.duration == -1.0f ? m_defaultDuration : branch.duration;
		// A zero duration is a cut: the older branches go at once instead of waiting for the next
		// update.
		if (m_duration == 0.0f)
			while (m_branches.size() > 1)
				DropBranch(0);
		return true;
	}

	// Starts at 0 rather than -1, so the first start runs with a duration of 0 unless a pending
	// duration was set before it.
	float m_pendingDuration = 0.0f;
	bool m_hold = false;
};

// Child A is the base; children 2 .. n are partial branches with branches 1 .. n - 1.
class CDegeneratePartialAnimNode final : public CBranchingNode<1>
{
public:
	// Until the first add or remove sets it, the duration is the default fade.
	explicit CDegeneratePartialAnimNode(IAnimTreeOwner& owner)
	    : CBranchingNode(owner, "a DegeneratePartial node has partial children of its own (they come from commands)")
	{
		m_duration = kDefaultFade;
	}
	uint32_t GetType() const override { return 0x7A04FFA9; }
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kAddPartial)
			return Add(params);
		if (name == kRemovePartial)
		{
			// The older branches are fading already; this command makes the newest fade as well.
			// The default duration stands unless the command overrides it.
			m_duration = m_defaultDuration;
			Script::CArray* curve = nullptr;
			if (params != nullptr)
			{
				params->GetFloat("blendduration"_crc, &m_duration);
				params->GetArray(kRemoveCurveKey, &curve);
			}
			m_removing = true;
			if (!m_branches.empty())
				m_branches.back().function = MakeFunction(curve);
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void UpdateSelf(float* dt) override
	{
		if (m_branches.empty())
			return;
		const float s = FadeStep(dt);
		FadeOlderBranches(s);
		// FadeOlderBranches never drops the last entry, so back() is valid here.
		SBranch& newest = m_branches.back();
		if (!m_removing)
			newest.value = std::min(newest.value + s, 1.0f);
		else
		{
			newest.value -= s;
			if (newest.value <= 0.0f)
				DropBranch(m_branches.size() - 1);
		}
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		if (m_children.size() < 2 || m_branches.empty())
			return;
		CPoseBuffer* partial = TakeBuffer(pass);
		if (partial == nullptr)
			return;
		QueueChild(1, pass, &partial, phase);
		// Folds the partial poses into one buffer as a running weighted mean. With weights 0.25
		// and 1, total reaches 1.25 and the second goes in at 1 / 1.25 = 0.8, leaving the first
		// 0.2. A branch without a fade function counts as 1.
		float total = m_branches[0].function != nullptr ? m_branches[0].Weight() : 1.0f;
		for (size_t k = 1; k < m_branches.size() && k + 1 < m_children.size(); ++k)
		{
			const float w = m_branches[k].function != nullptr ? m_branches[k].Weight() : 1.0f;
			total += w;
			CPoseBuffer* other = TakeBuffer(pass);
			if (other == nullptr)
				break;
			QueueChild(k + 1, pass, &other, phase);
			// If all weights so far are 0, the division would be 0 / 0, so the ratio falls back to
			// 1.
			pass.QueueBlendToPartial(&partial, &other, total == 0.0f ? 1.0f : w / total);
		}
		// A lone branch at weight 0.4 covers the base by 0.4; the cap stops several branches from
		// going beyond full cover.
		pass.QueueBlendToFullBody(pose, &partial, std::min(total, 1.0f));
	}

private:
	bool Add(Script::CStruct* params)
	{
		uint32_t treeName = 0;
		if (params == nullptr || !params->GetChecksum("tree"_crc, &treeName, true))
			return false;
		// Without a base the new branch would become child 0, while branch 0 is looked up at child
		// 1.
		if (m_children.empty())
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "animation branch refused: a DegeneratePartial node without its base child");
			return false;
		}
		Script::CStruct* tree = GetOwner().FindGlobalStructure(treeName);
		if (tree == nullptr)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "animation branch refused: tree 0x%08X does not exist", treeName);
			return false;
		}
		SBranchRequest branch = BuildBranch(GetOwner(), tree, params, "an added partial branch");
		if (branch.node == nullptr)
			return false;
		AddBranch(branch);
		m_duration = branch.duration == -1.0f ? m_defaultDuration : branch.duration;
		// The flag is true from construction and after a remove; left so, the next update would
		// begin to fade out the branch just added.
		m_removing = false;
		return true;
	}

	bool m_removing = true;
};

} // namespace
} // namespace BlendNodesDetail

// As these classes are local to the file too, nodes are made through the functions below, and the
// caller owns what they return.
CBaseAnimNode* CreateBlend(IAnimTreeOwner& owner) { return new BlendNodesDetail::CBlendAnimNode(owner); }
CBaseAnimNode* CreateBlendToPartial(IAnimTreeOwner& owner)
{
	return new BlendNodesDetail::CBlendToPartialAnimNode(owner);
}
CBaseAnimNode* CreatePartialSwitch(IAnimTreeOwner& owner)
{
	return new BlendNodesDetail::CPartialSwitchAnimNode(owner);
}
CBaseAnimNode* CreateDegenerateBlend(IAnimTreeOwner& owner)
{
	return new BlendNodesDetail::CDegenerateBlendAnimNode(owner);
}
CBaseAnimNode* CreateDegeneratePartial(IAnimTreeOwner& owner)
{
	return new BlendNodesDetail::CDegeneratePartialAnimNode(owner);
}

} // namespace Anm::Nodes
