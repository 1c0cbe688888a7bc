// The leaves of a tree: nodes that sample an animation, give the identity or an empty pose, or pass through.
#include <cmath>
#include <memory>
#include <vector>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace SourceNodesDetail
{
namespace
{

constexpr uint32_t kIsAnimAmong = 0x66BBE762;
constexpr uint32_t kGetAnimName = 0xBD9F1B0C;

// Plays one animation, picked when the node is set up. Scripts can ask it which animation that is,
// or whether that animation is among a set they pass in.
class CSourceAnimNode final : public CBaseAnimNode
{
public:
	explicit CSourceAnimNode(IAnimTreeOwner& owner) : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()) {}
	uint32_t GetType() const override { return 0xA075808C; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t anim = 0;
		// Without a readable name the source is never given an animation here and stays as the
		// constructor left it.
		if (ReadRequiredAnim(desc, "anim"_crc, &anim))
			m_source.SetAnim(&GetOwner(), anim);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		pass.QueueGetSource(pose, &m_source, phase);
	}
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kGetAnimName)
		{
			// A call without a script, or without a struct to write to, still counts as handled;
			// the result is simply not written.
			if (script != nullptr && script->GetParams() != nullptr)
			{
				// The guard lasts to the end of this block, so the name is read and stored while
				// the source lock is held.
				std::lock_guard lock(GetOwner().GetAnimLibrary().SourceLock());
				script->GetParams()->AddChecksum("animname"_crc, m_source.GetAnim());
			}
			return true;
		}
		// Here the return value is the answer itself, so false means "not among them" rather than
		// "unknown function".
		if (name == kIsAnimAmong)
			return IsAnimAmong(params);
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}

private:
	bool MatchesArray(const Script::CArray* array) const
	{
		// The null test is part of the loop condition, so a missing array behaves like an empty
		// one and matches nothing.
		for (uint32_t i = 0; array != nullptr && i < array->GetSize(); ++i)
			if (static_cast<uint32_t>(array->GetChecksum(i)) == m_source.GetAnim())
				return true;
		return false;
	}
	// An unnamed name counts as itself unless it names a global array (then its elements count); an unnamed array
	// counts element by element.
	bool IsAnimAmong(const Script::CStruct* params) const
	{
		if (params == nullptr)
			return false;
		for (const Script::CComponent* c = params->GetHead(); c != nullptr; c = c->next)
		{
			// Named parameters are ignored; bare values take part in the comparison.
			if (c->name != 0)
				continue;
			if (c->GetType() == Script::ESymbolType::Name)
			{
				const uint32_t value = c->value.checksum;
				// Once a name resolves to a global array, the name itself is no longer compared.
				// If no element matches, the search goes on with the next component.
				if (const Script::CArray* global = GetOwner().FindGlobalArray(value))
				{
					if (MatchesArray(global))
						return true;
				}
				else if (value == m_source.GetAnim())
					return true;
			}
			else if (c->GetType() == Script::ESymbolType::Array && MatchesArray(c->value.array))
				return true;
		}
		return false;
	}

	CAnimSource m_source;
};

class CDefaultAnimNode final : public CBaseAnimNode
{
public:
	explicit CDefaultAnimNode(IAnimTreeOwner& owner) : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()) {}
	uint32_t GetType() const override { return 0x1CA1FF20; }
	// The default name is asked for once, at set-up, and the descriptor is not used.
	void InitFromStruct(const CNodeDesc&) override { m_source.SetAnim(&GetOwner(), GetOwner().GetDefaultAnimName()); }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		pass.QueueGetSource(pose, &m_source, phase);
	}

private:
	CAnimSource m_source;
};

