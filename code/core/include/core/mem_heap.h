// Heaps: best-fit allocators inside a region.
//
// Block layout: a 16-byte header {link, payload size, pad} followed by `pad`
// alignment bytes and the payload. The link is the owning heap while the
// block is allocated and the next free block while it is free. The 32-bit
// word directly before the payload repeats the pad, so the header of a
// payload p is at p - pad - 16.
//
// Allocation is best fit: the smallest free block of the current context
// that holds the aligned payload, the lowest address among equals. Free
// blocks of a context are indexed by size class (each class ordered by size,
// then address; below 2048 bytes one class per size and header address
// modulo 16, so the classes that fit an alignment up to 16 are known without
// looking at a block) and merge with free neighbours of the same context; a
// free block at the heap's growing edge goes back to the region.
//
// Threads: heaps take no lock. A heap (with the other heap of its region) is
// used from one thread at a time; a caller that shares one between threads
// holds its own lock around every call. In this program no code allocates
// from a heap on another thread: the heap-1 contexts of the entry, the
// reports and the script cache's largest-free query all run on the main
// thread, and the entry points never reach a heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Mem
{

class Region;

inline constexpr size_t kBlockHeaderSize = 16;
// Largest payload a block header can describe.
inline constexpr size_t kMaxBlockBytes = 0x7FFFFF00u;

class Allocator
{
public:
	enum Direction : int
	{
		kTopDown = -1,
		kBottomUp = 1,
	};

	static constexpr int kBinCount = 2132;
	static constexpr int kBinWords = (kBinCount + 63) / 64;
	static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

	// One allocation context: its own free blocks, stacked on the one below.
	// Bins hold region offsets of their first block.
	struct Context
	{
		Context();
		Context* below = nullptr;
		uint32_t id = 0;
		uint32_t bins[kBinCount];
		uint64_t nonEmpty[kBinWords] = {}; // bit b: bin b is not empty
		uint64_t nonEmptyWords = 0;        // bit w: nonEmpty[w] is not 0
		size_t listBytes = 0;              // free payloads plus their headers
	};

	Allocator(Region* region, int direction, const char* name);
	virtual ~Allocator();
	Allocator(const Allocator&) = delete;
	Allocator& operator=(const Allocator&) = delete;

	// Opens a new allocation context with an empty free list and makes it
	// current. False when no memory is left for the context record.
	virtual bool BeginContext();
	// Closes the current context; its free blocks go back to the one below.
	// False (and nothing changes) when only the first context is left.
	virtual bool EndContext();

	// Payload aligned to the current alignment-stack entry; null when neither
	// a free block nor the region can hold it (with `report`, the heap's
	// state is printed first).
	virtual void* Allocate(size_t size, bool report) = 0;
	virtual size_t LargestFree() { return 0; }
	virtual void* GrowAtFront(size_t /*newSize*/, void* /*payload*/) { return nullptr; }
	virtual void* GrowInPlace(size_t /*newSize*/, void* /*payload*/) { return nullptr; }
	virtual void* ShrinkInPlace(size_t /*newSize*/, void* /*payload*/) { return nullptr; }
	// Releases a payload this allocator handed out; false (logged, nothing
	// changed) for a block it does not own, e.g. one freed twice.
	virtual bool Free(void* payload) = 0;
	// True when the payload is an allocated block owned by this allocator.
	virtual bool Owns(const void* /*payload*/) { return false; }
	// Free for a block this allocator owns; false, quietly, for any other.
	virtual bool FreeIfOwned(void* /*payload*/) { return false; }

	const char* GetName() const { return m_name; }
	int GetDirection() const { return m_direction; }
	Region* GetRegion() const { return m_region; }
	uint8_t* GetTop() const { return m_top; }
	int GetSlot() const { return m_slot; }
	void SetSlot(int slot) { m_slot = slot; }

	uint32_t GetBlockCount() const { return m_blockCount; }
	uint32_t GetPeakBlockCount() const { return m_peakBlockCount; }
	uint32_t GetFreeBlockCount() const { return m_freeBlockCount; }
	uint32_t GetPeakFreeBlockCount() const { return m_peakFreeBlockCount; }
	size_t GetAllocatedBytes() const { return m_allocatedBytes; }
	size_t GetPeakAllocatedBytes() const { return m_peakAllocatedBytes; }
	size_t GetFreeListBytes() const { return m_freeBytes; }
	size_t GetPeakFreeListBytes() const { return m_peakFreeBytes; }
	int GetContextDepth() const;

protected:
	// Ends the current context and hands it to the caller, the one below becoming current; null, with the refusal
	// logged, where only the first context is open.
	Context* PopContext();
	friend class Region;

	// Counters.
	uint32_t m_blockCount = 0;
	uint32_t m_peakBlockCount = 0;
	uint32_t m_freeBlockCount = 0;
	uint32_t m_peakFreeBlockCount = 0;
	size_t m_allocatedBytes = 0;
	size_t m_peakAllocatedBytes = 0;
	size_t m_freeBytes = 0;
	size_t m_peakFreeBytes = 0;

	Region* m_region;
	// The region's bounds, fixed for its life, kept here so the heap's hot
	// paths need no load through the region.
	uint8_t* m_base = nullptr;
	uint8_t* m_regionEnd = nullptr;
	int m_direction;
	uint8_t* m_top;
	Context* m_context; // current context, the top of the stack
	char m_name[24];
	int m_slot = -1;
	Context m_firstContext;
	uint32_t m_nextContextId = 1;
	// Bottom-up: a free block (of another context) ends at the top.
	bool m_edgeLowerFree = false;

	void AddAllocated(size_t bytes)
	{
		m_allocatedBytes += bytes;
		m_peakAllocatedBytes = m_allocatedBytes > m_peakAllocatedBytes ? m_allocatedBytes : m_peakAllocatedBytes;
	}
	void AddFree(size_t bytes)
	{
		m_freeBytes += bytes;
		m_peakFreeBytes = m_freeBytes > m_peakFreeBytes ? m_freeBytes : m_peakFreeBytes;
	}
	void CountBlock()
	{
		++m_blockCount;
		m_peakBlockCount = m_blockCount > m_peakBlockCount ? m_blockCount : m_peakBlockCount;
	}
	void CountFreeBlock()
	{
		++m_freeBlockCount;
		m_peakFreeBlockCount = m_freeBlockCount > m_peakFreeBlockCount ? m_freeBlockCount : m_peakFreeBlockCount;
	}
};

class Heap final : public Allocator
{
public:
	Heap(Region* region, int direction, const char* name);
	~Heap() override;

	bool EndContext() override;
	void* Allocate(size_t size, bool report) override;
	size_t LargestFree() override;
	void* GrowAtFront(size_t newSize, void* payload) override;
	void* GrowInPlace(size_t newSize, void* payload) override;
	void* ShrinkInPlace(size_t newSize, void* payload) override;
	bool Free(void* payload) override;

	// Allocation at an explicit power-of-two alignment (4 or more) instead of
	// the alignment stack's.
	void* AllocateAligned(size_t size, size_t alignment, bool report);

	// Region gap plus every current free block with its header.
	size_t TotalFreeBytes();
	// Payload size of an allocated block of this heap (0 for a foreign one).
	size_t PayloadSize(const void* payload);
	bool Owns(const void* payload) override;
	bool FreeIfOwned(void* payload) override;

	// Logs name, sizes and counters (the heap-exhaustion report).
	void PrintState(const char* why);

	// Fields the object-instance pools set; the heap itself ignores them.
	uint8_t m_flag = 0;
	int32_t m_limit = -1;

	// Set once the heap has reported that the entry points overflowed it.
	std::atomic<bool> m_reportedOverflow{false};

private:
	void* AllocateBlock(size_t size, size_t alignment, bool report);
	// The first step of growing `payload` to newSize: null where it cannot grow, `payload` itself where it is big
	// enough already, otherwise a new block of the bytes it lacks, with `header` and `size` those of payload's block.
	void* AllocateGrowth(size_t newSize, void* payload, uint8_t*& header, uint32_t& size);
	// Fresh memory from the region for a rounded payload of n bytes.
	void* AllocateFresh(uint32_t n, size_t alignment, bool report);
	// The best-fitting free block of the current context, searched from
	// `bin` on, with its pad in `pad`; null when none fits.
	uint8_t* SearchBins(uint32_t bin, uint32_t n, size_t alignment, uint32_t& pad);
	// Hands out the free block `best` of `bin`, split when enough is left.
	void* TakeFree(uint8_t* best, uint32_t word, uint32_t bin, uint32_t pad, uint32_t n);
	// The split-off tail of a block taken at the growing edge.
	void ReleaseEdgeTail(uint8_t* tail, uint32_t tailSize);
	void FreeBlock(uint8_t* header);
	bool RefuseFree(void* payload);
	// Files a free block of `size` bytes (its header's other words are
	// rewritten) under the current context; `lowerFree` says whether the
	// block below it is free.
	void InsertFree(uint8_t* header, uint32_t size, uint32_t lowerFree);
	void BinInsert(Context& context, uint8_t* base, uint8_t* header, uint32_t size, uint32_t flags);
	void BinRemove(Context& context, uint8_t* base, uint8_t* header, uint32_t size, uint32_t bin);
	uint8_t* BlockAt(uint32_t offset) const;
	uint32_t OffsetOf(const uint8_t* header) const;
	// Records whether the block ending at `end` is free in the block above it
	// (or at the edge).
	void SetAboveLowerFree(uint8_t* end, bool lowerFree);
	// The header of an allocated block of this heap, or null.
	uint8_t* HeaderOf(const void* payload) const;
};

// The allocator that owns a payload handed out by any heap, or null (the
// pointer lies in no live region, or its block is not allocated). Called on
// the thread that uses the heaps.
Allocator* FindOwner(const void* payload);

} // namespace Mem
