// Scalar helpers shared by the vector math, the splines and the gameplay code:
// float checks on the raw bits, a fast arc tangent and arc cosine, range
// clamps and the relative-change tests used to decide whether a value moved.
#pragma once

#include <bit>
#include <cstdint>

namespace Mth
{

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kRadiansToDegrees = 57.295776f;

// Exponent bits all ones and mantissa not zero.
constexpr bool IsNaN(float value)
{
	uint32_t bits = std::bit_cast<uint32_t>(value);
	return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

constexpr bool IsInfinite(float value) { return (std::bit_cast<uint32_t>(value) & 0x7FFFFFFFu) == 0x7F800000u; }

// Infinity or not-a-number.
constexpr bool IsBadFloat(float value) { return (std::bit_cast<uint32_t>(value) & 0x7F800000u) == 0x7F800000u; }

float Sin(float angle);
float Floor(float value);

// a when a - b >= 0, else b (so a NaN difference picks b).
constexpr float Max(float a, float b) { return a - b >= 0.0f ? a : b; }

// atan2 through a polynomial around pi/4 when |y| <= |x| (about 1e-6 from the
// library value); the library atan2 otherwise.
float FastAtan2(float y, float x);

// Polynomial arc cosine (error about 7e-5); inputs below -1 give pi, above 1 give 0.
float Acos(float x);

// A value farther than |radius| from the centre is pulled back to the edge.
float ClampWithin(float value, float centre, float radius);

// A value within |radius| of the centre is pushed out to the nearer edge
// (below the centre: centre - |radius|; otherwise centre + |radius|). The
// result saturates at the int range.
int PushOutside(int value, int centre, int radius);

// b when a is 0; |a - b| / |a| when |a| > 0.1; otherwise 0.
float RelativeDifference(float a, float b);

// The relative difference of b against a exceeds 0.1.
bool IsSignificantChange(float a, float b);

} // namespace Mth
