// The appearance profiles, editable lists and selection cursors, over global arrays of the library's test world and
// a random source of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../script/lib_fixture.h"
#include "core/random.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/core/appearance.h"

namespace AppearanceProfilesTests
{

using LibTest::Name;

// Each test gets its own world and profiles: the constructor seeds the random source, binds the
// profile functions to the world and sets up the global arrays. Tests then drive the one profiles
// object either through world.Call, as a script would, or directly, and read its state back
// through the getters. The order of the members matters: profiles is built from random, so random
// has to be declared before it.
class AppearanceProfiles : public testing::Test
{
protected:
	AppearanceProfiles()
	{
		// The fixed seed repeats the same picks on each run, so the share of hats checked over
		// many rounds does not pass or fail by chance.
		random.Seed(1234);
		world.AddRows(Vyn::CAppearanceProfiles::Rows(), profiles);
		// One hat, three shirts; each part's description is itself.
		world.SetGlobal("hats", "[{desc_id = hat0 tags = 10}]");
		world.SetGlobal("shirts", "[{desc_id = shirt0 tags = 20} {desc_id = shirt1 tags = 21} "
		                          "{desc_id = shirt2 tags = 22}]");
		world.SetGlobal("nothing", "[]");
	}

	// Keeps the order and the repeats of the names, so comparing with a profile list checks both.
	std::vector<uint32_t> Names(std::initializer_list<const char*> names)
	{
		std::vector<uint32_t> checksums;
		for (const char* name : names)
			checksums.push_back(Name(name));
		return checksums;
	}

