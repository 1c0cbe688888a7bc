// The A* search over cells: paths on small grid regions against the cheapest path worked out here, and the searches
// that must end without one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "gel/regions/astar.h"
#include "region_build.h"
#include "square_cell_region.h"

namespace AStarTests
{

// Terrain of a map character: '.' sidewalk (cost 1), 'g' grass (3), 'z' dirt (0), 'w' water (impassable); ' ' has
// no floor. A link carries its own cell's terrain, so the cost is paid on leaving a cell.
uint32_t TerrainOf(char c)
{
	switch (c)
	{
	case 'g':
		return 4;
	case 'z':
		return 3;
	case 'w':
		return 5;
	default:
		return 1;
	}
}

ss::CTerrainCosts Costs()
{
	ss::CTerrainCosts::Row row;
	row.fill(ss::kImpassableCost);
	row[1] = 1.0f;
	row[3] = 0.0f;
	row[4] = 3.0f;
	ss::CTerrainCosts costs;
	costs.SetRows(std::vector<ss::CTerrainCosts::Row>(ss::CTerrainCosts::kRowCount, row));
	return costs;
}

// A region of square cells of `size`, one per map character that has a floor; row r of the map is z r.
struct SGrid
{
	SGrid(const std::vector<std::string>& map, float size)
	{
		RegionTool::SRegionDescription description;
		for (size_t r = 0; r < map.size(); ++r)
			for (size_t c = 0; c < map[r].size(); ++c)
				if (map[r][c] != ' ')
					description.floors.push_back({"f" + std::to_string(r) + "_" + std::to_string(c),
					                              static_cast<float>(c) * size, static_cast<float>(r) * size,
					                              static_cast<float>(c + 1) * size, static_cast<float>(r + 1) * size,
					                              0.0f, TerrainOf(map[r][c])});
		std::string error;
		built = RegionTool::BuildRegion(description, region, error);
		EXPECT_TRUE(built) << error;
		this->size = size;
	}

	const ss::CCell* CellAt(int column, int row) const
	{
		for (const ss::CShape& shape : region.shapes)
			if (region.ShapeContains(shape, (static_cast<float>(column) + 0.5f) * size,
			                         (static_cast<float>(row) + 0.5f) * size, 0.0f))
				return &region.cells[shape.cell];
		return nullptr;
	}

