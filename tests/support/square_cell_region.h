// A region of square cells for the path-search tests and benchmark: `columns` x `rows` unit squares in x and z,
// each with its own shape and cell, linked to the four cells beside it. A map character per cell gives its terrain
// word; '#' is a cell that nothing links to and that links to nothing (a blocked square). Built record by record, so
// a large grid costs no more than its cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gel/regions/region.h"

namespace SquareCellRegion
{

// `map` has one string per row (z), all of `columns` characters; `terrainOf` gives a character's terrain word.
template <typename TerrainOf> ss::CRegion Build(const std::vector<std::string>& map, TerrainOf&& terrainOf)
{
	ss::CRegion region;
	const int rows = static_cast<int>(map.size());
	const int columns = rows > 0 ? static_cast<int>(map[0].size()) : 0;
	const auto open = [&](int column, int row)
	{
		return column >= 0 && row >= 0 && column < columns && row < rows &&
		       map[static_cast<size_t>(row)][static_cast<size_t>(column)] != '#';
	};
	for (int row = 0; row < rows; ++row)
	{
		for (int column = 0; column < columns; ++column)
		{
			const auto index = static_cast<uint16_t>(row * columns + column);
			const auto firstVertex = static_cast<uint16_t>(region.shapeVertices.size());
			const float x = static_cast<float>(column);
			const float z = static_cast<float>(row);
			for (const Mth::Vector& v :
			     {Mth::Vector{x, 0.0f, z, 1.0f}, Mth::Vector{x + 1.0f, 0.0f, z, 1.0f},
			      Mth::Vector{x + 1.0f, 0.0f, z + 1.0f, 1.0f}, Mth::Vector{x, 0.0f, z + 1.0f, 1.0f}})
			{
				region.shapeVertices.push_back(static_cast<uint16_t>(region.vertices.size()));
				region.vertices.push_back(v);
			}
			region.shapes.push_back({index, 0, 4, index, firstVertex});
			region.cells.push_back(
			    {index, index, ss::kNoIndex, static_cast<uint16_t>(region.cellLinks.size()), 4, 0, 0});
			// Edge j runs from vertex j to vertex j + 1: below, right, above, left.
			const int across[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
			for (const auto& [dc, dr] : across)
			{
				ss::SCellLink link;
				if (open(column, row) && open(column + dc, row + dr))
				{
					link.index = static_cast<uint16_t>(region.cellLinks.size());
					link.region = link.neighbourRegion = 0;
					link.cell = index;
					link.neighbour = static_cast<uint16_t>((row + dr) * columns + column + dc);
					link.wallMark = 0;
					link.length = 100;
					link.terrain = terrainOf(map[static_cast<size_t>(row)][static_cast<size_t>(column)]);
				}
				region.cellLinks.push_back(link);
			}
		}
	}
	return region;
}

} // namespace SquareCellRegion
