// The mixer with its render pass on a thread of its own, as SDL's device runs it: the calls of the game's threads
// change everything while the device renders, a batch reaches the render pass whole, and the device renders on
// while a file read stalls or a batch is left open. Then, on the null device: a stream whose ring runs dry is
// silent alone and counted, and picks up where it stopped. (The ThreadSanitizer build runs these; builds with
// assertions also stop a render pass that allocates.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/mem_no_alloc.h"
#include "mixer/audio_dsp.h"
#include "mixer/audio_mixer.h"

namespace MixerThreadsTests
{

using Mix::AudioResult;
using namespace std::chrono_literals;

// An output that pulls blocks on a thread of its own, as fast as it can or with a pause after each block.
class CThreadDevice final : public Host::IAudioDevice
{
public:
	explicit CThreadDevice(std::chrono::microseconds pause = 0us) : m_pause(pause) {}
	~CThreadDevice() override { Close(); }

	Host::AudioOutput GetOutputType() const override { return Host::AudioOutput::Sdl; }
	int GetDriverCount() override { return 1; }
	Host::SpeakerMode GetDriverSpeakerMode() override { return Host::SpeakerMode::Stereo; }
	Host::AudioOpenResult Open(Host::AudioDeviceFormat& format, Host::IAudioRenderer& renderer) override
	{
		format.sampleRate = 48000;
		m_block.assign(static_cast<size_t>(format.blockFrames) * static_cast<size_t>(format.channels), 0.0f);
		m_running.store(true);
		m_thread = std::thread(
		    [this, &renderer, frames = static_cast<int>(format.blockFrames)]
		    {
			    while (m_running.load())
			    {
				    renderer.Render(m_block.data(), frames);
				    m_blocks.fetch_add(1);
				    if (m_pause > 0us)
					    std::this_thread::sleep_for(m_pause);
			    }
		    });
		return Host::AudioOpenResult::Ok;
	}
	void Close() override
	{
		m_running.store(false);
		if (m_thread.joinable())
			m_thread.join();
	}

	uint64_t GetBlocks() const { return m_blocks.load(); }
	// Waits until `count` more blocks are rendered; false when that takes longer than `limit`.
	bool WaitForBlocks(uint64_t count, std::chrono::milliseconds limit = 10s) const
	{
		const uint64_t target = GetBlocks() + count;
		const auto deadline = std::chrono::steady_clock::now() + limit;
		while (GetBlocks() < target)
		{
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(200us);
		}
		return true;
	}

private:
	std::chrono::microseconds m_pause;
	std::vector<float> m_block;
	std::atomic<bool> m_running{false};
	std::atomic<uint64_t> m_blocks{0};
	std::thread m_thread;
};

// Checks every block it sees on the device's thread, and keeps only counts (it must not allocate there).
class CheckingTap final : public Mix::IAudioMixTap
{
public:
	void OnMixed(std::span<const float> frames, int) override
	{
		blocks.fetch_add(1);
		for (float sample : frames)
		{
			if (!std::isfinite(sample))
				notFinite.fetch_add(1);
			if (std::fabs(sample) > largest.load())
				largest.store(std::fabs(sample));
		}
	}
	std::atomic<uint64_t> blocks{0};
	std::atomic<uint64_t> notFinite{0};
	std::atomic<float> largest{0.0f};
};

// Raw 16-bit stereo PCM in memory behind the file callbacks; a read can be made to wait until it is let go.
struct MemoryFile
{
	std::vector<uint8_t> bytes;
	std::atomic<bool> stallReads{false};
	std::atomic<bool> inStalledRead{false};
	std::atomic<bool> release{false};

	struct Handle
	{
		MemoryFile* file;
		uint32_t position = 0;
	};

