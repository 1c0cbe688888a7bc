// The script-control family of the script-function library: waits, blocks, jumps, spawning, spawn limits and the
// no-repeat ring, killing, pausing, list queries, script files and event handlers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "lib_run_fixture.h"
#include "qb_writer.h"

namespace LibControlTests
{

using LibTest::CRunWorld;
using LibTest::Name;
using Script::EWaitKind;

// Calls script functions by name, with their arguments as script text, and checks what they leave
// behind: the caller's wait, name and parameters, the spawned scripts, a placement's kill list or
// an event table's log. Each test builds its own CRunWorld and loads its scripts before it starts
// or spawns them. Scripts that Block stay alive for later checks, while those that only Printf end
// in one update and are counted through the call log. Clocks are set by hand, so time moves only
// where a test moves it.
constexpr const char* kScripts = "script caller\n Printf\nendscript\n"
                                 "script idle\n Block\nendscript\n"
                                 "script quick\n Printf\nendscript\n"
                                 "script target\n Printf\nendscript\n"
                                 "script other\n Block\nendscript\n";

// The meaning of value depends on kind: it is compared as a whole count for Frames and OnePerPass
// and as a float for the other kinds.
struct SWaitCase
{
	const char* args;
	uint32_t extraFlag; // an unnamed flag known only by its checksum; 0 = none
	EWaitKind kind;
	float value; // seconds, frames or passes, or milliseconds past the game clock for a deadline
};

TEST(LibControl, WaitInEveryUnit)
{
	CRunWorld world;
	world.Load(kScripts);
	// A clock that is not at zero tells a deadline from a duration: 1 second becomes 5000 + 1000 =
	// 6000, and 3 frames become 5000 + 49 = 5049.
	world.waitClock.gameTimeMs = 5000;
	// A number without a unit is in milliseconds, so 2000 gives 2 seconds. A fractional frame
	// count is cut, not rounded (2.7 gives 2), and a negative time becomes a wait of 0.
	const SWaitCase cases[] = {
	    {"2 seconds", 0, EWaitKind::GameSeconds, 2.0f},
	    {"2 second", 0, EWaitKind::GameSeconds, 2.0f},
	    {"2000", 0, EWaitKind::GameSeconds, 2.0f},
	    // 3 * 16.666666 = 49.99, truncated to whole milliseconds.
	    {"3 frames", 0, EWaitKind::GameSeconds, 0.049f},
	    {"1 frame", 0, EWaitKind::GameSeconds, 0.016f},
	    {"1 second ignoreslomo", 0, EWaitKind::RealSeconds, 1.0f},
	    {"500 ignoreslomo", 0, EWaitKind::RealSeconds, 0.5f},
	    {"5 gameframes", 0, EWaitKind::Frames, 5.0f},
	    {"5 gameframe", 0, EWaitKind::Frames, 5.0f},
	    {"2.7 game", 0, EWaitKind::Frames, 2.0f},
	    {"1 second", Script::LibKey::kWaitOnGameClock, EWaitKind::Deadline, 6000.0f},
	    {"3 frames", Script::LibKey::kWaitOnGameClock, EWaitKind::Deadline, 5049.0f},
	    {"3", Script::LibKey::kWaitOnePerPass, EWaitKind::OnePerPass, 3.0f},
	    {"-2 seconds", 0, EWaitKind::GameSeconds, 0.0f},
	};
	for (const SWaitCase& c : cases)
	{
		SCOPED_TRACE(c.args);
		// A new script for each case, so that a wait left by the case before cannot pass for this
		// one.
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("caller"), nullptr, nullptr));
		Script::CStruct flag;
		// Key 0 makes the checksum a nameless flag, which the argument text cannot spell here
		// because only its checksum is known. In the other cases the struct stays empty.
		if (c.extraFlag != 0)
			flag.AddChecksum(0, c.extraFlag);
		EXPECT_TRUE(world.CallOn(&script, "Wait", c.args, &flag));
		const Script::CWait& wait = script.GetWait();
		EXPECT_EQ(wait.GetKind(), c.kind);
		// Frames and passes are read as whole numbers through GetCount. A deadline is read through
		// GetSeconds like the timed waits, although its value is in milliseconds: 6000, not 6.
		if (c.kind == EWaitKind::Frames || c.kind == EWaitKind::OnePerPass)
			EXPECT_EQ(wait.GetCount(), static_cast<int32_t>(c.value));
		else
			EXPECT_FLOAT_EQ(wait.GetSeconds(), c.value);
	}
}

