// The region builder: the cells and links of an L-shaped floor worked by hand, and the builder's operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region.h"
#include "region_build.h"
#include "region_fakes.h"

namespace RegionBuilderTests
{

// The L of region_fakes.h: cell 0 is x 0-1 z 0-1, cell 1 x 1-2 z 0-1, cell 2 x 0-1 z 1-2. Each cell's corners run
// (minX, minZ), (maxX, minZ), (maxX, maxZ), (minX, maxZ), so its edges face -z, +x, +z, -x in that order.
TEST(RegionBuilder, LShapedFloorGivesHandWorkedCellsAndLinks)
{
	ss::CRegion region;
	std::string error;
	ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(), region, error)) << error;

	struct SCorners
	{
		float minX, minZ, maxX, maxZ;
	};
	// Each entry is minX, minZ, maxX, maxZ.
	const SCorners expectedCells[] = {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}};
	ASSERT_EQ(region.shapes.size(), 3u);
	ASSERT_EQ(region.cells.size(), 3u);
	// Three cells of four corners make 12. Three points at z = 0, three at z = 1 and two at z = 2
	// are distinct.
	EXPECT_EQ(region.vertices.size(), 8u) << "the corners the cells share are merged";
	for (size_t c = 0; c < 3; ++c)
	{
		const ss::CShape& shape = region.shapes[c];
		// Shapes and cells come in pairs under the same index, and each refers to the other.
		EXPECT_EQ(shape.cell, c);
		EXPECT_EQ(region.cells[c].shape, c);
		ASSERT_EQ(shape.vertexCount, 4);
		const SCorners& e = expectedCells[c];
		const float corners[4][2] = {{e.minX, e.minZ}, {e.maxX, e.minZ}, {e.maxX, e.maxZ}, {e.minX, e.maxZ}};
		for (int v = 0; v < 4; ++v)
		{
			// The coordinates are small whole numbers, which floats hold exactly, so no tolerance
			// is needed.
			EXPECT_EQ(region.GetShapeVertex(shape, v).x, corners[v][0]) << "cell " << c << " corner " << v;
			EXPECT_EQ(region.GetShapeVertex(shape, v).z, corners[v][1]) << "cell " << c << " corner " << v;
		}
	}

	// Per cell, per edge: the neighbour cell, or none for a wall; terrain is the own cell's floor's.
	constexpr uint16_t kWall = ss::kNoIndex;
	// Links come in pairs: cell 0 reaches cell 1 over its +x edge, and cell 1 leads back over its
	// -x edge; cells 0 and 2 do the same in z. Cells 1 and 2 touch just at the corner (1, 1),
	// which gives no link.
	const uint16_t expectedNeighbours[3][4] = {
	    {kWall, 1, 2, kWall}, {kWall, kWall, kWall, 0}, {0, kWall, kWall, kWall}};
	// The border between cells 0 and 2 therefore carries 7 on one side and 1 on the other.
	const uint32_t expectedTerrain[3] = {7, 7, 1};
	// Walls take an entry too, so 3 cells of 4 edges give 12, and a cell's link e belongs to its
	// edge e.
	ASSERT_EQ(region.cellLinks.size(), 12u);
	for (size_t c = 0; c < 3; ++c)
	{
		const ss::CCell& cell = region.cells[c];
		ASSERT_EQ(cell.linkCount, 4);
		EXPECT_EQ(cell.firstLink, c * 4);
		for (int e = 0; e < 4; ++e)
		{
			const ss::SCellLink& link = region.cellLinks[cell.firstLink + e];
			EXPECT_EQ(link.neighbour, expectedNeighbours[c][e]) << "cell " << c << " edge " << e;
			if (link.IsWall())
			{
				EXPECT_EQ(link.index, ss::kNoIndex);
				EXPECT_EQ(link.cell, ss::kNoIndex);
				EXPECT_EQ(link.region, ss::kNoRegion);
				EXPECT_EQ(link.terrain, 0u);
			}
			else
			{
				// A link to a neighbour stores its own place in cellLinks, so for cell 1, edge 3
				// this is 4 + 3 = 7.
				EXPECT_EQ(link.index, cell.firstLink + e);
				EXPECT_EQ(link.cell, c);
				EXPECT_EQ(link.length, 100) << "a unit edge, in hundredths";
				EXPECT_EQ(link.terrain, expectedTerrain[c]);
			}
		}
	}

	// Nodes: placed in the cells under them, one type, one named group holding both.
	ASSERT_EQ(region.nodes.size(), 2u);
	EXPECT_EQ(region.nodes[0].location.cell, 0);
	EXPECT_EQ(region.nodes[1].location.cell, 2);
	EXPECT_EQ(region.nodes[0].location.id, Crc::NameChecksum("left"));
	ASSERT_EQ(region.nodeTypes.size(), 1u);
	EXPECT_EQ(region.nodeTypes[0].category, 5);
	ASSERT_EQ(region.namedGroups.size(), 1u);
	EXPECT_EQ(region.namedGroups[0].name, Crc::NameChecksum("stage"));
	EXPECT_EQ(region.namedGroups[0].nodeCount, 2);
	ASSERT_EQ(region.areas.size(), 1u);
	EXPECT_EQ(region.areas[0].cellCount, 3);
	EXPECT_EQ(region.areas[0].nodeCount, 2);
}

