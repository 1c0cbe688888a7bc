// What script preparation (prepare.h) asks of the symbol table: how a statement's leading name is bound, and the
// conversion of inline packed structures.
#pragma once

#include <cstdint>

#include "gel/scripting/tokens/prepare.h"

namespace Script
{

class ISymbolTable;

// How a statement that names a symbol of `symbolType` with `value` is bound: a registered function by its slot, a
// member function by its entry (or by name when it has none); anything else stays unbound. The symbol types and
// values are those of registered functions (function_registry.h).
SCallBinding CallBindingOf(uint8_t symbolType, uint32_t value);

class CScriptBinder final : public IScriptBinder
{
public:
	// Answers from `table`, or from the installed symbol table when null.
	explicit CScriptBinder(const ISymbolTable* table = nullptr) : m_table(table) {}

	// The name resolved through name and global-reference symbols (a cycle or an over-long chain resolves to
	// nothing): a script function by its table index, a member function by its entry index or by name; anything
	// else is not bound.
	SCallBinding FindCall(uint32_t name) const override;

	// Checks the packed structure (stored big-endian, offsets counted from the start of `packed`) and converts it
	// to the machine's order in place; offsets stay offsets. False, with nothing changed, for a bad structure.
	bool PrepareInlineStructure(MutableTokenBytes packed) const override;

private:
	const ISymbolTable* m_table;
};

} // namespace Script
