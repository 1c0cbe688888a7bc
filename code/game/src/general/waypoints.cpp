// The waypoint table and the node interfaces of waypoints and restarts.
#include "game/general/waypoints.h"

#include <cmath>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"

namespace Game
{
namespace WaypointsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kWaypoint = "Waypoint"_crc;
constexpr uint32_t kRestart = "Restart"_crc;

} // namespace
} // namespace WaypointsDetail

// The name is the key: adding a name again overwrites its entry. The search comes before the
// capacity check, so this works on a full table too.
bool CWaypointTable::Add(uint32_t name, const Mth::Vector& pos, float heading)
{
	SWaypoint waypoint;
	waypoint.name = name;
	waypoint.pos = Mth::Vector(pos[0], pos[1], pos[2], 1.0f);
	// The heading is in radians and turns about the y axis from +z: 0 gives (0, 0, 1), a quarter
	// turn gives (1, 0, 0).
	waypoint.dir = Mth::Vector(std::sin(heading), 0.0f, std::cos(heading), 1.0f);
	for (SWaypoint& existing : m_waypoints)
	{
		if (existing.name == name)
		{
			existing = waypoint;
			return true;
		}
	}
	if (m_waypoints.size() >= kCapacity)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "waypoint %08X: the table's %zu waypoints are taken",
		          name, kCapacity);
		return false;
	}
	m_waypoints.push_back(waypoint);
	return true;
}

// The pointer leads into the table itself, so a later Add of the same name changes what the caller
// sees through it.
const SWaypoint* CWaypointTable::Find(uint32_t name) const
{
	for (const SWaypoint& waypoint : m_waypoints)
	{
		if (waypoint.name == name)
			return &waypoint;
	}
	return nullptr;
}

void CWaypointNodeInterface::Parse(Script::CStruct* node, const NodeAr::CNodeInfo&, uint32_t)
{
	uint32_t name = 0;
	// A name of 0 counts as missing, so no node puts an entry under 0 in the table.
	if (node == nullptr || !node->GetChecksum(WaypointsDetail::kName, &name) || name == 0)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "a waypoint node without a name is skipped");
		return;
	}
	Mth::Vector pos(0.0f, 0.0f, 0.0f, 1.0f);
	NodeAr::GetPositionFromNode(node, &pos);
	Mth::Vector angles(0.0f, 0.0f, 0.0f, 0.0f);
	NodeAr::GetAnglesFromNode(node, &angles);
	// Of the angles, just the one about the y axis goes into the table, as the heading.
	m_table.Add(name, pos, angles[1]);
}

void CRestartNodeInterface::Parse(Script::CStruct* node, const NodeAr::CNodeInfo&, uint32_t zone)
{
	if (node == nullptr || !m_network.IsNetGameConnected())
		return;
	const Script::CArray* zones = Script::GetArray(kRestartZones);
	if (zones == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "restart node: the scripts define no restart zones (the global array %08X); the node is kept",
		          kRestartZones);
		return;
	}
	// An empty list limits nothing: the node stays as it is.
	if (zones->GetSize() == 0)
		return;
	for (uint32_t i = 0; i < zones->GetSize(); ++i)
	{
		if (static_cast<uint32_t>(zones->GetChecksum(i)) == zone)
			return;
	}
	// The zone is not in the list, so the node's class is written as 0. The early returns above
	// leave the class alone.
	node->AddChecksum(WaypointsDetail::kClass, 0);
}

// The parser was given the addresses of m_waypoints and m_restarts, which end with this object.
CWaypointNodes::~CWaypointNodes() { Unregister(); }

void CWaypointNodes::Unregister()
{
	// A null m_parser means registered nowhere, so a second call does nothing.
	if (m_parser == nullptr)
		return;
	m_parser->UnregisterInterface(WaypointsDetail::kWaypoint, &m_waypoints);
	m_parser->UnregisterInterface(WaypointsDetail::kRestart, &m_restarts);
	m_parser = nullptr;
}

void CWaypointNodes::Register(NodeAr::CNodeArrayParser& parser)
{
	// Changing parsers leaves the old one first, which must still exist at that point because
	// Unregister calls into it.
	if (m_parser != &parser)
		Unregister();
	m_parser = &parser;
	parser.RegisterInterface(WaypointsDetail::kWaypoint, &m_waypoints);
	parser.RegisterInterface(WaypointsDetail::kRestart, &m_restarts);
}

} // namespace Game
