// Judging of notes frame by frame: hits, misses, over-strums and the debug texts of each frame.
#include <gtest/gtest.h>
#include <memory>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/input_logic.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/pad_record.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace InputLogicTests
{

using Game::EJudgeText;
using Game::SJudgeFrame;
using Game::SJudgeNote;

// A pattern gives each fret its own hex digit, green highest and orange lowest. Green with yellow
// is 0x10100, which the log prints as 10100.
constexpr int32_t G = 0x10000, R = 0x1000, Y = 0x100, B = 0x10, O = 0x1;

// Writes every outcome and the frame's debug texts into one line, frames separated by " | ".
class CLog final : public Game::IJudgeOutcomes
{
public:
	// The offset is rounded to whole milliseconds, so float noise cannot change the log. Yellow at
	// 1000 ms hit at 1.016 s reads hit0:100@-16, and a trailing h marks a hammer-on.
	void HitNote(int note, int32_t pattern, float offsetMs, bool hammer) override
	{
		char text[64];
		std::snprintf(text, sizeof(text), "hit%d:%x@%d%s ", note, pattern, static_cast<int>(std::lround(offsetMs)),
		              hammer ? "h" : "");
		line += text;
	}
	// The suffixes keep apart the ways to miss: s when the note had been strummed at, p when a
	// later hit skipped it, none when it just expired.
	void MissNote(int note, bool strummed, bool passedOver) override
	{
		line += "miss" + std::to_string(note) + (strummed ? "s" : "") + (passedOver ? "p" : "") + " ";
	}
	void UnnecessaryNote(int frontNote, float) override { line += "unn" + std::to_string(frontNote) + " "; }
	void FirstNoteReached() override { line += "first "; }
	std::string line;
};

// The input of one frame: song time in seconds, the frets held at that moment and whether a strum
// happens.
struct SStep
{
	double seconds;
	int32_t held;
	bool strum;
	bool idle = false;
};

// The members with defaults stand last, so a row gives them only when it departs from a guitar
// starting at 0 s.
struct SCase
{
	const char* name;
	std::vector<SJudgeNote> notes;
	std::vector<SStep> steps;
	std::string expected;
	bool guitar = true;
	double startSeconds = 0.0;
	bool missOnRestrum = false;
};

// Windows are in seconds, while note times are in milliseconds. The strum wait of 0.06 lets a fret
// pressed 16 ms after the strum still hit and refuses one pressed 80 ms after it.
Game::SJudgeTuning Tuning(bool missOnRestrum)
{
	Game::SJudgeTuning tuning;
	tuning.early = 0.1f;
	tuning.late = 0.1f;
	tuning.hammerEarly = 0.05f;
	tuning.hammerLate = 0.08f;
	tuning.strumWait = 0.06f;
	tuning.lookBack = 0.05f;
	tuning.noteGap = 0.9f;
	tuning.missOnRestrum = missOnRestrum;
	return tuning;
}

// Plays one scenario on a fresh judge and returns the log of its frames, so a single string
// comparison checks both the outcomes and their order.
std::string Judge(const SCase& test)
{
	Game::CInputJudge judge;
	judge.Start(test.notes, Tuning(test.missOnRestrum), test.startSeconds);
	CLog log;
	// The first frame's delta counts from the start time, so a scenario starting at 1.5 s does not
	// open with a jump from zero.
	double previous = test.startSeconds;
	for (const SStep& step : test.steps)
	{
		SJudgeFrame frame;
		frame.songSeconds = step.seconds;
		frame.deltaSeconds = static_cast<float>(step.seconds - previous);
		frame.held = step.held;
		frame.strum = step.strum;
		// A strum carries the frets held in the same frame. A strum before fretting therefore has
		// pattern 0, and the fret arrives in a later frame.
		frame.strumPattern = step.strum ? step.held : 0;
		frame.guitar = test.guitar;
		frame.padIdle = step.idle;
		previous = step.seconds;
		judge.Frame(frame, log);
		for (int slot = 0; slot < static_cast<int>(EJudgeText::Count); ++slot)
		{
			const std::string& text = judge.Text(static_cast<EJudgeText>(slot));
			// Four blanks mean an empty slot. Texts are read after the frame's outcomes and in
			// slot order, which is why HIT1 comes before MIS2 even where the miss was reported
			// first.
			if (text != "    ")
				log.line += text + " ";
		}
		// Written for silent frames too, so the separators match the steps one to one and an
		// outcome in the wrong frame shows up.
		log.line += "| ";
	}
	return log.line;
}

TEST(InputLogicTest, JudgesEachScenario)
{
	// A single note is matched by the highest held fret: green and yellow together hit yellow but
	// not green. A chord needs exactly its own frets. In the repeated strum cases UNN1 follows a
	// strum of the frets just hit once the ignore time is over, and UNN2 one of other frets.
	const SCase cases[] = {
	    {"strum before fretting hits within the strum wait",
	     {{1000, Y, false}},
	     {{1.0, 0, true}, {1.016, Y, false}},
	     "first | hit0:100@-16 HIT1 | "},
	    {"fretting after the strum wait does not hit",
	     {{1000, Y, false}},
	     {{1.0, 0, true}, {1.08, Y, false}},
	     "first | | "},
	    {"a chord hits only when held exactly; the expired one was strummed",
	     {{1000, G | Y, false}, {1300, G | Y, false}},
	     {{1.0, G | Y | B, true}, {1.3, G | Y, true}},
	     "first | miss0s hit1:10100@0 HIT1 MIS2 | "},
	    {"held green and yellow hit a yellow single",
	     {{1000, Y, false}},
	     {{1.0, G | Y, true}},
	     "first hit0:100@0 HIT1 | "},
	    {"held green and yellow do not hit a green single", {{1000, G, false}}, {{1.0, G | Y, true}}, "first | "},
	    {"a hammer-on hits only inside its window",
	     {{1000, G, false}, {1200, R, true}},
	     {{1.0, G, true}, {1.21, R, false}, {1.26, R, false}},
	     "first hit0:10000@0 HIT1 | | hit1:1000@-60h HIT1 | "},
	    {"no hammer-on after a miss",
	     {{1000, G, false}, {1200, R, true}},
	     {{1.0, 0, false}, {1.26, R, false}},
	     "first | miss0 MIS2 | "},
	    {"a later note hit passes over the earlier ones, oldest first",
	     {{1000, G, false}, {1050, R, false}, {1100, Y, false}},
	     {{1.1, Y, true}},
	     "first miss0p miss1p hit2:100@0 HIT1 MIS1 | "},
	    {"one note expires per frame",
	     {{1000, G, false}, {1010, R, false}, {1020, Y, false}},
	     {{2.0, 0, false}, {2.0, 0, false}},
	     "miss0 MIS2 | miss1 MIS2 | "},
	    {"a strum with no note in reach is an over-strum", {{2000, G, false}}, {{1.0, G, true}}, "unn0 UNN2 | "},
	    {"a repeated strum of the frets just hit is forgiven while the ignore time runs",
	     {{1000, G, false}, {1500, G, false}},
	     {{1.0, G, true}, {1.05, G, true}, {1.3, G, true}},
	     "first hit0:10000@0 HIT1 | | unn1 UNN1 | "},
	    {"a repeated strum of other frets is an over-strum",
	     {{1000, G, false}, {1500, G, false}},
	     {{1.0, G, true}, {1.05, R, true}},
	     "first hit0:10000@0 HIT1 | unn1 UNN2 | "},
	    {"a second strum while the first waits misses the front note",
	     {{1000, G, false}},
	     {{1.0, 0, true}, {1.02, 0, true}},
	     "first | miss0s MIS3 | ",
	     true,
	     0.0,
	     true},
	    {"a pad must release its frets before the next chord",
	     {{1000, G | R, false}, {1100, G | R, false}},
	     {{1.0, G | R, true}, {1.11, G | R, true}},
	     "first hit0:11000@0 HIT1 | | ",
	     false},
	    {"a released pad plays the next chord",
	     {{1000, G | R, false}, {1100, G | R, false}},
	     {{1.0, G | R, true}, {1.05, 0, false, true}, {1.11, G | R, true}},
	     "first hit0:11000@0 HIT1 | | hit1:11000@-10 HIT1 | ",
	     false},
	    {"notes before the start are never judged",
	     {{1000, G, false}, {2000, O, false}},
	     {{2.0, O, true}},
	     "hit1:1@0 HIT1 | ",
	     true,
	     1.5},
	};
	for (const SCase& test : cases)
		EXPECT_EQ(Judge(test), test.expected) << test.name;
}

TEST(InputLogicTest, FretReductions)
{
	struct SFret
	{
		int32_t pattern, highest, lowest;
	};
	// Highest means nearest to orange, which is the smallest number: for green with yellow the
	// highest fret is 0x100 and the lowest 0x10000. An empty pattern gives 0 for both.
	const SFret cases[] = {{0, 0, 0}, {G, G, G}, {G | Y, Y, G}, {R | B | O, O, R}, {Y | B, B, Y}};
	for (const SFret& test : cases)
	{
		EXPECT_EQ(Game::HighestFret(test.pattern), test.highest) << std::hex << test.pattern;
		EXPECT_EQ(Game::LowestFret(test.pattern), test.lowest) << std::hex << test.pattern;
	}
}

TEST(InputLogicTest, LastNoteJudgedEndsTheFrames)
{
	Game::CInputJudge judge;
	judge.Start({{1000, G, false}}, Tuning(false), 0.0);
	CLog log;
	SJudgeFrame frame;
	frame.songSeconds = 1.0;
	frame.held = frame.strumPattern = G;
	frame.strum = true;
	// The frame that judges the last note already returns false. A further frame with the same
	// strum returns false again and reports nothing, not even an over-strum.
	EXPECT_FALSE(judge.Frame(frame, log));
	EXPECT_FALSE(judge.Frame(frame, log));
	EXPECT_EQ(log.line, "first hit0:10000@0 ");
}

TEST(InputLogicTest, TheHitOffsetLeavesOutThePlayersTimeOffset)
{
	// The windows judge against song time + the player's offset; the reported offset is the note time less the song
	// time alone, so a calibration screen reads how far from the music the player strums.
	struct SOffsetCase
	{
		float offsetMs;
		double songSeconds;
		const char* expected;
	};
	// With an offset of 20 ms and a strum at 0.99 s, the windows see 1010 ms and the note is hit,
	// while the reported offset is 1000 - 990 = 10. With -30 ms at 1.05 s they see 1020, and the
	// report is -50.
	const SOffsetCase cases[] = {
	    {0.0f, 1.0, "first hit0:10000@0 "},
	    {0.0f, 1.03, "first hit0:10000@-30 "},
	    {20.0f, 1.0, "first hit0:10000@0 "},
	    {20.0f, 0.99, "first hit0:10000@10 "},
	    {100.0f, 0.9, "first hit0:10000@100 "}, // 100 ms early on the music, on time by the shifted windows
	    {-30.0f, 1.05, "first hit0:10000@-50 "},
	    {-30.0f, 1.0, "unn0 "}, // the strum at 1.0 s reads as 30 ms before the note
	};
	for (const SOffsetCase& test : cases)
	{
		Game::SJudgeTuning tuning = Tuning(false);
		tuning.timeOffsetMs = test.offsetMs;
		Game::CInputJudge judge;
		judge.Start({{1000, G, false}}, tuning, 0.0);
		CLog log;
		SJudgeFrame frame;
		frame.songSeconds = test.songSeconds;
		frame.held = frame.strumPattern = G;
		frame.strum = true;
		judge.Frame(frame, log);
		EXPECT_EQ(log.line, test.expected) << "offset " << test.offsetMs << " at " << test.songSeconds << " s";
	}
}

// Every broadcast as "<event>:<array_entry>[:passed]" where the event is one of the judging events.
class CJudgingEvents final : public Obj::CEventListener
{
public:
	CJudgingEvents() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override
	{
		// Stays -1 when the event lacks the member. An over-strum carries no passed value, so its
		// text ends after the entry, as in unnecessary_notep1:1.
		int32_t entry = -1;
		int32_t passed = -1;
		if (const Script::CStruct* data = event.GetData())
		{
			data->GetInteger(Crc::GenerateChecksumValue("array_entry"), &entry);
			data->GetInteger(0x4E3B7C83, &passed);
		}
		const char* name = "other";
		// Event types are checksums, so the name is found by hashing each candidate. An event not
		// listed is still written, as other, and would break an exact comparison.
		for (const char* known : {"hit_notesp1", "missed_notep1", "unnecessary_notep1", "star_miss_notep1"})
		{
			if (event.GetType() == Crc::GenerateChecksumValue(known))
				name = known;
		}
		heard +=
		    std::string(name) + ":" + std::to_string(entry) + (passed >= 0 ? ":" + std::to_string(passed) : "") + " ";
	}
	std::string heard;
};

// Runs the judging through its script functions, with a tracker that carries the broadcasts and a
// listener that writes them down.
class CJudgingWorld : public GameTest::CSongWorld
{
public:
	CJudgingWorld()
	{
		AddRows(Game::ScoreScriptFunctionRows());
		ownedTracker = std::make_unique<Obj::CTracker>();
		tracker = ownedTracker.get();
		// Set before the first script call, so the judging broadcasts go to the tracker that the
		// listener is registered with.
		trackerPlug.target = tracker;
		listener.emplace();
		listener->Register(tracker, nullptr);
		SetGlobal("current_difficulty", "easy");
		SetGlobal("points_per_note", "{easy = 10}");
		SetGlobal("game_mode", "p1_quickplay");
		SetGlobal("disable_note_input", "0");
		SetGlobal("player1_status",
		          "{player = 1 controller = 0 check_time_early = 0.1 check_time_late = 0.1 current_run = 0}");
		// Two notes, green at 1000 ms and red at 1500 ms, each 100 ms long, in the row layout of
		// the input arrays.
		SetGlobal("input_arrayp1", "[[1000 100 0 0 0 0 0 0] [1500 0 100 0 0 0 0 0]]");
	}
	~CJudgingWorld()
	{
		// The listener is registered with the tracker, so it has to go first.
		listener.reset();
		ownedTracker.reset();
	}
	// Sets the song clock and runs one frame at that time, so a test chooses its moments freely
	// and may judge twice at the same one. The result turns false when the last note has been
	// judged.
	bool PerFrame(const char* args, double seconds)
	{
		CFuncs::ResetSongTimer(seconds);
		return Call("RaduraInputLogicPerFrame", args).result;
	}

	std::unique_ptr<Obj::CTracker> ownedTracker;
	Obj::CTracker* tracker = nullptr;
	std::optional<CJudgingEvents> listener;
};

TEST(InputLogicTest, ScriptFunctionsJudgeTheInputArray)
{
	CJudgingWorld world;
	EXPECT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
	EXPECT_FALSE(world.PerFrame("", 2.0)) << "without a player";
	EXPECT_FALSE(world.PerFrame("player = 2", 2.0)) << "a player never started";

	world.SetGlobal("disable_note_input", "1");
	// At 2.0 s both notes are long past, yet none is missed while input is off. The call still
	// returns true, because notes remain to be judged.
	EXPECT_TRUE(world.PerFrame("player = 1", 2.0));
	EXPECT_EQ(world.listener->heard, "") << "judging pauses while note input is off";

	world.SetGlobal("disable_note_input", "0");
	// One note expires per frame, so two calls at the same time are needed: the first misses note
	// 0, the second note 1 and with it the last.
	EXPECT_TRUE(world.PerFrame("player = 1", 2.0));
	EXPECT_FALSE(world.PerFrame("player = 1", 2.0)) << "the last note has been judged";
	EXPECT_EQ(world.listener->heard, "missed_notep1:0:0 missed_notep1:1:0 ");
}

TEST(InputLogicTest, AnOverStrumAfterAStarNoteGivesUpItsPhrase)
{
	CJudgingWorld world;
	Inp::Manager* manager = &world.padManager;
	ASSERT_NE(manager, nullptr);
	world.input = manager;
	world.SetGlobal("stars", "[[900 700 2]]");
	// Replaces the fixture's status to add the star array and must come before the init call.
	world.SetGlobal("player1_status", "{player = 1 controller = 0 check_time_early = 0.1 check_time_late = 0.1 "
	                                  "current_run = 0 current_song_star_array = stars current_star_array_entry = 0}");
	ASSERT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
	EXPECT_TRUE(world.PerFrame("player = 1", 1.2)) << "note 0 expires unplayed";
	// The missed note alone has not given up the phrase. This makes sure that the loss checked at
	// the end comes from the over-strum.
	ASSERT_TRUE(CFuncs::IsInStarPhrase(world.game, 0, 1000.0f));
	// A gamepad strums with its fret buttons.
	Game::SetPadPattern(manager->GetPad(0)->GetState(), 0x01000, 1);
	manager->GetPad(0)->GetState().pressed |= 0x01;
	// The front note is at 1500 ms, 250 ms away, so the press reaches no note. The events name
	// that front note, although the phrase given up belongs to the one before.
	EXPECT_TRUE(world.PerFrame("player = 1", 1.25));
	EXPECT_EQ(world.listener->heard, "missed_notep1:0:0 unnecessary_notep1:1 star_miss_notep1:1 ");
	EXPECT_EQ(Game::StarPhraseState(world.game, 0).start, Game::kNoPhraseStart)
	    << "the phrase of the note before is given up";
}

TEST(InputLogicTest, AMissedSustainOfTheFlaggedSongRaisesItsFlag)
{
	constexpr uint32_t kFlag = 0x6E30D046;
	struct SCase
	{
		const char* song;
		const char* mode;
		const char* flag;
		int32_t expected;
	};
	// The flag becomes 1 in career and quickplay for this one song, whether it held 0 or a name.
	// The battle mode and the other song leave it alone.
	const SCase cases[] = {
	    {"#0x4EE17225", "p1_career", "0", 1},   {"#0x4EE17225", "p1_quickplay", "some_name", 1},
	    {"#0x4EE17225", "p2_battle", "0", 0},   {"other_song", "p1_career", "0", 0},
	    {"#0x4EE17225", "p1_career", "0.5", 0}, // neither an integer nor a name: left alone
	};
	for (const SCase& c : cases)
	{
		CJudgingWorld world;
		world.SetGlobalNamed(0xB478C206, "1.0"); // whammy length per second of sustain
		world.SetGlobal("current_song", c.song);
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobalNamed(kFlag, c.flag);
		ASSERT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
		world.PerFrame("player = 1", 2.0);
		// The second frame lets the second note expire as well.
		world.PerFrame("player = 1", 2.0);
		// Reads 0 for the flag set to 0.5, since that global holds a float and not an integer.
		EXPECT_EQ(Script::GetInteger(kFlag), c.expected) << c.song << " " << c.mode << " " << c.flag;
	}
}

// Every "hit_notep1" as "<colour>(x,y)/<fx>" ("-" without a position); the colours and effect ids by their names.
class CSustainedFretEvents final : public Obj::CEventListener
{
public:
	CSustainedFretEvents() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override
	{
		const Script::CStruct* data = event.GetData();
		// This is the event for a single fret. The similar hit_notesp1, sent for the note as a
		// whole, is skipped here.
		if (event.GetType() != Crc::GenerateChecksumValue("hit_notep1") || data == nullptr)
			return;
		uint32_t colour = 0;
		uint32_t effect = 0;
		int32_t player = 0;
		float x = 0.0f;
		float y = 0.0f;
		data->GetChecksum(Crc::GenerateChecksumValue("color"), &colour);
		data->GetChecksum(Crc::GenerateChecksumValue("fx_id"), &effect);
		data->GetInteger(Crc::GenerateChecksumValue("player"), &player);
		// Remains when the colour matches no known fret, so a wrong colour shows in the text.
		std::string name = "?";
		for (const char* text : {"green", "red", "yellow", "blue", "orange"})
		{
			if (colour == Crc::GenerateChecksumValue(text))
				name = text;
		}
		heard += name;
		// An event without a position is valid and prints a dash, as red does in the test below.
		heard += data->GetPair(Crc::GenerateChecksumValue("pos"), &x, &y)
		             ? "(" + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)) + ")"
		             : "-";
		// The effect id must be the checksum of the colour's own effect name, for example
		// green_hit_fx_p1.
		heard += effect == Crc::GenerateChecksumValue((name + "_hit_fx_p1").c_str()) ? "/fx" : "/?";
		heard += player == 1 ? " " : "/player? ";
	}
	std::string heard;
};

