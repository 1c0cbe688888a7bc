// The region manager: slots, loading, the node map, group queries and the shape under a point.
#include "gel/regions/region_manager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/log.h"
#include "gel/regions/byte_stream.h"
#include "gel/regions/region_file.h"

namespace ss
{
namespace RegionManagerDetail
{
namespace
{

// Number of region slots, read by Init.
constexpr uint32_t kRegionCountGlobal = 0xac8857ca;
// Size of the file buffer in units of 1024 bytes. It limits how large a region file may be.
constexpr uint32_t kRegionKilobytesGlobal = 0xd0f85a87;
// The visualizer's label text scale.
constexpr uint32_t kLabelScaleGlobal = 0x8ec7b49c;
// Used only to sort the nodes in VisitNodes; another value changes the order in which callers see
// them.
constexpr uint32_t kNodeMapBuckets = 10799;
// The one event that blocks or unblocks a node's cell; OnNodeCellBlockEvent ignores the rest.
constexpr uint32_t kCellBlockEvent = 0x061a741e;
constexpr uint32_t kTerrainCostTable = 0xf19aaca5;
// Given in seconds; Update turns it into milliseconds.
constexpr uint32_t kUseTimeoutGlobal = 0x0f32f22e;

} // namespace
} // namespace RegionManagerDetail

CRegionMgr::CRegionMgr(const SRegionServices& services) : m_services(services), m_visualizer(services.prims)
{
	// The camera occupies an entry of the sorter from the start, at the origin until UpdateCamera
	// moves it. That is why SortNode reports room for one node fewer than the capacity.
	m_axisSorter.Insert(&kCameraKey, nullptr, 0.0f, 0.0f);
	// The callback captures this, so the manager must stay at its address for as long as the
	// search can call it.
	m_aStar.SetFailureNotice([this](const CAStar& search) { m_visualizer.ShowSearchFailure(m_regions, search); });
}

CRegionMgr::~CRegionMgr()
{
	// Comes first, while every member it uses is still alive. It hands residents over to m_limbo,
	// which is why both lists are gone through afterwards.
	ClearRegions();
	// Residents that outlive the manager are told it is gone.
	for (CResident* resident : m_residents)
		resident->Detach();
	for (CResident* resident : m_limbo.m_residents)
		resident->Detach();
}

void CRegionMgr::Init()
{
	// Unload first, so that no node of a dropped region stays in the maps.
	ClearRegions();
	const int32_t count = m_services.settings.GetGlobalInteger(RegionManagerDetail::kRegionCountGlobal).value_or(0);
	const int32_t kilobytes =
	    m_services.settings.GetGlobalInteger(RegionManagerDetail::kRegionKilobytesGlobal).value_or(0);
	// A negative setting counts as zero, which leaves no room for any file. A setting of 512 gives
	// 524288 bytes.
	m_bufferBytes = static_cast<size_t>(std::max(kilobytes, 0)) * 1024;
	m_regions.clear();
	// With at most 255 slots the highest index is 254, which fits the 8-bit region fields of
	// nodes, cells and shapes. Clearing beforehand makes every slot a fresh one.
	m_regions.resize(static_cast<size_t>(std::clamp(count, 0, 255)));
	m_aStar.SetRegions(m_regions);
	m_costs.Load(m_services.settings.GetGlobalArray(RegionManagerDetail::kTerrainCostTable));
}

// Only slot 0 is ever loaded. Asking for the region already there returns it without touching the
// file, so its run-time state survives; ReloadRegion is the way to force a fresh read. The name
// compared is the bare one ReloadRegion stored, without folder or extension.
CRegion* CRegionMgr::LoadRegion(const std::string& name)
{
	if (m_regions.empty())
		return nullptr;
	if (m_regions[0].IsLoaded() && m_regions[0].name == name)
		return &m_regions[0];
	UnloadRegion(0);
	return ReloadRegion(name);
}

// Replaces the contents of slot 0. The old region is gone before the file is opened, so a failure
// returns null with the slot empty. The residents then stay in limbo until a later load succeeds,
// because Restore is reached only on the successful path.
CRegion* CRegionMgr::ReloadRegion(const std::string& name)
{
	if (m_regions.empty())
		return nullptr;
	// The residents of the region being replaced wait until the new one is in place.
	m_limbo.Enter(*this, 0);
	UnloadRegion(0);
	CRegion& region = m_regions[0];
	region.index = 0;
	const std::string path = RegionFilePath(name);
	// The file is read whole into a buffer of the configured size; one larger is not read at all.
	std::vector<uint8_t> buffer(std::min<size_t>(m_bufferBytes, UINT32_MAX));
	CByteStream stream;
	stream.Init(buffer.data(), static_cast<uint32_t>(buffer.size()));
	// A size of zero stands for every way the read can fail, as the message below lists them.
	const uint32_t size = stream.ReadFile(m_services.files, path);
	if (size == 0)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "regions: cannot read %s (missing, empty or over the %zu-byte region buffer)", path.c_str(),
		          m_bufferBytes);
		return nullptr;
	}
	std::string error;
	if (!ReadRegionFile(std::span<const uint8_t>(buffer.data(), size), region, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "regions: %s refused: %s", path.c_str(),
		          error.c_str());
		region.Clear();
		region.index = 0;
		return nullptr;
	}
	region.index = 0;
	region.SetLoaded(true);
	// The first call strips ".xen" and the folder, the second strips ".rgn".
	region.name = GetFileName(GetFileName(path));
	region.BuildGroups();
	// The maps keep the addresses of these elements, so region.nodes must not grow or be
	// reassigned until RemoveRegionNodes has taken them out again.
	for (CNode& node : region.nodes)
		AddNode(&node);
	// Done last, when the cells, groups and node entries that residents may need are all in place.
	m_limbo.Restore(*this);
	return &region;
}

