// Occluder selection and occlusion tests: what a quad hides (spheres and boxes behind it, not beside or in front of
// it), how the selection states come out (too small, inside or near an earlier occluder, past the maximum), the
// bounded output area, and the small plane helpers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/platform/bvs.h"
#include "render/platform/bvs_occlusion.h"
#include "render/platform/bvs_query.h"

namespace BvsOcclusionTests
{

using namespace Vyn;

// A view from the origin down +z with a 90-degree frustum from z = 1 to z = 1000.
sBvsQuery LookDownZ()
{
	sBvsQuery query;
	const float h = 0.70710678f;
	query.viewPlanes[0] = Mth::Vector(0.0f, 0.0f, 1.0f, 1.0f);
	query.viewPlanes[1] = Mth::Vector(0.0f, 0.0f, -1.0f, -1000.0f);
	query.viewPlanes[2] = Mth::Vector(-h, 0.0f, h, 0.0f);
	query.viewPlanes[3] = Mth::Vector(h, 0.0f, h, 0.0f);
	query.viewPlanes[4] = Mth::Vector(0.0f, -h, h, 0.0f);
	query.viewPlanes[5] = Mth::Vector(0.0f, h, h, 0.0f);
	query.farCorners[0] = Mth::Vector(-1000.0f, -1000.0f, 1000.0f, 1.0f);
	query.farCorners[1] = Mth::Vector(1000.0f, -1000.0f, 1000.0f, 1.0f);
	query.farCorners[2] = Mth::Vector(1000.0f, 1000.0f, 1000.0f, 1.0f);
	query.farCorners[3] = Mth::Vector(-1000.0f, 1000.0f, 1000.0f, 1.0f);
	query.eye = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return query;
}

// A quad node facing the eye: a square of half size `half` centred on (x, y, z).
sBvsQuadNode Square(float x, float y, float z, float half)
{
	sBvsQuadNode quad;
	quad.flags = kBvsPoolQuad;
	quad.type = kBvsOccluderQuad;
	const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
	for (int i = 0; i < 4; ++i)
	{
		quad.points[i][0] = BvsToFixed(x + corners[i][0]);
		quad.points[i][1] = BvsToFixed(y + corners[i][1]);
		quad.points[i][2] = BvsToFixed(z);
	}
	quad.frameHiddenCount = kBvsNoFrameHidden;
	return quad;
}

struct Selection
{
	uint32_t Run(std::vector<sBvsQuadNode*> candidates, uint32_t maximum = 16)
	{
		occluders.assign(32, sOccluder{});
		return SelectOccluders(candidates, query, header, occluders, maximum);
	}
	sBvsQuery query = LookDownZ();
	sOccluderHeader header;
	std::vector<sOccluder> occluders;
};

TEST(BvsOcclusion, AnOccluderHidesWhatIsBehindItAndNothingElse)
{
	Selection selection;
	sBvsQuadNode wall = Square(0.0f, 0.0f, 10.0f, 5.0f); // its shadow at z = 20 reaches |x|, |y| = 10
	ASSERT_EQ(selection.Run({&wall}), 1u);
	ASSERT_EQ(wall.state, kBvsQuadOccluder);
	const std::span<const sOccluder> made(selection.occluders.data(), 1);

	struct Case
	{
		const char* what;
		Mth::Vector centre;
		float radius;
		bool hidden;
	};
	const Case cases[] = {
	    {"straight behind", {0.0f, 0.0f, 20.0f, 1.0f}, 1.0f, true},
	    {"behind, off centre", {7.0f, -7.0f, 20.0f, 1.0f}, 1.0f, true},
	    {"far behind and large", {0.0f, 0.0f, 200.0f, 1.0f}, 50.0f, true},
	    {"beside it", {20.0f, 0.0f, 20.0f, 1.0f}, 1.0f, false},
	    {"behind, across the shadow's edge", {9.5f, 0.0f, 20.0f, 1.0f}, 1.0f, false},
	    {"in front of it", {0.0f, 0.0f, 5.0f, 1.0f}, 1.0f, false},
	    {"through its plane", {0.0f, 0.0f, 10.5f, 1.0f}, 1.0f, false},
	    {"behind the eye", {0.0f, 0.0f, -20.0f, 1.0f}, 1.0f, false},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.what);
		EXPECT_EQ(FindHidingOccluder(made, test.centre, test.radius), test.hidden ? &wall : nullptr);
		const Mth::Vector half(test.radius, test.radius, test.radius, 0.0f);
		EXPECT_EQ(FindHidingOccluderBox(made, test.centre, half), test.hidden ? &wall : nullptr);
	}
	// A long box behind the wall reaches past the shadow on one axis only.
	EXPECT_EQ(FindHidingOccluderBox(made, {0.0f, 0.0f, 20.0f, 1.0f}, {12.0f, 1.0f, 1.0f, 0.0f}), nullptr);
}

