// Movie decoding through FFmpeg: a movie in a container and codecs FFmpeg reads (Matroska with MPEG-4 Part 2 video and
// PCM sound, as our tool writes them, or any other FFmpeg recognises), opened from a file or from a block of memory
// (read through a custom I/O context, never copied), decoded a frame at a time into planes the caller gives:
// luma Y at the picture's size and chroma Cr and Cb at the chroma size, eight bits a sample, untouched by any colour
// conversion (the movie effect's shader converts when the frame is drawn). Pictures in another pixel layout than
// 4:2:0 planar are refused at the open. The sound, when the movie has one, is decoded whole on request as
// interleaved float frames at its own rate and channel count.
//
// Frames are numbered from 1 like the player counts them; the frame rate is the stream's own or the one the caller
// asks for. Seeking goes to the key frame at or before the wanted frame and decodes forward to it, so the next
// DecodeFrame delivers exactly that frame.
//
// A decoder is used by one thread at a time. Bad data is a returned error (GetError, and a line of context in
// GetErrorText), never a crash; FFmpeg's own log lines are silenced. FFmpeg's libraries are loaded at the first
// open: a machine without them fails every open with DecodeError::Unavailable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/ffmpeg_decoder.h"

namespace Host
{

// Where a decoded picture goes: three planes with their row pitches in bytes. Each plane must hold at least
// pitch × rows bytes (rows = the picture's height for Y, the chroma height for Cr and Cb).
struct SMoviePlanes
{
	uint8_t* y = nullptr;
	uint8_t* cr = nullptr;
	uint8_t* cb = nullptr;
	int yPitch = 0;
	int cPitch = 0;
};

struct SMovieInfo
{
	int width = 0; // the Y plane
	int height = 0;
	int chromaWidth = 0; // the Cr and Cb planes
	int chromaHeight = 0;
	double framesPerSecond = 0.0; // the stream's own rate
	uint32_t frameCount = 0;      // 0 when the container does not say
	int audioChannels = 0;        // 0: no sound
	int audioSampleRate = 0;
};

class IMovieDecoder
{
public:
	virtual ~IMovieDecoder() = default;
	virtual const SMovieInfo& GetInfo() const = 0;
	// Decodes the next picture into `planes` and answers its frame number (1-based); 0 at the end of the movie,
	// -1 on a failure that GetError names.
	virtual int DecodeFrame(const SMoviePlanes& planes) = 0;
	// The whole sound track (interleaved float frames; empty when the movie has none), decoded apart from the
	// pictures; the next DecodeFrame then delivers frame 1. False on a failure.
	virtual bool DecodeAudioTrack(std::vector<float>& frames) = 0;
	// The next DecodeFrame delivers frame `frame` (1-based; past the end clamps to the last). False on a failure.
	virtual bool SeekFrame(uint32_t frame) = 0;
	virtual DecodeError GetError() const = 0;
	// The failure with its context ("frame 12: invalid data"), empty while there was none.
	virtual const std::string& GetErrorText() const = 0;
};

// Opens the movie file at `path`.
std::unique_ptr<IMovieDecoder> OpenMovieFile(const std::string& path, DecodeError& error, std::string& text);
// Opens the movie in `bytes`, which must outlive the decoder (FFmpeg reads it in place).
std::unique_ptr<IMovieDecoder> OpenMovieMemory(std::span<const uint8_t> bytes, DecodeError& error, std::string& text);

// Writing a movie (our tool and tests): pictures in 4:2:0 planes and an optional sound, encoded as MPEG-4 Part 2 video
// and 16-bit PCM sound in Matroska. False with `text` set when an encoder or the container refuses.
struct SMovieToWrite
{
	int width = 0; // even
	int height = 0;
	int framesPerSecond = 30;
	// One picture per frame: Y (width × height) then Cr and Cb (each width/2 × height/2), packed.
	std::vector<std::vector<uint8_t>> pictures;
	int audioChannels = 0; // 0: no sound
	int audioSampleRate = 0;
	std::vector<float> audio; // interleaved
};
bool EncodeMovie(const SMovieToWrite& movie, std::vector<uint8_t>& bytes, std::string& text);

} // namespace Host
