// The size-binned block pool.
#include "render/platform/block_pool.h"

#include <utility>

namespace VynXenon
{

CBlockBin::~CBlockBin() { Release(); }

// Taking the memory and leaving null behind means the moved-from bin's destructor does not release
// blocks that this bin now owns.
CBlockBin::CBlockBin(CBlockBin&& other) noexcept
    : sizeClass(other.sizeClass), requestedBlockSize(other.requestedBlockSize),
      m_memory(std::exchange(other.m_memory, nullptr)), m_allocate(other.m_allocate), m_contextA(other.m_contextA),
      m_release(other.m_release), m_freeList(other.m_freeList), m_usedList(other.m_usedList),
      m_blockSize(other.m_blockSize), m_freeCount(other.m_freeCount), m_blockCount(other.m_blockCount),
      m_usedCount(other.m_usedCount), m_peakUsed(other.m_peakUsed), m_largestRequest(other.m_largestRequest),
      m_smallestRequest(other.m_smallestRequest), m_slack(other.m_slack)
{
}

bool CBlockBin::Init(uint32_t binIndex, uint32_t blockSize, uint32_t count, BlockAllocFunction allocate,
                     uint32_t contextA, BlockReleaseFunction release)
{
	Release();
	m_allocate = allocate;
	m_contextA = contextA;
	m_release = release;
	// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
	m_blockSize = (blockSize + 15u) & ~15u;
	m_freeList = 0;
	m_usedList = 0;
	m_freeCount = m_blockCount = m_usedCount = m_peakUsed = m_largestRequest = m_slack = 0;
	m_smallestRequest = m_blockSize;
	// A bin of no blocks is valid and counts as success. The size limit also rules out sizes for
	// which the rounding above would wrap.
	if (count == 0 || allocate == nullptr || blockSize > 0x7FFFFFF0u)
		return count == 0;
	m_memory = static_cast<uint8_t*>(allocate(size_t{count} * (m_blockSize + kBlockHeaderBytes)));
	if (m_memory == nullptr)
		return false;
	// Links hold index + 1 so that 0 can end a list. Each block goes to the front: three blocks
	// chain as 3, 2, 1, and index 2 is handed out first.
	for (uint32_t i = 0; i < count; ++i)
	{
		SBlockHeader* header = Header(i);
		*header = {binIndex, i, 0, m_freeList};
		m_freeList = i + 1;
	}
	m_freeCount = m_blockCount = count;
	return true;
}

void CBlockBin::Release()
{
	if (m_memory != nullptr && m_release != nullptr)
		m_release(m_memory);
	m_memory = nullptr;
	m_freeCount = m_blockCount = m_usedCount = 0;
	m_freeList = m_usedList = 0;
}

SBlockHeader* CBlockBin::Header(uint32_t index) const
{
	return reinterpret_cast<SBlockHeader*>(m_memory + size_t{index} * (m_blockSize + kBlockHeaderBytes));
}

// Moves the first free block to the front of the used list. The size must not exceed the block
// size, which CBlockPoolSet::Alloc checks, or the slack sum would wrap.
void* CBlockBin::Take(uint32_t size)
{
	if (m_freeList == 0)
		return nullptr;
	SBlockHeader* header = Header(m_freeList - 1);
	m_freeList = header->next;
	header->requested = size;
	header->next = m_usedList;
	m_usedList = header->index + 1;
	--m_freeCount;
	++m_usedCount;
	if (m_usedCount > m_peakUsed)
		m_peakUsed = m_usedCount;
	if (size > m_largestRequest)
		m_largestRequest = size;
	if (size < m_smallestRequest)
		m_smallestRequest = size;
	m_slack += m_blockSize - size;
	return reinterpret_cast<uint8_t*>(header) + kBlockHeaderBytes;
}

// Accepts just an address where a block's payload begins; one before the first payload, inside a
// block or past the last gives null.
SBlockHeader* CBlockBin::HeaderOf(const void* block)
{
	const uint8_t* at = static_cast<const uint8_t*>(block);
	if (m_memory == nullptr || at < m_memory + kBlockHeaderBytes)
		return nullptr;
	const size_t offset = static_cast<size_t>(at - m_memory) - kBlockHeaderBytes;
	const size_t stride = m_blockSize + kBlockHeaderBytes;
	if (offset % stride != 0 || offset / stride >= m_blockCount)
		return nullptr;
	return Header(static_cast<uint32_t>(offset / stride));
}

// Walks the used list by link address, so the head and a middle entry unlink alike. A block
// already given back is not on that list, so a second free fails and changes nothing.
bool CBlockBin::Give(SBlockHeader& header)
{
	uint32_t* link = &m_usedList;
	while (*link != 0 && *link != header.index + 1)
		link = &Header(*link - 1)->next;
	if (*link == 0)
		return false;
	*link = header.next;
	header.next = m_freeList;
	m_freeList = header.index + 1;
	++m_freeCount;
	--m_usedCount;
	m_slack -= m_blockSize - header.requested;
	return true;
}

void CBlockPoolSet::Init(uint32_t binCount, BlockAllocFunction allocate, uint32_t contextA,
                         BlockReleaseFunction release)
{
	// Destroying the old bins releases their memory, so blocks from an earlier setup become
	// invalid.
	m_bins.clear();
	m_bins.resize(binCount);
	m_allocate = allocate;
	m_contextA = contextA;
	m_release = release;
	m_fallback = false;
	m_requestedBytes = 0;
}

bool CBlockPoolSet::InitBin(uint32_t index, uint32_t sizeClass, uint32_t blockSize, uint32_t blockCount)
{
	if (index >= m_bins.size())
		return false;
	CBlockBin& bin = m_bins[index];
	bin.sizeClass = sizeClass;
	bin.requestedBlockSize = blockSize;
	return bin.Init(index, blockSize, blockCount, m_allocate, m_contextA, m_release);
}

// Bins are tried by index, so a close fit needs them set up from small to large. With bins of 32
// and 64, a request for 20 that finds the first full gets null, or a 64 block if m_fallback is
// set.
void* CBlockPoolSet::Alloc(uint32_t size)
{
	for (CBlockBin& bin : m_bins)
	{
		if (bin.GetBlockSize() < size)
			continue;
		if (void* block = bin.Take(size))
		{
			m_requestedBytes += size;
			return block;
		}
		if (!m_fallback)
			return nullptr;
	}
	return nullptr;
}

bool CBlockPoolSet::Free(void* block)
{
	// Null counts as nothing to free; a pointer that no bin knows returns false below.
	if (block == nullptr)
		return true;
	for (CBlockBin& bin : m_bins)
	{
		SBlockHeader* header = bin.HeaderOf(block);
		if (header == nullptr)
			continue;
		const uint32_t requested = header->requested;
		if (!bin.Give(*header))
			return false;
		m_requestedBytes -= requested;
		return true;
	}
	return false;
}

void* CBlockPoolSet::Realloc(void* block, uint32_t size)
{
	// A null block makes this a plain Alloc, while one that Free refuses gives null with nothing
	// allocated.
	if (!Free(block))
		return nullptr;
	return Alloc(size);
}

} // namespace VynXenon
