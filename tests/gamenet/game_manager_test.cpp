// The game's network manager on loopback sockets: a host and a remote client join and both see two players; the
// game messages travel through the server's relay and reach the other machine's scripts; the lobby arbitration; the
// synchronised launch; the script pump; and the refusals (short messages, strangers, joins during a song, a peer that
// goes away).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/crc.h"
#include "gamenet_rig.h"
#include "gel/net/net_app.h"
#include "gel/net/net_conn.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "log_capture.h"
#include "sk/gamenet/game_manager.h"
#include "sk/gamenet/game_messages.h"

namespace GameManagerTests
{

using Crc::literals::operator""_crc;
using GameNetTestSupport::CClock;
using GameNetTestSupport::CTestHost;

// Every script a machine ran or spawned, with a copy of its parameters.
class CParamLog final : public GameNet::IScriptRunner
{
public:
	void Run(uint32_t script, const Script::CStruct* params) override { Add(script, params); }
	void Spawn(uint32_t script, const Script::CStruct* params) override { Add(script, params); }
	int Count(uint32_t script) const
	{
		int n = 0;
		for (const auto& entry : ran)
			n += entry.first == script ? 1 : 0;
		return n;
	}
	// The parameters of the last run of `script` (null when it never ran).
	const Script::CStruct* Last(uint32_t script) const
	{
		for (auto it = ran.rbegin(); it != ran.rend(); ++it)
		{
			if (it->first == script)
				return it->second.get();
		}
		return nullptr;
	}
	std::vector<std::pair<uint32_t, std::unique_ptr<Script::CStruct>>> ran;

private:
	void Add(uint32_t script, const Script::CStruct* params)
	{
		auto copy = std::make_unique<Script::CStruct>();
		copy->CopyFrom(params);
		ran.emplace_back(script, std::move(copy));
	}
};

// The game side: objects numbered by player index, gameplay events and pump scripts recorded; a pump script runs
// while its identifier is in `running`.
class CTestGame final : public GameNet::IGameNetGame
{
public:
	uint32_t CreatePlayerObject(bool, int index, int) override { return static_cast<uint32_t>(index); }
	void DestroyPlayerObject(uint32_t id) override { destroyed.push_back(id); }
	void AddModuleHandlers(Net::App&) override { ++moduleHandlers; }
	void SetModuleGameMode(uint32_t mode) override { moduleMode = mode; }
	void ResetForNewGame() override { ++resets; }
	void OnNoteHit(const GameNet::SNoteHit& hit) override { Heard(GameNet::kMsgNoteHit, hit.note); }
	void OnNoteMiss(const GameNet::SNoteMiss& miss) override
	{
		Heard(GameNet::kMsgNoteMiss, miss.note, miss.strummed ? 1 : 0);
	}
	void OnHoldRelease(const GameNet::SHoldRelease& release) override
	{
		Heard(GameNet::kMsgHoldRelease, release.entry);
	}
	void OnStarMiss(const GameNet::SStarMiss& miss) override { Heard(GameNet::kMsgStarMiss, miss.note); }
	void OnStarPowerGain(const GameNet::SStarPowerGain& gain) override
	{
		Heard(GameNet::kMsgStarPower, static_cast<int32_t>(gain.amount));
	}
	void OnBattleIcon(const GameNet::SBattleIcon& icon) override
	{
		Heard(GameNet::kMsgBattleIcon, static_cast<int32_t>(icon.icon), icon.index);
	}
	void SpawnWithId(uint32_t script, const Script::CStruct*, uint32_t spawnId) override
	{
		spawned.emplace_back(script, spawnId);
		running.insert(spawnId);
	}
	bool IsSpawnedRunning(uint32_t spawnId) override { return running.count(spawnId) != 0; }
	void KillSpawned(uint32_t spawnId) override
	{
		running.erase(spawnId);
		killed.push_back(spawnId);
	}

	std::vector<uint32_t> destroyed;
	std::vector<uint8_t> gameplay;
	// The value and the extra value of the last event heard (0 where its record has none).
	int32_t lastValue = 0;
	int32_t lastExtra = 0;
	std::vector<std::pair<uint32_t, uint32_t>> spawned;
	std::set<uint32_t> running;
	std::vector<uint32_t> killed;
	int moduleHandlers = 0;
	uint32_t moduleMode = 0;
	// Games started on this machine (message 86 handled).
	int resets = 0;

private:
	void Heard(uint8_t identifier, int32_t value, int32_t extra = 0)
	{
		gameplay.push_back(identifier);
		lastValue = value;
		lastExtra = extra;
	}
};

// An online session as the join reads and writes it: with `current` false there is no current session.
class CTestSession final : public GameNet::IOnlineGameSession
{
public:
	bool StartGame() override { return false; }
	int GetState() const override { return 0; }
	uint8_t GetJoinFlag() const override { return current ? joinFlag : 0; }
	bool GetArbitration(uint8_t& a, uint64_t& value) const override
	{
		if (!current)
			return false;
		a = arbitrated;
		value = arbitrationValue;
		return true;
	}
	bool SetArbitration(uint8_t a, uint64_t value) override
	{
		if (!current)
			return false;
		arbitrated = a;
		arbitrationValue = value;
		return true;
	}
	std::string GetSignedInName() const override { return name; }
	bool PlayerJoined(uint64_t userId, bool joinFlag) override
	{
		joined.emplace_back(userId, joinFlag);
		return false;
	}
	bool UpdateGameOptions() override
	{
		++optionUpdates;
		return true;
	}

	// The remote players the server told the session of, and how often the match's options were brought up to date.
	std::vector<std::pair<uint64_t, bool>> joined;
	int optionUpdates = 0;
	bool current = false;
	uint8_t joinFlag = 0;
	uint8_t arbitrated = 0;
	uint64_t arbitrationValue = 0;
	std::string name;
};

struct SGameMachine
{
	SGameMachine(CClock& clock, Host::ISocketLayer& sockets, uint64_t userId = 0)
	    : net(Net::SNetServices{clock, sockets, &stack, [this](uint32_t) { net.RunNetPass(); }}),
	      manager(GameNet::SGameNetServices{net, scripts, host, nullptr, GameNetTestSupport::SMachine::Lan(), userId,
	                                        &session},
	              game)
	{
	}
	void Tasks()
	{
		stack.Process();
		net.Update();
	}
	Tsk::Stack stack;
	CParamLog scripts;
	CTestHost host;
	CTestGame game;
	CTestSession session;
	Net::Manager net;
	GameNet::Manager manager;
};

// A host (server and its own player through the loopback) and a remote client that joins it, with the script
// globals the manager reads (`player2_present` 1, `playing_song` 0). `userIds`: each machine's online user id, in
// machine order (none: 0).
struct SMatch
{
	explicit SMatch(int count = 2, std::vector<uint64_t> userIds = {})
	{
		SetGlobal("player2_present"_crc, 1);
		SetGlobal("playing_song"_crc, 0);
		userIds.resize(static_cast<size_t>(count), 0);
		for (int i = 0; i < count; ++i)
			machines.push_back(std::make_unique<SGameMachine>(clock, sockets, userIds[static_cast<size_t>(i)]));
	}

	void SetGlobal(uint32_t name, int32_t value)
	{
		Script::CSymbolTableEntry* entry = table.NewSymbol(name);
		entry->type = static_cast<uint8_t>(Script::ESymbolType::Integer);
		entry->value.integer = value;
	}

	void Step(uint32_t ms = 20)
	{
		clock.now += ms;
		for (auto& machine : machines)
			machine->net.RunNetPass();
		for (auto& machine : machines)
			machine->Tasks();
	}

	template <typename Done> bool StepUntil(Done done, int steps = 100)
	{
		for (int i = 0; i < steps && !done(); ++i)
			Step();
		return done();
	}

	Net::App* StartHost()
	{
		GameNet::Manager& manager = host().manager;
		manager.SetNetworkMode(1);
		manager.SetServerMode(true);
		Net::App* server = manager.StartServer(false);
		if (server == nullptr || manager.CreateClient(false, true, 0) == nullptr)
			return nullptr;
		manager.SetJoinsOpen(1);
		manager.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
		return server;
	}

	void Join(const Net::App& server, int machine = 1)
	{
		GameNet::Manager& manager = machines[static_cast<size_t>(machine)]->manager;
		manager.SetNetworkMode(1);
		manager.CreateClient(false, false, 0);
		manager.JoinServer(GameNetTestSupport::ServerAddress(server), 0);
	}

	// Both machines have their two players and know it.
	bool Joined()
	{
		return host().manager.GetNumPlayers() == 2 && guest().manager.GetNumPlayers() == 2 &&
		       guest().manager.IsJoinComplete() && host().manager.IsJoinComplete() &&
		       host().scripts.Count(GameNet::Manager::kMatchScript) >= 1 &&
		       guest().scripts.Count(GameNet::Manager::kMatchScript) >= 1;
	}

	SGameMachine& host() { return *machines[0]; }
	SGameMachine& guest() { return *machines[1]; }

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope scope{table};
	CClock clock;
	Host::CPosixSocketLayer sockets;
	std::vector<std::unique_ptr<SGameMachine>> machines;
};

// A match whose two machines have joined.
class JoinedMatch : public ::testing::Test
{
protected:
	void SetUp() override
	{
		server = match.StartHost();
		ASSERT_NE(server, nullptr);
		match.Join(*server);
		ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
		// The match is under way: joins are closed until a song ends.
		match.host().manager.SetJoinsOpen(0);
	}

	void Send(SGameMachine& machine, uint32_t type, std::initializer_list<std::pair<uint32_t, int32_t>> values)
	{
		Script::CStruct params;
		params.AddChecksum("type"_crc, type);
		for (const auto& [key, value] : values)
			params.AddInteger(key, value);
		machine.manager.SendNetMessage(&params);
	}

