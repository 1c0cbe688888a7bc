// The decoded form of scripts against the token walker: which statements decode, and scripts run both ways leave
// the same parameters, results, spawned scripts, waits, messages and stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/log_once.h"
#include "core/random.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "lib_run_fixture.h"
#include "log_capture.h"

namespace DecodedScriptTests
{

using Script::EDecodedStep;
using ScriptTest::Name;

// The body of "main" in `source`, compiled.
std::vector<uint8_t> MainBody(const char* source)
{
	// This function returns a value, so it can use the EXPECT forms but not the ASSERT ones, which
	// return without one. After a failed compile the walk below goes over whatever bytes there
	// are.
	Script::CQComp compiler;
	std::vector<uint8_t> bytes;
	EXPECT_TRUE(compiler.Compile(source, bytes, "decoded.q")) << source;
	const Script::TokenBytes stream(bytes);
	// The walk goes token by token, not byte by byte, since the bytes of a number or checksum may
	// happen to equal the code of a script token.
	for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
	{
		if (Script::PeekCode(stream, pos) == Script::ToByte(Script::EToken::Script) &&
		    Script::ReadWord(stream, pos + 2) == Name("main"))
		{
			// The script token, the name token and the name's four-byte checksum make six bytes.
			// The body therefore starts with the rest of the script's first line, where defaults
			// stand, and the tests below skip that line before they look at the first statement.
			const size_t start = pos + 6;
			const size_t end = Script::SkipToEndOfScript(stream, start);
			// Returned as a copy, because `bytes` goes away with this call. Callers must keep the
			// vector in a variable while they use token views made over it, since a view owns no
			// bytes.
			return {bytes.begin() + static_cast<std::ptrdiff_t>(start),
			        bytes.begin() + static_cast<std::ptrdiff_t>(end)};
		}
	}
	ADD_FAILURE() << "no main in " << source;
	return {};
}

// Every script body of compiled `bytes` decodes to instructions whose operands fit their shapes.
void ExpectEveryScriptDecodesSoundly(const std::vector<uint8_t>& bytes, const std::string& label)
{
	const Script::TokenBytes stream(bytes);
	for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
	{
		if (Script::PeekCode(stream, pos) != Script::ToByte(Script::EToken::Script))
			continue;
		// Same six bytes as in MainBody. After this script the loop goes on one token at a time
		// through the body just decoded, which does no harm: only script tokens start a new check.
		const size_t start = pos + 6;
		const size_t end = Script::SkipToEndOfScript(stream, start);
		// A script whose end was not found behind its start gives no body to decode, and the
		// length below would wrap around as an unsigned number.
		if (start >= end)
			continue;
		const Script::CDecodedScript decoded(stream.subspan(start, end - start));
		// CheckDecoded answers with the first complaint as text, so an empty string is the pass.
		// The listing goes into the failure message, where it shows which instruction the
		// complaint is about.
		EXPECT_EQ(Script::CheckDecoded(decoded), "") << label << "\n" << Script::DisassembleDecoded(decoded);
	}
}

// The first statement of a script's body (after its line of defaults).
TEST(DecodedScript, DecodesPlainStatementsAndLeavesTheRestToTheWalker)
{
	struct SCase
	{
		const char* line;
		// When this is false the walker has to run the line, and `kind` is not compared; it then
		// merely tells the reader what sort of statement the line is.
		bool decoded;
		EDecodedStep kind;
	};
	// The rows mark the borders by pairs. Members decode two deep (`<p>.a.b`) but not three. An
	// element's index may be a constant or a parameter, not an expression or a second index. `<a>
	// - 1` decodes while `<a> -1` does not, so the space counts. Text in single quotes decodes and
	// text in double quotes does not. Structure literals may be nested, but the row with ten of
	// them inside each other is refused.
	const SCase cases[] = {
	    {"x = (<a> + 2 * <b> - 1)", true, EDecodedStep::Set},
	    {"x = ((<a> + 1) * (<b> / 2.5))", true, EDecodedStep::Set},
	    {"x = (<a> < 3 && <b> >= 1 || <c> != 2)", true, EDecodedStep::Set},
	    {"x = (<p>.a * <p>.b)", true, EDecodedStep::Set},
	    {"x = 5", true, EDecodedStep::Set},
	    {"x = 1.5", true, EDecodedStep::Set},
	    {"x = some_name", true, EDecodedStep::Set},
	    {"x = <y>", true, EDecodedStep::Set},
	    {"x = {a=1 b=(<c> + 1) kind=box flag}", true, EDecodedStep::SetStructure},
	    {"x = {\n a=1\n b=2\n}", true, EDecodedStep::SetStructure},
	    {"(<a> > 1)", true, EDecodedStep::Condition},
	    {"Printf a=1 b=(<x> * 2) c=<y> d=name flag 7 2.5 <z>", true, EDecodedStep::ScriptCall},
	    {"Printf", true, EDecodedStep::ScriptCall},
	    {"return r=(<a> + <b>) true", true, EDecodedStep::LevelReturn},
	    {"return", true, EDecodedStep::LevelReturn},
	    // What only the walker runs: other operands, nested literals, object calls, globals, randoms, texts.
	    {"x = (<p>.a.b * <q>.c)", true, EDecodedStep::Set},
	    {"x = (<p>.a.b.c)", false, EDecodedStep::Set},
	    {"x = (<v>[1] + <v>[<i>] * 2)", true, EDecodedStep::Set},
	    {"x = (<v>[<i>][1])", false, EDecodedStep::Set},
	    {"x = (<v>[<i>].a)", false, EDecodedStep::Set},
	    {"x = (<v>[(<i> + 1)])", false, EDecodedStep::Set},
	    {"x = (\"text\" + <a>)", false, EDecodedStep::Set},
	    {"x = ($g + 1)", false, EDecodedStep::Set},
	    {"x = (some_name)", true, EDecodedStep::Set},
	    {"x = (<a> = some_name || <a> = other)", true, EDecodedStep::Set},
	    {"x = (<p>.some_name)", true, EDecodedStep::Set},
	    {"x = (<a> -1)", false, EDecodedStep::Set},
	    {"x = \"text\"", false, EDecodedStep::Set},
	    {"x = 'text'", true, EDecodedStep::Set},
	    {"x = {a={b=(<c> + 1) d={}} e=<f>}", true, EDecodedStep::SetStructure},
	    {"return pos={x=(<p>.x + 1)\n y=2}", true, EDecodedStep::LevelReturn},
	    {"x = {a={b={c={d={e={f={g={h={i={j=1}}}}}}}}}}", false, EDecodedStep::SetStructure},
	    {"x = {{a=1}}", false, EDecodedStep::SetStructure},
	    {"x = [1 2 3]", false, EDecodedStep::Set},
	    {"x = <...>", false, EDecodedStep::Set},
	    {"Printf <...>", false, EDecodedStep::ScriptCall},
	    {"Printf (<a> + 1)", false, EDecodedStep::ScriptCall},
	    {"Printf s=\"text\"", false, EDecodedStep::ScriptCall},
	    {"Printf s='text' 'more' t=<s>", true, EDecodedStep::ScriptCall},
	    {"Printf p={a=1 q={}}", true, EDecodedStep::ScriptCall},
	    {"obj:Printf a=1", false, EDecodedStep::ScriptCall},
	    {"x = random(@1 @2)", false, EDecodedStep::Set},
	};
	for (const SCase& row : cases)
	{
		const std::string source = std::string("script main\n") + row.line + "\nendscript\n";
		const std::vector<uint8_t> body = MainBody(source.c_str());
		const Script::TokenBytes stream(body);
		const Script::CDecodedScript decoded(stream);
		// Skips the line of defaults, which is empty in these sources. What stands next is the
		// first token of the row's line, and At gives a step only for an offset where a decoded
		// one begins, null otherwise.
		const Script::SDecodedStep* statement = decoded.At(Script::SkipToNextLine(stream, 0));
		EXPECT_EQ(statement != nullptr, row.decoded) << row.line;
		// A line that decodes against expectation has already failed above; without the second
		// condition it could fail again over a kind that means nothing for it.
		if (statement != nullptr && row.decoded)
		{
			EXPECT_EQ(statement->step, row.kind) << row.line;
		}
	}
}

// Loops whose body is only number assignments run over slots; integer ones in the integer form.
TEST(DecodedScript, DecodesLoopsOfNumberAssignments)
{
	struct SCase
	{
		const char* body;
		bool decoded;
		// True when the loop can work on integers throughout. It is compared only for loops that
		// decode.
		bool integerForm;
	};
	// The first three rows show the integer form: `+`, `-`, `*`, `<` and `>` over integers with a
	// constant count. A float constant, a division, `<=`, a count taken from a parameter, a test,
	// a call or an inner loop each appear in rows that decode without it. A parameter that gives
	// the count must not be assigned in the loop, and one read as an array can be neither
	// assigned, read as a number nor used as the count.
	const SCase cases[] = {
	    {"begin\n s = (<s> + <i> * 3 - 1)\n i = (<i> + 1)\n repeat 500", true, true},
	    {"begin\n a = 1\n b = <a>\n c = (<a> < <b>)\n d = (<a> > 2)\n repeat 1", true, true},
	    {"begin\n repeat 3", true, true},
	    {"begin\n a = 1.5\n repeat 2", true, false},
	    {"begin\n a = (<a> / 2)\n repeat 2", true, false},
	    {"begin\n a = (<a> <= 2)\n repeat 2", true, false},
	    // What the walker runs: other statements, counts that are no constant of at least 1, members, names.
	    {"begin\n a = (<a> + 1)\n repeat", false, false},
	    {"begin\n a = (<a> + 1)\n repeat 0", false, false},
	    {"begin\n a = (<a> + 1)\n repeat -2", false, false},
	    {"begin\n a = (<a> + 1)\n repeat <n>", true, false},
	    {"begin\n a = (<a> + 1)\n repeat <a>", false, false},
	    {"begin\n add a=1\n repeat <r>", true, false},
	    // Conditions and array elements.
	    {"begin\n if (<a> < 3)\n a = (<a> + 1)\n elseif not (<a> = 4)\n a = 0\n else\n b = 1\n endif\n repeat 4", true,
	     false},
	    {"begin\n n = (<v>[<i>] + <v>[0])\n i = (<i> + 1)\n repeat 2", true, false},
	    {"begin\n n = (<v>[<i>])\n v = 1\n repeat 2", false, false},
	    {"begin\n n = (<v>[<i>] + <v>)\n repeat 2", false, false},
	    {"begin\n n = (<v>[1])\n repeat <v>", false, false},
	    {"begin\n if Printf\n a = 1\n endif\n repeat 2", false, false},
	    {"begin\n a = (<a> + 1)\n repeat 2 3", false, false},
	    {"begin\n a = (<p>.x + 1)\n repeat 2", false, false},
	    {"begin\n a = some_name\n repeat 2", true, false},
	    {"begin\n switch <k>\n case 1\n case a\n k = b\n default\n k = (<k> + 1)\n endswitch\n repeat 2", true, false},
	    {"begin\n switch <k>\n case <j>\n k = 1\n endswitch\n repeat 2", false, false},
	    {"begin\n a = {x=1}\n repeat 2", false, false},
	    {"begin\n add a=<s> b=1\n s = (<r> + 1)\n repeat 3", true, false},
	    {"begin\n Printf\n repeat 2", true, false},
	    {"begin\n Printf flag\n repeat 2", false, false},
	    {"begin\n Printf a=name\n repeat 2", false, false},
	    {"begin\n Printf a=(<p>.x)\n repeat 2", false, false},
	    {"begin\n if (<a> > 1)\n break\n endif\n repeat 2", false, false},
	    // Loops nested one deep.
	    {"begin\n begin\n a = 1\n repeat 2\n repeat 2", true, false},
	    {"begin\n i = 0\n begin\n if (<i> < 2)\n t = (<t> + 1)\n endif\n i = (<i> + 1)\n repeat <n>\n repeat 2", true,
	     false},
	    {"begin\n if (<a> > 1)\n begin\n a = 1\n repeat 2\n endif\n repeat 2", true, false},
	    {"begin\n begin\n begin\n a = 1\n repeat 2\n repeat 2\n repeat 2", false, false},
	    {"begin\n begin\n a = 1\n repeat <n>\n n = 2\n repeat 2", false, false},
	    {"begin\n begin\n a = 1\n repeat\n repeat 2", false, false},
	    {"begin\n begin\n a = 1\n repeat 0\n repeat 2", false, false},
	};
	for (const SCase& row : cases)
	{
		const std::string source = std::string("script main\n") + row.body + "\nendscript\n";
		const std::vector<uint8_t> body = MainBody(source.c_str());
		const Script::TokenBytes stream(body);
		const Script::CDecodedScript decoded(stream);
		// LoopAt is asked with the offset of the begin token itself, the first token after the
		// line of defaults. For nested rows that is the outer loop.
		const size_t begin = Script::SkipToNextLine(stream, 0);
		const Script::SDecodedLoop* loop = decoded.LoopAt(begin);
		EXPECT_EQ(loop != nullptr, row.decoded) << row.body;
		if (loop != nullptr)
		{
			EXPECT_EQ(loop->integerForm, row.integerForm) << row.body;
		}
	}
}

// Loops that are no slot program run on the level: their begin, repeat and break tokens are level steps when the
// counts they read decode; a slot loop's begin is none (the slot program runs from it).
TEST(DecodedScript, DecodesLoopsThatAreNoSlotProgramsAsLevelSteps)
{
	struct SCase
	{
		const char* body;
		bool begin;  // the first begin is a level step
		bool repeat; // the last repeat is one
		bool leave;  // the first break is one
	};
	// The first two rows differ by `kind=strum` alone. A constant name as an argument keeps a loop
	// from being a slot program, so its begin becomes a level step. Without that argument the slot
	// program starts at the begin token and no level step is recorded there, though the repeat
	// still has one for when the walker takes over. A count may hold several items, as in `a=1 3
	// 'text'`, as long as all of them decode.
	const SCase cases[] = {
	    {"begin\n judge note=<note> kind=strum\n t = (<t> + <p>)\n repeat 200", true, true, false},
	    // A slot loop may hand its loop over to the walker, whose repeat is then a level step.
	    {"begin\n judge note=<note>\n t = (<t> + <p>)\n repeat 200", false, true, false},
	    {"begin\n x = \"text\"\n repeat <n>", true, true, false},
	    {"begin\n Printf\n if (<a> > 1)\n break\n endif\n repeat", true, true, true},
	    {"begin\n begin\n Printf\n break\n repeat 2\n repeat a=1 3 'text'", true, true, true},
	    {"begin\n a = 1\n repeat 3", false, true, false},
	    // Counts the walker reads: a text, a global, an array.
	    {"begin\n Printf\n repeat \"text\"", true, false, false},
	    {"begin\n Printf\n break\n repeat $g", true, false, false},
	    {"begin\n Printf\n break\n repeat [1]", true, false, false},
	};
	for (const SCase& row : cases)
	{
		const std::string source = std::string("script main\n") + row.body + "\nendscript\n";
		const std::vector<uint8_t> body = MainBody(source.c_str());
		const Script::TokenBytes stream(body);
		const Script::CDecodedScript decoded(stream);
		// Finds the decoded step at the first token of a kind, or at the last one when `last` is
		// set. It returns null both when the token does not occur and when nothing was decoded at
		// it, which the rows treat alike: either way there is no level step.
		const auto first = [&](Script::EToken token, bool last)
		{
			const Script::SDecodedStep* found = nullptr;
			for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
			{
				if (Script::PeekCode(stream, pos) == Script::ToByte(token))
				{
					// Overwritten at each match, also with null. When the last such token was not
					// decoded, an earlier one that was cannot hide it.
					found = decoded.At(pos);
					if (!last)
						break;
				}
			}
			return found;
		};
		const Script::SDecodedStep* begin = first(Script::EToken::Begin, false);
		// With nested loops the last repeat closes the outer loop, so together with the first
		// begin it describes the same loop. The inner loop is covered through its break.
		const Script::SDecodedStep* repeat = first(Script::EToken::Repeat, true);
		const Script::SDecodedStep* leave = first(Script::EToken::Break, false);
		EXPECT_EQ(begin != nullptr && begin->step == EDecodedStep::LevelBegin, row.begin) << row.body;
		EXPECT_EQ(repeat != nullptr && repeat->step == EDecodedStep::LevelRepeat, row.repeat) << row.body;
		EXPECT_EQ(leave != nullptr && leave->step == EDecodedStep::LevelBreak, row.leave) << row.body;
		// Checked for the rows that leave parts to the walker too: what did decode must be sound
		// whatever surrounds it.
		EXPECT_EQ(Script::CheckDecoded(decoded), "") << row.body;
	}
}

// Switches whose labels are constants are read once; the labels recorded are those the walker compares, in order.
TEST(DecodedScript, DecodesSwitchesWithConstantLabels)
{
	struct SCase
	{
		const char* body;
		bool decoded;
		// How many labels the switch records, which can be fewer than the cases in its text. It is
		// 0 where the switch does not decode.
		size_t labels;
	};
	// In the fourth row `case 2` stands behind the default, so one label is recorded of two. In
	// the fifth, `case 5` belongs to the inner switch and the outer one records its own 1 and 2.
	// The value switched on must be a single item without a name in front: `<k>` will do, but `<k>
	// <j>`, `v=<k>` and an expression are left to the walker.
	const SCase cases[] = {
	    {"switch <k>\n case idle\n a = 1\n case 2\n a = 2\n case 2.5\n a = 3\n endswitch", true, 3},
	    {"switch <k>\n case 1\n case 2\n a = 2\n default\n a = 0\n endswitch", true, 2},
	    {"switch some_name\n endswitch", true, 0},
	    // Labels behind a default are never compared; a nested switch is passed over.
	    {"switch <k>\n case 1\n a = 1\n default\n a = 0\n case 2\n a = 2\n endswitch", true, 1},
	    {"switch <k>\n case 1\n switch <j>\n case 5\n b = 1\n endswitch\n case 2\n a = 2\n endswitch", true, 2},
	    // What the walker runs: labels that are no constant, values that are not one plain item.
	    {"switch <k>\n case <j>\n a = 1\n endswitch", false, 0},
	    {"switch <k>\n case 1 2\n a = 1\n endswitch", false, 0},
	    {"switch <k>\n case \"text\"\n a = 1\n endswitch", false, 0},
	    {"switch <k>\n case $g\n a = 1\n endswitch", false, 0},
	    {"switch <k> <j>\n case 1\n a = 1\n endswitch", false, 0},
	    {"switch v=<k>\n case 1\n a = 1\n endswitch", false, 0},
	    {"switch \"text\"\n case 1\n a = 1\n endswitch", false, 0},
	    {"switch (<k> + 1)\n case 1\n a = 1\n endswitch", false, 0},
	};
	for (const SCase& row : cases)
	{
		const std::string source = std::string("script main\n") + row.body + "\nendscript\n";
		const std::vector<uint8_t> body = MainBody(source.c_str());
		const Script::TokenBytes stream(body);
		const Script::CDecodedScript decoded(stream);
		const Script::SDecodedStep* decodedSwitch = decoded.At(Script::SkipToNextLine(stream, 0));
		// Two conditions in one: there must be a step at the switch token, and it must be a
		// switch. A step of some other kind at this offset counts as not decoded.
		EXPECT_EQ(decodedSwitch != nullptr && decodedSwitch->step == EDecodedStep::LevelSwitch, row.decoded)
		    << row.body;
		if (decodedSwitch != nullptr)
		{
			EXPECT_EQ(decoded.Labels(*decodedSwitch).size(), row.labels) << row.body;
		}
	}
}

// The tests of ifs and elseifs decode when their condition is a decoded expression statement.
TEST(DecodedScript, DecodesTestsOfIfsOverDecodedConditions)
{
	struct SCase
	{
		const char* body;
		bool decoded;
		// Set for `if not (...)`. The flag is kept beside the condition, so the same expression
		// code serves both forms and just the choice of branch is turned round.
		bool negated;
	};
	// What matters is whether the condition decodes, not whether it is a comparison: `<p>.a * 2`
	// is a number and is tested for being true. A call as the condition is left to the walker, and
	// so are three-deep members and globals inside an expression.
	const SCase cases[] = {
	    {"if (<a> > 1)\n b = 1\n endif", true, false},
	    {"if not (<a> > 1)\n b = 1\n else\n b = 2\n endif", true, true},
	    {"if (<p>.a * 2)\n b = 1\n endif", true, false},
	    // What the walker tests: calls, conditions it computes, assignments.
	    {"if Printf\n b = 1\n endif", false, false},
	    {"if (<p>.a.b.c)\n b = 1\n endif", false, false},
	    {"if ($g + 1)\n b = 1\n endif", false, false},
	    {"if not Printf\n b = 1\n endif", false, false},
	};
	for (const SCase& row : cases)
	{
		const std::string source = std::string("script main\n") + row.body + "\nendscript\n";
		const std::vector<uint8_t> body = MainBody(source.c_str());
		const Script::TokenBytes stream(body);
		const Script::CDecodedScript decoded(stream);
		const Script::SDecodedStep* test = decoded.At(Script::SkipToNextLine(stream, 0));
		EXPECT_EQ(test != nullptr && test->step == EDecodedStep::LevelIf, row.decoded) << row.body;
		// The test is asked for its negation whenever a step exists at this offset, which is the
		// case in the first three rows. Only the second has `not`.
		if (test != nullptr)
		{
			EXPECT_EQ(test->negated, row.negated) << row.body;
		}
	}
}

// "#" and the checksum of `name` in hex, as the listing prints names.
std::string Listed(const char* name)
{
	char text[16];
	// "#" and eight hex digits with leading zeros make nine characters, so a checksum such as
	// 0x1A2B prints as #00001A2B and the expected lines need no special case for small ones.
	std::snprintf(text, sizeof(text), "#%08X", Name(name));
	return text;
}

// The listing shows what each statement decoded to: postfix code in the walker's order of operators, items, switch
// labels with their bodies, loops (in the integer form, or with conditions, array reads and a nested loop) and number
// programs.
TEST(DecodedScript, ListsWhatItDecoded)
{
	const std::string a = Listed("a");
	const std::string b = Listed("b");
	const std::string x = Listed("x");
	struct SCase
	{
		const char* script;
		// A piece of the listing, not all of it: it is searched for as a substring and may span
		// several lines. Numbers after "@" and "->" are byte offsets into the body, where a line
		// end, a name and an integer take five bytes each and a parameter six. The last-but-one
		// row shows it: the line end fills 0 to 4, begin is at 5, the next line end at 6 and the
		// call at 11.
		std::string line;
	};
	// Operators follow their operands: `<a> + 2 * <b> - 1` multiplies first, then adds, then
	// subtracts, so with a = 1 and b = 3 it gives 1 + 6 - 1 = 6. In loops "s0" and "a0" are
	// numbers of slots and arrays, and "x0" is printed when the count comes from a parameter. Two
	// steps may share one offset: at 57 the jump ends the branch above, and the elseif's test
	// behind it is entered when the first test fails. In the switch row, 1 and b lead to 48, since
	// `case 1` has no body of its own.
	const SCase cases[] = {
	    {"script main\n x = (<a> + 2 * <b> - 1)\nendscript\n",
	     "set " + x + " = expr (param " + a + " int 2 param " + b + " op * op + int 1 op -)"},
	    {"script main\n x = (<a>.b.x < <a>[1] || <b>[<a>] = 2.5)\nendscript\n",
	     "set " + x + " = expr (member " + a + "." + b + "." + x + " element " + a + "[1] op < element " + b + "[" + a +
	         "] float 2.5 op = op ||)"},
	    {"script main\n Printf x=1 a={b=<x>} name\nendscript\n", "call " + Listed("Printf") + " " + x + "=int 1, " + a +
	                                                                 "=struct {" + b + "=param " + x + "}, name " +
	                                                                 Listed("name")},
	    {"script main\n switch <a>\n case 1\n case b\n x = 1\n default\n x = 2\n endswitch\nendscript\n",
	     "switch param " + a + "; int 1 -> 48; name " + b + " -> 48; otherwise -> 71"},
	    {"script main\n begin\n a = (<a> + <b> * 2)\n repeat 3\nendscript\n",
	     "loop x3 integer slots " + a + " " + b + " -> 54\n  @11 sset s0 = expr (param s0 param s1 int 2 op * op +)"},
	    {"script main\n begin\n if (<a>[<b>] < 1)\n b = 1\n elseif not (<b> > 2)\n b = 2\n else\n b = 3\n endif\n"
	     " repeat <x>\nendscript\n",
	     "loop x0 slots " + b + " count " + x + " arrays " + a +
	         " -> 140\n  @11 stest expr (element a0[s0] int 1 op <) else step 3\n  @41 sset s0 = int 1\n"
	         "  @57 sjump step 7\n  @57 stest elseif not expr (param s0 int 2 op >) else step 6\n"
	         "  @82 sset s0 = int 2\n  @98 sjump step 7\n  @106 sset s0 = int 3"},
	    {"script main\n begin\n switch <a>\n case 1\n case b\n a = x\n default\n a = 2\n endswitch\n repeat 2\n"
	     "endscript\n",
	     "loop x2 slots " + a + " -> 115\n  @11 sswitch param s0; int 1 -> step 2; name " + b +
	         " -> step 2; otherwise -> step 4\n  @37 sjump step 5\n  @54 sset s0 = name " + x +
	         "\n  @70 sjump step 5\n  @82 sset s0 = int 2"},
	    {"script main\n begin\n begin\n a = (<a> + 1)\n repeat <b>\n x = 1\n repeat 2\nendscript\n",
	     "loop x2 slots " + a + " " + x + " -> 81\n  @11 sbegin x" + b +
	         " -> 54\n  @17 sset s0 = expr (param s0 int 1 op +)\n  @42 srepeat step 1\n  @54 sset s1 = int 1"},
	    {"script main\n if (<a> > 1)\n x = 1\n elseif (<a> = 1)\n x = 2\n else\n x = 3\n endif\nendscript\n",
	     "@43 if elseif expr (param " + a + " int 1 op =) -> 67 else -> 86 past -> 107"},
	    {"script main\n if (<a> > 1)\n x = 1\n elseif (<a> = 1)\n x = 2\n else\n x = 3\n endif\nendscript\n",
	     "@83 jump 108"},
	    {"script main\n if not (<a> > 1)\n x = 1\n elseif (<a> = 1)\n x = 2\n endif\nendscript\n",
	     "if not expr (param " + a + " int 1 op >) -> 28 else -> 44"},
	    {"script main\n begin\n Printf\n if (<a> > 1)\n break\n endif\n repeat <x>\nendscript\n",
	     "@43 break param " + x + " -> 62\n@55 repeat param " + x + " -> 67"},
	    {"script main\n begin\n Printf\n repeat\nendscript\n",
	     "@5 begin\n@11 call " + Listed("Printf") + "  -> 16\n@21 repeat -> 27"},
	    {"script main n=1\n if (<n> > 1)\n return a=<n>\n endif\nendscript\n",
	     "number program slots " + Listed("n") +
	         "\n  0 sset s0 = int 1\n  1 stest expr (param s0 int 1 op >) else step 3\n"
	         "  2 sreturn " +
	         a + "=param s0\n  3 send"},
	};
	for (const SCase& row : cases)
	{
		// Kept in a variable because the decoded script is built from a view of these bytes.
		const std::vector<uint8_t> body = MainBody(row.script);
		// The braces are needed. With round ones this line would declare a function that takes a
		// parameter named `body`, not build a decoded script from it.
		const Script::CDecodedScript decoded{Script::TokenBytes(body)};
		const std::string listing = Script::DisassembleDecoded(decoded);
		// On failure the whole listing is printed below the script, which makes it easy to see
		// which offset or operand moved after a change to the compiler or the decoder.
		EXPECT_NE(listing.find(row.line), std::string::npos) << row.script << "\n" << listing;
	}
}

// Scripts that run no other script: calls of them run on the caller's level.
TEST(DecodedScript, FindsLeafScripts)
{
	struct SCase
	{
		const char* script;
		bool leaf;
		// Assignments in the body; the defaults on the script's first line are not among them. It
		// is 0 for a script that is no leaf, even when its body has assignments.
		size_t assignments;
		// Whether a decoded return was recorded. A leaf may do without one, and a script that is
		// no leaf reports none although its text has a return.
		bool returns;
	};
	// A leaf is a straight run of decoded assignments with at most a return behind them. The
	// second row has two defaults and two assignments, and the count is 2. An empty script is a
	// leaf as well. One call, test or loop is enough to lose the form, since these need a level to
	// run on. For defaults the structure `{b=1}` is read, the array `[1]` is not.
	const SCase cases[] = {
	    {"script main\n return r=(<a> + <b>)\nendscript\n", true, 0, true},
	    {"script main a=1 b=(2 * 3)\n x = (<a> + 1)\n\n p = {x=<x> kind=box}\n return r=<x> true\nendscript\n", true, 2,
	     true},
	    {"script main\n x = 1\n y = <x>\nendscript\n", true, 2, false},
	    {"script main\nendscript\n", true, 0, false},
	    // What runs on a level of its own: calls, conditions, loops, what the decoded form leaves to the walker, and a
	    // defaults line it does not read.
	    {"script main\n x = 1\n Printf\n return r=1\nendscript\n", false, 0, false},
	    {"script main\n if (<a> > 1)\n x = 1\n endif\nendscript\n", false, 0, false},
	    {"script main\n (<a> > 1)\nendscript\n", false, 0, false},
	    {"script main\n begin\n x = 1\n repeat 2\nendscript\n", false, 0, false},
	    {"script main\n x = \"text\"\n return r=1\nendscript\n", false, 0, false},
	    {"script main\n return s=\"text\"\nendscript\n", false, 0, false},
	    {"script main a={b=1}\n return r=1\nendscript\n", true, 0, true},
	    {"script main a=[1]\n return r=1\nendscript\n", false, 0, false},
	};
	for (const SCase& row : cases)
	{
		const std::vector<uint8_t> body = MainBody(row.script);
		const Script::CDecodedScript decoded{Script::TokenBytes(body)};
		// All three answers are checked for each script, so a refused leaf must also give up the
		// assignments and the return it had gathered before it met the statement that spoiled it.
		EXPECT_EQ(decoded.IsLeaf(), row.leaf) << row.script;
		EXPECT_EQ(decoded.LeafAssignments().size(), row.assignments) << row.script;
		EXPECT_EQ(decoded.LeafReturn() != nullptr, row.returns) << row.script;
	}
}

// Scripts whose bodies are only tests and returns: calls of them run on the caller's level over their arguments.
TEST(DecodedScript, FindsBranchingLeafScripts)
{
	struct SCase
	{
		const char* script;
		bool branching;
	};
	// The form excludes the straight leaf: `return r=1` by itself has no test and is handled as a
	// plain leaf. Tests may be nested, negated and chained with elseif, and the script may end
	// without a return on some paths, as in the second row's inner if. One assignment is too much,
	// because such a script reads its arguments where they stand and has no parameters of its own
	// to write to.
	const SCase cases[] = {
	    {"script main\n if (<a> > 1)\n return r=1\n elseif (<a> = 1)\n return r=2 true\n else\n return r=3\n"
	     " endif\nendscript\n",
	     true},
	    {"script main\n if not (<a> > 1)\n if (<b> > 1)\n return r=1\n endif\n endif\n return r=<a>\nendscript\n",
	     true},
	    // A straight leaf, a defaults line, an assignment, a call or a test the decoded form leaves to the walker.
	    {"script main\n return r=1\nendscript\n", false},
	    {"script main a=1\n if (<a> > 1)\n return r=1\n endif\nendscript\n", false},
	    {"script main\n if (<a> > 1)\n x = 1\n endif\n return r=1\nendscript\n", false},
	    {"script main\n if (<a> > 1)\n Printf\n endif\nendscript\n", false},
	    {"script main\n if Printf\n return r=1\n endif\nendscript\n", false},
	    {"script main\n if (<a> > 1)\n return s=\"text\"\n endif\nendscript\n", false},
	};
	for (const SCase& row : cases)
	{
		const std::vector<uint8_t> body = MainBody(row.script);
		const Script::CDecodedScript decoded{Script::TokenBytes(body)};
		// Asked apart from IsLeaf: the two forms are different answers, and the third row is a
		// script that has the one and not the other.
		EXPECT_EQ(decoded.IsBranchingLeaf(), row.branching) << row.script;
	}
}

// Scripts that only work on named numbers: calls of them run over slots.
TEST(DecodedScript, FindsNumberPrograms)
{
	struct SCase
	{
		const char* script;
		bool program;
	};
	// A script may call itself and still qualify, as in the second row, where `n`, `a` and `r` are
	// all plain numbers. Call arguments must be named numbers, so `Printf a=1` passes and `Printf
	// 1` does not. A test may be negated and have an else, but not an elseif. The last row assigns
	// seventeen different names, one after the other, and is refused for their number alone, as
	// each statement by itself would pass.
	const SCase cases[] = {
	    {"script main\n return r=(<a> + <b>)\nendscript\n", true},
	    {"script main\n if (<n> < 2)\n return r=<n>\n endif\n main n=(<n> - 1)\n a = <r>\n return r=(<a> + 1)\n"
	     "endscript\n",
	     true},
	    {"script main a=1 b=(<a> * 2.5)\n if not (<a> > <b>)\n c = 1\n else\n c = 2.5\n endif\nendscript\n", true},
	    {"script main\n Printf a=1\nendscript\n", true},
	    {"script main\nendscript\n", true},
	    // What is not: names, structures, flags, unnamed or member values, loops, elseif, switch, conditions that
	    // are no expression, more parameters than slots.
	    {"script main\n x = some_name\nendscript\n", false},
	    {"script main\n x = {a=1}\nendscript\n", false},
	    {"script main\n return true\nendscript\n", false},
	    {"script main\n Printf 1\nendscript\n", false},
	    {"script main\n x = (<p>.a + 1)\nendscript\n", false},
	    {"script main flag\nendscript\n", false},
	    {"script main\n begin\n x = 1\n repeat 2\nendscript\n", false},
	    {"script main\n if (<a> > 1)\n x = 1\n elseif (<a> > 0)\n x = 2\n endif\nendscript\n", false},
	    {"script main\n if Printf\n x = 1\n endif\nendscript\n", false},
	    {"script main\n (<a> > 1)\nendscript\n", false},
	    {"script main\n switch <a>\n case 1\n x = 1\n endswitch\nendscript\n", false},
	    {"script main\n a = 1\n b = 1\n c = 1\n d = 1\n e = 1\n f = 1\n g = 1\n h = 1\n i = 1\n j = 1\n"
	     " k = 1\n l = 1\n m = 1\n n = 1\n o = 1\n p = 1\n q = 1\nendscript\n",
	     false},
	};
	for (const SCase& row : cases)
	{
		const std::vector<uint8_t> body = MainBody(row.script);
		const Script::CDecodedScript decoded{Script::TokenBytes(body)};
		// A refusal here does not mean the script stays undecoded: its statements, loops and
		// switches may still decode one by one, as the tests above show. It means that no slot
		// program covers the script as a whole.
		EXPECT_EQ(decoded.IsNumberProgram(), row.program) << row.script;
	}
}

TEST(DecodedScript, CutOrBrokenStreamsDecodeNothingPastTheirEnd)
{
	// Each cut is a buffer of its own, so that the sanitizers see any read past its end. A one-byte token where a
	// value belongs ("[", "\"") must not be read as a word.
	const char* const sources[] = {
	    "script main\nx = (<a> + 1)\nPrintf a=(<b> * 2)\nendscript\n",
	    "script main\nx = [1]\nPrintf a=[2]\nendscript\n",
	};
	for (const char* source : sources)
	{
		const std::vector<uint8_t> full = MainBody(source);
		// Cuts at every length from nothing to one byte short of the whole, so some cuts fall
		// inside a token, for instance between a name's code and the last byte of its checksum.
		for (size_t length = 0; length < full.size(); ++length)
		{
			const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
			const Script::CDecodedScript decoded{Script::TokenBytes(cut)};
			// Asks at each offset, not just where tokens begin, and also at `length` itself, one
			// past the last byte, where a lookup could easily run over.
			for (size_t pc = 0; pc <= length; ++pc)
			{
				if (const Script::SDecodedStep* statement = decoded.At(pc))
				{
					// The end may equal the length: a statement that finishes exactly at the cut
					// is complete. One that claims to end later would have been decoded from bytes
					// that are not there.
					EXPECT_LE(statement->end, length) << source << " cut at " << length;
				}
			}
		}
	}
}

// One run of a script world: everything a script can leave behind, as text (each value with its type).
std::string DescribeOrdered(const Script::CStruct* structure)
{
	std::string text;
	// Null gives an empty text. The list is followed from its head without sorting, so two runs
	// that leave equal values in another order, or one name twice, come out different. The order
	// matters because scripts can see it, for example through `<...>`.
	for (const Script::CComponent* c = structure != nullptr ? structure->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		// Eight hex digits, the colon and the final zero need ten characters. An integer parameter
		// of value 2 reads as its checksum, then ":2#1".
		char name[16];
		std::snprintf(name, sizeof(name), "%08X:", c->name);
		// The type code too: a view of a structure reads as the structure it shows.
		text += std::string(text.empty() ? "" : " ") + name + LibTest::DescribeValue(c->GetType(), c->value) + "#" +
		        std::to_string(static_cast<int>(c->GetType()));
	}
	return text;
}

// A host that counts the times a loading screen is kept drawn (once per statement the walker starts).
class CCountingHost final : public Script::IScriptHost
{
public:
	// Has to be written out, because declaring the copy constructor, even as deleted, takes away
	// the implicit default constructor.
	CCountingHost() = default;
	CCountingHost(const CCountingHost&) = delete;
	CCountingHost& operator=(const CCountingHost&) = delete;
	// No object exists in these worlds, so a lookup by id finds nothing in either run and cannot
	// make them differ.
	Script::IScriptObject* GetObjectByID(uint32_t) override { return nullptr; }
	// Used as a probe: the script system calls this as it starts a statement, so the count tells
	// whether the decoded form starts as many statements as the walker. RunWorld puts it into the
	// compared text.
	void RenderLoadingScreenIfActive() override { ++renders; }
	bool PushAssetContext(uint32_t) override { return false; }
	void PopAssetContext() override {}
	int renders = 0;
};

// Runs "main" of `source` with `params` (call-line source) for a few frames, through the decoded form or the walker;
// `globals`, when given, adds globals to the world's table first.
std::string RunWorld(const std::string& source, const char* params, bool decoded,
                     void (*globals)(Script::CSymbolTable&) = nullptr)
{
	// Both runs draw the same random numbers; the stream the other tests see is left as it was.
	int32_t state[6];
	// The whole generator state is saved before the seed is set and put back at the end, so
	// neither the number of cases in this file nor their order changes what later tests draw.
	Mth::GetRandomState(&state[0], &state[1], &state[2], &state[3], &state[4], &state[5]);
	Mth::SetRandomSeed(29);
	// Declared outside the block below, so the world and all it holds are destroyed before the
	// random state is put back and the text is returned.
	std::string outcome;
	{
		// The host is declared before the world that uses it and so is destroyed after it. The
		// same order holds further down: the script goes first, then its arguments and the log,
		// then the world.
		CCountingHost host;
		LibTest::CRunWorld world(host);
		world.runSystem.SetDecodedExecution(decoded);
		// Added before the source is loaded, so the scripts find these globals from their first
		// statement on.
		if (globals != nullptr)
			globals(world.table);
		world.Load(source);
		// Capturing starts after loading, so messages written while the source is loaded are not
		// part of the comparison; whatever the run itself logs is.
		LogTest::CLogCapture log;
		const std::unique_ptr<Script::CStruct> arguments = world.Params(params);
		Script::CScript script;
		// A refusal is noted and not asserted: both ways must refuse alike. The loop below then
		// skips the script's updates, and the rest of the state is still described.
		outcome += script.SetScript(Name("main"), arguments.get(), nullptr) ? "started" : "refused";
		// A fixed number of frames bounds the run. Some cases never finish, such as a loop with a
		// wait and a bare repeat, and for those the state after six frames is compared. The result
		// of each update is added to the text, so waiting one frame longer or shorter shows.
		for (int frame = 0; frame < 6; ++frame)
		{
			if (script.IsRunning())
				outcome += " " + std::to_string(static_cast<int>(script.Update()));
			// Spawned scripts run after the main script in each frame, and the clock moves on
			// after both, so all scripts of a frame see the same time.
			Script::UpdateSpawnedScripts();
			world.waitClock.gameTimeMs += 17;
		}
		// These are the things a script cannot show through its parameters: whether it still runs,
		// whether it was stopped as malformed, its level's flags, the offset it stands at and the
		// kind of wait it is in. The offset makes the decoded form leave off at the very token
		// where the walker would.
		outcome += "\nrunning " + std::to_string(script.IsRunning()) + " malformed " +
		           std::to_string(script.WasStoppedMalformed()) + " flags " + std::to_string(script.GetLevelFlags()) +
		           " offset " + std::to_string(script.GetOffset()) + " wait " +
		           std::to_string(static_cast<int>(script.GetWait().GetKind()));
		// Describes the level the script is on when the run ends. For a script still waiting
		// inside a call, these are the called script's parameters and not those of main.
		outcome += "\nparams " + DescribeOrdered(script.GetParams());
		// Goes through all scripts that exist, the local one included, which is left out because
		// it is described above. Spawned ones appear in the order of the list, so that order is
		// compared too.
		for (Script::CScript* other = Script::CScript::GetNextScript(nullptr); other != nullptr;
		     other = Script::CScript::GetNextScript(other))
		{
			if (other != &script)
				outcome += "\nspawned " + std::to_string(other->GetName()) + " running " +
				           std::to_string(other->IsRunning()) + " " + DescribeOrdered(other->GetParams());
		}
		// The number of Printf calls shows a call that was dropped or made twice, even when its
		// text would leave no other trace.
		outcome += "\nprintf " + std::to_string(ScriptTest::CallLog().printfCalls);
		outcome += "\nstatements " + std::to_string(host.renders);
		outcome += "\nlog " + log.Text();
	}
	// Runs after the block has closed, so random numbers drawn while the world is torn down are
	// undone as well.
	Mth::SetRandomState(state[0], state[1], state[2], state[3], state[4], state[5]);
	return outcome;
}

struct SDifferentialCase
{
	// Shown when the row fails, and handed to the soundness check as the name of its source, so it
	// should tell the rows apart.
	const char* label;
	const char* source;
	// Written like the arguments on a call line, for example `x=3 y=0.25`; an empty text means no
	// parameters.
	const char* params;
};

// The table states no expected values: the walker's outcome is the measure, so a row needs just a
// source that compiles and a "main". Many rows begin in the decoded form and then meet a value it
// cannot take, so that the walker must go on from the exact point reached. In "a loop stopped by a
// division by zero in a later pass", i is 3 in the third pass and 12 / (3 - 3) fails after two
// good ones. In the first row 13 * 65536 * 65536 wraps to 0 in 32 bits, and a becomes 0 + 7 - 9 =
// -2.
const SDifferentialCase kDifferentialCases[] = {
    {"integer arithmetic wraps", "script main\n a = (<x> * 65536 * 65536 + 7 - 9)\n b = (<x> / 3)\nendscript\n",
     "x=13"},
    {"mixed numbers", "script main\n a = (<x> + 1.5)\n b = (<y> * 2)\n c = (<x> / <y>)\n d = (1.0 / 4)\nendscript\n",
     "x=3 y=0.25"},
    {"comparisons and truth",
     "script main\n a = (<x> < 2)\n b = (<x> >= 2.0)\n c = (<x> = 3)\n d = (<x> != 3 || <y> && 1)\n"
     " e = (<y> <= 0)\nendscript\n",
     "x=3 y=0.0"},
    {"division by zero leaves no value", "script main\n a = (<x> / 0)\n b = (<x> / 0.0)\n c = 1\nendscript\n", "x=4"},
    {"missing and non-number operands",
     "script main\n a = (<nope> + 1)\n b = (<s> + 1)\n c = (<n> + 1)\n d = <nope>\n e = <s>\n f = <n>\nendscript\n",
     "s=\"text\" n=some_name"},
    {"a name operand that names a global", "g = 41\nscript main\n a = (<n> + 1)\n b = <n>\nendscript\n", "n=g"},
    {"structure members",
     "script main\n p = {a=3 b=4.5 s=\"t\"}\n t = (<p>.a * <p>.b)\n u = (<p>.s)\n v = (<p>.missing + 1)\n"
     " w = (<q>.a)\nendscript\n",
     "q=7"},
    {"array elements in expressions",
     "script main\n a = (<v>[0] + <v>[<i>] * 2)\n b = (<f>[<i>] + 1)\n c = (<v>[<i> + 1])\n d = (<v>[3])\n"
     " e = (<v>[<n>])\n f = (<v>[<x>])\n g = (<v>[<missing>])\n h = (<s>[0])\n k = (<names>[0])\n"
     " l = (<nested>[1][0])\n m = (<p>[0])\nendscript\n",
     "v=[4 5 6] f=[1.5 2.5] i=1 n=-1 x=1.0 s=\"text\" names=[a b] nested=[[1] [2 3]] p=(1.0, 2.0)"},
    {"elements of arrays of every type, alone in an expression, on the level and in loops",
     "script main\n a = (<names>[1])\n b = (<texts>[<i>])\n c = (<structs>[<i>])\n d = (<arrays>[0])\n"
     " e = (<f>[<i>])\n g = (<names>[<n>])\n h = (<names>[9])\n k = (<names>[<x>])\n l = (<nested>[<i>])\n"
     " switch (<names>[<i>])\n case two\n m = 2\n case one\n m = 1\n endswitch\n structs = (<structs>[0])\n"
     " t = 0\n j = 0\n begin\n w = (<names>[<j>])\n switch <w>\n case one\n t = (<t> + 1)\n default\n"
     " t = (<t> + 10)\n endswitch\n j = (<j> + 1)\n repeat 2\n begin\n w = (<names>[<j>])\n j = (<j> + 1)\n"
     " repeat 2\n Printf q=(<names>[0]) r=(<texts>[1])\n o = (<names>[<i>] = two)\n"
     " p = (<names>[0] != <names>[1] && <f>[0] < 1)\n q = (<names>[0] + 1)\nendscript\n",
     "names=[one two] texts=[\"a\" \"b\"] structs=[{k=1 s={z=2}} {k=2}] arrays=[[1 2] [3]] f=[0.5 1.5] i=1 "
     "n=-1 x=1.0 nested=[[] [4]]"},
    {"lists grown by adding to themselves",
     "script main\n begin\n l = (<l> + (<i> * 3))\n i = (<i> + 1)\n repeat 3\n f = (<f> + <i>)\n"
     " n = (<n> + 7)\n n = (<n> + other)\n e = (<e> + two)\n e = (<e> + 2)\n s = (<s> + \"t\")\n s = (<s> + <k>)\n"
     " a = (<a> + <l>)\n l = (<l> + <missing>)\n l = (<l> + (<i> / 0))\n k = (<k> + 1)\n o = (<b> + 1)\n"
     " v = (<v> + 1)\nendscript\n",
     "l=[] i=0 f=[0.5] n=[1] e=[] s=[\"x\"] k=name a=[1] b=[2] v={q=1}"},
    {"script function calls whose arguments are built over the last call's",
     "script main\n begin\n Mod a=<i> b=7\n t = (<t> + <mod>)\n i = (<i> + 3)\n repeat 4\n Mod a=<f> b=2\n u = <mod>\n"
     " Mod a=<n> b=2\n Mod b=5 a=<i>\n v = <mod>\n Mod a=<i> a=4 b=3\n w = <mod>\n Mod a=<i> b=3 c=1\n"
     " Mod a=<i> b=4\n x = <mod>\n Mod a=<missing> b=7\n Mod a=<i> b=0\n Mod a=<s> b=7\n"
     " Mod a=(<names>[0]) b=7\n Mod a=(<i> * 2) b=5\n y = <mod>\nendscript\n",
     "i=1 t=0 f=7.5 n=name s=\"text\" names=[a b]"},
    {"names in expressions, compared and assigned",
     "script main\n a = (<n> = one)\n b = (<n> != one)\n c = (one)\n d = (<n> = g)\n"
     " e = (<m> = g)\n f = (<n> + 1)\n h = (<n> = Printf)\n i = (<m> < 50)\n j = (<al> = one)\n t = 0\n begin\n"
     " if (<k> = one)\n t = (<t> + 1)\n elseif (<k> != alias)\n t = (<t> + 2)\n else\n t = (<t> + 3)\n"
     " endif\n k = (<list>[<t>])\n repeat 4\n begin\n if (<k> = Printf)\n u = 1\n endif\n repeat 1\n"
     "endscript\n",
     "n=one m=g al=alias k=one list=[two alias three one x g z y y y y]"},
    {"members of structure members",
     "script main\n a = (<p>.pos.x * <p>.vel.y)\n b = (<p>.pos.missing + 1)\n c = (<p>.x.y)\n d = (<p>.pos.s)\n"
     " e = (<q>.pos.x)\n f = (<p>.none.x)\nendscript\n",
     "p={pos={x=3 s=\"t\"} vel={y=2.5} x=1} q=4"},
    {"structure literals replace and reorder",
     "script main\n a = 1\n p = {x=<a> y=(<a> * 2) kind=box flag x=5}\n a = 2\n p = {x=1.5 z=<missing>}\nendscript\n",
     ""},
    {"assignment keeps one component per name",
     "script main\n a = 1\n b = 2\n a = 3.5\n a = name\n b = <a>\nendscript\n", "a=9"},
    {"loops that give one parameter a number and a name keep both",
     "script one\n return b=1\nendscript\nscript main\n a = 1\n b = name\n begin\n a = (<a> + 1)\n a = name\n"
     " one\n repeat 3\nendscript\n",
     ""},
    {"loops and conditions",
     "script main\n s = 0\n i = 0\n begin\n if (<i> > 6)\n break\n elseif (<i> = 3)\n s = (<s> + 100)\n else\n"
     " s = (<s> + <i>)\n endif\n i = (<i> + 1)\n repeat\n if not (<s> < 50)\n big\n endif\nendscript\n",
     ""},
    {"recursive calls and returns",
     "script fib\n if (<n> < 2)\n return r=<n>\n endif\n fib n=(<n> - 1)\n a = <r>\n fib n=(<n> - 2)\n"
     " return r=(<a> + <r>)\nendscript\nscript main\n fib n=10\nendscript\n",
     ""},
    {"return true and false",
     "script yes\n return true v=(<x> + 1)\nendscript\nscript no\n return false\nendscript\n"
     "script main\n if yes x=1\n a = 1\n endif\n if no\n b = 1\n else\n c = <v>\n endif\n return true\nendscript\n",
     ""},
    {"call arguments of every kind",
     "script callee\n Printf <...>\n return got=<...>\nendscript\n"
     "script main\n callee a=1 b=2.5 c=name flag 7 3.5 <x> d=<x> e=(<x> * 2) f=<missing> <s> g=<s>\nendscript\n",
     "x=4 s={k=1}"},
    {"unknown names and script functions",
     "script main\n NoSuchFunction a=1\n Printf a=(<x> + 1)\n if Printf\n ok = 1\n endif\nendscript\n", "x=1"},
    {"waits and spawned scripts",
     "script child\n Wait 2 gameframes\n done = (<start> + 1)\nendscript\n"
     "script main\n SpawnScript child params={start=(<x> * 10)}\n Wait 1 gameframe\n x = (<x> + 1)\n"
     " Wait 3 gameframes\n y = 1\nendscript\n",
     "x=2"},
    {"switch over decoded values",
     "script main\n v = (<x> + 1)\n switch <v>\n case 2\n a = 1\n case 3\n a = 2\n default\n a = 3\n "
     "endswitch\nendscript\n",
     "x=2"},
    {"switch over names with fall-through and a default",
     "script main\n t = 0\n kind = idle\n begin\n switch <kind>\n case idle\n t = (<t> + 1)\n kind = walk\n"
     " case walk\n case run\n t = (<t> + 2)\n kind = stop\n default\n t = (<t> + 10)\n kind = idle\n"
     " endswitch\n repeat 7\nendscript\n",
     ""},
    {"switch values and labels of mixed kinds",
     "script main\n switch <i>\n case 1.0\n a = float\n case 1\n a = int\n endswitch\n switch (<i> * 2)\n case two\n"
     " b = name\n case 2\n b = 2\n endswitch\n switch <f>\n case 2\n c = 2\n endswitch\n switch <n>\n case 3\n"
     " d = 3\n case other\n d = other\n endswitch\nendscript\n",
     "i=1 f=2.0 n=other"},
    {"switch with no match, labels behind a default and a nested switch",
     "script main\n switch <k>\n case 1\n a = 1\n endswitch\n after = 1\n switch <k>\n case 1\n b = 1\n default\n"
     " b = 0\n case 5\n b = 5\n endswitch\n switch <k>\n case 4\n switch <k>\n case 5\n c = 1\n endswitch\n"
     " case 5\n c = 5\n endswitch\nendscript\n",
     "k=5"},
    {"switch over values the walker must read",
     "script main\n switch <missing>\n case 1\n a = 1\n endswitch\n switch <s>\n case 1\n b = 1\n endswitch\n"
     " switch (<k> / 0)\n case 1\n c = 1\n endswitch\n switch <p>\n case 1\n d = 1\n endswitch\n after = 1\n"
     "endscript\n",
     "s=\"text\" k=1 p={a=1}"},
    {"switch as the statement of a pending if",
     "script main\n if (<k> > 0)\n switch <k>\n case 1\n a = 1\n endswitch\n endif\n b = 1\nendscript\n", "k=1"},
    {"defaults and parameters",
     "script callee a=5 b=(1 + 1)\n return c=(<a> * <b>)\nendscript\nscript main\n callee\n d = <c>\n callee a=2\n"
     " e = <c>\nendscript\n",
     ""},
    {"on-exit script around a return",
     "script bye\n Printf\nendscript\nscript callee\n OnExitRun bye\n return r=(<x> + 1)\nendscript\n"
     "script main\n callee x=1\nendscript\n",
     ""},
    {"an integer loop leaves the walker's order and values",
     "script main\n s = 0\n i = 0\n begin\n s = (<s> + <i> * 3 - 1)\n t = (<s> < 40)\n i = (<i> + 1)\n"
     " s = (<s> - (<i> > 3))\n repeat 6\n z = <s>\nendscript\n",
     "i=4 x=1 t=9"},
    {"nested loops, the inner one decoded",
     "script main\n begin\n begin\n i = (<i> + 1)\n repeat 2\n j = (<j> + <i>)\n if (<j> > 20)\n break\n endif\n"
     " repeat 9\nendscript\n",
     "i=0 j=0"},
    {"a loop that turns to floats",
     "script main\n begin\n s = (<s> + 0.5)\n i = (<i> + 1)\n f = (<i> * 1.0)\n repeat 4\nendscript\n", "s=1 i=2"},
    {"a loop over float parameters", "script main\n begin\n s = (<s> * 2)\n repeat 3\nendscript\n", "s=0.75"},
    {"a loop stopped by a division by zero in a later pass",
     "script main\n begin\n i = (<i> + 1)\n d = (12 / (<i> - 3))\n e = <d>\n repeat 5\n after = 1\nendscript\n", "i=0"},
    {"a loop reading a parameter it sets later",
     "script main\n begin\n a = (<m> + 1)\n m = (<a> * 2)\n repeat 3\nendscript\n", "k=1"},
    {"a loop over a parameter that is no number or is there twice",
     "script main\n begin\n a = (<a> + 1)\n repeat 3\n begin\n x = (<x> + 1)\n repeat 2\nendscript\n",
     "a=\"text\" x=1 x=name"},
    {"a loop after a pending if", "script main\n if (<c> > 0)\n begin\n a = (<a> + 1)\n repeat 3\n endif\nendscript\n",
     "c=1 a=0"},
    {"leaf calls in a loop",
     "script add\n return r=(<a> + <b>)\nendscript\nscript main\n s = 0\n i = 0\n begin\n"
     " add a=<s> b=<i>\n s = <r>\n i = (<i> + 1)\n repeat 5\nendscript\n",
     ""},
    {"leaf calls with defaults, assignments and structures",
     "script leaf a=5 b=(1 + 1)\n c = (<a> * <b>)\n p = {c=<c> kind=box}\n a = <missing>\n return c=<c> q=<p>\n"
     "endscript\nscript quiet\n x = 1\n y = {z=<x>}\nendscript\n"
     "script main\n leaf\n d = <c>\n leaf a=2 b=2.5\n quiet x=3\n e = <x>\nendscript\n",
     "x=9"},
    {"leaf calls as conditions",
     "script yes\n v = (<x> + 1)\n return true v=<v>\nendscript\nscript no\n return false\nendscript\n"
     "script none\n w = 1\nendscript\nscript main\n if yes x=1\n a = <v>\n endif\n if no\n b = 1\n elseif none\n"
     " c = 1\n elseif not no\n d = 1\n endif\n if not yes x=(<a> * 3)\n e = 1\n else\n f = <v>\n endif\nendscript\n",
     ""},
    {"a false leaf or number call before an elseif",
     "script no\n x = 1\n return false\nendscript\nscript nothing\n x = 1\nendscript\n"
     "script main\n if no\n a = 1\n elseif Printf\n b = 1\n endif\n if nothing\n c = 1\n elseif Printf\n d = 1\n"
     " endif\nendscript\n",
     ""},
    {"leaf calls whose statements the walker must run",
     "script leaf\n x = (<a> + 1)\n y = <s>\n return r=(<x> / <d>) y=<y>\nendscript\n"
     "script main\n leaf a=\"text\" s=1 d=1\n r1 = <r>\n leaf a=1 s={k=1} d=1\n r2 = <r>\n leaf a=1 s=2 d=0\n"
     " r3 = <r>\n r4 = <y>\nendscript\n",
     ""},
    {"a leaf call past the frame limit is refused",
     "script add\n return r=(<a> + <b>)\nendscript\nscript deep\n if (<n> > 0)\n deep n=(<n> - 1)\n else\n"
     " add a=1 b=2\n endif\nendscript\nscript main\n deep n=510\n ok = <r>\n deep n=511\n more = 1\nendscript\n",
     ""},
    {"number programs with conditions, defaults and floats",
     "script half n=4 f=(<n> * 0.5)\n if not (<n> > 2)\n return h=<f> low=1\n else\n g = (<f> + <n>)\n endif\n"
     " half2 m=<g>\n return h=<k> g=<g>\nendscript\nscript half2 m=0\n k = (<m> / 2)\nendscript\n"
     "script main\n half\n a = <h>\n half n=1\n b = <h>\n half n=7.5\n c = <h>\n if half n=1\n d = 1\n else\n"
     " e = <low>\n endif\nendscript\n",
     ""},
    {"number programs given arguments they do not read or cannot take",
     "script add\n return r=(<a> + <b>)\nendscript\n"
     "script main\n add a=1 b=2 p={q=1} s=\"text\"\n r1 = <r>\n add a=1 b=name\n r2 = <r>\n add a=1 b=2 flag\n"
     " r3 = <r>\n add a=1\n r4 = <r>\n add a=1 b=<x>\n r5 = <r>\n add a=2147483647 b=1\n r6 = <r>\nendscript\n",
     "x={k=1}"},
    {"number programs whose steps the walker must run",
     "script inner\n return v=(<a> / <b>)\nendscript\n"
     "script outer\n inner a=<a> b=<b>\n w = (<v> + 1)\n Printf w=<w>\n return w=<w>\nendscript\n"
     "script other\n inner a=1 b=1\n NoSuchScript x=1\n return z=<v>\nendscript\n"
     "script main\n outer a=6 b=3\n r1 = <w>\n outer a=6 b=0\n r2 = <w>\n other\n r3 = <z>\n outer a=<s> b=1\n"
     " r4 = <w>\nendscript\n",
     "s=\"text\""},
    {"number programs reading parameters they never get",
     "script lone\n x = <missing>\n return r=<missing> s=1 t=(<missing> + 1)\nendscript\n"
     "script main\n r = 5\n lone\n a = <r>\n b = <s>\nendscript\n",
     ""},
    {"a number program returning a name the caller holds as a structure",
     "script give\n return p=(1 + 2)\nendscript\nscript main\n p = {a=1}\n give\n q = <p>\nendscript\n", ""},
    {"a number program calling the script that calls it",
     "script ping\n if (<n> > 0)\n pong n=(<n> - 1)\n return c=(<c> + 1)\n endif\n return c=0\nendscript\n"
     "script pong\n ping n=<n>\n return c=(<c> * 2)\nendscript\nscript main\n ping n=6\n total = <c>\nendscript\n",
     ""},
    {"number calls in a loop with return values of their own",
     "script step\n if (<i> > 2)\n return r=(<i> * 2) big=1\n endif\n return r=<i>\nendscript\n"
     "script main\n i = 0\n begin\n step i=<i>\n t = (<t> + <r>)\n i = (<i> + 1)\n repeat 5\n done = 1\nendscript\n",
     "t=0"},
    {"a loop whose call the walker must make in a later pass",
     "script div\n return q=(<a> / <b>)\nendscript\n"
     "script main\n b = 3\n begin\n div a=12 b=<b>\n s = (<s> + <q>)\n b = (<b> - 1)\n repeat 5\nendscript\n",
     "s=0"},
    {"number calls whose arguments are read into the callee's frame",
     "script add a=10 b=1\n return r=(<a> + <b>)\nendscript\n"
     "script twice\n add a=<x> a=(<x> + 1)\n s = <r>\n add b=<x>\n return r=(<s> + <r>)\nendscript\n"
     "script main\n d = 2\n begin\n add a=(6 / <d>) b=<missing>\n t = (<t> + <r>)\n twice x=<d>\n"
     " u = (<u> + <r>)\n d = (<d> - 1)\n repeat 3\nendscript\n",
     "t=0 u=0"},
    {"a loop stopped in its first pass after a call",
     "script add\n return r=(<a> + <b>)\nendscript\n"
     "script main\n begin\n add a=1 b=2\n x = (<r> / <z>)\n repeat 3\n y = 1\nendscript\n",
     "z=0"},
    {"loops calling scripts that are no number programs or taking structures",
     "script flagged\n return true v=1\nendscript\nscript count\n return c=(<c> + 1)\nendscript\n"
     "script main\n begin\n flagged\n n = (<n> + 1)\n repeat 2\n begin\n NoSuchScript a=1\n Printf a=<n>\n"
     " m = (<m> + 1)\n repeat 2\n begin\n count c=<c> p=<p>\n repeat 3\nendscript\n",
     "n=0 m=0 c=0 p={k=1}"},
    {"a loop of calls after a true return, run once",
     "script yes\n return true\nendscript\nscript one\n return r=(<x> + 1) x=<x>\nendscript\n"
     "script main\n yes\n begin\n one x=<r>\n repeat 1\nendscript\n",
     "r=1"},
    {"structure arguments read by leaf scripts, returned and changed by others",
     "script reads\n t = (<note>.fret * <player>.mult)\n return r=(<t> + <note>.len) back=<note>\nendscript\n"
     "script stops\n x = (<note>.fret / <zero>)\n return y=<note> x=<x>\nendscript\n"
     "script clears\n ClearStruct struct=note\n return n=<note>\nendscript\n"
     "script main\n reads note=<note> player=<player>\n a = <r>\n stops note=<note> zero=0\n clears note=<note>\n"
     " Printf note=<note> player=<player>\n reads note=<missing> player=<player>\n AddArrayElement array=<list> "
     "element=3\n"
     " list = <array>\n copy = <note>\n copy2 = {inner=<note> l=<list>}\n NoSuchScript note=<note>\nendscript\n",
     "note={fret=3 len=2} player={mult=2} list=[1 2]"},
    {"nested structure literals",
     "script move\n return pos={x=(<pos>.x + <vel>.x) y=(<pos>.y + <vel>.y) tag={kind=<k> none={}}}\nendscript\n"
     "script main\n p = {pos={x=1 y=2} vel={x=3 y=<missing>} s=<s> l=<l>}\n pos = {x=0 y=0}\n vel = {x=1 y=2.5}\n"
     " move pos=<pos> vel=<vel> k=box\n move pos=<pos> vel=<vel>\n q = {a={b=(<p>.pos.x)}}\n r = {a={b=(1 / 0)}}\n"
     " Printf p={inner={x=(<pos>.x)}}\nendscript\n",
     "s={k=1} l=[1 2]"},
    {"structure arguments meeting defaults, assignments and arguments of the same name",
     "script defaulted note={fret=9} n=1\n return r=(<note>.fret + <n>)\nendscript\n"
     "script replaced\n note = {fret=1}\n a = (<note>.fret)\n note = 5\n return r=(<a> + <note>)\nendscript\n"
     "script reads\n return r=(<note>.fret)\nendscript\n"
     "script main\n defaulted note=<note>\n a = <r>\n replaced note=<note>\n b = <r>\n reads note=<note> "
     "note={fret=7}\n"
     " c = <r>\n reads note={fret=6} note=<note>\n d = <r>\n reads note=<note> note=<other>\n e = <r>\nendscript\n",
     "note={fret=3} other={fret=4}"},
    {"leaf scripts that only return, reading their arguments where they stand",
     "script pick\n return r=(<n> + <note>.fret) s=<s> k=<k> back=<note>\nendscript\n"
     "script flagged\n return true v=(<n> * 2)\nendscript\nscript empty\nendscript\n"
     "script main\n pick n=1 note=<note> s=\"t\" k=box\n a = <r>\n pick n=1 n=2.5 note=<note>\n b = <r>\n"
     " pick n=1 note=<note> note=<other>\n c = <r>\n pick n=1 note=<note> list=[1 2] flag\n d = <r>\n"
     " pick n=<k> note=<note>\n e = <r>\n pick note=<note> n=(1 / 0)\n f = <r>\n if flagged n=3\n g = <v>\n endif\n"
     " empty n=1 note=<note>\n note = {fret=8}\n h = <back>\nendscript\n",
     "note={fret=3} other={fret=4} k=7"},
    {"branching leaf scripts that return from their tests or hand the call to the walker",
     "script judge\n if (<note>.fret > <player>.level)\n return p=(<note>.len * <player>.mult)\n"
     " elseif (<note>.fret = <player>.level)\n return true p=(<note>.len + <player>.mult)\n"
     " elseif not (<note>.len > 5)\n return p=0 back=<note>\n else\n if (<note>.len > 7)\n return p=8\n endif\n"
     " endif\nendscript\n"
     "script divides\n if (<d> = 0)\n return r=(1 / <d>)\n endif\n return r=(2 / <d>)\nendscript\n"
     "script main\n judge note=<n1> player=<player>\n a = <p>\n judge note=<n3> player=<player>\n b = <back>\n"
     " judge note=<n4> player=<player>\n c = <p>\n p = none\n judge note=<n5> player=<player>\n d = <p>\n"
     " if judge note=<n2> player=<player>\n e = <p>\n endif\n if judge note=<n1> player=<player>\n f = 1\n"
     " elseif judge note=<n2> player=<player>\n g = <p>\n endif\n judge note=<s> player=<player>\n h = <p>\n"
     " judge note=<n1> note=<n2> player=<player>\n i = <p>\n divides d=0\n j = <r>\n divides d=4\n k = <r>\n"
     " n1 = {fret=0}\n l = <back>\nendscript\n",
     "n1={fret=3 len=2} n2={fret=2 len=2} n3={fret=1 len=4} n4={fret=1 len=9} n5={fret=1 len=6} s={fret=\"x\"} "
     "player={mult=2 level=2}"},
    {"loops with elseif chains over array elements",
     "script main\n t = 0\n begin\n i = 0\n begin\n n = (<notes>[<i>])\n if (<n> < 3)\n t = (<t> + 1)\n"
     " elseif (<n> < 6)\n t = (<t> + 2)\n elseif not (<n> >= 8)\n t = (<t> + 3)\n else\n t = (<t> + 4)\n endif\n"
     " i = (<i> + 1)\n repeat <size>\n repeat 2\n after = <n>\nendscript\n",
     "notes=[1 5 2 8 3 9 4 7 6 0] size=10"},
    {"loops over arrays and counts the slots cannot take",
     "script main\n begin\n s = (<s> + <v>[<i>])\n i = (<i> + 1)\n repeat 4\n begin\n a = (<a> + <g>[0])\n"
     " repeat <n>\n begin\n b = (<f>[0] + 1)\n repeat <n>\n begin\n c = (<w>[<k>])\n repeat 1\n begin\n"
     " d = (<h>[<k>])\n repeat <n>\nendscript\n",
     "v=[1 2 3] i=1 s=0 n=2 a=0 g=5 f=[1.5] w=[a b] k=0 h=[1] h=[2]"},
    {"loop conditions the walker must compute in a later pass",
     "script main\n begin\n if (<a> > 2)\n b = (<b> + 1)\n elseif (10 / (<a> - 1))\n b = (<b> + 10)\n"
     " elseif (<c> > 0)\n b = 0\n endif\n a = (<a> - 1)\n repeat 4\n begin\n if not (<q> > 0)\n d = 1\n endif\n"
     " repeat 2\nendscript\n",
     "a=4 b=0 c=1"},
    {"byte strings as values, arguments and parameters",
     "script leaf\n return r=<s> t='back'\nendscript\n"
     "script main\n a = 'one'\n b = <a>\n a = 'two'\n Printf 'text %s' s=<b> t='' <a>\n leaf s=<b>\n c = <r>\n"
     " leaf s='three'\n d = {x='in' y=<t>}\n e = <w>\n FormatText textname=f 'n %a: %s' a=<n> s=<a>\nendscript\n",
     "n=4 w=\"wide\""},
    {"switches in loops over names, numbers and values the walker must compute",
     "g = 41\nscript main\n begin\n switch <k>\n case idle\n k = 2\n case 2.0\n k = (10 / <z>)\n z = (<z> - 1)\n"
     " case 5\n case 10\n k = idle\n a = (<n> + 1)\n default\n k = <n>\n endswitch\n switch (<z> * 1.5)\n"
     " case 3\n w = 3\n endswitch\n repeat 7\n begin\n switch <n>\n case g\n n = 1\n endswitch\n repeat 1\n"
     "endscript\n",
     "k=idle z=2 n=g"},
    {"array pushes whose old array the next statement replaces",
     "script main\n AddArrayElement array=<ints> element=foo\n ints = <array>\n begin\n"
     " AddArrayElement array=<list> element=(<list>[0] + <i>)\n list = <array>\n"
     " i = (<i> + 1)\n repeat 3\n AddArrayElement array=<none> element=idle\n none = <array>\n"
     " AddArrayElement array=<list> element=idle\n list = <array>\n AddArrayElement array=<ints> element=foo\n"
     " ints = <array>\n AddArrayElement array=<array> element=7\n array = <array>\n"
     " AddArrayElement array=<list> array=<ints> element=8\n list = <array>\n"
     " if AddArrayElement array=<ints> element=9\n ints = <array>\n endif\n"
     " AddArrayElement array=<g> element=1\n g = <array>\n AddArrayElement array=<list> element=<list>\n"
     " list = <array>\n AddArrayElement array=<list> element=2\n other = <array>\nendscript\n",
     "list=[1 2] none=[] i=0 ints=[5] g=glob"},
    {"array pushes while other parameters hold the old array",
     "script main\n keep = <list>\n begin\n AddArrayElement array=<list> element=<i>\n list = <array>\n old = <list>\n"
     " i = (<i> + 1)\n repeat 3\n AddArrayElement array=<list> element=9\n list = <array>\n"
     " if AddArrayElement array=<list> element=foo\n list = <array>\n endif\n AddArrayElement array=<keep> element=5\n"
     " keep = <array>\n AddArrayElement array=<f> element=(<x> * 0.5)\n f = <array>\n"
     " AddArrayElement array=<f> element=2\n f = <array>\n AddArrayElement array=<n> element=<nm>\n n = <array>\n"
     " AddArrayElement array=<n> element=<missing>\n n = <array>\n AddArrayElement array=<e> element=<x>\n"
     " e = <array>\nendscript\n",
     "list=[1 2] i=0 f=[1.5 2.5] x=3 n=[a b] nm=c e=[]"},
    {"array pushes whose result takes the record of an `array` behind later parameters",
     "script main\n AddArrayElement array=<list> element=1\n list = <array>\n x = 1\n held = <array>\n"
     " AddArrayElement array=<list> element=2\n list = <array>\n y = <held>\n"
     " AddArrayElement array=<list> element=3\n list = <array>\n z = <array>\nendscript\n",
     "list=[0]"},
    {"pushes in decoded loops, and the values that hand such a loop back to the walker at its push",
     "script main\n keep = <list>\n AddArrayElement array=<list> element=5\n list = <array>\n result = <array>\n"
     " begin\n AddArrayElement array=<list> element=(<i> * 2)\n list = <array>\n"
     " AddArrayElement element=idle array=<names>\n names = <array>\n i = (<i> + 1)\n repeat 3\n begin\n"
     " AddArrayElement array=<f> element=<i>\n f = <array>\n i = (<i> + 1)\n repeat 2\n begin\n"
     " AddArrayElement array=<e> element=(<i> / <z>)\n e = <array>\n z = (<z> + 1)\n repeat 2\n begin\n"
     " AddArrayElement array=<m> element=<nothing>\n m = <array>\n repeat 1\n begin\n"
     " AddArrayElement array=<absent> element=1\n absent = <array>\n repeat 2\n begin\n begin\n"
     " AddArrayElement array=<list> element=<j>\n list = <array>\n j = (<j> + 1)\n repeat 2\n"
     " AddArrayElement array=<names> element=<j>\n names = <array>\n repeat 2\nendscript\n",
     "list=[1 2] names=[] i=0 f=[0.5] e=[] z=0 m=[] j=0 array=[7]"},
    {"nested loops the walker takes over inside the nested loop",
     "script add\n return r=(<a> + <b>)\nendscript\n"
     "script main\n begin\n j = 0\n begin\n t = (<t> + 10 / (<k> - <j>))\n j = (<j> + 1)\n repeat 3\n"
     " k = (<k> - 4)\n repeat 3\n begin\n j = 0\n begin\n switch <j>\n case 1\n u = (<u> + 1)\n default\n"
     " add a=<u> b=<j>\n u = <r>\n endswitch\n if (<j> > 1)\n v = (<v> + <w>[<j>])\n elseif (<j> = 0)\n"
     " v = (<v> - 1)\n endif\n j = (<j> + 1)\n repeat <n>\n m = (<m> + 1)\n repeat 2\n begin\n begin\n"
     " x = (<x> + 1)\n repeat 1\n begin\n y = (<y> / <x>)\n repeat 2\n repeat 2\n after = <t>\nendscript\n",
     "k=5 t=0 u=0 n=4 v=0 w=[1 2 3 4] m=0 x=-1 y=8"},
    {"nested loops as deep as the loop stack holds",
     "script main\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n begin\n a = (<a> + 6 / <b>)\n b = (<b> - 1)\n repeat 2\n repeat 2\n"
     " repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n c = 1\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n Printf flag\n"
     " begin\n begin\n a = (<a> + 1)\n repeat 2\n repeat 2\n"
     " repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n"
     "endscript\n",
     "a=0 b=3"},
    {"straight runs of assignments and switches, broken by steps the walker must run",
     "script main\n a = 1\n b = (<a> + 1)\n t = \"text\"\n c = {x=<b>}\n d = <c>\n switch <b>\n case 2\n e = 1\n"
     " switch <t>\n case 1\n f = 1\n endswitch\n g = (<missing> + 1)\n h = 2\n case 3\n e = 3\n endswitch\n"
     " switch <k>\n case walk\n i = 1\n endswitch\n j = (<a> / 0)\n k = 5\nendscript\n",
     "k=walk"},
    {"straight runs inside if branches and after a pending if's condition",
     "script main\n if (<a> > 1)\n b = 1\n c = 2\n elseif (<a> = 1)\n b = 3\n switch <a>\n case 1\n c = 4\n"
     " endswitch\n else\n b = 5\n endif\n if (<a> > 0)\n switch <a>\n case 1\n d = 1\n endswitch\n endif\n"
     " e = 1\n Printf\n f = 1\nendscript\n",
     "a=1"},
    {"tests of ifs and elseifs, and the ones the walker must finish",
     "script main\n if (<a> > 1)\n b = 1\n elseif (<t> = 1)\n b = 2\n elseif Printf\n b = 3\n elseif not (<a> > 5)\n"
     " b = 4\n if not (<f> < 1)\n c = 1\n endif\n else\n b = 5\n endif\n if (<a> = 1)\n d = 1\n elseif (<a> = 0)\n"
     " d = 2\n endif\n if (<t> = 1)\n e = 1\n else\n e = 2\n endif\n if (<a> / 0)\n g = 1\n endif\n h = 1\n"
     "endscript\n",
     "a=1 t=name f=2.5"},
    {"a run of steps ending at an elseif the walker must test",
     "script main\n x = 1\n if (<x> > 1)\n b = 1\n elseif Printf\n b = 2\n else\n b = 3\n endif\n y = 1\n"
     " if (<y> > 1)\n c = 1\n elseif (<t> = 1)\n c = 2\n else\n c = 3\n endif\nendscript\n",
     "t=name"},
    {"structure arguments of callees that branch, passed on and returned",
     "script judge\n if (<note>.fret > <player>.level)\n t = (<note>.len * <player>.mult)\n"
     " elseif (<note>.fret = <player>.level)\n t = (<note>.len + 1)\n else\n t = 0\n endif\n switch <kind>\n"
     " case strum\n u = (<note>.fret)\n default\n u = 0\n endswitch\n deeper note=<note>\n"
     " return r=(<t> + <v>) back=<note> u=<u>\nendscript\n"
     "script deeper\n if (<note>.fret > 1)\n return v=(<note>.len)\n endif\n return v=0\nendscript\n"
     "script main\n judge note=<note> player=<player> kind=strum\n a = <r>\n note = {fret=9 len=1}\n b = <back>\n"
     " judge note=<note> player=<player> kind=tap\n c = <r>\n judge note=<missing> player=<player>\nendscript\n",
     "note={fret=3 len=2 kind=strum} player={mult=2 level=2}"},
    {"structure arguments of callees that branch, met by names, defaults, loops and functions",
     "script assigns\n if (<n> > 0)\n note = {fret=1}\n endif\n return r=(<note>.fret) all=<note>\nendscript\n"
     "script defaulted note={fret=9}\n if (<n> > 0)\n r = (<note>.fret)\n endif\n return r=<r>\nendscript\n"
     "script gets\n if (<n> > 0)\n back\n endif\n return r=(<note>.fret)\nendscript\n"
     "script back\n return note={fret=5}\nendscript\n"
     "script walks\n if (<n> > 0)\n Printf note=<note>\n copy = <note>\n more <note>\n endif\n"
     " return r=(<copy>.fret) m=<m>\nendscript\n"
     "script more\n return m=(<fret> + 1)\nendscript\n"
     "script loops\n if (<n> > 0)\n begin\n k = (<k> + <note>.fret)\n repeat 2\n endif\n return k=<k>\nendscript\n"
     "script clears\n if (<n> > 0)\n ClearStruct struct=note\n endif\n return w=<note>\nendscript\n"
     "script hands\n if (<n> > 0)\n return <note> k=<note> x=random(@1 @2)\n endif\nendscript\n"
     "script main\n assigns note=<note> n=1\n a = <r>\n defaulted note=<note> n=1\n b = <r>\n gets note=<note> n=1\n"
     " c = <r>\n walks note=<note> n=1\n d = <r>\n loops note=<note> n=1 k=0\n clears note=<note> n=1\n"
     " hands note=<note> n=1\n note = {fret=4}\n e = <all>\n f = <w>\n g = <k>\nendscript\n",
     "note={fret=3 len=2}"},
    {"loops of calls with structure arguments and of statements the walker runs",
     "script judge\n if (<note>.fret > <player>.level)\n return p=(<note>.len * <player>.mult)\n"
     " elseif (<note>.fret = <player>.level)\n return p=(<note>.len + <player>.mult)\n endif\n"
     " return p=(<note>.len)\nendscript\n"
     "script main\n t = 0\n begin\n judge note=<note> player=<player>\n t = (<t> + <p>)\n repeat 5\n"
     " begin\n s = \"text\"\n judge note=<note> player=<player>\n t = (<t> + <p>)\n k = (<k> + 1)\n repeat <k>\n"
     " begin\n t = (<t> / <z>)\n z = (<z> - 1)\n judge note=<note> player=<player>\n repeat 3\n done = <t>\n"
     "endscript\n",
     "note={fret=3 len=2} player={mult=2 level=2} k=2 z=2"},
    {"breaks out of loops run on the level, nested and from a switch",
     "script main\n begin\n Printf\n i = (<i> + 1)\n begin\n j = (<j> + 1)\n Printf\n if (<j> > 2)\n break\n"
     " endif\n repeat\n switch <i>\n case 3\n break\n endswitch\n repeat 9 5\n after = <j>\n begin\n Printf\n"
     " if (<i> > 0)\n break\n endif\n repeat <c>\n more = 1\nendscript\n",
     "i=0 j=0 c=name"},
    {"a repeat count read once, though the loop changes it; counts that are no integer",
     "script main\n begin\n Printf\n n = (<n> - 1)\n t = (<t> + 1)\n repeat <n>\n begin\n Printf\n"
     " u = (<u> + 1)\n if (<u> > 3)\n break\n endif\n repeat 2.5\n begin\n Printf\n repeat -1 1\n"
     " begin\n Printf\n v = (<v> + 1)\n repeat 1 <missing>\nendscript\n",
     "n=3 t=0 u=0 v=0"},
    {"loops that wait or call scripts that wait give the frame up where the walker does",
     "script pause\n Wait 1 gameframe\n return w=(<w> + 1)\nendscript\n"
     "script main\n begin\n pause w=<w>\n x = (<x> + 1)\n repeat 3\n begin\n Printf\n Wait 1 gameframe\n"
     " y = (<y> + 1)\n repeat\nendscript\n",
     "w=0 x=0 y=0"},
    {"loops of script functions, one whose arguments the walker must build in a later pass",
     "script main\n begin\n Printf a=(<i> / <z>)\n i = (<i> + 1)\n z = (<z> - 1)\n"
     " AddArrayElement array=<l> element=<i>\n l = <array>\n AddArrayElement array=<l> element=<i>\n"
     " other = <array>\n repeat 4\n done = <l>\nendscript\n",
     "i=0 z=2 l=[]"},
    {"more nested loops than the loop stack holds",
     "script main\n begin\n Printf\n begin\n Printf\n begin\n Printf\n begin\n Printf\n begin\n Printf\n"
     " begin\n Printf\n begin\n Printf\n begin\n Printf\n begin\n Printf\n begin\n Printf\n begin\n Printf\n"
     " repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n repeat 1\n"
     " repeat 1\n repeat 1\n after = 1\nendscript\n",
     ""},
    {"calls from one statement after the callee or the caller's own script is removed",
     "script judge\n if (<note>.fret > 1)\n return r=(<note>.len)\n endif\n return r=0\nendscript\n"
     "script caller\n begin\n judge note=<note>\n b = (<b> + <r>)\n if (<b> > 2)\n"
     " CleanUpAndRemoveSymbol caller\n endif\n repeat 3\n return b=<b>\nendscript\n"
     "script main\n i = 0\n begin\n judge note=<note>\n a = (<a> + <r>)\n if (<i> = 1)\n"
     " CleanUpAndRemoveSymbol judge\n endif\n i = (<i> + 1)\n repeat 3\n caller note=<note> b=0\n"
     " c = <b>\nendscript\n",
     "note={fret=3 len=2} a=0"},
    {"returned values merged over parameters of the same name and of other types",
     "script pick\n if (<n> > 1)\n return r=named\n elseif (<n> = 1)\n return r=1.5 r=2 q=<note>\n endif\n"
     " return r=<missing> s=<note> t=<text> true\nendscript\n"
     "script only\n return r=(<n> + 1) r=other n=<n> w=<w>\nendscript\n"
     "script main\n r = 7\n pick n=2 note=<note>\n a = <r>\n pick n=1 note=<note>\n b = <r>\n r = other\n"
     " pick n=0 note=<note> text=\"x\"\n c = <r>\n only n=4 w=<list>\n only n=(<n> + 1) w=\"t\"\n only n=1 n=2\n"
     " only n=3\n d = <r>\n only n=2.5\n only n=<note>\n pick n=<q>\nendscript\n",
     "note={fret=3 len=2} list=[1 2] n=1"},
    {"parameters assigned from themselves and one operand, on the level and in a loop run on it",
     "script main\n a = (<a> + 1)\n b = (<b> * <a>)\n c = (<c> - <f>)\n f = (<f> + 1)\n d = (<d> < <a>)\n"
     " e = (<e> > 2)\n n = (<n> + 1)\n m = (<m> + 1)\n l = (<l> + 1)\n w = (<w> * 65536)\n x = (<x> + <x>)\n"
     " y = (<y> - <n>)\n begin\n Printf\n a = (<a> + 1)\n l = (<l> + <a>)\n k = (<k> + <a>)\n repeat 3\nendscript\n",
     "a=1 b=3 c=5 f=0.5 d=0 e=4 n=name l=[1] w=65536 x=1 x=2 y=7 k=0"},
    {"structures merged into themselves: the level's own, views, globals' and other values",
     "g = {a=1}\nscript inner\n s = (<s> + {a=2})\n return r=<s>\nendscript\n"
     "script main\n p = (<p> + {y=(<p>.x + 1) s=\"t\" k=kind x=name n={q=1}})\n p = (<p> + {x=2.5 y})\n"
     " q = (<q> + {a=1})\n m = (<m> + {a=1})\n d = (<d> + {a=(<d>.a + 1)})\n e = (<e> + {a=<nope>})\n"
     " f = (<f> + {a=(<f>.missing + 1)})\n inner s=<p>\n h = (<h> + {a=2})\n begin\n Printf\n"
     " p = (<p> + {y=(<p>.y + 1)})\n repeat 3\n t = (<p>.y)\nendscript\n",
     "p={x=1 y=0 name=lead} q=3 d={a=1} d={a=5} e={a=1} f={a=1} h=g"},
    {"random and global values stay with the walker",
     "g = 3\nscript main\n a = ($g + 1)\n b = (<x> + 1)\n c = random(@1 @2)\nendscript\n", "x=1"},
};

TEST(DecodedScript, ScriptsRunTheSameThroughTheDecodedFormAndTheWalker)
{
	for (const SDifferentialCase& row : kDifferentialCases)
	{
		// Each run gets a world of its own, so nothing the first leaves behind, such as symbols,
		// spawned scripts or the clock, reaches the second.
		const std::string walked = RunWorld(row.source, row.params, false);
		const std::string decoded = RunWorld(row.source, row.params, true);
		// One comparison covers the whole text: the update results, parameters with their types
		// and order, spawned scripts, counts and messages. A difference in any of them fails the
		// row, and the printed texts show where it lies.
		EXPECT_EQ(decoded, walked) << row.label;
		Script::CQComp compiler;
		std::vector<uint8_t> bytes;
		// Compiled once more, apart from the worlds, to get at the bytes. Here a failure ends the
		// test, since there would be nothing sound to decode.
		ASSERT_TRUE(compiler.Compile(row.source, bytes, "decoded.q")) << row.label;
		// Checks every script of the row, helpers included, also those the run never reaches.
		ExpectEveryScriptDecodesSoundly(bytes, row.label);
	}
}

// A name read through "<name>" that names a global is read as the global's value, and a name constant is compared as
// the global it names: both ways alike, in loops and on the level.
TEST(DecodedScript, NamesOfGlobalsReadTheSameBothWays)
{
	// Captures nothing, which lets it turn into the plain function pointer RunWorld takes. "g" is
	// the integer 41 and "alias" holds the name "one", so reading through "alias" must give "one",
	// and `<al> = one` compares two equal names.
	const auto globals = [](Script::CSymbolTable& table)
	{
		Script::CSymbolTableEntry* number = table.NewSymbol(Name("g"));
		number->SetType(Script::ESymbolType::Integer);
		number->value = Script::UValue::FromInteger(41);
		Script::CSymbolTableEntry* alias = table.NewSymbol(Name("alias"));
		alias->SetType(Script::ESymbolType::Name);
		alias->value = Script::UValue::FromChecksum(Name("one"));
	};
	// The loop row feeds each result into the next pass. It starts with k = one and t = 0, so the
	// first test holds, t becomes 1 and k becomes list[1], which is "alias". A wrong branch in any
	// pass changes t, and with it the element read next, so an error does not stay hidden in one
	// comparison.
	const SDifferentialCase cases[] = {
	    {"level",
	     "script main\n a = (<m> = 41)\n b = (<m> < 50)\n c = (<al> = one)\n d = (<n> = alias)\n e = (<m> + 1)\n"
	     " f = (<n> != g)\nendscript\n",
	     "n=one m=g al=alias"},
	    {"loop",
	     "script main\n t = 0\n begin\n if (<k> = one)\n t = (<t> + 1)\n elseif (<k> != alias)\n t = (<t> + 2)\n"
	     " else\n t = (<t> + 3)\n endif\n k = (<list>[<t>])\n repeat 4\nendscript\n",
	     "k=one list=[two alias x y z w v u s r q g]"},
	};
	for (const SDifferentialCase& row : cases)
	{
		// Takes the same path as the big table, with the globals added to both worlds. The decoded
		// outcome comes first, so a failure prints it above the walker's.
		EXPECT_EQ(RunWorld(row.source, row.params, true, globals), RunWorld(row.source, row.params, false, globals))
		    << row.label;
	}
}

// A push grows the pushed array in place where nobody else holds it, yet every other holder of the old array keeps
// it as it was: the result is a new array of count + 1.
TEST(DecodedScript, PushesLeaveOtherHoldersTheirArrays)
{
	// The loop pushes 0, 1 and 2 onto [1 2], so `list` and `old` are both [1 2 0 1 2] when it
	// ends. The push of 9 must then leave `old` as it is, although both came from the same array,
	// and `keep` must still show the two items from the start.
	const char* source =
	    "script main\n keep = <list>\n begin\n AddArrayElement array=<list> element=<i>\n list = <array>\n"
	    " old = <list>\n i = (<i> + 1)\n repeat 3\n AddArrayElement array=<list> element=9\n"
	    " list = <array>\nendscript\n";
	// Builds the text by which a parameter appears in the outcome: the checksum in hex, a colon,
	// the value. The type code that follows is left off, since the search is for a part of the
	// text.
	const auto item = [](const char* name, const char* value)
	{
		char text[64];
		std::snprintf(text, sizeof(text), "%08X:%s", Crc::NameChecksum(name), value);
		return std::string(text);
	};
	// Tests both ways against fixed values, not against each other: if walker and decoded form
	// made the same mistake with shared arrays, a comparison of the two would pass.
	for (const bool decoded : {false, true})
	{
		SCOPED_TRACE(decoded ? "decoded" : "walked");
		const std::string outcome = RunWorld(source, "list=[1 2] i=0", decoded);
		// The closing bracket matters in the search: "[1 2 0 1 2]" is not found in "[1 2 0 1 2
		// 9]", so an `old` that had grown along with `list` fails here. `array` still holds the
		// result of the last push.
		for (const std::string& expected : {item("keep", "[1 2]"), item("old", "[1 2 0 1 2]"),
		                                    item("list", "[1 2 0 1 2 9]"), item("array", "[1 2 0 1 2 9]")})
			EXPECT_NE(outcome.find(expected), std::string::npos) << expected << " in " << outcome;
	}
}

// A host that notes, at each statement started, whether the running level's parameters hold a view of a structure.
class CViewSeeingHost final : public Script::IScriptHost
{
public:
	CViewSeeingHost() = default;
	CViewSeeingHost(const CViewSeeingHost&) = delete;
	CViewSeeingHost& operator=(const CViewSeeingHost&) = delete;
	Script::IScriptObject* GetObjectByID(uint32_t) override { return nullptr; }
	void RenderLoadingScreenIfActive() override
	{
		// Statements can start with no script current or on a level without parameters. Both cases
		// count nothing and must not be followed through a null pointer.
		const Script::CScript* script = Script::CScript::GetCurrentScript();
		const Script::CStruct* params = script != nullptr ? script->GetParams() : nullptr;
		// Adds up over all statements of the run. One view that stays through three statements
		// counts three times, so the sum says whether there were views, not how many.
		for (const Script::CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
			views += c->GetType() == Script::ESymbolType::BorrowedStructure ? 1 : 0;
	}
	bool PushAssetContext(uint32_t) override { return false; }
	void PopAssetContext() override {}
	int views = 0;
};

// A called script that branches runs on a level of its own; while it only reads its structure arguments, they are
// the caller's structures, not copies.
TEST(DecodedScript, CalleesThatOnlyReadStructureArgumentsReadTheCallersStructures)
{
	// `judge` has a test and an assignment, so it is neither a plain nor a branching leaf and gets
	// a level of its own, where the host can look at its parameters. With fret 3 the test holds, t
	// and r become 2, and main stores that in a.
	const char* source = "script judge\n if (<note>.fret > 1)\n t = (<note>.len)\n else\n t = 0\n endif\n"
	                     " return r=<t>\nendscript\n"
	                     "script main\n note = {fret=3 len=2}\n judge note=<note>\n a = <r>\nendscript\n";
	for (const bool decoded : {false, true})
	{
		SCOPED_TRACE(decoded ? "decoded" : "walked");
		// A fresh host for each way, so that the views seen in one run are not counted in the
		// other.
		CViewSeeingHost host;
		LibTest::CRunWorld world(host);
		world.runSystem.SetDecodedExecution(decoded);
		world.Load(source);
		Script::CScript script;
		// No parameters are passed in: main makes `note` itself, so the caller holds an owned
		// structure that the call can show to `judge`.
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		// One update is enough, as nothing in these scripts waits.
		script.Update();
		int32_t a = 0;
		EXPECT_TRUE(script.GetParams()->GetInteger(Name("a"), &a));
		EXPECT_EQ(a, 2);
		// The walker copies; the decoded call's `t = ...` starts with the view in place.
		EXPECT_EQ(host.views > 0, decoded);
	}
}

// A call statement runs the script its name stands for when it runs: replaced between two calls from the same
// statement, the new script runs; removed, nothing does (and the same happens both ways).
TEST(DecodedScript, CallsFromOneStatementRunTheScriptAsItIsWhenCalled)
{
	// The %d is the number returned for a note with fret above 1. The parameters given below have
	// fret 3, so that branch is taken, and the result tells which version of `judge` ran.
	const char* judge = "script judge\n if (<note>.fret > 1)\n return r=%d\n endif\n return r=0\nendscript\n";
	const auto withResult = [judge](int result)
	{
		char text[128];
		std::snprintf(text, sizeof(text), judge, result);
		return std::string(text);
	};
	for (const bool decoded : {false, true})
	{
		SCOPED_TRACE(decoded ? "decoded" : "walked");
		LibTest::CRunWorld world;
		// Set before the source is loaded and left alone, so all later replacements of `judge` are
		// loaded into a world that runs in the same way.
		world.runSystem.SetDecodedExecution(decoded);
		// Each frame calls twice from one statement: the first call after a change finds the script anew.
		world.Load(withResult(1) + "script main\n judge note=<note>\n a = 0\n begin\n begin\n judge note=<note>\n"
		                           " a = (<a> + <r>)\n r = 0\n repeat 2\n Wait 1 gameframe\n repeat 4\nendscript\n");
		const std::unique_ptr<Script::CStruct> arguments = world.Params("note={fret=3}");
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), arguments.get(), nullptr));
		// Main waits one game frame at the end of each outer pass, so one call of this runs
		// exactly one pass with its two calls of `judge`, and the script can be replaced in
		// between.
		const auto frame = [&]()
		{
			script.Update();
			world.waitClock.gameTimeMs += 17;
		};
		frame();
		// Loads a `judge` of the same name while main stands at its wait. Main's call statement is
		// the same as before, so anything remembered for it from the last frame must not be used
		// again.
		world.Load(withResult(10));
		frame();
		world.Load(withResult(100));
		frame();
		// Removes `judge` from the script's side, by the script function and not by loading. The
		// next frame's calls then find no script of that name.
		EXPECT_TRUE(world.CallOn(&script, "CleanUpAndRemoveSymbol", "judge"));
		frame();
		int32_t a = 0;
		EXPECT_TRUE(script.GetParams()->GetInteger(Name("a"), &a));
		// The frames add 2 * 1, 2 * 10, 2 * 100 and then nothing: 2 + 20 + 200 = 222. The loop
		// sets r to 0 after each use, so the last frame, with no `judge` to return one, adds 0 and
		// not an old result. The call ahead of the loop is not counted, as a is set to 0 after it.
		EXPECT_EQ(a, 222);
	}
}

