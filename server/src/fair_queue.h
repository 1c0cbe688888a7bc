// A queue of items from many addresses, served one address at a time in turn: each address keeps its own items in
// the order they came, and an address with items waiting takes its turn behind those that were waiting before it.
// So a request from a quiet address waits behind at most one item of each other address, however many one address
// (or a few) has queued. Not thread-safe: its owner holds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

namespace Online
{

template <typename T> class CFairQueue
{
public:
	void Push(uint32_t from, T item)
	{
		std::deque<T>& waiting = m_waiting[from];
		if (waiting.empty())
			m_turns.push_back(from);
		waiting.push_back(std::move(item));
		++m_size;
	}
	bool Empty() const { return m_size == 0; }
	size_t Size() const { return m_size; }
	// The oldest item of the address whose turn it is; the queue must not be empty.
	T Pop()
	{
		const uint32_t from = m_turns.front();
		m_turns.pop_front();
		const auto found = m_waiting.find(from);
		T item = std::move(found->second.front());
		found->second.pop_front();
		if (found->second.empty())
			m_waiting.erase(found);
		else
			m_turns.push_back(from);
		--m_size;
		return item;
	}
	void Clear()
	{
		m_waiting.clear();
		m_turns.clear();
		m_size = 0;
	}

private:
	std::unordered_map<uint32_t, std::deque<T>> m_waiting;
	// The addresses with items waiting, in the order of their turns.
	std::deque<uint32_t> m_turns;
	size_t m_size = 0;
};

} // namespace Online
