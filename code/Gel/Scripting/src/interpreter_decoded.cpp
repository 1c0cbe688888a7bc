// Running decoded statements (decoded_script.h) on the running level, with the effects of walking their tokens.
#include "gel/scripting/decoded_script.h"
#include "gel/scripting/script.h"
#include "gel/scripting/struct.h"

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
