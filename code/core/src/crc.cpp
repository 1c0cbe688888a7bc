#include "core/crc.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/hex.h"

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

template <bool Fold> [[gnu::noinline]] uint32_t TableBytes(uint32_t h, const uint8_t* bytes, size_t count)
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
// The name folding of sixteen bytes, as FoldNameWord does it for eight.
template <bool Fold> __attribute__((target("pclmul,sse4.1"))) __m128i FoldLane(__m128i v)
{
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

template <bool Fold> __attribute__((target("pclmul,sse4.1"))) __m128i LoadLane(const uint8_t* bytes)
{
	return FoldLane<Fold>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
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

// Short inputs (8 to 64 bytes) in one step instead of a chain of folds. The
// input is cut into 8-byte words, the first one holding the count % 8 bytes
// of a head (loaded as a whole word and shifted up: the zero bytes it gains
// in front change nothing); the incoming register is added to the input's
// first four bytes. Each word but the last is multiplied by the power of x
// that carries it to the end of the input; these products are independent of
// one another. Their sum with the last word (at most 96 bits) is reduced
// modulo P with Barrett's method. Values are bit-reflected as the register
// is: a word has x^63 in bit 0, and the sum has x^95 in bit 0.
namespace ShortClmul
{

// x^e mod P, bit-reflected in 32 bits (x^31 in bit 0): multiplying by x is a
// shift of the reflected register towards bit 31, with P folded back in.
constexpr uint32_t XPowMod(unsigned e)
{
	uint32_t value = 0x80000000u; // x^0
	for (unsigned i = 0; i < e; ++i)
		value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
	return value;
}

// floor(x^96 / P) less its x^64 term, reflected so that x^64 would be bit 0
// (its x^0 term, which would fall outside, never reaches the quotient).
constexpr uint64_t BarrettFactor()
{
	constexpr unsigned __int128 kPoly = (static_cast<unsigned __int128>(1) << 32) | 0x04C11DB7u;
	unsigned __int128 rest = static_cast<unsigned __int128>(1) << 96;
	uint64_t quotient = 0; // the terms below x^64
	for (int degree = 96; degree >= 32; --degree)
	{
		if (((rest >> degree) & 1u) != 0)
		{
			if (degree < 96)
				quotient |= uint64_t(1) << (degree - 32);
			rest ^= kPoly << (degree - 32);
		}
	}
	uint64_t reflected = 0;
	for (int degree = 1; degree < 64; ++degree)
		reflected |= ((quotient >> degree) & 1u) << (64 - degree);
	return reflected;
}

// Below 8 bytes the table is as quick; above 64 folding lanes is quicker.
constexpr size_t kMinBytes = 8;
constexpr size_t kMaxBytes = 64;
constexpr size_t kMaxWords = kMaxBytes / 8;

// wordPower[kMaxWords - 1 - d] = x^(32 + 64 d) mod P, moved up one bit, for
// the word d words before the last: two neighbouring words find their
// factors side by side, the earlier word's first.
struct WordPowers
{
	uint64_t wordPower[kMaxWords];
	constexpr WordPowers() : wordPower{}
	{
		for (size_t d = 0; d < kMaxWords; ++d)
			wordPower[kMaxWords - 1 - d] = static_cast<uint64_t>(XPowMod(static_cast<unsigned>(32 + 64 * d))) << 1;
	}
};

constexpr WordPowers kPowers{};
static_assert(kPowers.wordPower[kMaxWords - 1] == uint64_t(0xEDB88320u) << 1, "x^32 mod P is P less x^32");
constexpr uint64_t kBarrettFactor = BarrettFactor();
// P without its x^32 term, reflected and moved up one bit.
constexpr uint64_t kPolyLow = uint64_t(0xEDB88320u) << 1;

// The register from a sum laid out as above: its terms x^95..x^32 (the low
// half) give the quotient by P; the register is its terms x^31..x^0 (bits
// 64-95) less quotient * P.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t Reduce(__m128i sum)
{
	const __m128i quotient =
	    _mm_xor_si128(_mm_clmulepi64_si128(sum, _mm_cvtsi64_si128(static_cast<long long>(kBarrettFactor)), 0x00), sum);
	sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(quotient, _mm_cvtsi64_si128(static_cast<long long>(kPolyLow)), 0x00));
	return static_cast<uint32_t>(_mm_extract_epi32(sum, 2));
}

// The register after 8 to 16 bytes: the last eight bytes make the last word,
// the ones before them the first (loaded from the start and shifted up; the
// two loads overlap below 16 bytes).
template <bool Fold>
__attribute__((target("pclmul,sse4.1"))) uint32_t TwoWords(uint32_t h, const uint8_t* bytes, size_t count)
{
	const __m128i enter = _mm_cvtsi32_si128(static_cast<int>(h));
	// Shifts of 64 and more clear the word: no first word at 8 bytes, nothing of the register in the last at 12
	// bytes and more.
	const __m128i up = _mm_cvtsi32_si128(static_cast<int>(8 * (16 - count)));
	const __m128i down = _mm_cvtsi32_si128(static_cast<int>(8 * (count - 8)));
	const __m128i first = _mm_sll_epi64(
	    _mm_xor_si128(FoldLane<Fold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))), enter), up);
	const __m128i last =
	    _mm_xor_si128(FoldLane<Fold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + count - 8))),
	                  _mm_srl_epi64(enter, down));
	const __m128i factor = _mm_cvtsi64_si128(static_cast<long long>(kPowers.wordPower[kMaxWords - 2]));
	return Reduce(_mm_xor_si128(_mm_clmulepi64_si128(first, factor, 0x00), last));
}

