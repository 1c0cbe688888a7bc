// The controller family of the script-function library: buttons and stick
// directions of the four pads (with a debounce table per button), analogue
// values, rumble, the front end's pad slots, taking the devices back, the
// second-controller watch and keyboard text entry. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace App
{

std::span<const Script::SFunctionRow> ControllerScriptFunctionRows();

// Hands the rows to the process-wide function registry. False when the
// registry refuses them.
bool AddControllerScriptFunctions();

// Clears the debounce table (no script reaches it by name).
void ClearControllerDebounce();

// The two scripts the second-controller watch runs each frame: with
// devices 0 and 1 plugged in, and otherwise.
inline constexpr uint32_t kBothControllersScript = 0x07C28B45;
inline constexpr uint32_t kOneControllerScript = 0x9C9DFCF8;

// Ends the watch and the script's text entry (the pass teardown).
void StopControllerScriptTasks();

} // namespace App
