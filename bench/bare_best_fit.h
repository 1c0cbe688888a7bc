// The heap's choice rule and nothing else, as a benchmark reference for the
// floor that rule sets on a machine: best fit, the lowest address among free
// blocks of one size, a released block merged with its free neighbours at
// once, a free block at the growing edge handed back to the region. Unlike
// Mem::Heap it checks no pointer, keeps no context or statistics, knows one
// alignment (16) and counts sizes in 16-byte steps. Single-threaded; a null
// from Allocate means the region is full.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace Bench
{

class BareBestFit
{
public:
	explicit BareBestFit(size_t capacity)
	    : m_base(static_cast<uint8_t*>(std::aligned_alloc(64, capacity))),
	      m_end(m_base != nullptr ? static_cast<uint32_t>(capacity) : 0)
	{
		std::fill(std::begin(m_bins), std::end(m_bins), kNone);
	}
	~BareBestFit() { std::free(m_base); }
	BareBestFit(const BareBestFit&) = delete;
	BareBestFit& operator=(const BareBestFit&) = delete;

	void* Allocate(size_t request)
	{
		const uint32_t n = request <= 16 ? 16 : static_cast<uint32_t>((request + 15) & ~size_t(15));
		uint32_t offset = kNone;
		for (uint32_t bin = FirstBinFrom(BinOf(n)); bin != kNone; bin = FirstBinFrom(bin + 1))
		{
			// An exact bin's head fits; a range bin is ordered by size, then
			// address, so its first block that holds n is the best.
			offset = m_bins[bin];
			while (bin >= kExactBins && offset != kNone && At(offset).size < n)
				offset = At(offset).next;
			if (offset != kNone)
				break;
		}
		if (offset == kNone)
		{
			if (m_end - m_top < kHeader + n)
				return nullptr;
			offset = m_top;
			m_top += kHeader + n;
			At(offset) = {n, m_edgeLowerFree ? kLowerFree : 0u, kNone, kNone};
			m_edgeLowerFree = false;
			return m_base + offset + kHeader;
		}
		Header& block = At(offset);
		const uint32_t size = block.size;
		Unlink(offset, size);
		block.flags &= kLowerFree;
		const uint32_t end = offset + kHeader + size;
		if (size - n >= 2 * kHeader)
		{
			const uint32_t tail = offset + kHeader + n;
			const uint32_t tailSize = size - n - kHeader;
			block.size = n;
			At(tail).flags = kFree;
			StoreFooter(end, tailSize);
			Link(tail, tailSize);
		}
		else
		{
			SetAboveLowerFree(end, false);
		}
		return m_base + offset + kHeader;
	}

	void Free(void* payload)
	{
		uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(payload) - m_base) - kHeader;
		uint32_t size = At(offset).size;
		uint32_t lowerFree = At(offset).flags & kLowerFree;
		const uint32_t above = offset + kHeader + size;
		if (above != m_top && (At(above).flags & kFree) != 0)
		{
			const uint32_t aboveSize = At(above).size;
			Unlink(above, aboveSize);
			size += kHeader + aboveSize;
		}
		if (lowerFree != 0)
		{
			uint32_t belowSize;
			std::memcpy(&belowSize, m_base + offset - 4, sizeof belowSize);
			offset -= kHeader + belowSize;
			Unlink(offset, belowSize);
			size += kHeader + belowSize;
			lowerFree = At(offset).flags & kLowerFree;
		}
		const uint32_t end = offset + kHeader + size;
		if (end == m_top)
		{
			m_top = offset;
			m_edgeLowerFree = lowerFree != 0;
			return;
		}
		At(offset).flags = kFree | lowerFree;
		StoreFooter(end, size);
		SetAboveLowerFree(end, true);
		Link(offset, size);
	}

private:
	struct Header
	{
		uint32_t size;
		uint32_t flags;
		uint32_t next;
		uint32_t prev;
	};
	static constexpr uint32_t kHeader = sizeof(Header);
	static constexpr uint32_t kNone = ~0u;
	static constexpr uint32_t kFree = 1;
	static constexpr uint32_t kLowerFree = 2;
	// One bin per size below 2048 bytes, four per power of two above.
	static constexpr uint32_t kExactBins = 128;
	static constexpr uint32_t kBinCount = 256;

	Header& At(uint32_t offset) { return *reinterpret_cast<Header*>(m_base + offset); }
	void StoreFooter(uint32_t end, uint32_t size) { std::memcpy(m_base + end - 4, &size, sizeof size); }
	void SetAboveLowerFree(uint32_t end, bool lowerFree)
	{
		if (end == m_top)
			m_edgeLowerFree = lowerFree;
		else
			At(end).flags = lowerFree ? At(end).flags | kLowerFree : At(end).flags & ~kLowerFree;
	}

	static uint32_t BinOf(uint32_t size)
	{
		if (size / 16 < kExactBins)
			return size / 16;
		const uint32_t exponent = 31u - static_cast<uint32_t>(__builtin_clz(size));
		return kExactBins + (exponent - 11) * 4 + ((size >> (exponent - 2)) & 3u);
	}

	uint32_t FirstBinFrom(uint32_t bin) const
	{
		for (uint32_t word = bin / 64; word < kBinCount / 64; ++word)
		{
			const uint64_t bits = m_nonEmpty[word] & (word == bin / 64 ? ~uint64_t(0) << (bin % 64) : ~uint64_t(0));
			if (bits != 0)
				return word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
		}
		return kNone;
	}

	void Link(uint32_t offset, uint32_t size)
	{
		const uint32_t bin = BinOf(size);
		uint32_t prev = kNone;
		uint32_t next = m_bins[bin];
		const auto before = [&](uint32_t other)
		{ return At(other).size < size || (At(other).size == size && other < offset); };
		while (next != kNone && before(next))
		{
			prev = next;
			next = At(next).next;
		}
		Header& block = At(offset);
		block.size = size;
		block.next = next;
		block.prev = prev;
		if (next != kNone)
			At(next).prev = offset;
		if (prev != kNone)
			At(prev).next = offset;
		else
			m_bins[bin] = offset;
		m_nonEmpty[bin / 64] |= uint64_t(1) << (bin % 64);
	}

	void Unlink(uint32_t offset, uint32_t size)
	{
		const Header& block = At(offset);
		const uint32_t bin = BinOf(size);
		if (block.next != kNone)
			At(block.next).prev = block.prev;
		if (block.prev != kNone)
			At(block.prev).next = block.next;
		else if ((m_bins[bin] = block.next) == kNone)
			m_nonEmpty[bin / 64] &= ~(uint64_t(1) << (bin % 64));
	}

	uint8_t* m_base;
	uint32_t m_end;
	uint32_t m_top = 0;
	bool m_edgeLowerFree = false;
	uint32_t m_bins[kBinCount];
	uint64_t m_nonEmpty[kBinCount / 64] = {};
};

} // namespace Bench
