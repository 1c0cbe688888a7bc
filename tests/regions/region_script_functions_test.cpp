// The region script functions and the visualizer they drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/struct.h"
#include "region_fakes.h"

namespace RegionScriptFunctionsTests
{

using Crc::NameChecksum;

// Calls the region manager's ss_ functions the way a script would, with hand-built parameter
// structs, and checks what they leave in the manager, its visualizer and its A* search. The
// fixture hands the manager fake files, settings and prims, so file reads, built prims and queued
// text can be counted. A display function mostly sets a switch or stores a request; a later
// ss_UpdateRegions or Update turns that into lines or text, so the tests run a pass before they
// look. SetUp leaves no region loaded: a test loads the club itself, and the path and search tests
// do it through LoadWithCosts.
class RegionFunctions : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_files.files[ss::RegionFilePath("club")] = RegionTest::LFloorFile();
		// No region is read here. The read count of 1 in the switch test comes from the test's own
		// first switch.
		m_manager.ss_InitRegions(nullptr, nullptr);
	}

	static Script::CStruct File(const char* name)
	{
		Script::CStruct params;
		params.AddString(NameChecksum("filename"), name);
		return params;
	}

	// Type 2 walks the L's interior (slot 7) and sidewalk (slot 1) floors at cost 1; the club is loaded.
	void LoadWithCosts()
	{
		// Type 2 is the one movable type given costs. The path test relies on that when it asks
		// for type 4 and expects no path.
		m_costTable.AddArrayPointer(1, RegionTest::StructArray({RegionTest::TypeEntry(
		                                   2, ss::kCostKindTerrain,
		                                   RegionTest::StructArray({RegionTest::CostEntry(0x0feadb14, 1.0f),
		                                                            RegionTest::CostEntry(0x526b906b, 1.0f)}))}));
		Script::CArray* table = nullptr;
		// An ASSERT_ macro returns from the function it stands in, so this helper has to return
		// void.
		ASSERT_TRUE(m_costTable.GetArray(1, &table));
		// The table is in the settings before ss_InitRegions runs again, since the call in SetUp
		// came before it was set. The array belongs to m_costTable, a fixture member, so it lasts
		// as long as the test does.
		m_settings.costTable = table;
		m_manager.ss_InitRegions(nullptr, nullptr);
		Script::CStruct load = File("club");
		m_manager.ss_LoadRegion(&load, nullptr);
	}

	// The A* display's parameters: from the node "left" to the node "top" for movable type 2.
	static Script::CStruct LeftToTop()
	{
		// The three keys are the source node, the target node and the movable type. Tests reuse
		// the struct by adding a checksum under one of these keys again, which puts a new target
		// or type in place of the old one.
		Script::CStruct params;
		params.AddChecksum(0xa075808c, NameChecksum("left"));
		params.AddChecksum(0xb990d003, NameChecksum("top"));
		params.AddChecksum(0x97be0de9, ss::GetMovableTypeName(2));
		return params;
	}

	Script::CStruct m_costTable;
	RegionTest::CFakeFiles m_files;
	RegionTest::CFakeSettings m_settings;
	RegionTest::CRecordingPrims m_prims;
	// Declared last so that it is built after the three fakes it is given and destroyed before
	// them. Moving it above them would hand it objects that are not constructed yet.
	ss::CRegionMgr m_manager{{m_files, m_settings, m_prims}};
};

// Every ss_ name of the script-function table has its row, and no row names anything else.
TEST(RegionFunctionRows, EveryRegionFunctionIsBound)
{
	std::set<std::string_view> table;
	for (const char* name : Script::ScriptFunctionNames())
		if (std::string_view(name).starts_with("ss_"))
			table.insert(name);
	// Comparing two sets finds a difference in either direction: a table name without a row, and a
	// row whose name the table lacks.
	std::set<std::string_view> rows;
	for (const Script::SFunctionRow& row : ss::RegionScriptFunctionRows())
	{
		EXPECT_TRUE(row.function.IsMember()) << row.name;
		rows.insert(row.name);
	}
	EXPECT_EQ(rows, table);
	// A set keeps one of each name, so this counts distinct names. Adding a region function means
	// raising the number along with the table and the rows.
	EXPECT_EQ(rows.size(), 42u);
}

