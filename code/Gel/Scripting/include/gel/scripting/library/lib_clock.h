// The clocks the library's time functions read: the real clock, the game clock, the frame lengths and the local
// date and time. The script system's clock (script_system.h) is used; its default reads the process-wide frame timer
// and the system's local time (localtime_r); tests give their own, so that the stopwatch, elapsed times and the
// spawn no-repeat ring are exact.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace Script
{

struct SLocalTime
{
	int32_t year = 0;
	int32_t month = 0; // 0 (January) to 11
	int32_t dayOfMonth = 0;
	int32_t dayOfWeek = 0; // 0 (Sunday) to 6
	int32_t hour = 0;
	int32_t minute = 0;
	int32_t second = 0;
	int32_t millisecond = 0;
};

class ILibraryClock
{
public:
	virtual ~ILibraryClock() = default;
	// Milliseconds of real time since the timer started (wraps like a 32-bit counter).
	virtual uint32_t GetTimeMs() const = 0;
	// Milliseconds of the game clock: the accumulated game time plus the clock's current run.
	virtual uint32_t GetGameTimeMs() const = 0;
	// The measured frame length and the game frame length (slow motion applied), in seconds.
	virtual float GetFrameLength() const = 0;
	virtual float GetGameFrameLength() const = 0;
	virtual void SetGameFrameLength(float seconds) = 0;
	virtual SLocalTime GetLocalTime() const = 0;
};

// The current script system's library clock.
ILibraryClock& GetLibraryClock();

} // namespace Script
