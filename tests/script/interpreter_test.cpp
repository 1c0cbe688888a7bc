#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem_alloc.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "interpreter_test_util.h"
#include "log_capture.h"
#include "qb_writer.h"

namespace InterpreterTests
{

using namespace ScriptTest;

struct SExpect
{
	const char* name;
	int32_t value;
};

struct SBehaviour
{
	const char* title;
	const char* source; // defines "main" and what it calls
	std::vector<SExpect> integers;
	std::vector<const char*> absent;
};

// Runs "main" to completion and hands back its script (its parameters stay readable).
std::unique_ptr<Script::CScript> RunMain(const Script::CStruct* params = nullptr)
{
	auto script = std::make_unique<Script::CScript>();
	EXPECT_TRUE(script->SetScript(Name("main"), params, nullptr));
	for (int i = 0; i < 100 && script->Update() != Script::EUpdateResult::Finished; ++i)
	{
	}
	EXPECT_FALSE(script->IsRunning());
	return script;
}

const SBehaviour kBehaviours[] = {
    {"assignments",
     "script main\n a = 1\n b = (2 + 3)\n c = <a>\n a = 7\nendscript\n",
     {{"a", 7}, {"b", 5}, {"c", 1}},
     {}},
    {"missing parameter leaves the variable", "script main\n x = 4\n x = <nothing>\nendscript\n", {{"x", 4}}, {}},
    {"defaults and call values",
     "script add x=10 y=20\n return sum=(<x> + <y>)\nendscript\n"
     "script main\n add y=3\n r = <sum>\nendscript\n",
     {{"r", 13}},
     {}},
    {"callee locals stay in the callee",
     "script inner\n local = 1\nendscript\nscript main\n inner\n after = 1\nendscript\n",
     {{"after", 1}},
     {"local"}},
    {"return true makes if true",
     "script yes\n return true\nendscript\nscript no\n return false\nendscript\n"
     "script plain\n return\nendscript\nscript ends\nendscript\n"
     "script main\n if yes\n a = 1\n else\n a = 2\n endif\n if no\n b = 1\n else\n b = 2\n endif\n"
     " if plain\n c = 1\n else\n c = 2\n endif\n if ends\n d = 1\n else\n d = 2\n endif\n"
     " if not no\n e = 1\n endif\nendscript\n",
     {{"a", 1}, {"b", 2}, {"c", 2}, {"d", 2}, {"e", 1}},
     {}},
    {"script functions in conditions",
     "script main\n if CanPop v=1\n a = 1\n endif\n if CanPop v=0\n b = 1\n else\n b = 2\n endif\n"
     " if not CanPop v=0\n c = 1\n endif\nendscript\n",
     {{"a", 1}, {"b", 2}, {"c", 1}},
     {}},
    {"elseif chain",
     "script pick\n if (<x> = 1)\n return r=1\n elseif (<x> = 2)\n return r=2\n elseif (<x> = 3)\n return r=3\n"
     " else\n return r=4\n endif\nendscript\n"
     "script main\n pick x=3\n a = <r>\n pick x=2\n b = <r>\n pick x=9\n c = <r>\n pick x=1\n d = <r>\nendscript\n",
     {{"a", 3}, {"b", 2}, {"c", 4}, {"d", 1}},
     {}},
    {"expression statements as conditions",
     "script main\n if (0)\n a = 1\n else\n a = 2\n endif\n if (3 > 2)\n b = 1\n endif\nendscript\n",
     {{"a", 2}, {"b", 1}},
     {}},
    {"switch with fall-through and default",
     "script sw\n switch <v>\n case 1\n case 2\n return r=12\n case 3\n return r=3\n default\n return r=0\n endswitch\n"
     "endscript\nscript main\n sw v=2\n a = <r>\n sw v=1\n b = <r>\n sw v=3\n c = <r>\n sw v=7\n d = <r>\nendscript\n",
     {{"a", 12}, {"b", 12}, {"c", 3}, {"d", 0}},
     {}},
    {"switch without a match or default goes on after endswitch",
     "script main\n r = 5\n switch 9\n case 1\n r = 1\n endswitch\n after = 1\nendscript\n",
     {{"r", 5}, {"after", 1}},
     {}},
    {"nested switch is passed over",
     "script main\n switch 2\n case 1\n switch 2\n case 2\n r = 99\n endswitch\n case 2\n r = 2\n "
     "endswitch\nendscript\n",
     {{"r", 2}},
     {}},
    {"counted loop", "script main\n n = 0\n begin\n n = (<n> + 1)\n repeat 3\nendscript\n", {{"n", 3}}, {}},
    {"loop until break",
     "script main\n n = 0\n begin\n n = (<n> + 1)\n if (<n> = 5)\n break\n endif\n repeat\n after = 1\nendscript\n",
     {{"n", 5}, {"after", 1}},
     {}},
    {"break leaves only the inner loop",
     "script main\n o = 0\n begin\n i = 0\n begin\n i = (<i> + 1)\n if (<i> = 2)\n break\n endif\n repeat\n"
     " o = (<o> + 1)\n repeat 3\nendscript\n",
     {{"o", 3}, {"i", 2}},
     {}},
    {"return from inside a loop of a callee",
     "script find\n n = 0\n begin\n n = (<n> + 1)\n if (<n> = 4)\n return found=<n>\n endif\n repeat\nendscript\n"
     "script main\n begin\n find\n repeat 2\n r = <found>\nendscript\n",
     {{"r", 4}},
     {}},
    {"recursion",
     "script fact\n if (<n> < 2)\n return f=1\n endif\n fact n=(<n> - 1)\n return f=(<f> * <n>)\nendscript\n"
     "script main\n fact n=6\n r = <f>\nendscript\n",
     {{"r", 720}},
     {}},
    {"unknown statements yield true",
     "script main\n if NoSuchFunctionHere\n a = 1\n endif\nendscript\n",
     {{"a", 1}},
     {}},
    {"call on an object that does not exist passes its line",
     "script main\n nobody:DoSomething a=1\n b = 2\nendscript\n",
     {{"b", 2}},
     {}},
};

class InterpreterBehaviour : public testing::TestWithParam<SBehaviour>
{
};

TEST_P(InterpreterBehaviour, ParametersAfterRun)
{
	const SBehaviour& row = GetParam();
	CScriptWorld world;
	world.Load(row.source);
	std::unique_ptr<Script::CScript> script = RunMain();
	ASSERT_NE(script->GetParams(), nullptr);
	EXPECT_FALSE(script->WasStoppedMalformed());
	for (const SExpect& expect : row.integers)
	{
		int32_t value = -12345;
		EXPECT_TRUE(script->GetParams()->GetInteger(Name(expect.name), &value)) << expect.name;
		EXPECT_EQ(value, expect.value) << expect.name;
	}
	for (const char* name : row.absent)
		EXPECT_FALSE(script->GetParams()->HasComponentNamed(Name(name))) << name;
	EXPECT_EQ(world.cache.RecentCount(), world.cache.EntryCount()) << "every script released";
}

INSTANTIATE_TEST_SUITE_P(Rows, InterpreterBehaviour, testing::ValuesIn(kBehaviours),
                         [](const testing::TestParamInfo<SBehaviour>& info)
                         {
	                         std::string name;
	                         for (const char* c = info.param.title; *c != 0; ++c)
		                         name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
	                         return name;
                         });

TEST(Interpreter, ScriptFunctionsAreCalledWithTheirScript)
{
	CScriptWorld world;
	world.Load("script c\n Printf\nendscript\nscript b\n c\nendscript\nscript a\n b\nendscript\n"
	           "script main\n Printf\n a\nendscript\n");
	std::unique_ptr<Script::CScript> script = RunMain();
	EXPECT_EQ(CallLog().printfCalls, 2);
	EXPECT_EQ(CallLog().deepestFrames, 3);
	// The third nested call moved the frames to the heap array; stopping freed it.
	EXPECT_TRUE(CallLog().sawHeapFrames);
	script->ClearScript();
	EXPECT_FALSE(script->UsesHeapFrames());
	EXPECT_EQ(script->GetFrameCount(), 0);
}

TEST(Interpreter, RunScriptResultIsReturnTrue)
{
	CScriptWorld world;
	world.Load("script yes\n return true\nendscript\nscript no\n a = 1\nendscript\n");
	EXPECT_TRUE(Script::RunScript(Name("yes"), nullptr));
	EXPECT_FALSE(Script::RunScript(Name("no"), nullptr));
	EXPECT_FALSE(Script::RunScript(Name("missing"), nullptr));
	Script::CStruct args;
	args.AddInteger(Name("v"), 1);
	EXPECT_TRUE(Script::RunScript(Name("CanPop"), &args));
	Script::CStruct result;
	EXPECT_TRUE(Script::RunScriptGetResult(Name("no"), nullptr, nullptr, &result));
	int32_t a = 0;
	EXPECT_TRUE(result.GetInteger(Name("a"), &a));
	EXPECT_EQ(a, 1);
}

TEST(Interpreter, OnExitScriptsRunWhenTheLevelEnds)
{
	CScriptWorld world;
	world.Load("script bye\n Printf\nendscript\nscript main\n a = 1\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	script.SetOnExitScript(Name("bye"), nullptr);
	EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
	EXPECT_EQ(CallLog().printfCalls, 1);

	// Stopping a script runs the on-exit script of its level as well.
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	script.SetOnExitScript(Name("bye"), nullptr);
	script.ClearScript();
	EXPECT_EQ(CallLog().printfCalls, 2);
}

TEST(Interpreter, UnknownScriptDoesNotStart)
{
	CScriptWorld world;
	Script::CScript script;
	EXPECT_FALSE(script.SetScript(Name("missing"), nullptr, nullptr));
	EXPECT_FALSE(script.IsRunning());
	EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
}

TEST(InterpreterFaults, EndlessRecursionStopsAtTheFrameLimit)
{
	CScriptWorld world;
	world.Load("script deep\n Printf\n deep\nendscript\nscript main\n deep\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
	EXPECT_TRUE(script.WasStoppedMalformed());
	EXPECT_EQ(CallLog().deepestFrames, Script::CScript::kMaxFrames);
	EXPECT_EQ(script.GetFrameCount(), 0);
	EXPECT_EQ(world.cache.GetUsage(Name("deep")), 0);
}

TEST(InterpreterFaults, EleventhOpenLoopStopsTheScript)
{
	CScriptWorld world;
	std::string source = "script main\n";
	for (int i = 0; i < 11; ++i)
		source += " begin\n";
	source += " Printf\n";
	for (int i = 0; i < 11; ++i)
		source += " repeat 1\n";
	source += "endscript\nscript ten\n";
	for (int i = 0; i < 10; ++i)
		source += " begin\n";
	source += " Printf\n";
	for (int i = 0; i < 10; ++i)
		source += " repeat 1\n";
	source += "endscript\n";
	world.Load(source);
	std::unique_ptr<Script::CScript> script = RunMain();
	EXPECT_TRUE(script->WasStoppedMalformed());
	EXPECT_EQ(CallLog().printfCalls, 0);

	Script::CScript ten;
	ASSERT_TRUE(ten.SetScript(Name("ten"), nullptr, nullptr));
	EXPECT_EQ(ten.Update(), Script::EUpdateResult::Finished);
	EXPECT_FALSE(ten.WasStoppedMalformed());
	EXPECT_EQ(CallLog().printfCalls, 1);
}

TEST(InterpreterFaults, TokensThatDoNotAdvanceStopTheScript)
{
	CScriptWorld world;
	const uint8_t end = Script::ToByte(Script::EToken::EndScript);
	const std::vector<std::vector<uint8_t>> streams = {
	    {1, 62, 73, 0, 0, 1, end},                           // a case label reached in sequence
	    {1, 37, 1, end},                                     // a code that is never produced
	    {1, 16, 1, end},                                     // a code that cannot be stepped over
	    {1, 22, 1, 2},                                       // a name cut short
	    {1, 71, 0xF0, 0x7F, 14, 23, 0, 0, 0, 0, 15, 1, end}, // a failing if whose target is outside
	    {1, 34, 1, end},                                     // a break outside any loop
	    {1, 33, 1, end},                                     // a repeat without begin
	};
	for (const std::vector<uint8_t>& stream : streams)
	{
		Script::CScript script;
		ASSERT_TRUE(script.SetScriptCopy(Name("bad"), stream, nullptr, nullptr));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
		EXPECT_TRUE(script.WasStoppedMalformed()) << int(stream[1]);
	}
}

// A called script shares the loop stack with its callers. A repeat of its own without a begin of its own must not
// count down the caller's loop, met on the loop's first pass or a later one; a break of its own must not pop the
// caller's loop, whose entry a begin of the callee's would then take over. Either left the caller's loop never ending.
TEST(InterpreterFaults, ACalledScriptCannotEndOrCountItsCallersLoop)
{
	const uint8_t eol = 1;
	const uint8_t repeat = Script::ToByte(Script::EToken::Repeat);
	const uint8_t end = Script::ToByte(Script::EToken::EndScript);
	struct SCase
	{
		const char* main;
		std::vector<uint8_t> stray;
		bool refused; // stopped as a repeat without begin; otherwise main's loop runs its three passes
	};
	const SCase cases[] = {
	    {"script main\n begin\n  stray\n repeat 3\nendscript\n", {eol, repeat, eol, end}, true},
	    {"script main\n begin\n  if (<n> = 1)\n   stray\n  endif\n  n = 1\n repeat 3\nendscript\n",
	     {eol, repeat, eol, end},
	     true},
	    {"script main\n begin\n  stray\n  Printf\n repeat 3\nendscript\n",
	     {eol, Script::ToByte(Script::EToken::Break), eol, repeat, eol, Script::ToByte(Script::EToken::Begin), eol,
	      repeat, Script::ToByte(Script::EToken::Integer), 1, 0, 0, 0, eol, end},
	     false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.main);
		CScriptWorld world;
		world.Load(c.main);
		ASSERT_TRUE(Script::AddCompressedScript(Name("stray"), 2, Script::TokenBytes(c.stray), 0));
		const LogTest::CLogCapture log;
		Script::CStruct params;
		params.AddInteger(Name("n"), 0);
		std::unique_ptr<Script::CScript> script = RunMain(&params);
		EXPECT_EQ(script->WasStoppedMalformed(), c.refused) << log.Text();
		// The cache keeps the stop, naming the script whose code stopped and the one the run began with.
		EXPECT_EQ(world.cache.GetStopped().size(), c.refused ? 1u : 0u);
		if (c.refused)
		{
			EXPECT_TRUE(log.Contains("repeat without begin")) << log.Text();
			EXPECT_EQ(world.cache.GetStopped()[0].name, Name("stray"));
			EXPECT_EQ(world.cache.GetStopped()[0].base, Name("main"));
		}
		else
			EXPECT_EQ(CallLog().printfCalls, 3);
	}
}

// A payload that does not decode is refused: the script does not run, and a script that calls it stops there (a
// loop around the call, waiting only in what it calls, would otherwise run on for ever within one update).
TEST(InterpreterFaults, PayloadThatDoesNotDecodeIsRefused)
{
	CScriptWorld world;
	// Raw length 40, stored 3 bytes: a flag byte with two literals decodes to far fewer bytes.
	auto* payload = static_cast<uint8_t*>(Mem::AlignedAlloc(15));
	const uint32_t header[3] = {1, 40, 3};
	std::memcpy(payload, header, sizeof(header));
	payload[12] = 0x03;
	payload[13] = 1;
	payload[14] = 36;
	Script::CSymbolTableEntry* symbol = world.table.NewSymbol(Name("broken"));
	symbol->SetType(Script::ESymbolType::Script);
	symbol->value.script = payload;
	EXPECT_TRUE(world.cache.GetScript(Name("broken")).empty());
	EXPECT_FALSE(world.cache.IsCached(Name("broken")));
	EXPECT_FALSE(Script::RunScript(Name("broken"), nullptr));

	world.Load("script main\n begin\n  broken\n  Printf\n repeat 50\nendscript\n");
	const LogTest::CLogCapture log;
	std::unique_ptr<Script::CScript> script = RunMain();
	EXPECT_TRUE(script->WasStoppedMalformed());
	EXPECT_EQ(CallLog().printfCalls, 0);
	ASSERT_EQ(world.cache.GetStopped().size(), 1u);
	EXPECT_EQ(world.cache.GetStopped()[0].name, Name("main"));
	EXPECT_EQ(world.cache.GetRefused(), std::vector<uint32_t>{Name("broken")});
	EXPECT_TRUE(log.Contains("call of a script that cannot be loaded in script ")) << log.Text();
}

// A script asked for that is missing because the script file that held it was refused whole is noted in the cache
// with that file, for a program that cannot go on without it; a peer's request, or a name the file did not hold, is
// not.
TEST(InterpreterFaults, AScriptOfARefusedFileIsNotedWhenAskedFor)
{
	struct SCase
	{
		const char* what;
		void (*ask)();
		bool noted;
	};
	const SCase cases[] = {
	    {"spawned", [] { Script::SpawnScript(Name("flow"), nullptr, Script::SSpawnOptions{}); }, true},
	    {"run", [] { Script::RunScript(Name("flow"), nullptr); }, true},
	    {"called", [] { RunMain(); }, true},
	    {"run for a peer",
	     [] { Script::RunScript(Name("flow"), nullptr, nullptr, false, Script::ERunSource::Network); }, false},
	    {"another name", [] { Script::RunScript(Name("elsewhere"), nullptr); }, false},
	};
	std::vector<uint8_t> menus = Qb::WriteImage(std::vector<Qb::SRecord>{
	    {Name("flow"), Name("scripts\\menus.qb"), Qb::SValue::ScriptPayload(1, 8, {1, 2, 3})}});
	menus[4] = 0x7F; // the end offset past the file
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CScriptWorld world;
		Script::CQbLoader loader(world.table);
		const Script::CQbLoader::CScope loaderScope(loader);
		ASSERT_EQ(loader.LoadFromBuffer(Name("scripts\\menus.qb"), menus, 0, "scripts\\menus.qb"), nullptr);
		world.Load("script main\n flow\nendscript\n");
		c.ask();
		Script::UpdateSpawnedScripts();
		ASSERT_EQ(world.cache.GetMissing().size(), c.noted ? 1u : 0u);
		if (c.noted)
		{
			EXPECT_EQ(world.cache.GetMissing()[0].name, Name("flow"));
			EXPECT_EQ(world.cache.GetMissing()[0].file, "scripts\\menus.qb");
		}
	}
}

} // namespace InterpreterTests