// ss_SwitchRegion answers true for the region that is already loaded as well as for one just read.
// A name with no file answers false and also leaves slot 0 unloaded, so a failed switch does not
// keep the previous region.
TEST_F(RegionFunctions, SwitchRegionSaysWhetherARegionCameBack)
{
	Script::CStruct club = File("club");
	EXPECT_TRUE(m_manager.ss_SwitchRegion(&club, nullptr));
	EXPECT_TRUE(m_manager.ss_SwitchRegion(&club, nullptr));
	EXPECT_EQ(m_files.reads, 1) << "the loaded name is not read again";
	Script::CStruct missing = File("missing");
	EXPECT_FALSE(m_manager.ss_SwitchRegion(&missing, nullptr));
	EXPECT_FALSE(m_manager.GetRegion(0)->IsLoaded());
	Script::CStruct none;
	// ss_LoadRegion returns true even for a struct with no filename, where ss_SwitchRegion returns
	// false, so its result is no sign that a region is loaded.
	EXPECT_TRUE(m_manager.ss_LoadRegion(&none, nullptr));
	EXPECT_FALSE(m_manager.ss_SwitchRegion(&none, nullptr));
	EXPECT_TRUE(m_manager.ss_LoadRegion(&club, nullptr));
	EXPECT_TRUE(m_manager.GetRegion(0)->IsLoaded());
}

// The mesh is drawn only while the shapes display is on: every edge a line, walls dark, the others in the colour of
// their terrain.
TEST_F(RegionFunctions, ShapesDisplayDrawsTheMeshThroughAPrim)
{
	Script::CStruct club = File("club");
	ASSERT_TRUE(m_manager.ss_LoadRegion(&club, nullptr));
	m_manager.ss_UpdateRegions(nullptr, nullptr);
	EXPECT_EQ(m_prims.made, 0) << "off by default";
	EXPECT_EQ(m_manager.GetVisualizer().GetPrim(), nullptr);

	EXPECT_TRUE(m_manager.ss_DisplayShapes(nullptr, nullptr));
	m_manager.ss_UpdateRegions(nullptr, nullptr);
	ASSERT_EQ(m_prims.made, 1);
	// The reference stays good to the end of the test because the visualizer refills this same
	// prim; the count of prims made is still 1 after the display goes off.
	const RegionTest::CRecordingPrim& prim = *m_prims.last;
	EXPECT_EQ(m_manager.GetVisualizer().GetPrim(), &prim);
	EXPECT_EQ(prim.primitiveType, Vyn::kPrimLineList);
	EXPECT_EQ(prim.beginFlags, Vyn::kPrimColour);
	// The L has three cells of four edges. An edge shared by two cells is drawn once from each
	// side, so 3 * 4 = 12 lines with two vertices each make 24.
	ASSERT_EQ(prim.vertices.size(), 24u) << "twelve edges";
	ASSERT_EQ(prim.indices.size(), 24u) << "the device draws a registered prim by its indices";
	// Lines share no vertices, so the indices simply count up: 0, 1, 2 and so on to 23.
	for (size_t i = 0; i < prim.indices.size(); ++i)
		EXPECT_EQ(prim.indices[i], static_cast<int>(i));
	const uint32_t wall = ss::MakeColour(0, 0, 0, 180);
	const uint32_t interior = ss::CVisualizer::TerrainColour(7, 1);
	const uint32_t sidewalk = ss::CVisualizer::TerrainColour(1, 1);
	// Counts vertices, not lines, hence the factor 2 in the expectations. The tally separates
	// walls from floors because the three colours differ: 8 wall, 3 interior and 1 sidewalk edges
	// add up to the twelve.
	const auto count = [&](uint32_t colour)
	{
		return std::count_if(prim.vertices.begin(), prim.vertices.end(),
		                     [&](const Vyn::SPrimVertex& v) { return v.colour == colour; });
	};
	EXPECT_EQ(count(wall), 2 * 8);
	EXPECT_EQ(count(interior), 2 * 3) << "the inner edges of cells 0 and 1, on the first floor";
	EXPECT_EQ(count(sidewalk), 2 * 1) << "cell 2's inner edge, on the second floor";
	// The first line runs from x = 0 to x = 1: the two ends of an edge are neighbours in the
	// vertex list.
	EXPECT_EQ(prim.vertices[0].x, 0.0f);
	EXPECT_EQ(prim.vertices[1].x, 1.0f);

	// The extra parentheses keep the macro from taking the comma between the template arguments as
	// the start of another macro argument.
	EXPECT_TRUE((m_manager.ss_SetView<&ss::CVisualizer::shapes, false>(nullptr, nullptr)));
	m_manager.ss_UpdateRegions(nullptr, nullptr);
	EXPECT_EQ(m_prims.made, 1) << "the prim is built again in place, never dropped under a frame";
	EXPECT_TRUE(prim.vertices.empty());
	EXPECT_TRUE(prim.indices.empty());
}

