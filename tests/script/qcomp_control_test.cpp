// Compile-and-compare: conditionals, switches, loops and random operators with their jump offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qcomp_test_util.h"
#include "token_builder.h"

namespace QcompControlTests
{

using namespace ScriptTest;
using Script::EToken;

// Checks the exact tokens the script compiler emits for control flow by comparing compiled text
// with streams written out by hand. The tests pass tables of these cases to RunScriptCases, which
// wraps a body in a one-script source, compiles it and compares the result. In the expected
// streams, To16 and To32 stand for an offset to a named target, and Label marks where that target
// lies. A Line token closes a source line and carries that line's number, so moving a line in a
// body changes the numbers expected after it.
struct SCase
{
	const char* label;
	// Has to end with a line break, because "endscript" is appended directly after it.
	std::string body; // lines between "script t" and "endscript"
	CTokens expected; // tokens of those lines, lines numbered from 2
};

// Puts the expected stream together from three parts: the script header, the tokens of the case
// and the endscript line. ASSERT_TRUE returns from this function when a case fails to compile, so
// the cases after it in the table are not run.
void RunScriptCases(const std::vector<SCase>& cases)
{
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		std::string source = "script t\n" + c.body + "endscript\n";
		int lines = 2;
		for (char ch : c.body)
			lines += ch == '\n';
		SCompiled compiled = CompileText(source);
		ASSERT_TRUE(compiled.ok) << ErrorsText(compiled.errors);

		CTokens expected;
		// These tokens mirror the "script t" line in the source above; the name and the line
		// number have to change together with it.
		expected.Op(EToken::Script).Name("t").Line(1);
		std::vector<uint8_t> bytes = expected.Bytes();
		std::vector<uint8_t> inner = c.expected.Bytes();
		// Offsets in `inner` are relative, so the body can be placed after the script's first line unchanged.
		bytes.insert(bytes.end(), inner.begin(), inner.end());
		std::vector<uint8_t> tail = CTokens().Op(EToken::EndScript).Line(static_cast<uint32_t>(lines)).Bytes();
		bytes.insert(bytes.end(), tail.begin(), tail.end());
		ExpectTokens(compiled.body, bytes);
	}
}

// The offset of an If stands before its condition. Without an alternative it leads to the EndIf
// token itself. With an else it leads past the Else token and its offset, to the Line token that
// ends the else line: the offset behind Else leads beyond EndIf, so a failed condition that landed
// on Else would skip the else body too.
TEST(QCompControl, Conditionals)
{
	// An ElseIf holds two offsets, first to the next alternative and then to EndIf. When no
	// alternative follows, both name the EndIf, as in the fourth case. The nested case gives the
	// inner and outer targets different names so that each jump refers to one place.
	RunScriptCases({
	    {"if endif", "if a\nb\nendif\n",
	     CTokens()
	         .Op(EToken::If)
	         .To16("endif")
	         .Name("a")
	         .Line(2)
	         .Name("b")
	         .Line(3)
	         .Label("endif")
	         .Op(EToken::EndIf)
	         .Line(4)},
	    {"if else endif", "if a\nb\nelse\nc\nendif\n",
	     CTokens()
	         .Op(EToken::If)
	         .To16("else body")
	         .Name("a")
	         .Line(2)
	         .Name("b")
	         .Line(3)
	         .Op(EToken::Else)
	         .To16("after endif")
	         .Label("else body")
	         .Line(4)
	         .Name("c")
	         .Line(5)
	         .Op(EToken::EndIf)
	         .Label("after endif")
	         .Line(6)},
	    {"if elseif elseif not else endif", "if a\nb\nelseif c\nd\nelseif not e\nf\nelse\ng\nendif\n",
	     CTokens()
	         .Op(EToken::If)
	         .To16("elseif 1")
	         .Name("a")
	         .Line(2)
	         .Name("b")
	         .Line(3)
	         .Label("elseif 1")
	         .Op(EToken::ElseIf)
	         .To16("elseif 2")
	         .To16("endif")
	         .Name("c")
	         .Line(4)
	         .Name("d")
	         .Line(5)
	         .Label("elseif 2")
	         .Op(EToken::ElseIf)
	         .To16("else body")
	         .To16("endif")
	         .Op(EToken::Not)
	         .Name("e")
	         .Line(6)
	         .Name("f")
	         .Line(7)
	         .Op(EToken::Else)
	         .To16("after endif")
	         .Label("else body")
	         .Line(8)
	         .Name("g")
	         .Line(9)
	         .Label("endif")
	         .Op(EToken::EndIf)
	         .Label("after endif")
	         .Line(10)},
	    {"elseif without else fails to endif", "if a\nelseif b\nendif\n",
	     CTokens()
	         .Op(EToken::If)
	         .To16("elseif")
	         .Name("a")
	         .Line(2)
	         .Label("elseif")
	         .Op(EToken::ElseIf)
	         .To16("endif")
	         .To16("endif")
	         .Name("b")
	         .Line(3)
	         .Label("endif")
	         .Op(EToken::EndIf)
	         .Line(4)},
	    {"nested ifs", "if a\nif b\nendif\nendif\n",
	     CTokens()
	         .Op(EToken::If)
	         .To16("outer endif")
	         .Name("a")
	         .Line(2)
	         .Op(EToken::If)
	         .To16("inner endif")
	         .Name("b")
	         .Line(3)
	         .Label("inner endif")
	         .Op(EToken::EndIf)
	         .Line(4)
	         .Label("outer endif")
	         .Op(EToken::EndIf)
	         .Line(5)},
	});
}

