/*
 * Turns a tick counter into frame lengths, microsecond and vblank clocks, and a scaled game clock.
 * InitTimer comes first, as it sets the frequency behind the conversions. Each frame, MeasureFrame
 * takes the tick difference and EndFrameTiming then derives the frame lengths from it. The clocks
 * read CounterSinceStart, which gives the live counter or, under a fixed frame length, a count
 * that MeasureFrame advances. The free functions forward to one shared timer.
 */
#include "core/timer.h"

#include "host/sys.h"

#include <cmath>

namespace Sys
{

namespace
{

constexpr double kNominalFrame = 1.0 / 60.0;
constexpr uint64_t kVBlanksPerSecond = 60;

} // namespace

CFrameTimer::CFrameTimer(const Host::ICounter& counter, int frameRate)
    : m_counter(counter), m_frameRateSetting(frameRate)
{
}

void CFrameTimer::InitTimer()
{
	// Copied once; a later InitTimer leaves m_frameRate as it stands.
	if (!m_frameRateSet)
	{
		m_frameRate = static_cast<float>(m_frameRateSetting);
		m_frameRateSet = true;
	}

	m_presentCount = 0;
	m_lastPresentTick = 0;
	m_lastPresentCounter = 0;
	m_prevPresentTick = 0;
	m_prevPresentCounter = 0;

	uint64_t frequency = m_counter.Frequency();
	// A 50 MHz counter is treated as 49.875 MHz.
	if ((frequency & 0xFFFFFFFFull) == 50000000ull)
		frequency = (frequency & ~0xFFFFFFFFull) | 49875000ull;
	// m_frequency is a divisor in GetVBlankCount and MeasureFrame, so it must not be zero.
	if (frequency == 0)
		frequency = 1;
	m_frequency = frequency;
	m_ticksPerUs = static_cast<double>(frequency) * 1e-6;
	m_usPerTick = 1.0 / m_ticksPerUs;

	m_startCount = m_counter.Now();
	// Kept relative to m_startCount, the same base CounterSinceStart uses, so that MeasureFrame
	// can subtract the two.
	m_lastCount = m_counter.Now() - m_startCount;
	m_fixedCount.store(0, std::memory_order_relaxed);

	m_measuredFrameLength = kNominalFrame;
	m_rawFrameLength = kNominalFrame;
	m_frameLength = static_cast<float>(kNominalFrame);
	m_gameFrameLength = m_slomo * static_cast<float>(kNominalFrame);
}

void CFrameTimer::InitFrameTimer() { InitTimer(); }

uint64_t CFrameTimer::CounterSinceStart() const
{
	return m_fixedFrameLength > 0.0 ? m_fixedCount.load(std::memory_order_relaxed) : m_counter.Now() - m_startCount;
}

void CFrameTimer::SetFixedFrameLength(double seconds)
{
	// Example of leaving fixed mode: with the counter at 5000 and the fixed count at 1000,
	// m_startCount becomes 4000 and readings go on from 1000.
	const bool wasFixed = m_fixedFrameLength > 0.0;
	// Either way the clock goes on from where it stands: the frames' clock from the counter, or the counter from
	// the frames' clock.
	if (seconds > 0.0 && !wasFixed)
		m_fixedCount.store(m_counter.Now() - m_startCount, std::memory_order_relaxed);
	else if (seconds <= 0.0 && wasFixed)
		m_startCount = m_counter.Now() - m_fixedCount.load(std::memory_order_relaxed);
	m_fixedFrameLength = seconds;
}

uint64_t CFrameTimer::GetTimeUs() const
{
	return static_cast<uint64_t>(static_cast<double>(CounterSinceStart()) * m_usPerTick);
}

uint64_t CFrameTimer::GetTimeMs() const { return GetTimeUs() / 1000; }

uint64_t CFrameTimer::GetVBlankCount() const
{
	// At 49875000 Hz, 74812500 ticks (1.5 s) give 1 * 60 for the whole second plus 30 for the
	// remainder, 90 in all.
	uint64_t elapsed = CounterSinceStart();
	// Split to keep elapsed * 60 from overflowing on long runs.
	return (elapsed / m_frequency) * kVBlanksPerSecond + (elapsed % m_frequency) * kVBlanksPerSecond / m_frequency;
}

void CFrameTimer::MeasureFrame()
{
	// The fixed clock must move before it is read below, so that this frame is included. A length
	// of 1/60 s at 49875000 Hz adds 831250 ticks.
	if (m_fixedFrameLength > 0.0)
		m_fixedCount.fetch_add(
		    static_cast<uint64_t>(std::llround(m_fixedFrameLength * static_cast<double>(m_frequency))),
		    std::memory_order_relaxed);
	uint64_t now = CounterSinceStart();
	uint64_t delta = now - m_lastCount;
	m_lastCount = now;
	// A fixed length is used as given, without the rounding to whole ticks that the delta carries.
	m_measuredFrameLength =
	    m_fixedFrameLength > 0.0 ? m_fixedFrameLength : static_cast<double>(delta) / static_cast<double>(m_frequency);
	m_prevPresentCounter = m_lastPresentCounter;
}

void CFrameTimer::EndFrameTiming()
{
	double nominal = m_nominalMultiplier * kNominalFrame;
	m_slomo = m_pendingSlomo;
	// With a multiplier of 1 the limit is about 1.67 s. A longer frame, such as one after a stall,
	// counts as one nominal frame, while m_rawFrameLength keeps the measured value.
	if (m_measuredFrameLength > 100.0 * nominal || m_measuredFrameLength < 0.0)
		m_frameLength = static_cast<float>(nominal);
	else
		m_frameLength = static_cast<float>(m_measuredFrameLength);
	m_rawFrameLength = m_measuredFrameLength;
	m_gameFrameLength = m_frameLength * m_slomo;
}

void CFrameTimer::PresentHook()
{
	m_prevPresentTick = m_lastPresentTick;
	m_prevPresentCounter = m_lastPresentCounter;
	++m_presentCount;
	m_lastPresentTick = GetVBlankCount();
	m_lastPresentCounter = CounterSinceStart();
}

uint32_t CFrameTimer::GetGameTimeMs() const
{
	// Unsigned subtraction survives the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is still 32 ms. The
	// result covers only the time since the last UpdateGameClock, not the accumulated total.
	uint32_t elapsed = static_cast<uint32_t>(GetTimeMs()) - m_lastRealMs;
	return static_cast<uint32_t>(static_cast<double>(elapsed) * m_clockScale);
}

void CFrameTimer::UpdateGameClock()
{
	// Must come before m_lastRealMs moves, or the elapsed time would be lost.
	m_accumulatedGameMs += GetGameTimeMs();
	m_lastRealMs = static_cast<uint32_t>(GetTimeMs());
}

void CFrameTimer::PauseGameClock(bool pause)
{
	// Time so far is added at the old scale before the scale changes: 100 ms at 0.5 adds 50.
	// Resuming takes m_slomo, not the scale held before the pause.
	UpdateGameClock();
	m_clockScale = pause ? 0.0f : m_slomo;
}

void CFrameTimer::SetGameClockScale(float factor)
{
	UpdateGameClock();
	m_clockScale = factor;
	SetSlomoPending(factor);
}

CFrameTimer& FrameTimer()
{
	// Built on the first call; the language guarantees a single construction even when several
	// threads arrive together.
	static CFrameTimer timer(Host::SystemCounter());
	return timer;
}

void InitTimer() { FrameTimer().InitTimer(); }
void InitFrameTimer() { FrameTimer().InitFrameTimer(); }

uint64_t GetTimeMs() { return FrameTimer().GetTimeMs(); }
uint64_t GetTimeUs() { return FrameTimer().GetTimeUs(); }
float GetTimerFrequency() { return FrameTimer().GetTimerFrequency(); }
float GetFrameLength() { return FrameTimer().GetFrameLength(); }
double GetRawFrameLength() { return FrameTimer().GetRawFrameLength(); }
float GetGameFrameLength() { return FrameTimer().GetGameFrameLength(); }
float GetSlomo() { return FrameTimer().GetSlomo(); }
void SetSlomoPending(float factor) { FrameTimer().SetSlomoPending(factor); }

void SetGameFrameLength(float length) { FrameTimer().SetGameFrameLength(length); }

void MeasureFrame() { FrameTimer().MeasureFrame(); }

void EndFrameTiming() { FrameTimer().EndFrameTiming(); }

uint64_t GetPresentCount() { return FrameTimer().GetPresentCount(); }
uint64_t GetVBlankCount() { return FrameTimer().GetVBlankCount(); }
void PresentHook() { FrameTimer().PresentHook(); }

uint32_t GetGameTimeMs() { return FrameTimer().GetGameTimeMs(); }

void UpdateGameClock() { FrameTimer().UpdateGameClock(); }
void PauseGameClock(bool pause) { FrameTimer().PauseGameClock(pause); }
void SetGameClockScale(float factor) { FrameTimer().SetGameClockScale(factor); }

} // namespace Sys
