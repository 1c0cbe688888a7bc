/*
 * Exercises shared ownership by creating, copying, moving and releasing handles, then reading two
 * numbers: the count kept by the counter and a static tally of living objects. The tally outlives
 * a single test, so each handle must be gone by the end of its scope or a later check would start
 * from the wrong figure.
 */
#include <gtest/gtest.h>

#include "core/handle.h"

namespace HandleTests
{

struct Description
{
	static inline int alive = 0;
	explicit Description(int value) : value(value) { ++alive; }
	virtual ~Description() { --alive; }
	int value;
};

using Counter = Core::CRefCounter<Description, Mem::CDeleteFunctor<Description>>;
using Handle = Core::CHandle<Counter>;

TEST(CoreHandle, TheLastHandleDeletesTheObjectThenTheCounter)
{
	{
		Handle first(new Description(7));
		EXPECT_EQ(first.GetRefCount(), 1u);
		{
			Handle second = first;
			EXPECT_EQ(first.GetRefCount(), 2u);
			EXPECT_EQ(second->value, 7);
			EXPECT_TRUE(first == second);
		}
		EXPECT_EQ(Description::alive, 1) << "one handle left";
		EXPECT_EQ(first.GetRefCount(), 1u);

		Handle moved(std::move(first));
		EXPECT_TRUE(first.IsNull());
		EXPECT_EQ(moved.GetRefCount(), 1u);

		Handle assigned;
		assigned = moved;
		EXPECT_EQ(moved.GetRefCount(), 2u);
		// Overwriting drops the share in the 7, so its count falls from 2 to 1 while the new 8
		// brings the tally to two.
		assigned = Handle(new Description(8));
		EXPECT_EQ(moved.GetRefCount(), 1u);
		EXPECT_EQ(Description::alive, 2);
		moved.Release();
		EXPECT_TRUE(moved.IsNull());
		EXPECT_EQ(Description::alive, 1);
	}
	EXPECT_EQ(Description::alive, 0);
}

TEST(CoreHandle, ACounterWithANullObjectDeletesOnlyItself)
{
	Handle handle = Handle::FromCounter(new Counter(nullptr));
	EXPECT_TRUE(handle.IsNull());
	// IsNull asks about the object, whereas this 1 belongs to the counter, which still has to be
	// released.
	EXPECT_EQ(handle.GetRefCount(), 1u);
	handle.Release(); // the leak checker sees the counter go
	Handle empty;
	EXPECT_EQ(empty.GetRefCount(), 0u);
	empty.Release();
}

TEST(CoreHandle, AConstHandleSharesTheCount)
{
	Handle handle(new Description(3));
	{
		Core::CConstHandle<Counter> view(handle);
		EXPECT_EQ(view->value, 3);
		EXPECT_EQ(handle.GetRefCount(), 2u);
	}
	EXPECT_EQ(handle.GetRefCount(), 1u);
}

} // namespace HandleTests
