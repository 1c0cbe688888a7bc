// The program-wide allocation entry points and the replacement global
// operator new and delete. Every block comes from the system allocator,
// 16-byte aligned (more when asked); the heaps are not consulted.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"

namespace Mem
{

namespace
{

constexpr size_t kBaseAlignment = 16;
// The system allocator's own alignment covers the base alignment, so those
// blocks come straight from malloc and calloc.
static_assert(alignof(std::max_align_t) >= kBaseAlignment);

// Blocks from the system allocator carry this prefix directly before the
// payload; the raw block starts `alignment` bytes before the payload. It
// gives reallocation the old size and lets release refuse a pointer that is
// not a block of the entry points instead of handing it to free.
struct SystemPrefix
{
	uint32_t magic;
	uint32_t alignment;
	uint64_t size;
};
static_assert(sizeof(SystemPrefix) == kBaseAlignment);
constexpr uint32_t kSystemMagic = 0x5A55424Du;
constexpr uint32_t kReleasedMagic = 0x44454144u;

// A statistic only: bumped without a locked instruction, so concurrent
// allocations may miss a count.
std::atomic<uint64_t> sSystemBlocks{0};

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The first word of the prefix of a block at the base alignment: the magic
// and the alignment read as one little-endian word.
constexpr uint64_t kBasePrefixWord = uint64_t(kSystemMagic) | (uint64_t(kBaseAlignment) << 32);
static_assert(std::endian::native == std::endian::little && offsetof(SystemPrefix, size) == 8);

void CountBlock() { sSystemBlocks.store(sSystemBlocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

void* AllocateOverAligned(size_t size, size_t alignment, bool zero)
{
	if (size > SIZE_MAX / 2 - alignment)
		return nullptr;
	size_t total = (alignment + size + alignment - 1) & ~(alignment - 1);
	auto* raw = static_cast<uint8_t*>(std::aligned_alloc(alignment, total));
	if (raw == nullptr)
		return nullptr;
	if (zero)
		std::memset(raw + alignment, 0, size);
	uint8_t* payload = raw + alignment;
	SystemPrefix prefix{kSystemMagic, static_cast<uint32_t>(alignment), size};
	std::memcpy(payload - sizeof prefix, &prefix, sizeof prefix);
	CountBlock();
	return payload;
}

// Blocks at the base alignment, the common case, come straight from malloc
// or calloc (which skips the clearing where the system hands out fresh zero
// pages) with the prefix written as two words.
inline void* Allocate(size_t size, size_t alignment, bool zero)
{
	if (alignment != kBaseAlignment)
		return AllocateOverAligned(size, alignment, zero);
	if (size > SIZE_MAX / 2 - kBaseAlignment)
		return nullptr;
	auto* raw =
	    static_cast<uint8_t*>(zero ? std::calloc(1, kBaseAlignment + size) : std::malloc(kBaseAlignment + size));
	if (raw == nullptr)
		return nullptr;
	const uint64_t words[2] = {kBasePrefixWord, size};
	std::memcpy(raw, words, sizeof words);
	CountBlock();
	return raw + kBaseAlignment;
}

bool ReadSystemPrefix(const void* block, SystemPrefix& prefix)
{
	std::memcpy(&prefix, static_cast<const uint8_t*>(block) - sizeof prefix, sizeof prefix);
	return prefix.magic == kSystemMagic && IsPowerOfTwo(prefix.alignment) && prefix.alignment >= kBaseAlignment;
}

void ReleaseChecked(void* block)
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

// A block at the base alignment is recognised by one compare of its first
// prefix word; every other pointer takes the full check.
inline void Release(void* block)
{
	if (block == nullptr)
		return;
	uint8_t* raw = static_cast<uint8_t*>(block) - kBaseAlignment;
	uint64_t word;
	std::memcpy(&word, raw, sizeof word);
	if (word != kBasePrefixWord)
	{
		ReleaseChecked(block);
		return;
	}
	const uint32_t released = kReleasedMagic;
	std::memcpy(raw, &released, sizeof released);
	std::free(raw);
}

// Payload size of a block of the entry points, 0 when it is not one.
size_t BlockSize(void* block)
{
	SystemPrefix prefix;
	return ReadSystemPrefix(block, prefix) ? static_cast<size_t>(prefix.size) : 0;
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

void* AlignedAlloc(size_t size) { return Allocate(size, kBaseAlignment, false); }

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
	size_t oldSize = BlockSize(block);
	if (oldSize == 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "reallocation of %p refused: not a block of the allocation entry points", block);
		return nullptr;
	}
	if (size <= oldSize)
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
	if (!IsPowerOfTwo(effective))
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

uint64_t GetSystemFallbackCount() { return sSystemBlocks.load(std::memory_order_relaxed); }

bool EntryPointsUseHeaps() { return false; }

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
