// Streams read through the file callbacks: the access pattern the callbacks see (aligned seeks, whole blocks),
// raw 16-bit PCM and a WAV container decoded by FFmpeg, loops, seeks, and files that fail or are no sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "borrowed.h"
#include "core/mem_no_alloc.h"
#include "mixer/audio_mixer.h"

namespace AudioStreamTests
{

using Mix::AudioResult;

constexpr uint32_t kAlign = 2048;

// One in-memory file behind the callbacks, with a record of what they were asked.
struct MemoryFile
{
	std::vector<uint8_t> bytes;
	uint32_t position = 0;
	bool failReads = false;
	bool opened = false;
	int closes = 0;
	std::vector<uint32_t> seeks;
	std::vector<uint32_t> reads;

	static AudioResult Open(const char* name, uint32_t& size, void*& handle, void* user)
	{
		auto* file = static_cast<MemoryFile*>(user);
		if (std::string(name) != "aa")
			return AudioResult::FileNotFound;
		file->opened = true;
		file->position = 0;
		size = static_cast<uint32_t>(file->bytes.size());
		handle = file;
		return AudioResult::Ok;
	}
	static AudioResult Close(void*, void* user)
	{
		++static_cast<MemoryFile*>(user)->closes;
		return AudioResult::Ok;
	}
	static AudioResult Read(void*, void* buffer, uint32_t size, uint32_t& got, void* user)
	{
		auto* file = static_cast<MemoryFile*>(user);
		file->reads.push_back(size);
		if (file->failReads)
		{
			got = 0;
			return AudioResult::FileDiskEjected;
		}
		const uint32_t left = static_cast<uint32_t>(file->bytes.size()) - file->position;
		got = size < left ? size : left;
		std::memcpy(buffer, file->bytes.data() + file->position, got);
		file->position += got;
		return got < size ? AudioResult::FileEof : AudioResult::Ok;
	}
	static AudioResult Seek(void*, uint32_t position, void* user)
	{
		auto* file = static_cast<MemoryFile*>(user);
		file->seeks.push_back(position);
		file->position = position < file->bytes.size() ? position : static_cast<uint32_t>(file->bytes.size());
		return AudioResult::Ok;
	}

	Mix::AudioFileCallbacks Callbacks()
	{
		Mix::AudioFileCallbacks callbacks;
		callbacks.open = &Open;
		callbacks.close = &Close;
		callbacks.read = &Read;
		callbacks.seek = &Seek;
		callbacks.user = this;
		return callbacks;
	}
};

void Put16(std::vector<uint8_t>& out, int value)
{
	out.push_back(static_cast<uint8_t>(value & 0xFF));
	out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Stereo 16-bit samples: left counts up from 0, right down from 0, in steps of 8.
std::vector<uint8_t> Pcm(int frames)
{
	std::vector<uint8_t> out;
	for (int i = 0; i < frames; ++i)
	{
		Put16(out, (i * 8) & 0x7FFF);
		Put16(out, -((i * 8) & 0x7FFF));
	}
	return out;
}

std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm, int rate)
{
	std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
	Put32(out, static_cast<uint32_t>(36 + pcm.size()));
	out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
	Put32(out, 16);
	Put16(out, 1); // PCM
	Put16(out, 2);
	Put32(out, static_cast<uint32_t>(rate));
	Put32(out, static_cast<uint32_t>(rate * 4));
	Put16(out, 4);
	Put16(out, 16);
	out.insert(out.end(), {'d', 'a', 't', 'a'});
	Put32(out, static_cast<uint32_t>(pcm.size()));
	out.insert(out.end(), pcm.begin(), pcm.end());
	return out;
}

// MPEG-1 Layer I frames at 48 kHz and 128 kbit/s (128 bytes each, silent: no sub-band has bits), first in stereo,
// then in mono: a stream whose channel count changes part of the way through.
std::vector<uint8_t> StereoThenMonoMpeg(int framesEach)
{
	std::vector<uint8_t> out;
	for (uint8_t mode : {uint8_t(0x00), uint8_t(0xC0)})
	{
		for (int i = 0; i < framesEach; ++i)
		{
			out.insert(out.end(), {0xFF, 0xFF, 0x44, mode});
			out.resize(out.size() + 124, 0);
		}
	}
	return out;
}

class CaptureTap final : public Mix::IAudioMixTap
{
public:
	void OnMixed(std::span<const float> frames, int) override
	{
		samples.insert(samples.end(), frames.begin(), frames.end());
	}
	std::vector<float> samples;
};

class Stream : public testing::Test
{
protected:
	Stream() : device(Settings()), mixer(device) {}

