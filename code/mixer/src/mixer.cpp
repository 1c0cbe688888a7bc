// The mixer: sounds, channels, the group tree, the render pass the output device pulls, and the call log.
#include "mixer/audio_mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "stream_decoder.h"

namespace Mix
{

namespace
{

constexpr uint32_t kIndexBits = 16;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr int kMaxChannelsLimit = 4096;
constexpr uint32_t kDefaultDspLength = 1024;
constexpr int kDefaultDspCount = 4;
constexpr uint32_t kDefaultStreamBuffer = 16384;

uint32_t MakeHandle(uint32_t index, uint32_t generation) { return (generation << kIndexBits) | (index + 1); }

// A result as the call log writes it.
int Number(AudioResult result) { return static_cast<int>(result); }

// The slot of a handle whose generation still matches, else -1.
template <typename Slot> int FindSlot(const std::vector<Slot>& slots, uint32_t handle)
{
	const uint32_t index = (handle & kIndexMask);
	if (index == 0 || index > slots.size())
		return -1;
	const Slot& slot = slots[index - 1];
	return slot.inUse && slot.generation == (handle >> kIndexBits) ? static_cast<int>(index - 1) : -1;
}

struct Sound
{
	bool inUse = false;
	uint32_t generation = 1;
	int channels = 0;
	int sampleRate = 0;
	int loopCount = 0;
	std::vector<float> pcm; // whole sounds
	uint64_t frames = 0;    // whole sounds; streams when their decoder says, else 0
	// Streams: the decoder, the decoded frames not yet played (from `fifoRead`), and whether the decoder ran out.
	std::unique_ptr<IStreamDecoder> decoder;
	std::vector<float> fifo;
	size_t fifoRead = 0;
	bool decoderEnded = false;
	int decodeLoopsLeft = 0;
	// Frames played from the stream so far, and at which of those counts each later pass of a loop begins.
	uint64_t consumed = 0;
	std::vector<uint64_t> loopStarts;
	int streamChannel = -1;
	OpenState openState = OpenState::Ready;
	AudioResult lastResult = AudioResult::Ok;

	bool IsStream() const { return decoder != nullptr || openState == OpenState::Error; }
	size_t FifoFrames() const { return (fifo.size() - fifoRead) / static_cast<size_t>(channels); }
};

struct Channel
{
	bool inUse = false;
	uint32_t generation = 1;
	int sound = -1;
	int group = 0;
	bool paused = false;
	bool ended = false;
	float volume = 1.0f;
	float frequency = 0.0f;
	double position = 0.0; // in frames of the sound
	int loopsLeft = 0;
	float gains[kMaxSpeakers][kMaxSoundChannels] = {};
	ChannelEndCallback endCallback = nullptr;
	void* endUser = nullptr;
	std::vector<IAudioEffect*> effects;
};

struct Group
{
	bool inUse = false;
	uint32_t generation = 1;
	int parent = -1;
	float volume = 1.0f;
	bool paused = false;
	std::vector<IAudioEffect*> effects;
	std::vector<float> sum;
};

} // namespace

struct CAudioMixer::State final : Host::IAudioRenderer
{
	explicit State(Host::IAudioDevice& device) : userDevice(device) {}

	Host::IAudioDevice& userDevice;
	Host::CNullAudioDevice ownNull;
	bool useNull = false;
	bool initialised = false;
	SpeakerMode speakerMode = SpeakerMode::Stereo;
	uint32_t dspLength = kDefaultDspLength;
	int dspCount = kDefaultDspCount;
	uint32_t streamBuffer = kDefaultStreamBuffer;
	StreamBufferUnit streamUnit = StreamBufferUnit::RawBytes;
	AdvancedSettings advanced;
	AudioFileCallbacks files;
	uint32_t blockAlign = 2048;
	int outputRate = 0;
	int outputChannels = 0;
	IAudioMixTap* tap = nullptr;
	std::recursive_mutex lock;
	std::vector<Sound> sounds;
	std::vector<Channel> channels;
	std::vector<Group> groups;
	// Render scratch: the groups deepest first, and one channel's frames while its own effects run.
	std::vector<int> groupOrder;
	std::vector<float> channelFrames;
	// The call log, under a lock of its own, which the device's thread never takes.
	std::atomic<bool> logCalls{false};
	mutable std::mutex logLock;
	std::vector<std::string> calls;

	Host::IAudioDevice& Device() { return useNull ? ownNull : userDevice; }
	bool IsLogging() const { return logCalls.load(std::memory_order_relaxed); }
	// Adds a line to the call log while it is on.
	void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

