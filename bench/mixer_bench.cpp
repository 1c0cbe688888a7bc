// The mixer's render pass under load, as the device's thread sees it: 64 voices and 4 streams rendered in blocks of
// 1,024 frames at 48 kHz on a thread paced like a sound card, while the game's thread changes a voice or a group a
// thousand times a second, refills the streams every 16 ms, and one of its stream reads stalls for 50 ms.
//
// Reported: the render pass's worst and median wall time per block (`worst_us`, `median_us`) against the budget
// of a quarter of a block's duration (`budget_us`; `ratio` = budget / worst: above 1 the worst block fits), the
// stream underruns and the blocks that finished after their deadline (`late`). The reference runs the same load
// with the render pass and every call behind one lock, as the mixer was built before (`ref_worst_us`,
// `ref_late`): the stalled read then holds the device. The device's thread asks for a real-time priority, as
// SDL's does (`rt_priority` 1 when it got it).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mixer/audio_mixer.h"

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr uint32_t kBlockFrames = 1024;
constexpr int kVoices = 64;
constexpr int kStreams = 4;
constexpr auto kRunTime = 1500ms;
constexpr auto kStallAt = 500ms;
constexpr auto kStall = 50ms;

// A sound card's pull: a block every block's duration, from a thread of its own; each Render is timed. With a
// shared lock (the reference) the render pass runs under it.
class CPacedDevice final : public Host::IAudioDevice
{
public:
	explicit CPacedDevice(std::mutex* shared) : m_shared(shared) {}
	~CPacedDevice() override { Close(); }

	Host::AudioOutput GetOutputType() const override { return Host::AudioOutput::Sdl; }
	int GetDriverCount() override { return 1; }
	Host::SpeakerMode GetDriverSpeakerMode() override { return Host::SpeakerMode::Stereo; }
	Host::AudioOpenResult Open(Host::AudioDeviceFormat& format, Host::IAudioRenderer& renderer) override
	{
		format.sampleRate = kRate;
		m_block.assign(static_cast<size_t>(format.blockFrames) * static_cast<size_t>(format.channels), 0.0f);
		m_times.reserve(4096);
		m_running.store(true);
		m_thread =
		    std::thread([this, &renderer, frames = static_cast<int>(format.blockFrames)] { Pull(renderer, frames); });
		return Host::AudioOpenResult::Ok;
	}
	void Close() override
	{
		m_running.store(false);
		if (m_thread.joinable())
			m_thread.join();
	}

	// After Close.
	const std::vector<double>& GetTimes() const { return m_times; }
	int GetLate() const { return m_late; }
	bool RanAtRealTimePriority() const { return m_realTime; }

private:
	void Pull(Host::IAudioRenderer& renderer, int frames)
	{
		// Audio threads run at a real-time priority where the system grants one (SDL asks for it too); without
		// it, a busy machine's other work shows in the worst times.
		sched_param priority{};
		priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
		m_realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
		const auto period = std::chrono::duration_cast<Clock::duration>(
		    std::chrono::duration<double>(static_cast<double>(frames) / kRate));
		auto deadline = Clock::now() + period;
		while (m_running.load())
		{
			const auto start = Clock::now();
			if (m_shared != nullptr)
			{
				const std::lock_guard<std::mutex> hold(*m_shared);
				renderer.Render(m_block.data(), frames);
			}
			else
				renderer.Render(m_block.data(), frames);
			const auto end = Clock::now();
			if (m_times.size() < m_times.capacity())
				m_times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
			if (end > deadline)
				++m_late;
			std::this_thread::sleep_until(deadline);
			deadline += period;
			// A block that came too late is not made up for: the card plays on from the next.
			if (Clock::now() > deadline)
				deadline = Clock::now() + period;
		}
	}

	std::mutex* m_shared;
	std::vector<float> m_block;
	std::vector<double> m_times;
	int m_late = 0;
	bool m_realTime = false;
	std::atomic<bool> m_running{false};
	std::thread m_thread;
};

