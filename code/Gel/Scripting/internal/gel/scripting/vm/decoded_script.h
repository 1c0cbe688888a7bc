// The decoded form of a script body: the statements the interpreter runs most, read once from the token stream into
// steps of one record made for running them (names and numbers already read, expressions turned into postfix code).
// A level's steps (statements, switches, the tests of ifs) are looked up by the token offset they start at and run on
// the level's parameters (CScript::RunLevelSteps); loops and number programs are programs of steps over slots.
//
// The token stream stays the truth and the token walker stays the reference: a statement is decoded only when its
// tokens have one plain meaning (no jump or random token inside, no object call, no packed structure), and running a
// decoded statement does exactly what walking its tokens does. Whatever the decoded form meets at run time that it
// does not cover (a parameter of another type than it handles, an operator error such as a division by zero) makes
// it hand the statement back to the walker before changing anything the walker would not change the same way. So a
// script whose statements are only partly decoded runs the rest through the walker, unchanged.
//
// Built by the script cache for each cached stream on first use and dropped with it; a level running that stream
// keeps a use of the cache entry, so its decoded form outlives the level. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/values/value_types.h"
#include "gel/scripting/vm/decoded_opcodes.h"

namespace Script
{

class CComponent;
class CStruct;
class CSymbolTableEntry;
class CDecodedScript;

struct SDecodedCode
{
	EDecodedOp op = EDecodedOp::Integer;
	uint8_t token = 0;
	uint32_t word = 0;
	uint32_t member = 0;
	uint32_t inner = 0;
};

struct SDecodedValue
{
	EDecodedValue kind = EDecodedValue::None;
	uint32_t word = 0;
	uint32_t firstCode = 0;
	uint32_t codeCount = 0;
};

// A named (or, with name 0, unnamed) argument, return value or structure-literal component.
struct SDecodedItem
{
	uint32_t name = 0;
	SDecodedValue value;
};

// A "begin ... repeat N" loop (N a constant of at least 1, or "<name>" of an integer parameter the loop does not
// change) whose body is only number assignments (constants, "<name>", expressions over numbers, "<name>" and elements
// of array parameters the loop does not change), calls with named number arguments (of number programs, found when
// the loop runs), if/elseif/else/endif over number conditions, decoded switches, pushes of numbers or names onto
// array parameters it does not otherwise read or assign (each with the assignment that takes its result) and loops
// of the same kind nested one deep (their branches stay inside them): it runs over slots that stand
// for the parameters it names and its calls return, without a structure lookup per operand, and writes them back to
// the parameters at the end as the walker's assignments leave them. A slot holds a number or a name (names are
// assigned and switched over; an operator over one is the walker's). Its steps' values and code refer to slots (the
// `word` of a Parameter) instead of names. Anything the slots cannot run (a missing or non-number operand, an operator
// error) hands the loop back to the walker at that statement, after the slots are written back.
struct SDecodedLoop
{
	size_t begin = 0; // the begin token
	size_t end = 0;   // where the walker goes on after the loop's last repeat
	int32_t count = 0;
	// The parameter holding the repeat count, or 0 for the constant `count`.
	uint32_t countName = 0;
	// The array parameters its code reads elements of (the `word` of an Element step is an index into these).
	uint32_t firstArray = 0;
	uint32_t arrayCount = 0;
	// Its body's steps (SDecodedStep).
	uint32_t firstStep = 0;
	uint32_t stepCount = 0;
	uint32_t firstSlot = 0;
	uint32_t slotCount = 0;
	// Integer form: every value is an integer constant, "<name>" or code of integers, "<name>" and the operators
	// that wrap or compare (+, -, *, <, >), so a loop over integer parameters stays integer and cannot fail.
	bool integerForm = false;
	// The slots in the order of their last assignment in the body (the write-back order after whole passes).
	uint32_t firstOrder = 0;
	uint32_t orderCount = 0;
	// The body's calls (statements with named number arguments): each runs a number program over the slots, its
	// return values written to slots of their own (a script called that is no number program leaves the loop to
	// the walker).
	uint32_t calls = 0;
	// Its body holds a nested loop (Enter and Repeat steps).
	bool nested = false;
	// The body's pushes (Push steps): each grows an array parameter that no other step reads or assigns, and leaves
	// the result in `array` too.
	uint32_t pushes = 0;
};

// One label of a decoded switch: a constant (an integer, a float or a name) and where the walker goes when it
// matches (its body, past any labels with empty bodies right behind it): a token offset in a level's switch, a step
// in a slot program's.
struct SDecodedSwitchLabel
{
	EDecodedValue kind = EDecodedValue::Integer;
	uint32_t word = 0;
	size_t body = 0;
};

// One step of a decoded program (EDecodedStep, decoded_opcodes.h).
// - A step of a level (a statement, or a switch) runs on the running level's parameters and is found by the token
//   offset it starts at (`pc`). A switch step's value is one unnamed plain item (a number, a name, "<name>" or a
//   decoded expression) and its labels, as the walker meets them up to its default or endswitch, are each one
//   constant: they are read once when decoded instead of on every pass; running it compares the value with each
//   label in order as the walker does and leaves the walker's call arguments (the last label read). A value the
//   decoded form cannot compute, or none, is the walker's; a switch with any other label, a nested switch the walker
//   passes over badly or a jump outside the stream is not decoded.
// - A step of a slot program: a decoded loop's body or a number program. In a loop, `pc` is where the walker takes
//   over when the step cannot run: the start of its statement, or the if or elseif token of a test.
struct SDecodedStep
{
	size_t pc = 0;
	EDecodedStep step = EDecodedStep::Assign;
	// A test's condition is negated; a test of an elseif (the walker takes it over there as a jump to the elseif
	// sets it up).
	bool negated = false;
	bool elseIf = false;
	// A number program's assignment that is a statement of its body (not of its defaults line).
	bool counted = false;
	// Where a test that fails, or a jump, goes: a step index (in a loop, the step count: the end of the pass). A
	// level's repeat: the start of a pass of its loop (0: none), and in `slot` the length of the line ends there.
	uint32_t target = 0;
	uint32_t slot = 0;
	SDecodedValue value;
	// A call's script, with arguments (named, values over slots) from StepItems; a return's values (StepItems); a
	// switch's labels (StepLabels).
	uint32_t name = 0;
	uint32_t firstItem = 0;
	uint32_t itemCount = 0;
	// A level step's: where the walker's instruction pointer stands after it (a switch's: after its value). An
	// Enter's: where the walker goes on after the nested loop's last repeat.
	size_t end = 0;
	// A level step's: after `end` and the end-of-line tokens that follow it, which the walker steps over doing
	// nothing else. A switch's: where the walker goes when no label matches (after its default token, or after its
	// endswitch token).
	size_t after = 0;
};

// What a level's call statement keeps of the script it calls, for CScript::CallInPlace: the symbol, stream and
// decoded form found for its name, which hold while the resolution count (symbol_lookup.h) is the one they were found
// at and the script cache is the same; and a caller level's name found to resolve then. It changes nothing but speed.
struct SDecodedCallSite
{
	uint64_t count = 0; // 0: nothing kept
	const void* cache = nullptr;
	const CSymbolTableEntry* symbol = nullptr;
	const CDecodedScript* callee = nullptr;
	TokenBytes tokens;
	uint32_t cacheName = 0;
	uint32_t callerName = 0;
	bool callerKnown = false;
	// Whether the statement's items may be arguments kept on the stack (a property of the statement alone):
	// 0 not looked at yet, 1 yes, 2 no.
	uint8_t stackItems = 0;
};

// An expression with more operands or operators than this stays with the walker, so the walker's stacks (20
// entries) can never overflow on one that is decoded, and the decoded stack has a fixed size.
inline constexpr uint32_t kMaxDecodedOperands = 16;

// Whether `code` is an operator token that decoded expressions compute (the binary operators of the table).
bool IsDecodedOperator(uint8_t code);

// Integer-form code (a loop's integerForm) pushes at most one value per operand of its expression.
inline constexpr int kMaxDecodedIntStack = 18;

// The most slots and the most items of one step a number program has (a script that needs more is not one).
inline constexpr uint32_t kMaxNumberSlots = 16;
inline constexpr uint32_t kMaxNumberItems = 16;

class CDecodedScript
{
public:
	// Reads every statement that starts at a token boundary of `stream` and has a decoded form.
	explicit CDecodedScript(TokenBytes stream);

