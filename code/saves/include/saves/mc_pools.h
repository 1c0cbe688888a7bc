// The temporary script pools of the save system: one extra set of
// component, structure and vector pools ("Memcard CComponent", "Memcard
// CStruct", "Memcard CVector") that save data is decoded into, so that a
// large save does not exhaust the regular pools. The set exists while at
// least one owner key has pushed it; the last pop of a key destroys it.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

namespace Script
{
struct SFunctionRow;
}

namespace Mc
{

// The pool sizes of the next push (the save system's start-up sets them).
void SetTemporaryPoolCounts(int components, int structures, int vectors);

// Records the owner key; the first key makes the pools in the heap of the
// name checksum (heap 0 when 0 or no such heap). A key already recorded
// changes nothing.
void PushTemporaryPools(uint32_t heapName, uint32_t key);
// Removes the key; when no key remains the pools are destroyed. False when
// they could not be (a record of theirs is still in use: they stay, logged).
bool PopTemporaryPools(uint32_t key);
// Makes the temporary set current when it exists (true), else false.
bool SwitchToTempPoolsIfTheyExist();
// Makes the regular set current; true.
bool SwitchToRegularPools();
bool TemporaryPoolsExist();

// The memory-card script functions: the save manager's (files/
// save_manager.h), the temporary pools' ("PushTemporaryMemCardPools" and
// "PopTemporaryMemCardPools" with owner key 0, "SwitchToTempPoolsIfTheyExist",
// "SwitchToRegularPools"), the fixed answers of this platform, and the
// downloaded-content tables.
std::span<const Script::SFunctionRow> SaveScriptFunctionRows();
bool AddSaveScriptFunctions();
// The sections a load applies, as SetSectionsToApplyWhenLoading set them
// (bits 8, 4, 2, 1).
uint32_t GetSectionsToApply();

} // namespace Mc
