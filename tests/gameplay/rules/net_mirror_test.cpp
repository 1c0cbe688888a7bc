// Player 2 of a network game from the other machine's outcomes, and the local player's outcomes that go to it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/net_mirror.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace NetMirrorTests
{

constexpr uint32_t kBossArrayP2 = 0x24355362;
constexpr uint32_t kBossCount = 0xD2E52DAA;
constexpr uint32_t kBossPosition = 0x33FE9EEF;
constexpr uint32_t kWhammyScale = 0xB478C206;
constexpr uint32_t kMirrorFlag = 0xD0A7147D;

// Every broadcast of player 2's judging events as "<event>:<array_entry>", and the frets of each "hit_notep2".
class CPlayer2Events final : public Obj::CEventListener
{
public:
	CPlayer2Events() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override
	{
		int32_t entry = -1;
		if (const Script::CStruct* data = event.GetData())
			data->GetInteger(Crc::GenerateChecksumValue("array_entry"), &entry);
		for (const char* known : {"hit_notesp2", "hit_notep2", "unnecessary_notep2", "star_miss_notep2"})
		{
			if (event.GetType() == Crc::GenerateChecksumValue(known))
				heard += std::string(known) + ":" + std::to_string(entry) + " ";
		}
	}
	std::string heard;
};

// What the local player's judging sends, as "<event>:<value>:<extra>".
class CSentEvents final : public Game::IGameNetwork
{
public:
	bool InInternetMode(Script::CScript*) override { return inGame; }
	void SendEvent(Game::ENetGameEvent event, int32_t value, int32_t extra) override
	{
		sent +=
		    std::to_string(static_cast<int>(event)) + ":" + std::to_string(value) + ":" + std::to_string(extra) + " ";
	}
	bool inGame = true;
	std::string sent;
};

class CMirrorWorld : public GameTest::CSongWorld
{
public:
	CMirrorWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		ownedTracker = std::make_unique<Obj::CTracker>();
		trackerPlug.target = ownedTracker.get();
		listener.emplace();
		listener->Register(ownedTracker.get(), nullptr);
		network.target = &sent;
		SetGlobal("current_difficulty", "easy");
		SetGlobal("points_per_note", "{easy = 10}");
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("disable_note_input", "0");
		SetGlobal("boss_pattern", "0x10000");
		SetGlobal("boss_strum", "1");
		SetGlobalNamed(kBossPosition, "0");
		SetGlobalNamed(kMirrorFlag, "1");
		SetGlobal("player1_status",
		          "{player = 1 controller = 0 check_time_early = 0.1 check_time_late = 0.1 current_run = 0}");
		SetGlobal("player2_status", "{player = 2 controller = 5 check_time_early = 0.1 check_time_late = 0.1 "
		                            "current_run = 3 score = 40}");
		// Player 2's notes at 1, 2 and 3 s: green held 1 s, red, then yellow.
		const char* notes = "[[1000 1000 0 0 0 0 0 0] [2000 0 100 0 0 0 0 0] [3000 0 0 100 0 0 0 0]]";
		SetGlobal("input_arrayp1", notes);
		SetGlobal("input_arrayp2", notes);
		SetGlobalNamed(kBossArrayP2, "[[1000 1000 0 0 0 0 0] [2000 0 100 0 0 0 0] [3000 0 0 100 0 0 0]]");
		SetGlobalNamed(kBossCount, "3");
	}
	~CMirrorWorld()
	{
		listener.reset();
		ownedTracker.reset();
	}

	void StartJudging(double seconds)
	{
		CFuncs::ResetSongTimer(seconds);
		ASSERT_TRUE(Call("RaduraInputLogicInit", "player_status = player1_status").result);
		ASSERT_TRUE(Call("RaduraInputLogicInit", "player_status = player2_status").result);
	}

	// Sustain `fret` (1 green ... 5 orange) of boss entry `entry`.
	static int32_t BossSustain(uint32_t entry, uint32_t fret)
	{
		const Script::CArray* boss = Script::GetArray(kBossArrayP2);
		return boss->GetArray(entry)->GetInteger(fret);
	}

	CSentEvents sent;
	std::unique_ptr<Obj::CTracker> ownedTracker;
	std::optional<CPlayer2Events> listener;
};

