// Node use: starting and stopping on the nodes of the L of region_fakes.h, linked to each other, their capacity, the
// free-node queries that read it and the expiry of statuses.
#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "gel/scripting/values/struct.h"
#include "region_fakes.h"

namespace NodeUseTests
{

using Users = std::vector<uint32_t>;

// Loads the L region into a manager and then edits the loaded copy in place, so the manager works
// with the links and the capacity set here. The users and owners of a node are read back through
// the manager's use statuses, which come into being as nodes are used.
class NodeUse : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_files.files[ss::RegionFilePath("club")] = RegionTest::LFloorFile();
		m_settings.floats[0x0f32f22e] = 2.0f;
		m_manager.Init();
		m_region = m_manager.LoadRegion("club");
		// A fatal failure in SetUp also keeps the test body from running, so no test goes on to
		// use a null region.
		ASSERT_NE(m_region, nullptr);
		// "left" (node 0) and "top" (node 1) link to each other; their type takes two users.
		m_region->nodeLinks.resize(2);
		// The links form a pair, entry 0 from node 0 to node 1 and entry 1 back. Region 0 is the
		// one loaded above.
		m_region->nodeLinks[0].SetRegion(0);
		m_region->nodeLinks[0].SetTarget(1);
		m_region->nodeLinks[1].SetRegion(0);
		m_region->nodeLinks[1].SetTarget(0);
		// A node names its links as a range in nodeLinks: node 0 has entry 0 and node 1 has entry
		// 1. Setting linkCount to 0 is enough to cut a node loose.
		m_region->nodes[0].firstLink = 0;
		m_region->nodes[0].linkCount = 1;
		m_region->nodes[1].firstLink = 1;
		m_region->nodes[1].linkCount = 1;
		// Both nodes use this type record, so the one change holds for "top" too.
		m_region->nodeTypes[m_region->nodes[0].type].capacity = 2;
	}

	const ss::CNode& Left() const { return m_region->nodes[0]; }
	const ss::CNode& Top() const { return m_region->nodes[1]; }
	// No status and a status without users both come back as an empty list. A test that needs to
	// tell them apart asks GetUseStatus itself.
	Users UsersOf(const ss::CNode& node) const
	{
		const ss::CUseStatus* status = m_manager.GetUseStatus(node);
		return status != nullptr ? status->GetUsers() : Users{};
	}
	Users OwnersOf(const ss::CNode& node) const
	{
		const ss::CUseStatus* status = m_manager.GetUseStatus(node);
		return status != nullptr ? status->GetOwners() : Users{};
	}

	RegionTest::CFakeFiles m_files;
	RegionTest::CFakeSettings m_settings;
	RegionTest::CRecordingPrims m_prims;
	// Declared after the fakes it is built from, so they are constructed before it and destroyed
	// after it.
	ss::CRegionMgr m_manager{{m_files, m_settings, m_prims}};
	ss::CRegion* m_region = nullptr;
};

TEST_F(NodeUse, StartingAndStoppingFollowTheLinks)
{
	constexpr uint32_t kOne = 0x11;
	constexpr uint32_t kTwo = 0x22;
	enum Action
	{
		Start,
		Stop
	};
	// The steps share one manager, and each expects the state the step before it left, so they
	// cannot be reordered. A user counts on the node it started on and on the linked one, but is
	// an owner just where it started: after two starts on top, both nodes have both users, while
	// left is owned by one and top by two.
	const struct
	{
		const char* name;
		Action action;
		bool onLeft;
		uint32_t user;
		Users leftUsers, leftOwners, topUsers, topOwners;
	} steps[] = {
	    {"one starts on left: a user of top through the link", Start, true, kOne, {kOne}, {kOne}, {kOne}, {}},
	    {"starting again changes nothing", Start, true, kOne, {kOne}, {kOne}, {kOne}, {}},
	    {"two starts on top", Start, false, kTwo, {kOne, kTwo}, {kOne}, {kOne, kTwo}, {kTwo}},
	    {"one stops on left: off top too", Stop, true, kOne, {kTwo}, {}, {kTwo}, {kTwo}},
	    {"stopping a user not on the node", Stop, true, kOne, {kTwo}, {}, {kTwo}, {kTwo}},
	    {"two stops on top", Stop, false, kTwo, {}, {}, {}, {}},
	};
	for (const auto& step : steps)
	{
		const ss::CNode& node = step.onLeft ? Left() : Top();
		if (step.action == Start)
			m_manager.StartUsing(node, step.user);
		else
			m_manager.StopUsing(node, step.user);
		EXPECT_EQ(UsersOf(Left()), step.leftUsers) << step.name;
		EXPECT_EQ(OwnersOf(Left()), step.leftOwners) << step.name;
		EXPECT_EQ(UsersOf(Top()), step.topUsers) << step.name;
		EXPECT_EQ(OwnersOf(Top()), step.topOwners) << step.name;
	}
}

