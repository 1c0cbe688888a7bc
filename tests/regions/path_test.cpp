// Locations and paths over the L of region_fakes.h in the region manager: cell 0 is x 0-1 z 0-1 (interior floor),
// cell 1 x 1-2 z 0-1 (interior), cell 2 x 0-1 z 1-2 (sidewalk); "left" stands at (0.5, 0.5), "top" at (0.5, 1.5).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "region_fakes.h"

namespace PathTests
{

constexpr Mth::Quat kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

class Paths : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Type 2 walks both floors at cost 1; type 4 has no costs.
		m_table.AddArrayPointer(1, RegionTest::StructArray({RegionTest::TypeEntry(
		                               2, ss::kCostKindTerrain,
		                               RegionTest::StructArray({RegionTest::CostEntry(0x0feadb14, 1.0f),
		                                                        RegionTest::CostEntry(0x526b906b, 1.0f)}))}));
		Script::CArray* table = nullptr;
		ASSERT_TRUE(m_table.GetArray(1, &table));
		m_settings.costTable = table;
		m_files.files[ss::RegionFilePath("club")] = RegionTest::LFloorFile(2, 2);
		m_manager.Init();
		ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
	}

	ss::SLocation At(float x, float z)
	{
		ss::SLocation location;
		m_manager.Place(location, {x, 0.0f, z, 1.0f}, kIdentity);
		return location;
	}

	std::vector<Mth::Vector> Positions(const ss::CPath& path) const
	{
		std::vector<Mth::Vector> positions;
		for (const ss::SLocation& waypoint : path.GetWaypoints())
			positions.push_back(waypoint.position);
		return positions;
	}

	Script::CStruct m_table;
	RegionTest::CFakeFiles m_files;
	RegionTest::CFakeSettings m_settings;
	RegionTest::CRecordingPrims m_prims;
	ss::CRegionMgr m_manager{{m_files, m_settings, m_prims}};
};

void ExpectAt(const Mth::Vector& p, float x, float z)
{
	EXPECT_NEAR(p.x, x, 1e-4f);
	EXPECT_NEAR(p.z, z, 1e-4f);
}

TEST_F(Paths, PlacingAndMovingLocations)
{
	ss::SLocation inside;
	EXPECT_TRUE(m_manager.Place(inside, {1.5f, 2.0f, 0.5f, 1.0f}, kIdentity));
	EXPECT_EQ(inside.cell, 1);
	EXPECT_EQ(inside.region, 0);
	ss::SLocation outside;
	EXPECT_FALSE(m_manager.Place(outside, {-0.5f, 2.0f, 0.5f, 1.0f}, kIdentity));
	EXPECT_EQ(outside.cell, 0);
	ExpectAt(outside.position, 0.0f, 0.5f);

	// An unplaced location is placed whatever the type; a blocked move keeps the target's y.
	ss::SLocation mover;
	EXPECT_TRUE(m_manager.MoveTo(mover, {0.5f, 0.0f, 0.5f, 1.0f}, kIdentity, 4));
	EXPECT_EQ(mover.cell, 0);
	const Mth::Quat turned{0.0f, 1.0f, 0.0f, 0.0f};
	EXPECT_TRUE(m_manager.MoveTo(mover, {0.5005f, 0.0f, 0.5f, 1.0f}, turned, 2));
	EXPECT_EQ(mover.position.x, 0.5f) << "within 0.001 the position stays";
	EXPECT_EQ(mover.orientation.y, 1.0f) << "but the orientation is replaced";
	EXPECT_FALSE(m_manager.MoveTo(mover, {1.8f, 5.0f, 1.5f, 1.0f}, kIdentity, 2));
	EXPECT_EQ(mover.cell, 1);
	ExpectAt(mover.position, 1.15f, 1.0f);
	EXPECT_EQ(mover.position.y, 5.0f);

	ss::SLocation copy = inside;
	m_manager.SetFromNode(copy, 0x777);
	EXPECT_EQ(copy.cell, 1) << "no node of that id: unchanged";
	m_manager.SetFromNode(copy, Crc::NameChecksum("top"));
	EXPECT_EQ(copy.cell, 2);
}

TEST(StepToward, StopsShortOrAtTheTarget)
{
	const Mth::Vector from{0.0f, 0.0f, 0.0f, 1.0f};
	const Mth::Vector target{3.0f, 4.0f, 0.0f, 3.0f};
	Mth::Vector out;
	EXPECT_TRUE(ss::StepToward(from, 2.5f, target, out));
	EXPECT_NEAR(out.x, 1.5f, 1e-6f);
	EXPECT_NEAR(out.y, 2.0f, 1e-6f);
	EXPECT_NEAR(out.w, 6.0f, 1e-6f) << "w moves by the distance times its own difference";
	EXPECT_FALSE(ss::StepToward(from, 5.0f, target, out));
	EXPECT_EQ(out.x, 3.0f);
	EXPECT_FALSE(ss::StepToward(target, 1.0f, target, out)) << "no line to step along";
	EXPECT_EQ(out.w, 3.0f);
}

