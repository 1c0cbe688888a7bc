// Mix::IAudioSystem: the mixer as the sound system calls it. One system object owns the output device,
// the sounds (whole PCM in memory, or streams read through the game's file callbacks and decoded as they play),
// the channels that play them and the tree of channel groups they are mixed through.
//
// The mixer (CAudioMixer) is the real implementation: every channel is resampled by its frequency, spread over the
// output speakers by its own speaker-gain matrix, and summed into its group; a group runs its effect chain over its
// sum and adds the result into its parent, up to the master group, which the output device takes. Sounds loop a
// given number of times; a channel that ends is retired by Update, which calls its end callback there, on the
// caller's thread.
//
// Threads: every call may come from any thread; the mixer serialises them and the device's mixing with one lock
// (LockDsp/UnlockDsp take it for a caller that needs several changes to reach the mixer together). The file
// callbacks and stream decoding run in Update, on the caller's thread, never on the device's thread, so a run on
// the null device (Host::CNullAudioDevice, a virtual clock) is exact and repeatable.
//
// The speaker modes and output kinds are the output devices' (host/audio_device.h), named here too.
//
// Result codes keep the numbers that callers test: 21 for a disk that went away, 22 for the end of a file, 54 for
// an output that refused the speaker mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/audio_device.h"

namespace Mix
{

using Host::AudioOutput;
using Host::GetSpeakerCount;
using Host::kMaxSpeakers;
using Host::SpeakerMode;

enum class AudioResult : int32_t
{
	Ok = 0,
	BadHandle = 1,           // no such sound, channel or group
	InvalidParam = 2,        // a value outside what the call takes
	NotReady = 3,            // the system is not initialised, or already is
	Format = 4,              // the data is no sound this system can decode
	NoFreeChannel = 5,       // every channel is playing
	OutOfMemory = 6,         // a buffer could not be had
	FileNotFound = 7,        // the open callback refused the name
	FileBad = 8,             // the file callbacks are not set, or a read came back wrong
	FileDiskEjected = 21,    // the medium went away under a read
	FileEof = 22,            // a read reached the end of the file (the bytes before it are good)
	OutputCreateBuffer = 54, // the output refused the speaker mode
};

const char* GetAudioResultName(AudioResult result);

// The most channels one sound may have.
inline constexpr int kMaxSoundChannels = 8;

enum class StreamBufferUnit : int32_t
{
	Milliseconds = 1,
	PcmFrames = 2,
	RawBytes = 8,
};

struct AdvancedSettings
{
	int32_t maxMpegCodecs = 0;
};

// The game's file layer as the system reads streams through it. `name` is whatever the caller gave CreateStream;
// `handle` is what the open callback gave back. Reads may answer fewer bytes than asked with FileEof.
struct AudioFileCallbacks
{
	AudioResult (*open)(const char* name, uint32_t& fileSize, void*& handle, void* user) = nullptr;
	AudioResult (*close)(void* handle, void* user) = nullptr;
	AudioResult (*read)(void* handle, void* buffer, uint32_t size, uint32_t& bytesRead, void* user) = nullptr;
	AudioResult (*seek)(void* handle, uint32_t position, void* user) = nullptr;
	void* user = nullptr;
};

// How a stream's bytes are laid out: raw 16-bit little-endian PCM with the rate and channel count given, or a
// container that the decoder recognises by its contents.
enum class StreamFormat : uint8_t
{
	Pcm16,
	Container,
};

struct StreamSettings
{
	StreamFormat format = StreamFormat::Container;
	int32_t sampleRate = 0; // Pcm16 only
	int32_t channels = 0;   // Pcm16 only
	int32_t loopCount = 0;  // 0 plays once, n plays n + 1 times, -1 forever
};

enum class OpenState : int32_t
{
	Ready = 0,
	Loading = 1,
	Error = 2,
};

// Handles are never 0; a released object's handle stays invalid.
using SoundHandle = uint32_t;
using ChannelHandle = uint32_t;
using GroupHandle = uint32_t;

// Called by Update for a channel that ended by itself (not one that was stopped).
using ChannelEndCallback = void (*)(ChannelHandle channel, void* user);

// An effect in a group's chain: processes the group's sum in place, `frames` interleaved frames of `channels`.
// Runs on the device's thread under the mixer's lock.
class IAudioEffect
{
public:
	virtual ~IAudioEffect() = default;
	virtual void Process(float* frames, int frameCount, int channels, int sampleRate) = 0;
};

// Sees each block of mixed output before the device does (interleaved, the output's speaker count).
class IAudioMixTap
{
public:
	virtual ~IAudioMixTap() = default;
	virtual void OnMixed(std::span<const float> frames, int channels) = 0;
};

class IAudioSystem
{
public:
	virtual ~IAudioSystem() = default;

