/*
 * Collects calls from any thread and runs them later, from a task on the main stack. Add stores a
 * function with its owner and three arguments; the task's RunAll then runs all that is pending,
 * while Run with an owner runs that owner's calls alone. Owner 0 stands for everybody when
 * running, removing or counting. One lock guards the entries and is held during the calls too, so
 * another thread's Add waits until the pass ends.
 */
#include "app/thread_callback_queue.h"

#include <cstring>

#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/log.h"

namespace Game
{

bool CCallbackQueue::Add(ThreadCallback function, uintptr_t owner, uintptr_t first, uintptr_t second, uintptr_t third)
{
	if (function == nullptr)
		return false;
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	if (m_count >= kCapacity)
	{
		// Logged once, then kept quiet until a Run or Remove clears the flag, so a full queue does
		// not flood the log.
		if (!m_reportedFull)
		{
			m_reportedFull = true;
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "thread-callback queue full (%d calls pending); call refused", kCapacity);
		}
		return false;
	}
	m_entries[m_count++] = ThreadCallbackEntry{function, owner, first, second, third};
	return true;
}

void CCallbackQueue::EraseKeepingOrder(int index)
{
	// With five entries and index 1, the 5 - 1 - 1 = 3 entries behind it move down one place. The
	// ranges overlap, hence memmove. The caller must hold the lock.
	std::memmove(&m_entries[index], &m_entries[index + 1],
	             sizeof(ThreadCallbackEntry) * static_cast<size_t>(m_count - index - 1));
	--m_count;
}

// The count is read again after every call, so calls that a call adds run
// in the same pass.
void CCallbackQueue::Run(uintptr_t owner)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	// A run asked for from inside a call would run the calling entry again;
	// the run under way reaches every pending call anyway.
	if (m_running)
		return;
	m_running = true;
	if (owner == 0)
	{
		for (int i = 0; i < m_count; ++i)
		{
			// Entries stay in the array until the pass is over, so a call that counts the queue
			// still finds those already run, itself included.
			const ThreadCallbackEntry entry = m_entries[i];
			entry.function(entry.first, entry.second, entry.third);
		}
		m_count = 0;
	}
	else
	{
		int i = 0;
		while (i < m_count)
		{
			if (m_entries[i].owner != owner)
			{
				++i;
				continue;
			}
			// Taken out before the call, so a call that changes the queue
			// never sees itself pending.
			const ThreadCallbackEntry entry = m_entries[i];
			// The index stays put, as the next entry has just slid into this place.
			EraseKeepingOrder(i);
			entry.function(entry.first, entry.second, entry.third);
		}
	}
	m_running = false;
	m_reportedFull = false;
}

void CCallbackQueue::Remove(uintptr_t owner)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	if (owner == 0)
	{
		m_count = 0;
	}
	else
	{
		int i = 0;
		while (i < m_count)
		{
			// The last entry fills the gap and is tested next, as i does not move. This changes
			// the order: removing owner 5 from 5, 7, 9 leaves 9, 7.
			if (m_entries[i].owner == owner)
				m_entries[i] = m_entries[--m_count];
			else
				++i;
		}
	}
	m_reportedFull = false;
}

int CCallbackQueue::Count(uintptr_t owner)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	if (owner == 0)
		return m_count;
	int count = 0;
	for (int i = 0; i < m_count; ++i)
	{
		if (m_entries[i].owner == owner)
			++count;
	}
	return count;
}

bool CCallbackQueue::GetEntry(int index, ThreadCallbackEntry* out)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	if (out == nullptr || index < 0 || index >= m_count)
		return false;
	*out = m_entries[index];
	return true;
}

CCallbackQueue& GetCallbackQueue()
{
	static CCallbackQueue queue;
	return queue;
}

CThreadCallbackQueue::CThreadCallbackQueue(Tsk::Manager* taskManager, CCallbackQueue* queue)
    : m_taskManager(taskManager), m_queue(queue != nullptr ? queue : &GetCallbackQueue()),
      m_task(&CThreadCallbackQueue::RunAll, *this, kTaskPriority)
{
}

// The task refers to this object, so it must leave the stack before the object goes.
CThreadCallbackQueue::~CThreadCallbackQueue() { m_task.Remove(); }

void CThreadCallbackQueue::Start()
{
	Tsk::AddToMainStack(m_taskManager, m_task, "the thread-callback queue is not started");
}

void CThreadCallbackQueue::Stop() { m_task.Remove(); }

void CThreadCallbackQueue::RunAll() { m_queue->Run(0); }

bool CThreadCallbackQueue::AddCallback(ThreadCallback function, uintptr_t owner, uintptr_t first, uintptr_t second,
                                       uintptr_t third)
{
	return GetCallbackQueue().Add(function, owner, first, second, third);
}

int CThreadCallbackQueue::CountCallbacks(uintptr_t owner) { return GetCallbackQueue().Count(owner); }

void CThreadCallbackQueue::RunCallbacks(uintptr_t owner) { GetCallbackQueue().Run(owner); }

void CThreadCallbackQueue::RemoveCallbacks(uintptr_t owner) { GetCallbackQueue().Remove(owner); }

} // namespace Game