TEST_F(Paths, BuildPlacesAWaypointOnEachBorder)
{
	ss::CPath path;
	const ss::SLocation top = At(0.5f, 1.5f);
	// From cell 1 round the corner through cell 0 to cell 2: the border of cells 0 and 2, then the target.
	ASSERT_EQ(path.Build(m_manager, At(1.5f, 0.5f), top, 2), ss::CPath::BuildResult::Built);
	const std::vector<Mth::Vector> positions = Positions(path);
	ASSERT_EQ(positions.size(), 2u);
	ExpectAt(positions[0], 0.5f, 1.0f);
	ExpectAt(positions[1], 0.5f, 1.5f);
	EXPECT_EQ(path.GetWaypoints().front().cell, 0) << "the border point stands in the cell it leaves";
	EXPECT_NEAR(path.GetLength(), 0.5f, 1e-5f);

	EXPECT_EQ(path.Build(m_manager, At(0.2f, 1.2f), top, 2), ss::CPath::BuildResult::Built);
	EXPECT_TRUE(path.GetWaypoints().empty()) << "a target in the mover's own cell";
	EXPECT_EQ(path.GetLength(), 0.0f);

	EXPECT_EQ(path.Build(m_manager, At(1.5f, 0.5f), top, 4), ss::CPath::BuildResult::NoPath);
	EXPECT_TRUE(path.GetWaypoints().empty());

	// While a search is stepped for display, a path is the target alone and the search is left alone.
	ss::CAStar& search = m_manager.GetAStar();
	search.SetMovableType(2);
	search.Start(m_manager.GetRegion(0)->cells[1], m_manager.GetRegion(0)->cells[2]);
	search.Step();
	ASSERT_EQ(search.GetState(), ss::AStarState::Searching);
	EXPECT_EQ(path.Build(m_manager, At(1.5f, 0.5f), top, 2), ss::CPath::BuildResult::Built);
	EXPECT_EQ(path.GetWaypoints().size(), 1u);
	EXPECT_EQ(search.GetState(), ss::AStarState::Searching);
	EXPECT_EQ(search.GetSteps(), 1);
}

TEST_F(Paths, ShorteningWhileWalking)
{
	ss::CPath path;
	const ss::SLocation top = At(0.5f, 1.5f);
	ASSERT_EQ(path.Build(m_manager, At(1.5f, 0.5f), top, 2), ss::CPath::BuildResult::Built);
	ASSERT_EQ(path.GetWaypoints().size(), 2u);

	// From cell 1 no link leads into the second waypoint's cell: nothing is dropped.
	EXPECT_FALSE(path.Smooth(m_manager, At(1.5f, 0.5f), 2));
	// Near the world's origin the first waypoint is never replaced.
	EXPECT_FALSE(path.ShortcutFirst(m_manager, At(0.2f, 0.8f), 2));
	EXPECT_TRUE(path.CanReachSecond(m_manager, At(0.2f, 0.8f), 2));

	// Every waypoint within the radius: unchanged. Otherwise cut at the radius toward the end.
	EXPECT_EQ(path.CutToRadius(m_manager, At(0.5f, 0.5f), 2.0f, 2), 2);
	EXPECT_EQ(path.GetWaypoints().size(), 2u);
	ss::CPath cut = path;
	EXPECT_EQ(cut.CutToRadius(m_manager, At(0.5f, 0.5f), 0.6f, 2), 1);
	const std::vector<Mth::Vector> positions = Positions(cut);
	ASSERT_EQ(positions.size(), 2u);
	ExpectAt(positions[0], 0.5f, 1.0f);
	ExpectAt(positions[1], 0.5f, 1.1f);
	EXPECT_EQ(cut.GetWaypoints().back().cell, 2);

	// From cell 0 the target can be reached straight: the border point goes, the last waypoint never does.
	EXPECT_TRUE(path.Smooth(m_manager, At(0.2f, 0.8f), 2));
	ASSERT_EQ(path.GetWaypoints().size(), 1u);
	ExpectAt(path.GetWaypoints().front().position, 0.5f, 1.5f);
	EXPECT_FALSE(path.SkipFirst(m_manager, At(0.2f, 0.8f), 2));
}

} // namespace PathTests
