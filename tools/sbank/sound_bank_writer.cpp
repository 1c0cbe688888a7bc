// Our sound banks: synthesised tones packed as WAV payloads, with the big-endian index beside them.
#include "sound_bank_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "core/crc.h"

namespace Tools
{

namespace
{

// Only the low 16 bits are written; the casts drop the rest, so signed values may be passed in
// their two's complement form.
void PutLe16(std::vector<uint8_t>& out, uint32_t value)
{
	out.push_back(static_cast<uint8_t>(value));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value)
{
	PutLe16(out, value & 0xFFFF);
	PutLe16(out, value >> 16);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(static_cast<uint8_t>(value >> shift));
}

// Overwrites four bytes that must already exist; BuildSoundBank uses it to fill the table it has
// reserved.
void SetBe32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// RIFF header and "fmt " chunk; the caller appends the rest of the chunks.
void PutWavHeader(std::vector<uint8_t>& out, uint16_t format, int sampleRate, int channels, uint32_t byteRate,
                  uint16_t blockAlign, uint16_t bits, const std::vector<uint8_t>& extra)
{
	// The four zero bytes after RIFF hold the place of the file size, which FinishRiff fills in
	// once all chunks are appended.
	out.insert(out.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
	// Plain PCM has a 16-byte format chunk. Extra bytes add themselves and their own 2-byte
	// length: the 2 extra bytes of IMA ADPCM make it 20.
	PutLe32(out, static_cast<uint32_t>(16 + (extra.empty() ? 0 : 2 + extra.size())));
	PutLe16(out, format);
	PutLe16(out, static_cast<uint32_t>(channels));
	PutLe32(out, static_cast<uint32_t>(sampleRate));
	PutLe32(out, byteRate);
	PutLe16(out, blockAlign);
	PutLe16(out, bits);
	if (!extra.empty())
	{
		PutLe16(out, static_cast<uint32_t>(extra.size()));
		out.insert(out.end(), extra.begin(), extra.end());
	}
}

// Must be called last, since it takes the size from the finished buffer. The count leaves out the
// RIFF tag and the size field itself: a file of 244 bytes stores 236.
void FinishRiff(std::vector<uint8_t>& out)
{
	const auto size = static_cast<uint32_t>(out.size() - 8);
	for (int i = 0; i < 4; ++i)
		out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
}

// How far each 4-bit code moves the step index. Bit 3 is only the sign, so both halves are alike:
// small differences lower the index by 1, large ones raise it by up to 8.
constexpr int kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// The standard IMA step sizes, which a decoder must share; the index into them stays within 0 to
// 88.
constexpr int kImaStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// What the decoder will also know at this point of the stream: its last output sample and its
// place in the step table. There is one per channel.
struct ImaState
{
	int predictor = 0;
	int index = 0;
};

// Codes one sample as a sign and three bits worth a whole, a half and a quarter step. From
// predictor 0 and index 0 (step 7), sample 20 sets all three bits: delta is 0 + 7 + 3 + 1 = 11,
// the code is 7, the predictor becomes 11 and the index 8, so the next step is 16.
uint8_t EncodeIma(ImaState& state, int sample)
{
	const int step = kImaStepTable[state.index];
	int diff = sample - state.predictor;
	uint8_t code = 0;
	if (diff < 0)
	{
		code = 8;
		diff = -diff;
	}
	// The decoder adds an eighth of a step to each difference, so delta starts with it to match.
	int delta = step >> 3;
	if (diff >= step)
	{
		code |= 4;
		diff -= step;
		delta += step;
	}
	if (diff >= step >> 1)
	{
		code |= 2;
		diff -= step >> 1;
		delta += step >> 1;
	}
	if (diff >= step >> 2)
	{
		code |= 1;
		delta += step >> 2;
	}
	// The predictor follows the decoder's result, not the true sample, so rounding errors are
	// corrected by the next codes instead of adding up.
	state.predictor = std::clamp(state.predictor + ((code & 8) != 0 ? -delta : delta), -32768, 32767);
	state.index = std::clamp(state.index + kImaIndexTable[code], 0, 88);
	return code;
}

} // namespace

std::vector<int16_t> SynthesiseTone(const SubSoundRecipe& recipe)
{
	const auto frames = static_cast<size_t>(std::max(0.0f, recipe.seconds) * static_cast<float>(recipe.sampleRate));
	// A hundredth of a second in frames: 220 at 22050 Hz. At least 1, because it is a divisor
	// below.
	const size_t fade = std::max<size_t>(1, static_cast<size_t>(recipe.sampleRate / 100));
	std::vector<int16_t> samples;
	samples.reserve(frames * static_cast<size_t>(recipe.channels));
	for (size_t i = 0; i < frames; ++i)
	{
		// Rises from 0 over the fade and falls to 1/fade on the last frame. In a sound shorter
		// than two fades the ramps cross before reaching 1, and the smaller one counts.
		const double envelope = std::min({1.0, static_cast<double>(i) / static_cast<double>(fade),
		                                  static_cast<double>(frames - i) / static_cast<double>(fade)});
		const double phase = 2.0 * std::numbers::pi * recipe.frequency * static_cast<double>(i) / recipe.sampleRate;
		for (int c = 0; c < recipe.channels; ++c)
		{
			// The second channel a fifth above, so stereo is audibly two channels.
			const double value = std::sin(c == 0 ? phase : phase * 1.5) * envelope * 0.5;
			samples.push_back(static_cast<int16_t>(std::lround(value * 32767.0)));
		}
	}
	return samples;
}

bool ParseTune(const std::string& text, float seconds, std::vector<TuneNote>& tune, std::string& error)
{
	tune.clear();
	// Notes are checked against the length of the sound, so the caller must know the seconds
	// before it parses the tune.
	const double limitMs = static_cast<double>(seconds) * 1000.0;
	size_t start = 0;
	int line = 0;
	while (start < text.size())
	{
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		const std::string row = text.substr(start, end - start);
		start = end + 1;
		// Blank and comment lines are counted too, so the number in an error is the line's place
		// in the text.
		++line;
		// The first test also guards the second: a row with no visible character never reaches the
		// indexing.
		if (row.find_first_not_of(" \t\r") == std::string::npos || row[row.find_first_not_of(" \t")] == '#')
			continue;
		TuneNote note;
		char extra = 0;
		// Exactly three conversions must succeed; a fourth means trailing text. The space before
		// %c skips a carriage return, so Windows line ends pass. The frequency test is written as
		// a negated range so that NaN fails it. In a 2 second sound "1500 500 440" ends at the
		// limit and is accepted; a length of 501 is refused.
		if (std::sscanf(row.c_str(), "%d %d %f %c", &note.startMs, &note.lengthMs, &note.frequency, &extra) != 3 ||
		    note.startMs < 0 || note.lengthMs <= 0 || !(note.frequency >= 20.0f && note.frequency <= 20000.0f) ||
		    static_cast<double>(note.startMs) + note.lengthMs > limitMs)
		{
			error = "tune line " + std::to_string(line) + " is no note inside the sound (\"" + row + "\")";
			tune.clear();
			return false;
		}
		tune.push_back(note);
	}
	// A text of only comments and blank lines is an error as well, because an empty tune in a
	// recipe means the plain tone.
	if (tune.empty())
	{
		error = "the tune has no notes";
		return false;
	}
	return true;
}

std::vector<int16_t> SynthesiseTune(const SubSoundRecipe& recipe)
{
	const auto frames = static_cast<size_t>(std::max(0.0f, recipe.seconds) * static_cast<float>(recipe.sampleRate));
	const auto channels = static_cast<size_t>(recipe.channels);
	// Notes may overlap, so they are summed as doubles and turned to 16 bits only once all are in.
	std::vector<double> mix(frames * channels, 0.0);
	const double rate = recipe.sampleRate;
	for (const TuneNote& note : recipe.tune)
	{
		// A start of 500 ms at 22050 Hz is frame 11025.
		const auto first = static_cast<size_t>(static_cast<double>(note.startMs) * rate / 1000.0);
		const auto count = static_cast<size_t>(static_cast<double>(note.lengthMs) * rate / 1000.0);
		const size_t attack = std::max<size_t>(1, static_cast<size_t>(rate / 200.0));
		// The second condition cuts a note off at the end of the mix, so no write goes past the
		// buffer.
		for (size_t i = 0; i < count && first + i < frames; ++i)
		{
			// Time runs from the note's own start, so each note begins at phase zero with its
			// decay unspent; after one second the decay has brought it to about 5 percent.
			const double t = static_cast<double>(i) / rate;
			// A quick attack, an exponential decay and a short release at the note's end.
			const double envelope = std::min({1.0, static_cast<double>(i) / static_cast<double>(attack),
			                                  static_cast<double>(count - i) / static_cast<double>(attack)}) *
			                        std::exp(-3.0 * t);
			const double phase = 2.0 * std::numbers::pi * note.frequency * t;
			for (size_t c = 0; c < channels; ++c)
			{
				// The first channel adds a weaker overtone an octave up; the second plays a pure
				// sine at half the frequency.
				const double tone = c == 0 ? std::sin(phase) + 0.3 * std::sin(2.0 * phase) : std::sin(phase * 0.5);
				// One note peaks below 1.3 * 0.25 = 0.325, so three can sound at once without
				// reaching the clamp below.
				mix[(first + i) * channels + c] += tone * envelope * 0.25;
			}
		}
	}
	const size_t fade = std::max<size_t>(1, static_cast<size_t>(recipe.sampleRate / 100));
	std::vector<int16_t> samples(mix.size());
	for (size_t i = 0; i < frames; ++i)
	{
		const double envelope = std::min({1.0, static_cast<double>(i) / static_cast<double>(fade),
		                                  static_cast<double>(frames - i) / static_cast<double>(fade)});
		for (size_t c = 0; c < channels; ++c)
		{
			// Many notes together can exceed full scale; without the clamp the cast to 16 bits
			// would wrap them to wrong values.
			const double value = std::clamp(mix[i * channels + c] * envelope, -1.0, 1.0);
			samples[i * channels + c] = static_cast<int16_t>(std::lround(value * 32767.0));
		}
	}
	return samples;
}

std::vector<uint8_t> MakeWavPcm16(const std::vector<int16_t>& samples, int sampleRate, int channels)
{
	std::vector<uint8_t> out;
	PutWavHeader(out, 1, sampleRate, channels, static_cast<uint32_t>(sampleRate * channels * 2),
	             static_cast<uint16_t>(channels * 2), 16, {});
	out.insert(out.end(), {'d', 'a', 't', 'a'});
	PutLe32(out, static_cast<uint32_t>(samples.size() * 2));
	for (int16_t sample : samples)
		PutLe16(out, static_cast<uint16_t>(sample));
	FinishRiff(out);
	return out;
}

std::vector<uint8_t> MakeWavImaAdpcm(const std::vector<int16_t>& samples, int sampleRate, int channels)
{
	constexpr int kBlockBytesPerChannel = 512;
	// Mono gives blocks of 512 bytes and stereo 1024. Both hold 1017 samples per channel: one in
	// the header and 127 groups of 8.
	const int blockAlign = kBlockBytesPerChannel * channels;
	// A block: per channel a 4-byte header holding the first sample, then 4-byte groups of 8 samples per channel.
	const int samplesPerBlock = (blockAlign - 4 * channels) * 8 / (4 * channels) + 1;
	const size_t frames = samples.size() / static_cast<size_t>(channels);
	std::vector<uint8_t> extra;
	// The format's extra field tells the decoder how many samples per channel each block holds.
	PutLe16(extra, static_cast<uint32_t>(samplesPerBlock));
	std::vector<uint8_t> out;
	PutWavHeader(out, 0x11, sampleRate, channels,
	             static_cast<uint32_t>(static_cast<int64_t>(sampleRate) * blockAlign / samplesPerBlock),
	             static_cast<uint16_t>(blockAlign), 4, extra);
	// The fact chunk carries the true frame count, since the data itself is padded to whole
	// blocks.
	out.insert(out.end(), {'f', 'a', 'c', 't'});
	PutLe32(out, 4);
	PutLe32(out, static_cast<uint32_t>(frames));
	out.insert(out.end(), {'d', 'a', 't', 'a'});
	const size_t dataSizeAt = out.size();
	PutLe32(out, 0);
	std::vector<ImaState> states(static_cast<size_t>(channels));
	// Past the end it gives silence, which fills up the last block.
	auto sampleAt = [&](size_t frame, int channel) -> int
	{ return frame < frames ? samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)] : 0; };
	for (size_t start = 0; start < frames; start += static_cast<size_t>(samplesPerBlock))
	{
		for (int c = 0; c < channels; ++c)
		{
			ImaState& state = states[static_cast<size_t>(c)];
			// Each block starts from an exact sample, so a decoder can begin at any block. The
			// step index is not reset but carried over from the block before, and is stored in the
			// header.
			state.predictor = sampleAt(start, c);
			PutLe16(out, static_cast<uint16_t>(static_cast<int16_t>(state.predictor)));
			out.push_back(static_cast<uint8_t>(state.index));
			out.push_back(0);
		}
		for (int group = 0; group < (samplesPerBlock - 1) / 8; ++group)
			for (int c = 0; c < channels; ++c)
				for (int pair = 0; pair < 4; ++pair)
				{
					// The 1 skips the sample already held in the block header.
					const size_t frame = start + 1 + static_cast<size_t>(group * 8 + pair * 2);
					ImaState& state = states[static_cast<size_t>(c)];
					// The earlier sample goes in the low half of the byte. The two calls must run
					// in this order, as the second starts from the state the first leaves.
					const uint8_t low = EncodeIma(state, sampleAt(frame, c));
					const uint8_t high = EncodeIma(state, sampleAt(frame + 1, c));
					out.push_back(static_cast<uint8_t>(low | (high << 4)));
				}
	}
	// The 4 bytes taken off are the size field itself.
	const auto dataSize = static_cast<uint32_t>(out.size() - dataSizeAt - 4);
	for (int i = 0; i < 4; ++i)
		out[dataSizeAt + static_cast<size_t>(i)] = static_cast<uint8_t>(dataSize >> (8 * i));
	FinishRiff(out);
	return out;
}

