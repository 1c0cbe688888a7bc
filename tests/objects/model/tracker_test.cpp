/*
 * Checks the object tracker: identifiers and aliases, event receivers and listeners, launches, and
 * scripts that wait for events. A typical test builds a world with a tracker, object manager and
 * script system of its own, loads a few small scripts and calls the tracker directly. Scripts and
 * listeners write tags into one shared log, and the order of its lines is what proves the order of
 * delivery. A spawned script does not run until it is updated, so a test that needs a waiting
 * script updates it before it launches the event.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/mem_pool.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script_pools.h"
#include "tracker_test_util.h"

namespace TrackerTests
{

using Script::EUpdateResult;
using TrackerTest::CLogListener;
using TrackerTest::CSpawnWorld;
using TrackerTest::CTrackerWorld;
using TrackerTest::Name;
using TrackerTest::Tag;

// The three handlers log different tags, so the log tells which one ran. idle stays alive in its
// Block and can hold handlers, while waiter logs woke only after an event of type go has ended its
// wait.
constexpr const char* kHandlers = "script on_crate\n PrintStruct tag=crate\nendscript\n"
                                  "script on_barrel\n PrintStruct tag=barrel\nendscript\n"
                                  "script on_spawned\n PrintStruct tag=spawned\nendscript\n"
                                  "script idle\n Block\nendscript\n"
                                  "script waiter\n WaitForEvent type=go\n PrintStruct tag=woke\nendscript\n";

// NewAutoID gives the checksums of autoid0, autoid1 and so on, and passes over a name that an
// object or a symbol already has. With an object called autoid1, the first call gives autoid0 and
// the second autoid2.
TEST(Tracker, AutomaticIdentifiersSkipTakenNames)
{
	struct SCase
	{
		const char* title;
		const char* objectId; // an object registered first under this identifier, or null
		const char* symbol;   // a symbol made first with this name, or null
		// The identifiers that successive NewAutoID calls on one world must give.
		std::vector<uint32_t> ids;
	};
	// The first row has autoid0 as a literal checksum, so a change in the hashing itself would
	// fail there, where a comparison through Name alone would still agree.
	const SCase cases[] = {
	    {"the first is autoid0", nullptr, nullptr, {0x1BE43458, Name("autoid1"), Name("autoid2")}},
	    {"an object's identifier is skipped", "autoid1", nullptr, {Name("autoid0"), Name("autoid2")}},
	    {"a script symbol is skipped", nullptr, "autoid0", {Name("autoid1"), Name("autoid2")}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// Numbering goes on within one tracker, so each case needs a new world to start from
		// autoid0 again.
		CTrackerWorld world;
		if (c.objectId != nullptr)
			world.MakeObject(c.objectId);
		if (c.symbol != nullptr)
		{
			ASSERT_NE(world.table.NewSymbol(Name(c.symbol)), nullptr);
		}
		for (const uint32_t id : c.ids)
			EXPECT_EQ(world.tracker.NewAutoID(), id);
	}
}

// RegisterObject gives an automatic identifier to an object that has none, and the tracker then
// finds the object under it. MakeObject sets an identifier first, so the object is made by hand
// here.
TEST(Tracker, ObjectsWithoutIdentifierGetAutomaticOnes)
{
	CTrackerWorld world;
	auto* object = new Obj::CObject;
	world.manager.RegisterObject(*object);
	EXPECT_EQ(object->GetId(), Name("autoid0"));
	EXPECT_EQ(world.tracker.GetObject(Name("autoid0")), object);
}

// An alias is a further name under which GetObject finds an object. The steps build on each other
// in one world: box moves from crate to barrel, later gives way to a real object, and box survives
// barrel's change to keg but not its Kill.
TEST(Tracker, IdentifiersAndAliases)
{
	CTrackerWorld world;
	Obj::CObject* crate = world.MakeObject("crate");
	Obj::CObject* barrel = world.MakeObject("barrel");

	world.tracker.AddAlias(Name("box"), *crate);
	EXPECT_EQ(world.tracker.GetObject(Name("crate")), crate);
	EXPECT_EQ(world.tracker.GetObject(Name("box")), crate);
	EXPECT_EQ(world.tracker.CountAliases(*crate), 1);

	// A newer alias of the same name replaces the older one.
	world.tracker.AddAlias(Name("box"), *barrel);
	EXPECT_EQ(world.tracker.GetObject(Name("box")), barrel);
	// A name leads to one object, so box going to barrel takes crate's count from 1 to 0.
	EXPECT_EQ(world.tracker.CountAliases(*crate), 0);

	// An alias that names an identifier an object takes later goes when that object comes.
	world.tracker.AddAlias(Name("later"), *barrel);
	Obj::CObject* later = world.MakeObject("later");
	EXPECT_EQ(world.tracker.GetObject(Name("later")), later);
	// barrel had the aliases box and later; the new object took the second name over, which leaves
	// 1.
	EXPECT_EQ(world.tracker.CountAliases(*barrel), 1);

	// Aliases follow an identifier change and go with the object.
	barrel->SetID(Name("keg"));
	EXPECT_EQ(world.tracker.GetObject(Name("box")), barrel);
	EXPECT_EQ(world.tracker.GetObject(Name("barrel")), nullptr);
	EXPECT_EQ(world.tracker.GetObject(Name("keg")), barrel);
	barrel->Kill();
	// Kill takes the object out of the tracker at once: no update comes between it and these
	// lookups.
	EXPECT_EQ(world.tracker.GetObject(Name("box")), nullptr);
	EXPECT_EQ(world.tracker.GetObject(Name("keg")), nullptr);

	// Removing an alias that was never added must leave the other entries as they were.
	world.tracker.RemoveAlias(Name("nothing"));
	EXPECT_EQ(world.tracker.GetObject(Name("crate")), crate);
}

// The tracker keeps the entries of removed objects for the next objects added: a kept entry answers to its new
// identifier only, and to nothing once its new object has gone too.
TEST(Tracker, AnEntryKeptFromARemovedObjectAnswersOnlyToItsNextObject)
{
	CTrackerWorld world;
	// Leaves a kept entry that barrel's registration can take over. A lookup of crate must then
	// find nothing, even though the entry is in use again.
	world.MakeObject("crate")->Kill();
	Obj::CObject* barrel = world.MakeObject("barrel");
	EXPECT_EQ(world.tracker.GetObject(Name("barrel")), barrel);
	EXPECT_EQ(world.tracker.GetObject(Name("crate")), nullptr);

	// An identifier change moves the object to a kept entry at once.
	barrel->SetID(Name("keg"));
	EXPECT_EQ(world.tracker.GetObject(Name("keg")), barrel);
	EXPECT_EQ(world.tracker.GetObject(Name("barrel")), nullptr);

	// The name crate comes back into use, and has to lead to this object and not to what the first
	// crate left behind.
	Obj::CObject* crate = world.MakeObject("crate");
	EXPECT_EQ(world.tracker.GetObject(Name("crate")), crate);
	barrel->Kill();
	crate->Kill();
	EXPECT_EQ(world.tracker.GetObject(Name("keg")), nullptr);
	EXPECT_EQ(world.tracker.GetObject(Name("crate")), nullptr);
}

// Receivers form a set, not a count: two adds of the same type and script make one receiver, so a
// single remove ends it.
TEST(Tracker, ReceiversHoldEachScriptOncePerType)
{
	CTrackerWorld world;
	world.Load(kHandlers);
	Script::CScript* script = world.Spawn("idle");
	world.tracker.AddEventReceiver(Name("hit"), script);
	world.tracker.AddEventReceiver(Name("hit"), script);
	EXPECT_EQ(world.tracker.CountEventReceivers(Name("hit")), 1);
	world.tracker.RemoveEventReceiver(Name("hit"), script);
	EXPECT_FALSE(world.tracker.IsEventReceiver(Name("hit"), script));
	EXPECT_EQ(world.tracker.CountEventReceivers(Name("hit")), 0);

	// A script that dies while registered leaves nothing behind.
	world.tracker.AddEventReceiver(Name("hit"), script);
	Script::DeleteSpawnedScript(script);
	EXPECT_EQ(world.tracker.CountEventReceivers(Name("hit")), 0);
	// A launch that nobody handles answers false. Radius -1 sets no limit on distance, so it is
	// the lack of receivers that gives the answer here, not the range.
	EXPECT_FALSE(world.tracker.LaunchEvent(Name("hit"), Obj::kBroadcastId, Obj::kSystemId, nullptr, true, -1.0f));
}

// The tracker holds one list for each event type that has receivers. The first add takes it from
// the pool, and the removal of the last receiver gives it back.
TEST(Tracker, EachTypesReceiverListComesFromItsPool)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(4);
	Script::CScriptPools pools(counts);
	// These pools have to be in place before the world is built, so that its tracker draws on
	// them, and must outlive it, so that the lists can return.
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& lists = *pools.GetPool(Script::EScriptPool::EventReceiverList);
	{
		// The inner block ends the world, and its tracker with it, while the pool can still be
		// counted.
		CTrackerWorld world;
		world.Load(kHandlers);
		Script::CScript* script = world.Spawn("idle");
		world.tracker.AddEventReceiver(Name("hit"), script);
		world.tracker.AddEventReceiver(Name("hit"), script);
		world.tracker.AddEventReceiver(Name("miss"), script);
		// Three adds, but two types: the repeated add for hit goes into the list that is already
		// there.
		EXPECT_EQ(lists.GetUsedCount(), 2) << "one list per type";
		world.tracker.RemoveEventReceiver(Name("hit"), script);
		EXPECT_EQ(lists.GetUsedCount(), 1) << "an emptied list goes";
		EXPECT_EQ(world.tracker.CountEventReceivers(Name("miss")), 1);
	}
	EXPECT_EQ(lists.GetUsedCount(), 0) << "the tracker's end gives its lists back";
}

// Receivers in registration order: the crate at the origin, the barrel 10 away on x, and a spawned script "runner"
// on no object; one listener of each kind.
class CDeliveryWorld : public CTrackerWorld
{
public:
	// SetEventHandler makes a script a receiver of the type, so the order of the three calls for
	// hit is the order in which a broadcast reaches the scripts. Changing it changes the expected
	// lines of the tests below.
	CDeliveryWorld()
	    : targeted(Obj::CEventListener::kTargetedEvents, "lt"), broadcasts(Obj::CEventListener::kBroadcasts, "lb")
	{
		Load(kHandlers);
		crate = MakeObject("crate");
		barrel = MakeObject("barrel");
		// runner gets no position, as it is on no object, and so a broadcast's radius does not
		// shut it out.
		positions.at[Name("crate")] = Mth::Vector(0.0f, 0.0f, 0.0f);
		positions.at[Name("barrel")] = Mth::Vector(10.0f, 0.0f, 0.0f);
		EXPECT_TRUE(crate->GetScript()->SetEventHandler(Name("hit"), Name("on_crate"), 0, false, nullptr));
		EXPECT_TRUE(barrel->GetScript()->SetEventHandler(Name("hit"), Name("on_barrel"), 0, false, nullptr));
		runner = Spawn("idle", "runner");
		// Runs idle up to its Block, which is reported as WaitingForEvent too. The script is then
		// alive and at rest when its handler is called.
		EXPECT_EQ(runner->Update(), EUpdateResult::WaitingForEvent);
		EXPECT_TRUE(runner->SetEventHandler(Name("hit"), Name("on_spawned"), 0, false, nullptr));
		EXPECT_TRUE(targeted.Register(&tracker, nullptr));
		EXPECT_TRUE(broadcasts.Register(&tracker, nullptr));
		// Drops what the set-up may have logged, so the expected lines begin with the test's own
		// launch.
		Lines().clear();
	}

	Obj::CObject* crate = nullptr;
	Obj::CObject* barrel = nullptr;
	Script::CScript* runner = nullptr;
	// Members of this class go before those of its base, so both listeners leave the tracker while
	// it still exists.
	CLogListener targeted;
	CLogListener broadcasts;
};

// Makes one launch per case and checks who got it, in what order, and the answer. Listeners come
// before scripts. A targeted launch then goes to the object with that identifier, or to the
// spawned script with it, and a broadcast walks the receivers within the radius. The answer is
// true if something handled the event; a listener that only saw it does not count.
TEST(Tracker, LaunchEventDelivery)
{
	struct SCase
	{
		const char* title;
		const char* target;
		bool broadcast;
		// -1 sets no limit, 0 keeps out the receivers that have a position, and a larger value is
		// the reach from the source's position.
		float radius;
		const char* source;
		// Whether the targeted listener marks the event as handled, which ends the delivery before
		// the object's script.
		bool listenerHandles;
		std::vector<std::string> lines;
		bool handled;
	};
	// barrel stands 10 from crate, so with crate as the source a radius of 5 leaves it out and 20
	// lets it in. system has no position to measure from, and the radius of 5 then shuts nobody
	// out. runner has no position either and gets the broadcast even at radius 0.
	const SCase cases[] = {
	    {"targeted at an object: the listener, then the object",
	     "crate",
	     false,
	     -1,
	     "system",
	     false,
	     {Tag("lt"), Tag("crate")},
	     true},
	    {"targeted at a spawn id that no object has",
	     "runner",
	     false,
	     -1,
	     "system",
	     false,
	     {Tag("lt"), Tag("spawned")},
	     true},
	    {"targeted at system: the listener only", "system", false, -1, "crate", false, {Tag("lt")}, false},
	    {"targeted at nobody", "nobody", false, -1, "crate", false, {Tag("lt")}, false},
	    {"a listener that handles it keeps it from the object", "crate", false, -1, "system", true, {Tag("lt")}, true},
	    {"broadcast, radius -1: every receiver in order",
	     "broadcast",
	     true,
	     -1,
	     "crate",
	     false,
	     {Tag("lb") + " r=-1", Tag("crate"), Tag("barrel"), Tag("spawned")},
	     true},
	    {"broadcast, radius 0: no positioned receiver",
	     "broadcast",
	     true,
	     0,
	     "crate",
	     false,
	     {Tag("lb") + " r=0", Tag("spawned")},
	     true},
	    {"broadcast, radius 5 from the crate",
	     "broadcast",
	     true,
	     5,
	     "crate",
	     false,
	     {Tag("lb") + " r=5", Tag("crate"), Tag("spawned")},
	     true},
	    {"broadcast, radius 20 from the crate",
	     "broadcast",
	     true,
	     20,
	     "crate",
	     false,
	     {Tag("lb") + " r=20", Tag("crate"), Tag("barrel"), Tag("spawned")},
	     true},
	    {"broadcast, radius 5 from a source without position",
	     "broadcast",
	     true,
	     5,
	     "system",
	     false,
	     {Tag("lb") + " r=5", Tag("crate"), Tag("barrel"), Tag("spawned")},
	     true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CDeliveryWorld world;
		world.targeted.markHandled = c.listenerHandles;
		const bool handled =
		    world.tracker.LaunchEvent(Name("hit"), Name(c.target), Name(c.source), nullptr, c.broadcast, c.radius);
		EXPECT_EQ(CSpawnWorld::Lines(), c.lines);
		EXPECT_EQ(handled, c.handled);
		// The depth counts launches under way, so it must be back at 0 after each one, handled or
		// not.
		EXPECT_EQ(world.tracker.GetLaunchDepth(), 0);
	}
}

// A launch made by a handler is complete before the handler goes on: barrel's tag comes before
// after. The listener logs twice, once for each launch.
TEST(Tracker, HandlersLaunchNestedEvents)
{
	CDeliveryWorld world;
	// Replaces the on_crate of kHandlers. The handler set in the constructor goes by name, so
	// crate now runs this text without a new SetEventHandler call.
	world.Load("script on_crate\n PrintStruct tag=crate\n LaunchEvent type=hit target=barrel\n"
	           " PrintStruct tag=after\nendscript\n");
	world.tracker.LaunchEvent(Name("hit"), Name("crate"), Obj::kSystemId, nullptr, false, -1);
	EXPECT_EQ(CSpawnWorld::Lines(),
	          (std::vector<std::string>{Tag("lt"), Tag("crate"), Tag("lt"), Tag("barrel"), Tag("after")}));
	EXPECT_EQ(world.tracker.GetLaunchDepth(), 0);
}

// A broadcast made by a handler during a broadcast walks its own receivers; the outer walk then goes on with the
// receivers it had left.
TEST(Tracker, HandlersBroadcastInsideABroadcast)
{
	CDeliveryWorld world;
	world.Load(
	    "script on_crate\n PrintStruct tag=crate\n BroadcastEvent type=jump\n PrintStruct tag=after\nendscript\n");
	// barrel is the only one that handles jump, so the inner broadcast has one receiver and the
	// outer one three.
	EXPECT_TRUE(world.barrel->GetScript()->SetEventHandler(Name("jump"), Name("on_barrel"), 0, false, nullptr));
	world.tracker.LaunchEvent(Name("hit"), Obj::kBroadcastId, Obj::kSystemId, nullptr, true, -1);
	// The lines read as nested calls: the outer listener call and crate, then the inner listener
	// call and barrel, then after as crate's handler ends, and last barrel and spawned from the
	// rest of the outer walk.
	EXPECT_EQ(CSpawnWorld::Lines(),
	          (std::vector<std::string>{Tag("lb") + " r=-1", Tag("crate"), Tag("lb") + " r=-1", Tag("barrel"),
	                                    Tag("after"), Tag("barrel"), Tag("spawned")}));
	EXPECT_EQ(world.tracker.GetLaunchDepth(), 0);
}

// A waiting script wakes if the type is the one it waits for and the target concerns it. A script
// on no object accepts any target; one on an object accepts that object, system or a broadcast.
TEST(Tracker, WaitingScriptsWake)
{
	struct SCase
	{
		const char* title;
		bool onCrate;
		const char* type;
		const char* target;
		bool broadcast;
		bool woken;
	};
	const SCase cases[] = {
	    {"a script on no object wakes for any target", false, "go", "barrel", false, true},
	    {"a script on an object wakes for its object", true, "go", "crate", false, true},
	    {"... not for another object", true, "go", "barrel", false, false},
	    {"... for system", true, "go", "system", false, true},
	    {"... for a broadcast", true, "go", "broadcast", true, true},
	    {"another type wakes nobody", false, "stop", "system", false, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CTrackerWorld world;
		world.Load(kHandlers);
		Obj::CObject* crate = world.MakeObject("crate");
		world.MakeObject("barrel");
		// Spawn sets the object before the first update, so the script is already on crate when it
		// starts to wait.
		Script::CScript* waiter = world.Spawn("waiter", nullptr, c.onCrate ? crate : nullptr);
		// Takes the script to its WaitForEvent. Until then it waits for nothing, and a launch
		// would have nobody to wake.
		EXPECT_EQ(waiter->Update(), EUpdateResult::WaitingForEvent);
		const bool handled =
		    world.tracker.LaunchEvent(Name(c.type), Name(c.target), Obj::kSystemId, nullptr, c.broadcast, -1);
		// No script here has a handler for these types, so the launch answers true only if it woke
		// the waiter.
		EXPECT_EQ(handled, c.woken);
		EXPECT_EQ(waiter->IsWaitingForEvent(), !c.woken);
		// Lets a woken script run on to its woke tag. A script that still waits gets the same
		// update and must log nothing.
		waiter->Update();
		EXPECT_EQ(CSpawnWorld::Lines(), c.woken ? std::vector<std::string>{Tag("woke")} : std::vector<std::string>{});
	}
}

// Waiting differs from receiving: one launch wakes one script, the one that began to wait first,
// and the next script needs a launch of its own.
TEST(Tracker, OneEventWakesOneWaitingScript)
{
	CTrackerWorld world;
	world.Load(kHandlers);
	Script::CScript* first = world.Spawn("waiter");
	Script::CScript* second = world.Spawn("waiter");
	first->Update();
	second->Update();
	world.tracker.LaunchEvent(Name("go"), Obj::kSystemId, Obj::kSystemId, nullptr, false, -1);
	EXPECT_FALSE(first->IsWaitingForEvent());
	EXPECT_TRUE(second->IsWaitingForEvent());
	world.tracker.LaunchEvent(Name("go"), Obj::kSystemId, Obj::kSystemId, nullptr, false, -1);
	EXPECT_FALSE(second->IsWaitingForEvent());
}

// An entry whose script has since gone on to another wait is stale: the event passes it by.
TEST(Tracker, AWaitingScriptThatMovedOnIsNotWoken)
{
	CTrackerWorld world;
	world.Load(kHandlers);
	Script::CScript* moved = world.Spawn("waiter");
	Script::CScript* waiting = world.Spawn("waiter");
	moved->Update();
	waiting->Update();
	// Both scripts wait for go by now, with moved ahead. Once it waits for 5 frames instead, the
	// launch's single wake has to go to waiting and not be spent on it.
	moved->WaitFrames(5);
	EXPECT_TRUE(world.tracker.LaunchEvent(Name("go"), Obj::kSystemId, Obj::kSystemId, nullptr, false, -1));
	// The event must leave the new wait as it is, not end it early.
	EXPECT_EQ(moved->GetWait().GetKind(), Script::EWaitKind::Frames);
	EXPECT_FALSE(waiting->IsWaitingForEvent());
}

// A waiting script is matched by the identifier its object has now. After crate has become box, an
// event for crate passes the script by and one for box wakes it.
TEST(Tracker, WaitingEntriesFollowAnIdentifierChange)
{
	CTrackerWorld world;
	world.Load(kHandlers);
	Obj::CObject* crate = world.MakeObject("crate");
	Script::CScript* waiter = world.Spawn("waiter", nullptr, crate);
	waiter->Update();
	crate->SetID(Name("box"));
	world.tracker.LaunchEvent(Name("go"), Name("crate"), Obj::kSystemId, nullptr, false, -1);
	EXPECT_TRUE(waiter->IsWaitingForEvent());
	world.tracker.LaunchEvent(Name("go"), Name("box"), Obj::kSystemId, nullptr, false, -1);
	EXPECT_FALSE(waiter->IsWaitingForEvent());
}

// With every waiting entry held by a live script, one more waiter must still wait (not run on as if the event had
// come); an entry whose script died is reused first.
TEST(Tracker, WaitingTableFullOfLiveScripts)
{
	CTrackerWorld world;
	world.Load(kHandlers);
	std::vector<Script::CScript*> waiters;
	// Each update takes one more script into its wait, so the loop ends with all entries in use.
	for (int i = 0; i < Obj::CTracker::kWaitingEntries; ++i)
	{
		waiters.push_back(world.Spawn("waiter"));
		waiters.back()->Update();
	}
	// Makes one entry free for reuse. The pointer is dangling after this call, so it has to leave
	// the vector too, whose scripts are all read at the end.
	Script::DeleteSpawnedScript(waiters[3]);
	waiters.erase(waiters.begin() + 3);
	waiters.push_back(world.Spawn("waiter"));
	waiters.back()->Update();
	// The size has not grown, so the new waiter took over the dead script's entry.
	EXPECT_EQ(world.tracker.WaitingEntries().size(), static_cast<size_t>(Obj::CTracker::kWaitingEntries));

	// One waiter more than kWaitingEntries, now that each entry has a live script.
	waiters.push_back(world.Spawn("waiter"));
	EXPECT_EQ(waiters.back()->Update(), EUpdateResult::WaitingForEvent);
	EXPECT_TRUE(waiters.back()->IsWaitingForEvent());
	// A waiter that ran on without an event would have logged woke.
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{});
	// A launch wakes one script, so it takes as many launches as there are waiters, the extra one
	// included.
	for (size_t i = 0; i < waiters.size(); ++i)
		world.tracker.LaunchEvent(Name("go"), Obj::kSystemId, Obj::kSystemId, nullptr, false, -1);
	for (Script::CScript* waiter : waiters)
		EXPECT_FALSE(waiter->IsWaitingForEvent());
}

// A receiver destroyed during a broadcast must be passed over when its turn comes. first is called
// first and kills two, the next in line, so on_second never runs.
TEST(Tracker, ABroadcastHandlerKillsTheNextReceiver)
{
	CTrackerWorld world;
	world.Load("script idle\n Block\nendscript\n"
	           "script on_first\n PrintStruct tag=first\n Kill id=two\nendscript\n"
	           "script on_second\n PrintStruct tag=second\nendscript\n");
	Script::CScript* first = world.Spawn("idle", "one");
	Script::CScript* second = world.Spawn("idle", "two");
	first->Update();
	second->Update();
	first->SetEventHandler(Name("boom"), Name("on_first"), 0, false, nullptr);
	second->SetEventHandler(Name("boom"), Name("on_second"), 0, false, nullptr);
	EXPECT_TRUE(world.tracker.LaunchEvent(Name("boom"), Obj::kBroadcastId, Obj::kSystemId, nullptr, true, -1));
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{Tag("first")});
	EXPECT_EQ(Script::FindSpawnedScriptWithId(Name("two")), nullptr);
	// The death of two also took it off the list, which leaves one as the only receiver.
	EXPECT_EQ(world.tracker.CountEventReceivers(Name("boom")), 1);
}

// A listener may be destroyed from within a listener's call, be it the next one, the caller itself
// or an earlier one. The first launch has to go on with those that remain, and the second shows
// that the destroyed one is gone for good.
TEST(Tracker, ListenersChangedDuringTheirCalls)
{
	struct SCase
	{
		const char* title;
		int actor;  // the listener whose call does it
		int victim; // the listener destroyed
		std::vector<std::string> firstLaunch;
		std::vector<std::string> secondLaunch;
	};
	// In the first case b goes before its turn and never logs. In the other two the victim has
	// already logged when it goes, so it is missing from the second launch only.
	const SCase cases[] = {
	    {"a listener destroys the next", 0, 1, {Tag("a"), Tag("c")}, {Tag("a"), Tag("c")}},
	    {"a listener destroys itself", 1, 1, {Tag("a"), Tag("b"), Tag("c")}, {Tag("a"), Tag("c")}},
	    {"a listener destroys an earlier one", 2, 0, {Tag("a"), Tag("b"), Tag("c")}, {Tag("b"), Tag("c")}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CTrackerWorld world;
		// Declared after the world, so the listeners that are left go before the tracker does.
		std::unique_ptr<CLogListener> listeners[3] = {
		    std::make_unique<CLogListener>(Obj::CEventListener::kTargetedEvents, "a"),
		    std::make_unique<CLogListener>(Obj::CEventListener::kTargetedEvents, "b"),
		    std::make_unique<CLogListener>(Obj::CEventListener::kTargetedEvents, "c")};
		for (auto& listener : listeners)
			ASSERT_TRUE(listener->Register(&world.tracker, nullptr));
		// This may destroy the listener whose call is running, together with its onCall. It works
		// because CLogListener runs a copy of the function and touches no member afterwards.
		listeners[c.actor]->onCall = [&listeners, &c] { listeners[c.victim].reset(); };
		world.tracker.LaunchEvent(Name("hit"), Obj::kSystemId, Obj::kSystemId, nullptr, false, -1);
		EXPECT_EQ(CSpawnWorld::Lines(), c.firstLaunch);
		for (auto& listener : listeners)
		{
			if (listener != nullptr)
			{
				// A listener counts as busy only while a call to it is under way, so after the
				// launch this has to be 0.
				EXPECT_EQ(listener->GetBusy(), 0);
				// The second launch should just show who is left, so it must not destroy anything.
				listener->onCall = nullptr;
			}
		}
		CSpawnWorld::Lines().clear();
		world.tracker.LaunchEvent(Name("hit"), Obj::kSystemId, Obj::kSystemId, nullptr, false, -1);
		EXPECT_EQ(CSpawnWorld::Lines(), c.secondLaunch);
	}
}

TEST(Tracker, ListenerRegistration)
{
	// Declared outside the block below, so that it outlives the tracker it registers with.
	auto listener = std::make_unique<CLogListener>(Obj::CEventListener::kTargetedEvents, "a");
	EXPECT_FALSE(listener->Register(nullptr, nullptr)) << "no tracker";
	{
		CTrackerWorld world;
		Obj::CObject* crate = world.MakeObject("crate");
		ASSERT_TRUE(listener->Register(&world.tracker, crate));
		EXPECT_TRUE(listener->IsRegistered());
		EXPECT_EQ(listener->GetWatchedObject(), crate);
		world.tracker.RemoveListener(*listener);
		EXPECT_FALSE(listener->IsRegistered());
		// Removing a listener that is no longer registered must change nothing.
		world.tracker.RemoveListener(*listener);
		// Registers once more, this time watching no object, so that the world ends with the
		// listener still registered.
		ASSERT_TRUE(listener->Register(&world.tracker, nullptr));
	}
	// The tracker went first: the listener is no longer registered and leaves nothing.
	EXPECT_FALSE(listener->IsRegistered());
	// Its destruction comes after the tracker's and so must not reach back to it.
	listener.reset();
}

// The relay hands event calls on to the tracker in target and gives no handler table while target
// is null. CreateTracker makes the system's tracker once and then answers the same one;
// ReleaseTracker gives it up and answers whether there was one.
TEST(Tracker, TheSystemsTrackerServesTheScriptsEventsThroughTheRelay)
{
	Obj::CTrackerEventsRelay events;
	Script::CScript script;
	// There is no tracker for this to reach yet, so the script is registered again once target is
	// set.
	events.AddEventReceiver(Name("hit"), &script);
	EXPECT_EQ(events.CreateTable(), nullptr) << "no tracker: no table";
	// Declared before the system, so the services outlive the system that is built on them.
	Obj::SNullObjectServices nulls;
	auto objects = std::make_unique<Obj::CObjectSystem>(nulls.Services());
	EXPECT_FALSE(objects->ReleaseTracker()) << "none made yet";
	Obj::CTracker* tracker = objects->CreateTracker();
	ASSERT_NE(tracker, nullptr);
	EXPECT_EQ(objects->CreateTracker(), tracker) << "a second call answers the one it holds";
	EXPECT_EQ(objects->Tracker(), tracker);
	// A relay pointed at the system's tracker registers with it and gets its handler tables.
	events.target = tracker;
	events.AddEventReceiver(Name("hit"), &script);
	EXPECT_TRUE(tracker->IsEventReceiver(Name("hit"), &script));
	events.RemoveEventReceiver(Name("hit"), &script);
	EXPECT_FALSE(tracker->IsEventReceiver(Name("hit"), &script));
	Script::IEventHandlerTable* table = events.CreateTable();
	EXPECT_NE(table, nullptr);
	if (table != nullptr)
		table->ScriptDestroyed();
	// Cleared before the release, so the relay is not left with a pointer to a tracker that has
	// gone.
	events.target = nullptr;
	EXPECT_TRUE(objects->ReleaseTracker());
	EXPECT_EQ(objects->Tracker(), nullptr);
	EXPECT_EQ(events.CreateTable(), nullptr);
	EXPECT_FALSE(objects->ReleaseTracker());
}

} // namespace TrackerTests
