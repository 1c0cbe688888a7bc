// Two applications exchange sequenced messages and a stream of many pieces over a network that loses, duplicates
// and reorders datagrams: every message arrives once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "net_rig.h"

namespace NetExchangeTests
{

using NetTestSupport::CSimNetwork;
using NetTestSupport::Numbered;
using NetTestSupport::SFaults;
using NetTestSupport::SRig;

struct SCase
{
	const char* name;
	SFaults faults;
};

constexpr SCase kCases[] = {
    {"clean", {0.0, 0.0, 0.0}},
    {"light loss", {0.1, 0.05, 0.1}},
    {"heavy loss", {0.3, 0.1, 0.2}},
    {"half lost", {0.5, 0.2, 0.3}},
    {"duplicated and reordered", {0.0, 0.5, 0.5}},
};

TEST(NetExchange, ReliableAndStreamMessagesArriveOnceInOrder)
{
	for (const SCase& test : kCases)
	{
		SCOPED_TRACE(test.name);
		CSimNetwork network(1234, test.faults);
		SRig rig(network);
		ASSERT_NE(rig.server, nullptr);
		ASSERT_NE(rig.toServer, nullptr);

		constexpr int kToServer = 40;
		constexpr int kToClient = 20;
		for (int i = 0; i < kToServer; ++i)
			ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), Numbered(i)));
		std::vector<uint8_t> big(5000);
		for (size_t i = 0; i < big.size(); ++i)
			big[i] = static_cast<uint8_t>(i * 7 + i / 256);
		ASSERT_TRUE(rig.client->SendStreamToFirst(NetTestSupport::kGameStream, static_cast<uint32_t>(big.size()),
		                                          big.data(), "SendStructData", 0, true, false));

		bool serverSent = false;
		for (int step = 0; step < 4000; ++step)
		{
			rig.Step();
			Net::Conn* back = rig.ServerSideOfClient();
			if (!serverSent && back != nullptr && !(back->GetCreationFlags() & Net::kConnUnconfirmed))
			{
				for (int i = 0; i < kToClient; ++i)
					ASSERT_TRUE(SRig::SendSequenced(*rig.server, back->GetHandle(), Numbered(100 + i)));
				serverSent = true;
			}
			if (rig.atServer.messages.size() >= kToServer && rig.atClient.messages.size() >= kToClient &&
			    !rig.streamsAtServer.messages.empty())
				break;
		}
		ASSERT_EQ(rig.atServer.messages.size(), static_cast<size_t>(kToServer));
		for (int i = 0; i < kToServer; ++i)
			EXPECT_EQ(rig.atServer.messages[static_cast<size_t>(i)], Numbered(i)) << i;
		ASSERT_EQ(rig.atClient.messages.size(), static_cast<size_t>(kToClient));
		for (int i = 0; i < kToClient; ++i)
			EXPECT_EQ(rig.atClient.messages[static_cast<size_t>(i)], Numbered(100 + i)) << i;
		ASSERT_EQ(rig.streamsAtServer.messages.size(), 1u);
		EXPECT_EQ(rig.streamsAtServer.messages[0], big);
		EXPECT_EQ(rig.streamsAtServer.flags[0] & Net::kRecordBadChecksum, 0u);
		// Nothing well-formed was refused.
		EXPECT_EQ(rig.client->GetDroppedCount(), 0u);

		// Everything is acknowledged in the end: the reliable queues empty.
		for (int step = 0; step < 4000 && (rig.toServer->QueuedCount(Net::kQueueSequenced) != 0 ||
		                                   rig.ServerSideOfClient()->QueuedCount(Net::kQueueSequenced) != 0);
		     ++step)
			rig.Step();
		EXPECT_EQ(rig.toServer->QueuedCount(Net::kQueueSequenced), 0u);
		EXPECT_EQ(rig.ServerSideOfClient()->QueuedCount(Net::kQueueSequenced), 0u);
		EXPECT_EQ(rig.toServer->QueuedCount(Net::kQueueImportant), 0u);
	}
}

