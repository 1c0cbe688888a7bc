// Our boss battle (data/scripts/game/battle.q) and crowd meter (data/scripts/game/crowd.q) as the game runs them:
// the boss plays its notes through the boss override on its bot controller, a star phrase's attack breaks a string
// of the other player so that its notes are missed, and the crowd meter's needle follows the crowd.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "game/pad_record.h"
#include "game/player_input_script_functions.h"
#include "game/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "script_compiler.h"
#include "song_fixture.h"

namespace BattleTests
{

constexpr int32_t kYellow = 0x100;

// Our script files of data/scripts/game compiled as the build compiles them and linked into the world's symbol
// table, globals and scripts alike.
class CContent
{
public:
	explicit CContent(Script::CSymbolTable& table) : m_loader(table) {}
	~CContent()
	{
		for (const std::vector<uint8_t>& image : m_images)
			Script::UnloadQB(image.data());
	}

	void Add(const std::string& file)
	{
		std::ifstream in(std::string(ZUB_SOURCE_DATA_DIR "/scripts/game/") + file + ".q");
		std::stringstream text;
		text << in.rdbuf();
		ASSERT_FALSE(text.str().empty()) << file;
		const std::string name = "scripts\\game\\" + file + ".qb";
		Qbc::CScriptCompiler compiler;
		ASSERT_TRUE(compiler.AddFile(file + ".q", name, text.str()))
		    << (compiler.GetErrors().empty() ? std::string() : compiler.GetErrors()[0]);
		m_images.push_back(Qbc::WriteImage(compiler.GetFiles().at(0)));
		ASSERT_TRUE(Script::LoadQBFromBuffer(Crc::GenerateChecksumValue(name.c_str()), m_images.back(), 0));
	}

private:
	Script::CQbLoader m_loader;
	Script::CQbLoader::CScope m_scope{m_loader};
	std::list<std::vector<uint8_t>> m_images;
};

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
	       "broken_string_mask = 0 input_array = input_arrayp" +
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
	CContent content{table};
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

namespace CrowdMeterTests
{

float g_needleAngle = -999.0f;

// Takes the needle's rotation where the screen elements would.
bool NeedleProps(Script::CStruct* params, Script::CScript*)
{
	if (Script::Lib::ReadChecksum(params, Crc::GenerateChecksumValue("id"), 0) ==
	    Crc::GenerateChecksumValue("HUD2D_rock_needlep1"))
		g_needleAngle = Script::Lib::ReadFloat(params, Crc::GenerateChecksumValue("rot_angle"), -999.0f);
	return true;
}

constexpr Script::SFunctionRow kNeedleRows[] = {{"SetScreenElementProps", NeedleProps}};

// The crowd meter of a one-player song: a hit +2 (+4 with star power), a miss -8; doubled at or below 33, halved
// at 66 or more; the meter tops out at 100.
class CCrowdMeterWorld : public GameTest::CSongWorld
{
public:
	CCrowdMeterWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		AddRows(kNeedleRows);
		for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
		         {"game_mode", "p1_quickplay"},
		         {"current_difficulty", "expert"},
		         {"current_num_players", "1"},
		         {"health_scale", "100.0"},
		         {"crowd_scale", "1.0"},
		         {"crowd_poor_medium", "33.0"},
		         {"crowd_medium_good", "66.0"},
		         {"health_change_red_multi", "2.0"},
		         {"health_change_green_multi", "0.5"},
		         {"health_change_good_expert", "2.0"},
		         {"health_change_star_expert", "4.0"},
		         {"health_change_bad_expert", "-8.0"},
		         {"current_crowd", "50.0"},
		         {"total_crowd", "0.0"},
		         {"max_crowd", "0.0"},
		         {"average_crowd", "0.0"},
		         {"player1_status", "{player = 1 current_health = 50.0 star_power_used = 0}"},
		     })
			SetGlobal(name, value);
		content.Add("crowd");
		EXPECT_TRUE(Call("CrowdReset", "").result);
	}

	BattleTests::CContent content{table};
};

TEST(CrowdMeterTest, TheMeterFollowsHitsMissesAndStarPowerAndTheNeedleFollowsTheMeter)
{
	enum EStep
	{
		Hit,
		StarHit,
		Miss
	};
	struct SStep
	{
		EStep step;
		float crowd;
		float needle; // 84 degrees over the meter, straight up at 50
	};
	const SStep steps[] = {
	    {Hit, 52.0f, 1.68f},    {StarHit, 56.0f, 5.04f}, {Miss, 48.0f, -1.68f}, {Miss, 40.0f, -8.4f},
	    {Miss, 32.0f, -15.12f}, {Miss, 16.0f, -28.56f},  {Hit, 20.0f, -25.2f},  {StarHit, 28.0f, -18.48f},
	    {Miss, 12.0f, -31.92f}, {Miss, -4.0f, -42.0f}, // below 0: the needle stays at the dial's end
	};
	g_needleAngle = -999.0f;
	CCrowdMeterWorld world;
	for (const SStep& s : steps)
	{
		world.SetGlobal("player1_status",
		                std::string("{player = 1 current_health = ") +
		                    std::to_string(BattleTests::StatusFloat("player1_status", "current_health")) +
		                    " star_power_used = " + (s.step == StarHit ? "1" : "0") + "}");
		const char* function = s.step == Miss ? "CrowdDecrease" : "CrowdIncrease";
		EXPECT_TRUE(world.Call(function, "player_status = player1_status").result);
		EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), s.crowd);
		Script::RunScript(Crc::GenerateChecksumValue("zub_crowd_needle"), nullptr);
		EXPECT_NEAR(g_needleAngle, s.needle, 1e-3f) << "crowd " << s.crowd;
	}
	EXPECT_FALSE(world.Call("CrowdIncrease", "player_status = player1_status").result)
	    << "a failed player's meter stands still";
}

TEST(CrowdMeterTest, TheMeterTopsOutAndTheNeedleWithIt)
{
	g_needleAngle = -999.0f;
	CCrowdMeterWorld world;
	world.SetGlobal("player1_status", "{player = 1 current_health = 99.5 star_power_used = 1}");
	world.SetGlobal("current_crowd", "99.5");
	EXPECT_TRUE(world.Call("CrowdIncrease", "player_status = player1_status").result);
	EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), 100.0f);
	Script::RunScript(Crc::GenerateChecksumValue("zub_crowd_needle"), nullptr);
	EXPECT_NEAR(g_needleAngle, 42.0f, 1e-3f);
}

} // namespace CrowdMeterTests
