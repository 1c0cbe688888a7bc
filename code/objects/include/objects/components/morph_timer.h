// Timed morphs: the eased timer behind every change that takes a given number of seconds (camera moves, zooms,
// light colour and intensity changes, position morphs), and the owner's list of the scripts that wait on it.
//
// CStandardMorphTimer turns a clock reading into a progress between 0 and 1 (linear, smooth, ease-in or ease-out),
// remembers how far its previous update got (so users may apply the step of one update as an increment), stands
// still while its user is paused, and lets a script block until the morph is over (WaitUntilDone). It reads the
// real clock or the game clock of the clock its owner hands it when it is made: a component hands it a
// CComponentClock, which reads the clock of the object system's services. All clock arithmetic is unsigned 32-bit
// milliseconds.
//
// CTransientWaitList is the owner's side of a script wait: the transient wait handlers (gel/scripting/vm/
// wait_handlers.h) that scripts are blocked on. When the owner restarts or dies the list detaches every handler,
// oldest first, and each blocked script resumes at its next update instead of waiting forever on a dead object. The
// list never owns the handlers: the waiting script does, and a handler unlinks itself when it goes.
//
// Both are embedded by value in their owners and are neither copied nor moved (handlers point at the list). Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "objects/model/object_clock.h"

namespace Obj
{

using Crc::literals::operator""_crc;

class CBaseComponent;

// The clock of a component's object system: the clock in the services of the manager that holds the component's
// object, looked up at each reading (the process's object clock while there is no object or no manager). A component
// hands it to its morph timers; it lives in the component and is neither copied nor moved.
class CComponentClock final : public IObjectClock
{
public:
	explicit CComponentClock(const CBaseComponent& component) : m_component(component) {}
	CComponentClock(const CComponentClock&) = delete;
	CComponentClock& operator=(const CComponentClock&) = delete;

	uint32_t RealTimeMs() const override { return Clock().RealTimeMs(); }
	uint32_t GameTimeMs() const override { return Clock().GameTimeMs(); }

private:
	const IObjectClock& Clock() const;

	const CBaseComponent& m_component;
};

class CTransientWaitList
{
public:
	CTransientWaitList() = default;
	// Detaches every handler still linked.
	~CTransientWaitList() { Clear(); }
	CTransientWaitList(const CTransientWaitList&) = delete;
	CTransientWaitList& operator=(const CTransientWaitList&) = delete;

	// Links the handler at the tail and makes the script wait on it (the script takes the handler over). With no
	// script the handler is freed and nothing waits; with no handler nothing happens.
	void AddWait(Script::CScript* script, std::unique_ptr<Script::CTransientWaitHandlerBase> handler);
	// Makes the script wait until `member` of `owner` answers true for `argument` (or the list detaches).
	template <typename T>
	void AddMembFuncWait(Script::CScript* script, T* owner, bool (T::*member)(uint32_t), uint32_t argument)
	{
		AddWait(script,
		        std::make_unique<Script::CMembFuncTransientWaitHandler<T, uint32_t>>(owner, nullptr, member, argument));
	}
	// Clears each handler's link to the list, oldest first, and empties the list; the handlers are not deleted.
	void DetachAll() { m_handlers.DetachAll(); }
	// DetachAll; the owner's destructor calls it.
	void Clear() { m_handlers.DetachAll(); }
	int Count() const { return m_handlers.Count(); }

private:
	Script::CWaitHandlerList m_handlers;
};

// The values of the structure key `motion`.
inline constexpr uint32_t kMotionKey = "motion"_crc;
inline constexpr uint32_t kMotionTimeKey = "time"_crc;
inline constexpr uint32_t kMotionLinear = "linear"_crc;
inline constexpr uint32_t kMotionSmooth = "smooth"_crc;
inline constexpr uint32_t kMotionEaseIn = "ease_in"_crc;
inline constexpr uint32_t kMotionEaseOut = "ease_out"_crc;

class CStandardMorphTimer
{
public:
	enum EMode : int32_t
	{
		kLinear = 0,
		kSmooth = 1,
		kEaseIn = 2,
		kEaseOut = 3,
	};

	// The timer reads `clock`, which outlives it.
	explicit CStandardMorphTimer(const IObjectClock& clock) : m_clock(clock) {}
	CStandardMorphTimer(const CStandardMorphTimer&) = delete;
	CStandardMorphTimer& operator=(const CStandardMorphTimer&) = delete;

	// Eased progress for an elapsed time: 1 when the duration is 0 or passed, else elapsed / duration eased by the
	// mode (any mode outside the four eases linearly).
	float GetProgress(uint32_t elapsedMs) const;
	// Clock now minus `startMs`; the clock reading itself when `startMs` is 0 (never started).
	uint32_t GetElapsed(uint32_t startMs) const;
	// True when the duration is 0 or the last unpaused update saw it pass.
	bool IsDone() const { return m_durationMs == 0 || m_lastElapsedMs >= m_durationMs; }
	// One update: the eased progress now. Paused, the start moves on by the time since the last unpaused update, so
	// the progress stays and the morph resumes from there; the step is 0. Unpaused, the step is the progress gained
	// since the last update.
	float Update(bool paused);
	// Starts over from now (duration and mode kept); the scripts waiting on the previous morph go on.
	void Restart();
	// Restart with a duration in seconds, truncated to whole milliseconds. A negative or not-a-number time is 0 (done
	// at once); a time past the 32-bit millisecond range is the longest one.
	void Start(float seconds);
	// `motion` (linear, smooth, ease_in or ease_out; any other value keeps the mode) and `time` (seconds, 0 when
	// absent), then Start.
	void StartFromStructure(const Script::CStruct* params);
	// The next update reports progress 1 and the morph is done.
	void Finish();
	// Makes the script wait until the morph is done; no wait when it is done already.
	void WaitUntilDone(Script::CScript* script);

	bool IsRealTime() const { return m_realTime; }
	void SetRealTime(bool realTime) { m_realTime = realTime; }
	int32_t GetMode() const { return m_mode; }
	void SetMode(int32_t mode) { m_mode = mode; }
	uint32_t GetStart() const { return m_startMs; }
	uint32_t GetDuration() const { return m_durationMs; }
	uint32_t GetLastElapsed() const { return m_lastElapsedMs; }
	float GetLastStep() const { return m_lastStep; }
	CTransientWaitList& WaitList() { return m_waitList; }

private:
	uint32_t Now() const;
	// IsDone as the wait handler calls it.
	bool IsDoneForWait() { return IsDone(); }

	const IObjectClock& m_clock;
	bool m_realTime = true;
	int32_t m_mode = kSmooth;
	uint32_t m_startMs = 0;
	uint32_t m_durationMs = 0;
	uint32_t m_lastElapsedMs = 0;
	float m_lastStep = 0.0f;
	CTransientWaitList m_waitList;
};

} // namespace Obj
