// Sound decoding through FFmpeg: a sound file in a container and codec that FFmpeg recognises by its contents (WAV
// with 16-bit PCM or IMA ADPCM, Ogg Vorbis, ...) read from a byte source the caller gives, decoded into interleaved
// float frames at the stream's own rate and channel count.
//
// The mixer gives its reader of the game's files as the source, so every byte FFmpeg reads goes through the game's
// file callbacks. A decoder is used by one thread at a time and reads its source only inside Open, Decode and Seek.
// Bad data is a returned error, never a crash; FFmpeg's own log lines are silenced. FFmpeg's libraries are loaded at
// the first open, not with the program; a machine without them makes every open fail with
// DecodeError::Unavailable, and GetFfmpegUnavailableReason says why.
#pragma once

#include <cstdint>
#include <memory>

namespace Host
{

// Where a decoder's bytes come from: a file with a read position.
class IDecodeSource
{
public:
	virtual ~IDecodeSource() = default;
	// Copies up to `size` bytes from the read position and moves past them; `got` is 0 at the end. False when the
	// source failed (with no bytes): the decoder then fails with DecodeError::Source, and the source knows why.
	virtual bool Read(uint8_t* buffer, uint32_t size, uint32_t& got) = 0;
	// Positions past the end clamp to it.
	virtual void Seek(uint64_t position) = 0;
	virtual uint64_t Tell() const = 0;
	virtual uint64_t GetSize() const = 0;
};

enum class DecodeError : uint8_t
{
	None,
	OutOfMemory, // a buffer could not be had
	Format,      // no sound FFmpeg decodes, or a stream that changes its layout part way
	Read,        // FFmpeg could not read the next packet while the source itself had not failed
	Source,      // a read of the source failed
	Unavailable, // FFmpeg's libraries cannot be loaded on this machine
};

class IAudioDecoder
{
public:
	virtual ~IAudioDecoder() = default;
	// Up to `maxFrames` frames: the count (0 at the end of the stream), or -1 on a failure that GetError names.
	virtual int Decode(float* output, int maxFrames) = 0;
	// Back to frame `frame` (0: the start), exactly, whatever the codec's seek granularity. False on a failure.
	virtual bool Seek(uint64_t frame) = 0;
	// Makes room for the codec's decoded frames up to `maxFrames` frames long, so that a Decode that meets one
	// allocates nothing of ours (FFmpeg's own packets and frames come from its allocator).
	virtual void Reserve(uint64_t maxFrames) = 0;
	virtual int GetChannels() const = 0;
	virtual int GetSampleRate() const = 0;
	// 0 when the stream does not say.
	virtual uint64_t GetTotalFrames() const = 0;
	// The last failure (None while there was none).
	virtual DecodeError GetError() const = 0;
};

// The decoder of the sound in `source`, which must outlive it; null with `error` set when the bytes are no sound
// of at most `maxChannels` channels that FFmpeg decodes, or when a buffer or a read failed.
std::unique_ptr<IAudioDecoder> OpenFfmpegDecoder(IDecodeSource& source, int maxChannels, DecodeError& error);

// After an open failed with DecodeError::Unavailable: the library or function that is missing, with the loader's
// reason; empty otherwise.
const char* GetFfmpegUnavailableReason();

// Starts loading FFmpeg's libraries on a thread of its own, once a run: binding them takes a few hundred
// milliseconds of the dynamic loader's work, which the first open would otherwise do on its caller's thread (the
// logo movie's open on the presenting thread held one frame that long). An open while the load is under way waits
// for it to end. The thread ends by itself; a later call does nothing.
void LoadFfmpegAhead();

} // namespace Host