TEST(InputLogicTest, AHitLaunchesOneEventPerSustainedFretAtItsPlace)
{
	struct SCase
	{
		const char* note;
		int32_t pattern;
		int leftHanded;
		const char* expected;
		std::vector<int> armed; // the frets whose pulse was armed
	};
	// The layout places green and yellow; red has no place.
	const SCase cases[] = {
	    {"[1000 100 0 0 0 0 0 0]", G, 0, "green(10,20)/fx ", {0}},
	    {"[1000 100 0 0 0 0 0 0]", G, 1, "green(30,21)/fx ", {0}},
	    {"[1000 100 0 100 0 0 0 0]", G | Y, 0, "green(10,20)/fx yellow(50,20)/fx ", {0, 2}},
	    {"[1000 0 100 0 0 0 0 0]", R, 0, "red-/fx ", {1}},
	};
	for (const SCase& c : cases)
	{
		CJudgingWorld world;
		Inp::Manager* manager = &world.padManager;
		ASSERT_NE(manager, nullptr);
		world.input = manager;
		CSustainedFretEvents frets;
		// A second listener on the same tracker. It is declared after the world and so is
		// destroyed before it.
		frets.Register(world.tracker, nullptr);
		// Each colour can have two places, the second used by a left-handed player: green moves
		// from (10,20) to (30,21).
		world.SetGlobalNamed(0x9766DE59, "{green = {#0xE7B824CE = (10.0, 20.0) #0x82030150 = (30.0, 21.0)} "
		                                 "yellow = {#0xE7B824CE = (50.0, 20.0)}}");
		world.SetGlobal("input_arrayp1", std::string("[") + c.note + "]");
		world.SetGlobal("player1_status", "{player = 1 controller = 0 check_time_early = 0.1 check_time_late = 0.1 "
		                                  "current_run = 0 lefthanded_button_ups = " +
		                                      std::to_string(c.leftHanded) + "}");
		ASSERT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
		// A gamepad holds its frets on analogue bytes 14, 12, 13, 15 and 10 and strums by pressing one.
		Inp::PadState& pad = manager->GetPad(0)->GetState();
		pad.analogue.fill(0);
		// Indexed by fret from green to orange, in step with the shift below. For green with
		// yellow, 0x10100, frets 0 and 2 match, so bytes 14 and 13 are set.
		const int bytes[5] = {14, 12, 13, 15, 10};
		for (int fret = 0; fret < 5; ++fret)
		{
			if ((c.pattern & (0x10000 >> (4 * fret))) != 0)
				pad.analogue[static_cast<size_t>(bytes[fret])] = 255;
		}
		pad.pressed = 0x01;
		world.PerFrame("player = 1", 1.0);
		// The name is a reference, so this clears the manager's own pad state and not a copy.
		pad = Inp::PadState();
		EXPECT_EQ(frets.heard, c.expected) << c.note << " left-handed " << c.leftHanded;
		EXPECT_EQ(world.pulseArms.armed, c.armed) << c.note;
		// Searched for and not compared whole, because this listener also writes the fret events,
		// as other.
		EXPECT_NE(world.listener->heard.find("hit_notesp1:0"), std::string::npos) << c.note;
	}
}

