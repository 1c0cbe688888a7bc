/*
 * Parses the text form of a region and builds the region from the parsed description. BuildRegion
 * cuts the ground into rectangular cells, merges their corners, links the cells, and then places
 * the nodes on them. The order matters: links are made after the merge, and the node lists after
 * the last node is added. The finished region is written and read back as a final check. Every
 * failure goes through Fail, which leaves its reason in `error`.
 */
#include "region_build.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "core/crc.h"
#include "gel/regions/region_file.h"

namespace RegionTool
{
namespace RegionBuildDetail
{
namespace
{

bool Fail(std::string& error, const std::string& text)
{
	error = text;
	return false;
}

std::vector<float> Cuts(const std::vector<SFloor>& floors, bool alongX)
{
	// The set sorts the edges and drops equal ones: floors from 0 to 4 and from 2 to 6 give 0, 2,
	// 4, 6. Only equal values collapse, so edges meant to meet must carry the same number.
	std::set<float> cuts;
	for (const SFloor& floor : floors)
	{
		cuts.insert(alongX ? floor.minX : floor.minZ);
		cuts.insert(alongX ? floor.maxX : floor.maxZ);
	}
	return {cuts.begin(), cuts.end()};
}

} // namespace
} // namespace RegionBuildDetail

bool BuildRegion(const SRegionDescription& description, ss::CRegion& region, std::string& error)
{
	using RegionBuildDetail::Fail;
	region.Clear();
	region.index = 0;
	// The comparison is negated so that a NaN edge, for which every comparison is false, is
	// refused too.
	for (const SFloor& floor : description.floors)
		if (!(floor.minX < floor.maxX && floor.minZ < floor.maxZ) || !std::isfinite(floor.y))
			return Fail(error, "floor " + floor.name + " has no area");
	if (description.columns <= 0 || description.rows <= 0)
		return Fail(error, "the area grid needs at least one column and one row");

	// The ground cut along every floor edge; each covered grid rectangle is one cell.
	const std::vector<float> xs = RegionBuildDetail::Cuts(description.floors, true);
	const std::vector<float> zs = RegionBuildDetail::Cuts(description.floors, false);
	std::vector<const SFloor*> floorOfCell;
	for (size_t j = 0; j + 1 < zs.size(); ++j)
	{
		for (size_t i = 0; i + 1 < xs.size(); ++i)
		{
			// No floor edge runs through the inside of a grid rectangle, so testing its centre
			// decides for the whole of it.
			const float x = (xs[i] + xs[i + 1]) * 0.5f;
			const float z = (zs[j] + zs[j + 1]) * 0.5f;
			// Where floors overlap, the first in the description wins and gives the cell its
			// height and terrain.
			const auto covering =
			    std::find_if(description.floors.begin(), description.floors.end(),
			                 [&](const SFloor& floor)
			                 { return x > floor.minX && x < floor.maxX && z > floor.minZ && z < floor.maxZ; });
			if (covering == description.floors.end())
				continue;
			if (region.shapes.size() >= 0xfff0)
				return Fail(error, "too many cells");
			// Shape, cell and floorOfCell entries are added together, so one index serves all
			// three lists. The link pass below depends on that.
			const uint16_t index = static_cast<uint16_t>(region.shapes.size());
			ss::CShape shape;
			shape.index = index;
			shape.region = 0;
			shape.vertexCount = 4;
			shape.cell = index;
			shape.firstVertex = static_cast<uint16_t>(region.shapeVertices.size());
			const float y = covering->y;
			// The corners go round the rectangle, so edge e runs from corner e to corner e + 1 and
			// the last edge returns to corner 0.
			for (const auto& [vx, vz] : {std::pair{xs[i], zs[j]}, std::pair{xs[i + 1], zs[j]},
			                             std::pair{xs[i + 1], zs[j + 1]}, std::pair{xs[i], zs[j + 1]}})
			{
				region.shapeVertices.push_back(static_cast<uint16_t>(region.vertices.size()));
				region.vertices.push_back({vx, y, vz, 1.0f});
			}
			region.shapes.push_back(shape);
			ss::CCell cell;
			cell.index = index;
			cell.shape = index;
			cell.region = 0;
			region.cells.push_back(cell);
			floorOfCell.push_back(&*covering);
		}
	}
	if (region.shapes.empty())
		return Fail(error, "no floor");
	// Must come before the merge, which can lower the count. The 16-bit vertex numbers above wrap
	// past 65535, so 16384 cells, with 65536 corners, are refused here.
	if (region.vertices.size() > 0xffff)
		return Fail(error, "too many vertices");
	// Each cell was given four corners of its own. Neighbours take theirs from the same cuts, so
	// along a common edge x and z match exactly.
	region.MergeVertices();
	region.ComputeBounds();
	region.BuildAreaGrid(description.columns, description.rows);
	if (!region.BuildLinks())
		return Fail(error, "a vertex is shared by more than 64 cells");
	// Each link: its edge's length and its own cell's terrain.
	for (const ss::CCell& cell : region.cells)
	{
		const ss::CShape& shape = region.shapes[cell.shape];
		for (int e = 0; e < cell.linkCount; ++e)
		{
			ss::SCellLink& link = region.cellLinks[cell.firstLink + e];
			if (link.IsWall())
				continue;
			const Mth::Vector a = region.GetShapeVertex(shape, e);
			const Mth::Vector b = region.GetShapeVertex(shape, (e + 1) % shape.vertexCount);
			// Stored in hundredths of a unit, rounded: an edge of 2.5 becomes 250.
			link.length = static_cast<uint16_t>(std::lround(std::hypot(b.x - a.x, b.z - a.z) * 100.0f));
			link.terrain = floorOfCell[cell.index]->terrain;
		}
	}
	region.BuildAreaCellLists();
	if (region.areaCells.size() > 0xffff)
		return Fail(error, "the areas' cell lists pass 65535 entries: use fewer areas");

	for (const SNodeDescription& described : description.nodes)
	{
		if (described.category >= ss::kNodeCategoryCount)
			return Fail(error, "node " + described.name + ": category past 9");
		ss::CNode node;
		node.location.position = {described.position.x, described.position.y, described.position.z, 1.0f};
		node.location.id = Crc::NameChecksum(described.name);
		// Only x and z decide the cell; the node keeps its described height. On a border between
		// cells the first containing shape is taken.
		const auto under =
		    std::find_if(region.shapes.begin(), region.shapes.end(),
		                 [&](const ss::CShape& shape)
		                 { return region.ShapeContains(shape, described.position.x, described.position.z); });
		if (under == region.shapes.end())
			return Fail(error, "node " + described.name + " stands on no floor");
		node.location.cell = under->cell;
		node.location.region = 0;
		const uint32_t key = Crc::NameChecksum(described.type);
		// Types are shared between nodes, but key and category must both match: one type name used
		// in two categories makes two entries.
		const auto type =
		    std::find_if(region.nodeTypes.begin(), region.nodeTypes.end(),
		                 [&](const ss::SNodeType& t) { return t.key == key && t.category == described.category; });
		if (type == region.nodeTypes.end())
		{
			ss::SNodeType added;
			added.category = described.category;
			added.key = key;
			// The size before the push is the index the new entry will have.
			node.type = static_cast<uint16_t>(region.nodeTypes.size());
			region.nodeTypes.push_back(added);
		}
		else
			node.type = static_cast<uint16_t>(type - region.nodeTypes.begin());
		if (!described.group.empty())
			node.group = region.FindOrAddNamedGroup(Crc::NameChecksum(described.group));
		region.nodes.push_back(node);
	}
	region.BuildAreaNodeLists();
	region.BuildGroupNodeLists();

	// What the game would refuse, refused here.
	ss::CRegion check;
	// The longer message is put together before Fail assigns it, so passing `error` as part of its
	// own replacement works.
	if (!ss::ReadRegionFile(ss::WriteRegionFile(region), check, error))
		return Fail(error, "the built region is not valid: " + error);
	return true;
}

bool ParseRegionDescription(const std::string& text, SRegionDescription& description, std::string& error)
{
	std::istringstream lines(text);
	std::string line;
	int number = 0;
	while (std::getline(lines, line))
	{
		++number;
		// Without a '#' find returns npos, and substr then keeps the whole line.
		line = line.substr(0, line.find('#'));
		std::istringstream words(line);
		std::string word;
		if (!(words >> word))
			continue;
		const std::string where = "line " + std::to_string(number) + ": ";
		if (word == "grid")
		{
			// A later grid line replaces the values of an earlier one, while floors, blocks and
			// nodes add up in the order written.
			if (!(words >> description.columns >> description.rows))
				return RegionBuildDetail::Fail(error, where + "grid <columns> <rows>");
		}
		else if (word == "floor")
		{
			SFloor floor;
			// Only the name and terrain are read here; BuildRegion needs the extents filled in
			// before it runs. Hex mode ends with this line's stream: "10" reads as 16.
			if (!(words >> floor.name >> std::hex >> floor.terrain))
				return RegionBuildDetail::Fail(error, where + "floor <name> <terrain word in hex>");
			description.floors.push_back(floor);
		}
		else if (word == "block")
		{
			SFloor block;
			block.given = true;
			if (!(words >> block.name >> block.minX >> block.minZ >> block.maxX >> block.maxZ >> block.y >> std::hex >>
			      block.terrain))
				return RegionBuildDetail::Fail(error, where + "block <name> <min x> <min z> <max x> <max z> <top y> "
				                                              "<terrain word in hex>");
			description.floors.push_back(block);
		}
		else if (word == "node")
		{
			SNodeDescription node;
			int category = 0;
			if (!(words >> node.name >> node.position.x >> node.position.y >> node.position.z >> category >> node.type))
				return RegionBuildDetail::Fail(error, where + "node <name> <x> <y> <z> <category> <type> [<group>]");
			// The group is optional. When it is missing the read fails and the group stays empty,
			// and the check for leftover words then finds nothing either.
			words >> node.group;
			// Checked while still signed, because -1 cast to 16 bits would become 65535.
			if (category < 0 || category >= ss::kNodeCategoryCount)
				return RegionBuildDetail::Fail(error, where + "category past 9");
			node.category = static_cast<uint16_t>(category);
			// Written as in the level's node array, whose z the game negates; the floors and blocks are in the
			// game's space already.
			node.position.z = -node.position.z;
			node.position.w = 1.0f;
			description.nodes.push_back(node);
		}
		else
			return RegionBuildDetail::Fail(error, where + "unknown word " + word);
		std::string rest;
		if (words >> rest)
			return RegionBuildDetail::Fail(error, where + "more than expected: " + rest);
	}
	return true;
}

} // namespace RegionTool
