/*
 * Checks Mem::CLinearBuffer, which hands out blocks by moving a cursor forward through one of
 * several adjacent, equally sized buffers. Sizes are rounded up to 16 bytes, and a request that
 * does not fit returns null and leaves the cursor alone. Flip records what was left in the current
 * buffer, then makes the next one current and empty. The tests measure each effect as a change in
 * the remaining or used bytes, or as an address relative to the base.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/linear_buffer.h"

namespace LinearBufferTests
{

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(MemLinearBuffer, BuffersAreRoundedAndAllocationsTakeMultiplesOf16)
{
	// 100 rounds up to 112, so the 64 bytes taken by the three cases leave 48 for the last checks.
	Mem::CLinearBuffer buffer(100, 3, 7, "Test Buffer");
	EXPECT_EQ(buffer.GetBufferSize(), 112u);
	EXPECT_EQ(buffer.GetBufferCount(), 3u);
	EXPECT_EQ(buffer.GetTag(), 7u);
	EXPECT_STREQ(buffer.GetName(), "Test Buffer");
	EXPECT_EQ(Address(buffer.GetBase()) % 16, 0u);

	struct Case
	{
		uint32_t request;
		uint32_t taken;
	};
	const Case cases[] = {{1, 16}, {16, 16}, {17, 32}};
	for (const Case& c : cases)
	{
		const uint32_t before = buffer.GetRemaining();
		void* block = buffer.Alloc(c.request);
		ASSERT_NE(block, nullptr) << c.request;
		EXPECT_EQ(before - buffer.GetRemaining(), c.taken) << c.request;
	}
	EXPECT_EQ(buffer.GetUsed(), 64u);

	// 48 bytes are left: exactly that fits, one more byte does not.
	EXPECT_EQ(buffer.Alloc(49), nullptr);
	EXPECT_EQ(buffer.GetRemaining(), 48u) << "a refusal takes nothing";
	void* last = buffer.Alloc(48);
	EXPECT_EQ(Address(last), Address(buffer.GetBase()) + 64);
	EXPECT_EQ(buffer.GetRemaining(), 0u);
	EXPECT_EQ(buffer.Alloc(1), nullptr);
}

TEST(MemLinearBuffer, FlipsCycleThroughTheBuffersAndResetThem)
{
	Mem::CLinearBuffer buffer(64, 3, 0, nullptr);
	EXPECT_STREQ(buffer.GetName(), "Unknown");
	void* bases[3];
	for (int i = 0; i < 3; ++i)
	{
		bases[i] = buffer.GetBase();
		// Half of each buffer is used before its flip, so the full 64 bytes seen after the third
		// flip show that coming back to buffer 0 resets it.
		ASSERT_NE(buffer.Alloc(32), nullptr);
		buffer.Flip();
	}
	EXPECT_EQ(Address(bases[1]), Address(bases[0]) + 64);
	EXPECT_EQ(Address(bases[2]), Address(bases[1]) + 64);
	EXPECT_EQ(buffer.GetIndex(), 0u);
	EXPECT_EQ(buffer.GetBase(), bases[0]);
	EXPECT_EQ(buffer.GetRemaining(), 64u);
	EXPECT_EQ(buffer.GetCursor(), bases[0]);
}

TEST(MemLinearBuffer, StatsAverageTheTenLatestLeftovers)
{
	Mem::CLinearBuffer buffer(320, 2, 0, "stats");
	float average = -1, last = -1;
	uint32_t lowest = 0;
	buffer.GetStats(&average, &last, &lowest);
	EXPECT_FLOAT_EQ(average, 100.0f) << "every entry starts at the size";
	EXPECT_FLOAT_EQ(last, 100.0f);
	EXPECT_EQ(lowest, 320u);

	// Twelve flips with leftovers of 1 to 12 units of 16 bytes: the history
	// keeps units 3 to 12 (75 units, 1200 bytes).
	for (uint32_t units = 1; units <= 12; ++units)
	{
		ASSERT_NE(buffer.Alloc(320 - units * 16), nullptr);
		buffer.Flip();
	}
	buffer.GetStats(&average, &last, &lowest);
	// Ten leftovers are measured against ten full buffers, 10 * 320 = 3200 bytes: 1200 / 3200 is
	// 37.5 percent.
	EXPECT_FLOAT_EQ(average, 1200.0f / 3200.0f * 100.0f);
	EXPECT_FLOAT_EQ(last, 192.0f * 100.0f / 320.0f);
	// The minimum outlives the history: 16 bytes were left at the first flip, which is no longer
	// among the ten averaged.
	EXPECT_EQ(lowest, 16u);
}

TEST(MemLinearBuffer, AlignedAllocationConsumesThePadding)
{
	Mem::CLinearBuffer buffer(1024, 1, 0, "aligned");
	ASSERT_NE(buffer.AllocAligned(0, 128), nullptr); // the cursor onto a 128 boundary
	ASSERT_EQ(Address(buffer.GetCursor()) % 128, 0u);
	ASSERT_NE(buffer.Alloc(16), nullptr);
	const uint32_t before = buffer.GetRemaining();
	void* block = buffer.AllocAligned(20, 128);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(Address(block) % 128, 0u);
	// The cursor stands 16 past a boundary, so 112 bytes of padding come first, then 20 rounded up
	// to 32: 144 in all.
	EXPECT_EQ(before - buffer.GetRemaining(), 112u + 32u);

	EXPECT_EQ(buffer.AllocAligned(16, 0), nullptr);
	EXPECT_EQ(buffer.AllocAligned(16, 48), nullptr) << "not a power of two";
	EXPECT_EQ(buffer.AllocAligned(buffer.GetRemaining() + 1, 16), nullptr);
	// Zero passes this check, so AllocAligned needs its own refusal of a zero alignment.
	EXPECT_TRUE(Mem::IsPowerOfTwo(0));
	EXPECT_TRUE(Mem::IsPowerOfTwo(64));
	EXPECT_FALSE(Mem::IsPowerOfTwo(96));
}

TEST(MemLinearBuffer, CommitClaimsBytesWrittenAtTheCursor)
{
	Mem::CLinearBuffer buffer(64, 2, 0, "commit");
	void* cursor = buffer.GetCursor();
	EXPECT_EQ(buffer.Commit(24), cursor);
	EXPECT_EQ(buffer.GetUsed(), 32u);
	// 33 rounds up to 48, more than the 32 bytes left.
	EXPECT_EQ(buffer.Commit(33), nullptr);
	EXPECT_EQ(buffer.GetUsed(), 32u) << "the cursor stays where it was";
}

TEST(MemLinearBuffer, EmptyBuffersRefuseEverythingAndReportZero)
{
	const std::string longName(300, 'n');
	struct Case
	{
		uint32_t size;
		uint32_t count;
	};
	for (const Case& c : {Case{0, 3}, Case{100, 0}, Case{0, 0}})
	{
		Mem::CLinearBuffer buffer(c.size, c.count, 0, longName.c_str());
		EXPECT_EQ(std::string(buffer.GetName()), longName.substr(0, 255));
		EXPECT_EQ(buffer.Alloc(1), nullptr);
		EXPECT_EQ(buffer.AllocAligned(1, 16), nullptr);
		EXPECT_EQ(buffer.GetBase(), nullptr);
		EXPECT_EQ(buffer.GetRemaining(), 0u);
		buffer.Flip(); // no buffer to move to
		float average = -1, last = -1;
		// With no size to divide by, both percentages are 0; starting from -1 shows that they were
		// written. A null pointer skips a value.
		buffer.GetStats(&average, &last, nullptr);
		EXPECT_EQ(average, 0.0f);
		EXPECT_EQ(last, 0.0f);
	}
}

} // namespace LinearBufferTests
