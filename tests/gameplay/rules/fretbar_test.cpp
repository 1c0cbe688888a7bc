/*
 * Checks the iterators that walk a song's beat-line times against the song clock: one spawns a
 * script per line, others keep the hammer-on tolerance and the tempo keys in the player's status.
 * A test builds a world with line times, time signatures and a chart, then runs an iterator
 * through setup, repeated calls and cleanup. The spawned scripts call a recording function, which
 * appends to one list shared by the whole program, and the tests compare that list or the status
 * keys with worked values.
 */
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"

namespace FretbarTests
{

using ScriptTest::Name;

struct SLine
{
	int32_t marker;
	uint32_t type;
	float scaleY;
	int32_t measure;
	int32_t entry;
};

// Script functions are plain function pointers without a place for test state, so the recorder and
// the tests meet in this static list. The world's constructor empties it.
std::vector<SLine>& Lines()
{
	static std::vector<SLine> lines;
	return lines;
}

// Stands in for the highway's beat-line creation: the spawned line scripts hand it their parameters.
bool RecordLine(Script::CStruct* params, Script::CScript*)
{
	// Starts zeroed, so a parameter the script did not hand over is recorded as 0.
	SLine line{};
	params->GetInteger(Name("marker"), &line.marker);
	params->GetChecksum(Name("fretbar_scale"), &line.type);
	float x = 0.0f;
	params->GetPair(Name("scale"), &x, &line.scaleY);
	EXPECT_EQ(x, 40.0f);
	params->GetInteger(Name("measure"), &line.measure);
	params->GetInteger(Name("array_entry"), &line.entry);
	Lines().push_back(line);
	return true;
}

// Script array text with both ends included: first 0, step 500, last 1000 gives "[0 500 1000 ]".
// The step must be above 0 or the loop does not end.
std::string Every(int first, int step, int last)
{
	std::string text = "[";
	for (int time = first; time <= last; time += step)
		text += std::to_string(time) + " ";
	return text + "]";
}

class CFretbarWorld : public GameTest::CSongWorld
{
public:
	explicit CFretbarWorld(const std::string& fretbars, const char* timesigs = "[[0 4 4]]",
	                       const char* chart = "[7000 600 1]")
	{
		const Script::SFunctionRow rows[] = {{"Create2DFretbar", RecordLine}};
		AddRows(rows);
		// The two line scripts do the same; they differ in name because the iterator treats
		// create_fretbar specially when it writes the beat keys.
		Load("script create_fretbar\n Create2DFretbar <...>\nendscript\n"
		     "script other_fretbar\n Create2DFretbar <...>\nendscript\n"
		     "script fretbar_host\nendscript\n");
		Lines().clear();
		SetGlobalNamed(Game::kGemStride, "3");
		SetGlobalNamed(Game::kSongList, "{tune = {name = \"tune\"}}");
		SetGlobal("tune_timesig", timesigs);
		SetGlobal("tune_fretbars", fretbars);
		if (chart != nullptr)
			SetGlobal("tune_song_expert", chart);
		SetGlobal("player1_status", "{current_song_fretbar_array = tune_fretbars}");
		host = Spawn("fretbar_host");
	}

	// Setup, then calls at the given timer values until the iterator finishes; the number of calls made.
	int Run(const std::string& args, std::initializer_list<double> timers, const char* iterator = "fretbar_iterator")
	{
		// The iterator name is a prefix for three functions, called in the order setup, step,
		// cleanup on the same host script, whose state buffer must be gone at the end. A step
		// returning true ends the loop. A result equal to the number of timers can therefore also
		// mean that the iterator never finished.
		EXPECT_TRUE(CallOn(host, (std::string(iterator) + "_CFunc_Setup").c_str(), ""));
		int calls = 0;
		for (double timer : timers)
		{
			CFuncs::ResetSongTimer(timer);
			++calls;
			if (CallOn(host, (std::string(iterator) + "_CFunc").c_str(), args))
				break;
		}
		finishedAfter = calls;
		EXPECT_TRUE(CallOn(host, (std::string(iterator) + "_CFunc_Cleanup").c_str(), ""));
		EXPECT_EQ(host->GetStateBuffer(), nullptr);
		return calls;
	}

	std::vector<int32_t> Markers() const
	{
		std::vector<int32_t> markers;
		for (const SLine& line : Lines())
			markers.push_back(line.marker);
		return markers;
	}

