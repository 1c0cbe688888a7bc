// Running decoded statements (decoded_script.h) on the running level, with the effects of walking their tokens.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "vm/decoded_switch_labels.h"

namespace Script
{

namespace DecodedPush
{

// Whether `held` is one of the structure's own components, not one found through a structure it includes.
inline bool IsOwnComponent(const CStruct& params, const CComponent* held)
{
	const CComponent* own = params.GetHead();
	while (own != nullptr && own != held)
		own = own->next;
	return own != nullptr;
}

constexpr uint32_t kArrayKey = kArrayPushArrayKey;
constexpr uint32_t kElementKey = kArrayPushElementKey;
inline uint32_t ArrayPushIndex() { return ArrayPushFunctionIndex(); }

CArray* PushNumberInPlace(const CDecodedScript& decoded, const SDecodedStep& statement, const SDecodedItem& arrayItem,
                          CArray* held, CStruct* params, CStruct* callParams);

} // namespace DecodedPush

size_t CScript::AfterAssignment(const SDecodedStep& statement) const
{
	// An assignment changes no wait and stops nothing, so the walker's steps over the end-of-line tokens behind it
	// do nothing else; they are taken at once, except where a pending if still reads the position.
	return (m_levelFlags & kLevelConditionPending) != 0 ? statement.end : statement.after;
}

namespace
{

// "name = (<name> + value)" over an array parameter of the level's own: the walker's add makes a copy of the array
// with the value appended (or unchanged, when the array refuses an element of that type) and the assignment replaces
// the parameter with it, which puts the parameter last in the list. Here the parameter's own array grows in place and
// its component moves last, with no copy: a list grown one element at a time costs no more than the element. False,
// with nothing changed, when the statement is not of that form, the value is no number, name or text, or the array
// is not the level's own (a view, or one of a structure the parameters include): the walker runs it.
bool AddToOwnArray(const CDecodedScript& decoded, const SDecodedStep& step, CStruct* params)
{
	const std::span<const SDecodedCode> code = decoded.Code(step.value);
	if (code.size() < 3 || code[0].op != EDecodedOp::Parameter || code[0].word != step.name ||
	    code.back().op != EDecodedOp::Operator || code.back().token != ToByte(EToken::Add))
		return false;
	// The add's right operand is all the code between, when that is one whole expression.
	const std::span<const SDecodedCode> right = code.subspan(1, code.size() - 2);
	int depth = 0;
	for (const SDecodedCode& part : right)
	{
		depth += part.op == EDecodedOp::Operator ? -1 : 1;
		if (depth < 1)
			return false;
	}
	if (depth != 1)
		return false;
	CComponent* held = params->FindNamedComponent(step.name);
	if (held == nullptr || held->GetType() != ESymbolType::Array || held->value.array == nullptr)
		return false;
	if (!DecodedPush::IsOwnComponent(*params, held))
		return false;
	// The value as the walker computes it; a parameter is read as it is (a view: it owns nothing here).
	CComponent value;
	if (right.size() == 1 && right[0].op == EDecodedOp::Parameter)
	{
		const CComponent* parameter = params->FindNamedComponent(right[0].word);
		if (parameter == nullptr)
			return false;
		value.SetType(parameter->GetType());
		value.value = parameter->value;
	}
	else if (!EvaluateDecoded(right, params, &value))
	{
		return false;
	}
	const ESymbolType type = value.GetType();
	if (type != ESymbolType::Integer && type != ESymbolType::Float && type != ESymbolType::Name &&
	    type != ESymbolType::String)
		return false;
	CArray* array = held->value.array;
	array->AppendComponentValue(&value);
	// The component gives its array up, so that adding it again replaces the component as the walker's assignment
	// replaces it.
	held->value.array = nullptr;
	CComponent owner;
	owner.SetType(ESymbolType::Array);
	params->AddValue(step.name, owner.typeByte, UValue::FromPointer(array), 0);
	return true;
}

// Fills the call arguments of a script function's call with its items in place, when they already are components of
// the items' names in the items' order, each holding a number or a name (as the same call left them the time
// before), and every item is a number or a name of a distinct name: each value is written over the component's,
// which is what emptying the arguments and adding the items leaves, without freeing and making the components again.
// False, with nothing changed, otherwise.
bool RefillCallArguments(const CDecodedScript& decoded, const SDecodedStep& step, CStruct* arguments,
                         const CStruct* params)
{
	constexpr size_t kMostRefilled = 8;
	const std::span<const SDecodedItem> items = decoded.Items(step);
	if (items.empty() || items.size() > kMostRefilled)
		return false;
	const auto plainWord = [](ESymbolType type)
	{ return type == ESymbolType::Integer || type == ESymbolType::Float || type == ESymbolType::Name; };
	// The computed words, kept apart from the components until every item has computed (no components are made
	// for them: this runs once for every call of a function in a loop).
	uint8_t types[kMostRefilled];
	UValue words[kMostRefilled];
	CComponent* component = arguments->GetHead();
	for (size_t i = 0; i < items.size(); ++i, component = component->next)
	{
		const SDecodedItem& item = items[i];
		if (component == nullptr || item.name == 0 || component->name != item.name ||
		    !plainWord(component->GetType()) || component->size != 0)
			return false;
		for (size_t j = 0; j < i; ++j)
		{
			if (items[j].name == item.name)
				return false;
		}
		// Most arguments are constants and parameters, read here as ComputeDecodedValue reads them. Numbers and names
		// own nothing, so a value that is one needs no clearing.
		if (item.value.kind == EDecodedValue::Integer)
		{
			types[i] = static_cast<uint8_t>(static_cast<uint8_t>(ESymbolType::Integer) << 1);
			words[i] = UValue::FromChecksum(item.value.word);
			continue;
		}
		if (item.value.kind == EDecodedValue::Parameter)
		{
			const CComponent* parameter = params->FindNamedComponent(item.value.word);
			if (parameter == nullptr || !plainWord(parameter->GetType()))
				return false;
			types[i] = static_cast<uint8_t>(static_cast<uint8_t>(parameter->GetType()) << 1);
			words[i] = parameter->value;
			continue;
		}
		CComponent value;
		if (!ComputeDecodedValue(decoded, item.value, params, &value) || !plainWord(value.GetType()))
			return false;
		types[i] = value.typeByte;
		words[i] = value.value;
	}
	if (component != nullptr)
		return false;
	component = arguments->GetHead();
	for (size_t i = 0; i < items.size(); ++i, component = component->next)
	{
		component->typeByte = types[i];
		component->value = words[i];
	}
	return true;
}

// "name = (<name> op operand)" with an integer-form operator, the parameter an integer and the operand an integer
// constant or integer parameter (counters and sums, the most common assignment of a loop run on the level): the
// integer the operator table gives, added as the walker's assignment adds it. The parameter looked up here is the one
// the in-place array add would look up, and an integer is no array, so that try is left out. False, with nothing
// changed, for any other statement or value.
bool SetIntegerInPlace(const CDecodedScript& decoded, const SDecodedStep& step, CStruct* params)
{
	const std::span<const SDecodedCode> code = decoded.Code(step.value);
	if (code.size() != 3 || code[0].op != EDecodedOp::Parameter || code[0].word != step.name ||
	    code[2].op != EDecodedOp::Operator || !IsIntegerFormOperator(code[2].token) ||
	    (code[1].op != EDecodedOp::Integer && code[1].op != EDecodedOp::Parameter))
		return false;
	const bool parameterOperand = code[1].op == EDecodedOp::Parameter;
	const uint8_t token = code[2].token;
	// The integer the operator gives, or nothing when either side is no integer.
	const auto compute = [&](const CComponent* held, const CComponent* operand) -> std::optional<uint32_t>
	{
		if (held == nullptr || held->GetType() != ESymbolType::Integer)
			return std::nullopt;
		const uint32_t left = held->value.checksum;
		uint32_t right = code[1].word;
		if (parameterOperand)
		{
			if (operand == nullptr || operand->GetType() != ESymbolType::Integer)
				return std::nullopt;
			right = operand->value.checksum;
		}
		// Counters and sums add: that operator is computed here, the others by the operator function.
		return token == ToByte(EToken::Add) ? left + right : ApplyIntegerOperator(token, left, right);
	};
	constexpr uint8_t kIntegerByte = static_cast<uint8_t>(static_cast<uint8_t>(ESymbolType::Integer) << 1);
	// Most levels' parameters are named lists where each name stands once: the counter and its operand are found,
	// and the counter's record takes the result and moves last, in one walk.
	bool set = false;
	if (params->ReplaceNamedMovingLast(step.name, parameterOperand ? code[1].word : step.name,
	                                   [&](CComponent* held, const CComponent* operand)
	                                   {
		                                   const std::optional<uint32_t> result = compute(held, operand);
		                                   if (!result)
			                                   return false;
		                                   held->unused0 = 0;
		                                   held->typeByte = kIntegerByte;
		                                   held->size = 0;
		                                   held->value = UValue::FromChecksum(*result);
		                                   set = true;
		                                   return true;
	                                   }))
		return set;
	const std::optional<uint32_t> result = compute(
	    params->FindNamedComponent(step.name), parameterOperand ? params->FindNamedComponent(code[1].word) : nullptr);
	if (!result)
		return false;
	params->AddValue(step.name, kIntegerByte, UValue::FromChecksum(*result), 0);
	return true;
}

// "name = (<name> + {items})" over a structure parameter of the level's own: the walker's add copies the structure,
// adds the literal's components to the copy (each replacing a component of its name and kind) and the assignment
// replaces the parameter with the copy, which puts it last in the list. Here the literal's components are added to
// the parameter's own structure and its component moves last, with no copy. The literal is built first, reading the
// structure as it was. False, with nothing changed, when the structure is not the level's own plain list of named
// components (a view, one a global's structure holds, one with includes or packed or indexed parts, one whose
// storage is part of another block, one with a component its copy would change) or the literal is the walker's to
// build.
bool MergeIntoOwnStructure(const CDecodedScript& decoded, const SDecodedStep& step, CStruct* params)
{
	CComponent* held = params->FindNamedComponent(step.name);
	if (held == nullptr || held->GetType() != ESymbolType::Structure || held->value.structure == nullptr ||
	    held->value.structure->IsEmbedded())
		return false;
	if (!DecodedPush::IsOwnComponent(*params, held))
		return false;
	CStruct* structure = held->value.structure;
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		// Each component must be what the walker's copy of it would be: no marker, no size, no view.
		const ESymbolType type = component->GetType();
		if (component->name == 0 || type == ESymbolType::LookupIndex || type == ESymbolType::CompactStructure ||
		    type == ESymbolType::CompactStructureInBlock || HoldingOf(type) == EValueHolding::Borrowed ||
		    component->typeByte != static_cast<uint8_t>(static_cast<uint8_t>(type) << 1) || component->size != 0 ||
		    component->unused0 != 0)
			return false;
	}
	// The literal is only a list to move from: it lives on the stack.
	CStruct literal;
	if (!AddDecodedItems(decoded, step, &literal, params))
		return false;
	structure->AppendStructureMoving(&literal);
	// The component gives its structure up, so that adding it again replaces the component as the walker's
	// assignment replaces it.
	held->value.structure = nullptr;
	params->AddValue(step.name, static_cast<uint8_t>(static_cast<uint8_t>(ESymbolType::Structure) << 1),
	                 UValue::FromPointer(structure), 0);
	return true;
}

// An assignment step (Set, SetStructure, Merge) on `params`, as the walker's assignment leaves it; false, with
// nothing changed, when the walker must run it.
[[gnu::always_inline]] inline bool SetDecoded(const CDecodedScript& decoded, const SDecodedStep& step, CStruct* params)
{
	if (step.step == EDecodedStep::Merge)
		return MergeIntoOwnStructure(decoded, step, params);
	if (step.value.kind == EDecodedValue::Expression &&
	    (SetIntegerInPlace(decoded, step, params) || AddToOwnArray(decoded, step, params)))
		return true;
	if (step.step == EDecodedStep::SetStructure)
	{
		auto* structure = new CStruct;
		if (!AddDecodedItems(decoded, step, structure, params))
		{
			delete structure;
			return false;
		}
		CComponent owner;
		owner.SetType(ESymbolType::Structure);
		params->AddValue(step.name, owner.typeByte, UValue::FromPointer(structure), 0);
		return true;
	}
	return AddDecodedItem(decoded, params, SDecodedItem{step.name, step.value}, params);
}

// Whether a level step may run straight after the one before it, without going back to the interpreter loop: one
// that the walker reaches from its statement step (an assignment or a call), its switch step, its if step or its loop
// steps (begin, repeat, break). An elseif's test is not one: the walker reaching an elseif token jumps past the
// chain. What a call did to the level decides whether the run goes on after it (GoesOnAfterCall).
bool Chains(const SDecodedStep& step)
{
	switch (step.step)
	{
	case EDecodedStep::Set:
	case EDecodedStep::SetStructure:
	case EDecodedStep::Merge:
	case EDecodedStep::ScriptCall:
	case EDecodedStep::FunctionCall:
	case EDecodedStep::LevelSwitch:
	case EDecodedStep::LevelBegin:
	case EDecodedStep::LevelRepeat:
	case EDecodedStep::LevelBreak:
		return true;
	case EDecodedStep::LevelIf:
		return !step.elseIf;
	default:
		return false;
	}
}

// The walker's statement step keeps a loading screen drawn before each statement it starts. Out of line, as are the
// other helpers of the runner below: they keep its own loop small.
[[gnu::noinline]] void StatementStarted()
{
	if (IScriptHost* host = CScriptSystem::Current().StatementHost())
		host->RenderLoadingScreenIfActive();
}

// What a switch leaves in the call arguments: the last label it read, or its value when it read none. A lone unnamed
// word there is overwritten in place, as a new component of the same name would replace it.
[[gnu::noinline]] void LeaveSwitchValue(CStruct* callParams, ESymbolType type, uint32_t word)
{
	CComponent* head = callParams->GetHead();
	if (head != nullptr && head->next == nullptr && head->name == 0 &&
	    HoldingOf(head->GetType()) == EValueHolding::Word)
	{
		head->SetType(type);
		head->value = UValue::FromChecksum(word);
		head->size = 0;
		return;
	}
	callParams->Clear();
	CComponent left;
	left.SetType(type);
	callParams->AddValue(0, left.typeByte, UValue::FromChecksum(word), 0);
}

// The step a run goes on with from `pc`, past what the walker passes on its way there doing nothing else: the tokens
// ending lines, ifs and switches, and the jumps it takes straight after a branch or a case body (an else, the jump
// ending a case body, an elseif met after the branch before it, to the end of its chain; all go forward). Null, with
// `pc` where the walker goes on, when no step that may run straight after another stands there.
[[gnu::noinline]] const SDecodedStep* NextInRun(const CDecodedScript& decoded, TokenBytes stream, size_t& pc)
{
	for (;;)
	{
		const uint8_t code = PeekCode(stream, pc);
		if (code == ToByte(EToken::EndOfLine) || code == ToByte(EToken::EndIf) || code == ToByte(EToken::EndSwitch))
		{
			++pc;
			continue;
		}
		if (code == ToByte(EToken::EndOfLineNumber) && CanSkipToken(stream, pc))
		{
			pc += 5;
			continue;
		}
		const SDecodedStep* next = decoded.At(pc);
		if (next == nullptr)
			return nullptr;
		if (next->step == EDecodedStep::LevelJump)
		{
			pc = next->after;
			continue;
		}
		if (next->step == EDecodedStep::LevelIf && next->elseIf)
		{
			if (next->target == 0)
				return nullptr;
			pc = next->target;
			continue;
		}
		return Chains(*next) ? next : nullptr;
	}
}

} // namespace

