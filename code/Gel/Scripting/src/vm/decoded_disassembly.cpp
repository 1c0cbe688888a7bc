// The decoded form's instruction table made into mnemonics and operand shapes, the listing (DisassembleDecoded) and
// the operand check (CheckDecoded): both walk every instruction and handle its operands by the shape the table gives.
// The check names a decoder fault (an operand outside its records, a stack that runs dry, a target outside its
// program) instead of leaving it to a read out of bounds when the instruction runs.
#include <bit>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/vm/decoded_script.h"

namespace Script
{

namespace DecodedDisassemblyDetail
{
namespace
{

// One instruction's entry in a table: the word the listing prints for it and the shape that tells
// the lister and the checker which of its operand fields mean something.
struct SRow
{
	const char* mnemonic;
	EDecodedShape shape;
};

// Rows carry no enumerator, so an entry is found only by its place: RowOf indexes with the
// enumerator's value, which therefore has to count from zero in the order of the
// ZUB_DECODED_OPCODES list.
#define ZUB_DECODED_ROW(enumerator, mnemonic, shape) SRow{mnemonic, EDecodedShape::shape},
#define ZUB_DECODED_NO_ROW(enumerator, mnemonic, shape)

// The list takes one macro for each of its three groups (code, values, steps). Each table passes
// the row macro in its own group's place and the empty one in the other two, so all three tables
// come from one list and keep its order.
constexpr SRow kCodeRows[] = {ZUB_DECODED_OPCODES(ZUB_DECODED_ROW, ZUB_DECODED_NO_ROW, ZUB_DECODED_NO_ROW)};
constexpr SRow kValueRows[] = {ZUB_DECODED_OPCODES(ZUB_DECODED_NO_ROW, ZUB_DECODED_ROW, ZUB_DECODED_NO_ROW)};
constexpr SRow kStepRows[] = {ZUB_DECODED_OPCODES(ZUB_DECODED_NO_ROW, ZUB_DECODED_NO_ROW, ZUB_DECODED_ROW)};

#undef ZUB_DECODED_ROW
#undef ZUB_DECODED_NO_ROW

// The row of an instruction; a value outside its table (only a corrupt record has one) gets "?".
template <size_t N, typename Kind> SRow RowOf(const SRow (&rows)[N], Kind kind)
{
	const auto index = static_cast<size_t>(kind);
	return index < N ? rows[index] : SRow{"?", EDecodedShape::Nothing};
}

// Names are kept as 32-bit words, so the listing shows the word in hexadecimal: 0x1A2B gives
// "#00001A2B". That is nine characters and the ending zero, within the 16 of the buffer.
std::string NameText(uint32_t name)
{
	char text[16];
	std::snprintf(text, sizeof(text), "#%08X", name);
	return text;
}

// The word holds the float's bit pattern, so it is reinterpreted and not converted: 0x3F800000
// prints "1". %g keeps six significant digits, so two close values can print the same.
std::string FloatText(uint32_t bits)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%g", static_cast<double>(std::bit_cast<float>(bits)));
	return text;
}

// What one instruction's operands are, whatever record holds them: the fields its shape reads.
struct SOperands
{
	// Its meaning depends on the shape: the operator itself for Operator; for Member, nonzero when
	// `inner` names a further member; for Element, nonzero when `member` is a parameter used as
	// index and not a constant.
	uint8_t token = 0;
	uint32_t word = 0;
	uint32_t member = 0;
	uint32_t inner = 0;
	uint32_t first = 0; // the first code step, item or text byte
	uint32_t count = 0;
	// Null for operands taken from code or from a value, so only the shapes of steps may read
	// through it.
	const SDecodedStep* step = nullptr; // a step's own fields: its value, name, slot, targets and test
	std::span<const SDecodedItem> items;
	std::span<const SDecodedSwitchLabel> labels;
};

// Code records hold no runs of their own, so `first` and `count` stay zero here, and shapes that
// list a run are not for code.
SOperands OperandsOf(const SDecodedCode& code)
{
	SOperands operands;
	operands.token = code.token;
	operands.word = code.word;
	operands.member = code.member;
	operands.inner = code.inner;
	return operands;
}

// A value's run is code steps for an expression, items for a structure and bytes for a text; the
// shape decides which of the script's records `first` and `count` point into.
SOperands OperandsOf(const SDecodedValue& value)
{
	SOperands operands;
	operands.word = value.word;
	operands.first = value.firstCode;
	operands.count = value.codeCount;
	return operands;
}

// What the listing and the check know of the program an instruction belongs to: in a loop or a number program,
// parameters are slots, elements read the loop's arrays and targets are steps.
struct SProgram
{
	// False, the default, stands for a level, where operand words are names.
	bool slots = false;
	uint32_t slotCount = 0;
	uint32_t arrayCount = 0;
	uint32_t stepCount = 0;
};

// Lists instructions by their rows, operands by their shapes.
class CLister
{
public:
	explicit CLister(const CDecodedScript& script) : m_script(script) {}

