/*
 * Checks two stacks that steer allocation: the per-thread stack of current heaps, drawn from a
 * fixed number of context records, and the stack of alignment codes. Pushes and pops must pair up,
 * and a refused push or pop must leave the stack as it was. Tests that need an empty context stack
 * run on a new thread, because the main thread already holds a start-up entry. The alignment tests
 * count on the start-up code 5, so whatever they push or pop they have to put back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "core/mem_align.h"
#include "core/mem_manager.h"

namespace MemContextTests
{

Mem::Heap* HeapOf(uint32_t id) { return Mem::Manager::Instance()->GetHeap(id); }

// Runs the body on a fresh thread, which starts with no context record.
template <typename Body> void OnNewThread(Body body)
{
	// The join comes before the return, so the body's checks belong to the calling test. A failed
	// ASSERT inside the body ends only the body.
	std::thread thread(body);
	thread.join();
}

TEST(MemContext, CommonPushRecordsHeapOneAndHeapPushRecordsItsHeap)
{
	Mem::Heap* network = HeapOf(45);
	ASSERT_NE(network, nullptr);
	// Later counts are compared with this one, so the test does not depend on how many entries the
	// main thread already has.
	const int base = Mem::Manager::GetContextCount();
	ASSERT_GE(base, 1) << "the start-up pushed heap 1 on the main thread";

	// This form is handed the network heap yet records heap 1; only PushContextHeap makes the
	// given heap current.
	ASSERT_TRUE(Mem::Manager::PushContext(network));
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), HeapOf(1));
	ASSERT_TRUE(Mem::Manager::PopContext());

	ASSERT_TRUE(Mem::Manager::PushContextHeap(network));
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), network);
	EXPECT_STREQ(Mem::Manager::GetCurrentHeapName(), "heap_network");
	ASSERT_TRUE(Mem::Manager::PushContextHeap(HeapOf(0)));
	EXPECT_EQ(Mem::Manager::GetCurrentDirection(), Mem::Allocator::kTopDown);
	ASSERT_TRUE(Mem::Manager::PopContextHeap());
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), network) << "the entry below is current again";
	ASSERT_TRUE(Mem::Manager::PopContextHeap());
	EXPECT_EQ(Mem::Manager::GetContextCount(), base);
	EXPECT_FALSE(Mem::Manager::PushContextHeap(nullptr));
	EXPECT_EQ(Mem::Manager::GetContextCount(), base);
}

TEST(MemContext, AFreshThreadGetsHeapOneAndItsStackIsBounded)
{
	OnNewThread(
	    []
	    {
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 0);
		    EXPECT_FALSE(Mem::Manager::PopContext()) << "a pop before any push";
		    // Asking for the current heap on an empty stack pushes heap 1 as a side effect. That
		    // is why the count becomes 1 and the pop after it succeeds.
		    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), HeapOf(1));
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 1) << "the heap stays pushed";
		    EXPECT_TRUE(Mem::Manager::PopContext());
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 0);
		    EXPECT_FALSE(Mem::Manager::PopContext());
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 0) << "a refused pop leaves the stack empty";

		    // Fills the stack to its limit. The refused push after it must change neither the
		    // count nor the entry on top.
		    for (int i = 0; i < Mem::Manager::kContextDepth; ++i)
			    EXPECT_TRUE(Mem::Manager::PushBottomUpContext()) << i;
		    EXPECT_FALSE(Mem::Manager::PushContextHeap(HeapOf(45))) << "a 17th entry";
		    EXPECT_EQ(Mem::Manager::GetContextCount(), Mem::Manager::kContextDepth);
		    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), HeapOf(1));
	    });
}

TEST(MemContext, AScopedContextPopsOnlyWhatItPushed)
{
	OnNewThread(
	    []
	    {
		    Mem::Heap* network = HeapOf(45);
		    {
			    const Mem::ScopedContext scoped(network);
			    EXPECT_TRUE(scoped.Pushed());
			    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), network);
			    {
				    const Mem::ScopedContext bottomUp;
				    EXPECT_TRUE(bottomUp.Pushed());
				    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), HeapOf(1));
				    // Its destructor runs before bottomUp's and must not pop that entry. The count
				    // of 2 is the network entry plus the bottom-up one.
				    const Mem::ScopedContext none(nullptr);
				    EXPECT_FALSE(none.Pushed()) << "no heap, no push";
				    EXPECT_EQ(Mem::Manager::GetContextCount(), 2);
			    }
			    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), network);
		    }
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 0);

		    // On a full stack the guard's push is refused: the caller's own top entry stays, during and after.
		    for (int i = 1; i < Mem::Manager::kContextDepth; ++i)
			    ASSERT_TRUE(Mem::Manager::PushBottomUpContext()) << i;
		    ASSERT_TRUE(Mem::Manager::PushContextHeap(network));
		    for (bool bottomUp : {true, false})
		    {
			    {
				    // Each branch builds the guard directly in place, so there is no temporary
				    // whose destructor could pop as well.
				    const Mem::ScopedContext refused = bottomUp ? Mem::ScopedContext() : Mem::ScopedContext(HeapOf(0));
				    EXPECT_FALSE(refused.Pushed());
				    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), network);
			    }
			    EXPECT_EQ(Mem::Manager::GetContextCount(), Mem::Manager::kContextDepth);
			    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), network) << "the caller's entry is still on top";
		    }
	    });
}

TEST(MemContext, ThreadsBeyondTheRecordsWorkInHeapOneAndRecordsComeBackWhenThreadsEnd)
{
	constexpr int kThreads = Mem::Manager::kContextRecords + 8;
	// The first latch waits until every thread has tried for a record; the second keeps them all
	// alive meanwhile. If threads could end early, their records would be reused and the shortage
	// would never arise.
	std::latch claimed(kThreads);
	std::latch release(1);
	std::atomic<int> withRecord{0};
	std::atomic<int> withoutRecord{0};
	std::atomic<int> wrongHeap{0};
	std::vector<std::thread> threads;
	for (int i = 0; i < kThreads; ++i)
	{
		threads.emplace_back(
		    [&]
		    {
			    // This call claims a record if one is free. Without one the thread still gets heap
			    // 1, but its count stays 0 and its pushes are refused, which the branch below
			    // checks.
			    Mem::Heap* current = Mem::Manager::GetCurrentHeap();
			    if (current != HeapOf(1))
				    ++wrongHeap;
			    if (Mem::Manager::GetContextCount() > 0)
				    ++withRecord;
			    else if (!Mem::Manager::PushContextHeap(HeapOf(45)) && Mem::Manager::GetCurrentHeap() == HeapOf(1))
				    ++withoutRecord;
			    claimed.count_down();
			    release.wait();
		    });
	}
	claimed.wait();
	EXPECT_EQ(wrongHeap, 0);
	EXPECT_EQ(withRecord + withoutRecord, kThreads);
	// At most kContextRecords - 1 threads can get a record, so with 8 threads more than records at
	// least 9 must go without.
	EXPECT_GE(withoutRecord, kThreads - Mem::Manager::kContextRecords + 1) << "the main thread holds a record";
	release.count_down();
	for (std::thread& thread : threads)
		thread.join();

	// Every record the threads held is free again.
	std::atomic<int> later{0};
	std::vector<std::thread> next;
	// One thread for each record the main thread does not hold, all alive together so that none is
	// used twice. A record lost in the first round would make one push fail and the total fall
	// short.
	std::latch held(Mem::Manager::kContextRecords - 1);
	std::latch done(1);
	for (int i = 0; i < Mem::Manager::kContextRecords - 1; ++i)
	{
		next.emplace_back(
		    [&]
		    {
			    if (Mem::Manager::PushBottomUpContext())
				    ++later;
			    held.count_down();
			    done.wait();
		    });
	}
	held.wait();
	done.count_down();
	for (std::thread& thread : next)
		thread.join();
	EXPECT_EQ(later, Mem::Manager::kContextRecords - 1);
}

TEST(MemAlignment, CodesOfTheSupportedAlignments)
{
	// A code is the power of two: 32 bytes is 2^5, so the start-up alignment is 5. Each accepted
	// push below is popped at once and must return to it.
	ASSERT_EQ(Mem::GetAlignment(), 5);
	struct Case
	{
		size_t bytes;
		int code;
	};
	for (Case c :
	     {Case{4, 2}, Case{8, 3}, Case{16, 4}, Case{32, 5}, Case{64, 6}, Case{128, 7}, Case{256, 8}, Case{2048, 11}})
	{
		EXPECT_EQ(Mem::AlignmentCode(c.bytes), c.code);
		ASSERT_TRUE(Mem::PushAlignment(nullptr, c.bytes));
		EXPECT_EQ(Mem::GetAlignment(), c.code);
		ASSERT_TRUE(Mem::PopAlignment(nullptr));
		EXPECT_EQ(Mem::GetAlignment(), 5);
	}
	// Not every power of two is accepted: 512 and 1024 are refused although 256 and 2048 are
	// supported. A refusal leaves the current alignment unchanged.
	for (size_t refused : {0u, 1u, 2u, 12u, 512u, 1024u, 4096u})
	{
		EXPECT_EQ(Mem::AlignmentCode(refused), -1);
		EXPECT_FALSE(Mem::PushAlignment(nullptr, refused)) << refused;
	}
	EXPECT_EQ(Mem::GetAlignment(), 5);
}

TEST(MemAlignment, TheStackIsBoundedAtBothEnds)
{
	const int depth = Mem::GetAlignmentDepth();
	ASSERT_EQ(depth, 1) << "only the start-up entry above the base";
	int pushed = 0;
	while (Mem::PushAlignment(nullptr, 16))
		++pushed;
	// The depth leaves out the base entry, so a full stack counts one less than its capacity.
	EXPECT_EQ(depth + pushed, Mem::kAlignmentStackDepth - 1);
	EXPECT_EQ(Mem::GetAlignment(), 4);
	// Also pops the start-up entry, down to the base, which cannot be popped. The other alignment
	// test asserts code 5 when it begins, so the 32-byte entry has to go back at the end.
	for (int i = 0; i < pushed + depth; ++i)
		ASSERT_TRUE(Mem::PopAlignment(nullptr));
	EXPECT_EQ(Mem::GetAlignment(), 2) << "the base entry";
	EXPECT_FALSE(Mem::PopAlignment(nullptr));
	EXPECT_EQ(Mem::GetAlignment(), 2);
	// Put back what the start-up left.
	ASSERT_TRUE(Mem::PushAlignment(nullptr, 32));
	EXPECT_EQ(Mem::GetAlignment(), 5);
}

} // namespace MemContextTests