	static AudioResult Open(const char*, uint32_t& size, void*& handle, void* user)
	{
		auto* file = static_cast<MemoryFile*>(user);
		size = static_cast<uint32_t>(file->bytes.size());
		handle = new Handle{file};
		return AudioResult::Ok;
	}
	static AudioResult Close(void* handle, void*)
	{
		delete static_cast<Handle*>(handle);
		return AudioResult::Ok;
	}
	static AudioResult Read(void* handle, void* buffer, uint32_t size, uint32_t& got, void*)
	{
		auto* open = static_cast<Handle*>(handle);
		MemoryFile& file = *open->file;
		if (file.stallReads.load())
		{
			file.inStalledRead.store(true);
			while (!file.release.load())
				std::this_thread::sleep_for(100us);
		}
		const uint32_t left = static_cast<uint32_t>(file.bytes.size()) - open->position;
		got = size < left ? size : left;
		std::memcpy(buffer, file.bytes.data() + open->position, got);
		open->position += got;
		return got < size ? AudioResult::FileEof : AudioResult::Ok;
	}
	static AudioResult Seek(void* handle, uint32_t position, void*)
	{
		auto* open = static_cast<Handle*>(handle);
		open->position = std::min<uint32_t>(position, static_cast<uint32_t>(open->file->bytes.size()));
		return AudioResult::Ok;
	}
	Mix::AudioFileCallbacks Callbacks() { return {&Open, &Close, &Read, &Seek, this}; }
};

// Stereo frames of a value per frame.
std::vector<uint8_t> Pcm16(int frames, int16_t (*value)(int frame))
{
	std::vector<uint8_t> bytes;
	for (int i = 0; i < frames; ++i)
	{
		const auto sample = static_cast<uint16_t>(value(i));
		for (int channel = 0; channel < 2; ++channel)
		{
			bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
			bytes.push_back(static_cast<uint8_t>(sample >> 8));
		}
	}
	return bytes;
}

Mix::StreamSettings LoopingPcm16(int rate)
{
	Mix::StreamSettings settings;
	settings.format = Mix::StreamFormat::Pcm16;
	settings.sampleRate = rate;
	settings.channels = 2;
	settings.loopCount = -1;
	return settings;
}

Mix::SoundHandle Constant(Mix::CAudioMixer& mixer, float value, int frames, int loops)
{
	Mix::SoundHandle sound = 0;
	EXPECT_EQ(mixer.CreateSound(std::vector<float>(static_cast<size_t>(frames), value), 1, 48000, loops, sound),
	          AudioResult::Ok);
	return sound;
}

// Everything the calls can change, from two threads, while the device renders: volumes, pans, pauses, pitch,
// positions, the group tree, effect chains and their parameters, plays and stops, batches and stream refills.
TEST(MixerThreads, CallsOfTwoThreadsChangeEverythingWhileTheDeviceRenders)
{
	CThreadDevice device(100us);
	Mix::CAudioMixer mixer(device);
	ASSERT_EQ(mixer.SetDspBufferSize(256, 4), AudioResult::Ok);
	ASSERT_EQ(mixer.Init(48), AudioResult::Ok);
	auto tap = std::make_shared<CheckingTap>();
	mixer.SetMixTap(tap);
	MemoryFile file;
	file.bytes = Pcm16(48000, [](int frame) { return static_cast<int16_t>((frame % 200) * 40 - 4000); });
	ASSERT_EQ(mixer.SetFileSystem(file.Callbacks(), 2048), AudioResult::Ok);

	std::vector<Mix::GroupHandle> groups = {mixer.GetMasterGroup()};
	for (int i = 0; i < 4; ++i)
	{
		Mix::GroupHandle group = 0;
		ASSERT_EQ(mixer.CreateGroup(groups[static_cast<size_t>(i / 2)], group), AudioResult::Ok);
		groups.push_back(group);
	}
	std::vector<Mix::SoundHandle> sounds;
	for (int i = 0; i < 8; ++i)
		sounds.push_back(Constant(mixer, 0.01f * static_cast<float>(i + 1), 480 + 37 * i, i % 2 == 0 ? -1 : 2));
	std::vector<Mix::SoundHandle> streams(2);
	for (Mix::SoundHandle& stream : streams)
		ASSERT_EQ(mixer.CreateStream("music", LoopingPcm16(44100), stream), AudioResult::Ok);
	std::vector<std::shared_ptr<Mix::IAudioDsp>> units;
	for (Mix::DspType type : {Mix::DspType::Lowpass, Mix::DspType::Echo, Mix::DspType::SfxReverb,
	                          Mix::DspType::PitchShift, Mix::DspType::Chorus})
		units.push_back(Mix::CreateDsp(type));

	// The second caller: its own channels, played, moved and read back (in the groups made so far).
	std::atomic<bool> stop{false};
	std::thread other(
	    [&, groups]
	    {
		    std::minstd_rand random(7);
		    std::vector<Mix::ChannelHandle> mine;
		    while (!stop.load())
		    {
			    Mix::ChannelHandle channel = 0;
			    if (mine.size() < 8 &&
			        mixer.PlaySound(sounds[random() % sounds.size()], groups[random() % groups.size()], false,
			                        channel) == AudioResult::Ok)
				    mine.push_back(channel);
			    for (Mix::ChannelHandle held : mine)
			    {
				    mixer.SetVolume(held, static_cast<float>(random() % 100) / 100.0f);
				    uint32_t ms = 0;
				    bool playing = false;
				    mixer.GetPosition(held, ms);
				    mixer.IsPlaying(held, playing);
			    }
			    if (mine.size() >= 8)
			    {
				    mixer.Stop(mine.front());
				    mine.erase(mine.begin());
			    }
			    std::this_thread::sleep_for(50us);
		    }
	    });

	std::minstd_rand random(1);
	std::vector<Mix::ChannelHandle> channels;
	const uint64_t blocksAtStart = device.GetBlocks();
	for (int step = 0; step < 3000; ++step)
	{
		const auto pick = [&](size_t count) { return random() % count; };
		if (channels.size() < 16)
		{
			Mix::ChannelHandle channel = 0;
			const bool stream = pick(4) == 0;
			const Mix::SoundHandle sound = stream ? streams[pick(streams.size())] : sounds[pick(sounds.size())];
			if (mixer.PlaySound(sound, groups[pick(groups.size())], pick(3) == 0, channel) == AudioResult::Ok)
				channels.push_back(channel);
		}
		const Mix::ChannelHandle channel = channels.empty() ? 0 : channels[pick(channels.size())];
		const Mix::GroupHandle group = groups[pick(groups.size())];
		const float value = static_cast<float>(pick(1000)) / 1000.0f;
		const float pan[] = {value, 1.0f - value};
		switch (pick(16))
		{
		case 0:
			mixer.SetVolume(channel, value);
			break;
		case 1:
			mixer.SetSpeakerLevels(channel, static_cast<int>(pick(2)), pan);
			break;
		case 2:
			mixer.SetPaused(channel, pick(2) == 0);
			break;
		case 3:
			mixer.SetFrequency(channel, 8000.0f + 80000.0f * value);
			break;
		case 4:
			mixer.SetPosition(channel, static_cast<uint32_t>(pick(900)));
			break;
		case 5:
			mixer.SetChannelGroup(channel, group);
			break;
		case 6:
			mixer.SetGroupVolume(group, value);
			break;
		case 7:
			mixer.SetGroupPaused(group, pick(4) == 0);
			break;
		case 8:
		{
			// Batches, some nested: their changes reach the render pass together.
			mixer.LockDsp();
			mixer.SetGroupVolume(group, 1.0f - value);
			mixer.SetVolume(channel, value);
			mixer.LockDsp();
			mixer.SetLoopCount(channel, static_cast<int>(pick(3)) - 1);
			mixer.UnlockDsp();
			mixer.UnlockDsp();
			break;
		}
		case 9:
		{
			const auto& unit = units[pick(units.size())];
			mixer.RemoveGroupEffect(group, unit.get());
			mixer.AddGroupEffect(groups[pick(groups.size())], unit);
			break;
		}
		case 10:
		{
			const auto& unit = units[pick(units.size())];
			unit->SetParameter(static_cast<int>(pick(static_cast<size_t>(unit->GetParameterCount()))),
			                   value * 20000.0f);
			break;
		}
		case 11:
			if (groups.size() > 3)
			{
				// A group freed and another made: a new tree for the render pass.
				const size_t index = 3 + pick(groups.size() - 3);
				mixer.ReleaseGroup(groups[index]);
				Mix::GroupHandle made = 0;
				if (mixer.CreateGroup(groups[pick(index)], made) == AudioResult::Ok)
					groups[index] = made;
			}
			break;
		case 12:
			mixer.SetGroupParent(groups[1 + pick(groups.size() - 1)], groups[pick(groups.size())]);
			break;
		case 13:
			if (!channels.empty())
			{
				mixer.Stop(channels.back());
				channels.pop_back();
			}
			break;
		case 14:
			mixer.AddChannelEffect(channel, units[pick(units.size())]);
			break;
		default:
			mixer.Update();
			break;
		}
		if (step % 100 == 0)
			std::this_thread::sleep_for(1ms);
	}
	stop.store(true);
	other.join();
	ASSERT_TRUE(device.WaitForBlocks(10));
	const uint64_t blocks = device.GetBlocks() - blocksAtStart;
	mixer.Update();
	const Mix::MixerStatistics statistics = mixer.GetStatistics();
	ASSERT_EQ(mixer.Close(), AudioResult::Ok);
	EXPECT_GT(blocks, 50u) << "the device rendered all along";
	EXPECT_EQ(tap->notFinite.load(), 0u);
	EXPECT_GT(tap->largest.load(), 0.0f) << "something was heard";
	EXPECT_GE(statistics.renderedFrames, blocks * 256);
	EXPECT_EQ(statistics.batchesOpen, 0);
}

// Two constant sounds of opposite sign, their volumes changed together in batches while the device renders: the
// render pass sees both changes or neither, so the sum stays silent.
TEST(MixerThreads, ABatchReachesTheRenderPassWhole)
{
	CThreadDevice device;
	Mix::CAudioMixer mixer(device);
	ASSERT_EQ(mixer.SetDspBufferSize(64, 4), AudioResult::Ok);
	ASSERT_EQ(mixer.Init(4), AudioResult::Ok);
	auto tap = std::make_shared<CheckingTap>();
	mixer.SetMixTap(tap);
	Mix::ChannelHandle up = 0;
	Mix::ChannelHandle down = 0;
	mixer.LockDsp();
	ASSERT_EQ(mixer.PlaySound(Constant(mixer, 0.5f, 64, -1), 0, false, up), AudioResult::Ok);
	ASSERT_EQ(mixer.PlaySound(Constant(mixer, -0.5f, 64, -1), 0, false, down), AudioResult::Ok);
	mixer.UnlockDsp();
	for (int round = 0; round < 2000 || device.GetBlocks() < 200; ++round)
	{
		const float volume = round % 2 == 0 ? 1.0f : 0.25f;
		mixer.LockDsp();
		mixer.SetVolume(up, volume);
		mixer.SetVolume(down, volume);
		mixer.UnlockDsp();
		if (round % 50 == 0)
			std::this_thread::yield();
	}
	ASSERT_TRUE(device.WaitForBlocks(4));
	mixer.Close();
	EXPECT_EQ(tap->largest.load(), 0.0f) << "a block was mixed with half a batch";
	EXPECT_EQ(tap->notFinite.load(), 0u);
}

// The device's thread takes nothing the calls hold: it renders on while a call is stuck in a file read, and while
// a batch stays open.
TEST(MixerThreads, TheDeviceRendersOnWhileAReadStallsOrABatchStaysOpen)
{
	CThreadDevice device(200us);
	Mix::CAudioMixer mixer(device);
	ASSERT_EQ(mixer.SetDspBufferSize(256, 4), AudioResult::Ok);
	ASSERT_EQ(mixer.Init(4), AudioResult::Ok);
	MemoryFile file;
	file.bytes = Pcm16(44100, [](int frame) { return static_cast<int16_t>(frame % 1000); });
	ASSERT_EQ(mixer.SetFileSystem(file.Callbacks(), 2048), AudioResult::Ok);
	Mix::SoundHandle stream = 0;
	ASSERT_EQ(mixer.CreateStream("music", LoopingPcm16(44100), stream), AudioResult::Ok);
	Mix::ChannelHandle music = 0;
	ASSERT_EQ(mixer.PlaySound(stream, 0, false, music), AudioResult::Ok);
	Mix::ChannelHandle tone = 0;
	ASSERT_EQ(mixer.PlaySound(Constant(mixer, 0.25f, 480, -1), 0, false, tone), AudioResult::Ok);
	ASSERT_TRUE(device.WaitForBlocks(4));

	mixer.LockDsp();
	mixer.SetVolume(tone, 0.5f);
	ASSERT_TRUE(device.WaitForBlocks(8)) << "a batch left open holds nothing";

	// The game's thread refills the stream until a read stalls (the reader's cache may serve the first refills),
	// the calls' lock held all the while.
	file.stallReads.store(true);
	std::thread game(
	    [&]
	    {
		    while (!file.inStalledRead.load() && !file.release.load())
		    {
			    mixer.Update();
			    std::this_thread::sleep_for(1ms);
		    }
	    });
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	while (!file.inStalledRead.load() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(100us);
	EXPECT_TRUE(file.inStalledRead.load()) << "no refill read the file";
	EXPECT_TRUE(device.WaitForBlocks(20)) << "the device waited for the stalled read";
	file.release.store(true);
	game.join();
	mixer.UnlockDsp();
	EXPECT_EQ(mixer.GetStatistics().batchesOpen, 0);
	mixer.Close();
}

// ---- On the null device: exact blocks, one at a time.

struct RecordingTap final : Mix::IAudioMixTap
{
	void OnMixed(std::span<const float> frames, int) override
	{
		samples.insert(samples.end(), frames.begin(), frames.end());
	}
	std::vector<float> samples;
};

// A stream left without refills runs dry: its channel is silent, the tone beside it plays on, and each block it
// spends dry counts one underrun. An Update refills the ring and the stream picks up at the frame where it stopped.
TEST(MixerUnderrun, AStreamThatRunsDryIsSilentAloneAndCountedThenPicksUpWhereItStopped)
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 8000;
	Host::CNullAudioDevice device(settings);
	Mix::CAudioMixer mixer(device);
	// The ring's fill target is its floor: 64 frames x 2 blocks x 4 = 512 frames.
	ASSERT_EQ(mixer.SetDspBufferSize(64, 1), AudioResult::Ok);
	ASSERT_EQ(mixer.SetStreamBufferSize(1, Mix::StreamBufferUnit::PcmFrames), AudioResult::Ok);
	ASSERT_EQ(mixer.Init(4), AudioResult::Ok);
	auto tap = std::make_shared<RecordingTap>();
	mixer.SetMixTap(tap);
	MemoryFile file;
	// Left channel: the frame's number (in 16-bit steps); right: the same.
	file.bytes = Pcm16(4000, [](int frame) { return static_cast<int16_t>(frame); });
	ASSERT_EQ(mixer.SetFileSystem(file.Callbacks(), 2048), AudioResult::Ok);
	Mix::StreamSettings once = LoopingPcm16(8000);
	once.loopCount = 0;
	Mix::SoundHandle stream = 0;
	ASSERT_EQ(mixer.CreateStream("ramp", once, stream), AudioResult::Ok);
	Mix::ChannelHandle music = 0;
	ASSERT_EQ(mixer.PlaySound(stream, 0, false, music), AudioResult::Ok);
	const float leftOnly[] = {1.0f, 0.0f};
	const float none[] = {0.0f, 0.0f};
	ASSERT_EQ(mixer.SetSpeakerLevels(music, 0, leftOnly), AudioResult::Ok);
	ASSERT_EQ(mixer.SetSpeakerLevels(music, 1, none), AudioResult::Ok);
	Mix::SoundHandle toneSound = 0;
	ASSERT_EQ(mixer.CreateSound(std::vector<float>(800, 0.5f), 1, 8000, -1, toneSound), AudioResult::Ok);
	Mix::ChannelHandle tone = 0;
	ASSERT_EQ(mixer.PlaySound(toneSound, 0, false, tone), AudioResult::Ok);
	const float rightOnly[] = {1.0f};
	const float nothing[] = {0.0f};
	ASSERT_EQ(mixer.SetSpeakerLevels(tone, 0, nothing), AudioResult::Ok);
	ASSERT_EQ(mixer.SetSpeakerLevels(tone, 1, rightOnly), AudioResult::Ok);

	// 512 frames decoded; the read-ahead of the interpolation stops the stream one frame before the ring's end.
	device.AdvanceFrames(640);
	const Mix::MixerStatistics dry = mixer.GetStatistics();
	EXPECT_EQ(dry.underruns, 3u) << "the block of 64 frames in which it ran dry, and the two after it";
	const auto left = [&](size_t frame) { return tap->samples[frame * 2]; };
	const auto right = [&](size_t frame) { return tap->samples[frame * 2 + 1]; };
	const float step = 1.0f / 32768.0f;
	EXPECT_FLOAT_EQ(left(510), 510 * step);
	for (size_t frame : {511u, 520u, 639u})
		EXPECT_EQ(left(frame), 0.0f) << "silent from frame " << frame;
	for (size_t frame : {0u, 511u, 639u})
		EXPECT_EQ(right(frame), 0.5f) << "the tone plays on at frame " << frame;
	uint32_t ms = 0;
	ASSERT_EQ(mixer.GetPosition(music, ms), AudioResult::Ok);
	EXPECT_EQ(ms, 511u * 1000u / 8000u);

	// Refilled: the next block goes on from frame 511.
	ASSERT_EQ(mixer.Update(), AudioResult::Ok);
	device.AdvanceFrames(64);
	EXPECT_FLOAT_EQ(left(640), 511 * step);
	EXPECT_FLOAT_EQ(left(703), 574 * step);
	EXPECT_EQ(mixer.GetStatistics().underruns, 3u);
}

// On the null device a batch is held until it closes: the blocks mixed meanwhile do not hear it.
TEST(MixerBatch, ChangesWaitForTheBatchToClose)
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 1000;
	Host::CNullAudioDevice device(settings);
	Mix::CAudioMixer mixer(device);
	ASSERT_EQ(mixer.Init(2), AudioResult::Ok);
	auto tap = std::make_shared<RecordingTap>();
	mixer.SetMixTap(tap);
	Mix::SoundHandle sound = 0;
	ASSERT_EQ(mixer.CreateSound(std::vector<float>(100, 1.0f), 1, 1000, -1, sound), AudioResult::Ok);
	Mix::ChannelHandle channel = 0;
	ASSERT_EQ(mixer.PlaySound(sound, 0, false, channel), AudioResult::Ok);
	const float level[] = {1.0f};
	ASSERT_EQ(mixer.SetSpeakerLevels(channel, 0, level), AudioResult::Ok);
	mixer.LockDsp();
	mixer.LockDsp();
	ASSERT_EQ(mixer.SetVolume(channel, 0.5f), AudioResult::Ok);
	mixer.UnlockDsp();
	EXPECT_EQ(mixer.GetStatistics().batchesOpen, 1);
	device.AdvanceFrames(10);
	EXPECT_EQ(tap->samples[18], 1.0f) << "the inner unlock publishes nothing";
	mixer.UnlockDsp();
	mixer.UnlockDsp(); // one too many: nothing happens
	device.AdvanceFrames(10);
	EXPECT_EQ(tap->samples[20], 0.5f);
	EXPECT_EQ(mixer.GetStatistics().batchesOpen, 0);
}

} // namespace MixerThreadsTests
