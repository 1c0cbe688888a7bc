// The light manager: lights made from node structures, change stamps and the light sets they invalidate,
// gathering by position and group, groups, and the refusals of a full or uninitialised manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/core/lights.h"

namespace LightsTests
{

using Crc::literals::operator""_crc;
using Vyn::CLight;
using Vyn::CLightManager;

struct Frames final : Vyn::ILightFrameCount
{
	uint32_t frame = 0;
	uint32_t GetLightFrameCount() const override { return frame; }
};

// The point-light type, named outside the default argument below: some compilers refuse a name literal's immediate
// call there.
constexpr uint32_t kPointType = "Point"_crc;

struct Rig
{
	explicit Rig(int maxLights = 32, int maxGroups = 8)
	{
		EXPECT_TRUE(lights.Init({.maxGroups = maxGroups, .maxLights = maxLights, .lightSets = 16}));
	}

	// A light at `at` of range `range` (Point unless `type` is given) in `group` (default group when 0).
	CLight* Make(uint32_t name, const std::vector<float>& at, float range = 2.0f, uint32_t group = 0,
	             uint32_t type = kPointType, bool enabled = true)
	{
		Script::CStruct node;
		node.AddChecksum("type"_crc, type);
		node.AddFloat("attenend"_crc, range);
		node.AddVector(0x75de1f8bu, 1.0f, 1.0f, 1.0f);
		if (group != 0)
			node.AddChecksum("lightgroup"_crc, group);
		Vyn::SLightNode info{name, enabled, {at[0], at[1], at[2]}};
		return lights.CreateLight(node, info);
	}

	Frames frames;
	CLightManager lights{frames};
};

TEST(Lights, NodeStructuresGiveTypeRangeAndBox)
{
	struct Case
	{
		const char* name;
		uint32_t type; // 0: no "type" key
		int32_t expectedType;
		float centre[3];
		float halfSize;
		bool attenuated;
	};
	// Position (1, 2, 3), no rotation: the direction is (0, -1, 0).
	const Case cases[] = {
	    {"no type is Directional", 0, 1, {1.0f, -5.5f, 3.0f}, 7.5f, false},
	    {"Spot: box half along the direction", "Spot"_crc, 3, {1.0f, -5.5f, 3.0f}, 7.5f, true},
	    {"Point: box around the position", "Point"_crc, 2, {1.0f, 2.0f, 3.0f}, 15.0f, true},
	    {"Ambient: no attenuation or cone", "Ambient"_crc, 5, {1.0f, 2.0f, 3.0f}, 15.0f, false},
	    {"an unknown type is Directional", "Sun"_crc, 1, {1.0f, -5.5f, 3.0f}, 7.5f, false},
	};
	uint32_t id = 1;
	for (const Case& c : cases)
	{
		Rig rig;
		Script::CStruct node;
		if (c.type != 0)
			node.AddChecksum("type"_crc, c.type);
		const CLight* light = rig.lights.CreateLight(node, {id++, true, {1.0f, 2.0f, 3.0f}});
		ASSERT_NE(light, nullptr) << c.name;
		EXPECT_EQ(light->data->type, c.expectedType) << c.name;
		EXPECT_FLOAT_EQ(light->data->range, 15.0f) << c.name;
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(light->boxCentre[i], c.centre[i], 1e-5f) << c.name << " axis " << i;
			EXPECT_FLOAT_EQ(light->boxHalfSize[i], c.halfSize) << c.name;
		}
		EXPECT_FLOAT_EQ(light->data->direction[1], -1.0f) << c.name;
		if (c.attenuated)
		{
			EXPECT_FLOAT_EQ(light->data->attenuation[0], 225.0f) << c.name;
			EXPECT_NEAR(light->data->attenuation[1], 1.0f / (225.0f - 56.25f), 1e-7f) << c.name;
			EXPECT_NEAR(light->data->cone[1], std::cos(45.0f * 3.14159265f / 360.0f), 1e-6f) << c.name;
		}
		else
		{
			EXPECT_FLOAT_EQ(light->data->attenuation[1], -2000.0f) << c.name;
			EXPECT_FLOAT_EQ(light->data->cone[0], 1.0f) << c.name;
		}
		// Not global, enabled (created at start), in "defaultgroup".
		EXPECT_EQ(light->data->flags, Vyn::kLightFlagEnabled) << c.name;
		EXPECT_EQ(light->group->name, 0x8aebf027u) << c.name;
	}
}

