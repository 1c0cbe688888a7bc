// The configuration and platform family of the script-function library: the language, build-mode, extra-memory,
// video-standard, frame-rate and territory switches of the system configuration (Sys::Config), the platform
// queries (with the platform library's version text), and the requests to hold back the platform's own user
// interface.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace App
{

// The rows, in the form the script-function table takes them.
std::span<const Script::SFunctionRow> ConfigScriptFunctionRows();

// Hands the rows to the process-wide function registry (before the functions are registered as symbols). False
// when the registry refuses.
bool AddConfigScriptFunctions();

// The scale of Asian fonts that SetAsianFontScale sets; the font code reads it. 1 until a script sets it.
float GetAsianFontScale();
void SetAsianFontScale(float scale);

} // namespace App
