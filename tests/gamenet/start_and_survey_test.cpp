// The common game-network manager's start of a game (the wait for the players and the online session), the
// connection-state read-out, surveyor mode with its pad watch, and the read-outs of global arrays.
#include <gtest/gtest.h>

#include "core/crc.h"
#include "gamenet_rig.h"
#include "gel/net/net_app.h"
#include "gel/net/net_conn.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"

namespace StartAndSurveyTests
{

using namespace Crc::literals;
using GameNetTestSupport::SNetwork;

// A game's manager that counts its starts.
class CStartingManager final : public GameNet::CCommonGameNetManager
{
public:
	using CCommonGameNetManager::CCommonGameNetManager;
	// Counting instead of starting lets a test tell one start from a repeated one.
	void StartNetGame() override { ++starts; }
	// Zero stands for no mode: GetModeInfoName() then gives an empty name. A test sets modeKey to
	// the checksum of an element in the mode_info array.
	uint32_t GetModeInfoKey() const override { return modeKey; }
	int starts = 0;
	uint32_t modeKey = 0;
};

// An online session whose answer and state are set by the test. StartGame() leaves the state
// alone, so a session that has accepted the start but not yet begun can be held for as long as a
// case needs.
class CFakeSession final : public GameNet::IOnlineGameSession
{
public:
	bool StartGame() override { return accepts; }
	int GetState() const override { return state; }
	bool accepts = true;
	int state = 0;
};

// One machine whose manager is a CStartingManager.
struct SStartRig
{
	// The manager gets the services of the first machine, and with the default null it has no
	// online session. It is a second manager beside the machine's own, which these tests leave
	// unused.
	explicit SStartRig(GameNet::IOnlineGameSession* session = nullptr)
	    : manager(GameNet::SGameNetServices{node.net, node.scripts, node.host, nullptr,
	                                        GameNetTestSupport::SMachine::Lan(), 0, session})
	{
	}
	void Step(uint32_t ms = 20)
	{
		// The clock moves before the tasks run, so they see the new time in the same step; the
		// 4999 ms and 1 ms steps below depend on that.
		net.clock.now += ms;
		node.Tasks();
	}

	// The order of these members matters: node refers to a machine inside net, and manager is
	// built from parts of node. Members are initialized in this order and destroyed in reverse, so
	// the manager goes before what it uses.
	SNetwork net{1};
	GameNetTestSupport::SMachine& node = net[0];
	CStartingManager manager;
};

// A start asked for while a player is still joining stays pending. The server shows a notice and a
// client runs its own script at once; the game begins on the first step after the last player has
// joined.
TEST(StartWait, WaitsForEveryPlayerThenStarts)
{
	struct SCase
	{
		const char* what;
		bool server;
		bool noticeShown; // the server's notice element is already on screen
	};
	const SCase cases[] = {
	    {"server", true, false},
	    {"server, notice already on screen", true, true},
	    {"client", false, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SStartRig rig;
		CStartingManager& manager = rig.manager;
		manager.SetNetworkMode(1);
		manager.SetServerMode(c.server);
		// An entry without tags is enough to make the notice element exist, and the server then
		// has no reason to run the waiting script.
		if (c.noticeShown)
			rig.node.host.elementTags[0xf53d1d83] = {};
		// The local player counts as present from the beginning, so only the second one, added
		// without flags, holds the start back.
		manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal, u"Me"));
		auto& joining = manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(0, u"Late"));

		EXPECT_TRUE(manager.StartNetworkGame());
		EXPECT_TRUE(manager.IsStartWaitPending());
		EXPECT_EQ(rig.node.scripts.Count(GameNet::Scripts::kClientStarting), c.server ? 0 : 1);
		// A second start while the first waits changes nothing.
		EXPECT_TRUE(manager.StartNetworkGame());
		EXPECT_EQ(rig.node.scripts.Count(GameNet::Scripts::kClientStarting), c.server ? 0 : 1);

		// Two steps, so that a notice repeated on each step would be counted twice.
		rig.Step();
		rig.Step();
		EXPECT_EQ(manager.starts, 0);
		EXPECT_EQ(rig.node.scripts.Count(GameNet::Scripts::kWaitingForPlayers), c.server && !c.noticeShown ? 1 : 0)
		    << "told once";
		EXPECT_FALSE(manager.JustStartedNetGame());

