// Character-asset helpers: table lookups, the random pick that cycles through unpicked entries, colour
// conversions, model paths and colour parameters.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "packages/cas_helpers.h"

namespace CasHelpersTests
{

using namespace Crc::literals;

// Compiles a few small script tables into a symbol table of the test's own and runs the
// character-asset helpers on them. SetUp turns the text into tokens and loads them, after which
// the helpers find the tables by checksum. Random picks leave marks in the table entries
// themselves, so each test needs its freshly loaded copy. The colour conversions work on plain
// numbers and need no table.
constexpr std::string_view kTables = R"(
hair_styles = [
	{ #0x4BB2084E = short #0x4B833E64 = 1 }
	{ #0x4BB2084E = long #0x4B833E64 = 2 }
	{ #0x4BB2084E = bald #0x4B833E64 = 3 no_random }
	{ #0x4BB2084E = mohawk #0x4B833E64 = 4 no_random #0xF1E3CD22 = 1 }
]
colour_args = { scale = 0.5 y = 0.25 }
vector_args = { scale = (1.0, 2.0, 3.0) }
)";

class CasHelpers : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(kTables, tokens, "cas.q"));
		// Loads into the current symbol table, which is m_table because m_tableScope was built
		// before SetUp runs. A failed assertion here keeps the test body from running on missing
		// tables.
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("cas.qb", tokens)) << Script::GetLastScriptTextError();
	}
	// Gives 0 for a null structure or one without an id, so a failed lookup shows as a mismatch
	// and not as a crash.
	static uint32_t Id(const Script::CStruct* structure)
	{
		uint32_t id = 0;
		if (structure != nullptr)
			structure->GetChecksum(Cas::kIdKey, &id);
		return id;
	}

	Script::CSymbolTable m_table;
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(CasHelpers, LookupsByIdAndIndex)
{
	const uint32_t hair = "hair_styles"_crc;
	EXPECT_EQ(Id(Cas::FindStructByName(hair, "long"_crc)), "long"_crc);
	EXPECT_EQ(Cas::FindStructByName(hair, "curly"_crc), nullptr);
	EXPECT_EQ(Cas::FindStructByName("no_table"_crc, "long"_crc), nullptr);
	// The index is compared with the number stored in the entry: bald holds 3. As a position
	// counted from zero, 3 would be mohawk.
	EXPECT_EQ(Id(Cas::FindStructByIndex(hair, 3)), "bald"_crc);
	EXPECT_EQ(Cas::FindStructByIndex(hair, 9), nullptr);
}

TEST_F(CasHelpers, RandomPicksTakeUnpickedEligibleEntriesFirst)
{
	Mth::SetRandomSeed(5);
	const uint32_t hair = "hair_styles"_crc;
	// Both bald and mohawk carry no_random, but mohawk also has a further key set to 1, which
	// makes it eligible again.
	const std::set<uint32_t> eligible = {"short"_crc, "long"_crc, "mohawk"_crc};
	// The first three picks take every eligible entry once (never "bald").
	std::set<uint32_t> picked;
	for (int i = 0; i < 3; ++i)
		picked.insert(Id(Cas::PickRandomUnused(hair)));
	// Three picks can fill a set of three only if none repeats, so each pick must mark its entry
	// and the next must pass over marked ones.
	EXPECT_EQ(picked, eligible);
	// Once every eligible entry is marked, all of them are candidates again and stay marked.
	for (int i = 0; i < 20; ++i)
		EXPECT_EQ(eligible.count(Id(Cas::PickRandomUnused(hair))), 1u);
	for (uint32_t id : eligible)
	{
		int32_t marked = 0;
		EXPECT_TRUE(Cas::FindStructByName(hair, id)->GetInteger(Cas::kPickedKey, &marked));
		EXPECT_EQ(marked, 1);
	}
	EXPECT_EQ(Cas::PickRandomUnused("no_table"_crc), nullptr);
}

TEST_F(CasHelpers, ColourConversionsRoundTrip)
{
	struct SCase
	{
		float rgb[3];
		float hsv[3];
	};
	// Hue is in degrees, saturation and value run from 0 to 1. For {1, 0.5, 0} the largest part is
	// red and the spread is 1, so the hue is 60 * (0.5 - 0) / 1 = 30. Grey has no spread, and its
	// hue is given as 0.
	const SCase cases[] = {
	    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}},   {{0.0f, 1.0f, 0.0f}, {120.0f, 1.0f, 1.0f}},
	    {{0.0f, 0.0f, 0.5f}, {240.0f, 1.0f, 0.5f}}, {{1.0f, 0.0f, 1.0f}, {300.0f, 1.0f, 1.0f}},
	    {{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f}},   {{1.0f, 0.5f, 0.0f}, {30.0f, 1.0f, 1.0f}},
	};
	for (const SCase& c : cases)
	{
		float h = 0, s = 0, v = 0;
		Cas::RgbToHsv(c.rgb[0], c.rgb[1], c.rgb[2], &h, &s, &v);
		// Hue runs into the hundreds, where a float is coarser, hence the wider tolerance than for
		// the parts up to 1.
		EXPECT_NEAR(h, c.hsv[0], 1e-3f);
		EXPECT_NEAR(s, c.hsv[1], 1e-5f);
		EXPECT_NEAR(v, c.hsv[2], 1e-5f);
		float r = 0, g = 0, b = 0;
		Cas::HsvToRgb(c.hsv[0], c.hsv[1], c.hsv[2], &r, &g, &b);
		EXPECT_NEAR(r, c.rgb[0], 1e-5f);
		EXPECT_NEAR(g, c.rgb[1], 1e-5f);
		EXPECT_NEAR(b, c.rgb[2], 1e-5f);
	}
	float h = 0, s = 0, v = 0;
	Cas::RgbToHsv(0.0f, 0.0f, 0.0f, &h, &s, &v);
	// Black is the special case: its hue comes back as exactly -1, unlike the 0 of grey.
	EXPECT_EQ(h, -1.0f);
}

TEST_F(CasHelpers, ModelPathsAndColourParameters)
{
	std::string path = "unchanged";
	Cas::MakeModelPath("guy", path);
	// A name without a folder is not turned into a path, and the output string keeps its old
	// content.
	EXPECT_EQ(path, "unchanged");
	Cas::MakeModelPath("chars/guy", path);
	EXPECT_EQ(path, "models\\chars/guy");

	// Filled with 9 so that a component the call leaves unwritten is noticed.
	float colour[4] = {9, 9, 9, 9};
	ASSERT_TRUE(Cas::GetColorParams(Script::GetStructure("colour_args"), colour));
	// A single scale of 0.5 fills the first three components, then y replaces the second with
	// 0.25. The fourth becomes 1.
	EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.5f, 0.25f, 0.5f, 1.0f}));
	ASSERT_TRUE(Cas::GetColorParams(Script::GetStructure("vector_args"), colour));
	EXPECT_EQ(std::vector<float>(colour, colour + 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
	Script::CStruct none;
	EXPECT_FALSE(Cas::GetColorParams(&none, colour));
}

} // namespace CasHelpersTests
