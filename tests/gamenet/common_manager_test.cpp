// The common game-network manager on loopback sockets: the LAN search, joining (accepted, full, wrong version,
// password, closed, banned) and leaving, the serializer's relay, and the manager's modes and counts.
#include <gtest/gtest.h>

#include <cstring>

#include "gamenet_rig.h"
#include "gel/net/net_app.h"
#include "gel/net/net_conn.h"

namespace CommonManagerTests
{

using GameNetTestSupport::SMachine;
using GameNetTestSupport::SNetwork;

constexpr uint32_t kNumPlayersName = 0x1cb2a6b0;

// A preference record {checksum: the checksum of `option`, ui_string: text}.
void SetRecord(GameNet::CCommonGameNetManager& manager, uint32_t name, const char* option, const char16_t* text)
{
	Script::CStruct record;
	if (option != nullptr)
		record.AddChecksum(Prefs::kChecksumMember, Crc::GenerateChecksumValue(option));
	if (text != nullptr)
		record.AddLocalString(Prefs::kUiString, text);
	Script::CStruct all;
	all.AddStructure(name, &record);
	manager.GetPreferences().AppendPreferences(&all);
}

// A LAN host: network mode, a server with its local player, joins open.
Net::App* Host(SMachine& machine, const char16_t* name)
{
	GameNet::CCommonGameNetManager& manager = machine.manager;
	manager.SetNetworkMode(1);
	manager.SetServerMode(true);
	SetRecord(manager, GameNet::CCommonGameNetManager::kPrefNetworkId, nullptr, name);
	Net::App* server = manager.StartServer(false);
	if (server == nullptr)
		return nullptr;
	auto local = std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal | GameNet::kPlayerHost, u"Host");
	manager.AddPlayer(std::move(local));
	manager.SetJoinsOpen(1);
	return server;
}

TEST(LanSearch, FindsServerWithNameAndCounts)
{
	SNetwork net(2);
	Net::App* server = Host(net[0], u"Zub Club");
	ASSERT_NE(server, nullptr);
	SetRecord(net[0].manager, kNumPlayersName, "num_4", u"4 Players");
	net[1].manager.SetNetworkMode(1);
	// The broadcast address of loopback, at the server's port.
	net[1].manager.LanSettings().searchTarget = Host::Ipv4Address(0x7fffffff, server->GetLocalAddress().port);
	ASSERT_TRUE(net[1].manager.StartServerSearch());
	ASSERT_TRUE(net.StepUntil([&] { return net[1].manager.HasServers(); }, 60));
	ASSERT_EQ(net[1].manager.Servers().size(), 1u);
	const GameNet::CServerInfo& found = *net[1].manager.Servers()[0];
	EXPECT_EQ(found.name, u"Zub Club");
	EXPECT_EQ(found.players, 1);
	EXPECT_EQ(found.maxPlayers, 4);
	EXPECT_EQ(found.observers, 0);
	EXPECT_EQ(found.maxObservers, 2);
	EXPECT_FALSE(found.password);
	EXPECT_EQ(found.address.port, server->GetLocalAddress().port);
	EXPECT_TRUE(found.announced);
	EXPECT_EQ(net[1].scripts.Count(GameNet::Scripts::kServerItem), 1);
	EXPECT_EQ(net[1].scripts.Count(GameNet::Scripts::kSearchListed), 1);

	// A refreshed search updates the record instead of adding one.
	net.clock.now += 3500;
	ASSERT_TRUE(net.StepUntil([&] { return net[1].scripts.Count(GameNet::Scripts::kServerItem) > 1; }, 10) ||
	            net[1].manager.Servers().size() == 1);
	EXPECT_EQ(net[1].manager.Servers().size(), 1u);

	EXPECT_TRUE(net[1].manager.SelectServer(found.id));
	EXPECT_EQ(net[1].manager.GetSelectedServer(), &found);
	EXPECT_FALSE(net[1].manager.SelectServer(found.id + 100));
	// LAN: clearing the lists drops the match client too.
	net[1].manager.ClearServerLists();
	EXPECT_FALSE(net[1].manager.HasServers());
	EXPECT_EQ(net[1].manager.GetClient(2), nullptr);
}

