// Compile-and-compare: literals, names, operators and the token rewrites of the lexer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qcomp_test_util.h"
#include "token_builder.h"

namespace QcompLiteralsTests
{

using namespace ScriptTest;
using Script::EToken;

struct SCase
{
	const char* label;
	std::string source;
	CTokens expected;
};

void RunCases(const std::vector<SCase>& cases)
{
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		SCompiled compiled = CompileText(c.source);
		ASSERT_TRUE(compiled.ok) << ErrorsText(compiled.errors);
		ExpectTokens(compiled.body, c.expected.Bytes());
	}
}

CTokens X() { return CTokens().Name("x").Op(EToken::Equals); }

TEST(QCompLiterals, Numbers)
{
	RunCases({
	    {"integer", "x = 1", X().Int(1)},
	    {"negative integer", "x = -12", X().Int(-12)},
	    {"largest integer", "x = 2147483647", X().Int(2147483647)},
	    {"smallest integer", "x = -2147483648", X().Int(-2147483647 - 1)},
	    {"hex with 0x", "x = 0x1F", X().Int(31)},
	    {"hex all bits", "x = 0xFFFFFFFF", X().Int(-1)},
	    {"hex with dollar", "x = $ff", X().Int(255)},
	    {"dollar with only hex letters is an integer", "x = $face", X().Int(0xFACE)},
	    {"float", "x = 1.5", X().Float(1.5f)},
	    {"negative float", "x = -0.25", X().Float(-0.25f)},
	    {"float without whole part", "x = .5", X().Float(0.5f)},
	    {"negative float without whole part", "x = -.5", X().Float(-0.5f)},
	    {"float with empty fraction", "x = 3.", X().Float(3.0f)},
	    {"fraction digits add up in single precision", "x = 0.1", X().Float(0.1f)},
	    {"minus with a space is subtraction", "x = (a - 1)",
	     X().Op(EToken::OpenParenth).Name("a").Op(EToken::Minus).Int(1).Op(EToken::CloseParenth)},
	    {"minus against digits is a negative number", "x = (a -1)",
	     X().Op(EToken::OpenParenth).Name("a").Int(-1).Op(EToken::CloseParenth)},
	});
}

TEST(QCompLiterals, TextsAndNames)
{
	RunCases({
	    {"byte string", "x = 'Some text'", X().Str("Some text")},
	    {"empty byte string", "x = ''", X().Str("")},
	    {"byte string keeps comment characters", "x = 'a ; b // c /* d'", X().Str("a ; b // c /* d")},
	    {"wide string", "x = \"Hi\"", X().Wide(u"Hi")},
	    {"wide string drops \\L", "x = \"\\LHi\"", X().Wide(u"Hi")},
	    {"wide string drops \\F tag", "x = \"\\F[big]Hi\"", X().Wide(u"Hi")},
	    {"wide string drops \\L then \\F", "x = \"\\L\\F[a]b\"", X().Wide(u"b")},
	    {"wide string keeps a later \\L", "x = \"a\\L\"", X().Wide(u"a\\L")},
	    {"name", "x = Foo_Bar2", X().Name("Foo_Bar2")},
	    {"names ignore case", "x = FOO", X().Name("foo")},
	    {"quoted name", "x = #\"Some Text\"", X().Name("Some Text")},
	    {"raw checksum name", "x = #0x1234ABCD", X().NameCrc(0x1234ABCDu)},
	    {"global reference", "x = $global", X().Op(EToken::GlobalRef).Name("global")},
	    {"global reference with a non-hex name", "x = $face_x", X().Op(EToken::GlobalRef).Name("face_x")},
	    {"global reference to an all-hex name", "x = $#\"face\"", X().Op(EToken::GlobalRef).Name("face")},
	    {"global reference to a parameter", "x = $<p>", X().Op(EToken::GlobalRef).Arg("p")},
	});
}

