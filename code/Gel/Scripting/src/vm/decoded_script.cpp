// Decoding script statements into their decoded form, and computing decoded expressions and items.
#include "gel/scripting/vm/decoded_script.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "gel/scripting/loading/expression.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "loading/expression_internal.h"

namespace Script
{

uint32_t ArrayPushFunctionIndex()
{
	static const uint32_t index = FindScriptFunctionName(Crc::NameChecksum("AddArrayElement")).value_or(UINT32_MAX);
	return index;
}

bool IsDecodedOperator(uint8_t code)
{
	switch (static_cast<EToken>(code))
	{
	case EToken::Add:
	case EToken::Minus:
	case EToken::Multiply:
	case EToken::Divide:
	case EToken::LessThan:
	case EToken::LessThanEqual:
	case EToken::GreaterThan:
	case EToken::GreaterThanEqual:
	case EToken::Equals:
	case EToken::NotEqual:
	case EToken::And:
	case EToken::Or:
		return true;
	default:
		return false;
	}
}

namespace
{

bool IsDecodedToken(uint8_t code, EToken token) { return code == ToByte(token); }

bool IsNumber(ESymbolType type) { return type == ESymbolType::Integer || type == ESymbolType::Float; }

uint8_t TypeByte(ESymbolType type) { return static_cast<uint8_t>(static_cast<uint8_t>(type) << 1); }

// Moves `pos` past line ends and numbered line ends; false when a numbered line end is cut short.
bool SkipLineEnds(TokenBytes stream, size_t& pos)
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

} // namespace

// Reads statements; every reader answers nothing for tokens it does not decode, and the statement is then dropped
// with whatever it appended.
class CDecodedScript::CDecoder
{
public:
	CDecoder(TokenBytes stream, CDecodedScript& script) : m_stream(stream), m_script(script) {}

	// The defaults line: items from the start of the stream up to its end of line.
	bool Defaults(SDecodedStep* statement)
	{
		statement->step = EDecodedStep::ScriptCall;
		if (!ItemsOf(0, false, statement))
			return false;
		statement->end = SkipToNextLine(m_stream, statement->end);
		return true;
	}

	void Statement(size_t pos)
	{
		const size_t items = m_script.m_items.size();
		const size_t code = m_script.m_code.size();
		SDecodedStep statement;
		statement.pc = pos;
		if (ReadStatement(pos, &statement))
		{
			statement.after = statement.end;
			while (IsDecodedToken(Peek(statement.after), EToken::EndOfLine) ||
			       (IsDecodedToken(Peek(statement.after), EToken::EndOfLineNumber) &&
			        CanSkipToken(m_stream, statement.after)))
				statement.after = SkipToken(m_stream, statement.after);
			m_script.m_levelSteps.push_back(statement);
			m_script.m_index[pos] = static_cast<uint32_t>(m_script.m_levelSteps.size());
			return;
		}
		m_script.m_items.resize(items);
		m_script.m_code.resize(code);
	}

	// From a begin token: the loop when its body and repeat count fit SDecodedLoop.
	void Loop(size_t begin)
	{
		const size_t assigns = m_script.m_steps.size();
		const size_t slots = m_script.m_loopSlots.size();
		const size_t code = m_script.m_code.size();
		const size_t items = m_script.m_stepItems.size();
		const size_t arrays = m_script.m_loopArrays.size();
		const size_t labels = m_script.m_stepLabels.size();
		SDecodedLoop loop;
		loop.begin = begin;
		loop.firstStep = static_cast<uint32_t>(assigns);
		loop.firstSlot = static_cast<uint32_t>(slots);
		loop.firstArray = static_cast<uint32_t>(arrays);
		if (ReadLoop(&loop))
		{
			loop.stepCount = static_cast<uint32_t>(m_script.m_steps.size() - assigns);
			loop.slotCount = static_cast<uint32_t>(m_script.m_loopSlots.size() - slots);
			IntegerForm(&loop);
			m_script.m_loops.push_back(loop);
			return;
		}
		m_script.m_steps.resize(assigns);
		m_script.m_loopSlots.resize(slots);
		m_script.m_code.resize(code);
		m_script.m_stepItems.resize(items);
		m_script.m_loopArrays.resize(arrays);
		m_script.m_stepLabels.resize(labels);
	}

	// The number program of the whole script (CDecodedScript::IsNumberProgram); false, with the program's parts
	// left for the caller to drop, when the script is not one.
	bool NumberProgram()
	{
		if (!m_script.m_hasDefaults)
			return false;
		std::vector<SDecodedStep>& ops = m_script.m_steps;
		const auto first = static_cast<uint32_t>(ops.size());
		m_script.m_numberFirstStep = first;
		const auto stepIndex = [&ops, first]() { return static_cast<uint32_t>(ops.size()) - first; };
		for (const SDecodedItem& item : m_script.Items(m_script.m_defaults))
		{
			SDecodedStep op;
			op.step = EDecodedStep::Assign;
			const std::optional<uint32_t> slot = NumberSlot(item.name);
			if (item.name == 0 || !slot || !NumberValue(item.value, &op.value))
				return false;
			op.slot = *slot;
			ops.push_back(op);
		}
		m_script.m_numberBodyStart = stepIndex();
		// Every token offset the walk stands at, with the step that runs from there; and the offsets that the tests
		// and jumps go to, resolved to steps at the end.
		std::vector<std::pair<size_t, uint32_t>> steps;
		std::vector<size_t> targets;
		size_t pos = m_script.m_defaults.end;
		for (;;)
		{
			steps.emplace_back(pos, stepIndex());
			const uint8_t code = Peek(pos);
			if (IsDecodedToken(code, EToken::EndOfLine) || IsDecodedToken(code, EToken::EndIf))
			{
				++pos;
				continue;
			}
			if (IsDecodedToken(code, EToken::EndOfLineNumber))
			{
				if (!CanSkipToken(m_stream, pos))
					return false;
				pos += 5;
				continue;
			}
			if (IsDecodedToken(code, EToken::EndScript))
			{
				SDecodedStep end;
				end.step = EDecodedStep::End;
				ops.push_back(end);
				break;
			}
			SDecodedStep op;
			op.pc = pos;
			if (IsDecodedToken(code, EToken::If) || IsDecodedToken(code, EToken::Else))
			{
				const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
				if (!offset)
					return false;
				targets.push_back(pos + 1 + *offset);
				op.target = static_cast<uint32_t>(targets.size() - 1);
				pos += 3;
				if (IsDecodedToken(code, EToken::Else))
				{
					op.step = EDecodedStep::Jump;
					ops.push_back(op);
					continue;
				}
				op.step = EDecodedStep::Test;
				if (IsDecodedToken(Peek(pos), EToken::Not))
				{
					op.negated = true;
					++pos;
				}
				const SDecodedStep* condition = m_script.At(pos);
				if (condition == nullptr || condition->step != EDecodedStep::Condition ||
				    !NumberValue(condition->value, &op.value))
					return false;
				ops.push_back(op);
				pos = condition->end;
				continue;
			}
			const SDecodedStep* statement = m_script.At(pos);
			if (statement == nullptr)
				return false;
			switch (statement->step)
			{
			case EDecodedStep::Set:
			{
				const std::optional<uint32_t> slot = NumberSlot(statement->name);
				if (statement->name == 0 || !slot || !NumberValue(statement->value, &op.value))
					return false;
				op.step = EDecodedStep::Assign;
				op.counted = true;
				op.slot = *slot;
				break;
			}
			case EDecodedStep::ScriptCall:
			case EDecodedStep::LevelReturn:
				op.step = statement->step == EDecodedStep::ScriptCall ? EDecodedStep::Call : EDecodedStep::Return;
				op.name = statement->name;
				if (!NumberItems(*statement, &op))
					return false;
				break;
			default:
				return false;
			}
			ops.push_back(op);
			pos = statement->end;
		}
		m_script.m_numberStepCount = stepIndex();
		for (SDecodedStep& op : std::span<SDecodedStep>(ops).subspan(first))
		{
			if (op.step != EDecodedStep::Test && op.step != EDecodedStep::Jump)
				continue;
			const size_t target = targets[op.target];
			const auto found =
			    std::find_if(steps.begin(), steps.end(),
			                 [target](const std::pair<size_t, uint32_t>& step) { return step.first == target; });
			if (found == steps.end())
				return false;
			op.target = found->second;
		}
		return true;
	}

	// From a switch token: the switch step when its value and labels fit one (SDecodedStep). Reads the tokens as the
	// walker's switch does, so every label it records is one the walker would compare, in the same order.
	void Switch(size_t at)
	{
		const size_t items = m_script.m_items.size();
		const size_t code = m_script.m_code.size();
		const size_t labels = m_script.m_switchLabels.size();
		SDecodedStep decoded;
		decoded.pc = at;
		decoded.step = EDecodedStep::LevelSwitch;
		if (ReadSwitch(&decoded))
		{
			decoded.firstItem = static_cast<uint32_t>(labels);
			decoded.itemCount = static_cast<uint32_t>(m_script.m_switchLabels.size() - labels);
			m_script.m_levelSteps.push_back(decoded);
			m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
			return;
		}
		m_script.m_items.resize(items);
		m_script.m_code.resize(code);
		m_script.m_switchLabels.resize(labels);
	}

	// From an else token or a short jump: the jump step, when the walker's jump there goes straight to its target (a
	// forward one inside the stream, for a short jump with no other jump or random branch waiting there).
	void Jump(size_t at)
	{
		const std::optional<uint16_t> offset = ReadHalfWord(m_stream, at + 1);
		if (!offset)
			return;
		SDecodedStep jump;
		jump.pc = at;
		jump.step = EDecodedStep::LevelJump;
		jump.end = at + 3;
		jump.after = at + 1 + *offset;
		if (jump.after < jump.end || jump.after >= m_stream.size() ||
		    (IsDecodedToken(Peek(at), EToken::ShortJump) && IsJumpOrRandom(Peek(jump.after))))
			return;
		m_script.m_levelSteps.push_back(jump);
		m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
	}

