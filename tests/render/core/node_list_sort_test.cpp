// The node lists' ordering: equal keys under each routine, merging into a
// sorted list, appending, the sort job run through the job queue and the
// round robin of job groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/core/node_list_sort.h"

namespace NodeListSortTests
{

using Vyn::CNodeList;
using Vyn::SRenderNode;

// Nodes named by their index in a fixed pool.
struct Nodes
{
	explicit Nodes(std::vector<uint32_t> keys) : nodes(keys.size())
	{
		for (size_t i = 0; i < keys.size(); ++i)
			nodes[i].key = keys[i];
	}
	// Links nodes (by index) into a null-terminated chain; answers its first.
	SRenderNode* Chain(std::vector<int> order)
	{
		for (size_t i = 0; i < order.size(); ++i)
			nodes[order[i]].next = i + 1 < order.size() ? &nodes[order[i + 1]] : nullptr;
		return &nodes[order[0]];
	}
	std::vector<int> Sorted(const CNodeList& list) const
	{
		std::vector<int> order;
		for (const SRenderNode* node = list.GetFirstSorted(); node != nullptr; node = node->next)
			order.push_back(static_cast<int>(node - nodes.data()));
		return order;
	}
	std::vector<SRenderNode> nodes;
};

TEST(NodeListSort, EqualKeysUnderEachRoutine)
{
	// Pending nodes 0 then 1 with equal keys keep their order; a presorted
	// chain 0, 1 with equal keys is merged as 1, 0.
	{
		Nodes nodes({7, 7});
		CNodeList list;
		list.Init();
		list.AddPending(&nodes.nodes[0]);
		list.AddPending(&nodes.nodes[1]);
		list.SortAndMerge(nullptr);
		EXPECT_EQ(nodes.Sorted(list), (std::vector<int>{0, 1}));
		EXPECT_EQ(list.GetPendingCount(), 0u);
	}
	{
		Nodes nodes({7, 7});
		CNodeList list;
		list.Init();
		list.MergeSorted(nodes.Chain({0, 1}));
		EXPECT_EQ(nodes.Sorted(list), (std::vector<int>{1, 0}));
	}
}

TEST(NodeListSort, MergesIntoTheSortedListBeforeEqualKeys)
{
	Nodes nodes({1, 5, 9, 5, 0, 10, 4});
	CNodeList list;
	list.Init();
	list.SortAndMerge(nodes.Chain({0, 1, 2}));
	list.SortAndMerge(nodes.Chain({3, 4, 5, 6}));
	EXPECT_EQ(nodes.Sorted(list), (std::vector<int>{4, 0, 6, 3, 1, 2, 5}));
	EXPECT_EQ(list.GetSortedCount(), 7u);
	EXPECT_EQ(list.GetLastSorted(), &nodes.nodes[5]);
}

TEST(NodeListSort, AppendSortsTheChainButDoesNotMerge)
{
	Nodes nodes({5, 9, 3, 1});
	CNodeList list;
	list.Init();
	list.SortAndMerge(nodes.Chain({0, 1}));
	list.SortAndAppend(nodes.Chain({2, 3}));
	EXPECT_EQ(nodes.Sorted(list), (std::vector<int>{0, 1, 3, 2}));
}

TEST(NodeListSort, AChainThatIsNotAscendingIsMergedAsIfItWere)
{
	Nodes nodes({2, 8, 1});
	CNodeList list;
	list.Init();
	list.MergeSorted(nodes.Chain({0}));
	list.MergeSorted(nodes.Chain({1, 2}));
	EXPECT_EQ(nodes.Sorted(list), (std::vector<int>{0, 2, 1}));
}

TEST(NodeListSort, SortJobRunsAtOnceUnderTheListsGroup)
{
	Nodes nodes({3, 1, 2});
	std::vector<CNodeList> lists(9);
	for (CNodeList& list : lists)
		list.Init();
	int32_t nextGroup = 0;
	lists[0].AddPending(&nodes.nodes[0]);
	lists[0].AddPending(&nodes.nodes[1]);
	Vyn::SSortRequest request{&lists[0], lists[0].TakePending(), nullptr};
	Vyn::SubmitSortJob(request, nextGroup);
	EXPECT_EQ(nodes.Sorted(lists[0]), (std::vector<int>{1, 0}));

	Vyn::SSortRequest presorted{&lists[0], nullptr, nodes.Chain({2})};
	Vyn::SubmitSortJob(presorted, nextGroup);
	EXPECT_EQ(nodes.Sorted(lists[0]), (std::vector<int>{1, 2, 0}));
	EXPECT_EQ(lists[0].GetJobGroup(), 0);

	// Each list takes its group on its first sort; the ninth shares the
	// first one's.
	for (size_t i = 1; i < lists.size(); ++i)
	{
		Vyn::SSortRequest empty{&lists[i], nullptr, nullptr};
		Vyn::SubmitSortJob(empty, nextGroup);
	}
	EXPECT_EQ(lists[7].GetJobGroup(), 7);
	EXPECT_EQ(lists[8].GetJobGroup(), lists[0].GetJobGroup());
	lists[8].Release();
	EXPECT_EQ(lists[8].GetJobGroup(), -1);
}

} // namespace NodeListSortTests
