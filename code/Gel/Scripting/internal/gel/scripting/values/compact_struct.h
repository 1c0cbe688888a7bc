// Compact structure blocks: a structure packed into one contiguous block in which lookups are binary searches.
//
// A compacted structure holds a single unnamed component of type CompactStructure (23) whose value is the block;
// a structure nested in the block is an embedded CStruct in the block whose only component, of type
// CompactStructureInBlock (22), points at the nested block. The typed getters, GetChecksum and ContainsFlag search
// blocks when they meet these components.
//
// Block layout (block start B, 8-aligned; words in native order):
//   B + 0   u16 N: entries (every component except flags)     B + 2  u8 F: flags     B + 3  0
//   B + 4   F flag values, ascending
//   then    N entries {u32 key, u32 value}, ascending by key; key = name + type code (32-bit sum); value = the value
//           itself for integers, floats and names, otherwise the item's offset from B (0 for a null value)
//   then    N type codes in entry order, zero bytes to a multiple of 4
//   then    the data area: the items in component order, each padded with zero bytes to a multiple of 4:
//           strings and local strings with their terminators; a CPair or CVector record (marker byte set);
//           a structure as an embedded CStruct, its type-22 CComponent and the nested block; an array as a CArray
//           record (marker byte set), a table of element slots when it holds more than one element, and the items
//           of its elements. Records holding native pointers (structures, arrays) start 8-aligned.
// Entries hold offsets, so they stay valid when a block moves; the native records inside (embedded structures,
// their components, arrays and their slots) hold pointers that RelocateCompactStructure adjusts after a move.
//
// Blocks are built from structures in memory, never from outside data. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gel/scripting/values/value_types.h"

namespace Script
{

class CArray;
class CStruct;

struct SCompactEntry
{
	uint32_t key;
	uint32_t value;
};

// The size of the block for the structure, or 0 when it cannot be compacted: a component of a type without a block
// form (scripts, functions, global references, borrowed values, blocks, lookup indexes), more than 255 flags, more
// than 65,535 entries, or a block of 4 GiB or more.
uint32_t GetCompactStructureSize(const CStruct* structure);
// Writes the block for the structure at `block` (8-aligned, GetCompactStructureSize bytes); returns its size, or 0
// (nothing written) when it cannot be compacted.
uint32_t BuildCompactStructure(const CStruct* structure, void* block);
// Replaces the structure's components by one compact block made in the bottom-up heap context. False, with the
// structure unchanged, when it cannot be compacted or the block cannot be had.
bool CompactStructure(CStruct* structure);

// The value of the entry with that name and type: words as they are, other types as pointers into the block (null
// for a null value). A float that is missing is looked up as an integer and converted. Among entries of one name
// and type the last in component order answers. False when nothing matches.
bool FindCompactEntry(const void* block, uint32_t name, ESymbolType type, UValue* out);
bool CompactHasFlag(const void* block, uint32_t flag);
// The entry and its type code by index (sorted order); false for an index out of range.
bool GetCompactEntry(const void* block, uint32_t index, const SCompactEntry** entry, ESymbolType* type);
// The flag by index (ascending order); 0 for an index out of range.
uint32_t GetCompactFlag(const void* block, uint32_t index);
uint32_t GetCompactEntryCount(const void* block);
uint32_t GetCompactFlagCount(const void* block);

// After a block was copied byte for byte to `block` from `delta` bytes lower (delta = new address - old address):
// points every native pointer inside it, nested blocks and arrays included, at the copy.
void RelocateCompactStructure(void* block, ptrdiff_t delta);

// The same for an array record inside a block: the bytes from the (8-aligned) record to the end of its items, the
// writing of the record and its items at `record` (returns the size; 0 when an element type has no block form),
// and the relocation.
uint32_t GetCompactArraySize(const CArray* array);
uint32_t WriteCompactArray(const CArray* array, void* record);
void RelocateCompactArray(CArray* array, ptrdiff_t delta);

} // namespace Script