		joining.MarkJoined();
		rig.Step();
		EXPECT_EQ(manager.starts, 1);
		EXPECT_FALSE(manager.IsStartWaitPending());
		EXPECT_TRUE(manager.JustStartedNetGame());
		// The game counts as just started for 5000 ms from the step that started it: still so at
		// 4999, over at 5000.
		rig.Step(4999);
		EXPECT_TRUE(manager.JustStartedNetGame());
		rig.Step(1);
		EXPECT_FALSE(manager.JustStartedNetGame());
		// One more step shows that the finished wait does not start the game again.
		rig.Step();
		EXPECT_EQ(manager.starts, 1);
	}
}

// An internet game starts only through its online session; a refusal opens joins again.
TEST(StartWait, InternetGameNeedsItsSession)
{
	struct SCase
	{
		const char* what;
		bool session;
		bool accepts;
		// What StartNetworkGame() returns, and also whether a wait is left pending after it.
		bool result;
	};
	const SCase cases[] = {
	    {"no session", false, false, false},
	    {"session refuses", true, false, false},
	    {"session accepts", true, true, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CFakeSession session;
		session.accepts = c.accepts;
		SStartRig rig(c.session ? &session : nullptr);
		CStartingManager& manager = rig.manager;
		// Mode 2 is the one that needs a session; in mode 1 the test above starts its game with
		// none.
		manager.SetNetworkMode(2);
		manager.SetServerMode(true);
		ASSERT_NE(manager.StartServer(false), nullptr);
		manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal, u"Me"));
		// Joins are opened first, so that a refusal further down can only come from the start
		// having closed them.
		manager.SetJoinsOpen(1);
		EXPECT_EQ(manager.StartNetworkGame(), c.result);
		EXPECT_EQ(manager.IsStartWaitPending(), c.result);
		// A new player's request is refused as "closed" only while the start goes on.
		int code = -1;
		GameNet::SJoinRequest request;
		// The request needs a connection to be judged on; the loopback address and port 9 only
		// serve to make one.
		Net::Conn* conn = manager.GetServer()->GetConnection(Host::Ipv4Address(0x7f000001, 9), Net::kConnRemote, false);
		ASSERT_NE(conn, nullptr);
		EXPECT_EQ(manager.ValidateJoinRequest(&code, request, *conn, false, true), !c.result);
		// A refused start leaves no wait to follow, so these cases end here.
		if (!c.result)
			continue;
		EXPECT_EQ(code, GameNet::kRefuseClosed);
		// The only player is local and already in, so nothing but the session, still in state 0,
		// holds the game back.
		rig.Step();
		EXPECT_EQ(manager.starts, 0) << "the session has not started";
		session.state = GameNet::IOnlineGameSession::kStarted;
		rig.Step();
		EXPECT_EQ(manager.starts, 1);
	}

	// Stopping the server ends a wait.
	SStartRig rig;
	rig.manager.SetNetworkMode(1);
	rig.manager.SetServerMode(true);
	ASSERT_NE(rig.manager.StartServer(false), nullptr);
	// This player never joins, so the wait cannot end by itself before the server stops.
	rig.manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(0, u"Late"));
	EXPECT_TRUE(rig.manager.StartNetworkGame());
	rig.manager.StopServer();
	EXPECT_FALSE(rig.manager.IsStartWaitPending());
}

// DisconnectFromInternet() lists the task that reads out the stack's state. The task runs the
// state's script when it first sees that state and stays quiet while it lasts: state 2 runs
// 0x551abb16 once in two steps, while states 6 and 9 run nothing.
TEST(ConnectionState, EachStateIsToldOnce)
{
	struct SCase
	{
		int state;
		uint32_t script; // 0: none
	};
	const SCase cases[] = {{0, 0xa37134dc}, {1, 0xa37134dc}, {2, 0x551abb16}, {3, 0x40766b63},
	                       {4, 0x40766b63}, {5, 0x551abb16}, {6, 0},          {9, 0}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.state);
		SNetwork net(1);
		GameNet::CCommonGameNetManager& manager = net[0].manager;
		net[0].net.SetConnectionState(c.state);
		manager.DisconnectFromInternet(0);
		EXPECT_TRUE(manager.IsTaskListed(manager.ConnectionStateTask()));
		net.Step();
		net.Step();
		// The size check covers both a script run twice and one run for a silent state, and it
		// guards the access to the first entry below.
		const size_t told = c.script == 0 ? 0u : 1u;
		ASSERT_EQ(net[0].scripts.ran.size(), told);
		if (told != 0)
		{
			EXPECT_EQ(net[0].scripts.ran[0].first, c.script);
		}
	}

	// The LAN's state names the local address.
	SNetwork net(1);
	net[0].manager.DisconnectFromInternet(0);
	net.Step();
	ASSERT_EQ(net[0].scripts.ran.size(), 1u);
	EXPECT_EQ(net[0].scripts.ran[0].second, u" <Unknown>");
}

