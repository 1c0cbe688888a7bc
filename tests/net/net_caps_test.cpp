// What a peer can make a host hold: a stranger's datagrams, written by hand and put on the simulated network from a
// connected client's address or from other hosts, must not open streams, fill the reorder maps or open connections
// without limit; each refusal is counted, and an honest peer's traffic still gets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net_rig.h"

namespace NetCapsTests
{

// A server on the simulated network's loopback that takes connections: at most `limit` in all and `perHost` from one
// host.
Net::SAppParams ServerParams(int limit, int perHost = Net::SAppParams{}.connectionsPerHost)
{
	Net::SAppParams params;
	params.kind = Net::AppKind::Server;
	params.connectionLimit = limit;
	params.connectionsPerHost = perHost;
	params.local = Host::LoopbackAddress(Host::NetFamily::V4, 0);
	params.flags = Net::kAppAcceptConnections;
	return params;
}

using NetTestSupport::CSimNetwork;
using NetTestSupport::SRig;

void PutU32(uint8_t* out, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One datagram: its number (message 9), then a sequenced message {channel, sequence, inner identifier, inner bytes}.
std::vector<uint8_t> SequencedDatagram(uint16_t number, uint8_t channel, uint32_t sequence, uint8_t inner,
                                       const std::vector<uint8_t>& bytes)
{
	std::vector<uint8_t> datagram = {Net::kMsgDatagramSequence, static_cast<uint8_t>(number),
	                                 static_cast<uint8_t>(number >> 8), Net::kMsgSequenced};
	const size_t length = 6 + bytes.size();
	datagram.push_back(static_cast<uint8_t>(length));
	datagram.push_back(static_cast<uint8_t>(length >> 8));
	datagram.push_back(channel);
	uint8_t word[4];
	PutU32(word, sequence);
	datagram.insert(datagram.end(), word, word + 4);
	datagram.push_back(inner);
	datagram.insert(datagram.end(), bytes.begin(), bytes.end());
	return datagram;
}

// A stream start that announces `total` bytes and carries its first piece.
std::vector<uint8_t> StreamStart(uint32_t identifier, uint32_t total)
{
	const uint32_t first = std::min(total, Net::Conn::kStreamPieceSize);
	std::vector<uint8_t> start(45 + first + 3, 0x11);
	std::memset(start.data(), 0, 32);
	PutU32(start.data() + 32, total);
	PutU32(start.data() + 36, identifier);
	PutU32(start.data() + 40, 0);
	start[44] = NetTestSupport::kGameStream;
	return start;
}

// A rig whose client is connected; Feed puts datagrams from the client's address to the server, as many per pass as
// the server's input buffer takes.
struct SConnectedRig
{
	SConnectedRig() : rig(network)
	{
		for (int step = 0; step < 10; ++step)
			rig.Step();
		back = rig.ServerSideOfClient();
	}

	void Feed(const std::vector<std::vector<uint8_t>>& datagrams)
	{
		size_t waiting = 0;
		for (const std::vector<uint8_t>& datagram : datagrams)
		{
			if (waiting + datagram.size() >= static_cast<size_t>(Net::kInputSize))
			{
				rig.Step(1);
				waiting = 0;
			}
			network.Inject(rig.client->GetLocalAddress(), rig.server->GetLocalAddress(), datagram);
			waiting += datagram.size();
		}
		rig.Step(1);
	}

	CSimNetwork network;
	SRig rig;
	Net::Conn* back = nullptr;
};

// Stream starts that each announce the largest total: the host keeps a few open and holds only the bytes that came,
// where it used to make a buffer of the announced size for every one.
TEST(NetCaps, StreamStartsHoldOnlyWhatArrived)
{
	SConnectedRig host;
	ASSERT_NE(host.back, nullptr);
	std::vector<std::vector<uint8_t>> attack;
	for (uint32_t i = 0; i < 221; ++i)
		attack.push_back(SequencedDatagram(static_cast<uint16_t>(100 + i), 3, i, Net::kMsgStreamStart,
		                                   StreamStart(1000 + i, Net::Conn::kMaxStreamLength)));
	host.Feed(attack);
	EXPECT_EQ(host.back->GetIncomingStreamCount(), Net::Conn::kMaxIncomingStreams);
	EXPECT_LE(host.back->GetHeldBytes(), Net::Conn::kMaxIncomingStreams * Net::Conn::kStreamPieceSize);
	EXPECT_EQ(host.rig.server->GetRefusedCount(Net::Refusal::Stream), 221 - Net::Conn::kMaxIncomingStreams);
	const std::vector<std::u16string> lines = host.rig.server->MetricsLines();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(std::string(lines.back().begin(), lines.back().end()), "Refused: connections 0 streams 217 bytes 0");

	// Pieces of the open streams grow them, in turn, until the connection holds its most: then pieces are refused
	// (a refused piece drops its stream, a refused message that waits in order is not acknowledged).
	const uint32_t accepted = (Net::Conn::kMaxHeldBytes - host.back->GetHeldBytes()) / Net::Conn::kStreamPieceSize;
	std::vector<std::vector<uint8_t>> pieces;
	for (uint32_t i = 0; i <= accepted; ++i)
	{
		std::vector<uint8_t> piece(4 + Net::Conn::kStreamPieceSize, 0x22);
		PutU32(piece.data(), 1000 + i % Net::Conn::kMaxIncomingStreams);
		pieces.push_back(SequencedDatagram(static_cast<uint16_t>(100 + i), 3, 221 + i, Net::kMsgStreamPiece, piece));
	}
	host.Feed(pieces);
	EXPECT_GT(host.rig.server->GetRefusedCount(Net::Refusal::HeldBytes), 0u);
	// At most one message in order beyond the most (it is always taken).
	EXPECT_LE(host.back->GetHeldBytes(),
	          Net::Conn::kMaxHeldBytes + Net::Conn::kStreamPieceSize + 4 + Net::Conn::kHeldEntryCost);
	EXPECT_TRUE(host.rig.streamsAtServer.messages.empty());
}

// Sequenced messages far ahead of a missing one wait only up to the connection's most; the ones refused are not
// acknowledged, and once the missing message comes the channel goes on.
TEST(NetCaps, WaitingSequencedMessagesAreBounded)
{
	SConnectedRig host;
	ASSERT_NE(host.back, nullptr);
	const std::vector<uint8_t> payload(1000, 0x33);
	const uint32_t fits = Net::Conn::kMaxHeldBytes / (1000 + Net::Conn::kHeldEntryCost);
	std::vector<std::vector<uint8_t>> ahead;
	for (uint32_t i = 0; i < fits + 40; ++i)
		ahead.push_back(SequencedDatagram(static_cast<uint16_t>(100 + i), 9, 1 + i, NetTestSupport::kGameMsg, payload));
	host.Feed(ahead);
	EXPECT_LE(host.back->GetHeldBytes(), Net::Conn::kMaxHeldBytes);
	EXPECT_EQ(host.rig.server->GetRefusedCount(Net::Refusal::HeldBytes), 40u);
	EXPECT_TRUE(host.rig.atServer.messages.empty());

	// The missing message is taken although the connection is full, and everything waiting follows it.
	host.Feed({SequencedDatagram(99, 9, 0, NetTestSupport::kGameMsg, {7})});
	EXPECT_EQ(host.rig.atServer.messages.size(), fits + 1);
	EXPECT_EQ(host.back->GetHeldBytes(), 0u);
}

// The acknowledgement of a datagram whose sequenced message was refused is withheld; the others are kept.
TEST(NetCaps, WithheldAcknowledgement)
{
	Net::MsgRecord record;
	record.acks[0] = 5;
	record.acks[1] = 6;
	record.acks[2] = 7;
	record.ackCount = 3;
	record.datagramAck = 1;
	record.WithholdDatagramAck();
	ASSERT_EQ(record.ackCount, 2);
	EXPECT_EQ(record.acks[0], 5);
	EXPECT_EQ(record.acks[1], 7);
	record.WithholdDatagramAck(); // once per datagram
	EXPECT_EQ(record.ackCount, 2);
}

// An honest stream larger than one growth step still arrives whole, and the bytes it held are given back.
TEST(NetCaps, HonestStreamArrives)
{
	CSimNetwork network;
	SRig rig(network);
	std::vector<uint8_t> big(Net::Conn::kStreamGrowth + 3 * Net::Conn::kStreamPieceSize + 17);
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = static_cast<uint8_t>(i * 7 ^ (i >> 8));
	ASSERT_TRUE(rig.toServer->SendStream(NetTestSupport::kGameStream, static_cast<uint32_t>(big.size()), big.data(),
	                                     "big", 0, true, false));
	for (int step = 0; step < 3000 && rig.streamsAtServer.messages.empty(); ++step)
		rig.Step();
	ASSERT_EQ(rig.streamsAtServer.messages.size(), 1u);
	EXPECT_EQ(rig.streamsAtServer.messages[0], big);
	ASSERT_NE(rig.ServerSideOfClient(), nullptr);
	EXPECT_EQ(rig.ServerSideOfClient()->GetHeldBytes(), 0u);
	EXPECT_EQ(rig.server->GetRefusedCount(Net::Refusal::HeldBytes), 0u);
}

// Connection requests: at most connectionsPerHost confirmed from one host (any port) and connectionLimit in all;
// and at most kMaxStrangers connections of unknown senders at once, kStrangersWaiting datagrams beyond waiting for
// them and the rest going to the foreign-datagram callback. Each refusal is counted.
TEST(NetCaps, ConnectionsPerHostAndInAll)
{
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager(Net::SNetServices{clock, network});
	Net::App* server = manager.CreateApp(ServerParams(6, 2));
	ASSERT_NE(server, nullptr);
	int foreign = 0;
	server->SetForeignCallback([&](const uint8_t*, int, const Host::SNetAddress&) { ++foreign; });
	std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
	request.resize(3 + 24);
	struct SCase
	{
		uint32_t host;
		int ports;
		int expectedFromHost;
	};
	const SCase cases[] = {
	    {0x7f000001, 5, 2},                                         // one host, many ports: two
	    {0x7f000002, 1, 1}, {0x7f000003, 2, 2}, {0x7f000004, 3, 1}, // the application's limit of 6 is reached
	    {0x7f000005, 1, 0},
	};
	uint32_t expectedRefused = 0;
	for (const SCase& entry : cases)
	{
		for (int port = 0; port < entry.ports; ++port)
			network.Inject(Host::Ipv4Address(entry.host, static_cast<uint16_t>(5000 + port)), server->GetLocalAddress(),
			               request);
		manager.RunNetPass();
		server->RunTasks();
		manager.RunNetPass();
		int fromHost = 0;
		for (int port = 0; port < entry.ports; ++port)
			if (server->FindConnection(Host::Ipv4Address(entry.host, static_cast<uint16_t>(5000 + port))) != nullptr)
				++fromHost;
		EXPECT_EQ(fromHost, entry.expectedFromHost) << std::hex << entry.host;
		expectedRefused += static_cast<uint32_t>(entry.ports - entry.expectedFromHost);
	}
	EXPECT_EQ(server->CountConnections(), 6);
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), expectedRefused);
	EXPECT_EQ(foreign, 0);

