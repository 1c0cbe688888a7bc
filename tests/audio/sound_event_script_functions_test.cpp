// The sound event script functions over a sound system on a no-sound output with a manual clock and event data
// made as globals: settings from "<event>_struct", requests throttled by "norepeatfor", the fast form that plays
// a container's sound with its random volume and pitch, script-driven events, and the stop and query functions.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_script_functions.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "objects/composite/composite_object.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"
#include "test_script_cache.h"

namespace SoundEventScriptFunctionsTests
{

using SoundTest::NoConfig;
using SoundTest::NoScripts;

using Crc::NameChecksum;
using namespace Crc::literals;
using Script::CStruct;

// Time stands still unless a test writes ms, so every interval is exact and no test sleeps. The
// present count stays at 1. The clock starts at 1000 and not at 0, so a recorded start time
// differs from an unset one.
class ManualClock final : public Sfx::ISoundClock
{
public:
	uint32_t GetTimeMs() override { return ms; }
	uint32_t GetPresentCount() override { return 1; }
	uint32_t ms = 1000;
};

// A calling script of one empty line (end of line, end of script) whose parameters take the results.
struct Caller
{
	// The token array is static, so it outlives any script set to it. A fresh Caller has no
	// results from an earlier call in its parameters, which is why loops make a new one for each
	// step.
	Caller() { EXPECT_TRUE(script.SetScript("event_test"_crc, kTokens, nullptr, nullptr)); }
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
};

// One driver at 8000 Hz, the same rate as the tone that Rig builds.
Host::CNullAudioDevice::Settings Machine()
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 8000;
	return settings;
}

// The order of the members matters. The sound system is built with references to the mixer,
// config, scripts and clock, so these are declared before it, and destruction in reverse order
// takes the system away first.
struct Rig
{
	// The random source and the objects are held by reference. A test that passes its own must
	// declare it before the rig, so that it is still there while the rig is destroyed.
	explicit Rig(Sfx::ISoundEventRandom& random = Sfx::CoreSoundEventRandom(),
	             Sfx::ISoundObjects& objects = Sfx::NoSoundObjects())
	    : device(Machine()), mixer(device), sound({.mixer = mixer,
	                                               .config = config,
	                                               .scripts = scripts,
	                                               .clock = clock,
	                                               .objects = objects,
	                                               .eventRandom = random})
	{
		Sfx::SEngineSoundParams params;
		// Four instances leave room for the largest number of voices a test here has at once,
		// which is three.
		params.numSoundInstances = 4;
		params.maxSoundEntries = 4;
		EXPECT_TRUE(sound.Init(params));
		// The payload is kept in a member because the entry's description only points at the
		// bytes. A local vector would be gone after the constructor.
		tone = Tools::MakeSubSoundPayload({"tone", Tools::SubSoundCoding::Pcm16, 8000, 1, 1.0f, 440.0f});
		Sfx::CSoundEntryDesc desc;
		desc.data = tone.data();
		desc.length = static_cast<uint32_t>(tone.size());
		// "hum" is the one sound there is. Containers name it, and Voices() counts by it.
		EXPECT_TRUE(sound.AddSoundEntry("hum"_crc, desc));
	}
	// Results come back in the parameters of `script`, not in `params`. A null script is for calls
	// whose results the test doesn't read.
	bool Call(const char* name, CStruct* params, Script::CScript* script = nullptr)
	{
		return SoundTest::CallSoundFunction(sound, name, params, script);
	}
	// A global structure, a copy of `value`.
	CStruct* Global(const char* name, const CStruct& value)
	{
		// The value goes in under the checksum of its name, which is how the functions find
		// "<event>_struct" and "<event>_container". The returned pointer is the stored structure
		// and not the argument, so a later change through it is seen by the next call.
		Script::CSymbolTableEntry* entry = table.NewSymbol(NameChecksum(name));
		entry->SetType(Script::ESymbolType::Structure);
		entry->value.structure = new CStruct(value);
		return entry->value.structure;
	}
	// Counts the handles the sound system still lists for "hum", so voices add up over several
	// calls.
	size_t Voices() { return sound.GetHandlesOf("hum"_crc).size(); }