	static Host::CNullAudioDevice::Settings Settings()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.sampleRate = 8000;
		return settings;
	}

	void SetUp() override
	{
		ASSERT_EQ(mixer.Init(4), AudioResult::Ok);
		ASSERT_EQ(mixer.SetFileSystem(file.Callbacks(), kAlign), AudioResult::Ok);
		mixer.SetMixTap(TestSupport::Borrowed(tap));
	}

	// Plays `frames` frames, refilling the stream each block as a frame update would.
	void PlayFrames(int frames)
	{
		for (int done = 0; done < frames; done += 400)
		{
			mixer.Update();
			device.AdvanceFrames(static_cast<uint64_t>(std::min(400, frames - done)));
		}
	}

	static Mix::StreamSettings StereoAt8000(Mix::StreamFormat format)
	{
		Mix::StreamSettings settings;
		settings.format = format;
		settings.sampleRate = 8000;
		settings.channels = 2;
		return settings;
	}
	void ExpectFailed(Mix::SoundHandle sound, AudioResult reason)
	{
		Mix::OpenState state = Mix::OpenState::Ready;
		AudioResult last = AudioResult::Ok;
		ASSERT_EQ(mixer.GetOpenState(sound, state, last), AudioResult::Ok);
		EXPECT_EQ(state, Mix::OpenState::Error);
		EXPECT_EQ(last, reason);
	}
	void ExpectAligned() const
	{
		for (uint32_t seek : file.seeks)
			EXPECT_EQ(seek % kAlign, 0u) << seek;
		for (uint32_t read : file.reads)
			EXPECT_EQ(read % kAlign, 0u) << read;
		EXPECT_FALSE(file.reads.empty());
	}

	MemoryFile file;
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	CaptureTap tap;
};

TEST_F(Stream, BothFormatsPlayTheirSamplesThroughAlignedReads)
{
	struct Case
	{
		const char* name;
		bool container;
	};
	const int frames = 3000; // 12,000 bytes: the last block is short
	const std::vector<uint8_t> pcm = Pcm(frames);
	for (const Case c : {Case{"raw PCM", false}, Case{"WAV through FFmpeg", true}})
	{
		SCOPED_TRACE(c.name);
		file = MemoryFile{};
		file.bytes = c.container ? Wav(pcm, 8000) : pcm;
		mixer.SetFileSystem(file.Callbacks(), kAlign);
		Mix::StreamSettings settings;
		settings.format = c.container ? Mix::StreamFormat::Container : Mix::StreamFormat::Pcm16;
		settings.sampleRate = 8000;
		settings.channels = 2;
		Mix::SoundHandle sound = 0;
		ASSERT_EQ(mixer.CreateStream("aa", settings, sound), AudioResult::Ok);
		uint32_t length = 0;
		ASSERT_EQ(mixer.GetLength(sound, length), AudioResult::Ok);
		EXPECT_EQ(length, 375u);
		Mix::ChannelHandle channel = 0;
		ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
		tap.samples.clear();
		PlayFrames(frames + 400);
		ASSERT_GE(tap.samples.size(), static_cast<size_t>(frames) * 2);
		for (int i = 0; i < frames; i += 97)
		{
			EXPECT_FLOAT_EQ(tap.samples[static_cast<size_t>(i) * 2], static_cast<float>((i * 8) & 0x7FFF) / 32768.0f)
			    << i;
			EXPECT_FLOAT_EQ(tap.samples[static_cast<size_t>(i) * 2 + 1],
			                -static_cast<float>((i * 8) & 0x7FFF) / 32768.0f)
			    << i;
		}
		bool playing = true;
		EXPECT_EQ(mixer.IsPlaying(channel, playing), AudioResult::BadHandle) << "ended and retired";
		ExpectAligned();
		ASSERT_EQ(mixer.ReleaseSound(sound), AudioResult::Ok);
		EXPECT_EQ(file.closes, 1);
	}
}

