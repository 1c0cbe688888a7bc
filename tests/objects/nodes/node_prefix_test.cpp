// Node prefix tables: tables made by our tool from compiled node arrays, malformed tables refused, the index's
// bounds, and the test level's package linked through the package loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "log_capture.h"
#include "node_test_util.h"
#include "objects/level/node_array_assets.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_prefix.h"
#include "packages/pak_man.h"
#include "pfx_builder.h"

namespace NodePrefixTests
{

using NodeTest::Name;

// The order of the nodes matters, since a prefix table refers to them by index: TRG_Door_01 is 0
// and TRG_Window is 3. They differ only in x, which keeps the distances easy to check.
const char* const kLevel = "z_lvl_NodeArray = [\n"
                           "  { name = TRG_Door_01 pos = (0.0, 0.0, 0.0) }\n"
                           "  { name = Light_A pos = (0.0, 0.0, 0.0) }\n"
                           "  { name = TRG_Door_02 pos = (10.0, 0.0, 0.0) }\n"
                           "  { name = TRG_Window pos = (3.0, 0.0, 0.0) }\n"
                           "]\n";

// The table our tool makes for `prefixes` of the level above.
NodeAr::SNodePrefixTable ToolTable(std::vector<std::string> prefixes)
{
	// Compiles the level text and has the builder make the table from the compiled file. A
	// checksum cannot be tested for a prefix, so the builder is also given the compiler's name
	// table.
	Qbc::CScriptCompiler compiler;
	EXPECT_TRUE(compiler.AddFile("lvl.q", "levels\\z_lvl\\z_lvl.qb", kLevel));
	NodeAr::SNodePrefixTable table;
	std::string error;
	const auto names = compiler.GetNameTable();
	EXPECT_TRUE(Pfx::BuildPrefixTable(compiler.GetFiles().at(0), names, "z_lvl_NodeArray", prefixes, &table, &error))
	    << error;
	return table;
}

// Copies the names into a vector, since std::span has no == of its own and the test needs to
// compare whole lists.
std::vector<uint32_t> Names(std::span<const uint32_t> names) { return {names.begin(), names.end()}; }

TEST(NodePrefix, ToolTablesAnswerPrefixQueries)
{
	NodeTest::CNodeWorld world;
	// The same text and path that ToolTable compiles, so the node indices in the table fit the
	// array loaded here.
	world.LoadCompiled(kLevel, "levels\\z_lvl\\z_lvl.qb");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("z_lvl_NodeArray"), true, 0, 0, false));
	const std::vector<uint8_t> bytes = NodeAr::WriteNodePrefixTable(ToolTable({"TRG_Door_", "TRG_", "Light"}));
	ASSERT_TRUE(NodeAr::AddNodePrefixTable(world.manager, 1, bytes));

	// The table was made for "TRG_Door_" and is asked for "TRG_Door": the underscore at the end is
	// not part of the stored prefix. The two text queries below agree for the same reason.
	EXPECT_EQ(Names(NodeAr::GetIndexedNodes(world.manager, Name("TRG_Door"))),
	          (std::vector<uint32_t>{Name("TRG_Door_01"), Name("TRG_Door_02")}));
	EXPECT_EQ(Names(NodeAr::GetIndexedNodesOfText(world.manager, "TRG_Door_")),
	          Names(NodeAr::GetIndexedNodesOfText(world.manager, "TRG_Door")));
	EXPECT_EQ(NodeAr::GetIndexedNodes(world.manager, Name("TRG")).size(), 3u);
	EXPECT_TRUE(NodeAr::GetIndexedNodes(world.manager, Name("Nothing")).empty());
	// Measured from x = 8, TRG_Door_02 is 2 away, TRG_Window 5 and TRG_Door_01 8.
	EXPECT_EQ(NodeAr::GetNodeName(
	              NodeAr::FindNearestIndexedNode(world.manager, Name("TRG"), Mth::Vector(8.0f, 0.0f, 0.0f, 1.0f))),
	          Name("TRG_Door_02"));
	EXPECT_EQ(NodeAr::FindNearestIndexedNode(world.manager, Name("Nothing"), Mth::Vector()), nullptr);

	// A second table of the same prefix adds its nodes after the first table's.
	NodeAr::SNodePrefixTable second = ToolTable({"Light"});
	// Relabels the entry that lists Light_A. The name does not begin with TRG_Door, so finding it
	// below shows that the index goes by the tables and does not compare names.
	second.entries[0].prefix = Name("TRG_Door");
	ASSERT_TRUE(NodeAr::AddNodePrefixTable(world.manager, 2, NodeAr::WriteNodePrefixTable(second)));
	EXPECT_EQ(Names(NodeAr::GetIndexedNodes(world.manager, Name("TRG_Door"))),
	          (std::vector<uint32_t>{Name("TRG_Door_01"), Name("TRG_Door_02"), Name("Light_A")}));

	// The array's removal drops its tables.
	EXPECT_TRUE(world.manager->RemoveNodeArray(Name("z_lvl_NodeArray")));
	EXPECT_EQ(world.manager->GetPrefixIndex().GetTableCount(), 0);
}

