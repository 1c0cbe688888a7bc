/*
 * Looks up symbols in a table registered through one file-wide pointer, and follows entries that
 * only name another symbol until one holds a value. With no table registered, lookups find
 * nothing.
 */
#include "gel/scripting/symbol_lookup.h"

namespace Script
{

namespace
{

ISymbolTable* sSymbolTable = nullptr;

bool IsAlias(const CSymbolTableEntry* entry)
{
	const ESymbolType type = entry->GetType();
	return type == ESymbolType::Name || type == ESymbolType::GlobalReference;
}

} // namespace

void SetSymbolTable(ISymbolTable* table) { sSymbolTable = table; }

ISymbolTable* GetSymbolTable() { return sSymbolTable; }

CSymbolTableEntry* FindSymbol(uint32_t name) { return sSymbolTable != nullptr ? sSymbolTable->Find(name) : nullptr; }

CSymbolTableEntry* ResolveSymbol(uint32_t name)
{
	CSymbolTableEntry* entry = FindSymbol(name);
	if (entry == nullptr)
		return nullptr;
	// `trailing` walks the same chain at half speed; meeting it again means the chain loops.
	CSymbolTableEntry* trailing = entry;
	uint64_t steps = 0;
	while (IsAlias(entry))
	{
		CSymbolTableEntry* next = FindSymbol(entry->value.checksum);
		// A chain that ends in a missing symbol gives back the last alias found, so the result can
		// still be a Name or GlobalReference.
		if (next == nullptr)
			return entry;
		entry = next;
		if ((++steps & 1) == 0)
			trailing = FindSymbol(trailing->value.checksum);
		if (entry == trailing)
			return nullptr;
	}
	return entry;
}

} // namespace Script
