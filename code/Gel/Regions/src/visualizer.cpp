// The region visualizer: its state and the prim it draws with.
#include "gel/regions/visualizer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "render/core/prim.h"

namespace ss
{

// Gathers debug lines and labels and turns the lines into one line-list prim that is rebuilt on
// each pass. The shape helpers and ShowLocation queue timed line sets in m_timed, and AddLabel
// queues text in m_labels. Draw adds lines computed afresh from the region, nodes, path and
// search, appends the timed sets, ages them, has DrawLabels handle the text, and fills m_prim. A
// timed set's frames therefore count calls of Draw, not time.
CVisualizer::CVisualizer(IRegionPrims& prims) : m_prims(prims) {}

CVisualizer::~CVisualizer() = default;

void CVisualizer::SetNodeFilter(uint32_t groupName)
{
	nodes = true;
	nodeFilter = groupName;
}

void CVisualizer::HideNode(uint32_t id) { std::erase(m_displayedNodes, id); }

bool CVisualizer::AddLabel(const std::string& text, const Mth::Vector& position, uint32_t colour, int frames)
{
	if (m_labels.size() > kMaxLabels)
		return false;
	// Text beyond 255 bytes is cut off; shorter text is kept whole.
	m_labels.push_back({text.substr(0, 255), position, colour, frames});
	return true;
}

// Queues three crossing segments, one along each axis and each twice the radius long, so the point
// shows from any side.
void CVisualizer::DrawPoint(const Mth::Vector& position, float radius, uint32_t colour, int frames)
{
	STimedLines cross{{}, frames};
	const Mth::Vector& p = position;
	cross.lines.push_back({{p.x - radius, p.y, p.z, 1.0f}, {p.x + radius, p.y, p.z, 1.0f}, colour});
	cross.lines.push_back({{p.x, p.y - radius, p.z, 1.0f}, {p.x, p.y + radius, p.z, 1.0f}, colour});
	cross.lines.push_back({{p.x, p.y, p.z - radius, 1.0f}, {p.x, p.y, p.z + radius, 1.0f}, colour});
	m_timed.push_back(std::move(cross));
}

void CVisualizer::DrawCircle(const Mth::Vector& centre, float radius, uint32_t colour, int frames)
{
	constexpr int kSegments = 16;
	STimedLines circle{{}, frames};
	// Point i of 16 round the circle in the x/z plane: i 4 is a quarter turn, on the +z side. i 16
	// comes back to the start, which closes the ring without a modulo.
	const auto at = [&](int i)
	{
		const float angle = 6.2831853f * static_cast<float>(i) / kSegments;
		return Mth::Vector{centre.x + radius * std::cos(angle), centre.y, centre.z + radius * std::sin(angle), 1.0f};
	};
	for (int i = 0; i < kSegments; ++i)
		circle.lines.push_back({at(i), at(i + 1), colour});
	m_timed.push_back(std::move(circle));
}

void CVisualizer::DrawBand(const Mth::Vector& a, const Mth::Vector& b, uint32_t colour, int frames)
{
	m_timed.push_back({{{a, b, colour}}, frames});
}

void CVisualizer::DrawShape(const CRegion& region, const CShape& shape, int frames)
{
	static constexpr uint32_t kEdgeColours[] = {MakeColour(255, 0, 0, 255), MakeColour(0, 255, 0, 255),
	                                            MakeColour(0, 0, 255, 255)};
	STimedLines outline{{}, frames};
	const CCell& cell = region.cells[shape.cell];
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		// Link i of the cell belongs to the edge from vertex i to the next, so both are walked
		// with one index.
		const SCellLink& link = region.cellLinks[cell.firstLink + i];
		// Walls are translucent black. Open edges are red, green and blue by index, and the clamp
		// to 2 makes a fourth or later edge blue instead of reading past the table.
		const uint32_t colour = link.IsWall() ? MakeColour(0, 0, 0, 180) : kEdgeColours[std::min(i, 2)];
		outline.lines.push_back(
		    {region.GetShapeVertex(shape, i), region.GetShapeVertex(shape, (i + 1) % shape.vertexCount), colour});
	}
	m_timed.push_back(std::move(outline));
}