void CRegionMgr::RemoveRegionNodes(CRegion& region)
{
	for (CNode& node : region.nodes)
	{
		const uint32_t key = NormaliseNodeId(node.GetId());
		const auto disabled = m_disabledNodes.find(key);
		if (disabled != m_disabledNodes.end() && disabled->second != nullptr)
			continue;
		// Only this node leaves: a node of the same id from elsewhere stays where it is.
		const auto current = m_nodeMap.find(key);
		// The address decides, not the id alone. When two nodes of a region share an id, the later
		// one is visible and the earlier one displaced: the earlier is erased from the displaced
		// list first, then the later is removed from the map.
		if (current != m_nodeMap.end() && current->second == &node)
			RemoveNode(key);
		else if (const auto hidden = m_displacedNodes.find(key); hidden != m_displacedNodes.end())
		{
			std::erase(hidden->second, &node);
			// A list must not stay behind empty: RemoveNode and FindDisplacedNode call back() on
			// whatever list they find.
			if (hidden->second.empty())
				m_displacedNodes.erase(hidden);
		}
	}
}

// The order is the point here. The search and the displayed path let go of the cells, the maps
// drop their pointers into region.nodes, the residents move to limbo, and only then is the region
// cleared. Clearing sooner would leave those pointers dangling. An index without a slot is
// ignored.
void CRegionMgr::UnloadRegion(uint32_t index)
{
	if (index == kNoRegion || index >= m_regions.size())
		return;
	CRegion& region = m_regions[index];
	// The search holds cells of the regions.
	if (region.IsLoaded())
	{
		m_aStar.Reset();
		// Its waypoints stand in the region's cells.
		m_displayedPath.reset();
	}
	RemoveRegionNodes(region);
	// Empties the whole map, whichever region is unloading. EnableNode finds nothing to bring back
	// afterwards.
	m_disabledNodes.clear();
	m_limbo.Enter(*this, static_cast<uint8_t>(index));
	region.Clear();
}

void CRegionMgr::ClearRegions()
{
	// Passes the region's own index and not i, so a slot still marked kNoRegion is skipped by
	// UnloadRegion.
	for (size_t i = 0; i < m_regions.size(); ++i)
		UnloadRegion(m_regions[i].index);
}

