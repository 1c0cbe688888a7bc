// Our venue's region, as zub-region builds it from the club's floors and stage positions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_file.h"

namespace VenueRegionTests
{

TEST(VenueRegion, StageRiserAndFloorWithTheStagePositions)
{
	std::ifstream file(ZUB_VENUE_REGION, std::ios::binary);
	const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	ss::CRegion region;
	std::string error;
	ASSERT_TRUE(ss::ReadRegionFile(bytes, region, error)) << ZUB_VENUE_REGION << ": " << error;
	EXPECT_LE(bytes.size(), 64u * 1024u) << "the scripts' region buffer holds it";

	// Cells at three heights: the club floor a metre down, the stage, the riser on it. Floors of different heights
	// never link.
	int floorCells = 0;
	int stageCells = 0;
	int riserCells = 0;
	for (const ss::CCell& cell : region.cells)
	{
		const ss::CShape& shape = region.shapes[cell.shape];
		const float y = region.GetShapeVertex(shape, 0).y;
		floorCells += y < -0.5f;
		stageCells += y == 0.0f;
		riserCells += y > 0.3f;
		for (int e = 0; e < cell.linkCount; ++e)
		{
			const ss::SCellLink& link = region.cellLinks[cell.firstLink + e];
			if (link.IsWall())
				continue;
			const ss::CShape& other = region.shapes[region.cells[link.neighbour].shape];
			EXPECT_EQ(region.GetShapeVertex(other, 0).y, y) << "cell " << cell.index << " edge " << e;
		}
	}
	EXPECT_EQ(riserCells, 1);
	EXPECT_GT(stageCells, 0);
	EXPECT_GT(floorCells, 0);

	const std::pair<const char*, const char*> nodes[] = {
	    {"TRG_Z_Club_Start", "z_club_stage_positions"},      {"Z_Club_WP_Guitarist", "z_club_stage_positions"},
	    {"Z_Club_WP_Stage_Front", "z_club_stage_positions"}, {"Z_Club_WP_Amp_Left", "z_club_stage_positions"},
	    {"Z_Club_WP_Amp_Right", "z_club_stage_positions"},   {"Z_Club_WP_Crowd", "z_club_crowd"},
	};
	ASSERT_EQ(region.nodes.size(), std::size(nodes));
	for (size_t i = 0; i < std::size(nodes); ++i)
	{
		const ss::CNode& node = region.nodes[i];
		EXPECT_EQ(node.GetId(), Crc::NameChecksum(nodes[i].first));
		ASSERT_NE(node.location.cell, ss::kNoIndex) << nodes[i].first;
		const ss::CShape& shape = region.shapes[region.cells[node.location.cell].shape];
		EXPECT_TRUE(region.ShapeContains(shape, node.location.position.x, node.location.position.z)) << nodes[i].first;
		EXPECT_EQ(region.GetShapeVertex(shape, 0).y, node.location.position.y)
		    << nodes[i].first << " stands on its floor";
		ASSERT_NE(node.group, ss::kNoIndex);
		EXPECT_EQ(region.namedGroups[node.group].name, Crc::NameChecksum(nodes[i].second));
	}
}

} // namespace VenueRegionTests
