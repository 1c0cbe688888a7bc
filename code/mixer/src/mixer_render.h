// The device's side of the mixer: the render pass the output device pulls, on its own thread, and what it renders
// from. It shares nothing with the calls' side but the command queue, the stream rings and the reports below, none
// of which takes a lock.
//
// The calls (the game's threads, under the mixer's call lock) keep the model of sounds, channels and groups; every
// change that the render pass must see becomes a command. Commands are staged and published at the end of a call,
// or at the end of a LockDsp batch, in one release store; Render applies every published command before it mixes a
// block, so a batch is never half seen. What the render pass learns (a channel ended, where it is, what it has
// consumed of a stream) goes back through atomics the calls read.
//
// Render never blocks and never allocates (a no-allocation scope, core/mem_no_alloc.h, stops a build with
// assertions that does; the mix tap, which is the caller's, is called outside it): its scratch, the voice table and
// the group table are sized by the calls' side while the device is closed, or made there and handed over by a
// command. Whatever a command replaces
// (a group table, an effect list, a stream ring) stays alive until the render pass has applied that command: the
// calls' side frees it once the count of applied commands has passed it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/spsc_queue.h"
#include "core/spsc_ring.h"
#include "mixer/audio.h"

namespace Mix
{

// A channel's or a group's effect chain as the render pass runs it: made whole by the calls' side, never changed
// after it is handed over (a changed chain is a new list). Owning pointers: an effect removed from a chain lives on
// until the render pass has let go of every list that held it.
using EffectList = std::vector<std::shared_ptr<IAudioEffect>>;

// A stream's decoded frames on their way to the device, from one start or seek of the stream to the next: the
// calls' side decodes into the ring (Update), the render pass plays from it. A start or a seek takes a fresh ring,
// so neither side ever has to empty the other's.
struct StreamRing
{
	Core::CSpscRing<float> samples; // interleaved frames of `channels`
	int channels = 0;
	uint64_t startFrame = 0;        // the stream's frame at the ring's first frame (the calls' side's)
	std::atomic<bool> ended{false}; // the decoder wrote its last frame into the ring

	uint64_t GetConsumedFrames() const { return samples.GetReadCount() / static_cast<uint64_t>(channels); }
};

// The group tree as the render pass sums it, made by the calls' side whenever the tree changes (a group made,
// moved or freed). The render pass changes the values of its groups by command; a new table carries the model's
// values of the moment, and every command after it applies to it.
struct GroupTable
{
	struct Group
	{
		bool inUse = false;
		int parent = -1;
		float volume = 1.0f;
		bool paused = false;
		const EffectList* effects = nullptr;
		float* sum = nullptr; // in `sums`, for groups in use
		bool held = false;    // render scratch: paused, or under a paused group
	};
	std::vector<Group> groups;
	// The groups in use, deepest first (groups of equal depth by slot): every child is summed into its parent
	// before the parent runs its effects.
	std::vector<int> order;
	std::vector<float> sums;
};

enum class CommandKind : uint8_t
{
	Play,
	Stop,
	SetPaused,
	SetVolume,
	SetFrequency,
	SetSpeakerLevels,
	SetLoopCount,
	SetPosition,
	SetStreamRing,
	SetChannelGroup,
	SetChannelEffects,
	SetGroupVolume,
	SetGroupPaused,
	SetGroupEffects,
	SetGroupTable,
	SetMixTap,
	SetOutputRate,
};

// One change for the render pass. `slot` is a channel's or a group's slot.
struct Command
{
	struct Play
	{
		uint32_t generation;
		int32_t group;
		int32_t soundChannels;
		int32_t loopsLeft;
		float frequency;
		bool paused;
		const float* pcm; // whole sounds
		uint64_t frames;  // whole sounds
		StreamRing* ring; // streams
	};
	struct Levels
	{
		int32_t speaker;
		int32_t count;
		float values[kMaxSoundChannels];
	};

