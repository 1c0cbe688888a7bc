// Decoding slot programs (decoded_script.h): loops whose bodies run over slots, and whole scripts that are number
// programs, read over the level statements decoded before them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/vm/decoded_script.h"
#include "vm/decoded_decoder.h"

namespace Script
{
namespace DecodedLoopsDetail
{
namespace
{

// The index of `name` among the names that a loop keeps from `first` on, added at the end where it is missing;
// none where the loop holds `limit` names already.
std::optional<uint32_t> IndexAmong(std::vector<uint32_t>& names, size_t first, size_t limit, uint32_t name)
{
	// Names kept for earlier loops lie before `first` and are not searched, so two loops can hold
	// the same name under different indexes. With `first` at 5 and the name found at position 7,
	// the result is 2.
	for (size_t i = first; i < names.size(); ++i)
	{
		if (names[i] == name)
			return static_cast<uint32_t>(i - first);
	}
	if (names.size() - first >= limit)
		return std::nullopt;
	names.push_back(name);
	return static_cast<uint32_t>(names.size() - 1 - first);
}

} // namespace
} // namespace DecodedLoopsDetail

// Tries to decode the loop whose begin token is at `begin`. ReadLoop and its helpers append to
// vectors shared by the whole script, so their sizes are noted first and a refusal trims them
// back. That is why the helpers can return false halfway through without cleaning up. A new helper
// that appends to another vector needs that vector noted and trimmed here too.
void CDecodedScript::CDecoder::Loop(size_t begin)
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
		// IntegerForm walks the steps by stepCount, so it runs after the counts are set, and
		// before the loop is copied into m_loops so that the copy carries its result. It runs on
		// success alone, which is why m_loopOrder needs no trimming below.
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

// Turns the whole script into one flat list of steps over number slots: first an assignment for
// each default, then the body up to the end of the script. The body is walked token by token,
// taking conditions and statements from the level statements already decoded, and a statement of
// another kind refuses the script. Branch targets are resolved in a second pass, because they lie
// ahead of the branch when it is read.
bool CDecodedScript::CDecoder::NumberProgram()
{
	if (!m_script.m_hasDefaults)
		return false;
	std::vector<SDecodedStep>& ops = m_script.m_steps;
	const auto first = static_cast<uint32_t>(ops.size());
	m_script.m_numberFirstStep = first;
	// Step indexes are relative to the first number step, as m_steps may already hold steps.
	const auto stepIndex = [&ops, first]() { return static_cast<uint32_t>(ops.size()) - first; };
	for (const SDecodedItem& item : m_script.Items(m_script.m_defaults))
	{
		SDecodedStep op;
		op.step = EDecodedStep::Assign;
		const std::optional<uint32_t> slot = NumberSlot(item.name);
		// The slot is taken before the value is read, so defaults get slots in the order they are
		// declared, ahead of names met first in the body. A name of zero is refused.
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
		// Recorded before the token is looked at, so tokens that make no step are valid targets
		// too. A line end at 40 and a statement at 41 both map to the step that the statement
		// makes.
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
			// The token byte and four bytes of line number.
			pos += 5;
			continue;
		}
		if (IsDecodedToken(code, EToken::EndScript))
		{
			SDecodedStep end;
			end.step = EDecodedStep::End;
			// The closing step gives a branch to the end of the script a step to land on.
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
			// The offset counts from the byte after the token: an if at 100 with offset 20 goes to
			// 121. Until the pass at the end, op.target holds an index into `targets`, not a step.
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
			// The condition must have been decoded as a level statement at exactly this offset,
			// behind the not token if there is one.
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
			// Set for assignments of the body, not for those made from the defaults above.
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
		// A target that is no recorded offset, such as one inside a token or past the end of the
		// script, refuses the whole program.
		if (found == steps.end())
			return false;
		op.target = found->second;
	}
	return true;
}

// Marks a loop as integer form when its count is constant and its steps are plain assignments of
// integers, parameters or integer expressions. One test, call, push or nested loop among the steps
// rules it out. The loop then also gets a list of its assigned slots in m_loopOrder.
void CDecodedScript::CDecoder::IntegerForm(SDecodedLoop* loop)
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
	// Lists each assigned slot once, at the place of its last assignment. Assignments to slots 0,
	// 1, 0 give the order 1, 0: the first is dropped because slot 0 is assigned again later.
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

bool CDecodedScript::CDecoder::IntegerCode(std::span<const SDecodedCode> code)
{
	for (const SDecodedCode& step : code)
	{
		// An operator must be one that the integer form supports; another step must be an integer
		// constant or a parameter. Floats and array elements therefore refuse the expression.
		if (step.op == EDecodedOp::Operator ? !IsIntegerFormOperator(step.token)
		                                    : step.op != EDecodedOp::Integer && step.op != EDecodedOp::Parameter)
			return false;
	}
	return true;
}

// The order of these calls matters. ReadLoopBody leaves `pos` at the loop's own repeat token,
// where ReadLoopCount goes on. BranchesKeepToNestedLoops compares step indexes, so it needs the
// targets resolved first. LoopKeepsItsInputs compares names with countName, which ReadLoopCount
// sets.
bool CDecodedScript::CDecoder::ReadLoop(SDecodedLoop* loop)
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

bool CDecodedScript::CDecoder::ReadLoopBody(SDecodedLoop* loop, SLoopWalk& walk, size_t& pos)
{
	for (;;)
	{
		// Recorded both before and after the line ends, so a branch may land on the first line end
		// or on the token behind them. Both entries carry the same step index. At the closing
		// repeat that index is one past the last step, which is where a branch to the end of the
		// pass goes.
		walk.steps.emplace_back(pos, LoopStepCount(loop));
		if (!SkipLineEnds(m_stream, pos))
			return false;
		walk.steps.emplace_back(pos, LoopStepCount(loop));
		const uint8_t code = Peek(pos);
		// Inside a nested loop the repeat closes that loop instead, and goes through
		// ReadLoopToken.
		if (IsDecodedToken(code, EToken::Repeat) && !walk.inNested)
			return true;
		if (!ReadLoopToken(loop, walk, code, pos))
			return false;
	}
}

bool CDecodedScript::CDecoder::ReadLoopToken(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, size_t& pos)
{
	SDecodedStep step;
	step.pc = pos;
	if (IsDecodedToken(code, EToken::Begin))
		return EnterNestedLoop(loop, walk, step, pos);
	if (IsDecodedToken(code, EToken::Repeat))
		return RepeatNestedLoop(loop, walk, step, pos);
	// These make no step. A branch to one resolves to the step that comes next, through the
	// offsets recorded in ReadLoopBody.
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
	// What is left must be a statement decoded at the level: a push, a script call or an
	// assignment.
	return ReadLoopStatement(loop, step, pos);
}

bool CDecodedScript::CDecoder::EnterNestedLoop(SDecodedLoop* loop, SLoopWalk& walk, SDecodedStep& step, size_t& pos)
{
	// One level of nesting is supported. Nested loops may follow one another, since the flag is
	// cleared at each repeat.
	if (walk.inNested)
		return false;
	walk.inNested = true;
	// Remembers the index of the Enter step, whose count and end are not known until
	// RepeatNestedLoop reaches the repeat token.
	walk.enter = LoopStepCount(loop);
	step.step = EDecodedStep::Enter;
	m_script.m_steps.push_back(step);
	++pos;
	return true;
}

bool CDecodedScript::CDecoder::RepeatNestedLoop(SDecodedLoop* loop, SLoopWalk& walk, SDecodedStep& step, size_t& pos)
{
	// The repeat token, then an integer token with its four bytes: six in all. The parameter form
	// below takes one byte more.
	size_t after = pos + 6;
	SDecodedValue count;
	if (IsDecodedToken(Peek(pos + 1), EToken::Integer))
	{
		const std::optional<uint32_t> constant = Word(pos + 1);
		// Counts below one refuse the loop, and so does a word that is negative when read as
		// signed.
		if (!constant || static_cast<int32_t>(*constant) < 1)
			return false;
		count = {EDecodedValue::Integer, *constant, 0, 0};
	}
	else
	{
		const std::optional<uint32_t> name = ParameterName(pos + 1);
		if (!name || *name == 0)
			return false;
		// The count keeps its parameter name and gets no slot; LoopKeepsItsInputs later checks
		// that name against the loop's slots.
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
	// Ties the repeat to its Enter step and to the first step of the body. With Enter at 4 and a
	// body of steps 5 to 7, the Repeat is step 8, has slot 4 and target 5, and the pair kept in
	// walk.nested is (4, 8).
	step.slot = walk.enter;
	step.target = walk.enter + 1;
	walk.nested.emplace_back(walk.enter, LoopStepCount(loop));
	loop->nested = true;
	m_script.m_steps.push_back(step);
	walk.inNested = false;
	pos = end;
	return true;
}

bool CDecodedScript::CDecoder::ReadCaseEnd(SDecodedStep& step, size_t& pos)
{
	// The landing offset must lie within the stream and must not hold a jump or random token;
	// otherwise the loop is refused.
	const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
	if (!offset || pos + 1 + *offset >= m_stream.size() || IsJumpOrRandom(Peek(pos + 1 + *offset)))
		return false;
	// Past that check the jump is read as an else's.
	return ReadElse(step, pos);
}

bool CDecodedScript::CDecoder::ReadCaseLabel(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, size_t& pos)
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
	// Drops the offsets recorded since the last step was made, which are those of the label and of
	// line ends before it. A branch to one of them then finds no entry and ResolveLoopTargets
	// refuses the loop. The offset behind the label is recorded on the next turn of ReadLoopBody.
	while (!walk.steps.empty() && walk.steps.back().second == count)
		walk.steps.pop_back();
	// The label token, the short jump token and a two-byte offset make four bytes. A case has its
	// value behind them, so the rest of its line is skipped.
	pos = IsDecodedToken(code, EToken::Default) ? pos + 4 : SkipToNextLine(m_stream, pos + 4);
	return true;
}

bool CDecodedScript::CDecoder::ReadLoopSwitch(SDecodedLoop* loop, SDecodedStep& step, size_t& pos)
{
	const SDecodedStep* decodedSwitch = m_script.At(pos);
	if (decodedSwitch == nullptr || decodedSwitch->step != EDecodedStep::LevelSwitch ||
	    !SlotValue(loop, decodedSwitch->value, &step.value, true))
		return false;
	step.step = EDecodedStep::Switch;
	// Still a byte offset, as are the label bodies copied below. The labels are copied because
	// ResolveLoopTargets overwrites their bodies with step indexes.
	step.target = static_cast<uint32_t>(decodedSwitch->after);
	step.firstItem = static_cast<uint32_t>(m_script.m_stepLabels.size());
	step.itemCount = decodedSwitch->itemCount;
	for (const SDecodedSwitchLabel& label : m_script.Labels(*decodedSwitch))
		m_script.m_stepLabels.push_back(label);
	m_script.m_steps.push_back(step);
	pos = decodedSwitch->end;
	return true;
}

bool CDecodedScript::CDecoder::ReadElse(SDecodedStep& step, size_t& pos)
{
	const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 1);
	if (!offset)
		return false;
	step.step = EDecodedStep::Jump;
	// A byte offset until ResolveLoopTargets replaces it. It needs no range check here, since an
	// offset that the walk never recorded is refused there.
	step.target = static_cast<uint32_t>(pos + 1 + *offset);
	m_script.m_steps.push_back(step);
	pos += 3;
	return true;
}

