// Node groups and queries: which nodes a query over named groups collects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/region_manager.h"
#include "region_fakes.h"

namespace NodeGroupTests
{

using Crc::NameChecksum;

// Six nodes on the L: two groups, three categories, two type keys of category 5, one node excluded, one in no group
// and one without a type.
RegionTool::SRegionDescription GroupDescription()
{
	RegionTool::SRegionDescription description = RegionTest::LFloorDescription();
	description.nodes = {
	    {"a", {0.2f, 0.0f, 0.2f, 1.0f}, 5, "spot", "front"}, {"b", {1.5f, 0.0f, 0.5f, 1.0f}, 5, "mark", "front"},
	    {"c", {0.5f, 0.0f, 1.5f, 1.0f}, 2, "seat", "back"},  {"d", {0.8f, 0.0f, 0.8f, 1.0f}, 5, "spot", "back"},
	    {"e", {0.3f, 0.0f, 0.6f, 1.0f}, 5, "spot", ""},      {"f", {1.2f, 0.0f, 0.2f, 1.0f}, 1, "walk", "front"},
	};
	return description;
}

TEST(NodeGroups, QueriesCollectByGroupCategoryTypeAndMode)
{
	RegionTest::CFakeFiles files;
	RegionTest::CFakeSettings settings;
	RegionTest::CRecordingPrims prims;
	ss::CRegion built;
	std::string error;
	ASSERT_TRUE(RegionTool::BuildRegion(GroupDescription(), built, error)) << error;
	// The flag is set before the region is written, so the mode 3 case also depends on it
	// surviving the trip through the file format.
	built.nodes[3].excluded = 1; // d
	// LoadRegion is given the bare name, so the bytes have to be stored under the path
	// RegionFilePath makes of it.
	files.files[ss::RegionFilePath("groups")] = ss::WriteRegionFile(built);
	ss::CRegionMgr manager({files, settings, prims});
	manager.Init();
	ASSERT_NE(manager.LoadRegion("groups"), nullptr);

	// The order of the expected nodes matters. Categories {1, 5} on "front" give f before a and b,
	// although f comes last in the description; groups {"back", "front"} give d before a and b.
	// Type keys narrow further: "spot" drops b, whose type is "mark".
	const struct
	{
		const char* name;
		std::vector<const char*> groups;
		std::vector<uint16_t> categories;
		std::vector<const char*> types;
		int mode;
		std::vector<const char*> expected;
	} cases[] = {
	    {"one group, one category", {"front"}, {5}, {}, 0, {"a", "b"}},
	    {"categories in the query's order", {"front"}, {1, 5}, {}, 0, {"f", "a", "b"}},
	    {"two groups in the query's order", {"back", "front"}, {5}, {}, 0, {"d", "a", "b"}},
	    {"a type key", {"front", "back"}, {5}, {"spot"}, 0, {"a", "d"}},
	    {"mode 3 skips excluded nodes", {"front", "back"}, {5}, {"spot"}, 3, {"a"}},
	    {"other modes keep them", {"back"}, {5}, {}, 1, {"d"}},
	    {"a category no node has", {"front", "back"}, {7}, {}, 0, {}},
	    {"a group that is not there", {"side"}, {5}, {}, 0, {}},
	    {"no group names: nothing", {}, {5}, {}, 0, {}},
	};
	for (const auto& c : cases)
	{
		// A new query for each case keeps the results of one case out of the next.
		ss::CNodeQuery query;
		for (const char* group : c.groups)
			query.groupNames.push_back(NameChecksum(group));
		query.categories = c.categories;
		for (const char* type : c.types)
			query.typeKeys.push_back(NameChecksum(type));
		query.mode = c.mode;
		// The return value tells whether anything was collected, so a case that expects no nodes
		// also expects false.
		EXPECT_EQ(manager.CollectNodes(query), !c.expected.empty()) << c.name;
		std::vector<uint32_t> got;
		for (const ss::CNode* node : query.results)
			got.push_back(node->GetId());
		std::vector<uint32_t> expected;
		for (const char* node : c.expected)
			expected.push_back(NameChecksum(node));
		// Comparing the vectors checks order and duplicates as well as membership.
		EXPECT_EQ(got, expected) << c.name;
	}

	// A disabled node leaves its groups and comes back to them.
	manager.EnableNode(NameChecksum("a"), false);
	ss::CNodeQuery query;
	query.groupNames = {NameChecksum("front")};
	query.categories = {5};
	manager.CollectNodes(query);
	// "front" holds a and b in category 5 and f in category 1. With a disabled, b is what remains.
	EXPECT_EQ(query.results.size(), 1u);
	manager.EnableNode(NameChecksum("a"), true);
	// Emptied by hand so that the count of 2 below comes from the second search alone and not from
	// b being counted twice.
	query.results.clear();
	manager.CollectNodes(query);
	EXPECT_EQ(query.results.size(), 2u);
}

TEST(NodeGroups, CategoryNames)
{
	// Several names can stand for one category; these four are given directly by their checksums.
	for (const uint32_t name : {0x857b1b29u, 0x72f7793au, 0x72ae1c67u, 0xaa2a8d4du})
		EXPECT_EQ(ss::NodeCategoryFromName(name), 1);
	EXPECT_EQ(ss::NodeCategoryFromName(NameChecksum("path")), 5);
	EXPECT_EQ(ss::NodeCategoryFromName(0xd2f65c29), 9);
	// A name that is not known gives category 0 instead of an error.
	EXPECT_EQ(ss::NodeCategoryFromName(NameChecksum("anything")), 0);
}

} // namespace NodeGroupTests
