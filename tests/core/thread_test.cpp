/*
 * Runs threads, locks and jobs through the Sys and Vyn interfaces and checks what they leave
 * behind. A test hands a new thread a pointer to a record on its own stack, the thread writes what
 * it saw there, and the test reads the record after WaitForThread has returned. That order keeps
 * the record alive and lets its plain fields go without a lock. The job tests start no thread: the
 * job function runs inside SubmitJob and reports through a file-level trace, which has to be reset
 * before the submit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/job_queue.h"
#include "core/thread.h"

namespace ThreadTests
{

struct ThreadProbe
{
	std::atomic<bool> ran{false};
	// Starts as true so that the check for false passes only if the thread wrote the field.
	bool onMainThread = true;
	int nice = 0;
	uint32_t exitCode = 0;
};

uint32_t ProbeEntry(void* param)
{
	auto* probe = static_cast<ThreadProbe*>(param);
	probe->onMainThread = Sys::IsMainThread();
	errno = 0;
	// Linux keeps a nice value per thread, so the thread id selects this thread's own value rather
	// than the main thread's.
	probe->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
	probe->ran = true;
	return probe->exitCode;
}

TEST(Threads, MainThreadIsTheOneThatInitialised) { EXPECT_TRUE(Sys::IsMainThread()); }

TEST(Threads, WorkerRunsOffTheMainThreadAndReturnsItsExitCode)
{
	struct Case
	{
		uint32_t exitCode;
	};
	// 259 is the code another system uses for "still running": a thread that
	// returns it must still be waited for exactly once.
	for (Case c : {Case{0}, Case{7}, Case{259}, Case{0xFFFFFFFEu}})
	{
		// A fresh probe for each case; the wait below ends the thread before the probe goes out of
		// scope.
		ThreadProbe probe;
		probe.exitCode = c.exitCode;
		Sys::ThreadHandle handle = nullptr;
		ASSERT_TRUE(Sys::CreateThread("probe", 0x4000, &ProbeEntry, &probe, 0, nullptr, &handle));
		ASSERT_NE(handle, nullptr);
		EXPECT_EQ(Sys::WaitForThread(handle), c.exitCode);
		// The wait clears the caller's handle, so a second wait on it would be the null case of
		// the next test.
		EXPECT_EQ(handle, nullptr);
		EXPECT_TRUE(probe.ran);
		EXPECT_FALSE(probe.onMainThread);
	}
}

TEST(Threads, WaitOnAMissingThreadFailsAtOnce)
{
	Sys::ThreadHandle handle = nullptr;
	EXPECT_EQ(Sys::WaitForThread(handle), Sys::kThreadWaitFailed);
}

TEST(Threads, CreateWithoutEntryIsRefused)
{
	// A non-null start value shows that the refused call itself clears the handle.
	Sys::ThreadHandle handle = reinterpret_cast<Sys::ThreadHandle>(0x10);
	EXPECT_FALSE(Sys::CreateThread("none", 0x4000, nullptr, nullptr, 0, nullptr, &handle));
	EXPECT_EQ(handle, nullptr);
	// The entry is valid here, so the refusal comes from having nowhere to store the handle. Had
	// the thread run, ProbeEntry would have dereferenced a null param.
	EXPECT_FALSE(Sys::CreateThread("none", 0x4000, &ProbeEntry, nullptr, 0, nullptr, nullptr));
}

TEST(Threads, LowerPrioritiesLowerTheThreadsNiceValue)
{
	errno = 0;
	// The nice value the tests were started with, which new threads inherit and the expectations
	// must allow for.
	int base = getpriority(PRIO_PROCESS, 0);
	struct Case
	{
		int priority;
		int expectedNice;
	};
	// Raising priority may be refused without privileges, so only the
	// lowering half is exact; the raising half must not fall below normal.
	for (Case c : {Case{-2, 10}, Case{-1, 5}, Case{0, 0}})
	{
		ThreadProbe probe;
		Sys::ThreadHandle handle = nullptr;
		ASSERT_TRUE(Sys::CreateThread("prio", 0x4000, &ProbeEntry, &probe, c.priority, nullptr, &handle));
		Sys::WaitForThread(handle);
		// A process already above the wanted nice value keeps its own unless
		// it may raise priority (root), which sets the value exactly.
		int unprivileged = std::min(19, std::max(base, c.expectedNice));
		// With base 0 and priority -2 both accepted values are 10. With base 12 an unprivileged
		// thread stays at max(12, 10) = 12, while a privileged one gets exactly 10. The cap of 19
		// is the highest nice value Linux has.
		EXPECT_TRUE(probe.nice == c.expectedNice || probe.nice == unprivileged)
		    << "priority " << c.priority << " nice " << probe.nice << " base " << base;
	}
	for (int priority : {1, 2})
	{
		ThreadProbe probe;
		Sys::ThreadHandle handle = nullptr;
		ASSERT_TRUE(Sys::CreateThread("prio", 0x4000, &ProbeEntry, &probe, priority, nullptr, &handle));
		Sys::WaitForThread(handle);
		// A lower nice value means a higher priority, so a refused raise, which leaves the thread
		// at base, passes as well.
		EXPECT_LE(probe.nice, base) << "priority " << priority;
	}
}

TEST(CriticalSection, ReentrantForTheOwnerAndExclusiveForOthers)
{
	Sys::CCriticalSection lock;
	lock.Enter();
	EXPECT_TRUE(lock.TryEnter()) << "the owner may re-enter";
	// Undoes the TryEnter alone. The first Enter still holds the lock while the other thread tries
	// it.
	lock.Leave();

	struct Shared
	{
		Sys::CCriticalSection* lock;
		bool entered;
	} shared{&lock, true};
	// The lambda captures nothing, so it converts to the plain function pointer CreateThread
	// takes; its state travels through param.
	auto tryFromOtherThread = [](void* param) -> uint32_t
	{
		auto* s = static_cast<Shared*>(param);
		s->entered = s->lock->TryEnter();
		// The thread that entered has to leave before it ends, or the lock would stay owned by a
		// finished thread.
		if (s->entered)
			s->lock->Leave();
		return 0;
	};
	Sys::ThreadHandle handle = nullptr;
	ASSERT_TRUE(Sys::CreateThread("try", 0x4000, tryFromOtherThread, &shared, 0, nullptr, &handle));
	Sys::WaitForThread(handle);
	EXPECT_FALSE(shared.entered);
	lock.Leave();

	// The same attempt with the lock free. The field is false from the first run, so true must
	// come from this thread.
	ASSERT_TRUE(Sys::CreateThread("try", 0x4000, tryFromOtherThread, &shared, 0, nullptr, &handle));
	Sys::WaitForThread(handle);
	EXPECT_TRUE(shared.entered);
}

TEST(CriticalSection, DeleteThenInitializeMakesItUsableAgain)
{
	Sys::CCriticalSection lock;
	lock.Delete();
	// A repeated Delete has to be harmless, and one Initialize is enough afterwards.
	lock.Delete();
	lock.Initialize();
	lock.Enter();
	lock.Leave();
	// The death test runs its block in a child process, so the abort does not end this one; the
	// message must match too.
	EXPECT_DEATH(
	    {
		    Sys::CCriticalSection dead;
		    dead.Delete();
		    dead.Enter();
	    },
	    "used after Delete");
}

TEST(CriticalSection, CountsStayExactUnderContention)
{
	struct Shared
	{
		Sys::CCriticalSection lock;
		long counter = 0;
	} shared;
	auto work = [](void* param) -> uint32_t
	{
		auto* s = static_cast<Shared*>(param);
		for (int i = 0; i < 20000; ++i)
		{
			Sys::CScopedLock<Sys::CCriticalSection> hold(s->lock);
			// The increment is a separate read and write of a plain long, so overlapping threads
			// would lose counts without the lock. Four threads of 20000 rounds must give exactly
			// 80000.
			++s->counter;
		}
		return 0;
	};
	Sys::ThreadHandle threads[4] = {};
	for (auto& t : threads)
		ASSERT_TRUE(Sys::CreateThread("work", 0x4000, work, &shared, 0, nullptr, &t));
	for (auto& t : threads)
		Sys::WaitForThread(t);
	EXPECT_EQ(shared.counter, 4 * 20000);
}

// Job queue.

struct JobTrace
{
	bool ranOnMainThread = false;
	const Vyn::jqJob* seen = nullptr;
	uint32_t firstParam = 0;
};

JobTrace sTrace;

void RecordJob(Vyn::jqJob* job)
{
	sTrace.ranOnMainThread = Sys::IsMainThread();
	sTrace.seen = job;
	sTrace.firstParam = job->params[0];
	job->params[0] = 0xDEAD; // works on the queue's copy
	job->buffers[0].sizeAndKind = 0;
}

const Vyn::jqJobDescriptor kRecordJob = {&RecordJob, "record_job_module"};

TEST(JobQueue, JobRunsAtOnceOnACopy)
{
	Vyn::jqJob job{};
	job.descriptor = &kRecordJob;
	job.params[0] = 42;
	Vyn::jqJob::Init(job);
	// Set has to follow Init, which resets the buffer sizes to 0; the parameter set earlier
	// survives Init.
	job.buffers[0].Set(1, 64, &job);

	sTrace = {};
	// The trace is read straight after this call with no wait, so the job must have finished
	// before it returns.
	EXPECT_EQ(Vyn::jqManager::SubmitJob(job), -1);
	EXPECT_TRUE(sTrace.ranOnMainThread);
	EXPECT_NE(sTrace.seen, &job);
	EXPECT_EQ(sTrace.firstParam, 42u);
	EXPECT_EQ(job.params[0], 42u) << "the caller's record is unchanged";
	EXPECT_EQ(job.buffers[0].GetSize(), 64u);
}

TEST(JobQueue, InitWritesDefaultsAndKeepsTheRest)
{
	Vyn::jqJob job;
	// The fill makes untouched fields recognisable: a 32-bit field that Init leaves alone still
	// reads 0xABABABAB below.
	std::memset(&job, 0xAB, sizeof job);
	int marker = 0;
	job.buffers[3].address = &marker;
	Vyn::jqJob::Init(job);
	EXPECT_EQ(job.dependency, 1u);
	EXPECT_EQ(job.id, -1);
	EXPECT_EQ(job.secondId, -1);
	EXPECT_EQ(job.reserved[0], 0u);
	EXPECT_EQ(job.reserved[1], 0u);
	const uint32_t kinds[] = {1, 1, 2, 2, 2, 4, 1};
	for (int i = 0; i < Vyn::kJobBufferCount; ++i)
	{
		EXPECT_EQ(job.buffers[i].GetKind(), kinds[i]) << i;
		EXPECT_EQ(job.buffers[i].GetSize(), 0u) << i;
	}
	EXPECT_EQ(job.buffers[3].address, &marker);
	EXPECT_EQ(job.header, 0xABABABABu);
	EXPECT_EQ(job.params[8], 0xABABABABu);
	EXPECT_EQ(job.trailer[1], 0xABABABABu);
}

TEST(JobQueue, RecordWithoutDescriptorRunsNothing)
{
	Vyn::jqJob job{};
	Vyn::jqJob::Init(job);
	// The result is -1 here as well as for a job that ran, so it does not tell a caller whether
	// anything was executed.
	EXPECT_EQ(Vyn::jqManager::SubmitJob(job), -1);
}

} // namespace ThreadTests