// Announcements are outside input: a wrong size or identity adds nothing, and the lists never hold more than their
// room however many servers answer.
TEST(LanSearch, AnnouncementsAreChecked)
{
	SNetwork net(1);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	manager.SetNetworkMode(1);
	manager.LanSettings().searchTarget = Host::LoopbackAddress(Host::NetFamily::V4, 9); // nobody
	ASSERT_TRUE(manager.StartServerSearch());
	const Host::SNetAddress match =
	    Host::LoopbackAddress(Host::NetFamily::V4, manager.GetClient(2)->GetLocalAddress().port);

	const auto datagram = [](const uint8_t* payload, int length)
	{
		std::vector<uint8_t> bytes = {GameNet::kMsgServerAnnounce, static_cast<uint8_t>(length),
		                              static_cast<uint8_t>(length >> 8)};
		bytes.insert(bytes.end(), payload, payload + length);
		return bytes;
	};
	GameNet::SServerAnnouncement announcement;
	announcement.name = "answer";
	uint8_t good[GameNet::kAnnounceSize];
	GameNet::EncodeAnnouncement(announcement, good);
	uint8_t foreign[GameNet::kAnnounceSize];
	announcement.identity[3] = 1;
	GameNet::EncodeAnnouncement(announcement, foreign);

	std::vector<std::unique_ptr<Host::IDatagramSocket>> senders;
	const auto send = [&](const std::vector<uint8_t>& bytes)
	{
		senders.push_back(net.sockets.Open(Host::LoopbackAddress(Host::NetFamily::V4, 0)));
		ASSERT_NE(senders.back(), nullptr);
		ASSERT_TRUE(senders.back()->Send(bytes.data(), static_cast<int>(bytes.size()), match));
	};
	send(datagram(good, GameNet::kAnnounceSize - 1));
	send(datagram(foreign, GameNet::kAnnounceSize));
	net.Step();
	EXPECT_EQ(manager.FoundServers().size() + manager.Servers().size(), 0u);
	EXPECT_EQ(manager.GetRefusedAnnouncements(), 2u);

	for (int i = 0; i < GameNet::kMaxServers + 8; ++i)
		send(datagram(good, GameNet::kAnnounceSize));
	for (int i = 0; i < 5; ++i)
		net.Step();
	EXPECT_EQ(manager.FoundServers().size() + manager.Servers().size(), static_cast<size_t>(GameNet::kMaxServers));
	EXPECT_EQ(manager.GetRefusedAnnouncements(), 2u + 8u);
}

struct SJoinCase
{
	const char* what;
	int maxPlayers;   // the host's limit (2 when the preference says nothing)
	int extraPlayers; // joined players already on the server
	uint32_t version; // the version the client claims
	const char16_t* serverPassword;
	const char* clientPassword; // joins with a password when not null
	bool observer;
	bool joinsOpen;
	bool banned;
	bool joined;
	uint32_t reason;       // the refusal reason the client keeps
	uint32_t promptScript; // a prompt that keeps the connection (0: none)
};

// Sends a join request as a client would, with the given version (a client of another version).
void SendRequest(Net::App& client, uint32_t version, bool repeat, const char* password)
{
	GameNet::SJoinRequest request;
	request.version = version;
	request.repeat = repeat;
	if (password != nullptr)
		request.password = password;
	uint8_t bytes[GameNet::kJoinRequestSize];
	GameNet::EncodeJoinRequest(request, bytes);
	Net::MsgDesc desc;
	desc.identifier = GameNet::kMsgJoinRequest;
	desc.length = sizeof bytes;
	desc.data = bytes;
	desc.queue = Net::kQueueImportant;
	client.SendToFirst(desc);
}