	ss::CRegion region;
	float size = 1.0f;
	bool built = false;
};

bool Passable(const ss::CTerrainCosts& costs, int type, const ss::SCellLink& link)
{
	if (link.IsWall())
		return false;
	if (type != ss::kMovableTypeDefault &&
	    costs.GetCost(static_cast<uint32_t>(type), link.terrain) == ss::kImpassableCost)
		return false;
	return ss::GetLinkStepCost(costs, type, link) != ss::kImpassableCost;
}

// The cheapest cost from `start` to `goal` over the passable links (Dijkstra over a heap), or infinity.
float CheapestCost(const ss::CRegion& region, const ss::CTerrainCosts& costs, int type, uint16_t start, uint16_t goal)
{
	std::vector<float> best(region.cells.size(), std::numeric_limits<float>::infinity());
	using Entry = std::pair<float, size_t>;
	std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
	best[start] = 0.0f;
	open.push({0.0f, start});
	while (!open.empty())
	{
		const auto [cost, at] = open.top();
		open.pop();
		if (cost > best[at])
			continue;
		const ss::CCell& cell = region.cells[at];
		for (uint32_t l = 0; l < cell.linkCount; ++l)
		{
			const ss::SCellLink& link = region.cellLinks[cell.firstLink + l];
			if (!Passable(costs, type, link))
				continue;
			const float g = cost + ss::GetLinkStepCost(costs, type, link);
			if (g < best[link.neighbour])
			{
				best[link.neighbour] = g;
				open.push({g, link.neighbour});
			}
		}
	}
	return best[goal];
}

TEST(AStar, PathsOnGridsAgainstTheCheapestPath)
{
	const ss::CTerrainCosts costs = Costs();
	const struct
	{
		const char* name;
		std::vector<std::string> map;
		float size;
		int startColumn, startRow, goalColumn, goalRow;
		int type;
		ss::AStarState state;
		// The heuristic (the distance between cell centres) never overestimates while every step costs at least
		// its length; free links break that, so there the path found need not be the cheapest.
		bool cheapest = true;
	} cases[] = {
	    {"straight along a sidewalk", {"....."}, 1.0f, 0, 0, 4, 0, 2, ss::AStarState::Found},
	    {"round the grass", {".....", ".ggg.", ".ggg.", "....."}, 1.0f, 0, 2, 4, 1, 2, ss::AStarState::Found},
	    {"across the grass when going round is dearer",
	     {"..........", "ggggg.....", "ggggg.....", "..........", "g........."},
	     1.0f,
	     0,
	     4,
	     0,
	     0,
	     2,
	     ss::AStarState::Found},
	    {"through the gap of a wall", {".....", "    .", "....."}, 1.0f, 0, 0, 0, 2, 2, ss::AStarState::Found},
	    {"half-size cells", {"..g..", ". . .", "....."}, 0.5f, 0, 0, 4, 2, 2, ss::AStarState::Found},
	    {"start equals goal", {"..."}, 1.0f, 1, 0, 1, 0, 2, ss::AStarState::Found},
	    {"water is impassable", {"..w.."}, 1.0f, 0, 0, 4, 0, 2, ss::AStarState::NoPath},
	    {"the default type crosses impassable terrain", {"..w.."}, 0.5f, 0, 0, 4, 0, 1, ss::AStarState::Found},
	    {"but never a step that costs exactly impassable", {"..w.."}, 1.0f, 0, 0, 4, 0, 1, ss::AStarState::NoPath},
	    {"no floor between", {"... ..."}, 1.0f, 0, 0, 6, 0, 2, ss::AStarState::NoPath},
	    {"a closed ring of free links", {"zzz ..", "z z ..", "zzz .."}, 1.0f, 0, 0, 5, 0, 2, ss::AStarState::NoPath},
	    {"free links on the way", {"zzzz.", "z..z.", "zzzz."}, 1.0f, 1, 1, 4, 2, 2, ss::AStarState::Found, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		SGrid grid(c.map, c.size);
		ASSERT_TRUE(grid.built);
		const ss::CCell* start = grid.CellAt(c.startColumn, c.startRow);
		const ss::CCell* goal = grid.CellAt(c.goalColumn, c.goalRow);
		ASSERT_TRUE(start != nullptr && goal != nullptr);
		ss::CAStar search({&grid.region, 1}, costs);
		search.SetMovableType(c.type);
		search.Start(*start, *goal);
		EXPECT_EQ(search.Run(), c.state);
		EXPECT_LE(search.GetSteps(), static_cast<int>(grid.region.cells.size()) + 1);
		const float cheapest = CheapestCost(grid.region, costs, c.type, start->index, goal->index);
		if (c.state != ss::AStarState::Found)
		{
			EXPECT_FALSE(std::isfinite(cheapest)) << "the reference finds a path";
			EXPECT_TRUE(search.GetPathCells().empty());
			continue;
		}
		if (c.cheapest)
		{
			EXPECT_NEAR(search.GetPathCost(), cheapest, 1e-3f * std::max(1.0f, cheapest));
		}
		else
		{
			EXPECT_GE(search.GetPathCost(), cheapest);
		}
		// The path runs from the start to the goal over passable links, and costs what the search says.
		const std::vector<const ss::CCell*> path = search.GetPathCells();
		ASSERT_FALSE(path.empty());
		EXPECT_EQ(path.front(), start);
		EXPECT_EQ(path.back(), goal);
		float cost = 0.0f;
		for (size_t i = 0; i + 1 < path.size(); ++i)
		{
			const ss::SCellLink* crossing = nullptr;
			for (uint32_t l = 0; l < path[i]->linkCount; ++l)
			{
				const ss::SCellLink& link = grid.region.cellLinks[path[i]->firstLink + l];
				if (Passable(costs, c.type, link) && link.neighbour == path[i + 1]->index)
					crossing = &link;
			}
			ASSERT_NE(crossing, nullptr) << "no passable link from step " << i;
			cost += ss::GetLinkStepCost(costs, c.type, *crossing);
		}
		EXPECT_NEAR(cost, search.GetPathCost(), 1e-3f * std::max(1.0f, cost));
		if (start == goal)
		{
			EXPECT_EQ(path.size(), 1u);
			EXPECT_EQ(search.GetSteps(), 1);
		}
	}
}

// Large grids of square cells with blocked squares in diagonal runs and patches of grass, from the first cell to a
// cell of the last column: the heap and the cell table give the cheapest path, as the plain search does, as long as
// the search stays within its lists. From corner to corner of the 100 x 100 grid it expands more than the closed
// list's 6,000 cells and gives up.
TEST(AStar, LargeGridsAgainstTheCheapestPath)
{
	const ss::CTerrainCosts costs = Costs();
	const auto map = [](int columns, int rows)
	{
		std::vector<std::string> lines(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '.'));
		for (int r = 0; r < rows; ++r)
			for (int c = 0; c < columns; ++c)
				if ((c * 7 + r * 13) % 11 == 0)
					lines[static_cast<size_t>(r)][static_cast<size_t>(c)] = '#';
				else if ((c * 3 + r * 5) % 17 == 0)
					lines[static_cast<size_t>(r)][static_cast<size_t>(c)] = 'g';
		lines.front().front() = '.';
		lines.back().back() = '.';
		return lines;
	};
	const struct
	{
		int columns, rows, goalRow;
		ss::AStarState state;
	} cases[] = {
	    {30, 30, 29, ss::AStarState::Found},      {60, 60, 59, ss::AStarState::Found},
	    {100, 100, 40, ss::AStarState::Found},    {100, 100, 60, ss::AStarState::Found},
	    {100, 100, 99, ss::AStarState::Overflow},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " to row " << c.goalRow);
		ss::CRegion region = SquareCellRegion::Build(map(c.columns, c.rows), TerrainOf);
		const auto goal = static_cast<uint16_t>(c.goalRow * c.columns + c.columns - 1);
		ss::CAStar search({&region, 1}, costs);
		search.SetMovableType(2);
		// Twice: the second search runs on the cell table and nodes the first left.
		for (int run = 0; run < 2; ++run)
		{
			search.Start(region.cells[0], region.cells[goal]);
			ASSERT_EQ(search.Run(), c.state);
		}
		if (c.state != ss::AStarState::Found)
			continue;
		EXPECT_LE(search.GetSteps(), static_cast<int>(ss::CAStar::kClosedCapacity));
		const float cheapest = CheapestCost(region, costs, 2, 0, goal);
		EXPECT_NEAR(search.GetPathCost(), cheapest, 1e-3f * cheapest);
		const std::vector<const ss::CCell*> path = search.GetPathCells();
		ASSERT_GE(path.size(), 2u);
		EXPECT_EQ(path.front(), &region.cells[0]);
		EXPECT_EQ(path.back(), &region.cells[goal]);
	}
}

