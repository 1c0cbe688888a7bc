// The diagnostics family of the script-function library: the switches it sets, the messages of ScriptAssert,
// SoftAssert and Dump, and the functions that only answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gel/scripting/library/lib_debug.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "lib_fixture.h"

namespace LibDebugTests
{

using LibTest::CLibWorld;
using LibTest::Name;

// Calls the diagnostics functions by name and reads their effect from the two places they write
// to: the switches of DiagnosticSwitches and the text of LastDebugText. Call passes on only a
// function's answer, so a test that needs the locals a function wrote uses world.Call directly.
// The fixture and its world are built anew for each test, but the steps inside a test often build
// on the state the step before left.
class LibDebug : public testing::Test
{
protected:
	// locals is the text of the calling script's own variables, which Dump searches for the name
	// it is given.
	bool Call(const char* function, const char* args = "", const char* locals = "")
	{
		return world.Call(function, args, locals).result;
	}

	// The switches are its script system's.
	CLibWorld world;
};

TEST_F(LibDebug, Toggle2dAnswersTheStateBeforeAndTwiceRestores)
{
	Script::SDiagnosticSwitches& switches = Script::DiagnosticSwitches();
	// Set by hand, so the first answer does not depend on how the switch starts out.
	switches.draw2d = true;
	EXPECT_TRUE(Call("Toggle2d"));
	EXPECT_FALSE(switches.draw2d);
	EXPECT_FALSE(Call("Toggle2d"));
	EXPECT_TRUE(switches.draw2d);

	// on and off set the state and do not flip it, but the answer is still the state before: with
	// draw2d true, on answers true and leaves it true.
	const struct
	{
		bool before;
		const char* args;
		bool after;
	} cases[] = {
	    {false, "on", true},
	    {true, "on", true},
	    {true, "off", false},
	    {false, "off", false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.args);
		switches.draw2d = c.before;
		EXPECT_EQ(Call("Toggle2d", c.args), c.before);
		EXPECT_EQ(switches.draw2d, c.after);
	}
}

TEST_F(LibDebug, MetricsMode)
{
	Script::SDiagnosticSwitches& switches = Script::DiagnosticSwitches();
	switches.metricsMode = 0;
	// The steps run in order, each from the mode the last one left: 0, 1, 0, 5, 0. A call without
	// a mode turns 5 into 0, not just 1 into 0.
	const struct
	{
		const char* args;
		int mode;
	} steps[] = {
	    {"", 1},
	    {"", 0},
	    {"mode = 5", 5},
	    {"", 0},
	};
	for (const auto& step : steps)
	{
		SCOPED_TRACE(step.args);
		EXPECT_TRUE(Call("ToggleMetrics", step.args));
		EXPECT_EQ(switches.metricsMode, step.mode);
		// The getter hands its value back as the local variable mode, not through its answer.
		const LibTest::SCallResult mode = world.Call("GetMetricsMode", "");
		EXPECT_EQ(LibTest::Describe(&mode.locals), world.Expect("mode = " + std::to_string(step.mode)));
	}
}

TEST_F(LibDebug, PrintAndWarningSwitches)
{
	Script::SDiagnosticSwitches& switches = Script::DiagnosticSwitches();
	// The two functions treat an empty call in opposite ways: EnableScriptPrintf turns its switch
	// on, SetGlobalPrintfEnabledStatus turns its switch off.
	EXPECT_TRUE(Call("EnableScriptPrintf", "0"));
	EXPECT_FALSE(switches.scriptPrintf);
	EXPECT_TRUE(Call("EnableScriptPrintf"));
	EXPECT_TRUE(switches.scriptPrintf);
	EXPECT_TRUE(Call("SetGlobalPrintfEnabledStatus", "true"));
	EXPECT_TRUE(switches.globalPrintf);
	EXPECT_TRUE(Call("SetGlobalPrintfEnabledStatus"));
	EXPECT_FALSE(switches.globalPrintf);

	// The order matters: loud comes after assert to show that the level is kept, and the last
	// call, without a level, sets None over warn.
	const struct
	{
		const char* args;
		Script::EScriptWarningLevel level;
	} levels[] = {
	    {"level = assert", Script::EScriptWarningLevel::Assert},
	    // Another word leaves the level.
	    {"level = loud", Script::EScriptWarningLevel::Assert},
	    {"level = warn", Script::EScriptWarningLevel::Warn},
	    {"", Script::EScriptWarningLevel::None},
	};
	for (const auto& c : levels)
	{
		SCOPED_TRACE(c.args);
		EXPECT_TRUE(Call("SetScriptWarningLevel", c.args));
		EXPECT_EQ(switches.warningLevel, c.level);
	}

	// Cleared first, so that a true afterwards can only come from the call.
	switches.lookUpNotInMainThreadTest = false;
	EXPECT_TRUE(Call("EnableLookUpSymbolNotInMainThreadTest"));
	EXPECT_TRUE(switches.lookUpNotInMainThreadTest);
}

// "off" silences the duplicate-symbol warning and makes the symbol table keep replaced symbols.
TEST_F(LibDebug, DuplicateSymbolWarning)
{
	EXPECT_TRUE(Call("EnableDuplicateSymbolWarning", "off"));
	EXPECT_FALSE(Script::DiagnosticSwitches().duplicateSymbolWarning);
	EXPECT_TRUE(world.table.GetKeepReplacedSymbols());
	// Without an argument the warning comes back and the table stops keeping replaced symbols, so
	// the two settings always move in opposite directions here.
	EXPECT_TRUE(Call("EnableDuplicateSymbolWarning"));
	EXPECT_TRUE(Script::DiagnosticSwitches().duplicateSymbolWarning);
	EXPECT_FALSE(world.table.GetKeepReplacedSymbols());
}

TEST_F(LibDebug, AssertionMessagesGoThroughTheFormatRoutine)
{
	// Longer than the message buffer, whose last character is kept for the closing zero. The
	// newline that ends the other messages is cut off with the rest.
	const std::string longMessage(2000, 'm');
	const std::string longArgs = "'" + longMessage + "'";
	// A float put in through a placeholder gets three decimals, a bare one gets six. A newline is
	// added even to a message that came out empty, but a call without arguments leaves no text at
	// all.
	const struct
	{
		const char* args;
		std::string message;
	} cases[] = {
	    {"\"Score %a\" a = 5", "Score 5\n"},
	    {"'Narrow %a' a = 1.5", "Narrow 1.500\n"},
	    // A placeholder naming no parameter leaves an empty message.
	    {"'Lost %b'", "\n"},
	    {"7", "7\n"},
	    {"2.5", "2.500000\n"},
	    {"", ""},
	    // The message buffer keeps what fits.
	    {longArgs.c_str(), longMessage.substr(0, Script::kDebugTextSize - 1)},
	};
	// Both functions must build the same text, return to the caller and answer true: an assertion
	// does not stop the script here.
	for (const char* function : {"ScriptAssert", "SoftAssert"})
	{
		for (const auto& c : cases)
		{
			SCOPED_TRACE(std::string(function) + " " + c.args);
			EXPECT_TRUE(Call(function, c.args));
			EXPECT_EQ(Script::LastDebugText(), c.message);
		}
	}
}

TEST_F(LibDebug, DumpBuildsNameAndValue)
{
	// Dump is given only a checksum, so the name has to be in the table before it can print dumped
	// and not a number.
	Script::InitChecksumNameTable(true);
	Script::AddChecksumName(Name("dumped"), "dumped");
	EXPECT_TRUE(Call("Dump", "dumped", "dumped = 5"));
	EXPECT_STREQ(Script::LastDebugText(), "dumped=5");
	EXPECT_TRUE(Call("Dump", "dumped", "dumped = 'text'"));
	EXPECT_STREQ(Script::LastDebugText(), "dumped=text");
	// A variable that does not exist is reported in the text, and the answer is still true.
	EXPECT_TRUE(Call("Dump", "dumped", "other = 1"));
	EXPECT_STREQ(Script::LastDebugText(), "dumped=[!! DOES NOT EXIST !!]");
}

// ("Printf" is the test world's call counter here, so it is left out.)
TEST_F(LibDebug, AnsweringFunctions)
{
	// Called without arguments, even those that normally take some, such as Dump. Each must cope
	// with that and answer true.
	for (const char* function : {"PrintStruct",
	                             "PrintStructToFile",
	                             "PrintScriptInfo",
	                             "ScriptUsageSoftAssert",
	                             "IfDebugOn",
	                             "IfDebugOff",
	                             "Dump",
	                             "DumpScripts",
	                             "DumpProxims",
	                             "DumpProximTriggers",
	                             "PrintChecksumTableUsage",
	                             "EnableStrictStringQuotes",
	                             "Test",
	                             "AnalyzeGlobalComponentUsage",
	                             "DumpCompositeObjects",
	                             "StartProfiler",
	                             "StopProfiler",
	                             "ProfileTime",
	                             "PrintObjectProfiler",
	                             "ResetObjectProfiler",
	                             "StartObjectProfiler",
	                             "StopObjectProfiler",
	                             "ProfileHavok",
	                             "GetCurrentFeelerStats",
	                             "PrintPrefixedNodes",
	                             "OnReload",
	                             "LoadDBG"})
		EXPECT_TRUE(Call(function)) << function;
	EXPECT_FALSE(Call("GetCCallstack"));
}

TEST_F(LibDebug, GetCCallstackFailsAnIf)
{
	// The same answer seen from a script: a true from GetCCallstack would enter the if and make
	// RunScript return true.
	world.Load("script callstack_known\n if GetCCallstack\n return true\n endif\n return false\nendscript\n");
	EXPECT_FALSE(Script::RunScript(Name("callstack_known"), nullptr));
}

} // namespace LibDebugTests
