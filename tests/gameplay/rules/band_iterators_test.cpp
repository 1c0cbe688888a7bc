// The band's functions: the fret-finger iterator's pose events in their frames over a short chart, the drummer
// iterator's arms and kicks, the tempo and its class, the playing level, and the tempo animation's choice among
// candidates.
#include <memory>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/composite_object.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace BandIteratorsTests
{

using ScriptTest::Name;

// One launched pose event. Both fields stay 0 when the event doesn't carry them, which is how a
// "none" event without a target compares equal to {none, 0}.
struct SPose
{
	uint32_t chord;
	uint32_t target;
	bool operator==(const SPose&) const = default;
};

// Shared by the RecordLaunch callback and the tests, since a script function row has no way to
// carry a test's own object. The world's constructor empties it, and the test empties it again
// before each frame.
std::vector<SPose>& Poses()
{
	static std::vector<SPose> poses;
	return poses;
}

// Stands in for the tracker's LaunchEvent: the pose events and their targets.
bool RecordLaunch(Script::CStruct* params, Script::CScript*)
{
	uint32_t type = 0;
	params->GetChecksum(Name("type"), &type);
	// EXPECT and not ASSERT: a fatal assertion needs a function that returns void.
	EXPECT_EQ(type, Name("pose_fingers"));
	SPose pose{};
	params->GetChecksum(Name("Target"), &pose.target);
	Script::CStruct* data = nullptr;
	EXPECT_TRUE(params->GetStructure(Name("data"), &data));
	if (data != nullptr)
		data->GetChecksum(Name("chord"), &pose.chord);
	Poses().push_back(pose);
	return true;
}

// A song world with the globals the band functions read, plus one spawned script to call them on.
// The iterators keep their state on that script between calls, and the tempo functions leave their
// results in its parameters.
class CBandWorld : public GameTest::CSongWorld
{
public:
	CBandWorld()
	{
		const Script::SFunctionRow rows[] = {{"LaunchEvent", RecordLaunch}};
		AddRows(rows);
		Load("script band_host\nendscript\n");
		Poses().clear();
		// Three integers a note in the fret charts: time in ms, length in ms, and a fret mask with
		// green as bit 0.
		SetGlobalNamed(Game::kGemStride, "3");
		SetGlobalNamed(Game::kSongList, "{tune = {name = \"tune\"}}");
		SetGlobal("gem_colors", "[green red yellow blue orange]");
		SetGlobal("gem_colors_text", "['green' 'red' 'yellow' 'blue' 'orange']");
		SetGlobalNamed(0x91D3E157, "0.1");
		// The class limits derive from these tempos: slow ends at the midpoint of slow and medium,
		// (80 + 120) / 2 = 100.
		SetGlobal("slow_tempo", "80.0");
		SetGlobal("med_tempo", "120.0");
		SetGlobal("fast_tempo", "160.0");
		host = Spawn("band_host");
	}
	Script::CScript* host = nullptr;
};

// Builds a chord's name the way the events carry it: the checksum of the first colour, extended by
// "_" and each further colour. Order matters, so list the colours from green towards orange. 0
// means that no colour has been taken yet.
uint32_t Chord(std::initializer_list<const char*> colours)
{
	uint32_t chord = 0;
	for (const char* colour : colours)
		chord = chord == 0 ? Name(colour) : Crc::ExtendChecksum(chord, (std::string("_") + colour).c_str());
	return chord;
}

// Notes: green at 1 s, a note of length 0 at 1.5 s, yellow and blue at 2 s, all five frets at 3 s. A pose lasts its
// note's length plus 0.1 s; it ends with "none" (to the caller's object) only while the iterator waits.
TEST(FretFingers, PosesInTheirFramesOverAShortChart)
{
	CBandWorld world;
	// The masks: 1 is green, 2 is red, 12 = 4 + 8 is yellow and blue, and 31 is all five frets.
	world.SetGlobal("tune_song_expert", "[1000 100 1  1500 0 2  2000 200 12  3000 100 31]");
	const char* args = "Target = guitarist song_name = tune part = '' time_offset = 0.0 skipleadin = 0.0";
	ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Setup", ""));
	struct SFrame
	{
		double timer;
		std::vector<SPose> fired;
		bool finished;
	};
	const uint32_t guitarist = Name("guitarist");
	// The frame at 2100 picks up the note of 2000 late, and its pose is expected to last from that
	// frame: 2100 + 200 + 100 = 2400. So 2350 is still quiet, although 2300 has passed, and 2500
	// brings "none". The last note launches its pose in the same call that reports the end, so no
	// "none" follows it.
	const SFrame frames[] = {
	    {0.0, {}, false},
	    {1000.0, {{Name("green"), guitarist}}, false},
	    {1150.0, {}, false},
	    {1300.0, {{Name("none"), 0}}, false},
	    {1500.0, {}, false}, // length 0: no chord, no end event
	    {2100.0, {{Chord({"yellow", "blue"}), guitarist}}, false},
	    {2350.0, {}, false},
	    {2500.0, {{Name("none"), 0}}, false},
	    {3000.0, {{Chord({"green", "red", "yellow", "blue"}), guitarist}}, true}, // four frets at most
	};
	for (const SFrame& frame : frames)
	{
		SCOPED_TRACE(frame.timer);
		// Emptied each frame, so that the comparison sees only what this one call launched.
		Poses().clear();
		CFuncs::ResetSongTimer(frame.timer / 1000.0); // the timer counts seconds
		EXPECT_EQ(world.CallOn(world.host, "FretFingers_iterator_CFunc", args), frame.finished);
		EXPECT_EQ(Poses(), frame.fired);
	}
	ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Cleanup", ""));
	// Cleanup must take the state off the script, which lets the same host be set up again below.
	EXPECT_EQ(world.host->GetStateBuffer(), nullptr);

	// A chart that is missing, or whose notes all lie in the lead-in, ends the iterator at once.
	Poses().clear();
	for (const char* song : {"song_name = nothing", "song_name = tune skipleadin = 500.0"})
	{
		SCOPED_TRACE(song);
		ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Setup", ""));
		CFuncs::ResetSongTimer(4.0);
		// The case's text comes last because the second case repeats skipleadin, and its 500.0 has
		// to win over the 0.0 before it. The timer at 4 s is past every note, so a chart that was
		// not skipped would launch poses here.
		EXPECT_TRUE(
		    world.CallOn(world.host, "FretFingers_iterator_CFunc",
		                 std::string("Target = guitarist part = '' time_offset = 0.0 skipleadin = 0.0 ") + song));
		ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Cleanup", ""));
	}
	EXPECT_TRUE(Poses().empty());
}

// Tempo is 60000 / beat time in ms: 500 gives 120 and 375 gives 160. A beat time of 0 gives a
// tempo of 100, while the duration is still reported as 0.
TEST(BandTempo, TempoClassAndPlayingLevel)
{
	struct SCase
	{
		const char* beat;
		float tempo;
		int32_t duration;
		const char* tempoClass;
	};
	const SCase cases[] = {
	    {"500", 120.0f, 500, "med"},
	    {"0", 100.0f, 0, "med"}, // 100 is not below (80 + 120) / 2
	    {"375", 160.0f, 375, "fast"},
	    {"1000", 60.0f, 1000, "slow"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.beat);
		CBandWorld world;
		world.SetGlobal("player1_status",
		                std::string("{current_song_beat_time = ") + c.beat + " current_health = 1.0}");
		ASSERT_TRUE(world.CallOn(world.host, "get_song_tempo_cfunc", ""));
		float tempo = 0.0f;
		// Starts at -1 because 0 is an expected result; a duration that was never written would
		// otherwise pass.
		int32_t duration = -1;
		EXPECT_TRUE(world.host->GetParams()->GetFloat(Name("tempo"), &tempo));
		EXPECT_TRUE(world.host->GetParams()->GetInteger(Name("beat_duration"), &duration));
		EXPECT_NEAR(tempo, c.tempo, 1e-3f);
		EXPECT_EQ(duration, c.duration);
		ASSERT_TRUE(world.CallOn(world.host, "get_anim_speed_for_tempo_cfunc", ""));
		uint32_t speed = 0;
		world.host->GetParams()->GetChecksum(Name("anim_speed"), &speed);
		EXPECT_EQ(speed, Name(c.tempoClass));
	}

	struct SLevel
	{
		const char* health;
		const char* skill;
	};
	// Both limits belong to "normal": 0.66 and 1.33 still give it, and 1.34 is already "good".
	for (const SLevel& level :
	     {SLevel{"0.5", "bad"}, SLevel{"0.66", "normal"}, SLevel{"1.33", "normal"}, SLevel{"1.34", "good"}})
	{
		SCOPED_TRACE(level.health);
		CBandWorld world;
		world.SetGlobal("player1_status", std::string("{current_health = ") + level.health + "}");
		ASSERT_TRUE(world.CallOn(world.host, "vore_get_skill_level_cfunc", ""));
		uint32_t skill = 0;
		world.host->GetParams()->GetChecksum(Name("skill"), &skill);
		EXPECT_EQ(skill, Name(level.skill));
	}
}

// The host script has no object: its information structure is the one named after identifier 0.
TEST(BandTempo, TempoAnimationNeverRepeatsTheLastOneWhenThereIsAChoice)
{
	CBandWorld world;
	world.SetGlobal("player1_status", "{current_song_beat_time = 500 current_health = 1.0}");
	// The candidates are found by stance, animation, skill and tempo class. Here that is rock,
	// IDLE, normal (health 1.0) and med (500 ms is 120 beats a minute), which leads to sway_a and
	// sway_b.
	world.SetGlobal("band_set", "{rock = {IDLE = {normal = {med = [sway_a sway_b] slow = [sway_c]}}}}");
	world.SetGlobalNamed(Crc::ExtendChecksum(0, "_Info"),
	                     "{anim_set = band_set stance = rock last_anim_name = sway_a}");
	// With two candidates and the last one barred, each draw has a single possible result. It
	// starts from last_anim_name = sway_a, so sway_b comes first and the two then alternate, which
	// also shows that each choice is written back as the last one.
	for (int draw = 0; draw < 8; ++draw)
	{
		ASSERT_TRUE(world.CallOn(world.host, "vore_play_tempo_anim_cfunc", ""));
		uint32_t chosen = 0;
		world.host->GetParams()->GetChecksum(0x1337E58E, &chosen);
		const uint32_t expected = draw % 2 == 0 ? Name("sway_b") : Name("sway_a");
		EXPECT_EQ(chosen, expected) << draw;
	}
	// A single candidate is taken even when it was the last; a stance the set lacks fails.
	ASSERT_TRUE(world.CallOn(world.host, "vore_play_tempo_anim_cfunc", "anim_speed = slow"));
	// The first slow call makes sway_c the last animation, so this second one has only a repeat to
	// choose. The anim_speed parameter takes precedence over the medium class that the beat time
	// gives.
	ASSERT_TRUE(world.CallOn(world.host, "vore_play_tempo_anim_cfunc", "anim_speed = slow"));
	uint32_t chosen = 0;
	world.host->GetParams()->GetChecksum(0x1337E58E, &chosen);
	EXPECT_EQ(chosen, Name("sway_c"));
	// WALK replaces the default IDLE in the search, and rock has no entry of that name.
	EXPECT_FALSE(world.CallOn(world.host, "vore_play_tempo_anim_cfunc", "anim = WALK"));
}

// ---- The drummer

std::string& DrumLog()
{
	static std::string log;
	return log;
}

// The names the drum test reads back.
std::string NameOf(uint32_t checksum)
{
	for (const char* name : {"tom_hit", "crash", "hat_left", "hat_right", "drumkick_left", "drumkick_right"})
		if (Name(name) == checksum)
			return name;
	return checksum == 0xA1599F46 ? "countoff_hat" : "?";
}

// The arm scripts call this with their side and parameters: "left:anim@blend ".
bool RecordArm(Script::CStruct* params, Script::CScript*)
{
	const uint32_t side = Script::Lib::ReadChecksum(params, Name("side"), 0);
	const uint32_t anim = Script::Lib::ReadChecksum(params, Name("anim"), 0);
	std::string entry = side == Name("left") ? "left:" : "right:";
	entry += NameOf(anim);
	// The blend is logged only when the script received one, so "right:crash " also asserts that
	// no blend was passed. std::to_string gives six decimals, cut to four characters: 0.5 becomes
	// "0.50".
	if (Script::Lib::Has(params, Name("BlendDuration")))
		entry += "@" + std::to_string(Script::Lib::ReadFloat(params, Name("BlendDuration"), 0.0f)).substr(0, 4);
	DrumLog() += entry + " ";
	return true;
}

// Listens to broadcasts and logs each with a "!" in front, which tells the kick events from the
// arm scripts' entries.
class CDrumEvents final : public Obj::CEventListener
{
public:
	CDrumEvents() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	void OnBroadcast(Obj::CEvent& event, float) override { DrumLog() += "!" + NameOf(event.GetType()) + " "; }
};

// Adds a drummer's surroundings to the band world: a real tracker with a listener, arm scripts
// that report to RecordArm, and the drum globals. The "drummer" alias is left to the test, so that
// a world without a drummer can be built too.
class CDrumWorld : public CBandWorld
{
public:
	CDrumWorld()
	{
		const Script::SFunctionRow rows[] = {{"ss_Test1", RecordArm}};
		AddRows(rows);
		// Both arm scripts hand on everything they were given through <...> and add only their
		// side, so RecordArm sees the iterator's own parameters.
		Load("script drummer_left_arm_anim\n ss_Test1 side = left <...>\nendscript\n"
		     "script #0x8B990189\n ss_Test1 side = right <...>\nendscript\n");
		trackerPlug.target = &tracker;
		events.Register(&tracker, nullptr);
		SetGlobal("drum_blend_time", "0.5");
		// Note 48 has an entry of "none" and 36 has no entry: neither moves an arm, but both are
		// expected to send a kick.
		SetGlobal("drummer_anims", "{track_37 = [tom_hit] track_50 = [crash] track_48 = [none] "
		                           "#0x1993FB6B = hat_left #0xE39CC608 = hat_right}");
		// The twist starts at 1.0, so the 0.0 expected at the end of the song must have been
		// written by the iterator.
		SetGlobal("drummer_info", "{last_left_arm_note = 0 last_right_arm_note = 0 desired_twist = 1.0}");
		// The drum iterator takes its song from this global, not from a parameter as the
		// fret-finger iterator does, and reads the chart tune_drums_notes.
		SetGlobal("current_song", "tune");
		DrumLog().clear();
	}
	// The alias refers to the drummer member, so it is taken off here, while both the drummer and
	// the tracker still exist.
	~CDrumWorld() { tracker.RemoveAlias(Name("drummer")); }

	// Gives -1 for a missing key, which no test expects, so it can't be taken for a cleared note.
	int32_t Status(const char* key) const
	{
		int32_t value = -1;
		Script::GetStructure(Name("drummer_info"))->GetInteger(Name(key), &value);
		return value;
	}

	Obj::CTracker tracker;
	CDrumEvents events;
	Obj::CCompositeObject drummer;
};

// Notes: a tom (37) at 0.1 s, a crash (50) at 0.2 s, kicks (36, 48) at 0.3 s, the unplayed 46 and 47 at 0.4 s, the
// hi-hat (70) at 0.5 s.
TEST(DrumIterator, PlaysTheDrummersArmsAndKicksInTheirFrames)
{
	CDrumWorld world;
	world.tracker.AddAlias(Name("drummer"), world.drummer);
	// Pairs of time in ms and note number, without the length and mask of the fret charts.
	world.SetGlobal("tune_drums_notes", "[100 37 200 50 300 36 300 48 400 46 400 47 500 70]");
	const char* args = "time_offset = 0.0 skipleadin = 0.0";
	ASSERT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc_Setup", ""));
	struct SFrame
	{
		double timer;
		const char* played;
		int left;
		int right;
		bool finished;
	};
	// Times are in seconds here. The frame at 0.25 s plays the crash of 0.2 s late, and the two
	// kicks of 0.3 s come in chart order within one frame. Kicks leave the last arm notes alone;
	// the hi-hat moves both arms and sets both notes back to 0.
	const SFrame frames[] = {
	    {0.05, "", 0, 0, false},
	    {0.1, "left:tom_hit@0.50 ", 37, 0, false},
	    {0.25, "right:crash ", 37, 50, false},
	    {0.3, "!drumkick_left !drumkick_right ", 37, 50, false},
	    {0.45, "", 37, 50, false},
	    {0.5, "left:hat_left@0.20 right:hat_right ", 0, 0, true},
	};
	for (const SFrame& frame : frames)
	{
		SCOPED_TRACE(frame.timer);
		DrumLog().clear();
		CFuncs::ResetSongTimer(frame.timer);
		EXPECT_EQ(world.CallOn(world.host, "Drum_iterator_CFunc", args), frame.finished);
		EXPECT_EQ(DrumLog(), frame.played);
		EXPECT_EQ(world.Status("last_left_arm_note"), frame.left);
		EXPECT_EQ(world.Status("last_right_arm_note"), frame.right);
	}
	float twist = -1.0f;
	Script::GetStructure(Name("drummer_info"))->GetFloat(Name("desired_twist"), &twist);
	EXPECT_EQ(twist, 0.0f);
	ASSERT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc_Cleanup", ""));
}

TEST(DrumIterator, HiHatCountOffAndAMissingDrummer)
{
	struct SCase
	{
		const char* what;
		const char* countOff;
		bool drummer;
		const char* played;
	};
	const SCase cases[] = {
	    {"a hi-hat count-off in other letter case: the right arm alone", "hihat02", true, "right:countoff_hat "},
	    {"another count-off: both arms", "Sticks", true, "left:hat_left@0.20 right:hat_right "},
	    {"no drummer: nothing plays, nothing is written", "Sticks", false, ""},
	};
	// Each case plays a tom first and then the hi-hat, whose arms depend on the song's countoff
	// text.
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CDrumWorld world;
		if (c.drummer)
			world.tracker.AddAlias(Name("drummer"), world.drummer);
		world.SetGlobalNamed(Game::kSongList,
		                     std::string("{tune = {name = \"tune\" countoff = \"") + c.countOff + "\"}}");
		world.SetGlobal("tune_drums_notes", "[100 37 200 70]");
		ASSERT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc_Setup", ""));
		CFuncs::ResetSongTimer(0.05);
		// The offsets are passed on the first call only; the later calls get none and go on from
		// the kept state.
		EXPECT_FALSE(world.CallOn(world.host, "Drum_iterator_CFunc", "time_offset = 0.0 skipleadin = 0.0"));
		CFuncs::ResetSongTimer(0.15);
		EXPECT_FALSE(world.CallOn(world.host, "Drum_iterator_CFunc", ""));
		// With a drummer the note must be 37 here, so the 0 checked after the hi-hat is a reset.
		// Without one it stays at its initial 0 throughout.
		EXPECT_EQ(world.Status("last_left_arm_note"), c.drummer ? 37 : 0);
		DrumLog().clear();
		CFuncs::ResetSongTimer(0.2);
		// The iterator still runs to the end of its chart without a drummer; it doesn't wait for
		// one.
		EXPECT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc", ""));
		EXPECT_EQ(DrumLog(), c.played);
		EXPECT_EQ(world.Status("last_left_arm_note"), 0);
		ASSERT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc_Cleanup", ""));
	}
	// Without the drum chart the iterator ends at once.
	CDrumWorld world;
	ASSERT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc_Setup", ""));
	EXPECT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc", "time_offset = 0.0 skipleadin = 0.0"));
	ASSERT_TRUE(world.CallOn(world.host, "Drum_iterator_CFunc_Cleanup", ""));
}

} // namespace BandIteratorsTests
