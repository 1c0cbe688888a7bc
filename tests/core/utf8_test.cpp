// The shared UTF-8 codec: what each byte sequence decodes to under both checks, and the bytes each code point
// encodes to.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/utf8.h"

namespace Utf8Tests
{

namespace Utf8 = Text::Utf8;
using Utf8::Check;

// Usable in constant expressions, as a header-only codec promises.
static_assert(Utf8::Decode("\xE2\x82\xAC").codePoint == 0x20AC);
// Encode needs a buffer to write to, so a lambda called on the spot supplies one inside the
// constant expression. If Encode lost its constexpr, this would no longer compile.
static_assert(
    []
    {
	    char out[Utf8::kMaxSequenceLength] = {};
	    return Utf8::Encode(0x20AC, out);
    }() == 3);

// Marks a failed decode in the table below, since a failure yields the replacement character as
// its code point.
constexpr char32_t kBad = Utf8::kReplacement;

struct DecodeCase
{
	const char* what;
	// The cases use the sv suffix because it takes the length from the literal. A view built from
	// a plain pointer would stop at the first zero byte and lose the NUL cases.
	std::string_view bytes;
	// Under the strict check, then under the structure check.
	char32_t strictPoint;
	// A failure has length 1 however long the sequence claimed to be, so a caller steps over one
	// byte and tries again at the next. Empty input gives 0, and a loop that advances by the
	// length has to test for the end itself.
	int strictLength;
	// The structure check accepts whatever the bits spell. E0 9F BF gives (0x1F << 6) | 0x3F =
	// 0x7FF, which two bytes could hold, so the strict check refuses it. Code using this check
	// must expect surrogates and values up to 0x1FFFFF.
	char32_t structurePoint;
	int structureLength;
};

TEST(Utf8Codec, DecodesTheFrontOfATextUnderEitherCheck)
{
	using namespace std::string_view_literals;
	const DecodeCase cases[] = {
	    {"empty", ""sv, kBad, 0, kBad, 0},
	    {"NUL", "\0"sv, 0, 1, 0, 1},
	    {"ASCII, the rest not read", "az"sv, 'a', 1, 'a', 1},
	    {"two bytes", "\xC3\xA9"sv, 0xE9, 2, 0xE9, 2},
	    {"three bytes", "\xE2\x82\xAC"sv, 0x20AC, 3, 0x20AC, 3},
	    {"four bytes", "\xF0\x9F\x8E\xB8"sv, 0x1F3B8, 4, 0x1F3B8, 4},
	    {"smallest two-byte form", "\xC2\x80"sv, 0x80, 2, 0x80, 2},
	    {"largest two-byte form", "\xDF\xBF"sv, 0x7FF, 2, 0x7FF, 2},
	    {"smallest three-byte form", "\xE0\xA0\x80"sv, 0x800, 3, 0x800, 3},
	    {"largest three-byte form", "\xEF\xBF\xBF"sv, 0xFFFF, 3, 0xFFFF, 3},
	    {"smallest four-byte form", "\xF0\x90\x80\x80"sv, 0x10000, 4, 0x10000, 4},
	    {"U+10FFFF", "\xF4\x8F\xBF\xBF"sv, 0x10FFFF, 4, 0x10FFFF, 4},
	    {"last code point before the surrogates", "\xED\x9F\xBF"sv, 0xD7FF, 3, 0xD7FF, 3},
	    {"first code point after the surrogates", "\xEE\x80\x80"sv, 0xE000, 3, 0xE000, 3},
	    // Bytes that do not fit together fail under both checks.
	    {"stray continuation byte", "\x80z"sv, kBad, 1, kBad, 1},
	    {"five-byte lead", "\xF8\x88\x80\x80\x80"sv, kBad, 1, kBad, 1},
	    {"six-byte lead", "\xFC\x84\x80\x80\x80\x80"sv, kBad, 1, kBad, 1},
	    {"byte 0xFF", "\xFF"sv, kBad, 1, kBad, 1},
	    {"cut by the end of the text", "\xE2\x82"sv, kBad, 1, kBad, 1},
	    {"lead alone", "\xF0"sv, kBad, 1, kBad, 1},
	    {"second byte no continuation", "\xE2\x28\xA1"sv, kBad, 1, kBad, 1},
	    {"last byte no continuation", "\xF0\x9F\x8E\x41"sv, kBad, 1, kBad, 1},
	    {"cut by a terminator", "\xC3\0"sv, kBad, 1, kBad, 1},
	    // Well-shaped forms that are no characters fail only under the strict check.
	    {"overlong NUL", "\xC0\x80"sv, kBad, 1, 0, 2},
	    {"overlong slash", "\xC1\xAF"sv, kBad, 1, 0x6F, 2},
	    {"overlong three-byte form", "\xE0\x9F\xBF"sv, kBad, 1, 0x7FF, 3},
	    {"overlong four-byte form", "\xF0\x8F\xBF\xBF"sv, kBad, 1, 0xFFFF, 4},
	    {"high surrogate", "\xED\xA0\x80"sv, kBad, 1, 0xD800, 3},
	    {"low surrogate", "\xED\xBF\xBF"sv, kBad, 1, 0xDFFF, 3},
	    {"above U+10FFFF", "\xF4\x90\x80\x80"sv, kBad, 1, 0x110000, 4},
	    {"lead 0xF7", "\xF7\xBF\xBF\xBF"sv, kBad, 1, 0x1FFFFF, 4},
	};
	for (const DecodeCase& c : cases)
	{
		// Without a second argument Decode applies the strict check.
		const Utf8::Decoded strict = Utf8::Decode(c.bytes);
		EXPECT_EQ(strict.codePoint, c.strictPoint) << c.what;
		EXPECT_EQ(strict.length, c.strictLength) << c.what;
		// Validity is derived from the expected code point, so a genuine U+FFFD cannot be a row of
		// this table and is tested after the loop.
		EXPECT_EQ(strict.valid, c.strictPoint != kBad) << c.what;
		const Utf8::Decoded structure = Utf8::Decode(c.bytes, Check::Structure);
		EXPECT_EQ(structure.codePoint, c.structurePoint) << c.what;
		EXPECT_EQ(structure.length, c.structureLength) << c.what;
		EXPECT_EQ(structure.valid, c.structurePoint != kBad) << c.what;
	}
	// U+FFFD itself is a valid character.
	EXPECT_TRUE(Utf8::Decode("\xEF\xBF\xBD").valid);
}

// The length is read from the lead byte alone and says nothing about validity: 0xF8 gives 5 here,
// though Decode rejects it as one bad byte. Continuation bytes, 0x80 to 0xBF, count as 1, so a
// scan that steps by this length still moves forward.
TEST(Utf8Codec, LeadLengthCountsTheOldLongForms)
{
	const struct
	{
		uint8_t lead;
		int length;
	} cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
	             {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
	for (const auto& c : cases)
		EXPECT_EQ(Utf8::LeadLength(c.lead), c.length) << int{c.lead};
}

TEST(Utf8Codec, EncodesScalarValuesAndReplacesTheRest)
{
	const struct
	{
		const char* what;
		char32_t codePoint;
		// An owning string with a length, because the expected output for NUL is one zero byte,
		// which a bare literal would turn into an empty string.
		std::string bytes;
	} cases[] = {
	    {"NUL", 0, std::string(1, '\0')},
	    {"ASCII", 'A', "A"},
	    {"largest one-byte form", 0x7F, "\x7F"},
	    {"smallest two-byte form", 0x80, "\xC2\x80"},
	    {"largest two-byte form", 0x7FF, "\xDF\xBF"},
	    {"smallest three-byte form", 0x800, "\xE0\xA0\x80"},
	    {"euro", 0x20AC, "\xE2\x82\xAC"},
	    {"largest three-byte form", 0xFFFF, "\xEF\xBF\xBF"},
	    {"smallest four-byte form", 0x10000, "\xF0\x90\x80\x80"},
	    {"U+10FFFF", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
	    {"high surrogate", 0xD800, "\xEF\xBF\xBD"},
	    {"low surrogate", 0xDFFF, "\xEF\xBF\xBD"},
	    {"above U+10FFFF", 0x110000, "\xEF\xBF\xBD"},
	    {"largest value", 0xFFFFFFFF, "\xEF\xBF\xBD"},
	};
	for (const auto& c : cases)
	{
		// One byte more than the longest sequence, filled with a marker; the last check of the
		// loop shows that Encode did not write past its maximum.
		char out[Utf8::kMaxSequenceLength + 1] = {'#', '#', '#', '#', '#'};
		const size_t count = Utf8::Encode(c.codePoint, out);
		EXPECT_EQ(std::string(out, count), c.bytes) << c.what;
		EXPECT_EQ(out[Utf8::kMaxSequenceLength], '#') << c.what;
	}
}

TEST(Utf8Codec, EveryScalarValueRoundTrips)
{
	for (char32_t value = 0; value <= 0x10FFFF; ++value)
	{
		// Surrogates are skipped because Encode replaces them: 0xD800 would come back as 0xFFFD.
		// That leaves 0x110000 - 0x800 = 1112064 values.
		if (!Utf8::IsScalarValue(value))
			continue;
		char bytes[Utf8::kMaxSequenceLength];
		const size_t count = Utf8::Encode(value, bytes);
		// The view ends at the bytes written; the rest of the array is uninitialised.
		const Utf8::Decoded decoded = Utf8::Decode(std::string_view(bytes, count));
		// Asserts rather than expects, so a broken codec stops at the first bad value instead of
		// reporting up to a million.
		ASSERT_TRUE(decoded.valid) << std::hex << static_cast<uint32_t>(value);
		ASSERT_EQ(decoded.codePoint, value);
		ASSERT_EQ(decoded.length, count);
	}
}

} // namespace Utf8Tests
