// The listener's limits against a seeded attacker, on a clock of the test's own: the real places and hashing queue,
// and the listener's rule for whose place a newcomer takes, driven by a miniature of its loop (a turn takes in a few
// newcomers, then reads the frames that have come, the hashing workers take checks from the queue in its order).
// Each seed mixes crowds of every kind beside one player who signed in long ago and signs in again now and then,
// and every step checks the limits the service promises:
// - the player's connection gives up its place, while its request is on its way or waiting for a worker, only for
//   an address served before the player (a quieter one): never for a newcomer's check or that of an address served
//   since; and its sign-in is answered within a few checks' time;
// - no check goes ahead of the player's that a queue with a perfect memory would put behind it: only those of
//   addresses served before the player, or waiting since before it was served (a newcomer never, however many
//   addresses it comes from and however many the queue has forgotten);
// - what the places visit for any one call is bounded by the connections of one address and one account, whatever
//   the number of places.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "listener.h"

namespace attack_test
{

using Clock = Online::CPlaces::Clock;
using std::chrono::milliseconds;

// The service in miniature: its places, the hashing workers and the time a check takes, a turn of its loop.
constexpr size_t kCap = 32;
constexpr size_t kPerAddress = 8;
constexpr size_t kPerAccount = 4;
constexpr size_t kWorkers = 2;
constexpr milliseconds kHash{20};
constexpr milliseconds kTurn{5};
constexpr size_t kAcceptsPerTurn = 8;
constexpr milliseconds kIdle{30000};
// What any one call of the places may visit: a few entries of each index, and every place of one address and one
// account filed again, twice.
constexpr uint64_t kMostVisited = 2 * (kPerAddress + kPerAccount) + 8;

constexpr uint32_t kPlayer = 0x0b000001;
constexpr int64_t kPlayerAccount = 1;

enum class ECrowd
{
	// Connects and sends nothing.
	Silent,
	// Signs in with a ticket, then keeps a frame begun.
	FrameBegun,
	// Signs in with a ticket, then sends a right-password sign-in the moment each answer comes; eight connections
	// per account.
	QueuedSignIns,
	// Signs in with a ticket, reads, closes and connects again.
	Reopening,
	// As QueuedSignIns, an account of its own for each connection.
	ManyAccounts,
	// One sign-in from each of ever new addresses (first those the queue has forgotten).
	ManyAddresses,
	Kinds,
};

struct SJob
{
	uint64_t connection = 0;
};

struct SAgent
{
	ECrowd crowd = ECrowd::Silent;
	bool player = false;
	uint32_t from = 0;
	int64_t account = 0;
	uint64_t connection = 0;
	// Its next frame arrives whole at this turn (max: none on its way); a password check or a ticket request.
	Clock::time_point frameAt = Clock::time_point::max();
	bool checksPassword = false;
	// The player's: when its call began, and when its next one begins.
	Clock::time_point callBegan;
	Clock::time_point nextCall;
	bool waiting = false;
};

struct SConnection
{
	size_t agent = 0;
	uint32_t from = 0;
	Clock::time_point deadline = Clock::time_point::max();
	bool withWorkers = false;
};

struct SRunning
{
	uint64_t connection = 0;
	uint32_t from = 0;
	uint64_t turn = 0;
	Clock::time_point done;
};

class CAttack
{
public:
	CAttack(uint32_t seed, std::vector<size_t> crowds, milliseconds playerPeriod, size_t servedBefore)
	    : m_places(Rules()), m_random(seed), m_playerPeriod(playerPeriod), m_servedBefore(servedBefore)
	{
		// The player signed in long ago; then as many other addresses as the seed says were served once each.
		Serve(kPlayer, true);
		for (uint32_t i = 0; i < servedBefore; ++i)
			Serve(kFresh + i, false);
		SAgent player;
		player.player = true;
		player.from = kPlayer;
		player.account = kPlayerAccount;
		player.nextCall = m_now;
		m_agents.push_back(player);
		int64_t account = 100;
		uint32_t address = 0x0c000000;
		for (size_t kind = 0; kind < crowds.size(); ++kind)
		{
			// A crowd of three addresses or of an address each, as the seed says.
			const bool few = m_random() % 2 == 0;
			for (size_t i = 0; i < crowds[kind]; ++i)
			{
				SAgent agent;
				agent.crowd = static_cast<ECrowd>(kind);
				agent.from = address + static_cast<uint32_t>(few ? i % 3 : i);
				agent.account = account + static_cast<int64_t>(agent.crowd == ECrowd::QueuedSignIns ? i / 8 : i);
				m_agents.push_back(agent);
			}
			account += 1000;
			address += 0x10000;
		}
	}

