/*
 * Gives scripts their entry points into song playback: running a song frame, switching highway
 * sync, reading and setting the skew, and the fretbar iterators. The functions act on the shared
 * object from GetSongSync or forward to other modules, and one table lists them by script name.
 * Scripts see the skew in whole milliseconds with the opposite sign to the seconds kept in the
 * sync state.
 */
#include "game/song_script_functions.h"

#include <cmath>

#include "core/crc.h"
#include "core/log.h"
#include "game/fretbar_iterators.h"
#include "game/song_frame.h"
#include "game/song_sync.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"

namespace Game
{

namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

bool ScriptCallbackScriptCFunc(CStruct*, CScript* script)
{
	RunSongFrame(script);
	return true;
}

bool WinPortSongHighwaySync(CStruct* params, CScript*)
{
	GetSongSync().SetSyncEnabled(Script::Lib::ReadInteger(params, "sync"_crc, 0) != 0);
	return true;
}

bool WinPortGetSongSkew(CStruct*, CScript* script)
{
	// Seconds become milliseconds with the sign turned: a skew of -0.025 reads as about 25.
	const float milliseconds = GetSongSync().GetState().skew * -1000.0f;
	const auto value = static_cast<int32_t>(std::trunc(static_cast<double>(milliseconds) + 0.1));
	Script::Lib::CResults(script).AddInteger("value"_crc, value);
	return true;
}

// The reverse of the getter's conversion: 25 becomes -0.025 seconds. The running sync takes the
// value before the store is looked up, so it applies, and the script gets true, even when it
// cannot be saved.
bool WinPortSetSongSkew(CStruct* params, CScript*)
{
	const int32_t milliseconds = Script::Lib::ReadInteger(params, "value"_crc, 0);
	const auto skew = static_cast<float>(-static_cast<double>(milliseconds) * 0.001);
	GetSongSync().SetSkew(skew);
	if (ISongConfig* config = GetSongConfig())
		config->SetNumber(kSongSkewKey, static_cast<double>(skew));
	else
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "WinPortSetSongSkew: no configuration store; the skew holds for this run only");
	return true;
}

// The three iterators have their own setup and step functions but share FretbarCleanup, so a
// change there affects all of them.
constexpr Script::SFunctionRow kRows[] = {
    {"script_callback_script_cfunc", ScriptCallbackScriptCFunc},
    {"WinPortSongHighwaySync", WinPortSongHighwaySync},
    {"WinPortGetSongSkew", WinPortGetSongSkew},
    {"WinPortSetSongSkew", WinPortSetSongSkew},
    {"fretbar_iterator_CFunc_Setup", FretbarIteratorSetup},
    {"fretbar_iterator_CFunc_Cleanup", FretbarCleanup},
    {"fretbar_iterator_CFunc", FretbarIterator},
    {"fretbar_update_hammer_on_tolerance_CFunc_Setup", HammerOnToleranceSetup},
    {"fretbar_update_hammer_on_tolerance_CFunc_Cleanup", FretbarCleanup},
    {"fretbar_update_hammer_on_tolerance_CFunc", HammerOnTolerance},
    {"fretbar_update_tempo_CFunc_Setup", TempoSetup},
    {"fretbar_update_tempo_CFunc_Cleanup", FretbarCleanup},
    {"fretbar_update_tempo_CFunc", Tempo},
};

} // namespace

std::span<const Script::SFunctionRow> SongScriptFunctionRows() { return kRows; }

bool AddSongScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace Game
