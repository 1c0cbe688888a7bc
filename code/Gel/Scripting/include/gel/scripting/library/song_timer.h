// The song timer: one number of seconds, kept by the current script system (script_system.h), that the gameplay code
// follows (gems, fretbars, light shows) and that scripts reset and advance through the clocks family of the library
// (ResetSongTimer, IncrementSongTimer, GetSongTime, GetSongTimeMs).
//
// Kept in double precision so that a song of several minutes advanced frame by frame keeps whole-millisecond
// accuracy. Main thread only.
#pragma once

namespace CFuncs
{

// The timer's value in seconds.
double GetSongTimerSeconds();
// The timer in milliseconds plus `offsetMs`.
double GetSongTimerMs(float offsetMs = 0.0f);
// Adds `seconds` (negative steps back).
void AdvanceSongTimer(float seconds);
// Sets the timer to `seconds`.
void ResetSongTimer(double seconds);

} // namespace CFuncs