	SMatch match;
	Net::App* server = nullptr;
};

TEST_F(JoinedMatch, BothMachinesHaveTheirPlayers)
{
	GameNet::Manager& host = match.host().manager;
	GameNet::Manager& guest = match.guest().manager;
	ASSERT_NE(host.GetLocalPlayer(), nullptr);
	ASSERT_NE(guest.GetLocalPlayer(), nullptr);
	EXPECT_EQ(host.GetLocalPlayer()->GetName(), u"Host");
	EXPECT_EQ(guest.GetOpponentName(), u"Host");
	EXPECT_NE(host.GetOpponentName(), u"");
	EXPECT_TRUE(host.PendingPlayers().empty());
	EXPECT_TRUE(guest.PendingPlayers().empty());
	EXPECT_EQ(match.guest().game.moduleHandlers, 1) << "the guitar module's handlers on the remote client";
	EXPECT_EQ(match.host().game.moduleHandlers, 0);
	EXPECT_EQ(guest.GetJoinState(), GameNet::kJoinJoined);
}

// Each script message goes to the server, which relays it to the other machine only; the receiver runs its script
// with the payload's fields under their names and the opponent's status.
TEST_F(JoinedMatch, ScriptMessagesReachTheOtherMachine)
{
	struct SCase
	{
		const char* what;
		uint32_t type;
		std::initializer_list<std::pair<uint32_t, int32_t>> values;
		uint32_t script;
		uint32_t key;
		int32_t expected;
	};
	const SCase cases[] = {
	    {"select", 0xbc25fd6b, {{"select"_crc, 7}}, 0x31404b21, "select"_crc, 7},
	    {"select defaults to -1", 0xbc25fd6b, {}, 0x31404b21, "select"_crc, -1},
	    {"flags", 0xbe817d51, {{"Flags"_crc, 0x1234}}, 0xaca1a3c7, "Flags"_crc, 0x1234},
	    {"whammy attack, plain",
	     "whammy_attack_update"_crc,
	     {{"whammy_count"_crc, 4}},
	     0x0a51aab1,
	     "whammy_attack"_crc,
	     4},
	    {"whammy attack, sequenced",
	     "whammy_attack_update"_crc,
	     {{"whammy_count"_crc, 5}},
	     0x0a51aab1,
	     "whammy_attack"_crc,
	     5},
	    {"song result", "net_win_song"_crc, {{"notes_hit"_crc, 321}}, 0x02fe486c, "notes_hit"_crc, 321},
	    {"value 159", 0xb62243b3, {{0xa927da0d, 9}}, 0x5e21450a, 0xabb36e18, 9},
	    {"lobby selection",
	     "lobby_selection"_crc,
	     {{"selection_action"_crc, 2}, {"selection_type"_crc, 3}},
	     0x3a094a1f,
	     "selection_type"_crc,
	     3},
	    {"player 148", 0x2ee61149, {}, 0x763269c5, "player"_crc, 2},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		for (int from = 0; from < 2; ++from)
		{
			SGameMachine& sender = *match.machines[from];
			SGameMachine& receiver = *match.machines[1 - from];
			const int before = receiver.scripts.Count(c.script);
			const int senderBefore = sender.scripts.Count(c.script);
			Send(sender, c.type, c.values);
			ASSERT_TRUE(match.StepUntil([&] { return receiver.scripts.Count(c.script) > before; }, 30));
			const Script::CStruct* params = receiver.scripts.Last(c.script);
			int32_t value = 0;
			EXPECT_TRUE(params->GetInteger(c.key, &value));
			EXPECT_EQ(value, c.expected);
			match.Step();
			EXPECT_EQ(sender.scripts.Count(c.script), senderBefore) << "the sender does not hear its own message";
		}
	}
}

// The running state: the server's relay cuts it to the form the receiving machine's highway layout asks for (its own
// player 1's for a copy to the host, its record of the remote player's for one to the client), and the receiver
// reads the form the copy's length says. The layouts change as each machine loads the song, on frames of its own:
// a copy cut for one layout that finds another on arrival is still read whole, never refused or misread.
TEST_F(JoinedMatch, RunningStateIsReadInTheFormTheRelayCut)
{
	constexpr uint32_t kSolo = "solo_highway"_crc;
	constexpr uint32_t kDefault = "default_highway"_crc;
	struct SCase
	{
		const char* what;
		int from;
		uint32_t player1Layout;
		uint32_t player2Layout;
		// Player 1's layout once the relay has passed the copy on (0: unchanged).
		uint32_t player1LayoutAfter;
		bool longForm;
	};
	const SCase cases[] = {
	    {"both sides on the match's highways", 1, kDefault, kDefault, 0, true},
	    {"the host's song loads between the relay and its own client", 1, kSolo, kDefault, kDefault, false},
	    {"the client has not loaded its song yet", 0, kSolo, kDefault, 0, true},
	    {"the client loaded its song, the host's record of it not yet", 0, kDefault, kSolo, 0, false},
	};
	Script::CStruct* status[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		Script::CSymbolTableEntry* entry =
		    match.table.NewSymbol(i == 0 ? GameNet::Manager::kPlayer1Status : GameNet::Manager::kPlayer2Status);
		entry->type = static_cast<uint8_t>(Script::ESymbolType::Structure);
		entry->value.structure = status[i] = new Script::CStruct;
	}
	// After the relay (a handler of lower priority on the server), player 1's layout changes as a case says.
	static uint32_t s_layoutAfterRelay = 0;
	static Script::CStruct* s_player1 = nullptr;
	s_player1 = status[0];
	server->AddHandler(
	    GameNet::kMsgPlayerState,
	    [](Net::MsgRecord&)
	    {
		    if (s_layoutAfterRelay != 0)
			    s_player1->AddChecksum("highway_layout"_crc, s_layoutAfterRelay);
		    return static_cast<int>(Net::kResultContinue);
	    },
	    0, nullptr, 0);
	constexpr uint32_t kUpdate = "network_player_update"_crc;
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		status[0]->AddChecksum("highway_layout"_crc, c.player1Layout);
		status[1]->AddChecksum("highway_layout"_crc, c.player2Layout);
		s_layoutAfterRelay = c.player1LayoutAfter;
		SGameMachine& receiver = *match.machines[1 - c.from];
		const uint32_t refusedBefore = receiver.manager.GetRefusedMessages();
		const int before = receiver.scripts.Count(kUpdate);
		Script::CStruct params;
		params.AddChecksum("type"_crc, c.longForm ? "player_state"_crc : 0xbe41ce91);
		params.AddInteger("radura_volume"_crc, 100);
		params.AddFloat("score"_crc, 1500.0f);
		params.AddInteger("current_run"_crc, 12);
		params.AddFloat("star_power_amount"_crc, 0.5f);
		params.AddFloat("current_health"_crc, 0.75f);
		match.machines[c.from]->manager.SendNetMessage(&params);
		ASSERT_TRUE(match.StepUntil(
		    [&] {
			    return receiver.scripts.Count(kUpdate) > before ||
			           receiver.manager.GetRefusedMessages() != refusedBefore;
		    },
		    30));
		EXPECT_EQ(receiver.manager.GetRefusedMessages(), refusedBefore);
		ASSERT_EQ(receiver.scripts.Count(kUpdate), before + 1);
		const Script::CStruct* got = receiver.scripts.Last(kUpdate);
		float score = 0.0f;
		float amount = 0.0f;
		float health = 0.0f;
		int32_t run = 0;
		uint32_t player = 0;
		EXPECT_TRUE(got->GetFloat("score"_crc, &score));
		EXPECT_TRUE(got->GetFloat("star_power_amount"_crc, &amount));
		EXPECT_TRUE(got->GetFloat("current_health"_crc, &health));
		EXPECT_TRUE(got->GetInteger("current_run"_crc, &run));
		EXPECT_TRUE(got->GetChecksum("player_status"_crc, &player));
		EXPECT_EQ(score, 1500.0f);
		EXPECT_EQ(amount, 0.5f);
		EXPECT_EQ(health, 0.75f);
		EXPECT_EQ(run, 12);
		EXPECT_EQ(player, GameNet::Manager::kPlayer2Status);
		EXPECT_EQ(got->HasComponentNamed("whammy_length"_crc), c.longForm);
		int32_t volume = 0;
		EXPECT_EQ(got->GetInteger("volume"_crc, &volume), c.longForm);
		if (c.longForm)
		{
			EXPECT_EQ(volume, 100);
		}
	}
	s_layoutAfterRelay = 0;
}

// A structure goes to the other machine's script, never to the sender's own; one too large to send fails.
TEST_F(JoinedMatch, StructuresReachTheOtherSideOnly)
{
	constexpr uint32_t kCallback = "structure_arrived"_crc;
	for (int from = 0; from < 2; ++from)
	{
		SCOPED_TRACE(from == 0 ? "from the host" : "from the client");
		SGameMachine& sender = *match.machines[from];
		SGameMachine& receiver = *match.machines[1 - from];
		Script::CStruct inner;
		inner.AddInteger("value"_crc, 40 + from);
		Script::CStruct params;
		params.AddChecksum("callback"_crc, kCallback);
		params.AddStructure(0xdb69820c, &inner);
		ASSERT_TRUE(sender.manager.SendStructure(&params));
		ASSERT_TRUE(match.StepUntil([&] { return receiver.scripts.Count(kCallback) == 1; }, 60));
		int32_t value = 0;
		EXPECT_TRUE(receiver.scripts.Last(kCallback)->GetInteger("value"_crc, &value));
		EXPECT_EQ(value, 40 + from);
		match.Step();
		EXPECT_EQ(sender.scripts.Count(kCallback), from == 0 ? 0 : 1) << "the sender never runs its own";
	}
	Script::CStruct large;
	large.AddString("text"_crc, std::string(1200, 'x').c_str());
	Script::CStruct params;
	params.AddChecksum("callback"_crc, kCallback);
	params.AddStructure(0xdb69820c, &large);
	EXPECT_FALSE(match.guest().manager.SendStructure(&params));
	Script::CStruct noCallback;
	EXPECT_FALSE(match.guest().manager.SendStructure(&noCallback));
}