TEST_F(NodeUse, CapacityLimitsUsersAndFreeNodes)
{
	ss::CNodeQuery query;
	query.groupNames.push_back(Crc::NameChecksum("stage"));
	EXPECT_TRUE(m_manager.CollectNodes(query));
	EXPECT_EQ(query.results.size(), 2u) << "no categories: all ten are searched";

	// Both start on left, yet the links make them users of top as well. That fills both nodes, so
	// the query below finds none.
	m_manager.StartUsing(Left(), 0x11);
	m_manager.StartUsing(Left(), 0x22);
	EXPECT_FALSE(m_manager.CanBeUsedBy(Left(), 0x33));
	// A full node still accepts a user it already holds; 0x33 would be the third of two.
	EXPECT_TRUE(m_manager.CanBeUsedBy(Left(), 0x22));
	ss::CNodeQuery full;
	full.groupNames.push_back(Crc::NameChecksum("stage"));
	EXPECT_FALSE(m_manager.CollectNodes(full)) << "both nodes hold two users";

	// The largest value stands for no limit. Left still has its two users here, and the new
	// capacity counts from the next call.
	m_region->nodeTypes[Left().type].capacity = 0xffffffff;
	EXPECT_TRUE(m_manager.CanBeUsedBy(Left(), 0x33));
	ss::CNodeQuery unlimited;
	unlimited.groupNames.push_back(Crc::NameChecksum("stage"));
	EXPECT_TRUE(m_manager.CollectNodes(unlimited));
	EXPECT_EQ(unlimited.results.size(), 2u);
}

// A status without users goes with the first update after its release plus the timeout (2 s), not at it.
TEST_F(NodeUse, StatusesWithoutUsersExpire)
{
	// With the links in place, 0x22 on top would also be a user of left, and left's status would
	// never become empty.
	m_region->nodes[0].linkCount = 0;
	m_region->nodes[1].linkCount = 0;
	m_settings.now = 1000;
	m_manager.StartUsing(Left(), 0x11);
	m_manager.StartUsing(Top(), 0x22);
	m_manager.StopUsing(Left(), 0x11);
	ASSERT_NE(m_manager.GetUseStatus(Left()), nullptr);
	// The clock counts milliseconds: released at 1000, plus 2 s, gives 3000, the last moment at
	// which the status is kept.
	m_settings.now = 3000;
	m_manager.Update();
	EXPECT_NE(m_manager.GetUseStatus(Left()), nullptr);
	m_settings.now = 3001;
	m_manager.Update();
	EXPECT_EQ(m_manager.GetUseStatus(Left()), nullptr);
	EXPECT_NE(m_manager.GetUseStatus(Top()), nullptr) << "a status with users stays";
}

TEST_F(NodeUse, ScriptFunctionsStartAndStopByName)
{
	Script::CStruct params;
	params.AddChecksum(Crc::NameChecksum("name"), Crc::NameChecksum("top"));
	// This key carries the user, as the owners of top show below.
	params.AddChecksum(0x726c29b6, 0x11);
	EXPECT_TRUE(m_manager.ss_StartUsingNode(&params, nullptr));
	EXPECT_EQ(OwnersOf(Top()), Users{0x11});
	EXPECT_TRUE(m_manager.ss_StopUsingNode(&params, nullptr));
	EXPECT_TRUE(UsersOf(Top()).empty());

	Script::CStruct nowhere;
	nowhere.AddChecksum(Crc::NameChecksum("name"), 0x777);
	nowhere.AddChecksum(0x726c29b6, 0x11);
	EXPECT_TRUE(m_manager.ss_StartUsingNode(&nowhere, nullptr));
	// The two are top and, through the link, left. Their users are gone, but no Update has run to
	// expire them.
	EXPECT_EQ(m_manager.GetUseStatusMgr().GetCount(), 2u) << "no status for a node that is not there";
}

} // namespace NodeUseTests
