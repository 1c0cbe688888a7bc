// Registration of the generic script-function library and the list of names that no function is bound to.
//
// Start-up hands the library's rows to the registry before the functions are registered as symbols. A name of the
// script-function table without a function gets no symbol, and a statement naming it then counts as true; the
// unbound-name listing makes such gaps visible instead of letting them pass for successes.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "gel/scripting/loading/script_functions.h"

namespace Script
{

class CFunctionRegistry;

struct SLibraryFamily
{
	const char* name;
	std::span<const SFunctionRow> (*rows)();
};

// The families of the generic library, in registration order.
std::span<const SLibraryFamily> LibraryFamilies();

// Hands every family's rows to `registry`. False when the registry refuses any family (a name that is not in the
// table, or one already added); the message names the row.
bool AddLibraryScriptFunctions(CFunctionRegistry& registry);
// The same for the process-wide registry.
bool AddLibraryScriptFunctions();

// The names of the table, in table order, that have no function in `registry`.
std::vector<std::string_view> UnboundScriptFunctionNames(const CFunctionRegistry& registry);
std::vector<std::string_view> UnboundScriptFunctionNames();

// Writes "Script: N of 1165 script functions are not bound:" and then the names, several to a line.
void PrintUnboundScriptFunctionNames(std::FILE* out, const CFunctionRegistry& registry);
void PrintUnboundScriptFunctionNames(std::FILE* out);
// The same listing for the process-wide registry through the engine log: the count line on the script channel, the
// lines of names as they are.
void LogUnboundScriptFunctionNames();

} // namespace Script
