// The node-array parser: batches of ten, the queue and its abort, parsing decisions from node flags, and node
// commands reaching the class interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_test_util.h"
#include "objects/nodes/node_access.h"
#include "packages/zones/zone_man.h"

namespace NodeParserTests
{

using NodeTest::Name;
using NodeTest::NodeName;

// Records what it is asked to do.
class CRecordingInterface final : public NodeAr::CNodeInterface
{
public:
	// The base class's Parse still runs after the recording, so the list adds to the normal
	// handling instead of replacing it.
	void Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone) override
	{
		parsed.push_back(NodeName(node));
		zones.push_back(zone);
		CNodeInterface::Parse(node, info, zone);
	}
	// Answers success without making an object, so nothing here remembers that a node was created
	// already.
	bool Create(Script::CStruct* node, const NodeAr::CNodeInfo&) override
	{
		created.push_back(NodeName(node));
		return true;
	}
	bool Destroy(Script::CStruct*, uint32_t name, uint32_t) override
	{
		destroyed.push_back(name);
		return true;
	}
	std::vector<uint32_t> parsed;
	std::vector<uint32_t> zones;
	std::vector<uint32_t> created;
	std::vector<uint32_t> destroyed;
};

struct CParserWorld : NodeTest::CNodeWorld
{
	// The parser gets a pointer to objects, and only for the class GameObject; nodes of another
	// class or of none have no interface in this world.
	CParserWorld() { parser.RegisterInterface(Name("GameObject"), &objects); }

	// Sets the source as a global, adds it as a node array and returns the array the manager
	// holds. The check is an EXPECT because an ASSERT returns without a value and would not
	// compile in a function that returns one.
	Script::CArray* Register(const char* array, const std::string& source)
	{
		SetGlobal(array, source);
		EXPECT_TRUE(manager->AddNodeArray(Name(array), true, 0, 0, false));
		return manager->GetNodeArray(Name(array));
	}

	CRecordingInterface objects;
};

// Builds the source of an array: Nodes("n", 2) gives "[ {name = n0 class = GameObject
// CreatedAtStart} {name = n1 class = GameObject CreatedAtStart}]", and a count of 0 gives "[]".
std::string Nodes(const char* prefix, int count, const char* extra = "CreatedAtStart")
{
	std::string source = "[";
	for (int i = 0; i < count; ++i)
		source += " {name = " + std::string(prefix) + std::to_string(i) + " class = GameObject " + extra + "}";
	return source + "]";
}

TEST(NodeArrayParser, ParsesTenNodesPerStep)
{
	struct Case
	{
		int nodes;
		std::vector<size_t> parsedAfterEachStep; // until the step that answers true
	};
	// The first step only takes the array from the queue, and the last finds nothing left and
	// answers true. So 25 nodes need five steps: take, 10, 20, 25, done. An empty array still goes
	// through taking and finishing before the true answer.
	const Case cases[] = {
	    {25, {0, 10, 20, 25, 25}},
	    {10, {0, 10, 10}},
	    {0, {0, 0, 0}},
	};
	for (const Case& c : cases)
	{
		CParserWorld world;
		Script::CArray* array = world.Register("arr", Nodes("n", c.nodes));
		ASSERT_TRUE(world.parser.QueueArray(array, Name("zone"), 0));
		std::vector<size_t> seen;
		bool done = false;
		// The limit of ten steps turns a parser that never finishes into a failed comparison
		// instead of a hanging test.
		while (!done && seen.size() < 10)
		{
			done = world.parser.ProcessPending();
			seen.push_back(world.objects.parsed.size());
		}
		EXPECT_EQ(seen, c.parsedAfterEachStep) << c.nodes << " nodes";
		EXPECT_EQ(world.objects.created.size(), static_cast<size_t>(c.nodes));
		EXPECT_FALSE(world.parser.IsBusy());
	}
}

