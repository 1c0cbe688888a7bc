/*
 * A fixed-capacity first-in, first-out queue of pointers that refuses a push when full; the items
 * themselves are not freed.
 */
#include "core/ring_buffer.h"

#include "core/mem_alloc.h"

namespace Core
{

CRingBuffer::~CRingBuffer() { Mem::AlignedFree(m_slots); }

bool CRingBuffer::Init(uint32_t capacity)
{
	// Old contents go first, so a failed Init leaves capacity 0 and Push refuses.
	Mem::AlignedFree(m_slots);
	m_slots = nullptr;
	m_capacity = 0;
	Clear();
	if (capacity > kMaxCapacity)
		return false;
	m_slots = static_cast<void**>(Mem::AlignedCalloc(size_t(capacity) + 1, sizeof(void*)));
	if (m_slots == nullptr)
		return false;
	m_capacity = capacity;
	return true;
}

bool CRingBuffer::Push(void* item)
{
	if (m_count >= m_capacity)
		return false;
	m_slots[m_write] = item;
	// With capacity 3 the index runs 0 to 3, then wraps.
	m_write = (m_write + 1) % (m_capacity + 1);
	++m_count;
	return true;
}

bool CRingBuffer::Pop(void*& item)
{
	if (m_count == 0)
		return false;
	item = m_slots[m_read];
	m_read = (m_read + 1) % (m_capacity + 1);
	--m_count;
	return true;
}

void* CRingBuffer::Front() const { return m_count != 0 ? m_slots[m_read] : nullptr; }

void CRingBuffer::Clear()
{
	m_read = 0;
	m_write = 0;
	m_count = 0;
}

} // namespace Core