// Plays the animations of a global list one after another within a single phase range. With four
// entries a phase of 0.625 gives x = 2.5, so the third source plays at its halfway point.
class CSequencedSourceAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x6E01554D; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t listName = 0;
		if (!desc.GetChecksum("anim_list"_crc, &listName, true))
		{
			SetFault("a SequencedSource node without anim_list");
			return;
		}
		const Script::CArray* list = GetOwner().FindGlobalArray(listName);
		// Both list failures return with m_sources still empty, which QueueJobs handles as a node
		// without a pose.
		if (list == nullptr || list->GetSize() == 0)
		{
			SetFault(
			    FormatText("a SequencedSource node names the list 0x%08X, which does not exist or is empty", listName));
			return;
		}
		for (uint32_t i = 0; i < list->GetSize(); ++i)
		{
			const uint32_t anim = static_cast<uint32_t>(list->GetChecksum(i));
			// The first animation that is not loaded ends the set-up; sources added before it stay
			// in m_sources.
			if (GetOwner().GetAnimLibrary().GetAnimAsset(anim, false) == nullptr)
			{
				SetFault(FormatText("a SequencedSource node names animation 0x%08X, which is not loaded", anim));
				return;
			}
			// Each source sits in its own allocation, so its address does not change when the
			// vector grows. Queued jobs hold that address.
			m_sources.push_back(std::make_unique<CAnimSource>(GetOwner().GetAnimLibrary()));
			m_sources.back()->SetAnim(&GetOwner(), anim);
		}
	}
	// Each source takes an equal share of the phase; a phase of 1 or more plays the last source at its end.
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// This test also protects the size() - 1 below, which would wrap around for an empty
		// vector.
		if (m_sources.empty())
		{
			CPosePass::ClearBufferWeight(pose);
			return;
		}
		const float x = static_cast<float>(m_sources.size()) * phase;
		float index = std::floor(x);
		float local = x - index;
		// With four sources a phase of exactly 1 gives index 4, one past the end, so it becomes
		// index 3 with local phase 1. A negative phase holds the start of the first source.
		if (index >= static_cast<float>(m_sources.size()))
		{
			index = static_cast<float>(m_sources.size() - 1);
			local = 1.0f;
		}
		else if (index < 0.0f)
		{
			index = 0.0f;
			local = 0.0f;
		}
		// The job stores a bare pointer to the source, so this node has to live until the pass has
		// run its jobs.
		pass.QueueGetSource(pose, m_sources[static_cast<size_t>(index)].get(), local);
	}

private:
	std::vector<std::unique_ptr<CAnimSource>> m_sources;
};

class CIdentityAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x956A163B; }
	// The node queues itself: when the job runs, it calls PostProcess below on the buffer.
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float) override { pass.QueueCustomSimpleSource(pose, this, 0); }
	void PostProcess(CPoseBuffer& buffer) override
	{
		// Whole arrays are filled, not just the skeleton's bones, so nothing from an earlier use
		// of the buffer remains.
		buffer.rotations.fill(Mth::Quat());
		buffer.translations.fill(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
		buffer.boneWeights.fill(1.0f);
	}
};

class CBlankAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xC3D43B9A; }
	// No job is queued. If this node is the whole tree, BuildPose finds a buffer without jobs and
	// fills it with the reference pose at zero weights.
	void QueueJobs(CPosePass&, CPoseBuffer** pose, float) override { CPosePass::ClearBufferWeight(pose); }
};

// Adds nothing but its type number; how it queues and updates is left to the base class.
class CNullAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xDA3403B0; }
};

class CTestAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x278081F3; }
};

} // namespace
} // namespace SourceNodesDetail

// Each of these factories returns a node made with new, so the caller has to take ownership of it.
CBaseAnimNode* CreateSource(IAnimTreeOwner& owner) { return new SourceNodesDetail::CSourceAnimNode(owner); }
CBaseAnimNode* CreateDefault(IAnimTreeOwner& owner) { return new SourceNodesDetail::CDefaultAnimNode(owner); }
CBaseAnimNode* CreateSequencedSource(IAnimTreeOwner& owner)
{
	return new SourceNodesDetail::CSequencedSourceAnimNode(owner);
}
CBaseAnimNode* CreateIdentity(IAnimTreeOwner& owner) { return new SourceNodesDetail::CIdentityAnimNode(owner); }
CBaseAnimNode* CreateBlank(IAnimTreeOwner& owner) { return new SourceNodesDetail::CBlankAnimNode(owner); }
CBaseAnimNode* CreateNull(IAnimTreeOwner& owner) { return new SourceNodesDetail::CNullAnimNode(owner); }
CBaseAnimNode* CreateTest(IAnimTreeOwner& owner) { return new SourceNodesDetail::CTestAnimNode(owner); }

} // namespace Anm::Nodes
