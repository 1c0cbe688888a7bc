// A queue of items from many addresses that serves first the address whose last turn is the oldest: each address keeps
// its own items in the order they came, and of the addresses with items waiting the one served longest ago takes the
// next turn. An address that keeps the queue busy has always had a turn just now, so a request from a quiet address
// is served next, however many addresses are busy and however many items each has queued.
//
// An address the queue has never served, or has forgotten, is filed at the newest turn: behind every address waiting
// when it came, so no newcomer, however many addresses it comes from, goes ahead of one the queue has served. The queue
// remembers the last turns of at most kRemembered addresses, forgetting the ones served longest ago; apart from
// those it remembers kRememberedProven addresses where an item proved its owner (a password checked and right, told
// by Proven), which only such proofs push out: a flood of addresses that prove nothing makes the queue forget only
// each other, never a player who has signed in.
//
// It counts the items waiting per address and per account (given with each item, 0 for none) so that its owner can
// bound both, and gives up the item it would serve last (DropLast) to make room. Not thread-safe: its owner holds the
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Online
{

template <typename T> class CFairQueue
{
public:
	static constexpr size_t kRemembered = 4096;
	static constexpr size_t kRememberedProven = 65536;

	void Push(uint32_t from, T item, int64_t account = 0)
	{
		SLane& lane = m_waiting[from];
		if (lane.empty())
			Enter(from);
		lane.push_back({std::move(item), account});
		if (account != 0)
			++m_perAccount[account];
		++m_size;
	}
	bool Empty() const { return m_size == 0; }
	size_t Size() const { return m_size; }
	// The items waiting from the address, and of the account.
	size_t Waiting(uint32_t from) const
	{
		const auto found = m_waiting.find(from);
		return found == m_waiting.end() ? 0 : found->second.size();
	}
	size_t WaitingFor(int64_t account) const
	{
		const auto found = m_perAccount.find(account);
		return found == m_perAccount.end() ? 0 : found->second;
	}
	// The oldest item of the address served longest ago; the queue must not be empty. `turn` (when given) is the turn
	// it was served at, for Proven.
	T Pop(uint64_t* turn = nullptr)
	{
		const auto next = m_turns.begin();
		const uint32_t from = next->second;
		m_turns.erase(next);
		const auto found = m_waiting.find(from);
		SLane& lane = found->second;
		T item = Take(lane.front());
		lane.pop_front();
		const uint64_t served = Served(from);
		if (turn != nullptr)
			*turn = served;
		if (lane.empty())
			m_waiting.erase(found);
		else
			Enter(from);
		return item;
	}
	// The item the queue would serve last (the newest of the address whose turn is the newest), taken out; none when
	// empty.
	std::optional<T> DropLast()
	{
		if (m_turns.empty())
			return std::nullopt;
		const auto last = std::prev(m_turns.end());
		const uint32_t from = last->second;
		const auto found = m_waiting.find(from);
		SLane& lane = found->second;
		T item = Take(lane.back());
		lane.pop_back();
		if (lane.empty())
		{
			m_turns.erase(last);
			m_waiting.erase(found);
		}
		return item;
	}
	// True when an item from the address, filed now, would go ahead of the item the queue would serve last: the
	// address was served before that item's (an address the queue does not know never is).
	bool AheadOfLast(uint32_t from) const
	{
		return !m_turns.empty() && TurnOf(from) < std::prev(m_turns.end())->first.first;
	}
	// An item served from the address at `turn` proved its owner: the address is remembered apart from the others.
	void Proven(uint32_t from, uint64_t turn) { m_proven.Note(from, turn, true); }
	void Clear()
	{
		m_waiting.clear();
		m_turns.clear();
		m_lastTurn.Clear();
		m_proven.Clear();
		m_perAccount.clear();
		m_size = 0;
	}

private:
	struct SItem
	{
		T item;
		int64_t account = 0;
	};
	using SLane = std::deque<SItem>;

	T Take(SItem& waiting)
	{
		if (waiting.account != 0)
			if (const auto count = m_perAccount.find(waiting.account); --count->second == 0)
				m_perAccount.erase(count);
		--m_size;
		return std::move(waiting.item);
	}
	// An address that has items waiting takes its place among the turns: behind those served before it, ahead of
	// those served since; one the queue does not remember, at the newest turn (those in the order they came).
	void Enter(uint32_t from) { m_turns.emplace(std::pair(TurnOf(from), ++m_entries), from); }
	uint64_t TurnOf(uint32_t from) const
	{
		if (const std::optional<uint64_t> last = m_lastTurn.Find(from))
			return *last;
		if (const std::optional<uint64_t> proven = m_proven.Find(from))
			return *proven;
		return m_served;
	}
	uint64_t Served(uint32_t from)
	{
		const uint64_t turn = ++m_served;
		m_lastTurn.Note(from, turn, true);
		m_proven.Note(from, turn, false);
		return turn;
	}

	// The last turns of at most a number of addresses, forgetting the one whose turn is the oldest.
	class CTurnMemory
	{
	public:
		explicit CTurnMemory(size_t capacity) : m_capacity(capacity) {}
		std::optional<uint64_t> Find(uint32_t from) const
		{
			const auto found = m_turnOf.find(from);
			return found == m_turnOf.end() ? std::nullopt : std::optional<uint64_t>(found->second);
		}
		// The address's turn is now `turn`, unless it is remembered at a newer one; an address it does not
		// remember is taken in only when `add` is set.
		void Note(uint32_t from, uint64_t turn, bool add)
		{
			const auto found = m_turnOf.find(from);
			if (found != m_turnOf.end())
			{
				if (found->second >= turn)
					return;
				m_byTurn.erase(found->second);
				found->second = turn;
			}
			else if (!add)
				return;
			else
				m_turnOf.emplace(from, turn);
			m_byTurn.emplace(turn, from);
			if (m_turnOf.size() > m_capacity)
			{
				const auto oldest = m_byTurn.begin();
				m_turnOf.erase(oldest->second);
				m_byTurn.erase(oldest);
			}
		}
		void Clear()
		{
			m_turnOf.clear();
			m_byTurn.clear();
		}

	private:
		std::unordered_map<uint32_t, uint64_t> m_turnOf;
		std::map<uint64_t, uint32_t> m_byTurn;
		size_t m_capacity;
	};

	std::unordered_map<uint32_t, SLane> m_waiting;
	// The addresses with items waiting, by (their last turn, when they entered).
	std::map<std::pair<uint64_t, uint64_t>, uint32_t> m_turns;
	// The remembered addresses' last turns.
	CTurnMemory m_lastTurn{kRemembered};
	// The addresses where an item proved its owner, with their last turns.
	CTurnMemory m_proven{kRememberedProven};
	// Items waiting per account.
	std::unordered_map<int64_t, size_t> m_perAccount;
	uint64_t m_served = 0;
	uint64_t m_entries = 0;
	size_t m_size = 0;
};

} // namespace Online