	// From an if or elseif token: its test step, when its header reads as the walker's does, its condition is a
	// decoded expression statement and its false target lies inside the stream (the walker reports one outside).
	void If(size_t at)
	{
		SDecodedStep test;
		test.pc = at;
		test.step = EDecodedStep::LevelIf;
		test.elseIf = IsDecodedToken(Peek(at), EToken::ElseIf);
		const std::optional<uint16_t> offset = ReadHalfWord(m_stream, at + 1);
		// A short first offset of an elseif is read another way by the walker: that elseif is the walker's.
		const std::optional<uint16_t> endOffset = ReadHalfWord(m_stream, at + 3);
		if (!offset || (test.elseIf && (*offset < 4 || !endOffset)))
			return;
		// Where the walker goes from an elseif met after the branch before it: the end of the chain (the walker
		// reports one outside the stream).
		if (test.elseIf && at + 3 + *endOffset < m_stream.size() && at + 3 + *endOffset <= UINT32_MAX)
			test.target = static_cast<uint32_t>(at + 3 + *endOffset);
		size_t condition = test.elseIf ? at + 5 : at + 3;
		if (IsDecodedToken(Peek(condition), EToken::Not))
		{
			test.negated = true;
			++condition;
		}
		const SDecodedStep* statement = m_script.At(condition);
		test.after = at + 1 + *offset;
		if (statement == nullptr || statement->step != EDecodedStep::Condition || test.after >= m_stream.size())
			return;
		test.value = statement->value;
		// A true condition goes on after its line: the walker's steps over its end-of-line tokens do nothing else.
		test.end = statement->after;
		m_script.m_levelSteps.push_back(test);
		m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
	}

	// From a begin token whose loop is no slot program: the step that opens its loop record. Each pass starts after
	// the token (`end`), and the walker steps over the line ends there doing nothing else (to `after`).
	void Begin(size_t at)
	{
		SDecodedStep begin;
		begin.pc = at;
		begin.step = EDecodedStep::LevelBegin;
		begin.end = at + 1;
		begin.after = begin.end;
		while (IsDecodedToken(Peek(begin.after), EToken::EndOfLine) ||
		       (IsDecodedToken(Peek(begin.after), EToken::EndOfLineNumber) && CanSkipToken(m_stream, begin.after)))
			begin.after = SkipToken(m_stream, begin.after);
		m_script.m_levelSteps.push_back(begin);
		m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
	}

	// From a repeat token: the repeat step, when its count's items decode. The walker's last pass goes on at the
	// start of the line after them.
	// `begin`: the begin token the token sequence pairs it with (SIZE_MAX for none), whose passes start after it and
	// the line ends there, which the walker steps over doing nothing else.
	void Repeat(size_t at, size_t begin)
	{
		SDecodedStep repeat;
		repeat.pc = at;
		repeat.step = EDecodedStep::LevelRepeat;
		if (!CountItems(at, &repeat))
			return;
		repeat.after = SkipToNextLine(m_stream, repeat.end);
		if (begin < at)
		{
			size_t body = begin + 1;
			while (IsDecodedToken(Peek(body), EToken::EndOfLine) ||
			       (IsDecodedToken(Peek(body), EToken::EndOfLineNumber) && CanSkipToken(m_stream, body)))
				body = SkipToken(m_stream, body);
			if (body <= UINT32_MAX)
			{
				repeat.target = static_cast<uint32_t>(begin + 1);
				repeat.slot = static_cast<uint32_t>(body - (begin + 1));
			}
		}
		m_script.m_levelSteps.push_back(repeat);
		m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
	}

	// From a break token: the break step, when the repeat that ends its loop lies where the walker's break finds it
	// (the first repeat ahead not matched by a begin after the break) and that repeat's count's items decode: the
	// walker's break reads them too and goes on after them.
	void Break(size_t at)
	{
		size_t pos = at;
		int depth = 0;
		for (;;)
		{
			const uint8_t code = Peek(pos);
			if (IsDecodedToken(code, EToken::Begin))
				++depth;
			else if (IsDecodedToken(code, EToken::Repeat))
			{
				if (depth == 0)
					break;
				--depth;
			}
			const size_t next = SkipToken(m_stream, pos);
			// The walker reports a break outside a loop.
			if (next == pos || IsDecodedToken(code, EToken::EndScript))
				return;
			pos = next;
		}
		SDecodedStep leave;
		leave.pc = at;
		leave.step = EDecodedStep::LevelBreak;
		if (!CountItems(pos, &leave))
			return;
		leave.after = leave.end;
		m_script.m_levelSteps.push_back(leave);
		m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
	}

private:
	uint8_t Peek(size_t pos) const { return PeekCode(m_stream, pos); }

	// The items of the count of the repeat token at `repeat`, up to the end of its line, as the walker reads them;
	// false, with nothing kept, when they do not decode.
	bool CountItems(size_t repeat, SDecodedStep* step)
	{
		const size_t items = m_script.m_items.size();
		const size_t code = m_script.m_code.size();
		if (ItemsOf(repeat + 1, false, step))
			return true;
		m_script.m_items.resize(items);
		m_script.m_code.resize(code);
		return false;
	}

	bool ReadSwitch(SDecodedStep* decoded)
	{
		SDecodedStep line;
		if (!ItemsOf(decoded->pc + 1, false, &line) || line.itemCount != 1 ||
		    m_script.m_items[line.firstItem].name != 0)
			return false;
		decoded->value = m_script.m_items[line.firstItem].value;
		decoded->end = line.end;
		size_t pos = line.end;
		const size_t size = m_stream.size();
		for (;;)
		{
			const uint8_t code = Peek(pos);
			if (IsDecodedToken(code, EToken::Switch))
			{
				// A nested switch, passed over whole.
				int depth = 0;
				do
				{
					const uint8_t c = Peek(pos);
					if (IsDecodedToken(c, EToken::Switch))
						++depth;
					else if (IsDecodedToken(c, EToken::EndSwitch))
						--depth;
					const size_t next = SkipToken(m_stream, pos);
					if (next == pos)
						return false;
					pos = next;
				} while (depth > 0);
				continue;
			}
			if (IsDecodedToken(code, EToken::EndSwitch))
			{
				decoded->after = pos + 1;
				return true;
			}
			if (IsDecodedToken(code, EToken::Default))
			{
				decoded->after = pos + 4;
				return decoded->after < size;
			}
			if (IsDecodedToken(code, EToken::Case))
			{
				const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 2);
				if (!offset || !IsDecodedToken(Peek(pos + 1), EToken::ShortJump))
					return false;
				const size_t nextCase = pos + 2 + *offset;
				SDecodedStep label;
				const size_t items = m_script.m_items.size();
				if (!ItemsOf(pos + 4, false, &label) || label.itemCount != 1)
					return false;
				const SDecodedItem item = m_script.m_items[label.firstItem];
				m_script.m_items.resize(items);
				if (item.name != 0 ||
				    (item.value.kind != EDecodedValue::Integer && item.value.kind != EDecodedValue::Float &&
				     item.value.kind != EDecodedValue::Name))
					return false;
				// Labels with empty bodies directly behind a match fall through into the next body.
				size_t body = SkipEndOfLines(m_stream, SkipToNextLine(m_stream, label.end));
				while (IsDecodedToken(Peek(body), EToken::ShortJump))
				{
					const uint8_t next = Peek(body + 3);
					if (IsDecodedToken(next, EToken::Case))
						body = SkipEndOfLines(m_stream, SkipToNextLine(m_stream, body + 7));
					else if (IsDecodedToken(next, EToken::Default))
						body = SkipEndOfLines(m_stream, body + 7);
					else
						break;
				}
				if (body >= size || nextCase <= pos || nextCase >= size)
					return false;
				m_script.m_switchLabels.push_back({item.value.kind, item.value.word, body});
				pos = nextCase;
				continue;
			}
			const size_t next = SkipToken(m_stream, pos);
			if (next == pos)
				return false;
			pos = next;
		}
	}

	// Whether every step of the loop is an assignment whose value is of the integer form (RunDecodedIntegerValue),
	// and then its write-back order.
	void IntegerForm(SDecodedLoop* loop)
	{
		if (loop->countName != 0)
			return;
		for (uint32_t a = 0; a < loop->stepCount; ++a)
		{
			const SDecodedStep& assign = m_script.m_steps[loop->firstStep + a];
			if (assign.step != EDecodedStep::Assign)
				return;
			const SDecodedValue& value = assign.value;
			if (value.kind != EDecodedValue::Integer && value.kind != EDecodedValue::Parameter &&
			    !(value.kind == EDecodedValue::Expression && IntegerCode(m_script.Code(value))))
				return;
		}
		loop->integerForm = true;
		loop->firstOrder = static_cast<uint32_t>(m_script.m_loopOrder.size());
		const std::span<const SDecodedStep> assigns = m_script.Steps(*loop);
		for (size_t a = 0; a < assigns.size(); ++a)
		{
			bool last = true;
			for (size_t later = a + 1; later < assigns.size(); ++later)
				last = last && assigns[later].slot != assigns[a].slot;
			if (last)
				m_script.m_loopOrder.push_back(assigns[a].slot);
		}
		loop->orderCount = static_cast<uint32_t>(m_script.m_loopOrder.size()) - loop->firstOrder;
	}