	Script::CSymbolTable table;
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	NoConfig config;
	NoScripts scripts;
	ManualClock clock;
	Sfx::CSoundSystem sound;
	std::vector<uint8_t> tone;
	// Declared last: the table is current from the constructor's body on and stops being so before the other
	// members go.
	Script::CSymbolTable::CScope tableScope{table};
};

// event_struct = {norepeatfor = 0.5 instancemanagement = ignore instancelimit = 2}
void AddSettings(Rig& rig, const char* event)
{
	// The interval is in seconds here while the clock counts milliseconds: 0.5 holds requests back
	// for 500 ms.
	CStruct settings;
	settings.AddFloat("norepeatfor"_crc, 0.5f);
	settings.AddChecksum("instancemanagement"_crc, "ignore"_crc);
	settings.AddInteger("instancelimit"_crc, 2);
	rig.Global((std::string(event) + "_struct").c_str(), settings);
}

// event_container = {sounds = {sound1 = {hum vol = 50}}}
CStruct* AddContainer(Rig& rig, const char* event)
{
	CStruct sound1;
	// The sound is the nameless checksum (name 0). Its "vol" is a percentage, so 50 is heard as a
	// level of 0.5.
	sound1.AddChecksum(0, "hum"_crc);
	sound1.AddFloat("vol"_crc, 50.0f);
	CStruct sounds;
	sounds.AddStructure("sound1"_crc, &sound1);
	CStruct container;
	container.AddStructure("sounds"_crc, &sounds);
	return rig.Global((std::string(event) + "_container").c_str(), container);
}

// AddSoundEventData looks up the structure from the event's name and writes each setting into the
// calling script's parameters with "soundevent_" in front. The values pass unchanged: norepeatfor
// stays 0.5 seconds.
TEST(SoundEventScriptFunctions, SettingsComeFromTheEventsStructure)
{
	Rig rig;
	AddSettings(rig, "cheer");
	Caller scriptCaller;
	Script::CScript& script = scriptCaller.script;
	CStruct params;
	params.AddChecksum("event"_crc, "cheer"_crc);
	EXPECT_TRUE(rig.Call("AddSoundEventData", &params, &script));
	// The starting zeros differ from all three expected values, so a setting that was not written
	// can't pass by chance.
	float seconds = 0.0f;
	uint32_t mode = 0;
	int32_t limit = 0;
	EXPECT_TRUE(script.GetParams()->GetFloat("soundevent_norepeatfor"_crc, &seconds));
	EXPECT_TRUE(script.GetParams()->GetChecksum("soundevent_instancemanagement"_crc, &mode));
	EXPECT_TRUE(script.GetParams()->GetInteger("soundevent_instancelimit"_crc, &limit));
	EXPECT_FLOAT_EQ(seconds, 0.5f);
	EXPECT_EQ(mode, "ignore"_crc);
	EXPECT_EQ(limit, 2);
	CStruct missing;
	missing.AddChecksum("event"_crc, "boo"_crc);
	EXPECT_FALSE(rig.Call("AddSoundEventData", &missing, &script)) << "no boo_struct";
	EXPECT_FALSE(rig.Call("AddSoundEventData", nullptr, &script)) << "the event is required";
}

