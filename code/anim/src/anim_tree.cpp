// The node base, the node description's parameter getters, the blend functions and the active-value reader.
#include "anim/anim_tree.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "anim/anim_node_factory.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Anm
{

// Holds the behaviour that nodes of the animation tree share: reading parameters, registering by
// id, and passing updates and pose jobs on to children. A node description yields a value
// directly, or a name that is looked up in the inherited parameters and then in those of the tree.
// InitNode registers the id before the node reads its own parameters, and the destructor removes
// it after the children are gone. Blend curves and the active-value reader turn a game value into
// a weight. FormatText builds the fault messages and cuts them at 511 characters.
std::string FormatText(const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	std::vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	return text;
}

// ---- CNodeDesc

uint32_t CNodeDesc::ResolveName(uint32_t name) const
{
	// Follows name to name, inherited parameters first: with a = b and b = c, a resolves to c. The
	// hop limit ends a cycle such as a = b, b = a.
	for (int hop = 0; hop < kMaxNameHops; ++hop)
	{
		uint32_t next = 0;
		if (inherited != nullptr && inherited->GetChecksum(name, &next))
			name = next;
		else if (treeParams != nullptr && treeParams->GetChecksum(name, &next))
			name = next;
		else
			break;
	}
	return name;
}

bool CNodeDesc::GetChecksum(uint32_t key, uint32_t* out, bool required) const
{
	uint32_t name = 0;
	if (node == nullptr || !node->GetChecksum(key, &name, required))
		return false;
	*out = ResolveName(name);
	return true;
}

namespace
{

// The rule every typed getter follows: the value itself, else a name resolved through the parameters.
template <typename T, typename Getter>
bool GetThroughParams(const CNodeDesc& desc, uint32_t key, T* out, bool required, Getter get)
{
	if (desc.node == nullptr)
		return false;
	// A value stored directly on the node wins. Otherwise the key must hold a name: with speed =
	// walk_speed on the node and walk_speed = 1.5 inherited, the result is 1.5.
	if (get(*desc.node, key, out))
		return true;
	uint32_t name = 0;
	if (!desc.node->GetChecksum(key, &name))
		return false;
	name = desc.ResolveName(name);
	if (desc.inherited != nullptr && get(*desc.inherited, name, out))
		return true;
	if (desc.treeParams != nullptr && get(*desc.treeParams, name, out))
		return true;
	// The assertion covers a name with no value behind it. A key that is missing altogether
	// returned false above without one.
	if (required)
		Script::AssertFailed("animation node parameter");
	return false;
}

} // namespace

bool CNodeDesc::GetFloat(uint32_t key, float* out, bool required) const
{
	return GetThroughParams(*this, key, out, required,
	                        [](const Script::CStruct& s, uint32_t k, float* o) { return s.GetFloat(k, o); });
}

bool CNodeDesc::GetInteger(uint32_t key, int* out, bool required) const
{
	return GetThroughParams(*this, key, out, required,
	                        [](const Script::CStruct& s, uint32_t k, int* o) { return s.GetInteger(k, o); });
}

bool CNodeDesc::GetStructure(uint32_t key, Script::CStruct** out, bool required) const
{
	return GetThroughParams(*this, key, out, required,
	                        [](const Script::CStruct& s, uint32_t k, Script::CStruct** o)
	                        { return s.GetStructure(k, o); });
}

bool CNodeDesc::GetArray(uint32_t key, Script::CArray** out, bool required) const
{
	return GetThroughParams(*this, key, out, required,
	                        [](const Script::CStruct& s, uint32_t k, Script::CArray** o) { return s.GetArray(k, o); });
}

bool CNodeDesc::GetBoolean(uint32_t key, bool* out, bool required) const
{
	if (node == nullptr)
		return false;
	uint32_t name = 0;
	if (!node->GetChecksum(key, &name, required))
		return false;
	// Literal true and false are recognised before resolving, so a parameter that happens to bear
	// one of those names cannot redirect them.
	if (name == Script::kTrueChecksum || name == Script::kFalseChecksum)
	{
		*out = name == Script::kTrueChecksum;
		return true;
	}
	const uint32_t value = ResolveName(name);
	if (value == Script::kTrueChecksum || value == Script::kFalseChecksum)
	{
		*out = value == Script::kTrueChecksum;
		return true;
	}
	return false;
}

// ---- CBaseAnimNode

CBaseAnimNode::~CBaseAnimNode()
{
	// Children are destroyed while this node is still registered and the vector keeps its size;
	// clearing comes afterwards.
	for (auto& child : m_children)
		child.reset();
	m_children.clear();
	if (m_id != kUnnamedNodeId)
		m_owner.UnregisterNamedNode(m_id, this);
}

void CBaseAnimNode::InitNode(const CNodeDesc& desc)
{
	uint32_t id = 0;
	if (desc.GetChecksum("id"_crc, &id))
	{
		// The id is stored as well, because the destructor unregisters by m_id.
		m_id = id;
		m_owner.RegisterNamedNode(id, this);
	}
	InitFromStruct(desc);
}

void CBaseAnimNode::InitFromStruct(const CNodeDesc&) {}

bool CBaseAnimNode::CallMemberFunction(uint32_t, Script::CStruct*, Script::CScript*) { return true; }

void CBaseAnimNode::UpdateSelf(float*) {}

void CBaseAnimNode::Update(float dt)
{
	// dt goes by pointer, so a node can change the time step its children then receive.
	UpdateSelf(&dt);
	// A node may drop children while it updates itself, never while its children update.
	for (auto& child : m_children)
		child->Update(dt);
}

void CBaseAnimNode::QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) { QueueChild(0, pass, pose, phase); }

