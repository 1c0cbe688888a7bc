// The global-flag cache: integer globals read by name, following changes of the global.
#include <gtest/gtest.h>

#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/global_flag_cache.h"
#include "gel/scripting/values/symbol_ref.h"
#include "lib_fixture.h"

namespace GlobalFlagCacheTests
{

using LibTest::Name;

TEST(GlobalFlagCache, ReadsFollowTheGlobal)
{
	LibTest::CLibWorld world;
	Script::CGlobalFlagCache cache;
	world.SetGlobal("vibration_off", "1");
	world.SetGlobal("ratio", "2.75");
	world.SetGlobal("label", "'text'");
	EXPECT_EQ(cache.GetInteger(Name("vibration_off")), 1);
	EXPECT_EQ(cache.GetInteger(Name("ratio")), 2);
	EXPECT_EQ(cache.GetInteger(Name("label")), 0);
	EXPECT_EQ(cache.GetInteger(Name("missing")), 0);
	EXPECT_EQ(cache.CachedCount(), 4u);

	// A script's change of the global reaches the cached holder.
	EXPECT_TRUE(world.Call("Change", "vibration_off = 0").result);
	EXPECT_FALSE(cache.IsSet(Name("vibration_off")));

	// The readers answer the same with and without the process-wide cache.
	ASSERT_EQ(Script::GetGlobalFlagCache(), nullptr);
	EXPECT_EQ(Script::GetGlobalFlag("ratio"), 2);
	Script::InitGlobalFlagCache();
	Script::CGlobalFlagCache* made = Script::GetGlobalFlagCache();
	ASSERT_NE(made, nullptr);
	Script::InitGlobalFlagCache();
	EXPECT_EQ(Script::GetGlobalFlagCache(), made);
	EXPECT_EQ(Script::GetGlobalFlag("ratio"), 2);
	EXPECT_FALSE(Script::IsGlobalFlagSet(Name("vibration_off")));
	Script::ReleaseGlobalFlagCache();
	EXPECT_EQ(Script::GetGlobalFlagCache(), nullptr);
}

} // namespace GlobalFlagCacheTests
