// The level-instance table: sorted lookups, refusals, and the purge of orphans and of everything.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "render/scene/level_instances.h"

namespace LevelInstancesTests
{

TEST(LevelInstances, AddsInNameOrderAndRefusesDuplicatesAndOverflow)
{
	Vyn::CLevelInstanceTable table(3);
	ASSERT_NE(table.Add(30, 1), nullptr);
	ASSERT_NE(table.Add(10, 2), nullptr);
	EXPECT_EQ(table.Add(10, 5), nullptr); // one instance a node
	ASSERT_NE(table.Add(20, 0), nullptr);
	EXPECT_EQ(table.Add(40, 1), nullptr); // full
	EXPECT_EQ(table.GetCount(), 3u);

	const struct
	{
		uint32_t node;
		uint8_t state;
	} cases[] = {{10, 2}, {20, 0}, {30, 1}, {5, 0}, {25, 0}, {99, 0}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.node);
		EXPECT_EQ(table.GetState(c.node), c.state);
	}
	EXPECT_EQ(table.Find(25), nullptr);
	EXPECT_EQ(table.Find(20)->node, 20u);
}

// Orphans go from the last entry to the first, each out of the BVS when registered; the rest keep their order and
// their records. Dropped records are reused by later adds.
TEST(LevelInstances, PurgeDropsOrphansOrEverythingAndReusesRecords)
{
	Vyn::CLevelInstanceTable table(8);
	for (uint32_t node : {1u, 2u, 3u, 4u})
		ASSERT_NE(table.Add(node, 1), nullptr);
	table.Find(2)->bvsId = 7;
	table.Find(2)->bvs = reinterpret_cast<Vyn::IBvsInstance*>(table.Find(2)); // any non-null registrant
	table.Find(4)->bvsId = -1;                                                // not registered: no removal
	const std::set<uint32_t> alive = {1, 3};
	std::vector<uint32_t> removed;
	const uint32_t dropped = table.Purge(
	    true, [&alive](uint32_t node) { return alive.count(node) != 0; },
	    [&removed](Vyn::SLevelInstance& instance) { removed.push_back(instance.node); });
	EXPECT_EQ(dropped, 2u);
	EXPECT_EQ(removed, std::vector<uint32_t>{2});
	EXPECT_EQ(table.GetCount(), 2u);
	EXPECT_EQ(table.GetFreeCount(), 2u);
	EXPECT_NE(table.Find(1), nullptr);
	EXPECT_NE(table.Find(3), nullptr);
	EXPECT_EQ(table.Find(2), nullptr);

	// A new add takes a free record, fresh (not registered).
	Vyn::SLevelInstance* reused = table.Add(9, 3);
	ASSERT_NE(reused, nullptr);
	EXPECT_EQ(reused->bvsId, -1);
	EXPECT_EQ(reused->bvs, nullptr);
	EXPECT_EQ(table.GetFreeCount(), 1u);

	EXPECT_EQ(table.Purge(false, nullptr, nullptr), 3u);
	EXPECT_EQ(table.GetCount(), 0u);
	EXPECT_EQ(table.GetState(1), 0);
}

} // namespace LevelInstancesTests
