// The mixer on the no-sound output: what reaches the speakers, how channels move through their sounds (frequency,
// loops, pauses, ends) and through the group tree, and the call log and the recording tap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "borrowed.h"
#include "mixer/audio_mixer.h"
#include "mixer/audio_recording.h"

namespace AudioMixerTests
{

using Mix::AudioResult;

// Keeps every mixed frame.
class CaptureTap final : public Mix::IAudioMixTap
{
public:
	// Appends each block to what is already there, so frame numbers count from the last time a
	// test cleared the samples.
	void OnMixed(std::span<const float> frames, int channels) override
	{
		samples.insert(samples.end(), frames.begin(), frames.end());
		// The parameter hides the member of the same name, so this-> is needed to store it.
		this->channels = channels;
	}
	// Samples are interleaved by speaker: in stereo, frame 5 of speaker 1 is sample 5 * 2 + 1 =
	// 11. The frame must already have been captured.
	float At(size_t frame, int speaker) const { return samples[frame * static_cast<size_t>(channels) + speaker]; }

	std::vector<float> samples;
	int channels = 0;
};

// Multiplies the group's sum by a factor.
class GainEffect final : public Mix::IAudioEffect
{
public:
	explicit GainEffect(float gain) : m_gain(gain) {}
	void Process(float* frames, int frameCount, int channels, int) override
	{
		// Works in place on interleaved samples, so the loop covers frames times channels and
		// treats each speaker alike.
		for (int i = 0; i < frameCount * channels; ++i)
			frames[i] *= m_gain;
	}

private:
	float m_gain;
};

// Collects the channels whose end was reported. The mixer gets its address as the user pointer, so
// it must live until the last Update that can deliver an end.
struct Ends
{
	std::vector<Mix::ChannelHandle> channels;
	// Static, so that its address fits a plain function pointer; the object comes back through the
	// user pointer.
	static void Record(Mix::ChannelHandle channel, void* user)
	{
		static_cast<Ends*>(user)->channels.push_back(channel);
	}
};

Host::CNullAudioDevice::Settings DeviceAt(int rate, int maxChannels = Mix::kMaxSpeakers)
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = rate;
	settings.maxChannels = maxChannels;
	return settings;
}

class Mixer : public testing::Test
{
protected:
	// At the default 1000 Hz one output frame is one millisecond, so frame counts, seconds and
	// positions in the tests convert directly.
	explicit Mixer(int rate = 1000) : device(DeviceAt(rate)), mixer(device) {}

	// The speaker mode has to be set before Init, because a started mixer answers NotReady to it.
	// Init(8) gives the tests eight channels to play on.
	void Start(Mix::SpeakerMode mode = Mix::SpeakerMode::Stereo)
	{
		ASSERT_EQ(mixer.SetSpeakerMode(mode), AudioResult::Ok);
		ASSERT_EQ(mixer.Init(8), AudioResult::Ok);
		mixer.SetMixTap(TestSupport::Borrowed(tap));
	}

	// Sounds are made at 1000 Hz, so the frame count is also the length of one pass in
	// milliseconds. The loop count is the number of extra passes, and -1 repeats until stopped.
	// EXPECT is used since ASSERT cannot return from a function with a result.
	Mix::SoundHandle Constant(float value, int frames, int channels = 1, int loops = 0)
	{
		std::vector<float> samples(static_cast<size_t>(frames) * channels, value);
		Mix::SoundHandle sound = 0;
		EXPECT_EQ(mixer.CreateSound(samples, channels, 1000, loops, sound), AudioResult::Ok);
		return sound;
	}

	Mix::ChannelHandle Play(Mix::SoundHandle sound, Mix::GroupHandle group = 0)
	{
		Mix::ChannelHandle channel = 0;
		EXPECT_EQ(mixer.PlaySound(sound, group, false, channel), AudioResult::Ok);
		return channel;
	}

	uint32_t Position(Mix::ChannelHandle channel)
	{
		uint32_t ms = 0;
		EXPECT_EQ(mixer.GetPosition(channel, ms), AudioResult::Ok);
		return ms;
	}

	// Declared before the mixer, which takes it in its constructor; members are destroyed in
	// reverse, so the device also outlives the mixer.
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	CaptureTap tap;
};

