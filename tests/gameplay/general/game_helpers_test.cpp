// The gameplay's small script functions: the angle of ATan2 in degrees, Increment on the caller's counter and the
// drummer's twist from the two drum notes.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "game/general/game_helpers.h"
#include "gel/scripting/values/struct.h"
#include "lib_fixture.h"

namespace GameHelpersTests
{

// Runs each function by name in a small script world and checks both its success flag and the
// values it leaves in the caller's locals. Input arrives by a different route in each test: as
// parameters, as a named local, or through global structures that must exist before the call. The
// fixture registers the functions before a test body starts, so the bodies can call them straight
// away.
constexpr uint32_t kAtanY = 0x0424D9EA;
constexpr uint32_t kAtanX = 0x7323E97C;
constexpr uint32_t kAtanResult = 0xD83566B0;
constexpr uint32_t kDesiredTwist = 0xEEBB2F28;

class GameHelpers : public ::testing::Test, public LibTest::CLibWorld
{
protected:
	GameHelpers() { AddRows(Game::GameHelperScriptFunctionRows()); }
};

TEST_F(GameHelpers, ATan2InDegrees)
{
	const struct
	{
		float y;
		float x;
		// The signs of both inputs pick the quadrant: y = -1, x = -1 gives -135, where the ratio y
		// / x alone would give 45.
		float degrees;
	} cases[] = {{1.0f, 0.0f, 90.0f}, {0.0f, -1.0f, 180.0f}, {-1.0f, -1.0f, -135.0f}, {0.0f, 1.0f, 0.0f}};
	for (const auto& c : cases)
	{
		Script::CStruct params;
		params.AddFloat(kAtanY, c.y);
		params.AddFloat(kAtanX, c.x);
		const LibTest::SCallResult call = CallWith("ATan2", &params);
		ASSERT_TRUE(call.result);
		float degrees = 0.0f;
		EXPECT_TRUE(call.locals.GetFloat(kAtanResult, &degrees));
		EXPECT_NEAR(degrees, c.degrees, 1e-3f) << c.y << ", " << c.x;
	}
	Script::CStruct half;
	half.AddFloat(kAtanY, 1.0f);
	EXPECT_FALSE(CallWith("ATan2", &half).result) << "both values are required";
}

TEST_F(GameHelpers, IncrementCountsTheCallersInteger)
{
	const LibTest::SCallResult call = Call("Increment", "count", "count = 41 other = 1");
	EXPECT_TRUE(call.result);
	EXPECT_EQ(LibTest::Describe(&call.locals), Expect("count = 42 other = 1"));
	// A name with no local behind it still succeeds, and no new variable is created.
	const LibTest::SCallResult absent = Call("Increment", "nothing", "count = 1");
	EXPECT_TRUE(absent.result);
	EXPECT_EQ(LibTest::Describe(&absent.locals), Expect("count = 1"));
}

TEST_F(GameHelpers, DrummerTwistIsTheMeanOfTheTwoDrumsInTheirRanges)
{
	// The structures the function reads are known by their checksums only: globals of those names are made here.
	const auto global = [&](uint32_t key, std::string_view source)
	{
		Script::CSymbolTableEntry* entry = table.NewSymbol(key);
		entry->type = static_cast<uint8_t>(Script::ESymbolType::Structure);
		entry->value.structure = new Script::CStruct;
		entry->value.structure->AppendStructure(Params(source).get());
		// Handed back so that the notes can be filled in again before each call.
		return entry->value.structure;
	};
	global(0xC00ADCF2, "track_37 = 10.0 track_45 = 30.0 track_50 = 99.0");
	global(0xAF64F942, "track_49 = 4.0 track_57 = 8.0 track_45 = 99.0");
	Script::CStruct* notes = global(0x30786149, "");
	const auto twist = [&](int32_t first, int32_t second)
	{
		notes->AddInteger(0xD57255D8, first);
		notes->AddInteger(0xA1D671EC, second);
		const LibTest::SCallResult call = Call("compute_desired_drummer_twist", "");
		EXPECT_TRUE(call.result);
		// Starts at a value no case expects, so a result that was never written can't pass for the
		// 0 of the last three cases.
		float value = -1.0f;
		EXPECT_TRUE(call.locals.GetFloat(kDesiredTwist, &value));
		return value;
	};
	EXPECT_FLOAT_EQ(twist(37, 57), (10.0f + 8.0f) * 0.5f);
	EXPECT_FLOAT_EQ(twist(45, 49), (30.0f + 4.0f) * 0.5f);
	// Both notes have a 99 in the other drum's structure; a lookup that ignored the ranges would
	// give 99 here.
	EXPECT_FLOAT_EQ(twist(50, 45), 0.0f) << "each note counts only in its own range";
	EXPECT_FLOAT_EQ(twist(36, 58), 0.0f);
	EXPECT_FLOAT_EQ(twist(40, 0), 0.0f) << "a note in range without a twist adds 0";
}

} // namespace GameHelpersTests