TEST(Joining, FlowsByCase)
{
	const SJoinCase cases[] = {
	    {"accepted", 4, 0, GameNet::kProtocolVersion, nullptr, nullptr, false, true, false, true, 0, 0},
	    {"full", 2, 1, GameNet::kProtocolVersion, nullptr, nullptr, false, true, false, false, 0xbe9c7385, 0},
	    {"observer while players are full", 2, 1, GameNet::kProtocolVersion, nullptr, nullptr, true, true, false, true,
	     0, 0},
	    {"wrong version", 4, 0, 0x00050001, nullptr, nullptr, false, true, false, false, 0xba9cb8e8, 0},
	    {"password needed: prompt", 4, 0, GameNet::kProtocolVersion, u"rock", nullptr, false, true, false, false, 0,
	     GameNet::Scripts::kPasswordPrompt},
	    {"right password", 4, 0, GameNet::kProtocolVersion, u"rock", "rock", false, true, false, true, 0, 0},
	    {"wrong password", 4, 0, GameNet::kProtocolVersion, u"rock", "roll", false, true, false, false, 0x3104c1f1, 0},
	    {"joins closed: wait", 4, 0, GameNet::kProtocolVersion, nullptr, nullptr, false, false, false, false, 0,
	     GameNet::Scripts::kJoinsClosed},
	    {"banned", 4, 0, GameNet::kProtocolVersion, nullptr, nullptr, false, true, true, false, 0xe5a65dec, 0},
	};
	for (const SJoinCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SNetwork net(2);
		GameNet::CCommonGameNetManager& host = net[0].manager;
		GameNet::CCommonGameNetManager& guest = net[1].manager;
		Net::App* server = Host(net[0], u"Host");
		ASSERT_NE(server, nullptr);
		if (c.maxPlayers != 2)
			SetRecord(host, kNumPlayersName, ("num_" + std::to_string(c.maxPlayers)).c_str(), nullptr);
		for (int i = 0; i < c.extraPlayers; ++i)
			host.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerJoined, u"Other"));
		if (c.serverPassword != nullptr)
			SetRecord(host, GameNet::CCommonGameNetManager::kPrefPassword, nullptr, c.serverPassword);
		host.SetJoinsOpen(c.joinsOpen ? 1 : 0);
		const int playersBefore = static_cast<int>(host.Players().size());

		guest.SetNetworkMode(1);
		guest.SetJoinModeValue(c.observer ? 1 : 0);
		Net::App* client = guest.CreateClient(false, false, 0);
		ASSERT_NE(client, nullptr);
		if (c.banned)
		{
			// The server banned this client's host before: any port of it.
			Net::Conn* earlier =
			    server->GetConnection(Host::LoopbackAddress(Host::NetFamily::V4, 1), Net::kConnRemote, false);
			server->Ban(*earlier);
		}
		if (c.version != GameNet::kProtocolVersion)
		{
			client->GetConnection(GameNetTestSupport::ServerAddress(*server), Net::kConnRemote, false);
			guest.RegisterClientHandlers(*client, true);
			guest.SetJoinState(GameNet::kJoinSent);
			SendRequest(*client, c.version, false, nullptr);
		}
		else
			guest.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
		if (c.clientPassword != nullptr)
		{
			// The first answer asks for the password; the player gives it.
			ASSERT_TRUE(net.StepUntil([&] { return net[1].scripts.Count(GameNet::Scripts::kPasswordPrompt) > 0; }, 60));
			ASSERT_TRUE(guest.JoinWithPassword(c.clientPassword));
		}

		const auto settled = [&]
		{
			return guest.GetJoinState() == GameNet::kJoinJoined || guest.GetJoinState() == GameNet::kJoinRefused ||
			       (c.promptScript != 0 && net[1].scripts.Count(c.promptScript) > 0);
		};
		ASSERT_TRUE(net.StepUntil(settled, 60));
		net.Step();
		EXPECT_EQ(guest.IsJoinComplete(), c.joined);
		EXPECT_EQ(static_cast<int>(host.Players().size()), playersBefore + (c.joined ? 1 : 0));
		if (c.joined)
		{
			EXPECT_EQ(net[1].scripts.Count(GameNet::Scripts::kJoined), 1);
			EXPECT_FALSE(guest.IsTaskListed(guest.JoinProgressTask()));
			EXPECT_FALSE(guest.IsTaskListed(guest.JoinTimeoutTask()));
			EXPECT_EQ(host.Players().back()->IsObserver(), c.observer);
		}
		else if (c.promptScript != 0)
		{
			// The connection stays for the answer.
			EXPECT_EQ(net[1].scripts.Count(c.promptScript), 1);
			EXPECT_NE(guest.GetClient(0), nullptr);
			EXPECT_NE(guest.GetJoinState(), GameNet::kJoinRefused);
		}
		else
		{
			EXPECT_EQ(guest.GetJoinState(), GameNet::kJoinRefused);
			EXPECT_EQ(guest.GetRefusalReason(), c.reason);
			EXPECT_EQ(guest.GetClient(0), nullptr) << "a refused client leaves";
			// (A request of another version was sent by hand, without the join-progress task.)
			if (c.version == GameNet::kProtocolVersion)
			{
				EXPECT_EQ(net[1].scripts.LastReason(), c.reason) << "the refusal script hears the reason";
			}
		}
	}
}