TEST_F(JoinedMatch, NothingGoesWithoutTheOpponentOrItsRequiredValues)
{
	match.SetGlobal("player2_present"_crc, 0);
	Send(match.guest(), 0xbc25fd6b, {{"select"_crc, 1}});
	match.SetGlobal("player2_present"_crc, 1);
	Send(match.guest(), "lobby_ready"_crc, {});
	Send(match.guest(), "lobby_selection"_crc, {{"selection_action"_crc, 1}});
	Send(match.guest(), "no_such_type"_crc, {});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(match.host().scripts.Count(0x31404b21), 0);
	EXPECT_EQ(match.host().scripts.Count(0x3a094a1f), 0);
	EXPECT_EQ(match.host().manager.CountQueuedRequests(), 0u);
}

TEST_F(JoinedMatch, FailedSongIsDecidedOnceByTheServer)
{
	constexpr uint32_t kWin = "online_win_song"_crc;
	// Byte 16 clear: both machines hear it, the sender too.
	Send(match.guest(), "fail_song"_crc, {{"notes_hit"_crc, 40}, {"loser"_crc, 1}});
	ASSERT_TRUE(match.StepUntil(
	    [&] { return match.host().scripts.Count(kWin) == 1 && match.guest().scripts.Count(kWin) == 1; }, 30));
	int32_t side = 0;
	match.guest().scripts.Last(kWin)->GetInteger(0xc6ff83e5, &side);
	EXPECT_EQ(side, 1) << "the loser byte names this client";
	match.host().scripts.Last(kWin)->GetInteger(0xc6ff83e5, &side);
	EXPECT_EQ(side, 2);
	EXPECT_TRUE(match.host().manager.AreJoinsOpen());
	// The song is over: a second failure is dropped.
	Send(match.host(), "fail_song"_crc, {});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(match.guest().scripts.Count(kWin), 1);
}

// The end of the song: the host tells the other machine; a client only opens its joins.
TEST_F(JoinedMatch, EndOfSongGoesFromTheHostOnly)
{
	constexpr uint32_t kEnded = 0xaec83fa9;
	match.guest().manager.SendEndSong();
	EXPECT_TRUE(match.guest().manager.AreJoinsOpen());
	match.host().manager.SendEndSong();
	EXPECT_TRUE(match.host().manager.AreJoinsOpen());
	ASSERT_TRUE(match.StepUntil([&] { return match.guest().scripts.Count(kEnded) == 1; }, 30));
	for (int i = 0; i < 5; ++i)
		match.Step();
	EXPECT_EQ(match.host().scripts.Count(kEnded), 0);
	EXPECT_EQ(match.guest().scripts.Count(kEnded), 1);
}

TEST_F(JoinedMatch, DoubleRequestWithinTheWindowMeetsOnce)
{
	constexpr uint32_t kMet = 0xd40f4f57;
	constexpr uint32_t kAsked = 0x38c4be6d;
	Send(match.host(), 0xe6568750, {});
	ASSERT_TRUE(match.StepUntil([&] { return match.guest().scripts.Count(kAsked) == 1; }, 30))
	    << "the first request is forwarded to the other machine";
	Send(match.guest(), 0xe6568750, {});
	ASSERT_TRUE(match.StepUntil(
	    [&] { return match.host().scripts.Count(kMet) == 1 && match.guest().scripts.Count(kMet) == 1; }, 30));
	EXPECT_EQ(match.host().scripts.Count(kAsked), 0);
	// Far apart: each is forwarded, no meeting.
	Send(match.guest(), 0xe6568750, {});
	ASSERT_TRUE(match.StepUntil([&] { return match.host().scripts.Count(kAsked) == 1; }, 30));
	match.clock.now += 2600;
	Send(match.host(), 0xe6568750, {});
	ASSERT_TRUE(match.StepUntil([&] { return match.guest().scripts.Count(kAsked) == 2; }, 30));
	EXPECT_EQ(match.host().scripts.Count(kMet), 1);
}

TEST_F(JoinedMatch, LaunchFiresOnBothMachinesAtTheSameServerTime)
{
	GameNet::Manager& host = match.host().manager;
	GameNet::Manager& guest = match.guest().manager;
	host.StartNetGame();
	host.SyncAndLaunch();
	match.Step();
	EXPECT_EQ(host.GetLaunchTime(), 0u) << "one request is not enough";
	guest.SyncAndLaunch();
	ASSERT_TRUE(match.StepUntil([&] { return guest.GetLaunchTime() != 0 && host.GetLaunchTime() != 0; }, 30));
	const uint32_t at = host.GetLaunchTime();
	EXPECT_EQ(guest.GetLaunchTime(), at);
	constexpr uint32_t kLaunch = GameNet::Manager::kLaunchScript;
	// Step up to the last moment before the launch time: nothing fires.
	while (host.SyncedTime() + 20 < at)
		match.Step();
	EXPECT_EQ(match.host().scripts.Count(kLaunch), 0);
	match.clock.now = at - host.SyncedTime() + match.clock.now - 20;
	match.Step(20);
	EXPECT_EQ(host.SyncedTime(), at);
	EXPECT_EQ(match.host().scripts.Count(kLaunch), 1) << "equality fires";
	EXPECT_FALSE(host.IsLaunchArmed());
	match.Step();
	EXPECT_EQ(match.guest().scripts.Count(kLaunch), 1);
	EXPECT_EQ(match.host().scripts.Count(kLaunch), 1);
}

// The lobby's choices: the server decides, both machines queue the same requests.
TEST_F(JoinedMatch, ReadyIsTakenUntilBothAreReady)
{
	GameNet::Manager& host = match.host().manager;
	Send(match.host(), "lobby_ready"_crc, {{"ready_status"_crc, 1}});
	Send(match.guest(), "lobby_ready"_crc, {{"ready_status"_crc, 1}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetReady(0) == 1 && host.GetReady(1) == 1; }, 30));
	ASSERT_TRUE(match.StepUntil([&] { return match.guest().manager.CountQueuedRequests() == 2; }, 30));
	Send(match.guest(), "lobby_ready"_crc, {{"ready_status"_crc, 0}});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(host.GetReady(1), 1) << "ignored once both are ready";
	host.ResetLobbyReady();
	Send(match.guest(), "lobby_ready"_crc, {{"ready_status"_crc, 0}});
	ASSERT_TRUE(match.StepUntil([&] { return match.guest().manager.CountQueuedRequests() == 3; }, 30));
	EXPECT_EQ(host.GetReady(1), 0);
}

TEST_F(JoinedMatch, InstrumentAndDifficultyArbitration)
{
	GameNet::Manager& host = match.host().manager;
	Send(match.guest(), "instrument_selection"_crc, {{"value"_crc, 3}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetInstrument(1) == 3; }, 30));
	Send(match.host(), "instrument_selection"_crc, {{"value"_crc, 3}});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(host.GetInstrument(0), 1) << "the other player's instrument is refused";
	Send(match.host(), "instrument_selection"_crc, {{"value"_crc, 1}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetInstrument(0) == 0; }, 30)) << "1 while holding 1 stores 0";
	Send(match.host(), "instrument_selection"_crc, {{"value"_crc, 4}});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(host.GetInstrument(0), 0) << "then every choice is ignored";

	// Difficulty: low bits 15 replace a value above 2; other values only while the sender's is 2 or less.
	Send(match.guest(), "difficulty_selection"_crc, {{"difficulty"_crc, 4}, {"index"_crc, 0}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetDifficulty(1) == 4; }, 30));
	Send(match.guest(), "difficulty_selection"_crc, {{"difficulty"_crc, 2}, {"index"_crc, 1}});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(host.GetDifficulty(1), 4);
	Send(match.guest(), "difficulty_selection"_crc, {{"difficulty"_crc, 2}, {"index"_crc, 15}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetDifficulty(1) == 2; }, 30));
}

TEST_F(JoinedMatch, SongStepsAndHubStates)
{
	GameNet::Manager& host = match.host().manager;
	host.SetSongSelections(2, 0);
	Send(match.host(), "select_song"_crc, {{"song_checksum"_crc, 0x1234}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetSongSteps(0) == 1; }, 30));
	ASSERT_TRUE(match.StepUntil([&] { return match.guest().manager.CountQueuedRequests() == 1; }, 30));
	Send(match.host(), "select_song"_crc, {});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetSongSteps(0) == 2; }, 30));
	Send(match.host(), "select_song"_crc, {});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetSongSteps(0) == 666; }, 30)) << "a step back past the limit";
	Send(match.host(), "select_song"_crc, {{"song_checksum"_crc, 0x1234}});
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(host.GetSongSteps(0), 666) << "every later choice is ignored";

	constexpr uint32_t kHubScript = 0x36be96f4;
	Send(match.guest(), "lobby_state"_crc, {{"selection_action"_crc, 1}, {"selection_type"_crc, 2}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetHubState(2) == 3; }, 30));
	EXPECT_EQ(match.guest().scripts.Count(kHubScript), 0) << "no message for the first action";
	Send(match.guest(), "lobby_state"_crc, {{"selection_action"_crc, 1}, {"selection_type"_crc, 2}});
	ASSERT_TRUE(match.StepUntil(
	    [&] { return match.guest().scripts.Count(kHubScript) == 1 && match.host().scripts.Count(kHubScript) == 1; },
	    30));
	EXPECT_EQ(host.GetHubState(2), 4);
	const uint32_t refused = host.GetRefusedMessages();
	Send(match.guest(), "lobby_state"_crc, {{"selection_action"_crc, 1}, {"selection_type"_crc, 9}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetRefusedMessages() == refused + 1; }, 30)) << "no hub 9";
}