// A deferred stream goes out a few pieces per pass and arrives whole.
TEST(NetExchange, DeferredStreamIsPumpedAndArrives)
{
	CSimNetwork network(99, {0.2, 0.1, 0.2});
	SRig rig(network);
	std::vector<uint8_t> big(10 * 256);
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = static_cast<uint8_t>(i ^ (i >> 8));
	ASSERT_TRUE(rig.toServer->SendStream(NetTestSupport::kGameStream, static_cast<uint32_t>(big.size()), big.data(),
	                                     "deferred", 0, false, false));
	// A sequenced message queued after the stream is delivered after it.
	ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), Numbered(7)));
	int most = 0;
	for (int step = 0; step < 2000 && rig.atServer.messages.empty(); ++step)
	{
		rig.Step();
		most = std::max(most, rig.toServer->StreamPiecesInFlight());
	}
	EXPECT_LE(most, Net::Conn::kStreamPiecesInFlight + 1); // the first piece is queued beside the pumped ones
	ASSERT_EQ(rig.streamsAtServer.messages.size(), 1u);
	EXPECT_EQ(rig.streamsAtServer.messages[0], big);
	ASSERT_EQ(rig.atServer.messages.size(), 1u);
}

// Two applications of one process without sockets, joined by a pair of local connections: each takes the other's
// output as its input, so plain, important, sequenced and stream messages pass both ways, and the acknowledgements
// empty the reliable queues.
TEST(NetExchange, LocalPairsTakeEachOthersOutput)
{
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager(Net::SNetServices{clock, network});
	Net::SAppParams params;
	params.kind = Net::AppKind::Server;
	params.flags = Net::kAppNoSocket | Net::kAppLagProbes;
	params.connectionLimit = 4;
	Net::App* server = manager.CreateApp(params);
	params.kind = Net::AppKind::Client;
	Net::App* client = manager.CreateApp(params);
	ASSERT_NE(server, nullptr);
	ASSERT_NE(client, nullptr);
	NetTestSupport::SReceived atServer;
	NetTestSupport::SReceived atClient;
	NetTestSupport::SReceived streams;
	server->AddHandler(NetTestSupport::kGameMsg, &NetTestSupport::SReceived::Handler, 0, &atServer, 128);
	server->AddHandler(NetTestSupport::kGameStream, &NetTestSupport::SReceived::Handler, 0, &streams, 128);
	client->AddHandler(NetTestSupport::kGameMsg, &NetTestSupport::SReceived::Handler, 0, &atClient, 128);
	Net::Conn* toServer = client->GetConnection(Host::Ipv4Address(0x7f000001, 1), Net::kConnLocal, false);
	Net::Conn* toClient = server->GetConnection(Host::Ipv4Address(0x7f000001, 2), Net::kConnLocal, false);
	ASSERT_NE(toServer, nullptr);
	ASSERT_NE(toClient, nullptr);
	ASSERT_TRUE(Net::App::PairConnections(*toServer, *toClient));
	// A pair is made once; a connection is not its own partner.
	EXPECT_FALSE(Net::App::PairConnections(*toClient, *toServer));
	EXPECT_FALSE(Net::App::PairConnections(*toServer, *toServer));

	const auto step = [&]
	{
		clock.Advance(50);
		manager.RunNetPass();
		server->RunTasks();
		if (client != nullptr)
			client->RunTasks();
		manager.Update();
	};
	constexpr int kCount = 30;
	for (int i = 0; i < kCount; ++i)
	{
		Net::MsgDesc desc;
		const std::vector<uint8_t> payload = Numbered(i, 100);
		desc.identifier = NetTestSupport::kGameMsg;
		desc.length = static_cast<uint16_t>(payload.size());
		desc.data = payload.data();
		desc.queue = i % 3; // plain, important and sequenced in turn
		ASSERT_TRUE(toServer->Queue(desc));
		const std::vector<uint8_t> back = Numbered(200 + i);
		desc.length = static_cast<uint16_t>(back.size());
		desc.data = back.data();
		desc.queue = Net::kQueueSequenced;
		ASSERT_TRUE(toClient->Queue(desc));
	}
	std::vector<uint8_t> big(3000);
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = static_cast<uint8_t>(i * 13);
	ASSERT_TRUE(toServer->SendStream(NetTestSupport::kGameStream, static_cast<uint32_t>(big.size()), big.data(), "pair",
	                                 1, true, false));
	for (int i = 0; i < 200 && (atServer.messages.size() < kCount || atClient.messages.size() < kCount ||
	                            streams.messages.empty() || toServer->QueuedCount(Net::kQueueSequenced) != 0 ||
	                            toServer->QueuedCount(Net::kQueueImportant) != 0);
	     ++i)
		step();
	// Plain messages go once, in the order queued among the others of their queue; all arrive.
	ASSERT_EQ(atServer.messages.size(), static_cast<size_t>(kCount));
	std::vector<std::vector<uint8_t>> expected;
	for (int i = 0; i < kCount; ++i)
		expected.push_back(Numbered(i, 100));
	std::vector<std::vector<uint8_t>> got = atServer.messages;
	std::sort(got.begin(), got.end());
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(got, expected);
	ASSERT_EQ(atClient.messages.size(), static_cast<size_t>(kCount));
	for (int i = 0; i < kCount; ++i)
		EXPECT_EQ(atClient.messages[static_cast<size_t>(i)], Numbered(200 + i)) << i;
	ASSERT_EQ(streams.messages.size(), 1u);
	EXPECT_EQ(streams.messages[0], big);
	EXPECT_EQ(toServer->QueuedCount(Net::kQueueSequenced), 0u);
	EXPECT_EQ(toServer->QueuedCount(Net::kQueueImportant), 0u);
	EXPECT_EQ(toClient->QueuedCount(Net::kQueueSequenced), 0u);
	// Local connections report no lag, send no pings and never time out; nothing left the process.
	EXPECT_EQ(toServer->GetLag(), 0u);
	EXPECT_EQ(toServer->GetLastPingTime(), 0u);
	EXPECT_EQ(server->GetDroppedCount(), 0u);
	EXPECT_EQ(client->GetDroppedCount(), 0u);
	EXPECT_EQ(toServer->GetIncomingStats().count[NetTestSupport::kGameMsg], static_cast<uint32_t>(kCount));

	// The client goes: its connection leaves the server side's partner slot, and the server side goes on alone.
	Net::MsgDesc last;
	last.identifier = NetTestSupport::kGameMsg;
	ASSERT_TRUE(toClient->Queue(last));
	manager.DestroyLater(*client);
	client = nullptr;
	step();
	EXPECT_EQ(toClient->GetPartner(0), nullptr);
	EXPECT_EQ(manager.CountApps(), 1);
	step();
	EXPECT_EQ(atClient.messages.size(), static_cast<size_t>(kCount));
}