	void Run(size_t turns)
	{
		for (size_t turn = 0; turn < turns && !::testing::Test::HasFatalFailure(); ++turn)
		{
			m_now += kTurn;
			Workers();
			Deadlines();
			Accept();
			Frames();
		}
		EXPECT_GT(m_calls, 0) << "the player made no call";
	}
	Clock::duration LongestWait() const { return m_longest; }

private:
	static Online::SPlaceRules Rules()
	{
		Online::SPlaceRules rules;
		rules.perAccount = kPerAccount;
		return rules;
	}
	static constexpr uint32_t kFresh = 0x0d000000;

	// A call of the places, its cost checked.
	template <typename Call> auto Places(Call&& call)
	{
		const uint64_t before = m_places.Visited();
		struct SCheck
		{
			const Online::CPlaces& places;
			uint64_t before;
			~SCheck() { EXPECT_LE(places.Visited() - before, kMostVisited); }
		} check{m_places, before};
		return call();
	}

	// One check taken from the queue (or, before the run, pushed and taken at once), with the perfect memory's turn.
	uint64_t Serve(uint32_t from, bool proven)
	{
		m_queue.Push(from, SJob{});
		uint64_t turn = 0;
		m_queue.Pop(&turn);
		if (proven)
			m_queue.Proven(from, turn);
		m_served[from] = turn;
		m_serves = turn;
		return turn;
	}
	// Where a queue that never forgets files the address's check: at its last turn, or, never served, at the turn
	// when it began waiting.
	uint64_t PerfectTurn(uint32_t from) const
	{
		const auto served = m_served.find(from);
		return served != m_served.end() ? served->second : m_waitingSince.at(from);
	}

	void Workers()
	{
		for (auto running = m_running.begin(); running != m_running.end();)
		{
			if (running->done > m_now)
			{
				++running;
				continue;
			}
			const SRunning done = *running;
			running = m_running.erase(running);
			// Every crowd's sign-in is right but for the many addresses', which are wrong half the time.
			SAgent& agent = m_agents[m_connections.at(done.connection).agent];
			const bool right = agent.crowd != ECrowd::ManyAddresses || agent.player || m_random() % 2 == 0;
			if (right)
			{
				m_queue.Proven(done.from, done.turn);
				Places([&] { return m_places.SignIn(done.connection, agent.account); });
			}
			Answered(done.connection);
		}
		while (m_running.size() < kWorkers && !m_queue.Empty())
		{
			uint64_t turn = 0;
			const SJob job = m_queue.Pop(&turn);
			SConnection& connection = m_connections.at(job.connection);
			const uint32_t from = connection.from;
			if (m_playerWaiting && job.connection != m_agents[0].connection)
			{
				EXPECT_LE(PerfectTurn(from), m_served.at(kPlayer))
				    << "a check of an address served after the player, or of a newcomer come since, went ahead of it";
			}
			if (--m_waiting[from] == 0)
			{
				m_waiting.erase(from);
				m_waitingSince.erase(from);
			}
			else
				m_waitingSince[from] = turn;
			m_served[from] = turn;
			m_serves = turn;
			if (job.connection == m_agents[0].connection)
				m_playerWaiting = false;
			m_running.push_back({job.connection, from, turn, m_now + kHash});
		}
	}

	// The answer has left: the client's next step.
	void Answered(uint64_t id)
	{
		SConnection& connection = m_connections.at(id);
		connection.withWorkers = false;
		Places([&] { m_places.Busy(id, false); });
		Places([&] { m_places.Idle(id, m_now); });
		connection.deadline = m_now + kIdle;
		SAgent& agent = m_agents[connection.agent];
		if (agent.player)
		{
			if (agent.checksPassword)
			{
				m_longest = std::max(m_longest, m_now - agent.callBegan);
				++m_calls;
				agent.waiting = false;
				agent.nextCall = m_now + m_playerPeriod;
				Close(id);
			}
			return;
		}
		switch (agent.crowd)
		{
		case ECrowd::FrameBegun:
			// The next frame begun as the answer arrives, and never ended.
			connection.deadline = Places([&] { return m_places.Hold(id, m_now); });
			break;
		case ECrowd::QueuedSignIns:
		case ECrowd::ManyAccounts:
			Send(agent, true);
			break;
		case ECrowd::Reopening:
		case ECrowd::ManyAddresses:
			Close(id);
			break;
		default:
			break;
		}
	}

