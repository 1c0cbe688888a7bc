/*
 * Runs short scripts on an object and compares what they leave behind: the parameters that Dump
 * copied out, the printed lines, and the object's tags, flags and attached scripts. CObjectWorld
 * binds the member table and registers the object, and its Run plays one script on it to the end.
 * The later tests skip the scripts: they hand SetProps structures built in C++ and read a fake
 * handler table's log, or pass an event to a table whose handler is a plain function. Killing and
 * freeing are separate steps throughout: Kill takes effect at once, while the memory stays until
 * the manager's flush, so a test reads a killed object only before flushing.
 */
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem_pool.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/script_pools.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "log_capture.h"
#include "object_test_util.h"
#include "objects/model/object_members.h"
#include "spawn_test_util.h"

namespace ObjectMembersTests
{

using Script::EUpdateResult;
using SpawnTest::CSpawnWorld;

// Scripts spell names as text while the C++ side looks them up by checksum, so the expectations
// hash the same text.
constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

// What the script had in its parameters when it called Capture.
using ObjTest::Captured;
using ObjTest::CaptureParams;

// A script world with the "Object" member table, a tracker and a general manager holding one object "crate".
class CObjectWorld : public CSpawnWorld
{
public:
	CObjectWorld()
	{
		registry.RegisterMemberFunctions(Script::kObjectClassKey, Obj::ObjectMemberTable(), table);
		// The row has to be in the registry before FindIndex can give the index that the dispatch
		// table stores under the same name; the result is dereferenced unchecked.
		const Script::SFunctionRow rows[] = {{"Dump", CaptureParams}};
		EXPECT_TRUE(registry.AddScriptFunctions(rows));
		table.AddScriptFunction(Name("Dump"), *registry.Functions().FindIndex(Name("Dump")));
		// Names that the program registers without an entry reach the object's by-name operation.
		table.AddMemberFunction(Name("Die"), Script::kNoMemberEntry);
		// The captured structure is a function-local static shared by the tests, so a new world
		// has to empty it.
		Captured().Clear();
		object = new Obj::CObject;
		object->SetID(Name("crate"));
		manager.RegisterObject(*object);
	}

	// Runs `body` as the script "main" on the object to its end.
	void Run(const std::string& body)
	{
		// Each call loads "main" anew, so one test can run several bodies in turn on the same
		// object.
		Load("script main\n" + body + "\nendscript\n");
		Script::CScript script;
		// The object given here is the one that member calls such as Obj_SetFlag act on.
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, object));
		// One update has to finish the script, so a body must not wait; scripts that wait are
		// loaded separately and spawned on the object.
		EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	}

	// Declared before the manager, which gets its address: members are destroyed in reverse order,
	// so the tracker is still there while the manager goes.
	ObjTest::CMapTracker tracker;
	Obj::CGeneralManager manager{&tracker};
	Obj::CObject* object = nullptr;
};

std::string Tag(const char* name) { return CSpawnWorld::Tag(name); }