TEST(BvsOcclusion, HiddenWeightsReachBothCounts)
{
	Selection selection;
	sBvsQuadNode wall = Square(0.0f, 0.0f, 10.0f, 5.0f);
	wall.hiddenCount = 7;
	ASSERT_EQ(selection.Run({&wall}), 1u);
	EXPECT_EQ(wall.frameHiddenCount, 0u); // restarted when it became an occluder

	CBvsOcclusion occlusion;
	selection.query.occluders = selection.occluders.data();
	selection.query.occluderCount = 1;
	sBvsQuadNode* hider = occlusion.FindHidingOccluder(selection.query, {0.0f, 0.0f, 30.0f, 1.0f}, 1.0f);
	ASSERT_EQ(hider, &wall);
	AddHiddenWeight(*hider, 3);
	EXPECT_EQ(wall.hiddenCount, 10u);
	EXPECT_EQ(wall.frameHiddenCount, 3u);

	// A view without occluders hides nothing.
	selection.query.occluders = nullptr;
	selection.query.occluderCount = 0;
	EXPECT_EQ(occlusion.FindHidingOccluder(selection.query, {0.0f, 0.0f, 30.0f, 1.0f}, 1.0f), nullptr);
	EXPECT_EQ(occlusion.FindHidingBox(selection.query, {0.0f, 0.0f, 30.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f}), nullptr);
}

TEST(BvsOcclusion, SelectionStates)
{
	Selection selection;
	sBvsQuadNode wall = Square(0.0f, 0.0f, 10.0f, 5.0f);
	sBvsQuadNode behind = Square(1.0f, 1.0f, 30.0f, 3.0f);  // inside the wall's volume
	sBvsQuadNode front = Square(0.0f, 0.0f, 9.9f, 2.0f);    // just before the wall, close to its centre
	sBvsQuadNode tiny = Square(0.0f, 40.0f, 100.0f, 0.25f); // metric 100 x 0.005^2 x 4, far below 1
	sBvsQuadNode beside = Square(-20.0f, 0.0f, 25.0f, 4.0f);
	tiny.state = 9;

	EXPECT_EQ(selection.Run({&tiny, &behind, &front, &wall, &beside}), 2u);
	EXPECT_EQ(wall.state, kBvsQuadOccluder);
	EXPECT_EQ(wall.occluderSlot, 0);
	EXPECT_EQ(beside.state, kBvsQuadOccluder);
	EXPECT_EQ(beside.occluderSlot, 1);
	EXPECT_EQ(behind.state, kBvsQuadInsideOccluder);
	EXPECT_EQ(behind.occluderSlot, 0);
	EXPECT_EQ(front.state, kBvsQuadNearOccluder);
	EXPECT_EQ(front.occluderSlot, 0);
	EXPECT_EQ(tiny.state, kBvsQuadTooSmall);
	for (uint32_t word : selection.header.count)
		EXPECT_EQ(word, 2u);
	EXPECT_EQ(selection.occluders[0].node, &wall);
	EXPECT_GT(wall.metric, beside.metric);
}

// A quad of half size `half` facing the eye at the origin from `distance` in the direction (yaw, pitch).
sBvsQuadNode Facing(float yaw, float pitch, float distance, float half)
{
	const Mth::Vector toward(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f);
	Mth::Vector across = Mth::CrossProduct(toward, Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f));
	across.Normalize();
	Mth::Vector up = Mth::CrossProduct(toward, across);
	up.Normalize();
	const Mth::Vector centre = toward * distance;
	const float signs[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
	sBvsQuadNode quad;
	quad.flags = kBvsPoolQuad;
	quad.type = kBvsOccluderQuad;
	for (int i = 0; i < 4; ++i)
	{
		const Mth::Vector corner = centre + across * (signs[i][0] * half) + up * (signs[i][1] * half);
		for (int axis = 0; axis < 3; ++axis)
			quad.points[i][axis] = BvsToFixed(corner[axis]);
	}
	return quad;
}

TEST(BvsOcclusion, SelectionStopsAtItsLimits)
{
	// 125 quads all round the eye, five rows of 25, none reaching into another's volume, each large enough.
	std::vector<sBvsQuadNode> quads;
	for (int i = 0; i < 125; ++i)
		quads.push_back(Facing(0.2513274f * static_cast<float>(i % 25), 0.2094395f * static_cast<float>(i / 25 - 2),
		                       10.0f, 0.95f + 0.0003f * static_cast<float>(i)));
	std::vector<sBvsQuadNode*> candidates;
	for (sBvsQuadNode& quad : quads)
	{
		quad.state = 9;
		candidates.push_back(&quad);
	}
	Selection selection;
	EXPECT_EQ(selection.Run(candidates, 16), 16u);
	int made = 0;
	int waiting = 0;
	float smallestMade = 1.0e9f;
	float largestWaiting = 0.0f;
	for (int i = 0; i < 120; ++i)
	{
		ASSERT_GT(quads[i].metric, 1.0f) << i;
		if (quads[i].state == kBvsQuadOccluder)
		{
			++made;
			smallestMade = std::min(smallestMade, quads[i].metric);
		}
		else if (quads[i].state == kBvsQuadCandidate)
		{
			++waiting;
			largestWaiting = std::max(largestWaiting, quads[i].metric);
		}
	}
	EXPECT_EQ(made, 16);
	EXPECT_EQ(waiting, 104);
	EXPECT_GE(smallestMade, largestWaiting); // the largest on screen were made
	for (int i = 120; i < 125; ++i)
		EXPECT_EQ(quads[i].state, 9) << i; // past the 120th retained candidate: untouched
}

