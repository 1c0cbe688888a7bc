// The mixer's own state behind Mix::CAudioMixer: the tables of sounds, channels and groups (slots whose handles
// carry a generation), the set-up the calls keep, and the render pass the output device pulls. The calls
// (mixer.cpp, mixer_channels.cpp) and the state's own work (mixer_state.cpp) share it; everything in it is guarded
// by `lock` but the call log, which has a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio_device.h"
#include "mixer/audio_mixer.h"
#include "stream_decoder.h"

namespace Mix
{

constexpr uint32_t kIndexBits = 16;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr int kMaxChannelsLimit = 4096;
constexpr uint32_t kDefaultDspLength = 1024;
constexpr int kDefaultDspCount = 4;
constexpr uint32_t kDefaultStreamBuffer = 16384;

inline uint32_t MakeHandle(uint32_t index, uint32_t generation) { return (generation << kIndexBits) | (index + 1); }

// A result as the call log writes it.
inline int Number(AudioResult result) { return static_cast<int>(result); }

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

} // namespace Mix
