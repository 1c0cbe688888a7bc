#include "core/half.h"

#include <bit>

namespace Mth
{

uint16_t FloatToHalf(float value)
{
	uint32_t a = std::bit_cast<uint32_t>(value);
	uint32_t sign = (a >> 16) & 0x8000u;
	uint32_t m = a & 0x7FFFFFFFu;
	if (m > 0x47FFEFFFu)
		return static_cast<uint16_t>(sign | 0x7FFFu);
	if (m > 0x387FFFFFu)
	{
		m -= 0x38000000u;
	}
	else
	{
		// Denormal half: shift the mantissa with its hidden bit into place.
		// From a shift of 24 nothing of the 24-bit mantissa is left (and a
		// shift of 32 or more would be undefined), so the result is zero.
		uint32_t shift = 113u - ((a >> 23) & 0xFFu);
		if (shift >= 24u)
			return static_cast<uint16_t>(sign);
		m = ((a & 0x7FFFFFu) | 0x800000u) >> shift;
	}
	return static_cast<uint16_t>(((m + 0x0FFFu + ((m >> 13) & 1u)) >> 13) | sign);
}

float HalfToFloat(uint16_t half)
{
	uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
	uint32_t exponent = (half >> 10) & 0x1Fu;
	uint32_t mantissa = half & 0x3FFu;
	if (exponent == 0)
	{
		if (mantissa == 0)
			return std::bit_cast<float>(sign);
		// Normalise the denormal: move the leading bit out of the field.
		int shifted = 0;
		while ((mantissa & 0x400u) == 0)
		{
			mantissa <<= 1;
			++shifted;
		}
		mantissa &= 0x3FFu;
		uint32_t floatExponent = static_cast<uint32_t>(113 - shifted);
		return std::bit_cast<float>(sign | (floatExponent << 23) | (mantissa << 13));
	}
	return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

} // namespace Mth
