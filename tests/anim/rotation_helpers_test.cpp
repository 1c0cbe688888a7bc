// Rotation and box helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "anim/rotation_helpers.h"

namespace RotationHelpersTests
{

TEST(RotationHelpers, QuatToEuler)
{
	Mth::Vector angles;
	Anm::QuatToEuler(angles, Mth::Quat());
	EXPECT_FLOAT_EQ(angles.x, 0.0f);
	EXPECT_FLOAT_EQ(angles.y, 0.0f);
	EXPECT_FLOAT_EQ(angles.z, 0.0f);
	EXPECT_FLOAT_EQ(angles.w, 1.0f);
	const float h = std::sqrt(0.5f);
	Anm::QuatToEuler(angles, Mth::Quat(0.0f, 0.0f, h, h));
	EXPECT_NEAR(angles.z, std::numbers::pi_v<float> / 2.0f, 1e-5f);
	EXPECT_NEAR(angles.x, 0.0f, 1e-6f);
	// Not normalised: the same angles.
	Anm::QuatToEuler(angles, Mth::Quat(0.0f, 0.0f, 2.0f * h, 2.0f * h));
	EXPECT_NEAR(angles.z, std::numbers::pi_v<float> / 2.0f, 1e-5f);
}

TEST(RotationHelpers, PointInBox)
{
	const Mth::Vector max(1.0f, 1.0f, 1.0f);
	const Mth::Vector min(-1.0f, -1.0f, -1.0f);
	EXPECT_TRUE(Anm::PointInBox(Mth::Vector(0.0f, 0.0f, 0.0f), max, min));
	EXPECT_TRUE(Anm::PointInBox(Mth::Vector(1.0f, -1.0f, 0.5f), max, min)); // on the faces
	EXPECT_FALSE(Anm::PointInBox(Mth::Vector(1.01f, 0.0f, 0.0f), max, min));
	EXPECT_FALSE(Anm::PointInBox(Mth::Vector(NAN, 0.0f, 0.0f), max, min));
}

TEST(RotationHelpers, SegmentHitsBox)
{
	const Mth::Vector max(1.0f, 1.0f, 1.0f);
	const Mth::Vector min(-1.0f, -1.0f, -1.0f);
	struct Case
	{
		Mth::Vector a;
		Mth::Vector b;
		bool hits;
	};
	const Case cases[] = {
	    {{-5.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, true},  // through, both ends outside on opposite sides
	    {{5.0f, 0.0f, 0.0f}, {-5.0f, 0.2f, 0.1f}, true},  // the other way
	    {{0.0f, 0.0f, 0.0f}, {9.0f, 9.0f, 9.0f}, true},   // one end inside
	    {{2.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, false},  // both beyond the same face
	    {{-5.0f, 3.0f, 0.0f}, {5.0f, 3.0f, 0.0f}, false}, // passes above
	    {{-3.0f, 1.0f, 0.0f}, {1.0f, 5.0f, 0.0f}, false}, // grazes the edge (-1, 1) exactly
	};
	for (const Case& c : cases)
		EXPECT_EQ(Anm::SegmentHitsBox(c.a, c.b, max, min), c.hits) << c.a.x << "," << c.a.y << " -> " << c.b.x;
}

} // namespace RotationHelpersTests
