// Note holds: which frets keep a hold, early release and its mute, the ticks paid while held and at the end, the
// over-strum, the mirrored player 2, the whammy-bar elements and the flagged song's rule.
#include <gtest/gtest.h>
#include <memory>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/note_hold.h"
#include "game/rules/score.h"
#include "game/rules/score_script_functions.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace NoteHoldTests
{

using GameTest::StatusInteger;

// Each fret owns one hex digit, so a chord is the OR of its frets: G | Y is 0x10100. The higher a
// fret sits on the neck, the smaller its value, so for yellow (0x100) the lower frets are the
// larger bits G and R.
constexpr int32_t G = 0x10000, R = 0x1000, Y = 0x100, B = 0x10, O = 0x1;

// The whammy events as "whammy_onp1(time)" / "whammy_offp1(time,finished)".
class CWhammyEvents final : public Obj::CEventListener
{
public:
	// The listener takes broadcasts only, so OnEvent stays empty and the text in heard comes from
	// OnBroadcast alone.
	CWhammyEvents() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override
	{
		const Script::CStruct* data = event.GetData();
		// An event carries only the checksum of its name, so the names are hashed and compared to
		// get readable text back. Events outside these four leave no trace in heard.
		for (const char* name : {"whammy_onp1", "whammy_offp1", "whammy_onp2", "whammy_offp2"})
		{
			if (event.GetType() != Crc::GenerateChecksumValue(name))
				continue;
			heard += name;
			// The time is cut to whole milliseconds, and -1 stands for an event without one. The
			// finished part is written only when the event has that key, so a start reads
			// "whammy_onp1(600)" and an end "whammy_offp1(900,0)".
			heard += "(" + std::to_string(static_cast<int>(
			                   Script::Lib::ReadFloat(data, Crc::GenerateChecksumValue("time"), -1.0f)));
			if (Script::Lib::Has(data, Crc::GenerateChecksumValue("finished")))
				heard +=
				    "," + std::to_string(Script::Lib::ReadInteger(data, Crc::GenerateChecksumValue("finished"), -1));
			heard += ") ";
		}
	}
	std::string heard;
};

// Stands in for the screen: the test decides through existing which ids are there, and reads from
// lit and killed what the hold code asked for, in call order. Without it as target the world
// behaves as having no screen elements.
class CFakeElements final : public Game::INoteHoldElements
{
public:
	bool HasElements() override { return true; }
	bool ElementExists(uint32_t id) override { return existing.count(id) != 0; }
	void LightWhammyBar(uint32_t id, float property) override { lit.push_back({id, property}); }
	void KillWhammyBar(uint32_t id) override { killed.push_back(id); }

	std::set<uint32_t> existing;
	std::vector<std::pair<uint32_t, float>> lit;
	std::vector<uint32_t> killed;
};

// A song with one green note at 1000 ms and its clock standing on that note. A test presses frets
// with Hold, starts the hold with Init and then steps it with Frame until that returns false.
class CHoldWorld : public GameTest::CSongWorld
{
public:
	CHoldWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		PlugInFakes();
		ownedTracker = std::make_unique<Obj::CTracker>();
		tracker = ownedTracker.get();
		trackerPlug.target = tracker;
		listener.emplace();
		listener->Register(tracker, nullptr);
		manager = &padManager;
		input = manager;
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("current_difficulty", "easy");
		SetGlobal("current_difficulty2", "easy");
		SetGlobal("disable_note_input", "0");
		SetGlobal("current_deltatime", "0.1");
		SetStatus("player1_status", "player = 1");
		SetStatus("player2_status", "player = 2");
		SetGlobal("input_arrayp1", "[[1000 600 0 0 0 0 0 0]]");
		SetGlobal("button_up_pixel_arrayp1", "[0.0 0.0 0.0 0.0 0.0]");
		// A beat of 500 ms at 5 ticks a beat: one tick per 100 ms frame.
		SetGlobalNamed(0x11E418FD, "{easy = 5.0}");
		SetGlobalNamed(0x8B96B70B, "300.0"); // short holds are below 300 ms
		SetGlobalNamed(0x98F90B41, "50.0");  // and mute when released with more than 50% left
		SetGlobalNamed(0xBBD4ACF8, "25.0");  // others with more than 25%
		SetGlobalNamed(0xBDA1D29B, "8.0");   // the button press value
		// The crowd meter's hold increase.
		SetGlobal("health_scale", "2.0");
		// The normal and the star change are equal, so a raised crowd shows as health going from
		// 1.0 to 1.125 in either case.
		SetGlobal("health_change_good_easy", "0.125");
		SetGlobal("health_change_star_easy", "0.125");
		SetGlobal("crowd_medium_good", "1.5");
		SetGlobal("current_crowd", "1.0");
		EXPECT_TRUE(Call("CrowdReset", "").result);
		// The most ticks note entry 0 may pay, set for both players (index 0 is player 1). A hold
		// kept to its end pays up to this figure, so it decides the final score.
		Game::MutableScoredNotes(game, 0).maxHoldTicks[0] = 7.0f;
		Game::MutableScoredNotes(game, 1).maxHoldTicks[0] = 7.0f;
		CFuncs::ResetSongTimer(1.0);
	}
	~CHoldWorld()
	{
		// The listener is registered with the tracker, so it has to go while the tracker still
		// exists.
		listener.reset();
		ownedTracker.reset();
	}

	// Writes the whole status anew, so keys set earlier are lost. The extra keys come last, and
	// cases rely on a repeated key such as current_run = 10 replacing the default. Both players
	// sit on controller 0, which lets Hold press frets for player 2 too.
	void SetStatus(const char* name, const std::string& extra)
	{
		SetGlobal(name, "{controller = 0 current_run = 0 score = 0.0 playline_song_beat_time = 500.0 whammy_on = 0 "
		                "radura_volume = 100 current_health = 1.0 " +
		                    extra + "}");
	}
	// Frets held on controller 0, a gamepad (green, red, yellow, blue, orange in bytes 14, 12, 13, 15, 10).
	void Hold(int32_t pattern)
	{
		Inp::PadState& state = manager->GetPad(0)->GetState();
		state.analogue.fill(0);
		// The two arrays are read in step, so their order must match: pattern 0x10100 puts 255 in
		// bytes 14 and 13 and leaves the other frets at 0.
		constexpr int kBytes[5] = {14, 12, 13, 15, 10};
		constexpr int32_t kFrets[5] = {G, R, Y, B, O};
		for (int k = 0; k < 5; ++k)
			state.analogue[kBytes[k]] = (pattern & kFrets[k]) != 0 ? 255 : 0;
	}
	// The time is the length of the hold in milliseconds, not its place in the song; the entry is
	// fixed at 0, the only note in the default array. The result tells whether the hold was
	// started.
	bool Init(int32_t pattern, float timeMs, int player = 1)
	{
		const std::string args = "player = " + std::to_string(player) + " player_status = player" +
		                         std::to_string(player) + "_status array_entry = 0 time = " + std::to_string(timeMs) +
		                         " song = some_song pattern = " + std::to_string(pattern);
		return Call("CheckNoteHoldInit", args).result;
	}
	// One frame at `seconds` of song time.
	bool Frame(double seconds, int player = 1)
	{
		// The song time is set outright while current_deltatime stays at 0.1, so callers step by
		// 0.1 s to keep the two in agreement. True means the hold goes on.
		CFuncs::ResetSongTimer(seconds);
		return Call("CheckNoteHoldPerFrame", "player = " + std::to_string(player)).result;
	}
	static float StatusFloat(const char* status, const char* key)
	{
		// Starts at -1 so that a value that was not read cannot pass for a score of 0.
		float value = -1.0f;
		Script::GetStructure(status)->GetFloat(Crc::GenerateChecksumValue(key), &value);
		return value;
	}

	std::unique_ptr<Obj::CTracker> ownedTracker;
	Obj::CTracker* tracker = nullptr;
	Inp::Manager* manager = nullptr;
	std::optional<CWhammyEvents> listener;
};

