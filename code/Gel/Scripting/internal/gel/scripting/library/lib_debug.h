// The diagnostics family of the script-function library: script printing and assertions, warning levels, dumps,
// profilers and the drawing switches that scripts flip.
//
// This platform shows no script output: the print, dump and profiler functions read what they are given and show
// nothing. ScriptAssert, SoftAssert and Dump build their text (through the FormatText routine) into a buffer that
// nothing shows; it stays readable for a debugger or a test. Main thread only, like the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gel/scripting/vm/script_system.h"

namespace Script
{

// The switches that the family sets: the current script system's (script_system.h).
inline SDiagnosticSwitches& DiagnosticSwitches() { return CScriptSystem::Current().LibraryRecords().diagnostics; }

// The text that the last ScriptAssert or SoftAssert (its message and line break) or Dump ("name=value") would show,
// cut to fit the buffer. Empty until one ran.
inline constexpr size_t kDebugTextSize = 1024;
const char* LastDebugText();

} // namespace Script
