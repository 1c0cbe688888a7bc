// The program-wide allocation entry points and the replacement global
// operator new and delete. Every block comes from the system allocator,
// 16-byte aligned (more when asked); the heaps are not consulted. Where
// assertions are checked, a thread inside a no-allocation scope
// (core/mem_no_alloc.h) is stopped at every entry point.

// This file holds the out-of-line Mem::AlignedAlloc that the header inlines.
#define ZUB_MEM_DEFINES_ALIGNED_ALLOC 1
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "core/mem_no_alloc.h"

// The bounds of the program image, defined by the linker.
extern "C" const char __executable_start[];
extern "C" const char _end[];

namespace Mem
{

namespace
{

constexpr size_t kBaseAlignment = 16;
// The system allocator's own alignment covers the base alignment, so those
// blocks come straight from malloc and calloc.
static_assert(alignof(std::max_align_t) >= kBaseAlignment);

// Larger requests fail at once: the system allocator refuses them anyway, and
// a sanitizer's allocator would stop the program instead of answering null.
// The inline AlignedAlloc in the header uses the same limit.
constexpr size_t kLargestRequest = SIZE_MAX / 2;

bool IsNonZeroPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Open no-allocation scopes of the thread (core/mem_no_alloc.h).
[[gnu::tls_model("initial-exec")]] thread_local int tNoAllocDepth = 0;
// Allocations asked for by the thread (ThreadAllocationCount).
[[gnu::tls_model("initial-exec")]] thread_local uint64_t tAllocations = 0;
// The thread's allocation trace (SetAllocationTraceArmed): armed, and the stack of the allocation that took it.
[[gnu::tls_model("initial-exec")]] thread_local bool tTraceArmed = false;
[[gnu::tls_model("initial-exec")]] thread_local int tTraceDepth = 0;
[[gnu::tls_model("initial-exec")]] thread_local void* tTrace[kAllocationTraceDepth];

[[gnu::noinline]] void TakeAllocationTrace()
{
	// Disarmed first: whatever the unwinder does in there is not traced again. The first trace stays until cleared.
	tTraceArmed = false;
	if (tTraceDepth == 0)
		tTraceDepth = backtrace(tTrace, kAllocationTraceDepth);
}

// One allocation asked for at an entry point: counted, and traced when the thread's trace is armed.
inline void CountAllocation()
{
	++tAllocations;
	if (tTraceArmed) [[unlikely]]
		TakeAllocationTrace();
}

// Stops the thread when it allocates or frees inside a no-allocation scope; nothing in builds without assertions.
inline void CheckAllocationAllowed(const char* what)
{
	if constexpr (Dbg::kAssertsEnabled)
	{
		if (tNoAllocDepth != 0) [[unlikely]]
			Dbg::AssertFailed(__FILE__, __LINE__, "!Mem::IsAllocationForbidden()", what);
	}
}

// Blocks carry nothing of ours: a block is exactly what the system allocator
// returned, so `free` releases it and `malloc_usable_size` tells its size.
void* AllocateOverAligned(size_t size, size_t alignment, bool zero)
{
	if (size > kLargestRequest)
		return nullptr;
	// aligned_alloc asks for a size that is a multiple of the alignment.
	const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
	void* block = std::aligned_alloc(alignment, rounded);
	if (block == nullptr)
		return nullptr;
	if (zero)
		std::memset(block, 0, size);
	return block;
}

inline void* Allocate(size_t size, size_t alignment, bool zero)
{
	CountAllocation();
	CheckAllocationAllowed("allocation inside a no-allocation scope");
	if (alignment != kBaseAlignment)
		return AllocateOverAligned(size, alignment, zero);
	if (size > kLargestRequest)
		return nullptr;
	// calloc skips the clearing where the system hands out fresh zero pages.
	return zero ? std::calloc(1, size) : std::malloc(size);
}

// ---- Telling blocks from memory that cannot be one ----
//
// Without a mark on the block, release refuses what is provably not a block
// of the system allocator: a pointer off the base alignment, one into the
// program's own image (code, constants and static data) or into the calling
// thread's stack. These tests never refuse a block, since the system
// allocator hands out none of that memory; a pointer into the middle of
// another allocation is not told apart and reaches the system allocator.

struct StackBounds
{
	uintptr_t low;
	uintptr_t size; // 0: not looked up yet on this thread
};
[[gnu::tls_model("initial-exec")]] thread_local StackBounds tStack{0, 0};

[[gnu::noinline]] StackBounds LookUpStack()
{
	// Without an answer only this frame counts as the stack, which is never wrong.
	StackBounds bounds{reinterpret_cast<uintptr_t>(&bounds), 1};
	pthread_attr_t attributes;
	if (pthread_getattr_np(pthread_self(), &attributes) == 0)
	{
		void* low = nullptr;
		size_t size = 0;
		if (pthread_attr_getstack(&attributes, &low, &size) == 0 && size != 0)
			bounds = {reinterpret_cast<uintptr_t>(low), size};
		pthread_attr_destroy(&attributes);
	}
	tStack = bounds;
	return bounds;
}

// The tests that do not need the stack.
inline bool OffAlignmentOrInImage(uintptr_t address)
{
	const auto image = reinterpret_cast<uintptr_t>(__executable_start);
	return (address & (kBaseAlignment - 1)) != 0 || address - image < reinterpret_cast<uintptr_t>(_end) - image;
}

bool CannotBeBlock(const void* block)
{
	const auto address = reinterpret_cast<uintptr_t>(block);
	if (OffAlignmentOrInImage(address))
		return true;
	StackBounds stack = tStack;
	if (stack.size == 0)
		stack = LookUpStack();
	return address - stack.low < stack.size;
}

[[gnu::noinline, gnu::cold]] void Refuse(const char* what, const void* block)
{
	Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
	          "%s of %p refused: not a block of the allocation entry points", what, block);
}

[[gnu::noinline]] void ReleaseChecked(void* block)
{
	if (block == nullptr)
		return;
	if (CannotBeBlock(block))
	{
		Refuse("release", block);
		return;
	}
	std::free(block);
}

// The common case passes every test with the thread's stack bounds already
// known and goes straight to free; anything else takes the full check.
inline void Release(void* block)
{
	if (block != nullptr)
		CheckAllocationAllowed("release inside a no-allocation scope");
	const auto address = reinterpret_cast<uintptr_t>(block);
	const StackBounds stack = tStack;
	if (!OffAlignmentOrInImage(address) && stack.size != 0 && address - stack.low >= stack.size)
	{
		std::free(block);
		return;
	}
	ReleaseChecked(block);
}

// The throwing forms: the new-handler gets its chances, then bad_alloc.
void* AllocateOrThrow(size_t size, size_t alignment)
{
	for (;;)
	{
		if (void* block = Allocate(size, alignment, true))
			return block;
		std::new_handler handler = std::get_new_handler();
		if (handler == nullptr)
			throw std::bad_alloc();
		handler();
	}
}

size_t EntryAlignment(std::align_val_t alignment)
{
	auto value = static_cast<size_t>(alignment);
	return value < kBaseAlignment ? kBaseAlignment : value;
}

} // namespace

