// Threads, critical sections and the main-thread test.
//
// The game logic, scripts and rendering run on the main thread; the file and
// network layers each start one worker with Sys::CreateThread.
#pragma once

#include <cstdint>

namespace Host
{
class Thread;
class RecursiveMutex;
} // namespace Host

namespace Sys
{

using ThreadEntry = uint32_t (*)(void* param);

// The thread record written by CreateThread; null when no thread runs.
using ThreadHandle = Host::Thread*;

// Exit code WaitForThread reports for a null or already-joined record.
inline constexpr uint32_t kThreadWaitFailed = 0xFFFFFFFFu;

// Starts `entry(param)` on a new thread with the given stack size request
// and priority (-2 lowest .. 2 highest, applied best effort) and writes its
// record to *outHandle. `name` and `reserved` are accepted for the callers'
// sake and not used. Returns false and writes null when the system refuses.
bool CreateThread(const char* name, uint32_t stackSize, ThreadEntry entry, void* param, int priority, void* reserved,
                  ThreadHandle* outHandle);

// Waits for the thread to return from its entry, releases the record, clears
// `thread` and gives the exit code. A null record gives kThreadWaitFailed
// at once instead of waiting for ever.
uint32_t WaitForThread(ThreadHandle& thread);

void Sleep(uint32_t milliseconds);

// True on the thread that ran static initialisation (the program's main
// thread).
bool IsMainThread();

// A process-local lock that the owning thread may re-enter. It is ready
// after construction; Delete releases it and Initialize makes it usable
// again (the shape of the system critical section it stands for).
class CCriticalSection
{
public:
	CCriticalSection();
	~CCriticalSection();
	CCriticalSection(const CCriticalSection&) = delete;
	CCriticalSection& operator=(const CCriticalSection&) = delete;

	void Initialize();
	void Delete();
	void Enter();
	bool TryEnter();
	void Leave();

private:
	Host::RecursiveMutex* m_mutex = nullptr;
	alignas(8) unsigned char m_storage[48];
};

// A lock whose enter and leave do nothing (code paths that are written
// against a lock but run on one thread).
class CNullLock
{
public:
	void Enter() {}
	void Leave() {}
};

// Holds a lock for the enclosing scope.
template <typename Lock> class CScopedLock
{
public:
	explicit CScopedLock(Lock& lock) : m_lock(lock) { m_lock.Enter(); }
	~CScopedLock() { m_lock.Leave(); }
	CScopedLock(const CScopedLock&) = delete;
	CScopedLock& operator=(const CScopedLock&) = delete;

private:
	Lock& m_lock;
};

} // namespace Sys
