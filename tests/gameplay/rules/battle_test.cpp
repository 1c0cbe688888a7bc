// Our boss battle (data/scripts/game/battle.q) as the game runs it: the boss plays its notes through the boss
// override on its bot controller, and a star phrase's attack breaks a string of the other player so that its notes
// are missed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../our_scripts.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/pad_record.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace BattleTests
{

float StatusFloat(const char* structure, const char* key)
{
	return Script::Lib::ReadFloat(Script::GetStructure(Crc::GenerateChecksumValue(structure)),
	                              Crc::GenerateChecksumValue(key), -12345.0f);
}

// The status of a player as the song's scripts give it (song.q), on `controller`.
std::string Status(int player, int controller)
{
	return "{player = " + std::to_string(player) + " controller = " + std::to_string(controller) +
	       " check_time_early = 0.1 check_time_late = 0.1 score = 0.0 notes_hit = 0 total_notes = 0 current_run = 0 "
	       "best_run = 0 star_power_amount = 0.0 star_power_used = 0 star_power_sequence = 0 current_health = 50.0 "
	       "broken_string_mask = 0 broken_string_green = 0 broken_string_red = 0 broken_string_yellow = 0 "
	       "broken_string_blue = 0 broken_string_orange = 0 input_array = input_arrayp" +
	       std::to_string(player) + " #0xBBB93C4B = -1}";
}

// A boss battle over a chart of three yellow notes, at 1 s, 3 s and 9 s. Player 1 plays on the bot controller 4,
// its frets and strums set by SetInput as a script would; the boss on 5, as battle.q sets it up.
class CBattleWorld : public GameTest::CSongWorld
{
public:
	CBattleWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		AddRows(Game::PlayerInputScriptFunctionRows());
		padInput.target = &recorder;
		clock.gameFrameLength = kFrameSeconds;
		for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
		         {"game_mode", "p1_quickplay"},
		         {"boss_battle", "1"},
		         {"current_difficulty", "expert"},
		         {"current_difficulty2", "expert"},
		         {"current_num_players", "1"},
		         {"song_state", "playing"},
		         {"current_starttime", "0.0"},
		         {"current_endtime", "36000.0"},
		         {"disable_note_input", "0"},
		         {"points_per_note", "{expert = 50}"},
		         {"health_scale", "100.0"},
		         {"crowd_scale", "1.0"},
		         {"crowd_poor_medium", "33.0"},
		         {"crowd_medium_good", "66.0"},
		         {"health_change_red_multi", "1.0"},
		         {"health_change_green_multi", "1.0"},
		         {"current_crowd", "50.0"},
		         {"total_crowd", "0.0"},
		         {"max_crowd", "0.0"},
		         {"average_crowd", "0.0"},
		         {"zubdemo_song_expert", "[1000 100 4 3000 100 4 9000 100 4]"},
		     })
			SetGlobal(name, value);
		SetGlobalNamed(0xF0F1A160, "3"); // three integers a note in the gem arrays
		SetGlobal("player1_status", Status(1, 4));
		SetGlobal("player2_status", Status(2, -1));
		// No side of a network match (menus.q holds the global): the boss is the computer's.
		SetGlobal("zub_net_role", "0");
		content.Add("battle");
		Load(R"(
script fill_player1
	InputArrayCreate name = input_arrayp1
	entry = 0
	begin
		if not FillInputArray player_status = player1_status time = 0 song = zubdemo_song_expert array_entry = <entry> input_array = input_arrayp1
			break
		endif
		entry = (<entry> + 3)
	repeat
endscript
)");
	}

	// The boss with the share of its notes it misses and its attack times.
	void SetBoss(const char* attackTimes, const char* missPercent = "0.0")
	{
		SetGlobal("current_boss", std::string("{GainPerNote = {expert = 100.0} LossPerNote = {expert = 400.0} "
		                                      "miss_percent = ") +
		                              missPercent + " attack_times = " + attackTimes + "}");
	}

	// Sets the song up as the session does, then plays frames to 10 s: player 1 strums yellow at each of its notes,
	// and `before` runs at song time `atMs` (the first frame at or after it).
	template <typename TBefore> void Play(double atMs, TBefore before)
	{
		Script::RunScript(Crc::GenerateChecksumValue("fill_player1"), nullptr);
		Script::RunScript(Crc::GenerateChecksumValue("zub_battle_setup"), nullptr);
		ASSERT_TRUE(Call("CrowdReset", "").result);
		CFuncs::ResetSongTimer(0.0);
		ASSERT_TRUE(Call("RaduraInputLogicInit", "player_status = player1_status").result);
		Script::RunScript(Crc::GenerateChecksumValue("zub_battle_start"), nullptr);
		bool done = false;
		for (int frame = 0; frame * kFrameSeconds <= 10.0; ++frame)
		{
			const double ms = std::round(frame * kFrameSeconds * 1000.0);
			CFuncs::ResetSongTimer(ms / 1000.0);
			if (!done && ms >= atMs)
			{
				before();
				done = true;
			}
			const bool noteNow = ms == 1000.0 || ms == 3000.0 || ms == 9000.0;
			Call("SetInput", noteNow ? "controller = 4 pattern = 0x100 strum = 1" : "controller = 4 pattern = 0x100");
			Call("RaduraInputLogicPerFrame", "player = 1");
			Script::UpdateSpawnedScripts();
			Frame();
		}
	}

	static constexpr float kFrameSeconds = 0.02f;
	Game::CPadRecorder recorder{dataBuffers, pads};
	GameTest::COurScripts content{table};
};

