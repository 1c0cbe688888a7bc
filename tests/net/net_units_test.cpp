// The transport's pieces on their own: compression, dispatch rules, datagram numbers, in-order delivery, stream
// pieces, clock synchronisation, and the refusal of malformed datagrams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gel/net/net_clock_sync.h"
#include "net_rig.h"

namespace NetUnitTests
{

using NetTestSupport::CSimNetwork;
using NetTestSupport::CTestClock;
using NetTestSupport::SRig;

TEST(NetCompression, RunLengthCases)
{
	struct SCase
	{
		std::vector<uint8_t> packed;
		bool ok;
		std::vector<uint8_t> plain;
	};
	const SCase cases[] = {
	    {{0x81, 0x41}, true, {0x41, 0x41, 0x41}},
	    {{0x01, 0x10, 0x20}, true, {0x10, 0x20}},
	    {{0x81}, false, {}},       // cut short
	    {{0x02, 0x10}, false, {}}, // literal past the end
	    {{0xff, 0x00}, false, {}}, // 129 bytes do not fit the 4-byte output
	};
	for (const SCase& test : cases)
	{
		uint8_t out[4] = {};
		size_t written = 0;
		const bool ok = Net::RunLengthDecode(test.packed, out, sizeof out, written);
		EXPECT_EQ(ok, test.ok);
		if (ok)
		{
			EXPECT_EQ(std::vector<uint8_t>(out, out + written), test.plain);
		}
	}
}

TEST(NetCompression, RoundTripsAndRefusals)
{
	// Three equal bytes do not shrink: sent as they are.
	const uint8_t three[3] = {7, 7, 7};
	Net::QueuedMsg small(100, 3, three, Net::kCompressRunLength, 0);
	EXPECT_EQ(small.identifier, 100);
	EXPECT_EQ(small.Length(), 3);
	// A length of 0 is never compressed and owns nothing.
	Net::QueuedMsg empty(100, 0, nullptr, Net::kCompressLzss, 0);
	EXPECT_EQ(empty.identifier, 100);
	EXPECT_TRUE(empty.payload.empty());

	std::vector<uint8_t> repetitive(600);
	for (size_t i = 0; i < repetitive.size(); ++i)
		repetitive[i] = static_cast<uint8_t>(i / 50);
	for (uint8_t method : {Net::kCompressRunLength, Net::kCompressLzss})
	{
		Net::QueuedMsg packed(100, static_cast<uint16_t>(repetitive.size()), repetitive.data(), method, 0);
		ASSERT_EQ(packed.identifier, Net::kMsgCompressed);
		EXPECT_LT(packed.Length(), repetitive.size());
		Net::SInnerMessage inner;
		ASSERT_TRUE(Net::ExpandCompressed(packed.payload, inner));
		EXPECT_EQ(inner.identifier, 100);
		EXPECT_EQ(inner.payload, repetitive);
		// A payload whose inner size says less than it decodes to is refused.
		std::vector<uint8_t> lying = packed.payload;
		lying[1] = static_cast<uint8_t>(lying[1] - 1);
		EXPECT_FALSE(Net::ExpandCompressed(lying, inner));
	}
	Net::SInnerMessage inner;
	const std::vector<uint8_t> unknownMethod = {3, 6, 0, 0, 0};
	EXPECT_FALSE(Net::ExpandCompressed(unknownMethod, inner));
	const std::vector<uint8_t> tooShort = {1, 6};
	EXPECT_FALSE(Net::ExpandCompressed(tooShort, inner));
}

// Handlers run by priority; masks skip what they do not accept; 4 ends the dispatch as handled.
TEST(NetDispatch, PriorityMaskAndResults)
{
	CSimNetwork network;
	SRig rig(network);
	struct SCalls
	{
		std::vector<int> order;
		int answer = Net::kResultContinue;
	};
	static SCalls calls;
	calls = {};
	auto high = [](Net::MsgRecord&)
	{
		calls.order.push_back(128);
		return calls.answer;
	};
	auto low = [](Net::MsgRecord&)
	{
		calls.order.push_back(0);
		return static_cast<int>(Net::kResultContinue);
	};
	auto confirmedOnly = [](Net::MsgRecord&)
	{
		calls.order.push_back(2);
		return static_cast<int>(Net::kResultContinue);
	};
	Net::App& app = *rig.server;
	app.AddHandler(200, low, 3, nullptr, 0);
	app.AddHandler(200, high, 3, nullptr, 128);
	app.AddHandler(200, confirmedOnly, 2, nullptr, 64);
	Net::MsgRecord record;
	record.identifier = 200;
	record.app = &app;
	EXPECT_EQ(app.Dispatch(record), Net::kResultContinue);
	EXPECT_EQ(calls.order, (std::vector<int>{128, 2, 0}));

	calls.order.clear();
	record.flags = Net::kRecordUnconfirmed;
	app.Dispatch(record);
	EXPECT_EQ(calls.order, (std::vector<int>{128, 0}));

	calls.order.clear();
	calls.answer = Net::kResultHandled;
	EXPECT_EQ(app.Dispatch(record), Net::kResultContinue);
	EXPECT_EQ(calls.order, (std::vector<int>{128}));

	calls.answer = Net::kResultKeep;
	EXPECT_EQ(app.Dispatch(record), Net::kResultKeep);
	// An identifier without handlers is consumed; 255 cannot be registered.
	record.identifier = 201;
	EXPECT_EQ(app.Dispatch(record), Net::kResultContinue);
	EXPECT_EQ(app.AddHandler(255, low, 3, nullptr, 0), nullptr);
}

// Feeds datagram numbers to the handler of message 9 through a confirmed connection.
TEST(NetDatagramNumbers, DuplicatesLateAndWrap)
{
	CSimNetwork network;
	SRig rig(network);
	Net::Conn& conn = *rig.toServer;
	const auto feed = [&](uint16_t number, uint32_t& flags)
	{
		uint8_t bytes[2] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
		Net::MsgRecord record;
		record.payload = bytes;
		record.available = 2;
		record.app = rig.client;
		record.conn = &conn;
		const int result = conn.HandleDatagramSequence(record);
		flags = record.flags;
		return result;
	};
	uint32_t flags = 0;
	EXPECT_EQ(feed(65534, flags), Net::kResultContinue);
	EXPECT_EQ(feed(65535, flags), Net::kResultContinue);
	EXPECT_EQ(feed(65535, flags), Net::kResultDropRest);
	EXPECT_EQ(conn.GetDuplicateCount(), 1u);
	EXPECT_EQ(feed(65534, flags), Net::kResultContinue);
	EXPECT_EQ(flags & Net::kRecordLate, Net::kRecordLate);
	EXPECT_EQ(conn.GetLateCount(), 1u);
	// After 65535, 0 is new.
	EXPECT_EQ(feed(0, flags), Net::kResultContinue);
	EXPECT_EQ(flags & Net::kRecordLate, 0u);
	EXPECT_EQ(feed(4, flags), Net::kResultContinue);
	EXPECT_EQ(conn.GetMissedCount(), 3 - 1);
}

// Sequenced messages 0, 2, 1 of one channel are delivered 0, then 1 and 2 together.
TEST(NetSequenced, DeliveredInOrder)
{
	CSimNetwork network;
	SRig rig(network);
	Net::Conn& conn = *rig.toServer;
	const auto arrive = [&](uint32_t sequence)
	{
		uint8_t payload[7] = {
		    0, static_cast<uint8_t>(sequence), 0, 0, 0, NetTestSupport::kGameMsg, static_cast<uint8_t>(sequence)};
		Net::MsgRecord record;
		record.payload = payload;
		record.length = sizeof payload;
		record.app = rig.client;
		record.conn = &conn;
		conn.HandleSequenced(record);
		conn.ProcessIncoming();
	};
	arrive(0);
	EXPECT_EQ(rig.atClient.messages.size(), 1u);
	arrive(2);
	EXPECT_EQ(rig.atClient.messages.size(), 1u);
	arrive(2); // a duplicate while pending
	arrive(1);
	ASSERT_EQ(rig.atClient.messages.size(), 3u);
	EXPECT_EQ(rig.atClient.messages[1], std::vector<uint8_t>{1});
	EXPECT_EQ(rig.atClient.messages[2], std::vector<uint8_t>{2});
	arrive(1); // old: dropped
	EXPECT_EQ(rig.atClient.messages.size(), 3u);
}

TEST(NetStreams, PieceCounts)
{
	CSimNetwork network;
	SRig rig(network);
	Net::Conn& conn = *rig.toServer;
	const size_t before = conn.QueuedCount(Net::kQueueSequenced);
	std::vector<uint8_t> data(1000, 3);
	ASSERT_TRUE(conn.SendStream(NetTestSupport::kGameStream, 256, data.data(), "a", 0, true, false));
	EXPECT_EQ(conn.QueuedCount(Net::kQueueSequenced), before + 1);
	ASSERT_TRUE(conn.SendStream(NetTestSupport::kGameStream, 257, data.data(), "b", 0, true, false));
	EXPECT_EQ(conn.QueuedCount(Net::kQueueSequenced), before + 3);
	ASSERT_TRUE(conn.SendStream(NetTestSupport::kGameStream, 1000, data.data(), "c", 0, true, false));
	EXPECT_EQ(conn.QueuedCount(Net::kQueueSequenced), before + 7);
	// A deferred stream of 10 pieces: the first now, 3 by the first pump, never more than 5 in flight.
	conn.DropReliable();
	std::vector<uint8_t> ten(10 * 256, 9);
	ASSERT_TRUE(conn.SendStream(NetTestSupport::kGameStream, 2560, ten.data(), "d", 1, false, true));
	EXPECT_EQ(conn.StreamPiecesInFlight(), 1);
	conn.PumpStreams();
	EXPECT_EQ(conn.StreamPiecesInFlight(), 4);
	conn.PumpStreams();
	EXPECT_EQ(conn.StreamPiecesInFlight(), 5);
}

TEST(NetClockSync, EstimateAndEdgeCases)
{
	CTestClock clock(5000);
	std::atomic<int32_t> offset = 77;
	{
		Net::ClockSync server(true, clock, offset);
		EXPECT_EQ(offset.load(), 0);
		// Two requests before a reply: one reply, held since the later request.
		const uint8_t request[2] = {19, 0x03};
		EXPECT_EQ(server.Read(request, 2), 2);
		clock.Advance(30);
		EXPECT_EQ(server.Read(request, 2), 2);
		clock.Advance(20);
		uint8_t reply[10];
		EXPECT_EQ(server.Write(reply, sizeof reply), 10);
		EXPECT_EQ(reply[2], 20);
		EXPECT_EQ(server.Write(reply, sizeof reply), 0);
		offset = 5;
	}
	EXPECT_EQ(offset.load(), 0); // a server record going resets the offset

	// A client whose clock is 12345 ms behind the server's, 40 ms each way, the server holding 10 ms.
	CTestClock clientClock(1000);
	Net::ClockSync client(false, clientClock, offset);
	const uint8_t unflagged[10] = {19, 0x00};
	EXPECT_EQ(client.Read(unflagged, 10), 2);
	EXPECT_EQ(client.GetSampleCount(), -1);
	int exchanges = 0;
	while (true)
	{
		clientClock.Advance(600);
		uint8_t block[10];
		if (client.Write(block, sizeof block) == 0)
			break;
		++exchanges;
		clientClock.Advance(40);
		const uint32_t serverTime = clientClock.GetTimeMs() + 12345 + 10;
		clientClock.Advance(10 + 40);
		uint8_t reply[10] = {19, 0x05, 10, 0, 0, 0};
		for (int i = 0; i < 4; ++i)
			reply[6 + i] = static_cast<uint8_t>(serverTime >> (8 * i));
		EXPECT_EQ(client.Read(reply, sizeof reply), 10);
		// A duplicated reply changes nothing.
		EXPECT_EQ(client.Read(reply, sizeof reply), 10);
	}
	EXPECT_EQ(exchanges, 21);
	EXPECT_EQ(client.GetSampleCount(), 20);
	// Within half the smallest round trip (80 ms) of the truth.
	EXPECT_NEAR(offset.load(), 12345, 40);
	EXPECT_FALSE(client.WantsToSend());
}

// A request whose reply never comes (its datagram read by a connection the server did not keep, say) is made again
// once the reply wait has passed: the exchange used to stop there for good, and the client's network time stayed its
// own clock, seconds from the server's. A reply that was held longer than its request has been out answers an earlier
// request and is no sample.
TEST(NetClockSync, ALostRequestIsMadeAgain)
{
	std::atomic<int32_t> offset = 0;
	CTestClock clock(1000);
	Net::ClockSync client(false, clock, offset);
	const auto reply = [&](uint32_t hold, uint32_t serverTime)
	{
		uint8_t block[10] = {19, 0x05};
		for (int i = 0; i < 4; ++i)
		{
			block[2 + i] = static_cast<uint8_t>(hold >> (8 * i));
			block[6 + i] = static_cast<uint8_t>(serverTime >> (8 * i));
		}
		return client.Read(block, sizeof block);
	};
	uint8_t block[10];
	clock.Advance(600);
	ASSERT_EQ(client.Write(block, sizeof block), 2);
	clock.Advance(Net::ClockSync::kReplyWaitMs - 1);
	EXPECT_FALSE(client.WantsToSend());
	clock.Advance(1);
	ASSERT_TRUE(client.WantsToSend());
	ASSERT_EQ(client.Write(block, sizeof block), 2);
	clock.Advance(10);
	EXPECT_EQ(reply(0, clock.GetTimeMs() + 5000), 10);
	EXPECT_EQ(client.GetSampleCount(), 0);
	EXPECT_EQ(offset.load(), 5000);

	// A sample's request goes; the reply that comes is held 300 ms, longer than the request has been out: no sample.
	clock.Advance(600);
	ASSERT_EQ(client.Write(block, sizeof block), 2);
	clock.Advance(20);
	EXPECT_EQ(reply(300, clock.GetTimeMs() + 5000), 10);
	EXPECT_EQ(client.GetSampleCount(), 0);
	clock.Advance(600);
	ASSERT_EQ(client.Write(block, sizeof block), 2);
	clock.Advance(20);
	EXPECT_EQ(reply(4, clock.GetTimeMs() + 5000 - 8), 10);
	EXPECT_EQ(client.GetSampleCount(), 1);
}

// Malformed datagrams from a confirmed peer are dropped and counted, and the connection goes on working.
TEST(NetMalformed, DatagramsAreDroppedAndCounted)
{
	CSimNetwork network;
	SRig rig(network);
	for (int step = 0; step < 10; ++step)
		rig.Step();
	ASSERT_NE(rig.ServerSideOfClient(), nullptr);
	const Host::SNetAddress from = rig.client->GetLocalAddress();
	const Host::SNetAddress to = rig.server->GetLocalAddress();
	const std::vector<std::vector<uint8_t>> bad = {
	    {100, 0xff, 0x00, 1, 2},                          // length past the end
	    {9, 1},                                           // datagram number cut short (2 bytes: refused as too short)
	    {7, 3, 0, 0, 0, 0},                               // sequenced message without its header
	    {7, 10, 0, 0, 0xff, 0xff, 0xff, 0x7f, 100, 1, 2}, // sequence number far ahead
	    {18, 5, 0, 1, 50, 0, 0x81, 0x41},                 // compressed: decodes short
	    {18, 2, 0, 9, 9},                                 // compressed: unknown method
	};
	std::vector<uint8_t> hugeStream(3 + 48, 0);
	hugeStream[0] = 14;
	hugeStream[1] = 48;
	hugeStream[3 + 35] = 0x7f; // total 2^31: more than any stream may be
	const uint32_t droppedBefore = rig.server->GetDroppedCount();
	for (const auto& datagram : bad)
		network.Inject(from, to, datagram);
	network.Inject(from, to, hugeStream);
	for (int step = 0; step < 5; ++step)
		rig.Step();
	EXPECT_GE(rig.server->GetDroppedCount(), droppedBefore + bad.size());
	EXPECT_TRUE(rig.atServer.messages.empty());

	// Still connected: a sequenced message gets through.
	ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), NetTestSupport::Numbered(1)));
	for (int step = 0; step < 20 && rig.atServer.messages.empty(); ++step)
		rig.Step();
	EXPECT_EQ(rig.atServer.messages.size(), 1u);
}

