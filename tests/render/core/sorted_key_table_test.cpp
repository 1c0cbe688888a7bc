// The sorted key table: key order (unsigned), duplicates kept or refused, the
// search, removal, and a full table refusing instead of writing past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/core/sorted_key_table.h"

namespace SortedKeyTableTests
{

// Reads the keys by index from 0 up to GetCount, so one vector comparison checks both the order
// and the count.
std::vector<uint32_t> Keys(const Vyn::CSortedKeyTable& table)
{
	std::vector<uint32_t> keys;
	for (int i = 0; i < table.GetCount(); ++i)
		keys.push_back(table[i].key);
	return keys;
}

TEST(SortedKeyTable, InsertsInUnsignedKeyOrder)
{
	struct Case
	{
		const char* name;
		bool duplicates;
		std::vector<uint32_t> inserted;
		std::vector<uint32_t> expected;
	};
	const Case cases[] = {
	    {"ascending from any order", false, {5, 1, 3}, {1, 3, 5}},
	    {"a stored key is not stored again", false, {5, 1, 3, 3}, {1, 3, 5}},
	    {"duplicates side by side", true, {5, 3, 1, 3}, {1, 3, 3, 5}},
	    {"unsigned comparison", false, {0x80000000u, 1}, {1, 0x80000000u}},
	};
	for (const Case& c : cases)
	{
		Vyn::CSortedKeyTable table(8, c.duplicates);
		// Insert answers true even for the second 3 that is not stored, so the answer alone does
		// not prove a key was added. The product wraps to 0 for 0x80000000, which is harmless as
		// only keys are compared here.
		for (uint32_t key : c.inserted)
			EXPECT_TRUE(table.Insert(key * 10, key)) << c.name;
		EXPECT_EQ(Keys(table), c.expected) << c.name;
	}
}

TEST(SortedKeyTable, RefusedDuplicateKeepsTheFirstValue)
{
	Vyn::CSortedKeyTable table(4, false);
	table.Insert(100, 3);
	table.Insert(200, 3);
	ASSERT_EQ(table.GetCount(), 1);
	EXPECT_EQ(table[0].value, 100u);
}

TEST(SortedKeyTable, FindsKeysAndAnswersMinusOneOtherwise)
{
	Vyn::CSortedKeyTable table(8, false);
	EXPECT_EQ(table.Find(3), -1);
	// The key is widened before 1 is added, so with 64-bit pointers 0xffffffff gives 0x100000000
	// rather than wrapping to 0.
	for (uint32_t key : {7u, 3u, 0xffffffffu, 0u})
		table.Insert(uintptr_t(key) + 1, key);
	for (uint32_t key : {0u, 3u, 7u, 0xffffffffu})
	{
		const int index = table.Find(key);
		// Stops the test before a -1 could be used as an index.
		ASSERT_GE(index, 0) << key;
		EXPECT_EQ(table[index].value, uintptr_t(key) + 1) << key;
	}
	EXPECT_EQ(table.Find(4), -1);
}

TEST(SortedKeyTable, FullTableRefusesAndStaysAsItWas)
{
	// Duplicates are allowed, so only the capacity of 2 can refuse key 3.
	Vyn::CSortedKeyTable table(2, true);
	EXPECT_TRUE(table.Insert(0, 5));
	EXPECT_TRUE(table.Insert(0, 1));
	EXPECT_FALSE(table.Insert(0, 3));
	EXPECT_EQ(Keys(table), (std::vector<uint32_t>{1, 5}));
}

TEST(SortedKeyTable, RemovalMovesTheRestDown)
{
	Vyn::CSortedKeyTable table(4, false);
	for (uint32_t key : {1u, 2u, 3u})
		table.Insert(0, key);
	table.RemoveAt(0);
	// Two entries remain, so index 5 is out of range and the call changes nothing.
	table.RemoveAt(5);
	EXPECT_EQ(Keys(table), (std::vector<uint32_t>{2, 3}));
	EXPECT_EQ(table.Find(3), 1);
}

} // namespace SortedKeyTableTests