// The clock reads 1000, 1300, 1500 and 2100 at the four requests. 1300 is within 500 ms of the
// start at 1000 and is refused; 1500 is just 500 ms after it and is admitted. At 2100 the interval
// is over, but two events run and "ignore" turns the third away.
TEST(SoundEventScriptFunctions, RequestsAreThrottledAndStoppable)
{
	Rig rig;
	struct Step
	{
		const char* what;
		uint32_t advance; // ms before the request
		bool admitted;
	};
	const Step steps[] = {
	    {"the first", 0, true},
	    {"300 ms later", 300, false},
	    {"500 ms after the first", 200, true},
	    {"the limit of 2 with ignore", 600, false},
	};
	CStruct params;
	// The settings are given directly under their "soundevent_" names, the form AddSoundEventData
	// leaves them in, so no global structure is needed.
	params.AddChecksum("event"_crc, "cheer"_crc);
	params.AddFloat("soundevent_norepeatfor"_crc, 0.5f);
	params.AddChecksum("soundevent_instancemanagement"_crc, "ignore"_crc);
	params.AddInteger("soundevent_instancelimit"_crc, 2);
	for (const Step& step : steps)
	{
		SCOPED_TRACE(step.what);
		rig.clock.ms += step.advance;
		Caller scriptCaller;
		Script::CScript& script = scriptCaller.script;
		EXPECT_EQ(rig.Call("RequestNewSoundEvent", &params, &script), step.admitted);
		// A refused request still writes the id, as 0. Starting from -1 keeps "not written" apart
		// from "written as 0".
		int32_t id = -1;
		EXPECT_TRUE(script.GetParams()->GetInteger("soundevent_eventid"_crc, &id));
		EXPECT_EQ(id != 0, step.admitted);
	}
	CStruct name;
	// The query and stop functions take the event as a nameless checksum, unlike the request,
	// which reads "event".
	name.AddChecksum(0, "cheer"_crc);
	EXPECT_TRUE(rig.Call("IsSoundEventPlaying", &name));
	// One stop ends both admitted events, since it goes by name and not by id. The running count
	// of 0 below confirms that neither is left.
	EXPECT_TRUE(rig.Call("StopSoundEvent", &name));
	EXPECT_FALSE(rig.Call("IsSoundEventPlaying", &name));
	EXPECT_EQ(rig.sound.GetSoundEvents().GetRunningCount(), 0);
}

// One call does the whole path: settings from cheer_struct, the request, the choice from
// cheer_container, and the voice linked to the new event. The id in the script's parameters ties
// the voice to its event.
TEST(SoundEventScriptFunctions, TheFastFormPlaysTheContainersSoundOncePerInterval)
{
	Rig rig;
	AddSettings(rig, "cheer");
	AddContainer(rig, "cheer");
	Caller scriptCaller;
	Script::CScript& script = scriptCaller.script;
	CStruct params;
	params.AddChecksum("event"_crc, "cheer"_crc);
	EXPECT_TRUE(rig.Call("SoundEventFast", &params, &script));
	// An assertion that stops the test, because the next line takes element 0 of the handles.
	ASSERT_EQ(rig.Voices(), 1u);
	const uint32_t voice = rig.sound.GetHandlesOf("hum"_crc)[0];
	Sfx::CSoundParams played;
	ASSERT_TRUE(rig.sound.GetSoundParams(voice, played));
	EXPECT_FLOAT_EQ(played.volume.levels[0], 0.5f) << "the chosen sound's own volume";
	int32_t id = 0;
	ASSERT_TRUE(script.GetParams()->GetInteger("soundevent_eventid"_crc, &id));
	EXPECT_EQ(played.soundEvent, static_cast<uint32_t>(id)) << "the voice belongs to the event";

	// At 1300 only the interval can refuse: one event runs and the limit is 2. The function
	// returns true all the same, so a script can't tell from the result whether a sound started.
	rig.clock.ms += 300;
	CStruct again;
	again.AddChecksum("event"_crc, "cheer"_crc);
	EXPECT_TRUE(rig.Call("SoundEventFast", &again, &script)) << "a refusal is not an error";
	EXPECT_EQ(rig.Voices(), 1u) << "refused within norepeatfor: nothing more plays";

	Caller otherCaller;
	Script::CScript& other = otherCaller.script;
	// "boo" has neither settings nor a container. Missing settings are no error for the fast form,
	// as the test with one sound below shows, so the failure comes from the container. The event
	// requested before that was found must not be left running.
	CStruct lost;
	lost.AddChecksum("event"_crc, "boo"_crc);
	EXPECT_FALSE(rig.Call("SoundEventFast", &lost, &other)) << "no boo_container";
	EXPECT_EQ(rig.sound.GetSoundEvents().Find("boo"_crc), nullptr) << "its event was ended";
}