// The register after `count` bytes, 8 <= count <= kMaxBytes (used from 17).
template <bool Fold>
__attribute__((target("pclmul,sse4.1"))) uint32_t Bytes(uint32_t h, const uint8_t* bytes, size_t count)
{
	const size_t head = count & 7;
	size_t words = count >> 3; // after the head
	// The factor of the first word; the head's, when there is one.
	const uint64_t* factors = kPowers.wordPower + (kMaxWords - 1 - ((count - 1) >> 3));
	__m128i enter = _mm_cvtsi32_si128(static_cast<int>(h));
	__m128i sum = _mm_setzero_si128();
	if (head != 0)
	{
		// The head's bytes and the register's first ones in the word's top bytes; the register's rest goes into
		// the next word.
		const __m128i up = _mm_cvtsi32_si128(static_cast<int>(8 * (8 - head)));
		__m128i word = _mm_sll_epi64(FoldLane<Fold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))), up);
		word = _mm_xor_si128(word, _mm_sll_epi64(enter, up));
		enter = _mm_srl_epi64(enter, _mm_cvtsi32_si128(static_cast<int>(8 * head)));
		sum = _mm_clmulepi64_si128(word, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(factors)), 0x00);
		++factors;
		bytes += head;
	}
	// An odd word ahead of the pairs, so that the last two words make the last pair.
	if (words >= 3 && (words & 1) != 0)
	{
		const __m128i word =
		    _mm_xor_si128(FoldLane<Fold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))), enter);
		enter = _mm_setzero_si128();
		sum = _mm_xor_si128(
		    sum, _mm_clmulepi64_si128(word, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(factors)), 0x00));
		++factors;
		--words;
		bytes += 8;
	}
	for (; words > 2; words -= 2, bytes += 16, factors += 2)
	{
		const __m128i pair =
		    _mm_xor_si128(FoldLane<Fold>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))), enter);
		enter = _mm_setzero_si128();
		const __m128i powers = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors));
		sum = _mm_xor_si128(
		    sum, _mm_xor_si128(_mm_clmulepi64_si128(pair, powers, 0x00), _mm_clmulepi64_si128(pair, powers, 0x11)));
	}
	if (words == 2)
	{
		// The last pair: its first word multiplied, its last one added as it stands.
		const __m128i pair =
		    _mm_xor_si128(FoldLane<Fold>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))), enter);
		sum = _mm_xor_si128(
		    sum,
		    _mm_xor_si128(_mm_clmulepi64_si128(pair, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(factors)), 0x00),
		                  _mm_srli_si128(pair, 8)));
	}
	else
	{
		sum = _mm_xor_si128(
		    sum, _mm_xor_si128(FoldLane<Fold>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))), enter));
	}
	return Reduce(sum);
}

} // namespace ShortClmul

// The same sum with 256- and 512-bit carry-less multiplication (AVX-512),
// where the processor has it: the input is loaded right-aligned into one
// register of four words (up to 32 bytes) or eight (zero bytes in front, by
// a masked load that reads nothing outside the input), the incoming
// register is placed over its first four bytes, and every word is
// multiplied by its factor at once, two multiplications for the words of
// each 128-bit lane (the last word's factor, x^32 mod P, leaves the
// remainder as it is).
namespace WideClmul
{

#define ZUB_CRC_WIDE_TARGET                                                                                            \
	__attribute__((target("pclmul,sse4.1,avx2,avx512f,avx512bw,avx512vl,avx512vbmi,vpclmulqdq")))

template <bool Fold> ZUB_CRC_WIDE_TARGET inline __m512i FoldWide(__m512i v)
{
	if constexpr (Fold)
	{
		const __mmask64 upper = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('A')), _mm512_set1_epi8(26));
		v = _mm512_mask_add_epi8(v, upper, v, _mm512_set1_epi8(0x20));
		const __mmask64 slash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('/'));
		v = _mm512_mask_mov_epi8(v, slash, _mm512_set1_epi8('\\'));
	}
	return v;
}