// The parse of a datagram ends at the first message that does not frame: the whole messages in front of it are
// delivered, what follows is dropped and counted; a datagram whose first message does not frame is refused.
TEST(NetMalformed, ParseEndsAtTheFirstMessageThatDoesNotFrame)
{
	CSimNetwork network;
	SRig rig(network);
	NetTestSupport::SReceived at200;
	NetTestSupport::SReceived at201;
	rig.server->AddHandler(200, &NetTestSupport::SReceived::Handler, 0, &at200, 128);
	rig.server->AddHandler(201, &NetTestSupport::SReceived::Handler, 0, &at201, 128);
	for (int step = 0; step < 10; ++step)
		rig.Step();
	ASSERT_NE(rig.ServerSideOfClient(), nullptr);
	const struct
	{
		const char* name;
		std::vector<uint8_t> datagram;
		std::vector<std::vector<uint8_t>> delivered; // the payloads of message 200
	} cases[] = {
	    {"a length of 7200", {0xc8, 0x02, 0x00, 0x61, 0x62, 0xc9, 0x20, 0x1c, 0x77, 0x78, 0x79, 0x7a}, {{0x61, 0x62}}},
	    {"a datagram number cut short", {0xc8, 0x01, 0x00, 0x05, 0x09}, {{0x05}}},
	    {"a length field cut short", {0xc8, 0x01, 0x00, 0x05, 0xc9, 0x01}, {{0x05}}},
	    {"a payload past the end", {0xc8, 0x00, 0x00, 0xc8, 0x01, 0x00, 0x07, 0xc9, 0x05, 0x00, 0x01}, {{}, {0x07}}},
	    {"the first message", {0xc9, 0x20, 0x1c, 0x77, 0x78, 0x79}, {}},
	};
	for (const auto& c : cases)
	{
		at200.messages.clear();
		const uint32_t dropped = rig.server->GetDroppedCount();
		network.Inject(rig.client->GetLocalAddress(), rig.server->GetLocalAddress(), c.datagram);
		rig.Step();
		EXPECT_EQ(at200.messages, c.delivered) << c.name;
		EXPECT_TRUE(at201.messages.empty()) << c.name;
		EXPECT_GT(rig.server->GetDroppedCount(), dropped) << c.name;
	}
	// The bytes after the cut did not linger: the next datagram parses from its own start.
	at200.messages.clear();
	network.Inject(rig.client->GetLocalAddress(), rig.server->GetLocalAddress(), {0xc8, 0x01, 0x00, 0x33});
	rig.Step();
	EXPECT_EQ(at200.messages, (std::vector<std::vector<uint8_t>>{{0x33}}));
	EXPECT_TRUE(at201.messages.empty());
}