TEST(ScriptPump, RunsRequestsOneAfterAnother)
{
	SMatch match;
	GameNet::Manager& manager = match.host().manager;
	CTestGame& game = match.host().game;
	constexpr uint32_t kFamily = "net_select_song"_crc;
	for (int i = 0; i < 3; ++i)
		manager.QueueRequest(0x1000u + static_cast<uint32_t>(i), kFamily, Script::CStruct());
	match.Step();
	EXPECT_TRUE(game.spawned.empty()) << "queued requests wait for the pump";
	manager.StartScriptPump();
	EXPECT_EQ(manager.CountQueuedRequests(), 0u) << "starting the pump throws earlier requests away";
	for (int i = 0; i < 3; ++i)
		manager.QueueRequest(0x1000u + static_cast<uint32_t>(i), kFamily, Script::CStruct());
	match.Step();
	ASSERT_EQ(game.spawned.size(), 1u);
	EXPECT_EQ(game.spawned[0].first, 0x1000u);
	EXPECT_EQ(game.spawned[0].second, Crc::ExtendChecksum(kFamily, "_0"));
	match.Step();
	EXPECT_EQ(game.spawned.size(), 1u) << "the next waits while the first runs";
	// The first ends: it goes and the second starts in the same frame.
	game.running.clear();
	match.Step();
	ASSERT_EQ(game.spawned.size(), 2u);
	EXPECT_EQ(game.spawned[1].second, Crc::ExtendChecksum(kFamily, "_1"));
	// The second hangs: killed on the first frame more than 5000 ms after its start, the third the frame after.
	match.Step(5000);
	EXPECT_TRUE(game.killed.empty());
	match.Step(1);
	ASSERT_EQ(game.killed.size(), 1u);
	EXPECT_EQ(game.killed[0], Crc::ExtendChecksum(kFamily, "_1"));
	match.Step();
	ASSERT_EQ(game.spawned.size(), 3u);
	EXPECT_EQ(game.spawned[2].second, Crc::ExtendChecksum(kFamily, "_2"));
	manager.EndScriptPump();
	EXPECT_FALSE(manager.IsPumpRunning());
	// A flood of requests while the pump is stopped is held to the queue's room.
	for (size_t i = 0; i < GameNet::Manager::kMaxQueuedRequests + 6; ++i)
		manager.QueueRequest(0x2000, kFamily, Script::CStruct());
	EXPECT_EQ(manager.CountQueuedRequests(), GameNet::Manager::kMaxQueuedRequests);
}

// Faults: malformed or unexpected input is refused, never crashes; a join during a song is refused; a peer that
// goes away ends the other machine's game cleanly.
TEST_F(JoinedMatch, ShortMessagesAndStrangersAreRefused)
{
	GameNet::Manager& host = match.host().manager;
	Net::App* client = match.guest().manager.GetClient(0);
	ASSERT_NE(client, nullptr);
	const uint32_t before = host.GetRefusedMessages();
	// A short running state.
	const uint8_t shortState[4] = {};
	Net::MsgDesc desc;
	desc.identifier = GameNet::kMsgPlayerState;
	desc.length = sizeof shortState;
	desc.data = shortState;
	client->SendToFirst(desc);
	ASSERT_TRUE(match.StepUntil([&] { return host.GetRefusedMessages() == before + 1; }, 60));
	EXPECT_EQ(match.host().scripts.Count("network_player_update"_crc), 0);
	// A machine the server no longer counts as a player of the session.
	GameNet::CCommonPlayerInfo* remote = nullptr;
	for (const auto& player : host.Players())
		remote = player->IsLocalPlayer() ? remote : player.get();
	ASSERT_NE(remote, nullptr);
	host.DestroyPlayer(*remote);
	Send(match.guest(), "lobby_ready"_crc, {{"ready_status"_crc, 1}});
	ASSERT_TRUE(match.StepUntil([&] { return host.GetRefusedMessages() == before + 2; }, 60));
	EXPECT_EQ(host.GetReady(1), 0);
}

// The local player's gameplay events go through the server's relay to the other machine only, which hands them to
// its gameplay with their values (the battle gem runs the battle script for the opponent); what is no gameplay event
// is not sent.
TEST_F(JoinedMatch, GameplayEventsReachTheOtherMachine)
{
	struct SCase
	{
		uint8_t identifier;
		int32_t value;
		int32_t extra;
	};
	const SCase cases[] = {
	    {GameNet::kMsgNoteHit, 17, 0},
	    {GameNet::kMsgNoteMiss, 23, 1},
	    {GameNet::kMsgHoldRelease, 8, 0},
	    {GameNet::kMsgStarMiss, 31, 0},
	    {GameNet::kMsgBattleIcon, static_cast<int32_t>(0xABCD1234u), 3},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.identifier));
		for (int from = 0; from < 2; ++from)
		{
			SGameMachine& sender = *match.machines[from];
			SGameMachine& receiver = *match.machines[1 - from];
			const size_t before = receiver.game.gameplay.size();
			const size_t senderBefore = sender.game.gameplay.size();
			ASSERT_TRUE(sender.manager.SendGameplayEvent(c.identifier, c.value, c.extra));
			ASSERT_TRUE(match.StepUntil([&] { return receiver.game.gameplay.size() > before; }, 30));
			EXPECT_EQ(receiver.game.gameplay.back(), c.identifier);
			EXPECT_EQ(receiver.game.lastValue, c.value);
			EXPECT_EQ(receiver.game.lastExtra, c.extra);
			match.Step();
			EXPECT_EQ(sender.game.gameplay.size(), senderBefore) << "the sender does not hear its own event";
		}
	}
	match.guest().manager.SendGameplayEvent(GameNet::kMsgBattleGem, 4, 0);
	ASSERT_TRUE(match.StepUntil([&] { return match.host().scripts.Count("battlemode_ready"_crc) == 1; }, 30));
	int32_t gem = 0;
	EXPECT_TRUE(match.host().scripts.Last("battlemode_ready"_crc)->GetInteger("battle_gem"_crc, &gem));
	EXPECT_EQ(gem, 4);
	EXPECT_FALSE(match.guest().manager.SendGameplayEvent(GameNet::kMsgReady, 1, 0));
}

// The gameplay messages' bytes: the local player's events are written as the catalogue's layouts write them from
// script parameters, and each record read back carries what was written; a payload shorter than its layout is
// refused with nothing handed on.
TEST(OpponentGameplay, WireBytesAndShortPayloads)
{
	struct SCase
	{
		uint8_t identifier;
		int32_t value;
		int32_t extra;
		std::vector<uint8_t> bytes;
	};
	const SCase cases[] = {
	    {GameNet::kMsgNoteHit, 17, 0, {17, 0, 0, 0}},
	    {GameNet::kMsgNoteMiss, 23, 1, {23, 0, 0, 0, 1, 0, 0, 0}},
	    {GameNet::kMsgHoldRelease, -2, 0, {0xFE, 0xFF, 0xFF, 0xFF}},
	    {GameNet::kMsgStarMiss, 0x01020304, 0, {4, 3, 2, 1}},
	    {GameNet::kMsgBattleIcon, static_cast<int32_t>(0xABCD1234u), 3, {0x34, 0x12, 0xCD, 0xAB, 3, 0, 0, 0}},
	    {GameNet::kMsgBattleGem, 4, 0, {4, 0, 0, 0}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.identifier));
		uint8_t written[8] = {};
		const uint16_t length = GameNet::EncodeGameplayEvent(c.identifier, c.value, c.extra, written);
		EXPECT_EQ(std::vector<uint8_t>(written, written + length), c.bytes);
		// The catalogue's own encoder, from the parameters a script would give.
		const GameNet::SMsgLayout& layout = *GameNet::FindLayout(c.identifier);
		Script::CStruct params;
		for (size_t i = 0; i < layout.fields.size(); ++i)
			params.AddInteger(layout.fields[i].sendKey, i == 0 ? c.value : c.extra);
		uint8_t catalogue[8] = {};
		GameNet::EncodeFields(layout, &params, catalogue);
		EXPECT_EQ(std::vector<uint8_t>(catalogue, catalogue + layout.length), c.bytes);

		CTestGame game;
		const bool opponent = GameNet::IsOpponentGameplay(c.identifier);
		EXPECT_EQ(GameNet::DeliverOpponentGameplay(c.identifier, c.bytes, game), opponent);
		EXPECT_FALSE(
		    GameNet::DeliverOpponentGameplay(c.identifier, std::span(c.bytes).first(c.bytes.size() - 1), game));
		if (!opponent)
			continue;
		ASSERT_EQ(game.gameplay, std::vector<uint8_t>{c.identifier});
		EXPECT_EQ(game.lastValue, c.value);
		EXPECT_EQ(game.lastExtra, c.extra);
	}
	CTestGame game;
	const uint8_t amount[4] = {0, 0, 0x20, 0x40}; // 2.5f
	EXPECT_TRUE(GameNet::DeliverOpponentGameplay(GameNet::kMsgStarPower, amount, game));
	EXPECT_EQ(game.lastValue, 2);
	uint8_t room[3] = {};
	EXPECT_EQ(GameNet::EncodeGameplayEvent(GameNet::kMsgNoteHit, 1, 0, room), 0);
}

// A gameplay event is the sender's own player's: the server refuses one from an observer, which plays no player of
// the match, and a machine refuses one while its session has no opponent to have sent it.
TEST_F(JoinedMatch, GameplayEventsOfNoPlayerAreRefused)
{
	GameNet::Manager& host = match.host().manager;
	GameNet::Manager& guest = match.guest().manager;
	auto remoteOf = [](GameNet::Manager& manager)
	{
		GameNet::CCommonPlayerInfo* remote = nullptr;
		for (const auto& player : manager.Players())
			remote = player->IsLocalPlayer() ? remote : player.get();
		return remote;
	};
	GameNet::CCommonPlayerInfo* watcher = remoteOf(host);
	ASSERT_NE(watcher, nullptr);
	watcher->SetFlag(GameNet::kPlayerObserver, true);
	const uint32_t hostRefused = host.GetRefusedMessages();
	ASSERT_TRUE(guest.SendGameplayEvent(GameNet::kMsgNoteHit, 5, 0));
	ASSERT_TRUE(match.StepUntil([&] { return host.GetRefusedMessages() == hostRefused + 1; }, 60));
	EXPECT_TRUE(match.host().game.gameplay.empty());
	watcher->SetFlag(GameNet::kPlayerObserver, false);

	// An opponent that has left: its late events are dropped too, without the warning a stranger's would give.
	GameNet::CCommonPlayerInfo* opponent = remoteOf(guest);
	ASSERT_NE(opponent, nullptr);
	guest.DestroyPlayer(*opponent);
	const uint32_t guestRefused = guest.GetRefusedMessages();
	LogTest::CLogCapture log;
	ASSERT_TRUE(host.SendGameplayEvent(GameNet::kMsgHoldRelease, 6, 0));
	ASSERT_TRUE(match.StepUntil([&] { return guest.GetRefusedMessages() == guestRefused + 1; }, 60));
	EXPECT_TRUE(match.guest().game.gameplay.empty());
	EXPECT_FALSE(log.Contains("refused")) << log.Text();
}

