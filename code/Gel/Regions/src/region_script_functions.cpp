// The region script functions, members of the region manager.
#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/struct.h"

namespace ss
{
namespace RegionScriptDetail
{
namespace
{

// The parameter lookups take these keys as checksums, not as text. The asserts below stop the
// build if the keys for filename, type or name ever differ from the checksum of the spelled word.
constexpr uint32_t kFilename = 0xc3f4169a;
constexpr uint32_t kType = 0x7321a8d6;
constexpr uint32_t kGroup = 0x286bc297;
constexpr uint32_t kName = 0xa1dc81f9;
constexpr uint32_t kUser = 0x726c29b6;
constexpr uint32_t kShapeColours = 0xd1f9806c;
constexpr uint32_t kSourceNode = 0xa075808c;
constexpr uint32_t kTargetNode = 0xb990d003;
constexpr uint32_t kMovableType = 0x97be0de9;
constexpr uint32_t kPosition = 0x7f261953;
static_assert(Crc::NameChecksum("filename") == kFilename);
static_assert(Crc::NameChecksum("type") == kType);
static_assert(Crc::NameChecksum("name") == kName);

constexpr uint32_t kGreen = MakeColour(0, 255, 0, 255);

// The one argument gives both the name in the row, as a string, and the member that answers to it,
// so the two can't drift apart. Renaming such a method therefore also renames the function that
// scripts call.
#define ZUB_REGION_ROW(name)                                                                                           \
	{                                                                                                                  \
#name, Script::Member < &CRegionMgr::name>()                                                                   \
	}
// The functions that only turn one of the visualizer's switches on or off.
#define ZUB_REGION_VIEW_ROW(name, ...)                                                                                 \
	{                                                                                                                  \
#name, Script::Member < &CRegionMgr::ss_SetView < __VA_ARGS__>>()                                              \
	}
// Where showing reads a parameter but hiding does not, as with shapes and nodes, the display
// function has a method of its own and the hide function is a plain switch row.
constexpr Script::SFunctionRow kRows[] = {
    ZUB_REGION_ROW(ss_InitRegions),
    ZUB_REGION_ROW(ss_ClearRegions),
    ZUB_REGION_ROW(ss_LoadRegion),
    ZUB_REGION_ROW(ss_SwitchRegion),
    ZUB_REGION_ROW(ss_SaveRegion),
    ZUB_REGION_ROW(ss_UpdateRegions),
    ZUB_REGION_ROW(ss_DisplayRegions),
    ZUB_REGION_ROW(ss_HideRegions),
    ZUB_REGION_ROW(ss_PrintAllNodes),
    ZUB_REGION_ROW(ss_PrintFilteredNodes),
    ZUB_REGION_ROW(ss_StartUsingNode),
    ZUB_REGION_ROW(ss_StopUsingNode),
    ZUB_REGION_ROW(ss_DisplayShapes),
    ZUB_REGION_VIEW_ROW(ss_HideShapes, &CVisualizer::shapes, false),
    ZUB_REGION_VIEW_ROW(ss_DisplayResidents, &CVisualizer::residents, true),
    ZUB_REGION_VIEW_ROW(ss_HideResidents, &CVisualizer::residents, false),
    ZUB_REGION_VIEW_ROW(ss_DisplayPaths, &CVisualizer::paths, true),
    ZUB_REGION_VIEW_ROW(ss_HidePaths, &CVisualizer::paths, false),
    ZUB_REGION_ROW(ss_DisplayNodes),
    ZUB_REGION_VIEW_ROW(ss_HideNodes, &CVisualizer::nodes, false),
    ZUB_REGION_VIEW_ROW(ss_DisplayUncontainedNodes, &CVisualizer::uncontainedNodes, true),
    ZUB_REGION_VIEW_ROW(ss_HideUncontainedNodes, &CVisualizer::uncontainedNodes, false, true),
    ZUB_REGION_VIEW_ROW(ss_DisplayUsedNodes, &CVisualizer::usedNodes, true),
    ZUB_REGION_VIEW_ROW(ss_HideUsedNodes, &CVisualizer::usedNodes, false, true),
    ZUB_REGION_VIEW_ROW(ss_DisplayAreas, &CVisualizer::areas, true),
    ZUB_REGION_VIEW_ROW(ss_HideAreas, &CVisualizer::areas, false),
    ZUB_REGION_VIEW_ROW(ss_DisplayBlockedPathData, &CVisualizer::blockedPathData, true),
    ZUB_REGION_VIEW_ROW(ss_HideBlockedPathData, &CVisualizer::blockedPathData, false),
    ZUB_REGION_ROW(ss_DisplayNode),
    ZUB_REGION_ROW(ss_HideNode),
    ZUB_REGION_ROW(ss_DisplayPath),
    ZUB_REGION_ROW(ss_HidePath),
    ZUB_REGION_ROW(ss_DisplayAStar),
    ZUB_REGION_ROW(ss_UpdateAStar),
    ZUB_REGION_VIEW_ROW(ss_HideAStar, &CVisualizer::aStarDisplay, false),
    ZUB_REGION_ROW(ss_DisplayPos),
    ZUB_REGION_ROW(ss_DisplayLocation),
    ZUB_REGION_ROW(ss_HidePos),
    ZUB_REGION_ROW(ss_HideLocation),
    ZUB_REGION_ROW(ss_Test1),
    ZUB_REGION_ROW(ss_Test2),
    ZUB_REGION_ROW(ss_Test3),
};
#undef ZUB_REGION_VIEW_ROW
#undef ZUB_REGION_ROW

// The fallback is put into the value before the lookup, so it comes back both for null parameters
// and for a key that isn't there. A caller that must tell a missing key from a stored 0 can't use
// this and asks GetChecksum itself, as ss_DisplayNode does.
uint32_t ChecksumParam(Script::CStruct* params, uint32_t key, uint32_t fallback = 0)
{
	uint32_t value = fallback;
	if (params != nullptr)
		params->GetChecksum(key, &value);
	return value;
}

// Null means that there were no parameters or no such string, and both callers test for it before
// they load anything. No copy is made here, so the text is to be used while the parameters still
// exist.
const char* StringParam(Script::CStruct* params, uint32_t key)
{
	const char* value = nullptr;
	if (params != nullptr)
		params->GetString(key, &value);
	return value;
}

// Starts or stops (`use`) the use of the node that a call names by the user it names; nothing where it names
// neither. Without a name the player's node (id 0) is meant.
void UseNamedNode(CRegionMgr& regions, Script::CStruct* params, void (CRegionMgr::*use)(const CNode&, uint32_t))
{
	// Both values start at 0 and each may be missing alone: a call with only a user of 5 acts on
	// node 0 for user 5, and a call with only a name acts on that node for user 0.
	uint32_t name = 0;
	uint32_t user = 0;
	const bool hasName = params != nullptr && params->GetChecksum(kName, &name);
	const bool hasUser = params != nullptr && params->GetChecksum(kUser, &user);
	if (hasName || hasUser)
		if (const CNode* node = regions.FindNode(name))
			(regions.*use)(*node, user);
}

} // namespace
} // namespace RegionScriptDetail

// The table is constant and has static storage, so the span stays valid for the whole run and the
// caller owns nothing.
std::span<const Script::SFunctionRow> RegionScriptFunctionRows() { return RegionScriptDetail::kRows; }

bool CRegionMgr::ss_InitRegions(Script::CStruct*, Script::CScript*)
{
	Init();
	return true;
}

bool CRegionMgr::ss_ClearRegions(Script::CStruct*, Script::CScript*)
{
	ClearRegions();
	return true;
}

bool CRegionMgr::ss_LoadRegion(Script::CStruct* params, Script::CScript*)
{
	// The script gets true even without a filename or when the load fails; ss_SwitchRegion is the
	// one that reports the outcome.
	if (const char* filename = RegionScriptDetail::StringParam(params, RegionScriptDetail::kFilename))
		LoadRegion(filename);
	return true;
}

bool CRegionMgr::ss_SwitchRegion(Script::CStruct* params, Script::CScript*)
{
	const char* filename = RegionScriptDetail::StringParam(params, RegionScriptDetail::kFilename);
	// The null test comes first, so LoadRegion is never called without a name. The script sees
	// true only if a region came back.
	return filename != nullptr && LoadRegion(filename) != nullptr;
}

// Regions are made by the region tool; the game writes none.
bool CRegionMgr::ss_SaveRegion(Script::CStruct*, Script::CScript*) { return true; }

bool CRegionMgr::ss_UpdateRegions(Script::CStruct*, Script::CScript*)
{
	Update();
	return true;
}

bool CRegionMgr::ss_DisplayRegions(Script::CStruct*, Script::CScript*)
{
	DisplayRegions();
	return true;
}

bool CRegionMgr::ss_HideRegions(Script::CStruct*, Script::CScript*)
{
	HideRegions();
	return true;
}

bool CRegionMgr::ss_PrintAllNodes(Script::CStruct*, Script::CScript*)
{
	// The listing is printed by nobody; the walk is kept as the function's whole effect.
	return true;
}

bool CRegionMgr::ss_PrintFilteredNodes(Script::CStruct* params, Script::CScript*)
{
	CNodeQuery query;
	// The query gets exactly one category. Without a type the name looked up is 0.
	query.categories.push_back(
	    NodeCategoryFromName(RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kType)));
	uint32_t group = 0;
	// A group named by the script narrows the query to that group. Otherwise the named groups of
	// each region are gathered, and a name found in two regions is listed twice.
	if (params != nullptr && params->GetChecksum(RegionScriptDetail::kGroup, &group))
		query.groupNames.push_back(group);
	else
		for (const CRegion& region : m_regions)
			for (const SGroupRecord& record : region.namedGroups)
				query.groupNames.push_back(record.name);
	CollectNodes(query);
	return true;
}

