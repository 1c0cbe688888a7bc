/*
 * Checks the two per-frame face-off steps: one writes the bounds of the current phrase into a
 * player's status, the other mutes a player through his status volume. Each test seeds script
 * globals with phrase lists and a next event time, sets the song clock, runs one frame and reads
 * the globals and status structures back. The steps keep their progress in those globals, so
 * frames within a test build on each other and must run in rising song time.
 */
#include <string>

#include "../song_fixture.h"
#include "core/crc.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"

namespace FaceoffTests
{

using namespace Crc::literals;

using GameTest::CSongWorld;
using GameTest::StatusIntegerNamed;

// Player 1's and player 2's globals of the phrase step: time offset, next event, phrase index, phrases, count.
struct SPlayerGlobals
{
	// Checksums of script globals, not their values. inPhrase is 0 in the phrase sets, which have
	// no such global, and SetPlayer then skips it.
	uint32_t offset, next, index, phrases, count, inPhrase;
};
constexpr SPlayerGlobals kPhrase[2] = {
    {0xC2CEF370, 0xC47733B4, 0x6EC495CF, 0x94BE6E12, 0x6C9AA7CF, 0},
    {0x5BC7A2CA, 0x5D7E620E, 0xF7CDC475, 0x0DB73FA8, 0xF593F675, 0},
};
constexpr SPlayerGlobals kVolume[2] = {
    {0x94AD9EE9, 0x0DDBF151, 0xDDEE70DB, 0x4417D427, 0x20059D37, 0xCDF583D0},
    {0x0DA4CF53, 0x94D2A0EB, 0x44E72161, 0xDD1E859D, 0xB90CCC8D, 0x54FCD26A},
};
constexpr uint32_t kPhraseStart = 0xD95915B8;
constexpr uint32_t kPhraseEnd = 0xA96B2CCE;
constexpr uint32_t kSavedVolume = 0x9C77E2D1;

// Puts one player's step at its start: offset and index 0, and the given next event in
// milliseconds. count is passed apart from the phrase list, so a case can claim more phrases than
// the list holds.
void SetPlayer(CSongWorld& world, const SPlayerGlobals& globals, const char* phrases, int count, int next)
{
	world.SetGlobalNamed(globals.offset, "0");
	world.SetGlobalNamed(globals.next, std::to_string(next));
	world.SetGlobalNamed(globals.index, "0");
	world.SetGlobalNamed(globals.phrases, phrases);
	world.SetGlobalNamed(globals.count, std::to_string(count));
	if (globals.inPhrase != 0)
		world.SetGlobalNamed(globals.inPhrase, "0");
}

// The face-off steps at one song time (the frame adds nothing: the frame length is 0).
void FrameAt(CSongWorld& world, int timeMs)
{
	world.clock.gameFrameLength = 0.0f;
	CFuncs::ResetSongTimer(timeMs * 0.001);
	EXPECT_TRUE(world.Frame());
}

TEST(FaceoffPhrases, APhraseSetsItsBoundsOnceAndTheLastGoesQuiet)
{
	struct SStep
	{
		int timeMs;
		int start, end; // the status keys afterwards (-1: untouched)
		int next, index;
	};
	// At 1000 the phrase [1000 500] writes 1000 and 1000 + 500, and its end becomes the next
	// event. Passing that end at 1500 writes the same bounds again and moves the index on. At 3300
	// both the start (3000) and the end (3200) of the second phrase are overdue and are handled in
	// one frame; 1000000 then stands as the next event because no phrase is left.
	const SStep steps[] = {
	    {900, -1, -1, 1000, 0},      {1000, 1000, 1500, 1500, 0},    {1200, -1, -1, 1500, 0},
	    {1500, 1000, 1500, 3000, 1}, {3300, 3000, 3200, 1000000, 2}, {5000, -1, -1, 1000000, 2},
	};
	CSongWorld world;
	world.SetGlobal("faceoff_enabled", "1");
	world.SetGlobal("player1_status", "{radura_volume = 100}");
	world.SetGlobal("player2_status", "{radura_volume = 100}");
	SetPlayer(world, kPhrase[0], "[[1000 500] [3000 200]]", 2, 1000);
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(step.timeMs);
		// Marks the keys so that a step that sets them again shows.
		Script::GetStructure("player1_status")->AddInteger(kPhraseStart, -1);
		Script::GetStructure("player1_status")->AddInteger(kPhraseEnd, -1);
		FrameAt(world, step.timeMs);
		EXPECT_EQ(StatusIntegerNamed("player1_status", kPhraseStart), step.start);
		EXPECT_EQ(StatusIntegerNamed("player1_status", kPhraseEnd), step.end);
		EXPECT_EQ(Script::GetInteger(kPhrase[0].next), step.next);
		EXPECT_EQ(Script::GetInteger(kPhrase[0].index), step.index);
	}
}