	void Render(float* frames, int frameCount) override;
	void RenderChannel(Channel& channel, Sound& sound, float* out, int frameCount);
	bool IsGroupPaused(int group) const;
	bool IsInside(int group, int ancestor) const;
	void FillStream(Sound& sound);
	void DefaultGains(Channel& channel, int soundChannels) const;
	void FreeChannel(Channel& channel);
	uint64_t StreamTargetFrames(const Sound& sound) const;
	Channel* FindChannel(ChannelHandle handle)
	{
		const int slot = FindSlot(channels, handle);
		return slot < 0 ? nullptr : &channels[slot];
	}
	void RestartStream(Sound& sound);
};

namespace
{

// One frame of a sound at `frame` (0 past its end).
inline float PcmSample(const Sound& sound, uint64_t frame, int channel)
{
	return frame < sound.frames ? sound.pcm[frame * static_cast<uint64_t>(sound.channels) + channel] : 0.0f;
}

} // namespace

bool CAudioMixer::State::IsGroupPaused(int group) const
{
	for (int g = group; g >= 0; g = groups[g].parent)
	{
		if (groups[g].paused)
			return true;
	}
	return false;
}

void CAudioMixer::State::DefaultGains(Channel& channel, int soundChannels) const
{
	for (auto& row : channel.gains)
		std::fill(std::begin(row), std::end(row), 0.0f);
	if (soundChannels == 1 && outputChannels >= 2)
	{
		// A mono sound sits in the middle of the front pair at equal power.
		channel.gains[0][0] = channel.gains[1][0] = 0.70710678f;
		return;
	}
	for (int c = 0; c < soundChannels && c < outputChannels; ++c)
		channel.gains[c][c] = 1.0f;
}

void CAudioMixer::State::FreeChannel(Channel& channel)
{
	if (channel.sound >= 0 && sounds[channel.sound].streamChannel == static_cast<int>(&channel - channels.data()))
		sounds[channel.sound].streamChannel = -1;
	channel.effects.clear();
	channel.inUse = false;
	++channel.generation;
}

void CAudioMixer::State::RenderChannel(Channel& channel, Sound& sound, float* out, int frameCount)
{
	const double step = static_cast<double>(channel.frequency) / outputRate;
	const int inChannels = sound.channels;
	float frame[kMaxSoundChannels];
	for (int i = 0; i < frameCount; ++i)
	{
		const auto whole = static_cast<uint64_t>(channel.position);
		const auto fraction = static_cast<float>(channel.position - static_cast<double>(whole));
		if (sound.decoder != nullptr)
		{
			// Streams play from the decoded frames; `position` counts within them, from `fifoRead`.
			const size_t available = sound.FifoFrames();
			if (whole + 1 >= available && !(sound.decoderEnded && whole < available))
				return; // starving: silence until Update decodes more
			const float* base = sound.fifo.data() + sound.fifoRead;
			for (int c = 0; c < inChannels; ++c)
			{
				const float a = base[whole * inChannels + c];
				const float b = whole + 1 < available ? base[(whole + 1) * inChannels + c] : 0.0f;
				frame[c] = a + (b - a) * fraction;
			}
		}
		else
		{
			uint64_t next = whole + 1;
			if (next >= sound.frames && channel.loopsLeft != 0)
				next = 0;
			for (int c = 0; c < inChannels; ++c)
			{
				const float a = PcmSample(sound, whole, c);
				const float b = PcmSample(sound, next, c);
				frame[c] = a + (b - a) * fraction;
			}
		}
		float* target = out + static_cast<size_t>(i) * outputChannels;
		for (int s = 0; s < outputChannels; ++s)
		{
			float value = 0.0f;
			for (int c = 0; c < inChannels; ++c)
				value += channel.gains[s][c] * frame[c];
			target[s] += value * channel.volume;
		}
		channel.position += step;
		if (sound.decoder != nullptr)
		{
			const auto played = static_cast<uint64_t>(channel.position);
			if (played > 0)
			{
				const size_t drop = std::min<size_t>(played, sound.FifoFrames());
				sound.fifoRead += drop * inChannels;
				sound.consumed += drop;
				channel.position -= static_cast<double>(drop);
			}
			if (sound.decoderEnded && sound.FifoFrames() == 0)
			{
				channel.ended = true;
				return;
			}
			continue;
		}
		if (channel.position >= static_cast<double>(sound.frames))
		{
			if (channel.loopsLeft == 0 || sound.frames == 0)
			{
				channel.ended = true;
				return;
			}
			channel.position -= static_cast<double>(sound.frames);
			if (channel.loopsLeft > 0)
				--channel.loopsLeft;
		}
	}
}

void CAudioMixer::State::Render(float* frames, int frameCount)
{
	std::lock_guard<std::recursive_mutex> hold(lock);
	const size_t samples = static_cast<size_t>(frameCount) * outputChannels;
	std::fill(frames, frames + samples, 0.0f);
	for (Group& group : groups)
	{
		if (group.inUse)
			group.sum.assign(samples, 0.0f);
	}
	for (Channel& channel : channels)
	{
		if (!channel.inUse || channel.paused || channel.ended || IsGroupPaused(channel.group))
			continue;
		float* target = groups[channel.group].sum.data();
		if (channel.effects.empty())
		{
			RenderChannel(channel, sounds[channel.sound], target, frameCount);
			continue;
		}
		channelFrames.assign(samples, 0.0f);
		RenderChannel(channel, sounds[channel.sound], channelFrames.data(), frameCount);
		for (IAudioEffect* effect : channel.effects)
			effect->Process(channelFrames.data(), frameCount, outputChannels, outputRate);
		for (size_t i = 0; i < samples; ++i)
			target[i] += channelFrames[i];
	}
	// Groups may be hung under groups made after them: sum the deepest first, so every child reaches its parent
	// before the parent runs its effects.
	groupOrder.clear();
	for (size_t g = 0; g < groups.size(); ++g)
	{
		if (groups[g].inUse)
			groupOrder.push_back(static_cast<int>(g));
	}
	const auto depth = [this](int g)
	{
		int levels = 0;
		for (int p = groups[g].parent; p >= 0; p = groups[p].parent)
			++levels;
		return levels;
	};
	std::stable_sort(groupOrder.begin(), groupOrder.end(), [&](int a, int b) { return depth(a) > depth(b); });
	for (int g : groupOrder)
	{
		Group& group = groups[g];
		if (!IsGroupPaused(g))
		{
			for (IAudioEffect* effect : group.effects)
				effect->Process(group.sum.data(), frameCount, outputChannels, outputRate);
		}
		float* target = group.parent >= 0 ? groups[group.parent].sum.data() : frames;
		for (size_t i = 0; i < samples; ++i)
			target[i] += group.sum[i] * group.volume;
	}
	if (tap != nullptr)
		tap->OnMixed(std::span<const float>(frames, samples), outputChannels);
}

uint64_t CAudioMixer::State::StreamTargetFrames(const Sound& sound) const
{
	uint64_t frames = 0;
	switch (streamUnit)
	{
	case StreamBufferUnit::Milliseconds:
		frames = static_cast<uint64_t>(streamBuffer) * sound.sampleRate / 1000;
		break;
	case StreamBufferUnit::PcmFrames:
		frames = streamBuffer;
		break;
	case StreamBufferUnit::RawBytes:
		frames = streamBuffer / (2u * static_cast<uint32_t>(sound.channels));
		break;
	}
	// Enough for the device's queued blocks at the fastest rate a channel may play.
	const uint64_t queued = static_cast<uint64_t>(dspLength) * (dspCount + 1) * 4;
	return std::max(frames, queued);
}

void CAudioMixer::State::FillStream(Sound& sound)
{
	if (sound.decoder == nullptr || sound.openState != OpenState::Ready)
		return;
	if (sound.fifoRead > 0)
	{
		sound.fifo.erase(sound.fifo.begin(), sound.fifo.begin() + static_cast<ptrdiff_t>(sound.fifoRead));
		sound.fifoRead = 0;
	}
	const uint64_t target = StreamTargetFrames(sound);
	while (!sound.decoderEnded && sound.FifoFrames() < target)
	{
		const size_t want = static_cast<size_t>(target - sound.FifoFrames());
		const size_t before = sound.fifo.size();
		sound.fifo.resize(before + want * sound.channels);
		const int got = sound.decoder->Decode(sound.fifo.data() + before, static_cast<int>(want));
		sound.fifo.resize(before + static_cast<size_t>(std::max(got, 0)) * sound.channels);
		if (got < 0)
		{
			sound.openState = OpenState::Error;
			sound.lastResult = sound.decoder->GetLastResult();
			sound.decoderEnded = true;
			return;
		}
		if (got > 0)
			continue;
		if (sound.decodeLoopsLeft == 0 || !sound.decoder->Seek(0))
		{
			sound.decoderEnded = true;
			return;
		}
		if (sound.decodeLoopsLeft > 0)
			--sound.decodeLoopsLeft;
		sound.loopStarts.push_back(sound.consumed + sound.FifoFrames());
	}
}

void CAudioMixer::State::RestartStream(Sound& sound)
{
	sound.fifo.clear();
	sound.fifoRead = 0;
	sound.consumed = 0;
	sound.loopStarts.clear();
	sound.decodeLoopsLeft = sound.loopCount;
	sound.decoderEnded = !sound.decoder->Seek(0);
	if (sound.decoderEnded)
	{
		sound.openState = OpenState::Error;
		sound.lastResult = sound.decoder->GetLastResult();
		return;
	}
	FillStream(sound);
}

CAudioMixer::CAudioMixer(Host::IAudioDevice& device) : m_state(std::make_unique<State>(device)) {}

CAudioMixer::~CAudioMixer() { Close(); }

Host::IAudioDevice& CAudioMixer::GetDevice() { return m_state->Device(); }

void CAudioMixer::State::Note(const char* format, ...)
{
	if (!IsLogging())
		return;
	char line[256];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(line, sizeof(line), format, arguments);
	va_end(arguments);
	std::lock_guard<std::mutex> hold(logLock);
	calls.emplace_back(line);
}

void CAudioMixer::SetCallLog(bool on) { m_state->logCalls.store(on, std::memory_order_relaxed); }

std::vector<std::string> CAudioMixer::GetCalls() const
{
	std::lock_guard<std::mutex> hold(m_state->logLock);
	return m_state->calls;
}

void CAudioMixer::ClearCalls()
{
	std::lock_guard<std::mutex> hold(m_state->logLock);
	m_state->calls.clear();
}

int CAudioMixer::GetNumDrivers()
{
	const int count = m_state->Device().GetDriverCount();
	m_state->Note("GetNumDrivers() -> %d", count);
	return count;
}

AudioResult CAudioMixer::SetOutput(AudioOutput output)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		if (m_state->initialised)
			return AudioResult::NotReady;
		if (output == AudioOutput::NoSound)
			m_state->useNull = true;
		else if (output == AudioOutput::AutoDetect || output == m_state->userDevice.GetOutputType())
			m_state->useNull = false;
		else
			return AudioResult::InvalidParam;
		return AudioResult::Ok;
	}();
	m_state->Note("SetOutput(%d) -> %d", static_cast<int>(output), Number(result));
	return result;
}

