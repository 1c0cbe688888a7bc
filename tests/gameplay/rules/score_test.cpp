// Score, streak and multiplier bookkeeping, the perfect-play values of a song, and star power.
#include <gtest/gtest.h>

#include <string>

#include "../song_fixture.h"
#include "game/rules/score.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/song_arrays.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"

namespace ScoreTests
{

using GameTest::StatusInteger;

// Game world with the score functions registered and a scoring setup of 10 points per fret on
// easy. Milestone scripts can be observed in two ways: each writes its own name into the
// `milestone` global, which shows the last one run, and each calls Printf once, which shows how
// many ran. Tests set the player status themselves before scoring.
class CScoreWorld : public GameTest::CSongWorld
{
public:
	CScoreWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		SetGlobal("current_difficulty", "easy");
		SetGlobal("current_difficulty2", "easy");
		SetGlobal("points_per_note", "{easy = 10}");
		SetGlobal("game_mode", "p1_quickplay");
		// No script writes "none", so a test that still reads it knows that no milestone has run.
		SetGlobal("milestone", "none");
		// Each milestone script leaves its name behind; Printf counts the runs.
		for (const char* name : {"RaduraEvent_Multiplier2xOn", "RaduraEvent_Multiplier3xOn",
		                         "RaduraEvent_Multiplier4xOn", "RaduraEvent_Multiplier2xOff",
		                         "RaduraEvent_Multiplier3xOff", "RaduraEvent_Multiplier4xOff", "show_star_power_ready"})
			Load(std::string("script ") + name + "\n Printf\n Change milestone = " + name + "\nendscript\n");
	}

	// A missing structure gives -1, a value no test here expects, so a wrong status name fails the
	// comparison instead of passing as a zero score.
	static float StatusFloat(const char* structure, const char* key)
	{
		float value = -1.0f;
		if (const Script::CStruct* status = Script::GetStructure(structure))
			status->GetFloat(Crc::GenerateChecksumValue(key), &value);
		return value;
	}

	// The count comes from the shared call log, not from a member. Tests that loop over cases
	// build a new world for each one and expect the count to start from zero there.
	static int Runs() { return ScriptTest::CallLog().printfCalls; }
	// The name a global holds, not followed to what it names.
	static uint32_t NameHeld(const char* global)
	{
		// Reads the raw checksum in the symbol entry. `milestone` holds the name of a script that
		// is itself a global, so a lookup that followed names could end at the script. An unknown
		// global gives 0.
		const Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbol(Crc::GenerateChecksumValue(global));
		return entry != nullptr ? entry->value.checksum : 0;
	}
	static uint32_t Milestone() { return NameHeld("milestone"); }
};

TEST(ScoreTest, MultiplierFollowsStreakAndDoublesInStarPower)
{
	struct SCase
	{
		int32_t run;
		bool starPower;
		int32_t multiplier;
	};
	// Runs on both sides of each threshold: the multiplier rises at 10, 20 and 30 and stays at 4
	// from there, even at 500. Star power doubles the result, so a run of 5 gives 1 x 2 = 2 and a
	// run of 30 gives 4 x 2 = 8.
	constexpr SCase kCases[] = {{0, false, 1},  {9, false, 1},  {10, false, 2},  {19, false, 2}, {20, false, 3},
	                            {29, false, 3}, {30, false, 4}, {500, false, 4}, {5, true, 2},   {30, true, 8}};
	for (const SCase& c : kCases)
		EXPECT_EQ(Game::ScoreMultiplier(c.run, c.starPower), c.multiplier) << c.run << " " << c.starPower;
}