bool CScript::GoesOnAfterCall(const CDecodedScript& decoded, const SDecodedStep& call, bool chain)
{
	// Between statements the interpreter loop only gives the frame up to a wait, stops with the script and applies
	// a pending if; otherwise it goes on at m_pc in the running level's decoded form, as the run does.
	if (!chain || !m_running || m_decoded != &decoded || m_wait.InForce() ||
	    (m_levelFlags & kLevelConditionPending) != 0)
		return false;
	// A call run on this level leaves the walker before the line ends it steps over.
	if (m_pc == call.end)
		m_pc = call.after;
	return true;
}

bool CScript::RunLevelSteps(const SDecodedStep& first, bool* result, bool* interrupted)
{
	const CDecodedScript& decoded = *m_decoded;
	// Under a pending if the first step's truth is the if's: the interpreter loop applies it before anything else.
	const bool chain = (m_levelFlags & kLevelConditionPending) == 0;
	const SDecodedStep* step = &first;
	for (bool firstStep = true;; firstStep = false)
	{
		switch (step->step)
		{
		case EDecodedStep::Condition:
		{
			CComponent value;
			if (!EvaluateDecoded(decoded.Code(step->value), m_params, &value))
				return false;
			m_pc = step->end;
			// The truth of a statement that is an expression: its low word, as the walker reads it.
			*result = static_cast<uint32_t>(value.value.raw) != 0;
			return true;
		}
		case EDecodedStep::Set:
		case EDecodedStep::SetStructure:
		case EDecodedStep::Merge:
			OwnLevelViewsNamed(step->name);
			if (!SetDecoded(decoded, *step, m_params))
				return !firstStep;
			// The interpreter loop's statement step did so before the first.
			if (!firstStep)
				StatementStarted();
			m_pc = AfterAssignment(*step);
			*result = true;
			break;
		case EDecodedStep::ScriptCall:
			// A call past the run's first step is a statement the walker's statement step would have started.
			if (!CallInPlace(*step, result, !firstStep))
			{
				m_callParams->Clear();
				// Structure arguments go as views: a leaf script that only reads them needs no copies.
				m_callArgsBorrowed = false;
				if (!AddDecodedItems(decoded, *step, m_callParams, m_params, &m_callArgsBorrowed))
				{
					m_callArgsBorrowed = false;
					return !firstStep;
				}
				// Building the arguments changed nothing the walker's statement step would see before it.
				if (!firstStep)
					StatementStarted();
				m_pc = step->end;
				*result = CallResolved(step->name, m_object);
			}
			if (!GoesOnAfterCall(decoded, *step, chain))
				return true;
			break;
		case EDecodedStep::FunctionCall:
		{
			// A function may reach the level's parameters.
			OwnLevelViews();
			if (step->name == DecodedPush::ArrayPushIndex() && RunDecodedPush(*step, result))
			{
				// The push keeps the loading screen drawn for the assignment it ran with it; the walker's statement
				// step did so for the call (once, either way).
				if (!firstStep)
					StatementStarted();
				if (!GoesOnAfterCall(decoded, *step, chain))
					return true;
				break;
			}
			const CFunction function = CScriptSystem::Current().Functions().GetFunction(step->name);
			// As the walker calls a bound function: its arguments as copies, then the function of that table index.
			if (!RefillCallArguments(decoded, *step, m_callParams, m_params))
			{
				m_callParams->Clear();
				if (!AddDecodedItems(decoded, *step, m_callParams, m_params))
					return !firstStep;
			}
			if (!firstStep)
				StatementStarted();
			m_pc = step->end;
			*result = function != nullptr && function(m_callParams, this);
			if (!GoesOnAfterCall(decoded, *step, chain))
				return true;
			break;
		}
		case EDecodedStep::LevelReturn:
			// Met only from the interpreter loop's return; an on-exit script runs first and may change anything, so
			// such a return is the walker's.
			if (interrupted == nullptr || m_onExit != 0)
				return false;
			m_callParams->Clear();
			if (!AddDecodedItems(decoded, *step, m_callParams, m_params))
				return false;
			*interrupted = ReturnFromCall(m_callParams);
			return true;
		case EDecodedStep::LevelSwitch:
		{
			// The value as the walker's reading of the switch line gives it: a number or a name, which owns nothing.
			CComponent value;
			if (!ComputeDecodedValue(decoded, step->value, m_params, &value) || value.GetType() == ESymbolType::None)
				return !firstStep;
			const std::span<const SDecodedSwitchLabel> labels = decoded.Labels(*step);
			const ESymbolType type = value.GetType();
			const uint32_t word = value.value.checksum;
			const SDecodedSwitchLabel* matched = MatchLabel(labels, type, word);
			const SDecodedSwitchLabel* last = matched != nullptr ? matched : labels.empty() ? nullptr : &labels.back();
			LeaveSwitchValue(m_callParams, last != nullptr ? LabelType(last->kind) : type,
			                 last != nullptr ? last->word : word);
			m_pc = matched != nullptr ? matched->body : step->after;
			*result = true;
			break;
		}
		case EDecodedStep::LevelIf:
		{
			CComponent value;
			if (!EvaluateDecoded(decoded.Code(step->value), m_params, &value))
			{
				if (firstStep)
					return false;
				// The walker takes an elseif's test over as its jump to the elseif sets it up (m_pc is there).
				if (step->elseIf)
					SetUpElseIf(m_pc);
				return true;
			}
			// The condition is a statement the walker starts; applying its truth leaves no if pending.
			StatementStarted();
			m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~(kLevelConditionPending | kLevelNegated));
			m_pendingFalse = 0;
			if ((static_cast<uint32_t>(value.value.raw) != 0) != step->negated)
			{
				m_pc = step->end;
				break;
			}
			m_pc = step->after;
			if (PeekCode(m_stream, m_pc) != ToByte(EToken::ElseIf))
				break;
			// A failed test goes to the test of the elseif there, or to the walker's set-up of it.
			const SDecodedStep* elseIf = decoded.At(m_pc);
			if (elseIf == nullptr || elseIf->step != EDecodedStep::LevelIf)
			{
				SetUpElseIf(m_pc);
				return true;
			}
			step = elseIf;
			continue;
		}
		case EDecodedStep::LevelBegin:
			// As the interpreter loop's begin: the level's views become copies before a loop.
			OwnLevelViews();
			ExecuteBegin();
			if (!m_running)
				return true;
			m_pc = step->after;
			break;
		case EDecodedStep::LevelRepeat:
		{
			if (!ExecuteRepeat(step))
				return !firstStep;
			// Back to the start of a pass of the loop the repeat was paired with: past the line ends there.
			if (m_pc == step->target)
				m_pc += step->slot;
			break;
		}
		case EDecodedStep::LevelBreak:
			if (!ExecuteBreak(step))
				return !firstStep;
			break;
		default:
			return !firstStep;
		}
		if (!chain)
			return true;
		// Most steps leave m_pc on the next step itself (an assignment's or a call's end is after its line's end).
		const SDecodedStep* next = decoded.At(m_pc);
		if (next == nullptr || !Chains(*next))
		{
			next = NextInRun(decoded, m_stream, m_pc);
			if (next == nullptr)
				return true;
		}
		step = next;
	}
}

