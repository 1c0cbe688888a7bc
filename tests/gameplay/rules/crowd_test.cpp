// The crowd meter: increases and decreases by mode and difficulty, the skips, the zone changes with their scripts
// and events, failure, the meter override, the crowd's running totals and the crowd-model camera table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/crowd.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/composite/composite_object.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"
#include "render/core/viewport.h"

namespace CrowdTests
{

constexpr uint32_t kStateKey = 0x1787BAF1;
// The global under this checksum holds a zone name that forces the meter, or "off".
constexpr uint32_t kMeterOverride = 0x55E302C6;
// The world sets this to 0.75: in the zone cases a crowd of 0.5 or less runs the "warn" script and
// one of 1.125 or more the "calm" script.
constexpr uint32_t kWarningThreshold = 0x5619C61D;

// Emptied only when a CCrowdWorld is built, so it holds everything heard since then, including
// anything a later CrowdReset would run.
std::string g_heard;

// Turns a checksum back into text by hashing each known name and comparing. A name outside the
// list reads "?", so a new state or event has to be added here before a test can expect it.
const char* NameText(uint32_t name)
{
	for (const char* text : {"neutral", "good", "bad", "poor", "medium", "player1_status", "player2_status",
	                         "crowd_poor_medium", "crowd_medium_good", "crowd_medium_poor", "crowd_good_medium",
	                         "song_failedp1", "song_failedp2", "song_wonp2"})
	{
		if (name == Crc::GenerateChecksumValue(text))
			return text;
	}
	return "?";
}

// The scripts the crowd update runs each call this (bound under a name no gameplay family uses) with their own tag; it
// writes "tag(state,player) ".
bool CrowdTestNote(Script::CStruct* params, Script::CScript* script)
{
	// The state and player are parameters of the script that makes the call, while the tag is a
	// parameter of the call itself; hence the two structures.
	const Script::CStruct* own = script != nullptr ? script->GetParams() : nullptr;
	g_heard += std::string(Script::Lib::ReadString(params, Crc::GenerateChecksumValue("tag"), "?"));
	// Scripts started without a state leave only their tag, as "mood", "calm" and "warn" do in the
	// expected strings.
	if (Script::Lib::Has(own, kStateKey))
		g_heard += std::string("(") + NameText(Script::Lib::ReadChecksum(own, kStateKey, 0)) + "," +
		           std::to_string(Script::Lib::ReadInteger(own, Crc::GenerateChecksumValue("player"), 0)) + ")";
	g_heard += " ";
	return true;
}

// Stands in for the light show's script function and records just the performance name, which
// follows the crowd's zone after the change.
bool LightShowSetParams(Script::CStruct* params, Script::CScript*)
{
	g_heard += std::string("light:") +
	           NameText(Script::Lib::ReadChecksum(params, Crc::GenerateChecksumValue("performance"), 0)) + " ";
	return true;
}

constexpr Script::SFunctionRow kTestRows[] = {
    {"ss_Test1", CrowdTestNote},
    {"LightShow_SetParams", LightShowSetParams},
};

// The crowd's broadcasts as "event(state|player_status) ".
class CCrowdEvents final : public Obj::CEventListener
{
public:
	// Crowd events arrive as broadcasts, so OnEvent has nothing to record.
	CCrowdEvents() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override
	{
		// The "!" sets an event apart from a script's tag in the shared record.
		g_heard += std::string("!") + NameText(event.GetType());
		const Script::CStruct* data = event.GetData();
		// Zone events carry a state and failure events a player_status; an event with neither,
		// such as song_wonp2, is written as its bare name.
		if (Script::Lib::Has(data, kStateKey))
			g_heard += std::string("(") + NameText(Script::Lib::ReadChecksum(data, kStateKey, 0)) + ")";
		if (Script::Lib::Has(data, Crc::GenerateChecksumValue("player_status")))
			g_heard += std::string("(") +
			           NameText(Script::Lib::ReadChecksum(data, Crc::GenerateChecksumValue("player_status"), 0)) + ")";
		g_heard += " ";
	}
};

// A song world with a meter from 0 to 2.0, zone borders at 0.5 and 1.5, and amounts small enough
// to work out by hand. Player 1 plays easy and player 2 hard, so a test can tell whose difficulty
// was read.
class CCrowdWorld : public GameTest::CSongWorld
{
public:
	CCrowdWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		AddRows(kTestRows);
		ownedTracker = std::make_unique<Obj::CTracker>();
		tracker = ownedTracker.get();
		// The plug and the listener have to use the same tracker, or the broadcasts would not
		// reach g_heard.
		trackerPlug.target = tracker;
		listener.emplace();
		listener->Register(tracker, nullptr);
		g_heard.clear();
		// Amounts are binary fractions so that sums compare exactly.
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("current_difficulty", "easy");
		SetGlobal("current_difficulty2", "hard");
		SetGlobal("current_num_players", "1");
		// The top of the meter, and the whole of which a boss's percentages are taken: 50 percent
		// is 1.0.
		SetGlobal("health_scale", "2.0");
		SetGlobal("crowd_poor_medium", "0.5");
		SetGlobal("crowd_medium_good", "1.5");
		SetGlobal("health_poor_medium", "0.5");
		SetGlobal("health_medium_good", "1.5");
		SetGlobal("health_change_red_multi", "1.0");
		SetGlobal("health_change_green_multi", "1.0");
		SetGlobal("crowd_scale", "2.0");
		SetGlobal("current_crowd", "1.0");
		SetGlobal("total_crowd", "0.0");
		SetGlobal("max_crowd", "0.0");
		SetGlobalNamed(kMeterOverride, "off");
		SetGlobalNamed(kWarningThreshold, "0.75");
		const char* amounts[][2] = {{"good", "0.125"},       {"star", "0.25"},  {"good_battle", "0.375"},
		                            {"good_boss", "0.0625"}, {"bad", "-0.125"}, {"bad_battle", "-0.375"},
		                            {"bad_boss", "-0.0625"}};
		for (const auto& [kind, amount] : amounts)
		{
			SetGlobal((std::string("health_change_") + kind + "_easy").c_str(), amount);
			// Hard is twice easy.
			SetGlobal((std::string("health_change_") + kind + "_hard").c_str(),
			          std::to_string(std::stof(amount) * 2.0f));
		}
		// The boss is player 2 and therefore on hard here: it gains 50 percent of 2.0 = 1.0 a note
		// and loses 25 percent = 0.5.
		SetGlobal("current_boss", "{GainPerNote = {easy = 25 hard = 50} LossPerNote = {easy = 12.5 hard = 25}}");
		SetPlayers(1.0f, 1.0f);
		const char* scripts[][2] = {{"#0x4E06F761", "up_medium"}, {"#0x30AFF3D6", "up_good"},
		                            {"#0x09B529A1", "down_poor"}, {"#0x0B3A6F45", "down_medium"},
		                            {"#0x5C767239", "zone"},      {"#0xD43B4BF7", "mood"},
		                            {"#0x528DE97E", "calm"},      {"#0x5DC12BF0", "warn"}};
		// Each hook the crowd update may run is defined as a script that only notes its tag, so
		// g_heard shows which hooks ran.
		for (const auto& [name, tag] : scripts)
			Load(std::string("script ") + name + "\n ss_Test1 tag = \"" + tag + "\"\nendscript\n");
		// Comes after all the globals and scripts are in place; tests that change them usually
		// call it again.
		Reset();
	}
	~CCrowdWorld()
	{
		// The listener is registered with the tracker, so it goes first.
		listener.reset();
		ownedTracker.reset();
	}

