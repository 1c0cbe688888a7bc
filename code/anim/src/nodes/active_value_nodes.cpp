// Nodes that combine or select their children by an active value: a named value the object publishes, mapped to
// 0..1 by a reader. Children whose weight is 0 are not queued at all.
#include <string>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace ActiveValueNodesDetail
{
namespace
{

// Joins the two parts before hashing, so "first_" and "active_value_source" look up
// "first_active_value_source". The temporary string lives to the end of the full expression, so
// its characters stay valid during the call.
uint32_t PrefixedKey(const char* prefix, const char* key)
{
	return Crc::GenerateChecksumValue((std::string(prefix) + key).c_str());
}

// The reader's keys, with a prefix ("", "first_", "second_").
void InitReader(CActiveValueReader& reader, IAnimTreeOwner& owner, const CNodeDesc& desc, const char* prefix)
{
	uint32_t source = 0;
	desc.GetChecksum(PrefixedKey(prefix, "active_value_source"), &source, true);
	// The range 0..1 and the null curve stand unless the lookups write over them.
	float lower = 0.0f;
	float upper = 1.0f;
	desc.GetFloat(PrefixedKey(prefix, "active_value_lower_bound"), &lower);
	desc.GetFloat(PrefixedKey(prefix, "active_value_upper_bound"), &upper);
	Script::CArray* curve = nullptr;
	desc.GetArray(PrefixedKey(prefix, "active_value_curve"), &curve);
	reader.Init(owner, source, lower, upper, curve);
}

// Base for nodes driven by a single reader. A subclass that overrides InitFromStruct and uses
// m_reader has to call this version too, as the speed and BlendN nodes below do; otherwise the
// reader is never bound to its source.
class COneReaderNode : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	void InitFromStruct(const CNodeDesc& desc) override { InitReader(m_reader, GetOwner(), desc, ""); }

protected:
	CActiveValueReader m_reader;
};

// The first child's pose, its buffer weight scaled by w.
class CModulateOnActiveValueAnimNode final : public COneReaderNode
{
public:
	using COneReaderNode::COneReaderNode;
	uint32_t GetType() const override { return 0x5131F8EF; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		const float w = m_reader.GetValue();
		// A zero weight makes the child's jobs pointless, but the caller still holds the buffer,
		// so its weight is cleared rather than left as it was.
		if (w == 0.0f)
		{
			CPosePass::ClearBufferWeight(pose);
			return;
		}
		QueueChild(0, pass, pose, phase);
		CPosePass::ScaleBufferWeight(pose, w);
	}
};

// Adds two children with weights that sum to 1: a value of 0.25 gives child 0 the weight 0.25 and
// child 1 the weight 0.75. Child 0 works in the caller's buffer, child 1 in one taken from the
// pass.
class CAddOnActiveValueAnimNode final : public COneReaderNode
{
public:
	using COneReaderNode::COneReaderNode;
	uint32_t GetType() const override { return 0xF40B3360; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		const float a = m_reader.GetValue();
		const float b = 1.0f - a;
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		// The add below takes both buffers even when a child is skipped, so a skipped child's
		// buffer must have its weight cleared first.
		if (a == 0.0f)
			CPosePass::ClearBufferWeight(pose);
		else
			QueueChild(0, pass, pose, phase);
		if (b == 0.0f)
			CPosePass::ClearBufferWeight(&other);
		else
			QueueChild(1, pass, &other, phase);
		pass.QueueAdd(pose, &other, a, b);
	}
};

// Each child has its own reader, so the weights are independent: values of 0.75 and 0.5 sum to
// 1.25, and with both at 0 neither child is queued.
class CAddOnTwoActiveValuesAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x1F1C4524; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		InitReader(m_first, GetOwner(), desc, "first_");
		InitReader(m_second, GetOwner(), desc, "second_");
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		const float a = m_first.GetValue();
		const float b = m_second.GetValue();
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		if (a == 0.0f)
			CPosePass::ClearBufferWeight(pose);
		else
			QueueChild(0, pass, pose, phase);
		if (b == 0.0f)
			CPosePass::ClearBufferWeight(&other);
		else
			QueueChild(1, pass, &other, phase);
		pass.QueueAdd(pose, &other, a, b);
	}

private:
	CActiveValueReader m_first;
	CActiveValueReader m_second;
};

// The first child applied onto the second (the base) with weight w: as a difference, or as a partial pose.
class COntoBaseNode : public COneReaderNode
{
public:
	using COneReaderNode::COneReaderNode;

protected:
	// Queues the base (child 1) into the caller's buffer and the applied pose (child 0) into a
	// second one, then joins them by the operation that `difference` selects. The base is queued
	// on every path, so with w at 0, or with no second buffer to be had, the result is the base
	// alone.
	void QueueOnto(CPosePass& pass, CPoseBuffer** pose, float phase, float w, bool difference) const
	{
		if (w == 0.0f)
		{
			QueueChild(1, pass, pose, phase);
			return;
		}
		CPoseBuffer* first = TakeBuffer(pass);
		QueueChild(1, pass, pose, phase);
		if (first == nullptr)
			return;
		QueueChild(0, pass, &first, phase);
		if (difference)
			pass.QueueApplyDifference(pose, &first, w);
		else
			pass.QueueBlendToFullBody(pose, &first, w);
	}
};