TEST(ScoreTest, StreakRunsEachMultiplierScriptOnceAndScoresByMultiplier)
{
	CScoreWorld world;
	world.SetGlobal("player1_status", "{score = 0.0 current_run = 0}");
	struct SStep
	{
		int hit; // the n-th consecutive hit
		int runs;
		const char* milestone;
	};
	// The steps stop just before and exactly on a threshold. Hit 31 shows that staying at x4 does
	// not run the script again.
	constexpr SStep kSteps[] = {{9, 0, "none"},
	                            {10, 1, "RaduraEvent_Multiplier2xOn"},
	                            {19, 1, "RaduraEvent_Multiplier2xOn"},
	                            {20, 2, "RaduraEvent_Multiplier3xOn"},
	                            {30, 3, "RaduraEvent_Multiplier4xOn"},
	                            {31, 3, "RaduraEvent_Multiplier4xOn"}};
	int hits = 0;
	for (const SStep& step : kSteps)
	{
		// `hits` carries over between steps, so only the difference is played: going from step 10
		// to step 19 adds nine hits to the same streak.
		while (hits < step.hit)
		{
			CFuncs::ScoreNoteHit(world.game, 0x100, 0, 0.0f);
			++hits;
		}
		EXPECT_EQ(CScoreWorld::Runs(), step.runs) << step.hit;
		EXPECT_EQ(CScoreWorld::Milestone(), Crc::GenerateChecksumValue(step.milestone)) << step.hit;
	}
	// 9 hits at x1, 10 at x2, 10 at x3, 2 at x4, 10 points a fret.
	EXPECT_FLOAT_EQ(CScoreWorld::StatusFloat("player1_status", "score"), 670.0f);
	// The status began without these three keys, so the hits themselves must create them and count
	// up from zero.
	EXPECT_EQ(StatusInteger("player1_status", "best_run"), 31);
	EXPECT_EQ(StatusInteger("player1_status", "notes_hit"), 31);
	EXPECT_EQ(StatusInteger("player1_status", "total_notes"), 31);
}

TEST(ScoreTest, ChordScoresFretsTimesMultiplierTimesScale)
{
	struct SCase
	{
		const char* status;
		int32_t pattern;
		float scale;
		float score;
	};
	// Each hex digit of the pattern is one fret, so 0x10101 is three frets and 0x11111 is five.
	// The hit joins the streak before the multiplier is taken: a run of 29 becomes 30 and scores
	// at x4, giving 5 + 3 x 4 x 10 = 125 in the second case. In the third, the scale halves 5 x 10
	// to 25.
	const SCase kCases[] = {
	    {"{score = 0.0 current_run = 29 star_power_used = 1}", 0x10101, 1.0f, 240.0f}, // 3 frets x 8 x 10
	    {"{score = 5.0 current_run = 29}", 0x10101, 1.0f, 125.0f},
	    {"{score = 0.0 current_run = 0}", 0x11111, 0.5f, 25.0f},
	    {"{score = 0.0 current_run = 0 star_power_used = 1}", 0x00010, 1.0f, 20.0f},
	};
	for (const SCase& c : kCases)
	{
		CScoreWorld world;
		world.SetGlobal("player1_status", c.status);
		// The scale belongs to the game and the player index, not to the status structure, so it
		// is set separately and must be in place before the hit is scored.
		Game::SetScoreScale(world.game, 0, c.scale);
		CFuncs::ScoreNoteHit(world.game, c.pattern, 0, 0.0f);
		EXPECT_FLOAT_EQ(CScoreWorld::StatusFloat("player1_status", "score"), c.score) << c.status;
	}
}

TEST(ScoreTest, MissAndOverStrumEndTheStreak)
{
	struct SCase
	{
		int32_t run;
		bool miss; // else an over-strum
		const char* milestone;
		int32_t totalNotes;
	};
	// The script that runs is the Off script of the multiplier being lost, so 10 and 19 both give
	// 2xOff. Below 10 there is nothing to lose and no script runs. A miss counts as a note in the
	// total; an over-strum does not.
	constexpr SCase kCases[] = {
	    {9, true, "none", 1},
	    {10, true, "RaduraEvent_Multiplier2xOff", 1},
	    {19, true, "RaduraEvent_Multiplier2xOff", 1},
	    {20, true, "RaduraEvent_Multiplier3xOff", 1},
	    {30, true, "RaduraEvent_Multiplier4xOff", 1},
	    {0, false, "none", 0},
	    {25, false, "RaduraEvent_Multiplier3xOff", 0},
	};
	for (const SCase& c : kCases)
	{
		CScoreWorld world;
		world.SetGlobal("player1_status", "{current_run = " + std::to_string(c.run) + " total_notes = 0}");
		if (c.miss)
			CFuncs::ScoreNoteMiss(0, 0.0f);
		else
			CFuncs::BreakStreak(0);
		EXPECT_EQ(StatusInteger("player1_status", "current_run"), 0) << c.run;
		EXPECT_EQ(StatusInteger("player1_status", "total_notes"), c.totalNotes) << c.run;
		EXPECT_EQ(CScoreWorld::Milestone(), Crc::GenerateChecksumValue(c.milestone)) << c.run;
		// `milestone` keeps only the last name, so the count is needed to show that losing x4 runs
		// one script and does not step down through 3xOff and 2xOff.
		EXPECT_EQ(CScoreWorld::Runs(), c.run >= 10 ? 1 : 0) << c.run;
	}
}

