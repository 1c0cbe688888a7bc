// The boss battle: the boss's published fret pattern, its cutoff, and the share of its notes turned into misses.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "../song_fixture.h"
#include "core/crc.h"
#include "core/random.h"
#include "game/rules/boss_battle.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace BossBattleTests
{

// Globals and a parameter known here by checksum alone. An entry of a boss array holds seven
// integers: the time in ms, one sustain for each fret from green to orange, and the hammer-on
// flag. A sustain of 0 means that the fret isn't part of the note, and -1 marks a note turned into
// a miss.
constexpr uint32_t kBossArrayP1 = 0xBD3C02D8;
constexpr uint32_t kBossArrayP2 = 0x24355362;
constexpr uint32_t kArrayPosition = 0x33FE9EEF;
// Carries the window's start into ApplyBossBattleGemMisses, and the start of the next window back
// out.
constexpr uint32_t kStartKey = 0xD0030031;

// A song world with the score functions and the globals that the boss functions publish to. The
// two players have different controllers, so a test can tell whose status was read.
class CBossWorld : public GameTest::CSongWorld
{
public:
	CBossWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		for (const char* name : {"boss_pattern", "boss_strum", "boss_hammer_count", "boss_controller"})
			SetGlobal(name, "0");
		SetGlobalNamed(kArrayPosition, "0");
		SetGlobalNamed(0x28A23CD9, "2"); // at most two hammer-ons without a strum
		SetGlobal("player1_status", "{controller = 3}");
		SetGlobal("player2_status", "{controller = 5}");
	}
};

// The pattern has one hex digit a fret, green highest: red and blue give 0x01010. The cutoff is 1
// s, plus the longest sustain when that exceeds 60 ms: sustains of 61 and 30 give 1.061 s, while
// 60 gives 1.0 s.
TEST(BossBattleTest, CheckButtonsBossPublishesTheNextPattern)
{
	struct SCase
	{
		const char* name;
		int player;
		const char* entry;
		int32_t countBefore;
		int32_t pattern, strum, count, controller;
		float cutoff;
	};
	// A hammer-on goes unstrummed while the count is below 2, and raises it: 1 becomes 2. At 2 it
	// is strummed and the count returns to 0. The -2 in the fifth case suppresses the strum, yet
	// the green sustain of 200 is still published and sets the cutoff.
	const SCase cases[] = {
	    {"a 60 ms sustain cuts off after a second", 2, "[100 60 0 0 0 0 0]", 0, 0x10000, 1, 0, 5, 1.0f},
	    {"a 61 ms one after 1.061 s", 2, "[100 0 61 0 30 0 0]", 0, 0x01010, 1, 0, 5, 1.061f},
	    {"a hammer-on below the limit needs no strum", 2, "[100 0 0 10 0 0 1]", 1, 0x00100, 0, 2, 5, 1.0f},
	    {"a hammer-on at the limit is strummed", 2, "[100 0 0 0 0 10 1]", 2, 0x00001, 1, 0, 5, 1.0f},
	    {"an entry not played is never strummed", 2, "[100 200 -2 0 0 0 0]", 0, 0x10000, 0, 0, 5, 1.2f},
	    {"player 1 reads its own array", 1, "[100 0 0 0 70 0 0]", 0, 0x00010, 1, 0, 3, 1.07f},
	};
	for (const SCase& c : cases)
	{
		CBossWorld world;
		// The empty entry in front makes sure that array_entry selects the note: reading entry 0
		// would publish no fret.
		const std::string array = std::string("[[0 0 0 0 0 0 0] ") + c.entry + "]";
		world.SetGlobalNamed(c.player == 2 ? kBossArrayP2 : kBossArrayP1, array);
		world.SetGlobal("boss_hammer_count", std::to_string(c.countBefore));
		ASSERT_TRUE(world.Call("CheckButtonsBoss", "player = " + std::to_string(c.player) + " array_entry = 1").result);
		EXPECT_EQ(Script::GetInteger("boss_pattern"), c.pattern) << c.name;
		EXPECT_EQ(Script::GetInteger("boss_strum"), c.strum) << c.name;
		EXPECT_EQ(Script::GetInteger("boss_hammer_count"), c.count) << c.name;
		EXPECT_EQ(Script::GetInteger("boss_controller"), c.controller) << c.name;
		EXPECT_EQ(Script::GetInteger(kArrayPosition), 1) << c.name;
		EXPECT_FLOAT_EQ(Game::BossCutoffSeconds(world.game), c.cutoff) << c.name;
	}
}