bool CScript::RunDecodedPush(const SDecodedStep& statement, bool* result)
{
	const CDecodedScript& decoded = *m_decoded;
	// The statement right after the call (the walker steps over only end-of-line tokens to reach it) must be
	// "name = <array>"; a pending if would read the call's truth first.
	const SDecodedStep* taker = decoded.At(statement.after);
	if ((m_levelFlags & kLevelConditionPending) != 0 || taker == nullptr || taker->step != EDecodedStep::Set ||
	    taker->value.kind != EDecodedValue::Parameter || taker->value.word != DecodedPush::kArrayKey ||
	    taker->name == DecodedPush::kArrayKey)
		return false;
	const SDecodedItem* arrayItem = nullptr;
	for (const SDecodedItem& item : decoded.Items(statement))
	{
		if (item.name != DecodedPush::kArrayKey)
			continue;
		if (arrayItem != nullptr)
			return false;
		arrayItem = &item;
	}
	if (arrayItem == nullptr || arrayItem->value.kind != EDecodedValue::Parameter ||
	    arrayItem->value.word != taker->name)
		return false;
	// The parameter must be one of the level's own components: a name may also be found in a structure the
	// parameters include (a global's), whose array the assignment would not replace.
	CComponent* held = m_params->FindNamedComponent(taker->name);
	if (held == nullptr || held->GetType() != ESymbolType::Array || held->value.array == nullptr)
		return false;
	if (!DecodedPush::IsOwnComponent(*m_params, held))
		return false;

	if (CArray* pushed =
	        DecodedPush::PushNumberInPlace(decoded, statement, *arrayItem, held->value.array, m_params, m_callParams))
	{
		m_pc = statement.end;
		*result = true;
		// The next statement, "name = <array>", is run here too: the parameter already holds the array `array`
		// holds (the push added only `array`, as the last of its name, so both lookups still find these two), and
		// it moves into the component the assignment adds. Between the two statements the walker only steps over
		// end-of-line tokens (the push changes no wait and stops nothing).
		if (pushed->GetSize() == held->value.array->GetSize() &&
		    (pushed->GetSize() == 1 || pushed->SharesStorageWith(held->value.array)))
		{
			if (IScriptHost* host = CScriptSystem::Current().StatementHost())
				host->RenderLoadingScreenIfActive();
			CArray* array = held->value.array;
			held->value.array = nullptr;
			CComponent owner;
			owner.SetType(ESymbolType::Array);
			m_params->AddValue(taker->name, owner.typeByte, UValue::FromPointer(array), 0);
			m_pc = AfterAssignment(*taker);
		}
		return true;
	}

	// The arguments as the walker builds them, in order, except that `array` starts as an empty array of its own:
	// once they are all built (they may read the parameter too), it and the parameter swap arrays.
	m_callParams->Clear();
	for (const SDecodedItem& item : decoded.Items(statement))
	{
		if (&item == arrayItem)
			m_callParams->AddArrayPointer(DecodedPush::kArrayKey, new CArray);
		else if (!AddDecodedItem(decoded, m_callParams, item, m_params))
			return false;
	}
	CComponent* parameter = m_params->FindNamedComponent(taker->name);
	CComponent* argument = m_callParams->FindNamedComponent(DecodedPush::kArrayKey);
	std::swap(parameter->value, argument->value);
	m_pc = statement.end;
	const CFunction function = CScriptSystem::Current().Functions().GetFunction(statement.name);
	*result = function != nullptr && function(m_callParams, this);
	if (!*result)
	{
		// A refused push changes nothing: the parameter gets its array back.
		parameter = m_params->FindNamedComponent(taker->name);
		argument = m_callParams->FindNamedComponent(DecodedPush::kArrayKey);
		std::swap(parameter->value, argument->value);
	}
	return true;
}