// A stream piece past the announced total drops the stream; a second start of a stream still open is ignored.
TEST(NetMalformed, StreamPiecesAreChecked)
{
	CSimNetwork network;
	SRig rig(network);
	Net::Conn& conn = *rig.toServer;
	std::vector<uint8_t> start(48 + 256, 0);
	const uint32_t total = 300;
	std::memcpy(start.data() + 32, &total, 4);
	start[44] = NetTestSupport::kGameMsg;
	Net::MsgRecord record;
	record.payload = start.data();
	record.length = static_cast<int>(start.size());
	record.app = rig.client;
	record.conn = &conn;
	EXPECT_EQ(conn.HandleStreamStart(record), Net::kResultContinue);
	EXPECT_EQ(conn.HandleStreamStart(record), Net::kResultHandled);
	std::vector<uint8_t> piece(4 + 100, 0);
	record.payload = piece.data();
	record.length = static_cast<int>(piece.size());
	const uint32_t dropped = rig.client->GetDroppedCount();
	EXPECT_EQ(conn.HandleStreamPiece(record), Net::kResultHandled);
	EXPECT_EQ(rig.client->GetDroppedCount(), dropped + 1);
	EXPECT_TRUE(rig.atClient.messages.empty());
	// The stream is gone: a fitting piece for it is ignored.
	record.length = 4 + 44;
	EXPECT_EQ(conn.HandleStreamPiece(record), Net::kResultContinue);
	EXPECT_TRUE(rig.atClient.messages.empty());
}

