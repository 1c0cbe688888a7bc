#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/bspline.h"
#include "core/rotation_keys.h"

namespace BsplineTests
{

using Mth::Vector;

// Keys taken from a polynomial of degree two or less: the fitted cubic is that polynomial itself (it meets every
// condition of the fit: the values at the keys and the parabola's slopes at the ends), so the curve's value between
// the keys is known by hand.
struct SPolynomialCase
{
	const char* name;
	std::vector<float> times;
	float a, b, c; // a + b t + c t^2
};

TEST(BSpline, KeysOnAParabolaGiveTheParabolaEverywhere)
{
	const SPolynomialCase cases[] = {
	    {"three even keys", {0.0f, 1.0f, 2.0f}, 0.0f, 2.0f, -1.0f},
	    {"three uneven keys", {0.0f, 1.0f, 3.0f}, 40.0f, 0.0f, 10.0f},
	    {"five keys, late start", {2.0f, 2.5f, 4.0f, 5.0f, 7.0f}, -3.0f, 1.5f, 0.25f},
	    {"a straight line", {0.0f, 0.5f, 1.0f, 4.0f}, 1.0f, -2.0f, 0.0f},
	};
	for (const SPolynomialCase& test : cases)
	{
		auto value = [&](float t) { return test.a + test.b * t + test.c * t * t; };
		std::vector<float> values;
		for (float t : test.times)
			values.push_back(value(t));
		Mth::CBSpline<float> spline;
		ASSERT_TRUE(spline.Fit(test.times, values)) << test.name;
		EXPECT_EQ(spline.GetDegree(), 3) << test.name;
		EXPECT_EQ(spline.GetControlPoints().GetSize(), test.times.size() + 2) << test.name;
		const float first = test.times.front();
		const float last = test.times.back();
		for (int step = 0; step <= 20; ++step)
		{
			const float t = first + (last - first) * static_cast<float>(step) / 20.0f;
			EXPECT_NEAR(spline.Evaluate(t), value(t), 1e-3f) << test.name << " at " << t;
		}
	}
}

TEST(BSpline, ClampedKnotsAndEndControlPoints)
{
	// Keys 0, 1, 0 at 0, 1, 2 on 2t - t^2: end slopes +2 and -2, so the inner end points are 2/3, and the middle
	// one makes 1/4 x 2/3 + 1/2 x P2 + 1/4 x 2/3 = 1 at the inner knot.
	Mth::CBSpline<float> spline;
	const float times[] = {0.0f, 1.0f, 2.0f};
	const float values[] = {0.0f, 1.0f, 0.0f};
	ASSERT_TRUE(spline.Fit(times, values));
	const float knots[] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
	ASSERT_EQ(spline.GetKnots().GetSize(), 9u);
	for (uint32_t i = 0; i < 9; ++i)
		EXPECT_FLOAT_EQ(spline.GetKnots()[i], knots[i]) << i;
	const float controls[] = {0.0f, 2.0f / 3.0f, 4.0f / 3.0f, 2.0f / 3.0f, 0.0f};
	for (uint32_t i = 0; i < 5; ++i)
		EXPECT_NEAR(spline.GetControlPoints()[i], controls[i], 1e-6f) << i;
	// Outside the knots the ends hold.
	EXPECT_FLOAT_EQ(spline.Evaluate(-5.0f), 0.0f);
	EXPECT_FLOAT_EQ(spline.Evaluate(9.0f), 0.0f);
}

TEST(BSpline, VectorCurvePassesThroughEveryKey)
{
	const std::vector<float> times = {0.0f, 0.7f, 1.1f, 3.0f, 3.5f, 6.0f};
	const std::vector<Vector> values = {{0, 0, 0, 1},  {4, -1, 2, 1}, {3, 5, -2, 1},
	                                    {-6, 2, 0, 1}, {1, 1, 8, 1},  {0, -3, 3, 1}};
	Mth::CBSpline<Vector> spline;
	ASSERT_TRUE(spline.Fit(times, values));
	for (size_t i = 0; i < times.size(); ++i)
	{
		const Vector at = spline.Evaluate(times[i]);
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(at[c], values[i][c], 1e-4f) << "key " << i << " component " << c;
	}
}

TEST(BSpline, RefusesWhatCannotBeFittedAndKeepsItsCurve)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct SCase
	{
		const char* name;
		std::vector<float> times;
	};
	const SCase cases[] = {
	    {"two keys", {0.0f, 1.0f}},
	    {"equal times", {0.0f, 1.0f, 1.0f}},
	    {"times going back", {0.0f, 2.0f, 1.0f}},
	    {"not a number", {0.0f, nan, 2.0f}},
	};
	Mth::CBSpline<float> spline;
	const float goodTimes[] = {0.0f, 1.0f, 2.0f};
	const float goodValues[] = {5.0f, 5.0f, 5.0f};
	ASSERT_TRUE(spline.Fit(goodTimes, goodValues));
	for (const SCase& test : cases)
	{
		std::vector<float> values(test.times.size(), 1.0f);
		EXPECT_FALSE(spline.Fit(test.times, values)) << test.name;
		EXPECT_FLOAT_EQ(spline.Evaluate(0.5f), 5.0f) << test.name;
	}
	Mth::CBSpline<float> empty;
	EXPECT_FALSE(empty.IsFitted());
	EXPECT_FLOAT_EQ(empty.Evaluate(1.0f), 0.0f);
}

// Quaternion of a turn about y by `degrees`.
Mth::Quat Yaw(float degrees)
{
	const float half = degrees * 3.14159265f / 360.0f;
	return {0.0f, std::sin(half), 0.0f, std::cos(half)};
}

TEST(RotationKeySpline, ProgressMapsThroughTheKeyTimes)
{
	// Keys at 0, 1 and 4 seconds: progress 0.25 is second 1, the middle key, whatever the spacing of the keys.
	Mth::CRotationKeys keys;
	ASSERT_TRUE(keys.Resize(3));
	const float times[] = {0.0f, 1.0f, 4.0f};
	const float yaws[] = {0.0f, 30.0f, 90.0f};
	for (int i = 0; i < 3; ++i)
	{
		const Mth::Quat q = Yaw(yaws[i]);
		keys.SetRotation(i, q.x, q.y, q.z, q.w);
		keys.SetTime(i, times[i]);
	}
	keys.Finalize();
	EXPECT_FLOAT_EQ(keys.KeyIndexAt(1.0f), 1.0f);
	EXPECT_FLOAT_EQ(keys.KeyIndexAt(2.5f), 1.5f);
	EXPECT_FLOAT_EQ(keys.KeyIndexAt(-1.0f), 0.0f);
	EXPECT_FLOAT_EQ(keys.KeyIndexAt(10.0f), 2.0f);
	struct SCase
	{
		float progress;
		float yaw;
	};
	for (const SCase& test : {SCase{0.0f, 0.0f}, SCase{0.25f, 30.0f}, SCase{1.0f, 90.0f}})
	{
		const Mth::Quat q = keys.Evaluate(test.progress);
		const Mth::Quat want = Yaw(test.yaw);
		EXPECT_NEAR(q.y, want.y, 1e-4f) << test.progress;
		EXPECT_NEAR(q.w, want.w, 1e-4f) << test.progress;
	}
	// Keys whose times do not increase are spread evenly.
	keys.SetTime(2, 0.5f);
	const Mth::Quat middle = keys.Evaluate(0.5f);
	EXPECT_NEAR(middle.y, Yaw(30.0f).y, 1e-4f);
}

} // namespace BsplineTests
