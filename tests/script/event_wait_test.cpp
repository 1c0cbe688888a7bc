/*
 * Checks how a script waits for events and how it drives its event-handler table. The wait tests
 * load script text into a CSpawnWorld, call SetScript, and use Update to run up to the Block.
 * PassEvent then offers events to the wait, and IsWaitingForEvent shows whether it has ended; the
 * commands after the Block run only on a later Update. The table tests read the log of a fake
 * table instead, so the order of the calls is part of what they check. Fakes are declared before
 * the script, so they are still alive when it is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gel/scripting/values/array.h"
#include "spawn_test_util.h"

namespace EventWaitTests
{

using namespace SpawnTest;
using Script::EUpdateResult;

// The data pointer goes into the event as given, so the structure must stay alive while the event
// is passed. Null makes an event without data.
Script::SScriptEvent Event(const char* type, Script::CStruct* data = nullptr) { return {Name(type), data}; }

struct SOrderCase
{
	const char* title;
	std::vector<const char*> events;
	int endsAfter; // events passed when the wait ends; 0 = never
};

TEST(EventWaits, AllTypesEndOnceEachTypeArrivedInAnyOrder)
{
	// In the third row the second "a" changes nothing, so the wait lasts until "b", the third
	// event. In the last row "b" never comes, so the wait is still in force after all three
	// events.
	const SOrderCase cases[] = {
	    {"a then b", {"a", "b"}, 2},
	    {"b then a", {"b", "a"}, 2},
	    {"a twice counts once", {"a", "a", "b"}, 3},
	    {"other types do not count", {"c", "a", "c"}, 0},
	};
	for (const SOrderCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// World, tracker and script are built anew for each row, so no registration carries over
		// from one order to the next.
		CSpawnWorld world;
		CFakeTracker tracker;
		world.Load("script main\n Block alltypes=[a b]\n PrintStruct tag=done\nendscript\n");
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		// This Update has to come before any event: it runs the script to its Block, which is what
		// registers both types.
		EXPECT_EQ(script.Update(), EUpdateResult::WaitingForEvent);
		EXPECT_TRUE(tracker.Has(Name("a"), &script));
		EXPECT_TRUE(tracker.Has(Name("b"), &script));

		int passed = 0;
		for (const char* type : c.events)
		{
			script.PassEvent(Event(type));
			++passed;
			// With endsAfter 3 the expected values are true, true, false. With 0 the first half of
			// the condition keeps it true throughout.
			EXPECT_EQ(script.IsWaitingForEvent(), c.endsAfter == 0 || passed < c.endsAfter) << passed;
			// Each matched type stops being listened for at once; other types never were.
			EXPECT_FALSE(tracker.Has(Name(type), &script));
		}
		EXPECT_EQ(script.Update(), c.endsAfter != 0 ? EUpdateResult::Finished : EUpdateResult::WaitingForEvent);
		// In the row that never ends, "b" is still registered here, so clearing the script has to
		// remove it.
		script.ClearScript();
		EXPECT_TRUE(tracker.receivers.empty());
		EXPECT_EQ(tracker.strayRemovals, 0);
	}
}

TEST(EventWaits, AnyTypeAddsTheTypeAndTheData)
{
	CSpawnWorld world;
	CFakeTracker tracker;
	world.Load("script main\n Block anytypes=[a b]\n PrintStruct tag=done\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::WaitingForEvent);
	Script::CStruct data;
	data.AddInteger(Name("x"), 5);
	script.PassEvent(Event("b", &data));
	EXPECT_FALSE(script.IsWaitingForEvent());
	EXPECT_TRUE(tracker.receivers.empty()) << "the unmatched type is unregistered when the wait ends";
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);

	uint32_t type = 0;
	// With several types listed, the script learns which one ended the wait from its own
	// parameters, here "b".
	EXPECT_TRUE(script.GetParams()->GetChecksum(Script::kEventTypeName, &type));
	EXPECT_EQ(type, Name("b"));
	Script::CStruct* eventData = nullptr;
	ASSERT_TRUE(script.GetParams()->GetStructure(Script::kEventDataName, &eventData));
	int32_t x = 0;
	EXPECT_TRUE(eventData->GetInteger(Name("x"), &x));
	EXPECT_EQ(x, 5);
}

TEST(EventWaits, DetailsMustMatchTheEventData)
{
	CSpawnWorld world;
	CFakeTracker tracker;
	// The first script puts details beside a single type. The second puts them inside one element
	// of the list, so they restrict "a" but not "b".
	world.Load("script main\n Block type=hit details={x=1}\n PrintStruct tag=done\nendscript\n"
	           "script pair\n Block alltypes=[{type=a details={k=1}} {type=b}]\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	script.Update();

	Script::CStruct lacking;
	lacking.AddInteger(Name("y"), 1);
	Script::CStruct wrong;
	wrong.AddInteger(Name("x"), 2);
	Script::CStruct right;
	right.AddInteger(Name("x"), 1);
	right.AddInteger(Name("y"), 3);
	// Four events that must not match: no data at all, data without x, x=2 instead of 1, and
	// fitting data under another type.
	script.PassEvent(Event("hit"));
	script.PassEvent(Event("hit", &lacking));
	script.PassEvent(Event("hit", &wrong));
	script.PassEvent(Event("other", &right));
	EXPECT_TRUE(script.IsWaitingForEvent());
	// The extra y=3 does no harm; only the components named in the details are compared.
	script.PassEvent(Event("hit", &right));
	EXPECT_FALSE(script.IsWaitingForEvent());
	// One listed type: the type is not added, the data is.
	EXPECT_FALSE(script.GetParams()->HasComponentNamed(Script::kEventTypeName));
	EXPECT_TRUE(script.GetParams()->HasComponentNamed(Script::kEventDataName));

	// Structure elements carry their own details.
	ASSERT_TRUE(script.SetScript(Name("pair"), nullptr, nullptr));
	script.Update();
	Script::CStruct k2;
	k2.AddInteger(Name("k"), 2);
	Script::CStruct k1;
	k1.AddInteger(Name("k"), 1);
	script.PassEvent(Event("a", &k2));
	// "b" is accepted here, so only "a" is outstanding. Had the k=2 event counted, the wait would
	// already be over.
	script.PassEvent(Event("b"));
	EXPECT_TRUE(script.IsWaitingForEvent());
	script.PassEvent(Event("a", &k1));
	EXPECT_FALSE(script.IsWaitingForEvent());
}

TEST(EventWaits, DetailsOutliveTheParametersTheyCameFrom)
{
	CSpawnWorld world;
	CFakeTracker tracker;
	world.Load("script main\n PrintStruct tag=done\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	auto* params = new Script::CStruct;
	params->AddChecksum(Name("type"), Name("hit"));
	Script::CStruct details;
	details.AddInteger(Name("x"), 1);
	params->AddStructure(Name("details"), &details);
	// The wait is set up by a direct call, with no Block and no Update before it.
	script.WaitForEvent(params);
	// The condition x=1 must survive this delete: below, x=9 leaves the wait in force and x=1 ends
	// it.
	delete params;

	Script::CStruct wrong;
	wrong.AddInteger(Name("x"), 9);
	script.PassEvent(Event("hit", &wrong));
	EXPECT_TRUE(script.IsWaitingForEvent());
	Script::CStruct right;
	right.AddInteger(Name("x"), 1);
	script.PassEvent(Event("hit", &right));
	EXPECT_FALSE(script.IsWaitingForEvent());
}

TEST(EventWaits, WithoutTypesOnlyClearingEndsTheWait)
{
	CSpawnWorld world;
	CFakeTracker tracker;
	world.Load("script main\n Block\n PrintStruct tag=done\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::WaitingForEvent);
	EXPECT_TRUE(tracker.receivers.empty());
	script.PassEvent(Event("a"));
	EXPECT_EQ(script.Update(), EUpdateResult::WaitingForEvent);
	// Ending the wait this way does not run the script; the next Update carries on after the
	// Block.
	script.ClearWait();
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
}

TEST(EventWaits, SavedLevelsReceiveTheirEventsInTheirOwnParameters)
{
	CSpawnWorld world;
	CFakeTracker tracker;
	world.Load("script main\n Block type=outer\n PrintStruct tag=main\nendscript\n"
	           "script irq\n Block anytypes=[inner]\n PrintStruct tag=irq\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::WaitingForEvent);
	// Interrupt runs the new script at once up to its own Block, while main is saved beneath it as
	// level 0.
	EXPECT_EQ(script.Interrupt(Name("irq"), nullptr), EUpdateResult::WaitingForEvent);
	EXPECT_EQ(tracker.receivers.size(), 2u) << "a saved event wait stays registered";

	Script::CStruct data;
	data.AddInteger(Name("v"), 7);
	script.PassEvent(Event("outer", &data));
	ASSERT_NE(script.GetFrameWait(0), nullptr);
	// The saved level's wait has ended, but the script as a whole still waits, because the running
	// level listens for another type.
	EXPECT_FALSE(script.GetFrameWait(0)->InForce());
	EXPECT_TRUE(script.IsWaitingForEvent());
	EXPECT_FALSE(script.GetParams()->HasComponentNamed(Script::kEventDataName));

	// A list given as anytypes adds the event type even with one element, unlike a plain type=
	// wait.
	script.PassEvent(Event("inner"));
	EXPECT_TRUE(script.GetParams()->HasComponentNamed(Script::kEventTypeName));
	// One Update finishes both levels: irq prints and returns, and main goes straight on because
	// its wait ended while it was saved.
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{CSpawnWorld::Tag("irq"), CSpawnWorld::Tag("main")}));
	// The main level's parameters got the outer event's data while it was saved.
	Script::CStruct* eventData = nullptr;
	ASSERT_TRUE(script.GetParams()->GetStructure(Script::kEventDataName, &eventData));
	int32_t v = 0;
	EXPECT_TRUE(eventData->GetInteger(Name("v"), &v));
	EXPECT_EQ(v, 7);
	EXPECT_TRUE(tracker.receivers.empty());
}

// ---- Event-handler tables

TEST(EventHandlerTables, NotAvailableWithoutTheObjectFramework)
{
	CSpawnWorld world;
	Script::CScript script;
	// No table factory exists in this test, so setting handlers reports false, while the clearing
	// calls and PassEvent can still be made.
	EXPECT_FALSE(script.SetEventHandler(Name("hit"), Name("onhit"), Script::kDefaultGroup, false, nullptr));
	EXPECT_FALSE(script.ResetEventHandlersFromTable(nullptr, Script::kDefaultGroup));
	script.ClearEventHandler(Name("hit"));
	script.RemoveEventHandlers();
	EXPECT_TRUE(script.PassEvent(Event("hit")));
	EXPECT_EQ(script.GetEventHandlerTable(), nullptr);
}

TEST(EventHandlerTables, ScriptForwardsToItsTable)
{
	CSpawnWorld world;
	CFakeTracker tracker;
	CFakeTableFactory tables;
	const std::string hit = CFakeTable::Hex(Name("hit"));
	const std::string group = CFakeTable::Hex(Name("grp"));
	const std::string all = CFakeTable::Hex(Script::kAllGroups);
	{
		// The inner scope destroys the script before the log is compared, so the entries from its
		// destruction are included.
		Script::CScript script;
		Script::CStruct params;
		params.AddInteger(Name("v"), 3);
		EXPECT_TRUE(script.SetEventHandler(Name("hit"), Name("onhit"), Name("grp"), true, &params));
		// Same type, script and group again, now with false and no parameters: it is logged as
		// "call v=0", where the first was "switch v=3".
		EXPECT_TRUE(script.SetEventHandler(Name("hit"), Name("onhit"), Name("grp"), false, nullptr));
		EXPECT_EQ(tables.made, 1) << "one table per script, made on demand";
		script.PassEvent(Event("hit"));
		script.ClearEventHandler(Name("hit"));
		script.ClearEventHandlerGroup(Name("grp"));
		script.RemoveEventHandlers();
	}
	const std::string onhit = CFakeTable::Hex(Name("onhit"));
	// Each SetEventHandler logs an add followed by a register. RemoveEventHandlers unregisters
	// before it clears all groups, and the script's destruction repeats that pair before the table
	// goes.
	EXPECT_EQ(tables.log, (std::vector<std::string>{
	                          "add " + hit + " " + onhit + " " + group + " switch v=3",
	                          "register",
	                          "add " + hit + " " + onhit + " " + group + " call v=0",
	                          "register",
	                          "event " + hit,
	                          "remove-type " + hit,
	                          "clear-group " + group,
	                          "unregister",
	                          "clear-group " + all,
	                          // The script's end.
	                          "unregister",
	                          "clear-group " + all,
	                          "destroyed",
	                      }));
}

TEST(EventHandlerTables, HandlersFromAnArrayAreReadByPosition)
{
	CSpawnWorld world;
	CFakeTableFactory tables;
	Script::CArray table;
	ASSERT_TRUE(table.SetSizeAndType(3, Script::ESymbolType::Structure));
	auto* first = new Script::CStruct;
	// The order of these Add calls is part of the input: response, event, script, then optional
	// parameters.
	first->AddChecksum(Name("response"), Script::kSwitchScript);
	first->AddChecksum(Name("event"), Name("t1"));
	first->AddChecksum(Name("scr"), Name("s1"));
	Script::CStruct params;
	params.AddInteger(Name("v"), 2);
	first->AddStructure(Name("params"), &params);
	auto* second = new Script::CStruct;
	second->AddChecksum(Name("response"), Name("call_script"));
	second->AddChecksum(Name("event"), Name("t2"));
	second->AddChecksum(Name("scr"), Name("s2"));
	// This element stops after the event and names no script. It adds no handler, yet the reset
	// still returns true.
	auto* cut = new Script::CStruct;
	cut->AddChecksum(Name("response"), Name("call_script"));
	cut->AddChecksum(Name("event"), Name("t3"));
	table.SetStructure(0, first);
	table.SetStructure(1, second);
	table.SetStructure(2, cut);

	{
		Script::CScript script;
		EXPECT_TRUE(script.ResetEventHandlersFromTable(&table, Name("grp")));
	}
	const std::string group = CFakeTable::Hex(Name("grp"));
	// Guards the fixed indexes below, which would read past the end of a shorter log.
	ASSERT_GE(tables.log.size(), 4u);
	EXPECT_EQ(tables.log[0], "remove-group " + group);
	EXPECT_EQ(tables.log[1],
	          "add " + CFakeTable::Hex(Name("t1")) + " " + CFakeTable::Hex(Name("s1")) + " " + group + " switch v=2");
	EXPECT_EQ(tables.log[2],
	          "add " + CFakeTable::Hex(Name("t2")) + " " + CFakeTable::Hex(Name("s2")) + " " + group + " call v=0");
	// Register follows directly after the second add, so the cut element left no entry and the
	// whole array is registered once, not once per handler.
	EXPECT_EQ(tables.log[3], "register");
	EXPECT_EQ(tables.log.back(), "destroyed");
}

} // namespace EventWaitTests