	// Code of integer constants, slots and the operators that wrap or compare.
	static bool IntegerCode(std::span<const SDecodedCode> code)
	{
		for (const SDecodedCode& step : code)
		{
			if (step.op == EDecodedOp::Operator ? !IsIntegerFormOperator(step.token)
			                                    : step.op != EDecodedOp::Integer && step.op != EDecodedOp::Parameter)
				return false;
		}
		return true;
	}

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
	bool ReadLoop(SDecodedLoop* loop)
	{
		SLoopWalk walk;
		size_t pos = loop->begin + 1;
		if (!ReadLoopBody(loop, walk, pos) || !ResolveLoopTargets(loop, walk) || !BranchesKeepToNestedLoops(loop, walk))
			return false;
		size_t after = 0;
		const std::optional<int32_t> count = ReadLoopCount(loop, pos, &after);
		if (!count || !LoopKeepsItsInputs(loop, walk))
			return false;
		loop->count = *count;
		loop->end = SkipToNextLine(m_stream, after);
		return true;
	}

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
	bool ReadLoopBody(SDecodedLoop* loop, SLoopWalk& walk, size_t& pos)
	{
		for (;;)
		{
			walk.steps.emplace_back(pos, LoopStepCount(loop));
			if (!SkipLineEnds(m_stream, pos))
				return false;
			walk.steps.emplace_back(pos, LoopStepCount(loop));
			const uint8_t code = Peek(pos);
			if (IsDecodedToken(code, EToken::Repeat) && !walk.inNested)
				return true;
			if (!ReadLoopToken(loop, walk, code, pos))
				return false;
		}
	}

	// The step (or none) of the token at `pos`, with `pos` moved past what it read.
	bool ReadLoopToken(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, size_t& pos)
	{
		SDecodedStep step;
		step.pc = pos;
		if (IsDecodedToken(code, EToken::Begin))
			return EnterNestedLoop(loop, walk, step, pos);
		if (IsDecodedToken(code, EToken::Repeat))
			return RepeatNestedLoop(loop, walk, step, pos);
		if (IsDecodedToken(code, EToken::EndIf) || IsDecodedToken(code, EToken::EndSwitch))
		{
			++pos;
			return true;
		}
		if (IsDecodedToken(code, EToken::ShortJump))
			return ReadCaseEnd(step, pos);
		if (IsDecodedToken(code, EToken::Case) || IsDecodedToken(code, EToken::Default))
			return ReadCaseLabel(loop, walk, code, pos);
		if (IsDecodedToken(code, EToken::Switch))
			return ReadLoopSwitch(loop, step, pos);
		if (IsDecodedToken(code, EToken::Else))
			return ReadElse(step, pos);
		if (IsDecodedToken(code, EToken::If) || IsDecodedToken(code, EToken::ElseIf))
			return ReadLoopTest(loop, walk, code, step, pos);
		return ReadLoopStatement(loop, step, pos);
	}

	// A loop nested one deep: its Enter step, which its repeat fills in.
	bool EnterNestedLoop(SDecodedLoop* loop, SLoopWalk& walk, SDecodedStep& step, size_t& pos)
	{
		if (walk.inNested)
			return false;
		walk.inNested = true;
		walk.enter = LoopStepCount(loop);
		step.step = EDecodedStep::Enter;
		m_script.m_steps.push_back(step);
		++pos;
		return true;
	}

	// The nested loop's "repeat N" or "repeat <name>" and the end of its line, read as the outer one's.
	bool RepeatNestedLoop(SDecodedLoop* loop, SLoopWalk& walk, SDecodedStep& step, size_t& pos)
	{
		size_t after = pos + 6;
		SDecodedValue count;
		if (IsDecodedToken(Peek(pos + 1), EToken::Integer))
		{
			const std::optional<uint32_t> constant = Word(pos + 1);
			if (!constant || static_cast<int32_t>(*constant) < 1)
				return false;
			count = {EDecodedValue::Integer, *constant, 0, 0};
		}
		else
		{
			const std::optional<uint32_t> name = ParameterName(pos + 1);
			if (!name || *name == 0)
				return false;
			count = {EDecodedValue::Parameter, *name, 0, 0};
			after = pos + 7;
		}
		if (!EndsLine(after))
			return false;
		// The Enter step is written before the push below, which may move the steps.
		const size_t end = SkipToNextLine(m_stream, after);
		SDecodedStep& begin = m_script.m_steps[loop->firstStep + walk.enter];
		begin.value = count;
		begin.end = end;
		step.step = EDecodedStep::Repeat;
		step.slot = walk.enter;
		step.target = walk.enter + 1;
		walk.nested.emplace_back(walk.enter, LoopStepCount(loop));
		loop->nested = true;
		m_script.m_steps.push_back(step);
		walk.inNested = false;
		pos = end;
		return true;
	}

	// The end of a case body: straight to its target, which holds no other jump.
	bool ReadCaseEnd(SDecodedStep& step, size_t& pos)
	{
		const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
		if (!offset || pos + 1 + *offset >= m_stream.size() || IsJumpOrRandom(Peek(pos + 1 + *offset)))
			return false;
		step.step = EDecodedStep::Jump;
		step.target = static_cast<uint32_t>(pos + 1 + *offset);
		m_script.m_steps.push_back(step);
		pos += 3;
		return true;
	}

	// A label, only met behind the jump that ends the body before it: no step runs from here, and the positions that
	// lead here without a step are none a jump may go to (the walker would run the label as a statement).
	bool ReadCaseLabel(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, size_t& pos)
	{
		if (!IsDecodedToken(Peek(pos + 1), EToken::ShortJump) || !ReadHalfWord(m_stream, pos + 2))
			return false;
		// The step before is the switch or the jump at the end of a case body, which never falls through to here; a
		// label met otherwise (outside a switch) is a statement the walker refuses.
		const uint32_t count = LoopStepCount(loop);
		const SDecodedStep* before = count != 0 ? &m_script.m_steps[loop->firstStep + count - 1] : nullptr;
		if (before == nullptr ||
		    !(before->step == EDecodedStep::Switch ||
		      (before->step == EDecodedStep::Jump && IsDecodedToken(Peek(before->pc), EToken::ShortJump))))
			return false;
		while (!walk.steps.empty() && walk.steps.back().second == count)
			walk.steps.pop_back();
		pos = IsDecodedToken(code, EToken::Default) ? pos + 4 : SkipToNextLine(m_stream, pos + 4);
		return true;
	}

	// A decoded switch, its labels' bodies resolved to steps at the end.
	bool ReadLoopSwitch(SDecodedLoop* loop, SDecodedStep& step, size_t& pos)
	{
		const SDecodedStep* decodedSwitch = m_script.At(pos);
		if (decodedSwitch == nullptr || decodedSwitch->step != EDecodedStep::LevelSwitch ||
		    !SlotValue(loop, decodedSwitch->value, &step.value, true))
			return false;
		step.step = EDecodedStep::Switch;
		step.target = static_cast<uint32_t>(decodedSwitch->after);
		step.firstItem = static_cast<uint32_t>(m_script.m_stepLabels.size());
		step.itemCount = decodedSwitch->itemCount;
		for (const SDecodedSwitchLabel& label : m_script.Labels(*decodedSwitch))
			m_script.m_stepLabels.push_back(label);
		m_script.m_steps.push_back(step);
		pos = decodedSwitch->end;
		return true;
	}

	bool ReadElse(SDecodedStep& step, size_t& pos)
	{
		const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
		if (!offset)
			return false;
		step.step = EDecodedStep::Jump;
		step.target = static_cast<uint32_t>(pos + 1 + *offset);
		m_script.m_steps.push_back(step);
		pos += 3;
		return true;
	}

	// An if or elseif: the Test of its condition. An elseif met in order ends the branch before it: a jump to its
	// end. A failed condition before it goes to its test.
	bool ReadLoopTest(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, SDecodedStep& step, size_t& pos)
	{
		size_t falseTarget = 0;
		size_t condition = 0;
		if (IsDecodedToken(code, EToken::ElseIf))
		{
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
			const std::optional<uint16_t> endOffset = ReadHalfWord(m_stream, pos + 3);
			// A short first offset is read another way by the walker: that elseif is the walker's.
			if (!offset || !endOffset || *offset < 4)
				return false;
			SDecodedStep jump;
			jump.pc = pos;
			jump.step = EDecodedStep::Jump;
			jump.target = static_cast<uint32_t>(pos + 3 + *endOffset);
			m_script.m_steps.push_back(jump);
			walk.elseIfs.emplace_back(pos, LoopStepCount(loop));
			step.elseIf = true;
			falseTarget = pos + 1 + *offset;
			condition = pos + 5;
		}
		else
		{
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
			if (!offset)
				return false;
			falseTarget = pos + 1 + *offset;
			condition = pos + 3;
		}
		if (IsDecodedToken(Peek(condition), EToken::Not))
		{
			step.negated = true;
			++condition;
		}
		const SDecodedStep* statement = m_script.At(condition);
		if (statement == nullptr || statement->step != EDecodedStep::Condition ||
		    !SlotValue(loop, statement->value, &step.value))
			return false;
		step.step = EDecodedStep::Test;
		step.target = static_cast<uint32_t>(falseTarget);
		m_script.m_steps.push_back(step);
		pos = statement->end;
		return true;
	}

