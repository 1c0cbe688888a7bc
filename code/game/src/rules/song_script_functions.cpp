/*
 * Binds script function names to the code behind them and holds the small functions for the song
 * frame and the song clock's skew. Scripts handle the skew as whole milliseconds with the opposite
 * sign, while the sync object keeps it in seconds, so the getter and setter convert between the
 * two. The iterators and tempo functions in the table are defined elsewhere and only listed here.
 */
#include "game/rules/song_script_functions.h"

#include <cmath>

#include "core/crc.h"
#include "game/rules/band_iterators.h"
#include "game/rules/fretbar_iterators.h"
#include "game/rules/gameplay.h"
#include "game/rules/song_frame.h"
#include "game/rules/song_sync.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

bool ScriptCallbackScriptCFunc(CGameplay& game, CStruct*, CScript* script)
{
	RunSongFrame(game, script);
	return true;
}

// A call without `sync` switches the sync off. CSongSync::ArmForSong also switches it off, so a
// script has to turn it on after a song is armed.
bool WinPortSongHighwaySync(CGameplay& game, CStruct* params, CScript*)
{
	game.SongSync().SetSyncEnabled(Script::Lib::ReadInteger(params, "sync"_crc, 0) != 0);
	return true;
}

// A stored skew of -0.05 seconds is returned as a `value` of 50.
bool WinPortGetSongSkew(CGameplay& game, CStruct*, CScript* script)
{
	const float milliseconds = game.SongSync().GetState().skew * -1000.0f;
	// The 0.1 lifts a positive product that float rounding left just short of a whole number:
	// 49.9999 becomes 50.0999 and truncates to 50.
	const auto value = static_cast<int32_t>(std::trunc(static_cast<double>(milliseconds) + 0.1));
	Script::Lib::CResults(script).AddInteger("value"_crc, value);
	return true;
}

// A `value` of 50 becomes a skew of -0.05 seconds. It goes to the running sync at once and to the
// song configuration as well, so the two agree.
bool WinPortSetSongSkew(CGameplay& game, CStruct* params, CScript*)
{
	const int32_t milliseconds = Script::Lib::ReadInteger(params, "value"_crc, 0);
	const auto skew = static_cast<float>(-static_cast<double>(milliseconds) * 0.001);
	game.SongSync().SetSkew(skew);
	game.Services().songConfig.SetNumber(kSongSkewKey, static_cast<double>(skew));
	return true;
}

// Rows wrapped in CGameplay::Call receive the game object; the others are registered as they are.
// The fretbar, hammer-on and tempo iterators share FretbarCleanup, so a change to it reaches all
// three.
constexpr Script::SFunctionRow kSongRows[] = {
    {"script_callback_script_cfunc", Script::Member<&CGameplay::Call<&ScriptCallbackScriptCFunc>>()},
    {"WinPortSongHighwaySync", Script::Member<&CGameplay::Call<&WinPortSongHighwaySync>>()},
    {"WinPortGetSongSkew", Script::Member<&CGameplay::Call<&WinPortGetSongSkew>>()},
    {"WinPortSetSongSkew", Script::Member<&CGameplay::Call<&WinPortSetSongSkew>>()},
    {"fretbar_iterator_CFunc_Setup", FretbarIteratorSetup},
    {"fretbar_iterator_CFunc_Cleanup", FretbarCleanup},
    {"fretbar_iterator_CFunc", FretbarIterator},
    {"fretbar_update_hammer_on_tolerance_CFunc_Setup", HammerOnToleranceSetup},
    {"fretbar_update_hammer_on_tolerance_CFunc_Cleanup", FretbarCleanup},
    {"fretbar_update_hammer_on_tolerance_CFunc", HammerOnTolerance},
    {"fretbar_update_tempo_CFunc_Setup", TempoSetup},
    {"fretbar_update_tempo_CFunc_Cleanup", FretbarCleanup},
    {"fretbar_update_tempo_CFunc", Tempo},
    {"FretFingers_iterator_CFunc_Setup", FretFingersSetup},
    {"FretFingers_iterator_CFunc_Cleanup", FretFingersCleanup},
    {"FretFingers_iterator_CFunc", FretFingersIterator},
    {"Drum_iterator_CFunc_Setup", DrumSetup},
    {"Drum_iterator_CFunc_Cleanup", DrumCleanup},
    {"Drum_iterator_CFunc", Script::Member<&CGameplay::Call<&DrumIterator>>()},
    {"get_song_tempo_cfunc", GetSongTempoCFunc},
    {"get_anim_speed_for_tempo_cfunc", GetAnimSpeedForTempoCFunc},
    {"vore_get_skill_level_cfunc", GetSkillLevelCFunc},
    {"vore_play_tempo_anim_cfunc", PlayTempoAnimCFunc},
    {"play_stance_transition_cfunc", PlayStanceTransitionCFunc},
};

} // namespace

// The span views a static table, so it stays valid after the call.
std::span<const Script::SFunctionRow> SongScriptFunctionRows() { return kSongRows; }

} // namespace Game