TEST(Lights, StampsFollowChangesThatMatter)
{
	Rig rig;
	CLight* light = rig.Make(1, {0, 0, 0}, 2.0f, 0, "Point"_crc, false);
	ASSERT_NE(light, nullptr);
	// Made at frame 0: the stamp reads 2, never 0.
	EXPECT_EQ(light->stamp, 2u);
	rig.frames.frame = 10;
	const float red[4] = {1, 0, 0, 1};
	rig.lights.SetColor(*light, red);
	EXPECT_EQ(light->stamp, 2u) << "a disabled light's colour does not stamp";
	rig.lights.Enable(*light, true);
	EXPECT_EQ(light->stamp, 10u);
	rig.frames.frame = 11;
	rig.lights.Enable(*light, true);
	EXPECT_EQ(light->stamp, 10u) << "enabling an enabled light changes nothing";
	rig.lights.SetIntensity(*light, 0.5f);
	EXPECT_EQ(light->stamp, 11u);
	EXPECT_EQ(rig.lights.GetLastChange(), 11u);
	EXPECT_FALSE(rig.lights.SetFlag(*light, 0x7fffffffu));
	EXPECT_TRUE(rig.lights.SetFlag(*light, Vyn::kLightFlagShadow));
	EXPECT_TRUE(rig.lights.ClearFlag(*light, Vyn::kLightFlagEnabled));
	EXPECT_EQ(light->data->flags, Vyn::kLightFlagShadow);
}

TEST(Lights, AChangedOrMovedLightInvalidatesExactlyTheSetsThatHoldIt)
{
	Rig rig;
	CLight* made[10];
	// Identifiers 10..19 give table positions 0..9; the lights sit far apart along x.
	for (uint32_t i = 0; i < 10; ++i)
		made[i] = rig.Make(10 + i, {static_cast<float>(i) * 100.0f, 0, 0});
	rig.frames.frame = 5;
	// One set per light, holding that light's table position, computed at frame 5 at the light.
	auto setFor = [](uint32_t position)
	{
		Vyn::SLightSetHalf half;
		half.state = 1;
		half.mainLights[0] = position;
		half.SetStamp(5);
		return half;
	};
	auto stale = [&](uint32_t position)
	{
		const float at[3] = {static_cast<float>(position) * 100.0f, 0, 0};
		return rig.lights.IsLightSetStale(setFor(position), at);
	};
	for (uint32_t p = 0; p < 10; ++p)
		EXPECT_FALSE(stale(p)) << p;

	rig.frames.frame = 6;
	rig.lights.SetIntensity(*made[7], 0.5f);
	for (uint32_t p = 0; p < 10; ++p)
		EXPECT_EQ(stale(p), p == 7) << "changed light, position " << p;

	// Killing the light at position 3 moves positions 4..9 down: those sets and the set of 3 are stale.
	rig.frames.frame = 7;
	auto killedSet = setFor(3);
	killedSet.SetStamp(6);
	const float atThree[3] = {300.0f, 0, 0};
	EXPECT_FALSE(rig.lights.IsLightSetStale(killedSet, atThree));
	ASSERT_TRUE(rig.lights.KillLight(made[3]));
	for (uint32_t p = 0; p < 9; ++p)
	{
		auto half = setFor(p);
		half.SetStamp(6);
		const float at[3] = {static_cast<float>(p) * 100.0f, 0, 0};
		EXPECT_EQ(rig.lights.IsLightSetStale(half, at), p >= 3) << "after the kill, position " << p;
	}
	auto past = setFor(9);
	past.SetStamp(6);
	EXPECT_TRUE(rig.lights.IsLightSetStale(past, atThree)) << "a position past the table's end";
}

TEST(Lights, ANewLightNearASetMakesItStaleThroughTheIndex)
{
	Rig rig;
	rig.Make(1, {0, 0, 0});
	rig.frames.frame = 4;
	Vyn::SLightSetHalf empty;
	empty.SetStamp(4);
	const float here[3] = {0, 0, 0};
	const float far[3] = {50, 0, 0};
	EXPECT_FALSE(rig.lights.IsLightSetStale(empty, here));
	rig.frames.frame = 5;
	rig.Make(2, {0.5f, 0, 0});
	EXPECT_TRUE(rig.lights.IsLightSetStale(empty, here));
	EXPECT_FALSE(rig.lights.IsLightSetStale(empty, far));
}

