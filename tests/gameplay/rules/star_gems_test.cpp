// Star gems on the highway: the gems of a star phrase carry its tags, a phrase played whole earns the sequence bonus
// and a missed gem in it earns nothing.
#include <gtest/gtest.h>
#include <memory>

#include <cstdint>
#include <optional>
#include <string>

#include "../fake_gem_elements.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/highway/gem_mover.h"
#include "game/rules/frets.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/note_hold.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace StarGemTests
{

using ScriptTest::Name;

// Every star event heard, as "<event>:<array_entry>".
class CStarEvents final : public Obj::CEventListener
{
public:
	CStarEvents() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override
	{
		int32_t entry = -1;
		if (const Script::CStruct* data = event.GetData())
			data->GetInteger(Name("array_entry"), &entry);
		for (const char* known : {"star_hit_notep1", "star_sequence_bonusp1", "star_miss_notep1"})
		{
			if (event.GetType() == Name(known))
				heard += std::string(known) + ":" + std::to_string(entry) + " ";
		}
	}
	std::string heard;
};

// Three green notes at 1, 1.5 and 2 s; the first two make one star phrase.
class CStarWorld : public GameTest::CSongWorld
{
public:
	CStarWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		callOutPlug.gemMovers = &movers;
		ownedTracker = std::make_unique<Obj::CTracker>();
		tracker = ownedTracker.get();
		trackerPlug.target = tracker;
		listener.emplace();
		listener->Register(tracker, nullptr);
		SetGlobal("current_difficulty", "easy");
		SetGlobal("points_per_note", "{easy = 10}");
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("disable_note_input", "0");
		SetGlobal("star_power_sequence_bonus", "25.0");
		// The frames below are a quarter of a second apart.
		SetGlobal("current_deltatime", "0.25");
		SetGlobal("stars", "[[900 700 2]]");
		SetGlobal("fretbars", "[0 500]");
		SetGlobal("player1_status",
		          "{player = 1 controller = 0 check_time_early = 0.1 check_time_late = 0.1 current_run = 0 "
		          "star_power_amount = 0.0 star_power_used = 0 star_power_sequence = 0 star_power_note_count = 0 "
		          "current_song_star_array = stars current_star_array_entry = 0 #0x44C57A8B = fretbars}");
		SetGlobal("input_arrayp1", "[[1000 100 0 0 0 0 0 1500] [1500 100 0 0 0 0 0 2000] [2000 100 0 0 0 0 0 0]]");
		manager = &padManager;
		input = manager;
	}
	~CStarWorld()
	{
		listener.reset();
		ownedTracker.reset();
	}

	// The gems of every note, each made a second before its note.
	void MakeGems()
	{
		Script::CStruct* status = Script::GetStructure(Name("player1_status"));
		const Script::CArray* notes = Script::GetArray(Name("input_arrayp1"));
		for (int32_t entry = 0; entry < 3; ++entry)
		{
			const int32_t marker = 1000 + 500 * entry;
			clock.seconds = (marker - 1000) / 1000.0;
			movers.Create2DGemElements(status, 0, Game::kFretColours[0], marker, static_cast<float>(marker), entry, 0,
			                           notes);
		}
	}

	// One judging frame at `seconds`, playing green or not: a gamepad strums with its fret buttons (green is Cross).
	void Frame(double seconds, bool strum)
	{
		Inp::PadState& pad = manager->GetPad(0)->GetState();
		pad.analogue.fill(0);
		pad.analogue[14] = strum ? 255 : 0;
		pad.pressed = strum ? 0x40 : 0;
		CFuncs::ResetSongTimer(seconds);
		clock.seconds = seconds;
		Call("RaduraInputLogicPerFrame", "player = 1");
		pad.pressed = 0;
	}

	GemTest::CFakeElements elements;
	GemTest::CFakeClock clock;
	Game::CGemMovers movers{{.game = game, .elements = elements, .clock = clock}};
	Inp::Manager* manager = nullptr;
	std::unique_ptr<Obj::CTracker> ownedTracker;
	Obj::CTracker* tracker = nullptr;
	std::optional<CStarEvents> listener;
};

float StatusFloat(const char* key)
{
	float value = -1.0f;
	if (const Script::CStruct* status = Script::GetStructure(Name("player1_status")))
		status->GetFloat(Name(key), &value);
	return value;
}

uint32_t GemId(int entry) { return Game::GemElementId("green", entry, "gem", 1); }

