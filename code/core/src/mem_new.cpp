// The program-wide allocation entry points and the replacement global
// operator new and delete.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "core/mem_static_init.h"
#include "mem_internal.h"

namespace Mem
{

namespace
{

constexpr size_t kBaseAlignment = 16;
// Larger alignments than a heap can pad for go to the system allocator.
[[maybe_unused]] constexpr size_t kMaxHeapAlignment = 4096;

// Blocks from the system allocator carry this prefix directly before the
// payload; the raw block starts `alignment` bytes before the payload.
struct SystemPrefix
{
	uint32_t magic;
	uint32_t alignment;
	uint64_t size;
};
static_assert(sizeof(SystemPrefix) == kBaseAlignment);
constexpr uint32_t kSystemMagic = 0x5A55424Du;
constexpr uint32_t kReleasedMagic = 0x44454144u;

std::atomic<uint64_t> sSystemFallbacks{0};
[[maybe_unused]] std::atomic<bool> sSystemReported{false};
std::atomic<uintptr_t> sRetiredStart{0};
std::atomic<uintptr_t> sRetiredEnd{0};

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

void* SystemAlloc(size_t size, size_t alignment, bool zero)
{
	if (size > SIZE_MAX / 2 - alignment)
		return nullptr;
	size_t total = (alignment + size + alignment - 1) & ~(alignment - 1);
	auto* raw = static_cast<uint8_t*>(std::aligned_alloc(alignment, total));
	if (raw == nullptr)
		return nullptr;
	uint8_t* payload = raw + alignment;
	SystemPrefix prefix{kSystemMagic, static_cast<uint32_t>(alignment), size};
	std::memcpy(payload - sizeof prefix, &prefix, sizeof prefix);
	if (zero)
		std::memset(payload, 0, size);
	return payload;
}

bool ReadSystemPrefix(const void* block, SystemPrefix& prefix)
{
	std::memcpy(&prefix, static_cast<const uint8_t*>(block) - sizeof prefix, sizeof prefix);
	return prefix.magic == kSystemMagic && IsPowerOfTwo(prefix.alignment) && prefix.alignment >= kBaseAlignment;
}

void SystemFree(void* block)
{
	SystemPrefix prefix;
	if (!ReadSystemPrefix(block, prefix))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "release of %p refused: not a block of the allocation entry points", block);
		return;
	}
	auto* payload = static_cast<uint8_t*>(block);
	uint32_t released = kReleasedMagic;
	std::memcpy(payload - sizeof prefix, &released, sizeof released);
	std::free(payload - prefix.alignment);
}

[[maybe_unused]] bool InRetiredRange(const void* block)
{
	auto p = reinterpret_cast<uintptr_t>(block);
	uintptr_t start = sRetiredStart.load(std::memory_order_acquire);
	return start != 0 && p >= start && p < sRetiredEnd.load(std::memory_order_relaxed);
}

// The heap to use; null without a manager.
[[maybe_unused]] Heap* ChooseHeap(Allocator* preferred)
{
	if (Manager::Instance() == nullptr)
		return nullptr;
	if (preferred != nullptr)
	{
		if (auto* heap = dynamic_cast<Heap*>(preferred))
			return heap;
	}
	return Manager::GetCurrentHeap();
}

void* Allocate(size_t size, size_t alignment, bool zero, Allocator* preferred, bool report)
{
	// The first allocation of the process creates the process-wide manager: static constructors may allocate
	// before the memory manager's own start-up object has run. Builds whose blocks come from the system create it
	// too, so heaps and contexts are there in every build; this call is also what links the start-up object in.
	if (Manager::Instance() == nullptr)
		StaticInit();
#if !defined(ZUB_MEM_SYSTEM_BLOCKS)
	Heap* heap = ChooseHeap(preferred);
	if (heap != nullptr && alignment <= kMaxHeapAlignment && size <= kMaxBlockBytes)
	{
		size_t rounded = size == 0 ? kBaseAlignment : (size + kBaseAlignment - 1) & ~(kBaseAlignment - 1);
		void* block = heap->AllocateAligned(rounded, alignment, report);
		if (block == nullptr)
		{
			Heap* bottomUp = Manager::Instance()->GetHeap(1);
			if (heap != bottomUp && bottomUp != nullptr)
			{
				if (!heap->m_reportedOverflow.exchange(true))
					heap->PrintState("is exhausted; the allocation entry points take memory from \"BottomUp\"");
				block = bottomUp->AllocateAligned(rounded, alignment, false);
				heap = bottomUp;
			}
		}
		if (block != nullptr)
		{
			if (zero)
				std::memset(block, 0, size);
			return block;
		}
		if (!heap->m_reportedOverflow.exchange(true))
			heap->PrintState("is exhausted; the allocation entry points take memory from the system");
	}
	else if (heap != nullptr && !sSystemReported.exchange(true))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Warning,
		          "a block of %zu bytes aligned to %zu fits no heap; asking the system", size, alignment);
	}
#else
	(void)preferred;
	(void)report;
#endif
	sSystemFallbacks.fetch_add(1, std::memory_order_relaxed);
	return SystemAlloc(size, alignment, zero);
}

