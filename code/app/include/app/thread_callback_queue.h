// The thread-callback queue: deferred calls that other threads (physics
// contact collectors, activation listeners, proximity phantoms) post for the
// main thread, which runs them once per frame from the queue module's task.
//
// At most kCapacity calls are pending; a call beyond that is refused. Every
// operation takes the queue's one re-entrant lock, and the calls run while it
// is held: another thread's add waits until the whole run has finished, and a
// call may itself add to the queue (on the main thread), to be run in the
// same pass. An owner that goes away first runs, or removes, its own calls.
#pragma once

#include <cstdint>

#include "app/module.h"
#include "core/singleton.h"
#include "core/task.h"
#include "core/thread.h"

namespace Tsk
{
class Manager;
}

namespace Game
{

// The three arguments and the owner are pointer-sized, so a call may carry
// object pointers in a 64-bit build.
using ThreadCallback = void (*)(uintptr_t first, uintptr_t second, uintptr_t third);

struct ThreadCallbackEntry
{
	ThreadCallback function;
	uintptr_t owner; // used only to match the owner's calls; 0 is no owner
	uintptr_t first;
	uintptr_t second;
	uintptr_t third;
};

// The pending calls. Usable from any thread.
class CCallbackQueue
{
public:
	static constexpr int kCapacity = 1000;

	CCallbackQueue() = default;
	CCallbackQueue(const CCallbackQueue&) = delete;
	CCallbackQueue& operator=(const CCallbackQueue&) = delete;

	// Appends the call; false (nothing queued, and a message the first time
	// after the queue last had room) when kCapacity calls are pending or the
	// function is null.
	bool Add(ThreadCallback function, uintptr_t owner, uintptr_t first, uintptr_t second, uintptr_t third);
	// Owner 0: runs every pending call in queue order, then empties the
	// queue. Otherwise runs that owner's calls in queue order and removes
	// them, the others staying in their order. Nothing when called from
	// inside a call of a run.
	void Run(uintptr_t owner);
	// Owner 0: empties the queue without running anything. Otherwise
	// removes that owner's calls without running them; each removed call is
	// replaced by the last one, so the order of the rest changes.
	void Remove(uintptr_t owner);
	// Pending calls of the owner; owner 0 counts every call.
	int Count(uintptr_t owner);
	// A copy of pending entry `index`; false outside 0..count-1.
	bool GetEntry(int index, ThreadCallbackEntry* out);

private:
	void EraseKeepingOrder(int index);

	Sys::CCriticalSection m_lock;
	ThreadCallbackEntry m_entries[kCapacity] = {};
	int m_count = 0;
	bool m_reportedFull = false;
	bool m_running = false;
};

// The process-wide queue; it exists before and outside the module.
CCallbackQueue& GetCallbackQueue();

// The module that runs the process-wide queue once per frame.
class CThreadCallbackQueue : public Mdl::Module, public Spt::Singleton<CThreadCallbackQueue>
{
public:
	using Spt::Singleton<CThreadCallbackQueue>::Create;
	using Spt::Singleton<CThreadCallbackQueue>::Release;
	using Spt::Singleton<CThreadCallbackQueue>::Instance;

	static constexpr int kTaskPriority = -1500;

	// `taskManager` null: the module's task is not added when it starts
	// (said once); `queue` null: the process-wide queue.
	explicit CThreadCallbackQueue(Tsk::Manager* taskManager = nullptr, CCallbackQueue* queue = nullptr);
	~CThreadCallbackQueue() override;

	// Adds the task that runs every call to the task manager's stack 1;
	// removes it.
	void Start() override;
	void Stop() override;

	// The process-wide queue, from any thread.
	static bool AddCallback(ThreadCallback function, uintptr_t owner, uintptr_t first, uintptr_t second,
	                        uintptr_t third);
	static int CountCallbacks(uintptr_t owner);
	static void RunCallbacks(uintptr_t owner);
	static void RemoveCallbacks(uintptr_t owner);

	Tsk::BaseTask& GetTask() { return m_task; }

private:
	void RunAll();

	Tsk::Manager* m_taskManager;
	CCallbackQueue* m_queue;
	Tsk::Task<CThreadCallbackQueue> m_task;
};

} // namespace Game
