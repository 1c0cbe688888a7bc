// ss::CRegionMgr: the one object through which the spatial regions are reached. It owns the region slots, loads
// region files into slot 0 (only slot 0 is ever loaded, so one region file is in use at a time), keeps the map from
// node ids to nodes that every lookup by name goes through, answers node-group queries and finds the shape under a
// point. It owns the terrain cost table, the one A* search, the nodes' use statuses and the region visualizer, places
// and moves locations through the shapes, and the region script functions (ss_*) are its members.
//
// The program's entry makes it with its services (region_services.h); the script function ss_InitRegions sizes the
// slots from the scripts' globals (region count 0xac8857ca, buffer kilobytes 0xd0f85a87) before any region loads.
// A file that cannot be read or is refused (region_file.h) leaves slot 0 empty, with the reason logged. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math.h"
#include "gel/regions/astar.h"
#include "gel/regions/path.h"
#include "gel/regions/region.h"
#include "gel/regions/region_services.h"
#include "gel/regions/resident.h"
#include "gel/regions/terrain_costs.h"
#include "gel/regions/use_status.h"
#include "gel/regions/visualizer.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/model/axis_sorter.h"

namespace ss
{

class CRegionMgr
{
public:
	explicit CRegionMgr(const SRegionServices& services);
	~CRegionMgr();
	CRegionMgr(const CRegionMgr&) = delete;
	CRegionMgr& operator=(const CRegionMgr&) = delete;

	// Unloads every slot, then makes as many empty slots as the global region count says, with file buffers of the
	// global kilobyte count (none when either global is missing), and loads the terrain costs from the global table
	// 0xf19aaca5 (every link impassable but for the default movable type without it).
	void Init();
	// Slot 0 holding the region `name` (loaded unless slot 0 holds it already), or null when it cannot be loaded.
	CRegion* LoadRegion(const std::string& name);
	// Unloads slot 0 and loads `name` into it; null (slot 0 empty) when the file is missing or refused.
	CRegion* ReloadRegion(const std::string& name);
	// Takes the nodes of the slot out of the node map and empties it; 255 and slots past the end do nothing.
	void UnloadRegion(uint32_t index);
	void ClearRegions();
	// The per-frame work of the regions: each displayed region's debug pass and the visualizer's draw.
	void Update();
	void DisplayRegions();
	void HideRegions();

	// The node map. Ids are normalised (NormaliseNodeId). A node added under an id that a node holds already hides
	// that node until it is removed.
	void AddNode(CNode* node);
	// Takes the node of the id out of the map (the node it hid comes back) and returns it, or null.
	CNode* RemoveNode(uint32_t id);
	CNode* FindNode(uint32_t id) const;
	// The newest node hidden under the id, or null.
	CNode* FindDisplacedNode(uint32_t id) const;
	CNode* FindDisabledNode(uint32_t id) const;
	// Takes a node out of service (out of the map and its groups) or puts it back.
	void EnableNode(uint32_t id, bool enable);
	// A free-standing node with the values of a new node and the id, owned by the manager and added to the map.
	CNode* CreateNode(uint32_t id);
	// Takes the node of the id out of the map and frees it. Only a node that CreateNode made is freed: when another
	// node stands under the id (a region's), nothing changes and false is returned.
	bool DestroyNode(uint32_t id);
	// Calls `visit` for every entry of the node map, in the map's stored order: by bucket (the key modulo 10799),
	// then by descending key within a bucket.
	void VisitNodes(const std::function<void(uint32_t id, CNode& node)>& visit) const;
	// The events that block and unblock a node's cell: for the event 0x061a741e, the links leading into the cell of
	// the node of the id are blocked / unblocked (CRegion::BlockIncoming); other events and absent or unplaced
	// nodes change nothing.
	void BlockNodeCellEvent(uint32_t id, uint32_t event);
	void UnblockNodeCellEvent(uint32_t id, uint32_t event);