	// A decoded statement of the body: an array push, a call of a number program or an assignment to a slot.
	bool ReadLoopStatement(SDecodedLoop* loop, SDecodedStep& step, size_t& pos)
	{
		const SDecodedStep* statement = m_script.At(pos);
		if (statement != nullptr && statement->step == EDecodedStep::FunctionCall)
		{
			// Only a push onto an array parameter, with the assignment that takes its result right behind it.
			const SDecodedStep* taker = ArrayPush(loop, *statement, &step);
			if (taker == nullptr)
				return false;
			m_script.m_steps.push_back(step);
			++loop->pushes;
			pos = taker->end;
			return true;
		}
		if (statement != nullptr && statement->step == EDecodedStep::ScriptCall)
			return ReadLoopCall(loop, *statement, step, pos);
		if (statement == nullptr || statement->step != EDecodedStep::Set || statement->name == 0)
			return false;
		const std::optional<uint32_t> slot = Slot(loop, statement->name);
		if (!slot || !SlotValue(loop, statement->value, &step.value, true))
			return false;
		step.slot = *slot;
		m_script.m_steps.push_back(step);
		pos = statement->end;
		return true;
	}

	// A call with named number arguments: a call of a number program when the loop runs.
	bool ReadLoopCall(SDecodedLoop* loop, const SDecodedStep& statement, SDecodedStep& step, size_t& pos)
	{
		if (statement.itemCount > kMaxNumberItems)
			return false;
		step.step = EDecodedStep::Call;
		step.name = statement.name;
		step.firstItem = static_cast<uint32_t>(m_script.m_stepItems.size());
		step.itemCount = statement.itemCount;
		for (const SDecodedItem& item : m_script.Items(statement))
		{
			SDecodedItem slotted{item.name, {}};
			if (item.name == 0 || !SlotValue(loop, item.value, &slotted.value))
				return false;
			m_script.m_stepItems.push_back(slotted);
		}
		m_script.m_steps.push_back(step);
		++loop->calls;
		pos = statement.end;
		return true;
	}

	// The targets as steps: a failed test that lands on an elseif runs its test, anything else the step run from
	// there (past the body's last step: the end of the pass).
	bool ResolveLoopTargets(SDecodedLoop* loop, const SLoopWalk& walk)
	{
		const auto stepAt = [&walk](size_t target) -> std::optional<uint32_t>
		{
			for (const std::pair<size_t, uint32_t>& step : walk.steps)
			{
				if (step.first == target)
					return step.second;
			}
			return std::nullopt;
		};
		for (SDecodedStep& step : LoopSteps(loop))
		{
			if (step.step == EDecodedStep::Switch)
			{
				const std::span<SDecodedSwitchLabel> labels =
				    std::span<SDecodedSwitchLabel>(m_script.m_stepLabels).subspan(step.firstItem, step.itemCount);
				for (SDecodedSwitchLabel& label : labels)
				{
					const std::optional<uint32_t> body = stepAt(label.body);
					if (!body)
						return false;
					label.body = *body;
				}
				const std::optional<uint32_t> otherwise = stepAt(step.target);
				if (!otherwise)
					return false;
				step.target = *otherwise;
				continue;
			}
			if (step.step != EDecodedStep::Test && step.step != EDecodedStep::Jump)
				continue;
			const size_t target = step.target;
			const auto at = [target](const std::pair<size_t, uint32_t>& from) { return from.first == target; };
			const auto elseIf = std::find_if(walk.elseIfs.begin(), walk.elseIfs.end(), at);
			if (step.step == EDecodedStep::Test && elseIf != walk.elseIfs.end())
			{
				step.target = elseIf->second;
				continue;
			}
			const auto found = std::find_if(walk.steps.begin(), walk.steps.end(), at);
			if (found == walk.steps.end())
				return false;
			step.target = found->second;
		}
		return true;
	}

	// Every branch stays inside the nested loop it starts in, or outside every nested loop (the end of a pass of one,
	// its Repeat, is inside): the walker's loop records follow only its begin and repeat tokens.
	bool BranchesKeepToNestedLoops(SDecodedLoop* loop, const SLoopWalk& walk)
	{
		const std::span<SDecodedStep> steps = LoopSteps(loop);
		for (uint32_t from = 0; from < steps.size(); ++from)
		{
			const auto fits = [&walk, from](uint32_t target)
			{
				for (const std::pair<uint32_t, uint32_t>& inner : walk.nested)
				{
					if ((from > inner.first && from < inner.second) != (target > inner.first && target <= inner.second))
						return false;
				}
				return true;
			};
			const SDecodedStep& step = steps[from];
			if (step.step != EDecodedStep::Test && step.step != EDecodedStep::Jump && step.step != EDecodedStep::Switch)
				continue;
			if (!fits(step.target))
				return false;
			if (step.step != EDecodedStep::Switch)
				continue;
			for (const SDecodedSwitchLabel& label : m_script.StepLabels(step))
			{
				if (!fits(static_cast<uint32_t>(label.body)))
					return false;
			}
		}
		return true;
	}

	// "repeat N" or "repeat <name>" at `pos` and the end of its line, as the walker reads the count: N, or 0 with
	// the name kept as the loop's count name. `after` is set to the end of line.
	std::optional<int32_t> ReadLoopCount(SDecodedLoop* loop, size_t pos, size_t* after)
	{
		*after = pos + 6;
		std::optional<uint32_t> count;
		if (IsDecodedToken(Peek(pos + 1), EToken::Integer))
		{
			count = Word(pos + 1);
			if (!count || static_cast<int32_t>(*count) < 1)
				return std::nullopt;
		}
		else
		{
			const std::optional<uint32_t> name = ParameterName(pos + 1);
			// The count is read after the first pass: the loop must not change it.
			if (!name || *name == 0 || HasSlot(loop, *name))
				return std::nullopt;
			loop->countName = *name;
			count = 0;
			*after = pos + 7;
		}
		if (!EndsLine(*after))
			return std::nullopt;
		return static_cast<int32_t>(*count);
	}

	// The names the loop reads as they were at its start are none it assigns: the arrays, the arrays it pushes
	// onto, and the counts of its nested loops.
	bool LoopKeepsItsInputs(SDecodedLoop* loop, const SLoopWalk& walk)
	{
		const std::span<SDecodedStep> steps = LoopSteps(loop);
		// The arrays the code reads are the parameters as they were at the start: the loop must not assign them.
		for (const uint32_t name : m_script.Arrays(*loop))
		{
			if (HasSlot(loop, name) || name == loop->countName)
				return false;
		}
		// The arrays it pushes onto, and `array`, which holds each push's result, are no slot, array read or count.
		if (loop->pushes != 0)
		{
			std::vector<uint32_t> pushed{kArrayPushArrayKey};
			for (const SDecodedStep& step : steps)
			{
				if (step.step == EDecodedStep::Push &&
				    std::find(pushed.begin(), pushed.end(), step.name) == pushed.end())
					pushed.push_back(step.name);
			}
			if (pushed.size() > kMaxDecodedLoopPushes + 1)
				return false;
			const std::span<const uint32_t> arrays = m_script.Arrays(*loop);
			for (const uint32_t name : pushed)
			{
				if (HasSlot(loop, name) || name == loop->countName ||
				    std::find(arrays.begin(), arrays.end(), name) != arrays.end())
					return false;
				for (const std::pair<uint32_t, uint32_t>& inner : walk.nested)
				{
					const SDecodedValue& innerCount = steps[inner.first].value;
					if (innerCount.kind == EDecodedValue::Parameter && innerCount.word == name)
						return false;
				}
			}
		}
		// Nor the counts of its nested loops, which the walker reads again each time one is entered.
		for (const std::pair<uint32_t, uint32_t>& inner : walk.nested)
		{
			const SDecodedValue& innerCount = steps[inner.first].value;
			if (innerCount.kind == EDecodedValue::Parameter && HasSlot(loop, innerCount.word))
				return false;
		}
		return true;
	}

	// "AddArrayElement array=<x> element=value" (value a number or a name over the loop's slots) followed, past the
	// end of its line, by "x = <array>": the Push step, and the assignment; null for any other call.
	const SDecodedStep* ArrayPush(SDecodedLoop* loop, const SDecodedStep& statement, SDecodedStep* step)
	{
		const std::span<const SDecodedItem> items = m_script.Items(statement);
		if (statement.name != ArrayPushFunctionIndex() || items.size() != 2)
			return nullptr;
		const bool arrayFirst = items[0].name == kArrayPushArrayKey;
		const SDecodedItem& arrayItem = arrayFirst ? items[0] : items[1];
		const SDecodedItem elementItem = arrayFirst ? items[1] : items[0];
		if (arrayItem.name != kArrayPushArrayKey || elementItem.name != kArrayPushElementKey ||
		    arrayItem.value.kind != EDecodedValue::Parameter || arrayItem.value.word == 0 ||
		    arrayItem.value.word == kArrayPushArrayKey)
			return nullptr;
		const SDecodedStep* taker = m_script.At(statement.after);
		if (taker == nullptr || taker->step != EDecodedStep::Set || taker->name != arrayItem.value.word ||
		    taker->value.kind != EDecodedValue::Parameter || taker->value.word != kArrayPushArrayKey)
			return nullptr;
		step->step = EDecodedStep::Push;
		step->name = arrayItem.value.word;
		if (!SlotValue(loop, elementItem.value, &step->value, true))
			return nullptr;
		return taker;
	}

	bool HasSlot(const SDecodedLoop* loop, uint32_t name) const
	{
		const std::vector<uint32_t>& names = m_script.m_loopSlots;
		return std::find(names.begin() + loop->firstSlot, names.end(), name) != names.end();
	}

	// The index of array parameter `name` among the loop's arrays, added on first use.
	std::optional<uint32_t> ArrayOf(SDecodedLoop* loop, uint32_t name)
	{
		std::vector<uint32_t>& names = m_script.m_loopArrays;
		for (size_t i = loop->firstArray; i < names.size(); ++i)
		{
			if (names[i] == name)
				return static_cast<uint32_t>(i - loop->firstArray);
		}
		if (names.size() - loop->firstArray >= kMaxDecodedLoopArrays)
			return std::nullopt;
		names.push_back(name);
		++loop->arrayCount;
		return static_cast<uint32_t>(names.size() - 1 - loop->firstArray);
	}