// Each case starts a hold and runs a single frame, then checks both the verdict and the drawn
// buttons.
TEST(NoteHoldTest, WhichFretsKeepAHold)
{
	struct SCase
	{
		const char* name;
		int32_t pattern;
		int32_t held;
		const char* status; // more status keys
		bool noteInput;
		bool keeps;
		int32_t pressed; // the frets whose buttons are pressed down after the frame
	};
	// While the hold lasts, only the note's own frets are shown pressed: yellow held with green
	// and red gives Y. Once it ends, the frets really held are shown, as in Y | B. The string mask
	// 0x1000 takes red away before the check, so that case ends like an empty hand.
	const SCase cases[] = {
	    {"the note's fret", G, G, "", true, true, G},
	    {"lower frets beside a single fret", Y, Y | G | R, "", true, true, Y},
	    {"a higher fret ends a single-fret hold", Y, Y | B, "", true, false, Y | B},
	    {"nothing held", Y, 0, "", true, false, 0},
	    {"a chord held exactly", G | Y, G | Y, "", true, true, G | Y},
	    {"a chord with a fret more", G | Y, G | R | Y, "", true, false, G | R | Y},
	    {"a chord with a fret less", G | Y, Y, "", true, false, Y},
	    {"a broken string is not held", R, R, "broken_string_mask = 0x1000", true, false, 0},
	    {"note input off", G, G, "", false, false, 0},
	};
	for (const SCase& c : cases)
	{
		CHoldWorld world;
		world.SetStatus("player1_status", std::string("player = 1 ") + c.status);
		world.SetGlobal("disable_note_input", c.noteInput ? "0" : "1");
		world.Hold(c.held);
		ASSERT_TRUE(world.Init(c.pattern, 1000.0f)) << c.name;
		EXPECT_EQ(world.Frame(1.1), c.keeps) << c.name;
		constexpr int32_t kFrets[5] = {G, R, Y, B, O};
		for (uint32_t k = 0; k < 5; ++k)
			EXPECT_EQ(Script::GetArray("button_up_pixel_arrayp1")->GetFloat(k),
			          (c.pressed & kFrets[k]) != 0 ? 8.0f : 0.0f)
			    << c.name << " fret " << k;
	}
}

