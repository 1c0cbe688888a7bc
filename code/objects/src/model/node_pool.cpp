/*
 * Hands out fixed-size nodes by 16-bit index from blocks that are allocated on demand. Returned
 * nodes form a free list threaded through their own first bytes, and an index equal to m_count
 * marks its end. Take pops that list before it opens a fresh node, Give pushes onto it, and At and
 * IndexOf convert between index and address.
 */
#include "objects/model/node_pool.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"

namespace Core
{

namespace
{

uint32_t RoundNodeSize(uint32_t size)
{
	const auto align = static_cast<uint32_t>(CNodePool::kNodeAlign);
	// A free node stores the next free index in its own bytes, so it cannot be smaller than a
	// uint16_t.
	size = std::max<uint32_t>(size, sizeof(uint16_t));
	return (size + align - 1) / align * align;
}

} // namespace

CNodePool::CNodePool(uint32_t nodeSize, uint32_t blockNodes, uint32_t maxNodes, const char* name)
    : m_nodeSize(RoundNodeSize(nodeSize)), m_blockNodes(std::max<uint32_t>(blockNodes, 1)),
      m_maxNodes(std::min(maxNodes, kMaxNodes)), m_name(name != nullptr ? name : "")
{
}

CNodePool::~CNodePool() = default;

uint16_t CNodePool::Take()
{
	if (m_freeHead != m_count)
	{
		const uint16_t index = m_freeHead;
		std::memcpy(&m_freeHead, At(index), sizeof(m_freeHead));
		++m_used;
		return index;
	}
	if (m_count >= m_maxNodes)
	{
		if (!m_reportedFull)
		{
			Log(LogChannel::Object, LogLevel::Error, "node pool %s is full (%u nodes): the operation is refused",
			    m_name, m_maxNodes);
			m_reportedFull = true;
		}
		return kNoNode;
	}
	// A block is due when m_count reaches the end of the last one: with 4 nodes per block and one
	// block, index 3 gives 0 and fits, while index 4 gives 1 and allocates.
	if (m_count / m_blockNodes >= m_blocks.size())
	{
		std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[size_t{m_blockNodes} * m_nodeSize]);
		if (block == nullptr)
		{
			Log(LogChannel::Object, LogLevel::Error, "node pool %s: no memory for %u more nodes", m_name, m_blockNodes);
			return kNoNode;
		}
		m_blocks.push_back(std::move(block));
	}
	const uint16_t index = m_count;
	m_count = static_cast<uint16_t>(m_count + 1);
	// The empty-list mark must follow m_count, or the next Take would treat the mark as a returned
	// node.
	m_freeHead = m_count;
	++m_used;
	return index;
}

void CNodePool::Give(uint16_t index)
{
	ZUB_ASSERT(index < m_count && m_used > 0);
	std::memcpy(At(index), &m_freeHead, sizeof(m_freeHead));
	m_freeHead = index;
	--m_used;
}

void* CNodePool::At(uint16_t index) const
{
	ZUB_ASSERT(index < m_count);
	return m_blocks[index / m_blockNodes].get() + size_t{index % m_blockNodes} * m_nodeSize;
}

uint16_t CNodePool::IndexOf(const void* node) const
{
	const auto* address = static_cast<const std::byte*>(node);
	const size_t blockBytes = size_t{m_blockNodes} * m_nodeSize;
	for (size_t block = 0; block < m_blocks.size(); ++block)
	{
		const std::byte* start = m_blocks[block].get();
		if (address >= start && address < start + blockBytes)
		{
			const size_t offset = static_cast<size_t>(address - start);
			ZUB_ASSERT(offset % m_nodeSize == 0);
			return static_cast<uint16_t>(block * m_blockNodes + offset / m_nodeSize);
		}
	}
	ZUB_ASSERT(!"node of another pool");
	return kNoNode;
}

} // namespace Core