TEST_F(RegionFunctions, ShapeColourModes)
{
	// The rows run in order on one visualizer, so each starts with the mode the row before it
	// left: 0x12345678 is tried with mode 2 already set, and the last row with mode 1.
	const struct
	{
		uint32_t value;
		int mode;
	} cases[] = {{0x4e99fe4c, 2}, {0x12345678, 2}, {0x26a7cadf, 3}, {0x3789ac4e, 1}, {0xcec5441e, 1}};
	EXPECT_EQ(m_manager.GetVisualizer().shapeColourMode, 1);
	for (const auto& c : cases)
	{
		Script::CStruct params;
		params.AddChecksum(0xd1f9806c, c.value);
		// Switched off before each row, so that the check on shapes shows ss_DisplayShapes turning
		// the display on again by itself.
		m_manager.ss_SetView<&ss::CVisualizer::shapes, false>(nullptr, nullptr);
		m_manager.ss_DisplayShapes(&params, nullptr);
		EXPECT_TRUE(m_manager.GetVisualizer().shapes);
		EXPECT_EQ(m_manager.GetVisualizer().shapeColourMode, c.mode) << std::hex << c.value;
	}
	EXPECT_NE(ss::CVisualizer::TerrainColour(ss::kTerrainNoPed, 2),
	          ss::CVisualizer::TerrainColour(ss::kTerrainNoSkater, 2));
	EXPECT_NE(ss::CVisualizer::TerrainColour(ss::kTerrainBlocked, 3), ss::CVisualizer::TerrainColour(0, 3));
}

// A node displayed twice is gone after one hide, so a repeat must not leave a second entry behind.
// No region is loaded here: the list holds names, whether or not a node answers to them.
TEST_F(RegionFunctions, DisplayedNodesAndLabels)
{
	Script::CStruct node;
	node.AddChecksum(NameChecksum("name"), 0x55);
	m_manager.ss_DisplayNode(&node, nullptr);
	m_manager.ss_DisplayNode(&node, nullptr);
	Script::CStruct other;
	other.AddChecksum(NameChecksum("name"), 0x66);
	m_manager.ss_DisplayNode(&other, nullptr);
	m_manager.ss_HideNode(&node, nullptr);
	EXPECT_EQ(m_manager.GetVisualizer().GetDisplayedNodes(), std::vector<uint32_t>{0x66});

	ss::CVisualizer& visualizer = m_manager.GetVisualizer();
	// Adding is refused once more than 50 labels are held, so the 51st still goes in and the 52nd
	// is the first to fail.
	for (int i = 0; i < 51; ++i)
		EXPECT_TRUE(visualizer.AddLabel("x", {}, 0, 10));
	EXPECT_FALSE(visualizer.AddLabel("x", {}, 0, 10)) << "more than 50 kept";
	m_manager.ss_SetView<&ss::CVisualizer::usedNodes, true>(nullptr, nullptr);
	// With the third template argument true, switching the display off leaves no labels either,
	// although these have frames left to run.
	m_manager.ss_SetView<&ss::CVisualizer::usedNodes, false, true>(nullptr, nullptr);
	EXPECT_EQ(visualizer.GetLabelCount(), 0u);
	EXPECT_FALSE(visualizer.usedNodes);
}