	// Node use (use_status.h). Starting puts the user on the node as an owner and on every node reached through its
	// links (and theirs) as a user, stopping at nodes the user is on already; stopping takes the user off the node
	// and off the linked nodes it is on. Stopping on a node nobody started on changes nothing.
	void StartUsing(const CNode& node, uint32_t user);
	void StopUsing(const CNode& node, uint32_t user);
	// The node's use status (by its normalised id), or null.
	const CUseStatus* GetUseStatus(const CNode& node) const;
	// The users the node takes at once: its type's capacity; unlimited (0xffffffff) without a type.
	uint32_t GetCapacity(const CNode& node) const;
	bool CanBeUsedBy(const CNode& node, uint32_t user) const;
	// The statuses' expiry runs with Update: a status without users goes once the scripts' timeout (the global
	// float 0x0f32f22e, seconds, read at the first update) has passed since its last release.
	CUseStatusMgr& GetUseStatusMgr() { return m_useStatus; }

	// Residents (resident.h). A resident registers itself when it is made: its node joins the node map and it joins
	// the head of the resident list (residents are looked up there by normalised id). Removing by id takes out the node
	// and the resident under the id (null when no resident has it); removing a resident takes out exactly its own node
	// and entries, so a resident sharing a name with another never leaves the other's behind. Either way the resident
	// leaves the shapes it was entered in.
	void AddResident(CResident& resident);
	CResident* RemoveResident(uint32_t id);
	void RemoveResident(CResident& resident);
	// The most recently added resident of the id, or null.
	CResident* FindResident(uint32_t id) const;
	// The residents, most recently added first.
	const std::list<CResident*>& GetResidents() const { return m_residents; }
	// The residents waiting while their region is replaced: a region that unloads sends its residents there, a
	// region that loads brings them back.
	CLimbo& GetLimbo() { return m_limbo; }

	// The resident queries (resident_queries.cpp), asked from game code with a structure and answering into
	// `results` (the asking script's parameters). The structure describes a test shape: "shape" (a "capsule", else a
	// circle), "center" (the node it stands at), "radius" and a capsule's "length"; one missing is refused (false,
	// with the reason logged). "type" (default "agent") says what is counted: only "resident" finds any. The shape
	// never reports the name #0xc5c0a33a.
	std::unique_ptr<CTestShape> BuildTestShape(const Script::CStruct& params) const;
	// #0x7f51e2c7 := the number of residents overlapping the shape.
	bool CountResidentsInShape(const Script::CStruct& params, Script::CStruct& results);
	// "residents" := an array of their names.
	bool GetResidentsInShape(const Script::CStruct& params, Script::CStruct& results);
	// "closest" := the name of the one nearest the shape's centre (in 3D), when there is one.
	bool GetNearestResidentInShape(const Script::CStruct& params, Script::CStruct& results);
	// Reads "match" and fails: what it would match is not defined.
	bool MatchResidentsInShape(const Script::CStruct& params, Script::CStruct& results);

	// The first named-group record of that name, in slot order.
	const SGroupRecord* FindGroupRecord(uint32_t groupName) const;
	// Collects the nodes of the query's named groups in every slot; true when any was found. A query without
	// group names collects nothing.
	bool CollectNodes(CNodeQuery& query);
	// The shape of slot 0 under the point (x, z): a shape that holds the point, edges and corners included (the first
	// in area and cell order), else the nearest shape of the nearest area. Null when slot 0 has no shapes.
	const CShape* FindShape(const Mth::Vector& point) const;

