/*
 * Hands out fixed-size blocks from one contiguous buffer and builds two allocation schemes on top.
 * Alloc prefers the most recently released block, linked through the released blocks' own first
 * bytes, and otherwise takes the next untouched one. A bitmap with one bit per block records what
 * is in use, which lets Free refuse a repeated release. Prefixed blocks carry their pool's address
 * in front of the object, while a pool pair finds the owner by address. Nothing here locks a
 * pool's state, so threads sharing one must serialise their calls.
 */
#include "core/mem_pool.h"

#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"

namespace Mem
{

namespace
{

uint8_t* LoadPoolLink(const uint8_t* block)
{
	// Copied bytewise because block sizes are not rounded to pointer alignment: 12-byte blocks
	// start at offsets 0, 12, 24.
	uint8_t* next;
	std::memcpy(&next, block, sizeof next);
	return next;
}

void StorePoolLink(uint8_t* block, const uint8_t* next) { std::memcpy(block, &next, sizeof next); }

} // namespace

CPool::CPool(int blockSize, int blockCount, const char* name, uint8_t flag, void* buffer) : m_name{}, m_flag(flag)
{
	std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "unnamed");
	// A released block must have room for the free-list link. A caller's buffer must allow for the
	// raised size: ten 4-byte blocks need 80 bytes with 8-byte pointers, not 40.
	if (blockSize < static_cast<int>(sizeof(void*)))
		blockSize = static_cast<int>(sizeof(void*));
	m_blockSize = blockSize;
	if (blockCount < 1)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "pool \"%s\" has no blocks (count %d)", m_name,
		          blockCount);
		return;
	}
	size_t bytes = static_cast<size_t>(blockSize) * static_cast<size_t>(blockCount);
	// The reciprocal is 2^64 / blockSize rounded up, 2^58 for 64-byte blocks. It is set only when
	// block offsets fit in 32 bits.
	if (bytes <= UINT32_MAX)
		m_blockReciprocal = UINT64_MAX / static_cast<uint64_t>(blockSize) + 1;
	if (buffer == nullptr)
	{
		buffer = AlignedAlloc(bytes);
		m_ownsBuffer = buffer != nullptr;
	}
	// One bit per block, rounded up to whole bytes: 9 blocks take 2. Zeroed, so all blocks start
	// out free.
	m_inUse = static_cast<uint8_t*>(AlignedCalloc((static_cast<size_t>(blockCount) + 7) / 8, 1));
	if (buffer == nullptr || m_inUse == nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "pool \"%s\": no memory for %d blocks of %d bytes",
		          m_name, blockCount, blockSize);
		// A buffer supplied by the caller stays with the caller.
		if (m_ownsBuffer)
			AlignedFree(buffer);
		AlignedFree(m_inUse);
		m_inUse = nullptr;
		m_ownsBuffer = false;
		return;
	}
	m_start = static_cast<uint8_t*>(buffer);
	m_end = m_start + bytes;
	m_blockCount = blockCount;
	// Blocks from here up have not been handed out yet, so no free list has to be built in
	// advance.
	m_fresh = m_start;
}

CPool::~CPool()
{
	if (m_ownsBuffer)
		AlignedFree(m_start);
	AlignedFree(m_inUse);
}

void* CPool::Alloc()
{
	uint8_t* block = m_freeHead;
	if (block == nullptr)
	{
		if (m_fresh == nullptr || m_fresh >= m_end)
			return nullptr;
		block = m_fresh;
		m_fresh += m_blockSize;
		return TakeBlock(block);
	}
	// The free list holds only blocks of this pool, on block boundaries, that are not in use: a link that a write
	// through a released block overwrote shows here rather than as a block handed out twice.
	ZUB_ASSERT_MSG(Contains(block) && static_cast<size_t>(block - m_start) % static_cast<size_t>(m_blockSize) == 0,
	               "a block on the free list belongs to the pool");
	// The link must be read before the caller gets the block and overwrites it.
	m_freeHead = LoadPoolLink(block);
	return TakeBlock(block);
}

