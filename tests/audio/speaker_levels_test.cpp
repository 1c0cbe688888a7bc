// Voices on the mixer, its call log on, on a no-sound output: the speaker levels sent per channel
// for mono and stereo sounds, pans and positional voices on stereo and 5.1 outputs; the low-pass cone's cutoff on
// the voice's filter unit and in the mixed sound; voices linked to sound events stop with their event and end it
// when they finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_effects.h"
#include "borrowed.h"
#include "core/crc.h"
#include "mixer/audio_mixer.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace SpeakerLevelsTests
{

using namespace Crc::literals;

using SoundTest::ManualClock;
using SoundTest::NoConfig;
using SoundTest::NoScripts;

// Plays generated tones through the sound system and a mixer on an output that makes no sound,
// then checks what reached the mixer. Rig owns the whole chain: Add registers a tone,
// PlayWithParams starts it, and Frame updates the system, mixes and moves the clock. Results are
// read from the mixer's call log through Levels, from the filter unit through Cutoff, or from the
// mixed samples through MixLevel. The log keeps growing, so a test clears it just before the step
// it wants to see.
Host::CNullAudioDevice::Settings Machine(Mix::SpeakerMode mode)
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.driverMode = mode;
	settings.sampleRate = 8000;
	return settings;
}

// Members are built in the order they are declared, whatever the initialiser list says: the mixer
// needs the device, and the sound system needs the mixer, configuration, scripts and clock. It is
// therefore declared after them and destroyed before them.
struct Rig
{
	explicit Rig(Mix::SpeakerMode mode)
	    : device(Machine(mode)), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .clock = clock})
	{
		mixer.SetCallLog(true);
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = 4;
		params.maxSoundEntries = 4;
		params.maxSoundEffects = 4;
		// A constructor cannot use the ASSERT macros, so a failed Init is reported here and the
		// test carries on.
		EXPECT_TRUE(sound.Init(params));
	}
	void Add(const char* name, int channels, float seconds)
	{
		sounds.push_back(
		    Tools::MakeSubSoundPayload({name, Tools::SubSoundCoding::Pcm16, 8000, channels, seconds, 440.0f}));
		Sfx::CSoundEntryDesc desc;
		// Points into the payload kept in `sounds`. When that vector grows it moves the inner
		// vectors, and their buffers stay where they are, so the addresses given for earlier tones
		// remain valid.
		desc.data = sounds.back().data();
		desc.length = static_cast<uint32_t>(sounds.back().size());
		desc.frequency = 0.0f;
		ASSERT_TRUE(sound.AddSoundEntry(Crc::NameChecksum(name), desc));
	}
	void Frame(double seconds)
	{
		// Update comes first so that changes made since the last frame reach the mixer before the
		// device mixes this one. The clock moves last, so Update sees the time at which the frame
		// starts.
		sound.Update();
		device.Advance(seconds);
		clock.ms += static_cast<uint32_t>(seconds * 1000.0);
		++clock.frames;
	}
	// The speaker-level calls since the last clear, without their channel handle: "speaker: levels".
	std::vector<std::string> Levels() const
	{
		std::vector<std::string> out;
		for (const std::string& call : mixer.GetCalls())
			if (call.rfind("SetSpeakerLevels(", 0) == 0)
			{
				// A logged call reads "SetSpeakerLevels(channel, speaker, [gains])". Cutting after
				// the first comma drops the channel handle, which differs from voice to voice, and
				// keeps the text up to the closing bracket.
				const size_t comma = call.find(", ");
				out.push_back(call.substr(comma + 2, call.find(')') - comma - 2));
			}
		return out;
	}

	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	NoConfig config;
	NoScripts scripts;
	ManualClock clock;
	Sfx::CSoundSystem sound;
	std::vector<std::vector<uint8_t>> sounds;
};