TEST(ScoreTest, CoopSharesTheStreakAndMirroredPlayerTwoIsNotScored)
{
	CScoreWorld world;
	world.SetGlobal("game_mode", "p2_coop");
	world.SetGlobal("player1_status", "{score = 0.0 current_run = 5}");
	world.SetGlobal("player2_status", "{score = 0.0 current_run = 4}");
	CFuncs::ScoreNoteHit(world.game, 0x1000, 0, 0.0f);
	// 5 + 4 + 1 = 10: multiplier 2, and the milestone runs once for each player.
	EXPECT_FLOAT_EQ(CScoreWorld::StatusFloat("player1_status", "score"), 20.0f);
	EXPECT_EQ(CScoreWorld::Runs(), 2);
	// Player 1 made the hit, yet player 2's counters move too: in co-op the hit is booked in both
	// statuses, and the best run is the combined one.
	EXPECT_EQ(StatusInteger("player2_status", "notes_hit"), 1);
	EXPECT_EQ(StatusInteger("player2_status", "best_run"), 10);

	// A miss by player 2 ends the shared streak for both. The combined run was 10, so it is the x2
	// script that switches off.
	CFuncs::ScoreNoteMiss(1, 0.0f);
	EXPECT_EQ(StatusInteger("player1_status", "current_run"), 0);
	EXPECT_EQ(StatusInteger("player2_status", "current_run"), 0);
	EXPECT_EQ(CScoreWorld::Milestone(), Crc::GenerateChecksumValue("RaduraEvent_Multiplier2xOff"));

	world.SetGlobalNamed(Game::kNetworkMirrorFlag, "1");
	CFuncs::ScoreNoteHit(world.game, 0x1000, 1, 0.0f);
	CFuncs::ScoreNoteMiss(1, 0.0f);
	EXPECT_FLOAT_EQ(CScoreWorld::StatusFloat("player2_status", "score"), 0.0f);
	// The two notes are the co-op hit and the miss from before the mirror flag was set. The hit
	// and the miss after it add nothing.
	EXPECT_EQ(StatusInteger("player2_status", "total_notes"), 2);
}

TEST(ScoreTest, HitsAndMissesCountInTheirSongSection)
{
	CScoreWorld world;
	// A section runs from its own time up to the next one. The hit at 500 falls in section 0, the
	// hit at exactly 1000 already belongs to section 1, and the miss at 2500 falls in the last
	// section.
	world.SetGlobal("current_section_array", "[{time = 0} {time = 1000} {time = 2000}]");
	world.SetGlobal("section_hits", "[0 0 0]");
	world.SetGlobal("section_notes", "[0 0 0]");
	world.SetGlobal("player1_status", "{current_section_array_entry = 0}");
	// The status holds the names of the two counter arrays, not the arrays. They are added to the
	// live structure, so this has to come after SetGlobal has created it.
	Script::CStruct* status = Script::GetStructure("player1_status");
	status->AddChecksum(0x48EBFFAD, Crc::GenerateChecksumValue("section_hits"));
	status->AddChecksum(0xD9F871EB, Crc::GenerateChecksumValue("section_notes"));
	CFuncs::ScoreNoteHit(world.game, 0x1, 0, 500.0f);
	CFuncs::ScoreNoteHit(world.game, 0x1, 0, 1000.0f);
	CFuncs::ScoreNoteMiss(0, 2500.0f);
	const auto element = [](const char* array, uint32_t index) { return Script::GetArray(array)->GetInteger(index); };
	EXPECT_EQ(element("section_hits", 0), 1);
	EXPECT_EQ(element("section_hits", 1), 1);
	EXPECT_EQ(element("section_hits", 2), 0);
	EXPECT_EQ(element("section_notes", 2), 1);
	// The entry is a cursor that follows the note times, here from 0 to 2.
	EXPECT_EQ(StatusInteger("player1_status", "current_section_array_entry"), 2);
}

