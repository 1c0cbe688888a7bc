// The level-instance table (see the header).
#include "render/scene/level_instances.h"

#include <algorithm>

namespace Vyn
{

namespace
{

bool NodeBefore(const SLevelInstance* entry, uint32_t node) { return entry->node < node; }

} // namespace

CLevelInstanceTable::CLevelInstanceTable(uint32_t capacity) : m_capacity(capacity) { m_entries.reserve(capacity); }

// A binary search over m_entries, kept sorted by node, finds the place; null comes back when the
// table is full or already holds the node. Each record has its own allocation in m_records, so the
// returned pointer stays good while later calls shift m_entries.
SLevelInstance* CLevelInstanceTable::Add(uint32_t node, uint8_t created)
{
	if (m_entries.size() >= m_capacity)
		return nullptr;
	const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), node, NodeBefore);
	if (at != m_entries.end() && (*at)->node == node)
		return nullptr;
	SLevelInstance* record = nullptr;
	if (!m_free.empty())
	{
		record = m_free.back();
		m_free.pop_back();
	}
	else
	{
		m_records.push_back(std::make_unique<SLevelInstance>());
		record = m_records.back().get();
	}
	*record = SLevelInstance{node, nullptr, -1, created};
	m_entries.insert(at, record);
	return record;
}

SLevelInstance* CLevelInstanceTable::Find(uint32_t node)
{
	const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), node, NodeBefore);
	return at != m_entries.end() && (*at)->node == node ? *at : nullptr;
}

uint8_t CLevelInstanceTable::GetState(uint32_t node)
{
	const SLevelInstance* instance = Find(node);
	return instance != nullptr ? instance->created : 0;
}

void CLevelInstanceTable::Drop(size_t index, const RemoveFromBvs& removeFromBvs)
{
	SLevelInstance* record = m_entries[index];
	// The callback has to see the record before it joins the free list, where a later Add
	// overwrites its bvs and bvsId.
	if (record->bvs != nullptr && record->bvsId != -1 && removeFromBvs)
		removeFromBvs(*record);
	m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
	m_free.push_back(record);
}

uint32_t CLevelInstanceTable::Purge(bool onlyOrphans, const NodeExists& nodeExists, const RemoveFromBvs& removeFromBvs)
{
	uint32_t dropped = 0;
	// Runs from the back because Drop erases at index: with 3 entries it visits 2, 1, 0, and each
	// erase moves only entries already passed.
	for (size_t index = m_entries.size(); index-- > 0;)
	{
		// With an empty nodeExists no entry is spared, even when onlyOrphans is set.
		if (onlyOrphans && nodeExists && nodeExists(m_entries[index]->node))
			continue;
		Drop(index, removeFromBvs);
		++dropped;
	}
	return dropped;
}

} // namespace Vyn