// A player that leaves says so on a reliable queue, which may overtake the plain messages it sent just before (a full
// datagram leaves them for the next one): those arrive after the server dropped its player, and are dropped and
// counted without a warning. Each machine's passes are run by hand so that the goodbye arrives one datagram ahead.
TEST_F(JoinedMatch, MessagesOvertakenByTheirSendersGoodbyeAreDroppedQuietly)
{
	SGameMachine& host = match.host();
	SGameMachine& guest = match.guest();
	const auto pass = [&](SGameMachine& machine)
	{
		match.clock.now += 100;
		machine.net.RunNetPass();
		machine.Tasks();
	};
	Net::App* client = guest.manager.GetClient(0);
	ASSERT_NE(client, nullptr);
	Net::MsgDesc goodbye;
	goodbye.identifier = GameNet::kMsgClientLeft;
	goodbye.queue = Net::kQueueSequenced;
	client->SendToFirst(goodbye);
	pass(guest);
	pass(host);
	ASSERT_EQ(host.manager.GetNumPlayers(), 1) << "the guest's goodbye came";
	const uint32_t refused = host.manager.GetRefusedMessages();
	LogTest::CLogCapture log;
	Send(guest, "player_state"_crc, {{"current_run"_crc, 3}});
	ASSERT_TRUE(guest.manager.SendGameplayEvent(GameNet::kMsgNoteHit, 5, 0));
	pass(guest);
	pass(host);
	EXPECT_EQ(host.manager.GetRefusedMessages(), refused + 2);
	EXPECT_EQ(host.scripts.Count("network_player_update"_crc), 0);
	EXPECT_TRUE(host.game.gameplay.empty());
	EXPECT_FALSE(log.Contains("refused")) << log.Text();
}

// A join while a song plays, or into a match that has its two players, is refused; the match goes on.
TEST(Joining, RefusedWhilePlayingOrFull)
{
	for (const bool playing : {true, false})
	{
		SCOPED_TRACE(playing ? "a song plays" : "the match is full");
		SMatch match(playing ? 2 : 3);
		Net::App* server = match.StartHost();
		ASSERT_NE(server, nullptr);
		ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
		if (playing)
			match.SetGlobal("playing_song"_crc, 1);
		else
		{
			match.Join(*server, 1);
			ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
		}
		SGameMachine& late = *match.machines.back();
		match.Join(*server, static_cast<int>(match.machines.size()) - 1);
		ASSERT_TRUE(match.StepUntil([&] { return late.manager.GetJoinState() == GameNet::kJoinRefused; }, 100));
		EXPECT_EQ(match.host().manager.GetNumPlayers(), playing ? 1 : 2);
		EXPECT_EQ(late.manager.GetNumPlayers(), 0);
	}
}

// Two joins that reach the host in one frame for the match's last place: the first to ask to join waits to be made a
// player when the second asks, and counts; the second is refused.
TEST(Joining, TwoJoinsAtOnceTakeOnlyTheLastPlace)
{
	SMatch match(3);
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
	match.Join(*server, 1);
	match.Join(*server, 2);
	const auto settled = [&](int machine)
	{
		const GameNet::Manager& manager = match.machines[static_cast<size_t>(machine)]->manager;
		return manager.GetJoinState() == GameNet::kJoinRefused || manager.IsJoinComplete();
	};
	ASSERT_TRUE(match.StepUntil([&] { return settled(1) && settled(2); }, 150));
	EXPECT_EQ(match.host().manager.GetNumPlayers(), 2);
	const int refused = (match.machines[1]->manager.GetJoinState() == GameNet::kJoinRefused ? 1 : 0) +
	                    (match.machines[2]->manager.GetJoinState() == GameNet::kJoinRefused ? 1 : 0);
	EXPECT_EQ(refused, 1);
}

// A stranger on the loopback at an address of its own: it sends the host a join request (3) and then only answers
// pings, never asking to join the match (81). It notes the host's connection acceptances (4), server replies (80),
// refusal codes (73) and every message it heard (a sequenced one under its inner identifier).
struct SStranger
{
	SStranger(Host::ISocketLayer& sockets, uint32_t host)
	    : socket(sockets.Open(Host::Ipv4Address(host, 0))),
	      address(Host::Ipv4Address(host, socket->LocalAddress().port))
	{
	}

	void Ask(const Host::SNetAddress& server)
	{
		uint8_t request[GameNet::kJoinRequestSize];
		GameNet::EncodeJoinRequest(GameNet::SJoinRequest{}, request);
		std::vector<uint8_t> datagram = {GameNet::kMsgJoinRequest, GameNet::kJoinRequestSize, 0};
		datagram.insert(datagram.end(), request, request + sizeof request);
		socket->Send(datagram.data(), static_cast<int>(datagram.size()), server);
	}

	void Answer()
	{
		uint8_t datagram[Net::kDatagramSize];
		Host::SNetAddress from;
		for (int got; (got = socket->Receive(datagram, sizeof datagram, from)) > 0;)
		{
			for (int at = 0; at < got;)
			{
				const uint8_t identifier = datagram[at];
				if (identifier == Net::kMsgAck || identifier == Net::kMsgDatagramSequence)
				{
					at += 3;
					continue;
				}
				if (at + 3 > got)
					break;
				const int length = datagram[at + 1] | datagram[at + 2] << 8;
				const uint8_t* payload = datagram + at + 3;
				heard.insert(identifier == Net::kMsgSequenced && length > 5 ? payload[5] : identifier);
				if (identifier == Net::kMsgConnectAccepted)
					++accepted;
				else if (identifier == Net::kMsgServerInfo)
					++replies;
				else if (identifier == GameNet::kMsgRefused && length >= 1)
					refusals.push_back(payload[0]);
				else if (identifier == Net::kMsgPing && length == 4)
				{
					const uint8_t pong[] = {Net::kMsgPong, 4, 0, payload[0], payload[1], payload[2], payload[3]};
					socket->Send(pong, sizeof pong, from);
				}
				at += 3 + length;
			}
		}
	}

	std::unique_ptr<Host::IDatagramSocket> socket;
	// Where the host sees it.
	Host::SNetAddress address;
	int accepted = 0;
	int replies = 0;
	std::vector<uint8_t> refusals;
	std::set<uint8_t> heard;
};

// Strangers from loopback addresses 127.0.0.<host>, `count` sockets each, that the test lets answer pings.
struct SStrangers
{
	void Add(Host::ISocketLayer& sockets, uint32_t host, int count)
	{
		for (int i = 0; i < count; ++i)
			all.push_back(std::make_unique<SStranger>(sockets, 0x7f000000 + host));
	}
	void Answer()
	{
		for (const auto& stranger : all)
			stranger->Answer();
	}
	std::vector<std::unique_ptr<SStranger>> all;
};

// Strangers that ask the host to join and then only answer pings (24 sockets from 6 addresses) used to keep their
// connections and the match's place, and each was told "accepted" (4) past the caps. Now the host holds at most its
// caps (4 a host, 20 in all, its own loopback one of them, 4 kept for joiners answered at the caps): every stranger
// is answered once, the 16th and later without a connection (the admitted keep their places for their 81 for a
// while); a connection that has not asked to join within the join window holds no place and is dropped, while a
// player's stays.
TEST(Joining, StrangersThatNeverAskToJoinHoldNoPlace)
{
	SMatch match;
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
	const Host::SNetAddress address = GameNetTestSupport::ServerAddress(*server);
	SStrangers crowd;
	for (uint32_t host = 2; host < 8; ++host)
		crowd.Add(match.sockets, host, 4);
	std::vector<std::unique_ptr<SStranger>>& strangers = crowd.all;
	const auto step = [&](uint32_t ms)
	{
		match.Step(ms);
		crowd.Answer();
	};
	for (const auto& stranger : strangers)
		stranger->Ask(address);
	for (int i = 0; i < 10; ++i)
		step(20);
	for (const auto& stranger : strangers)
	{
		EXPECT_EQ(stranger->accepted, 1);
		EXPECT_EQ(stranger->replies, 1);
		EXPECT_TRUE(stranger->refusals.empty());
	}
	EXPECT_EQ(server->CountConnections(), 16);
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), 9u);

	// Past the join window, answering pings all along, none of them keeps its connection.
	for (int i = 0; i < 80 && server->CountConnections() > 1; ++i)
		step(100);
	EXPECT_EQ(server->CountConnections(), 1);
	EXPECT_EQ(server->GetRefusedCount(Net::Refusal::Connection), 24u);

	// Asking again and again keeps no connection past the window either.
	SStranger& asking = *strangers.front();
	const Host::SNetAddress askingFrom = Host::Ipv4Address(0x7f000002, asking.socket->LocalAddress().port);
	asking.Ask(address);
	step(20);
	ASSERT_NE(server->FindConnection(askingFrom), nullptr);
	for (int i = 0; i < 52; ++i)
	{
		if (i == 20 || i == 40)
			asking.Ask(address);
		step(100);
	}
	EXPECT_EQ(server->FindConnection(askingFrom), nullptr);

	// A stranger admitted just before the real joiner holds no place: the joiner gets in, and past the window the
	// stranger goes and the joiner stays.
	strangers.front()->Ask(address);
	step(20);
	match.Join(*server);
	ASSERT_TRUE(match.StepUntil(
	    [&]
	    {
		    for (const auto& stranger : strangers)
			    stranger->Answer();
		    return match.Joined();
	    },
	    150));
	for (int i = 0; i < 80 && server->CountConnections() > 2; ++i)
		step(100);
	EXPECT_EQ(server->CountConnections(), 2);
	EXPECT_TRUE(match.Joined());
	EXPECT_EQ(match.guest().manager.GetJoinState(), GameNet::kJoinJoined);
}

