// Registration of the library: every family's rows are accepted once, in one registry, and the names of the table
// without a function are listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"

namespace LibFunctionsTests
{

// Checks the hand-over of the library's rows to a function registry from both sides: what is bound
// after it, and what the name table still lists as unbound. Each test builds its own registry, so
// the first hand-over starts from an empty one. The expected counts come from the families and the
// table themselves; only the head line of the printed list holds a fixed total.
TEST(LibFunctions, EveryFamilyIsAcceptedOnce)
{
	Script::CFunctionRegistry registry;
	ASSERT_TRUE(Script::AddLibraryScriptFunctions(registry));
	size_t rows = 0;
	for (const Script::SLibraryFamily& family : Script::LibraryFamilies())
	{
		EXPECT_FALSE(family.rows().empty()) << family.name;
		rows += family.rows().size();
	}
	EXPECT_EQ(registry.Functions().ImplementedCount(), rows);
	// A second hand-over is refused: the rows are already there.
	EXPECT_FALSE(Script::AddLibraryScriptFunctions(registry));
	EXPECT_EQ(registry.Functions().ImplementedCount(), rows);
}

TEST(LibFunctions, UnboundNamesAreListedInTableOrder)
{
	Script::CFunctionRegistry registry;
	const auto all = Script::ScriptFunctionNames();
	// With nothing registered, the whole table counts as unbound; the later size check subtracts
	// from this.
	EXPECT_EQ(Script::UnboundScriptFunctionNames(registry).size(), all.size());

	ASSERT_TRUE(Script::AddLibraryScriptFunctions(registry));
	const std::vector<std::string_view> unbound = Script::UnboundScriptFunctionNames(registry);
	EXPECT_EQ(unbound.size(), all.size() - registry.Functions().ImplementedCount());
	// One name from each side: the library binds "GotParam" but has no row for "PlaySound".
	EXPECT_EQ(std::find(unbound.begin(), unbound.end(), "GotParam"), unbound.end());
	EXPECT_NE(std::find(unbound.begin(), unbound.end(), "PlaySound"), unbound.end());
	// In the table's order.
	auto position = [&](std::string_view name)
	{ return std::find_if(all.begin(), all.end(), [&](const char* n) { return name == n; }) - all.begin(); };
	EXPECT_TRUE(std::is_sorted(unbound.begin(), unbound.end(),
	                           [&](std::string_view a, std::string_view b) { return position(a) < position(b); }));

	// The list is printed to a FILE, so it goes to a temporary one that is rewound and read back
	// in pieces.
	std::FILE* out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	Script::PrintMissingScriptFunctionNames(out, registry);
	std::rewind(out);
	std::string text;
	char buffer[256];
	while (std::fgets(buffer, sizeof(buffer), out) != nullptr)
		text += buffer;
	std::fclose(out);
	const std::string head = "Script: " + std::to_string(unbound.size()) +
	                         " of 1165 script functions are missing (0 of them waiting for a service):";
	// Only the length of the head is compared, so the names that follow it may change freely.
	EXPECT_EQ(text.compare(0, head.size(), head), 0) << text.substr(0, 200);
	for (std::string_view name : unbound)
		EXPECT_NE(text.find(name), std::string::npos) << name;
}

} // namespace LibFunctionsTests