	Command() : play{} {}
	explicit Command(CommandKind what, int32_t at = 0) : kind(what), slot(at), play{} {}
	static Command WithFlag(CommandKind what, int32_t at, bool flag)
	{
		Command command(what, at);
		command.flag = flag;
		return command;
	}
	static Command WithValue(CommandKind what, int32_t at, float value)
	{
		Command command(what, at);
		command.value = value;
		return command;
	}
	static Command WithNumber(CommandKind what, int32_t at, int32_t number)
	{
		Command command(what, at);
		command.number = number;
		return command;
	}

	CommandKind kind = CommandKind::Stop;
	int32_t slot = 0;
	union
	{
		Play play;
		Levels levels;
		bool flag;
		float value;
		int32_t number;
		double position;
		StreamRing* ring;
		const EffectList* effects;
		GroupTable* table;
		IAudioMixTap* tap;
	};
};

// What the render pass tells the calls about a channel slot.
struct VoiceReport
{
	// The generation of the last play in the slot that ended by itself (0: none).
	std::atomic<uint32_t> endedGeneration{0};
	// Whole sounds: the position in frames, after the last block, or as the last command applied set it.
	std::atomic<double> position{0.0};
};

// A channel as the render pass plays it.
struct Voice
{
	bool active = false; // a play occupies the slot
	bool ended = false;
	bool paused = false;
	uint32_t generation = 0;
	int soundChannels = 0;
	int group = 0;
	const float* pcm = nullptr;
	uint64_t frames = 0;
	StreamRing* ring = nullptr;
	float volume = 1.0f;
	float frequency = 0.0f;
	double position = 0.0; // in frames of the sound; streams: from the ring's front
	int loopsLeft = 0;
	float gains[kMaxSpeakers][kMaxSoundChannels] = {};
	const EffectList* effects = nullptr;
};

class CRenderer
{
public:
	// ---- The calls' side, while the device is closed (before Open, after Close): sizes everything the render pass
	// uses and sets the output it mixes for; `table` must outlive the renderer's use of it.
	void Prepare(int voiceCount, int outputChannels, int outputRate, uint32_t blockFrames, GroupTable* table,
	             IAudioMixTap* tap);
	// Forgets the voices and the table; the commands not applied are dropped.
	void Reset();

	// ---- The calls' side, under the call lock.
	void Push(const Command& command) { m_commands.Push(command); }
	void Publish() { m_commands.Publish(); }
	uint64_t GetPushedCount() const { return m_commands.GetPushedCount(); }
	// Commands the render pass has applied (it no longer uses what they replaced).
	uint64_t GetAppliedCount() const { return m_applied.load(std::memory_order_acquire); }
	const VoiceReport& GetReport(int slot) const { return m_reports[static_cast<size_t>(slot)]; }
	uint64_t GetUnderruns() const { return m_underruns.load(std::memory_order_relaxed); }
	uint64_t GetRenderedFrames() const { return m_renderedFrames.load(std::memory_order_relaxed); }

	// ---- The device's thread.
	// Applies the published commands, then mixes `frameCount` frames (in blocks of at most the prepared length).
	// Takes no lock and allocates nothing.
	void Render(float* frames, int frameCount);

private:
	void Apply(const Command& command);
	void RenderBlock(float* frames, int frameCount);
	void RenderVoice(Voice& voice, float* out, int frameCount);
	void DefaultGains(Voice& voice) const;

	Core::CSpscQueue<Command> m_commands;
	// Render pass only.
	std::vector<Voice> m_voices;
	GroupTable* m_table = nullptr;
	IAudioMixTap* m_tap = nullptr;
	std::vector<float> m_channelFrames; // one voice's frames while its own effects run
	int m_outputChannels = 0;
	int m_outputRate = 0;
	uint32_t m_blockFrames = 0;
	uint64_t m_appliedLocal = 0;
	// Written by the render pass, read by the calls.
	std::unique_ptr<VoiceReport[]> m_reports;
	std::atomic<uint64_t> m_applied{0};
	std::atomic<uint64_t> m_underruns{0};
	std::atomic<uint64_t> m_renderedFrames{0};
};

} // namespace Mix