	// Locations (locations.cpp): a location stands in a cell of a slot's region and moves straight through the
	// shapes. A walk crosses a link only when its terrain costs the movable type at most the limit: kWalkLimit
	// crosses every passable link, kCheapestLimit means the type's cheapest listed cost.
	static constexpr float kWalkLimit = 65277.0f;
	static constexpr float kCheapestLimit = -1.0f;
	// The location at the point, in the shape under it; a point outside that shape is clamped into it (false then).
	// False, the location unplaced, when no region is loaded.
	bool Place(SLocation& location, const Mth::Vector& point, const Mth::Quat& orientation) const;
	// An unplaced location is placed; a target within 0.001 on every axis leaves the position; otherwise the location
	// walks toward the target and stops where it is blocked (keeping the target's y). The orientation is replaced
	// either way. True when the target was reached.
	bool MoveTo(SLocation& location, const Mth::Vector& target, const Mth::Quat& orientation, int type) const;
	// The walk from the location toward the target; false (no shape) for a location that is not placed.
	bool WalkFrom(const SLocation& location, const Mth::Vector& target, int type, float limit,
	              CRegion::SWalk& walk) const;
	bool CanReach(const SLocation& location, const Mth::Vector& target, int type, float limit = kWalkLimit) const;
	// `out` placed where the walk toward the target ends: at the target (true) or at the blocking edge with the
	// target's y (false). Its orientation and id stay.
	bool Resolve(const SLocation& from, const Mth::Vector& target, SLocation& out, int type,
	             float limit = kWalkLimit) const;
	// Steps `distance` toward the target and resolves the walk there.
	bool MoveToward(const SLocation& from, const Mth::Vector& target, float distance, SLocation& out, int type) const;
	// The location of the node of the id copied into `location`; unchanged when there is none.
	void SetFromNode(SLocation& location, uint32_t id) const;
	// The shape a location stands in, or null.
	const CShape* GetLocationShape(const SLocation& location) const;

	uint32_t GetRegionCount() const { return static_cast<uint32_t>(m_regions.size()); }
	CRegion* GetRegion(uint32_t index) { return index < m_regions.size() ? &m_regions[index] : nullptr; }
	const CRegion* GetRegion(uint32_t index) const { return index < m_regions.size() ? &m_regions[index] : nullptr; }
	size_t GetBufferBytes() const { return m_bufferBytes; }
	CVisualizer& GetVisualizer() { return m_visualizer; }
	CTerrainCosts& GetTerrainCosts() { return m_costs; }
	const CTerrainCosts& GetTerrainCosts() const { return m_costs; }
	// The search over the cells of the slots; a region unloading ends it.
	CAStar& GetAStar() { return m_aStar; }
	// Every node in the node map sorted along x under its (normalised) id, and one entry for the camera, which
	// starts at (0, 0). A node enters when it is added and leaves when it is removed; a node hidden under its id by
	// another has no entry until it comes back.
	static constexpr uint32_t kAxisSorterCapacity = 10799;
	static constexpr uint32_t kCameraKey = 0xf193b948;
	using NodeSorter = CAxisSorter<CNode*, kAxisSorterCapacity>;
	const NodeSorter& GetAxisSorter() const { return m_axisSorter; }
	// Moves the camera's entry to the camera position's x and z; nothing without a current camera (null).
	void UpdateCamera(const Mth::Vector* camera);
	// The path the visualizer shows (ss_DisplayPath), or null.
	const CPath* GetDisplayedPath() const { return m_displayedPath.get(); }

