// Routes through the regions for walking objects, and the walker's presence as a resident while it walks.
#include "gel/regions/region_routes.h"

#include <cmath>
#include <vector>

#include "core/log.h"
#include "gel/regions/path.h"
#include "gel/regions/region_manager.h"
#include "gel/regions/resident.h"

namespace ss
{

namespace
{

const Mth::Quat kUpright{0.0f, 0.0f, 0.0f, 1.0f};

// A found route: the walker stands in the region as a resident and holds the target's node until the route goes.
class CRegionRoute final : public Obj::CObjectRoute
{
public:
	CRegionRoute(CRegionMgr& regions, uint32_t walker, const Mth::Vector& from, uint32_t heldNode)
	    : m_resident(regions, walker), m_heldNode(heldNode)
	{
		m_resident.SetCircleShape({0.0f, 0.0f, 0.0f, 1.0f}, CRegionRoutes::kWalkerRadius);
		m_resident.MoveTo(from, kUpright);
		if (const CNode* node = regions.FindNode(m_heldNode))
			regions.StartUsing(*node, walker);
		else
			m_heldNode = 0;
	}
	~CRegionRoute() override
	{
		// A manager that went first took the resident out and forgot the node's users with it.
		CRegionMgr* regions = m_resident.GetRegions();
		if (regions != nullptr && m_heldNode != 0)
			if (const CNode* node = regions->FindNode(m_heldNode))
				regions->StopUsing(*node, m_resident.GetId());
	}
	CRegionRoute(const CRegionRoute&) = delete;
	CRegionRoute& operator=(const CRegionRoute&) = delete;

	// Steering: the walker stands at its place on the way moved aside by an offset. Each frame the offset eases back
	// towards none; where the walker then overlaps other residents it is pushed out of each by the overlap and as
	// far again sideways, to the same hand of the line between the two for every walker, so that two walkers meeting
	// head on step apart and pass each other. The offset never grows past kMaxSteer.
	Mth::Vector MovedTo(const Mth::Vector& position) override
	{
		m_offset = m_offset * kSteerEase;
		m_resident.MoveTo(Aside(position), kUpright);
		const uint32_t self = m_resident.GetId();
		if (m_resident.GetResidentContacts(&self, m_contacts))
		{
			for (const CTestShape::SResidentContact& contact : m_contacts)
			{
				Mth::Vector n(contact.normal.x, 0.0f, contact.normal.z, 0.0f);
				if (!(contact.depth > 0.0f) || n.LengthSqr() < 1e-12f)
					continue;
				// The contact's normal points from the other resident towards this one: away from it.
				n.Normalize();
				const Mth::Vector aside(n.z, 0.0f, -n.x, 0.0f);
				m_offset = m_offset + (n + aside) * contact.depth;
			}
			const float length = std::sqrt(m_offset.x * m_offset.x + m_offset.z * m_offset.z);
			if (length > kMaxSteer)
				m_offset = m_offset * (kMaxSteer / length);
			m_resident.MoveTo(Aside(position), kUpright);
		}
		const Mth::Vector& at = m_resident.GetLocation().position;
		return {at.x, position.y, at.z, position.w};
	}

private:
	// How much of the offset is left the next frame, and the most it may be.
	static constexpr float kSteerEase = 0.95f;
	static constexpr float kMaxSteer = 4.0f * CRegionRoutes::kWalkerRadius;

	Mth::Vector Aside(const Mth::Vector& position) const
	{
		return {position.x + m_offset.x, position.y, position.z + m_offset.z, position.w};
	}

	CResident m_resident;
	uint32_t m_heldNode;
	Mth::Vector m_offset{0.0f, 0.0f, 0.0f, 0.0f};
	std::vector<CTestShape::SResidentContact> m_contacts;
};

std::unique_ptr<Obj::CObjectRoute> Refuse(uint32_t walker, const char* reason)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "no route for %08X: %s", walker, reason);
	return nullptr;
}

} // namespace

std::unique_ptr<Obj::CObjectRoute> CRegionRoutes::FindRoute(uint32_t walker, const Mth::Vector& from,
                                                            const Mth::Vector& to, uint32_t targetNode)
{
	CRegionMgr* regions = m_regions.get();
	if (regions == nullptr)
		return Refuse(walker, "there is no region manager");
	SLocation start;
	SLocation goal;
	if (!regions->Place(start, from, kUpright) || !regions->Place(goal, to, kUpright))
		return Refuse(walker, "an end stands outside the region's floors (or no region is loaded)");
	CPath path;
	switch (path.Build(*regions, start, goal, kMovableTypeDefault))
	{
	case CPath::BuildResult::Built:
		break;
	case CPath::BuildResult::Overflow:
		return Refuse(walker, "the search ran out of room");
	default:
		return Refuse(walker, "no path");
	}
	path.Smooth(*regions, start, kMovableTypeDefault);
	auto route = std::make_unique<CRegionRoute>(*regions, walker, from, targetNode);
	for (const SLocation& waypoint : path.GetWaypoints())
		route->waypoints.push_back(waypoint.position);
	// A target in the walker's own cell is a route of one straight leg.
	if (route->waypoints.empty())
		route->waypoints.push_back(to);
	return route;
}

} // namespace ss
