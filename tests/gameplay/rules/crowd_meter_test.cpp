// The crowd meter through the script calls a song makes: its value after hits, misses and star power, in each
// zone and at the top.
#include <gtest/gtest.h>

#include <string>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace CrowdMeterTests
{

// Drives the meter through the CrowdIncrease and CrowdDecrease script calls in a one-player
// quickplay world with round amounts. Each result is read back from two places that have to agree:
// current_health inside the player1_status structure and the current_crowd global. The world sets
// its globals and the player's status first and then calls CrowdReset; the tests afterwards
// rewrite the status to choose the health and star power for the next call.
float CurrentHealth()
{
	// The fallback is a value no step reaches, so a missing current_health fails the comparison
	// instead of passing for a reading.
	return Script::Lib::ReadFloat(Script::GetStructure("player1_status"), Crc::GenerateChecksumValue("current_health"),
	                              -12345.0f);
}

// The crowd meter of a one-player song: a hit +2 (+4 with star power), a miss -8; doubled at or below 33, halved
// at 66 or more; the meter tops out at 100.
class CCrowdMeterWorld : public GameTest::CSongWorld
{
public:
	CCrowdMeterWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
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
		EXPECT_TRUE(Call("CrowdReset", "").result);
	}
};

TEST(CrowdMeterTest, TheMeterFollowsHitsMissesAndStarPower)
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
	};
	// The zone is judged by the value before the change. The miss at 40 costs the plain 8 and
	// lands on 32; the next one starts at or below 33 and costs 16.
	const SStep steps[] = {
	    {Hit, 52.0f},  {StarHit, 56.0f}, {Miss, 48.0f},    {Miss, 40.0f}, {Miss, 32.0f},
	    {Miss, 16.0f}, {Hit, 20.0f},     {StarHit, 28.0f}, {Miss, 12.0f}, {Miss, -4.0f}, // no floor
	};
	CCrowdMeterWorld world;
	for (const SStep& s : steps)
	{
		// The structure is replaced whole, so the current health has to be carried over when only
		// star_power_used is meant to change.
		world.SetGlobal("player1_status", std::string("{player = 1 current_health = ") +
		                                      std::to_string(CurrentHealth()) +
		                                      " star_power_used = " + (s.step == StarHit ? "1" : "0") + "}");
		const char* function = s.step == Miss ? "CrowdDecrease" : "CrowdIncrease";
		EXPECT_TRUE(world.Call(function, "player_status = player1_status").result);
		EXPECT_FLOAT_EQ(CurrentHealth(), s.crowd);
		EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), s.crowd);
	}
	EXPECT_FALSE(world.Call("CrowdIncrease", "player_status = player1_status").result)
	    << "a failed player's meter stands still";
}

TEST(CrowdMeterTest, TheMeterTopsOut)
{
	CCrowdMeterWorld world;
	world.SetGlobal("player1_status", "{player = 1 current_health = 99.5 star_power_used = 1}");
	world.SetGlobal("current_crowd", "99.5");
	// At 66 or more the star gain is 4.0 x 0.5 = 2.0, which would make 101.5 without the cap.
	EXPECT_TRUE(world.Call("CrowdIncrease", "player_status = player1_status").result);
	EXPECT_FLOAT_EQ(CurrentHealth(), 100.0f);
	EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), 100.0f);
}

} // namespace CrowdMeterTests