// A label's ShortJump leads to the next label, or to EndSwitch when it is the last one. A body
// followed by another label is closed by a second ShortJump, which leads past EndSwitch. That
// closing jump is written just before the next label, so the first label has none before it and a
// switch with one case has none at all.
TEST(QCompControl, Switches)
{
	// Several values after one case share a single Case token and a single jump: "case 2 3" gives
	// Int(2) and Int(3) in a row. The jump to the next label therefore has to cover both values as
	// well as the body.
	RunScriptCases({
	    {"case, case with two values, default", "switch a\ncase 1\nb\ncase 2 3\nc\ndefault\nd\nendswitch\n",
	     CTokens()
	         .Op(EToken::Switch)
	         .Name("a")
	         .Line(2)
	         .Op(EToken::Case)
	         .Op(EToken::ShortJump)
	         .To16("case 2")
	         .Int(1)
	         .Line(3)
	         .Name("b")
	         .Line(4)
	         .Op(EToken::ShortJump)
	         .To16("end")
	         .Label("case 2")
	         .Op(EToken::Case)
	         .Op(EToken::ShortJump)
	         .To16("default")
	         .Int(2)
	         .Int(3)
	         .Line(5)
	         .Name("c")
	         .Line(6)
	         .Op(EToken::ShortJump)
	         .To16("end")
	         .Label("default")
	         .Op(EToken::Default)
	         .Op(EToken::ShortJump)
	         .To16("endswitch")
	         .Line(7)
	         .Name("d")
	         .Line(8)
	         .Label("endswitch")
	         .Op(EToken::EndSwitch)
	         .Label("end")
	         .Line(9)},
	    {"one case", "switch a\ncase 1\nendswitch\n",
	     CTokens()
	         .Op(EToken::Switch)
	         .Name("a")
	         .Line(2)
	         .Op(EToken::Case)
	         .Op(EToken::ShortJump)
	         .To16("endswitch")
	         .Int(1)
	         .Line(3)
	         .Label("endswitch")
	         .Op(EToken::EndSwitch)
	         .Line(4)},
	    {"switch without labels", "switch a\nendswitch\n",
	     CTokens().Op(EToken::Switch).Name("a").Line(2).Op(EToken::EndSwitch).Line(3)},
	});
}

// Inside a structure, "script Foo" is a value made of a Script token and a name. It opens no
// block, so the source compiles although the only endscript belongs to the script around it.
TEST(QCompControl, ScriptValuesInsideLiterals)
{
	RunScriptCases({
	    {"script keyword starting a line inside a structure", "x = {\nscript Foo\n}\n",
	     CTokens()
	         .Name("x")
	         .Op(EToken::Equals)
	         .Op(EToken::StartStruct)
	         .Line(2)
	         .Op(EToken::Script)
	         .Name("Foo")
	         .Line(3)
	         .Op(EToken::EndStruct)
	         .Line(4)},
	});
}

// Loop tokens carry no offsets, unlike conditionals and switches. The count after repeat is
// optional and is written as a plain integer, and return takes its parameters on the same line.
TEST(QCompControl, Loops)
{
	RunScriptCases({
	    {"begin break repeat with count", "begin\nbreak\nrepeat 3\n",
	     CTokens().Op(EToken::Begin).Line(2).Op(EToken::Break).Line(3).Op(EToken::Repeat).Int(3).Line(4)},
	    // A count of 0 makes the loop run until a break: the interpreter decrements before it tests.
	    {"repeat 0", "begin\nrepeat 0\n", CTokens().Op(EToken::Begin).Line(2).Op(EToken::Repeat).Int(0).Line(3)},
	    {"nested loops and return", "begin\nbegin\nrepeat\nrepeat\nreturn a = 1\n",
	     CTokens()
	         .Op(EToken::Begin)
	         .Line(2)
	         .Op(EToken::Begin)
	         .Line(3)
	         .Op(EToken::Repeat)
	         .Line(4)
	         .Op(EToken::Repeat)
	         .Line(5)
	         .Op(EToken::Return)
	         .Name("a")
	         .Op(EToken::Equals)
	         .Int(1)
	         .Line(6)},
	});
}

