/*
 * Runs short scripts against a world with an object tracker and compares the lines they print with
 * the lines expected. Each body is loaded as the script "main" and run to its end in one update;
 * the events it launches reach handlers on the crate or barrel, which print a tag and, when given,
 * a value `v`. Return values are made visible the same way, by an `if` around a PrintStruct. The
 * later tests cover calls that have to fail with a log message, object tags, and the ending of
 * scripts that run on an object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../model/tracker_test_util.h"
#include "log_capture.h"

namespace TrackerScriptFunctionsTests
{

using Script::EUpdateResult;
using TrackerTest::CSpawnWorld;
using TrackerTest::CTrackerWorld;
using TrackerTest::Name;
using TrackerTest::Tag;

// `Block` keeps idle suspended, so it stays alive until something ends it. on_hit prints `v` only
// if the event or the handler supplies one: a plain hit gives the crate tag alone, and data={v=3}
// adds " v=3".
constexpr const char* kScripts = "script idle\n Block\nendscript\n"
                                 "script on_hit\n PrintStruct tag=crate v=<v>\nendscript\n"
                                 "script on_jump\n PrintStruct tag=jump\nendscript\n";

// The object "crate" at the origin handles "hit" and "jump" with its own script.
class CFunctionWorld : public CTrackerWorld
{
public:
	// The scripts are loaded before the handlers that name them. The handlers sit on the crate's
	// own script, and the entry in `positions` gives broadcasts with a radius a place to measure
	// from.
	CFunctionWorld()
	{
		Load(kScripts);
		crate = MakeObject("crate");
		positions.at[Name("crate")] = Mth::Vector(0.0f, 0.0f, 0.0f);
		EXPECT_TRUE(crate->GetScript()->SetEventHandler(Name("hit"), Name("on_hit"), 0, false, nullptr));
		EXPECT_TRUE(crate->GetScript()->SetEventHandler(Name("jump"), Name("on_jump"), 0, false, nullptr));
	}

	// Runs `body` as the script "main" (on the crate when asked) to its end.
	void Run(const std::string& body, bool onCrate)
	{
		Load("script main\n" + body + "\nendscript\n");
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, onCrate ? crate : nullptr));
		// A single update has to finish the script, so a body passed here must not block or wait.
		// The object given to SetScript() is what a LaunchEvent without a target falls back on.
		EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	}

	Obj::CObject* crate = nullptr;
};

TEST(TrackerScriptFunctions, FromScripts)
{
	struct SCase
	{
		const char* title;
		const char* body;
		bool onCrate;
		std::vector<std::string> lines;
	};
	// Functions that answer true or false are put in an `if`, so an empty list of lines means the
	// call failed. The ten-type row ends in "jump jump hit" to break the alternation, so a wrong
	// order would show. A broadcast of radius 0 does not reach even the crate it starts from, at
	// distance 0, while one of radius 5 does.
	const SCase cases[] = {
	    {"LaunchEvent at an object", " LaunchEvent type=hit target=crate", false, {Tag("crate")}},
	    {"the data reaches the handler",
	     " LaunchEvent type=hit target=crate data={v=3}",
	     false,
	     {Tag("crate") + " v=3"}},
	    {"an array of types launches each",
	     " LaunchEvent type=[hit jump] target=crate",
	     false,
	     {Tag("crate"), Tag("jump")}},
	    {"more types than a launch keeps on the stack launch each, in order",
	     " LaunchEvent type=[hit jump hit jump hit jump hit jump jump hit] target=crate",
	     false,
	     {Tag("crate"), Tag("jump"), Tag("crate"), Tag("jump"), Tag("crate"), Tag("jump"), Tag("crate"), Tag("jump"),
	      Tag("jump"), Tag("crate")}},
	    {"a structure of types launches each",
	     " LaunchEvent type={a=hit b=jump} target=crate",
	     false,
	     {Tag("crate"), Tag("jump")}},
	    {"the default target is the caller's object", " LaunchEvent type=hit", true, {Tag("crate")}},
	    {"without an object the default target is system", " LaunchEvent type=hit", false, {}},
	    {"a text target", " LaunchEvent type=hit target=\"crate\"", false, {Tag("crate")}},
	    {"BroadcastEvent", " BroadcastEvent type=hit", false, {Tag("crate")}},
	    {"LaunchEvent with the broadcast flag", " LaunchEvent type=hit broadcast", false, {Tag("crate")}},
	    {"a broadcast of radius 0 from the crate", " BroadcastEvent type=hit source=crate radius=0.0", false, {}},
	    {"a whole-number radius", " BroadcastEvent type=hit source=crate radius=0", false, {}},
	    {"a broadcast of radius 5 from the crate",
	     " BroadcastEvent type=hit source=crate radius=5.0",
	     false,
	     {Tag("crate")}},
	    {"ObjectExists", " if ObjectExists id=crate\n PrintStruct tag=yes\n endif", false, {Tag("yes")}},
	    {"ObjectExists of nothing", " if ObjectExists id=nothing\n PrintStruct tag=yes\n endif", false, {}},
	    {"ObjectExists without an id", " if ObjectExists\n PrintStruct tag=yes\n endif", false, {}},
	    {"AssignAlias",
	     " AssignAlias id=crate alias=box\n if ObjectExists id=box\n PrintStruct tag=yes\n endif",
	     false,
	     {Tag("yes")}},
	    {"AssignAlias of a missing object",
	     " if AssignAlias id=nothing alias=box\n PrintStruct tag=assigned\n endif\n"
	     " if ObjectExists id=box\n PrintStruct tag=yes\n endif",
	     false,
	     {}},
	    {"PrintEventLog", " if PrintEventLog\n PrintStruct tag=yes\n endif", false, {Tag("yes")}},
	    {"SetObjectProps of a missing object",
	     " if SetObjectProps id=nothing\n PrintStruct tag=yes\n endif",
	     false,
	     {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// A fresh world for each case keeps an alias or handler made by one from changing the
		// result of the next; `box`, for example, must be unknown again after the AssignAlias
		// case.
		CFunctionWorld world;
		world.Run(c.body, c.onCrate);
		EXPECT_EQ(CSpawnWorld::Lines(), c.lines);
	}
}

// Handlers given to an object as properties ({event type, handler script, "params"=...}) run for events aimed at
// it and for broadcasts that reach it. The barrel stands 5 units from the crate.
TEST(TrackerScriptFunctions, HandlersGivenAsPropertiesRun)
{
	struct SCase
	{
		const char* title;
		const char* body;
		std::vector<std::string> lines;
	};
	// Event data overrides handler params of the same name: v=1 in the params and v=3 in the data
	// prints 3. With two handlers the lines follow the order of the launches, roll before spin,
	// and not the order in the array. The radii 6 and 4 lie on either side of the barrel's
	// distance.
	const SCase cases[] = {
	    {"a targeted event",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel}]\n LaunchEvent type=spin target=barrel",
	     {Tag("barrel")}},
	    {"the handler's params",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel params={v=1}}]\n"
	     " LaunchEvent type=spin target=barrel",
	     {Tag("barrel") + " v=1"}},
	    {"the event's data wins over the params",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel params={v=1}}]\n"
	     " LaunchEvent type=spin target=barrel data={v=3}",
	     {Tag("barrel") + " v=3"}},
	    {"a broadcast that reaches the barrel",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel}]\n"
	     " BroadcastEvent type=spin source=crate radius=6.0",
	     {Tag("barrel")}},
	    {"a broadcast that falls short",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel}]\n"
	     " BroadcastEvent type=spin source=crate radius=4.0",
	     {}},
	    {"two handlers, each for its type",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel params={v=1}} {roll on_barrel params={v=2}}]\n"
	     " LaunchEvent type=roll target=barrel\n LaunchEvent type=spin target=barrel",
	     {Tag("barrel") + " v=2", Tag("barrel") + " v=1"}},
	    {"replace_handlers drops the older handler of the type",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel params={v=1}}]\n"
	     " SetObjectProps id=barrel replace_handlers event_handlers=[{spin on_barrel params={v=2}}]\n"
	     " LaunchEvent type=spin target=barrel",
	     {Tag("barrel") + " v=2"}},
	    {"an empty array with replace_handlers clears them",
	     " SetObjectProps id=barrel event_handlers=[{spin on_barrel}]\n"
	     " SetObjectProps id=barrel replace_handlers event_handlers=[]\n"
	     " LaunchEvent type=spin target=barrel\n BroadcastEvent type=spin",
	     {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CFunctionWorld world;
		world.Load("script on_barrel\n PrintStruct tag=barrel v=<v>\nendscript\n");
		world.MakeObject("barrel");
		// The distance from the crate at the origin is sqrt(9 + 0 + 16) = 5.
		world.positions.at[Name("barrel")] = Mth::Vector(3.0f, 0.0f, 4.0f);
		world.Run(c.body, false);
		EXPECT_EQ(CSpawnWorld::Lines(), c.lines);
	}
}

TEST(TrackerScriptFunctions, ScreenElementIdentifiersAreNotAvailable)
{
	CFunctionWorld world;
	LogTest::CLogCapture log;
	// An identifier given as a structure names a screen element by its parent and child. Both
	// calls must answer false and not treat it as an object or fall back on another target, so
	// neither tag may be printed.
	world.Run(" if ObjectExists id={parent=menu child=item}\n PrintStruct tag=yes\n endif\n"
	          " if LaunchEvent type=hit target={parent=menu child=item}\n PrintStruct tag=launched\n endif",
	          false);
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{});
	EXPECT_TRUE(log.Contains("screen elements: not built in this version"));
}

TEST(TrackerScriptFunctions, WithoutATrackerNothingClaimsSuccess)
{
	CSpawnWorld world;
	Obj::SNullObjectServices nulls;
	// This system is given services but no tracker. Its tracker functions can still be registered
	// and called, and each has to notice the absence when it runs.
	Obj::CObjectSystem objects(nulls.Services());
	const auto rows = Obj::TrackerScriptFunctionRows();
	EXPECT_TRUE(world.registry.AddScriptFunctions(rows, objects.TrackerFunctions()));
	for (const Script::SFunctionRow& row : rows)
		world.table.AddScriptFunction(Name(row.name), *world.registry.Functions().FindIndex(Name(row.name)));
	LogTest::CLogCapture log;
	world.Load("script main\n if LaunchEvent type=hit\n PrintStruct tag=launched\n endif\n"
	           " if WaitForEvent type=hit\n PrintStruct tag=waited\n endif\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	// Finishing in one update matters here: without a tracker no event could ever wake the script,
	// so WaitForEvent has to answer false at once and not suspend it.
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{});
	EXPECT_TRUE(log.Contains("the object tracker: not started (LaunchEvent)"));
}

TEST(TrackerScriptFunctions, SetObjectPropsAndTerminateObjectsScripts)
{
	CFunctionWorld world;
	world.Run(" SetObjectProps id=crate tags={speed=5}", false);
	int32_t speed = 0;
	EXPECT_TRUE(world.crate->GetIntegerTag(Name("speed"), &speed));
	EXPECT_EQ(speed, 5);

	struct SCase
	{
		const char* title;
		const char* body;
		bool idleStops;
		bool otherStops;
	};
	// on_jump in the list is not running on the crate and must not keep idle from being ended.
	// With neither script_name nor scripts given, both scripts stop; an id that matches no object
	// stops nothing.
	const SCase cases[] = {
	    {"by script_name", " TerminateObjectsScripts id=crate script_name=idle", true, false},
	    {"by a list of scripts", " TerminateObjectsScripts id=crate scripts=[on_jump idle]", true, false},
	    {"all of them", " TerminateObjectsScripts id=crate", true, true},
	    {"another object's id", " TerminateObjectsScripts id=nothing", false, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CFunctionWorld caseWorld;
		caseWorld.Load("script other\n Block\nendscript\n");
		Script::CScript* idle = caseWorld.Spawn("idle", nullptr, caseWorld.crate);
		Script::CScript* other = caseWorld.Spawn("other", nullptr, caseWorld.crate);
		// The first update takes each script as far as its Block, so both are under way and
		// unfinished when the body runs. "main" itself runs on no object, so ending the crate's
		// scripts cannot end it.
		idle->Update();
		other->Update();
		caseWorld.Run(c.body, false);
		// Neither script is updated again before this check, so a terminated script must count as
		// finished straight away.
		EXPECT_EQ(idle->IsFinished(), c.idleStops);
		EXPECT_EQ(other->IsFinished(), c.otherStops);
	}
}

} // namespace TrackerScriptFunctionsTests
