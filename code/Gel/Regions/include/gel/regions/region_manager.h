// ss::CRegionMgr: the one object through which the spatial regions are reached. It owns the region slots, loads
// region files into slot 0 (only slot 0 is ever loaded, so one region file is in use at a time), keeps the map from
// node ids to nodes that every lookup by name goes through, answers node-group queries and finds the shape under a
// point. It owns the region visualizer, and the region script functions (ss_*) are its members.
//
// The program's entry makes it with its services (region_services.h); the script function ss_InitRegions sizes the
// slots from the scripts' globals (region count 0xac8857ca, buffer kilobytes 0xd0f85a87) before any region loads.
// A file that cannot be read or is refused (region_file.h) leaves slot 0 empty, with the reason logged. Main thread
// only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math.h"
#include "gel/regions/region.h"
#include "gel/regions/region_services.h"
#include "gel/regions/visualizer.h"

namespace Script
{
class CStruct;
class CScript;
struct SFunctionRow;
} // namespace Script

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
	// global kilobyte count (none when either global is missing).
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

	// The first named-group record of that name, in slot order.
	const SGroupRecord* FindGroupRecord(uint32_t groupName) const;
	// Collects the nodes of the query's named groups in every slot; true when any was found. A query without
	// group names collects nothing.
	bool CollectNodes(CNodeQuery& query);
	// The shape of slot 0 under the point (x, z): a shape that holds the point, edges and corners included (the first
	// in area and cell order), else the nearest shape of the nearest area. Null when slot 0 has no shapes.
	const CShape* FindShape(const Mth::Vector& point) const;

	uint32_t GetRegionCount() const { return static_cast<uint32_t>(m_regions.size()); }
	CRegion* GetRegion(uint32_t index) { return index < m_regions.size() ? &m_regions[index] : nullptr; }
	const CRegion* GetRegion(uint32_t index) const { return index < m_regions.size() ? &m_regions[index] : nullptr; }
	size_t GetBufferBytes() const { return m_bufferBytes; }
	CVisualizer& GetVisualizer() { return m_visualizer; }
	CTerrainCosts& GetTerrainCosts() { return m_costs; }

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
	bool ss_HideShapes(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayResidents(Script::CStruct* params, Script::CScript* script);
	bool ss_HideResidents(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayPaths(Script::CStruct* params, Script::CScript* script);
	bool ss_HidePaths(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_HideNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayUncontainedNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_HideUncontainedNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayUsedNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_HideUsedNodes(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayAreas(Script::CStruct* params, Script::CScript* script);
	bool ss_HideAreas(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayBlockedPathData(Script::CStruct* params, Script::CScript* script);
	bool ss_HideBlockedPathData(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayNode(Script::CStruct* params, Script::CScript* script);
	bool ss_HideNode(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayPath(Script::CStruct* params, Script::CScript* script);
	bool ss_HidePath(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayAStar(Script::CStruct* params, Script::CScript* script);
	bool ss_UpdateAStar(Script::CStruct* params, Script::CScript* script);
	bool ss_HideAStar(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayPos(Script::CStruct* params, Script::CScript* script);
	bool ss_DisplayLocation(Script::CStruct* params, Script::CScript* script);
	bool ss_HidePos(Script::CStruct* params, Script::CScript* script);
	bool ss_HideLocation(Script::CStruct* params, Script::CScript* script);
	bool ss_Test1(Script::CStruct* params, Script::CScript* script);
	bool ss_Test2(Script::CStruct* params, Script::CScript* script);
	bool ss_Test3(Script::CStruct* params, Script::CScript* script);

private:
	void RemoveRegionNodes(CRegion& region);
	// A location placed at the point: in the cell of the shape under it, or unplaced.
	SLocation PlaceLocation(const Mth::Vector& point) const;

	SRegionServices m_services;
	std::vector<CRegion> m_regions;
	size_t m_bufferBytes = 0;
	std::unordered_map<uint32_t, CNode*> m_nodeMap;
	std::unordered_map<uint32_t, std::vector<CNode*>> m_displacedNodes;
	std::unordered_map<uint32_t, CNode*> m_disabledNodes;
	CTerrainCosts m_costs;
	CVisualizer m_visualizer;
};

// The region script functions as members of the manager, for the entry to bind.
std::span<const Script::SFunctionRow> RegionScriptFunctionRows();

// The index of a movable type name in the fixed list of 13; 1 (the default type) for a name not in it.
int GetMovableTypeIndex(uint32_t name);

} // namespace ss
