// The clock that objects' timed changes read (morph timers of cameras, lights and positions): milliseconds of real
// time and of the game clock. The object system's services carry one (object_services.h); its default reads the
// current script system's library clock, and tests hand in their own so that timed changes are exact.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace Obj
{

class IObjectClock
{
public:
	virtual ~IObjectClock() = default;
	// Milliseconds of real time (wraps like a 32-bit counter).
	virtual uint32_t RealTimeMs() const = 0;
	// Milliseconds of the game clock, which stands still while the game is paused.
	virtual uint32_t GameTimeMs() const = 0;
};

// The process's object clock: the real and game clocks of the current script system's library clock, read at each
// call.
const IObjectClock& LibraryObjectClock();

} // namespace Obj
