// SetLightGroup on level nodes: a "LevelGeometry" node's sector takes the group; other classes, unknown nodes,
// nodes without a sector and calls without a group are refused, and the `links` selection does nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../nodes/node_test_util.h"
#include "gel/scripting/values/struct.h"
#include "level_test_util.h"
#include "log_capture.h"
#include "objects/level/level_node_functions.h"

namespace LevelNodeFunctionsTests
{

using LevelTest::Name;

// Three nodes for three outcomes: "stage" has the right class and a sector, "unplaced" has the
// class but no sector, and "amp" has a sector but another class.
constexpr const char* kNodes = R"(
z_t_NodeArray = [
  { name = stage class = LevelGeometry }
  { name = unplaced class = LevelGeometry }
  { name = amp class = GameObject }
]
)";

TEST(LevelNodeFunctions, SetLightGroupGivesALevelGeometrySectorItsGroup)
{
	NodeTest::CNodeWorld nodes;
	// The script has to be loaded first, since the node array is then looked up by its name.
	nodes.LoadCompiled(kNodes);
	ASSERT_TRUE(nodes.manager->AddNodeArray(Name("z_t_NodeArray"), true, 0, 0, false));
	LevelTest::CFakeScenes scenes;
	LevelTest::CFakeScene& scene = scenes.AddScene("a");
	scene.AddSector("stage");
	// "amp" gets a sector on purpose, so that its refusal can come only from its class.
	scene.AddSector("amp");
	Obj::CLevelNodeFunctions functions(scenes);
	const std::string warm = LevelTest::CFakeSector::Hex(Name("warm"));

	struct SCase
	{
		const char* title;
		const char* node;
		bool withGroup;
		bool links;
		// The answer and the events are separate checks: the `links` row answers true although no
		// sector is touched.
		bool answer;
		std::string events;
	};
	const SCase cases[] = {
	    {"a level geometry node's sector", "stage", true, false, true, "a:stage.light=" + warm},
	    {"not level geometry", "amp", true, false, false, ""},
	    {"no sector of that name", "unplaced", true, false, false, ""},
	    {"no such node", "nowhere", true, false, false, ""},
	    {"no group given", "stage", false, false, false, ""},
	    {"the links selection does nothing", "stage", true, true, true, ""},
	};
	for (const SCase& c : cases)
	{
		// All rows share the scenes, so the events of the row before are dropped first.
		scenes.events.clear();
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(c.node));
		if (c.withGroup)
			params.AddChecksum(Obj::kNodeLightGroupKey, Name("warm"));
		// Key 0 makes this a value without a name, the way a bare word stands in a script call.
		// With it present the group is not applied, even though "stage" alone would take it.
		if (c.links)
			params.AddChecksum(0, Name("links"));
		LogTest::CLogCapture log;
		EXPECT_EQ(functions.SetLightGroup(&params, nullptr), c.answer) << c.title;
		EXPECT_EQ(LevelTest::Joined(scenes.events), c.events) << c.title;
	}
}

} // namespace LevelNodeFunctionsTests
