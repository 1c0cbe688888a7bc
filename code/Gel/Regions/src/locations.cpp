// Locations: placing them, moving them straight through the shapes, stepping toward a target.
#include <cmath>

#include "gel/regions/region_manager.h"

namespace ss
{

// Each index is range-checked before it is used, so a location in an unloaded region gives null
// instead of a read past an array.
const CShape* CRegionMgr::GetLocationShape(const SLocation& location) const
{
	if (!location.IsPlaced() || location.region >= m_regions.size())
		return nullptr;
	const CRegion& region = m_regions[location.region];
	if (!region.IsLoaded() || location.cell >= region.cells.size())
		return nullptr;
	return &region.shapes[region.cells[location.cell].shape];
}

// Returns true just when the point lies inside the shape found for it. A point beyond one of that
// shape's edges still gets its cell and region, but the position is clamped to the shape and the
// result is false.
bool CRegionMgr::Place(SLocation& location, const Mth::Vector& point, const Mth::Quat& orientation) const
{
	location.orientation = orientation;
	const CShape* shape = FindShape(point);
	if (shape == nullptr)
	{
		location.position = point;
		location.cell = kNoIndex;
		location.region = kNoRegion;
		return false;
	}
	const CRegion& region = m_regions[shape->region];
	location.cell = shape->cell;
	location.region = region.cells[shape->cell].region;
	for (int i = 0; i < shape->vertexCount; ++i)
	{
		if (!region.OnInnerSide(*shape, i, point))
		{
			location.position = region.ClampPoint(*shape, point);
			return false;
		}
	}
	location.position = point;
	return true;
}

bool CRegionMgr::WalkFrom(const SLocation& location, const Mth::Vector& target, int type, float limit,
                          CRegion::SWalk& walk) const
{
	// Reset before the shape test, so that a caller can look at walk.shape even when no walk took
	// place.
	walk = CRegion::SWalk{};
	const CShape* shape = GetLocationShape(location);
	if (shape == nullptr)
		return false;
	// A negative limit stands for the cheapest cost in the type's row, or the impassable cost when
	// the type has no row.
	if (limit < 0.0f)
	{
		const CTerrainCosts::Row* row = m_costs.GetRow(static_cast<uint32_t>(type));
		limit = row != nullptr ? (*row)[CTerrainCosts::kCheapestSlot] : kImpassableCost;
	}
	return m_regions[location.region].Walk(*shape, location.position, target, m_costs, type, limit, walk);
}

bool CRegionMgr::CanReach(const SLocation& location, const Mth::Vector& target, int type, float limit) const
{
	CRegion::SWalk walk;
	return WalkFrom(location, target, type, limit, walk);
}

bool CRegionMgr::MoveTo(SLocation& location, const Mth::Vector& target, const Mth::Quat& orientation, int type) const
{
	if (location.cell == kNoIndex)
		return Place(location, target, orientation);
	location.orientation = orientation;
	const Mth::Vector& at = location.position;
	// A target within 0.001 on each axis counts as reached: the orientation is already updated,
	// but position and cell stay as they were.
	if (std::fabs(target.x - at.x) <= 0.001f && std::fabs(target.y - at.y) <= 0.001f &&
	    std::fabs(target.z - at.z) <= 0.001f)
		return true;
	CRegion::SWalk walk;
	const bool reached = WalkFrom(location, target, type, kWalkLimit, walk);
	if (walk.shape == nullptr)
		return false;
	location.cell = walk.shape->cell;
	location.region = m_regions[walk.shape->region].cells[walk.shape->cell].region;
	// A walk cut short keeps x, z and w of its stopping point but takes the height from the
	// target.
	location.position = reached ? target : Mth::Vector{walk.stop.x, target.y, walk.stop.z, walk.stop.w};
	return reached;
}

// Works out where a walk would end without moving the start. When no walk is possible, out stays
// untouched; its orientation is not written in either case.
bool CRegionMgr::Resolve(const SLocation& from, const Mth::Vector& target, SLocation& out, int type, float limit) const
{
	CRegion::SWalk walk;
	const bool reached = WalkFrom(from, target, type, limit, walk);
	if (walk.shape == nullptr)
		return false;
	out.cell = walk.shape->cell;
	out.region = m_regions[walk.shape->region].cells[walk.shape->cell].region;
	out.position = reached ? target : Mth::Vector{walk.stop.x, target.y, walk.stop.z, 1.0f};
	return reached;
}

bool CRegionMgr::MoveToward(const SLocation& from, const Mth::Vector& target, float distance, SLocation& out,
                            int type) const
{
	Mth::Vector stepped;
	StepToward(from.position, distance, target, stepped);
	return Resolve(from, stepped, out, type);
}

// An unknown id leaves the location as it was.
void CRegionMgr::SetFromNode(SLocation& location, uint32_t id) const
{
	if (const CNode* node = FindNode(id))
		location = node->location;
}

bool StepToward(const Mth::Vector& from, float distance, const Mth::Vector& target, Mth::Vector& out)
{
	float dx = target.x - from.x;
	float dy = target.y - from.y;
	float dz = target.z - from.z;
	const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
	// This also catches a target equal to the start, where length is 0 and the divisions below
	// would fail. From (0, 0, 0) to (3, 0, 4) the length is 5: distance 2 ends at x 1.2, z 1.6 and
	// returns true, distance 5 returns the target and false.
	if (distance >= length)
	{
		out = target;
		return false;
	}
	dx /= length;
	dy /= length;
	dz /= length;
	out = {from.x + dx * distance, from.y + dy * distance, from.z + dz * distance,
	       from.w + (target.w - from.w) * distance};
	return true;
}

} // namespace ss
