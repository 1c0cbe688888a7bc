// The frame controller on the recording device: what a drawn frame begins,
// ends and asks to present, the states every frame leaves behind, the frame
// switches, the world-bounds constants, the material library's reload and
// the null services a frame meets in this version.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "matrix_expect.h"
#include "render/core/frame_controller.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render_device_fixture.h"

namespace FrameControllerTests
{

using Host::DeviceCall;

class CollectMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char* key, const char*) override { keys.push_back(key); }
	std::vector<std::string> keys;
};

class FakePlatform final : public Vyn::IFramePlatform
{
public:
	bool TakeRenderGlobals() override
	{
		++takes;
		return false;
	}
	void IncrementFrameCount() override { ++frames; }
	int takes = 0;
	int frames = 0;
};

// One submitted set at most; Render counts the sets drawn.
class FakeNodeLists final : public Vyn::INodeLists
{
public:
	void BeginBuild() override {}
	void Submit() override { submitted = true; }
	bool TakeSubmitted() override
	{
		const bool taken = submitted;
		submitted = false;
		return taken;
	}
	void Render() override { ++renders; }
	void ClearSubmitted() override { ++clears; }
	bool submitted = false;
	int renders = 0;
	int clears = 0;
};

class FakeWorld final : public Vyn::IWorldBuild
{
public:
	void BuildViewports(const Vyn::SFrameSwitches&) override {}
};

class FakeLoadingScreen final : public Vyn::ILoadingScreen
{
public:
	void Show(const char* name, uint32_t flags) override { shown = std::string(name) + " " + std::to_string(flags); }
	void Repaint() override { ++repaints; }
	std::string shown;
	int repaints = 0;
};

class FakeWorldBounds final : public Vyn::IWorldBounds
{
public:
	bool Find(Host::TextureHandle& found) override
	{
		found = texture;
		return static_cast<bool>(texture);
	}
	Host::TextureHandle texture;
};

class CountingTextures final : public Vyn::IFrameTextures
{
public:
	void RefreshAtFrameBegin() override { ++refreshes; }
	int refreshes = 0;
};

class FakeEffects final : public Vyn::IEffectLibrary
{
public:
	Vyn::CEffect* FindEffect(std::string_view) override { return nullptr; }
	int FindTechnique(Vyn::CEffect&, std::string_view) override { return 0; }
	bool Load(std::string_view fileName) override
	{
		loads.emplace_back(fileName);
		return true;
	}
	std::vector<std::string> loads;
};

class FakeGlobals final : public Vyn::IScriptGlobals
{
public:
	int32_t GetInteger(uint32_t name) override { return integers.contains(name) ? integers[name] : 0; }
	float GetFloat(uint32_t name) override { return floats.contains(name) ? floats[name] : 0.0f; }
	std::string GetString(uint32_t name) override { return strings.contains(name) ? strings[name] : ""; }
	bool RunScript(uint32_t name) override
	{
		scriptsRun.push_back(name);
		return true;
	}
	std::vector<uint32_t> scriptsRun;
	std::map<uint32_t, int32_t> integers;
	std::map<uint32_t, float> floats;
	std::map<uint32_t, std::string> strings;
};

// Notes each call with what the frame had done by then: the vertex-constant
// uploads (the world bounds') and the lists drawn.
class FakeFrameConstants final : public Vyn::IFrameConstants
{
public:
	FakeFrameConstants(const Host::RecordingGraphicsDevice& device, const FakeNodeLists& lists)
	    : m_device(device), m_lists(lists)
	{
	}
	void SetTopdownShadowmapExtents(float xMin, float xMax, float yMin, float yMax, float zMin, float zMax) override
	{
		extents.push_back({xMin, xMax, yMin, yMax, zMin, zMax});
	}
	void SetFrameConstants() override
	{
		uploadsBefore.push_back(m_device.GetEvents(Host::DeviceCall::SetVertexConstants).size());
		rendersBefore.push_back(m_lists.renders);
	}
	std::vector<std::vector<float>> extents;
	std::vector<size_t> uploadsBefore;
	std::vector<int> rendersBefore;

private:
	const Host::RecordingGraphicsDevice& m_device;
	const FakeNodeLists& m_lists;
};

