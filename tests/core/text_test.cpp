/*
 * Checks the byte-string helpers of Text: search and comparison, case folding, word splitting,
 * truncation, bounded copying and printing, and digit grouping. The current language is shared
 * state: a Text::CLanguage object takes it over for as long as it lives, and FormatThousands picks
 * its separator by it, so the tests keep such objects in a scope and leave the default behind.
 * Buffer sizes count the terminator, so 6 bytes hold five characters, and text that does not fit
 * is cut and still terminated.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/text.h"

namespace TextTests
{

TEST(TextLanguage, DefaultsToEnglishAndChecksumsMatch)
{
	EXPECT_EQ(Text::GetCurrentLanguage(), Crc::GenerateChecksumValue("language_english"));
	EXPECT_EQ(Text::kLanguageFrench, 0x4C9908C7u);
	EXPECT_EQ(Text::kLanguageGerman, 0x41D88638u);
	EXPECT_EQ(Text::kLanguageItalian, 0x0C8B4164u);
	EXPECT_EQ(Text::kLanguageSpanish, 0x6F2ADD9Fu);
}

// The newest language alive is current and takes the changes; dropping it, in order or out of it, gives the current
// place back to the one made before it.
TEST(TextLanguage, TheNewestLanguageAliveIsCurrent)
{
	const uint32_t process = Text::GetCurrentLanguage();
	{
		Text::CLanguage older(Text::kLanguageGerman);
		EXPECT_EQ(Text::GetCurrentLanguage(), Text::kLanguageGerman);
		auto newer = std::make_unique<Text::CLanguage>(Text::kLanguageFrench);
		auto newest = std::make_unique<Text::CLanguage>(Text::kLanguageItalian);
		EXPECT_EQ(&Text::CLanguage::Current(), newest.get());
		Text::SetCurrentLanguage(Text::kLanguageSpanish);
		EXPECT_EQ(newest->Get(), Text::kLanguageSpanish);
		EXPECT_EQ(newer->Get(), Text::kLanguageFrench) << "only the current one changes";
		// newer was made between the other two. Once it is gone, newest must fall back to older
		// and not to the destroyed object.
		newer.reset();
		EXPECT_EQ(Text::GetCurrentLanguage(), Text::kLanguageSpanish) << "an older one dropped first changes nothing";
		newest.reset();
		EXPECT_EQ(Text::GetCurrentLanguage(), Text::kLanguageGerman) << "the one made before the dropped ones";
		char buffer[Text::kThousandsBufferSize];
		EXPECT_STREQ(Text::FormatThousands(1000, buffer, sizeof buffer), "1.000") << "the routines read it";
	}
	EXPECT_EQ(Text::GetCurrentLanguage(), process) << "none alive: the process's own";
}

TEST(TextCompare, FindCompareAndPrefix)
{
	const char* text = "Hello World";
	EXPECT_EQ(Text::FindNoCase(text, "WORLD"), text + 6);
	EXPECT_EQ(Text::FindNoCase(text, "o w"), text + 4);
	EXPECT_EQ(Text::FindNoCase(text, "worlds"), nullptr);
	// An empty needle is not found, whereas StartsWithNoCase accepts an empty prefix.
	EXPECT_EQ(Text::FindNoCase(text, ""), nullptr);
	EXPECT_EQ(Text::FindNoCase(nullptr, "a"), nullptr);

	struct Case
	{
		const char* a;
		const char* b;
		int expected;
	};
	// Null counts as empty text. The last case shows that letters are folded to lower case: '_'
	// (0x5F) sorts before 'b' (0x62), but would sort after 'B' (0x42).
	const Case cases[] = {
	    {"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1},    {"ab", "abc", -1},
	    {"abc", "ab", 1},  {"", "", 0},        {nullptr, "", 0}, {"a_", "aB", -1},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Text::CompareNoCase(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " / " << c.b;

	EXPECT_TRUE(Text::StartsWithNoCase("Guitar_Hero", "GUITAR"));
	EXPECT_FALSE(Text::StartsWithNoCase("Gui", "Guitar"));
	EXPECT_FALSE(Text::StartsWithNoCase(nullptr, "a"));
	EXPECT_FALSE(Text::StartsWithNoCase("a", nullptr));
	EXPECT_TRUE(Text::StartsWithNoCase("anything", ""));
	// A prefix longer than the old 256-character copy buffer.
	std::string longText(600, 'x');
	std::string longPrefix(500, 'X');
	EXPECT_TRUE(Text::StartsWithNoCase(longText.c_str(), longPrefix.c_str()));
	// Index 400 lies inside the 500-character prefix but beyond 256, so a comparison that stopped
	// early would miss the change.
	longText[400] = 'y';
	EXPECT_FALSE(Text::StartsWithNoCase(longText.c_str(), longPrefix.c_str()));

	EXPECT_EQ(Text::Compare("abc", "abd") < 0, true);
	EXPECT_EQ(Text::Compare("abc", "abc"), 0);
	// Bytes compare as unsigned: 0xE9 is 233, above 'a' at 97. As a signed char it would be
	// negative and sort first.
	EXPECT_EQ(Text::Compare("\xE9", "a") > 0, true);
}

TEST(TextCase, AsciiFoldingAndDigits)
{
	// 0xC9 and 0xE9 are the two cases of one Latin-1 letter. Neither changes, since only the ASCII
	// letters are folded.
	char text[] = "MiXeD 123 \xC9t\xE9";
	Text::LowerCase(text);
	EXPECT_STREQ(text, "mixed 123 \xC9t\xE9");
	Text::UpperCase(text);
	EXPECT_STREQ(text, "MIXED 123 \xC9T\xE9");

	// Only the first character counts, and an empty text is not blank.
	EXPECT_TRUE(Text::IsBlank(" x"));
	EXPECT_TRUE(Text::IsBlank("\tx"));
	EXPECT_FALSE(Text::IsBlank("x "));
	EXPECT_FALSE(Text::IsBlank(""));

	struct Case
	{
		const char* text;
		int strict;
		int lenient;
	};
	// Letters go on past F up to w, in either case: w is 10 + 22 = 32. For anything else the
	// strict form gives -1 and the lenient one 0, which cannot be told from a real "0".
	const Case cases[] = {{"0", 0, 0},   {"9", 9, 9},  {"a", 10, 10}, {"F", 15, 15}, {"w", 32, 32},
	                      {"W", 32, 32}, {"x", -1, 0}, {"?", -1, 0},  {"", -1, 0}};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Text::HexDigitValue(c.text, false), c.strict) << c.text;
		EXPECT_EQ(Text::HexDigitValue(c.text, true), c.lenient) << c.text;
	}
}

struct WordCase
{
	const char* input;
	size_t bufferSize;
	const char* word;
	Text::WordEnd end;
	size_t consumed;
};

TEST(TextWords, NextWordEscapesAndCuts)
{
	// A space ends a word, stays in it and is counted as consumed. A line end, real or written as
	// backslash and n, is consumed but not stored, hence 4 or 5 for "one". Backslash and
	// underscore give a space that does not end the word; other backslash pairs, a capital N
	// included, are kept as they stand.
	const WordCase cases[] = {
	    {"one two", 32, "one ", Text::WordEnd::Space, 4},
	    {"one\ntwo", 32, "one", Text::WordEnd::Line, 4},
	    {"one\\ntwo", 32, "one", Text::WordEnd::Line, 5},
	    {"one\\Ntwo", 32, "one\\Ntwo", Text::WordEnd::End, 8},
	    {"one\\_two three", 32, "one two ", Text::WordEnd::Space, 9},
	    {"a\\tb", 32, "a\\tb", Text::WordEnd::End, 4},
	    {"end", 32, "end", Text::WordEnd::End, 3},
	    {"trailing\\", 32, "trailing\\", Text::WordEnd::End, 9},
	    {"", 32, "", Text::WordEnd::End, 0},
	    // A word longer than the buffer is cut, and the cursor still passes it.
	    {"abcdefgh next", 4, "abc", Text::WordEnd::Space, 9},
	    {"ab\\_cd", 4, "ab ", Text::WordEnd::End, 6},
	};
	for (const WordCase& c : cases)
	{
		char word[32];
		// Filled with a visible character, so that the text can only end where NextWord wrote a
		// terminator.
		std::memset(word, '#', sizeof word);
		const char* cursor = c.input;
		EXPECT_EQ(Text::NextWord(word, c.bufferSize, cursor), c.end) << c.input;
		EXPECT_STREQ(word, c.word) << c.input;
		EXPECT_EQ(static_cast<size_t>(cursor - c.input), c.consumed) << c.input;
	}
	// A null cursor reads as the end of the text, and the old word must still be cleared.
	const char* none = nullptr;
	char word[4] = "xyz";
	EXPECT_EQ(Text::NextWord(word, sizeof word, none), Text::WordEnd::End);
	EXPECT_STREQ(word, "");
}

TEST(TextTruncate, EllipsisAtEitherEnd)
{
	struct Case
	{
		const char* input;
		int length;
		bool fromFront;
		const char* expected;
	};
	// The length includes the dots: 8 leaves five letters plus three dots, from the start or from
	// the tail. Below 3 only that many dots remain, a negative length acts as 0, and text that
	// already fits is left alone.
	const Case cases[] = {
	    {"abcdefghij", 8, false, "abcde..."},
	    {"abcdefghij", 8, true, "...fghij"},
	    {"abcdefghij", 10, false, "abcdefghij"},
	    {"abcdefghij", 3, false, "..."},
	    {"abcdefghij", 3, true, "..."},
	    {"abcdefghij", 2, false, ".."},
	    {"abcdefghij", 0, true, ""},
	    {"abcdefghij", -5, false, ""},
	};
	for (const Case& c : cases)
	{
		char text[16];
		std::strcpy(text, c.input);
		Text::Truncate(text, c.length, c.fromFront);
		EXPECT_STREQ(text, c.expected) << c.input << " " << c.length;
	}
}

TEST(TextCopy, CopyAndAppendCutToTheBuffer)
{
	char small[6];
	EXPECT_STREQ(Text::Copy(small, sizeof small, "abc"), "abc");
	EXPECT_STREQ(Text::Copy(small, sizeof small, "abcdefgh"), "abcde");
	// This form takes the size, 6, from the array itself.
	EXPECT_STREQ(Text::Copy(small, "0123456789"), "01234");
	EXPECT_STREQ(Text::Copy(small, sizeof small, nullptr), "");
	Text::Copy(small, "ab");
	// The size is that of the whole buffer, not of the room left: after "abcd" only the 'e' of
	// "efgh" still fits.
	EXPECT_STREQ(Text::Append(small, sizeof small, "cd"), "abcd");
	EXPECT_STREQ(Text::Append(small, sizeof small, "efgh"), "abcde");
	EXPECT_STREQ(Text::Append(small, sizeof small, "x"), "abcde");
	char untouched[2] = {'q', 'q'};
	// With size 0 there is no room even for a terminator, so nothing may be written.
	Text::Copy(untouched, 0, "abc");
	EXPECT_EQ(untouched[0], 'q');
	EXPECT_EQ(Text::Length("four"), 4);
	EXPECT_EQ(Text::Length(nullptr), 0);
}

TEST(TextFormat, BoundedAndSharedPrinting)
{
	char buffer[8];
	EXPECT_EQ(Text::Format(buffer, sizeof buffer, "_%d", 42), 3);
	EXPECT_STREQ(buffer, "_42");
	// The result is the count stored, 7, not the 13 the full text would need as with snprintf.
	EXPECT_EQ(Text::Format(buffer, sizeof buffer, "%s", "much too long"), 7);
	EXPECT_STREQ(buffer, "much to");

	EXPECT_EQ(Text::FormatShared("%s-%04x", "id", 0xBEEF), 7);
	EXPECT_STREQ(Text::SharedPrintBuffer(), "id-beef");
	std::string huge(3000, 'z');
	// The shared buffer holds 1024 bytes, one of them for the terminator.
	EXPECT_EQ(Text::FormatShared("%s", huge.c_str()), 1023);
	EXPECT_EQ(std::strlen(Text::SharedPrintBuffer()), 1023u);

	// Each thread has its own shared buffers.
	Text::FormatShared("main");
	// Kept across the other thread's call: with a buffer common to both threads it would read
	// "999,999" afterwards.
	const char* mainThousands = Text::FormatThousands(1234);
	std::thread other(
	    []
	    {
		    Text::FormatShared("other thread");
		    Text::FormatThousands(999999);
	    });
	other.join();
	EXPECT_STREQ(Text::SharedPrintBuffer(), "main");
	EXPECT_STREQ(mainThousands, "1,234");
}

TEST(TextFormat, ThousandsPerLanguage)
{
	struct Case
	{
		uint32_t language;
		int value;
		const char* expected;
	};
	// The values sit at the edges of grouping: 999 takes no separator, 100000 gets none in front,
	// and a minus sign does not count as a digit. INT_MIN has no positive counterpart in an int,
	// so plain negation would overflow.
	const Case cases[] = {
	    {Text::kLanguageEnglish, 1234567, "1,234,567"},
	    {Text::kLanguageGerman, 1234567, "1.234.567"},
	    {Text::kLanguageItalian, 1234567, "1.234.567"},
	    {Text::kLanguageSpanish, 1234567, "1.234.567"},
	    {Text::kLanguageFrench, 1234567, "1 234 567"},
	    {Text::kLanguageEnglish, -1000, "-1,000"},
	    {Text::kLanguageEnglish, 999, "999"},
	    {Text::kLanguageEnglish, 0, "0"},
	    {Text::kLanguageEnglish, -5, "-5"},
	    {Text::kLanguageEnglish, 100000, "100,000"},
	    {Text::kLanguageEnglish, INT_MAX, "2,147,483,647"},
	    {Text::kLanguageEnglish, INT_MIN, "-2,147,483,648"},
	};
	for (const Case& c : cases)
	{
		Text::CLanguage language(c.language);
		char buffer[Text::kThousandsBufferSize];
		EXPECT_STREQ(Text::FormatThousands(c.value, buffer, sizeof buffer), c.expected);
		EXPECT_STREQ(Text::FormatThousands(c.value), c.expected);
		// A null buffer is treated like none given: the text comes back in the routine's own
		// buffer.
		EXPECT_STREQ(Text::FormatThousands(c.value, nullptr, 0), c.expected);
	}
	char tiny[4];
	EXPECT_STREQ(Text::FormatThousands(123456, tiny, sizeof tiny), "123");
}

} // namespace TextTests
