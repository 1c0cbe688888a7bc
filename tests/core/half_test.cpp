#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/half.h"

namespace HalfTests
{

struct ToHalfCase
{
	float value;
	uint16_t half;
};

TEST(HalfFloat, FromFloat)
{
	const ToHalfCase cases[] = {
	    {1.0f, 0x3C00},
	    {-2.0f, 0xC000},
	    {65504.0f, 0x7BFF},
	    {65536.0f, 0x7C00}, // exponent 31 is an ordinary exponent
	    {131008.0f, 0x7FFF},
	    {1e6f, 0x7FFF},
	    {-1e6f, 0xFFFF},
	    {std::numeric_limits<float>::infinity(), 0x7FFF},
	    {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
	    {0.0f, 0x0000},
	    {-0.0f, 0x8000},
	    {6.103515625e-05f, 0x0400}, // smallest normal half
	    {5.9604645e-08f, 0x0001},   // smallest denormal half
	    {2.9802322e-08f, 0x0000},   // half of it: a tie, rounded to even
	    {4.4703484e-08f, 0x0001},   // three quarters of it rounds up
	    {1.0009766f, 0x3C01},
	    {1.00048828125f, 0x3C00}, // tie below an even mantissa
	    {1.00146484375f, 0x3C02}, // tie above an odd mantissa
	    // Tiny floats used to come back as 0x0400 through a wrapped shift count.
	    {std::ldexp(1.0f, -46), 0x0000},
	    {-std::ldexp(1.0f, -46), 0x8000},
	    {std::ldexp(1.0f, -60), 0x0000},
	    {1e-30f, 0x0000},
	    {std::numeric_limits<float>::denorm_min(), 0x0000},
	};
	for (const ToHalfCase& c : cases)
		EXPECT_EQ(Mth::FloatToHalf(c.value), c.half) << c.value;
}

TEST(HalfFloat, ToFloat)
{
	const ToHalfCase cases[] = {
	    {1.0f, 0x3C00},      {-2.0f, 0xC000},          {65504.0f, 0x7BFF},         {65536.0f, 0x7C00},
	    {131008.0f, 0x7FFF}, {-131008.0f, 0xFFFF},     {6.103515625e-05f, 0x0400}, {5.9604645e-08f, 0x0001},
	    {0.0f, 0x0000},      {3.0517578e-05f, 0x0200}, {6.0975552e-05f, 0x03FF},
	};
	for (const ToHalfCase& c : cases)
		EXPECT_EQ(Mth::HalfToFloat(c.half), c.value) << std::hex << c.half;
	EXPECT_EQ(std::bit_cast<uint32_t>(Mth::HalfToFloat(0x8000)), 0x80000000u);
}

TEST(HalfFloat, EveryHalfRoundTrips)
{
	for (uint32_t h = 0; h <= 0xFFFF; ++h)
		ASSERT_EQ(Mth::FloatToHalf(Mth::HalfToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
}

} // namespace HalfTests
