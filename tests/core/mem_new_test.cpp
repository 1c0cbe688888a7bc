/*
 * Checks the global operator new and delete forms and the Mem entry points by what callers can
 * observe: alignment, zero filling, which heap owns a block, and how failed requests are answered.
 * Most tests take a block, write a pattern over it and release it, so stale contents or a wrong
 * release show up in the next step. The heap context and the no-allocation, count and trace state
 * carry over from one test to the next, so tests that change them put them back. Tests that need
 * blocks to live in heaps ask Mem::EntryPointsUseHeaps first and skip otherwise.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/assert.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "core/mem_no_alloc.h"

namespace MemNewTests
{

// Stops at the first byte that is not zero. A size of 0 reads nothing and answers true, so the
// check also holds for blocks requested with no bytes.
bool AllZero(const void* block, size_t size)
{
	auto* bytes = static_cast<const unsigned char*>(block);
	for (size_t i = 0; i < size; ++i)
	{
		if (bytes[i] != 0)
			return false;
	}
	return true;
}

// Takes the remainder of the address, so 0x1010 passes for 16 and fails for 32. Null passes for
// every alignment, which is why callers that care about failure test for null separately.
bool AlignedTo(const void* block, size_t alignment) { return reinterpret_cast<uintptr_t>(block) % alignment == 0; }

// Sizes the compiler cannot see, so it neither folds nor warns about them.
size_t Opaque(size_t size)
{
	volatile size_t value = size;
	return value;
}

TEST(MemNew, EveryBlockIsSixteenAlignedAndZeroFilledEvenWhenReused)
{
	// The sizes cover no bytes at all, sizes below 16, sizes that are not multiples of 16, and
	// sizes from a few bytes up to tens of kilobytes.
	for (size_t size : {0u, 1u, 7u, 16u, 33u, 100u, 1000u, 4096u, 70000u})
	{
		void* first = ::operator new(Opaque(size));
		ASSERT_TRUE(AlignedTo(first, 16)) << size;
		EXPECT_TRUE(AllZero(first, size)) << size;
		// Dirties the block before its release. If the next request of the same size gets the same
		// memory, the zero check there fails unless the allocator cleared it again.
		std::memset(first, 0xAB, size);
		::operator delete(first);

		void* second = ::operator new[](Opaque(size));
		EXPECT_TRUE(AlignedTo(second, 16)) << size;
		EXPECT_TRUE(AllZero(second, size)) << size;
		std::memset(second, 0xCD, size);
		::operator delete[](second, size);

		void* third = ::operator new(Opaque(size), std::nothrow);
		ASSERT_NE(third, nullptr);
		EXPECT_TRUE(AllZero(third, size)) << size;
		::operator delete(third, std::nothrow);

		// Only the alignment is checked for this entry point; a caller cannot take from this test
		// that its bytes are zero.
		void* plain = Mem::AlignedAlloc(size);
		EXPECT_TRUE(AlignedTo(plain, 16)) << size;
		Mem::AlignedFree(plain);
	}
}

TEST(MemNew, BlocksComeFromTheCurrentHeapContext)
{
	auto* value = new int(5);
	if (Mem::EntryPointsUseHeaps())
	{
		// No context heap has been pushed by this test, so the current heap is the default one,
		// and the next line pins that to heap 1.
		EXPECT_EQ(Mem::FindOwner(value), Mem::Manager::GetCurrentHeap());
		EXPECT_EQ(Mem::FindOwner(value), Mem::Manager::Instance()->GetHeap(1));
	}
	else
	{
		EXPECT_EQ(Mem::FindOwner(value), nullptr) << "the sanitizer build uses the system allocator";
		EXPECT_GE(malloc_usable_size(value), sizeof(int)) << "a block of the system allocator";
	}
	delete value;

	// The skip comes after the first block is deleted, so nothing stays allocated in a build that
	// stops here.
	if (!Mem::EntryPointsUseHeaps())
		GTEST_SKIP() << "blocks do not go to heaps in this build";
	Mem::Heap* network = Mem::Manager::Instance()->GetHeap(45);
	ASSERT_TRUE(Mem::Manager::PushContextHeap(network));
	auto* inNetwork = new double[4];
	void* plain = Mem::AlignedAlloc(64);
	// The context is popped before the checks run, so that anything they allocate does not land in
	// the network heap and disturb its block count.
	Mem::Manager::PopContextHeap();
	EXPECT_EQ(Mem::FindOwner(inNetwork), network);
	EXPECT_EQ(Mem::FindOwner(plain), network);
	// Counted while both blocks are live. They are released with the context already popped, so
	// the drop of exactly two shows that a release finds the heap from the block and not from the
	// current context.
	const uint32_t blocks = network->GetBlockCount();
	delete[] inNetwork;
	Mem::AlignedFree(plain);
	EXPECT_EQ(network->GetBlockCount(), blocks - 2);

	// The cast selects the operator new overload that takes an allocator pointer. It names the
	// heap directly, without any context, and an ordinary delete still gives the block back.
	auto* given = new (static_cast<Mem::Allocator*>(network), false) int(3);
	EXPECT_EQ(Mem::FindOwner(given), network);
	delete given;
}

TEST(MemNew, AnExhaustedHeapOverflowsIntoHeapOne)
{
	if (!Mem::EntryPointsUseHeaps())
		GTEST_SKIP() << "blocks do not go to heaps in this build";
	// The region holds 4096 bytes, so the request for 8192 cannot fit and must go to heap 1, while
	// the 64 bytes that follow still fit. One overflow therefore does not turn later requests away
	// from the small heap.
	Mem::AllocRegion region(4096);
	Mem::Heap small(&region, Mem::Allocator::kBottomUp, "small");
	ASSERT_TRUE(Mem::Manager::PushContextHeap(&small));
	void* large = ::operator new(8192);
	void* fits = ::operator new(64);
	// The pushed heap is a local variable, so it must leave the context before the test ends;
	// otherwise later allocations would go through a dangling pointer.
	Mem::Manager::PopContextHeap();
	EXPECT_EQ(Mem::FindOwner(large), Mem::Manager::Instance()->GetHeap(1));
	EXPECT_EQ(Mem::FindOwner(fits), &small);
	EXPECT_TRUE(small.m_reportedOverflow);
	::operator delete(large);
	::operator delete(fits);
	// Zero shows that the fitting block went back to this heap and that the overflowed one was
	// never counted here. Both releases must come before the heap and its region are destroyed.
	EXPECT_EQ(small.GetBlockCount(), 0u);
}

TEST(MemNew, FailuresThrowFromThrowingFormsAndAnswerNullFromTheOthers)
{
	// Only 64 below the largest size_t, so code that adds a header or rounds up for alignment
	// without checking would wrap round to a small size and hand out a block that is far too
	// short.
	const size_t huge = Opaque(SIZE_MAX - 64);
	EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
	EXPECT_THROW((void)::operator new[](huge), std::bad_alloc);
	EXPECT_THROW((void)::operator new(huge, std::align_val_t(64)), std::bad_alloc);
	EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
	EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
	EXPECT_EQ(::operator new(huge, std::align_val_t(64), std::nothrow), nullptr);
	EXPECT_EQ(Mem::AlignedAlloc(huge), nullptr);
	EXPECT_EQ(Mem::AlignedCalloc(Opaque(SIZE_MAX / 2), 3), nullptr) << "count x size overflows";
}

TEST(MemNew, AlignedFormsHonourTheirAlignment)
{
	for (size_t alignment : {8u, 16u, 32u, 64u, 256u, 4096u, 8192u})
	{
		void* block = ::operator new(Opaque(100), std::align_val_t(alignment));
		// Sixteen is the floor: a request for 8 is checked against 16, while one for 4096 is
		// checked against 4096.
		EXPECT_TRUE(AlignedTo(block, alignment < 16 ? 16 : alignment)) << alignment;
		EXPECT_TRUE(AllZero(block, 100));
		::operator delete(block, std::align_val_t(alignment));
	}
	// The alignment of 128 is above what plain operator new promises, so the new and delete
	// expressions below pick the std::align_val_t forms by themselves. The 40 bytes are padded to
	// a size of 128.
	struct alignas(128) Wide
	{
		char bytes[40];
	};
	auto* wide = new Wide;
	EXPECT_TRUE(AlignedTo(wide, 128));
	delete wide;
}

TEST(MemNew, PhysicsAllocationsHonourAlignmentsAboveSixteen)
{
	struct Case
	{
		size_t requested;
		size_t expected; // 0: refused
	};
	// Requests of 0 and 4 are raised to 16, and powers of two from 16 up are honoured as they are.
	// 24 and 100 are not powers of two and must answer null instead of being rounded.
	for (Case c : {Case{0, 16}, Case{4, 16}, Case{16, 16}, Case{64, 64}, Case{128, 128}, Case{4096, 4096}, Case{24, 0},
	               Case{100, 0}})
	{
		void* block = Mem::PhysicsAlloc(48, c.requested);
		if (c.expected == 0)
		{
			EXPECT_EQ(block, nullptr) << c.requested;
			continue;
		}
		ASSERT_NE(block, nullptr) << c.requested;
		EXPECT_TRUE(AlignedTo(block, c.expected)) << c.requested;
		// Writes all 48 requested bytes, so a block made too short by the alignment padding would
		// show as an overrun in a sanitizer build.
		std::memset(block, 1, 48);
		Mem::PhysicsFree(block);
	}
}

TEST(MemNew, ReallocationKeepsContentsAndCallocClears)
{
	// The reallocation calls below take the size first and the block second, the reverse of the C
	// library's realloc.
	auto* block = static_cast<unsigned char*>(Mem::AlignedAlloc(40));
	for (int i = 0; i < 40; ++i)
		block[i] = static_cast<unsigned char>(i);
	EXPECT_EQ(Mem::AlignedRealloc(24, block), block) << "a smaller size keeps the block";
	auto* grown = static_cast<unsigned char*>(Mem::AlignedRealloc(5000, block));
	ASSERT_NE(grown, nullptr);
	EXPECT_TRUE(AlignedTo(grown, 16));
	// All 40 bytes are compared although the block was asked down to 24 in between: the shrink
	// kept the same block, and the growth must copy everything it held, not just the last
	// requested size.
	for (int i = 0; i < 40; ++i)
		ASSERT_EQ(grown[i], i);
	// The result must not be assigned to grown: null here means the old block is still owned by
	// the caller, and its only pointer would be lost.
	EXPECT_EQ(Mem::AlignedRealloc(Opaque(SIZE_MAX - 64), grown), nullptr) << "a failed growth";
	for (int i = 0; i < 40; ++i)
		ASSERT_EQ(grown[i], i) << "a failed growth leaves the block alone";
	// A size of 0 releases the block and answers null, so no AlignedFree follows; null from a
	// reallocation thus means failure only when the size was not 0.
	EXPECT_EQ(Mem::AlignedRealloc(0, grown), nullptr);

	// A null block turns the call into a plain allocation.
	void* fresh = Mem::AlignedRealloc(32, nullptr);
	ASSERT_NE(fresh, nullptr);
	Mem::AlignedFree(fresh);

	auto* cleared = static_cast<unsigned char*>(Mem::AlignedCalloc(10, 30));
	ASSERT_NE(cleared, nullptr);
	EXPECT_TRUE(AllZero(cleared, 300));
	Mem::AlignedFree(cleared);

	unsigned char local[64] = {};
	EXPECT_EQ(Mem::AlignedRealloc(100, local + 32), nullptr) << "not a block of the entry points";
}

// One array is writable and the other constant. Constant data can sit in read-only pages, where a
// release that wrote to the supposed block would fault instead of being refused.
alignas(16) unsigned char sStaticBytes[64];
alignas(16) const unsigned char kConstantBytes[64] = {};

// Releases and reallocations of `pointer` through every entry point are
// refused: nothing is freed, and the bytes around it stay as they were.
void ExpectRefused(unsigned char* pointer, const unsigned char* around, size_t size, const char* what)
{
	// The snapshot is taken before the first call, so one comparison at the end covers all seven
	// refused calls together.
	std::vector<unsigned char> before(around, around + size);
	// Reading the pointer through a volatile hides where it came from, so the compiler neither
	// warns about freeing something that is not a heap block nor reasons from it.
	void* volatile notABlock = pointer;
	::operator delete(notABlock);
	::operator delete[](notABlock);
	::operator delete(notABlock, std::align_val_t(64));
	Mem::AlignedFree(notABlock);
	Mem::PhysicsFree(notABlock);
	EXPECT_EQ(Mem::AlignedRealloc(64, notABlock), nullptr) << what;
	// Size 0 is the releasing form, which answers null for a real block as well. Null alone does
	// not show a refusal here; the comparison below is needed too.
	EXPECT_EQ(Mem::AlignedRealloc(0, notABlock), nullptr) << what;
	EXPECT_EQ(std::memcmp(before.data(), around, size), 0) << what;
}

TEST(MemNew, ReleasingSomethingThatIsNotABlockIsRefused)
{
	// The alignment of 16 matters: local + 32 then looks like a properly aligned block address, so
	// the refusal cannot rest on alignment and must come from knowing what the memory is.
	alignas(16) unsigned char local[64] = {};
	ExpectRefused(local + 32, local, sizeof local, "the calling thread's stack");
	ExpectRefused(local, local, sizeof local, "the calling thread's stack, no bytes before it");
	ExpectRefused(sStaticBytes + 16, sStaticBytes, sizeof sStaticBytes, "static data");
	ExpectRefused(const_cast<unsigned char*>(kConstantBytes) + 16, kConstantBytes, sizeof kConstantBytes,
	              "constant data");
	::operator delete(nullptr);

	// An address inside a live block, off the base alignment: the block stays
	// intact and is released normally afterwards.
	auto* block = static_cast<unsigned char*>(Mem::AlignedAlloc(64));
	ASSERT_NE(block, nullptr);
	std::memset(block, 0x5A, 64);
	// Every block starts on a multiple of 16, so base + 8 and base + 1 can never be the start of
	// one. The pattern written above would reveal any change to the live block around them.
	ExpectRefused(block + 8, block, 64, "inside a block, off the alignment");
	ExpectRefused(block + 1, block, 64, "inside a block, odd address");
	Mem::AlignedFree(block);

	// Each thread's own stack is known to the checks, not only the first one's.
	std::thread other(
	    []
	    {
		    alignas(16) unsigned char onThread[64] = {};
		    ExpectRefused(onThread + 16, onThread, sizeof onThread, "another thread's stack");
	    });
	other.join();

	if (!Mem::EntryPointsUseHeaps())
		GTEST_SKIP() << "a second release of a system block is the sanitizer's to report";
	auto* value = new int(1);
	// Keeps the old address in a volatile so that the compiler cannot follow it from the delete to
	// the second release.
	void* volatile stale = value;
	Mem::Heap* heap = static_cast<Mem::Heap*>(Mem::FindOwner(value));
	ASSERT_NE(heap, nullptr);
	delete value;
	// The baseline is read after the first release. The stale release must then come before
	// anything else allocates, because the address could be handed out again and the call would
	// free a live block.
	const uint32_t freeBlocks = heap->GetFreeBlockCount();
	const size_t allocated = heap->GetAllocatedBytes();
	::operator delete(stale);
	EXPECT_EQ(heap->GetFreeBlockCount(), freeBlocks);
	EXPECT_EQ(heap->GetAllocatedBytes(), allocated);
}

// Bytes the system allocator holds for the program, live blocks only.
size_t SystemBytesInUse()
{
	// glibc counts blocks in its arenas in uordblks and those it maps directly in hblkhd. Large
	// requests may take either route, so only the sum follows them reliably.
	const struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
}

// The checks that refuse foreign pointers must never refuse a block: each
// form gives a large block back to the system, on this thread and on another.
TEST(MemNew, EveryReleaseGivesTheBlockBackToTheSystem)
{
#ifdef ZUB_SANITIZE
	GTEST_SKIP() << "the sanitizer's allocator keeps its own books; its leak check finds a block never released";
#endif
	constexpr size_t kLarge = size_t(1) << 20;
	struct Form
	{
		const char* name;
		// Plain function pointers are enough because the lambdas capture nothing; kLarge is a
		// compile-time constant and can be used in them without a capture.
		void* (*take)();
		void (*release)(void*);
	};
	// Each row pairs a way to take one megabyte with its matching release. The AlignedRealloc row
	// grows a 32-byte block, so its old block is given up on the way, and it releases through size
	// 0.
	const Form forms[] = {
	    {"AlignedAlloc", [] { return Mem::AlignedAlloc(kLarge); }, [](void* block) { Mem::AlignedFree(block); }},
	    {"AlignedCalloc", [] { return Mem::AlignedCalloc(kLarge / 8, 8); },
	     [](void* block) { Mem::AlignedFree(block); }},
	    {"AlignedRealloc", [] { return Mem::AlignedRealloc(kLarge, Mem::AlignedAlloc(32)); },
	     [](void* block) { EXPECT_EQ(Mem::AlignedRealloc(0, block), nullptr); }},
	    {"operator new", [] { return ::operator new(kLarge); }, [](void* block) { ::operator delete(block); }},
	    {"operator new[]", [] { return ::operator new[](kLarge); },
	     [](void* block) { ::operator delete[](block, kLarge); }},
	    {"aligned operator new", [] { return ::operator new(kLarge, std::align_val_t(4096)); },
	     [](void* block) { ::operator delete(block, std::align_val_t(4096)); }},
	    {"PhysicsAlloc", [] { return Mem::PhysicsAlloc(kLarge, 64); }, [](void* block) { Mem::PhysicsFree(block); }},
	};
	for (const Form& form : forms)
	{
		for (bool onOtherThread : {false, true})
		{
			auto run = [&]
			{
				const size_t before = SystemBytesInUse();
				void* block = form.take();
				ASSERT_NE(block, nullptr) << form.name;
				const size_t held = SystemBytesInUse();
				EXPECT_GE(held, before + kLarge) << form.name;
				// The figure must fall by more than half a megabyte. If 1,050,000 bytes were held,
				// fewer than 525,712 may remain, which leaves room for small blocks that stay
				// allocated but not for the large one.
				form.release(block);
				// Small blocks the first release on a thread takes and caches do not hide a megabyte.
				EXPECT_LT(SystemBytesInUse() + kLarge / 2, held)
				    << form.name << (onOtherThread ? " on another thread" : "");
			};
			// The thread is joined before the next round starts, since the system figures cover
			// the whole process and two rounds at once would count each other's blocks.
			if (onOtherThread)
				std::thread(run).join();
			else
				run();
		}
	}
}

TEST(MemNew, ThreadsAllocateAndReleaseConcurrently)
{
	constexpr int kThreads = 4;
	constexpr int kRounds = 3000;
	std::atomic<int> bad{0};
	// Sized before the threads start, so it never reallocates under them. Thread t writes only
	// entries t * 16 to t * 16 + 15, for example 32 to 47 for thread 2, and no lock is needed.
	std::vector<void*> handedOver(kThreads * 16, nullptr);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
	{
		threads.emplace_back(
		    [&, t]
		    {
			    // Each thread gets a different seed, so their request sequences differ, yet every
			    // run repeats the same ones.
			    uint32_t state = 1234u + static_cast<uint32_t>(t);
			    // Starts out all null, so the first release of each slot is a delete of null,
			    // which does nothing.
			    void* live[16] = {};
			    for (int i = 0; i < kRounds; ++i)
			    {
				    state = state * 1664525u + 1013904223u;
				    // The top four bits pick one of the 16 slots. Lower bits give the size on the
				    // next line, from 8 to 307 bytes.
				    int slot = static_cast<int>(state >> 28);
				    size_t size = 8 + (state >> 8) % 300;
				    ::operator delete(live[slot]);
				    live[slot] = ::operator new(size);
				    // Checked before the fill: a block still held by another thread, or reused
				    // without clearing, carries that thread's nonzero pattern and is counted. The
				    // shared counter is atomic because all threads may raise it.
				    if (!AllZero(live[slot], size) || !AlignedTo(live[slot], 16))
					    ++bad;
				    std::memset(live[slot], t + 1, size);
			    }
			    for (int slot = 0; slot < 16; ++slot)
				    handedOver[t * 16 + slot] = live[slot];
		    });
	}
	// Every join must come before bad and handedOver are read, as the threads write both until
	// they end.
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(bad, 0);
	// Blocks made on other threads are released here.
	for (void* block : handedOver)
		::operator delete(block);
}

// A no-allocation scope stops its own thread at any entry point that allocates or frees (where assertions are
// checked), and only while it is open; other threads go on allocating.
TEST(MemNew, ANoAllocationScopeStopsItsThreadAtEveryEntryPoint)
{
	struct Form
	{
		const char* name;
		void (*call)(void* block);
	};
	// Each form takes a block of 32 bytes and leaves it freed.
	const Form forms[] = {
	    {"operator new", [](void* block) { ::operator delete(::operator new(Opaque(24))), ::operator delete(block); }},
	    {"operator new[]",
	     [](void* block) { ::operator delete[](::operator new[](Opaque(24))), ::operator delete(block); }},
	    {"aligned operator new",
	     [](void* block)
	     {
		     ::operator delete(::operator new(Opaque(24), std::align_val_t(64)), std::align_val_t(64)),
		         ::operator delete(block);
	     }},
	    {"operator delete", [](void* block) { ::operator delete(block); }},
	    {"AlignedCalloc",
	     [](void* block) { Mem::AlignedFree(Mem::AlignedCalloc(Opaque(4), 8)), Mem::AlignedFree(block); }},
	    {"AlignedRealloc", [](void* block) { Mem::AlignedFree(Mem::AlignedRealloc(Opaque(4096), block)); }},
	    {"AlignedFree", [](void* block) { Mem::AlignedFree(block); }},
	};
	EXPECT_FALSE(Mem::IsAllocationForbidden());
	// The other thread is made before the scope opens (making a thread allocates) and allocates while it is open.
	std::atomic<int> phase{0};
	// A plain bool is enough: the other thread writes it before storing phase 2, and this thread
	// reads it only after seeing 2. Phase 1 tells the other thread that the scope is open.
	bool otherThreadAllocated = false;
	std::thread other(
	    [&]
	    {
		    while (phase.load() != 1)
			    std::this_thread::yield();
		    void* block = Mem::AlignedCalloc(1, 64);
		    otherThreadAllocated = block != nullptr && !Mem::IsAllocationForbidden();
		    Mem::AlignedFree(block);
		    phase.store(2);
	    });
	{
		const Mem::CNoAllocScope outer;
		{
			// Nested on purpose: closing the inner scope must not lift the ban while the outer one
			// is still open, so a single flag cleared by the destructor would fail here.
			const Mem::CNoAllocScope inner;
			EXPECT_TRUE(Mem::IsAllocationForbidden());
		}
		EXPECT_TRUE(Mem::IsAllocationForbidden()) << "the outer scope is still open";
		phase.store(1);
		while (phase.load() != 2)
			std::this_thread::yield();
		EXPECT_TRUE(otherThreadAllocated);
		// Freeing null frees nothing and is allowed.
		::operator delete(nullptr);
		Mem::AlignedFree(nullptr);
	}
	other.join();
	EXPECT_FALSE(Mem::IsAllocationForbidden());
	for (const Form& form : forms)
	{
		// Blocks come from operator new even for the forms that end in AlignedFree or
		// AlignedRealloc, so this test also relies on the two families accepting each other's
		// blocks.
		void* block = ::operator new(32);
		form.call(block); // outside a scope: allowed
		// Without assertions the scope does not stop the thread, so there is no death to expect.
		// Where it does, EXPECT_DEATH runs its statement in a child process, and neither the abort
		// nor the unreleased block touches this one.
		if (!Dbg::kAssertsEnabled)
			continue;
		// The block is taken before the scope opens, so that the death comes from the form's own entry point.
		EXPECT_DEATH(
		    {
			    void* owned = ::operator new(32);
			    const Mem::CNoAllocScope scope;
			    form.call(owned);
		    },
		    "inside a no-allocation scope")
		    << form.name;
	}
}

// The thread's allocation count goes up by one at each entry point that allocates, not at a release, and not for
// another thread's allocations.
TEST(MemNew, TheAllocationCountCountsTheThreadsOwnAllocations)
{
	struct Form
	{
		const char* name;
		// The expected rise of the count for one call. The reallocation row expects 2: one for the
		// block made from null and one for growing it to 4096 bytes.
		uint64_t counted;
		void (*call)();
	};
	const Form forms[] = {
	    {"operator new and delete", 1, [] { ::operator delete(::operator new(Opaque(24))); }},
	    {"operator new[]", 1, [] { ::operator delete[](::operator new[](Opaque(24))); }},
	    {"nothrow new", 1, [] { ::operator delete(::operator new(Opaque(24), std::nothrow)); }},
	    {"aligned new", 1,
	     [] { ::operator delete(::operator new(Opaque(24), std::align_val_t(64)), std::align_val_t(64)); }},
	    {"AlignedCalloc", 1, [] { Mem::AlignedFree(Mem::AlignedCalloc(Opaque(4), 8)); }},
	    {"AlignedRealloc of null and of a block", 2,
	     [] { Mem::AlignedFree(Mem::AlignedRealloc(Opaque(4096), Mem::AlignedRealloc(Opaque(16), nullptr))); }},
	    {"a release only", 0, [] { Mem::AlignedFree(nullptr); }},
	};
	for (const Form& form : forms)
	{
		const uint64_t before = Mem::ThreadAllocationCount();
		form.call();
		EXPECT_EQ(Mem::ThreadAllocationCount() - before, form.counted) << form.name;
	}
	// How much making a std::thread allocates here is not fixed by the test, so the first round
	// measures it and the second must add the same again: if made is 1, the total is 2.
	const uint64_t before = Mem::ThreadAllocationCount();
	std::thread other([] { Mem::AlignedFree(Mem::AlignedCalloc(1, 64)); });
	other.join();
	// Making the thread allocates on this one; the other thread's allocation is its own.
	const uint64_t made = Mem::ThreadAllocationCount() - before;
	std::thread counting([] { Mem::AlignedFree(Mem::AlignedCalloc(1, 64)); });
	counting.join();
	EXPECT_EQ(Mem::ThreadAllocationCount() - before, 2 * made);
}

// Two places that allocate, told apart by the return addresses in the trace.
[[gnu::noinline]] void* AllocateFirst()
{
	void* block = ::operator new(Opaque(24));
	// Keeps something to do after the call. Otherwise the compiler could turn the call into a
	// jump, and no return address inside this function would be left for the trace to find.
	asm volatile("" ::: "memory");
	return block;
}
// The size differs from the one in AllocateFirst, so the two bodies are not identical and cannot
// be folded into one function with one address.
[[gnu::noinline]] void* AllocateSecond()
{
	void* block = ::operator new(Opaque(48));
	asm volatile("" ::: "memory");
	return block;
}

// Whether a frame of the trace returns into `function` (these are a few instructions long).
bool TraceReturnsInto(void* (*function)())
{
	const auto start = reinterpret_cast<uintptr_t>(function);
	for (void* frame : Mem::AllocationTrace())
	{
		const auto address = reinterpret_cast<uintptr_t>(frame);
		// A return address lies after a call instruction, so the start itself never counts. With a
		// start of 0x1000, 0x1016 is accepted and 0x1100 is not; 256 is a generous window, not the
		// function's real length.
		if (address > start && address < start + 256)
			return true;
	}
	return false;
}

// Armed, the thread's first counted allocation leaves its stack in the trace, which names its caller; a later one
// does not replace it until the trace is cleared, and a disarmed thread takes none.
TEST(MemNew, TheAllocationTraceKeepsTheFirstAllocationsStack)
{
	Mem::ClearAllocationTrace();
	Mem::SetAllocationTraceArmed(true);
	const uint64_t before = Mem::ThreadAllocationCount();
	void* first = AllocateFirst();
	void* second = AllocateSecond();
	// Arming again while a trace is held must not drop it or make room for a new one; only
	// ClearAllocationTrace does that.
	Mem::SetAllocationTraceArmed(true);
	void* third = AllocateSecond();
	Mem::SetAllocationTraceArmed(false);
	// All three allocations are counted, though only the first left a trace: counting does not
	// depend on whether the trace is already taken.
	EXPECT_EQ(Mem::ThreadAllocationCount() - before, 3u);
	EXPECT_TRUE(TraceReturnsInto(&AllocateFirst));
	EXPECT_FALSE(TraceReturnsInto(&AllocateSecond));
	Mem::ClearAllocationTrace();
	EXPECT_TRUE(Mem::AllocationTrace().empty());
	::operator delete(AllocateSecond());
	EXPECT_TRUE(Mem::AllocationTrace().empty()) << "disarmed";
	for (void* block : {first, second, third})
		::operator delete(block);
}

TEST(MemNew, ZeroPlacementClearsOnlyAGivenAddress)
{
	unsigned char bytes[24];
	std::memset(bytes, 0xEE, sizeof bytes);
	EXPECT_EQ(Mem::ZeroPlacementNew(16, bytes), bytes);
	EXPECT_TRUE(AllZero(bytes, 16));
	// The byte right after the 16 requested ones keeps its pattern, so clearing stops exactly at
	// the given size.
	EXPECT_EQ(bytes[16], 0xEE);
	EXPECT_EQ(Mem::ZeroPlacementNew(16, nullptr), nullptr);
}

} // namespace MemNewTests
