// The region manager: loading into slot 0, the node map, and the shape under a point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "log_capture.h"
#include "region_fakes.h"

namespace RegionManagerTests
{

class RegionManager : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_files.files[ss::RegionFilePath("club")] = RegionTest::LFloorFile(2, 2);
		m_manager.Init();
	}

	RegionTest::CFakeFiles m_files;
	RegionTest::CFakeSettings m_settings;
	RegionTest::CRecordingPrims m_prims;
	ss::CRegionMgr m_manager{{m_files, m_settings, m_prims}};
};

TEST_F(RegionManager, LoadsIntoSlotZeroAndFindsNodesByName)
{
	ASSERT_EQ(m_manager.GetRegionCount(), 1u);
	EXPECT_EQ(m_manager.GetBufferBytes(), 64u * 1024u);
	ss::CRegion* region = m_manager.LoadRegion("club");
	ASSERT_NE(region, nullptr);
	EXPECT_EQ(region, m_manager.GetRegion(0));
	EXPECT_EQ(region->name, "club");
	EXPECT_EQ(region->index, 0);
	const ss::CNode* top = m_manager.FindNode(Crc::NameChecksum("top"));
	ASSERT_NE(top, nullptr);
	EXPECT_EQ(top->location.cell, 2);
	EXPECT_NE(m_manager.FindGroupRecord(Crc::NameChecksum("stage")), nullptr);

	// The same name again: no second read, even though the file changed.
	m_files.files[ss::RegionFilePath("club")].clear();
	EXPECT_EQ(m_manager.LoadRegion("club"), region);
	EXPECT_EQ(m_files.reads, 1);

	m_manager.ClearRegions();
	EXPECT_EQ(m_manager.FindNode(Crc::NameChecksum("top")), nullptr);
	EXPECT_EQ(m_manager.FindGroupRecord(Crc::NameChecksum("stage")), nullptr);

	// Sizing the slots again unloads first: no node of the dropped region stays findable.
	m_files.files[ss::RegionFilePath("club")] = RegionTest::LFloorFile(2, 2);
	ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
	m_manager.Init();
	EXPECT_EQ(m_manager.FindNode(Crc::NameChecksum("top")), nullptr);
	EXPECT_FALSE(m_manager.GetRegion(0)->IsLoaded());
}

TEST_F(RegionManager, AFileThatCannotBeUsedLeavesSlotZeroEmpty)
{
	std::vector<uint8_t> refused = RegionTest::LFloorFile();
	refused[0] = 2;
	m_files.files[ss::RegionFilePath("refused")] = refused;
	m_files.files[ss::RegionFilePath("large")] = std::vector<uint8_t>(64 * 1024 + 1, 0);
	for (const char* name : {"missing", "refused", "large"})
	{
		LogTest::CLogCapture log;
		Core::ScopedLogSink sink(log);
		ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
		EXPECT_EQ(m_manager.LoadRegion(name), nullptr) << name;
		const ss::CRegion* slot = m_manager.GetRegion(0);
		EXPECT_FALSE(slot->IsLoaded()) << name;
		EXPECT_TRUE(slot->shapes.empty()) << name;
		EXPECT_EQ(slot->index, 0) << name;
		EXPECT_EQ(m_manager.FindNode(Crc::NameChecksum("left")), nullptr) << name;
		EXPECT_NE(log.Text().find(name), std::string::npos) << log.Text();
	}
}

TEST_F(RegionManager, WithoutSlotsNothingLoads)
{
	m_settings.globals.clear();
	m_manager.Init();
	EXPECT_EQ(m_manager.GetRegionCount(), 0u);
	EXPECT_EQ(m_manager.LoadRegion("club"), nullptr);
	EXPECT_EQ(m_manager.FindShape({0.5f, 0.0f, 0.5f, 1.0f}), nullptr);
}

