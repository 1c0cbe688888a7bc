// ss::CRegionRoutes: the routes walking objects ask for (objects/model/object_routes.h), found through the spatial
// regions. A route is a path (path.h) from the walker's position to the target over the cells of the loaded region,
// built and smoothed for the default movable type, so that it goes round what the region walls off (our club's
// amps). While the route is walked, the walker is a resident of the region (a circle of kWalkerRadius under its name,
// following the positions it reports) and holds the region node of the target, when there is one, as its user; both
// go with the route. Walkers avoid each other: a walker that comes to overlap other residents of the region is
// steered aside, out of them and to one side, and back onto its way once clear.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/model/object_routes.h"

namespace ss
{

class CRegionMgr;

class CRegionRoutes final : public Obj::IObjectRoutes
{
public:
	static constexpr float kWalkerRadius = 0.3f;

	// `regions` is the slot of the manager, empty while there is none; it outlives this object.
	explicit CRegionRoutes(const std::unique_ptr<CRegionMgr>& regions) : m_regions(regions) {}

	// Null, with the reason logged, without a manager or a loaded region, when either end stands outside the
	// region's floors, or when the search finds no path.
	std::unique_ptr<Obj::CObjectRoute> FindRoute(uint32_t walker, const Mth::Vector& from, const Mth::Vector& to,
	                                             uint32_t targetNode) override;

private:
	const std::unique_ptr<CRegionMgr>& m_regions;
};

} // namespace ss