// A search ends when it is aborted, and a new search replaces the old one; stepping an ended search changes nothing.
// A search that fills its closed list gives up with its failure notice, raised while the expanded cells are still
// listed; a search that only runs out of cells raises none. The region: a line of triangles, each linked to the
// next, and one cell apart that nothing leads to.
TEST(AStar, AFullListRaisesTheFailureNotice)
{
	ss::CRegion region;
	const size_t count = ss::CAStar::kClosedCapacity + 2;
	for (size_t i = 0; i < count; ++i)
	{
		const float x = static_cast<float>(i);
		for (const Mth::Vector& v : {Mth::Vector{x, 0.0f, 0.0f, 1.0f}, Mth::Vector{x + 1.0f, 0.0f, 0.0f, 1.0f},
		                             Mth::Vector{x, 0.0f, 1.0f, 1.0f}})
		{
			region.shapeVertices.push_back(static_cast<uint16_t>(region.vertices.size()));
			region.vertices.push_back(v);
		}
		const auto index = static_cast<uint16_t>(i);
		region.shapes.push_back({index, 0, 3, index, static_cast<uint16_t>(3 * i)});
		region.cells.push_back({index, index, ss::kNoIndex, static_cast<uint16_t>(3 * i), 3, 0, 0});
		const bool chained = i + 2 < count;
		for (int edge = 0; edge < 3; ++edge)
		{
			ss::SCellLink link;
			link.region = link.neighbourRegion = 0;
			link.cell = index;
			link.length = 100;
			link.terrain = 1;
			if (edge == 0 && chained)
				link.neighbour = static_cast<uint16_t>(i + 1);
			else if (edge == 1 && i > 0 && chained)
				link.neighbour = static_cast<uint16_t>(i - 1);
			region.cellLinks.push_back(link);
		}
	}
	const ss::CTerrainCosts costs = Costs();
	ss::CAStar search({&region, 1}, costs);
	std::vector<size_t> notices;
	search.SetFailureNotice([&](const ss::CAStar& failed) { notices.push_back(failed.GetClosed().size()); });
	search.Start(region.cells[0], region.cells[count - 1]);
	EXPECT_EQ(search.Run(), ss::AStarState::Overflow);
	EXPECT_EQ(notices, std::vector<size_t>{ss::CAStar::kClosedCapacity});
	EXPECT_TRUE(search.GetClosed().empty());

	search.Start(region.cells[count - 1], region.cells[0]);
	EXPECT_EQ(search.Run(), ss::AStarState::NoPath);
	EXPECT_EQ(notices.size(), 1u);
}

