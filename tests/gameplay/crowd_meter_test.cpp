// Our crowd meter (data/scripts/game/crowd.q): the meter's value after hits, misses and star power, and the needle
// on screen following it.
#include <gtest/gtest.h>

#include <string>

#include "core/crc.h"
#include "game/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "our_scripts.h"
#include "song_fixture.h"

namespace CrowdMeterTests
{

// Plays hits, misses and star-power hits on a one-player song world and checks the crowd value and
// the needle angle after each. The world sets the globals the crowd scripts read, then resets the
// meter. A step calls CrowdIncrease or CrowdDecrease and then runs the needle script, whose
// SetScreenElementProps call ends in NeedleProps and leaves its angle in this variable. The
// variable outlives a test, so each test first sets it to -999, far outside the dial's -42 to 42.
float g_needleAngle = -999.0f;

// Reads the health inside player1_status; a missing field gives -12345, which no step expects.
float CurrentHealth()
{
	return Script::Lib::ReadFloat(Script::GetStructure("player1_status"), Crc::GenerateChecksumValue("current_health"),
	                              -12345.0f);
}

// Takes the needle's rotation where the screen elements would.
bool NeedleProps(Script::CStruct* params, Script::CScript*)
{
	// Other elements may be set through the same function, and a call without an id reads as 0;
	// neither changes the recorded angle.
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
		// These must be set before CrowdReset below. With them a miss at 32 costs 8 x 2 = 16, and
		// a star hit at 99.5 adds 4 x 0.5 = 2.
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

	GameTest::COurScripts content{table};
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
	// The fifth miss starts at 40, above 33, and costs 8; the next starts at 32 and costs 16. At
	// 16 a hit adds 4 and at 20 a star hit adds 8. The angle is 84 x (crowd - 50) / 100, so 52
	// gives 1.68.
	const SStep steps[] = {
	    {Hit, 52.0f, 1.68f},    {StarHit, 56.0f, 5.04f}, {Miss, 48.0f, -1.68f}, {Miss, 40.0f, -8.4f},
	    {Miss, 32.0f, -15.12f}, {Miss, 16.0f, -28.56f},  {Hit, 20.0f, -25.2f},  {StarHit, 28.0f, -18.48f},
	    {Miss, 12.0f, -31.92f}, {Miss, -4.0f, -42.0f}, // below 0: the needle stays at the dial's end
	};
	g_needleAngle = -999.0f;
	CCrowdMeterWorld world;
	for (const SStep& s : steps)
	{
		// Rebuilds the whole structure to switch star power, carrying over the health the step
		// before left; otherwise each step would start from 50 again.
		world.SetGlobal("player1_status", std::string("{player = 1 current_health = ") +
		                                      std::to_string(CurrentHealth()) +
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
	// Health and crowd value start equal, as they do after each step.
	world.SetGlobal("current_crowd", "99.5");
	// 99.5 + 4 x 0.5 would be 101.5, so the limit of 100 is what decides the result.
	EXPECT_TRUE(world.Call("CrowdIncrease", "player_status = player1_status").result);
	EXPECT_FLOAT_EQ(Script::GetFloat("current_crowd"), 100.0f);
	Script::RunScript(Crc::GenerateChecksumValue("zub_crowd_needle"), nullptr);
	// The full meter gives 84 x (100 - 50) / 100 = 42 degrees.
	EXPECT_NEAR(g_needleAngle, 42.0f, 1e-3f);
}

} // namespace CrowdMeterTests