// Labels reach the screen as debug text in the label font, at the label scale the scripts give, while they fall
// inside viewport 0 in front of the eye; each counts its frames down either way. Without viewport 0 they wait.
TEST_F(RegionFunctions, LabelsAreQueuedAsDebugTextThroughViewportZero)
{
	m_settings.floats[0x8ec7b49c] = 0.75f;
	ss::CVisualizer& visualizer = m_manager.GetVisualizer();
	const uint32_t red = ss::MakeColour(255, 0, 0, 255);
	// Label lives are 2, 1 and 1 frames. The pass without a viewport uses up none of them; the
	// next leaves "seen" with one frame and drops the other two; the one after draws "seen" again
	// and drops it. The recorded texts therefore go 0, 1, 2 and stay at 2.
	ASSERT_TRUE(visualizer.AddLabel("seen", {1.0f, 0.0f, 2.0f, 1.0f}, red, 2));
	ASSERT_TRUE(visualizer.AddLabel("behind", {1.0f, -1.0f, 2.0f, 1.0f}, red, 1));
	ASSERT_TRUE(visualizer.AddLabel("aside", {20.0f, 0.0f, 2.0f, 1.0f}, red, 1));
	m_prims.hasViewport = false;
	m_manager.Update();
	EXPECT_TRUE(m_prims.texts.empty());
	EXPECT_EQ(visualizer.GetLabelCount(), 3u) << "the labels wait for a viewport";

	m_prims.hasViewport = true;
	m_manager.Update();
	ASSERT_EQ(m_prims.texts.size(), 1u);
	// Refers into the recorded list, which the next Update appends to, so it is read only before
	// that call.
	const RegionTest::CRecordingPrims::SText& text = m_prims.texts[0];
	EXPECT_EQ(text.text, "seen");
	EXPECT_EQ(text.font, ss::CVisualizer::kLabelFont);
	EXPECT_EQ(text.x, 100.0f);
	EXPECT_EQ(text.y, 200.0f);
	EXPECT_EQ(text.scale, 0.75f);
	EXPECT_EQ(text.colour, red);
	EXPECT_EQ(visualizer.GetLabelCount(), 1u) << "the one-frame labels went, shown or not";
	m_manager.Update();
	EXPECT_EQ(m_prims.texts.size(), 2u);
	EXPECT_EQ(visualizer.GetLabelCount(), 0u);
	m_manager.Update();
	EXPECT_EQ(m_prims.texts.size(), 2u);
}

// Markers need no display switched on. The first pass draws a cross of 3 lines and a cone of 8 and
// uses up their single frame; the second rebuilds the prim with nothing in it.
TEST_F(RegionFunctions, MarkersLastTheirFrames)
{
	Script::CStruct club = File("club");
	ASSERT_TRUE(m_manager.ss_LoadRegion(&club, nullptr));
	Script::CStruct at;
	at.AddVector(0x7f261953, 0.5f, 0.0f, 0.5f);
	m_manager.ss_DisplayPos(&at, nullptr);
	m_manager.ss_DisplayLocation(&at, nullptr);
	m_manager.ss_UpdateRegions(nullptr, nullptr);
	EXPECT_EQ(m_manager.GetVisualizer().GetLineCount(), 3u + 8u) << "a cross and a cone";
	m_manager.ss_UpdateRegions(nullptr, nullptr);
	EXPECT_EQ(m_manager.GetVisualizer().GetLineCount(), 0u) << "one frame each";
	EXPECT_TRUE(m_prims.last->vertices.empty());
}

