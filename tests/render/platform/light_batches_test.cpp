// The frame's light-set batches: which sets a frame queues (fresh, after a light change, moved, asked for), what the
// light job computes for them (by group, weighted by model lights), and a full batch running at once.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/core/model_lights.h"
#include "render/platform/light_batches.h"
#include "render/platform/light_sets.h"

namespace LightBatchesTests
{

using Crc::literals::operator""_crc;

struct Frames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return frame; }
	uint32_t frame = 1;
};

// A red point light at the origin and a blue one at x = 100, each reaching 10 units; `group` names the red one's
// light group ("defaultgroup" when 0).
struct Rig
{
	explicit Rig(uint32_t group = 0)
	{
		EXPECT_TRUE(lights.Init({.maxGroups = 4, .maxLights = 8, .lightSets = 60}));
		red = MakePoint(1, {0, 0, 0}, {1, 0, 0}, group);
		blue = MakePoint(2, {100, 0, 0}, {0, 0, 1}, 0);
	}
	Vyn::CLight* MakePoint(uint32_t id, const std::array<float, 3>& at, const std::array<float, 3>& colour,
	                       uint32_t group)
	{
		Script::CStruct node;
		node.AddChecksum("type"_crc, "Point"_crc);
		node.AddVector(0x75de1f8bu, colour[0], colour[1], colour[2]);
		node.AddFloat("attenend"_crc, 10.0f);
		node.AddFloat("attenstart"_crc, 0.0f);
		if (group != 0)
			node.AddChecksum("lightgroup"_crc, group);
		return lights.CreateLight(node, {id, true, {at[0], at[1], at[2]}});
	}
	// The primary light's diffuse colour the set uploads.
	std::array<float, 3> Diffuse(const Vyn::SLightSet& set)
	{
		Vyn::CLightSetUpload upload;
		upload.Upload(set.halves[0], lights);
		const float* d = upload.GetConstants().main[1];
		return {d[0], d[1], d[2]};
	}

	Frames frames;
	Vyn::CLightManager lights{frames};
	Vyn::CLightBatches batches{lights};
	Vyn::CLight* red = nullptr;
	Vyn::CLight* blue = nullptr;
};

using Colour = std::array<float, 3>;
constexpr float kNearRed[4] = {1, 0, 0, 1};
constexpr float kNearBlue[4] = {101, 0, 0, 1};

// Fresh sets are queued and computed at the flush; a frame without light changes queues none of them; after a light
// changes every listed set is computed again (the one near the changed light takes its new colour, the other keeps
// its own); a set that moved is queued alone.
TEST(LightBatches, AFrameQueuesTheSetsThatAreStale)
{
	Rig rig;
	Vyn::SLightSet a, b;
	struct SFrame
	{
		const char* name;
		uint32_t frame;
		bool recolourRed;
		float bAt;
		bool aQueued, bQueued;
		Colour aDiffuse, bDiffuse;
	};
	const SFrame frames[] = {
	    {"fresh sets", 1, false, 101, true, true, {1, 0, 0}, {0, 0, 1}},
	    {"nothing changed", 2, false, 101, false, false, {1, 0, 0}, {0, 0, 1}},
	    {"a light changed", 3, true, 101, true, true, {0, 1, 0}, {0, 0, 1}},
	    {"nothing changed since", 4, false, 101, false, false, {0, 1, 0}, {0, 0, 1}},
	    {"b moved", 5, false, 99, false, true, {0, 1, 0}, {0, 0, 1}},
	};
	for (const SFrame& f : frames)
	{
		rig.frames.frame = f.frame;
		if (f.recolourRed)
		{
			const float green[4] = {0, 1, 0, 0};
			rig.lights.SetColor(*rig.red, green);
		}
		const float bAt[4] = {f.bAt, 0, 0, 1};
		EXPECT_EQ(rig.batches.QueueInstanceLighting(a, kNearRed, Vyn::kObjectDefaultLightGroup), f.aQueued) << f.name;
		EXPECT_EQ(rig.batches.QueueInstanceLighting(b, bAt, Vyn::kObjectDefaultLightGroup), f.bQueued) << f.name;
		rig.batches.FlushLighting();
		EXPECT_EQ(rig.batches.GetQueuedInstances(), 0u) << f.name;
		EXPECT_EQ(rig.Diffuse(a), f.aDiffuse) << f.name;
		EXPECT_EQ(rig.Diffuse(b), f.bDiffuse) << f.name;
		EXPECT_EQ(a.halves[0].GetStamp(), rig.lights.GetLastChange()) << f.name;
	}
}

