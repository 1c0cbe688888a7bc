/*
 * Hands out fixed-size aligned blocks cut from one allocation. m_slots works as a stack: entries
 * from m_count upwards are free, so Take reads the entry at m_count and advances, while Give steps
 * back and stores the block there. m_inUse, indexed by a block's position in memory, catches a
 * block given back twice. CSlotPool does no locking itself; CLockedPool holds m_lock around each
 * call to it.
 */
#include "files/async_file_pool.h"
#include "core/log.h"

#include <functional>
#include <new>

namespace Mem
{

bool CSlotPool::Init(int count, size_t blockSize, size_t alignment, const char* name)
{
	// Repeating Init frees the earlier memory, so blocks taken before it become invalid, even if
	// the new arguments are refused.
	Destroy();
	m_name = name != nullptr ? name : "";
	if (count < 1 || blockSize == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || count > (1 << 20) ||
	    blockSize > (size_t{1} << 28))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "slot pool \"%s\" of %d x %zu bytes (alignment %zu) refused", m_name, count, blockSize, alignment);
		return false;
	}
	// Rounded up so that each block starts aligned: 20 bytes at alignment 16 give (20 + 15) / 16 *
	// 16 = 32.
	const size_t stride = (blockSize + alignment - 1) / alignment * alignment;
	m_memory = new (std::nothrow) uint8_t[alignment + static_cast<size_t>(count) * stride];
	m_slots = new (std::nothrow) void*[static_cast<size_t>(count)];
	m_inUse = new (std::nothrow) bool[static_cast<size_t>(count)]();
	if (m_memory == nullptr || m_slots == nullptr || m_inUse == nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "no memory for slot pool \"%s\"", m_name);
		Destroy();
		return false;
	}
	const auto address = reinterpret_cast<uintptr_t>(m_memory);
	// Uses the spare `alignment` bytes allocated above. At alignment 16, a remainder of 8 skips 8
	// bytes; the outer modulo turns a skip of 16 into 0 for an address already aligned.
	m_base = m_memory + ((alignment - address % alignment) % alignment);
	m_stride = stride;
	m_capacity = count;
	m_count = 0;
	for (int i = 0; i < count; ++i)
		m_slots[i] = m_base + static_cast<size_t>(i) * stride;
	return true;
}

void CSlotPool::Destroy()
{
	delete[] m_memory;
	delete[] m_slots;
	delete[] m_inUse;
	m_memory = nullptr;
	m_base = nullptr;
	m_slots = nullptr;
	m_inUse = nullptr;
	m_count = 0;
	m_capacity = 0;
	m_stride = 0;
}

void* CSlotPool::Take()
{
	if (m_count >= m_capacity)
		return nullptr;
	void* block = m_slots[m_count++];
	// Indexed by address because blocks given back in another order shuffle m_slots.
	m_inUse[(static_cast<uint8_t*>(block) - m_base) / m_stride] = true;
	return block;
}

bool CSlotPool::Contains(const void* block) const
{
	if (m_base == nullptr || block == nullptr)
		return false;
	// std::less orders unrelated pointers consistently, which the built-in < does not promise.
	std::less<const void*> before;
	const void* end = m_base + static_cast<size_t>(m_capacity) * m_stride;
	if (before(block, m_base) || !before(block, end))
		return false;
	// Refuses a pointer into the middle of a block: at stride 32, an offset of 40 leaves 8.
	return (static_cast<const uint8_t*>(block) - m_base) % static_cast<ptrdiff_t>(m_stride) == 0;
}

bool CSlotPool::Give(void* block)
{
	if (!Contains(block))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "slot pool \"%s\" refused a block it does not hold",
		          m_name);
		return false;
	}
	const size_t index = static_cast<size_t>(static_cast<uint8_t*>(block) - m_base) / m_stride;
	if (!m_inUse[index] || m_count == 0)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "slot pool \"%s\" refused a block that is not in use",
		          m_name);
		return false;
	}
	m_inUse[index] = false;
	m_slots[--m_count] = block;
	return true;
}

bool CLockedPool::Init(int count, size_t blockSize, size_t alignment, const char* name)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	return m_pool.Init(count, blockSize, alignment, name);
}

void CLockedPool::Destroy()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	m_pool.Destroy();
}

void* CLockedPool::Take()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	return m_pool.Take();
}

bool CLockedPool::Give(void* block)
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	return m_pool.Give(block);
}

int CLockedPool::GetCount()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	return m_pool.GetCount();
}

int CLockedPool::GetCapacity()
{
	Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
	return m_pool.GetCapacity();
}

} // namespace Mem