	// The slot of parameter `name` in the number program, added on first use.
	std::optional<uint32_t> NumberSlot(uint32_t name)
	{
		std::vector<uint32_t>& names = m_script.m_numberSlots;
		const auto found = std::find(names.begin(), names.end(), name);
		if (found != names.end())
			return static_cast<uint32_t>(found - names.begin());
		if (names.size() >= kMaxNumberSlots)
			return std::nullopt;
		names.push_back(name);
		return static_cast<uint32_t>(names.size() - 1);
	}

	// A number value of the program with parameters turned into slots (a name value is no number).
	bool NumberValue(const SDecodedValue& value, SDecodedValue* out)
	{
		return Slotted(
		    value, out, [this](uint32_t name) { return NumberSlot(name); },
		    [](uint32_t) { return std::optional<uint32_t>(); });
	}

	// A call's arguments or a return's values: named numbers only.
	bool NumberItems(const SDecodedStep& statement, SDecodedStep* op)
	{
		if (statement.itemCount > kMaxNumberItems)
			return false;
		op->firstItem = static_cast<uint32_t>(m_script.m_stepItems.size());
		op->itemCount = statement.itemCount;
		for (const SDecodedItem& item : m_script.Items(statement))
		{
			SDecodedItem slotted{item.name, {}};
			if (item.name == 0 || !NumberValue(item.value, &slotted.value))
				return false;
			m_script.m_stepItems.push_back(slotted);
		}
		return true;
	}

	// The slot of parameter `name` in the loop being read, added on first use.
	std::optional<uint32_t> Slot(const SDecodedLoop* loop, uint32_t name)
	{
		std::vector<uint32_t>& names = m_script.m_loopSlots;
		for (size_t i = loop->firstSlot; i < names.size(); ++i)
		{
			if (names[i] == name)
				return static_cast<uint32_t>(i - loop->firstSlot);
		}
		if (names.size() - loop->firstSlot >= kMaxDecodedLoopSlots)
			return std::nullopt;
		names.push_back(name);
		return static_cast<uint32_t>(names.size() - 1 - loop->firstSlot);
	}

	// A statement's value with parameters turned into slots and arrays into the loop's; numbers only (a name value is
	// no number).
	bool SlotValue(SDecodedLoop* loop, const SDecodedValue& value, SDecodedValue* out, bool names = false)
	{
		// A name constant is a value of an assignment or a switch, never an operand.
		if (names && value.kind == EDecodedValue::Name)
		{
			*out = value;
			return true;
		}
		return Slotted(
		    value, out, [this, loop](uint32_t name) { return Slot(loop, name); },
		    [this, loop](uint32_t name) { return ArrayOf(loop, name); });
	}

	// A number value with every parameter replaced by the slot `slotOf` gives its name, and every array read by the
	// array `arrayOf` gives; false for a value that is no number, a member read, or a name without a slot or array.
	template <typename SlotOf, typename ArrayOf>
	bool Slotted(const SDecodedValue& value, SDecodedValue* out, SlotOf slotOf, ArrayOf arrayOf)
	{
		*out = value;
		switch (value.kind)
		{
		case EDecodedValue::Integer:
		case EDecodedValue::Float:
			return true;
		case EDecodedValue::Parameter:
		{
			const std::optional<uint32_t> slot = slotOf(value.word);
			out->word = slot.value_or(0);
			return slot.has_value();
		}
		case EDecodedValue::Expression:
		{
			out->firstCode = static_cast<uint32_t>(m_script.m_code.size());
			for (uint32_t i = 0; i < value.codeCount; ++i)
			{
				SDecodedCode step = m_script.m_code[value.firstCode + i];
				if (step.op == EDecodedOp::Member)
					return false;
				if (step.op == EDecodedOp::Element)
				{
					const std::optional<uint32_t> array = arrayOf(step.word);
					const std::optional<uint32_t> index =
					    step.token != 0 ? slotOf(step.member) : std::optional<uint32_t>(step.member);
					if (!array || !index)
						return false;
					step.word = *array;
					step.member = *index;
				}
				if (step.op == EDecodedOp::Parameter)
				{
					const std::optional<uint32_t> slot = slotOf(step.word);
					if (!slot)
						return false;
					step.word = *slot;
				}
				m_script.m_code.push_back(step);
			}
			return true;
		}
		default:
			return false;
		}
	}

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

	bool ReadStatement(size_t pos, SDecodedStep* statement)
	{
		const uint8_t code = Peek(pos);
		if (IsDecodedToken(code, EToken::OpenParenth))
		{
			statement->step = EDecodedStep::Condition;
			const std::optional<size_t> end = Expression(pos, &statement->value);
			if (!end)
				return false;
			statement->end = *end;
			return true;
		}
		if (IsDecodedToken(code, EToken::Return))
		{
			statement->step = EDecodedStep::LevelReturn;
			return ItemsOf(pos + 1, false, statement);
		}
		if (IsDecodedToken(code, EToken::FunctionCall))
		{
			const std::optional<uint32_t> index = Word(pos);
			if (!index)
				return false;
			statement->step = EDecodedStep::FunctionCall;
			statement->name = *index;
			return ItemsOf(pos + 5, false, statement);
		}
		if (!IsDecodedToken(code, EToken::Name))
			return false;
		const std::optional<uint32_t> name = Word(pos);
		if (!name)
			return false;
		statement->name = *name;
		const size_t next = pos + 5;
		if (IsDecodedToken(Peek(next), EToken::Colon))
			return false;
		if (!IsDecodedToken(Peek(next), EToken::Equals))
		{
			statement->step = EDecodedStep::ScriptCall;
			return ItemsOf(next, false, statement);
		}
		const size_t valuePos = next + 1;
		if (IsDecodedToken(Peek(valuePos), EToken::StartStruct))
		{
			statement->step = EDecodedStep::SetStructure;
			return ItemsOf(valuePos + 1, true, statement);
		}
		// "name = (<name> + {items})": a structure literal merged into the parameter itself.
		if (IsDecodedToken(Peek(valuePos), EToken::OpenParenth) && ParameterName(valuePos + 1) == *name &&
		    IsDecodedToken(Peek(valuePos + 7), EToken::Add) && IsDecodedToken(Peek(valuePos + 8), EToken::StartStruct))
		{
			statement->step = EDecodedStep::Merge;
			if (ItemsOf(valuePos + 9, true, statement) && IsDecodedToken(Peek(statement->end), EToken::CloseParenth))
			{
				++statement->end;
				return true;
			}
			return false;
		}
		statement->step = EDecodedStep::Set;
		const std::optional<size_t> end = Value(valuePos, &statement->value);
		if (!end)
			return false;
		statement->end = *end;
		return true;
	}

	bool ItemsOf(size_t pos, bool literal, SDecodedStep* statement)
	{
		std::vector<SDecodedItem> items;
		const std::optional<size_t> end = Items(pos, literal, items);
		if (!end)
			return false;
		statement->firstItem = static_cast<uint32_t>(m_script.m_items.size());
		statement->itemCount = static_cast<uint32_t>(items.size());
		m_script.m_items.insert(m_script.m_items.end(), items.begin(), items.end());
		statement->end = *end;
		return true;
	}

	// The items of an argument list (up to, not over, its end of line) or of a structure literal from after its "{"
	// (to after its "}", end-of-line tokens passed over anywhere), as the walker's argument reader reads them, into
	// `items`. The items of a structure literal nested in them are stored first, as one run of their own.
	std::optional<size_t> Items(size_t pos, bool literal, std::vector<SDecodedItem>& items)
	{
		for (;;)
		{
			if (literal)
				pos = SkipEndOfLines(m_stream, pos);
			const uint8_t code = Peek(pos);
			if (literal && IsDecodedToken(code, EToken::EndStruct))
				return pos + 1;
			if (!literal && (IsDecodedToken(code, EToken::EndOfLine) ||
			                 (IsDecodedToken(code, EToken::EndOfLineNumber) && CanSkipToken(m_stream, pos))))
				return pos;
			SDecodedItem item;
			switch (static_cast<EToken>(code))
			{
			case EToken::Comma:
				++pos;
				continue;
			case EToken::Name:
			{
				const std::optional<uint32_t> name = Word(pos);
				if (!name)
					return std::nullopt;
				size_t after = pos + 5;
				if (literal)
					after = SkipEndOfLines(m_stream, after);
				if (!IsDecodedToken(Peek(after), EToken::Equals))
				{
					item.value = SDecodedValue{EDecodedValue::Name, *name};
					pos += 5;
					break;
				}
				item.name = *name;
				size_t valuePos = after + 1;
				if (literal)
					valuePos = SkipEndOfLines(m_stream, valuePos);
				const std::optional<size_t> end = Value(valuePos, &item.value);
				if (!end)
					return std::nullopt;
				pos = *end;
				break;
			}
			case EToken::Integer:
			case EToken::Float:
			case EToken::String:
			case EToken::Arg:
			{
				const std::optional<size_t> end = Value(pos, &item.value);
				if (!end || item.value.kind == EDecodedValue::Expression)
					return std::nullopt;
				pos = *end;
				break;
			}
			default:
				return std::nullopt;
			}
			items.push_back(item);
		}
	}

