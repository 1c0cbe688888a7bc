// The mixer's own state behind Mix::CAudioMixer: the tables of sounds, channels and groups (slots whose handles
// carry a generation), the set-up the calls keep, and the render pass the output device pulls (mixer_render.h),
// which the calls reach only through its commands. The calls (mixer.cpp, mixer_channels.cpp) and the state's own
// work (mixer_state.cpp, mixer_streams.cpp) share it; everything in it but the render pass and the call log (which
// has a lock of its own) is guarded by `lock`, which the device's thread never takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio_device.h"
#include "mixer/audio_mixer.h"
#include "mixer_render.h"
#include "stream_decoder.h"

namespace Mix
{

constexpr uint32_t kIndexBits = 16;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr int kMaxChannelsLimit = 4096;
constexpr uint32_t kDefaultDspLength = 1024;
constexpr int kDefaultDspCount = 4;
constexpr uint32_t kDefaultStreamBuffer = 16384;

struct StreamOpenJob;
class CStreamOpener;

// What the size of a stream's ring follows: the stream buffer setting and the device's queued blocks.
struct StreamBufferConfig
{
	uint32_t streamBuffer = kDefaultStreamBuffer;
	StreamBufferUnit unit = StreamBufferUnit::RawBytes;
	uint32_t dspLength = kDefaultDspLength;
	int dspCount = kDefaultDspCount;
};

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
	uint32_t decodeBufferFrames = 0; // streams: StreamSettings::decodeBufferFrames
	// Whole sounds: the frames, which the render pass reads while a channel plays them (held until it let go).
	std::unique_ptr<std::vector<float>> pcm;
	uint64_t frames = 0; // whole sounds; streams when their decoder says, else 0
	// Streams: the decoder and the ring it fills (a new one at each start and seek), the frames written into that
	// ring, and whether the decoder ran out. Only the calls touch the decoder.
	std::unique_ptr<IStreamDecoder> decoder;
	std::unique_ptr<StreamRing> ring;
	uint64_t produced = 0;
	bool decoderEnded = false;
	int decodeLoopsLeft = 0;
	// At which count of frames played each later pass of a loop begins.
	std::vector<uint64_t> loopStarts;
	std::vector<float> decoded; // one Decode's frames on their way into the ring, sized with the ring
	int streamChannel = -1;
	OpenState openState = OpenState::Ready;
	AudioResult lastResult = AudioResult::Ok;
	// A stream opening in the background (openState Loading) until Update takes its job's result over.
	std::shared_ptr<StreamOpenJob> opening;

	bool IsStream() const { return decoder != nullptr || openState != OpenState::Ready; }
	// Frames played from the stream so far (from its start, or from where it was last set).
	uint64_t GetConsumed() const { return ring != nullptr ? ring->startFrame + ring->GetConsumedFrames() : 0; }
};

// A channel as the calls know it; the render pass has its own copy of what it plays (Voice).
struct Channel
{
	bool inUse = false;
	uint32_t generation = 1;
	int sound = -1;
	int group = 0;
	bool paused = false;
	float volume = 1.0f;
	float frequency = 0.0f;
	// Whole sounds: the position the last play or SetPosition gave, and the count of commands that took it to the
	// render pass (until they are applied, the render pass's report is older than it).
	double position = 0.0;
	uint64_t positionCommands = 0;
	ChannelEndCallback endCallback = nullptr;
	void* endUser = nullptr;
	std::unique_ptr<EffectList> effects;
};

struct Group
{
	bool inUse = false;
	uint32_t generation = 1;
	int parent = -1;
	float volume = 1.0f;
	bool paused = false;
	std::unique_ptr<EffectList> effects;
};

// Makes a free slot of a sound or channel table fresh and in use; its generation stays, so that the handles of what
// it held before stay stale.
template <class Slot> Slot& TakeFresh(Slot& slot)
{
	const uint32_t generation = slot.generation;
	slot = Slot{};
	slot.generation = generation;
	slot.inUse = true;
	return slot;
}

struct CAudioMixer::State final : Host::IAudioRenderer
{
	explicit State(Host::IAudioDevice& device);
	~State() override;

	Host::IAudioDevice& userDevice;
	Host::CNullAudioDevice ownNull;
	bool useNull = false;
	bool initialised = false;
	SpeakerMode speakerMode = SpeakerMode::Stereo;
	StreamBufferConfig buffer;
	AdvancedSettings advanced;
	AudioFileCallbacks files;
	uint32_t blockAlign = 2048;
	int outputRate = 0;
	int outputChannels = 0;
	std::shared_ptr<IAudioMixTap> tap;
	// The calls' lock: it serialises the calls of several threads. The device's thread never takes it.
	std::recursive_mutex lock;
	int callDepth = 0;  // calls under way on the thread that holds the lock (a call may make another)
	int batchDepth = 0; // open LockDsp batches
	std::vector<Sound> sounds;
	// The opening thread of streams opened in the background (made by the first); declared after the sounds so that
	// it stops before they go.
	std::unique_ptr<CStreamOpener> opener;
	std::vector<Channel> channels;
	std::vector<Group> groups;
	std::unique_ptr<GroupTable> table;
	CRenderer renderer;
	// What commands replaced, kept until the render pass has applied the commands pushed by then: this call's, and
	// those of earlier calls with that count (oldest first).
	std::vector<std::shared_ptr<void>> retiring;
	struct Retired
	{
		uint64_t commands;
		std::shared_ptr<void> object;
	};
	std::deque<Retired> retired;
	// The call log, under a lock of its own, which the device's thread never takes.
	std::atomic<bool> logCalls{false};
	mutable std::mutex logLock;
	std::vector<std::string> calls;

