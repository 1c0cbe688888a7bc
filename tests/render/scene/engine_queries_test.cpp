// The engine's queries over fakes of the asset manager and the viewports and a texture owner on the recording device:
// the largest screen share of a sphere, the texture walk across the dictionaries, the asset resource with the
// manager's loading lock put back, the render-state save and restore, and a platform viewport's released (or
// replaced) targets kept until the frame's end.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "engine_rig.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/render_target.h"
#include "render/core/viewport_manager.h"
#include "render/scene/platform_viewport.h"
#include "render/scene/texture_system.h"

namespace EngineQueriesTests
{

using namespace RenderTestSupport;

constexpr float kPi = 3.14159265358979f;

struct FakeAssets final : Vyn::IEngineAssets
{
	bool AreAssetsLocked() override { return locked; }
	void SetAssetsLocked(bool value) override { locked = value; }
	void* FindAssetData(uint32_t name) override
	{
		lockedDuringLookup.push_back(locked);
		return name == known ? &data : nullptr;
	}
	Vyn::CTexture* FindImageTexture(uint32_t) override { return nullptr; }
	bool locked = false;
	std::vector<bool> lockedDuringLookup;
	uint32_t known = Crc::NameChecksum("smoke");
	int data = 0;
};

struct FakeTextures final : Vyn::IEngineTextures
{
	const Vyn::CTextureSystem* GetTextureSystem() override { return system; }
	const Vyn::CTextureSystem* system = nullptr;
};

struct FakeViewports final : Vyn::IEngineViewports
{
	uint32_t GetNumActiveViewports() const override { return static_cast<uint32_t>(active.size()); }
	Vyn::CViewport* GetActiveViewport(uint32_t index) const override { return active[index]; }
	std::vector<Vyn::CViewport*> active;
};

struct FakeSettings final : Vyn::IPlatformEngineSettings
{
	bool Apply(Script::CStruct*) override
	{
		++applied;
		return true;
	}
	bool SetRainParams(const Script::CStruct&) override
	{
		++rained;
		return rainAnswer;
	}
	int applied = 0;
	int rained = 0;
	bool rainAnswer = false;
};

struct NoSources final : Vyn::IOverrideSources
{
	Vyn::CTexture* FindOverrideTexture(uint32_t, uint32_t) override { return nullptr; }
	Vyn::CViewport* FindViewport(uint32_t) override { return nullptr; }
	Host::TextureHandle GetViewportTexture(Vyn::CViewport&) override { return {}; }
};

// The query services the engine is given, made before it.
struct QuerySources
{
	FakeAssets assets;
	FakeTextures textures;
	FakeViewports viewports;
};

struct Rig : QuerySources, EngineRig::BasicRig<EngineRig::Frames, EngineRig::Clock, FakeSettings>
{
	Rig() : BasicRig({.assets = assets, .textures = textures, .viewports = viewports}) {}
};

// A camera at the origin with a 90-degree vertical angle (tan 45 = 1) and the given aspect.
struct Viewed
{
	Viewed(const Gfx::SScreenAngles& screen, const Vyn::SViewportRect& rect, float aspect)
	    : camera(screen), viewport(rect, &camera)
	{
		camera.SetAspect(aspect);
	}
	Gfx::Camera camera;
	Vyn::CViewport viewport;
};

// pi (r / d)^2 x aspect / (2 tan(fov / 2))^2 x w x h, for a 90-degree vertical angle.
float Expected(float radius, float distance, float aspect, float w, float h)
{
	const float ratio = radius / distance;
	return kPi * ratio * ratio * aspect / 4.0f * w * h;
}

TEST(EngineQueries, MaxScreenSizeIsTheLargestShareOverTheActiveViewportsWithCameras)
{
	Rig rig;
	const Mth::Vector centre(0.0f, 0.0f, 10.0f, 1.0f);
	// No viewport: nothing sees the sphere.
	EXPECT_EQ(rig.engine.sGetMaxScreenSize(centre, 1.0f), 0.0f);

	// Base angle 90 on a square screen, aspect 1: the vertical angle is 90 degrees.
	const Gfx::SScreenAngles screen{.screenAspect = 1.0f, .baseScreenAngle = 90.0f, .fovScale = 1.0f};
	Viewed whole(screen, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
	Viewed half(screen, {0.0f, 0.0f, 0.5f, 1.0f}, 1.0f);
	ASSERT_NEAR(whole.camera.GetVerticalFov(), 90.0f, 1e-3f);
	Vyn::CViewport cameraless({0.0f, 0.0f, 1.0f, 1.0f});
	rig.viewports.active = {&cameraless, &half.viewport, &whole.viewport};
	// At the same distance the whole screen's share is the larger; the half-width viewport's camera at half the
	// distance sees four times the share over half the width, and wins.
	EXPECT_NEAR(rig.engine.sGetMaxScreenSize(centre, 1.0f), Expected(1.0f, 10.0f, 1.0f, 1.0f, 1.0f), 1e-6f);
	half.camera.SetPos(Mth::Vector(0.0f, 0.0f, 5.0f, 1.0f));
	EXPECT_NEAR(rig.engine.sGetMaxScreenSize(centre, 1.0f), Expected(1.0f, 5.0f, 1.0f, 0.5f, 1.0f), 1e-6f);
	// The camera's aspect widens its share (and narrows its vertical angle).
	whole.camera.SetAspect(2.0f);
	const float vertical = whole.camera.GetVerticalFov() * kPi / 180.0f;
	const float span = 2.0f * std::tan(vertical / 2.0f);
	EXPECT_NEAR(rig.engine.sGetMaxScreenSize(centre, 1.0f), kPi * 0.01f * 2.0f / (span * span), 1e-6f);

	// A camera inside the sphere sees it fill the screen; the answer stays a number.
	const float inside = rig.engine.sGetMaxScreenSize(Mth::Vector(0.0f, 0.0f, 5.0f, 1.0f), 0.0f);
	EXPECT_FALSE(std::isnan(inside));
	EXPECT_GT(inside, 1e30f);
}

TEST(EngineQueries, ClippingDistancesReachEveryActiveViewportCamera)
{
	Rig rig;
	const Gfx::SScreenAngles screen{.screenAspect = 1.0f, .baseScreenAngle = 90.0f, .fovScale = 1.0f};
	Viewed first(screen, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
	Viewed second(screen, {0.0f, 0.0f, 0.5f, 1.0f}, 1.0f);
	Vyn::CViewport cameraless({0.0f, 0.0f, 1.0f, 1.0f}, nullptr);
	rig.viewports.active = {&first.viewport, &cameraless, &second.viewport};
	for (Viewed* viewed : {&first, &second})
	{
		viewed->camera.SetNearClip(3.0f);
		viewed->camera.SetFarClip(30.0f);
	}

	Script::CStruct params;
	params.AddFloat(Crc::NameChecksum("far"), 150.0f);
	EXPECT_TRUE(rig.engine.SetClippingDistances(&params, nullptr));
	for (Viewed* viewed : {&first, &second})
	{
		EXPECT_FLOAT_EQ(viewed->camera.GetNearClip(), 0.1f);
		EXPECT_FLOAT_EQ(viewed->camera.GetFarClip(), 150.0f);
	}
	EXPECT_TRUE(rig.engine.SetClippingDistances(nullptr, nullptr));
	EXPECT_FLOAT_EQ(first.camera.GetFarClip(), 400.0f);
}

TEST(EngineQueries, TheTextureWalkFindsTheFirstDictionaryHoldingTheName)
{
	Rig rig;
	const uint32_t spinner = Crc::NameChecksum("spinner");
	// No texture owner yet: nothing, and no fault.
	EXPECT_EQ(rig.engine.sFindTextureInAllDictionaries(spinner), nullptr);

	MemoryFiles files;
	files.files["a.tex.xen"] = ZubTex::WriteTexDict(
	    std::vector<ZubTex::STextureEntry>{Entry(spinner, FlatDds(4, 4, 0xFFFFFFFF, Host::kFormatDXT1), 1)});
	files.files["b.tex.xen"] = ZubTex::WriteTexDict(std::vector<ZubTex::STextureEntry>{
	    Entry(spinner, FlatDds(8, 8, 0xFF00FF00, Host::kFormatDXT1), 1, 8),
	    Entry(Crc::NameChecksum("only_b"), FlatDds(4, 4, 0xFF0000FF, Host::kFormatDXT1), 1)});
	NoSources sources;
	Vyn::CTextureSystem system(Vyn::STextureServices{rig.made.device, files}, sources);
	Vyn::CXboxTexDict* a = system.LoadTexDict("a.tex");
	Vyn::CXboxTexDict* b = system.LoadTexDict("b.tex");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	rig.textures.system = &system;

	EXPECT_EQ(rig.engine.sFindTextureInAllDictionaries(spinner), a->FindTexture(spinner));
	EXPECT_EQ(rig.engine.sFindTextureInAllDictionaries(Crc::NameChecksum("only_b")),
	          b->FindTexture(Crc::NameChecksum("only_b")));
	EXPECT_EQ(rig.engine.sFindTextureInAllDictionaries(Crc::NameChecksum("nowhere")), nullptr);
}

TEST(EngineQueries, AnAssetResourceIsLookedUpWithLoadingAllowedAndTheLockPutBack)
{
	for (const bool locked : {false, true})
	{
		SCOPED_TRACE(locked ? "locked before" : "unlocked before");
		Rig rig;
		rig.assets.locked = locked;
		EXPECT_EQ(rig.engine.sGetAssetResource(rig.assets.known), &rig.assets.data);
		EXPECT_EQ(rig.engine.sGetAssetResource(Crc::NameChecksum("missing")), nullptr);
		EXPECT_EQ(rig.assets.lockedDuringLookup, (std::vector<bool>{false, false}));
		EXPECT_EQ(rig.assets.locked, locked);
	}
}

TEST(EngineQueries, WithoutAnAssetManagerTheResourceIsNoneAndThatIsSaidOnce)
{
	LogTest::CLogCapture log;
	EngineRig::Rig rig;
	EXPECT_EQ(rig.engine.sGetAssetResource(Crc::NameChecksum("smoke")), nullptr);
	EXPECT_EQ(rig.engine.sGetAssetResource(Crc::NameChecksum("smoke")), nullptr);
	size_t said = 0;
	for (const LogTest::SCapturedLine& line : log.Lines())
		said += line.text.find("asset manager: not started") != std::string::npos ? 1 : 0;
	EXPECT_EQ(said, 1u);
}

TEST(EngineQueries, TheRenderStateComesBackAsSavedAndNothingSavedLeavesItAlone)
{
	Rig rig;
	Vyn::EngineGlobals globals;
	globals.nearPlane = 2.0f;
	EXPECT_FALSE(rig.engine.sRestoreRenderState(globals));
	EXPECT_EQ(globals.nearPlane, 2.0f);

	rig.engine.sSaveRenderState(globals);
	globals.nearPlane = 7.0f;
	ASSERT_TRUE(rig.engine.sRestoreRenderState(globals));
	EXPECT_EQ(globals.nearPlane, 2.0f);
	// A later save replaces the first.
	globals.nearPlane = 3.0f;
	rig.engine.sSaveRenderState(globals);
	globals.nearPlane = 9.0f;
	ASSERT_TRUE(rig.engine.sRestoreRenderState(globals));
	EXPECT_EQ(globals.nearPlane, 3.0f);
}

// What the engine was not given answers its failure value, keeps no BVS id and says so once per kind (each kind once
// in the whole test, since the said-once keys are reset only between tests).
TEST(EngineQueries, EntriesOfPartsNotGivenRefuseAndSayItOnce)
{
	struct Case
	{
		const char* said;
		bool (*refuses)(Vyn::CEngine& engine);
	};
	const Case cases[] = {
	    {"scenes: not started",
	     [](Vyn::CEngine& e)
	     {
		     const uint8_t image[4] = {};
		     Vyn::CScene* scene = reinterpret_cast<Vyn::CScene*>(&e);
		     return e.sLoadSceneFromMemory(1, image, false) == nullptr && e.sGetSector(1, &scene) == nullptr &&
		            scene == nullptr && e.sGetSceneList().empty() && e.sGetFirstSceneNode() == nullptr;
	     }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.said);
		LogTest::CLogCapture log;
		Rig rig;
		EXPECT_TRUE(c.refuses(rig.engine));
		EXPECT_TRUE(c.refuses(rig.engine));
		size_t said = 0;
		for (const LogTest::SCapturedLine& line : log.Lines())
			said += line.text.find(c.said) != std::string::npos ? 1 : 0;
		EXPECT_EQ(said, 1u);
	}
}

// EngineConfiguration's own keys, each to its value, before the platform settings answer; "rain" and "ripplerange"
// end the call with only their own effect.
TEST(EngineQueries, EngineConfigurationKeysSetTheirValuesThenThePlatformSettingsAnswer)
{
	using Crc::NameChecksum;
	struct Case
	{
		const char* what;
		void (*give)(Script::CStruct& params);
		bool (*holds)(const Vyn::SEngineConfiguration& c);
	};
	const Case cases[] = {
	    {"LightVolume", [](Script::CStruct& p) { p.AddInteger(NameChecksum("LightVolume"), 3); },
	     [](const Vyn::SEngineConfiguration& c) { return c.lightVolumeMode == 3; }},
	    {"a switch read as (value != 0)", [](Script::CStruct& p) { p.AddInteger(0x0fa33fc8u, 0); },
	     [](const Vyn::SEngineConfiguration& c) { return !c.rainRender; }},
	    {"smokevelocity", [](Script::CStruct& p) { p.AddVector(NameChecksum("smokevelocity"), 1.0f, 2.0f, 3.0f); },
	     [](const Vyn::SEngineConfiguration& c) {
		     return c.smokeVelocity == std::array<float, 3>{1.0f, 2.0f, 3.0f};
	     }},
	    {"smoketexture", [](Script::CStruct& p) { p.AddChecksum(NameChecksum("smoketexture"), NameChecksum("smoke")); },
	     [](const Vyn::SEngineConfiguration& c) { return c.smokeTexture != nullptr; }},
	    {"waterflow", [](Script::CStruct& p) { p.AddVector(NameChecksum("waterflow"), 3.0f, 7.0f, 4.0f); },
	     [](const Vyn::SEngineConfiguration& c) {
		     return c.waterFlow == std::array<float, 3>{3.0f, 0.0f, 4.0f} && c.waterFlowLength == 5.0f;
	     }},
	    {"ripple force", [](Script::CStruct& p) { p.AddFloat(0x0fc625dbu, 0.9f); },
	     [](const Vyn::SEngineConfiguration& c) { return c.rippleForce == 0.9f; }},
	    {"halved pair", [](Script::CStruct& p) { p.AddPair(0x72177fc2u, 8.0f, 6.0f); },
	     [](const Vyn::SEngineConfiguration& c) {
		     return c.waterArea == std::array<float, 4>{8.0f, 6.0f, 4.0f, 3.0f};
	     }},
	    {"grid pair with its length", [](Script::CStruct& p) { p.AddPair(0x172039eeu, 2.0f, 2.0f); },
	     [](const Vyn::SEngineConfiguration& c)
	     { return c.waterGrid == std::array<float, 6>{2.0f, 1.0f, 2.0f, 1.0f, 1.0f, 3.0f}; }},
	    {"ripple extent replaces the range", [](Script::CStruct& p) { p.AddPair(0x64ceee8au, 3.0f, 4.0f); },
	     [](const Vyn::SEngineConfiguration& c)
	     {
		     return c.rippleExtent == std::array<float, 3>{4.0f, 12.0f, 3.0f} && c.rippleRange == 5.0f &&
		            c.rippleRangeSquared == 25.0f;
	     }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		Script::CStruct params;
		c.give(params);
		EXPECT_TRUE(rig.engine.EngineConfiguration(&params, nullptr));
		EXPECT_TRUE(c.holds(rig.engine.sGetConfiguration()));
		EXPECT_EQ(rig.settings.applied, 1);
	}

	// The particle reset flag goes on to the platform settings, which refresh the particle managers; nothing is said.
	{
		LogTest::CLogCapture log;
		Rig rig;
		Script::CStruct params;
		params.AddChecksum(0, 0xde025a0bu);
		EXPECT_TRUE(rig.engine.EngineConfiguration(&params, nullptr));
		EXPECT_EQ(rig.settings.applied, 1);
		EXPECT_FALSE(log.Contains("not built")) << log.Text();
	}

	// An absent key keeps its value; "ripplerange" sets the range and its square and ends the call; "rain" ends it
	// too, the rain's answer the script's.
	Rig rig;
	Script::CStruct params;
	params.AddFloat(NameChecksum("ripplerange"), 4.0f);
	params.AddInteger(NameChecksum("LightVolume"), 7);
	EXPECT_TRUE(rig.engine.EngineConfiguration(&params, nullptr));
	EXPECT_EQ(rig.engine.sGetConfiguration().rippleRangeSquared, 16.0f);
	EXPECT_EQ(rig.engine.sGetConfiguration().lightVolumeMode, 1);
	EXPECT_EQ(rig.settings.applied, 0);
	params.AddChecksum(0, NameChecksum("rain"));
	EXPECT_FALSE(rig.engine.EngineConfiguration(&params, nullptr));
	rig.settings.rainAnswer = true;
	EXPECT_TRUE(rig.engine.EngineConfiguration(&params, nullptr));
	EXPECT_EQ(rig.settings.rained, 2);
	EXPECT_EQ(rig.engine.sGetConfiguration().rippleRange, 4.0f);
	EXPECT_EQ(rig.settings.applied, 0);
}

// The engine as the viewports' release, as the entry makes it.
struct EngineRelease final : Vyn::ITargetSetRelease
{
	explicit EngineRelease(Vyn::CEngine& engine) : engine(engine) {}
	void Release(std::unique_ptr<Vyn::CRenderTargetSet> set) override { engine.sDeferTargetSetRelease(std::move(set)); }
	Vyn::CEngine& engine;
};

struct NoScript final : Vyn::IViewportScript
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
};

struct BaseFactory final : Vyn::IViewportFactory
{
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<Vyn::CViewport>(rect);
	}
};

struct NoPresents final : Vyn::IPresentCount
{
	uint64_t GetPresentCount() override { return 0; }
};

TEST(EngineQueries, AViewportsReleasedOrReplacedTargetsLiveUntilTheFrameEnd)
{
	Rig rig;
	rig.core.CreateEngineTargets();
	Vyn::CRenderTargetSets sets;
	NoScript script;
	BaseFactory factory;
	NoPresents presents;
	Vyn::CViewportManager manager{{script, factory, presents, rig.values}};
	EngineRelease release(rig.engine);
	const size_t before = rig.made.device.GetLiveResourceCount();
	for (const bool deferred : {true, false})
	{
		SCOPED_TRACE(deferred ? "released to the engine" : "no release given");
		Vyn::CXenonViewport viewport({rig.core, sets, manager, rig.values, deferred ? &release : nullptr},
		                             {0.0f, 0.0f, 64.0f, 48.0f});
		viewport.CreateTargets(64, 48, 0, Vyn::kTargetAlphaColor, nullptr, nullptr);
		ASSERT_GT(rig.made.device.GetLiveResourceCount(), before);
		viewport.ReleaseTargets();
		EXPECT_EQ(viewport.GetTargets(), nullptr);
		EXPECT_EQ(rig.made.device.GetLiveResourceCount() > before, deferred);
		rig.engine.sPostRender();
		EXPECT_EQ(rig.made.device.GetLiveResourceCount(), before);

		// Targets made again replace the old set the same way.
		viewport.CreateTargets(64, 48, 0, Vyn::kTargetAlphaColor, nullptr, nullptr);
		const size_t once = rig.made.device.GetLiveResourceCount();
		viewport.CreateTargets(64, 48, 0, Vyn::kTargetAlphaColor, nullptr, nullptr);
		EXPECT_EQ(rig.made.device.GetLiveResourceCount() > once, deferred);
		rig.engine.sPostRender();
		EXPECT_EQ(rig.made.device.GetLiveResourceCount(), once);
		viewport.ReleaseTargets();
		rig.engine.sPostRender();
	}
}

} // namespace EngineQueriesTests