// A host whose places are all held by connections that asked to join (3) moments ago and have not asked to join the
// match (81) yet: a real joiner's request takes none of their places (it took the one that had waited longest, and a
// flood of requests took the joiner's own before its 81 came, so the joiner never got in). It is answered without a
// connection, and its 81 brings it into a place kept for such joiners; requests beyond are answered so too. When the
// joiner's own address holds its most, it gets in once those admissions have run out.
TEST(Joining, AnAdmittedJoinKeepsItsPlaceAndAJoinerAtTheCapsComesBackToAKeptOne)
{
	struct SCase
	{
		const char* what;
		// Loopback hosts 127.0.0.<host> and their strangers, in the order they ask.
		std::vector<std::pair<uint32_t, int>> holders;
		// Whether the joiner gets in within the admissions' window, to a kept place.
		bool keptPlace;
		int steps;
	};
	const SCase cases[] = {
	    {"every place held", {{6, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}}, true, 30},
	    {"the joiner's address holds its most", {{2, 4}, {1, 4}}, false, 400},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SMatch match;
		Net::App* server = match.StartHost();
		ASSERT_NE(server, nullptr);
		ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
		SStrangers crowd;
		for (const auto& [host, count] : c.holders)
		{
			const size_t first = crowd.all.size();
			crowd.Add(match.sockets, host, count);
			for (size_t i = first; i < crowd.all.size(); ++i)
				crowd.all[i]->Ask(GameNetTestSupport::ServerAddress(*server));
			match.Step();
			crowd.Answer();
		}
		// Those answered at the caps have no connection (theirs goes with the next pass).
		std::vector<const SStranger*> holding;
		for (const auto& stranger : crowd.all)
		{
			ASSERT_EQ(stranger->replies, 1);
			EXPECT_TRUE(stranger->refusals.empty());
			const Net::Conn* conn = server->FindConnection(stranger->address);
			if (conn != nullptr && !(conn->GetCreationFlags() & Net::kConnUnconfirmed))
				holding.push_back(stranger.get());
		}
		match.Join(*server);
		// Requests keep coming while the joiner's 81 is on its way: they take no place.
		for (const auto& stranger : crowd.all)
			stranger->Ask(GameNetTestSupport::ServerAddress(*server));
		// No holder loses its place while its admission lasts (they asked within the first steps).
		uint32_t elapsed = 0;
		for (int step = 0; step < c.steps && !match.Joined(); ++step)
		{
			match.Step();
			elapsed += 20;
			crowd.Answer();
			for (const SStranger* stranger : holding)
			{
				if (elapsed < GameNet::kAdmitWindowMs)
				{
					EXPECT_NE(server->FindConnection(stranger->address), nullptr) << elapsed;
				}
			}
		}
		ASSERT_TRUE(match.Joined());
		EXPECT_EQ(match.guest().manager.GetJoinState(), GameNet::kJoinJoined);
		EXPECT_EQ(elapsed < GameNet::kAdmitWindowMs, c.keptPlace) << elapsed;
		if (c.keptPlace)
		{
			EXPECT_EQ(server->CountConnections(), static_cast<int>(holding.size()) + 2);
		}
	}
}

// A connection that has not asked to join hears none of the match's messages to every player: the running state
// (128) and note miss (152) the host relays from the guest, and the host's leaving (63), reach the players only
// (strangers that held a place heard them all).
TEST(Joining, StrangersHearNoneOfTheMatchsBroadcasts)
{
	SMatch match;
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	match.Join(*server);
	ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
	const Host::SNetAddress address = GameNetTestSupport::ServerAddress(*server);
	SStrangers crowd;
	crowd.Add(match.sockets, 2, 4);
	for (const auto& stranger : crowd.all)
		stranger->Ask(address);
	ASSERT_TRUE(match.StepUntil(
	    [&]
	    {
		    crowd.Answer();
		    return std::all_of(crowd.all.begin(), crowd.all.end(),
		                       [](const auto& stranger) { return stranger->replies == 1; });
	    },
	    10));
	// What a machine's client heard from the server, by identifier.
	const auto heard = [&](SGameMachine& machine, uint8_t identifier) -> uint32_t
	{
		const Net::App* client = machine.manager.GetClient(0);
		const Net::Conn* conn = client != nullptr ? client->FindConnection(address) : nullptr;
		return conn != nullptr ? conn->GetIncomingStats().count[identifier] : 0;
	};
	Script::CStruct state;
	state.AddChecksum("type"_crc, "player_state"_crc);
	state.AddInteger("current_run"_crc, 3);
	match.guest().manager.SendNetMessage(&state);
	ASSERT_TRUE(match.guest().manager.SendGameplayEvent(GameNet::kMsgNoteMiss, 23, 1));
	ASSERT_TRUE(match.StepUntil(
	    [&]
	    {
		    crowd.Answer();
		    return heard(match.host(), GameNet::kMsgPlayerState) != 0 &&
		           heard(match.host(), GameNet::kMsgNoteMiss) != 0;
	    },
	    30));
	match.host().manager.LeaveServerGame();
	ASSERT_TRUE(match.StepUntil(
	    [&]
	    {
		    crowd.Answer();
		    return heard(match.guest(), GameNet::kMsgHostLeft) != 0;
	    },
	    30));
	crowd.Answer();
	for (const auto& stranger : crowd.all)
	{
		for (const uint8_t identifier : {GameNet::kMsgPlayerState, GameNet::kMsgNoteMiss, GameNet::kMsgHostLeft})
			EXPECT_EQ(stranger->heard.count(identifier), 0u) << static_cast<int>(identifier);
	}
}

// Waves of 24 strangers from fresh addresses every 4.8 s, each asking to join and then only answering pings, hold the
// host's places; a real joiner gets in, 12 s in or just as a wave has taken every place requests may take (it used to
// be refused as "full", and the match never started), and stays while the waves go on. The host never holds more than
// its caps.
TEST(Joining, AJoinerGetsInThroughWavesOfStrangers)
{
	struct SCase
	{
		const char* what;
		uint32_t joinAt;
		// Whether the strangers hold every place when the joiner's request comes.
		bool full;
	};
	const SCase cases[] = {{"12 s in", 12000, false}, {"as a wave comes", 14400, true}};
	// The connections a server holds (a stranger's datagram opens a connection of its own only while it is read).
	const auto confirmed = [](const Net::App& server)
	{
		int count = 0;
		for (int handle = 1; handle < 256; ++handle)
		{
			const Net::Conn* conn = server.FindConnectionByHandle(handle);
			count += conn != nullptr && !conn->IsDead() && !(conn->GetCreationFlags() & Net::kConnUnconfirmed) ? 1 : 0;
		}
		return count;
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SMatch match;
		Net::App* server = match.StartHost();
		ASSERT_NE(server, nullptr);
		ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
		const Host::SNetAddress address = GameNetTestSupport::ServerAddress(*server);
		SStrangers crowd;
		uint32_t nextHost = 2;
		int most = 0;
		for (uint32_t at = 0; at <= 20000; at += 200)
		{
			if (at % 4800 == 0)
			{
				const size_t first = crowd.all.size();
				for (int host = 0; host < 6; ++host)
					crowd.Add(match.sockets, nextHost++, 4);
				for (size_t i = first; i < crowd.all.size(); ++i)
					crowd.all[i]->Ask(address);
			}
			if (at == c.joinAt)
				match.Join(*server);
			match.Step(200);
			// The strangers of older waves hold nothing any more (the join window is shorter than two waves' time).
			for (size_t i = crowd.all.size() - std::min<size_t>(crowd.all.size(), 48); i < crowd.all.size(); ++i)
				crowd.all[i]->Answer();
			most = std::max(most, confirmed(*server));
			// The host reads the joiner's request on the next step. The places a request may take are full.
			if (at == c.joinAt && c.full)
			{
				EXPECT_EQ(confirmed(*server), 16);
			}
		}
		EXPECT_TRUE(match.Joined());
		EXPECT_EQ(match.guest().manager.GetJoinState(), GameNet::kJoinJoined);
		EXPECT_LE(most, 20);
	}
}

// A game join request (81) with `game`'s bytes, as the server's application takes it from `conn`.
struct SGameJoinRecord
{
	SGameJoinRecord(const GameNet::SGameJoinRequest& game, Net::App& server, Net::Conn& conn)
	{
		GameNet::EncodeGameJoinRequest(game, bytes);
		record.payload = bytes;
		record.identifier = GameNet::kMsgJoinRequestGame;
		record.length = sizeof bytes;
		record.available = sizeof bytes;
		record.app = &server;
		record.conn = &conn;
	}
	// The record points at the bytes it holds.
	SGameJoinRecord(const SGameJoinRecord&) = delete;
	SGameJoinRecord& operator=(const SGameJoinRecord&) = delete;
	void Dispatch() { record.app->Dispatch(record); }

	uint8_t bytes[GameNet::kGameJoinRequestSize];
	Net::MsgRecord record;
};

// A join that reaches the host while the host's own player still waits to be made (a host slow to run its main
// task counts that player among the pending ones) counts that player once: the match of two has room for it, both at
// the join request and at the game join request.
TEST(Joining, AJoinBeforeTheHostsOwnPlayerIsMadeFindsRoom)
{
	SMatch match;
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	GameNet::Manager& manager = match.host().manager;
	GameNet::NewPlayerInfo own;
	own.name = u"Host";
	own.flags = GameNet::kNewLocal;
	manager.AddPendingPlayer(own, 0);
	ASSERT_EQ(manager.GetNumPlayers(), 1);
	Net::Conn* conn = server->GetConnection(Host::LoopbackAddress(Host::NetFamily::V4, 20), Net::kConnRemote, false);
	ASSERT_NE(conn, nullptr);
	manager.AcceptJoin(*conn, GameNet::SJoinRequest{});
	GameNet::SGameJoinRequest game;
	game.name = u"Guest";
	SGameJoinRecord(game, *server, *conn).Dispatch();
	ASSERT_EQ(manager.PendingPlayers().size(), 2u);
	EXPECT_EQ(manager.PendingPlayers().back()->conn, conn);
	EXPECT_EQ(manager.GetNumPlayers(), 2);
}

