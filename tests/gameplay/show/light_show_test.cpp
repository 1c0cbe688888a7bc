// The light show over a venue of lamps (composite objects with dynamic lights) and beams (light volumes): our track
// and scripts changing the lamps at their song times, the performance following the crowd meter, the processors'
// event queues, and the refusals of bad parameters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../our_scripts.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/rules/score_script_functions.h"
#include "game/show/light_show.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/components/dynamic_light_component.h"
#include "objects/components/light_volume_component.h"
#include "objects/components/object_lights.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "render/core/lights.h"

namespace LightShowTests
{

using ScriptTest::Name;

// Drives a light show through its script functions and reads the results from real light
// components, a recording venue and this string. CLightShowWorld builds four lamps and two beams
// and binds the show to them; the tests then run script text or the club's own scripts, advance
// the spawned scripts, and compare lamp values, queue counts or the notes collected here.
// Processor scripts take queued events only when Script::UpdateSpawnedScripts runs, so most event
// checks pass an event, update, then look. The string is shared by the whole program, so the
// world's constructor clears it and tests clear it again between phases.
std::string g_heard;

// Scripts note what they see with this (bound under a name no gameplay family uses): "tag:event " .
bool Note(Script::CStruct* params, Script::CScript* script)
{
	// Two parameter sets are read: the tag comes from the call itself, the event from the calling
	// script's own parameters, where a finished wait leaves it.
	const Script::CStruct* own = script != nullptr ? script->GetParams() : nullptr;
	g_heard += Script::Lib::ReadString(params, Name("tag"), "?");
	// An event adds its letter and its n, so the tag got with event a and n = 3 reads "got:a3 ".
	// An event name other than a is written as b.
	if (Script::Lib::Has(own, Name("event")))
		g_heard += std::string(":") + (Script::Lib::ReadChecksum(own, Name("event"), 0) == Name("a") ? "a" : "b") +
		           std::to_string(Script::Lib::ReadInteger(own, Name("n"), 0));
	g_heard += " ";
	return true;
}

constexpr Script::SFunctionRow kTestRows[] = {{"ss_Test1", Note}};

struct SFrames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return 1; }
};

// Real time and game time are one settable value. Nothing advances it but CLightShowWorld::Beam,
// so timed changes stay where they are between reads.
struct SClock final : Obj::IObjectClock
{
	uint32_t RealTimeMs() const override { return nowMs; }
	uint32_t GameTimeMs() const override { return nowMs; }

	uint32_t nowMs = 1000;
};

// Stands between the show and the level: it hands over the object manager, null until the world's
// constructor sets it, and logs each flag change in the order it arrives, so tests can compare
// order and repeats too.
struct SVenue final : Game::ILightShowVenue
{
	Obj::CCompositeObjectManager* Objects() override { return manager; }
	void ChangeNodeFlag(uint32_t flag, bool on) override { flags.emplace_back(flag, on); }

	Obj::CCompositeObjectManager* manager = nullptr;
	std::vector<std::pair<uint32_t, bool>> flags;
};

// The club's lamps and beams as our level makes them, and a light show bound over them.
class CLightShowWorld : public GameTest::CSongWorld
{
public:
	CLightShowWorld()
	{
		// EXPECT rather than ASSERT, because a fatal assertion returns from the function and
		// cannot be used in a constructor.
		EXPECT_TRUE(lights.Init({.maxGroups = 4, .maxLights = 16, .lightSets = 8}));
		manager = objects.CreateCompositeObjects();
		// The component types are registered before the lamps and beams are made, since those are
		// created from component lists that name these types.
		manager->RegisterComponent(Obj::kDynamicLightComponentType, &Obj::CDynamicLightComponent::Create, nullptr,
		                           "DynamicLight");
		manager->RegisterComponent(Obj::kPositionMorphComponentType, &Obj::CPositionMorphComponent::Create, nullptr,
		                           "PositionMorph");
		manager->RegisterComponent(Obj::kLightVolumeComponentType, &Obj::CLightVolumeComponent::Create, nullptr,
		                           "LightVolume");
		venue.manager = manager;
		for (const char* lamp : {"Z_Club_Lamp_01", "Z_Club_Lamp_02", "Z_Club_Lamp_03", "Z_Club_Lamp_04"})
			MakeLamp(lamp);
		for (const char* beam : {"Z_Club_Beam_01", "Z_Club_Beam_04"})
			MakeBeam(beam);
		AddRows(Game::CLightShow::Rows(), show);
		AddRows(kTestRows);
		// Text left by an earlier test in the same program would otherwise show up in this one's
		// comparisons.
		g_heard.clear();
	}