// A stream with its own decode buffer fills that many frames at once; without one it fills what the device's queued
// blocks need (1024 frames x 5 blocks x 4 at the default sizes, above the default stream buffer). The bytes read by
// the open show how far it decoded ahead (to the end of an aligned block or two).
TEST_F(Stream, AStreamsOwnDecodeBufferSetsHowFarItDecodesAhead)
{
	struct Case
	{
		uint32_t decodeFrames;
		uint32_t atLeast, below; // frames read by the open
	};
	const Case cases[] = {{0, 20480, 20480 + 1024}, {40000, 40000, 40000 + 1024}};
	for (const Case c : cases)
	{
		SCOPED_TRACE(c.decodeFrames);
		file = MemoryFile{};
		file.bytes = Pcm(60000);
		mixer.SetFileSystem(file.Callbacks(), kAlign);
		Mix::StreamSettings settings = StereoAt8000(Mix::StreamFormat::Pcm16);
		settings.decodeBufferFrames = c.decodeFrames;
		Mix::SoundHandle sound = 0;
		ASSERT_EQ(mixer.CreateStream("aa", settings, sound), AudioResult::Ok);
		EXPECT_GE(file.position / 4, c.atLeast);
		EXPECT_LT(file.position / 4, c.below);
		ASSERT_EQ(mixer.ReleaseSound(sound), AudioResult::Ok);
	}
}

