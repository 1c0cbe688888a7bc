// The tracker's script functions: LaunchEvent, BroadcastEvent, WaitForEvent, PrintEventLog, ObjectExists,
// AssignAlias, SetObjectProps and TerminateObjectsScripts.
//
// Identifiers ("id", "target", "source") are names or texts; a {parent, child} identifier names a screen element,
// which the screen-element service resolves (a null object in this version: such a call answers false and says so
// once). With no tracker installed every function answers false, the tracker said to be not started. Main thread
// only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

std::span<const Script::SFunctionRow> TrackerScriptFunctionRows();
bool AddTrackerScriptFunctions();

} // namespace Obj
