/*
 * Checks how song arrays, written as script text, are read by index and walked against the song
 * timer. The tests put an array into a global of a CSongWorld, then read it directly, take a
 * song's end from its charts, or begin an iterator on the global's name and step it. The iterator
 * is handed no time, so a test that needs entries to come due moves the shared song timer with
 * ResetSongTimer first.
 */
#include <vector>

#include "../song_fixture.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"

namespace SongArraysTests
{

using GameTest::CSongWorld;
using ScriptTest::Name;

TEST(SongArrays, OneElementStandsForEveryIndex)
{
	struct SCase
	{
		const char* array;
		uint32_t index;
		// Compared only for integer arrays; the 0 in the nested rows is a filler. Past the end of
		// a longer array the value is 0, as for index 3 of [1 2 3].
		int32_t value;
		// For a nested array this is the first number of the entry, so [[40 1] [50 2]] at 1 gives
		// 50.
		int32_t time;
	};
	const SCase cases[] = {
	    {"[7]", 0, 7, 7},
	    {"[7]", 5, 7, 7},
	    {"[1 2 3]", 1, 2, 2},
	    {"[1 2 3]", 3, 0, 0},
	    {"[[40 1] [50 2]]", 1, 0, 50},
	    {"[[40 1]]", 4, 0, 40},
	    {"[[60] [70 1]]", 0, 0, 60},
	};
	CSongWorld world;
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.array) + " at " + std::to_string(c.index));
		world.SetGlobal("song_array", c.array);
		const Script::CArray& array = *Script::GetArray(Name("song_array"));
		if (array.GetType() == Script::ESymbolType::Integer)
		{
			EXPECT_EQ(Game::SongArrayInteger(array, c.index), c.value);
		}
		EXPECT_EQ(Game::SongEntryTime(array, c.index), c.time);
	}
}

TEST(SongArrays, LastNoteEndTakesTheLatestLastEntry)
{
	struct SCase
	{
		const char* what;
		const char* expert;
		const char* rhythm;
		const char* coop;
		bool coopFlag;
		// The largest start plus length over the last whole entries of the charts that count: 7000
		// + 600 = 7600, beaten by a rhythm chart's 7500 + 900 = 8400. With no whole entry anywhere
		// the result is 2.
		int32_t end;
	};
	const SCase cases[] = {
	    {"no charts", nullptr, nullptr, nullptr, false, 2},
	    {"expert only", "[100 50 1 7000 600 2]", nullptr, nullptr, false, 7600},
	    {"rhythm ends later", "[7000 600 1]", "[7500 900 1]", nullptr, false, 8400},
	    {"co-op not asked for", "[7000 600 1]", nullptr, "[9000 100 1]", false, 7600},
	    {"co-op asked for", "[7000 600 1]", nullptr, "[9000 100 1]", true, 9100},
	    {"shorter than one entry", "[7000 600]", nullptr, nullptr, false, 2},
	    {"empty", "[]", nullptr, nullptr, false, 2},
	    {"a trailing part entry is left out", "[7000 600 1 8000]", nullptr, nullptr, false, 7600},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CSongWorld world;
		world.SetGlobalNamed(Game::kGemStride, "3");
		// A null chart leaves its global undefined, which is a different case from a chart defined
		// as [].
		if (c.expert != nullptr)
			world.SetGlobal("tune_song_expert", c.expert);
		if (c.rhythm != nullptr)
			world.SetGlobal("tune_song_rhythm_expert", c.rhythm);
		if (c.coop != nullptr)
			world.SetGlobal("tune_song_guitarcoop_expert", c.coop);
		EXPECT_EQ(CFuncs::LastNoteEnd("tune", c.coopFlag), c.end);
	}
}

class CFiredEntries final : public Game::IArrayIteratorAction
{
public:
	void Fire(const Script::CArray&, uint32_t index, float) override { fired.push_back(index); }
	std::vector<uint32_t> fired;
};

