// The application shell's script functions: the game-profile settings, the
// platform message box and ReQBRAll.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace App
{

// The rows, in the form the script-function table takes them.
std::span<const Script::SFunctionRow> ShellScriptFunctionRows();

// Hands the rows to the process-wide function registry (before the
// functions are registered as symbols). False when the registry refuses.
bool AddShellScriptFunctions();

} // namespace App