// Leaving: the client says so (message 11) and goes; the server drops its player. A second leave sends nothing.
TEST(Joining, LeaveRemovesThePlayer)
{
	SNetwork net(2);
	Net::App* server = Host(net[0], u"Host");
	ASSERT_NE(server, nullptr);
	GameNet::CCommonGameNetManager& guest = net[1].manager;
	guest.SetNetworkMode(1);
	ASSERT_NE(guest.CreateClient(false, false, 0), nullptr);
	guest.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
	ASSERT_TRUE(net.StepUntil([&] { return guest.IsJoinComplete(); }, 60));
	ASSERT_EQ(net[0].manager.Players().size(), 2u);
	EXPECT_TRUE(net[0].manager.InNetGame());

	// Joined (state 7): leaving then is the game's business; from the idle state it goes.
	guest.SetJoinState(GameNet::kJoinIdle);
	guest.LeaveServer();
	EXPECT_EQ(guest.GetClient(0), nullptr);
	EXPECT_FALSE(guest.IsJoinComplete());
	ASSERT_TRUE(net.StepUntil([&] { return net[0].manager.Players().size() == 1; }, 30));
	EXPECT_TRUE(net[0].manager.Players()[0]->IsLocalPlayer());
}

// A client that falls silent: its connection times out and its player goes before the transport drops it.
TEST(Joining, SilentClientsPlayerGoes)
{
	SNetwork net(2);
	Net::App* server = Host(net[0], u"Host");
	ASSERT_NE(server, nullptr);
	GameNet::CCommonGameNetManager& guest = net[1].manager;
	guest.SetNetworkMode(1);
	ASSERT_NE(guest.CreateClient(false, false, 0), nullptr);
	guest.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
	ASSERT_TRUE(net.StepUntil([&] { return guest.IsJoinComplete(); }, 60));
	ASSERT_EQ(net[0].manager.Players().size(), 2u);
	// Only the server runs from now on.
	for (int i = 0; i < 30 && net[0].manager.Players().size() > 1; ++i)
	{
		net.clock.now += 1000;
		net[0].net.RunNetPass();
		net[0].Tasks();
	}
	ASSERT_EQ(net[0].manager.Players().size(), 1u);
	EXPECT_TRUE(net[0].manager.Players()[0]->IsLocalPlayer());
}

// The join time-out runs after more than 60 s, repeats every 60 s, and never once joined.
TEST(Joining, TimeOutRepeats)
{
	SNetwork net(1);
	GameNet::CCommonGameNetManager& guest = net[0].manager;
	guest.SetNetworkMode(1);
	ASSERT_NE(guest.CreateClient(false, false, 0), nullptr);
	// Nobody listens there.
	guest.JoinServer(Host::LoopbackAddress(Host::NetFamily::V4, 9), 0);
	net.Step(0);
	net.Step(GameNet::kJoinTimeoutMs);
	EXPECT_EQ(net[0].scripts.Count(GameNet::Scripts::kJoinTimedOut), 0);
	net.Step(1);
	EXPECT_EQ(net[0].scripts.Count(GameNet::Scripts::kJoinTimedOut), 1);
	net.Step(GameNet::kJoinTimeoutMs + 1);
	EXPECT_EQ(net[0].scripts.Count(GameNet::Scripts::kJoinTimedOut), 2);
	guest.SetJoinState(GameNet::kJoinJoined);
	net.Step(GameNet::kJoinTimeoutMs + 1);
	EXPECT_EQ(net[0].scripts.Count(GameNet::Scripts::kJoinTimedOut), 2);
	// A password longer than a join request carries is not sent.
	EXPECT_FALSE(guest.JoinWithPassword("tenletters"));
}

