// The region record: clearing, counts, shape geometry, terrain costs and the terrain text.
#include "gel/regions/region.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gel/regions/terrain_costs.h"

namespace ss
{

// Resets the whole record but keeps the residents, which belong to whoever registered them and not
// to the loaded data.
void CRegion::Clear()
{
	// Moved out before the assignment, which replaces every member. Moving keeps the lists
	// themselves, so the positions handed out by AddShapeResident stay usable after a clear.
	std::unordered_map<uint16_t, ResidentList> residents = std::move(m_shapeResidents);
	*this = CRegion();
	m_shapeResidents = std::move(residents);
	index = kNoRegion;
}

// The list for a shape is created on first use. The caller must keep the returned position, as it
// is the means of removing the resident again.
ResidentList::iterator CRegion::AddShapeResident(uint16_t shape, CResident* resident)
{
	ResidentList& list = m_shapeResidents[shape];
	return list.insert(list.end(), resident);
}

// The position must come from AddShapeResident for the same shape and may be used for one removal.
void CRegion::RemoveShapeResident(uint16_t shape, ResidentList::iterator position)
{
	const auto found = m_shapeResidents.find(shape);
	if (found == m_shapeResidents.end())
		return;
	found->second.erase(position);
	// Empty lists are dropped, so GetShapeResidents answers null for a shape whose last resident
	// has left.
	if (found->second.empty())
		m_shapeResidents.erase(found);
}

const ResidentList* CRegion::GetShapeResidents(uint16_t shape) const
{
	const auto found = m_shapeResidents.find(shape);
	return found != m_shapeResidents.end() ? &found->second : nullptr;
}

namespace RegionDetail
{
namespace
{

// Bits 5 to 9 of the terrain word (0x20 to 0x200). UnblockIncoming gives a link its exclusive bit
// back when none of them is set.
constexpr uint32_t kRestrictionBits = 0x3e0;

// Calls `change` on every link of a neighbour of `cell` that leads back into it. Links never leave their region.
template <typename Region, typename Change> void ForEachIncomingLink(Region& region, uint16_t cell, Change&& change)
{
	if (cell >= region.cells.size())
		return;
	// The neighbours are found through the cell's own outgoing links, so a one-way link from a
	// cell that this one does not link to is not visited. A neighbour reached over two edges is
	// visited twice, so the change must give the same result when repeated.
	const CCell& own = region.cells[cell];
	for (uint32_t i = 0; i < own.linkCount; ++i)
	{
		const SCellLink& out = region.cellLinks[own.firstLink + i];
		if (out.IsWall() || out.neighbour >= region.cells.size())
			continue;
		const CCell& neighbour = region.cells[out.neighbour];
		for (uint32_t j = 0; j < neighbour.linkCount; ++j)
		{
			// With auto the link is const for a const region, which lets the query and the two
			// changing methods share this loop.
			auto& back = region.cellLinks[neighbour.firstLink + j];
			if (back.neighbour == cell)
				change(back);
		}
	}
}

} // namespace
} // namespace RegionDetail

// Tells whether some neighbour can step into the cell. For the default movable type any link back
// is enough; for another type the link's terrain must have a passable cost.
bool CRegion::HasIncomingLink(uint16_t cell, const CTerrainCosts& costs, int type) const
{
	bool found = false;
	RegionDetail::ForEachIncomingLink(*this, cell,
	                                  [&](const SCellLink& link)
	                                  {
		                                  found = found || type == kMovableTypeDefault ||
		                                          costs.GetCost(static_cast<uint32_t>(type), link.terrain) !=
		                                              kImpassableCost;
	                                  });
	return found;
}

void CRegion::BlockIncoming(uint16_t cell)
{
	RegionDetail::ForEachIncomingLink(*this, cell,
	                                  [](SCellLink& link)
	                                  {
		                                  // The exclusive bit has to go, because GetCost returns
		                                  // the plain cost as soon as it sees that bit and would
		                                  // never look at the temporary block.
		                                  link.terrain &= ~kTerrainOnlyExclusive;
		                                  link.terrain |= kTerrainTempBlocked;
	                                  });
}

void CRegion::UnblockIncoming(uint16_t cell)
{
	RegionDetail::ForEachIncomingLink(*this, cell,
	                                  [](SCellLink& link)
	                                  {
		                                  link.terrain &= ~kTerrainTempBlocked;
		                                  // The exclusive bit returns just when no restriction is
		                                  // left. A link that still carries one must stay without
		                                  // it, or GetCost would ignore the remaining restriction.
		                                  if ((link.terrain & RegionDetail::kRestrictionBits) == 0)
			                                  link.terrain |= kTerrainOnlyExclusive;
	                                  });
}

uint32_t CRegion::GetCount(RegionArray which) const
{
	switch (which)
	{
	case RegionArray::Vertices:
		return static_cast<uint32_t>(vertices.size());
	case RegionArray::NodeLinks:
		return static_cast<uint32_t>(nodeLinks.size());
	case RegionArray::Nodes:
		return static_cast<uint32_t>(nodes.size());
	case RegionArray::Spare16:
		return static_cast<uint32_t>(spare16.size());
	case RegionArray::NodeTypes:
		return static_cast<uint32_t>(nodeTypes.size());
	case RegionArray::CellLinks:
		return static_cast<uint32_t>(cellLinks.size());
	case RegionArray::Cells:
		return static_cast<uint32_t>(cells.size());
	case RegionArray::Shapes:
		return static_cast<uint32_t>(shapes.size());
	case RegionArray::ShapeVertices:
		return static_cast<uint32_t>(shapeVertices.size());
	case RegionArray::SpareBytes:
		return static_cast<uint32_t>(spareBytes.size());
	case RegionArray::Spare12:
		return static_cast<uint32_t>(spare12.size());
	case RegionArray::Areas:
		return static_cast<uint32_t>(areas.size());
	case RegionArray::AreaCells:
		return static_cast<uint32_t>(areaCells.size());
	case RegionArray::AreaNodes:
		return static_cast<uint32_t>(areaNodes.size());
	case RegionArray::NamedGroups:
		return static_cast<uint32_t>(namedGroups.size());
	case RegionArray::GroupNodes:
		return static_cast<uint32_t>(groupNodes.size());
	case RegionArray::AreaLinks:
		return static_cast<uint32_t>(areaLinks.size());
	}
	return 0;
}

// Tests the point against the line of each edge in x and z, so the shape must be convex. A
// positive tolerance widens the shape by that distance. For the square (0, 0), (4, 0), (4, 4), (0,
// 4) the doubled area is 32 and the winding +1; the point (5, 2) lies at -1 from the edge x = 4,
// so tolerance 0.5 rejects it and tolerance 1 accepts it.
bool CRegion::ShapeContains(const CShape& shape, float x, float z, float tolerance) const
{
	const int count = shape.vertexCount;
	if (count < 3)
		return false;
	// The sign of the polygon's area says which side of each edge is inside, whichever way it winds.
	float twiceArea = 0.0f;
	for (int i = 0; i < count; ++i)
	{
		const Mth::Vector a = GetShapeVertex(shape, i);
		const Mth::Vector b = GetShapeVertex(shape, (i + 1) % count);
		twiceArea += a.x * b.z - b.x * a.z;
	}
	const float winding = twiceArea >= 0.0f ? 1.0f : -1.0f;
	for (int i = 0; i < count; ++i)
	{
		const Mth::Vector a = GetShapeVertex(shape, i);
		const Mth::Vector b = GetShapeVertex(shape, (i + 1) % count);
		const float edgeX = b.x - a.x;
		const float edgeZ = b.z - a.z;
		const float length = std::sqrt(edgeX * edgeX + edgeZ * edgeZ);
		// An edge between two equal points has no direction; skipping it avoids a division by
		// zero.
		if (length <= 0.0f)
			continue;
		// The signed distance of the point from the edge's line, positive inside.
		const float side = winding * (edgeX * (z - a.z) - edgeZ * (x - a.x)) / length;
		if (side < -tolerance)
			return false;
	}
	return true;
}

namespace RegionDetail
{
namespace
{

// Projects the point on the line a-b and clamps the result to the segment. For a (0, 0), b (10, 0)
// and the point (13, 4), t is 1.3, clamped to 1, and the distance to b is 5.
float SegmentDistance(float x, float z, const Mth::Vector& a, const Mth::Vector& b)
{
	const float edgeX = b.x - a.x;
	const float edgeZ = b.z - a.z;
	const float lengthSquared = edgeX * edgeX + edgeZ * edgeZ;
	// A segment of zero length takes t = 0, which makes the result the distance to a.
	float t = lengthSquared > 0.0f ? ((x - a.x) * edgeX + (z - a.z) * edgeZ) / lengthSquared : 0.0f;
	t = std::clamp(t, 0.0f, 1.0f);
	const float dx = x - (a.x + t * edgeX);
	const float dz = z - (a.z + t * edgeZ);
	return std::sqrt(dx * dx + dz * dz);
}

} // namespace
} // namespace RegionDetail

// Distance in x and z to the nearest edge, or 0 inside the shape. A shape without vertices gives
// the largest float, so it loses any search for the nearest shape.
float CRegion::ShapeDistance(const CShape& shape, float x, float z) const
{
	if (ShapeContains(shape, x, z, 0.0f))
		return 0.0f;
	float best = std::numeric_limits<float>::max();
	for (int i = 0; i < shape.vertexCount; ++i)
		best = std::min(best, RegionDetail::SegmentDistance(x, z, GetShapeVertex(shape, i),
		                                                    GetShapeVertex(shape, (i + 1) % shape.vertexCount)));
	return best;
}

// The mean of the corners, not the centre of the area; y and w stay 0. Corners (0, 0), (6, 0) and
// (0, 3) give (2, 1).
Mth::Vector CRegion::ShapeCentre(const CShape& shape) const
{
	Mth::Vector centre{0.0f, 0.0f, 0.0f, 0.0f};
	if (shape.vertexCount == 0)
		return centre;
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		const Mth::Vector v = GetShapeVertex(shape, i);
		centre.x += v.x;
		centre.z += v.z;
	}
	centre.x /= static_cast<float>(shape.vertexCount);
	centre.z /= static_cast<float>(shape.vertexCount);
	return centre;
}

