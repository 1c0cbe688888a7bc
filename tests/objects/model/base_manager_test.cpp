/*
 * Checks the object manager: the order of its list, identifiers, walks whose callbacks change the
 * list, and the destruction of objects. SWorld ties a tracker, a manager and a count of destroyed
 * objects together; tests add objects through it and read the list back with Order(), which is
 * itself a walk. Walk callbacks are plain functions, so their state travels through the user
 * pointer. A killed object first moves to the dead list and is destroyed by a flush, so the tests
 * check the two steps separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/crc.h"
#include "log_capture.h"
#include "object_test_util.h"

namespace BaseManagerTests
{

using namespace Crc::literals;

using ObjTest::CCountedObject;
using ObjTest::CMapTracker;

struct SWorld
{
	// Declared before the manager, which holds its address: it is built first and destroyed last.
	CMapTracker tracker;
	Obj::CGeneralManager manager{&tracker};
	int destroyed = 0;

	Obj::CObject* Add(uint32_t id = Obj::kNoObjectId, int priority = 0)
	{
		auto* object = new CCountedObject(&destroyed);
		// Priority and identifier are set before registration, so the object enters the list at
		// its final place. Without an identifier SetID is skipped, which leaves the choice to the
		// manager.
		object->ListNode().SetPri(priority);
		if (id != Obj::kNoObjectId)
			object->SetID(id);
		// The manager owns the object from here on; nothing in the tests deletes it.
		manager.RegisterObject(*object);
		return object;
	}

	std::vector<uint32_t> Order()
	{
		std::vector<uint32_t> ids;
		manager.ForEachObject([](Obj::CObject* o, void* user)
		                      { static_cast<std::vector<uint32_t>*>(user)->push_back(o->GetId()); },
		                      &ids);
		return ids;
	}
};

TEST(BaseManager, ListRunsByPriorityAndLaterEqualsComeFirst)
{
	SWorld world;
	world.Add(1, 0);
	world.Add(2, 5);
	world.Add(3, 0);
	world.Add(4, -2);
	// Object 2 leads with priority 5, then 3 stands before 1 because it joined later at the same
	// priority 0, and 4 ends the list with -2.
	EXPECT_EQ(world.Order(), (std::vector<uint32_t>{2, 3, 1, 4}));
	world.manager.ChangeObjectPriority(*world.tracker.GetObject(4), 9);
	EXPECT_EQ(world.Order(), (std::vector<uint32_t>{4, 2, 3, 1}));
}

TEST(BaseManager, ObjectsWithoutIdentifierGetAnAutomaticOne)
{
	SWorld world;
	Obj::CObject* object = world.Add();
	EXPECT_EQ(object->GetId(), 1000u);
	EXPECT_EQ(world.manager.GetObjectByID(1000), object);
	uint32_t tagged = 0;
	// The identifier also has to appear as the object's "id" tag, not just in the tracker.
	EXPECT_TRUE(object->GetChecksumTag("id"_crc, &tagged));
	EXPECT_EQ(tagged, 1000u);
}

TEST(BaseManager, SetIdReKeysInTheTracker)
{
	SWorld world;
	Obj::CObject* object = world.Add(7, 3);
	// Object 8 joins later at the same priority, so it stands ahead of 7 until the new identifier
	// moves that object to the front.
	world.Add(8, 3);
	object->SetID(9);
	EXPECT_EQ(world.manager.GetObjectByID(7), nullptr);
	EXPECT_EQ(world.manager.GetObjectByID(9), object);
	EXPECT_EQ(object->GetManager(), &world.manager);
	// Re-inserted by priority: ahead of its equal.
	EXPECT_EQ(world.Order(), (std::vector<uint32_t>{9, 8}));

	// An object with no identifier yet and no manager touches nothing.
	Obj::CObject loose;
	loose.SetID(11);
	EXPECT_EQ(world.manager.GetObjectByID(11), nullptr);
	EXPECT_EQ(loose.GetId(), 11u);
}

struct SWalk
{
	SWorld* world;
	std::vector<uint32_t> visits;
	// Holds identifiers, not pointers, so a case can name its victims before the objects exist.
	std::set<uint32_t> killOnVisit;
	int createOnKill = 0;
	// Starts well above the identifiers 1 to 3 of the first objects, so new ones stand out in the
	// visits.
	uint32_t nextNew = 100;
};

void KillAndCreate(Obj::CObject* object, void* user)
{
	SWalk& walk = *static_cast<SWalk*>(user);
	walk.visits.push_back(object->GetId());
	if (walk.killOnVisit.count(object->GetId()) == 0)
		return;
	// The object is killed while the walk stands on it, and the new ones join before the walk goes
	// on; this is the hardest case for the manager's iteration.
	object->Kill();
	for (int i = 0; i < walk.createOnKill; ++i)
		walk.world->Add(walk.nextNew++);
}

TEST(BaseManager, WalksVisitEveryObjectOnceWhileCallbacksKillAndCreate)
{
	struct SCase
	{
		const char* title;
		std::set<uint32_t> kill;
		int create;
		std::vector<uint32_t> visits; // ids of the first objects, then the new ones by order met
	};
	// In the second case, killing 2 adds 100 and then 101 at the same priority. Later equals come
	// first, so 101 is met before 100, and both before 3, within the same walk.
	const SCase cases[] = {
	    {"no changes", {}, 0, {1, 2, 3}},
	    {"kill the current object, create two", {2}, 2, {1, 2, 101, 100, 3}},
	    {"kill the first and the last", {1, 3}, 0, {1, 2, 3}},
	    {"kill every object, create one each", {1, 2, 3}, 1, {1, 100, 2, 101, 3, 102}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		SWorld world;
		// Added in reverse, because later equals come first: the list then runs 1, 2, 3.
		world.Add(3);
		world.Add(2);
		world.Add(1);
		SWalk walk{&world, {}, c.kill, c.create};
		EXPECT_TRUE(world.manager.ForEachObject(KillAndCreate, &walk));
		EXPECT_EQ(walk.visits, c.visits);
		// Killed objects wait in the dead list until the flush, and only then does the count of
		// destroyed ones have to match.
		EXPECT_EQ(world.manager.DeadList().CountItems(), static_cast<int>(c.kill.size()));
		world.manager.FlushDeadObjects();
		EXPECT_EQ(world.destroyed, static_cast<int>(c.kill.size()));
	}
}

struct SNest
{
	Obj::CGeneralManager* manager;
	int depth = 0;
	int deepest = 0;
	bool refused = false;
};

void Nest(Obj::CObject*, void* user)
{
	SNest& nest = *static_cast<SNest*>(user);
	++nest.depth;
	nest.deepest = std::max(nest.deepest, nest.depth);
	// Nothing here limits the recursion; it ends only when the manager refuses a walk. With one
	// object in the list, each walk that is granted adds one level of depth.
	if (!nest.manager->ForEachObject(Nest, user))
		nest.refused = true;
	--nest.depth;
}

TEST(BaseManager, The33rdNestedWalkIsRefusedAndLogged)
{
	SWorld world;
	world.Add(1);
	LogTest::CLogCapture log;
	SNest nest{&world.manager};
	EXPECT_TRUE(world.manager.ForEachObject(Nest, &nest));
	EXPECT_EQ(nest.deepest, Obj::CBaseManager::kMaxNestedWalks);
	EXPECT_TRUE(nest.refused);
	EXPECT_TRUE(log.Contains("walks of one manager are already in progress"));
	// Every bit was given back: a new walk runs.
	EXPECT_EQ(world.Order(), std::vector<uint32_t>{1});
}

TEST(GeneralManager, FlushAndDestructionDestroyEveryObject)
{
	// Lives outside the block, so it can still be read after the manager has been destroyed.
	int destroyed = 0;
	{
		CMapTracker tracker;
		Obj::CGeneralManager manager{&tracker};
		manager.FlushDeadObjects(); // empty: nothing happens
		for (int i = 0; i < 3; ++i)
		{
			auto* object = new CCountedObject(&destroyed);
			manager.RegisterObject(*object);
		}
		auto* permanent = new CCountedObject(&destroyed);
		permanent->SetFlag(Obj::CObject::kFlagPermanent, true);
		manager.RegisterObject(*permanent);
		// Kills the three ordinary objects and passes over the permanent one, which leaves one
		// object in the list; the three are destroyed by the flush below.
		manager.ForEachObject(Obj::DestroyIfNotPermanent, nullptr);
		EXPECT_EQ(manager.GetObjectList().CountItems(), 1);
		manager.FlushDeadObjects();
		EXPECT_EQ(destroyed, 3);
		EXPECT_TRUE(tracker.objects.size() == 1);
	}
	EXPECT_EQ(destroyed, 4) << "the manager's destruction spares no permanent object";
}

TEST(GeneralManager, TheFlushTaskFlushes)
{
	SWorld world;
	world.Add(1)->Kill();
	EXPECT_EQ(world.manager.GetFlushTask().GetPriority(), Obj::CGeneralManager::kFlushTaskPriority);
	// Running the task by hand must have the same effect as FlushDeadObjects().
	world.manager.GetFlushTask().Run();
	EXPECT_EQ(world.destroyed, 1);
}

} // namespace BaseManagerTests
