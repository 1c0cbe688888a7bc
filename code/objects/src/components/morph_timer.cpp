/*
 * Turns elapsed clock milliseconds into an eased progress from 0 to 1 and lets scripts wait for
 * the end. Starting a timer resets its start time, drops old waits and then sets the duration;
 * Update afterwards returns the progress and keeps the last step. Times come from the object
 * manager's clock, or from the library clock when a component has no manager.
 */
#include "objects/components/morph_timer.h"

#include <cmath>

#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

namespace MorphTimerDetail
{
namespace
{

// The longest duration in milliseconds a time in seconds can give.
constexpr float kMaxDurationMs = 4294967040.0f; // the largest float below 2^32

} // namespace
} // namespace MorphTimerDetail

// ---- Clocks

namespace MorphTimerDetail
{
namespace
{

// The current script system's library clock, read at each call.
class CLibraryObjectClock final : public IObjectClock
{
public:
	uint32_t RealTimeMs() const override { return Script::GetLibraryClock().GetTimeMs(); }
	uint32_t GameTimeMs() const override { return Script::GetLibraryClock().GetGameTimeMs(); }
};

} // namespace
} // namespace MorphTimerDetail

const IObjectClock& LibraryObjectClock()
{
	static const MorphTimerDetail::CLibraryObjectClock clock;
	return clock;
}

const IObjectClock& CComponentClock::Clock() const
{
	const CCompositeObject* object = m_component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().clock : LibraryObjectClock();
}

// ---- CTransientWaitList

void CTransientWaitList::AddWait(Script::CScript* script, std::unique_ptr<Script::CTransientWaitHandlerBase> handler)
{
	if (script == nullptr || handler == nullptr)
		return;
	// The list keeps a plain pointer while the script takes ownership, so the pointer must be
	// recorded before release() empties the unique_ptr.
	m_handlers.Add(handler.get());
	script->SetWaitHandler(Script::EWaitKind::Handler, handler.release(), nullptr);
}

// ---- CStandardMorphTimer

uint32_t CStandardMorphTimer::Now() const { return m_realTime ? m_clock.RealTimeMs() : m_clock.GameTimeMs(); }

// A zero duration or an overrun leaves t at 1, where every curve gives 1. At t = 0.25, smooth
// gives 0.15625, ease-in 0.0625 and ease-out 0.4375.
float CStandardMorphTimer::GetProgress(uint32_t elapsedMs) const
{
	float t = 1.0f;
	if (m_durationMs != 0 && elapsedMs <= m_durationMs)
		t = static_cast<float>(elapsedMs) / static_cast<float>(m_durationMs);
	switch (m_mode)
	{
	case kSmooth:
		return -2.0f * (t - 1.5f) * t * t;
	case kEaseIn:
		return t * t;
	case kEaseOut:
		return 2.0f * t - t * t;
	default:
		return t;
	}
}

uint32_t CStandardMorphTimer::GetElapsed(uint32_t startMs) const
{
	const uint32_t now = Now();
	// Unsigned subtraction stays right across a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
	return startMs != 0 ? now - startMs : now;
}

float CStandardMorphTimer::Update(bool paused)
{
	const uint32_t elapsed = GetElapsed(m_startMs);
	if (paused)
	{
		// Moves the start past the paused time. With start 1000, last elapsed 200 and now 1500,
		// the start becomes 1300 and elapsed is 200 again.
		m_startMs += elapsed - m_lastElapsedMs;
		m_lastStep = 0.0f;
		return GetProgress(GetElapsed(m_startMs));
	}
	const float progress = GetProgress(elapsed);
	const float previous = GetProgress(m_lastElapsedMs);
	m_lastElapsedMs = elapsed;
	m_lastStep = progress - previous;
	return progress;
}

void CStandardMorphTimer::Restart()
{
	m_startMs = Now();
	m_lastElapsedMs = 0;
	m_lastStep = 0.0f;
	m_waitList.DetachAll();
}

void CStandardMorphTimer::Start(float seconds)
{
	Restart();
	// Limited before the cast, because converting a float outside the uint32_t range is undefined.
	const float ms = seconds * 1000.0f;
	if (!(ms > 0.0f))
		m_durationMs = 0; // negative, zero or not a number
	else if (ms >= MorphTimerDetail::kMaxDurationMs)
		m_durationMs = static_cast<uint32_t>(MorphTimerDetail::kMaxDurationMs);
	else
		m_durationMs = static_cast<uint32_t>(ms);
}

void CStandardMorphTimer::StartFromStructure(const Script::CStruct* params)
{
	// A missing time gives duration 0, complete at once; a missing or unknown motion keeps the
	// earlier mode.
	float seconds = 0.0f;
	if (params != nullptr)
	{
		uint32_t motion = 0;
		if (params->GetChecksum(kMotionKey, &motion))
		{
			switch (motion)
			{
			case kMotionLinear:
				m_mode = kLinear;
				break;
			case kMotionSmooth:
				m_mode = kSmooth;
				break;
			case kMotionEaseIn:
				m_mode = kEaseIn;
				break;
			case kMotionEaseOut:
				m_mode = kEaseOut;
				break;
			default:
				break;
			}
		}
		params->GetFloat(kMotionTimeKey, &seconds);
	}
	Start(seconds);
}

// Makes elapsed equal the duration, so t is 1; the next unpaused Update reports the remaining
// step.
void CStandardMorphTimer::Finish() { m_startMs = Now() - m_durationMs; }

void CStandardMorphTimer::WaitUntilDone(Script::CScript* script)
{
	if (IsDone())
		return;
	m_waitList.AddWait(script, std::make_unique<Script::CMembFuncTransientWaitHandler<CStandardMorphTimer, void>>(
	                               this, nullptr, &CStandardMorphTimer::IsDoneForWait));
}

} // namespace Obj