	// Replaces both status structures whole: keys from an earlier call are lost unless given again
	// in extra, which goes to both players. std::to_string writes six decimals, enough for the
	// binary fractions used here.
	void SetPlayers(float first, float second, const char* extra = "")
	{
		SetGlobal("player1_status", "{player = 1 current_health = " + std::to_string(first) + " " + extra + "}");
		SetGlobal("player2_status", "{player = 2 current_health = " + std::to_string(second) + " " + extra + "}");
	}
	// ASSERT_TRUE returns from the enclosing function, which must be void; a failure therefore
	// ends Reset alone and not the constructor or test that called it.
	void Reset() { ASSERT_TRUE(Call("CrowdReset", "").result); }
	// The answer tells whether the change was applied, not whether the player is still in the
	// song: a change that fails the player also answers true.
	bool Increase(int player = 1) { return Call("CrowdIncrease", Status(player)).result; }
	bool Decrease(int player = 1) { return Call("CrowdDecrease", Status(player)).result; }
	static std::string Status(int player)
	{
		return player == 2 ? "player_status = player2_status" : "player_status = player1_status";
	}
	static float Health(int player)
	{
		// Outside the meter's values, so a missing current_health cannot match an expected result.
		float value = -99.0f;
		Script::GetStructure(player == 2 ? "player2_status" : "player1_status")
		    ->GetFloat(Crc::GenerateChecksumValue("current_health"), &value);
		return value;
	}
	std::unique_ptr<Obj::CTracker> ownedTracker;
	Obj::CTracker* tracker = nullptr;
	std::optional<CCrowdEvents> listener;
};

