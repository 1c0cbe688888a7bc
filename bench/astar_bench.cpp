// The A* search over region cells against a plain A* (a binary heap of (f, cell) entries, a cost table per cell,
// the same step costs and the same heuristic) on square grids of 44, 900, 3,600 and 10,000 cells with blocked
// squares in a fixed pattern, from one corner towards the other. Both find a path of the same cost; the counters give
// our expansions, whether ours found the path and which path it was (a fold of its cells).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "gel/regions/astar.h"
#include "ratio.h"
#include "square_cell_region.h"

namespace AStarBench
{

ss::CTerrainCosts Costs()
{
	ss::CTerrainCosts::Row row;
	row.fill(ss::kImpassableCost);
	row[1] = 1.0f;
	row[4] = 3.0f;
	ss::CTerrainCosts costs;
	costs.SetRows(std::vector<ss::CTerrainCosts::Row>(ss::CTerrainCosts::kRowCount, row));
	return costs;
}

// A columns x rows map: sidewalk with grass in places and blocked squares in diagonal runs, the corners open.
std::vector<std::string> Map(int columns, int rows)
{
	std::vector<std::string> map(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '.'));
	for (int r = 0; r < rows; ++r)
		for (int c = 0; c < columns; ++c)
		{
			char& at = map[static_cast<size_t>(r)][static_cast<size_t>(c)];
			if ((c * 7 + r * 13) % 11 == 0)
				at = '#';
			else if ((c * 3 + r * 5) % 17 == 0)
				at = 'g';
		}
	map.front().front() = '.';
	map.back().back() = '.';
	return map;
}

uint32_t TerrainOf(char c) { return c == 'g' ? 4 : 1; }

// The centre of a cell's shape (the mean of its vertices), as the search's heuristic takes it.
Mth::Vector Centre(const ss::CRegion& region, const ss::CCell& cell)
{
	return region.ShapeCenter(region.shapes[cell.shape]);
}

// A plain A*: the cost of the cheapest path found, or infinity.
float PlainAStar(const ss::CRegion& region, const ss::CTerrainCosts& costs, int type, size_t start, size_t goal)
{
	const Mth::Vector target = Centre(region, region.cells[goal]);
	const auto heuristic = [&](size_t cell)
	{
		const Mth::Vector at = Centre(region, region.cells[cell]);
		const float dx = at.x - target.x;
		const float dy = at.y - target.y;
		const float dz = at.z - target.z;
		return std::sqrt(dx * dx + dy * dy + dz * dz);
	};
	std::vector<float> best(region.cells.size(), std::numeric_limits<float>::infinity());
	std::vector<bool> closed(region.cells.size(), false);
	using Entry = std::pair<float, size_t>;
	std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
	best[start] = 0.0f;
	open.push({heuristic(start), start});
	while (!open.empty())
	{
		const size_t at = open.top().second;
		open.pop();
		if (at == goal)
			return best[goal];
		if (closed[at])
			continue;
		closed[at] = true;
		const ss::CCell& cell = region.cells[at];
		for (uint32_t l = 0; l < cell.linkCount; ++l)
		{
			const ss::SCellLink& link = region.cellLinks[cell.firstLink + l];
			if (link.IsWall())
				continue;
			const float step = ss::GetLinkStepCost(costs, type, link);
			if (step == ss::kImpassableCost)
				continue;
			const float g = best[at] + step;
			if (g < best[link.neighbour])
			{
				best[link.neighbour] = g;
				open.push({g + heuristic(link.neighbour), link.neighbour});
			}
		}
	}
	return std::numeric_limits<float>::infinity();
}

void BM_AStarGrid(benchmark::State& state)
{
	const int columns = static_cast<int>(state.range(0));
	const int rows = static_cast<int>(state.range(1));
	ss::CRegion region = SquareCellRegion::Build(Map(columns, rows), TerrainOf);
	const ss::CTerrainCosts costs = Costs();
	const int type = 2;
	const size_t start = 0;
	const size_t goal = static_cast<size_t>(state.range(2) * columns + columns - 1);
	ss::CAStar search({&region, 1}, costs);
	search.SetMovableType(type);
	float ours = 0.0f;
	float reference = 0.0f;
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    search.Start(region.cells[start], region.cells[goal]);
		    search.Run();
		    ours = search.GetPathCost();
		    benchmark::DoNotOptimize(ours);
	    },
	    [&]
	    {
		    reference = PlainAStar(region, costs, type, start, goal);
		    benchmark::DoNotOptimize(reference);
	    });
	state.counters["cells"] = static_cast<double>(region.cells.size());
	state.counters["steps"] = search.GetSteps();
	state.counters["found"] = search.GetState() == ss::AStarState::Found ? 1 : 0;
	// Which path was found: the cells' indices folded together, to compare runs of two versions of the search.
	uint32_t path = 2166136261u;
	for (const ss::CCell* cell : search.GetPathCells())
		path = (path ^ cell->index) * 16777619u;
	state.counters["path"] = static_cast<double>(path % 1000000u);
	if (search.GetState() != ss::AStarState::Found || std::fabs(ours - reference) > 1e-3f * reference)
		state.SkipWithError("the search and the reference disagree on the path's cost");
}
// Columns, rows and the goal's row (the goal stands in the last column). From corner to corner on the 100 x 100
// grid the search expands more cells than its closed list holds (6,000), so there the goal is 60 rows down.
BENCHMARK(BM_AStarGrid)->Args({11, 4, 3})->Args({30, 30, 29})->Args({60, 60, 59})->Args({100, 100, 60});

} // namespace AStarBench