// After the operator come the number of branches, one 16-bit weight per branch and one 32-bit
// offset per branch, then the branch bodies. Each body ends with a Jump to the common end, even
// the last one. In the first case the weights are 1, 3 and 0: a bare @ counts as 1, and a weight
// of 0 is accepted while another branch keeps the sum above zero.
TEST(QCompControl, RandomOperators)
{
	// A line break before the first @ is written after the offset table, ahead of the first
	// branch. One at the end of a branch belongs to that branch and comes before its Jump. In the
	// nested case the inner operator's end is where the outer branch's own Jump stands, so the
	// inner jumps arrive there first and then leave the outer operator.
	RunScriptCases({
	    {"weights on one line", "random(@ a @*3 b c @*0 d)\n",
	     CTokens()
	         .Op(EToken::Random)
	         .U32(3)
	         .S16(1)
	         .S16(3)
	         .S16(0)
	         .To32("b0")
	         .To32("b1")
	         .To32("b2")
	         .Label("b0")
	         .Name("a")
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("b1")
	         .Name("b")
	         .Name("c")
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("b2")
	         .Name("d")
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("end")
	         .Line(2)},
	    {"branches on their own lines", "RandomNoRepeat (\n@ a\n@ b\n)\n",
	     CTokens()
	         .Op(EToken::RandomNoRepeat)
	         .U32(2)
	         .S16(1)
	         .S16(1)
	         .To32("b0")
	         .To32("b1")
	         .Line(2)
	         .Label("b0")
	         .Name("a")
	         .Line(3)
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("b1")
	         .Name("b")
	         .Line(4)
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("end")
	         .Line(5)},
	    {"nested operators as a value", "x = random(@ random2(@ 1 @ 2) @ 3)\n",
	     CTokens()
	         .Name("x")
	         .Op(EToken::Equals)
	         .Op(EToken::Random)
	         .U32(2)
	         .S16(1)
	         .S16(1)
	         .To32("o0")
	         .To32("o1")
	         .Label("o0")
	         .Op(EToken::Random2)
	         .U32(2)
	         .S16(1)
	         .S16(1)
	         .To32("i0")
	         .To32("i1")
	         .Label("i0")
	         .Int(1)
	         .Op(EToken::Jump)
	         .To32("inner end")
	         .Label("i1")
	         .Int(2)
	         .Op(EToken::Jump)
	         .To32("inner end")
	         .Label("inner end")
	         .Op(EToken::Jump)
	         .To32("outer end")
	         .Label("o1")
	         .Int(3)
	         .Op(EToken::Jump)
	         .To32("outer end")
	         .Label("outer end")
	         .Line(2)},
	    {"parentheses inside a branch", "x = randompermute(@ (1 + 2) @ 3)\n",
	     CTokens()
	         .Name("x")
	         .Op(EToken::Equals)
	         .Op(EToken::RandomPermute)
	         .U32(2)
	         .S16(1)
	         .S16(1)
	         .To32("b0")
	         .To32("b1")
	         .Label("b0")
	         .Op(EToken::OpenParenth)
	         .Int(1)
	         .Op(EToken::Add)
	         .Int(2)
	         .Op(EToken::CloseParenth)
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("b1")
	         .Int(3)
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("end")
	         .Line(2)},
	    {"randomshuffle is randompermute", "randomshuffle(@ a)\n",
	     CTokens()
	         .Op(EToken::RandomPermute)
	         .U32(1)
	         .S16(1)
	         .To32("b0")
	         .Label("b0")
	         .Name("a")
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("end")
	         .Line(2)},
	    {"randomrange bounds become a pair", "x = RandomRange (1, 10)\ny = RandomRange2 (0.5, 1.5)\n",
	     CTokens()
	         .Name("x")
	         .Op(EToken::Equals)
	         .Op(EToken::RandomRange)
	         .Pair(1, 10)
	         .Line(2)
	         .Name("y")
	         .Op(EToken::Equals)
	         .Op(EToken::RandomRange2)
	         .Pair(0.5f, 1.5f)
	         .Line(3)},
	    {"a branch may hold a block", "random(\n@ if a\nb\nendif\n@ c\n)\n",
	     CTokens()
	         .Op(EToken::Random)
	         .U32(2)
	         .S16(1)
	         .S16(1)
	         .To32("b0")
	         .To32("b1")
	         .Line(2)
	         .Label("b0")
	         .Op(EToken::If)
	         .To16("endif")
	         .Name("a")
	         .Line(3)
	         .Name("b")
	         .Line(4)
	         .Label("endif")
	         .Op(EToken::EndIf)
	         .Line(5)
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("b1")
	         .Name("c")
	         .Line(6)
	         .Op(EToken::Jump)
	         .To32("end")
	         .Label("end")
	         .Line(7)},
	});
}

} // namespace QcompControlTests