	// A burst of datagrams from unknown senders (each of a host of its own, under its host's rate) before the next
	// frame: the first kMaxStrangers open connections, the next kStrangersWaiting wait, and the frame reads them all.
	const int burst = Net::App::kMaxStrangers + Net::App::kStrangersWaiting + 5;
	for (int sender = 0; sender < burst; ++sender)
		network.Inject(Host::Ipv4Address(0x7f010000 + static_cast<uint32_t>(sender), 6000), server->GetLocalAddress(),
		               {100, 1, 0, 1});
	for (int pass = 0; pass < burst / Net::App::kMaxDatagramsPerReceive + 1; ++pass)
		manager.RunNetPass();
	EXPECT_EQ(server->CountConnections(), 6 + Net::App::kMaxStrangers);
	EXPECT_EQ(foreign, 5);
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), expectedRefused + 5);
	server->RunTasks();
	manager.RunNetPass();
	EXPECT_EQ(server->CountConnections(), 6);
}

// A server with the alternative handler set answers a connection request "accepted" (4) only while it will confirm
// it: past its caps the request is refused and counted unanswered (every stranger used to be told "accepted"). A
// confirmed connection its owner has not claimed by the claim window's end is dropped and its owner told; a claimed
// one, and one whose deadline the owner moved later, stays.
TEST(NetCaps, AcceptedOnlyWithinTheCapsAndUnclaimedConnectionsGo)
{
	struct SEvents final : Net::IConnectionEvents
	{
		void OnDisconnect(Net::Conn& conn, int reason) override { dropped.emplace_back(conn.GetAddress(), reason); }
		bool ClaimsConnection(const Net::Conn& conn) override { return conn.GetAddress() == claimed; }
		Host::SNetAddress claimed;
		std::vector<std::pair<Host::SNetAddress, int>> dropped;
	};
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager(Net::SNetServices{clock, network});
	Net::SAppParams params = ServerParams(3, 2);
	params.claimWindowMs = 1000;
	params.flags |= Net::kAppAlternativeHandlers;
	Net::App* server = manager.CreateApp(params);
	ASSERT_NE(server, nullptr);
	SEvents events;
	server->SetConnectionEvents(&events);
	std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
	request.resize(3 + 24);
	// Two hosts of three ports each: two of the first are confirmed, one of the second (the limit of 3), the rest not.
	std::vector<Host::SNetAddress> senders;
	for (uint32_t host : {0x7f000002u, 0x7f000003u})
		for (uint16_t port = 5000; port < 5003; ++port)
			senders.push_back(Host::Ipv4Address(host, port));
	for (const Host::SNetAddress& from : senders)
	{
		network.Listen(from);
		network.Inject(from, server->GetLocalAddress(), request);
		manager.RunNetPass();
		server->RunTasks();
	}
	// The refused requests' connections, pending, go with the next pass.
	manager.RunNetPass();
	const std::vector<bool> confirmed = {true, true, false, true, false, false};
	for (size_t i = 0; i < senders.size(); ++i)
	{
		int accepted = 0;
		for (std::vector<uint8_t> datagram; network.Take(senders[i], datagram);)
			accepted += !datagram.empty() && datagram[0] == Net::kMsgConnectAccepted ? 1 : 0;
		EXPECT_EQ(accepted, confirmed[i] ? 1 : 0) << i;
		EXPECT_EQ(server->FindConnection(senders[i]) != nullptr, confirmed[i]) << i;
	}
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), 3u);

	// Past the window: the first is claimed, the second has its deadline moved, the third goes.
	events.claimed = senders[0];
	server->FindConnection(senders[1])->ExtendClaim(server->GetNow() + 5000);
	clock.Advance(1500);
	manager.RunNetPass();
	server->RunTasks();
	manager.RunNetPass();
	EXPECT_NE(server->FindConnection(senders[0]), nullptr);
	EXPECT_NE(server->FindConnection(senders[1]), nullptr);
	EXPECT_EQ(server->FindConnection(senders[3]), nullptr);
	ASSERT_EQ(events.dropped.size(), 1u);
	EXPECT_EQ(events.dropped[0].first, senders[3]);
	EXPECT_EQ(events.dropped[0].second, Net::IConnectionEvents::kUnclaimed);
	EXPECT_EQ(server->CountConnections(), 2);
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), 4u);
}