TEST(RegionBuilder, FloorsOfDifferentHeightsMeetAtAWall)
{
	RegionTool::SRegionDescription description;
	// The floors touch at x = 1 in plan, but their corners there lie at y 0 and y 1, so they share
	// no edge.
	description.floors = {{"low", 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0}, {"high", 1.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0}};
	ss::CRegion region;
	std::string error;
	ASSERT_TRUE(RegionTool::BuildRegion(description, region, error)) << error;
	for (const ss::SCellLink& link : region.cellLinks)
		EXPECT_TRUE(link.IsWall());
}

TEST(RegionBuilder, RefusesWhatItCannotBuild)
{
	// Each case spoils a description that builds otherwise, and looks for a fragment of the
	// message, so the wording around it may change.
	const struct
	{
		const char* name;
		void (*change)(RegionTool::SRegionDescription&);
		const char* says;
	} cases[] = {
	    {"node off the floor", [](RegionTool::SRegionDescription& s) { s.nodes[0].position.x = 5.0f; },
	     "stands on no floor"},
	    {"flat floor", [](RegionTool::SRegionDescription& s) { s.floors[0].maxX = s.floors[0].minX; }, "no area"},
	    {"no floor",
	     [](RegionTool::SRegionDescription& s)
	     {
		     // The nodes go as well; left in place, they would stand on no floor and could bring
		     // up a different refusal.
		     s.floors.clear();
		     s.nodes.clear();
	     },
	     "no floor"},
	    {"category", [](RegionTool::SRegionDescription& s) { s.nodes[0].category = 10; }, "category"},
	};
	for (const auto& c : cases)
	{
		RegionTool::SRegionDescription description = RegionTest::LFloorDescription();
		c.change(description);
		ss::CRegion region;
		std::string error;
		EXPECT_FALSE(RegionTool::BuildRegion(description, region, error)) << c.name;
		EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
	}
}