TEST(NodePrefix, MalformedTablesAreRefusedWithTheirPlace)
{
	// The bytes are an 8-byte header (array name, entry count), two entries of 12 bytes (prefix,
	// list offset, node count) from bytes 8 and 20, and three 2-byte node indices from byte 32, 38
	// bytes in all. List offsets count bytes, so the second entry's 4 means the third index.
	const std::vector<uint8_t> good =
	    NodeAr::WriteNodePrefixTable({0x1234, {{10, 0, 2}, {20, 4, 1}}, {std::vector<uint16_t>{0, 1, 2}}});
	// Returns a copy of the good table with one 32-bit field replaced, so each case breaks a
	// single thing.
	auto with = [&](size_t offset, uint32_t value)
	{
		std::vector<uint8_t> bytes = good;
		// The highest byte goes first: 5 is written as 0, 0, 0, 5.
		for (int i = 0; i < 4; ++i)
			bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
		return bytes;
	};
	struct Case
	{
		const char* what;
		std::vector<uint8_t> bytes;
		// Where the error is reported, which need not be the changed field: a wrong node count at
		// byte 16 is reported at the entry's list offset, byte 12.
		size_t offset;
		const char* reason;
	};
	// Three entries would need 8 + 36 = 44 bytes of the 38 there are. A node count of 4 needs 8
	// bytes of a 6-byte list. The count 0x80000001 doubles to 2 in 32-bit arithmetic, which would
	// seem to fit, so the check must not wrap.
	const Case cases[] = {
	    {"cut inside the header", {good.begin(), good.begin() + 6}, 4, "the header is cut short"},
	    {"entry count past the end", with(4, 3), 4, "the entry count runs past the end of the table"},
	    {"huge entry count", with(4, 0xFFFFFFFF), 4, "the entry count runs past the end of the table"},
	    {"prefixes out of order", with(20, 5), 20, "the prefixes are not in ascending order"},
	    {"equal prefixes", with(20, 10), 20, "the prefixes are not in ascending order"},
	    {"odd list offset", with(24, 1), 24, "a list offset is not on a node index"},
	    {"list offset past the list", with(24, 8), 24, "an entry's nodes run past the end of the list"},
	    {"node count past the list", with(16, 4), 12, "an entry's nodes run past the end of the list"},
	    {"node count that wraps", with(16, 0x80000001), 12, "an entry's nodes run past the end of the list"},
	};
	for (const Case& c : cases)
	{
		NodeAr::SPrefixTableError error;
		EXPECT_FALSE(NodeAr::ReadNodePrefixTable(c.bytes, &error)) << c.what;
		EXPECT_EQ(error.reason, c.reason) << c.what;
		EXPECT_EQ(error.offset, c.offset) << c.what;
	}
	const std::optional<NodeAr::SNodePrefixTable> read = NodeAr::ReadNodePrefixTable(good, nullptr);
	ASSERT_TRUE(read);
	// Writing what was read gives back the same bytes, so reading loses nothing.
	EXPECT_EQ(NodeAr::WriteNodePrefixTable(*read), good);
	// Eight zero bytes are a whole header with an entry count of 0, which is valid.
	EXPECT_TRUE(NodeAr::ReadNodePrefixTable(std::vector<uint8_t>(8, 0), nullptr)) << "an empty table";

	LogTest::CLogCapture log;
	NodeAr::CNodePrefixIndex index;
	// The table with its prefixes out of order. The log names the 0xABCD passed here, not the
	// array name 0x1234 stored in the bytes.
	EXPECT_FALSE(index.AddTable(0xABCD, cases[3].bytes));
	EXPECT_TRUE(
	    log.Contains("node prefix table 0x0000abcd refused: the prefixes are not in ascending order at byte 20"))
	    << log.Text();
}

TEST(NodePrefix, TheIndexKeepsItsBounds)
{
	NodeTest::CNodeWorld world;
	std::string source = "big = [";
	for (int i = 0; i < 1200; ++i)
		source += " {name = n" + std::to_string(i) + "}";
	// Cuts off "big = ", six characters, as SetGlobal takes the name apart from the value. The
	// array is only set as a global and not added to the manager, yet the index can read its
	// names.
	world.SetGlobal("big", source.substr(6) + "]");
	NodeAr::SNodePrefixTable table{Name("big"), {{7, 0, 1202}}, {}};
	for (uint16_t i = 0; i < 1200; ++i)
		table.list.push_back(i);
	table.list.push_back(5000); // beyond the array: skipped
	table.list.push_back(1199);

	NodeAr::CNodePrefixIndex index;
	ASSERT_TRUE(index.AddTable(table));
	// Capturing starts after AddTable, so the message about too many nodes has to come from the
	// query.
	LogTest::CLogCapture log;
	const std::span<const uint32_t> names = index.GetIndexedNodes(7);
	// The list of 1202 is cut to its first 1000 nodes in list order, not refused: the last name is
	// n999.
	EXPECT_EQ(names.size(), NodeAr::kMaxIndexedNodes);
	EXPECT_EQ(names[999], Name("n999"));
	EXPECT_TRUE(log.Contains("lists more than 1000 nodes")) << log.Text();

	// Here the index past the end of the array comes first, so a query that stopped at it would
	// miss n3.
	NodeAr::SNodePrefixTable small{Name("big"), {{7, 0, 2}}, {std::vector<uint16_t>{5000, 3}}};
	NodeAr::CNodePrefixIndex other;
	ASSERT_TRUE(other.AddTable(small));
	EXPECT_EQ(Names(other.GetIndexedNodes(7)), (std::vector<uint32_t>{Name("n3")}));
	EXPECT_TRUE(log.Contains("lists node 5000 of node array")) << log.Text();

	// Starts at 1 because other already holds a table. Adding the same one again takes another
	// place each time.
	for (int i = 1; i < NodeAr::kMaxPrefixTables; ++i)
		ASSERT_TRUE(other.AddTable(small)) << i;
	EXPECT_FALSE(other.AddTable(small)) << "the 61st table";
	EXPECT_EQ(other.GetTableCount(), NodeAr::kMaxPrefixTables);
}