TEST(ObjectMembers, TagsFromScripts)
{
	struct SCase
	{
		const char* title;
		const char* body;
		std::vector<std::string> lines;
	};
	// A condition that fails shows as the absence of a line, hence the empty lists. The first case
	// checks only that the missing tag is not found; the test after this one looks at what Dump
	// captured.
	const SCase cases[] = {
	    {"SetTags then GetSingleTag copies one tag",
	     " SetTags speed=5 colour=red\n if GetSingleTag speed\n Dump\n endif\n"
	     " if GetSingleTag missing\n PrintStruct tag=found\n endif",
	     {}},
	    {"GetSingleTag without tags fails", " if GetSingleTag speed\n PrintStruct tag=found\n endif", {}},
	    {"RemoveTags of a name",
	     " SetTags speed=5\n if RemoveTags speed\n PrintStruct tag=removed\n endif",
	     {Tag("removed")}},
	    {"RemoveTags with nothing to remove fails", " if RemoveTags speed\n PrintStruct tag=removed\n endif", {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// A world for each case keeps the tags of one case from answering in the next.
		CObjectWorld world;
		world.Run(c.body);
		EXPECT_EQ(CSpawnWorld::Lines(), c.lines);
	}
}

TEST(ObjectMembers, ResultsGoIntoTheCallingScriptsParameters)
{
	CObjectWorld world;
	world.object->SetAssetContext(0x1234);
	// Dump comes last because it copies the parameters as they stand at that moment; a result
	// added after it would not be seen.
	world.Run(" SetTags speed=5 colour=red\n GetSingleTag speed\n Obj_GetID\n Obj_GetAssetContext\n"
	          " GetTags structure=copy\n Dump");
	int32_t speed = 0;
	EXPECT_TRUE(Captured().GetInteger(Name("speed"), &speed));
	EXPECT_EQ(speed, 5);
	uint32_t colour = 0;
	// SetTags put colour on the object, not into the script's parameters, so it may turn up only
	// inside the structure that GetTags made.
	EXPECT_FALSE(Captured().GetChecksum(Name("colour"), &colour)) << "only the tag asked for is copied";
	uint32_t id = 0;
	EXPECT_TRUE(Captured().GetChecksum(Name("objID"), &id));
	EXPECT_EQ(id, Name("crate"));
	uint32_t context = 0;
	EXPECT_TRUE(Captured().GetChecksum(Name("asset_context"), &context));
	EXPECT_EQ(context, 0x1234u);
	Script::CStruct* copy = nullptr;
	// Asserted rather than expected, since the next line goes through the pointer.
	ASSERT_TRUE(Captured().GetStructure(Name("copy"), &copy));
	EXPECT_TRUE(copy->GetChecksum(Name("colour"), &colour));
	EXPECT_EQ(colour, Name("red"));
}

TEST(ObjectMembers, ScriptFlags)
{
	struct SCase
	{
		const char* title;
		const char* body;
		uint32_t flagsBefore;
		uint32_t flagsAfter;
		std::vector<std::string> lines;
	};
	// The masks show that neighbouring bits stay: clearing flag 3 in binary 1001 leaves 1, and
	// clearing flag 4 in 0x30, which is bits 4 and 5, leaves 0x20. With no flag given even
	// Obj_FlagNotSet fails, so a missing argument does not count as a flag that is not set.
	const SCase cases[] = {
	    {"Obj_SetFlag sets a bit", " Obj_SetFlag 3", 0, 1u << 3, {}},
	    {"Obj_FlagSet answers", " if Obj_FlagSet 3\n PrintStruct tag=set\n endif", 1u << 3, 1u << 3, {Tag("set")}},
	    {"Obj_FlagSet with clear returns the old state and clears",
	     " if Obj_FlagSet 3 clear\n PrintStruct tag=set\n endif\n if Obj_FlagSet 3\n PrintStruct tag=still\n endif",
	     (1u << 3) | 1u,
	     1u,
	     {Tag("set")}},
	    {"Obj_FlagNotSet", " if Obj_FlagNotSet 4\n PrintStruct tag=notset\n endif", 1u << 3, 1u << 3, {Tag("notset")}},
	    {"no flag given fails",
	     " if Obj_SetFlag\n PrintStruct tag=set\n endif\n if Obj_FlagNotSet\n"
	     " PrintStruct tag=notset\n endif",
	     0,
	     0,
	     {}},
	    {"Obj_ClearFlag all", " Obj_ClearFlag all", 0xF0F0, 0, {}},
	    {"Obj_ClearFlag one", " Obj_ClearFlag 4", 0x30, 0x20, {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CObjectWorld world;
		world.object->SetScriptFlags(c.flagsBefore);
		world.Run(c.body);
		EXPECT_EQ(world.object->GetScriptFlags(), c.flagsAfter);
		EXPECT_EQ(CSpawnWorld::Lines(), c.lines);
	}
}

TEST(ObjectMembers, VisibilityAndDieByName)
{
	CObjectWorld world;
	// A pointer made from the alive reference goes null at the kill, before the flush. The one
	// made from the object itself in the event test below lasts until the object is destroyed.
	Obj::CObjectPtr alive(&world.object->GetAliveRef());
	world.Run(" Obj_Invisible");
	EXPECT_NE(world.object->GetFlags() & Obj::CObject::kFlagInvisible, 0u);
	// Die has no member entry in the table, so this call also covers the by-name path into the
	// object.
	world.Run(" Obj_Visible\n Die");
	EXPECT_EQ(world.object->GetFlags() & Obj::CObject::kFlagInvisible, 0u);
	EXPECT_TRUE(world.object->IsDead());
	EXPECT_EQ(alive.Get(), nullptr);
	EXPECT_EQ(world.manager.GetObjectByID(Name("crate")), nullptr);
	// Flushed last, because the checks above still read the killed object.
	world.manager.FlushDeadObjects();
}

TEST(ObjectMembers, AttachedScriptsTakeEntriesFromTheirPool)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(4);
	Script::CScriptPools pools(counts);
	// In force before the world is made and until after it is gone, so the entries are taken from
	// and returned to the same pools.
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& entries = *pools.GetPool(Script::EScriptPool::ScriptListEntry);
	CObjectWorld world;
	world.Load("script looping\n Wait frames=5\nendscript\n");
	world.Run(" Obj_SpawnScriptLater looping id=7\n Obj_SpawnScriptLater looping id=8");
	EXPECT_EQ(world.object->AttachedScripts().size(), 2u);
	EXPECT_EQ(entries.GetUsedCount(), 2);
	world.object->Kill();
	// The entries come back with the kill itself; the flush has not run yet.
	EXPECT_EQ(entries.GetUsedCount(), 0);
	world.manager.FlushDeadObjects();
}

TEST(ObjectMembers, SpawnedScriptsRunOnTheObjectAndDieWithIt)
{
	CObjectWorld world;
	world.Load("script looping\n PrintStruct tag=tick\n Wait frames=5\n PrintStruct tag=never\nendscript\n");
	world.Run(" Obj_SpawnScriptNow looping\n Obj_SpawnScriptLater looping id=7");
	// One tick only: Obj_SpawnScriptNow ran its script up to the wait during the call, while the
	// later one has yet to run its first line.
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{Tag("tick")});
	EXPECT_EQ(world.object->AttachedScripts().size(), 2u);
	world.object->Kill();
	EXPECT_TRUE(world.object->AttachedScripts().empty()) << "Kill stops every script on the object";
	// The script spawned for later would print its tick in this update if the kill had left it
	// alive.
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{Tag("tick")});
	world.manager.FlushDeadObjects();
}

TEST(ObjectMembers, AComponentEntryOnAnObjectWithoutThatComponentFailsAndLogs)
{
	CObjectWorld world;
	// A plain object was given no sound component. The entry's last field is null, so the dispatch
	// has to refuse before it could make use of it.
	const Script::SMemberEntry entry{Name("Obj_PlaySound"), Name("sound"), nullptr};
	LogTest::CLogCapture log;
	EXPECT_FALSE(Script::DispatchMemberFunction(entry, nullptr, world.object, nullptr));
	EXPECT_TRUE(log.Contains("has no component")) << log.Text();
}

TEST(ObjectProps, SetPropsAppliesTagsAndRemovals)
{
	ObjTest::CMapTracker tracker;
	Obj::CObject object;
	Script::CStruct props;
	Script::CStruct tags;
	tags.AddInteger(Name("a"), 1);
	tags.AddInteger(Name("b"), 2);
	props.AddStructure(Name("tags"), &tags);
	// SetProps answers whether tags were removed, not whether it succeeded: adding two tags gives
	// false, the removal below gives true.
	EXPECT_FALSE(object.SetProps(&props)) << "nothing removed";
	int32_t value = 0;
	EXPECT_TRUE(object.GetIntegerTag(Name("b"), &value));
	EXPECT_EQ(value, 2);

	Script::CStruct removal;
	Script::CArray names;
	ASSERT_TRUE(names.SetSizeAndType(2, Script::ESymbolType::Name));
	names.SetChecksum(0, Name("a"));
	names.SetChecksum(1, Name("b"));
	removal.AddArray(Name("remove_tags"), &names);
	EXPECT_TRUE(object.SetProps(&removal));
	EXPECT_EQ(object.Tags(), nullptr) << "removing every tag frees the tags";
	EXPECT_FALSE(object.GetIntegerTag(Name("a"), &value));
}

} // namespace ObjectMembersTests