// Keeps every screenshot request a frame hands over.
class KeptCaptures final : public Vyn::IScreenCapture
{
public:
	void Capture(const Vyn::SScreenShotRequest& request) override { requests.push_back(request); }
	std::vector<Vyn::SScreenShotRequest> requests;
};

Host::PresentParameters Parameters() { return TestSupport::BackBuffer(1280, 720); }

Vyn::SDeviceCaps DefaultCaps() { return TestSupport::ScreenCaps(1280, 720); }

// A started render core on the recording device and a controller over it
// with fakes, rendering enabled, the loading screen down.
struct FakeClock final : Vyn::IFrameClock
{
	uint64_t NowMicroseconds() override { return now; }
	uint64_t now = 0;
};

struct FrameRig
{
	explicit FrameRig(const Vyn::SDeviceCaps& caps = DefaultCaps())
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, caps),
	      frames({.core = core,
	              .platform = platform,
	              .nodeLists = nodeLists,
	              .world = world,
	              .loadingScreen = loadingScreen,
	              .worldBounds = worldBounds,
	              .textures = textures,
	              .effects = effects,
	              .globals = globals,
	              .frameConstants = frameConstants,
	              .capture = capture,
	              .clock = &clock})
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		frames.Init();
		frames.PlatformStart();
		frames.SetLoadingScreenUp(false);
		device.ClearEvents();
	}

	// A build, then a draw.
	void Build()
	{
		frames.BeginBuild();
		frames.RenderWorld();
		frames.Submit();
	}
	void Draw()
	{
		frames.BeginFrame();
		frames.RenderFrame();
		frames.EndFrame();
	}

	size_t Count(DeviceCall call) const { return device.GetEvents(call).size(); }

	Host::VideoLog log;
	CollectMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary valueEffects;
	Vyn::CRenderValues values{valueEffects};
	Vyn::CRenderCore core;
	FakePlatform platform;
	FakeNodeLists nodeLists;
	FakeWorld world;
	FakeLoadingScreen loadingScreen;
	FakeWorldBounds worldBounds;
	CountingTextures textures;
	FakeEffects effects;
	FakeGlobals globals;
	FakeFrameConstants frameConstants{device, nodeLists};
	KeptCaptures capture;
	FakeClock clock;
	Vyn::CFrameController frames;
};

struct FrameFixture : ::testing::Test, FrameRig
{
};

TEST_F(FrameFixture, StartShowsTheLoadingScreenAndMakesTheControllerReady)
{
	EXPECT_EQ(loadingScreen.shown, "loadscrn 6");
	EXPECT_EQ(frames.GetState(), Vyn::CFrameController::EState::Ready);
	EXPECT_TRUE(frames.IsRenderingEnabled());
	// SetReady changes only a controller that has not started.
	frames.SetDrawing();
	frames.SetReady();
	EXPECT_EQ(frames.GetState(), Vyn::CFrameController::EState::Drawing);
}

// The start runs the script for the screen's shape, before the loading
// screen is shown.
TEST(FrameStart, RunsTheScriptOfTheScreensShape)
{
	for (const bool wide : {true, false})
	{
		SCOPED_TRACE(wide ? "wide" : "narrow");
		Vyn::SDeviceCaps caps = DefaultCaps();
		caps.wideScreen = wide;
		FrameRig rig(caps);
		EXPECT_EQ(rig.globals.scriptsRun, std::vector<uint32_t>{wide ? Vyn::CFrameController::kWideScreenScript
		                                                             : Vyn::CFrameController::kNarrowScreenScript});
		EXPECT_EQ(rig.loadingScreen.shown, "loadscrn 6");
	}
}

