/*
 * Checks the table that ties event types to the handler scripts of one script: setting, replacing,
 * grouping, loading and dispatching. CTableWorld spawns a script that waits in "idle", and the
 * tests change its table directly or through the script. Two states are compared, the live entries
 * of the table (Live) and the script's registration with the tracker (Registered), because some
 * calls change one and not the other. What a dispatch ran is read from the lines that the handler
 * scripts print, collected in CSpawnWorld::Lines().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gel/scripting/values/array.h"
#include "objects/model/event_handler_table.h"
#include "tracker_test_util.h"

namespace EventHandlerTableTests
{

using Script::EUpdateResult;
using TrackerTest::CSpawnWorld;
using TrackerTest::CTrackerWorld;
using TrackerTest::Name;
using TrackerTest::Tag;

using Entries = std::vector<std::pair<uint32_t, uint32_t>>; // {type, handler} of the live entries, in order

Entries Live(const Obj::CEventHandlerTable& table)
{
	Entries live;
	for (const Obj::SHandlerEntry& entry : table.Entries())
	{
		// Removed entries keep their place until a compaction, so they have to be skipped here.
		// The order is kept because loading puts new handlers in front.
		if (!entry.IsRemoved())
			live.emplace_back(entry.type, entry.script);
	}
	return live;
}

// Registered as "ClearEventHandlerGroup": clears every group of the calling script.
bool ClearAllHandlers(Script::CStruct*, Script::CScript* script)
{
	script->ClearEventHandlerGroup(Script::kAllGroups);
	return true;
}

// Each handler prints a tag of its own, which shows what ran and in which order. "clear_all"
// prints before it clears, and "replacement" ends in Block so that the script is still there to
// receive a second event.
constexpr const char* kScripts = "script idle\n Block\nendscript\n"
                                 "script show\n PrintStruct tag=show v=<v>\nendscript\n"
                                 "script second\n PrintStruct tag=second\nendscript\n"
                                 "script clear_all\n PrintStruct tag=clear\n ClearEventHandlerGroup\nendscript\n"
                                 "script on_exception\n PrintStruct tag=exception\nendscript\n"
                                 "script replacement\n PrintStruct tag=replaced\n Block\nendscript\n";

// A spawned script "runner" waiting in "idle", whose handler table the tests fill.
class CTableWorld : public CTrackerWorld
{
public:
	CTableWorld()
	{
		// Makes the function known to scripts before "clear_all" can call it.
		const Script::SFunctionRow rows[] = {{"ClearEventHandlerGroup", ClearAllHandlers}};
		AddFunctions(rows);
		Load(kScripts);
		script = Spawn("idle", "runner");
		// One update runs "idle" up to its Block; only then is the script waiting for events.
		EXPECT_EQ(script->Update(), EUpdateResult::WaitingForEvent);
	}

	Obj::CEventHandlerTable& Table()
	{
		// A script has no table until its first handler is set, so a placeholder named "unused"
		// creates it. Tests that compare exact entries clear and compact the table first, or
		// expect that entry. If a handler was set earlier, no placeholder is added.
		if (script->GetEventHandlerTable() == nullptr)
		{
			EXPECT_TRUE(script->SetEventHandler(Name("unused"), Name("unused"), 0, false, nullptr));
		}
		return *static_cast<Obj::CEventHandlerTable*>(script->GetEventHandlerTable());
	}

	// Asks the tracker, not the table: a type can stay registered after its last handler is gone.
	bool Registered(const char* type) const { return tracker.IsEventReceiver(Name(type), script); }

	Script::CScript* script = nullptr;
};

// {type, handler, params, group, exception flag} as a script writes a handler structure.
Script::CStruct* HandlerStructure(const char* type, const char* handler, int v = 0, const char* group = nullptr,
                                  bool exception = false)
{
	// The caller gets a new structure and passes it on to an array with SetStructure.
	auto* element = new Script::CStruct;
	// Type and handler are both unnamed, so only their order tells them apart: the type has to
	// come first.
	element->AddChecksum(0, Name(type));
	element->AddChecksum(0, Name(handler));
	// Zero stands for no parameters at all, so such a structure has no "params" rather than v = 0.
	if (v != 0)
	{
		Script::CStruct params;
		params.AddInteger(Name("v"), v);
		element->AddStructure(Name("params"), &params);
	}
	if (group != nullptr)
		element->AddChecksum(Name("group"), Name(group));
	if (exception)
		element->AddChecksum(0, Name("exception"));
	return element;
}

TEST(EventHandlerTable, SettingATypeAgainReplacesItsHandler)
{
	CTableWorld world;
	ASSERT_TRUE(world.script->SetEventHandler(Name("hit"), Name("show"), 0, false, nullptr));
	ASSERT_TRUE(world.script->SetEventHandler(Name("hit"), Name("second"), 0, false, nullptr));
	Obj::CEventHandlerTable& table = world.Table();
	EXPECT_EQ(Live(table), (Entries{{Name("hit"), Name("second")}}));
	// The second SetEventHandler must not register the script twice.
	EXPECT_EQ(world.tracker.CountEventReceivers(Name("hit")), 1);

	// A removed entry stays in place until a compaction, and is reused by the next new type.
	world.script->ClearEventHandler(Name("hit"));
	EXPECT_EQ(Live(table), Entries{});
	EXPECT_FALSE(world.Registered("hit"));
	table.SetHandler(world.script, Name("jump"), Name("show"), 0, false, nullptr);
	// The size is still 1: "jump" took the place that "hit" had left, instead of adding an entry.
	EXPECT_EQ(table.Entries().size(), 1u);
	EXPECT_TRUE(world.Registered("jump"));
}

TEST(EventHandlerTable, Groups)
{
	// Each case makes one change to the same three handlers, "hit" and "jump" in group g1 and
	// "run" in no group, and states the live entries and the registered types that must remain.
	struct SCase
	{
		const char* title;
		std::function<void(Obj::CEventHandlerTable&, Script::CScript*)> change;
		Entries live;
		std::vector<const char*> registered;
	};
	const SCase cases[] = {
	    {"ClearGroup removes the group's handlers and keeps the registrations",
	     [](Obj::CEventHandlerTable& t, Script::CScript*) { t.ClearGroup(Name("g1")); },
	     {{Name("run"), Name("show")}},
	     {"hit", "jump", "run"}},
	    {"ClearGroupAndUnregister also unregisters",
	     [](Obj::CEventHandlerTable& t, Script::CScript* s) { t.ClearGroupAndUnregister(Name("g1"), s); },
	     {{Name("run"), Name("show")}},
	     {"run"}},
	    {"all_groups removes every handler",
	     [](Obj::CEventHandlerTable& t, Script::CScript* s) { t.ClearGroupAndUnregister(Script::kAllGroups, s); },
	     {},
	     {}},
	    {"mark, set again, purge: what was not set again goes",
	     [](Obj::CEventHandlerTable& t, Script::CScript* s)
	     {
		     // Marking touches "hit" and "jump". Setting "hit" again takes its mark away and keeps
		     // its place at the front, so the purge removes and unregisters only "jump"; "run" is
		     // outside the group and stays.
		     t.MarkGroup(Name("g1"));
		     t.SetHandler(s, Name("hit"), Name("second"), Name("g1"), false, nullptr);
		     t.PurgeMarked(s);
	     },
	     {{Name("hit"), Name("second")}, {Name("run"), Name("show")}},
	     {"hit", "run"}},
	    {"RemoveHandlersOfType",
	     [](Obj::CEventHandlerTable& t, Script::CScript*) { t.RemoveHandlersOfType(Name("jump")); },
	     {{Name("hit"), Name("show")}, {Name("run"), Name("show")}},
	     {"hit", "jump", "run"}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CTableWorld world;
		Obj::CEventHandlerTable& table = world.Table();
		// Removes the placeholder that Table() added, and the compaction frees its place;
		// otherwise the entry counts below would be off by one.
		table.ClearGroupAndUnregister(Script::kAllGroups, world.script);
		table.Compact();
		table.SetHandler(world.script, Name("hit"), Name("show"), Name("g1"), false, nullptr);
		table.SetHandler(world.script, Name("jump"), Name("show"), Name("g1"), false, nullptr);
		table.SetHandler(world.script, Name("run"), Name("show"), 0, false, nullptr);
		c.change(table, world.script);
		EXPECT_EQ(Live(table), c.live);
		for (const char* type : {"hit", "jump", "run"})
		{
			const bool expected =
			    std::find_if(c.registered.begin(), c.registered.end(),
			                 [type](const char* r) { return std::string(r) == type; }) != c.registered.end();
			EXPECT_EQ(world.Registered(type), expected) << type;
		}
		// Compaction drops exactly the removed entries.
		table.Compact();
		// Live() hides removed entries, so the raw size is compared too: this is what shows that
		// they are really gone.
		EXPECT_EQ(table.Entries().size(), c.live.size());
		EXPECT_EQ(Live(table), c.live);
	}
}

TEST(EventHandlerTable, LoadFromArray)
{
	struct SCase
	{
		const char* title;
		// A function instead of a ready list, so the structures are created only when their case
		// runs and is about to give them to its array.
		std::vector<Script::CStruct*> (*elements)();
		bool replace;
		Entries live;
	};
	// Loading without replace can leave two handlers for one type, here "second" and "show" for
	// "hit", which SetHandler would not. With replace only the types named in the array lose their
	// old handlers, so "jump" stays; an empty array is the exception and clears everything.
	const SCase cases[] = {
	    {"new handlers go before the older ones",
	     [] { return std::vector<Script::CStruct*>{HandlerStructure("hit", "second")}; },
	     false,
	     {{Name("hit"), Name("second")}, {Name("hit"), Name("show")}, {Name("jump"), Name("show")}}},
	    {"replace drops the older handlers of the same types",
	     [] { return std::vector<Script::CStruct*>{HandlerStructure("hit", "second")}; },
	     true,
	     {{Name("hit"), Name("second")}, {Name("jump"), Name("show")}}},
	    {"replace with an empty array empties the table", [] { return std::vector<Script::CStruct*>{}; }, true, {}},
	    {"an element without a handler names nothing",
	     []
	     {
		     // Has a type but no second checksum, so it is skipped, while the element after it is
		     // still loaded.
		     auto* broken = new Script::CStruct;
		     broken->AddChecksum(0, Name("hit"));
		     return std::vector<Script::CStruct*>{broken, HandlerStructure("run", "second")};
	     },
	     false,
	     {{Name("run"), Name("second")}, {Name("hit"), Name("show")}, {Name("jump"), Name("show")}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CTableWorld world;
		Obj::CEventHandlerTable& table = world.Table();
		table.ClearGroupAndUnregister(Script::kAllGroups, world.script);
		table.Compact();
		table.SetHandler(world.script, Name("hit"), Name("show"), 0, false, nullptr);
		table.SetHandler(world.script, Name("jump"), Name("show"), 0, false, nullptr);
		const std::vector<Script::CStruct*> elements = c.elements();
		Script::CArray array;
		// For an empty list the array is left as constructed, without a size or an element type.
		if (!elements.empty())
		{
			ASSERT_TRUE(array.SetSizeAndType(static_cast<uint32_t>(elements.size()), Script::ESymbolType::Structure));
			for (uint32_t i = 0; i < elements.size(); ++i)
				array.SetStructure(i, elements[i]);
		}
		table.LoadFromArray(&array, c.replace);
		EXPECT_EQ(Live(table), c.live);
	}
}

TEST(EventHandlerTable, LoadFromArrayReadsParamsGroupAndException)
{
	CTableWorld world;
	Obj::CEventHandlerTable& table = world.Table();
	Script::CArray array;
	ASSERT_TRUE(array.SetSizeAndType(1, Script::ESymbolType::Structure));
	array.SetStructure(0, HandlerStructure("hit", "show", 7, "g1", true));
	table.LoadFromArray(&array, true);
	const Obj::SHandlerEntry* entry = table.FindHandler(Name("hit"));
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->group, Name("g1"));
	// Compared for equality, so no other flag may be set on a freshly loaded entry.
	EXPECT_EQ(entry->flags, Obj::SHandlerEntry::kException);
	int32_t v = 0;
	ASSERT_NE(entry->params, nullptr);
	EXPECT_TRUE(entry->params->GetInteger(Name("v"), &v));
	EXPECT_EQ(v, 7);
	// Loading registers nothing until the table is registered.
	EXPECT_FALSE(world.Registered("hit"));
	table.Register(world.script);
	EXPECT_TRUE(world.Registered("hit"));
}

TEST(EventHandlerTable, EventDataOverridesTheParamsForOneCall)
{
	CTableWorld world;
	Script::CStruct params;
	// The handler keeps v = 1 and the first event brings v = 2. The expected lines are 2 and then
	// 1, so the event's value must not be written back into the handler's own parameters.
	params.AddInteger(Name("v"), 1);
	params.AddInteger(Name("w"), 5);
	ASSERT_TRUE(world.script->SetEventHandler(Name("hit"), Name("show"), 0, false, &params));
	Script::CStruct data;
	data.AddInteger(Name("v"), 2);
	EXPECT_TRUE(world.tracker.LaunchEvent(Name("hit"), Name("runner"), Obj::kSystemId, &data, false, -1));
	EXPECT_TRUE(world.tracker.LaunchEvent(Name("hit"), Name("runner"), Obj::kSystemId, nullptr, false, -1));
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{Tag("show") + " v=2", Tag("show") + " v=1"}));
	// The event's data is the launcher's: it is still there.
	int32_t v = 0;
	EXPECT_TRUE(data.GetInteger(Name("v"), &v));
}

TEST(EventHandlerTable, ExceptionsReplaceTheScript)
{
	CTableWorld world;
	world.script->SetOnExceptionScript(Name("on_exception"));
	ASSERT_TRUE(world.script->SetEventHandler(Name("hit"), Name("replacement"), 0, true, nullptr));
	world.tracker.LaunchEvent(Name("hit"), Name("runner"), Obj::kSystemId, nullptr, false, -1);
	// The exception callback runs before the script is replaced, so its line comes first.
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{Tag("exception"), Tag("replaced")}));
	// The callback's name is reset to 0 once it has been used, while the handler itself stays in
	// the table.
	EXPECT_EQ(world.script->GetOnExceptionScript(), 0u);
	EXPECT_EQ(world.script->GetBaseScriptName(), Name("replacement"));
	// The callback ran once; the handler still replaces.
	CSpawnWorld::Lines().clear();
	world.tracker.LaunchEvent(Name("hit"), Name("runner"), Obj::kSystemId, nullptr, false, -1);
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{Tag("replaced")});
}

TEST(EventHandlerTable, AHandlerThatClearsItsOwnTableEndsTheDispatch)
{
	CTableWorld world;
	Obj::CEventHandlerTable& table = world.Table();
	// Loaded from an array because SetHandler would replace the first "hit" handler with the
	// second. If the dispatch went on after "clear_all", the second one would print its tag.
	Script::CArray array;
	ASSERT_TRUE(array.SetSizeAndType(2, Script::ESymbolType::Structure));
	array.SetStructure(0, HandlerStructure("hit", "clear_all"));
	array.SetStructure(1, HandlerStructure("hit", "second"));
	table.LoadFromArray(&array, true);
	table.Register(world.script);
	ASSERT_TRUE(world.Registered("hit"));

	Obj::CEvent event(Name("hit"), Obj::kSystemId, Name("runner"), nullptr);
	// Called directly instead of through the tracker, so that the return value and the event's
	// handled state can both be checked.
	EXPECT_TRUE(table.Dispatch(event, world.script));
	EXPECT_TRUE(event.WasHandled());
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{Tag("clear")});
	EXPECT_EQ(Live(table), Entries{});
	// The busy count must return to zero even though the handler cleared the table in the middle
	// of the dispatch.
	EXPECT_EQ(table.GetBusy(), 0);
	EXPECT_FALSE(world.Registered("hit"));
}

TEST(EventHandlerTable, DispatchWithoutAMatchChangesNothing)
{
	CTableWorld world;
	Obj::CEventHandlerTable& table = world.Table();
	table.Compact();
	Obj::CEvent event(Name("other"), Obj::kSystemId, Name("runner"), nullptr);
	table.Dispatch(event, world.script);
	EXPECT_FALSE(event.WasHandled());
	// The placeholder from Table() is the only entry, and it must survive an event of another
	// type.
	EXPECT_EQ(Live(table), (Entries{{Name("unused"), Name("unused")}}));
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{});
}

} // namespace EventHandlerTableTests
