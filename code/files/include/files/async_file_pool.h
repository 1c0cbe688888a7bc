// Slot pools: the file layer's fixed pools (request records, decompression
// copies and records, file-cache entries). One allocation holds `capacity`
// blocks of a fixed stride; a slot table lists the free blocks, the ones in
// use sit below the count.
//
// Taking from an empty pool gives null: a caller that meets null refuses its
// request instead of writing past the pool. Giving back a block the pool
// does not hold, or one that is not in use, is refused with a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/thread.h"

namespace Mem
{

class CSlotPool
{
public:
	CSlotPool() = default;
	~CSlotPool() { Destroy(); }
	CSlotPool(const CSlotPool&) = delete;
	CSlotPool& operator=(const CSlotPool&) = delete;

	// `count` blocks of `blockSize` bytes, each aligned to `alignment` (a
	// power of two). Frees any previous set-up. False (a pool of capacity
	// 0) when the sizes are invalid or the memory cannot be had.
	bool Init(int count, size_t blockSize, size_t alignment, const char* name);
	void Destroy();

	// Null when every block is in use. The block is not cleared.
	void* Take();
	bool Give(void* block);

	bool Contains(const void* block) const;
	int GetCount() const { return m_count; }
	int GetCapacity() const { return m_capacity; }
	size_t GetStride() const { return m_stride; }
	const char* GetName() const { return m_name; }

private:
	uint8_t* m_memory = nullptr;
	uint8_t* m_base = nullptr;
	void** m_slots = nullptr;
	bool* m_inUse = nullptr;
	int m_count = 0;
	int m_capacity = 0;
	size_t m_stride = 0;
	const char* m_name = "";
};

// A slot pool whose every operation runs under its own lock.
class CLockedPool
{
public:
	bool Init(int count, size_t blockSize, size_t alignment, const char* name);
	void Destroy();
	void* Take();
	bool Give(void* block);
	int GetCount();
	int GetCapacity();

private:
	Sys::CCriticalSection m_lock;
	CSlotPool m_pool;
};

} // namespace Mem
