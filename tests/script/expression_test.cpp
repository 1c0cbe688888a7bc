// The expression evaluator over compiled script lines: precedence, the operator-by-type table and its errors, the
// stack limits, parameter and global operands, script functions called from inside an expression, and malformed
// input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arg_reader_test_util.h"
#include "gel/scripting/loading/expression.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "token_builder.h"

namespace ExpressionTests
{

using namespace ScriptTest;
using Script::ESymbolType;
using Script::EToken;

// Turns source text into token streams, evaluates each from its opening parenthesis and compares
// the result's type and value, the error text and the position where reading stopped. The fixture
// supplies the parameters, a global and a single evaluator, which a test reuses for all its cases,
// so each evaluation has to start free of the error and the stacks left by the previous one. Other
// tests bypass the source text: they push values and operators straight onto the evaluator's
// stacks, or feed it hand-built byte streams. Two callbacks at the end run an expression inside
// another and pass their findings back through file-level variables.
struct SExpected
{
	ESymbolType type = ESymbolType::None;
	// Serves integers and names alike; a name's checksum is stored here as a signed number.
	int32_t integer = 0;
	std::vector<float> floats; // a float, or the numbers of a pair or vector
	std::string text;
};

SExpected Int(int32_t value) { return {ESymbolType::Integer, value, {}, {}}; }
SExpected Float(float value) { return {ESymbolType::Float, 0, {value}, {}}; }
SExpected Pair(float x, float y) { return {ESymbolType::Pair, 0, {x, y}, {}}; }
SExpected Vector(float x, float y, float z) { return {ESymbolType::Vector, 0, {x, y, z}, {}}; }
SExpected Text(const char* text) { return {ESymbolType::String, 0, {}, text}; }
// The cast keeps the checksum's bits, so a checksum above 2147483647 becomes negative here and
// still matches the value read back as an integer.
SExpected Name(uint32_t checksum) { return {ESymbolType::Name, static_cast<int32_t>(checksum), {}, {}}; }

// The type is checked first because it decides which member of the value may be read. A mismatch
// ends only this helper, so the calling test carries on with its next statement. Types without a
// case of their own, such as structures and arrays, get no check beyond the type.
void ExpectValue(const Script::CComponent* value, const SExpected& expected)
{
	ASSERT_EQ(value->GetType(), expected.type);
	switch (expected.type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Name:
		EXPECT_EQ(value->value.integer, expected.integer);
		break;
	case ESymbolType::Float:
		// Float comparisons allow a few units of rounding in the last place, so results need not
		// be bit-identical.
		EXPECT_FLOAT_EQ(value->value.number, expected.floats[0]);
		break;
	case ESymbolType::Pair:
		EXPECT_FLOAT_EQ(value->value.pair->x, expected.floats[0]);
		EXPECT_FLOAT_EQ(value->value.pair->y, expected.floats[1]);
		break;
	case ESymbolType::Vector:
		EXPECT_FLOAT_EQ(value->value.vector->x, expected.floats[0]);
		EXPECT_FLOAT_EQ(value->value.vector->y, expected.floats[1]);
		EXPECT_FLOAT_EQ(value->value.vector->z, expected.floats[2]);
		break;
	case ESymbolType::String:
		EXPECT_STREQ(value->value.string, expected.text.c_str());
		break;
	default:
		break;
	}
}

// Parameters x = 4, s = {y = 7}, arr = [10 20], ints = [1 2], n = g, and the global g = 21.
class ExpressionTest : public ::testing::Test
{
protected:
	ExpressionTest()
	{
		params.AddInteger(Key("x"), 4);
		// The fixture hands this structure and the array below to the parameters and does not
		// delete them itself.
		auto* s = new Script::CStruct;
		s->AddInteger(Key("y"), 7);
		params.AddStructurePointer(Key("s"), s);
		auto* arr = new Script::CArray;
		// The size and element type have to be set before the elements are written.
		arr->SetSizeAndType(2, ESymbolType::Integer);
		arr->SetInteger(0, 10);
		arr->SetInteger(1, 20);
		params.AddArrayPointer(Key("arr"), arr);
		// The value of n is itself a name, that of the global g. This lets a case check that a
		// parameter holding a name is followed to the global: <n> + 1 gives 22.
		params.AddChecksum(Key("n"), Key("g"));
		globals.AddInteger(Key("g"), 21);
		// The context stores addresses of fixture members, so a change made to params inside a
		// test is seen by the next evaluation.
		context.params = &params;
		context.randoms = &randoms;
	}