class CApplyDifferenceOnActiveValueAnimNode final : public COntoBaseNode
{
public:
	using COntoBaseNode::COntoBaseNode;
	uint32_t GetType() const override { return 0x08C57F62; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueOnto(pass, pose, phase, m_reader.GetValue(), true);
	}
};

class CApplyPartialOnActiveValueAnimNode final : public COntoBaseNode
{
public:
	using COntoBaseNode::COntoBaseNode;
	uint32_t GetType() const override { return 0x107C4777; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueOnto(pass, pose, phase, m_reader.GetValue(), false);
	}
};

// Takes its weight from the fixed "strength" instead of a reader. Its InitFromStruct does not call
// the base's, so the inherited m_reader never gets its Init call here and must not be read.
class CApplyPartialAnimNode final : public COntoBaseNode
{
public:
	using COntoBaseNode::COntoBaseNode;
	uint32_t GetType() const override { return 0x0195391D; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("strength"_crc, &m_strength); }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueOnto(pass, pose, phase, m_strength, false);
	}

private:
	float m_strength = 1.0f;
};

class CBlendOnActiveValueAnimNode final : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	uint32_t GetType() const override { return 0xC8771A65; }
	void InitFromStruct(const CNodeDesc& desc) override { InitReader(m_reader, GetOwner(), desc, ""); }
	// The second child over the first by the value, partial.
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// Stored in the inherited m_blend as well as passed on, so the field holds the weight last
		// queued.
		m_blend = m_reader.GetValue();
		QueueBlend(pass, pose, phase, m_blend, true);
	}

private:
	CActiveValueReader m_reader;
};

class CChooseOnActiveValueAnimNode final : public COneReaderNode
{
public:
	using COneReaderNode::COneReaderNode;
	uint32_t GetType() const override { return 0x2D7128C0; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// A hard switch with no blend: 0.5 and above plays child 1, anything lower plays child 0,
		// and only the chosen child is queued.
		QueueChild(m_reader.GetValue() >= 0.5f ? 1 : 0, pass, pose, phase);
	}
};

class CAdjustSpeedOnActiveValueAnimNode final : public COneReaderNode
{
public:
	using COneReaderNode::COneReaderNode;
	uint32_t GetType() const override { return 0x4E5C6EB2; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("full_speed"_crc, &m_fullSpeed);
		COneReaderNode::InitFromStruct(desc);
	}
	// Writes the scaled step back through `dt`. With a full speed of 2, a value of 0.25 turns a
	// step of 0.1 into 0.05, and a value of 0 stops time for this step.
	void UpdateSelf(float* dt) override { *dt = m_reader.GetValue() * m_fullSpeed * *dt; }

private:
	float m_fullSpeed = 1.0f;
};

// w spread evenly over the children: w = k / (n - 1) plays child k alone, between two neighbours blend.
class CBlendNActiveAnimNode final : public COneReaderNode
{
public:
	using COneReaderNode::COneReaderNode;
	uint32_t GetType() const override { return 0xCC169EA2; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		m_fraction = 0.0f;
		m_index = 0;
		COneReaderNode::InitFromStruct(desc);
		// The children must be attached before this runs. UpdateSelf divides by the child count
		// less one, hence the minimum of two.
		if (m_children.size() < 2)
			SetFault("a BlendNActive node needs at least two children");
	}
	void UpdateSelf(float*) override
	{
		const float w = m_reader.GetValue();
		const float steps = static_cast<float>(m_children.size() - 1);
		const float step = 1.0f / steps;
		// Truncation picks the lower neighbour, and the remainder is the blend towards the next
		// child. With five children and w = 0.625, steps is 4, m_index becomes 2 and m_fraction 4
		// * (0.625 - 2 * 0.25) = 0.5. At w = 1 the index is 4, the last child, and the fraction is
		// 0.
		m_index = static_cast<int>(steps * w);
		m_fraction = steps * (w - static_cast<float>(m_index) * step);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		const auto index = static_cast<size_t>(m_index);
		QueueChild(index, pass, pose, phase);
		// The second test keeps index + 1 within the children when the last one is chosen.
		if (m_fraction == 0.0f || index + 1 >= m_children.size())
			return;
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		QueueChild(index + 1, pass, &other, phase);
		pass.QueueBlendToPartial(pose, &other, m_fraction);
	}

private:
	float m_fraction = 0.0f;
	int m_index = 0;
};

} // namespace
} // namespace ActiveValueNodesDetail

// The node classes are local to this file, so other files create them through these functions.
// Each returns a node made with plain new, which the caller has to own.
CBaseAnimNode* CreateModulateOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CModulateOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateAddOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CAddOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateAddOnTwoActiveValues(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CAddOnTwoActiveValuesAnimNode(owner);
}
CBaseAnimNode* CreateApplyDifferenceOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CApplyDifferenceOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateApplyPartialOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CApplyPartialOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateApplyPartial(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CApplyPartialAnimNode(owner);
}
CBaseAnimNode* CreateBlendOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CBlendOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateChooseOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CChooseOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateAdjustSpeedOnActiveValue(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CAdjustSpeedOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateBlendNActive(IAnimTreeOwner& owner)
{
	return new ActiveValueNodesDetail::CBlendNActiveAnimNode(owner);
}

} // namespace Anm::Nodes