// An item's blocks go from one client through the server to the other clients, not back to the sender.
TEST(Joining, SerializedItemsAreRelayed)
{
	class CItem final : public GameNet::NetSerialize
	{
	public:
		using NetSerialize::NetSerialize;
		int Serialize(uint8_t* out, int room) override
		{
			if (outgoing == 0 || room < 1)
				return 0;
			out[0] = outgoing;
			outgoing = 0;
			return 1;
		}
		int Deserialize(const uint8_t* in, int length) override
		{
			if (length < 1)
				return 0;
			received.push_back(in[0]);
			return 1;
		}
		uint8_t outgoing = 0;
		std::vector<uint8_t> received;
	};
	SNetwork net(3);
	Net::App* server = Host(net[0], u"Host");
	ASSERT_NE(server, nullptr);
	SetRecord(net[0].manager, kNumPlayersName, "num_4", nullptr);
	std::vector<std::unique_ptr<CItem>> items;
	for (int i = 1; i <= 2; ++i)
	{
		net[i].manager.SetNetworkMode(1);
		ASSERT_NE(net[i].manager.CreateClient(false, false, 0), nullptr);
		net[i].manager.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
		items.push_back(std::make_unique<CItem>(net[i].manager.Serializer()));
	}
	ASSERT_TRUE(net.StepUntil([&] { return net[1].manager.IsJoinComplete() && net[2].manager.IsJoinComplete(); }, 60));
	items[0]->outgoing = 42;
	ASSERT_TRUE(net.StepUntil([&] { return !items[1]->received.empty(); }, 60));
	EXPECT_EQ(items[1]->received, std::vector<uint8_t>{42});
	EXPECT_TRUE(items[0]->received.empty());
}

TEST(CommonManager, ModesAndCounts)
{
	SNetwork net(1);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	manager.SetNetworkMode(2);
	EXPECT_TRUE(manager.InInternetMode());
	manager.SetNetworkMode(1);
	EXPECT_EQ(manager.GetModeFlags(), static_cast<uint32_t>(GameNet::kModeLan));
	manager.SetNetworkMode(0);
	EXPECT_FALSE(manager.InNetworkMode());
	manager.SetServerMode(true);
	EXPECT_TRUE(manager.OnServer());

	struct SCount
	{
		const char* option;
		int players;
		int observers;
	};
	const SCount counts[] = {{"num_8", 8, 8}, {"num_2", 2, 2}, {"num_0", 2, 0}, {"num_12", 12, 2}, {"num_9", 2, 2}};
	for (const SCount& c : counts)
	{
		SCOPED_TRACE(c.option);
		SetRecord(manager, kNumPlayersName, c.option, nullptr);
		SetRecord(manager, GameNet::CCommonGameNetManager::kPrefNumObservers, c.option, nullptr);
		EXPECT_EQ(manager.GetMaxPlayers(), c.players);
		EXPECT_EQ(manager.GetMaxObservers(), c.observers);
	}
	const std::pair<const char*, int> teams[] = {{"teams_none", 0}, {"teams_two", 2}, {"teams_four", 4}};
	for (const auto& [option, n] : teams)
	{
		SetRecord(manager, GameNet::CCommonGameNetManager::kPrefTeamMode, option, nullptr);
		EXPECT_EQ(manager.GetNumTeams(), n) << option;
	}

	// The local observer is not counted while host mode is set; names replace each other only in a network game.
	manager.AddPlayer(
	    std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal | GameNet::kPlayerObserver, u"Same"));
	manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerObserver, u"Same"));
	EXPECT_EQ(manager.GetNumObservers(), 2);
	manager.SetHostModeValue(1);
	EXPECT_EQ(manager.GetNumObservers(), 1);
	EXPECT_EQ(manager.Players().size(), 2u);
	EXPECT_EQ(manager.GetNumPlayers(), 0);
	EXPECT_EQ(manager.CountUnjoinedPlayers(), 1);
	EXPECT_EQ(manager.GetFreePlayerIndex(), 0);

	// RemovePlayer: index and name (any case) must both match.
	EXPECT_FALSE(manager.RequestRemovePlayer(5, u"Same"));
	EXPECT_FALSE(manager.RequestRemovePlayer(1, u"Other"));
	EXPECT_TRUE(manager.RequestRemovePlayer(1, u"sAME"));
	EXPECT_TRUE(manager.Players()[1]->GetFlags() & GameNet::kPlayerRemoveRequested);

	manager.ToggleNetMetrics();
	EXPECT_TRUE(manager.IsTaskListed(manager.MetricsTask()));
	manager.ToggleNetMetrics();
	EXPECT_FALSE(manager.IsTaskListed(manager.MetricsTask()));
}

