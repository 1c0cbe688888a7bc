// Camera cuts: the filter over a camera array (target node, name, types, keys read through `params`), the
// two-player close-up preference, the list read back by index, and the look-at swap for a bass-playing player 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "core/random.h"
#include "game/show/camera_cuts.h"
#include "gel/scripting/values/struct.h"
#include "lib_run_fixture.h"

namespace CameraCutsTests
{

using ScriptTest::Name;

// Runs the camera-cut script functions over one five-entry camera array and compares the positions
// they keep. SCutWorld binds a CCameraCuts to a seeded generator and stores this array as the
// global cams. Its Filter helper first calls CameraCut_GetArraySize, which builds the list, and
// then reads that list back through CameraCut_GetCameraIndex, so the two calls must come in that
// order. Expected lists hold positions in this array, counted from 0, so moving or inserting an
// entry here changes them. The look-at test does not use the array and edits a parameter structure
// directly.
constexpr const char* kCameras = "["
                                 "{name = wide type = long} "
                                 "{name = close_g type = closeup includenodes = [guitarist_node] player = 1} "
                                 "{params = {name = close_b type = closeup player = 2 includenodes = []}} "
                                 "{name = crowd type = crowd excludenodes = [guitarist_node]} "
                                 "{name = close_any type = closeup}"
                                 "]";

struct SCutWorld : LibTest::CRunWorld
{
	SCutWorld()
	{
		// A fixed seed gives the same draws on each run, which the bounds on the preferred count
		// below rely on.
		random.Seed(1234);
		AddRows(Game::CCameraCuts::Rows(), cuts);
		SetGlobal("cams", kCameras);
		// With one player the leader preference stays out of the way, so a closeup filter keeps 1,
		// 2 and 4 whatever their player values.
		SetGlobal("current_num_players", "1");
	}

	std::vector<int32_t> Filter(const std::string& args)
	{
		const auto call = Call("CameraCut_GetArraySize", "camera_array = cams " + args);
		// If array_size is not written, size stays -1 and the read-back loop does not run.
		int32_t size = -1;
		call.locals.GetInteger(Name("array_size"), &size);
		EXPECT_TRUE(call.result) << args;
		std::vector<int32_t> list;
		for (int32_t k = 0; k < size; ++k)
		{
			// The parameter newindex is both input and output: it goes in as a place in the
			// filtered list and comes back as a position in cams. For closeup, 0, 1 and 2 come
			// back as 1, 2 and 4.
			const auto index = Call("CameraCut_GetCameraIndex", "newindex = " + std::to_string(k));
			int32_t value = -1;
			EXPECT_TRUE(index.result);
			index.locals.GetInteger(Name("newindex"), &value);
			list.push_back(value);
		}
		return list;
	}

