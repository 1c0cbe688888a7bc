// The PC port's script functions: the option screens' device choice,
// control capture, control names and bindings (over the PC input-device
// manager), and numbers of the platform library's configuration store.
// Devices are numbered 0-3 as the manager numbers them. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace App
{

std::span<const Script::SFunctionRow> WinPortScriptFunctionRows();

// Hands the rows to the process-wide function registry. False when the
// registry refuses them.
bool AddWinPortScriptFunctions();

} // namespace App