	// A number, a name, "<name>", a parenthesised expression or a structure literal; the position after it.
	std::optional<size_t> Value(size_t pos, SDecodedValue* value)
	{
		const uint8_t code = Peek(pos);
		if (IsDecodedToken(code, EToken::OpenParenth))
			return Expression(pos, value);
		if (IsDecodedToken(code, EToken::StartStruct))
		{
			// Far fewer levels than the walker's reader allows, so it never refuses one decoded here.
			if (m_literalDepth >= kMaxDecodedLiteralDepth)
				return std::nullopt;
			std::vector<SDecodedItem> items;
			++m_literalDepth;
			const std::optional<size_t> end = Items(pos + 1, true, items);
			--m_literalDepth;
			if (!end)
				return std::nullopt;
			value->kind = EDecodedValue::Structure;
			value->firstCode = static_cast<uint32_t>(m_script.m_items.size());
			value->codeCount = static_cast<uint32_t>(items.size());
			m_script.m_items.insert(m_script.m_items.end(), items.begin(), items.end());
			return end;
		}
		if (IsDecodedToken(code, EToken::Arg))
		{
			const std::optional<uint32_t> name = ParameterName(pos);
			if (!name)
				return std::nullopt;
			*value = SDecodedValue{EDecodedValue::Parameter, *name};
			return pos + 6;
		}
		if (IsDecodedToken(code, EToken::String))
		{
			// As the walker reads a string token: its text up to the first zero byte, never past its byte count.
			if (!CanSkipToken(m_stream, pos))
				return std::nullopt;
			const uint32_t count = LoadWord(m_stream.data() + pos + 1);
			const auto* bytes = reinterpret_cast<const char*>(m_stream.data() + pos + 5);
			const size_t length = static_cast<size_t>(std::find(bytes, bytes + count, '\0') - bytes);
			std::vector<char>& texts = m_script.m_texts;
			*value = SDecodedValue{EDecodedValue::String, 0, static_cast<uint32_t>(texts.size()),
			                       static_cast<uint32_t>(length)};
			texts.insert(texts.end(), bytes, bytes + length);
			texts.push_back('\0');
			return SkipToken(m_stream, pos);
		}
		EDecodedValue kind = EDecodedValue::None;
		if (IsDecodedToken(code, EToken::Integer))
			kind = EDecodedValue::Integer;
		else if (IsDecodedToken(code, EToken::Float))
			kind = EDecodedValue::Float;
		else if (IsDecodedToken(code, EToken::Name))
			kind = EDecodedValue::Name;
		if (kind == EDecodedValue::None)
			return std::nullopt;
		const std::optional<uint32_t> word = Word(pos);
		if (!word)
			return std::nullopt;
		*value = SDecodedValue{kind, *word};
		return pos + 5;
	}

	void Emit(SDecodedCode code) { m_script.m_code.push_back(code); }

	// From "[" after "<array>": "[" then an integer or "<name>" then "]"; the position after "]".
	std::optional<size_t> Element(size_t pos, uint32_t array)
	{
		++pos;
		if (IsDecodedToken(Peek(pos), EToken::Integer))
		{
			const std::optional<uint32_t> index = Word(pos);
			if (!index)
				return std::nullopt;
			Emit({EDecodedOp::Element, 0, array, *index});
			pos += 5;
		}
		else
		{
			const std::optional<uint32_t> index = ParameterName(pos);
			if (!index)
				return std::nullopt;
			Emit({EDecodedOp::Element, 1, array, *index});
			pos += 6;
		}
		if (!IsDecodedToken(Peek(pos), EToken::EndArray))
			return std::nullopt;
		return pos + 1;
	}

	// From "(": postfix code in the order the walker's operator-precedence evaluation applies the operators.
	// Operands are numbers, "<name>" and "<name>.member"; anything else (names, texts, literals, jumps, line ends,
	// a number where an operator belongs) leaves the expression to the walker.
	std::optional<size_t> Expression(size_t pos, SDecodedValue* value)
	{
		if (!IsDecodedToken(Peek(pos), EToken::OpenParenth))
			return std::nullopt;
		value->kind = EDecodedValue::Expression;
		value->firstCode = static_cast<uint32_t>(m_script.m_code.size());
		// Pending operators; 0 marks an open parenthesis.
		std::vector<uint8_t> pending;
		uint32_t operands = 0;
		uint32_t operators = 0;
		bool expectOperand = true;
		++pos;
		for (;;)
		{
			if (operands > kMaxDecodedOperands || operators > kMaxDecodedOperands)
				return std::nullopt;
			const uint8_t code = Peek(pos);
			if (expectOperand)
			{
				if (IsDecodedToken(code, EToken::Integer) || IsDecodedToken(code, EToken::Float))
				{
					const std::optional<uint32_t> word = Word(pos);
					if (!word)
						return std::nullopt;
					Emit(
					    {IsDecodedToken(code, EToken::Integer) ? EDecodedOp::Integer : EDecodedOp::Float, 0, *word, 0});
					pos += 5;
				}
				else if (IsDecodedToken(code, EToken::Arg))
				{
					const std::optional<uint32_t> name = ParameterName(pos);
					if (!name)
						return std::nullopt;
					pos += 6;
					if (IsDecodedToken(Peek(pos), EToken::Dot))
					{
						const std::optional<uint32_t> member =
						    IsDecodedToken(Peek(pos + 1), EToken::Name) ? Word(pos + 1) : std::nullopt;
						if (!member)
							return std::nullopt;
						pos += 6;
						SDecodedCode step{EDecodedOp::Member, 0, *name, *member};
						// "<name>.member.inner": a member of a structure member.
						if (IsDecodedToken(Peek(pos), EToken::Dot))
						{
							const std::optional<uint32_t> inner =
							    IsDecodedToken(Peek(pos + 1), EToken::Name) ? Word(pos + 1) : std::nullopt;
							if (!inner)
								return std::nullopt;
							pos += 6;
							step.token = 1;
							step.inner = *inner;
						}
						Emit(step);
					}
					else if (IsDecodedToken(Peek(pos), EToken::StartArray))
					{
						// "<name>[index]" with a constant or "<name>" index: the walker's index operator, which binds
						// before every other, over the array parameter (its "]" is passed over).
						const std::optional<size_t> end = Element(pos, *name);
						if (!end)
							return std::nullopt;
						pos = *end;
					}
					else
					{
						Emit({EDecodedOp::Parameter, 0, *name, 0});
					}
					// A third member, or an index of a member, is the walker's.
					if (IsDecodedToken(Peek(pos), EToken::Dot) || IsDecodedToken(Peek(pos), EToken::StartArray))
						return std::nullopt;
				}
				else if (IsDecodedToken(code, EToken::Name))
				{
					// A name: the walker's operand unless it is a script function's (checked when run).
					const std::optional<uint32_t> word = Word(pos);
					if (!word)
						return std::nullopt;
					Emit({EDecodedOp::Name, 0, *word, 0});
					pos += 5;
				}
				else if (IsDecodedToken(code, EToken::OpenParenth))
				{
					pending.push_back(0);
					++pos;
					continue;
				}
				else
				{
					return std::nullopt;
				}
				++operands;
				expectOperand = false;
				continue;
			}
			if (IsDecodedOperator(code))
			{
				const int precedence = CExpressionEvaluator::Precedence(code);
				while (!pending.empty() && pending.back() != 0 &&
				       (pending.back() == code || precedence <= CExpressionEvaluator::Precedence(pending.back())))
				{
					Emit({EDecodedOp::Operator, pending.back(), 0, 0});
					pending.pop_back();
				}
				pending.push_back(code);
				++operators;
				++pos;
				expectOperand = true;
				continue;
			}
			if (!IsDecodedToken(code, EToken::CloseParenth))
				return std::nullopt;
			++pos;
			while (!pending.empty() && pending.back() != 0)
			{
				Emit({EDecodedOp::Operator, pending.back(), 0, 0});
				pending.pop_back();
			}
			if (pending.empty())
				break;
			pending.pop_back();
		}
		if (operands != operators + 1)
			return std::nullopt;
		value->codeCount = static_cast<uint32_t>(m_script.m_code.size()) - value->firstCode;
		return pos;
	}

	static constexpr int kMaxDecodedLiteralDepth = 8;

	TokenBytes m_stream;
	CDecodedScript& m_script;
	int m_literalDepth = 0;
};

CDecodedScript::CDecodedScript(TokenBytes stream)
    : m_index(stream.size(), 0), m_streamData(stream.data()), m_streamSize(stream.size())
{
	CDecoder decoder(stream, *this);
	m_hasDefaults = decoder.Defaults(&m_defaults);
	if (!m_hasDefaults)
	{
		m_items.clear();
		m_code.clear();
	}
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
		decoder.Statement(pos);
	FindLeaf(stream);
	{
		const size_t code = m_code.size();
		m_numberProgram = decoder.NumberProgram();
		if (!m_numberProgram)
		{
			m_code.resize(code);
			m_steps.clear();
			m_stepItems.clear();
			m_numberSlots.clear();
			m_numberFirstStep = 0;
			m_numberStepCount = 0;
			m_numberBodyStart = 0;
		}
	}
	// Switches and the tests of ifs read the statements decoded above; loops read all of them.
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
	{
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::Switch))
			decoder.Switch(pos);
		else if (IsDecodedToken(code, EToken::If) || IsDecodedToken(code, EToken::ElseIf))
			decoder.If(pos);
		else if (IsDecodedToken(code, EToken::Else) || IsDecodedToken(code, EToken::ShortJump))
			decoder.Jump(pos);
	}
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
	{
		if (IsDecodedToken(PeekCode(stream, pos), EToken::Begin))
			decoder.Loop(pos);
	}
	// The loops that are no slot program run on the level: their begin, repeat and break tokens are level steps (read
	// after the slot loops, which read the tokens themselves).
	std::vector<size_t> begins;
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
	{
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::Begin))
		{
			begins.push_back(pos);
			if (LoopAt(pos) == nullptr)
				decoder.Begin(pos);
		}
		else if (IsDecodedToken(code, EToken::Repeat))
		{
			decoder.Repeat(pos, begins.empty() ? SIZE_MAX : begins.back());
			if (!begins.empty())
				begins.pop_back();
		}
		else if (IsDecodedToken(code, EToken::Break))
			decoder.Break(pos);
	}
	FindBranchingLeaf(stream);
}

