// The geometry of one shape and the straight walk across shapes, on the L of region_fakes.h: cell 0 is x 0-1 z 0-1,
// cell 1 x 1-2 z 0-1, cell 2 x 0-1 z 1-2; each cell's edges face -z, +x, +z, -x in that order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gel/regions/region.h"
#include "region_build.h"
#include "region_fakes.h"

namespace ShapeGeometryTests
{

// Each test gets its own small L-shaped region, built in memory, and checks the geometry queries
// that walking rests on. Distance, clamping and edge tests work on one shape, portal points and
// line clips also name the neighbour across an edge, and Walk goes from shape to shape until a
// wall or a dear link stops it. Expected values are worked out from the unit cells. Shapes are
// compared by address, so they must be taken from the fixture's region and not from a copy.
class ShapeGeometry : public ::testing::Test
{
protected:
	// A fatal failure here makes gtest skip the test body, so no test indexes into a region that
	// was not built.
	void SetUp() override
	{
		std::string error;
		ASSERT_TRUE(RegionTool::BuildRegion(RegionTest::LFloorDescription(), m_region, error)) << error;
	}

	// Goes through the cell to its shape, so the tests can number by cell whatever order the
	// shapes are stored in. It returns a reference into m_region, which keeps comparisons such as
	// &Shape(2) meaningful.
	const ss::CShape& Shape(int cell) const { return m_region.shapes[m_region.cells[cell].shape]; }

