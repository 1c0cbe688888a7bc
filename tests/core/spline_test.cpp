/*
 * Tests spline evaluation over quaternion keys, from the helpers up: projection and closest points
 * of lines, the arc fitted through three keys, then whole key sequences. Circle supplies keys
 * whose true curve is known, so results can be measured against it. Where no arc fits, the
 * evaluation still has to pass through its keys. The last test covers the choice of quaternion
 * signs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/spline.h"

namespace SplineTests
{

using Mth::Quat;
using Mth::Vector;

// V and Q copy the components across unchanged, w included, so that quaternions can go through
// four-component vector arithmetic and back.
Vector V(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
Quat Q(const Vector& v) { return {v.x, v.y, v.z, v.w}; }

void ExpectNear(const Quat& a, const Quat& b, float tolerance = 1e-4f)
{
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// Measures components, not rotations: a unit quaternion and its negation are 2 apart, so a sudden
// change of sign counts as a jump.
float Distance4(const Quat& a, const Quat& b)
{
	Vector d = V(a) - V(b);
	return std::sqrt(Mth::DotProduct4(d, d));
}

Vector Unit4(const Vector& v) { return v / std::sqrt(Mth::DotProduct4(v, v)); }

// A circle on the unit sphere of four dimensions (its points are unit
// quaternions) whose points and construction vectors have no zero
// component, so an arc fits.
struct Circle
{
	Vector centre;
	Vector e1;
	Vector e2;
	float radius = 0.8f;

	Circle()
	{
		Vector n = Unit4(Vector(0.3f, 0.4f, 0.5f, 0.6f));
		// The centre is 0.6 from the origin and the radius is 0.8 at right angles to it. As 0.36 +
		// 0.64 = 1, the points have length 1.
		centre = n * 0.6f;
		e1 = Vector(1, 2, 3, 4);
		// Taking out the part along n, and for e2 also the part along e1, leaves two unit vectors
		// at right angles to each other and to n. Without that, At would trace an ellipse or leave
		// the unit sphere.
		e1 = Unit4(e1 - n * Mth::DotProduct4(n, e1));
		e2 = Vector(4, -3, 2, 1);
		e2 = Unit4(e2 - n * Mth::DotProduct4(n, e2) - e1 * Mth::DotProduct4(e1, e2));
	}

	Vector At(float angle) const { return centre + e1 * (radius * std::cos(angle)) + e2 * (radius * std::sin(angle)); }
};

TEST(SplineHelpers, ProjectionAndZeroComponents)
{
	// The second vector is projected onto the first: 6 / 4 * 2 = 3 along x. A zero vector to
	// project onto gives zero instead of a division by zero.
	Vector p = Mth::ProjectOnto4(Vector(2, 0, 0, 0), Vector(3, 4, 5, 6));
	EXPECT_EQ(p, Vector(3, 0, 0, 0));
	EXPECT_EQ(Mth::ProjectOnto4(Vector(), Vector(1, 1, 1, 1)), Vector());
	EXPECT_TRUE(Mth::HasNearZeroComponent(Vector(1, 1, 1, 0)));
	// The limit applies to the magnitude and lies between 5e-7 and 2e-6.
	EXPECT_TRUE(Mth::HasNearZeroComponent(Vector(1, -5e-7f, 1, 1)));
	EXPECT_FALSE(Mth::HasNearZeroComponent(Vector(1, -2e-6f, 1, 1)));
}

TEST(SplineHelpers, ClosestPointsOfLines)
{
	Mth::Line a{Vector(0.1f, 0.2f, 0.3f, 0.4f), Vector(1.1f, 1.2f, -0.7f, 0.9f)};
	Mth::Line b{Vector(-1, 0.5f, 2, 1), Vector(2, -0.5f, 1, 3)};
	Mth::LineClosestPoints out;
	ASSERT_TRUE(Mth::ClosestPointsOfLines(a, b, out));
	Vector da = a.end - a.start;
	Vector db = b.end - b.start;
	// The shortest link between two lines is at right angles to both, so both dot products have to
	// vanish.
	Vector between = out.pointB - out.pointA;
	EXPECT_NEAR(Mth::DotProduct4(between, da), 0.0f, 1e-4f);
	EXPECT_NEAR(Mth::DotProduct4(between, db), 0.0f, 1e-4f);
	// paramA counts in lengths of the line from its start, so 0 is start and 1 is end.
	Vector onA = a.start + da * out.paramA;
	EXPECT_NEAR(Mth::DotProduct4(onA - out.pointA, onA - out.pointA), 0.0f, 1e-8f);

	struct Refused
	{
		Mth::Line a;
		Mth::Line b;
	};
	const Refused refused[] = {
	    {a, Mth::Line{b.start, b.start + da * 2.0f}},           // parallel
	    {Mth::Line{Vector(0, 0, 0, 0), Vector(1, 1, 1, 0)}, b}, // a zero direction component
	};
	for (const Refused& r : refused)
		EXPECT_FALSE(Mth::ClosestPointsOfLines(r.a, r.b, out));
}

TEST(SplineArc, FitsTheCircleThroughThreeKeys)
{
	Circle circle;
	Vector a = circle.At(0.2f), b = circle.At(1.0f), c = circle.At(2.1f);
	Mth::ArcFit fit;
	ASSERT_TRUE(Mth::ArcThroughPoints(a, b, c, fit));
	Vector offset = fit.centre - circle.centre;
	EXPECT_NEAR(std::sqrt(Mth::DotProduct4(offset, offset)), 0.0f, 1e-4f);
	EXPECT_NEAR(std::sqrt(Mth::DotProduct4(fit.u, fit.u)), circle.radius, 1e-4f);
	EXPECT_NEAR(std::sqrt(Mth::DotProduct4(fit.v, fit.v)), circle.radius, 1e-4f);
	// Angles are measured from the first key: 1.0 - 0.2 = 0.8 and 2.1 - 0.2 = 1.9.
	EXPECT_NEAR(fit.angleB, 0.8f, 1e-4f);
	EXPECT_NEAR(fit.angleC, 1.9f, 1e-4f);

	// Two equal points leave the circle undetermined, so the fit is refused.
	EXPECT_FALSE(Mth::ArcThroughPoints(a, a, c, fit));
	EXPECT_FALSE(Mth::ArcThroughPoints(a, b, b, fit));
}

TEST(SplineArc, EvaluatesThroughItsKeysWithAndWithoutAFit)
{
	Circle circle;
	struct Case
	{
		Quat k0, k1, k2;
	};
	// The second case has zero components, so no arc fits and the keys are
	// joined by spherical interpolation.
	const Case cases[] = {
	    {Q(circle.At(0.2f)), Q(circle.At(1.0f)), Q(circle.At(2.1f))},
	    {Quat(0, 0, 0, 1), Quat(0, 0, std::sin(0.3f), std::cos(0.3f)), Quat(0, std::sin(0.3f), 0, std::cos(0.3f))},
	};
	for (const Case& c : cases)
	{
		// The middle key sits at 0.5 however the keys are spaced; in the first case the gaps are
		// 0.8 and 1.1 radians.
		ExpectNear(Mth::EvaluateArc(c.k0, c.k1, c.k2, 0.0f), c.k0);
		ExpectNear(Mth::EvaluateArc(c.k0, c.k1, c.k2, 0.5f), c.k1);
		ExpectNear(Mth::EvaluateArc(c.k0, c.k1, c.k2, 1.0f), c.k2);
	}
	// On the fitted arc every value lies on the circle.
	const Case& arc = cases[0];
	for (float t = 0.0f; t <= 1.0f; t += 0.1f)
	{
		Vector d = V(Mth::EvaluateArc(arc.k0, arc.k1, arc.k2, t)) - circle.centre;
		EXPECT_NEAR(std::sqrt(Mth::DotProduct4(d, d)), circle.radius, 1e-3f) << t;
	}
}

TEST(SplineSegments, PassThroughEveryKeyContinuously)
{
	Circle circle;
	std::vector<Quat> keys;
	// The angles are 0.15, 0.70, 1.35, 2.10, 2.95 and 3.90. The growing gaps keep the test from
	// passing only for evenly spaced keys.
	for (int i = 0; i < 6; ++i)
		keys.push_back(Q(circle.At(0.15f + 0.5f * static_cast<float>(i) + 0.05f * static_cast<float>(i * i))));
	for (size_t i = 0; i < keys.size(); ++i)
		ExpectNear(Mth::EvaluateSplineSegment(keys, static_cast<float>(i)), keys[i], 2e-4f);

	// Small steps in the index give small steps in the value.
	Quat previous = Mth::EvaluateSplineSegment(keys, 0.0f);
	// The widest gap is 0.95 radians, about 0.76 along the circle, so a step of 0.01 moves roughly
	// 0.008. The limit of 0.05 leaves room for uneven speed but catches a jump where segments
	// meet.
	for (float index = 0.01f; index <= 5.0f; index += 0.01f)
	{
		Quat value = Mth::EvaluateSplineSegment(keys, index);
		EXPECT_LT(Distance4(value, previous), 0.05f) << index;
		previous = value;
	}
	// Outside the range the ends hold.
	ExpectNear(Mth::EvaluateSplineSegment(keys, -3.0f), keys.front());
	ExpectNear(Mth::EvaluateSplineSegment(keys, 40.0f), keys.back(), 2e-4f);
	ExpectNear(Mth::EvaluateSplineSegment(keys, NAN), keys.front());
}

TEST(SplineSegments, ShortKeySequences)
{
	Quat a(0, 0, 0, 1);
	Quat b(0, 0, std::sin(0.5f), std::cos(0.5f));
	// An empty sequence gives a default Quat, and a single key is returned exactly, whatever the
	// index.
	EXPECT_EQ(Mth::EvaluateSplineSegment({}, 0.5f), Quat());
	std::vector<Quat> one{b};
	EXPECT_EQ(Mth::EvaluateSplineSegment(one, 0.5f), b);
	std::vector<Quat> two{a, b};
	// Half way between the angles 0 and 0.5 is 0.25, as spherical interpolation gives for two
	// keys.
	ExpectNear(Mth::EvaluateSplineSegment(two, 0.5f), Quat(0, 0, std::sin(0.25f), std::cos(0.25f)));
}

TEST(SplineQuats, AlignSequenceTakesTheShortWay)
{
	std::vector<Quat> aligned{Quat(0, 0, 0, 1), Quat(0, 0, 0.1f, 0.99f), Quat(0, 0.2f, 0.1f, 0.97f)};
	std::vector<Quat> copy = aligned;
	Mth::AlignQuatSequence(copy);
	EXPECT_EQ(copy, aligned);

	// Key 1 has a negative dot product with key 0 (-0.99), so it is negated. Key 2 has to be
	// compared with the negated key 1, which gives about 0.97 and leaves it alone; against the old
	// key 1 it would be flipped wrongly.
	std::vector<Quat> flipped{Quat(0, 0, 0, 1), Quat(0, 0, -0.1f, -0.99f), Quat(0, 0.2f, 0.1f, 0.97f)};
	Mth::AlignQuatSequence(flipped);
	EXPECT_EQ(flipped[1], Quat(0, 0, 0.1f, 0.99f));
	EXPECT_EQ(flipped[2], Quat(0, 0.2f, 0.1f, 0.97f));
	Mth::AlignQuatSequence({});
}

} // namespace SplineTests
