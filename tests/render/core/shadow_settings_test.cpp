// The shadow settings and their script functions: the flag stack restores a pushed set on pop and refuses to go
// past its four entries or below its base; the object and enable names ignore case and any enable text but true
// clears; the bias functions refuse a map above 1 (as unsigned) and answer all four biases; the projection
// parameters store the negated cascade ends, radians and the near-blend pair, and the reset restores only its subset;
// the intensities, top-down extents and wet-surface values are stored with their defaults; a shadow direction closer
// than the threshold to the present one is not taken; the fade range keeps fade at most distance, and a zero
// difference gives infinity.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/core/shadow_settings.h"

namespace ShadowSettingsTests
{

using namespace Crc::literals;

// A calling script of one empty line whose parameters take the results.
struct Caller
{
	Caller() { EXPECT_TRUE(script.SetScript(Crc::NameChecksum("shadow_test"), kTokens, nullptr, nullptr)); }
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
};

TEST(ShadowSettings, FlagStackPushChangePopRestoresAndRefusesPastItsDepth)
{
	Vyn::CShadowSettings settings;
	EXPECT_EQ(settings.GetShadowRenderingFlags(), 0u);
	settings.SetShadowRenderingBits(Vyn::kShadowFlagSkin | Vyn::kShadowFlagEnv, true);
	ASSERT_TRUE(settings.PushShadowRenderingFlags());
	EXPECT_EQ(settings.GetShadowRenderingFlags(), Vyn::kShadowFlagSkin | Vyn::kShadowFlagEnv);
	settings.SetShadowRenderingBits(Vyn::kShadowFlagSkin, false);
	EXPECT_EQ(settings.GetShadowRenderingFlags(), Vyn::kShadowFlagEnv);
	ASSERT_TRUE(settings.PopShadowRenderingFlags());
	EXPECT_EQ(settings.GetShadowRenderingFlags(), Vyn::kShadowFlagSkin | Vyn::kShadowFlagEnv);

	// The base and three pushes; a fourth push and a pop at the base are refused and change nothing.
	EXPECT_FALSE(settings.PopShadowRenderingFlags());
	for (int push = 0; push < 3; ++push)
		EXPECT_TRUE(settings.PushShadowRenderingFlags()) << push;
	settings.SetShadowRenderingBits(Vyn::kShadowFlagNonSkin, true);
	EXPECT_FALSE(settings.PushShadowRenderingFlags());
	EXPECT_EQ(settings.GetShadowFlagDepth(), 3u);
	EXPECT_EQ(settings.GetShadowRenderingFlags(), 0x7u);
}

TEST(ShadowSettings, RenderingFlagsScriptReadsNamesWithoutCase)
{
	struct Case
	{
		const char* enable; // null: absent
		const char* object;
		bool answer;
		uint32_t flags; // after the call, starting from 0x2
	};
	const Case cases[] = {
	    {"True", "SKIN", true, 0x3},     {"true", "env", true, 0x6},  {"yes", "nonskin", true, 0x0},
	    {"false", "nonskin", true, 0x0}, {"true", "lamp", true, 0x2}, {nullptr, "skin", false, 0x2},
	    {"true", nullptr, false, 0x2},
	};
	for (const Case& c : cases)
	{
		Vyn::CShadowSettings settings;
		settings.SetShadowRenderingBits(Vyn::kShadowFlagNonSkin, true);
		Script::CStruct params;
		if (c.enable != nullptr)
			params.AddString("enable"_crc, c.enable);
		if (c.object != nullptr)
			params.AddChecksum("object"_crc, Crc::NameChecksum(c.object));
		EXPECT_EQ(settings.SetShadowRenderingFlagsScript(&params, nullptr), c.answer) << c.enable << c.object;
		EXPECT_EQ(settings.GetShadowRenderingFlags(), c.flags)
		    << (c.enable ? c.enable : "-") << " " << (c.object ? c.object : "-");
	}
}

TEST(ShadowSettings, BiasFunctionsRefuseMapsAboveOneAndAnswerAllFour)
{
	Vyn::CShadowSettings settings;
	EXPECT_FLOAT_EQ(settings.GetShadowMapBias(0, 0), 64.0f);
	EXPECT_FLOAT_EQ(settings.GetShadowMapBias(1, 1), 1600.0f);
	for (int32_t map : {2, -1})
	{
		Script::CStruct params;
		params.AddInteger("shadow"_crc, map);
		params.AddFloat("single_sided"_crc, 7.0f);
		EXPECT_FALSE(settings.SetShadowMapBiasScript(&params, nullptr)) << map;
		EXPECT_FALSE(settings.GetShadowMapBiasScript(&params, nullptr)) << map;
	}
	EXPECT_FLOAT_EQ(settings.GetShadowMapBias(0, 0), 64.0f);

	Script::CStruct set;
	set.AddInteger("shadow"_crc, 1);
	set.AddFloat("double_sided"_crc, 5.0f);
	set.AddFloat("double_sided_slope"_crc, 0.25f);
	EXPECT_TRUE(settings.SetShadowMapBiasScript(&set, nullptr));
	EXPECT_FLOAT_EQ(settings.GetShadowMapBias(1, 0), 1280.0f);
	EXPECT_FLOAT_EQ(settings.GetShadowMapBias(1, 1), 5.0f);
	EXPECT_FLOAT_EQ(settings.GetShadowMapBias(1, 3), 0.25f);

	// A double-sided material of map 1 reads biases B and D.
	ASSERT_TRUE(settings.SetCurrentShadowMap(1));
	EXPECT_EQ(settings.GetMaterialBias(true), (std::array<float, 2>{5.0f, 0.25f}));
	EXPECT_EQ(settings.GetMaterialBias(false), (std::array<float, 2>{1280.0f, 0.0f}));
	EXPECT_FALSE(settings.SetCurrentShadowMap(2));

	Caller caller;
	Script::CStruct get;
	get.AddInteger("shadow"_crc, 1);
	EXPECT_TRUE(settings.GetShadowMapBiasScript(&get, &caller.script));
	const std::pair<uint32_t, float> answers[] = {{"single_sided"_crc, 1280.0f},
	                                              {"double_sided"_crc, 5.0f},
	                                              {"single_sided_slope"_crc, 0.0f},
	                                              {"double_sided_slope"_crc, 0.25f}};
	for (const auto& [key, value] : answers)
	{
		float answer = -1.0f;
		EXPECT_TRUE(caller.script.GetParams()->GetFloat(key, &answer)) << key;
		EXPECT_FLOAT_EQ(answer, value) << key;
	}
}

TEST(ShadowSettings, ProjectionParametersAndTheirReset)
{
	Vyn::CShadowSettings settings;
	Script::CStruct params;
	params.AddFloat("near"_crc, 10.0f);
	params.AddFloat("autoadjustfar"_crc, 15.0f);
	params.AddFloat("fov1"_crc, 45.0f);
	params.AddFloat("nearblend"_crc, 0.25f);
	params.AddFloat("lispsmneardistance"_crc, 2.0f);
	params.AddFloat("radius"_crc, 3.0f);
	params.AddChecksum("follow"_crc, "false"_crc);
	params.AddChecksum("lispsm"_crc, "maybe"_crc); // neither true nor false: unchanged
	params.AddVector("target"_crc, Mth::Vector(1.0f, 2.0f, 3.0f));
	EXPECT_TRUE(settings.SetShadowMapParamsScript(&params, nullptr));
	const Vyn::SShadowMapParams& p = settings.GetShadowMapParams();
	EXPECT_FLOAT_EQ(p.cascadeEnd[0], -10.0f);
	EXPECT_FLOAT_EQ(p.alignedEnd[1], -15.0f);
	EXPECT_NEAR(p.halfAngle[0], 0.7853982f, 1e-6f);
	EXPECT_FLOAT_EQ(p.nearBlend[0], 0.0f);
	EXPECT_FLOAT_EQ(p.nearBlend[1], -0.25f);
	EXPECT_FLOAT_EQ(p.warpOffset[0], 2.0f);
	EXPECT_FALSE(p.follow);
	EXPECT_TRUE(p.warp);
	EXPECT_FLOAT_EQ(p.target.z, 3.0f);

	EXPECT_TRUE(settings.ResetShadowMapParamsScript(nullptr, nullptr));
	EXPECT_FLOAT_EQ(p.cascadeEnd[0], -13.0f);
	EXPECT_FLOAT_EQ(p.alignedEnd[1], -19.0f);
	EXPECT_FLOAT_EQ(p.warpOffset[0], 4.0f);
	// Outside the reset's subset.
	EXPECT_FLOAT_EQ(p.radius, 3.0f);
	EXPECT_FALSE(p.follow);
}

// The intensity, top-down extent and wet-surface functions store what they are given, an absent key taking its
// default (1 for an intensity, 0 for the rest); the precomputed intensity is answered to the caller.
TEST(ShadowSettings, IntensitiesExtentsAndWetParamsAreStoredWithTheirDefaults)
{
	Vyn::CShadowSettings settings;
	Script::CStruct quarter;
	quarter.AddFloat("i"_crc, 0.25f);
	Script::CStruct half;
	half.AddFloat("i"_crc, 0.5f);
	EXPECT_TRUE(settings.SetDynamicShadowIntensityScript(&quarter, nullptr));
	EXPECT_TRUE(settings.SetPRTShadowIntensityScript(&half, nullptr));
	EXPECT_FLOAT_EQ(settings.GetDynamicShadowIntensity(), 0.25f);
	EXPECT_FLOAT_EQ(settings.GetPrtShadowIntensity(), 0.5f);
	Caller caller;
	EXPECT_TRUE(settings.GetPRTShadowIntensityScript(nullptr, &caller.script));
	float answer = -1.0f;
	EXPECT_TRUE(caller.script.GetParams()->GetFloat("i"_crc, &answer));
	EXPECT_FLOAT_EQ(answer, 0.5f);
	Script::CStruct none;
	EXPECT_TRUE(settings.SetDynamicShadowIntensityScript(&none, nullptr));
	EXPECT_TRUE(settings.SetPRTShadowIntensityScript(&none, nullptr));
	EXPECT_FLOAT_EQ(settings.GetDynamicShadowIntensity(), 1.0f);
	EXPECT_FLOAT_EQ(settings.GetPrtShadowIntensity(), 1.0f);

	Script::CStruct box;
	box.AddFloat("minx"_crc, -10.0f);
	box.AddFloat("maxy"_crc, 4.0f);
	box.AddFloat("maxz"_crc, 6.0f);
	EXPECT_TRUE(settings.SetTopdownShadowmapExtentsScript(&box, nullptr));
	const Vyn::STopdownExtents& extents = settings.GetTopdownExtents();
	const float stored[] = {extents.minX, extents.maxX, extents.minY, extents.maxY, extents.minZ, extents.maxZ};
	const float expected[] = {-10.0f, 0.0f, 0.0f, 4.0f, 0.0f, 6.0f};
	for (int i = 0; i < 6; ++i)
		EXPECT_FLOAT_EQ(stored[i], expected[i]) << i;

	Script::CStruct wet;
	wet.AddFloat("refintensity"_crc, 0.75f);
	wet.AddFloat(0x59fc3519u, 2.0f);
	EXPECT_TRUE(settings.SetWetEffectParamsScript(&wet, nullptr));
	EXPECT_EQ(settings.GetWetEffectParams(), (std::array<float, 4>{0.75f, 0.0f, 2.0f, 0.0f}));
}

TEST(ShadowSettings, DirectionBelowTheThresholdIsNotTaken)
{
	Vyn::CShadowSettings settings;
	// Straight down: heading 0, pitch 90 turns (0, 0, 1) to (0, -1, 0) (before the negation: (0, 1, 0)).
	Script::CStruct params;
	params.AddFloat("heading"_crc, 0.0f);
	params.AddFloat("pitch"_crc, -90.0f);
	EXPECT_TRUE(settings.SetShadowDirScript(&params, nullptr));
	const Mth::Vector down = settings.GetShadowDirection();
	EXPECT_NEAR(std::fabs(down.y), 1.0f, 1e-5f);
	EXPECT_NEAR(down.x, 0.0f, 1e-5f);
	EXPECT_NEAR(down.z, 0.0f, 1e-5f);

	const Mth::Vector close(down.x + 0.05f, down.y, down.z, 0.0f); // squared distance 0.0025
	EXPECT_FALSE(settings.SetShadowDirection(close));
	EXPECT_FLOAT_EQ(settings.GetShadowDirection().x, down.x);
	const Mth::Vector far(down.x + 0.1f, down.y, down.z, 0.0f); // 0.01
	EXPECT_TRUE(settings.SetShadowDirection(far));
	EXPECT_FLOAT_EQ(settings.GetShadowDirection().x, far.x);
}

TEST(ShadowSettings, FadeRangeKeepsFadeAtMostDistance)
{
	Vyn::CShadowSettings settings;
	EXPECT_FLOAT_EQ(settings.GetFadeRange().reciprocal, 0.1f);
	settings.SetFadeRange(50.0f, 30.0f);
	EXPECT_FLOAT_EQ(settings.GetFadeRange().reciprocal, 0.05f);
	settings.SetFadeRange(20.0f, 30.0f);
	EXPECT_FLOAT_EQ(settings.GetFadeRange().fade, 20.0f);
	EXPECT_EQ(settings.GetFadeRange().reciprocal, std::numeric_limits<float>::infinity());
}

} // namespace ShadowSettingsTests