TEST(LibControl, BlockWaitsForTheNamedEvent)
{
	CRunWorld world;
	world.Load(kScripts);
	// Declared before the script, so it is still there when the script is destroyed.
	SpawnTest::CFakeTracker tracker;
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("caller"), nullptr, nullptr));
	EXPECT_TRUE(world.CallOn(&script, "Block", "untilevent = hit"));
	EXPECT_TRUE(script.IsWaitingForEvent());
	EXPECT_TRUE(tracker.Has(Name("hit"), &script));
	// A second Block replaces the first. The script must leave the list for hit, or an event it no
	// longer waits for could still reach it.
	EXPECT_TRUE(world.CallOn(&script, "Block", "type = miss"));
	EXPECT_TRUE(tracker.Has(Name("miss"), &script));
	EXPECT_FALSE(tracker.Has(Name("hit"), &script));
	// Not interrupted: nothing to unblock, the wait stays.
	EXPECT_TRUE(world.CallOn(&script, "UnBlockInterruptedScript", ""));
	EXPECT_TRUE(script.IsWaitingForEvent());
	// Ends the wait for miss by hand, so the script is not destroyed while it is still registered
	// with the tracker.
	script.ClearWait();
}

TEST(LibControl, GotoRestartsAsAnotherScript)
{
	CRunWorld world;
	world.Load(kScripts);
	struct SCase
	{
		const char* function;
		const char* args;
		const char* nameAfter;
		const char* paramsAfter;
	};
	// The cases differ in what happens to the old a = 5: Goto drops it for the new parameters,
	// GotoPreserveParams merges the new ones into it, and GotoRandomScript starts with none. The
	// array has a single name, which makes the random choice predictable.
	const SCase cases[] = {
	    {"Goto", "target params = {v = 1}", "target", "v = 1"},
	    {"GotoPreserveParams", "target params = {v = 1}", "target", "a = 5 v = 1"},
	    {"GotoPreserveParams", "target", "target", "a = 5"},
	    {"GotoRandomScript", "[target]", "target", ""},
	    // An empty array, or one of other values than names, does nothing.
	    {"GotoRandomScript", "[]", "caller", "a = 5"},
	    {"GotoRandomScript", "[1 2]", "caller", "a = 5"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.function) + " " + c.args);
		const std::unique_ptr<Script::CStruct> start = world.Params("a = 5");
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("caller"), start.get(), nullptr));
		EXPECT_TRUE(world.CallOn(&script, c.function, c.args));
		// The jump happens inside the same CScript object, so name and parameters are read from
		// the script that made the call.
		EXPECT_EQ(script.GetName(), Name(c.nameAfter));
		EXPECT_EQ(LibTest::Describe(script.GetParams()), world.Expect(c.paramsAfter));
	}
}

TEST(LibControl, SpawnFunctionsRunAtOnceOrLater)
{
	CRunWorld world;
	world.Load(kScripts);
	struct SCase
	{
		const char* function;
		const char* args;
		uint32_t extra; // an integer under the run-at-once key; 0 = not given
		int printfCalls;
		int spawnedAfter;
	};
	// SpawnScriptNow runs the first update inside the call, so quick has printed and gone by the
	// time the call returns. SpawnScriptLater and SpawnScript only list the script (0 prints, 1
	// spawned), unless SpawnScript gets the run-at-once integer.
	const SCase cases[] = {
	    // A script that ends in its first update leaves no script behind.
	    {"SpawnScriptNow", "quick", 0, 1, 0},   {"SpawnScriptNow", "idle", 0, 0, 1},
	    {"SpawnScriptLater", "quick", 0, 0, 1}, {"SpawnScript", "quick", 0, 0, 1},
	    {"SpawnScript", "quick", 1, 1, 0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.function) + " " + c.args);
		// The call log outlives a case. Without this reset the one Printf of the first case would
		// be counted in the second, which expects 0.
		ScriptTest::CallLog() = {};
		Script::CStruct extra;
		if (c.extra != 0)
			extra.AddInteger(Script::LibKey::kRunAtOnce, static_cast<int32_t>(c.extra));
		EXPECT_TRUE(world.CallOn(nullptr, c.function, c.args, &extra));
		EXPECT_EQ(ScriptTest::CallLog().printfCalls, c.printfCalls);
		EXPECT_EQ(Script::CountSpawnedScripts(), c.spawnedAfter);
		// The cases share one world, so the list has to be empty again: an idle left here would
		// raise the next case's count from 1 to 2.
		Script::DeleteSpawnedScripts();
		Script::UpdateSpawnedScripts();
	}
}