// Fretbars every 500 ms; notes: green at 0, green+red at 500, a yellow sustain of 750 ms at 1000 (1.5 beats),
// a green sustain of 200 ms at 1500 (under half a beat: no ticks). Stride 3.
void LoadChart(CScoreWorld& world)
{
	world.SetGlobalNamed(Game::kGemStride, "3");
	world.SetGlobalNamed(0x2BB5AAC9, "0.25");
	world.SetGlobalNamed(0x11E418FD, "{easy = 4}");
	world.SetGlobal("chart_fretbars", "[0 500 1000 1500 2000]");
	// With a stride of 3, each note is a time, a length and a fret pattern. Pattern 3 is green and
	// red together, and 4 is yellow.
	world.SetGlobal("chart_gems", "[0 0 1 500 0 3 1000 750 4 1500 200 1]");
	// One phrase from 400, lasting 200 ms, with one note: the chord at 500.
	world.SetGlobal("chart_stars", "[[400 200 1]]");
	world.SetGlobal("current_starttime", "0");
	// Both players get the same chart. Character 6 of the status name is the player's digit, which
	// selects the number and text, so renaming these globals would break the choice.
	for (const char* status : {"player1_status", "player2_status"})
		world.SetGlobal(status, std::string("{current_song_fretbar_array = chart_fretbars current_song_gem_array = "
		                                    "chart_gems current_song_star_array = chart_stars player = ") +
		                            (status[6] == '1' ? "1 text = 'p1'}" : "2 text = 'p2'}"));
}

TEST(ScoreTest, SongScoreInfoCountsNotesHoldTicksAndPhrases)
{
	CScoreWorld world;
	LoadChart(world);
	ASSERT_TRUE(world.Call("CalcSongScoreInfo", "player_status = player1_status #0x6A3568FB = 'mysong'").result);
	// The chord at 500 scores two frets but counts as one note, hence 4 and not 5.
	EXPECT_EQ(StatusInteger("player1_status", "max_notes"), 4);
	EXPECT_EQ(StatusInteger("player1_status", "sp_phrases_total"), 1);
	// 10 + 20 + 10 + 6 ticks + 10.
	EXPECT_FLOAT_EQ(CScoreWorld::StatusFloat("player1_status", "base_score"), 56.0f);
	const Game::SScoredNotes& notes = Game::ScoredNotes(world.game, 0);
	// 750 ms over 500 ms beats is 1.5 beats, and at four ticks a beat that makes 6. Each tick is
	// worth one point in the base score.
	EXPECT_FLOAT_EQ(notes.maxHoldTicks[2], 6.0f);
	EXPECT_FLOAT_EQ(notes.maxHoldTicks[3], 0.0f);
	// The perfect score is a running total that includes the note's own hold ticks: 10, then 30,
	// then 30 + 10 + 6 = 46.
	EXPECT_FLOAT_EQ(notes.perfectScore[2], 46.0f);
	EXPECT_FLOAT_EQ(notes.noteTime[3], 1500.0f);

	// Notes before the start time are not counted.
	world.SetGlobal("current_starttime", "600");
	// The start time is read during the calculation, so the call has to be repeated. Only the
	// notes at 1000 and 1500 remain.
	ASSERT_TRUE(world.Call("CalcSongScoreInfo", "player_status = player1_status #0x6A3568FB = 'mysong'").result);
	EXPECT_EQ(StatusInteger("player1_status", "max_notes"), 2);
}

