/*
 * Exercises a bounded queue of callbacks that are stored with an owner and run later. Calls go in
 * through Add, come out through Run or are dropped through Remove, and an owner of 0 in those last
 * two selects every call. The recording callbacks append to the shared sCalls, so each test clears
 * it before it runs anything. The later tests cover adding from inside a callback, adding from a
 * second thread while a task drains the queue, and the static functions that work on one shared
 * queue.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "recording_services.h"

namespace ThreadCallbackQueueTests
{

using Game::CCallbackQueue;

// Calls record their first argument; the second names the owner for reading.
std::vector<uintptr_t> sCalls;

void Record(uintptr_t first, uintptr_t, uintptr_t) { sCalls.push_back(first); }

// Reads the first arguments in stored order without running or removing anything; GetEntry returns
// false past the last entry, which ends the loop.
std::vector<uintptr_t> Pending(CCallbackQueue& queue)
{
	std::vector<uintptr_t> values;
	Game::ThreadCallbackEntry entry{};
	for (int i = 0; queue.GetEntry(i, &entry); ++i)
		values.push_back(entry.first);
	return values;
}

constexpr uintptr_t kOwnerA = 0xA;
constexpr uintptr_t kOwnerB = 0xB;

TEST(ThreadCallbackQueue, OwnerRunsAndRemovals)
{
	enum class Op
	{
		RunAll,
		RunA,
		RemoveAll,
		RemoveA,
	};
	struct Case
	{
		const char* what;
		Op op;
		std::vector<uintptr_t> ran;
		std::vector<uintptr_t> left;
	};
	// The queue is A1, B1, A2, B2 (first arguments 1, 2, 3, 4).
	const Case cases[] = {
	    {"run everything in order", Op::RunAll, {1, 2, 3, 4}, {}},
	    {"run one owner's calls, the rest keep their order", Op::RunA, {1, 3}, {2, 4}},
	    {"remove everything", Op::RemoveAll, {}, {}},
	    {"remove one owner's calls: the last fills each gap", Op::RemoveA, {}, {4, 2}},
	};
	for (const Case& c : cases)
	{
		CCallbackQueue queue;
		sCalls.clear();
		ASSERT_TRUE(queue.Add(Record, kOwnerA, 1, 0, 0));
		ASSERT_TRUE(queue.Add(Record, kOwnerB, 2, 0, 0));
		ASSERT_TRUE(queue.Add(Record, kOwnerA, 3, 0, 0));
		ASSERT_TRUE(queue.Add(Record, kOwnerB, 4, 0, 0));
		EXPECT_EQ(queue.Count(kOwnerA), 2);
		// 0x77 owns nothing here, so an unknown owner counts as 0.
		EXPECT_EQ(queue.Count(0x77), 0);
		switch (c.op)
		{
		case Op::RunAll:
			queue.Run(0);
			break;
		case Op::RunA:
			// Calls 1 and 3 run and leave; 2 and 4 close up in their old order, unlike after
			// Remove.
			queue.Run(kOwnerA);
			break;
		case Op::RemoveAll:
			queue.Remove(0);
			break;
		case Op::RemoveA:
			// From 1, 2, 3, 4: the last call, 4, takes the place of 1, giving 4, 2, 3; then 3 is
			// dropped from the end, leaving 4, 2. Remove does not keep the order.
			queue.Remove(kOwnerA);
			break;
		}
		EXPECT_EQ(sCalls, c.ran) << c.what;
		EXPECT_EQ(Pending(queue), c.left) << c.what;
		EXPECT_EQ(queue.Count(kOwnerA), 0) << c.what;
	}
}

TEST(ThreadCallbackQueue, RefusesTheEntryBeyondCapacityUntilTheNextRun)
{
	CCallbackQueue queue;
	sCalls.clear();
	for (int i = 0; i < CCallbackQueue::kCapacity; ++i)
		ASSERT_TRUE(queue.Add(Record, 0, static_cast<uintptr_t>(i), 0, 0));
	// A full queue refuses the call and drops it: neither 1000 nor 1001 turns up in the run below.
	EXPECT_FALSE(queue.Add(Record, 0, 1000, 0, 0));
	EXPECT_FALSE(queue.Add(Record, 0, 1001, 0, 0));
	EXPECT_EQ(queue.Count(0), CCallbackQueue::kCapacity);
	queue.Run(0);
	EXPECT_EQ(sCalls.size(), static_cast<size_t>(CCallbackQueue::kCapacity));
	EXPECT_EQ(sCalls.back(), static_cast<uintptr_t>(CCallbackQueue::kCapacity - 1));
	EXPECT_TRUE(queue.Add(Record, 0, 1000, 0, 0));
	// The queue has room again here, so it is the null function that gets refused.
	EXPECT_FALSE(queue.Add(nullptr, 0, 0, 0, 0));
}

CCallbackQueue* sReentrantQueue = nullptr;

// Its second argument carries its own owner, so that the follow-up can be queued under the same
// one. Started with 1 it adds 2, which adds 3, and 3 adds nothing, so the chain ends.
void AddAnother(uintptr_t first, uintptr_t owner, uintptr_t)
{
	sCalls.push_back(first);
	if (first < 3)
		sReentrantQueue->Add(AddAnother, owner, first + 1, owner, 0);
	// A nested run would run this call again; it is refused.
	sReentrantQueue->Run(0);
}

TEST(ThreadCallbackQueue, CallsAddedDuringARunRunInTheSamePass)
{
	for (uintptr_t owner : {uintptr_t{0}, kOwnerA})
	{
		CCallbackQueue queue;
		sReentrantQueue = &queue;
		sCalls.clear();
		ASSERT_TRUE(queue.Add(AddAnother, owner, 1, owner, 0));
		ASSERT_TRUE(queue.Add(Record, kOwnerB, 10, 0, 0));
		// For owner 0, call 2 is queued behind 10, hence 1, 10, 2, 3. For kOwnerA, 10 is passed
		// over and stays queued while 1, 2 and 3 run.
		queue.Run(owner);
		if (owner == 0)
		{
			EXPECT_EQ(sCalls, (std::vector<uintptr_t>{1, 10, 2, 3}));
			EXPECT_EQ(queue.Count(0), 0);
		}
		else
		{
			EXPECT_EQ(sCalls, (std::vector<uintptr_t>{1, 2, 3}));
			EXPECT_EQ(Pending(queue), (std::vector<uintptr_t>{10}));
		}
	}
	// The pointer refers to a queue local to the loop, so it must not outlive the test.
	sReentrantQueue = nullptr;
}

std::atomic<int> sThreadCalls{0};

void CountCall(uintptr_t, uintptr_t, uintptr_t) { sThreadCalls.fetch_add(1, std::memory_order_relaxed); }

// A producer thread adds while the main thread runs the queue's task through
// the task manager; every call that was accepted runs exactly once.
TEST(ThreadCallbackQueue, ProducerThreadWhileTheMainThreadRuns)
{
	AppTest::Recorder rec;
	Tsk::Manager tasks(rec.services);
	CCallbackQueue queue;
	Game::CThreadCallbackQueue module(&tasks, &queue);
	module.Start();
	EXPECT_EQ(module.GetTask().GetPriority(), Game::CThreadCallbackQueue::kTaskPriority);
	sThreadCalls = 0;

	constexpr int kAdds = 5000;
	std::atomic<int> accepted{0};
	std::atomic<bool> done{false};
	std::thread producer(
	    [&]
	    {
		    for (int i = 0; i < kAdds; ++i)
		    {
			    // Adds made while the queue is full are refused, so the accepted calls are counted
			    // instead of assuming all 5000 got in.
			    if (queue.Add(CountCall, 0, static_cast<uintptr_t>(i), 0, 0))
				    accepted.fetch_add(1, std::memory_order_relaxed);
		    }
		    done.store(true, std::memory_order_release);
	    });
	while (!done.load(std::memory_order_acquire))
		tasks.GetStack1().Process();
	producer.join();
	// The producer may add calls after the loop's last pass began; once it has joined, one more
	// pass picks up what is left.
	tasks.GetStack1().Process();
	EXPECT_EQ(sThreadCalls.load(), accepted.load());
	EXPECT_GE(accepted.load(), CCallbackQueue::kCapacity);
	EXPECT_EQ(queue.Count(0), 0);

	module.Stop();
	// Once the module is stopped its task no longer drains the queue, so this call is still there
	// after Process.
	queue.Add(CountCall, 0, 0, 0, 0);
	tasks.GetStack1().Process();
	EXPECT_EQ(queue.Count(0), 1);
}

TEST(ThreadCallbackQueue, ProcessWideFormsUseTheSharedQueue)
{
	sCalls.clear();
	// The shared queue outlives a single test, so anything left in it is removed first.
	Game::CThreadCallbackQueue::RemoveCallbacks(0);
	ASSERT_TRUE(Game::CThreadCallbackQueue::AddCallback(Record, kOwnerA, 7, 0, 0));
	EXPECT_EQ(Game::CThreadCallbackQueue::CountCallbacks(kOwnerA), 1);
	Game::CThreadCallbackQueue::RunCallbacks(kOwnerA);
	EXPECT_EQ(sCalls, (std::vector<uintptr_t>{7}));
	EXPECT_EQ(Game::GetCallbackQueue().Count(0), 0);
}

} // namespace ThreadCallbackQueueTests
