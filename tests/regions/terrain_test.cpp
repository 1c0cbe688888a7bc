// Terrain words: what a link costs a movable type, and the words' text.
#include <gtest/gtest.h>

#include <string>

#include "gel/regions/region.h"

namespace TerrainTests
{

TEST(Terrain, CostOfALink)
{
	ss::CTerrainCosts costs;
	ss::CTerrainCosts::Row row{};
	for (size_t slot = 0; slot < row.size(); ++slot)
		row[slot] = static_cast<float>(slot + 1); // slot 1 costs 2, slot 8 costs 9, slot 16 costs 17
	row[3] = ss::kImpassableCost;
	costs.SetRows({row, row});
	const struct
	{
		const char* name;
		uint32_t type;
		uint32_t terrain;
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
	EXPECT_EQ(ss::TerrainPropertiesToText(0x4011),
	          "properties:\n    TERRAIN_SIDEWALK\n    TERRAIN_BIT_ONLY_EXCLUSIVE\n    TERRAIN_BIT_BLOCKED\n");
	EXPECT_EQ(ss::TerrainPropertiesToText(0x9), "properties:\n    ");
	EXPECT_EQ(ss::TerrainPropertiesToText(0x2027),
	          "properties:\n    TERRAIN_INTERIOR\n    TERRAIN_BIT_TEMP_BLOCKED\n    TERRAIN_BIT_NO_PED\n");
}

} // namespace TerrainTests