// Bound as "ReloadViewerAnim" here (no family binds that name): removes the symbol "caller" without telling the
// running scripts, as code unloaded by other means than a script file's unloading would.
bool ForgetCaller(Script::CStruct*, Script::CScript*)
{
	// Destroys the symbol directly, so the level that is running "caller" at this moment learns
	// nothing of it and goes on to its next statement.
	Script::DestroySymbol(Script::FindSymbol(Name("caller")));
	return true;
}

// A level whose own script went while it runs stops at the next return it meets, also the return of a call made
// from a statement that called the same script in place before.
TEST(DecodedScript, CallsFromALevelWhoseScriptWentStopItAtTheReturn)
{
	// `judge` returns 1 each time, since fret is 3. After two passes b is 2 and the script
	// function takes "caller" away. The third call still runs, and its return is where the level
	// finds its script gone, so that the 1 is not added to b and `c = <b>` in main is not reached.
	const char* source =
	    "script judge\n if (<note>.fret > 1)\n return r=1\n endif\n return r=0\nendscript\n"
	    "script caller\n begin\n judge note=<note>\n b = (<b> + <r>)\n if (<b> = 2)\n ReloadViewerAnim\n endif\n"
	    " repeat 4\n return b=<b>\nendscript\n"
	    "script main\n note = {fret=3}\n caller note=<note> b=0\n c = <b>\nendscript\n";
	const Script::SFunctionRow rows[] = {{"ReloadViewerAnim", ForgetCaller}};
	// Index 0 is the walker's outcome and index 1 the decoded one.
	std::string outcomes[2];
	for (const bool decoded : {false, true})
	{
		LibTest::CRunWorld world;
		// Binds the C++ function to the name that `caller` uses, which makes the statement a
		// script function call in both runs.
		world.AddRows(rows);
		world.runSystem.SetDecodedExecution(decoded);
		world.Load(source);
		Script::CScript script;
		std::string& outcome = outcomes[decoded ? 1 : 0];
		outcome = script.SetScript(Name("main"), nullptr, nullptr) ? "started" : "refused";
		// Ends as soon as the script stops, so the number of results in the text tells in which
		// frame that happened.
		for (int frame = 0; frame < 3 && script.IsRunning(); ++frame)
			outcome += " " + std::to_string(static_cast<int>(script.Update()));
		outcome += " running " + std::to_string(script.IsRunning()) + " params " + DescribeOrdered(script.GetParams());
	}
	// First both ways must agree; the checks that follow then look at the walker's text alone and
	// thereby hold for both.
	EXPECT_EQ(outcomes[1], outcomes[0]);
	// The third call's return stopped the caller, and with it the script.
	char stopped[32];
	std::snprintf(stopped, sizeof(stopped), "running 0 params %08X:{", Name("note"));
	// "started" has seven characters, and one update adds a space and a digit, so with the space
	// behind it "running" begins at 10. Finding it there proves that the script stopped in its
	// first update. The parameters must begin with `note`, a structure.
	EXPECT_EQ(outcomes[0].find(stopped), 10u) << outcomes[0];
	std::snprintf(stopped, sizeof(stopped), " %08X:2#1", Name("b"));
	// b has to be the integer 2, type code 1: the third result was never added. The leading space
	// of the text looked for means b is not the first parameter.
	EXPECT_NE(outcomes[0].find(stopped), std::string::npos) << outcomes[0];
}