AudioOutput CAudioMixer::GetOutput()
{
	const AudioOutput output = m_state->Device().GetOutputType();
	m_state->Note("GetOutput() -> %d", static_cast<int>(output));
	return output;
}

SpeakerMode CAudioMixer::GetDriverSpeakerMode(int driver)
{
	const SpeakerMode mode = driver == 0 ? m_state->Device().GetDriverSpeakerMode() : SpeakerMode::Stereo;
	m_state->Note("GetDriverSpeakerMode(%d) -> %d", driver, static_cast<int>(mode));
	return mode;
}

AudioResult CAudioMixer::SetSpeakerMode(SpeakerMode mode)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		if (m_state->initialised)
			return AudioResult::NotReady;
		if (GetSpeakerCount(mode) == 0)
			return AudioResult::InvalidParam;
		m_state->speakerMode = mode;
		return AudioResult::Ok;
	}();
	m_state->Note("SetSpeakerMode(%d) -> %d", static_cast<int>(mode), Number(result));
	return result;
}

SpeakerMode CAudioMixer::GetSpeakerMode()
{
	const SpeakerMode mode = m_state->speakerMode;
	m_state->Note("GetSpeakerMode() -> %d", static_cast<int>(mode));
	return mode;
}

void CAudioMixer::GetDspBufferSize(uint32_t& length, int& count)
{
	length = m_state->dspLength;
	count = m_state->dspCount;
	m_state->Note("GetDspBufferSize() -> %u, %d", length, count);
}