// Each case makes one change and compares the value after it. The amount is picked by mode,
// difficulty and star power, multiplied by the zone's factor and added, and an increase is then
// cut at 2.0.
TEST(CrowdTest, ChangesFollowModeDifficultyStarPowerAndZone)
{
	struct SCase
	{
		const char* name;
		const char* mode;
		bool boss;
		int player;
		bool increase;
		float start;
		const char* extra; // more status keys
		float redMulti;    // the poor zone's factor (start 0.5 is in it)
		float expected;
	};
	// In battle the battle amount replaces the star amount rather than adding to it: 1.0 + 0.375 =
	// 1.375 with star power in use. The poor factor works both ways: from 0.5, a hit gives 0.5 +
	// 0.125 x 2 = 0.75 and a miss 0.5 - 0.125 x 2 = 0.25.
	const SCase cases[] = {
	    {"good", "p1_quickplay", false, 1, true, 1.0f, "", 1.0f, 1.125f},
	    {"star power", "p1_quickplay", false, 1, true, 1.0f, "star_power_used = 1", 1.0f, 1.25f},
	    {"battle", "p2_battle", false, 1, true, 1.0f, "star_power_used = 1", 1.0f, 1.375f},
	    {"player 2 reads its own difficulty", "p2_faceoff", false, 2, true, 1.0f, "", 1.0f, 1.25f},
	    {"boss battle, player 1", "p1_career", true, 1, true, 1.0f, "", 1.0f, 1.0625f},
	    {"boss battle, the boss gains its percent", "p1_career", true, 2, true, 0.5f, "", 1.0f, 1.5f},
	    {"poor zone factor", "p1_quickplay", false, 1, true, 0.5f, "", 2.0f, 0.75f},
	    {"bad", "p1_quickplay", false, 1, false, 1.0f, "", 1.0f, 0.875f},
	    {"bad in the poor zone", "p1_quickplay", false, 1, false, 0.5f, "", 2.0f, 0.25f},
	    {"bad battle", "p2_battle", false, 1, false, 1.0f, "", 1.0f, 0.625f},
	    {"boss battle, player 1 loses", "p1_career", true, 1, false, 1.0f, "", 1.0f, 0.9375f},
	    {"boss battle, the boss loses its percent", "p1_career", true, 2, false, 1.0f, "", 1.0f, 0.5f},
	    {"reaching the top exactly", "p1_quickplay", false, 1, true, 1.875f, "", 1.0f, 2.0f},
	    {"an increase stops at the top", "p1_quickplay", false, 1, true, 1.9375f, "", 1.0f, 2.0f},
	    {"a decrease may go below 0", "p1_quickplay", false, 1, false, 0.0625f, "", 1.0f, -0.0625f},
	};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("boss_battle", c.boss ? "1" : "0");
		world.SetGlobal("health_change_red_multi", std::to_string(c.redMulti));
		world.SetPlayers(c.start, c.start, c.extra);
		// CrowdReset leaves current_health as SetPlayers wrote it; the start values of the cases
		// rely on that.
		world.Reset();
		const bool result = c.increase ? world.Increase(c.player) : world.Decrease(c.player);
		EXPECT_TRUE(result) << c.name;
		EXPECT_NEAR(CCrowdWorld::Health(c.player), c.expected, 1e-5f) << c.name;
	}
}

// Each case checks the answer and the value together, so a call that answers false yet moves the
// meter fails as well. Some cases come in pairs, where the second shows how far the rule reaches,
// such as a mirrored player 2 against player 1.
TEST(CrowdTest, SkippedChangesAnswerFalseAndLeaveTheValue)
{
	constexpr uint32_t kChangesOff = 0x2B277F68, kDecreasesOff = 0x5DC387E3, kMirror = 0xD0A7147D;
	struct SCase
	{
		const char* name;
		const char* mode;
		bool increase;
		int player;
		float start;
		const char* global; // set to 1 before CrowdReset ("" none)
		uint32_t named;     // or a global known by checksum
		bool changed;
	};
	// A value of exactly 0 counts as failed in quickplay, but face-off and co-op go on changing
	// it.
	const SCase cases[] = {
	    {"tutorial", "tutorial", true, 1, 1.0f, "", 0, false},
	    {"training", "training", false, 1, 1.0f, "", 0, false},
	    {"a failed player gains nothing", "p1_quickplay", true, 1, 0.0f, "", 0, false},
	    {"in face-off a player at 0 still gains", "p2_faceoff", true, 1, 0.0f, "", 0, true},
	    {"in co-op a player at 0 still loses", "p2_coop", false, 1, 0.0f, "", 0, true},
	    {"a failed player loses nothing more", "p1_quickplay", false, 1, 0.0f, "", 0, false},
	    {"debug mode freezes", "p1_quickplay", true, 1, 1.0f, "crowd_debug_mode", 0, false},
	    {"all changes off", "p1_quickplay", false, 1, 1.0f, "", kChangesOff, false},
	    {"decreases off", "p1_quickplay", false, 1, 1.0f, "", kDecreasesOff, false},
	    {"decreases off leaves increases", "p1_quickplay", true, 1, 1.0f, "", kDecreasesOff, true},
	    {"no-fail cheat in quickplay", "p1_quickplay", false, 1, 1.0f, "cheat_nofail", 0, false},
	    {"no-fail cheat does not hold in career", "p1_career", false, 1, 1.0f, "cheat_nofail", 0, true},
	    {"a mirrored player 2 loses nothing", "p2_faceoff", false, 2, 1.0f, "", kMirror, false},
	    {"a mirrored player 1 still loses", "p2_faceoff", false, 1, 1.0f, "", kMirror, true},
	};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobal("game_mode", c.mode);
		if (*c.global != '\0')
			world.SetGlobal(c.global, "1");
		if (c.named != 0)
			world.SetGlobalNamed(c.named, "1");
		world.SetPlayers(c.start, c.start);
		world.Reset();
		const bool result = c.increase ? world.Increase(c.player) : world.Decrease(c.player);
		EXPECT_EQ(result, c.changed) << c.name;
		// An exact comparison is right here: a skipped change leaves the very same number.
		EXPECT_EQ(CCrowdWorld::Health(c.player) != c.start, c.changed) << c.name;
	}
}

