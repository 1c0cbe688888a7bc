/*
 * Keeps the registry of objects and their aliases, and carries events to listeners, objects and
 * scripts. LaunchEvent drives an event's path: listeners first, then either the single target or
 * the receivers of a broadcast, and last a script parked by WaitForEvent. Objects and receivers
 * are held by references that can read null, so lookups test them. Handlers may launch further
 * events or change the lists being walked, which the walk counter, the launch depth and the
 * snapshots allow for.
 */
#include "objects/model/object_tracker.h"

#include <algorithm>
#include <cstdio>

#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object.h"

namespace Obj
{

namespace
{

// The entry's script, when it still exists and still waits as WaitForEvent left it (an event wait without types).
// A script that has moved on since (restarted, replaced, waiting for something else) no longer holds its entry.
Script::CScript* WaitingScriptOf(const CTracker::SWaitingEntry& entry)
{
	Script::CScript* script = Script::FindScriptById(entry.scriptId);
	if (script == nullptr || !script->IsWaitingForEvent() || script->GetWait().GetEventMatches() != nullptr)
		return nullptr;
	return script;
}

} // namespace

CTracker::CTracker()
{
	m_waiting.resize(kWaitingEntries);
	m_spareObjectEntries.reserve(kSpareObjectEntries);
}

CTracker::~CTracker()
{
	// A listener can outlive the tracker, and AddListener follows m_tracker to unregister, so the
	// pointer must not stay behind.
	for (CEventListener* listener : m_listeners)
	{
		if (listener == nullptr)
			continue;
		listener->m_registered = false;
		listener->m_tracker = nullptr;
	}
}

void CTrackerEventsRelay::AddEventReceiver(uint32_t eventType, Script::CScript* script)
{
	if (target != nullptr)
		target->AddEventReceiver(eventType, script);
}

void CTrackerEventsRelay::RemoveEventReceiver(uint32_t eventType, Script::CScript* script)
{
	if (target != nullptr)
		target->RemoveEventReceiver(eventType, script);
}

Script::IEventHandlerTable* CTrackerEventsRelay::CreateTable()
{
	return target != nullptr ? target->TableFactory().CreateTable() : nullptr;
}

// ---- Objects and aliases

uint32_t CTracker::NewAutoID()
{
	// Room for six letters, up to nine digits and the terminator; a longer number would be cut and
	// give repeated text.
	char text[16];
	uint32_t id = 0;
	// Every number taken would loop for ever; after one full round the last candidate is handed out.
	for (int32_t tries = 0; tries <= kLastAutoNumber; ++tries)
	{
		std::snprintf(text, sizeof(text), "autoid%d", static_cast<int>(m_autoNumber));
		// The counter moves on after every try, so the next call starts past this number: 7 gives
		// autoid7 and leaves 8, while kLastAutoNumber is followed by 0.
		m_autoNumber = m_autoNumber >= kLastAutoNumber ? 0 : m_autoNumber + 1;
		id = Crc::GenerateChecksumValue(text);
		const auto found = m_objects.find(id);
		// An entry whose object is gone does not block its identifier, but a script symbol with
		// the same checksum does.
		const bool isIdentifier = found != m_objects.end() && found->second.Get() != nullptr;
		if (!isIdentifier && Script::FindSymbol(id) == nullptr)
			return id;
	}
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "every automatic identifier is taken; %08X reused", id);
	return id;
}

void CTracker::AddObject(CObject& object)
{
	const uint32_t id = object.GetId();
	// A real identifier replaces an alias of the same value.
	m_aliases.erase(id);
	if (const auto found = m_objects.find(id); found != m_objects.end())
	{
		found->second.Assign(&object);
		return;
	}
	if (m_spareObjectEntries.empty())
	{
		m_objects[id].Assign(&object);
		return;
	}
	// Re-keying a spare map node saves an allocation for a new object while spares last.
	ObjectMap::node_type entry = std::move(m_spareObjectEntries.back());
	m_spareObjectEntries.pop_back();
	entry.key() = id;
	entry.mapped().Assign(&object);
	m_objects.insert(std::move(entry));
}