TEST(BattleTest, SetupMakesPlayerTwoTheBossOnItsBotController)
{
	CBattleWorld world;
	world.SetBoss("[]");
	Script::RunScript(Crc::GenerateChecksumValue("zub_battle_setup"), nullptr);
	EXPECT_EQ(GameTest::StatusInteger("player2_status", "controller"), 5);
	EXPECT_EQ(Script::GetInteger(0xD2E52DAA), 3) << "the boss gem array holds the chart's notes";
	EXPECT_EQ(Script::GetInteger("zub_boss_notes"), 3);
}

TEST(BattleTest, AnAttackBreaksAStringOfTheOtherPlayerUntilItMends)
{
	struct SCase
	{
		const char* name;
		const char* attackTimes;
		const char* missPercent;
		// Player 1's phrase completes at this time (the program's call of bossbattle_ready); none when negative.
		double playerAttackMs;
		int playerHits;
		int bossHits;
		float bossHealth;
	};
	// An attack lasts 6 s: the notes at 1 s and 3 s fall inside it, the one at 9 s after it. The boss's meter:
	// +2 a hit, -8 a miss from 50.
	const SCase cases[] = {
	    {"no attack", "[]", "0.0", -1.0, 3, 3, 56.0f},
	    {"player 1's phrase breaks the boss's yellow string", "[]", "0.0", 500.0, 3, 1, 36.0f},
	    {"the boss breaks player 1's yellow string", "[500]", "0.0", -1.0, 1, 3, 56.0f},
	    {"a boss that misses every note plays none", "[]", "100.0", -1.0, 3, 0, 26.0f},
	};
	for (const SCase& c : cases)
	{
		CBattleWorld world;
		world.SetBoss(c.attackTimes, c.missPercent);
		world.Play(c.playerAttackMs >= 0.0 ? c.playerAttackMs : 2000.0,
		           [&]
		           {
			           if (c.playerAttackMs < 0.0)
				           return;
			           Script::CStruct params;
			           params.AddChecksum(Crc::GenerateChecksumValue("player_status"),
			                              Crc::GenerateChecksumValue("player1_status"));
			           params.AddInteger(Crc::GenerateChecksumValue("battle_gem"), 0);
			           Script::RunScript(Crc::GenerateChecksumValue("bossbattle_ready"), &params);
		           });
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "notes_hit"), c.playerHits) << c.name;
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "total_notes"), 3) << c.name;
		EXPECT_EQ(GameTest::StatusInteger("player2_status", "notes_hit"), c.bossHits) << c.name;
		EXPECT_EQ(GameTest::StatusInteger("player2_status", "total_notes"), 3) << c.name;
		EXPECT_FLOAT_EQ(StatusFloat("player2_status", "current_health"), c.bossHealth) << c.name;
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "broken_string_mask"), 0) << c.name << ": mended";
		EXPECT_EQ(GameTest::StatusInteger("player2_status", "broken_string_mask"), 0) << c.name << ": mended";
	}
}

TEST(BattleTest, AStarPhraseChoosesTheAttackItCarries)
{
	CBattleWorld world;
	world.SetBoss("[]");
	Script::CStruct params;
	params.AddChecksum(Crc::GenerateChecksumValue("player_status"), Crc::GenerateChecksumValue("player1_status"));
	Script::RunScript(Crc::GenerateChecksumValue("bossbattle_select"), &params);
	EXPECT_EQ(GameTest::StatusIntegerNamed("player1_status", 0xBBB93C4B), 0);
}

} // namespace BattleTests
