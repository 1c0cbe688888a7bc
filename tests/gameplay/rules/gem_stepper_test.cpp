/*
 * Checks the stepper that walks a song's notes against the song clock and broadcasts an event for
 * each, and the script function that turns one such note into gem scripts or an input array entry.
 * CStepperWorld owns an event tracker with a listener on it, a small chart and a host script.
 * Tests set the clock, call the stepper until it finishes and compare the recorded broadcasts in
 * order. The gem tests skip the stepper and call GemStep directly, reading a shared list of gem
 * calls instead.
 */
#include <gtest/gtest.h>
#include <memory>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/song_arrays.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace GemStepperTests
{

using ScriptTest::Name;

// The defaulted comparison lets whole event lists be compared, floats exactly. An entry or time of
// -1 and a song of 0 mean that the event carried no such value.
struct SHeard
{
	uint32_t type;
	int32_t entry;
	float time;
	uint32_t song;
	bool operator==(const SHeard&) const = default;
};

class CBroadcasts final : public Obj::CEventListener
{
public:
	CBroadcasts() : Obj::CEventListener(kBroadcasts) {}
	void OnEvent(Obj::CEvent&) override {}
	// The radius and the source are checked here for each broadcast, so the tests need to compare
	// only type and data. Direct events are ignored.
	void OnBroadcast(Obj::CEvent& event, float radius) override
	{
		EXPECT_EQ(radius, -1.0f);
		EXPECT_EQ(event.GetSource(), Obj::kSystemId);
		SHeard heard{event.GetType(), -1, -1.0f, 0};
		if (const Script::CStruct* data = event.GetData())
		{
			data->GetInteger(Name("array_entry"), &heard.entry);
			data->GetFloat(Name("time"), &heard.time);
			data->GetChecksum(Name("song"), &heard.song);
		}
		heard.type = event.GetType();
		events.push_back(heard);
	}

	std::vector<SHeard> events;
};

std::vector<std::string>& GemCalls()
{
	static std::vector<std::string> calls;
	return calls;
}

// Packs a gem into one string, colour@time#fret, so that an expected list shows both content and
// order: "green@500#0".
bool RecordGem(Script::CStruct* params, Script::CScript*)
{
	const char* colour = "";
	int32_t marker = 0;
	int32_t fret = -1;
	params->GetString(Name("color_text"), &colour);
	params->GetInteger(Name("marker"), &marker);
	params->GetInteger(0xEDBD8D9B, &fret);
	GemCalls().push_back(std::string(colour) + "@" + std::to_string(marker) + "#" + std::to_string(fret));
	return true;
}

class CStepperWorld : public GameTest::CSongWorld
{
public:
	CStepperWorld()
	{
		AddRows(Game::PlayerInputScriptFunctionRows());
		const Script::SFunctionRow rows[] = {{"Create2DGem", RecordGem}};
		AddRows(rows);
		Load("script gem_script\n Create2DGem <...>\nendscript\n"
		     "script stepper_host\nendscript\n");
		GemCalls().clear();
		// The tracker has to exist and be plugged in before the listener registers with it and
		// before a stepper call broadcasts.
		ownedTracker = std::make_unique<Obj::CTracker>();
		tracker = ownedTracker.get();
		trackerPlug.target = tracker;
		listener.emplace();
		listener->Register(tracker, nullptr);
		SetGlobalNamed(Game::kGemStride, "3");
		SetGlobalNamed(Game::kSongList, "{tune = {name = \"tune\"}}");
		SetGlobal("difficulty_list_props", "{expert = {text_nl = 'expert'}}");
		// Notes are flat triples of time, length and fret bits, matching the stride of 3 set
		// above. The four notes thus start at entries 0, 3, 6 and 9.
		SetGlobal("tune_song_expert", "[1000 100 1 2000 100 2 3000 100 4 4000 100 8]");
		host = Spawn("stepper_host");
	}

	~CStepperWorld()
	{
		// The listener is registered with the tracker, so it goes first.
		listener.reset();
		ownedTracker.reset();
	}

	// Setup, then one call per timer value (seconds) until the stepper finishes; the number of calls made.
	int Run(const std::string& args, std::initializer_list<double> timers, const Script::CStruct* built = nullptr)
	{
		// Setup and cleanup bracket the calls on one host script. The loop stops at the first call
		// that returns true, so a result below the number of timers proves that the stepper
		// finished.
		EXPECT_TRUE(CallOn(host, "gem_array_stepper_CFunc_Setup", ""));
		int calls = 0;
		for (double timer : timers)
		{
			CFuncs::ResetSongTimer(timer);
			++calls;
			if (CallOn(host, "gem_array_stepper_CFunc", args, built))
				break;
		}
		EXPECT_TRUE(CallOn(host, "gem_array_stepper_CFunc_Cleanup", ""));
		return calls;
	}

	std::unique_ptr<Obj::CTracker> ownedTracker;
	Obj::CTracker* tracker = nullptr;
	std::optional<CBroadcasts> listener;
	Script::CScript* host = nullptr;
};

constexpr uint32_t kInputArrayPrefix = 0xA4BF357E;
constexpr uint32_t kDifficultyText = 0x818AF862;
constexpr uint32_t kAfterFunction = 0xA37D2F5D;

// Text parameters under names known only by their checksum.
Script::CStruct Texts(std::initializer_list<std::pair<uint32_t, const char*>> texts)
{
	Script::CStruct params;
	for (const auto& [name, text] : texts)
		params.AddString(name, text);
	return params;
}

constexpr const char* kArgs = "song_name = tune difficulty = expert player = 1 player_text = 'p1' "
                              "iterator_text = '_create' part = ''";

// The event name is the prefix followed by player text, iterator text and difficulty text. kArgs
// must carry the same pieces for the broadcasts to match.
const uint32_t kEvent = Crc::GenerateChecksumValue("gem_step_eventp1_createexpert");
const uint32_t kEnd = Crc::GenerateChecksumValue("gem_step_endp1_createexpert");

TEST(GemStepper, EventNamesExtendThePrefix)
{
	EXPECT_EQ(Game::GemStepEventName("p1", "_create", "expert"), kEvent);
	EXPECT_EQ(Game::GemStepEndName("p1", "_create", "expert"), kEnd);
	EXPECT_EQ(Game::GemStepEventName("", "", ""), Crc::GenerateChecksumValue("gem_step_event"));
}

TEST(GemStepper, BroadcastsEachNoteAtSongTime)
{
	CStepperWorld world;
	EXPECT_EQ(world.Run(kArgs, {0.5, 1.5, 2.0, 3.9, 4.25}), 5);
	const uint32_t song = Name("tune_song_expert");
	// The time is the song time of the call, not that of the note: the note at 1000 is first seen
	// at 1.5 s and reports 1500. The entry is the index into the flat chart. The last call sends
	// the fourth note and then the end event, whose entry 12 is the chart's size.
	const std::vector<SHeard> expected = {
	    {kEvent, 0, 1500.0f, song}, {kEvent, 3, 2000.0f, song}, {kEvent, 6, 3900.0f, song},
	    {kEvent, 9, 4250.0f, song}, {kEnd, 12, 4250.0f, song},
	};
	EXPECT_EQ(world.listener->events, expected);
}

TEST(GemStepper, OneEventPerFrameAndTheEndOnTheNextCall)
{
	CStepperWorld world;
	// The first call sees no note due; then four overdue notes come one per call.
	EXPECT_EQ(world.Run(std::string(kArgs) + " one_event_per_frame", {0.5, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0}), 6);
	// Calls two to five bring one note each and the sixth brings the end event, so the seventh
	// timer is not used. Without the flag the four overdue notes and the end would all come in the
	// second call.
	ASSERT_EQ(world.listener->events.size(), 5u);
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(world.listener->events[i].type, kEvent) << i;
	EXPECT_EQ(world.listener->events[4].type, kEnd);
}

TEST(GemStepper, NoNotesFinishAtOnceWithoutAnEndEvent)
{
	struct SCase
	{
		const char* what;
		std::string args;
		double timer;
	};
	// Three ways to have nothing to step through: the lead-in skips all four notes, the part has
	// no chart, or the song is not in the list. Each finishes on the first of the two calls, and
	// even the end event stays away.
	const SCase cases[] = {
	    {"every note before the lead-in", std::string(kArgs) + " skipleadin = 0", 10.0},
	    {"no chart for the part",
	     "song_name = tune difficulty = expert player = 1 player_text = 'p1' "
	     "iterator_text = '_create' part = 'bass'",
	     10.0},
	    {"no such song",
	     "song_name = other difficulty = expert player = 1 player_text = 'p1' "
	     "iterator_text = '_create' part = ''",
	     10.0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CStepperWorld world;
		EXPECT_EQ(world.Run(c.args, {c.timer, c.timer}), 1);
		EXPECT_TRUE(world.listener->events.empty());
	}
}

TEST(GemStepper, InputArrayModeWalksEntryArrays)
{
	CStepperWorld world;
	world.SetGlobal("ia_p1", "[[1000 1 0 0 0 0 0 0] [2000 0 1 0 0 0 0 0]]");
	// The prefix parameter switches the mode: "ia_" and the player text "p1" name the array ia_p1,
	// and no song name is needed. Each note is an array of its own here, so entries count 0, 1 and
	// the end is 2, not multiples of the stride.
	const Script::CStruct built = Texts({{kInputArrayPrefix, "ia_"}, {kDifficultyText, "expert"}});
	EXPECT_EQ(world.Run("player = 1 player_text = 'p1' iterator_text = '_input' part = '' difficulty = expert "
	                    "skipleadin = 100000",
	                    {2.5}, &built),
	          1);
	const uint32_t event = Crc::GenerateChecksumValue("gem_step_eventp1_inputexpert");
	const uint32_t end = Crc::GenerateChecksumValue("gem_step_endp1_inputexpert");
	const uint32_t song = Name("ia_p1");
	const std::vector<SHeard> expected = {
	    {event, 0, 2500.0f, song}, {event, 1, 2500.0f, song}, {end, 2, 2500.0f, song}};
	EXPECT_EQ(world.listener->events, expected);
}

TEST(GemStep, RunsTheGemFunctionPerFretInOrder)
{
	CStepperWorld world;
	// The third value is a bit mask: 21 = 1 + 4 + 16 gives frets 0, 2 and 4, one gem each from the
	// lowest fret up.
	world.SetGlobal("gs_chart", "[500 10 21 900 10 2]");
	world.SetGlobal("gs_entries", "[[700 0 1 0 0 1]]");
	EXPECT_TRUE(world
	                .Call("GemStep", "song = gs_chart array_entry = 0 gem_function = gem_script "
	                                 "player_status = player1_status player = 1")
	                .result);
	EXPECT_EQ(GemCalls(), (std::vector<std::string>{"green@500#0", "yellow@500#2", "orange@500#4"}));
	GemCalls().clear();
	// With the prefix parameter present the song is read as one array per note, a time followed by
	// one value per fret. [700 0 1 0 0 1] has frets 1 and 4 set.
	const Script::CStruct entryForm = Texts({{kInputArrayPrefix, "ia_"}});
	EXPECT_TRUE(world.CallOn(nullptr, "GemStep",
	                         "song = gs_entries array_entry = 0 gem_function = gem_script "
	                         "player_status = player1_status player = 1",
	                         &entryForm));
	EXPECT_EQ(GemCalls(), (std::vector<std::string>{"red@700#1", "orange@700#4"}));
	GemCalls().clear();
	// A missing chart and an entry past its end have no note.
	EXPECT_TRUE(world
	                .Call("GemStep", "song = gs_none array_entry = 0 gem_function = gem_script "
	                                 "player_status = player1_status player = 1")
	                .result);
	// Two notes of three values make 6 the first entry past the end. The call still succeeds and
	// merely creates no gem.
	EXPECT_TRUE(world
	                .Call("GemStep", "song = gs_chart array_entry = 6 gem_function = gem_script "
	                                 "player_status = player1_status player = 1")
	                .result);
	EXPECT_TRUE(GemCalls().empty());
	// Gem creation needs the 2D highway: said, not pretended.
	EXPECT_FALSE(world
	                 .Call("GemStep", "song = gs_chart array_entry = 0 gem_function = create_gem "
	                                  "player_status = player1_status player = 1")
	                 .result);
}

TEST(GemStep, FillsTheInputArray)
{
	CStepperWorld world;
	world.SetGlobal("current_starttime", "0.0");
	world.SetGlobal("current_endtime", "100000.0");
	world.SetGlobal("gs_status", "{player = 1 hammer_on_tolerance = 0.0}");
	world.SetGlobal("gs_chart", "[500 10 4 900 10 2]");
	EXPECT_TRUE(world.Call("InputArrayCreate", "name = gs_input").result);
	Script::CStruct fill;
	// Names what is done with the note: it goes into the input array, not to a gem script. Entry 3
	// is the note [900 10 2], whose mask 2 means fret 1. The new entry has the time at index 0 and
	// the fret's length at index 1 + fret, so 10 lands at index 2, and the entry counter moves to
	// 1.
	fill.AddChecksum(kAfterFunction, Name("fill_input_array"));
	EXPECT_TRUE(world.CallOn(nullptr, "GemStep",
	                         "song = gs_chart array_entry = 3 player_status = gs_status player = 1 "
	                         "input_array = gs_input",
	                         &fill));
	EXPECT_EQ(Script::GetInteger("gs_input_entry"), 1);
	EXPECT_EQ(Script::GetArray(Name("gs_input"))->GetArray(0)->GetInteger(0), 900);
	EXPECT_EQ(Script::GetArray(Name("gs_input"))->GetArray(0)->GetInteger(2), 10);
}

TEST(GemEvents, CompressedBroadcastAndLaunchGemEvent)
{
	CStepperWorld world;
	const Script::CStruct expert = Texts({{kDifficultyText, "expert"}});
	// Builds the same event name as the stepper, so it gives the same checksum. The two failing
	// calls below, one lacking texts and one with a 250-letter player text, must broadcast
	// nothing, which the unchanged count of 1 shows.
	EXPECT_TRUE(world.CallOn(world.host, "GemArrayStepperCompressedBroadcastEvent",
	                         "player_text = 'p1' iterator_text = '_create'", &expert));
	ASSERT_EQ(world.listener->events.size(), 1u);
	EXPECT_EQ(world.listener->events[0].type, kEvent);
	EXPECT_FALSE(world.Call("GemArrayStepperCompressedBroadcastEvent", "player_text = 'p1'").result);
	EXPECT_FALSE(world.CallOn(world.host, "GemArrayStepperCompressedBroadcastEvent",
	                          "player_text = '" + std::string(250, 'x') + "' iterator_text = '_create'", &expert));
	EXPECT_EQ(world.listener->events.size(), 1u);
	EXPECT_FALSE(world.Call("LaunchGemEvent", "player = 1").result);
}

} // namespace GemStepperTests
