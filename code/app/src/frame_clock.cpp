#include "core/thread.h"
#include "core/timer.h"

#include "app/shell_services.h"

namespace App
{

void SystemFrameClock::EndFrameTiming() { Sys::EndFrameTiming(); }

void SystemFrameClock::OnPresent() { Sys::PresentHook(); }

void SystemFrameClock::Sleep(uint32_t milliseconds) { Sys::Sleep(milliseconds); }

void SystemFrameClock::PauseGameClock(bool pause) { Sys::PauseGameClock(pause); }

DeterministicClock::DeterministicClock() : m_counter(kFrequency), m_timer(m_counter) { m_timer.InitFrameTimer(); }

void DeterministicClock::EndFrameTiming()
{
	// Stands in for the draw half's measurement too, so that a run without a
	// device still measures its frames.
	m_timer.MeasureFrame();
	m_timer.EndFrameTiming();
}

void DeterministicClock::OnPresent()
{
	m_counter.Advance(kFrequency / 60);
	m_timer.PresentHook();
}

void DeterministicClock::Sleep(uint32_t milliseconds)
{
	m_counter.Advance(kFrequency / 1000 * milliseconds);
	m_sleptMs += milliseconds;
}

} // namespace App