// The out-of-line copy of the inline definition in the header.
void* AlignedAlloc(size_t size) { return Allocate(size, kBaseAlignment, false); }

void AlignedFree(void* block) { Release(block); }

void* AlignedRealloc(size_t size, void* block)
{
	CheckAllocationAllowed("reallocation inside a no-allocation scope");
	if (block == nullptr)
		return AlignedAlloc(size);
	if (size == 0)
	{
		Release(block);
		return nullptr;
	}
	CountAllocation();
	if (CannotBeBlock(block))
	{
		Refuse("reallocation", block);
		return nullptr;
	}
	if (size <= malloc_usable_size(block))
		return block;
	if (size > kLargestRequest)
		return nullptr;
	// realloc grows in place where it can and leaves the block alone on failure.
	return std::realloc(block, size);
}

void* AlignedCalloc(size_t count, size_t size)
{
	if (size != 0 && count > kLargestRequest / size)
		return nullptr;
	return Allocate(count * size, kBaseAlignment, true);
}

void* ZeroPlacementNew(size_t size, void* address)
{
	if (address != nullptr)
		std::memset(address, 0, size);
	return address;
}

void* PhysicsAlloc(size_t size, size_t alignment)
{
	size_t effective = alignment < kBaseAlignment ? kBaseAlignment : alignment;
	if (!IsNonZeroPowerOfTwo(effective))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "physics allocation refused: alignment %zu is not a power of two", alignment);
		return nullptr;
	}
	// The block is booked under heap 1; without a manager there is no context to push.
	if (Manager::Instance() == nullptr)
		return Allocate(size, effective, false);
	const ScopedContext bottomUp;
	return Allocate(size, effective, false);
}

