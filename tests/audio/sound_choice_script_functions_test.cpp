// The script functions added with sound entries: SetSoundParams fading over `time` and setting pans,
// IsSoundLoaded for sound entries, EnableRemoveSoundEntry, and TerrainSoundCalculatePitchAndVolFast over an
// object's velocity.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_script_functions.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "objects/composite/composite_object.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace SoundChoiceScriptFunctionsTests
{

using Crc::NameChecksum;
using namespace Crc::literals;
using Script::CStruct;

// Whatever key is asked for, the answer is the caller's fallback, so these tests run on the sound
// system's default settings.
struct NoConfig final : Sfx::ISoundConfig
{
	double GetNumber(const char*, double fallback) override { return fallback; }
};

struct NoScripts final : Sfx::ISoundScripts
{
	bool ScriptExists(uint32_t) override { return false; }
	void SpawnAndRun(uint32_t) override {}
};

// Time moves only when a test adds to `ms`, so a fade can be read at an exact moment however long
// the test really takes.
struct ManualClock final : Sfx::ISoundClock
{
	uint32_t GetTimeMs() override { return ms; }
	uint32_t GetPresentCount() override { return 1; }
	uint32_t ms = 1000;
};

// Comes up already started, with one looping entry called "hum", so each test can play or query a
// sound at once. The configuration, scripts and clock are declared above `sound`, which is given
// them.
struct Rig
{
	Rig()
	    : device(Settings()), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .clock = clock})
	{
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = 4;
		params.maxSoundEntries = 4;
		// EXPECT is used because the ASSERT macros return from the function they are in, which a
		// constructor does not allow.
		EXPECT_TRUE(sound.Init(params));
		// The payload is stored in a member, not a local, because the entry's description points
		// at its bytes.
		tone = Tools::MakeSubSoundPayload({"tone", Tools::SubSoundCoding::Pcm16, 8000, 1, 0.25f, 440.0f});
		Sfx::CSoundEntryDesc desc;
		desc.data = tone.data();
		desc.length = static_cast<uint32_t>(tone.size());
		desc.looping = true;
		EXPECT_TRUE(sound.AddSoundEntry("hum"_crc, desc));
	}
	// Static because it is called from the initializer list, before the members are built.
	static Host::CNullAudioDevice::Settings Settings()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.sampleRate = 8000;
		return settings;
	}
	bool Call(const char* name, CStruct* params, Script::CScript* script = nullptr)
	{
		return SoundTest::CallSoundFunction(sound, name, params, script);
	}
	Sfx::CSoundParams Params(uint32_t voice)
	{
		Sfx::CSoundParams params;
		EXPECT_TRUE(sound.GetSoundParams(voice, params));
		return params;
	}

	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	NoConfig config;
	NoScripts scripts;
	ManualClock clock;
	Sfx::CSoundSystem sound;
	std::vector<uint8_t> tone;
};