void CTracker::RemoveObject(CObject& object, uint32_t pendingId, bool changingId)
{
	const uint32_t id = object.GetId();
	// The entry may by now point to a newer object that was added under the same identifier, and
	// is then left alone.
	if (const auto found = m_objects.find(id); found != m_objects.end() && found->second.Get() == &object)
	{
		ObjectMap::node_type entry = m_objects.extract(found);
		// The reference is dropped so that a spare node is not tied to the removed object. Once
		// kSpareObjectEntries are kept, further nodes are freed on leaving this scope.
		entry.mapped().Release();
		if (m_spareObjectEntries.size() < kSpareObjectEntries)
			m_spareObjectEntries.push_back(std::move(entry));
	}
	// When only the identifier changes, entries of scripts waiting on the old one move to the new
	// one. Aliases stay, since they refer to the object and not to its number.
	if (changingId)
	{
		for (SWaitingEntry& entry : m_waiting)
		{
			if (entry.type != 0 && entry.objectId == id)
				entry.objectId = pendingId;
		}
		return;
	}
	for (auto it = m_aliases.begin(); it != m_aliases.end();)
	{
		CObject* named = it->second.GetAs<CObject>();
		if (named == nullptr || named == &object || named->GetId() == id)
			it = m_aliases.erase(it);
		else
			++it;
	}
}

// Live objects win over aliases; an entry whose object is gone falls through to the alias lookup.
CObject* CTracker::GetObject(uint32_t id)
{
	if (const auto found = m_objects.find(id); found != m_objects.end() && found->second.Get() != nullptr)
		return found->second.GetAs<CObject>();
	if (const auto found = m_aliases.find(id); found != m_aliases.end())
		return found->second.GetAs<CObject>();
	return nullptr;
}

void CTracker::AddAlias(uint32_t alias, CObject& object)
{
	m_aliases.erase(alias);
	m_aliases[alias].Assign(&object);
}

void CTracker::RemoveAlias(uint32_t alias) { m_aliases.erase(alias); }

int CTracker::CountAliases(const CObject& object) const
{
	return static_cast<int>(std::count_if(m_aliases.begin(), m_aliases.end(),
	                                      [&](const auto& item) { return item.second.Get() == &object; }));
}

// ---- Receivers

static_assert(sizeof(CEventReceiverList) <= Script::kEventReceiverListBlock,
              "a receiver list fits a block of its pool");

// Destroyed scripts leave null references behind, which are cleared out on the next add or remove
// for that event type.
void CTracker::DropDeadReceivers(std::vector<Script::CScriptRef>& list)
{
	list.erase(
	    std::remove_if(list.begin(), list.end(), [](const Script::CScriptRef& ref) { return ref.Get() == nullptr; }),
	    list.end());
}

void CTracker::AddEventReceiver(uint32_t type, Script::CScript* script)
{
	if (script == nullptr)
		return;
	const Mem::ScopedContext bottomUp;
	std::unique_ptr<CEventReceiverList>& receivers = m_receivers[type];
	if (receivers == nullptr)
		receivers = std::make_unique<CEventReceiverList>();
	std::vector<Script::CScriptRef>& list = receivers->scripts;
	DropDeadReceivers(list);
	const bool listed =
	    std::any_of(list.begin(), list.end(), [script](const Script::CScriptRef& ref) { return ref.Get() == script; });
	if (!listed)
		list.emplace_back(script);
}

void CTracker::RemoveEventReceiver(uint32_t type, Script::CScript* script)
{
	const auto found = m_receivers.find(type);
	if (found == m_receivers.end())
		return;
	std::vector<Script::CScriptRef>& list = found->second->scripts;
	const auto it =
	    std::find_if(list.begin(), list.end(), [script](const Script::CScriptRef& ref) { return ref.Get() == script; });
	if (it != list.end())
		list.erase(it);
	DropDeadReceivers(list);
	if (list.empty())
		m_receivers.erase(found);
}

bool CTracker::IsEventReceiver(uint32_t type, const Script::CScript* script) const
{
	const auto found = m_receivers.find(type);
	return found != m_receivers.end() &&
	       std::any_of(found->second->scripts.begin(), found->second->scripts.end(),
	                   [script](const Script::CScriptRef& ref) { return ref.Get() == script; });
}

