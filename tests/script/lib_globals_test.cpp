// The global-symbol family of the script-function library: GlobalExists, ScriptExists, SymbolIsCFunc,
// CleanUpAndRemoveSymbol, Change and ConvertPippedScriptGlobalToModifiable.
#include <gtest/gtest.h>

#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/symbol_ref.h"
#include "lib_fixture.h"
#include "qb_writer.h"

namespace LibGlobalsTests
{

using LibTest::CLibWorld;
using LibTest::Describe;
using LibTest::Name;

// Runs the functions that look up, replace and remove global symbols, and checks both their result
// and the symbol table afterwards. The tests create globals through the fixture's world or load
// them from a script or file image, call a function by name, and then look the symbol up again,
// because a replacement may put another entry in place of the old one. The helper here keeps only
// the result of a call, since what these functions change is in the table and not in the caller's
// parameters.
bool Call(CLibWorld& world, const char* function, const char* args) { return world.Call(function, args).result; }

// The global's value as the fixture describes values; "<none>" when there is no such global.
std::string DescribeGlobal(const char* name)
{
	// The lookup takes the name alone, so an entry that was replaced is found in its new place.
	const Script::CSymbolTableEntry* global = Script::FindSymbol(Name(name));
	return global != nullptr ? LibTest::DescribeValue(global->GetType(), global->value) : "<none>";
}

TEST(LibGlobals, GlobalExistsByType)
{
	CLibWorld world;
	world.SetGlobal("gi", "5");
	world.SetGlobal("gf", "1.5");
	world.SetGlobal("gn", "foo");
	world.SetGlobal("gs", "'text'");
	world.SetGlobal("gst", "{a = 1}");
	world.SetGlobal("ga", "[1 2]");
	// Three numbers in parentheses are read as a vector and two as a pair, so "gv" and "gp" differ
	// in type only through their number of components.
	world.SetGlobal("gv", "(1.0, 2.0, 3.0)");
	world.SetGlobal("gp", "(1.0, 2.0)");
	struct SCase
	{
		const char* args;
		bool result;
	};
	const SCase cases[] = {
	    {"name = gi", true},
	    {"name = missing", false},
	    {"name = gi type = integer", true},
	    {"name = gi type = int", true},
	    {"name = gi type = float", false},
	    {"name = gf type = float", true},
	    {"name = gn type = checksum", true},
	    {"name = gn type = name", true},
	    {"name = gs type = string", true},
	    {"name = gst type = struct", true},
	    {"name = gst type = structure", true},
	    {"name = ga type = array", true},
	    {"name = gp type = pair", true},
	    {"name = gv type = vector", true},
	    {"name = gi type = vector", false},
	    // A type word outside the list.
	    {"name = gv type = vectors", false},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(Call(world, "GlobalExists", c.args), c.result) << c.args;
}

TEST(LibGlobals, ScriptsAndFunctionsFollowNames)
{
	CLibWorld world;
	world.Load("script lib_target\nendscript\n");
	// A bare word is read as a name, so the value of "alias" is the checksum of "lib_target".
	// ScriptExists goes on from there to the script.
	world.SetGlobal("alias", "lib_target");
	EXPECT_TRUE(Call(world, "ScriptExists", "lib_target"));
	EXPECT_TRUE(Call(world, "ScriptExists", "alias"));
	// "IsTrue" is a registered function, which does not count as a script; SymbolIsCFunc below
	// draws the same line from the other side.
	EXPECT_FALSE(Call(world, "ScriptExists", "IsTrue"));
	EXPECT_FALSE(Call(world, "ScriptExists", "missing"));
	EXPECT_FALSE(Call(world, "ScriptExists", ""));
	// Without following: the alias is a name global.
	EXPECT_TRUE(Call(world, "GlobalExists", "name = alias"));
	// The type asked for is that of the alias itself, a name, and not that of the script it leads
	// to.
	EXPECT_TRUE(Call(world, "GlobalExists", "name = alias type = checksum"));
	EXPECT_TRUE(Call(world, "SymbolIsCFunc", "IsTrue"));
	EXPECT_FALSE(Call(world, "SymbolIsCFunc", "lib_target"));
}

TEST(LibGlobals, CleanUpAndRemoveSymbol)
{
	CLibWorld world;
	world.SetGlobal("gs", "'text'");
	// The string and the array inside give the removal nested values to deal with, not just one
	// plain value.
	world.SetGlobal("gst", "{a = 'x' b = [1 2]}");
	EXPECT_TRUE(Call(world, "CleanUpAndRemoveSymbol", "gs"));
	EXPECT_TRUE(Call(world, "CleanUpAndRemoveSymbol", "gst"));
	EXPECT_EQ(Script::FindSymbol(Name("gs")), nullptr);
	EXPECT_EQ(Script::FindSymbol(Name("gst")), nullptr);
	// The symbol is already gone, so a second removal reports false, as does a call that names no
	// symbol.
	EXPECT_FALSE(Call(world, "CleanUpAndRemoveSymbol", "gs"));
	EXPECT_FALSE(Call(world, "CleanUpAndRemoveSymbol", ""));

	// The removal of a script is told to those that run scripts.
	struct CWatcher : Script::IScriptCodeWatcher
	{
		int removed = 0;
		void ScriptReplaced(uint32_t, bool) override {}
		void CodeRemoved() override { ++removed; }
	} watcher;
	world.table.AddWatcher(&watcher);
	world.Load("script lib_gone\nendscript\n");
	EXPECT_TRUE(Call(world, "CleanUpAndRemoveSymbol", "lib_gone"));
	EXPECT_EQ(watcher.removed, 1);
	EXPECT_FALSE(Call(world, "ScriptExists", "lib_gone"));
	// The table was given a pointer to a local that is destroyed before the world, so the watcher
	// has to be taken out here.
	world.table.RemoveWatcher(&watcher);
}

TEST(LibGlobals, ChangeReplacesAGlobalsValue)
{
	CLibWorld world;
	struct SCase
	{
		const char* before;
		const char* args;
		bool result;
		const char* after;
	};
	// Names show as checksums in hex: 174841BC is the component "a" and 26A7CADF the name "other".
	// A bare word is stored as a name, so "g = other" gives #26A7CADF; with "resolve" the value of
	// the global it names is stored instead, here 42.
	const SCase cases[] = {
	    {"1", "g = 2", true, "2"},
	    {"1", "g = 'text'", true, "'text'"},
	    {"1", "g = \"wide\"", true, "\"wide\""},
	    {"1", "g = {a = 1}", true, "{174841BC:1}"},
	    {"1", "g = [1 2 3]", true, "[1 2 3]"},
	    {"1", "g = (1.0, 2.0)", true, "(1,2)"},
	    {"1", "g = (1.0, 2.0, 3.0)", true, "(1,2,3)"},
	    {"1", "g = other", true, "#26A7CADF"},
	    {"1", "g = other resolve", true, "42"},
	    {"'old'", "globalname = g newvalue = 7", true, "7"},
	    {"1", "globalname = g", false, "1"},
	    // The new value is copied before the old one is freed, even when it is the old one.
	    {"'abc'", "g = g resolve", true, "'abc'"},
	    {"{a = 'x'}", "g = g resolve", true, "{174841BC:'x'}"},
	};
	world.SetGlobal("other", "42");
	// Ties the hex text in the table above to the name it stands for.
	ASSERT_EQ(Name("other"), 0x26A7CADFu);
	for (const SCase& c : cases)
	{
		Script::CSymbolTableEntry* global = world.SetGlobal("g", c.before);
		// A marker that must survive the change: the new value keeps the source of the symbol it
		// replaces.
		global->source = 0x1234;
		Script::CSymbolRef cached(Name("g"));
		cached.Attach();
		// Marks the reference as holding a good lookup of "g". A change that succeeds must clear
		// the mark, or users of the reference would go on with the old value; a refused change
		// must leave it set.
		cached.SetValid(true);
		EXPECT_EQ(Call(world, "Change", c.args), c.result) << c.args;
		EXPECT_EQ(DescribeGlobal("g"), c.after) << c.args;
		EXPECT_EQ(Script::FindSymbol(Name("g"))->source, 0x1234u) << c.args;
		EXPECT_EQ(cached.IsValid(), !c.result) << c.args;
		// Each case creates its own "g", so this one is destroyed first. If Change had added a
		// second symbol beside the old one, the lookup that follows would still find it.
		Script::DestroySymbol(Script::FindSymbol(Name("g")));
		EXPECT_EQ(Script::FindSymbol(Name("g")), nullptr) << "one symbol per case";
	}
	// A name without a global is refused; Change does not create one.
	EXPECT_FALSE(Call(world, "Change", "missing = 1"));
	EXPECT_FALSE(Call(world, "Change", ""));

	// Scripts and registered functions are not replaced.
	world.Load("script lib_kept\nendscript\n");
	EXPECT_FALSE(Call(world, "Change", "lib_kept = 1"));
	EXPECT_TRUE(Call(world, "ScriptExists", "lib_kept"));
	EXPECT_FALSE(Call(world, "Change", "IsTrue = 1"));
	EXPECT_TRUE(Call(world, "SymbolIsCFunc", "IsTrue"));
}

TEST(LibGlobals, ChangeSetsAComponentOfAGlobalStructure)
{
	CLibWorld world;
	world.SetGlobal("gs", "{a = 1 b = 2.0 c = foo d = 'x'}");
	Script::CSymbolRef cached(Name("gs"));
	cached.Attach();
	cached.SetValid(true);
	EXPECT_TRUE(Call(world, "Change", "structurename = gs a = 5"));
	// Setting one component clears cached references just as replacing the whole value does.
	EXPECT_FALSE(cached.IsValid());
	EXPECT_TRUE(Call(world, "Change", "structurename = gs b = 3"));
	EXPECT_TRUE(Call(world, "Change", "structurename = gs c = bar"));
	// Texts keep their value; a component of another type is not read.
	EXPECT_TRUE(Call(world, "Change", "structurename = gs d = 'y'"));
	// The call still reports true although "a" is an integer and keeps its 5; the result tells
	// that the component was found, not that it changed.
	EXPECT_TRUE(Call(world, "Change", "structurename = gs a = 'no'"));
	// The description writes a float as 3f and an integer as 3, so matching "b = 3.0" also shows
	// that the component stayed a float when it was given the integer 3.
	EXPECT_EQ(Describe(Script::GetStructure(Name("gs"))), world.Expect("a = 5 b = 3.0 c = bar d = 'x'"));
	// A component the structure lacks is not added.
	EXPECT_FALSE(Call(world, "Change", "structurename = gs z = 1"));
	// The value must follow the structure's name.
	EXPECT_FALSE(Call(world, "Change", "structurename = gs"));
	EXPECT_FALSE(Call(world, "Change", "structurename = missing a = 1"));
}

TEST(LibGlobals, ScriptFileGlobals)
{
	CLibWorld world;
	Script::CQbLoader loader(world.table);
	Script::CQbLoader::CScope loaderScope(loader);
	const uint32_t file = Name("scripts\\globals.qb");
	// One record for each operation below: "piped" is converted, "count" changed and "title"
	// removed, so no step depends on what another did to its symbol.
	const Qb::SRecord records[] = {
	    {Name("piped"), file, Qb::SValue::Structure({{Name("a"), Qb::SValue::String("x")}})},
	    {Name("count"), file, Qb::SValue::Integer(3)},
	    {Name("title"), file, Qb::SValue::String("Zub")},
	};
	const std::vector<uint8_t> image = Qb::WriteImage(records);
	ASSERT_NE(loader.LoadFromBuffer(file, image, 0, "globals.qb"), nullptr);

	const Script::CSymbolTableEntry* before = Script::FindSymbol(Name("piped"));
	EXPECT_TRUE(Call(world, "ConvertPippedScriptGlobalToModifiable", "global = piped"));
	const Script::CSymbolTableEntry* after = Script::FindSymbol(Name("piped"));
	ASSERT_NE(after, nullptr);
	EXPECT_NE(after, before);
	// The flag marks an entry that lies in the loaded image. The converted one must be without it,
	// while its source still names the file.
	EXPECT_EQ(after->flags & Script::CSymbolTableEntry::kFlagInImage, 0);
	EXPECT_EQ(after->source, file);
	EXPECT_EQ(Describe(after->value.structure), world.Expect("a = 'x'"));
	// A run-time global already owns its value and stays as it is; a missing name changes nothing.
	EXPECT_TRUE(Call(world, "ConvertPippedScriptGlobalToModifiable", "global = piped"));
	// The same address as after the first conversion: no further copy was made.
	EXPECT_EQ(Script::FindSymbol(Name("piped")), after);
	EXPECT_TRUE(Call(world, "ConvertPippedScriptGlobalToModifiable", "global = missing"));

	// A file's symbol is only unlinked when replaced or removed: its records belong to the file.
	EXPECT_TRUE(Call(world, "Change", "count = 4"));
	EXPECT_EQ(Script::GetInteger(Name("count")), 4);
	EXPECT_TRUE(Call(world, "CleanUpAndRemoveSymbol", "title"));
	EXPECT_EQ(Script::FindSymbol(Name("title")), nullptr);
}

} // namespace LibGlobalsTests