// Protection needs both conditions, an early time and a low value. At 1.0 s a value of 1.0 is held
// while 1.125 still falls, and at exactly 2.0 s the protection is already over.
TEST(CrowdTest, InvincibleTimeProtectsALowValue)
{
	struct SCase
	{
		double songSeconds;
		float start;
		bool changed;
	};
	// Protected until 2000 ms, at or below 50 x 0.02 = 1.0.
	const SCase cases[] = {{1.0, 1.0f, false}, {1.0, 1.125f, true}, {2.0, 1.0f, true}, {2.5, 0.5f, true}};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobal("health_invincible_minimum", "50.0");
		world.SetPlayers(c.start, c.start, "health_invincible_time = 2000.0");
		world.Reset();
		// The timer is set in seconds, the player's limit in milliseconds: 1.0 here is compared
		// with 2000.0 as 1000.
		CFuncs::ResetSongTimer(c.songSeconds);
		EXPECT_EQ(world.Decrease(), c.changed) << c.songSeconds << " " << c.start;
	}
}

// The expected strings fix the order as well: the script of the crossed border, the common zone
// script, the broadcast, then the light show, the mood hook and the warn or calm hook. The last
// three run on every change listed, crossing or not.
TEST(CrowdTest, ZoneChangesRunTheirScriptsAndEvents)
{
	struct SCase
	{
		const char* name;
		float start; // the player's value and the crowd before
		bool increase;
		float amount; // health_change_good_easy or _bad_easy
		const char* mode;
		const char* heard;
	};
	// A border value belongs to the upper zone here: 0.375 + 0.125 = 0.5 arrives in medium and 1.5
	// in good. The poor zone's factor in the amounts test differs, as it still applies at 0.5. A
	// jump over two borders runs one row, so 1.75 - 1.5 = 0.25 reports good to medium while the
	// light show is already at poor.
	const SCase cases[] = {
	    {"inside the medium zone", 1.0f, true, 0.125f, "p1_quickplay", "light:medium mood calm "},
	    {"poor to medium", 0.375f, true, 0.125f, "p1_quickplay",
	     "up_medium(neutral,1) zone(neutral,1) !crowd_poor_medium(neutral) light:medium mood warn "},
	    {"medium to good", 1.375f, true, 0.125f, "p1_quickplay",
	     "up_good(good,1) zone(good,1) !crowd_medium_good(good) light:good mood calm "},
	    {"poor straight past good fires only the good row", 0.25f, true, 1.5f, "p1_quickplay",
	     "up_good(good,1) zone(good,1) !crowd_medium_good(good) light:good mood calm "},
	    {"medium to poor", 0.5f, false, -0.125f, "p1_quickplay",
	     "down_poor(bad,1) zone(bad,1) !crowd_medium_poor(bad) light:poor mood warn "},
	    {"good to medium", 1.5f, false, -0.125f, "p1_quickplay",
	     "down_medium(neutral,1) zone(neutral,1) !crowd_good_medium(neutral) light:medium mood calm "},
	    {"good straight past poor fires only the good-medium row", 1.75f, false, -1.5f, "p1_quickplay",
	     "down_medium(neutral,1) zone(neutral,1) !crowd_good_medium(neutral) light:poor mood warn "},
	    {"face-off has no zone changes", 0.375f, true, 0.125f, "p2_faceoff", "light:medium mood warn "},
	};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobal("game_mode", c.mode);
		// Player 1 plays easy, so replacing the easy amount is enough to set the size of the step.
		world.SetGlobal(c.increase ? "health_change_good_easy" : "health_change_bad_easy", std::to_string(c.amount));
		// With one player the crowd follows that player's value, so both start at the same point
		// and cross the border together.
		world.SetGlobal("current_crowd", std::to_string(c.start));
		world.SetPlayers(c.start, c.start);
		world.Reset();
		EXPECT_TRUE(c.increase ? world.Increase() : world.Decrease()) << c.name;
		EXPECT_EQ(g_heard, c.heard) << c.name;
	}
}