TEST(SpeakerLevels, TheRecordingShowsTheLevelsSentPerChannel)
{
	Sfx::CSoundParams quiet;
	quiet.volume.levels[0] = quiet.volume.levels[1] = 0.5f;
	Sfx::CSoundParams right = quiet; // pan1 straight to the right
	right.pan1[0] = 1.0f;
	right.panSet = true;
	Sfx::CSoundParams ahead; // positional, 10 ahead of the listener, linear dropoff over 25
	ahead.SetSourcePosition(0.0f, 0.0f, -10.0f, 1.0f);
	ahead.dropoffFunction = 1;
	// The two volumes differ so that the result shows which one is used: the larger, 0.5, goes to
	// both inputs of both front speakers, and the position does not pan them.
	Sfx::CSoundParams stereoPositional = ahead;
	stereoPositional.volume.levels[0] = 0.25f;
	stereoPositional.volume.levels[1] = 0.5f;
	struct Case
	{
		const char* what;
		Mix::SpeakerMode mode;
		int channels;
		const Sfx::CSoundParams& params;
		std::vector<std::string> levels;
	};
	// The log numbers speakers 0 and 1 for the front pair, 2 for the centre, 3 for low-frequency,
	// 4 and 5 for the rear pair, with one gain per input in the brackets. Panned right, 0.5 splits
	// into 0.5 * sqrt(1/3) = 0.288675 at the front and 0.5 * sqrt(2/3) = 0.408248 at the rear. A
	// stereo output is sent only speakers 0 and 1.
	const Case cases[] = {
	    {"mono on stereo: the front pair", Mix::SpeakerMode::Stereo, 1, quiet, {"0, [0.5]", "1, [0.5]"}},
	    {"mono pans are not heard on stereo", Mix::SpeakerMode::Stereo, 1, right, {"0, [0.5]", "1, [0.5]"}},
	    {"mono on 5.1: front pair and centre",
	     Mix::SpeakerMode::FivePointOne,
	     1,
	     quiet,
	     {"0, [0.5]", "1, [0.5]", "4, [0]", "5, [0]", "2, [0.5]", "3, [0]"}},
	    {"mono panned right on 5.1",
	     Mix::SpeakerMode::FivePointOne,
	     1,
	     right,
	     {"0, [0]", "1, [0.288675]", "4, [0]", "5, [0.408248]", "2, [0]", "3, [0]"}},
	    {"stereo on 5.1: each input to its side",
	     Mix::SpeakerMode::FivePointOne,
	     2,
	     quiet,
	     {"0, [0.5 0]", "1, [0 0.5]", "4, [0 0]", "5, [0 0]", "2, [0 0]", "3, [0 0]"}},
	    {"positional ahead on 5.1: the centre, attenuated",
	     Mix::SpeakerMode::FivePointOne,
	     1,
	     ahead,
	     {"0, [0]", "1, [0]", "4, [0]", "5, [0]", "2, [0.6]", "3, [0]"}},
	    {"positional ahead on stereo: the centre share is not sent",
	     Mix::SpeakerMode::Stereo,
	     1,
	     ahead,
	     {"0, [0]", "1, [0]"}},
	    {"a positional stereo sound keeps its largest volume on the front pair",
	     Mix::SpeakerMode::FivePointOne,
	     2,
	     stereoPositional,
	     {"0, [0.5 0.5]", "1, [0.5 0.5]", "4, [0 0]", "5, [0 0]", "2, [0 0]", "3, [0 0]"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig(c.mode);
		rig.Add("tone", c.channels, 1.0f);
		rig.mixer.ClearCalls();
		ASSERT_NE(rig.sound.PlayWithParams("tone"_crc, c.params), 0u);
		// No frame has run yet, so these levels were sent by the play call itself and the voice
		// does not start at a wrong gain.
		EXPECT_EQ(rig.Levels(), c.levels);
	}
}

TEST(SpeakerLevels, PansAndPositionsChangedOnAPlayingVoiceAreHeardNextFrame)
{
	Rig rig(Mix::SpeakerMode::FivePointOne);
	rig.Add("tone", 1, 2.0f);
	const uint32_t voice = rig.sound.PlayWithParams("tone"_crc, Sfx::CSoundParams{});
	ASSERT_TRUE(rig.sound.SetSoundPan(voice, 1, 1.0f)); // pan1 straight ahead
	rig.mixer.ClearCalls();
	rig.Frame(0.05);
	EXPECT_EQ(rig.Levels(), (std::vector<std::string>{"0, [0]", "1, [0]", "4, [0]", "5, [0]", "2, [1]", "3, [0]"}));

	const uint32_t positional = [&]
	{
		Sfx::CSoundParams params;
		params.SetSourcePosition(0.0f, 0.0f, -10.0f, 1.0f);
		params.dropoffFunction = 1;
		return rig.sound.PlayWithParams("tone"_crc, params);
	}();
	ASSERT_NE(positional, 0u);
	Mth::Matrix listener;
	ASSERT_TRUE(rig.sound.SetSoundPositions(positional, listener, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f),
	                                        Mth::Vector(-15.0f, 0.0f, 0.0f, 1.0f)));
	rig.mixer.ClearCalls();
	// Stopping the first voice before the frame leaves only the positional one to send levels, so
	// the log holds a single set of six.
	rig.sound.StopSound(voice);
	rig.Frame(0.05);
	// Straight left is a third of the way from rear left to front left. With the dropoff of 0.4
	// that gives 0.4 * sqrt(1/3) = 0.23094 in front and 0.4 * sqrt(2/3) = 0.326599 behind.
	EXPECT_EQ(rig.Levels(),
	          (std::vector<std::string>{"0, [0.23094]", "1, [0]", "4, [0.326599]", "5, [0]", "2, [0]", "3, [0]"}))
	    << "15 to the left at 1 - 15/25, between front left and rear left";
}

TEST(SpeakerLevels, AOneShotPositionalSoundOutOfRangeIsNotStarted)
{
	Rig rig(Mix::SpeakerMode::Stereo);
	rig.Add("tone", 1, 1.0f);
	Sfx::CSoundParams far;
	far.SetSourcePosition(25.0f, 0.0f, 0.0f, 1.0f);
	EXPECT_EQ(rig.sound.PlayWithParams("tone"_crc, far), 0u) << "at the dropoff distance";
	far.loopCount = -1;
	EXPECT_NE(rig.sound.PlayWithParams("tone"_crc, far), 0u) << "a looping one starts";
}

// A mono voice 10 ahead of the listener, facing +z (towards the listener), with a low-pass cone: full band within 30
// degrees, `outsideCutoff` beyond 90.
Sfx::CSoundParams ConedVoice(float outsideCutoff)
{
	Sfx::CSoundParams params;
	params.SetSourcePosition(0.0f, 0.0f, -10.0f, 1.0f);
	params.orientation = Mth::Vector(0.0f, 0.0f, 1.0f, 0.0f);
	params.coneFlags = Sfx::ConeFlags::kLowpass;
	params.lowpassCone = {30.0f, 90.0f, outsideCutoff};
	// Looping keeps the voice alive however many frames a test runs.
	params.loopCount = -1;
	return params;
}

// Asks the filter unit for its parameter 0 rather than trusting the voice's settings, so it shows
// what the mixer really uses. If there is no unit the result stays -1, which matches no expected
// cutoff.
float Cutoff(const Sfx::CSoundSystem& sound, uint32_t voice)
{
	Sfx::CSoundParams params;
	float cutoff = -1.0f;
	EXPECT_TRUE(sound.GetSoundParams(voice, params));
	EXPECT_NE(params.lowpass, nullptr);
	if (params.lowpass != nullptr && params.lowpass->dsp != nullptr)
	{
		EXPECT_TRUE(params.lowpass->dsp->GetParameter(0, cutoff));
	}
	return cutoff;
}

TEST(LowpassCone, TheConesCutoffReachesTheVoicesFilterEveryUpdate)
{
	Rig rig(Mix::SpeakerMode::FivePointOne);
	rig.Add("tone", 1, 2.0f);
	rig.mixer.ClearCalls();
	const uint32_t voice = rig.sound.PlayWithParams("tone"_crc, ConedVoice(1000.0f));
	ASSERT_NE(voice, 0u);
	const std::vector<std::string> calls = rig.mixer.GetCalls();
	EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
	                        [](const std::string& call) { return call.rfind("AddChannelEffect(", 0) == 0; }),
	          1)
	    << "the filter runs on the voice's channel";
	EXPECT_FLOAT_EQ(Cutoff(rig.sound, voice), 22000.0f) << "facing the listener: the full band from the start";
	struct Case
	{
		const char* what;
		Mth::Vector source;
		float cutoff;
	};
	// Every source is 10 from the listener, so only the angle changes. From (-8.66, 0, -5) the
	// listener is 60 degrees off the +z axis, halfway from 30 to 90, and the cutoff is halfway
	// too: (22000 + 1000) / 2 = 11500.
	const Case cases[] = {
	    {"behind the source", Mth::Vector(0.0f, 0.0f, 10.0f, 1.0f), 1000.0f},
	    {"60 degrees off: halfway between the angles", Mth::Vector(-8.660254f, 0.0f, -5.0f, 1.0f), 11500.0f},
	    {"at the inside angle", Mth::Vector(-5.0f, 0.0f, -8.660254f, 1.0f), 22000.0f},
	    {"at the outside angle", Mth::Vector(-10.0f, 0.0f, 0.0f, 1.0f), 1000.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ASSERT_TRUE(rig.sound.SetSoundPositions(voice, Mth::Matrix(), Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), c.source));
		rig.Frame(0.02);
		EXPECT_NEAR(Cutoff(rig.sound, voice), c.cutoff, 1.0f);
	}
}

