// The light interval index: the cutting of overlapping ranges, point queries on shared ends and outside the axes,
// the capacity cut, removal and compaction.
#include <gtest/gtest.h>

#include <vector>

#include "render/core/light_intervals.h"
#include "render/core/lights.h"

namespace LightIntervalsTests
{

using Vyn::CLight;
using Vyn::CLightIntervals;

struct Range
{
	float lo, hi;
	std::vector<const CLight*> lights;
	bool operator==(const Range&) const = default;
};

std::vector<Range> Axis(const CLightIntervals& index, int axis)
{
	std::vector<Range> out;
	for (const auto& interval : index.GetAxis(axis))
		out.push_back({interval.lo, interval.hi, interval.lights});
	return out;
}

// Boxes spanning [lo, hi] on x and [-1, 1] on y and z.
void InsertX(CLightIntervals& index, const CLight* light, float lo, float hi)
{
	const float min[3] = {lo, -1.0f, -1.0f};
	const float max[3] = {hi, 1.0f, 1.0f};
	index.Insert(min, max, light);
}

std::vector<const CLight*> QueryAt(const CLightIntervals& index, float x, float y = 0.0f, size_t capacity = 32)
{
	std::vector<const CLight*> out(capacity);
	const float point[3] = {x, y, 0.0f};
	out.resize(index.Query(point, out));
	return out;
}

TEST(LightIntervals, OverlapsAreCutIntoPiecesSharingTheirEnds)
{
	CLight lights[2];
	const CLight* a = &lights[0];
	const CLight* b = &lights[1];
	for (bool reversed : {false, true})
	{
		CLightIntervals index(12, 2);
		if (reversed)
		{
			InsertX(index, b, 5.0f, 15.0f);
			InsertX(index, a, 0.0f, 10.0f);
		}
		else
		{
			InsertX(index, a, 0.0f, 10.0f);
			InsertX(index, b, 5.0f, 15.0f);
		}
		const std::vector<Range> expected = {{0, 5, {a}}, {5, 10, {a, b}}, {10, 15, {b}}};
		EXPECT_EQ(Axis(index, 0), expected) << reversed;
		EXPECT_EQ(Axis(index, 1), (std::vector<Range>{{-1, 1, {a, b}}})) << reversed;
	}
}

TEST(LightIntervals, QueriesFindTheLightsWhoseBoxesHoldThePoint)
{
	CLight lights[3];
	const CLight* a = &lights[0];
	const CLight* b = &lights[1];
	const CLight* dynamic = &lights[2];
	CLightIntervals index(18, 3);
	InsertX(index, a, 0.0f, 10.0f);
	InsertX(index, b, 5.0f, 15.0f);
	index.AddDynamic(dynamic);
	struct Case
	{
		float x, y;
		std::vector<const CLight*> expected;
	};
	const Case cases[] = {
	    {0.0f, 0.0f, {a, dynamic}},    // on a lo end
	    {5.0f, 0.0f, {a, b, dynamic}}, // a shared end point holds both
	    {10.0f, 0.0f, {b, dynamic}},   // the next interval starts here
	    {15.0f, 1.0f, {b, dynamic}},   // on the hi ends of x and y
	    {20.0f, 0.0f, {dynamic}},      // outside every interval of x
	    {7.0f, 3.0f, {dynamic}},       // inside on x, outside on y
	};
	for (const Case& c : cases)
		EXPECT_EQ(QueryAt(index, c.x, c.y), c.expected) << c.x << ", " << c.y;
	EXPECT_TRUE(index.RemoveDynamic(dynamic));
	EXPECT_FALSE(index.RemoveDynamic(dynamic));
	EXPECT_EQ(QueryAt(index, 20.0f), std::vector<const CLight*>{});
}

TEST(LightIntervals, TheCapacityCutsInHandleOrderBeforeTheDynamicLights)
{
	CLight lights[41];
	CLightIntervals index(6 * 41, 41);
	// Entered in reverse: the lists keep handle order whatever the insertion order.
	for (int i = 39; i >= 0; --i)
		InsertX(index, &lights[i], -1.0f - static_cast<float>(i), 1.0f + static_cast<float>(i));
	index.AddDynamic(&lights[40]);
	const auto found = QueryAt(index, 0.0f, 0.0f, 32);
	ASSERT_EQ(found.size(), 32u);
	for (size_t i = 0; i < found.size(); ++i)
		EXPECT_EQ(found[i], &lights[i]);
	EXPECT_EQ(QueryAt(index, 0.0f, 0.0f, 41).back(), &lights[40]);
}

TEST(LightIntervals, RemovalThenCompactionMergesTouchingPieces)
{
	CLight lights[2];
	const CLight* a = &lights[0];
	const CLight* b = &lights[1];
	CLightIntervals index(12, 2);
	InsertX(index, a, 0.0f, 10.0f);
	InsertX(index, b, 5.0f, 15.0f);
	index.Remove(a);
	EXPECT_EQ(Axis(index, 0), (std::vector<Range>{{5, 10, {b}}, {10, 15, {b}}}));
	InsertX(index, a, 0.0f, 10.0f);
	index.Remove(b);
	EXPECT_EQ(Axis(index, 0), (std::vector<Range>{{0, 5, {a}}, {5, 10, {a}}}));
	index.Compact();
	EXPECT_EQ(Axis(index, 0), (std::vector<Range>{{0, 10, {a}}}));
	index.Remove(a);
	EXPECT_TRUE(Axis(index, 0).empty());
	EXPECT_EQ(QueryAt(index, 1.0f), std::vector<const CLight*>{});
}

} // namespace LightIntervalsTests