TEST(NoteHoldTest, AnEarlyReleaseMutesTheGuitarALateOneRaisesTheCrowd)
{
	struct SCase
	{
		const char* name;
		float totalMs;
		int framesHeld; // 100 ms each before the release
		bool muted;
		const char* heard;
	};
	// A 1000 ms hold mutes with more than 25% left, so 300 ms does and 200 ms does not. A 200 ms
	// hold is short and needs more than 50%: 100 ms is exactly half, which is not enough.
	const SCase cases[] = {
	    {"long, released at once", 1000.0f, 0, true, "whammy_offp1(1000,0) "},
	    {"long, released with 30% left", 1000.0f, 7, true, "whammy_offp1(300,0) "},
	    {"long, released with 20% left", 1000.0f, 8, false, "whammy_offp1(200,0) "},
	    {"short, released at once", 200.0f, 0, true, "whammy_offp1(200,0) "},
	    {"short, released with half left", 200.0f, 1, false, "whammy_offp1(100,0) "},
	};
	for (const SCase& c : cases)
	{
		CHoldWorld world;
		world.Hold(G);
		ASSERT_TRUE(world.Init(G, c.totalMs));
		double seconds = 1.0;
		for (int frame = 0; frame < c.framesHeld; ++frame)
			ASSERT_TRUE(world.Frame(seconds += 0.1)) << c.name;
		world.Hold(0);
		// The frame that notices the release does not take its own 100 ms off: after 7 held frames
		// the event reports 1000 - 700 = 300 ms.
		EXPECT_FALSE(world.Frame(seconds += 0.1)) << c.name;
		// A mute sets the volume to 0 with one call out and leaves the health alone; a release
		// without a mute keeps the volume and raises the health instead.
		EXPECT_EQ(StatusInteger("player1_status", "radura_volume"), c.muted ? 0 : 100) << c.name;
		EXPECT_EQ(world.callOuts.volumes, c.muted ? 1 : 0) << c.name;
		EXPECT_FLOAT_EQ(CHoldWorld::StatusFloat("player1_status", "current_health"), c.muted ? 1.0f : 1.125f) << c.name;
		EXPECT_EQ(world.listener->heard, c.heard) << c.name;
	}
}

