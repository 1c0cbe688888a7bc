// Writes our sound banks: a bank file of sub-sounds and its big-endian index.
//
// Bank (".fsb.<platform>"): "ZSB1", the sub-sound count, then per sub-sound its byte offset and length from the
// start of the file (all big-endian u32), then the payloads, each a whole file the decoder knows by its contents: WAV
// (16-bit PCM or IMA ADPCM) or Ogg Vorbis. Index (".dat.<platform>"): the entry count, the bank's length, then 20 bytes
// per entry: name checksum, sub-sound index, 0, frequency, 0 (all big-endian u32).
//
// The audio is synthesised here: sine tones with a short fade in and out, or a tune of such notes, nothing taken from
// elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tools
{

enum class SubSoundCoding : uint8_t
{
	Pcm16,
	ImaAdpcm,
	OggVorbis,
};

// One note of a tune: when it starts and how long it sounds (ms), and its pitch.
struct TuneNote
{
	int startMs = 0;
	int lengthMs = 0;
	float frequency = 0.0f;
};

struct SubSoundRecipe
{
	std::string name; // the stream's name; the index holds its checksum
	SubSoundCoding coding = SubSoundCoding::Pcm16;
	int sampleRate = 22050;
	int channels = 1;
	float seconds = 1.0f;
	float frequency = 440.0f; // of the tone
	// When not empty the sub-sound is this tune instead of the tone.
	std::vector<TuneNote> tune = {};
};

// Reads a tune: one note a line, "<start ms> <length ms> <frequency Hz>"; blank lines and lines beginning with '#'
// are skipped. False with the line's number in `error` (and `tune` empty) for anything else, or a note that is not
// inside `seconds`.
bool ParseTune(const std::string& text, float seconds, std::vector<TuneNote>& tune, std::string& error);
// The tune's notes mixed (a plucked decay on each, the second channel an octave lower), faded in and out over 10 ms.
std::vector<int16_t> SynthesiseTune(const SubSoundRecipe& recipe);

// Mono or stereo 16-bit samples of a tone (interleaved), faded in and out over 10 ms.
std::vector<int16_t> SynthesiseTone(const SubSoundRecipe& recipe);
std::vector<uint8_t> MakeWavPcm16(const std::vector<int16_t>& samples, int sampleRate, int channels);
// IMA ADPCM in WAV blocks of 512 bytes per channel.
std::vector<uint8_t> MakeWavImaAdpcm(const std::vector<int16_t>& samples, int sampleRate, int channels);

// Ogg Vorbis (libvorbisenc, variable bit rate); empty when the encoder refuses the format.
std::vector<uint8_t> MakeOggVorbis(const std::vector<int16_t>& samples, int sampleRate, int channels);
// The payload of one sub-sound in its coding: what a bank holds, or a sound file of its own.
std::vector<uint8_t> MakeSubSoundPayload(const SubSoundRecipe& recipe);

struct SoundBank
{
	std::vector<uint8_t> bank;
	std::vector<uint8_t> index;
};

// The bank and index of the sub-sounds, in the order given. Names must be unique.
bool BuildSoundBank(const std::vector<SubSoundRecipe>& sounds, SoundBank& out, std::string& error);

} // namespace Tools