	void MakeLamp(const char* name)
	{
		Script::CStruct node;
		node.AddChecksum(Name("name"), Name(name));
		node.AddVector(Name("pos"), 0.0f, 5.0f, 2.0f);
		node.AddChecksum(Name("type"), Name("Point"));
		node.AddVector(0x75DE1F8Bu, 1.0f, 1.0f, 1.0f);
		node.AddChecksum(0, Name("CreatedAtStart"));
		Make({Obj::kDynamicLightComponentType, Obj::kPositionMorphComponentType}, node);
	}

	// The density starts at 0, so the 0.35 and 0.3 read in the track test can only come from a
	// snapshot.
	void MakeBeam(const char* name)
	{
		Script::CStruct node;
		node.AddChecksum(Name("name"), Name(name));
		node.AddChecksum(Name("lightvolumetype"), Name("cone"));
		node.AddFloat(Name("volumedensity"), 0.0f);
		Make({Obj::kLightVolumeComponentType, Obj::kPositionMorphComponentType}, node);
	}

	// Turns the list of types into the array of structures that CreateCompositeObject takes, one {
	// component = type } for each, and passes the node along as the object's parameters.
	void Make(std::initializer_list<uint32_t> types, Script::CStruct& node)
	{
		Script::CArray components;
		components.SetSizeAndType(static_cast<uint32_t>(types.size()), Script::ESymbolType::Structure);
		uint32_t k = 0;
		for (const uint32_t type : types)
		{
			auto* component = new Script::CStruct;
			component->AddChecksum(Name("component"), type);
			components.SetStructure(k++, component);
		}
		// A fatal failure here leaves only Make; the constructor goes on with the next object.
		ASSERT_NE(manager->CreateCompositeObject(&components, &node, true), nullptr);
	}

	// Gives null when no object has that name. Lamp and Beam use the result directly, so they must
	// be called with names made in the constructor.
	Obj::CCompositeObject* Object(const char* name) const
	{
		return dynamic_cast<Obj::CCompositeObject*>(manager->GetObjectByID(Name(name)));
	}
	const Obj::SDynamicLightValues& Lamp(const char* name) const
	{
		// Reads the end values, the target of a change, so a lamp can be checked without moving
		// the clock as Beam must.
		return dynamic_cast<Obj::CDynamicLightComponent*>(Object(name)->GetComponent(Obj::kDynamicLightComponentType))
		    ->GetEndValues();
	}
	// The beam's parameters once its change is over (the clock moves on a minute).
	const Obj::CLightVolumeParams& Beam(const char* name)
	{
		auto* beam =
		    dynamic_cast<Obj::CLightVolumeComponent*>(Object(name)->GetComponent(Obj::kLightVolumeComponentType));
		// The clock must move before Update, so that the update sees the change as finished. All
		// objects share this clock, but the song timer is separate and is not affected.
		objectClock.nowMs += 60000;
		beam->Update();
		return beam->GetCurrent();
	}

	// Runs script source to its end.
	void Run(const std::string& body)
	{
		// Each call loads its text under the same script name, so the name stands for the body
		// loaded last. The body must be valid between the script and endscript lines.
		Load("script lightshow_test_case\n" + body + "\nendscript\n");
		Script::RunScript(Name("lightshow_test_case"), nullptr);
	}

