// LZSS encoding with a binary search tree over the ring's strings.
//
// Every ring position r that starts an 18-byte string is a tree node; the 256
// roots (one per first byte) sit past the end of the right-child array.
// Inserting the string at the current position walks the tree of its first
// byte and finds the longest earlier match on the way.
#include "codec/lzss.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/mem_alloc.h"
#include "core/mem_manager.h"

namespace File
{

namespace
{

constexpr uint32_t kRingSize = kLzssRingSize;
constexpr uint32_t kEncodeRingMask = kRingSize - 1;
constexpr uint32_t kMaxMatch = kLzssMaxMatch;
// Matches this long or shorter are cheaper as literals.
constexpr uint32_t kLiteralThreshold = kLzssMinMatch - 1;
constexpr uint32_t kNoNode = kRingSize;
constexpr uint8_t kEncodeRingFill = 0x20;

struct EncoderTables
{
	// The first kMaxMatch - 1 bytes are repeated past the end, so string
	// comparisons need no wrap.
	uint8_t ring[kRingSize + kMaxMatch - 1];
	uint16_t left[kRingSize + 1];
	uint16_t right[kRingSize + 1 + 256];
	uint16_t parent[kRingSize + 1];
};

class CEncoder
{
public:
	explicit CEncoder(EncoderTables& tables) : m_t(tables)
	{
		for (uint16_t& link : m_t.left)
			link = kNoNode;
		for (uint16_t& link : m_t.right)
			link = kNoNode;
		for (uint16_t& link : m_t.parent)
			link = kNoNode;
	}

	LzssResult Encode(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t destinationSize);

private:
	void InsertNode(uint32_t position);
	void DeleteNode(uint32_t position);
	// Appends the finished group; false when it does not fit.
	bool FlushGroup();

