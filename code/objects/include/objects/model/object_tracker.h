// The object tracker: every registered object by identifier and by alias, automatic identifiers, the scripts that
// handle each event type, the event listeners, the scripts waiting for an event type, and LaunchEvent.
//
// LaunchEvent delivers in a fixed order: the listeners of its kind, then either the target object (or, without one,
// the first spawned script with that spawn id) or every script registered for the type, then one waiting script.
// Handlers may launch further events and create or destroy objects, scripts and listeners during delivery: the
// broadcast walks a snapshot of weak script references, listeners are walked by position and a listener destroyed
// in its own call is never touched again. Receiver lists hold weak references, so a script that dies without
// unregistering leaves no dangling entry.
//
// The object system (object_system.h) owns the engine's tracker and hands it to the managers it makes and to the
// code that asks it; tests construct their own and hand it to what they make. A script system gets the tracker as its
// event tracker and the tracker's table factory as its maker of event-handler tables; one that outlives trackers (the
// entry's) gets a CTrackerEventsRelay, which its owner points at the tracker while the tracker lives.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/math.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/script_pools.h"
#include "objects/model/event.h"
#include "objects/model/event_handler_table.h"
#include "objects/model/ref_counted.h"
#include "objects/model/tracker.h"

namespace Obj
{

// Where objects stand, for broadcasts limited to a radius; the composite-object manager answers it.
class IObjectPositions
{
public:
	virtual ~IObjectPositions() = default;
	// The position of the object with that identifier; false when it has none.
	virtual bool GetObjectPosition(uint32_t id, Mth::Vector* out) = 0;
};

// The scripts registered for one event type. Lists come from the "Obj::CEventReceiverList" pool (script_pools.h), or
// from the heap when it has none left.
struct CEventReceiverList : public Script::CEnginePooled<Script::EScriptPool::EventReceiverList>
{
	std::vector<Script::CScriptRef> scripts;
};

class CTracker final : public ITracker, public Script::IEventTracker
{
public:
	// Waiting entries at start; the table grows when every entry holds a live script.
	static constexpr int kWaitingEntries = 40;
	static constexpr int32_t kLastAutoNumber = 999999;
	// Entries of removed objects kept to be filled again by the next objects added (see m_spareObjectEntries).
	static constexpr size_t kSpareObjectEntries = 64;

	struct SWaitingEntry
	{
		uint32_t scriptId = 0;
		uint32_t type = 0; // 0: a free entry
		uint32_t objectId = 0;
	};

	CTracker();
	~CTracker() override;
	CTracker(const CTracker&) = delete;
	CTracker& operator=(const CTracker&) = delete;

	// The maker of the event-handler tables that register with this tracker, for a script system's services.
	Script::IEventHandlerTableFactory& TableFactory() { return m_tableFactory; }

	// ---- Objects and aliases
	// "autoid%d" for the next number (0 to 999999 in turn) whose checksum is neither an identifier nor a symbol.
	uint32_t NewAutoID() override;
	void AddObject(CObject& object) override;
	void RemoveObject(CObject& object, uint32_t pendingId, bool changingId) override;
	CObject* GetObject(uint32_t id) override;
	void AddAlias(uint32_t alias, CObject& object);
	void RemoveAlias(uint32_t alias);
	// Aliases that name the object.
	int CountAliases(const CObject& object) const;

	// ---- Receivers: the scripts with a handler (or an event wait) for a type
	void AddEventReceiver(uint32_t type, Script::CScript* script) override;
	void RemoveEventReceiver(uint32_t type, Script::CScript* script) override;
	bool IsEventReceiver(uint32_t type, const Script::CScript* script) const;
	int CountEventReceivers(uint32_t type) const;

	// ---- Listeners (in registration order)
	void AddListener(CEventListener& listener);
	void RemoveListener(CEventListener& listener);

	// ---- Waiting scripts
	// Puts the script into an event wait that the next matching launch ends; false without a script or type.
	bool WaitForEvent(Script::CScript* script, uint32_t type);
	const std::vector<SWaitingEntry>& WaitingEntries() const { return m_waiting; }

	// ---- Launching
	// Delivers the event (see the header comment); with `ownsData` the data is freed afterwards. True when some
	// receiver marked the event handled.
	bool LaunchEvent(uint32_t type, uint32_t target, uint32_t source, Script::CStruct* data, bool broadcast,
	                 float radius, bool ownsData = false) override;
	int GetLaunchDepth() const { return m_launchDepth; }

	void SetObjectPositions(IObjectPositions* positions) { m_positions = positions; }

private:
	void CallListeners(CEvent& event, bool broadcast, float radius);
	void DeliverTargeted(CEvent& event);
	void DeliverBroadcast(CEvent& event, float radius);
	void WakeWaitingScript(CEvent& event, bool broadcast);
	void DropEmptyListenerSlots();
	void DropDeadReceivers(std::vector<Script::CScriptRef>& list);

	int32_t m_autoNumber = 0;
	// Weak as well: an object destroyed without leaving reads null.
	using ObjectMap = std::unordered_map<uint32_t, CObjectPtr>;
	ObjectMap m_objects;
	// Entries taken out of m_objects by RemoveObject, emptied, and put back under the next new identifier: the
	// screen elements a song makes and drops every few frames come and go without a heap allocation each. Past
	// kSpareObjectEntries a removed entry is freed.
	std::vector<ObjectMap::node_type> m_spareObjectEntries;
	// Weak: an alias of an object that died reads null and counts as absent.
	std::unordered_map<uint32_t, CObjectPtr> m_aliases;
	std::unordered_map<uint32_t, std::unique_ptr<CEventReceiverList>> m_receivers;
	// The receivers a broadcast walks, one list per launch depth (DeliverBroadcast), kept to be filled again.
	std::vector<std::vector<Script::CScriptRef>> m_snapshots;
	// Slots of listeners removed during a walk are null until the outermost walk ends.
	std::vector<CEventListener*> m_listeners;
	int m_listenerWalks = 0;
	int m_launchDepth = 0;
	std::vector<SWaitingEntry> m_waiting;
	IObjectPositions* m_positions = nullptr;
	CEventHandlerTableFactory m_tableFactory;
};

// The scripts' event tracker and maker of event-handler tables for a script system that outlives trackers: event
// types go to the target tracker and tables are made while there is one; without it nothing is registered and no
// table is made. The target's owner clears it before the tracker goes.
class CTrackerEventsRelay final : public Script::IEventTracker, public Script::IEventHandlerTableFactory
{
public:
	CTracker* target = nullptr;

	void AddEventReceiver(uint32_t eventType, Script::CScript* script) override;
	void RemoveEventReceiver(uint32_t eventType, Script::CScript* script) override;
	Script::IEventHandlerTable* CreateTable() override;
};

} // namespace Obj
