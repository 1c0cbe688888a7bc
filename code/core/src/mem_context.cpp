// Per-thread heap-context stacks and the process-wide alignment stack.
#include <atomic>

#include "core/log.h"
#include "core/mem_align.h"
#include "core/mem_manager.h"
#include "mem_internal.h"

namespace Mem
{

namespace
{

// ---- Alignment stack ----

constexpr int kAlignmentCodes[][2] = {{4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 7}, {256, 8}, {2048, 11}};

// Pushed and popped on the main thread; other threads only read, so the
// entries are atomics.
std::atomic<int> sAlignment[kAlignmentStackDepth] = {2};
// Index of the entry in force. Entry 0 is the base and cannot be popped.
std::atomic<int> sAlignmentIndex{0};

// ---- Context records ----

struct ContextRecord
{
	// Doubles as the ownership mark: 0 is claimed but empty, and a positive value is the stack
	// depth.
	std::atomic<int> count{-1}; // -1: unclaimed
	Heap* entries[Manager::kContextDepth] = {};
	// Points at entries[count - 1], or null when the stack is empty. GetCurrentHeap follows it
	// after checking the count alone, so the two must change together.
	Heap** top = nullptr;
};

ContextRecord sRecords[Manager::kContextRecords];
ContextRecord* sMainRecord = nullptr;

thread_local ContextRecord* tRecord = nullptr;
// Limits the warning to one per failure spell and keeps GetCurrentHeap from scanning the records
// again on each call. A push still retries, and a successful claim clears it.
thread_local bool tClaimFailed = false;
// Set once the exit guard has given the record back, so that later thread-exit code cannot claim
// one that nobody would return.
thread_local bool tExiting = false;

// Gives a record back when a thread ends without detaching, so short-lived
// threads do not use up the 32 records.
struct ThreadExitGuard
{
	bool armed = false;
	~ThreadExitGuard()
	{
		if (!armed || tRecord == nullptr || tRecord == sMainRecord)
			return;
		// Must come before the release, while the thread still has its context record.
		detail::FreeThreadBlocks();
		Manager::ReleaseContextRecord();
		tExiting = true;
	}
};

thread_local ThreadExitGuard tExitGuard;

// All bits set, which tells a popped slot from the null of a slot not yet used.
Heap* const kPoppedEntry = reinterpret_cast<Heap*>(~uintptr_t(0));

// Looks up without claiming. Relaxed loads are enough because a claimed record's count is changed
// by its own thread.
ContextRecord* FindRecord()
{
	ContextRecord* record = tRecord;
	if (record == nullptr || record->count.load(std::memory_order_relaxed) < 0)
		return nullptr;
	return record;
}

ContextRecord* ClaimRecord()
{
	if (ContextRecord* record = FindRecord())
		return record;
	if (tExiting)
		return nullptr;
	for (ContextRecord& record : sRecords)
	{
		// Reset for each record, because a failed exchange overwrites it with the count it found.
		int unclaimed = -1;
		// Lets exactly one thread take the record from -1 to 0. The acquire side pairs with the
		// release store in ReleaseContextRecord, so the new owner sees the wiped entries.
		if (record.count.compare_exchange_strong(unclaimed, 0, std::memory_order_acq_rel))
		{
			record.top = nullptr;
			tRecord = &record;
			tClaimFailed = false;
			// Touching the guard also brings it to life on this thread, so its destructor runs at
			// thread exit.
			tExitGuard.armed = true;
			return &record;
		}
	}
	if (!tClaimFailed)
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Warning,
		          "all %d heap-context records are taken; this thread works in heap 1", Manager::kContextRecords);
	tClaimFailed = true;
	return nullptr;
}

bool Push(Heap* heap, const char* what)
{
	if (heap == nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "%s refused: no heap", what);
		return false;
	}
	ContextRecord* record = ClaimRecord();
	if (record == nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "%s refused: the thread has no context record", what);
		return false;
	}
	int count = record->count.load(std::memory_order_relaxed);
	if (count >= Manager::kContextDepth)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "%s refused: the context stack already holds %d entries", what, count);
		return false;
	}
	record->entries[count] = heap;
	record->top = &record->entries[count];
	record->count.store(count + 1, std::memory_order_relaxed);
	return true;
}

Heap* BottomUpHeap()
{
	Manager* manager = Manager::Instance();
	return manager != nullptr ? manager->GetHeap(1) : nullptr;
}

} // namespace

int AlignmentCode(size_t alignment)
{
	// Exact matches only: 512 and 1024 are absent from the table and give -1. The code is the
	// exponent, so 32 gives 5, and Heap::Allocate shifts 1 by it.
	for (const auto& entry : kAlignmentCodes)
	{
		if (size_t(entry[0]) == alignment)
			return entry[1];
	}
	return -1;
}

