// Frame timer and game clock.
//
// The timer reads a monotonic counter and turns it, once per frame, into the
// simulation frame length (clamped against a nominal 1/60 s), the game frame
// length (times the slow-motion factor) and the raw measured length. It also
// keeps a millisecond clock since start, a count of presented frames, a
// 60-per-second v-blank count, and a game clock in milliseconds that can be
// paused and scaled. Nothing here sleeps: frame pacing comes from the
// presentation interval.
//
// Other parts of the engine know some of these operations by other names:
// SetSlomo is SetSlomoPending, OnPresent is PresentHook, UpdateFrameLength
// is EndFrameTiming and SetGameClockPaused is PauseGameClock.
//
// The program's timer is one object (FrameTimer, on the system's monotonic
// counter), which the entry hands to the code that reads the frame or the
// clocks; tests make their own on a counter they move.
//
// Thread use: main thread only, except GetTimeMs/GetTimeUs, which read only
// the start count and the constant tick period.
#pragma once

#include <atomic>
#include <cstdint>

namespace Host
{
class ICounter;
}

namespace Sys
{

inline constexpr int kDefaultFrameRate = 60;

class CFrameTimer
{
public:
	// `frameRate` is the frame-rate setting (60, or 50 by the "FrameRate" switch) until SetFrameRateSetting.
	explicit CFrameTimer(const Host::ICounter& counter, int frameRate = kDefaultFrameRate);

	void InitTimer();
	void InitFrameTimer();

	uint64_t GetTimeMs() const;
	uint64_t GetTimeUs() const;
	float GetTimerFrequency() const { return static_cast<float>(m_frequency); }
	uint64_t GetFrequency() const { return m_frequency; }
	// The rate the first InitTimer took from the setting.
	float GetFrameRate() const { return m_frameRate; }
	// The frame-rate setting: what the "FrameRate" switch chose, read by the first InitTimer and by the code that
	// scales per-frame steps to it.
	int GetFrameRateSetting() const { return m_frameRateSetting; }
	void SetFrameRateSetting(int frameRate) { m_frameRateSetting = frameRate; }

	float GetFrameLength() const { return m_frameLength; }
	double GetRawFrameLength() const { return m_rawFrameLength; }
	float GetGameFrameLength() const { return m_gameFrameLength; }
	// The game frame's length, 0 while the game clock stands (paused).
	float GetFrameDelta() const { return m_clockScale == 0.0f ? 0.0f : m_gameFrameLength; }
	float GetSlomo() const { return m_slomo; }
	void SetSlomoPending(float factor) { m_pendingSlomo = factor; }
	void SetGameFrameLength(float length) { m_gameFrameLength = length; }
	void SetNominalFrameMultiplier(double multiplier) { m_nominalMultiplier = multiplier; }

	void MeasureFrame();
	void EndFrameTiming();
	// Above 0: every frame measures this many seconds, whatever the counter says, and the timer's own clock (real
	// time, the game clock, the vertical blanks) moves by that much at each measured frame and stands still
	// between, so that a run's frames and everything timed on this clock (fades, waits, what is drawn) do not
	// depend on how fast the machine ran them. 0, the default: frames and time are measured on the counter. Set
	// before other threads read the clock.
	void SetFixedFrameLength(double seconds);

	uint64_t GetPresentCount() const { return m_presentCount; }
	// 60 ticks per second of real time since the timer started.
	uint64_t GetVBlankCount() const;
	void PresentHook();
	uint64_t GetLastPresentCounter() const { return m_lastPresentCounter; }
	uint64_t GetPreviousPresentCounter() const { return m_prevPresentCounter; }

	// Game clock.
	uint32_t GetGameTimeMs() const;
	void UpdateGameClock();
	void PauseGameClock(bool pause);
	void SetGameClockScale(float factor);
	uint32_t GetAccumulatedGameMs() const { return m_accumulatedGameMs; }
	float GetGameClockScale() const { return m_clockScale; }
	// Game time now: the accumulated milliseconds plus GetGameTimeMs.
	uint32_t GetGameTimeNow() const { return m_accumulatedGameMs + GetGameTimeMs(); }

private:
	uint64_t CounterSinceStart() const;

	const Host::ICounter& m_counter;
	int m_frameRateSetting;
	bool m_frameRateSet = false;
	float m_frameRate = 60.0f;

	uint64_t m_frequency = 1;
	double m_ticksPerUs = 0.0;
	double m_usPerTick = 0.0;
	uint64_t m_startCount = 0;
	uint64_t m_lastCount = 0;

	double m_measuredFrameLength = 1.0 / 60.0;
	double m_rawFrameLength = 1.0 / 60.0;
	float m_frameLength = 1.0f / 60.0f;
	float m_gameFrameLength = 1.0f / 60.0f;
	float m_slomo = 1.0f;
	float m_pendingSlomo = 1.0f;
	double m_nominalMultiplier = 1.0;
	double m_fixedFrameLength = 0.0;
	// With a fixed frame length: the counter's ticks since the start, moved by whole frames (read by any thread).
	std::atomic<uint64_t> m_fixedCount{0};

	uint64_t m_presentCount = 0;
	uint64_t m_lastPresentTick = 0;
	uint64_t m_lastPresentCounter = 0;
	uint64_t m_prevPresentTick = 0;
	uint64_t m_prevPresentCounter = 0;

	uint32_t m_accumulatedGameMs = 0;
	uint32_t m_lastRealMs = 0;
	float m_clockScale = 1.0f;
};

// The program's timer, on the system's monotonic counter.
CFrameTimer& FrameTimer();

// The program's timer's operations.
void InitTimer();
void InitFrameTimer();
uint64_t GetTimeMs();
uint64_t GetTimeUs();
float GetTimerFrequency();
float GetFrameLength();
double GetRawFrameLength();
float GetGameFrameLength();
float GetSlomo();
void SetSlomoPending(float factor);
void SetGameFrameLength(float length);
void MeasureFrame();
void EndFrameTiming();
uint64_t GetPresentCount();
uint64_t GetVBlankCount();
// Counts a presented frame: the shell's frame clock calls it after every
// presentation of the graphics device.
void PresentHook();
uint32_t GetGameTimeMs();
void UpdateGameClock();
void PauseGameClock(bool pause);
void SetGameClockScale(float factor);

} // namespace Sys
