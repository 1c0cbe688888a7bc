// The boss battle's script functions: the boss's next fret pattern for the scripts that animate and play the boss,
// the cutoff that lets the pattern go, and the share of the boss's notes turned into misses.
//
//   CheckButtonsBoss player array_entry
//       reads entry `array_entry` of the player's boss gem array (0xBD3C02D8 for player 1, 0x24355362 for player 2:
//       arrays of [time, five sustains green to orange, hammer-on flag]) and publishes `boss_controller`,
//       `boss_pattern` (green 0x10000 ... orange 0x1 for each sustain above 0), `boss_hammer_count` and
//       `boss_strum` (1 when a strum is needed and no sustain is -2); the array position goes to 0x33FE9EEF. A
//       hammer-on needs no strum while the count stays below the limit 0x28A23CD9. The cutoff timer runs for the
//       longest sustain plus a second when that sustain is above 60 ms, else a second; true.
//   CheckBossCutoff
//       counts the timer down by `current_deltatime`; when it runs out `boss_pattern` becomes 0; true.
//   ApplyBossBattleGemMisses 0xD0030031 (start ms) 0xACD309E4 (end ms) 0x05A6AA31 (first entry) gem_fraction
//                            miss_percent
//       over the boss gem array 0x24355362 (entries from the first up to the count 0xD2E52DAA), the notes (one per
//       sustained fret) of the entries timed start <= t < end: miss_percent of them, plus the fraction carried from
//       the last call, chosen uniformly without repeats with Mth::Rnd, get sustain -1 (a miss). Writes the new
//       start (the last entry in the window + 1 ms; unchanged when none is) and the fraction left back into the
//       calling script's parameters; true. At most 100 notes are chosen in one call, never more than the window
//       holds.
//
// Globals the scripts did not define are not written. Main thread only.
#pragma once

#include "gel/scripting/values/script_fwd.h"

namespace Game
{

inline constexpr int kMaxBossMisses = 100;

class CGameplay;

// The boss cutoff timer in seconds (the gameplay owner's); not running when not above 0.
float BossCutoffSeconds(const CGameplay& game);

} // namespace Game

namespace CFuncs
{

bool CheckButtonsBoss(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool CheckBossCutoff(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);
bool ApplyBossBattleGemMisses(Game::CGameplay& game, Script::CStruct* params, Script::CScript* script);

} // namespace CFuncs
