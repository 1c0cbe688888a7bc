/*
 * Exercises two list families. In Lst, the caller owns the nodes, each pointing at an item, and a
 * head only links them, so the tests concentrate on lifetimes: a node or a head may go away first,
 * and a node is in one list at a time. Core::list holds plain values and is used through iterators
 * like a standard container. Most Lst checks compare the ids collected by a full walk with the
 * expected order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/list_plain.h"

namespace ListTests
{

struct Item
{
	int id;
};

std::vector<int> Walk(const Lst::Head<Item>& head)
{
	std::vector<int> ids;
	Lst::Search<Item> search;
	for (Item* item = search.FirstItem(head); item != nullptr; item = search.NextItem())
		ids.push_back(item->id);
	return ids;
}

TEST(LstList, PriorityInsertionPutsHigherFirstAndNewAheadOfEqual)
{
	Item a{1}, b{2}, c{3}, d{4};
	Lst::Node<Item> na(&a, 5), nb(&b, 10), nc(&c, 5), nd(&d, 0);
	Lst::Head<Item> head;
	for (auto* node : {&na, &nb, &nc, &nd})
		head.AddNode(node);
	EXPECT_EQ(Walk(head), (std::vector<int>{2, 3, 1, 4})) << "10, the second 5, the first 5, 0";
	EXPECT_EQ(head.CountItems(), 4);
	EXPECT_EQ(head.FirstItem(), &b);
	EXPECT_EQ(head.LastItem(), &d);
}

TEST(LstList, EmptyHeadWalksNothingAndNodesStartSelfLinked)
{
	Lst::Head<Item> head;
	EXPECT_TRUE(head.IsEmpty());
	EXPECT_EQ(head.FirstItem(), nullptr);
	EXPECT_TRUE(Walk(head).empty());

	Item a{1};
	Lst::Node<Item> node(&a);
	EXPECT_FALSE(node.InList());
	// A node in no list is linked to itself, so unlinking it changes nothing but itself.
	node.Remove(); // harmless when in no list
	head.AddToTail(&node);
	EXPECT_TRUE(node.InList());
	node.Remove();
	EXPECT_FALSE(node.InList());
	EXPECT_TRUE(head.IsEmpty());
}

TEST(LstList, AddingANodeThatIsInAnotherListMovesIt)
{
	Item a{1}, b{2};
	Lst::Node<Item> na(&a, 1), nb(&b, 2);
	Lst::Head<Item> first, second;
	first.AddNode(&na);
	first.AddNode(&nb);
	second.AddNode(&na);
	EXPECT_EQ(Walk(first), (std::vector<int>{2}));
	EXPECT_EQ(Walk(second), (std::vector<int>{1}));
	second.AddNode(&na); // again into the same list: still one entry
	EXPECT_EQ(second.CountItems(), 1);
}

TEST(LstList, DestroyingNodesAndHeadsUnlinksThem)
{
	Item a{1}, b{2};
	// Declared outside the block so that it outlives the head, while the temporary node below dies
	// before it.
	Lst::Node<Item> kept(&a);
	{
		Lst::Head<Item> head;
		head.AddToTail(&kept);
		{
			Lst::Node<Item> temporary(&b);
			head.AddToHead(&temporary);
			EXPECT_EQ(head.CountItems(), 2);
		}
		EXPECT_EQ(Walk(head), (std::vector<int>{1}));
	}
	// The head went away while the node was still in it.
	EXPECT_FALSE(kept.InList());
	// Would touch the destroyed head if the head had not detached its nodes on the way out.
	kept.Remove();
}

TEST(LstList, SearchSurvivesRemovalOfTheReturnedItemAndStopsAtADetachedNext)
{
	Item items[4] = {{0}, {1}, {2}, {3}};
	std::vector<Lst::Node<Item>*> nodes;
	Lst::Head<Item> head;
	for (Item& item : items)
	{
		nodes.push_back(new Lst::Node<Item>(&item));
		head.AddToTail(nodes.back());
	}
	Lst::Search<Item> search;
	std::vector<int> seen;
	// The search steps to the next node before it returns an item. Removing item 0 is therefore
	// harmless, but removing node 2 while item 1 is being handled leaves the search on a detached
	// node, and the walk ends without reaching 3, which is still in the list.
	for (Item* item = search.FirstItem(head); item != nullptr; item = search.NextItem())
	{
		seen.push_back(item->id);
		if (item->id == 0)
			nodes[0]->Remove(); // the item just returned
		if (item->id == 1)
			nodes[2]->Remove(); // the cursor's next node
	}
	EXPECT_EQ(seen, (std::vector<int>{0, 1}));
	EXPECT_EQ(Walk(head), (std::vector<int>{1, 3}));
	// Nodes 1 and 3 are still linked here; their destructors take them out, which is what empties
	// the head.
	for (auto* node : nodes)
		delete node;
	EXPECT_TRUE(head.IsEmpty());
}

TEST(CoreList, KeepsOrderErasesAndClears)
{
	Core::list<int> values;
	EXPECT_TRUE(values.empty());
	ASSERT_TRUE(values.push_back(2));
	ASSERT_TRUE(values.push_back(3));
	ASSERT_TRUE(values.push_front(1));
	EXPECT_EQ(values.size(), 3u);
	EXPECT_EQ(values.front(), 1);
	EXPECT_EQ(values.back(), 3);

	auto it = values.begin();
	++it;
	// erase returns the position after the erased value, so the iterator stays usable: 2 goes and
	// it points at 3.
	it = values.erase(it);
	EXPECT_EQ(*it, 3);
	EXPECT_EQ(values.erase(values.end()), values.end()) << "the end node is never erased";
	std::vector<int> seen(values.begin(), values.end());
	EXPECT_EQ(seen, (std::vector<int>{1, 3}));

	EXPECT_TRUE(values.remove_first(3));
	// The result tells whether a value was found, so the second try reports false.
	EXPECT_FALSE(values.remove_first(3));
	values.Clear();
	EXPECT_TRUE(values.empty());
	EXPECT_EQ(values.size(), 0u);
	EXPECT_EQ(values.begin(), values.end());
	ASSERT_TRUE(values.push_back(7)); // usable after clearing
	EXPECT_EQ(values.front(), 7);
}

TEST(CoreList, CListIsTheSameClass)
{
	Core::CList<> names;
	ASSERT_TRUE(names.push_back(0x1234u));
	const Core::list<uint32_t>& same = names;
	EXPECT_EQ(*same.begin(), 0x1234u);
}

} // namespace ListTests