	// The level step (a statement, or a switch at its switch token) starting at offset `pc`, or null for one that only
	// the walker runs.
	const SDecodedStep* At(size_t pc) const
	{
		if (pc >= m_index.size() || m_index[pc] == 0)
			return nullptr;
		return &m_levelSteps[m_index[pc] - 1];
	}
	// The items of a level step (its arguments, returned values or structure literal).
	std::span<const SDecodedItem> Items(const SDecodedStep& step) const
	{
		return std::span<const SDecodedItem>(m_items).subspan(step.firstItem, step.itemCount);
	}
	// The labels of a level's switch step (each label's `body` is a token offset).
	std::span<const SDecodedSwitchLabel> Labels(const SDecodedStep& step) const
	{
		return std::span<const SDecodedSwitchLabel>(m_switchLabels).subspan(step.firstItem, step.itemCount);
	}
	// The items of a structure literal value.
	std::span<const SDecodedItem> LiteralItems(const SDecodedValue& value) const
	{
		return std::span<const SDecodedItem>(m_items).subspan(value.firstCode, value.codeCount);
	}
	// The text of a String value, with its terminator.
	const char* Text(const SDecodedValue& value) const { return m_texts.data() + value.firstCode; }
	std::span<const SDecodedCode> Code(const SDecodedValue& value) const
	{
		return std::span<const SDecodedCode>(m_code).subspan(value.firstCode, value.codeCount);
	}

