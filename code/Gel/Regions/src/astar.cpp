// The A* search over cells.
#include "gel/regions/astar.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"

namespace ss
{

float GetLinkStepCost(const CTerrainCosts& costs, int movableType, const SCellLink& link)
{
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
	Reset();
	m_regions = regions;
}

void CAStar::Reset()
{
	m_open.clear();
	m_closed.clear();
	m_nodes.clear();
	m_start = nullptr;
	m_goal = nullptr;
	m_state = AStarState::NotStarted;
	m_steps = 0;
	m_pathCost = 0.0f;
	m_abort = false;
}

SSearchNode* CAStar::NewNode() { return &m_nodes.emplace_back(); }

float CAStar::Heuristic(const CCell& from, const CCell& to) const
{
	const auto centre = [this](const CCell& cell)
	{
		const CRegion& region = m_regions[cell.region];
		const CShape& shape = region.shapes[cell.shape];
		Mth::Vector sum{0.0f, 0.0f, 0.0f, 0.0f};
		for (int i = 0; i < shape.vertexCount; ++i)
		{
			const Mth::Vector v = region.GetShapeVertex(shape, i);
			sum.x += v.x;
			sum.y += v.y;
			sum.z += v.z;
		}
		const float n = shape.vertexCount > 0 ? static_cast<float>(shape.vertexCount) : 1.0f;
		return Mth::Vector{sum.x / n, sum.y / n, sum.z / n, 0.0f};
	};
	const Mth::Vector a = centre(from);
	const Mth::Vector b = centre(to);
	const float dx = a.x - b.x;
	const float dy = a.y - b.y;
	const float dz = a.z - b.z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const CCell* CAStar::LinkTarget(const SCellLink& link) const
{
	if (link.IsWall() || link.region >= m_regions.size())
		return nullptr;
	const CRegion& region = m_regions[link.region];
	return link.neighbour < region.cells.size() ? &region.cells[link.neighbour] : nullptr;
}

void CAStar::Start(const CCell& start, const CCell& goal)
{
	Reset();
	m_start = NewNode();
	m_goal = NewNode();
	m_start->cell = &start;
	m_goal->cell = &goal;
	m_start->h = Heuristic(start, goal);
	m_start->f = m_start->h;
	m_open.push_back(m_start);
	m_state = AStarState::Searching;
}

void CAStar::InsertOpen(SSearchNode* node)
{
	// From the end, every node of strictly greater f moves back one place: among equal f the earlier comes first.
	m_open.push_back(node);
	size_t i = m_open.size() - 1;
	while (i > 0 && m_open[i - 1]->f > node->f)
	{
		m_open[i] = m_open[i - 1];
		--i;
	}
	m_open[i] = node;
}

void CAStar::End(AStarState state)
{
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
	if (m_open.empty() || m_abort)
	{
		End(AStarState::NoPath);
		return m_state;
	}
	++m_steps;
	SSearchNode* node = m_open.front();
	m_open.erase(m_open.begin());

	if (node->cell == m_goal->cell)
	{
		m_goal->parent = node->parent;
		m_goal->g = node->g;
		m_pathCost = node->g;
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
		const CCell* target = LinkTarget(link);
		if (target == nullptr)
			continue;
		if (m_movableType != kMovableTypeDefault &&
		    m_costs.GetCost(static_cast<uint32_t>(m_movableType), link.terrain) == kImpassableCost)
			continue;
		const float step = GetLinkStepCost(m_costs, m_movableType, link);
		if (step == kImpassableCost)
			continue;
		const float g = node->g + step;
		const auto byCell = [target](const SSearchNode* n) { return n->cell == target; };
		const auto open = std::find_if(m_open.begin(), m_open.end(), byCell);
		const auto closed = std::find_if(m_closed.begin(), m_closed.end(), byCell);
		if ((open != m_open.end() && g >= (*open)->g) || (closed != m_closed.end() && g >= (*closed)->g))
			continue;
		if (open != m_open.end())
		{
			SSearchNode* again = *open;
			m_open.erase(open);
			again->parent = node;
			again->g = g;
			again->h = Heuristic(*target, *m_goal->cell);
			again->f = g + again->h;
			InsertOpen(again);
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
		reached->h = Heuristic(*target, *m_goal->cell);
		reached->f = g + reached->h;
		InsertOpen(reached);
	}
	if (m_closed.size() >= kClosedCapacity)
	{
		End(AStarState::Overflow);
		return m_state;
	}
	m_closed.push_back(node);
	return m_state;
}

AStarState CAStar::Run()
{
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
	for (const SSearchNode* at = m_start->next; at != nullptr; at = at->next)
		cells.push_back(at->cell);
	return cells;
}

} // namespace ss
