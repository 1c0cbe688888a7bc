// The motion component's walk on a found route: a straight move to each waypoint in turn, facing along the leg.
#include <cmath>

#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/motion_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

void CMotionComponent::FollowRouteTo(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	uint32_t node = 0;
	float speed = 0.0f;
	Mth::Vector target;
	if (params == nullptr || !params->GetChecksum("name"_crc, &node) || !params->GetFloat("speed"_crc, &speed) ||
	    speed <= 0.0f)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "Obj_FollowRouteTo refused: it needs a node \"name\" and a \"speed\" above 0");
		return;
	}
	if (!NodeAr::GetNodePosition(object->GetNodeArrays(), node, &target))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "Obj_FollowRouteTo refused: node %08X does not exist", node);
		return;
	}
	const CCompositeObjectManager* manager = object->GetComponentManager();
	IObjectRoutes& routes = manager != nullptr ? manager->Services().routes : NullObjectRoutes();
	std::unique_ptr<CObjectRoute> route = routes.FindRoute(object->GetId(), object->GetPos(), target, node);
	if (route == nullptr || route->waypoints.empty())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "Obj_FollowRouteTo: no route to node %08X", node);
		return;
	}
	// The route found ends at the node itself, so its arrival script runs there.
	route->waypoints.back() = target;
	route->MovedTo(object->GetPos());
	m_route = std::move(route);
	m_routeSpeed = speed;
	m_routeNode = node;
	StartRouteLeg(0);
}

bool CMotionComponent::StartRouteLeg(size_t leg)
{
	CCompositeObject* object = GetObject();
	if (m_route == nullptr || object == nullptr || leg >= m_route->waypoints.size())
	{
		m_route.reset();
		return false;
	}
	const Mth::Vector target = m_route->waypoints[leg];
	const bool last = leg + 1 == m_route->waypoints.size();
	// Facing along the leg, upright; a leg straight up or down (or of no length) keeps the facing.
	Mth::Vector at = target - object->GetPos();
	at.y = 0.0f;
	at.w = 0.0f;
	if (at.LengthSqr() > 1e-6f)
	{
		at.Normalize();
		Mth::Matrix matrix = object->GetMatrix();
		const Mth::Vector up(0.0f, 1.0f, 0.0f, 0.0f);
		Mth::Vector right = Mth::CrossProduct(up, at);
		right.Normalize();
		matrix[Mth::RIGHT] = right;
		matrix[Mth::UP] = up;
		matrix[Mth::AT] = at;
		object->SetMatrix(matrix);
	}
	Script::CStruct move;
	move.AddFloat("speed"_crc, m_routeSpeed);
	// StartMove drops the route it does not know it walks; the leg keeps it.
	std::unique_ptr<CObjectRoute> route = std::move(m_route);
	StartMove(target, last ? m_routeNode : 0, &move, false);
	m_route = std::move(route);
	m_routeLeg = leg;
	return true;
}

} // namespace Obj
