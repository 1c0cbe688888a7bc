// The two-thread ring and queue: order, wrap-around and refusals on one thread, then a producer and a consumer on
// two threads checking every item arrives once, in order, and (for the queue) in whole batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <span>
#include <thread>
#include <vector>

#include "core/spsc_queue.h"
#include "core/spsc_ring.h"

namespace SpscTests
{

std::vector<int> Sequence(int first, int count)
{
	std::vector<int> items(static_cast<size_t>(count));
	std::iota(items.begin(), items.end(), first);
	return items;
}

TEST(CoreSpscRing, InitRoundsUpToAPowerOfTwoAndRefusesZeroOrTooMuch)
{
	struct Case
	{
		size_t asked;
		bool taken;
		size_t capacity;
	};
	const Case cases[] = {
	    {1, true, 1},       {3, true, 4},  {4, true, 4},
	    {1000, true, 1024}, {0, false, 0}, {Core::CSpscRing<int>::kMaxCapacity + 1, false, 0},
	};
	for (const Case& c : cases)
	{
		Core::CSpscRing<int> ring;
		EXPECT_EQ(ring.Init(c.asked), c.taken) << c.asked;
		EXPECT_EQ(ring.GetCapacity(), c.capacity) << c.asked;
	}
}

TEST(CoreSpscRing, WritesWhatFitsAndReadsInOrderAcrossTheWrap)
{
	Core::CSpscRing<int> ring;
	ASSERT_TRUE(ring.Init(8));
	int next = 0;
	int expected = 0;
	// Three items in, two out, many times: the positions pass the end of the storage again and again.
	for (int round = 0; round < 20; ++round)
	{
		const std::vector<int> items = Sequence(next, 3);
		ASSERT_EQ(ring.Write(items), 3u);
		next += 3;
		int out[2];
		ASSERT_EQ(ring.Read(out), 2u);
		EXPECT_EQ(out[0], expected);
		EXPECT_EQ(out[1], expected + 1);
		expected += 2;
		if (ring.GetFree() < 3)
			break;
	}
	// Full: a write stores only the free room.
	const size_t free = ring.GetFree();
	EXPECT_EQ(ring.Write(Sequence(next, static_cast<int>(free) + 5)), free);
	EXPECT_EQ(ring.GetFree(), 0u);
	EXPECT_EQ(ring.Write(Sequence(0, 1)), 0u);
	EXPECT_EQ(ring.GetReadable(), 8u);
	EXPECT_EQ(ring.GetWriteCount() - ring.GetReadCount(), 8u);
	std::vector<int> rest(12);
	EXPECT_EQ(ring.Read(rest), 8u);
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(rest[static_cast<size_t>(i)], expected + i);
	EXPECT_EQ(ring.GetReadable(), 0u);
}

TEST(CoreSpscRing, PeekLooksWithoutTakingAndSkipDrops)
{
	Core::CSpscRing<float> ring;
	ASSERT_TRUE(ring.Init(4));
	const float items[] = {1.0f, 2.0f, 3.0f};
	ASSERT_EQ(ring.Write(items), 3u);
	ASSERT_EQ(ring.GetReadable(), 3u);
	EXPECT_EQ(ring.Peek(0), 1.0f);
	EXPECT_EQ(ring.Peek(2), 3.0f);
	ring.Skip(2);
	EXPECT_EQ(ring.GetReadCount(), 2u);
	ASSERT_EQ(ring.GetReadable(), 1u);
	EXPECT_EQ(ring.Peek(0), 3.0f);
	// The wrap between two peeked items.
	const float more[] = {4.0f, 5.0f, 6.0f};
	ASSERT_EQ(ring.Write(more), 3u);
	ASSERT_EQ(ring.GetReadable(), 4u);
	EXPECT_EQ(ring.Peek(1), 4.0f);
	EXPECT_EQ(ring.Peek(3), 6.0f);
	ring.Reset();
	EXPECT_EQ(ring.GetReadable(), 0u);
	EXPECT_EQ(ring.GetFree(), 4u);
}

// The device's pattern: the consumer peeks and skips in small steps while the producer refills. A side that finds
// nothing to do gives up its time slice: on a machine with fewer free cores than threads a busy wait only delays
// the other side (and under the sanitizers it made this the slowest test of its suite).
TEST(CoreSpscRing, TwoThreadsPassEveryItemOnceInOrder)
{
	constexpr int kItems = 200000;
	Core::CSpscRing<int> ring;
	ASSERT_TRUE(ring.Init(64));
	std::thread producer(
	    [&]
	    {
		    int next = 0;
		    std::array<int, 17> items{};
		    while (next < kItems)
		    {
			    const size_t count = static_cast<size_t>(std::min(17, kItems - next));
			    for (size_t i = 0; i < count; ++i)
				    items[i] = next + static_cast<int>(i);
			    const size_t written = ring.Write(std::span<const int>(items.data(), count));
			    next += static_cast<int>(written);
			    if (written == 0)
				    std::this_thread::yield();
		    }
	    });
	int expected = 0;
	bool inOrder = true;
	while (expected < kItems)
	{
		const size_t readable = ring.GetReadable();
		const size_t step = std::min<size_t>(readable, 5);
		for (size_t i = 0; i < step; ++i)
			inOrder = inOrder && ring.Peek(i) == expected + static_cast<int>(i);
		ring.Skip(step);
		expected += static_cast<int>(step);
		if (step == 0)
			std::this_thread::yield();
	}
	producer.join();
	EXPECT_TRUE(inOrder);
	EXPECT_EQ(ring.GetReadCount(), static_cast<uint64_t>(kItems));
}

TEST(CoreSpscQueue, ShowsOnlyPublishedItemsInOrder)
{
	Core::CSpscQueue<int, 4> queue;
	int item = 0;
	EXPECT_FALSE(queue.Pop(item));
	for (int i = 0; i < 10; ++i)
		queue.Push(i);
	EXPECT_FALSE(queue.Pop(item)) << "staged items stay hidden until published";
	EXPECT_EQ(queue.GetPushedCount(), 10u);
	EXPECT_EQ(queue.GetPublishedCount(), 0u);
	queue.Publish();
	queue.Push(10);
	for (int i = 0; i < 10; ++i)
	{
		ASSERT_TRUE(queue.Pop(item));
		EXPECT_EQ(item, i);
	}
	EXPECT_FALSE(queue.Pop(item));
	queue.Publish();
	ASSERT_TRUE(queue.Pop(item));
	EXPECT_EQ(item, 10);
}

// Chunks the consumer left are used again: a queue drained as it goes keeps the few chunks it needed.
TEST(CoreSpscQueue, ReusesTheChunksTheConsumerLeft)
{
	Core::CSpscQueue<int, 4> queue;
	int item = 0;
	for (int round = 0; round < 100; ++round)
	{
		for (int i = 0; i < 6; ++i)
			queue.Push(round * 6 + i);
		queue.Publish();
		for (int i = 0; i < 6; ++i)
		{
			ASSERT_TRUE(queue.Pop(item));
			ASSERT_EQ(item, round * 6 + i);
		}
	}
	EXPECT_LE(queue.GetChunkCount(), 4u);
	// Nobody consuming: the queue grows instead of refusing.
	for (int i = 0; i < 1000; ++i)
		queue.Push(i);
	queue.Publish();
	EXPECT_GE(queue.GetChunkCount(), 250u);
	for (int i = 0; i < 1000; ++i)
	{
		ASSERT_TRUE(queue.Pop(item));
		ASSERT_EQ(item, i);
	}
}

// Batches of one to nine items, each item carrying its batch's size and its place in it: the consumer, draining
// whatever is published, must always stop at a batch's end.
TEST(CoreSpscQueue, TwoThreadsSeeWholeBatchesInOrder)
{
	struct Item
	{
		uint32_t serial;
		uint16_t batchSize;
		uint16_t place;
	};
	constexpr uint32_t kItems = 300000;
	Core::CSpscQueue<Item, 16> queue;
	std::atomic<bool> done{false};
	std::thread producer(
	    [&]
	    {
		    uint32_t serial = 0;
		    uint16_t size = 1;
		    while (serial < kItems)
		    {
			    for (uint16_t place = 0; place < size; ++place)
				    queue.Push({serial++, size, place});
			    queue.Publish();
			    size = static_cast<uint16_t>(size % 9 + 1);
		    }
		    done.store(true, std::memory_order_release);
	    });
	uint32_t expected = 0;
	int faults = 0;
	for (;;)
	{
		const bool last = done.load(std::memory_order_acquire);
		Item item{};
		uint16_t place = 0;
		uint16_t size = 0;
		bool any = false;
		while (queue.Pop(item))
		{
			any = true;
			faults += item.serial != expected++;
			faults += item.place != place;
			size = item.batchSize;
			place = static_cast<uint16_t>(place + 1 == size ? 0 : place + 1);
		}
		faults += any && place != 0; // a drain ended inside a batch
		if (last && !any)
			break;
	}
	producer.join();
	EXPECT_EQ(faults, 0);
	EXPECT_GE(expected, kItems);
}

} // namespace SpscTests