TEST(NodePrefix, TheTestLevelPackageLinksItsNodeArrayAndPrefixTable)
{
	std::ifstream file(std::filesystem::path(ZUB_DATA_DIR) / "pak/z_test.pak.xen", std::ios::binary);
	ASSERT_TRUE(file) << "the build makes pak/z_test.pak.xen";
	// The extra parentheses around the first iterator keep this from being read as a function
	// declaration.
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

	NodeTest::CNodeWorld world;
	// Made outside the block below, so the asset manager that uses it is destroyed first.
	const std::unique_ptr<Ass::INodeArrayAssets> nodeArrays =
	    NodeAr::CreateNodeArrayAssets({.nodeArrays = *world.manager, .parser = &world.parser, .objects = {}});
	{
		// Only node arrays and scripts get working services; the null ones fill the places this
		// package does not need.
		Ass::CAssMan assets(Ass::SAssetServices{Ass::NullRenderAssets(), Ass::NullAnimationAssets(),
		                                        Ass::NullPhysicsAssets(), Ass::NullFontAssets(), Ass::NullSoundAssets(),
		                                        *nodeArrays, Ass::ScriptVmAssets()});
		PakMan::CPakLoader loader;
		loader.SetAssetManager(&assets);
		PakMan::SPakImage image;
		// The image points into bytes and owns nothing, so bytes must stay unchanged until the
		// entries are unlinked.
		image.table = bytes.data();
		image.tableSize = bytes.size();
		ASSERT_EQ(loader.LinkEntries(0, image, nullptr, nullptr, 0, 0, true), 2);

		const uint32_t array = Name("z_test_NodeArray");
		ASSERT_NE(world.manager->GetMainNodeArrayByName(array), nullptr);
		EXPECT_EQ(world.manager->GetMainNodeArray(), world.manager->GetNodeArray(array));
		EXPECT_EQ(NodeAr::GetNodePackage(world.manager, Name("TRG_Start")), Name("z_test"));
		EXPECT_EQ(NodeAr::GetLink(world.manager, Name("TRG_Waypoint_02"), 0), Name("TRG_Start"));
		EXPECT_EQ(Names(NodeAr::GetIndexedNodesOfText(world.manager, "TRG_Waypoint_")),
		          (std::vector<uint32_t>{Name("TRG_Waypoint_01"), Name("TRG_Waypoint_02")}));
		EXPECT_EQ(NodeAr::GetIndexedNodesOfText(world.manager, "Z_Test_Light").size(), 2u);

		// Parsing the level registers the watch of its light that waits for a flag.
		ASSERT_TRUE(world.flags.Create(Name("z_test_lights_on"), false));
		Script::CStruct params;
		// The parameters are empty and name no array, so the level's own array is queued.
		ASSERT_TRUE(world.parser.QueueNodeArray(&params));
		while (!world.parser.ProcessPending())
		{
		}
		std::vector<std::pair<uint32_t, int>> ran;
		// Set after parsing, so the list holds just what the flag change causes. The command is
		// recorded and not run, as this world has no interface to carry it out.
		world.flags.SetCommandRunner(
		    [&ran](uint32_t node, int command)
		    {
			    ran.push_back({node, command});
			    return true;
		    });
		world.flags.Change(Name("z_test_lights_on"), true, 0);
		EXPECT_EQ(ran, (std::vector<std::pair<uint32_t, int>>{{Name("Z_Test_Light_02"), 0}}));

		loader.UnlinkScriptEntries(image, 0, nullptr, 0, 0);
		loader.UnlinkAssetEntries(image, 0, nullptr, 0, 0);
		// The array and its table are checked only after this call, which disposes of the assets
		// that unlinking has released.
		assets.ProcessDeadAssets();
		EXPECT_EQ(world.manager->GetNodeArray(array), nullptr);
		EXPECT_EQ(NodeAr::GetNode(world.manager, Name("TRG_Start")), nullptr);
		EXPECT_EQ(world.manager->GetPrefixIndex().GetTableCount(), 0);
	}
}

} // namespace NodePrefixTests
