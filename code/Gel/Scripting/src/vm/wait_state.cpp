/*
 * Runs the single wait that a script or one of its stack frames can hold: frames, time, a
 * deadline, a polled handler, a turn in the pass, or an event. Each setter clears the old wait
 * before storing the new one. Update() then counts down or polls, while event waits ignore it and
 * move only through MatchEvent(), which reports a match but leaves the clearing to its caller.
 * Clear() is the usual way out, because it withdraws event registrations before Release() frees
 * the entries that name them.
 */
#include "gel/scripting/vm/wait_state.h"

#include "core/crc.h"
#include "core/mem_manager.h"
#include "core/timer.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/wait_handlers.h"

namespace Script
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kTypeKey = "type"_crc;
constexpr uint32_t kAnyTypesKey = "anytypes"_crc;
constexpr uint32_t kAllTypesKey = "alltypes"_crc;
constexpr uint32_t kDetailsKey = "details"_crc;

class CFrameTimerClock final : public IWaitClock
{
public:
	float GetGameFrameLength() const override { return Sys::GetGameFrameLength(); }
	float GetFrameLength() const override { return Sys::GetFrameLength(); }
	uint32_t GetGameTimeMs() const override { return Sys::FrameTimer().GetGameTimeNow(); }
};

void Unregister(uint32_t type, CScript* owner)
{
	CScriptSystem::Current().EventTracker().RemoveEventReceiver(type, owner);
}

// The entry's details as a structure of its own.
CStruct* CopyDetails(const CStruct* source)
{
	const CComponent* component = source->FindNamedComponent(kDetailsKey);
	const CStruct* details = component != nullptr ? ResolveStructureComponent(component) : nullptr;
	// The copy belongs to the entry, whose destructor deletes it, so the caller's parameters need
	// not outlive the wait.
	return details != nullptr ? new CStruct(*details) : nullptr;
}

} // namespace

const IWaitClock& FrameTimerWaitClock()
{
	static const CFrameTimerClock clock;
	return clock;
}

const IWaitClock& GetWaitClock() { return CScriptSystem::Current().WaitClock(); }

void ClearOnePerPassFlag() { CScriptSystem::Current().ClearOnePerPass(); }
bool GetOnePerPassFlag() { return CScriptSystem::Current().OnePerPassTaken(); }

CWait::CEventMatch::~CEventMatch() { delete details; }

bool EventMatches(const CWait::CEventMatch& entry, uint32_t type, const CStruct* data)
{
	if (entry.type != type)
		return false;
	// Details act as a subset test: wanted {a=1} matches data {a=1, b=2} but not {b=2}. An entry
	// without details matches on type alone.
	if (entry.details == nullptr)
		return true;
	if (data == nullptr)
		return false;
	for (const CComponent* wanted = entry.details->GetHead(); wanted != nullptr; wanted = wanted->next)
	{
		const CComponent* found = data->ContainsComponentNamed(wanted->name);
		if (found == nullptr || static_cast<uint32_t>(found->value.raw) != static_cast<uint32_t>(wanted->value.raw))
			return false;
	}
	return true;
}

void CWait::Release()
{
	if (m_store != nullptr)
	{
		for (CEventMatch* entry : *m_store)
			delete entry;
		delete m_store;
		m_store = nullptr;
	}
	// The wait owns its handler only under kind Handler. The pointer is kept aside and deleted
	// last, when the wait already reads as None.
	CBaseWaitHandler* handler = m_kind == EWaitKind::Handler ? m_handler : nullptr;
	m_holder = nullptr;
	m_handler = nullptr;
	m_value = UWaitValue{};
	m_kind = EWaitKind::None;
	m_mode = EEventMatchMode::OneType;
	m_started = false;
	delete handler;
}

void CWait::Clear(CScript* owner)
{
	if (m_store != nullptr && m_kind == EWaitKind::Event)
	{
		for (const CEventMatch* entry : *m_store)
		{
			// MatchEvent() has already unregistered matched entries, so each registration is
			// withdrawn exactly once.
			if (!entry->matched)
				Unregister(entry->type, owner);
		}
	}
	Release();
}

void CWait::ForgetHolderAndClear(CScript* owner)
{
	// With the pointer dropped first, Release() has nothing to delete, which leaves the handler's
	// lifetime to the caller.
	m_handler = nullptr;
	m_holder = nullptr;
	Clear(owner);
}