// A failed connection is told once, waits 5 s, then the stack connects again and its state is told.
TEST(ConnectionState, FailedConnectionRetriesAfterItsWait)
{
	SNetwork net(1);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	// State 7 is the failed connection. The first step tells it and moves the stack to 8, where it
	// waits; 4999 ms later it is still there, and at 5000 ms it goes back to 0.
	net[0].net.SetConnectionState(7);
	manager.DisconnectFromInternet(0);
	net.Step();
	EXPECT_EQ(net[0].scripts.Count(0xa37134dc), 1);
	EXPECT_EQ(net[0].net.GetConnectionState(), 8);
	net.Step(4999);
	EXPECT_EQ(net[0].net.GetConnectionState(), 8);
	net.Step(1);
	EXPECT_EQ(net[0].net.GetConnectionState(), 0);
	// Connecting again and telling the new state take two steps, so the count is still 1 here.
	// States 0 and 7 share a script, which is why the count then goes to 2.
	EXPECT_EQ(net[0].scripts.Count(0xa37134dc), 1);
	net.Step();
	EXPECT_EQ(net[0].scripts.Count(0xa37134dc), 2) << "the new state is told";
}

// Cancelling by the stack's state: dialling gives up, a finished disconnection runs the follow-up script, a closed
// stack only ends the read-out.
TEST(ConnectionState, CancelByState)
{
	constexpr uint32_t kFollowUp = 0x5151;
	struct SCase
	{
		int state;
		int stateAfter;
		bool listedAfter;
		int followUps;
	};
	// State 2 turns into 6 and the read-out goes on to follow it; 5 ends the read-out and runs the
	// follow-up; 9 ends it without one; 3 is left as it is.
	const SCase cases[] = {{2, 6, true, 0}, {5, 5, false, 1}, {9, 9, false, 0}, {3, 3, true, 0}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.state);
		SNetwork net(1);
		GameNet::CCommonGameNetManager& manager = net[0].manager;
		manager.DisconnectFromInternet(kFollowUp);
		// The state is set after the disconnect request, so the cancel meets exactly this state.
		net[0].net.SetConnectionState(c.state);
		manager.CancelConnectToInternet();
		EXPECT_EQ(net[0].net.GetConnectionState(), c.stateAfter);
		EXPECT_EQ(manager.IsTaskListed(manager.ConnectionStateTask()), c.listedAfter);
		EXPECT_EQ(net[0].scripts.Count(kFollowUp), c.followUps);
	}
}

// Entering needs a local player who is neither an observer nor surveying already; leaving needs
// one who is surveying. The pad watch is created whatever the player's state, and only a
// successful exit removes it.
TEST(Surveyor, EnterExitAndThePadWatch)
{
	struct SCase
	{
		const char* what;
		uint32_t localFlags; // 0: no local player
		bool enters;
		bool exits;
	};
	const SCase cases[] = {
	    {"no local player", 0, false, false},
	    {"observer", GameNet::kPlayerLocal | GameNet::kPlayerObserver, false, false},
	    {"already surveying", GameNet::kPlayerLocal | GameNet::kPlayerSurveying, false, true},
	    {"player", GameNet::kPlayerLocal, true, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SNetwork net(1);
		GameNet::CCommonGameNetManager& manager = net[0].manager;
		if (c.localFlags != 0)
			manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(c.localFlags, u"Me"));
		EXPECT_EQ(manager.EnterSurveyorMode(), c.enters);
		EXPECT_EQ(net[0].scripts.Count(GameNet::Scripts::kSurveyorOn), c.enters ? 1 : 0);
		manager.CreateSurveyorHandler(7);
		EXPECT_EQ(net[0].host.watchPriority, 7);
		EXPECT_EQ(net[0].host.watching, &manager);
		EXPECT_EQ(manager.ExitSurveyorMode(), c.exits);
		// The off script and the end of the watch are expected exactly when the mode was on,
		// whether entered here or set by the player's flags.
		const bool wasSurveying = c.enters || (c.localFlags & GameNet::kPlayerSurveying) != 0;
		EXPECT_EQ(net[0].scripts.Count(GameNet::Scripts::kSurveyorOff), wasSurveying ? 1 : 0);
		EXPECT_EQ(manager.HasSurveyorHandler(), !wasSurveying) << "leaving the mode ends the watch";
	}

	// The button counts unless the root window's menu is on; leaving the network ends the watch.
	constexpr uint32_t kRootWindow = 0x56a1eae3;
	constexpr uint32_t kMenuState = 0xcdc00e63;
	SNetwork net(1);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	manager.CreateSurveyorHandler(0);
	ASSERT_TRUE(manager.HasSurveyorHandler());
	net[0].host.elementTags[kRootWindow] = {{kMenuState, "on"_crc}};
	// 0x40 is the button that counts. It is dropped while the menu is on; with the menu off, 0x20
	// is still ignored and 0x40 is taken.
	manager.OnSurveyorPad(0x40);
	EXPECT_FALSE(manager.SurveyorButtonPressed());
	net[0].host.elementTags[kRootWindow] = {{kMenuState, "off"_crc}};
	manager.OnSurveyorPad(0x20);
	EXPECT_FALSE(manager.SurveyorButtonPressed());
	manager.OnSurveyorPad(0x40);
	EXPECT_TRUE(manager.SurveyorButtonPressed());
	manager.LeaveNetwork();
	EXPECT_FALSE(manager.HasSurveyorHandler());
	EXPECT_EQ(net[0].host.watching, nullptr);

	net[0].host.hasPad = false;
	manager.CreateSurveyorHandler(0);
	EXPECT_FALSE(manager.HasSurveyorHandler()) << "no pad to watch";
}

