/*
 * Checks that a CObjectPtr gives its target while the target lives and null once it is destroyed,
 * and that the target knows whether anything still refers to it. A table applies one action to a
 * target with two pointers and then compares both sides. Two short tests cover pointers going out
 * of scope and a guard held across a destroying call. The last one follows an object through its
 * manager, where a kill cuts the alive reference at once and the later flush destroys the object
 * itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "object_test_util.h"
#include "objects/model/ref_counted.h"

namespace RefCountedTests
{

using Obj::CObjectPtr;
using Obj::CRefCounted;

class CTarget : public CRefCounted
{
};

TEST(ObjectPtr, ReferencesFollowTheirTarget)
{
	struct SCase
	{
		const char* title;
		void (*act)(std::unique_ptr<CTarget>& target, CObjectPtr& a, CObjectPtr& b);
		bool aHolds;
		bool bHolds;
		// Compared only while a target exists, so in the row that just destroys it this value has
		// no effect.
		bool targetReferenced;
	};
	const SCase cases[] = {
	    {"two references, target alive", [](std::unique_ptr<CTarget>&, CObjectPtr&, CObjectPtr&) {}, true, true, true},
	    {"target destroyed: both read null", [](std::unique_ptr<CTarget>& t, CObjectPtr&, CObjectPtr&) { t.reset(); },
	     false, false, false},
	    {"one released", [](std::unique_ptr<CTarget>&, CObjectPtr& a, CObjectPtr&) { a.Release(); }, false, true, true},
	    {"both released",
	     [](std::unique_ptr<CTarget>&, CObjectPtr& a, CObjectPtr& b)
	     {
		     b.Release();
		     a.Release();
	     },
	     false, false, false},
	    {"released twice",
	     [](std::unique_ptr<CTarget>&, CObjectPtr& a, CObjectPtr&)
	     {
		     a.Release();
		     a.Release();
	     },
	     false, true, true},
	    {"reassigned to the same target",
	     [](std::unique_ptr<CTarget>& t, CObjectPtr& a, CObjectPtr&) { a.Assign(t.get()); }, true, true, true},
	    {"assigned null", [](std::unique_ptr<CTarget>&, CObjectPtr&, CObjectPtr& b) { b.Assign(nullptr); }, true, false,
	     true},
	    {"released after death, then reassigned",
	     [](std::unique_ptr<CTarget>& t, CObjectPtr& a, CObjectPtr& b)
	     {
		     // Releasing a after the target's death must not reach into the freed target, and b
		     // must be able to take a new one.
		     t.reset();
		     a.Release();
		     t = std::make_unique<CTarget>();
		     b.Assign(t.get());
	     },
	     false, true, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// Declared before the pointers, so at the end of a case they are destroyed while a
		// surviving target is still there.
		auto target = std::make_unique<CTarget>();
		CObjectPtr a(target.get());
		CObjectPtr b;
		b.Assign(target.get());
		c.act(target, a, b);
		EXPECT_EQ(a.Get() != nullptr, c.aHolds);
		EXPECT_EQ(b.Get() != nullptr, c.bHolds);
		if (target != nullptr)
		{
			EXPECT_EQ(target->HasReferences(), c.targetReferenced);
			if (c.aHolds)
			{
				EXPECT_EQ(a.Get(), target.get());
			}
			if (c.bHolds)
			{
				EXPECT_EQ(b.Get(), target.get());
			}
		}
	}
}

TEST(ObjectPtr, DestroyingAHolderLeavesTheListConsistent)
{
	CTarget target;
	CObjectPtr first(&target);
	{
		// Locals are destroyed in reverse order, so last leaves before middle, and first must
		// remain linked.
		CObjectPtr middle(&target);
		CObjectPtr last(&target);
	}
	EXPECT_TRUE(target.HasReferences());
	first.Release();
	EXPECT_FALSE(target.HasReferences());
}

TEST(ObjectPtr, AGuardTakenBeforeADestroyingCallReadsNull)
{
	auto target = std::make_unique<CTarget>();
	CObjectPtr guard(target.get());
	target.reset(); // the call that destroyed its target
	EXPECT_EQ(guard.Get(), nullptr);
}

TEST(ObjectPtr, KillClearsTheAliveAnchorAtOnceAndTheObjectAtTheFlush)
{
	ObjTest::CMapTracker tracker;
	Obj::CGeneralManager manager{&tracker};
	// The manager takes the object over: the flush below destroys it, so the test has no delete.
	auto* object = new Obj::CObject;
	manager.RegisterObject(*object);
	CObjectPtr toObject(object);
	CObjectPtr toAlive(&object->GetAliveRef());
	EXPECT_EQ(object->GetAliveRef().GetOwner(), object);

	object->Kill();
	EXPECT_EQ(toAlive.Get(), nullptr);
	EXPECT_EQ(toObject.Get(), object) << "a killed object stays readable until the flush";
	EXPECT_TRUE(object->IsDead());
	EXPECT_EQ(manager.GetObjectByID(object->GetId()), nullptr);
	object->Kill(); // a second kill does nothing
	// Still one entry, so the second kill did not queue the object twice.
	EXPECT_EQ(manager.DeadList().CountItems(), 1);

	manager.FlushDeadObjects();
	EXPECT_EQ(toObject.Get(), nullptr);
	EXPECT_TRUE(manager.DeadList().IsEmpty());
}

} // namespace RefCountedTests