void CRegionMgr::Update()
{
	// Read on the first pass and kept, so a later change of the setting has no effect on this
	// manager.
	if (!m_useTimeoutMs.has_value())
	{
		const float seconds = m_services.settings.GetGlobalFloat(RegionManagerDetail::kUseTimeoutGlobal);
		// 2.5 seconds becomes 2500. The cap keeps the value below the 32-bit maximum of about
		// 4.29e9, since converting a larger float to an unsigned integer is undefined. Zero,
		// negative and NaN settings all give 0.
		m_useTimeoutMs = seconds > 0.0f ? static_cast<uint32_t>(std::min(seconds * 1000.0f, 4.0e9f)) : 0u;
	}
	m_useStatus.Update(m_services.settings.GetGameTimeMs(), *m_useTimeoutMs);
	if (!m_labelScale.has_value())
	{
		const float scale = m_services.settings.GetGlobalFloat(RegionManagerDetail::kLabelScaleGlobal);
		m_labelScale = scale > 0.0f ? scale : 1.0f;
	}
	m_visualizer.labelScale = *m_labelScale;
	const CRegion* region = m_regions.empty() || !m_regions[0].IsLoaded() ? nullptr : &m_regions[0];
	std::vector<const CNode*> shown;
	// An id that is no longer in the map, or whose node stands in no cell, is passed over without
	// a message.
	for (const uint32_t id : m_visualizer.GetDisplayedNodes())
		if (const CNode* node = FindNode(id); node != nullptr && node->location.cell != kNoIndex)
			shown.push_back(node);
	CNodeQuery filter;
	if (m_visualizer.nodes && m_visualizer.nodeFilter != 0)
	{
		// The filter is a group name. Every category is listed, so that the query does not narrow
		// the group by category.
		filter.groupNames.push_back(m_visualizer.nodeFilter);
		for (uint16_t category = 0; category < kNodeCategoryCount; ++category)
			filter.categories.push_back(category);
		CollectNodes(filter);
	}
	if (m_visualizer.aStarStepRequest)
	{
		// Cleared before the step, so one request advances the search once and not on every pass.
		m_visualizer.aStarStepRequest = false;
		m_aStar.Step();
	}
	// The residents' test shapes, drawn for this pass.
	if (m_visualizer.residents)
		for (const CResident* resident : m_residents)
			if (const CTestShape* shape = resident->GetTestShape())
				shape->Draw(m_visualizer, MakeColour(255, 128, 0, 255), 1.0f);
	m_visualizer.Draw(region, shown, filter.results, &m_aStar, m_displayedPath.get());
}

void CRegionMgr::DisplayRegions()
{
	for (CRegion& region : m_regions)
		region.SetDisplay();
}

void CRegionMgr::HideRegions()
{
	for (CRegion& region : m_regions)
		region.ClearDisplay();
}

// The newest node of an id wins and the older ones wait in a stack. Adding A, B and C under one id
// leaves C in the map and A, B displaced; removing C brings back B, then A. The sorter is keyed by
// id as well, so the old entry has to leave before the new position goes in.
void CRegionMgr::AddNode(CNode* node)
{
	const uint32_t key = NormaliseNodeId(node->GetId());
	const auto current = m_nodeMap.find(key);
	if (current != m_nodeMap.end())
	{
		m_displacedNodes[key].push_back(current->second);
		current->second = node;
		m_axisSorter.Remove(&key);
	}
	else
		m_nodeMap.emplace(key, node);
	SortNode(key, node);
}

void CRegionMgr::SortNode(uint32_t key, CNode* node)
{
	const Mth::Vector& at = node->location.position;
	// A node the sorter has no room for remains in m_nodeMap, so FindNode still reaches it. The
	// exchange is evaluated only after a failed insert and lets the warning through once.
	if (m_axisSorter.Insert(&key, node, at.x, at.z) == nullptr && !std::exchange(m_sorterFullReported, true))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "regions: more than %u nodes: the axis sorter keeps no more of them", kAxisSorterCapacity - 1);
}

void CRegionMgr::UpdateCamera(const Mth::Vector* camera)
{
	// Without a camera the entry keeps its last position.
	if (camera != nullptr)
		m_axisSorter.Move(&kCameraKey, camera->x, camera->z);
}

// Returns the node it took out, or null if the id is not in the map. The most recently displaced
// node of that id takes its place at once, so the id may still be found after this call. No node
// is freed here.
CNode* CRegionMgr::RemoveNode(uint32_t id)
{
	const uint32_t key = NormaliseNodeId(id);
	const auto current = m_nodeMap.find(key);
	if (current == m_nodeMap.end())
		return nullptr;
	CNode* found = current->second;
	m_nodeMap.erase(current);
	m_axisSorter.Remove(&key);
	const auto hidden = m_displacedNodes.find(key);
	if (hidden != m_displacedNodes.end())
	{
		CNode* back = hidden->second.back();
		hidden->second.pop_back();
		if (hidden->second.empty())
			m_displacedNodes.erase(hidden);
		m_nodeMap.emplace(key, back);
		SortNode(key, back);
	}
	return found;
}