TEST(AStar, AbortedAndReplacedSearches)
{
	const ss::CTerrainCosts costs = Costs();
	SGrid grid({"......"}, 1.0f);
	ASSERT_TRUE(grid.built);
	ss::CAStar search({&grid.region, 1}, costs);
	search.SetMovableType(2);
	EXPECT_EQ(search.Step(), ss::AStarState::NotStarted);
	search.Start(*grid.CellAt(0, 0), *grid.CellAt(5, 0));
	EXPECT_EQ(search.Step(), ss::AStarState::Searching);
	EXPECT_EQ(search.GetOpen().size(), 1u);
	EXPECT_EQ(search.GetClosed().size(), 1u);
	search.Abort();
	EXPECT_EQ(search.Step(), ss::AStarState::NoPath);
	EXPECT_EQ(search.Step(), ss::AStarState::NoPath);
	EXPECT_TRUE(search.GetOpen().empty());

	search.Start(*grid.CellAt(5, 0), *grid.CellAt(3, 0));
	EXPECT_EQ(search.Run(), ss::AStarState::Found);
	EXPECT_EQ(search.GetPathCells().size(), 3u);
	EXPECT_EQ(search.GetSteps(), 3);
	search.Reset();
	EXPECT_EQ(search.GetState(), ss::AStarState::NotStarted);
	EXPECT_TRUE(search.GetPathCells().empty());

	// A cell of a region the search does not run over is refused: no path, nothing expanded.
	SGrid other({"..."}, 1.0f);
	search.Start(*grid.CellAt(0, 0), *other.CellAt(2, 0));
	EXPECT_EQ(search.GetState(), ss::AStarState::NoPath);
	EXPECT_EQ(search.Run(), ss::AStarState::NoPath);
	EXPECT_EQ(search.GetSteps(), 0);
}

} // namespace AStarTests