// Stereo 16-bit PCM in memory; the first read after `stallFrom` takes kStall.
struct MemoryFile
{
	std::vector<uint8_t> bytes;
	bool stalls = false;
	Clock::time_point stallFrom = Clock::time_point::max();
	bool stalled = false;

	struct Handle
	{
		MemoryFile* file;
		uint32_t position = 0;
	};

	static Mix::AudioResult Open(const char*, uint32_t& size, void*& handle, void* user)
	{
		auto* file = static_cast<MemoryFile*>(user);
		size = static_cast<uint32_t>(file->bytes.size());
		handle = new Handle{file};
		return Mix::AudioResult::Ok;
	}
	static Mix::AudioResult Close(void* handle, void*)
	{
		delete static_cast<Handle*>(handle);
		return Mix::AudioResult::Ok;
	}
	static Mix::AudioResult Read(void* handle, void* buffer, uint32_t size, uint32_t& got, void*)
	{
		auto* open = static_cast<Handle*>(handle);
		MemoryFile& file = *open->file;
		if (file.stalls && !file.stalled && Clock::now() >= file.stallFrom)
		{
			file.stalled = true;
			std::this_thread::sleep_for(kStall);
		}
		const uint32_t left = static_cast<uint32_t>(file.bytes.size()) - open->position;
		got = std::min(size, left);
		std::memcpy(buffer, file.bytes.data() + open->position, got);
		open->position += got;
		return got < size ? Mix::AudioResult::FileEof : Mix::AudioResult::Ok;
	}
	static Mix::AudioResult Seek(void* handle, uint32_t position, void*)
	{
		auto* open = static_cast<Handle*>(handle);
		open->position = std::min(position, static_cast<uint32_t>(open->file->bytes.size()));
		return Mix::AudioResult::Ok;
	}
};

struct RunResult
{
	double worst = 0.0;
	double median = 0.0;
	int late = 0;
	uint64_t underruns = 0;
	int changes = 0;
	bool realTime = false;
};