TEST(ScoreTest, FaceOffScalesEvenOutThePerfectScores)
{
	CScoreWorld world;
	LoadChart(world);
	world.SetGlobal("game_mode", "p2_faceoff");
	// The sections split the chart between the players: the notes at 0 and 500 go to player 1,
	// those at 1000 and 1500 to player 2. The array names combine the song name passed to the call
	// with the player's text.
	world.SetGlobal("mysong_faceoffp1", "[[0 600 0]]");
	world.SetGlobal("mysong_faceoffp2", "[[600 5000 0]]");
	ASSERT_TRUE(world.Call("CalcSongScoreInfo", "player_status = player1_status #0x6A3568FB = 'mysong'").result);
	// The mean needs both perfect scores, so the scales are checked only after both players have
	// been calculated.
	ASSERT_TRUE(world.Call("CalcSongScoreInfo", "player_status = player2_status #0x6A3568FB = 'mysong'").result);
	EXPECT_EQ(StatusInteger("player1_status", "max_notes"), 2);
	EXPECT_EQ(StatusInteger("player2_status", "max_notes"), 2);
	// Player 1: 10 + 20 = 30; player 2: 10 + 6 + 10 = 26; the mean is 28.
	EXPECT_FLOAT_EQ(Game::ScoreScale(world.game, 0), 28.0f / 30.0f);
	// With these scales, both perfect scores come to the same value: 30 x 28/30 = 28 and 26 x
	// 28/26 = 28.
	EXPECT_FLOAT_EQ(Game::ScoreScale(world.game, 1), 28.0f / 26.0f);
}

TEST(StarPowerTest, GainIsCappedAndReadyRunsOnlyWhenCrossingFifty)
{
	struct SCase
	{
		const char* before;
		float amount;
		int used;
		float after;
		int readyRuns;
	};
	// Ready runs when the amount goes from below 50 to 50 or more, so 49.9 + 0.1 triggers it while
	// 60 + 10 does not. 95 + 20 stops at 100. While star power is in use, nothing is gained and 10
	// stays 10.
	constexpr SCase kCases[] = {
	    {"0.0", 30.0f, 0, 30.0f, 0},   {"40.0", 20.0f, 0, 60.0f, 1}, {"60.0", 10.0f, 0, 70.0f, 0},
	    {"95.0", 20.0f, 0, 100.0f, 0}, {"30.0", 19.9f, 0, 49.9f, 0}, {"10.0", 50.0f, 1, 10.0f, 0},
	    {"49.9", 0.1f, 0, 50.0f, 1},
	};
	for (const SCase& c : kCases)
	{
		CScoreWorld world;
		world.SetGlobal("player1_status", std::string("{star_power_amount = ") + c.before +
		                                      " star_power_used = " + std::to_string(c.used) + "}");
		CFuncs::AddStarPower(0, c.amount);
		EXPECT_NEAR(CScoreWorld::StatusFloat("player1_status", "star_power_amount"), c.after, 1e-4) << c.before;
		EXPECT_EQ(CScoreWorld::Runs(), c.readyRuns) << c.before;
	}
}

TEST(StarPowerTest, FastTestsReadStatusAndMode)
{
	struct SCase
	{
		const char* status;
		const char* mode;
		const char* test;
		bool result;
	};
	// The first test passes from 50 upwards, but in battle mode it passes even with nothing
	// stored. The second depends on the mode alone, as the empty statuses show. An unknown test
	// name gives false.
	constexpr SCase kCases[] = {
	    {"{star_power_amount = 49.9}", "p1_quickplay", "#0x4149710D", false},
	    {"{star_power_amount = 50.0}", "p1_quickplay", "#0x4149710D", true},
	    {"{star_power_amount = 0.0}", "p2_battle", "#0x4149710D", true},
	    {"{}", "p2_coop", "#0xB8B425FF", true},
	    {"{}", "p1_quickplay", "#0xB8B425FF", false},
	    {"{}", "p1_quickplay", "some_other_test", false},
	};
	for (const SCase& c : kCases)
	{
		CScoreWorld world;
		world.SetGlobal("player1_status", c.status);
		world.SetGlobal("game_mode", c.mode);
		world.Load("script fast_test\n StarPowerFastTest_Initialise player_status = player1_status\n"
		           " if StarPowerFastTest test = " +
		           std::string(c.test) +
		           "\n  Change fast_result = 1\n else\n  Change fast_result = 0\n endif\n"
		           " StarPowerFastTest_Cleanup\nendscript\n");
		// Neither branch writes -1, so a script that stopped before the test would not be mistaken
		// for a false result.
		world.SetGlobal("fast_result", "-1");
		world.Spawn("fast_test")->Update();
		EXPECT_EQ(Script::GetInteger("fast_result"), c.result ? 1 : 0) << c.status << " " << c.test;
	}
}