	// Steps of a loop or number program must be listed between Enter and Leave. Inside, operand
	// word 2 prints as "s2"; outside, the same word would print as the name "#00000002".
	void Enter(const SProgram& program) { m_program = program; }
	void Leave() { m_program = SProgram{}; }

	// Lists the steps in stored order, which is postfix: both operands stand before their
	// operator. Operands brings its own leading space, so only the gap between instructions is
	// added here.
	std::string Code(std::span<const SDecodedCode> code) const
	{
		std::string text;
		for (const SDecodedCode& step : code)
		{
			const SRow row = RowOf(kCodeRows, step.op);
			text += (text.empty() ? "" : " ") + std::string(row.mnemonic) + Operands(row.shape, OperandsOf(step));
		}
		return text;
	}

	// Works together with Operands: an expression goes on to Code, and a structure to Items, which
	// comes back here for each item's value. Nested literals are listed through that recursion.
	std::string Value(const SDecodedValue& value) const
	{
		const SRow row = RowOf(kValueRows, value.kind);
		return row.mnemonic + Operands(row.shape, OperandsOf(value));
	}

	// An if's or elseif's test: its kind, its negation and the value it tests.
	std::string Test(const SOperands& operands) const
	{
		return std::string(operands.step->elseIf ? " elseif" : "") + (operands.step->negated ? " not " : " ") +
		       Value(operands.step->value);
	}

	// A switch's value and each label with the step its body starts at, `arrow` between them.
	std::string Labels(const SOperands& operands, const char* arrow) const
	{
		// `body` is a stream offset in a level's switch and a step index in a loop's, which is why
		// the caller supplies the arrow text that tells them apart.
		std::string text = " " + Value(operands.step->value);
		for (const SDecodedSwitchLabel& label : operands.labels)
			text += "; " + Value(SDecodedValue{label.kind, label.word}) + arrow + std::to_string(label.body);
		return text;
	}

	std::string Items(std::span<const SDecodedItem> items) const
	{
		std::string text;
		for (const SDecodedItem& item : items)
		{
			text += text.empty() ? "" : ", ";
			// A zero name marks an item without one, so its value is listed alone.
			if (item.name != 0)
				text += NameText(item.name) + "=";
			text += Value(item.value);
		}
		return text;
	}

	// A step; a level step's items and labels are the script's, a slot program's its steps'. A level statement is
	// followed by where the walker stands after it.
	std::string Step(const SDecodedStep& step) const
	{
		SOperands operands;
		operands.step = &step;
		const bool level = IsLevelStep(step.step);
		// A switch's firstItem and itemCount count labels, not items, so the two switch steps must
		// not reach the item accessors below. Each kind has its labels in a different record of
		// the script.
		if (step.step == EDecodedStep::Switch)
			operands.labels = m_script.StepLabels(step);
		else if (step.step == EDecodedStep::LevelSwitch)
			operands.labels = m_script.Labels(step);
		else
			operands.items = level ? m_script.Items(step) : m_script.StepItems(step);
		const SRow row = RowOf(kStepRows, step.step);
		std::string text = row.mnemonic + Operands(row.shape, operands);
		// The steps excluded here steer control themselves, so a single position after the
		// statement would not describe them.
		if (level && step.step != EDecodedStep::LevelSwitch && step.step != EDecodedStep::LevelIf &&
		    step.step != EDecodedStep::LevelJump && step.step != EDecodedStep::LevelBegin &&
		    step.step != EDecodedStep::LevelRepeat && step.step != EDecodedStep::LevelBreak)
			text += " -> " + std::to_string(step.end);
		// An elseif has a third way to go: when it is met at the end of the branch before it,
		// control moves past the whole chain to `target`. Zero means there is no such target to
		// show.
		if (step.step == EDecodedStep::LevelIf && step.elseIf && step.target != 0)
			text += " past -> " + std::to_string(step.target);
		return text;
	}

private:
	std::string Operand(uint32_t word) const { return m_program.slots ? "s" + std::to_string(word) : NameText(word); }