TEST(FaceoffPhrases, EntryFormsAndStepsThatCannotProgress)
{
	struct SCase
	{
		const char* what;
		const char* phrases;
		int count;
		int next;
		int timeMs;
		int start, end, nextAfter, indexAfter;
	};
	// In the first case 2000 serves twice, giving the end 2000 + 2000 = 4000. In the third the
	// count says 3 but the list has one phrase: after its end at 150 the index is 1, nothing is
	// found there, and the next event becomes 1000000 with the index left at 1.
	const SCase cases[] = {
	    {"a single element stands for start and length", "[[2000]]", 1, 2000, 2500, 2000, 4000, 4000, 0},
	    {"a next event before the phrase's start ends the step", "[[1000 500]]", 1, 500, 600, -1, -1, 500, 0},
	    {"an index past the phrases ends the step", "[[100 50]]", 3, 100, 400, 100, 150, 1000000, 1},
	    {"several phrases passed in one frame", "[[100 50] [200 50] [300 50]]", 3, 100, 1000, 300, 350, 1000000, 3},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CSongWorld world;
		world.SetGlobal("faceoff_enabled", "1");
		world.SetGlobal("player1_status", "{}");
		SetPlayer(world, kPhrase[0], c.phrases, c.count, c.next);
		FrameAt(world, c.timeMs);
		EXPECT_EQ(StatusIntegerNamed("player1_status", kPhraseStart, -1), c.start);
		EXPECT_EQ(StatusIntegerNamed("player1_status", kPhraseEnd, -1), c.end);
		EXPECT_EQ(Script::GetInteger(kPhrase[0].next), c.nextAfter);
		EXPECT_EQ(Script::GetInteger(kPhrase[0].index), c.indexAfter);
	}
}

TEST(FaceoffPhrases, ASoloHighwayLeavesPlayerTwoAlone)
{
	for (const char* layout : {"solo_highway", "faceoff_highway"})
	{
		SCOPED_TRACE(layout);
		CSongWorld world;
		world.SetGlobal("faceoff_enabled", "1");
		// The layout is read from player 1's status but decides whether player 2's steps run;
		// player 2's own status stays empty.
		world.SetGlobal("player1_status", std::string("{highway_layout = ") + layout + "}");
		world.SetGlobal("player2_status", "{}");
		SetPlayer(world, kPhrase[0], "[[1000 500]]", 1, 1000);
		SetPlayer(world, kPhrase[1], "[[1000 500]]", 1, 1000);
		SetPlayer(world, kVolume[0], "[[1000 500]]", 1, 900);
		SetPlayer(world, kVolume[1], "[[1000 500]]", 1, 900);
		FrameAt(world, 1100);
		const bool solo = std::string(layout) == "solo_highway";
		EXPECT_EQ(Script::GetInteger(kPhrase[0].next), 1500);
		EXPECT_EQ(Script::GetInteger(kPhrase[1].next), solo ? 1000 : 1500);
		EXPECT_EQ(Script::GetInteger(kVolume[0].inPhrase), 1);
		EXPECT_EQ(Script::GetInteger(kVolume[1].inPhrase), solo ? 0 : 1);
	}
}

TEST(FaceoffVolumes, ThePlayerOutOfHisPhraseIsMuted)
{
	struct SStep
	{
		int timeMs;
		int volume1, saved1, volume2, saved2;
		int updates; // UpdateRaduraVolume calls so far
	};
	// Player 1 plays 1000-2000, player 2 plays 3000-4000.
	const SStep steps[] = {
	    {500, 100, 0, 100, 0, 0},  {1500, 100, 0, 0, 100, 1}, {2500, 100, 0, 0, 100, 2},
	    {3500, 0, 100, 100, 0, 3}, {4500, 0, 100, 100, 0, 4},
	};
	CSongWorld world;
	world.PlugInFakes();
	world.SetGlobal("faceoff_enabled", "1");
	world.SetGlobal("player1_status", "{radura_volume = 100}");
	world.SetGlobal("player2_status", "{radura_volume = 100}");
	SetPlayer(world, kVolume[0], "[[1000 1000]]", 1, 999);
	SetPlayer(world, kVolume[1], "[[3000 1000]]", 1, 2999);
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(step.timeMs);
		FrameAt(world, step.timeMs);
		EXPECT_EQ(StatusIntegerNamed("player1_status", "radura_volume"_crc), step.volume1);
		EXPECT_EQ(StatusIntegerNamed("player1_status", kSavedVolume, 0), step.saved1);
		EXPECT_EQ(StatusIntegerNamed("player2_status", "radura_volume"_crc), step.volume2);
		EXPECT_EQ(StatusIntegerNamed("player2_status", kSavedVolume, 0), step.saved2);
		EXPECT_EQ(world.callOuts.volumes, step.updates);
	}
}

TEST(FaceoffVolumes, TheSwitchOffGlobalStopsTheStep)
{
	CSongWorld world;
	world.PlugInFakes();
	world.SetGlobal("faceoff_enabled", "1");
	// Set to 1, this global holds back the volume step. Song time 1500 is where the same phrases
	// mute player 2 in the test above, so here an unchanged flag and no update call show that the
	// step did not run.
	world.SetGlobalNamed(0x420E6CCE, "1");
	world.SetGlobal("player1_status", "{radura_volume = 100}");
	world.SetGlobal("player2_status", "{radura_volume = 100}");
	SetPlayer(world, kVolume[0], "[[1000 1000]]", 1, 999);
	SetPlayer(world, kVolume[1], "[[3000 1000]]", 1, 2999);
	FrameAt(world, 1500);
	EXPECT_EQ(Script::GetInteger(kVolume[0].inPhrase), 0);
	EXPECT_EQ(world.callOuts.volumes, 0);
}

} // namespace FaceoffTests
