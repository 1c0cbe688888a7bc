// The platform's small helpers: the random stream's words and range (logical shifts on words with the top bit set),
// the byte swap, the 2D rotation, the lane-wise multiply, and the level count asked of a render target.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/platform/small_helpers.h"

namespace SmallHelpersTests
{

TEST(RandomStream, WordsFollowTheStreamWithLogicalShifts)
{
	// s0 keeps its top bit after each step here, so an arithmetic shift would give other words.
	VynXenon::RandomStream stream{0x80000001u, 0x12B9B0A1u, 0x0AA2FB3Fu};
	struct Step
	{
		uint32_t s0, s1, s2;
		float unit;
	};
	const Step steps[] = {
	    {0x9d5cabe0u, 0x99bae5ffu, 0x0e3e80abu, 11000.0f / 16384.0f},
	    {0x740d14cbu, 0xf4f8c280u, 0x0cb01334u, 1330.0f / 16384.0f},
	    {0x9da44eb4u, 0x7336d11fu, 0x10548cfau, 5037.0f / 16384.0f},
	};
	for (const Step& step : steps)
	{
		EXPECT_EQ(stream.NextUnit(), step.unit);
		EXPECT_EQ(stream.s0, step.s0);
		EXPECT_EQ(stream.s1, step.s1);
		EXPECT_EQ(stream.s2, step.s2);
	}
}

TEST(RandomStream, UnitsStayBelowOne)
{
	// s0 becomes 0xFFFF: the largest unit the stream can give.
	VynXenon::RandomStream top{0, 0, 0xFFFFu};
	EXPECT_EQ(top.NextUnit(), 16383.0f / 16384.0f);

	VynXenon::RandomStream stream{12345u, 0x12B9B0A1u, 0x0AA2FB3Fu};
	for (int i = 0; i < 10000; ++i)
	{
		const float unit = stream.NextUnit();
		ASSERT_GE(unit, 0.0f);
		ASSERT_LT(unit, 1.0f);
	}
}

TEST(SmallHelpers, ByteSwapReversesEachWord)
{
	std::array<uint32_t, 4> words = {0x11223344u, 0x00000001u, 0xFF000080u, 0u};
	Vyn::ByteSwapVector(words);
	EXPECT_EQ(words, (std::array<uint32_t, 4>{0x44332211u, 0x01000000u, 0x800000FFu, 0u}));
	Vyn::ByteSwapVector(words);
	EXPECT_EQ(words, (std::array<uint32_t, 4>{0x11223344u, 0x00000001u, 0xFF000080u, 0u}));
}

TEST(SmallHelpers, RotationAndLaneMultiply)
{
	const VynXenon::Lanes4 quarter = VynXenon::MakeRotation2D(static_cast<float>(M_PI / 2));
	EXPECT_NEAR(quarter[0], 0.0f, 1e-7f);
	EXPECT_FLOAT_EQ(quarter[1], 1.0f);
	EXPECT_FLOAT_EQ(quarter[2], -1.0f);
	EXPECT_NEAR(quarter[3], 0.0f, 1e-7f);

	EXPECT_EQ(VynXenon::LaneMultiply4({1, 2, 3, 4}, {0.5f, -1, 0, 2}), (VynXenon::Lanes4{0.5f, -2, 0, 8}));

	uint32_t source[12];
	uint32_t copy[12] = {};
	for (uint32_t i = 0; i < 12; ++i)
		source[i] = 0xA0000000u + i;
	VynXenon::Copy48(copy, source);
	EXPECT_TRUE(std::equal(std::begin(copy), std::end(copy), std::begin(source)));
}

TEST(SmallHelpers, TextureLevelsOfARenderTarget)
{
	RenderTestSupport::RecordingDevice recording;
	Host::TextureDesc desc;
	desc.width = 16;
	desc.height = 16;
	desc.levels = 5;
	desc.usage = Host::kUsageRenderTarget;
	desc.pool = Host::Pool::Default;
	const Host::TextureHandle target = recording.device.CreateTexture(desc);
	ASSERT_TRUE(target);
	EXPECT_EQ(VynXenon::TouchTextureLevels(recording.device, target), 5u);
	EXPECT_EQ(VynXenon::TouchTextureLevels(recording.device, {}), 0u);
}

} // namespace SmallHelpersTests
