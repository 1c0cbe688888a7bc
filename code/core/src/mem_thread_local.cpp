/*
 * Keeps a separate set of blocks for each thread, one per type, in a thread-local table. The
 * initialising thread starts on a shared static block, so its lookups work before the heap exists,
 * and then gets blocks of its own. Other threads attach before using their blocks and detach
 * before they end.
 */
#include "core/mem_thread_local.h"

#include <cstdint>

#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "mem_internal.h"

namespace Mem
{

namespace
{

constexpr int kThreadLocalSlot = 40;
constexpr uint32_t kThreadLocalHeapChecksum = 0x279D7C7Au;
constexpr size_t kThreadLocalHeapBytes = 0x1E000;
constexpr size_t kLargeBlockBytes = 512;
constexpr size_t kSmallBlockBytes = 132;

// What the main thread's five types point at until the thread-local heap
// exists. Never freed.
alignas(16) unsigned char sSharedBlock[5120];

thread_local void* tBlocks[kThreadLocalTypes] = {};

bool ValidType(int type) { return type >= 0 && type < kThreadLocalTypes; }

void InitThreadLocalStorage()
{
	for (void*& block : tBlocks)
		block = sSharedBlock;
}

void InitThreadLocalHeap()
{
	Manager* manager = Manager::Instance();
	if (manager == nullptr)
		return;
	// Left pushed: this is the creating thread's base context.
	Manager::PushContext(nullptr);
	auto* region = new (std::nothrow) AllocRegion(kThreadLocalHeapBytes);
	// The region stays with this function when CreateHeap returns null, so it is deleted here.
	if (region != nullptr && manager->CreateHeap(region, Allocator::kBottomUp, "heap_thread_local_storage",
	                                             kThreadLocalSlot, kThreadLocalHeapChecksum) == nullptr)
		delete region;
	for (int type = 0; type < kThreadLocalTypes; ++type)
		AllocThreadLocalBlock(type);
}

} // namespace

void AllocThreadLocalBlock(int index)
{
	if (!ValidType(index))
		return;
	// Frees the old block first, so repeated calls for one type do not leak.
	FreeThreadLocalBlock(index);
	Manager* manager = Manager::Instance();
	Heap* heap = manager != nullptr ? manager->GetHeap(kThreadLocalSlot) : nullptr;
	const ScopedContext context(heap);
	// Types 0 to 3 get large blocks with unset contents; the rest get small zeroed ones.
	tBlocks[index] = index < 4 ? AlignedAlloc(kLargeBlockBytes) : AlignedCalloc(1, kSmallBlockBytes);
}

void FreeThreadLocalBlock(int index)
{
	if (!ValidType(index))
		return;
	void* block = tBlocks[index];
	tBlocks[index] = nullptr;
	// The shared block is static storage and must not reach the allocator.
	if (block != sSharedBlock)
		AlignedFree(block);
}

void ThreadLocalAttach(bool attach)
{
	if (attach)
	{
		for (int type = 0; type < kThreadLocalTypes; ++type)
			AllocThreadLocalBlock(type);
		Manager::PushContext(nullptr);
		return;
	}
	detail::FreeThreadBlocks();
	Manager::ReleaseContextRecord();
}

void ReleaseThreadLocalHeap()
{
	// Frees only the calling thread's blocks, so other threads must detach before the heap goes.
	detail::FreeThreadBlocks();
	if (Manager* manager = Manager::Instance())
		manager->RemoveHeapById(kThreadLocalSlot, true);
}

int GetThreadLocalIndex(int type) { return ValidType(type) ? type : -1; }

void* GetThreadLocalBlock(int type) { return ValidType(type) ? tBlocks[type] : nullptr; }

namespace detail
{

void FreeThreadBlocks()
{
	for (int type = 0; type < kThreadLocalTypes; ++type)
		FreeThreadLocalBlock(type);
}

void InitThreadLocal()
{
	InitThreadLocalStorage();
	InitThreadLocalHeap();
}

} // namespace detail

} // namespace Mem
