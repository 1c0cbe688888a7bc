// Mix::CAudioMixer: our mixer over an output device, as the sound system calls it. It owns the sounds (whole PCM in
// memory, or streams read through the game's file callbacks and decoded as they play), the channels that play them
// and the tree of channel groups they are mixed through.
//
// Every channel is resampled by its frequency, spread over the output speakers by its own speaker-gain matrix, and
// summed into its group; a group runs its effect chain over its sum and adds the result into its parent, up to the
// master group, which the output device takes. Sounds loop a given number of times; a channel that ends is retired
// by Update, which calls its end callback there, on the caller's thread.
//
// The mixer is made over the device the program chose; SetOutput(NoSound) swaps in its own null device before
// Init. Channels, sounds and groups live in tables sized at Init; a released handle never matches again (each slot
// carries a generation).
//
// Threads: every call may come from any thread; the calls are serialised by a lock of their own, which the
// device's thread never takes. The device's thread runs the render pass only: it never waits and never allocates.
// A change reaches it as a command, published when the call returns, which the render pass applies before its next
// block; LockDsp opens a batch whose changes are published together by the matching UnlockDsp, so no block is
// mixed with half of them (the calls of other threads meanwhile join the batch). Nothing waits for an open batch.
// What the render pass reports back (a channel that ended, a position) is as of its last block. Effects and the
// mix tap are held by the mixer until the render pass has let go of them.
//
// Streams: each stream decodes into a ring of its own, filled by CreateStream, PlaySound, SetPosition and Update on
// the caller's thread (the file callbacks and the decoders never run on the device's thread); the render pass
// plays from the ring. A stream opened in the background (StreamSettings::openInBackground) has its decoder made
// and its ring first filled on the mixer's opening thread instead, where the file callbacks are then called; it
// is Loading until an Update takes the open over, and releasing it meanwhile waits for an open under way. A ring that
// runs dry before the stream's end is an underrun (GetStatistics): that channel is silent for the rest of the block,
// the others play on. A run on the null device (Host::CNullAudioDevice, a virtual clock) renders on the caller's
// thread, after every change made before it, so it is exact and repeatable.
//
// For tests and replays that compare runs: the call log, off unless asked for, keeps a line per call (its name,
// arguments and result), and a mix tap (the recording tap of mixer/audio_recording.h) sees the mixed output.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/audio_device.h"
#include "mixer/audio.h"

namespace Mix
{

struct MixerStatistics
{
	// Blocks in which a stream's ring ran dry before the stream's end (that channel played silence in the rest of
	// the block), summed over the streams.
	uint64_t underruns = 0;
	uint64_t renderedFrames = 0;
	int batchesOpen = 0; // LockDsp batches not yet closed
};

class CAudioMixer final
{
public:
	// `device` must outlive the mixer.
	explicit CAudioMixer(Host::IAudioDevice& device);
	~CAudioMixer();
	CAudioMixer(const CAudioMixer&) = delete;
	CAudioMixer& operator=(const CAudioMixer&) = delete;

	// The device mixed to: the one given, or the mixer's own null device after SetOutput(NoSound).
	Host::IAudioDevice& GetDevice();

	// ---- Set-up, before Init (the output, speaker mode and buffer sizes are fixed by Init).
	int GetNumDrivers();
	AudioResult SetOutput(AudioOutput output);
	AudioOutput GetOutput();
	// The speaker mode the machine's own settings choose for the driver.
	SpeakerMode GetDriverSpeakerMode(int driver);
	AudioResult SetSpeakerMode(SpeakerMode mode);
	SpeakerMode GetSpeakerMode();
	// The mixing block in frames and the number of blocks the device keeps queued.
	void GetDspBufferSize(uint32_t& length, int& count);
	AudioResult SetDspBufferSize(uint32_t length, int count);
	AudioResult SetAdvancedSettings(const AdvancedSettings& settings);
	// Opens the output with `maxChannels` channels. OutputCreateBuffer when the device refuses the speaker mode;
	// the mixer then stays uninitialised and may be initialised again.
	AudioResult Init(int maxChannels);
	AudioResult Close();
	// Reads through the callbacks happen in multiples of `blockAlign` bytes at positions aligned to it.
	AudioResult SetFileSystem(const AudioFileCallbacks& callbacks, uint32_t blockAlign);
	void GetStreamBufferSize(uint32_t& size, StreamBufferUnit& unit);
	AudioResult SetStreamBufferSize(uint32_t size, StreamBufferUnit unit);
	// Refills the streams, retires the channels that ended and calls their end callbacks.
	AudioResult Update();
	// Opens and closes a batch of changes (they nest; the outermost UnlockDsp publishes them all at once). An
	// UnlockDsp without an open batch does nothing. Close ends any batch left open.
	void LockDsp();
	void UnlockDsp();
	// Counts since Init.
	MixerStatistics GetStatistics();

