#include "gel/scripting/library/lib_functions.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/loading/function_registry.h"

namespace Script
{

namespace
{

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
		if (!line.empty() && line.size() + 1 + name.size() > kListingLineLength)
		{
			emit(line);
			line.clear();
		}
		if (!line.empty())
			line += ' ';
		line += name;
	}
	if (!line.empty())
		emit(line);
}

} // namespace

std::span<const SLibraryFamily> LibraryFamilies() { return kFamilies; }

bool AddLibraryScriptFunctions(CFunctionRegistry& registry)
{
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
	for (uint32_t index = 0; index < names.size(); ++index)
	{
		if (registry.GetFunction(index) == nullptr)
			unbound.emplace_back(names[index]);
	}
	return unbound;
}

std::vector<std::string_view> UnboundScriptFunctionNames() { return UnboundScriptFunctionNames(FunctionRegistry()); }

void PrintUnboundScriptFunctionNames(std::FILE* out, const CFunctionRegistry& registry)
{
	if (out == nullptr)
		return;
	const std::vector<std::string_view> unbound = UnboundScriptFunctionNames(registry);
	std::fprintf(out, "Script: %zu of %u script functions are not bound%s\n", unbound.size(), kScriptFunctionCount,
	             unbound.empty() ? "" : ":");
	ForEachListingLine(unbound, [out](const std::string& line) { std::fprintf(out, "  %s\n", line.c_str()); });
}

void PrintUnboundScriptFunctionNames(std::FILE* out) { PrintUnboundScriptFunctionNames(out, FunctionRegistry()); }

void LogUnboundScriptFunctionNames()
{
	const std::vector<std::string_view> unbound = UnboundScriptFunctionNames();
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Info, "%zu of %u script functions are not bound%s",
	          unbound.size(), kScriptFunctionCount, unbound.empty() ? "" : ":");
	ForEachListingLine(unbound, [](const std::string& line)
	                   { Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info, "  %s", line.c_str()); });
}

} // namespace Script
