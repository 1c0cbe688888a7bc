// Start-up of the sound system against the mixer, its call log on, on a no-sound output: the calls
// in their order, the configuration and its defaults, the fall-backs, the pools, the frame update with the
// disc-error script, and the sound script functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_script_functions.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "sound_fakes.h"

namespace SfxInitTests
{

// A key that is not in the map comes back as the caller's own fallback, so an empty map lets the
// sound system run on its defaults. Tests fill `values` before Init, which is when the settings
// take effect.
class MapConfig final : public Sfx::ISoundConfig
{
public:
	double GetNumber(const char* key, double fallback) override
	{
		const auto found = values.find(key);
		return found != values.end() ? found->second : fallback;
	}
	std::map<std::string, double> values;
};

// Knows the disc-error script alone, and that only while `exists` is set. Spawned names are kept
// in order instead of being run, so a test can count them.
class RecordingScripts final : public Sfx::ISoundScripts
{
public:
	bool ScriptExists(uint32_t name) override { return exists && name == Sfx::kDiscErrorScript; }
	void SpawnAndRun(uint32_t name) override { spawned.push_back(name); }
	bool exists = true;
	std::vector<uint32_t> spawned;
};

// Zero drivers describes a machine without a sound device. A `maxChannels` below the speaker count
// of `mode` makes the output refuse that mode, which is how the fall-back to stereo is provoked.
Host::CNullAudioDevice::Settings Machine(int drivers, Mix::SpeakerMode mode, int maxChannels = Mix::kMaxSpeakers)
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = drivers;
	settings.driverMode = mode;
	settings.maxChannels = maxChannels;
	return settings;
}

// The voice count is also what reaches the mixer, where it shows up in the log as Init(16). Tests
// pass small or negative counts to exhaust the pools or to make them impossible.
Sfx::SEngineSoundParams Params(int voices = 16, int entries = 32)
{
	Sfx::SEngineSoundParams params;
	params.numSoundInstances = voices;
	params.reserved = 64;
	params.maxStreams = 64;
	params.maxSoundEntries = entries;
	params.maxSoundBusses = 8;
	params.maxSoundEffects = 8;
	params.soundMemorySize = 1 << 20;
	return params;
}

// One machine: its output device, the mixer with its call log on and the sound system over them.
struct Rig
{
	explicit Rig(const Host::CNullAudioDevice::Settings& machine)
	    : device(machine), mixer(device), sound({.mixer = mixer, .config = config, .scripts = scripts})
	{
		// The log goes on before any test can call Init, so a start-up is recorded from its first
		// call.
		mixer.SetCallLog(true);
	}

	// Matches a whole log line, arguments and result included, but says nothing of its position.
	// Tests that care about order compare the full log instead.
	bool Called(const std::string& line) const
	{
		// The calls are held in one local vector so that both iterators belong to the same
		// container.
		const std::vector<std::string> calls = mixer.GetCalls();
		return std::find(calls.begin(), calls.end(), line) != calls.end();
	}
	// rfind with position 0 matches only at the start of a line, so "Init(" counts both "Init(16)
	// -> 54" and "Init(16) -> 0", whatever their results.
	int CountStarting(const std::string& prefix) const
	{
		int count = 0;
		for (const std::string& call : mixer.GetCalls())
			count += call.rfind(prefix, 0) == 0 ? 1 : 0;
		return count;
	}

	// Members are built in the order they are declared, not in the order of the initializer list.
	// The configuration, scripts, device and mixer must stand above `sound`, which is given them
	// and is destroyed first.
	MapConfig config;
	RecordingScripts scripts;
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	Sfx::CSoundSystem sound;
};

TEST(SoundStart, ConfiguresTheLibraryInItsOrder)
{
	Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
	ASSERT_TRUE(rig.sound.Init(Params()));
	// The whole log is compared, so an extra, missing or reordered call fails. The library's
	// buffer sizes are read before they are written because unset values are kept: 1024 goes back
	// unchanged while the count goes from 4 to the default 5.
	EXPECT_EQ(rig.mixer.GetCalls(), (std::vector<std::string>{
	                                    "GetNumDrivers() -> 1",
	                                    "GetDriverSpeakerMode(0) -> 2",
	                                    "SetSpeakerMode(2) -> 0",
	                                    "GetDspBufferSize() -> 1024, 4",
	                                    "SetDspBufferSize(1024, 5) -> 0",
	                                    "SetAdvancedSettings(maxMpegCodecs 65) -> 0",
	                                    "Init(16) -> 0",
	                                    "SetFileSystem(2048) -> 0",
	                                    "GetStreamBufferSize() -> 16384, 8",
	                                    "SetStreamBufferSize(16384, 8) -> 0",
	                                }));
	EXPECT_EQ(rig.mixer.GetAdvancedSettings().maxMpegCodecs, 65);
}