	// Every text returned here that is not empty starts with a space, so callers append it
	// straight to the mnemonic. Shapes that read `step` need operands built by Step.
	std::string Operands(EDecodedShape shape, const SOperands& operands) const
	{
		switch (shape)
		{
		case EDecodedShape::Nothing:
			return "";
		case EDecodedShape::IntegerWord:
			return " " + std::to_string(static_cast<int32_t>(operands.word));
		case EDecodedShape::FloatWord:
			return " " + FloatText(operands.word);
		case EDecodedShape::NameWord:
			return " " + NameText(operands.word);
		case EDecodedShape::Operand:
			return " " + Operand(operands.word);
		case EDecodedShape::Member:
			return " " + NameText(operands.word) + "." + NameText(operands.member) +
			       (operands.token != 0 ? "." + NameText(operands.inner) : "");
		// With word 1 and member 2, a loop's element lists as "a1[2]" when token is zero and as
		// "a1[s2]" when it is not. On a level both the array and a parameter index are names.
		case EDecodedShape::Element:
			return " " + (m_program.slots ? "a" + std::to_string(operands.word) : NameText(operands.word)) + "[" +
			       (operands.token != 0 ? Operand(operands.member) : std::to_string(operands.member)) + "]";
		case EDecodedShape::Operator:
			// The string has to come first: adding the mnemonic pointer to a plain literal would
			// not compile.
			return std::string(" ") + GetTokenInfo(operands.token).mnemonic;
		// The script's accessors take a value record, so one is rebuilt from the run's start and
		// length; its word plays no part in an expression. The literal case below does the same.
		case EDecodedShape::Code:
			return " (" +
			       Code(m_script.Code(SDecodedValue{EDecodedValue::Expression, 0, operands.first, operands.count})) +
			       ")";
		case EDecodedShape::Literal:
			return " {" +
			       Items(m_script.LiteralItems(
			           SDecodedValue{EDecodedValue::Structure, 0, operands.first, operands.count})) +
			       "}";
		case EDecodedShape::Text:
			return " \"" + std::string(m_script.Text(SDecodedValue{EDecodedValue::String, 0, operands.first, 0})) +
			       "\"";
		case EDecodedShape::Value:
			return " " + Value(operands.step->value);
		case EDecodedShape::NameValue:
			return " " + NameText(operands.step->name) + " = " + Value(operands.step->value);
		case EDecodedShape::NameItems:
			return " " + NameText(operands.step->name) + " " + Items(operands.items);
		case EDecodedShape::FunctionItems:
			return " " + std::to_string(operands.step->name) + " " + Items(operands.items);
		case EDecodedShape::Items:
			return " " + Items(operands.items);
		case EDecodedShape::SlotValue:
			return " s" + std::to_string(operands.step->slot) + " = " + Value(operands.step->value);
		// In a slot program a passed test simply runs on to the next step, so only the failing
		// side has a target.
		case EDecodedShape::ValueTarget:
			return Test(operands) + " else step " + std::to_string(operands.step->target);
		case EDecodedShape::Target:
			return " step " + std::to_string(operands.step->target);
		case EDecodedShape::ValueLabels:
			return Labels(operands, " -> step ") + "; otherwise -> step " + std::to_string(operands.step->target);
		// A level's test uses other fields than a slot program's: `end` is where a true condition
		// goes on and `after` where a false one goes, both as stream offsets.
		case EDecodedShape::ValueBranches:
			return Test(operands) + " -> " + std::to_string(operands.step->end) + " else -> " +
			       std::to_string(operands.step->after);
		case EDecodedShape::Offset:
			return " " + std::to_string(operands.step->after);
		// The level counterpart of ValueLabels: the place to go when no label matches is the
		// offset in `after`, not the step in `target`.
		case EDecodedShape::ValueOffsets:
			return Labels(operands, " -> ") + "; otherwise -> " + std::to_string(operands.step->after);
		case EDecodedShape::NestedCount:
			// The count of a nested loop is a constant or a parameter's name (no slot).
			return " x" +
			       (operands.step->value.kind == EDecodedValue::Parameter ? NameText(operands.step->value.word)
			                                                              : std::to_string(operands.step->value.word)) +
			       " -> " + std::to_string(operands.step->end);
		case EDecodedShape::NestedRepeat:
			return " step " + std::to_string(operands.step->target);
		case EDecodedShape::ArrayPush:
			return " " + NameText(operands.step->name) + " << " + Value(operands.step->value);
		// Without count items only the position where control goes on after the loop is listed.
		case EDecodedShape::CountOffset:
			return (operands.items.empty() ? "" : " " + Items(operands.items)) + " -> " +
			       std::to_string(operands.step->after);
		}
		// Reached only by a shape with no case above; the listing then shows a mark and still goes
		// on.
		return " ?";
	}