TEST(RegionBuilder, DescriptionLines)
{
	RegionTool::SRegionDescription description;
	std::string error;
	// Covers each kind of line, with comments both on a line of their own and at the end of one. A
	// node's last word, its group, may be left out.
	ASSERT_TRUE(RegionTool::ParseRegionDescription("# a comment\ngrid 2 3\nfloor Stage 7\n"
	                                               "node A 1 0 2 5 spot stage # trailing\nnode B 0 0 0 0 any\n"
	                                               "block Amp -1 -2 1 -1.5 1.2 4007\n",
	                                               description, error))
	    << error;
	EXPECT_EQ(description.columns, 2);
	EXPECT_EQ(description.rows, 3);
	ASSERT_EQ(description.floors.size(), 2u);
	EXPECT_EQ(description.floors[0].terrain, 7u);
	// A floor line names a floor and its terrain without a box, while a block line brings its own
	// bounds and height.
	EXPECT_FALSE(description.floors[0].given);
	const RegionTool::SFloor& block = description.floors[1];
	EXPECT_TRUE(block.given);
	EXPECT_EQ(block.name, "Amp");
	EXPECT_EQ(block.minX, -1.0f);
	// A block's z is taken as written, unlike a node's, which changes sign further down.
	EXPECT_EQ(block.minZ, -2.0f);
	EXPECT_EQ(block.maxX, 1.0f);
	EXPECT_EQ(block.maxZ, -1.5f);
	EXPECT_EQ(block.y, 1.2f);
	// Terrain is read as hexadecimal: "4007" becomes 0x4007, not 4007.
	EXPECT_EQ(block.terrain, 0x4007u);
	ASSERT_EQ(description.nodes.size(), 2u);
	EXPECT_EQ(description.nodes[0].group, "stage");
	EXPECT_EQ(description.nodes[0].position.x, 1.0f);
	EXPECT_EQ(description.nodes[0].position.z, -2.0f) << "into the game's space, as the level's nodes";
	EXPECT_EQ(description.nodes[1].group, "");
	// Among these are lines with too few values, lines with one too many, a category beyond the
	// range and a word that starts no known line.
	for (const char* bad : {"grid 2\n", "floor\n", "node A 1 0\n", "node A 1 0 2 12 t\n", "wall x\n", "grid 1 1 1\n",
	                        "block A 0 0 1 1 0.5\n", "block A 0 0 1 1 0.5 7 more\n"})
	{
		RegionTool::SRegionDescription ignored;
		EXPECT_FALSE(RegionTool::ParseRegionDescription(bad, ignored, error)) << bad;
	}
}

TEST(RegionBuilderOperations, MergeKeepsVerticesThatDifferInW)
{
	ss::CRegion region;
	region.vertices = {{1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 0}, {4, 5, 6, 1}};
	// One index per vertex, so the result shows the whole renumbering: 0 and 1 become 0, and as
	// the list closes up 2 becomes 1 and 3 becomes 2.
	region.shapeVertices = {0, 1, 2, 3};
	region.MergeVertices();
	ASSERT_EQ(region.vertices.size(), 3u);
	EXPECT_EQ(region.shapeVertices, (std::vector<uint16_t>{0, 0, 1, 2}));
}

TEST(RegionBuilderOperations, AreaGridOverBounds)
{
	ss::CRegion region;
	region.vertices = {{0, 3, 0, 1}, {10, -2, 30, 1}};
	// The extremes are taken axis by axis: the lowest y comes from the second vertex and the
	// highest from the first.
	region.ComputeBounds();
	EXPECT_EQ(region.boundsMin.y, -2.0f);
	EXPECT_EQ(region.boundsMax.y, 3.0f);
	// The grid divides the bounds, so ComputeBounds has to come first. With 2 columns and 3 rows,
	// area 4 is row 2, column 0: 10 / 2 gives x 0 to 5, and 30 / 3 gives z 20 to 30.
	region.BuildAreaGrid(2, 3);
	ASSERT_EQ(region.areas.size(), 6u);
	const ss::SGroupRecord& area = region.areas[4];
	EXPECT_EQ(area.minimum.x, 0.0f);
	EXPECT_EQ(area.maximum.x, 5.0f);
	EXPECT_EQ(area.minimum.z, 20.0f);
	EXPECT_EQ(area.maximum.z, 30.0f);
	EXPECT_EQ(area.centre.x, 2.5f);
	EXPECT_EQ(area.index, 4);
	EXPECT_EQ(area.kind, ss::kAreaKind);
	// The name is a fixed checksum extended by the area's index written in decimal.
	EXPECT_EQ(area.name, Crc::ExtendChecksum(0x9c124ebb, "4"));
}

TEST(RegionBuilderOperations, NamedGroupsAreFoundBeforeAdded)
{
	ss::CRegion region;
	// The result is the group's index in namedGroups, so asking again for a known name returns its
	// old place and adds nothing.
	EXPECT_EQ(region.FindOrAddNamedGroup(0x1234), 0);
	EXPECT_EQ(region.FindOrAddNamedGroup(0x5678), 1);
	EXPECT_EQ(region.FindOrAddNamedGroup(0x1234), 0);
	ASSERT_EQ(region.namedGroups.size(), 2u);
	EXPECT_EQ(region.namedGroups[1].kind, ss::kNamedGroupKind);
}