// The L of three unit cells (cell 0 x 0-1 z 0-1, cell 1 x 1-2 z 0-1, cell 2 x 0-1 z 1-2) under a grid of 2 × 2 areas.
TEST_F(RegionManager, ShapeUnderPoints)
{
	ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
	const struct
	{
		const char* name;
		float x, z;
		int cell;
	} cases[] = {
	    {"inside cell 0", 0.5f, 0.5f, 0},
	    {"inside cell 1", 1.5f, 0.25f, 1},
	    {"inside cell 2", 0.25f, 1.75f, 2},
	    {"edge between cells 0 and 1: the first cell", 1.0f, 0.5f, 0},
	    {"edge between cells 0 and 2", 0.5f, 1.0f, 0},
	    {"corner of all three", 1.0f, 1.0f, 0},
	    {"outer corner of cell 1", 2.0f, 0.0f, 1},
	    {"outer edge of cell 2", 0.5f, 2.0f, 2},
	    {"outer corner of cell 2", 0.0f, 2.0f, 2},
	    {"in the notch, nearer cell 1", 1.8f, 1.3f, 1},
	    {"in the notch, nearer cell 2", 1.3f, 1.8f, 2},
	    {"far outside, left of cell 0", -5.0f, 0.5f, 0},
	    {"far outside, beyond cell 1", 9.0f, -3.0f, 1},
	};
	const ss::CRegion* region = m_manager.GetRegion(0);
	for (const auto& c : cases)
	{
		const ss::CShape* shape = m_manager.FindShape({c.x, 7.0f, c.z, 1.0f});
		ASSERT_NE(shape, nullptr) << c.name;
		EXPECT_EQ(shape->cell, c.cell) << c.name;
		EXPECT_EQ(shape, &region->shapes[shape->index]) << c.name;
	}
}

TEST_F(RegionManager, NodesOfOneIdHideAndReturn)
{
	ss::CNode earlier;
	earlier.location.id = 0x1234;
	ss::CNode later;
	later.location.id = 0x1234;
	m_manager.AddNode(&earlier);
	m_manager.AddNode(&later);
	EXPECT_EQ(m_manager.FindNode(0x1234), &later);
	EXPECT_EQ(m_manager.FindDisplacedNode(0x1234), &earlier);
	EXPECT_EQ(m_manager.RemoveNode(0x1234), &later);
	EXPECT_EQ(m_manager.FindNode(0x1234), &earlier);
	EXPECT_EQ(m_manager.RemoveNode(0x1234), &earlier);
	EXPECT_EQ(m_manager.RemoveNode(0x1234), nullptr);

	ss::CNode player;
	player.location.id = 0x5b8ab877;
	m_manager.AddNode(&player);
	EXPECT_EQ(m_manager.FindNode(0), &player);
	EXPECT_EQ(m_manager.FindNode(0xae319179), &player);
	EXPECT_EQ(m_manager.RemoveNode(0x41639ce5), &player);
}

