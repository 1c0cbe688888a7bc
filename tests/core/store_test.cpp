/*
 * Checks the growable array Core::CStore with integers, strings and an element type that counts
 * its live instances: growth, removal, adding an element of itself, deep copies, moves, resizing
 * and a size that is refused. Counted raises and lowers one static total, so a missed or doubled
 * destructor shows as a wrong number. That total is shared by the tests, so stores of Counted must
 * be gone when a test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/store.h"

namespace StoreTests
{

struct Counted
{
	static inline int alive = 0;
	explicit Counted(int value = 0) : value(value) { ++alive; }
	Counted(const Counted& other) : value(other.value) { ++alive; }
	~Counted() { --alive; }
	Counted& operator=(const Counted&) = default;
	int value;
};

TEST(CoreStore, GrowsKeepingItsElements)
{
	Core::CStore<uint32_t> store;
	EXPECT_TRUE(store.IsEmpty());
	for (uint32_t i = 0; i < 100; ++i)
		ASSERT_TRUE(store.Add(i * 3));
	EXPECT_EQ(store.GetSize(), 100u);
	EXPECT_GE(store.GetCapacity(), 100u);
	for (uint32_t i = 0; i < 100; ++i)
		ASSERT_EQ(store[i], i * 3);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(store.GetData()) % 16, 0u);
	EXPECT_EQ(store.At(100), nullptr);
	// Taking out index 0 brings 3 to the front; with 99 elements left, index 99 is out of range
	// and refused.
	EXPECT_TRUE(store.RemoveAt(0));
	EXPECT_EQ(store[0], 3u);
	EXPECT_FALSE(store.RemoveAt(99));
}

TEST(CoreStore, AddingAnElementOfTheStoreItselfSurvivesGrowth)
{
	Core::CStore<std::string> store;
	ASSERT_TRUE(store.Add(std::string(40, 'x')));
	// Fills the block to capacity, so the next Add must grow while its argument still refers to an
	// element in the old block.
	while (store.GetSize() < store.GetCapacity())
		ASSERT_TRUE(store.Add(store[0]));
	ASSERT_TRUE(store.Add(store[0])); // the block moves during this call
	EXPECT_EQ(store[store.GetSize() - 1], std::string(40, 'x'));
}

TEST(CoreStore, CopiesAreDeepAndElementsAreDestroyedOnce)
{
	{
		Core::CStore<Counted> store;
		for (int i = 0; i < 5; ++i)
			ASSERT_TRUE(store.Add(Counted(i)));
		EXPECT_EQ(Counted::alive, 5);

		Core::CStore<Counted> copy(store);
		EXPECT_EQ(Counted::alive, 10);
		copy[0].value = 42;
		EXPECT_EQ(store[0].value, 0);

		Core::CStore<Counted> assigned;
		assigned = copy;
		EXPECT_EQ(assigned[0].value, 42);
		EXPECT_EQ(Counted::alive, 15);

		Core::CStore<Counted> moved(std::move(assigned));
		EXPECT_EQ(Counted::alive, 15);
		EXPECT_TRUE(assigned.IsEmpty());

		// Shrinking from 5 to 2 destroys three (15 to 12), growing to 4 makes two with value 0
		// (14), and Clear destroys those four (10).
		ASSERT_TRUE(moved.Resize(2));
		EXPECT_EQ(Counted::alive, 12);
		ASSERT_TRUE(moved.Resize(4));
		EXPECT_EQ(moved[3].value, 0);
		moved.Clear();
		EXPECT_EQ(Counted::alive, 10);
		EXPECT_GE(moved.GetCapacity(), 4u) << "clearing keeps the block";
	}
	EXPECT_EQ(Counted::alive, 0);
}

TEST(CoreStore, AnEmptyStoreFreesNothing)
{
	Core::CStore<Counted> store;
	store.Free();
	EXPECT_EQ(store.GetSize(), 0u);
	EXPECT_EQ(store.GetData(), nullptr);
	Core::CStore<Counted> copy(store);
	EXPECT_EQ(copy.GetData(), nullptr);
	EXPECT_FALSE(store.Reserve(Core::CStore<Counted>::kMaxCount + 1)) << "refused, not wrapped";
	EXPECT_EQ(store.GetCapacity(), 0u);
}

} // namespace StoreTests
