// Reading and changing the script globals the gameplay steps share with the scripts. Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Game
{

// Overwrites the value of a number global (integer or float) with a float or an integer. A missing global is made
// as a run-time global when `create` is set, else left missing; a global of another type is left alone (false).
bool WriteGlobalFloat(uint32_t name, float value, bool create);
bool WriteGlobalInteger(uint32_t name, int32_t value, bool create);
// Sets a global that holds an integer or a name to the integer 1; false (nothing changed) for any other global.
bool RaiseFlagGlobal(uint32_t name);

// The global structure `name` ready to be changed (a script file's structure gets a run-time copy first); null when
// there is none.
Script::CStruct* ModifiableStructure(uint32_t name);
// The global float array `name` ready to be changed (a script file's array gets a run-time copy first); null when
// there is none or it holds no floats.
Script::CArray* ModifiableFloatArray(uint32_t name);

// The text that ends a player's event and element names: "p2" for the second player (index 1), else "p1".
inline const char* PlayerText(int player) { return player == 1 ? "p2" : "p1"; }
// The checksum of `base` followed by the player's text ("hit_notes" + "p1").
uint32_t PlayerEvent(const char* base, int player);

// The registered script function `function` (a name checksum); null when none is registered.
Script::CFunction FindScriptFunction(uint32_t function);

// Spawns the script `name` and runs it until its first wait (CFuncs::RunScriptNow) when the scripts define it. These
// are hooks the content may leave out: a script they do not define is skipped, and named once in the log file only
// (Core::LogLevel::Detail), however often it is looked up.
void RunScriptIfDefined(uint32_t name, const Script::CStruct* params);
// The same, but the script is spawned to run from the next script update (Script::SpawnScript).
void SpawnScriptIfDefined(uint32_t name, const Script::CStruct* params);

// Runs the registered script function `function` (a name checksum) with `params` as a call of `caller`. False, with
// an error said once naming `what`, when no function of that name is registered (the run was set up without it).
bool CallScriptFunction(uint32_t function, Script::CStruct* params, Script::CScript* caller, const char* what);

} // namespace Game
