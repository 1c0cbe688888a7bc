// What a server admits from peers it holds no connection with: a few datagrams a second per host from a bounded
// table, and, at its caps, answers without a connection that only the peer's own connection traffic turns into one,
// in places that requests do not take. Times come from the test's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "log_capture.h"
#include "net_rig.h"

namespace NetAdmissionTests
{

using NetTestSupport::CSimNetwork;

Host::SNetAddress Peer(uint32_t host, uint16_t port = 5000) { return Host::Ipv4Address(0x7f000000 + host, port); }

// Each step: at `at` ms, `count` datagrams from `host`; how many pass.
TEST(NetAdmission, HostRateLimiterAllowsABurstThenARate)
{
	struct SStep
	{
		uint32_t at;
		uint32_t host;
		int count;
		int allowed;
	};
	const SStep steps[] = {
	    {0, 1, 10, 4},    // the burst of 4
	    {0, 2, 2, 2},     // another host has its own
	    {250, 1, 3, 0},   // 2 a second: half a datagram after 250 ms
	    {500, 1, 3, 1},   // one after 500 ms
	    {10500, 1, 9, 4}, // a long silence refills the burst, no more
	    {10500, 1, 1, 0},
	};
	Net::HostRateLimiter limiter(8, 4, 2);
	for (const SStep& step : steps)
	{
		int allowed = 0;
		for (int i = 0; i < step.count; ++i)
			allowed += limiter.Allow(Peer(step.host, static_cast<uint16_t>(5000 + i)), 1000 + step.at) ? 1 : 0;
		EXPECT_EQ(allowed, step.allowed) << "at " << step.at << " host " << step.host;
	}
}

// A flood from more hosts than the table holds keeps the table at its size; the hosts pushed out are those seen
// longest ago, so a host that keeps knocking keeps its count.
TEST(NetAdmission, HostRateLimiterTableIsBounded)
{
	Net::HostRateLimiter limiter(16, 2, 1);
	uint32_t now = 1000;
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(limiter.Allow(Peer(1), now), i < 2);
	for (uint32_t host = 2; host < 500; ++host)
	{
		++now;
		limiter.Allow(Peer(host), now);
		if (host % 8 == 0)
		{
			EXPECT_FALSE(limiter.Allow(Peer(1), now)) << host;
		}
		EXPECT_LE(limiter.Size(), 16u);
	}
}

// 5,000 hosts taken in turn, each twice as often as its rate, through a table of 4,096, and one host seen once a second
// all along. No call looks at more than a few entries (each newcomer walked the whole table for the host seen longest
// ago), every host is held to its burst and rate through its entry and the hosts left out to the shared buckets'
// (each newcomer took the entry of the host seen longest ago with a fresh burst, so every knock of the crowd was
// taken), the host seen once a second is taken each time, and a newcomer that knocks twice a second from 2 s in, with
// no entry to take, is taken through the shared buckets.
TEST(NetAdmission, HostRateLimiterHoldsItsLimitsForMoreHostsThanItsTable)
{
	constexpr uint32_t kHosts = 5000;
	constexpr uint32_t kSeconds = 10;
	const uint32_t burst = Net::App::kStrangerBurst;
	const uint32_t perSecond = Net::App::kStrangerPerSecond;
	Net::HostRateLimiter limiter(Net::App::kStrangerHosts, burst, perSecond, 0x5eed);
	const Host::SNetAddress steady = Peer(0x10000);
	const Host::SNetAddress newcomer = Peer(0x10001);
	int newcomerTaken = 0;
	std::vector<uint32_t> taken(kHosts, 0);
	size_t mostVisited = 0;
	int steadyRefused = 0;
	uint32_t next = 0;
	const uint32_t perMs = kHosts * 2 * perSecond / 1000;
	for (uint32_t ms = 0; ms < kSeconds * 1000; ++ms)
	{
		const uint32_t now = 1000 + ms;
		if (ms % 1000 == 0)
		{
			steadyRefused += limiter.Allow(steady, now) ? 0 : 1;
			mostVisited = std::max(mostVisited, limiter.LastVisited());
		}
		if (ms >= 2000 && ms % 500 == 250)
		{
			newcomerTaken += limiter.Allow(newcomer, now) ? 1 : 0;
			mostVisited = std::max(mostVisited, limiter.LastVisited());
		}
		for (uint32_t i = 0; i < perMs; ++i, next = (next + 1) % kHosts)
		{
			const uint64_t shared = limiter.SharedTaken();
			taken[next] += limiter.Allow(Peer(0x20000 + next), now) && limiter.SharedTaken() == shared ? 1 : 0;
			mostVisited = std::max(mostVisited, limiter.LastVisited());
		}
	}
	EXPECT_LE(mostVisited, Net::HostRateLimiter::kMostVisited);
	EXPECT_EQ(steadyRefused, 0);
	EXPECT_GT(newcomerTaken, 0);
	EXPECT_EQ(limiter.Size(), Net::App::kStrangerHosts);
	const uint32_t most = *std::max_element(taken.begin(), taken.end());
	EXPECT_LE(most, burst + perSecond * kSeconds);
	EXPECT_LE(limiter.SharedTaken(),
	          limiter.SharedBuckets() * Net::HostRateLimiter::kSharedScale * (burst + perSecond * kSeconds));
}

// An attacker's seeded mixes of crowds against the rate table, on the test's clock: hosts taken in turn
// beyond the table, forged addresses that each knock once, a few hosts that knock hundreds of times a second, and hosts
// that knock just often enough to keep their entries, beside a host seen once a second since before the flood and a
// newcomer that knocks twice a second. On every call: it looks at no more than kMostVisited entries; the host seen once
// a second is taken; no host is taken through its own entry more often than a table that forgot no one would take it
// (a full burst goes to a newcomer only in place of a host whose allowance was whole again); and what the shared
// buckets took stays within their bursts and rates.
TEST(NetAdmission, HostRateLimiterHoldsItsInvariantsAgainstMixedFloods)
{
	// `count` hosts from `first`, taken in turn, each `milliPerSecond` thousandths of a knock a second.
	struct SCrowd
	{
		uint32_t first;
		uint32_t count;
		uint64_t milliPerSecond;
		uint64_t owed = 0;
		uint32_t next = 0;
	};
	// A table that forgets no host: what the limiter takes from a host through its entry is never more.
	struct SModelHost
	{
		uint32_t milli = 0;
		uint32_t last = 0;
		bool seen = false;
		uint32_t taken = 0;
		uint32_t takenByEntry = 0;
	};
	// The server's burst and rate, in a table an eighth of the server's size, so that a run is short.
	const uint32_t capacity = Net::App::kStrangerHosts / 8;
	const uint32_t burstMilli = Net::App::kStrangerBurst * 1000;
	const uint32_t perSecond = Net::App::kStrangerPerSecond;
	// Hosts are numbered from 0: the host seen once a second, the newcomer, the crowds', then the forged addresses.
	constexpr uint32_t kSteady = 0;
	constexpr uint32_t kNewcomer = 1;
	constexpr uint32_t kRunMs = 3000;
	for (uint32_t seed = 1; seed <= 8; ++seed)
	{
		SCOPED_TRACE("seed " + std::to_string(seed));
		std::mt19937 random(seed);
		const auto draw = [&](uint32_t low, uint32_t high)
		{ return std::uniform_int_distribution<uint32_t>(low, high)(random); };
		Net::HostRateLimiter limiter(capacity, Net::App::kStrangerBurst, perSecond, random());
		std::vector<SCrowd> crowds;
		uint32_t hosts = 2;
		const auto crowd = [&](uint32_t count, uint64_t milliPerSecond)
		{
			crowds.push_back({hosts, count, milliPerSecond});
			hosts += count;
		};
		// More hosts than the table holds in every mix, up to twice as many, taken in turn, each 2 to 16 knocks a
		// second.
		crowd(draw(capacity + 1, 2 * capacity), draw(2000, 16000));
		if (draw(0, 1) == 1)
			crowd(draw(1, 8), 1000u * draw(50, 500));
		if (draw(0, 1) == 1)
			crowd(capacity, 1000u * 1000 / (limiter.ForgetAfterMs() - 100));
		const uint32_t forgedPerSecond = draw(0, 1) == 1 ? draw(200, 2000) : 0;
		uint32_t forged = hosts;

		std::vector<SModelHost> model(hosts + forgedPerSecond * kRunMs / 1000 + 1);
		std::string fault;
		const uint32_t start = 1000;
		const auto knock = [&](uint32_t host, uint32_t now)
		{
			const uint64_t sharedBefore = limiter.SharedTaken();
			const bool allowed = limiter.Allow(Peer(0x10000 + host), now);
			const bool byEntry = allowed && limiter.SharedTaken() == sharedBefore;
			SModelHost& exact = model[host];
			if (!exact.seen)
				exact = SModelHost{burstMilli, now, true};
			exact.milli = static_cast<uint32_t>(
			    std::min<uint64_t>(burstMilli, exact.milli + static_cast<uint64_t>(now - exact.last) * perSecond));
			exact.last = now;
			if (exact.milli >= 1000)
			{
				exact.milli -= 1000;
				++exact.taken;
			}
			exact.takenByEntry += byEntry ? 1 : 0;
			if (!fault.empty())
				return;
			const uint64_t sharedMost = limiter.SharedBuckets() * Net::HostRateLimiter::kSharedScale *
			                            (burstMilli + static_cast<uint64_t>(now - start) * perSecond);
			if (limiter.LastVisited() > Net::HostRateLimiter::kMostVisited)
				fault = "looked at " + std::to_string(limiter.LastVisited()) + " entries";
			else if (host == kSteady && !allowed)
				fault = "the host seen once a second was refused";
			else if (exact.takenByEntry > exact.taken)
				fault = "host " + std::to_string(host) + " taken " + std::to_string(exact.takenByEntry) +
				        " times, a table that forgets no one takes it " + std::to_string(exact.taken);
			else if (limiter.SharedTaken() * 1000 > sharedMost)
				fault = "the shared buckets took " + std::to_string(limiter.SharedTaken());
			else if (limiter.Size() > capacity)
				fault = "the table holds " + std::to_string(limiter.Size());
			if (!fault.empty())
				fault += " at " + std::to_string(now - start) + " ms";
		};

		knock(kSteady, start);
		std::vector<uint32_t> due;
		uint64_t forgedOwed = 0;
		for (uint32_t ms = 0; ms < kRunMs && fault.empty(); ++ms)
		{
			const uint32_t now = start + ms;
			due.clear();
			for (SCrowd& crowd : crowds)
			{
				crowd.owed += crowd.milliPerSecond * crowd.count;
				for (; crowd.owed >= 1000000; crowd.owed -= 1000000, crowd.next = (crowd.next + 1) % crowd.count)
					due.push_back(crowd.first + crowd.next);
			}
			for (forgedOwed += forgedPerSecond; forgedOwed >= 1000; forgedOwed -= 1000)
				due.push_back(forged++);
			if (ms % 1000 == 999)
				due.push_back(kSteady);
			if (ms >= 500 && ms % 500 == 0)
				due.push_back(kNewcomer);
			std::shuffle(due.begin(), due.end(), random);
			for (const uint32_t host : due)
				knock(host, now);
		}
		EXPECT_EQ(fault, "");
	}
}

TEST(NetAdmission, AnsweredPeersLiveTheirTimeAndTheTableIsBounded)
{
	const uint8_t session[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	Net::AnsweredPeers answered(3, 1000);
	EXPECT_TRUE(answered.Add(Peer(1), session, 100));
	EXPECT_FALSE(answered.Add(Peer(1), session, 200)) << "listed already: answered once";
	EXPECT_TRUE(answered.Add(Peer(1, 5001), session, 200)) << "another port is another peer";
	EXPECT_TRUE(answered.Add(Peer(2), session, 300));
	EXPECT_FALSE(answered.Add(Peer(3), session, 400)) << "full: no one is pushed out";
	uint8_t kept[8] = {};
	EXPECT_TRUE(answered.Has(Peer(1), 1099, &kept));
	EXPECT_EQ(kept[7], 8);
	EXPECT_FALSE(answered.Has(Peer(1), 1100)) << "its time ran out";
	EXPECT_TRUE(answered.Add(Peer(3), session, 1150)) << "an expired entry gives its room";
	EXPECT_TRUE(answered.Add(Peer(1), session, 1250)) << "and the expired peer may be answered again";
	EXPECT_LE(answered.Size(), 3u);
	// A peer removed (confirmed) and answered again lives its new time, not the end of its first; many such turns
	// leave the table its room.
	answered.Remove(Peer(1));
	EXPECT_TRUE(answered.Add(Peer(1), session, 1300));
	EXPECT_TRUE(answered.Has(Peer(1), 2299));
	for (uint32_t turn = 0; turn < 100; ++turn)
	{
		answered.Remove(Peer(2));
		EXPECT_TRUE(answered.Add(Peer(2), session, 1400 + turn)) << turn;
	}
	EXPECT_TRUE(answered.Has(Peer(2), 2498));
	EXPECT_FALSE(answered.Has(Peer(2), 2499));
	EXPECT_TRUE(answered.Add(Peer(4), session, 2500)) << "every other entry ran out";
	EXPECT_EQ(answered.Size(), 1u);

	// A full list whose peers are held 1 s: a newcomer takes the place of the one listed longest ago once it has had
	// its second, and of no one listed since.
	Net::AnsweredPeers held(2, 3000, 1000);
	EXPECT_TRUE(held.Add(Peer(1), session, 0));
	EXPECT_TRUE(held.Add(Peer(2), session, 500));
	EXPECT_FALSE(held.Add(Peer(3), session, 999));
	EXPECT_TRUE(held.Add(Peer(3), session, 1000));
	EXPECT_FALSE(held.Has(Peer(1), 1000));
	EXPECT_TRUE(held.Has(Peer(2), 1000));
	EXPECT_FALSE(held.Add(Peer(4), session, 1499));
	EXPECT_TRUE(held.Add(Peer(4), session, 1500));
	EXPECT_TRUE(held.Has(Peer(3), 1500));
	EXPECT_EQ(held.Size(), 2u);
}

// A server of 6 places, 2 of them kept for answered peers, whose owner keeps (does not claim) every connection.
struct SAnsweringServer
{
	struct SEvents final : Net::IConnectionEvents
	{
		void OnDisconnect(Net::Conn&, int) override { ++dropped; }
		bool ClaimsConnection(const Net::Conn&) override { return false; }
		bool KeepsPlace(const Net::Conn&) override { return true; }
		int dropped = 0;
	};

	SAnsweringServer() : manager(Net::SNetServices{clock, network})
	{
		Net::SAppParams params;
		params.kind = Net::AppKind::Server;
		params.connectionLimit = 6;
		params.connectionsPerHost = 4;
		params.claimWindowMs = 5000;
		params.placesKeptForAnswered = 2;
		params.local = Host::LoopbackAddress(Host::NetFamily::V4, 0);
		params.flags = Net::kAppAcceptConnections;
		server = manager.CreateApp(params);
		server->SetConnectionEvents(&events);
		server->SetServerInfoSource([](Net::Conn&, uint8_t(&info)[Net::App::kServerInfoSize]) { info[0] = 0x5a; });
	}

	// A connection request from `from`, read and dispatched; the server answers at its caps as the game's manager
	// does (its handler runs first).
	void Ask(const Host::SNetAddress& from)
	{
		std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
		request.resize(3 + 24);
		network.Listen(from);
		network.Inject(from, server->GetLocalAddress(), request);
		Pass();
	}

	void Pass()
	{
		manager.RunNetPass();
		server->RunTasks();
		manager.RunNetPass();
	}

	int Replies(const Host::SNetAddress& at)
	{
		int replies = 0;
		for (std::vector<uint8_t> datagram; network.Take(at, datagram);)
			replies += !datagram.empty() && datagram[0] == Net::kMsgServerInfo ? 1 : 0;
		return replies;
	}

	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager;
	Net::App* server = nullptr;
	SEvents events;
};

int AnswerAtCapsHandler(Net::MsgRecord& record)
{
	if ((record.flags & Net::kRecordUnconfirmed) && !record.app->MakeRoomToConfirm(record.conn->GetAddress()))
	{
		record.app->AnswerAtCaps(*record.conn,
		                         std::span<const uint8_t>(record.payload, static_cast<size_t>(record.length)));
		return Net::kResultHandled;
	}
	return Net::kResultContinue;
}

// Requests fill the places requests may take (4 of 6) and keep them; a fifth requester is answered without a
// connection, once, and its bare repeats open nothing. When it comes back with sequenced traffic it is confirmed in a
// kept place; the kept places are bounded too (a third answered peer finds none), and no request takes one.
TEST(NetAdmission, APeerAnsweredAtTheCapsComesBackToAKeptPlace)
{
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	host.server->AddHandler(Net::kMsgConnectRequest, &AnswerAtCapsHandler, 3, nullptr, 255);
	for (uint32_t i = 0; i < 4; ++i)
	{
		host.Ask(Peer(10 + i));
		EXPECT_NE(host.server->FindConnection(Peer(10 + i)), nullptr) << i;
		EXPECT_EQ(host.Replies(Peer(10 + i)), 1) << i;
	}
	const std::vector<Host::SNetAddress> late = {Peer(20), Peer(21), Peer(22)};
	for (const Host::SNetAddress& peer : late)
	{
		host.Ask(peer);
		host.Ask(peer);
		EXPECT_EQ(host.server->FindConnection(peer), nullptr);
		EXPECT_EQ(host.Replies(peer), 1) << "answered once";
		EXPECT_TRUE(host.server->IsAnswered(peer));
	}
	EXPECT_EQ(host.events.dropped, 0) << "kept connections keep their places";
	EXPECT_EQ(host.server->CountConnections(), 4);

	// Its connection's own traffic: a numbered datagram with a sequenced message.
	const std::vector<uint8_t> traffic = {
	    Net::kMsgDatagramSequence, 0, 0, Net::kMsgSequenced, 7, 0, 8, 0, 0, 0, 0, 81, 0};
	for (size_t i = 0; i < late.size(); ++i)
	{
		host.network.Inject(late[i], host.server->GetLocalAddress(), traffic);
		host.Pass();
		const Net::Conn* conn = host.server->FindConnection(late[i]);
		EXPECT_EQ(conn != nullptr, i < 2) << i;
		if (conn != nullptr)
		{
			EXPECT_FALSE(conn->GetCreationFlags() & Net::kConnUnconfirmed);
		}
	}
	EXPECT_EQ(host.server->CountConnections(), 6);
	EXPECT_GT(host.server->GetTurnedAwayCount(), 0u);

	// An answer lives its time only.
	EXPECT_TRUE(host.server->IsAnswered(late[2]));
	host.clock.Advance(Net::App::kAnsweredLifetimeMs);
	EXPECT_FALSE(host.server->IsAnswered(late[2]));
}

// Requests from more peers than the answered list holds, at the caps: the list is full of peers answered within the
// last second, then a newcomer is answered in place of the one answered longest ago (a full list took no one until its
// entries ran out, so a flood from more addresses than it held kept every newcomer out) and comes back to a kept place.
TEST(NetAdmission, ANewcomerIsAnsweredWhenMorePeersAskThanTheListHolds)
{
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	host.server->AddHandler(Net::kMsgConnectRequest, &AnswerAtCapsHandler, 3, nullptr, 255);
	for (uint32_t i = 0; i < 4; ++i)
		host.Ask(Peer(10 + i));
	std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
	request.resize(3 + 24);
	const uint32_t flood = static_cast<uint32_t>(Net::App::kMaxAnswered);
	for (uint32_t first = 0; first < flood; first += 32)
	{
		for (uint32_t i = first; i < std::min(first + 32, flood); ++i)
			host.network.Inject(Peer(0x1000 + i), host.server->GetLocalAddress(), request);
		host.Pass();
	}
	EXPECT_TRUE(host.server->IsAnswered(Peer(0x1000)));
	const Host::SNetAddress joiner = Peer(20);
	host.Ask(joiner);
	EXPECT_FALSE(host.server->IsAnswered(joiner)) << "every listed peer was answered within the second";
	host.clock.Advance(Net::App::kAnsweredHeldMs);
	host.Ask(joiner);
	EXPECT_TRUE(host.server->IsAnswered(joiner));
	EXPECT_EQ(host.Replies(joiner), 1);
	EXPECT_FALSE(host.server->IsAnswered(Peer(0x1000)));
	EXPECT_TRUE(host.server->IsAnswered(Peer(0x1000 + flood - 1)));
	const std::vector<uint8_t> traffic = {
	    Net::kMsgDatagramSequence, 0, 0, Net::kMsgSequenced, 7, 0, 8, 0, 0, 0, 0, 81, 0};
	host.network.Inject(joiner, host.server->GetLocalAddress(), traffic);
	host.Pass();
	const Net::Conn* conn = host.server->FindConnection(joiner);
	ASSERT_NE(conn, nullptr);
	EXPECT_FALSE(conn->GetCreationFlags() & Net::kConnUnconfirmed);
}

// A peer answered at the caps comes back to its kept place although its host's knocks are spent (by its other ports
// here, by a flood of other hosts that share its bucket when the table is full): its answer was its knock.
TEST(NetAdmission, AnAnsweredPeerIsNotHeldToItsHostsKnocks)
{
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	host.server->AddHandler(Net::kMsgConnectRequest, &AnswerAtCapsHandler, 3, nullptr, 255);
	for (uint32_t i = 0; i < 4; ++i)
		host.Ask(Peer(10 + i));
	host.Ask(Peer(20));
	ASSERT_TRUE(host.server->IsAnswered(Peer(20)));
	for (uint16_t port = 6000; port < 6000 + 2 * Net::App::kStrangerBurst; ++port)
		host.network.Inject(Peer(20, port), host.server->GetLocalAddress(), {100, 1, 0, 1});
	host.Pass();
	const std::vector<uint8_t> traffic = {
	    Net::kMsgDatagramSequence, 0, 0, Net::kMsgSequenced, 7, 0, 8, 0, 0, 0, 0, 81, 0};
	host.network.Inject(Peer(20), host.server->GetLocalAddress(), traffic);
	host.Pass();
	const Net::Conn* conn = host.server->FindConnection(Peer(20));
	ASSERT_NE(conn, nullptr);
	EXPECT_FALSE(conn->GetCreationFlags() & Net::kConnUnconfirmed);
}

// A request refused at the caps gets its refusal once, and its repeats are not read (no connection, no handler) until
// the refusal's time has passed: a flood from many addresses is handled once per address in that time.
TEST(NetAdmission, ARequestRefusedAtTheCapsIsToldOnce)
{
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	static int refusing = 0;
	refusing = 0;
	host.server->AddHandler(
	    Net::kMsgConnectRequest,
	    [](Net::MsgRecord& record) -> int
	    {
		    if (!(record.flags & Net::kRecordUnconfirmed) || record.app->MakeRoomToConfirm(record.conn->GetAddress()))
			    return Net::kResultContinue;
		    ++refusing;
		    const uint8_t code = 0;
		    record.app->RefuseAtCaps(record.conn->GetAddress(), 73, &code, 1);
		    return Net::kResultHandled;
	    },
	    3, nullptr, 255);
	for (uint32_t i = 0; i < 4; ++i)
		host.Ask(Peer(10 + i));
	ASSERT_EQ(host.server->CountConnections(), 4);
	const auto refusals = [&]
	{
		int count = 0;
		for (std::vector<uint8_t> datagram; host.network.Take(Peer(20), datagram);)
			count += !datagram.empty() && datagram[0] == 73 ? 1 : 0;
		return count;
	};
	for (int i = 0; i < 3; ++i)
		host.Ask(Peer(20));
	EXPECT_EQ(refusals(), 1);
	EXPECT_EQ(refusing, 1);
	EXPECT_EQ(host.server->FindConnection(Peer(20)), nullptr);
	host.clock.Advance(Net::App::kAnsweredLifetimeMs);
	host.Ask(Peer(20));
	EXPECT_EQ(refusals(), 1);
	EXPECT_EQ(refusing, 2);
}

// Datagrams from a host without a connection are taken a few a second (a flood from it opens no connection and
// reaches no handler), and the turned-away count is said in the log once, then at most every ten seconds.
TEST(NetAdmission, AFloodingHostIsTakenAFewTimesASecond)
{
	LogTest::CLogCapture log;
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	static int heard = 0;
	heard = 0;
	host.server->AddHandler(
	    100,
	    [](Net::MsgRecord&) -> int
	    {
		    ++heard;
		    return Net::kResultContinue;
	    },
	    3, nullptr, 128);
	const auto flood = [&](uint16_t firstPort)
	{
		for (uint16_t i = 0; i < 50; ++i)
			host.network.Inject(Peer(40, static_cast<uint16_t>(firstPort + i)), host.server->GetLocalAddress(),
			                    {100, 1, 0, 1});
		host.manager.RunNetPass();
		host.server->RunTasks();
	};
	flood(6000);
	EXPECT_EQ(heard, static_cast<int>(Net::App::kStrangerBurst));
	EXPECT_EQ(log.Count("network: turned away 42 join attempts (over the connection caps"), 1);
	host.clock.Advance(1000);
	flood(7000);
	EXPECT_EQ(heard, static_cast<int>(Net::App::kStrangerBurst + Net::App::kStrangerPerSecond));
	EXPECT_EQ(log.Count("network: turned away"), 1) << "said again only ten seconds on";
	host.clock.Advance(Net::App::kTurnedAwayReportMs);
	host.server->RunTasks();
	host.server->RunTasks();
	EXPECT_EQ(log.Count("network: turned away 46 join attempts in the last 11 s"), 1);
}

// Strangers that ask once each and never go on, in one receive pass nearly four times as many as the connections of
// unknown senders a server opens at once, and then a joiner: the next frame reads them all and answers the joiner at
// the caps. Its request used to go to the foreign-datagram callback once the first kMaxStrangers were open, and under
// a flood at every frame, so a joiner that asks every few seconds waited until it happened on a frame with room.
TEST(NetAdmission, AJoinerBehindStrangersThatNeverGoOnIsReadInTheNextFrame)
{
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	host.server->AddHandler(Net::kMsgConnectRequest, &AnswerAtCapsHandler, 3, nullptr, 255);
	int foreign = 0;
	host.server->SetForeignCallback([&](const uint8_t*, int, const Host::SNetAddress&) { ++foreign; });
	for (uint32_t i = 0; i < 4; ++i)
		host.Ask(Peer(10 + i));
	std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
	request.resize(3 + 24);
	const uint32_t crowd = 4 * Net::App::kMaxStrangers - 1;
	for (uint32_t i = 0; i < crowd; ++i)
		host.network.Inject(Peer(0x10000 + i), host.server->GetLocalAddress(), request);
	const Host::SNetAddress joiner = Peer(0x20000);
	host.network.Listen(joiner);
	host.network.Inject(joiner, host.server->GetLocalAddress(), request);
	host.Pass();
	EXPECT_EQ(host.Replies(joiner), 1);
	EXPECT_TRUE(host.server->IsAnswered(joiner));
	EXPECT_TRUE(host.server->IsAnswered(Peer(0x10000 + crowd - 1)));
	EXPECT_EQ(foreign, 0);
	EXPECT_EQ(host.server->CountConnections(), 4) << "the strangers' connections went once read";
}

// A flood that comes faster than it is read does not keep the network thread in its receive pass (under the network
// lock, sending nothing): a pass reads a bounded number of datagrams and leaves the rest for the next.
TEST(NetAdmission, AReceivePassIsBounded)
{
	SAnsweringServer host;
	ASSERT_NE(host.server, nullptr);
	const int waiting = Net::App::kMaxDatagramsPerReceive + 20;
	for (int i = 0; i < waiting; ++i)
		host.network.Inject(Peer(50), host.server->GetLocalAddress(), {100, 1, 0, 1});
	host.manager.RunNetPass();
	int left = 0;
	for (std::vector<uint8_t> datagram; host.network.Take(host.server->GetLocalAddress(), datagram);)
		++left;
	EXPECT_EQ(left, 20);
}

} // namespace NetAdmissionTests
