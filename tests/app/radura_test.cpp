// The guitar module: its start, the controller watch over a recording host,
// the game messages read from byte buffers, and its script functions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_system.h"
#include "app/game_task.h"
#include "app/radura.h"
#include "core/crc.h"
#include "game/rules/input_logic_script_functions.h"
#include "game_host_recording.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "input/sio_device.h"
#include "objects/composite/player.h"

namespace RaduraTests
{

using Crc::NameChecksum;
using namespace Crc::literals;
using Mdl::Radura;

// A player status structure: "controller" and "bot_play".
struct Status
{
	// The two integers decide how the module treats a player: the controller the player is on, and
	// whether bot_play marks it as played by a bot. A bot is not reported as missing.
	Status(int controller, int bot)
	{
		value.AddInteger("controller"_crc, controller);
		value.AddInteger("bot_play"_crc, bot);
	}
	// Tests give the host the address of value and not a copy, so a Status has to stay alive for
	// as long as the module may look the player up.
	~Status() { value.Clear(); }
	Script::CStruct value;
};

// Declaration order matters here: input takes the addresses of the devices, game takes host and
// input, and radura takes host and game. Members are built in that order and destroyed in reverse,
// so what an object points to outlives it.
class RaduraTest : public ::testing::Test
{
protected:
	RaduraTest()
	    : devices{SIO::Device(0, 0), SIO::Device(1, 1), SIO::Device(2, 2), SIO::Device(3, 3)},
	      input({&devices[0], &devices[1], &devices[2], &devices[3]}), game(host, &input, nullptr),
	      radura(host, &game, nullptr)
	{
		game.RebindHandlers();
		// All four pads begin plugged in, so a test unplugs just the pad it is about.
		for (SIO::Device& device : devices)
			device.pluggedIn = true;
		host.integers[Radura::kCheckControllers] = 1;
		// With one player, player 2's status is not consulted; the cases about player 2 raise this
		// to 2.
		host.integers["current_num_players"_crc] = 1;
		// A grace count of 3 means that three checks with the pad away pass in silence and the
		// fourth spawns the script.
		host.integers[Radura::kGraceFrames] = 3;
	}

	// The frames on which the controller-missing script was spawned, over
	// `frames` frames.
	std::vector<int> MissingFrames(int frames)
	{
		// Frame numbers start at 1 again with each call, but the module's own count carries on.
		// After MissingFrames(3) returns nothing, MissingFrames(1) returns {1}, which is the
		// fourth check in all.
		std::vector<int> at;
		for (int frame = 1; frame <= frames; ++frame)
		{
			// The size before the check marks where this frame's scripts begin, so scripts spawned
			// on earlier frames are not counted again.
			const size_t before = host.spawned.size();
			radura.CheckControllers();
			for (size_t i = before; i < host.spawned.size(); ++i)
			{
				if (host.spawned[i].type == Radura::kControllerMissingScript)
					at.push_back(frame);
			}
		}
		return at;
	}