// The object a fast event names is found in the sound system's objects: a known one plays with the event, an unknown
// one is an error, and without objects every name is missing, which is said.
TEST(SoundEventScriptFunctions, TheFastFormFindsItsObjectInTheSoundSystemsObjects)
{
	class CKnownObjects final : public Sfx::ISoundObjects
	{
	public:
		// Only "amp" is known, so "drum" gives a null pointer even though objects are present.
		const Obj::CCompositeObject* FindObject(uint32_t id) override { return id == "amp"_crc ? &amp : nullptr; }
		Obj::CCompositeObject amp;
	};
	struct SCase
	{
		const char* what;
		bool known;
		const char* object;
		bool result;
	};
	for (const SCase& c : {SCase{"a known object", true, "amp", true}, SCase{"an unknown object", true, "drum", false},
	                       SCase{"no objects", false, "amp", false}})
	{
		SCOPED_TRACE(c.what);
		// Declared before the rig, which keeps a reference to it.
		CKnownObjects known;
		Rig rig(Sfx::CoreSoundEventRandom(), c.known ? static_cast<Sfx::ISoundObjects&>(known) : Sfx::NoSoundObjects());
		AddSettings(rig, "cheer");
		AddContainer(rig, "cheer");
		// Opened after the setup, so that it holds what is logged from here on.
		LogTest::CLogCapture log;
		Caller scriptCaller;
		CStruct params;
		params.AddChecksum("event"_crc, "cheer"_crc);
		params.AddChecksum("object"_crc, NameChecksum(c.object));
		EXPECT_EQ(rig.Call("SoundEventFast", &params, &scriptCaller.script), c.result);
		EXPECT_EQ(rig.Voices(), c.result ? 1u : 0u);
		// The message tells two failures apart: an unknown name among present objects gives no
		// such line, while a lookup without any objects does.
		EXPECT_EQ(log.Contains("composite objects: not started"), !c.known);
	}
}

TEST(SoundEventScriptFunctions, AContainerWithOneSoundAndNoRepeatKeepsPlayingIt)
{
	Rig rig;
	CStruct* container = AddContainer(rig, "cheer");
	// Set on the container itself, so it governs the choice among its sounds and not the values of
	// one sound. With a single sound, a strict "not the last one" would have nothing to choose
	// from the second time on.
	container->AddChecksum(0xDFB2008F, "randomnorepeattype"_crc);
	for (int i = 0; i < 3; ++i)
	{
		SCOPED_TRACE(i);
		// No cheer_struct exists here, so neither an interval nor a limit applies, and the voices
		// add up to 1, 2 and 3.
		rig.clock.ms += 1000;
		Caller scriptCaller;
		Script::CScript& script = scriptCaller.script;
		CStruct params;
		params.AddChecksum("event"_crc, "cheer"_crc);
		EXPECT_TRUE(rig.Call("SoundEventFast", &params, &script));
		EXPECT_EQ(rig.Voices(), static_cast<size_t>(i + 1));
		EXPECT_FALSE(container->HasComponentNamed("lastplayed"_crc)) << "one sound: no choice to remember";
	}
}