	// Held by reference, so the script must outlive the lister.
	const CDecodedScript& m_script;
	SProgram m_program;
};

} // namespace
} // namespace DecodedDisassemblyDetail

// The three overloads differ only in the enumeration, which picks the table. A value outside its
// table gives "?", so the result can always be printed.
const char* Mnemonic(EDecodedOp op)
{
	return DecodedDisassemblyDetail::RowOf(DecodedDisassemblyDetail::kCodeRows, op).mnemonic;
}
const char* Mnemonic(EDecodedValue kind)
{
	return DecodedDisassemblyDetail::RowOf(DecodedDisassemblyDetail::kValueRows, kind).mnemonic;
}
const char* Mnemonic(EDecodedStep step)
{
	return DecodedDisassemblyDetail::RowOf(DecodedDisassemblyDetail::kStepRows, step).mnemonic;
}
// The lister and the checker choose their operand handling by this shape, so a changed shape in
// the table changes both how an instruction is listed and what is checked about it.
EDecodedShape ShapeOf(EDecodedOp op)
{
	return DecodedDisassemblyDetail::RowOf(DecodedDisassemblyDetail::kCodeRows, op).shape;
}
EDecodedShape ShapeOf(EDecodedValue kind)
{
	return DecodedDisassemblyDetail::RowOf(DecodedDisassemblyDetail::kValueRows, kind).shape;
}
EDecodedShape ShapeOf(EDecodedStep step)
{
	return DecodedDisassemblyDetail::RowOf(DecodedDisassemblyDetail::kStepRows, step).shape;
}
std::string DisassembleDecoded(const CDecodedScript& script)
{
	using DecodedDisassemblyDetail::SProgram;
	DecodedDisassemblyDetail::CLister lister(script);
	std::string text;
	if (const SDecodedStep* defaults = script.Defaults())
		text += "defaults " + lister.Step(*defaults) + "\n";
	// Asks for a record at every offset, so the listing follows stream order and offsets where
	// nothing starts add no line.
	for (size_t pc = 0; pc < script.StreamSize(); ++pc)
	{
		if (const SDecodedStep* statement = script.At(pc))
			text += "@" + std::to_string(pc) + " " + lister.Step(*statement) + "\n";
		// Tested apart from the statement above, so an offset that has both a level step and a
		// loop lists both, the level step first.
		if (const SDecodedLoop* loop = script.LoopAt(pc))
		{
			// A loop whose count comes from a parameter has a count of 0 here, with the name
			// listed further on: "x0 slots ... count #0000ABCD".
			text += "@" + std::to_string(pc) + " loop x" + std::to_string(loop->count) +
			        (loop->integerForm ? " integer" : "") + " slots";
			for (const uint32_t name : script.Slots(*loop))
				text += " " + DecodedDisassemblyDetail::NameText(name);
			if (loop->countName != 0)
				text += " count " + DecodedDisassemblyDetail::NameText(loop->countName);
			if (loop->arrayCount != 0)
			{
				text += " arrays";
				for (const uint32_t name : script.Arrays(*loop))
					text += " " + DecodedDisassemblyDetail::NameText(name);
			}
			text += " -> " + std::to_string(loop->end) + "\n";
			lister.Enter(SProgram{true, loop->slotCount, loop->arrayCount, loop->stepCount});
			// Lines start with the stream offset, while the targets in them are indices counted
			// from the loop's first step: "step 3" is the fourth line below the loop's heading. A
			// target equal to the step count is the end of the pass.
			for (const SDecodedStep& step : script.Steps(*loop))
				text += "  @" + std::to_string(step.pc) + " " + lister.Step(step) + "\n";
			// Without this the next level statement would list its names as slots.
			lister.Leave();
		}
	}
	if (script.IsLeaf())
		text += "leaf, ends at " + std::to_string(script.LeafEnd()) + "\n";
	if (script.IsNumberProgram())
	{
		text += "number program slots";
		for (const uint32_t name : script.NumberSlots())
			text += " " + DecodedDisassemblyDetail::NameText(name);
		text += "\n";
		const std::span<const SDecodedStep> steps = script.NumberSteps();
		lister.Enter(
		    SProgram{true, static_cast<uint32_t>(script.NumberSlots().size()), 0, static_cast<uint32_t>(steps.size())});
		// These steps are numbered by index and not by offset, so a "step N" target can be looked
		// up directly in the left column.
		for (size_t i = 0; i < steps.size(); ++i)
			text += "  " + std::to_string(i) + " " + lister.Step(steps[i]) + "\n";
		lister.Leave();
	}
	return text;
}

