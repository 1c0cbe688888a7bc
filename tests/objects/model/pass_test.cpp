// Passes: where entries go (cursor, priorities, PlaceBefore, suspension), component groups, and the pass manager's
// per-object operations over the passes of an object's description.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem_no_alloc.h"
#include "core/mem_pool.h"
#include "gel/scripting/vm/script_pools.h"
#include "log_capture.h"
#include "objects/model/pass.h"
#include "schedule_test_util.h"

namespace PassTests
{

using ScheduleTest::CTestComponent;
using ScheduleTest::CTestObject;
using ScheduleTest::Events;

// Identifiers are name checksums, and CTestObject sets its own identifier the same way, so Id("P")
// finds the entry made for the object named "P".
uint32_t Id(const std::string& name) { return Crc::NameChecksum(name); }

// Objects by one-letter name, made on first use.
class CObjects
{
public:
	// The map owns each object through a unique_ptr, so a returned pointer stays valid as more
	// names are added, and a repeated name yields the same object. The row that registers P twice
	// therefore hands the pass one object, not two.
	CTestObject* operator[](const std::string& name)
	{
		auto& slot = m_objects[name];
		if (!slot)
			slot = std::make_unique<CTestObject>(name);
		return slot.get();
	}

private:
	std::map<std::string, std::unique_ptr<CTestObject>> m_objects;
};

std::string Name(const Obj::CComponentGroup& group)
{
	// The downcast relies on the groups in these tests being made for a CTestObject. A group
	// without an object gives null, which the cast keeps null and the next line turns into "?".
	const auto* object = static_cast<const CTestObject*>(group.GetObject());
	return object != nullptr ? object->name : "?";
}

// "P:5 R:0 | parked S:0 | cursor R" (cursor "end" at the list's end).
std::string Describe(const Obj::CPass& pass)
{
	std::string text;
	for (const auto& group : pass.ActiveGroups())
		text += Name(*group) + ":" + std::to_string(group->GetPriority()) + " ";
	// Parked entries are left out altogether when there are none. Since every entry ends in a
	// space, a pass with no active entry yields text that starts at the bar, as in "| parked Q:0
	// P:0 | cursor end".
	const auto parked = pass.ParkedGroups();
	if (!parked.empty())
	{
		text += "| parked ";
		for (const auto& group : parked)
			text += Name(*group) + ":" + std::to_string(group->GetPriority()) + " ";
	}
	const auto cursor = pass.CursorGroup();
	return text + "| cursor " + (cursor ? Name(*cursor) : "end");
}

TEST(Pass, WhereEntriesGo)
{
	// One operation on the pass. Only 'B' uses b and only 'P' uses priority, but aggregate
	// initialization fills fields in order, so a 'P' row must write "" for b to reach the
	// priority.
	struct SStep
	{
		char op; // 'A' add, 'P' priority, 'B' place a before b, 'S' suspend, 'U' resume, 'X' remove
		const char* a;
		const char* b = "";
		int priority = 0;
	};
	struct SCase
	{
		const char* title;
		std::vector<SStep> steps;
		const char* expected;
	};
	// A new object goes in just before the cursor and becomes the cursor; a priority moves an
	// entry without making it the cursor. Traced for "a priority between two others": the adds
	// give R Q P with the cursor on R, P at 9 gives P R Q, and Q at 3 gives P Q R. Giving R 5
	// takes it out first, which pushes the cursor to the end, and R lands between 9 and 3.
	const SCase cases[] = {
	    {"objects registered one after another run newest first",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}},
	     "R:0 Q:0 P:0 | cursor R"},
	    {"a positive priority goes before the inserted groups",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'P', "P", "", 5}},
	     "P:5 R:0 Q:0 | cursor R"},
	    {"a negative priority behind every priority-0 entry leaves the order",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'P', "P", "", 5}, {'P', "Q", "", -1}},
	     "P:5 R:0 Q:-1 | cursor R"},
	    {"a new object goes in front of the cursor",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'P', "P", "", 5}, {'P', "Q", "", -1}, {'A', "S"}},
	     "P:5 S:0 R:0 Q:-1 | cursor S"},
	    {"the only entry set negative moves the cursor to the end, so a new object runs after it",
	     {{'A', "P"}, {'P', "P", "", -5}, {'A', "Q"}},
	     "P:-5 Q:0 | cursor Q"},
	    {"a priority on the cursor entry first advances the cursor",
	     {{'A', "P"}, {'A', "Q"}, {'P', "Q", "", 0}, {'A', "S"}},
	     "Q:0 S:0 P:0 | cursor S"},
	    {"a priority between two others",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'P', "P", "", 9}, {'P', "Q", "", 3}, {'P', "R", "", 5}},
	     "P:9 R:5 Q:3 | cursor end"},
	    {"PlaceBefore of an entry already in front only copies the priority",
	     {{'A', "P"}, {'A', "Q"}, {'P', "P", "", -3}, {'B', "Q", "P"}},
	     "Q:-3 P:-3 | cursor Q"},
	    {"PlaceBefore moves the entry and takes over the cursor",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'B', "P", "R"}, {'A', "S"}},
	     "S:0 P:0 R:0 Q:0 | cursor S"},
	    {"PlaceBefore gives the moved entry the priority of the one it stands before",
	     {{'A', "P"}, {'A', "Q"}, {'P', "P", "", 4}, {'B', "Q", "P"}},
	     "Q:4 P:4 | cursor Q"},
	    {"a suspended priority-0 object comes back in front of the cursor",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'S', "P"}},
	     "R:0 Q:0 | parked P:0 | cursor R"},
	    {"... and becomes the cursor",
	     {{'A', "P"}, {'A', "Q"}, {'A', "R"}, {'S', "P"}, {'U', "P"}},
	     "P:0 R:0 Q:0 | cursor P"},
	    {"a suspended object keeps its priority",
	     {{'A', "P"}, {'A', "Q"}, {'P', "P", "", 5}, {'S', "P"}, {'A', "R"}, {'U', "P"}},
	     "P:5 R:0 Q:0 | cursor R"},
	    {"a priority given while parked applies on resumption",
	     {{'A', "P"}, {'A', "Q"}, {'S', "Q"}, {'P', "Q", "", -2}, {'U', "Q"}},
	     "P:0 Q:-2 | cursor P"},
	    {"parked entries go to the front of the parked list",
	     {{'A', "P"}, {'A', "Q"}, {'S', "P"}, {'S', "Q"}},
	     "| parked Q:0 P:0 | cursor end"},
	    {"removing the cursor entry advances the cursor",
	     {{'A', "P"}, {'A', "Q"}, {'X', "Q"}, {'A', "R"}},
	     "R:0 P:0 | cursor R"},
	    {"registering an identifier again replaces its entry",
	     {{'A', "P"}, {'A', "Q"}, {'A', "P"}},
	     "P:0 Q:0 | cursor P"},
	    {"operations on identifiers without an entry change nothing",
	     {{'A', "P"}, {'S', "Z"}, {'U', "P"}, {'P', "Z", "", 3}, {'B', "Z", "P"}, {'B', "P", "Z"}, {'X', "Z"}},
	     "P:0 | cursor P"},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.title);
		// Each case starts from an empty pass. The objects are declared first so that they are
		// destroyed after the pass whose groups refer to them.
		CObjects objects;
		Obj::CPass pass(Obj::kPassDefault);
		for (const SStep& step : test.steps)
		{
			// The pass takes identifiers by address, so both are held in locals. For steps other
			// than 'B', the value of b is computed but not used.
			const uint32_t a = Id(step.a);
			const uint32_t b = Id(step.b);
			switch (step.op)
			{
			case 'A':
				// Success is expected on every add, including the one that replaces an existing
				// entry.
				EXPECT_TRUE(pass.AddObject(&a, objects[step.a]));
				break;
			case 'P':
				pass.SetGroupPriority(&a, step.priority);
				break;
			case 'B':
				pass.PlaceBefore(&a, &b);
				break;
			case 'S':
				pass.Suspend(&a);
				break;
			case 'U':
				pass.Resume(&a);
				break;
			case 'X':
				pass.RemoveObject(&a);
				break;
			}
		}
		// Only the final state is compared. One string covers order, priorities, parked entries
		// and cursor together, so a wrong cursor fails even where the order happens to be right.
		EXPECT_EQ(Describe(pass), test.expected);
	}
}

