// Node groups and node queries.
//
// Every area and every named node group of a region has a group object that keeps its nodes in ten lists, one per
// node category (the category of the node's type record; a node without a type is in no list). A query names groups,
// categories, type keys and a mode, and collects the matching nodes of the named groups of every loaded region
// (CRegionMgr::CollectNodes). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ss
{

struct CNode;
class CRegion;
class CUseStatusMgr;

inline constexpr int kNodeCategoryCount = 10;

class CNodeGroup
{
public:
	// Adds the node to the list of `category` (0-9; other categories add nothing).
	void AddNode(const CNode* node, uint16_t category);
	// Takes the node out of every list it is in.
	void RemoveNode(const CNode* node);
	const std::vector<const CNode*>& GetList(int category) const { return m_lists[static_cast<size_t>(category)]; }

	uint8_t region = 0xff;

private:
	std::array<std::vector<const CNode*>, kNodeCategoryCount> m_lists;
};

// The node category that a query's category name selects: 0 for a name not in the table.
uint16_t NodeCategoryFromName(uint32_t name);

// A query for the nodes of named groups.
struct CNodeQuery
{
	std::vector<uint32_t> groupNames;
	std::vector<uint16_t> categories;
	std::vector<uint32_t> typeKeys; // empty: every type
	int mode = 0;                   // 3: nodes with their exclusion flag set are skipped
	std::vector<const CNode*> results;
	// The use statuses that say how full a node is; without them every node has room.
	const CUseStatusMgr* useStatus = nullptr;

	// Appends the nodes of the query's categories in `group` (a group object of `region`) that pass its type keys
	// and mode and have room for another user (fewer users than their type's capacity, or an unlimited one).
	void SearchGroup(const CRegion& region, const CNodeGroup& group);
};

} // namespace ss