TEST(InputLogicTest, InitSkipsNotesAlreadyPassed)
{
	CJudgingWorld world;
	// The clock has to be set before the init call, which takes its starting point from it. Note 0
	// at 1000 ms is then behind the start and is neither hit nor missed.
	CFuncs::ResetSongTimer(1.2);
	EXPECT_TRUE(world.Call("RaduraInputLogicInit", "player_status = player1_status").result);
	// Note 1 is the last one, so the frame that misses it returns false at once.
	EXPECT_FALSE(world.PerFrame("player = 1", 3.0));
	EXPECT_EQ(world.listener->heard, "missed_notep1:1:0 ");
}

TEST(InputLogicTest, WhammyLengthOfTheLongestTrimmedSustain)
{
	struct SWhammy
	{
		const char* note;
		float length, trimmed;
	};
	// Beat 500 ms, a quarter beat trimmed, one unit per second.
	const SWhammy cases[] = {
	    {"[1000 400 0 0 0 0 0 0]", 0.275f, 275.0f},
	    {"[1000 200 0 0 0 0 0 0]", 0.0f, 0.0f},
	    {"[1000 0 100 300 0 0 0 0]", 0.175f, 175.0f},
	    {"[1000 0 0 0 0 0 0 0]", 0.0f, 0.0f},
	};
	GameTest::CSongWorld world;
	for (const SWhammy& test : cases)
	{
		world.SetGlobal("whammy_notes", std::string("[") + test.note + "]");
		const Script::CArray* notes = Script::GetArray("whammy_notes");
		ASSERT_NE(notes, nullptr);
		// Starts at a value no case expects, so a zero result proves that the call wrote it.
		float trimmed = -1.0f;
		EXPECT_NEAR(Game::GemWhammyLength(*notes, 0, 500.0f, 0.25f, 1.0f, &trimmed), test.length, 1e-4f) << test.note;
		EXPECT_NEAR(trimmed, test.trimmed, 1e-3f) << test.note;
	}
}

} // namespace InputLogicTests
