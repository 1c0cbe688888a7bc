// The program's allocation entry points.
//
// Every block is 16-byte aligned and comes from the calling thread's current
// heap context (Mem::Manager::GetCurrentHeap). When that heap is exhausted
// the block comes from heap 1, and when heap 1 is exhausted from the system
// allocator; each overflow is logged. `operator new` in all its
// forms zero-fills the block (constructors rely on fields they leave alone
// reading 0); the throwing forms throw std::bad_alloc and never return null.
// Release accepts any block of these entry points, from any thread; a
// pointer that is not one is refused with a message, never freed.
//
// Under sanitizer builds every block comes from the system allocator so
// the sanitizers see each one; the heaps are exercised directly by tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Mem
{

class Allocator;

// 16-byte aligned, not zero-filled; null on failure.
void* AlignedAlloc(size_t size);
void AlignedFree(void* block);
// Keeps the block when it is large enough or can grow in place, else moves
// it. Null block: a new one. Size 0: the block is freed and null returned.
// On failure the old block is untouched and null returned.
void* AlignedRealloc(size_t size, void* block);
// Zero-filled; null on failure or when count x size overflows.
void* AlignedCalloc(size_t count, size_t size);

// Zero-fills `size` bytes at a non-null address and returns it.
void* ZeroPlacementNew(size_t size, void* address);

// The physics library's allocation hooks: alignment max(16, alignment),
// which must be a power of two; the block comes from heap 1.
void* PhysicsAlloc(size_t size, size_t alignment);
void PhysicsFree(void* block);

// Blocks the entry points took from the system allocator because the heaps
// could not hold them (always every block in sanitizer builds).
uint64_t GetSystemFallbackCount();
// True when the entry points place blocks in the heaps in this build.
bool EntryPointsUseHeaps();

// The tag of the tagged allocation form; the entry points ignore it.
struct AllocTag
{
	const char* name;
};

} // namespace Mem

// From the given heap (or the current context when null); `report` prints
// the heap's state when it is exhausted.
void* operator new(std::size_t size, Mem::Allocator* heap, bool report);
void* operator new[](std::size_t size, Mem::Allocator* heap, bool report);
void operator delete(void* block, Mem::Allocator* heap, bool report) noexcept;
void operator delete[](void* block, Mem::Allocator* heap, bool report) noexcept;

void* operator new(std::size_t size, const Mem::AllocTag* tag, bool flag);
void* operator new[](std::size_t size, const Mem::AllocTag* tag, bool flag);
void operator delete(void* block, const Mem::AllocTag* tag, bool flag) noexcept;
void operator delete[](void* block, const Mem::AllocTag* tag, bool flag) noexcept;
