// The script-function table: the functions of the program that scripts call by name.
//
// The table has one slot per name of a fixed, ordered list of 1,165 names; a slot's index is what a bound call
// token carries. Each subsystem fills the slots of the functions it implements from its own file, as a table of rows
// handed to AddRows at start-up; a name whose function no subsystem implements keeps an empty slot and gets no
// symbol, so a statement naming it finds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace Script
{

class CStruct;
class CScript;

// A script function reads its arguments from `params` (owned by the caller, not to be kept) and adds its results
// to the calling script's parameters. False fails a condition that tests the call.
using CFunction = bool (*)(CStruct* params, CScript* script);

struct SFunctionRow
{
	const char* name;
	CFunction function;
};

inline constexpr uint32_t kScriptFunctionCount = 1165;

// The names in table order.
std::span<const char* const> ScriptFunctionNames();

// Index of `nameChecksum` in the name list, whether or not a function is implemented for it.
std::optional<uint32_t> FindScriptFunctionName(uint32_t nameChecksum);

class CScriptFunctionTable
{
public:
	CScriptFunctionTable();

	// Fills the slots named by `rows`. All or nothing: a row whose name is not in the list, whose function is null
	// or whose slot is already filled (by an earlier call or an earlier row) refuses the whole call with a message.
	bool AddRows(std::span<const SFunctionRow> rows);

	// The function at `index`; null for an empty slot or an index outside the table.
	CFunction GetFunction(uint32_t index) const;

	// Slot index of the implemented function named by `nameChecksum`.
	std::optional<uint32_t> FindIndex(uint32_t nameChecksum) const;

	uint32_t ImplementedCount() const { return m_implemented; }

private:
	CFunction m_functions[kScriptFunctionCount] = {};
	uint32_t m_implemented = 0;
};

} // namespace Script