	// Members are built from top to bottom and destroyed from bottom to top. Each one that takes a
	// reference therefore follows what it refers to: lights after frames, objects after services
	// and tracker, and show last, so that it goes before the venue and the objects.
	SFrames frames;
	Vyn::CLightManager lights{frames};
	Obj::CManagerObjectLights objectLights{lights};
	Obj::CComponentModelLights modelLights;
	Obj::SNullObjectServices nulls;
	SClock objectClock;
	Obj::SObjectServices services{nulls.view,      nulls.physics, nulls.feelers, modelLights, nulls.screenElements,
	                              nulls.skeletons, nulls.cameras, nulls.models,  objectClock, objectLights};
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{services, tracker};
	Obj::CCompositeObjectManager* manager = nullptr;
	SVenue venue;
	Game::CLightShow show{{.venue = venue}};
};

// Channels run from 0 to 255 as in the snapshot scripts, while the components hold 0 to 1;
// ExpectLamp scales by 255 before comparing.
struct SColour
{
	int r, g, b;
	float intensity;
};

// A negative intensity is not checked.
void ExpectLamp(const Obj::SDynamicLightValues& lamp, const SColour& colour, const std::string& where)
{
	EXPECT_NEAR(lamp.colour[0] * 255.0f, static_cast<float>(colour.r), 0.01f) << where;
	EXPECT_NEAR(lamp.colour[1] * 255.0f, static_cast<float>(colour.g), 0.01f) << where;
	EXPECT_NEAR(lamp.colour[2] * 255.0f, static_cast<float>(colour.b), 0.01f) << where;
	if (colour.intensity >= 0.0f)
	{
		EXPECT_NEAR(lamp.intensity, colour.intensity, 1e-5f) << where;
	}
}

// Our snapshots' first lamp.
constexpr SColour kWarmA{255, 120, 60, 0.5f};
// The medium performance alternates between kWarmA and this one. Poor shows kCold and good shows
// kHot in the crowd meter test.
constexpr SColour kWarmB{255, 170, 90, 0.4f};
constexpr SColour kCold{60, 90, 255, 0.3f};
constexpr SColour kHot{255, 40, 30, 0.5f};

// Our club's scripts and light-show track: every beat moves the lamps on to the next of the medium performance's two
// washes, a flash note counts as a beat for it, and a sweep note between two beats dims the middle lamps; between notes
// nothing changes.
TEST(LightShow, OurTrackChangesTheLampsAtItsSongTimes)
{
	CLightShowWorld world;
	// Declared after the world, whose table it uses, so it is destroyed first.
	GameTest::COurScripts content{world.table};
	content.Add("lightshow");
	content.Add("../songs/zubdemo");
	world.SetGlobal("song_state", "playing");
	// Setting up plays the first wash at once, which is why the lamps already show kWarmA before
	// any note.
	Script::RunScript(Name("zub_lightshow_setup"), nullptr);
	ASSERT_TRUE(world.show.IsActive());
	EXPECT_EQ(world.show.CurrentProcessor(), Name("zub_ls_cycle")) << "the club's mood without a performance";
	ExpectLamp(world.Lamp("Z_Club_Lamp_01"), kWarmA, "set up");
	CFuncs::ResetSongTimer(0.0);
	// Gives the processor's spawned script a turn before the track starts, so that it can be
	// waiting when the first note comes; an event passed earlier would not be queued.
	Script::UpdateSpawnedScripts();
	Script::SpawnScript(Name("zub_lightshow_track"), nullptr, {});

	struct SAt
	{
		double ms;
		std::optional<SColour> lamp1; // none: only the intensity is checked
		float lamp1Intensity;
		float lamp2Intensity;
		float beam1Density;
	};
	// The 1990 and 2990 rows come 10 ms before a change and show that nothing moves early. At
	// 16250 the sweep drops lamp 2 from 0.3 to 0.1 and puts lamp 1 at 0.5, while the beam keeps
	// the 0.3 of the wash before it. The next beat, at 16500, brings back the first wash in full.
	const SAt track[] = {
	    {1000.0, kWarmA, 0.5f, 0.4f, 0.35f},  {1990.0, kWarmA, 0.5f, 0.4f, 0.35f},
	    {2000.0, kWarmB, 0.4f, 0.3f, 0.3f},   {2500.0, kWarmA, 0.5f, 0.4f, 0.35f},
	    {2990.0, kWarmA, 0.5f, 0.4f, 0.35f},  {3000.0, kWarmB, 0.4f, 0.3f, 0.3f},
	    {8000.0, kWarmB, 0.4f, 0.3f, 0.3f},   {8500.0, kWarmA, 0.5f, 0.4f, 0.35f},
	    {16000.0, kWarmB, 0.4f, 0.3f, 0.3f},  {16250.0, std::nullopt, 0.5f, 0.1f, 0.3f},
	    {16500.0, kWarmA, 0.5f, 0.4f, 0.35f},
	};
	for (const SAt& at : track)
	{
		CFuncs::ResetSongTimer(at.ms / 1000.0);
		// Two passes for each time: the first lets the track send the notes now due, the second
		// lets the processor's script act on an event that was queued after its own turn.
		Script::UpdateSpawnedScripts();
		Script::UpdateSpawnedScripts();
		const std::string where = std::to_string(static_cast<int>(at.ms)) + " ms";
		if (at.lamp1)
			ExpectLamp(world.Lamp("Z_Club_Lamp_01"), *at.lamp1, where);
		EXPECT_NEAR(world.Lamp("Z_Club_Lamp_01").intensity, at.lamp1Intensity, 1e-5f) << where;
		EXPECT_NEAR(world.Lamp("Z_Club_Lamp_02").intensity, at.lamp2Intensity, 1e-5f) << where;
		EXPECT_NEAR(world.Beam("Z_Club_Beam_01").density, at.beam1Density, 1e-5f) << where;
	}
	// The end script must both switch the show off and take its spawned script with it; the update
	// that follows gives a killed script the chance to leave the list before it is looked up.
	Script::RunScript(Name("zub_lightshow_end"), nullptr);
	EXPECT_FALSE(world.show.IsActive());
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(Script::FindSpawnedScriptWithId(Name("LightShow")), nullptr) << "the processor's script went with it";
}