bool CRegionMgr::ss_StartUsingNode(Script::CStruct* params, Script::CScript*)
{
	RegionScriptDetail::UseNamedNode(*this, params, &CRegionMgr::StartUsing);
	return true;
}

bool CRegionMgr::ss_StopUsingNode(Script::CStruct* params, Script::CScript*)
{
	RegionScriptDetail::UseNamedNode(*this, params, &CRegionMgr::StopUsing);
	return true;
}

bool CRegionMgr::ss_DisplayShapes(Script::CStruct* params, Script::CScript*)
{
	m_visualizer.shapes = true;
	// The fallback matches none of the cases, so a call without colours shows the shapes in the
	// mode set last: after a call that chose mode 2, a plain call stays at 2. An unknown value
	// does the same.
	switch (RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kShapeColours, 0xcec5441e))
	{
	case 0x3789ac4e:
		m_visualizer.shapeColourMode = 1;
		break;
	case 0x4e99fe4c:
		m_visualizer.shapeColourMode = 2;
		break;
	case 0x26a7cadf:
		m_visualizer.shapeColourMode = 3;
		break;
	default:
		break;
	}
	return true;
}

bool CRegionMgr::ss_DisplayNodes(Script::CStruct* params, Script::CScript*)
{
	// Without a group the filter handed over is 0.
	m_visualizer.SetNodeFilter(RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kGroup));
	return true;
}