AudioResult CAudioMixer::SetDspBufferSize(uint32_t length, int count)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		if (m_state->initialised)
			return AudioResult::NotReady;
		if (length == 0 || length > 65536 || count < 1 || count > 64)
			return AudioResult::InvalidParam;
		m_state->dspLength = length;
		m_state->dspCount = count;
		return AudioResult::Ok;
	}();
	m_state->Note("SetDspBufferSize(%u, %d) -> %d", length, count, Number(result));
	return result;
}

AudioResult CAudioMixer::SetAdvancedSettings(const AdvancedSettings& settings)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		m_state->advanced = settings;
		return AudioResult::Ok;
	}();
	m_state->Note("SetAdvancedSettings(maxMpegCodecs %d) -> %d", settings.maxMpegCodecs, Number(result));
	return result;
}

AdvancedSettings CAudioMixer::GetAdvancedSettings()
{
	std::lock_guard<std::recursive_mutex> hold(m_state->lock);
	return m_state->advanced;
}

namespace
{

AudioResult ResultOfOpen(Host::AudioOpenResult opened)
{
	switch (opened)
	{
	case Host::AudioOpenResult::Ok:
		return AudioResult::Ok;
	case Host::AudioOpenResult::NotReady:
		return AudioResult::NotReady;
	case Host::AudioOpenResult::ChannelsRefused:
		return AudioResult::OutputCreateBuffer;
	}
	return AudioResult::NotReady;
}

} // namespace

AudioResult CAudioMixer::Init(int maxChannels)
{
	const AudioResult result = [&]
	{
		State& s = *m_state;
		{
			std::lock_guard<std::recursive_mutex> hold(s.lock);
			if (s.initialised)
				return AudioResult::NotReady;
			if (maxChannels < 0 || maxChannels > kMaxChannelsLimit)
				return AudioResult::InvalidParam;
		}
		Host::AudioDeviceFormat format;
		format.channels = GetSpeakerCount(s.speakerMode);
		format.blockFrames = s.dspLength;
		format.blockCount = s.dspCount;
		{
			std::lock_guard<std::recursive_mutex> hold(s.lock);
			s.outputChannels = format.channels;
			s.outputRate = format.sampleRate;
			s.channels.assign(static_cast<size_t>(maxChannels), Channel{});
			s.groups.assign(1, Group{});
			s.groups[0].inUse = true;
			s.initialised = true;
		}
		// The device may start pulling before Open returns: the tables are ready by then.
		const AudioResult opened = ResultOfOpen(s.Device().Open(format, s));
		std::lock_guard<std::recursive_mutex> hold(s.lock);
		if (opened != AudioResult::Ok)
		{
			s.initialised = false;
			s.channels.clear();
			s.groups.clear();
			s.outputChannels = 0;
			s.outputRate = 0;
			return opened;
		}
		s.outputRate = format.sampleRate;
		return AudioResult::Ok;
	}();
	m_state->Note("Init(%d) -> %d", maxChannels, Number(result));
	return result;
}

AudioResult CAudioMixer::Close()
{
	const AudioResult result = [&]
	{
		State& s = *m_state;
		{
			std::lock_guard<std::recursive_mutex> hold(s.lock);
			if (!s.initialised)
				return AudioResult::NotReady;
		}
		s.Device().Close();
		std::lock_guard<std::recursive_mutex> hold(s.lock);
		s.channels.clear();
		s.groups.clear();
		s.sounds.clear();
		s.initialised = false;
		s.outputChannels = 0;
		s.outputRate = 0;
		return AudioResult::Ok;
	}();
	m_state->Note("Close() -> %d", Number(result));
	return result;
}

AudioResult CAudioMixer::SetFileSystem(const AudioFileCallbacks& callbacks, uint32_t blockAlign)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		m_state->files = callbacks;
		m_state->blockAlign = blockAlign == 0 ? 1 : blockAlign;
		return AudioResult::Ok;
	}();
	m_state->Note("SetFileSystem(%u) -> %d", blockAlign, Number(result));
	return result;
}

void CAudioMixer::GetStreamBufferSize(uint32_t& size, StreamBufferUnit& unit)
{
	size = m_state->streamBuffer;
	unit = m_state->streamUnit;
	m_state->Note("GetStreamBufferSize() -> %u, %d", size, static_cast<int>(unit));
}

AudioResult CAudioMixer::SetStreamBufferSize(uint32_t size, StreamBufferUnit unit)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		if (size == 0)
			return AudioResult::InvalidParam;
		m_state->streamBuffer = size;
		m_state->streamUnit = unit;
		return AudioResult::Ok;
	}();
	m_state->Note("SetStreamBufferSize(%u, %d) -> %d", size, static_cast<int>(unit), Number(result));
	return result;
}