// The axis sorter holds the node map's nodes in x order under their ids, plus the camera's entry: a node enters with
// its region, a node hidden under its id leaves until it comes back, and every index is the entry's place.
TEST_F(RegionManager, TheAxisSorterFollowsTheNodeMap)
{
	const ss::CRegionMgr::NodeSorter& sorter = m_manager.GetAxisSorter();
	auto checkOrder = [&](const char* when)
	{
		for (uint32_t i = 0; i < sorter.GetCount(); ++i)
		{
			EXPECT_EQ(sorter.At(i).index, static_cast<int32_t>(i)) << when;
			if (i > 0)
			{
				EXPECT_LE(sorter.At(i - 1).x, sorter.At(i).x) << when;
			}
		}
	};
	ASSERT_EQ(sorter.GetCount(), 1u) << "the camera alone";
	const uint32_t camera = ss::CRegionMgr::kCameraKey;
	ASSERT_NE(sorter.Find(&camera), nullptr);
	EXPECT_EQ(sorter.Find(&camera)->value, nullptr);

	ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
	const uint32_t nodeCount = static_cast<uint32_t>(m_manager.GetRegion(0)->nodes.size());
	ASSERT_GE(nodeCount, 2u);
	EXPECT_EQ(sorter.GetCount(), nodeCount + 1);
	const uint32_t top = Crc::NameChecksum("top");
	ASSERT_NE(sorter.Find(&top), nullptr);
	EXPECT_EQ(sorter.Find(&top)->value, m_manager.FindNode(top));
	checkOrder("loaded");

	// A node standing over the region's node of its id takes its place; destroying it brings the region's back.
	ss::CNode* made = m_manager.CreateNode(top);
	EXPECT_EQ(sorter.GetCount(), nodeCount + 1);
	EXPECT_EQ(sorter.Find(&top)->value, made);
	checkOrder("hidden");
	ASSERT_TRUE(m_manager.DestroyNode(top));
	EXPECT_EQ(sorter.Find(&top)->value, m_manager.FindNode(top));

	const Mth::Vector far{100.0f, 0.0f, 3.0f, 1.0f};
	m_manager.UpdateCamera(&far);
	EXPECT_EQ(sorter.At(sorter.GetCount() - 1).value, nullptr) << "the camera moved to the far end";
	m_manager.UpdateCamera(nullptr);
	EXPECT_EQ(sorter.Find(&camera)->x, 100.0f);
	checkOrder("camera moved");

	m_manager.UnloadRegion(0);
	EXPECT_EQ(sorter.GetCount(), 1u);
	EXPECT_EQ(sorter.Find(&top), nullptr);
}

// A node that a region's node hides comes back when the region goes, and a disabled node is forgotten.
TEST_F(RegionManager, UnloadingTakesOnlyTheRegionsNodes)
{
	ss::CNode standing;
	standing.location.id = Crc::NameChecksum("left");
	m_manager.AddNode(&standing);
	ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
	const ss::CNode* left = m_manager.FindNode(Crc::NameChecksum("left"));
	ASSERT_NE(left, &standing);
	m_manager.EnableNode(Crc::NameChecksum("top"), false);
	EXPECT_EQ(m_manager.FindNode(Crc::NameChecksum("top")), nullptr);
	EXPECT_NE(m_manager.FindDisabledNode(Crc::NameChecksum("top")), nullptr);
	m_manager.UnloadRegion(0);
	EXPECT_EQ(m_manager.FindNode(Crc::NameChecksum("left")), &standing);
	EXPECT_EQ(m_manager.FindDisabledNode(Crc::NameChecksum("top")), nullptr);
	EXPECT_EQ(m_manager.FindNode(Crc::NameChecksum("top")), nullptr);
	m_manager.RemoveNode(standing.location.id);
}

// A made node stands over a region's node of its id until it is destroyed; the region's node is never freed.
TEST_F(RegionManager, MadeNodesHideRegionNodesUntilDestroyed)
{
	ASSERT_NE(m_manager.LoadRegion("club"), nullptr);
	const uint32_t left = Crc::NameChecksum("left");
	const ss::CNode* regionNode = m_manager.FindNode(left);
	ss::CNode* made = m_manager.CreateNode(left);
	EXPECT_EQ(m_manager.FindNode(left), made);
	EXPECT_FALSE(made->location.IsPlaced());
	EXPECT_TRUE(m_manager.DestroyNode(left));
	EXPECT_EQ(m_manager.FindNode(left), regionNode);
	EXPECT_FALSE(m_manager.DestroyNode(left)) << "the region's own node is not the manager's to free";
	EXPECT_EQ(m_manager.FindNode(left), regionNode);
	EXPECT_FALSE(m_manager.DestroyNode(0x777));
}

TEST_F(RegionManager, VisitsNodesByBucketThenDescendingId)
{
	for (const uint32_t id : {1u, 10800u, 2u, 10799u, 0x41639ce5u})
		m_manager.CreateNode(id);
	std::vector<uint32_t> visited;
	m_manager.VisitNodes([&](uint32_t id, ss::CNode&) { visited.push_back(id); });
	EXPECT_EQ(visited, (std::vector<uint32_t>{10799, 0, 10800, 1, 2}));
}