namespace DecodedCheckDetail
{
namespace
{

// What an instruction may refer to where it stands: in a loop or a number program, parameters are slots, elements
// read the loop's arrays and targets are steps.
struct SScope
{
	// Default values describe a level: words are names, so there is no slot bound to hold them to.
	bool slots = false;
	uint32_t slotCount = 0;
	uint32_t arrayCount = 0;
	uint32_t stepCount = 0;
};

// Each check returns false as soon as something is wrong and leaves the reason in m_fault, which
// the caller then reads with Fault. Ranges are tested before the records they cover are read, so
// the order of the tests inside each method matters.
class CChecker
{
public:
	CChecker(const CDecodedScript& script, const std::vector<SDecodedCode>& code,
	         const std::vector<SDecodedItem>& items, const std::vector<char>& texts, size_t switchLabels)
	    : m_script(script), m_code(code), m_items(items), m_texts(texts), m_switchLabels(switchLabels)
	{
	}

	const std::string& Fault() const { return m_fault; }
	bool Failed() const { return !m_fault.empty(); }

	// Returns false so that a check can record its reason and give up in one statement.
	bool Fail(const char* mnemonic, const char* what)
	{
		// The first reason stays, so an outer check cannot replace the more exact one from inside.
		if (m_fault.empty())
			m_fault = std::string(mnemonic) + ": " + what;
		return false;
	}

	// Written without first + count, which could wrap for large values. With size 10, first 8 and
	// count 4 fail because only 2 are left; first 12 fails on the first test, before 10 - 12 could
	// wrap to a huge number. An empty run at the very end passes.
	bool InRange(uint64_t first, uint64_t count, uint64_t size) const { return first <= size && count <= size - first; }

	// Postfix code: each step's operands by its shape, and a stack that never runs dry, ends with one value and
	// stays within the evaluators' stacks.
	bool Code(uint32_t first, uint32_t count, const SScope& scope)
	{
		// Must pass before the loop reads m_code. An empty run is refused too, since an expression
		// has to leave a value.
		if (count == 0 || !InRange(first, count, m_code.size()))
			return Fail("expr", "code outside the script's code");
		// Only the depth is followed, not the values. Two operands and an operator give 1, 2 and
		// then 2 - 2 + 1 = 1, the single value an expression must end with.
		int stack = 0;
		for (uint32_t i = first; i < first + count; ++i)
		{
			const SDecodedCode& step = m_code[i];
			const char* mnemonic = Mnemonic(step.op);
			switch (ShapeOf(step.op))
			{
			case EDecodedShape::IntegerWord:
			case EDecodedShape::FloatWord:
			case EDecodedShape::NameWord:
				break;
			case EDecodedShape::Operand:
				if (scope.slots && step.word >= scope.slotCount)
					return Fail(mnemonic, "slot outside the program");
				break;
			// Slots hold whole parameters, so code that runs over them has no structure to read a
			// member from.
			case EDecodedShape::Member:
				if (scope.slots)
					return Fail(mnemonic, "member read in slot code");
				break;
			case EDecodedShape::Element:
				// The array is always held to the loop's arrays, but `member` only when token is
				// nonzero; otherwise it is the constant index and not a slot.
				if (scope.slots &&
				    (step.word >= scope.arrayCount || (step.token != 0 && step.member >= scope.slotCount)))
					return Fail(mnemonic, "array or index slot outside the loop");
				break;
			case EDecodedShape::Operator:
				if (!IsDecodedOperator(step.token))
					return Fail(mnemonic, "not a decoded operator");
				if (stack < 2)
					return Fail(mnemonic, "operator without two operands");
				// Takes the operands off; the increment after the switch, shared with the pushing
				// instructions, puts the result back.
				stack -= 2;
				break;
			default:
				return Fail(mnemonic, "not an instruction of code");
			}
			++stack;
			if (stack > static_cast<int>(kMaxDecodedOperands))
				return Fail(mnemonic, "code deeper than the evaluation stack");
		}
		if (stack != 1)
			return Fail("expr", "code that does not leave one value");
		return true;
	}

