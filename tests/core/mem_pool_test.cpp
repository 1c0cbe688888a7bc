/*
 * Checks the fixed-size block pool directly, then the two layers that draw on it: prefixed blocks,
 * which find their way back from the block alone, and classes that take their objects from an
 * installed pool. Addresses are compared exactly, so the tests pin down the order in which blocks
 * go out. Releases that must be refused are followed by checks of the used count or of the next
 * blocks handed out, which a damaged free list would upset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem_alloc.h"
#include "core/mem_pool.h"
#include "log_capture.h"

namespace MemPoolTests
{

TEST(MemPool, BlocksComeInAddressOrderThenLastInFirstOut)
{
	Mem::CPool pool(24, 3, "three", 0, nullptr);
	auto* a = static_cast<uint8_t*>(pool.Alloc());
	auto* b = static_cast<uint8_t*>(pool.Alloc());
	auto* c = static_cast<uint8_t*>(pool.Alloc());
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(b, a + 24);
	EXPECT_EQ(c, b + 24);
	EXPECT_EQ(pool.Alloc(), nullptr) << "exhausted";
	EXPECT_EQ(pool.GetUsedCount(), 3);

	ASSERT_TRUE(pool.Free(b));
	EXPECT_EQ(pool.GetUsedCount(), 2);
	EXPECT_EQ(pool.Alloc(), b);
	// Freed in the order a, c, so the next two requests give c and then a. The used count dips to
	// 1 and returns to 3, while the peak stays at 3.
	ASSERT_TRUE(pool.Free(a));
	ASSERT_TRUE(pool.Free(c));
	EXPECT_EQ(pool.Alloc(), c) << "the last freed goes out first";
	EXPECT_EQ(pool.Alloc(), a);
	EXPECT_EQ(pool.GetPeakUsedCount(), 3);
	EXPECT_EQ(pool.GetUsedCount(), 3);
	EXPECT_TRUE(pool.OwnsBuffer());
}

TEST(MemPool, NamesAreCopiedWithinTheirBoundsOrReportedAsUnnamed)
{
	Mem::CPool unnamed(8, 1, nullptr, 1, nullptr);
	EXPECT_STREQ(unnamed.GetName(), "unnamed");
	EXPECT_EQ(unnamed.GetFlag(), 1);

	const std::string longName(100, 'n');
	Mem::CPool named(8, 1, longName.c_str(), 0, nullptr);
	// Of the 100 characters only the first 63 are kept; a longer name is cut, not refused.
	EXPECT_EQ(std::string(named.GetName()), longName.substr(0, 63));
}

TEST(MemPool, ACallersBufferIsUsedAndNotTakenOver)
{
	// Four blocks of 16 make 64 bytes, so buffer + 63 is the last address inside the pool and
	// buffer + 64 the first one outside.
	alignas(16) uint8_t buffer[4 * 16];
	std::memset(buffer, 0x11, sizeof buffer);
	{
		Mem::CPool pool(16, 4, "borrowed", 0, buffer);
		EXPECT_FALSE(pool.OwnsBuffer());
		EXPECT_EQ(pool.Alloc(), buffer);
		EXPECT_TRUE(pool.Contains(buffer + 63));
		EXPECT_FALSE(pool.Contains(buffer + 64));
	}
	EXPECT_EQ(buffer[63], 0x11) << "the pool left the caller's memory alone";
}

TEST(MemPool, ForeignBlocksAndSecondReleasesAreRefused)
{
	Mem::CPool pool(32, 4, "checked", 0, nullptr);
	Mem::CPool other(32, 4, "other", 0, nullptr);
	auto* a = static_cast<uint8_t*>(pool.Alloc());
	void* foreign = other.Alloc();
	int onStack = 0;

	EXPECT_FALSE(pool.Free(foreign));
	EXPECT_FALSE(pool.Free(&onStack));
	EXPECT_FALSE(pool.Free(a + 4)) << "not on a block boundary";
	// This address is a valid block boundary, so range and alignment checks let it through; the
	// pool must also know which blocks are handed out.
	EXPECT_FALSE(pool.Free(a + 32)) << "a block never handed out";
	EXPECT_FALSE(pool.Free(nullptr));
	EXPECT_EQ(pool.GetUsedCount(), 1);
	ASSERT_TRUE(pool.Free(a));
	EXPECT_FALSE(pool.Free(a)) << "released twice";
	EXPECT_EQ(pool.GetUsedCount(), 0);
	EXPECT_EQ(pool.Alloc(), a);
	// Had the second release been accepted, the same block would be in the free list twice and
	// would go out twice in a row.
	EXPECT_NE(pool.Alloc(), a) << "the free list was not corrupted";
}

// Every block of pools of several block sizes (not only powers of two) is released once, and an address just off
// any block boundary is refused: the block index must be exact all along a pool.
TEST(MemPool, EveryBlockIsFoundByItsAddress)
{
	for (const int size : {8, 24, 40, 100, 4095})
	{
		const int count = 300;
		const LogTest::CLogCapture refusals;
		Mem::CPool pool(size, count, "sized", 0, nullptr);
		std::vector<uint8_t*> blocks;
		for (int i = 0; i < count; ++i)
			blocks.push_back(static_cast<uint8_t*>(pool.Alloc()));
		ASSERT_EQ(pool.GetUsedCount(), count) << size;
		// Releases in reverse, trying two wrong addresses first: for size 24 these are offsets 1
		// and 23, the nearest ones on either side that still belong to the block.
		for (int i = count - 1; i >= 0; --i)
		{
			uint8_t* block = blocks[static_cast<size_t>(i)];
			EXPECT_FALSE(pool.Free(block + 1)) << size << " block " << i;
			EXPECT_FALSE(pool.Free(block + size - 1)) << size << " block " << i;
			ASSERT_TRUE(pool.Free(block)) << size << " block " << i;
			EXPECT_FALSE(pool.Free(block)) << size << " block " << i << " released twice";
		}
		EXPECT_EQ(pool.GetUsedCount(), 0) << size;
		// Three refusals per block: two off the boundary and one second release, so 900 log lines
		// for 300 blocks.
		EXPECT_EQ(refusals.Lines().size(), static_cast<size_t>(3 * count)) << "each refusal is reported";
	}
}

TEST(MemPool, DegenerateShapes)
{
	Mem::CPool tiny(1, 2, "tiny", 0, nullptr);
	EXPECT_EQ(tiny.GetBlockSize(), static_cast<int>(sizeof(void*))) << "a block must hold the link";
	auto* first = static_cast<uint8_t*>(tiny.Alloc());
	EXPECT_EQ(static_cast<uint8_t*>(tiny.Alloc()), first + sizeof(void*));

	// A count of zero or below gives a pool without blocks, whose Alloc answers null, instead of
	// an error.
	for (int count : {0, -3})
	{
		Mem::CPool empty(16, count, "empty", 0, nullptr);
		EXPECT_EQ(empty.GetBlockCount(), 0);
		EXPECT_EQ(empty.Alloc(), nullptr);
	}
}

struct Pooled : Mem::CPoolable<Pooled>
{
	int values[6];
	// The empty constructor leaves values untouched, so any zeros seen in a new object come from
	// the allocation and not from initialization.
	Pooled() {}
};

// A prefixed block goes back to where it came from, whichever that was: its pool, or the heap for a block made
// without one (a pool's block handed to the heap, or the reverse, would be a fault the sanitizers see).
TEST(MemPool, PrefixedBlocksGoBackWhereTheyCameFrom)
{
	constexpr size_t kObject = 40;
	// The pool's blocks must be sized through PrefixedBlockBytes, since each holds the prefix as
	// well as the object.
	Mem::CPool pool(static_cast<int>(Mem::PrefixedBlockBytes(kObject)), 2, "prefixed", 0, nullptr);
	void* first = Mem::NewPrefixedBlock(kObject, &pool);
	void* second = Mem::NewPrefixedBlock(kObject, &pool);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_TRUE(pool.Contains(first));
	EXPECT_EQ(Mem::NewPrefixedBlock(kObject, &pool), nullptr) << "every block in use";
	EXPECT_EQ(Mem::NewPrefixedBlock(kObject + 16, &pool), nullptr) << "too large for the blocks";

	void* heap = Mem::NewPrefixedBlock(kObject, nullptr);
	ASSERT_NE(heap, nullptr);
	EXPECT_FALSE(pool.Contains(heap));
	std::memset(heap, 0x5A, kObject);
	Mem::DeletePrefixedBlock(heap);

	Mem::DeletePrefixedBlock(first);
	EXPECT_EQ(pool.GetUsedCount(), 1);
	EXPECT_EQ(Mem::NewPrefixedBlock(kObject, &pool), first);
	Mem::DeletePrefixedBlock(first);
	Mem::DeletePrefixedBlock(second);
	Mem::DeletePrefixedBlock(nullptr);
	EXPECT_EQ(pool.GetUsedCount(), 0);
}

TEST(MemPool, PoolableClassesUseTheCurrentPoolAndFallBack)
{
	Mem::CPool first(sizeof(Pooled), 2, "first", 0, nullptr);
	Mem::CPool second(sizeof(Pooled), 2, "second", 0, nullptr);

	Pooled* unpooled = new Pooled; // no pool installed yet
	EXPECT_FALSE(first.Contains(unpooled));

	Pooled::SetPool(0, &first);
	Pooled::SetPool(1, &second);
	Pooled::SetCurrentPool(0);
	Pooled* a = new Pooled;
	// Dirties the object so that the zero check on its reused block below means something.
	std::memset(a->values, 0x7F, sizeof a->values);
	Pooled* b = new Pooled;
	Pooled* overflow = new Pooled;
	EXPECT_TRUE(first.Contains(a));
	EXPECT_TRUE(first.Contains(b));
	EXPECT_FALSE(first.Contains(overflow));
	EXPECT_EQ(first.GetUsedCount(), 2);

	Pooled::SetCurrentPool(1);
	Pooled* c = new Pooled;
	EXPECT_TRUE(second.Contains(c));
	delete a; // back to the first pool although the second is current
	EXPECT_EQ(first.GetUsedCount(), 1);
	Pooled::SetCurrentPool(0);
	Pooled* reused = new Pooled;
	EXPECT_EQ(reused, a);
	EXPECT_EQ(reused->values[0], 0) << "pooled objects start zeroed too";

	delete b;
	delete reused;
	delete c;
	delete overflow;
	delete unpooled;
	EXPECT_EQ(first.GetUsedCount(), 0);
	EXPECT_EQ(second.GetUsedCount(), 0);
	// The pools are local while the class keeps its pointers to them in static state. They must be
	// taken out before the test ends, after every object has been deleted, or a later new would
	// reach a destroyed pool.
	Pooled::SetCurrentPool(-1);
	Pooled::SetPool(0, nullptr);
	Pooled::SetPool(1, nullptr);
}

} // namespace MemPoolTests
