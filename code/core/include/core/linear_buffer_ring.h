// CFrameRingBuffer: one buffer consumed as a ring, with a record per frame
// (CPU skinning output). Each frame allocates forward from the cursor,
// starting again at the ring start when a block does not fit before the
// ring end. The frames of the last n NextFrame calls stay in use: an
// allocation that would reach any of their bytes, or bytes the current
// frame already holds, fails (null) instead of overwriting them.
#pragma once

#include <cstdint>

#include "core/thread.h"

namespace Mem
{

class CFrameRingBuffer
{
public:
	static constexpr int kNameLength = 256;

	// A range of the ring; when end lies below start the range wraps past
	// the ring end. `used` counts its bytes (a skipped tail included).
	struct FrameRecord
	{
		uint8_t* start;
		uint8_t* end;
		uint32_t used;
	};

	// `size` rounded up to 16 bytes, `frameCount` frame records. A size or
	// count of 0, or memory that cannot be had, gives a buffer from which
	// every allocation fails. A null name is "Unknown".
	CFrameRingBuffer(uint32_t size, uint32_t frameCount, uint32_t tag, const char* name);
	~CFrameRingBuffer();
	CFrameRingBuffer(const CFrameRingBuffer&) = delete;
	CFrameRingBuffer& operator=(const CFrameRingBuffer&) = delete;

	// The size rounded up to 16; null when it would overlap data in use.
	// The request counts in GetRequested even when it fails.
	void* Alloc(uint32_t size);
	// Like Alloc with the payload at an odd multiple of `alignment` (a power
	// of two): the padding up to it is part of the block. Null for a zero or
	// non-power-of-two alignment.
	void* AllocAligned(uint32_t size, uint32_t alignment, int unused = 0);
	// Closes the current frame's record and opens the next one, whose old
	// frame leaves use.
	void NextFrame();

	void* GetBuffer() const { return m_buffer; }
	uint32_t GetLowest() const { return m_lowest; }
	uint32_t GetUsedMax() const { return m_size - m_lowest; }
	uint32_t GetSize() const { return m_size; }
	uint32_t GetRequested() const { return m_requested; }
	void* GetCursor() const { return m_cursor; }
	// The older frames still in use: from the oldest one's start to the
	// current frame's start.
	const FrameRecord& GetProtected() const { return m_protected; }
	// The frame closed by the latest NextFrame.
	const FrameRecord& GetLastFrame() const { return m_lastFrame; }
	const FrameRecord* GetRecord(uint32_t index) const { return index < m_frameCount ? &m_records[index] : nullptr; }
	uint32_t GetFrameCount() const { return m_frameCount; }
	uint32_t GetCurrentIndex() const { return m_current; }
	const char* GetName() const { return m_name; }
	uint32_t GetTag() const { return m_tag; }
	uint64_t GetOwnerThreadId() const { return m_ownerThread; }
	Sys::CCriticalSection& GetLock() { return m_lock; }

private:
	// Whether [block, block + bytes) meets the bytes in use: the protected
	// frames and the current frame, from the protected start to the cursor.
	bool Overlaps(const uint8_t* block, uint64_t bytes) const;
	uint64_t PadFor(const uint8_t* at, uint32_t alignment) const;
	// Moves the cursor past a block placed at `block` and updates the counts.
	void Advance(uint8_t* block, uint64_t bytes);
	void AddRequested(uint64_t bytes);

	uint32_t m_requested = 0;
	char m_name[kNameLength];
	FrameRecord m_protected{};
	FrameRecord m_lastFrame{};
	FrameRecord* m_records = nullptr;
	uint32_t m_frameCount = 0;
	uint32_t m_current = 0;
	uint32_t m_size = 0;
	uint8_t* m_buffer = nullptr;
	uint8_t* m_cursor = nullptr;
	uint32_t m_lowest = 0;
	uint8_t* m_ringStart = nullptr;
	uint8_t* m_ringEnd = nullptr;
	// Bytes the cursor has moved in the current frame.
	uint32_t m_frameAdvance = 0;
	Sys::CCriticalSection m_lock;
	uint32_t m_tag = 0;
	uint64_t m_ownerThread = 0;
};

} // namespace Mem