void CWait::SetFrames(CScript* owner, int32_t count)
{
	Clear(owner);
	m_kind = EWaitKind::Frames;
	m_value.count = count;
}

void CWait::SetTime(CScript* owner, uint32_t milliseconds, bool realTime)
{
	Clear(owner);
	m_kind = realTime ? EWaitKind::RealSeconds : EWaitKind::GameSeconds;
	m_value.seconds = static_cast<float>(milliseconds) * 0.001f;
	m_started = false;
}

void CWait::SetDeadline(CScript* owner, uint32_t milliseconds)
{
	Clear(owner);
	m_kind = EWaitKind::Deadline;
	// This is an absolute time, so it must come from the clock later given to Update();
	// UpdateWait() passes the same one.
	m_value.seconds = static_cast<float>(GetWaitClock().GetGameTimeMs() + milliseconds);
}

void CWait::SetOnePerPass(CScript* owner, int32_t count)
{
	Clear(owner);
	m_kind = EWaitKind::OnePerPass;
	m_value.count = count;
}

void CWait::SetHandler(CScript* owner, EWaitKind kind, CBaseWaitHandler* handler, const CStruct* eventParams)
{
	// This deletes the handler held so far, so the new one must be a different object.
	Clear(owner);
	m_kind = kind;
	m_holder = handler;
	m_handler = handler;
	m_started = false;
	// Entries stored here are not registered with the tracker, and MatchEvent() ignores them
	// unless the kind is Event.
	BuildStore(eventParams);
}

void CWait::SetEvent(CScript* owner, const CStruct* eventParams)
{
	Clear(owner);
	m_kind = EWaitKind::Event;
	m_holder = owner;
	BuildStore(eventParams);
	// Without usable parameters the wait stays of kind Event with nothing registered, and lasts
	// until something else clears it.
	if (m_store == nullptr)
		return;
	IEventTracker& tracker = CScriptSystem::Current().EventTracker();
	for (const CEventMatch* entry : *m_store)
		tracker.AddEventReceiver(entry->type, owner);
}

void CWait::BuildStore(const CStruct* eventParams)
{
	if (eventParams == nullptr)
		return;
	uint32_t type = 0;
	const bool hasType = eventParams->GetChecksum(kTypeKey, &type);
	const CComponent* anyTypes = eventParams->FindNamedComponent(kAnyTypesKey);
	const CComponent* allTypes = eventParams->FindNamedComponent(kAllTypesKey);
	const CArray* any = anyTypes != nullptr ? ResolveArrayComponent(anyTypes) : nullptr;
	const CArray* all = allTypes != nullptr ? ResolveArrayComponent(allTypes) : nullptr;
	if (!hasType && any == nullptr && all == nullptr)
		return;
	// When several keys are present, "anytypes" wins over "alltypes", and both win over a plain
	// "type".
	m_mode = any != nullptr   ? EEventMatchMode::AnyType
	         : all != nullptr ? EEventMatchMode::AllTypes
	                          : EEventMatchMode::OneType;
	const Mem::ScopedContext bottomUp;
	m_store = new CEventMatchStore;
	auto add = [this](uint32_t entryType, CStruct* details)
	{
		auto* entry = new CEventMatch;
		entry->type = entryType;
		entry->details = details;
		if (!m_store->Add(entry))
			delete entry;
	};
	const CArray* list = any != nullptr ? any : all;
	if (list != nullptr)
	{
		for (uint32_t i = 0; i < list->GetSize(); ++i)
		{
			if (list->GetType() == ESymbolType::Structure)
			{
				const CStruct* element = list->GetStructure(i);
				uint32_t elementType = 0;
				// A missing type is a required argument missing: the entry keeps type 0.
				element->GetChecksum(kTypeKey, &elementType);
				add(elementType, CopyDetails(element));
			}
			else if (list->GetType() == ESymbolType::Name)
			{
				add(static_cast<uint32_t>(list->GetChecksum(i)), nullptr);
			}
		}
	}
	else
	{
		add(type, CopyDetails(eventParams));
	}
	// An empty array, or one of neither structures nor names, leaves no entries. Dropping the
	// store lets a null pointer stand for that.
	if (m_store->IsEmpty())
	{
		delete m_store;
		m_store = nullptr;
	}
}

