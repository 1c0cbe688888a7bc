// Per-frame bump allocation.
//
// CLinearBuffer keeps n equal buffers and moves to the next one at every
// Flip, so what was allocated in the last n - 1 frames stays valid while the
// next frame is built. Allocation is a bounds check and two additions;
// nothing is freed per item, and a full buffer answers null (callers skip
// the item). A buffer belongs to the thread that made it; the embedded lock
// is for users that share one.
#pragma once

#include <cstdint>

#include "core/thread.h"

namespace Mem
{

// True when no two bits of the value are set (so also for 0).
constexpr bool IsPowerOfTwo(uint64_t value) { return (value & (value - 1)) == 0; }
// A request's size as the linear buffers hand it out: rounded up to 16 bytes.
constexpr uint64_t RoundUp16(uint64_t size) { return (size + 15) & ~uint64_t(15); }

class CLinearBuffer
{
public:
	static constexpr int kNameLength = 256;
	static constexpr int kHistoryLength = 10;

	// `bufferCount` buffers of `size` bytes rounded up to 16, cut from one
	// block. A size or count of 0, or memory that cannot be had, gives a
	// buffer from which every allocation fails. A null name is "Unknown".
	CLinearBuffer(uint32_t size, uint32_t bufferCount, uint32_t tag, const char* name);
	~CLinearBuffer();
	CLinearBuffer(const CLinearBuffer&) = delete;
	CLinearBuffer& operator=(const CLinearBuffer&) = delete;

	// The size rounded up to 16 from the current buffer, or null when fewer
	// bytes remain.
	void* Alloc(uint32_t size);
	// Claims `bytes` (rounded up to 16) written at the cursor in place:
	// returns the cursor it started from, or null with nothing claimed.
	void* Commit(uint32_t bytes) { return Alloc(bytes); }
	// A block at the cursor rounded up to `alignment` (a power of two); the
	// padding is consumed too. Null for an alignment of 0 or not a power of
	// two, or when the padded size does not fit.
	void* AllocAligned(uint32_t size, uint32_t alignment, int unused = 0);

	// Records the current buffer's leftover and moves to the next buffer,
	// which starts empty. Nothing for a buffer without storage.
	void Flip();

	// The current buffer's start, cursor, remaining and used bytes.
	void* GetBase() const;
	void* GetCursor() const;
	uint32_t GetRemaining() const;
	uint32_t GetUsed() const;
	// Average leftover of the last ten flips and the latest one, in percent
	// of the buffer size (0 for a buffer of size 0), and the lowest leftover
	// in bytes. Each output may be null.
	void GetStats(float* averagePercent, float* lastPercent, uint32_t* lowestBytes) const;

	const char* GetName() const { return m_name; }
	uint32_t GetBufferCount() const { return m_count; }
	uint32_t GetBufferSize() const { return m_size; }
	uint32_t GetIndex() const { return m_index; }
	uint32_t GetTag() const { return m_tag; }
	uint64_t GetOwnerThreadId() const { return m_ownerThread; }
	Sys::CCriticalSection& GetLock() { return m_lock; }

private:
	char m_name[kNameLength];
	uint32_t m_count = 0;
	uint32_t m_index = 0;
	uint32_t m_size = 0;
	uint32_t m_history[kHistoryLength];
	uint32_t m_historyPos = 0;
	uint32_t m_lowest = 0;
	uint8_t* m_block = nullptr;
	uint8_t** m_starts = nullptr;
	uint8_t** m_cursors = nullptr;
	uint32_t* m_remaining = nullptr;
	Sys::CCriticalSection m_lock;
	uint32_t m_tag = 0;
	uint64_t m_ownerThread = 0;
};

} // namespace Mem
