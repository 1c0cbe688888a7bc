// The mixer's vocabulary: result codes, handles, the file callbacks through which streams are read, stream
// settings, and the two interfaces a caller plugs into the mixer (mixer/audio_mixer.h): an effect in a channel's or
// a group's chain, and a tap that sees the mixed output.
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
	// The file is opened at once, but its decoder is made and its ring filled on the mixer's opening thread:
	// CreateStream answers without waiting for them, with the sound Loading (GetOpenState) until an Update finds
	// the open done (on the no-sound output, the first Update after it, which waits for it). A decoder that cannot
	// be made then leaves the sound in Error with the reason.
	bool openInBackground = false;
	// Frames decoded ahead of the play position; 0 takes the system's stream buffer size (SetStreamBufferSize). Either
	// way at least what the device's queued blocks need, and at most kMaxDecodeBufferFrames.
	uint32_t decodeBufferFrames = 0;
};
inline constexpr uint32_t kMaxDecodeBufferFrames = 1u << 20;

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

// An effect in a channel's or a group's chain: processes the sum in place, `frames` interleaved frames of
// `channels`. Process runs on the device's thread, which must not wait: it takes no lock shared with another
// thread and allocates nothing. SetFormat runs on the caller's thread when the effect joins a chain, before the
// device's thread sees it: what Process needs for that format (delay lines, per-channel state) is made there.
// The mixer holds the effect while a chain has it, so the device's thread never runs an effect already freed.
class IAudioEffect
{
public:
	virtual ~IAudioEffect() = default;
	virtual void SetFormat(int /*channels*/, int /*sampleRate*/) {}
	virtual void Process(float* frames, int frameCount, int channels, int sampleRate) = 0;
};

// Sees each block of mixed output before the device does (interleaved, the output's speaker count), on the
// device's thread: like an effect's Process it must not wait or allocate.
class IAudioMixTap
{
public:
	virtual ~IAudioMixTap() = default;
	virtual void OnMixed(std::span<const float> frames, int channels) = 0;
};

} // namespace Mix
