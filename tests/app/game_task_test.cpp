// The game task's menu input: button-event tables, auto-repeat of the
// directions on a clock the test drives, the wait-for-input script, the
// player list and the script functions that configure it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_task.h"
#include "core/crc.h"
#include "game_host_recording.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "input/sio_device.h"
#include "objects/composite/null_services.h"
#include "objects/composite/player.h"

namespace GameTaskTests
{

using Crc::NameChecksum;
using namespace Crc::literals;
using Mode = Game::CGame::MenuMode;

// {button name, event}; an empty event makes a one-element entry.
struct Mapping
{
	const char* button;
	// An empty string is a mark, tested by its first character, so the pointer itself must not be
	// null.
	const char* event;
};

// A SetButtonEventMappings structure: the "xenon" array of mappings, the
// pads when given, and flags.
struct MappingParams
{
	// Builds the nested arrays a script would pass. Nothing here deletes the arrays made with new;
	// they are handed to params by pointer, and params is cleared in the destructor, after the
	// game has read them into its own tables.
	MappingParams(std::initializer_list<Mapping> mappings, std::vector<int> pads = {},
	              std::initializer_list<uint32_t> flags = {})
	{
		auto* list = new Script::CArray;
		list->SetSizeAndType(static_cast<uint32_t>(mappings.size()), Script::ESymbolType::Array);
		uint32_t i = 0;
		for (const Mapping& mapping : mappings)
		{
			auto* entry = new Script::CArray;
			// A button x with an empty event becomes an entry holding x alone, which the game
			// takes as button and event in one.
			const bool pair = mapping.event[0] != '\0';
			entry->SetSizeAndType(pair ? 2 : 1, Script::ESymbolType::Name);
			entry->SetChecksum(0, NameChecksum(mapping.button));
			if (pair)
				entry->SetChecksum(1, NameChecksum(mapping.event));
			list->SetArray(i++, entry);
		}
		params.AddArrayPointer("xenon"_crc, list);
		// Without pads the array is left out altogether, and the mapping then goes to pads nobody
		// named.
		if (!pads.empty())
		{
			auto* padList = new Script::CArray;
			padList->SetSizeAndType(static_cast<uint32_t>(pads.size()), Script::ESymbolType::Integer);
			for (uint32_t p = 0; p < pads.size(); ++p)
				padList->SetInteger(p, pads[p]);
			params.AddArrayPointer(0xEEF8B165, padList);
		}
		for (uint32_t flag : flags)
			params.AddChecksum(0, flag);
	}
	~MappingParams() { params.Clear(); }

	Script::CStruct params;
};

// Four pads, the recording host and a game wired to both. The input manager holds pointers to the
// devices and the game uses host and input, so the declaration order below must stay: what is used
// comes before its user.
class GameTask : public ::testing::Test
{
protected:
	GameTask()
	    : devices{SIO::Device(0, 0), SIO::Device(1, 1), SIO::Device(2, 2), SIO::Device(3, 3)},
	      input({&devices[0], &devices[1], &devices[2], &devices[3]}), game(host, &input, nullptr)
	{
		// Done before a menu handler runs; the tests that make their own game and run its handlers
		// do the same.
		game.RebindHandlers();
	}

	void Map(std::initializer_list<Mapping> mappings, std::vector<int> pads = {})
	{
		MappingParams made(mappings, std::move(pads));
		ASSERT_TRUE(game.SetButtonEventMappings(&made.params));
	}

	// One frame of pad 0 with `mask` held; the events it sent.
	std::vector<uint32_t> Frame(uint32_t mask, int pad = 0)
	{
		// A button is pressed in the frame where its bit is new and held after that, so a test
		// that wants a second press sends a frame without the button in between.
		input.GetPad(pad)->GetState().SetMask(mask);
		host.events.clear();
		game.RunMenuHandler(pad);
		std::vector<uint32_t> types;
		for (const auto& event : host.events)
			types.push_back(event.type);
		return types;
	}

