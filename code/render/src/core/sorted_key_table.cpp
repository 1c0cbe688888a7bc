/*
 * Keeps values in a fixed-size array sorted by ascending key, so that lookups and insertions can
 * share one binary search.
 */
#include "render/core/sorted_key_table.h"

#include <algorithm>

namespace Vyn
{

CSortedKeyTable::CSortedKeyTable(int capacity, bool allowDuplicates)
    : m_entries(new SEntry[static_cast<size_t>(std::max(capacity, 0))]), m_capacity(std::max(capacity, 0)),
      m_allowDuplicates(allowDuplicates)
{
}

// Returns a match or else the place to insert: among 10, 20, 30 the key 25 gives 2. With
// duplicates it may be any of the equal entries.
int CSortedKeyTable::Search(uint32_t key) const
{
	int low = 0;
	int high = m_count - 1;
	while (low <= high)
	{
		const int middle = (low + high) >> 1;
		const uint32_t found = m_entries[middle].key;
		if (found == key)
			return middle;
		if (key < found)
			high = middle - 1;
		else
			low = middle + 1;
	}
	return low;
}

int CSortedKeyTable::Find(uint32_t key) const
{
	const int index = Search(key);
	return index < m_count && m_entries[index].key == key ? index : -1;
}

bool CSortedKeyTable::Insert(uintptr_t value, uint32_t key)
{
	const int index = Search(key);
	// Comes before the capacity test, so a key already present succeeds even in a full table. The
	// old value stays.
	if (index < m_count && !m_allowDuplicates && m_entries[index].key == key)
		return true;
	if (m_count >= m_capacity)
		return false;
	// Copies from the back, because the ranges overlap and a forward copy would overwrite entries
	// not yet moved.
	std::copy_backward(&m_entries[index], &m_entries[m_count], &m_entries[m_count + 1]);
	m_entries[index] = {value, key};
	++m_count;
	return true;
}

void CSortedKeyTable::RemoveAt(int index)
{
	if (index < 0 || index >= m_count)
		return;
	std::copy(&m_entries[index + 1], &m_entries[m_count], &m_entries[index]);
	--m_count;
}

} // namespace Vyn