// Unknown senders beyond the connection limit go to the foreign-datagram callback.
TEST(NetMalformed, ForeignDatagrams)
{
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	Net::Manager manager(Net::SNetServices{clock, network});
	Net::SAppParams params;
	params.connectionLimit = 0;
	params.local = Host::LoopbackAddress(Host::NetFamily::V4, 0);
	Net::App* app = manager.CreateApp(params);
	ASSERT_NE(app, nullptr);
	int foreign = 0;
	app->SetForeignCallback([&](const uint8_t*, int, const Host::SNetAddress&) { ++foreign; });
	network.Inject(Host::LoopbackAddress(Host::NetFamily::V4, 9), app->GetLocalAddress(), {100, 1, 0, 1});
	manager.RunNetPass();
	EXPECT_EQ(foreign, 1);
	EXPECT_EQ(app->CountConnections(), 0);
}

// Flush asks for a send and waits through the services' sleep, on the calling thread.
TEST(NetApp, FlushAsksForASendAndWaits)
{
	CSimNetwork network;
	NetTestSupport::CTestClock clock;
	std::vector<uint32_t> waits;
	Net::Manager manager(Net::SNetServices{clock, network, nullptr, [&](uint32_t ms) { waits.push_back(ms); }});
	Net::SAppParams params;
	params.local = Host::LoopbackAddress(Host::NetFamily::V4, 0);
	Net::App* app = manager.CreateApp(params);
	ASSERT_NE(app, nullptr);
	manager.RunNetPass();
	EXPECT_FALSE(manager.IsSendRequested());
	app->Flush();
	EXPECT_TRUE(manager.IsSendRequested());
	EXPECT_EQ(waits, std::vector<uint32_t>{Net::App::kFlushWaitMs});
	manager.RunNetPass();
	EXPECT_FALSE(manager.IsSendRequested());
}