// A handler that stops processing leaves the input as it is: a local partner's output then waits in the partner's
// buffer instead of overrunning the input, and nothing is lost once processing goes on.
TEST(NetExchange, LocalPartnerOutputWaitsForRoom)
{
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager(Net::SNetServices{clock, network});
	Net::SAppParams params;
	params.flags = Net::kAppNoSocket;
	Net::App* first = manager.CreateApp(params);
	Net::App* second = manager.CreateApp(params);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	static bool stop = true;
	static int seen = 0;
	stop = true;
	seen = 0;
	second->AddHandler(
	    NetTestSupport::kGameMsg,
	    [](Net::MsgRecord&)
	    {
		    if (stop)
			    return static_cast<int>(Net::kResultStop);
		    ++seen;
		    return static_cast<int>(Net::kResultContinue);
	    },
	    3, nullptr, 128);
	Net::Conn* out = first->GetConnection(Host::Ipv4Address(0x7f000001, 1), Net::kConnLocal, false);
	Net::Conn* in = second->GetConnection(Host::Ipv4Address(0x7f000001, 2), Net::kConnLocal, false);
	ASSERT_TRUE(Net::App::PairConnections(*out, *in));
	// Partners share one network lock: a connection of another manager is refused.
	Net::Manager otherManager(Net::SNetServices{clock, network});
	Net::App* other = otherManager.CreateApp(params);
	ASSERT_NE(other, nullptr);
	Net::Conn* stranger = other->GetConnection(Host::Ipv4Address(0x7f000001, 3), Net::kConnLocal, false);
	EXPECT_FALSE(Net::App::PairConnections(*out, *stranger));

	constexpr int kMessages = 120;
	const std::vector<uint8_t> payload(200, 5);
	int queued = 0;
	for (int frame = 0; frame < 60; ++frame)
	{
		for (int i = 0; i < 5 && queued < kMessages; ++i, ++queued)
		{
			Net::MsgDesc desc;
			desc.identifier = NetTestSupport::kGameMsg;
			desc.length = static_cast<uint16_t>(payload.size());
			desc.data = payload.data();
			ASSERT_TRUE(out->Queue(desc));
		}
		clock.Advance(50);
		manager.RunNetPass();
		second->RunTasks();
		EXPECT_LE(out->PendingOutput(), Net::kMessageRoom);
	}
	EXPECT_GT(out->PendingOutput(), 0);
	EXPECT_EQ(seen, 0);
	stop = false;
	for (int frame = 0; frame < 100 && seen < kMessages; ++frame)
	{
		clock.Advance(50);
		manager.RunNetPass();
		second->RunTasks();
	}
	EXPECT_EQ(seen, kMessages);
}