TEST(Lights, GatheringPicksTheLightsOfThePointAndTheRequestedGroup)
{
	Rig rig;
	const uint32_t stage = "stage"_crc;
	const uint32_t band = "band"_crc;
	rig.lights.GetLightGroup(stage, Vyn::kGroupFlagEnabled);
	rig.lights.GetLightGroup(band, Vyn::kGroupFlagEnabled);
	Vyn::CLightGroup* dark = rig.lights.GetLightGroup("dark"_crc, Vyn::kGroupFlagEnabled);
	// Range 2 Point lights: boxes of half-size 2.
	rig.Make(1, {0, 0, 0}, 2.0f);                            // defaultgroup
	rig.Make(2, {1, 0, 0}, 2.0f, stage);                     // stage
	rig.Make(3, {0, 1, 0}, 2.0f, band);                      // band
	rig.Make(4, {10, 0, 0}, 2.0f, stage);                    // stage, far
	rig.Make(5, {0, 0, 1}, 2.0f, stage, "Point"_crc, false); // disabled
	rig.Make(6, {0, 0, 0}, 2.0f, "dark"_crc);
	rig.lights.EnableGroup(*dark, false);
	struct Case
	{
		const char* name;
		float at[3];
		uint32_t group;
		int max;
		std::vector<uint32_t> expected;
	};
	const Case cases[] = {
	    {"group 0: everything but band", {0, 0, 0}, 0, 32, {1, 2}},
	    {"a named group and defaultgroup", {0, 0, 0}, stage, 32, {1, 2}},
	    {"band through its request name", {0, 0, 0}, 0x89e1cc18u, 32, {1, 3}},
	    {"band by its name", {0, 0, 0}, band, 32, {1, 3}},
	    {"another group: defaultgroup only", {0, 0, 0}, "other"_crc, 32, {1}},
	    {"the max count cuts", {0, 0, 0}, 0, 1, {1}},
	    {"far lights only where they reach", {10, 0, 0}, 0, 32, {4}},
	    {"nothing reaches", {50, 50, 50}, 0, 32, {}},
	};
	for (const Case& c : cases)
	{
		const CLight* out[32];
		const size_t count = rig.lights.GatherLights(c.at, c.max, c.group, out);
		std::vector<uint32_t> ids;
		for (size_t i = 0; i < count; ++i)
			ids.push_back(out[i]->id);
		std::sort(ids.begin(), ids.end());
		EXPECT_EQ(ids, c.expected) << c.name;
	}
}

TEST(Lights, GroupsMoveCountAndDestroy)
{
	Rig rig;
	Script::CStruct params;
	params.AddChecksum("name"_crc, "stage"_crc);
	params.AddFloat("brightness"_crc, 50.0f);
	ASSERT_TRUE(rig.lights.CreateLightGroup(params, {"stage"_crc, true, {}}));
	EXPECT_FALSE(rig.lights.CreateLightGroup(params, {"stage"_crc, true, {}})) << "the name is in use";
	Vyn::CLightGroup* stage = rig.lights.FindLightGroup("stage"_crc);
	ASSERT_NE(stage, nullptr);
	EXPECT_FLOAT_EQ(stage->intensity, 0.5f);
	EXPECT_EQ(stage->flags, Vyn::kGroupFlagEnabled);
	CLight* light = rig.Make(1, {0, 0, 0}, 2.0f, "stage"_crc);
	EXPECT_EQ(stage->lightCount, 1);
	Vyn::CLightGroup* fallback = rig.lights.FindLightGroup(Vyn::kDefaultLightGroup);
	EXPECT_FALSE(rig.lights.DestroyLightGroup(fallback, true)) << "defaultgroup stays";
	ASSERT_TRUE(rig.lights.DestroyLightGroup(stage, false));
	EXPECT_EQ(rig.lights.FindLight(1), light) << "the light lives on";
	EXPECT_EQ(light->group, fallback);
	EXPECT_EQ(fallback->lightCount, 1);
	EXPECT_EQ(rig.lights.FindLightGroup("stage"_crc), nullptr);
}