TEST_F(Mixer, AMonoSoundSitsInTheMiddleOfTheFrontPair)
{
	Start();
	Play(Constant(0.5f, 100));
	device.AdvanceFrames(10);
	ASSERT_EQ(tap.samples.size(), 20u);
	// Each front speaker gets the sound times the square root of one half, about 0.354 here, which
	// keeps the total power equal to one speaker at full level.
	EXPECT_NEAR(tap.At(5, 0), 0.5f * 0.70710678f, 1e-6);
	EXPECT_NEAR(tap.At(5, 1), 0.5f * 0.70710678f, 1e-6);
}

TEST_F(Mixer, SpeakerLevelsRouteEachInputChannelToEachSpeaker)
{
	Start(Mix::SpeakerMode::FivePointOne);
	std::vector<float> stereo;
	for (int i = 0; i < 10; ++i)
		stereo.insert(stereo.end(), {1.0f, 0.25f});
	Mix::SoundHandle sound = 0;
	ASSERT_EQ(mixer.CreateSound(stereo, 2, 1000, 0, sound), AudioResult::Ok);
	const Mix::ChannelHandle channel = Play(sound);
	// One level per input channel: the centre adds left and right in full, while speaker 1 below
	// takes nothing from the left and doubles the right.
	const float centre[] = {1.0f, 1.0f};
	const float right[] = {0.0f, 2.0f};
	ASSERT_EQ(mixer.SetSpeakerLevels(channel, 2, centre), AudioResult::Ok);
	ASSERT_EQ(mixer.SetSpeakerLevels(channel, 1, right), AudioResult::Ok);
	// One level more than a sound can have channels. The refused call must change nothing: had its
	// zeros been applied, speaker 0 would be silent below.
	const float tooMany[Mix::kMaxSoundChannels + 1] = {};
	EXPECT_EQ(mixer.SetSpeakerLevels(channel, 0, tooMany), AudioResult::InvalidParam);
	EXPECT_EQ(mixer.SetSpeakerLevels(channel, 6, centre), AudioResult::InvalidParam) << "5.1 has six speakers";
	device.AdvanceFrames(4);
	ASSERT_EQ(tap.channels, 6);
	// Speaker 0 keeps its default, the left input at 1.0. Speaker 1 gets 2 * 0.25 = 0.5, and
	// speaker 2 gets 1.0 + 0.25 = 1.25.
	const float expected[6] = {1.0f, 0.5f, 1.25f, 0.0f, 0.0f, 0.0f};
	for (int speaker = 0; speaker < 6; ++speaker)
		EXPECT_FLOAT_EQ(tap.At(2, speaker), expected[speaker]) << "speaker " << speaker;
}

TEST_F(Mixer, FrequencyResamplesAndMovesThePosition)
{
	struct Case
	{
		float frequency;
		double seconds;
		uint32_t positionMs;
	};
	// The position moves by seconds times frequency in source frames, each one millisecond of this
	// sound: 0.4 s at 500 Hz is 200 frames, so 200 ms.
	const Case cases[] = {
	    {1000.0f, 0.25, 250},
	    {2000.0f, 0.25, 500},
	    {500.0f, 0.4, 200},
	    {0.0f, 0.3, 0}, // a held channel stays where it is
	};
	Start();
	const Mix::SoundHandle sound = Constant(0.1f, 5000);
	for (const Case& c : cases)
	{
		const Mix::ChannelHandle channel = Play(sound);
		ASSERT_EQ(mixer.SetFrequency(channel, c.frequency), AudioResult::Ok);
		device.Advance(c.seconds);
		EXPECT_EQ(Position(channel), c.positionMs) << c.frequency;
		mixer.Stop(channel);
	}
	// Halfway between two frames at half speed the output is their mean.
	std::vector<float> ramp = {0.0f, 1.0f, 2.0f, 3.0f};
	Mix::SoundHandle rampSound = 0;
	ASSERT_EQ(mixer.CreateSound(ramp, 1, 1000, 0, rampSound), AudioResult::Ok);
	const Mix::ChannelHandle channel = Play(rampSound);
	// Full level on the left replaces the default centre split, so the captured values can be
	// compared with the ramp directly.
	const float left[] = {1.0f};
	ASSERT_EQ(mixer.SetSpeakerLevels(channel, 0, left), AudioResult::Ok);
	ASSERT_EQ(mixer.SetFrequency(channel, 500.0f), AudioResult::Ok);
	// Drops the output of the cases above, so that frame 0 is the ramp's first frame.
	tap.samples.clear();
	device.AdvanceFrames(4);
	// Half speed steps through source positions 0, 0.5, 1 and 1.5, so output frames 1 and 3 fall
	// between two ramp values.
	EXPECT_FLOAT_EQ(tap.At(1, 0), 0.5f);
	EXPECT_FLOAT_EQ(tap.At(3, 0), 1.5f);
}