	// The loop whose begin token is at `pc`, or null.
	const SDecodedLoop* LoopAt(size_t pc) const;
	std::span<const SDecodedStep> Steps(const SDecodedLoop& loop) const
	{
		return std::span<const SDecodedStep>(m_steps).subspan(loop.firstStep, loop.stepCount);
	}
	// The parameter name of each slot of a loop.
	std::span<const uint32_t> Slots(const SDecodedLoop& loop) const
	{
		return std::span<const uint32_t>(m_loopSlots).subspan(loop.firstSlot, loop.slotCount);
	}
	// The items of a step's call or return (named, values over slots).
	std::span<const SDecodedItem> StepItems(const SDecodedStep& step) const
	{
		return std::span<const SDecodedItem>(m_stepItems).subspan(step.firstItem, step.itemCount);
	}
	// The labels of a loop's switch step (each label's `body` is the step its body starts at).
	std::span<const SDecodedSwitchLabel> StepLabels(const SDecodedStep& step) const
	{
		return std::span<const SDecodedSwitchLabel>(m_stepLabels).subspan(step.firstItem, step.itemCount);
	}
	// The parameter name of each array a loop reads.
	std::span<const uint32_t> Arrays(const SDecodedLoop& loop) const
	{
		return std::span<const uint32_t>(m_loopArrays).subspan(loop.firstArray, loop.arrayCount);
	}
	std::span<const uint32_t> WriteBackOrder(const SDecodedLoop& loop) const
	{
		return std::span<const uint32_t>(m_loopOrder).subspan(loop.firstOrder, loop.orderCount);
	}
	size_t LoopCount() const { return m_loops.size(); }

	// The defaults line at the start of the stream as a step of kind ScriptCall (its items, and `end` where the body
	// starts as the walker finds it), or null when only the walker reads it.
	const SDecodedStep* Defaults() const { return m_hasDefaults ? &m_defaults : nullptr; }

	// A leaf script runs no other script: its defaults line is decoded and its body is only decoded assignments (with
	// end-of-line tokens between them) up to a decoded return or its endscript. A call of a leaf script can run on the
	// caller's level (CScript runs it so), with the effects of a level of its own.
	bool IsLeaf() const { return m_leaf; }
	// The offsets of a leaf script's assignments, in order.
	std::span<const size_t> LeafAssignments() const { return m_leafAssignments; }
	// The offset of a leaf script's last token run: its return statement or its endscript.
	size_t LeafEnd() const { return m_leafEnd; }
	// A leaf script's return statement, or null when it ends at its endscript.
	const SDecodedStep* LeafReturn() const { return m_leaf ? At(m_leafEnd) : nullptr; }
	// A branching leaf runs no other script either: its defaults line is empty and its body is only decoded tests of
	// ifs and elseifs (at least one), the jumps between their branches and decoded returns, up to its endscript. Such
	// a call reads nothing but its arguments and changes nothing before it returns, so it can run on the caller's
	// level over the arguments as they stand.
	bool IsBranchingLeaf() const { return m_branchingLeaf; }