bool CRegionMgr::ss_DisplayNode(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	// The lookup's result is tested and not the id, because 0 is itself a valid id, that of the
	// player's node.
	if (params != nullptr && params->GetChecksum(RegionScriptDetail::kName, &id))
		m_visualizer.DisplayNode(id);
	return true;
}

bool CRegionMgr::ss_HideNode(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	if (params != nullptr && params->GetChecksum(RegionScriptDetail::kName, &id))
		m_visualizer.HideNode(id);
	return true;
}

bool CRegionMgr::ss_DisplayPath(Script::CStruct* params, Script::CScript*)
{
	// An end that the script leaves out becomes 0 and so means the player's node, as in
	// UseNamedNode.
	const uint32_t source = RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kSourceNode);
	const uint32_t target = RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kTargetNode);
	const int movableType =
	    GetMovableTypeIndex(RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kMovableType));
	if (m_displayedPath == nullptr)
		m_displayedPath = std::make_unique<CPath>();
	// The old path is emptied before the nodes are looked up, so a call with an unknown node
	// leaves nothing on display instead of the previous path.
	m_displayedPath->Clear();
	const CNode* from = FindNode(source);
	const CNode* to = FindNode(target);
	if (from == nullptr || to == nullptr)
		return true;
	// The path is built and smoothed for the movable type asked for, from the source node's location.
	const bool blockedPathData = m_visualizer.blockedPathData;
	// The switch is on just while the path is built and smoothed, then goes back to what the
	// script had chosen: if it was off, it is off again afterwards. A return added between here
	// and the restoring line would leave it on.
	m_visualizer.blockedPathData = true;
	m_displayedPath->Build(*this, from->location, to->location, movableType);
	m_displayedPath->Smooth(*this, from->location, movableType);
	// Build and Smooth take the start as a separate argument, so it joins the waypoints only after
	// both are done. The displayed line then begins at the source node.
	m_displayedPath->PushFront(from->location);
	m_visualizer.blockedPathData = blockedPathData;
	return true;
}

bool CRegionMgr::ss_HidePath(Script::CStruct*, Script::CScript*)
{
	m_displayedPath.reset();
	return true;
}

