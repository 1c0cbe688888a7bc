/*
 * Binds a called name to a script function or member entry through symbol lookup, and checks and
 * converts inline packed structures in place.
 */
#include "gel/scripting/loading/script_binder.h"

#include "core/log.h"
#include "gel/scripting/loading/component_switch.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_file.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

SCallBinding CallBindingOf(uint8_t symbolType, uint32_t value)
{
	if (symbolType == kScriptFunctionSymbol)
		return {ECallKind::Function, value};
	// A member name without an entry index is bound by name, and the marker value is not passed on
	// as an index.
	if (symbolType == kMemberFunctionSymbol)
		return value != kNoMemberEntry ? SCallBinding{ECallKind::MemberEntry, value}
		                               : SCallBinding{ECallKind::MemberByName, 0};
	return {};
}

SCallBinding CScriptBinder::FindCall(uint32_t name) const
{
	// Without a table of its own the binder uses the general symbol lookup; an unknown name gives
	// an empty binding.
	const CSymbolTableEntry* entry = m_table != nullptr ? ResolveSymbolIn(*m_table, name) : ResolveSymbol(name);
	return entry != nullptr ? CallBindingOf(entry->type, entry->value.checksum) : SCallBinding{};
}

bool CScriptBinder::PrepareInlineStructure(MutableTokenBytes packed) const
{
	// The check runs before the swap, so a structure that it refuses keeps its bytes unchanged.
	const SQbError error = CheckPackedStructure(packed, 0, std::endian::big);
	if (error)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "bad inline structure: %s at offset 0x%x",
		          DescribeQbError(error.code), error.offset);
		return false;
	}
	return SwapPackedStructure(packed, 0) == EPackedResult::Ok;
}

} // namespace Script
