// The net serializer's blocks and the LAN search's messages: round trips, and outside input that is cut short,
// lies about its length or holds texts without terminators.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sk/gamenet/net_serialize.h"
#include "sk/gamenet/server_info.h"

namespace NetSerializeTests
{

// An item whose state is a byte string; it reads a block of a known size (its first byte is the count that follows).
class CBytesItem final : public GameNet::NetSerialize
{
public:
	explicit CBytesItem(GameNet::CNetSerializeRegistry& registry, std::vector<uint8_t> state = {})
	    : NetSerialize(registry), state(std::move(state))
	{
	}
	int Serialize(uint8_t* out, int room) override
	{
		if (state.empty() || static_cast<int>(state.size()) + 1 > room)
			return 0;
		out[0] = static_cast<uint8_t>(state.size());
		std::memcpy(out + 1, state.data(), state.size());
		return static_cast<int>(state.size()) + 1;
	}
	int Deserialize(const uint8_t* in, int length) override
	{
		if (length < 1)
			return 0;
		const int count = in[0];
		// Trusts its own count: the registry must catch a count past the end.
		received.assign(in + 1, in + 1 + std::min(count, length - 1));
		return 1 + count;
	}
	std::vector<uint8_t> state;
	std::vector<uint8_t> received;
};

TEST(NetSerialize, RoundTripThroughMessage)
{
	GameNet::CNetSerializeRegistry sender;
	CBytesItem a(sender, {1, 2, 3});
	CBytesItem quiet(sender);
	CBytesItem b(sender, {9});
	EXPECT_EQ(a.GetTag(), 0);
	EXPECT_EQ(quiet.GetTag(), 1);
	EXPECT_EQ(b.GetTag(), 2);
	const std::vector<uint8_t> message = sender.BuildMessage();
	// {n, tag 0, 3, 1 2 3, tag 2, 1, 9}: the quiet item leaves no byte.
	const std::vector<uint8_t> expected = {8, 0, 0, 3, 1, 2, 3, 2, 1, 9};
	EXPECT_EQ(message, expected);

	GameNet::CNetSerializeRegistry receiver;
	CBytesItem ra(receiver);
	CBytesItem rquiet(receiver);
	CBytesItem rb(receiver);
	ASSERT_TRUE(receiver.ApplyMessage(message.data(), static_cast<int>(message.size())));
	EXPECT_EQ(ra.received, a.state);
	EXPECT_TRUE(rquiet.received.empty());
	EXPECT_EQ(rb.received, b.state);

	// Nothing to say: no message.
	a.state.clear();
	b.state.clear();
	EXPECT_TRUE(sender.BuildMessage().empty());
}

TEST(NetSerialize, TagsSurviveUnregistering)
{
	GameNet::CNetSerializeRegistry registry;
	CBytesItem first(registry);
	{
		CBytesItem gone(registry);
		EXPECT_EQ(gone.GetTag(), 1);
	}
	CBytesItem third(registry);
	EXPECT_EQ(first.GetTag(), 0);
	EXPECT_EQ(third.GetTag(), 2);
	EXPECT_EQ(registry.CountItems(), 2);
	EXPECT_EQ(registry.FindItem(1), nullptr);
	// An item may outlive its registry.
	auto late = std::make_unique<GameNet::CNetSerializeRegistry>();
	CBytesItem orphan(*late);
	late.reset();
}

TEST(NetSerialize, ReceivedMessagesAreChecked)
{
	GameNet::CNetSerializeRegistry registry;
	CBytesItem item(registry);
	struct SCase
	{
		const char* what;
		std::vector<uint8_t> message;
		bool accepted;
		std::vector<uint8_t> received;
	};
	const SCase cases[] = {
	    {"no length field", {5}, false, {}},
	    {"length past the end", {4, 0, 0, 1}, false, {}},
	    {"item block cut short", {3, 0, 0, 5, 7}, false, {7}},
	    {"unknown tag is one byte", {4, 0, 9, 0, 1, 6}, true, {6}},
	    {"empty", {0, 0}, true, {}},
	    {"bytes after the length are ignored", {3, 0, 0, 1, 4, 0, 0xff}, true, {4}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		item.received.clear();
		EXPECT_EQ(registry.ApplyMessage(c.message.data(), static_cast<int>(c.message.size())), c.accepted);
		EXPECT_EQ(item.received, c.received);
	}
}

// An item that writes more than it was offered is left out; the others still get their room.
TEST(NetSerialize, ItemsKeepToTheRoomLeft)
{
	class CGreedy final : public GameNet::NetSerialize
	{
	public:
		using NetSerialize::NetSerialize;
		int Serialize(uint8_t*, int room) override { return room + 1; }
	};
	GameNet::CNetSerializeRegistry registry;
	CGreedy greedy(registry);
	CBytesItem big(registry, std::vector<uint8_t>(200, 0x11));
	CBytesItem small(registry, {5});
	uint8_t out[210];
	// 1 + 201 for the big one leaves 8 bytes: room for the small one's 3.
	EXPECT_EQ(registry.BuildBlocks(out, sizeof out), 202 + 3);
	EXPECT_EQ(out[0], big.GetTag());
	EXPECT_EQ(out[202], small.GetTag());
}

TEST(ServerAnnouncement, RoundTripAndRefusals)
{
	GameNet::SServerAnnouncement sent;
	sent.players = 3;
	sent.maxPlayers = 4;
	sent.observers = 1;
	sent.maxObservers = 2;
	sent.password = 1;
	sent.teams = 2;
	sent.name = "a name far longer than the field";
	sent.mode = "Face-off";
	sent.time = 0x01020304;
	uint8_t bytes[GameNet::kAnnounceSize];
	GameNet::EncodeAnnouncement(sent, bytes);
	GameNet::SServerAnnouncement got;
	ASSERT_TRUE(GameNet::ParseAnnouncement(bytes, sizeof bytes, got));
	EXPECT_EQ(got.players, 3);
	EXPECT_EQ(got.maxPlayers, 4);
	EXPECT_EQ(got.observers, 1);
	EXPECT_EQ(got.maxObservers, 2);
	EXPECT_EQ(got.password, 1);
	EXPECT_EQ(got.teams, 2);
	EXPECT_EQ(got.name, "a name far longer");
	EXPECT_EQ(got.mode, "Face-off");
	EXPECT_EQ(got.text, "None");
	EXPECT_EQ(got.time, 0x01020304u);

	// Texts without terminators end at their field.
	std::memset(bytes + 16, 'x', 18 + 32 + 32);
	ASSERT_TRUE(GameNet::ParseAnnouncement(bytes, sizeof bytes, got));
	EXPECT_EQ(got.name.size(), 17u);
	EXPECT_EQ(got.text.size(), 31u);
	EXPECT_EQ(got.mode.size(), 31u);

	for (int length : {0, 391, 393})
		EXPECT_FALSE(GameNet::ParseAnnouncement(bytes, length, got)) << length;
	EXPECT_FALSE(GameNet::ParseAnnouncement(nullptr, GameNet::kAnnounceSize, got));

	const GameNet::CServerInfo server(got, Host::LoopbackAddress(Host::NetFamily::V4, 4000), 0x01020304 + 25);
	EXPECT_EQ(server.ping, 25u);
	EXPECT_EQ(server.name, std::u16string(17, u'x'));
}

TEST(ServerAnnouncement, SearchRequest)
{
	GameNet::SSearchRequest request;
	request.time = 77;
	request.identity[7] = 5;
	uint8_t bytes[GameNet::kSearchRequestSize];
	GameNet::EncodeSearchRequest(request, bytes);
	GameNet::SSearchRequest got;
	ASSERT_TRUE(GameNet::ParseSearchRequest(bytes, sizeof bytes, got));
	EXPECT_EQ(got.time, 77u);
	EXPECT_EQ(got.identity[7], 5);
	EXPECT_FALSE(GameNet::ParseSearchRequest(bytes, sizeof bytes - 1, got));

	// Only the local network is answered.
	const std::pair<uint32_t, bool> sources[] = {{0x7f000001, true},  {0x0a010203, true},  {0xac100001, true},
	                                             {0xac1f0001, true},  {0xac200001, false}, {0xc0a80101, true},
	                                             {0xc0a90101, false}, {0xa9fe0001, true},  {0x08080808, false}};
	for (const auto& [address, local] : sources)
		EXPECT_EQ(GameNet::IsLocalNetworkAddress(Host::Ipv4Address(address, 1)), local) << std::hex << address;
	EXPECT_FALSE(GameNet::IsLocalNetworkAddress(Host::LoopbackAddress(Host::NetFamily::V6, 1)));
}

} // namespace NetSerializeTests