namespace VisualizerDetail
{
namespace
{

// A marker standing 0.7 above a point, its tip on the point: four sides round a square rim (a 75-degree opening).
template <typename TLine> void AddCone(const Mth::Vector& p, uint32_t colour, std::vector<TLine>& lines)
{
	const float height = 0.7f;
	const float radius = height * 0.767f; // tan of half the opening
	const float top = p.y + height;
	const Mth::Vector tip{p.x, p.y, p.z, 1.0f};
	const Mth::Vector rim[4] = {{p.x + radius, top, p.z, 1.0f},
	                            {p.x, top, p.z + radius, 1.0f},
	                            {p.x - radius, top, p.z, 1.0f},
	                            {p.x, top, p.z - radius, 1.0f}};
	// Each turn adds one side from the tip and one rim edge, eight lines in all.
	for (int i = 0; i < 4; ++i)
	{
		lines.push_back({tip, rim[i], colour});
		lines.push_back({rim[i], rim[(i + 1) % 4], colour});
	}
}

} // namespace
} // namespace VisualizerDetail

void CVisualizer::ShowSearchFailure(std::span<const CRegion> regions, const CAStar& search)
{
	if (!blockedPathData)
		return;
	for (const SSearchNode* node : search.GetClosed())
	{
		const CCell& cell = *node->cell;
		// DrawShape copies the outline into m_timed, so it stays visible for its frames even after
		// the search changes. Cells whose region or shape index is out of range are skipped.
		if (cell.region < regions.size() && cell.shape < regions[cell.region].shapes.size())
			DrawShape(regions[cell.region], regions[cell.region].shapes[cell.shape], kSearchFailureFrames);
	}
}

void CVisualizer::DrawLabels()
{
	for (auto label = m_labels.begin(); label != m_labels.end();)
	{
		if (label->frames > 0)
		{
			// An empty result ends the whole pass: this label and those after it are neither drawn
			// nor aged, so they keep their remaining frames.
			const std::optional<IRegionPrims::SScreenPoint> screen = m_prims.ProjectThroughViewport0(label->position);
			if (!screen)
				return;
			if (screen->inside && screen->depth >= 0.0f)
				m_prims.QueueDebugText(kLabelFont, label->text, screen->x, screen->y, labelScale, label->colour);
			// Counts down for labels outside the view too, so they expire even if they were not
			// drawn.
			--label->frames;
		}
		label = label->frames <= 0 ? m_labels.erase(label) : std::next(label);
	}
}

void CVisualizer::ShowLocation(const SLocation& location, uint32_t colour, int frames)
{
	STimedLines cone{{}, frames};
	VisualizerDetail::AddCone(location.position, colour, cone.lines);
	m_timed.push_back(std::move(cone));
	AddLabel("", location.position, colour, frames);
}

