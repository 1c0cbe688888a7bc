// The node script functions, called as scripts call them: distances, node look-ups, node flags, parsing, and the
// functions that answer "not available" until composite objects exist.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "node_test_util.h"
#include "objects/nodes/node_script_functions.h"

namespace NodeScriptFunctionsTests
{

using NodeTest::Name;

struct CFunctionWorld : NodeTest::CNodeWorld
{
	// Adds the node functions to the world's script functions, so that Call finds them by name.
	CFunctionWorld() { AddRows(NodeAr::NodeScriptFunctionRows()); }
};

TEST(NodeScriptFunctions, DistancesOfPositions)
{
	CFunctionWorld world;
	struct Case
	{
		const char* function;
		const char* args;
		bool result;
		float distance;
	};
	// The offsets 3 and 4 give a distance of 5. GetDistanceXZ leaves out y: with the 9 units
	// between 7 and -2 it would be about 10.3. The cases that name an object fail, as there is no
	// such object to take a position from.
	const Case cases[] = {
	    {"GetDistance", "posa = (0.0, 0.0, 0.0) posb = (3.0, 0.0, 4.0)", true, 5.0f},
	    {"GetDistance", "posa = (1.0, 2.0, 3.0) posb = (1.0, 2.0, 3.0)", true, 0.0f},
	    {"GetDistanceXZ", "posa = (0.0, 7.0, 0.0) posb = (3.0, -2.0, 4.0)", true, 5.0f},
	    {"GetDistance", "objecta = someone posb = (3.0, 0.0, 4.0)", false, 0.0f},
	    {"GetDistanceXZ", "posa = (0.0, 0.0, 0.0) objectb = someone", false, 0.0f},
	};
	for (const Case& c : cases)
	{
		const LibTest::SCallResult call = world.Call(c.function, c.args);
		EXPECT_EQ(call.result, c.result) << c.function << " " << c.args;
		float distance = -1.0f;
		// The distance must be present exactly when the call succeeds, so a failed call may not
		// leave a value for the script to pick up.
		EXPECT_EQ(call.locals.GetFloat(0xB1167AE4, &distance), c.result) << c.args;
		if (c.result)
		{
			EXPECT_FLOAT_EQ(distance, c.distance) << c.args;
		}
	}
}

TEST(NodeScriptFunctions, NodeLookUps)
{
	CFunctionWorld world;
	// Only door has a Profile, so plain shows what GetNodeProfileInfo does with a node that exists
	// but lacks one.
	world.SetGlobal("arr", "[{name = door class = GameObject Profile = {kind = wooden}} {name = plain}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), true, 0, 0, false));
	struct Case
	{
		const char* function;
		const char* args;
		bool result;
		const char* addedKey; // a key the call adds, or null
	};
	const Case cases[] = {
	    {"IsInNodeArray", "door", true, nullptr},
	    {"IsInNodeArray", "window", false, nullptr},
	    {"GetNode", "door", true, "node"},
	    {"GetNode", "window", false, nullptr},
	    {"GetNodeProfileInfo", "node = door", true, "kind"},
	    {"GetNodeProfileInfo", "node = plain", false, nullptr},
	    {"GetNodeName", "", false, nullptr},
	    {"GetTriggerNodeName", "", false, nullptr},
	};
	for (const Case& c : cases)
	{
		const LibTest::SCallResult call = world.Call(c.function, c.args);
		EXPECT_EQ(call.result, c.result) << c.function << " " << c.args;
		if (c.addedKey != nullptr)
		{
			EXPECT_TRUE(call.locals.HasComponentNamed(Name(c.addedKey))) << c.function;
		}
	}
	// The table only checked that a component called node was added; this checks that it is a
	// structure.
	Script::CStruct* node = nullptr;
	ASSERT_TRUE(world.Call("GetNode", "door").locals.GetStructure(Name("node"), &node));
}

// The steps share one world and build on each other, so their order matters.
TEST(NodeScriptFunctions, NodeFlagsFromScripts)
{
	CFunctionWorld world;
	struct Step
	{
		const char* function;
		const char* args;
		bool result;
	};
	// With several names GetNodeFlag is true if one of them is on, and an unknown name adds
	// nothing: "unknown fan" is true, "unknown lamp" false. SetNodeFlagLock locks unless given
	// off. While locked, ChangeNodeFlag still answers true though lamp stays on, so a script
	// cannot tell from the answer that the change was ignored.
	const Step steps[] = {
	    {"NodeFlagExists", "lamp", false},      {"CreateNodeFlag", "lamp", true},
	    {"NodeFlagExists", "lamp", true},       {"GetNodeFlag", "lamp", false},
	    {"CreateNodeFlag", "fan 1", true},      {"GetNodeFlag", "unknown fan", true},
	    {"GetNodeFlag", "unknown lamp", false}, {"ChangeNodeFlag", "lamp 1", true},
	    {"GetNodeFlag", "lamp", true},          {"AreNodeFlagsLocked", "", false},
	    {"SetNodeFlagLock", "", true},          {"AreNodeFlagsLocked", "", true},
	    {"ChangeNodeFlag", "lamp 0", true},     {"GetNodeFlag", "lamp", true},
	    {"SetNodeFlagLock", "off", true},       {"ChangeNodeFlag", "lamp 0 queue = 2", true},
	    {"GetNodeFlag", "lamp", false},         {"DumpNodeFlags", "", true},
	};
	for (const Step& step : steps)
		EXPECT_EQ(world.Call(step.function, step.args).result, step.result) << step.function << " " << step.args;
}

TEST(NodeScriptFunctions, ParsingFromScriptsAndWhatIsNotAvailable)
{
	CFunctionWorld world;
	world.SetGlobal("arr", "[{name = a class = GameObject} {name = b class = GameObject}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), true, 0, 0, false));
	EXPECT_FALSE(world.Call("ParseNodeArray", "array_name = missing").result);
	// With queue the array is only put in line, which is why the parser is busy on the next line.
	EXPECT_TRUE(world.Call("ParseNodeArray", "queue array_name = arr").result);
	EXPECT_TRUE(world.Call("NodeArrayBusy", "").result);
	// A single step, which takes the array but parses nothing yet, so the answer is that parsing
	// is not finished.
	EXPECT_FALSE(world.Call("ParseNodeArray", "multi").result);
	// Block keeps stepping until the queue is empty, so the parser is no longer busy afterwards.
	EXPECT_TRUE(world.Call("ParseNodeArray", "block").result);
	EXPECT_FALSE(world.Call("NodeArrayBusy", "").result);
	// Without queue the call does not leave the array waiting. It succeeds although no interface
	// for GameObject is registered in this world, whereas CreateFromStructure below needs one.
	EXPECT_TRUE(world.Call("ParseNodeArray", "array_name = arr").result);
	EXPECT_FALSE(world.Call("CreateFromStructure", "name = c class = GameObject").result) << "no interface";
	EXPECT_FALSE(world.Call("ReLoadNodeArray", "").result) << "nothing was loaded";

	LogTest::CLogCapture log;
	EXPECT_FALSE(world.Call("Orient", "object = a").result);
	EXPECT_FALSE(world.Call("TransformLocalToWorld", "object = a local_offset = (1.0, 0.0, 0.0)").result);
	// The log is checked as well, because false alone could also mean that the object a was not
	// found.
	EXPECT_TRUE(log.Contains("Orient is not available")) << log.Text();
	EXPECT_TRUE(log.Contains("TransformLocalToWorld is not available")) << log.Text();
}

} // namespace NodeScriptFunctionsTests