int CTracker::CountEventReceivers(uint32_t type) const
{
	const auto found = m_receivers.find(type);
	if (found == m_receivers.end())
		return 0;
	// Null references can linger between clean-ups, so the plain list size could be too high.
	return static_cast<int>(std::count_if(found->second->scripts.begin(), found->second->scripts.end(),
	                                      [](const Script::CScriptRef& ref) { return ref.Get() != nullptr; }));
}

// ---- Listeners

void CTracker::AddListener(CEventListener& listener)
{
	// The listener leaves its present tracker first, even when that is this one, so it is not
	// listed twice.
	if (listener.m_tracker != nullptr)
		listener.m_tracker->RemoveListener(listener);
	m_listeners.push_back(&listener);
	listener.m_registered = true;
	listener.m_tracker = this;
}

void CTracker::RemoveListener(CEventListener& listener)
{
	const auto found = std::find(m_listeners.begin(), m_listeners.end(), &listener);
	if (found == m_listeners.end())
		return;
	// During a walk the slot only empties, so the walk's positions stay right.
	if (m_listenerWalks > 0)
		*found = nullptr;
	else
		m_listeners.erase(found);
	listener.m_registered = false;
	listener.m_tracker = nullptr;
}

void CTracker::DropEmptyListenerSlots()
{
	m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
}

void CTracker::CallListeners(CEvent& event, bool broadcast, float radius)
{
	const uint32_t kind = broadcast ? CEventListener::kBroadcasts : CEventListener::kTargetedEvents;
	++m_listenerWalks;
	// Listeners added during the walk are at the end and are called too.
	for (size_t i = 0; i < m_listeners.size(); ++i)
	{
		CEventListener* listener = m_listeners[i];
		if (listener == nullptr || (listener->m_kindFlags & kind) == 0)
			continue;
		// The local flag tells after the call whether the listener was destroyed in it; if so,
		// none of its fields may be touched. A listener can be called again from within its own
		// handler, so the outer call's flag is saved, and a destruction seen by the inner call is
		// passed outward.
		bool destroyed = false;
		bool* outer = listener->m_destroyedDuringCall;
		listener->m_destroyedDuringCall = &destroyed;
		++listener->m_busy;
		if (broadcast)
			listener->OnBroadcast(event, radius);
		else
			listener->OnEvent(event);
		if (destroyed)
		{
			if (outer != nullptr)
				*outer = true;
			continue;
		}
		--listener->m_busy;
		listener->m_destroyedDuringCall = outer;
	}
	// Slots are compacted only when the outermost walk ends. A nested walk takes the count from 2
	// to 1 and leaves them, as the outer index still relies on the positions.
	if (--m_listenerWalks == 0)
		DropEmptyListenerSlots();
}

// ---- Waiting scripts

bool CTracker::WaitForEvent(Script::CScript* script, uint32_t type)
{
	// Type 0 marks a free table entry, so it cannot be waited for.
	if (script == nullptr || type == 0)
		return false;
	auto slot = std::find_if(m_waiting.begin(), m_waiting.end(), [](const SWaitingEntry& e) { return e.type == 0; });
	if (slot == m_waiting.end())
	{
		slot = std::find_if(m_waiting.begin(), m_waiting.end(),
		                    [](const SWaitingEntry& e) { return WaitingScriptOf(e) == nullptr; });
	}
	if (slot == m_waiting.end())
	{
		// Every entry holds a live script: the table grows rather than let the script run on as if the event had
		// come.
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "%zu scripts wait for events; the waiting table grows", m_waiting.size());
		const Mem::ScopedContext bottomUp;
		m_waiting.emplace_back();
		slot = m_waiting.end() - 1;
	}
	// A script without an object is stored with object id 0, which WakeWaitingScript lets match
	// whatever the target.
	const Script::IScriptObject* object = script->GetObject();
	*slot = SWaitingEntry{script->GetUniqueId(), type, object != nullptr ? object->GetId() : 0};
	// The null argument leaves an event wait without types, the state that WaitingScriptOf tests
	// for.
	script->WaitForEvent(nullptr);
	return true;
}

