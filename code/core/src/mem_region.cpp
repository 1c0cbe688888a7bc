/*
 * Manages spans of memory that up to two heaps share, growing towards each other from opposite
 * ends. Grab moves a heap's top into the gap between them and records the smallest gap seen.
 * SetMemory enters a region's address range in a global registry, which FindOwning scans without a
 * lock to map an address back to its region. AllocRegion obtains its memory from the system or
 * borrows it from the caller, and on destruction withdraws from the registry before freeing what
 * it owns.
 */
#include "core/mem_region.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/log.h"
#include "core/mem_heap.h"

namespace Mem
{

namespace
{

// Registry of live regions with memory, read by FindOwning (Mem::FindOwner).
// Writers hold sRegistryLock; readers scan without it: a slot's start is
// published last and cleared first.
constexpr int kMaxRegions = 1024;

// A start of 0 marks a free slot; end is exclusive. The fields are atomic because readers do not
// take the lock.
struct RegistryEntry
{
	std::atomic<uintptr_t> start{0};
	std::atomic<uintptr_t> end{0};
	std::atomic<Region*> region{nullptr};
};

RegistryEntry sRegistry[kMaxRegions];
std::atomic<int> sRegistryUsed{0}; // one past the highest slot ever used
std::mutex sRegistryLock;          // constant-initialised: usable before any constructor runs

bool Register(Region* region, uintptr_t start, uintptr_t end)
{
	std::lock_guard<std::mutex> guard(sRegistryLock);
	for (int i = 0; i < kMaxRegions; ++i)
	{
		RegistryEntry& e = sRegistry[i];
		if (e.start.load(std::memory_order_relaxed) != 0)
			continue;
		e.end.store(end, std::memory_order_relaxed);
		e.region.store(region, std::memory_order_relaxed);
		// Release order: a reader that acquires this start also sees the end and region stored
		// before it.
		e.start.store(start, std::memory_order_release);
		// The count only grows, since freed slots are reused: first use of slot 5 raises it to 6.
		if (sRegistryUsed.load(std::memory_order_relaxed) <= i)
			sRegistryUsed.store(i + 1, std::memory_order_release);
		return true;
	}
	Core::Log(Core::LogChannel::Mem, Core::LogLevel::Warning,
	          "region registry full (%d regions); blocks of a new region are not found on release", kMaxRegions);
	return false;
}

void Unregister(Region* region)
{
	std::lock_guard<std::mutex> guard(sRegistryLock);
	int used = sRegistryUsed.load(std::memory_order_relaxed);
	for (int i = 0; i < used; ++i)
	{
		RegistryEntry& e = sRegistry[i];
		if (e.region.load(std::memory_order_relaxed) == region && e.start.load(std::memory_order_relaxed) != 0)
		{
			e.start.store(0, std::memory_order_release);
			e.region.store(nullptr, std::memory_order_relaxed);
			return;
		}
	}
}

} // namespace

Region::Region() = default;

Region::~Region()
{
	if (m_registered)
		Unregister(this);
	// Heaps may outlive the region, so their back pointers are cleared.
	for (Allocator* allocator : m_allocators)
	{
		if (allocator != nullptr)
			allocator->m_region = nullptr;
	}
}

// The gap between the two tops; a missing heap counts as its end of the region. In 1000 bytes with
// tops at offsets 300 and 900, 600 are available.
size_t Region::MemAvailable() const
{
	const uint8_t* low = m_allocators[0] != nullptr ? m_allocators[0]->GetTop() : m_start;
	const uint8_t* high = m_allocators[1] != nullptr ? m_allocators[1]->GetTop() : m_end;
	return high > low ? static_cast<size_t>(high - low) : 0;
}

uint8_t* Region::Grab(Allocator& heap, size_t bytes)
{
	uint8_t* low = m_allocators[0] != nullptr ? m_allocators[0]->m_top : m_start;
	uint8_t* high = m_allocators[1] != nullptr ? m_allocators[1]->m_top : m_end;
	size_t gap = high > low ? static_cast<size_t>(high - low) : 0;
	// Checked before either top moves, so the heaps cannot run into each other and a refused
	// request changes nothing.
	if (bytes > gap)
		return nullptr;
	uint8_t* block;
	if (heap.m_direction == Allocator::kBottomUp)
	{
		block = heap.m_top;
		heap.m_top += bytes;
	}
	else
	{
		// A top-down block starts at the new top, so the top moves first; bottom-up, the block
		// starts at the old one.
		heap.m_top -= bytes;
		block = heap.m_top;
	}
	m_lowWater = std::min(m_lowWater, gap - bytes);
	return block;
}

// Gives null for an address in no registered region. The result is a plain pointer and does not
// keep the region alive.
Region* Region::FindOwning(const void* address)
{
	auto p = reinterpret_cast<uintptr_t>(address);
	int used = sRegistryUsed.load(std::memory_order_acquire);
	for (int i = 0; i < used; ++i)
	{
		RegistryEntry& e = sRegistry[i];
		uintptr_t start = e.start.load(std::memory_order_acquire);
		if (start != 0 && p >= start && p < e.end.load(std::memory_order_relaxed))
			return e.region.load(std::memory_order_relaxed);
	}
	return nullptr;
}

// Meant for one call per region, as an earlier registration is not withdrawn. If the registry is
// full the region still has its memory, but FindOwning does not find it.
void Region::SetMemory(uint8_t* start, size_t size, bool owns)
{
	m_ownsMemory = owns;
	m_lowWater = size;
	if (start == nullptr || size == 0)
	{
		m_lowWater = 0;
		return;
	}
	m_start = start;
	m_end = start + size;
	m_registered = Register(this, reinterpret_cast<uintptr_t>(m_start), reinterpret_cast<uintptr_t>(m_end));
}

// Frees nothing: an owner must fetch the start pointer beforehand and release it itself. Clearing
// m_registered keeps ~Region from unregistering again.
void Region::AbandonMemory()
{
	if (m_registered)
		Unregister(this);
	m_registered = false;
	m_ownsMemory = false;
}

AllocRegion::AllocRegion(size_t size)
{
	// Rounds down to a multiple of 16, as aligned_alloc is asked for that alignment: 100 becomes
	// 96, and anything below 16 gives an empty region.
	size &= ~size_t(15);
	if (size > kMaxRegionBytes)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "a region of %zu bytes refused (at most %zu); the region is empty", size, kMaxRegionBytes);
		size = 0;
	}
	void* memory = size != 0 ? std::aligned_alloc(16, size) : nullptr;
	if (size != 0 && memory == nullptr)
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "the system refused %zu bytes for a region; the region is empty", size);
	SetMemory(static_cast<uint8_t*>(memory), memory != nullptr ? size : 0, true);
}

AllocRegion::AllocRegion(void* memory, size_t length)
{
	if (length > kMaxRegionBytes)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "a region of %zu bytes refused (at most %zu); the region is empty", length, kMaxRegionBytes);
		memory = nullptr;
	}
	// Borrowed memory: the length is used unrounded, and the destructor leaves the memory to the
	// caller.
	SetMemory(static_cast<uint8_t*>(memory), memory != nullptr ? length : 0, false);
}

AllocRegion::~AllocRegion()
{
	// Leave the registry before the memory goes, so a concurrent lookup never
	// answers with freed memory.
	void* memory = OwnsMemory() ? GetStart() : nullptr;
	// This also clears the ownership flag, so the pointer has to be taken first.
	AbandonMemory();
	std::free(memory);
}

} // namespace Mem