	// A call's hold on the state: takes the calls' lock; at the end of the outermost call the commands it pushed
	// are published, unless a LockDsp batch is open (UnlockDsp publishes them).
	class Call
	{
	public:
		explicit Call(State& state) : m_state(state), m_hold(state.lock) { ++state.callDepth; }
		~Call() { m_state.EndCall(); }
		Call(const Call&) = delete;
		Call& operator=(const Call&) = delete;

	private:
		State& m_state;
		std::lock_guard<std::recursive_mutex> m_hold;
	};

	Host::IAudioDevice& Device() { return useNull ? ownNull : userDevice; }
	bool IsLogging() const { return logCalls.load(std::memory_order_relaxed); }
	// Adds a line to the call log while it is on.
	void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

	// The device's thread (IAudioRenderer).
	void Render(float* frames, int frameCount) override { renderer.Render(frames, frameCount); }

	// ---- The calls' side, under the lock.
	void Push(const Command& command) { renderer.Push(command); }
	void EndCall();
	// Keeps `object` alive until the render pass has applied every command pushed by the end of this call.
	template <typename T> void Retire(std::unique_ptr<T> object)
	{
		if (object != nullptr)
			retiring.emplace_back(std::move(object));
	}
	// Frees what the render pass no longer uses.
	void Reclaim();
	// Forgets every command, voice and retired object: the device is closed.
	void DropRenderState();

	bool IsEnded(int slot) const
	{
		return renderer.GetReport(slot).endedGeneration.load(std::memory_order_acquire) ==
		       channels[static_cast<size_t>(slot)].generation;
	}
	bool IsInside(int group, int ancestor) const;
	std::unique_ptr<GroupTable> MakeGroupTable() const;
	// The tree changed: the render pass gets a new table.
	void ReplaceGroupTable();
	void FreeChannel(Channel& channel);
	// Hands the render pass a channel's or a group's new effect chain; the old one is retired.
	void ReplaceChannelEffects(Channel& channel, std::unique_ptr<EffectList> list);
	void ReplaceGroupEffects(int slot, std::unique_ptr<EffectList> list);
	void PushPlay(int slot, const Sound& sound, const Channel& channel);
	// Readies an effect joining a chain for the output's format, here rather than on the device's thread.
	void PrepareEffect(IAudioEffect& effect) const;
	int SlotOf(const Channel& channel) const { return static_cast<int>(&channel - channels.data()); }
	Channel* FindChannel(ChannelHandle handle)
	{
		const int slot = FindSlot(channels, handle);
		return slot < 0 ? nullptr : &channels[slot];
	}

	// ---- Streams (mixer_streams.cpp).
	uint64_t StreamTargetFrames(const Sound& sound) const;
	// Hands a background open to the opening thread; the sound is Loading until FinishOpen.
	void StartOpen(Sound& sound, std::shared_ptr<StreamOpenJob> job);
	// Takes over the open's result once it is done (on the no-sound output, after waiting for it, so that a run on
	// the virtual clock does not depend on the opening thread's timing). True when the sound left Loading.
	bool FinishOpen(Sound& sound);
	// Takes a background open back from the opening thread (waiting for it if it is under way) and drops it.
	void CancelOpen(Sound& sound);
	// A fresh ring for the sound, which starts at the stream's frame `startFrame`; the channel that plays the
	// sound takes it at its position 0.
	void ReplaceRing(Sound& sound, uint64_t startFrame);
	void FillStream(Sound& sound);
	void RestartStream(Sound& sound);
};

// The frames a stream's ring holds for a stream of that rate and channel count (and its own decode buffer, 0: none).
uint64_t StreamTargetFrames(const StreamBufferConfig& buffer, int sampleRate, int channels,
                            uint32_t decodeBufferFrames);
// A ring for `frames` frames of the sound's channels, which starts at the stream's frame `startFrame`; the sound's
// buffers on the way into it (its decoder's and `decoded`) are sized then for fills of the whole ring.
std::unique_ptr<StreamRing> MakeStreamRing(Sound& sound, uint64_t frames, uint64_t startFrame);
// Decodes into the sound's ring until it holds `target` frames (or as far as it goes), the decoder ends or fails.
void FillStreamTo(Sound& sound, uint64_t target);

} // namespace Mix
