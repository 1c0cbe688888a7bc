#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/linear_buffer_ring.h"

namespace LinearBufferRingTests
{

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Offsets of blocks from the ring start keep the cases readable.
class FrameRing
{
public:
	FrameRing(uint32_t size, uint32_t frames) : ring(size, frames, 16, "CPU Skinning Header Buffer") {}
	// -1 for a refusal.
	long Alloc(uint32_t size)
	{
		void* block = ring.Alloc(size);
		return block == nullptr ? -1 : static_cast<long>(Address(block) - Address(ring.GetBuffer()));
	}
	long Offset(const uint8_t* p) const { return static_cast<long>(Address(p) - Address(ring.GetBuffer())); }

	Mem::CFrameRingBuffer ring;
};

TEST(MemFrameRingBuffer, AllocatesForwardAndCountsRequests)
{
	FrameRing f(256, 2);
	EXPECT_EQ(f.ring.GetSize(), 256u);
	EXPECT_EQ(f.ring.GetTag(), 16u);
	EXPECT_EQ(f.Alloc(1), 0);
	EXPECT_EQ(f.Alloc(20), 16);
	EXPECT_EQ(f.ring.GetRequested(), 48u);
	EXPECT_EQ(f.Alloc(257), -1) << "larger than the ring";
	EXPECT_EQ(f.ring.GetRequested(), 48u + 272u) << "a refusal still counts";
	EXPECT_EQ(f.ring.GetUsedMax(), 48u);
	f.ring.NextFrame();
	EXPECT_EQ(f.ring.GetRequested(), 0u);
	EXPECT_EQ(f.ring.GetLastFrame().used, 48u);
}

TEST(MemFrameRingBuffer, AWrappedFrameReportsItsBytesPastTheRingEnd)
{
	FrameRing f(256, 1);
	EXPECT_EQ(f.Alloc(160), 0);
	f.ring.NextFrame();
	EXPECT_EQ(f.Alloc(64), 160);
	f.ring.NextFrame();
	// 32 bytes are left before the ring end: the block starts at the ring
	// start, and the skipped tail belongs to the frame.
	EXPECT_EQ(f.Alloc(48), 0);
	f.ring.NextFrame();
	const auto& frame = f.ring.GetLastFrame();
	EXPECT_EQ(f.Offset(frame.start), 224);
	EXPECT_EQ(f.Offset(frame.end), 48);
	EXPECT_EQ(frame.used, 256u - 224u + 48u);
}

TEST(MemFrameRingBuffer, BlocksNeverReachFramesStillInUse)
{
	struct Case
	{
		const char* what;
		uint32_t size;
		uint32_t frames;
		std::vector<uint32_t> setup; // one allocation per frame (0: none), each frame closed
		uint32_t request;
		long expected; // offset, or -1
	};
	const Case cases[] = {
	    // In use: [64, 96). The block wraps to [0, 432) and covers all of it.
	    {"a block covering the whole protected frame", 512, 1, {64, 32}, 432, -1},
	    // In use: [240, 256) and [0, 32); the cursor is at 32.
	    {"a block ending inside a wrapped frame", 256, 1, {192, 48, 32}, 224, -1},
	    {"a block starting inside a wrapped frame", 256, 1, {192, 48, 32}, 240, -1},
	    // In use: [48, 240); the cursor is at 240 with 16 bytes to the end.
	    {"a block ending where the protected frame begins", 256, 1, {48, 192}, 48, 0},
	    {"a block ending inside the protected frame", 256, 1, {48, 192}, 64, -1},
	    // Two frames in use with two records: [0, 128) and [128, 192).
	    {"a block after both frames", 256, 2, {128, 64}, 64, 192},
	    {"a block reaching the older frame", 256, 2, {128, 64}, 80, -1},
	    // The frame [64, 192) was closed right after an empty one.
	    {"a frame closed after an empty one", 256, 2, {64, 0, 128}, 128, -1},
	    {"frames that have left use", 256, 2, {64, 0, 0}, 256, 0},
	};
	for (const Case& c : cases)
	{
		FrameRing f(c.size, c.frames);
		for (uint32_t size : c.setup)
		{
			if (size != 0)
			{
				ASSERT_NE(f.Alloc(size), -1) << c.what;
			}
			f.ring.NextFrame();
		}
		EXPECT_EQ(f.Alloc(c.request), c.expected) << c.what;
	}
}

TEST(MemFrameRingBuffer, TheCurrentFrameIsNotOverwrittenByItsOwnWrap)
{
	FrameRing f(256, 2);
	EXPECT_EQ(f.Alloc(200), 0);
	EXPECT_EQ(f.Alloc(100), -1) << "would start again over this frame's own bytes";
	EXPECT_EQ(f.Alloc(48), 208);
	EXPECT_EQ(f.Alloc(16), -1) << "the ring is full";
}

TEST(MemFrameRingBuffer, AlignedBlocksStartAtAnOddMultipleOfTheAlignment)
{
	FrameRing f(4096, 2);
	auto toBoundary = [&](uint32_t boundary)
	{
		while (Address(f.ring.GetCursor()) % boundary != 0)
			ASSERT_NE(f.ring.Alloc(16), nullptr);
	};
	toBoundary(256);
	void* cursor = f.ring.GetCursor();
	void* block = f.ring.AllocAligned(16, 128);
	EXPECT_EQ(Address(block), Address(cursor) + 128) << "128 is also a multiple of 256 there";
	EXPECT_EQ(Address(f.ring.GetCursor()), Address(cursor) + 128 + 16);

	toBoundary(256);
	ASSERT_NE(f.ring.Alloc(16), nullptr);
	cursor = f.ring.GetCursor();
	block = f.ring.AllocAligned(16, 128);
	EXPECT_EQ(Address(block), Address(cursor) + 112);
	EXPECT_EQ(Address(block) % 256, 128u);

	EXPECT_EQ(f.ring.AllocAligned(16, 0), nullptr);
	EXPECT_EQ(f.ring.AllocAligned(16, 24), nullptr);
}

TEST(MemFrameRingBuffer, AnEmptyRingRefusesEverything)
{
	for (auto [size, frames] : {std::pair<uint32_t, uint32_t>{0, 2}, {256, 0}})
	{
		Mem::CFrameRingBuffer ring(size, frames, 0, nullptr);
		EXPECT_STREQ(ring.GetName(), "Unknown");
		EXPECT_EQ(ring.Alloc(16), nullptr);
		EXPECT_EQ(ring.AllocAligned(16, 16), nullptr);
		ring.NextFrame();
		EXPECT_EQ(ring.GetUsedMax(), 0u);
	}
}

} // namespace LinearBufferRingTests
