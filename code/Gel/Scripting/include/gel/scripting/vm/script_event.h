// Events as scripts receive them: the event record, the tracker that keeps which scripts listen for which event
// types, and the per-script event-handler table. The tracker and the tables belong to the object framework, which
// hands them to the script system (script_system.h); without them no script is registered anywhere and the
// event-handler operations say that the tables are not started.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"

namespace Script
{

using Crc::literals::operator""_crc;

class CArray;
class CScript;
class CStruct;

inline constexpr uint32_t kAllGroups = "all_groups"_crc;
inline constexpr uint32_t kDefaultGroup = "default"_crc;
inline constexpr uint32_t kSwitchScript = "switch_script"_crc; // The response that replaces the script
inline constexpr uint32_t kEventTypeName = "event_type"_crc;
inline constexpr uint32_t kEventDataName = "event_data"_crc;

// Bit of SScriptEvent::flags that a handler table sets when one of its handlers took the event.
inline constexpr uint32_t kEventHandledFlag = 1u << 1;

struct SScriptEvent
{
	uint32_t type = 0;
	// The event's parameters; null when it has none.
	CStruct* data = nullptr;
	// Delivery marks kept by the launcher's event record; receivers set kEventHandledFlag through a const event.
	mutable uint32_t flags = 0;
};

class IEventTracker
{
public:
	virtual ~IEventTracker() = default;
	virtual void AddEventReceiver(uint32_t eventType, CScript* script) = 0;
	virtual void RemoveEventReceiver(uint32_t eventType, CScript* script) = 0;
};

// A script's event handlers. The script creates its table on demand and never deletes it: when the script dies it
// calls ScriptDestroyed, and the table frees itself, or only marks itself dead while something still holds it.
class IEventHandlerTable
{
public:
	// Adds one handler to `group`; `switchScript` selects the response that replaces the script rather than calls.
	virtual void AddHandler(CScript* script, uint32_t eventType, uint32_t scriptToRun, uint32_t group,
	                        bool switchScript, const CStruct* params) = 0;
	virtual void RemoveEventType(uint32_t eventType) = 0;
	// Removes the group's handlers before the group is filled again.
	virtual void RemoveGroup(uint32_t group) = 0;
	// Marks the group's handlers removed (every group for kAllGroups) and unregisters the event types the script no
	// longer handles.
	virtual void ClearGroup(uint32_t group, CScript* script) = 0;
	// Fills the table from another table (an object's handler record); `replace` empties it first.
	virtual void SetFrom(const IEventHandlerTable& record, bool replace) = 0;
	// Puts an array of handler structures {event type, handler script, "params"={...}, "group"=name, flag
	// "exception"} in front of the table's handlers; with `replace` the older handlers of the array's types go, and
	// an empty array empties the table. Registers nothing.
	virtual void LoadFromArray(const CArray* handlers, bool replace) = 0;
	// Registers the table's event types for the script with the tracker.
	virtual void Register(CScript* script) = 0;
	virtual void UnregisterFromTracker(CScript* script) = 0;
	virtual void Print() const = 0;
	// May run handler scripts on the script.
	virtual void PassEvent(const SScriptEvent& event, CScript* script) = 0;
	virtual void ScriptDestroyed() = 0;

protected:
	// Tables free themselves (ScriptDestroyed).
	virtual ~IEventHandlerTable() = default;
};

class IEventHandlerTableFactory
{
public:
	virtual ~IEventHandlerTableFactory() = default;
	// A new empty table, or null.
	virtual IEventHandlerTable* CreateTable() = 0;
};

} // namespace Script
