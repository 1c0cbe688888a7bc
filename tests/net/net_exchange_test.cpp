// Two applications exchange sequenced messages and a stream of many pieces over a network that loses, duplicates
// and reorders datagrams: every message arrives once and in order.
#include <gtest/gtest.h>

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

} // namespace NetExchangeTests
