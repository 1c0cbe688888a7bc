// The tracker's script functions: LaunchEvent, BroadcastEvent, WaitForEvent, PrintEventLog, ObjectExists,
// AssignAlias, SetObjectProps and TerminateObjectsScripts.
//
// Identifiers ("id", "target", "source") are names or texts; a {parent, child} identifier needs the screen-element
// manager, which does not exist yet: such a call answers false and says so in the log. With no tracker installed
// every function answers false with a logged "not available". Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

std::span<const Script::SFunctionRow> TrackerScriptFunctionRows();
bool AddTrackerScriptFunctions();

} // namespace Obj