	// A number program: a whole script whose every step works on named numbers only, so that a call of it can run
	// over slots (one per parameter name it uses) without a call level or a structure. Its defaults line (named
	// constants, "<name>" and number expressions) and its body (number assignments, "if (expression)" with else and
	// endif, calls with named number arguments, returns of named numbers, endscript) become steps of the same form as
	// a loop's body (Assign, Test, Jump, Call, Return, End). Values and code refer to slots instead of names; items
	// keep their names (an argument's name is looked up in the callee's slots, a return value's in the caller's).
	// Whether the script is one, and its steps: the defaults line's assignments come first, the body starts at
	// NumberBodyStart.
	bool IsNumberProgram() const { return m_numberProgram; }
	std::span<const SDecodedStep> NumberSteps() const
	{
		return std::span<const SDecodedStep>(m_steps).subspan(m_numberFirstStep, m_numberStepCount);
	}
	size_t NumberBodyStart() const { return m_numberBodyStart; }
	// The parameter name of each slot.
	std::span<const uint32_t> NumberSlots() const { return m_numberSlots; }
	// The slot of parameter `name` in the number program, or kMaxNumberSlots.
	uint32_t NumberSlotOf(uint32_t name) const
	{
		for (uint32_t i = 0; i < m_numberSlots.size(); ++i)
		{
			if (m_numberSlots[i] == name)
				return i;
		}
		return kMaxNumberSlots;
	}
	// How willing callers are to run the number program over slots: a run that has to hand the call to the walker
	// (an operand of another type, a script function called) costs its work twice, so a program whose runs keep
	// failing is left to the walker. It changes nothing but speed.
	bool NumberRunsWorthTrying() const { return m_numberCredit > 0; }
	void NoteNumberRun(bool succeeded) const
	{
		if (!succeeded)
			--m_numberCredit;
		else if (m_numberCredit < kNumberCredit)
			++m_numberCredit;
	}

	// The symbol `name` resolves to (ResolveSymbol), remembered for the resolution count it was found at
	// (symbol_lookup.h): the names that decoded code compares are looked up once while no symbol changes. A name's
	// record is its checksum modulo the record count, and there are enough records that the few names of a chain of
	// comparisons (a value and its labels) seldom share one, which would look both up again on every comparison. It
	// changes nothing but speed.
	const CSymbolTableEntry* ResolveName(uint32_t name) const
	{
		SNameMemo& memo = m_nameMemo[name % kNameMemos];
		const uint64_t now = CResolutionCount::Now();
		if (memo.count != now || memo.name != name)
			memo = {now, name, ResolveSymbol(name)};
		return memo.symbol;
	}

	// The stream it was decoded from (to check that a level runs the same bytes).
	const uint8_t* StreamData() const { return m_streamData; }
	size_t StreamSize() const { return m_streamSize; }

	// The record kept for the call statement `step` (made on first use); null for a step that is not one of the
	// level steps.
	SDecodedCallSite* CallSite(const SDecodedStep& step) const
	{
		const auto at = reinterpret_cast<uintptr_t>(&step);
		const auto first = reinterpret_cast<uintptr_t>(m_levelSteps.data());
		if (at < first || at >= first + m_levelSteps.size() * sizeof(SDecodedStep))
			return nullptr;
		if (m_callSites.empty())
			m_callSites.resize(m_levelSteps.size());
		return &m_callSites[(at - first) / sizeof(SDecodedStep)];
	}

private:
	class CDecoder;
	friend std::string CheckDecoded(const CDecodedScript& script);

	void FindLeaf(TokenBytes stream);
	void FindBranchingLeaf(TokenBytes stream);

