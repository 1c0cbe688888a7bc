#include "core/crc.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Crc
{

namespace
{

// Slicing by eight: kSlices[k][i] is the register after byte i followed by
// k zero bytes, so eight bytes advance the register with eight independent
// lookups.
struct SliceTables
{
	uint32_t entries[8][256];
	constexpr SliceTables() : entries{}
	{
		for (uint32_t i = 0; i < 256; ++i)
			entries[0][i] = detail::kTable.entries[i];
		for (int k = 1; k < 8; ++k)
		{
			for (uint32_t i = 0; i < 256; ++i)
			{
				uint32_t prev = entries[k - 1][i];
				entries[k][i] = (prev >> 8) ^ entries[0][prev & 0xFFu];
			}
		}
	}
};

constexpr SliceTables kSlices{};

uint64_t LoadWord(const uint8_t* bytes)
{
	uint64_t word;
	std::memcpy(&word, bytes, sizeof word);
	return word;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The name folding of eight bytes at once: 'A'-'Z' to lower case, '/' to
// a backslash; bytes from 0x80 up stay as they are.
uint64_t FoldNameWord(uint64_t word)
{
	const uint64_t low7 = word & ~kHighBits;
	const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
	const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
	const uint64_t upper = atLeastA & ~aboveZ & ~word & kHighBits;
	word ^= upper >> 2; // 0x20: the letter's lower case
	const uint64_t slash = word ^ ('/' * kOnes);
	const uint64_t isSlash = ~(((slash & ~kHighBits) + ~kHighBits) | slash) & kHighBits;
	return word ^ ((isSlash >> 7) * ('/' ^ '\\'));
}

// Eight bytes (little-endian word) through the register.
uint32_t StepWord(uint32_t h, uint64_t word)
{
	word ^= h;
	return kSlices.entries[7][word & 0xFF] ^ kSlices.entries[6][(word >> 8) & 0xFF] ^
	       kSlices.entries[5][(word >> 16) & 0xFF] ^ kSlices.entries[4][(word >> 24) & 0xFF] ^
	       kSlices.entries[3][(word >> 32) & 0xFF] ^ kSlices.entries[2][(word >> 40) & 0xFF] ^
	       kSlices.entries[1][(word >> 48) & 0xFF] ^ kSlices.entries[0][word >> 56];
}

template <bool Fold> uint32_t TableBytes(uint32_t h, const uint8_t* bytes, size_t count)
{
	for (; count >= 8; count -= 8, bytes += 8)
	{
		uint64_t word = LoadWord(bytes);
		h = StepWord(h, Fold ? FoldNameWord(word) : word);
	}
	for (; count > 0; --count, ++bytes)
		h = detail::Step(h, Fold ? detail::FoldNameByte(*bytes) : *bytes);
	return h;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZUB_CRC_CLMUL 1

// Carry-less multiplication folding (the reflected CRC-32 method of Gopal et
// al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"): four
// 16-byte lanes folded 64 bytes at a time, then into one lane, then reduced
// to 32 bits with Barrett's method (below 64 bytes, one lane folded 16 bytes
// at a time). Needs at least 16 bytes; consumes a
// multiple of 16 and returns the register after them.
template <bool Fold> __attribute__((target("pclmul,sse4.1"))) __m128i LoadLane(const uint8_t* bytes)
{
	__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
	if constexpr (Fold)
	{
		const __m128i upper =
		    _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
		v = _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
		const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
		v = _mm_add_epi8(v, _mm_and_si128(slash, _mm_set1_epi8('\\' - '/')));
	}
	return v;
}

template <bool Fold>
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulBytes(uint32_t h, const uint8_t* bytes, size_t count)
{
	const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
	const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
	const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
	const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
	const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

	__m128i x1 = _mm_xor_si128(LoadLane<Fold>(bytes), _mm_cvtsi32_si128(static_cast<int>(h)));
	if (count < 64)
	{
		bytes += 16;
		count -= 16;
	}
	else
	{
		__m128i x2 = LoadLane<Fold>(bytes + 16);
		__m128i x3 = LoadLane<Fold>(bytes + 32);
		__m128i x4 = LoadLane<Fold>(bytes + 48);
		bytes += 64;
		count -= 64;
		for (; count >= 64; count -= 64, bytes += 64)
		{
			__m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
			__m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
			__m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
			__m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
			x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
			x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
			x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
			x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
			x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), LoadLane<Fold>(bytes));
			x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), LoadLane<Fold>(bytes + 16));
			x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), LoadLane<Fold>(bytes + 32));
			x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), LoadLane<Fold>(bytes + 48));
		}
		// Four lanes into one.
		for (__m128i next : {x2, x3, x4})
		{
			__m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
			x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
			x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
		}
	}
	for (; count >= 16; count -= 16, bytes += 16)
	{
		__m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
		x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
		x1 = _mm_xor_si128(_mm_xor_si128(x1, LoadLane<Fold>(bytes)), x5);
	}
	// 128 bits to 64, then Barrett's reduction to 32.
	__m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
	x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
	x2r = _mm_srli_si128(x1, 4);
	x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2r);
	x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
	x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), poly, 0x00);
	x1 = _mm_xor_si128(x1, x2r);
	return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul()
{
	static const bool kHas = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
	return kHas;
}
#endif