// Runs three components labelled 1 to 3 through one group update and compares the shared event
// list. "end:A" shows whether the object's end-of-update call was made: skipping or stopping at
// components still makes it, while a paused object gets neither component updates nor that call.
TEST(ComponentGroup, UpdateRunsComponentsInOrder)
{
	struct SCase
	{
		const char* title;
		bool paused;
		int suspended; // index of a suspended component, -1 none
		// With index 1, component 2 records "c:2" and then sets the object's dead flag. Component
		// 3 must not run, yet "end:A" still follows.
		int kills;     // index of a component that kills the object, -1 none
		std::vector<std::string> events;
	};
	const SCase cases[] = {
	    {"in the order they were added", false, -1, -1, {"c:1", "c:2", "c:3", "end:A"}},
	    {"a paused object updates nothing and keeps its bookkeeping", true, -1, -1, {}},
	    {"a suspended component is skipped", false, 1, -1, {"c:1", "c:3", "end:A"}},
	    {"a component that kills the object ends the walk", false, -1, 1, {"c:1", "c:2", "end:A"}},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.title);
		// The event list is static and shared by all tests in the program, so it has to be emptied
		// before each case.
		Events().clear();
		CTestObject object("A");
		object.paused = test.paused;
		std::vector<std::unique_ptr<CTestComponent>> components;
		// Declared after the object and the components, the group handle is dropped before either
		// of them is destroyed. The group is given raw component pointers, so the vector of
		// unique_ptrs stays their owner.
		Obj::CComponentGroup::Handle group = Obj::CComponentGroup::Create(&object);
		ASSERT_TRUE(group);
		for (int i = 0; i < 3; ++i)
		{
			components.push_back(std::make_unique<CTestComponent>(&object, std::to_string(i + 1)));
			components.back()->suspended = i == test.suspended;
			components.back()->killsOwner = i == test.kills;
			EXPECT_TRUE(group->AddComponent(components.back().get()));
		}
		group->Update();
		EXPECT_EQ(Events(), test.events);
	}
}