// Sees only the visible node of an id; displaced and disabled ones have lookups of their own.
CNode* CRegionMgr::FindNode(uint32_t id) const
{
	const auto found = m_nodeMap.find(NormaliseNodeId(id));
	return found != m_nodeMap.end() ? found->second : nullptr;
}

CNode* CRegionMgr::FindDisplacedNode(uint32_t id) const
{
	const auto found = m_displacedNodes.find(NormaliseNodeId(id));
	return found != m_displacedNodes.end() ? found->second.back() : nullptr;
}

CNode* CRegionMgr::FindDisabledNode(uint32_t id) const
{
	const auto found = m_disabledNodes.find(NormaliseNodeId(id));
	return found != m_disabledNodes.end() ? found->second : nullptr;
}

// Disabling moves the visible node from the map to m_disabledNodes; enabling moves it back through
// AddNode. In both cases the groups of its region follow, so group queries agree with the map.
void CRegionMgr::EnableNode(uint32_t id, bool enable)
{
	const uint32_t key = NormaliseNodeId(id);
	CNode* node = nullptr;
	if (enable)
	{
		// While another node of this id is visible the disabled one stays where it is.
		if (FindNode(key) != nullptr)
			return;
		const auto disabled = m_disabledNodes.find(key);
		if (disabled == m_disabledNodes.end())
			return;
		node = disabled->second;
		m_disabledNodes.erase(disabled);
		AddNode(node);
	}
	else
	{
		node = RemoveNode(key);
		if (node == nullptr)
			return;
		m_disabledNodes.emplace(key, node);
	}
	// The node's groups: the area of its cell and its named group, in the region that holds it.
	for (CRegion& region : m_regions)
	{
		// Ownership is told by address: the node must lie inside this region's node array. Nodes
		// of residents and those from CreateNode lie in none, so no group is changed for them.
		if (region.nodes.empty() || node < region.nodes.data() || node >= region.nodes.data() + region.nodes.size())
			continue;
		const uint16_t category = node->type != kNoIndex ? region.nodeTypes[node->type].category : kNoIndex;
		std::vector<CNodeGroup*> groups;
		// Goes from the node's cell to the cell's area, either of which may be absent.
		if (node->location.cell != kNoIndex && region.cells[node->location.cell].area != kNoIndex)
			groups.push_back(region.GetGroup(region.areas[region.cells[node->location.cell].area]));
		if (node->group != kNoIndex)
			groups.push_back(region.GetGroup(region.namedGroups[node->group]));
		for (CNodeGroup* group : groups)
		{
			if (group == nullptr)
				continue;
			if (enable)
				group->AddNode(node, category);
			else
				group->RemoveNode(node);
		}
	}
}

// Takes out this very node, whether visible or displaced. RemoveNode would take whichever node
// shows under the id, which may belong to someone else.
void CRegionMgr::RemoveNodeEntry(CNode& node)
{
	const uint32_t key = NormaliseNodeId(node.GetId());
	const auto current = m_nodeMap.find(key);
	if (current != m_nodeMap.end() && current->second == &node)
	{
		RemoveNode(key);
		return;
	}
	if (const auto hidden = m_displacedNodes.find(key); hidden != m_displacedNodes.end())
	{
		std::erase(hidden->second, &node);
		if (hidden->second.empty())
			m_displacedNodes.erase(hidden);
	}
}

// Adding a resident twice does nothing the second time. New ones go to the front, which is what
// makes FindResident return the newest of several with one id.
void CRegionMgr::AddResident(CResident& resident)
{
	if (std::find(m_residents.begin(), m_residents.end(), &resident) != m_residents.end())
		return;
	AddNode(&resident.GetNode());
	m_residents.push_front(&resident);
	resident.m_removed = 0;
}

CResident* CRegionMgr::RemoveResident(uint32_t id)
{
	CResident* found = FindResident(id);
	if (found == nullptr)
	{
		// With no such resident the id may still belong to a plain node, which is removed; the
		// null result does not tell whether one was.
		RemoveNode(id);
		return nullptr;
	}
	RemoveResident(*found);
	return found;
}

void CRegionMgr::RemoveResident(CResident& resident)
{
	RemoveNodeEntry(resident.GetNode());
	m_residents.remove(&resident);
	resident.RemoveFromShapes();
}