	EncoderTables& m_t;
	uint32_t m_matchPosition = 0;
	uint32_t m_matchLength = 0;
	uint8_t m_group[1 + 8 * 2] = {};
	uint32_t m_groupSize = 1;
	uint8_t* m_destination = nullptr;
	size_t m_destinationSize = 0;
	size_t m_written = 0;
};

// Inserts the string at `position` and leaves the longest match among the
// strings already in the tree in m_matchPosition / m_matchLength. A string
// equal over all 18 bytes replaces the older node, so the tree holds each
// string once, at its newest position.
void CEncoder::InsertNode(uint32_t position)
{
	uint8_t* ring = m_t.ring;
	const uint8_t* key = ring + position;
	uint32_t node = kRingSize + 1 + key[0];
	int comparison = 1;
	m_t.left[position] = m_t.right[position] = kNoNode;
	m_matchLength = 0;
	for (;;)
	{
		if (comparison >= 0)
		{
			if (m_t.right[node] == kNoNode)
			{
				m_t.right[node] = static_cast<uint16_t>(position);
				m_t.parent[position] = static_cast<uint16_t>(node);
				return;
			}
			node = m_t.right[node];
		}
		else
		{
			if (m_t.left[node] == kNoNode)
			{
				m_t.left[node] = static_cast<uint16_t>(position);
				m_t.parent[position] = static_cast<uint16_t>(node);
				return;
			}
			node = m_t.left[node];
		}
		uint32_t i = 1;
		for (; i < kMaxMatch; ++i)
		{
			comparison = int(key[i]) - int(ring[node + i]);
			if (comparison != 0)
				break;
		}
		if (i > m_matchLength)
		{
			m_matchPosition = node;
			m_matchLength = i;
			if (i >= kMaxMatch)
				break;
		}
	}
	// The new string takes the place of the equal one.
	m_t.parent[position] = m_t.parent[node];
	m_t.left[position] = m_t.left[node];
	m_t.right[position] = m_t.right[node];
	m_t.parent[m_t.left[node]] = static_cast<uint16_t>(position);
	m_t.parent[m_t.right[node]] = static_cast<uint16_t>(position);
	if (m_t.right[m_t.parent[node]] == node)
		m_t.right[m_t.parent[node]] = static_cast<uint16_t>(position);
	else
		m_t.left[m_t.parent[node]] = static_cast<uint16_t>(position);
	m_t.parent[node] = kNoNode;
}

void CEncoder::DeleteNode(uint32_t position)
{
	if (m_t.parent[position] == kNoNode)
		return;
	uint32_t replacement;
	if (m_t.right[position] == kNoNode)
		replacement = m_t.left[position];
	else if (m_t.left[position] == kNoNode)
		replacement = m_t.right[position];
	else
	{
		// The in-order predecessor: the rightmost node of the left subtree.
		replacement = m_t.left[position];
		if (m_t.right[replacement] != kNoNode)
		{
			do
				replacement = m_t.right[replacement];
			while (m_t.right[replacement] != kNoNode);
			m_t.right[m_t.parent[replacement]] = m_t.left[replacement];
			m_t.parent[m_t.left[replacement]] = m_t.parent[replacement];
			m_t.left[replacement] = m_t.left[position];
			m_t.parent[m_t.left[position]] = static_cast<uint16_t>(replacement);
		}
		m_t.right[replacement] = m_t.right[position];
		m_t.parent[m_t.right[position]] = static_cast<uint16_t>(replacement);
	}
	m_t.parent[replacement] = m_t.parent[position];
	if (m_t.right[m_t.parent[position]] == position)
		m_t.right[m_t.parent[position]] = static_cast<uint16_t>(replacement);
	else
		m_t.left[m_t.parent[position]] = static_cast<uint16_t>(replacement);
	m_t.parent[position] = kNoNode;
}

bool CEncoder::FlushGroup()
{
	if (m_destinationSize - m_written < m_groupSize)
		return false;
	std::memcpy(m_destination + m_written, m_group, m_groupSize);
	m_written += m_groupSize;
	m_group[0] = 0;
	m_groupSize = 1;
	return true;
}

LzssResult CEncoder::Encode(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t destinationSize)
{
	m_destination = destination;
	m_destinationSize = destinationSize;
	LzssResult result;
	result.status = LzssStatus::Ok;

	uint8_t* ring = m_t.ring;
	uint32_t oldest = 0;
	uint32_t current = kRingSize - kMaxMatch;
	// The whole ring starts as the decoder's does, spaces, and so does the
	// copy of its start past the end. Match searches compare all 18 bytes of
	// a string, also past the source's end and into the copy before the
	// source reaches it; with these bytes written the output never depends
	// on what the work tables held before.
	std::memset(ring, kEncodeRingFill, sizeof m_t.ring);
	size_t read = 0;
	uint32_t lookahead = 0;
	while (lookahead < kMaxMatch && read < sourceSize)
		ring[current + lookahead++] = source[read++];
	if (lookahead == 0)
		return result;

	// The strings made of the initial spaces and the first bytes, so that
	// runs of spaces at the start find matches.
	for (uint32_t i = 1; i <= kMaxMatch; ++i)
		InsertNode(current - i);
	InsertNode(current);

	uint8_t mask = 1;
	do
	{
		if (m_matchLength > lookahead)
			m_matchLength = lookahead;
		if (m_matchLength <= kLiteralThreshold)
		{
			m_matchLength = 1;
			m_group[0] |= mask;
			m_group[m_groupSize++] = ring[current];
		}
		else
		{
			m_group[m_groupSize++] = static_cast<uint8_t>(m_matchPosition);
			m_group[m_groupSize++] =
			    static_cast<uint8_t>(((m_matchPosition >> 4) & 0xF0) | (m_matchLength - kLzssMinMatch));
		}
		mask = static_cast<uint8_t>(mask << 1);
		if (mask == 0)
		{
			if (!FlushGroup())
			{
				result.status = LzssStatus::OutputOverflow;
				break;
			}
			mask = 1;
		}

		const uint32_t consumed = m_matchLength;
		uint32_t i = 0;
		for (; i < consumed && read < sourceSize; ++i)
		{
			DeleteNode(oldest);
			const uint8_t byte = source[read++];
			ring[oldest] = byte;
			if (oldest < kMaxMatch - 1)
				ring[oldest + kRingSize] = byte;
			oldest = (oldest + 1) & kEncodeRingMask;
			current = (current + 1) & kEncodeRingMask;
			InsertNode(current);
		}
		// The source is used up: slide on without reading.
		for (; i < consumed; ++i)
		{
			DeleteNode(oldest);
			oldest = (oldest + 1) & kEncodeRingMask;
			current = (current + 1) & kEncodeRingMask;
			if (--lookahead != 0)
				InsertNode(current);
		}
	} while (lookahead > 0);

	if (result.status == LzssStatus::Ok && m_groupSize > 1 && !FlushGroup())
		result.status = LzssStatus::OutputOverflow;
	result.bytesWritten = m_written;
	result.bytesRead = result.status == LzssStatus::Ok ? sourceSize : 0;
	return result;
}

} // namespace

LzssResult LzssEncode(const void* source, size_t sourceSize, void* destination, size_t destinationSize)
{
	LzssResult result;
	if ((source == nullptr && sourceSize != 0) || (destination == nullptr && destinationSize != 0))
		return result;

	void* block = nullptr;
	{
		const Mem::ScopedContext bottomUp;
		block = Mem::AlignedAlloc(sizeof(EncoderTables));
	}
	if (block == nullptr)
	{
		result.status = LzssStatus::OutOfMemory;
		return result;
	}
	auto* tables = new (block) EncoderTables;
	{
		CEncoder encoder(*tables);
		result = encoder.Encode(static_cast<const uint8_t*>(source), sourceSize, static_cast<uint8_t*>(destination),
		                        destinationSize);
	}
	Mem::AlignedFree(block);
	return result;
}

} // namespace File