	std::array<SIO::Device, 4> devices;
	AppTest::RecordingGameHost host;
	Inp::Manager input;
	Game::CGame game;
};

// Directions repeat after the first delay and then at every interval, on the
// host's frame length (50 ms here); releasing resets the axis.
TEST_F(GameTask, HeldDirectionsRepeatOnTheClock)
{
	struct Case
	{
		const char* what;
		uint32_t held;
		Mode mode;
		const char* event; // expected event, "" for none
		std::vector<int> times;
	};
	// With 50 ms a frame the press sends at 0, the first repeat comes at 300 and then one in each
	// frame, at 350 and 400. The loop's last frame is at 400, so the lists end there.
	const Case cases[] = {
	    {"left alone", Inp::kLeft, Mode::Active, "pad_left", {0, 300, 350, 400}},
	    {"left and up: only the horizontal one", Inp::kLeft | Inp::kUp, Mode::Active, "pad_left", {0, 300, 350, 400}},
	    {"down", Inp::kDown, Mode::Active, "pad_down", {0, 300, 350, 400}},
	    {"an inactive pad sends nothing", Inp::kLeft, Mode::Inactive, "", {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Game::CGame fresh(host, &input, nullptr);
		fresh.RebindHandlers();
		MappingParams made({{"left", "pad_left"}, {"up", "pad_up"}, {"down", "pad_down"}});
		ASSERT_TRUE(fresh.SetButtonEventMappings(&made.params));
		fresh.SetMenuMode(0, c.mode);
		std::vector<int> times;
		for (int ms = 0; ms <= 420; ms += 50)
		{
			input.GetPad(0)->GetState().SetMask(c.held);
			host.events.clear();
			fresh.RunMenuHandler(0);
			for (const auto& event : host.events)
			{
				EXPECT_EQ(event.type, NameChecksum(c.event));
				EXPECT_EQ(event.deviceNum, 0);
				times.push_back(ms);
			}
		}
		EXPECT_EQ(times, c.times);
	}
}

TEST_F(GameTask, ReleasingADirectionStartsTheDelayAgain)
{
	Map({{"left", "pad_left"}});
	// Frames are 50 ms apart, so the delay of 100 takes two frames and the interval of 20 is over
	// within one. Had the release not reset the axis, the frame after the second press would send
	// as well.
	game.SetRepeatTimes(100, 20);
	EXPECT_EQ(Frame(Inp::kLeft).size(), 1u);
	EXPECT_TRUE(Frame(Inp::kLeft).empty());
	EXPECT_TRUE(Frame(0).empty());
	EXPECT_EQ(Frame(Inp::kLeft).size(), 1u) << "a new press sends at once";
	EXPECT_TRUE(Frame(Inp::kLeft).empty()) << "and waits the whole first delay again";
	EXPECT_EQ(Frame(Inp::kLeft).size(), 1u);
}

TEST_F(GameTask, PressedButtonsSendTheirEventsInTableOrder)
{
	struct Case
	{
		const char* what;
		std::vector<Mapping> table;
		uint32_t pressed;
		std::vector<const char*> events;
	};
	// The order of the table decides, and a button listed twice sends twice. Start needs no
	// mapping: with an empty table it still sends pad_start.
	const Case cases[] = {
	    {"two mapped buttons",
	     {{"a", "pad_choose"}, {"b", "pad_back"}},
	     Inp::kCross | Inp::kCircle,
	     {"pad_choose", "pad_back"}},
	    {"table order, not bit order",
	     {{"b", "pad_back"}, {"a", "pad_choose"}},
	     Inp::kCross | Inp::kCircle,
	     {"pad_back", "pad_choose"}},
	    {"one button, two events", {{"a", "pad_choose"}, {"a", "pad_extra"}}, Inp::kCross, {"pad_choose", "pad_extra"}},
	    {"an unmapped button", {{"a", "pad_choose"}}, Inp::kSquare, {}},
	    {"Start alone", {}, Inp::kStart, {"pad_start"}},
	    {"Select mapped as back; a null button maps nothing",
	     {{"null", "pad_x"}, {"back", "pad_back"}},
	     Inp::kSelect,
	     {"pad_back"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Game::CGame fresh(host, &input, nullptr);
		fresh.RebindHandlers();
		auto* list = new Script::CArray;
		list->SetSizeAndType(static_cast<uint32_t>(c.table.size()), Script::ESymbolType::Array);
		for (uint32_t i = 0; i < c.table.size(); ++i)
		{
			auto* entry = new Script::CArray;
			entry->SetSizeAndType(2, Script::ESymbolType::Name);
			entry->SetChecksum(0, NameChecksum(c.table[i].button));
			entry->SetChecksum(1, NameChecksum(c.table[i].event));
			list->SetArray(i, entry);
		}
		Script::CStruct params;
		params.AddArrayPointer("xenon"_crc, list);
		ASSERT_TRUE(fresh.SetButtonEventMappings(&params));
		// Cleared before the button is pressed: the game has the mapping in its own table by now
		// and does not go back to the arrays.
		params.Clear();

		// The first two cases press the same buttons, so without the empty mask between them the
		// second would see them held, not pressed.
		input.GetPad(0)->GetState().SetMask(0);
		input.GetPad(0)->GetState().SetMask(c.pressed);
		host.events.clear();
		fresh.RunMenuHandler(0);
		std::vector<uint32_t> expected;
		for (const char* event : c.events)
			expected.push_back(NameChecksum(event));
		std::vector<uint32_t> sent;
		for (const auto& event : host.events)
			sent.push_back(event.type);
		EXPECT_EQ(sent, expected);
	}
}

TEST_F(GameTask, StartSendsOncePerPressUnlessSelectIsHeldUnderTheFlag)
{
	EXPECT_EQ(Frame(Inp::kStart), std::vector<uint32_t>{"pad_start"_crc});
	EXPECT_TRUE(Frame(Inp::kStart).empty()) << "held is not pressed";
	EXPECT_TRUE(Frame(0).empty());
	EXPECT_EQ(Frame(Inp::kStart | Inp::kSelect), std::vector<uint32_t>{"pad_start"_crc})
	    << "Select only counts under the flag";
	// The release makes the next Start a new press, so that its silence is due to the flag and not
	// to the button being held.
	Frame(0);
	host.integers[Game::CGame::kStartNeedsNoSelect] = 1;
	EXPECT_TRUE(Frame(Inp::kStart | Inp::kSelect).empty());
}

TEST_F(GameTask, EventsAreHeldBackWhileDisabled)
{
	Map({{"a", "pad_choose"}});
	// The list of mappings is empty but has to be there, since a call without it is refused. The
	// flag alone does the work, and the mapping of a stays in the table for the last check.
	MappingParams disable({}, {}, {0xDB96E524});
	ASSERT_TRUE(game.SetButtonEventMappings(&disable.params));
	EXPECT_TRUE(game.AreEventsDisabled());
	Frame(0);
	EXPECT_TRUE(Frame(Inp::kCross).empty());
	MappingParams enable({}, {}, {0x4F653B0B});
	ASSERT_TRUE(game.SetButtonEventMappings(&enable.params));
	Frame(0);
	EXPECT_EQ(Frame(Inp::kCross).size(), 1u);
}

TEST(GameTaskWait, PadZeroOnlyResumesTheWaitScriptUntilItEnds)
{
	std::array<SIO::Device, 4> devices{SIO::Device(0, 0), SIO::Device(1, 1), SIO::Device(2, 2), SIO::Device(3, 3)};
	Inp::Manager input({&devices[0], &devices[1], &devices[2], &devices[3]});
	AppTest::RecordingGameHost host;
	// Makes pad 0's first handler run spawn the wait script; while that script lives, the pad
	// sends no events.
	host.integers[Game::CGame::kWaitCheckInteger] = 1;
	Game::CGame game(host, &input, nullptr);
	game.RebindHandlers();

	input.GetPad(0)->GetState().SetMask(Inp::kStart);
	game.RunMenuHandler(0);
	ASSERT_EQ(host.spawned.size(), 1u);
	EXPECT_EQ(host.spawned[0].type, Game::CGame::kWaitScript);
	EXPECT_TRUE(host.events.empty());
	EXPECT_EQ(host.unpaused, std::vector<uint32_t>{100});

	input.GetPad(1)->GetState().SetMask(Inp::kStart);
	game.RunMenuHandler(1);
	EXPECT_EQ(host.events.size(), 1u) << "other pads are not held back";

	// The next run of pad 0 asks to unpause the script and learns that it has ended. That run has
	// no button down, so the Start after it is a new press and the pad's first to be sent.
	host.scriptAlive = false;
	input.GetPad(0)->GetState().SetMask(0);
	game.RunMenuHandler(0);
	input.GetPad(0)->GetState().SetMask(Inp::kStart);
	game.RunMenuHandler(0);
	EXPECT_EQ(host.events.size(), 2u) << "the script ended: pad 0 sends again";
	EXPECT_EQ(host.spawned.size(), 1u) << "the wait check runs once";
}

std::vector<Game::CGame::EventPair> Used(std::span<const Game::CGame::EventPair, Game::kEventPairs> table)
{
	std::vector<Game::CGame::EventPair> used;
	for (const auto& pair : table)
	{
		// An event of 0 marks a free slot. Skipping those keeps the rest in table order, so a
		// freed slot in the middle does not show.
		if (pair.event != 0)
			used.push_back(pair);
	}
	return used;
}

TEST_F(GameTask, MappingsFillFreeAndClearTheTables)
{
	using Pair = Game::CGame::EventPair;
	auto pairs = [](std::initializer_list<std::pair<uint32_t, const char*>> list)
	{
		std::vector<Pair> made;
		for (const auto& [bit, event] : list)
			made.push_back(Pair{bit, NameChecksum(event)});
		return made;
	};
	auto equal = [](const std::vector<Pair>& a, const std::vector<Pair>& b)
	{
		return a.size() == b.size() &&
		       std::equal(a.begin(), a.end(), b.begin(),
		                  [](const Pair& x, const Pair& y) { return x.bit == y.bit && x.event == y.event; });
	};

	// Five mappings make four pairs. The names turn into bits, a to 6, left to 15, white to 17 and
	// x to 7. No pads are given, and the table of pad 2 is filled.
	Map({{"a", "pad_choose"}, {"left", "pad_left"}, {"white", "pad_white"}, {"nonsense", "pad_x"}, {"x", ""}});
	EXPECT_TRUE(
	    equal(Used(game.GetEventTable(2)), pairs({{6, "pad_choose"}, {15, "pad_left"}, {17, "pad_white"}, {7, "x"}})))
	    << "an unknown name is skipped; a one-element entry is its own event";

	Map({{"null", "pad_left"}});
	EXPECT_TRUE(equal(Used(game.GetEventTable(0)), pairs({{6, "pad_choose"}, {17, "pad_white"}, {7, "x"}})))
	    << "a null button frees the pairs of the event";

	Map({{"white", "null"}}, {1});
	EXPECT_TRUE(equal(Used(game.GetEventTable(1)), pairs({{6, "pad_choose"}, {7, "x"}})))
	    << "a null event frees the pairs of the button, on the listed pads only";
	EXPECT_EQ(Used(game.GetEventTable(0)).size(), 3u);

	// Clear empties the table of pad 3 before the new mapping goes in. In the other order nothing
	// would be left, and without the flag the older pairs would still be there beside b.
	MappingParams cleared({{"b", "pad_back"}}, {3}, {"Clear"_crc});
	ASSERT_TRUE(game.SetButtonEventMappings(&cleared.params));
	EXPECT_TRUE(equal(Used(game.GetEventTable(3)), pairs({{5, "pad_back"}})));

	Script::CStruct noXenon;
	noXenon.AddChecksum(0, "Clear"_crc);
	EXPECT_FALSE(game.SetButtonEventMappings(&noXenon));
	noXenon.Clear();
	EXPECT_EQ(Used(game.GetEventTable(3)).size(), 1u) << "without the array nothing changes";
}

TEST_F(GameTask, AThirtyThirdMappingIsIgnored)
{
	static std::array<std::string, 33> names;
	for (size_t i = 0; i < names.size(); ++i)
		names[i] = "event_" + std::to_string(i);
	// Each call adds one pair for the same button. event_0 to event_31 fill the 32 slots and
	// event_32 finds none; the pairs before it stay as they were.
	for (size_t i = 0; i < names.size(); ++i)
		Map({{"a", names[i].c_str()}}, {0});
	const auto used = Used(game.GetEventTable(0));
	ASSERT_EQ(used.size(), 32u);
	EXPECT_EQ(used.back().event, "event_31"_crc);
	input.GetPad(0)->GetState().SetMask(Inp::kCross);
	game.RunMenuHandler(0);
	EXPECT_EQ(host.events.size(), 32u);
}

TEST(GameTaskPlayers, ThePlayerListIsOrderedByPriority)
{
	AppTest::RecordingGameHost host;
	Game::CGame game(host, nullptr, nullptr);
	Obj::CPlayer a(0), b(1), c(2);
	a.SetID(10);
	b.SetID(20);
	c.SetID(30);
	// Added as 5, 9, 1 and listed as 1, 5, 9, so the place in the list follows priority and not
	// the order of the calls.
	EXPECT_TRUE(game.AddPlayer(&b, 5));
	EXPECT_TRUE(game.AddPlayer(&c, 9));
	EXPECT_TRUE(game.AddPlayer(&a, 1));
	EXPECT_FALSE(game.AddPlayer(&a, 5)) << "a priority is listed once";
	ASSERT_EQ(game.GetNumPlayers(), 3);
	EXPECT_EQ(game.GetPlayer(0), &a);
	EXPECT_EQ(game.GetPlayer(1), &b);
	EXPECT_EQ(game.GetPlayer(2), &c);
	EXPECT_EQ(game.GetPlayer(3), nullptr);
	EXPECT_EQ(game.FindPlayer(20), &b);
	EXPECT_EQ(game.FindPlayer(99), nullptr);
	// The players are destroyed before the game, being declared after it, and the game holds their
	// addresses, so they are taken out first.
	game.RemovePlayer(&a);
	EXPECT_EQ(game.GetFirstLocalPlayer(), &b);
	game.RemovePlayer(&b);
	game.RemovePlayer(&c);
	EXPECT_EQ(game.GetFirstLocalPlayer(), nullptr);
}

bool CallGame(Game::CGameScriptFunctions& functions, const char* name, Script::CStruct* params)
{
	for (const Script::SFunctionRow& row : Game::CGameScriptFunctions::Rows())
	{
		// A member row has no object yet and is bound to functions for the call; the others are
		// called as they are.
		if (std::strcmp(row.name, name) == 0)
			return (row.function.IsMember() ? row.function.BoundTo(&functions) : row.function)(params, nullptr);
	}
	ADD_FAILURE() << name << " is not in the family";
	return false;
}

TEST(GameTaskScriptFunctions, ConfigureTheGameTaskTheyAreGiven)
{
	AppTest::RecordingGameHost host;
	// game is null when functions is made and gets its value later. The calls further down have to
	// reach the new game, so functions follows this variable, which must stay in place while
	// functions is used.
	Game::CGame* game = nullptr;
	Game::CGameScriptFunctions functions(game);
	Script::CStruct early;
	early.AddPair(0, 0.5f, 0.125f);
	EXPECT_TRUE(CallGame(functions, "SetMenuAutoRepeatTimes", &early)) << "no game task: nothing to set";
	early.Clear();
	game = Game::CGame::Create(true, host, nullptr, nullptr);
	ASSERT_NE(game, nullptr);

	Script::CStruct times;
	times.AddPair(0, 0.5f, 0.125f);
	EXPECT_TRUE(CallGame(functions, "SetMenuAutoRepeatTimes", &times));
	// Seconds in the script, whole milliseconds in the game: 0.5 becomes 500 and 0.125 becomes
	// 125.
	EXPECT_EQ(game->GetRepeatDelay(), 500);
	EXPECT_EQ(game->GetRepeatInterval(), 125);
	times.Clear();

	struct ModeCase
	{
		uint32_t name;
		Mode mode;
	};
	// The place in the array is the pad number. A name that is not known gives Inactive, and as
	// the last case it follows Third, so the change can be seen.
	const ModeCase modes[] = {{"Inactive"_crc, Mode::Inactive},
	                          {"Active"_crc, Mode::Active},
	                          {0xAD6C73EE, Mode::Third},
	                          {"sideways"_crc, Mode::Inactive}};
	for (const ModeCase& first : modes)
	{
		auto* list = new Script::CArray;
		list->SetSizeAndType(2, Script::ESymbolType::Name);
		list->SetChecksum(0, first.name);
		list->SetChecksum(1, "Active"_crc);
		Script::CStruct params;
		params.AddArrayPointer(0, list);
		game->SetMenuMode(1, Mode::Inactive);
		EXPECT_TRUE(CallGame(functions, "SetMenuPadMappings", &params));
		params.Clear();
		EXPECT_EQ(game->GetMenuMode(0), first.mode);
		EXPECT_EQ(game->GetMenuMode(1), Mode::Active);
	}

	Script::CStruct off;
	off.AddInteger(0, 0);
	EXPECT_TRUE(CallGame(functions, "SetEnableMovies", &off));
	EXPECT_FALSE(game->AreMoviesEnabled());
	EXPECT_TRUE(CallGame(functions, "SetEnableMovies", nullptr));
	EXPECT_TRUE(game->AreMoviesEnabled()) << "the value is 1 by default";
	off.Clear();

	MappingParams made({{"y", "pad_y"}}, {2});
	EXPECT_TRUE(CallGame(functions, "SetButtonEventMappings", &made.params));
	EXPECT_EQ(Used(game->GetEventTable(2)).size(), 1u);
	// Made by Create, so it ends with Release; the game pointer must not be used after this.
	EXPECT_TRUE(Game::CGame::Release());
}

// A camera movie on viewport 0 that runs until it is killed.
class CViewportMovie final : public Obj::CMovieDetails
{
public:
	explicit CViewportMovie(uint32_t name, Obj::IObjectCameras& cameras) : CMovieDetails(name, cameras) {}
	bool InitFromStruct(Script::CStruct* params) override
	{
		ReadMovieParams(params);
		return true;
	}
	// Answering true is what makes the movie take the viewport.
	bool OverridesCamera() const override { return true; }
	bool IsPausable() const override { return false; }
	void Update() override {}
};

class CViewportMovies final : public Obj::IMovieDetailsFactory, public Obj::IMovieWorld
{
public:
	std::unique_ptr<Obj::CMovieDetails> CreateMovieDetails(uint32_t, uint32_t name) override
	{
		return std::make_unique<CViewportMovie>(name, cameras);
	}
	uint32_t ViewportBit(uint32_t viewportId) override { return viewportId == 0 ? 1u : 0u; }
	void SetViewportCamera(uint32_t, Gfx::Camera*) override {}
	uint32_t ViewportCameraOwner(uint32_t) override { return 0; }
	void RestoreViewportCamera(uint32_t, uint32_t, const Gfx::Camera*) override {}
	bool IsGamePaused() override { return false; }
	void RunEndScript(uint32_t, const Script::CStruct*) override {}

	Obj::CNullObjectCameras cameras;
};

// The update task runs both movie managers while movies are enabled, and tells the scripts when a camera movie of
// the first takes viewport 0 (unless the script integer holds that back) and when it gives it back.
TEST(GameTaskMovies, TheUpdateRunsBothManagersAndTellsWhenViewportZeroIsTaken)
{
	constexpr uint32_t kOn = Game::CGame::kMovieCameraOnScript;
	constexpr uint32_t kOff = Game::CGame::kMovieCameraOffScript;
	struct Case
	{
		const char* what;
		bool enabled;
		int32_t hold;
		std::vector<uint32_t> ranWhileHeld;
		std::vector<uint32_t> ranAfterTheKill;
	};
	// Holding back silences the script for taking the viewport but not the one for giving it back.
	// With movies disabled neither runs, because the viewport was never taken.
	const Case cases[] = {
	    {"enabled", true, 0, {kOn}, {kOff}},
	    {"held back by the script integer", true, 1, {}, {kOff}},
	    {"movies disabled", false, 0, {}, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		AppTest::RecordingGameHost host;
		host.integers[Game::CGame::kMovieCameraHold] = c.hold;
		CViewportMovies movies;
		// One object serves as factory and as world. It is declared before the game, so it
		// outlives the movies the game's managers hold.
		Game::CGame game(host, nullptr, nullptr, Obj::SMovieManagerServices{movies, movies});
		game.SetMoviesEnabled(c.enabled);
		Obj::CMovieManager& cameras = game.GetMovieManager(0);
		Obj::CMovieManager& objects = game.GetMovieManager(1);
		// Both movies would override the camera, but the one in the second manager causes no call
		// of its own: a single kOn is expected.
		ASSERT_TRUE(cameras.AddMovie("cam"_crc, nullptr, "any"_crc, Obj::CMovieManager::EPosition::Back, 0));
		ASSERT_TRUE(objects.AddMovie("anim"_crc, nullptr, "any"_crc, Obj::CMovieManager::EPosition::Back, 0));

		game.GetUpdateTask().Run();
		game.GetUpdateTask().Run();
		EXPECT_EQ(host.ran, c.ranWhileHeld) << "told once, at the first update that holds the viewport";
		const auto state = c.enabled ? Obj::CMovieDetails::EState::Running : Obj::CMovieDetails::EState::Idle;
		EXPECT_EQ(objects.GetMovie("anim"_crc)->GetState(), state) << "the second manager updates with the first";

		host.ran.clear();
		cameras.KillMovie("cam"_crc);
		game.GetUpdateTask().Run();
		game.GetUpdateTask().Run();
		EXPECT_EQ(host.ran, c.ranAfterTheKill);
	}
}

} // namespace GameTaskTests