namespace ObjectMembersTests
{

// An "event_handlers" array of {event type, handler script} elements.
void AddHandlers(Script::CStruct& props, std::initializer_list<std::array<const char*, 2>> handlers)
{
	Script::CArray array;
	// An empty list is let through whatever the call answers, for the case that clears the table.
	// A failed assertion here leaves only this helper, not the test that called it.
	ASSERT_TRUE(array.SetSizeAndType(static_cast<uint32_t>(handlers.size()), Script::ESymbolType::Structure) ||
	            handlers.size() == 0);
	uint32_t i = 0;
	for (const auto& handler : handlers)
	{
		Script::CStruct element;
		// Both values go in without a name, so they are told apart by order alone: the event type
		// first, then the handler script.
		element.AddChecksum(0, Name(handler[0]));
		element.AddChecksum(0, Name(handler[1]));
		// The array gets a heap copy, since `element` ends with each turn of the loop.
		array.SetStructure(i++, new Script::CStruct(element));
	}
	props.AddArray(Name("event_handlers"), &array);
}

// The own script's table is loaded from the array whole: its types leave the tracker first and the live ones
// register again afterwards. (What the table makes of the elements is the handler table's tests' business, and
// that the handlers run is the tracker functions' tests'.)
TEST(ObjectProps, EventHandlersAreLoadedIntoTheOwnScript)
{
	// Made before the object, so that the object's own script takes its handler table from this
	// factory and the calls on it end up in `log`.
	SpawnTest::CFakeTableFactory tables;
	ObjTest::CMapTracker tracker;
	Obj::CObject object;
	Script::CStruct first;
	AddHandlers(first, {{"hit", "on_hit"}, {"miss", "on_miss"}});
	object.SetProps(&first);
	ASSERT_NE(object.GetOwnScriptIfAny(), nullptr);
	EXPECT_EQ(tables.log, (std::vector<std::string>{"load 2", "register"})) << "a new table has nothing registered";

	tables.log.clear();
	Script::CStruct replace;
	replace.AddChecksum(0, Name("replace_handlers"));
	AddHandlers(replace, {{"hit", "on_hit_again"}});
	object.SetProps(&replace);
	// The old types are unregistered before the load: afterwards the table would no longer know
	// which ones it had registered.
	EXPECT_EQ(tables.log, (std::vector<std::string>{"unregister", "load 1 replace", "register"}));

	tables.log.clear();
	Script::CStruct clear;
	clear.AddChecksum(0, Name("replace_handlers"));
	AddHandlers(clear, {});
	object.SetProps(&clear);
	EXPECT_EQ(tables.log, (std::vector<std::string>{"unregister", "load 0 replace", "register"}))
	    << "an empty array with replace_handlers clears the table";
	// Three rounds of SetProps work on a single table; replacing the handlers reloads it and does
	// not make another.
	EXPECT_EQ(tables.made, 1);
}

} // namespace ObjectMembersTests