// The L's cell 0 has neighbours 1 (through cell 1's link 7) and 2 (through cell 2's link 8).
TEST_F(RegionManager, CellEventsBlockAndUnblockTheLinksIntoANodesCell)
{
	ss::CRegion* region = m_manager.LoadRegion("club");
	ASSERT_NE(region, nullptr);
	const uint32_t left = Crc::NameChecksum("left");
	ASSERT_EQ(region->cellLinks[7].neighbour, 0);
	ASSERT_EQ(region->cellLinks[8].neighbour, 0);
	region->cellLinks[7].terrain |= ss::kTerrainNoPed;
	region->cellLinks[8].terrain |= ss::kTerrainOnlyExclusive;
	std::vector<uint32_t> before;
	for (const ss::SCellLink& link : region->cellLinks)
		before.push_back(link.terrain);

	m_manager.BlockNodeCellEvent(left, 0x1234);
	m_manager.BlockNodeCellEvent(0x777, 0x061a741e);
	for (size_t i = 0; i < before.size(); ++i)
		EXPECT_EQ(region->cellLinks[i].terrain, before[i]) << "other events and absent nodes block nothing";

	// Type 2 may cross the L's floors but no blocked link.
	ss::CTerrainCosts::Row row;
	row.fill(ss::kImpassableCost);
	row[1] = row[7] = 1.0f;
	ss::CTerrainCosts costs;
	costs.SetRows({row, row, row});
	EXPECT_TRUE(region->HasIncomingLink(0, costs, 2));

	m_manager.BlockNodeCellEvent(left, 0x061a741e);
	EXPECT_FALSE(region->HasIncomingLink(0, costs, 2));
	EXPECT_TRUE(region->HasIncomingLink(0, costs, 1)) << "the default type crosses every link";
	EXPECT_EQ(region->cellLinks[7].terrain, 7u | ss::kTerrainNoPed | ss::kTerrainTempBlocked);
	EXPECT_EQ(region->cellLinks[8].terrain, 1u | ss::kTerrainTempBlocked);
	for (size_t i = 0; i < before.size(); ++i)
	{
		if (i != 7 && i != 8)
		{
			EXPECT_EQ(region->cellLinks[i].terrain, before[i]) << "link " << i << " leads out of the cell";
		}
	}

	m_manager.UnblockNodeCellEvent(left, 0x061a741e);
	EXPECT_EQ(region->cellLinks[7].terrain, 7u | ss::kTerrainNoPed) << "a restricted link stays without exclusive";
	EXPECT_EQ(region->cellLinks[8].terrain, 1u | ss::kTerrainOnlyExclusive);
}

// The residents of a shape in the order added; the last to leave takes the list with it. Clearing the region keeps
// the lists, since their residents still hold positions in them.
TEST(ShapeResidents, ListsFollowTheirResidents)
{
	// Only the pointers' identity matters here.
	int a = 0;
	int b = 0;
	auto* first = reinterpret_cast<ss::CResident*>(&a);
	auto* second = reinterpret_cast<ss::CResident*>(&b);
	ss::CRegion region;
	EXPECT_EQ(region.GetShapeResidents(3), nullptr);
	const auto firstAt = region.AddShapeResident(3, first);
	const auto secondAt = region.AddShapeResident(3, second);
	ASSERT_NE(region.GetShapeResidents(3), nullptr);
	EXPECT_EQ(*region.GetShapeResidents(3), (ss::ResidentList{first, second}));
	region.RemoveShapeResident(3, firstAt);
	EXPECT_EQ(*region.GetShapeResidents(3), (ss::ResidentList{second}));
	region.Clear();
	ASSERT_NE(region.GetShapeResidents(3), nullptr);
	region.RemoveShapeResident(3, secondAt);
	EXPECT_EQ(region.GetShapeResidents(3), nullptr);
	region.RemoveShapeResident(4, secondAt);
	EXPECT_EQ(region.GetShapeResidents(4), nullptr) << "a shape without residents has no list";
}

} // namespace RegionManagerTests