uint32_t CVisualizer::TerrainColour(uint32_t terrain, int mode)
{
	static constexpr uint32_t kTypeColours[16] = {
	    MakeColour(0, 0, 0, 255),      MakeColour(255, 255, 255, 255), MakeColour(128, 128, 128, 255),
	    MakeColour(128, 128, 0, 255),  MakeColour(0, 128, 0, 255),     MakeColour(0, 0, 255, 255),
	    MakeColour(255, 255, 52, 255), MakeColour(128, 0, 128, 255),   MakeColour(64, 64, 64, 255),
	    MakeColour(64, 64, 64, 255),   MakeColour(64, 64, 64, 255),    MakeColour(64, 64, 64, 255),
	    MakeColour(64, 64, 64, 255),   MakeColour(64, 64, 64, 255),    MakeColour(64, 64, 64, 255),
	    MakeColour(64, 64, 64, 255)};
	if (mode == 2)
	{
		if ((terrain & kTerrainOnlyExclusive) != 0)
			return MakeColour(255, 255, 255, 255);
		// One channel per restriction: no peds red, no skaters green, no animals blue, no vehicles yellow.
		uint8_t r = 0, g = 0, b = 0;
		if ((terrain & kTerrainNoPed) != 0)
			r = 255;
		if ((terrain & kTerrainNoSkater) != 0)
			g = 255;
		if ((terrain & (kTerrainNoAnimal | 0x100)) != 0)
			b = 255;
		// Comes last and overwrites red and green, so no peds together with no vehicles gives
		// (200, 200, 0), the same as no vehicles alone. Blue is kept.
		if ((terrain & kTerrainNoVehicle) != 0)
			r = g = 200;
		return MakeColour(r, g, b, 255);
	}
	if (mode == 3)
	{
		// Slopes green (up) and blue (down), danger orange, blocking red.
		uint8_t r = 0, g = 0, b = 0;
		if ((terrain & kTerrainSteepIncline) != 0)
			g = 255;
		if ((terrain & kTerrainSteepDecline) != 0)
			b = 255;
		// Danger alone gives (255, 128, 0). On an incline green is already 255 and max keeps it,
		// which gives yellow.
		if ((terrain & kTerrainTempDanger) != 0)
			r = 255, g = std::max<uint8_t>(g, 128);
		// Blocking replaces the colours set above instead of mixing with them.
		if ((terrain & (kTerrainTempBlocked | kTerrainBlocked)) != 0)
			r = 255, g = 0, b = 0;
		return MakeColour(r, g, b, 255);
	}
	// The table has 16 entries, so kTerrainTypeMask must not let a value above 15 through.
	return kTypeColours[terrain & kTerrainTypeMask];
}

void CVisualizer::AddMeshLines(const CRegion& region, std::vector<SLine>& lines) const
{
	for (const CShape& shape : region.shapes)
	{
		const CCell& cell = region.cells[shape.cell];
		for (int i = 0; i < shape.vertexCount; ++i)
		{
			const SCellLink& link = region.cellLinks[cell.firstLink + i];
			const uint32_t colour =
			    link.IsWall() ? MakeColour(0, 0, 0, 180) : TerrainColour(link.terrain, shapeColourMode);
			lines.push_back(
			    {region.GetShapeVertex(shape, i), region.GetShapeVertex(shape, (i + 1) % shape.vertexCount), colour});
		}
	}
}

