// `Vyn::CSortedKeyTable`: the engine's small associative array. A fixed
// array of {value, key} pairs kept in ascending order of the key (compared
// as unsigned 32-bit numbers) and searched by binary search; the lights,
// light groups and named meshes are kept in such tables.
//
// The capacity is fixed when the table is made. An insertion into a full
// table is refused (false) and the table is left as it was, so an owner that
// misjudged its capacity loses the new pair instead of overwriting memory
// past the array. Not thread-safe: each table belongs to its owner's thread.
#pragma once

#include <cstdint>
#include <memory>

namespace Vyn
{

class CSortedKeyTable
{
public:
	// One pair: a pointer-sized value (an object or an integer) and its key.
	struct SEntry
	{
		uintptr_t value = 0;
		uint32_t key = 0;
	};

	// With `allowDuplicates` false a key is stored at most once.
	CSortedKeyTable(int capacity, bool allowDuplicates);
	CSortedKeyTable(const CSortedKeyTable&) = delete;
	CSortedKeyTable& operator=(const CSortedKeyTable&) = delete;

	// The index of a pair with this key, or -1; with several equal keys any
	// of them may be answered.
	int Find(uint32_t key) const;
	// Puts the pair at its place in key order; the pairs from there on move
	// up by one. Without duplicates a key already stored keeps its pair and
	// its value, which counts as done (true). False only when the table is
	// full.
	bool Insert(uintptr_t value, uint32_t key);
	// Removes the pair at the index (the pairs after it move down by one);
	// an index outside the pairs in use is ignored.
	void RemoveAt(int index);

	int GetCount() const { return m_count; }
	int GetCapacity() const { return m_capacity; }
	const SEntry& operator[](int index) const { return m_entries[index]; }

private:
	// The index of an equal key when the search meets one, else the index at
	// which the key belongs.
	int Search(uint32_t key) const;

	std::unique_ptr<SEntry[]> m_entries;
	int m_count = 0;
	int m_capacity = 0;
	bool m_allowDuplicates = false;
};

} // namespace Vyn