// The crowd meter's zones give the show its performance; each performance starts its processor, whose first
// snapshot comes at once (the cycle goes on where the last processor left it).
TEST(LightShow, ThePerformanceFollowsTheCrowdMeter)
{
	CLightShowWorld world;
	// CrowdReset, CrowdIncrease and CrowdDecrease come from these rows, which the base world of
	// this file does not add.
	world.AddRows(Game::ScoreScriptFunctionRows());
	GameTest::COurScripts content{world.table};
	content.Add("lightshow");
	// Poor ends at 0.5 and good starts at 1.5. On easy a hit or miss moves the meter by 0.125, as
	// the multipliers are 1.0. Only the first entry spells out std::pair, which fixes the element
	// type for the rest.
	for (const auto& [name, value] : {std::pair{"game_mode", "p1_quickplay"},
	                                  {"current_difficulty", "easy"},
	                                  {"current_num_players", "1"},
	                                  {"health_scale", "2.0"},
	                                  {"crowd_poor_medium", "0.5"},
	                                  {"crowd_medium_good", "1.5"},
	                                  {"health_poor_medium", "0.5"},
	                                  {"health_medium_good", "1.5"},
	                                  {"health_change_red_multi", "1.0"},
	                                  {"health_change_green_multi", "1.0"},
	                                  {"health_change_good_easy", "0.125"},
	                                  {"health_change_bad_easy", "-0.125"},
	                                  {"current_crowd", "1.0"},
	                                  {"total_crowd", "0.0"},
	                                  {"max_crowd", "0.0"}})
		world.SetGlobal(name, value);
	world.SetGlobalNamed(0x55E302C6, "off");
	ASSERT_TRUE(world.Call("CrowdReset", "").result);
	Script::RunScript(Name("zub_lightshow_setup"), nullptr);

	struct SStep
	{
		float health; // player 1's before the change
		bool increase;
		const char* performance;
		const char* processor;
		SColour lamp1;
	};
	// The meter after each change picks the row: 0.25 + 0.125 = 0.375 and 0.25 - 0.125 = 0.125 are
	// poor, 1.125 is medium, 1.5 + 0.125 = 1.625 is good, and 1.0 - 0.125 = 0.875 is medium again.
	// Both medium rows open on the second wash, because the cycle is not started over.
	const SStep steps[] = {
	    {0.25f, true, "poor", "zub_ls_calm", kCold},     {0.25f, false, "poor", "zub_ls_calm", kCold},
	    {1.0f, true, "medium", "zub_ls_cycle", kWarmB},  {1.5f, true, "good", "zub_ls_strobe", kHot},
	    {1.0f, false, "medium", "zub_ls_cycle", kWarmB},
	};
	for (const SStep& step : steps)
	{
		// The status is written again for every step, so the meter does not carry over. The show
		// does keep its state, so the second poor step finds the performance unchanged.
		world.SetGlobal("player1_status", "{player = 1 current_health = " + std::to_string(step.health) + "}");
		ASSERT_TRUE(
		    world.Call(step.increase ? "CrowdIncrease" : "CrowdDecrease", "player_status = player1_status").result);
		const std::string where = std::string(step.performance) + (step.increase ? " up" : " down");
		EXPECT_EQ(world.show.Performance(), Name(step.performance)) << where;
		EXPECT_EQ(world.show.CurrentProcessor(), Name(step.processor)) << where;
		ExpectLamp(world.Lamp("Z_Club_Lamp_01"), step.lamp1, where);
	}
}