// A kill moves later lights down the light table: the sets that held them are computed again and still upload
// their own light, not the one now at their old position.
TEST(LightBatches, AKilledLightLeavesTheSetsThatHeldLaterPositionsRight)
{
	Rig rig;
	Vyn::SLightSet a, b;
	ASSERT_TRUE(rig.batches.QueueInstanceLighting(a, kNearRed, Vyn::kObjectDefaultLightGroup));
	ASSERT_TRUE(rig.batches.QueueInstanceLighting(b, kNearBlue, Vyn::kObjectDefaultLightGroup));
	rig.batches.FlushLighting();
	ASSERT_EQ(b.halves[0].mainLights[0], 1u);
	rig.frames.frame = 2;
	ASSERT_TRUE(rig.lights.KillLight(rig.red));
	EXPECT_TRUE(rig.batches.QueueInstanceLighting(a, kNearRed, Vyn::kObjectDefaultLightGroup));
	EXPECT_TRUE(rig.batches.QueueInstanceLighting(b, kNearBlue, Vyn::kObjectDefaultLightGroup));
	rig.batches.FlushLighting();
	EXPECT_EQ(a.halves[0].GetMainCount(), 0u) << "the red light is gone";
	EXPECT_EQ(b.halves[0].mainLights[0], 0u);
	EXPECT_EQ(rig.Diffuse(b), (Colour{0, 0, 1}));
}

// The fiftieth object of a batch runs it at once; the next one starts a new batch.
TEST(LightBatches, AFullBatchRunsAtOnce)
{
	Rig rig;
	std::vector<Vyn::SLightSet> sets(Vyn::kLightBatchSize + 1);
	for (size_t i = 0; i + 1 < sets.size(); ++i)
		ASSERT_TRUE(rig.batches.QueueInstanceLighting(sets[i], kNearRed, Vyn::kObjectDefaultLightGroup));
	EXPECT_EQ(rig.batches.GetQueuedInstances(), 0u);
	EXPECT_TRUE(sets.front().halves[0].IsSHOn()) << "computed by the batch that filled up";
	ASSERT_TRUE(rig.batches.QueueInstanceLighting(sets.back(), kNearRed, Vyn::kObjectDefaultLightGroup));
	EXPECT_EQ(rig.batches.GetQueuedInstances(), 1u);
	EXPECT_FALSE(sets.back().halves[0].IsSHOn()) << "waits for the flush";
	rig.batches.FlushInstanceLighting();
	EXPECT_TRUE(sets.back().halves[0].IsSHOn());
}

// Model instances gather by the top of their model lights' group stack and are weighted by them; an object that asks
// (flag 0x2000) or whose model lights changed is computed again although no light changed; without lights tables
// nothing is queued; the job ignores modes it does not know.
TEST(LightBatches, ModelInstancesGatherByTheirModelLights)
{
	const uint32_t stage = "stage"_crc;
	Rig rig(stage);
	Vyn::SModelLightSettings settings;
	Vyn::CModelLights modelLights(settings, rig.lights);
	Vyn::SLightSet set;

	// By the instance's own group the red light of "stage" is not found; the model lights' group finds it.
	ASSERT_TRUE(rig.batches.QueueModelLighting(set, kNearRed, Vyn::kObjectDefaultLightGroup, nullptr));
	rig.batches.FlushLighting();
	EXPECT_EQ(set.halves[0].GetMainCount(), 0u);
	modelLights.PushLightGroup(stage);
	rig.frames.frame = 2;
	EXPECT_TRUE(rig.batches.QueueModelLighting(set, kNearRed, Vyn::kObjectDefaultLightGroup, &modelLights))
	    << "its model lights are new";
	rig.batches.FlushLighting();
	ASSERT_EQ(set.halves[0].GetMainCount(), 1u);
	EXPECT_EQ(rig.Diffuse(set), (Colour{1, 0, 0})) << "the first fill takes its lights at full weight";

	modelLights.UpdateFades(1.0f);
	modelLights.UpdateFades(1.0f);
	ASSERT_EQ(modelLights.GetDirty(), 0);
	EXPECT_FALSE(rig.batches.QueueModelLighting(set, kNearRed, 0, &modelLights));
	EXPECT_TRUE(rig.batches.QueueModelLighting(set, kNearRed, 0, &modelLights, Vyn::kLightObjectAlwaysUpdate));
	rig.batches.FlushModelLighting();

	Vyn::SLightSet untouched;
	Vyn::SLightBatchEntry entry;
	entry.half = &untouched.halves[0];
	std::copy(kNearRed, kNearRed + 4, entry.sphere);
	Vyn::LightJobCompute(
	    {.count = 1, .objects = &entry, .mode = static_cast<Vyn::ELightJobMode>(2), .table = &rig.lights});
	EXPECT_FALSE(untouched.halves[0].IsSHOn()) << "mode 2 computes nothing";

	rig.lights.Uninit();
	EXPECT_FALSE(rig.batches.QueueInstanceLighting(untouched, kNearRed, 0));
}

} // namespace LightBatchesTests
