// The A* search over cells.
#include "gel/regions/astar.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"

namespace ss
{

// Searches for a path between two cells with A*, over the link lists of the loaded regions. Start
// drops the last search and puts the start cell in the open list, a binary heap; Step takes the
// best node out, reaches its neighbours and closes it, and Run repeats that until the state
// changes. Once a path is found, GetPathCells follows the next pointers Step laid from start to
// goal. The per-cell entries carry the number of the search that filled them, so a new search need
// not clear them.
float GetLinkStepCost(const CTerrainCosts& costs, int movableType, const SCellLink& link)
{
	// A terrain cost of 2 over a length of 150 gives 2 * 150 * 0.01 = 3.
	return costs.GetCost(static_cast<uint32_t>(movableType), link.terrain) * static_cast<float>(link.length) * 0.01f;
}

float GetCellMinCost(const CTerrainCosts& costs, int movableType, const CRegion& region, const CCell& cell)
{
	if (cell.linkCount == 0)
		return kImpassableCost;
	float best = costs.GetCost(static_cast<uint32_t>(movableType), region.cellLinks[cell.firstLink].terrain);
	for (uint32_t i = 1; i < cell.linkCount; ++i)
		best = std::min(
		    best, costs.GetCost(static_cast<uint32_t>(movableType), region.cellLinks[cell.firstLink + i].terrain));
	return best;
}

void CAStar::SetRegions(std::span<CRegion> regions)
{
	// The nodes point into the old regions' cells, so they are dropped before the span changes.
	Reset();
	m_regions = regions;
}

void CAStar::Reset()
{
	m_open.clear();
	m_closed.clear();
	m_nodeCount = 0;
	m_start = nullptr;
	m_goal = nullptr;
	m_state = AStarState::NotStarted;
	m_steps = 0;
	m_pathCost = 0.0f;
	m_abort = false;
}

SSearchNode* CAStar::NewNode()
{
	// The lists, parents and cell entries hold plain pointers to these nodes, so the pool must not
	// move its elements when it grows.
	if (m_nodeCount == m_nodes.size())
		m_nodes.emplace_back();
	SSearchNode* node = &m_nodes[m_nodeCount++];
	*node = SSearchNode{};
	return node;
}

CAStar::SCellEntry* CAStar::Entry(const CCell& cell)
{
	if (cell.region >= m_regions.size())
		return nullptr;
	const std::vector<CCell>& cells = m_regions[cell.region].cells;
	// Only a cell lying in the region's own array has an index; a copy of a cell gets null.
	if (cells.empty() || &cell < cells.data() || &cell >= cells.data() + cells.size())
		return nullptr;
	return &EntryAt(cell.region, static_cast<size_t>(&cell - cells.data()));
}

CAStar::SCellEntry& CAStar::EntryAt(size_t region, size_t index)
{
	if (m_cells.size() <= region)
		m_cells.resize(region + 1);
	std::vector<SCellEntry>& entries = m_cells[region];
	if (entries.size() <= index)
		entries.resize(m_regions[region].cells.size());
	SCellEntry& entry = entries[index];
	if (entry.search != m_search)
		entry = SCellEntry{m_search, nullptr, nullptr, -1.0f};
	return entry;
}

CAStar::SCellEntry* CAStar::LinkEntry(const SCellLink& link)
{
	if (link.IsWall() || link.region >= m_regions.size() || link.neighbour >= m_regions[link.region].cells.size())
		return nullptr;
	return &EntryAt(link.region, link.neighbour);
}

float CAStar::HeuristicToGoal(SCellEntry& entry, const CCell& cell)
{
	// A distance is never negative: -1 marks a heuristic not yet worked out in this search.
	if (entry.h < 0.0f)
		entry.h = Heuristic(cell, *m_goal->cell);
	return entry.h;
}

float CAStar::Heuristic(const CCell& from, const CCell& to) const
{
	// The centres of the cells' shapes: the means of their vertices.
	const auto centre = [this](const CCell& cell)
	{
		const CRegion& region = m_regions[cell.region];
		return region.ShapeCenter(region.shapes[cell.shape]);
	};
	const Mth::Vector a = centre(from);
	const Mth::Vector b = centre(to);
	const float dx = a.x - b.x;
	const float dy = a.y - b.y;
	const float dz = a.z - b.z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CAStar::Start(const CCell& start, const CCell& goal)
{
	Reset();
	if (++m_search == 0)
	{
		// The search numbers came round: no entry may look current.
		for (std::vector<SCellEntry>& entries : m_cells)
			std::fill(entries.begin(), entries.end(), SCellEntry{});
		m_search = 1;
	}
	m_order = 0;
	SCellEntry* entry = Entry(start);
	if (entry == nullptr || Entry(goal) == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "regions: A* search refused: its start or goal is not a cell of a loaded region");
		m_state = AStarState::NoPath;
		return;
	}
	// The goal node needs its cell before the heuristic is asked for. It never enters the open
	// list: Step copies into it the cost and parent of the node that reached the goal cell.
	m_start = NewNode();
	m_goal = NewNode();
	m_start->cell = &start;
	m_goal->cell = &goal;
	m_start->h = HeuristicToGoal(*entry, start);
	m_start->f = m_start->h;
	Push(m_start);
	entry->open = m_start;
	m_state = AStarState::Searching;
}

bool CAStar::Before(const SSearchNode* a, const SSearchNode* b)
{
	// Ties in f go to the lower order: of two nodes with f 12.5 and orders 3 and 7, order 3 comes
	// out first.
	return a->f < b->f || (a->f == b->f && a->order < b->order);
}

void CAStar::Place(SSearchNode* node, size_t at)
{
	m_open[at] = node;
	node->heapIndex = static_cast<uint32_t>(at);
}

void CAStar::Push(SSearchNode* node)
{
	node->order = m_order++;
	m_open.push_back(node);
	node->heapIndex = static_cast<uint32_t>(m_open.size() - 1);
	Raise(node);
}

void CAStar::Raise(SSearchNode* node)
{
	size_t at = node->heapIndex;
	while (at > 0)
	{
		// A node in slot 5 is compared with slot 2, then slot 0; each parent it beats drops into
		// the free slot.
		const size_t parent = (at - 1) / 2;
		if (!Before(node, m_open[parent]))
			break;
		Place(m_open[parent], at);
		at = parent;
	}
	Place(node, at);
}

void CAStar::Lower(SSearchNode* node)
{
	size_t at = node->heapIndex;
	const size_t count = m_open.size();
	for (;;)
	{
		// The children of slot 1 are 3 and 4; the better one has to move up, or it would end below
		// the worse.
		size_t child = 2 * at + 1;
		if (child >= count)
			break;
		if (child + 1 < count && Before(m_open[child + 1], m_open[child]))
			++child;
		if (!Before(m_open[child], node))
			break;
		Place(m_open[child], at);
		at = child;
	}
	Place(node, at);
}

SSearchNode* CAStar::Pop()
{
	// The heap must not be empty here. The last node fills the gap at the root and sinks to its
	// place.
	SSearchNode* first = m_open.front();
	SSearchNode* last = m_open.back();
	m_open.pop_back();
	if (!m_open.empty())
	{
		Place(last, 0);
		Lower(last);
	}
	return first;
}

void CAStar::End(AStarState state)
{
	// The notice goes out before the lists are cleared, so the callback still finds them filled
	// and the state still Searching.
	if (state == AStarState::Overflow && m_failureNotice)
		m_failureNotice(*this);
	m_open.clear();
	m_closed.clear();
	m_state = state;
	if (state == AStarState::Overflow)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "regions: A* search gave up after %d steps: its open or closed list is full", m_steps);
}