TEST_F(Stream, ALoopedStreamStartsOverAndCountsItsPositionFromEachStart)
{
	file.bytes = Pcm(800); // 0.1 s
	Mix::StreamSettings settings;
	settings.format = Mix::StreamFormat::Pcm16;
	settings.sampleRate = 8000;
	settings.channels = 2;
	settings.loopCount = 1;
	Mix::SoundHandle sound = 0;
	ASSERT_EQ(mixer.CreateStream("aa", settings, sound), AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
	mixer.Update();
	device.Advance(0.125);
	uint32_t ms = 0;
	ASSERT_EQ(mixer.GetPosition(channel, ms), AudioResult::Ok);
	EXPECT_EQ(ms, 25u);
	mixer.Update();
	device.Advance(0.1);
	mixer.Update();
	bool playing = true;
	EXPECT_EQ(mixer.IsPlaying(channel, playing), AudioResult::BadHandle) << "two passes, then the end";
	// The first frame of the second pass is the first frame of the file.
	EXPECT_FLOAT_EQ(tap.samples[800 * 2 + 0], 0.0f);
	EXPECT_FLOAT_EQ(tap.samples[801 * 2 + 0], 8.0f / 32768.0f);
}

TEST_F(Stream, SeekingPlaysFromThePositionAsked)
{
	file.bytes = Wav(Pcm(4000), 8000);
	Mix::SoundHandle sound = 0;
	ASSERT_EQ(mixer.CreateStream("aa", Mix::StreamSettings{}, sound), AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
	ASSERT_EQ(mixer.SetPosition(channel, 250), AudioResult::Ok);
	uint32_t ms = 0;
	ASSERT_EQ(mixer.GetPosition(channel, ms), AudioResult::Ok);
	EXPECT_EQ(ms, 250u);
	tap.samples.clear();
	device.AdvanceFrames(1);
	EXPECT_FLOAT_EQ(tap.samples[0], static_cast<float>((2000 * 8) & 0x7FFF) / 32768.0f);
}

TEST_F(Stream, FilesThatCannotBePlayedAreRefusedWithTheirReason)
{
	struct Case
	{
		const char* what;
		const char* name;
		std::vector<uint8_t> bytes;
		Mix::StreamFormat format;
		bool failReads;
		AudioResult result;
	};
	std::vector<uint8_t> noise(5000);
	for (size_t i = 0; i < noise.size(); ++i)
		noise[i] = static_cast<uint8_t>(i * 37 + 11);
	const Case cases[] = {
	    {"a name the callbacks do not know", "zz", Pcm(10), Mix::StreamFormat::Pcm16, false, AudioResult::FileNotFound},
	    {"bytes that are no container", "aa", noise, Mix::StreamFormat::Container, false, AudioResult::Format},
	    {"an empty file", "aa", {}, Mix::StreamFormat::Container, false, AudioResult::Format},
	    {"a disc that went away", "aa", Wav(Pcm(100), 8000), Mix::StreamFormat::Container, true,
	     AudioResult::FileDiskEjected},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		file = MemoryFile{};
		file.bytes = c.bytes;
		file.failReads = c.failReads;
		Mix::StreamSettings settings;
		settings.format = c.format;
		settings.sampleRate = 8000;
		settings.channels = 2;
		Mix::SoundHandle sound = 7;
		EXPECT_EQ(mixer.CreateStream(c.name, settings, sound), c.result);
		EXPECT_EQ(sound, 0u);
		EXPECT_EQ(file.closes, file.opened ? 1 : 0) << "an opened file is closed again";
	}
}

TEST_F(Stream, AReadThatFailsWhilePlayingMarksTheStreamFailed)
{
	file.bytes = Pcm(60000); // more than the stream keeps decoded ahead
	Mix::SoundHandle sound = 0;
	ASSERT_EQ(mixer.CreateStream("aa", StereoAt8000(Mix::StreamFormat::Pcm16), sound), AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
	file.failReads = true;
	PlayFrames(8000);
	ExpectFailed(sound, AudioResult::FileDiskEjected);
}

// The decoder is set up for the channels the stream starts with; frames with other channels are refused, not
// converted as if they had them.
TEST_F(Stream, AStreamWhoseChannelsChangeIsMarkedFailed)
{
	file.bytes = StereoThenMonoMpeg(8);
	Mix::SoundHandle sound = 0;
	ASSERT_EQ(mixer.CreateStream("aa", StereoAt8000(Mix::StreamFormat::Container), sound), AudioResult::Ok);
	ExpectFailed(sound, AudioResult::Format);
	Mix::ChannelHandle channel = 0;
	EXPECT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Format);
}

// A background open answers at once with the sound Loading; on the no-sound output the next Update takes the open
// over, and the stream then plays every sample, here past the end of its ring (the ring wraps).
TEST_F(Stream, AStreamOpenedInTheBackgroundPlaysAfterTheNextUpdate)
{
	const int frames = 60000; // more than the ring holds
	for (const bool container : {false, true})
	{
		SCOPED_TRACE(container ? "WAV through FFmpeg" : "raw PCM");
		file = MemoryFile{};
		file.bytes = container ? Wav(Pcm(frames), 8000) : Pcm(frames);
		Mix::StreamSettings settings =
		    StereoAt8000(container ? Mix::StreamFormat::Container : Mix::StreamFormat::Pcm16);
		settings.openInBackground = true;
		Mix::SoundHandle sound = 0;
		ASSERT_EQ(mixer.CreateStream("aa", settings, sound), AudioResult::Ok);
		Mix::OpenState state = Mix::OpenState::Ready;
		AudioResult last = AudioResult::Ok;
		ASSERT_EQ(mixer.GetOpenState(sound, state, last), AudioResult::Ok);
		EXPECT_EQ(state, Mix::OpenState::Loading);
		uint32_t length = 0;
		EXPECT_EQ(mixer.GetLength(sound, length), AudioResult::NotReady);
		Mix::ChannelHandle channel = 0;
		EXPECT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::NotReady);
		ASSERT_EQ(mixer.Update(), AudioResult::Ok);
		ASSERT_EQ(mixer.GetOpenState(sound, state, last), AudioResult::Ok);
		EXPECT_EQ(state, Mix::OpenState::Ready);
		ASSERT_EQ(mixer.GetLength(sound, length), AudioResult::Ok);
		EXPECT_EQ(length, 7500u);
		ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
		tap.samples.clear();
		PlayFrames(frames + 400);
		ASSERT_GE(tap.samples.size(), static_cast<size_t>(frames) * 2);
		for (int i = 0; i < frames; i += 997)
			EXPECT_FLOAT_EQ(tap.samples[static_cast<size_t>(i) * 2], static_cast<float>((i * 8) & 0x7FFF) / 32768.0f)
			    << i;
		EXPECT_EQ(mixer.GetStatistics().underruns, 0u);
		ExpectAligned();
		ASSERT_EQ(mixer.ReleaseSound(sound), AudioResult::Ok);
		EXPECT_EQ(file.closes, 1);
	}
}

// A frame that holds the calls' thread lets the device take what the stream's ring held, up to all of it; the
// update after it decodes that much at once to fill the ring again. The buffers on the way into the ring are sized
// when it is made, so that fill allocates nothing, the first after a stall longer than any before it included: for
// both decoders, and for a stream opened in the background, whose ring the opening thread made.
TEST_F(Stream, RefillingARingDrainedByAStallAllocatesNothing)
{
	struct Case
	{
		const char* what;
		bool container;
		bool background;
	};
	const Case cases[] = {
	    {"raw PCM", false, false},
	    {"raw PCM opened in the background", false, true},
	    {"WAV through FFmpeg", true, false},
	    {"WAV through FFmpeg opened in the background", true, true},
	};
	mixer.SetMixTap(nullptr);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		file = MemoryFile{};
		file.bytes = c.container ? Wav(Pcm(120000), 8000) : Pcm(120000);
		mixer.SetFileSystem(file.Callbacks(), kAlign);
		Mix::StreamSettings settings =
		    StereoAt8000(c.container ? Mix::StreamFormat::Container : Mix::StreamFormat::Pcm16);
		settings.openInBackground = c.background;
		Mix::SoundHandle sound = 0;
		ASSERT_EQ(mixer.CreateStream("aa", settings, sound), AudioResult::Ok);
		ASSERT_EQ(mixer.Update(), AudioResult::Ok);
		Mix::ChannelHandle channel = 0;
		ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
		// Steady frames: the device takes a block, the update puts it back.
		for (int frame = 0; frame < 4; ++frame)
		{
			device.AdvanceFrames(400);
			ASSERT_EQ(mixer.Update(), AudioResult::Ok);
		}
		// The stall: the device plays the ring (20,480 frames) down to its last block. The file's own record of the
		// reads is made room for, so that what is counted is the mixer's.
		device.AdvanceFrames(20480 - 1024);
		file.seeks.reserve(file.seeks.size() + 1000);
		file.reads.reserve(file.reads.size() + 1000);
		const uint64_t before = Mem::ThreadAllocationCount();
		ASSERT_EQ(mixer.Update(), AudioResult::Ok);
		EXPECT_EQ(Mem::ThreadAllocationCount() - before, 0u);
		// The ring was filled again: the device plays as much once more without running dry.
		device.AdvanceFrames(20480 - 1024);
		EXPECT_EQ(mixer.GetStatistics().underruns, 0u);
		ASSERT_EQ(mixer.ReleaseSound(sound), AudioResult::Ok);
	}
}

