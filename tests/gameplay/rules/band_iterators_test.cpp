// The band's functions: the fret-finger iterator's pose events in their frames over a short chart, the tempo and
// its class, the playing level, and the tempo animation's choice among candidates.
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/values/struct.h"

namespace BandIteratorsTests
{

using ScriptTest::Name;

struct SPose
{
	uint32_t chord;
	uint32_t target;
	bool operator==(const SPose&) const = default;
};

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

class CBandWorld : public GameTest::CSongWorld
{
public:
	CBandWorld()
	{
		const Script::SFunctionRow rows[] = {{"LaunchEvent", RecordLaunch}};
		AddRows(rows);
		Load("script band_host\nendscript\n");
		Poses().clear();
		SetGlobalNamed(Game::kGemStride, "3");
		SetGlobalNamed(Game::kSongList, "{tune = {name = \"tune\"}}");
		SetGlobal("gem_colors", "[green red yellow blue orange]");
		SetGlobal("gem_colors_text", "['green' 'red' 'yellow' 'blue' 'orange']");
		SetGlobalNamed(0x91D3E157, "0.1");
		SetGlobal("slow_tempo", "80.0");
		SetGlobal("med_tempo", "120.0");
		SetGlobal("fast_tempo", "160.0");
		host = Spawn("band_host");
	}
	Script::CScript* host = nullptr;
};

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
		Poses().clear();
		CFuncs::ResetSongTimer(frame.timer / 1000.0); // the timer counts seconds
		EXPECT_EQ(world.CallOn(world.host, "FretFingers_iterator_CFunc", args), frame.finished);
		EXPECT_EQ(Poses(), frame.fired);
	}
	ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Cleanup", ""));
	EXPECT_EQ(world.host->GetStateBuffer(), nullptr);

	// A chart that is missing, or whose notes all lie in the lead-in, ends the iterator at once.
	Poses().clear();
	for (const char* song : {"song_name = nothing", "song_name = tune skipleadin = 500.0"})
	{
		SCOPED_TRACE(song);
		ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Setup", ""));
		CFuncs::ResetSongTimer(4.0);
		EXPECT_TRUE(
		    world.CallOn(world.host, "FretFingers_iterator_CFunc",
		                 std::string("Target = guitarist part = '' time_offset = 0.0 skipleadin = 0.0 ") + song));
		ASSERT_TRUE(world.CallOn(world.host, "FretFingers_iterator_CFunc_Cleanup", ""));
	}
	EXPECT_TRUE(Poses().empty());
}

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
	world.SetGlobal("band_set", "{rock = {IDLE = {normal = {med = [sway_a sway_b] slow = [sway_c]}}}}");
	world.SetGlobalNamed(Crc::ExtendChecksum(0, "_Info"),
	                     "{anim_set = band_set stance = rock last_anim_name = sway_a}");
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
	ASSERT_TRUE(world.CallOn(world.host, "vore_play_tempo_anim_cfunc", "anim_speed = slow"));
	uint32_t chosen = 0;
	world.host->GetParams()->GetChecksum(0x1337E58E, &chosen);
	EXPECT_EQ(chosen, Name("sway_c"));
	EXPECT_FALSE(world.CallOn(world.host, "vore_play_tempo_anim_cfunc", "anim = WALK"));
}

} // namespace BandIteratorsTests
