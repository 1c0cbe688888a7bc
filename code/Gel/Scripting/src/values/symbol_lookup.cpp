#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

namespace
{

ISymbolTable* sSymbolTable = nullptr;

bool IsAlias(const CSymbolTableEntry* entry) { return IsChecksumType(entry->GetType()); }

} // namespace

void SetSymbolTable(ISymbolTable* table) { sSymbolTable = table; }

ISymbolTable* GetSymbolTable() { return sSymbolTable; }

CSymbolTableEntry* FindSymbol(uint32_t name) { return sSymbolTable != nullptr ? sSymbolTable->Find(name) : nullptr; }

CSymbolTableEntry* ResolveSymbolIn(const ISymbolTable& table, uint32_t name)
{
	CSymbolTableEntry* entry = table.Find(name);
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
	return sSymbolTable != nullptr ? ResolveSymbolIn(*sSymbolTable, name) : nullptr;
}

} // namespace Script