	// The script functions.
	bool ss_InitRegions(Script::CStruct* params, Script::CScript* script);
	bool ss_ClearRegions(Script::CStruct* params, Script::CScript* script);
	bool ss_LoadRegion(Script::CStruct* params, Script::CScript* script);
	bool ss_SwitchRegion(Script::CStruct* params, Script::CScript* script);
	bool ss_SaveRegion(Script::CStruct* params, Script::CScript* script);
	bool ss_UpdateRegions(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayRegions(Script::CStruct* params, Script::CScript* script);
	bool ss_HideRegions(Script::CStruct* params, Script::CScript* script);
	bool ss_PrintAllNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_PrintFilteredNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_StartUsingNode(Script::CStruct* params, Script::CScript* script);
	bool ss_StopUsingNode(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayShapes(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayNode(Script::CStruct* params, Script::CScript* script);
	bool ss_HideNode(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayPath(Script::CStruct* params, Script::CScript* script);
	bool ss_HidePath(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayAStar(Script::CStruct* params, Script::CScript* script);
	bool ss_UpdateAStar(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayPos(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayLocation(Script::CStruct* params, Script::CScript* script);
	bool ss_HidePos(Script::CStruct* params, Script::CScript* script);
	bool ss_HideLocation(Script::CStruct* params, Script::CScript* script);
	bool ss_Test1(Script::CStruct* params, Script::CScript* script);
	bool ss_Test2(Script::CStruct* params, Script::CScript* script);
	bool ss_Test3(Script::CStruct* params, Script::CScript* script);
	// The script functions that only turn one of the visualizer's switches on or off (hiding the uncontained or used
	// nodes also drops the labels they put up).
	template <bool CVisualizer::*Switch, bool On, bool ClearLabels = false>
	bool ss_SetView(Script::CStruct*, Script::CScript*)
	{
		m_visualizer.*Switch = On;
		if constexpr (ClearLabels)
			m_visualizer.ClearLabels();
		return true;
	}

private:
	void RemoveRegionNodes(CRegion& region);
	// The residents overlapping the test shape the structure describes; false when it is refused.
	bool ShapeContacts(const Script::CStruct& params, std::vector<CTestShape::SResidentContact>& contacts);
	// Takes exactly this node out of the node map, or out of the nodes hidden under its id.
	void RemoveNodeEntry(CNode& node);
	// The slot whose region holds the node record, or null (a node the manager made, a resident's).
	const CRegion* RegionOfNode(const CNode& node) const;
	// The nodes linked to a node of a region.
	std::vector<const CNode*> LinkedNodes(const CNode& node) const;
	// The region and cell of a placed node, or null.
	CRegion* GetNodeCell(uint32_t id, uint16_t& cell);
	// A cell-block event on a node: `set` (block or unblock) applied to the incoming links of the node's cell.
	void OnNodeCellBlockEvent(uint32_t id, uint32_t event, void (CRegion::*set)(uint16_t));
	// A location placed at the point: in the cell of the shape under it, or unplaced.
	SLocation PlaceLocation(const Mth::Vector& point) const;
	// The cell of a node that stands placed inside its cell's shape, or null.
	const CCell* StandingCell(uint32_t id) const;
	void SortNode(uint32_t key, CNode* node);

	SRegionServices m_services;
	std::vector<CRegion> m_regions;
	size_t m_bufferBytes = 0;
	std::unordered_map<uint32_t, CNode*> m_nodeMap;
	std::unordered_map<uint32_t, std::vector<CNode*>> m_displacedNodes;
	std::unordered_map<uint32_t, CNode*> m_disabledNodes;
	std::vector<std::unique_ptr<CNode>> m_createdNodes;
	NodeSorter m_axisSorter;
	bool m_sorterFullReported = false;
	CTerrainCosts m_costs;
	CAStar m_aStar{m_regions, m_costs};
	std::unique_ptr<CPath> m_displayedPath;
	CUseStatusMgr m_useStatus;
	std::optional<uint32_t> m_useTimeoutMs;
	std::optional<float> m_labelScale;
	CVisualizer m_visualizer;
	std::list<CResident*> m_residents;
	CLimbo m_limbo;
};

// The region script functions as members of the manager, for the entry to bind.
std::span<const Script::SFunctionRow> RegionScriptFunctionRows();

// `distance` along the straight line (3D) from `from` toward `target`: true with the point there when the distance
// is shorter than the line, else false with the target itself.
bool StepToward(const Mth::Vector& from, float distance, const Mth::Vector& target, Mth::Vector& out);

} // namespace ss