AudioResult CAudioMixer::Update()
{
	const AudioResult result = [&]
	{
		struct Ended
		{
			ChannelEndCallback callback;
			void* user;
			ChannelHandle handle;
		};
		std::vector<Ended> ended;
		{
			std::lock_guard<std::recursive_mutex> hold(m_state->lock);
			if (!m_state->initialised)
				return AudioResult::NotReady;
			for (Sound& sound : m_state->sounds)
			{
				if (sound.inUse && sound.decoder != nullptr)
					m_state->FillStream(sound);
			}
			for (size_t i = 0; i < m_state->channels.size(); ++i)
			{
				Channel& channel = m_state->channels[i];
				if (!channel.inUse || !channel.ended)
					continue;
				if (channel.endCallback != nullptr)
					ended.push_back({channel.endCallback, channel.endUser,
					                 MakeHandle(static_cast<uint32_t>(i), channel.generation)});
				m_state->FreeChannel(channel);
			}
		}
		for (const Ended& end : ended)
			end.callback(end.handle, end.user);
		return AudioResult::Ok;
	}();
	m_state->Note("Update() -> %d", Number(result));
	return result;
}

void CAudioMixer::LockDsp()
{
	m_state->lock.lock();
	m_state->Note("LockDsp()");
}

void CAudioMixer::UnlockDsp()
{
	m_state->Note("UnlockDsp()");
	m_state->lock.unlock();
}

namespace
{

int TakeSoundSlot(std::vector<Sound>& sounds)
{
	for (size_t i = 0; i < sounds.size(); ++i)
	{
		if (!sounds[i].inUse)
			return static_cast<int>(i);
	}
	if (sounds.size() >= kIndexMask)
		return -1;
	sounds.emplace_back();
	return static_cast<int>(sounds.size() - 1);
}

} // namespace

AudioResult CAudioMixer::CreateSound(std::span<const float> samples, int channels, int sampleRate, int loopCount,
                                     SoundHandle& sound)
{
	const AudioResult result = [&]
	{
		sound = 0;
		if (channels < 1 || channels > kMaxSoundChannels || sampleRate < 1 || loopCount < -1 ||
		    samples.size() % static_cast<size_t>(channels) != 0)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		if (!m_state->initialised)
			return AudioResult::NotReady;
		const int slot = TakeSoundSlot(m_state->sounds);
		if (slot < 0)
			return AudioResult::OutOfMemory;
		Sound& made = m_state->sounds[slot];
		const uint32_t generation = made.generation;
		made = Sound{};
		made.generation = generation;
		made.inUse = true;
		made.channels = channels;
		made.sampleRate = sampleRate;
		made.loopCount = loopCount;
		made.pcm.assign(samples.begin(), samples.end());
		made.frames = samples.size() / static_cast<size_t>(channels);
		sound = MakeHandle(static_cast<uint32_t>(slot), generation);
		return AudioResult::Ok;
	}();
	m_state->Note("CreateSound(%zu samples, %d, %d, %d) -> %d, %08X", samples.size(), channels, sampleRate, loopCount,
	              Number(result), sound);
	return result;
}

AudioResult CAudioMixer::CreateStream(const char* name, const StreamSettings& settings, SoundHandle& sound)
{
	const AudioResult result = [&]
	{
		sound = 0;
		if (name == nullptr || settings.loopCount < -1)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		State& s = *m_state;
		if (!s.initialised)
			return AudioResult::NotReady;
		auto reader = std::make_unique<CAlignedFileReader>(s.files, s.blockAlign);
		AudioResult result = reader->Open(name);
		std::unique_ptr<IStreamDecoder> decoder;
		if (result == AudioResult::Ok)
		{
			decoder = settings.format == StreamFormat::Pcm16
			              ? OpenPcm16Decoder(std::move(reader), settings.channels, settings.sampleRate, result)
			              : OpenContainerDecoder(std::move(reader), result);
		}
		if (decoder == nullptr)
			return result;
		const int slot = TakeSoundSlot(s.sounds);
		if (slot < 0)
			return AudioResult::OutOfMemory;
		Sound& made = s.sounds[slot];
		const uint32_t generation = made.generation;
		made = Sound{};
		made.generation = generation;
		made.inUse = true;
		made.channels = decoder->GetChannels();
		made.sampleRate = decoder->GetSampleRate();
		made.frames = decoder->GetTotalFrames();
		made.loopCount = settings.loopCount;
		made.decodeLoopsLeft = settings.loopCount;
		made.decoder = std::move(decoder);
		s.FillStream(made);
		sound = MakeHandle(static_cast<uint32_t>(slot), generation);
		return AudioResult::Ok;
	}();
	m_state->Note("CreateStream(%s, format %d, loops %d) -> %d, %08X", name != nullptr ? name : "(null)",
	              static_cast<int>(settings.format), settings.loopCount, Number(result), sound);
	return result;
}

AudioResult CAudioMixer::ReleaseSound(SoundHandle sound)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->sounds, sound);
		if (slot < 0)
			return AudioResult::BadHandle;
		for (Channel& channel : m_state->channels)
		{
			if (channel.inUse && channel.sound == slot)
				m_state->FreeChannel(channel);
		}
		Sound& released = m_state->sounds[slot];
		const uint32_t generation = released.generation + 1;
		released = Sound{};
		released.generation = generation;
		return AudioResult::Ok;
	}();
	m_state->Note("ReleaseSound(%08X) -> %d", sound, Number(result));
	return result;
}