TEST(SoundEventScriptFunctions, ScriptsLinkedToAnEventKeepItRunning)
{
	Rig rig;
	// Requested directly, with zeros after the key: no interval, no mode and no limit. Nothing is
	// linked yet, and the event runs all the same; it is losing the last link that ends it.
	const uint32_t id = rig.sound.GetSoundEvents().Request({"cheer"_crc, 0, 0, 0, 0.0f, 0});
	Caller scriptCaller;
	Script::CScript& script = scriptCaller.script;
	CStruct params;
	// The same parameter name the request functions write, so a script that was handed an event id
	// can pass its own parameters on.
	params.AddInteger("soundevent_eventid"_crc, static_cast<int32_t>(id));
	EXPECT_TRUE(rig.Call("AddSoundEventScript", &params, &script));
	EXPECT_EQ(rig.sound.GetSoundEvents().GetLinksInUse(), 1);
	EXPECT_TRUE(rig.Call("RemoveSoundEventScript", &params, &script));
	EXPECT_EQ(rig.sound.GetSoundEvents().Get(id), nullptr) << "nothing left attached: the event ends";
	EXPECT_FALSE(rig.Call("AddSoundEventScript", nullptr, &script)) << "the id is required";
}

// A linked script that goes without unlinking itself is not touched when its event ends later.
TEST(SoundEventScriptFunctions, AScriptFreedWhileLinkedIsSkippedWhenItsEventEnds)
{
	Rig rig;
	const uint32_t id = rig.sound.GetSoundEvents().Request({"cheer"_crc, 0, 0, 0, 0.0f, 0});
	CStruct params;
	params.AddInteger("soundevent_eventid"_crc, static_cast<int32_t>(id));
	{
		// The inner scope destroys the script while its link is still in place. The event keeps
		// the link, so ending it later has to notice that the script is gone instead of using
		// freed memory.
		Caller gone;
		EXPECT_TRUE(rig.Call("AddSoundEventScript", &params, &gone.script));
	}
	EXPECT_NE(rig.sound.GetSoundEvents().Get(id), nullptr) << "the link stays until the event ends";
	CStruct stop;
	stop.AddChecksum(0, "cheer"_crc);
	EXPECT_TRUE(rig.Call("StopSoundEvent", &stop, nullptr));
	EXPECT_EQ(rig.sound.GetSoundEvents().Get(id), nullptr);
	// The link node is given back even though its script no longer exists; otherwise each such
	// script would use up a node for good.
	EXPECT_EQ(rig.sound.GetSoundEvents().GetLinksInUse(), 0);
}

// Draws chosen by the test: each Next(n) keeps n and answers the next of `answers` (0 once they are used up).
class ScriptedRandom final : public Sfx::ISoundEventRandom
{
public:
	explicit ScriptedRandom(std::vector<int> values) : answers(std::move(values)) {}
	int Next(int n) override
	{
		asked.push_back(n);
		// Running out of answers gives 0 instead of failing, so an unexpected extra draw shows up
		// in `asked`.
		return used < answers.size() ? answers[used++] : 0;
	}
	std::vector<int> answers;
	size_t used = 0;
	std::vector<int> asked;
};