namespace ObjectMembersTests
{

// A handler table whose every event runs `onEvent`; it frees itself when its script goes.
class CHookTable final : public Script::IEventHandlerTable
{
public:
	explicit CHookTable(void (*onEvent)()) : m_onEvent(onEvent) {}
	// These do nothing because the test needs only delivery: whatever handlers are set, the event
	// reaches the hook.
	void AddHandler(Script::CScript*, uint32_t, uint32_t, uint32_t, bool, const Script::CStruct*) override {}
	void RemoveEventType(uint32_t) override {}
	void RemoveGroup(uint32_t) override {}
	void ClearGroup(uint32_t, Script::CScript*) override {}
	void SetFrom(const Script::IEventHandlerTable&, bool) override {}
	void LoadFromArray(const Script::CArray*, bool) override {}
	void Register(Script::CScript*) override {}
	void UnregisterFromTracker(Script::CScript*) override {}
	void Print() const override {}
	// The hook may destroy the script and with it this table: nothing is touched after it.
	void PassEvent(const Script::SScriptEvent&, Script::CScript*) override { m_onEvent(); }
	// The table may therefore exist only on the heap, as CreateTable makes it, and nobody may use
	// it after this call.
	void ScriptDestroyed() override { delete this; }

private:
	void (*m_onEvent)();
};

// The hooks are plain function pointers and cannot capture, so they find the manager and object of
// the running case here. Both are set anew before each event.
Obj::CGeneralManager* g_eventManager = nullptr;
Obj::CObject* g_eventObject = nullptr;

// Hands out hook tables and, for as long as it lives, keeps a script system in place that uses
// them with the current event tracker.
class CHookTables final : public Script::IEventHandlerTableFactory
{
public:
	explicit CHookTables(void (*onEvent)()) : m_onEvent(onEvent) {}
	Script::IEventHandlerTable* CreateTable() override { return new CHookTable(m_onEvent); }

private:
	void (*m_onEvent)();
	// Scripts run under a system with these tables while they live.
	Script::CScriptSystem m_system{SpawnTest::WithEvents(Script::CScriptSystem::Current().EventTracker(), *this)};
};

TEST(ObjectEvents, PassEventTellsWhetherTheObjectOutlivedItsHandlers)
{
	struct SCase
	{
		const char* title;
		bool ownScript;
		void (*onEvent)();
		bool accepted;
		bool alive;
	};
	// Only destruction turns the answer to false. A killed object that awaits its flush still
	// accepts the event, and so does one with no script to handle it.
	const SCase cases[] = {
	    {"no own script: accepted", false, [] {}, true, true},
	    {"handlers leave the object", true, [] {}, true, true},
	    {"a handler that kills only: the object lives until the flush", true, [] { g_eventObject->Kill(); }, true,
	     true},
	    {"a handler that kills and flushes", true,
	     []
	     {
		     g_eventObject->Kill();
		     g_eventManager->FlushDeadObjects();
	     },
	     false, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		ObjTest::CMapTracker tracker;
		// Has to precede the object's script, whose handler table comes from the script system
		// current at that time.
		CHookTables tables(c.onEvent);
		Obj::CGeneralManager manager{&tracker};
		auto* object = new Obj::CObject;
		manager.RegisterObject(*object);
		g_eventManager = &manager;
		g_eventObject = object;
		if (c.ownScript)
		{
			// GetScript creates the own script on demand, so the case without one must not call
			// it.
			ASSERT_TRUE(object->GetScript()->SetEventHandler(Name("hit"), Name("on_hit"), 0, false, nullptr));
		}
		Obj::CObjectPtr watch(object);
		Script::CStruct data;
		// In the last case the object is freed inside this call, so what follows asks `watch` and
		// leaves `object` alone.
		EXPECT_EQ(object->PassEvent(Script::SScriptEvent{Name("hit"), &data}), c.accepted);
		EXPECT_EQ(watch.Get() != nullptr, c.alive);
	}
}

} // namespace ObjectMembersTests
