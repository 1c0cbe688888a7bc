/*
 * Checks the checksum functions against known values, against each other and against a slow
 * reference. The name functions fold A-Z to lower case and '/' to '\' before hashing; the plain
 * ones take the bytes as they are. Both start from 0xFFFFFFFF and skip the final inversion, so a
 * result can be passed back in to continue over more bytes. BitwiseCrc restates the definition one
 * bit at a time, and two sweeps compare the faster code with it over many lengths and offsets. The
 * last test covers reading a checksum from hex text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"

namespace CrcTests
{

struct NameCase
{
	const char* text;
	uint32_t expected;
};

// Holds no state; it only gives TEST_P a type that carries the parameter.
class NameChecksumTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NameChecksumTest, MatchesKnownValue)
{
	const NameCase& c = GetParam();
	EXPECT_EQ(Crc::GenerateChecksumValue(c.text), c.expected) << (c.text ? c.text : "(null)");
	Crc::CChecksum out;
	EXPECT_EQ(Crc::GenerateChecksum(out, c.text).GetValue(), c.expected);
	// Null text ends here: it has the defined checksum 0 in the calls above, but strlen cannot
	// take it.
	if (c.text != nullptr)
	{
		EXPECT_EQ(Crc::NameChecksum(c.text), c.expected);
		int length = static_cast<int>(std::strlen(c.text));
		// Empty text is left out because the two forms differ on it: as a string it gives the
		// start value 0xFFFFFFFF, as counted bytes with count 0 it gives 0.
		if (length > 0)
		{
			EXPECT_EQ(Crc::ChecksumNameBytes(c.text, length), c.expected);
		}
	}
}

// The spellings of one name share a value because case and slashes are folded. The digits string
// gives 0x340BC6D9, the bitwise inverse of the usual CRC-32 check value 0xCBF43926, which shows
// that the last inversion is left out.
INSTANTIATE_TEST_SUITE_P(
    Vectors, NameChecksumTest,
    ::testing::Values(NameCase{nullptr, 0u}, NameCase{"", 0xFFFFFFFFu}, NameCase{"heap_havok", 0x87E1AA7Au},
                      NameCase{"HEAP_HAVOK", 0x87E1AA7Au}, NameCase{"Heap_Havok", 0x87E1AA7Au},
                      NameCase{"a/b", 0xFC1995D6u}, NameCase{"A\\B", 0xFC1995D6u}, NameCase{"123456789", 0x340BC6D9u},
                      NameCase{"language_french", 0x4C9908C7u}, NameCase{"language_german", 0x41D88638u},
                      NameCase{"language_italian", 0x0C8B4164u}, NameCase{"language_spanish", 0x6F2ADD9Fu},
                      NameCase{"script_callback_script", 0xE8B7F73Au}));

TEST(NameChecksum, CompileTimeLiteralMatchesRunTime)
{
	using namespace Crc::literals;
	// A wrong compile-time value stops the build here, before any test runs.
	static_assert("heap_havok"_crc == 0x87E1AA7Au);
	static_assert("a/b"_crc == "A\\B"_crc);
	EXPECT_EQ("Scripts/Engine/Engine_Params.qb"_crc, Crc::GenerateChecksumValue("scripts\\engine\\engine_params.qb"));
}

TEST(NameChecksum, TableEntries)
{
	EXPECT_EQ(Crc::GetTableEntry(0), 0x00000000u);
	EXPECT_EQ(Crc::GetTableEntry(1), 0x77073096u);
	EXPECT_EQ(Crc::GetTableEntry(2), 0xEE0E612Cu);
	// The table is linear under xor, so entry 3 must be entry 1 xor entry 2: 0x77073096 ^
	// 0xEE0E612C = 0x990951BA.
	EXPECT_EQ(Crc::GetTableEntry(3), 0x990951BAu);
	EXPECT_EQ(Crc::GetTableEntry(255), 0x2D02EF8Du);
}

TEST(NameChecksum, HighBytesAreNotFolded)
{
	// Each byte differs from its partner below by 32, the distance between ASCII cases (0xC0 + 32
	// = 0xE0). Folding must stop at A-Z, so the checksums have to differ.
	const char upper[] = "\xC0\xDE";
	const char lower[] = "\xE0\xFE";
	EXPECT_NE(Crc::GenerateChecksumValue(upper), Crc::GenerateChecksumValue(lower));
}

TEST(NameChecksum, CountedBytesHashZeroBytes)
{
	// The count, not a terminator, ends the data: the zero byte in the middle is hashed, and with
	// a count of 1 only the 'a' is.
	const char withZero[] = {'a', '\0', 'b'};
	EXPECT_NE(Crc::ChecksumNameBytes(withZero, 3), Crc::ChecksumNameBytes("ab", 2));
	EXPECT_EQ(Crc::ChecksumNameBytes(withZero, 1), Crc::GenerateChecksumValue("a"));
}

TEST(NameChecksum, ExtendingPieceByPieceGivesTheWhole)
{
	uint32_t first = Crc::GenerateChecksumValue("heap_");
	EXPECT_EQ(Crc::ExtendChecksum(first, "havok"), 0x87E1AA7Au);
	EXPECT_EQ(Crc::ExtendChecksumBytes(first, "HAVOK", 5), 0x87E1AA7Au);
	Crc::CChecksum out;
	EXPECT_EQ(Crc::ExtendChecksum(out, first, "havok").GetValue(), 0x87E1AA7Au);
	// Every split point of a longer name.
	const std::string name = "Scripts/Game/Career_Progression";
	// Both ends are included: split 0 extends the checksum of empty text, which is the start
	// value, and the last split extends by empty text, which must change nothing.
	for (size_t split = 0; split <= name.size(); ++split)
	{
		uint32_t head = Crc::GenerateChecksumValue(name.substr(0, split).c_str());
		EXPECT_EQ(Crc::ExtendChecksum(head, name.substr(split).c_str()), Crc::GenerateChecksumValue(name.c_str()));
	}
}

struct DegenerateCase
{
	const char* what;
	uint32_t result;
	uint32_t expected;
};

TEST(NameChecksum, DegenerateArguments)
{
	const uint32_t seed = 0x12345678u;
	// The calls run while the table is built; the loop only compares. The functions differ on
	// purpose in these cases: extending by null text keeps the seed, while extending by null or
	// uncounted bytes gives 0, and UpdateBytes keeps the running value.
	const DegenerateCase cases[] = {
	    {"extend null text keeps the seed", Crc::ExtendChecksum(seed, nullptr), seed},
	    {"extend empty text keeps the seed", Crc::ExtendChecksum(seed, ""), seed},
	    {"extend bytes null gives 0", Crc::ExtendChecksumBytes(seed, nullptr, 4), 0u},
	    {"extend bytes count 0 gives 0", Crc::ExtendChecksumBytes(seed, "abc", 0), 0u},
	    {"extend bytes negative count gives 0", Crc::ExtendChecksumBytes(seed, "abc", -1), 0u},
	    {"name bytes null gives 0", Crc::ChecksumNameBytes(nullptr, 3), 0u},
	    {"name bytes count 0 gives 0", Crc::ChecksumNameBytes("abc", 0), 0u},
	    {"plain null gives 0", Crc::ChecksumBytes(nullptr, 3), 0u},
	    {"plain count 0 gives 0", Crc::ChecksumBytes("abc", 0), 0u},
	    {"update count 0 keeps running", Crc::UpdateBytes("abc", 0, seed), seed},
	    {"update negative count keeps running", Crc::UpdateBytes("abc", -5, seed), seed},
	};
	for (const DegenerateCase& c : cases)
		EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(PlainChecksum, NoFoldingAndNoFinalInversion)
{
	// Digits are not touched by folding, so the plain checksum equals the name checksum of the
	// same text. "abc" below agrees for the same reason, while "ABC" and "a/b" do not.
	EXPECT_EQ(Crc::ChecksumBytes("123456789", 9), 0x340BC6D9u);
	EXPECT_NE(Crc::ChecksumBytes("ABC", 3), Crc::ChecksumNameBytes("ABC", 3));
	EXPECT_EQ(Crc::ChecksumBytes("abc", 3), Crc::ChecksumNameBytes("abc", 3));
	EXPECT_NE(Crc::ChecksumBytes("a/b", 3), Crc::ChecksumNameBytes("a/b", 3));
	uint32_t running = Crc::ChecksumBytes("12345", 5);
	EXPECT_EQ(Crc::UpdateBytes("6789", 4, running), 0x340BC6D9u);
}

// The definition one bit at a time, with the name folding of one byte.
uint32_t BitwiseCrc(uint32_t h, const unsigned char* bytes, size_t count, bool fold)
{
	for (size_t i = 0; i < count; ++i)
	{
		unsigned char c = bytes[i];
		if (fold && c >= 'A' && c <= 'Z')
			c = static_cast<unsigned char>(c + 32);
		if (fold && c == '/')
			c = '\\';
		h ^= c;
		// Low bit first: a set bit that is shifted out brings in the reflected polynomial.
		// Starting from h = 1, the eight rounds give 0x77073096, which is table entry 1.
		for (int bit = 0; bit < 8; ++bit)
			h = (h & 1u) ? (h >> 1) ^ 0xEDB88320u : h >> 1;
	}
	return h;
}

// Lengths around the word, lane and block sizes of the fast paths, at
// offsets that leave the data unaligned; every byte value occurs, letters
// and '/' densely.
TEST(Checksums, EveryLengthAndOffsetAgreesWithTheBitwiseDefinition)
{
	// The longest run is 4103 bytes at offset 7, which ends at 4110 and so stays inside the
	// buffer.
	std::string data(4200 + 8, '\0');
	for (size_t i = 0; i < data.size(); ++i)
	{
		const unsigned char kinds[] = {static_cast<unsigned char>(i * 37 + 11),
		                               static_cast<unsigned char>('A' + i % 26),
		                               '/',
		                               static_cast<unsigned char>('a' + i % 26),
		                               '\\',
		                               0xC1,
		                               '@',
		                               '[',
		                               'Z',
		                               'A'};
		// The index mixes i * 7 with i / 3 so that the kinds do not repeat with a period of ten: i
		// = 4 gives 29 % 10 = 9, an 'A'.
		data[i] = static_cast<char>(kinds[(i * 7 + i / 3) % 10]);
	}
	std::vector<size_t> lengths = {127, 128, 129, 143, 144, 191, 192, 255, 256, 1000, 4096, 4103};
	// The short paths have a factor per word and a head per length: every length up to past their limit.
	for (size_t length = 1; length <= 72; ++length)
		lengths.push_back(length);
	for (size_t offset : {0u, 1u, 3u, 7u})
	{
		for (size_t length : lengths)
		{
			const auto* bytes = reinterpret_cast<const unsigned char*>(data.data() + offset);
			const int count = static_cast<int>(length);
			EXPECT_EQ(Crc::ChecksumBytes(bytes, count), BitwiseCrc(0xFFFFFFFFu, bytes, length, false))
			    << offset << " " << length;
			EXPECT_EQ(Crc::UpdateBytes(bytes, count, 0x1234567u), BitwiseCrc(0x1234567u, bytes, length, false))
			    << offset << " " << length;
			EXPECT_EQ(Crc::ChecksumNameBytes(bytes, count), BitwiseCrc(0xFFFFFFFFu, bytes, length, true))
			    << offset << " " << length;
			EXPECT_EQ(Crc::ExtendChecksumBytes(0x89ABCDEFu, bytes, count), BitwiseCrc(0x89ABCDEFu, bytes, length, true))
			    << offset << " " << length;
			std::string text(data, offset, length);
			// A zero byte would end the C string early, so each is replaced to keep the text at
			// the full length that BitwiseCrc is given.
			for (char& c : text)
				c = c == '\0' ? 'x' : c;
			EXPECT_EQ(Crc::GenerateChecksumValue(text.c_str()),
			          BitwiseCrc(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(text.data()), length, true))
			    << offset << " " << length;
		}
	}
}

// Every way of computing the checksums that this processor has gives the
// bitwise values (the checksums above take only the fastest one).
TEST(Checksums, EveryPathAgreesWithTheBitwiseDefinition)
{
	std::string data(300, '\0');
	// The literal has 12 characters and its terminating zero, hence % 13. '@', '[', '`' and '{'
	// stand just outside the letter ranges, where a wrong folding bound would show. Each third
	// byte has i added to vary the values: i = 3 picks '{' and stores '~'.
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<char>("aZ/\\\xC1@[`{Az0"[(i * 7 + i / 5) % 13] + (i % 3 == 0 ? i : 0));
	const Crc::detail::Path paths[] = {Crc::detail::Path::Table, Crc::detail::Path::Clmul,
	                                   Crc::detail::Path::WideClmul};
	for (Crc::detail::Path path : paths)
	{
		if (!Crc::detail::HasPath(path))
			continue;
		for (size_t offset : {0u, 5u})
		{
			// Length 0 belongs here, unlike in the test above: UpdateBytesBy must hand the running
			// value back unchanged.
			for (size_t length = 0; length <= 260; ++length)
			{
				const auto* bytes = reinterpret_cast<const unsigned char*>(data.data() + offset);
				for (bool fold : {false, true})
				{
					EXPECT_EQ(Crc::detail::UpdateBytesBy(path, 0x9E3779B9u, bytes, length, fold),
					          BitwiseCrc(0x9E3779B9u, bytes, length, fold))
					    << "path " << static_cast<int>(path) << " offset " << offset << " length " << length
					    << (fold ? " name" : " plain");
				}
			}
		}
	}
}

TEST(ChecksumHex, SkipsSeparatorsAndPrefix)
{
	// Every spelling holds the same eight digits. The 0 of the prefix adds nothing to the value,
	// and the x and the separators must not count as digits.
	const char* texts[] = {"1234ABCD", "0x1234abcd", "0X1234ABCD", "12-34-ab-cd", "0x12 34 AB CD", "12:34:Ab:cD"};
	for (const char* text : texts)
	{
		Crc::CChecksum value;
		EXPECT_EQ(value.SetFromHex(text), 0x1234ABCDu) << text;
		EXPECT_EQ(value.GetValue(), 0x1234ABCDu) << text;
	}
	Crc::CChecksum value(7);
	// Ten digits are 40 bits, so the leading 1 and 2 are pushed out and the last eight remain.
	EXPECT_EQ(value.SetFromHex("123456789a"), 0x3456789Au) << "older digits shift out";
	// Null, and text with no hex digit in it, replace the old value with 0 instead of keeping it.
	EXPECT_EQ(value.SetFromHex(nullptr), 0u);
	EXPECT_EQ(value.SetFromHex("zz"), 0u);
}

} // namespace CrcTests