// The snapshot holds the lights as they stood when it was taken, in light-table order with their groups' positions,
// whatever the live tables do afterwards; its size is that of the one block the lights, group positions and groups
// fill after a 32-byte header.
TEST(Lights, TheSnapshotKeepsTheLightsAsTheyStoodWhenTaken)
{
	Rig rig;
	Vyn::CLightSnapshot snapshot;
	snapshot.Build(rig.lights);
	EXPECT_EQ(snapshot.GetLightCount(), 0);
	Script::CStruct params;
	params.AddChecksum("name"_crc, "stage"_crc);
	ASSERT_TRUE(rig.lights.CreateLightGroup(params, {"stage"_crc, true, {}}));
	CLight* high = rig.Make(9, {0, 0, 0}, 2.0f, "stage"_crc);
	CLight* low = rig.Make(3, {5, 0, 0});
	ASSERT_NE(high, nullptr);
	ASSERT_NE(low, nullptr);
	snapshot.Build(rig.lights);
	ASSERT_EQ(snapshot.GetLightCount(), 2);
	const int groups = static_cast<int>(snapshot.GetGroups().size());
	EXPECT_EQ(groups, 2);
	EXPECT_EQ(snapshot.GetSize(), static_cast<size_t>((13 * 2 + groups) * 20 + 32));
	EXPECT_EQ(snapshot.GetSize(), rig.lights.GetLightSnapshotSize());
	EXPECT_EQ(snapshot.GetLightAt(0)->id, 3u) << "light-table order";
	EXPECT_EQ(snapshot.GetLightAt(1)->id, 9u);
	EXPECT_EQ(snapshot.GetLightAt(2), nullptr);
	for (int position = 0; position < 2; ++position)
	{
		const int group = snapshot.GetGroupIndex(position);
		ASSERT_GE(group, 0);
		EXPECT_EQ(snapshot.GetGroups()[static_cast<size_t>(group)].name, rig.lights.GetLightAt(position)->group->name);
	}

	const float green[4] = {0, 1, 0, 0};
	rig.lights.SetColor(*low, green);
	rig.lights.KillLight(high);
	EXPECT_EQ(snapshot.GetLightCount(), 2) << "the live change waits for the next snapshot";
	EXPECT_EQ(snapshot.GetLightAt(0)->colour[1], 1.0f);
	EXPECT_EQ(snapshot.GetLightAt(0)->colour[0], 1.0f);
	snapshot.Build(rig.lights);
	ASSERT_EQ(snapshot.GetLightCount(), 1);
	EXPECT_EQ(snapshot.GetLightAt(0)->colour[0], 0.0f);
}

// Once node arrays are unloaded, the lights and empty groups of nodes that are gone go too; global lights, groups
// that still hold a light, groups whose node is still loaded and the default group stay.
TEST(Lights, LevelLightsWhoseNodesWentAreKilled)
{
	Rig rig;
	for (uint32_t name : {"busy_group"_crc, "kept_group"_crc, "gone_group"_crc})
	{
		Script::CStruct group;
		group.AddChecksum("name"_crc, name);
		ASSERT_TRUE(rig.lights.CreateLightGroup(group, {name, true, {}}));
	}
	CLight* kept = rig.Make("kept_lamp"_crc, {0, 0, 0}, 2.0f, "busy_group"_crc);
	ASSERT_NE(rig.Make("gone_lamp"_crc, {1, 0, 0}), nullptr);
	Script::CStruct sun;
	sun.AddChecksum("type"_crc, kPointType);
	sun.AddFloat("attenend"_crc, 2.0f);
	sun.AddChecksum(0, "global"_crc);
	ASSERT_NE(rig.lights.CreateLight(sun, {"sun"_crc, true, {0.0f, 0.0f, 0.0f}}), nullptr);
	const uint32_t loaded[] = {"kept_lamp"_crc, "kept_group"_crc};
	rig.lights.KillLevelLights([&loaded](uint32_t node)
	                           { return std::ranges::find(loaded, node) != std::end(loaded); });
	EXPECT_EQ(rig.lights.FindLight("kept_lamp"_crc), kept);
	EXPECT_EQ(rig.lights.FindLight("gone_lamp"_crc), nullptr);
	EXPECT_NE(rig.lights.FindLight("sun"_crc), nullptr) << "global";
	EXPECT_NE(rig.lights.FindLightGroup("busy_group"_crc), nullptr) << "it still holds a light";
	EXPECT_NE(rig.lights.FindLightGroup("kept_group"_crc), nullptr);
	EXPECT_EQ(rig.lights.FindLightGroup("gone_group"_crc), nullptr);
	EXPECT_NE(rig.lights.FindLightGroup(Vyn::kDefaultLightGroup), nullptr);
	EXPECT_EQ(rig.lights.GetLightCount(), 2);
}

