// The argument and value reader over compiled script lines: argument lists, every value kind, structure and array
// literals, parameter and global references, expressions among arguments, and refusal of what it cannot read.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "arg_reader_test_util.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "token_builder.h"

namespace ArgReaderTests
{

using namespace ScriptTest;
using Script::ESymbolType;
using Script::EToken;

// Checksums cannot be turned back into text, so the names used in the test sources are listed here
// and looked up by checksum. Add a name here when a new case needs it readable.
const std::map<uint32_t, std::string>& KnownNames()
{
	static const std::map<uint32_t, std::string> names = []
	{
		std::map<uint32_t, std::string> map;
		for (const char* name : {"a", "b", "c", "p", "q", "s", "n", "g", "x", "flag"})
			map[Key(name)] = name;
		return map;
	}();
	return names;
}

// Unlisted checksums print in hexadecimal. The integers 1 and 2 in an array of names therefore
// appear as #0x1 and #0x2.
std::string NameText(uint32_t checksum)
{
	auto found = KnownNames().find(checksum);
	if (found != KnownNames().end())
		return found->second;
	char text[16];
	std::snprintf(text, sizeof(text), "%#x", checksum);
	return text;
}

// %g drops trailing zeros, so the float 2.0 prints as 2, just like an integer. Where the type
// matters, it has to be checked separately, as the array letters and ReadValueKinds do.
std::string Number(float value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
	return text;
}

// Declared ahead because the two functions call each other: a structure describes its values, and
// a value may be a structure.
std::string Describe(const Script::CStruct* structure);

// The type is passed beside the value because array elements are bare values that share the one
// type of their array.
std::string DescribeWord(ESymbolType type, Script::UValue value)
{
	switch (type)
	{
	case ESymbolType::Integer:
		return std::to_string(value.integer);
	case ESymbolType::Float:
		return Number(value.number);
	case ESymbolType::Name:
		return "#" + NameText(value.checksum);
	case ESymbolType::GlobalReference:
		return "$" + NameText(value.checksum);
	case ESymbolType::String:
		return "'" + std::string(value.string) + "'";
	case ESymbolType::LocalString:
	{
		std::string text = "\"";
		// Narrows each 16-bit unit to a char, which keeps the text intact for the plain ASCII used
		// in these tests.
		for (const char16_t* unit = value.localString; *unit != 0; ++unit)
			text += static_cast<char>(*unit);
		return text + "\"";
	}
	case ESymbolType::Pair:
		return "(" + Number(value.pair->x) + "," + Number(value.pair->y) + ")";
	case ESymbolType::Vector:
		return "(" + Number(value.vector->x) + "," + Number(value.vector->y) + "," + Number(value.vector->z) + ")";
	case ESymbolType::Structure:
		return "{" + Describe(value.structure) + "}";
	case ESymbolType::Array:
	{
		const Script::CArray* array = value.array;
		// The letter tells apart arrays that would print alike, such as integers and whole floats.
		// Structures and arrays need none, as their brackets show the type. A type missing here
		// makes at() throw.
		static const std::map<ESymbolType, std::string> letters = {
		    {ESymbolType::Integer, "i:"}, {ESymbolType::Float, "f:"},   {ESymbolType::Name, "n:"},
		    {ESymbolType::String, "s:"},  {ESymbolType::Structure, ""}, {ESymbolType::Array, ""},
		    {ESymbolType::Pair, "p:"},    {ESymbolType::Vector, "v:"},  {ESymbolType::GlobalReference, "g:"}};
		std::string text = "[";
		// An empty array prints as [] and its type is not looked up.
		if (array->GetSize() > 0)
			text += letters.at(array->GetType());
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			text += (i > 0 ? " " : "") + DescribeWord(array->GetType(), array->GetData()[i]);
		return text + "]";
	}
	default:
		return "?" + std::to_string(static_cast<int>(type));
	}
}

// Components in order: name=value, or the value alone when unnamed.
std::string Describe(const Script::CStruct* structure)
{
	std::string text;
	for (const Script::CComponent* c = structure->GetHead(); c != nullptr; c = c->next)
	{
		// The separator depends on the text so far, which leaves no blank before the first
		// component.
		if (!text.empty())
			text += " ";
		if (c->name != 0)
			text += NameText(c->name) + "=";
		text += DescribeWord(c->GetType(), c->value);
	}
	return text;
}

// Parameters x = 5, s = {p = 1}, n = g, q = 2.5.
class ArgReaderTest : public ::testing::Test
{
protected:
	ArgReaderTest()
	{
		params.AddInteger(Key("x"), 5);
		auto* s = new Script::CStruct;
		s->AddInteger(Key("p"), 1);
		// The structure is handed over by pointer and the fixture does not delete it.
		params.AddStructurePointer(Key("s"), s);
		// The value of n is itself a name, which lets $<n> resolve to a reference to g.
		params.AddChecksum(Key("n"), Key("g"));
		params.AddFloat(Key("q"), 2.5f);
		// The context holds pointers to the fixture's own members, so a test that changes params
		// afterwards changes what the reader sees.
		context.params = &params;
		context.randoms = &randoms;
	}