// Suspension is read at each update and does not take the component out of the group: component 1
// is missing from the first update and comes before component 2 again in the second. The handle is
// declared outside the inner block so that the group survives both the object and its components.
TEST(ComponentGroup, SuspendedComponentReturnsInItsPlaceAndGroupOutlivesItsObject)
{
	Events().clear();
	Obj::CComponentGroup::Handle group;
	{
		CTestObject object("A");
		CTestComponent first(&object, "1");
		CTestComponent second(&object, "2");
		group = Obj::CComponentGroup::Create(&object);
		group->AddComponent(&first);
		group->AddComponent(&second);
		first.suspended = true;
		group->Update();
		first.suspended = false;
		group->Update();
		EXPECT_EQ(Events(), (std::vector<std::string>{"c:2", "end:A", "c:1", "c:2", "end:A"}));
	}
	// The object and its components are gone: the group reads no object and updates nothing.
	Events().clear();
	// A null object is what stops the update here. The component pointers given to the group now
	// refer to destroyed locals, so an update that walked them would touch dead memory.
	EXPECT_EQ(group->GetObject(), nullptr);
	group->Update();
	EXPECT_TRUE(Events().empty());
}

TEST(ComponentGroup, GroupsComeFromTheirPoolAndGoBack)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	// Every pool gets room for four items, so the fifth group made below cannot come from the
	// pool. The scope on the next lines puts these pools into use for the rest of the test.
	counts.fill(4);
	Script::CScriptPools pools(counts);
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& groups = *pools.GetPool(Script::EScriptPool::ComponentGroup);
	CTestObject object("A");
	std::vector<Obj::CComponentGroup::Handle> made;
	for (int i = 0; i < 5; ++i)
		made.push_back(Obj::CComponentGroup::Create(&object));
	EXPECT_EQ(groups.GetUsedCount(), 4) << "the fifth group comes from the heap";
	ASSERT_TRUE(made.back());
	EXPECT_EQ(made.back()->GetObject(), &object);
	// A second handle to the first group. Clearing the vector then drops the last handle of the
	// other four only, so the used count falls from 4 to 1, and to 0 once this handle is reset.
	Obj::CComponentGroup::Handle shared = made.front();
	made.clear();
	EXPECT_EQ(groups.GetUsedCount(), 1) << "a group goes back with its last handle";
	shared = {};
	EXPECT_EQ(groups.GetUsedCount(), 0);
}