namespace DecodedPush
{

// The push of a call of AddArrayElement that RunDecodedPush hands the parameter's own array when its element is a
// number or a name: the array grows in place and becomes the caller's `array` (the result), with no call made. Null,
// with nothing changed, when the call must be made.
CArray* PushNumberInPlace(const CDecodedScript& decoded, const SDecodedStep& statement, const SDecodedItem& arrayItem,
                          CArray* held, CStruct* params, CStruct* callParams)
{
	// Only `array` and `element`, the element a number or a name read as the walker's arguments read it.
	const std::span<const SDecodedItem> items = decoded.Items(statement);
	if (items.size() != 2 || params->GetNamesUnique())
		return nullptr;
	const SDecodedItem& elementItem = &items[0] == &arrayItem ? items[1] : items[0];
	if (elementItem.name != kElementKey)
		return nullptr;
	CComponent value;
	switch (elementItem.value.kind)
	{
	case EDecodedValue::String:
	case EDecodedValue::Structure:
		return nullptr;
	case EDecodedValue::Parameter:
	{
		const CComponent* parameter = params->FindNamedComponent(elementItem.value.word);
		if (parameter == nullptr)
			return nullptr;
		value.SetType(parameter->GetType());
		value.value = parameter->value;
		break;
	}
	default:
		if (!ComputeDecodedValue(decoded, elementItem.value, params, &value))
			return nullptr;
		break;
	}
	const ESymbolType type = value.GetType();
	if (type != ESymbolType::Integer && type != ESymbolType::Float && type != ESymbolType::Name)
	{
		if (elementItem.value.kind != EDecodedValue::Parameter)
			value.ClearValue();
		return nullptr;
	}
	const uint32_t count = held->GetSize();
	if (count != 0 && held->GetType() != type)
		return nullptr;

	// The caller's own `array`, which the result replaces, lets go of the parameter's block first, so that the
	// block grows in place when nobody else holds it; a refused growth gives the block back.
	CComponent* previousOwner = nullptr;
	for (CComponent* own = params->GetHead(); own != nullptr; own = own->next)
	{
		if (own->name == kArrayKey && own->GetType() == ESymbolType::Array && own->value.array != nullptr &&
		    own->value.array->SharesStorageWith(held))
			previousOwner = own;
	}
	CArray* previous = previousOwner != nullptr ? previousOwner->value.array : nullptr;
	if (previous != nullptr)
		previous->Clear();
	if (!(count == 0 ? held->SetSizeAndType(1, type) : held->Resize(count + 1)))
	{
		if (previous != nullptr)
			CopyArray(previous, held, false);
		return nullptr;
	}
	held->GetData()[count] = value.value;
	// The result, a new array of count + 1, as the caller's `array`; the parameter holds it too until the next
	// statement replaces the parameter with a copy of it. No call arguments are built: nothing reads them after
	// the call.
	// The array record the caller's old `array` let go of carries the result: the component gives it up first, so
	// that adding the result replaces that component as any new `array` would, with no record made or freed.
	CArray* grown = previous;
	if (grown != nullptr)
		previousOwner->value.array = nullptr;
	else
		grown = new CArray;
	CopyArray(grown, held, false);
	CComponent owner;
	owner.SetType(ESymbolType::Array);
	params->AddValue(kArrayKey, owner.typeByte, UValue::FromPointer(grown), 0);
	callParams->Clear();
	return grown;
}

} // namespace DecodedPush

