/*
 * Checks a hash table that keeps the first item of a bucket in the bucket array and chains further
 * ones, which are drawn from numbered pools. Items in use per pool serve as the measure: they show
 * when a key was chained, which pool paid for it and whether it was returned. The fixture creates
 * the pools before a test and releases them after it, so a table has to be destroyed or emptied by
 * then.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/hash_table.h"
#include "core/mem_pool.h"

namespace HashTableTests
{

int gValues[8];
// Gives distinct addresses to use as opaque values; the integers behind them are not read. The
// index must stay within 0 to 7, hence the modulo 8 in the loops below.
void* V(int i) { return &gValues[i]; }

// A missing pool gives -1, which cannot be confused with the 0 of an idle pool.
int UsedIn(int pool)
{
	Mem::CPool* p = Lst::GetHashItemPool(pool);
	return p != nullptr ? p->GetUsedCount() : -1;
}

// Pools 0 and 1 exist for the test; both must be idle again at the end,
// which also shows every chained item found its way home.
class HashTableWithPools : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(Lst::InitHashItemPool(0, 8));
		ASSERT_TRUE(Lst::InitHashItemPool(1, 8));
	}
	void TearDown() override
	{
		// Release fails while an item is out. Tables local to a test body are destroyed before
		// this runs, so a failure here means an item was not returned.
		EXPECT_TRUE(Lst::ReleaseHashItemPool(0));
		EXPECT_TRUE(Lst::ReleaseHashItemPool(1));
	}
};

TEST_F(HashTableWithPools, KeysSharingABucketChainAndStayFindable)
{
	// Four bits give 16 buckets chosen by the low bits of the key, so 0x10, 0x20 and 0x30 all fall
	// into bucket 0.
	Lst::HashTable table(4);
	EXPECT_EQ(table.GetBucketCount(), 16u);
	ASSERT_TRUE(table.PutItem(0x10, V(1)));
	ASSERT_TRUE(table.PutItem(0x20, V(2)));
	EXPECT_EQ(UsedIn(0), 1) << "the second key of bucket 0 is chained";
	EXPECT_EQ(table.GetItem(0x10), V(1));
	EXPECT_EQ(table.GetItem(0x20), V(2));
	EXPECT_EQ(table.GetItem(0x30), nullptr);

	EXPECT_EQ(table.Remove(0x10), V(1)) << "the bucket item is emptied in place";
	EXPECT_EQ(table.GetItem(0x20), V(2)) << "its chain is kept";
	EXPECT_EQ(table.GetSize(), 1u);
	// Preset to the opposite of the expected result, so the check fails if Remove leaves the flag
	// alone.
	bool removed = true;
	EXPECT_EQ(table.Remove(0x10, &removed), nullptr);
	EXPECT_FALSE(removed);
	EXPECT_EQ(table.Remove(0x20, &removed), V(2));
	EXPECT_TRUE(removed);
	EXPECT_EQ(UsedIn(0), 0);
}

TEST_F(HashTableWithPools, DuplicateKeysAreTwoEntries)
{
	Lst::HashTable table(2);
	ASSERT_TRUE(table.PutItem(7, V(1)));
	ASSERT_TRUE(table.PutItem(7, V(2)));
	EXPECT_EQ(table.GetSize(), 2u);
	EXPECT_EQ(table.GetItem(7), V(1)) << "the entry nearer the bucket";
	EXPECT_EQ(table.Remove(7), V(1));
	EXPECT_EQ(table.GetItem(7), V(2));
	EXPECT_EQ(table.Remove(7), V(2));
	EXPECT_EQ(table.GetItem(7), nullptr);
	EXPECT_EQ(table.GetSize(), 0u);
}

TEST_F(HashTableWithPools, NullValuesCountOnlyWithAllowNull)
{
	Lst::HashTable table(3);
	ASSERT_TRUE(table.PutItem(5, nullptr));
	EXPECT_FALSE(table.FindItem(5));
	// The entry is stored and counted, but while nulls are not allowed it can be neither found nor
	// removed, so the size stays 1.
	EXPECT_EQ(table.Remove(5), nullptr);
	EXPECT_EQ(table.GetSize(), 1u);

	table.SetAllowNull(true);
	// Starts non-null so that the null written by FindItem can be seen.
	void* value = V(0);
	EXPECT_TRUE(table.FindItem(5, &value));
	EXPECT_EQ(value, nullptr);
	EXPECT_EQ(table.GetItem(5), nullptr) << "found, and reads the same as absent";
	bool removed = false;
	table.Remove(5, &removed);
	EXPECT_TRUE(removed);
	EXPECT_EQ(table.GetSize(), 0u);

	EXPECT_FALSE(table.PutItem(0, nullptr)) << "the pair that marks an empty bucket item";
	EXPECT_FALSE(table.FindItem(0)) << "an empty bucket item is no entry";
	EXPECT_TRUE(table.PutItem(0, V(3)));
	EXPECT_EQ(table.GetItem(0), V(3));
}

TEST_F(HashTableWithPools, ChainedItemsGoBackToThePoolTheyCameFrom)
{
	{
		// One bit gives two buckets and the keys are even, so all go to bucket 0: key 2 sits in
		// the bucket itself, 4 and 6 take items from pool 1, and 8 takes one from pool 0.
		Lst::HashTable table(1);
		ASSERT_TRUE(table.PutItem(2, V(0), 0));
		ASSERT_TRUE(table.PutItem(4, V(1), 1));
		ASSERT_TRUE(table.PutItem(6, V(2), 1));
		ASSERT_TRUE(table.PutItem(8, V(3), 0));
		EXPECT_EQ(UsedIn(0), 1);
		EXPECT_EQ(UsedIn(1), 2);

		EXPECT_EQ(table.Remove(6), V(2));
		EXPECT_EQ(UsedIn(1), 1);
		EXPECT_EQ(UsedIn(0), 1) << "pool 0 did not receive pool 1's item";

		// One call has to sort a mixed chain: at this point 8 belongs to pool 0 and 4 to pool 1.
		table.FlushAllItems();
		EXPECT_EQ(table.GetSize(), 0u);
		EXPECT_EQ(UsedIn(0), 0);
		EXPECT_EQ(UsedIn(1), 0);
		for (uint32_t key : {2u, 4u, 6u, 8u})
			EXPECT_EQ(table.GetItem(key), nullptr);

		// Usable after a flush; the destructor returns what is left.
		ASSERT_TRUE(table.PutItem(2, V(0), 1));
		ASSERT_TRUE(table.PutItem(4, V(1), 1));
		EXPECT_EQ(UsedIn(1), 1);
	}
	EXPECT_EQ(UsedIn(1), 0);
}

TEST_F(HashTableWithPools, ItemsBeyondThePoolAndForOtherIndicesAreWholeItems)
{
	// Key 1 fills the bucket item, 2 to 9 use up the eight items of pool 0, and 10 to 12 name
	// index 5, which has no pool.
	Lst::HashTable table(0); // one bucket: every further key is chained
	for (int i = 1; i <= 12; ++i)
		ASSERT_TRUE(table.PutItem(static_cast<uint32_t>(i), V(i % 8), i > 9 ? 5 : 0));
	EXPECT_EQ(UsedIn(0), 8) << "exhausted; the rest came from the entry points";
	for (int i = 1; i <= 12; ++i)
		EXPECT_EQ(table.GetItem(static_cast<uint32_t>(i)), V(i % 8)) << i;

	Lst::HashItem* item = Lst::NewHashItem(-3);
	ASSERT_NE(item, nullptr);
	EXPECT_EQ(item->key, 0u);
	EXPECT_EQ(item->next, nullptr);
	// Overwrites every member and links the item to itself, so freeing it must not depend on the
	// key or follow the chain.
	item->key = ~uint64_t(0);
	item->value = V(1);
	item->next = item;
	Lst::FreeHashItem(-3, item);
}

TEST_F(HashTableWithPools, PoolsAreCreatedOnceAndKeptWhileInUse)
{
	EXPECT_FALSE(Lst::InitHashItemPool(0, 8)) << "already there";
	EXPECT_FALSE(Lst::InitHashItemPool(2, 8));
	EXPECT_EQ(Lst::GetHashItemPool(2), nullptr);
	EXPECT_STREQ(Lst::GetHashItemPool(0)->GetName(), "HashItem");

	Lst::HashItem* item = Lst::NewHashItem(1);
	EXPECT_TRUE(Lst::GetHashItemPool(1)->Contains(item));
	EXPECT_FALSE(Lst::ReleaseHashItemPool(1)) << "an item is still out";
	Lst::FreeHashItem(0, item); // the wrong index still finds the right pool
	EXPECT_EQ(UsedIn(0), 0);
	EXPECT_EQ(UsedIn(1), 0);
}

TEST_F(HashTableWithPools, IterationVisitsEveryEntryAndToleratesRemoval)
{
	// Bits 2: keys 1, 5 and 9 share bucket 1 (chain 1, 9, 5); 3 and 7 share
	// bucket 3.
	Lst::HashTable table(2);
	// A chained key goes directly behind the bucket item, which is why 9 comes before the older 5.
	for (uint32_t key : {1u, 5u, 9u, 2u, 3u, 7u})
		ASSERT_TRUE(table.PutItem(key, V(key % 8)));
	table.Remove(1); // an empty bucket item with a chain behind it

	std::vector<uint32_t> seen;
	uint32_t key = 0;
	void* value = nullptr;
	table.IterateStart();
	while (table.IterateNext(&key, &value))
	{
		EXPECT_EQ(value, V(key % 8));
		seen.push_back(key);
		// Removing 5 here frees the item the walk would step to next, so the iteration must not be
		// left holding it. Key 5 is then missing from the result.
		if (key == 9)
		{
			EXPECT_EQ(table.Remove(5), V(5)) << "the cursor's next item";
		}
	}
	EXPECT_EQ(seen, (std::vector<uint32_t>{9, 2, 3, 7}));
	EXPECT_FALSE(table.IterateNext(&key, &value)) << "stays at the end";

	table.IterateStart();
	seen.clear();
	while (table.IterateNext(&key, nullptr))
		seen.push_back(key);
	EXPECT_EQ(seen, (std::vector<uint32_t>{9, 2, 3, 7}));
}

TEST(HashTable, WithoutBucketsNothingIsStoredOrFound)
{
	// One bit above the limit leaves the table without buckets; every operation must still return
	// normally.
	Lst::HashTable table(Lst::HashTable::kMaxBits + 1);
	EXPECT_FALSE(table.HasBuckets());
	EXPECT_FALSE(table.PutItem(1, V(1)));
	EXPECT_EQ(table.GetSize(), 0u);
	EXPECT_EQ(table.GetItem(1), nullptr);
	EXPECT_EQ(table.Remove(1), nullptr);
	table.FlushAllItems();
	table.IterateStart();
	uint32_t key = 0;
	EXPECT_FALSE(table.IterateNext(&key, nullptr));
}

TEST(HashTable, CallerStorageIsUsedAndKept)
{
	// Declared outside the inner scope because the table works in this memory until its destructor
	// has run. Three bits need room for eight items.
	alignas(16) unsigned char storage[Lst::HashTable::StorageBytes(3)];
	{
		Lst::HashTable table(3, reinterpret_cast<Lst::HashItem*>(storage));
		EXPECT_TRUE(table.UsesCallerStorage());
		ASSERT_TRUE(table.PutItem(0x11, V(1)));
		ASSERT_TRUE(table.PutItem(0x19, V(2))); // chained: no pool, so the entry points
		// 0x11 modulo 8 is 1, so the first key must appear in the second item of the caller's
		// array.
		EXPECT_EQ(reinterpret_cast<Lst::HashItem*>(storage)[1].key, 0x11u);
		EXPECT_EQ(table.GetItem(0x19), V(2));
	}
}

TEST_F(HashTableWithPools, AddressKeysKeepAllTheirBitsAndSpreadOverBuckets)
{
	Lst::HashTable64 table(4);
	const uint64_t low = 0x0000000012345670ull;
	// Differs from the other key only above bit 31, so cutting keys to 32 bits would merge the two
	// entries.
	const uint64_t high = 0x0000700012345670ull; // the same low 32 bits
	ASSERT_TRUE(table.PutItem(low, V(1)));
	ASSERT_TRUE(table.PutItem(high, V(2)));
	EXPECT_EQ(table.GetItem(low), V(1));
	EXPECT_EQ(table.GetItem(high), V(2));
	EXPECT_EQ(table.Remove(high), V(2));
	EXPECT_EQ(table.GetItem(high), nullptr);
	EXPECT_EQ(table.GetItem(low), V(1));
	table.FlushAllItems();

	// 16-byte aligned addresses would all land in bucket 0 under a low-bits
	// rule (15 chained items); the mix spreads them.
	alignas(16) static unsigned char objects[16][16];
	for (auto& object : objects)
		ASSERT_TRUE(table.PutItem(Lst::HashTable64::KeyOf(object), object));
	for (auto& object : objects)
		EXPECT_EQ(table.GetItem(Lst::HashTable64::KeyOf(object)), object);
	// The pool holds 8 items, so a reading below 8 also proves it did not run out and hide further
	// chained items elsewhere.
	EXPECT_LT(UsedIn(0), 8);
	uint64_t key = 0;
	int entries = 0;
	table.IterateStart();
	while (table.IterateNext(&key, nullptr))
		++entries;
	EXPECT_EQ(entries, 16);
}

} // namespace HashTableTests
