// Core::CStore<T>: a growable array with contiguous elements.
//
// The block comes from the allocation entry points (16-byte aligned) in the
// caller's heap context. Growth that cannot get memory answers false and
// leaves the store as it was; copying a store copies every element and, like
// the standard containers, throws std::bad_alloc when the copy cannot get
// memory. One thread at a time.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/mem_alloc.h"

namespace Core
{

template <typename T> class CStore
{
	static_assert(alignof(T) <= 16, "store blocks are 16-byte aligned");

public:
	static constexpr uint32_t kMaxCount = 0x7FFFFFFFu / sizeof(T);

	CStore() = default;
	CStore(const CStore& other)
	{
		if (!CopyFrom(other))
			throw std::bad_alloc();
	}
	CStore(CStore&& other) noexcept { Swap(other); }
	CStore& operator=(const CStore& other)
	{
		if (this != &other)
		{
			CStore copy(other);
			Swap(copy);
		}
		return *this;
	}
	CStore& operator=(CStore&& other) noexcept
	{
		if (this != &other)
		{
			Free();
			Swap(other);
		}
		return *this;
	}
	virtual ~CStore() { Free(); }

	uint32_t GetSize() const { return m_count; }
	uint32_t GetCapacity() const { return m_capacity; }
	bool IsEmpty() const { return m_count == 0; }
	T* GetData() { return m_data; }
	const T* GetData() const { return m_data; }

	// Unchecked: the index must be below GetSize().
	T& operator[](uint32_t index) { return m_data[index]; }
	const T& operator[](uint32_t index) const { return m_data[index]; }
	// Null for an index out of range.
	T* At(uint32_t index) { return index < m_count ? &m_data[index] : nullptr; }
	const T* At(uint32_t index) const { return index < m_count ? &m_data[index] : nullptr; }

	T* begin() { return m_data; }
	T* end() { return m_data + m_count; }
	const T* begin() const { return m_data; }
	const T* end() const { return m_data + m_count; }

	// Makes room for `capacity` elements; never shrinks.
	bool Reserve(uint32_t capacity)
	{
		if (capacity <= m_capacity)
			return true;
		if (capacity > kMaxCount)
			return false;
		T* block = static_cast<T*>(Mem::AlignedAlloc(size_t(capacity) * sizeof(T)));
		if (block == nullptr)
			return false;
		for (uint32_t i = 0; i < m_count; ++i)
		{
			new (&block[i]) T(std::move_if_noexcept(m_data[i]));
			m_data[i].~T();
		}
		Mem::AlignedFree(m_data);
		m_data = block;
		m_capacity = capacity;
		return true;
	}

	// New elements are value-initialised; surplus ones are destroyed.
	bool Resize(uint32_t count)
	{
		if (count > m_capacity && !Reserve(count))
			return false;
		while (m_count > count)
			m_data[--m_count].~T();
		while (m_count < count)
			new (&m_data[m_count++]) T();
		return true;
	}

	bool Add(const T& value) { return Emplace(value); }
	bool Add(T&& value) { return Emplace(std::move(value)); }

	// Removes the element, keeping the order of the rest; false out of range.
	bool RemoveAt(uint32_t index)
	{
		if (index >= m_count)
			return false;
		for (uint32_t i = index; i + 1 < m_count; ++i)
			m_data[i] = std::move(m_data[i + 1]);
		m_data[--m_count].~T();
		return true;
	}

	// Destroys the elements and keeps the block.
	void Clear()
	{
		while (m_count > 0)
			m_data[--m_count].~T();
	}
	// Destroys the elements and frees the block.
	void Free()
	{
		Clear();
		Mem::AlignedFree(m_data);
		m_data = nullptr;
		m_capacity = 0;
	}

	void Swap(CStore& other) noexcept
	{
		std::swap(m_data, other.m_data);
		std::swap(m_count, other.m_count);
		std::swap(m_capacity, other.m_capacity);
	}

private:
	template <typename U> bool Emplace(U&& value)
	{
		if (m_count == m_capacity)
		{
			if (m_count >= kMaxCount)
				return false;
			uint64_t grown = m_capacity < 4 ? 4 : uint64_t(m_capacity) * 2;
			if (grown > kMaxCount)
				grown = kMaxCount;
			// `value` may be an element of this store: build the new element
			// before the old block goes.
			T copy(std::forward<U>(value));
			if (!Reserve(static_cast<uint32_t>(grown)))
				return false;
			new (&m_data[m_count++]) T(std::move(copy));
			return true;
		}
		new (&m_data[m_count++]) T(std::forward<U>(value));
		return true;
	}

	bool CopyFrom(const CStore& other)
	{
		if (other.m_count == 0)
			return true;
		if (!Reserve(other.m_count))
			return false;
		for (uint32_t i = 0; i < other.m_count; ++i)
			new (&m_data[m_count++]) T(other.m_data[i]);
		return true;
	}

	T* m_data = nullptr;
	uint32_t m_count = 0;
	uint32_t m_capacity = 0;
};

} // namespace Core
