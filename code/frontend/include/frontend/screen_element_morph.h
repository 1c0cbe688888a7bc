// The timed morph of a screen element: when a morph started, how long it runs, on which clock and with which
// easing curve, and the scripts waiting for it to finish.
//
// The timer reads its clock only when asked (Restart, Update, Fraction); it is done when its duration is 0 or
// the elapsed time has reached the duration. While its element is paused, Update moves the start forward by the
// time that passed, so the elapsed time stands still. Scripts that wait on the timer (WaitUntilDone) resume when
// it is done, or at their next poll when the timer is destroyed.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/vm/wait_handlers.h"

namespace Front
{

class IElementClock;

// The easing curves of a morph (the numbers are the motion's stored value).
enum class EMorphMotion : uint8_t
{
	Linear = 0,  // t
	Smooth = 1,  // 3t^2 - 2t^3
	EaseIn = 2,  // t^2
	EaseOut = 3, // 2t - t^2
};

// The eased value of the fraction `t` (0..1).
float EaseMorph(EMorphMotion motion, float t);

class CStandardMorphTimer
{
public:
	explicit CStandardMorphTimer(IElementClock& clock);
	~CStandardMorphTimer();
	CStandardMorphTimer(const CStandardMorphTimer&) = delete;
	CStandardMorphTimer& operator=(const CStandardMorphTimer&) = delete;

	// Reads "motion" (unchanged when absent) and "time" (seconds, default 0) and restarts from now.
	void InitFromStructure(const Script::CStruct* params);
	// Restarts from now with a duration of `seconds`; scripts waiting on the previous morph are released.
	void Restart(float seconds);
	// Advances the elapsed time; while `paused` the start follows the clock instead.
	void Update(bool paused);
	bool IsDone() const { return m_duration == 0 || m_elapsed >= m_duration; }
	// The eased fraction of the elapsed time: 1 when done.
	float Fraction() const;

	void SetGameClock(bool gameClock) { m_gameClock = gameClock; }
	bool UsesGameClock() const { return m_gameClock; }
	void SetMotion(EMorphMotion motion) { m_motion = motion; }
	EMorphMotion GetMotion() const { return m_motion; }
	uint32_t GetDurationMs() const { return m_duration; }
	uint32_t GetElapsedMs() const { return m_elapsed; }

	// Makes `script` wait until the timer is done (nothing when it already is).
	void WaitUntilDone(Script::CScript* script);
	// Releases every waiting script (they resume at their next poll).
	void ReleaseWaiters();
	int WaitingCount() const { return m_waiters.Count(); }

private:
	bool DoneCheck() { return IsDone(); }
	uint32_t Now() const;

	IElementClock& m_clock;
	bool m_gameClock = false;
	EMorphMotion m_motion = EMorphMotion::Linear;
	uint32_t m_start = 0;
	uint32_t m_duration = 0; // milliseconds
	uint32_t m_elapsed = 0;  // milliseconds
	uint32_t m_lastNow = 0;
	// Emptied on release, which tells its handlers that their wait is over; part of the timer, so that making an
	// element allocates no list.
	Script::CWaitHandlerList m_waiters;
};

} // namespace Front
