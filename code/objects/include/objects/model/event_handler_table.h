// A script's event-handler table: which script to run for which event type, in groups, and whether the handler
// interrupts the script or replaces its code (an exception). Each handled type is registered with the installed
// event tracker for the owning script, so that broadcasts of the type reach it.
//
// Removed entries stay in place (type 0, handler "null_script") until Compact, and every change sets the changed
// byte: a dispatch in progress stops after the handler that changed the table, so it never walks a moved or freed
// array. A table destroyed while it dispatches is only marked dead and freed by the outermost dispatch.
//
// Tables are made on demand by the script system through CEventHandlerTableFactory and free themselves when their
// script goes (ScriptDestroyed). Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/vm/script_event.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kNullScript = "null_script"_crc; // The handler of a removed entry

struct SHandlerEntry
{
	enum : uint8_t
	{
		kException = 1u << 0,
		kMarked = 1u << 1, // left for PurgeMarked
	};

	uint32_t type = 0;
	uint32_t script = kNullScript;
	uint32_t group = Script::kDefaultGroup;
	Script::CStruct* params = nullptr; // owned copy, may be null
	uint8_t flags = 0;

	bool IsRemoved() const { return script == kNullScript; }
};

class CEventHandlerTable final : public Script::IEventHandlerTable
{
public:
	CEventHandlerTable() = default;
	CEventHandlerTable(const CEventHandlerTable&) = delete;
	CEventHandlerTable& operator=(const CEventHandlerTable&) = delete;

	// One handler per type: an entry of that type is overwritten, else the first removed entry is reused, else one is
	// added. The params are copied. A new or reused entry registers the type for `script`.
	void SetHandler(Script::CScript* script, uint32_t type, uint32_t handler, uint32_t group, bool exception,
	                const Script::CStruct* params);
	// Each element {event type, handler script, "params"={...}, "group"=name, flag "exception"}. With `replace` and an
	// empty array every entry goes; otherwise the array's handlers come first, in order, then the older entries
	// (with `replace`, the older entries of the array's types are dropped). Registers nothing.
	void LoadFromArray(const Script::CArray* handlers, bool replace) override;
	void RemoveHandlersOfType(uint32_t type);
	// Marks the group's handlers removed ("all_groups": every handler); the tracker keeps the registrations.
	void ClearGroup(uint32_t group);
	// The same, and each removed type leaves the tracker.
	void ClearGroupAndUnregister(uint32_t group, Script::CScript* script);
	// Marks the group's live handlers; SetHandler clears the mark of a handler it sets again.
	void MarkGroup(uint32_t group);
	// Removes every marked handler and unregisters its type.
	void PurgeMarked(Script::CScript* script);
	// Drops the removed entries; sets the changed byte when anything went.
	void Compact();
	void RegisterWithTracker(Script::CScript* script) const;
	// Runs the handlers of the event's type on `script` (see the header comment); true when the table changed before
	// or during the dispatch, after which the caller must not rely on what it knew of the table.
	bool Dispatch(const Script::SScriptEvent& event, Script::CScript* script);

	std::span<const SHandlerEntry> Entries() const { return m_entries; }
	// A live handler for the type.
	const SHandlerEntry* FindHandler(uint32_t type) const;
	bool IsChanged() const { return m_changed; }
	int GetBusy() const { return m_busy; }

	// ---- What the script system calls
	void AddHandler(Script::CScript* script, uint32_t eventType, uint32_t scriptToRun, uint32_t group,
	                bool switchScript, const Script::CStruct* params) override;
	void RemoveEventType(uint32_t eventType) override;
	void RemoveGroup(uint32_t group) override;
	void ClearGroup(uint32_t group, Script::CScript* script) override;
	void SetFrom(const Script::IEventHandlerTable& record, bool replace) override;
	// Purges what a group reset did not set again, compacts and registers the live types.
	void Register(Script::CScript* script) override;
	void UnregisterFromTracker(Script::CScript* script) override;
	void Print() const override;
	void PassEvent(const Script::SScriptEvent& event, Script::CScript* script) override;
	void ScriptDestroyed() override;

private:
	~CEventHandlerTable() override;

	static void Free(SHandlerEntry& entry);
	void RemoveEntry(SHandlerEntry& entry);
	// Builds the new array: `fresh` first, then the old entries (without the types of `fresh` when `replace`).
	void MergeFront(std::vector<SHandlerEntry>& fresh, bool replace);

	std::vector<SHandlerEntry> m_entries;
	bool m_alive = true;
	bool m_changed = false;
	int m_busy = 0;
};

// Makes the tables; the tracker installs it with itself.
class CEventHandlerTableFactory final : public Script::IEventHandlerTableFactory
{
public:
	Script::IEventHandlerTable* CreateTable() override;
};

} // namespace Obj