bool CRegionMgr::ss_DisplayAStar(Script::CStruct* params, Script::CScript*)
{
	// The display is switched on before the ends are checked, so it stays on even when no search
	// can start, and ss_UpdateAStar then still records step requests.
	m_visualizer.aStarDisplay = true;
	const int movableType =
	    GetMovableTypeIndex(RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kMovableType));
	// Both ends must stand placed inside their cells' shapes before a search can start.
	const CCell* source = StandingCell(RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kSourceNode));
	const CCell* target = StandingCell(RegionScriptDetail::ChecksumParam(params, RegionScriptDetail::kTargetNode));
	if (source == nullptr || target == nullptr)
		return true;
	// The movable type is set before the first step, so that step already searches for the right
	// type. One step is taken here; further ones are asked for through ss_UpdateAStar.
	m_aStar.Start(*source, *target);
	m_aStar.SetMovableType(movableType);
	m_aStar.Step();
	return true;
}

bool CRegionMgr::ss_UpdateAStar(Script::CStruct*, Script::CScript*)
{
	// The step is only requested here, not taken, so the state returned below is the one before
	// that step. The request is recorded only while the display is on.
	if (m_visualizer.aStarDisplay)
		m_visualizer.aStarStepRequest = true;
	// False means that the search is still running, so a script can call this repeatedly until it
	// gets true. Any other state counts as finished, whether or not a path was found.
	return m_aStar.GetState() != AStarState::Searching;
}

bool CRegionMgr::ss_DisplayPos(Script::CStruct* params, Script::CScript*)
{
	Mth::Vector position;
	// Nothing is drawn unless the script gives a position, and the call succeeds either way.
	if (params != nullptr && params->GetVector(RegionScriptDetail::kPosition, &position))
		m_visualizer.DrawPoint(position, 0.3f, RegionScriptDetail::kGreen, 1);
	return true;
}

bool CRegionMgr::ss_DisplayLocation(Script::CStruct* params, Script::CScript*)
{
	Mth::Vector position;
	// Where ss_DisplayPos draws the point as given, this one first places it in the regions and
	// shows the location that results.
	if (params != nullptr && params->GetVector(RegionScriptDetail::kPosition, &position))
		m_visualizer.ShowLocation(PlaceLocation(position), RegionScriptDetail::kGreen, 1);
	return true;
}

// ss_DisplayPos sets no switch, so there is none to turn off here.
bool CRegionMgr::ss_HidePos(Script::CStruct*, Script::CScript*) { return true; }

bool CRegionMgr::ss_HideLocation(Script::CStruct*, Script::CScript*) { return true; }

bool CRegionMgr::ss_Test1(Script::CStruct*, Script::CScript*) { return true; }

bool CRegionMgr::ss_Test2(Script::CStruct*, Script::CScript*)
{
	// A fixed check on a large region: shape 3115 outlined, and a location shown at a fixed point.
	constexpr uint16_t kShape = 3115;
	// The list is tested for being empty before its first region is touched, and an unloaded
	// region ends the check early.
	if (m_regions.empty() || !m_regions[0].IsLoaded())
		return true;
	const CRegion& region = m_regions[0];
	// The index is tested because another region may be smaller: with exactly 3115 shapes the last
	// index is 3114 and the outline is skipped, while the location below is still shown.
	if (kShape < region.shapes.size())
		m_visualizer.DrawShape(region, region.shapes[kShape], 999);
	const Mth::Vector point{51.436985f, 6.114972f, -106.85391f, 1.9860141f};
	const SLocation location = PlaceLocation(point);
	m_visualizer.ShowLocation(location, MakeColour(255, 255, 0, 255), 999);
	if (kShape < region.shapes.size())
		region.ClampPoint(region.shapes[kShape], point);
	return true;
}

bool CRegionMgr::ss_Test3(Script::CStruct*, Script::CScript*)
{
	// A fixed check: a walk from the shape under a fixed point toward another (its result is not kept).
	if (const CShape* shape = FindShape({97.36739f, 2.949287f, -137.38399f, 1.0f}))
	{
		CRegion::SWalk walk;
		// The shape's region number is used as an index into the manager's regions, so the walk
		// starts in the region that owns the shape. If no shape lies under the point, nothing is
		// walked.
		m_regions[shape->region].Walk(*shape, {97.36739f, 2.949287f, -137.38399f, 1.0f},
		                              {97.35146f, 3.217749f, -137.63545f, 2.0f}, m_costs, kMovableTypeDefault,
		                              kWalkLimit, walk);
	}
	return true;
}

} // namespace ss