// Three particular ids are folded into 0, so look-ups that normalise first treat them as one and
// the same id.
uint32_t NormaliseNodeId(uint32_t id)
{
	switch (id)
	{
	case 0x41639ce5:
	case 0x5b8ab877:
	case 0xae319179:
		return 0;
	default:
		return id;
	}
}

// Prices a terrain word for a movable type, with the row's slots holding both the base costs and
// the floors for restrictions. Callers cast a signed type, so a negative one becomes a huge number
// and fails the range check as impassable.
float CTerrainCosts::GetCost(uint32_t type, uint32_t terrain) const
{
	if ((terrain & kTerrainBlocked) != 0 || type >= m_rows.size())
		return kImpassableCost;
	const Row& row = m_rows[type];
	float cost = row[terrain & kTerrainTypeMask];
	// The exclusive bit skips the restrictions below, so whoever adds a restriction has to clear
	// it, as BlockIncoming does.
	if ((terrain & kTerrainOnlyExclusive) != 0)
		return cost;
	// Each restriction raises the cost to its floor; impassable stays impassable.
	const std::pair<uint32_t, size_t> floors[] = {{kTerrainTempBlocked, 16}, {kTerrainNoPed, 8}, {kTerrainNoSkater, 9}};
	for (const auto& [bit, slot] : floors)
	{
		if (cost == kImpassableCost)
			return kImpassableCost;
		// With a base cost of 2 and a floor of 5 the result is 5; a base cost of 7 stays 7.
		// Several restrictions together give the highest floor.
		if ((terrain & bit) != 0)
			cost = std::max(cost, row[slot]);
	}
	return cost;
}

