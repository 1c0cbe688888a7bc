/*
 * Keeps cached copies of global symbols and marks them stale when globals change. Attaching copies
 * the entry's type and value and links the holder into one global list, which the invalidating
 * functions walk to clear the valid flags. A holder must be detached before its memory goes, or
 * the list would point at a dead object.
 */
#include "gel/scripting/values/symbol_ref.h"

#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

namespace
{

CSymbolRef* sHolders = nullptr;

} // namespace

// Attaching again refreshes the copy without linking twice, which would make the list circular. A
// missing symbol is held as type None.
void CSymbolRef::Attach()
{
	const CSymbolTableEntry* entry = FindSymbol(m_name);
	m_type = entry != nullptr ? entry->GetType() : ESymbolType::None;
	m_value = entry != nullptr ? entry->value : UValue{};
	if (!m_linked)
	{
		m_next = sHolders;
		sHolders = this;
		m_linked = true;
	}
}

void CSymbolRef::Detach()
{
	if (!m_linked)
		return;
	// Walks the links rather than the holders, so removing the first one needs no special case.
	for (CSymbolRef** link = &sHolders; *link != nullptr; link = &(*link)->m_next)
	{
		if (*link == this)
		{
			*link = m_next;
			break;
		}
	}
	m_next = nullptr;
	m_linked = false;
}

void InvalidateSymbolRefs()
{
	CResolutionCount::Advance();
	for (CSymbolRef* holder = sHolders; holder != nullptr; holder = holder->m_next)
		holder->m_valid = false;
}

void InvalidateSymbolRef(uint32_t name)
{
	// The global may have changed in place, also one that names another.
	CResolutionCount::Advance();
	for (CSymbolRef* holder = sHolders; holder != nullptr; holder = holder->m_next)
	{
		if (holder->m_name == name)
			holder->m_valid = false;
	}
}

} // namespace Script
