#include <gtest/gtest.h>

#include <vector>

#include "core/mem_no_alloc.h"
#include "core/small_vector.h"

namespace SmallVectorTests
{

// Every count keeps the items in order, across the move from the slots in place to the heap; up to the number of
// slots nothing is allocated.
TEST(CoreSmallVector, KeepsOrderInPlaceAndBeyond)
{
	for (const int count : {0, 1, 3, 4, 5, 11})
	{
		SCOPED_TRACE(count);
		Core::CSmallVector<int, 4> list;
		std::vector<int> expected;
		for (int i = 0; i < count; ++i)
			expected.push_back(i * 10);
		const uint64_t before = Mem::ThreadAllocationCount();
		for (const int item : expected)
			list.PushBack(item);
		EXPECT_EQ(Mem::ThreadAllocationCount() == before, count <= 4);
		EXPECT_EQ(list.Size(), expected.size());
		const std::span<const int> items = static_cast<const Core::CSmallVector<int, 4>&>(list).Items();
		EXPECT_EQ(std::vector<int>(items.begin(), items.end()), expected);
	}
}

} // namespace SmallVectorTests
