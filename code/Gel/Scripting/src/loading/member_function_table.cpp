/*
 * Numbers member entries by address, so adding one again returns its first index; slot 0 holds
 * null and real indexes start at 1, while the latest Add for a method decides what FindNewest
 * returns.
 */
#include "gel/scripting/loading/member_functions.h"

namespace Script
{

CMemberEntryTable::CMemberEntryTable() : m_entries(1, nullptr) {}

uint32_t CMemberEntryTable::Add(const SMemberEntry& entry)
{
	auto [found, added] = m_indexOf.try_emplace(&entry, static_cast<uint32_t>(m_entries.size()));
	if (added)
		m_entries.push_back(&entry);
	m_newestByMethod[entry.method] = found->second;
	return found->second;
}

const SMemberEntry* CMemberEntryTable::GetEntry(uint32_t index) const
{
	return index < m_entries.size() ? m_entries[index] : nullptr;
}

uint32_t CMemberEntryTable::FindNewest(uint32_t method) const
{
	auto found = m_newestByMethod.find(method);
	return found != m_newestByMethod.end() ? found->second : kNoMemberEntry;
}

} // namespace Script