TEST(GlobalArrays, NamesAndIntegersByChecksum)
{
	Script::CSymbolTable table;
	// The lookups are static and take no table, so this scope must last as long as they are used,
	// the rig's manager at the end included.
	Script::CSymbolTable::CScope scope(table);
	// mode_info = [{checksum = a name = "First"} {checksum = b value = 5} {checksum = a name = "Last" value = 9}
	//              7]: the last match wins; a structure without the member gives nothing.
	const auto element = [](uint32_t key, const char* name, int value)
	{
		auto* made = new Script::CStruct;
		made->AddChecksum("checksum"_crc, key);
		// A null name or a zero value leaves the member out, which is how the structures with
		// missing members are made.
		if (name != nullptr)
			made->AddString("name"_crc, name);
		if (value != 0)
			made->AddInteger("value"_crc, value);
		return made;
	};
	auto* array = new Script::CArray;
	array->SetSizeAndType(3, Script::ESymbolType::Structure);
	array->SetStructure(0, element("a"_crc, "First", 0));
	array->SetStructure(1, element("b"_crc, nullptr, 5));
	array->SetStructure(2, element("a"_crc, "Last", 9));
	Script::CSymbolTableEntry* global = table.NewSymbol("mode_info"_crc);
	global->type = static_cast<uint8_t>(Script::ESymbolType::Array);
	global->value.array = array;
	// A global that exists but is no array must give an empty name, just like a missing one.
	Script::CSymbolTableEntry* notArray = table.NewSymbol("plain"_crc);
	notArray->type = static_cast<uint8_t>(Script::ESymbolType::Integer);

	using M = GameNet::CCommonGameNetManager;
	EXPECT_EQ(M::FindNameInArray("mode_info"_crc, "a"_crc), u"Last");
	EXPECT_EQ(M::FindNameInArray("mode_info"_crc, "b"_crc), u"");
	EXPECT_EQ(M::FindNameInArray("mode_info"_crc, "c"_crc), u"");
	EXPECT_EQ(M::FindNameInArray("plain"_crc, "a"_crc), u"");
	EXPECT_EQ(M::FindNameInArray("missing"_crc, "a"_crc), u"");
	// Both elements with key a match, but only the last has a value, so the result is 9. A member
	// that is not there gives 0, as in the last lookup.
	EXPECT_EQ(M::FindIntegerInArray("mode_info"_crc, "a"_crc, "value"_crc), 9);
	EXPECT_EQ(M::FindIntegerInArray("mode_info"_crc, "b"_crc, "value"_crc), 5);
	EXPECT_EQ(M::FindIntegerInArray("mode_info"_crc, "b"_crc, "other"_crc), 0);

	SStartRig rig;
	EXPECT_EQ(rig.manager.GetModeInfoName(), u"") << "no key by default";
	rig.manager.modeKey = "a"_crc;
	EXPECT_EQ(rig.manager.GetModeInfoName(), u"Last");
}

