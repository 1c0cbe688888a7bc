// Registration of the generic script-function library and the list of the functions that do not work: names that
// no function is bound to, and bound functions waiting for a service this run does not have.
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

// A function that does not work in this run: unbound (`waitsFor` null), or bound but waiting for a service that
// this run has only as a null object, so that it answers nothing but "not available".
struct SMissingFunction
{
	std::string_view name;
	const char* waitsFor;
};

// Every missing function, in table order.
std::vector<SMissingFunction> MissingScriptFunctions(const CFunctionRegistry& registry);
std::vector<SMissingFunction> MissingScriptFunctions();

// Writes "Script: N of 1165 script functions are missing (W of them waiting for a service):", then the unbound
// names several to a line, then one line per awaited service: "waiting for <service>: <names>".
void PrintMissingScriptFunctionNames(std::FILE* out, const CFunctionRegistry& registry);
void PrintMissingScriptFunctionNames(std::FILE* out);
// The same listing for the process-wide registry through the engine log: the count line on the script channel, the
// lines of names as they are.
void LogMissingScriptFunctionNames();

} // namespace Script
