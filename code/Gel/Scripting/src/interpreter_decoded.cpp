// Running decoded statements (decoded_script.h) on the running level, with the effects of walking their tokens.
#include "gel/scripting/decoded_script.h"
#include "gel/scripting/script.h"
#include "gel/scripting/struct.h"
#include "gel/scripting/symbol_lookup.h"

namespace Script
{

size_t CScript::AfterAssignment(const SDecodedStatement& statement) const
{
	// An assignment changes no wait and stops nothing, so the walker's steps over the end-of-line tokens behind it
	// do nothing else; they are taken at once, except where a pending if still reads the position.
	return (m_levelFlags & kLevelConditionPending) != 0 ? statement.end : statement.afterLine;
}

bool CScript::RunDecoded(const SDecodedStatement& statement, bool* result)
{
	const CDecodedScript& decoded = *m_decoded;
	switch (statement.kind)
	{
	case EDecodedStatement::Condition:
	{
		CComponent value;
		if (!EvaluateDecoded(decoded.Code(statement.value), m_params, &value))
			return false;
		m_pc = statement.end;
		// The truth of a statement that is an expression: its low word, as the walker reads it.
		*result = static_cast<uint32_t>(value.value.raw) != 0;
		return true;
	}
	case EDecodedStatement::Assign:
		if (!AddDecodedItem(decoded, m_params, SDecodedItem{statement.name, statement.value}, m_params))
			return false;
		m_pc = AfterAssignment(statement);
		*result = true;
		return true;
	case EDecodedStatement::AssignStructure:
	{
		auto* structure = new CStruct;
		if (!AddDecodedItems(decoded, statement, structure, m_params))
		{
			delete structure;
			return false;
		}
		CComponent owner;
		owner.SetType(ESymbolType::Structure);
		m_params->AddValue(statement.name, owner.typeByte, UValue::FromPointer(structure), 0);
		m_pc = AfterAssignment(statement);
		*result = true;
		return true;
	}
	case EDecodedStatement::Call:
		m_callParams->Clear();
		if (!AddDecodedItems(decoded, statement, m_callParams, m_params))
			return false;
		m_pc = statement.end;
		*result = CallResolved(statement.name, m_object);
		return true;
	case EDecodedStatement::Return:
		// A return statement is only met in the Update loop's own switch.
		return false;
	}
	return false;
}

void CScript::RunDecodedLoop(const SDecodedLoop& loop)
{
	const CDecodedScript& decoded = *m_decoded;
	const std::span<const uint32_t> names = decoded.Slots(loop);
	if (m_params == nullptr || m_pc != loop.begin + 1)
		return;
	// The slots start from the parameters, which must hold each named one at most once, as a number, with nothing
	// that a name lookup would search besides the plain list (an include, a lookup index, a packed block).
	SDecodedNumber slots[kMaxDecodedLoopSlots];
	for (SDecodedNumber& slot : slots)
		slot = {ESymbolType::None, UValue{}};
	for (const CComponent* component = m_params->GetHead(); component != nullptr; component = component->next)
	{
		const ESymbolType type = component->GetType();
		if (type == ESymbolType::LookupIndex || type == ESymbolType::CompactStructure ||
		    type == ESymbolType::CompactStructureInBlock ||
		    (component->name == 0 && type == ESymbolType::GlobalReference))
			return;
		for (size_t i = 0; i < names.size(); ++i)
		{
			if (names[i] != component->name)
				continue;
			if (slots[i].type != ESymbolType::None || (type != ESymbolType::Integer && type != ESymbolType::Float))
				return;
			slots[i] = {type, component->value};
		}
	}

	IScriptHost* host = GetScriptHost();
	const std::span<const SDecodedLoopAssign> assigns = decoded.Assigns(loop);
	bool integers = loop.integerForm;
	for (size_t i = 0; i < names.size() && integers; ++i)
		integers = slots[i].type == ESymbolType::Integer;
	if (integers)
	{
		// Every pass runs: integer-form code cannot fail.
		uint32_t values[kMaxDecodedLoopSlots];
		for (size_t i = 0; i < names.size(); ++i)
			values[i] = slots[i].value.checksum;
		for (int32_t pass = 0; pass < loop.count; ++pass)
		{
			for (const SDecodedLoopAssign& assign : assigns)
			{
				const uint32_t value = RunDecodedIntegerCode(decoded.IntSteps(assign), values);
				if (host != nullptr)
					host->RenderLoadingScreenIfActive();
				values[assign.slot] = value;
			}
		}
		for (const uint32_t slot : decoded.WriteBackOrder(loop))
			m_params->AddValue(names[slot], static_cast<uint8_t>(static_cast<uint8_t>(ESymbolType::Integer) << 1),
			                   UValue::FromChecksum(values[slot]), 0);
		m_callParams->Clear();
		m_callParams->AddInteger(0, loop.count);
		m_pc = loop.end;
		--m_loopTop;
		return;
	}

	// The order of the slots' last assignments (0: not assigned), so that the write-back leaves the components in
	// the order the walker's assignments leave them.
	uint32_t assigned[kMaxDecodedLoopSlots] = {};
	uint32_t stamp = 0;
	int32_t pass = 0;
	size_t stopped = assigns.size();
	for (; pass < loop.count && stopped == assigns.size(); ++pass)
	{
		for (size_t i = 0; i < assigns.size(); ++i)
		{
			const SDecodedLoopAssign& assign = assigns[i];
			SDecodedNumber value{ESymbolType::None, UValue{}};
			switch (assign.value.kind)
			{
			case EDecodedValue::Integer:
				value = {ESymbolType::Integer, UValue::FromChecksum(assign.value.word)};
				break;
			case EDecodedValue::Float:
				value = {ESymbolType::Float, UValue::FromChecksum(assign.value.word)};
				break;
			case EDecodedValue::Parameter:
				value = slots[assign.value.word];
				break;
			default:
				if (!EvaluateDecodedSlots(decoded.Code(assign.value), slots, &value))
					value.type = ESymbolType::None;
				break;
			}
			if (value.type == ESymbolType::None)
			{
				stopped = i;
				break;
			}
			// Each statement the walker runs first keeps a loading screen drawn.
			if (host != nullptr)
				host->RenderLoadingScreenIfActive();
			slots[assign.slot] = value;
			assigned[assign.slot] = ++stamp;
		}
	}

	// Write-back in the order of the last assignments: each moves its component to the end, as the walker's does.
	for (;;)
	{
		uint32_t next = kMaxDecodedLoopSlots;
		for (uint32_t i = 0; i < names.size(); ++i)
		{
			if (assigned[i] != 0 && (next == kMaxDecodedLoopSlots || assigned[i] < assigned[next]))
				next = i;
		}
		if (next == kMaxDecodedLoopSlots)
			break;
		m_params->AddValue(names[next], static_cast<uint8_t>(static_cast<uint8_t>(slots[next].type) << 1),
		                   slots[next].value, 0);
		assigned[next] = 0;
	}

	// The walker's first repeat reads the count into the call parameters.
	const bool countRead = stopped == assigns.size() || pass > 1;
	if (countRead)
	{
		m_callParams->Clear();
		m_callParams->AddInteger(0, loop.count);
	}
	SLoop& record = Loops()[m_loopTop];
	if (stopped == assigns.size())
	{
		// Every pass ran: the last repeat leaves the loop.
		m_pc = loop.end;
		--m_loopTop;
		return;
	}
	// Stopped in pass `pass` (counted from 1): the walker runs that statement and the rest of the loop.
	if (countRead)
	{
		record.end = loop.end;
		record.hasCount = true;
		record.firstPass = false;
		record.count = loop.count - (pass - 1);
	}
	m_pc = assigns[stopped].pc;
}

namespace
{

// A leaf script's assignment: its value is computed first, then, as the walker's statement step does before it
// assigns, a loading screen is kept drawn. False, with nothing done, when the walker must run it.
bool AssignLeaf(const CDecodedScript& decoded, const SDecodedStatement& statement, CStruct* params, IScriptHost* host)
{
	if (statement.kind == EDecodedStatement::AssignStructure)
	{
		auto* structure = new CStruct;
		if (!AddDecodedItems(decoded, statement, structure, params))
		{
			delete structure;
			return false;
		}
		if (host != nullptr)
			host->RenderLoadingScreenIfActive();
		CComponent owner;
		owner.SetType(ESymbolType::Structure);
		params->AddValue(statement.name, owner.typeByte, UValue::FromPointer(structure), 0);
		return true;
	}
	CComponent value;
	if (!ComputeDecodedValue(decoded, statement.value, params, &value))
		return false;
	if (host != nullptr)
		host->RenderLoadingScreenIfActive();
	if (value.GetType() != ESymbolType::None)
		params->AddValue(statement.name, value.typeByte, value.value, value.size);
	return true;
}

} // namespace

bool CScript::CallLeaf(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript& decoded)
{
	// What the walker's call and return would find first: a call past the frame limit is refused, and a caller whose
	// script was unloaded stops at the return. Those calls take the walker's way.
	if (!decoded.IsLeaf() || !m_running || m_frameCount >= kMaxFrames ||
	    (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr))
		return false;
	// The callee's parameters: its defaults, then the arguments moved in, as PushLevel builds them.
	CStruct* params = NewLevelParams();
	params->Clear();
	if (!AddDecodedItems(decoded, *decoded.Defaults(), params, params))
	{
		RecycleLevelParams(params);
		return false;
	}
	params->AppendStructureMoving(m_callParams);

	IScriptHost* host = GetScriptHost();
	for (const size_t pc : decoded.LeafAssignments())
	{
		if (!AssignLeaf(decoded, *decoded.At(pc), params, host))
		{
			EnterLevel(name, tokens, cacheName, &decoded, params, m_object, false, pc);
			return true;
		}
	}
	const SDecodedStatement* returned = decoded.LeafReturn();
	if (returned != nullptr)
	{
		m_callParams->Clear();
		if (!AddDecodedItems(decoded, *returned, m_callParams, params))
		{
			EnterLevel(name, tokens, cacheName, &decoded, params, m_object, false, decoded.LeafEnd());
			return true;
		}
	}

	// The return, as ReturnFromCall makes it: the callee's stream and parameters go, the caller's level stays.
	ReleaseLevelStream(cacheName);
	CStruct values;
	if (returned != nullptr)
		values.MoveFrom(m_callParams);
	RecycleLevelParams(params);
	FinishReturn(values);
	return true;
}

bool CScript::ReturnDecoded(const SDecodedStatement& statement, bool* interrupted)
{
	// An on-exit script runs first and may change anything: such a return is the walker's.
	if (statement.kind != EDecodedStatement::Return || m_onExit != 0)
		return false;
	m_callParams->Clear();
	if (!AddDecodedItems(*m_decoded, statement, m_callParams, m_params))
		return false;
	*interrupted = ReturnFromCall(m_callParams);
	return true;
}

} // namespace Script
