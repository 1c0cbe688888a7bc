// Script strings: copies, the string area, conversions into fixed buffers and rotating buffer sets.
#include <gtest/gtest.h>

#include <string>

#include "gel/scripting/values/script_strings.h"

namespace StringsTests
{

// Exercises the script string helpers without a script system around them. Heap copies are made
// and released in pairs, the string area is reserved before its bounds are asked for, and the
// converters write into buffers whose size the caller passes. Copying null gives null, and freeing
// null is allowed.
TEST(ScriptStrings, Copies)
{
	char* copy = Script::CopyString("text");
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy, "text");
	Script::FreeString(copy);
	EXPECT_EQ(Script::CopyString(nullptr), nullptr);
	Script::FreeString(nullptr);

	char16_t* wide = Script::CopyLocalString(u"wide\u00e9");
	EXPECT_EQ(std::u16string(wide), u"wide\u00e9");
	Script::FreeLocalString(wide);

	// Narrowing keeps the low byte of each character: 0x0142 becomes 0x42, so the text reads "aB".
	char* narrow = Script::NarrowToNewString(u"a\u0142");
	EXPECT_EQ(std::string(narrow), "a\x42");
	Script::FreeString(narrow);
}

TEST(ScriptStrings, StringAreaTextsAreNeverFreed)
{
	ASSERT_TRUE(Script::ReserveStringArea());
	ASSERT_TRUE(Script::ReserveStringArea());
	const char* start = Script::GetStringAreaStart();
	ASSERT_NE(start, nullptr);
	// The area holds 10000 characters, so offset 9999 is the last inside and 10000 is already
	// outside.
	EXPECT_TRUE(Script::IsInStringArea(start + 9999));
	EXPECT_FALSE(Script::IsInStringArea(start + 10000));
	// Would be a bad free if it reached the allocator.
	Script::FreeString(start + 10);
	EXPECT_EQ(Script::GetStringAreaUsed(), 0);
	EXPECT_EQ(Script::GetStringAreaSize(), 10000);
}

TEST(ScriptStrings, ConversionsAreCutToTheBuffer)
{
	struct SWidenCase
	{
		const char* text;
		size_t size;
		std::u16string expected;
	};
	// The size counts the terminator: "abcdef" into 4 keeps three characters, and a size of 1
	// leaves an empty text. Null also gives an empty text.
	const SWidenCase widen[] = {
	    {"abc", 10, u"abc"}, {"abcdef", 4, u"abc"}, {"\xe9", 4, u"\u00e9"}, {nullptr, 4, u""}, {"x", 1, u""},
	};
	for (const SWidenCase& test : widen)
	{
		char16_t buffer[16];
		std::fill(std::begin(buffer), std::end(buffer), u'#');
		EXPECT_EQ(std::u16string(Script::WidenString(test.text, buffer, test.size)), test.expected);
	}

	struct SUtf8Case
	{
		const char16_t* text;
		size_t size;
		std::string expected;
	};
	const SUtf8Case utf8[] = {
	    {u"abc", 10, "abc"},
	    {u"a\u20ac", 4, "a"}, // the euro sign's three bytes do not fit beside the terminator
	    {u"a\u20ac", 5, "a\xe2\x82\xac"},
	    {u"\xd800x", 8, ""}, // an unpaired surrogate ends the text
	};
	for (const SUtf8Case& test : utf8)
	{
		char buffer[16];
		EXPECT_EQ(std::string(Script::ConvertToUtf8(test.text, buffer, test.size)), test.expected);
	}
}

TEST(ScriptStrings, RotatingBuffers)
{
	Script::CRotatingText<char, 3, 8> set;
	char* first = set.Next();
	char* second = set.Next();
	char* third = set.Next();
	EXPECT_NE(first, second);
	EXPECT_NE(second, third);
	// With three buffers the fourth call returns the first again, so a text must be used before
	// then.
	EXPECT_EQ(set.Next(), first);
}

} // namespace StringsTests