std::vector<uint8_t> MakeSubSoundPayload(const SubSoundRecipe& recipe)
{
	// A tune takes precedence, and the recipe's own frequency is then not used.
	const std::vector<int16_t> samples = recipe.tune.empty() ? SynthesiseTone(recipe) : SynthesiseTune(recipe);
	switch (recipe.coding)
	{
	case SubSoundCoding::Pcm16:
		return MakeWavPcm16(samples, recipe.sampleRate, recipe.channels);
	case SubSoundCoding::ImaAdpcm:
		return MakeWavImaAdpcm(samples, recipe.sampleRate, recipe.channels);
	case SubSoundCoding::OggVorbis:
		return MakeOggVorbis(samples, recipe.sampleRate, recipe.channels);
	}
	// Reached only for a coding outside the enum; BuildSoundBank reports the empty payload as an
	// error.
	return {};
}

// Runs in two passes: all recipes are checked and encoded first, and only then is the output
// touched, so a refusal leaves it as it was.
bool BuildSoundBank(const std::vector<SubSoundRecipe>& sounds, SoundBank& out, std::string& error)
{
	std::set<uint32_t> ids;
	std::vector<std::vector<uint8_t>> payloads;
	for (const SubSoundRecipe& sound : sounds)
	{
		if (sound.name.empty() || sound.channels < 1 || sound.channels > 2 || sound.sampleRate < 1000 ||
		    sound.sampleRate > 192000)
		{
			error = "sub-sound \"" + sound.name + "\": a name, 1 or 2 channels and a rate of 1000 to 192000 Hz";
			return false;
		}
		// The index stores only checksums, so two different names with the same checksum are
		// refused just like a repeated name.
		if (!ids.insert(Crc::GenerateChecksumValue(sound.name.c_str())).second)
		{
			error = "sub-sound \"" + sound.name + "\": its name checksum is used twice";
			return false;
		}
		payloads.push_back(MakeSubSoundPayload(sound));
		if (payloads.back().empty())
		{
			error = "sub-sound \"" + sound.name + "\": the encoder refused its format";
			return false;
		}
	}
	out.bank.clear();
	// gcc 12 warns falsely that inserting into the emptied vector writes past its end (its bug 106199); it allocates
	// first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
	out.bank.insert(out.bank.end(), {'Z', 'S', 'B', '1'});
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
	PutBe32(out.bank, static_cast<uint32_t>(payloads.size()));
	const size_t tableAt = out.bank.size();
	// The table's space is reserved before any payload goes in, so offsets count from the start of
	// the file. With two sounds the table covers bytes 8 to 23 and the first payload starts at 24;
	// if that is 100 bytes long, the second starts at 124.
	out.bank.resize(tableAt + 8 * payloads.size());
	for (size_t i = 0; i < payloads.size(); ++i)
	{
		// The offset is the bank's size before this payload is appended, so it must be stored
		// first.
		SetBe32(out.bank, tableAt + 8 * i, static_cast<uint32_t>(out.bank.size()));
		SetBe32(out.bank, tableAt + 8 * i + 4, static_cast<uint32_t>(payloads[i].size()));
		out.bank.insert(out.bank.end(), payloads[i].begin(), payloads[i].end());
	}
	out.index.clear();
	PutBe32(out.index, static_cast<uint32_t>(sounds.size()));
	// The index holds the bank's final length, so it is built after the bank.
	PutBe32(out.index, static_cast<uint32_t>(out.bank.size()));
	for (size_t i = 0; i < sounds.size(); ++i)
	{
		PutBe32(out.index, Crc::GenerateChecksumValue(sounds[i].name.c_str()));
		// Payloads were added in the order of the sounds, so the same number finds the entry in
		// the bank's table.
		PutBe32(out.index, static_cast<uint32_t>(i));
		PutBe32(out.index, 0);
		PutBe32(out.index, static_cast<uint32_t>(sounds[i].sampleRate));
		PutBe32(out.index, 0);
	}
	return true;
}

} // namespace Tools