AudioResult CAudioMixer::GetOpenState(SoundHandle sound, OpenState& state, AudioResult& lastResult)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->sounds, sound);
		if (slot < 0)
			return AudioResult::BadHandle;
		state = m_state->sounds[slot].openState;
		lastResult = m_state->sounds[slot].lastResult;
		return AudioResult::Ok;
	}();
	m_state->Note("GetOpenState(%08X) -> %d, %d, %d", sound, Number(result), static_cast<int>(state),
	              Number(lastResult));
	return result;
}

AudioResult CAudioMixer::GetLength(SoundHandle sound, uint32_t& milliseconds)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->sounds, sound);
		if (slot < 0)
			return AudioResult::BadHandle;
		const Sound& found = m_state->sounds[slot];
		milliseconds = static_cast<uint32_t>(found.frames * 1000 / static_cast<uint64_t>(found.sampleRate));
		return AudioResult::Ok;
	}();
	m_state->Note("GetLength(%08X) -> %d, %u", sound, Number(result), milliseconds);
	return result;
}

AudioResult CAudioMixer::PlaySound(SoundHandle sound, GroupHandle group, bool paused, ChannelHandle& channel)
{
	const AudioResult result = [&]
	{
		channel = 0;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		State& s = *m_state;
		const int soundSlot = FindSlot(s.sounds, sound);
		const int groupSlot = group == 0 ? 0 : FindSlot(s.groups, group);
		if (soundSlot < 0 || groupSlot < 0)
			return AudioResult::BadHandle;
		Sound& played = s.sounds[soundSlot];
		if (played.openState != OpenState::Ready)
			return played.lastResult != AudioResult::Ok ? played.lastResult : AudioResult::NotReady;
		if (played.decoder != nullptr && (played.consumed > 0 || played.fifoRead > 0 || played.decoderEnded))
			s.RestartStream(played);
		auto free = std::find_if(s.channels.begin(), s.channels.end(), [](const Channel& c) { return !c.inUse; });
		if (free == s.channels.end())
			return AudioResult::NoFreeChannel;
		// A stream has one read position: playing it again takes it from the channel that had it.
		if (played.decoder != nullptr && played.streamChannel >= 0)
			s.FreeChannel(s.channels[played.streamChannel]);
		Channel& made = *free;
		const uint32_t generation = made.generation;
		made = Channel{};
		made.generation = generation;
		made.inUse = true;
		made.sound = soundSlot;
		made.group = groupSlot;
		made.paused = paused;
		made.frequency = static_cast<float>(played.sampleRate);
		made.loopsLeft = played.loopCount;
		s.DefaultGains(made, played.channels);
		const auto index = static_cast<uint32_t>(free - s.channels.begin());
		if (played.decoder != nullptr)
			played.streamChannel = static_cast<int>(index);
		channel = MakeHandle(index, generation);
		return AudioResult::Ok;
	}();
	m_state->Note("PlaySound(%08X, %08X, %d) -> %d, %08X", sound, group, paused ? 1 : 0, Number(result), channel);
	return result;
}

AudioResult CAudioMixer::Stop(ChannelHandle channel)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* stoppedPtr = m_state->FindChannel(channel);
		if (stoppedPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& stopped = *stoppedPtr;
		m_state->FreeChannel(stopped);
		return AudioResult::Ok;
	}();
	m_state->Note("Stop(%08X) -> %d", channel, Number(result));
	return result;
}

AudioResult CAudioMixer::SetPaused(ChannelHandle channel, bool paused)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.paused = paused;
		return AudioResult::Ok;
	}();
	m_state->Note("SetPaused(%08X, %d) -> %d", channel, paused ? 1 : 0, Number(result));
	return result;
}

AudioResult CAudioMixer::IsPlaying(ChannelHandle channel, bool& playing)
{
	const AudioResult result = [&]
	{
		playing = false;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		playing = !found.ended;
		return AudioResult::Ok;
	}();
	m_state->Note("IsPlaying(%08X) -> %d, %d", channel, Number(result), playing ? 1 : 0);
	return result;
}

AudioResult CAudioMixer::SetVolume(ChannelHandle channel, float volume)
{
	const AudioResult result = [&]
	{
		if (!(volume >= 0.0f))
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.volume = volume;
		return AudioResult::Ok;
	}();
	m_state->Note("SetVolume(%08X, %g) -> %d", channel, static_cast<double>(volume), Number(result));
	return result;
}

AudioResult CAudioMixer::SetFrequency(ChannelHandle channel, float frequency)
{
	const AudioResult result = [&]
	{
		// A channel plays forward only; zero holds it where it is.
		if (!(frequency >= 0.0f) || frequency > 1.0e6f)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.frequency = frequency;
		return AudioResult::Ok;
	}();
	m_state->Note("SetFrequency(%08X, %g) -> %d", channel, static_cast<double>(frequency), Number(result));
	return result;
}

AudioResult CAudioMixer::GetFrequency(ChannelHandle channel, float& frequency)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		frequency = found.frequency;
		return AudioResult::Ok;
	}();
	m_state->Note("GetFrequency(%08X) -> %d, %g", channel, Number(result), static_cast<double>(frequency));
	return result;
}

AudioResult CAudioMixer::SetSpeakerLevels(ChannelHandle channel, int speaker, std::span<const float> levels)
{
	const AudioResult result = [&]
	{
		if (speaker < 0 || speaker >= kMaxSpeakers || levels.size() > kMaxSoundChannels)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		if (speaker >= m_state->outputChannels)
			return AudioResult::InvalidParam;
		std::fill(std::begin(found.gains[speaker]), std::end(found.gains[speaker]), 0.0f);
		std::copy(levels.begin(), levels.end(), found.gains[speaker]);
		return AudioResult::Ok;
	}();
	if (m_state->IsLogging())
	{
		std::string text;
		for (float level : levels)
		{
			char one[32];
			std::snprintf(one, sizeof(one), text.empty() ? "%g" : " %g", static_cast<double>(level));
			text += one;
		}
		m_state->Note("SetSpeakerLevels(%08X, %d, [%s]) -> %d", channel, speaker, text.c_str(), Number(result));
	}
	return result;
}

