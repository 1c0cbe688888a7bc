// Region files: the header, the round trip through the writer and the reader, and files refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "gel/regions/region_file.h"
#include "region_build.h"
#include "region_fakes.h"

namespace RegionFileTests
{

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
	return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
	       (uint32_t{bytes[at + 3]} << 24);
}

void SetWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(RegionFile, HeaderOffsetsFollowTheStorageOrder)
{
	ss::CRegion region;
	region.vertices.resize(3);
	region.shapes.resize(1);
	region.shapeVertices.resize(3);
	const std::array<uint32_t, 36> header = ss::BuildRegionHeader(region);
	EXPECT_EQ(header[0], 1u);
	EXPECT_EQ(header[2], 144u) << "vertices";
	EXPECT_EQ(header[1 + 2 * 7], 1u);
	EXPECT_EQ(header[2 + 2 * 7], 192u) << "shapes";
	EXPECT_EQ(header[2 + 2 * 8], 200u) << "shape vertex indices";
	EXPECT_EQ(header[2 + 2 * 9], 206u) << "an empty array starts where it would";
	EXPECT_EQ(header[2 + 2 * 6], 192u) << "cells, empty, stored just before the shapes";
	EXPECT_EQ(header[35], 206u);
}

TEST(RegionFile, RoundTripKeepsEveryRecord)
{
	const std::vector<uint8_t> file = RegionTest::LFloorFile(2, 2);
	ASSERT_FALSE(file.empty());
	ss::CRegion region;
	std::string error;
	ASSERT_TRUE(ss::ReadRegionFile(file, region, error)) << error;
	EXPECT_EQ(region.shapes.size(), 3u);
	EXPECT_EQ(region.areas.size(), 4u);
	EXPECT_EQ(ss::WriteRegionFile(region), file);
	ss::CRegion built;
	ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(2, 2), built, error));
	EXPECT_TRUE(region.Equals(built));
	// The reader takes each array from its offset: a gap after the vertices moves every other array.
	const size_t vertexEnd = 144 + 16 * region.vertices.size();
	std::vector<uint8_t> moved(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(vertexEnd));
	moved.insert(moved.end(), 16, 0xee);
	moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(vertexEnd), file.end());
	for (size_t which = 1; which < ss::kRegionArrayCount; ++which)
		SetWord(moved, 8 + 8 * which, Word(file, 8 + 8 * which) + 16);
	SetWord(moved, 140, static_cast<uint32_t>(moved.size()));
	ss::CRegion fromMoved;
	ASSERT_TRUE(ss::ReadRegionFile(moved, fromMoved, error)) << error;
	EXPECT_TRUE(fromMoved.Equals(built));
}

