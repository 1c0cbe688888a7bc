// ss::CPath: the waypoints a mover follows from where it stands to a target. A path is built by the region
// manager's A* search from the mover's cell to the target's cell: one waypoint on each cell border crossed (the
// midpoint of the shared edge, moved into the cell it leaves) and the last at the target. While the mover walks, the
// path can be shortened (waypoints that can be reached straight are dropped, the first replaced by a midpoint) and cut
// back to a radius. Main thread only.
#pragma once

#include <list>

#include "gel/regions/region.h"

namespace ss
{

class CRegionMgr;

class CPath
{
public:
	enum class BuildResult : int
	{
		Built = 0,
		NoPath = 1,
		Overflow = 2,
	};

	const std::list<SLocation>& GetWaypoints() const { return m_waypoints; }
	// The sum of the x-z distances between consecutive waypoints (the mover's own position is not counted).
	float GetLength() const { return m_length; }
	void Clear();
	void UpdateLength();

	// Searches from `from`'s cell to `to`'s cell for movable type `type` (the default type for 0). While the
	// manager's search is being stepped for display, it is left alone and the path is the target alone.
	BuildResult Build(CRegionMgr& regions, const SLocation& from, const SLocation& to, int type);
	// Whether the location can walk straight to the first / second waypoint (true when there is none).
	bool CanReachFirst(const CRegionMgr& regions, const SLocation& location, int type) const;
	bool CanReachSecond(const CRegionMgr& regions, const SLocation& location, int type) const;
	// Drops the first waypoint when the second can be reached straight for no more than the cost of the link into
	// its cell; never drops the last.
	bool SkipFirst(const CRegionMgr& regions, const SLocation& location, int type);
	// SkipFirst while it succeeds, at most once per waypoint; whether any was dropped.
	bool Smooth(const CRegionMgr& regions, const SLocation& location, int type);
	// Replaces the first waypoint by the point halfway to it when the second can be reached from there. Only far
	// from the world's origin (the halfway point more than 3 units from it).
	bool ShortcutFirst(const CRegionMgr& regions, const SLocation& location, int type);
	// Cuts the path at the first waypoint farther than `radius` from the location and ends it `radius` along the
	// way toward its old end: 1. With no waypoint that far: 2, the path unchanged.
	int CutToRadius(const CRegionMgr& regions, const SLocation& location, float radius, int type);

	// Adds a waypoint at the front (a copy of a location).
	void PushFront(const SLocation& location) { m_waypoints.push_front(location); }

private:
	// The terrain of the link from the location's cell into the cell of `next`, 0 when none leads there.
	uint32_t ConnectingTerrain(const CRegionMgr& regions, const SLocation& location, const SLocation& next) const;

	std::list<SLocation> m_waypoints;
	float m_length = 0.0f;
};

} // namespace ss