// The server's reply (80) carries the host's arbitration; the client copies it into its current online session only
// when it has one, and its game join request (81) names it and carries the session's join flag.
TEST(Joining, ReplyArbitrationAndTheGameJoinRequest)
{
	for (const bool guestSession : {true, false})
	{
		SCOPED_TRACE(guestSession ? "the guest has a current session" : "the guest has no session");
		SMatch match;
		CTestSession& hosted = match.host().session;
		hosted.current = true;
		hosted.arbitrated = 7;
		hosted.arbitrationValue = 0x1122334455667788ull;
		hosted.name = "Hostess";
		CTestSession& joining = match.guest().session;
		joining.current = guestSession;
		joining.joinFlag = 1;
		joining.arbitrationValue = 5;
		joining.name = "Guest";
		Net::App* server = match.StartHost();
		ASSERT_NE(server, nullptr);
		match.Join(*server);
		ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
		EXPECT_EQ(joining.arbitrated, guestSession ? 1 : 0);
		EXPECT_EQ(joining.arbitrationValue, guestSession ? 0x1122334455667788ull : 5u);
		GameNet::Manager& host = match.host().manager;
		EXPECT_EQ(host.GetLocalPlayer()->GetName(), u"Hostess");
		EXPECT_EQ(host.GetOpponentName(), u"Guest");
		EXPECT_EQ(match.guest().manager.GetOpponentName(), u"Hostess");
		const GameNet::CCommonPlayerInfo* guest = nullptr;
		for (const auto& player : host.Players())
			if (!player->IsLocalPlayer())
				guest = player.get();
		ASSERT_NE(guest, nullptr);
		EXPECT_EQ(guest->HasFlag11(), guestSession);
	}
}

// A join refused for its password lists no one, though the server's reply to its first request reached the client;
// the repeated request with the password gets its own reply and the join goes through.
TEST(Joining, PasswordJoinGoesThroughOnlyWithThePassword)
{
	SMatch match;
	Script::CStruct password;
	password.AddLocalString(Prefs::kUiString, u"sesame");
	Script::CStruct all;
	all.AddStructure(GameNet::CCommonGameNetManager::kPrefPassword, &password);
	match.host().manager.GetPreferences().AppendPreferences(&all);
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	match.Join(*server);
	GameNet::Manager& guest = match.guest().manager;
	ASSERT_TRUE(
	    match.StepUntil([&] { return match.guest().scripts.Count(GameNet::Scripts::kPasswordPrompt) > 0; }, 60));
	for (int i = 0; i < 10; ++i)
		match.Step();
	EXPECT_EQ(match.host().manager.GetNumPlayers(), 1);
	EXPECT_TRUE(match.host().manager.PendingPlayers().empty());
	ASSERT_TRUE(guest.JoinWithPassword("sesame"));
	ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
}

// The game's join request and the server's reply are outside input: short ones, and a request from a connection
// whose join request (3) was never accepted (a stranger, or one refused for its password), list no one.
TEST(Joining, MalformedOrUnacceptedRequestsListNoOne)
{
	SMatch match(1);
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
	GameNet::Manager& manager = match.host().manager;
	Net::App* client = manager.GetClient(0);
	ASSERT_NE(client, nullptr);
	Net::Conn* stranger = server->GetConnection(Host::LoopbackAddress(Host::NetFamily::V4, 9), Net::kConnRemote, false);
	ASSERT_NE(stranger, nullptr);
	uint8_t request[GameNet::kGameJoinRequestSize];
	GameNet::EncodeGameJoinRequest(GameNet::SGameJoinRequest{}, request);
	uint8_t reply[GameNet::kServerInfoReplySize];
	GameNet::EncodeServerInfoReply(GameNet::SServerInfoReply{}, reply);
	struct SCase
	{
		const char* what;
		uint8_t identifier;
		int length;
		bool toServer;
	};
	const SCase cases[] = {
	    {"a short game join request", GameNet::kMsgJoinRequestGame, GameNet::kGameJoinRequestSize - 1, true},
	    {"a request without an accepted join", GameNet::kMsgJoinRequestGame, GameNet::kGameJoinRequestSize, true},
	    {"a short reply", GameNet::kMsgJoinAccepted, GameNet::kServerInfoReplySize - 1, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		const uint32_t refused = manager.GetRefusedMessages();
		const int state = manager.GetJoinState();
		Net::MsgRecord record;
		record.payload = c.identifier == GameNet::kMsgJoinAccepted ? reply : request;
		record.identifier = c.identifier;
		record.length = c.length;
		record.available = c.length;
		record.app = c.toServer ? server : client;
		record.conn = c.toServer ? stranger : nullptr;
		(c.toServer ? server : client)->Dispatch(record);
		EXPECT_EQ(manager.GetRefusedMessages(), refused + 1);
		EXPECT_TRUE(manager.PendingPlayers().empty());
		EXPECT_EQ(manager.GetJoinState(), state);
	}
	EXPECT_EQ(manager.GetNumPlayers(), 1);
}

// The flags a game join request gives its new-player record, by its observer byte (4) and join-flag byte (24). An
// observer waits first in each case: it takes no index, so the request may get the observer's and must still list
// its own record.
TEST(Joining, RequestBytesGiveTheRecordFlags)
{
	struct SCase
	{
		bool observer;
		uint8_t joinFlag;
		uint32_t flags;
	};
	const SCase cases[] = {{false, 0, 0}, {true, 0, 0x004}, {false, 1, 0x800}, {true, 1, 0x804}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.flags);
		SMatch match(1);
		Net::App* server = match.StartHost();
		ASSERT_NE(server, nullptr);
		GameNet::Manager& manager = match.host().manager;
		ASSERT_TRUE(match.StepUntil([&] { return manager.GetNumPlayers() == 1; }, 60));
		manager.SetMaxObservers(2);
		uint16_t port = 20;
		const auto request = [&](bool observer, uint8_t joinFlag, const std::u16string& name)
		{
			Net::Conn* conn =
			    server->GetConnection(Host::LoopbackAddress(Host::NetFamily::V4, port++), Net::kConnRemote, false);
			GameNet::SJoinRequest common;
			common.observer = observer;
			manager.AcceptJoin(*conn, common);
			GameNet::SGameJoinRequest game;
			game.observer = observer;
			game.joinFlag = joinFlag;
			game.userId = 0x0102030405060708ull + port;
			game.name = name;
			SGameJoinRecord join(game, *server, *conn);
			join.Dispatch();
			// A second request on the same connection is no second join.
			const size_t listed = manager.PendingPlayers().size();
			join.Dispatch();
			EXPECT_EQ(manager.PendingPlayers().size(), listed);
			return std::make_pair(conn, game.userId);
		};
		request(true, 0, u"Watcher");
		const std::u16string name = u"Somebody with a very long name";
		const auto [conn, userId] = request(c.observer, c.joinFlag, name);
		ASSERT_EQ(manager.PendingPlayers().size(), 2u);
		const GameNet::NewPlayerInfo& listed = *manager.PendingPlayers().back();
		EXPECT_EQ(listed.conn, conn);
		EXPECT_EQ(listed.flags, c.flags);
		EXPECT_EQ(listed.userId, userId);
		EXPECT_EQ(listed.name, name.substr(0, GameNet::kPlayerNameLength));
	}
}

TEST_F(JoinedMatch, PeerThatGoesAwayEndsTheGameCleanly)
{
	// The client leaves: the host drops its player and tells the scripts.
	match.guest().manager.LeaveServerGame();
	ASSERT_TRUE(match.StepUntil([&] { return match.host().manager.GetNumPlayers() == 1; }, 60));
	EXPECT_EQ(match.host().scripts.Count(0x7dd45ac6), 1);
	ASSERT_EQ(match.host().game.destroyed.size(), 1u);
}

TEST_F(JoinedMatch, ClientWhoseHostVanishesLeaves)
{
	// The host's machine goes without a word: the client's connection times out, it tells its scripts and leaves.
	match.machines[0].reset();
	SGameMachine& guest = match.guest();
	for (int i = 0; i < 200 && guest.scripts.Count(GameNet::Manager::kPeerLostScript) == 0; ++i)
	{
		match.clock.now += 1000;
		guest.net.RunNetPass();
		guest.Tasks();
	}
	EXPECT_EQ(guest.scripts.Count(GameNet::Manager::kPeerLostScript), 1);
	EXPECT_EQ(guest.manager.GetNumPlayers(), 0);
	// On its next frame it leaves the network: no client is left to send to the host that is gone.
	guest.Tasks();
	EXPECT_EQ(guest.manager.GetClient(0), nullptr);
	EXPECT_EQ(guest.manager.GetJoinState(), GameNet::kJoinLeft);
	EXPECT_FALSE(guest.manager.IsTaskListed(guest.manager.JoinTimeoutTask()));
	EXPECT_FALSE(guest.manager.IsTaskListed(guest.manager.JoinProgressTask()));
	// Leaving the match afterwards (the scripts do at the song's end) finds nothing more to do.
	guest.manager.LeaveServerGame();
	EXPECT_EQ(guest.scripts.Count(GameNet::Manager::kPeerLostScript), 1);
}

// A client whose join is still under way when the host's machine goes: the join stops where it stands, the scripts
// are told and the network is left.
TEST(Joining, HostThatVanishesMidJoinEndsTheJoin)
{
	SMatch match;
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	match.Join(*server);
	SGameMachine& guest = match.guest();
	ASSERT_TRUE(match.StepUntil([&] { return guest.manager.IsTaskListed(guest.manager.JoinProgressTask()); }, 20));
	match.machines[0].reset();
	for (int i = 0; i < 200 && guest.scripts.Count(GameNet::Manager::kPeerLostScript) == 0; ++i)
	{
		match.clock.now += 1000;
		guest.net.RunNetPass();
		guest.Tasks();
	}
	guest.Tasks();
	EXPECT_EQ(guest.scripts.Count(GameNet::Manager::kPeerLostScript), 1);
	EXPECT_EQ(guest.manager.GetJoinState(), GameNet::kJoinLeft);
	EXPECT_FALSE(guest.manager.IsTaskListed(guest.manager.JoinProgressTask()));
	EXPECT_FALSE(guest.manager.IsTaskListed(guest.manager.JoinTimeoutTask()));
	EXPECT_EQ(guest.manager.GetClient(0), nullptr);
}

