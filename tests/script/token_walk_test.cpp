// Walkers over token streams: sizes, values, lines, parentheses, script ends, checksums and line numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/tokens/token_walk.h"
#include "qcomp_test_util.h"
#include "token_builder.h"

namespace TokenWalkTests
{

using namespace ScriptTest;
using Script::EToken;
using Script::TokenBytes;

// Checks the functions that step through token streams, from single tokens up to values, lines,
// parentheses and whole scripts. Streams are written as raw bytes, assembled with CTokens or
// compiled from text, and the expected results are byte offsets into them. The walkers share one
// convention: they return the position after what they stepped over, and a token that cannot be
// stepped over leaves the position where it is. Later tests lean on this, since a walk that meets
// such a token has to stop there instead of looping.
struct SSizeCase
{
	const char* label;
	std::vector<uint8_t> bytes;
	size_t pos;
	size_t size; // 0: cannot be stepped over
};

TEST(TokenWalk, TokenSizes)
{
	// Inline structure data starts at the next multiple of 4 after the code and its two length
	// bytes, counted from the start of the stream. At position 2 those bytes end at 5, the data
	// starts at 8 and ends at 12, so the size is 10. The prefix shifts the token to test this, and
	// the padding to 32 bytes leaves room for the data. The high length byte is fixed at zero, so
	// lengths must stay below 256.
	auto inlineStruct = [](size_t prefix, uint16_t length)
	{
		std::vector<uint8_t> bytes(prefix, 1); // plain end-of-line tokens before it
		bytes.push_back(74);
		bytes.push_back(static_cast<uint8_t>(length));
		bytes.push_back(0);
		bytes.resize(32, 0);
		return bytes;
	};
	// The rows cover fixed sizes, sizes read from the stream, codes that stay and truncated
	// tokens. Two random branches add 12 bytes to the 5 of code and count. The counts of
	// 0xFFFFFFFF guard against wrapping: in 32-bit arithmetic 5 + 0xFFFFFFFF is 4, which would
	// look like a position inside the stream.
	const std::vector<SSizeCase> cases = {
	    {"end of line", {1}, 0, 1},
	    {"line number", CTokens().Line(7).Bytes(), 0, 5},
	    {"name", CTokens().Name("a").Bytes(), 0, 5},
	    {"unused 24 has a word", {24, 0, 0, 0, 0}, 0, 5},
	    {"unused 17 is one byte", {17}, 0, 1},
	    {"pair", CTokens().Pair(1, 2).Bytes(), 0, 9},
	    {"vector", CTokens().Vector(1, 2, 3).Bytes(), 0, 13},
	    {"string", CTokens().Str("ab").Bytes(), 0, 8},
	    {"wide string", CTokens().Wide(u"ab").Bytes(), 0, 11},
	    {"checksum with text", CTokens().ChecksumName(1, "ab").Bytes(), 0, 8},
	    {"checksum with empty text", CTokens().ChecksumName(1).Bytes(), 0, 6},
	    {"if", {71, 3, 0}, 0, 3},
	    {"elseif", {39, 0, 0, 0, 0}, 0, 5},
	    {"random with two branches", CTokens().Op(EToken::Random).U32(2).U32(0).U32(0).U32(0).Bytes(), 0, 17},
	    {"random2 with no branches", CTokens().Op(EToken::Random2).U32(0).Bytes(), 0, 5},
	    {"bound call", {67, 1, 0, 0, 0}, 0, 5},
	    {"inline structure at 0: data at 4", inlineStruct(0, 4), 0, 8},
	    {"inline structure at 1: data at 4", inlineStruct(1, 4), 1, 7},
	    {"inline structure at 2: data at 8", inlineStruct(2, 4), 2, 10},
	    {"inline structure at 5: data at 8", inlineStruct(5, 0), 5, 3},
	    {"end of stream stays", {0}, 0, 0},
	    {"past the end stays", {1}, 1, 0},
	    {"unused 16 stays", {16}, 0, 0},
	    {"at sign stays", {49}, 0, 0},
	    {"code 78 stays", {78}, 0, 0},
	    {"code 255 stays", {255}, 0, 0},
	    {"truncated word", {22, 1, 2, 3}, 0, 0},
	    {"truncated string", {27, 5, 0, 0, 0, 'a'}, 0, 0},
	    {"string count near 4 GiB", {27, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0, 0},
	    {"checksum text without terminator", {43, 1, 2, 3, 4, 'a', 'b'}, 0, 0},
	    {"random count near 4 GiB", {47, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 0, 0},
	    {"inline structure past the end", {74, 0xFF, 0xFF, 0, 0}, 0, 0},
	    {"truncated inline structure length", {74, 4}, 0, 0},
	};
	for (const SSizeCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		EXPECT_EQ(Script::TokenSize(c.bytes, c.pos), c.size);
		// A size of 0 means the position comes back unchanged, so a caller that loops over tokens
		// has to check for lack of progress.
		EXPECT_EQ(Script::SkipToken(c.bytes, c.pos), c.pos + c.size);
	}
}

TEST(TokenWalk, EveryCodeUpTo77HasAMnemonicAndLaterCodesStay)
{
	// The counter is an int because a uint8_t could not reach 256 and the loop would not end.
	for (int code = 0; code < 256; ++code)
	{
		const auto& info = Script::GetTokenInfo(static_cast<uint8_t>(code));
		if (code < Script::kTokenCodeCount)
			EXPECT_STRNE(info.mnemonic, "invalid") << code;
		else
			EXPECT_EQ(info.operands, Script::EOperands::Stays) << code;
	}
}

struct SValueCase
{
	const char* label;
	CTokens tokens; // the value, then one end-of-line token
	bool isValue;
};

TEST(TokenWalk, SkipValue)
{
	// Nested rows put groups inside groups, one with a line token between its members, so a walker
	// that stopped at the first closing token or at a line end would return too early.
	const std::vector<SValueCase> cases = {
	    {"name", CTokens().Name("a"), true},
	    {"integer", CTokens().Int(-3), true},
	    {"float", CTokens().Float(1.5f), true},
	    {"unused 24", CTokens().Op(EToken::Unused24).U32(0), true},
	    {"string", CTokens().Str("abc"), true},
	    {"wide string", CTokens().Wide(u"abc"), true},
	    {"pair", CTokens().Pair(1, 2), true},
	    {"vector", CTokens().Vector(1, 2, 3), true},
	    {"global reference", CTokens().Op(EToken::GlobalRef).Name("g"), true},
	    {"nested structure",
	     CTokens()
	         .Op(EToken::StartStruct)
	         .Name("a")
	         .Op(EToken::Equals)
	         .Op(EToken::StartStruct)
	         .Name("b")
	         .Line(3)
	         .Op(EToken::EndStruct)
	         .Name("c")
	         .Op(EToken::Equals)
	         .Op(EToken::StartArray)
	         .Int(1)
	         .Op(EToken::EndArray)
	         .Op(EToken::EndStruct),
	     true},
	    {"nested array",
	     CTokens().Op(EToken::StartArray).Op(EToken::StartArray).Int(1).Op(EToken::EndArray).Op(EToken::EndArray),
	     true},
	};
	for (const SValueCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		std::vector<uint8_t> bytes = c.tokens.Bytes();
		const size_t valueSize = bytes.size();
		// The extra end-of-line token shows that the walk stops right behind the value and does
		// not swallow what follows.
		bytes.push_back(1);
		EXPECT_EQ(Script::SkipValue(bytes, 0), valueSize);
	}

	// What is not a value leaves the position at 0. A global reference counts as a value only
	// together with a name, so one followed by an integer is refused.
	const std::vector<std::vector<uint8_t>> notValues = {
	    {7},
	    {14, 15},
	    CTokens().Op(EToken::GlobalRef).Int(1).Bytes(),
	    CTokens().Op(EToken::Arg).Name("a").Bytes(),
	};
	for (const auto& bytes : notValues)
		EXPECT_EQ(Script::SkipValue(bytes, 0), 0u) << static_cast<int>(bytes[0]);

	// A structure that never closes ends where the walk stopped: at the end of the stream.
	std::vector<uint8_t> unclosed = CTokens().Op(EToken::StartStruct).Name("a").Op(EToken::EndOfFile).Bytes();
	// The opening token takes 1 byte and the name 5, which puts the end of the stream at 6.
	EXPECT_EQ(Script::SkipValue(unclosed, 0), 6u);
}

TEST(TokenWalk, EndsOfLines)
{
	// Line tokens lie at 0 and 6 with a plain end of line at 5 between them; the name starts at 11
	// and the end of the stream is at 16.
	std::vector<uint8_t> bytes =
	    CTokens().Line(1).Op(EToken::EndOfLine).Line(2).Name("a").Op(EToken::EndOfFile).Bytes();
	EXPECT_TRUE(Script::IsEndOfLine(bytes, 0));
	EXPECT_TRUE(Script::IsEndOfLine(bytes, 5));
	EXPECT_FALSE(Script::IsEndOfLine(bytes, 11));
	// The end of the stream counts as an end of line, so code that scans for a line end also stops
	// at the last line.
	EXPECT_TRUE(Script::IsEndOfLine(bytes, 16));
	EXPECT_TRUE(Script::IsEndOfLine(bytes, 100)); // past the end reads as the end of the stream
	EXPECT_EQ(Script::SkipEndOfLines(bytes, 0), 11u);
	EXPECT_EQ(Script::SkipEndOfLines(bytes, 11), 11u);
	// The plain end of line at 0 is skipped, but the line token at 1 lacks its four-byte number,
	// so the walk halts there.
	std::vector<uint8_t> truncated = {1, 2, 0};
	EXPECT_EQ(Script::SkipEndOfLines(truncated, 0), 1u);
}

TEST(TokenWalk, SkipToNextLine)
{
	// "a = {", "b", "} c" is one statement over three lines (offsets 0-32), then "d" (33-42) and the end (43).
	std::vector<uint8_t> bytes = CTokens()
	                                 .Name("a")
	                                 .Op(EToken::Equals)
	                                 .Op(EToken::StartStruct)
	                                 .Line(1)
	                                 .Name("b")
	                                 .Line(2)
	                                 .Op(EToken::EndStruct)
	                                 .Name("c")
	                                 .Line(3)
	                                 .Name("d")
	                                 .Line(4)
	                                 .Op(EToken::EndOfFile)
	                                 .Bytes();
	// Line tokens at 7 and 17 are inside the braces and do not count. The one at 28 does, and the
	// result is the position behind it, 28 + 5 = 33.
	EXPECT_EQ(Script::SkipToNextLine(bytes, 0), 33u);
	EXPECT_EQ(Script::SkipToNextLine(bytes, 33), 43u);
	EXPECT_EQ(Script::SkipToNextLine(bytes, 43), 43u); // the end of the stream is returned as its own position
	// A close without an open (starting inside a group) does not hide the end of the line.
	std::vector<uint8_t> inside = CTokens().Name("b").Op(EToken::EndStruct).Line(1).Name("c").Bytes();
	// The unmatched close at 5 must not push the nesting depth below zero, or the line token at 6
	// would seem to be inside a group and be passed over.
	EXPECT_EQ(Script::SkipToNextLine(inside, 0), 11u);
	// An end of line inside parentheses does not end the statement.
	std::vector<uint8_t> parens =
	    CTokens().Op(EToken::OpenParenth).Line(1).Op(EToken::CloseParenth).Op(EToken::EndOfLine).Bytes();
	EXPECT_EQ(Script::SkipToNextLine(parens, 0), 8u);
	// A code that cannot be stepped over stops the walk where it stands.
	std::vector<uint8_t> stuck = {22, 1, 2, 3, 4, 16, 1};
	// The integer fills 0 to 4 and code 16 sits at 5. The end of line behind it is not reached, so
	// the result need not be the start of a line.
	EXPECT_EQ(Script::SkipToNextLine(stuck, 0), 5u);
}

TEST(TokenWalk, SkipParentheses)
{
	std::vector<uint8_t> bytes = CTokens()
	                                 .Op(EToken::OpenParenth)
	                                 .Int(1)
	                                 .Op(EToken::OpenParenth)
	                                 .Line(1)
	                                 .Op(EToken::CloseParenth)
	                                 .Op(EToken::CloseParenth)
	                                 .Op(EToken::CloseParenth)
	                                 .Bytes();
	// The pairs are 0 with 13 and 6 with 12. The third close at 14 belongs to neither and is left
	// in place.
	EXPECT_EQ(Script::SkipParentheses(bytes, 0), 14u);
	EXPECT_EQ(Script::SkipParentheses(bytes, 6), 13u);
	EXPECT_EQ(Script::SkipParentheses(bytes, 1), 1u); // not an open parenthesis
	std::vector<uint8_t> unclosed = {14, 14, 15, 0};
	// Without a matching close the walk runs to the end of the stream at 3 and reports that
	// position.
	EXPECT_EQ(Script::SkipParentheses(unclosed, 0), 3u);
}

TEST(TokenWalk, SkipToEndOfScript)
{
	std::vector<uint8_t> withLine = CTokens().Name("a").Op(EToken::EndScript).Line(9).Name("b").Bytes();
	// The line token behind the end of the script is taken along: the script ends at 5 and the
	// token fills 6 to 10.
	EXPECT_EQ(Script::SkipToEndOfScript(withLine, 0), 11u);
	std::vector<uint8_t> withPlainEnd = CTokens().Name("a").Op(EToken::EndScript).Op(EToken::EndOfLine).Bytes();
	// A plain end of line is not taken along, so the result is the position right after the end
	// token.
	EXPECT_EQ(Script::SkipToEndOfScript(withPlainEnd, 0), 6u);
	std::vector<uint8_t> atEnd = CTokens().Op(EToken::EndScript).Bytes();
	EXPECT_EQ(Script::SkipToEndOfScript(atEnd, 0), 1u);
	std::vector<uint8_t> none = CTokens().Name("a").Op(EToken::EndOfFile).Bytes();
	// When there is no end token the result is the end of the stream itself, not a position past
	// it.
	EXPECT_EQ(Script::SkipToEndOfScript(none, 0), 5u);
}

TEST(TokenWalk, PointsInsideScript)
{
	// A script stored from offset 3 of a larger buffer.
	std::vector<uint8_t> bytes = {9, 9, 9};
	std::vector<uint8_t> script = CTokens().Name("a").Line(1).Op(EToken::EndScript).Line(2).Bytes();
	bytes.insert(bytes.end(), script.begin(), script.end());
	// These are the starts of the name, the line token and the end token. The walk has to begin at
	// the script's own start, 3, to find token boundaries.
	for (size_t pos : {3u, 8u, 13u})
		EXPECT_TRUE(Script::PointsInsideScript(bytes, pos, 3)) << pos;
	// In turn: before the script, inside the name, inside the line token, on the line token after
	// the script's end, and at the end of the buffer.
	for (size_t pos : {0u, 4u, 9u, 14u, 19u})
		EXPECT_FALSE(Script::PointsInsideScript(bytes, pos, 3)) << pos;
}

TEST(TokenWalk, ContentsChecksumIgnoresLineTokens)
{
	SCompiled a = CompileText("script t\nFoo x = 1\nBar\nendscript\n");
	SCompiled b = CompileText("script t\n\n  Foo x = 1 ; a comment\n\n\nBar\nendscript\n");
	SCompiled c = CompileText("script t\nFoo x = 2\nBar\nendscript\n");
	ASSERT_TRUE(a.ok && b.ok && c.ok);
	// The bodies have to differ, or equal checksums would say nothing about line tokens being left
	// out.
	ASSERT_NE(a.body, b.body);
	const uint32_t checksum = Script::CalculateScriptContentsChecksum(a.body);
	EXPECT_EQ(checksum, Script::CalculateScriptContentsChecksum(b.body));
	EXPECT_NE(checksum, Script::CalculateScriptContentsChecksum(c.body));

	// The plain CRC of the other tokens' bytes, in order.
	std::vector<uint8_t> expected =
	    CTokens().Op(EToken::Script).Name("t").Name("Foo").Name("x").Op(EToken::Equals).Int(1).Name("Bar").Bytes();
	EXPECT_EQ(checksum, Crc::ChecksumBytes(expected.data(), static_cast<int>(expected.size())));

	std::vector<uint8_t> plainEnds = {1, 1, 36};
	// With nothing to sum the result is the starting value of the CRC, all bits set, and not zero.
	EXPECT_EQ(Script::CalculateScriptContentsChecksum(plainEnds), 0xFFFFFFFFu);
	// The walk ends at the end token, so the integer after it does not change the result.
	std::vector<uint8_t> startsWithEnd = {36, 22, 1, 2, 3, 4};
	EXPECT_EQ(Script::CalculateScriptContentsChecksum(startsWithEnd), 0xFFFFFFFFu);
}

TEST(TokenWalk, GetLineNumber)
{
	std::vector<uint8_t> bytes =
	    CTokens().Name("a").Int(1).Line(12).Name("b").Op(EToken::EndOfLine).Op(EToken::EndScript).Line(13).Bytes();
	// The search runs forward, since a line's number is stored at its end: positions 0, 5 and 10
	// all reach the token at 10.
	EXPECT_EQ(Script::GetLineNumber(bytes, 0), 12);
	EXPECT_EQ(Script::GetLineNumber(bytes, 5), 12);
	EXPECT_EQ(Script::GetLineNumber(bytes, 10), 12);
	// From 15 the search meets a plain end of line and the end of the script before any number.
	// The last argument selects which of the two unknown results is returned.
	EXPECT_EQ(Script::GetLineNumber(bytes, 15), Script::kLineNumberUnknownUncached);
	EXPECT_EQ(Script::GetLineNumber(bytes, 15, true), Script::kLineNumberUnknownCached);
	EXPECT_EQ(Script::GetLineNumber(bytes, 21), Script::kLineNumberUnknownUncached);
	// Starting behind the end token finds 13. From the end token itself at 21 the same number is
	// not reported, because the search does not cross the end of a script.
	EXPECT_EQ(Script::GetLineNumber(bytes, 22), 13);
	EXPECT_EQ(Script::GetLineNumber(bytes, bytes.size()), Script::kLineNumberUnknownUncached);
	// An empty stream gives its own result, distinct from a position at the end of a stream that
	// has bytes.
	EXPECT_EQ(Script::GetLineNumber(TokenBytes{}, 0), Script::kLineNumberNoPosition);
}

TEST(TokenWalk, WalkersOverCompiledScript)
{
	SCompiled compiled = CompileText("script t a = 1\n"  // 0..21
	                                 "Foo x = { a = 1\n" // 22..
	                                 "b = [ 1 2 ] }\n"   // ..73
	                                 "if (<a> = 1)\n"    // 74..95, "(" at 77
	                                 "Bar\n"             // 96..105
	                                 "endif\n"           // 106..111
	                                 "endscript\n");     // 112..117
	ASSERT_TRUE(compiled.ok) << ErrorsText(compiled.errors);
	const std::vector<uint8_t>& s = compiled.all;
	// The offsets below depend on the exact layout the compiler produces. These two checks stop
	// the test with a token dump if it changes, instead of letting later lines fail one by one.
	ASSERT_EQ(s[74], Script::ToByte(EToken::If)) << Script::DumpTokens(s);
	ASSERT_EQ(s[112], Script::ToByte(EToken::EndScript)) << Script::DumpTokens(s);

	// The step from 22 to 74 crosses the line break at 45 inside the braces, so the two source
	// lines count as one statement.
	const std::vector<std::pair<size_t, size_t>> nextLines = {{6, 22}, {22, 74}, {74, 96}, {96, 106}, {106, 112}};
	for (const auto& [from, to] : nextLines)
	{
		EXPECT_EQ(Script::SkipToNextLine(s, from), to) << from;
		EXPECT_TRUE(Script::PointsInsideScript(s, to, 0)) << to;
	}
	EXPECT_EQ(Script::SkipValue(s, 33), 69u); // the structure, over its line break
	EXPECT_EQ(Script::SkipValue(s, 56), 68u); // the array inside it
	// The argument, the comparison and the integer fill 78 to 89, and the close is at 90.
	EXPECT_EQ(Script::SkipParentheses(s, 77), 91u);
	EXPECT_EQ(Script::SkipToEndOfScript(s, 0), 118u);
	EXPECT_EQ(Script::GetLineNumber(s, 22), 2); // the first line token after the position, inside the structure
	EXPECT_EQ(Script::GetLineNumber(s, 74), 4);
	EXPECT_EQ(Script::GetLineNumber(s, 112), Script::kLineNumberUnknownUncached);
	// 97 is inside the name token that starts at 96, and 113 is the line token behind the end of
	// the script, which no longer belongs to it.
	EXPECT_FALSE(Script::PointsInsideScript(s, 97, 0));
	EXPECT_FALSE(Script::PointsInsideScript(s, 113, 0));
}

TEST(TokenWalk, ByteHelpersAreLittleEndianAndBounded)
{
	std::vector<uint8_t> bytes(6, 0);
	// A write returns the position after the written bytes, 1 + 4 = 5, so writes can be chained.
	ASSERT_EQ(Script::WriteWord(bytes, 1, 0x12345678u), 5u);
	EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0x78, 0x56, 0x34, 0x12, 0}));
	EXPECT_EQ(Script::ReadWord(bytes, 1), 0x12345678u);
	EXPECT_EQ(Script::ReadHalfWord(bytes, 1), 0x5678u);
	// Four bytes from 3 would end at 7 in a stream of 6, so the read gives no value.
	EXPECT_FALSE(Script::ReadWord(bytes, 3));
	EXPECT_FALSE(Script::WriteWord(bytes, 3, 1));
	// Adding 4 to SIZE_MAX wraps to 3, which would pass a plain comparison of the end with the
	// size.
	EXPECT_FALSE(Script::WriteWord(bytes, SIZE_MAX, 1));
	ASSERT_EQ(Script::WriteFloat(bytes, 0, 1.0f), 4u);
	EXPECT_EQ(Script::ReadFloat(bytes, 0), 1.0f);

	std::vector<uint8_t> swap = {1, 2, 3, 4, 5, 6, 7, 8};
	// Reverses the two words separately and keeps their order; reversing all eight bytes at once
	// would put 8 first.
	EXPECT_TRUE(Script::SwapWordPair(swap, 0));
	EXPECT_EQ(swap, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
	EXPECT_TRUE(Script::SwapHalfWord(swap, 6));
	EXPECT_EQ(swap[6], 5);
	// A word at 5 would end at 9, past the 8 bytes. The refused swap must leave the data
	// untouched, so the last check differs from the one before it only by the half-word swap at 6.
	EXPECT_FALSE(Script::SwapWord(swap, 5));
	EXPECT_EQ(swap, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 5, 6}));
}

} // namespace TokenWalkTests
