/*
 * Drives Mem::Heap over small buffers and checks where blocks land, how free blocks split and
 * merge, how the top moves and how nested contexts divide the free blocks. HeapFixture ties a
 * buffer, a region and a heap together; a test allocates and frees through it, then compares
 * addresses and counters with numbers worked out by hand. ExpectBalanced is the shared check that
 * the counters add up to the distance between the top and the region edge it started from. Many
 * expected numbers rest on a 16-byte header directly in front of the payload, so another header
 * size means reworking them. The last test looks at Mem::AllocRegion alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mem_align.h"
#include "core/mem_heap.h"
#include "core/mem_region.h"

namespace MemHeapTests
{

// A heap over a small buffer of the test's own.
struct HeapFixture
{
	explicit HeapFixture(int direction = Mem::Allocator::kBottomUp, size_t bytes = 4096)
	    : memory(bytes), region(memory.data(), bytes), heap(&region, direction, "test")
	{
	}

	// Every byte between the region start and the top is either an allocated
	// block's (payload, pad or header) or a free block's.
	size_t UsedExtent() const
	{
		// A bottom-up heap starts at the region start and its top rises; a top-down heap starts at
		// the end and its top falls. Measuring from the matching edge keeps the length
		// non-negative for both.
		if (heap.GetDirection() == Mem::Allocator::kBottomUp)
			return static_cast<size_t>(heap.GetTop() - region.GetStart());
		return static_cast<size_t>(region.GetEnd() - heap.GetTop());
	}

	// At alignment 4, sizes that are multiples of 4 need no pad, so taking n bytes of fresh memory
	// moves the top by n + 16: Take(4) moves it by 20.
	void* Take(size_t size) { return heap.AllocateAligned(size, 4, false); }

	// The order of these members matters. They are initialised as declared, so the buffer must
	// exist before the region that is given its address, and the region before the heap.
	std::vector<uint8_t> memory;
	Mem::AllocRegion region;
	Mem::Heap heap;
};

// Free-list bytes count payloads without headers, so the headers of free blocks must be part of
// the allocated bytes for the sum to match. In the 128-byte split test below the top has moved 168
// bytes and 72 are in the free list; the other 96 are payloads of 40 and 8 plus three headers of
// 16.
void ExpectBalanced(const HeapFixture& f)
{
	EXPECT_EQ(f.heap.GetAllocatedBytes() + f.heap.GetFreeListBytes(), f.UsedExtent());
}

TEST(MemHeap, BestFitTakesTheFirstOfTheSmallestFittingBlocks)
{
	HeapFixture f;
	// Free blocks of 64, 32 and 32 bytes in address order, kept apart by
	// allocated separators.
	void* big = f.Take(64);
	f.Take(8);
	void* firstSmall = f.Take(32);
	f.Take(8);
	void* secondSmall = f.Take(32);
	// Without this separator secondSmall would end at the top, and freeing it would lower the top
	// instead of adding a third free block.
	f.Take(8);
	ASSERT_TRUE(f.heap.Free(big));
	ASSERT_TRUE(f.heap.Free(firstSmall));
	ASSERT_TRUE(f.heap.Free(secondSmall));
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 3u);

	// All three free blocks could hold 24 bytes. The two of 32 fit closest, and between equals the
	// lower address is expected to win.
	void* taken = f.Take(24);
	EXPECT_EQ(taken, firstSmall);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 2u);
	// The 8 bytes left over are too few for a header, so the whole block went.
	EXPECT_EQ(f.heap.PayloadSize(taken), 32u);
	ExpectBalanced(f);
}

// Free blocks of a few sizes at every header address modulo 16, kept apart by
// allocated separators: each request takes the smallest free block that holds
// it at its alignment, the lowest-addressed of that size, as worked out here
// from the blocks themselves.
TEST(MemHeap, BestFitAtAnAlignmentWeighsEveryBlocksPad)
{
	struct FreeBlock
	{
		uintptr_t header;
		uint32_t size;
	};
	for (int direction : {Mem::Allocator::kBottomUp, Mem::Allocator::kTopDown})
	{
		// The 24 blocks and their separators take 9492 bytes with headers. That leaves 6892 beyond
		// the top for requests no free block can hold, the largest being 3000.
		HeapFixture f(direction, 1 << 14);
		std::vector<FreeBlock> blocks;
		std::vector<void*> toFree;
		const uint32_t sizes[] = {40, 44, 48, 52, 60, 64, 120, 2400};
		uint32_t separator = 4;
		for (int round = 0; round < 3; ++round)
		{
			for (uint32_t size : sizes)
			{
				void* block = f.Take(size);
				ASSERT_NE(block, nullptr);
				toFree.push_back(block);
				// Alignment 4 needs no pad here, so the header lies 16 bytes before the payload.
				// The header address is recorded because the pad for a larger alignment is worked
				// out from it again.
				blocks.push_back({reinterpret_cast<uintptr_t>(block) - 16, size});
				ASSERT_NE(f.Take(separator), nullptr);
				separator = separator % 16 + 4; // moves the next block by 4 bytes
			}
		}
		for (void* block : toFree)
			ASSERT_TRUE(f.heap.Free(block));
		// The separators are still allocated, so no two freed blocks touch and none can have
		// merged.
		ASSERT_EQ(f.heap.GetFreeBlockCount(), blocks.size());

		for (size_t alignment : {4u, 8u, 16u, 32u})
		{
			for (uint32_t n : {36u, 40u, 44u, 48u, 52u, 56u, 100u, 116u, 2000u, 2400u, 3000u})
			{
				const FreeBlock* expected = nullptr;
				uintptr_t expectedPayload = 0;
				for (const FreeBlock& b : blocks)
				{
					// First aligned address behind the header. With a header at 0x04 and alignment
					// 16, the payload could begin at 0x14 but moves to 0x20: a pad of 12, so a
					// 40-byte request needs a block of 52.
					const uintptr_t payload = (b.header + 16 + alignment - 1) & ~uintptr_t(alignment - 1);
					if (b.size < payload - (b.header + 16) + n)
						continue;
					// Going top-down, the vector runs from high to low addresses, so the first
					// match of a size is not the lowest one. Comparing addresses gives the same
					// rule for both directions.
					if (expected == nullptr || b.size < expected->size ||
					    (b.size == expected->size && b.header < expected->header))
					{
						expected = &b;
						expectedPayload = payload;
					}
				}
				SCOPED_TRACE(testing::Message()
				             << "direction " << direction << ", alignment " << alignment << ", request " << n);
				const uint32_t freeBefore = f.heap.GetFreeBlockCount();
				void* taken = f.heap.AllocateAligned(n, alignment, false);
				ASSERT_NE(taken, nullptr);
				if (expected != nullptr)
					EXPECT_EQ(reinterpret_cast<uintptr_t>(taken), expectedPayload);
				else
					EXPECT_EQ(f.heap.GetFreeBlockCount(), freeBefore) << "fresh memory, no free block";
				// Freed again, a taken block merges with its split-off rest into
				// what it was.
				ASSERT_TRUE(f.heap.Free(taken));
				// The recorded blocks are not updated in these loops, so the next expectation is
				// right only if the free list is back in its earlier state.
				ASSERT_EQ(f.heap.GetFreeBlockCount(), freeBefore);
				ExpectBalanced(f);
			}
		}
	}
}

// 128 bytes become 40 for the request, 16 for a new header and 72 that stay free. The 8-byte block
// behind keeps the freed one from going straight back to the region.
TEST(MemHeap, AFittingBlockWithRoomLeftIsSplit)
{
	HeapFixture f;
	void* big = f.Take(128);
	f.Take(8);
	ASSERT_TRUE(f.heap.Free(big));
	void* taken = f.Take(40);
	EXPECT_EQ(taken, big);
	EXPECT_EQ(f.heap.PayloadSize(taken), 40u);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
	EXPECT_EQ(f.heap.GetFreeListBytes(), 128u - 40u - 16u);
	ExpectBalanced(f);
}

TEST(MemHeap, ThreeAdjacentBlocksCoalesceInEveryOrder)
{
	// next_permutation reaches all six orders only when it starts from the ascending one. Between
	// them they merge with the block in front, with the block behind, and with both at once when
	// the middle one is freed last.
	std::array<int, 3> order = {0, 1, 2};
	do
	{
		HeapFixture f;
		const uint32_t sizes[3] = {40, 48, 56};
		void* blocks[3];
		for (int i = 0; i < 3; ++i)
			blocks[i] = f.Take(sizes[i]);
		f.Take(8); // keeps the three away from the top
		for (int index : order)
			ASSERT_TRUE(f.heap.Free(blocks[index]));
		SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
		EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
		// Merging three blocks into one turns two headers into payload: 144 + 2 * 16 = 176.
		EXPECT_EQ(f.heap.GetFreeListBytes(), 40u + 48u + 56u + 32u);
		EXPECT_EQ(f.heap.GetBlockCount(), 1u);
		// The gap beyond the top is 4096 - 216 = 3880 bytes, well above the 176 of the free block,
		// so the gap decides the answer.
		EXPECT_EQ(f.heap.LargestFree(), f.region.MemAvailable());
		ExpectBalanced(f);
		// The merged block serves a request as large as all three.
		EXPECT_EQ(f.Take(40 + 48 + 56 + 32), blocks[0]);
	} while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemHeap, FreeingAtTheTopLowersItInsteadOfGrowingTheList)
{
	HeapFixture f;
	uint8_t* start = f.region.GetStart();
	void* a = f.Take(100);
	void* b = f.Take(60);
	// The header of b starts where a ends, so this is the top as it stood before b was taken.
	uint8_t* topAfterA = static_cast<uint8_t*>(b) - 16;
	ASSERT_TRUE(f.heap.Free(b));
	EXPECT_EQ(f.heap.GetTop(), topAfterA);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u);
	ASSERT_TRUE(f.heap.Free(a));
	EXPECT_EQ(f.heap.GetTop(), start);
	EXPECT_EQ(f.heap.GetAllocatedBytes(), 0u);
	EXPECT_EQ(f.heap.GetFreeListBytes(), 0u);

	// A free block just below the top goes with it.
	a = f.Take(100);
	b = f.Take(60);
	ASSERT_TRUE(f.heap.Free(a));
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
	// Releasing b lowers the top to where a ends. The free block a now touches the top, so it must
	// leave the free list and lower the top once more.
	ASSERT_TRUE(f.heap.Free(b));
	EXPECT_EQ(f.heap.GetTop(), start);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u);
	EXPECT_EQ(f.heap.GetPeakBlockCount(), 2u);
}

TEST(MemHeap, TopDownHeapGrowsDownAndRaisesItsTopOnFree)
{
	HeapFixture f(Mem::Allocator::kTopDown);
	uint8_t* end = f.region.GetEnd();
	auto* a = static_cast<uint8_t*>(f.heap.AllocateAligned(36, 16, false));
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
	// Rounding the payload down to its alignment can leave spare bytes behind it. With the end on
	// a 16-byte boundary, the nearest aligned start for 36 bytes is 48 below the end.
	EXPECT_LE(a + 36, end);
	// The header is the lowest part of the block, so the top of a top-down heap rests on it rather
	// than on the payload.
	EXPECT_EQ(f.heap.GetTop(), a - 16);
	auto* b = static_cast<uint8_t*>(f.heap.AllocateAligned(20, 16, false));
	ASSERT_NE(b, nullptr);
	EXPECT_LT(b, a);
	ExpectBalanced(f);
	ASSERT_TRUE(f.heap.Free(a));
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
	ASSERT_TRUE(f.heap.Free(b));
	EXPECT_EQ(f.heap.GetTop(), end);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u);
	ExpectBalanced(f);
}

TEST(MemHeap, PayloadsFollowTheRequestedAlignmentAndThePadWord)
{
	for (size_t alignment : {4u, 8u, 16u, 32u, 64u, 128u, 256u, 2048u})
	{
		for (int direction : {Mem::Allocator::kBottomUp, Mem::Allocator::kTopDown})
		{
			HeapFixture f(direction, 16384);
			f.Take(4); // put the top on an odd 4-byte boundary
			// After Take(4) the top is 20 bytes from its edge. Going up from an 8-byte boundary,
			// an unpadded payload would start at offset 36, so even alignment 8 needs a pad of 4.
			auto* p = static_cast<uint8_t*>(f.heap.AllocateAligned(10, alignment, false));
			ASSERT_NE(p, nullptr) << alignment;
			EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
			EXPECT_TRUE(f.heap.Owns(p));
			ExpectBalanced(f);
			ASSERT_TRUE(f.heap.Free(p));
			// The pad has to be given back together with the block, otherwise the counters would
			// no longer match the top.
			ExpectBalanced(f);
		}
	}
}

TEST(MemHeap, AllocateReadsTheAlignmentStack)
{
	HeapFixture f(Mem::Allocator::kBottomUp, 16384);
	f.Take(4);
	ASSERT_TRUE(Mem::PushAlignment(&f.heap, 256));
	// Allocate takes no alignment argument; the 256 has to come from the value pushed just before.
	auto* p = static_cast<uint8_t*>(f.heap.Allocate(10, false));
	// Popped before p is checked, because a failing ASSERT_NE leaves the test at once and would
	// leave 256 pushed for the tests that run after it.
	ASSERT_TRUE(Mem::PopAlignment(&f.heap));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
}

TEST(MemHeap, TwoHeapsOverOneRegionFailWhenTheirTopsWouldCrossAndTheLowWaterMarkRemembers)
{
	std::vector<uint8_t> memory(1024);
	Mem::AllocRegion region(memory.data(), memory.size());
	Mem::Heap bottom(&region, Mem::Allocator::kBottomUp, "bottom");
	Mem::Heap top(&region, Mem::Allocator::kTopDown, "top");
	EXPECT_EQ(region.MinMemAvailable(), 1024u);

	void* low = bottom.AllocateAligned(400 - 16, 4, false); // 400 bytes taken from the start
	void* high = top.AllocateAligned(500 - 16, 4, false);   // 500 bytes from the end
	ASSERT_NE(low, nullptr);
	ASSERT_NE(high, nullptr);
	EXPECT_EQ(region.MemAvailable(), 124u);
	// 112 bytes plus the header need 128, four more than the 124 left between the two tops.
	// Neither heap may cross into the other.
	EXPECT_EQ(bottom.AllocateAligned(124 - 16 + 4, 4, false), nullptr);
	EXPECT_EQ(top.AllocateAligned(124 - 16 + 4, 4, false), nullptr);
	// 108 + 16 is exactly 124, so the two tops now meet.
	void* last = top.AllocateAligned(124 - 16, 4, false);
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(region.MemAvailable(), 0u);
	// Even a block of 0 bytes needs its 16-byte header.
	EXPECT_EQ(bottom.AllocateAligned(0, 4, false), nullptr);
	EXPECT_EQ(region.MinMemAvailable(), 0u);

	ASSERT_TRUE(top.Free(last));
	ASSERT_TRUE(top.Free(high));
	ASSERT_TRUE(bottom.Free(low));
	EXPECT_EQ(region.MemAvailable(), 1024u);
	// The low water mark keeps the smallest gap seen and does not rise again when memory is given
	// back.
	EXPECT_EQ(region.MinMemAvailable(), 0u);
	EXPECT_EQ(bottom.LargestFree(), 1024u);
}

TEST(MemHeap, ReleasesOfBlocksTheHeapDoesNotHoldAreRefused)
{
	HeapFixture f;
	HeapFixture other;
	void* a = f.Take(32);
	// Keeps a away from the top, so that its first release puts it in the free list and the second
	// one meets a block that is already free.
	f.Take(8);
	void* foreign = other.Take(32);
	int onStack = 0;

	EXPECT_FALSE(f.heap.Free(foreign));
	EXPECT_FALSE(f.heap.Free(&onStack));
	ASSERT_TRUE(f.heap.Free(a));
	EXPECT_FALSE(f.heap.Free(a)) << "a second release of the same block";
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
	// Releasing null counts as success and changes nothing; the churn tests below use this for
	// slots that were not filled.
	EXPECT_TRUE(f.heap.Free(nullptr));
	ExpectBalanced(f);
}

TEST(MemHeap, AnExhaustedHeapAnswersNull)
{
	HeapFixture f(Mem::Allocator::kBottomUp, 256);
	// 256 bytes plus the header are 272, too many for the region. The 240 requested further down
	// fill it exactly.
	EXPECT_EQ(f.Take(256), nullptr);
	EXPECT_EQ(f.Take(Mem::kMaxBlockBytes + 1), nullptr);
	EXPECT_NE(f.Take(240), nullptr);
	EXPECT_EQ(f.Take(0), nullptr);

	Mem::AllocRegion empty(0);
	Mem::Heap none(&empty, Mem::Allocator::kBottomUp, "empty");
	EXPECT_EQ(none.AllocateAligned(4, 4, false), nullptr);
	EXPECT_EQ(none.LargestFree(), 0u);
}

TEST(MemHeap, GrowInPlaceTakesTheSpaceBehindTheBlockOnly)
{
	HeapFixture f;
	auto* a = static_cast<uint8_t*>(f.Take(40));
	std::memset(a, 0x5A, 40);
	EXPECT_EQ(f.heap.GrowInPlace(32, a), a) << "already large enough";
	EXPECT_EQ(f.heap.GrowInPlace(100, a), a) << "a at the top grows";
	EXPECT_GE(f.heap.PayloadSize(a), 100u);
	EXPECT_EQ(a[39], 0x5A);
	EXPECT_EQ(f.heap.GetBlockCount(), 1u);
	ExpectBalanced(f);

	f.Take(8);
	uint8_t* topBefore = f.heap.GetTop();
	// A refusal must have no side effects: the top, the block count and the balance are compared
	// with what they were before the call.
	EXPECT_EQ(f.heap.GrowInPlace(400, a), nullptr) << "a block lies behind";
	EXPECT_EQ(f.heap.GetTop(), topBefore);
	EXPECT_EQ(f.heap.GetBlockCount(), 2u);
	ExpectBalanced(f);
}

TEST(MemHeap, ShrinkInPlaceReturnsTheTailWhenItCanHoldAHeader)
{
	HeapFixture f;
	void* a = f.Take(200);
	f.Take(8);
	EXPECT_EQ(f.heap.ShrinkInPlace(190, a), a);
	// The tail of 200 - 190 = 10 bytes cannot hold a 16-byte header, so the call succeeds but the
	// block keeps its size.
	EXPECT_EQ(f.heap.PayloadSize(a), 200u) << "a 10-byte tail is kept";
	EXPECT_EQ(f.heap.ShrinkInPlace(100, a), a);
	EXPECT_EQ(f.heap.PayloadSize(a), 100u);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
	// The 100-byte tail becomes a free block: 16 for its header and 84 of payload.
	EXPECT_EQ(f.heap.GetFreeListBytes(), 100u - 16u);
	ExpectBalanced(f);

	// At the top the tail goes back to the region.
	HeapFixture g;
	void* b = g.Take(200);
	g.heap.ShrinkInPlace(40, b);
	EXPECT_EQ(g.heap.GetFreeBlockCount(), 0u);
	// No header is needed for a tail at the top; all 160 bytes are returned and the top sits right
	// behind the payload.
	EXPECT_EQ(g.heap.GetTop(), static_cast<uint8_t*>(b) + 40);
	ExpectBalanced(g);
}

TEST(MemHeap, GrowAtFrontExtendsATopDownBlockDownwards)
{
	HeapFixture f(Mem::Allocator::kTopDown);
	auto* a = static_cast<uint8_t*>(f.Take(32));
	std::memset(a, 0x77, 32);
	// Unlike GrowInPlace, this gives back a new, lower payload address, and the caller must free
	// that one. The old bytes stay where they are, which is why a[0] can still be read below.
	auto* grown = static_cast<uint8_t*>(f.heap.GrowAtFront(96, a));
	ASSERT_NE(grown, nullptr);
	EXPECT_LT(grown, a);
	EXPECT_EQ(grown + f.heap.PayloadSize(grown), a + 32) << "the old contents end the larger block";
	EXPECT_EQ(a[0], 0x77);
	EXPECT_EQ(f.heap.GetBlockCount(), 1u);
	ExpectBalanced(f);
	ASSERT_TRUE(f.heap.Free(grown));
	EXPECT_EQ(f.heap.GetTop(), f.region.GetEnd());

	// A bottom-up block has nothing directly in front of it.
	HeapFixture g;
	void* b = g.Take(32);
	EXPECT_EQ(g.heap.GrowAtFront(96, b), nullptr);
	EXPECT_EQ(g.heap.GetBlockCount(), 1u);
	ExpectBalanced(g);
}

TEST(MemHeap, ContextsKeepTheirOwnFreeListsAndReturnThemWhenClosed)
{
	HeapFixture f;
	void* outer = f.Take(64);
	f.Take(8);
	ASSERT_TRUE(f.heap.Free(outer));
	ASSERT_EQ(f.heap.GetFreeBlockCount(), 1u);

	ASSERT_TRUE(f.heap.BeginContext());
	// A heap starts with one context open, so the first BeginContext gives a depth of 2.
	EXPECT_EQ(f.heap.GetContextDepth(), 2);
	void* inner = f.Take(64);
	EXPECT_NE(inner, outer) << "the outer context's free block is not visible";
	f.Take(8);
	ASSERT_TRUE(f.heap.Free(inner));
	ASSERT_TRUE(f.heap.EndContext());
	EXPECT_EQ(f.heap.GetContextDepth(), 1);
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 2u);
	// Both free blocks hold 64 bytes and are now in one context, so the lower address is taken
	// first and the other one second.
	EXPECT_EQ(f.Take(64), outer);
	EXPECT_EQ(f.Take(64), inner);
	EXPECT_FALSE(f.heap.EndContext()) << "the first context cannot be closed";
	ExpectBalanced(f);
}

TEST(MemHeap, NeighboursFromDifferentContextsStayApartUntilTheInnerOneCloses)
{
	HeapFixture f;
	void* a = f.Take(32);
	void* b = f.Take(32);
	f.Take(8);
	ASSERT_TRUE(f.heap.Free(a)); // free in the outer context
	ASSERT_TRUE(f.heap.BeginContext());
	ASSERT_TRUE(f.heap.Free(b)); // its free neighbour belongs to the outer context
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 2u);
	// Only the current context's free block is added here: 32 bytes of b and its header.
	// GetFreeBlockCount above takes in both contexts.
	EXPECT_EQ(f.heap.TotalFreeBytes(), f.region.MemAvailable() + 32 + 16);
	ASSERT_TRUE(f.heap.EndContext());
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u) << "merged once both are in one context";
	// Once merged, the header of b becomes payload, giving 32 + 16 + 32 = 80, enough for the next
	// request.
	EXPECT_EQ(f.heap.GetFreeListBytes(), 32u + 16u + 32u);
	EXPECT_EQ(f.Take(80), a);
	ExpectBalanced(f);
}

TEST(MemHeap, AnOuterFreeBlockLeftAtTheTopIsStillFoundAndReturned)
{
	HeapFixture f;
	void* x = f.Take(32);
	void* y = f.Take(32);
	ASSERT_TRUE(f.heap.Free(x));
	ASSERT_TRUE(f.heap.BeginContext());
	ASSERT_TRUE(f.heap.Free(y)); // at the top: back to the region, x stays free below
	EXPECT_EQ(f.heap.GetTop(), static_cast<uint8_t*>(y) - 16);
	void* z = f.Take(32); // fresh memory above the outer block
	EXPECT_EQ(z, y);
	ASSERT_TRUE(f.heap.Free(z));
	ASSERT_TRUE(f.heap.EndContext());
	// Closing the context does not hand x back to the region although it touches the top; it stays
	// a free block, and the next request must find it there.
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 1u);
	ExpectBalanced(f);
	EXPECT_EQ(f.Take(32), x);
	ASSERT_TRUE(f.heap.Free(x));
	EXPECT_EQ(f.heap.GetTop(), f.region.GetStart());
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u);
	ExpectBalanced(f);
}

TEST(MemHeap, SplittingAnOuterBlockLeftAtTheTopHandsTheRestBackToTheRegion)
{
	HeapFixture f;
	auto* x = static_cast<uint8_t*>(f.Take(64));
	void* y = f.Take(32);
	ASSERT_TRUE(f.heap.Free(x));
	ASSERT_TRUE(f.heap.BeginContext());
	ASSERT_TRUE(f.heap.Free(y)); // at the top: back to the region, x now ends at the top
	ASSERT_TRUE(f.heap.EndContext());
	ASSERT_EQ(f.heap.GetTop(), x + 64);
	EXPECT_EQ(f.Take(16), x);
	// 64 - 16 leaves 48 bytes, a header and 32 of payload. At the top they lower it instead of
	// becoming a free block.
	EXPECT_EQ(f.heap.GetTop(), x + 16) << "the 32-byte rest went back to the region";
	EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u);
	ExpectBalanced(f);
}

TEST(MemHeap, RandomChurnKeepsTheBooksBalanced)
{
	for (int direction : {Mem::Allocator::kBottomUp, Mem::Allocator::kTopDown})
	{
		HeapFixture f(direction, 1 << 16);
		void* live[32] = {};
		uint32_t state = 99;
		for (int i = 0; i < 4000; ++i)
		{
			state = state * 1664525u + 1013904223u;
			// The top five bits give a slot from 0 to 31. The fixed seed makes each run repeat the
			// same sequence, so a failure can be reproduced.
			int slot = static_cast<int>(state >> 27);
			if (live[slot] != nullptr)
			{
				ASSERT_TRUE(f.heap.Free(live[slot]));
			}
			// Sizes run from 1 to 700 bytes, alignments over 4, 8, 16 and 32.
			live[slot] = f.heap.AllocateAligned(1 + (state >> 8) % 700, size_t(4) << ((state >> 4) % 4), false);
			ASSERT_NE(live[slot], nullptr);
			// Filling the whole payload would overwrite a neighbour's header if blocks overlapped,
			// and the later releases or the balance could then fail.
			std::memset(live[slot], 0xEE, f.heap.PayloadSize(live[slot]));
		}
		ExpectBalanced(f);
		for (void* block : live)
			ASSERT_TRUE(f.heap.Free(block));
		EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u) << "everything merged back into the region";
		EXPECT_EQ(f.heap.GetAllocatedBytes(), 0u);
		EXPECT_EQ(f.region.MemAvailable(), f.region.TotalSize());
	}
}

// Churn across nested contexts opened and closed at random: blocks of an
// inner context merge into the outer one when it closes, and splits of
// blocks left at the edge by an outer context go back to the region.
TEST(MemHeap, RandomChurnAcrossContextsKeepsTheBooksBalanced)
{
	for (int direction : {Mem::Allocator::kBottomUp, Mem::Allocator::kTopDown})
	{
		HeapFixture f(direction, 1 << 21);
		void* live[64] = {};
		int depth = 0;
		uint32_t state = 7;
		for (int i = 0; i < 20000; ++i)
		{
			state = state * 1664525u + 1013904223u;
			const uint32_t roll = state >> 8;
			if (roll % 211 == 0 && depth < 4)
			{
				ASSERT_TRUE(f.heap.BeginContext());
				++depth;
				continue;
			}
			if (roll % 199 == 0 && depth > 0)
			{
				ASSERT_TRUE(f.heap.EndContext());
				--depth;
				continue;
			}
			// A reference, so the new block below replaces the old pointer in the table.
			void*& slot = live[roll % 64];
			if (slot != nullptr)
			{
				ASSERT_TRUE(f.heap.Free(slot));
			}
			// A second step supplies size and alignment, so they are not taken from the same bits
			// that picked the slot. Sizes run from 1 to 900.
			state = state * 1664525u + 1013904223u;
			slot = f.heap.AllocateAligned(1 + (state >> 9) % 900, size_t(4) << ((state >> 4) % 4), false);
			ASSERT_NE(slot, nullptr);
			std::memset(slot, 0xEE, f.heap.PayloadSize(slot));
		}
		ExpectBalanced(f);
		for (void* block : live)
			ASSERT_TRUE(f.heap.Free(block));
		// Blocks are released first, possibly with up to four inner contexts open. The counters
		// are checked after these are closed and just the first context is left.
		for (; depth > 0; --depth)
			ASSERT_TRUE(f.heap.EndContext());
		EXPECT_EQ(f.heap.GetFreeBlockCount(), 0u) << "everything merged back into the region";
		EXPECT_EQ(f.heap.GetAllocatedBytes(), 0u);
		EXPECT_EQ(f.region.MemAvailable(), f.region.TotalSize());
	}
}

TEST(MemHeap, TotalFreeBytesCountsTheGapAndEveryFreeBlockWithItsHeader)
{
	HeapFixture f;
	void* a = f.Take(64);
	f.Take(8);
	void* b = f.Take(32);
	f.Take(8);
	f.heap.Free(a);
	f.heap.Free(b);
	// Headers count here, unlike in GetFreeListBytes, which would give 64 + 32 = 96 for the same
	// two blocks.
	EXPECT_EQ(f.heap.TotalFreeBytes(), f.region.MemAvailable() + 64 + 16 + 32 + 16);
	EXPECT_EQ(f.heap.LargestFree(), f.region.MemAvailable());
}

TEST(MemHeap, ASecondHeapOfTheSameDirectionOverARegionIsRefused)
{
	std::vector<uint8_t> memory(256);
	Mem::AllocRegion region(memory.data(), memory.size());
	Mem::Heap first(&region, Mem::Allocator::kBottomUp, "first");
	Mem::Heap second(&region, Mem::Allocator::kBottomUp, "second");
	// The constructor cannot return a failure, so a refused heap shows it by having no region, and
	// its allocations give null. The region keeps the heap that came first.
	EXPECT_EQ(second.GetRegion(), nullptr);
	EXPECT_EQ(second.AllocateAligned(8, 4, false), nullptr);
	EXPECT_EQ(region.GetAllocator(0), &first);
}

TEST(MemHeap, LongNamesAreCutTo23Characters)
{
	Mem::AllocRegion region(0);
	Mem::Heap heap(&region, Mem::Allocator::kBottomUp, "abcdefghijklmnopqrstuvwxyz");
	EXPECT_STREQ(heap.GetName(), "abcdefghijklmnopqrstuvw");
}

TEST(MemRegion, OwningRegionRoundsDownAndFindsItsAddresses)
{
	Mem::AllocRegion region(1000);
	ASSERT_NE(region.GetStart(), nullptr);
	// 1000 is rounded down to a multiple of 16: 62 * 16 = 992. The 8 bytes asked for further down
	// round to nothing.
	EXPECT_EQ(region.TotalSize(), 992u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(region.GetStart()) % 16, 0u);
	EXPECT_TRUE(region.OwnsMemory());
	EXPECT_EQ(Mem::Region::FindOwning(region.GetStart() + 500), &region);
	// The end is one past the last byte. Another region might start right there, so the check
	// rules out this region instead of expecting null.
	EXPECT_NE(Mem::Region::FindOwning(region.GetEnd()), &region);

	Mem::AllocRegion empty(8);
	EXPECT_EQ(empty.TotalSize(), 0u);
	EXPECT_EQ(empty.MinMemAvailable(), 0u);
}

} // namespace MemHeapTests