// A peer that stops answering is reported once after 20 s and becomes pending.
TEST(NetExchange, SilentPeerTimesOut)
{
	struct SEvents final : Net::IConnectionEvents
	{
		void OnDisconnect(Net::Conn&, int reason) override { reasons.push_back(reason); }
		std::vector<int> reasons;
	};
	CSimNetwork network;
	SRig rig(network);
	SEvents events;
	rig.client->SetConnectionEvents(&events);
	for (int step = 0; step < 20; ++step)
		rig.Step();
	ASSERT_TRUE(rig.toServer->GetState() & Net::kConnConnected);
	// The server goes quiet: its datagrams no longer arrive.
	network.SetFaults({1.0, 0.0, 0.0});
	// The server pings every 2 s when it has nothing else to say, so its last datagram came at most that long ago.
	uint32_t quiet = 0;
	while (events.reasons.empty() && quiet < 30000)
	{
		rig.Step();
		quiet += 50;
	}
	EXPECT_GE(quiet, 18000u);
	EXPECT_LE(quiet, 20050u);
	for (int step = 0; step < 100; ++step)
		rig.Step();
	ASSERT_EQ(events.reasons.size(), 1u);
	EXPECT_EQ(events.reasons[0], 1);
	// Made pending, with nothing left to send, the connection is swept.
	EXPECT_EQ(rig.client->CountConnections(), 0);
}

// A peer whose socket is gone (its process ended) is reported at once when its host refuses a datagram, not 20 s
// later; a refusal for an address of no connection changes nothing.
TEST(NetExchange, RefusedPeerIsLostAtOnce)
{
	struct SEvents final : Net::IConnectionEvents
	{
		void OnDisconnect(Net::Conn&, int reason) override { reasons.push_back(reason); }
		std::vector<int> reasons;
	};
	CSimNetwork network;
	network.SetRefusals(true);
	SRig rig(network);
	SEvents events;
	rig.client->SetConnectionEvents(&events);
	for (int step = 0; step < 20; ++step)
		rig.Step();
	ASSERT_TRUE(rig.toServer->GetState() & Net::kConnConnected);
	// Something to a port nobody listens at: no connection is there to lose.
	std::vector<uint8_t> data(4, 1);
	rig.client->SendDatagram(Host::LoopbackAddress(Host::NetFamily::V4, 9), data.data(), 4);
	rig.Step();
	EXPECT_TRUE(events.reasons.empty());
	// The server's process ends: its datagrams stop and its port is closed.
	network.SetFaults({1.0, 0.0, 0.0});
	network.Vanish(rig.server->GetLocalAddress());
	ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), Numbered(1)));
	for (int step = 0; step < 4; ++step)
		rig.Step();
	ASSERT_EQ(events.reasons.size(), 1u);
	EXPECT_EQ(events.reasons[0], 1);
}

// A last message flushed before its application goes leaves at once, with no network pass in between: the host's
// leaving reaches its peer even when the network thread does not run before the host's application is gone.
TEST(NetExchange, AFlushedLastMessageLeavesBeforeItsApplicationGoes)
{
	CSimNetwork network;
	SRig rig(network);
	for (int step = 0; step < 20; ++step)
		rig.Step();
	ASSERT_TRUE(rig.toServer->GetState() & Net::kConnConnected);
	const std::vector<uint8_t> goodbye = {63, 0, 1};
	Net::MsgDesc desc;
	desc.identifier = NetTestSupport::kGameMsg;
	desc.length = static_cast<uint16_t>(goodbye.size());
	desc.data = goodbye.data();
	desc.queue = Net::kQueuePlain;
	desc.priority = 255;
	rig.server->Send(Net::kTargetAll, desc);
	rig.server->Flush();
	rig.manager.DestroyLater(*rig.server);
	for (int step = 0; step < 4; ++step)
	{
		rig.clock.Advance(50);
		rig.manager.RunNetPass();
		rig.client->RunTasks();
		rig.manager.Update();
	}
	ASSERT_FALSE(rig.atClient.messages.empty());
	EXPECT_EQ(rig.atClient.messages.back(), goodbye);
}

