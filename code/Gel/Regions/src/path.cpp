// Paths: building them over the A* search, shortening them while they are walked.
#include "gel/regions/path.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/assert.h"
#include "gel/regions/region_manager.h"

namespace ss
{

void CPath::Clear()
{
	m_waypoints.clear();
	m_length = 0.0f;
}

// Adds up the distances between neighbouring waypoints in x and z, leaving height out. Waypoints
// at (0, 0), (3, 4) and (3, 10) give 5 + 6 = 11. The stretch from the walker to the first waypoint
// is not counted, so a path with one waypoint has length 0.
void CPath::UpdateLength()
{
	m_length = 0.0f;
	for (auto at = m_waypoints.begin(); at != m_waypoints.end() && std::next(at) != m_waypoints.end(); ++at)
	{
		const Mth::Vector& a = at->position;
		const Mth::Vector& b = std::next(at)->position;
		m_length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
	}
}

// The old path is cleared first, so a failed build leaves an empty path. Both ends must lie on
// shapes of loaded regions unless the search is busy.
CPath::BuildResult CPath::Build(CRegionMgr& regions, const SLocation& from, const SLocation& to, int type)
{
	Clear();
	CAStar& search = regions.GetAStar();
	// The region manager's search is shared. While it is in the middle of a run this path does not
	// disturb it and settles for a single waypoint at the target, which still counts as built.
	if (search.GetState() == AStarState::Searching)
	{
		m_waypoints.push_back(to);
		UpdateLength();
		return BuildResult::Built;
	}
	const CShape* start = regions.GetLocationShape(from);
	const CShape* goal = regions.GetLocationShape(to);
	if (start == nullptr || goal == nullptr)
		return BuildResult::NoPath;
	const CRegion& startRegion = *regions.GetRegion(start->region);
	const CRegion& goalRegion = *regions.GetRegion(goal->region);
	// The type must be set before Start; type 0 is replaced by the default movable type.
	search.SetMovableType(type == 0 ? kMovableTypeDefault : type);
	search.Start(startRegion.cells[start->cell], goalRegion.cells[goal->cell]);
	switch (search.Run())
	{
	case AStarState::Found:
		break;
	case AStarState::Overflow:
		return BuildResult::Overflow;
	default:
		return BuildResult::NoPath;
	}
	const std::vector<const CCell*> cells = search.GetPathCells();
	// The start cell gets no waypoint; each later cell its border toward the next, the goal cell the target.
	for (size_t i = 1; i < cells.size(); ++i)
	{
		// The search walks only cells of loaded regions, whose shapes the loader matched to their cells.
		ZUB_ASSERT_MSG(regions.GetRegion(cells[i]->region) != nullptr &&
		                   cells[i]->shape < regions.GetRegion(cells[i]->region)->shapes.size(),
		               "a path cell belongs to a loaded region and names one of its shapes");
		const CRegion& region = *regions.GetRegion(cells[i]->region);
		const CShape& shape = region.shapes[cells[i]->shape];
		SLocation waypoint;
		waypoint.orientation = {0.0f, 0.0f, 0.0f, 0.0f};
		waypoint.cell = cells[i]->index;
		waypoint.region = cells[i]->region;
		// Starting at index 1 means that a search result of just one cell adds no waypoint, and
		// the path comes back built but empty.
		if (i + 1 == cells.size())
			waypoint.position = to.position;
		else
		{
			const CRegion& nextRegion = *regions.GetRegion(cells[i + 1]->region);
			region.GetPortalPoint(shape, nextRegion.shapes[cells[i + 1]->shape], waypoint.position);
		}
		m_waypoints.push_back(waypoint);
	}
	UpdateLength();
	return BuildResult::Built;
}

// With no waypoint left there is nothing to reach, so the answer is true.
bool CPath::CanReachFirst(const CRegionMgr& regions, const SLocation& location, int type) const
{
	return m_waypoints.empty() || regions.CanReach(location, m_waypoints.front().position, type);
}

// True as well when there is no second waypoint.
bool CPath::CanReachSecond(const CRegionMgr& regions, const SLocation& location, int type) const
{
	return m_waypoints.size() < 2 || regions.CanReach(location, std::next(m_waypoints.begin())->position, type);
}

// Returns the terrain of the link from the location's cell into the cell of the next location. A
// result of 0 also stands for no shape or no direct link, and the callers then price it as plain
// terrain 0.
uint32_t CPath::ConnectingTerrain(const CRegionMgr& regions, const SLocation& location, const SLocation& next) const
{
	const CShape* shape = regions.GetLocationShape(location);
	if (shape == nullptr)
		return 0;
	const CRegion& region = *regions.GetRegion(shape->region);
	ZUB_ASSERT(shape->cell < region.cells.size());
	const CCell& cell = region.cells[shape->cell];
	// Checked when the region was loaded: a cell's links lie inside its region's link list.
	ZUB_ASSERT(cell.firstLink + cell.linkCount <= region.cellLinks.size());
	for (uint32_t j = 0; j < cell.linkCount; ++j)
	{
		const SCellLink& link = region.cellLinks[cell.firstLink + j];
		if (!link.IsWall() && link.neighbour == next.cell && link.region == next.region)
			return link.terrain;
	}
	return 0;
}

// Drops the first waypoint if the second can be walked to directly. The limit for that walk is the
// cost of the terrain on the link into the second waypoint's cell, so an impassable link ends the
// attempt before any walk. The last waypoint is never dropped, and the length is left to the
// caller.
bool CPath::SkipFirst(const CRegionMgr& regions, const SLocation& location, int type)
{
	if (m_waypoints.size() < 2)
		return false;
	const SLocation& second = *std::next(m_waypoints.begin());
	const float limit =
	    regions.GetTerrainCosts().GetCost(static_cast<uint32_t>(type), ConnectingTerrain(regions, location, second));
	if (limit == kImpassableCost || !regions.CanReach(location, second.position, type, limit))
		return false;
	m_waypoints.pop_front();
	return true;
}

bool CPath::Smooth(const CRegionMgr& regions, const SLocation& location, int type)
{
	bool dropped = false;
	// Each success removes one waypoint and SkipFirst refuses below two, so four waypoints allow
	// at most three drops. The length is summed once after the loop.
	for (size_t attempts = m_waypoints.size(); attempts > 0 && SkipFirst(regions, location, type); --attempts)
		dropped = true;
	UpdateLength();
	return dropped;
}

// Tries to replace the first waypoint with the point halfway to it, which cuts the corner toward
// the second. Both walks must succeed: from the location to the midpoint, and from there to the
// second waypoint.
bool CPath::ShortcutFirst(const CRegionMgr& regions, const SLocation& location, int type)
{
	if (m_waypoints.size() < 2)
		return false;
	const Mth::Vector& first = m_waypoints.front().position;
	// For a location at x 10 and a first waypoint at x 20, the midpoint has x 15.
	const Mth::Vector m{(first.x + location.position.x) * 0.5f, (first.y + location.position.y) * 0.5f,
	                    (first.z + location.position.z) * 0.5f, (first.w + location.position.w) * 0.5f};
	if (std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z) <= 3.0f)
		return false;
	SLocation resolved;
	// Resolve also fills in the cell and region of the midpoint, which the terrain lookup below
	// and the new waypoint need.
	if (!regions.Resolve(location, m, resolved, type))
		return false;
	const SLocation& second = *std::next(m_waypoints.begin());
	const float limit =
	    regions.GetTerrainCosts().GetCost(static_cast<uint32_t>(type), ConnectingTerrain(regions, resolved, second));
	if (limit == kImpassableCost || !regions.CanReach(resolved, second.position, type, limit))
		return false;
	m_waypoints.front() = resolved;
	return true;
}