void CWait::Update(CScript* owner, const IWaitClock& clock)
{
	switch (m_kind)
	{
	case EWaitKind::Frames:
		// Zero is tested before counting down, so a count of 2 goes to 1, then 0, and the third
		// update clears the wait.
		if (m_value.count == 0)
			Clear(owner);
		else
			--m_value.count;
		break;
	case EWaitKind::GameSeconds:
	case EWaitKind::RealSeconds:
	{
		const float length = m_kind == EWaitKind::GameSeconds ? clock.GetGameFrameLength() : clock.GetFrameLength();
		// A wait of 0.1 s with 0.04 s frames goes to 0.06, then 0.02, and ends on the third
		// update. If the very first frame is already longer than the wait, the remainder becomes 0
		// and the next frame of nonzero length ends it, so no timed wait ends on its first update.
		if (length > m_value.seconds)
		{
			if (m_started)
			{
				Clear(owner);
				break;
			}
			m_value.seconds = 0.0f;
		}
		else
		{
			m_value.seconds -= length;
		}
		m_started = true;
		break;
	}
	case EWaitKind::Deadline:
		if (m_value.seconds <= static_cast<float>(clock.GetGameTimeMs()))
			Clear(owner);
		break;
	case EWaitKind::Handler:
		// The first update only marks the wait as started; the handler is polled from the second
		// one on.
		if (!m_started)
			m_started = true;
		else if (m_handler != nullptr)
			m_handler->Update(owner, *this); // may end the wait and delete the handler
		break;
	case EWaitKind::OnePerPass:
		// Once the count is used up, the wait ends on the first update that gets the turn; an
		// update refused it tries again next time.
		if (m_value.count > 0)
		{
			--m_value.count;
		}
		else if (CScriptSystem::Current().TakeOnePerPass())
		{
			Clear(owner);
		}
		break;
	case EWaitKind::None:
	case EWaitKind::Event:
		break;
	}
}

bool CWait::MatchEvent(CScript* owner, const SScriptEvent& event)
{
	if (m_kind != EWaitKind::Event || m_store == nullptr || m_store->IsEmpty())
		return false;
	switch (m_mode)
	{
	case EEventMatchMode::OneType:
		return EventMatches(*(*m_store)[0], event.type, event.data);
	case EEventMatchMode::AnyType:
		for (const CEventMatch* entry : *m_store)
		{
			if (EventMatches(*entry, event.type, event.data))
				return true;
		}
		return false;
	case EEventMatchMode::AllTypes:
	{
		for (CEventMatch* entry : *m_store)
		{
			// One event satisfies at most one entry, so a list naming the same type twice needs
			// two such events. For types A and B, B alone gives false, and a later A gives true.
			if (!entry->matched && EventMatches(*entry, event.type, event.data))
			{
				entry->matched = true;
				Unregister(entry->type, owner);
				break;
			}
		}
		for (const CEventMatch* entry : *m_store)
		{
			if (!entry->matched)
				return false;
		}
		return true;
	}
	}
	return false;
}

// ---- The script's waits

void CScript::WaitFrames(int32_t count) { m_wait.SetFrames(this, count); }
void CScript::WaitTime(uint32_t milliseconds, bool realTime) { m_wait.SetTime(this, milliseconds, realTime); }
void CScript::WaitUntil(uint32_t milliseconds) { m_wait.SetDeadline(this, milliseconds); }
void CScript::WaitOnePerPass(int32_t count) { m_wait.SetOnePerPass(this, count); }

void CScript::SetWaitHandler(EWaitKind kind, CBaseWaitHandler* handler, const CStruct* eventParams)
{
	m_wait.SetHandler(this, kind, handler, eventParams);
}

void CScript::WaitForEvent(const CStruct* eventParams) { m_wait.SetEvent(this, eventParams); }
void CScript::ClearWait() { m_wait.Clear(this); }
void CScript::UpdateWait() { m_wait.Update(this, GetWaitClock()); }

const CWait* CScript::GetFrameWait(int index) const
{
	return index >= 0 && index < m_frameCount ? &Frames()[index].wait : nullptr;
}

void CScript::ClearWaitsOnHandler(const void* holder)
{
	// Waits without a holder store null, so a null argument would match and clear all of them.
	if (holder == nullptr)
		return;
	if (m_wait.GetHolder() == holder)
		m_wait.ForgetHolderAndClear(this);
	// Waits saved in the stack frames can name the same holder, so clearing the current wait alone
	// would leave stale pointers there.
	SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (frames[i].wait.GetHolder() == holder)
			frames[i].wait.ForgetHolderAndClear(this);
	}
}

} // namespace Script