TEST(BossBattleTest, TheCutoffClearsThePatternOnce)
{
	CBossWorld world;
	world.SetGlobalNamed(kBossArrayP2, "[[0 0 0 0 0 0 0] [100 0 61 0 0 0 0]]");
	world.SetGlobal("current_deltatime", "0.5");
	ASSERT_TRUE(world.Call("CheckButtonsBoss", "player = 2 array_entry = 1").result);
	ASSERT_EQ(Script::GetInteger("boss_pattern"), 0x1000);
	// Each call takes 0.5 s off the 1.061 s: 0.561 and 0.061 remain after these two, so the third
	// call is the one that runs out.
	for (int call = 0; call < 2; ++call)
	{
		ASSERT_TRUE(world.Call("CheckBossCutoff", "").result);
		EXPECT_EQ(Script::GetInteger("boss_pattern"), 0x1000) << call;
	}
	ASSERT_TRUE(world.Call("CheckBossCutoff", "").result);
	EXPECT_EQ(Script::GetInteger("boss_pattern"), 0) << "1.061 s have passed";
	// A new pattern without a new CheckButtonsBoss call, so no timer is running that could clear
	// it.
	world.SetGlobal("boss_pattern", "5");
	ASSERT_TRUE(world.Call("CheckBossCutoff", "").result);
	EXPECT_EQ(Script::GetInteger("boss_pattern"), 5) << "a timer that ran out stays out";
}

// The sustains of the boss array, entry by entry, as text ("60 -1 0 0 0 | ...").
std::string Sustains()
{
	std::string text;
	const Script::CArray* notes = Script::GetArray(kBossArrayP2);
	for (uint32_t i = 0; notes != nullptr && i < notes->GetSize(); ++i)
	{
		// Columns 1 to 5 only: the time in column 0 and the hammer-on flag in column 6 are left
		// out.
		for (uint32_t fret = 1; fret <= 5; ++fret)
			text += std::to_string(notes->GetArray(i)->GetInteger(fret)) + (fret < 5 ? " " : "");
		text += i + 1 < notes->GetSize() ? " | " : "";
	}
	return text;
}

// What one call leaves behind: the next window's start, the fraction of a miss carried on, and the
// number of sustains set to -1.
struct SMissCall
{
	float start;
	float fraction;
	int misses;
};

SMissCall ApplyMisses(CBossWorld& world, const char* args)
{
	const std::string before = Sustains();
	const LibTest::SCallResult call = world.Call("ApplyBossBattleGemMisses", args);
	EXPECT_TRUE(call.result);
	SMissCall result{};
	call.locals.GetFloat(kStartKey, &result.start);
	call.locals.GetFloat(Crc::GenerateChecksumValue("gem_fraction"), &result.fraction);
	const std::string after = Sustains();
	// Counting the text is enough because the tests' arrays hold no negative sustain before the
	// call.
	for (size_t at = after.find("-1"); at != std::string::npos; at = after.find("-1", at + 1))
		++result.misses;
	return result;
}

