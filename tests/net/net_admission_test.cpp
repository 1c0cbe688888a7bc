// What a server admits from peers it holds no connection with: a few datagrams a second per host from a bounded
// table, and, at its caps, answers without a connection that only the peer's own connection traffic turns into one,
// in places that requests do not take. Times come from the test's clock.
#include <gtest/gtest.h>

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
