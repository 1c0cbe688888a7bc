// Core::CString<Ch, Kind>: an owned, zero-terminated text whose characters
// live in a 16-byte aligned block from the allocation entry points. `Kind`
// only tells string types apart; the engine uses CString<char, 0>. Copies
// throw std::bad_alloc when they cannot get memory; Set answers false and
// keeps the old text.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "core/mem_alloc.h"

namespace Core
{

template <typename Ch, int Kind = 0> class CString
{
public:
	CString() = default;
	explicit CString(const Ch* text)
	{
		if (!Set(text))
			throw std::bad_alloc();
	}
	CString(const CString& other)
	{
		if (!Set(other.m_data, other.m_length))
			throw std::bad_alloc();
	}
	CString(CString&& other) noexcept
	    : m_data(std::exchange(other.m_data, nullptr)), m_length(std::exchange(other.m_length, 0))
	{
	}
	CString& operator=(const CString& other)
	{
		if (this != &other && !Set(other.m_data, other.m_length))
			throw std::bad_alloc();
		return *this;
	}
	CString& operator=(CString&& other) noexcept
	{
		std::swap(m_data, other.m_data);
		std::swap(m_length, other.m_length);
		return *this;
	}
	virtual ~CString() { Mem::AlignedFree(m_data); }

	// Null text gives the empty string.
	bool Set(const Ch* text) { return Set(text, text != nullptr ? Length(text) : 0); }
	bool Set(const Ch* text, size_t length)
	{
		if (text == nullptr || length == 0)
		{
			Clear();
			return true;
		}
		if (length >= (size_t(1) << 31) / sizeof(Ch))
			return false;
		auto* block = static_cast<Ch*>(Mem::AlignedAlloc((length + 1) * sizeof(Ch)));
		if (block == nullptr)
			return false;
		std::memcpy(block, text, length * sizeof(Ch));
		block[length] = Ch(0);
		Mem::AlignedFree(m_data);
		m_data = block;
		m_length = length;
		return true;
	}
	void Clear()
	{
		Mem::AlignedFree(m_data);
		m_data = nullptr;
		m_length = 0;
	}

	// Never null.
	const Ch* GetString() const { return m_data != nullptr ? m_data : kEmpty; }
	size_t GetLength() const { return m_length; }
	bool IsEmpty() const { return m_length == 0; }

	friend bool operator==(const CString& a, const CString& b)
	{
		return a.m_length == b.m_length && std::memcmp(a.GetString(), b.GetString(), a.m_length * sizeof(Ch)) == 0;
	}

private:
	static size_t Length(const Ch* text)
	{
		size_t length = 0;
		while (text[length] != Ch(0))
			++length;
		return length;
	}

	static constexpr Ch kEmpty[1] = {Ch(0)};

	Ch* m_data = nullptr;
	size_t m_length = 0;
};

} // namespace Core
