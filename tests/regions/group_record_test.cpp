// Group records as boxes and the shape under a point within one group.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gel/regions/region.h"
#include "region_build.h"
#include "region_fakes.h"

namespace GroupRecordTests
{

// Checks group records as axis-aligned boxes, then the choice of a shape among the floors of one
// group. Box sets the two corners that the containment, closest point and distance functions are
// tested with, and these need no region. The shape test builds a small region from a description
// and queries its single area, where height and sideways distance compete.
ss::SGroupRecord Box(Mth::Vector low, Mth::Vector high)
{
	ss::SGroupRecord group;
	group.minimum = low;
	group.maximum = high;
	return group;
}

TEST(GroupRecord, BoxTests)
{
	const ss::SGroupRecord box = Box({0.0f, 0.0f, 0.0f, 0.0f}, {4.0f, 2.0f, 10.0f, 0.0f});
	const ss::SGroupRecord flat = Box({0.0f, 0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 10.0f, 0.0f});
	EXPECT_TRUE(ss::CRegion::GroupContains(flat, {1.0f, 50.0f, 1.0f, 1.0f})) << "a flat axis passes any height";
	EXPECT_FALSE(ss::CRegion::GroupContains(box, {1.0f, 50.0f, 1.0f, 1.0f}));
	int mask = 0;
	// x = 5 lies past 4, while y and z are inside. Each axis has its own bit, x 1, y 2 and z 4, so
	// the mask is 2 + 4 = 6.
	EXPECT_EQ(ss::CRegion::CountContainedAxes(box, {5.0f, 1.0f, 3.0f, 1.0f}, mask), 2);
	EXPECT_EQ(mask, 6);

	const struct
	{
		const char* name;
		Mth::Vector p;
		Mth::Vector closest;
		float distance;
	} cases[] = {
	    {"inside: onto the nearest face", {1.0f, 1.5f, 5.0f, 7.0f}, {1.0f, 2.0f, 5.0f, 7.0f}, 0.5f},
	    {"inside, a tie of x and z: x first", {0.5f, 1.0f, 0.5f, 7.0f}, {0.0f, 1.0f, 0.5f, 7.0f}, 0.5f},
	    {"outside on x only: x clamped, w 1", {6.0f, 1.0f, 3.0f, 7.0f}, {4.0f, 1.0f, 3.0f, 1.0f}, 2.0f},
	    {"outside on two axes", {-3.0f, 1.0f, 14.0f, 7.0f}, {0.0f, 1.0f, 10.0f, 1.0f}, 5.0f},
	};
	for (const auto& c : cases)
	{
		// A point inside moves along one axis and keeps its w: (1, 1.5, 5) is 0.5 from the top
		// face, 1 from the nearest x face and 2 or more from none nearer, so y becomes 2. A point
		// outside is clamped on each axis: (-3, 1, 14) goes to (0, 1, 10), 3 and 4 away, hence
		// distance 5.
		const Mth::Vector q = ss::CRegion::GroupClosestPoint(box, c.p);
		EXPECT_EQ(q.x, c.closest.x) << c.name;
		EXPECT_EQ(q.y, c.closest.y) << c.name;
		EXPECT_EQ(q.z, c.closest.z) << c.name;
		EXPECT_EQ(q.w, c.closest.w) << c.name;
		EXPECT_FLOAT_EQ(ss::CRegion::GroupDistance(box, c.p), c.distance) << c.name;
	}
}

// Two floors of one area: a low one at x 0-2, z 0-1 (cells 0 and 1 of the L-like layout below) and, beside it, a
// raised one 10 units up at x 2.5-3.5.
TEST(GroupRecord, ShapeUnderAPointWithinAGroup)
{
	RegionTool::SRegionDescription description;
	description.floors = {{"low", 0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 1}, {"high", 2.5f, 0.0f, 3.5f, 1.0f, 10.0f, 1}};
	ss::CRegion region;
	std::string error;
	ASSERT_TRUE(RegionTool::BuildRegion(description, region, error)) << error;
	ASSERT_EQ(region.areas.size(), 1u);
	const ss::SGroupRecord& area = region.areas[0];
	const auto shapeAt = [&](float x, float z) -> const ss::CShape*
	{
		// The two floors do not overlap in x and z, so the first shape that contains the point in
		// plan is the right one whatever its height.
		for (const ss::CShape& shape : region.shapes)
			if (region.ShapeContains(shape, x, z, 0.0f))
				return &shape;
		return nullptr;
	};
	const ss::CShape* high = shapeAt(3.0f, 0.5f);
	const ss::CShape* low = shapeAt(1.5f, 0.5f);
	ASSERT_TRUE(high != nullptr && low != nullptr);

	// Height does not count like sideways distance. At x = 2.5 the low floor's edge is 0.5 away
	// and beats the high floor 10 above; at x = 3.4 that edge is 1.4 away and the high floor wins,
	// although 10 is the larger number.
	const struct
	{
		const char* name;
		Mth::Vector p;
		const ss::CShape* shape;
		bool over;
	} cases[] = {
	    {"standing on the high floor", {3.0f, 10.0f, 0.5f, 1.0f}, high, true},
	    {"ten below the high floor, the low floor half a unit beside", {2.5f, 0.0f, 0.5f, 1.0f}, low, false},
	    {"ten below the high floor, the low floor far beside", {3.4f, 0.0f, 0.5f, 1.0f}, high, true},
	    {"on the low floor", {1.5f, 0.2f, 0.5f, 1.0f}, low, true},
	};
	for (const auto& c : cases)
	{
		// Both are passed by reference, so they are set afresh for each case. The distance starts
		// near the largest float so that the starting value rules out no candidate.
		float distance = 3.4e38f;
		bool over = false;
		EXPECT_EQ(region.FindShapeInGroup(area, c.p, distance, over), c.shape) << c.name;
		EXPECT_EQ(over, c.over) << c.name;
	}

	// Working on a copy leaves the region's own area record as it was built.
	ss::SGroupRecord bounds = area;
	region.ComputeGroupBounds(bounds);
	EXPECT_EQ(bounds.minimum.y, 0.0f);
	EXPECT_EQ(bounds.maximum.y, 10.0f);
	EXPECT_EQ(bounds.maximum.x, 3.5f);
}

} // namespace GroupRecordTests