// The order in which lines are added is also their priority: the cut at kMaxLines drops the end of
// the list, so timed sets go first and the region's mesh last. A null region, search or path just
// leaves its part out.
void CVisualizer::Draw(const CRegion* region, std::span<const CNode* const> shownNodes,
                       std::span<const CNode* const> filteredNodes, const CAStar* search, const CPath* path)
{
	std::vector<SLine> lines;
	if (shapes && region != nullptr)
		AddMeshLines(*region, lines);
	// The displayed nodes, each with the outline of its cell's shape.
	for (const CNode* node : shownNodes)
	{
		VisualizerDetail::AddCone(node->location.position, MakeColour(250, 190, 40, 255), lines);
		// A node whose cell is not in this region's range keeps its marker but gets no outline.
		if (region == nullptr || node->location.cell >= region->cells.size())
			continue;
		const CShape& shape = region->shapes[region->cells[node->location.cell].shape];
		for (int i = 0; i < shape.vertexCount; ++i)
			lines.push_back({region->GetShapeVertex(shape, i),
			                 region->GetShapeVertex(shape, (i + 1) % shape.vertexCount),
			                 MakeColour(250, 190, 40, 255)});
	}
	if (path != nullptr)
	{
		const std::list<SLocation>& waypoints = path->GetWaypoints();
		// Stops one short of the end, so n waypoints give n - 1 segments, and an empty or
		// single-entry path gives none.
		for (auto at = waypoints.begin(); at != waypoints.end() && std::next(at) != waypoints.end(); ++at)
			lines.push_back({at->position, std::next(at)->position, MakeColour(100, 50, 230, 255)});
	}
	for (const CNode* node : filteredNodes)
		VisualizerDetail::AddCone(node->location.position, MakeColour(123, 167, 32, 255), lines);
	// The search's cells: those waiting to be expanded and those expanded.
	if (aStarDisplay && search != nullptr && region != nullptr)
	{
		const auto outline = [&](std::span<SSearchNode* const> nodes, uint32_t colour)
		{
			for (const SSearchNode* node : nodes)
			{
				// A shape index is meaningful only within its own region, so cells of other
				// regions must be skipped before indexing.
				if (node->cell->region != region->index)
					continue;
				const CShape& shape = region->shapes[node->cell->shape];
				for (int i = 0; i < shape.vertexCount; ++i)
					lines.push_back({region->GetShapeVertex(shape, i),
					                 region->GetShapeVertex(shape, (i + 1) % shape.vertexCount), colour});
			}
		};
		outline(search->GetOpen(), MakeColour(0, 255, 0, 255));
		outline(search->GetClosed(), MakeColour(255, 0, 0, 255));
	}
	// The areas: each centre, joined to its neighbours' centres.
	if (areas && region != nullptr)
	{
		for (const SGroupRecord& area : region->areas)
		{
			VisualizerDetail::AddCone(area.centre, MakeColour(255, 255, 0, 255), lines);
			for (uint32_t i = 0; i < area.neighbourCount; ++i)
			{
				const uint16_t neighbour = region->areaLinks[area.firstNeighbour + i].GetTarget();
				// Links to a target outside the area list are skipped. Two areas that link to each
				// other get the same line twice.
				if (neighbour < region->areas.size())
					lines.push_back({area.centre, region->areas[neighbour].centre, MakeColour(100, 50, 230, 255)});
			}
		}
	}
	for (STimedLines& timed : m_timed)
	{
		lines.insert(lines.end(), timed.lines.begin(), timed.lines.end());
		// Lowered after the lines were copied, so a set queued with 1 frame is drawn once and then
		// removed below.
		--timed.frames;
	}
	std::erase_if(m_timed, [](const STimedLines& timed) { return timed.frames <= 0; });
	DrawLabels();

	// Indices are 16-bit: what does not fit is left out.
	if (lines.size() > kMaxLines)
		lines.resize(kMaxLines);
	m_lineCount = lines.size();
	// The prim is made the first time something is drawn and then built again in place each pass (an empty build
	// draws nothing): the frame's copies of a registered prim share its storage, so it must outlive every frame built
	// with it, which destroying it between a frame's build and its draw would not.
	if (m_prim == nullptr)
	{
		if (lines.empty())
			return;
		m_prim = m_prims.MakePrim();
		// m_prim stays null when none could be made, so the next pass that has lines tries again.
		if (m_prim == nullptr)
			return;
	}
	// Two vertices per line and one index per vertex, since lines do not share vertices. Both
	// counts must match what the loop below writes.
	const int vertexCount = static_cast<int>(lines.size() * 2);
	m_prim->SetWorldSpace();
	m_prim->Begin(Vyn::kPrimColour, Vyn::kPrimLineList, vertexCount, vertexCount);
	int vertex = 0;
	for (const SLine& line : lines)
	{
		// Lifted a little off the ground so the lines are not hidden in the floor.
		const Vyn::SPrimVertex a{line.a.x, line.a.y + 0.02f, line.a.z, line.colour};
		const Vyn::SPrimVertex b{line.b.x, line.b.y + 0.02f, line.b.z, line.colour};
		m_prim->SetVertex(vertex, &a);
		m_prim->AddIndex(vertex++);
		m_prim->SetVertex(vertex, &b);
		m_prim->AddIndex(vertex++);
	}
	m_prim->End();
}

} // namespace ss