// Ends the path at about the given radius from the location. Returns 2 when no waypoint lies
// beyond it and the path is unchanged, and 1 when the path was cut.
int CPath::CutToRadius(const CRegionMgr& regions, const SLocation& location, float radius, int type)
{
	const auto farther = [&](const SLocation& waypoint)
	{
		const float dx = waypoint.position.x - location.position.x;
		const float dy = waypoint.position.y - location.position.y;
		const float dz = waypoint.position.z - location.position.z;
		// Comparing squares avoids a square root; a waypoint exactly at the radius is not farther.
		return radius * radius < dx * dx + dy * dy + dz * dz;
	};
	const auto cut = std::find_if(m_waypoints.begin(), m_waypoints.end(), farther);
	if (cut == m_waypoints.end())
		return 2;
	// Copied before the erase, which destroys the last waypoint. Everything from the first far
	// waypoint on goes, even later ones that come back inside: with radius 5 and distances 3, 6
	// and 4, just the first stays.
	const Mth::Vector end = m_waypoints.back().position;
	m_waypoints.erase(cut, m_waypoints.end());
	SLocation stepped;
	// The new end lies on the straight line from the location toward the old end, not toward the
	// waypoint that was cut, and it may fall short of the radius where the walk is stopped.
	regions.MoveToward(location, end, radius, stepped, type);
	m_waypoints.push_back(stepped);
	UpdateLength();
	return 1;
}

} // namespace ss