// Root mean square of everything mixed while it is installed.
class MixLevel final : public Mix::IAudioMixTap
{
public:
	void OnMixed(std::span<const float> frames, int) override
	{
		for (float sample : frames)
			sum += static_cast<double>(sample) * sample;
		// Counts single samples, not frames, and leaves the channel count unused. Silent speakers
		// lower the result, but by the same share in two runs on the same output.
		count += frames.size();
	}
	// Without any samples this gives 0 instead of dividing by zero, and the check for a minimum
	// level then fails.
	double Rms() const { return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0; }
	double sum = 0.0;
	size_t count = 0;
};

TEST(LowpassCone, AClosedConeDampsTheMixedTone)
{
	// The 440 Hz tone through the filter open (the listener inside the cone) and closed at 50 Hz (behind it).
	double rms[2] = {};
	for (int closed = 0; closed < 2; ++closed)
	{
		SCOPED_TRACE(closed);
		Rig rig(Mix::SpeakerMode::FivePointOne); // the source ahead sounds from the centre speaker
		rig.Add("tone", 1, 2.0f);
		Sfx::CSoundParams params = ConedVoice(50.0f);
		params.dropoffDistance = 1000.0f;
		if (closed != 0)
			params.sourcePosition = Mth::Vector(0.0f, 0.0f, 10.0f, 1.0f);
		ASSERT_NE(rig.sound.PlayWithParams("tone"_crc, params), 0u);
		// One frame passes before measuring, so the start of the tone and of the filter is not
		// part of the level.
		rig.Frame(0.1);
		MixLevel level;
		rig.mixer.SetMixTap(TestSupport::Borrowed(level));
		for (int i = 0; i < 5; ++i)
			rig.Frame(0.1);
		// The tap refers to a local object, so it has to be removed before that object goes out of
		// scope at the end of the round.
		rig.mixer.SetMixTap(nullptr);
		rms[closed] = level.Rms();
	}
	EXPECT_GT(rms[0], 0.01);
	EXPECT_LT(rms[1], rms[0] * 0.1) << "open " << rms[0] << ", closed " << rms[1];
}