// The crowd's hook scripts are the content's to define: a run without one is a normal run, so the crowd goes on. A
// misspelt hook is left out the same way, so the missing one is named once for the log file's reader (a Detail line,
// which no terminal shows), however often the crowd looks it up.
TEST(CrowdTest, AMissingHookScriptIsNamedOnceForTheLogFileAlone)
{
	CCrowdWorld world;
	world.SetGlobalNamed(0xD43B4BF7, "1"); // the mood hook is no script now
	// The capture has to be running before the first increase, because only the first lookup of
	// the missing hook writes the line.
	LogTest::CLogCapture log;
	EXPECT_TRUE(world.Increase());
	EXPECT_TRUE(world.Increase());
	EXPECT_TRUE(world.Increase());
	const std::vector<LogTest::SCapturedLine> lines = log.Lines();
	// The count is taken after three changes, each of which looks for the hook.
	ASSERT_EQ(log.Count("no script D43B4BF7"), 1) << log.Text();
	// Lines about other things may have been captured too; only those naming this hook have to be
	// at Detail level.
	for (const LogTest::SCapturedLine& line : lines)
	{
		if (line.text.find("D43B4BF7") != std::string::npos)
		{
			EXPECT_EQ(line.level, Core::LogLevel::Detail) << line.text;
		}
	}
}

// Follows the totals over two updates. The crowd is 0.8125 and then 0.6875, so the total is 1.5.
TEST(CrowdTest, TheCrowdIsTheMeanOfThePlayersAndKeepsItsTotals)
{
	CCrowdWorld world;
	world.SetGlobal("current_num_players", "2");
	world.SetGlobal("game_mode", "p2_faceoff");
	world.SetPlayers(1.0f, 0.5f);
	world.Reset();
	ASSERT_TRUE(world.Increase(1));
	EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), (1.125f + 0.5f) / 2.0f);
	ASSERT_TRUE(world.Decrease(2));
	const float crowd = (1.125f + 0.25f) / 2.0f; // player 2 plays hard
	EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), crowd);
	EXPECT_FLOAT_EQ(Script::GetFloat("total_crowd"), 0.8125f + crowd);
	// Each update adds the full crowd_scale of 2.0, so two updates make 4.0, the most the total
	// could have reached.
	EXPECT_FLOAT_EQ(Script::GetFloat("max_crowd"), 4.0f);
	// The share of the maximum, scaled back to the meter: 1.5 / 4.0 x 2.0 = 0.75, the mean of the
	// two crowds.
	EXPECT_FLOAT_EQ(Script::GetFloat("average_crowd"), (0.8125f + crowd) / 4.0f * 2.0f);

	// One player: player 1's value alone.
	world.SetGlobal("current_num_players", "1");
	// There is no CrowdReset in between, so a new player count takes effect at the next change.
	// Player 1 goes from 1.125 to 1.25, and player 2's 0.25 no longer counts.
	ASSERT_TRUE(world.Increase(1));
	EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), 1.25f);
}

// The crowd and the player's value are separate: at a crowd of 0 the increase still succeeds for
// the player, but the crowd stays at 0 and nothing is added to the total.
TEST(CrowdTest, ACrowdAtZeroStandsStill)
{
	struct SCase
	{
		const char* name;
		float crowdBefore;
		float crowdAfter;
		float total;
	};
	const SCase cases[] = {
	    {"a crowd at 0 no longer follows", 0.0f, 0.0f, 0.0f},
	    {"a running crowd follows", 1.0f, 1.125f, 1.125f},
	};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobal("current_crowd", std::to_string(c.crowdBefore));
		world.Reset();
		EXPECT_TRUE(world.Increase()) << c.name << ": the player's value changes";
		EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), c.crowdAfter) << c.name;
		EXPECT_FLOAT_EQ(Script::GetFloat("total_crowd"), c.total) << c.name;
	}
}