// Every script of our own data, run from its text file as the game loads it.
TEST(DecodedScript, OurDataScriptsRunTheSameBothWays)
{
	const std::filesystem::path root = ZUB_SOURCE_DATA_DIR;
	int files = 0;
	// Goes through all folders below the root and takes the files ending in ".q" alone; other data
	// is passed over.
	for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
	{
		if (entry.path().extension() != ".q")
			continue;
		std::ifstream file(entry.path());
		const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		Script::CQComp compiler;
		std::vector<uint8_t> bytes;
		// A file that does not compile ends the whole test, and the files behind it are then not
		// looked at. The file name without its folders is what the compiler is given as the
		// source's name.
		ASSERT_TRUE(compiler.Compile(text, bytes, entry.path().filename().string().c_str())) << entry.path();
		// Counted after the compile, for the check at the end.
		++files;
		ExpectEveryScriptDecodesSoundly(bytes, entry.path().string());
		std::vector<uint32_t> scripts;
		const Script::TokenBytes stream(bytes);
		// The names are gathered first, so the runs below can load the bytes anew into world after
		// world. A script token counts when a name token follows it, and the word is read behind
		// that token's code.
		for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
		{
			if (Script::PeekCode(stream, pos) == Script::ToByte(Script::EToken::Script) &&
			    Script::PeekCode(stream, pos + 1) == Script::ToByte(Script::EToken::Name))
				scripts.push_back(*Script::ReadWord(stream, pos + 2));
		}
		// Starts each script of the file by itself and without arguments, also those meant to be
		// called by others with some. They may stop early or log messages; what counts is that
		// both ways do the same.
		for (const uint32_t name : scripts)
		{
			std::string outcomes[2];
			for (const bool decoded : {false, true})
			{
				// A new world for each script and each way, so the order in which scripts are
				// tried cannot affect the outcome.
				LibTest::CRunWorld world;
				world.runSystem.SetDecodedExecution(decoded);
				// Each way says its once-only lines again, so both logs can be compared.
				Core::ResetLogOnce();
				// Capturing starts before the load here, unlike in RunWorld, so messages from
				// loading the file are compared too.
				LogTest::CLogCapture log;
				// Loads the compiled bytes and not the text, so the file is compiled once for all
				// of its scripts and both ways run the very same tokens.
				EXPECT_TRUE(Script::LoadScriptTextFromMemory(entry.path().filename().string().c_str(), stream));
				Script::CScript script;
				std::string& outcome = outcomes[decoded ? 1 : 0];
				outcome = script.SetScript(name, nullptr, nullptr) ? "started" : "refused";
				// At most four updates, since scripts from the data may loop or wait without end.
				// A script that stops earlier leaves fewer results in the text, which shows when
				// it stopped.
				for (int frame = 0; frame < 4 && script.IsRunning(); ++frame)
				{
					outcome += " " + std::to_string(static_cast<int>(script.Update()));
				}
				// Fewer things than RunWorld records: the malformed stop, the parameters of the
				// level reached and the log.
				outcome += " malformed " + std::to_string(script.WasStoppedMalformed()) + " params " +
				           DescribeOrdered(script.GetParams()) + " log " + log.Text();
			}
			EXPECT_EQ(outcomes[1], outcomes[0]) << entry.path() << " script " << name;
		}
	}
	// Without this a wrong or empty data folder would let the test pass without having run a
	// single script.
	EXPECT_GT(files, 0) << "no script files under " << root;
}

} // namespace DecodedScriptTests