template <bool Fold> ZUB_CRC_WIDE_TARGET inline __m256i FoldHalf(__m256i v)
{
	if constexpr (Fold)
	{
		const __mmask32 upper = _mm256_cmplt_epu8_mask(_mm256_sub_epi8(v, _mm256_set1_epi8('A')), _mm256_set1_epi8(26));
		v = _mm256_mask_add_epi8(v, upper, v, _mm256_set1_epi8(0x20));
		const __mmask32 slash = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('/'));
		v = _mm256_mask_mov_epi8(v, slash, _mm256_set1_epi8('\\'));
	}
	return v;
}

ZUB_CRC_WIDE_TARGET inline __m512i ByteIndices()
{
	return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
	                       40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
	                       17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The register after `count` bytes, 8 <= count <= 32.
template <bool Fold> ZUB_CRC_WIDE_TARGET uint32_t HalfBytes(uint32_t h, const uint8_t* bytes, size_t count)
{
	const unsigned front = static_cast<unsigned>(32 - count); // zero bytes ahead of the input
	const auto* start = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(bytes) - front);
	__m256i data = FoldHalf<Fold>(_mm256_maskz_loadu_epi8(static_cast<__mmask32>(0xFFFFFFFFu << front), start));
	// The register's four bytes moved to the input's first four.
	const __m256i from = _mm256_sub_epi8(_mm256_set_epi8(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
	                                                     15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
	                                     _mm256_set1_epi8(static_cast<char>(front)));
	data = _mm256_xor_si256(
	    data, _mm256_maskz_permutexvar_epi8(static_cast<__mmask32>(0xFu << front), from,
	                                        _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(h)))));
	const __m256i factors =
	    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ShortClmul::kPowers.wordPower + ShortClmul::kMaxWords - 4));
	const __m256i products =
	    _mm256_xor_si256(_mm256_clmulepi64_epi128(data, factors, 0x00), _mm256_clmulepi64_epi128(data, factors, 0x11));
	return ShortClmul::Reduce(_mm_xor_si128(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1)));
}

// The register after `count` bytes, 8 <= count <= 64.
template <bool Fold> ZUB_CRC_WIDE_TARGET uint32_t Bytes(uint32_t h, const uint8_t* bytes, size_t count)
{
	if (count <= 32)
		return HalfBytes<Fold>(h, bytes, count);
	const unsigned front = static_cast<unsigned>(64 - count);
	const auto* start = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(bytes) - front);
	__m512i data = FoldWide<Fold>(_mm512_maskz_loadu_epi8((~uint64_t(0)) << front, start));
	const __m512i from = _mm512_sub_epi8(ByteIndices(), _mm512_set1_epi8(static_cast<char>(front)));
	data = _mm512_xor_si512(
	    data, _mm512_maskz_permutexvar_epi8(__mmask64(0xF) << front, from,
	                                        _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(h)))));
	const __m512i factors = _mm512_loadu_si512(ShortClmul::kPowers.wordPower);
	const __m512i products =
	    _mm512_xor_si512(_mm512_clmulepi64_epi128(data, factors, 0x00), _mm512_clmulepi64_epi128(data, factors, 0x11));
	const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, products, 0),
	                                      _mm512_maskz_extracti64x4_epi64(0xF, products, 1));
	return ShortClmul::Reduce(_mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)));
}

#undef ZUB_CRC_WIDE_TARGET

} // namespace WideClmul

// What this processor multiplies carry-less with, read once at start-up so
// that the hot path tests a value instead of calling. A checksum taken by
// another static constructor before this one ran takes the table.
detail::Path DetectPath()
{
	__builtin_cpu_init();
	if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1"))
		return detail::Path::Table;
	if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
	    __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2"))
		return detail::Path::WideClmul;
	return detail::Path::Clmul;
}

const detail::Path kBestPath = DetectPath();

// 64 bytes and more: the lanes folded, then the rest.
template <bool Fold>
[[gnu::noinline]] uint32_t LongClmulBytes(detail::Path path, uint32_t h, const uint8_t* bytes, size_t count)
{
	const size_t bulk = count & ~size_t(15);
	h = ClmulBytes<Fold>(h, bytes, bulk);
	bytes += bulk;
	count -= bulk;
	if (count < ShortClmul::kMinBytes)
		return TableBytes<Fold>(h, bytes, count);
	if (count <= 16)
		return ShortClmul::TwoWords<Fold>(h, bytes, count);
	if (path == detail::Path::WideClmul)
		return WideClmul::Bytes<Fold>(h, bytes, count);
	return ShortClmul::Bytes<Fold>(h, bytes, count);
}
#endif

