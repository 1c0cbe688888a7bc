// The node-array manager over arrays made by our script build step: registration with and without the sorted
// companions, normalisation of positions and links, look-ups across arrays, the cache, the walk and the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/asset_services.h"
#include "core/crc.h"
#include "core/math.h"
#include "node_test_util.h"
#include "objects/level/node_array_assets.h"
#include "objects/model/base_manager.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_access.h"

namespace NodeArrayTests
{

using NodeTest::Name;
using NodeTest::NodeName;

// The scripts below spell this z_t_NodeArray; the look-ups match because the checksum ignores
// case.
const uint32_t kArray = Name("z_t_nodearray");

// The "_SortedNames"/"_SortedIndices" companions of the nodes <prefix>0 ... as our tools would write them;
// `spoil` swaps the first two entries of both.
std::string Companions(const char* array, const char* prefix, int count, bool spoil)
{
	// Pairs compare by name checksum first and by index second, so the order follows checksums,
	// not text: node_10 need not come anywhere near node_1.
	std::vector<std::pair<uint32_t, int>> order;
	for (int i = 0; i < count; ++i)
		order.push_back({Name((prefix + std::to_string(i)).c_str()), i});
	std::stable_sort(order.begin(), order.end());
	// Swapping whole pairs keeps each name beside its own index, so only the sort order is broken.
	// It needs a count of at least 2.
	if (spoil)
		std::swap(order[0], order[1]);
	std::string names = std::string(array) + "_SortedNames = [";
	std::string indices = std::string(array) + "_SortedIndices = [";
	for (const auto& [name, index] : order)
	{
		names += " " + std::string(prefix) + std::to_string(index);
		indices += " " + std::to_string(index);
	}
	return names + " ]\n" + indices + " ]\n";
}

TEST(NodeArrayManager, EveryNodeIsFoundWithOrWithoutItsSortedCompanions)
{
	struct Case
	{
		const char* what;
		bool companions;
		bool spoiled;
		bool sortAtRunTime;
	};
	// The loop below expects the same results in all four cases: companions, good or bad, and
	// sorting on request must not change what a look-up returns.
	const Case cases[] = {
	    {"no companions (the asset never makes them)", false, false, false},
	    {"good companions", true, false, false},
	    {"companions out of order", true, true, false},
	    {"sorted at run time on request", false, false, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A fresh world for each case keeps the array and companions of the previous one from
		// being found again.
		NodeTest::CNodeWorld world;
		std::string source = NodeTest::NodeArraySource("z_t_NodeArray", "node_", 40);
		if (c.companions)
			source += Companions("z_t_NodeArray", "node_", 40, c.spoiled);
		world.LoadCompiled(source);
		ASSERT_TRUE(world.manager->AddNodeArray(kArray, true, 0, 0, c.sortAtRunTime));
		for (int i = 0; i < 40; ++i)
		{
			const uint32_t name = Name(("node_" + std::to_string(i)).c_str());
			const Script::CStruct* node = NodeAr::GetNode(world.manager, name);
			ASSERT_NE(node, nullptr) << i;
			EXPECT_EQ(NodeName(node), name);
			int slot = -1;
			int index = -1;
			ASSERT_TRUE(world.manager->FindNodeIndex(name, &slot, &index));
			EXPECT_EQ(index, i);
		}
		// Forty nodes run from node_0 to node_39, so node_40 is the first name past the end. The
		// checksum 0 also has to find nothing.
		EXPECT_EQ(NodeAr::GetNode(world.manager, Name("node_40")), nullptr);
		EXPECT_EQ(NodeAr::GetNode(world.manager, 0), nullptr);
	}
}

TEST(NodeArrayManager, RegistrationNormalisesPositionsAndLinksOnARunTimeCopy)
{
	NodeTest::CNodeWorld world;
	// Links are written as indices into this array of three: a's 1 means b, b's 2 and 0 mean c and
	// a, and c's 7 lies past the end. Only a uses "position"; b has "pos" and c has neither.
	world.LoadCompiled("z_t_NodeArray = [\n"
	                   "  { name = a position = (1.0, 2.0, 3.0) links = [1] }\n"
	                   "  { name = b pos = (4.0, 5.0, 6.0) links = [2 0] }\n"
	                   "  { name = c links = [7] }\n"
	                   "]\n");
	// Taken before registration, because afterwards the same look-up returns the registered copy
	// and there would be nothing to compare it with.
	const Script::CArray* fileArray = Script::GetArray(kArray);
	// Package and owner get different values so that the checks on 0x11 and 0x22 below would
	// notice the two being swapped.
	ASSERT_TRUE(world.manager->AddNodeArray(kArray, true, 0x11, 0x22, false));
	const Script::CArray* registered = world.manager->GetNodeArray(kArray);
	ASSERT_NE(registered, nullptr);
	EXPECT_NE(registered, fileArray) << "the script file's own records were changed";
	EXPECT_EQ(Script::GetArray(kArray), registered);

	Mth::Vector pos;
	ASSERT_TRUE(NodeAr::GetNodePosition(world.manager, Name("a"), &pos));
	EXPECT_EQ(pos.x, 1.0f);
	EXPECT_EQ(pos.y, 2.0f);
	// Normalising negates z and sets w to 1, so a's (1, 2, 3) reads back as (1, 2, -3, 1). The
	// "position" component is then gone from the copy, while b's "pos" keeps its sign.
	EXPECT_EQ(pos.z, -3.0f);
	EXPECT_EQ(pos.w, 1.0f);
	EXPECT_FALSE(NodeAr::GetNode(world.manager, Name("a"))->HasComponentNamed(Name("position")));
	ASSERT_TRUE(NodeAr::GetNodePosition(world.manager, Name("b"), &pos));
	EXPECT_EQ(pos.z, 6.0f) << "a node with only \"pos\" is left as it is";
	EXPECT_FALSE(NodeAr::GetNodePosition(world.manager, Name("c"), &pos));

	EXPECT_EQ(NodeAr::GetNumLinks(world.manager, Name("b")), 2);
	// Links come back as node names in the order they were written: [2 0] gives c, then a. Asking
	// for link 2 of these two gives 0, the same answer as for a link that names no node.
	EXPECT_EQ(NodeAr::GetLink(world.manager, Name("b"), 0), Name("c"));
	EXPECT_EQ(NodeAr::GetLink(world.manager, Name("b"), 1), Name("a"));
	EXPECT_EQ(NodeAr::GetLink(world.manager, Name("b"), 2), 0u);
	EXPECT_EQ(NodeAr::GetLinkedNode(world.manager, Name("a"), 0), NodeAr::GetNode(world.manager, Name("b")));
	EXPECT_TRUE(NodeAr::IsLinkedTo(world.manager, Name("a"), Name("b")));
	// A node does not count as linked to itself; b's links lead only to c and a.
	EXPECT_FALSE(NodeAr::IsLinkedTo(world.manager, Name("b"), Name("b")));
	EXPECT_EQ(NodeAr::GetLink(world.manager, Name("c"), 0), 0u) << "a link beyond the array names no node";
	EXPECT_EQ(NodeAr::GetNodePackage(world.manager, Name("a")), 0x11u);
	EXPECT_EQ(world.manager->GetNodeOwner(Name("a")), 0x22u);
	EXPECT_EQ(world.manager->GetNodeArrayNameOfNode(Name("c")), kArray);

	// Removing the array removes the copy registration made; the script file unloads untouched.
	EXPECT_TRUE(world.manager->RemoveNodeArray(kArray));
	// The copy had taken the place of the file's array under this name, so removal leaves the name
	// with no array at all instead of bringing the file's one back.
	EXPECT_EQ(Script::GetArray(kArray), nullptr);
	EXPECT_EQ(NodeAr::GetNode(world.manager, Name("a")), nullptr);
	EXPECT_FALSE(world.manager->RemoveNodeArray(kArray));
}

TEST(NodeArrayManager, RefusesWhatItCannotRegister)
{
	NodeTest::CNodeWorld world;
	world.SetGlobal("numbers", "[1 2 3]");
	world.SetGlobal("nodes", "[{name = x}]");
	// Refused in turn: a name with no array, an array of integers instead of structures, and
	// further down a name that is already registered.
	EXPECT_FALSE(world.manager->AddNodeArray(Name("missing"), false, 0, 0, false));
	EXPECT_FALSE(world.manager->AddNodeArray(Name("numbers"), false, 0, 0, false));
	EXPECT_TRUE(world.manager->AddNodeArray(Name("nodes"), false, 0, 0, false));
	EXPECT_FALSE(world.manager->AddNodeArray(Name("nodes"), false, 0, 0, false));
	// Counting starts at 1 because "nodes" already holds a slot. The refusals above must not have
	// used any, or the last of these registrations would fail. The arrays all contain a node y, so
	// a name repeated across arrays is no reason to refuse one.
	for (int i = 1; i < NodeAr::kMaxNodeArrays; ++i)
	{
		const std::string name = "more_" + std::to_string(i);
		world.SetGlobal(name.c_str(), "[{name = y}]");
		ASSERT_TRUE(world.manager->AddNodeArray(Name(name.c_str()), false, 0, 0, false)) << i;
	}
	world.SetGlobal("one_too_many", "[{name = z}]");
	EXPECT_FALSE(world.manager->AddNodeArray(Name("one_too_many"), false, 0, 0, false));
}

TEST(NodeArrayManager, LookupsAcrossArraysTheCacheAndTheCurrentArray)
{
	NodeTest::CNodeWorld world;
	world.SetGlobal("first", "[{name = shared id = 1} {name = only_first}]");
	world.SetGlobal("second", "[{name = only_second} {name = shared id = 2}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("first"), false, 1, 0, false));
	int32_t id = 0;
	// This look-up also puts "shared" in the cache while only the first array is registered, which
	// gives the later removal something stale to get rid of.
	ASSERT_TRUE(NodeAr::GetNode(world.manager, Name("shared"))->GetInteger(Name("id"), &id));
	EXPECT_EQ(id, 1);

	ASSERT_TRUE(world.manager->AddNodeArray(Name("second"), true, 2, 0, false));
	EXPECT_EQ(world.manager->GetCurrentNodeArrayName(), Name("second"));
	EXPECT_EQ(NodeAr::GetNodePackage(world.manager, Name("only_second")), 2u);
	// Only "second" was registered with true as the second argument, so it is the current array
	// and the only one of the two that the main look-up returns.
	EXPECT_EQ(world.manager->GetMainNodeArrayByName(Name("first")), nullptr);
	EXPECT_NE(world.manager->GetMainNodeArrayByName(Name("second")), nullptr);
	ASSERT_TRUE(NodeAr::GetNode(world.manager, Name("shared"))->GetInteger(Name("id"), &id));
	EXPECT_EQ(id, 1) << "the lower slot wins";

	// The cached answer for "shared" points into the array being removed. Once that is dropped,
	// the search reaches the second array and finds id 2, while only_first is gone altogether.
	EXPECT_TRUE(world.manager->RemoveNodeArray(Name("first")));
	ASSERT_NE(NodeAr::GetNode(world.manager, Name("shared")), nullptr) << "removal empties the cache";
	ASSERT_TRUE(NodeAr::GetNode(world.manager, Name("shared"))->GetInteger(Name("id"), &id));
	EXPECT_EQ(id, 2);
	EXPECT_EQ(NodeAr::GetNode(world.manager, Name("only_first")), nullptr);

	EXPECT_TRUE(world.manager->RemoveNodeArray(Name("second")));
	// Removing the current array leaves none in its place: the pointer becomes null and the name
	// 0.
	EXPECT_EQ(world.manager->GetCurrentNodeArray(), nullptr);
	EXPECT_EQ(world.manager->GetCurrentNodeArrayName(), 0u);
}

TEST(NodeArrayManager, ANameSharingAnotherNodesFilterBitIsNotFound)
{
	NodeTest::CNodeWorld world;
	const uint32_t present = Name("present");
	std::string other;
	// Tries other_0, other_1 and so on until a different name shares the low 13 bits of present's
	// checksum. The mask 0x1FFF leaves 8192 values, so this can take thousands of tries.
	for (int i = 0; other.empty(); ++i)
	{
		const std::string candidate = "other_" + std::to_string(i);
		const uint32_t name = Name(candidate.c_str());
		if (name != present && (name & 0x1FFF) == (present & 0x1FFF))
			other = candidate;
	}
	world.SetGlobal("arr", "[{name = present}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), false, 0, 0, false));
	EXPECT_NE(NodeAr::GetNode(world.manager, present), nullptr);
	// The shared bits let this name past the filter, so the full checksum still has to be compared
	// before a node is returned.
	EXPECT_EQ(NodeAr::GetNode(world.manager, Name(other.c_str())), nullptr);
}

TEST(NodeArrayManager, TheWalkVisitsEveryNodeOnceAndEndsWithNull)
{
	NodeTest::CNodeWorld world;
	world.SetGlobal("first", "[{name = a} {name = b}]");
	// Sits between two filled arrays so that the walk has to step over it; treating an empty array
	// as the end would lose c.
	world.SetGlobal("empty", "[]");
	world.SetGlobal("second", "[{name = c}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("first"), false, 0, 0, false));
	ASSERT_TRUE(world.manager->AddNodeArray(Name("empty"), false, 0, 0, false));
	ASSERT_TRUE(world.manager->AddNodeArray(Name("second"), false, 0, 0, false));

	struct Case
	{
		const char* from;
		std::vector<const char*> expected;
	};
	// A walk that starts at a name includes that node and carries on into later arrays: from b it
	// gives b, then c. Null becomes 0 below and starts at the first node.
	const Case cases[] = {{nullptr, {"a", "b", "c"}}, {"b", {"b", "c"}}, {"c", {"c"}}};
	for (const Case& c : cases)
	{
		world.manager->BeginNodeIteration(c.from != nullptr ? Name(c.from) : 0);
		std::vector<uint32_t> seen;
		while (const Script::CStruct* node = world.manager->GetNextNode())
			seen.push_back(NodeName(node));
		std::vector<uint32_t> expected;
		for (const char* name : c.expected)
			expected.push_back(Name(name));
		EXPECT_EQ(seen, expected) << (c.from != nullptr ? c.from : "(start)");
		// Asking again after the end must still give null rather than start over.
		EXPECT_EQ(world.manager->GetNextNode(), nullptr);
	}
}

TEST(NodeArrayManager, NodeArrayNamesOfFilesAreBounded)
{
	struct Case
	{
		std::string path;
		std::string expected;
		bool whole;
	};
	// Both kinds of slash end the directory part, and .qb and .qb.xen are both dropped. The last
	// two cases stop at 255 characters: 300 n's leave no room for the suffix, while 250 m's leave
	// room for 5 of its 10 characters, "_node".
	const Case cases[] = {
	    {"levels\\z_a\\z_a.qb", "z_a_nodearray", true},
	    {"levels/z_b/z_b.qb.xen", "z_b_nodearray", true},
	    {"z_c.qb", "z_c_nodearray", true},
	    {"dir\\", "_nodearray", true},
	    {"x\\" + std::string(300, 'n') + ".qb", std::string(255, 'n'), false},
	    {std::string(250, 'm'), std::string(250, 'm') + "_node", false},
	};
	for (const Case& c : cases)
	{
		char out[NodeAr::kNodeArrayNameCapacity];
		EXPECT_EQ(NodeAr::MakeNodeArrayName(c.path, out), c.whole) << c.path;
		// Building a string from the buffer relies on a terminator, so a name that was cut short
		// has to be terminated too.
		EXPECT_EQ(std::string(out), c.expected) << c.path;
	}
	EXPECT_EQ(NodeAr::GetNodeArrayNameOfFile("levels\\z_a\\z_a.qb"), Name("z_a_NodeArray"));
}

TEST(NodeAccess, OrientationAnglesAndProfiles)
{
	NodeTest::CNodeWorld world;
	world.SetGlobal("arr", "[{name = still angles = (0.0, 0.0, 0.0)}"
	                       " {name = turned angles = (0.0, 0.0, 1.5707964) quat = (0.0, 1.0, 0.0)}"
	                       " {name = quat_only quat = (0.0, 0.0, 1.0)}"
	                       " {name = profiled Profile = {kind = p_kind} kind = own_kind other = own_other}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), false, 0, 0, false));
	struct Case
	{
		const char* node;
		Mth::Vector right; // the first row of the rotation
	};
	// A quarter turn about z takes the first row from (1, 0, 0) to (0, 1, 0). Had the quat of
	// "turned" been used, a half turn about y, the row would be (-1, 0, 0). "profiled" has neither
	// component and gets the identity.
	const Case cases[] = {
	    {"still", {1.0f, 0.0f, 0.0f, 0.0f}},
	    {"turned", {0.0f, 1.0f, 0.0f, 0.0f}}, // "angles" wins over "quat"
	    {"profiled", {1.0f, 0.0f, 0.0f, 0.0f}},
	};
	for (const Case& c : cases)
	{
		Mth::Matrix m;
		NodeAr::GetNodeOrientation(world.manager, Name(c.node), &m);
		for (int k = 0; k < 3; ++k)
			EXPECT_NEAR(m[0][k], c.right[k], 1e-5f) << c.node << " " << k;
	}
	Mth::Matrix q;
	NodeAr::GetNodeOrientation(world.manager, Name("quat_only"), &q);
	// The three numbers are the vector part of a unit quaternion; (0, 0, 1) leaves 0 for w, which
	// is a half turn and points the first row at -x.
	EXPECT_NEAR(q[0][0], -1.0f, 1e-5f) << "a half turn about z";

	const Script::CStruct* profiled = NodeAr::GetNode(world.manager, Name("profiled"));
	uint32_t value = 0;
	// "kind" is in both places and the one inside Profile wins; "other" is only on the node, so
	// the look-up falls back to it; "absent" is in neither and fails.
	ASSERT_TRUE(NodeAr::GetProfileChecksum(profiled, Name("kind"), &value));
	EXPECT_EQ(value, Name("p_kind"));
	ASSERT_TRUE(NodeAr::GetProfileChecksum(profiled, Name("other"), &value));
	EXPECT_EQ(value, Name("own_other"));
	EXPECT_FALSE(NodeAr::GetProfileChecksum(profiled, Name("absent"), &value));
}

// The orphan sweep kills the objects whose node went with its array; permanent objects and objects made for no node
// stay.
TEST(NodeArrayManager, OrphanObjectsAreKilledOnceTheirNodeIsGone)
{
	NodeTest::CNodeWorld world;
	world.SetGlobal("kept_arr", "[{name = kept_node class = GameObject}]");
	world.SetGlobal("gone_arr", "[{name = gone_node class = GameObject}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("kept_arr"), true, 0, 0, false));
	ASSERT_TRUE(world.manager->AddNodeArray(Name("gone_arr"), false, 0, 0, false));
	Obj::CTracker tracker;
	// Declared after the tracker whose address it holds, so it is destroyed first and never
	// outlives it.
	Obj::CGeneralManager objects{&tracker};
	struct Case
	{
		const char* name;
		const char* node; // null: made for no node
		bool permanent;
		bool killed;
	};
	const Case cases[] = {
	    {"at a node still loaded", "kept_node", false, false},
	    {"at a node gone", "gone_node", false, true},
	    {"permanent at a node gone", "gone_node", true, false},
	    {"at no node", nullptr, false, false},
	};
	// These pointers are read again after the sweep, so KillIfOrphan has to mark an object dead
	// without freeing it at once.
	std::vector<Obj::CObject*> made;
	for (const Case& c : cases)
	{
		auto* object = new Obj::CObject;
		object->SetID(Name(c.name));
		if (c.node != nullptr)
			object->SetNodeName(Name(c.node), world.manager);
		object->SetFlag(Obj::CObject::kFlagPermanent, c.permanent);
		objects.RegisterObject(*object);
		made.push_back(object);
	}
	// The objects were given their nodes while both arrays were registered, so gone_node
	// disappears only here, between setting up and sweeping.
	ASSERT_TRUE(world.manager->RemoveNodeArray(Name("gone_arr")));
	objects.ForEachObject(Obj::KillIfOrphan, world.manager);
	for (size_t i = 0; i < made.size(); ++i)
		EXPECT_EQ(made[i]->IsDead(), cases[i].killed) << cases[i].name;
}

// The node-array assets run that sweep over the pass's objects once an array has gone; without objects nothing is
// swept.
TEST(NodeArrayManager, AGoneArraysAssetsKillItsOrphans)
{
	NodeTest::CNodeWorld world;
	world.SetGlobal("gone_arr", "[{name = gone_node class = GameObject}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("gone_arr"), false, 0, 0, false));
	Obj::CTracker tracker;
	Obj::CGeneralManager objects{&tracker};
	auto* object = new Obj::CObject;
	object->SetID(Name("lamp"));
	object->SetNodeName(Name("gone_node"), world.manager);
	objects.RegisterObject(*object);

	// An empty objects callable must make the sweep do nothing instead of being called, which for
	// an empty std::function would throw.
	NodeAr::CreateNodeArrayAssets({.nodeArrays = *world.manager, .objects = {}})->MarkOrphanObjectsDead();
	// The lambda captures the manager by reference; assets is declared later and so is destroyed
	// before it.
	std::unique_ptr<Ass::INodeArrayAssets> assets = NodeAr::CreateNodeArrayAssets(
	    {.nodeArrays = *world.manager, .objects = [&objects]() -> Obj::CGeneralManager* { return &objects; }});
	assets->MarkOrphanObjectsDead();
	EXPECT_FALSE(object->IsDead()) << "its node is still loaded";
	// Removing and sweeping are separate calls, and the order matters: the sweep above, with the
	// array still registered, left the lamp alive.
	assets->RemoveNodeArray(Name("gone_arr"));
	assets->MarkOrphanObjectsDead();
	EXPECT_TRUE(object->IsDead());
}

} // namespace NodeArrayTests