TEST(StarGems, ThePhrasesGemsCarryItsCountAndItsLastNote)
{
	CStarWorld world;
	ASSERT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
	world.MakeGems();
	struct SCase
	{
		int entry;
		bool star;
		int32_t last;
	};
	for (const SCase c : {SCase{0, true, 0}, SCase{1, true, 1}, SCase{2, false, 0}})
	{
		const auto& tags = world.elements.elements[GemId(c.entry)].tags;
		EXPECT_EQ(tags.contains(Name("star")), c.star) << c.entry;
		if (c.star)
		{
			EXPECT_EQ(tags.at(Name("star")), 2) << c.entry;
			EXPECT_EQ(tags.at(Name("last")), c.last) << c.entry;
			EXPECT_EQ(tags.at(Name("time")), 1000 + 500 * c.entry);
		}
		EXPECT_EQ(tags.at(Name("hammer_on")), 0);
	}
	// The movers of a star gem and of a plain gem.
	EXPECT_EQ(world.movers.Movers()[0].type, Game::kGemMoverStar);
	EXPECT_EQ(world.movers.Movers()[2].type, Game::kGemMoverGem);
}

TEST(StarGems, APhrasePlayedWholeEarnsTheBonusAndAMissedGemInItEarnsNothing)
{
	struct SCase
	{
		const char* name;
		bool hit[3];
		float starPower;
		const char* heard;
	};
	const SCase cases[] = {
	    {"whole", {true, true, true}, 25.0f, "star_hit_notep1:0 star_hit_notep1:1 star_sequence_bonusp1:1 "},
	    // The miss gives the phrase up: the second gem is a plain gem by the time it is hit.
	    {"first missed", {false, true, true}, 0.0f, "star_miss_notep1:0 "},
	    {"last missed", {true, false, true}, 0.0f, "star_hit_notep1:0 star_miss_notep1:1 "},
	};
	for (const SCase& c : cases)
	{
		CStarWorld world;
		ASSERT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
		world.MakeGems();
		for (int entry = 0; entry < 3; ++entry)
		{
			world.Frame(1.0 + 0.5 * entry, c.hit[entry]);
			world.Frame(1.25 + 0.5 * entry, false); // the frets let go before the next note
		}
		world.Frame(2.5, false);
		EXPECT_FLOAT_EQ(StatusFloat("star_power_amount"), c.starPower) << c.name;
		EXPECT_EQ(world.listener->heard, c.heard) << c.name;
		// Missed gems leave the highway at once; hit ones wait for the script the scripts give (none here).
		for (int entry = 0; entry < 3; ++entry)
			EXPECT_EQ(world.movers.HasMover(GemId(entry)), c.hit[entry]) << c.name << " " << entry;
	}
}

// The activation check of one player on a gamepad: two calls (set-up, then one check) with a button pressed.
TEST(StarGems, ActivationIsOnlyAskedForFromHalfABarOfStarPowerOrInABattle)
{
	constexpr uint32_t kSelect = 1u << 8;
	constexpr uint32_t kUp = 1u << 12;
	struct SCase
	{
		const char* mode;
		const char* amount;
		uint32_t pressed;
		uint32_t asked; // 0: nothing asked
	};
	const SCase cases[] = {
	    {"p1_quickplay", "49.9", kSelect, 0},
	    {"p1_quickplay", "50.0", kSelect, 0x74B936AB},
	    {"p1_quickplay", "50.0", kUp, 0x74B936AB},
	    {"p1_quickplay", "80.0", 0, 0},
	    {"p2_battle", "0.0", kSelect, Name("battle_trigger_on")},
	};
	for (const SCase& c : cases)
	{
		GameTest::CSongWorld world;
		world.AddRows(Game::StarPowerCheckRows());
		Inp::Manager* manager = &world.padManager;
		ASSERT_NE(manager, nullptr);
		world.input = manager;
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("boss_battle", "0");
		world.SetGlobal("p1_star_ready", "0");
		world.SetGlobal("p2_star_ready", "0");
		world.SetGlobalNamed(0xAB963A80, "1");
		world.SetGlobalNamed(0x6EB607CE, "1000.0");
		world.SetGlobal("player1_status",
		                std::string("{player = 1 controller = 0 star_power_amount = ") + c.amount + "}");
		world.Load("script star_host\nendscript\n");
		Script::CStruct params;
		params.AddChecksum(Name("player_status"), Name("player1_status"));
		params.AddString(Name("player_text"), "p1");
		Script::CScript* host = world.Spawn("star_host", 0, &params);
		ASSERT_TRUE(world.CallOn(host, "check_for_star_power_CFunc_Setup", ""));
		manager->GetPad(0)->GetState().pressed = c.pressed;
		EXPECT_FALSE(world.CallOn(host, "check_for_star_power_CFunc", ""));
		EXPECT_FALSE(world.CallOn(host, "check_for_star_power_CFunc", ""));
		uint32_t asked = 0;
		host->GetParams()->GetChecksum(Name("scripttorun"), &asked);
		EXPECT_EQ(asked, c.asked) << c.mode << " " << c.amount << " " << c.pressed;
		EXPECT_EQ(Script::GetInteger(Name("p1_star_ready")), c.asked != 0 ? 1 : 0) << c.mode << " " << c.amount;
		ASSERT_TRUE(world.CallOn(host, "check_for_star_power_CFunc_Cleanup", ""));
		manager->GetPad(0)->GetState().pressed = 0;
	}
}

} // namespace StarGemTests