// Whether lists were drawn and whether the loading screen is up decide the
// scene, the clear and the present.
TEST_F(FrameFixture, SceneClearAndPresentFollowListsAndLoadingScreen)
{
	struct Case
	{
		bool submitted;
		bool loadingScreenUp;
		size_t scenes;
		size_t clears;
		bool present;
	};
	const Case cases[] = {
	    {false, false, 0, 0, false},
	    {true, false, 1, 0, true},
	    {false, true, 0, 1, true},
	    {true, true, 0, 1, true},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(testing::Message() << "submitted " << test.submitted << ", loading screen "
		                                << test.loadingScreenUp);
		device.ClearEvents();
		nodeLists.submitted = test.submitted;
		frames.SetLoadingScreenUp(test.loadingScreenUp);
		Draw();
		EXPECT_EQ(Count(DeviceCall::BeginScene), test.scenes);
		EXPECT_EQ(Count(DeviceCall::EndScene), test.scenes);
		ASSERT_EQ(Count(DeviceCall::Clear), test.clears);
		if (test.clears != 0)
		{
			const Host::DeviceEvent clear = device.GetEvents(DeviceCall::Clear)[0];
			EXPECT_EQ(clear.words[0], Host::kClearTarget | Host::kClearZBuffer | Host::kClearStencil);
			EXPECT_EQ(clear.words[1], 0x00000000u);
		}
		EXPECT_EQ(frames.TakePresentRequest(), test.present);
		EXPECT_FALSE(frames.TakePresentRequest());
		EXPECT_EQ(frames.AreListsDrawn(), test.submitted);
		EXPECT_EQ(loadingScreen.repaints > 0, test.loadingScreenUp);
		loadingScreen.repaints = 0;
	}
}

// The loading screen's clear names only the buffers the device has: a clear
// naming a stencil that a DF24 or DF16 depth texture lacks would be refused
// whole, leaving the frame uncleared.
TEST(FrameLoadingScreen, TheClearNamesOnlyTheBuffersTheDeviceHas)
{
	struct Case
	{
		uint32_t depthFormat;
		bool sm20Path;
		uint32_t flags;
	};
	const uint32_t all = Host::kClearTarget | Host::kClearZBuffer | Host::kClearStencil;
	const Case cases[] = {
	    {Host::kFormatD24S8, false, all},
	    {Host::kFormatDF24, false, Host::kClearTarget | Host::kClearZBuffer},
	    {Host::kFormatDF16, false, Host::kClearTarget | Host::kClearZBuffer},
	    {Host::kFormatDF24, true, all},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(testing::Message() << "depth format " << test.depthFormat << ", sm20 " << test.sm20Path);
		Vyn::SDeviceCaps caps = DefaultCaps();
		caps.depthTextureFormat = test.depthFormat;
		caps.sm20Path = test.sm20Path;
		FrameRig rig(caps);
		rig.frames.SetLoadingScreenUp(true);
		rig.Draw();
		const std::vector<Host::DeviceEvent> clears = rig.device.GetEvents(DeviceCall::Clear);
		ASSERT_EQ(clears.size(), 1u);
		EXPECT_EQ(clears[0].words[0], test.flags);
		EXPECT_TRUE(rig.messages.keys.empty()) << rig.messages.keys[0];
	}
}

