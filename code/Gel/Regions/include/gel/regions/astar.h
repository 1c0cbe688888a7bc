// ss::CAStar: the A* search over the cells of the loaded regions. The search graph's nodes are cells, its edges the
// cell links; a link's step cost is the terrain cost of its terrain word for the searching movable type times its
// length (hundredths of a unit) times 0.01, and the heuristic is the straight distance between the centres of the
// two cells' shapes. The region manager owns the one search; the visualizer steps it one expansion at a time, a
// path runs it to the end.
//
// Every search ends: the open list holds at most 500 nodes and the closed list 6000, a cell is entered again only
// with a strictly lower cost (so a cycle of zero-cost links is not walked around), and a search that runs out of
// open nodes ends with no path. Main thread only.
//
// The open list is a binary heap ordered by f and then by the order the nodes were put in it, so the node taken
// next is the one an f-sorted list that puts a node behind those of equal f would give: the same expansions, the
// same paths. A table per region slot, indexed by cell and stamped with the search's number, finds a cell's open
// node and its first closed node at once, and keeps the cell's heuristic so it is worked out once per search.
// Nodes come from storage that the search keeps from one search to the next.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "gel/regions/region.h"
#include "gel/regions/terrain_costs.h"

namespace ss
{

enum class AStarState : int
{
	NotStarted = 0,
	Searching = 1,
	Found = 2,
	NoPath = 3,
	Overflow = 4,
};

// One node of the search: a cell reached from `parent` at cost g. When a path is found, `next` leads from the start
// to the goal.
struct SSearchNode
{
	SSearchNode* parent = nullptr;
	SSearchNode* next = nullptr;
	float g = 0.0f;
	float h = 0.0f;
	float f = 0.0f;
	const CCell* cell = nullptr;
	// While the node is open: its place in the heap, and the order it was put there (ties in f go by it).
	uint32_t heapIndex = 0;
	uint32_t order = 0;
};

// The cost of crossing a link for a movable type.
float GetLinkStepCost(const CTerrainCosts& costs, int movableType, const SCellLink& link);
// The smallest link cost of a cell (its first link's when it has fewer than two).
float GetCellMinCost(const CTerrainCosts& costs, int movableType, const CRegion& region, const CCell& cell);

class CAStar
{
public:
	static constexpr size_t kOpenCapacity = 500;
	static constexpr size_t kClosedCapacity = 6000;

	// `regions` are the region manager's slots: a cell's region byte and a link's region byte select one.
	CAStar(std::span<CRegion> regions, const CTerrainCosts& costs) : m_regions(regions), m_costs(costs) {}
	CAStar(const CAStar&) = delete;
	CAStar& operator=(const CAStar&) = delete;

	// The slots changed (they were sized again): forgets the search.
	void SetRegions(std::span<CRegion> regions);

	// Starts a search from `start` to `goal` (cells of loaded regions), replacing any earlier search and its path.
	void Start(const CCell& start, const CCell& goal);
	// One expansion; the state after it. A search that has ended keeps its state.
	AStarState Step();
	// Steps until the search ends.
	AStarState Run();
	// The next step ends the search with no path.
	void Abort() { m_abort = true; }
	// Called when a search gives up because a list is full, before its lists are cleared.
	void SetFailureNotice(std::function<void(const CAStar&)> notice) { m_failureNotice = std::move(notice); }
	// Forgets the search and its path (the regions it ran over are going): the state becomes NotStarted.
	void Reset();

	AStarState GetState() const { return m_state; }
	int GetSteps() const { return m_steps; }
	int GetMovableType() const { return m_movableType; }
	void SetMovableType(int movableType) { m_movableType = movableType; }
	// The cells of the found path from the start to the goal (the start alone when they are one cell); empty
	// unless the state is Found.
	std::vector<const CCell*> GetPathCells() const;
	// The cost of the found path (the goal's g); 0 unless the state is Found.
	float GetPathCost() const { return m_state == AStarState::Found ? m_pathCost : 0.0f; }
	// The search's open nodes (in no order) and closed nodes (in expansion order), for display.
	std::span<SSearchNode* const> GetOpen() const { return m_open; }
	std::span<SSearchNode* const> GetClosed() const { return m_closed; }

private:
	// What the search knows of one cell: its open node, its first closed node and its heuristic, valid while
	// `search` is the current search's number.
	struct SCellEntry
	{
		uint32_t search = 0;
		SSearchNode* open = nullptr;
		SSearchNode* closed = nullptr;
		float h = 0.0f;
	};

	SSearchNode* NewNode();
	// The cell's entry for this search (cleared the first time the search asks), or null for a cell that is not
	// in its region's cell array.
	SCellEntry* Entry(const CCell& cell);
	// The entry of cell `index` of region slot `region` (both there).
	SCellEntry& EntryAt(size_t region, size_t index);
	// The entry of the cell a link leads to; null for a wall or a region or cell that is not there.
	SCellEntry* LinkEntry(const SCellLink& link);
	float HeuristicToGoal(SCellEntry& entry, const CCell& cell);
	// The heap: Before orders two nodes; Push adds, Pop takes the first; Raise and Lower move a node towards the
	// top or the bottom until it stands in order.
	static bool Before(const SSearchNode* a, const SSearchNode* b);
	void Push(SSearchNode* node);
	SSearchNode* Pop();
	void Raise(SSearchNode* node);
	void Lower(SSearchNode* node);
	void Place(SSearchNode* node, size_t at);
	float Heuristic(const CCell& from, const CCell& to) const;
	void End(AStarState state);

	std::span<CRegion> m_regions;
	const CTerrainCosts& m_costs;
	// Node storage kept between searches: the first m_nodeCount are this search's.
	std::deque<SSearchNode> m_nodes;
	size_t m_nodeCount = 0;
	std::vector<std::vector<SCellEntry>> m_cells;
	uint32_t m_search = 0;
	uint32_t m_order = 0;
	std::vector<SSearchNode*> m_open;
	std::vector<SSearchNode*> m_closed;
	SSearchNode* m_start = nullptr;
	SSearchNode* m_goal = nullptr;
	AStarState m_state = AStarState::NotStarted;
	int m_steps = 0;
	int m_movableType = kMovableTypeDefault;
	float m_pathCost = 0.0f;
	bool m_abort = false;
	std::function<void(const CAStar&)> m_failureNotice;
};

} // namespace ss