// A pass manager over processors "components" (Default), "scripts" (ScriptUpdate) and "queue"
// (CamDistancePriorityQueue), with the passes given as {name, processors}.
class CPassWorld
{
public:
	// Processors are set up before the passes, which refer to them by name checksum. The order of
	// names within a pass is kept, since it is the order in which the pass runs its processors.
	explicit CPassWorld(const std::vector<std::pair<std::string, std::vector<std::string>>>& passes)
	{
		auto processors = scope.schedule.processorGroups.CreateDesc();
		const std::pair<const char*, uint32_t> kinds[] = {{"components", Obj::kProcessorDefault},
		                                                  {"scripts", Obj::kProcessorScriptUpdate},
		                                                  {"queue", Obj::kProcessorCamDistancePriorityQueue}};
		// The description's arrays are reached as raw storage with a separate count. Writing at
		// count++ fills them from the front and keeps the count equal to the number of entries
		// written.
		auto* storage = static_cast<Obj::CProcessorDesc*>(processors->processors.field.storage);
		for (const auto& [name, type] : kinds)
		{
			Obj::CProcessorDesc& desc = storage[processors->processors.field.count++];
			desc.name = Id(name);
			// The task name selects the kind of processor, while desc.name is only the label that
			// passes use to refer to it.
			desc.task.name = type;
		}
		EXPECT_TRUE(scope.schedule.processors.Init(processors));

		auto group = scope.schedule.passGroups.CreateDesc();
		auto* passStorage = static_cast<Obj::CPassDesc*>(group->passes.field.storage);
		for (const auto& [name, names] : passes)
		{
			Obj::CPassDesc& pass = passStorage[group->passes.field.count++];
			pass.name = Id(name);
			auto* ids = static_cast<uint32_t*>(pass.processors.field.storage);
			for (const std::string& processor : names)
				ids[pass.processors.field.count++] = Id(processor);
		}
		EXPECT_TRUE(scope.schedule.passes.Init(group));
	}

	// Registers a composite-object description "kind" placing objects in the named passes.
	void Describe(const std::vector<std::string>& passes)
	{
		// Describing again under the same key takes the place of the earlier description for later
		// registrations. The tests use this to switch one kind from two passes to none and then to
		// an unknown one.
		auto desc = scope.schedule.compositeObjects.CreateDesc();
		desc->name = kKind;
		auto* storage = static_cast<Obj::CComponentGroupDesc*>(desc->passes.field.storage);
		for (const std::string& pass : passes)
			storage[desc->passes.field.count++].pass = Id(pass);
		scope.schedule.compositeObjects.Register(&kKind, desc);
	}

	Obj::CPass& Pass(const std::string& name)
	{
		const uint32_t id = Id(name);
		Obj::CPass* pass = mgr().FindPass(&id);
		EXPECT_NE(pass, nullptr);
		return *pass;
	}
	Obj::CProcessor& Processor(const std::string& name)
	{
		const uint32_t id = Id(name);
		return *scope.schedule.processors.FindProcessor(&id);
	}
	Obj::CPassMgr& mgr() { return scope.schedule.passes; }

	static constexpr uint32_t kKind = 0xC0FFEE01;
	ScheduleTest::CScheduleScope scope;
};

// Lists the passes that hold an entry for the identifier, in the manager's order rather than the
// description's. Any pass but the default prints as "other", and each name is followed by a space,
// so both passes give "pass_default other ".
std::string PassNames(Obj::CPassMgr& mgr, uint32_t id)
{
	std::string text;
	for (const auto& pass : mgr.Passes())
	{
		if (pass->FindGroup(&id))
			text += (pass->GetName() == Obj::kPassDefault ? std::string("pass_default") : "other") + " ";
	}
	return text;
}

