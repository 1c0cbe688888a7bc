// Segment-to-segment distance, segment crossings of spheres and of capsules, on small hand-worked shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math_contact.h"

namespace MathContactTests
{

using Mth::Line;
using Mth::Vector;

Vector P(float x, float y, float z) { return {x, y, z, 1.0f}; }

// The check covers w as well, so expected points need w = 1 and expected normals w = 0. The
// default tolerance is wide enough for expected values written to four decimals.
void ExpectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-3f)
{
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

struct DistanceCase
{
	const char* title;
	Line p;
	Line q;
	float distanceSqr;
	float s;
	float t;
};

TEST(SegmentDistance, ClosestPointsAndTheirParameters)
{
	// In the parallel row the segments overlap, so many pairs are equally near; the answer wanted
	// is q's start, t = 0, whose foot on p is x = 1, s = 1/2. In the skew row p's end (1, 0, 0)
	// and q's start (2, 1, 0) differ by (1, 1, 0), squared length 2.
	const DistanceCase cases[] = {
	    {"crossing through the origin", {P(-1, 0, 0), P(1, 0, 0)}, {P(0, 0, -1), P(0, 0, 1)}, 0.0f, 0.5f, 0.5f},
	    {"parallel side by side", {P(0, 0, 0), P(2, 0, 0)}, {P(1, 1, 0), P(3, 1, 0)}, 1.0f, 0.5f, 0.0f},
	    {"skew, both clamped to ends", {P(0, 0, 0), P(1, 0, 0)}, {P(2, 1, 0), P(2, 1, 1)}, 2.0f, 1.0f, 0.0f},
	    // A zero-length first segment lands in the parallel rules: the distance to the other's start.
	    {"zero-length first segment", {P(1, 1, 0), P(1, 1, 0)}, {P(0, 0, 0), P(2, 0, 0)}, 2.0f, 1.0f, 0.0f},
	    {"zero-length second segment", {P(0, 0, 0), P(2, 0, 0)}, {P(1, 1, 0), P(1, 1, 0)}, 1.0f, 0.5f, 0.0f},
	};
	for (const DistanceCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// Both start outside 0 to 1, so a parameter the call leaves unwritten fails its check.
		float s = -1.0f;
		float t = -1.0f;
		EXPECT_NEAR(c.p.SquaredDistanceToLine(c.q, &s, &t), c.distanceSqr, 1e-5f);
		EXPECT_NEAR(s, c.s, 1e-5f);
		EXPECT_NEAR(t, c.t, 1e-5f);
		EXPECT_NEAR(c.p.SquaredDistanceToLine(c.q, nullptr, nullptr), c.distanceSqr, 1e-5f);
	}
}

struct SphereCase
{
	const char* title;
	Line segment;
	bool hit;
	float first;
};

TEST(SphereCrossing, UnitSphereAtTheOrigin)
{
	const Mth::Sphere sphere{P(0, 0, 0), 1.0f};
	// A fraction is the distance from the start over the segment's length. Through: x = -1 is 2
	// along a length of 6, 1/3. Starting inside: x = 1 is 0.5 along 2.5, 0.2. From 0.9 toward 0
	// the surface at x = 1 lies 0.1 behind the start, -0.1 / 0.9 = -0.1111, so a hit can carry a
	// negative fraction.
	const SphereCase cases[] = {
	    {"through", {P(-3, 0, 0), P(3, 0, 0)}, true, 1.0f / 3.0f},
	    {"starting inside: the exit", {P(0.5f, 0, 0), P(3, 0, 0)}, true, 0.2f},
	    {"wholly inside", {P(0.5f, 0, 0), P(0.6f, 0, 0)}, false, 0.0f},
	    {"stopping short", {P(-3, 0.5f, 0), P(-2, 0.5f, 0)}, false, 0.0f},
	    {"inside, crossing behind the start", {P(0.9f, 0, 0), P(0, 0, 0)}, true, -0.1111f},
	    {"zero length", {P(0.5f, 0, 0), P(0.5f, 0, 0)}, false, 0.0f},
	};
	for (const SphereCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		float first = 0.0f;
		ASSERT_EQ(sphere.IntersectLine(c.segment, &first, nullptr), c.hit);
		if (c.hit)
		{
			EXPECT_NEAR(first, c.first, 1e-3f);
		}
	}
	float first = 0.0f;
	float second = 0.0f;
	ASSERT_TRUE(sphere.IntersectLine({P(-3, 0, 0), P(3, 0, 0)}, &first, &second));
	EXPECT_NEAR(second, 2.0f / 3.0f, 1e-5f);
}

// The capsule along z from the origin to (0, 0, 2), radius 0.5.
const Mth::Capsule kUpright{P(0, 0, 0), P(0, 0, 2), 0.5f};

// Presets every output to -9, which no crossing here produces, so an exact comparison shows that
// the call left an output alone.
struct SContact
{
	bool hit = false;
	float tIn = -9.0f;
	float tOut = -9.0f;
	Vector pIn{-9, -9, -9, -9};
	Vector pOut{-9, -9, -9, -9};
	Vector nIn{-9, -9, -9, -9};
	Vector nOut{-9, -9, -9, -9};
};

SContact Contact(const Mth::Capsule& capsule, const Line& segment, bool withExit = true)
{
	SContact c;
	c.hit = Mth::CapsuleSegmentContact(capsule, segment, &c.tIn, withExit ? &c.tOut : nullptr, &c.pIn, &c.pOut, &c.nIn,
	                                   &c.nOut);
	return c;
}

TEST(CapsuleContact, ThroughTheWallGivesWallNormals)
{
	// The walls at x = -0.5 and 0.5 are 1.5 and 2.5 along a length of 4. From the top end to
	// (-0.5, 0, 1) is (-0.5, 0, -1), length 1.118, which scales to x = -0.4472 before z is
	// dropped.
	SContact c = Contact(kUpright, {P(-2, 0, 1), P(2, 0, 1)});
	ASSERT_TRUE(c.hit);
	EXPECT_NEAR(c.tIn, 0.375f, 1e-5f);
	EXPECT_NEAR(c.tOut, 0.625f, 1e-5f);
	ExpectNear(c.pIn, P(-0.5f, 0, 1));
	ExpectNear(c.pOut, P(0.5f, 0, 1));
	// The part across the axis of the direction from the top end: not unit length.
	ExpectNear(c.nIn, {-0.4472f, 0, 0, 0});
	ExpectNear(c.nOut, {0.4472f, 0, 0, 0});
}

TEST(CapsuleContact, AlongTheAxisAnswersForTheWholeLine)
{
	// At x = 0.1 the caps reach sqrt(0.25 - 0.01) = 0.4899 beyond the ends, so the entry is (3 -
	// 0.4899) / 8 = 0.3138. The normal is the offset from the cap's centre over the radius.
	SContact c = Contact(kUpright, {P(0.1f, 0, -3), P(0.1f, 0, 5)});
	ASSERT_TRUE(c.hit);
	EXPECT_NEAR(c.tIn, 0.3138f, 1e-3f);
	EXPECT_NEAR(c.tOut, 0.6862f, 1e-3f);
	ExpectNear(c.pIn, P(0.1f, 0, -0.4899f));
	ExpectNear(c.nIn, {0.2f, 0, -0.98f, 0});
	ExpectNear(c.pOut, P(0.1f, 0, 2.4899f));
	ExpectNear(c.nOut, {0.2f, 0, 0.98f, 0});

	SContact inside = Contact(kUpright, {P(0.1f, 0, 0.5f), P(0.1f, 0, 1.5f)});
	ASSERT_TRUE(inside.hit) << "a parallel segment wholly inside still crosses on its line";
	EXPECT_NEAR(inside.tIn, -0.99f, 1e-2f);
	EXPECT_NEAR(inside.tOut, 1.99f, 1e-2f);
}

TEST(CapsuleContact, MissesAndOneSidedCrossings)
{
	EXPECT_FALSE(Contact(kUpright, {P(-0.1f, 0, 1), P(0.1f, 0, 1.1f)}).hit) << "wholly inside, not parallel";
	EXPECT_FALSE(Contact(kUpright, {P(-2, 3, 1), P(2, 3, 1)}).hit) << "passing by";

	SContact tiny = Contact(kUpright, {P(0, 0, 1), P(0, 0, 1.000001f)});
	EXPECT_FALSE(tiny.hit);
	EXPECT_EQ(tiny.tIn, -9.0f) << "a segment too short writes nothing";

	// Starting inside and leaving through the wall: one crossing, with the nearest end's unit normal.
	SContact leaving = Contact(kUpright, {P(0, 0, 1), P(2, 0, 1)});
	// The exit (0.5, 0, 1) is equally far from both ends; z = -1 / 1.118 = -0.8944 shows the tie
	// going to the top end. Here the part along the axis stays in the normal.
	ASSERT_TRUE(leaving.hit);
	EXPECT_NEAR(leaving.tIn, 0.25f, 1e-5f);
	EXPECT_EQ(leaving.tOut, -9.0f);
	ExpectNear(leaving.nIn, {0.4472f, 0, -0.8944f, 0});
}

TEST(CapsuleContact, WallEntryAndCapExit)
{
	// The x = -0.5 wall is met a third of the way, at z = 1.5. The x = 0.5 wall would be met only
	// at z = 3.5, above the capsule, so the exit is the tip of the top cap.
	SContact c = Contact(kUpright, {P(-1, 0, 0.5f), P(0.5f, 0, 3.5f)});
	ASSERT_TRUE(c.hit);
	EXPECT_NEAR(c.tIn, 1.0f / 3.0f, 1e-4f);
	EXPECT_NEAR(c.tOut, 2.0f / 3.0f, 1e-4f);
	ExpectNear(c.pIn, P(-0.5f, 0, 1.5f));
	ExpectNear(c.nIn, {-0.7071f, 0, 0, 0});
	ExpectNear(c.pOut, P(0, 0, 2.5f));
	ExpectNear(c.nOut, {0, 0, 1, 0});
}

TEST(CapsuleContact, CoincidentEndsActAsASphere)
{
	SContact c = Contact({P(0, 0, 0), P(0, 0, 0), 1.0f}, {P(-3, 0, 0), P(3, 0, 0)});
	ASSERT_TRUE(c.hit);
	EXPECT_NEAR(c.tIn, 1.0f / 3.0f, 1e-5f);
	ExpectNear(c.pIn, P(-1, 0, 0));
	ExpectNear(c.nIn, {-1, 0, 0, 0});
	EXPECT_EQ(c.tOut, -9.0f) << "the sphere test reports the entry only";
}

} // namespace MathContactTests
