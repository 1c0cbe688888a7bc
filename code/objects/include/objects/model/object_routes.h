// Routes for objects that walk: a service above the object system finds the way between two positions (the entry
// fills it with the spatial regions, which search their cells and keep the walker among their residents), and the
// motion component walks the route's waypoints one straight leg after another.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math.h"

namespace Obj
{

// One found route, owned by the object walking it: its waypoints in walking order (the last at the target), and the
// walker's presence where the route was found, which follows the walker's reported positions and goes with the route.
class CObjectRoute
{
public:
	virtual ~CObjectRoute() = default;
	// The walker has come to `position` on its way; the answer is where it stands, which a route may steer aside
	// (round other walkers) and bring back to its way when clear.
	virtual Mth::Vector MovedTo(const Mth::Vector& position) { return position; }

	std::vector<Mth::Vector> waypoints;
};

class IObjectRoutes
{
public:
	virtual ~IObjectRoutes() = default;
	// The route for the object `walker` from `from` to `to`, where the node `targetNode` stands (0: none), or null
	// when there is no way there (the reason logged).
	virtual std::unique_ptr<CObjectRoute> FindRoute(uint32_t walker, const Mth::Vector& from, const Mth::Vector& to,
	                                                uint32_t targetNode) = 0;
};

// The process's null routes, for runs without the spatial regions (said once): no route is found.
IObjectRoutes& NullObjectRoutes();

} // namespace Obj