// Each case puts one random structure into the only sound and checks both ends: the bounds asked
// of the random source and the level or pitch the voice got. Values are percentages, so 80 becomes
// 0.8.
TEST(SoundEventScriptFunctions, RandomVolumeAndPitchOfTheChosenSound)
{
	struct Case
	{
		const char* what;
		const char* structure; // "randomvol" or "randompitch"
		const char* type;
		std::vector<int32_t> vals;
		// Counts from 1: with {30, 60, 90}, a 3 stands for 90.
		int32_t lastPlayed; // remembered in the structure; 0 for none
		std::vector<int> answers;
		// The bounds in the order they were asked for. A range asks for second minus first, so 80
		// to 100 asks for 20; a choice among values asks for their count. Empty means that no draw
		// may happen.
		std::vector<int> asked;
		float volume; // what the voice plays with
		float pitch;
	};
	// Range: 80 plus a draw of 19 is 99, so the level is 0.99 and 100 is not reached. Reversed
	// range: 80 - 120 asks for -40, the answer is 0, and 120 gives a pitch of 1.2. No repeat with
	// 3 remembered: draw 2 picks the third value again and is thrown away, then draw 1 picks 60.
	const Case cases[] = {
	    {"range: the lowest draw is the first value",
	     "randomvol",
	     "randomrangetype",
	     {80, 100},
	     0,
	     {0},
	     {20},
	     0.8f,
	     1.0f},
	    {"range: the highest draw stops short of the second",
	     "randomvol",
	     "randomrangetype",
	     {80, 100},
	     0,
	     {19},
	     {20},
	     0.99f,
	     1.0f},
	    {"range of pitch", "randompitch", "randomrangetype", {50, 150}, 0, {25}, {100}, 1.0f, 0.75f},
	    {"zero range: the first value, the draw still taken",
	     "randomvol",
	     "randomrangetype",
	     {100, 100},
	     0,
	     {},
	     {0},
	     1.0f,
	     1.0f},
	    {"reversed range: the first value", "randompitch", "randomrangetype", {120, 80}, 0, {}, {-40}, 1.0f, 1.2f},
	    {"range without a second value changes nothing", "randomvol", "randomrangetype", {80}, 0, {}, {}, 1.0f, 1.0f},
	    {"any value", "randomvol", "randomtype", {30, 60, 90}, 0, {2}, {3}, 0.9f, 1.0f},
	    {"no repeat: the first draw may take the first value",
	     "randomvol",
	     "randomnorepeattype",
	     {30, 60, 90},
	     0,
	     {0},
	     {3},
	     0.3f,
	     1.0f},
	    {"no repeat: the remembered value is drawn again",
	     "randomvol",
	     "randomnorepeattype",
	     {30, 60, 90},
	     3,
	     {2, 1},
	     {3, 3},
	     0.6f,
	     1.0f},
	    {"no repeat of one value takes it without a draw",
	     "randompitch",
	     "randomnorepeattype",
	     {150},
	     0,
	     {},
	     {},
	     1.0f,
	     1.5f},
	    {"an unknown type changes nothing", "randomvol", "sometype", {30, 60}, 0, {}, {}, 1.0f, 1.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ScriptedRandom draws(c.answers);
		Rig rig(draws);
		Script::CArray* vals = new Script::CArray;
		ASSERT_TRUE(vals->SetSizeAndType(static_cast<uint32_t>(c.vals.size()), Script::ESymbolType::Integer));
		for (size_t i = 0; i < c.vals.size(); ++i)
			vals->SetInteger(static_cast<uint32_t>(i), c.vals[i]);
		CStruct random;
		random.AddChecksum("type"_crc, NameChecksum(c.type));
		random.AddArrayPointer("vals"_crc, vals);
		// Left out when there is none, as in a structure that has never been played from.
		if (c.lastPlayed != 0)
			random.AddInteger("lastplayed"_crc, c.lastPlayed);
		CStruct sound1;
		sound1.AddChecksum(0, "hum"_crc);
		// The structure belongs to the sound and not to the container. Its name decides whether
		// volume or pitch changes; the other one stays at 1.0.
		sound1.AddStructure(NameChecksum(c.structure), &random);
		CStruct sounds;
		sounds.AddStructure("sound1"_crc, &sound1);
		CStruct container;
		container.AddStructure("sounds"_crc, &sounds);
		rig.Global("cheer_container", container);

		CStruct params;
		params.AddChecksum("event"_crc, "cheer"_crc);
		// Called without a script: the fast form plays even when there is nowhere to write the
		// event id.
		EXPECT_TRUE(rig.Call("SoundEventFast", &params));
		EXPECT_EQ(draws.asked, c.asked);
		const std::vector<uint32_t> voices = rig.sound.GetHandlesOf("hum"_crc);
		ASSERT_EQ(voices.size(), 1u);
		Sfx::CSoundParams played;
		ASSERT_TRUE(rig.sound.GetSoundParams(voices[0], played));
		EXPECT_FLOAT_EQ(played.volume.levels[0], c.volume);
		EXPECT_FLOAT_EQ(played.pitch, c.pitch);
	}
}

// The script functions of the library and a script cache of the test's own, over the rig's symbol table.
struct ScriptWorld
{
	explicit ScriptWorld(Rig& rig)
	{
		// The registry has to be filled before it is registered into the table, or scripts would
		// find no functions there.
		EXPECT_TRUE(Script::AddLibraryScriptFunctions(registry));
		registry.RegisterScriptFunctions(rig.table);
	}
	~ScriptWorld()
	{
		// Runs before the members are destroyed, so spawned scripts are deleted and the update is
		// made while the script system, cache and registry still exist.
		Script::DeleteSpawnedScripts();
		Script::UpdateSpawnedScripts();
	}
	// Compiles the text and loads it into the current symbol table, which is the rig's. A failed
	// ASSERT leaves only this function; the calling test goes on.
	static void Define(const std::string& text)
	{
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(text, tokens, "events.qb"))
		    << (compiler.GetErrors().empty() ? "" : Script::FormatCompileError(compiler.GetErrors()[0]));
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("events.qb", tokens)) << Script::GetLastScriptTextError();
	}
	Script::CFunctionRegistry registry;
	// Scripts call the functions of registry and run from cache.
	ScriptTest::CTestScriptCache cache;
	// Declared last because it refers to the registry and the cache, and so it goes before them.
	Script::CScriptSystem system{{.functions = registry, .scriptCache = cache.Pointer()}};
};