	// Evaluates the expression that starts the line.
	Script::SReadResult Evaluate(const CScriptLine& line, CValue& result)
	{
		// The result reports how far the reader got and whether the tokens were malformed. Errors
		// of meaning, such as a wrong operand type, are reported separately through the
		// evaluator's GetError.
		return evaluator.Evaluate(line.Stream(), line.Start(), context, result.get());
	}

	CTestSymbols globals;
	Script::CStruct params;
	Script::CStoredRandomList randoms;
	Script::SReadContext context;
	Script::CExpressionEvaluator evaluator;
};

// Each case must succeed, use up the whole line and give the exact type as well as the value: 7 /
// 2 is the integer 3, while 7 / 2.0 is the float 3.5. Several sources are chosen so that a wrong
// grouping gives another number: 8 - 2 - 1 is 5 from left to right but 7 from right to left.
TEST_F(ExpressionTest, ValuesByPrecedenceAndOperandType)
{
	struct SCase
	{
		const char* source;
		SExpected expected;
	};
	// On two integers || and && work bit by bit, so 2 || 1 is 3 and 2 && 1 is 0, while 0.5 && 1
	// compares truth and gives 1. On two pairs && multiplies part by part, and * on two vectors is
	// the cross product. Integer overflow wraps: the largest integer plus 1, and the smallest
	// divided by -1, both give the smallest. The names a and b match no global, so adding to them
	// works on their checksums, whereas g is replaced by 21. Equal bounds make the random range
	// predictable.
	const SCase cases[] = {
	    {"(1 + 2 * 3)", Int(7)},
	    {"(8 - 2 - 1)", Int(5)},
	    {"(2 < 3 = 1)", Int(1)},
	    {"((1 + 2) * 3)", Int(9)},
	    {"(7 / 2)", Int(3)},
	    {"(-7 / 2)", Int(-3)},
	    {"(7 / 2.0)", Float(3.5f)},
	    {"(2 || 1)", Int(3)},
	    {"(2 && 1)", Int(0)},
	    {"(0.5 && 1)", Int(1)},
	    {"(4 -1)", Int(3)},
	    {"(4.5 -0.5)", Float(4.0f)},
	    {"(1.5 * 2)", Float(3.0f)},
	    {"(1 = 1.0)", Int(1)},
	    {"(3 != 4)", Int(1)},
	    {"(3 >= 3)", Int(1)},
	    {"(2 <= 1)", Int(0)},
	    {"(3 > 2 && 1 < 2)", Int(1)},
	    {"(2147483647 + 1)", Int(std::numeric_limits<int32_t>::min())},
	    {"(-2147483648 / -1)", Int(std::numeric_limits<int32_t>::min())},
	    {"('ab' + 'cd')", Text("abcd")},
	    {"((1, 2) + (3, 4))", Pair(4, 6)},
	    {"((5, 5) - (1, 2))", Pair(4, 3)},
	    {"((1, 2) * 2)", Pair(2, 4)},
	    {"(2 * (1, 2))", Pair(2, 4)},
	    {"((2, 4) / 2)", Pair(1, 2)},
	    {"((1, 2) . (3, 4))", Float(11)},
	    {"((1, 2) && (3, 4))", Pair(3, 8)},
	    {"((1, 2)[1])", Float(2)},
	    {"((1, 2, 3) . (4, 5, 6))", Float(32)},
	    {"((1, 0, 0) * (0, 1, 0))", Vector(0, 0, 1)},
	    {"((1, 2, 3) + (1, 1, 1))", Vector(2, 3, 4)},
	    {"((2, 4, 6) / 2.0)", Vector(1, 2, 3)},
	    {"((1, 2, 3)[2])", Float(3)},
	    {"({a = 1 b = 2}.b)", Int(2)},
	    {"(a + 1)", Name(Key("a") + 1)},
	    {"(a + b)", Name(Key("a") + Key("b"))},
	    {"(<x> + 1)", Int(5)},
	    {"(<x> -1)", Int(3)},
	    {"(<s>.y * 2)", Int(14)},
	    {"(<arr>[1])", Int(20)},
	    {"(<arr>[0] + <arr>[1])", Int(30)},
	    {"(<...>.x)", Int(4)},
	    {"($g * 2)", Int(42)},
	    {"(<n> + 1)", Int(22)},
	    {"(g = 21)", Int(1)},
	    {"(randomrange (3, 3))", Int(3)},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		CScriptLine line(c.source);
		// A fresh value for each case keeps an earlier result from passing as the current one.
		CValue result;
		const Script::SReadResult read = Evaluate(line, result);
		EXPECT_FALSE(read.malformed);
		// The streamed message is evaluated only when the check fails, which is when the error is
		// not null.
		EXPECT_EQ(evaluator.GetError(), nullptr) << evaluator.GetError();
		EXPECT_EQ(read.position, line.LineEnd());
		ExpectValue(result.get(), c.expected);
	}
}

TEST_F(ExpressionTest, StructureAndArrayOperators)
{
	{
		CScriptLine line("({a = 1} + {b = 2 a = 3})");
		CValue result;
		Evaluate(line, result);
		ASSERT_EQ(result.Type(), ESymbolType::Structure);
		int32_t value = 0;
		EXPECT_TRUE(result->value.structure->GetInteger(Key("a"), &value));
		// The right-hand structure wins for a component both sides have. The count of 2 below
		// shows that a was replaced and not added a second time.
		EXPECT_EQ(value, 3);
		EXPECT_TRUE(result->value.structure->GetInteger(Key("b"), &value));
		EXPECT_EQ(result->value.structure->CountComponents(), 2);
	}
	{
		// Subtracting a name removes both the component and the flag of that name.
		CScriptLine line("({a = 1 b = 2 b c} - b)");
		CValue result;
		Evaluate(line, result);
		ASSERT_EQ(result.Type(), ESymbolType::Structure);
		EXPECT_FALSE(result->value.structure->HasComponentNamed(Key("b")));
		EXPECT_TRUE(result->value.structure->ContainsFlag(Key("c")));
		// Four components went in: a, b, the flag b and the flag c. Only two are left, which shows
		// that the flag b went too, though no check names it.
		EXPECT_EQ(result->value.structure->CountComponents(), 2);
	}
	{
		// A structure on the right: a named name removes what it names, an unnamed value every unnamed one of its type.
		CScriptLine line("({a = 1 b = 2 f g 5} - {x = a 7})");
		CValue result;
		Evaluate(line, result);
		ASSERT_EQ(result.Type(), ESymbolType::Structure);
		const Script::CStruct* s = result->value.structure;
		EXPECT_FALSE(s->HasComponentNamed(Key("a")));
		EXPECT_TRUE(s->HasComponentNamed(Key("b")));
		// The flags are unnamed as well, but they hold names, so the unnamed integer 7 does not
		// remove them.
		EXPECT_TRUE(s->ContainsFlag(Key("f")));
		EXPECT_EQ(s->CountComponents(), 3); // b, f, g; the unnamed 5 went with the unnamed 7
	}
	{
		// The parameters are borrowed: the result is a copy, and the parameters keep their components.
		params.AddChecksum(0, Key("flag"));
		auto* names = new Script::CArray;
		names->SetSizeAndType(2, ESymbolType::Name);
		names->SetChecksum(0, Key("x"));
		names->SetChecksum(1, Key("flag"));
		// Added under this test's own params, so the array is also part of the structure that
		// <...> stands for.
		params.AddArrayPointer(Key("names"), names);
		CScriptLine line("(<...> - <names>)");
		CValue result;
		Evaluate(line, result);
		ASSERT_EQ(result.Type(), ESymbolType::Structure);
		EXPECT_FALSE(result->value.structure->HasComponentNamed(Key("x")));
		EXPECT_FALSE(result->value.structure->ContainsFlag(Key("flag")));
		EXPECT_TRUE(result->value.structure->HasComponentNamed(Key("s")));
		EXPECT_TRUE(params.HasComponentNamed(Key("x")));
	}
	{
		CScriptLine line("(<arr> + 3)");
		CValue result;
		Evaluate(line, result);
		ASSERT_EQ(result.Type(), ESymbolType::Array);
		const Script::CArray* array = result->value.array;
		// The size is asserted before element 2 is read, since that index exists only if the
		// append worked.
		ASSERT_EQ(array->GetSize(), 3u);
		EXPECT_EQ(array->GetInteger(2), 3);
		// The sum must be built in a new array: the parameter still has its two elements.
		EXPECT_EQ(params.FindNamedComponent(Key("arr"))->value.array->GetSize(), 2u);
	}
	{
		// A borrowed structure as the whole result becomes the result's own copy.
		CScriptLine line("(<s>)");
		CValue result;
		Evaluate(line, result);
		ASSERT_EQ(result.Type(), ESymbolType::Structure);
		EXPECT_NE(result->value.structure, params.FindNamedComponent(Key("s"))->value.structure);
	}
}

TEST_F(ExpressionTest, WideStringSum)
{
	// Double quotes produce a wide string, whose result type differs from that of the
	// single-quoted strings in the other cases.
	CScriptLine line("(\"ab\" + \"cd\")");
	CValue result;
	Evaluate(line, result);
	ASSERT_EQ(result.Type(), ESymbolType::LocalString);
	EXPECT_EQ(std::u16string(result->value.localString), u"abcd");
}

// Every case here is well formed as tokens but cannot be computed. The reader must still reach the
// end of the line, so that whatever follows can be read, while the evaluator holds the message and
// no result.
TEST_F(ExpressionTest, OperatorTypeErrors)
{
	struct SCase
	{
		const char* source;
		const char* error;
	};
	// The cases fix the order of the checks too. A zero divisor is reported before the left
	// operand's type is looked at, so 'a' / 0 is a division by zero while 'a' / 1 is an
	// unsupported division. An undefined global gives no message of its own; the addition fails on
	// its type. The last three cases concern the stacks: an operator without a right operand, two
	// operators in a row, and two names with no operator between them.
	const SCase cases[] = {
	    {"(1 / 0)", "Integer division by zero"},
	    {"(1.0 / 0.0)", "Float division by zero"},
	    {"('a' / 0)", "Integer division by zero"},
	    {"(1 + 'a')", "Second arg cannot be added to an integer"},
	    {"(1.0 + 'a')", "Second arg cannot be added to a float"},
	    {"('a' + 1)", "Second arg cannot be added to a string"},
	    {"(\"a\" + 'b')", "Second arg cannot be added to a wide-string"},
	    {"((1, 2) + 1)", "Second arg cannot be added to a pair"},
	    {"((1, 2, 3) + 1)", "Second arg cannot be added to a vector"},
	    {"({a = 1} + 1)", "Structure add operator requires 2nd arg to be a structure"},
	    {"(a + 1.5)", "Second arg cannot be added to a checksum"},
	    {"($missing + 1)", "Addition not supported for this type"},
	    {"(1 - 'a')", "Second arg cannot be subtracted from an integer"},
	    {"(1.0 - 'a')", "Second arg cannot be subtracted from a float"},
	    {"((1, 2) - 1)", "Second arg cannot be subtracted from a pair"},
	    {"((1, 2, 3) - 1)", "Second arg cannot be subtracted from a vector"},
	    {"({a = 1} - 1)", "Structure minus operator requires 2nd arg to be a name, an array of names, or a structure"},
	    {"({a = 1} - <arr>)", "Subtracting an array from a structure requires the array to be an array of names"},
	    {"('a' - 1)", "Subtraction not supported for this type"},
	    {"(1 * 'a')", "Second arg cannot be multiplied by an integer"},
	    {"(1.0 * 'a')", "Second arg cannot be multiplied by a float"},
	    {"((1, 2) * 'a')", "Pair cannot be multiplied by second arg"},
	    {"((1, 2, 3) * (1, 2))", "Vector cannot be multiplied by second arg"},
	    {"('a' * 1)", "Multiplication not supported for this type"},
	    {"(1 / 'a')", "Integer cannot be divided by second arg"},
	    {"(1.0 / 'a')", "Float cannot be divided by second arg"},
	    {"((1, 2) / 'a')", "Pair cannot be divided by second arg"},
	    {"((1, 2, 3) / (1, 2))", "Vector cannot be divided by second arg"},
	    {"('a' / 1)", "Division not supported for this type"},
	    {"((1, 2)[1.0])", "[] index must be an integer"},
	    {"((1, 2)[2])", "Bad index used to dereference a pair"},
	    {"((1, 2, 3)[3])", "Bad index used to dereference a vector"},
	    {"(<arr>[2])", "[] index out of range"},
	    {"(<arr>[-1])", "[] index out of range"},
	    {"(1[0])", "Array element operator not supported for this type"},
	    {"((1, 2) . 3)", "Pair can only be dot producted with another pair"},
	    {"((1, 2, 3) . 3)", "Vector can only be dot producted with another vector"},
	    {"({a = 1} . 'b')", "Structure dot operator requires 2nd arg to be a name"},
	    {"({a = 1}.b)", "Structure dot operator cannot find the component to the right of the dot"},
	    {"(1 . 2)", "Dot product not supported for this type"},
	    {"(1 +)", "Too many operators in expression"},
	    {"(1 + + 2)", "Not enough values in stack to execute operation"},
	    {"(a b)", "Tried to execute with no operator"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		CScriptLine line(c.source);
		CValue result;
		const Script::SReadResult read = Evaluate(line, result);
		EXPECT_FALSE(read.malformed);
		EXPECT_EQ(read.position, line.LineEnd());
		ASSERT_NE(evaluator.GetError(), nullptr);
		EXPECT_STREQ(evaluator.GetError(), c.error);
		EXPECT_EQ(result.Type(), ESymbolType::None);
		// An error must also empty both stacks, so that no operands are left behind for the next
		// expression.
		EXPECT_EQ(evaluator.ValueCount(), 0);
		EXPECT_EQ(evaluator.OperatorCount(), 0);
	}
}

TEST_F(ExpressionTest, StringSumLimit)
{
	// 199 characters and the terminator fit; 200 do not.
	for (size_t length : {199u, 200u})
	{
		SCOPED_TRACE(length);
		const std::string left(100, 'a');
		// With 100 characters on the left, the right side has 99 or 100, so neither operand is
		// near the limit alone and only their sum crosses it.
		const std::string right(length - 100, 'b');
		CScriptLine line("('" + left + "' + '" + right + "')");
		CValue result;
		Evaluate(line, result);
		if (length == 199)
		{
			ASSERT_EQ(result.Type(), ESymbolType::String);
			EXPECT_EQ(std::string(result->value.string), left + right);
		}
		else
		{
			EXPECT_EQ(result.Type(), ESymbolType::None);
			EXPECT_STREQ(evaluator.GetError(), "Result of string addition too long");
		}
	}
}

TEST_F(ExpressionTest, StackLimits)
{
	// Names are pushed wherever they stand: twenty fit the value stack, the twenty-first does not.
	for (int count : {20, 21})
	{
		std::string source = "(";
		for (int i = 0; i < count; ++i)
			source += " a";
		source += ")";
		CScriptLine line(source);
		CValue result;
		const Script::SReadResult read = Evaluate(line, result);
		EXPECT_EQ(read.position, line.LineEnd());
		// Both counts end in an error, because names without operators cannot be combined. The
		// message tells them apart: twenty names get as far as the closing parenthesis, and the
		// twenty-first fails on being pushed.
		EXPECT_STREQ(evaluator.GetError(), count == 21 ? "Value stack overflow" : "Tried to execute with no operator");
	}
	// Each open parenthesis holds back the operator before it: nineteen wait on the stack, the twentieth overflows.
	for (int depth : {19, 20})
	{
		std::string source = "(";
		for (int i = 0; i < depth; ++i)
			source += "1 + (";
		source += "1";
		for (int i = 0; i < depth; ++i)
			source += ")";
		source += ")";
		CScriptLine line(source);
		CValue result;
		Evaluate(line, result);
		if (depth == 19)
		{
			EXPECT_EQ(evaluator.GetError(), nullptr);
			// Nineteen additions over twenty ones give 20, which also fills the value stack
			// exactly.
			ExpectValue(result.get(), Int(20));
		}
		else
		{
			// The twentieth operator arrives when only twenty values are waiting, so the operator
			// stack reports first, before a twenty-first value could overflow the other one.
			EXPECT_STREQ(evaluator.GetError(), "Operator stack overflow");
			EXPECT_EQ(result.Type(), ESymbolType::None);
		}
	}
}

TEST_F(ExpressionTest, DirectStackOperations)
{
	// Calls the stack operations in orders that the reader need not produce, to reach errors that
	// a source line may not trigger.
	Script::CComponent one;
	one.SetType(ESymbolType::Integer);
	one.value = Script::UValue::FromInteger(1);
	for (int i = 0; i < Script::CExpressionEvaluator::kStackSize; ++i)
		evaluator.PushValue(&one);
	EXPECT_EQ(evaluator.GetError(), nullptr);
	// The literal 20 ties the constant to the size that the source-based limit test relies on.
	EXPECT_EQ(evaluator.ValueCount(), 20);
	evaluator.PushValue(&one);
	EXPECT_STREQ(evaluator.GetError(), "Value stack overflow");
	// Overflow discards the twenty values already pushed, not just the one that did not fit.
	EXPECT_EQ(evaluator.ValueCount(), 0);

	// Clear also drops the error. The evaluator keeps its first message, so without this call the
	// next check would still see the overflow.
	evaluator.Clear();
	evaluator.PushValue(&one);
	evaluator.PushValue(&one);
	// Both operands are present, so the only thing left to fail is the operator itself.
	evaluator.InputOperator(Script::ToByte(EToken::Xor));
	evaluator.Execute();
	EXPECT_STREQ(evaluator.GetError(), "Operator not supported");

	evaluator.Clear();
	evaluator.PushValue(&one);
	evaluator.InputOperator(Script::ToByte(EToken::Add));
	// The parenthesis opens after the addition is waiting, and Execute is then called without
	// closing it.
	evaluator.OpenParenthesis();
	evaluator.PushValue(&one);
	evaluator.Execute();
	EXPECT_STREQ(evaluator.GetError(), "Non-zero parentheses count");

	evaluator.Clear();
	evaluator.OpenParenthesis();
	evaluator.PushValue(&one);
	CValue result;
	// Asking for the result while a parenthesis is open fails, even though a single finished value
	// is on the stack.
	EXPECT_FALSE(evaluator.GetResult(result.get()));
	EXPECT_STREQ(evaluator.GetError(), "Not enough close parentheses");

	evaluator.Clear();
	evaluator.PushValue(&one);
	evaluator.InputOperator(Script::ToByte(EToken::Add));
	evaluator.PushValue(&one);
	// No Execute call is needed first: GetResult applies the waiting addition before handing over
	// 1 + 1.
	EXPECT_TRUE(evaluator.GetResult(result.get()));
	ExpectValue(result.get(), Int(2));
}

TEST_F(ExpressionTest, Truth)
{
	struct SCase
	{
		ESymbolType type;
		Script::UValue value;
		int32_t truth;
	};
	// An integer's truth is the integer itself, so 6 stays 6 and is not reduced to 1. A float
	// gives 1 unless it is zero, and NaN counts as non-zero. A name gives 0 even though its
	// checksum is 5.
	const SCase cases[] = {
	    {ESymbolType::Integer, Script::UValue::FromInteger(6), 6},
	    {ESymbolType::Integer, Script::UValue::FromInteger(0), 0},
	    {ESymbolType::Float, Script::UValue::FromFloat(0.25f), 1},
	    {ESymbolType::Float, Script::UValue::FromFloat(0.0f), 0},
	    {ESymbolType::Float, Script::UValue::FromFloat(std::numeric_limits<float>::quiet_NaN()), 1},
	    {ESymbolType::Name, Script::UValue::FromChecksum(5), 0},
	};
	for (const SCase& c : cases)
	{
		Script::CComponent value;
		value.SetType(c.type);
		value.value = c.value;
		EXPECT_EQ(Script::CExpressionEvaluator::GetTruth(&value), c.truth);
	}
}

TEST_F(ExpressionTest, ErrorStopsTheExpressionAndKeepsItsMessage)
{
	// The product 5 * 'a' would raise an error of its own, so the message shows that the first
	// error is kept. The trailing b shows where reading stops: nested parentheses are still
	// matched after the error, and the position is just past the one that closes the expression.
	CScriptLine line("(1 / 0 + (5 * 'a')) b");
	CValue result;
	const Script::SReadResult read = Evaluate(line, result);
	EXPECT_FALSE(read.malformed);
	EXPECT_EQ(read.position, line.Find(EToken::Name));
	EXPECT_STREQ(evaluator.GetError(), "Integer division by zero");
	EXPECT_EQ(result.Type(), ESymbolType::None);
}

TEST_F(ExpressionTest, OperandWhereAnOperatorBelongsEndsTheExpression)
{
	// Unlike a name, which is pushed wherever it stands, a number following a complete operand
	// ends the expression, and the value so far is the result.
	CScriptLine line("(1 2)");
	CValue result;
	const Script::SReadResult read = Evaluate(line, result);
	EXPECT_FALSE(read.malformed);
	ExpectValue(result.get(), Int(1));
	// The opening parenthesis takes one byte and the integer 1 takes five, its token and four
	// bytes of value, so the second integer starts at offset 6.
	EXPECT_EQ(read.position, line.Start() + 6); // the integer 2, not consumed
}

TEST_F(ExpressionTest, MalformedTokensStopTheReader)
{
	// Tokens an expression cannot hold are reported where they stand, never stepped over or read again.
	for (const char* source : {"(1 , 2)", "(1 ^ 2)", "(not 1)", "(1 + a : b)"})
	{
		SCOPED_TRACE(source);
		CScriptLine line(source);
		CValue result;
		const Script::SReadResult read = Evaluate(line, result);
		EXPECT_TRUE(read.malformed);
		// The position has to stay short of the line end, unlike for the errors of meaning, where
		// the rest of the expression is read through.
		EXPECT_LT(read.position, line.LineEnd());
		EXPECT_EQ(result.Type(), ESymbolType::None);
		EXPECT_NE(evaluator.GetError(), nullptr);
	}
	// A stream that ends inside the expression, and one whose operand runs past the end.
	const std::vector<std::vector<uint8_t>> streams = {
	    CTokens().Op(EToken::OpenParenth).Int(1).Op(EToken::Add).Int(2).Bytes(),
	    CTokens().Op(EToken::OpenParenth).Op(EToken::Integer).Byte(1).Bytes(),
	    CTokens().Op(EToken::OpenParenth).Op(EToken::Jump).U32(100).Bytes(),
	};
	// The first stream has whole tokens but no closing parenthesis, the second gives an integer
	// one of its four bytes, and the third jumps 100 bytes ahead in a stream far shorter than
	// that.
	for (const std::vector<uint8_t>& stream : streams)
	{
		CValue result;
		const Script::SReadResult read = evaluator.Evaluate(stream, 0, context, result.get());
		EXPECT_TRUE(read.malformed);
		EXPECT_EQ(result.Type(), ESymbolType::None);
	}
}

// Script functions for the tests: IsTrue evaluates an expression of its own, GotParam answers its "value" argument.
Script::TokenBytes sInnerStream;
// Set by the callback and read by the test, since a plain function pointer cannot carry any data
// of its own.
int32_t sInnerResult = 0;
Script::CScript* sCalledWith = nullptr;

// Returns true whatever the inner expression gives, so the outer expression sees 1 here. Its
// context is a new one without parameters, which keeps the inner evaluation apart from the outer
// test's setup.
bool EvaluatesItsOwnExpression(Script::CStruct*, Script::CScript* script)
{
	sCalledWith = script;
	CValue inner;
	Script::SReadContext context;
	Script::EvaluateExpression(sInnerStream, 11, context, inner.get());
	// The value -1 marks an inner result that is not an integer, so a failure cannot be mistaken
	// for the expected 610.
	sInnerResult = inner.Type() == ESymbolType::Integer ? inner->value.integer : -1;
	return true;
}

// A missing argument and a zero both answer false.
bool AnswersValue(Script::CStruct* params, Script::CScript*)
{
	int32_t value = 0;
	return params->GetInteger(Key("value"), &value) && value != 0;
}

TEST_F(ExpressionTest, ScriptFunctionsInsideExpressions)
{
	CFunctionFixture functions;
	functions.Add("IsTrue", &EvaluatesItsOwnExpression);
	functions.Add("GotParam", &AnswersValue);
	context.functions = functions.Registry();
	int owner = 0;
	// The address of a local integer stands in for a script, as a unique pointer to compare. It
	// must not be dereferenced, because no script object lies behind it.
	context.script = reinterpret_cast<Script::CScript*>(&owner);

	// The function evaluates an expression while the outer one has values and operators waiting.
	CScriptLine inner("(10 + 20 * 30)");
	// The stream has to be in place before the outer expression is evaluated, since the callback
	// reads it during that call.
	sInnerStream = inner.Stream();
	CScriptLine line("(2 * (IsTrue) + 5)");
	CValue result;
	Evaluate(line, result);
	EXPECT_EQ(evaluator.GetError(), nullptr);
	// The call's true counts as 1, so 2 * 1 + 5 is 7. Had the inner evaluation disturbed the
	// waiting 2 and its multiplication, this value would change.
	ExpectValue(result.get(), Int(7));
	// 20 * 30 is done first, giving 10 + 600.
	EXPECT_EQ(sInnerResult, 610);
	EXPECT_EQ(sCalledWith, context.script);

	struct SCase
	{
		const char* source;
		int32_t expected;
	};
	// The answer becomes 1 or 0 whatever the argument was: value = 3 answers true, so adding 1
	// gives 2 and not 4.
	const SCase cases[] = {
	    {"(GotParam value = 1)", 1},
	    {"(GotParam value = 0)", 0},
	    {"((GotParam value = 3) + 1)", 2},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.source);
		CScriptLine call(c.source);
		CValue value;
		Evaluate(call, value);
		EXPECT_EQ(evaluator.GetError(), nullptr);
		ExpectValue(value.get(), Int(c.expected));
	}

	// After a dot a name is a member name, never a call.
	CScriptLine member("(<s>.GotParam)");
	CValue value;
	Evaluate(member, value);
	// The structure s has only y, so the lookup fails with this message; a call to the registered
	// function would have given a value instead.
	EXPECT_STREQ(evaluator.GetError(), "Structure dot operator cannot find the component to the right of the dot");
}

} // namespace ExpressionTests
