// The block pool: the bin a request lands in, exhaustion with and without the fallback, Realloc's reuse without
// copying, the statistics, and pointers that are not blocks in use refused.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "render/platform/block_pool.h"

namespace BlockPoolTests
{

using namespace VynXenon;

// Shared by every test here, since any set made by MakeSet may raise it; a test that reads it must
// zero it first.
int gReleased = 0;
// std::aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
// 100 becomes 112.
void* Allocate(size_t bytes) { return std::aligned_alloc(16, (bytes + 15) & ~size_t{15}); }
void ReleaseMemory(void* memory)
{
	++gReleased;
	std::free(memory);
}

// Bins of 32 (two blocks) and 100 -> 112 (one block).
void MakeSet(CBlockPoolSet& set)
{
	set.Init(2, Allocate, 0, ReleaseMemory);
	// A failed ASSERT here returns from MakeSet only; the calling test carries on.
	ASSERT_TRUE(set.InitBin(0, 1, 32, 2));
	ASSERT_TRUE(set.InitBin(1, 2, 100, 1));
}

TEST(BlockPool, RequestsLandInTheFirstBinLargeEnough)
{
	CBlockPoolSet set;
	MakeSet(set);
	EXPECT_EQ(set.GetBin(1).GetBlockSize(), 112u);
	EXPECT_EQ(set.GetBin(1).requestedBlockSize, 100u);
	void* exact = set.Alloc(32);
	ASSERT_NE(exact, nullptr);
	EXPECT_EQ(set.GetBin(0).GetUsedCount(), 1u);
	void* over = set.Alloc(33);
	ASSERT_NE(over, nullptr);
	EXPECT_EQ(set.GetBin(1).GetUsedCount(), 1u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(exact) % 16, 0u);
	EXPECT_EQ(set.Alloc(113), nullptr);
	// 32 + 33 = 65: the refused request adds nothing.
	EXPECT_EQ(set.GetRequestedBytes(), 65u);
	// Slack is measured from the rounded block size, 112 - 33 = 79, not from the 100 bytes asked
	// for in InitBin.
	EXPECT_EQ(set.GetBin(1).GetSlack(), 112u - 33u);
	EXPECT_TRUE(set.Free(over));
	EXPECT_EQ(set.GetRequestedBytes(), 32u);
	EXPECT_EQ(set.GetBin(1).GetSlack(), 0u);
	EXPECT_EQ(set.GetBin(1).GetPeakUsedCount(), 1u);
}

TEST(BlockPool, AnEmptyBinFailsUnlessTheFallbackIsSet)
{
	CBlockPoolSet set;
	MakeSet(set);
	ASSERT_NE(set.Alloc(8), nullptr);
	ASSERT_NE(set.Alloc(8), nullptr);
	// Bin 0's two blocks are taken; bin 1 still has a free one, which only the fallback may use.
	EXPECT_EQ(set.Alloc(8), nullptr);
	set.SetFallback();
	void* fallback = set.Alloc(8);
	ASSERT_NE(fallback, nullptr);
	EXPECT_EQ(set.GetBin(1).GetUsedCount(), 1u);
	EXPECT_EQ(set.Alloc(8), nullptr);
	EXPECT_EQ(set.GetRequestedBytes(), 24u);
}

TEST(BlockPool, ReallocHandsBackTheSameBlockWithoutCopying)
{
	CBlockPoolSet set;
	MakeSet(set);
	auto* block = static_cast<uint8_t*>(set.Alloc(16));
	ASSERT_NE(block, nullptr);
	block[0] = 42;
	// 24 bytes still fit the 32-byte block; 64 do not, so that call moves to bin 1 and frees the
	// old block.
	EXPECT_EQ(set.Realloc(block, 24), block);
	auto* moved = static_cast<uint8_t*>(set.Realloc(block, 64));
	ASSERT_NE(moved, nullptr);
	EXPECT_NE(moved, block);
	EXPECT_EQ(set.GetBin(0).GetUsedCount(), 0u);
	EXPECT_EQ(set.GetBin(1).GetUsedCount(), 1u);
}

TEST(BlockPool, PointersThatAreNotBlocksInUseAreRefused)
{
	CBlockPoolSet set;
	MakeSet(set);
	auto* block = static_cast<uint8_t*>(set.Alloc(16));
	int outside = 0;
	EXPECT_FALSE(set.Free(&outside));
	// Inside the bin's memory, but not at the start of a block.
	EXPECT_FALSE(set.Free(block + 4));
	EXPECT_TRUE(set.Free(block));
	EXPECT_FALSE(set.Free(block)); // twice
	EXPECT_EQ(set.GetBin(0).GetFreeCount(), 2u);
	EXPECT_EQ(set.GetRequestedBytes(), 0u);
	// The answer is 7 although the bin has two blocks: only the element size is held against the
	// block size, and 33 exceeds 32.
	EXPECT_EQ(set.GetBin(0).CanHold(7, 32), 7u);
	EXPECT_EQ(set.GetBin(0).CanHold(7, 33), 0u);
}

TEST(BlockPool, BinsGiveTheirMemoryBack)
{
	gReleased = 0;
	{
		CBlockPoolSet set;
		MakeSet(set);
	}
	// One release for each of the two bins, made when the set leaves the inner scope.
	EXPECT_EQ(gReleased, 2);
}

} // namespace BlockPoolTests
