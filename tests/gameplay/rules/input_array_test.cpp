/*
 * Checks how script calls turn a flat chart into the rows that note judging reads, and what they
 * do with bad input. The fixture registers the script functions, sets the globals they read and
 * creates the array ia_p1. Fill then feeds it a chart one note at a time, and Entries reads the
 * rows back for comparison with golden ones. The array and its separate count live in script
 * globals, so creation must come first, and later fills in the same world append to what is there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../song_fixture.h"
#include "game/rules/input_arrays.h"
#include "game/rules/player_input_script_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace InputArrayTests
{

using Game::InputEntry;
using ScriptTest::Name;

// Marks a row that has not been filled, and stands as the next time of the last note in a chart.
constexpr int32_t kEmpty = Game::kEmptyInputTime;

// The play window of 0 to 100000 ms is wide enough for the charts below, so a note is refused for
// its time only where a test narrows it.
class CInputArrayWorld : public GameTest::CSongWorld
{
public:
	CInputArrayWorld()
	{
		AddRows(Game::PlayerInputScriptFunctionRows());
		SetGlobal("current_starttime", "0.0");
		SetGlobal("current_endtime", "100000.0");
		SetGlobal("current_difficulty", "expert");
		SetGlobal("current_difficulty2", "expert");
		SetGlobal("ia_status", "{player = 1 hammer_on_tolerance = 120.0}");
		EXPECT_TRUE(Call("InputArrayCreate", "name = ia_p1").result);
	}

	// FillInputArray for each note of the flat chart, in order; the results.
	std::vector<bool> Fill(const char* chart, const char* status = "ia_status")
	{
		SetGlobal("ia_chart", chart);
		std::vector<bool> added;
		const uint32_t size = Script::GetArray(Name("ia_chart"))->GetSize();
		// A chart note takes three elements: time, length and a fret bit pattern. The entry passed
		// on is the index of the time element, so three notes are filled with 0, 3 and 6.
		for (uint32_t i = 0; i < size; i += 3)
		{
			added.push_back(
			    Call("FillInputArray",
			         "player_status = " + std::string(status) +
			             " time = 0.0 song = ia_chart input_array = ia_p1 array_entry = " + std::to_string(i))
			        .result);
		}
		return added;
	}

	// Rows past the count in ia_p1_entry still exist and hold the empty marker, so the count and
	// not the array size bounds the loop.
	std::vector<InputEntry> Entries() const
	{
		std::vector<InputEntry> entries;
		const int32_t count = Script::GetInteger("ia_p1_entry");
		const Script::CArray* array = Script::GetArray(Name("ia_p1"));
		for (int32_t i = 0; i < count; ++i)
		{
			// Row order is time, the lengths for green, red, yellow, blue and orange, the
			// hammer-on flag, then the time of the next note.
			InputEntry entry{};
			for (uint32_t k = 0; k < 8; ++k)
				entry[k] = array->GetArray(static_cast<uint32_t>(i))->GetInteger(k);
			entries.push_back(entry);
		}
		return entries;
	}
};

TEST(InputArray, BuiltFromAChart)
{
	CInputArrayWorld world;
	// green, red 100 ms later, red again, a green+red chord, green, green with the hammer-on bit, yellow without a
	// length 1.5 s later.
	const std::vector<bool> added =
	    world.Fill("[1000 100 1 1100 100 2 1200 100 2 1300 100 3 1400 100 1 1500 100 33 3000 0 4]");
	EXPECT_EQ(added, std::vector<bool>(7, true));
	// Pattern 33 is 32 + 1: green plus bit 5, which flips the flag the rule gives. The last note
	// has length 0, so its row shows no fret at all, though its pattern names yellow.
	const std::vector<InputEntry> golden = {
	    {1000, 100, 0, 0, 0, 0, 0, 1100},
	    {1100, 0, 100, 0, 0, 0, 1, 1200},   // green then red within the tolerance: a hammer-on
	    {1200, 0, 100, 0, 0, 0, 0, 1300},   // the same fret again: no
	    {1300, 100, 100, 0, 0, 0, 0, 1400}, // a chord never is
	    {1400, 100, 0, 0, 0, 0, 1, 1500},   // a single fret after a chord
	    {1500, 100, 0, 0, 0, 0, 1, 3000},   // no by the rule, inverted by bit 5
	    {3000, 0, 0, 0, 0, 0, 0, kEmpty},
	};
	EXPECT_EQ(world.Entries(), golden);
	EXPECT_EQ(Script::GetArray(Name("ia_p1"))->GetArray(7)->GetInteger(0), kEmpty);
}

TEST(InputArray, DoubleNotesOnYellowByDifficulty)
{
	struct SCase
	{
		// Player 2 reads a difficulty global of its own. The fixture leaves the other one at
		// expert, so the easy result in the last case can come from current_difficulty2 alone.
		const char* difficultyGlobal;
		const char* difficulty;
		int player;
		InputEntry entry;
	};
	// A doubled yellow gets red as its partner on easy and blue on medium and expert; both frets
	// carry the full length of 50.
	const SCase cases[] = {
	    {"current_difficulty", "easy", 1, {1000, 0, 50, 50, 0, 0, 0, kEmpty}},
	    {"current_difficulty", "expert", 1, {1000, 0, 0, 50, 50, 0, 0, kEmpty}},
	    {"current_difficulty", "medium", 1, {1000, 0, 0, 50, 50, 0, 0, kEmpty}},
	    {"current_difficulty2", "easy", 2, {1000, 0, 50, 50, 0, 0, 0, kEmpty}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.difficulty);
		CInputArrayWorld world;
		world.SetGlobal(c.difficultyGlobal, c.difficulty);
		world.SetGlobal("dn_status",
		                "{player = " + std::to_string(c.player) + " double_notes = 1 hammer_on_tolerance = 120.0}");
		EXPECT_EQ(world.Fill("[1000 50 4]", "dn_status"), std::vector<bool>{true});
		EXPECT_EQ(world.Entries(), std::vector<InputEntry>{c.entry});
	}
}

TEST(InputArray, DoubleNotesClearTheHammerOn)
{
	CInputArrayWorld world;
	// Doubling happens even with the value 0, so the presence of double_notes decides. ia_status
	// lacks it and keeps single notes single.
	world.SetGlobal("dn_status", "{player = 1 double_notes = 0 hammer_on_tolerance = 120.0}");
	world.Fill("[1000 50 1 1100 50 2]", "dn_status");
	// Red comes 100 ms after green, inside the tolerance of 120, and would be a hammer-on as a
	// single note. Doubled to red and yellow it is a chord, so the flag is 0.
	const std::vector<InputEntry> golden = {
	    {1000, 50, 50, 0, 0, 0, 0, 1100},
	    {1100, 0, 50, 50, 0, 0, 0, kEmpty},
	};
	EXPECT_EQ(world.Entries(), golden);
}

TEST(InputArray, NotesOutsideThePlayWindowAreLeftOut)
{
	CInputArrayWorld world;
	world.SetGlobal("current_starttime", "1100.0");
	world.SetGlobal("current_endtime", "1400.0");
	// Points at the live status that Fill passes by name, so members added later take effect
	// without setting the global again.
	Script::CStruct* phrase = Script::GetStructure(Name("ia_status"));
	// The start of the window is inclusive and its end exclusive: 1100 gets in, 1400 does not.
	EXPECT_EQ(world.Fill("[1000 10 1 1100 10 1 1200 10 1 1300 10 1 1400 10 1]"),
	          (std::vector<bool>{false, true, true, true, false}));
	// The face-off phrase [1200, 1300) narrows it further.
	phrase->AddInteger(0xD95915B8, 1200);
	phrase->AddInteger(0xA96B2CCE, 1300);
	// This fill appends to the rows of the first one, which is why the returned results are
	// compared and not the entries.
	EXPECT_EQ(world.Fill("[1000 10 1 1100 10 1 1200 10 1 1300 10 1 1400 10 1]"),
	          (std::vector<bool>{false, false, true, false, false}));
}

TEST(InputArray, RefusalsAndCapacity)
{
	CInputArrayWorld world;
	EXPECT_FALSE(world.Call("InputArrayCreate", "").result);
	// Missing values, a missing array, a note past the chart's end, a missing chart.
	EXPECT_FALSE(world
	                 .Call("InputArrayAddElement", "name = ia_p1 time = 1 green = 0 red = 0 yellow = 0 blue = 0 "
	                                               "orange = 0 hammer = 0")
	                 .result);
	EXPECT_FALSE(world
	                 .Call("InputArrayAddElement", "name = ia_none time = 1 green = 0 red = 0 yellow = 0 blue = 0 "
	                                               "orange = 0 hammer = 0 next_time = 9")
	                 .result);
	EXPECT_TRUE(world
	                .Call("InputArrayAddElement", "name = ia_p1 time = 1 green = 2 red = 3 yellow = 4 blue = 5 "
	                                              "orange = 6 hammer = 7 next_time = 8")
	                .result);
	// Finding a single row also proves that the refused calls before it added nothing.
	EXPECT_EQ(world.Entries(), (std::vector<InputEntry>{{1, 2, 3, 4, 5, 6, 7, 8}}));
	// One note fills elements 0 to 2, so entry 3 below is the first index past the end.
	world.SetGlobal("ia_chart", "[1000 10 1]");
	EXPECT_FALSE(world
	                 .Call("FillInputArray", "player_status = ia_status time = 0.0 song = ia_chart "
	                                         "input_array = ia_p1 array_entry = 3")
	                 .result);
	EXPECT_FALSE(world
	                 .Call("FillInputArray", "player_status = ia_status time = 0.0 song = ia_nothing "
	                                         "input_array = ia_p1 array_entry = 0")
	                 .result);

	// Creating again empties it; it takes 4,000 entries and no more.
	EXPECT_TRUE(world.Call("InputArrayCreate", "name = ia_p1").result);
	EXPECT_EQ(Script::GetInteger("ia_p1_entry"), 0);
	EXPECT_EQ(Script::GetArray(Name("ia_p1"))->GetArray(0)->GetInteger(0), kEmpty);
	// Just the time is given; the other seven values of each row are zero.
	for (uint32_t i = 0; i < Game::kInputArraySize; ++i)
		ASSERT_TRUE(Game::AddInputArrayEntry(Name("ia_p1"), {static_cast<int32_t>(i)})) << i;
	EXPECT_FALSE(Game::AddInputArrayEntry(Name("ia_p1"), {}));
	// A refused entry must not move the count, or readers that trust it would run past the last
	// row.
	EXPECT_EQ(Script::GetInteger("ia_p1_entry"), static_cast<int32_t>(Game::kInputArraySize));
}

TEST(InputArray, SongArraySetWritesTheFirstSixElements)
{
	CInputArrayWorld world;
	world.SetGlobal("sa_notes", "[[0 0 0 0 0 0 9] [0 0 0 0 0 0 9]]");
	EXPECT_TRUE(world
	                .Call("SongArraySet", "name = sa_notes entry = 1 time = 10 green = 1 red = 2 yellow = 3 "
	                                      "blue = 4 orange = 5")
	                .result);
	const Script::CArray* note = Script::GetArray(Name("sa_notes"))->GetArray(1);
	std::vector<int32_t> values;
	for (uint32_t i = 0; i < 7; ++i)
		values.push_back(note->GetInteger(i));
	// The seventh element keeps its 9, which shows that the write stops after orange.
	EXPECT_EQ(values, (std::vector<int32_t>{10, 1, 2, 3, 4, 5, 9}));
	// The array has rows 0 and 1, so entry 2 is out of range. The call after it names a valid row
	// but lacks the fret values.
	EXPECT_FALSE(world
	                 .Call("SongArraySet", "name = sa_notes entry = 2 time = 10 green = 1 red = 2 yellow = 3 "
	                                       "blue = 4 orange = 5")
	                 .result);
	EXPECT_FALSE(world.Call("SongArraySet", "name = sa_notes entry = 0 time = 10").result);
}

} // namespace InputArrayTests
