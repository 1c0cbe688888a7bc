/*
 * Allocates by advancing a cursor through one of several equal buffers cut from a single block.
 * Blocks are not freed one by one; Flip moves to the next buffer in the ring and empties it for
 * reuse. With three buffers, memory handed out now therefore stays valid until the third Flip.
 * Each Flip also records how many bytes were left over, which GetStats turns into figures.
 */
#include "core/linear_buffer.h"

#include <cstdio>

#include "core/log.h"
#include "core/mem_alloc.h"
#include "host/sys.h"

namespace Mem
{

CLinearBuffer::CLinearBuffer(uint32_t size, uint32_t bufferCount, uint32_t tag, const char* name)
    : m_name{}, m_history{}, m_tag(tag), m_ownerThread(Host::CurrentThreadId())
{
	std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "Unknown");
	uint64_t rounded = RoundUp16(size);
	// Sizes above 0xFFFFFFF0 round up to 2^32, which the 32-bit counters cannot hold; zero makes
	// the object go without buffers.
	if (rounded > UINT32_MAX)
		rounded = 0;
	if (bufferCount != 0 && rounded != 0)
	{
		m_starts = static_cast<uint8_t**>(AlignedAlloc(bufferCount * sizeof(uint8_t*)));
		m_cursors = static_cast<uint8_t**>(AlignedAlloc(bufferCount * sizeof(uint8_t*)));
		m_remaining = static_cast<uint32_t*>(AlignedAlloc(bufferCount * sizeof(uint32_t)));
		m_block = static_cast<uint8_t*>(AlignedAlloc(rounded * bufferCount));
		// A partial success is undone completely, and the buffer count is set only when all four
		// arrays exist, so the methods need to test just that count.
		if (m_starts == nullptr || m_cursors == nullptr || m_remaining == nullptr || m_block == nullptr)
		{
			Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
			          "linear buffer \"%s\": no memory for %u x %llu bytes", m_name, bufferCount,
			          static_cast<unsigned long long>(rounded));
			AlignedFree(m_starts);
			AlignedFree(m_cursors);
			AlignedFree(m_remaining);
			AlignedFree(m_block);
			m_starts = m_cursors = nullptr;
			m_remaining = nullptr;
			m_block = nullptr;
		}
		else
		{
			for (uint32_t i = 0; i < bufferCount; ++i)
			{
				m_starts[i] = m_cursors[i] = m_block + uint64_t(i) * rounded;
				m_remaining[i] = static_cast<uint32_t>(rounded);
			}
			m_count = bufferCount;
			m_size = static_cast<uint32_t>(rounded);
			size = m_size;
		}
	}
	// The history starts as if each past buffer had been left wholly unused, so early averages
	// lean towards 100 percent.
	for (uint32_t& entry : m_history)
		entry = size;
	m_lowest = size;
}

CLinearBuffer::~CLinearBuffer()
{
	AlignedFree(m_block);
	AlignedFree(m_starts);
	AlignedFree(m_cursors);
	AlignedFree(m_remaining);
}

// Sizes are consumed in steps of 16, so a request for 20 bytes uses 32. A zero size consumes
// nothing, and the next allocation may return the same address.
void* CLinearBuffer::Alloc(uint32_t size)
{
	if (m_count == 0)
		return nullptr;
	const uint64_t rounded = RoundUp16(size);
	if (rounded > m_remaining[m_index])
		return nullptr;
	uint8_t* block = m_cursors[m_index];
	m_cursors[m_index] = block + rounded;
	m_remaining[m_index] -= static_cast<uint32_t>(rounded);
	return block;
}

void* CLinearBuffer::AllocAligned(uint32_t size, uint32_t alignment, int)
{
	if (m_count == 0 || alignment == 0 || !IsPowerOfTwo(alignment))
		return nullptr;
	uint8_t* cursor = m_cursors[m_index];
	const uintptr_t at = reinterpret_cast<uintptr_t>(cursor);
	// Padding moves the address up to the next multiple: at 0x1010 with alignment 64 it is 48
	// bytes, giving 0x1040. A 20-byte request then uses 32 + 48 = 80 bytes.
	const uint64_t pad = ((at + alignment - 1) & ~uintptr_t(alignment - 1)) - at;
	const uint64_t need = RoundUp16(size) + pad;
	if (need > m_remaining[m_index])
		return nullptr;
	m_cursors[m_index] = cursor + need;
	m_remaining[m_index] -= static_cast<uint32_t>(need);
	return cursor + pad;
}

void CLinearBuffer::Flip()
{
	if (m_count == 0)
		return;
	// The leftover must be read before the index moves on, since the next buffer's count is reset
	// below.
	const uint32_t leftover = m_remaining[m_index];
	m_history[m_historyPos] = leftover;
	m_historyPos = (m_historyPos + 1) % kHistoryLength;
	if (leftover < m_lowest)
		m_lowest = leftover;
	m_index = (m_index + 1) % m_count;
	m_remaining[m_index] = m_size;
	m_cursors[m_index] = m_starts[m_index];
}

void* CLinearBuffer::GetBase() const { return m_count != 0 ? m_starts[m_index] : nullptr; }

void* CLinearBuffer::GetCursor() const { return m_count != 0 ? m_cursors[m_index] : nullptr; }

uint32_t CLinearBuffer::GetRemaining() const { return m_count != 0 ? m_remaining[m_index] : 0; }

uint32_t CLinearBuffer::GetUsed() const { return m_count != 0 ? m_size - m_remaining[m_index] : 0; }

// Percentages describe free space, not use: 256 bytes left of 1024 gives 25. The average covers
// the last kHistoryLength flips, and any output pointer may be null.
void CLinearBuffer::GetStats(float* averagePercent, float* lastPercent, uint32_t* lowestBytes) const
{
	if (averagePercent != nullptr)
	{
		uint64_t sum = 0;
		for (uint32_t entry : m_history)
			sum += entry;
		*averagePercent =
		    m_size != 0 ? static_cast<float>(double(sum) / (double(m_size) * kHistoryLength) * 100.0) : 0.0f;
	}
	if (lastPercent != nullptr)
	{
		// The newest entry lies one place before the write position; adding the length first keeps
		// the index in range when that position is 0.
		const uint32_t last = m_history[(m_historyPos + kHistoryLength - 1) % kHistoryLength];
		*lastPercent = m_size != 0 ? static_cast<float>(double(last) * 100.0 / m_size) : 0.0f;
	}
	if (lowestBytes != nullptr)
		*lowestBytes = m_lowest;
}

} // namespace Mem