TEST(StarPowerTest, PhraseTrackerCountsNotesAndMovesOn)
{
	CScoreWorld world;
	world.SetGlobal("stars", "[[1000 500 2] [3000 500 3]]");
	world.SetGlobal("player1_status", "{current_song_star_array = stars current_star_array_entry = 0}");
	struct SStep
	{
		float time;
		float next;
		bool star;
		int32_t noteCount;
		bool last;
		int32_t counted;
	};
	// Asking about the note at 1000 twice counts it once. At 1200 the next note, at 3000, lies
	// beyond the phrase's end at 1500, so this one is the last. At 3100 the tracker has moved to
	// the second phrase and counts from 1 again. Past the final phrase, the note count is 0 and
	// the state returns to -1.
	constexpr SStep kSteps[] = {
	    {900.0f, 1000.0f, false, 2, false, -1}, {1000.0f, 1200.0f, true, 2, false, 1},
	    {1000.0f, 1200.0f, true, 2, false, 1},  {1200.0f, 3000.0f, true, 2, true, 2},
	    {3100.0f, 3200.0f, true, 3, false, 1},  {9000.0f, 9100.0f, false, 0, false, -1},
	};
	for (const SStep& step : kSteps)
	{
		// The outputs start at values that most steps do not expect, so a call that left them
		// unwritten would show up.
		int32_t noteCount = -1;
		bool last = true;
		EXPECT_EQ(CFuncs::CheckStarNote(world.game, 0, step.time, step.next, &noteCount, &last), step.star)
		    << step.time;
		EXPECT_EQ(noteCount, step.noteCount) << step.time;
		EXPECT_EQ(last, step.last) << step.time;
		EXPECT_EQ(Game::StarPhraseState(world.game, 0).notesCounted, step.counted) << step.time;
	}
	EXPECT_FLOAT_EQ(Game::StarPhraseState(world.game, 0).start, Game::kNoPhraseStart);
	// The tracker is already past both phrases, yet 1100 is still found: this lookup goes by the
	// phrase times and not by the tracker's position. 2000 lies in the gap between the phrases.
	EXPECT_TRUE(CFuncs::IsInStarPhrase(world.game, 0, 1100.0f));
	EXPECT_FALSE(CFuncs::IsInStarPhrase(world.game, 0, 2000.0f));
}

TEST(StarPowerTest, BrokenPhraseIsGivenUp)
{
	CScoreWorld world;
	world.SetGlobal("stars", "[[1000 500 2] [3000 500 3]]");
	world.SetGlobal("player1_status", "{current_song_star_array = stars current_star_array_entry = 0}");
	int32_t noteCount = 0;
	bool last = false;
	EXPECT_TRUE(CFuncs::CheckStarNote(world.game, 0, 1000.0f, 1100.0f, &noteCount, &last));
	CFuncs::BreakStarPhrase(world.game, 0, 2000.0f); // outside the phrase: kept
	EXPECT_EQ(StatusInteger("player1_status", "current_star_array_entry"), 0);
	// 1100 is inside the phrase, so the entry moves on to the second one. The note at 1200 lies
	// within the first phrase's time but is no longer a star note.
	CFuncs::BreakStarPhrase(world.game, 0, 1100.0f);
	EXPECT_EQ(StatusInteger("player1_status", "current_star_array_entry"), 1);
	EXPECT_FALSE(CFuncs::CheckStarNote(world.game, 0, 1200.0f, 1300.0f, &noteCount, &last));
	// 3000 is the start of the second phrase, which is now current, so only the training mode can
	// turn this note down.
	world.SetGlobal("game_mode", "training");
	EXPECT_FALSE(CFuncs::CheckStarNote(world.game, 0, 3000.0f, 3100.0f, &noteCount, &last));
}

} // namespace ScoreTests