TEST_F(FrameFixture, EveryFrameLeavesClampedSamplersAndTheUsualDepthTest)
{
	// What a pass might have left.
	for (uint32_t sampler = 0; sampler < Vyn::kShadowedSamplerCount; ++sampler)
	{
		core.SetSamplerState(sampler, Host::kSampAddressU, Host::kAddressWrap);
		core.SetSamplerState(sampler, Host::kSampAddressV, Host::kAddressWrap);
	}
	core.SetRenderState(Host::kRsZWriteEnable, 0);
	core.SetRenderState(Host::kRsZFunc, Host::kCmpGreater);
	core.SetTexture(3, device.CreateTexture({.width = 4, .height = 4}));

	nodeLists.submitted = true;
	Draw();
	for (uint32_t sampler = 0; sampler < Vyn::kShadowedSamplerCount; ++sampler)
	{
		EXPECT_EQ(device.GetSamplerState(sampler, Host::kSampAddressU), Host::kAddressClamp) << sampler;
		EXPECT_EQ(device.GetSamplerState(sampler, Host::kSampAddressV), Host::kAddressClamp) << sampler;
	}
	EXPECT_EQ(device.GetRenderState(Host::kRsZWriteEnable), 1u);
	EXPECT_EQ(device.GetRenderState(Host::kRsZFunc), static_cast<uint32_t>(Host::kCmpLessEqual));
	EXPECT_EQ(device.GetRenderState(Host::kRsFillMode), static_cast<uint32_t>(Host::kFillSolid));
	// Nothing stays bound for the next frame, on the device or in the caches.
	for (uint32_t stage = 0; stage < Host::kPixelSamplerCount; ++stage)
	{
		EXPECT_FALSE(device.GetTexture(stage)) << stage;
		EXPECT_FALSE(core.GetCachedTexture(stage)) << stage;
	}
	EXPECT_FALSE(device.GetStreamSource(0).buffer);
	EXPECT_FALSE(device.GetIndices());
	EXPECT_EQ(nodeLists.renders, 1);
	EXPECT_EQ(textures.refreshes, 1) << "the texture overrides step once per frame";
	// The platform's frame count: once at the begin, once at the end.
	EXPECT_EQ(platform.frames, 2);
}

TEST_F(FrameFixture, DisabledRenderingOnlyReturnsTheStateToReady)
{
	nodeLists.submitted = true;
	frames.SetLoadingScreenUp(true);
	frames.SetDrawing();
	frames.SetRenderingEnabled(false);
	Draw();
	EXPECT_EQ(frames.GetState(), Vyn::CFrameController::EState::Ready);
	EXPECT_TRUE(device.GetEvents().empty()) << Host::DescribeEvent(device.GetEvents()[0]);
	EXPECT_FALSE(frames.TakePresentRequest());
	EXPECT_FALSE(frames.AreListsDrawn());
	EXPECT_EQ(platform.frames, 0);
	EXPECT_EQ(textures.refreshes, 0);
	// The snapshot is still taken, so the next drawn frame is the newest.
	EXPECT_EQ(platform.takes, 1);
}

