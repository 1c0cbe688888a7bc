// The engine owner over a real 2D list and the recording device: letterbox
// and gamma round trips, the local time's month, the factories, the
// render-mode and rendering-holder rules, the scene operations' refusals
// (said once) and the script functions that hand their parameters to the
// platform settings and the FX material updates.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "engine_rig.h"
#include "font_test_image.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_system.h"
#include "log_capture.h"
#include "render/core/effect_pass_state.h"
#include "render/core/gamma.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/engine.h"
#include "render/scene/font.h"
#include "render/scene/sprite.h"
#include "render/scene/textured_poly.h"

namespace EngineTests
{

class FixedClock final : public Vyn::IEngineClock
{
public:
	Vyn::SClockReading ReadLocal() override { return reading; }
	Vyn::SClockReading reading;
};

struct RecordingSettings final : Vyn::IPlatformEngineSettings
{
	bool Apply(Script::CStruct* params) override
	{
		seen.push_back(params);
		return answer;
	}
	bool SetRainParams(const Script::CStruct&) override { return false; }
	std::vector<Script::CStruct*> seen;
	bool answer = true;
};

struct RecordingFx final : Vyn::IFxMaterialUpdates
{
	bool Update(Script::CStruct* params) override
	{
		seen.push_back(params);
		return answer;
	}
	std::vector<Script::CStruct*> seen;
	bool answer = true;
};

struct RecordingFrames final : Vyn::IEngineFrames
{
	void SetRenderingEnabled(bool value) override { enabled = value; }
	bool IsRenderingEnabled() override { return enabled; }
	uint32_t GetFrameCount() override { return 0; }
	void RequestScreenShot(std::string_view name, uint8_t, Host::TextureHandle) override { shots.emplace_back(name); }
	bool enabled = true;
	std::vector<std::string> shots;
};

using Rig = EngineRig::BasicRig<RecordingFrames, FixedClock, RecordingSettings, RecordingFx>;

TEST(Engine, LetterboxOnTwiceThenOffOnceRestoresTheOffset)
{
	Rig rig;
	rig.values.SetScreenSize(1280.0f, 720.0f);
	rig.engine.sSetLetterbox(true);
	rig.engine.sSetLetterbox(true);
	EXPECT_FLOAT_EQ(rig.engine.GetVerticalOffset(), 90.0f); // 720 >> 3, once
	EXPECT_FLOAT_EQ(rig.engine.GetVerticalScale(), 0.75f);
	rig.engine.sSetLetterbox(false);
	EXPECT_FLOAT_EQ(rig.engine.GetVerticalOffset(), 0.0f);
	EXPECT_FLOAT_EQ(rig.engine.GetVerticalScale(), 1.0f);
	rig.engine.sSetLetterbox(false);
	EXPECT_FLOAT_EQ(rig.engine.GetVerticalOffset(), 0.0f);
}

TEST(Engine, GammaIsClampedAndReadsBackOnItsOwnScale)
{
	struct Case
	{
		float set;
		float kept;
		float read;
	};
	const Case cases[] = {
	    {0.0f, 0.5f, 0.0f}, {-3.0f, 0.5f, 0.0f}, {1.0f, 2.5f, 1.0f}, {7.0f, 2.5f, 1.0f}, {0.5f, 1.5f, 0.5f}};
	for (const Case& c : cases)
	{
		Rig rig;
		rig.engine.sSetGamma(c.set, c.set, c.set);
		// The device's ramp is the kept value over the set-up's kept value, channel by channel.
		float factors[4] = {};
		rig.made.device.GetGamma(factors);
		for (int channel = 0; channel < 3; ++channel)
			EXPECT_FLOAT_EQ(factors[channel], c.kept / (2.0f * VynXenon::kSetUpGamma[channel] + 0.5f)) << c.set;
		float r = -1.0f, g = -1.0f, b = -1.0f;
		rig.engine.sGetGamma(r, g, b);
		EXPECT_FLOAT_EQ(r, c.read) << c.set;
		EXPECT_FLOAT_EQ(g, c.read) << c.set;
		EXPECT_FLOAT_EQ(b, c.read) << c.set;
	}
}

// The ramp's reference is the set-up's triple: a device never set and a device set to it both show the image as
// drawn and read back as the set-up's values; a channel moved above them brightens, one below darkens.
TEST(Engine, GammaRampIsTheDrawnImageAtTheSetUpValues)
{
	Rig rig;
	float r = -1.0f, g = -1.0f, b = -1.0f;
	rig.engine.sGetGamma(r, g, b);
	EXPECT_NEAR(r, 0.14f, 1e-6f);
	EXPECT_NEAR(g, 0.13f, 1e-6f);
	EXPECT_NEAR(b, 0.12f, 1e-6f);

	rig.engine.sSetGamma(0.14f, 0.13f, 0.12f);
	float factors[4] = {};
	rig.made.device.GetGamma(factors);
	EXPECT_FLOAT_EQ(factors[0], 1.0f);
	EXPECT_FLOAT_EQ(factors[1], 1.0f);
	EXPECT_FLOAT_EQ(factors[2], 1.0f);

	rig.engine.sSetGamma(0.5f, 0.13f, 0.0f);
	rig.made.device.GetGamma(factors);
	EXPECT_GT(factors[0], 1.0f);
	EXPECT_FLOAT_EQ(factors[1], 1.0f);
	EXPECT_LT(factors[2], 1.0f);
	rig.engine.sGetGamma(r, g, b);
	EXPECT_NEAR(r, 0.5f, 1e-6f);
	EXPECT_NEAR(g, 0.13f, 1e-6f);
	EXPECT_NEAR(b, 0.0f, 1e-6f);
}

TEST(Engine, LocalTimeInJanuaryHasMonthZero)
{
	Rig rig;
	rig.clock.reading = {
	    .year = 2027, .month = 1, .day = 3, .weekday = 0, .hour = 4, .minute = 5, .second = 6, .milliseconds = 7};
	const Vyn::SEngineLocalTime time = rig.engine.sGetLocalTime();
	EXPECT_EQ(time.month, 0);
	EXPECT_EQ(time.year, 2027);
	EXPECT_EQ(time.day, 3);
	EXPECT_EQ(time.minute, 5);
	EXPECT_EQ(time.milliseconds, 7);
}

TEST(Engine, FactoriesMakeListedObjectsAndDestroyAcceptsNull)
{
	Rig rig;
	std::unique_ptr<Vyn::CTextured3dPoly> poly = rig.engine.sCreateTextured3dPoly();
	ASSERT_NE(poly, nullptr);
	EXPECT_EQ(rig.polys.GetCount(), 1u);
	EXPECT_TRUE(rig.engine.sDestroyTextured3dPoly(std::move(poly)));
	EXPECT_EQ(rig.polys.GetCount(), 0u);
	EXPECT_TRUE(rig.engine.sDestroyTextured3dPoly(nullptr));

	std::unique_ptr<Vyn::CSprite> sprite = rig.engine.sCreateSprite();
	ASSERT_NE(sprite, nullptr);
	EXPECT_TRUE(rig.engine.sDestroySprite(std::move(sprite)));
	EXPECT_TRUE(rig.engine.sDestroySprite(nullptr));

	// A font is made whatever its image gives: loaded from a good one, without an image from a refused one.
	Vyn::CFontContext fonts;
	const std::vector<uint8_t> image = FontTestSupport::SmallFontImage();
	std::unique_ptr<Vyn::CXboxFont> font = rig.engine.NewPlatformFont(fonts, image);
	ASSERT_NE(font, nullptr);
	ASSERT_NE(font->Image(), nullptr);
	EXPECT_EQ(font->GetHeight(), 16);
	EXPECT_EQ(fonts.LoadedImages().size(), 1u);
	std::unique_ptr<Vyn::CXboxFont> refused = rig.engine.NewPlatformFont(fonts, std::span(image).first(100));
	ASSERT_NE(refused, nullptr);
	EXPECT_EQ(refused->Image(), nullptr);
	EXPECT_FALSE(refused->LoadError().Describe().empty());
}

TEST(Engine, RenderModeWrapsAfterThreeAndMetricsToggle)
{
	Rig rig;
	EXPECT_EQ(rig.engine.sToggleRenderMode(), 1);
	EXPECT_EQ(rig.engine.sToggleRenderMode(), 2);
	EXPECT_EQ(rig.engine.sToggleRenderMode(), 3);
	EXPECT_EQ(rig.engine.sToggleRenderMode(), 4);
	EXPECT_EQ(rig.engine.sGetRenderMode(), 0);
	// The scripts' diagnostic switches are the same ones.
	Script::CScriptSystem scripts;
	EXPECT_EQ(rig.engine.sToggleMetrics(), 1);
	EXPECT_EQ(scripts.LibraryRecords().diagnostics.metricsMode, 1);
	EXPECT_EQ(rig.engine.sToggleMetrics(), 0);
	scripts.LibraryRecords().diagnostics.draw2d = false;
	EXPECT_FALSE(rig.engine.sIs2dEnabled());
}

TEST(Engine, SecondRequesterCannotEnableWhileTheFirstHoldsRenderingOff)
{
	Rig rig;
	int first = 0, second = 0;
	EXPECT_EQ(rig.engine.sSetRenderingEnabled(false, &first), &first);
	EXPECT_FALSE(rig.frames.enabled);
	EXPECT_EQ(rig.engine.sSetRenderingEnabled(true, &second), &first);
	EXPECT_FALSE(rig.engine.sIsRenderingEnabled());
	EXPECT_EQ(rig.engine.sSetRenderingEnabled(true, &first), nullptr);
	EXPECT_TRUE(rig.engine.sIsRenderingEnabled());
}

TEST(Engine, SceneOperationsRefuseAndSaySoOnce)
{
	Rig rig;
	LogTest::CLogCapture log;
	EXPECT_EQ(rig.engine.sGetMainScene(), nullptr);
	EXPECT_EQ(rig.engine.sGetScene("level"), nullptr);
	EXPECT_FALSE(rig.engine.sSetScenePermanent("level", true));
	EXPECT_EQ(rig.engine.sLoadScene("level", false, false), nullptr);
	EXPECT_EQ(rig.engine.sCreateEmptyScene("empty"), nullptr);
	EXPECT_FALSE(rig.engine.sAddToMaterialLibrary("level"));
	rig.engine.sToggleAddScenes();
	EXPECT_EQ(log.Lines().size(), 1u);
	EXPECT_TRUE(log.Contains("scenes: not started"));
}

TEST(Engine, SceneFileNameRefusesWhatDoesNotFit)
{
	Rig rig;
	char name[64];
	ASSERT_TRUE(rig.engine.sGetSceneFileName(name, sizeof(name), "z_park", true));
	EXPECT_STREQ(name, "levels\\z_park\\z_park_net.scn.xen");
	char small[12];
	EXPECT_FALSE(rig.engine.sGetSceneFileName(small, sizeof(small), "z_park", false));
	EXPECT_STREQ(small, "");
	for (const char* steering : {"..\\save", "a/b", "a\\b", ""})
	{
		EXPECT_FALSE(rig.engine.sGetSceneFileName(name, sizeof(name), steering, false)) << steering;
		EXPECT_STREQ(name, "");
	}
}

TEST(Engine, StripModelExtensionCutsAtSkinAndMdl)
{
	struct Case
	{
		const char* src;
		std::size_t room;
		const char* cut;
		bool skin;
	};
	const Case cases[] = {
	    {"models\\guitar.skin.xen", 64, "models\\guitar", true},
	    {"models\\amp.mdl.xen", 64, "models\\amp", false},
	    {"models\\plain", 64, "models\\plain", false},
	    // Cut to the room there is, never written past it.
	    {"longname.skin", 5, "long", false},
	};
	for (const Case& c : cases)
	{
		char out[80];
		std::memset(out, 'x', sizeof(out));
		EXPECT_EQ(Vyn::CEngine::sStripModelExtension(c.src, out, c.room), c.skin) << c.src;
		EXPECT_STREQ(out, c.cut) << c.src;
		EXPECT_EQ(out[c.room], 'x') << c.src;
	}
}

TEST(Engine, NewSectorChecksumsStartAtOneAndNeverRepeat)
{
	Rig rig;
	EXPECT_EQ(rig.engine.sNewSectorChecksum(), 1u);
	EXPECT_EQ(rig.engine.sNewSectorChecksum(), 2u);
}

TEST(Engine, ScriptFunctionsHandTheirParametersOn)
{
	Rig rig;
	Script::CFunctionRegistry registry;
	EXPECT_TRUE(registry.AddScriptFunctions(Vyn::CEngine::Rows(), rig.engine));
	// EngineConfig is EngineConfiguration by another name.
	const auto function = [](std::string_view name)
	{
		for (const Script::SFunctionRow& row : Vyn::CEngine::Rows())
			if (name == row.name)
				return row.function;
		return Script::CFunction{};
	};
	EXPECT_NE(function("EngineConfig"), Script::CFunction{});
	EXPECT_EQ(function("EngineConfig"), function("EngineConfiguration"));
	Script::CStruct params;
	rig.settings.answer = false;
	EXPECT_FALSE(rig.engine.EngineConfiguration(&params, nullptr));
	ASSERT_EQ(rig.settings.seen.size(), 1u);
	EXPECT_EQ(rig.settings.seen[0], &params);
	EXPECT_TRUE(rig.engine.EngineUpdateFXMaterial(&params, nullptr));
	ASSERT_EQ(rig.fx.seen.size(), 1u);
	EXPECT_EQ(rig.fx.seen[0], &params);

	LogTest::CLogCapture log;
	// Without a ripple map the splash is said to go nowhere; the script goes on.
	EXPECT_TRUE(rig.engine.EngineCreateWaterRipple(&params, nullptr));
	EXPECT_TRUE(log.Contains("water ripples: not started"));
	// What the engine was not given tells the script it did nothing.
	EXPECT_FALSE(rig.engine.ToggleAddScenes(&params, nullptr));
}

TEST(Engine, WaterRipplesGoToTheRippleMapAsConfigured)
{
	Vyn::CRippleMap ripples;
	Rig rig({}, nullptr, &ripples);
	// The configuration's extent (a pair (a, b): a across x, b along z) and the largest splash reach the map.
	Script::CStruct config;
	config.AddPair(0x64ceee8au, 30.0f, 10.0f);
	config.AddFloat(0x2ed24b1au, 0.5f);
	config.AddFloat(Crc::NameChecksum("rainripples"), 2.0f);
	rig.engine.EngineConfiguration(&config, nullptr);
	EXPECT_FLOAT_EQ(ripples.Settings().width, 30.0f);
	EXPECT_FLOAT_EQ(ripples.Settings().depth, 10.0f);
	EXPECT_FLOAT_EQ(ripples.Settings().density, 2.0f);
	ripples.Update({0.0f, 2.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, 0.0001f);
	struct SCase
	{
		Mth::Vector position;
		size_t requests;
	};
	// Inside the 30 x 10 area, then outside it along z.
	const SCase cases[] = {{{12.0f, 0.0f, 4.0f, 1.0f}, 1}, {{0.0f, 0.0f, 6.0f, 1.0f}, 1}};
	for (const SCase& c : cases)
	{
		Script::CStruct params;
		params.AddVector(Crc::NameChecksum("position"), c.position);
		params.AddFloat(Crc::NameChecksum("force"), 3.0f);
		EXPECT_TRUE(rig.engine.EngineCreateWaterRipple(&params, nullptr));
		EXPECT_EQ(ripples.RequestCount(), c.requests);
	}
	// The default force is the configuration's, and the engine answers whether the map took it.
	const float at[3] = {1.0f, 0.0f, 1.0f};
	const float still[3] = {0.0f, 0.0f, 0.0f};
	EXPECT_TRUE(rig.engine.sCreateWaterRipple(at, still, 0.3f));
	const float far[3] = {100.0f, 0.0f, 1.0f};
	EXPECT_FALSE(rig.engine.sCreateWaterRipple(far, still, 0.3f));
}

// The configuration's ripple-map switch (0x3455ab78): at 0 the map makes no step, so it takes no splash; any other
// value turns it on again.
TEST(Engine, TheRippleMapSwitchStopsTheMap)
{
	struct SCase
	{
		int32_t value;
		bool enabled;
	};
	const SCase cases[] = {{0, false}, {1, true}, {2, true}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.value);
		Vyn::CRippleMap ripples;
		Rig rig({}, nullptr, &ripples);
		Script::CStruct config;
		config.AddInteger(0x3455ab78u, c.value);
		rig.engine.EngineConfiguration(&config, nullptr);
		EXPECT_EQ(ripples.Settings().enabled, c.enabled);
		ripples.Update({0.0f, 2.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, 0.0001f);
		const float at[3] = {1.0f, 0.0f, 1.0f};
		const float still[3] = {0.0f, 0.0f, 0.0f};
		EXPECT_EQ(rig.engine.sCreateWaterRipple(at, still, 0.3f), c.enabled);
	}
}

TEST(Engine, NullSettingsAndFxUpdatesRefuseAndSaySoOnce)
{
	Vyn::CNullPlatformEngineSettings settings;
	Vyn::CNullFxMaterialUpdates fx;
	LogTest::CLogCapture log;
	EXPECT_FALSE(settings.Apply(nullptr));
	EXPECT_FALSE(settings.Apply(nullptr));
	EXPECT_FALSE(fx.Update(nullptr));
	EXPECT_EQ(log.Lines().size(), 2u);
	EXPECT_TRUE(log.Contains("platform engine settings: not started"));
	EXPECT_TRUE(log.Contains("FX material updates: not started"));
}

} // namespace EngineTests
