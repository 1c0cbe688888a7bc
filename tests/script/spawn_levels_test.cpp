/*
 * Runs scripts that call other scripts and checks the levels a CScript stacks up: the called
 * script is on top and runs, while the caller waits below as the base. Queries, restarts and
 * scripts run from a copied token stream are checked against that stack. Recorded PrintStruct
 * lines show what ran and in which order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "spawn_test_util.h"

namespace SpawnLevelsTests
{

using namespace SpawnTest;
using Script::EUpdateResult;

TEST(ScriptLevels, QueriesSeeEveryLevel)
{
	CSpawnWorld world;
	world.Load("script main\n sub\n PrintStruct tag=main\nendscript\n"
	           "script sub\n Wait frames=100\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	// The wait in sub holds the script here with both levels in place.
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	EXPECT_EQ(script.GetName(), Name("sub"));
	EXPECT_EQ(script.GetBaseScriptName(), Name("main"));
	EXPECT_TRUE(script.RunsScript(Name("main")));
	EXPECT_TRUE(script.RunsScript(Name("sub")));
	EXPECT_FALSE(script.RunsScript(Name("other")));
	EXPECT_TRUE(script.AllScriptsLoaded());
	EXPECT_FALSE(script.IsFinished());
	ASSERT_NE(script.FindSymbol(), nullptr);
	// The symbol is that of the base level, not of the sub running on top.
	EXPECT_EQ(script.FindSymbol()->name, Name("main"));

	void* block = script.AllocStateBuffer(32);
	ASSERT_NE(block, nullptr);
	const uint8_t zero[32] = {};
	EXPECT_EQ(std::memcmp(block, zero, sizeof(zero)), 0);
	EXPECT_EQ(script.GetStateBuffer(), block);
	script.ClearScript();
	EXPECT_EQ(script.GetStateBuffer(), nullptr);
	EXPECT_TRUE(script.IsFinished());
	EXPECT_FALSE(script.RunsScript(Name("main")));
}

TEST(ScriptLevels, RestartRunsTheBottomLevelAgainWithItsParameters)
{
	CSpawnWorld world;
	world.Load("script main\n PrintStruct tag=start v=<v>\n sub\nendscript\n"
	           "script sub\n Wait frames=100\nendscript\n");
	Script::CStruct params;
	params.AddInteger(Name("v"), 3);
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), &params, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	ASSERT_TRUE(script.Restart());
	EXPECT_EQ(script.GetFrameCount(), 0);
	EXPECT_EQ(script.Update(), EUpdateResult::Waiting);
	const std::string line = CSpawnWorld::Tag("start") + " v=3";
	// The first run printed before it stopped in sub; the restart drops that level and prints
	// again with the stored v.
	EXPECT_EQ(CSpawnWorld::Lines(), (std::vector<std::string>{line, line}));
}

TEST(ScriptLevels, ScriptsRunFromTheirOwnCopyKeepIt)
{
	CSpawnWorld world;
	world.Load("script donor\n sub\n PrintStruct tag=after\nendscript\n"
	           "script sub\n PrintStruct tag=sub\nendscript\n");
	std::vector<uint8_t> tokens;
	{
		const Script::TokenBytes cached = world.cache.GetScript(Name("donor"));
		// Copied before the release, since the cached bytes are only held until then.
		tokens.assign(cached.begin(), cached.end());
		world.cache.ReleaseScript(Name("donor"));
	}
	// The copy runs under a name that is no symbol: returning into it must not stop it.
	Script::CScript script;
	ASSERT_TRUE(script.SetScriptCopy(Name("anonymous"), tokens, nullptr, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	ASSERT_TRUE(script.SetScriptCopy(Name("anonymous"), tokens, nullptr, nullptr));
	// Restarted before the first update, so this round prints only once, from the copy; both
	// rounds together give sub, after, sub, after.
	ASSERT_TRUE(script.Restart());
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	const std::vector<std::string> once = {CSpawnWorld::Tag("sub"), CSpawnWorld::Tag("after")};
	std::vector<std::string> twice = once;
	twice.insert(twice.end(), once.begin(), once.end());
	EXPECT_EQ(CSpawnWorld::Lines(), twice);
}

} // namespace SpawnLevelsTests