void Release(void* block)
{
	if (block == nullptr)
		return;
#if !defined(ZUB_MEM_SYSTEM_BLOCKS)
	if (InRetiredRange(block))
		return;
	if (Region* region = Region::FindOwning(block))
	{
		Sys::CScopedLock<Sys::CCriticalSection> guard(region->Lock());
		for (int index = 0; index < 2; ++index)
		{
			Allocator* allocator = region->GetAllocator(index);
			if (allocator != nullptr && allocator->FreeIfOwned(block))
				return;
		}
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "release of %p refused: not an allocated heap block (released twice?)", block);
		return;
	}
#endif
	SystemFree(block);
}

// Old payload size of a block of the entry points, 0 when unknown.
size_t BlockSize(void* block, Heap*& heapOut)
{
	heapOut = nullptr;
#if !defined(ZUB_MEM_SYSTEM_BLOCKS)
	if (InRetiredRange(block))
		return 0;
	if (Region::FindOwning(block) != nullptr)
	{
		Allocator* owner = FindOwner(block);
		heapOut = dynamic_cast<Heap*>(owner);
		return heapOut != nullptr ? heapOut->PayloadSize(block) : 0;
	}
#endif
	SystemPrefix prefix;
	return ReadSystemPrefix(block, prefix) ? static_cast<size_t>(prefix.size) : 0;
}

// The throwing forms: the new-handler gets its chances, then bad_alloc.
void* AllocateOrThrow(size_t size, size_t alignment, Allocator* preferred, bool report)
{
	for (;;)
	{
		if (void* block = Allocate(size, alignment, true, preferred, report))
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

namespace detail
{

void RetireMainRange(const void* start, const void* end)
{
	sRetiredEnd.store(reinterpret_cast<uintptr_t>(end), std::memory_order_relaxed);
	sRetiredStart.store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
}

} // namespace detail

void* AlignedAlloc(size_t size) { return Allocate(size, kBaseAlignment, false, nullptr, false); }

void AlignedFree(void* block) { Release(block); }

void* AlignedRealloc(size_t size, void* block)
{
	if (block == nullptr)
		return AlignedAlloc(size);
	if (size == 0)
	{
		Release(block);
		return nullptr;
	}
	Heap* heap = nullptr;
	size_t oldSize = BlockSize(block, heap);
	if (oldSize == 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "reallocation of %p refused: not a block of the allocation entry points", block);
		return nullptr;
	}
	if (size <= oldSize)
		return block;
	if (heap != nullptr && size <= kMaxBlockBytes &&
	    heap->GrowInPlace((size + kBaseAlignment - 1) & ~(kBaseAlignment - 1), block) != nullptr)
		return block;
	void* moved = AlignedAlloc(size);
	if (moved == nullptr)
		return nullptr;
	std::memcpy(moved, block, oldSize);
	Release(block);
	return moved;
}

void* AlignedCalloc(size_t count, size_t size)
{
	if (size != 0 && count > SIZE_MAX / size)
		return nullptr;
	return Allocate(count * size, kBaseAlignment, true, nullptr, false);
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
	if (!IsPowerOfTwo(effective))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "physics allocation refused: alignment %zu is not a power of two", alignment);
		return nullptr;
	}
	// Physics blocks come from heap 1; without a manager there is no context to push.
	Manager* manager = Manager::Instance();
	if (manager == nullptr)
		return Allocate(size, effective, false, nullptr, false);
	const ScopedContext bottomUp;
	return Allocate(size, effective, false, nullptr, false);
}

void PhysicsFree(void* block) { Release(block); }

uint64_t GetSystemFallbackCount() { return sSystemFallbacks.load(std::memory_order_relaxed); }

bool EntryPointsUseHeaps()
{
#if defined(ZUB_MEM_SYSTEM_BLOCKS)
	return false;
#else
	return true;
#endif
}

} // namespace Mem

// ---- Replacement global operators ----

void* operator new(std::size_t size) { return Mem::AllocateOrThrow(size, Mem::kBaseAlignment, nullptr, false); }

void* operator new[](std::size_t size) { return Mem::AllocateOrThrow(size, Mem::kBaseAlignment, nullptr, false); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::kBaseAlignment, true, nullptr, false);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::kBaseAlignment, true, nullptr, false);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
	return Mem::AllocateOrThrow(size, Mem::EntryAlignment(alignment), nullptr, false);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
	return Mem::AllocateOrThrow(size, Mem::EntryAlignment(alignment), nullptr, false);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::EntryAlignment(alignment), true, nullptr, false);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return Mem::Allocate(size, Mem::EntryAlignment(alignment), true, nullptr, false);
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

void* operator new(std::size_t size, Mem::Allocator* heap, bool report)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment, heap, report);
}

void* operator new[](std::size_t size, Mem::Allocator* heap, bool report)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment, heap, report);
}

void operator delete(void* block, Mem::Allocator*, bool) noexcept { Mem::Release(block); }
void operator delete[](void* block, Mem::Allocator*, bool) noexcept { Mem::Release(block); }

void* operator new(std::size_t size, const Mem::AllocTag*, bool)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment, nullptr, false);
}

void* operator new[](std::size_t size, const Mem::AllocTag*, bool)
{
	return Mem::AllocateOrThrow(size, Mem::kBaseAlignment, nullptr, false);
}

void operator delete(void* block, const Mem::AllocTag*, bool) noexcept { Mem::Release(block); }
void operator delete[](void* block, const Mem::AllocTag*, bool) noexcept { Mem::Release(block); }
