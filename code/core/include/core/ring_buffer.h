// Core::CRingBuffer: a first-in, first-out ring of pointers with a fixed
// capacity (the file layer's completion queue and request queues). A push
// onto a full ring is refused and the ring is unchanged. No lock: the owner
// guards it.
#pragma once

#include <cstdint>

namespace Core
{

class CRingBuffer
{
public:
	static constexpr uint32_t kMaxCapacity = 1u << 24;

	CRingBuffer() = default;
	~CRingBuffer();
	CRingBuffer(const CRingBuffer&) = delete;
	CRingBuffer& operator=(const CRingBuffer&) = delete;

	// Frees any previous storage, takes capacity + 1 slots and empties the
	// ring. False (and a ring of capacity 0) when the capacity is above
	// kMaxCapacity or the slots cannot be had.
	bool Init(uint32_t capacity);
	// False, storing nothing, when the ring is full.
	bool Push(void* item);
	// False when the ring is empty.
	bool Pop(void*& item);
	// The oldest item without taking it; null when empty.
	void* Front() const;
	void Clear();

	uint32_t GetCount() const { return m_count; }
	uint32_t GetCapacity() const { return m_capacity; }
	bool IsEmpty() const { return m_count == 0; }
	bool IsFull() const { return m_count == m_capacity; }

private:
	// Positions wrap modulo capacity + 1; the read position names the slot
	// the next pop reads.
	void** m_slots = nullptr;
	uint32_t m_read = 0;
	uint32_t m_write = 0;
	uint32_t m_count = 0;
	uint32_t m_capacity = 0;
};

} // namespace Core
