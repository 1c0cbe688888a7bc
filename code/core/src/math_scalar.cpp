#include "core/math_scalar.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace Mth
{

float Sin(float angle) { return std::sin(angle); }

float Floor(float value) { return std::floor(value); }

float FastAtan2(float y, float x)
{
	if (x == 0.0f)
	{
		if (y > 0.0f)
			return kPi / 2.0f;
		if (y < 0.0f)
			return -kPi / 2.0f;
		return 0.0f;
	}
	float ay = std::fabs(y);
	float ax = std::fabs(x);
	// The polynomial path needs a ratio of at most 1; steeper angles go to the library.
	if (ay > ax)
		return std::atan2(y, x);

	// atan(r) = pi/4 + atan((r - 1) / (r + 1)); the polynomial covers |t| <= 1.
	float r = ay / ax;
	float t = (r - 1.0f) / (r + 1.0f);
	float t2 = t * t;
	float d =
	    t * (0.99999934f +
	         t2 * (-0.33329856f +
	               t2 * (0.19946536f +
	                     t2 * (-0.13908534f +
	                           t2 * (0.09642004f + t2 * (-0.055909887f + t2 * (0.02186123f - 0.004054058f * t2)))))));
	// d + pi/4 is the angle for |y| / |x|, and the signs of x and y pick the quadrant: (1, 1)
	// gives t = 0, d = 0 and pi/4.
	if (x > 0.0f)
		return y > 0.0f ? d + kPi / 4.0f : -d - kPi / 4.0f;
	return y > 0.0f ? 3.0f * kPi / 4.0f - d : d + kPi / 4.0f - kPi;
}

float Acos(float x)
{
	if (x < -1.0f)
		return kPi;
	if (x > 1.0f)
		return 0.0f;
	float a = std::fabs(x);
	float p = std::sqrt(1.0f - a) * (1.5707288f + a * (-0.2121144f + a * (0.074261f - 0.0187293f * a)));
	// The polynomial covers 0 to 1; negative x uses acos(-x) = pi - acos(x).
	return x >= 0.0f ? p : kPi - p;
}

float ClampWithin(float value, float centre, float radius)
{
	float r = std::fabs(radius);
	if (value < centre - r)
		return centre - r;
	if (value > centre + r)
		return centre + r;
	return value;
}

int PushOutside(int value, int centre, int radius)
{
	// In 64 bits neither the absolute value of INT_MIN nor c - r and c + r can overflow.
	int64_t r = std::llabs(static_cast<int64_t>(radius));
	int64_t v = value;
	int64_t c = centre;
	int64_t result = v;
	// The nearer edge wins, the upper one from the centre itself: value 5, centre 4, radius 3
	// gives 7.
	if (v >= c - r && v <= c + r)
		result = v < c ? c - r : c + r;
	if (result < INT_MIN)
		return INT_MIN;
	if (result > INT_MAX)
		return INT_MAX;
	return static_cast<int>(result);
}

float RelativeDifference(float a, float b)
{
	if (a == 0.0f)
		return b;
	if (std::fabs(a) > 0.1f)
		return std::fabs(a - b) / std::fabs(a);
	return 0.0f;
}

bool IsSignificantChange(float a, float b) { return RelativeDifference(a, b) > 0.1f; }

} // namespace Mth