TEST(NoteHoldTest, TicksArePaidTwoOrMoreAtATimeAndTheRestAtTheEnd)
{
	struct SCase
	{
		const char* name;
		float maxTicks;
		const char* status;
		std::vector<float> scores; // after each frame of a 600 ms hold
	};
	// Each frame earns one tick. The first waits alone, the second makes two and pays them, and
	// the sixth frame ends the hold and pays what is missing up to the maximum: 7 - 4 = 3, or 5 -
	// 4 = 1. A streak of 10 and star power each double every payment, so 7 becomes 14.
	const SCase cases[] = {
	    {"kept to the end", 7.0f, "", {0, 2, 2, 4, 4, 7}},
	    {"ticks beyond the maximum wait for the end", 5.0f, "", {0, 2, 2, 4, 4, 5}},
	    {"the multiplier of the streak", 7.0f, "current_run = 10", {0, 4, 4, 8, 8, 14}},
	    {"and of star power", 7.0f, "star_power_used = 1", {0, 4, 4, 8, 8, 14}},
	};
	for (const SCase& c : cases)
	{
		CHoldWorld world;
		world.SetStatus("player1_status", std::string("player = 1 ") + c.status);
		Game::MutableScoredNotes(world.game, 0).maxHoldTicks[0] = c.maxTicks;
		world.Hold(G);
		ASSERT_TRUE(world.Init(G, 600.0f));
		std::vector<float> scores;
		double seconds = 1.0;
		for (size_t frame = 0; frame < c.scores.size(); ++frame)
		{
			const bool more = world.Frame(seconds += 0.1);
			// 600 ms last six frames of 100 ms, so only the sixth may return false.
			EXPECT_EQ(more, frame + 1 < c.scores.size()) << c.name << " frame " << frame;
			scores.push_back(CHoldWorld::StatusFloat("player1_status", "score"));
		}
		EXPECT_EQ(scores, c.scores) << c.name;
		EXPECT_EQ(world.listener->heard, "whammy_offp1(0,1) ") << c.name;
		EXPECT_FLOAT_EQ(CHoldWorld::StatusFloat("player1_status", "current_health"), 1.125f) << c.name;
	}
}

TEST(NoteHoldTest, AnOverStrumEndsTheHoldOnItsNextFrame)
{
	CHoldWorld world;
	world.Hold(G);
	// Marked before Init on purpose: a mark left over from earlier must not end a hold that starts
	// later.
	Game::MarkHoldOverStrum(world.game, 0);
	ASSERT_TRUE(world.Init(G, 1000.0f));
	EXPECT_TRUE(world.Frame(1.1)) << "an over-strum before the hold does not end it";
	Game::MarkHoldOverStrum(world.game, 0);
	EXPECT_FALSE(world.Frame(1.2)) << "the right frets are still held";
	// One full frame had passed, hence 1000 - 100 = 900 ms left, and finished is 0 although the
	// fret never moved.
	EXPECT_EQ(world.listener->heard, "whammy_offp1(900,0) ");
}

TEST(NoteHoldTest, AMirroredPlayerTwoIsNeverScoredHere)
{
	CHoldWorld world;
	// With this flag at 1 player 2 is mirrored: the hold still runs down and sends its end event,
	// but pays no score.
	world.SetGlobalNamed(0xD0A7147D, "1");
	world.SetGlobal("input_arrayp2", "[[1000 600 0 0 0 0 0 0]]");
	world.Hold(G);
	ASSERT_TRUE(world.Init(G, 300.0f, 2));
	double seconds = 1.0;
	while (world.Frame(seconds += 0.1, 2))
		ASSERT_LT(seconds, 2.0);
	EXPECT_EQ(CHoldWorld::StatusFloat("player2_status", "score"), 0.0f);
	EXPECT_EQ(world.listener->heard, "whammy_offp2(0,1) ");
}