// A background open that fails leaves the sound in Error with the reason; one released or closed before it was
// taken over is dropped with its file closed.
TEST_F(Stream, BackgroundOpensThatFailOrAreDroppedEndCleanly)
{
	struct Case
	{
		const char* what;
		bool noise;
		bool release; // released before the update
		bool close;   // the mixer closed before the update
	};
	const Case cases[] = {
	    {"bytes that are no container", true, false, false},
	    {"released while it opens", false, true, false},
	    {"the mixer closed while it opens", false, false, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		file = MemoryFile{};
		file.bytes = Wav(Pcm(4000), 8000);
		if (c.noise)
			std::fill(file.bytes.begin(), file.bytes.end(), uint8_t{0x5A});
		Mix::StreamSettings settings = StereoAt8000(Mix::StreamFormat::Container);
		settings.openInBackground = true;
		Mix::SoundHandle sound = 0;
		ASSERT_EQ(mixer.CreateStream("aa", settings, sound), AudioResult::Ok);
		if (c.release)
		{
			EXPECT_EQ(mixer.ReleaseSound(sound), AudioResult::Ok);
		}
		if (c.close)
		{
			EXPECT_EQ(mixer.Close(), AudioResult::Ok);
			EXPECT_EQ(file.closes, 1);
			ASSERT_EQ(mixer.Init(4), AudioResult::Ok);
			continue;
		}
		mixer.Update();
		uint32_t length = 0;
		if (c.noise)
		{
			ExpectFailed(sound, AudioResult::Format);
		}
		else
		{
			EXPECT_EQ(mixer.GetLength(sound, length), AudioResult::BadHandle);
		}
		EXPECT_EQ(file.closes, 1) << "the file is closed once";
	}
}

} // namespace AudioStreamTests
