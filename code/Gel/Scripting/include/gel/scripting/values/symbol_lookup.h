// Global symbols as script values see them: the entry record, the lookup of a name in the symbol table and the
// resolution of names that stand for other globals.
//
// Lookups read the table of the newest lookup scope alive (CSymbolLookupScope; a CSymbolTable::CScope opens one over
// its table, a test opens one over its fake). With no scope open no global exists, so every lookup answers "not
// found", includes contribute nothing and global references resolve to nothing.
#pragma once

#include <cstdint>

#include "core/mem_pool.h"
#include "gel/scripting/values/value_types.h"

namespace Script
{

class CSymbolTableEntry : public Mem::CPoolable<CSymbolTableEntry>
{
public:
	enum : uint8_t
	{
		kFlagMadeAtRunTime = 1u << 0,
		kFlagInImage = 1u << 2, // the entry and its value belong to a loaded script file: destroying only unlinks
	};

	ESymbolType GetType() const { return static_cast<ESymbolType>(type); }
	void SetType(ESymbolType newType) { type = static_cast<uint8_t>(newType); }

	uint8_t unused0 = 0;
	uint8_t flags = 0;
	uint8_t type = 0;
	uint8_t unused3 = 0;
	uint32_t name = 0;
	uint32_t source = 0; // checksum of the defining script file's name; 0 when made at run time
	UValue value{};
	CSymbolTableEntry* next = nullptr; // the next entry of the same bucket
};

// What value lookups need of the symbol table.
class ISymbolTable
{
public:
	virtual ~ISymbolTable() = default;
	// The newest entry bearing the name (it hides older ones), without resolution; null when there is none.
	virtual CSymbolTableEntry* Find(uint32_t name) const = 0;
};

// Counts the changes after which a name may resolve to another symbol or a cached script to another stream: symbols
// linked or unlinked, a global changed in place (InvalidateSymbolRef), a lookup scope opened or closed, a stream
// dropped by the script cache. What was resolved at one count still holds while the count is the same, so a call
// site may keep the script it found. Main thread only.
class CResolutionCount
{
public:
	static uint64_t Now() { return sCount; }
	static void Advance() { ++sCount; }

private:
	static inline uint64_t sCount = 1;
};

// While one is alive, every global lookup reads its table; the newest scope alive is the current one, and when it
// ends the one opened before it is current again. Scopes end in the reverse order of their opening. Main thread
// only; the table outlives the scope.
class CSymbolLookupScope
{
public:
	explicit CSymbolLookupScope(const ISymbolTable& table) : m_table(table), m_previous(sCurrent)
	{
		sCurrent = this;
		CResolutionCount::Advance();
	}
	~CSymbolLookupScope()
	{
		sCurrent = m_previous;
		CResolutionCount::Advance();
	}
	CSymbolLookupScope(const CSymbolLookupScope&) = delete;
	CSymbolLookupScope& operator=(const CSymbolLookupScope&) = delete;

	// The table of the current scope; null when none is open.
	static const ISymbolTable* CurrentTable() { return sCurrent != nullptr ? &sCurrent->m_table : nullptr; }

private:
	// The newest scope alive: the one reach of value lookups into the symbol table above them.
	static inline CSymbolLookupScope* sCurrent = nullptr;

	const ISymbolTable& m_table;
	CSymbolLookupScope* m_previous;
};

// The newest entry of the name in the current scope's table, or null (also when no scope is open).
CSymbolTableEntry* FindSymbol(uint32_t name);

// Alias hops that resolution follows before it gives up: a longer chain, like a cycle of names, resolves to
// nothing rather than being followed forever.
inline constexpr int kMaxAliasHops = 64;

// Follows a name through globals that hold a name or a global reference: stops at the first global of another
// type, or keeps the last one found when the name it holds is no symbol. Null when the name itself is no symbol,
// and null for a cycle of names or a chain longer than kMaxAliasHops.
CSymbolTableEntry* ResolveSymbol(uint32_t name);
// The same in a given table.
CSymbolTableEntry* ResolveSymbolIn(const ISymbolTable& table, uint32_t name);

} // namespace Script
