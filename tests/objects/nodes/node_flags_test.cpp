// Node flags: the probe, the flag-change tables (what each change runs, at once or queued, locked or not), what a
// missing condition flag means when a node is parsed and when its other flag changes, and the snapshot pair.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gel/scripting/values/struct.h"
#include "node_test_util.h"
#include "objects/nodes/node_flags.h"

namespace NodeFlagsTests
{

using NodeTest::Name;

using Command = std::pair<uint32_t, int>;

// A flag table whose commands are recorded instead of run.
struct CRecordingFlags
{
	// The runner set here captures this object's address, so a CRecordingFlags has to stay where
	// it was built: a copy would still record into the first one's ran.
	CRecordingFlags()
	{
		// These are the same two keys that Watch writes its conditions under, so ReadNodeInfo
		// finds them in the structure.
		flags.Reset(NodeAr::kConditionKeyA, NodeAr::kConditionKeyB);
		flags.SetCommandRunner(
		    [this](uint32_t node, int command)
		    {
			    ran.push_back({node, command});
			    return true;
		    });
	}

	// The watches of a node with condition flags `a` and `b` ("" for none), as the parser registers them.
	NodeAr::CNodeInfo Watch(const char* node, const char* a, const char* b)
	{
		// The structure lives only for this call, while the watches must answer Change calls made
		// later, so the flags are handed the info read from it and never the structure itself.
		Script::CStruct structure;
		structure.AddChecksum(Name("name"), Name(node));
		// An empty name leaves the key out altogether. Adding it with the checksum of "" would
		// make a condition that names an unknown flag, which is a different case from having no
		// condition.
		if (*a != 0)
			structure.AddChecksum(NodeAr::kConditionKeyA, Name(a));
		if (*b != 0)
			structure.AddChecksum(NodeAr::kConditionKeyB, Name(b));
		const NodeAr::CNodeInfo info = flags.ReadNodeInfo(&structure);
		flags.AddWatches(info);
		return info;
	}