TEST(LibControl, SpawnedScriptTakesTheCallersOptionsAndSourceFile)
{
	CRunWorld world;
	world.Load(kScripts);
	Script::CScript caller;
	ASSERT_TRUE(caller.SetScript(Name("caller"), nullptr, nullptr));
	// The arguments below give no trigger node, so a 12 on the spawned script can only come from
	// the caller.
	caller.SetTriggerNode(12);
	// The checksum of the file the caller's symbol belongs to. It is what the spawned script must
	// carry and what the kill below goes by.
	const uint32_t source = Script::ResolveSymbol(Name("caller"))->source;

	EXPECT_TRUE(world.CallOn(&caller, "SpawnScript",
	                         "idle id = tag7 callback = quick callbackparams = {c = 1} params = {p = 2}"));
	Script::CScript* spawned = Script::FindSpawnedScriptWithId(Name("tag7"));
	ASSERT_NE(spawned, nullptr);
	EXPECT_EQ(spawned->GetTriggerNode(), 12);
	EXPECT_EQ(spawned->GetCallback(), Name("quick"));
	EXPECT_EQ(LibTest::Describe(spawned->GetCallbackParams()), world.Expect("c = 1"));
	EXPECT_EQ(LibTest::Describe(spawned->GetParams()), world.Expect("p = 2"));
	EXPECT_EQ(spawned->GetSourceChecksum(), source);
	// Killing by the caller's file also kills what it spawned.
	Script::KillSpawnedScriptsWithId(source);
	// The script has the id tag7 but is found by its source checksum. The old pointer is still
	// read here, so a kill has to stop the script and leave the object in place for now.
	EXPECT_FALSE(spawned->IsRunning());

	// With this flag the spawned script does not take over the caller's source: it carries 0 where
	// the first one carried the caller's file.
	Script::CStruct keepOwn;
	keepOwn.AddChecksum(0, Script::LibKey::kKeepOwnSource);
	EXPECT_TRUE(world.CallOn(&caller, "SpawnScriptLater", "idle id = tag8", &keepOwn));
	ASSERT_NE(Script::FindSpawnedScriptWithId(Name("tag8")), nullptr);
	EXPECT_EQ(Script::FindSpawnedScriptWithId(Name("tag8"))->GetSourceChecksum(), 0u);
}

// Object positions and a camera for the "furthest" modes.
class CFakePlacement final : public Script::IObjectPlacement
{
public:
	// Looks the object up by its id. An object without an entry in positions gives false and
	// leaves the output untouched.
	bool GetObjectPosition(const Script::IScriptObject& object, Mth::Vector* position) override
	{
		auto found = positions.find(object.GetId());
		if (found == positions.end())
			return false;
		*position = found->second;
		return true;
	}
	// Gives the same camera whatever position is asked about. With the camera at the origin, an
	// object at (10, 0, 0) is 10 units away.
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* position) override
	{
		*position = camera;
		return true;
	}
	// Only notes the id and stops no script, which is why the object modes expect all three
	// instances to run on.
	bool KillObject(Script::IScriptObject& object) override
	{
		killed.push_back(object.GetId());
		return true;
	}

	std::map<uint32_t, Mth::Vector> positions;
	Mth::Vector camera{0, 0, 0, 1};
	std::vector<uint32_t> killed;
};