// A remote hit shows player 2's hit: one event for the note, one per sustained fret, each fret's pulse armed; the
// score and streak stay as the other machine keeps them. A note player 2 does not have shows nothing.
TEST(NetMirrorTest, RemoteHitShowsTheHitWithoutScoring)
{
	struct SCase
	{
		const char* notes;
		int note;
		const char* heard;
		std::vector<int> armed;
	};
	const SCase cases[] = {
	    {"[[1000 100 0 100 0 0 0 0]]", 0, "hit_notesp2:0 hit_notep2:0 hit_notep2:0 ", {0, 2}},
	    {"[[1000 0 0 0 0 0 0 0]]", 0, "hit_notesp2:0 ", {}},
	    {"[[1000 100 0 0 0 0 0 0]]", 4, "", {}},
	    {"[[1000 100 0 0 0 0 0 0]]", -1, "", {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.notes) + " note " + std::to_string(c.note));
		CMirrorWorld world;
		world.SetGlobal("input_arrayp2", c.notes);
		world.StartJudging(0.0);
		CFuncs::RemoteHitNote(world.game, c.note);
		EXPECT_EQ(world.listener->heard, c.heard);
		EXPECT_EQ(world.pulseArms.armed, c.armed);
		EXPECT_EQ(GameTest::StatusInteger("player2_status", "current_run"), 3);
		EXPECT_EQ(GameTest::StatusInteger("player2_status", "score"), 40);
	}
}

// A remote miss makes the local copy of player 2 miss too: each miss marks the next note beyond the early window
// once, the first note of the song too (strummed: the boss strums it with no frets; else it is not played); with none
// left it is an over-strum of player 2. A miss while the missed note's sustain runs only ends the boss's hold.
TEST(NetMirrorTest, RemoteMissesMarkEachLaterNoteOnce)
{
	CMirrorWorld world;
	world.StartJudging(0.5);
	CFuncs::RemoteMissNote(world.game, 0, true);
	// The song's first note is marked like any other: it used to count as marked already, so the local copy always
	// played it, and its button lit on both machines with nobody playing.
	EXPECT_EQ(CMirrorWorld::BossSustain(0, 1), -1) << "the green note of entry 0 strums empty";
	CFuncs::RemoteMissNote(world.game, 1, false);
	EXPECT_EQ(CMirrorWorld::BossSustain(1, 2), -2) << "the red note of entry 1 is not played";
	CFuncs::RemoteMissNote(world.game, 2, true);
	EXPECT_EQ(CMirrorWorld::BossSustain(2, 3), -1);
	EXPECT_EQ(world.listener->heard, "");
	CFuncs::RemoteMissNote(world.game, 3, true);
	EXPECT_EQ(CMirrorWorld::BossSustain(0, 1), -1);
	EXPECT_EQ(CMirrorWorld::BossSustain(1, 2), -2);
	EXPECT_EQ(CMirrorWorld::BossSustain(2, 3), -1);
	EXPECT_NE(world.listener->heard.find("unnecessary_notep2"), std::string::npos) << "nothing left to mark";
	EXPECT_EQ(Script::GetInteger("boss_pattern"), 0x10000);

	CMirrorWorld held;
	held.SetGlobalNamed(kWhammyScale, "1.0");
	held.StartJudging(1.5);
	CFuncs::RemoteMissNote(held.game, 0, true);
	EXPECT_EQ(Script::GetInteger("boss_pattern"), 0) << "the green hold of note 0 runs to 2 s";
	EXPECT_EQ(Script::GetInteger("boss_strum"), 1);
	EXPECT_EQ(CMirrorWorld::BossSustain(1, 2), 100) << "no later note is marked";
	EXPECT_EQ(CMirrorWorld::BossSustain(2, 3), 100);
}