	// `depth` grows only from a literal to the values of its items; callers outside leave it at
	// zero.
	bool Value(const SDecodedValue& value, const SScope& scope, int depth = 0)
	{
		const char* mnemonic = Mnemonic(value.kind);
		switch (ShapeOf(value.kind))
		{
		case EDecodedShape::Nothing:
		case EDecodedShape::IntegerWord:
		case EDecodedShape::FloatWord:
		case EDecodedShape::NameWord:
			return true;
		case EDecodedShape::Operand:
			if (scope.slots && value.word >= scope.slotCount)
				return Fail(mnemonic, "slot outside the program");
			return true;
		case EDecodedShape::Code:
			return Code(value.firstCode, value.codeCount, scope);
		case EDecodedShape::Literal:
			if (scope.slots)
				return Fail(mnemonic, "structure in slot code");
			// The outermost literal has depth 0, so depth 8 still passes. The limit also ends the
			// recursion when a literal's items lead back to itself.
			if (depth > 8)
				return Fail(mnemonic, "literals nested deeper than eight levels");
			if (!InRange(value.firstCode, value.codeCount, m_items.size()))
				return Fail(mnemonic, "items outside the script's items");
			for (uint32_t i = value.firstCode; i < value.firstCode + value.codeCount; ++i)
			{
				if (!Value(m_items[i].value, scope, depth + 1))
					return false;
			}
			return true;
		case EDecodedShape::Text:
			if (scope.slots)
				return Fail(mnemonic, "text in slot code");
			// The extra byte is the ending zero, and the sum is made in 64 bits so it cannot wrap.
			// For a text at 10 of length 3, bytes 10 to 13 must lie inside and byte 13 must be
			// zero; the range test comes first so that byte can be read.
			if (!InRange(value.firstCode, uint64_t{value.codeCount} + 1, m_texts.size()) ||
			    m_texts[value.firstCode + value.codeCount] != 0)
				return Fail(mnemonic, "text outside the script's texts or not ended");
			return true;
		default:
			return Fail(mnemonic, "not an instruction of values");
		}
	}

	bool Items(std::span<const SDecodedItem> items, const SScope& scope)
	{
		for (const SDecodedItem& item : items)
		{
			if (!Value(item.value, scope))
				return false;
		}
		return true;
	}

	// A step of a level; the defaults line has no `after`.
	bool LevelStep(const SDecodedStep& statement, bool alone = true)
	{
		const char* mnemonic = Mnemonic(statement.step);
		if (!IsLevelStep(statement.step))
			return Fail(mnemonic, "a step of slot programs on a level");
		const size_t size = m_script.StreamSize();
		// A test's false target may lie before where a true condition goes on; both lie inside the stream.
		const bool ordered = statement.step != EDecodedStep::LevelIf;
		// Positions may equal the stream size, which is the place after the last token. For the
		// defaults line `alone` is false and `after` is not looked at.
		if (statement.pc > size || statement.end > size ||
		    (alone && ((ordered && statement.after < statement.end) || statement.after > size)))
			return Fail(mnemonic, "ends outside the stream");
		// Stricter than the test above: control continues by reading at these offsets, so the size
		// itself is refused.
		if (statement.step == EDecodedStep::LevelIf && (statement.after >= size || statement.target >= size))
			return Fail(mnemonic, "a false target or the end of its chain outside the stream");
		const SScope none;
		// Handled before the item range test, because a switch's run counts labels and would be
		// measured against the wrong record there.
		if (statement.step == EDecodedStep::LevelSwitch)
		{
			if (!InRange(statement.firstItem, statement.itemCount, m_switchLabels))
				return Fail(mnemonic, "labels outside the script's labels");
			for (const SDecodedSwitchLabel& label : m_script.Labels(statement))
			{
				if (label.body >= size)
					return Fail(mnemonic, "label body outside the stream");
			}
			return Value(statement.value, none);
		}
		if (!InRange(statement.firstItem, statement.itemCount, m_items.size()))
			return Fail(mnemonic, "items outside the script's items");
		switch (ShapeOf(statement.step))
		{
		case EDecodedShape::Value:
		case EDecodedShape::NameValue:
			return Value(statement.value, none);
		case EDecodedShape::ValueBranches:
			if (statement.value.kind != EDecodedValue::Expression)
				return Fail(mnemonic, "a test of no expression");
			return Value(statement.value, none);
		case EDecodedShape::Offset:
			// Forward only, so that a run of steps always ends.
			if (statement.after >= size || statement.after <= statement.pc)
				return Fail(mnemonic, "a jump backwards or outside the stream");
			return true;
		case EDecodedShape::NameItems:
		case EDecodedShape::FunctionItems:
		case EDecodedShape::Items:
			return Items(m_script.Items(statement), none);
		case EDecodedShape::CountOffset:
			// `slot` is no slot in this shape but a length added to `target`: 20 and 5 need a
			// stream of at least 25 bytes. The sum is made in 64 bits so that it cannot wrap.
			if (uint64_t{statement.target} + statement.slot > size)
				return Fail(mnemonic, "the start of a pass outside the stream");
			return Items(m_script.Items(statement), none);
		case EDecodedShape::Nothing:
			// A loop's begin: its passes start right after the token.
			if (statement.end != statement.pc + 1)
				return Fail(mnemonic, "a loop that does not start after its begin");
			return true;
		default:
			return Fail(mnemonic, "not an instruction of a level");
		}
	}