TEST_F(Mixer, LoopsPlayTheSoundAgainAndTheEndIsDeliveredByUpdate)
{
	struct Case
	{
		int loops;
		double endsAfter; // seconds
	};
	// A pass lasts 0.1 s and loops counts the repeats after the first, so 3 loops make four passes
	// and end at 0.4 s.
	const Case cases[] = {{0, 0.1}, {1, 0.2}, {3, 0.4}};
	Start();
	for (const Case& c : cases)
	{
		Ends ends;
		const Mix::ChannelHandle channel = Play(Constant(0.2f, 100, 1, c.loops));
		ASSERT_EQ(mixer.SetEndCallback(channel, &Ends::Record, &ends), AudioResult::Ok);
		// Stops 10 ms short of the end; the 20 ms step further down then crosses it.
		device.Advance(c.endsAfter - 0.01);
		mixer.Update();
		bool playing = false;
		EXPECT_EQ(mixer.IsPlaying(channel, playing), AudioResult::Ok);
		EXPECT_TRUE(playing) << c.loops;
		EXPECT_TRUE(ends.channels.empty());
		device.Advance(0.02);
		EXPECT_EQ(mixer.IsPlaying(channel, playing), AudioResult::Ok);
		EXPECT_FALSE(playing) << "ended, not yet retired";
		EXPECT_TRUE(ends.channels.empty()) << "the callback waits for Update";
		// Update both delivers the callback and retires the channel: the handle, still valid a
		// moment ago, is now refused.
		mixer.Update();
		EXPECT_EQ(ends.channels, std::vector<Mix::ChannelHandle>{channel}) << c.loops;
		EXPECT_EQ(mixer.IsPlaying(channel, playing), AudioResult::BadHandle);
	}
	// Forever until stopped; a stopped channel gets no end callback.
	Ends ends;
	const Mix::ChannelHandle forever = Play(Constant(0.2f, 10, 1, -1));
	mixer.SetEndCallback(forever, &Ends::Record, &ends);
	// A hundred passes of the 10-frame sound; Stop returning Ok below shows the channel was not
	// retired meanwhile.
	device.Advance(1.0);
	mixer.Update();
	EXPECT_EQ(mixer.Stop(forever), AudioResult::Ok);
	mixer.Update();
	EXPECT_TRUE(ends.channels.empty());
}

TEST_F(Mixer, ReleasedHandlesNeverMatchAgain)
{
	Start();
	const Mix::SoundHandle sound = Constant(0.2f, 100);
	const Mix::ChannelHandle first = Play(sound);
	ASSERT_EQ(mixer.Stop(first), AudioResult::Ok);
	const Mix::ChannelHandle second = Play(sound);
	EXPECT_NE(first, second) << "the same slot, another generation";
	EXPECT_EQ(mixer.SetVolume(first, 1.0f), AudioResult::BadHandle);
	ASSERT_EQ(mixer.ReleaseSound(sound), AudioResult::Ok);
	EXPECT_EQ(mixer.SetVolume(second, 1.0f), AudioResult::BadHandle) << "releasing a sound stops its channels";
	Mix::ChannelHandle channel = 0;
	EXPECT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::BadHandle);
	EXPECT_EQ(mixer.PlaySound(0, 0, false, channel), AudioResult::BadHandle);
}

TEST_F(Mixer, EveryChannelTakenRefusesTheNextPlay)
{
	Start();
	const Mix::SoundHandle sound = Constant(0.01f, 100);
	// Takes all eight channels given to Init. The device is not advanced, so none of these sounds
	// can end and free its channel.
	for (int i = 0; i < 8; ++i)
		Play(sound);
	Mix::ChannelHandle channel = 0;
	EXPECT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::NoFreeChannel);
	EXPECT_EQ(channel, 0u);
}

