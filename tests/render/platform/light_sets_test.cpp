// Light sets: ranking and slot assignment, the SH and ambient sums, attenuation at the range boundary, and the
// upload's carrying over of what the previous set held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/light_sets.h"

namespace LightSetsTests
{

using Crc::literals::operator""_crc;
using Vyn::CLight;

struct Frames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return 1; }
};

struct LightPlacement
{
	uint32_t type;
	float at[3];
	float colour[3];
	float range = 100.0f;
	bool dominant = false;
};

struct Rig
{
	explicit Rig(const std::vector<LightPlacement>& placements)
	{
		EXPECT_TRUE(lights.Init({.maxGroups = 4, .maxLights = 40, .lightSets = 4}));
		uint32_t id = 1;
		for (const LightPlacement& placement : placements)
		{
			Script::CStruct node;
			node.AddChecksum("type"_crc, placement.type);
			node.AddVector(0x75de1f8bu, placement.colour[0], placement.colour[1], placement.colour[2]);
			node.AddFloat("attenend"_crc, placement.range);
			node.AddFloat("attenstart"_crc, 0.0f);
			if (placement.dominant)
				node.AddChecksum(0, "shadow"_crc);
			made.push_back(lights.CreateLight(node, {id++, true, {placement.at[0], placement.at[1], placement.at[2]}}));
		}
	}

	Vyn::SLightSetHalf Compute(const std::vector<float>& weights = {})
	{
		Vyn::SLightSetHalf half;
		const float at[4] = {0, 0, 0, 1};
		std::vector<const CLight*> list(made.begin(), made.end());
		Vyn::ComputeLightSet(half, at, 0, list, weights, lights);
		return half;
	}

	Frames frames;
	Vyn::CLightManager lights{frames};
	std::vector<CLight*> made;
};

constexpr uint32_t kDirectional = "Directional"_crc;

TEST(LightSets, RankingDecidesThePrimaryTheSlotsAndTheSH)
{
	struct Case
	{
		const char* name;
		std::vector<float> weights; // one per light: the importances
		bool dominantLast;
		std::vector<uint32_t> slots; // table positions of the filled main slots
	};
	const Case cases[] = {
	    {"equal lights keep their order", {1, 1, 1, 1, 1}, false, {0, 1, 2, 3}},
	    // (5, 1, 3): position 0 needs no exchange, so the ranking stops there.
	    {"the ranking stops after a position without exchange", {5, 1, 3}, false, {0, 1, 2}},
	    {"exchanges reorder the rest", {1, 5, 3}, false, {1, 2, 0}},
	    {"a dominant light outranks brighter ones", {9, 9, 0.01f}, true, {2, 1, 0}},
	};
	for (const Case& c : cases)
	{
		std::vector<LightPlacement> placements;
		for (size_t i = 0; i < c.weights.size(); ++i)
			placements.push_back(
			    {kDirectional, {0, 0, 0}, {1, 1, 1}, 100.0f, c.dominantLast && i + 1 == c.weights.size()});
		Rig rig(placements);
		const Vyn::SLightSetHalf half = rig.Compute(c.weights);
		ASSERT_EQ(half.GetMainCount(), c.slots.size()) << c.name;
		for (size_t k = 0; k < c.slots.size(); ++k)
			EXPECT_EQ(half.mainLights[k], c.slots[k]) << c.name << " slot " << k;
		EXPECT_TRUE(half.IsSHOn()) << c.name;
	}
}

TEST(LightSets, ThePrimaryLightStaysOutOfTheSH)
{
	// Five directional lights shining down (0, -1, 0): four SH records (lights 2 to 5) of colour 1.
	std::vector<LightPlacement> placements(5, {kDirectional, {0, 0, 0}, {1, 1, 1}});
	Rig rig(placements);
	const Vyn::SLightSetHalf half = rig.Compute();
	EXPECT_EQ(half.GetMainCount(), 4u);
	EXPECT_NEAR(half.sh[0][0], 4.0f * Vyn::kSHK0, 1e-5f);
	EXPECT_NEAR(half.sh[2][0], 4.0f * Vyn::kSHK1, 1e-5f);
	EXPECT_NEAR(half.sh[1][0], 0.0f, 1e-6f);
}