void CBaseAnimNode::PostProcess(CPoseBuffer&) {}

const char* CBaseAnimNode::GetTypeName() const
{
	const SNodeKind* kind = FindNodeKind(GetType());
	return kind != nullptr ? kind->name : "AnimNode";
}

// The last child speaks for the node. A node without children counts as complete, though its
// progress is 0.
bool CBaseAnimNode::IsComplete() const { return m_children.empty() ? true : m_children.back()->IsComplete(); }

float CBaseAnimNode::GetProgress() const { return m_children.empty() ? 0.0f : m_children.back()->GetProgress(); }

// Later children move down by one index; an index past the end is ignored.
void CBaseAnimNode::RemoveChild(size_t index)
{
	if (index < m_children.size())
		m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
}

void CBaseAnimNode::QueueChild(size_t index, CPosePass& pass, CPoseBuffer** pose, float phase) const
{
	if (pose == nullptr || *pose == nullptr)
		return;
	// A missing child clears the buffer's weight, so the pose is not taken for a sampled one.
	if (index < m_children.size())
		m_children[index]->QueueJobs(pass, pose, phase);
	else
		CPosePass::ClearBufferWeight(pose);
}

bool CBaseAnimNode::ReadRequiredAnim(const CNodeDesc& desc, uint32_t key, uint32_t* anim)
{
	if (!desc.GetChecksum(key, anim, true))
	{
		SetFault(FormatText("a %s node without the animation key 0x%08X", GetTypeName(), key));
		return false;
	}
	// The animation must already be loaded in the current contexts. On this failure *anim has been
	// written all the same.
	if (m_owner.GetAnimLibrary().GetAnimAsset(*anim, false) == nullptr)
	{
		SetFault(FormatText("a %s node names animation 0x%08X, which is not loaded", GetTypeName(), *anim));
		return false;
	}
	return true;
}

// ---- Blend functions

CCurveBlendFunction::CCurveBlendFunction(const Script::CArray* points)
{
	if (points == nullptr)
		return;
	m_table.reserve(points->GetSize());
	// Points are stored as 1 - p, so the curve falls where the authored points rise.
	for (uint32_t i = 0; i < points->GetSize(); ++i)
		m_table.push_back(1.0f - points->GetFloat(i));
}

CCurveBlendFunction::CCurveBlendFunction(std::vector<float> points)
{
	for (float p : points)
		m_table.push_back(1.0f - p);
}

// Interpolates linearly between evenly spaced points. Authored points 0, 0.25, 1 are stored as 1,
// 0.75, 0; t = 0.75 gives x = 1.5, so the result is 0.75 + 0.5 * (0 - 0.75) = 0.375. An empty
// curve gives 1.
float CCurveBlendFunction::Evaluate(float t) const
{
	const size_t n = m_table.size();
	if (n == 0)
		return 1.0f;
	if (n == 1)
		return m_table[0];
	t = std::clamp(t, 0.0f, 1.0f);
	const float x = static_cast<float>(n - 1) * t;
	size_t i = static_cast<size_t>(x);
	// At t = 1 the index would be the last point, which has no successor. Stepping back one gives
	// a fraction of 1 and so the last value.
	if (i + 1 >= n)
		i = n - 2;
	return m_table[i] + (x - static_cast<float>(i)) * (m_table[i + 1] - m_table[i]);
}

// ---- CActiveValueReader

void CActiveValueReader::Init(IAnimTreeOwner& owner, uint32_t sourceName, float lower, float upper,
                              const Script::CArray* curve)
{
	// The owner is kept as a plain pointer and must outlive the reader.
	m_owner = &owner;
	m_source = owner.FindActiveValueSource(sourceName);
	m_lower = lower;
	m_upper = upper;
	m_curve = curve != nullptr ? std::make_unique<CCurveBlendFunction>(curve) : nullptr;
}

float CActiveValueReader::GetValue() const
{
	// Equal bounds would divide by zero. Reversed bounds are fine: from 10 to 0, a value of 2
	// gives -8 / -10 = 0.8.
	if (m_source == nullptr || m_upper == m_lower)
		return 0.0f;
	const float v = m_source->GetCachedValue(m_owner->GetFrameCount());
	const float r = std::clamp((v - m_lower) / (m_upper - m_lower), 0.0f, 1.0f);
	return m_curve != nullptr ? m_curve->Evaluate(r) : r;
}

} // namespace Anm