// A banned connection's host stays banned on every port; other hosts are not.
TEST(NetApp, BanList)
{
	CSimNetwork network;
	SRig rig(network);
	Net::Conn& conn = *rig.toServer;
	EXPECT_FALSE(rig.client->IsBanned(conn));
	rig.client->Ban(conn);
	rig.client->Ban(conn);
	EXPECT_TRUE(rig.client->IsBanned(conn));
	EXPECT_TRUE(rig.client->IsBanned(conn.GetAddress().WithPort(4242)));
	EXPECT_FALSE(rig.client->IsBanned(Host::Ipv4Address(0x0a000001, conn.GetAddress().port)));
	EXPECT_FALSE(rig.server->IsBanned(conn));
}

// Message 107 reaches the voice channel only for the voice subsystem, and only when there is a channel.
TEST(NetApp, SessionChannelMessages)
{
	struct SVoice final : Net::IVoiceChannel
	{
		void OnVoiceTime(uint32_t time) override { times.push_back(time); }
		void OnVoicePeer(Net::Conn&, uint8_t value) override { peers.push_back(value); }
		std::vector<uint32_t> times;
		std::vector<uint8_t> peers;
	};
	struct SCase
	{
		const char* name;
		std::vector<uint8_t> payload;
		bool withChannel;
		size_t times;
		size_t peers;
		uint32_t dropped;
	};
	const std::vector<uint8_t> voiceTime = {0xc4, 0xa7, 0x04, 0x18, 0x10, 0x27, 0, 0, 1, 0, 0, 0};
	const std::vector<uint8_t> voicePeer = {0xc4, 0xa7, 0x04, 0x18, 0x10, 0x27, 0, 0, 0, 7, 0, 0};
	const std::vector<uint8_t> otherSubsystem = {1, 2, 3, 4, 0x10, 0x27, 0, 0, 1, 0, 0, 0};
	const SCase cases[] = {
	    {"time", voiceTime, true, 1, 0, 0},
	    {"peer", voicePeer, true, 0, 1, 0},
	    {"another subsystem", otherSubsystem, true, 0, 0, 0},
	    {"no voice channel", voiceTime, false, 0, 0, 0},
	    {"cut short", {0xc4, 0xa7, 0x04, 0x18, 0x10}, true, 0, 0, 1},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		CSimNetwork network;
		SVoice voice;
		SRig rig(network, Host::NetFamily::V4, test.withChannel ? &voice : nullptr);
		Net::MsgRecord record;
		record.identifier = Net::kMsgSessionChannel;
		record.payload = test.payload.data();
		record.length = static_cast<int>(test.payload.size());
		record.app = rig.client;
		record.conn = rig.toServer;
		const uint32_t dropped = rig.client->GetDroppedCount();
		EXPECT_EQ(rig.client->Dispatch(record), Net::kResultContinue);
		EXPECT_EQ(voice.times.size(), test.times);
		EXPECT_EQ(voice.peers.size(), test.peers);
		EXPECT_EQ(rig.client->GetDroppedCount() - dropped, test.dropped);
		if (!voice.times.empty())
		{
			EXPECT_EQ(voice.times[0], 10000u);
		}
		if (!voice.peers.empty())
		{
			EXPECT_EQ(voice.peers[0], 7);
		}
	}
}