// Reaching 0 exactly is enough to fail. The change itself is applied and answers true in every
// case, and only the event differs with the mode, the other player's value and the no-fail flag.
TEST(CrowdTest, FailureByMode)
{
	constexpr uint32_t kNoFailEvents = 0x13FD2B2A;
	struct SCase
	{
		const char* name;
		const char* mode;
		bool boss;
		int player;
		float first, second; // the values before the decrease (amount -0.125, hard -0.25)
		bool noFailEvents;
		const char* heard;
	};
	// Battle and boss rows use their own amounts. In battle a miss costs player 1 0.375, so 0.375
	// falls to 0 and equals the other player: no failure, since neither is behind. In co-op 0.125
	// falls to 0 and the mean with -0.125 is -0.0625, which fails both with and without the flag.
	// The boss loses 0.5 and goes from 0.25 to -0.25.
	const SCase cases[] = {
	    {"quickplay fails", "p1_quickplay", false, 1, 0.125f, 1.0f, false, "!song_failedp1(player1_status) "},
	    {"quickplay above 0 goes on", "p1_quickplay", false, 1, 0.25f, 1.0f, false, ""},
	    {"the no-fail flag keeps the event back", "p1_career", false, 1, 0.125f, 1.0f, true, ""},
	    {"face-off never fails", "p2_faceoff", false, 2, 1.0f, 0.25f, false, ""},
	    {"battle fails player 2 off-line", "p2_battle", false, 2, 1.0f, 0.25f, false,
	     "!song_failedp2(player2_status) "},
	    {"battle: equal values do not fail", "p2_battle", false, 1, 0.375f, 0.0f, false, ""},
	    {"co-op fails on the mean", "p2_coop", false, 1, 0.125f, -0.125f, false, "!song_failedp1(player1_status) "},
	    {"co-op fails on the mean despite the flag", "p2_coop", false, 1, 0.125f, -0.125f, true,
	     "!song_failedp1(player1_status) "},
	    {"co-op mean above 0 goes on", "p2_coop", false, 1, 0.125f, 1.0f, false, ""},
	    {"boss battle fails player 1", "p1_career", true, 1, 0.0625f, 1.0f, false, "!song_failedp1(player1_status) "},
	    {"a beaten boss loses the song", "p1_career", true, 2, 1.0f, 0.25f, false, "!song_wonp2 "},
	    {"a beaten boss with the flag set", "p1_career", true, 2, 1.0f, 0.25f, true, ""},
	};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("boss_battle", c.boss ? "1" : "0");
		world.SetGlobal("current_num_players", "2");
		world.SetGlobalNamed(kNoFailEvents, c.noFailEvents ? "1" : "0");
		// No crowd update noise: a crowd at 0 no longer follows.
		world.SetGlobal("current_crowd", "0.0");
		world.SetPlayers(c.first, c.second);
		world.Reset();
		EXPECT_TRUE(world.Decrease(c.player)) << c.name;
		EXPECT_EQ(g_heard, c.heard) << c.name;
	}
}

// The forced values are the middles of the zones: 0.25 between 0 and 0.5, 1.0 between 0.5 and 1.5,
// 1.75 between 1.5 and 2.0.
TEST(CrowdTest, MeterOverrideForcesTheMiddleOfAZone)
{
	struct SCase
	{
		const char* zone;
		int player;
		bool boss;
		float expected;
	};
	// A name that is no zone is treated as poor. The boss in the last row gets 2.0 and not 1.75,
	// which is its ordinary gain: 1.0 + 50 percent of 2.0.
	const SCase cases[] = {
	    {"off", 1, false, 1.125f}, {"poor", 1, false, 0.25f},       {"medium", 1, false, 1.0f},
	    {"good", 1, false, 1.75f}, {"other_name", 1, false, 0.25f}, {"good", 2, true, 2.0f},
	};
	for (const SCase& c : cases)
	{
		CCrowdWorld world;
		world.SetGlobalNamed(kMeterOverride, c.zone);
		world.SetGlobal("boss_battle", c.boss ? "1" : "0");
		world.SetGlobal("game_mode", "p1_career");
		world.Reset();
		ASSERT_TRUE(world.Increase(c.player)) << c.zone;
		EXPECT_FLOAT_EQ(CCrowdWorld::Health(c.player), c.expected) << c.zone;
	}
	// An override the scripts never set (it reads 0, as a missing global does) leaves the meter free.
	CCrowdWorld world;
	world.SetGlobalNamed(kMeterOverride, "0");
	ASSERT_TRUE(world.Increase());
	EXPECT_FLOAT_EQ(CCrowdWorld::Health(1), 1.125f);
}

