// The reader that turns a script's tokens into its decoded form (decoded_script.h): the level's statements, switches,
// tests and loop tokens (decoded_script.cpp), and the slot programs, loops and number programs, built over them
// (decoded_loops.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/vm/decoded_script.h"

namespace Script
{

inline bool IsDecodedToken(uint8_t code, EToken token) { return code == ToByte(token); }

// Moves `pos` past line ends and numbered line ends; false when a numbered line end is cut short.
inline bool SkipLineEnds(TokenBytes stream, size_t& pos)
{
	for (;;)
	{
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::EndOfLine))
			++pos;
		else if (!IsDecodedToken(code, EToken::EndOfLineNumber))
			return true;
		else if (!CanSkipToken(stream, pos))
			return false;
		else
			pos += 5;
	}
}

// Reads statements; every reader answers nothing for tokens it does not decode, and the statement is then dropped
// with whatever it appended.
class CDecodedScript::CDecoder
{
public:
	CDecoder(TokenBytes stream, CDecodedScript& script) : m_stream(stream), m_script(script) {}

	// The defaults line: items from the start of the stream up to its end of line.
	bool Defaults(SDecodedStep* statement);

	void Statement(size_t pos);

	// From a begin token: the loop when its body and repeat count fit SDecodedLoop.
	void Loop(size_t begin);

	// The number program of the whole script (CDecodedScript::IsNumberProgram); false, with the program's parts
	// left for the caller to drop, when the script is not one.
	bool NumberProgram();

	// From a switch token: the switch step when its value and labels fit one (SDecodedStep). Reads the tokens as the
	// walker's switch does, so every label it records is one the walker would compare, in the same order.
	void Switch(size_t at);

	// From an else token or a short jump: the jump step, when the walker's jump there goes straight to its target (a
	// forward one inside the stream, for a short jump with no other jump or random branch waiting there).
	void Jump(size_t at);

	// From an if or elseif token: its test step, when its header reads as the walker's does, its condition is a
	// decoded expression statement and its false target lies inside the stream (the walker reports one outside).
	void If(size_t at);

	// From a begin token whose loop is no slot program: the step that opens its loop record. Each pass starts after
	// the token (`end`), and the walker steps over the line ends there doing nothing else (to `after`).
	void Begin(size_t at);

	// From a repeat token: the repeat step, when its count's items decode. The walker's last pass goes on at the
	// start of the line after them.
	// `begin`: the begin token the token sequence pairs it with (SIZE_MAX for none), whose passes start after it and
	// the line ends there, which the walker steps over doing nothing else.
	void Repeat(size_t at, size_t begin);

	// From a break token: the break step, when the repeat that ends its loop lies where the walker's break finds it
	// (the first repeat ahead not matched by a begin after the break) and that repeat's count's items decode: the
	// walker's break reads them too and goes on after them.
	void Break(size_t at);

private:
	uint8_t Peek(size_t pos) const { return PeekCode(m_stream, pos); }

	// The items of the count of the repeat token at `repeat`, up to the end of its line, as the walker reads them;
	// false, with nothing kept, when they do not decode.
	bool CountItems(size_t repeat, SDecodedStep* step);

	bool ReadSwitch(SDecodedStep* decoded);

	// Whether every step of the loop is an assignment whose value is of the integer form (RunDecodedIntegerValue),
	// and then its write-back order.
	void IntegerForm(SDecodedLoop* loop);

	// Code of integer constants, slots and the operators that wrap or compare.
	static bool IntegerCode(std::span<const SDecodedCode> code);

	// What the walk over a loop's body keeps until its targets are resolved: every position the walker stands at
	// with the step that runs from there; the elseif tokens' positions with the step of their test (where a failed
	// condition goes); the Enter step of the nested loop being read (when `inNested`), and the Enter and Repeat steps
	// of each nested loop.
	struct SLoopWalk
	{
		std::vector<std::pair<size_t, uint32_t>> steps;
		std::vector<std::pair<size_t, uint32_t>> elseIfs;
		bool inNested = false;
		uint32_t enter = 0;
		std::vector<std::pair<uint32_t, uint32_t>> nested;
	};

