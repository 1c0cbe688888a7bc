// The families of the generic script-function library, one line each. Each family keeps its functions and its
// table of {name, function} rows in its own file (lib_<family>.cpp); AddLibraryScriptFunctions hands every family's
// rows to a registry. Families of other subsystems (sound, render, ...) keep their rows in their own folders and
// hand them over themselves.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

// X(family name, function returning the family's rows)
#define ZUB_SCRIPT_LIBRARY_FAMILIES(X)                                                                                 \
	X("values", ValueFunctionRows)                                                                                     \
	X("globals", GlobalFunctionRows)                                                                                   \
	X("structures", StructureFunctionRows)                                                                             \
	X("platform", PlatformFunctionRows)                                                                                \
	X("control", ControlFunctionRows)                                                                                  \
	X("clocks", ClockFunctionRows)                                                                                     \
	X("cutscene destroy list", CutsceneFunctionRows)                                                                   \
	X("text", TextFunctionRows)                                                                                        \
	X("diagnostics", DiagnosticFunctionRows)                                                                           \
	X("arrays", ArrayFunctionRows)                                                                                     \
	X("math", MathFunctionRows)                                                                                        \
	X("memory", MemoryFunctionRows)

namespace Script
{

#define ZUB_SCRIPT_LIBRARY_FAMILY_DECLARATION(family, rows) std::span<const SFunctionRow> rows();
ZUB_SCRIPT_LIBRARY_FAMILIES(ZUB_SCRIPT_LIBRARY_FAMILY_DECLARATION)
#undef ZUB_SCRIPT_LIBRARY_FAMILY_DECLARATION

} // namespace Script