TEST(NodeArrayParser, AbortDropsTheCurrentArrayOrItsQueuedEntries)
{
	CParserWorld world;
	// Fifteen nodes are more than one batch, so after one parsing step the array is still the
	// current one and can be aborted half way.
	Script::CArray* a = world.Register("a", Nodes("a", 15));
	Script::CArray* b = world.Register("b", Nodes("b", 1));
	ASSERT_TRUE(world.parser.QueueArray(a, Name("za"), 0));
	ASSERT_TRUE(world.parser.QueueArray(b, Name("zb"), 0));
	ASSERT_TRUE(world.parser.QueueArray(a, Name("za2"), 0));
	// No step has run yet, so this abort works on the queue alone: both entries of a go, whatever
	// their zone, and b stays.
	world.parser.Abort(a);
	EXPECT_EQ(world.parser.GetQueueCount(), 1);
	EXPECT_TRUE(world.parser.IsZoneQueued(Name("zb")));
	EXPECT_FALSE(world.parser.IsZoneQueued(Name("za")));

	// Queued again behind b, so the steps below meet b first.
	ASSERT_TRUE(world.parser.QueueArray(a, Name("za"), 0));
	world.parser.ProcessPending(); // takes b
	world.parser.ProcessPending(); // parses b
	world.parser.ProcessPending(); // takes a
	world.parser.ProcessPending(); // ten nodes of a
	world.parser.Abort(a);
	EXPECT_FALSE(world.parser.IsBusy());
	// One node of b and the first ten of a; the last five of a are never parsed.
	EXPECT_EQ(world.objects.parsed.size(), 11u);
	EXPECT_EQ(world.objects.zones.front(), Name("zb"));

	// Removing an array while it is parsed stops the parser reading it.
	ASSERT_TRUE(world.parser.QueueArray(a, 0, 0));
	// This step takes a from the queue, so the removal below hits the current array and not a
	// waiting entry.
	world.parser.ProcessPending();
	EXPECT_TRUE(world.manager->RemoveNodeArray(Name("a")));
	EXPECT_TRUE(world.parser.ProcessPending());
}

// Records the parsed marks as "<zone>:<0 or 1>" with the zone's index in `names`.
class CRecordingMarks final : public PakMan::IZoneParseMarks
{
public:
	void SetZoneParsed(uint32_t zone, bool parsed) override
	{
		// The first part is a plain character pointer, so the second is made a std::string for the
		// + to join them. A zone other than za and zb would show up as "?".
		marks.push_back((zone == Name("za")   ? "za"
		                 : zone == Name("zb") ? "zb"
		                                      : "?") +
		                std::string(parsed ? ":1" : ":0"));
	}
	std::vector<std::string> marks;
};

TEST(NodeArrayParser, AZoneIsParsedOnceItsArrayIsFinished)
{
	CParserWorld world;
	// A parser of its own, made with the marks (the world's is the process's, made with none).
	CRecordingMarks marks;
	// The parser works with marks from here on, so marks is declared first and outlives it.
	NodeAr::CNodeArrayParser parser({.zoneMarks = marks});
	parser.RegisterInterface(Name("GameObject"), &world.objects);
	Script::CArray* a = world.Register("a", Nodes("a", 15));
	Script::CArray* b = world.Register("b", Nodes("b", 1));
	ASSERT_TRUE(parser.QueueArray(a, Name("za"), 0));
	ASSERT_TRUE(parser.QueueArray(b, Name("zb"), 0));
	// The same array a second time, but with zone 0, to show that neither queueing nor finishing
	// it marks a zone.
	ASSERT_TRUE(parser.QueueArray(b, 0, 0));
	EXPECT_EQ(marks.marks, (std::vector<std::string>{"za:0", "zb:0"})) << "an array of no zone marks nothing";
	parser.ProcessPending(); // takes a
	parser.ProcessPending(); // ten nodes of a
	// Ten of the fifteen nodes are done, and the only marks are still the two made by QueueArray.
	EXPECT_EQ(marks.marks.size(), 2u) << "not parsed before its last node";
	while (!parser.ProcessPending())
	{
	}
	EXPECT_EQ(marks.marks, (std::vector<std::string>{"za:0", "zb:0", "za:1", "zb:1"}));

	// An aborted array leaves its zone not parsed.
	marks.marks.clear();
	// Queueing a zone that was parsed before marks it as not parsed again, so the list starts with
	// another "za:0".
	ASSERT_TRUE(parser.QueueArray(a, Name("za"), 0));
	// One step takes the array and the next parses ten nodes, which leaves five for the abort to
	// drop.
	parser.ProcessPending();
	parser.ProcessPending();
	parser.Abort(a);
	EXPECT_TRUE(parser.ProcessPending());
	EXPECT_EQ(marks.marks, (std::vector<std::string>{"za:0"}));
}

