// Our star power (data/scripts/game/star_power.q) as the song runs it: the player's Select deploys it once half a bar
// is there, the gems take the star-power look, the bar drains by song time over 16 seconds a full bar, and when it
// is empty star power ends and the gems go back; a press below half a bar deploys nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../our_scripts.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/null_services.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace StarPowerDeployTests
{

using ScriptTest::Name;

constexpr uint32_t kSelect = 1u << 8;
constexpr int kBotController = 4;

// The gem events the scripts launch, in order.
class CGemEventLog final : public Game::IGemMovers
{
public:
	void UpdateGemMovers(Script::CScript*) override {}
	bool LaunchGemEvent(uint32_t event, bool, int) override
	{
		events.push_back(event);
		return true;
	}
	bool CreateGem(const Script::CStruct&) override { return false; }
	bool GemTag(uint32_t, uint32_t, int32_t*) override { return false; }
	bool GemExists(uint32_t) override { return false; }
	void RemoveGem(uint32_t) override {}

	std::vector<uint32_t> events;
};

// Player 1 on a bot controller (its pad is the test's), in a one-player quick play, with our star-power scripts.
class CStarWorld : public GameTest::CSongWorld
{
public:
	explicit CStarWorld(const char* amount)
	{
		AddRows(Game::ScoreScriptFunctionRows());
		AddRows(Game::PlayerInputScriptFunctionRows());
		AddRows(Game::StarPowerCheckRows());
		callOutPlug.gemMovers = &gemEvents;
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("boss_battle", "0");
		SetGlobal("current_num_players", "1");
		SetGlobal("song_state", "playing");
		SetGlobal("player1_status", std::string("{player = 1 text = \"p1\" controller = 4 star_tilt_threshold = -0.5 "
		                                        "star_power_used = 0 star_power_amount = ") +
		                                amount + "}");
		content.Add("star_power");
		CFuncs::ResetSongTimer(0.0);
		Script::SpawnScript(Name("zub_star_power_check"), nullptr, {});
	}

	// One frame at song time `seconds`, with Select newly pressed or not.
	void Frame(double seconds, bool select = false)
	{
		CFuncs::ResetSongTimer(seconds);
		pads.ControllerPad(kBotController)->GetState().pressed = select ? kSelect : 0;
		Script::UpdateSpawnedScripts();
	}

	float Amount() const { return Status("star_power_amount"); }
	bool Deployed() const
	{
		return Script::Lib::ReadInteger(Script::GetStructure(Name("player1_status")), Name("star_power_used"), -1) == 1;
	}
	static float Status(const char* key)
	{
		return Script::Lib::ReadFloat(Script::GetStructure(Name("player1_status")), Name(key), -1.0f);
	}

	CGemEventLog gemEvents;
	GameTest::COurScripts content{table};
};

TEST(StarPowerDeploy, SelectDeploysHalfABarThatDrainsInEightSecondsOfSongTime)
{
	CStarWorld world("50.0");
	world.Frame(0.0);
	world.Frame(0.0);
	EXPECT_FALSE(world.Deployed());
	world.Frame(1.0, true);
	world.Frame(1.0);
	ASSERT_TRUE(world.Deployed());
	EXPECT_EQ(world.gemEvents.events, std::vector<uint32_t>{Name("star_power_on")});
	// A full bar lasts 16 s: half of it drains 6.25 a second from the moment it was deployed.
	struct SCase
	{
		double seconds;
		float amount;
		bool deployed;
	};
	const SCase cases[] = {
	    {3.0, 37.5f, true}, {7.0, 12.5f, true}, {8.9, 0.625f, true}, {9.0, 0.0f, false}, {10.0, 0.0f, false},
	};
	for (const SCase& c : cases)
	{
		world.Frame(c.seconds);
		EXPECT_NEAR(world.Amount(), c.amount, 0.01f) << c.seconds;
		EXPECT_EQ(world.Deployed(), c.deployed) << c.seconds;
	}
	EXPECT_EQ(world.gemEvents.events, (std::vector<uint32_t>{Name("star_power_on"), Name("star_power_off")}));
	// Empty, a press deploys nothing.
	world.Frame(11.0, true);
	world.Frame(11.0);
	EXPECT_FALSE(world.Deployed());
}

TEST(StarPowerDeploy, BelowHalfABarOrOnceDeployedAPressChangesNothing)
{
	CStarWorld low("49.0");
	low.Frame(0.0);
	low.Frame(1.0, true);
	low.Frame(1.0);
	EXPECT_FALSE(low.Deployed());
	EXPECT_FLOAT_EQ(low.Amount(), 49.0f);
	EXPECT_TRUE(low.gemEvents.events.empty());

	// A second press while it drains neither deploys again nor restarts the drain.
	CStarWorld full("100.0");
	full.Frame(0.0);
	full.Frame(0.0, true);
	full.Frame(0.0);
	ASSERT_TRUE(full.Deployed());
	full.Frame(4.0, true);
	full.Frame(4.0);
	EXPECT_NEAR(full.Amount(), 75.0f, 0.01f);
	EXPECT_EQ(full.gemEvents.events, std::vector<uint32_t>{Name("star_power_on")});
}

} // namespace StarPowerDeployTests
