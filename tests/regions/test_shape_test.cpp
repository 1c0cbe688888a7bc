// Test shapes: the pairwise contacts, the sweeps, the shapes they cover and the walls a moving circle runs into,
// worked out by hand on small grid regions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gel/regions/test_shape.h"
#include "region_grid.h"

namespace TestShapeTests
{

using ss::CTestShape;

// A shape of a kind ('p' point, 'c' circle, 'k' capsule, 'e' empty) at (x, z), its axis along x or, for a capsule
// given alongZ, along z.
struct SShape
{
	char kind;
	float x;
	float z;
	float radius = 0.0f;
	// The length of the axis alone, without the round ends: radius 0.5 and length 2 reach 1.5 from
	// the centre.
	float length = 0.0f;
	bool alongZ = false;
	// Last, so that the rows can leave it out; few cases depend on height.
	float y = 0.0f;
};

// The caller owns the shape. The location it gets names no cell, which is enough for contacts and
// sweeps; tests that need a region must place the shape again.
std::unique_ptr<CTestShape> Make(const SShape& s)
{
	std::unique_ptr<CTestShape> shape;
	switch (s.kind)
	{
	case 'c':
		shape = std::make_unique<ss::CTestCircle>(s.radius);
		break;
	case 'k':
		shape = std::make_unique<ss::CTestCapsule>(s.radius, s.length);
		break;
	case 'e':
		shape = std::make_unique<ss::CTestShapeEmpty>();
		break;
	// Any other letter becomes a point, so a mistyped kind does not fail by itself.
	default:
		shape = std::make_unique<ss::CTestPoint>();
		break;
	}
	ss::SLocation location;
	location.position = {s.x, s.y, s.z, 1.0f};
	shape->SetLocation(location);
	// Must follow SetLocation, which derives the axis from the orientation and would overwrite
	// this one.
	shape->SetAxis(s.alongZ ? Mth::Vector{0.0f, 0.0f, 1.0f, 0.0f} : Mth::Vector{1.0f, 0.0f, 0.0f, 0.0f});
	return shape;
}

void ExpectVector(const Mth::Vector& got, const Mth::Vector& want, const std::string& what)
{
	EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
	EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
	EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
	// w is compared too, because contact normals carry either 0 or ±1 there depending on the pair.
	EXPECT_NEAR(got.w, want.w, 1e-4f) << what;
}

TEST(TestShapes, PairwiseContactsGiveTheNormalTowardTheTestedShapeAndTheOverlap)
{
	struct SRow
	{
		const char* what;
		SShape testing;
		SShape tested;
		bool hit;
		// Points from the testing shape to the tested one. Swapping the two negates all four
		// components, w included. Where two capsules cross there is no gap to give a direction, so
		// the normal is perpendicular to the testing capsule's axis.
		Mth::Vector normal;
		// The sum of the radii less the distance between centres or axes. Circles of radius 1 set
		// 1.5 apart overlap by 0.5. The capsule's axis ends at x 1, so a circle of radius 0.5 at
		// 1.75 overlaps it by 1 - 0.75 = 0.25. Crossing axes are 0 apart, which leaves 0.5 + 0.25
		// = 0.75.
		float depth;
	};
	const SRow rows[] = {
	    {"points at one x and z touch whatever their y",
	     {'p', 1, 2},
	     {'p', 1, 2, 0, 0, false, 5},
	     true,
	     {1, 0, 0, 1},
	     0},
	    {"points at another x miss", {'p', 1, 2}, {'p', 1.0001f, 2}, false, {}, 0},
	    {"circle and point inside", {'c', 0, 0, 1}, {'p', 0.5f, 0}, true, {1, 0, 0, 0}, 0.5f},
	    {"circle centred on the point", {'c', 0, 0, 1}, {'p', 0, 0}, true, {1, 0, 0, 1}, 1},
	    {"circle and point outside", {'c', 0, 0, 1}, {'p', 0, 1.01f}, false, {}, 0},
	    {"point and circle: the circle's normal negated", {'p', 0.5f, 0}, {'c', 0, 0, 1}, true, {-1, 0, 0, 0}, 0.5f},
	    {"circles touching exactly", {'c', 0, 0, 1}, {'c', 2, 0, 1}, true, {1, 0, 0, 0}, 0},
	    {"circles just apart", {'c', 0, 0, 1}, {'c', 2.001f, 0, 1}, false, {}, 0},
	    {"circles overlapping", {'c', 0, 0, 1}, {'c', 0, -1.5f, 1}, true, {0, 0, -1, 0}, 0.5f},
	    {"capsule and point beside its axis", {'k', 0, 0, 0.5f, 2}, {'p', 0.5f, 0.3f}, true, {0, 0, 1, 1}, 0.2f},
	    {"capsule and point on its surface", {'k', 0, 0, 0.5f, 2}, {'p', -0.5f, -0.5f}, true, {0, 0, -1, 1}, 0},
	    {"capsule and point past its end", {'k', 0, 0, 0.5f, 2}, {'p', 1.6f, 0}, false, {}, 0},
	    {"capsule and circle off its end", {'k', 0, 0, 0.5f, 2}, {'c', 1.75f, 0, 0.5f}, true, {1, 0, 0, 1}, 0.25f},
	    {"circle and capsule: negated", {'c', 1.75f, 0, 0.5f}, {'k', 0, 0, 0.5f, 2}, true, {-1, 0, 0, -1}, 0.25f},
	    {"point and capsule: negated", {'p', 0.5f, 0.3f}, {'k', 0, 0, 0.5f, 2}, true, {0, 0, -1, -1}, 0.2f},
	    {"parallel capsules", {'k', 0, 0, 0.5f, 2}, {'k', 0, 0.8f, 0.5f, 2}, true, {0, 0, 1, 0}, 0.2f},
	    {"parallel capsules apart", {'k', 0, 0, 0.5f, 2}, {'k', 0, 1.1f, 0.5f, 2}, false, {}, 0},
	    {"crossing capsules, the other turning left",
	     {'k', 0, 0, 0.5f, 2},
	     {'k', 0, 0, 0.25f, 2, true},
	     true,
	     {0, 0, -1, 1},
	     0.75f},
	    {"crossing capsules, the other turning right",
	     {'k', 0, 0, 0.5f, 2, true},
	     {'k', 0, 0, 0.25f, 2},
	     true,
	     {-1, 0, 0, -1},
	     0.75f},
	    {"an empty shape touches nothing", {'e', 0, 0}, {'c', 0, 0, 1}, false, {}, 0},
	    {"an empty shape is tested as the point it stands at",
	     {'c', 0, 0, 1},
	     {'e', 0, 0.5f},
	     true,
	     {0, 0, 1, 0},
	     0.5f},
	};
	for (const SRow& row : rows)
	{
		const auto testing = Make(row.testing);
		const auto tested = Make(row.tested);
		CTestShape::SResidentContact contact;
		// The tested shape dispatches the test to the testing shape by its own kind.
		const bool hit = tested->TestAgainst(*testing, contact);
		// Fatal, so the contact is not read after a wrong answer.
		ASSERT_EQ(hit, row.hit) << row.what;
		if (!hit)
			continue;
		ExpectVector(contact.normal, row.normal, row.what);
		EXPECT_NEAR(contact.depth, row.depth, 1e-4f) << row.what;
		// The pair test fills in only the geometry; the resident stays null.
		EXPECT_EQ(contact.resident, nullptr) << row.what;
	}
}

TEST(TestShapes, CoincidentCirclesPushApartInARandomHorizontalDirection)
{
	const auto a = Make({'c', 3, 3, 1});
	const auto b = Make({'c', 3, 3, 0.5f});
	CTestShape::SResidentContact contact;
	ASSERT_TRUE(b->TestAgainst(*a, contact));
	// With the centres at one spot the depth is the full sum of the radii, 1 + 0.5.
	EXPECT_FLOAT_EQ(contact.depth, 1.5f);
	EXPECT_EQ(contact.normal.y, 0.0f);
	EXPECT_EQ(contact.normal.w, 1.0f);
	// The direction differs from run to run, so only its length can be checked.
	EXPECT_NEAR(std::hypot(contact.normal.x, contact.normal.z), 1.0f, 1e-4f);
}

TEST(TestShapes, PlacementTakesTheFlattenedForwardAsAxisAndMovesOnlyPastATenth)
{
	ss::CTestCapsule capsule(0.5f, 2.0f);
	EXPECT_FLOAT_EQ(capsule.GetAxis().w, 1.0f) << "before the first placement";
	ss::SLocation location;
	capsule.SetLocation(location);
	ExpectVector(capsule.GetAxis(), {0, 0, 1, 0}, "facing along z");
	const float half = std::sqrt(0.5f);
	location.orientation = {0.0f, half, 0.0f, half}; // a quarter turn about y
	capsule.SetLocation(location);
	// Only the size is checked, so the test does not fix which way along x a quarter turn faces.
	EXPECT_NEAR(std::fabs(capsule.GetAxis().x), 1.0f, 1e-4f);
	location.orientation = {half, 0.0f, 0.0f, half}; // facing straight down
	capsule.SetLocation(location);
	// Flattened, a forward that points straight down has no length left, so the axis falls back to
	// x instead of being a zero vector.
	ExpectVector(capsule.GetAxis(), {1, 0, 0, 0}, "a vertical forward");

	ss::SLocation moved = location;
	// The tenth applies to each coordinate by itself: this move is about 0.17 long in all and
	// still does not count.
	moved.position = {0.1f, -0.1f, 0.1f, 1.0f};
	EXPECT_FALSE(capsule.HasMoved(moved));
	moved.orientation.w += 1e-6f;
	EXPECT_TRUE(capsule.HasMoved(moved)) << "a capsule turned at all has moved";
	ss::CTestCircle circle(1.0f);
	circle.SetLocation(location);
	EXPECT_FALSE(circle.HasMoved(moved)) << "a circle does not turn";
	// Height counts here, although contacts ignore it.
	moved.position.y = -0.11f;
	EXPECT_TRUE(circle.HasMoved(moved));
	// Half the length plus the radius: 1 + 0.5.
	EXPECT_FLOAT_EQ(capsule.GetBoundingRadius(), 1.5f);
}

TEST(TestShapes, SweepsFindTheFirstTouch)
{
	struct SRow
	{
		const char* what;
		SShape target;
		Mth::Vector from;
		Mth::Vector displacement;
		bool hit;
		// The fraction of the displacement covered at the first touch, not a distance. From x 0
		// the circle's near side is at 3 - 1 = 2, and 2 of 4 gives 0.5. The capsule's side is 1.5
		// away from z -2, and 1.5 of 4 gives 0.375. A start inside the target gives 0 whatever the
		// direction, even when moving out.
		float t;
	};
	const SRow rows[] = {
	    {"through a point on a diagonal", {'p', 1, 1}, {0, 0, 0, 1}, {2, 0, 2, 0}, true, 0.5f},
	    {"past a point on a slightly other diagonal", {'p', 1, 1}, {0, 0, 0, 1}, {2, 0, 2.1f, 0}, false, 0},
	    {"along z through a point", {'p', 0, 3}, {0, 0, 1, 1}, {0, 0, 4, 0}, true, 0.5f},
	    {"already at the point", {'p', 2, 2}, {2, 0, 2, 1}, {5, 0, -3, 0}, true, 0},
	    {"away from a point", {'p', 1, 1}, {0, 0, 0, 1}, {-1, 0, -1, 0}, false, 0},
	    {"into a circle", {'c', 3, 0, 1}, {0, 0, 0, 1}, {4, 0, 0, 0}, true, 0.5f},
	    {"inside a circle", {'c', 3, 0, 1}, {2.5f, 0, 0.5f, 1}, {-4, 0, 0, 0}, true, 0},
	    {"away from a circle", {'c', 3, 0, 1}, {0, 0, 0, 1}, {-4, 0, 0, 0}, false, 0},
	    {"past a circle", {'c', 3, 0, 1}, {0, 0, 1.5f, 1}, {4, 0, 0, 0}, false, 0},
	    {"into a capsule's side", {'k', 0, 0, 0.5f, 2}, {0, 0, -2, 1}, {0, 0, 4, 0}, true, 0.375f},
	    {"into a capsule's end circle before its box", {'k', 0, 0, 0.5f, 2}, {-3, 0, 0, 1}, {4, 0, 0, 0}, true, 0.375f},
	    {"past a capsule", {'k', 0, 0, 0.5f, 2}, {-3, 0, 1, 1}, {6, 0, 0, 0}, false, 0},
	    {"inside a capsule", {'k', 0, 0, 0.5f, 2}, {0.9f, 0, 0.1f, 1}, {1, 0, 0, 0}, true, 0},
	    {"nothing hits an empty shape", {'e', 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, false, 0},
	};
	for (const SRow& row : rows)
	{
		const auto target = Make(row.target);
		ss::CTestPoint moving;
		ss::SLocation location;
		location.position = row.from;
		moving.SetLocation(location);
		// Outside the range of a fraction, so a hit that leaves t unwritten is caught. After a
		// miss t is not looked at.
		float t = -1.0f;
		ASSERT_EQ(moving.SweepAgainst(*target, row.displacement, t), row.hit) << row.what;
		if (row.hit)
		{
			EXPECT_NEAR(t, row.t, 1e-4f) << row.what;
		}
	}
}

// A 3 × 3 grid of unit cells.
const std::vector<std::string> kSquare = {"...", "...", "..."};

TEST(TestShapes, CoverageFloodsAcrossTheEdgesTheOutlineReaches)
{
	RegionTest::CGridRegion grid(kSquare);
	// Fatal, because the placements below need the grid's cells.
	ASSERT_TRUE(grid.loaded);
	using Corners = std::vector<std::pair<int, int>>;
	struct SRow
	{
		const char* what;
		SShape shape;
		// The most shapes that may be collected; 400 is far above the grid's nine cells, so it
		// does not limit these rows.
		size_t capacity;
		// Each cell is given by its low corner as (x, z). Vector equality depends on order, so the
		// rows list cells by x and then by z.
		Corners cells;
	};
	const Corners all = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
	// From the middle cell's centre the sides are 0.5 away and the corners about 0.707. Radius 0.6
	// therefore reaches only the four side cells, and 0.8 the diagonal ones as well. The capsule
	// spans 0.3 to 2.7 along its axis but only 1.3 to 1.7 across it, so it stays in one row.
	const SRow rows[] = {
	    {"a point: its own cell", {'p', 1.5f, 1.5f}, 400, {{1, 1}}},
	    {"an empty shape: its own cell", {'e', 0.5f, 2.5f}, 400, {{0, 2}}},
	    {"a small circle", {'c', 1.5f, 1.5f, 0.2f}, 400, {{1, 1}}},
	    {"a circle over the four sides", {'c', 1.5f, 1.5f, 0.6f}, 400, {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}}},
	    {"a circle over the corners", {'c', 1.5f, 1.5f, 0.8f}, 400, all},
	    {"a capsule along the middle row", {'k', 1.5f, 1.5f, 0.2f, 2.0f}, 400, {{0, 1}, {1, 1}, {2, 1}}},
	    {"a capsule along the middle column", {'k', 1.5f, 1.5f, 0.2f, 2.0f, true}, 400, {{1, 0}, {1, 1}, {1, 2}}},
	};
	for (const SRow& row : rows)
	{
		auto shape = Make(row.shape);
		// Placed again through the grid, so that the location has a cell for the flood to start
		// from. This resets the axis, which is why it is set once more below.
		shape->SetLocation(grid.At(row.shape.x, row.shape.z));
		if (row.shape.alongZ)
			shape->SetAxis({0.0f, 0.0f, 1.0f, 0.0f});
		else
			shape->SetAxis({1.0f, 0.0f, 0.0f, 0.0f});
		std::vector<const ss::CShape*> covered;
		shape->CollectShapes(grid.manager, covered, row.capacity);
		EXPECT_EQ(RegionTest::CGridRegion::Corners(grid.manager, covered), row.cells) << row.what;
	}

	// A full store: the circle stops, the capsule drops what does not fit and still ends.
	for (const SShape& big : {SShape{'c', 1.5f, 1.5f, 5.0f}, SShape{'k', 1.5f, 1.5f, 5.0f, 2.0f}})
	{
		auto shape = Make(big);
		// The axis now comes from the grid's location; with radius 5 the capsule covers the whole
		// grid either way.
		shape->SetLocation(grid.At(big.x, big.z));
		std::vector<const ss::CShape*> covered;
		// Nine cells are within reach but only 4 may be stored.
		shape->CollectShapes(grid.manager, covered, 4);
		EXPECT_EQ(covered.size(), 4u) << big.kind;
	}

	// Off the region: nothing is covered.
	ss::CTestCircle nowhere(1.0f);
	// Starts with one entry, to show that the call empties the list even when it finds nothing.
	std::vector<const ss::CShape*> covered{nullptr};
	nowhere.CollectShapes(grid.manager, covered);
	EXPECT_TRUE(covered.empty());
}

TEST(TestShapes, BoundaryContactsAreTheWallsAMovingCircleRunsInto)
{
	// A corridor of three cells along x, z 0-1.
	RegionTest::CGridRegion grid({"..."});
	ASSERT_TRUE(grid.loaded);
	struct SRow
	{
		const char* what;
		float x;
		float z;
		// Type 1 may cross the edges between the cells; type 2 may not.
		uint32_t movableType;
		// Need not be of unit length: one row uses -2, and its contact distance is still in plain
		// units.
		Mth::Vector direction;
		// How far the circle moves. With its centre 0.5 from the wall and radius 0.25, a gap of
		// 0.25 remains, so a move of 0.2 finds nothing.
		float distance;
		// Each holds the nearest point on the wall, the normal back toward the circle, and the gap
		// left after taking off the radius. The end wall gives 3 - 0.9 - 0.25 = 1.85. A negative
		// gap is an overlap, as in 0.2 - 0.25 = -0.05, and is reported only when the circle moves
		// into the wall.
		std::vector<CTestShape::SShapeContact> contacts;
	};
	const SRow rows[] = {
	    {"toward the wall below", 1.5f, 0.5f, 1, {0, 0, -1, 0}, 1.0f, {{{1.5f, 0, 0, 1}, {0, 0, 1, 0}, 0.25f}}},
	    {"not reaching it", 1.5f, 0.5f, 1, {0, 0, -1, 0}, 0.2f, {}},
	    {"overlapping the wall, moving into it",
	     1.5f,
	     0.2f,
	     1,
	     {0, 0, -2, 0},
	     0.1f,
	     {{{1.5f, 0, 0, 1}, {0, 0, 1, 0}, -0.05f}}},
	    {"overlapping the wall, moving away", 1.5f, 0.2f, 1, {0, 0, 1, 0}, 0.1f, {}},
	    {"across two passable edges to the end wall",
	     0.9f,
	     0.5f,
	     1,
	     {1, 0, 0, 0},
	     3.0f,
	     {{{3, 0, 0.5f, 1}, {-1, 0, 0, 0}, 1.85f}}},
	    {"an edge its movable type may not cross is a wall",
	     0.9f,
	     0.5f,
	     2,
	     {1, 0, 0, 0},
	     3.0f,
	     {{{1, 0, 0.5f, 1}, {-1, 0, 0, 0}, -0.15f}}},
	};
	for (const SRow& row : rows)
	{
		ss::CTestCircle circle(0.25f, row.movableType);
		circle.SetLocation(grid.At(row.x, row.z));
		std::vector<CTestShape::SShapeContact> contacts;
		EXPECT_EQ(circle.CollectBoundaryContacts(grid.manager, row.direction, row.distance, contacts),
		          !row.contacts.empty())
		    << row.what;
		// Fatal, since the loop indexes both lists by the same i.
		ASSERT_EQ(contacts.size(), row.contacts.size()) << row.what;
		for (size_t i = 0; i < contacts.size(); ++i)
		{
			ExpectVector(contacts[i].point, row.contacts[i].point, row.what);
			ExpectVector(contacts[i].normal, row.contacts[i].normal, row.what);
			EXPECT_NEAR(contacts[i].distance, row.contacts[i].distance, 1e-4f) << row.what;
		}
	}
	// Other shapes have no boundary contacts.
	ss::CTestPoint point;
	// Only 0.1 from the wall and moving 1.0 into it, so a circle placed here would report a
	// contact.
	point.SetLocation(grid.At(1.5f, 0.1f));
	std::vector<CTestShape::SShapeContact> contacts;
	EXPECT_FALSE(point.CollectBoundaryContacts(grid.manager, {0, 0, -1, 0}, 1.0f, contacts));
}

} // namespace TestShapeTests