// The server keys the host's own loopback connection by its player's online user id, tells the online session of
// each remote player that joins, and has the online match bring its options up to date as players come and go.
TEST(Joining, TheServerTellsTheOnlineSideWhoCameAndWent)
{
	constexpr uint64_t kHostId = 0x1122334455667788;
	constexpr uint64_t kGuestId = 0x0A0B0C0D01020304;
	SMatch match(2, {kHostId, kGuestId});
	Net::App* server = match.StartHost();
	ASSERT_NE(server, nullptr);
	match.Join(*server);
	ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
	GameNet::Manager& host = match.host().manager;
	const GameNet::CCommonPlayerInfo* own = host.GetLocalPlayer();
	ASSERT_NE(own, nullptr);
	ASSERT_NE(own->GetConnection(), nullptr);
	const uint8_t expected[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
	EXPECT_EQ(std::memcmp(own->GetConnection()->GetSessionAddress(), expected, 8), 0);
	// Only the remote player is news to the session; the joining machine's session hears of no one.
	const std::vector<std::pair<uint64_t, bool>> remote = {{kGuestId, false}};
	EXPECT_EQ(match.host().session.joined, remote);
	EXPECT_TRUE(match.guest().session.joined.empty());
	const int afterJoin = match.host().session.optionUpdates;
	EXPECT_EQ(afterJoin, host.InNetGame() ? 1 : 0);
	match.guest().manager.LeaveServerGame();
	ASSERT_TRUE(match.StepUntil([&] { return host.GetNumPlayers() == 1; }, 60));
	EXPECT_EQ(match.host().session.optionUpdates, afterJoin + (host.InNetGame() ? 1 : 0));
}

// A remote player's connection dies while the server waits to start the game: the game starts at once, and only
// once (the wait does not start it a second time on its next run).
TEST_F(JoinedMatch, PeerLostDuringTheStartWaitStartsTheGameOnce)
{
	GameNet::Manager& host = match.host().manager;
	ASSERT_TRUE(host.StartNetworkGame());
	ASSERT_TRUE(host.IsStartWaitPending());
	Net::Conn* remote = nullptr;
	for (const auto& player : host.Players())
	{
		if (!player->IsLocalPlayer())
			remote = player->GetConnection();
	}
	ASSERT_NE(remote, nullptr);
	host.OnConnectionLost(*remote, 5);
	EXPECT_FALSE(host.IsStartWaitPending());
	EXPECT_EQ(host.GetNumPlayers(), 1);
	for (int i = 0; i < 20; ++i)
		match.Step();
	EXPECT_EQ(match.host().game.resets, 1);
}

TEST_F(JoinedMatch, HostThatGoesAfterEndingTheGameIsNoLoss)
{
	// The host ended the game (its message 63 leaves the client's join state at "left") and its process ends: the
	// connection goes without the loss script, which would end a song that is still playing here.
	SGameMachine& guest = match.guest();
	guest.manager.SetJoinState(GameNet::kJoinLeft);
	match.machines[0].reset();
	for (int i = 0; i < 30; ++i)
	{
		match.clock.now += 1000;
		guest.net.RunNetPass();
		guest.Tasks();
	}
	EXPECT_EQ(guest.scripts.Count(GameNet::Manager::kPeerLostScript), 0);
	EXPECT_EQ(guest.manager.GetNumPlayers(), 0);
}

// A side of a match goes without a word (its process ends) once its song has ended there, or in the middle of it.
// One that said its song ended (its song result, the host its end of song too) ends nothing of the other's: the
// other machine's song plays on to its own end, told of no loss; only one that goes before its song's end ends the
// other's (the loss script). The host that finished first used to end the joining side's song this way, whichever
// of its goodbye (63) and its connection's end came first.
TEST(MatchEnd, OnlyASideThatGoesBeforeItsSongsEndEndsTheOthers)
{
	struct SCase
	{
		const char* name;
		size_t goes;
		bool saidEnded;
		int losses;
	};
	const SCase cases[] = {
	    {"the host ends its song, then goes", 0, true, 0},
	    {"the joining side ends its song, then goes", 1, true, 0},
	    {"the host goes mid-song", 0, false, 1},
	    {"the joining side goes mid-song", 1, false, 1},
	};
	// The script that the other machine's song result runs.
	constexpr uint32_t kOtherEnded = 0x02fe486c;
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		SMatch match;
		Net::App* server = match.StartHost();
		ASSERT_NE(server, nullptr);
		match.Join(*server);
		ASSERT_TRUE(match.StepUntil([&] { return match.Joined(); }, 150));
		match.host().manager.SetJoinsOpen(0);
		match.host().manager.StartNetGame();
		match.host().manager.SyncAndLaunch();
		match.guest().manager.SyncAndLaunch();
		SGameMachine& going = *match.machines[c.goes];
		SGameMachine& staying = *match.machines[1 - c.goes];
		if (c.saidEnded)
		{
			Script::CStruct result;
			result.AddChecksum("type"_crc, "net_win_song"_crc);
			result.AddInteger("notes_hit"_crc, 53);
			going.manager.SendNetMessage(&result);
			going.manager.SendEndSong();
			ASSERT_TRUE(match.StepUntil([&] { return staying.scripts.Count(kOtherEnded) == 1; }, 30));
		}
		else
			match.Step();
		match.machines[c.goes].reset();
		for (int i = 0; i < 30 && staying.manager.GetNumPlayers() == 2; ++i)
		{
			match.clock.now += 1000;
			staying.net.RunNetPass();
			staying.Tasks();
		}
		staying.Tasks();
		EXPECT_LT(staying.manager.GetNumPlayers(), 2) << "the other machine's player is gone";
		EXPECT_EQ(staying.scripts.Count(GameNet::Manager::kPeerLostScript), c.losses);
	}
}

// Each side asks for the launch once its song has loaded: the launch is set only once both sides have asked, not
// by the first request of a server that started no game, nor by one side asking twice.
TEST_F(JoinedMatch, LaunchWaitsForBothSidesToAsk)
{
	GameNet::Manager& host = match.host().manager;
	GameNet::Manager& guest = match.guest().manager;
	for (int ask = 0; ask < 2; ++ask)
	{
		host.SyncAndLaunch();
		for (int i = 0; i < 10; ++i)
			match.Step();
		EXPECT_EQ(host.GetLaunchTime(), 0u) << "request " << ask + 1 << " of the host alone";
		EXPECT_EQ(guest.GetLaunchTime(), 0u);
	}
	guest.SyncAndLaunch();
	ASSERT_TRUE(match.StepUntil([&] { return guest.GetLaunchTime() != 0 && host.GetLaunchTime() != 0; }, 30));
	EXPECT_EQ(guest.GetLaunchTime(), host.GetLaunchTime());
}

// The skill level's preference as an option index; any value but num_1 ... num_5 (or none) is the middle one.
TEST(GameManager, OptionIndexFromTheSkillLevel)
{
	SMatch match(1);
	GameNet::Manager& manager = match.host().manager;
	const std::pair<const char*, int> cases[] = {{"num_1", 0}, {"num_3", 2}, {"num_5", 4}, {"num_6", 2}, {"expert", 2}};
	EXPECT_EQ(manager.GetOptionIndex(), 2) << "no skill level";
	for (const auto& [level, index] : cases)
	{
		Script::CStruct record;
		record.AddChecksum(Prefs::kChecksumMember, Crc::GenerateChecksumValue(level));
		Script::CStruct all;
		all.AddStructure("skill_level"_crc, &record);
		manager.GetPreferences().AppendPreferences(&all);
		EXPECT_EQ(manager.GetOptionIndex(), index) << level;
	}
}

// Every laid-out message: decoding a payload and encoding the fields back gives the same field bytes; a payload
// shorter than its layout decodes to nothing.
TEST(Catalogue, FieldsRoundTrip)
{
	for (const GameNet::SMsgLayout& layout : GameNet::AllLayouts())
	{
		SCOPED_TRACE(static_cast<int>(layout.identifier));
		std::vector<uint8_t> payload(layout.length);
		for (size_t i = 0; i < payload.size(); ++i)
			payload[i] = static_cast<uint8_t>(0x35 + 7 * i);
		Script::CStruct fields;
		ASSERT_TRUE(GameNet::DecodeFields(layout, payload.data(), layout.length, fields));
		std::vector<uint8_t> again(layout.length);
		GameNet::EncodeFields(layout, &fields, again.data(), true);
		for (const GameNet::SMsgField& field : layout.fields)
		{
			const int width = field.kind == GameNet::FieldKind::U8 ? 1 : field.kind == GameNet::FieldKind::U16 ? 2 : 4;
			EXPECT_EQ(std::memcmp(payload.data() + field.offset, again.data() + field.offset, width), 0)
			    << "field at " << field.offset;
		}
		if (layout.length > 0)
		{
			Script::CStruct none;
			EXPECT_FALSE(GameNet::DecodeFields(layout, payload.data(), layout.length - 1, none));
			EXPECT_EQ(none.GetNextComponent(nullptr), nullptr);
		}
	}
}

// A remote player made again on the server (its record carries the re-created flag) already has the level: it
// hears of itself and of the others again, but gets no second level message (which would add the guitar module's
// handlers to its client a second time).
TEST_F(JoinedMatch, APlayerMadeAgainGetsNoSecondLevel)
{
	GameNet::Manager& host = match.host().manager;
	const GameNet::PlayerInfo* remote = nullptr;
	for (const auto& player : host.Players())
	{
		if (!player->IsLocalPlayer())
			remote = static_cast<const GameNet::PlayerInfo*>(player.get());
	}
	ASSERT_NE(remote, nullptr);
	GameNet::NewPlayerInfo record;
	record.name = u"again";
	record.index = static_cast<int>(remote->GetIndex());
	record.conn = remote->GetConnection();
	record.flags = GameNet::kNewRecreated;
	const int handlers = match.guest().game.moduleHandlers;
	host.AddPendingPlayer(record, 10);
	for (int i = 0; i < 20; ++i)
		match.Step();
	EXPECT_TRUE(host.PendingPlayers().empty());
	EXPECT_EQ(match.guest().game.moduleHandlers, handlers);
	EXPECT_EQ(match.guest().manager.GetNumPlayers(), 2);
}

} // namespace GameManagerTests
