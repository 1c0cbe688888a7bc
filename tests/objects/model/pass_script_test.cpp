// The schedule from scripts: descriptions registered by compiled scripts, the managers built from them, and the
// ScriptUpdate processor running objects' own scripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "log_capture.h"
#include "objects/model/pass_script_functions.h"
#include "schedule_test_util.h"
#include "script_runner.h"
#include "spawn_test_util.h"

namespace PassScriptTests
{

using ScheduleTest::CTestComponent;
using ScheduleTest::CTestObject;
using ScheduleTest::Events;

// Descriptions, passes and processors are found by the checksum of the name that a script spells
// out.
uint32_t Id(const char* name) { return Crc::NameChecksum(name); }

// "Dump" (any name of the function table serves): an object's script says it ran.
bool Note(Script::CStruct*, Script::CScript* script)
{
	// A script on anything but a test object is noted as "s:?", so a stray run shows up in the
	// event list instead of crashing. The "s:" sets script runs apart from the "c:" and "end:"
	// lines of the components.
	auto* object = dynamic_cast<CTestObject*>(script->GetObject());
	Events().push_back("s:" + (object != nullptr ? object->name : std::string("?")));
	return true;
}

// A script world with "Dump" and the schedule's functions bound to a schedule of its own.
class CScheduleWorld : public ObjTest::CScriptRunner<SpawnTest::CSpawnWorld>
{
public:
	CScheduleWorld()
	{
		const Script::SFunctionRow note[] = {{"Dump", Note}};
		// These rows are registered together with `functions`, the instance that ties them to this
		// world's schedule; Dump needs no such instance.
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::PassScriptFunctionRows(), functions));
		EXPECT_TRUE(registry.AddScriptFunctions(note));
		// A function has to be known twice: the registry holds the row, and the dispatch table
		// maps the name to the row's index. The loop comes after both registrations because
		// FindIndex can only find rows already added.
		const std::span<const Script::SFunctionRow> families[] = {Obj::PassScriptFunctionRows(), note};
		for (std::span<const Script::SFunctionRow> rows : families)
		{
			for (const Script::SFunctionRow& row : rows)
				table.AddScriptFunction(Id(row.name), *registry.Functions().FindIndex(Id(row.name)));
		}
	}

	// The call stands as the condition of an `if`, so its own answer decides the outcome; the
	// cases below compare the result with whether a description was accepted.
	bool Call(const std::string& call) { return Run("if " + call + "\nPrintf\nendif"); }

	Obj::CObjectSchedule& schedule() { return scope.schedule; }

	// Declared before `functions`, which is constructed from its schedule.
	ScheduleTest::CScheduleScope scope;
	Obj::CPassScriptFunctions functions{scope.schedule};
};

