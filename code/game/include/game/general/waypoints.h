// The level's waypoints: named points with a heading that the level's "Waypoint" nodes place when their node array is
// parsed, and that scripts read back by name (game_functions.h: DoesWaypointExist, GetWaypointPos, GetWaypointDir).
//
// A waypoint keeps its position and its direction (sin θ, 0, cos θ, 1) from the heading θ in radians, the y of the
// node's "angles". The table holds at most kCapacity waypoints: a further one is refused with a message rather than
// overwriting another; a second waypoint of the same name replaces the first (a re-parsed level places its waypoints
// again).
//
// The node interfaces of "Waypoint" and "Restart" nodes are registered with the node-array parser by the guitar
// module. A waypoint node without a "name" is skipped with a message. A restart node makes nothing; in a connected
// network game, when the global array 0x77682BEB is not empty and does not hold the zone being parsed, the node's
// "class" is cleared to 0 so that nothing else takes it for a restart.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "objects/nodes/node_parser.h"

namespace Game
{

struct SWaypoint
{
	uint32_t name = 0;
	Mth::Vector pos{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector dir{0.0f, 0.0f, 1.0f, 1.0f};
};

class CWaypointTable
{
public:
	static constexpr size_t kCapacity = 256;

	void Reset() { m_waypoints.clear(); }
	// False (logged) when the table is full.
	bool Add(uint32_t name, const Mth::Vector& pos, float heading);
	const SWaypoint* Find(uint32_t name) const;
	size_t Count() const { return m_waypoints.size(); }

private:
	std::vector<SWaypoint> m_waypoints;
};

// Whether a network game is connected, as restart nodes ask it.
class INetworkConnected
{
public:
	virtual ~INetworkConnected() = default;
	virtual bool IsNetGameConnected() = 0;
};

class CWaypointNodeInterface final : public NodeAr::CNodeInterface
{
public:
	explicit CWaypointNodeInterface(CWaypointTable& table) : m_table(table) {}
	void Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone) override;
	// A waypoint is only a record: nothing to bring into existence or to remove.
	bool Create(Script::CStruct*, const NodeAr::CNodeInfo&) override { return true; }
	bool Destroy(Script::CStruct*, uint32_t, uint32_t) override { return true; }

private:
	CWaypointTable& m_table;
};

class CRestartNodeInterface final : public NodeAr::CNodeInterface
{
public:
	static constexpr uint32_t kRestartZones = 0x77682BEB;

	explicit CRestartNodeInterface(INetworkConnected& network) : m_network(network) {}
	void Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone) override;
	bool Create(Script::CStruct*, const NodeAr::CNodeInfo&) override { return true; }
	bool Destroy(Script::CStruct*, uint32_t, uint32_t) override { return true; }

private:
	INetworkConnected& m_network;
};

// The two interfaces over one table, registered with a parser as long as this object lives.
class CWaypointNodes
{
public:
	CWaypointNodes(CWaypointTable& table, INetworkConnected& network) : m_waypoints(table), m_restarts(network) {}
	~CWaypointNodes();
	CWaypointNodes(const CWaypointNodes&) = delete;
	CWaypointNodes& operator=(const CWaypointNodes&) = delete;

	void Register(NodeAr::CNodeArrayParser& parser);
	// Takes the interfaces back from the parser they were registered with, before that parser goes.
	void Unregister();

private:
	CWaypointNodeInterface m_waypoints;
	CRestartNodeInterface m_restarts;
	NodeAr::CNodeArrayParser* m_parser = nullptr;
};

} // namespace Game
