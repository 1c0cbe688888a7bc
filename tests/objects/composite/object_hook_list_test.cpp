// Object hook lists: which nodes become hooks and in what order, what each hook carries, clearing, and the
// optional transform of points.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../nodes/node_test_util.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/object_hook_list.h"

namespace ObjectHookListTests
{

using NodeTest::Name;

// Describes a node to build. Each part can be left out on its own, to show what a hook gets when
// its node lacks it.
struct SNode
{
	const char* nodeClass; // null: no "class"
	bool hasPos;
	bool createdAtStart;
};

constexpr SNode kHook{"ObjectHook", true, false};
constexpr SNode kOther{"LevelGeometry", true, true};

// The position is made from the index, so a hook's position tells which node it came from: node 5
// stands at (5, 10, -1).
Script::CStruct* MakeNode(const SNode& wanted, uint32_t index)
{
	auto* node = new Script::CStruct;
	if (wanted.nodeClass != nullptr)
		node->AddChecksum(Name("class"), Name(wanted.nodeClass));
	if (wanted.hasPos)
		node->AddVector(Name("pos"), static_cast<float>(index), 2.0f * static_cast<float>(index), -1.0f);
	// The flag is a checksum without a name: the name is 0 and the value says what is set.
	if (wanted.createdAtStart)
		node->AddChecksum(0, Name("CreatedAtStart"));
	return node;
}

// An empty list leaves the array as constructed, without size or type. The assertion ends just
// this function, so the caller carries on after a failure.
void Fill(Script::CArray* array, const std::vector<SNode>& nodes)
{
	if (nodes.empty())
		return;
	ASSERT_TRUE(array->SetSizeAndType(static_cast<uint32_t>(nodes.size()), Script::ESymbolType::Structure));
	for (uint32_t i = 0; i < nodes.size(); ++i)
		array->SetStructure(i, MakeNode(nodes[i], i));
}

struct SHookSeen
{
	uint16_t index;
	bool createdAtStart;
	Mth::Vector position;
};

// Copies the list from its head, so the result has the list's own order, and checks on the way
// that each hook's flag is 0.
std::vector<SHookSeen> Hooks(const Obj::CObjectHookList& list)
{
	std::vector<SHookSeen> seen;
	for (const Obj::CObjectHook* hook = list.GetHooks(); hook != nullptr; hook = hook->next)
	{
		EXPECT_EQ(hook->flag, 0);
		seen.push_back({hook->nodeIndex, hook->createdAtStart != 0, hook->position});
	}
	return seen;
}

// The last hook node of the array comes first in the list. A node without a class, or with a
// different one, is skipped but still counts in the index, which is why the hooks at 2, 5 and 9
// keep those numbers.
TEST(ObjectHookList, BuildTakesHookNodesInReverseArrayOrder)
{
	// Without a "pos" the node still becomes a hook, placed at the origin with w 1.
	const SNode hookNoPos{"ObjectHook", false, false};
	const SNode hookAtStart{"ObjectHook", true, true};
	const SNode noClass{nullptr, true, true};
	struct SCase
	{
		const char* title;
		std::vector<SNode> nodes;
		std::vector<SHookSeen> hooks;
	};
	const SCase cases[] = {
	    {"empty array", {}, {}},
	    {"no hook nodes", {kOther, noClass, kOther}, {}},
	    {"one element held in place", {kHook}, {{0, false, {0, 0, -1, 1}}}},
	    {"hooks of nodes 2, 5, 9",
	     {kOther, kOther, kHook, kOther, noClass, kHook, kOther, kOther, kOther, kHook},
	     {{9, false, {9, 18, -1, 1}}, {5, false, {5, 10, -1, 1}}, {2, false, {2, 4, -1, 1}}}},
	    {"no pos and created at start", {hookNoPos, hookAtStart}, {{1, true, {1, 2, -1, 1}}, {0, false, {0, 0, 0, 1}}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		NodeTest::CNodeWorld world;
		Script::CArray array;
		Fill(&array, c.nodes);
		Obj::CObjectHookList list;
		list.BuildFromNodeArray(&array);
		// The array is remembered even when it yields no hooks.
		EXPECT_EQ(list.GetNodeArray(), &array);
		const std::vector<SHookSeen> seen = Hooks(list);
		ASSERT_EQ(seen.size(), c.hooks.size());
		for (size_t i = 0; i < seen.size(); ++i)
		{
			EXPECT_EQ(seen[i].index, c.hooks[i].index) << i;
			EXPECT_EQ(seen[i].createdAtStart, c.hooks[i].createdAtStart) << i;
			EXPECT_EQ(seen[i].position, c.hooks[i].position) << i;
		}
	}
}

TEST(ObjectHookList, BuildAddsToTheListAndClearForgetsEverything)
{
	NodeTest::CNodeWorld world;
	Script::CArray first;
	Fill(&first, {kHook, kOther});
	Script::CArray second;
	Fill(&second, {kOther, kHook});
	Obj::CObjectHookList list;
	EXPECT_EQ(list.GetHooks(), nullptr);
	EXPECT_FALSE(list.HasTransform());
	EXPECT_EQ(list.GetNodeArray(), nullptr);

	list.BuildFromNodeArray(&first);
	list.BuildFromNodeArray(&second);
	// The list keeps hooks from both arrays but remembers just the latest one. The older hook's
	// index 0 belongs to the first array and must not be looked up in this one.
	EXPECT_EQ(list.GetNodeArray(), &second);
	ASSERT_EQ(Hooks(list).size(), 2u);
	// The second build's hook goes in front of the one already there.
	EXPECT_EQ(Hooks(list)[0].index, 1);
	EXPECT_EQ(Hooks(list)[1].index, 0);

	const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	// Even an identity matrix counts as a transform, so Clear has something to remove here.
	list.SetTransform(identity);
	list.Clear();
	EXPECT_EQ(list.GetHooks(), nullptr);
	EXPECT_EQ(list.GetNodeArray(), nullptr);
	EXPECT_FALSE(list.HasTransform());

	// A null array is remembered as none and adds nothing; clearing an empty list is harmless.
	list.BuildFromNodeArray(nullptr);
	list.Clear();
	EXPECT_EQ(list.GetHooks(), nullptr);
}

// A matrix holds its rows one after the other, with the translation in the last, so w scales the
// translation. For (1, 0, 0, 1) and the counting matrix the result is the first row plus the last:
// 1 + 13 = 14, 2 + 14 = 16, 3 + 15 = 18, 4 + 16 = 20. A column vector would give 5, 13, 21, 29.
TEST(ObjectHookList, TransformPointUsesThePointAsARowVector)
{
	const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
	// Rows (1, 2, 3, 4), (5, 6, 7, 8), ...: a column-vector product would give different numbers.
	const float counting[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
	struct SCase
	{
		const char* title;
		const float* matrix; // null: no transform set
		float point[4];
		float expected[4];
	};
	const SCase cases[] = {
	    {"no transform", nullptr, {1, 2, 3, 0.5f}, {1, 2, 3, 0.5f}},
	    {"identity", identity, {1, 2, 3, 0.5f}, {1, 2, 3, 0.5f}},
	    {"translation with w 1", translate, {1, 2, 3, 1}, {11, 22, 33, 1}},
	    {"translation ignored with w 0", translate, {1, 2, 3, 0}, {1, 2, 3, 0}},
	    {"row vector times matrix", counting, {1, 0, 0, 1}, {14, 16, 18, 20}},
	    {"row vector times matrix, mixed", counting, {1, 1, 1, 0}, {15, 18, 21, 24}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		Obj::CObjectHookList list;
		if (c.matrix != nullptr)
			list.SetTransform(c.matrix);
		// No case expects -7, so a component that TransformPoint leaves unwritten shows up.
		// Without a transform the point must still be copied to the output.
		float out[4] = {-7, -7, -7, -7};
		list.TransformPoint(out, c.point);
		for (int j = 0; j < 4; ++j)
			EXPECT_FLOAT_EQ(out[j], c.expected[j]) << j;
	}
}

} // namespace ObjectHookListTests