CResident* CRegionMgr::FindResident(uint32_t id) const
{
	// The list holds the newest first.
	const uint32_t key = NormaliseNodeId(id);
	for (CResident* resident : m_residents)
		if (NormaliseNodeId(resident->GetId()) == key)
			return resident;
	return nullptr;
}

CNode* CRegionMgr::CreateNode(uint32_t id)
{
	auto node = std::make_unique<CNode>();
	node->location.id = id;
	CNode* made = node.get();
	// The manager owns the node through the unique_ptr. When m_createdNodes grows only the
	// pointers move, so the address given to the map and the caller stays good until DestroyNode.
	m_createdNodes.push_back(std::move(node));
	AddNode(made);
	return made;
}

// Frees only a node that CreateNode made and that is visible under its id now. If a region's or a
// resident's node covers it, the answer is false and nothing changes.
bool CRegionMgr::DestroyNode(uint32_t id)
{
	const CNode* current = FindNode(id);
	const auto owned = std::find_if(m_createdNodes.begin(), m_createdNodes.end(),
	                                [current](const std::unique_ptr<CNode>& node) { return node.get() == current; });
	if (current == nullptr || owned == m_createdNodes.end())
		return false;
	// Must come before the erase, which frees the node while the map would still point at it.
	RemoveNode(id);
	m_createdNodes.erase(owned);
	return true;
}

// Works on a copy of the map, so the callback may add or remove entries without upsetting the
// loop, but it must not free a node still to be visited. The order does not depend on the
// container: by bucket, then the higher id first. Ids 5 and 10804 both fall in bucket 5, so 10804
// comes first, then 5, then 6.
void CRegionMgr::VisitNodes(const std::function<void(uint32_t id, CNode& node)>& visit) const
{
	using RegionManagerDetail::kNodeMapBuckets;
	std::vector<std::pair<uint32_t, CNode*>> entries(m_nodeMap.begin(), m_nodeMap.end());
	std::sort(entries.begin(), entries.end(),
	          [](const auto& a, const auto& b)
	          {
		          const uint32_t bucketA = a.first % kNodeMapBuckets;
		          const uint32_t bucketB = b.first % kNodeMapBuckets;
		          return bucketA != bucketB ? bucketA < bucketB : a.first > b.first;
	          });
	for (const auto& [id, node] : entries)
		visit(id, *node);
}

const CRegion* CRegionMgr::RegionOfNode(const CNode& node) const
{
	for (const CRegion& region : m_regions)
		if (!region.nodes.empty() && &node >= region.nodes.data() && &node < region.nodes.data() + region.nodes.size())
			return &region;
	return nullptr;
}

std::vector<const CNode*> CRegionMgr::LinkedNodes(const CNode& node) const
{
	std::vector<const CNode*> linked;
	const CRegion* region = RegionOfNode(node);
	if (region == nullptr)
		return linked;
	for (uint32_t i = 0; i < node.linkCount; ++i)
	{
		const SNodeLink& link = region->nodeLinks[node.firstLink + i];
		const uint16_t target = link.GetTarget();
		// A link carries its own region number, while CheckRegion measured the target against the
		// file it came from. The region and the target are therefore tested again here, and links
		// that lead nowhere are left out.
		if (target == kNoNodeLink || link.GetRegion() >= m_regions.size())
			continue;
		const CRegion& other = m_regions[link.GetRegion()];
		if (target < other.nodes.size())
			linked.push_back(&other.nodes[target]);
	}
	return linked;
}

const CUseStatus* CRegionMgr::GetUseStatus(const CNode& node) const
{
	return m_useStatus.Find(NormaliseNodeId(node.GetId()));
}

uint32_t CRegionMgr::GetCapacity(const CNode& node) const
{
	const CRegion* region = RegionOfNode(node);
	// A node outside every region, or whose type is past the list, gets the largest 32-bit number,
	// in effect no limit.
	return region != nullptr && node.type < region->nodeTypes.size() ? region->nodeTypes[node.type].capacity
	                                                                 : 0xffffffff;
}

bool CRegionMgr::CanBeUsedBy(const CNode& node, uint32_t user) const
{
	const CUseStatus* status = GetUseStatus(node);
	// No status means that nobody has used the node yet, so it is free.
	return status == nullptr || status->CanBeUsedBy(user, GetCapacity(node));
}

