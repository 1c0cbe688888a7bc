/*
 * Puts host threads, sleep and a recursive mutex behind the Sys API. CreateThread hands out a
 * heap-allocated handle that WaitForThread joins, deletes and nulls, so a started thread's handle
 * is released there. The critical section builds its mutex inside its own storage, and Enter,
 * TryEnter and Leave abort the process when the mutex pointer is null.
 */
#include "core/thread.h"

#include <cstdlib>
#include <new>

#include "core/log.h"
#include "host/sys.h"

namespace Sys
{

namespace
{

// Recorded by static initialisation, which runs on the main thread.
const uint64_t sMainThreadId = Host::CurrentThreadId();

} // namespace

bool CreateThread(const char* /*name*/, uint32_t stackSize, ThreadEntry entry, void* param, int priority,
                  void* /*reserved*/, ThreadHandle* outHandle)
{
	if (outHandle == nullptr)
		return false;
	*outHandle = nullptr;
	auto* thread = new Host::Thread;
	if (!thread->Start(entry, param, stackSize, priority))
	{
		// The out handle stays null on this path, so the caller has nothing to release.
		delete thread;
		return false;
	}
	*outHandle = thread;
	return true;
}

uint32_t WaitForThread(ThreadHandle& thread)
{
	if (thread == nullptr)
		return kThreadWaitFailed;
	uint32_t code = kThreadWaitFailed;
	if (!thread->Join(code))
		code = kThreadWaitFailed;
	delete thread;
	thread = nullptr;
	return code;
}

void Sleep(uint32_t milliseconds) { Host::SleepMs(milliseconds); }

bool IsMainThread() { return Host::CurrentThreadId() == sMainThreadId; }

static_assert(sizeof(Host::RecursiveMutex) <= 48);

CCriticalSection::CCriticalSection() { Initialize(); }

CCriticalSection::~CCriticalSection() { Delete(); }

void CCriticalSection::Initialize()
{
	// Does nothing on a live lock, but builds a fresh mutex after Delete.
	if (m_mutex == nullptr)
		m_mutex = new (m_storage) Host::RecursiveMutex;
}

void CCriticalSection::Delete()
{
	if (m_mutex != nullptr)
	{
		// Placement new took no heap memory, so the destructor is called by hand. Nulling the
		// pointer lets the class destructor follow an explicit Delete.
		m_mutex->~RecursiveMutex();
		m_mutex = nullptr;
	}
}

namespace
{

[[noreturn]] void DeletedLockUsed()
{
	Core::Log(Core::LogChannel::Plain, Core::LogLevel::Error, "Sys::CCriticalSection used after Delete");
	std::abort();
}

} // namespace

void CCriticalSection::Enter()
{
	if (m_mutex == nullptr)
		DeletedLockUsed();
	m_mutex->Lock();
}

bool CCriticalSection::TryEnter()
{
	if (m_mutex == nullptr)
		DeletedLockUsed();
	return m_mutex->TryLock();
}

void CCriticalSection::Leave()
{
	if (m_mutex == nullptr)
		DeletedLockUsed();
	m_mutex->Unlock();
}

} // namespace Sys