// Below this the table is as fast as setting up the multiplications.
constexpr size_t kClmulMinBytes = 16;

template <bool Fold> uint32_t Bytes(uint32_t h, const uint8_t* bytes, size_t count)
{
#if defined(ZUB_CRC_CLMUL)
	if (count >= kClmulMinBytes && HasClmul())
	{
		const size_t bulk = count & ~size_t(15);
		h = ClmulBytes<Fold>(h, bytes, bulk);
		bytes += bulk;
		count -= bulk;
	}
#endif
	return TableBytes<Fold>(h, bytes, count);
}

uint32_t NameBytes(uint32_t h, const uint8_t* bytes, int count)
{
	return Bytes<true>(h, bytes, static_cast<size_t>(count));
}

uint32_t NameText(uint32_t h, const char* text)
{
	return Bytes<true>(h, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

uint32_t PlainBytes(uint32_t h, const uint8_t* bytes, int count)
{
	return Bytes<false>(h, bytes, static_cast<size_t>(count));
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

} // namespace

uint32_t CChecksum::SetFromHex(const char* text)
{
	uint32_t value = 0;
	if (text != nullptr)
	{
		for (; *text != 0; ++text)
		{
			int digit = HexDigit(*text);
			if (digit >= 0)
				value = (value << 4) | static_cast<uint32_t>(digit);
		}
	}
	m_value = value;
	return value;
}

uint32_t GenerateChecksumValue(const char* text)
{
	if (text == nullptr)
		return 0;
	return NameText(0xFFFFFFFFu, text);
}

CChecksum& GenerateChecksum(CChecksum& out, const char* text)
{
	out.SetValue(GenerateChecksumValue(text));
	return out;
}

uint32_t ChecksumNameBytes(const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return 0;
	return NameBytes(0xFFFFFFFFu, static_cast<const uint8_t*>(data), count);
}

CChecksum& ChecksumNameBytes(CChecksum& out, const void* data, int count)
{
	out.SetValue(ChecksumNameBytes(data, count));
	return out;
}

uint32_t ExtendChecksum(uint32_t seed, const char* text)
{
	if (text == nullptr)
		return seed;
	return NameText(seed, text);
}

CChecksum& ExtendChecksum(CChecksum& out, uint32_t seed, const char* text)
{
	out.SetValue(ExtendChecksum(seed, text));
	return out;
}

uint32_t ExtendChecksumBytes(uint32_t seed, const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return 0;
	return NameBytes(seed, static_cast<const uint8_t*>(data), count);
}

CChecksum& ExtendChecksumBytes(CChecksum& out, uint32_t seed, const void* data, int count)
{
	out.SetValue(ExtendChecksumBytes(seed, data, count));
	return out;
}

uint32_t ChecksumBytes(const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return 0;
	return PlainBytes(0xFFFFFFFFu, static_cast<const uint8_t*>(data), count);
}

CChecksum& ChecksumBytes(CChecksum& out, const void* data, int count)
{
	out.SetValue(ChecksumBytes(data, count));
	return out;
}

uint32_t UpdateBytes(const void* data, int count, uint32_t running)
{
	if (data == nullptr || count <= 0)
		return running;
	return PlainBytes(running, static_cast<const uint8_t*>(data), count);
}

CChecksum& UpdateBytes(CChecksum& out, const void* data, int count, uint32_t running)
{
	out.SetValue(UpdateBytes(data, count, running));
	return out;
}

uint32_t GetTableEntry(int index) { return detail::kTable.entries[index & 0xFF]; }

} // namespace Crc