// Level changes as client 0 hears them: the delay, the slower level on the server, a second message while one
// waits, an uncommitted message, the lobby's level.
TEST(CommonManager, LevelChanges)
{
	constexpr uint32_t kChangeScript = 0x86b1af56;
	const auto message = [](uint32_t level, bool commit)
	{
		std::vector<uint8_t> bytes = {static_cast<uint8_t>(level),
		                              static_cast<uint8_t>(level >> 8),
		                              static_cast<uint8_t>(level >> 16),
		                              static_cast<uint8_t>(level >> 24),
		                              0,
		                              static_cast<uint8_t>(commit ? 1 : 0)};
		return bytes;
	};
	struct SCase
	{
		const char* what;
		bool server;
		uint32_t level;
		uint32_t delay;
	};
	const SCase cases[] = {
	    {"client", false, 0x1111, 3000},
	    {"server", true, 0x1111, 3000},
	    {"server, the slower level", true, 0xb664035d, 4000},
	    {"client, the slower level", false, 0xb664035d, 3000},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SNetwork net(1);
		GameNet::CCommonGameNetManager& manager = net[0].manager;
		manager.SetServerMode(c.server);
		manager.SetJoinsOpen(1);
		manager.QueueScript(1, 2);
		const std::vector<uint8_t> first = message(c.level, true);
		EXPECT_EQ(manager.OnLevelChange(first.data(), 6), Net::kResultHandled);
		EXPECT_TRUE(manager.IsLevelChangePending());
		EXPECT_FALSE(manager.AreJoinsOpen());
		EXPECT_EQ(manager.CountQueuedScripts(), 0u);
		// A second message while the first waits: a client takes its level, the server keeps its own.
		const std::vector<uint8_t> second = message(0x2222, true);
		EXPECT_EQ(manager.OnLevelChange(second.data(), 6), Net::kResultHandled);
		EXPECT_EQ(manager.GetPendingLevel(), c.server ? c.level : 0x2222u);
		net.Step(c.delay - 1);
		EXPECT_EQ(net[0].scripts.Count(kChangeScript), 0);
		net.Step(1);
		EXPECT_EQ(net[0].scripts.Count(kChangeScript), 1);
		EXPECT_FALSE(manager.IsLevelChangePending());
	}

	SNetwork net(1);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	manager.SetJoinsOpen(1);
	manager.QueueScript(1, 2);
	const std::vector<uint8_t> uncommitted = message(0x1111, false);
	EXPECT_EQ(manager.OnLevelChange(uncommitted.data(), 6), Net::kResultContinue);
	EXPECT_FALSE(manager.IsLevelChangePending());
	EXPECT_FALSE(manager.AreJoinsOpen());
	EXPECT_EQ(manager.CountQueuedScripts(), 0u);
	const std::vector<uint8_t> lobby = message(0x5dcc8958, true);
	manager.OnLevelChange(lobby.data(), 6);
	EXPECT_EQ(net[0].scripts.Count(0xc42073d2), 1);
	EXPECT_FALSE(manager.IsLevelChangePending());
	EXPECT_EQ(manager.OnLevelChange(lobby.data(), 5), Net::kResultContinue) << "cut short";
}