	// A step of a loop (`loop`) or of the number program, with its program's steps.
	bool Step(const SDecodedStep& step, std::span<const SDecodedStep> steps, const SScope& scope, bool loop,
	          size_t items, size_t labels)
	{
		const char* mnemonic = Mnemonic(step.step);
		if (step.pc > m_script.StreamSize())
			return Fail(mnemonic, "offset outside the stream");
		if (IsLevelStep(step.step))
			return Fail(mnemonic, "a step of a level in a slot program");
		const bool hasItems = step.step == EDecodedStep::Call || step.step == EDecodedStep::Return;
		// Only calls and returns own a run of step items. It is tested here because the cases
		// below fetch the items without looking at the range again.
		if (hasItems && (step.itemCount > kMaxNumberItems || !InRange(step.firstItem, step.itemCount, items)))
			return Fail(mnemonic, "items outside the steps' items");
		if (step.step == EDecodedStep::Switch && !InRange(step.firstItem, step.itemCount, labels))
			return Fail(mnemonic, "labels outside the steps' labels");
		// In a loop a target may be the step count (the end of a pass); a number program ends at its End step.
		const uint32_t targets = loop ? scope.stepCount + 1 : scope.stepCount;
		switch (ShapeOf(step.step))
		{
		case EDecodedShape::SlotValue:
			if (step.slot >= scope.slotCount)
				return Fail(mnemonic, "slot outside the program");
			return Value(step.value, scope);
		case EDecodedShape::NameItems:
		case EDecodedShape::Items:
			if (step.step == EDecodedStep::Return && loop)
				return Fail(mnemonic, "a return in a loop");
			return Items(m_script.StepItems(step), scope);
		case EDecodedShape::ValueTarget:
			if (step.target >= targets)
				return Fail(mnemonic, "target outside the program");
			return Value(step.value, scope);
		case EDecodedShape::Target:
			if (step.target >= targets)
				return Fail(mnemonic, "target outside the program");
			return true;
		case EDecodedShape::ValueLabels:
			if (!loop)
				return Fail(mnemonic, "a switch outside a loop");
			if (step.target >= targets)
				return Fail(mnemonic, "target outside the program");
			for (const SDecodedSwitchLabel& label : m_script.StepLabels(step))
			{
				if (label.body >= targets)
					return Fail(mnemonic, "label body outside the program");
			}
			return Value(step.value, scope);
		case EDecodedShape::NestedCount:
			if (!loop)
				return Fail(mnemonic, "a nested loop outside a loop");
			// A parameter count holds a name even inside a loop, so it must not go through Value,
			// which would take the word for a slot and hold it to the slot count.
			if (step.end > m_script.StreamSize() ||
			    (step.value.kind != EDecodedValue::Integer && step.value.kind != EDecodedValue::Parameter))
				return Fail(mnemonic, "count or end outside the loop");
			return true;
		case EDecodedShape::NestedRepeat:
			if (!loop)
				return Fail(mnemonic, "a nested loop outside a loop");
			// Here `slot` is the index of the Enter step this repeat belongs to, and each pass
			// restarts at the step after it: an Enter at step 4 needs slot 4 and target 5. The
			// index is tested before it is used.
			if (step.slot >= steps.size() || steps[step.slot].step != EDecodedStep::Enter ||
			    step.target != step.slot + 1)
				return Fail(mnemonic, "repeat of no nested loop");
			return true;
		case EDecodedShape::ArrayPush:
			if (!loop)
				return Fail(mnemonic, "a push outside a loop");
			if (step.name == 0 || step.name == kArrayPushArrayKey)
				return Fail(mnemonic, "a push onto no array parameter");
			return Value(step.value, scope);
		case EDecodedShape::Nothing:
			// A loop's pass ends by reaching its step count, so only the number program has a step
			// that ends it.
			if (loop)
				return Fail(mnemonic, "an end in a loop");
			return true;
		default:
			return Fail(mnemonic, "not an instruction of steps");
		}
	}

private:
	const CDecodedScript& m_script;
	const std::vector<SDecodedCode>& m_code;
	const std::vector<SDecodedItem>& m_items;
	const std::vector<char>& m_texts;
	// The number of labels of the level's switches.
	size_t m_switchLabels;
	// Empty as long as no check has failed.
	std::string m_fault;
};

} // namespace
} // namespace DecodedCheckDetail

