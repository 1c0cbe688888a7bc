// The program's allocation entry points.
//
// Every block comes from the system allocator, 16-byte aligned (more when an
// aligned form asks); the heaps and the context stack are not consulted.
// `operator new` in all its forms zero-fills the block (constructors rely on
// fields they leave alone reading 0); `Mem::AlignedAlloc` does not. The
// throwing forms throw std::bad_alloc and never return null. A block is
// exactly what the system allocator returned, with nothing of ours around
// it. Release accepts any block of these entry points, from any thread; a
// pointer that cannot be one (off the 16-byte alignment, into the program
// image or into the calling thread's stack) is refused with a message, never
// freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Mem
{

class Allocator;

// 16-byte aligned, not zero-filled; null on failure. The system allocator's
// own alignment is 16, so this is malloc, refusing sizes above half the
// address space. Call sites inline it (`gnu_inline`: the body here is never
// emitted); the one out-of-line copy, which every program links, is the core
// library's, and the file that defines it sees only the declaration.
#ifdef ZUB_MEM_DEFINES_ALIGNED_ALLOC
void* AlignedAlloc(size_t size);
#else
extern inline __attribute__((gnu_inline)) void* AlignedAlloc(size_t size)
{
	return size > SIZE_MAX / 2 ? nullptr : std::malloc(size);
}
#endif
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
// which must be a power of two; the block is taken with heap 1 pushed as the
// current context.
void* PhysicsAlloc(size_t size, size_t alignment);
void PhysicsFree(void* block);

// Whether the entry points place blocks in the heaps: never.
bool EntryPointsUseHeaps();

// The tag of the tagged allocation form; the entry points ignore it.
struct AllocTag
{
	const char* name;
};

} // namespace Mem

// The same as plain `operator new`: the heap and the flag are not used.
void* operator new(std::size_t size, Mem::Allocator* heap, bool report);
void* operator new[](std::size_t size, Mem::Allocator* heap, bool report);
void operator delete(void* block, Mem::Allocator* heap, bool report) noexcept;
void operator delete[](void* block, Mem::Allocator* heap, bool report) noexcept;

void* operator new(std::size_t size, const Mem::AllocTag* tag, bool flag);
void* operator new[](std::size_t size, const Mem::AllocTag* tag, bool flag);
void operator delete(void* block, const Mem::AllocTag* tag, bool flag) noexcept;
void operator delete[](void* block, const Mem::AllocTag* tag, bool flag) noexcept;