	LibTest::CLibWorld world;
	Mth::CRandom random;
	Vyn::CAppearanceProfiles profiles{random};
};

TEST_F(AppearanceProfiles, ZoneProfilesHoldAtMost96AndCompactOnRemoval)
{
	// Plain numbers serve as checksums here. One more than fits, so a last entry of 96 shows that
	// the newest is refused rather than the oldest pushed out.
	std::vector<uint32_t> many;
	for (uint32_t i = 1; i <= 97; ++i)
		many.push_back(i);
	profiles.AddZoneProfiles(many);
	ASSERT_EQ(profiles.GetZoneProfiles().size(), 96u);
	EXPECT_EQ(profiles.GetZoneProfiles().back(), 96u) << "the 97th is dropped";

	EXPECT_TRUE(world.Call("SetZoneProfiles", "[a b c b d]").result);
	// From [a b c b d] the first b and then d go, leaving [a c b]. The name x is not in the list,
	// and the call still answers true.
	EXPECT_TRUE(world.Call("RemoveZoneProfiles", "[b d x]").result);
	const std::vector<uint32_t> kept(profiles.GetZoneProfiles().begin(), profiles.GetZoneProfiles().end());
	EXPECT_EQ(kept, Names({"a", "c", "b"})) << "only the first b goes, the order stays";
	// A single bare name is taken as well as an array: three entries become four.
	EXPECT_TRUE(world.Call("AddZoneProfiles", "e").result);
	EXPECT_EQ(profiles.GetZoneProfiles().size(), 4u);

	profiles.SetZoneProfiles({});
	EXPECT_TRUE(profiles.GetZoneProfiles().empty());
}

TEST_F(AppearanceProfiles, EditableListsAreNewestFirstAndMayRepeat)
{
	for (const char* list : {"hats", "shirts", "hats"})
		EXPECT_TRUE(world.Call("AddEditableList", list).result);
	EXPECT_EQ(profiles.GetEditableLists(), Names({"hats", "shirts", "hats"}));
	// Each structure of each list, a list held twice visited twice: one hat, three shirts, one hat.
	world.Load("script visit\n Printf\nendscript\n");
	// The counter may already hold earlier calls, so only the difference is checked.
	const int before = ScriptTest::CallLog().printfCalls;
	EXPECT_TRUE(world.Call("ForEachInEditableList", "do = visit").result);
	EXPECT_EQ(ScriptTest::CallLog().printfCalls - before, 5);

	EXPECT_TRUE(world.Call("RemoveEditableList", "hats").result);
	EXPECT_EQ(profiles.GetEditableLists(), Names({"shirts", "hats"}));
}

TEST_F(AppearanceProfiles, PicksFollowListSizesAndEachListsCursor)
{
	profiles.AddSelectionCursor(Name("hats"));
	profiles.AddSelectionCursor(Name("shirts"));
	const std::unique_ptr<Script::CStruct> lists = world.Params("from = [hats nothing shirts]");
	Script::CArray* from = nullptr;
	ASSERT_TRUE(lists->GetArray(Name("from"), &from));

	std::map<int32_t, int> picks;
	// No shirt seen yet; the shirts' tags run from 20 to 22, so -1 cannot be mistaken for one.
	int32_t lastShirt = -1;
	constexpr int kRounds = 4000;
	for (int round = 0; round < kRounds; ++round)
	{
		// A fresh structure each round, so a part found in it was added by this round's pick.
		Script::CStruct appearance;
		Script::CStruct* part = nullptr;
		const int32_t tags = profiles.SelectFrom(*from, appearance, &part);
		ASSERT_NE(part, nullptr);
		++picks[tags];
		Script::CStruct* added = nullptr;
		EXPECT_TRUE(appearance.GetStructure(Name(tags == 10 ? "hats" : "shirts"), &added));
		if (tags != 10)
		{
			// The shirts are handed out in turn from wherever the cursor started.
			if (lastShirt >= 0)
			{
				// After 22 comes 20 + (22 - 20 + 1) % 3 = 20. Hats picked in between leave
				// lastShirt alone, so they must not move the shirts' cursor.
				EXPECT_EQ(tags, 20 + (lastShirt - 20 + 1) % 3) << "round " << round;
			}
			lastShirt = tags;
		}
	}
	const int hats = picks[10];
	const int shirts = picks[20] + picks[21] + picks[22];
	EXPECT_EQ(hats + shirts, kRounds);
	// One hat among four elements gives 1/4, the empty list adding nothing; 880 to 1120 hats pass.
	// Choosing evenly between the lists would give far more.
	EXPECT_NEAR(static_cast<double>(hats) / kRounds, 0.25, 0.03);
	// Even spread through the shirts: at most one apart.
	EXPECT_LE(std::max({picks[20], picks[21], picks[22]}) - std::min({picks[20], picks[21], picks[22]}), 1);

	// Every list empty: nothing is picked.
	const std::unique_ptr<Script::CStruct> empty = world.Params("from = [nothing missing]");
	Script::CArray* none = nullptr;
	ASSERT_TRUE(empty->GetArray(Name("from"), &none));
	Script::CStruct appearance;
	// Starts out non-null, so the check below proves that SelectFrom clears it.
	Script::CStruct* part = &appearance;
	EXPECT_EQ(profiles.SelectFrom(*none, appearance, &part), 0);
	EXPECT_EQ(part, nullptr);
}

TEST_F(AppearanceProfiles, SelectFromGivesThePartAndItsTagsToTheCaller)
{
	// The tags are an array here, not an integer, and must reach the caller as they are.
	world.SetGlobal("gloves", "[{desc_id = glove0 tags = [left right]}]");
	const LibTest::SCallResult picked = world.Call("SelectFrom", "from = [gloves]");
	EXPECT_TRUE(picked.result);
	EXPECT_EQ(LibTest::Describe(&picked.locals),
	          world.Expect("gloves = {desc_id = glove0 tags = [left right]} tags = [left right]"));
	// Nothing to pick: nothing added.
	const LibTest::SCallResult none = world.Call("SelectFrom", "from = [nothing]");
	EXPECT_TRUE(none.result);
	EXPECT_EQ(LibTest::Describe(&none.locals), "");
}

// A list that has no cursor gives its first element every time; that is its normal answer, nothing is said.
TEST_F(AppearanceProfiles, AListWithoutACursorGivesItsFirstElement)
{
	LogTest::CLogCapture capture;
	for (int pick = 0; pick < 3; ++pick)
	{
		const LibTest::SCallResult call = world.Call("SelectFrom", "from = [shirts]");
		EXPECT_TRUE(call.result);
		EXPECT_EQ(LibTest::Describe(&call.locals), world.Expect("shirts = {desc_id = shirt0 tags = 20}"));
	}
	EXPECT_EQ(capture.Text(), "");
}

TEST_F(AppearanceProfiles, RandomAppearanceCopiesFixedPartsPicksGroupsAndScales)
{
	// Each group holds a single list, so both hats and shirts must turn up whatever the random
	// source gives.
	world.SetGlobal("crowd_guy", "{head = {desc_id = head0} loose = {other = 1} random_parts = [[hats] [shirts]] "
	                             "random_scale = [(1.0, 2.0, 3.0) (3.0, 2.0, 1.0)]}");
	const LibTest::SCallResult call = world.Call("CreateRandomAppearance", "profile = crowd_guy", "profile = old");
	Script::CStruct* appearance = nullptr;
	ASSERT_TRUE(call.locals.GetStructure(Name("profile"), &appearance));
	Script::CStruct* part = nullptr;
	EXPECT_TRUE(appearance->GetStructure(Name("head"), &part));
	EXPECT_FALSE(appearance->GetStructure(Name("loose"), &part)) << "a structure that is no part stays behind";
	EXPECT_TRUE(appearance->GetStructure(Name("hats"), &part));
	EXPECT_TRUE(appearance->GetStructure(Name("shirts"), &part));

	for (int round = 0; round < 50; ++round)
	{
		const std::unique_ptr<Script::CStruct> source =
		    world.Params("random_scale = [(1.0, 2.0, 3.0) (3.0, 2.0, 1.0)]");
		// The caller owns the structure returned.
		std::unique_ptr<Script::CStruct> made(profiles.CreateRandomAppearance(*source));
		Mth::Vector scale;
		ASSERT_TRUE(made->GetVector(Name("scale"), &scale));
		// Each axis stays between its own two ends, in whichever order they come: x runs from 1 to
		// 3, z from 3 to 1, and y has equal ends and so is exactly 2.
		EXPECT_GE(scale[0], 1.0f);
		EXPECT_LE(scale[0], 3.0f);
		EXPECT_EQ(scale[1], 2.0f);
		EXPECT_GE(scale[2], 1.0f);
		EXPECT_LE(scale[2], 3.0f);
	}
}

} // namespace AppearanceProfilesTests
