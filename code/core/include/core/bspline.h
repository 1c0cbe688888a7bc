// Mth::CBSpline: a clamped cubic B-spline fitted through keys, the curve behind the camera's field-of-view and
// position paths.
//
// Fit(times, values) builds the knot vector t0 t0 t0 t0 t1 .. t(n-2) t(n-1) t(n-1) t(n-1) t(n-1) and n + 2
// control points so that the curve passes through every key at its time. The curve's slope at each end is the
// slope of the parabola through the three keys at that end. The interior control points solve a tridiagonal
// system (forward elimination, back substitution).
//
// Evaluate(t) runs de Boor's algorithm: a binary search for the knot span that holds t, then the blend of its
// degree + 1 control points. Times outside the knots are clamped to the ends.
//
// TValue is a value with +, - and scaling by a float (float, Mth::Vector). Fit refuses (false, the spline left as
// it was) fewer than three keys, times that are not finite or do not strictly increase, and values it cannot
// store; a fitted spline never yields a non-finite value for finite keys. Not thread-safe: one owner at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "core/store.h"

namespace Mth
{

template <typename TValue> class CBSpline
{
public:
	static constexpr int kDegree = 3;

	bool Fit(std::span<const float> times, std::span<const TValue> values);

	// The curve at `t`; a spline never fitted answers a value-initialised TValue.
	TValue Evaluate(float t) const;

	bool IsFitted() const { return m_controls.GetSize() > 0; }
	// Knot count minus control-point count minus one.
	int GetDegree() const { return static_cast<int>(m_knots.GetSize()) - static_cast<int>(m_controls.GetSize()) - 1; }
	const Core::CStore<TValue>& GetControlPoints() const { return m_controls; }
	const Core::CStore<float>& GetKnots() const { return m_knots; }

private:
	// The cubic basis functions that are not zero at t in span `span`: out[j] is N(span - 3 + j).
	void BasisAt(uint32_t span, float t, float out[kDegree + 1]) const;
	// The span i (degree <= i < controls) with knot[i] <= t < knot[i + 1]; the last non-empty span for t at the end.
	uint32_t FindSpan(float t) const;

	Core::CStore<TValue> m_controls;
	Core::CStore<float> m_knots;
};

// The slope at `at` of the parabola through (t0, v0), (t1, v1), (t2, v2): the derivative of its Lagrange form. A
// term whose denominator is zero is left out.
template <typename TValue>
TValue ParabolaSlope(float at, float t0, float t1, float t2, const TValue& v0, const TValue& v1, const TValue& v2)
{
	TValue slope{};
	const float d0 = (t0 - t1) * (t0 - t2);
	const float d1 = (t1 - t0) * (t1 - t2);
	const float d2 = (t2 - t0) * (t2 - t1);
	if (d0 != 0.0f)
		slope = slope + v0 * (((at - t1) + (at - t2)) / d0);
	if (d1 != 0.0f)
		slope = slope + v1 * (((at - t0) + (at - t2)) / d1);
	if (d2 != 0.0f)
		slope = slope + v2 * (((at - t0) + (at - t1)) / d2);
	return slope;
}

template <typename TValue> bool CBSpline<TValue>::Fit(std::span<const float> times, std::span<const TValue> values)
{
	const size_t n = values.size();
	if (n < 3 || times.size() != n || n > 0x10000)
		return false;
	for (size_t i = 0; i < n; ++i)
		if (!std::isfinite(times[i]) || (i > 0 && !(times[i] > times[i - 1])))
			return false;

	Core::CStore<float> knots;
	Core::CStore<TValue> controls;
	Core::CStore<float> scratch; // the eliminated super-diagonal of the system
	if (!knots.Resize(static_cast<uint32_t>(n + 6)) || !controls.Resize(static_cast<uint32_t>(n + 2)) ||
	    !scratch.Resize(static_cast<uint32_t>(n)))
		return false;
	for (int i = 0; i < 4; ++i)
	{
		knots[i] = times[0];
		knots[static_cast<uint32_t>(n + 2 + i)] = times[n - 1];
	}
	for (size_t i = 1; i + 1 < n; ++i)
		knots[static_cast<uint32_t>(i + 3)] = times[i];

	const TValue startSlope = ParabolaSlope(times[0], times[0], times[1], times[2], values[0], values[1], values[2]);
	const TValue endSlope = ParabolaSlope(times[n - 1], times[n - 3], times[n - 2], times[n - 1], values[n - 3],
	                                      values[n - 2], values[n - 1]);
	controls[0] = values[0];
	controls[1] = values[0] + startSlope * ((times[1] - times[0]) / 3.0f);
	controls[static_cast<uint32_t>(n)] = values[n - 1] - endSlope * ((times[n - 1] - times[n - 2]) / 3.0f);
	controls[static_cast<uint32_t>(n + 1)] = values[n - 1];

	// Key i (1 .. n-2) sits on knot i + 3, where only the basis functions of control points i, i + 1 and i + 2
	// are not zero: a x P(i) + b x P(i+1) + c x P(i+2) = value i. The unknowns are P(2) .. P(n-1); P(1) and P(n)
	// are known and move to the right-hand side of the first and last rows.
	std::swap(m_knots, knots);
	bool solved = true;
	float previousUpper = 0.0f;
	for (size_t i = 1; i + 1 < n; ++i)
	{
		float basis[kDegree + 1];
		BasisAt(static_cast<uint32_t>(i + 3), times[i], basis);
		const float lower = basis[0];
		const float diagonal = basis[1];
		const float upper = basis[2];
		TValue rhs = values[i];
		if (i == 1)
			rhs = rhs - controls[1] * lower;
		if (i == n - 2)
			rhs = rhs - controls[static_cast<uint32_t>(n)] * upper;
		float pivot = diagonal;
		if (i > 1)
		{
			pivot -= lower * previousUpper;
			rhs = rhs - controls[static_cast<uint32_t>(i)] * lower;
		}
		if (pivot == 0.0f || !std::isfinite(pivot))
		{
			solved = false;
			break;
		}
		previousUpper = (i == n - 2) ? 0.0f : upper / pivot;
		scratch[static_cast<uint32_t>(i)] = previousUpper;
		controls[static_cast<uint32_t>(i + 1)] = rhs * (1.0f / pivot);
	}
	if (!solved)
	{
		std::swap(m_knots, knots);
		return false;
	}
	for (size_t i = n - 2; i-- > 1;)
		controls[static_cast<uint32_t>(i + 1)] =
		    controls[static_cast<uint32_t>(i + 1)] -
		    controls[static_cast<uint32_t>(i + 2)] * scratch[static_cast<uint32_t>(i)];
	std::swap(m_controls, controls);
	return true;
}

template <typename TValue> uint32_t CBSpline<TValue>::FindSpan(float t) const
{
	const uint32_t controlCount = m_controls.GetSize();
	uint32_t low = kDegree;
	uint32_t high = controlCount; // knot[high] is the last knot
	if (!(t < m_knots[high]))
	{
		// At or past the end: the last span that is not empty.
		uint32_t span = controlCount - 1;
		while (span > kDegree && m_knots[span] == m_knots[span + 1])
			--span;
		return span;
	}
	if (!(t > m_knots[low]))
		return low;
	while (high - low > 1)
	{
		const uint32_t middle = (low + high) / 2;
		if (t < m_knots[middle])
			high = middle;
		else
			low = middle;
	}
	return low;
}

template <typename TValue> void CBSpline<TValue>::BasisAt(uint32_t span, float t, float out[kDegree + 1]) const
{
	// The triangular Cox-de Boor scheme over the span's knots; an empty knot interval contributes nothing.
	float left[kDegree + 1];
	float right[kDegree + 1];
	out[0] = 1.0f;
	for (int j = 1; j <= kDegree; ++j)
	{
		left[j] = t - m_knots[span + 1 - j];
		right[j] = m_knots[span + j] - t;
		float saved = 0.0f;
		for (int r = 0; r < j; ++r)
		{
			const float width = right[r + 1] + left[j - r];
			const float term = width != 0.0f ? out[r] / width : 0.0f;
			out[r] = saved + right[r + 1] * term;
			saved = left[j - r] * term;
		}
		out[j] = saved;
	}
}

template <typename TValue> TValue CBSpline<TValue>::Evaluate(float t) const
{
	if (m_controls.GetSize() <= kDegree || GetDegree() != kDegree)
		return TValue{};
	const float first = m_knots[0];
	const float last = m_knots[m_knots.GetSize() - 1];
	if (!(t > first))
		t = first;
	if (t > last)
		t = last;
	const uint32_t span = FindSpan(t);
	TValue points[kDegree + 1];
	for (int j = 0; j <= kDegree; ++j)
		points[j] = m_controls[span - kDegree + static_cast<uint32_t>(j)];
	for (int r = 1; r <= kDegree; ++r)
	{
		for (int j = kDegree; j >= r; --j)
		{
			const uint32_t i = span - kDegree + static_cast<uint32_t>(j);
			const float width = m_knots[i + kDegree + 1 - static_cast<uint32_t>(r)] - m_knots[i];
			if (width == 0.0f)
				continue;
			const float alpha = (t - m_knots[i]) / width;
			points[j] = points[j - 1] * (1.0f - alpha) + points[j] * alpha;
		}
	}
	return points[kDegree];
}

} // namespace Mth