	std::array<SIO::Device, 4> devices;
	AppTest::RecordingGameHost host;
	Inp::Manager input;
	Game::CGame game;
	Radura radura;
};

TEST_F(RaduraTest, TheMissingScriptRunsOneFrameAfterTheGraceCount)
{
	Status player1(1, 0);
	host.structures["player1_status"_crc] = &player1.value;
	// Player 1 is on controller 1 and not 0, so the device number expected below shows that the
	// module reports the player's own controller and not the player's index.
	devices[1].pluggedIn = false;

	EXPECT_EQ(MissingFrames(3), std::vector<int>{}) << "exactly the grace count: nothing yet";
	EXPECT_EQ(MissingFrames(1), std::vector<int>{1});
	ASSERT_FALSE(host.spawned.empty());
	EXPECT_EQ(host.spawned.back().deviceNum, 1);
	EXPECT_EQ(host.ranOnce, std::vector<uint32_t>{100}) << "the spawned script runs at once";
	EXPECT_TRUE(radura.IsControllerMissing());
	EXPECT_TRUE(radura.ShouldPauseForSystem());
	EXPECT_EQ(MissingFrames(10), std::vector<int>{}) << "reported once while it stays away";

	devices[1].pluggedIn = true;
	// Emptied so that the script for the returning pad is the one entry left to look at.
	host.spawned.clear();
	radura.CheckControllers();
	EXPECT_FALSE(radura.IsControllerMissing());
	ASSERT_EQ(host.spawned.size(), 1u);
	EXPECT_EQ(host.spawned[0].type, Radura::kControllerBackScript);
	// The count is back at zero, so a later loss of the pad gets the full grace again.
	EXPECT_EQ(radura.GetDisconnectFrames(), 0);
}

TEST_F(RaduraTest, OnlyCheckedHumanPlayersAreReported)
{
	// Each row gives both players' controllers, player 1's bot flag, integers laid over the
	// fixture's, and whether the host finds the screen element. The name "hold" is a shorthand
	// that the loop turns into kCheckHold.
	struct Case
	{
		const char* what;
		int controller1;
		int bot1;
		int controller2;
		std::vector<std::pair<const char*, int>> integers;
		bool elementExists;
		bool reported;
	};
	// Pads 0 to 3 are real devices; 4 and 5 are the bots' controllers. Row two therefore expects
	// no report although bot_play is 0, because being on controller 4 is enough to make player 1 a
	// bot. The rows about player 2 put player 1 on 4 for the same reason, so a report there can
	// come from player 2 alone.
	const Case cases[] = {
	    {"an unplugged human player", 0, 0, 1, {}, true, true},
	    {"player 1 on its bot controller", 4, 0, 1, {}, true, false},
	    {"a bot-played player", 0, 1, 1, {}, true, false},
	    {"player 2 on controller 5 is a bot too", 4, 0, 5, {{"current_num_players", 2}}, true, false},
	    {"player 2 unplugged when two play", 4, 0, 2, {{"current_num_players", 2}}, true, true},
	    {"player 2 is not checked in a network game",
	     4,
	     0,
	     2,
	     {{"current_num_players", 2}, {"is_network_game", 1}},
	     true,
	     false},
	    {"attract mode checks nobody", 0, 0, 1, {{"is_attract_mode", 1}}, true, false},
	    {"no check without the screen element", 0, 0, 1, {}, false, false},
	    {"no check while held", 0, 0, 1, {{"hold", 1}}, true, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		AppTest::RecordingGameHost caseHost;
		// The fixture's integers are copied into a host of the case's own, so one row's overrides
		// do not leak into the next.
		caseHost.integers = host.integers;
		caseHost.elementExists = c.elementExists;
		for (const auto& [name, value] : c.integers)
			caseHost.integers[std::strcmp(name, "hold") == 0 ? Radura::kCheckHold : NameChecksum(name)] = value;
		Status player1(c.controller1, c.bot1);
		Status player2(c.controller2, 0);
		caseHost.structures["player1_status"_crc] = &player1.value;
		caseHost.structures["player2_status"_crc] = &player2.value;
		// Every pad is away in every row. A row that expects no report thus tests its own
		// condition and not a pad that happens to be present.
		for (SIO::Device& device : devices)
			device.pluggedIn = false;
		// A new module per row begins with a disconnect count of zero.
		Radura module(caseHost, &game, nullptr);
		// Ten checks go well past the grace count of 3, so a player who is to be reported has been
		// reported by the end.
		for (int frame = 0; frame < 10; ++frame)
			module.CheckControllers();
		EXPECT_EQ(module.IsControllerMissing(), c.reported);
		// The flag and the spawned script must agree: a module that sets the reason without
		// running the script fails here, and so does the reverse.
		bool spawned = false;
		for (const auto& script : caseHost.spawned)
			spawned = spawned || script.type == Radura::kControllerMissingScript;
		EXPECT_EQ(spawned, c.reported);
	}
}

TEST_F(RaduraTest, ResumingClearsTheReasonWithoutAScript)
{
	Status player1(0, 0);
	host.structures["player1_status"_crc] = &player1.value;
	devices[0].pluggedIn = false;
	// Four checks are the grace count of 3 and the one that reports.
	MissingFrames(4);
	ASSERT_TRUE(radura.IsControllerMissing());
	// Cleared so that an empty list below means that resuming itself spawned nothing, unlike a pad
	// that comes back, which spawns kControllerBackScript.
	host.spawned.clear();
	radura.ResumeControllerChecking();
	EXPECT_FALSE(radura.ShouldPauseForSystem());
	EXPECT_TRUE(host.spawned.empty());
}

TEST_F(RaduraTest, StartPreparesTheGame)
{
	// Controller 2 is switched off before the start on purpose. ControllerEnabled does not consult
	// the table yet, and Start switches the controllers on again, which the loop below checks for
	// 2 as well.
	radura.SetInputEnabled(2, false);
	EXPECT_TRUE(radura.ControllerEnabled(2)) << "every controller counts as enabled until the module starts";
	radura.Start();
	EXPECT_TRUE(radura.IsStarted());
	EXPECT_EQ(host.ran, std::vector<uint32_t>{Radura::kStartScript});
	EXPECT_TRUE(host.ended.empty());
	const auto names = Mdl::PlayerStatusStructures();
	// No structures are registered with this host, so each lookup finds nothing. Comparing the
	// whole list checks the order of the lookups and that a missing structure does not end them
	// early.
	EXPECT_EQ(host.asked, std::vector<uint32_t>(names.begin(), names.end()))
	    << "every structure is looked for; the missing ones are skipped";
	for (int controller = 0; controller < Radura::kControllers; ++controller)
		EXPECT_TRUE(radura.IsInputEnabled(controller)) << controller;
	// Index 6 lies past the table and the handlers: it answers false here and gives a null handler
	// below.
	EXPECT_FALSE(radura.IsInputEnabled(6));
	EXPECT_EQ(radura.GetInputHandler(2), game.GetHandler(2));
	Inp::BaseHandler* bot = radura.GetInputHandler(Radura::GetBotHandlerIndex(1));
	ASSERT_NE(bot, nullptr);
	EXPECT_NE(bot, radura.GetInputHandler(4));
	EXPECT_NE(bot->GetState(), nullptr) << "bots have pad states of their own";
	EXPECT_EQ(radura.GetInputHandler(6), nullptr);
	EXPECT_EQ(radura.GetTask().GetMask(), Radura::kTaskMask);
	radura.SetInputEnabled(3, false);
	// The relay stands between the judging and the module. Controller 3 is off and 4 is on, so a
	// relay that gave one fixed answer would fail one of the two checks.
	Game::CInputEnabledRelay judging;
	judging.target = &radura;
	EXPECT_FALSE(judging.ControllerEnabled(3)) << "the judging reads the started module's table";
	EXPECT_TRUE(judging.ControllerEnabled(4));
	radura.Stop();
}

// A start script that cannot run (its file refused at load) would leave the window on the boot screen for good: the
// program says so and ends with status 1.
TEST_F(RaduraTest, AStartScriptThatCannotRunEndsTheProcessWithStatusOne)
{
	// A name in undefined makes the host fail to run that script. The host only notes the exit
	// status, so the test goes on after the ending and can see that the module did not count
	// itself as started.
	host.undefined.insert(Radura::kStartScript);
	radura.Start();
	EXPECT_EQ(host.ended, std::vector<unsigned>{1});
	EXPECT_FALSE(radura.IsStarted());
}

// The animation cache the start script set up goes with the module, started or not; the program's own release at its
// end then finds nothing left to release.
TEST_F(RaduraTest, ItsDestructionReleasesTheAnimationCache)
{
	Anm::CAnimSystem animation{Anm::SAnimServices{}};
	// Both passes are needed because the release belongs to the destructor: a module that was
	// never started has to let the cache go too.
	for (const bool started : {false, true})
	{
		// The previous pass released the cache, so it is set up anew before each module.
		animation.InitAnimCache(1u << 16, 1024, 256);
		ASSERT_NE(animation.GetAnimCache(), nullptr);
		{
			// The inner scope ends the module's life before the checks that follow, with no call
			// to Stop, so what they see is the destructor's work.
			Radura module(host, &game, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &animation);
			if (started)
				module.Start();
			EXPECT_NE(animation.GetAnimCache(), nullptr) << "the cache lives while the module does";
		}
		EXPECT_EQ(animation.GetAnimCache(), nullptr) << "started " << started;
		EXPECT_EQ(animation.GetScratchBuffer(), nullptr) << "started " << started;
		// The shared pointer is a second way to the cache and has to be cleared with it, or it
		// would be left dangling.
		EXPECT_EQ(animation.Shared().cache, nullptr) << "no animation decodes into a released cache";
		// Releasing with nothing held must be accepted, since the program releases once more at
		// its end.
		animation.ReleaseAnimCache();
		EXPECT_EQ(animation.GetAnimCache(), nullptr);
	}
	// A module made without the animation system leaves the cache alone.
	animation.InitAnimCache(1u << 16, 1024, 256);
	{
		Radura module(host, &game, nullptr);
	}
	EXPECT_NE(animation.GetAnimCache(), nullptr);
}

TEST_F(RaduraTest, PlayersAreMadeReusedAndDestroyed)
{
	// The first argument chooses between making a player (false) and reusing the first one (true).
	Obj::CPlayer* first = radura.CreatePlayer(false, 7, 0);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetId(), 7u);
	EXPECT_EQ(game.FindPlayer(7), first);
	// Reuse keeps the object and changes its id from 7 to 9, so pointers held to the player stay
	// good while lookups by 7 no longer fit it.
	EXPECT_EQ(radura.CreatePlayer(true, 9, 0), first) << "reuse takes the first player under the new id";
	EXPECT_EQ(first->GetId(), 9u);
	// The first player has the id already (the host's own player of a match, whose id is the song's player 1's): it
	// is the one asked for, and no second player of that id is made (it was, and never listed).
	EXPECT_EQ(radura.CreatePlayer(true, 9, 1), first);
	EXPECT_EQ(game.GetNumPlayers(), 1);
	Obj::CPlayer* second = radura.CreatePlayer(false, 10, 1);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	EXPECT_EQ(game.GetNumPlayers(), 2);
	// Destroying a player also takes it out of the game's list, which the count of zero confirms.
	radura.DestroyPlayer(second);
	radura.DestroyPlayer(first);
	EXPECT_EQ(game.GetNumPlayers(), 0);
}

// ---- Game messages

struct NetCall
{
	// One call to the network: its name and up to four arguments. Arguments a call does not have
	// stay zero, so whole records compare with the default equality. Signed arguments are stored
	// by cast, so -3 is kept as 0xFFFFFFFD.
	std::string what;
	uint32_t a = 0;
	uint32_t b = 0;
	uint32_t c = 0;
	uint32_t d = 0;
	bool operator==(const NetCall&) const = default;
};

// Knows a single player and logs the calls that change something. The lookup is not logged, so a
// refused message leaves the log empty even if the player was looked up.
class RecordingNetwork final : public Mdl::IGameNetwork
{
public:
	void AcceptServer(uint32_t connection, uint32_t value, uint8_t flag, uint32_t word) override
	{
		calls.push_back({"accept", connection, value, flag, word});
	}
	Obj::CCompositeObject* FindPlayerObject(int objectId, uint32_t* owner) override
	{
		// For an unknown id the owner is left unwritten, so a caller may read it only after a
		// non-null result.
		if (objectId != playerId)
			return nullptr;
		*owner = playerOwner;
		return player;
	}
	void RemovePlayer(int objectId, int argument) override
	{
		// Logs and nothing more. When the player's object is gone after a message, the module has
		// destroyed it.
		calls.push_back({"remove", static_cast<uint32_t>(objectId), static_cast<uint32_t>(argument)});
	}
	void EndNetworkGame() override { calls.push_back({"end"}); }
	void Reset() override { calls.push_back({"reset"}); }