// What each display adds to the prim, one display at a time over the L (one area, no neighbours).
TEST_F(RegionFunctions, DisplaysAndTheLinesTheyDraw)
{
	Script::CStruct club = File("club");
	ASSERT_TRUE(m_manager.ss_LoadRegion(&club, nullptr));
	// The rows share one manager, so what a row switches on has to be undone before the next. The
	// row without a group follows the one that names "stage", so it also shows that the earlier
	// group is not kept.
	const struct
	{
		const char* name;
		void (*show)(ss::CRegionMgr&);
		size_t lines;
	} cases[] = {
	    {"nothing", [](ss::CRegionMgr&) {}, 0},
	    {"a displayed node: a marker and its cell",
	     [](ss::CRegionMgr& m)
	     {
		     Script::CStruct node;
		     node.AddChecksum(NameChecksum("name"), NameChecksum("top"));
		     m.ss_DisplayNode(&node, nullptr);
	     },
	     8 + 4},
	    {"a displayed node that no node is",
	     [](ss::CRegionMgr& m)
	     {
		     Script::CStruct node;
		     node.AddChecksum(NameChecksum("name"), 0x4321);
		     m.ss_DisplayNode(&node, nullptr);
	     },
	     0},
	    {"the nodes of a group: a marker each",
	     [](ss::CRegionMgr& m)
	     {
		     Script::CStruct group;
		     group.AddChecksum(0x286bc297, NameChecksum("stage"));
		     m.ss_DisplayNodes(&group, nullptr);
	     },
	     2 * 8},
	    {"the nodes display without a group", [](ss::CRegionMgr& m) { m.ss_DisplayNodes(nullptr, nullptr); }, 0},
	    {"the areas: a marker at the centre",
	     [](ss::CRegionMgr& m) { m.ss_SetView<&ss::CVisualizer::areas, true>(nullptr, nullptr); }, 8},
	    {"the mesh", [](ss::CRegionMgr& m) { m.ss_DisplayShapes(nullptr, nullptr); }, 12},
	};
	for (const auto& c : cases)
	{
		ss::CVisualizer& visualizer = m_manager.GetVisualizer();
		// Walks a copy of the list, because HideNode removes entries from the list itself. A new
		// row that uses another display needs its own reset beside these.
		for (const uint32_t id : std::vector<uint32_t>(visualizer.GetDisplayedNodes()))
			visualizer.HideNode(id);
		m_manager.ss_SetView<&ss::CVisualizer::nodes, false>(nullptr, nullptr);
		m_manager.ss_SetView<&ss::CVisualizer::areas, false>(nullptr, nullptr);
		m_manager.ss_SetView<&ss::CVisualizer::shapes, false>(nullptr, nullptr);
		c.show(m_manager);
		m_manager.ss_UpdateRegions(nullptr, nullptr);
		EXPECT_EQ(visualizer.GetLineCount(), c.lines) << c.name;
		// No prim exists until a row has something to draw, so the pointer is still null after the
		// "nothing" row.
		if (m_prims.last != nullptr)
		{
			EXPECT_EQ(m_prims.last->vertices.size(), 2 * c.lines) << c.name;
		}
		EXPECT_LE(m_prims.made, 1) << c.name;
	}
}

// The A* display between two nodes of the L: the first step runs at once, the next with the following draw pass.
TEST_F(RegionFunctions, AStarDisplayStepsASearchBetweenTwoNodes)
{
	LoadWithCosts();

	Script::CStruct params = LeftToTop();
	EXPECT_TRUE(m_manager.ss_DisplayAStar(&params, nullptr));
	const ss::CAStar& search = m_manager.GetAStar();
	EXPECT_EQ(search.GetState(), ss::AStarState::Searching);
	EXPECT_EQ(search.GetMovableType(), 2);
	// While the display is on, ss_UpdateAStar also asks for another step. The Update below runs
	// that step and clears the request, and the search then reaches the target.
	EXPECT_FALSE(m_manager.ss_UpdateAStar(nullptr, nullptr)) << "still searching";
	m_manager.Update();
	EXPECT_FALSE(m_manager.GetVisualizer().aStarStepRequest);
	EXPECT_TRUE(m_manager.ss_UpdateAStar(nullptr, nullptr));
	ASSERT_EQ(search.GetState(), ss::AStarState::Found);
	const ss::CRegion* region = m_manager.GetRegion(0);
	// "left" stands in cell 0 and "top" in cell 2, which share an edge, so the path is just the
	// two end cells.
	const std::vector<const ss::CCell*> expected{&region->cells[0], &region->cells[2]};
	EXPECT_EQ(search.GetPathCells(), expected);

	// A node that is not there starts nothing; unloading the region ends the search.
	params.AddChecksum(0xb990d003, NameChecksum("nowhere"));
	m_manager.ss_DisplayAStar(&params, nullptr);
	// The search still holds the result of the previous run: a start that fails does not reset it.
	EXPECT_EQ(search.GetState(), ss::AStarState::Found);
	m_manager.ss_ClearRegions(nullptr, nullptr);
	EXPECT_EQ(search.GetState(), ss::AStarState::NotStarted);
}