// The metrics list every connection that is not local; the server's dump clears the per-identifier statistics, at
// most once a second.
TEST(NetApp, MetricsLinesAndStatistics)
{
	CSimNetwork network;
	SRig rig(network);
	for (int step = 0; step < 10; ++step)
		rig.Step();
	ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), NetTestSupport::Numbered(1)));
	for (int step = 0; step < 10 && rig.atServer.messages.empty(); ++step)
		rig.Step();
	Net::Conn* back = rig.ServerSideOfClient();
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->GetIncomingStats().count[NetTestSupport::kGameMsg], 1u);
	EXPECT_GT(rig.toServer->GetOutgoingStats().count[NetTestSupport::kGameMsg], 0u);
	// A local connection is left out of the lines.
	ASSERT_NE(rig.client->GetConnection(Host::Ipv4Address(0x7f000001, 7), Net::kConnLocal, false), nullptr);
	const std::vector<std::u16string> lines = rig.client->MetricsLines();
	ASSERT_EQ(lines.size(), 1u);
	const std::string text(lines[0].begin(), lines[0].end());
	char expected[128];
	std::snprintf(expected, sizeof expected, "(0) Lag: %u Resends: %d Bps: %u %u", rig.toServer->GetLag(),
	              rig.toServer->HighestResendCount(), rig.toServer->GetIncomingRate(), rig.toServer->GetOutgoingRate());
	EXPECT_EQ(text, expected);
	EXPECT_EQ(text.rfind("(0) Lag: ", 0), 0u);

	// No metrics script is loaded: the dump runs none and still clears the server's statistics.
	rig.client->DumpMetrics();
	EXPECT_NE(rig.toServer->GetOutgoingStats().count[NetTestSupport::kGameMsg], 0u);
	rig.server->DumpMetrics();
	EXPECT_EQ(back->GetIncomingStats().count[NetTestSupport::kGameMsg], 0u);
	ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), NetTestSupport::Numbered(2)));
	for (int step = 0; step < 10 && rig.atServer.messages.size() < 2; ++step)
		rig.Step(10);
	ASSERT_EQ(rig.atServer.messages.size(), 2u);
	rig.server->DumpMetrics(); // within the second: kept
	EXPECT_EQ(back->GetIncomingStats().count[NetTestSupport::kGameMsg], 1u);
	rig.clock.Advance(1000);
	rig.server->DumpMetrics();
	EXPECT_EQ(back->GetIncomingStats().count[NetTestSupport::kGameMsg], 0u);
}

} // namespace NetUnitTests