void CDecodedScript::FindLeaf(TokenBytes stream)
{
	if (!m_hasDefaults)
		return;
	size_t pos = m_defaults.end;
	for (;;)
	{
		if (!SkipLineEnds(stream, pos))
			break;
		const uint8_t code = PeekCode(stream, pos);
		const SDecodedStep* statement = At(pos);
		if (IsDecodedToken(code, EToken::EndScript) || (IsDecodedToken(code, EToken::Return) && statement != nullptr))
		{
			m_leaf = true;
			m_leafEnd = pos;
			return;
		}
		if (statement == nullptr ||
		    (statement->step != EDecodedStep::Set && statement->step != EDecodedStep::SetStructure))
			break;
		m_leafAssignments.push_back(pos);
		pos = statement->end;
	}
	m_leafAssignments.clear();
}

void CDecodedScript::FindBranchingLeaf(TokenBytes stream)
{
	if (m_leaf || !m_hasDefaults || m_defaults.itemCount != 0)
		return;
	// Read in stream order: every token of the body must be a line end, an endif, a decoded test, a jump the walker
	// takes straight, a decoded return or the endscript that ends it.
	bool tested = false;
	size_t pos = m_defaults.end;
	for (;;)
	{
		if (!SkipLineEnds(stream, pos))
			return;
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::EndIf))
		{
			++pos;
			continue;
		}
		if (IsDecodedToken(code, EToken::EndScript))
			break;
		const SDecodedStep* step = At(pos);
		if (step == nullptr || step->end <= pos)
			return;
		switch (step->step)
		{
		case EDecodedStep::LevelIf:
			// An elseif met after its branch jumps to the end of its chain, which must be inside the stream.
			if (step->elseIf && step->target == 0)
				return;
			tested = true;
			break;
		case EDecodedStep::LevelJump:
		case EDecodedStep::LevelReturn:
			break;
		default:
			return;
		}
		pos = step->end;
	}
	m_branchingLeaf = tested;
}

const SDecodedLoop* CDecodedScript::LoopAt(size_t pc) const
{
	// Loops are stored in stream order.
	const auto found = std::lower_bound(m_loops.begin(), m_loops.end(), pc,
	                                    [](const SDecodedLoop& loop, size_t at) { return loop.begin < at; });
	return found != m_loops.end() && found->begin == pc ? &*found : nullptr;
}