// Three triangles on one edge: the first gets a link to each of the others on it, so its links no longer line up
// with its edges; the triangle links stop at the first match.
TEST(RegionBuilderOperations, AnEdgeSharedByThreeShapes)
{
	ss::CRegion region;
	region.vertices = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0.5f, 0, 1, 1}, {0.5f, 0, -1, 1}, {0.5f, 0, 2, 1}};
	// The shared edge joins vertices 0 and 1. The second triangle runs along it from 1 to 0, the
	// others from 0 to 1, and direction makes no difference to the match.
	region.shapeVertices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
	for (uint16_t i = 0; i < 3; ++i)
	{
		region.shapes.push_back({i, 0, 3, i, static_cast<uint16_t>(i * 3)});
		region.cells.push_back({i, i, ss::kNoIndex, 0, 0, 0, 0});
	}
	ASSERT_TRUE(region.BuildLinks());
	EXPECT_EQ(region.cells[0].linkCount, 3);
	// Each triangle has two links on the shared edge and a wall on each of its other two edges, so
	// 3 times 4 is 12.
	EXPECT_EQ(region.cellLinks.size(), 12u) << "the shared edge has two links in each of the three shapes";
	EXPECT_EQ(region.cellLinks[0].neighbour, 1);
	EXPECT_EQ(region.cellLinks[1].neighbour, 2);
	region.BuildTriangleLinks();
	// The triangle links replace the earlier ones. One entry per edge gives 3 times 3, and entry 1
	// is again the second edge of the first triangle, a wall.
	EXPECT_EQ(region.cellLinks.size(), 9u);
	EXPECT_EQ(region.cellLinks[0].neighbour, 1);
	EXPECT_TRUE(region.cellLinks[1].IsWall());
}

// A vertex shared by more shapes than the per-vertex lists hold: the links are refused, not overrun.
TEST(RegionBuilderOperations, AVertexOfTooManyShapes)
{
	ss::CRegion region;
	region.vertices.push_back({0, 0, 0, 1});
	// A fan of 65 triangles round vertex 0, one more than fits. Each has two outer vertices of its
	// own, numbered 2i + 1 and 2i + 2, so no two triangles share an edge.
	for (uint16_t i = 0; i < 65; ++i)
	{
		region.vertices.push_back({static_cast<float>(i) + 1.0f, 0, 1, 1});
		region.vertices.push_back({static_cast<float>(i) + 1.0f, 0, 2, 1});
		region.shapeVertices.insert(region.shapeVertices.end(),
		                            {0, static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * i + 2)});
		region.shapes.push_back({i, 0, 3, i, static_cast<uint16_t>(i * 3)});
		region.cells.push_back({i, i, ss::kNoIndex, 0, 0, 0, 0});
	}
	EXPECT_FALSE(region.BuildLinks());
	// A refusal leaves no partly built links behind.
	EXPECT_TRUE(region.cellLinks.empty());
	// Dropping the shape and its cell is enough. The last three entries of shapeVertices and the
	// outer vertices stay, but no shape refers to them, so they do not count toward the limit.
	region.shapes.pop_back();
	region.cells.pop_back();
	EXPECT_TRUE(region.BuildLinks()) << "64 shapes fit";
	// With no edge in common, each of the three edges of the 64 triangles is a wall with its own
	// entry.
	EXPECT_EQ(region.cellLinks.size(), 64u * 3u);
}

TEST(RegionBuilderOperations, EqualsComparesEverythingButNamedGroups)
{
	ss::CRegion a;
	ss::CRegion b;
	std::string error;
	ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(), a, error));
	ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(), b, error));
	// Two builds of the same description have to agree, so the builder may not leave anything
	// compared here unset or dependent on the run.
	EXPECT_TRUE(a.Equals(b));
	b.namedGroups[0].rest[0] = 1;
	EXPECT_TRUE(a.Equals(b));
	// This is cell 0's link to cell 1, whose terrain was 7. One changed field in one link is
	// enough to make the regions differ.
	b.cellLinks[1].terrain = 3;
	EXPECT_FALSE(a.Equals(b));
}

} // namespace RegionBuilderTests