// Each case spoils a valid file, through its records or its bytes; each is refused whole with its reason.
TEST(RegionFile, MalformedFilesAreRefusedWhole)
{
	using Change = std::function<void(ss::CRegion&)>;
	using Spoil = std::function<void(std::vector<uint8_t>&)>;
	const struct
	{
		const char* name;
		Change change;
		Spoil spoil;
		const char* says;
	} cases[] = {
	    {"version 2", nullptr, [](std::vector<uint8_t>& b) { SetWord(b, 0, 2); }, "version 2"},
	    {"vertices not at 144", nullptr, [](std::vector<uint8_t>& b) { SetWord(b, 8, 148); }, "vertices at byte"},
	    {"shorter than the header", nullptr, [](std::vector<uint8_t>& b) { b.resize(100); }, "shorter"},
	    {"cut short", nullptr, [](std::vector<uint8_t>& b) { b.pop_back(); }, "header says"},
	    {"a count past the end", nullptr, [](std::vector<uint8_t>& b) { SetWord(b, 4 + 8 * 6, 5000); },
	     "pass the file"},
	    {"an offset past the end", nullptr, [](std::vector<uint8_t>& b) { SetWord(b, 8 + 8 * 7, 0xfffffff0); },
	     "pass the file"},
	    {"an offset inside the header", nullptr, [](std::vector<uint8_t>& b) { SetWord(b, 8 + 8 * 7, 8); },
	     "pass the file"},
	    {"a link to a missing cell", [](ss::CRegion& r) { r.cellLinks[1].neighbour = 9; }, nullptr, "neighbour cell 9"},
	    {"a link of another cell", [](ss::CRegion& r) { r.cellLinks[1].cell = 2; }, nullptr, "belongs to cell 2"},
	    {"a link into another region", [](ss::CRegion& r) { r.cellLinks[1].region = 3; }, nullptr,
	     "cell link 1: region 3"},
	    {"a cell of another region", [](ss::CRegion& r) { r.cells[2].region = 1; }, nullptr, "cell 2: region 1"},
	    {"a shape of another region", [](ss::CRegion& r) { r.shapes[0].region = 1; }, nullptr, "shape 0: region 1"},
	    {"a concave shape",
	     [](ss::CRegion& r) {
		     r.vertices[r.shapeVertices[2]] = {0.4f, 0.0f, 0.4f, 1.0f};
	     },
	     nullptr, "not a convex polygon"},
	    {"a shape twisted into a bow tie", [](ss::CRegion& r) { std::swap(r.shapeVertices[1], r.shapeVertices[2]); },
	     nullptr, "not a convex polygon"},
	    {"a shape of two vertices",
	     [](ss::CRegion& r)
	     {
		     r.shapes[0].vertexCount = 2;
		     r.cells[0].linkCount = 2;
	     },
	     nullptr, "2 vertices"},
	    {"a vertex index past the vertices", [](ss::CRegion& r) { r.shapeVertices[3] = 200; }, nullptr,
	     "shape vertex entry 3"},
	    {"a shape's vertices past the list", [](ss::CRegion& r) { r.shapes[2].firstVertex = 10; }, nullptr,
	     "past the list"},
	    {"cells that do not name their shapes", [](ss::CRegion& r) { r.cells[0].shape = 1; }, nullptr,
	     "does not name it back"},
	    {"a cell whose links miss an edge", [](ss::CRegion& r) { r.cells[2].linkCount = 3; }, nullptr, "3 links for 4"},
	    {"a cell's links past the list", [](ss::CRegion& r) { r.cells[2].firstLink = 10; }, nullptr, "links 10+4"},
	    {"a cell in a missing area", [](ss::CRegion& r) { r.cells[1].area = 7; }, nullptr, "area 7"},
	    {"a vertex not a number", [](ss::CRegion& r) { r.vertices[0].x = std::numeric_limits<float>::quiet_NaN(); },
	     nullptr, "not finite"},
	    {"a node of a missing type", [](ss::CRegion& r) { r.nodes[0].type = 3; }, nullptr, "node 0: type 3"},
	    {"a node in a missing group", [](ss::CRegion& r) { r.nodes[1].group = 1; }, nullptr, "node 1: group 1"},
	    {"a node in a missing cell", [](ss::CRegion& r) { r.nodes[1].location.cell = 3; }, nullptr, "node 1: cell 3"},
	    {"a node's links past the list", [](ss::CRegion& r) { r.nodes[0].linkCount = 1; }, nullptr, "links 65535+1"},
	    {"a node link to a missing node",
	     [](ss::CRegion& r)
	     {
		     r.nodeLinks.resize(1);
		     r.nodeLinks[0].SetTarget(2);
	     },
	     nullptr, "node link 0: node 2"},
	    {"a type of category 10", [](ss::CRegion& r) { r.nodeTypes[0].category = 10; }, nullptr, "category 10"},
	    {"a member that is no node", [](ss::CRegion& r) { r.groupNodes[1] = 2; }, nullptr, "member 1: node 2"},
	    {"members past their list", [](ss::CRegion& r) { r.namedGroups[0].nodeCount = 3; }, nullptr, "members 0+3"},
	    {"an area's cells past the list", [](ss::CRegion& r) { r.areas[3].cellCount = 40; }, nullptr, "cells"},
	    {"an area cell that is no cell", [](ss::CRegion& r) { r.areaCells[0] = 3; }, nullptr, "area cell entry 0"},
	    {"a named group of the area kind", [](ss::CRegion& r) { r.namedGroups[0].kind = 0; }, nullptr, "kind 0"},
	    {"an area's own index", [](ss::CRegion& r) { r.areas[1].index = 0; }, nullptr, "own index 0"},
	    {"an area link to a missing area",
	     [](ss::CRegion& r)
	     {
		     r.areaLinks.resize(1);
		     r.areaLinks[0].SetTarget(4);
	     },
	     nullptr, "area link 0: area 4"},
	};
	for (const auto& c : cases)
	{
		ss::CRegion source;
		std::string error;
		ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(2, 2), source, error)) << error;
		if (c.change)
			c.change(source);
		std::vector<uint8_t> file = ss::WriteRegionFile(source);
		if (c.spoil)
			c.spoil(file);
		ss::CRegion region;
		region.vertices.resize(5); // what was there before goes too
		EXPECT_FALSE(ss::ReadRegionFile(file, region, error)) << c.name;
		EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
		EXPECT_TRUE(region.vertices.empty() && region.shapes.empty() && region.nodes.empty()) << c.name;
	}
}