	void Deadlines()
	{
		std::vector<uint64_t> ended;
		for (const auto& [id, connection] : m_connections)
			if (!connection.withWorkers && connection.deadline <= m_now)
				ended.push_back(id);
		for (const uint64_t id : ended)
			Close(id);
	}

	void Close(uint64_t id)
	{
		const auto found = m_connections.find(id);
		SAgent& agent = m_agents[found->second.agent];
		if (agent.player && agent.waiting)
			ADD_FAILURE() << "the player's connection was closed before its call was answered";
		agent.connection = 0;
		agent.frameAt = Clock::time_point::max();
		Places([&] { m_places.Remove(id); });
		m_connections.erase(found);
	}

	void Accept()
	{
		std::vector<size_t> order;
		for (size_t i = 0; i < m_agents.size(); ++i)
			if (m_agents[i].connection == 0 && (!m_agents[i].player || m_agents[i].nextCall <= m_now))
				order.push_back(i);
		std::shuffle(order.begin(), order.end(), m_random);
		for (size_t taken = 0; taken < std::min(order.size(), kAcceptsPerTurn); ++taken)
		{
			SAgent& agent = m_agents[order[taken]];
			if (agent.crowd == ECrowd::ManyAddresses && !agent.player)
			{
				// Addresses the queue has forgotten, then new ones.
				if (m_nextFresh + Online::CFairQueue<SJob>::kRemembered >= m_servedBefore &&
				    m_nextFresh < m_servedBefore)
					m_nextFresh = static_cast<uint32_t>(m_servedBefore);
				agent.from = kFresh + m_nextFresh++;
			}
			if (!Connect(order[taken]))
			{
				if (agent.player)
					ADD_FAILURE() << "the player's connection was refused";
				continue;
			}
			if (agent.player)
			{
				agent.waiting = true;
				agent.callBegan = m_now;
				Send(agent, true);
			}
			else if (agent.crowd == ECrowd::ManyAddresses)
				Send(agent, true);
			else if (agent.crowd != ECrowd::Silent)
				Send(agent, false);
		}
	}

	bool Connect(size_t index)
	{
		SAgent& agent = m_agents[index];
		if (m_places.At(agent.from) >= kPerAddress)
			return false;
		if (m_connections.size() >= kCap)
		{
			const std::optional<uint64_t> candidate = m_places.ToFree(m_now);
			const std::optional<uint64_t> victim =
			    Places([&] { return Online::PlaceToTake(m_places, m_queue, m_now); });
			if (!victim)
				return false;
			if (*victim == m_agents[0].connection && m_agents[0].waiting)
				PlayerLosesItsPlace(candidate);
			SConnection& closed = m_connections.at(*victim);
			if (closed.withWorkers)
			{
				// Its check was dropped from the queue; one begun is never dropped.
				for (const SRunning& running : m_running)
					EXPECT_NE(running.connection, *victim) << "a check begun lost its place";
				if (--m_waiting[closed.from] == 0)
				{
					m_waiting.erase(closed.from);
					m_waitingSince.erase(closed.from);
				}
				if (m_agents[closed.agent].player)
					m_playerWaiting = false;
			}
			Close(*victim);
		}
		const uint64_t id = m_nextId++;
		Places([&] { m_places.Add(id, agent.from, m_now); });
		m_connections[id] = {index, agent.from, m_now + Rules().firstFrame, false};
		agent.connection = id;
		return true;
	}

