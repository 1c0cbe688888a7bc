/*
 * Exercises a queue of void pointers with a fixed number of slots: first in, first out order while
 * slots are reused, refusal when full, and Init as both set-up and reset. The tests push addresses
 * of gItems elements, so a popped pointer can be turned back into its index.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ring_buffer.h"

namespace RingBufferTests
{

int gItems[8];

// Pops until the ring is empty. The subtraction gives an index only for pointers into gItems, so
// nothing else may be in the ring.
std::vector<int> Drain(Core::CRingBuffer& ring)
{
	std::vector<int> order;
	void* item = nullptr;
	while (ring.Pop(item))
		order.push_back(static_cast<int>(static_cast<int*>(item) - gItems));
	return order;
}

TEST(CoreRingBuffer, KeepsOrderAcrossTheWrap)
{
	Core::CRingBuffer ring;
	ASSERT_TRUE(ring.Init(3));
	EXPECT_EQ(ring.GetCapacity(), 3u);
	EXPECT_TRUE(ring.IsEmpty());
	// Four rounds push eight items through three slots, so slots have to be reused; two items per
	// round make the order visible.
	for (int round = 0; round < 4; ++round)
	{
		ASSERT_TRUE(ring.Push(&gItems[round]));
		ASSERT_TRUE(ring.Push(&gItems[round + 1]));
		EXPECT_EQ(ring.Front(), &gItems[round]);
		void* item = nullptr;
		ASSERT_TRUE(ring.Pop(item));
		EXPECT_EQ(item, &gItems[round]);
		ASSERT_TRUE(ring.Pop(item));
		EXPECT_EQ(item, &gItems[round + 1]);
	}
	void* item = nullptr;
	EXPECT_FALSE(ring.Pop(item));
	EXPECT_EQ(ring.Front(), nullptr);
}

TEST(CoreRingBuffer, AFullRingIgnoresPushes)
{
	Core::CRingBuffer ring;
	ASSERT_TRUE(ring.Init(3));
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(ring.Push(&gItems[i]));
	EXPECT_TRUE(ring.IsFull());
	EXPECT_FALSE(ring.Push(&gItems[3]));
	EXPECT_EQ(ring.GetCount(), 3u);
	EXPECT_EQ(Drain(ring), (std::vector<int>{0, 1, 2}));
}

TEST(CoreRingBuffer, InitAgainEmptiesAndResizes)
{
	Core::CRingBuffer ring;
	ASSERT_TRUE(ring.Init(2));
	ring.Push(&gItems[0]);
	ASSERT_TRUE(ring.Init(5));
	EXPECT_TRUE(ring.IsEmpty());
	for (int i = 0; i < 5; ++i)
		ASSERT_TRUE(ring.Push(&gItems[i]));
	ring.Clear();
	EXPECT_TRUE(ring.IsEmpty());

	// A refused Init does not keep the five slots from before: the capacity drops to zero.
	EXPECT_FALSE(ring.Init(Core::CRingBuffer::kMaxCapacity + 1));
	EXPECT_EQ(ring.GetCapacity(), 0u);
	EXPECT_FALSE(ring.Push(&gItems[0])) << "a ring without slots takes nothing";
	Core::CRingBuffer never;
	EXPECT_FALSE(never.Push(&gItems[0]));
}

} // namespace RingBufferTests