namespace
{

// Applies operator `token` to two numbers into `left`, as the walker's operator table does; false for an operator
// error or a result that is no number.
bool ApplyNumberOperator(uint8_t token, SDecodedNumber& left, const SDecodedNumber& right)
{
	if (left.type == ESymbolType::Integer && right.type == ESymbolType::Integer && IsIntegerFormOperator(token))
	{
		left.value = UValue::FromChecksum(ApplyIntegerOperator(token, left.value.checksum, right.value.checksum));
		return true;
	}
	CComponent a;
	a.SetType(left.type);
	a.value = left.value;
	CComponent b;
	b.SetType(right.type);
	b.value = right.value;
	CComponent result;
	const char* error = detail::ApplyOperator(token, a, b, &result);
	if (error != nullptr || !IsNumber(result.GetType()))
	{
		result.ClearValue();
		return false;
	}
	left = {result.GetType(), result.value};
	return true;
}

// Whether a parameter is a name that names no global: the walker reads the operand "<name>" of such a parameter as
// the name itself (a global's name would read as the global's value).
bool IsPlainName(const CComponent& parameter)
{
	return parameter.GetType() == ESymbolType::Name && ResolveSymbol(parameter.value.checksum) == nullptr;
}

// Whether a name in an expression is the name of a script function, as the walker resolves it there.
bool NamesScriptFunction(uint32_t name)
{
	const CSymbolTableEntry* symbol = ResolveSymbol(name);
	return symbol != nullptr && symbol->GetType() == ESymbolType::ScriptFunction;
}

// Runs postfix code whose Parameter and Member steps `operand` answers (false: the walker computes it).
template <typename Operand> bool EvaluateCode(std::span<const SDecodedCode> code, Operand operand, SDecodedNumber* out)
{
	SDecodedNumber stack[kMaxDecodedOperands + 1];
	int top = 0;
	for (const SDecodedCode& step : code)
	{
		switch (step.op)
		{
		case EDecodedOp::Integer:
			stack[top++] = {ESymbolType::Integer, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Float:
			stack[top++] = {ESymbolType::Float, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Name:
			// The walker calls a script function of that name where it stands, with the arguments after it.
			if (NamesScriptFunction(step.word))
				return false;
			stack[top++] = {ESymbolType::Name, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Parameter:
		case EDecodedOp::Member:
		case EDecodedOp::Element:
			if (!operand(step, &stack[top]))
				return false;
			++top;
			break;
		case EDecodedOp::Operator:
		{
			--top;
			if (!ApplyNumberOperator(step.token, stack[top - 1], stack[top]))
				return false;
			break;
		}
		}
	}
	if (top != 1)
		return false;
	*out = stack[0];
	return true;
}

} // namespace

bool EvaluateDecoded(std::span<const SDecodedCode> code, const CStruct* params, CComponent* out)
{
	// Most expressions are one operator of the integer form over two integer constants, parameters or members of
	// structure parameters: computed here, as the operator table does, with one lookup per parameter.
	if (code.size() == 3 && code[2].op == EDecodedOp::Operator && IsIntegerFormOperator(code[2].token) &&
	    params != nullptr)
	{
		uint32_t operands[2];
		int found = 0;
		for (; found < 2; ++found)
		{
			const SDecodedCode& step = code[static_cast<size_t>(found)];
			if (step.op == EDecodedOp::Integer)
			{
				operands[found] = step.word;
				continue;
			}
			if (step.op != EDecodedOp::Parameter && (step.op != EDecodedOp::Member || step.token != 0))
				break;
			const CComponent* parameter = params->FindNamedComponent(step.word);
			// "<name>.member": a member of a structure parameter, as the code runner reads it.
			if (step.op == EDecodedOp::Member)
				parameter = parameter != nullptr && IsStructureType(parameter->GetType()) &&
				                    parameter->value.structure != nullptr
				                ? parameter->value.structure->FindNamedComponent(step.member)
				                : nullptr;
			if (parameter == nullptr || parameter->GetType() != ESymbolType::Integer)
				break;
			operands[found] = parameter->value.checksum;
		}
		if (found == 2)
		{
			out->SetType(ESymbolType::Integer);
			out->value = UValue::FromChecksum(ApplyIntegerOperator(code[2].token, operands[0], operands[1]));
			return true;
		}
	}
	const auto operand = [params](const SDecodedCode& step, SDecodedNumber* number)
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(step.word) : nullptr;
		if (step.op == EDecodedOp::Element)
		{
			// Only an integer index inside an array of numbers or names; the walker reports every other case.
			if (parameter == nullptr || !IsArrayType(parameter->GetType()) || parameter->value.array == nullptr)
				return false;
			uint32_t index = step.member;
			if (step.token != 0)
			{
				const CComponent* held = params->FindNamedComponent(step.member);
				if (held == nullptr || held->GetType() != ESymbolType::Integer)
					return false;
				index = held->value.checksum;
			}
			const CArray* array = parameter->value.array;
			// An element of an array of names is a name operand (the index operator reads it as it is).
			if (index >= array->GetSize() || (!IsNumber(array->GetType()) && array->GetType() != ESymbolType::Name))
				return false;
			*number = {array->GetType(), array->GetData()[index]};
			return true;
		}
		if (step.op == EDecodedOp::Member)
		{
			if (parameter == nullptr || !IsStructureType(parameter->GetType()) || parameter->value.structure == nullptr)
				return false;
			parameter = parameter->value.structure->FindNamedComponent(step.member);
			if (step.token != 0)
			{
				if (parameter == nullptr || !IsStructureType(parameter->GetType()) ||
				    parameter->value.structure == nullptr)
					return false;
				parameter = parameter->value.structure->FindNamedComponent(step.inner);
			}
		}
		// A name is an operand too (an operator over it gives what the operator table gives), unless it is the
		// name of a global, whose value the walker reads in its place.
		if (parameter == nullptr ||
		    (!IsNumber(parameter->GetType()) && (step.op != EDecodedOp::Parameter || !IsPlainName(*parameter))))
			return false;
		*number = {parameter->GetType(), parameter->value};
		return true;
	};
	SDecodedNumber result;
	if (!EvaluateCode(code, operand, &result))
		return false;
	out->SetType(result.type);
	out->value = result.value;
	return true;
}

bool EvaluateDecodedSlots(std::span<const SDecodedCode> code, const SDecodedNumber* slots, SDecodedNumber* out,
                          const CArray* const* arrays)
{
	const auto operand = [slots, arrays](const SDecodedCode& step, SDecodedNumber* number)
	{
		if (step.op == EDecodedOp::Element)
		{
			// As EvaluateDecoded reads an element: an integer index inside an array of numbers or names.
			if (arrays == nullptr)
				return false;
			const CArray* array = arrays[step.word];
			uint32_t index = step.member;
			if (step.token != 0)
			{
				if (slots[step.member].type != ESymbolType::Integer)
					return false;
				index = slots[step.member].value.checksum;
			}
			// An element of an array of names is a name operand (the index operator reads it as it is).
			if (index >= array->GetSize() || (!IsNumber(array->GetType()) && array->GetType() != ESymbolType::Name))
				return false;
			*number = {array->GetType(), array->GetData()[index]};
			return true;
		}
		// A slot may hold a name, which an operator reads as the operator table does when it names no global.
		*number = slots[step.word];
		return step.op == EDecodedOp::Parameter &&
		       (IsNumber(number->type) ||
		        (number->type == ESymbolType::Name && ResolveSymbol(number->value.checksum) == nullptr));
	};
	return EvaluateCode(code, operand, out);
}

namespace
{

// The array parameter a lone element read "(<name>[index])" reads, and the index, when the index operator would
// read it without an error: an integer index inside an array parameter. Null otherwise.
const CArray* ElementArray(const SDecodedCode& step, const CStruct* params, uint32_t* index)
{
	const CComponent* parameter = params != nullptr ? params->FindNamedComponent(step.word) : nullptr;
	if (parameter == nullptr || !IsArrayType(parameter->GetType()) || parameter->value.array == nullptr)
		return nullptr;
	*index = step.member;
	if (step.token != 0)
	{
		const CComponent* held = params->FindNamedComponent(step.member);
		if (held == nullptr || held->GetType() != ESymbolType::Integer)
			return nullptr;
		*index = held->value.checksum;
	}
	// A negative index is a large one here.
	return *index < parameter->value.array->GetSize() ? parameter->value.array : nullptr;
}

// Whether `code` is one element read and nothing else.
bool IsLoneElement(std::span<const SDecodedCode> code) { return code.size() == 1 && code[0].op == EDecodedOp::Element; }

} // namespace

bool ReadDecodedElement(const SDecodedCode& step, const CStruct* params, CComponent* out)
{
	uint32_t index = 0;
	const CArray* array = ElementArray(step, params, &index);
	if (array == nullptr)
		return false;
	// The walker's index operator reads an element of the parameter's array through a view of it, so a structure or
	// array element is a view too; the expression's result is then made a copy of its own.
	GetArrayElementComponent(array, index, out, true);
	switch (out->GetType())
	{
	case ESymbolType::None:
		return false;
	case ESymbolType::BorrowedStructure:
	{
		auto* copy = new CStruct;
		if (out->value.structure != nullptr)
			copy->CopyFrom(out->value.structure);
		out->SetType(ESymbolType::Structure);
		out->value = UValue::FromPointer(copy);
		break;
	}
	case ESymbolType::BorrowedArray:
	{
		auto* copy = new CArray;
		if (out->value.array != nullptr)
			CopyArray(copy, out->value.array, false);
		out->SetType(ESymbolType::Array);
		out->value = UValue::FromPointer(copy);
		break;
	}
	default:
		break;
	}
	out->size = 0;
	return true;
}

bool ComputeDecodedValue(const CDecodedScript& script, const SDecodedValue& value, const CStruct* params,
                         CComponent* out)
{
	switch (value.kind)
	{
	case EDecodedValue::Integer:
		out->typeByte = TypeByte(ESymbolType::Integer);
		out->value = UValue::FromChecksum(value.word);
		return true;
	case EDecodedValue::Float:
		out->typeByte = TypeByte(ESymbolType::Float);
		out->value = UValue::FromChecksum(value.word);
		return true;
	case EDecodedValue::Name:
		out->typeByte = TypeByte(ESymbolType::Name);
		out->value = UValue::FromChecksum(value.word);
		return true;
	case EDecodedValue::Parameter:
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(value.word) : nullptr;
		if (parameter == nullptr)
			return true;
		const ESymbolType type = parameter->GetType();
		if (!IsNumber(type) && type != ESymbolType::Name)
			return false;
		// What CopyComponent leaves in an empty component for a number or name: the value itself, no size.
		out->name = parameter->name;
		out->typeByte = TypeByte(type);
		out->value = parameter->value;
		out->size = 0;
		return true;
	}
	case EDecodedValue::Expression:
	{
		const std::span<const SDecodedCode> code = script.Code(value);
		if (IsLoneElement(code))
		{
			// An element of an array of names is a name, which owns nothing either.
			uint32_t index = 0;
			const CArray* array = ElementArray(code[0], params, &index);
			if (array == nullptr || array->GetType() != ESymbolType::Name)
				return EvaluateDecoded(code, params, out);
			out->typeByte = TypeByte(ESymbolType::Name);
			out->value = array->GetData()[index];
			out->size = 0;
			return true;
		}
		if (!EvaluateDecoded(code, params, out))
			return false;
		out->size = 0;
		return true;
	}
	case EDecodedValue::None:
	case EDecodedValue::Structure:
	case EDecodedValue::String:
		break;
	}
	return false;
}

bool AddDecodedItem(const CDecodedScript& script, CStruct* target, const SDecodedItem& item, const CStruct* params)
{
	// The values most arguments are, added straight from their source (as ComputeDecodedValue reads them).
	switch (item.value.kind)
	{
	case EDecodedValue::Integer:
		target->AddValue(item.name, TypeByte(ESymbolType::Integer), UValue::FromChecksum(item.value.word), 0);
		return true;
	case EDecodedValue::Parameter:
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(item.value.word) : nullptr;
		if (parameter == nullptr)
			return true;
		const ESymbolType type = parameter->GetType();
		// An unnamed structure's components are merged into the items by the walker: that is the walker's.
		if (IsStructureType(type) && item.name != 0)
		{
			// A copy, made before the add, which may replace the parameter itself when `target` is `params`.
			auto* copy = new CStruct;
			if (parameter->value.structure != nullptr)
				copy->CopyFrom(parameter->value.structure);
			target->AddValue(item.name, TypeByte(ESymbolType::Structure), UValue::FromPointer(copy), 0);
			return true;
		}
		if (IsArrayType(type) && item.name != 0)
		{
			auto* copy = new CArray;
			if (parameter->value.array != nullptr)
				CopyArray(copy, parameter->value.array, false);
			target->AddValue(item.name, TypeByte(ESymbolType::Array), UValue::FromPointer(copy), 0);
			return true;
		}
		if (type == ESymbolType::String)
		{
			// A copy of the text, made before the add, which may replace the parameter itself.
			target->AddValue(item.name, TypeByte(type), UValue::FromPointer(CopyString(parameter->value.string)), 0);
			return true;
		}
		if (!IsNumber(type) && type != ESymbolType::Name)
			return false;
		// Read before the add, which may replace the parameter itself when `target` is `params`.
		const UValue value = parameter->value;
		target->AddValue(item.name, TypeByte(type), value, 0);
		return true;
	}
	case EDecodedValue::String:
		target->AddValue(item.name, TypeByte(ESymbolType::String),
		                 UValue::FromPointer(CopyString(script.Text(item.value))), 0);
		return true;
	case EDecodedValue::Structure:
	{
		auto* structure = new CStruct;
		for (const SDecodedItem& inner : script.LiteralItems(item.value))
		{
			if (!AddDecodedItem(script, structure, inner, params))
			{
				delete structure;
				return false;
			}
		}
		target->AddValue(item.name, TypeByte(ESymbolType::Structure), UValue::FromPointer(structure), 0);
		return true;
	}
	case EDecodedValue::Expression:
	{
		// "name=(<array>[index])" of an array of any type: the element, read (as a copy) before the add, which may
		// replace the array itself when `target` is `params`. An unnamed structure or array is merged by the walker.
		const std::span<const SDecodedCode> code = script.Code(item.value);
		if (item.name == 0 || !IsLoneElement(code))
			break;
		CComponent element;
		if (!ReadDecodedElement(code[0], params, &element))
			return false;
		target->AddValue(item.name, element.typeByte, element.value, 0);
		return true;
	}
	default:
		break;
	}
	CComponent value;
	if (!ComputeDecodedValue(script, item.value, params, &value))
		return false;
	if (value.GetType() != ESymbolType::None)
		target->AddValue(item.name, value.typeByte, value.value, value.size);
	return true;
}

bool AddDecodedItems(const CDecodedScript& script, const SDecodedStep& statement, CStruct* target,
                     const CStruct* params, bool* borrowed)
{
	const std::span<const SDecodedItem> items = script.Items(statement);
	// A view is no Structure: a later item of the same name would not replace it as it replaces a copy, so a name
	// given twice gets copies.
	const auto namedOnce = [items](uint32_t name)
	{
		return std::count_if(items.begin(), items.end(),
		                     [name](const SDecodedItem& other) { return other.name == name; }) == 1;
	};
	for (const SDecodedItem& item : items)
	{
		if (borrowed != nullptr && item.name != 0 && item.value.kind == EDecodedValue::Parameter && params != nullptr &&
		    namedOnce(item.name))
		{
			// A view the caller holds itself is passed on as the same view.
			const CComponent* parameter = params->FindNamedComponent(item.value.word);
			if (parameter != nullptr && IsStructureType(parameter->GetType()) && parameter->value.structure != nullptr)
			{
				target->AddValue(item.name, TypeByte(ESymbolType::BorrowedStructure), parameter->value, 0);
				*borrowed = true;
				continue;
			}
		}
		if (!AddDecodedItem(script, target, item, params))
			return false;
	}
	return true;
}

void OwnBorrowedStructures(CStruct* target)
{
	for (CComponent* component = target->GetHead(); component != nullptr; component = component->next)
	{
		if (component->GetType() != ESymbolType::BorrowedStructure)
			continue;
		auto* copy = new CStruct;
		if (component->value.structure != nullptr)
			copy->CopyFrom(component->value.structure);
		component->SetType(ESymbolType::Structure);
		component->value = UValue::FromPointer(copy);
	}
}

} // namespace Script
