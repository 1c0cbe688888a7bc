// The builder's operations on a region: they turn raw shapes and nodes into the structure the loader and the
// run-time operations expect (merged vertices, bounds, an area grid, cell links, member lists).
#include <algorithm>
#include <cstdio>

#include "core/crc.h"
#include "gel/regions/region.h"

namespace ss
{
namespace RegionBuilderDetail
{
namespace
{

// BuildLinks gives up when a vertex would be listed by a 65th shape entry.
constexpr size_t kShapesPerVertex = 64;

// Compares exactly, without a tolerance. Corners that differ in the last bit stay separate
// vertices, and shapes meeting there will not be linked.
bool SameVector(const Mth::Vector& a, const Mth::Vector& b)
{
	return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Twice the signed area of the triangle a, b, p. The sign tells on which side of the line a-b the
// point lies, and 0 means on the line: a (0, 0), b (1, 0) and p (0, 1) give 1.
float Cross(float ax, float az, float bx, float bz, float px, float pz)
{
	return (bx - ax) * (pz - az) - (bz - az) * (px - ax);
}

// Whether segments a-b and c-d meet (touching counts).
bool SegmentsMeet(float ax, float az, float bx, float bz, float cx, float cz, float dx, float dz)
{
	const float d1 = Cross(cx, cz, dx, dz, ax, az);
	const float d2 = Cross(cx, cz, dx, dz, bx, bz);
	const float d3 = Cross(ax, az, bx, bz, cx, cz);
	const float d4 = Cross(ax, az, bx, bz, dx, dz);
	// A true crossing: each segment has its ends strictly on opposite sides of the other.
	if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
		return true;
	// This is just a bounding box test. It proves that the point is on the segment because it is
	// used after the cross product has come out as 0.
	const auto onSegment = [](float px, float pz, float qx, float qz, float rx, float rz)
	{ return std::min(px, qx) <= rx && rx <= std::max(px, qx) && std::min(pz, qz) <= rz && rz <= std::max(pz, qz); };
	return (d1 == 0 && onSegment(cx, cz, dx, dz, ax, az)) || (d2 == 0 && onSegment(cx, cz, dx, dz, bx, bz)) ||
	       (d3 == 0 && onSegment(ax, az, bx, bz, cx, cz)) || (d4 == 0 && onSegment(ax, az, bx, bz, dx, dz));
}

// Whether a convex polygon and the rectangle [minimum, maximum] overlap in x and z: a polygon vertex in the
// rectangle, a polygon edge across a side of it, or the rectangle's minimum corner inside the polygon.
bool PolygonMeetsRectangle(const std::vector<Mth::Vector>& polygon, const Mth::Vector& minimum,
                           const Mth::Vector& maximum)
{
	for (const Mth::Vector& v : polygon)
		if (v.x >= minimum.x && v.x <= maximum.x && v.z >= minimum.z && v.z <= maximum.z)
			return true;
	const float corners[4][2] = {
	    {minimum.x, minimum.z}, {maximum.x, minimum.z}, {maximum.x, maximum.z}, {minimum.x, maximum.z}};
	const size_t n = polygon.size();
	for (size_t i = 0; i < n; ++i)
	{
		const Mth::Vector& a = polygon[i];
		const Mth::Vector& b = polygon[(i + 1) % n];
		for (int side = 0; side < 4; ++side)
			if (SegmentsMeet(a.x, a.z, b.x, b.z, corners[side][0], corners[side][1], corners[(side + 1) % 4][0],
			                 corners[(side + 1) % 4][1]))
				return true;
	}
	// Reached when no corner of the polygon is in the rectangle and no edges meet, so the
	// rectangle is either wholly inside or wholly outside. One of its corners therefore decides
	// for all four. Mixed signs mean that the corner lies outside, whichever way the polygon
	// winds.
	bool positive = false;
	bool negative = false;
	for (size_t i = 0; i < n; ++i)
	{
		const float side =
		    Cross(polygon[i].x, polygon[i].z, polygon[(i + 1) % n].x, polygon[(i + 1) % n].z, minimum.x, minimum.z);
		positive = positive || side > 0;
		negative = negative || side < 0;
	}
	return !(positive && negative);
}

// A wall is a default link. It still fills a slot, so an edge without a neighbour has its entry in
// the cell's run of links.
SCellLink WallLink() { return SCellLink{}; }

// The index is the position the link is about to take in cellLinks, so the link must be pushed
// straight after this call. Both cells need their index and region set beforehand.
SCellLink NeighbourLink(uint16_t index, const CCell& own, const CCell& neighbour)
{
	SCellLink link;
	link.index = index;
	link.region = own.region;
	link.neighbourRegion = neighbour.region;
	link.cell = own.index;
	link.neighbour = neighbour.index;
	link.wallMark = 0;
	return link;
}

// Direction does not matter, since two shapes that wind the same way run along a shared edge in
// opposite directions. It compares vertex indices, not positions, which is why MergeVertices has
// to run before the links are built.
bool SameEdge(uint16_t p, uint16_t q, uint16_t otherP, uint16_t otherQ)
{
	return (p == otherP && q == otherQ) || (p == otherQ && q == otherP);
}

} // namespace
} // namespace RegionBuilderDetail

// Keeps the first of each set of equal vertices, in order, and points the shapes at the survivors.
// Vertices A, B, A, C become A, B, C with the map 0, 1, 0, 2.
void CRegion::MergeVertices()
{
	if (vertices.empty())
		return;
	std::vector<Mth::Vector> kept;
	std::vector<uint16_t> map(vertices.size());
	for (size_t j = 0; j < vertices.size(); ++j)
	{
		const auto found =
		    std::find_if(kept.begin(), kept.end(),
		                 [&](const Mth::Vector& v) { return RegionBuilderDetail::SameVector(v, vertices[j]); });
		if (found != kept.end())
			map[j] = static_cast<uint16_t>(found - kept.begin());
		else
		{
			map[j] = static_cast<uint16_t>(kept.size());
			kept.push_back(vertices[j]);
		}
	}
	// The map is indexed by the old numbers, so this may run once per merge and each entry must be
	// a valid old index.
	for (uint16_t& entry : shapeVertices)
		entry = map[entry];
	vertices = std::move(kept);
}

void CRegion::ComputeBounds()
{
	if (vertices.empty())
		return;
	// Height starts at 0 and not at the first vertex, so the bounds take in y = 0: heights from 3
	// to 5 give 0 to 5. The area grid uses x and z.
	boundsMin = boundsMax = {vertices[0].x, 0.0f, vertices[0].z, 0.0f};
	for (const Mth::Vector& v : vertices)
	{
		for (int axis = 0; axis < 3; ++axis)
		{
			boundsMin[axis] = std::min(boundsMin[axis], v[axis]);
			boundsMax[axis] = std::max(boundsMax[axis], v[axis]);
		}
	}
}

// Splits the bounds into equal rectangles, so ComputeBounds must have run. Cell lists and node
// lists of the new areas are empty until they are built in turn.
void CRegion::BuildAreaGrid(int columns, int rows)
{
	areas.clear();
	if (columns <= 0 || rows <= 0)
		return;
	const float width = (boundsMax.x - boundsMin.x) / static_cast<float>(columns);
	const float depth = (boundsMax.z - boundsMin.z) / static_cast<float>(rows);
	for (int r = 0; r < rows; ++r)
	{
		for (int j = 0; j < columns; ++j)
		{
			// Numbered row by row: with 4 columns, row 1 and column 2 give area 6. With bounds
			// from 0 to 100 in x, that area spans 50 to 75.
			const int k = r * columns + j;
			SGroupRecord area;
			area.minimum = {boundsMin.x + static_cast<float>(j) * width, 0.0f,
			                boundsMin.z + static_cast<float>(r) * depth, 0.0f};
			area.maximum = {boundsMin.x + static_cast<float>(j + 1) * width, 0.0f,
			                boundsMin.z + static_cast<float>(r + 1) * depth, 0.0f};
			area.centre = {(area.minimum.x + area.maximum.x) * 0.5f, 0.0f, (area.minimum.z + area.maximum.z) * 0.5f,
			               0.0f};
			char text[16];
			std::snprintf(text, sizeof(text), "%d", k);
			// The name is the checksum of the area's decimal number carried on from a fixed
			// starting checksum, so equal numbers give equal names in every region.
			area.name = Crc::ExtendChecksum(0x9c124ebb, text);
			area.index = static_cast<uint16_t>(k);
			area.region = index;
			area.kind = kAreaKind;
			areas.push_back(area);
		}
	}
}

// Stores the lists of all areas one after another in areaCells; an area's record holds the start
// and length of its run. The grid must exist first.
void CRegion::BuildAreaCellLists()
{
	areaCells.clear();
	for (SGroupRecord& area : areas)
	{
		const size_t start = areaCells.size();
		for (CCell& cell : cells)
		{
			const CShape& shape = shapes[cell.shape];
			std::vector<Mth::Vector> polygon;
			for (int i = 0; i < shape.vertexCount; ++i)
				polygon.push_back(GetShapeVertex(shape, i));
			if (!RegionBuilderDetail::PolygonMeetsRectangle(polygon, area.minimum, area.maximum))
				continue;
			// A cell that straddles a border is listed in several areas, but its own area field
			// holds the last one that matched.
			cell.area = area.index;
			areaCells.push_back(cell.index);
		}
		area.firstCell = static_cast<uint16_t>(start);
		area.cellCount = static_cast<uint16_t>(areaCells.size() - start);
	}
}

// Goes by the cell's area field, so BuildAreaCellLists must run first. A node therefore lands in
// at most one area, even when its cell is listed in several. Nodes without a cell are left out.
void CRegion::BuildAreaNodeLists()
{
	areaNodes.clear();
	for (SGroupRecord& area : areas)
	{
		const size_t start = areaNodes.size();
		for (size_t i = 0; i < nodes.size(); ++i)
		{
			const uint16_t cell = nodes[i].location.cell;
			if (cell != kNoIndex && cells[cell].area == area.index)
				areaNodes.push_back(static_cast<uint16_t>(i));
		}
		area.firstNode = static_cast<uint16_t>(start);
		area.nodeCount = static_cast<uint16_t>(areaNodes.size() - start);
	}
}

// Relies on the group index stored in each node, as FindOrAddNamedGroup returns it.
void CRegion::BuildGroupNodeLists()
{
	groupNodes.clear();
	for (SGroupRecord& group : namedGroups)
	{
		const size_t start = groupNodes.size();
		for (size_t i = 0; i < nodes.size(); ++i)
			if (nodes[i].group == group.index)
				groupNodes.push_back(static_cast<uint16_t>(i));
		group.firstNode = static_cast<uint16_t>(start);
		group.nodeCount = static_cast<uint16_t>(groupNodes.size() - start);
	}
}

// The index equals the position in namedGroups, so groups must not be reordered or removed once
// nodes refer to them. A new group has no members until BuildGroupNodeLists runs.
uint16_t CRegion::FindOrAddNamedGroup(uint32_t groupName)
{
	for (const SGroupRecord& group : namedGroups)
		if (group.name == groupName)
			return group.index;
	SGroupRecord group;
	group.name = groupName;
	group.index = static_cast<uint16_t>(namedGroups.size());
	group.region = index;
	group.kind = kNamedGroupKind;
	namedGroups.push_back(group);
	return group.index;
}

// Links cells whose shapes share an edge. Shapes are first listed under their vertices, so an edge
// is compared with the shapes around one corner and not with the whole region. Returns false, with
// no links left, when a vertex is too crowded.
bool CRegion::BuildLinks()
{
	using RegionBuilderDetail::SameEdge;
	std::vector<std::vector<uint16_t>> shapesOfVertex(vertices.size());
	for (const CShape& shape : shapes)
	{
		for (int i = 0; i < shape.vertexCount; ++i)
		{
			std::vector<uint16_t>& list = shapesOfVertex[shapeVertices[shape.firstVertex + i]];
			// Checked in this first pass, before any cell record is changed.
			if (list.size() == RegionBuilderDetail::kShapesPerVertex)
			{
				cellLinks.clear();
				return false;
			}
			list.push_back(shape.index);
		}
	}
	cellLinks.clear();
	for (const CShape& shape : shapes)
	{
		CCell& cell = cells[shape.cell];
		cell.firstLink = static_cast<uint16_t>(cellLinks.size());
		cell.linkCount = shape.vertexCount;
		for (int i = 0; i < shape.vertexCount; ++i)
		{
			const uint16_t p = shapeVertices[shape.firstVertex + i];
			const uint16_t q = shapeVertices[shape.firstVertex + (i + 1) % shape.vertexCount];
			bool linked = false;
			// A shape that owns the edge p-q must also use p, so the list of p alone is enough.
			for (const uint16_t other : shapesOfVertex[p])
			{
				if (other == shape.index)
					continue;
				const CShape& t = shapes[other];
				for (int e = 0; e < t.vertexCount; ++e)
				{
					if (!SameEdge(p, q, shapeVertices[t.firstVertex + e],
					              shapeVertices[t.firstVertex + (e + 1) % t.vertexCount]))
						continue;
					cellLinks.push_back(RegionBuilderDetail::NeighbourLink(static_cast<uint16_t>(cellLinks.size()),
					                                                       cell, cells[t.cell]));
					linked = true;
				}
			}
			// An edge that no other shape shares is closed with a wall.
			if (!linked)
				cellLinks.push_back(RegionBuilderDetail::WallLink());
		}
	}
	return true;
}

// Links cells by comparing each edge with the edges of all other cells, which needs no vertex
// lists and cannot fail but grows with the square of the cell count. An edge gets exactly one
// entry, a neighbour or a wall, so linkCount matches the entries written.
void CRegion::BuildTriangleLinks()
{
	using RegionBuilderDetail::SameEdge;
	cellLinks.clear();
	for (CCell& cell : cells)
	{
		const CShape& shape = shapes[cell.shape];
		cell.linkCount = shape.vertexCount;
		cell.firstLink = static_cast<uint16_t>(cellLinks.size());
		int matches = 0;
		for (int i = 0; i < shape.vertexCount; ++i)
		{
			const uint16_t p = shapeVertices[shape.firstVertex + i];
			const uint16_t q = shapeVertices[shape.firstVertex + (i + 1) % shape.vertexCount];
			bool linked = false;
			for (const CCell& other : cells)
			{
				// The first match settles the edge, and a cell takes at most three neighbours: a
				// shape with four shared edges gets a wall on its fourth.
				if (linked || matches >= 3)
					break;
				if (other.index == cell.index)
					continue;
				const CShape& t = shapes[other.shape];
				for (int e = 0; e < t.vertexCount && !linked; ++e)
				{
					if (!SameEdge(p, q, shapeVertices[t.firstVertex + e],
					              shapeVertices[t.firstVertex + (e + 1) % t.vertexCount]))
						continue;
					cellLinks.push_back(
					    RegionBuilderDetail::NeighbourLink(static_cast<uint16_t>(cellLinks.size()), cell, other));
					linked = true;
					++matches;
				}
			}
			if (!linked)
				cellLinks.push_back(RegionBuilderDetail::WallLink());
		}
	}
}

} // namespace ss
