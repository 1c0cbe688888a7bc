// Every compiler check is an error with its line; limits of the compiler's stacks and offsets are errors too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qcomp_test_util.h"

namespace QcompErrorsTests
{

using namespace ScriptTest;

struct SErrorCase
{
	std::string source;
	int line;
	std::string message;
};

// Compares only the first error, since one fault may lead to further ones. A failed compile must
// also leave no output behind. The source itself serves as the trace text, and the ASSERT keeps
// errors[0] from being read when the list is empty.
void ExpectFirstError(const SErrorCase& c)
{
	SCOPED_TRACE(c.source);
	SCompiled compiled = CompileText(c.source);
	EXPECT_FALSE(compiled.ok);
	EXPECT_TRUE(compiled.all.empty());
	ASSERT_FALSE(compiled.errors.empty());
	EXPECT_EQ(compiled.errors[0].message, c.message) << ErrorsText(compiled.errors);
	EXPECT_EQ(compiled.errors[0].line, c.line) << ErrorsText(compiled.errors);
	EXPECT_EQ(compiled.errors[0].file, "test.q");
}

std::string InScript(const std::string& body) { return "script t\n" + body + "endscript\n"; }

TEST(QCompErrors, Lexing)
{
	const std::vector<SErrorCase> cases = {
	    {"x = 'abc\ny = 1\n", 1, "Line-feed character encountered inside string"},
	    {"x = 'abc\r\n", 1, "Carriage-return character encountered inside string"},
	    {"x = 'abc", 1, "Missing end quote in local string"},
	    {"\nx = \"abc", 2, "Eh? Missing end quote in wide-string"},
	    {"x = #\"abc", 1, "Eh? Missing end quotes in string"},
	    {"x = #abc", 1, "# character must be followed by a string in double quotes"},
	    {"x = 1 #pragma CheckObjectNames", 1, "# character must be followed by a string in double quotes"},
	    {"x = 0x", 1, "No digits in hex value. Make sure there is no white space between the 0x and the value."},
	    {"x = #0x", 1, "No digits in hex value. Make sure there is no white space between the 0x and the value."},
	    {"x = 0x12G", 1, "Bad character in hex value"},
	    {"x = 0x123456789", 1, "Hex value too big"},
	    {"x = 0x00000000000000001", 1, "Hex too long"},
	    {"x = $ 1", 1, "No digits in hex value. Make sure there is no white space between the $ and the value."},
	    {"x = $12g", 1, "Bad character in hex value"},
	    {"x = 12abc", 1, "Bad character in number"},
	    {"x = -0x10", 1, "Bad character in number"},
	    {"x = 2147483648", 1, "Integer value out of range"},
	    {"x = -2147483649", 1, "Integer value out of range"},
	    {"x = 99999999999999999999", 1, "Integer value out of range"},
	    {"x = 1.2.3", 1, "Bad character in fractional part of float"},
	    {"x = 1.5f", 1, "Bad character in fractional part of float"},
	    {"x = 1.1234567891", 1, "Too many digits in fractional part of float"},
	    {"x = ?", 1, "Unrecognized character sequence"},
	    {"x = !", 1, "Unrecognized character sequence"},
	    {"x = \xC3\xA9", 1, "Unrecognized character sequence"},
	    {std::string("x = \0", 5), 1, "Unrecognized character sequence"},
	    {"x = \"\\Fabc\"", 1, "Expected \\F to be followed by ["},
	    {"x = \"\\F[abc\"", 1, "Missing ] in \\F string."},
	    {"a\n/* one\n/* two */\n", 2, "Missing */ at the end of a comment"},
	    {"x = 1\n/* a\n*/ if a\n", 3, "if keyword can only be used inside scripts"},
	    {"#pragma", 1, "Empty #pragma directive"},
	    {"#pragma Foo", 1, "Unsupported pragma directive"},
	    {"#pragma CheckObjectNames on", 1, "#pragma CheckObjectNames not supported!"},
	    {"x = $begin", 1, "'$' must be followed by a name or a parameter reference"},
	    {"x = " + std::string(4097, 'a'), 1, "Word too long"},
	    {"\xEF\xBB\xBFx = \"\xC3\"", 1, "Invalid UTF-8 text in wide string"},
	};
	for (const SErrorCase& c : cases)
		ExpectFirstError(c);
}

TEST(QCompErrors, KeywordsAndBlocks)
{
	const std::vector<SErrorCase> cases = {
	    {"begin", 1, "begin keyword can only be used inside scripts"},
	    {"repeat", 1, "repeat keyword can only be used inside scripts"},
	    {"break", 1, "break keyword can only be used inside scripts"},
	    {"return", 1, "return keyword can only be used inside scripts"},
	    {"if a", 1, "if keyword can only be used inside scripts"},
	    {"else", 1, "else keyword can only be used inside scripts"},
	    {"elseif a", 1, "elseif keyword can only be used inside scripts"},
	    {"endif", 1, "endif keyword can only be used inside scripts"},
	    {"x = random(@ 1)", 1, "'Random' operator can only be used inside scripts"},
	    {"x = randomrange (1, 2)", 1, "'RandomRange' operator can only be used inside scripts"},
	    {InScript("a begin\nrepeat\n"), 2, "begin keyword must be the first word on its line"},
	    {InScript("begin\na repeat\n"), 3, "repeat keyword must be the first word on its line"},
	    {InScript("begin\na break\nrepeat\n"), 3, "break keyword must be the first word on its line"},
	    {InScript("a return\n"), 2, "return keyword must be the first word on its line"},
	    {InScript("a if b\nendif\n"), 2, "if keyword must be the first word on its line"},
	    {InScript("if a\nb else\nendif\n"), 3, "else keyword must be the first word on its line"},
	    {InScript("if a\nb elseif c\nendif\n"), 3, "elseif keyword must be the first word on its line"},
	    {InScript("if a\nb endif\n"), 3, "endif keyword must be the first word on its line"},
	    {InScript("repeat\n"), 2, "repeat without begin"},
	    {InScript("break\n"), 2, "break keyword must be inside a begin-repeat loop"},
	    {InScript("begin\nif a\nrepeat\nendif\n"), 4, "if-endif straddles a begin-repeat"},
	    {InScript("if a\nbegin\nendif\nrepeat\n"), 4, "if-endif straddles a begin-repeat"},
	    {InScript("elseif a\n"), 2, "Elseif without if"},
	    {InScript("if a\nelse\nelseif b\nendif\n"), 4, "Encountered elseif after else ?"},
	    {InScript("else\n"), 2, "Else without if"},
	    {InScript("if a\nelse\nelse\nendif\n"), 4, "Two else statements for the same if"},
	    {InScript("endif\n"), 2, "Endif without if"},
	    {InScript("case 1\n"), 2, "case keyword not in a switch statement"},
	    {InScript("default\n"), 2, "default keyword not in a switch statement"},
	    {InScript("endswitch\n"), 2, "endswitch without corresponding switch"},
	    {"endscript\n", 1, "endscript without corresponding script"},
	    {InScript("\nbegin\n"), 3, "Missing repeat"},
	    {InScript("switch a\n"), 2, "Missing endswitch"},
	    {InScript("if a\n"), 2, "Missing endif"},
	    {"script t\na\n", 1, "Missing endscript"},
	    {"script a\nscript b\nendscript\n", 1, "Missing endscript"},
	    {"x = (1\ny = 2", 1, "More open parentheses than close parentheses"},
	    {"x = 1)", 1, "More close parentheses than open parentheses"},
	    {"x = {\n", 1, "More open curly brackets than close curly brackets"},
	    {"x = }", 1, "More close curly brackets than open curly brackets"},
	    {"x = [\n", 1, "More open square brackets than close square brackets"},
	    {"x = ]", 1, "More close square brackets than open square brackets"},
	    {InScript("useheap a\n"), 2, "'UseHeap' keyword cannot be used inside scripts"},
	    {"x = { useheap a }", 1, "'UseHeap' keyword cannot be used inside structure definitions"},
	    {"x = [ useheap a ]", 1, "'UseHeap' keyword cannot be used inside array definitions"},
	};
	for (const SErrorCase& c : cases)
		ExpectFirstError(c);
}

TEST(QCompErrors, RandomOperators)
{
	// An @ belongs to an operator only directly inside its parentheses, so the one in "(1 @ 2)" is
	// an error even within a branch. Weights are checked singly and as a sum: 40000 is too large
	// by itself, while 20000 + 20000 fails although each of the two fits. Weights of 0 and 0 fail
	// because the sum has to be above zero.
	const std::vector<SErrorCase> cases = {
	    {InScript("random a\n"), 2, "'Random' keyword must be followed by an open parenthesis"},
	    {InScript("random(a @ b)\n"), 2, "Missing the initial '@' in 'Random' operator"},
	    {InScript("random()\n"), 2, "Missing the initial '@' in 'Random' operator"},
	    {InScript("random(@ a\n"), 2, "Missing close parenthesis after 'Random'"},
	    {InScript("@ a\n"), 2, "Got an '@' character outside of a 'Random' operator"},
	    {InScript("x = random(@ (1 @ 2))\n"), 2, "Got an '@' character outside of a 'Random' operator"},
	    {InScript("@*2 a\n"), 2, "Got an '@*' weight value outside of a 'Random' operator"},
	    {InScript("random(@* a)\n"), 2, "In the 'random' operator, @* must be followed by an integer"},
	    {InScript("random(@*1.5 a)\n"), 2, "In the 'random' operator, @* must be followed by an integer"},
	    {InScript("random(@*\n2 a)\n"), 2,
	     "In the 'random' operator, @* must be followed by an integer with no line breaks"},
	    {InScript("random(@*-1 a @ b)\n"), 2, "'Random' operator weight values cannot be negative."},
	    {InScript("random(@*40000 a)\n"), 2, "'Random' operator weight value is too large. Max is 32767"},
	    {InScript("random(@*0 a @*0 b)\n"), 2,
	     "The sum of the 'Random' operator weight values must be greater than zero."},
	    {InScript("random(@*20000 a @*20000 b)\n"), 2,
	     "The sum of the 'Random' operator weight values is too large.\nThe sum of the weights must not exceed "
	     "32767 otherwise the calculations in the game code will overflow."},
	    {InScript("x = random(@ random(@ random(@ random(@ random(@ random(@ 1))))))\n"), 2,
	     "Too many nested 'Random' operators"},
	};
	for (const SErrorCase& c : cases)
		ExpectFirstError(c);
}

TEST(QCompErrors, ErrorsAreCollectedWithTheirLines)
{
	SCompiled compiled = CompileText("script t\nbreak\nx = 0x\nendif\nendscript\n");
	ASSERT_EQ(compiled.errors.size(), 3u) << ErrorsText(compiled.errors);
	// Lexing errors come first; each check keeps its own line.
	EXPECT_EQ(compiled.errors[0].line, 3);
	EXPECT_EQ(compiled.errors[1].line, 2);
	EXPECT_EQ(compiled.errors[2].line, 4);
	EXPECT_EQ(Script::FormatCompileError(compiled.errors[1]),
	          "test.q:2: break keyword must be inside a begin-repeat loop");
}

// Sources at and just past each limit; the limit itself compiles.
struct SLimitCase
{
	// Names the case in the trace, as the generated sources are too long to serve for that.
	const char* label;
	// Builds a source that uses the limited feature to the given extent; the count may mean
	// repetitions, nesting depth, a weight sum or body lines.
	std::string (*make)(int count);
	// The largest count that still compiles; limit + 1 has to fail.
	int limit;
	std::string message;
};

// A count of zero gives an empty string.
std::string Repeat(const std::string& text, int count)
{
	std::string out;
	for (int i = 0; i < count; ++i)
		out += text;
	return out;
}

std::string ElseIfs(int count) { return InScript("if a\n" + Repeat("elseif b\n", count) + "endif\n"); }
// The same value is repeated in all the labels, which the compiler accepts, so the number of
// labels is the one thing that changes.
std::string CaseLabels(int count) { return InScript("switch a\n" + Repeat("case 1\n", count) + "endswitch\n"); }
std::string NestedIfs(int count) { return InScript(Repeat("if a\n", count) + Repeat("endif\n", count)); }
std::string NestedSwitches(int count) { return InScript(Repeat("switch a\n", count) + Repeat("endswitch\n", count)); }
std::string NestedLoops(int count) { return InScript(Repeat("begin\n", count) + Repeat("repeat\n", count)); }
// A count of 2 gives "x = random(@ random(@ 1))".
std::string NestedRandoms(int count)
{
	return InScript("x = " + Repeat("random(@ ", count) + "1" + Repeat(")", count) + "\n");
}
// Splits the total so that neither weight is too large by itself. A total of 32768 becomes 32767
// and 1, which can only fail on the sum.
std::string Weights(int total) { return InScript("random(@*" + std::to_string(total - 1) + " a @*1 b)\n"); }

// Each line "a" is 10 bytes (a name and a line token).
std::string Lines(int count) { return Repeat("a\n", count); }
// The offset field, the "if a" line and 6552 body lines take 2 + 10 + 65520 = 65532 bytes. One
// more line makes 65542, beyond what 16 bits hold.
std::string LongIf(int lines) { return InScript("if a\n" + Lines(lines) + "endif\n"); }
// The long body follows the else, so the If offset stays short and the one behind Else grows. At
// 6552 lines it spans 2 + 5 + 65520 + 1 = 65528 bytes: its own field, the line token, the body and
// the EndIf.
std::string LongElse(int lines) { return InScript("if a\nelse\n" + Lines(lines) + "endif\n"); }
// Placing the body between elseif and else stretches the ElseIf's first offset, which has to get
// past the Else token and its offset field. Those extra bytes make the limit one line lower than
// for a plain if.
std::string LongElseIfBody(int lines) { return InScript("if a\nelseif b\n" + Lines(lines) + "else\nendif\n"); }
// With the body after the else, the ElseIf's first offset stays short and its second, to EndIf, is
// the one that overflows. At 6552 lines the Else offset still fits with 65528 bytes, so it cannot
// raise its own error first.
std::string LongElseIfToEndif(int lines) { return InScript("if a\nelseif b\nelse\n" + Lines(lines) + "endif\n"); }
// With a single label, the jump that grows is the one from the case to EndSwitch.
std::string LongCase(int lines) { return InScript("switch a\ncase 1\n" + Lines(lines) + "endswitch\n"); }
// The second label makes the compiler write a jump from the end of case 1 past EndSwitch, over all
// of case 2. It spans a few bytes more than case 2's own jump, so it is the first to overflow.
std::string LongCaseToEnd(int lines) { return InScript("switch a\ncase 1\ncase 2\n" + Lines(lines) + "endswitch\n"); }

TEST(QCompErrors, LimitsAreErrors)
{
	// u16 offsets reach 65535; the longest bodies that fit follow from the 10-byte lines and the tokens around them.
	const std::vector<SLimitCase> cases = {
	    {"elseifs", ElseIfs, Script::CQComp::kMaxElseIfs, "Too many elseif's!"},
	    {"case labels", CaseLabels, Script::CQComp::kMaxCaseLabels,
	     "Too many case statements, need to increase MAX_CASE_STATEMENTS in qcomp"},
	    {"nested ifs", NestedIfs, Script::CQComp::kMaxNestedIfs, "Too many nested if statements"},
	    {"nested switches", NestedSwitches, Script::CQComp::kMaxNestedSwitches, "Too many nested switch statements"},
	    {"nested loops", NestedLoops, Script::CQComp::kMaxNestedLoops, "Too many nested loops"},
	    {"nested randoms", NestedRandoms, Script::CQComp::kMaxNestedRandoms, "Too many nested 'Random' operators"},
	    {"weight sum", Weights, Script::CQComp::kMaxRandomWeight,
	     "The sum of the 'Random' operator weight values is too large.\nThe sum of the weights must not exceed "
	     "32767 otherwise the calculations in the game code will overflow."},
	    {"if offset", LongIf, 6552, "If statement jump offset too big"},
	    {"else offset", LongElse, 6552, "else statement jump offset too big"},
	    {"elseif offset", LongElseIfBody, 6551, "elseif jump offset too big"},
	    {"elseif endif offset", LongElseIfToEndif, 6551, "Elseif endif jump offset too big"},
	    {"case offset", LongCase, 6552, "Bad case jump offset"},
	    {"case end jump", LongCaseToEnd, 6551, "Bad jump offset"},
	};
	// Both sides of the limit are compiled, so a limit that moves in either direction fails the
	// test. If the source past the limit compiles after all, the ASSERT ends the test and the
	// later rows are not run.
	for (const SLimitCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		SCompiled atLimit = CompileText(c.make(c.limit));
		EXPECT_TRUE(atLimit.ok) << ErrorsText(atLimit.errors);
		SCompiled past = CompileText(c.make(c.limit + 1));
		ASSERT_FALSE(past.ok);
		ASSERT_FALSE(past.errors.empty());
		EXPECT_EQ(past.errors[0].message, c.message) << ErrorsText(past.errors);
	}
}

// The vector overload first gives the exact size, which the span overload is then tested against.
// One compiler object serves all three calls.
TEST(QCompErrors, OutputBufferTooSmallIsAnError)
{
	Script::CQComp compiler;
	const std::string source = "x = 'text'\n";
	std::vector<uint8_t> exact;
	ASSERT_TRUE(compiler.Compile(source, exact));

	// The 0xCD filling makes bytes the compiler has not written recognizable.
	std::vector<uint8_t> buffer(exact.size(), 0xCD);
	EXPECT_EQ(compiler.Compile(source, std::span<uint8_t>(buffer)), exact.size());
	EXPECT_EQ(buffer, exact);

	// One byte too few has to give a result of 0 and a single error. The buffer must keep its
	// filling, so no partial output is written.
	std::vector<uint8_t> small(exact.size() - 1, 0xCD);
	EXPECT_EQ(compiler.Compile(source, std::span<uint8_t>(small), "a.q"), 0u);
	ASSERT_EQ(compiler.GetErrors().size(), 1u);
	EXPECT_EQ(small, std::vector<uint8_t>(exact.size() - 1, 0xCD));
}

// Stands for a tool that takes over the CheckObjectNames directive by overriding the compiler's
// hook.
class CObjectNameChecker : public Script::CQComp
{
public:
	// Keeps its own copy of the arguments, because the hook receives just a view of them.
	std::string seen;

protected:
	// Returning true reports the directive as handled, and the compile goes on without an error.
	bool HandleCheckObjectNames(std::string_view arguments) override
	{
		seen = arguments;
		return true;
	}
};

TEST(QCompErrors, ObjectNamePragmaCanBeHandledByATool)
{
	// The hook is expected to get "all" from "all ; comment", without the directive's name, the
	// comment or the space before it.
	CObjectNameChecker compiler;
	std::vector<uint8_t> out;
	ASSERT_TRUE(compiler.Compile("#pragma CheckObjectNames all ; comment\nx = 1\n", out))
	    << ErrorsText(compiler.GetErrors());
	EXPECT_EQ(compiler.seen, "all");
	// The directive writes nothing but its line break.
	EXPECT_EQ(out[0], Script::ToByte(Script::EToken::EndOfLineNumber));
}

} // namespace QcompErrorsTests