bool PushAlignment(Allocator* /*heap*/, size_t alignment)
{
	int code = AlignmentCode(alignment);
	if (code < 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "alignment push of %zu refused: not a supported alignment", alignment);
		return false;
	}
	int index = sAlignmentIndex.load(std::memory_order_relaxed);
	// The base entry takes one slot, which leaves kAlignmentStackDepth - 1 pushes.
	if (index + 1 >= kAlignmentStackDepth)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "alignment push refused: the stack is full");
		return false;
	}
	// The entry goes in before the index is released, so a reader that acquires the new index
	// finds its code there.
	sAlignment[index + 1].store(code, std::memory_order_relaxed);
	sAlignmentIndex.store(index + 1, std::memory_order_release);
	return true;
}

bool PopAlignment(Allocator* /*heap*/)
{
	int index = sAlignmentIndex.load(std::memory_order_relaxed);
	if (index == 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "alignment pop refused: only the base entry is left");
		return false;
	}
	// The popped code stays in its slot, so a reader still holding the old index loads a supported
	// value.
	sAlignmentIndex.store(index - 1, std::memory_order_release);
	return true;
}

int GetAlignment()
{
	return sAlignment[sAlignmentIndex.load(std::memory_order_acquire)].load(std::memory_order_relaxed);
}

int GetAlignmentDepth() { return sAlignmentIndex.load(std::memory_order_relaxed); }

// The argument is not used; the heap pushed is heap 1.
bool Manager::PushContext(Allocator* /*heap*/) { return Push(BottomUpHeap(), "context push"); }

bool Manager::PushContextHeap(Heap* heap)
{
	if (Instance() == nullptr)
		return false;
	return Push(heap, "context push");
}

bool Manager::PushBottomUpContext() { return PushContext(BottomUpHeap()); }

bool Manager::PopContext()
{
	ContextRecord* record = FindRecord();
	// A thread without a record is treated like one with an empty stack.
	int count = record != nullptr ? record->count.load(std::memory_order_relaxed) : 0;
	if (count <= 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "context pop refused: the calling thread's context stack is empty");
		return false;
	}
	record->entries[count - 1] = kPoppedEntry;
	// From a count of 3, entries[2] is marked popped, top moves to entries[1] and the count
	// becomes 2.
	record->top = count > 1 ? &record->entries[count - 2] : nullptr;
	record->count.store(count - 1, std::memory_order_relaxed);
	return true;
}

bool Manager::PopContextHeap() { return PopContext(); }

// Not a plain getter: on a thread with an empty stack it claims a record if needed and pushes heap
// 1, so GetContextCount can go from 0 to 1. The name and direction queries share this effect.
Heap* Manager::GetCurrentHeap()
{
	Heap* bottomUp = BottomUpHeap();
	if (bottomUp == nullptr)
		return nullptr;
	ContextRecord* record = FindRecord();
	if (record == nullptr && !tClaimFailed)
		record = ClaimRecord();
	// Without a record nothing can be pushed, so heap 1 is returned directly.
	if (record == nullptr)
		return bottomUp;
	if (record->count.load(std::memory_order_relaxed) > 0)
		return *record->top;
	Push(bottomUp, "context push");
	return bottomUp;
}

const char* Manager::GetCurrentHeapName()
{
	Heap* heap = GetCurrentHeap();
	return heap != nullptr ? heap->GetName() : "";
}

int Manager::GetCurrentDirection()
{
	Heap* heap = GetCurrentHeap();
	return heap != nullptr ? heap->GetDirection() : Allocator::kBottomUp;
}

int Manager::GetContextCount()
{
	ContextRecord* record = FindRecord();
	return record != nullptr ? record->count.load(std::memory_order_relaxed) : 0;
}

void Manager::ReleaseContextRecord()
{
	ContextRecord* record = FindRecord();
	if (record == nullptr)
		return;
	for (Heap*& entry : record->entries)
		entry = kPoppedEntry;
	record->top = nullptr;
	tRecord = nullptr;
	if (record == sMainRecord)
		sMainRecord = nullptr;
	// Must be the last step: once the count is -1 another thread may claim the record, and the
	// release order makes the wiped entries visible to it.
	record->count.store(-1, std::memory_order_release);
}

namespace detail
{

// Must run on the main thread, since it marks the caller's record, which the exit guard then
// leaves alone.
void MarkMainThread() { sMainRecord = ClaimRecord(); }

} // namespace detail

} // namespace Mem