TEST(NodeArrayParser, TheQueueHoldsSixteenArrays)
{
	CParserWorld world;
	Script::CArray* a = world.Register("a", Nodes("a", 1));
	// The same array fills the whole queue: duplicates are not merged, and each takes a place of
	// its own.
	for (int i = 0; i < NodeAr::CNodeArrayParser::kQueueCapacity; ++i)
		ASSERT_TRUE(world.parser.QueueArray(a, 0, 0));
	EXPECT_FALSE(world.parser.QueueArray(a, 0, 0));
}

TEST(NodeArrayParser, FlagsDecideWhatIsCreatedAndDriveNodeCommands)
{
	CParserWorld world;
	ASSERT_TRUE(world.flags.Create(Name("lights"), false));
	// One node for each decision: at_start has CreatedAtStart and an off flag, waits has the off
	// flag alone, unknown_flags names two flags that do not exist, no_class has no class to look
	// up, and other_class has one without an interface.
	Script::CArray* array =
	    world.Register("arr", "[{name = at_start class = GameObject CreatedAtStart #0x3e69df29 = lights}"
	                          " {name = waits class = GameObject #0x3e69df29 = lights}"
	                          " {name = unknown_flags class = GameObject #0x3e69df29 = x #0xf71dc1d1 = y}"
	                          " {name = no_class}"
	                          " {name = other_class class = Waypoint CreatedAtStart}]");
	ASSERT_TRUE(world.parser.QueueArray(array, 0, 0));
	while (!world.parser.ProcessPending())
	{
	}
	EXPECT_EQ(world.objects.created, (std::vector<uint32_t>{Name("at_start")}));

	world.flags.Change(Name("lights"), true, 2);
	// at_start is listed twice: once from parsing and once from the flag, whose command calls
	// Create without asking whether the node was created before. The watching nodes react in the
	// order they were parsed.
	EXPECT_EQ(world.objects.created, (std::vector<uint32_t>{Name("at_start"), Name("at_start"), Name("waits")}));
	// Queue 1 only stores the two destroy commands, so the list stays empty until the loop below
	// runs them.
	world.flags.Change(Name("lights"), false, 1);
	EXPECT_TRUE(world.objects.destroyed.empty());
	ASSERT_TRUE(world.flags.HasPendingCommands());
	while (world.flags.ProcessNextCommand())
	{
	}
	EXPECT_EQ(world.objects.destroyed, (std::vector<uint32_t>{Name("at_start"), Name("waits")}));

	EXPECT_FALSE(NodeAr::DoNodeCommand(world.parser, Name("no_such_node"), 0));
	EXPECT_FALSE(NodeAr::DoNodeCommand(world.parser, Name("other_class"), 0)) << "no interface for the class";
	EXPECT_FALSE(NodeAr::DoNodeCommand(world.parser, Name("waits"), 4)) << "needs scenes";

	// Leaves create commands waiting, and the array is then removed under them. PruneCommands gets
	// the manager so that it can tell which commands name nodes that no longer exist.
	world.flags.Change(Name("lights"), true, 1);
	world.manager->RemoveNodeArray(Name("arr"));
	world.flags.PruneCommands(world.manager);
	EXPECT_FALSE(world.flags.HasPendingCommands()) << "commands of nodes that went are pruned";
}

} // namespace NodeParserTests