namespace InterpreterDecodedDetail
{
namespace
{

// Whether call arguments are, as they stand, the parameters a callee without defaults would get: each named once,
// of a kind that moves as itself, with no marker and no size (the move into the callee's parameters would clear
// them). Anything else takes the move.
bool ArgumentsAreParameters(const CStruct& arguments)
{
	for (const CComponent* argument = arguments.GetHead(); argument != nullptr; argument = argument->next)
	{
		switch (argument->GetType())
		{
		case ESymbolType::Integer:
		case ESymbolType::Float:
		case ESymbolType::Name:
		case ESymbolType::String:
		case ESymbolType::BorrowedStructure:
			break;
		default:
			return false;
		}
		if (argument->name == 0 || (argument->typeByte & 1u) != 0 || argument->unused0 != 0 || argument->size != 0)
			return false;
		for (const CComponent* earlier = arguments.GetHead(); earlier != argument; earlier = earlier->next)
		{
			if (earlier->name == argument->name)
				return false;
		}
	}
	return true;
}

} // namespace
} // namespace InterpreterDecodedDetail

bool CScript::CallLeaf(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript& decoded, bool* truth)
{
	// What the walker's call and return would find first: a call past the frame limit is refused, and a caller whose
	// script was unloaded stops at the return. Those calls take the walker's way.
	if (!decoded.IsLeaf() || !m_running || m_frameCount >= kMaxFrames ||
	    (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr))
		return false;
	// A leaf that only returns, with an empty defaults line, reads nothing but its arguments: when they already are
	// the parameters PushLevel would build, its return reads them in place, with no parameters built or moved.
	if (decoded.LeafAssignments().empty() && decoded.Items(*decoded.Defaults()).empty() &&
	    InterpreterDecodedDetail::ArgumentsAreParameters(*m_callParams))
	{
		CStruct values;
		if (const SDecodedStep* returned = decoded.LeafReturn();
		    returned != nullptr && !AddDecodedItems(decoded, *returned, &values, m_callParams))
		{
			CStruct* params = NewLevelParams();
			params->Clear();
			params->AppendStructureMoving(m_callParams);
			OwnBorrowedStructures(params);
			EnterLevel(name, tokens, cacheName, &decoded, params, m_object, false, decoded.LeafEnd());
			return true;
		}
		ReleaseLevelStream(cacheName);
		m_callParams->Clear();
		FinishReturn(values, truth);
		return true;
	}

	// The callee's parameters: its defaults, then the arguments moved in, as PushLevel builds them.
	CStruct* params = NewLevelParams();
	params->Clear();
	if (!AddDecodedItems(decoded, *decoded.Defaults(), params, params))
	{
		RecycleLevelParams(params);
		return false;
	}
	// A view of a caller's structure stands for a copy only while nothing of the same name meets it: a default or an
	// assignment of the callee would replace a copy but not a view, so then the copies are made.
	for (const CComponent* argument = m_callParams->GetHead(); argument != nullptr; argument = argument->next)
	{
		if (argument->GetType() != ESymbolType::BorrowedStructure)
			continue;
		bool named = params->FindNamedComponent(argument->name) != nullptr;
		for (const size_t pc : decoded.LeafAssignments())
			named = named || decoded.At(pc)->name == argument->name;
		if (named)
		{
			OwnBorrowedStructures(m_callParams);
			break;
		}
	}
	params->AppendStructureMoving(m_callParams);

	IScriptHost* host = CScriptSystem::Current().StatementHost();
	for (const size_t pc : decoded.LeafAssignments())
	{
		// As the walker's statement step: the assignment, after which a loading screen is kept drawn (the order of
		// the two is seen by nothing); one the walker must run hands the call over, nothing done.
		if (!SetDecoded(decoded, *decoded.At(pc), params))
		{
			OwnBorrowedStructures(params);
			EnterLevel(name, tokens, cacheName, &decoded, params, m_object, false, pc);
			return true;
		}
		if (host != nullptr)
			host->RenderLoadingScreenIfActive();
	}
	// The returned values are built straight into the list the caller merges (the walker builds them into the call
	// arguments, emptied by the move into the callee's parameters above, and moves them from there).
	CStruct values;
	if (const SDecodedStep* returned = decoded.LeafReturn();
	    returned != nullptr && !AddDecodedItems(decoded, *returned, &values, params))
	{
		OwnBorrowedStructures(params);
		EnterLevel(name, tokens, cacheName, &decoded, params, m_object, false, decoded.LeafEnd());
		return true;
	}

	// The return, as ReturnFromCall makes it: the callee's stream and parameters go, the caller's level stays.
	ReleaseLevelStream(cacheName);
	RecycleLevelParams(params);
	FinishReturn(values, truth);
	return true;
}