TEST(SpeakerLevels, PausingOnlyPositionalVoicesLeavesTheOthers)
{
	Rig rig(Mix::SpeakerMode::Stereo);
	rig.Add("tone", 1, 2.0f);
	Sfx::CSoundParams positional;
	positional.SetSourcePosition(0.0f, 0.0f, -5.0f, 1.0f);
	const uint32_t placed = rig.sound.PlayWithParams("tone"_crc, positional);
	const uint32_t plain = rig.sound.PlayWithParams("tone"_crc, Sfx::CSoundParams{});
	ASSERT_NE(placed, 0u);
	ASSERT_NE(plain, 0u);
	struct Case
	{
		bool channelLevel;
		bool pause;
	};
	// Each pause is followed by its resume with the same channel setting, so every round finds the
	// positional voice in the state it needs.
	for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}})
	{
		SCOPED_TRACE(testing::Message() << "channel level " << c.channelLevel << ", pause " << c.pause);
		rig.mixer.ClearCalls();
		rig.sound.SetAllSoundsPaused(true, c.pause, c.channelLevel);
		// Copies the log before the PauseSound calls below, which act on the other voice and must
		// not be counted.
		const std::vector<std::string> calls = rig.mixer.GetCalls();
		EXPECT_EQ(calls.size(), 1u) << "only the positional voice's channel";
		// PauseSound returns whether the state changed: true means the voice had been running
		// until now. The next call lets it run again for the following round.
		EXPECT_TRUE(rig.sound.PauseSound(plain, true)) << "the other voice was not paused";
		EXPECT_TRUE(rig.sound.PauseSound(plain, false));
	}
	EXPECT_FALSE(rig.sound.PauseSound(placed, false)) << "the positional voice was resumed at the end";
}