TEST(LibControl, SpawnInstanceLimitsResolveTheExtraInstance)
{
	struct SCase
	{
		const char* args;
		uint32_t management; // used instead of the args' management when non-zero
		bool withPlacement;
		bool withObjects;
		bool result;
		std::vector<bool> runningAfter; // instances 1, 2, 3 (3 calls)
		std::vector<uint32_t> killedObjects;
	};
	// The calling instance counts too: three against max = 3 is within the limit, three against
	// max = 2 is one too many. The management word then picks who goes, the first for kill_oldest
	// and the caller itself for kKillSelf. An unknown word stops nobody but still answers true.
	const SCase cases[] = {
	    {"max = 3 management = kill_oldest", 0, false, false, true, {true, true, true}, {}},
	    {"max = 2 management = kill_oldest", 0, false, false, true, {false, true, true}, {}},
	    {"max = 2", Script::LibKey::kKillSelf, false, false, true, {true, true, false}, {}},
	    {"max = 2 management = something_else", 0, false, false, true, {true, true, true}, {}},
	    // Objects 1, 2, 3 stand 5, 10 and 1 units from the camera: instance 2 is farthest.
	    {"max = 2 management = kill_furthest", 0, true, true, true, {true, false, true}, {}},
	    {"max = 2 management = kill_furthest_object", 0, true, true, true, {true, true, true}, {2}},
	    {"max = 2 management = kill_oldest_object", 0, true, true, true, {true, true, true}, {1}},
	    // Scripts without objects, or no placement at all: false, nothing happens.
	    {"max = 2 management = kill_furthest", 0, true, false, false, {true, true, true}, {}},
	    {"max = 2 management = kill_furthest", 0, false, true, false, {true, true, true}, {}},
	    {"max = 2 management = kill_oldest_object", 0, false, true, false, {true, true, true}, {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.args);
		// Declared before the world that gets a reference to it, so it is destroyed after the
		// world.
		CFakePlacement placement;
		CRunWorld world(Script::NullScriptHost(), c.withPlacement ? static_cast<Script::IObjectPlacement&>(placement)
		                                                          : Script::NullObjectPlacement());
		world.Load(kScripts);
		SpawnTest::CFakeObject objects[] = {SpawnTest::CFakeObject(1), SpawnTest::CFakeObject(2),
		                                    SpawnTest::CFakeObject(3)};
		const float distances[] = {5.0f, 10.0f, 1.0f};
		Script::CScript* instances[3];
		for (int i = 0; i < 3; ++i)
		{
			// The spawn order sets the ages: instance 1 is the oldest and instance 3, which makes
			// the call below, the newest.
			instances[i] = world.Spawn("idle", static_cast<uint32_t>(i + 1));
			if (c.withObjects)
				instances[i]->SetObject(&objects[i]);
			// The instances stand on the x axis, so with the camera at the origin the x value is
			// the distance.
			if (c.withPlacement)
				placement.positions[static_cast<uint32_t>(i + 1)] = Mth::Vector(distances[i], 0, 0, 1);
		}
		Script::SpawnScript(Name("other"), nullptr); // another name does not count
		Script::CStruct management;
		if (c.management != 0)
			management.AddChecksum(Script::LibKey::kManagement, c.management);
		EXPECT_EQ(world.CallOn(instances[2], "SetSpawnInstanceLimits", c.args, &management), c.result);
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(instances[i]->IsRunning(), c.runningAfter[static_cast<size_t>(i)]) << "instance " << i + 1;
		// Without a placement the world was given the null one, so this fake's kill list would say
		// nothing about the call.
		if (c.withPlacement)
		{
			EXPECT_EQ(placement.killed, c.killedObjects);
		}
		// The objects are declared after the world and are destroyed before it, so the scripts are
		// cleared while the objects set on them still exist.
		for (Script::CScript* instance : instances)
			instance->ClearScript();
	}
}

TEST(LibControl, NoRepeatTimeStopsASecondSpawn)
{
	CRunWorld world;
	world.Load(kScripts);
	Script::CScript* first = world.Spawn("idle");
	world.clock.realMs = 1000;
	EXPECT_TRUE(world.CallOn(first, "SetSpawnedScriptNoRepeatFor", "time = 1.0"));
	EXPECT_TRUE(first->IsRunning());

	// 1999 - 1000 = 999 ms, one short of the 1.0 second asked for.
	world.clock.realMs = 1999;
	Script::CScript* second = world.Spawn("idle");
	// The function answers true even when it refuses. The refusal shows only in the calling
	// script, which is already spawned and gets stopped.
	EXPECT_TRUE(world.CallOn(second, "SetSpawnedScriptNoRepeatFor", "time = 1.0"));
	EXPECT_FALSE(second->IsRunning());

	// The refused spawn left the entry's time: a second after the first, a spawn goes on.
	world.clock.realMs = 2000;
	Script::CScript* third = world.Spawn("idle");
	EXPECT_TRUE(world.CallOn(third, "SetSpawnedScriptNoRepeatFor", "time = 1.0"));
	// Exactly 1000 ms after the first call is enough. Had the refused call at 1999 renewed the
	// entry, only 1 ms would have passed and this script would be stopped.
	EXPECT_TRUE(third->IsRunning());

	// A script that is not spawned is never limited.
	Script::CScript local;
	// It has the limited name, and the clock has not moved since the third call, so a spawned
	// script would be stopped here.
	ASSERT_TRUE(local.SetScript(Name("idle"), nullptr, nullptr));
	EXPECT_TRUE(world.CallOn(&local, "SetSpawnedScriptNoRepeatFor", "time = 1.0"));
	EXPECT_TRUE(local.IsRunning());
	local.ClearScript();
}

TEST(LibControl, NoRepeatRingKeepsThirtyNames)
{
	// Two runs on either side of the ring's size: n0 and 29 others fill its 30 entries and n0 is
	// still limited, while 30 others push n0 out.
	for (const int othersAfter : {Script::kSpawnNoRepeatEntries - 1, Script::kSpawnNoRepeatEntries})
	{
		SCOPED_TRACE(othersAfter);
		CRunWorld world;
		std::string source;
		// The bound is inclusive: n0 to n30 are 31 scripts, one more than the ring holds.
		for (int i = 0; i <= Script::kSpawnNoRepeatEntries; ++i)
			source += "script n" + std::to_string(i) + "\n Block\nendscript\n";
		world.Load(source);
		// The clock stays at 100 while the limit is 10 seconds, so no entry can run out and only
		// the ring's size can free a name.
		world.clock.realMs = 100;
		// Spawns a new instance of the named script and makes the call from it. True means it was
		// let through, false that it was stopped as a repeat.
		const auto limit = [&](const std::string& name)
		{
			Script::CScript* script = world.Spawn(name.c_str());
			world.CallOn(script, "SetSpawnedScriptNoRepeatFor", "time = 10");
			return script->IsRunning();
		};
		EXPECT_TRUE(limit("n0"));
		for (int i = 1; i <= othersAfter; ++i)
		{
			EXPECT_TRUE(limit("n" + std::to_string(i)));
		}
		// With 30 names after it, the first has left the ring and is not limited any more.
		EXPECT_EQ(limit("n0"), othersAfter == Script::kSpawnNoRepeatEntries);
	}
}

TEST(LibControl, KillPauseAndQueries)
{
	CRunWorld world;
	world.Load(kScripts);
	// a and b run the same script under different ids and o runs another, so selecting by id and
	// selecting by script name give different results.
	Script::CScript* a = world.Spawn("idle", Name("a"));
	Script::CScript* b = world.Spawn("idle", Name("b"));
	Script::CScript* o = world.Spawn("other", Name("o"));

	EXPECT_TRUE(world.CallOn(nullptr, "ScriptIsRunning", "idle"));
	EXPECT_FALSE(world.CallOn(nullptr, "ScriptIsRunning", "quick"));
	EXPECT_FALSE(world.CallOn(nullptr, "ScriptIsRunning", ""));

	// The caller is left out of the pause, or it would have stopped itself along with the others.
	EXPECT_TRUE(world.CallOn(a, "PauseSpawnedScripts", ""));
	EXPECT_FALSE(a->IsPaused());
	EXPECT_TRUE(b->IsPaused());
	EXPECT_TRUE(o->IsPaused());
	// The name frees only the scripts that run other, so b has to stay paused.
	EXPECT_TRUE(world.CallOn(nullptr, "UnPauseSpawnedScript", "other"));
	EXPECT_TRUE(b->IsPaused());
	EXPECT_FALSE(o->IsPaused());
	EXPECT_TRUE(world.CallOn(nullptr, "UnPauseSpawnedScripts", ""));
	EXPECT_FALSE(b->IsPaused());

	EXPECT_TRUE(world.CallOn(nullptr, "KillSpawnedScript", "id = b"));
	EXPECT_TRUE(a->IsRunning());
	EXPECT_FALSE(b->IsRunning());
	EXPECT_TRUE(world.CallOn(nullptr, "KillSpawnedScript", "name = idle"));
	EXPECT_FALSE(a->IsRunning());
	EXPECT_TRUE(o->IsRunning());
	// No update of the spawned list comes between the kills and this query, so a killed script
	// must stop counting at once.
	EXPECT_FALSE(world.CallOn(nullptr, "ScriptIsRunning", "idle"));
	EXPECT_TRUE(world.CallOn(nullptr, "StopAllScripts", ""));
	EXPECT_FALSE(o->IsRunning());

	SpawnTest::CFakeObject object;
	Script::CScript onObject;
	ASSERT_TRUE(onObject.SetScript(Name("caller"), nullptr, &object));
	EXPECT_TRUE(world.CallOn(&onObject, "IsObjectScript", ""));
	EXPECT_FALSE(world.CallOn(a, "IsObjectScript", ""));
	onObject.ClearScript();

	// Only the first call answers true. The third shows that the answer stays false and does not
	// alternate.
	EXPECT_TRUE(world.CallOn(nullptr, "FirstTimeThisIsCalled", ""));
	EXPECT_FALSE(world.CallOn(nullptr, "FirstTimeThisIsCalled", ""));
	EXPECT_FALSE(world.CallOn(nullptr, "FirstTimeThisIsCalled", ""));
}

// Hands out one script file and records what was asked for.
class CFakeQbSource final : public Script::IQbFileSource
{
public:
	// Succeeds for whatever path is asked, always with the same image: the integer loaded_value =
	// 5, tagged with the checksum of scripts\extra, which the test later unloads.
	bool ReadFile(const char* path, uint32_t heapName, std::vector<uint8_t>* out) override
	{
		asked.push_back(path);
		heaps.push_back(heapName);
		*out = Qb::WriteImage(std::vector<Qb::SRecord>{
		    {Name("loaded_value"), Crc::GenerateChecksumValue("scripts\\extra"), Qb::SValue::Integer(5)}});
		return true;
	}
	std::vector<std::string> asked;
	std::vector<uint32_t> heaps;
};

TEST(LibControl, LoadQBStaysInsideTheDataFolder)
{
	CRunWorld world;
	Script::CQbLoader loader(world.table);
	// Puts the loader in force for the script functions while the scope lives. It is declared
	// after the loader and so ends before it.
	Script::CQbLoader::CScope loaderScope(loader);
	CFakeQbSource source;
	loader.SetFileSource(&source);
	// Refused are a .. step with either kind of slash, a leading slash or double backslash, a
	// drive letter with or without a slash, an empty path and no path at all.
	for (const char* refused : {"'../x'", "'scripts/../../etc/passwd'", "'scripts\\..\\x'", "'..'", "'/etc/passwd'",
	                            "'\\\\server\\x'", "'C:\\x'", "'c:x'", "''", ""})
	{
		SCOPED_TRACE(refused);
		EXPECT_FALSE(world.CallOn(nullptr, "LoadQB", refused));
	}
	// The fake source would have accepted each of these paths, so an empty list shows that the
	// refusal comes before the source is asked.
	EXPECT_TRUE(source.asked.empty());

	EXPECT_TRUE(world.CallOn(nullptr, "LoadQB", "'scripts\\extra'"));
	// The loader adds the .xen ending itself, and a call that names no heap uses scriptheap.
	ASSERT_EQ(source.asked, std::vector<std::string>{"scripts\\extra.xen"});
	EXPECT_EQ(source.heaps, std::vector<uint32_t>{Name("scriptheap")});
	EXPECT_EQ(Script::GetInteger("loaded_value"), 5);
	// Two dots inside a longer name are not a step to the parent folder, so this path is accepted.
	EXPECT_TRUE(world.CallOn(nullptr, "LoadQB", "'scripts\\extra..more' heap = BottomUpHeap"));
	EXPECT_EQ(source.heaps.back(), Name("BottomUpHeap"));

	// The second load brought the same symbol again, yet one unload by the original path removes
	// it from the table.
	EXPECT_TRUE(world.CallOn(nullptr, "UnloadQB", "'scripts\\extra'"));
	EXPECT_EQ(world.table.Find(Name("loaded_value")), nullptr);
}

TEST(LibControl, EventHandlerFunctionsReachTheScriptsTable)
{
	CRunWorld world;
	world.Load(kScripts);
	world.SetGlobal("handlers", "[{call_script hit react} {switch_script miss fall}]");
	SpawnTest::CFakeTableFactory factory;
	using SpawnTest::CFakeTable;
	// The fake table logs checksums as hex text, so the expected lines are built with its own Hex
	// function.
	const auto hex = [](const char* name) { return CFakeTable::Hex(Name(name)); };
	struct SCase
	{
		const char* function;
		const char* args;
		std::vector<std::string> log;
	};
	// The order of the log lines is part of the check. Resetting from a table empties the group
	// first, then adds each entry and registers once at the end. Without a group or response the
	// handler goes to default and is a call, and v=0 stands where no v was given.
	const SCase cases[] = {
	    {"SetEventHandler",
	     "event = hit scr = react params = {v = 3}",
	     {"add " + hex("hit") + " " + hex("react") + " " + hex("default") + " call v=3", "register"}},
	    {"SetEventHandler",
	     "event = hit scr = react group = g response = switch_script",
	     {"add " + hex("hit") + " " + hex("react") + " " + hex("g") + " switch v=0", "register"}},
	    {"ResetEventHandlersFromTable",
	     "handlers group = g",
	     {"remove-group " + hex("g"), "add " + hex("hit") + " " + hex("react") + " " + hex("g") + " call v=0",
	      "add " + hex("miss") + " " + hex("fall") + " " + hex("g") + " switch v=0", "register"}},
	    {"ClearEventHandler", "hit", {"remove-type " + hex("hit")}},
	    {"ClearEventHandlerGroup", "g", {"clear-group " + hex("g")}},
	    {"ClearEventHandlerGroup", "group = h", {"clear-group " + hex("h")}},
	    {"ClearEventHandlerGroup", "", {"clear-group " + hex("default")}},
	    {"PrintEventHandlerTable", "", {"print"}},
	};
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("caller"), nullptr, nullptr));
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.function) + " " + c.args);
		// All cases use one script and one factory, so the log is emptied to hold just this case's
		// calls.
		factory.log.clear();
		EXPECT_TRUE(world.CallOn(&script, c.function, c.args));
		EXPECT_EQ(factory.log, c.log);
	}
	script.ClearScript();
	script.RemoveEventHandlers();
}

