// Terrain words: what a link costs a movable type, and the words' text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region.h"
#include "gel/regions/terrain_costs.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "region_fakes.h"

namespace TerrainTests
{

// Checks how terrain words are priced and printed, and how the price table is filled. A word holds
// a terrain type in its low four bits and flags above them; the type picks a slot in the movable
// type's row, and the flags can then raise that price or forbid the link. Rows are either set
// directly or loaded from a script table, whose names are first turned into indices and slots.
// Unknown names give fixed fallback values instead of errors.
TEST(Terrain, CostOfALink)
{
	ss::CTerrainCosts costs;
	ss::CTerrainCosts::Row row{};
	for (size_t slot = 0; slot < row.size(); ++slot)
		row[slot] = static_cast<float>(slot + 1); // slot 1 costs 2, slot 8 costs 9, slot 16 costs 17
	// Slot 3 is the impassable one, for the case that a floor price must not make it passable.
	row[3] = ss::kImpassableCost;
	// Only types 0 and 1 have rows, so type 5 in the cases below has none.
	costs.SetRows({row, row});
	const struct
	{
		const char* name;
		uint32_t type;
		uint32_t terrain;
		// A floor is the larger of two prices: slot 1 costs 2 and slot 8 costs 9, so a no-ped link
		// costs 9, while slot 12 at 13 is already above that and stays. Blocked wins over
		// only-exclusive, and only-exclusive wins over the floors.
		float cost;
	} cases[] = {
	    {"the type's own cost", 1, 0x1, 2.0f},
	    {"blocked", 1, 0x1 | ss::kTerrainBlocked, ss::kImpassableCost},
	    {"blocked even when only exclusive", 1, 0x1 | ss::kTerrainBlocked | ss::kTerrainOnlyExclusive,
	     ss::kImpassableCost},
	    {"only exclusive keeps the type's cost over every floor", 1,
	     0x1 | ss::kTerrainOnlyExclusive | ss::kTerrainTempBlocked | ss::kTerrainNoPed, 2.0f},
	    {"temporarily blocked: at least slot 16", 1, 0x1 | ss::kTerrainTempBlocked, 17.0f},
	    {"no peds: at least slot 8", 1, 0x1 | ss::kTerrainNoPed, 9.0f},
	    {"no skaters: at least slot 9", 1, 0x1 | ss::kTerrainNoSkater, 10.0f},
	    {"the floors only raise", 0, 0xc | ss::kTerrainNoPed, 13.0f},
	    {"an impassable type stays impassable", 1, 0x3 | ss::kTerrainNoPed, ss::kImpassableCost},
	    {"other restrictions do not price", 1, 0x1 | ss::kTerrainNoVehicle | ss::kTerrainSteepIncline, 2.0f},
	    {"a type without a row", 5, 0x1, ss::kImpassableCost},
	};
	for (const auto& c : cases)
		EXPECT_EQ(costs.GetCost(c.type, c.terrain), c.cost) << c.name;
}

TEST(Terrain, TextNamesTheTypeThenTheFlagsInTheirOrder)
{
	// 0x4011 is type 1 with flags 0x10 and 0x4000.
	EXPECT_EQ(ss::TerrainPropertiesToText(0x4011),
	          "properties:\n    TERRAIN_SIDEWALK\n    TERRAIN_BIT_ONLY_EXCLUSIVE\n    TERRAIN_BIT_BLOCKED\n");
	// Type 9 prints no name, which leaves the heading and the indent without a line end.
	EXPECT_EQ(ss::TerrainPropertiesToText(0x9), "properties:\n    ");
	// The order is not that of the bits' values: 0x2000 is printed before 0x20.
	EXPECT_EQ(ss::TerrainPropertiesToText(0x2027),
	          "properties:\n    TERRAIN_INTERIOR\n    TERRAIN_BIT_TEMP_BLOCKED\n    TERRAIN_BIT_NO_PED\n");
}

// The rows come from the scripts' table. The row being filled carries from one entry to the next; entries that
// cannot be read are skipped; types the table does not name stay impassable.
TEST(Terrain, CostTableLoadsRowByRow)
{
	constexpr uint32_t kSidewalk = 0x526b906b; // slot 1
	constexpr uint32_t kGrass = 0xd1d80461;    // slot 4
	constexpr uint32_t kWater = 0x82e68f48;    // slot 5
	Script::CStruct holder;
	holder.AddArrayPointer(
	    1, RegionTest::StructArray({
	           RegionTest::TypeEntry(
	               2, ss::kCostKindTerrain,
	               RegionTest::StructArray({RegionTest::CostEntry(kSidewalk, 1.5f), RegionTest::CostEntry(kGrass, 3.0f),
	                                        RegionTest::CostEntry(kWater, -1.0f)})),
	           RegionTest::TypeEntry(3, ss::kCostKindSingle,
	                                 RegionTest::StructArray({RegionTest::CostEntry(kGrass, 2.0f)})),
	           RegionTest::TypeEntry(4, ss::kCostKindTerrain, nullptr),
	           RegionTest::TypeEntry(5, 0x1234, RegionTest::StructArray({RegionTest::CostEntry(kGrass, 0.5f)})),
	       }));
	Script::CArray* table = nullptr;
	ASSERT_TRUE(holder.GetArray(1, &table));
	ss::CTerrainCosts costs;
	costs.Load(table);
	// The table names four types, yet there is a row for each movable type.
	ASSERT_EQ(costs.GetRowCount(), ss::CTerrainCosts::kRowCount);

	constexpr float X = ss::kImpassableCost;
	const struct
	{
		int type;
		// Pairs of slot and cost. For type 2 the negative water price becomes impassable. Type 3
		// is of the single kind, so its 2.0 goes to slot 0 while slots 1 and 4 still hold what
		// type 2 left there. Slot 18 does not carry over: it is 2.0 for type 3, though the carried
		// slot 1 is cheaper. Types 4 and 5, without a list and with an unknown kind, are the
		// skipped entries.
		std::vector<std::pair<size_t, float>> slots;
	} rows[] = {
	    {2, {{0, X}, {1, 1.5f}, {4, 3.0f}, {5, X}, {18, 1.5f}}},
	    {3, {{0, 2.0f}, {1, 1.5f}, {4, 3.0f}, {18, 2.0f}}},
	    {4, {{1, X}, {18, X}}},
	    {5, {{0, X}, {4, X}}},
	    {0, {{1, X}}},
	};
	for (const auto& row : rows)
	{
		const ss::CTerrainCosts::Row* loaded = costs.GetRow(static_cast<uint32_t>(row.type));
		ASSERT_NE(loaded, nullptr);
		for (const auto& [slot, cost] : row.slots)
			EXPECT_EQ((*loaded)[slot], cost) << "type " << row.type << " slot " << slot;
	}
	EXPECT_EQ(costs.GetCost(2, 0x4), 3.0f);

	// Loading again without a table drops the earlier prices; they do not linger.
	costs.Load(nullptr);
	EXPECT_EQ(costs.GetCost(2, 0x4), X) << "without a table";
}

TEST(Terrain, NamesOfTypesSlotsAndKinds)
{
	EXPECT_EQ(ss::GetMovableTypeIndex(0xca68ccf0), 12);
	// An unknown name gives index 1, which cannot be told from a real type 1, unlike the 0xffff of
	// an unknown slot.
	EXPECT_EQ(ss::GetMovableTypeIndex(0x1234), 1);
	EXPECT_EQ(ss::GetMovableTypeName(12), 0xca68ccf0u);
	EXPECT_EQ(ss::GetTerrainSlot(0xbf2622fe), 17);
	EXPECT_EQ(ss::GetTerrainSlot(0x1234), 0xffff);
	// The single kind uses slot 0 even for a terrain that has a slot of its own, here 17.
	EXPECT_EQ(ss::GetCostSlot(0xbf2622fe, ss::kCostKindSingle), 0);
	EXPECT_EQ(ss::GetCostSlot(0xbf2622fe, 0x1234), 0xffff);
	EXPECT_EQ(ss::GetCostKind(ss::kCostKindSingle), 2);
}

} // namespace TerrainTests