TEST(BvsOcclusion, RecordsStayInsideTheirArea)
{
	std::vector<sBvsQuadNode> quads;
	for (int i = 0; i < 4; ++i)
		quads.push_back(Square(-12.0f + 8.0f * i, 0.0f, 20.0f, 3.0f));
	std::vector<sBvsQuadNode*> candidates;
	for (sBvsQuadNode& quad : quads)
		candidates.push_back(&quad);
	sBvsQuery query = LookDownZ();

	// Room for the header and two records, then a guard.
	alignas(16) std::byte scratch[sizeof(sOccluderHeader) + 2 * sizeof(sOccluder) + 64];
	std::memset(scratch, 0xAB, sizeof(scratch));
	const size_t area = sizeof(sOccluderHeader) + 2 * sizeof(sOccluder);
	CBvsOcclusion occlusion;
	EXPECT_EQ(occlusion.SelectOccluders(candidates, query, std::span<std::byte>(scratch, area), 16), 2u);
	EXPECT_EQ(query.occluderCount, 2u);
	for (size_t i = area; i < sizeof(scratch); ++i)
		EXPECT_EQ(scratch[i], std::byte{0xAB}) << i;
	sOccluderHeader header;
	std::memcpy(&header, scratch, sizeof(header));
	EXPECT_EQ(header.count[0], 2u);
	EXPECT_EQ(header.count[3], 2u);

	// No candidates: no occluders.
	EXPECT_EQ(occlusion.SelectOccluders({}, query, std::span<std::byte>(scratch, area), 16), 0u);
	EXPECT_EQ(query.occluderCount, 0u);
}

TEST(BvsOcclusion, QuadInView)
{
	const sBvsQuery query = LookDownZ();
	struct Case
	{
		const char* what;
		sBvsQuadNode quad;
		bool inView;
	};
	const Case cases[] = {
	    {"ahead", Square(0.0f, 0.0f, 50.0f, 5.0f), true},
	    {"behind the eye", Square(0.0f, 0.0f, -50.0f, 5.0f), false},
	    {"across the left edge", Square(-52.0f, 0.0f, 50.0f, 5.0f), true},
	    {"left of the view", Square(-80.0f, 0.0f, 50.0f, 5.0f), false},
	    {"beyond the far plane", Square(0.0f, 0.0f, 1010.0f, 5.0f), false},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.what);
		const Mth::Vector centre = CBvs::GetNodeSphere(&test.quad);
		const float extent = CBvs::GetQuadHalfExtents(&test.quad).Length();
		EXPECT_EQ(QuadInView(query, centre, extent, test.quad), test.inView);
	}
}

TEST(BvsOcclusion, PlaneHelpers)
{
	const Mth::Vector plane(0.0f, 1.0f, 0.0f, 2.0f); // y = 2
	Mth::Vector hit;
	EXPECT_TRUE(SegmentPlaneHit({0.0f, 0.0f, 0.0f, 1.0f}, {4.0f, 4.0f, 0.0f, 1.0f}, plane, hit));
	EXPECT_FLOAT_EQ(hit.x, 2.0f);
	EXPECT_FLOAT_EQ(hit.y, 2.0f);
	EXPECT_FALSE(SegmentPlaneHit({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, plane, hit)); // short of it
	EXPECT_FALSE(SegmentPlaneHit({0.0f, 0.0f, 0.0f, 1.0f}, {5.0f, 0.0f, 0.0f, 1.0f}, plane, hit)); // parallel

	const Mth::Vector planes[5] = {{1.0f, 0.0f, 0.0f, 0.0f},
	                               {-1.0f, 0.0f, 0.0f, -10.0f},
	                               {0.0f, 1.0f, 0.0f, 0.0f},
	                               {0.0f, -1.0f, 0.0f, -10.0f},
	                               {0.0f, 0.0f, 1.0f, 0.0f}};
	EXPECT_TRUE(SphereInFivePlanes({5.0f, 5.0f, 5.0f, 2.0f}, planes));
	EXPECT_FALSE(SphereInFivePlanes({5.0f, 5.0f, 1.0f, 2.0f}, planes));

	sBvsQuadNode a;
	sBvsQuadNode b;
	a.metric = 2.0f;
	b.metric = 3.0f;
	EXPECT_EQ(CompareMetric(&a, &a), 0);
	EXPECT_EQ(CompareMetric(&a, &b), 1);
	EXPECT_EQ(CompareMetric(&b, &a), -1);
}

} // namespace BvsOcclusionTests