// Returns an empty string when nothing is wrong, otherwise the first fault with the place it was
// found. The defaults line comes first, then the level's steps by offset, the loops and the number
// program.
std::string CheckDecoded(const CDecodedScript& script)
{
	using DecodedCheckDetail::SScope;
	DecodedCheckDetail::CChecker checker(script, script.m_code, script.m_items, script.m_texts,
	                                     script.m_switchLabels.size());
	const auto at = [](size_t pc) { return "@" + std::to_string(pc) + " "; };
	if (script.m_hasDefaults && !checker.LevelStep(script.m_defaults, false))
		return "defaults " + checker.Fault();
	for (size_t pc = 0; pc < script.StreamSize(); ++pc)
	{
		const SDecodedStep* statement = script.At(pc);
		if (statement == nullptr)
			continue;
		// A step is looked up by offset but also carries its own; the two have to agree, since
		// offsets inside the step are compared with the carried one.
		if (statement->pc != pc)
			return at(pc) + "a level step found at another offset";
		if (!checker.LevelStep(*statement))
			return at(pc) + checker.Fault();
	}
	// All loops and the number program share these two records, so their sizes bound every slot
	// program's runs.
	const size_t items = script.m_stepItems.size();
	const size_t labels = script.m_stepLabels.size();
	for (const SDecodedLoop& loop : script.m_loops)
	{
		// Has to come before Steps and WriteBackOrder, which make spans from these starts and
		// counts.
		if (!checker.InRange(loop.firstStep, loop.stepCount, script.m_steps.size()) ||
		    !checker.InRange(loop.firstSlot, loop.slotCount, script.m_loopSlots.size()) ||
		    loop.slotCount > kMaxDecodedLoopSlots ||
		    !checker.InRange(loop.firstArray, loop.arrayCount, script.m_loopArrays.size()) ||
		    loop.arrayCount > kMaxDecodedLoopArrays ||
		    !checker.InRange(loop.firstOrder, loop.orderCount, script.m_loopOrder.size()) ||
		    loop.end > script.StreamSize())
			return at(loop.begin) + "loop: records outside the script's";
		const SScope scope{true, loop.slotCount, loop.arrayCount, loop.stepCount};
		const std::span<const SDecodedStep> steps = script.Steps(loop);
		for (const SDecodedStep& step : steps)
		{
			if (!checker.Step(step, steps, scope, true, items, labels))
				return at(loop.begin) + "loop " + at(step.pc) + checker.Fault();
			// The integer form runs assignments of integer code only, over a stack of kMaxDecodedIntStack.
			if (loop.integerForm && step.step != EDecodedStep::Assign)
				return at(loop.begin) + "integer loop: a step that is no assignment";
		}
		for (const uint32_t slot : script.WriteBackOrder(loop))
		{
			if (slot >= loop.slotCount)
				return at(loop.begin) + "loop: write-back of a slot outside the loop";
		}
	}
	if (script.m_numberProgram)
	{
		// Zero steps are refused because steps.back() below needs at least one. The body start
		// splits the steps: those before it come from the defaults line.
		if (!checker.InRange(script.m_numberFirstStep, script.m_numberStepCount, script.m_steps.size()) ||
		    script.m_numberStepCount == 0 || script.m_numberBodyStart > script.m_numberStepCount ||
		    script.m_numberSlots.size() > kMaxNumberSlots)
			return "number program: records outside the script's";
		const std::span<const SDecodedStep> steps = script.NumberSteps();
		const SScope scope{true, static_cast<uint32_t>(script.m_numberSlots.size()), 0,
		                   static_cast<uint32_t>(steps.size())};
		for (size_t i = 0; i < steps.size(); ++i)
		{
			if (!checker.Step(steps[i], steps, scope, false, items, labels))
				return "number program step " + std::to_string(i) + " " + checker.Fault();
			// The defaults line only assigns.
			if (i < script.m_numberBodyStart && steps[i].step != EDecodedStep::Assign)
				return "number program step " + std::to_string(i) + ": a defaults step that is no assignment";
		}
		// Steps that do not jump run on to the next one, so the last must be the end or the
		// program would run past its steps.
		if (steps.back().step != EDecodedStep::End)
			return "number program: no end step";
	}
	return {};
}

} // namespace Script