// A server with a claim window whose owner claims the connections listed, and whose connections a test confirms
// one after another (each 100 ms after the last, so that their claim deadlines follow the order they came in).
struct SClaimingServer
{
	struct SEvents final : Net::IConnectionEvents
	{
		void OnDisconnect(Net::Conn& conn, int) override { dropped.push_back(conn.GetAddress()); }
		bool ClaimsConnection(const Net::Conn& conn) override
		{
			return std::find(claimed.begin(), claimed.end(), conn.GetAddress()) != claimed.end();
		}
		std::vector<Host::SNetAddress> claimed;
		std::vector<Host::SNetAddress> dropped;
	};

	SClaimingServer(int limit, int perHost) : manager(Net::SNetServices{clock, network})
	{
		Net::SAppParams params = ServerParams(limit, perHost);
		params.claimWindowMs = 5000;
		server = manager.CreateApp(params);
		server->SetConnectionEvents(&events);
	}

	// Confirms a connection from 127.0.0.<host> at a port of its own.
	Host::SNetAddress Confirm(uint32_t host)
	{
		const Host::SNetAddress from = Host::Ipv4Address(0x7f000000 + host, static_cast<uint16_t>(5000 + next++));
		std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
		request.resize(3 + 24);
		network.Listen(from);
		network.Inject(from, server->GetLocalAddress(), request);
		manager.RunNetPass();
		server->RunTasks();
		clock.Advance(100);
		return from;
	}

	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager;
	Net::App* server = nullptr;
	SEvents events;
	int next = 0;
};