// Handlers run after the network lock is released: another thread takes it while a handler runs, so a handler may
// wait for a network pass on the network thread, answer at once, and shut its own application down with messages
// still waiting behind the one it handles (the connection it came from stays readable until the walk ends).
TEST(NetDispatch, HandlersRunWithoutTheNetworkLock)
{
	constexpr uint8_t kAsk = NetTestSupport::kGameMsg + 1;
	constexpr uint8_t kQuit = NetTestSupport::kGameMsg + 2;
	struct SProbe
	{
		int asked = 0;
		bool lockFree = false;
		bool passRan = false;
		int quits = 0;
	};
	const auto onAsk = [](Net::MsgRecord& record) -> int
	{
		SProbe& probe = *static_cast<SProbe*>(record.data);
		++probe.asked;
		std::recursive_mutex& lock = record.app->GetManager().NetworkLock();
		probe.lockFree = std::async(std::launch::async,
		                            [&lock]
		                            {
			                            if (!lock.try_lock())
				                            return false;
			                            lock.unlock();
			                            return true;
		                            })
		                     .get();
		// Only with the lock free, so that a handler holding it fails here instead of waiting for ever.
		if (probe.lockFree)
		{
			std::thread([&record] { record.app->GetManager().RunNetPass(); }).join();
			probe.passRan = true;
		}
		const uint8_t answer[1] = {42};
		Net::MsgDesc reply;
		reply.identifier = NetTestSupport::kGameMsg;
		reply.length = 1;
		reply.data = answer;
		reply.queue = Net::kQueueSequenced;
		record.app->Send(static_cast<uint8_t>(record.conn->GetHandle()), reply);
		return Net::kResultContinue;
	};
	const auto onQuit = [](Net::MsgRecord& record) -> int
	{
		++static_cast<SProbe*>(record.data)->quits;
		record.app->GetManager().DestroyLater(*record.app);
		return Net::kResultContinue;
	};

	CSimNetwork network;
	SRig rig(network);
	SProbe probe;
	rig.server->AddHandler(kAsk, +onAsk, 0, &probe, 128);
	rig.server->AddHandler(kQuit, +onQuit, 0, &probe, 128);
	for (int step = 0; step < 20; ++step)
		rig.Step();
	ASSERT_TRUE(rig.toServer->GetState() & Net::kConnConnected);
	const auto send = [&](uint8_t identifier)
	{
		Net::MsgDesc desc;
		desc.identifier = identifier;
		desc.queue = Net::kQueueSequenced;
		ASSERT_TRUE(rig.toServer->Queue(desc));
	};
	send(kAsk);
	for (int step = 0; step < 20 && rig.atClient.messages.empty(); ++step)
		rig.Step();
	EXPECT_EQ(probe.asked, 1);
	EXPECT_TRUE(probe.lockFree);
	EXPECT_TRUE(probe.passRan);
	ASSERT_EQ(rig.atClient.messages.size(), 1u);
	EXPECT_EQ(rig.atClient.messages[0], std::vector<uint8_t>{42});

	// One datagram: the quit, then two more for the application that is gone by then.
	send(kQuit);
	send(kAsk);
	ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), Numbered(7)));
	for (int step = 0; step < 20 && probe.quits == 0; ++step)
	{
		rig.clock.Advance(50);
		rig.manager.RunNetPass();
		rig.server->RunTasks();
	}
	EXPECT_EQ(probe.quits, 1);
	EXPECT_EQ(probe.asked, 1);
	EXPECT_TRUE(rig.atServer.messages.empty());
	EXPECT_TRUE(rig.server->IsDeleting());
	rig.manager.Update();
	EXPECT_EQ(rig.manager.CountApps(), 1);
}

} // namespace NetExchangeTests
