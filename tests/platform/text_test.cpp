/*
 * Checks conversion between UTF-8 and wide strings, and the bounded copies that CopyText makes
 * into narrow and wide buffers. Invalid input has to turn into U+FFFD in either direction. A copy
 * has to stay within the given length, end with a terminator and return the number of units
 * written without counting it.
 */
#include <gtest/gtest.h>

#include <string>

#include "text.h"

namespace TextTests
{

TEST(Text, ConversionBetweenUtf8AndWide)
{
	struct Case
	{
		const char* what;
		std::string utf8;
		std::wstring wide;
	};
	const Case cases[] = {
	    {"plain", "Tonalux III", L"Tonalux III"},
	    {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
	    {"three-byte", "\xE2\x82\xAC", L"\u20AC"},
	    {"four-byte", "\xF0\x9D\x84\x9E", L"\U0001D11E"},
	    {"empty", "", L""},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Wyt::Utf8ToWide(c.utf8), c.wide) << c.what;
		EXPECT_EQ(Wyt::WideToUtf8(c.wide), c.utf8) << c.what;
	}
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters)
{
	struct Case
	{
		const char* what;
		std::string utf8;
		std::wstring wide;
	};
	// Each rejected byte gives its own U+FFFD, not each sequence: ED A0 80 gives three, and the
	// cut-off E2 82 gives two.
	const Case cases[] = {
	    {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
	    {"truncated at the end", "a\xE2\x82", L"a\uFFFD\uFFFD"},
	    {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
	    {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
	    {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::Utf8ToWide(c.utf8), c.wide) << c.what;

	// This needs a wchar_t of more than 16 bits, since 0x110000 would otherwise shrink to 0 and
	// end the string early.
	const wchar_t notCharacters[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'\0'};
	EXPECT_EQ(Wyt::WideToUtf8(notCharacters), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, NarrowCopyCutsAtCharacterBoundaryWithTerminator)
{
	struct Case
	{
		const char* what;
		std::string text;
		std::size_t length;
		std::string expected;
	};
	// The length includes the terminator. "ab" plus the euro sign is 5 bytes, so length 5 leaves
	// room for 4 and the three-byte character is dropped whole, while length 6 holds everything.
	const Case cases[] = {
	    {"fits", "abc", 8, "abc"},
	    {"exactly fits with terminator", "abc", 4, "abc"},
	    {"cut", "abcdef", 4, "abc"},
	    {"multi-byte character not split", "ab\xE2\x82\xAC", 5, "ab"},
	    {"multi-byte character fits", "ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"},
	    {"room for the terminator only", "abc", 1, ""},
	};
	for (const Case& c : cases)
	{
		// The extra '#' characters make buffer[c.length] a valid guard that shows an overrun.
		std::string buffer(c.length + 4, '#');
		const std::size_t written = Wyt::CopyText(c.text, buffer.data(), c.length);
		EXPECT_EQ(written, c.expected.size()) << c.what;
		EXPECT_STREQ(buffer.c_str(), c.expected.c_str()) << c.what;
		EXPECT_EQ(buffer[c.length], '#') << c.what << ": wrote past the given length";
	}
}

TEST(Text, WideCopyCutsWithTerminator)
{
	wchar_t buffer[6];
	std::fill(std::begin(buffer), std::end(buffer), L'#');
	// The literal is split because "\xAC" would otherwise take the following "cd" as more
	// hexadecimal digits.
	EXPECT_EQ(Wyt::CopyText("ab\xE2\x82\xAC"
	                        "cd",
	                        buffer, 4),
	          3u);
	EXPECT_EQ(std::wstring(buffer), L"ab\u20AC");
	EXPECT_EQ(buffer[4], L'#');
}

TEST(Text, NullOrEmptyBufferIsLeftAlone)
{
	EXPECT_EQ(Wyt::CopyText("abc", static_cast<char*>(nullptr), 10), 0u);
	EXPECT_EQ(Wyt::CopyText("abc", static_cast<wchar_t*>(nullptr), 10), 0u);
	char one = '#';
	EXPECT_EQ(Wyt::CopyText("abc", &one, 0), 0u);
	EXPECT_EQ(one, '#');
	EXPECT_EQ(Wyt::ArgText(static_cast<const char*>(nullptr)), "");
}

} // namespace TextTests
