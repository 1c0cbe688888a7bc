// A queue of items from many addresses that serves first the address whose last turn is the oldest: each address keeps
// its own items in the order they came, and of the addresses with items waiting the one served longest ago (or never)
// takes the next turn. An address that keeps the queue busy has always had a turn just now, so a request from a quiet
// address is served next, however many addresses are busy and however many items each has queued.
//
// The queue remembers the last turns of at most kRemembered addresses; past that it forgets the ones served longest
// ago. A forgotten address counts as never served, which keeps the order: its last turn was older than that of every
// address still remembered. Not thread-safe: its owner holds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace Online
{

template <typename T> class CFairQueue
{
public:
	static constexpr size_t kRemembered = 4096;

	void Push(uint32_t from, T item)
	{
		std::deque<T>& waiting = m_waiting[from];
		if (waiting.empty())
			Enter(from);
		waiting.push_back(std::move(item));
		++m_size;
	}
	bool Empty() const { return m_size == 0; }
	size_t Size() const { return m_size; }
	// The oldest item of the address served longest ago; the queue must not be empty.
	T Pop()
	{
		const auto next = m_turns.begin();
		const uint32_t from = next->second;
		m_turns.erase(next);
		const auto found = m_waiting.find(from);
		T item = std::move(found->second.front());
		found->second.pop_front();
		--m_size;
		Served(from);
		if (found->second.empty())
			m_waiting.erase(found);
		else
			Enter(from);
		return item;
	}
	void Clear()
	{
		m_waiting.clear();
		m_turns.clear();
		m_lastTurn.clear();
		m_byTurn.clear();
		m_size = 0;
	}

private:
	// An address that has items waiting takes its place among the turns: behind those served before it, ahead of
	// those served since (turn 0 for one never served, or forgotten; those in the order they came).
	void Enter(uint32_t from)
	{
		const auto last = m_lastTurn.find(from);
		m_turns.emplace(std::pair(last == m_lastTurn.end() ? 0 : last->second, ++m_entries), from);
	}
	void Served(uint32_t from)
	{
		const uint64_t turn = ++m_served;
		const auto [last, added] = m_lastTurn.try_emplace(from, turn);
		if (!added)
		{
			m_byTurn.erase(last->second);
			last->second = turn;
		}
		m_byTurn.emplace(turn, from);
		if (m_lastTurn.size() > kRemembered)
		{
			const auto oldest = m_byTurn.begin();
			m_lastTurn.erase(oldest->second);
			m_byTurn.erase(oldest);
		}
	}

	std::unordered_map<uint32_t, std::deque<T>> m_waiting;
	// The addresses with items waiting, by (their last turn, when they entered).
	std::map<std::pair<uint64_t, uint64_t>, uint32_t> m_turns;
	// The remembered addresses' last turns, and the same by turn (to forget the oldest).
	std::unordered_map<uint32_t, uint64_t> m_lastTurn;
	std::map<uint64_t, uint32_t> m_byTurn;
	uint64_t m_served = 0;
	uint64_t m_entries = 0;
	size_t m_size = 0;
};

} // namespace Online
