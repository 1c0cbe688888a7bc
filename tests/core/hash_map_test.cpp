/*
 * Pins down the map's order, lookup, erasure and ownership rules by filling small maps whose
 * bucket is the key modulo the bucket count. Key sets are picked to collide, so entries meet in
 * one chain and the walk order can be predicted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/hash_map.h"

namespace HashMapTests
{

using Entries = std::vector<std::pair<uint32_t, int>>;

// Flattens the map in iterator order, so one comparison checks both the contents and the order
// across buckets.
template <typename V> Entries Walk(const Core::CHashMap<V>& map)
{
	Entries entries;
	for (auto it = map.Begin(); it != map.End(); ++it)
		entries.emplace_back(it.Key(), it.Value());
	return entries;
}

TEST(CoreHashMap, BucketsRunInDescendingKeyOrderWithEqualKeysInInsertionOrder)
{
	Core::CHashMap<int> map(3);
	const std::pair<uint32_t, int> inserts[] = {{3, 1}, {9, 2}, {6, 3}, {9, 4}, {4, 5}, {0xFFFFFFFEu, 6}, {1, 7}};
	for (auto [key, value] : inserts)
		ASSERT_NE(map.Insert(key, value), map.End());
	EXPECT_EQ(map.GetSize(), 7u);
	// Bucket 0: 9, 9, 6, 3 (key mod 3); bucket 1: 4, 1; bucket 2: 0xFFFFFFFE.
	EXPECT_EQ(Walk(map), (Entries{{9, 2}, {9, 4}, {6, 3}, {3, 1}, {4, 5}, {1, 7}, {0xFFFFFFFEu, 6}}));

	EXPECT_EQ(*map.FindValue(9), 2) << "the first equal key";
	EXPECT_EQ(map.Lookup(4), 5);
	EXPECT_EQ(map.Lookup(12), 0) << "absent: a value-initialised value";
	EXPECT_EQ(map.FindValue(12), nullptr);
	EXPECT_EQ(map.Find(12), map.End());

	EXPECT_TRUE(map.EraseKey(9));
	EXPECT_EQ(*map.FindValue(9), 4);
	EXPECT_FALSE(map.EraseKey(12));
}

TEST(CoreHashMap, EraseReturnsTheNextEntryAcrossBuckets)
{
	Core::CHashMap<int> map(4);
	map.Insert(1, 10);
	map.Insert(2, 20);
	map.Insert(6, 60);
	// With 4 buckets, key 1 is alone in bucket 1 and bucket 2 holds 6 before 2, so erasing from
	// the front visits 1, 6, 2 and then the end.
	auto it = map.Find(1);
	it = map.Erase(it);
	ASSERT_NE(it, map.End());
	EXPECT_EQ(it.Key(), 6u) << "bucket 1 ended; bucket 2 starts with 6";
	it = map.Erase(it);
	EXPECT_EQ(it.Key(), 2u);
	it = map.Erase(it);
	EXPECT_EQ(it, map.End());
	EXPECT_TRUE(map.IsEmpty());
	EXPECT_EQ(map.Erase(map.End()), map.End());
}

// Adds one to the caller's counter when destroyed, which tells freeing a node apart from deleting
// the value it points to. The counter must outlive the object.
struct Owned
{
	explicit Owned(int& deaths) : deaths(deaths) {}
	~Owned() { ++deaths; }
	int& deaths;
};

TEST(CoreHashMap, EraseValueRemovesEveryEntryOfThePointer)
{
	int deaths = 0;
	Owned shared(deaths);
	Owned other(deaths);
	Core::CHashMap<Owned*> map(5);
	// All three keys are 1 modulo 5, so the matches are neighbours in one chain and removal has to
	// carry on correctly after each unlink.
	for (uint32_t key : {1u, 6u, 11u})
		map.Insert(key, &shared);
	map.Insert(2, &other);
	EXPECT_EQ(map.EraseValue(&shared), 3u);
	EXPECT_EQ(map.GetSize(), 1u);
	EXPECT_EQ(map.Lookup(2), &other);
	map.Clear();
	EXPECT_EQ(deaths, 0) << "clearing frees nodes, not values";
}

TEST(CoreHashMap, DeleteAllDeletesEachOwnedValue)
{
	int deaths = 0;
	Core::CHashMap<Owned*> map(7);
	map.Insert(1, new Owned(deaths));
	map.Insert(8, new Owned(deaths));
	// A null value is a legal entry; DeleteAll removes it without adding to the deaths.
	map.Insert(3, nullptr);
	map.DeleteAll();
	EXPECT_EQ(deaths, 2);
	EXPECT_TRUE(map.IsEmpty());
	EXPECT_EQ(map.Begin(), map.End());
}

TEST(CoreHashMap, AMapWithoutBucketsStoresNothing)
{
	Core::CHashMap<int> map(0);
	EXPECT_EQ(map.Insert(1, 1), map.End());
	EXPECT_EQ(map.FindValue(1), nullptr);
	EXPECT_EQ(map.Begin(), map.End());
}

} // namespace HashMapTests
