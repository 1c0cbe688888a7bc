/*
 * Checks what one song frame does and the script functions that set the skew and switch the sync.
 * A test prepares script globals, the song timer and the fakes in a CSongWorld, runs world.Frame()
 * once or twice, and reads the outcome back from globals, recorded pad calls and the log. A
 * running frame advances the timer, publishes it as current_time with its step, and spawns the
 * marker script if the marker was passed; bot overrides and the call-outs go on even while paused.
 * Pad calls and call-outs are recorded only after PlugInFakes.
 */
#include <string>

#include "../song_fixture.h"
#include "game/rules/song_sync.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "log_capture.h"

namespace SongFrameTests
{

using GameTest::CSongWorld;
using GameTest::SPadOverride;
using ScriptTest::Name;

// Stands in for the configuration store and keeps just the latest write, which is enough because
// the test looks after each set.
class CRecordingConfig final : public Game::ISongConfig
{
public:
	void SetNumber(const char* key, double value) override
	{
		lastKey = key;
		lastValue = value;
	}
	std::string lastKey;
	double lastValue = 0.0;
};

TEST(SongSkew, RoundTripsThroughTheOptionsScreenFunctions)
{
	struct SCase
	{
		const char* set; // null: the configured default
		// Kept apart from the argument because the two can differ: -20 reads back as -19.
		int32_t got;
	};
	// The null row has to stay first: the cases share one world, and any set before it would
	// replace the configured default.
	const SCase cases[] = {
	    {nullptr, 100}, {"value = 33", 33}, {"value = -20", -19}, {"value = 0", 0}, {"", 0}, {"value = 250", 250},
	};
	CSongWorld world;
	CRecordingConfig config;
	world.songConfig.target = &config;
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.set != nullptr ? c.set : "default");
		if (c.set != nullptr)
		{
			EXPECT_TRUE(world.Call("WinPortSetSongSkew", c.set).result);
			EXPECT_EQ(config.lastKey, "Sound.SongSkew");
			// The store receives the skew as the sync holds it, not the script's argument. Both
			// sides are the same float widened to double, so exact comparison works.
			EXPECT_EQ(config.lastValue, static_cast<double>(world.game.SongSync().GetState().skew));
		}
		const LibTest::SCallResult got = world.Call("WinPortGetSongSkew", "");
		EXPECT_TRUE(got.result);
		int32_t value = 0;
		EXPECT_TRUE(got.locals.GetInteger(Name("value"), &value));
		EXPECT_EQ(value, c.got);
	}
}

TEST(SongSkew, WithoutAStoreTheSkewHoldsForTheRunAndSaysSo)
{
	CSongWorld world;
	// Has to exist before the call, or the message would be missed. No config target is set in
	// this world, which is what brings the message about.
	LogTest::CLogCapture log;
	EXPECT_TRUE(world.Call("WinPortSetSongSkew", "value = 40").result);
	// The script's value is in milliseconds and the stored skew in seconds with the sign turned:
	// 40 becomes -0.04.
	EXPECT_FLOAT_EQ(world.game.SongSync().GetState().skew, -0.04f);
	EXPECT_TRUE(log.Contains("no configuration store"));
}

TEST(SongHighwaySync, SwitchesTheSync)
{
	const std::pair<const char*, bool> cases[] = {
	    {"sync = 1", true},
	    {"sync = 0", false},
	    {"sync = 5", true},
	    {"", false},
	};
	CSongWorld world;
	for (const auto& [args, enabled] : cases)
	{
		SCOPED_TRACE(args);
		// Starting from the opposite state makes a call that does nothing fail in every case.
		world.game.SongSync().SetSyncEnabled(!enabled);
		EXPECT_TRUE(world.Call("WinPortSongHighwaySync", args).result);
		EXPECT_EQ(world.game.SongSync().GetState().syncEnabled, enabled);
	}
}

TEST(SongFrame, PublishesTheTimeAndTheStep)
{
	CSongWorld world;
	// A quarter second is exact in binary, so the sums -1.0 + 0.25 = -0.75 and then -0.5 can be
	// compared without a tolerance.
	world.clock.gameFrameLength = 0.25f;
	CFuncs::ResetSongTimer(-1.0);
	EXPECT_TRUE(world.Frame());
	EXPECT_EQ(Script::GetFloat(Name("current_time")), -0.75f);
	EXPECT_EQ(Script::GetFloat(Name("current_deltatime")), 0.25f);
	// A global the scripts defined as an integer is overwritten with the float.
	world.SetGlobal("current_time", "3");
	EXPECT_TRUE(world.Frame());
	EXPECT_EQ(Script::GetFloat(Name("current_time")), -0.5f);
}