// Marks the block as used and updates the peak; the contents are not cleared. Block 10 is bit 2 of
// byte 1.
void* CPool::TakeBlock(uint8_t* block)
{
	size_t index = BlockIndex(static_cast<size_t>(block - m_start));
	ZUB_ASSERT_MSG((m_inUse[index / 8] & (1u << (index % 8))) == 0, "a block on the free list is not in use");
	m_inUse[index / 8] = static_cast<uint8_t>(m_inUse[index / 8] | (1u << (index % 8)));
	if (++m_usedCount > m_peakUsedCount)
		m_peakUsedCount = m_usedCount;
	return block;
}

bool CPool::Free(void* block)
{
	if (block == nullptr)
		return false;
	auto* p = static_cast<uint8_t*>(block);
	const bool inside = Contains(p);
	const size_t offset = inside ? static_cast<size_t>(p - m_start) : 0;
	const size_t index = BlockIndex(offset);
	// Multiplying back exposes a pointer into the middle of a block: with 48-byte blocks, offset
	// 100 gives index 2, and 96 differs from 100.
	if (!inside || offset != index * static_cast<size_t>(m_blockSize))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "pool \"%s\": release of %p refused: not one of its blocks", m_name, block);
		return false;
	}
	uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
	// Linking a block in twice would make the free list hand it to two callers.
	if ((m_inUse[index / 8] & bit) == 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "pool \"%s\": release of %p refused: the block is not in use", m_name, block);
		return false;
	}
	m_inUse[index / 8] = static_cast<uint8_t>(m_inUse[index / 8] & ~bit);
	StorePoolLink(p, m_freeHead);
	m_freeHead = p;
	ZUB_ASSERT_MSG(m_usedCount > 0, "a block in use was counted");
	--m_usedCount;
	return true;
}

// A null pool selects the global operator new. A pool that is full or whose blocks are too small
// gives null, with no fallback.
void* NewPrefixedBlock(size_t size, CPool* pool) noexcept
{
	if (size > SIZE_MAX - kPrefixedBlockPrefix)
		return nullptr;
	const size_t bytes = kPrefixedBlockPrefix + size;
	uint8_t* block = nullptr;
	if (pool != nullptr)
	{
		if (bytes > static_cast<size_t>(pool->GetBlockSize()))
			return nullptr;
		block = static_cast<uint8_t*>(pool->Alloc());
	}
	else
		block = static_cast<uint8_t*>(::operator new(bytes, std::nothrow));
	if (block == nullptr)
		return nullptr;
	// Null is stored too: it tells DeletePrefixedBlock to use the global operator delete.
	std::memcpy(block, &pool, sizeof(pool));
	return block + kPrefixedBlockPrefix;
}

// Takes only pointers returned by NewPrefixedBlock, and the pool must still exist.
void DeletePrefixedBlock(void* object) noexcept
{
	if (object == nullptr)
		return;
	uint8_t* block = static_cast<uint8_t*>(object) - kPrefixedBlockPrefix;
	CPool* pool = nullptr;
	std::memcpy(&pool, block, sizeof(pool));
	if (pool != nullptr)
		pool->Free(block);
	else
		::operator delete(block);
}

namespace detail
{

// Both the pool and the fallback give zeroed memory. Only the current pool is tried, and an index
// other than 0 or 1 means no pool.
void* PoolPairAlloc(CPool* const pools[2], int current, size_t size)
{
	CPool* pool = (current == 0 || current == 1) ? pools[current] : nullptr;
	void* block = nullptr;
	if (pool != nullptr && size <= static_cast<size_t>(pool->GetBlockSize()))
		block = pool->Alloc();
	if (block != nullptr)
		return ZeroPlacementNew(size, block);
	if (pool == nullptr)
		return AlignedCalloc(1, size);
	const ScopedContext bottomUp;
	return AlignedCalloc(1, size);
}

// The owner is found by address, so a block may be released after the current index has changed;
// the index only sets the search order.
void PoolPairFree(CPool* const pools[2], int current, void* block)
{
	if (block == nullptr)
		return;
	// The current pool first, then the other one.
	const int first = current == 1 ? 1 : 0;
	for (int index : {first, 1 - first})
	{
		if (pools[index] != nullptr && pools[index]->Contains(block))
		{
			pools[index]->Free(block);
			return;
		}
	}
	AlignedFree(block);
}

} // namespace detail

} // namespace Mem