// The boot content's start script, and one composite-object description.
constexpr const char* kBoot = R"(
	RegisterProcessorGroupDesc {
		name = game_processors
		processors = [
			{ name = object_scripts task = { name = #0x2E298711 } }
			{ name = object_components task = { name = #0xCD1529A3 params = { range = 5 } } }
		]
	}
	ProcessorMgr_Init group = game_processors
	RegisterPassGroupDesc {
		name = game_passes
		passes = [
			{ name = pass_default processors = [ object_scripts object_components ] }
			{ name = pass_late processors = [ object_components ] }
		]
	}
	PassMgr_Init group = game_passes
	RegisterCompositeObjectDesc {
		name = guitarist
		callback = NullScript
		passes = [
			{ pass = pass_late components = [ { name = skeleton params = { bones = 40 } } { name = model } ] }
			{ pass = pass_default }
		]
	}
)";

TEST(PassScript, DescriptionsFromACompiledScriptBuildTheManagers)
{
	CScheduleWorld world;
	// The order inside the boot script matters: a pass looks its processors up by name in the
	// processor manager when it is built, so ProcessorMgr_Init has to come before PassMgr_Init.
	// Otherwise the passes would be left without processors.
	world.Run(kBoot);
	Obj::CObjectSchedule& schedule = world.schedule();

	// The handles are copied so that the passes can be compared with them by identity further
	// down.
	const std::vector<Obj::CProcessorMgr::ProcessorHandle> processors(schedule.processors.Processors().begin(),
	                                                                  schedule.processors.Processors().end());
	ASSERT_EQ(processors.size(), 2u);
	EXPECT_EQ(processors[0]->GetName(), Id("object_scripts"));
	// The task's type number picks the class: the first task makes the processor that runs
	// scripts, the second the default one.
	EXPECT_NE(dynamic_cast<Obj::CProcessorScriptUpdate*>(processors[0].Get()), nullptr);
	EXPECT_NE(dynamic_cast<Obj::CProcessorDefault*>(processors[1].Get()), nullptr);
	int32_t range = 0;
	// The task's parameters stay readable in the description that the manager holds.
	EXPECT_TRUE(
	    schedule.processors.GetDescription()->processors.Items()[1].task.params.GetInteger(Id("range"), &range));
	EXPECT_EQ(range, 5);

	ASSERT_EQ(schedule.passes.Passes().size(), 2u);
	const Obj::CPass& first = *schedule.passes.Passes()[0];
	EXPECT_EQ(first.GetName(), Obj::kPassDefault);
	ASSERT_EQ(first.Processors().size(), 2u);
	// Equal handles mean that a pass shares the manager's processor instead of making its own.
	EXPECT_TRUE(first.Processors()[0] == processors[0]);
	EXPECT_TRUE(first.Processors()[1] == processors[1]);
	EXPECT_EQ(schedule.passes.Passes()[1]->Processors().size(), 1u);

	const uint32_t guitarist = Id("guitarist");
	const auto desc = schedule.compositeObjects.Find(&guitarist);
	ASSERT_TRUE(desc);
	// NullScript is an explicit "no callback" and differs from a callback left out, which reads as
	// kUnsetName in the next test.
	EXPECT_EQ(desc->callback, Obj::kNoCallbackScript);
	ASSERT_EQ(desc->passes.Count(), 2u);
	// Items keep the order in which the script wrote them: pass_late comes first here although
	// pass_default is the first pass of the manager.
	const Obj::CComponentGroupDesc& late = desc->passes.Items()[0];
	EXPECT_EQ(late.pass, Id("pass_late"));
	ASSERT_EQ(late.components.Count(), 2u);
	EXPECT_EQ(late.components.Items()[0].name, Id("skeleton"));
	int32_t bones = 0;
	EXPECT_TRUE(late.components.Items()[0].params.GetInteger(Id("bones"), &bones));
	EXPECT_EQ(bones, 40);
	// A component without params gets an empty structure, and the pass listed without components
	// is kept with a count of zero.
	EXPECT_EQ(late.components.Items()[1].params.CountComponents(), 0);
	EXPECT_EQ(desc->passes.Items()[1].components.Count(), 0u);

	CTestObject object("A");
	const uint32_t id = object.GetId();
	// Registration follows the description: the guitarist names both passes, so the object gets a
	// group in each, including pass_default, for which no components were listed.
	schedule.passes.RegisterObject(&id, &guitarist, &object);
	EXPECT_TRUE(schedule.passes.Passes()[0]->FindGroup(&id));
	EXPECT_TRUE(schedule.passes.Passes()[1]->FindGroup(&id));
	schedule.passes.UnregisterObject(&id, &guitarist);
}

TEST(PassScript, ReadingAndRefusingDescriptions)
{
	// Repeats an item so that a list can be made to reach its capacity or to exceed it by one.
	auto many = [](const char* item, int count)
	{
		std::string text;
		for (int i = 0; i < count; ++i)
			text += item;
		return text;
	};
	const uint32_t thing = Id("thing");
	// Looks the description up afresh at each use, so a check sees what the registration left in
	// the schedule.
	auto composite = [&](Obj::CObjectSchedule& schedule) { return schedule.compositeObjects.Find(&thing); };
	struct SCase
	{
		const char* title;
		std::string call;
		bool result;
		// An ASSERT inside a check returns from the lambda only; the loop below carries on with
		// the log comparison.
		std::function<void(Obj::CObjectSchedule&)> check;
	};
	// A list that is too long refuses the whole description and does not shorten it: 71 components
	// are stored, but 72 components, 14 processors, 4 processors in a pass or 14 passes leave
	// nothing registered. The same holds for a missing or malformed name and for a task without a
	// type. An Init that fails leaves its manager without a description.
	const SCase cases[] = {
	    {"passes without a callback are read all the same",
	     "RegisterCompositeObjectDesc { name = thing passes = [ { pass = pass_default } ] }", true,
	     [&](Obj::CObjectSchedule& schedule)
	     {
		     ASSERT_TRUE(composite(schedule));
		     EXPECT_EQ(composite(schedule)->callback, Obj::kUnsetName);
		     EXPECT_EQ(composite(schedule)->passes.Count(), 1u);
	     }},
	    {"a description without passes", "RegisterCompositeObjectDesc { name = thing callback = NullScript }", true,
	     [&](Obj::CObjectSchedule& schedule)
	     {
		     ASSERT_TRUE(composite(schedule));
		     EXPECT_EQ(composite(schedule)->callback, Obj::kNoCallbackScript);
		     EXPECT_EQ(composite(schedule)->passes.Count(), 0u);
	     }},
	    {"components at their capacity",
	     "RegisterCompositeObjectDesc { name = thing passes = [ { pass = p components = [ " +
	         many("{ name = c } ", 71) + "] } ] }",
	     true,
	     [&](Obj::CObjectSchedule& schedule)
	     {
		     ASSERT_TRUE(composite(schedule));
		     EXPECT_EQ(composite(schedule)->passes.Items()[0].components.Count(), 71u);
	     }},
	    {"one component over the capacity",
	     "RegisterCompositeObjectDesc { name = thing passes = [ { pass = p components = [ " +
	         many("{ name = c } ", 72) + "] } ] }",
	     false, [&](Obj::CObjectSchedule& schedule) { EXPECT_FALSE(composite(schedule)); }},
	    {"a fourteenth processor",
	     "RegisterProcessorGroupDesc { name = g processors = [ " + many("{ name = p task = { name = t } } ", 14) +
	         "] }",
	     false, [](Obj::CObjectSchedule& schedule) { EXPECT_EQ(schedule.processorGroups.Entries().GetSize(), 0u); }},
	    {"a fourth processor in a pass",
	     "RegisterPassGroupDesc { name = g passes = [ { name = p processors = [ a b c d ] } ] }", false,
	     [](Obj::CObjectSchedule& schedule) { EXPECT_EQ(schedule.passGroups.Entries().GetSize(), 0u); }},
	    {"a fourteenth pass", "RegisterPassGroupDesc { name = g passes = [ " + many("{ name = p } ", 14) + "] }", false,
	     [](Obj::CObjectSchedule& schedule) { EXPECT_EQ(schedule.passGroups.Entries().GetSize(), 0u); }},
	    {"no name", "RegisterPassGroupDesc { passes = [ { name = p } ] }", false,
	     [](Obj::CObjectSchedule& schedule) { EXPECT_EQ(schedule.passGroups.Entries().GetSize(), 0u); }},
	    {"a name that is a structure", "RegisterProcessorGroupDesc { name = { a = 1 } }", false,
	     [](Obj::CObjectSchedule& schedule) { EXPECT_EQ(schedule.processorGroups.Entries().GetSize(), 0u); }},
	    {"a task without its type", "RegisterProcessorGroupDesc { name = g processors = [ { name = p task = { } } ] }",
	     false, [](Obj::CObjectSchedule& schedule) { EXPECT_EQ(schedule.processorGroups.Entries().GetSize(), 0u); }},
	    {"a processor group naming no processor", "ProcessorMgr_Init group = missing", false,
	     [](Obj::CObjectSchedule& schedule) { EXPECT_FALSE(schedule.processors.GetDescription()); }},
	    {"a pass manager without a group", "PassMgr_Init", false,
	     [](Obj::CObjectSchedule& schedule) { EXPECT_FALSE(schedule.passes.GetDescription()); }},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.title);
		// Made before the world, so that messages from setting it up would count as well.
		LogTest::CLogCapture log;
		CScheduleWorld world;
		EXPECT_EQ(world.Call(test.call), test.result);
		test.check(world.schedule());
		// Holds in both directions: a call that succeeds logs nothing, and a refused one has to
		// say something.
		EXPECT_EQ(log.Text().empty(), test.result) << log.Text();
	}
}

TEST(PassScript, RegisteringANameAgainReplacesTheEntryItsHoldersKeepTheirs)
{
	CScheduleWorld world;
	ASSERT_TRUE(world.Call("RegisterProcessorGroupDesc { name = g processors = [ { name = one task = { name = "
	                       "#0xCD1529A3 } } ] }"));
	ASSERT_TRUE(world.Call("ProcessorMgr_Init group = g"));
	ASSERT_TRUE(world.Call("RegisterPassGroupDesc { name = passes passes = [ { name = a processors = [ one ] } ] }"));
	ASSERT_TRUE(world.Call("PassMgr_Init group = passes"));
	// The second registration goes under the same name, so the count of entries stays at one while
	// the entry itself now has two passes.
	ASSERT_TRUE(world.Call("RegisterPassGroupDesc { name = passes passes = [ { name = a } { name = b } ] }"));
	Obj::CObjectSchedule& schedule = world.schedule();
	EXPECT_EQ(schedule.passGroups.Entries().GetSize(), 1u);
	const uint32_t passes = Id("passes");
	EXPECT_EQ(schedule.passGroups.Find(&passes)->passes.Count(), 2u);
	// The manager holds the description it was built from, so replacing the registered entry does
	// not take it away.
	EXPECT_EQ(schedule.passes.GetDescription()->passes.Count(), 1u) << "the manager keeps the first until re-built";
	EXPECT_EQ(schedule.passes.Passes().size(), 1u);
	// Only a new PassMgr_Init looks the name up again, and with that the second pass appears.
	ASSERT_TRUE(world.Call("PassMgr_Init group = passes"));
	EXPECT_EQ(schedule.passes.Passes().size(), 2u);

	// A processor the manager does not have, and a type that makes none: skipped with a message.
	LogTest::CLogCapture log;
	// The new `g` names a type that makes no processor. Init still succeeds, but the manager ends
	// up with an empty list, so the pass that asks for `one` below finds nothing either.
	EXPECT_TRUE(world.Call("RegisterProcessorGroupDesc { name = g processors = [ { name = odd task = { name = "
	                       "#0x12345678 } } ] }"));
	EXPECT_TRUE(world.Call("ProcessorMgr_Init group = g"));
	EXPECT_TRUE(schedule.processors.Processors().empty());
	EXPECT_TRUE(world.Call("RegisterPassGroupDesc { name = passes passes = [ { name = a processors = [ one ] } ] }"));
	EXPECT_TRUE(world.Call("PassMgr_Init group = passes"));
	// The pass itself is still built; only the processor it could not find is left out.
	EXPECT_TRUE(schedule.passes.Passes()[0]->Processors().empty());
	EXPECT_TRUE(log.Contains("no processor of type 12345678")) << log.Text();
	EXPECT_TRUE(log.Contains("has no processor")) << log.Text();
}

TEST(PassScript, DescriptionBucketsFindEveryKey)
{
	// Every pass-group description shares one bucket; processor-group names equal modulo 13 share one, in
	// descending key order.
	Obj::CObjectSchedule schedule;
	// 0xFFFFFFFF leaves 8 modulo 13, so the last key is 0xFFFFFFFF - 8 + 7 - 13 = 0xFFFFFFF1. Like
	// 7, 20 and 13007 it leaves 7, and being above 2^31 it would sort last if keys were compared
	// as signed numbers.
	std::vector<uint32_t> keys = {7, 7 + 13, 7 + 13 * 1000, 0xFFFFFFFFu - (0xFFFFFFFFu % 13) + 7 - 13};
	for (uint32_t key : keys)
	{
		auto processors = schedule.processorGroups.CreateDesc();
		processors->name = key;
		ASSERT_TRUE(schedule.processorGroups.Register(&key, processors));
		auto passes = schedule.passGroups.CreateDesc();
		passes->name = key;
		ASSERT_TRUE(schedule.passGroups.Register(&key, passes));
	}
	// The keys go in ascending, so this order can only come from sorting at insertion.
	const std::vector<uint32_t> descending = {keys[3], keys[2], keys[1], keys[0]};
	EXPECT_EQ(schedule.processorGroups.Entries().BucketKeys(7), descending);
	EXPECT_EQ(schedule.passGroups.Entries().BucketKeys(0), descending);
	for (uint32_t key : keys)
	{
		EXPECT_EQ(schedule.processorGroups.Find(&key)->name, key);
		EXPECT_EQ(schedule.passGroups.Find(&key)->name, key);
	}
	// 33 also leaves 7 modulo 13, so it is sought among the filled entries, between 20 and 13007.
	const uint32_t absent = 7 + 26;
	EXPECT_FALSE(schedule.processorGroups.Find(&absent));
	// Removing a key that is not there still answers true, unlike Erase on the checksum map. The
	// final size of 3 shows that it took nothing: four keys less the one removed below.
	EXPECT_TRUE(schedule.passGroups.Remove(&absent));
	EXPECT_TRUE(schedule.passGroups.Remove(&keys[1]));
	EXPECT_FALSE(schedule.passGroups.Find(&keys[1]));
	EXPECT_EQ(schedule.passGroups.Entries().GetSize(), 3u);
}

TEST(PassScript, ScriptUpdateRunsEachScriptOnceAFrame)
{
	struct SCase
	{
		const char* title;
		const char* passes; // the passes' processors
		bool pausedA;
		bool ranA;       // A's manager already ran its script this frame
		bool scriptless; // B has no script
		std::vector<std::string> frame1;
	};
	// B comes before A throughout because the object registered last stands first in the list. All
	// components finish before any script starts, since pass_default lists the component processor
	// ahead of the script processor. In the "two" case the second pass has the script processor
	// again, yet each script is noted once.
	const SCase cases[] = {
	    {"scripts run after the components, in list order",
	     "one",
	     false,
	     false,
	     false,
	     {"c:B", "end:B", "c:A", "end:A", "s:B", "s:A"}},
	    {"a paused object's components and script are skipped", "one", true, false, false, {"c:B", "end:B", "s:B"}},
	    {"a script its manager ran this frame is not run again",
	     "one",
	     false,
	     true,
	     false,
	     {"c:B", "end:B", "c:A", "end:A", "s:B"}},
	    {"an object without a script is skipped", "one", false, false, true, {"c:B", "end:B", "c:A", "end:A", "s:A"}},
	    {"a processor of two passes runs a script once",
	     "two",
	     false,
	     false,
	     false,
	     {"c:B", "end:B", "c:A", "end:A", "s:B", "s:A"}},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.title);
		CScheduleWorld world;
		const bool two = std::string(test.passes) == "two";
		world.Run(std::string(R"(
			RegisterProcessorGroupDesc { name = g processors = [
				{ name = components task = { name = #0xCD1529A3 } }
				{ name = scripts task = { name = #0x2E298711 } } ] }
			ProcessorMgr_Init group = g
			RegisterPassGroupDesc { name = p passes = [
				{ name = pass_default processors = [ components scripts ] }
				{ name = again processors = [ scripts ] } ] }
			PassMgr_Init group = p
			RegisterCompositeObjectDesc { name = both callback = NullScript
				passes = [ { pass = pass_default } { pass = again } ] }
		)"));
		// The script notes itself, waits a frame and repeats without end, so one run in each frame
		// adds one "s:" line for its object.
		world.Load("script tick\nbegin\nDump\nWait frames = 1\nrepeat\nendscript\n");
		CTestObject a("A");
		CTestObject b("B");
		a.paused = test.pausedA;
		a.scriptRan = test.ranA;
		CTestComponent componentA(&a, "A");
		CTestComponent componentB(&b, "B");
		// The composite description puts the objects into both passes; the default key is for the
		// cases where pass_default is enough.
		const uint32_t key = two ? Id("both") : Obj::kDefaultDescriptionKey;
		// A is registered first and B second, and the expected order depends on it.
		for (auto [object, component] : {std::pair{&a, &componentA}, std::pair{&b, &componentB}})
		{
			// B goes without a script in one case but is registered with its component like the
			// others, so only its "s:" line is missing.
			if (!(test.scriptless && object == &b))
				object->SwitchScript(Id("tick"), nullptr);
			const uint32_t id = object->GetId();
			world.schedule().passes.RegisterObject(&id, &key, object);
			// Components are added to the group of the first pass alone, so each updates once a
			// frame even when the object is in both passes.
			world.schedule().passes.Passes()[0]->FindGroup(&id)->AddComponent(component);
		}
		// Drops whatever the setup recorded, so that only the lines of one update are compared.
		Events().clear();
		world.schedule().passes.Update();
		EXPECT_EQ(Events(), test.frame1);
		Events().clear();
		world.schedule().passes.Update();
		// The marks that prevent a second run must not outlast the frame, or the "s:" lines would
		// be missing here. `scriptRan` and `paused` are not changed by the test between the
		// frames, so A stays skipped in those cases.
		EXPECT_EQ(Events(), test.frame1) << "the next frame runs them again";
	}
}

} // namespace PassScriptTests

namespace PassScriptTests
{

TEST(PassScript, APassKeepsItsScriptProcessorWorkingAfterTheProcessorsAreRebuilt)
{
	CScheduleWorld world;
	// The pass is built while the manager still has `scripts`; the manager is then rebuilt from a
	// group that lacks it. From there on the pass uses a processor that the manager no longer
	// lists, so its own handle has to keep that processor alive.
	world.Run(R"(
		RegisterProcessorGroupDesc { name = g processors = [ { name = scripts task = { name = #0x2E298711 } } ] }
		ProcessorMgr_Init group = g
		RegisterPassGroupDesc { name = p passes = [ { name = pass_default processors = [ scripts ] } ] }
		PassMgr_Init group = p
		RegisterProcessorGroupDesc { name = other processors = [ { name = c task = { name = #0xCD1529A3 } } ] }
		ProcessorMgr_Init group = other
	)");
	world.Load("script tick\nbegin\nDump\nWait frames = 1\nrepeat\nendscript\n");
	CTestObject object("A");
	object.SwitchScript(Id("tick"), nullptr);
	const uint32_t id = object.GetId();
	world.schedule().passes.RegisterObject(&id, &Obj::kDefaultDescriptionKey, &object);
	Events().clear();
	// More than one frame is needed: a processor cut off from the manager could run the script
	// once and then take it as already run in the frames that follow.
	for (int frame = 0; frame < 3; ++frame)
		world.schedule().passes.Update();
	// One line for each of the three frames, so the script is neither skipped nor run twice.
	EXPECT_EQ(Events(), (std::vector<std::string>{"s:A", "s:A", "s:A"}));
}

} // namespace PassScriptTests
