// The temporary script pools of the save system: one extra set of
// component, structure and vector pools ("Memcard CComponent", "Memcard
// CStruct", "Memcard CVector") that save data is decoded into, so that a
// large save does not exhaust the regular pools. The set exists while at
// least one owner key has pushed it; the last pop of a key destroys it, and
// so does the end of the CTemporaryPools that made it. The pools themselves
// are the script system's one alternate set, so one CTemporaryPools at a
// time may hold keys. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Mc
{

class CTemporaryPools
{
public:
	CTemporaryPools() = default;
	~CTemporaryPools();
	CTemporaryPools(const CTemporaryPools&) = delete;
	CTemporaryPools& operator=(const CTemporaryPools&) = delete;

	// The pool sizes of the next push (the save system's start-up sets them).
	void SetCounts(int components, int structures, int vectors);

	// Records the owner key; the first key makes the pools in the heap of the
	// name checksum (heap 0 when 0 or no such heap). A key already recorded
	// changes nothing.
	void Push(uint32_t heapName, uint32_t key);
	// Removes the key; when no key remains the pools are destroyed. False
	// when they could not be (a record of theirs is still in use: they stay,
	// logged).
	bool Pop(uint32_t key);

private:
	int m_components = 40000;
	int m_structures = 9000;
	int m_vectors = 3000;
	std::vector<uint32_t> m_owners;
};

// Makes the temporary set current when it exists (true), else false.
bool SwitchToTempPoolsIfTheyExist();
// Makes the regular set current; true.
bool SwitchToRegularPools();
bool TemporaryPoolsExist();

} // namespace Mc
