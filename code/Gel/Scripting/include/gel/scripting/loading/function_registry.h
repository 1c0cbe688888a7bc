// Registration of script functions and member functions as global symbols.
//
// Start-up order: every subsystem that implements script functions hands its rows to AddScriptFunctions; then
// RegisterScriptFunctions and RegisterMemberFunctionNames make the symbols, in the order of the name lists; the
// object framework registers each class's member table with RegisterMemberFunctions as it registers the class. Each
// registration makes a new symbol even when the name already has one, so the newer symbol hides the older.
// Registered symbols are never removed. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/script_functions.h"

namespace Script
{

class CChecksumNameTable;

// Symbol types of registered functions; the symbol's value word is a table index.
inline constexpr uint8_t kScriptFunctionSymbol = 8; // value: slot index in the script-function table
inline constexpr uint8_t kMemberFunctionSymbol = 9; // value: member-entry index, or kNoMemberEntry

// What registration needs of the symbol table: a new symbol at the head of its name's chain, whatever symbols the
// name already has.
class ISymbolSink
{
public:
	virtual ~ISymbolSink() = default;
	virtual void AddScriptFunction(uint32_t name, uint32_t functionIndex) = 0;
	virtual void AddMemberFunction(uint32_t name, uint32_t entryIndex) = 0;
};

class CFunctionRegistry
{
public:
	// `names` receives the texts of the registered names; null records nothing.
	explicit CFunctionRegistry(CChecksumNameTable* names = nullptr);

	bool AddScriptFunctions(std::span<const SFunctionRow> rows) { return m_functions.AddRows(rows); }

	// A family bound to `owner`: its member rows call `owner` (see CFunction::Member). The owner outlives its
	// registration or removes it with RemoveOwner.
	template <typename TOwner> bool AddScriptFunctions(std::span<const SFunctionRow> rows, TOwner& owner)
	{
		return m_functions.AddRows(rows, &owner, CFunction::OwnerType<TOwner>());
	}
	uint32_t RemoveOwner(const void* owner) { return m_functions.RemoveOwner(owner); }

	// The services that this run has only as null objects, named as the rows' `needs` name them: a bound function
	// that needs one of them counts as missing.
	void MarkServiceMissing(std::string_view service);
	bool IsServiceMissing(std::string_view service) const;
	// The service the function at `index` waits for in this run: its row's `needs` when that service is missing,
	// else null.
	const char* GetMissingService(uint32_t index) const;

	// One symbol per implemented function, in table order; the number made.
	uint32_t RegisterScriptFunctions(ISymbolSink& symbols) const;

	// One symbol per member-function name, without an entry.
	uint32_t RegisterMemberFunctionNames(ISymbolSink& symbols) const;

	// One symbol per entry of `table` up to the first entry whose method is 0 (or the end of the span). The class
	// key is not used: each entry carries its own. The number made.
	uint32_t RegisterMemberFunctions(uint32_t classKey, std::span<const SMemberEntry> table, ISymbolSink& symbols);

	CFunction GetFunction(uint32_t index) const { return m_functions.GetFunction(index); }
	const SMemberEntry* GetMemberEntry(uint32_t index) const { return m_members.GetEntry(index); }
	const CScriptFunctionTable& Functions() const { return m_functions; }
	const CMemberEntryTable& MemberEntries() const { return m_members; }

private:
	CChecksumNameTable* m_names;
	CScriptFunctionTable m_functions;
	std::vector<std::string> m_missingServices;
	CMemberEntryTable m_members;
};

// The process-wide registry, recording names in the process-wide checksum-name table.
CFunctionRegistry& FunctionRegistry();

// The registrations below write into the installed symbol table (symbol_table.h); without one they make nothing
// and answer false.
bool AddScriptFunctions(std::span<const SFunctionRow> rows);
template <typename TOwner> bool AddScriptFunctions(std::span<const SFunctionRow> rows, TOwner& owner)
{
	return FunctionRegistry().AddScriptFunctions(rows, owner);
}
bool RegisterScriptFunctions();
bool RegisterMemberFunctionNames();
bool RegisterMemberFunctions(uint32_t classKey, std::span<const SMemberEntry> table);

} // namespace Script