// The game's own messages reach the operations the game's manager overrides, each on the side that registers it.
TEST(GameMessages, ReachTheirOperations)
{
	class CHookManager final : public GameNet::CCommonGameNetManager
	{
	public:
		using CCommonGameNetManager::CCommonGameNetManager;
		int OnJoinRequest(Net::MsgRecord& m) override { return Heard(m); }
		int OnServerMessage76(Net::MsgRecord& m) override { return Heard(m); }
		int OnServerMessage86(Net::MsgRecord& m) override { return Heard(m); }
		int OnServerMessage105(Net::MsgRecord& m) override { return Heard(m); }
		int OnJoinAccepted(Net::MsgRecord& m) override { return Heard(m); }
		int OnClientMessage105(Net::MsgRecord& m) override { return Heard(m); }
		int OnClientMessage87(Net::MsgRecord& m) override { return Heard(m); }
		int OnClientMessage89(Net::MsgRecord& m) override { return Heard(m); }
		int OnNewPlayerInfo(Net::MsgRecord& m) override { return Heard(m); }
		std::vector<std::pair<int, int>> heard; // identifier, length

	private:
		// All the overrides end here, so the list keeps the order in which messages arrived on
		// this side.
		int Heard(const Net::MsgRecord& m)
		{
			heard.emplace_back(m.identifier, m.length);
			return Net::kResultContinue;
		}
	};
	SNetwork net(2);
	const auto make = [&](int i)
	{
		GameNetTestSupport::SMachine& node = net[static_cast<size_t>(i)];
		return std::make_unique<CHookManager>(
		    GameNet::SGameNetServices{node.net, node.scripts, node.host, nullptr, GameNetTestSupport::SMachine::Lan()});
	};
	const std::unique_ptr<CHookManager> host = make(0);
	const std::unique_ptr<CHookManager> guest = make(1);
	host->SetNetworkMode(1);
	host->SetServerMode(true);
	Net::App* server = host->StartServer(false);
	ASSERT_NE(server, nullptr);
	host->AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal, u"Host"));
	host->SetJoinsOpen(1);
	guest->SetNetworkMode(1);
	ASSERT_NE(guest->CreateClient(false, false, 0), nullptr);
	guest->JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
	ASSERT_TRUE(net.StepUntil([&] { return guest->IsJoinComplete(); }, 60));
	// The guest is the host's second player, which the sender to the guest relies on when it takes
	// Players()[1].
	ASSERT_EQ(host->Players().size(), 2u);

	// As long as the longest message sent below, so no length reads past its end.
	const uint8_t payload[GameNet::kNewPlayerInfoSize] = {1, 2, 3};
	const auto send = [&](auto&& queue, int identifier, int length)
	{
		Net::MsgDesc desc;
		desc.identifier = static_cast<uint8_t>(identifier);
		desc.length = static_cast<uint16_t>(length);
		desc.data = payload;
		// The lists at the end are compared in order, so every message goes through the same
		// sequenced queue.
		desc.queue = Net::kQueueSequenced;
		queue(desc);
	};
	const auto toServer = [&](const Net::MsgDesc& desc) { guest->GetClient(0)->SendToFirst(desc); };
	const auto toGuest = [&](const Net::MsgDesc& desc) { host->Players()[1]->GetConnection()->Queue(desc); };
	// Identifier 105 is sent both ways, as each side has its own operation for it. The lengths
	// differ, 3 to the server and 2 to the guest, so the two directions cannot be confused.
	for (const int id : {81, 76, 86, 105})
		send(toServer, id, 3);
	for (const int id : {80, 105, 87, 89})
		send(toGuest, id, 2);
	// A player record shorter than its size is refused.
	send(toGuest, 51, GameNet::kNewPlayerInfoSize - 1);
	send(toGuest, 51, GameNet::kNewPlayerInfoSize);
	// Nine messages count out of ten sent: the short record must leave no entry. Had it got
	// through, it would stand fifth in the guest's list with the wrong length.
	ASSERT_TRUE(net.StepUntil([&] { return host->heard.size() == 4 && guest->heard.size() == 5; }, 60));
	const std::vector<std::pair<int, int>> serverHeard = {{81, 3}, {76, 3}, {86, 3}, {105, 3}};
	const std::vector<std::pair<int, int>> clientHeard = {
	    {80, 2}, {105, 2}, {87, 2}, {89, 2}, {51, GameNet::kNewPlayerInfoSize}};
	// Exact equality also shows that joining the game put nothing of its own into these lists.
	EXPECT_EQ(host->heard, serverHeard);
	EXPECT_EQ(guest->heard, clientHeard);
}

} // namespace StartAndSurveyTests