// Out of line: the leaf runner of this file keeps its own layout.
[[gnu::noinline]] bool CScript::CallBranchingLeaf(uint32_t name, TokenBytes tokens, uint32_t cacheName,
                                                  const CDecodedScript& decoded, bool* truth)
{
	// As for a leaf call: the walker's call and return would refuse or stop these first.
	if (!decoded.IsBranchingLeaf() || !m_running || m_frameCount >= kMaxFrames ||
	    (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr) ||
	    !InterpreterDecodedDetail::ArgumentsAreParameters(*m_callParams))
		return false;
	// The walk the walker's level would take from its first statement: tests read the arguments (the parameters the
	// level would hold) and change nothing, so up to the return reached the call can still be handed over whole.
	const SDecodedStep* returned = nullptr;
	uint32_t tests = 0;
	if (!BranchingLeafReturn(decoded, tokens, m_callParams, &returned, &tests))
		return false;

	// Each test was a statement the walker started, keeping a loading screen drawn.
	if (IScriptHost* host = CScriptSystem::Current().StatementHost())
	{
		for (uint32_t i = 0; i < tests; ++i)
			host->RenderLoadingScreenIfActive();
	}
	CStruct values;
	if (returned != nullptr && !AddDecodedItems(decoded, *returned, &values, m_callParams))
	{
		// The walker builds these values: the level is pushed at its return, as the walker's tests left it.
		CStruct* params = NewLevelParams();
		params->Clear();
		params->AppendStructureMoving(m_callParams);
		OwnBorrowedStructures(params);
		EnterLevel(name, tokens, cacheName, &decoded, params, m_object, false, returned->pc);
		return true;
	}
	ReleaseLevelStream(cacheName);
	m_callParams->Clear();
	FinishReturn(values, truth);
	return true;
}

} // namespace Script