	NodeAr::CNodeFlags flags;
	std::vector<Command> ran;
};

// Each case builds a table with flags fa and fb, watches one node that depends on both, applies
// the steps, and compares two lists: what ran during the steps, and what ran only once the queue
// was drained.
TEST(NodeFlags, FlagChangesRunTheCommandsOfTheWatchingNodes)
{
	struct Step
	{
		const char* flag;
		bool value;
		// In these cases 0 and 2 run the command inside Change, and 1 leaves it for
		// ProcessNextCommand.
		int queue;
	};
	struct Case
	{
		const char* what;
		bool aStart;
		bool bStart;
		bool locked;
		std::vector<Step> steps;
		// Pairs of node name and command, in the order they ran; command 0 creates the node and 1
		// destroys it.
		std::vector<Command> ranAtOnce;
		std::vector<Command> queued;
	};
	const uint32_t node = Name("n");
	// A command runs only when the change flips the result of both conditions together. In the
	// last case both flags start on: fb off runs {n, 1} at once, then fb on with queue 1 leaves
	// {n, 0} waiting, so each list gets one command. With fb off from the start, turning fa off
	// changes nothing for the node, and no command runs.
	const std::vector<Case> cases = {
	    {"the same value again runs nothing", true, true, false, {{"fa", true, 0}}, {}, {}},
	    {"A off with B on destroys", true, true, false, {{"fa", false, 0}}, {{node, 1}}, {}},
	    {"A on, B off: A off runs nothing", true, false, false, {{"fa", false, 0}}, {}, {}},
	    {"A on, B off: B on creates", true, false, false, {{"fb", true, 0}}, {{node, 0}}, {}},
	    {"queue 1 queues", true, true, false, {{"fa", false, 1}}, {}, {{node, 1}}},
	    {"queue 2 acts at once", true, true, false, {{"fa", false, 2}}, {{node, 1}}, {}},
	    {"locked: nothing changes", true, true, true, {{"fa", false, 0}}, {}, {}},
	    {"an unknown flag changes nothing", true, true, false, {{"nope", false, 0}}, {}, {}},
	    {"off then on again", true, true, false, {{"fb", false, 0}, {"fb", true, 1}}, {{node, 1}}, {{node, 0}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		CRecordingFlags t;
		ASSERT_TRUE(t.flags.Create(Name("fa"), c.aStart));
		ASSERT_TRUE(t.flags.Create(Name("fb"), c.bStart));
		t.Watch("n", "fa", "fb");
		// Locking comes after the flags and the watch are in place, so the lock bears on the steps
		// alone.
		t.flags.SetLocked(c.locked);
		for (const Step& step : c.steps)
			t.flags.Change(Name(step.flag), step.value, step.queue);
		EXPECT_EQ(t.ran, c.ranAtOnce);
		// Emptied so that the second comparison sees just the commands that were waiting in the
		// queue.
		t.ran.clear();
		// Each call runs one waiting command; the answer false, with nothing left to run, ends the
		// loop.
		while (t.flags.ProcessNextCommand())
		{
		}
		EXPECT_EQ(t.ran, c.queued);
	}
}

// The first half follows a node with one missing flag through parsing and later changes; the
// second is a table of the decision to create at the start.
TEST(NodeFlags, AMissingConditionFlagCountsAsSetWhenParsedAndAsUnsetWhenTheOtherChanges)
{
	CRecordingFlags t;
	ASSERT_TRUE(t.flags.Create(Name("fa"), false));
	// fa exists but is off, and never_created is named by the node but is not in the table. The
	// has flags therefore tell whether the flag exists, not whether it is on or whether the node
	// names it.
	const NodeAr::CNodeInfo info = t.Watch("n", "fa", "never_created");
	EXPECT_TRUE(info.hasFlagA);
	EXPECT_FALSE(info.hasFlagB);
	EXPECT_FALSE(info.createdAtStart);
	// Both directions are tried, since one of them alone could be silent merely because the value
	// did not change.
	t.flags.Change(Name("fa"), true, 0);
	t.flags.Change(Name("fa"), false, 0);
	EXPECT_TRUE(t.ran.empty()) << "a node whose other condition names no flag never reacts";

	struct Case
	{
		const char* what;
		const char* a;
		const char* b;
		bool createdAtStartFlag;
		bool expected;
	};
	ASSERT_TRUE(t.flags.Create(Name("on"), true));
	ASSERT_TRUE(t.flags.Create(Name("off"), false));
	// An unknown flag counts as set, but at least one known flag is needed: "on" with the unknown
	// "y" creates the node, "x" with "y" does not. Without conditions, only CreatedAtStart creates
	// it.
	const Case cases[] = {
	    {"no conditions", "", "", false, false},
	    {"both unknown", "x", "y", false, false},
	    {"one on, one unknown", "on", "y", false, true},
	    {"on and off", "on", "off", false, false},
	    {"CreatedAtStart wins over an off flag", "off", "", true, true},
	};
	for (const Case& c : cases)
	{
		Script::CStruct node;
		node.AddChecksum(Name("name"), Name("m"));
		if (*c.a != 0)
			node.AddChecksum(NodeAr::kConditionKeyA, Name(c.a));
		if (*c.b != 0)
			node.AddChecksum(NodeAr::kConditionKeyB, Name(c.b));
		// A word without a name of its own is stored under key 0, which is how a bare
		// CreatedAtStart in a node is found.
		if (c.createdAtStartFlag)
			node.AddChecksum(0, Name("CreatedAtStart"));
		// The quick question and the full read must give the same answer, so both are asked for
		// each case.
		EXPECT_EQ(t.flags.IsNodeCreatedAtStart(&node), c.expected) << c.what;
		EXPECT_EQ(t.flags.ReadNodeInfo(&node).createdAtStart, c.expected) << c.what;
	}
}

TEST(NodeFlags, NeighbouringEntriesAFullTableAndTheLock)
{
	NodeAr::CNodeFlags flags;
	flags.Reset(NodeAr::kConditionKeyA, NodeAr::kConditionKeyB);
	// Names that share their low 9 bits take neighbouring entries, wrapping from 511 to 0.
	const uint32_t first = 0x000001FF;
	// Both names give 511 when masked with 0x1FF. The first takes entry 511, so the second has to
	// move on and lands in entry 0.
	const uint32_t second = 0x000101FF;
	ASSERT_TRUE(flags.Create(first, true));
	ASSERT_TRUE(flags.Create(second, false));
	int index = -1;
	ASSERT_TRUE(flags.Find(second, &index));
	EXPECT_EQ(index, 0);
	EXPECT_TRUE(flags.GetValue(first));
	EXPECT_FALSE(flags.GetValue(second));

	flags.SetLocked(true);
	EXPECT_TRUE(flags.Create(0x1234, true)) << "a new flag is stored while locked";
	// Only the stored value is checked here, not what Create answers for a name it already holds.
	flags.Create(first, false);
	EXPECT_TRUE(flags.GetValue(first)) << "an existing one does not change";
	flags.SetLocked(false);

	// Three flags are stored already, so 509 more fill the 512 entries: 0x10000 to 0x101FC, which
	// stops just short of 0x101FF, the second name above. Every Create in the loop therefore adds
	// a new flag.
	for (uint32_t name = 0x10000; flags.GetCount() < NodeAr::kNodeFlagCount; ++name)
		ASSERT_TRUE(flags.Create(name, true));
	EXPECT_FALSE(flags.Create(0xABCDEF, true)) << "a full table refuses without looping";
	// With no free entry left to end the search, looking for a missing name has to stop after one
	// trip round the table.
	EXPECT_FALSE(flags.Exists(0xABCDEF));
	EXPECT_TRUE(flags.GetValue(first));
}

TEST(NodeFlags, SnapshotsRoundTripAndRemovedWatchesStopReacting)
{
	CRecordingFlags t;
	ASSERT_TRUE(t.flags.Create(Name("up"), true));
	ASSERT_TRUE(t.flags.Create(Name("down"), false));
	Script::CStruct snapshot;
	t.flags.Write(&snapshot);

	CRecordingFlags other;
	// "down" starts with the opposite value and "up" is not created at all, so Read has to both
	// overwrite a flag and add one.
	ASSERT_TRUE(other.flags.Create(Name("down"), true));
	other.flags.Read(&snapshot);
	EXPECT_TRUE(other.flags.GetValue(Name("up")));
	EXPECT_FALSE(other.flags.GetValue(Name("down")));
	other.flags.SetLocked(true);
	Script::CStruct empty;
	other.flags.Read(&empty);

	// With "up" on and no second condition, switching it off would run a command if the watch were
	// still there.
	t.Watch("n", "up", "");
	// This is a second structure with the same name and condition as the one Watch used, which is
	// gone by now, so the watches must be found by content and not by address.
	Script::CStruct node;
	node.AddChecksum(Name("name"), Name("n"));
	node.AddChecksum(NodeAr::kConditionKeyA, Name("up"));
	t.flags.RemoveWatches(&node);
	t.flags.Change(Name("up"), false, 0);
	EXPECT_TRUE(t.ran.empty());
}

} // namespace NodeFlagsTests
