/*
 * Holds the handlers one script has for events and runs them when an event arrives. Removing a
 * handler only blanks its entry; Compact drops the blanks later, and Register ties purge,
 * compaction and tracker registration together. Dispatch relies on three shared members: m_changed
 * ends a walk whose handler edited the table, m_busy counts the dispatches in progress, and
 * m_alive tells whether the script still exists. A table whose script goes during a dispatch is
 * freed by the outermost dispatch.
 */
#include "objects/model/event_handler_table.h"

#include <memory>

#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"

namespace Obj
{

using namespace Crc::literals;

static_assert(kNullScript == "null_script"_crc);

namespace
{

constexpr uint32_t kParamsName = "params"_crc;
constexpr uint32_t kGroupName = "group"_crc;
constexpr uint32_t kExceptionName = "exception"_crc;

// A table may be edited without a script; then there is no receiver to take off the tracker.
void Unregister(uint32_t type, Script::CScript* script)
{
	if (script != nullptr)
		Script::CScriptSystem::Current().EventTracker().RemoveEventReceiver(type, script);
}

void RegisterType(uint32_t type, Script::CScript* script)
{
	if (script != nullptr)
		Script::CScriptSystem::Current().EventTracker().AddEventReceiver(type, script);
}

bool InGroup(const SHandlerEntry& entry, uint32_t group) { return group == Script::kAllGroups || entry.group == group; }

// The value word of a positional component read as a name (a checksum, or the text's checksum).
uint32_t NameOf(const Script::CComponent* component)
{
	if (component == nullptr)
		return 0;
	if (component->GetType() == Script::ESymbolType::String && component->value.string != nullptr)
		return Crc::GenerateChecksumValue(component->value.string);
	return component->value.checksum;
}

} // namespace

CEventHandlerTable::~CEventHandlerTable()
{
	for (SHandlerEntry& entry : m_entries)
		Free(entry);
}

// Copies of an entry share one params pointer and do not free it themselves, so just one copy may
// be passed here. The null makes a second call on the same entry do nothing.
void CEventHandlerTable::Free(SHandlerEntry& entry)
{
	delete entry.params;
	entry.params = nullptr;
}

// The entry keeps its place in the vector, so loops over the entries can call this while they run.
// SetHandler may fill the blank again.
void CEventHandlerTable::RemoveEntry(SHandlerEntry& entry)
{
	entry.type = 0;
	entry.script = kNullScript;
	entry.flags &= static_cast<uint8_t>(~SHandlerEntry::kMarked);
	Free(entry);
	m_changed = true;
}

const SHandlerEntry* CEventHandlerTable::FindHandler(uint32_t type) const
{
	for (const SHandlerEntry& entry : m_entries)
	{
		if (entry.type == type && !entry.IsRemoved())
			return &entry;
	}
	return nullptr;
}

// Looks for a place in three steps: a live entry of the same type, which is overwritten, then a
// blank one, then a new one at the end.
void CEventHandlerTable::SetHandler(Script::CScript* script, uint32_t type, uint32_t handler, uint32_t group,
                                    bool exception, const Script::CStruct* params)
{
	const Mem::ScopedContext bottomUp;
	SHandlerEntry* slot = nullptr;
	for (SHandlerEntry& entry : m_entries)
	{
		if (entry.type == type && !entry.IsRemoved())
		{
			slot = &entry;
			break;
		}
	}
	// Overwriting a live entry leaves the event type as it was, so the script is registered below
	// only for an entry that was not there before.
	const bool isNew = slot == nullptr;
	if (slot == nullptr)
	{
		for (SHandlerEntry& entry : m_entries)
		{
			if (entry.IsRemoved())
			{
				slot = &entry;
				break;
			}
		}
	}
	if (slot == nullptr)
		slot = &m_entries.emplace_back();
	Free(*slot);
	slot->type = type;
	slot->script = handler;
	// Group 0 is stored as the default group.
	slot->group = group != 0 ? group : Script::kDefaultGroup;
	slot->params = params != nullptr ? new Script::CStruct(*params) : nullptr;
	slot->flags = exception ? SHandlerEntry::kException : 0;
	m_changed = true;
	if (isNew)
		RegisterType(type, script);
}

// Puts the fresh entries ahead of the old ones. With fresh {A} and old {A, B}, `replace` gives
// {new A, B}; without it the result is {new A, old A, B}, and Dispatch reaches the new A first.
// Afterwards `fresh` holds the former entries, whose params are freed or now belong to the table,
// so the caller must not free them.
void CEventHandlerTable::MergeFront(std::vector<SHandlerEntry>& fresh, bool replace)
{
	const Mem::ScopedContext bottomUp;
	for (SHandlerEntry& old : m_entries)
	{
		bool superseded = false;
		if (replace)
		{
			for (const SHandlerEntry& entry : fresh)
				superseded = superseded || (entry.type == old.type && !old.IsRemoved());
		}
		if (superseded)
			Free(old);
		else
			fresh.push_back(old);
	}
	m_entries.swap(fresh);
	m_changed = true;
}

void CEventHandlerTable::LoadFromArray(const Script::CArray* handlers, bool replace)
{
	const uint32_t count = handlers != nullptr ? handlers->GetSize() : 0;
	// With `replace`, a null or empty array clears the table. This is tested before the element
	// type, so an empty array of any type does it.
	if (replace && count == 0)
	{
		for (SHandlerEntry& entry : m_entries)
			Free(entry);
		m_entries.clear();
		m_changed = true;
		return;
	}
	if (handlers == nullptr || handlers->GetType() != Script::ESymbolType::Structure)
		return;
	std::vector<SHandlerEntry> fresh;
	fresh.reserve(count + m_entries.size());
	for (uint32_t i = 0; i < count; ++i)
	{
		const Script::CStruct* element = handlers->GetStructure(i);
		// The event type and the handler are the first two components by position, whatever their
		// names; params, group and the exception flag are found by name.
		const Script::CComponent* typeComponent = element != nullptr ? element->GetHead() : nullptr;
		const Script::CComponent* scriptComponent = typeComponent != nullptr ? typeComponent->next : nullptr;
		// A structure without an event type and a handler names nothing.
		if (scriptComponent == nullptr)
			continue;
		SHandlerEntry entry;
		entry.type = NameOf(typeComponent);
		entry.script = NameOf(scriptComponent);
		Script::CStruct* params = nullptr;
		if (element->GetStructure(kParamsName, &params) && params != nullptr)
			entry.params = new Script::CStruct(*params);
		if (!element->GetChecksum(kGroupName, &entry.group))
			entry.group = Script::kDefaultGroup;
		entry.flags = element->ContainsFlag(kExceptionName) ? SHandlerEntry::kException : 0;
		fresh.push_back(entry);
	}
	MergeFront(fresh, replace);
}

// Blanks the entries without telling the tracker, unlike ClearGroupAndUnregister.
void CEventHandlerTable::RemoveHandlersOfType(uint32_t type)
{
	for (SHandlerEntry& entry : m_entries)
	{
		if (entry.type == type && !entry.IsRemoved())
			RemoveEntry(entry);
	}
}

void CEventHandlerTable::ClearGroup(uint32_t group)
{
	for (SHandlerEntry& entry : m_entries)
	{
		if (!entry.IsRemoved() && InGroup(entry, group))
			RemoveEntry(entry);
	}
}

void CEventHandlerTable::ClearGroupAndUnregister(uint32_t group, Script::CScript* script)
{
	for (SHandlerEntry& entry : m_entries)
	{
		if (entry.IsRemoved() || !InGroup(entry, group))
			continue;
		// Read first, because RemoveEntry sets the type to 0 and the tracker needs the old one.
		const uint32_t type = entry.type;
		RemoveEntry(entry);
		Unregister(type, script);
	}
}

// Only sets a flag; PurgeMarked takes the entries out at the next Register. A live entry that
// SetHandler overwrites before then loses the mark and stays.
void CEventHandlerTable::MarkGroup(uint32_t group)
{
	for (SHandlerEntry& entry : m_entries)
	{
		if (!entry.IsRemoved() && InGroup(entry, group))
			entry.flags |= SHandlerEntry::kMarked;
	}
}

void CEventHandlerTable::PurgeMarked(Script::CScript* script)
{
	for (SHandlerEntry& entry : m_entries)
	{
		if ((entry.flags & SHandlerEntry::kMarked) == 0)
			continue;
		const uint32_t type = entry.type;
		RemoveEntry(entry);
		Unregister(type, script);
	}
}

void CEventHandlerTable::Compact()
{
	size_t live = 0;
	for (const SHandlerEntry& entry : m_entries)
		live += entry.IsRemoved() ? 0 : 1;
	// Returning here leaves m_changed alone, so a table without blanks does not cut a running
	// dispatch short.
	if (live == m_entries.size())
		return;
	const Mem::ScopedContext bottomUp;
	std::vector<SHandlerEntry> kept;
	kept.reserve(live);
	for (SHandlerEntry& entry : m_entries)
	{
		if (entry.IsRemoved())
			Free(entry);
		else
			kept.push_back(entry);
	}
	m_entries.swap(kept);
	m_changed = true;
}

void CEventHandlerTable::RegisterWithTracker(Script::CScript* script) const
{
	for (const SHandlerEntry& entry : m_entries)
	{
		if (entry.type != 0 && !entry.IsRemoved())
			RegisterType(entry.type, script);
	}
}

void CEventHandlerTable::UnregisterFromTracker(Script::CScript* script)
{
	for (const SHandlerEntry& entry : m_entries)
	{
		if (entry.type != 0 && !entry.IsRemoved())
			Unregister(entry.type, script);
	}
}

// Returns true when a handler changed the table or the script went. After a full walk it returns
// whether a change was already pending at the start.
bool CEventHandlerTable::Dispatch(const Script::SScriptEvent& event, Script::CScript* script)
{
	if (script == nullptr)
		return false;
	// Saved and cleared so that only changes made during this dispatch end its walk. The old value
	// is put back at the end for a dispatch further out.
	const bool changedBefore = m_changed;
	m_changed = false;
	// While this is above 0, ScriptDestroyed leaves the table in place.
	++m_busy;
	// Entries are read by position and copied before each handler runs: a handler may change the table, and then the
	// walk ends (the changed byte) before the next position is read.
	for (size_t i = 0; i < m_entries.size(); ++i)
	{
		if (m_entries[i].type != event.type || m_entries[i].IsRemoved())
			continue;
		const uint32_t handler = m_entries[i].script;
		const bool exception = (m_entries[i].flags & SHandlerEntry::kException) != 0;
		std::unique_ptr<Script::CStruct> merged;
		const Script::CStruct* params = m_entries[i].params;
		// Event data wins over the entry's params: params {a=1, b=2} with data {b=3} give the
		// handler {a=1, b=3}.
		if (event.data != nullptr)
		{
			merged = std::make_unique<Script::CStruct>();
			if (params != nullptr)
				merged->AppendStructure(params);
			merged->AppendStructureReplacing(event.data);
			params = merged.get();
		}
		// The params of the entry may go with the entry while the handler runs: the handler gets its own copy.
		std::unique_ptr<Script::CStruct> own;
		if (merged == nullptr && params != nullptr)
		{
			own = std::make_unique<Script::CStruct>(*params);
			params = own.get();
		}

		// An exception handler takes the script over through SetScript, where an ordinary one
		// interrupts it. The script's on-exception callback, if set, runs first with the event
		// type as a nameless parameter.
		if (exception)
		{
			if (const uint32_t callback = script->GetOnExceptionScript(); callback != 0)
			{
				// Cleared before the callback runs, so another exception raised inside it does not
				// start it again.
				script->SetOnExceptionScript(0);
				Script::CStruct exceptionParams;
				exceptionParams.AddChecksum(0, event.type);
				script->Interrupt(callback, &exceptionParams);
			}
			// The callback may have ended the script, so m_alive is read before the script is
			// touched; the same goes for SetScript and Update below.
			if (m_alive && handler != kNullScript)
			{
				script->SetScript(handler, params, script->GetObject());
				if (m_alive)
					script->Update();
			}
		}
		else
		{
			script->Interrupt(handler, params);
		}
		merged.reset();
		own.reset();
		event.flags |= Script::kEventHandledFlag;

		if (!m_alive)
		{
			// The script went during the handler; the outermost dispatch frees the table.
			if (--m_busy == 0)
				delete this;
			// The table may have been deleted just above, so no member can be read from here on.
			return true;
		}
		// Position i may now hold another entry, so later handlers of this type do not get the
		// event. m_changed stays set, which also ends the walk of an outer dispatch.
		if (m_changed)
		{
			--m_busy;
			return true;
		}
	}
	--m_busy;
	if (changedBefore)
		m_changed = true;
	return changedBefore;
}

// ---- What the script system calls

void CEventHandlerTable::AddHandler(Script::CScript* script, uint32_t eventType, uint32_t scriptToRun, uint32_t group,
                                    bool switchScript, const Script::CStruct* params)
{
	SetHandler(script, eventType, scriptToRun, group, switchScript, params);
}

void CEventHandlerTable::RemoveEventType(uint32_t eventType) { RemoveHandlersOfType(eventType); }

// The removal is put off until Register, while ClearGroup with a script blanks and unregisters at
// once.
void CEventHandlerTable::RemoveGroup(uint32_t group) { MarkGroup(group); }

void CEventHandlerTable::ClearGroup(uint32_t group, Script::CScript* script) { ClearGroupAndUnregister(group, script); }

void CEventHandlerTable::SetFrom(const Script::IEventHandlerTable& record, bool replace)
{
	// A table of another class gives null and counts as empty, so with `replace` it clears this
	// one.
	const auto* source = dynamic_cast<const CEventHandlerTable*>(&record);
	if (source == this)
		return;
	std::vector<SHandlerEntry> fresh;
	if (source != nullptr)
	{
		const Mem::ScopedContext bottomUp;
		for (const SHandlerEntry& entry : source->m_entries)
		{
			if (entry.IsRemoved())
				continue;
			SHandlerEntry copy = entry;
			// A mark is a removal pending in the source table and does not carry over. The params
			// are copied because each table frees its own.
			copy.flags &= static_cast<uint8_t>(~SHandlerEntry::kMarked);
			copy.params = entry.params != nullptr ? new Script::CStruct(*entry.params) : nullptr;
			fresh.push_back(copy);
		}
	}
	if (replace && fresh.empty())
	{
		for (SHandlerEntry& entry : m_entries)
			Free(entry);
		m_entries.clear();
		m_changed = true;
		return;
	}
	MergeFront(fresh, replace);
}

void CEventHandlerTable::Register(Script::CScript* script)
{
	// Marked entries go first, while their types are still known to unregister them; otherwise
	// they would be registered again below.
	PurgeMarked(script);
	Compact();
	RegisterWithTracker(script);
}

void CEventHandlerTable::Print() const
{
	for (const SHandlerEntry& entry : m_entries)
	{
		if (entry.IsRemoved())
			continue;
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Info, "event %08X: %s %08X, group %08X%s", entry.type,
		          (entry.flags & SHandlerEntry::kException) != 0 ? "exception" : "handler", entry.script, entry.group,
		          entry.params != nullptr ? ", with params" : "");
	}
}

void CEventHandlerTable::PassEvent(const Script::SScriptEvent& event, Script::CScript* script)
{
	Dispatch(event, script);
}

// The table owns itself: it is deleted here, or by the outermost Dispatch if one is running. It
// must therefore come from new, and the caller may not use it after this call.
void CEventHandlerTable::ScriptDestroyed()
{
	m_alive = false;
	if (m_busy == 0)
		delete this;
}

// The receiver does not delete the table but ends it through ScriptDestroyed.
Script::IEventHandlerTable* CEventHandlerTableFactory::CreateTable() { return new CEventHandlerTable; }

} // namespace Obj
