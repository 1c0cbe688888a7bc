// The fretbar iterators: they walk the song's fretbar array (one time per beat line, the array named by the player
// status key current_song_fretbar_array) and its time-signature array "<name>_timesig" (entries [time, beats per
// measure, beat unit]) in step with the song timer.
//
//   fretbar_iterator_CFunc song_name difficulty [thin_fretbars] time_offset fretbar_function skipleadin player
//                          player_status player_text [0xC6EFF9C1]
//       spawns `fretbar_function` for each beat line (thick on the first beat of a measure, medium on the others,
//       a thin half-beat line between two lines when the tempo lies in the window of thin_fretbar_timesigs for the
//       time signature) with {time marker scale fretbar_scale player player_status player_text array_entry
//       measure}; with fretbar_function = create_fretbar it also writes the status keys current_song_beat_time and
//       current_song_measure_time. Lines after the first one at or after the end of the song's last note
//       (CFuncs::LastNoteEnd; flag 0xC6EFF9C1 counts the co-op charts) are dropped. False while lines remain, true
//       after the last.
//   fretbar_update_tempo_CFunc song_name player_status time_offset
//       writes playline_song_beat_time and playline_song_measure_time for every line the timer has reached.
//   fretbar_update_hammer_on_tolerance_CFunc song_name player_status time_offset
//       writes hammer_on_tolerance = line gap / hammer_on_measure_scale x (beat unit / 4, an integer division).
//   Both always answer false; the scripts end them.
//
// Each has its _Setup (a zeroed state block on the calling script) and _Cleanup (frees it). A missing
// time-signature or fretbar array ends fretbar_iterator_CFunc at once and leaves the other two idle, with a message.
// Main thread only.
#pragma once

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// The script functions, bound by the song family (song_script_functions.h).
bool FretbarIteratorSetup(Script::CStruct* params, Script::CScript* script);
bool FretbarIterator(Script::CStruct* params, Script::CScript* script);
bool HammerOnToleranceSetup(Script::CStruct* params, Script::CScript* script);
bool HammerOnTolerance(Script::CStruct* params, Script::CScript* script);
bool TempoSetup(Script::CStruct* params, Script::CScript* script);
bool Tempo(Script::CStruct* params, Script::CScript* script);
// The Cleanup of all three.
bool FretbarCleanup(Script::CStruct* params, Script::CScript* script);

} // namespace Game