AStarState CAStar::Step()
{
	if (m_state != AStarState::Searching)
		return m_state;
	// An empty open list means there is nowhere left to go; an abort takes effect here too and
	// also ends as NoPath.
	if (m_open.empty() || m_abort)
	{
		End(AStarState::NoPath);
		return m_state;
	}
	++m_steps;
	SSearchNode* node = Pop();
	SCellEntry* nodeEntry = Entry(*node->cell);
	// The node has left the heap and its heapIndex no longer holds, so a cheaper way to this cell
	// must make a new node, not move this one.
	nodeEntry->open = nullptr;

	// The goal counts when it is taken out, not when first reached, since a cheaper way to it may
	// turn up while it waits.
	if (node->cell == m_goal->cell)
	{
		m_goal->parent = node->parent;
		m_goal->g = node->g;
		m_pathCost = node->g;
		// With start and goal in one cell there is no parent to trace and the path cost is 0.
		if (node != m_start)
		{
			// Trace back from the goal, each parent learning the node it leads to.
			for (SSearchNode* at = m_goal; at != m_start; at = at->parent)
			{
				if (at->parent == nullptr)
				{
					End(AStarState::NoPath);
					return m_state;
				}
				at->parent->next = at;
			}
		}
		m_open.clear();
		m_closed.clear();
		m_state = AStarState::Found;
		return m_state;
	}

	const CRegion& region = m_regions[node->cell->region];
	for (uint32_t i = 0; i < node->cell->linkCount; ++i)
	{
		const SCellLink& link = region.cellLinks[node->cell->firstLink + i];
		SCellEntry* entry = LinkEntry(link);
		if (entry == nullptr)
			continue;
		// The terrain's cost, looked up once: impassable terrain stops every type but the default one; a step
		// that costs exactly the impassable cost stops every type.
		const float cost = m_costs.GetCost(static_cast<uint32_t>(m_movableType), link.terrain);
		if (m_movableType != kMovableTypeDefault && cost == kImpassableCost)
			continue;
		const float step = cost * static_cast<float>(link.length) * 0.01f;
		if (step == kImpassableCost)
			continue;
		const float g = node->g + step;
		const CCell* target = &m_regions[link.region].cells[link.neighbour];
		SSearchNode* open = entry->open;
		// Only a strictly lower cost counts, so steps that cost nothing cannot lead round in
		// circles. A closed cell gets a new node when the new cost beats its closed one.
		if ((open != nullptr && g >= open->g) || (entry->closed != nullptr && g >= entry->closed->g))
			continue;
		if (open != nullptr)
		{
			// Cheaper now: a new parent and cost, and the place in the open list of a node put in just now.
			open->parent = node;
			open->g = g;
			open->h = HeuristicToGoal(*entry, *target);
			open->f = g + open->h;
			// Its f fell, but may round to the old value, when its later order puts it further back.
			open->order = m_order++;
			Raise(open);
			Lower(open);
			continue;
		}
		if (m_open.size() >= kOpenCapacity)
		{
			End(AStarState::Overflow);
			return m_state;
		}
		SSearchNode* reached = NewNode();
		reached->parent = node;
		reached->cell = target;
		reached->g = g;
		reached->h = HeuristicToGoal(*entry, *target);
		reached->f = g + reached->h;
		Push(reached);
		entry->open = reached;
	}
	if (m_closed.size() >= kClosedCapacity)
	{
		End(AStarState::Overflow);
		return m_state;
	}
	m_closed.push_back(node);
	if (nodeEntry->closed == nullptr)
		nodeEntry->closed = node;
	return m_state;
}

AStarState CAStar::Run()
{
	// Each step that leaves the search running adds one closed node, so the closed list's capacity
	// bounds this loop.
	while (Step() == AStarState::Searching)
	{
	}
	return m_state;
}

std::vector<const CCell*> CAStar::GetPathCells() const
{
	std::vector<const CCell*> cells;
	if (m_state != AStarState::Found)
		return cells;
	cells.push_back(m_start->cell);
	if (m_start->cell == m_goal->cell)
		return cells;
	// The goal node has no next, so the loop ends with the goal cell listed once.
	for (const SSearchNode* at = m_start->next; at != nullptr; at = at->next)
		cells.push_back(at->cell);
	return cells;
}

} // namespace ss
