// The terrain cost table: loading it from the scripts' table, and the terrain slots and cost kinds it reads.
#include <algorithm>
#include <limits>

#include "core/crc.h"
#include "core/log.h"
#include "gel/regions/region.h"
#include "gel/regions/terrain_costs.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace ss
{
namespace TerrainCostDetail
{
namespace
{

constexpr uint32_t kId = Crc::NameChecksum("id");
constexpr uint32_t kListKind = 0xade193ca;
constexpr uint32_t kCostList = 0x50e2a857;
constexpr uint32_t kCost = 0xe7d96b03;
constexpr uint32_t kBlocked = Crc::NameChecksum("blocked");

// A terrain's slot is its position in this list, so reordering it moves terrains to other slots.
constexpr uint32_t kTerrainSlotNames[] = {0x79d946e0, 0x526b906b, 0x9389829e, 0x9e2ea799, 0xd1d80461, 0x82e68f48,
                                          0x2f7834e5, 0x0feadb14, 0xc1eeaa6c, 0xa994da1a, 0x674abe8d, 0x6d47e121,
                                          0xd78e18fe, 0x14857bd8, 0x1f95eadb, 0xcc94eadc, 0xa7279ecb, 0xbf2622fe};

// The position here is the row number in the cost table and the index that GetMovableTypeIndex
// returns.
constexpr uint32_t kMovableTypes[] = {0x0466857f, 0x72e0930a, 0x646571e8, 0x83a09f7d, 0x0f306443,
                                      0xc2cfb008, 0x166d39b0, 0xe6624ef3, 0x95e3be32, 0xe5572278,
                                      0x8b9471d3, 0x32448759, 0xca68ccf0};
// Load reads kRowCount names from the list, so a shorter one would be read past its end.
static_assert(std::size(kMovableTypes) == CTerrainCosts::kRowCount);

} // namespace
} // namespace TerrainCostDetail

uint16_t GetTerrainSlot(uint32_t name)
{
	const auto* names = TerrainCostDetail::kTerrainSlotNames;
	const auto* end = names + std::size(TerrainCostDetail::kTerrainSlotNames);
	const auto* found = std::find(names, end, name);
	return found != end ? static_cast<uint16_t>(found - names) : kNoIndex;
}

// A list of the single kind has one cost, which goes to slot 0 whatever its name. An unknown kind
// has no slot.
uint16_t GetCostSlot(uint32_t name, uint32_t kind)
{
	switch (kind)
	{
	case kCostKindTerrain:
		return GetTerrainSlot(name);
	case kCostKindSingle:
		return 0;
	default:
		return kNoIndex;
	}
}

// Load uses the 0 for an unknown kind to reject an entry before reading its costs.
int GetCostKind(uint32_t kind)
{
	switch (kind)
	{
	case kCostKindTerrain:
		return 1;
	case kCostKindSingle:
		return 2;
	default:
		return 0;
	}
}

// An unknown name becomes the default type rather than an error, so callers cannot tell the two
// apart from the index.
int GetMovableTypeIndex(uint32_t name)
{
	const auto* types = TerrainCostDetail::kMovableTypes;
	const auto* end = types + std::size(TerrainCostDetail::kMovableTypes);
	const auto* found = std::find(types, end, name);
	return found != end ? static_cast<int>(found - types) : kMovableTypeDefault;
}

// The reverse of GetMovableTypeIndex. A negative or too large index gives the default type's name.
uint32_t GetMovableTypeName(int index)
{
	return index >= 0 && static_cast<size_t>(index) < std::size(TerrainCostDetail::kMovableTypes)
	           ? TerrainCostDetail::kMovableTypes[index]
	           : TerrainCostDetail::kMovableTypes[kMovableTypeDefault];
}

// Rebuilds the table from the scripts' entries, one per movable type. The rows are first set to
// impassable, so a null table, or a type without a valid entry, leaves that terrain closed instead
// of free.
void CTerrainCosts::Load(const Script::CArray* table)
{
	using namespace TerrainCostDetail;
	Row impassable;
	impassable.fill(kImpassableCost);
	m_rows.assign(kRowCount, impassable);
	if (table == nullptr)
		return;
	Row working = impassable;
	for (uint32_t e = 0; e < table->GetSize(); ++e)
	{
		const Script::CStruct* entry = table->GetStructure(e);
		uint32_t type = 0;
		uint32_t kind = 0;
		Script::CArray* list = nullptr;
		// The checks run from left to right, and an entry that fails one is logged and skipped
		// without ending the load.
		if (entry == nullptr || !entry->GetChecksum(kId, &type) || !entry->GetChecksum(kListKind, &kind) ||
		    !entry->GetArray(kCostList, &list) || list == nullptr || GetCostKind(kind) == 0)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "regions: terrain cost entry %u skipped: it needs an id, a cost list and a known list kind", e);
			continue;
		}
		const uint32_t listed = list->GetSize();
		for (uint32_t c = 0; c < listed; ++c)
		{
			const Script::CStruct* cost = list->GetStructure(c);
			uint32_t terrain = 0;
			if (cost == nullptr || !cost->GetChecksum(kId, &terrain))
				continue;
			const uint16_t slot = GetCostSlot(terrain, kind);
			// Keeps the write inside the row. A name without a usable slot is passed over and the
			// rest of the list is still read.
			if (slot >= working.size())
				continue;
			float value = 0.0f;
			// A cost can be a number or a word. The blocked word makes the terrain impassable;
			// another word, or no cost at all, gives 0.
			if (!cost->GetFloat(kCost, &value))
			{
				uint32_t word = 0;
				value = cost->GetChecksum(kCost, &word) && word == kBlocked ? kImpassableCost : 0.0f;
			}
			working[slot] = value;
		}
		float cheapest = std::numeric_limits<float>::max();
		for (uint32_t s = 0; s < std::min<uint32_t>(listed, kCheapestSlot); ++s)
			cheapest = std::min(cheapest, working[s]);
		working[kCheapestSlot] = cheapest;
		// Matches by name, so an id that is not a known movable type changes no row. A later entry
		// with the same id replaces the whole row.
		for (size_t t = 0; t < kRowCount; ++t)
			if (kMovableTypes[t] == type)
				m_rows[t] = working;
	}
}

} // namespace ss
