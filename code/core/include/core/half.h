// 16-bit half floats: sign bit 15, exponent bits 10-14 (bias 15), mantissa
// bits 0-9. The format has no infinity or not-a-number: exponent 31 is an
// ordinary exponent, so the largest magnitude is 131008.
#pragma once

#include <cstdint>

namespace Mth
{

// Rounds to nearest, ties to even. Magnitudes above the largest half (and
// infinities and not-a-numbers) give 0x7FFF with the sign; magnitudes below
// the smallest denormal half give a signed zero.
uint16_t FloatToHalf(float value);

float HalfToFloat(uint16_t half);

} // namespace Mth