	Script::CScript* host = nullptr;
	int finishedAfter = 0;
};

// The large skipleadin reaches back past the song's start, so a single call at 20 s still yields
// the lines from 0 on.
constexpr const char* kArgs = "song_name = tune difficulty = expert fretbar_function = other_fretbar "
                              "skipleadin = 100000 player = 1 player_status = player1_status player_text = 'p1'";
constexpr const char* kCreateArgs = "song_name = tune difficulty = expert fretbar_function = create_fretbar "
                                    "skipleadin = 100000 player = 1 player_status = player1_status player_text = 'p1'";

TEST(FretbarIterator, LinesAfterTheLastNoteAreDropped)
{
	// The default chart has one note at 7000 with length 600, ending at 7600. The first line past
	// that, 8000, stays, and the four from 8500 on go.
	CFretbarWorld world(Every(0, 500, 10000));
	EXPECT_EQ(world.Run(kArgs, {20.0}), 1);
	EXPECT_EQ(world.Markers(),
	          []
	          {
		          std::vector<int32_t> kept;
		          for (int32_t time = 0; time <= 8000; time += 500)
			          kept.push_back(time);
		          return kept;
	          }());
}

TEST(FretbarIterator, TrimmingStopsWithFewerThanTwoLines)
{
	struct SCase
	{
		const char* fretbars;
		std::vector<int32_t> markers;
	};
	// Both 9000 and 9500 lie past the last note's end, but only 9500 goes: once a single line is
	// left it is kept, however late. The empty list still finishes on the first call.
	const SCase cases[] = {
	    {"[9000]", {9000}},
	    {"[]", {}},
	    {"[9000 9500]", {9000}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.fretbars);
		CFretbarWorld world(c.fretbars);
		EXPECT_EQ(world.Run(kArgs, {20.0, 20.0}), 1);
		EXPECT_EQ(world.Markers(), c.markers);
	}
}

TEST(FretbarIterator, LineTypesFollowTheMeasure)
{
	struct SCase
	{
		const char* what;
		const char* timesigs;
		std::vector<uint32_t> types; // from line 0
		std::vector<int32_t> measures;
	};
	const uint32_t thick = Name("thick");
	const uint32_t medium = Name("medium");
	const SCase cases[] = {
	    {"4/4", "[[0 4 4]]", {thick, medium, medium, medium, thick, medium}, {0, 0, 0, 0, 1, 1}},
	    {"3/4", "[[0 3 4]]", {thick, medium, medium, thick, medium, medium, thick}, {0, 0, 0, 1, 1, 1, 2}},
	    {"a 6/8 entry at line 12 starts a measure there",
	     "[[0 4 4] [6000 6 8]]",
	     {thick, medium, medium, medium, thick, medium, medium, medium, thick, medium, medium, medium, thick, medium,
	      medium, medium, medium, medium, thick},
	     {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CFretbarWorld world(Every(0, 500, 10000), c.timesigs, "[20000 100 1]");
		world.Run(kArgs, {20.0});
		ASSERT_GE(Lines().size(), c.types.size());
		for (size_t i = 0; i < c.types.size(); ++i)
		{
			SCOPED_TRACE(i);
			EXPECT_EQ(Lines()[i].type, c.types[i]);
			EXPECT_EQ(Lines()[i].scaleY, c.types[i] == thick ? 1.0f : 0.25f);
			EXPECT_EQ(Lines()[i].measure, c.measures[i]);
			EXPECT_EQ(Lines()[i].entry, static_cast<int32_t>(i));
		}
	}
}

TEST(FretbarIterator, LinesComeAsTheTimerReachesThemAfterTheLeadIn)
{
	CFretbarWorld world(Every(0, 500, 3000), "[[0 4 4]]", "[20000 100 1]");
	const char* args = "song_name = tune difficulty = expert fretbar_function = other_fretbar skipleadin = 0 "
	                   "player = 1 player_status = player1_status player_text = 'p1'";
	// Starts at 1.2 s: lines 0, 500 and 1000 lie in the lead-in but still count their beats.
	EXPECT_EQ(world.Run(args, {1.2, 1.4, 1.5, 1.9, 2.0, 3.0}), 6);
	// With no lead-in the walk starts at the first call's 1200, but the skipped lines were
	// counted: 1500 is the fourth beat, so medium, and 2000 opens measure 1. The call at 3.0
	// yields both 2500 and 3000.
	EXPECT_EQ(world.Markers(), (std::vector<int32_t>{1500, 2000, 2500, 3000}));
	ASSERT_EQ(Lines().size(), 4u);
	EXPECT_EQ(Lines()[0].type, Name("medium"));
	EXPECT_EQ(Lines()[1].type, Name("thick"));
	EXPECT_EQ(Lines()[1].measure, 1);
}

TEST(FretbarIterator, ThinLinesFallBetweenLinesInsideTheTempoWindow)
{
	struct SCase
	{
		int gap;
		std::vector<int32_t> markers;
	};
	// A gap of 1000 ms is 60000 / 1000 = 60 beats a minute, so a thin line goes halfway into each
	// of the three gaps. The expected times are the same in both cases; only the count of thin
	// lines below tells them apart.
	const SCase cases[] = {
	    {1000, {0, 500, 1000, 1500, 2000, 2500, 3000}}, // 60 bpm: inside 40-90
	    {500, {0, 500, 1000, 1500, 2000, 2500, 3000}},  // 120 bpm: outside
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.gap);
		CFretbarWorld world(Every(0, c.gap, 3000), "[[0 4 4]]", "[20000 100 1]");
		world.SetGlobal("thin_fretbar_timesigs", "{t4d4 = {low_bpm = 40.0 high_bpm = 90.0}}");
		world.Run(std::string(kCreateArgs) + " thin_fretbars", {20.0});
		EXPECT_EQ(world.Markers(), c.markers);
		size_t thin = 0;
		for (const SLine& line : Lines())
			thin += line.type == Name("thin") ? 1 : 0;
		EXPECT_EQ(thin, c.gap == 1000 ? 3u : 0u);
		if (c.gap == 1000)
		{
			EXPECT_EQ(Lines()[1].scaleY, 5.0f);
			// The beat keys come from the last line that has a next one.
			EXPECT_EQ(GameTest::StatusInteger("player1_status", "current_song_beat_time"), 1000);
			EXPECT_EQ(GameTest::StatusInteger("player1_status", "current_song_measure_time"), 4000);
		}
	}
}

TEST(FretbarIterator, OnlyCreateFretbarWritesTheBeatKeys)
{
	for (const char* args : {kArgs, kCreateArgs})
	{
		SCOPED_TRACE(args);
		CFretbarWorld world(Every(0, 600, 3000), "[[0 3 4]]", "[20000 100 1]");
		world.Run(args, {20.0});
		// Compares pointers, which works because args is taken from these very constants. -12345
		// is what the lookup gives for a key that was not written.
		const bool create = args == kCreateArgs;
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "current_song_beat_time"), create ? 600 : -12345);
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "current_song_measure_time"), create ? 1800 : -12345);
	}
}