TEST_F(Mixer, GroupsScaleRunTheirEffectsAndHoldTheirChannels)
{
	Start();
	Mix::GroupHandle music = 0;
	Mix::GroupHandle guitar = 0;
	ASSERT_EQ(mixer.CreateGroup(mixer.GetMasterGroup(), music), AudioResult::Ok);
	ASSERT_EQ(mixer.CreateGroup(music, guitar), AudioResult::Ok);
	// Held by the test as well as the group, so the same unit can be offered elsewhere and removed
	// by its address later.
	const auto triple = std::make_shared<GainEffect>(3.0f);
	ASSERT_EQ(mixer.AddGroupEffect(guitar, triple), AudioResult::Ok);
	ASSERT_EQ(mixer.SetGroupVolume(music, 0.5f), AudioResult::Ok);
	ASSERT_EQ(mixer.SetGroupVolume(mixer.GetMasterGroup(), 0.5f), AudioResult::Ok);
	const Mix::ChannelHandle channel = Play(Constant(0.2f, 1000), guitar);
	const float left[] = {1.0f};
	const float none[] = {0.0f};
	mixer.SetSpeakerLevels(channel, 0, left);
	mixer.SetSpeakerLevels(channel, 1, none);
	device.AdvanceFrames(10);
	// The signal goes through the guitar effect, then the music and master volumes: 0.2 * 3 * 0.5
	// * 0.5 = 0.15.
	EXPECT_FLOAT_EQ(tap.At(9, 0), 0.2f * 3.0f * 0.5f * 0.5f);

	// Pausing a parent holds the channel (its position too); resuming goes on from there.
	ASSERT_EQ(mixer.SetGroupPaused(music, true), AudioResult::Ok);
	const uint32_t held = Position(channel);
	tap.samples.clear();
	device.Advance(0.2);
	EXPECT_EQ(Position(channel), held);
	// The output keeps running while the group is paused; the tap receives frames of silence.
	EXPECT_FLOAT_EQ(tap.At(5, 0), 0.0f);
	ASSERT_EQ(mixer.SetGroupPaused(music, false), AudioResult::Ok);
	device.Advance(0.1);
	EXPECT_EQ(Position(channel), held + 100);

	// A unit runs in one place at a time: another group or a channel is refused while the guitar group has it.
	EXPECT_EQ(mixer.AddGroupEffect(music, triple), AudioResult::InvalidParam);
	// Adding the unit twice to the group that already has it is refused too.
	EXPECT_EQ(mixer.AddGroupEffect(guitar, triple), AudioResult::InvalidParam);
	EXPECT_EQ(mixer.AddChannelEffect(channel, triple), AudioResult::InvalidParam);

	ASSERT_EQ(mixer.RemoveGroupEffect(guitar, triple.get()), AudioResult::Ok);
	EXPECT_EQ(mixer.RemoveGroupEffect(guitar, triple.get()), AudioResult::InvalidParam);
	tap.samples.clear();
	device.AdvanceFrames(2);
	// Without the tripling only the two group volumes remain: 0.2 * 0.5 * 0.5 = 0.05.
	EXPECT_FLOAT_EQ(tap.At(1, 0), 0.2f * 0.5f * 0.5f);
	// Taken off, it may go elsewhere.
	EXPECT_EQ(mixer.AddChannelEffect(channel, triple), AudioResult::Ok);
}

TEST_F(Mixer, ManyShortStepsMixTheSameFramesAsOneLongOne)
{
	Start();
	Play(Constant(0.2f, 5000));
	for (int i = 0; i < 60; ++i)
		device.Advance(1.0 / 60.0);
	// Each step is worth 16.67 frames, so the fraction must carry over between calls; cutting it
	// off each time would render only 60 * 16 = 960.
	EXPECT_EQ(device.GetRenderedFrames(), 1000u);
}

TEST(MixerStart, AnOutputThatRefusesTheSpeakerModeLeavesTheSystemToStartAgain)
{
	// The device takes at most two channels, so the 7.1 request below must fail in Init, not when
	// the mode is set.
	Host::CNullAudioDevice device(DeviceAt(48000, 2));
	Mix::CAudioMixer mixer(device);
	ASSERT_EQ(mixer.SetSpeakerMode(Mix::SpeakerMode::SevenPointOne), AudioResult::Ok);
	EXPECT_EQ(mixer.Init(4), AudioResult::OutputCreateBuffer);
	Mix::SoundHandle sound = 0;
	EXPECT_EQ(mixer.CreateSound(std::vector<float>(4, 0.0f), 1, 1000, 0, sound), AudioResult::NotReady);
	// The failed Init left the mixer unstarted, so the mode can still be changed and Init tried
	// again.
	ASSERT_EQ(mixer.SetSpeakerMode(Mix::SpeakerMode::Stereo), AudioResult::Ok);
	EXPECT_EQ(mixer.Init(4), AudioResult::Ok);
	EXPECT_EQ(mixer.GetOutputChannels(), 2);
	EXPECT_EQ(mixer.Init(4), AudioResult::NotReady) << "once started, set-up calls wait for Close";
	EXPECT_EQ(mixer.SetSpeakerMode(Mix::SpeakerMode::Mono), AudioResult::NotReady);
}