// The common machine: an entry at the lead-in threshold is skipped, one at the current time fires, entries that
// came due meanwhile catch up within one call (or one per call), and an array with nothing after the lead-in ends
// at once.
TEST(SongArrayIterator, LeadInEdgesAndCatchingUp)
{
	struct SCall
	{
		double timerSeconds;
		std::vector<uint32_t> fired;
		bool finished;
	};
	struct SCase
	{
		const char* what;
		const char* array;
		uint32_t stride;
		double startSeconds;
		// In milliseconds, taken back from the start time: a start at 0.3 s with 100 gives a
		// threshold of 200, so entries 100 and 200 are skipped and 300 fires. A value larger than
		// the start time skips nothing here.
		float skipLeadIn;
		bool onePerCall;
		std::vector<SCall> calls;
	};
	const SCase cases[] = {
	    {"three entries come due between two calls",
	     "[100 200 300 400]",
	     1,
	     0.0,
	     0.0f,
	     false,
	     {{0.0, {}, false}, {0.35, {0, 1, 2}, false}, {0.4, {3}, true}}},
	    {"the same, one per call",
	     "[100 200 300 400]",
	     1,
	     0.0,
	     0.0f,
	     true,
	     {{0.0, {}, false}, {0.35, {0}, false}, {0.35, {1}, false}, {0.35, {2}, false}, {0.35, {}, false}}},
	    {"at the threshold skipped, later ones due at once",
	     "[100 200 300]",
	     1,
	     0.3,
	     100.0f,
	     false,
	     {{0.3, {2}, true}}},
	    {"a late start catches up", "[100 200 300]", 1, 0.25, 1000.0f, false, {{0.25, {0, 1}, false}}},
	    {"a single element is entry 0's time", "[250]", 1, 0.25, 10.0f, false, {{0.25, {0}, true}}},
	    {"flat entries advance by the stride; a part entry is not counted",
	     "[100 1 1 200 1 1 300]",
	     3,
	     0.25,
	     1000.0f,
	     false,
	     {{0.25, {0, 3}, true}}},
	    {"all within the lead-in", "[100 200]", 1, 0.5, 100.0f, false, {{0.5, {}, true}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CSongWorld world;
		world.SetGlobal("walked", c.array);
		CFuncs::ResetSongTimer(c.startSeconds);
		Game::SArrayIterator iterator;
		// Beginning succeeds even when the lead-in covers the whole array; that walk reports its
		// end from the first step instead.
		EXPECT_TRUE(
		    Game::BeginArrayIterator(iterator, Name("walked"), c.stride, false, 0.0f, c.skipLeadIn, c.onePerCall));
		CFiredEntries action;
		for (const SCall& call : c.calls)
		{
			SCOPED_TRACE(call.timerSeconds);
			CFuncs::ResetSongTimer(call.timerSeconds);
			// Emptied before each step, so the comparison sees only what this call fired. The
			// indices are element positions, not entry numbers: with stride 3 the second entry is
			// 3.
			action.fired.clear();
			EXPECT_EQ(Game::StepArrayIterator(iterator, action), call.finished);
			EXPECT_EQ(action.fired, call.fired);
		}
	}
}

TEST(SongArrayIterator, MissingOrEmptyArraysEndAtOnce)
{
	CSongWorld world;
	world.SetGlobal("empty_walk", "[]");
	for (const char* name : {"empty_walk", "no_such_array"})
	{
		SCOPED_TRACE(name);
		Game::SArrayIterator iterator;
		EXPECT_FALSE(Game::BeginArrayIterator(iterator, Name(name), 1, false, 0.0f, 0.0f, false));
		CFiredEntries action;
		// Stepping an iterator that failed to begin is allowed: it reports the end and fires
		// nothing.
		EXPECT_TRUE(Game::StepArrayIterator(iterator, action));
		EXPECT_TRUE(action.fired.empty());
	}
}

TEST(SongArrayIterator, AnArrayGoneDuringTheWalkEndsIt)
{
	CSongWorld world;
	world.SetGlobal("vanishing", "[100 200]");
	Game::SArrayIterator iterator;
	ASSERT_TRUE(Game::BeginArrayIterator(iterator, Name("vanishing"), 1, false, 0.0f, 0.0f, false));
	CFiredEntries action;
	EXPECT_FALSE(Game::StepArrayIterator(iterator, action));
	// The name stays defined but now holds another, shorter array. At 1.0 s its entry at 100 ms
	// would be due, so the empty list shows that the walk ended rather than carried on with the
	// new contents.
	world.SetGlobal("vanishing", "[100]");
	CFuncs::ResetSongTimer(1.0);
	EXPECT_TRUE(Game::StepArrayIterator(iterator, action));
	EXPECT_TRUE(action.fired.empty());
}

} // namespace SongArraysTests