TEST(QCompLiterals, OperatorsAndRewrites)
{
	RunCases({
	    {"all punctuation", "{ } [ ] = . , + * / ^ :",
	     CTokens()
	         .Op(EToken::StartStruct)
	         .Op(EToken::EndStruct)
	         .Op(EToken::StartArray)
	         .Op(EToken::EndArray)
	         .Op(EToken::Equals)
	         .Op(EToken::Dot)
	         .Op(EToken::Comma)
	         .Op(EToken::Add)
	         .Op(EToken::Multiply)
	         .Op(EToken::Divide)
	         .Op(EToken::Xor)
	         .Op(EToken::Colon)},
	    {"comparisons", "(1 < 2 <= 3 > 4 >= 5 != 6 = 7)",
	     CTokens()
	         .Op(EToken::OpenParenth)
	         .Int(1)
	         .Op(EToken::LessThan)
	         .Int(2)
	         .Op(EToken::LessThanEqual)
	         .Int(3)
	         .Op(EToken::GreaterThan)
	         .Int(4)
	         .Op(EToken::GreaterThanEqual)
	         .Int(5)
	         .Op(EToken::NotEqual)
	         .Int(6)
	         .Op(EToken::Equals)
	         .Int(7)
	         .Op(EToken::CloseParenth)},
	    {"single and double logic operators", "a || b | c && d & e",
	     CTokens()
	         .Name("a")
	         .Op(EToken::Or)
	         .Name("b")
	         .Op(EToken::Or)
	         .Name("c")
	         .Op(EToken::And)
	         .Name("d")
	         .Op(EToken::And)
	         .Name("e")},
	    {"member access", "a.b", CTokens().Name("a").Op(EToken::Dot).Name("b")},
	    {"object call", "obj:Foo", CTokens().Name("obj").Op(EToken::Colon).Name("Foo")},
	    {"parameter reference", "x = <p>", X().Arg("p")},
	    {"parameter reference with spaces", "x = < p >", X().Arg("p")},
	    {"parameter reference then equals", "(<p>=1)",
	     CTokens().Op(EToken::OpenParenth).Arg("p").Op(EToken::Equals).Int(1).Op(EToken::CloseParenth)},
	    {"all parameters", "Foo <...>", CTokens().Name("Foo").Op(EToken::AllArgs)},
	    {"pair", "x = (1, 2)", X().Pair(1.0f, 2.0f)},
	    {"vector of mixed numbers", "x = (1.5, -2, 3)", X().Vector(1.5f, -2.0f, 3.0f)},
	    {"four numbers stay an expression", "(1, 2, 3, 4)",
	     CTokens()
	         .Op(EToken::OpenParenth)
	         .Int(1)
	         .Op(EToken::Comma)
	         .Int(2)
	         .Op(EToken::Comma)
	         .Int(3)
	         .Op(EToken::Comma)
	         .Int(4)
	         .Op(EToken::CloseParenth)},
	    {"a name in parentheses is no pair", "(a, 2)",
	     CTokens().Op(EToken::OpenParenth).Name("a").Op(EToken::Comma).Int(2).Op(EToken::CloseParenth)},
	    {"pair inside an expression", "((1, 2) + (3, 4))",
	     CTokens().Op(EToken::OpenParenth).Pair(1, 2).Op(EToken::Add).Pair(3, 4).Op(EToken::CloseParenth)},
	    {"pair across a line break stays an expression", "(1,\n2)",
	     CTokens().Op(EToken::OpenParenth).Int(1).Op(EToken::Comma).Line(1).Int(2).Op(EToken::CloseParenth)},
	    {"keywords ignore case", "UseHeap NOT", CTokens().Op(EToken::UseHeap).Op(EToken::Not)},
	    // The evaluator reads "||" on integers as a bitwise or: (2 || 1) is 3. The compiler writes it as it stands.
	    {"or of integers", "x = (2 || 1)",
	     X().Op(EToken::OpenParenth).Int(2).Op(EToken::Or).Int(1).Op(EToken::CloseParenth)},
	});
}

TEST(QCompLiterals, CommentsAndLineBreaks)
{
	RunCases({
	    {"line comments", "a // one\nb ; two\nc", CTokens().Name("a").Line(1).Name("b").Line(2).Name("c")},
	    {"block comment keeps its line breaks", "a /* one\ntwo */ b\nc",
	     CTokens().Name("a").Line(1).Name("b").Line(2).Name("c")},
	    {"nested block comments", "a /* x /* y */ still comment */ b", CTokens().Name("a").Name("b")},
	    {"slash alone divides", "a / b", CTokens().Name("a").Op(EToken::Divide).Name("b")},
	    {"empty lines each end a line", "a\n\nb", CTokens().Name("a").Line(1).Line(2).Name("b")},
	    {"CR LF is one line break", "a\r\nb\r\n", CTokens().Name("a").Line(1).Name("b").Line(2)},
	    {"lone CR is a line break and keeps the next character", "a\rb", CTokens().Name("a").Line(1).Name("b")},
	    {"CR CR is two line breaks", "a\r\rb", CTokens().Name("a").Line(1).Line(2).Name("b")},
	    {"comment runs to a CR", "a ; x\rb", CTokens().Name("a").Line(1).Name("b")},
	});
}

TEST(QCompLiterals, TrailingNamesListEachNameOnceInOrderWithEmptyText)
{
	SCompiled compiled = CompileText("a = b\nc = <a>");
	ASSERT_TRUE(compiled.ok) << ErrorsText(compiled.errors);
	CTokens expected;
	expected.Name("a").Op(EToken::Equals).Name("b").Line(1).Name("c").Op(EToken::Equals).Arg("a");
	expected.ChecksumName(Crc::GenerateChecksumValue("a"))
	    .ChecksumName(Crc::GenerateChecksumValue("b"))
	    .ChecksumName(Crc::GenerateChecksumValue("c"))
	    .Op(EToken::EndOfFile);
	ExpectTokens(compiled.all, expected.Bytes());
}

TEST(QCompLiterals, EmptySourceIsJustTheEndToken)
{
	SCompiled compiled = CompileText("");
	ASSERT_TRUE(compiled.ok);
	EXPECT_EQ(compiled.all, std::vector<uint8_t>{0});
}

} // namespace QcompLiteralsTests