std::string TerrainPropertiesToText(uint32_t terrain)
{
	static constexpr const char* kTypeNames[] = {"TERRAIN_NONE", "TERRAIN_SIDEWALK", "TERRAIN_ROAD",
	                                             "TERRAIN_DIRT", "TERRAIN_GRASS",    "TERRAIN_WATER",
	                                             "TERRAIN_RAMP", "TERRAIN_INTERIOR"};
	// The flags in the order they are printed. Bit 0x100 has no name of its own: it is printed as its own
	// unnamed bit rather than repeating another flag's name.
	static constexpr std::pair<uint32_t, const char*> kFlags[] = {
	    {kTerrainOnlyExclusive, "TERRAIN_BIT_ONLY_EXCLUSIVE"},
	    {kTerrainBlocked, "TERRAIN_BIT_BLOCKED"},
	    {kTerrainTempBlocked, "TERRAIN_BIT_TEMP_BLOCKED"},
	    {kTerrainNoPed, "TERRAIN_BIT_NO_PED"},
	    {kTerrainNoSkater, "TERRAIN_BIT_NO_SKATER"},
	    {kTerrainNoAnimal, "TERRAIN_BIT_NO_ANIMAL"},
	    {0x100, "TERRAIN_BIT_0x100"},
	    {kTerrainNoVehicle, "TERRAIN_BIT_NO_VEHICLE"},
	    {kTerrainSteepIncline, "TERRAIN_BIT_STEEP_INCLINE"},
	    {kTerrainSteepDecline, "TERRAIN_BIT_STEEP_DECLINE"},
	    {kTerrainTempDanger, "TERRAIN_BIT_TEMP_DANGER"},
	};
	// The indent for the type name is already part of this text, so the name below is added
	// without one.
	std::string text = "properties:\n    ";
	const uint32_t type = terrain & kTerrainTypeMask;
	// Keeps the index inside the eight names; a higher type gets no name line.
	if (type < 8)
	{
		text += kTypeNames[type];
		text += '\n';
	}
	for (const auto& [bit, name] : kFlags)
	{
		if ((terrain & bit) == 0)
			continue;
		text += "    ";
		text += name;
		text += '\n';
	}
	return text;
}

} // namespace ss