	// The player's place goes to a newcomer: only for a connection of an address served before the player, or when
	// every other place is a check begun or one of such an address; never for a newcomer's check or that of an address
	// served since the player. Its client calls again.
	void PlayerLosesItsPlace(const std::optional<uint64_t>& candidate)
	{
		SAgent& player = m_agents[0];
		const uint64_t playerTurn = m_served.at(kPlayer);
		if (m_connections.at(player.connection).withWorkers)
		{
			if (candidate)
			{
				const auto served = m_served.find(m_places.Find(*candidate)->from);
				EXPECT_TRUE(served != m_served.end() && served->second < playerTurn)
				    << "the player's check dropped for a connection of a newcomer or of an address served since";
			}
		}
		else
			for (const auto& [from, count] : m_waiting)
				EXPECT_LE(PerfectTurn(from), playerTurn)
				    << "the player's new connection closed while a newcomer's check, or one of an address served "
				       "since the player, waits";
		player.waiting = false;
		player.nextCall = m_now;
	}

	// The agent's next frame, whole one turn from now.
	void Send(SAgent& agent, bool checksPassword)
	{
		agent.frameAt = m_now + kTurn;
		agent.checksPassword = checksPassword;
	}

	void Frames()
	{
		for (size_t index = 0; index < m_agents.size(); ++index)
		{
			SAgent& agent = m_agents[index];
			if (agent.connection == 0 || agent.frameAt > m_now)
				continue;
			agent.frameAt = Clock::time_point::max();
			const uint64_t id = agent.connection;
			SConnection& connection = m_connections.at(id);
			Places([&] { m_places.Release(id, m_now); });
			Places([&] { m_places.Spoke(id); });
			if (!agent.checksPassword)
			{
				// A request with a live ticket, answered at once by the other workers.
				Places([&] { return m_places.SignIn(id, agent.account); });
				Answered(id);
				continue;
			}
			const Online::CPlaces::SPlace& place = *m_places.Find(id);
			const int64_t account = place.signedIn ? place.account : 0;
			if (m_queue.Waiting(agent.from) >= m_limits.hashWaitingPerAddress ||
			    (account != 0 && m_queue.WaitingFor(account) >= m_limits.hashWaitingPerAccount))
			{
				EXPECT_FALSE(agent.player) << "the player's sign-in was refused";
				Answered(id);
				continue;
			}
			Places([&] { m_places.Busy(id, true); });
			connection.withWorkers = true;
			if (m_waiting[agent.from]++ == 0)
				m_waitingSince[agent.from] = m_serves;
			m_queue.Push(agent.from, SJob{id}, account);
			if (agent.player)
				m_playerWaiting = true;
		}
	}

	// The listener's bounds on the checks waiting.
	const Online::SListenerSettings m_limits;
	Online::CPlaces m_places;
	Online::CFairQueue<SJob> m_queue;
	std::mt19937 m_random;
	milliseconds m_playerPeriod;
	size_t m_servedBefore;
	Clock::time_point m_now = Clock::time_point{} + std::chrono::hours(1);
	std::vector<SAgent> m_agents;
	std::unordered_map<uint64_t, SConnection> m_connections;
	std::vector<SRunning> m_running;
	uint64_t m_nextId = 1;
	uint32_t m_nextFresh = 0;
	// The perfect memory: each address's last turn, and since when the ones waiting have waited.
	std::unordered_map<uint32_t, uint64_t> m_served;
	std::unordered_map<uint32_t, size_t> m_waiting;
	std::unordered_map<uint32_t, uint64_t> m_waitingSince;
	uint64_t m_serves = 0;
	bool m_playerWaiting = false;
	int m_calls = 0;
	Clock::duration m_longest{};
};

TEST(OnlineAttack, NoMixOfCrowdsStepsRoundTheLimits)
{
	constexpr uint32_t kSeeds = 6;
	for (uint32_t seed = 1; seed <= kSeeds; ++seed)
	{
		std::mt19937 pick(seed);
		std::vector<size_t> crowds(static_cast<size_t>(ECrowd::Kinds));
		for (size_t& size : crowds)
			size = pick() % 4 == 0 ? 0 : pick() % 40;
		const milliseconds period{2000 + pick() % 2000};
		// The player forgotten by the addresses' memory (served before more addresses than it keeps) or not.
		const size_t servedBefore = pick() % 2 == 0 ? 0 : Online::CFairQueue<SJob>::kRemembered + pick() % 2000;
		SCOPED_TRACE(::testing::Message() << "seed " << seed);
		CAttack attack(seed, crowds, period, servedBefore);
		attack.Run(2000);
		// Beside crowds busier than it, the player's sign-in waits for a worker and a few quieter checks.
		EXPECT_LE(attack.LongestWait(), 8 * kHash);
		if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
			return;
	}
}

} // namespace attack_test