	// Passes no place for a packed structure; the test for those calls BuildParameters directly.
	Script::SReadResult Build(const CScriptLine& line, Script::CStruct* target)
	{
		return Script::BuildParameters(target, line.Stream(), line.Start(), context);
	}

	Script::CStruct params;
	Script::CStoredRandomList randoms;
	Script::SReadContext context;
};

TEST_F(ArgReaderTest, ArgumentLists)
{
	struct SCase
	{
		std::string source;
		const char* expected;
	};
	// Some results need a second look. In "x = 7 <...>" the parameter x replaces the 7 in place,
	// giving x=5. An unnamed structure is merged into its surroundings, a named one stays nested.
	// A missing parameter drops its argument without an error, and so does 1 / 0. $<x> is dropped
	// too, because x holds an integer and not a name. In arrays, integers become floats beside a
	// float and names beside a name, while a string among numbers is left out.
	const SCase cases[] = {
	    {"a = 1 flag {b = 2} <...>", "a=1 #flag b=2 x=5 s={p=1} n=#g q=2.5"},
	    {"x = 7 <...>", "x=5 s={p=1} n=#g q=2.5"},
	    {"a = 1, b = 2 , flag", "a=1 b=2 #flag"},
	    {"a = 1.5 b = -3 c = 0x10", "a=1.5 b=-3 c=16"},
	    {"a = 'text' b = \"wide\"", "a='text' b=\"wide\""},
	    {"a = (1, 2) b = (1, 2, 3)", "a=(1,2) b=(1,2,3)"},
	    {"a = b", "a=#b"},
	    {"a = <s>", "a={p=1}"},
	    {"<s>", "p=1"},
	    {"a = <x> <x>", "a=5 5"},
	    {"a = <missing> b = 1 <missing>", "b=1"},
	    {"a = <...>", "a={x=5 s={p=1} n=#g q=2.5}"},
	    {"a = $g $g", "a=$g $g"},
	    {"a = $<n> b = $<missing> c = $<x>", "a=$g"},
	    {"a = {b = 1 {c = 2}}", "a={b=1 c=2}"},
	    {"{\n a\n =\n 1\n flag\n}", "a=1 #flag"},
	    {"a = [1, 2.5, 3]", "a=[f:1 2.5 3]"},
	    {"a = [1 2 b]", "a=[n:#0x1 #0x2 #b]"},
	    {"a = []", "a=[]"},
	    {"a = [\n1\n2\n]", "a=[i:1 2]"},
	    {"a = [{b = 1} {c = 2}]", "a=[{b=1} {c=2}]"},
	    {"a = [[1 2] [3]]", "a=[[i:1 2] [i:3]]"},
	    {"a = [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 2.5]", "a=[f:1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 2.5]"},
	    {"a = ['p' 'q']", "a=[s:'p' 'q']"},
	    {"a = [(1, 2) (3, 4)]", "a=[p:(1,2) (3,4)]"},
	    {"a = [$g <n>]", "a=[n:#g #g]"},
	    {"a = [1 'p' 2.5]", "a=[f:1 2.5]"},
	    {"a = [<x> <missing> <q>]", "a=[f:5 2.5]"},
	    {"(1 + 2) a = (2 * 3)", "3 a=6"},
	    {"({b = 1} + {c = 2}) a = ({b = 1})", "b=1 c=2 a={b=1}"},
	    {"a = (1 / 0) b = 2", "b=2"},
	    {"a = randomrange (2, 2) b = randomrange2 (2.5, 2.5)", "a=2 b=2.5"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		CScriptLine line(c.source);
		Script::CStruct target;
		// No expected text contains c=99, so a target that kept its old contents would fail.
		target.AddInteger(Key("c"), 99); // cleared first
		const Script::SReadResult read = Build(line, &target);
		EXPECT_FALSE(read.malformed);
		// The reader stops on the end-of-line token and does not consume it.
		EXPECT_EQ(read.position, line.LineEnd());
		EXPECT_EQ(Describe(&target), c.expected);
	}
}

TEST_F(ArgReaderTest, ParameterReferencesCopyDeeply)
{
	CScriptLine line("a = <s>");
	Script::CStruct target;
	Build(line, &target);
	// Changes the source after the read. A result that shared the structure with params would now
	// print p=2.
	params.FindNamedComponent(Key("s"))->value.structure->AddInteger(Key("p"), 2);
	EXPECT_EQ(Describe(&target), "a={p=1}");
}

TEST_F(ArgReaderTest, WithoutParameters)
{
	// With no parameters, <x>, <...> and $<n> behave like missing ones: their arguments disappear,
	// and reading goes on to c = 1.
	context.params = nullptr;
	CScriptLine line("a = <x> <...> b = <...> $<n> c = 1");
	Script::CStruct target;
	const Script::SReadResult read = Build(line, &target);
	EXPECT_FALSE(read.malformed);
	EXPECT_EQ(Describe(&target), "c=1");
}

TEST_F(ArgReaderTest, ArgumentsEndAtTheLineOrACloseParenthesis)
{
	const std::vector<uint8_t> stream =
	    CTokens().Name("a").Op(EToken::Equals).Int(1).Op(EToken::CloseParenth).Name("b").Bytes();
	Script::CStruct target;
	const Script::SReadResult read = Script::BuildParameters(&target, stream, 0, context);
	EXPECT_FALSE(read.malformed);
	// Name 5 bytes, equals sign 1, integer 5: the parenthesis is at 11. It is left unread for the
	// caller, and b behind it is not taken.
	EXPECT_EQ(read.position, 11u);
	EXPECT_EQ(Describe(&target), "a=1");

	CScriptLine line("a = 1\nb = 2");
	// The target still holds the earlier result; BuildParameters clears it, so the text below
	// comes from this line alone.
	const Script::SReadResult first = Build(line, &target);
	EXPECT_EQ(Script::PeekCode(line.Stream(), first.position), Script::ToByte(EToken::EndOfLineNumber));
	EXPECT_EQ(Describe(&target), "a=1");
}

TEST_F(ArgReaderTest, ReadValueKinds)
{
	struct SCase
	{
		const char* source;
		ESymbolType type;
		const char* expected;
	};
	const SCase cases[] = {
	    {"b", ESymbolType::Name, "#b"},
	    {"-4", ESymbolType::Integer, "-4"},
	    {"0.25", ESymbolType::Float, "0.25"},
	    {"'t'", ESymbolType::String, "'t'"},
	    {"\"w\"", ESymbolType::LocalString, "\"w\""},
	    {"(1, 2)", ESymbolType::Pair, "(1,2)"},
	    {"{a = 1}", ESymbolType::Structure, "{a=1}"},
	    {"[1 2]", ESymbolType::Array, "[i:1 2]"},
	    {"<...>", ESymbolType::Structure, "{x=5 s={p=1} n=#g q=2.5}"},
	    {"<s>", ESymbolType::Structure, "{p=1}"},
	    {"$g", ESymbolType::GlobalReference, "$g"},
	    {"<missing>", ESymbolType::None, ""},
	    {"randomrange (7, 7)", ESymbolType::Integer, "7"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		CScriptLine line(c.source);
		CValue value;
		const Script::SReadResult read = Script::ReadValue(line.Stream(), line.Start(), context, value.get());
		EXPECT_FALSE(read.malformed);
		EXPECT_EQ(read.position, line.LineEnd());
		// A missing parameter is not malformed: the reader passes over it and leaves the component
		// with type None.
		ASSERT_EQ(value.Type(), c.type);
		// With type None there is no value to describe, and the empty expected text goes unused.
		if (c.type != ESymbolType::None)
		{
			EXPECT_EQ(DescribeWord(c.type, value->value), c.expected);
		}
	}
}

TEST_F(ArgReaderTest, ScriptLiteral)
{
	// "script", its name, a body up to endscript and the line token behind it; then the next argument.
	const std::vector<uint8_t> stream = CTokens()
	                                        .Name("a")
	                                        .Op(EToken::Equals)
	                                        .Op(EToken::Script)
	                                        .Name("inner")
	                                        .Line(1)
	                                        .Name("b")
	                                        .Line(2)
	                                        .Op(EToken::EndScript)
	                                        .Line(3)
	                                        .Name("c")
	                                        .Op(EToken::EndOfLine)
	                                        .Bytes();
	Script::CStruct target;
	const Script::SReadResult read = Script::BuildParameters(&target, stream, 0, context);
	EXPECT_FALSE(read.malformed);
	// The last token is the one-byte end of line, so the reader has passed the whole literal as
	// well as the argument c.
	EXPECT_EQ(read.position, stream.size() - 1);
	Script::SScriptValue script;
	ASSERT_TRUE(target.GetScript(Key("a"), &script));
	const Script::CComponent* component = target.FindNamedComponent(Key("a"));
	// The stored script begins after the inner name: line token 5, name b 5, line token 5,
	// endscript 1 and the line token behind it 5, which makes 21.
	ASSERT_EQ(component->size, 21u);
	// The last 6 bytes are endscript and its 5-byte line token, so endscript is at 21 - 6 = 15.
	EXPECT_EQ(component->value.script[component->size - 6], Script::ToByte(EToken::EndScript));
	EXPECT_TRUE(target.ContainsFlag(Key("c")));

	// Without endscript the literal is refused.
	const std::vector<uint8_t> open = CTokens().Op(EToken::Script).Name("inner").Line(1).Name("b").Bytes();
	CValue value;
	EXPECT_TRUE(Script::ReadValue(open, 0, context, value.get()).malformed);
	EXPECT_EQ(value.Type(), ESymbolType::None);
}

TEST_F(ArgReaderTest, RandomRanges)
{
	// A fixed seed makes the 200 draws repeat from run to run.
	Mth::SetRandomSeed(17);
	for (int i = 0; i < 200; ++i)
	{
		CValue whole;
		// The bounds are given high first; the result must still lie between 1 and 3.
		CScriptLine integers("randomrange (3, 1)");
		Script::ReadValue(integers.Stream(), integers.Start(), context, whole.get());
		ASSERT_EQ(whole.Type(), ESymbolType::Integer);
		EXPECT_GE(whole->value.integer, 1);
		EXPECT_LE(whole->value.integer, 3);

		CValue fraction;
		CScriptLine floats("randomrange2 (1.5, 3)");
		Script::ReadValue(floats.Stream(), floats.Start(), context, fraction.get());
		ASSERT_EQ(fraction.Type(), ESymbolType::Float);
		EXPECT_GE(fraction->value.number, 1.5f);
		// The small margin allows for float rounding at the upper bound.
		EXPECT_LE(fraction->value.number, 3.0001f);
	}
	// The widest range draws without overflow.
	CScriptLine widest("randomrange (-2147483648, 2147483647)");
	CValue value;
	EXPECT_FALSE(Script::ReadValue(widest.Stream(), widest.Start(), context, value.get()).malformed);
	EXPECT_EQ(value.Type(), ESymbolType::Integer);
}

TEST_F(ArgReaderTest, InlinePackedStructure)
{
	// 74 at 0, u16 length 4 at 1, data at the first 4-aligned offset from 3 on.
	const std::vector<uint8_t> stream = {74, 4, 0, 0, 1, 2, 3, 4, 1};
	Script::CStruct target;
	// Unlike ordinary arguments, a packed structure leaves the target as it was, so this component
	// must survive the read.
	target.AddInteger(Key("a"), 1);
	std::span<const uint8_t> packed;
	const Script::SReadResult read = Script::BuildParameters(&target, stream, 0, context, &packed);
	EXPECT_FALSE(read.malformed);
	// The length field ends at 3, the data is aligned to 4 and takes 4 bytes, so reading stops at
	// 8, on the final byte of the stream.
	EXPECT_EQ(read.position, 8u);
	ASSERT_EQ(packed.size(), 4u);
	// The span points into the stream itself and is valid as long as the stream's bytes stay in
	// place.
	EXPECT_EQ(packed.data(), stream.data() + 4);
	EXPECT_EQ(Describe(&target), "a=1");

	// Without a place to return the packed bytes, the same stream is refused.
	EXPECT_TRUE(Script::BuildParameters(&target, stream, 0, context).malformed);
	// The length says 40, but only 2 bytes follow offset 4.
	const std::vector<uint8_t> cut = {74, 40, 0, 0, 1, 2};
	EXPECT_TRUE(Script::BuildParameters(&target, cut, 0, context, &packed).malformed);
}

TEST_F(ArgReaderTest, UnreadableTokensStopTheReader)
{
	struct SCase
	{
		const char* label;
		std::vector<uint8_t> stream;
		size_t stop;            // where the reader must stop
		const char* keptBefore; // what was read before it
	};
	// The stop offsets follow from the token sizes: names and integers take 5 bytes, operators 1.
	// In the first case the plus sign is at 5 + 1 + 5 = 11. A reference without a name stops on
	// the reference token at 0, while a random range without bounds stops behind its token at 1.
	// An unclosed literal runs to the end of the stream, at 12.
	const SCase cases[] = {
	    {"operator among arguments", CTokens().Name("a").Op(EToken::Equals).Int(1).Op(EToken::Add).Int(2).Bytes(), 11,
	     "a=1"},
	    {"no value after the equals sign", CTokens().Name("a").Op(EToken::Equals).Op(EToken::EndOfLine).Bytes(), 6, ""},
	    {"close brace among arguments", CTokens().Name("a").Op(EToken::EndStruct).Bytes(), 5, "#a"},
	    {"keyword among arguments", CTokens().Int(1).Op(EToken::Begin).Bytes(), 5, "1"},
	    {"structure literal never closed",
	     CTokens().Op(EToken::StartStruct).Name("a").Op(EToken::Equals).Int(1).Bytes(), 12, "a=1"},
	    {"array literal never closed", CTokens().Name("a").Op(EToken::Equals).Op(EToken::StartArray).Int(1).Bytes(), 12,
	     "a=[i:1]"},
	    {"parameter reference without a name", CTokens().Op(EToken::Arg).Int(1).Bytes(), 0, ""},
	    {"global reference without a name", CTokens().Op(EToken::GlobalRef).Int(1).Bytes(), 0, ""},
	    {"random range without bounds", CTokens().Op(EToken::RandomRange).Int(1).Bytes(), 1, ""},
	    {"integer cut short", CTokens().Int(1).Op(EToken::Integer).Byte(0).Bytes(), 5, "1"},
	    {"jump out of the stream", CTokens().Int(1).Op(EToken::Jump).U32(1000).Bytes(), 5, "1"},
	    {"random table past the end", CTokens().Int(1).Op(EToken::Random).U32(3).S16(1).Bytes(), 5, "1"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Script::CStruct target;
		const Script::SReadResult read = Script::BuildParameters(&target, c.stream, 0, context);
		EXPECT_TRUE(read.malformed);
		EXPECT_EQ(read.position, c.stop);
		// What was read before the stop remains in the target, so a caller has to look at
		// malformed and cannot judge by the contents. A name whose value is missing is not kept.
		EXPECT_EQ(Describe(&target), c.keptBefore);
	}
}

TEST_F(ArgReaderTest, NestingBeyondTheLimitIsRefused)
{
	// Tests both sides of the boundary: the limit itself is accepted, one level more is refused.
	for (int depth : {Script::kMaxReadDepth, Script::kMaxReadDepth + 1})
	{
		for (const char* open : {"{", "[", "("})
		{
			const std::string close = open[0] == '{' ? "}" : (open[0] == '[' ? "]" : ")");
			std::string source = "a = ";
			for (int i = 0; i < depth; ++i)
				source += open[0] == '{' ? "{b = " : open;
			// For a depth of 2 the source is "a = {b = {b = 1}}", "a = [[1]]" or "a = ((1))".
			// Naming the inner structures keeps them nested rather than merged.
			source += "1";
			for (int i = 0; i < depth; ++i)
				source += close;
			// The source grows with the depth, so the trace shows its first 12 characters.
			SCOPED_TRACE(source.substr(0, 12) + " depth " + std::to_string(depth));
			CScriptLine line(source);
			Script::CStruct target;
			const Script::SReadResult read = Build(line, &target);
			// Parentheses nest inside one expression without recursion, so they have no such limit.
			const bool refused = depth > Script::kMaxReadDepth && open[0] != '(';
			EXPECT_EQ(read.malformed, refused);
		}
	}
}

} // namespace ArgReaderTests
