// The diagnostics family of the script-function library: script printing and assertions, warning levels, dumps,
// profilers and the drawing switches that scripts flip.
//
// This platform shows no script output: the print, dump and profiler functions read what they are given and show
// nothing. ScriptAssert, SoftAssert and Dump build their text (through the FormatText routine) into a buffer that
// nothing shows; it stays readable for a debugger or a test. Main thread only, like the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Script
{

enum class EScriptWarningLevel : uint8_t
{
	None = 0,
	Warn = 1,
	Assert = 2,
};

// The program-wide switches that the family sets. The 2D drawing switch and the metrics mode are read by the
// drawing code once it exists; the duplicate-symbol warning switch by the script asset loader.
struct SDiagnosticSwitches
{
	bool scriptPrintf = true;
	bool globalPrintf = true;
	EScriptWarningLevel warningLevel = EScriptWarningLevel::None;
	bool lookUpNotInMainThreadTest = false;
	bool duplicateSymbolWarning = true;
	bool draw2d = true;
	int32_t metricsMode = 0;
};

SDiagnosticSwitches& DiagnosticSwitches();

// The text that the last ScriptAssert or SoftAssert (its message and line break) or Dump ("name=value") would show,
// cut to fit the buffer. Empty until one ran.
inline constexpr size_t kDebugTextSize = 1024;
const char* LastDebugText();

} // namespace Script