TEST(NoteHoldTest, GemAndWhammyBarElements)
{
	CHoldWorld world;
	// Twelve filler rows put the yellow note at entry 12, the number that appears in the element
	// names.
	world.SetGlobal("input_arrayp1", "[[0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [0] [1000 0 0 600 0 0 0 0]]");
	// The hold's end runs this script. Its Printf is counted in the call log, which is how the
	// last check sees that it ran.
	world.Load("script #0x0DC9F2A6\n Printf\nendscript\n");
	const auto call = [&](const char* function) { return world.Call(function, "player = 1").result; };
	const auto initYellow12 = [&]
	{
		return world
		    .Call("CheckNoteHoldInit", "player = 1 player_status = player1_status array_entry = 12 "
		                               "time = 600.0 song = some_song pattern = 0x100")
		    .result;
	};
	const uint32_t gem = Crc::GenerateChecksumValue("yellow_12_gem_p1");
	// The bar's id is the checksum of its name plus 1, unlike the gem's, which is the plain
	// checksum.
	const uint32_t bar = Crc::GenerateChecksumValue("yellow_12_whammybar_p1") + 1;
	EXPECT_EQ(Game::GemElementId("yellow", 12, "gem", 1), gem);

	// No screen elements: nothing to wait for, and the whammy bars are skipped.
	ASSERT_TRUE(initYellow12());
	EXPECT_EQ(StatusInteger("player1_status", "whammy_on"), 1);
	// The note time comes from row 12 of the note array; the 600 passed to Init is the length,
	// which the start event reports.
	EXPECT_FLOAT_EQ(Game::NoteHold(world.game, 0).noteTimeMs, 1000.0f);
	EXPECT_FALSE(call("CheckNoteHoldWait"));
	EXPECT_TRUE(call("CheckNoteHoldStart"));
	EXPECT_EQ(world.listener->heard, "whammy_onp1(600) ");

	CFakeElements elements;
	world.noteHoldElements.target = &elements;
	elements.existing = {gem, bar};
	ASSERT_TRUE(initYellow12());
	EXPECT_TRUE(call("CheckNoteHoldWait")) << "the gem has not reached the strike line";
	// Only the gem goes: its disappearance ends the wait, while the bar must stay to be lit and
	// later killed.
	elements.existing.erase(gem);
	EXPECT_FALSE(call("CheckNoteHoldWait"));
	world.SetGlobalNamed(0x392E3940, "1");
	EXPECT_TRUE(call("CheckNoteHoldStart"));
	ASSERT_EQ(elements.lit.size(), 1u);
	EXPECT_EQ(elements.lit[0], std::make_pair(bar, 0.0f));

	// Taken just before the end, so that only a Printf made by CheckNoteHoldEnd counts.
	const int runs = ScriptTest::CallLog().printfCalls;
	EXPECT_TRUE(call("CheckNoteHoldEnd"));
	EXPECT_EQ(elements.killed, std::vector<uint32_t>{bar});
	EXPECT_EQ(StatusInteger("player1_status", "whammy_on"), 0);
	EXPECT_EQ(ScriptTest::CallLog().printfCalls, runs + 1) << "the end script ran";
}

TEST(NoteHoldTest, TheFlaggedSongRaisesItsFlagWhenAHoldIsNotKept)
{
	constexpr uint32_t kFlag = 0x6E30D046;
	struct SCase
	{
		const char* song;
		const char* mode;
		const char* kept; // the script float 0xA0883013 while held
		int32_t flag;
	};
	// Only the first case raises the flag. The face-off case differs from it in the mode alone and
	// the last one in the song alone, so each shows that its condition is needed.
	const SCase cases[] = {
	    {"#0x4EE17225", "p1_career", "0.0", 1},
	    {"#0x4EE17225", "p1_quickplay", "1.0", 0},
	    {"#0x4EE17225", "p2_faceoff", "0.0", 0},
	    {"other_song", "p1_career", "0.0", 0},
	};
	for (const SCase& c : cases)
	{
		CHoldWorld world;
		world.SetGlobal("current_song", c.song);
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobalNamed(0xA0883013, c.kept);
		world.SetGlobalNamed(kFlag, "0");
		world.Hold(G);
		ASSERT_TRUE(world.Init(G, 1000.0f));
		// The hold must survive one frame first, so the flag is judged on a hold that was running
		// and then dropped with 900 ms left.
		ASSERT_TRUE(world.Frame(1.1));
		world.Hold(0);
		EXPECT_FALSE(world.Frame(1.2));
		EXPECT_EQ(Script::GetInteger(kFlag), c.flag) << c.song << " " << c.mode;
	}
}

} // namespace NoteHoldTests
