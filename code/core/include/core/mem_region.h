// Memory regions: address ranges that at most two heaps share, a bottom-up
// heap growing from the start and a top-down heap growing from the end.
// A region and its heaps take no lock: they are used from one thread at a
// time (see mem_heap.h). Only FindOwning, over the registry of live
// regions, is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Mem
{

class Allocator;

// Heaps address blocks by 32-bit offsets from the region start.
inline constexpr size_t kMaxRegionBytes = 0xFFFFFFF0u;

class Region
{
public:
	// An empty region: no memory, every grab fails.
	Region();
	virtual ~Region();
	Region(const Region&) = delete;
	Region& operator=(const Region&) = delete;

	uint8_t* GetStart() const { return m_start; }
	uint8_t* GetEnd() const { return m_end; }
	bool OwnsMemory() const { return m_ownsMemory; }

	// Free gap between the two heaps' tops.
	size_t MemAvailable() const;
	// Low-water mark: the smallest gap seen since construction.
	size_t MinMemAvailable() const { return m_lowWater; }
	size_t TotalSize() const { return static_cast<size_t>(m_end - m_start); }
	bool Contains(const void* address) const
	{
		auto* p = static_cast<const uint8_t*>(address);
		return m_start != nullptr && p >= m_start && p < m_end;
	}

	void SetMark(uint8_t mark) { m_mark = mark; }
	uint8_t GetMark() const { return m_mark; }

	// [0] bottom-up, [1] top-down; null when absent.
	Allocator* GetAllocator(int index) const { return (index == 0 || index == 1) ? m_allocators[index] : nullptr; }

	// Moves the heap's top by `bytes` in its direction. Returns the start of
	// the grabbed range (the old top bottom-up, the new top top-down) or null
	// when the two tops would cross.
	uint8_t* Grab(Allocator& heap, size_t bytes);

	// The live region that holds the address, or null. Safe from any thread.
	static Region* FindOwning(const void* address);

protected:
	// Records [start, start + size) and registers the range for FindOwning.
	void SetMemory(uint8_t* start, size_t size, bool owns);
	// Leaves the registry and drops ownership: the memory is not freed.
	void AbandonMemory();

private:
	friend class Allocator;

	uint8_t* m_start = nullptr;
	bool m_ownsMemory = false;
	size_t m_lowWater = 0;
	uint8_t m_mark = 0;
	uint8_t* m_end = nullptr;
	Allocator* m_allocators[2] = {nullptr, nullptr};
	bool m_registered = false;
};

// A region over memory of its own (from the system allocator, 16-byte
// aligned) or over caller memory, which it never frees.
class AllocRegion : public Region
{
public:
	// The size is rounded down to a multiple of 16; 0 gives an empty region.
	// When the system refuses the memory, or the size is above
	// kMaxRegionBytes, the region is empty too.
	explicit AllocRegion(size_t size);
	AllocRegion(void* memory, size_t length);
	~AllocRegion() override;

	// Keeps the memory alive past the region's destruction (the process-wide
	// main region: blocks in it may still be released at exit).
	void Retire() { AbandonMemory(); }
};

} // namespace Mem
