// Proximity nodes: what a node reads from its level structure, its switching on and off, and the visits it
// hands to its action.
#include <algorithm>

#include "core/assert.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_trigger.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

// ReadNode looks these names up in the level structure; kDefault is the exception, being a value
// that "type" may hold and not a key.
constexpr uint32_t kType = "type"_crc;
constexpr uint32_t kTriggers = "triggers"_crc;
constexpr uint32_t kDefault = "default"_crc;
constexpr uint32_t kTriggerScript = "TriggerScript"_crc;
constexpr uint32_t kProximObject = "ProximObject"_crc;
constexpr uint32_t kProximActions = "ProximActions"_crc;

} // namespace

// startActive is kept as the pending state and does not touch m_active. SetActive writes the same
// field while switching is deferred, so a later request replaces the start value.
CProximNode::CProximNode(uint32_t name, bool startActive) : m_name(name), m_pendingActive(startActive)
{
	m_orientation.Ident();
}

// A link holds a plain pointer to its node, so a node freed while linked would leave triggers
// pointing at freed memory. CProximTriggerComponent::RemoveLink takes a link out of both sides.
CProximNode::~CProximNode() { ZUB_ASSERT_MSG(m_links.empty(), "a proximity node is unlinked before it is freed"); }

void CProximNode::ReadNode(const Script::CStruct* node)
{
	if (node == nullptr)
		return;
	NodeAr::GetPositionFromNode(node, &m_pos);
	Mth::Matrix rotation;
	NodeAr::GetOrientationFromNode(node, &rotation);
	// Stores the transpose: rotation[0][1] lands in m_orientation[1][0]. For a pure rotation that
	// is the inverse.
	for (int row = 0; row < 4; ++row)
		for (int column = 0; column < 4; ++column)
			m_orientation[row][column] = rotation[column][row];
	node->GetChecksum(kTriggerScript, &m_triggerScript);
	m_proximObjectFlag = node->ContainsFlag(kProximObject);
	m_objectName = m_proximObjectFlag ? m_name : 0;

	// "type": a list, or one type; the type "default" takes the node's "triggers" (a list or one type) instead.
	std::vector<uint32_t> types;
	// Pushes the entries of a list itself and returns 0, but hands a single type back unpushed so
	// that the caller can compare it with kDefault. A list {A, B} therefore adds both and runs
	// neither branch below, and a "default" inside a list is kept as an ordinary type.
	const auto read = [&types, node](uint32_t key)
	{
		Script::CArray* list = nullptr;
		uint32_t one = 0;
		if (node->GetArray(key, &list) && list != nullptr)
		{
			// The element type belongs to the whole array, so a list of anything but names adds
			// nothing.
			for (uint32_t i = 0; i < list->GetSize(); ++i)
				if (list->GetType() == Script::ESymbolType::Name)
					types.push_back(static_cast<uint32_t>(list->GetChecksum(i)));
			return 0u;
		}
		if (node->GetChecksum(key, &one))
			return one;
		return 0u;
	};
	const uint32_t single = read(kType);
	if (single == kDefault)
	{
		if (const uint32_t fallback = read(kTriggers); fallback != 0)
			types.push_back(fallback);
	}
	else if (single != 0)
		types.push_back(single);
	// The cut must come before the copy, which writes as many entries to m_triggerTypes as the
	// vector holds.
	if (types.size() > static_cast<size_t>(kMaxNodeTriggerTypes))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "proximity node 0x%08x lists %zu trigger types; only the first %d are kept", m_name, types.size(),
		          kMaxNodeTriggerTypes);
		types.resize(kMaxNodeTriggerTypes);
	}
	std::copy(types.begin(), types.end(), m_triggerTypes);
	m_triggerTypeCount = static_cast<uint32_t>(types.size());

	Script::CStruct* actions = nullptr;
	if (node->GetStructure(kProximActions, &actions) && actions != nullptr)
	{
		m_actions = std::make_unique<Script::CStruct>();
		m_actions->AppendStructure(actions);
	}
}

void CProximNode::SetVolumes(std::vector<SProximVolume> volumes)
{
	m_volumes = std::move(volumes);
	// Reset first, so that an empty list does not keep the bounds of the previous volumes.
	m_chainBounds = SBounds{};
	for (size_t i = 0; i < m_volumes.size(); ++i)
	{
		// The first volume replaces the default bounds; enclosing it instead would let the default
		// value stretch the result.
		if (i == 0)
			m_chainBounds = m_volumes[i].bounds;
		else
			m_chainBounds.Enclose(m_volumes[i].bounds);
	}
}

// One volume holding the point is enough; a node without volumes contains nothing.
bool CProximNode::ChainContains(const Mth::Vector& point) const
{
	return std::any_of(m_volumes.begin(), m_volumes.end(),
	                   [&point](const SProximVolume& volume) { return volume.Contains(point); });
}