// Player 2's frets are the boss input's: the local copy plays every note no remote miss has marked, and a miss comes
// only after its note was due, so the note at hand (the song's first, or the next when the miss comes late) is played
// and its frets held down for the boss's cutoff: with nobody playing, its button showed pressed on both machines for a
// second or more. Now the miss of the note the local copy holds lets its frets go at once; any other note's frets
// stay, and the later note is still marked.
TEST(NetMirrorTest, RemoteMissOfTheHeldNoteLetsItsFretsGo)
{
	struct SCase
	{
		const char* what;
		int missed;
		int32_t pattern;
	};
	const SCase cases[] = {
	    {"the held red note missed", 1, 0},
	    {"an earlier note missed", 0, 0x1000},
	    {"a later note missed (this machine behind)", 2, 0x1000},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CMirrorWorld world;
		// The boss input published entry 1 (red, at 2 s) and holds its fret.
		world.SetGlobal("boss_pattern", "0x1000");
		world.SetGlobalNamed(kBossPosition, "1");
		world.StartJudging(2.2);
		CFuncs::RemoteMissNote(world.game, c.missed, false);
		EXPECT_EQ(Script::GetInteger("boss_pattern"), c.pattern);
		EXPECT_EQ(CMirrorWorld::BossSustain(2, 3), -2) << "the yellow note of entry 2 is still marked";
	}
}

// A remote release ends the boss's hold only for the boss's current note and only while its sustain runs.
TEST(NetMirrorTest, RemoteReleaseEndsOnlyTheCurrentHold)
{
	struct SCase
	{
		const char* what;
		const char* position;
		int entry;
		double seconds;
		int32_t pattern;
	};
	const SCase cases[] = {
	    {"the current note, held", "0", 0, 1.5, 0},
	    {"another note than the boss's", "1", 0, 1.5, 0x10000},
	    {"the hold is over", "0", 0, 2.5, 0x10000},
	    {"an entry beyond the array", "7", 7, 1.5, 0x10000},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CMirrorWorld world;
		world.SetGlobalNamed(kWhammyScale, "1.0");
		world.SetGlobalNamed(kBossPosition, c.position);
		world.StartJudging(c.seconds);
		CFuncs::RemoteHoldRelease(world.game, c.entry);
		EXPECT_EQ(Script::GetInteger("boss_pattern"), c.pattern);
	}
}

// The local player's misses go to the other machine while it plays player 2 from its own notes (the mirror flag),
// unless it shows no highway of that player or no network game runs; player 2's own outcomes never go.
TEST(NetMirrorTest, LocalMissesAreSentToTheOtherMachine)
{
	struct SCase
	{
		const char* what;
		const char* mirror;
		bool solo;
		bool inGame;
		const char* sent;
	};
	const SCase cases[] = {
	    {"mirrored", "1", false, true, "1:0:0 1:1:0 1:2:0 "},
	    {"not mirrored", "0", false, true, ""},
	    {"player 2 on the solo highway", "1", true, true, ""},
	    {"no network game", "1", false, false, ""},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CMirrorWorld world;
		world.SetGlobalNamed(kMirrorFlag, c.mirror);
		world.sent.inGame = c.inGame;
		if (c.solo)
			world.SetGlobal("player2_status", "{player = 2 controller = 5 highway_layout = solo_highway}");
		world.StartJudging(0.0);
		CFuncs::ResetSongTimer(5.0);
		for (int frame = 0; frame < 4; ++frame)
		{
			world.Call("RaduraInputLogicPerFrame", "player = 1");
			world.Call("RaduraInputLogicPerFrame", "player = 2");
		}
		EXPECT_EQ(world.sent.sent, c.sent);
	}
}

} // namespace NetMirrorTests