// A name that belongs to a script sends the fast form down the script-driven path, where no
// container is looked for. Both cases admit the request; they differ in whether the event survives
// it.
TEST(SoundEventScriptFunctions, AScriptDrivenEventRunsTheEventScriptOnlyWhenItIsLoaded)
{
	struct Case
	{
		const char* what;
		bool loaded;
	};
	for (const Case c : {Case{"the event script is loaded", true}, Case{"the event script is missing", false}})
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		ScriptWorld world(rig);
		// "cheer" names a script, so the event runs the event script with the call's parameters.
		ScriptWorld::Define(std::string("event_script_saw = 0\nscript cheer\nendscript\n") +
		                    (c.loaded ? "script #0x166F4B77\n\tChange event_script_saw = <marker>\nendscript\n" : ""));
		// Taken before the call, so that the check below counts only what the call itself spawned.
		const int spawned = Script::CountSpawnedScripts();
		LogTest::CLogCapture log;
		Caller scriptCaller;
		CStruct params;
		params.AddChecksum("event"_crc, "cheer"_crc);
		// 7 differs from the global's initial 0, so seeing it proves both that the script ran and
		// that it received the call's parameters. No update of spawned scripts comes in between.
		params.AddInteger("marker"_crc, 7);
		EXPECT_EQ(rig.Call("SoundEventFast", &params, &scriptCaller.script), c.loaded);
		int32_t id = 0;
		ASSERT_TRUE(scriptCaller.script.GetParams()->GetInteger("soundevent_eventid"_crc, &id));
		EXPECT_NE(id, 0) << "the request was admitted either way";
		EXPECT_EQ(Script::GetInteger("event_script_saw"), c.loaded ? 7 : 0)
		    << "the event script ran at once with the call's parameters";
		EXPECT_EQ(rig.sound.GetSoundEvents().Get(static_cast<uint32_t>(id)) != nullptr, c.loaded)
		    << "an event that nothing serves is ended";
		EXPECT_EQ(log.Contains("the event script 166F4B77 is not loaded"), !c.loaded);
		EXPECT_EQ(Script::CountSpawnedScripts() - spawned, c.loaded ? 1 : 0);
		EXPECT_EQ(rig.Voices(), 0u) << "a script-driven event plays no container sound";
	}
}

} // namespace SoundEventScriptFunctionsTests