// The table fills to its limit and then refuses: the ninth call answers false and the size stays
// at eight.
TEST(CrowdTest, CameraTableHoldsEightEntries)
{
	CCrowdWorld world;
	ASSERT_TRUE(world.Call("ClearCrowdModelCams", "").result);
	for (int i = 0; i < Game::kMaxCrowdModelCams; ++i)
		EXPECT_TRUE(world.Call("AddCrowdModelCam", "pos = (1.0, 2.0, 3.0) Camera = cam_a Viewport = vp_a").result);
	EXPECT_FALSE(world.Call("AddCrowdModelCam", "pos = (1.0, 2.0, 3.0) Camera = cam_b").result) << "a ninth";
	ASSERT_EQ(Game::CrowdModelCams(world.game).size(), 8u);
	// A reference into the table, so it is read before the table is cleared below.
	const Game::SCrowdModelCam& first = Game::CrowdModelCams(world.game)[0];
	EXPECT_EQ(first.camera, Crc::GenerateChecksumValue("cam_a"));
	EXPECT_EQ(first.viewport, Crc::GenerateChecksumValue("vp_a"));
	EXPECT_FLOAT_EQ(first.pos[1], 2.0f);
	// The flag is an optional parameter and reads 0 when the call leaves it out.
	EXPECT_EQ(first.flag, 0);
	ASSERT_TRUE(world.Call("ClearCrowdModelCams", "").result);
	// The first entry after a clear takes index 0 again, and an entry without a viewport is
	// accepted.
	ASSERT_TRUE(world.Call("AddCrowdModelCam", "pos = (0.0, 0.0, 0.0) Camera = cam_c #0xEFA5F9B9 = 1").result);
	ASSERT_EQ(Game::CrowdModelCams(world.game).size(), 1u);
	EXPECT_EQ(Game::CrowdModelCams(world.game)[0].flag, 1);
	ASSERT_TRUE(world.Call("ClearCrowdModelCams", "").result);
}

// The main camera and the placed crowd cameras, as records.
class CFakeCrowdCameras final : public Game::ICrowdCameras
{
public:
	struct SPlaced
	{
		uint32_t camera;
		Mth::Matrix orientation;
		Mth::Vector position;
	};
	// Counts every request, even one that finds no camera, so a test can tell "did not ask" from
	// "asked and got nothing". Without a main camera the caller's matrix is left as it was.
	bool MainCameraTransform(Mth::Matrix* transform) override
	{
		++asked;
		if (hasMain)
			*transform = main;
		return hasMain;
	}
	void PlaceCamera(uint32_t camera, const Mth::Matrix& orientation, const Mth::Vector& position) override
	{
		placed.push_back({camera, orientation, position});
	}

	bool hasMain = true;
	// The rows are right, up, at and position. With 0.6 and 0.8 the right and at rows have length
	// 1 and stand at right angles; the position of 5, 5, 5 is there to be noticed if it leaks into
	// a result.
	Mth::Matrix main{Mth::Vector(0.8f, 0.0f, -0.6f), Mth::Vector(0.0f, 1.0f, 0.0f), Mth::Vector(0.6f, 0.0f, 0.8f),
	                 Mth::Vector(5.0f, 5.0f, 5.0f, 1.0f)};
	int asked = 0;
	std::vector<SPlaced> placed;
};