	// The body of a loop up to its repeat, as steps over slots; the walker's positions and the steps they run from
	// are kept to resolve the if and else tokens' targets at the end.
	bool ReadLoop(SDecodedLoop* loop);

	uint32_t LoopStepCount(const SDecodedLoop* loop) const
	{
		return static_cast<uint32_t>(m_script.m_steps.size() - loop->firstStep);
	}

	std::span<SDecodedStep> LoopSteps(const SDecodedLoop* loop)
	{
		return std::span<SDecodedStep>(m_script.m_steps).subspan(loop->firstStep);
	}

	// An end of line at `pos` (a numbered one only when it can be skipped).
	bool EndsLine(size_t pos) const
	{
		return IsDecodedToken(Peek(pos), EToken::EndOfLine) ||
		       (IsDecodedToken(Peek(pos), EToken::EndOfLineNumber) && CanSkipToken(m_stream, pos));
	}

	// Walks the body from `pos` to the outer loop's repeat token, where `pos` is left.
	bool ReadLoopBody(SDecodedLoop* loop, SLoopWalk& walk, size_t& pos);

	// The step (or none) of the token at `pos`, with `pos` moved past what it read.
	bool ReadLoopToken(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, size_t& pos);

	// A loop nested one deep: its Enter step, which its repeat fills in.
	bool EnterNestedLoop(SDecodedLoop* loop, SLoopWalk& walk, SDecodedStep& step, size_t& pos);

	// The nested loop's "repeat N" or "repeat <name>" and the end of its line, read as the outer one's.
	bool RepeatNestedLoop(SDecodedLoop* loop, SLoopWalk& walk, SDecodedStep& step, size_t& pos);

	// The end of a case body: straight to its target, which holds no other jump.
	bool ReadCaseEnd(SDecodedStep& step, size_t& pos);

	// A label, only met behind the jump that ends the body before it: no step runs from here, and the positions that
	// lead here without a step are none a jump may go to (the walker would run the label as a statement).
	bool ReadCaseLabel(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, size_t& pos);

	// A decoded switch, its labels' bodies resolved to steps at the end.
	bool ReadLoopSwitch(SDecodedLoop* loop, SDecodedStep& step, size_t& pos);

	bool ReadElse(SDecodedStep& step, size_t& pos);

	// An if or elseif: the Test of its condition. An elseif met in order ends the branch before it: a jump to its
	// end. A failed condition before it goes to its test.
	bool ReadLoopTest(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, SDecodedStep& step, size_t& pos);

	// A decoded statement of the body: an array push, a call of a number program or an assignment to a slot.
	bool ReadLoopStatement(SDecodedLoop* loop, SDecodedStep& step, size_t& pos);

	// A call with named number arguments: a call of a number program when the loop runs.
	bool ReadLoopCall(SDecodedLoop* loop, const SDecodedStep& statement, SDecodedStep& step, size_t& pos);

	// The targets as steps: a failed test that lands on an elseif runs its test, anything else the step run from
	// there (past the body's last step: the end of the pass).
	bool ResolveLoopTargets(SDecodedLoop* loop, const SLoopWalk& walk);

	// Every branch stays inside the nested loop it starts in, or outside every nested loop (the end of a pass of one,
	// its Repeat, is inside): the walker's loop records follow only its begin and repeat tokens.
	bool BranchesKeepToNestedLoops(SDecodedLoop* loop, const SLoopWalk& walk);

	// "repeat N" or "repeat <name>" at `pos` and the end of its line, as the walker reads the count: N, or 0 with
	// the name kept as the loop's count name. `after` is set to the end of line.
	std::optional<int32_t> ReadLoopCount(SDecodedLoop* loop, size_t pos, size_t* after);

	// The names the loop reads as they were at its start are none it assigns: the arrays, the arrays it pushes
	// onto, and the counts of its nested loops.
	bool LoopKeepsItsInputs(SDecodedLoop* loop, const SLoopWalk& walk);