// The node itself takes the user as an owner, while every node reached through links takes it as a
// plain user. A user already on the node changes nothing, so repeated calls are harmless.
void CRegionMgr::StartUsing(const CNode& node, uint32_t user)
{
	const auto statusOf = [this](const CNode& of) -> CUseStatus&
	{
		const uint32_t key = NormaliseNodeId(of.GetId());
		CUseStatus* status = m_useStatus.Find(key);
		return status != nullptr ? *status : m_useStatus.Create(key);
	};
	CUseStatus& own = statusOf(node);
	if (own.IsUsedBy(user))
		return;
	own.AddOwner(user);
	// The linked nodes and theirs, each taking the user once: a worklist, so long chains of links cannot exhaust the
	// stack and rings end.
	std::vector<const CNode*> pending = LinkedNodes(node);
	while (!pending.empty())
	{
		const CNode* next = pending.back();
		pending.pop_back();
		CUseStatus& status = statusOf(*next);
		// The status doubles as the visited mark. In a ring A, B, A the walk comes back to A,
		// finds the user there and stops.
		if (status.IsUsedBy(user))
			continue;
		status.AddUser(user);
		const std::vector<const CNode*> further = LinkedNodes(*next);
		// Pushed in reverse, so that the first link of the node just handled is popped next.
		pending.insert(pending.end(), further.rbegin(), further.rend());
	}
}

void CRegionMgr::StopUsing(const CNode& node, uint32_t user)
{
	CUseStatus* own = m_useStatus.Find(NormaliseNodeId(node.GetId()));
	if (own == nullptr)
		return;
	const uint32_t now = m_services.settings.GetGameTimeMs();
	own->StopUsing(user, now);
	std::vector<const CNode*> pending = LinkedNodes(node);
	while (!pending.empty())
	{
		const CNode* next = pending.back();
		pending.pop_back();
		CUseStatus* status = m_useStatus.Find(NormaliseNodeId(next->GetId()));
		// Follows links only through nodes this user is still on. The walk relies on StopUsing
		// ending that use: otherwise a ring of links would never run out.
		if (status == nullptr || !status->IsUsedBy(user))
			continue;
		status->StopUsing(user, now);
		const std::vector<const CNode*> further = LinkedNodes(*next);
		pending.insert(pending.end(), further.rbegin(), further.rend());
	}
}

const CCell* CRegionMgr::StandingCell(uint32_t id) const
{
	const CNode* node = FindNode(id);
	if (node == nullptr || !node->location.IsPlaced() || node->location.region >= m_regions.size())
		return nullptr;
	const CRegion& region = m_regions[node->location.region];
	if (!region.IsLoaded() || node->location.cell >= region.cells.size())
		return nullptr;
	const CCell& cell = region.cells[node->location.cell];
	const CShape& shape = region.shapes[cell.shape];
	// The cell stored in a location can lag behind its position, so the point is tested against
	// the cell's shape, with a margin of 0.001 for points on an edge. CheckRegion guarantees that
	// cell.shape is in range.
	return region.ShapeContains(shape, node->location.position.x, node->location.position.z, 0.001f) ? &cell : nullptr;
}

// Goes by the stored cell alone and does not ask whether the node still stands in it, unlike
// StandingCell. The output is written only when a region is returned.
CRegion* CRegionMgr::GetNodeCell(uint32_t id, uint16_t& cell)
{
	const CNode* node = FindNode(id);
	if (node == nullptr || !node->location.IsPlaced() || node->location.region >= m_regions.size())
		return nullptr;
	CRegion& region = m_regions[node->location.region];
	if (!region.IsLoaded() || node->location.cell >= region.cells.size())
		return nullptr;
	cell = node->location.cell;
	return &region;
}

void CRegionMgr::OnNodeCellBlockEvent(uint32_t id, uint32_t event, void (CRegion::*set)(uint16_t))
{
	uint16_t cell = kNoIndex;
	if (event != RegionManagerDetail::kCellBlockEvent)
		return;
	// The caller picks blocking or unblocking through the member pointer, so both share one
	// lookup. A node with no valid cell is passed over.
	if (CRegion* region = GetNodeCell(id, cell))
		(region->*set)(cell);
}

void CRegionMgr::BlockNodeCellEvent(uint32_t id, uint32_t event)
{
	OnNodeCellBlockEvent(id, event, &CRegion::BlockIncoming);
}