TEST(LightSets, AmbientOnlySetsUploadNoMainLight)
{
	Rig rig({{"Ambient"_crc, {0, 0, 0}, {0.25f, 0.5f, 0.0f}}, {"Ambient"_crc, {0, 0, 0}, {0.25f, 0.0f, 0.0f}}});
	const Vyn::SLightSetHalf half = rig.Compute({1.0f, 2.0f});
	EXPECT_EQ(half.GetMainCount(), 0u);
	EXPECT_FLOAT_EQ(half.ambient[0], 0.75f);
	EXPECT_FLOAT_EQ(half.ambient[1], 0.5f);
	Vyn::CLightSetUpload upload;
	upload.Upload(half, rig.lights);
	for (const auto& reg : upload.GetConstants().main)
		for (float value : reg)
			EXPECT_EQ(value, 0.0f);
	EXPECT_FLOAT_EQ(upload.GetConstants().ambient[0], 0.75f);
}

TEST(LightSets, ALightOnItsRangeBoundaryAddsNothing)
{
	// Range 10, start 0: attenuation = (100 - d² - 0.0001) / (100 + 0.0001); at d² = 100 - 0.0001 it is 0.
	const float d = std::sqrt(100.0f - 0.0001f);
	Rig rig({{"Point"_crc, {d, 0, 0}, {1, 1, 1}, 10.0f}, {"Point"_crc, {2, 0, 0}, {1, 1, 1}, 10.0f}});
	const Vyn::SLightSetHalf half = rig.Compute();
	ASSERT_EQ(half.GetMainCount(), 2u);
	EXPECT_EQ(half.mainLights[0], 1u) << "the light in reach ranks first";
	EXPECT_NEAR(half.sh[0][0], 0.0f, 1e-4f) << "the boundary light adds no SH";
}

TEST(LightSets, UploadsOverwriteWhatThePreviousSetLeft)
{
	Rig four(std::vector<LightPlacement>(4, {kDirectional, {0, 0, 0}, {1, 0.5f, 0.25f}}));
	Vyn::CLightSetUpload upload;
	upload.Upload(four.Compute(), four.lights);
	const auto& constants = upload.GetConstants();
	EXPECT_FLOAT_EQ(constants.main[1][0], 1.0f); // diffuse of the primary
	EXPECT_FLOAT_EQ(constants.main[1][3], 1.0f); // its shadow intensity
	EXPECT_FLOAT_EQ(constants.main[8][1], 0.5f); // colour of slot 3
	EXPECT_GT(constants.sh[0][0], 0.0f);

	// One light and SH off: slots 1..3 are overwritten with zero weight, the SH once more with zeros.
	Vyn::SLightSetHalf one = four.Compute();
	const float at[4] = {0, 0, 0, 1};
	const CLight* first[] = {four.made[0]};
	Vyn::ComputeLightSet(one, at, 2, first, {}, four.lights);
	EXPECT_FALSE(upload.Upload(one, four.lights));
	EXPECT_FLOAT_EQ(constants.main[1][0], 1.0f);
	EXPECT_FLOAT_EQ(constants.main[8][1], 0.0f);
	EXPECT_FLOAT_EQ(constants.sh[0][0], 0.0f);
}

} // namespace LightSetsTests