// The marker script runs once, when the timer passes the marker: a marker equal to the new time spawns it, one
// equal to the old time does not, and nothing runs while the game is paused.
TEST(SongFrame, TheTimeMarkerScriptSpawnsOnceWhenTheTimerPassesIt)
{
	struct SCase
	{
		const char* what;
		float previous; // current_time before the frame
		double timer;   // the timer before the frame (the frame adds 0.5 s)
		// In milliseconds, while the two times above are in seconds. From 0.5 to 1.0 s the frame
		// covers markers above 500 and up to 1000, so 800 spawns and 1200 does not.
		float markerMs;
		bool paused;
		int spawns;
	};
	const SCase cases[] = {
	    {"passed within the frame", 0.5f, 0.5, 800.0f, false, 1},
	    {"equal to the new time", 0.5f, 0.5, 1000.0f, false, 1},
	    {"equal to the old time", 1.0f, 1.0, 1000.0f, false, 0},
	    {"still ahead", 0.5f, 0.5, 1200.0f, false, 0},
	    {"already behind", 2.0f, 2.0, 1000.0f, false, 0},
	    {"paused", 0.5f, 0.5, 800.0f, true, 0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CSongWorld world;
		// The script does nothing but one Printf, so the count of Printf calls is the count of
		// runs.
		world.Load("script #0xD7B6902D\n Printf\nendscript\n");
		world.SetGlobalNamed(0x7617AFAE, std::to_string(c.markerMs));
		world.SetGlobal("current_time", std::to_string(c.previous));
		CFuncs::ResetSongTimer(c.timer);
		world.paused.on = c.paused;
		// The call log outlives the world, so counts from the previous case have to be cleared.
		ScriptTest::CallLog() = {};
		EXPECT_TRUE(world.Frame());
		EXPECT_EQ(ScriptTest::CallLog().printfCalls, c.spawns);
		// Once spawned, the next frame does not spawn it again.
		if (c.spawns == 1)
		{
			// This frame starts at 1.0 s, no longer before the marker. The log is not cleared in
			// between, so the count must remain 1.
			EXPECT_TRUE(world.Frame());
			EXPECT_EQ(ScriptTest::CallLog().printfCalls, 1);
		}
	}
}

TEST(SongFrame, TheTimeMarkerScriptGetsTheSongsParameters)
{
	CSongWorld world;
	// The script copies its parameters into globals, where the test can read them after the frame.
	// They start with other values, so a match can only come from the script.
	world.Load("script #0xD7B6902D\n Change marker_song = <song_name>\n Change marker_device = <device_num>\n"
	           " Change marker_start = <startTime>\nendscript\n");
	world.SetGlobal("marker_song", "none");
	world.SetGlobal("marker_device", "0");
	world.SetGlobal("marker_start", "0");
	world.SetGlobal("current_song", "mysong");
	world.SetGlobal("player1_device", "3");
	world.SetGlobal("current_starttime", "1500.7");
	world.SetGlobalNamed(0x7617AFAE, "100.0");
	EXPECT_TRUE(world.Frame());
	EXPECT_EQ(Script::GetChecksum(Name("marker_song")), Name("mysong"));
	EXPECT_EQ(Script::GetInteger(Name("marker_device")), 3);
	// The start time is cut to a whole number, not rounded: 1500.7 arrives as 1500.
	EXPECT_EQ(Script::GetInteger(Name("marker_start")), 1500);
}

TEST(SongFrame, PausedTheClockStandsButOverridesAndCallOutsRun)
{
	CSongWorld world;
	world.PlugInFakes();
	world.SetGlobal("player1_status", "{bot_play = 1 controller = 2 bot_pattern = 4096 bot_strum = 1}");
	world.SetGlobal("current_time", "5.0");
	CFuncs::ResetSongTimer(5.0);
	world.paused.on = true;
	EXPECT_TRUE(world.Frame());
	EXPECT_EQ(CFuncs::GetSongTimerSeconds(), 5.0);
	EXPECT_EQ(Script::GetFloat(Name("current_time")), 5.0f);
	EXPECT_EQ(world.pad.overrides, (std::vector<SPadOverride>{{2, 4096, 1}}));
	EXPECT_EQ(GameTest::StatusInteger("player1_status", "bot_strum"), 0);
	EXPECT_EQ(world.callOuts.monitors, 1);
	EXPECT_EQ(world.callOuts.gemMovers, 1);
}

TEST(SongFrame, OverridesHandTheirPatternToThePadAndConsumeTheStrum)
{
	struct SCase
	{
		const char* what;
		const char* player1;
		const char* player2;
		const char* bossGlobals;
		std::vector<SPadOverride> overrides;
	};
	const SCase cases[] = {
	    {"no bots", "{bot_play = 0 controller = 1}", "{}", "boss_battle = 0", {}},
	    {"both bots, player 1 first",
	     "{bot_play = 1 controller = 1 bot_pattern = 16 bot_strum = 1}",
	     "{bot_play = 1 controller = 2 bot_pattern = 256}",
	     "boss_battle = 0",
	     {{1, 16, 1}, {2, 256, 0}}},
	    {"boss battle before the bots",
	     "{bot_play = 1 controller = 0 bot_pattern = 1}",
	     "{}",
	     "boss_battle = 1",
	     {{3, 4369, 1}, {0, 1, 0}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CSongWorld world;
		world.PlugInFakes();
		world.SetGlobal("player1_status", c.player1);
		world.SetGlobal("player2_status", c.player2);
		// Drops the 14 characters of "boss_battle = " and leaves the bare value for SetGlobal.
		world.SetGlobal("boss_battle", std::string(c.bossGlobals).substr(14));
		world.SetGlobal("boss_controller", "3");
		world.SetGlobal("boss_pattern", "4369");
		world.SetGlobal("boss_strum", "1");
		EXPECT_TRUE(world.Frame());
		EXPECT_EQ(world.pad.overrides, c.overrides);
		// Controller 3 belongs to the boss alone in these cases, so finding it in front means the
		// boss was played. Only then is boss_strum used up; otherwise it keeps its 1.
		const bool bossPlayed = !c.overrides.empty() && c.overrides.front().controller == 3;
		EXPECT_EQ(Script::GetInteger(Name("boss_strum")), bossPlayed ? 0 : 1);
	}
}

TEST(SongFrame, ReplayAndRecordFollowTheInputMode)
{
	struct SCase
	{
		const char* mode;
		const char* suspend;
		int replays;
		size_t records;
	};
	const SCase cases[] = {
	    {"play", "0", 1, 0},
	    {"play", "1", 0, 0},
	    {"record", "0", 0, 1},
	    {"none", "0", 0, 0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.mode);
		CSongWorld world;
		world.PlugInFakes();
		world.SetGlobal("input_mode", c.mode);
		world.SetGlobal("replay_suspend", c.suspend);
		world.clock.gameFrameLength = 0.125f;
		// The stream far ahead: the second frame's step is corrected, but the recorded time is the frame time.
		world.game.SongSync().ArmForSong(world.stream.handle);
		// Must follow ArmForSong, which switches the sync off.
		world.game.SongSync().SetSyncEnabled(true);
		world.stream.positionMs = 9000.0;
		EXPECT_TRUE(world.Frame());
		EXPECT_TRUE(world.Frame());
		// Proves that the step really was corrected; without that, the recorded 0.125 below could
		// not be told from the corrected step.
		EXPECT_NE(Script::GetFloat(Name("current_deltatime")), 0.125f);
		EXPECT_EQ(world.pad.replays, 2 * c.replays);
		EXPECT_EQ(world.pad.recorded, std::vector<float>(2 * c.records, 0.125f));
	}
}

// Without their subsystems (null objects), the call-outs are skipped, each said once, and a bot's strum is kept
// for when there is pad input to hand it to.
TEST(SongFrame, MissingCallOutsAreSkippedAndSaidOnce)
{
	CSongWorld world;
	world.SetGlobal("player1_status", "{bot_play = 1 controller = 1 bot_pattern = 16 bot_strum = 1}");
	LogTest::CLogCapture log;
	EXPECT_TRUE(world.Frame());
	EXPECT_TRUE(world.Frame());
	const std::string text = log.Text();
	for (const char* what : {"MonitorControllerStates", "UpdateGemMovers", "pad overrides"})
	{
		SCOPED_TRACE(what);
		const size_t first = text.find(what);
		// Must stop the test on failure: npos + 1 wraps to 0, and the search for a second message
		// would start over from the beginning.
		ASSERT_NE(first, std::string::npos);
		EXPECT_EQ(text.find(what, first + 1), std::string::npos);
	}
	EXPECT_EQ(GameTest::StatusInteger("player1_status", "bot_strum"), 1);
}

} // namespace SongFrameTests
