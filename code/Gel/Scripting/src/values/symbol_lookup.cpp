/*
 * Finds global symbols by name in the table of the current lookup scope, either as they stand or
 * with chains of aliases followed to their end; without a current table the result is null.
 */
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

namespace
{

bool IsAlias(const CSymbolTableEntry* entry) { return IsChecksumType(entry->GetType()); }

} // namespace

CSymbolTableEntry* FindSymbol(uint32_t name)
{
	const ISymbolTable* table = CSymbolLookupScope::CurrentTable();
	return table != nullptr ? table->Find(name) : nullptr;
}

CSymbolTableEntry* ResolveSymbolIn(const ISymbolTable& table, uint32_t name)
{
	CSymbolTableEntry* entry = table.Find(name);
	// An alias whose target is not in the table is itself the result. At most kMaxAliasHops links
	// are followed, so aliases that form a circle end in null.
	for (int hops = 0; entry != nullptr && IsAlias(entry); ++hops)
	{
		CSymbolTableEntry* next = table.Find(entry->value.checksum);
		if (next == nullptr)
			return entry;
		if (hops == kMaxAliasHops)
			return nullptr;
		entry = next;
	}
	return entry;
}

CSymbolTableEntry* ResolveSymbol(uint32_t name)
{
	const ISymbolTable* table = CSymbolLookupScope::CurrentTable();
	return table != nullptr ? ResolveSymbolIn(*table, name) : nullptr;
}

} // namespace Script