// Each crowd camera stands 3.5 units along the main camera's at row from its position and 1 unit up, facing as the
// main camera does; a flagged one looks along the at row turned about Y by 25 degrees x its x (15 degrees here).
TEST(CrowdTest, CrowdCamerasStandAheadOfTheirPositionsAlongTheMainCamera)
{
	CCrowdWorld world;
	CFakeCrowdCameras cameras;
	CFuncs::UpdateCrowdModelCams(world.game, cameras);
	EXPECT_EQ(cameras.asked, 0) << "an empty table places nothing";

	ASSERT_TRUE(world.Call("AddCrowdModelCam", "pos = (1.0, 2.0, 3.0) Camera = cam_a Viewport = vp_a").result);
	ASSERT_TRUE(world.Call("AddCrowdModelCam", "pos = (0.0, 0.0, 0.0) Camera = cam_b #0xEFA5F9B9 = 1").result);
	cameras.hasMain = false;
	CFuncs::UpdateCrowdModelCams(world.game, cameras);
	EXPECT_TRUE(cameras.placed.empty()) << "no main camera";

	cameras.hasMain = true;
	CFuncs::UpdateCrowdModelCams(world.game, cameras);
	// Cameras are placed in the order they were added, so index 0 is the plain one and index 1 the
	// flagged one.
	ASSERT_EQ(cameras.placed.size(), 2u);
	const auto& plain = cameras.placed[0];
	EXPECT_EQ(plain.camera, Crc::GenerateChecksumValue("cam_a"));
	// 1.0 + 2.1 = 3.1, and z is 3.0 + 2.8 = 5.8; the main camera's own position has no part in it.
	EXPECT_NEAR(plain.position[0], 1.0f + 3.5f * 0.6f, 1e-5f);
	EXPECT_NEAR(plain.position[1], 3.0f, 1e-5f);
	EXPECT_NEAR(plain.position[2], 3.0f + 3.5f * 0.8f, 1e-5f);
	EXPECT_EQ(plain.orientation[2][2], 0.8f);
	EXPECT_EQ(plain.orientation[3][0], 0.0f) << "the orientation has no translation";
	EXPECT_EQ(plain.orientation[3][3], 1.0f);

	// Turned by 15 degrees about Y, the at row (sin 36.87, 0, cos 36.87) points 36.87 + 15 or 36.87 - 15 degrees
	// off z: its length stays 1 and its y 0, and the right row turns with it.
	const auto& turned = cameras.placed[1];
	const Mth::Vector& at = turned.orientation[2];
	const float heading = std::atan2(at[0], at[2]) * 180.0f / 3.14159265f;
	// The absolute difference accepts a turn either way, to about 51.87 or 21.87 degrees.
	EXPECT_NEAR(std::fabs(heading - 36.8699f), 15.0f, 1e-3f);
	EXPECT_NEAR(at[1], 0.0f, 1e-6f);
	// The flagged camera's offset uses the turned at row, so it moves sideways with its view and
	// does not stay on the main camera's line.
	EXPECT_NEAR(turned.position[0], 3.5f * at[0], 1e-5f);
	EXPECT_NEAR(turned.position[1], 1.0f, 1e-5f);
	EXPECT_NEAR(turned.position[2], 3.5f * at[2], 1e-5f);
	const Mth::Vector& right = turned.orientation[0];
	// The at row's y is 0, so the y term can be left out of the dot product.
	EXPECT_NEAR(right[0] * at[0] + right[2] * at[2], 0.0f, 1e-5f) << "still at right angles";
}

// Knows two viewports by name and answers null for any other id, which is how the vp_none element
// comes to have no viewport.
class CFakeViewports final : public Game::IViewportFinder
{
public:
	Vyn::CViewport* FindViewport(uint32_t id) override
	{
		return id == Crc::GenerateChecksumValue("vp_a") ? &a : id == Crc::GenerateChecksumValue("vp_b") ? &b : nullptr;
	}
	Vyn::CViewport a;
	Vyn::CViewport b;
};

// The crowd models show through their viewports and run, or are hidden and paused; a flagged element is left
// alone and one whose viewport or object is missing is passed over.
TEST(CrowdTest, CrowdModelsShowAndHideThroughTheirViewportsAndObjects)
{
	CCrowdWorld world;
	CFakeViewports viewports;
	Game::CCrowdModels models(viewports, world.trackerPlug);
	world.crowdViewports.target = &models;
	auto guy = std::make_unique<Obj::CCompositeObject>();
	world.tracker->AddAlias(Crc::GenerateChecksumValue("crowd_guy"), *guy);
	// Starts out paused, so the first enabling call has to wake it for the check to pass.
	guy->Pause(true);
	// Starts out active, so hiding the models would show at once if the flagged element were not
	// skipped.
	viewports.b.AddFlags(Vyn::kViewportActive);
	// The array is given in two ways: first as crowd_model_array itself, then as an array under
	// another name that crowd_model_array only names.
	for (const char* array : {"crowd_model_array", "our_crowd"})
	{
		const char* models = "[{id = vp_a name = crowd_guy} {id = vp_b name = crowd_guy #0xEEEE4D6B} "
		                     "{id = vp_none name = nobody}]";
		world.SetGlobal(array, models);
		if (std::string(array) == "our_crowd")
			world.SetGlobal("crowd_model_array", "our_crowd");
		EXPECT_TRUE(world.Call("enable_crowd_models_cfunc", "active = true").result) << array;
		EXPECT_TRUE(viewports.a.IsActive()) << array;
		EXPECT_FALSE(guy->IsPaused()) << array;
		EXPECT_TRUE(world.Call("enable_crowd_models_cfunc", "active = false").result) << array;
		EXPECT_FALSE(viewports.a.IsActive()) << array;
		EXPECT_TRUE(guy->IsPaused()) << array;
		EXPECT_TRUE(viewports.b.IsActive()) << array << ": the flagged element is left alone";
	}
	// A name with no array behind it: the call answers false, and the viewport stays hidden as the
	// last pass left it.
	world.SetGlobal("crowd_model_array", "none");
	EXPECT_FALSE(world.Call("enable_crowd_models_cfunc", "active = true").result);
	EXPECT_FALSE(viewports.a.IsActive());
	// The object is destroyed before the world and its tracker, so its alias is taken out while
	// both still exist.
	world.tracker->RemoveAlias(Crc::GenerateChecksumValue("crowd_guy"));
}

} // namespace CrowdTests
