// The schedule's node pool (index reuse, growth, refusal when full) and its checksum maps (bucket order).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "objects/model/checksum_map.h"
#include "objects/model/node_pool.h"

namespace NodePoolTests
{

// Free nodes form a stack that ends at the high-water mark: a take uses the free head, and a take
// made with the head at the mark raises both. After 1 and then 0 are given back the head is 0, so
// the next takes yield 0 and 1; the head then equals the mark, 3, and the following take yields
// the fresh index 3 and moves both to 4.
TEST(NodePool, TakesTheLastReturnedNodeFirst)
{
	// Each step: 'T' takes a node (expecting the index), 'G' gives the index back; then the header.
	struct SStep
	{
		char op;
		uint16_t index;
		uint16_t freeHead;
		uint16_t highWater;
	};
	const std::vector<SStep> steps = {
	    {'T', 0, 1, 1}, {'T', 1, 2, 2}, {'T', 2, 3, 3}, {'G', 1, 1, 3}, {'G', 0, 0, 3},
	    {'T', 0, 1, 3}, {'T', 1, 3, 3}, {'T', 3, 4, 4}, {'G', 2, 2, 4}, {'T', 2, 4, 4},
	};
	Core::CNodePool pool(24, 2, 100, "test");
	for (size_t i = 0; i < steps.size(); ++i)
	{
		const SStep& step = steps[i];
		if (step.op == 'T')
			EXPECT_EQ(pool.Take(), step.index) << "step " << i;
		else
			pool.Give(step.index);
		EXPECT_EQ(pool.GetFreeHead(), step.freeHead) << "step " << i;
		EXPECT_EQ(pool.GetHighWater(), step.highWater) << "step " << i;
	}
	// Seven takes less three returns; indices 0 to 3 are all held here, so each can be given back
	// once.
	EXPECT_EQ(pool.GetUsedCount(), 4u);
	for (uint16_t index = 0; index < 4; ++index)
		pool.Give(index);
}

TEST(NodePool, GrowsWithoutMovingNodesAndRefusesBeyondItsLimit)
{
	LogTest::CLogCapture log;
	Core::CNodePool pool(sizeof(uint64_t), 3, 7, "small");
	std::vector<uint64_t*> nodes;
	for (uint64_t i = 0; i < 7; ++i)
	{
		uint64_t* node = pool.Make<uint64_t>(i * 11);
		ASSERT_NE(node, nullptr);
		nodes.push_back(node);
	}
	// Read back only when all seven exist, so the pointers handed out first have lived through the
	// pool's growth.
	for (uint64_t i = 0; i < nodes.size(); ++i)
	{
		EXPECT_EQ(*nodes[i], i * 11) << "a later block moved node " << i;
		EXPECT_EQ(pool.IndexOf(nodes[i]), i);
	}
	EXPECT_EQ(pool.Make<uint64_t>(99u), nullptr);
	EXPECT_EQ(pool.Take(), Core::CNodePool::kNoNode);
	EXPECT_TRUE(log.Contains("node pool small is full (7 nodes)"));
	// Node 4 is the sole free one in a full pool, so the next node must land on its address.
	// nodes[4] then points at a live node again, and the last loop destroys each node exactly
	// once.
	pool.Destroy(nodes[4]);
	uint64_t* again = pool.Make<uint64_t>(5u);
	EXPECT_EQ(again, nodes[4]);
	for (uint64_t* node : nodes)
		pool.Destroy(node);
	EXPECT_EQ(pool.GetUsedCount(), 0u);
}

TEST(NodePool, NoPoolHoldsMoreThanSixteenBitIndicesReach)
{
	Core::CNodePool pool(2, 4096, 1000000, "wide");
	EXPECT_EQ(pool.GetMaxNodes(), 0xFFFFu);
}

std::string Keys(const Obj::CChecksumMap<int>& map, uint32_t bucket)
{
	std::string text;
	for (uint32_t key : map.BucketKeys(bucket))
		text += std::to_string(key) + " ";
	return text;
}

TEST(ChecksumMap, BucketsKeepDescendingKeysAndEqualKeysInInsertionOrder)
{
	Obj::CChecksumMap<int> map(13, 4, "test map");
	// 2, 15, 28 and a key above 2^31 share bucket 2, which the unsigned order puts first; 0xFFFFFFF1 is in bucket 7.
	const uint32_t bigInBucket2 = 13u * 165191050u + 2u;
	for (auto [key, value] :
	     std::vector<std::pair<uint32_t, int>>{{15, 1}, {2, 2}, {bigInBucket2, 3}, {28, 4}, {15, 5}, {0xFFFFFFF1u, 6}})
		ASSERT_TRUE(map.Insert(key, value));
	EXPECT_EQ(Keys(map, 2), std::to_string(bigInBucket2) + " 28 15 15 2 ");
	EXPECT_EQ(*map.Find(15), 1) << "the first entry of equal keys answers";
	EXPECT_EQ(*map.Find(0xFFFFFFF1u), 6);
	EXPECT_EQ(map.Find(41), nullptr);

	// 41 leaves 2 modulo 13, so the search goes through a filled bucket and must not take a
	// neighbour for it.
	EXPECT_FALSE(map.Erase(41)) << "a key that is absent from its bucket";
	// Of the two entries under 15 the earlier one goes, which is why Find changes from 1 to 5.
	EXPECT_TRUE(map.Erase(15));
	EXPECT_EQ(*map.Find(15), 5);
	EXPECT_EQ(Keys(map, 2), std::to_string(bigInBucket2) + " 28 15 2 ");
	EXPECT_EQ(map.GetSize(), 5u);
	map.Clear();
	EXPECT_EQ(map.GetSize(), 0u);
	EXPECT_EQ(Keys(map, 2), "");
}

} // namespace NodePoolTests