// A search's failure notice outlines the cells it had expanded, for a long time, while the blocked-path-data display
// is on; otherwise it draws nothing.
TEST_F(RegionFunctions, SearchFailureOutlinesTheExpandedCells)
{
	LoadWithCosts();
	Script::CStruct params = LeftToTop();
	ASSERT_TRUE(m_manager.ss_DisplayAStar(&params, nullptr));
	const ss::CAStar& search = m_manager.GetAStar();
	ASSERT_EQ(search.GetClosed().size(), 1u) << "the start cell, expanded by the display's first step";
	ss::CVisualizer& visualizer = m_manager.GetVisualizer();
	// The search display would add lines of its own to the counts below.
	visualizer.aStarDisplay = false;
	const std::span<const ss::CRegion> regions(m_manager.GetRegion(0), 1);
	visualizer.ShowSearchFailure(regions, search);
	m_manager.Update();
	EXPECT_EQ(visualizer.GetLineCount(), 0u) << "blocked path data off";
	visualizer.blockedPathData = true;
	// The notice is sent again because the first one was dropped, not stored: the display is
	// checked when the failure is reported. One expanded cell gives 4 lines, and they are still
	// there on the third pass.
	visualizer.ShowSearchFailure(regions, search);
	for (int pass = 0; pass < 3; ++pass)
	{
		m_manager.Update();
		EXPECT_EQ(visualizer.GetLineCount(), 4u) << "the start cell's four edges, pass " << pass;
	}
}

// The displayed path between two nodes of the L starts at the source node and is drawn until hidden.
TEST_F(RegionFunctions, DisplayPathBuildsAndDrawsAPath)
{
	LoadWithCosts();
	Script::CStruct params = LeftToTop();
	EXPECT_TRUE(m_manager.ss_DisplayPath(&params, nullptr));
	const ss::CPath* path = m_manager.GetDisplayedPath();
	ASSERT_NE(path, nullptr);
	std::vector<uint32_t> ids;
	for (const ss::SLocation& waypoint : path->GetWaypoints())
		ids.push_back(waypoint.id);
	// The target waypoint carries the unnamed id and not the name "top", so the test recognises it
	// by its cell, 2.
	EXPECT_EQ(ids, (std::vector<uint32_t>{NameChecksum("left"), ss::kUnnamedLocation}));
	EXPECT_EQ(path->GetWaypoints().back().cell, 2);
	m_manager.Update();
	EXPECT_EQ(m_manager.GetVisualizer().GetLineCount(), 1u) << "one line from the source to the target";

	// For a type with no costs there is no path: the path is empty.
	params.AddChecksum(0x97be0de9, ss::GetMovableTypeName(4));
	m_manager.ss_DisplayPath(&params, nullptr);
	EXPECT_EQ(m_manager.GetDisplayedPath()->GetWaypoints().size(), 1u) << "the source alone";
	EXPECT_TRUE(m_manager.ss_HidePath(nullptr, nullptr));
	EXPECT_EQ(m_manager.GetDisplayedPath(), nullptr);
}

// With no search under way ss_UpdateAStar returns true whether or not the display is on, but it
// requests a step only when it is on. ss_DisplayAStar without parameters turns the display on and
// starts no search.
TEST_F(RegionFunctions, AStarDisplayWithoutASearch)
{
	EXPECT_TRUE(m_manager.ss_UpdateAStar(nullptr, nullptr)) << "no search is running";
	EXPECT_FALSE(m_manager.GetVisualizer().aStarStepRequest) << "display off";
	m_manager.ss_DisplayAStar(nullptr, nullptr);
	EXPECT_TRUE(m_manager.ss_UpdateAStar(nullptr, nullptr));
	EXPECT_TRUE(m_manager.GetVisualizer().aStarStepRequest);
	m_manager.ss_SetView<&ss::CVisualizer::aStarDisplay, false>(nullptr, nullptr);
	EXPECT_FALSE(m_manager.GetVisualizer().aStarDisplay);
}

// A name that no node has is not an error for the two using-node functions: both still return
// true.
TEST_F(RegionFunctions, FilteredNodesAndUsingNodesOfAnyName)
{
	Script::CStruct club = File("club");
	ASSERT_TRUE(m_manager.ss_LoadRegion(&club, nullptr));
	Script::CStruct filter;
	filter.AddChecksum(NameChecksum("type"), NameChecksum("path"));
	EXPECT_TRUE(m_manager.ss_PrintFilteredNodes(&filter, nullptr));
	Script::CStruct unknown;
	unknown.AddChecksum(NameChecksum("name"), 0x999);
	EXPECT_TRUE(m_manager.ss_StartUsingNode(&unknown, nullptr));
	EXPECT_TRUE(m_manager.ss_StopUsingNode(&unknown, nullptr));
	EXPECT_TRUE(m_manager.ss_Test2(nullptr, nullptr));
	EXPECT_TRUE(m_manager.ss_Test3(nullptr, nullptr));
}

} // namespace RegionScriptFunctionsTests