void PhysicsFree(void* block) { Release(block); }

bool EntryPointsUseHeaps() { return false; }

CNoAllocScope::CNoAllocScope() { ++tNoAllocDepth; }

CNoAllocScope::~CNoAllocScope() { --tNoAllocDepth; }

bool IsAllocationForbidden() { return tNoAllocDepth != 0; }

uint64_t ThreadAllocationCount() { return tAllocations; }

void SetAllocationTraceArmed(bool armed)
{
	if (armed)
	{
		// The unwinder is loaded at its first use, which allocates: that use is made here, not at the allocation.
		[[maybe_unused]] static const bool loaded = []
		{
			void* frames[2];
			return backtrace(frames, 2) > 0;
		}();
	}
	tTraceArmed = armed;
}

std::span<void* const> AllocationTrace() { return {tTrace, static_cast<size_t>(tTraceDepth)}; }

void ClearAllocationTrace() { tTraceDepth = 0; }

} // namespace Mem

// ---- Replacement global operators ----

void* operator new(std::size_t size) { return Mem::AllocateOrThrow(size, Mem::kBaseAlignment); }

void* operator new[](std::size_t size) { return Mem::AllocateOrThrow(size, Mem::kBaseAlignment); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::kBaseAlignment, true);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::kBaseAlignment, true);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
	return Mem::AllocateOrThrow(size, Mem::EntryAlignment(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
	return Mem::AllocateOrThrow(size, Mem::EntryAlignment(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::EntryAlignment(alignment), true);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::EntryAlignment(alignment), true);
}

void operator delete(void* block) noexcept { Mem::Release(block); }
void operator delete[](void* block) noexcept { Mem::Release(block); }
void operator delete(void* block, std::size_t) noexcept { Mem::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Mem::Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Mem::Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Mem::Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Mem::Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Mem::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Mem::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Mem::Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Mem::Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Mem::Release(block); }

void* operator new(std::size_t size, Mem::Allocator*, bool) { return Mem::AllocateOrThrow(size, Mem::kBaseAlignment); }

void* operator new[](std::size_t size, Mem::Allocator*, bool)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment);
}

void operator delete(void* block, Mem::Allocator*, bool) noexcept { Mem::Release(block); }
void operator delete[](void* block, Mem::Allocator*, bool) noexcept { Mem::Release(block); }

void* operator new(std::size_t size, const Mem::AllocTag*, bool)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment);
}

void* operator new[](std::size_t size, const Mem::AllocTag*, bool)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment);
}

void operator delete(void* block, const Mem::AllocTag*, bool) noexcept { Mem::Release(block); }
void operator delete[](void* block, const Mem::AllocTag*, bool) noexcept { Mem::Release(block); }