void CRegionMgr::UnblockNodeCellEvent(uint32_t id, uint32_t event)
{
	OnNodeCellBlockEvent(id, event, &CRegion::UnblockIncoming);
}

const SGroupRecord* CRegionMgr::FindGroupRecord(uint32_t groupName) const
{
	for (const CRegion& region : m_regions)
		if (const SGroupRecord* record = region.FindGroupRecord(groupName))
			return record;
	return nullptr;
}

bool CRegionMgr::CollectNodes(CNodeQuery& query)
{
	// Points at a member of the manager, so the query must not use it after the manager is gone.
	query.useStatus = &m_useStatus;
	if (query.groupNames.empty())
		return false;
	for (CRegion& region : m_regions)
	{
		for (const uint32_t groupName : query.groupNames)
		{
			const SGroupRecord* record = region.FindGroupRecord(groupName);
			if (record == nullptr)
				continue;
			if (const CNodeGroup* group = region.GetGroup(*record))
				query.SearchGroup(region, *group);
		}
	}
	// The results are not emptied here, so use a fresh query if the answer is to speak for this
	// search alone.
	return !query.results.empty();
}

// Tries the areas whose boxes hold the point, then falls back to the area nearest to it, so a
// point outside every box can still get a shape. The result points into slot 0 and lasts until
// that region is unloaded.
const CShape* CRegionMgr::FindShape(const Mth::Vector& point) const
{
	if (m_regions.empty() || !m_regions[0].IsLoaded())
		return nullptr;
	const CRegion& region = m_regions[0];
	const float x = point.x;
	const float z = point.z;
	// The strict comparison keeps the earlier of two equally distant shapes. With no shapes at all
	// the result is null.
	const auto nearestOf = [&](auto&& eachShape) -> const CShape*
	{
		const CShape* best = nullptr;
		float bestDistance = std::numeric_limits<float>::max();
		eachShape(
		    [&](const CShape& shape)
		    {
			    const float distance = region.ShapeDistance(shape, x, z);
			    if (distance < bestDistance)
			    {
				    best = &shape;
				    bestDistance = distance;
			    }
		    });
		return best;
	};
	if (region.areas.empty())
	{
		// A region without an area grid: every shape is searched.
		for (const CShape& shape : region.shapes)
			if (region.ShapeContains(shape, x, z))
				return &shape;
		return nearestOf(
		    [&](auto&& visit)
		    {
			    for (const CShape& shape : region.shapes)
				    visit(shape);
		    });
	}
	// The areas whose boxes hold the point, the search carried on from one to the next.
	float distance = std::numeric_limits<float>::max();
	// Shared by the calls below along with the distance, so that each area continues from what the
	// ones before it found.
	bool over = false;
	const CShape* best = nullptr;
	float bestDistance = std::numeric_limits<float>::max();
	for (const SGroupRecord& area : region.areas)
	{
		if (area.cellCount == 0 || !CRegion::GroupContains(area, point))
			continue;
		const CShape* shape = region.FindShapeInGroup(area, point, distance, over);
		// Accepts a shape only if this area brought the distance below the best so far.
		if (shape != nullptr && distance < bestDistance)
		{
			best = shape;
			bestDistance = distance;
		}
	}
	if (best != nullptr)
		return best;
	// Beside every area: the nearest area's best shape.
	const SGroupRecord* nearestArea = nullptr;
	float nearestDistance = std::numeric_limits<float>::max();
	for (const SGroupRecord& area : region.areas)
	{
		if (area.cellCount == 0)
			continue;
		const float away = CRegion::GroupDistance(area, point);
		if (away < nearestDistance)
		{
			nearestArea = &area;
			nearestDistance = away;
		}
	}
	if (nearestArea == nullptr)
		return nullptr;
	// Starts afresh, so that the distance left by the earlier pass cannot rule out the shapes of
	// this area.
	distance = std::numeric_limits<float>::max();
	return region.FindShapeInGroup(*nearestArea, point, distance, over);
}

SLocation CRegionMgr::PlaceLocation(const Mth::Vector& point) const
{
	SLocation location;
	// The quaternion (0, 0, 0, 1) means no rotation: only the point matters to this caller.
	Place(location, point, {0.0f, 0.0f, 0.0f, 1.0f});
	return location;
}

} // namespace ss