TEST(FretbarIterator, MissingArraysEndItAtOnce)
{
	CFretbarWorld world(Every(0, 500, 3000));
	world.SetGlobal("player1_status", "{current_song_fretbar_array = no_fretbars}");
	// Must be in place before Run, since the message is logged during the first step.
	LogTest::CLogCapture log;
	EXPECT_EQ(world.Run(kArgs, {1.0, 2.0}), 1);
	EXPECT_TRUE(Lines().empty());
	EXPECT_TRUE(log.Contains("names no fretbar array"));
}

TEST(FretbarUpdates, HammerOnToleranceFollowsTheBeatUnit)
{
	struct SCase
	{
		const char* timesigs;
		float tolerance;
	};
	// The expected values follow from the 500 ms gap and the scale 2.0: a quarter-note beat gives
	// 500 / 2 = 250, an eighth-note beat twice that, and a half-note beat 0. The tolerance starts
	// at -1 below, so the 0 has to come from the status.
	const SCase cases[] = {
	    {"[[0 4 4]]", 250.0f},
	    {"[[0 6 8]]", 500.0f},
	    {"[[0 2 2]]", 0.0f},
	    {"[[0 4 4] [500 6 8]]", 500.0f}, // the entry at the second line applies there
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.timesigs);
		CFretbarWorld world("[0 500 1000 1500]", c.timesigs);
		world.SetGlobal("hammer_on_measure_scale", "2.0");
		const char* args = "song_name = tune player_status = player1_status";
		EXPECT_EQ(world.Run(args, {0.6, 0.7}, "fretbar_update_hammer_on_tolerance"), 2);
		float tolerance = -1.0f;
		Script::GetStructure("player1_status")->GetFloat(Name("hammer_on_tolerance"), &tolerance);
		EXPECT_EQ(tolerance, c.tolerance);
	}
}

TEST(FretbarUpdates, TempoFollowsTheLineAtTheStrikeLine)
{
	struct SCase
	{
		double timer;
		int32_t beat;
		int32_t measure;
	};
	const SCase cases[] = {
	    {0.1, 400, 1600}, // line 0 reached: 4/4, gap 400
	    {0.5, 600, 1800}, // line 400 reached: 3/4 from there, gap 600
	    {5.0, 600, 1800}, // the last line has no next one: the keys keep their values
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.timer);
		CFretbarWorld world("[0 400 1000]", "[[0 4 4] [400 3 4]]");
		const char* args = "song_name = tune player_status = player1_status time_offset = 0.0";
		EXPECT_EQ(world.Run(args, {c.timer}, "fretbar_update_tempo"), 1);
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "playline_song_beat_time"), c.beat);
		EXPECT_EQ(GameTest::StatusInteger("player1_status", "playline_song_measure_time"), c.measure);
	}
}

TEST(FretbarUpdates, WithoutTheirArraysTheyStayIdle)
{
	CFretbarWorld world("[0 400 1000]");
	world.SetGlobal("player1_status", "{current_song_fretbar_array = no_fretbars}");
	world.SetGlobal("hammer_on_measure_scale", "2.0");
	// Both calls are made: unlike the line iterator, which finishes at once without its array,
	// this one goes on without writing anything.
	EXPECT_EQ(world.Run("song_name = tune player_status = player1_status", {1.0, 2.0}, "fretbar_update_tempo"), 2);
	EXPECT_EQ(GameTest::StatusInteger("player1_status", "playline_song_beat_time"), -12345);
}

} // namespace FretbarTests
