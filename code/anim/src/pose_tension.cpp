/*
 * Rates per bone, from 0 to 1, how far a current pose has moved from a first pose towards a
 * second. Each bone's weight is the sum of a translation ratio and a rotation ratio, both built
 * from squared distances.
 */
#include "anim/pose_tension.h"

#include <algorithm>
#include <cmath>

#include "anim/pose.h"

namespace Anm
{

float QuatTensionRatio(const Mth::Quat& u, const Mth::Quat& v, const Mth::Quat& w)
{
	if (std::fabs(Mth::DotProduct(u, v) - 1.0f) <= 0.0001f)
		return 0.0f;
	float s = 0.0f;
	float t = 0.0f;
	for (int i = 0; i < 4; ++i)
	{
		s += (u[i] - w[i]) * (u[i] - w[i]);
		t += (v[i] - w[i]) * (v[i] - w[i]);
	}
	t += s;
	// Squaring makes the ratio nonlinear: a quarter of the way from u to v gives 1 / (1 + 9) =
	// 0.1, halfway gives 0.5.
	return std::fabs(t) <= 1e-11f ? 0.0f : s / t;
}

float PositionTensionRatio(const Mth::Vector& u, const Mth::Vector& v, const Mth::Vector& w)
{
	float apart = 0.0f;
	float s = 0.0f;
	float t = 0.0f;
	for (int i = 0; i < 3; ++i)
	{
		apart += (u[i] - v[i]) * (u[i] - v[i]);
		s += (u[i] - w[i]) * (u[i] - w[i]);
		t += (v[i] - w[i]) * (v[i] - w[i]);
	}
	// Compares a squared distance, so points within 0.01 units count as the same.
	if (apart <= 0.0001f)
		return 0.0f;
	t += s;
	return std::fabs(t) <= 1e-11f ? 0.0f : s / t;
}

void ComputeTensionWeights(const CPoseBuffer& first, const CPoseBuffer& second, const CPoseBuffer& current,
                           std::span<float> weights)
{
	const size_t count = std::min(weights.size(), first.rotations.size());
	for (size_t i = 0; i < count; ++i)
	{
		const float sum = PositionTensionRatio(first.translations[i], second.translations[i], current.translations[i]) +
		                  QuatTensionRatio(first.rotations[i], second.rotations[i], current.rotations[i]);
		// Ratios of 0.8 and 0.5 add to 1.3 and are stored as 1; a NaN sum fails the comparison and
		// stores 0.
		weights[i] = sum >= 0.0f ? std::min(sum, 1.0f) : 0.0f;
	}
}

} // namespace Anm