namespace LightSetsTests
{

// The nine-coefficient form: each record adds the first-order terms always and the second-order terms only when
// asked, towards the light (the negated travel direction); the block is cleared first.
TEST(LightSets, NineCoefficientSumsFollowTheDirectionTowardsTheLight)
{
	const float r = 1.0f / std::sqrt(2.0f);
	struct Case
	{
		const char* name;
		float direction[3];
		bool nine;
		float expected[Vyn::kSH9Count];
	};
	const Case cases[] = {
	    {"travelling down -z", {0, 0, -1}, true, {Vyn::kSHK0, 0, 0, Vyn::kSHK1, 0, 0, 0, 2 * Vyn::kSHK3, 0}},
	    {"travelling down -z, four only", {0, 0, -1}, false, {Vyn::kSHK0, 0, 0, Vyn::kSHK1, 0, 0, 0, 0, 0}},
	    {"diagonal in x and y",
	     {-r, -r, 0},
	     true,
	     {Vyn::kSHK0, Vyn::kSHK1 * r, Vyn::kSHK1 * r, 0, 0, 0, Vyn::kSHK2 * 0.5f, -Vyn::kSHK3, 0}},
	    {"along +x", {-1, 0, 0}, true, {Vyn::kSHK0, Vyn::kSHK1, 0, 0, 0, 0, 0, -Vyn::kSHK3, Vyn::kSHK4}},
	};
	for (const Case& c : cases)
	{
		Vyn::SSHRecord record;
		record.colour[0] = 1.0f;
		std::copy(c.direction, c.direction + 3, record.direction);
		float sh[Vyn::kSH9Count][4];
		for (auto& coefficient : sh)
			std::fill(coefficient, coefficient + 4, 7.0f);
		Vyn::AccumulateSH9(std::span<const Vyn::SSHRecord>(&record, 1), sh, c.nine);
		for (int j = 0; j < Vyn::kSH9Count; ++j)
		{
			EXPECT_NEAR(sh[j][0], c.expected[j], 1e-6f) << c.name << ", coefficient " << j;
			EXPECT_EQ(sh[j][1], 0.0f) << c.name << ": a channel without colour stays cleared";
		}
	}
}

// The fixed test lights: the first light alone, the second as the difference of two and one, and a count past
// eight taking the eight.
TEST(LightSets, TestLightsFeedTheNineCoefficientSums)
{
	float one[Vyn::kSH9Count][4], two[Vyn::kSH9Count][4], eight[Vyn::kSH9Count][4], many[Vyn::kSH9Count][4];
	Vyn::AccumulateTestLightsSH9(1, one);
	Vyn::AccumulateTestLightsSH9(2, two);
	Vyn::AccumulateTestLightsSH9(8, eight);
	Vyn::AccumulateTestLightsSH9(20, many);
	// Light 0: green 0.5 travelling down, so towards it is +y.
	EXPECT_NEAR(one[0][1], 0.5f * Vyn::kSHK0, 1e-6f);
	EXPECT_NEAR(one[2][1], 0.5f * Vyn::kSHK1, 1e-6f);
	EXPECT_NEAR(one[7][1], -0.5f * Vyn::kSHK3, 1e-6f);
	EXPECT_NEAR(one[8][1], -0.5f * Vyn::kSHK4, 1e-6f);
	EXPECT_EQ(one[0][2], 0.0f);
	// Light 1: blue 0.5 along (0, -1, 2) normalised, towards it (0, 1, -2) / sqrt 5.
	const float z = -2.0f / std::sqrt(5.0f);
	EXPECT_NEAR(two[3][2] - one[3][2], 0.5f * Vyn::kSHK1 * z, 1e-6f);
	EXPECT_NEAR(two[7][2] - one[7][2], 0.5f * Vyn::kSHK3 * (3.0f * z * z - 1.0f), 1e-6f);
	for (int j = 0; j < Vyn::kSH9Count; ++j)
		for (int c = 0; c < 4; ++c)
			EXPECT_EQ(many[j][c], eight[j][c]);

	float four[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 1, 1, 1}, {2, 2, 2, 2}};
	Vyn::ClearSH4(four);
	for (const auto& coefficient : four)
		for (float value : coefficient)
			EXPECT_EQ(value, 0.0f);
}

} // namespace LightSetsTests