// A notice sent to every player shows on the client with its first argument in the text's marker.
TEST(CommonManager, NoticesReachThePlayers)
{
	SNetwork net(2);
	Net::App* server = Host(net[0], u"Host");
	ASSERT_NE(server, nullptr);
	GameNet::CCommonGameNetManager& guest = net[1].manager;
	guest.SetNetworkMode(1);
	ASSERT_NE(guest.CreateClient(false, false, 0), nullptr);
	guest.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
	ASSERT_TRUE(net.StepUntil([&] { return guest.IsJoinComplete(); }, 60));
	constexpr uint32_t kText = 0x1234;
	net[1].host.texts[kText] = u"Waiting for %s0 and %s0.";
	net[1].host.texts[0x5678] = u"No marker";
	net[0].manager.ShowNetMessage(true, kText, u"a name longer than seventeen", u"two", 0, true, 2000, 0);
	net[0].manager.ShowNetMessage(true, 0x5678, u"one", nullptr, 0, true, 2000, 0);
	ASSERT_TRUE(net.StepUntil([&] { return net[1].scripts.Count(GameNet::Scripts::kNotice) == 2; }, 60));
	std::vector<std::u16string> shown;
	for (const auto& [script, text] : net[1].scripts.ran)
		if (script == GameNet::Scripts::kNotice)
			shown.push_back(text);
	// Texts travel cut to 17 characters; only the first marker is replaced.
	const std::vector<std::u16string> expected = {u"Waiting for a name longer tha and %s0.", u"No marker"};
	EXPECT_EQ(shown, expected);
}

// The surveyor follows the players it may, in list order, and starts over after the last.
TEST(CommonManager, SurveyTargets)
{
	class CSurveyed final : public GameNet::CCommonPlayerInfo
	{
	public:
		CSurveyed(uint32_t flags, std::u16string name) : CCommonPlayerInfo(flags, std::move(name)) {}
		bool IsSurveyExcluded() const override { return false; }
	};
	SNetwork net(1);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	EXPECT_EQ(manager.GetNextSurveyTarget(), nullptr);
	manager.AddPlayer(std::make_unique<CSurveyed>(GameNet::kPlayerLocal, u"Me"));
	auto& a = manager.AddPlayer(std::make_unique<CSurveyed>(0, u"A"));
	manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(0, u"Excluded"));
	manager.AddPlayer(std::make_unique<CSurveyed>(GameNet::kPlayerSurveying, u"Surveying"));
	auto& b = manager.AddPlayer(std::make_unique<CSurveyed>(GameNet::kPlayerFlag11, u"B"));
	EXPECT_EQ(manager.GetNextSurveyTarget(), &a);
	EXPECT_EQ(manager.GetNextSurveyTarget(), &b);
	EXPECT_EQ(manager.GetNextSurveyTarget(), &a);
	manager.DestroyPlayer(a);
	EXPECT_EQ(manager.GetSurveyedPlayer(), nullptr) << "a player that goes is surveyed no more";
	EXPECT_EQ(manager.GetNextSurveyTarget(), &b);
	EXPECT_EQ(manager.CountFlag11Players(), 1);
}

TEST(CommonManager, QueuedScriptsRunSilenced)
{
	SNetwork net(1);
	SMachine& machine = net[0];
	machine.manager.QueueScript(7, 0x1234);
	machine.manager.QueueScript(8, 0x5678);
	machine.host.volume = 65.0f;
	machine.manager.LaunchQueuedScripts();
	const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x1234, 7}, {0x5678, 8}};
	EXPECT_EQ(machine.host.objectRuns, expected);
	EXPECT_EQ(machine.host.volume, 65.0f);
	EXPECT_EQ(machine.manager.CountQueuedScripts(), 0u);
	EXPECT_EQ(machine.scripts.Count(GameNet::Scripts::kQueuedBegin), 1);
	EXPECT_EQ(machine.scripts.Count(GameNet::Scripts::kQueuedEnd), 1);
}

} // namespace CommonManagerTests