AudioResult CAudioMixer::SetLoopCount(ChannelHandle channel, int loopCount)
{
	const AudioResult result = [&]
	{
		if (loopCount < -1)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.loopsLeft = loopCount;
		Sound& sound = m_state->sounds[found.sound];
		if (sound.decoder != nullptr)
			sound.decodeLoopsLeft = loopCount;
		return AudioResult::Ok;
	}();
	m_state->Note("SetLoopCount(%08X, %d) -> %d", channel, loopCount, Number(result));
	return result;
}

AudioResult CAudioMixer::SetPosition(ChannelHandle channel, uint32_t milliseconds)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		Sound& sound = m_state->sounds[found.sound];
		uint64_t frame = static_cast<uint64_t>(milliseconds) * static_cast<uint64_t>(sound.sampleRate) / 1000;
		if (sound.frames > 0)
			frame = std::min(frame, sound.frames - 1);
		if (sound.decoder == nullptr)
		{
			found.position = static_cast<double>(frame);
			return AudioResult::Ok;
		}
		if (!sound.decoder->Seek(frame))
		{
			sound.lastResult = sound.decoder->GetLastResult();
			return sound.lastResult != AudioResult::Ok ? sound.lastResult : AudioResult::Format;
		}
		sound.fifo.clear();
		sound.fifoRead = 0;
		sound.decoderEnded = false;
		sound.loopStarts.clear();
		sound.consumed = frame;
		found.position = 0.0;
		m_state->FillStream(sound);
		return AudioResult::Ok;
	}();
	m_state->Note("SetPosition(%08X, %u) -> %d", channel, milliseconds, Number(result));
	return result;
}

AudioResult CAudioMixer::GetPosition(ChannelHandle channel, uint32_t& milliseconds)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		const Sound& sound = m_state->sounds[found.sound];
		uint64_t frame = static_cast<uint64_t>(found.position);
		if (sound.decoder != nullptr)
		{
			// The frames played since the start of the pass of the loop now playing.
			frame = sound.consumed;
			for (uint64_t start : sound.loopStarts)
			{
				if (start <= sound.consumed)
					frame = sound.consumed - start;
			}
		}
		milliseconds = static_cast<uint32_t>(frame * 1000 / static_cast<uint64_t>(sound.sampleRate));
		return AudioResult::Ok;
	}();
	m_state->Note("GetPosition(%08X) -> %d, %u", channel, Number(result), milliseconds);
	return result;
}

AudioResult CAudioMixer::SetEndCallback(ChannelHandle channel, ChannelEndCallback callback, void* user)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* foundPtr = m_state->FindChannel(channel);
		if (foundPtr == nullptr)
			return AudioResult::BadHandle;
		Channel& found = *foundPtr;
		found.endCallback = callback;
		found.endUser = user;
		return AudioResult::Ok;
	}();
	m_state->Note("SetEndCallback(%08X, %s) -> %d", channel, callback != nullptr ? "set" : "none", Number(result));
	return result;
}

GroupHandle CAudioMixer::GetMasterGroup()
{
	GroupHandle group = 0;
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		group = m_state->groups.empty() ? 0 : MakeHandle(0, m_state->groups[0].generation);
	}
	m_state->Note("GetMasterGroup() -> %08X", group);
	return group;
}

AudioResult CAudioMixer::CreateGroup(GroupHandle parent, GroupHandle& group)
{
	const AudioResult result = [&]
	{
		group = 0;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		if (!m_state->initialised)
			return AudioResult::NotReady;
		const int parentSlot = FindSlot(m_state->groups, parent);
		if (parentSlot < 0)
			return AudioResult::BadHandle;
		if (m_state->groups.size() >= kIndexMask)
			return AudioResult::OutOfMemory;
		// Group slots are never reused, so a released group's handle never matches again.
		Group made;
		made.inUse = true;
		made.parent = parentSlot;
		m_state->groups.push_back(made);
		group = MakeHandle(static_cast<uint32_t>(m_state->groups.size() - 1), made.generation);
		return AudioResult::Ok;
	}();
	m_state->Note("CreateGroup(%08X) -> %d, %08X", parent, Number(result), group);
	return result;
}

bool CAudioMixer::State::IsInside(int group, int ancestor) const
{
	for (int g = group; g >= 0; g = groups[g].parent)
	{
		if (g == ancestor)
			return true;
	}
	return false;
}

AudioResult CAudioMixer::SetGroupParent(GroupHandle group, GroupHandle parent)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		State& s = *m_state;
		const int slot = FindSlot(s.groups, group);
		const int parentSlot = FindSlot(s.groups, parent);
		if (slot < 0 || parentSlot < 0)
			return AudioResult::BadHandle;
		if (slot == 0 || s.IsInside(parentSlot, slot))
			return AudioResult::InvalidParam;
		s.groups[slot].parent = parentSlot;
		return AudioResult::Ok;
	}();
	m_state->Note("SetGroupParent(%08X, %08X) -> %d", group, parent, Number(result));
	return result;
}