// The processor's queue: events reach it only while a script waits on it, at most 16 wait, and a waiting script
// takes the next event it accepts, dropping the others before it.
TEST(LightShow, TheProcessorQueuesEventsForItsWaitingScript)
{
	CLightShowWorld world;
	world.Load(R"(
script t_enter
	ss_Test1 tag = "enter"
endscript
script t_exit
	ss_Test1 tag = "exit"
endscript
script t_trans
	ss_Test1 tag = "trans"
endscript
script t_events
	begin
		LightShow_WaitForNextEvent events = [ a ]
		ss_Test1 tag = "got"
	repeat
endscript
)");
	// Notes 1 and 3 both give event a and differ only in n, which tells later which of them was
	// taken. Setting the mood selects t_proc through the default mapping; no performance is set
	// yet, so no transition runs.
	world.Run(R"(
	LightShow_Init notes = [ { MidiNote = 1 event = a params = { n = 1 } } { MidiNote = 2 event = b params = { n = 2 } }
		{ MidiNote = 3 event = a params = { n = 3 } } ]
	LightShow_SetProcessors shared = [ { name = t_proc ScrEnter = t_enter ScrEvent = t_events ScrExit = t_exit } ]
	LightShow_SetMapping t_mood = { #"default" = { processor = t_proc } } transitions = { performance = [ t_trans ] }
	LightShow_SetActive active = true
	LightShow_SetParams mood = t_mood
)");
	CFuncs::CLightShowEventProcessor* processor = world.show.FindProcessor(Name("t_proc"));
	ASSERT_NE(processor, nullptr);
	// The enter script runs inside the call that selects the processor, while the event script
	// gets its first turn at the next update.
	EXPECT_EQ(g_heard, "enter ");
	// Sends one note the way a track does: the block opens only for a mapped note, and the event
	// is passed while it is open.
	auto pass = [&world](int note)
	{
		world.Run("if LightShow_BeginProcessBlock note = " + std::to_string(note) +
		          "\nLightShow_PassEvent\nLightShow_EndProcessBlock\nendif");
	};

	pass(1);
	EXPECT_EQ(processor->QueuedCount(), 0) << "no script waits yet: the event is not queued";
	// The event script now runs as far as its wait. From here on passed events are queued.
	Script::UpdateSpawnedScripts();
	ASSERT_EQ(processor->WaitingCount(), 1);
	// No update runs inside this loop, so nothing leaves the queue while it fills.
	for (int k = 0; k < 17; ++k)
		pass(2);
	EXPECT_EQ(processor->QueuedCount(), 16) << "the 17th is dropped";
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(g_heard, "enter ") << "sixteen b's, none accepted";
	EXPECT_EQ(processor->QueuedCount(), 0);
	// Dropping events that it does not accept does not end the wait; the script is still held in
	// the same call.
	EXPECT_EQ(processor->WaitingCount(), 1);

	// b, b, a: the waiting script drops both b's and takes the a with its parameters.
	pass(2);
	pass(2);
	pass(3);
	g_heard.clear();
	// One update does it all: both b's go, the a with n = 3 ends the wait, the script notes it and
	// loops round to wait again.
	Script::UpdateSpawnedScripts();
	EXPECT_EQ(g_heard, "got:a3 ");
	EXPECT_EQ(processor->QueuedCount(), 0);
	EXPECT_EQ(processor->WaitingCount(), 1) << "waiting again";

	// A performance runs its transition once; the same one again changes nothing, and the processor stays.
	g_heard.clear();
	// The second call repeats both values. The first changes the performance but the mapping still
	// leads to t_proc, so the transition is heard without an exit or enter.
	world.Run("LightShow_SetParams performance = good\nLightShow_SetParams performance = good mood = t_mood");
	EXPECT_EQ(g_heard, "trans ");
	EXPECT_TRUE(processor->IsRunning());
	EXPECT_EQ(processor->WaitingCount(), 1);

	// Processors made again: the current one goes with its script, and the next selection starts its successor.
	g_heard.clear();
	// Making the processors again destroys the old ones, so the pointer held above is no longer
	// valid and is looked up again below before its next use.
	world.Run("LightShow_SetProcessors shared = [ { name = t_proc ScrEnter = t_enter ScrEvent = t_events ScrExit = "
	          "t_exit } ]");
	EXPECT_EQ(g_heard, "") << "no exit script for a destroyed processor";
	world.Run("LightShow_SetParams performance = medium");
	// The transition comes before the enter script of the newly started processor.
	EXPECT_EQ(g_heard, "trans enter ");
	processor = world.show.FindProcessor(Name("t_proc"));
	ASSERT_NE(processor, nullptr);
	EXPECT_TRUE(processor->IsRunning());

	// Going inactive stops the processor: its script is killed and its exit script runs.
	g_heard.clear();
	world.Run("LightShow_SetActive active = false");
	EXPECT_EQ(g_heard, "exit ");
	EXPECT_EQ(world.show.CurrentProcessor(), 0u);
	// Stopping is not destroying: the processor object stays in the show, so the pointer can still
	// be asked.
	EXPECT_FALSE(processor->IsRunning());
}

// A wait holds its first sixteen event names in place and the rest beside them: a name past the sixteenth is
// matched too.
TEST(LightShow, AWaitMatchesANamePastTheOnesItHoldsInPlace)
{
	CLightShowWorld world;
	// Made directly rather than through the show, so the test can hand it a script and a name list
	// of its own.
	CFuncs::CLightShowEventProcessor processor(Name("t_proc"), 0, 0, 0);
	// Fills every place held inside with b and puts the a after them, at index 16, so only the
	// part held beside them can match.
	std::vector<uint32_t> names(CFuncs::CLightShowEventProcessor::kWaitNamesInPlace, Name("b"));
	names.push_back(Name("a"));
	// The event is queued before the wait starts, so the wait can be answered at once.
	ASSERT_TRUE(processor.Push(Name("a"), nullptr));
	Script::CScript script;
	// True means a queued event matched right away. The script is then not put on the waiting
	// list, which is why the count below is 0.
	EXPECT_TRUE(processor.WaitForEvent(&script, names));
	EXPECT_EQ(processor.QueuedCount(), 0) << "the seventeenth name took the queued event";
	EXPECT_EQ(processor.WaitingCount(), 0);
}

// Each change of performance or mood sets every node flag of the show again: the performance's states, then, unless
// the performance is poor, the mood's (a state without a flag name sets every flag).
TEST(LightShow, NodeFlagsFollowThePerformanceAndTheMood)
{
	CLightShowWorld world;
	// Each entry is a state, 1 or 0, and an optional flag name. Poor turns every flag on, m_dark
	// turns every flag off, and medium is empty, so under it the mood alone decides.
	world.SetGlobalNamed(0x1A22A5E6, R"({
		performance = { good = [ { 1 f_a } ] poor = [ { 1 } ] medium = [ ] }
		mood = { m_dark = [ { 0 } ] m_lit = [ { 1 f_b } ] }
	})");
	world.Run("LightShow_Init notes = [ ] NodeFlags = [ f_a f_b ]\nLightShow_SetActive active = true");
	struct SStep
	{
		const char* params;
		bool a, b; // the states sent last
	};
	// Step by step: good sets f_a and m_lit adds f_b; m_dark then clears both, as the mood comes
	// after the performance. Poor sets both and skips m_dark. Medium sets nothing and m_lit only
	// f_b, so f_a is off: a flag no entry mentions does not keep its earlier state.
	const SStep steps[] = {
	    {"performance = good mood = m_lit", true, true},
	    {"mood = m_dark", false, false},
	    {"performance = poor", true, true},
	    {"performance = medium mood = m_lit", false, true},
	};
	for (const SStep& step : steps)
	{
		world.venue.flags.clear();
		world.Run(std::string("LightShow_SetParams ") + step.params);
		// The whole log is compared, so each flag must be sent exactly once, with its final state,
		// in the order NodeFlags lists them.
		const std::vector<std::pair<uint32_t, bool>> expected = {{Name("f_a"), step.a}, {Name("f_b"), step.b}};
		EXPECT_EQ(world.venue.flags, expected) << step.params;
	}
	world.venue.flags.clear();
	world.Run("LightShow_SetParams performance = medium mood = m_lit");
	EXPECT_TRUE(world.venue.flags.empty()) << "no change, no refresh";
}

