// Core::CSmallVector: a list of plain values that keeps its first N in place and moves them to the heap only when
// the (N+1)th comes. Code that runs every frame gathers its few items here (the event types of a launch, the
// elements of a script array literal) so that the common case allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace Core
{

template <typename T, size_t N> class CSmallVector
{
	static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
	void PushBack(const T& item)
	{
		if (m_more.empty() && m_count < N)
		{
			m_few[m_count++] = item;
			return;
		}
		if (m_more.empty())
			m_more.assign(m_few.begin(), m_few.end());
		m_more.push_back(item);
	}

	// The items in the order they came; valid until the next PushBack.
	std::span<T> Items() { return m_more.empty() ? std::span<T>(m_few.data(), m_count) : std::span<T>(m_more); }
	std::span<const T> Items() const
	{
		return m_more.empty() ? std::span<const T>(m_few.data(), m_count) : std::span<const T>(m_more);
	}
	size_t Size() const { return m_more.empty() ? m_count : m_more.size(); }

private:
	std::array<T, N> m_few{};
	size_t m_count = 0;
	std::vector<T> m_more;
};

} // namespace Core
