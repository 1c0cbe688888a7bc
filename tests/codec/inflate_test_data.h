// Inputs for the DEFLATE decoder tests: sample data, a bit writer for
// hand-made streams and zlib (raw, windowBits -15) as the reference coder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace InflateTest
{

using Bytes = std::vector<uint8_t>;

inline uint32_t NextRandom(uint32_t& state)
{
	state = state * 1664525u + 1013904223u;
	return state >> 8;
}

// Text with a small vocabulary: compresses well, with matches at all
// distances.
inline Bytes MakeText(size_t size, uint32_t seed = 7)
{
	static const char* const kWords[] = {"note",     "gem",   "strum", "fret",   "highway", "star",  "power",
	                                     "whammy",   "crowd", "boss",  "battle", "career",  "venue", "song",
	                                     "encore",   "chord", "solo",  "bass",   "drum",    "light", "show",
	                                     "guitar\n", "the",   "and",   "of",     "in",      "to",    "a"};
	Bytes text;
	text.reserve(size + 16);
	uint32_t state = seed;
	while (text.size() < size)
	{
		const char* word = kWords[NextRandom(state) % (sizeof kWords / sizeof kWords[0])];
		text.insert(text.end(), word, word + std::char_traits<char>::length(word));
		text.push_back(NextRandom(state) % 11 == 0 ? ',' : ' ');
	}
	text.resize(size);
	return text;
}

inline Bytes MakeRandom(size_t size, uint32_t seed = 11)
{
	Bytes data(size);
	uint32_t state = seed;
	for (uint8_t& byte : data)
		byte = static_cast<uint8_t>(NextRandom(state));
	return data;
}

// Long runs of one byte and short periodic patterns: distances 1 to 7 and
// maximum-length matches.
inline Bytes MakeRuns(size_t size, uint32_t seed = 13)
{
	Bytes data;
	uint32_t state = seed;
	while (data.size() < size)
	{
		uint32_t period = 1 + NextRandom(state) % 7;
		uint32_t length = 20 + NextRandom(state) % 900;
		Bytes pattern(period);
		for (uint8_t& byte : pattern)
			byte = static_cast<uint8_t>(NextRandom(state));
		for (uint32_t i = 0; i < length; ++i)
			data.push_back(pattern[i % period]);
	}
	data.resize(size);
	return data;
}

// Little-endian records with slowly changing fields, like packed game data.
inline Bytes MakeRecords(size_t size, uint32_t seed = 17)
{
	Bytes data;
	uint32_t state = seed;
	uint32_t counter = 0;
	while (data.size() < size)
	{
		uint32_t fields[4] = {counter++, 0x3F800000u, NextRandom(state) % 64, 0xFFFF0000u | (counter & 0xFF)};
		for (uint32_t field : fields)
			for (int shift = 0; shift < 32; shift += 8)
				data.push_back(static_cast<uint8_t>(field >> shift));
	}
	data.resize(size);
	return data;
}

inline Bytes ZlibDeflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY)
{
	z_stream stream{};
	if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
		return {};
	Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
	stream.next_in = const_cast<Bytef*>(data.data());
	stream.avail_in = static_cast<uInt>(data.size());
	stream.next_out = out.data();
	stream.avail_out = static_cast<uInt>(out.size());
	int result = deflate(&stream, Z_FINISH);
	out.resize(stream.total_out);
	deflateEnd(&stream);
	return result == Z_STREAM_END ? out : Bytes{};
}

// zlib's verdict on a raw stream: true with the output when the stream ended
// properly within `capacity` output bytes.
inline bool ZlibInflate(const Bytes& stream, size_t capacity, Bytes& out)
{
	z_stream z{};
	if (inflateInit2(&z, -15) != Z_OK)
		return false;
	// One spare byte keeps next_out valid for an empty output.
	out.assign(capacity + 1, 0);
	z.next_in = const_cast<Bytef*>(stream.data());
	z.avail_in = static_cast<uInt>(stream.size());
	z.next_out = out.data();
	z.avail_out = static_cast<uInt>(capacity);
	int result = inflate(&z, Z_FINISH);
	out.resize(z.total_out);
	inflateEnd(&z);
	return result == Z_STREAM_END;
}

// Least-significant-bit-first writer for hand-made streams.
class BitWriter
{
public:
	void Put(uint32_t value, uint32_t bits)
	{
		for (uint32_t i = 0; i < bits; ++i)
			PutBit((value >> i) & 1u);
	}

	// A Huffman code, most significant bit first.
	void PutCode(uint32_t code, uint32_t length)
	{
		for (uint32_t i = length; i-- > 0;)
			PutBit((code >> i) & 1u);
	}

	void PutBit(uint32_t bit)
	{
		if (m_bits % 8 == 0)
			m_bytes.push_back(0);
		m_bytes.back() |= static_cast<uint8_t>(bit << (m_bits % 8));
		++m_bits;
	}

	void PutByte(uint8_t byte) { Put(byte, 8); }
	void AlignToByte() { m_bits = (m_bits + 7) / 8 * 8; }
	const Bytes& bytes() const { return m_bytes; }

private:
	Bytes m_bytes;
	size_t m_bits = 0;
};

// Canonical codes for a list of code lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
	uint32_t count[16] = {};
	for (uint8_t length : lengths)
		++count[length];
	count[0] = 0;
	uint32_t next[16] = {};
	uint32_t code = 0;
	for (uint32_t length = 1; length < 16; ++length)
	{
		code = (code + count[length - 1]) << 1;
		next[length] = code;
	}
	std::vector<uint32_t> codes(lengths.size());
	for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
		if (lengths[symbol] != 0)
			codes[symbol] = next[lengths[symbol]]++;
	return codes;
}

// Fixed-code symbols: literal/length codes and distance codes.
inline void PutFixedLiteral(BitWriter& out, uint32_t symbol)
{
	if (symbol < 144)
		out.PutCode(0x30 + symbol, 8);
	else if (symbol < 256)
		out.PutCode(0x190 + symbol - 144, 9);
	else if (symbol < 280)
		out.PutCode(symbol - 256, 7);
	else
		out.PutCode(0xC0 + symbol - 280, 8);
}

inline void PutFixedDistance(BitWriter& out, uint32_t code) { out.PutCode(code, 5); }

} // namespace InflateTest