// A list with no entries loads whatever its first index says; a new node's first link is 0xffff, and our builder
// writes it so.
TEST(RegionFile, EmptyListsLoadWhateverTheirFirstIndex)
{
	const struct
	{
		const char* name;
		std::function<void(ss::CRegion&)> change;
	} cases[] = {
	    {"a node without links",
	     [](ss::CRegion& r)
	     {
		     r.nodes[0].linkCount = 0;
		     r.nodes[0].firstLink = 0xffff;
	     }},
	    {"a named group without members",
	     [](ss::CRegion& r)
	     {
		     r.namedGroups[0].nodeCount = 0;
		     r.namedGroups[0].firstNode = 0xffff;
	     }},
	    {"an area without cells",
	     [](ss::CRegion& r)
	     {
		     r.areas[1].cellCount = 0;
		     r.areas[1].firstCell = 0xffff;
	     }},
	    {"an area without neighbours", [](ss::CRegion& r) { r.areas[2].firstNeighbour = 0xffff; }},
	};
	for (const auto& c : cases)
	{
		ss::CRegion source;
		std::string error;
		ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(2, 2), source, error)) << error;
		c.change(source);
		ss::CRegion region;
		EXPECT_TRUE(ss::ReadRegionFile(ss::WriteRegionFile(source), region, error)) << c.name << ": " << error;
	}
	const std::vector<uint8_t> file = RegionTest::LFloorFile(2, 2);
	const uint32_t nodes = Word(file, 8 + 8 * 2);
	ASSERT_GE(Word(file, 4 + 8 * 2), 1u);
	EXPECT_EQ(file[nodes + 58] | (file[nodes + 59] << 8), 0xffff) << "node 0's first link";
}

TEST(RegionFile, PathsAndNames)
{
	EXPECT_EQ(ss::RegionFilePath("a/b"), "\\regions\\global\\custom\\a/b.rgn.xen");
	EXPECT_EQ(ss::GetFileName(ss::GetFileName(ss::RegionFilePath("a/b"))), "b");
	EXPECT_EQ(ss::GetFileName(ss::GetFileName(ss::RegionFilePath("dock"))), "dock");
	EXPECT_EQ(ss::GetFileName("c:\\x\\y.z"), "y");
}

} // namespace RegionFileTests

namespace RegionFileTests
{

// The fuzz target's seed is the region file of the L under a 2 × 2 area grid, as the writer makes it.
TEST(RegionFile, FuzzSeedIsWhatTheWriterMakes)
{
	const std::filesystem::path path = std::filesystem::path(ZUB_REGION_SEEDS) / "l_floor.rgn";
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	const std::vector<uint8_t> expected = RegionTest::LFloorFile(2, 2);
	EXPECT_EQ(seed, expected) << path << " (written by the region writer: rewrite the seed)";
}

} // namespace RegionFileTests