	// "AddArrayElement array=<x> element=value" (value a number or a name over the loop's slots) followed, past the
	// end of its line, by "x = <array>": the Push step, and the assignment; null for any other call.
	const SDecodedStep* ArrayPush(SDecodedLoop* loop, const SDecodedStep& statement, SDecodedStep* step);

	bool HasSlot(const SDecodedLoop* loop, uint32_t name) const
	{
		const std::vector<uint32_t>& names = m_script.m_loopSlots;
		return std::find(names.begin() + loop->firstSlot, names.end(), name) != names.end();
	}

	// The index of array parameter `name` among the loop's arrays, added on first use.
	std::optional<uint32_t> ArrayOf(SDecodedLoop* loop, uint32_t name);

	// The slot of parameter `name` in the number program, added on first use.
	std::optional<uint32_t> NumberSlot(uint32_t name);

	// A number value of the program with parameters turned into slots (a name value is no number).
	bool NumberValue(const SDecodedValue& value, SDecodedValue* out);

	// A call's arguments or a return's values: named numbers only.
	bool NumberItems(const SDecodedStep& statement, SDecodedStep* op);

	// The slot of parameter `name` in the loop being read, added on first use.
	std::optional<uint32_t> Slot(const SDecodedLoop* loop, uint32_t name);

	// A statement's value with parameters turned into slots and arrays into the loop's; numbers only (a name value is
	// no number).
	bool SlotValue(SDecodedLoop* loop, const SDecodedValue& value, SDecodedValue* out, bool names = false);

	// A number value with every parameter replaced by the slot `slotOf` gives its name, and every array read by the
	// array `arrayOf` gives; false for a value that is no number, a member read, or a name without a slot or array.
	template <typename SlotFinder, typename ArrayFinder>
	bool Slotted(const SDecodedValue& value, SDecodedValue* out, SlotFinder slotOf, ArrayFinder arrayOf);

	// The word operand of a word token at `pos` that lies wholly inside the stream; nothing for any other token.
	std::optional<uint32_t> Word(size_t pos) const
	{
		if (GetTokenInfo(Peek(pos)).operands != EOperands::Word || !CanSkipToken(m_stream, pos))
			return std::nullopt;
		return LoadWord(m_stream.data() + pos + 1);
	}
	// The name of "<name>" at `pos`.
	std::optional<uint32_t> ParameterName(size_t pos) const
	{
		if (!IsDecodedToken(Peek(pos), EToken::Arg) || !IsDecodedToken(Peek(pos + 1), EToken::Name))
			return std::nullopt;
		return Word(pos + 1);
	}

	bool ReadStatement(size_t pos, SDecodedStep* statement);

	bool ItemsOf(size_t pos, bool literal, SDecodedStep* statement);

	// The items of an argument list (up to, not over, its end of line) or of a structure literal from after its "{"
	// (to after its "}", end-of-line tokens passed over anywhere), as the walker's argument reader reads them, into
	// `items`. The items of a structure literal nested in them are stored first, as one run of their own.
	std::optional<size_t> Items(size_t pos, bool literal, std::vector<SDecodedItem>& items);

	// A number, a name, "<name>", a parenthesised expression or a structure literal; the position after it.
	std::optional<size_t> Value(size_t pos, SDecodedValue* value);

	void Emit(SDecodedCode code) { m_script.m_code.push_back(code); }

	// From "[" after "<array>": "[" then an integer or "<name>" then "]"; the position after "]".
	std::optional<size_t> Element(size_t pos, uint32_t array);

	// From "(": postfix code in the order the walker's operator-precedence evaluation applies the operators.
	// Operands are numbers, "<name>" and "<name>.member"; anything else (names, texts, literals, jumps, line ends,
	// a number where an operator belongs) leaves the expression to the walker.
	std::optional<size_t> Expression(size_t pos, SDecodedValue* value);

	static constexpr int kMaxDecodedLiteralDepth = 8;

	TokenBytes m_stream;
	CDecodedScript& m_script;
	int m_literalDepth = 0;
};

} // namespace Script
