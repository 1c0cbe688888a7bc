// Operating-system services the engine needs: a monotonic counter, sleeping,
// threads with a priority, recursive locks and thread-local slots.
// Only this layer talks to POSIX directly.
#pragma once

#include <cstdint>
#include <memory>

namespace Host
{

// A monotonic counter with a fixed frequency. The frame timer reads time
// through this interface so that tests can drive it by hand.
class ICounter
{
public:
	virtual ~ICounter() = default;
	virtual uint64_t Frequency() const = 0; // counts per second
	virtual uint64_t Now() const = 0;
};

// The process's monotonic clock (CLOCK_MONOTONIC, nanosecond counts).
ICounter& SystemCounter();

// A counter whose value only changes when a test sets it.
class ManualCounter final : public ICounter
{
public:
	explicit ManualCounter(uint64_t frequency, uint64_t start = 0) : m_frequency(frequency), m_now(start) {}
	uint64_t Frequency() const override { return m_frequency; }
	uint64_t Now() const override { return m_now; }
	void Set(uint64_t now) { m_now = now; }
	void Advance(uint64_t counts) { m_now += counts; }
	void SetFrequency(uint64_t frequency) { m_frequency = frequency; }

private:
	uint64_t m_frequency;
	uint64_t m_now;
};

void SleepMs(uint32_t milliseconds);

// Identifier of the calling thread (the kernel thread id).
uint64_t CurrentThreadId();

// A lock that the thread holding it may enter again.
class RecursiveMutex
{
public:
	RecursiveMutex();
	~RecursiveMutex();
	RecursiveMutex(const RecursiveMutex&) = delete;
	RecursiveMutex& operator=(const RecursiveMutex&) = delete;
	void Lock();
	bool TryLock();
	void Unlock();

private:
	struct Impl;
	alignas(8) unsigned char m_storage[48];
	Impl& GetImpl();
};

// Thread priorities as the engine numbers them: -2 lowest .. 2 highest.
// Applied best effort as the thread's nice value (10, 5, 0, -5, -10);
// raising priority needs privileges the process may not have.
int NiceForPriority(int priority);

using ThreadEntry = uint32_t (*)(void* param);

// A joinable thread. Threads end by returning from their entry function;
// the return value is the thread's exit code.
class Thread
{
public:
	Thread() = default;
	~Thread();
	Thread(const Thread&) = delete;
	Thread& operator=(const Thread&) = delete;

	// Starts the thread. stackBytes is a request: it is raised to a floor
	// that leaves room for the C++ runtime and sanitizers. Returns false
	// (and leaves the object empty) when the system refuses the thread.
	bool Start(ThreadEntry entry, void* param, uint32_t stackBytes, int priority);

	// Waits for the thread to return and gives its exit code. Returns false
	// when no thread was started or it was already joined.
	bool Join(uint32_t& exitCode);

	bool Joinable() const { return m_state != nullptr; }
	int RequestedPriority() const { return m_priority; }

	struct State;

private:
	State* m_state = nullptr;
	int m_priority = 0;
};

// A slot that holds one pointer per thread.
class TlsSlot
{
public:
	TlsSlot();
	~TlsSlot();
	TlsSlot(const TlsSlot&) = delete;
	TlsSlot& operator=(const TlsSlot&) = delete;
	void* Get() const;
	void Set(void* value);

private:
	unsigned int m_key;
};

} // namespace Host
