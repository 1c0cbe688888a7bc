/*
 * Checks the UTF-16 side of Text: copying, case mapping, comparison, checksums, word splitting,
 * printf-style printing and conversion to and from UTF-8. State is shared with the narrow
 * routines: the current language decides on accents and the thousands separator, and
 * FormatWideFormat prints into the same SharedPrintBuffer. Sizes count units of the target,
 * char16_t or bytes, with the terminator included. The conversion tests check both the result code
 * and the text left behind, because a failed conversion keeps the whole characters it had finished
 * and terminates them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/text_wide.h"

namespace TextWideTests
{

using Text::UtfResult;

// Comparing two char16_t pointers would compare addresses; a std::u16string compares the text. The
// argument must be terminated and not null.
std::u16string Wide(const char16_t* text) { return text; }

TEST(WideText, CopyAppendAndFind)
{
	EXPECT_EQ(Text::WideLength(u"four"), 4);
	EXPECT_EQ(Text::WideLength(nullptr), 0);

	char16_t buffer[6];
	EXPECT_EQ(Wide(Text::WideCopy(buffer, u"abc")), u"abc");
	EXPECT_EQ(Wide(Text::WideCopySized(buffer, 6, u"abcdefgh")), u"abcde");
	EXPECT_EQ(Wide(Text::WideCopySized(buffer, 6, u"xy")), u"xy");
	EXPECT_EQ(Wide(Text::WideAppend(buffer, 6, u"zw")), u"xyzw");
	// Six units hold five and the terminator, so after "xyzw" only the '1' fits, and the next
	// append changes nothing.
	EXPECT_EQ(Wide(Text::WideAppend(buffer, 6, u"12345")), u"xyzw1");
	EXPECT_EQ(Wide(Text::WideAppend(buffer, 6, u"9")), u"xyzw1");

	char16_t counted[5] = {u'#', u'#', u'#', u'#', u'#'};
	// Works like strncpy: a short source is padded with zeros up to the count, and one that fills
	// the count gets no terminator. The fifth '#' shows that nothing is written beyond the count.
	Text::WideCopyCount(counted, u"ab", 4);
	const char16_t padded[5] = {u'a', u'b', 0, 0, u'#'};
	EXPECT_EQ(std::memcmp(counted, padded, sizeof counted), 0);
	Text::WideCopyCount(counted, u"wxyz!", 4);
	const char16_t filled[5] = {u'w', u'x', u'y', u'z', u'#'};
	EXPECT_EQ(std::memcmp(counted, filled, sizeof counted), 0);

	const char16_t* text = u"find the needle";
	EXPECT_EQ(Text::WideFind(text, u"needle"), text + 9);
	EXPECT_EQ(Text::WideFind(text, u"pin"), nullptr);
	// An empty needle is found at the start here, unlike in the narrow FindNoCase, which returns
	// null.
	EXPECT_EQ(Text::WideFind(text, u""), text);
	EXPECT_EQ(Text::WideFind(nullptr, u"a"), nullptr);
}

TEST(WideText, CaseMappingByLanguage)
{
	// e-acute, t, e-acute
	const char16_t ete[] = {0xE9, u't', 0xE9, 0};
	{
		// French capitals lose their accents. The scope ends the language, so the same word below
		// keeps them under the default one.
		Text::CLanguage french(Text::kLanguageFrench);
		char16_t word[4];
		Text::WideCopy(word, ete);
		Text::WideUpperCase(word);
		EXPECT_EQ(Wide(word), u"ETE");
	}
	char16_t word[4];
	Text::WideCopy(word, ete);
	Text::WideUpperCase(word);
	const char16_t accented[] = {0xC9, u'T', 0xC9, 0};
	EXPECT_EQ(Wide(word), Wide(accented));

	struct Case
	{
		char16_t unit;
		char16_t latin1;
		char16_t stripped;
	};
	// Accented letters drop by 0x20 in the first mapping, 0xE0 to 0xC0, and go to the bare letter
	// in the second. 0xE6 and 0xE7 have no bare form here and map alike in both. 0xF7 is the
	// division sign, inside the letter range but not a letter, so a plain subtraction over that
	// range would be wrong.
	const Case cases[] = {
	    {u'a', u'A', u'A'}, {u'Z', u'Z', u'Z'},    {0x9C, 0x8C, 0x8C}, {0xE0, 0xC0, u'A'}, {0xE5, 0xC5, u'A'},
	    {0xE6, 0xC6, 0xC6}, {0xE7, 0xC7, 0xC7},    {0xEB, 0xCB, u'E'}, {0xEF, 0xCF, u'I'}, {0xF0, 0xF0, 0xF0},
	    {0xF1, 0xD1, u'N'}, {0xF6, 0xD6, u'O'},    {0xF7, 0xF7, 0xF7}, {0xF8, 0xF8, 0xF8}, {0xFC, 0xDC, u'U'},
	    {0xFF, 0xFF, 0xFF}, {0x3B1, 0x3B1, 0x3B1}, {u'1', u'1', u'1'},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Text::UpperLatin1(c.unit), c.latin1) << std::hex << static_cast<int>(c.unit);
		EXPECT_EQ(Text::UpperStripAccents(c.unit), c.stripped) << std::hex << static_cast<int>(c.unit);
	}

	char16_t mixed[] = {u'M', u'i', 0xC9, 0xE9, u'z', 0};
	Text::WideLowerCase(mixed);
	const char16_t lowered[] = {u'm', u'i', 0xC9, 0xE9, u'z', 0};
	EXPECT_EQ(Wide(mixed), Wide(lowered));
	// Unlike WideUpperCase, this leaves 0xE9 alone and raises only a to z.
	Text::WideUpperCaseAscii(mixed);
	const char16_t raised[] = {u'M', u'I', 0xC9, 0xE9, u'Z', 0};
	EXPECT_EQ(Wide(mixed), Wide(raised));
}

TEST(WideText, BigEndianDataCompare)
{
	struct Case
	{
		std::u16string a;
		std::u16string b;
		int expected;
	};
	// 0x0100 against 0x0001: as stored big-endian the first is larger, read
	// natively on a little-endian machine it would be smaller.
	const Case cases[] = {
	    {u"player", u"player", 0},
	    {u"abc", u"abd", -1},
	    {std::u16string(1, char16_t(0x0100)), std::u16string(1, char16_t(0x0001)), 1},
	    {u"ab", u"abc", -1},
	    {std::u16string(1, char16_t(0xFF00)), u"A", 1},
	};
	for (const Case& c : cases)
	{
		std::u16string a = c.a;
		std::u16string b = c.b;
		// On a little-endian machine the literals become big-endian data. There 0xFF00 reads
		// natively as 0x00FF and 'A' as 0x4100, so a comparison that did not swap back would give
		// -1 where 1 is expected.
		Text::SwapWideBytes(a.data());
		Text::SwapWideBytes(b.data());
		EXPECT_EQ(Text::WideCompareBigEndian(a.c_str(), b.c_str()), c.expected);
		EXPECT_EQ(Text::WideCompareBigEndian(b.c_str(), a.c_str()), -c.expected);
		// A second swap must restore the text. The terminator is zero in either byte order, so the
		// end is still found.
		Text::SwapWideBytes(a.data());
		EXPECT_EQ(a, c.a);
	}
}

TEST(WideText, CompareNoCaseAndChecksum)
{
	EXPECT_EQ(Text::WideCompareNoCase(u"PlayerOne", u"playerone"), 0);
	EXPECT_EQ(Text::WideCompareNoCase(u"abc", u"abd"), -1);
	EXPECT_EQ(Text::WideCompareNoCase(u"ab", u"A"), 1);
	EXPECT_EQ(Text::WideCompareNoCase(nullptr, u""), 0);
	const char16_t accentUpper[] = {0xC9, 0};
	const char16_t accentLower[] = {0xE9, 0};
	// Only ASCII letters are folded, so the two cases of an accented letter stay different.
	EXPECT_NE(Text::WideCompareNoCase(accentUpper, accentLower), 0);

	const char* names[] = {"heap_havok", "Language_French", "", "a/b", "script_callback_script"};
	for (const char* name : names)
	{
		char16_t wide[64];
		Text::AsciiToWide(name, wide);
		// Both wide routines must agree with the narrow checksum, so a name gives the same value
		// whichever width it is held in.
		EXPECT_EQ(Text::WideChecksum(wide), Crc::GenerateChecksumValue(name)) << name;
		EXPECT_EQ(Crc::GenerateWideChecksum(wide), Crc::GenerateChecksumValue(name)) << name;
	}
	EXPECT_EQ(Text::WideChecksum(nullptr), 0u);
	// Non-ASCII text is checksummed as UTF-8.
	const char16_t cafe[] = {u'c', u'a', u'f', 0xE9, 0};
	// 0xE9 enters the checksum as the two bytes C3 A9, not as one Latin-1 byte.
	EXPECT_EQ(Text::WideChecksum(cafe), Crc::GenerateChecksumValue("caf\xC3\xA9"));
}

TEST(WideText, NarrowWideAndDigits)
{
	char16_t wide[8];
	// The byte 0xE9 must widen to 0x00E9; going through a signed char would give 0xFFE9.
	Text::AsciiToWide("A\xE9z", wide);
	const char16_t expected[] = {u'A', 0xE9, u'z', 0};
	EXPECT_EQ(Wide(wide), Wide(expected));
	char narrow[8];
	// Narrowing keeps the low byte, so 0x1E9 becomes 0xE9.
	const char16_t source[] = {u'A', 0x1E9, u'z', 0};
	EXPECT_STREQ(Text::WideToAscii(source, narrow), "A\xE9z");

	EXPECT_EQ(Text::WideHexDigitValue(u'7'), 7);
	EXPECT_EQ(Text::WideHexDigitValue(u'W'), 32);
	EXPECT_EQ(Text::WideHexDigitValue(u'x'), -1);
	EXPECT_EQ(Text::WideHexDigitValue(0xE1), -1);
	// The low byte of 0x161 is 0x61, the letter 'a': a unit cut to a byte first would give 10 and
	// not the lenient 0.
	EXPECT_EQ(Text::WideHexDigitValue(0x161, true), 0);
}

TEST(WideText, NextWideWordEndsLinesOnBothEscapes)
{
	struct Case
	{
		const char16_t* input;
		size_t size;
		std::u16string word;
		Text::WordEnd end;
		size_t consumed;
	};
	// Escapes work as in the narrow NextWord, except that a capital N after the backslash ends the
	// line too. A word cut to the buffer is still consumed whole: "toolongword" stores three units
	// and moves the cursor by 11.
	const Case cases[] = {
	    {u"one two", 16, u"one ", Text::WordEnd::Space, 4},  {u"one\\ntwo", 16, u"one", Text::WordEnd::Line, 5},
	    {u"one\\Ntwo", 16, u"one", Text::WordEnd::Line, 5},  {u"a\\_b c", 16, u"a b ", Text::WordEnd::Space, 5},
	    {u"x\\qy", 16, u"x\\qy", Text::WordEnd::End, 4},     {u"line\n", 16, u"line", Text::WordEnd::Line, 5},
	    {u"toolongword", 4, u"too", Text::WordEnd::End, 11},
	};
	for (const Case& c : cases)
	{
		char16_t word[16];
		const char16_t* cursor = c.input;
		EXPECT_EQ(Text::NextWideWord(word, c.size, cursor), c.end);
		EXPECT_EQ(Wide(word), c.word);
		EXPECT_EQ(static_cast<size_t>(cursor - c.input), c.consumed);
	}
}

TEST(WideFormat, PrintfConversions)
{
	struct Case
	{
		std::u16string expected;
		std::u16string actual;
	};
	char16_t b[64];
	std::vector<Case> cases;
	// The format call is an argument, so it has filled b before this body runs. The text is copied
	// out at once because the next call overwrites b.
	auto add = [&](const char16_t* expected, int length)
	{
		cases.push_back({expected, b});
		EXPECT_EQ(static_cast<size_t>(length), std::u16string(b).size());
	};
	add(u"name=42", Text::WideFormat(b, 64, u"%s=%d", u"name", 42));
	// A plain %s takes wide text; %hs and %S both take narrow text.
	add(u"narrow narrow2", Text::WideFormat(b, 64, u"%hs %S", "narrow", "narrow2"));
	add(u"[  ab][cd  ]", Text::WideFormat(b, 64, u"[%4s][%-4s]", u"ab", u"cd"));
	add(u"[abc]", Text::WideFormat(b, 64, u"[%.3s]", u"abcdef"));
	add(u"3.14|  2.50", Text::WideFormat(b, 64, u"%.2f|%6.2f", 3.14159, 2.5));
	add(u"ff FF 0x1f 17", Text::WideFormat(b, 64, u"%x %X %#x %o", 255u, 255u, 31u, 15u));
	add(u"-9000000000 18 7", Text::WideFormat(b, 64, u"%lld %zu %hd", -9000000000LL, size_t(18), 7));
	add(u"100% x!", Text::WideFormat(b, 64, u"100%% %c%hc", u'x', '!'));
	// The star takes its width from the arguments: 4, then -7 padded to four units.
	add(u"[0042] [  -7]", Text::WideFormat(b, 64, u"[%04d] [%*d]", 42, 4, -7));
	add(u"(null)", Text::WideFormat(b, 64, u"%s", static_cast<const char16_t*>(nullptr)));
	// %n prints nothing and must not store a count, as the null pointer passed for it would then
	// be written through.
	add(u"ab", Text::WideFormat(b, 64, u"a%nb", static_cast<int*>(nullptr)));
	// An unknown conversion, or a lone percent sign at the end, is printed as it stands.
	add(u"%q", Text::WideFormat(b, 64, u"%q"));
	add(u"end %", Text::WideFormat(b, 64, u"end %"));
	add(u"3 items", Text::WideFormatNarrow(b, 64, "%d items", 3));
	add(u"caf\u00e9 \u20ac", Text::WideFormat(b, 64, u"caf\u00e9 %s", u"\u20ac"));
	for (const Case& c : cases)
		EXPECT_EQ(c.actual, c.expected);

	char16_t small[5];
	// Returns the units stored, 4, not the seven digits of the full number.
	EXPECT_EQ(Text::WideFormat(small, 5, u"%d", 1234567), 4);
	EXPECT_EQ(Wide(small), u"1234");
	EXPECT_EQ(Text::WideFormat(nullptr, 0, u"%d", 1), 0);

	// In this routine %s takes narrow text, although the format itself is wide.
	EXPECT_EQ(Text::FormatWideFormat(u"%s: %d", "narrow", 5), 9);
	EXPECT_STREQ(Text::SharedPrintBuffer(), "narrow: 5");
	// The result counts bytes: the accented letter of the format becomes two in UTF-8, and the
	// digit makes three.
	EXPECT_EQ(Text::FormatWideFormat(u"\u00e9%d", 1), 3);
	// The literal is split so that the digit is not read as part of the hex escape before it.
	EXPECT_STREQ(Text::SharedPrintBuffer(), "\xC3\xA9"
	                                        "1");
}

TEST(WideFormat, ThousandsPerLanguage)
{
	char16_t buffer[Text::kThousandsBufferSize];
	EXPECT_EQ(Wide(Text::WideFormatThousands(-1234567, buffer, Text::kThousandsBufferSize)), u"-1,234,567");
	// Current from here to the end of the test, so the line above still groups with commas.
	Text::CLanguage french(Text::kLanguageFrench);
	EXPECT_EQ(Wide(Text::WideFormatThousands(1234567, buffer, Text::kThousandsBufferSize)), u"1 234 567");
	// Three units leave room for two and the terminator, so the cut falls right after the first
	// separator.
	EXPECT_EQ(Wide(Text::WideFormatThousands(1234567, buffer, 3)), u"1 ");
}

struct Utf8Case
{
	const char* utf8;
	size_t capacity;
	UtfResult result;
	std::u16string wide; // what the output holds afterwards
};

TEST(Utf, Utf8ToWideResults)
{
	// The lead byte sets how many bytes are needed. E2 needs three: with two present the
	// terminator is taken as the third, which makes the sequence illegal. F0 needs four: after two
	// bytes and the terminator one is still missing, so the source counts as exhausted. The guitar
	// sign takes a surrogate pair, so after "ab" a capacity of 4 has no room for the terminator as
	// well.
	const Utf8Case cases[] = {
	    {"plain", 16, UtfResult::Ok, u"plain"},
	    {"caf\xC3\xA9", 16, UtfResult::Ok, u"caf\u00e9"},
	    {"\xE2\x82\xAC", 16, UtfResult::Ok, u"\u20ac"},
	    {"\xF0\x9F\x8E\xB8", 16, UtfResult::Ok, u"\U0001F3B8"},
	    {"\xF4\x8F\xBF\xBF", 16, UtfResult::Ok, u"\U0010FFFF"},
	    {"", 1, UtfResult::Ok, u""},
	    {"ab\xC0\x80", 16, UtfResult::SourceIllegal, u"ab"},     // overlong NUL
	    {"\xED\xA0\x80", 16, UtfResult::SourceIllegal, u""},     // a surrogate code point
	    {"\xF4\x90\x80\x80", 16, UtfResult::SourceIllegal, u""}, // above U+10FFFF
	    {"a\x80", 16, UtfResult::SourceIllegal, u"a"},           // stray continuation byte
	    {"a\xE2\x82", 16, UtfResult::SourceIllegal, u"a"},       // cut before the terminator
	    {"a\xF0\x9F", 16, UtfResult::SourceExhausted, u"a"},     // runs past the end
	    {"a\xFF", 16, UtfResult::SourceExhausted, u"a"},         // an old six-byte lead
	    {"abcdef", 4, UtfResult::TargetExhausted, u"abc"},
	    {"ab\xF0\x9F\x8E\xB8", 4, UtfResult::TargetExhausted, u"ab"}, // a pair does not fit
	    {"abc", 3, UtfResult::TargetExhausted, u"ab"},                // no room for the terminator
	};
	for (const Utf8Case& c : cases)
	{
		char16_t out[16];
		// Filled with a non-zero unit, so that the text can only end where the call wrote a
		// terminator.
		std::fill(std::begin(out), std::end(out), u'#');
		EXPECT_EQ(Text::Utf8ToWide(c.utf8, out, c.capacity), c.result) << c.utf8;
		EXPECT_EQ(Wide(out), c.wide) << c.utf8;
	}
	// Even empty output needs one unit for the terminator, so capacity 0 is reported as exhausted.
	// A null source, below, counts as empty text.
	EXPECT_EQ(Text::Utf8ToWide("a", nullptr, 0), UtfResult::TargetExhausted);
	char16_t out[2];
	EXPECT_EQ(Text::Utf8ToWide(nullptr, out, 2), UtfResult::Ok);
	EXPECT_EQ(out[0], 0);
}

TEST(Utf, WideToUtf8Results)
{
	struct Case
	{
		std::u16string wide;
		size_t capacity;
		UtfResult result;
		std::string utf8;
	};
	// Half a surrogate pair is illegal whether the high unit has no partner or the low one comes
	// alone. The euro sign takes three bytes and is written whole or not at all: after "a" it
	// needs 4 bytes, and 5 with the terminator.
	const Case cases[] = {
	    {u"plain", 16, UtfResult::Ok, "plain"},
	    {u"caf\u00e9\u20ac", 16, UtfResult::Ok, "caf\xC3\xA9\xE2\x82\xAC"},
	    {u"\U0001F3B8", 16, UtfResult::Ok, "\xF0\x9F\x8E\xB8"},
	    {std::u16string(u"a") + char16_t(0xD800) + u"b", 16, UtfResult::SourceIllegal, "a"},
	    {std::u16string(u"a") + char16_t(0xD800), 16, UtfResult::SourceIllegal, "a"},
	    {std::u16string(u"a") + char16_t(0xDC00), 16, UtfResult::SourceIllegal, "a"},
	    {u"abcdef", 4, UtfResult::TargetExhausted, "abc"},
	    {u"a\u20ac", 3, UtfResult::TargetExhausted, "a"},
	    {u"a\u20ac", 4, UtfResult::TargetExhausted, "a"}, // the terminator does not fit
	};
	for (const Case& c : cases)
	{
		char out[16];
		std::memset(out, '#', sizeof out);
		EXPECT_EQ(Text::WideToUtf8(c.wide.c_str(), out, c.capacity), c.result);
		EXPECT_STREQ(out, c.utf8.c_str());
	}
}

TEST(Utf, LegalSequences)
{
	struct Case
	{
		std::string bytes;
		bool legal;
	};
	// Pairs of cases sit on either side of a limit: E0 A0 80 is U+0800, the first code point that
	// needs three bytes, while E0 9F BF would spell U+07FF in too many. ED 9F BF is the last one
	// before the surrogates, and F4 8F BF BF is U+10FFFF, the highest there is.
	const Case cases[] = {
	    {"A", true},
	    {"\x7F", true},
	    {"\x80", false},
	    {"\xC1\xBF", false},
	    {"\xC2\x80", true},
	    {"\xDF\xBF", true},
	    {"\xE0\x9F\xBF", false},
	    {"\xE0\xA0\x80", true},
	    {"\xED\x9F\xBF", true},
	    {"\xED\xA0\x80", false},
	    {"\xEF\xBF\xBF", true},
	    {"\xF0\x8F\xBF\xBF", false},
	    {"\xF0\x90\x80\x80", true},
	    {"\xF4\x8F\xBF\xBF", true},
	    {"\xF4\x90\x80\x80", false},
	    {"\xF5\x80\x80\x80", false},
	    {"\xC2\x41", false},
	    {"\xE1\x80\x41", false},
	    {"\x41\x80", false}, // length does not match the lead byte
	    {"\xF8\x88\x80\x80\x80", false},
	    {"", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Text::IsLegalUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int>(c.bytes.size())),
		          c.legal)
		    << c.bytes.size();
}

TEST(Utf, RoundTripsThroughBothDirections)
{
	// The texts cover characters of one to four bytes, those of four passing through a surrogate
	// pair. U+FFFD, the replacement character, must survive like any other.
	const char* texts[] = {"", "ascii", "caf\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x8E\xB8\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"};
	for (const char* text : texts)
	{
		char16_t wide[32];
		char back[64];
		ASSERT_EQ(Text::Utf8ToWide(text, wide, 32), UtfResult::Ok);
		ASSERT_EQ(Text::WideToUtf8(wide, back, sizeof back), UtfResult::Ok);
		EXPECT_STREQ(back, text);
	}
}

} // namespace TextWideTests
