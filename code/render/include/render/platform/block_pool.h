// A size-binned block pool: bins of fixed-size blocks (each request rounded up to a multiple of 16), each block with
// a 16-byte header in front of it {bin index, block index, requested size, next block of its list}, taken from the
// first bin in order whose blocks are large enough.
//
// VynXenon::CBlockPoolSet::Init makes the bin array; InitBin gives each bin its blocks, allocated at once through the
// set's allocation function and handed back through its release function. Alloc serves a request from the first
// fitting bin; when that bin has no free block, the fallback flag (SetFallback) lets it go on to the next fitting
// bins, and without the flag the request fails (null): bins never grow. Free puts a block back on its bin's free
// list (the block most recently freed is handed out first); a pointer that is not a block of this set in use is
// refused and changes nothing. Realloc is Free then Alloc: contents are not copied. The set keeps the total of the
// sizes of the requests it serves, the bins their counts, peak, largest and smallest request and slack.
//
// No lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VynXenon
{

using BlockAllocFunction = void* (*)(size_t bytes);
using BlockReleaseFunction = void (*)(void* memory);

inline constexpr size_t kBlockHeaderBytes = 16;

struct SBlockHeader
{
	uint32_t bin = 0;
	uint32_t index = 0;
	uint32_t requested = 0;
	uint32_t next = 0; // block index + 1 of the next header in the list; 0 ends it
};
static_assert(sizeof(SBlockHeader) == kBlockHeaderBytes);

class CBlockBin
{
public:
	CBlockBin() = default;
	~CBlockBin();
	CBlockBin(const CBlockBin&) = delete;
	CBlockBin& operator=(const CBlockBin&) = delete;
	CBlockBin(CBlockBin&& other) noexcept;
	CBlockBin& operator=(CBlockBin&&) = delete;

	// Rounds the size up to 16 and allocates count blocks with their headers; false when the memory cannot be had
	// (the bin then serves nothing).
	bool Init(uint32_t binIndex, uint32_t blockSize, uint32_t count, BlockAllocFunction allocate, uint32_t contextA,
	          BlockReleaseFunction release);
	// `value` when the blocks hold `size` bytes, else 0.
	uint32_t CanHold(uint32_t value, uint32_t size) const { return m_blockSize >= size ? value : 0; }
	// Hands the memory back through the release function.
	void Release();

	// The next free block for a request of `size` bytes; null when none is free.
	void* Take(uint32_t size);
	// Puts a block of this bin back; false when it is not one in use.
	bool Give(SBlockHeader& header);
	// The header in front of `block` when it is one of this bin's, else null.
	SBlockHeader* HeaderOf(const void* block);

	uint32_t GetBlockSize() const { return m_blockSize; }
	uint32_t GetFreeCount() const { return m_freeCount; }
	uint32_t GetBlockCount() const { return m_blockCount; }
	uint32_t GetUsedCount() const { return m_usedCount; }
	uint32_t GetPeakUsedCount() const { return m_peakUsed; }
	uint32_t GetLargestRequest() const { return m_largestRequest; }
	uint32_t GetSmallestRequest() const { return m_smallestRequest; }
	uint32_t GetSlack() const { return m_slack; }

	uint32_t sizeClass = 0;
	uint32_t requestedBlockSize = 0;

private:
	SBlockHeader* Header(uint32_t index) const;

	uint8_t* m_memory = nullptr;
	BlockAllocFunction m_allocate = nullptr;
	uint32_t m_contextA = 0;
	BlockReleaseFunction m_release = nullptr;
	uint32_t m_freeList = 0;
	uint32_t m_usedList = 0;
	uint32_t m_blockSize = 0;
	uint32_t m_freeCount = 0;
	uint32_t m_blockCount = 0;
	uint32_t m_usedCount = 0;
	uint32_t m_peakUsed = 0;
	uint32_t m_largestRequest = 0;
	uint32_t m_smallestRequest = 0;
	uint32_t m_slack = 0;
};

class CBlockPoolSet
{
public:
	void Init(uint32_t binCount, BlockAllocFunction allocate, uint32_t contextA, BlockReleaseFunction release);
	// False when the index is out of range or the bin's memory cannot be had.
	bool InitBin(uint32_t index, uint32_t sizeClass, uint32_t blockSize, uint32_t blockCount);
	void* Alloc(uint32_t size);
	// False (nothing changes) for a pointer that is not a block of this set in use; null is accepted.
	bool Free(void* block);
	void* Realloc(void* block, uint32_t size);
	void SetFallback() { m_fallback = true; }

	uint32_t GetRequestedBytes() const { return m_requestedBytes; }
	const CBlockBin& GetBin(uint32_t index) const { return m_bins[index]; }
	uint32_t GetBinCount() const { return static_cast<uint32_t>(m_bins.size()); }

private:
	bool m_fallback = false;
	std::vector<CBlockBin> m_bins;
	uint32_t m_requestedBytes = 0;
	BlockAllocFunction m_allocate = nullptr;
	uint32_t m_contextA = 0;
	BlockReleaseFunction m_release = nullptr;
};

} // namespace VynXenon
