// The song family of script functions: the song frame, the music-sync switches of the options screen and the
// fretbar iterators.
//
//   script_callback_script_cfunc
//       one frame of the song (song_frame.h); true.
//   WinPortSongHighwaySync sync = <integer>
//       sync on when `sync` is non-zero (missing: off); true.
//   WinPortGetSongSkew
//       adds `value`: the skew in milliseconds, sign reversed, plus 0.1, truncated toward zero (skew -0.1 s gives
//       100); true.
//   WinPortSetSongSkew value = <integer milliseconds>
//       skew = -value / 1000 s (missing: 0), kept in "Sound.SongSkew" by the song config service; true.
//   fretbar_iterator_CFunc{_Setup,_Cleanup}, fretbar_update_tempo_CFunc{_Setup,_Cleanup},
//   fretbar_update_hammer_on_tolerance_CFunc{_Setup,_Cleanup}
//       the fretbar iterators (fretbar_iterators.h).
//
// The rows are members of the gameplay owner (gameplay.h): register them with it. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Game
{

std::span<const Script::SFunctionRow> SongScriptFunctionRows();

} // namespace Game