// Each fret of a chord counts as a note. In the first case the window holds 1 + 2 + 1 = 4 notes;
// 50 % of them plus the carried 0.5 is 2.5, so two are missed and 0.5 is carried on. The new start
// is 1 ms after the last entry walked, 300 + 1 = 301. The end is exclusive: a window up to 300
// stops after the entry at 200 and starts again at 201.
TEST(BossBattleTest, MissesAreAShareOfTheWindowsNotes)
{
	struct SCase
	{
		const char* name;
		const char* args;
		float start;
		float fraction;
		int misses;
	};
	// Entries at 100, 200 (a chord of two), 300 and 400; the count stops the walk before 400.
	const SCase cases[] = {
	    {"half of four notes and a carried half",
	     "#0xD0030031 = 100.0 #0xACD309E4 = 350.0 #0x05A6AA31 = 0 "
	     "gem_fraction = 0.5 miss_percent = 50.0",
	     301.0f, 0.5f, 2},
	    {"the window's start and end",
	     "#0xD0030031 = 150.0 #0xACD309E4 = 300.0 #0x05A6AA31 = 0 "
	     "gem_fraction = 0.0 miss_percent = 100.0",
	     201.0f, 0.0f, 2},
	    {"never more misses than notes",
	     "#0xD0030031 = 0.0 #0xACD309E4 = 1000.0 #0x05A6AA31 = 0 "
	     "gem_fraction = 0.0 miss_percent = 250.0",
	     301.0f, 0.0f, 4},
	    {"a window without notes keeps its start",
	     "#0xD0030031 = 500.0 #0xACD309E4 = 600.0 #0x05A6AA31 = 0 "
	     "gem_fraction = 0.25 miss_percent = 50.0",
	     500.0f, 0.25f, 0},
	    {"a first entry past the count",
	     "#0xD0030031 = 0.0 #0xACD309E4 = 1000.0 #0x05A6AA31 = 9 "
	     "gem_fraction = 0.0 miss_percent = 100.0",
	     0.0f, 0.0f, 0},
	};
	for (const SCase& c : cases)
	{
		CBossWorld world;
		world.SetGlobalNamed(kBossArrayP2, "[[100 50 0 0 0 0 0] [200 0 50 50 0 0 0] [300 0 0 0 0 50 0] "
		                                   "[400 50 0 0 0 0 0]]");
		// The number of entries in use. The array has a fourth one, at 400, which must stay
		// untouched even when the window reaches 1000.
		world.SetGlobalNamed(0xD2E52DAA, "3");
		const SMissCall result = ApplyMisses(world, c.args);
		EXPECT_FLOAT_EQ(result.start, c.start) << c.name;
		EXPECT_FLOAT_EQ(result.fraction, c.fraction) << c.name;
		EXPECT_EQ(result.misses, c.misses) << c.name << ": " << Sustains();
		// The text from the last separator on is the fourth entry.
		EXPECT_EQ(Sustains().substr(Sustains().rfind('|')), "| 50 0 0 0 0") << c.name << ": past the count";
	}
}

TEST(BossBattleTest, EveryNoteOfTheWindowCanBeTheMiss)
{
	std::array<int, 4> chosen{};
	// Seeded once, outside the loop: the runs then draw different notes, while the whole test
	// repeats exactly.
	Mth::SetRandomSeed(1234);
	for (int run = 0; run < 400; ++run)
	{
		CBossWorld world;
		world.SetGlobalNamed(kBossArrayP2, "[[100 50 0 0 0 0 0] [200 0 50 50 0 0 0] [300 0 0 0 0 50 0]]");
		world.SetGlobalNamed(0xD2E52DAA, "3");
		// 25 % of four notes with nothing carried in is exactly one miss a run.
		ASSERT_EQ(ApplyMisses(world, "#0xD0030031 = 0.0 #0xACD309E4 = 1000.0 #0x05A6AA31 = 0 gem_fraction = 0.0 "
		                             "miss_percent = 25.0")
		              .misses,
		          1);
		// The four notes in array order: green of 100, red and yellow of 200, orange of 300.
		const std::string text = Sustains();
		// rfind from position 0 matches only at the very start of the text, which is the green
		// sustain of the first entry.
		chosen[0] += text.rfind("-1", 0) == 0 ? 1 : 0;
		chosen[1] += text.find("| 0 -1 50") != std::string::npos ? 1 : 0;
		chosen[2] += text.find("| 0 50 -1") != std::string::npos ? 1 : 0;
		chosen[3] += text.find("0 0 0 0 -1") != std::string::npos ? 1 : 0;
	}
	// An even choice gives about 100 of the 400 runs to each note; 50 leaves wide room for chance
	// but fails if a note is hardly ever chosen.
	for (size_t k = 0; k < chosen.size(); ++k)
		EXPECT_GT(chosen[k], 50) << "note " << k;
	// Each run must match one of the four patterns, so a miss placed on an unused fret would leave
	// the sum short.
	EXPECT_EQ(chosen[0] + chosen[1] + chosen[2] + chosen[3], 400);
}

} // namespace BossBattleTests