	// The level steps (statements and switches).
	std::vector<SDecodedStep> m_levelSteps;
	std::vector<SDecodedItem> m_items;
	std::vector<SDecodedCode> m_code;
	// The texts of String values, each followed by a zero byte.
	std::vector<char> m_texts;
	// Level step index + 1 by token offset; 0 where no decoded statement or switch starts.
	std::vector<uint32_t> m_index;
	// Loops by their begin token's offset.
	std::vector<SDecodedLoop> m_loops;
	// The steps of every slot program (loops, then the number program), their call and return items and their
	// switch labels.
	std::vector<SDecodedStep> m_steps;
	std::vector<SDecodedItem> m_stepItems;
	std::vector<SDecodedSwitchLabel> m_stepLabels;
	std::vector<uint32_t> m_loopSlots;
	std::vector<uint32_t> m_loopArrays;
	std::vector<uint32_t> m_loopOrder;
	// The labels of the level's switch steps.
	std::vector<SDecodedSwitchLabel> m_switchLabels;
	SDecodedStep m_defaults;
	bool m_hasDefaults = false;
	bool m_leaf = false;
	std::vector<size_t> m_leafAssignments;
	size_t m_leafEnd = 0;
	bool m_branchingLeaf = false;
	bool m_numberProgram = false;
	uint32_t m_numberFirstStep = 0;
	uint32_t m_numberStepCount = 0;
	size_t m_numberBodyStart = 0;
	std::vector<uint32_t> m_numberSlots;
	static constexpr int kNumberCredit = 16;
	mutable int m_numberCredit = kNumberCredit;
	const uint8_t* m_streamData = nullptr;
	size_t m_streamSize = 0;
	mutable std::vector<SDecodedCallSite> m_callSites;
	struct SNameMemo
	{
		uint64_t count = 0; // 0: nothing remembered (the count starts at 1)
		uint32_t name = 0;
		const CSymbolTableEntry* symbol = nullptr;
	};
	static constexpr uint32_t kNameMemos = 32;
	mutable SNameMemo m_nameMemo[kNameMemos];
};

// A listing of everything `script` decoded, one record a line, in the instruction table's mnemonics with each
// instruction's operands as its shape gives them: the defaults line, the statements and switches by offset, the loops
// and the number program with their steps. Names are printed as "#" and their checksum in hex. For tests, the fuzz
// target's reports and debugging.
std::string DisassembleDecoded(const CDecodedScript& script);

// Checks every instruction of `script` against its operand shape: code, item, label and text ranges inside the
// script's records, operator tokens the decoded form computes, slots, arrays and step targets inside their loop or
// program, offsets inside the stream. Empty when all hold, else the first fault found, by mnemonic. The differential
// fuzz target runs it on every script it decodes.
std::string CheckDecoded(const CDecodedScript& script);

// Computes expression code over `params` into `out` (empty on entry): true with an integer or float result; false
// when the walker must compute it (a missing or non-number operand, an operator error), with `out` left empty.
bool EvaluateDecoded(std::span<const SDecodedCode> code, const CStruct* params, CComponent* out);

// A number in a slot of a decoded loop. No member initialisers: evaluation stacks of them cost nothing to set up.
struct SDecodedNumber
{
	ESymbolType type; // None: the parameter is missing
	UValue value;
};

// The most slots a decoded loop has (a loop naming more parameters is the walker's).
inline constexpr uint32_t kMaxDecodedLoopSlots = 16;
// The most arrays a decoded loop reads, and the most it pushes onto.
inline constexpr uint32_t kMaxDecodedLoopArrays = 4;
inline constexpr uint32_t kMaxDecodedLoopPushes = 4;

// The argument and result name of AddArrayElement, its element argument, and its function table index (the table
// fixes what the function of each name does: it reads only its arguments and adds its result, a new array of
// count + 1, as the caller's `array`).
inline constexpr uint32_t kArrayPushArrayKey = Crc::NameChecksum("array");
inline constexpr uint32_t kArrayPushElementKey = Crc::NameChecksum("element");
uint32_t ArrayPushFunctionIndex();

class CArray;

// Computes loop code (Parameter steps read slots, Element steps the loop's `arrays`) as EvaluateDecoded does; false
// when the walker must compute it.
bool EvaluateDecodedSlots(std::span<const SDecodedCode> code, const SDecodedNumber* slots, SDecodedNumber* out,
                          const CArray* const* arrays = nullptr);

// Whether two integers under operator `token` give an integer the integer form computes.
inline bool IsIntegerFormOperator(uint8_t token)
{
	switch (static_cast<EToken>(token))
	{
	case EToken::Add:
	case EToken::Minus:
	case EToken::Multiply:
	case EToken::LessThan:
	case EToken::GreaterThan:
		return true;
	default:
		return false;
	}
}

// An operator of the integer form over two integers, as the operator table computes it: 32-bit wrapping arithmetic,
// signed comparisons giving 1 or 0.
inline uint32_t ApplyIntegerOperator(uint8_t token, uint32_t left, uint32_t right)
{
	switch (static_cast<EToken>(token))
	{
	case EToken::Add:
		return left + right;
	case EToken::Minus:
		return left - right;
	case EToken::Multiply:
		return left * right;
	case EToken::LessThan:
		return static_cast<int32_t>(left) < static_cast<int32_t>(right) ? 1 : 0;
	default: // GreaterThan, the only other operator of the integer form
		return static_cast<int32_t>(left) > static_cast<int32_t>(right) ? 1 : 0;
	}
}

// Runs the value of an assignment of an integer-form loop over integer slots (32-bit values, wrapping as the
// operator table's do): an integer constant, a slot, or code of integers, slots and integer-form operators. It
// cannot fail. Always inline: it is the body of a decoded integer loop, which runs a tenth slower when the compiler
// calls it instead.
[[gnu::always_inline]] inline uint32_t RunDecodedIntegerValue(const SDecodedValue& value,
                                                              std::span<const SDecodedCode> code, const uint32_t* slots)
{
	if (value.kind == EDecodedValue::Integer)
		return value.word;
	if (value.kind == EDecodedValue::Parameter)
		return slots[value.word];
	uint32_t stack[kMaxDecodedIntStack];
	int top = -1;
	const SDecodedCode* step = code.data();
	const SDecodedCode* const end = step + code.size();
	while (step != end)
	{
		if (step->op == EDecodedOp::Operator)
		{
			stack[top - 1] = ApplyIntegerOperator(step->token, stack[top - 1], stack[top]);
			--top;
			++step;
			continue;
		}
		// Integer or Parameter, the only operands of integer-form code.
		const uint32_t operand = step->op == EDecodedOp::Integer ? step->word : slots[step->word];
		++step;
		// An operand followed by its operator is applied at once, without a push.
		if (step != end && step->op == EDecodedOp::Operator)
		{
			stack[top] = ApplyIntegerOperator(step->token, stack[top], operand);
			++step;
			continue;
		}
		stack[++top] = operand;
	}
	return stack[0];
}

// Computes `value` into `out` (empty on entry) as the walker reads it (an element of an array of names too): type None
// for a missing parameter, which adds nothing; false when the walker must read it, with `out` left empty. Never a
// structure: `out` owns nothing.
bool ComputeDecodedValue(const CDecodedScript& script, const SDecodedValue& value, const CStruct* params,
                         CComponent* out);

// Reads the element of the array parameter of an Element step of code (the whole of an expression) as the walker's
// index operator and the expression's result give it: a number or a name, or a copy `out` owns of a text, structure
// or array element. False, with `out` left empty, when the walker must read it (a missing array or index, an index
// that is no integer or outside the array, an element type the operator does not read).
bool ReadDecodedElement(const SDecodedCode& step, const CStruct* params, CComponent* out);

// Adds `item` to `target` as the walker's argument reader adds it (a structure or array parameter as a copy); false
// (and possibly some items already added) when the walker must read the items instead.
bool AddDecodedItem(const CDecodedScript& script, CStruct* target, const SDecodedItem& item, const CStruct* params);

// Fills `target` with the items of `statement` in order; false as for AddDecodedItem. With `borrowed`, a structure
// parameter given as an argument is added as a view of the parameter's structure (type BorrowedStructure) instead of
// a copy, and `*borrowed` is set when one was: the caller makes copies of the views (OwnBorrowedStructures) before
// anything may change the structures or see the views' type.
bool AddDecodedItems(const CDecodedScript& script, const SDecodedStep& statement, CStruct* target,
                     const CStruct* params, bool* borrowed = nullptr);

// Turns every view of a structure in `target` into a copy of its own, as the walker's argument reader copies.
void OwnBorrowedStructures(CStruct* target);

} // namespace Script