TEST(SoundChoiceScriptFunctions, SetSoundParamsFadesOverTimeAndSetsPans)
{
	struct Case
	{
		const char* what;
		void (*fill)(CStruct&);
		float halfway; // volume 500 ms after the call
		float end;     // volume after the fade
		float pan1x;
	};
	// `vol` is a percentage and `time` is in seconds. A fade from 1.0 to 0.2 over one second
	// stands at 1.0 - 0.8 * 0.5 = 0.6 after 500 ms. Without `time` the new volume is there at the
	// first check.
	const Case cases[] = {
	    {"vol at once", [](CStruct& p) { p.AddFloat("vol"_crc, 20.0f); }, 0.2f, 0.2f, 0.0f},
	    {"vol over one second",
	     [](CStruct& p)
	     {
		     p.AddFloat("vol"_crc, 20.0f);
		     p.AddFloat("time"_crc, 1.0f);
	     },
	     0.6f, 0.2f, 0.0f},
	    {"only time changes nothing", [](CStruct& p) { p.AddFloat("time"_crc, 1.0f); }, 1.0f, 1.0f, 0.0f},
	    {"a pan beyond its range is clamped", [](CStruct& p) { p.AddFloat("pan1x"_crc, 2.0f); }, 1.0f, 1.0f, 1.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		const uint32_t voice = rig.sound.PlayWithParams("hum"_crc, Sfx::CSoundParams{});
		ASSERT_EQ(voice, 1u);
		CStruct params;
		// A name of 0 makes this an unnamed parameter, which is how the script call says which
		// sound it means.
		params.AddChecksum(0, "hum"_crc);
		c.fill(params);
		LogTest::CLogCapture log;
		EXPECT_TRUE(rig.Call("SetSoundParams", &params));
		rig.clock.ms += 500;
		rig.sound.Update();
		EXPECT_NEAR(rig.Params(voice).volume.levels[0], c.halfway, 1e-4f);
		// Together with the 500 ms above this makes 1100 ms, past the end of the one-second fade,
		// so the volume must rest on its target and not run beyond it.
		rig.clock.ms += 600;
		rig.sound.Update();
		EXPECT_NEAR(rig.Params(voice).volume.levels[1], c.end, 1e-4f);
		EXPECT_FLOAT_EQ(rig.Params(voice).pan1[0], c.pan1x);
	}
}

TEST(SoundChoiceScriptFunctions, EntriesAreLoadedSoundsAndTheRemovalFlagIsScripted)
{
	Rig rig;
	CStruct hum;
	hum.AddChecksum(0, "hum"_crc);
	EXPECT_TRUE(rig.Call("IsSoundLoaded", &hum));
	EXPECT_FALSE(rig.Call("StreamExists", &hum)) << "an entry is no stream";
	rig.sound.EnableSoundEntry("hum"_crc, false, nullptr);
	// The entry is still registered here; being disabled is enough for it not to count as loaded.
	EXPECT_FALSE(rig.Call("IsSoundLoaded", &hum));

	CStruct enable;
	enable.AddChecksum(0, "enable"_crc);
	CStruct none;
	// The flag is given as an unnamed "enable". A call without it is valid too: it succeeds and
	// leaves removal off.
	EXPECT_TRUE(rig.Call("EnableRemoveSoundEntry", &none));
	EXPECT_FALSE(rig.sound.IsRemoveSoundEntryEnabled());
	EXPECT_TRUE(rig.Call("EnableRemoveSoundEntry", &enable));
	EXPECT_TRUE(rig.sound.IsRemoveSoundEntryEnabled());
}

TEST(SoundChoiceScriptFunctions, TerrainSoundFollowsTheObjectsSpeed)
{
	Rig rig;
	struct Case
	{
		const char* what;
		float speed;
		std::vector<std::pair<const char*, float>> numbers;
		std::vector<std::pair<const char*, const char*>> curves;
		float pitch;
		float volume;
		float alpha;
	};
	// With no keys the speed range works out as 1 to 20 and the top volume as 60. A speed of 10.5
	// gives (10.5 - 1) / 19 = 0.5, hence volume 30. The exponential curve squares that to 0.25,
	// hence 15, and `alpha` follows the volume's curve. The inverse curve takes the root: 5.75
	// gives 0.25, then 0.5, so the pitch is 50.
	const Case cases[] = {
	    {"below minspeed", 0.5f, {}, {}, 100.0f, 0.0f, 0.0f},
	    {"exactly minspeed", 1.0f, {}, {}, 100.0f, 0.0f, 0.0f},
	    {"halfway, linear", 10.5f, {{"minpitch", 50.0f}, {"maxpitch", 150.0f}}, {}, 100.0f, 30.0f, 0.5f},
	    {"halfway, exponential volume", 10.5f, {}, {{"volumecurve", "exponential"}}, 100.0f, 15.0f, 0.25f},
	    {"a quarter, inverse exponential pitch",
	     5.75f,
	     {{"minpitch", 0.0f}, {"maxpitch", 100.0f}},
	     {{"pitchcurve", "inv_exponential"}},
	     50.0f,
	     15.0f,
	     0.25f},
	    {"above maxspeed", 25.0f, {{"maxvol", 80.0f}}, {}, 100.0f, 80.0f, 1.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Obj::CCompositeObject object;
		// 0.6 and 0.8 form a vector of length 1, so the speed is exactly `c.speed` though no
		// single axis carries it. A function that read one axis only would fail.
		object.SetVel(Mth::Vector(0.0f, c.speed * 0.6f, c.speed * 0.8f, 0.0f));
		CStruct keys;
		for (const auto& [key, value] : c.numbers)
			keys.AddFloat(NameChecksum(key), value);
		for (const auto& [key, curve] : c.curves)
			keys.AddChecksum(NameChecksum(key), NameChecksum(curve));
		// A caller of one empty line (end of line, end of script) whose parameters take the results.
		static constexpr uint8_t kTokens[] = {1, 36};
		Script::CScript script;
		// The object passed last becomes the script's owner, and its velocity is the one that is
		// measured.
		ASSERT_TRUE(script.SetScript("terrain_test"_crc, kTokens, nullptr, &object));
		ASSERT_TRUE(rig.Call("TerrainSoundCalculatePitchAndVolFast", &keys, &script));
		// The curves never yield -1, so a result that was not written cannot pass for a real one.
		float pitch = -1.0f;
		float volume = -1.0f;
		float alpha = -1.0f;
		ASSERT_TRUE(script.GetParams()->GetFloat("pitch"_crc, &pitch));
		ASSERT_TRUE(script.GetParams()->GetFloat("vol"_crc, &volume));
		ASSERT_TRUE(script.GetParams()->GetFloat("alpha"_crc, &alpha));
		EXPECT_NEAR(pitch, c.pitch, 1e-3f);
		EXPECT_NEAR(volume, c.volume, 1e-3f);
		EXPECT_NEAR(alpha, c.alpha, 1e-4f);
	}
	LogTest::CLogCapture log;
	CStruct keys;
	// Without a script there is no owning object to take a speed from, so the call fails with a
	// message instead of assuming a speed of zero.
	EXPECT_FALSE(rig.Call("TerrainSoundCalculatePitchAndVolFast", &keys)) << "no calling object";
	EXPECT_NE(log.Text().find("belongs to no object"), std::string::npos);
}

} // namespace SoundChoiceScriptFunctionsTests