TEST(MixerStart, TheNoSoundOutputReplacesTheDeviceBeforeStart)
{
	Host::CNullAudioDevice device(DeviceAt(48000));
	Mix::CAudioMixer mixer(device);
	EXPECT_EQ(mixer.SetOutput(Mix::AudioOutput::Sdl), AudioResult::InvalidParam) << "not this mixer's device";
	ASSERT_EQ(mixer.SetOutput(Mix::AudioOutput::NoSound), AudioResult::Ok);
	// The mixer switches to a device of its own, even though the one passed in is a no-sound
	// device as well; that one is never opened.
	EXPECT_NE(&mixer.GetDevice(), &device);
	EXPECT_EQ(mixer.GetOutput(), Mix::AudioOutput::NoSound);
	ASSERT_EQ(mixer.Init(2), AudioResult::Ok);
	EXPECT_FALSE(device.IsOpen());
	EXPECT_EQ(mixer.SetOutput(Mix::AudioOutput::AutoDetect), AudioResult::NotReady);
}

// Two runs of the same calls hash the same; any audible change changes the hash.
uint64_t RunAndHash(float volume, std::vector<std::string>* calls = nullptr)
{
	Host::CNullAudioDevice device(DeviceAt(8000));
	// Declared before the mixer, which only borrows it, so that it is destroyed after the mixer.
	Mix::CRecordingTap recording;
	Mix::CAudioMixer mixer(device);
	mixer.SetMixTap(TestSupport::Borrowed(recording));
	// Switched on before Init so that the log starts with it.
	mixer.SetCallLog(true);
	mixer.Init(4);
	std::vector<float> tone(800);
	for (size_t i = 0; i < tone.size(); ++i)
		tone[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
	Mix::SoundHandle sound = 0;
	mixer.CreateSound(tone, 1, 8000, 0, sound);
	Mix::ChannelHandle channel = 0;
	mixer.PlaySound(sound, 0, false, channel);
	mixer.SetVolume(channel, volume);
	// 0.05 s at 8000 Hz is 400 frames, half of the 800-frame tone, so the sound is still playing
	// when the hash is taken.
	device.Advance(0.05);
	mixer.Update();
	if (calls != nullptr)
		*calls = mixer.GetCalls();
	EXPECT_EQ(recording.GetMixedFrames(), 400u);
	return recording.GetOutputHash();
}

TEST(MixerRecording, LogsEveryCallAndHashesTheOutput)
{
	std::vector<std::string> calls;
	const uint64_t first = RunAndHash(0.5f, &calls);
	EXPECT_EQ(first, RunAndHash(0.5f));
	EXPECT_NE(first, RunAndHash(0.25f));
	// An entry holds the arguments, the result as a number and, for calls that create something,
	// the new handle in hex.
	EXPECT_EQ(calls, (std::vector<std::string>{
	                     "Init(4) -> 0",
	                     "CreateSound(800 samples, 1, 8000, 0) -> 0, 00010001",
	                     "PlaySound(00010001, 00000000, 0) -> 0, 00010001",
	                     "SetVolume(00010001, 0.5) -> 0",
	                     "Update() -> 0",
	                 }));
}

TEST(MixerRecording, TheCallLogKeepsOnlyTheCallsMadeWhileItIsOn)
{
	Host::CNullAudioDevice device(DeviceAt(8000));
	Mix::CAudioMixer mixer(device);
	ASSERT_EQ(mixer.Init(4), AudioResult::Ok);
	mixer.SetCallLog(true);
	mixer.Update();
	// Switching the log off keeps what it has collected, and the switch itself is not logged;
	// ClearCalls is what empties it.
	mixer.SetCallLog(false);
	mixer.Update();
	EXPECT_EQ(mixer.GetCalls(), (std::vector<std::string>{"Update() -> 0"}));
	mixer.ClearCalls();
	EXPECT_TRUE(mixer.GetCalls().empty());
}

} // namespace AudioMixerTests
