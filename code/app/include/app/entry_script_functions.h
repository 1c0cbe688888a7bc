// The script functions of the program entry and its main loop: ResetEngine,
// which ends the main loop so that the entry tears the engine down and
// builds it again.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace App
{

std::span<const Script::SFunctionRow> EntryScriptFunctionRows();

// Hands the rows to the process-wide function registry. False when the
// registry refuses them.
bool AddEntryScriptFunctions();

} // namespace App