TEST(PassMgr, DescriptionsChooseAnObjectsPasses)
{
	CPassWorld world({{"pass_default", {"components"}}, {"late", {"components"}}});
	CTestObject object("A");
	const uint32_t id = object.GetId();
	// No description is registered under this key in this test, which makes the object fall back
	// to the default pass. Unregistering has to be given the same key, because the key decides
	// which passes are visited.
	const uint32_t noDescription = Obj::kDefaultDescriptionKey;
	const uint32_t kind = CPassWorld::kKind;

	world.mgr().RegisterObject(&id, &noDescription, &object);
	EXPECT_EQ(PassNames(world.mgr(), id), "pass_default ") << "no description has the key";
	world.mgr().UnregisterObject(&id, &noDescription);
	EXPECT_EQ(PassNames(world.mgr(), id), "");

	// The passes are named in the opposite order to the manager's, to show that the description
	// selects passes but does not order them.
	world.Describe({"late", "pass_default"});
	world.mgr().RegisterObject(&id, &kind, &object);
	EXPECT_EQ(PassNames(world.mgr(), id), "pass_default other ");
	// Suspending through the manager parks the object in every pass of its description, so both
	// passes are checked.
	world.mgr().SuspendObject(&object, kind);
	EXPECT_TRUE(world.Pass("late").IsParked(&id));
	EXPECT_TRUE(world.Pass("pass_default").IsParked(&id));
	world.mgr().ResumeObject(&object, kind);
	EXPECT_TRUE(world.Pass("late").IsActive(&id));
	const uint32_t renamed = Id("renamed");
	// Renaming moves the entries in both passes to the new identifier, so the old one finds
	// nothing and the later unregister must use the new one.
	world.mgr().ChangeObjectID(&id, &renamed, &kind, &object);
	EXPECT_EQ(PassNames(world.mgr(), id), "");
	EXPECT_EQ(PassNames(world.mgr(), renamed), "pass_default other ");
	world.mgr().UnregisterObject(&renamed, &kind);
	EXPECT_EQ(PassNames(world.mgr(), renamed), "");

	// Capturing starts here because a description naming an unknown pass has to be reported in the
	// log. The object then ends up in no pass; it does not fall back to the default one as it does
	// when the description itself is absent.
	LogTest::CLogCapture log;
	world.Describe({});
	world.mgr().RegisterObject(&id, &kind, &object);
	EXPECT_EQ(PassNames(world.mgr(), id), "") << "a description without passes places the object in none";
	world.Describe({"nowhere"});
	world.mgr().RegisterObject(&id, &kind, &object);
	EXPECT_EQ(PassNames(world.mgr(), id), "");
	EXPECT_TRUE(log.Contains("names the pass")) << log.Text();
}