	std::vector<NetCall> calls;
	// The byte 0xFD in the messages is -3 once read as a signed byte; a reading without sign would
	// give 253 and find nobody.
	int playerId = -3;
	uint32_t playerOwner = 5;
	Obj::CCompositeObject* player = nullptr;
};

std::vector<uint8_t> Accepted(size_t size)
{
	// Each byte holds 0x10 plus its offset, so a value shows where it was read from. Offset 1
	// gives 0x11, and offsets 12 to 15 hold 1C 1D 1E 1F, which is 0x1F1E1D1C as a little-endian
	// word.
	std::vector<uint8_t> data(size, 0);
	for (size_t i = 0; i < size; ++i)
		data[i] = static_cast<uint8_t>(0x10 + i);
	return data;
}

TEST_F(RaduraTest, GameMessagesAreCheckedBeforeTheyAct)
{
	enum class Kind
	{
		Accepted,
		PlayerLeft,
		EndGame,
	};
	struct Case
	{
		const char* what;
		Kind kind;
		std::vector<uint8_t> data;
		uint32_t connection;
		bool fromHost;
		// A result of 1 means the message is consumed, also when it was refused; 3 stops the
		// dispatch and leaves the message in the input.
		int result;
		std::vector<NetCall> calls;
		bool endScript;
	};
	// The word at 20 ends at byte 23, so 24 bytes are the least an acceptance can have and 23 must
	// be refused. A player's leaving counts from the owner, connection 5, or from the host;
	// connection 6 is neither. The end of the game counts from the host alone.
	const Case cases[] = {
	    {"64: words little-endian at 12 and 20, flag at 1",
	     Kind::Accepted,
	     Accepted(24),
	     8,
	     false,
	     1,
	     {{"accept", 8, 0x1F1E1D1C, 0x11, 0x27262524}},
	     false},
	    {"64 cut short", Kind::Accepted, Accepted(23), 8, true, 1, {}, false},
	    {"64 empty", Kind::Accepted, {}, 8, true, 1, {}, false},
	    {"58 from the owner",
	     Kind::PlayerLeft,
	     {0xFD, 2},
	     5,
	     false,
	     1,
	     {{"remove", static_cast<uint32_t>(-3), 2}},
	     false},
	    {"58 from the host",
	     Kind::PlayerLeft,
	     {0xFD, 4},
	     1,
	     true,
	     1,
	     {{"remove", static_cast<uint32_t>(-3), 4}},
	     false},
	    {"58 from another peer", Kind::PlayerLeft, {0xFD, 2}, 6, false, 1, {}, false},
	    {"58 for no such player", Kind::PlayerLeft, {0x05, 2}, 5, true, 1, {}, false},
	    {"58 cut short", Kind::PlayerLeft, {0xFD}, 5, true, 1, {}, false},
	    {"63 from the host", Kind::EndGame, {}, 1, true, 3, {{"end"}}, true},
	    {"63 from a peer", Kind::EndGame, {}, 6, false, 1, {}, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		RecordingNetwork network;
		// The object has id 40 in the game while the messages name -3. The network's lookup joins
		// the two, so the module has to remove the object it was handed and not search the game
		// for the message's id.
		Obj::CPlayer* player = radura.CreatePlayer(false, 40, 0);
		network.player = player;
		radura.SetNetwork(&network);
		host.spawned.clear();
		const Mdl::SGameMessage message{c.data, c.connection, c.fromHost};
		int result = 0;
		switch (c.kind)
		{
		case Kind::Accepted:
			result = radura.HandleServerAccepted(message);
			break;
		case Kind::PlayerLeft:
			result = radura.HandlePlayerLeft(message);
			break;
		case Kind::EndGame:
			result = radura.HandleEndGame(message);
			break;
		}
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(network.calls, c.calls);
		const bool removed = !c.calls.empty() && c.calls[0].what == "remove";
		EXPECT_EQ(game.FindPlayer(40) == nullptr, removed) << "the player's object goes with it";
		// The empty check comes first because a refused message spawns nothing and there is no
		// entry 0 to read.
		EXPECT_EQ(!host.spawned.empty() && host.spawned[0].type == Radura::kNetEndScript, c.endScript);
		// After an accepted removal the handler has already destroyed the player, and the pointer
		// must not be used again.
		if (!removed)
			radura.DestroyPlayer(player);
		// The network lives only for this pass of the loop, so the module has to let go of it
		// before it is destroyed.
		radura.SetNetwork(nullptr);
	}
}

// The end-game message stops the dispatch and is left in the input, so the next pass hands it over again: the game
// ends once, and the second delivery is consumed.
TEST_F(RaduraTest, TheHostsEndOfTheGameEndsItOnceThoughHandedOverAgain)
{
	RecordingNetwork network;
	radura.SetNetwork(&network);
	const Mdl::SGameMessage message{{}, 1, true};
	EXPECT_EQ(radura.HandleEndGame(message), 3);
	EXPECT_EQ(radura.HandleEndGame(message), 1);
	EXPECT_EQ(network.calls.size(), 1u);
	EXPECT_EQ(host.spawned.size(), 1u);
	// A new game ends again.
	radura.SetNetwork(&network);
	// Setting the network makes the module ready to end a game again, even when it is the same
	// network. Without that, this third delivery would return 1 like the second.
	EXPECT_EQ(radura.HandleEndGame(message), 3);
	EXPECT_EQ(host.spawned.size(), 2u);
	radura.SetNetwork(nullptr);
}

TEST_F(RaduraTest, MessagesWithoutANetworkChangeNothing)
{
	// The data is long enough for both messages, so it is the absent network that stops them and
	// not their length. They still return 1 and so do not hold up the dispatch.
	const std::vector<uint8_t> data = Accepted(24);
	EXPECT_EQ(radura.HandleServerAccepted({data, 1, true}), 1);
	EXPECT_EQ(radura.HandlePlayerLeft({data, 1, true}), 1);
	EXPECT_EQ(game.GetNumPlayers(), 0);
}

// ---- Script functions

bool CallRadura(Mdl::CRaduraScriptFunctions& functions, const char* name, Script::CStruct* params,
                Script::CScript* script)
{
	for (const Script::SFunctionRow& row : Mdl::CRaduraScriptFunctions::Rows())
	{
		// A member function needs its object, so its row is bound to functions before the call; a
		// free function is called as it stands. An unknown name fails the test outright, so a
		// caller that expects false cannot pass by a misspelling.
		if (std::strcmp(row.name, name) == 0)
			return (row.function.IsMember() ? row.function.BoundTo(&functions) : row.function)(params, script);
	}
	ADD_FAILURE() << name << " is not in the family";
	return false;
}

TEST(RaduraScriptFunctions, GetButtonsPressedClearsTheIgnoredButtons)
{
	struct Case
	{
		// pressed is what the pads hold before the call and left what they hold after it; found is
		// 0 or 1, and deviceNum is the pad that was found.
		const char* what;
		bool menuFlag;
		std::array<uint32_t, 4> pressed;
		int deviceNum;
		int found;
		std::array<uint32_t, 4> left;
	};
	// In the first row pad 0 holds just ignored buttons, is cleared to 0 and does not count. Pad 1
	// loses R2, keeps Cross and is found, so the search ends and pad 3 is not touched. With the
	// flag, Square and Triangle are dropped too, and pad 2 is found by Start while its Up is
	// cleared. When nothing is found the device number is 0.
	const Case cases[] = {
	    {"triggers 2 and high bits are ignored",
	     false,
	     {Inp::kL2 | Inp::kBlack, Inp::kCross | Inp::kR2, 0, Inp::kSquare},
	     1,
	     1,
	     {0, Inp::kCross, 0, Inp::kSquare}},
	    {"with the flag only a and Start count",
	     true,
	     {Inp::kSquare, Inp::kTriangle, Inp::kStart | Inp::kUp, Inp::kCross},
	     2,
	     1,
	     {0, 0, Inp::kStart, Inp::kCross}},
	    {"nothing pressed", false, {Inp::kR2, 0, 0, 0}, 0, 0, {0, 0, 0, 0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::array<SIO::Device, 4> devices{SIO::Device(0, 0), SIO::Device(1, 1), SIO::Device(2, 2), SIO::Device(3, 3)};
		Inp::Manager input({&devices[0], &devices[1], &devices[2], &devices[3]});
		AppTest::RecordingGameHost host;
		// The game is a single shared instance, so each row creates it and releases it again
		// before the next row can make its own.
		Game::CGame* game = Game::CGame::Create(true, host, nullptr, nullptr);
		ASSERT_NE(game, nullptr);
		Radura* const noModule = nullptr;
		Mdl::CRaduraScriptFunctions functions(noModule, game);
		// The game task's handlers on this test's pads.
		for (int i = 0; i < 4; ++i)
		{
			// The handler is detached from where it was before it joins this test's input.
			game->GetHandler(i)->Remove();
			ASSERT_TRUE(input.AddHandler(i, *game->GetHandler(i)));
			input.GetPad(i)->GetState().SetMask(c.pressed[static_cast<size_t>(i)]);
		}
		// A caller whose parameters take the results: a script of one empty
		// line (end of line, end of script).
		static constexpr uint8_t kTokens[] = {1, 36};
		Script::CScript script;
		ASSERT_TRUE(script.SetScript("caller"_crc, kTokens, nullptr, nullptr));
		Script::CStruct params;
		if (c.menuFlag)
			params.AddChecksum(0, 0x654CAF9E);
		EXPECT_TRUE(CallRadura(functions, "GetButtonsPressed", &params, &script));
		// Emptied before the results are read: they have to arrive in the calling script's
		// parameters, not in the structure passed to the function.
		params.Clear();
		// Both start at -1, which no row expects, so a result that was not written fails instead
		// of passing as 0.
		int32_t deviceNum = -1;
		int32_t found = -1;
		ASSERT_NE(script.GetParams(), nullptr);
		script.GetParams()->GetInteger("device_num"_crc, &deviceNum);
		script.GetParams()->GetInteger(0x4EE1B0DD, &found);
		EXPECT_EQ(deviceNum, c.deviceNum);
		EXPECT_EQ(found, c.found);
		// The pads up to the one found are cleared; the rest keep their buttons.
		for (int i = 0; i <= (c.found ? c.deviceNum : 3); ++i)
			EXPECT_EQ(input.GetPad(i)->GetState().pressed, c.left[static_cast<size_t>(i)]) << i;
		// The handlers belong to the game, but input outlives its release. They come off the pads
		// first so that no pad is left with a handler that is gone.
		for (int i = 0; i < 4; ++i)
			game->GetHandler(i)->Remove();
		EXPECT_TRUE(Game::CGame::Release());
	}
}

TEST(RaduraScriptFunctions, PauseReasonsFollowTheModuleTheyAreGiven)
{
	// Null while the functions object is made and filled in further down, so the same object is
	// called first without a module and again once there is one.
	Radura* radura = nullptr;
	Game::CGame* const noGame = nullptr;
	Mdl::CRaduraScriptFunctions functions(radura, noGame);
	EXPECT_FALSE(CallRadura(functions, "ShouldGameBePausedDueToSysNotification", nullptr, nullptr)) << "no module";
	AppTest::RecordingGameHost host;
	radura = Radura::Create(true, host, nullptr, nullptr);
	ASSERT_NE(radura, nullptr);
	EXPECT_FALSE(CallRadura(functions, "ShouldGameBePausedDueToSysNotification", nullptr, nullptr));
	// These are called with neither parameters nor a script, so they have to answer true without
	// touching either.
	for (const char* name : {"GetButtonsHeld", "GetButtonsReleased", "RefreshSigninStatus", "ResumeControllerChecking"})
		EXPECT_TRUE(CallRadura(functions, name, nullptr, nullptr)) << name;
	EXPECT_TRUE(Radura::Release());
}

} // namespace RaduraTests