// One run of the load; with `shared`, the render pass and every call take that lock.
RunResult RunLoad(std::mutex* shared)
{
	const auto locked = [shared](auto&& call)
	{
		if (shared == nullptr)
			return call();
		const std::lock_guard<std::mutex> hold(*shared);
		return call();
	};
	CPacedDevice device(shared);
	Mix::CAudioMixer mixer(device);
	mixer.SetDspBufferSize(kBlockFrames, 4);
	mixer.Init(kVoices + kStreams);

	std::vector<MemoryFile> files(kStreams);
	for (int s = 0; s < kStreams; ++s)
	{
		for (int i = 0; i < 44100 * 2; ++i)
		{
			const auto value = static_cast<uint16_t>(static_cast<int16_t>(8000.0 * std::sin(i * 0.01 * (s + 1))));
			for (int channel = 0; channel < 2; ++channel)
			{
				files[static_cast<size_t>(s)].bytes.push_back(static_cast<uint8_t>(value & 0xFF));
				files[static_cast<size_t>(s)].bytes.push_back(static_cast<uint8_t>(value >> 8));
			}
		}
	}
	files[0].stalls = true;

	std::vector<Mix::GroupHandle> groups = {mixer.GetMasterGroup()};
	for (int g = 0; g < 4; ++g)
	{
		Mix::GroupHandle group = 0;
		mixer.CreateGroup(groups[0], group);
		groups.push_back(group);
	}
	std::vector<Mix::ChannelHandle> voices;
	for (int v = 0; v < kVoices; ++v)
	{
		std::vector<float> tone(static_cast<size_t>(kRate / 2));
		for (size_t i = 0; i < tone.size(); ++i)
			tone[i] = 0.01f * static_cast<float>(std::sin(static_cast<double>(i) * 0.002 * (v + 1)));
		Mix::SoundHandle sound = 0;
		mixer.CreateSound(tone, 1, kRate, -1, sound);
		Mix::ChannelHandle channel = 0;
		mixer.PlaySound(sound, groups[static_cast<size_t>(1 + v % 4)], false, channel);
		voices.push_back(channel);
	}
	for (int s = 0; s < kStreams; ++s)
	{
		MemoryFile& file = files[static_cast<size_t>(s)];
		// One file layer serves all the streams: the callbacks' user is the file, so each stream gets its own.
		mixer.SetFileSystem({&MemoryFile::Open, &MemoryFile::Close, &MemoryFile::Read, &MemoryFile::Seek, &file}, 2048);
		Mix::StreamSettings settings;
		settings.format = Mix::StreamFormat::Pcm16;
		settings.sampleRate = 44100;
		settings.channels = 2;
		settings.loopCount = -1;
		Mix::SoundHandle stream = 0;
		mixer.CreateStream("music", settings, stream);
		Mix::ChannelHandle channel = 0;
		mixer.PlaySound(stream, groups[0], false, channel);
	}

	RunResult result;
	const auto start = Clock::now();
	files[0].stallFrom = start + kStallAt;
	auto nextChange = start;
	auto nextUpdate = start;
	while (Clock::now() - start < kRunTime)
	{
		const auto now = Clock::now();
		if (now >= nextUpdate)
		{
			locked([&] { return mixer.Update(); });
			nextUpdate += 16ms;
		}
		// A change every millisecond (those a stall held back are made at once after it).
		while (nextChange <= Clock::now())
		{
			const int change = result.changes++;
			const Mix::ChannelHandle voice = voices[static_cast<size_t>(change % kVoices)];
			const float value = static_cast<float>(change % 100) / 100.0f;
			const float pan[] = {value};
			locked(
			    [&]
			    {
				    switch (change % 5)
				    {
				    case 0:
					    return mixer.SetVolume(voice, value);
				    case 1:
					    return mixer.SetSpeakerLevels(voice, change % 2, pan);
				    case 2:
					    return mixer.SetFrequency(voice, kRate * (0.5f + value));
				    case 3:
					    return mixer.SetPaused(voice, value < 0.1f);
				    default:
					    return mixer.SetGroupVolume(groups[static_cast<size_t>(1 + change % 4)], value);
				    }
			    });
			nextChange += 1ms;
		}
		std::this_thread::sleep_until(std::min(nextChange, nextUpdate));
	}
	result.underruns = mixer.GetStatistics().underruns;
	mixer.Close();
	std::vector<double> times = device.GetTimes();
	if (!times.empty())
	{
		std::sort(times.begin(), times.end());
		result.worst = times.back();
		result.median = times[times.size() / 2];
	}
	result.late = device.GetLate();
	result.realTime = device.RanAtRealTimePriority();
	return result;
}

void BM_MixerRenderUnderLoad(benchmark::State& state)
{
	RunResult ours;
	RunResult reference;
	for (auto _ : state)
	{
		ours = RunLoad(nullptr);
		std::mutex shared;
		reference = RunLoad(&shared);
	}
	const double budget = 1e6 * kBlockFrames / kRate / 4.0;
	state.counters["worst_us"] = ours.worst;
	state.counters["median_us"] = ours.median;
	state.counters["budget_us"] = budget;
	state.counters["ratio"] = ours.worst > 0.0 ? budget / ours.worst : 0.0;
	state.counters["underruns"] = static_cast<double>(ours.underruns);
	state.counters["late"] = ours.late;
	state.counters["changes"] = ours.changes;
	state.counters["rt_priority"] = ours.realTime ? 1 : 0;
	state.counters["ref_worst_us"] = reference.worst;
	state.counters["ref_median_us"] = reference.median;
	state.counters["ref_late"] = reference.late;
}

} // namespace

BENCHMARK(BM_MixerRenderUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