	// ---- Set-up, before Init (the output, speaker mode and buffer sizes are fixed by Init).
	virtual int GetNumDrivers() = 0;
	virtual AudioResult SetOutput(AudioOutput output) = 0;
	virtual AudioOutput GetOutput() = 0;
	// The speaker mode the machine's own settings choose for the driver.
	virtual SpeakerMode GetDriverSpeakerMode(int driver) = 0;
	virtual AudioResult SetSpeakerMode(SpeakerMode mode) = 0;
	virtual SpeakerMode GetSpeakerMode() = 0;
	// The mixing block in frames and the number of blocks the device keeps queued.
	virtual void GetDspBufferSize(uint32_t& length, int& count) = 0;
	virtual AudioResult SetDspBufferSize(uint32_t length, int count) = 0;
	virtual AudioResult SetAdvancedSettings(const AdvancedSettings& settings) = 0;
	// Opens the output with `maxChannels` channels. OutputCreateBuffer when the device refuses the speaker mode;
	// the system then stays uninitialised and may be initialised again.
	virtual AudioResult Init(int maxChannels) = 0;
	virtual AudioResult Close() = 0;
	// Reads through the callbacks happen in multiples of `blockAlign` bytes at positions aligned to it.
	virtual AudioResult SetFileSystem(const AudioFileCallbacks& callbacks, uint32_t blockAlign) = 0;
	virtual void GetStreamBufferSize(uint32_t& size, StreamBufferUnit& unit) = 0;
	virtual AudioResult SetStreamBufferSize(uint32_t size, StreamBufferUnit unit) = 0;
	// Refills the streams, retires the channels that ended and calls their end callbacks.
	virtual AudioResult Update() = 0;
	virtual void LockDsp() = 0;
	virtual void UnlockDsp() = 0;

	// ---- Sounds
	// A sound of `frameCount` interleaved float frames, copied.
	virtual AudioResult CreateSound(std::span<const float> samples, int channels, int sampleRate, int loopCount,
	                                SoundHandle& sound) = 0;
	// A stream opened through the file callbacks. A refused open or an undecodable file fails here; the sound's
	// open state then reads Error with the result.
	virtual AudioResult CreateStream(const char* name, const StreamSettings& settings, SoundHandle& sound) = 0;
	// Stops the channels that play it and frees it.
	virtual AudioResult ReleaseSound(SoundHandle sound) = 0;
	virtual AudioResult GetOpenState(SoundHandle sound, OpenState& state, AudioResult& lastResult) = 0;
	virtual AudioResult GetLength(SoundHandle sound, uint32_t& milliseconds) = 0;

	// ---- Channels
	virtual AudioResult PlaySound(SoundHandle sound, GroupHandle group, bool paused, ChannelHandle& channel) = 0;
	virtual AudioResult Stop(ChannelHandle channel) = 0;
	virtual AudioResult SetPaused(ChannelHandle channel, bool paused) = 0;
	virtual AudioResult IsPlaying(ChannelHandle channel, bool& playing) = 0;
	virtual AudioResult SetVolume(ChannelHandle channel, float volume) = 0;
	// Playback rate in frames per second of the sound (its own rate plays it as recorded).
	virtual AudioResult SetFrequency(ChannelHandle channel, float frequency) = 0;
	virtual AudioResult GetFrequency(ChannelHandle channel, float& frequency) = 0;
	// Gains of the sound's input channels at one output speaker.
	virtual AudioResult SetSpeakerLevels(ChannelHandle channel, int speaker, std::span<const float> levels) = 0;
	virtual AudioResult SetLoopCount(ChannelHandle channel, int loopCount) = 0;
	virtual AudioResult SetPosition(ChannelHandle channel, uint32_t milliseconds) = 0;
	virtual AudioResult GetPosition(ChannelHandle channel, uint32_t& milliseconds) = 0;
	virtual AudioResult SetEndCallback(ChannelHandle channel, ChannelEndCallback callback, void* user) = 0;
	// Moves the channel into another group (it keeps playing where it is).
	virtual AudioResult SetChannelGroup(ChannelHandle channel, GroupHandle group) = 0;
	// Appends an effect to the channel's own chain, run over the channel alone before it joins its group; the caller
	// keeps the effect alive until it is removed, the channel ends or the system closes.
	virtual AudioResult AddChannelEffect(ChannelHandle channel, IAudioEffect* effect) = 0;
	virtual AudioResult RemoveChannelEffect(ChannelHandle channel, IAudioEffect* effect) = 0;

	// ---- Groups (the master group exists from Init on)
	virtual GroupHandle GetMasterGroup() = 0;
	virtual AudioResult CreateGroup(GroupHandle parent, GroupHandle& group) = 0;
	// Hangs the group under another parent. InvalidParam for the master group or a parent inside the group itself.
	virtual AudioResult SetGroupParent(GroupHandle group, GroupHandle parent) = 0;
	// Frees a group (never the master): its channels and sub-groups move to its parent, its effects are dropped.
	virtual AudioResult ReleaseGroup(GroupHandle group) = 0;
	virtual AudioResult SetGroupVolume(GroupHandle group, float volume) = 0;
	// A paused group holds every channel under it, in its sub-groups too.
	virtual AudioResult SetGroupPaused(GroupHandle group, bool paused) = 0;
	// Appends an effect to the group's chain; the caller keeps it alive until it is removed or the system closes.
	virtual AudioResult AddGroupEffect(GroupHandle group, IAudioEffect* effect) = 0;
	virtual AudioResult RemoveGroupEffect(GroupHandle group, IAudioEffect* effect) = 0;

	// ---- Output
	virtual void SetMixTap(IAudioMixTap* tap) = 0;
	// The output's sample rate and speaker count once initialised (0 before).
	virtual int GetOutputRate() = 0;
	virtual int GetOutputChannels() = 0;
};

} // namespace Mix