// Reads an if as one Test step and an elseif as a Jump followed by a Test. The Jump is for control
// that runs off the end of the branch above and must leave the chain; the Test is for control that
// comes from a failed test.
bool CDecodedScript::CDecoder::ReadLoopTest(SDecodedLoop* loop, SLoopWalk& walk, uint8_t code, SDecodedStep& step,
                                            size_t& pos)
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
		// Each offset counts from its own position. For an elseif at 200, a first offset of 30
		// gives the false target 231, and an end offset of 60 gives 263.
		jump.target = static_cast<uint32_t>(pos + 3 + *endOffset);
		m_script.m_steps.push_back(jump);
		// Maps the elseif to its Test, while walk.steps maps the same offset to the Jump before
		// it. If the Jump is step 7, the pair kept here is (offset, 8).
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

bool CDecodedScript::CDecoder::ReadLoopStatement(SDecodedLoop* loop, SDecodedStep& step, size_t& pos)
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
		// Moves past the assignment as well, which is covered by the Push step and makes none of
		// its own.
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

bool CDecodedScript::CDecoder::ReadLoopCall(SDecodedLoop* loop, const SDecodedStep& statement, SDecodedStep& step,
                                            size_t& pos)
{
	if (statement.itemCount > kMaxNumberItems)
		return false;
	step.step = EDecodedStep::Call;
	step.name = statement.name;
	// The items of one call stay contiguous, because SlotValue adds slots, arrays and code but no
	// step items.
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

// Replaces the byte offsets in tests, jumps, switches and switch labels by step indexes relative
// to the loop's first step. It must run once, after the whole body is read, because targets can
// lie ahead.
bool CDecodedScript::CDecoder::ResolveLoopTargets(SDecodedLoop* loop, const SLoopWalk& walk)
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
		// A failed test that goes to an elseif must evaluate its condition, so it skips the Jump
		// in front. A Jump to the same offset takes the ordinary lookup and lands on that Jump.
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

bool CDecodedScript::CDecoder::BranchesKeepToNestedLoops(SDecodedLoop* loop, const SLoopWalk& walk)
{
	const std::span<SDecodedStep> steps = LoopSteps(loop);
	for (uint32_t from = 0; from < steps.size(); ++from)
	{
		const auto fits = [&walk, from](uint32_t target)
		{
			for (const std::pair<uint32_t, uint32_t>& inner : walk.nested)
			{
				// A branch must start and land on the same side of each nested loop. With the pair
				// (4, 8), step 6 may go to 5 through 8, where 8 runs the Repeat, but not to 9 or
				// back to 4. A step outside may go to 4, which enters the loop properly, but not
				// to 5 through 8.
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

std::optional<int32_t> CDecodedScript::CDecoder::ReadLoopCount(SDecodedLoop* loop, size_t pos, size_t* after)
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
		// Slots go to names the body reads as well as to those it assigns, so a count that the
		// body uses as a plain value is refused too.
		const std::optional<uint32_t> name = ParameterName(pos + 1);
		// The count is read after the first pass: the loop must not change it.
		if (!name || *name == 0 || HasSlot(loop, *name))
			return std::nullopt;
		loop->countName = *name;
		// Zero stands for a count taken from countName; a constant count is at least one, and
		// failure is the empty result.
		count = 0;
		*after = pos + 7;
	}
	if (!EndsLine(*after))
		return std::nullopt;
	return static_cast<int32_t>(*count);
}

bool CDecodedScript::CDecoder::LoopKeepsItsInputs(SDecodedLoop* loop, const SLoopWalk& walk)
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
		// The list starts with the key that holds the push result, which is why the limit below is
		// one higher than the number of arrays allowed.
		std::vector<uint32_t> pushed{kArrayPushArrayKey};
		for (const SDecodedStep& step : steps)
		{
			if (step.step == EDecodedStep::Push && std::find(pushed.begin(), pushed.end(), step.name) == pushed.end())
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

// Recognises a call of the push function and the assignment behind it that stores the result back
// into the same array parameter, and returns that assignment so the caller can continue after it.
// The two arguments may come in either order. The result is null when a part does not match.
const SDecodedStep* CDecodedScript::CDecoder::ArrayPush(SDecodedLoop* loop, const SDecodedStep& statement,
                                                        SDecodedStep* step)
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
	// The assignment must store to the very parameter that was passed in, taking its value from
	// the push result. Otherwise the push would not be a change of that array in place.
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

std::optional<uint32_t> CDecodedScript::CDecoder::ArrayOf(SDecodedLoop* loop, uint32_t name)
{
	const size_t before = m_script.m_loopArrays.size();
	const std::optional<uint32_t> index =
	    DecodedLoopsDetail::IndexAmong(m_script.m_loopArrays, loop->firstArray, kMaxDecodedLoopArrays, name);
	// IndexAmong grows the list only for a new name, so a change in size means one more array. The
	// count is kept current here because LoopKeepsItsInputs lists the arrays before Loop has
	// finished.
	if (m_script.m_loopArrays.size() != before)
		++loop->arrayCount;
	return index;
}

// Gives a name its slot in the one table shared by the whole number program, adding it on first
// use. A full table gives none, which refuses the script.
std::optional<uint32_t> CDecodedScript::CDecoder::NumberSlot(uint32_t name)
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

bool CDecodedScript::CDecoder::NumberValue(const SDecodedValue& value, SDecodedValue* out)
{
	// The array finder finds nothing, so an expression that reads an array element is refused in a
	// number program.
	return Slotted(
	    value, out, [this](uint32_t name) { return NumberSlot(name); },
	    [](uint32_t) { return std::optional<uint32_t>(); });
}

bool CDecodedScript::CDecoder::NumberItems(const SDecodedStep& statement, SDecodedStep* op)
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

std::optional<uint32_t> CDecodedScript::CDecoder::Slot(const SDecodedLoop* loop, uint32_t name)
{
	return DecodedLoopsDetail::IndexAmong(m_script.m_loopSlots, loop->firstSlot, kMaxDecodedLoopSlots, name);
}

bool CDecodedScript::CDecoder::SlotValue(SDecodedLoop* loop, const SDecodedValue& value, SDecodedValue* out, bool names)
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

// Copies a value with its names replaced by slot and array indexes, as given by the two finders.
// This is the shared part of NumberValue and SlotValue, which differ in their tables and in
// whether arrays are allowed.
template <typename SlotFinder, typename ArrayFinder>
bool CDecodedScript::CDecoder::Slotted(const SDecodedValue& value, SDecodedValue* out, SlotFinder slotOf,
                                       ArrayFinder arrayOf)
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
		// The rewritten expression goes to the end of m_code and the original stays as it was, so
		// other readers of the level statement still find names there. codeCount was copied with
		// the value and still holds.
		out->firstCode = static_cast<uint32_t>(m_script.m_code.size());
		for (uint32_t i = 0; i < value.codeCount; ++i)
		{
			// Copied out by index on each turn, because the push below may move m_code.
			SDecodedCode step = m_script.m_code[value.firstCode + i];
			if (step.op == EDecodedOp::Member)
				return false;
			if (step.op == EDecodedOp::Element)
			{
				const std::optional<uint32_t> array = arrayOf(step.word);
				// A nonzero token means that `member` names the parameter holding the index, which
				// then needs a slot; with zero, `member` is the constant index itself and is kept.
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

} // namespace Script
