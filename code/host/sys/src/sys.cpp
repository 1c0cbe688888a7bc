/*
 * Puts the monotonic clock, nanosleep and pthreads behind the header's types. A started Thread
 * owns a heap State: Start fills it, the trampoline runs the entry and stores the exit code there,
 * and Join reads the code and frees the State. Locks and slots pass straight to their pthread
 * counterparts, with the mutex built inside storage the lock object carries.
 */
#include "host/sys.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Host
{

namespace
{

class MonotonicCounter final : public ICounter
{
public:
	uint64_t Frequency() const override { return 1000000000ull; }
	uint64_t Now() const override
	{
		timespec ts{};
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
	}
};

// Below this a thread cannot safely run library code (glibc, iostreams,
// sanitizer bookkeeping), whatever stack size the caller asked for.
constexpr size_t kMinThreadStack = 256 * 1024;

} // namespace

ICounter& SystemCounter()
{
	static MonotonicCounter counter;
	return counter;
}

void SleepMs(uint32_t milliseconds)
{
	// 1500 ms becomes 1 s and 500000000 ns, since tv_nsec must stay below one second.
	timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
	// nanosleep writes the time left back into ts, so after a signal the loop sleeps only the
	// remainder.
	while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
	{
	}
}

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

struct RecursiveMutex::Impl
{
	pthread_mutex_t mutex;
};

// The header reserves 48 raw bytes, and the mutex built there must fit.
static_assert(sizeof(pthread_mutex_t) <= 48);

RecursiveMutex::Impl& RecursiveMutex::GetImpl() { return *reinterpret_cast<Impl*>(m_storage); }

RecursiveMutex::RecursiveMutex()
{
	Impl* impl = new (m_storage) Impl;
	pthread_mutexattr_t attr;
	pthread_mutexattr_init(&attr);
	pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(&impl->mutex, &attr);
	pthread_mutexattr_destroy(&attr);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(&GetImpl().mutex); }

void RecursiveMutex::Lock() { pthread_mutex_lock(&GetImpl().mutex); }
bool RecursiveMutex::TryLock() { return pthread_mutex_trylock(&GetImpl().mutex) == 0; }
void RecursiveMutex::Unlock() { pthread_mutex_unlock(&GetImpl().mutex); }

int NiceForPriority(int priority)
{
	static constexpr int kNice[5] = {10, 5, 0, -5, -10};
	// Out-of-range priorities are clamped to the ends; -1 picks index 1, a nice value of 5.
	return kNice[std::clamp(priority, -2, 2) + 2];
}

struct Thread::State
{
	pthread_t handle{};
	ThreadEntry entry = nullptr;
	void* param = nullptr;
	int priority = 0;
	uint32_t exitCode = 0;
};

namespace
{

void* ThreadTrampoline(void* arg)
{
	auto* state = static_cast<Thread::State*>(arg);
	// Per-thread nice value; a refusal (no privilege to raise it) leaves
	// the thread at normal priority.
	setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NiceForPriority(state->priority));
	state->exitCode = state->entry(state->param);
	return nullptr;
}

} // namespace

Thread::~Thread()
{
	// Destruction blocks until the entry function returns, as the running thread still uses its
	// State.
	uint32_t ignored = 0;
	Join(ignored);
}

bool Thread::Start(ThreadEntry entry, void* param, uint32_t stackBytes, int priority)
{
	if (m_state != nullptr || entry == nullptr)
		return false;
	auto* state = new State;
	state->entry = entry;
	state->param = param;
	state->priority = std::clamp(priority, -2, 2);

	pthread_attr_t attr;
	pthread_attr_init(&attr);
	size_t stack = std::max<size_t>(stackBytes, kMinThreadStack);
	// Rounds up to a multiple of 4096: 300000 becomes 303104.
	stack = (stack + 4095) & ~size_t(4095);
	pthread_attr_setstacksize(&attr, stack);
	// The new thread may run before this call returns, so entry, param and priority must be set by
	// now.
	int rc = pthread_create(&state->handle, &attr, &ThreadTrampoline, state);
	pthread_attr_destroy(&attr);
	if (rc != 0)
	{
		delete state;
		return false;
	}
	m_state = state;
	m_priority = state->priority;
	return true;
}

bool Thread::Join(uint32_t& exitCode)
{
	if (m_state == nullptr)
		return false;
	pthread_join(m_state->handle, nullptr);
	// Read only after pthread_join, when the thread has finished writing it.
	exitCode = m_state->exitCode;
	delete m_state;
	m_state = nullptr;
	return true;
}

TlsSlot::TlsSlot()
{
	pthread_key_t key;
	// With no destructor given, a value left in the slot is not freed when its thread ends.
	pthread_key_create(&key, nullptr);
	m_key = key;
}

TlsSlot::~TlsSlot() { pthread_key_delete(m_key); }

void* TlsSlot::Get() const { return pthread_getspecific(m_key); }

void TlsSlot::Set(void* value) { pthread_setspecific(m_key, value); }

} // namespace Host