// Wakes at most one script per event, the first in table order that matches and still waits.
// Matching entries whose script has moved on are freed and passed over.
void CTracker::WakeWaitingScript(CEvent& event, bool broadcast)
{
	const uint32_t target = event.GetTarget();
	for (size_t i = 0; i < m_waiting.size(); ++i)
	{
		SWaitingEntry& entry = m_waiting[i];
		if (entry.type == 0 || entry.type != event.type)
			continue;
		// The target must be the object the script waited on, unless the entry has no object, the
		// event is aimed at kSystemId or it is a broadcast.
		if (!(entry.objectId == target || entry.objectId == 0 || target == kSystemId || broadcast))
			continue;
		Script::CScript* script = WaitingScriptOf(entry);
		entry.type = 0;
		if (script != nullptr)
		{
			script->ClearWait();
			event.flags |= CEvent::kFlagHandled;
			return;
		}
	}
}

// ---- Launching

void CTracker::DeliverTargeted(CEvent& event)
{
	const uint32_t target = event.GetTarget();
	// A listener that marks the event as handled keeps it from the target.
	if (target == kSystemId || event.WasHandled())
		return;
	if (CObject* object = GetObject(target))
	{
		object->PassEvent(event);
		return;
	}
	// A target that names no object may still be the id of a spawned script.
	if (Script::CScript* script = Script::FindSpawnedScriptWithId(target))
		script->PassEvent(event);
}

void CTracker::DeliverBroadcast(CEvent& event, float radius)
{
	const auto found = m_receivers.find(event.type);
	if (found == m_receivers.end())
		return;
	// Without a position for the source there is nothing to measure from: every receiver gets the event.
	Mth::Vector sourcePosition;
	// A negative radius means no distance limit.
	const bool measured =
	    radius >= 0.0f && m_positions != nullptr && m_positions->GetObjectPosition(event.GetSource(), &sourcePosition);
	const float radiusSquared = radius * radius;
	// Handlers may add, remove or destroy receivers: the walk is over weak references taken now, into the list kept
	// for this launch depth, so that a steady song's broadcasts allocate nothing once the lists have grown. A nested
	// launch uses a deeper list and may grow the outer vector, so the walk reads its list by depth and index.
	const size_t depth = static_cast<size_t>(m_launchDepth - 1);
	if (m_snapshots.size() <= depth)
	{
		const Mem::ScopedContext bottomUp;
		m_snapshots.resize(depth + 1);
	}
	m_snapshots[depth] = found->second->scripts;
	for (size_t i = 0; i < m_snapshots[depth].size(); ++i)
	{
		Script::CScript* script = m_snapshots[depth][i].Get();
		if (script == nullptr)
			continue;
		if (measured)
		{
			const Script::IScriptObject* object = script->GetObject();
			Mth::Vector position;
			// A receiver without an object or a known position is not filtered by distance and
			// gets the event.
			if (object != nullptr && m_positions->GetObjectPosition(object->GetId(), &position))
			{
				const float dx = position.x - sourcePosition.x;
				const float dy = position.y - sourcePosition.y;
				const float dz = position.z - sourcePosition.z;
				// Squares are compared, which spares a square root, and the edge is excluded:
				// radius 5 with offsets 3, 4 and 0 compares 25 with 25 and skips the receiver. The
				// negated form also skips a NaN distance.
				if (!(radiusSquared > dx * dx + dy * dy + dz * dz))
					continue;
			}
		}
		script->PassEvent(event);
	}
	// The list keeps its room but lets go of the scripts.
	m_snapshots[depth].clear();
}

bool CTracker::LaunchEvent(uint32_t type, uint32_t target, uint32_t source, Script::CStruct* data, bool broadcast,
                           float radius, bool ownsData)
{
	// DeliverBroadcast subtracts one from this depth to pick its snapshot, so it must run inside a
	// launch, after the increment.
	++m_launchDepth;
	// The event takes the source before the target, the reverse of this function's parameters.
	CEvent event(type, source, target, data, ownsData);
	if (broadcast)
	{
		CallListeners(event, true, radius);
		DeliverBroadcast(event, radius);
	}
	else
	{
		CallListeners(event, false, radius);
		DeliverTargeted(event);
	}
	// Runs even for an event already handled. Waking a script marks the event as handled, so the
	// result can still become true here.
	WakeWaitingScript(event, broadcast);
	--m_launchDepth;
	return event.WasHandled();
}

} // namespace Obj
