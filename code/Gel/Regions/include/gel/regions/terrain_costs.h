// The names the terrain cost table is read with: the 13 movable types (the rows) and the 18 terrain names (the
// slots of a row), and the two kinds of cost list. The table itself is ss::CTerrainCosts (region.h).
#pragma once

#include <cstdint>

namespace ss
{

// The default movable type, for names that are not movable types; it also passes every link in the searches.
inline constexpr int kMovableTypeDefault = 1;
// A cost list that prices terrain names / that gives one cost, into slot 0.
inline constexpr uint32_t kCostKindTerrain = 0x5e11e590;
inline constexpr uint32_t kCostKindSingle = 0xf0ce5422;

// The index of a movable type name in the fixed list of 13; kMovableTypeDefault for a name not in it.
int GetMovableTypeIndex(uint32_t name);
// The name of a movable type index; the default type's for an index out of range.
uint32_t GetMovableTypeName(int index);
// The slot (0-17) of a terrain name, 0xffff for another name.
uint16_t GetTerrainSlot(uint32_t name);
// The slot a cost of a list of `kind` goes to: the terrain slot, slot 0, or 0xffff for another kind.
uint16_t GetCostSlot(uint32_t name, uint32_t kind);
// 1 for a terrain list, 2 for a single-cost list, 0 otherwise.
int GetCostKind(uint32_t kind);

} // namespace ss