// Bad parameters are refused cleanly: nothing stored, nothing changed, no crash.
TEST(LightShow, BadParametersAreRefused)
{
	// Makes a show with one playable snapshot for two lamps. No processor named t_proc is made
	// here, and the setup alone changes no lamp, so a colour seen later comes from the case's own
	// LightShow_PlaySnapshot.
	const std::string setUp = R"(
	LightShow_SetActive active = true
	LightShow_SetMapping t_mood = { #"default" = { processor = t_proc snapshots = [ t_snap ] } }
	LightShow_SetParams mood = t_mood VenueSnapshots = { t_snap = [
		{ #0x7CE4D954 = Z_Club_Lamp_01 r = 10 g = 20 b = 30 intensity = 0.5 time = 0 }
		{ #0x7CE4D954 = Z_Club_Lamp_02 r = 10 g = 20 b = 30 intensity = 0.5 time = 0 } ] }
)";
	// The colour override at full strength turns a lamp's colour to red of the same brightness.
	const float red = std::sqrt(10.0f * 10.0f + 20.0f * 20.0f + 30.0f * 30.0f);
	struct SCase
	{
		const char* name;
		std::string body;
		std::function<void(CLightShowWorld&)> check;
	};
	// Each body is a complete script run in a new world. Those that start from setUp put their own
	// calls after it, except the one whose excluded lamp must be given to LightShow_Init first.
	const SCase cases[] = {
	    {"a note mapping with neither event nor scr is not stored",
	     "LightShow_Init notes = [ { MidiNote = 5 params = { } } { MidiNote = 6 event = a params = { } } ]",
	     [](CLightShowWorld& w) { EXPECT_EQ(w.show.NoteMappingCount(), 1); }},
	    {"an unmapped note opens no block",
	     "LightShow_Init notes = [ ]\nif LightShow_BeginProcessBlock note = 9\nss_Test1 tag = \"block\"\nendif",
	     [](CLightShowWorld&) { EXPECT_EQ(g_heard, ""); }},
	    {"a processor without ScrEvent or name is not made",
	     "LightShow_SetProcessors shared = [ { name = t_proc ScrEnter = t_enter ScrExit = t_exit } { ScrEvent = t_x } "
	     "]",
	     [](CLightShowWorld& w) { EXPECT_EQ(w.show.FindProcessor(Name("t_proc")), nullptr); }},
	    {"processors that are not structures are not made", "LightShow_SetProcessors shared = [ t_proc ]",
	     [](CLightShowWorld& w) { EXPECT_EQ(w.show.FindProcessor(Name("t_proc")), nullptr); }},
	    {"a colour the colour table lacks leaves the lamps untinted",
	     setUp + "LightShow_SetParams performance = good\nLightShow_OverrideColor color = t_nope\n"
	             "LightShow_PlaySnapshot name = t_snap",
	     [](CLightShowWorld& w) {
		     // The table holds only t_red, so looking up t_nope fails and the snapshot's own 10,
		     // 20, 30 reaches the lamp.
		     ExpectLamp(w.Lamp("Z_Club_Lamp_01"), {10, 20, 30, 0.5f}, "untinted");
	     }},
	    {"a known colour tints every lamp but the excluded ones",
	     "LightShow_Init #0x62D683AF = [ Z_Club_Lamp_02 ] notes = [ ]\n" + setUp +
	         "LightShow_SetParams performance = good\nLightShow_OverrideColor color = t_red\n"
	         "LightShow_PlaySnapshot name = t_snap",
	     [red](CLightShowWorld& w)
	     {
		     // The brightness of 10, 20, 30 is the root of 100 + 400 + 900 = 1400, about 37.4. A
		     // full tint puts all of that into red and leaves green at 0.
		     EXPECT_NEAR(w.Lamp("Z_Club_Lamp_01").colour[0] * 255.0f, red, 0.01f);
		     EXPECT_NEAR(w.Lamp("Z_Club_Lamp_01").colour[1], 0.0f, 1e-5f);
		     ExpectLamp(w.Lamp("Z_Club_Lamp_02"), {10, 20, 30, 0.5f}, "excluded");
	     }},
	    {"the colour override is left alone while the performance is poor",
	     setUp + "LightShow_SetParams performance = poor\nLightShow_OverrideColor color = t_red\n"
	             "LightShow_PlaySnapshot name = t_snap",
	     [](CLightShowWorld& w) {
		     ExpectLamp(w.Lamp("Z_Club_Lamp_01"), {10, 20, 30, 0.5f}, "poor");
	     }},
	    {"a snapshot element naming no object, or a missing one, is passed over",
	     setUp + "LightShow_SetParams VenueSnapshots = { t_snap = [ { r = 1 } { #0x7CE4D954 = t_gone r = 2 } "
	             "{ #0x7CE4D954 = Z_Club_Lamp_01 r = 40 time = 0 } ] }\nLightShow_PlaySnapshot name = t_snap",
	     [](CLightShowWorld& w) {
		     // The two unusable elements come first, so this also shows that they do not stop the
		     // rest. The last element gives only r = 40; green and blue are expected at 255, and
		     // -1 leaves the intensity unchecked.
		     ExpectLamp(w.Lamp("Z_Club_Lamp_01"), {40, 255, 255, -1.0f}, "applied");
	     }},
	    {"an unknown snapshot changes nothing", setUp + "LightShow_PlaySnapshot name = t_none save",
	     [](CLightShowWorld& w)
	     {
		     // White, 255 in each channel, is what a lamp shows before any snapshot has reached
		     // it.
		     ExpectLamp(w.Lamp("Z_Club_Lamp_01"), {255, 255, 255, -1.0f}, "unchanged");
		     // The save flag must not record a snapshot that was not found.
		     EXPECT_FALSE(Script::Lib::Has(&w.show.BaseParams(), Name("previous_snapshot")));
	     }},
	    {"nothing plays while inactive",
	     setUp + "LightShow_SetActive active = false\nLightShow_PlaySnapshot name = t_snap\n"
	             "LightShow_CycleNextSnapshot save",
	     [](CLightShowWorld& w) {
		     ExpectLamp(w.Lamp("Z_Club_Lamp_01"), {255, 255, 255, -1.0f}, "unchanged");
	     }},
	    {"waiting and passing while inactive answer false",
	     "if not LightShow_WaitForNextEvent events = [ a ]\nss_Test1 tag = \"wait\"\nendif\n"
	     "if not LightShow_PassEvent\nss_Test1 tag = \"pass\"\nendif",
	     [](CLightShowWorld&) { EXPECT_EQ(g_heard, "wait pass "); }},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A new world for each case, so mappings, overrides and heard text cannot pass from one to
		// the next.
		CLightShowWorld world;
		// At a blend of 1.0 the tint replaces the colour completely, so the expected value needs
		// no mixing with the original.
		world.SetGlobal("LightShow_ColorOverrideBlend", "1.0");
		world.SetGlobalNamed(0xCDDF4515, "{t_red = (255.0, 0.0, 0.0)}");
		world.Run(c.body);
		c.check(world);
	}
}

} // namespace LightShowTests