TEST(SoundEventVoices, VoicesStopWithTheirEventAndEndItWhenTheyFinish)
{
	Rig rig(Mix::SpeakerMode::Stereo);
	rig.Add("tone", 1, 0.1f);
	Sfx::CSoundEvents& events = rig.sound.GetSoundEvents();
	Sfx::CSoundEventRequest request;
	request.key = "cheer"_crc;

	Sfx::CSoundParams params;
	params.soundEvent = events.Request(request);
	const uint32_t first = rig.sound.PlayWithParams("tone"_crc, params);
	ASSERT_NE(first, 0u);
	// Ten frames of 0.05 s are half a second, well past the end of the 0.1 s tone, so the voice
	// finishes by itself.
	for (int i = 0; i < 10; ++i)
		rig.Frame(0.05);
	EXPECT_EQ(std::as_const(rig.sound).FindVoice(first), nullptr);
	EXPECT_EQ(events.Get(params.soundEvent), nullptr) << "the finished voice was the event's last link";
	EXPECT_EQ(events.GetLinksInUse(), 0);

	// The first event ended with its voice, so its handle is of no more use; the second voice
	// needs an event of its own under the same key.
	params.soundEvent = events.Request(request);
	const uint32_t second = rig.sound.PlayWithParams("tone"_crc, params);
	ASSERT_NE(second, 0u);
	events.EndAllOf(request.key);
	// Only 0.01 s of a 0.1 s tone passes, so the voice cannot have run out: if it is gone, the
	// ended event stopped it during Update.
	rig.Frame(0.01);
	EXPECT_EQ(std::as_const(rig.sound).FindVoice(second), nullptr) << "ending the event stopped its voice";
	EXPECT_EQ(events.GetLinksInUse(), 0);
}

} // namespace SpeakerLevelsTests