	// ---- Sounds
	// A sound of `frameCount` interleaved float frames, copied.
	AudioResult CreateSound(std::span<const float> samples, int channels, int sampleRate, int loopCount,
	                        SoundHandle& sound);
	// A stream opened through the file callbacks. A refused open or an undecodable file fails here; the sound's
	// open state then reads Error with the result.
	AudioResult CreateStream(const char* name, const StreamSettings& settings, SoundHandle& sound);
	// Stops the channels that play it and frees it.
	AudioResult ReleaseSound(SoundHandle sound);
	AudioResult GetOpenState(SoundHandle sound, OpenState& state, AudioResult& lastResult);
	AudioResult GetLength(SoundHandle sound, uint32_t& milliseconds);

	// ---- Channels
	AudioResult PlaySound(SoundHandle sound, GroupHandle group, bool paused, ChannelHandle& channel);
	AudioResult Stop(ChannelHandle channel);
	AudioResult SetPaused(ChannelHandle channel, bool paused);
	AudioResult IsPlaying(ChannelHandle channel, bool& playing);
	AudioResult SetVolume(ChannelHandle channel, float volume);
	// Playback rate in frames per second of the sound (its own rate plays it as recorded).
	AudioResult SetFrequency(ChannelHandle channel, float frequency);
	AudioResult GetFrequency(ChannelHandle channel, float& frequency);
	// Gains of the sound's input channels at one output speaker.
	AudioResult SetSpeakerLevels(ChannelHandle channel, int speaker, std::span<const float> levels);
	AudioResult SetLoopCount(ChannelHandle channel, int loopCount);
	AudioResult SetPosition(ChannelHandle channel, uint32_t milliseconds);
	AudioResult GetPosition(ChannelHandle channel, uint32_t& milliseconds);
	AudioResult SetEndCallback(ChannelHandle channel, ChannelEndCallback callback, void* user);
	// Moves the channel into another group (it keeps playing where it is).
	AudioResult SetChannelGroup(ChannelHandle channel, GroupHandle group);
	// Appends an effect to the channel's own chain, run over the channel alone before it joins its group. The mixer
	// holds it until it is removed, the channel ends or the system closes, and the render pass has let go of it.
	AudioResult AddChannelEffect(ChannelHandle channel, std::shared_ptr<IAudioEffect> effect);
	AudioResult RemoveChannelEffect(ChannelHandle channel, IAudioEffect* effect);

	// ---- Groups (the master group exists from Init on)
	GroupHandle GetMasterGroup();
	AudioResult CreateGroup(GroupHandle parent, GroupHandle& group);
	// Hangs the group under another parent. InvalidParam for the master group or a parent inside the group itself.
	AudioResult SetGroupParent(GroupHandle group, GroupHandle parent);
	// Frees a group (never the master): its channels and sub-groups move to its parent, its effects are dropped.
	AudioResult ReleaseGroup(GroupHandle group);
	AudioResult SetGroupVolume(GroupHandle group, float volume);
	// A paused group holds every channel under it, in its sub-groups too.
	AudioResult SetGroupPaused(GroupHandle group, bool paused);
	// Appends an effect to the group's chain, held as a channel's is.
	AudioResult AddGroupEffect(GroupHandle group, std::shared_ptr<IAudioEffect> effect);
	AudioResult RemoveGroupEffect(GroupHandle group, IAudioEffect* effect);

	// ---- Output
	// The tap that sees the mixed output (null: none), held while it is set and until the render pass has let go.
	void SetMixTap(std::shared_ptr<IAudioMixTap> tap);
	// The output's sample rate and speaker count once initialised (0 before).
	int GetOutputRate();
	int GetOutputChannels();

	// What SetAdvancedSettings last took.
	AdvancedSettings GetAdvancedSettings();

	// ---- Call log
	// While it is on, each call above adds a line, "SetVolume(00010001, 0.5) -> 0": the call's name, its arguments
	// and its result (handles in hexadecimal, results and enumerations as numbers). The log has a lock of its own.
	void SetCallLog(bool on);
	std::vector<std::string> GetCalls() const;
	void ClearCalls();

	struct State;

private:
	std::unique_ptr<State> m_state;
};

} // namespace Mix
