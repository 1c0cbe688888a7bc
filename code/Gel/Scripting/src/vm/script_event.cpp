/*
 * Connects a script to events through its waits and its handler table. The table is made on first
 * need by the script system's table factory, and the methods that add handlers register it for
 * this script afterwards; they return false when no table can be made. PassEvent offers an event
 * to the script's own wait, then to the waits of its frames, and last to the handler table. A wait
 * that matches is cleared, and the event's results go into the parameters that belong to it.
 */
#include "gel/scripting/vm/script_event.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

using namespace Crc::literals;

static_assert(kAllGroups == "all_groups"_crc);
static_assert(kDefaultGroup == "default"_crc);
static_assert(kSwitchScript == "switch_script"_crc);
static_assert(kEventTypeName == "event_type"_crc);
static_assert(kEventDataName == "event_data"_crc);

namespace
{

// The value word of a positional handler component read as a name.
uint32_t ChecksumOf(const CComponent* component)
{
	uint32_t value = 0;
	// The raw value word is used only when no checksum can be read from the component. A null
	// component or one of type None gives 0.
	if (component != nullptr && !GetComponentChecksum(component, &value) && component->GetType() != ESymbolType::None)
		value = static_cast<uint32_t>(component->value.raw);
	return value;
}

} // namespace

bool CScript::EnsureEventTable()
{
	if (m_eventTable != nullptr)
		return true;
	{
		const Mem::ScopedContext bottomUp;
		m_eventTable = CScriptSystem::Current().TableFactory().CreateTable();
	}
	if (m_eventTable == nullptr)
		Core::LogUnavailable(Core::LogChannel::Script, Core::Unavailable::NotStarted, "event-handler tables",
		                     "the object framework makes them");
	return m_eventTable != nullptr;
}

bool CScript::SetEventHandlers(const IEventHandlerTable& record, bool replace)
{
	if (!EnsureEventTable())
		return false;
	m_eventTable->SetFrom(record, replace);
	m_eventTable->Register(this);
	return true;
}

bool CScript::SetEventHandler(uint32_t eventType, uint32_t scriptToRun, uint32_t group, bool switchScript,
                              const CStruct* params)
{
	if (!EnsureEventTable())
		return false;
	m_eventTable->AddHandler(this, eventType, scriptToRun, group, switchScript, params);
	m_eventTable->Register(this);
	return true;
}

void CScript::ClearEventHandler(uint32_t eventType)
{
	if (m_eventTable == nullptr)
		return;
	m_eventTable->RemoveEventType(eventType);
	// The table and the tracker are separate records: without this call the tracker would still
	// list the script as a receiver of the type.
	CScriptSystem::Current().EventTracker().RemoveEventReceiver(eventType, this);
}

void CScript::ClearEventHandlerGroup(uint32_t group)
{
	if (m_eventTable != nullptr)
		m_eventTable->ClearGroup(group, this);
}

bool CScript::ResetEventHandlersFromTable(const CArray* table, uint32_t group)
{
	if (!EnsureEventTable())
		return false;
	// The group is emptied before the array is read, so a null array, or one that does not hold
	// structures, leaves the group without handlers. Other groups are not touched here.
	m_eventTable->RemoveGroup(group);
	if (table != nullptr && table->GetType() == ESymbolType::Structure)
	{
		for (uint32_t i = 0; i < table->GetSize(); ++i)
		{
			const CStruct* element = table->GetStructure(i);
			const CComponent* response = element != nullptr ? element->GetHead() : nullptr;
			const CComponent* type = response != nullptr ? response->next : nullptr;
			const CComponent* script = type != nullptr ? type->next : nullptr;
			// An element without response, event type and script names no handler.
			if (script == nullptr)
				continue;
			// Fields are taken by position: response, event type, script, then optional
			// parameters. An element with three components gets null parameters.
			const CStruct* params = script->next != nullptr ? ResolveStructureComponent(script->next) : nullptr;
			m_eventTable->AddHandler(this, ChecksumOf(type), ChecksumOf(script), group,
			                         ChecksumOf(response) == kSwitchScript, params);
		}
	}
	m_eventTable->Register(this);
	return true;
}

bool CScript::LoadEventHandlers(const CArray* handlers, bool replace)
{
	// An existing table withdraws its registrations before its contents change; a newly made one
	// has none to withdraw.
	if (m_eventTable != nullptr)
		m_eventTable->UnregisterFromTracker(this);
	else if (!EnsureEventTable())
		return false;
	m_eventTable->LoadFromArray(handlers, replace);
	m_eventTable->Register(this);
	return true;
}

void CScript::PrintEventHandlerTable() const
{
	if (m_eventTable != nullptr)
		m_eventTable->Print();
}

void CScript::RemoveEventHandlers()
{
	if (m_eventTable == nullptr)
		return;
	m_eventTable->UnregisterFromTracker(this);
	m_eventTable->ClearGroup(kAllGroups, this);
}

// Takes the pointer by reference so that a structure made here reaches its owner. The event type
// is added only for a wait that accepts any type, where the script could not otherwise tell which
// event ended it.
void CScript::AddEventResults(CStruct*& params, bool anyMode, const SScriptEvent& event)
{
	if (params == nullptr)
		params = new CStruct;
	if (anyMode)
		params->AddChecksum(kEventTypeName, event.type);
	if (event.data != nullptr)
		params->AddStructure(kEventDataName, event.data);
}

bool CScript::PassEvent(const SScriptEvent& event)
{
	if (m_wait.MatchEvent(this, event))
	{
		// The mode is read before the wait is cleared, since AddEventResults still needs it
		// afterwards. Unlike a frame, the script itself receives results only if it already has
		// parameters.
		const bool anyMode = m_wait.GetMode() == EEventMatchMode::AnyType;
		ClearWait();
		if (m_params != nullptr)
			AddEventResults(m_params, anyMode, event);
	}
	SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		CWait& wait = frames[i].wait;
		if (!wait.MatchEvent(this, event))
			continue;
		const bool anyMode = wait.GetMode() == EEventMatchMode::AnyType;
		wait.Clear(this);
		AddEventResults(frames[i].params, anyMode, event);
	}
	if (m_eventTable != nullptr)
		m_eventTable->PassEvent(event, this);
	return true;
}

} // namespace Script
