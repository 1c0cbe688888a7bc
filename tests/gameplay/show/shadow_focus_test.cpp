// The shadow's focus on the band: points whose shadow segment lies wholly behind a view plane are dropped; one kept
// point gives radius 1, two their midpoint and half their distance plus 0.75, more their bounding sphere plus 0.5;
// only the first 16 points count; the bounding sphere starts from the extreme pair along the longer of x and z and
// grows over points outside it.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "game/show/shadow_focus.h"

namespace ShadowFocusTests
{

const Mth::Vector kDown(0.0f, -1.0f, 0.0f, 0.0f);
constexpr float kHalfAngle = 0.5235988f; // 30 degrees
constexpr float kAspect = 16.0f / 9.0f;

// A camera at the origin looking along -z.
Mth::Matrix Camera()
{
	Mth::Matrix camera;
	camera.Ident();
	return camera;
}

TEST(ShadowFocus, KeptPointsGiveTheirSphere)
{
	struct Case
	{
		const char* name;
		std::vector<Mth::Vector> points;
		bool focused;
		Mth::Vector centre;
		float radius;
	};
	const Mth::Vector front(0.0f, 0.0f, -10.0f, 1.0f);
	const Case cases[] = {
	    {"one in view", {front}, true, front, 1.0f},
	    {"two in view", {front, {2.0f, 0.0f, -10.0f, 1.0f}}, true, {1.0f, 0.0f, -10.0f, 1.0f}, 1.75f},
	    {"three in view",
	     {front, {4.0f, 0.0f, -10.0f, 1.0f}, {2.0f, 0.0f, -12.0f, 1.0f}},
	     true,
	     {2.0f, 0.0f, -10.0f, 1.0f},
	     2.5f},
	    // Behind the camera by more than 0.75 x the near plane's sine (1 for a light along the plane).
	    {"behind", {{0.0f, 0.0f, 10.0f, 1.0f}}, false, {}, 0.0f},
	    {"one behind, one in view", {{0.0f, 0.0f, 10.0f, 1.0f}, front}, true, front, 1.0f},
	    // Far off to the right of the view.
	    {"outside a side plane", {{100.0f, 0.0f, -10.0f, 1.0f}}, false, {}, 0.0f},
	    // Just behind the near plane, its shadow can still fall into view.
	    {"within the tolerance", {{0.0f, 0.0f, 0.5f, 1.0f}}, true, {0.0f, 0.0f, 0.5f, 1.0f}, 1.0f},
	};
	for (const Case& c : cases)
	{
		const auto focus = CFuncs::ComputeShadowFocus(c.points, Camera(), kHalfAngle, kAspect, kDown);
		ASSERT_EQ(focus.has_value(), c.focused) << c.name;
		if (!focus)
			continue;
		EXPECT_NEAR(focus->centre.x, c.centre.x, 1e-5f) << c.name;
		EXPECT_NEAR(focus->centre.z, c.centre.z, 1e-5f) << c.name;
		EXPECT_FLOAT_EQ(focus->centre.w, 1.0f) << c.name;
		EXPECT_NEAR(focus->radius, c.radius, 1e-5f) << c.name;
	}
}

// A band member's point lies halfway between its pelvis and the pelvis's shadow on its ground; a light along the
// ground casts no shadow there and leaves the pelvis.
TEST(ShadowFocus, BandMemberPointsLieHalfwayToThePelvisShadow)
{
	struct Case
	{
		const char* name;
		Mth::Vector light;
		Mth::Vector expected;
	};
	const Mth::Vector pelvis(1.0f, 1.0f, -4.0f, 1.0f);
	const Mth::Vector standing(1.0f, 0.0f, -4.0f, 1.0f);
	const Case cases[] = {
	    {"straight down", kDown, {1.0f, 0.5f, -4.0f, 1.0f}},
	    {"slanted", {1.0f, -1.0f, 0.0f, 0.0f}, {1.5f, 0.5f, -4.0f, 1.0f}},
	    {"along the ground", {1.0f, 0.0f, 0.0f, 0.0f}, pelvis},
	};
	for (const Case& c : cases)
	{
		const Mth::Vector point = CFuncs::BandMemberFocusPoint(pelvis, standing, c.light);
		EXPECT_FLOAT_EQ(point.x, c.expected.x) << c.name;
		EXPECT_FLOAT_EQ(point.y, c.expected.y) << c.name;
		EXPECT_FLOAT_EQ(point.z, c.expected.z) << c.name;
		EXPECT_FLOAT_EQ(point.w, c.expected.w) << c.name;
	}
}

TEST(ShadowFocus, OnlyTheFirstSixteenPointsCount)
{
	std::vector<Mth::Vector> points(16, Mth::Vector(0.0f, 0.0f, -10.0f, 1.0f));
	points.push_back({8.0f, 0.0f, -10.0f, 1.0f});
	const auto focus = CFuncs::ComputeShadowFocus(points, Camera(), kHalfAngle, kAspect, kDown);
	ASSERT_TRUE(focus.has_value());
	EXPECT_NEAR(focus->radius, 0.5f, 1e-5f);
}

TEST(ShadowFocus, BoundingSphereGrowsOverPointsOutsideIt)
{
	// The x extent (5) is the longer: the pair is the last point of the smallest x, (0, 0, 4), and (5, 0, 2): centre
	// (2.5, 0, 3), radius sqrt(29) / 2. The first point lies sqrt(15.25) away: the radius becomes the mean of the two
	// and the centre moves towards it by the growth; the others are then inside.
	const Mth::Vector points[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 4.0f, 1.0f}, {5.0f, 0.0f, 2.0f, 1.0f}};
	const CFuncs::SShadowSphere sphere = CFuncs::BoundingSphere(points);
	const float start = std::sqrt(29.0f) * 0.5f;
	const float d = std::sqrt(15.25f);
	const float radius = (d + start) * 0.5f;
	const float step = (radius - start) / d;
	EXPECT_NEAR(sphere.radius, radius, 1e-5f);
	EXPECT_NEAR(sphere.centre.x, 2.5f - 2.5f * step, 1e-5f);
	EXPECT_NEAR(sphere.centre.z, 3.0f - 3.0f * step, 1e-5f);
}

} // namespace ShadowFocusTests
