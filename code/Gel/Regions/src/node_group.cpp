// Node groups: the group objects of a region's areas and named groups, the group map and node queries.
#include <algorithm>

#include "gel/regions/node_group.h"
#include "gel/regions/region.h"
#include "gel/regions/use_status.h"

namespace ss
{

void CNodeGroup::AddNode(const CNode* node, uint16_t category)
{
	// A category out of range drops the node silently, which keeps the index inside the fixed set
	// of lists.
	if (category < kNodeCategoryCount)
		m_lists[category].push_back(node);
}

// The category is not passed in, so the pointer is searched for in each list; a node that was
// never added changes nothing.
void CNodeGroup::RemoveNode(const CNode* node)
{
	for (std::vector<const CNode*>& list : m_lists)
		std::erase(list, node);
}

// Several names may share a category, and a name not listed here falls into category 0.
uint16_t NodeCategoryFromName(uint32_t name)
{
	switch (name)
	{
	case 0x72ae1c67:
	case 0x72f7793a:
	case 0x857b1b29:
	case 0xaa2a8d4d:
		return 1;
	case 0x4b0f2458:
		return 2;
	case 0x47406f40:
	case 0x8244e029:
		return 3;
	case 0xc27b6818:
		return 4;
	case 0xf4ab74f0:
		return 5;
	case 0x54166acd:
		return 6;
	case 0xac757c4c:
		return 7;
	case 0x6ff13018:
		return 8;
	case 0xd2f65c29:
		return 9;
	default:
		return 0;
	}
}

// Appends to results without clearing them, so one query can gather from several groups. A
// category named twice in the query delivers its nodes twice.
void CNodeQuery::SearchGroup(const CRegion& region, const CNodeGroup& group)
{
	// Works on a copy, so that an empty list can be widened to all categories while the query
	// itself keeps its empty list.
	std::vector<uint16_t> searched = categories;
	if (searched.empty())
		for (uint16_t category = 0; category < kNodeCategoryCount; ++category)
			searched.push_back(category);
	for (const uint16_t category : searched)
	{
		if (category >= kNodeCategoryCount)
			continue;
		for (const CNode* node : group.GetList(category))
		{
			if (mode == 3 && node->excluded != 0)
				continue;
			const SNodeType& type = region.nodeTypes[node->type]; // a listed node has a type
			// An empty key list means no filter on type.
			if (!typeKeys.empty() && std::find(typeKeys.begin(), typeKeys.end(), type.key) == typeKeys.end())
				continue;
			const CUseStatus* status = useStatus != nullptr ? useStatus->Find(NormaliseNodeId(node->GetId())) : nullptr;
			const size_t users = status != nullptr ? status->GetUsers().size() : 0;
			// A node passes while it has fewer users than its capacity: with capacity 2, one user
			// passes and two do not. Capacity 0 never passes, and 0xffffffff means no limit. The
			// user count comes from the normalised id, so ids that normalise alike share it.
			if (type.capacity == 0xffffffff || static_cast<int64_t>(users) < static_cast<int32_t>(type.capacity))
				results.push_back(node);
		}
	}
}

void CRegion::BuildGroups()
{
	// Members come from this region's lists: links never leave their region.
	const auto build = [this](std::vector<CNodeGroup>& groups, const std::vector<SGroupRecord>& records,
	                          const std::vector<uint16_t>& members)
	{
		// Starts from fresh groups, so building again does not list a node twice.
		groups.assign(records.size(), CNodeGroup());
		for (size_t r = 0; r < records.size(); ++r)
		{
			CNodeGroup& group = groups[r];
			group.region = index;
			const SGroupRecord& record = records[r];
			for (uint32_t i = 0; i < record.nodeCount; ++i)
			{
				const CNode& node = nodes[members[record.firstNode + i]];
				// The groups keep pointers into nodes, so the vector must not be resized or
				// reallocated afterwards without building again. Skipping untyped nodes here is
				// what lets SearchGroup index nodeTypes without a check.
				if (node.type != kNoIndex)
					group.AddNode(&node, nodeTypes[node.type].category);
			}
		}
	};
	build(m_areaGroups, areas, areaNodes);
	build(m_namedGroups, namedGroups, groupNodes);
	m_groupMap.clear();
	// With emplace the first group of a name wins; a later duplicate is not found by name.
	for (size_t r = 0; r < namedGroups.size(); ++r)
		m_groupMap.emplace(namedGroups[r].name, static_cast<uint16_t>(r));
}

const SGroupRecord* CRegion::FindGroupRecord(uint32_t groupName) const
{
	const auto found = m_groupMap.find(groupName);
	return found != m_groupMap.end() ? &namedGroups[found->second] : nullptr;
}

// Finds the built group through the record's kind and index, so BuildGroups must have run first.
// Another kind or an index beyond the built groups gives null.
CNodeGroup* CRegion::GetGroup(const SGroupRecord& record)
{
	std::vector<CNodeGroup>* groups = record.kind == kAreaKind         ? &m_areaGroups
	                                  : record.kind == kNamedGroupKind ? &m_namedGroups
	                                                                   : nullptr;
	if (groups == nullptr || record.index >= groups->size())
		return nullptr;
	return &(*groups)[record.index];
}

} // namespace ss