TEST(LibControl, ExceptionAndExitScripts)
{
	CRunWorld world;
	world.Load(kScripts);
	// Loaded on top of the first set, because its exit script quick comes from there.
	world.Load("script leaving\n OnExitRun quick params = {v = 1}\n Printf\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("caller"), nullptr, nullptr));
	// The call only stores the name, and the same call without a name sets it back to 0.
	EXPECT_TRUE(world.CallOn(&script, "OnExceptionRun", "target"));
	EXPECT_EQ(script.GetOnExceptionScript(), Name("target"));
	EXPECT_TRUE(world.CallOn(&script, "OnExceptionRun", ""));
	EXPECT_EQ(script.GetOnExceptionScript(), 0u);
	script.ClearScript();

	// The exit script runs once when the level ends: one Printf of the script and one of "quick".
	ScriptTest::CallLog() = {};
	// leaving reaches its end without a return, and RunScript answers false for that. It does not
	// mean that the script failed to run.
	EXPECT_FALSE(Script::RunScript(Name("leaving"), nullptr));
	EXPECT_EQ(ScriptTest::CallLog().printfCalls, 2);
}

TEST(LibControl, ScriptCacheDeleteZeroUsageFreesUnusedScripts)
{
	CRunWorld world;
	world.Load(kScripts);
	EXPECT_FALSE(Script::RunScript(Name("quick"), nullptr));
	Script::CScript* running = world.Spawn("idle");
	// After the update idle is blocked in the middle of its body and still uses its cached script,
	// while quick has run to its end and uses nothing.
	Script::UpdateSpawnedScripts();
	// Makes sure there is something to free. Otherwise the check after the delete would also pass
	// if quick had never been cached.
	EXPECT_TRUE(world.cache.IsCached(Name("quick")));
	EXPECT_TRUE(world.CallOn(nullptr, "ScriptCacheDeleteZeroUsage", ""));
	EXPECT_FALSE(world.cache.IsCached(Name("quick")));
	EXPECT_TRUE(world.cache.IsCached(Name("idle")));
	running->ClearScript();
}

} // namespace LibControlTests
