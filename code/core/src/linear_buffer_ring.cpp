/*
 * Hands out blocks from one fixed buffer used as a ring and takes them back a whole frame at a
 * time, not singly. Alloc and AllocAligned choose the cursor or, when the tail is too short, the
 * ring start, test the place with Overlaps and commit it with Advance. NextFrame closes the
 * current frame record and moves the protected range forward, which is what makes old space
 * reusable. Without a buffer both allocators return null.
 */
#include <cstdio>

#include "core/linear_buffer.h"
#include "core/linear_buffer_ring.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "host/sys.h"

namespace Mem
{

CFrameRingBuffer::CFrameRingBuffer(uint32_t size, uint32_t frameCount, uint32_t tag, const char* name)
    : m_name{}, m_tag(tag), m_ownerThread(Host::CurrentThreadId())
{
	std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "Unknown");
	const uint64_t rounded = RoundUp16(size);
	// A size just below the 32-bit limit rounds up past UINT32_MAX, hence the 64-bit value and
	// this test.
	if (size == 0 || frameCount == 0 || rounded > UINT32_MAX)
		return;
	m_buffer = static_cast<uint8_t*>(AlignedAlloc(rounded));
	m_records = static_cast<FrameRecord*>(AlignedCalloc(frameCount, sizeof(FrameRecord)));
	if (m_buffer == nullptr || m_records == nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "frame ring buffer \"%s\": no memory for %llu bytes and %u frames", m_name,
		          static_cast<unsigned long long>(rounded), frameCount);
		AlignedFree(m_buffer);
		AlignedFree(m_records);
		// Null pointers send later allocations down their failure path and keep the destructor
		// from freeing the same memory twice.
		m_buffer = nullptr;
		m_records = nullptr;
		return;
	}
	m_size = static_cast<uint32_t>(rounded);
	m_ringStart = m_cursor = m_buffer;
	m_ringEnd = m_buffer + rounded;
	m_lowest = m_size;
	m_protected = {m_ringStart, m_ringStart, 0};
	m_lastFrame = m_protected;
	m_frameCount = frameCount;
	for (uint32_t i = 0; i < frameCount; ++i)
		m_records[i] = m_protected;
}

CFrameRingBuffer::~CFrameRingBuffer()
{
	AlignedFree(m_buffer);
	AlignedFree(m_records);
}

bool CFrameRingBuffer::Overlaps(const uint8_t* block, uint64_t bytes) const
{
	const uint64_t inUse = uint64_t(m_protected.used) + m_frameAdvance;
	if (inUse == 0 || bytes == 0)
		return false;
	const uint8_t* from = m_protected.start;
	// A cursor at the ring end means the same place as the ring start; without this a full ring
	// would not show as two equal pointers.
	const uint8_t* to = m_cursor == m_ringEnd ? m_ringStart : m_cursor;
	const uint8_t* blockEnd = block + bytes;
	if (from < to)
		return block < to && blockEnd > from;
	if (from > to)
		return blockEnd > from || block < to;
	return true; // start and cursor meet with bytes in use: the ring is full
}

// Gives the bytes to skip so that the result is a multiple of alignment but not of twice
// alignment. For alignment 16, address 0x1000 is also a multiple of 32 and gets pad 16, while
// 0x1010 gets pad 0.
uint64_t CFrameRingBuffer::PadFor(const uint8_t* at, uint32_t alignment) const
{
	const uintptr_t address = reinterpret_cast<uintptr_t>(at);
	const uintptr_t aligned = (address + alignment - 1) & ~uintptr_t(alignment - 1);
	uint64_t pad = aligned - address;
	if (aligned % (uint64_t(alignment) * 2) == 0)
		pad += alignment;
	return pad;
}

void CFrameRingBuffer::AddRequested(uint64_t bytes)
{
	const uint64_t total = m_requested + bytes;
	m_requested = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// Charges the block to the frame, with any tail skipped by a wrap. In a 64-byte ring with the
// cursor at 48, a 32-byte block goes to the start and costs 16 + 32 = 48 bytes.
void CFrameRingBuffer::Advance(uint8_t* block, uint64_t bytes)
{
	uint64_t moved = bytes;
	if (block != m_cursor)
		moved += static_cast<uint64_t>(m_ringEnd - m_cursor); // the skipped tail
	m_frameAdvance += static_cast<uint32_t>(moved);
	m_cursor = block + bytes;
	const uint64_t inUse = uint64_t(m_protected.used) + m_frameAdvance;
	const uint32_t leftover = inUse >= m_size ? 0 : static_cast<uint32_t>(m_size - inUse);
	if (leftover < m_lowest)
		m_lowest = leftover;
}

void* CFrameRingBuffer::Alloc(uint32_t size)
{
	const uint64_t rounded = RoundUp16(size);
	AddRequested(rounded);
	if (m_buffer == nullptr || rounded > m_size)
		return nullptr;
	uint8_t* block = m_cursor;
	if (static_cast<uint64_t>(m_ringEnd - m_cursor) < rounded)
		block = m_ringStart;
	if (Overlaps(block, rounded))
		return nullptr;
	Advance(block, rounded);
	return block;
}

void* CFrameRingBuffer::AllocAligned(uint32_t size, uint32_t alignment, int)
{
	if (alignment == 0 || !IsPowerOfTwo(alignment))
		return nullptr;
	uint8_t* block = m_cursor;
	uint64_t pad = PadFor(block, alignment);
	uint64_t request = RoundUp16(size) + pad;
	if (m_buffer != nullptr && static_cast<uint64_t>(m_ringEnd - m_cursor) < request)
	{
		// The pad depends on the address, so it is worked out again for the ring start.
		block = m_ringStart;
		pad = PadFor(block, alignment);
		request = RoundUp16(size) + pad;
	}
	AddRequested(request);
	if (m_buffer == nullptr || request > m_size || Overlaps(block, request))
		return nullptr;
	Advance(block, request);
	return block + pad;
}

// With N records, a block stays protected for the N frames after its own and may be overwritten in
// the one after that.
void CFrameRingBuffer::NextFrame()
{
	m_requested = 0;
	if (m_records == nullptr)
		return;
	FrameRecord& closing = m_records[m_current];
	closing.end = m_cursor;
	closing.used = m_frameAdvance;
	m_lastFrame = closing;

	const uint32_t next = m_current + 1 < m_frameCount ? m_current + 1 : 0;
	// In use from now on: every record's frame, the one being reused
	// included (its data is the oldest still read), up to the cursor.
	uint64_t protectedBytes = 0;
	for (uint32_t i = 0; i < m_frameCount; ++i)
		protectedBytes += m_records[i].used;
	if (protectedBytes > m_size)
		protectedBytes = m_size;
	uint8_t* oldest = m_records[next].start;
	m_protected = {oldest == m_ringEnd ? m_ringStart : oldest, m_cursor, static_cast<uint32_t>(protectedBytes)};

	m_current = next;
	m_records[next] = {m_cursor, m_cursor, 0};
	m_frameAdvance = 0;
}

} // namespace Mem