TEST(SoundStart, ConfigurationValuesAreTruncatedAndMissingOnesKeepTheirDefaults)
{
	struct Case
	{
		const char* what;
		std::map<std::string, double> values;
		const char* dsp;
		const char* stream;
	};
	// Fractions are dropped, not rounded: 3.99 buffers become 3. Out-of-range numbers are limited
	// before they reach the mixer, so -5.0 becomes 0 and 1e12 becomes 2147483647, the largest int.
	// The mixer answers those calls with 2, and the start still succeeds.
	const Case cases[] = {
	    {"nothing configured: 5 buffers, the library's sizes",
	     {},
	     "SetDspBufferSize(1024, 5) -> 0",
	     "SetStreamBufferSize(16384, 8) -> 0"},
	    {"every value, truncated",
	     {{"Sound.DspBufferLength", 512.9}, {"Sound.DspNumBuffers", 3.99}, {"Sound.StreamBufferSize", 65536.7}},
	     "SetDspBufferSize(512, 3) -> 0",
	     "SetStreamBufferSize(65536, 8) -> 0"},
	    {"the buffer count alone",
	     {{"Sound.DspNumBuffers", 8}},
	     "SetDspBufferSize(1024, 8) -> 0",
	     "SetStreamBufferSize(16384, 8) -> 0"},
	    {"values the library refuses keep its own",
	     {{"Sound.DspBufferLength", -5.0}, {"Sound.DspNumBuffers", 1e12}, {"Sound.StreamBufferSize", -1.0}},
	     "SetDspBufferSize(0, 2147483647) -> 2",
	     "SetStreamBufferSize(0, 8) -> 2"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		LogTest::CLogCapture log;
		Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
		// Set after the rig is built and before Init, which shows that the keys are read during
		// the start and not at construction.
		rig.config.values = c.values;
		ASSERT_TRUE(rig.sound.Init(Params()));
		EXPECT_TRUE(rig.Called(c.dsp));
		EXPECT_TRUE(rig.Called(c.stream));
	}
}

TEST(SoundStart, TheSpeakerModeTheMachineChoosesOrStereoOnceWhenTheOutputRefusesIt)
{
	struct Case
	{
		const char* what;
		Mix::SpeakerMode chosen;
		int maxChannels;
		Mix::SpeakerMode result;
		int surround;
		int inits;
	};
	// Only 5.1 and 7.1 give the surround flag 2; quad has four speakers and still gives 0. In the
	// last case eight speakers meet an output of two channels, so the first Init fails and a
	// second one follows in stereo.
	const Case cases[] = {
	    {"stereo", Mix::SpeakerMode::Stereo, 8, Mix::SpeakerMode::Stereo, 0, 1},
	    {"5.1 taken", Mix::SpeakerMode::FivePointOne, 8, Mix::SpeakerMode::FivePointOne, 2, 1},
	    {"7.1 taken", Mix::SpeakerMode::SevenPointOne, 8, Mix::SpeakerMode::SevenPointOne, 2, 1},
	    {"quad taken", Mix::SpeakerMode::Quad, 8, Mix::SpeakerMode::Quad, 0, 1},
	    {"7.1 refused", Mix::SpeakerMode::SevenPointOne, 2, Mix::SpeakerMode::Stereo, 0, 2},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig(Machine(1, c.chosen, c.maxChannels));
		ASSERT_TRUE(rig.sound.Init(Params()));
		EXPECT_EQ(rig.sound.GetSpeakerMode(), c.result);
		EXPECT_EQ(rig.sound.GetSurroundFlag(), c.surround);
		EXPECT_EQ(rig.CountStarting("Init("), c.inits);
		// The channel count must follow the mode that was finally accepted, not the one the
		// machine asked for.
		EXPECT_EQ(rig.mixer.GetOutputChannels(), Mix::GetSpeakerCount(c.result));
		// The retry leaves three traces: the failed Init, the switch to stereo and the Init that
		// succeeds. Each is looked up on its own, so their order is not checked here.
		if (c.inits == 2)
		{
			EXPECT_TRUE(rig.Called("Init(16) -> 54"));
			EXPECT_TRUE(rig.Called("SetSpeakerMode(2) -> 0"));
			EXPECT_TRUE(rig.Called("Init(16) -> 0"));
		}
	}
}

TEST(SoundStart, WithoutASoundDriverItRunsOnTheNoSoundOutputAndTakesEveryCall)
{
	LogTest::CLogCapture log;
	Rig rig(Machine(0, Mix::SpeakerMode::Stereo));
	ASSERT_TRUE(rig.sound.Init(Params()));
	EXPECT_TRUE(rig.Called("SetOutput(2) -> 0"));
	EXPECT_EQ(rig.mixer.GetOutput(), Mix::AudioOutput::NoSound);
	EXPECT_TRUE(log.Contains("Sfx: no sound device: the game runs without sound"));
	EXPECT_FALSE(rig.device.IsOpen()) << "the machine's device is never opened";

	// Sounds still play, silently, on the output's own clock.
	Mix::CAudioMixer& audio = rig.sound.GetAudioSystem();
	Mix::SoundHandle sound = 0;
	// 4800 mono samples at 48000 Hz last 100 ms. The test plays only 70 ms of them, so the channel
	// cannot run out before the last position is read.
	ASSERT_EQ(audio.CreateSound(std::vector<float>(4800, 0.5f), 1, 48000, 0, sound), Mix::AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(audio.PlaySound(sound, 0, false, channel), Mix::AudioResult::Ok);
	// The clock to move belongs to the mixer's current device, not to `rig.device`, which stays
	// closed in this case. The cast holds because the no-sound output is itself a
	// CNullAudioDevice.
	static_cast<Host::CNullAudioDevice&>(rig.mixer.GetDevice()).Advance(0.05);
	rig.sound.Update();
	uint32_t ms = 0;
	ASSERT_EQ(audio.GetPosition(channel, ms), Mix::AudioResult::Ok);
	EXPECT_EQ(ms, 50u);
	// A null script means the engine's own batch. The two calls balance, so no batch is left open
	// when the pause below is made.
	rig.sound.LockDSP(nullptr);
	rig.sound.UnlockDSP(nullptr);
	rig.sound.PauseAllSounds(true);
	static_cast<Host::CNullAudioDevice&>(rig.mixer.GetDevice()).Advance(0.02);
	ASSERT_EQ(audio.GetPosition(channel, ms), Mix::AudioResult::Ok);
	EXPECT_EQ(ms, 50u) << "held while every sound is paused";
	rig.sound.PauseAllSounds(false);
	static_cast<Host::CNullAudioDevice&>(rig.mixer.GetDevice()).Advance(0.02);
	ASSERT_EQ(audio.GetPosition(channel, ms), Mix::AudioResult::Ok);
	// 50 ms before the pause plus 20 ms after it; the 20 ms that passed during the pause do not
	// count.
	EXPECT_EQ(ms, 70u);
}

TEST(SoundStart, ASecondStartRestartsTheLibrary)
{
	Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
	ASSERT_TRUE(rig.sound.Init(Params()));
	// Starting again without a stop in between is allowed: the library is closed and initialised
	// anew, and the voice pool takes its new size, 4 instead of 16.
	ASSERT_TRUE(rig.sound.Init(Params(4, 4)));
	EXPECT_TRUE(rig.Called("Close() -> 0"));
	EXPECT_TRUE(rig.Called("Init(4) -> 0"));
	EXPECT_EQ(rig.sound.GetVoiceCount(), 4);
}

TEST(SoundStart, PoolsHandOutTheirRecordsAndAnEmptyPoolAnswersNull)
{
	Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
	// Three voices and two entries, so the fourth TakeVoice and the third TakeEntry find their
	// pools empty.
	ASSERT_TRUE(rig.sound.Init(Params(3, 2)));
	EXPECT_EQ(rig.sound.GetVoiceCount(), 3);
	Sfx::CVoice* last = rig.sound.TakeVoice();
	Sfx::CVoice* middle = rig.sound.TakeVoice();
	Sfx::CVoice* first = rig.sound.TakeVoice();
	ASSERT_NE(first, nullptr);
	// Voices lie next to each other in one array and are handed out from its end, so the pointers
	// of successive takes go down by one record.
	EXPECT_EQ(middle, first + 1);
	EXPECT_EQ(last, first + 2) << "the last voice is taken first";
	EXPECT_EQ(rig.sound.TakeVoice(), nullptr);
	// A voice fresh from the pool carries no handle and no entry; zero and null mark it as unused.
	EXPECT_EQ(first->handle, 0u);
	EXPECT_EQ(first->entry, nullptr);

	EXPECT_EQ(rig.sound.GetEntryCapacity(), 2);
	EXPECT_NE(rig.sound.TakeEntry(), nullptr);
	EXPECT_NE(rig.sound.TakeEntry(), nullptr);
	EXPECT_EQ(rig.sound.TakeEntry(), nullptr);
	// Read after the refused third take, so it also shows that a failed take does not raise the
	// count.
	EXPECT_EQ(rig.sound.GetEntryCount(), 2);
}

TEST(SoundStart, PoolsThatCannotBeHadStopTheStartWithAMessage)
{
	struct Case
	{
		const char* what;
		int voices;
		int entries;
	};
	const Case cases[] = {
	    {"negative voices", -1, 4},
	    {"negative entries", 4, -7},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		LogTest::CLogCapture log;
		Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
		Sfx::SEngineSoundParams params = Params(c.voices, c.entries);
		// A negative voice count also reaches the library, which refuses it.
		EXPECT_FALSE(rig.sound.Init(params));
		EXPECT_FALSE(rig.sound.IsStarted());
		EXPECT_TRUE(log.Contains("Sfx: the sound system cannot start"));
		// Neither pool hands out records after a failed start, not even the one whose size was
		// valid, such as the four entries of the first case.
		EXPECT_EQ(rig.sound.TakeVoice(), nullptr);
		EXPECT_EQ(rig.sound.TakeEntry(), nullptr);
		// Emptying the log first means that whatever it holds afterwards can only come from the
		// two calls below.
		rig.mixer.ClearCalls();
		rig.sound.Update();
		rig.sound.PauseAllSounds(true);
		EXPECT_TRUE(rig.mixer.GetCalls().empty()) << "a stopped system does nothing";
	}
}

// The script runs only if the read was watched and the script exists when the update comes. The
// update takes down the `seen` flag in every case, so one error cannot be acted on twice.
TEST(SoundUpdate, AFailedWatchedReadRunsTheDiscErrorScriptOnce)
{
	struct Case
	{
		const char* what;
		bool watch;
		bool scriptExists;
		size_t spawned;
	};
	const Case cases[] = {
	    {"watched, script defined", true, true, 1},
	    {"watched, no such script", true, false, 0},
	    {"not watched", false, true, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
		ASSERT_TRUE(rig.sound.Init(Params()));
		// Changed after Init and still effective, so the script is looked up when the error is
		// handled, not at the start.
		rig.scripts.exists = c.scriptExists;
		Sfx::CDiscErrorFlags& flags = rig.sound.GetDiscError();
		flags.watch = c.watch;
		flags.Report();
		rig.sound.Update();
		EXPECT_EQ(rig.scripts.spawned.size(), c.spawned);
		if (c.spawned > 0)
		{
			EXPECT_EQ(rig.scripts.spawned[0], Sfx::kDiscErrorScript);
		}
		EXPECT_FALSE(flags.seen.load());
		if (c.watch)
		{
			EXPECT_FALSE(flags.watch.load()) << "the watch ends with the error";
		}
		// No new error is reported before this second update, so the number of spawned scripts
		// must stay as it was.
		rig.sound.Update();
		EXPECT_EQ(rig.scripts.spawned.size(), c.spawned) << "once";
		EXPECT_TRUE(rig.Called("Update() -> 0"));
	}
}

// The functions called through here need no parameters, hence the null structure. Leaving `script`
// out makes the call on behalf of the engine.
bool CallSoundFunction(Sfx::CSoundSystem& sound, const std::string& name, Script::CScript* script = nullptr)
{
	return SoundTest::CallSoundFunction(sound, name, nullptr, script);
}

TEST(SoundScriptFunctions, LockAndUnlockNeedAStartedSoundSystem)
{
	Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
	const auto call = [&rig](const std::string& name) { return CallSoundFunction(rig.sound, name); };
	{
		LogTest::CLogCapture log;
		EXPECT_FALSE(call("LockDSP"));
		EXPECT_FALSE(call("UnLockDSP"));
		EXPECT_TRUE(log.Contains("sound system: not started (LockDSP)"));
	}
	ASSERT_TRUE(rig.sound.Init(Params()));
	// Drops the start-up calls so the log can be compared exactly. EnableUserMusic succeeds
	// without adding a line to it.
	rig.mixer.ClearCalls();
	EXPECT_TRUE(call("LockDSP"));
	EXPECT_TRUE(call("UnLockDSP"));
	EXPECT_TRUE(call("EnableUserMusic"));
	EXPECT_EQ(rig.mixer.GetCalls(), (std::vector<std::string>{"LockDsp()", "UnlockDsp()"}));
}

// A script's batch is its own: one it leaves open when it ends, is stopped or is freed is closed by the next frame
// update, so its changes reach the mixer; the engine's own batch (no script) and another script's are left alone.
TEST(SoundScriptFunctions, ABatchAScriptLeavesOpenIsClosedWhenTheScriptGoes)
{
	enum class Going
	{
		Ends,
		IsStopped,
		IsFreed,
	};
	struct Case
	{
		const char* name;
		Going going;
		const char* warning;
	};
	// Both calls to LockDSP count, so the warning speaks of 2 batches. Its wording tells a script
	// that ended or was stopped from one that was freed.
	const Case cases[] = {
	    {"ends", Going::Ends, "LockDSP: a script ended with 2 batches open; closed"},
	    {"is stopped", Going::IsStopped, "LockDSP: a script ended with 2 batches open; closed"},
	    {"is freed", Going::IsFreed, "LockDSP: a script was freed with 2 batches open; closed"},
	};
	// The (empty) line of default parameters, one empty line to run, end of script.
	static constexpr uint8_t kTokens[] = {1, 1, 36};
	for (const Case& c : cases)
	{
		LogTest::CLogCapture log;
		Rig rig(Machine(1, Mix::SpeakerMode::Stereo));
		ASSERT_TRUE(rig.sound.Init(Params()));
		// Held by pointer so that the last case can destroy the script in the middle of the test.
		auto script = std::make_unique<Script::CScript>();
		ASSERT_TRUE(script->SetScript(0x5C0A7E57u, kTokens, nullptr, nullptr));
		Script::CScript other;
		ASSERT_TRUE(other.SetScript(0x0E7E4u, kTokens, nullptr, nullptr));
		// The engine's batch is opened first, so the total is 1 + 2 = 3 and the clean-up has
		// something it must not close.
		rig.sound.LockDSP(nullptr);
		EXPECT_TRUE(CallSoundFunction(rig.sound, "LockDSP", script.get()));
		EXPECT_TRUE(CallSoundFunction(rig.sound, "LockDSP", script.get()));
		EXPECT_FALSE(CallSoundFunction(rig.sound, "UnLockDSP", &other))
		    << "another script's unlock leaves the batch alone";
		EXPECT_TRUE(log.Contains("UnLockDSP without a LockDSP of the same script"));
		// An update while the script is still alive must not close anything; only a script that
		// has gone loses its batches.
		rig.sound.Update();
		EXPECT_EQ(rig.sound.GetOpenBatchCount(), 3) << c.name << ": a running script keeps its batch";
		EXPECT_EQ(rig.mixer.GetStatistics().batchesOpen, 3);

		switch (c.going)
		{
		case Going::Ends:
			// One update runs the script's single empty line and reaches its end.
			script->Update();
			break;
		case Going::IsStopped:
			script->ClearScript();
			break;
		case Going::IsFreed:
			script.reset();
			break;
		}
		rig.sound.Update();
		// Of the 3 open batches the script's 2 are closed, in the sound system's count and in the
		// mixer's alike.
		EXPECT_EQ(rig.sound.GetOpenBatchCount(), 1) << c.name << ": the engine's batch stays";
		EXPECT_EQ(rig.mixer.GetStatistics().batchesOpen, 1) << c.name;
		EXPECT_TRUE(log.Contains(c.warning)) << c.name;
		EXPECT_TRUE(rig.sound.UnlockDSP(nullptr));
		EXPECT_EQ(rig.mixer.GetStatistics().batchesOpen, 0) << c.name;
	}
}

} // namespace SfxInitTests