	// Declared before cuts, which takes it by reference, so it is built first and destroyed last.
	Mth::CRandom random;
	Game::CCameraCuts cuts{random};
};

TEST(CameraCuts, FilterKeepsTheEntriesThatFit)
{
	struct SCase
	{
		const char* args;
		std::vector<int32_t> list;
	};
	const SCase cases[] = {
	    {"", {0, 1, 2, 3, 4}},
	    // No node arrays: kept; an empty includenodes: dropped; excludenodes holding it: dropped.
	    {"target_node = guitarist_node", {0, 1, 4}},
	    {"target_node = other_node", {0, 3, 4}},
	    // Keys missing from the entry are read from its params.
	    {"name = close_b", {2}},
	    {"name = nobody", {}},
	    {"includetype = closeup", {1, 2, 4}},
	    {"excludetype = closeup", {0, 3}},
	    {"includetype = closeup target_node = guitarist_node", {1, 4}},
	};
	SCutWorld world;
	for (const SCase& c : cases)
		EXPECT_EQ(world.Filter(c.args), c.list) << c.args;

	// The last case left the two entries 1 and 4 in the list, so 5 lies past its end.
	EXPECT_FALSE(world.Call("CameraCut_GetCameraIndex", "newindex = 5").result) << "past the list";
	EXPECT_FALSE(world.Call("CameraCut_GetCameraIndex", "newindex = -1").result);
	EXPECT_EQ(world.Filter("name = wide").size(), 1u);
	// Fills the list with all five entries first, so that finding it empty afterwards shows the
	// missing array cleared it.
	world.Filter("");
	world.cuts.Filter({.cameraArray = Name("no_such_array")});
	EXPECT_TRUE(world.cuts.List().empty()) << "a missing array empties the list";
}

// Two players in close-ups: the one clearly ahead (a score lead above 2,500 in face-offs, a meter lead above 0.5 in
// battles) is preferred when the draw (0-99) is at most 85, and the other player's close-ups are dropped then;
// without a clear lead nothing is drawn.
TEST(CameraCuts, TwoPlayerCloseUpsPreferTheLeaderOnMostDraws)
{
	struct SCase
	{
		const char* mode;
		const char* player1;
		const char* player2;
		int leader; // 0: no clear lead
	};
	// The face-off rows sit on both sides of the limit: 10000 - 7400 = 2600 gives a leader, 10000
	// - 7600 = 2400 does not. The battle lead is 0.9 - 0.2 = 0.7, and the same meters in co-op
	// give no leader.
	const SCase cases[] = {
	    {"p2_faceoff", "{score = 10000.0}", "{score = 7400.0}", 1},
	    {"p2_pro_faceoff", "{score = 7400.0}", "{score = 10000.0}", 2},
	    {"p2_faceoff", "{score = 10000.0}", "{score = 7600.0}", 0},
	    {"p2_battle", "{current_health = 0.2}", "{current_health = 0.9}", 2},
	    {"p2_coop", "{current_health = 0.2}", "{current_health = 0.9}", 0},
	};
	for (const SCase& c : cases)
	{
		SCutWorld world;
		world.SetGlobal("current_num_players", "2");
		world.SetGlobal("game_mode", c.mode);
		world.SetGlobal("player1_status", c.player1);
		world.SetGlobal("player2_status", c.player2);
		// A copy of the generator, not a reference: it repeats the draws the filter is about to
		// make without disturbing them.
		Mth::CRandom draws = world.random;
		int preferred = 0;
		for (int k = 0; k < 100; ++k)
		{
			const std::vector<int32_t> list = world.Filter("includetype = closeup");
			// The short circuit matters: the copy draws only when there is a clear leader, which
			// keeps it in step with the filter.
			const bool leaderPreferred = c.leader != 0 && draws.Rnd(100) <= 85;
			const std::vector<int32_t> expected =
			    !leaderPreferred ? std::vector<int32_t>{1, 2, 4}
			                     : (c.leader == 1 ? std::vector<int32_t>{1, 4} : std::vector<int32_t>{2, 4});
			ASSERT_EQ(list, expected) << c.mode << " " << c.player1 << " draw " << k;
			preferred += leaderPreferred ? 1 : 0;
		}
		int32_t a = 0, b = 0;
		int32_t a2 = 0, b2 = 0;
		world.random.GetState(&a, nullptr, nullptr, &b, nullptr, nullptr);
		draws.GetState(&a2, nullptr, nullptr, &b2, nullptr, nullptr);
		EXPECT_EQ(a, a2) << c.mode << ": one draw per filter with a clear lead, none without";
		if (c.leader != 0)
		{
			// Draws 0 to 85 prefer the leader, about 86 in 100. The two bounds check that the
			// preference is frequent and that at least one draw went the other way.
			EXPECT_GT(preferred, 70) << c.mode;
			EXPECT_LT(preferred, 100) << c.mode;
		}
		// Other types draw nothing.
		world.Filter("includetype = long");
		world.random.GetState(&a, nullptr, nullptr, nullptr, nullptr, nullptr);
		EXPECT_EQ(a, a2) << c.mode;
	}
}

TEST(CameraCuts, SwapLookAtsTurnsGuitaristAndBassistWhenPlayerOnePlaysBass)
{
	struct SCase
	{
		const char* member;
		const char* lookat;
		const char* inner;
		const char* cam1;
	};
	// For a bassist, guitarist becomes bassist and bassist becomes guitarist, while the drummer
	// look-at in cam1 also becomes guitarist. For a guitarist all three stay as they were written.
	const SCase cases[] = {
	    {"bassist", "bassist", "guitarist", "guitarist"},
	    {"guitarist", "guitarist", "bassist", "drummer"},
	};
	for (const SCase& c : cases)
	{
		SCutWorld world;
		world.SetGlobal("player1_status", std::string("{band_member = ") + c.member + "}");
		auto params = world.Params("camparams = {lookat = guitarist params = {lookat = bassist cam1 = {lookat = "
		                           "drummer} cam2 = {name = plain}}}");
		// The swap edits the structure in place, so the results are read back from the same
		// params, down through the nested params and cam1 levels.
		EXPECT_TRUE(world.cuts.ScriptSwapLookAts(params.get(), nullptr));
		Script::CStruct* camera = nullptr;
		Script::CStruct* inner = nullptr;
		Script::CStruct* cam1 = nullptr;
		Script::CStruct* cam2 = nullptr;
		ASSERT_TRUE(params->GetStructure(Name("camparams"), &camera));
		ASSERT_TRUE(camera->GetStructure(Name("params"), &inner));
		ASSERT_TRUE(inner->GetStructure(Name("cam1"), &cam1));
		ASSERT_TRUE(inner->GetStructure(Name("cam2"), &cam2));
		uint32_t value = 0;
		camera->GetChecksum(Name("lookat"), &value);
		EXPECT_EQ(value, Name(c.lookat)) << c.member;
		inner->GetChecksum(Name("lookat"), &value);
		EXPECT_EQ(value, Name(c.inner)) << c.member;
		cam1->GetChecksum(Name("lookat"), &value);
		EXPECT_EQ(value, Name(c.cam1)) << c.member;
		EXPECT_FALSE(cam2->HasComponentNamed(Name("lookat"))) << "no look-at is added";
	}
}

} // namespace CameraCutsTests
