// The clocks family of the script-function library over a fake clock: seeding, the stopwatch, start and elapsed
// times, the song timer and its native interface, frame lengths, the local time, time markers and the progression
// difficulty.
#include <gtest/gtest.h>

#include <ctime>

#include "core/random.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/library/progression_values.h"
#include "gel/scripting/library/song_timer.h"
#include "lib_run_fixture.h"

namespace LibClocksTests
{

using LibTest::CRunWorld;
using LibTest::Name;
using LibTest::RunCases;
using LibTest::SCase;

// Lets a table be written in braces at the call. The span only views the list's storage, which
// lasts until the end of the caller's statement, so the view is good for this call and no longer.
void RunTable(CRunWorld& world, std::initializer_list<SCase> cases)
{
	RunCases(world, std::span<const SCase>(cases.begin(), cases.size()));
}

TEST(LibClocks, RandomizeHandsBackItsSeed)
{
	CRunWorld world;
	// Without an argument the seed comes from the real clock in milliseconds, so the second row
	// must hand back exactly this number.
	world.clock.realMs = 4242;
	RunTable(world, {
	                    {"Randomize", "17", "", true, "rand_seed = 17"},
	                    {"Randomize", "", "", true, "rand_seed = 4242"},
	                });
	// A run seeded with the seed handed back draws the same numbers again.
	world.Call("Randomize", "99");
	// The draw is made natively, which shows that Randomize seeds the same generator that native
	// code uses. Seeding with 99 again must repeat it.
	const int first = Mth::Rnd(1000);
	world.Call("Randomize", "99");
	EXPECT_EQ(Mth::Rnd(1000), first);
}

// The stopwatch takes its limit in seconds, runs on the real clock and compares strictly. After a
// reset at 1000 ms, a clock at 1500 ms means 0.5 s have passed: more than 0.499 but not more than
// 0.5.
TEST(LibClocks, StopwatchAndElapsedTimes)
{
	CRunWorld world;
	world.clock.realMs = 1000;
	world.clock.gameMs = 300;
	EXPECT_TRUE(world.Call("ResetTimer", "").result);
	EXPECT_FALSE(world.Call("TimeGreaterThan", "0").result);
	world.clock.realMs = 1001;
	EXPECT_TRUE(world.Call("TimeGreaterThan", "0").result);
	world.clock.realMs = 1500;
	EXPECT_FALSE(world.Call("TimeGreaterThan", "0.5").result);
	EXPECT_TRUE(world.Call("TimeGreaterThan", "0.499").result);

	// The two clocks now stand at different times, so a function reading the wrong one gives a
	// wrong number. The plain functions use the game clock, 800 - 300 = 500, and the "True" ones
	// the real clock, 1500 - 1000 = 500.
	world.clock.gameMs = 800;
	RunTable(world, {
	                    {"GetStartTime", "", "", true, "starttime = 800"},
	                    {"GetElapsedTime", "starttime = 300", "", true, "elapsedtime = 500"},
	                    {"GetTrueStartTime", "", "", true, "starttime = 1500"},
	                    {"GetTrueElapsedTime", "starttime = 1000", "", true, "elapsedtime = 500"},
	                    // The preset start is 0.
	                    {"GetTrueElapsedTime", "", "", true, "elapsedtime = 1500"},
	                });
}

TEST(LibClocks, SongTimerAndItsNativeInterface)
{
	CRunWorld world;
	// The rows share one song timer and must run in this order. It starts at 1.5 s, which with an
	// offset of -50 ms reads 1450. Adding 0.25 s makes 1750 ms, and a reset without a start time
	// returns it to 0.
	RunTable(world, {
	                    {"ResetSongTimer", "starttime = 1.5", "", true, nullptr},
	                    {"GetSongTimeMs", "time_offset = -50", "", true, "time = 1450.0"},
	                    {"GetSongTime", "", "", true, "songtime = 1.5"},
	                    {"IncrementSongTimer", "delta_time = 0.25", "", true, nullptr},
	                    {"GetSongTimeMs", "", "", true, "time = 1750.0"},
	                    {"ResetSongTimer", "", "", true, nullptr},
	                    {"GetSongTime", "", "", true, "songtime = 0.0"},
	                });
	// The native functions work on the same timer that the scripts just reset to 0, so two seconds
	// read as 2000 ms, or 1950 with the offset.
	CFuncs::AdvanceSongTimer(2.0f);
	EXPECT_DOUBLE_EQ(CFuncs::GetSongTimerSeconds(), 2.0);
	EXPECT_DOUBLE_EQ(CFuncs::GetSongTimerMs(-50.0f), 1950.0);
	// Frame-sized steps over a long song keep millisecond accuracy.
	CFuncs::ResetSongTimer(0.0);
	// These are 36000 steps, or 600 seconds. A sum kept in single precision would round at every
	// step, and near 600 s those errors could add up to far more than the one millisecond allowed.
	for (int i = 0; i < 60 * 600; ++i)
		CFuncs::AdvanceSongTimer(1.0f / 60.0f);
	EXPECT_NEAR(CFuncs::GetSongTimerMs(), 600000.0, 1.0);
}

TEST(LibClocks, FrameLengths)
{
	CRunWorld world;
	// The two lengths differ so that the rows can tell them apart: GetDeltaTime gives the game's
	// length by default and the other one with ignore_slomo.
	world.clock.frameLength = 0.02f;
	world.clock.gameFrameLength = 0.01f;
	RunTable(world, {
	                    {"GetDeltaTime", "", "", true, "delta_time = 0.01"},
	                    {"GetDeltaTime", "ignore_slomo", "", true, "delta_time = 0.02"},
	                    // Without a length nothing changes.
	                    {"SetDeltaTime", "", "", false, nullptr},
	                });
	EXPECT_FLOAT_EQ(world.clock.gameFrameLength, 0.01f);
	EXPECT_TRUE(world.Call("SetDeltaTime", "delta_time = 0.05").result);
	// SetDeltaTime changes the game's frame length, the one GetDeltaTime reads by default.
	EXPECT_FLOAT_EQ(world.clock.gameFrameLength, 0.05f);
}

TEST(LibClocks, FormattedAndLocalTime)
{
	CRunWorld world;
	// Each field has its own value, so a swapped pair would show in the structure. Months count
	// from 0, which makes this 31 January, a Wednesday, with weekdays counted from Sunday as 0.
	// For FormatTime, the limit turns "123456:07", nine characters long, into "123456:0".
	world.clock.localTime = {2024, 0, 31, 3, 23, 59, 58, 250};
	RunTable(world, {
	                    {"FormatTime", "hour = 9 minute = 5", "", true, "formatted_time = \"9:05\""},
	                    {"FormatTime", "", "", true, "formatted_time = \"0:00\""},
	                    // At most 8 characters.
	                    {"FormatTime", "hour = 123456 minute = 7", "", true, "formatted_time = \"123456:0\""},
	                    {"GetLocalSystemTime", "", "", true,
	                     "localsystemtime = {year = 2024 month = 0 dayofmonth = 31 dayofweek = 3 hour = 23 "
	                     "minute = 59 second = 58 millisecond = 250}"},
	                });
}

TEST(LibClocks, LocalTimeFromTheSystemCountsMonthsFromZero)
{
	CRunWorld world;
	// A system with the default library clock: the system's local time.
	const Script::CScriptSystem withSystemClock{
	    {.functions = world.registry, .scriptCache = world.processCache.Pointer()}};
	// The time is read shortly before the call, so only month and year are compared; a second
	// passing in between matters only at the turn of a month.
	const std::time_t now = std::time(nullptr);
	std::tm local{};
	localtime_r(&now, &local);
	const LibTest::SCallResult call = world.Call("GetLocalSystemTime", "");
	Script::CStruct* result = nullptr;
	ASSERT_TRUE(call.locals.GetStructure(Name("localsystemtime"), &result));
	int32_t month = -1;
	int32_t year = 0;
	ASSERT_TRUE(result->GetInteger(Name("month"), &month));
	ASSERT_TRUE(result->GetInteger(Name("year"), &year));
	EXPECT_EQ(month, local.tm_mon);
	// The C library counts years from 1900, while the script structure holds the full year.
	EXPECT_EQ(year, local.tm_year + 1900);
}

TEST(LibClocks, TimeMarkersAlongTheSong)
{
	CRunWorld world;
	// This script is never run. It is only the owner of the marker set-up, which is kept in its
	// state buffer between the calls.
	world.Load("script caller\n Printf\nendscript\n");
	world.SetGlobal("plain", "[1000 2000 3000]");
	world.SetGlobal("single", "[2500]");
	world.SetGlobal("nested", "[[1000 9] [2000 9]]");
	world.SetGlobal("records", "[{time = 1000} {time = 2000} {}]");
	struct SCase
	{
		const char* setUp;
		// Zero means that the array holds plain times. The other values say that each entry is an
		// array with its time first, or a structure with a "time" field.
		uint32_t flag;
		double songSeconds;
		bool reached;
	};
	// Markers are in milliseconds and the song time in seconds, and a marker is reached at its
	// exact time. The offset is added to the song time: 1990 + 10 reaches the marker at 2000.
	const SCase cases[] = {
	    {"array = plain array_entry = 1", 0, 1.999, false},
	    {"array = plain array_entry = 1", 0, 2.0, true},
	    {"array = plain array_entry = 1 time_offset = 10", 0, 1.99, true},
	    {"array = single array_entry = 0", 0, 2.5, true},
	    {"array = nested array_entry = 1", Script::LibKey::kMarkerIsArray, 1.5, false},
	    {"array = nested array_entry = 1", Script::LibKey::kMarkerIsArray, 2.0, true},
	    {"array = records array_entry = 0", Script::LibKey::kMarkerIsStructure, 1.0, true},
	    {"array = records array_entry = 1", Script::LibKey::kMarkerIsStructure, 1.5, false},
	    // A record without "time" has its marker at 0.
	    {"array = records array_entry = 2", Script::LibKey::kMarkerIsStructure, 0.0, true},
	    // An entry outside the array, or no such array: not reached.
	    {"array = plain array_entry = 3", 0, 10.0, false},
	    {"array = missing array_entry = 0", 0, 10.0, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.setUp);
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("caller"), nullptr, nullptr));
		Script::CStruct flag;
		if (c.flag != 0)
			flag.AddChecksum(0, c.flag);
		// The set-up succeeds even for a missing array or an entry out of range. Such a marker
		// shows itself only later, when TimeMarkerReached returns false.
		EXPECT_TRUE(world.CallOn(&script, "TimeMarkerReached_SetParams", c.setUp, &flag));
		CFuncs::ResetSongTimer(c.songSeconds);
		EXPECT_EQ(world.CallOn(&script, "TimeMarkerReached", ""), c.reached);
		EXPECT_TRUE(world.CallOn(&script, "TimeMarkerReached_ClearParams", ""));
		// Clearing must give up the state buffer altogether and not just empty it.
		EXPECT_EQ(script.GetStateBuffer(), nullptr);
		// Without a set-up the marker is never reached.
		EXPECT_FALSE(world.CallOn(&script, "TimeMarkerReached", ""));
	}
}

TEST(LibClocks, ProgressionDifficultyAndFunctionsWithoutEffect)
{
	CRunWorld world;
	// The difficulty set by the first row is read by the second, so these two must stay in order.
	// The functions without effect still return true, so a script that tests their result goes on
	// as if they had worked.
	RunTable(world, {
	                    {"SetProgressionDifficulty", "difficulty = 3", "", true, nullptr},
	                    {"GetProgressionDifficulty", "", "", true, "difficulty = 3"},
	                    {"SetProgressionMaxDifficulty", "difficulty = 7", "", true, nullptr},
	                    {"GetTime", "", "a = 1", true, nullptr},
	                    {"GetDate", "", "a = 1", true, nullptr},
	                    {"ResetStopwatch", "", "", true, nullptr},
	                    {"PrintStopwatchTime", "", "", true, nullptr},
	                    {"PrintTime", "", "", true, nullptr},
	                });
	// The native getters must see the values that the script functions stored, with the current
	// and the maximum difficulty kept apart.
	EXPECT_EQ(CFuncs::GetCurrentDifficulty(), 3);
	EXPECT_EQ(CFuncs::GetMaxDifficulty(), 7);
}

} // namespace LibClocksTests