template <bool Fold> uint32_t BytesBy(detail::Path path, uint32_t h, const uint8_t* bytes, size_t count)
{
#if defined(ZUB_CRC_CLMUL)
	if (path != detail::Path::Table && count >= ShortClmul::kMinBytes)
	{
		if (count > ShortClmul::kMaxBytes)
			return LongClmulBytes<Fold>(path, h, bytes, count);
		if (count <= 16)
			return ShortClmul::TwoWords<Fold>(h, bytes, count);
		if (path == detail::Path::WideClmul)
			return WideClmul::Bytes<Fold>(h, bytes, count);
		return ShortClmul::Bytes<Fold>(h, bytes, count);
	}
#endif
	return TableBytes<Fold>(h, bytes, count);
}

template <bool Fold> uint32_t Bytes(uint32_t h, const uint8_t* bytes, size_t count)
{
#if defined(ZUB_CRC_CLMUL)
	return BytesBy<Fold>(kBestPath, h, bytes, count);
#else
	return TableBytes<Fold>(h, bytes, count);
#endif
}

uint32_t NameText(uint32_t h, const char* text)
{
	return Bytes<true>(h, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// The checksum of `count` bytes at `data` from `seed`, folded as names are or plain; `empty` where there are none.
template <bool Fold> uint32_t BytesOr(uint32_t empty, uint32_t seed, const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return empty;
	return Bytes<Fold>(seed, static_cast<const uint8_t*>(data), static_cast<size_t>(count));
}

// Stores a value in `out` for the overloads that fill a CChecksum.
CChecksum& Stored(CChecksum& out, uint32_t value)
{
	out.SetValue(value);
	return out;
}

} // namespace

uint32_t CChecksum::SetFromHex(const char* text)
{
	uint32_t value = 0;
	if (text != nullptr)
	{
		for (; *text != 0; ++text)
		{
			int digit = Text::HexNibble(*text);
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

CChecksum& GenerateChecksum(CChecksum& out, const char* text) { return Stored(out, GenerateChecksumValue(text)); }

uint32_t ChecksumNameBytes(const void* data, int count) { return BytesOr<true>(0, 0xFFFFFFFFu, data, count); }

CChecksum& ChecksumNameBytes(CChecksum& out, const void* data, int count)
{
	return Stored(out, ChecksumNameBytes(data, count));
}

uint32_t ExtendChecksum(uint32_t seed, const char* text)
{
	if (text == nullptr)
		return seed;
	return NameText(seed, text);
}

CChecksum& ExtendChecksum(CChecksum& out, uint32_t seed, const char* text)
{
	return Stored(out, ExtendChecksum(seed, text));
}

uint32_t ExtendChecksumBytes(uint32_t seed, const void* data, int count) { return BytesOr<true>(0, seed, data, count); }

CChecksum& ExtendChecksumBytes(CChecksum& out, uint32_t seed, const void* data, int count)
{
	return Stored(out, ExtendChecksumBytes(seed, data, count));
}

uint32_t ChecksumBytes(const void* data, int count) { return BytesOr<false>(0, 0xFFFFFFFFu, data, count); }

CChecksum& ChecksumBytes(CChecksum& out, const void* data, int count)
{
	return Stored(out, ChecksumBytes(data, count));
}

uint32_t UpdateBytes(const void* data, int count, uint32_t running)
{
	return BytesOr<false>(running, running, data, count);
}

CChecksum& UpdateBytes(CChecksum& out, const void* data, int count, uint32_t running)
{
	return Stored(out, UpdateBytes(data, count, running));
}

uint32_t GetTableEntry(int index) { return detail::kTable.entries[index & 0xFF]; }

namespace detail
{

bool HasPath(Path path)
{
#if defined(ZUB_CRC_CLMUL)
	switch (path)
	{
	case Path::Table:
		return true;
	case Path::Clmul:
		return kBestPath != Path::Table;
	case Path::WideClmul:
		return kBestPath == Path::WideClmul;
	}
	return false;
#else
	return path == Path::Table;
#endif
}

uint32_t UpdateBytesBy(Path path, uint32_t running, const void* data, size_t count, bool fold)
{
	if (!HasPath(path))
		return 0;
	const auto* bytes = static_cast<const uint8_t*>(data);
	return fold ? BytesBy<true>(path, running, bytes, count) : BytesBy<false>(path, running, bytes, count);
}

} // namespace detail

} // namespace Crc