// With volumes, the result is the nearest of their closest points. Without them, physics is asked
// for the phantom's closest point outside volume mode, and the node's position answers if that
// fails or the node has no manager.
Mth::Vector CProximNode::GetClosestPoint(uint32_t objectId, const Mth::Vector& position) const
{
	if (m_volumes.empty())
	{
		Mth::Vector point;
		if (m_manager != nullptr && !CProximManager::IsVolumeMode() &&
		    m_manager->Services().physics.GetPhantomClosestPoint(m_name, objectId, &point))
			return point;
		return m_pos;
	}
	Mth::Vector best = m_volumes.front().ClosestPoint(position);
	float bestDistance = (best - position).LengthSqr();
	for (size_t i = 1; i < m_volumes.size(); ++i)
	{
		const Mth::Vector candidate = m_volumes[i].ClosestPoint(position);
		Mth::Vector delta = candidate - position;
		delta.w = 0.0f;
		// The comparison is strict, so equal distances keep the point of the earlier volume.
		if (const float distance = delta.LengthSqr(); distance < bestDistance)
		{
			best = candidate;
			bestDistance = distance;
		}
	}
	return best;
}

// The node's order decides the match: node types {A, B} against a trigger holding {B, A} report A.
// `type` may be null and is written on a match alone; a node without types accepts no trigger.
bool CProximNode::AcceptsTrigger(const CProximTriggerComponent* component, uint32_t* type) const
{
	if (component == nullptr)
		return false;
	for (uint32_t i = 0; i < m_triggerTypeCount; ++i)
	{
		if (component->HasChecksum(m_triggerTypes[i]))
		{
			if (type != nullptr)
				*type = m_triggerTypes[i];
			return true;
		}
	}
	return false;
}

void CProximNode::SetActive(bool on)
{
	// While deferred, just the latest request is remembered and no trigger is told.
	if (m_deferCount != 0)
	{
		m_pendingActive = on;
		return;
	}
	if (on == m_active || m_destroyed)
		return;
	CProximManager* manager = m_manager;
	m_active = on;
	if (manager == nullptr)
		return;
	const CProximManager::CWalk walk(*manager);
	if (on)
	{
		// Every enabled trigger the node accepts hears of the switch: those inside enter, the others exit.
		m_lifeState = ELife::Activating;
		// A copy, because a dispatched visit may add triggers to the live list or take them out
		// during the loop.
		const std::vector<CProximTriggerComponent*> triggers = CProximTriggerComponent::LiveTriggers();
		for (CProximTriggerComponent* trigger : triggers)
		{
			uint32_t type = 0;
			// An earlier visit may have destroyed the node or switched it off again; the remaining
			// triggers are then not told.
			if (m_destroyed || !m_active)
				break;
			// IsLive comes first because it compares the pointer without following it; the later
			// tests read the trigger.
			if (!CProximTriggerComponent::IsLive(trigger) || !trigger->IsActive() || !AcceptsTrigger(trigger, &type))
				continue;
			if (trigger->IsLinkedTo(m_name))
				OnEnter(trigger, type);
			else
				OnExit(trigger, type);
		}
	}
	else
	{
		m_lifeState = ELife::Deactivating;
		// Copied for the same reason: a visit may change m_links, which is why each link is tested
		// again before its exit.
		std::vector<CProximTriggerComponent*> visitors;
		for (const SProximLink* link : m_links)
			visitors.push_back(link->trigger);
		for (CProximTriggerComponent* trigger : visitors)
		{
			uint32_t type = 0;
			if (m_destroyed || m_active)
				break;
			if (CProximTriggerComponent::IsLive(trigger) && trigger->IsActive() && trigger->IsLinkedTo(m_name) &&
			    AcceptsTrigger(trigger, &type))
				OnExit(trigger, type);
		}
	}
	m_lifeState = ELife::Steady;
}

// A visit counts as created when either side is being switched on, the node (Activating) or the
// trigger (On); otherwise it is a plain Enter.
void CProximNode::OnEnter(CProximTriggerComponent* component, uint32_t type)
{
	CProximManager* manager = m_manager;
	if (manager == nullptr || component == nullptr)
		return;
	const bool created =
	    m_lifeState == ELife::Activating || component->GetSwitching() == CProximTriggerComponent::ESwitching::On;
	manager->Dispatch(*this, component, type, created ? EProximMode::EnterCreated : EProximMode::Enter);
}

void CProximNode::OnExit(CProximTriggerComponent* component, uint32_t type)
{
	CProximManager* manager = m_manager;
	if (manager == nullptr || component == nullptr)
		return;
	using ESwitching = CProximTriggerComponent::ESwitching;
	// Switching on takes precedence: an Activating node and a trigger switching Off give
	// ExitCreated, not ExitDestroyed. With neither side switching, the mode stays Exit.
	EProximMode mode = EProximMode::Exit;
	if (m_lifeState == ELife::Activating || component->GetSwitching() == ESwitching::On)
		mode = EProximMode::ExitCreated;
	else if (m_lifeState == ELife::Deactivating || component->GetSwitching() == ESwitching::Off)
		mode = EProximMode::ExitDestroyed;
	manager->Dispatch(*this, component, type, mode);
}

} // namespace Obj
