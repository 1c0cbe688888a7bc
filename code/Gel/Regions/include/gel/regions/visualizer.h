// ss::CVisualizer: the debugging display of the spatial regions. The region script functions switch its displays on
// and off and give it nodes, markers and shapes to show. What it draws goes through the prim layer: one line-list
// prim holding the navigation mesh of the shown region (every shape's edges in the shape colour mode's colour, walls
// dark), the shapes it was asked to outline and its point and location markers. The prim exists only while something
// is to be drawn: with every display off (the default) no prim is made; once made it is built again each draw pass,
// empty when nothing is left to show. The shapes display (ss_DisplayShapes) is the switch that shows the mesh. Text
// labels go to the screen as debug text through viewport 0 and the label font. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/math.h"
#include "gel/regions/astar.h"
#include "gel/regions/path.h"
#include "gel/regions/region.h"
#include "gel/regions/region_services.h"

namespace ss
{

// Four bytes in memory order: red, green, blue, alpha.
constexpr uint32_t MakeColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
	return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16) | (uint32_t{a} << 24);
}

class CVisualizer
{
public:
	static constexpr size_t kMaxLabels = 50;
	// The font labels are drawn in.
	static constexpr uint32_t kLabelFont = 0x45aae5c4;
	// How long the cells of a search that gave up stay outlined (draw passes).
	static constexpr int kSearchFailureFrames = 60000;
	// The most lines one prim holds (its vertex indices are 16-bit).
	static constexpr size_t kMaxLines = 32767;

	explicit CVisualizer(IRegionPrims& prims);
	~CVisualizer();
	CVisualizer(const CVisualizer&) = delete;
	CVisualizer& operator=(const CVisualizer&) = delete;

	// The displays; all off when made.
	bool shapes = false;
	bool residents = false;
	bool paths = false;
	bool nodes = false;
	bool uncontainedNodes = false;
	bool usedNodes = false;
	bool areas = false;
	bool blockedPathData = false;
	bool aStarStepRequest = false;
	bool aStarDisplay = false;
	// The named group whose nodes the nodes display shows (0 shows none).
	uint32_t nodeFilter = 0;
	// 1 terrain type, 2 restrictions, 3 blocking and slopes.
	int shapeColourMode = 1;
	// The text scale of the labels.
	float labelScale = 1.0f;

	void SetNodeFilter(uint32_t groupName);
	void DisplayNode(uint32_t id) { m_displayedNodes.push_back(id); }
	// Removes every entry of the id.
	void HideNode(uint32_t id);
	const std::vector<uint32_t>& GetDisplayedNodes() const { return m_displayedNodes; }

	// A text label at a position for a number of frames; refused (false) while more than kMaxLabels are kept.
	bool AddLabel(const std::string& text, const Mth::Vector& position, uint32_t colour, int frames);
	void ClearLabels() { m_labels.clear(); }
	size_t GetLabelCount() const { return m_labels.size(); }

	// A point marker (a cross of `radius`) shown for `frames` draw passes.
	void DrawPoint(const Mth::Vector& position, float radius, uint32_t colour, int frames);
	// The outline of a shape of `region`, edge 0 red, edge 1 green, the others blue, walls dark; for `frames`.
	void DrawShape(const CRegion& region, const CShape& shape, int frames);
	// A horizontal circle (16 segments) around the centre, for `frames` draw passes.
	void DrawCircle(const Mth::Vector& centre, float radius, uint32_t colour, int frames);
	// A line from a to b (a side of a drawn capsule), for `frames` draw passes.
	void DrawBand(const Mth::Vector& a, const Mth::Vector& b, uint32_t colour, int frames);
	// A marker at the location and an empty label at its position.
	void ShowLocation(const SLocation& location, uint32_t colour, int frames);
	// The failure notice of a search that gave up: while the blocked-path-data display is on, the shape of every cell
	// the search had expanded is outlined for kSearchFailureFrames passes. `regions` are the slots its cells name.
	void ShowSearchFailure(std::span<const CRegion> regions, const CAStar& search);

	// The colour of a terrain word in a shape colour mode.
	static uint32_t TerrainColour(uint32_t terrain, int mode);

	// One draw pass: rebuilds the prim from the shown region (its mesh while the shapes display is on, its area
	// centres and their links while the areas display is on), the displayed nodes that were found (a marker and their
	// cell's outline), the displayed path (lines between its waypoints), the nodes of the node filter's group, while
	// the A* display is on the outlines of the search's open cells (green) and closed cells (red), and the markers and
	// outlines still due, counting their frames down; with nothing left to draw the prim is built empty. Last the
	// labels: each that falls inside viewport 0 (at a depth of 0 or more) is queued as debug text in its colour and
	// every label counts a frame down, going when it has none left; without viewport 0 the labels wait.
	void Draw(const CRegion* region, std::span<const CNode* const> shownNodes = {},
	          std::span<const CNode* const> filteredNodes = {}, const CAStar* search = nullptr,
	          const CPath* path = nullptr);
	// The prim (null until something was drawn); the number of lines the last pass put in it.
	const Vyn::__CPrim* GetPrim() const { return m_prim.get(); }
	size_t GetLineCount() const { return m_lineCount; }

private:
	struct SLine
	{
		Mth::Vector a;
		Mth::Vector b;
		uint32_t colour;
	};
	struct STimedLines
	{
		std::vector<SLine> lines;
		int frames;
	};
	struct SLabel
	{
		std::string text;
		Mth::Vector position;
		uint32_t colour;
		int frames;
	};

	void AddMeshLines(const CRegion& region, std::vector<SLine>& lines) const;
	void DrawLabels();

	IRegionPrims& m_prims;
	std::vector<uint32_t> m_displayedNodes;
	std::vector<SLabel> m_labels;
	std::vector<STimedLines> m_timed;
	std::unique_ptr<Vyn::__CPrim> m_prim;
	size_t m_lineCount = 0;
};

} // namespace ss
