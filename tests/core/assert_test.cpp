// Checked invariants: a broken one stops the process with its place and condition; release builds skip the check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/assert.h"
#include "core/list_plain.h"
#include "core/mem_heap.h"
#include "core/mem_region.h"

namespace AssertTests
{

// Counts its own evaluations, so a test can tell whether the macro ran its condition. It returns
// false, so an enabled assert has to negate it to carry on.
bool CountCall(int& calls)
{
	++calls;
	return false;
}

TEST(Assert, AFailureNamesItsPlaceAndConditionAndAborts)
{
	if (!Dbg::kAssertsEnabled)
		GTEST_SKIP() << "assertions are off in this build";
	// The pattern is a regular expression, so the dot and the plus sign are escaped; the line
	// number is matched as any digits, so edits above do not break it.
	EXPECT_DEATH(ZUB_ASSERT(1 + 1 == 3), "assert_test\\.cpp:[0-9]+: assertion failed: 1 \\+ 1 == 3");
	EXPECT_DEATH(ZUB_ASSERT_MSG(sizeof(int) == 0, "what broke"), "assertion failed: sizeof\\(int\\) == 0: what broke");
	int calls = 0;
	ZUB_ASSERT(!CountCall(calls));
	EXPECT_EQ(calls, 1);
}

TEST(Assert, OffTheConditionIsNotEvaluated)
{
	if (Dbg::kAssertsEnabled)
		GTEST_SKIP() << "assertions are on in this build";
	int calls = 0;
	ZUB_ASSERT(CountCall(calls));
	ZUB_ASSERT_MSG(CountCall(calls), "never evaluated");
	EXPECT_EQ(calls, 0);
}

TEST(Assert, AListNodeInsertedTwiceStops)
{
	if (!Dbg::kAssertsEnabled)
		GTEST_SKIP() << "assertions are off in this build";
	Core::detail::ListLink end{&end, &end};
	Core::detail::ListLink node{nullptr, nullptr};
	Core::detail::ListLinkBefore(&end, &node);
	// The death test runs the second insertion in a child process, so in this one the node is
	// still linked once and the unlink below leaves `end` pointing at itself.
	EXPECT_DEATH(Core::detail::ListLinkBefore(&end, &node), "a list node is inserted twice");
	Core::detail::ListUnlink(&node);
	EXPECT_EQ(end.next, &end);
}

TEST(Assert, AReleaseOverABrokenFooterStopsBeforeMerging)
{
	if (!Dbg::kAssertsEnabled)
		GTEST_SKIP() << "assertions are off in this build";
	std::vector<uint8_t> memory(4096);
	Mem::AllocRegion region(memory.data(), memory.size());
	Mem::Heap heap(&region, Mem::Allocator::kBottomUp, "test");
	void* lower = heap.AllocateAligned(32, 4, false);
	auto* upper = static_cast<uint8_t*>(heap.AllocateAligned(32, 4, false));
	ASSERT_NE(heap.AllocateAligned(8, 4, false), nullptr) << "keeps `upper` off the heap's edge";
	ASSERT_TRUE(heap.Free(lower));
	// The free block's footer is the last word below `upper`'s header: a write through a stale pointer breaks it.
	const uint32_t wrongSize = 8;
	// The footer's four bytes end where `upper`'s header begins. A size of 8 cannot match the
	// freed block, which was asked to hold 32 bytes, so releasing `upper` must stop.
	std::memcpy(upper - Mem::kBlockHeaderSize - sizeof wrongSize, &wrongSize, sizeof wrongSize);
	EXPECT_DEATH(heap.Free(upper), "flagged lower-free");
}

} // namespace AssertTests
