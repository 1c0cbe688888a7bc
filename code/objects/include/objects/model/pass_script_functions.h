// The update schedule's family of the script-function library: registering the three kinds of description and
// building the processor and pass managers from them, on the current schedule (pass_schedule.h).
//
//   RegisterProcessorGroupDesc, RegisterPassGroupDesc, RegisterCompositeObjectDesc
//       read the call's parameters as a description and register it under its "name" (replacing one of that
//       name); false, logged, when the parameters cannot be read (a required key missing, a value of the wrong
//       kind, a list over its capacity), and nothing is registered.
//   ProcessorMgr_Init group = <name>, PassMgr_Init group = <name>
//       rebuild the manager from the registered description; false, logged, when "group" is missing or names no
//       registered description, and the manager stays as it was.
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

std::span<const Script::SFunctionRow> PassScriptFunctionRows();
// Hands the rows to the process-wide function registry; false when it refuses them.
bool AddPassScriptFunctions();

} // namespace Obj
