// The animation cache's linear buffer: made with the cache at the scratch size, one buffer that the main loop's flip
// empties, and gone with the cache.
#include <gtest/gtest.h>

#include "anim/anim_system.h"
#include "core/linear_buffer.h"

namespace AnimCacheBufferTests
{

TEST(AnimCacheBuffer, TheCacheOwnsTheBufferTheFrameFlips)
{
	Anm::CAnimSystem system{Anm::SAnimServices{}};
	EXPECT_EQ(system.GetScratchBuffer(), nullptr) << "no cache, no buffer";
	system.InitAnimCache(1u << 16, 1024, 256);
	Mem::CLinearBuffer* buffer = system.GetScratchBuffer();
	ASSERT_NE(buffer, nullptr);
	EXPECT_EQ(buffer->GetRemaining(), 256u);
	EXPECT_NE(buffer->Alloc(200), nullptr);
	EXPECT_EQ(buffer->Alloc(100), nullptr) << "past the scratch size";
	buffer->Flip();
	EXPECT_EQ(buffer->GetUsed(), 0u) << "one buffer: the flip empties it";
	system.InitAnimCache(1u << 16, 1024, 4096);
	EXPECT_EQ(system.GetScratchBuffer(), buffer) << "a started cache is kept as it is";
	system.ReleaseAnimCache();
	EXPECT_EQ(system.GetScratchBuffer(), nullptr);
}

} // namespace AnimCacheBufferTests
