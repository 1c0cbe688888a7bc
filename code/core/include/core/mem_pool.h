// Fixed-block pools: a run of equal blocks threaded on a last-in, first-out
// free list. A pool has no lock; each one is used from one thread.
//
// Blocks never handed out are not on the list: they are taken in address
// order once the list is empty, so a pool touches (and the system backs)
// only the memory of the blocks it has given out; a large pool made at
// start-up costs nothing until it is used. The order in which blocks are
// handed out is that of a list threaded through every block at the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Mem
{

class CPool
{
public:
	static constexpr int kNameLength = 64;

	// Over `buffer` (never freed by the pool) or over blockSize x blockCount
	// bytes from the allocation entry points. A block size below a pointer's
	// is raised to it (a free block holds the link). A count below 1, an
	// overflowing size or a refused buffer give a pool with no blocks.
	CPool(int blockSize, int blockCount, const char* name, uint8_t flag, void* buffer);
	~CPool();
	CPool(const CPool&) = delete;
	CPool& operator=(const CPool&) = delete;

	// Null when every block is in use. The block is not cleared.
	void* Alloc();
	// Refused (false, logged) for a block outside the pool, not on a block
	// boundary, or not in use (freed twice).
	bool Free(void* block);

	bool Contains(const void* block) const
	{
		auto* p = static_cast<const uint8_t*>(block);
		return m_start != nullptr && p >= m_start && p < m_end;
	}
	const char* GetName() const { return m_name; }
	int GetBlockCount() const { return m_blockCount; }
	int GetBlockSize() const { return m_blockSize; }
	int GetUsedCount() const { return m_usedCount; }
	int GetPeakUsedCount() const { return m_peakUsedCount; }
	uint8_t GetFlag() const { return m_flag; }
	bool OwnsBuffer() const { return m_ownsBuffer; }

private:
	// Marks a block taken off the list or the fresh run in use.
	void* TakeBlock(uint8_t* block);
	// The index of the block at `offset` bytes from the start (offset / block size): by a multiplication where the
	// pool spans less than 4 GB, since a division costs tens of cycles on every allocation and release.
	size_t BlockIndex(size_t offset) const
	{
		if (m_blockReciprocal == 0) [[unlikely]]
			return offset / static_cast<size_t>(m_blockSize);
		return static_cast<size_t>((static_cast<unsigned __int128>(m_blockReciprocal) * offset) >> 64);
	}

	uint8_t* m_start = nullptr;
	uint8_t* m_end = nullptr;
	int m_blockCount = 0;
	int m_blockSize = 0;
	int m_usedCount = 0;
	uint8_t* m_freeHead = nullptr;
	uint8_t* m_fresh = nullptr; // the first block never handed out (m_end: none left)
	char m_name[kNameLength];
	int m_peakUsedCount = 0;
	uint8_t m_flag = 0;
	bool m_ownsBuffer = false;
	uint8_t* m_inUse = nullptr; // one bit per block
	// 2^64 / block size, rounded up, for a pool of less than 4 GB (BlockIndex is exact for offsets below 2^32);
	// 0 for a larger one.
	uint64_t m_blockReciprocal = 0;
};

// Blocks for the objects of a class with its own operator new and delete, from a pool or from the allocation entry
// points: each block starts with the pool it came from (null: the entry points), so that the class's operator delete,
// which is handed only the object, gives the block back where it came from. The pool must outlive every object made
// in it.
inline constexpr size_t kPrefixedBlockPrefix = 16;
// The size of a pool block that holds an object of `size` bytes behind its prefix.
constexpr size_t PrefixedBlockBytes(size_t size) { return (kPrefixedBlockPrefix + size + 15) / 16 * 16; }
// Room for an object of `size` bytes in a block of `pool`, or from the entry points when `pool` is null. Null when
// the pool's blocks are too small or all in use, or when the entry points refuse. The room is not cleared.
void* NewPrefixedBlock(size_t size, CPool* pool) noexcept;
// Gives the block of an object NewPrefixedBlock made back to its pool or the entry points; null does nothing.
void DeletePrefixedBlock(void* object) noexcept;

namespace detail
{
void* PoolPairAlloc(CPool* const pools[2], int current, size_t size);
void PoolPairFree(CPool* const pools[2], int current, void* block);
} // namespace detail

// Gives a class its own pair of pools, one of which is current. Objects come
// from the current pool, or from the entry points (inside heap context 1)
// when there is none or it is exhausted; a release goes back to whichever
// pool holds the block, else to the entry points. Blocks are zero-filled
// before construction, as the entry points' blocks are.
template <typename T> class CPoolable
{
public:
	static void* operator new(size_t size)
	{
		void* block = Alloc(size);
		if (block == nullptr)
			throw std::bad_alloc();
		return block;
	}
	static void operator delete(void* block) { Free(block); }

	static void* Alloc(size_t size) { return detail::PoolPairAlloc(sPools, sCurrentPool, size); }
	static void Free(void* block) { detail::PoolPairFree(sPools, sCurrentPool, block); }

	// Installs a pool (owned by the caller) as pool 0 or 1.
	static void SetPool(int index, CPool* pool)
	{
		if (index == 0 || index == 1)
			sPools[index] = pool;
	}
	static CPool* GetPool(int index) { return (index == 0 || index == 1) ? sPools[index] : nullptr; }
	// 0 or 1 selects a pool; any other value selects none.
	static void SetCurrentPool(int index) { sCurrentPool = (index == 0 || index == 1) ? index : -1; }
	static int GetCurrentPool() { return sCurrentPool; }

private:
	static inline CPool* sPools[2] = {nullptr, nullptr};
	static inline int sCurrentPool = -1;
};

} // namespace Mem