AudioResult CAudioMixer::ReleaseGroup(GroupHandle group)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		State& s = *m_state;
		const int slot = FindSlot(s.groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		if (slot == 0)
			return AudioResult::InvalidParam;
		const int parent = s.groups[slot].parent;
		for (Channel& channel : s.channels)
		{
			if (channel.inUse && channel.group == slot)
				channel.group = parent;
		}
		for (Group& child : s.groups)
		{
			if (child.inUse && child.parent == slot)
				child.parent = parent;
		}
		Group& released = s.groups[slot];
		released.inUse = false;
		++released.generation;
		released.effects.clear();
		released.sum.clear();
		return AudioResult::Ok;
	}();
	m_state->Note("ReleaseGroup(%08X) -> %d", group, Number(result));
	return result;
}

AudioResult CAudioMixer::SetChannelGroup(ChannelHandle channel, GroupHandle group)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* found = m_state->FindChannel(channel);
		const int slot = group == 0 ? 0 : FindSlot(m_state->groups, group);
		if (found == nullptr || slot < 0)
			return AudioResult::BadHandle;
		found->group = slot;
		return AudioResult::Ok;
	}();
	m_state->Note("SetChannelGroup(%08X, %08X) -> %d", channel, group, Number(result));
	return result;
}

AudioResult CAudioMixer::AddChannelEffect(ChannelHandle channel, IAudioEffect* effect)
{
	const AudioResult result = [&]
	{
		if (effect == nullptr)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* found = m_state->FindChannel(channel);
		if (found == nullptr)
			return AudioResult::BadHandle;
		found->effects.push_back(effect);
		return AudioResult::Ok;
	}();
	m_state->Note("AddChannelEffect(%08X) -> %d", channel, Number(result));
	return result;
}

AudioResult CAudioMixer::RemoveChannelEffect(ChannelHandle channel, IAudioEffect* effect)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		Channel* found = m_state->FindChannel(channel);
		if (found == nullptr)
			return AudioResult::BadHandle;
		const auto at = std::find(found->effects.begin(), found->effects.end(), effect);
		if (at == found->effects.end())
			return AudioResult::InvalidParam;
		found->effects.erase(at);
		return AudioResult::Ok;
	}();
	m_state->Note("RemoveChannelEffect(%08X) -> %d", channel, Number(result));
	return result;
}

AudioResult CAudioMixer::SetGroupVolume(GroupHandle group, float volume)
{
	const AudioResult result = [&]
	{
		if (!(volume >= 0.0f))
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		m_state->groups[slot].volume = volume;
		return AudioResult::Ok;
	}();
	m_state->Note("SetGroupVolume(%08X, %g) -> %d", group, static_cast<double>(volume), Number(result));
	return result;
}

AudioResult CAudioMixer::SetGroupPaused(GroupHandle group, bool paused)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		m_state->groups[slot].paused = paused;
		return AudioResult::Ok;
	}();
	m_state->Note("SetGroupPaused(%08X, %d) -> %d", group, paused ? 1 : 0, Number(result));
	return result;
}

AudioResult CAudioMixer::AddGroupEffect(GroupHandle group, IAudioEffect* effect)
{
	const AudioResult result = [&]
	{
		if (effect == nullptr)
			return AudioResult::InvalidParam;
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		m_state->groups[slot].effects.push_back(effect);
		return AudioResult::Ok;
	}();
	m_state->Note("AddGroupEffect(%08X) -> %d", group, Number(result));
	return result;
}

AudioResult CAudioMixer::RemoveGroupEffect(GroupHandle group, IAudioEffect* effect)
{
	const AudioResult result = [&]
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		const int slot = FindSlot(m_state->groups, group);
		if (slot < 0)
			return AudioResult::BadHandle;
		auto& effects = m_state->groups[slot].effects;
		const auto found = std::find(effects.begin(), effects.end(), effect);
		if (found == effects.end())
			return AudioResult::InvalidParam;
		effects.erase(found);
		return AudioResult::Ok;
	}();
	m_state->Note("RemoveGroupEffect(%08X) -> %d", group, Number(result));
	return result;
}

void CAudioMixer::SetMixTap(IAudioMixTap* tap)
{
	m_state->Note("SetMixTap(%s)", tap != nullptr ? "set" : "none");
	std::lock_guard<std::recursive_mutex> hold(m_state->lock);
	m_state->tap = tap;
}

int CAudioMixer::GetOutputRate()
{
	int rate = 0;
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		rate = m_state->outputRate;
	}
	m_state->Note("GetOutputRate() -> %d", rate);
	return rate;
}

int CAudioMixer::GetOutputChannels()
{
	int channels = 0;
	{
		std::lock_guard<std::recursive_mutex> hold(m_state->lock);
		channels = m_state->outputChannels;
	}
	m_state->Note("GetOutputChannels() -> %d", channels);
	return channels;
}

const char* GetAudioResultName(AudioResult result)
{
	switch (result)
	{
	case AudioResult::Ok:
		return "ok";
	case AudioResult::BadHandle:
		return "bad handle";
	case AudioResult::InvalidParam:
		return "invalid parameter";
	case AudioResult::NotReady:
		return "not ready";
	case AudioResult::Format:
		return "unsupported format";
	case AudioResult::NoFreeChannel:
		return "no free channel";
	case AudioResult::OutOfMemory:
		return "out of memory";
	case AudioResult::FileNotFound:
		return "file not found";
	case AudioResult::FileBad:
		return "bad file";
	case AudioResult::FileDiskEjected:
		return "disk ejected";
	case AudioResult::FileEof:
		return "end of file";
	case AudioResult::OutputCreateBuffer:
		return "output refused the speaker mode";
	}
	return "unknown result";
}

} // namespace Mix
