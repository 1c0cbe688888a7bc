// Decoding a whole sound file held in memory (WAV with 16-bit PCM or IMA ADPCM, Ogg Vorbis: whatever the stream
// decoder recognises by its contents) into interleaved float frames, for sounds that are played from memory rather
// than streamed.
//
// Any thread; the bytes are only read during the call. Bad data is a returned result, never a crash: Format for
// bytes that are no sound we decode, OutOfMemory for a sound longer than kMaxDecodedSamples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mixer/audio.h"

namespace Mix
{

// The most float samples (frames times channels) one decoded sound may hold: 16 Mi samples, about three minutes
// of 48 kHz stereo. Sounds played from memory are short; a longer one belongs in a stream set.
inline constexpr size_t kMaxDecodedSamples = size_t{16} << 20;

struct SDecodedSound
{
	std::vector<float> samples; // interleaved
	int channels = 0;
	int sampleRate = 0;
};

AudioResult DecodeSoundFile(std::span<const uint8_t> bytes, SDecodedSound& out);

} // namespace Mix