// The pool hands out each of its sets once, fresh each time (a set given back comes out again reset), and takes back
// only its own.
TEST(Lights, LightSetPoolHandsOutFreshSetsAndTakesBackOnlyItsOwn)
{
	Rig rig;
	std::vector<Vyn::SLightSet*> sets;
	for (int i = 0; i < 16; ++i)
	{
		sets.push_back(rig.lights.AllocLightSet());
		ASSERT_NE(sets.back(), nullptr) << i;
		EXPECT_EQ(sets.back()->halves[1].state, Vyn::SLightSetHalf{}.state) << i;
	}
	EXPECT_EQ(rig.lights.AllocLightSet(), nullptr) << "16 sets in the pool";
	Vyn::SLightSet foreign;
	rig.lights.FreeLightSet(&foreign);
	EXPECT_EQ(rig.lights.AllocLightSet(), nullptr) << "a set of no pool is not taken";

	Vyn::SLightSet* used = sets[5];
	used->halves[0].sh[2][1] = 4.0f;
	used->halves[1].state = 0x1234u;
	rig.lights.FreeLightSet(used);
	Vyn::SLightSet* again = rig.lights.AllocLightSet();
	ASSERT_EQ(again, used);
	EXPECT_EQ(again->halves[0].sh[2][1], 0.0f);
	EXPECT_EQ(again->halves[1].state, Vyn::SLightSetHalf{}.state);
	for (Vyn::SLightSet* set : sets)
		rig.lights.FreeLightSet(set);
}

TEST(Lights, FullOrUninitialisedManagersRefuse)
{
	Frames frames;
	CLightManager idle(frames);
	Script::CStruct node;
	EXPECT_EQ(idle.CreateLight(node, {1, true, {}}), nullptr);
	EXPECT_EQ(idle.FindLight(1), nullptr);
	EXPECT_EQ(idle.AllocLightSet(), nullptr);
	EXPECT_EQ(idle.FindModelLight(1), nullptr);
	EXPECT_FALSE(idle.Init({.maxGroups = 4, .maxLights = 0}));

	Rig rig(2, 2);
	CLight* first = rig.Make(1, {0, 0, 0});
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(rig.Make(1, {5, 0, 0}), nullptr) << "an identifier in use is refused";
	ASSERT_NE(rig.Make(2, {0, 0, 0}), nullptr);
	EXPECT_EQ(rig.Make(3, {0, 0, 0}), nullptr) << "the pool is full";
	EXPECT_EQ(rig.lights.GetLightCount(), 2);
	// Killing by handle removes that light, not another of the same identifier.
	EXPECT_TRUE(rig.lights.KillLight(first));
	EXPECT_EQ(rig.lights.FindLight(1), nullptr);
	ASSERT_NE(rig.lights.FindLight(2), nullptr);
	EXPECT_FALSE(rig.lights.KillLight(nullptr));
	// One group besides defaultgroup fits.
	EXPECT_NE(rig.lights.GetLightGroup("a"_crc, 3), nullptr);
	EXPECT_EQ(rig.lights.GetLightGroup("b"_crc, 3), nullptr);
	// The model lights find a light while it lives.
	ASSERT_NE(rig.lights.FindModelLight(2), nullptr);
	EXPECT_EQ(rig.lights.FindModelLight(2)->GetModelLightId(), 2u);
	rig.lights.Uninit();
	EXPECT_EQ(rig.lights.FindModelLight(2), nullptr);
}

// The models' sets live in the manager's table: none before Init, at most max model lights between Init and Uninit,
// and a set a model still holds outlives an Uninit (it is freed when its model gives it back).
TEST(Lights, TheModelLightsTableHoldsMaxModelLightsSetsWhileTheManagerIsUp)
{
	Frames frames;
	Vyn::SModelLightSettings settings;
	CLightManager lights(frames, settings);
	Vyn::CModelLightsTable& table = lights.GetModelLightsTable();
	EXPECT_EQ(table.CreateModelLights(), nullptr) << "before Init";

	ASSERT_TRUE(lights.Init({.maxGroups = 2, .maxModelLights = 2, .maxLights = 4}));
	Vyn::CModelLights* first = table.CreateModelLights();
	Vyn::CModelLights* second = table.CreateModelLights();
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(table.CreateModelLights(), nullptr) << "the table is full";
	table.ReleaseModelLights(first);
	first = table.CreateModelLights();
	ASSERT_NE(first, nullptr) << "a released set makes room";

	lights.Uninit();
	EXPECT_EQ(table.CreateModelLights(), nullptr) << "after Uninit";
	EXPECT_EQ(table.GetCount(), 2u);
	second->UpdateFades(0.5f); // still whole
	table.ReleaseModelLights(second);
	EXPECT_EQ(table.GetCount(), 1u);

	ASSERT_TRUE(lights.Init({.maxGroups = 2, .maxModelLights = 1, .maxLights = 4}));
	EXPECT_EQ(table.CreateModelLights(), nullptr) << "the kept set fills the new table";
	table.ReleaseModelLights(first);
	EXPECT_NE(table.CreateModelLights(), nullptr);
}

} // namespace LightsTests
