// Source encodings: byte-order marks, UTF-16 sources and how wide strings are decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qcomp_test_util.h"
#include "token_builder.h"

namespace QcompEncodingTests
{

using namespace ScriptTest;
using Script::EToken;

// Checks how the compiler reads source text in different encodings, and what it reports for broken
// UTF-16. This helper turns 16-bit units into bytes behind a byte-order mark, and both tests feed
// such bytes to CompileText. It does not check surrogates, which lets the error test build
// unpaired ones.
std::string Utf16(const std::u16string& text, bool bigEndian)
{
	std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
	for (char16_t unit : text)
	{
		// 'x' is 0x0078, so it becomes 78 00 in little-endian order and 00 78 in big-endian order.
		char hi = static_cast<char>(unit >> 8);
		char lo = static_cast<char>(unit & 0xFF);
		out += bigEndian ? hi : lo;
		out += bigEndian ? lo : hi;
	}
	return out;
}

struct SCase
{
	const char* label;
	std::string source;
	// Covers the whole source; a last line without a line break has no Line token.
	CTokens expected;
};

TEST(QCompEncoding, WideStrings)
{
	// Each case appends to its own copy of this prefix.
	const CTokens x = CTokens().Name("x").Op(EToken::Equals);
	const std::vector<SCase> cases = {
	    {"without a mark each byte is one character", "x = \"\xC3\xA9\"", CTokens(x).Wide(u"\u00C3\u00A9")},
	    {"UTF-8 mark decodes UTF-8", "\xEF\xBB\xBFx = \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
	     CTokens(x).Wide(u"\u00E9\u20AC\U0001F600")},
	    {"UTF-16 little-endian source", Utf16(u"x = \"\u00E9\u20AC\"\ny = 'a'", false),
	     CTokens(x).Wide(u"\u00E9\u20AC").Line(1).Name("y").Op(EToken::Equals).Str("a")},
	    {"UTF-16 big-endian source", Utf16(u"x = \"\U0001F600\"\r\n", true), CTokens(x).Wide(u"\U0001F600").Line(1)},
	    {"UTF-16 byte strings become UTF-8", Utf16(u"x = '\u00E9'", false), CTokens(x).Str("\xC3\xA9")},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		SCompiled compiled = CompileText(c.source);
		ASSERT_TRUE(compiled.ok) << ErrorsText(compiled.errors);
		ExpectTokens(compiled.body, c.expected.Bytes());
	}
}

TEST(QCompEncoding, BadUtf16IsAnError)
{
	// The first source has 2 + 10 + 1 = 13 bytes, leaving half a unit at the end.
	const std::vector<std::pair<std::string, std::string>> cases = {
	    {Utf16(u"x = 1", false) + "\x31", "Invalid UTF-16 text: odd number of bytes"},
	    {Utf16(u"x = \"\xD800\"", false), "Invalid UTF-16 text: unpaired surrogate"},
	    {Utf16(u"x = \"\xDC00\"", true), "Invalid UTF-16 text: unpaired surrogate"},
	};
	for (const auto& [source, message] : cases)
	{
		SCompiled compiled = CompileText(source);
		EXPECT_FALSE(compiled.ok);
		ASSERT_FALSE(compiled.errors.empty());
		EXPECT_EQ(compiled.errors[0].message, message);
	}
}

} // namespace QcompEncodingTests