	// Not const, because one test edits region numbers in it. gtest makes a new fixture for each
	// test, so such edits do not leak.
	ss::CRegion m_region;
};

TEST_F(ShapeGeometry, NearestEdgeAndClamp)
{
	const struct
	{
		const char* name;
		Mth::Vector p;
		// Signed: positive inside, negative outside. The corner case lies 0.5 out in both x and z,
		// so its distance is -sqrt(0.25 + 0.25), about -0.707.
		float distance;
		// kind is 0 when an edge is nearest and 1 when a corner is; edge is then the index of that
		// edge or corner.
		int kind, edge;
		// Clamping to an edge moves x and z only and keeps the point's own y of 3, whatever the
		// floor's height.
		Mth::Vector clamped;
	} cases[] = {
	    {"inside, nearest the -z edge", {0.5f, 3.0f, 0.25f, 1.0f}, 0.25f, 0, 0, {0.5f, 3.0f, 0.25f, 1.0f}},
	    {"outside the -z edge", {0.5f, 3.0f, -0.5f, 1.0f}, -0.5f, 0, 0, {0.5f, 3.0f, 0.0f, 1.0f}},
	    {"outside the +x edge", {1.25f, 3.0f, 0.5f, 1.0f}, -0.25f, 0, 1, {1.0f, 3.0f, 0.5f, 1.0f}},
	    {"beyond a corner: the corner itself, its y and w",
	     {-0.5f, 3.0f, -0.5f, 7.0f},
	     -std::sqrt(0.5f),
	     1,
	     0,
	     m_region.GetShapeVertex(Shape(0), 0)},
	};
	for (const auto& c : cases)
	{
		// Neither -1 is a valid answer, so an output left unwritten fails the comparisons below.
		int kind = -1;
		int edge = -1;
		EXPECT_NEAR(m_region.NearestEdge(Shape(0), c.p, &kind, &edge), c.distance, 1e-5f) << c.name;
		EXPECT_EQ(kind, c.kind) << c.name;
		EXPECT_EQ(edge, c.edge) << c.name;
		const Mth::Vector q = m_region.ClampPoint(Shape(0), c.p);
		EXPECT_NEAR(q.x, c.clamped.x, 1e-5f) << c.name;
		EXPECT_EQ(q.y, c.clamped.y) << c.name;
		EXPECT_NEAR(q.z, c.clamped.z, 1e-5f) << c.name;
		EXPECT_EQ(q.w, c.clamped.w) << c.name;
	}
}

TEST_F(ShapeGeometry, EdgeTests)
{
	// Edge 0 of cell 0 runs from (0, 0) to (1, 0).
	const struct
	{
		const char* name;
		Mth::Vector centre;
		float radius;
		// The code tells where the circle cuts the edge: 0 not at all, 1 the edge lies wholly
		// inside, 2 only the way out, 3 only the way in, 4 both. Radius 0.1 about x 0.5 cuts at
		// 0.4 and 0.6, both on the edge, so 4; radius 0.5 about x -2 cuts at -2.5 and -1.5, both
		// before it, so 0.
		int code;
	} circles[] = {
	    {"the whole edge inside", {0.5f, 0.0f, 0.0f, 1.0f}, 2.0f, 1},
	    {"a small circle on its middle", {0.5f, 0.0f, 0.0f, 1.0f}, 0.1f, 4},
	    {"the line misses", {0.5f, 0.0f, 5.0f, 1.0f}, 1.0f, 0},
	    {"both crossings before the edge", {-2.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 0},
	    {"starts inside and leaves", {0.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 2},
	    {"enters and ends inside", {1.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 3},
	};
	for (const auto& c : circles)
		EXPECT_EQ(m_region.CircleEdgeTest(Shape(0), 0, c.centre, c.radius), c.code) << c.name;

	const struct
	{
		const char* name;
		// The ends of the capsule's axis; the radius reaches beyond them. Past the edge's end the
		// gap is 1.5 - 1 = 0.5, more than the radius of 0.4, so that row misses.
		Mth::Vector s0, s1;
		float radius;
		int code;
	} capsules[] = {
	    {"across the edge", {0.5f, 0.0f, -1.0f, 1.0f}, {0.5f, 0.0f, 1.0f, 1.0f}, 0.1f, 5},
	    {"beside it, within the radius", {0.0f, 0.0f, -0.2f, 1.0f}, {1.0f, 0.0f, -0.2f, 1.0f}, 0.25f, 5},
	    {"beside it, beyond the radius", {0.0f, 0.0f, -0.3f, 1.0f}, {1.0f, 0.0f, -0.3f, 1.0f}, 0.25f, 0},
	    {"far above it: heights do not count", {0.5f, 40.0f, 0.1f, 1.0f}, {0.5f, -40.0f, 0.2f, 1.0f}, 0.2f, 5},
	    {"past its end", {1.5f, 0.0f, 0.0f, 1.0f}, {2.5f, 0.0f, 0.0f, 1.0f}, 0.4f, 0},
	};
	for (const auto& c : capsules)
		EXPECT_EQ(m_region.CapsuleEdgeTest(Shape(0), 0, c.s0, c.s1, c.radius), c.code) << c.name;

	const Mth::Vector centre{0.5f, 0.0f, 0.5f, 1.0f};
	// The result is in lengths of the direction: from z 0.5 a unit step toward -z meets the edge
	// at 0.5. A 0 stands for no outward crossing, as the next two checks show.
	EXPECT_NEAR(m_region.EdgeCrossing(Shape(0), 0, centre, {0.0f, 0.0f, -1.0f, 0.0f}), 0.5f, 1e-6f);
	EXPECT_EQ(m_region.EdgeCrossing(Shape(0), 0, centre, {1.0f, 0.0f, 0.0f, 0.0f}), 0.0f) << "parallel";
	EXPECT_EQ(m_region.EdgeCrossing(Shape(0), 0, centre, {0.0f, 0.0f, 1.0f, 0.0f}), 0.0f) << "inward";

	// The 9s show whether the call wrote its output. Cells 0 and 1 share the edge x 1, z 0-1,
	// whose middle is (1, 0.5).
	Mth::Vector portal{9.0f, 9.0f, 9.0f, 9.0f};
	ASSERT_TRUE(m_region.GetPortalPoint(Shape(0), Shape(1), portal));
	EXPECT_NEAR(portal.x, 1.0f, 1e-6f);
	EXPECT_NEAR(portal.z, 0.5f, 1e-6f);
	Mth::Vector untouched{9.0f, 9.0f, 9.0f, 9.0f};
	// Cells 1 and 2 meet only at the corner (1, 1), which is no portal, so the output must stay as
	// it was.
	EXPECT_FALSE(m_region.GetPortalPoint(Shape(1), Shape(2), untouched));
	EXPECT_EQ(untouched.x, 9.0f);

	ss::CRegion::SClip clip;
	// From x -1 the line enters at x 0 after 1 and leaves at x 1 after 2.
	ASSERT_TRUE(m_region.ClipLine(Shape(0), {-1.0f, 0.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, clip));
	EXPECT_NEAR(clip.enter, 1.0f, 1e-6f);
	EXPECT_NEAR(clip.exit, 2.0f, 1e-6f);
	EXPECT_EQ(clip.shape, nullptr) << "the enter across edge 3, a wall, was set last";
	ss::CRegion::SClip upward;
	// Here the entry is across edge 0 and the exit across edge 2. The clip's shape belongs to
	// whichever crossing was set last, so it is not always the neighbour at the exit.
	ASSERT_TRUE(m_region.ClipLine(Shape(0), {0.5f, 0.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, upward));
	EXPECT_EQ(upward.shape, &Shape(2)) << "the exit across edge 2 was set last";
	ss::CRegion::SClip miss;
	EXPECT_FALSE(m_region.ClipLine(Shape(0), {-1.0f, 0.0f, 5.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, miss));
}

// A location set on a shape takes the shape's cell and region; without an orientation all four of its components
// are 0 (not the identity).
TEST_F(ShapeGeometry, LocationsInitAndSetCell)
{
	// The cell and its shape are changed together so that they agree. The other cells keep region
	// 0, which makes a wrongly taken region visible.
	m_region.cells[1].region = 3;
	m_region.shapes[m_region.cells[1].shape].region = 3;
	ss::SLocation location;
	const Mth::Quat turn{0.0f, 1.0f, 0.0f, 0.0f};
	location.Init({1.5f, 2.0f, 0.5f, 1.0f}, Shape(1), &turn);
	EXPECT_EQ(location.cell, 1);
	EXPECT_EQ(location.region, 3);
	EXPECT_EQ(location.position.y, 2.0f);
	EXPECT_EQ(location.orientation.y, 1.0f);
	// The same location is used again, so this also shows that the earlier turn and region 3 are
	// overwritten.
	location.Init({0.5f, 0.0f, 1.5f, 1.0f}, Shape(2), nullptr);
	EXPECT_EQ(location.cell, 2);
	EXPECT_EQ(location.region, 0);
	EXPECT_TRUE(location.orientation.x == 0.0f && location.orientation.y == 0.0f && location.orientation.z == 0.0f &&
	            location.orientation.w == 0.0f);
	location.SetCell(m_region.cells[1]);
	EXPECT_EQ(location.cell, 1);
	EXPECT_EQ(location.region, 3);
	EXPECT_EQ(location.position.x, 0.5f) << "only the cell changes";
}

// Walks from the middle of cell 0. Type 2 pays 2 for the interior floor (cells 0 and 1) and 1 for the sidewalk.
TEST_F(ShapeGeometry, WalksStopAtWallsAndDearLinks)
{
	ss::CTerrainCosts::Row row;
	// Slots left out of a row must be impassable, not free, so the row is filled before the two
	// prices are set.
	row.fill(ss::kImpassableCost);
	row[1] = 1.0f;
	row[7] = 2.0f;
	ss::CTerrainCosts costs;
	// The rows are indexed by movable type, so type 2 needs three of them.
	costs.SetRows({row, row, row});
	const struct
	{
		const char* name;
		Mth::Vector target;
		// Held against the cost of a link: entering cell 1 costs 2, which is over 1.5, so that
		// walk ends on the shared edge at x 1.
		float limit;
		bool reached;
		int shape;
		// Where the walk ends. Into the notch it goes from (0.5, 0.5) toward (1.8, 1.5) and meets
		// z 1 halfway, at x 0.5 + 0.65 = 1.15, which is already in cell 1.
		Mth::Vector stop;
	} cases[] = {
	    {"within the start shape", {0.7f, 0.0f, 0.2f, 1.0f}, 65277.0f, true, 0, {0.7f, 0.0f, 0.2f, 1.0f}},
	    {"into the next shape", {1.5f, 0.0f, 0.5f, 1.0f}, 65277.0f, true, 1, {1.5f, 0.0f, 0.5f, 1.0f}},
	    {"into the notch: the wall of cell 1", {1.8f, 0.0f, 1.5f, 1.0f}, 65277.0f, false, 1, {1.15f, 0.0f, 1.0f, 1.0f}},
	    {"a link dearer than the limit", {1.5f, 0.0f, 0.5f, 1.0f}, 1.5f, false, 0, {1.0f, 0.0f, 0.5f, 1.0f}},
	    {"out of the region", {-3.0f, 0.0f, 0.5f, 1.0f}, 65277.0f, false, 0, {0.0f, 0.0f, 0.5f, 1.0f}},
	};
	for (const auto& c : cases)
	{
		ss::CRegion::SWalk walk;
		EXPECT_EQ(m_region.Walk(Shape(0), {0.5f, 0.0f, 0.5f, 1.0f}, c.target, costs, 2, c.limit, walk), c.reached)
		    << c.name;
		EXPECT_EQ(walk.reached, c.reached) << c.name;
		EXPECT_EQ(walk.shape, &Shape(c.shape)) << c.name;
		EXPECT_NEAR(walk.stop.x, c.stop.x, 1e-4f) << c.name;
		EXPECT_NEAR(walk.stop.z, c.stop.z, 1e-4f) << c.name;
	}
}

} // namespace ShapeGeometryTests