// At its caps a server with a claim window makes room for a connection request: the connection it drops is one its
// owner does not claim, of the sender's own host when that host holds its most, else of the host that holds the most,
// and among those the one whose claim deadline comes first (a deadline the owner moved later, for a joiner answering
// a prompt, comes after the others). Without such a connection the request is refused; each drop and refusal counts.
TEST(NetCaps, ARequestAtTheCapsTakesThePlaceOfAnUnclaimedConnection)
{
	struct SCase
	{
		const char* what;
		int limit;
		// The connections' hosts in the order they came, and what the owner did with each: '.' nothing, 'c' claimed
		// it, 'x' moved its deadline later.
		std::vector<uint32_t> hosts;
		const char* owner;
		uint32_t requestFrom;
		// The index of the connection that gives its place (-1: none; `room`: whether the request may be confirmed).
		int gives;
		bool room;
	};
	const SCase cases[] = {
	    {"room left", 5, {2, 3}, "..", 4, -1, true},
	    {"the host holding the most", 4, {3, 2, 2, 4}, "....", 5, 1, true},
	    {"the longest unclaimed", 4, {2, 3, 4, 5}, "c...", 6, 1, true},
	    {"a later deadline last", 4, {2, 3, 4, 5}, "x...", 6, 1, true},
	    {"only a deadline moved later", 4, {2, 3, 4, 5}, "xccc", 6, 0, true},
	    {"the sender's host at its most", 5, {3, 3, 2, 2}, "....", 2, 2, true},
	    {"every connection claimed", 4, {2, 3, 4, 5}, "cccc", 6, -1, false},
	    {"the sender's host's all claimed", 5, {3, 2, 2}, ".cc", 2, -1, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SClaimingServer host(c.limit, 2);
		ASSERT_NE(host.server, nullptr);
		std::vector<Host::SNetAddress> from;
		for (size_t i = 0; i < c.hosts.size(); ++i)
		{
			from.push_back(host.Confirm(c.hosts[i]));
			ASSERT_NE(host.server->FindConnection(from.back()), nullptr);
			if (c.owner[i] == 'c')
				host.events.claimed.push_back(from.back());
			else if (c.owner[i] == 'x')
				host.server->FindConnection(from.back())->ExtendClaim(host.server->GetNow() + 60000);
		}
		const uint32_t refused = host.server->GetRefusedCount(Net::Refusal::Connection);
		EXPECT_EQ(host.server->MakeRoomToConfirm(Host::Ipv4Address(0x7f000000 + c.requestFrom, 7000)), c.room);
		if (c.gives < 0)
		{
			EXPECT_TRUE(host.events.dropped.empty());
		}
		else
		{
			ASSERT_EQ(host.events.dropped.size(), 1u);
			EXPECT_EQ(host.events.dropped[0], from[static_cast<size_t>(c.gives)]);
		}
		EXPECT_EQ(host.server->GetRefusedCount(Net::Refusal::Connection), refused + (c.gives >= 0 || !c.room ? 1 : 0));
		EXPECT_EQ(host.server->CountConnections(), static_cast<int>(c.hosts.size()) - (c.gives >= 0 ? 1 : 0));
	}
}

// A server with a claim window sends what goes to every connection (or to all but one, or a stream to all) only to
// the connections its owner claims: one that has not been claimed (a stranger that has not joined) hears none of it.
// What is sent to a connection by its handle still reaches it.
TEST(NetCaps, UnclaimedConnectionsHearNoBroadcasts)
{
	SClaimingServer host(4, 2);
	ASSERT_NE(host.server, nullptr);
	const Host::SNetAddress first = host.Confirm(2);
	const Host::SNetAddress second = host.Confirm(3);
	const Host::SNetAddress stranger = host.Confirm(4);
	host.events.claimed = {first, second};
	// What each has been sent so far is not what this test looks at.
	host.manager.RunNetPass();
	for (const Host::SNetAddress& at : {first, second, stranger})
		for (std::vector<uint8_t> datagram; host.network.Take(at, datagram);)
		{
		}
	const uint8_t payload[4] = {1, 2, 3, 4};
	Net::MsgDesc desc;
	desc.identifier = NetTestSupport::kGameMsg;
	desc.length = sizeof payload;
	desc.data = payload;
	desc.queue = Net::kQueuePlain;
	host.server->Send(Net::kTargetAll, desc);
	host.server->Send(static_cast<uint8_t>(host.server->FindConnection(first)->GetHandle() | 0x80), desc);
	desc.identifier = NetTestSupport::kGameMsg + 1;
	host.server->Send(static_cast<uint8_t>(host.server->FindConnection(stranger)->GetHandle()), desc);
	const std::vector<uint8_t> streamed(64, 7);
	ASSERT_TRUE(host.server->SendStream(Net::kTargetAll, NetTestSupport::kGameStream,
	                                    static_cast<uint32_t>(streamed.size()), streamed.data(), "all", 0, true,
	                                    false));
	host.server->SendNow(false);
	host.manager.RunNetPass();
	// How often each identifier came to `at` (a stream's start under its own identifier).
	const auto heard = [&](const Host::SNetAddress& at)
	{
		std::map<uint8_t, int> seen;
		for (std::vector<uint8_t> datagram; host.network.Take(at, datagram);)
		{
			for (size_t pos = 0; pos + 3 <= datagram.size();)
			{
				const uint8_t identifier = datagram[pos];
				if (identifier == Net::kMsgAck || identifier == Net::kMsgDatagramSequence)
				{
					pos += 3;
					continue;
				}
				const size_t length = datagram[pos + 1] | static_cast<size_t>(datagram[pos + 2]) << 8;
				++seen[identifier == Net::kMsgSequenced && length > 5 ? datagram[pos + 3 + 5] : identifier];
				pos += 3 + length;
			}
		}
		return seen;
	};
	std::map<uint8_t, int> atFirst = heard(first);
	std::map<uint8_t, int> atSecond = heard(second);
	std::map<uint8_t, int> atStranger = heard(stranger);
	EXPECT_EQ(atFirst[NetTestSupport::kGameMsg], 1);
	EXPECT_EQ(atSecond[NetTestSupport::kGameMsg], 2);
	EXPECT_EQ(atFirst[Net::kMsgStreamStart], 1);
	EXPECT_EQ(atSecond[Net::kMsgStreamStart], 1);
	EXPECT_EQ(atStranger[NetTestSupport::kGameMsg], 0);
	EXPECT_EQ(atStranger[Net::kMsgStreamStart], 0);
	EXPECT_EQ(atStranger[NetTestSupport::kGameMsg + 1], 1);
}

// Frames that follow each other without a pause: every network pass comes while a frame's walk is under way, and its
// sweep waits for none. Each frame reads one stranger's datagram, whose handler lets the next stranger's arrive. The
// frame removes what it read: the strangers' connections read in earlier frames used to stay, each counted against
// kMaxStrangers and walked by every datagram's look-up, until the sixty-fifth stranger was refused.
struct SPassDuringTheWalk
{
	CSimNetwork* network = nullptr;
	Net::Manager* manager = nullptr;
	Net::App* server = nullptr;
	uint32_t read = 0;
};

int ReadAndLetTheNextStrangerIn(Net::MsgRecord& record)
{
	auto& rig = *static_cast<SPassDuringTheWalk*>(record.data);
	++rig.read;
	rig.network->Inject(Host::Ipv4Address(0x7f020000 + rig.read, 6000), rig.server->GetLocalAddress(), {100, 1, 0, 1});
	rig.manager->RunNetPass();
	return Net::kResultHandled;
}

TEST(NetCaps, AFrameRemovesTheStrangersItRead)
{
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager(Net::SNetServices{clock, network});
	Net::App* server = manager.CreateApp(ServerParams(6));
	ASSERT_NE(server, nullptr);
	int foreign = 0;
	server->SetForeignCallback([&](const uint8_t*, int, const Host::SNetAddress&) { ++foreign; });
	SPassDuringTheWalk rig{&network, &manager, server};
	server->AddHandler(100, &ReadAndLetTheNextStrangerIn, 3, &rig, 128);
	network.Inject(Host::Ipv4Address(0x7f020000, 6000), server->GetLocalAddress(), {100, 1, 0, 1});
	manager.RunNetPass();
	const uint32_t frames = 2 * Net::App::kMaxStrangers;
	for (uint32_t frame = 0; frame < frames; ++frame)
		server->RunTasks();
	EXPECT_EQ(rig.read, frames);
	EXPECT_EQ(foreign, 0);
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), 0u);
	EXPECT_LE(server->CountConnections(), 1);
}

} // namespace NetCapsTests