// A is placed in both passes and B only in the default one. B was registered last and so runs
// first there. The late pass follows with its queue processor, which adds no event, and then its
// components processor, so A's end-of-update call comes twice, once for each pass.
TEST(PassMgr, UpdateRunsProcessorsPassByPass)
{
	CPassWorld world({{"pass_default", {"components"}}, {"late", {"queue", "components"}}});
	const uint32_t kind = CPassWorld::kKind;
	world.Describe({"late", "pass_default"});
	CTestObject a("A");
	CTestObject b("B");
	CTestComponent early(&a, "A.early");
	CTestComponent late(&a, "A.late");
	CTestComponent onlyB(&b, "B");
	for (CTestObject* object : {&a, &b})
	{
		const uint32_t id = object->GetId();
		world.mgr().RegisterObject(&id, object == &a ? &kind : &Obj::kDefaultDescriptionKey, object);
	}
	const uint32_t idA = a.GetId();
	const uint32_t idB = b.GetId();
	// An object has a separate group in each pass, and a component runs only in the pass whose
	// group it was added to. Registration must come first, since it makes these groups.
	world.Pass("pass_default").FindGroup(&idA)->AddComponent(&early);
	world.Pass("late").FindGroup(&idA)->AddComponent(&late);
	world.Pass("pass_default").FindGroup(&idB)->AddComponent(&onlyB);

	world.mgr().Update();
	EXPECT_EQ(Events(), (std::vector<std::string>{"c:B", "end:B", "c:A.early", "end:A", "c:A.late", "end:A"}));

	Events().clear();
	world.mgr().SuspendObject(&a, kind);
	world.mgr().Update();
	EXPECT_EQ(Events(), (std::vector<std::string>{"c:B", "end:B"})) << "only active entries are processed";

	// Once warm, an update allocates nothing of its own: its snapshots keep their room from one update to the next.
	Events().clear();
	// The test's own event list must not count as an allocation. Reserving room ahead and
	// clearing, which keeps the capacity, covers the list, and texts as short as "end:B" fit the
	// in-place storage of the usual string types.
	Events().reserve(16);
	// This run warms the snapshots and is not measured. A is still suspended, so both this and the
	// measured update process only B.
	world.mgr().Update();
	Events().clear();
	const uint64_t before = Mem::ThreadAllocationCount();
	world.mgr().Update();
	EXPECT_EQ(Mem::ThreadAllocationCount() - before, 0u);
}

// The queue processor belongs to both passes of the object, so adding controllers reaches it twice
// and must still leave one controller. Removal reaches it twice as well and must cope with that.
TEST(PassMgr, ControllersOfAProcessorInTwoPassesAreMadeAndRemovedOnce)
{
	CPassWorld world({{"pass_default", {"queue"}}, {"late", {"queue", "scripts"}}});
	const uint32_t kind = CPassWorld::kKind;
	world.Describe({"pass_default", "late"});
	CTestObject object("A");
	CTestComponent component(&object, "A");
	const uint32_t id = object.GetId();
	world.mgr().RegisterObject(&id, &kind, &object);
	// The component sits in the default pass, which here has only the queue processor. That is why
	// the update below leaves the event list empty, without even an "end:A".
	world.Pass("pass_default").FindGroup(&id)->AddComponent(&component);

	world.mgr().AddControllers(&id, &kind, &object);
	Obj::CProcessor& queue = world.Processor("queue");
	EXPECT_EQ(queue.GetControllerCount(), 1u);
	EXPECT_EQ(world.Processor("scripts").GetControllerCount(), 1u);
	auto controller = queue.FindController(&id);
	ASSERT_TRUE(controller);
	EXPECT_EQ(controller->object.Get(), &object);
	world.mgr().AddControllers(&id, &kind, &object);
	EXPECT_TRUE(queue.FindController(&id) == controller) << "asking again finds the same controller";

	world.mgr().Update();
	EXPECT_TRUE(Events().empty()) << "the queue processor updates no group, the script processor finds no script";

	const uint32_t renamed = Id("renamed");
	const uint32_t stranger = Id("stranger");
	queue.ChangeObjectID(&stranger, &renamed, &object);
	EXPECT_FALSE(queue.FindController(&renamed)) << "renaming an object without a controller changes nothing";
	// Renaming through the manager also renames the controllers. The same controller must be found
	// under the new identifier, not a fresh one, so whatever it holds survives the rename.
	world.mgr().ChangeObjectID(&id, &renamed, &kind, &object);
	EXPECT_FALSE(queue.FindController(&id));
	EXPECT_TRUE(queue.FindController(&renamed) == controller);

	{
		// A processor lets go of a controller only when nobody else has a handle to it. At this
		// point both this handle and the outer one keep it in place.
		const auto held = queue.FindController(&renamed);
		world.mgr().RemoveControllers(&renamed, &kind);
		EXPECT_EQ(queue.GetControllerCount(), 1u) << "a controller someone else holds stays";
	}
	// The outer handle has to go before the second removal, otherwise the count would stay at 1.
	controller.Release();
	world.mgr().RemoveControllers(&renamed, &kind);
	EXPECT_EQ(queue.GetControllerCount(), 0u);
	EXPECT_EQ(world.Processor("scripts").GetControllerCount(), 0u);
}

} // namespace PassTests
