// Our venue's region, as zub-region builds it from the club's floors and stage positions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "region_fakes.h"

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

	// Cells at four heights: the club floor a metre down, the stage, the riser on it and the tops of the two amps.
	// Floors of different heights never link.
	int floorCells = 0;
	int stageCells = 0;
	int riserCells = 0;
	int ampCells = 0;
	for (const ss::CCell& cell : region.cells)
	{
		const ss::CShape& shape = region.shapes[cell.shape];
		const float y = region.GetShapeVertex(shape, 0).y;
		floorCells += y < -0.5f;
		stageCells += y == 0.0f;
		riserCells += y > 0.3f && y < 1.0f;
		ampCells += y > 1.0f;
		for (int e = 0; e < cell.linkCount; ++e)
		{
			const ss::SCellLink& link = region.cellLinks[cell.firstLink + e];
			if (link.IsWall())
				continue;
			const ss::CShape& other = region.shapes[region.cells[link.neighbour].shape];
			EXPECT_EQ(region.GetShapeVertex(other, 0).y, y) << "cell " << cell.index << " edge " << e;
		}
	}
	// The amps stand at the front of the stage, clear of the riser at its back: the riser is one cell.
	EXPECT_EQ(riserCells, 1);
	EXPECT_EQ(ampCells, 2);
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

// Between the stage positions beside an amp the way is round it: a straight walk across it is stopped at its wall,
// a path found through the region goes round.
TEST(VenueRegion, PathsOnTheStageGoRoundTheAmps)
{
	std::ifstream file(ZUB_VENUE_REGION, std::ios::binary);
	RegionTest::CFakeFiles files;
	files.files[ss::RegionFilePath("z_club")] = {std::istreambuf_iterator<char>(file),
	                                             std::istreambuf_iterator<char>()};
	// The default movable type walks indoor floors and sidewalks at cost 1.
	Script::CStruct table;
	table.AddArrayPointer(1, RegionTest::StructArray({RegionTest::TypeEntry(
	                             ss::kMovableTypeDefault, ss::kCostKindTerrain,
	                             RegionTest::StructArray({RegionTest::CostEntry(0x0feadb14, 1.0f),
	                                                      RegionTest::CostEntry(0x526b906b, 1.0f)}))}));
	Script::CArray* costs = nullptr;
	ASSERT_TRUE(table.GetArray(1, &costs));
	RegionTest::CFakeSettings settings;
	settings.costTable = costs;
	RegionTest::CRecordingPrims prims;
	ss::CRegionMgr manager{{files, settings, prims}};
	manager.Init();
	ASSERT_NE(manager.LoadRegion("z_club"), nullptr);
	const Mth::Quat identity{0.0f, 0.0f, 0.0f, 1.0f};
	for (const float side : {-1.0f, 1.0f})
	{
		ss::SLocation from;
		ss::SLocation to;
		ASSERT_TRUE(manager.Place(from, {side * 5.0f, 0.0f, 3.0f, 1.0f}, identity));
		ASSERT_TRUE(manager.Place(to, {side * 3.0f, 0.0f, 3.0f, 1.0f}, identity));
		EXPECT_FALSE(manager.CanReach(from, to.position, ss::kMovableTypeDefault)) << side;
		ss::CPath path;
		ASSERT_EQ(path.Build(manager, from, to, ss::kMovableTypeDefault), ss::CPath::BuildResult::Built) << side;
		path.PushFront(from);
		// Each leg of the path is walked straight, none of it over the amp.
		const ss::SLocation* previous = nullptr;
		for (const ss::SLocation& waypoint : path.GetWaypoints())
		{
			const Mth::Vector& p = waypoint.position;
			EXPECT_FALSE(std::fabs(p.x - side * 4.0f) < 0.45f && p.z > 2.75f && p.z < 3.25f) << side;
			EXPECT_EQ(p.y, 0.0f) << side;
			if (previous != nullptr)
				EXPECT_TRUE(manager.CanReach(*previous, p, ss::kMovableTypeDefault)) << side;
			previous = &waypoint;
		}
		EXPECT_GT(path.GetWaypoints().size(), 2u) << side;
	}
}

} // namespace VenueRegionTests