// The frame duration is the clock's time from one frame's begin to the next, whether or not the frame draws.
TEST_F(FrameFixture, TheFrameDurationIsMeasuredBetweenFrameBegins)
{
	EXPECT_EQ(frames.GetLastFrameMicroseconds(), 0u);
	clock.now = 5'000'000;
	Draw();
	EXPECT_EQ(frames.GetLastFrameMicroseconds(), 0u); // one frame: nothing to measure yet
	clock.now += 16'667;
	Draw();
	EXPECT_EQ(frames.GetLastFrameMicroseconds(), 16'667u);
	frames.SetRenderingEnabled(false);
	clock.now += 33'000;
	Draw();
	EXPECT_EQ(frames.GetLastFrameMicroseconds(), 33'000u);
	// A clock that steps back measures no negative frame.
	clock.now -= 1'000;
	Draw();
	EXPECT_EQ(frames.GetLastFrameMicroseconds(), 0u);
}

TEST_F(FrameFixture, EachBuildAdvancesTheBuildCopysFrameNumber)
{
	Build();
	Build();
	EXPECT_EQ(build.frameNumber, 2u);
	EXPECT_EQ(draw.frameNumber, 0u);
	frames.IncrementFrameCount();
	EXPECT_EQ(frames.GetFrameCount(), 1u);
}

TEST(FrameSwitches, ReadFromTheScriptGlobals)
{
	using namespace Vyn;
	struct Case
	{
		const char* what;
		std::map<uint32_t, int32_t> integers;
		bool instances, sceneMeshes, mainPrims, particles, endOfFrame;
	};
	const std::map<uint32_t, int32_t> everything = {{kSwitchInstances, 1},  {kSwitchSceneMeshes, 1},
	                                                {kSwitchWorldLists, 1}, {kSwitchMainPrims, 1},
	                                                {kSwitchParticles, 1},  {kSwitchEndOfFrame, 1}};
	auto with = [&](uint32_t name, int32_t value)
	{
		std::map<uint32_t, int32_t> integers = everything;
		integers[name] = value;
		return integers;
	};
	const Case cases[] = {
	    {"nothing set", {}, false, false, false, false, false},
	    {"everything on", everything, true, true, true, true, true},
	    {"world lists 0", with(kSwitchWorldLists, 0), false, false, true, true, true},
	    {"quiet at its default", with(kSwitchQuiet, -1), false, true, false, false, true},
	    {"end-of-frame 2", with(kSwitchEndOfFrame, 2), true, true, true, true, false},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.what);
		FakeGlobals globals;
		globals.integers = test.integers;
		globals.floats[kSwitchTextScale] = 0.5f;
		const SFrameSwitches switches = ReadFrameSwitches(globals);
		EXPECT_EQ(switches.instances, test.instances);
		EXPECT_EQ(switches.sceneMeshes, test.sceneMeshes);
		EXPECT_EQ(switches.mainPrims, test.mainPrims);
		EXPECT_EQ(switches.particles, test.particles);
		EXPECT_EQ(switches.endOfFrameFlag, test.endOfFrame);
		EXPECT_FLOAT_EQ(switches.textScale, 0.5f);
	}
}

TEST(WorldBounds, TheMatrixMapsTheBoxOntoTheUnitCube)
{
	const Mth::Matrix m = Vyn::MakeWorldBoundsMatrix();
	struct Case
	{
		Mth::Vector world;
		Mth::Vector unit;
	};
	// The box's y is inverted: y = 455.5 is its start (0), -455.5 its end.
	const Case cases[] = {
	    {{-373.5f, 455.5f, -13.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
	    {{537.5f, -455.5f, 45.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
	    {{82.0f, 0.0f, 16.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}},
	    {{537.5f, 455.5f, -13.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
	};
	for (const Case& test : cases)
	{
		float out[4];
		for (int column = 0; column < 4; ++column)
		{
			out[column] = 0.0f;
			for (int row = 0; row < 4; ++row)
				out[column] += test.world[row] * m[row][column];
		}
		for (int axis = 0; axis < 4; ++axis)
			EXPECT_NEAR(out[axis], test.unit[axis], 1e-5f) << "axis " << axis << " of " << test.world[0];
	}
	EXPECT_LT(m[1][1], 0.0f);
}

TEST_F(FrameFixture, DrawnListsSetTheWorldBoundsConstantsAndTexture)
{
	const Host::TextureHandle boundsTexture = device.CreateTexture({.width = 4, .height = 4});
	worldBounds.texture = boundsTexture;
	nodeLists.submitted = true;
	frames.BeginFrame();
	frames.RenderFrame();
	float constants[16] = {};
	ASSERT_TRUE(device.GetVertexShaderConstantF(Vyn::kWorldBoundsConstant, constants));
	const Mth::Matrix expected = Vyn::MakeWorldBoundsMatrix();
	for (int i = 0; i < 16; ++i)
		EXPECT_FLOAT_EQ(constants[i], expected[i / 4][i % 4]) << "c" << Vyn::kWorldBoundsConstant + i / 4;
	TestSupport::ExpectNear(draw.worldBounds, expected);
	EXPECT_EQ(device.GetTexture(Vyn::kWorldBoundsStage), boundsTexture);

	// Without the object the constants are still set and stage 13 is left.
	device.ClearEvents();
	worldBounds.texture = {};
	core.SetTexture(Vyn::kWorldBoundsStage, {});
	nodeLists.submitted = true;
	frames.EndFrame();
	frames.BeginFrame();
	frames.RenderFrame();
	EXPECT_EQ(Count(DeviceCall::SetVertexConstants), 1u);
	EXPECT_FALSE(device.GetTexture(Vyn::kWorldBoundsStage));
}

TEST_F(FrameFixture, DrawnListsUploadTheFrameConstantsAfterTheBoundsAndBeforeTheLists)
{
	// A frame without lists uploads nothing.
	frames.BeginFrame();
	frames.RenderFrame();
	frames.EndFrame();
	EXPECT_TRUE(frameConstants.uploadsBefore.empty());

	nodeLists.submitted = true;
	device.ClearEvents();
	frames.BeginFrame();
	frames.RenderFrame();
	frames.EndFrame();
	EXPECT_EQ(frameConstants.uploadsBefore, std::vector<size_t>{1}) << "after the world-bounds constants";
	EXPECT_EQ(frameConstants.rendersBefore, std::vector<int>{0}) << "before the lists are drawn";
	EXPECT_EQ(nodeLists.renders, 1);
	EXPECT_TRUE(frameConstants.extents.empty()) << "the world-bounds object is not known";

	// Once the object is known the bounds matrix is set from the box, once.
	worldBounds.texture = device.CreateTexture({.width = 4, .height = 4});
	for (int frame = 0; frame < 2; ++frame)
	{
		nodeLists.submitted = true;
		Draw();
	}
	const std::vector<float> box = {-373.5f, 537.5f, 455.5f, -455.5f, -13.0f, 45.0f};
	EXPECT_EQ(frameConstants.extents, std::vector<std::vector<float>>{box});
	EXPECT_EQ(frameConstants.rendersBefore, (std::vector<int>{0, 1, 2}));
}

// The main loop's end of a frame: the present it asks for, and the controller told once it is shown.
void PresentIfAsked(Vyn::CFrameController& frames)
{
	if (frames.TakePresentRequest())
		frames.FramePresented();
}

TEST_F(FrameFixture, AScreenshotOfABuildIsHandedOverOnceWhenItsDrawnFrameIsPresented)
{
	const Host::TextureHandle texture = device.CreateTexture({.width = 4, .height = 4});
	// Of two requests in one build the second wins; the draw before the
	// build's submission writes nothing.
	frames.RequestScreenShot("first", 0, {});
	frames.RequestScreenShot("second", 1, texture);
	nodeLists.submitted = true;
	Draw();
	PresentIfAsked(frames);
	EXPECT_TRUE(capture.requests.empty());
	Build();
	Draw();
	// The drawn frame is not shown yet: what a capture would read now is the frame before it.
	EXPECT_TRUE(capture.requests.empty()) << "handed over before its present";
	PresentIfAsked(frames);
	ASSERT_EQ(capture.requests.size(), 1u);
	EXPECT_STREQ(capture.requests[0].name, "second");
	EXPECT_EQ(capture.requests[0].mode, 1u);
	EXPECT_EQ(capture.requests[0].texture, texture);
	Build();
	Draw();
	PresentIfAsked(frames);
	EXPECT_EQ(capture.requests.size(), 1u) << "written once";

	// A frame that draws nothing keeps the request for the next one that
	// does (here the loading screen's).
	frames.RequestScreenShot("waiting", 0, {});
	frames.SubmitScreenShot();
	Draw();
	PresentIfAsked(frames);
	EXPECT_EQ(capture.requests.size(), 1u);
	frames.SetLoadingScreenUp(true);
	Draw();
	PresentIfAsked(frames);
	ASSERT_EQ(capture.requests.size(), 2u);
	EXPECT_STREQ(capture.requests[1].name, "waiting");
	EXPECT_FALSE(capture.requests[1].texture);

	// A name of 127 characters is taken whole; a longer one is refused
	// (said), never cut into another file's name.
	EXPECT_TRUE(frames.RequestScreenShot(std::string(127, 'n'), 0, {}));
	Build();
	Draw();
	PresentIfAsked(frames);
	ASSERT_EQ(capture.requests.size(), 3u);
	EXPECT_EQ(std::string(capture.requests[2].name), std::string(127, 'n'));
	LogTest::CLogCapture log;
	EXPECT_FALSE(frames.RequestScreenShot(std::string(200, 'n'), 0, {}));
	Build();
	Draw();
	PresentIfAsked(frames);
	EXPECT_EQ(capture.requests.size(), 3u);
	EXPECT_TRUE(log.Contains("the name is longer than 127 characters")) << log.Text();
}

// A frame whose drawing is skipped takes and ends its lists and is presented like any other, but draws neither
// the lists nor the 2D list.
TEST_F(FrameFixture, ASkippedDrawTakesItsListsAndIsPresentedWithoutDrawingThem)
{
	frames.SetDrawSkipped(true);
	nodeLists.submitted = true;
	Draw();
	EXPECT_EQ(nodeLists.renders, 0);
	EXPECT_TRUE(frames.AreListsDrawn()) << "the lists were taken";
	EXPECT_TRUE(frames.TakePresentRequest());
	frames.SetDrawSkipped(false);
	nodeLists.submitted = true;
	Draw();
	EXPECT_EQ(nodeLists.renders, 1);
	EXPECT_TRUE(frames.TakePresentRequest());
}

TEST(MaterialLibrary, TheReloadsFileName)
{
	struct Case
	{
		const char* scriptName;
		uint32_t depthFormat;
		bool sm20Path;
		const char* expected;
	};
	const uint32_t other = Host::kFormatD24S8 + 1;
	const Case cases[] = {
	    {"", Host::kFormatD24S8, false, "fxfiles\\MaterialLibraryNvidia.bin.xen"},
	    {"", other, false, "fxfiles\\MaterialLibraryAti.bin.xen"},
	    {"", Host::kFormatD24S8, true, "fxfiles\\MaterialLibrary_SM20.bin.xen"},
	    {"", other, true, "fxfiles\\MaterialLibrary_SM20.bin.xen"},
	    {"fxfiles\\Mine.bin.xen", other, true, "fxfiles\\Mine.bin.xen"},
	};
	for (const Case& test : cases)
		EXPECT_EQ(Vyn::MaterialLibraryFileName(test.scriptName, test.depthFormat, test.sm20Path), test.expected)
		    << "\"" << test.scriptName << "\", format " << test.depthFormat << ", sm20 " << test.sm20Path;
}

// A reload asked for is carried out at the end of the next drawn frame, once,
// from the file the script global and the device choose, with the submitted
// lists forgotten.
TEST_F(FrameFixture, AReloadLoadsTheLibraryAtTheNextFramesEnd)
{
	globals.strings[Vyn::kMaterialLibraryGlobal] = "";
	frames.RequestEffectLibraryReload();
	Draw();
	EXPECT_TRUE(effects.loads.empty()) << "loaded before a build saw the request";
	Build();
	Draw();
	ASSERT_EQ(effects.loads, std::vector<std::string>{"fxfiles\\MaterialLibraryNvidia.bin.xen"});
	EXPECT_EQ(nodeLists.clears, 1);
	EXPECT_TRUE(frames.IsRenderingEnabled());
	EXPECT_TRUE(frames.IsFrameDone());
	Build();
	Draw();
	EXPECT_EQ(effects.loads.size(), 1u);
	EXPECT_EQ(nodeLists.clears, 1);
}

TEST(FrameNullServices, SayOnceAndRefuse)
{
	LogTest::CLogCapture capture;
	Vyn::CNullNodeLists nodeLists;
	nodeLists.Submit();
	EXPECT_FALSE(nodeLists.TakeSubmitted());
	Vyn::CNullWorldBounds worldBounds;
	Host::TextureHandle texture;
	EXPECT_FALSE(worldBounds.Find(texture));
	Vyn::CNullEffectLibrary effects;
	EXPECT_FALSE(effects.Load("fxfiles\\MaterialLibraryNvidia.bin.xen"));
	const std::string text = capture.Text();
	const std::string said = "node lists: not built in this version";
	EXPECT_NE(text.find(said), std::string::npos) << text;
	EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos) << "said twice:\n" << text;
	EXPECT_TRUE(capture.Contains("world-bounds object: not built in this version")) << capture.Text();
	EXPECT_TRUE(capture.Contains("material library: not built in this version")) << capture.Text();
}

} // namespace FrameControllerTests
