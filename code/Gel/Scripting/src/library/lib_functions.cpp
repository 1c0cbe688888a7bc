/*
 * Registers the library's families of script functions and reports which script function names
 * still cannot do their work. Registration walks the family table and adds each family's rows to a
 * registry. The reports then walk the full name list by index and ask that registry about each
 * one, so they mean something only after registration. A name is missing either because no
 * function is bound or because its function waits for a service; printing and logging share one
 * routine that builds the lines and differ only in where they send them.
 */
#include "gel/scripting/library/lib_functions.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/loading/function_registry.h"

namespace Script
{

namespace
{

// Expanded from the family list macro, so a family added to that list is registered without a
// change here. Each entry holds a function that returns the rows, called at registration.
constexpr SLibraryFamily kFamilies[] = {
#define ZUB_SCRIPT_LIBRARY_FAMILY_ROW(family, rows) {family, rows},
    ZUB_SCRIPT_LIBRARY_FAMILIES(ZUB_SCRIPT_LIBRARY_FAMILY_ROW)
#undef ZUB_SCRIPT_LIBRARY_FAMILY_ROW
};

constexpr size_t kListingLineLength = 100;

// Hands `emit` the names in lines of at most kListingLineLength characters (a
// longer name gets a line of its own).
template <typename Emit> void ForEachListingLine(const std::vector<std::string_view>& names, Emit emit)
{
	std::string line;
	for (std::string_view name : names)
	{
		// The 1 is the separating space: a line of 60 takes a name of 39 (exactly 100), but a name
		// of 40 starts a new line. The empty test stops a blank line from going out before an
		// overlong name.
		if (!line.empty() && line.size() + 1 + name.size() > kListingLineLength)
		{
			emit(line);
			line.clear();
		}
		if (!line.empty())
			line += ' ';
		line += name;
	}
	// The last line is still pending when the names run out; an empty list emits nothing.
	if (!line.empty())
		emit(line);
}

} // namespace

std::span<const SLibraryFamily> LibraryFamilies() { return kFamilies; }

bool AddLibraryScriptFunctions(CFunctionRegistry& registry)
{
	// A family that fails is logged and the rest are still tried, so false means at least one
	// failed, not that none was added.
	bool added = true;
	for (const SLibraryFamily& family : kFamilies)
	{
		if (!registry.AddScriptFunctions(family.rows()))
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "library family \"%s\" not registered",
			          family.name);
			added = false;
		}
	}
	return added;
}

bool AddLibraryScriptFunctions() { return AddLibraryScriptFunctions(FunctionRegistry()); }

std::vector<std::string_view> UnboundScriptFunctionNames(const CFunctionRegistry& registry)
{
	std::vector<std::string_view> unbound;
	const auto names = ScriptFunctionNames();
	// The position in the name list is also the function's index in the registry; the two must
	// keep the same order or names would be reported for the wrong functions.
	for (uint32_t index = 0; index < names.size(); ++index)
	{
		if (registry.GetFunction(index) == nullptr)
			unbound.emplace_back(names[index]);
	}
	return unbound;
}

std::vector<std::string_view> UnboundScriptFunctionNames() { return UnboundScriptFunctionNames(FunctionRegistry()); }

std::vector<SMissingFunction> MissingScriptFunctions(const CFunctionRegistry& registry)
{
	std::vector<SMissingFunction> missing;
	const auto names = ScriptFunctionNames();
	for (uint32_t index = 0; index < names.size(); ++index)
	{
		// A null second field means no function is bound at all; otherwise it names the service
		// the bound function waits for. Functions with neither problem are left out.
		if (registry.GetFunction(index) == nullptr)
			missing.push_back({names[index], nullptr});
		else if (const char* service = registry.GetMissingService(index))
			missing.push_back({names[index], service});
	}
	return missing;
}

std::vector<SMissingFunction> MissingScriptFunctions() { return MissingScriptFunctions(FunctionRegistry()); }

namespace
{

// The count line, then the listing's lines (without their indent): the unbound names, then one line per service.
template <typename Emit> void ForEachMissingLine(const CFunctionRegistry& registry, Emit emit)
{
	const std::vector<SMissingFunction> missing = MissingScriptFunctions(registry);
	std::vector<std::string_view> unbound;
	std::vector<std::string> services;
	for (const SMissingFunction& function : missing)
	{
		if (function.waitsFor == nullptr)
			unbound.push_back(function.name);
		else if (std::find(services.begin(), services.end(), function.waitsFor) == services.end())
			services.emplace_back(function.waitsFor);
	}
	char head[200];
	// Each missing function is either unbound or waiting, so the difference cannot go below zero:
	// 10 missing with 7 unbound gives 3 waiting.
	std::snprintf(head, sizeof(head), "%zu of %u script functions are missing (%zu of them waiting for a service)",
	              missing.size(), kScriptFunctionCount, missing.size() - unbound.size());
	std::string headLine = head;
	if (!missing.empty())
		headLine += ":";
	// The flag passed to emit marks the count line, which the receivers prefix differently from
	// the listing.
	emit(true, headLine);
	ForEachListingLine(unbound, [&emit](const std::string& line) { emit(false, line); });
	// The list is scanned again for each service, which keeps its functions in name-list order.
	// These lines are not wrapped, unlike those of the unbound names.
	for (const std::string& service : services)
	{
		std::string line = "waiting for " + service + ":";
		for (const SMissingFunction& function : missing)
		{
			if (function.waitsFor != nullptr && service == function.waitsFor)
			{
				line += " " + std::string(function.name);
			}
		}
		emit(false, line);
	}
}

} // namespace

void PrintMissingScriptFunctionNames(std::FILE* out, const CFunctionRegistry& registry)
{
	// A null stream is accepted and prints nothing.
	if (out == nullptr)
		return;
	ForEachMissingLine(registry, [out](bool head, const std::string& line)
	                   { std::fprintf(out, head ? "Script: %s\n" : "  %s\n", line.c_str()); });
}

void PrintMissingScriptFunctionNames(std::FILE* out) { PrintMissingScriptFunctionNames(out, FunctionRegistry()); }

void LogMissingScriptFunctionNames()
{
	// The count line goes to the script channel and the listing to the plain one, indented by two
	// spaces as in the printed form.
	ForEachMissingLine(FunctionRegistry(),
	                   [](bool head, const std::string& line)
	                   {
		                   if (head)
			                   Core::Log(Core::LogChannel::Script, Core::LogLevel::Info, "%s", line.c_str());
		                   else
			                   Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info, "  %s", line.c_str());
	                   });
}

} // namespace Script
