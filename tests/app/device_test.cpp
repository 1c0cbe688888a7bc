/*
 * Drives the platform's window and graphics device code against a recording video system and
 * checks the settings it reads, the globals it publishes and the order of its calls. The recorded
 * window and device, the fake render core and the services write to one shared log, so a test can
 * compare a sequence across them as a list of lines. A typical test opens the device, clears the
 * log, sets a frame renderer and makes the device lost. It then calls the recovery directly or
 * runs passes of the task manager, and compares the filtered log.
 */
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/device.h"
#include "app/render_core_frames.h"
#include "app/task_manager.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "recording_services.h"
#include "render/core/gamma.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render_device_fixture.h"
#include "wyt/wyt.h"

namespace DeviceTests
{

using AppTest::Log;

// The render core's side of the frame, logging into the shared log.
class RecordingRenderer final : public Sys::IFrameRenderer
{
public:
	// Keeps a reference, so the log must outlive the renderer; the tests pass the fixture's log,
	// which does.
	explicit RecordingRenderer(Log& log) : m_log(log) {}
	void BeginFrame() override { m_log.push_back("core.begin"); }
	void RenderFrame() override { m_log.push_back("core.render"); }
	void EndFrame() override
	{
		m_log.push_back("core.end");
		// Ending a frame is what asks for a present. A pass that skips the draw half never gets
		// here, so it presents nothing either.
		m_present = true;
	}
	void UpdateMovies() override { m_log.push_back("core.movies"); }
	// Reading the request also clears it, so one drawn frame gives at most one present. Without
	// the reset, a pass that skips its draw would present the previous frame again.
	bool PresentRequested() override
	{
		const bool present = m_present;
		m_present = false;
		return present;
	}
	void BuildWorld() override { m_log.push_back("core.world"); }
	void UpdateScene() override { m_log.push_back("core.scene"); }
	void SubmitNodeLists() override { m_log.push_back("core.submit"); }
	void ReleaseDeviceObjects() override { m_log.push_back("core.release"); }
	void ReleaseSurfaces() override { m_log.push_back("core.releasesurfaces"); }
	void RestoreSurfaces() override { m_log.push_back("core.restore"); }
	void RecreateDeviceObjects() override { m_log.push_back("core.recreate"); }

private:
	Log& m_log;
	bool m_present = false;
};

// The platform library's default window procedure as these tests need it: a
// close becomes a quit event of the window.
Host::IVideoWindow* sQuitWindow = nullptr;

// The procedure is a plain function pointer that ignores its first argument, so it finds the
// window through sQuitWindow. While that is null, before Init has run or after the fixture is
// gone, a close is dropped. Every message is answered with 0.
intptr_t CloseToQuit(void*, unsigned message, uintptr_t, intptr_t)
{
	if (message == Talvo::Win::WindowMessageClose && sQuitWindow != nullptr)
	{
		Host::WindowEvent quit;
		quit.type = Host::WindowEventType::Quit;
		sQuitWindow->PostEvent(quit);
	}
	return 0;
}

struct DeviceFixture : ::testing::Test
{
	// Members are built in the order of their declaration, not of this list: rec comes first
	// because video and services are made from it, and platform comes last because it needs
	// services, counter and options. Destruction runs the other way, so platform goes while the
	// things it was given still exist. Keep that order when adding a member.
	DeviceFixture() : video(rec.log), services(rec.services), counter(6'000'000), platform(services, counter, options)
	{
		// The link runs both ways: platform is built from services, and services points back at
		// platform. A Tsk::Manager made from services later reaches the device through this
		// pointer.
		services.device = &platform;
		// The starting settings: a 1280 x 720 window. A test that needs others must change them
		// before it calls Init, because they are read while the device is being made.
		config.values = {{"Video.Width", 1280},          {"Video.Height", 720}, {"Debugging.FullScreen", 0},
		                 {"Options.GraphicsQuality", 0}, {"Options.Crowd", 1},  {"Options.Physics", 1}};
	}
	// The pointer is static and would outlast the window; clearing it keeps a close in the next
	// test from posting to a window that is gone.
	~DeviceFixture() override { sQuitWindow = nullptr; }

	// Leaves the log as it is and hands the error back, so that a test can check the start-up
	// lines themselves. Tests that only need a running device use InitOrFail.
	bool Init(std::string& error)
	{
		Sys::DeviceSetup setup;
		setup.video = &video;
		setup.config = &config;
		setup.title = "Zub Test";
		setup.defaultWindowProc = &CloseToQuit;
		const bool made = platform.InitializeDevice(setup, error);
		// The window exists only once InitializeDevice has opened it, so the quit target cannot be
		// set earlier.
		sQuitWindow = video.window;
		return made;
	}

	// Clears the start-up lines, so a later comparison sees just what the test caused. It returns
	// void because ASSERT_TRUE can only be used in such a function.
	void InitOrFail()
	{
		std::string error;
		ASSERT_TRUE(Init(error)) << error;
		rec.log.clear();
	}

	// The log lines of the device and the render core, the sleeps and the
	// present hook.
	std::vector<std::string> DeviceLines() const
	{
		std::vector<std::string> lines;
		for (const std::string& line : rec.log)
		{
			for (const char* prefix : {"device.", "backbuffer.", "core.", "sleep", "presenthook"})
			{
				// rfind with position 0 looks at the start of the line alone, so this is a prefix
				// test: "sleep 200" matches "sleep", while "window.open 1280x720 windowed" matches
				// none. The order of the log is kept.
				if (line.rfind(prefix, 0) == 0)
				{
					lines.push_back(line);
					break;
				}
			}
		}
		return lines;
	}

	AppTest::Recorder rec;
	Host::RecordingVideoSystem video;
	App::MemoryConfigStore config;
	Sys::GraphicsOptions options;
	App::Services services;
	Host::ManualCounter counter;
	Sys::CPlatform platform;
};

TEST_F(DeviceFixture, WindowAndDeviceFromTheSettings)
{
	// Set before Init, and different from each other, so that a type and a quality swapped on
	// their way to the present parameters would show.
	config.values["Video.MultiSampleType"] = 4;
	config.values["Video.MultiSampleQuality"] = 1;
	std::string error;
	ASSERT_TRUE(Init(error)) << error;
	// Compares the whole log and not DeviceLines(), so the window's steps count too: it is opened
	// before the device is created, and shown and focused only after the back buffer has been
	// fetched.
	EXPECT_EQ(rec.log, (Log{"window.open 1280x720 windowed", "device.create 1280x720", "backbuffer.get", "window.show",
	                        "window.focus", "vsconstant 154"}));

	ASSERT_NE(video.window, nullptr);
	EXPECT_EQ(video.window->title, "Zub Test");
	EXPECT_EQ(video.window->multiSampleType, 4u);
	const Host::PresentParameters& parameters = video.device->GetPresentParameters();
	EXPECT_EQ(parameters.backBufferWidth, 1280u);
	EXPECT_EQ(parameters.backBufferHeight, 720u);
	EXPECT_EQ(parameters.backBufferFormat, Host::kFormatX8R8G8B8);
	EXPECT_EQ(parameters.backBufferCount, 1u);
	EXPECT_EQ(parameters.multiSampleType, 4u);
	EXPECT_EQ(parameters.multiSampleQuality, 1u);
	EXPECT_EQ(parameters.swapEffect, Host::kSwapEffectDiscard);
	EXPECT_EQ(parameters.window, video.window);
	EXPECT_TRUE(parameters.windowed);
	EXPECT_FALSE(parameters.enableAutoDepthStencil);
	EXPECT_EQ(parameters.fullScreenRefreshRate, 0u);
	EXPECT_EQ(parameters.presentationInterval, Host::kPresentIntervalOne);

	float screen[4];
	// The constant holds width, height, 2 / width and 2 / height. For 1280 x 720 the last two are
	// 0.0015625 and about 0.0027778, the size of one pixel where the screen spans -1 to 1.
	ASSERT_TRUE(video.device->GetVertexShaderConstantF(Sys::CPlatform::kScreenConstant, screen));
	EXPECT_FLOAT_EQ(screen[0], 1280.0f);
	EXPECT_FLOAT_EQ(screen[1], 720.0f);
	EXPECT_FLOAT_EQ(screen[2], 2.0f / 1280.0f);
	EXPECT_FLOAT_EQ(screen[3], 2.0f / 720.0f);
	EXPECT_FLOAT_EQ(platform.GetScreenWidth(), 1280.0f);
	EXPECT_FLOAT_EQ(platform.GetScreenHeight(), 720.0f);
	EXPECT_TRUE(platform.GetLayout2D().wide);

	const Sys::EngineGlobals& live = platform.GetExchange().Live();
	EXPECT_EQ(live.device, video.device);
	EXPECT_EQ(live.window, video.window);
	EXPECT_TRUE(live.backBuffer);
	EXPECT_EQ(live.backBuffer, video.device->GetRenderTarget(0)) << "the platform holds the back buffer";
	EXPECT_EQ(live.depthFormat, Host::kFormatDF24);
	EXPECT_EQ(live.shaderModel2, 0);
	EXPECT_EQ(live.reducedQuality, 0);
	// Opening the device fills both the live block and the build copy but hands nothing over. The
	// recovery test below sees IsReady become true.
	EXPECT_FALSE(platform.GetExchange().IsReady());
	EXPECT_EQ(platform.GetExchange().Build().device, video.device);
	EXPECT_EQ(options.currentWidth, 1280);
	EXPECT_EQ(options.defaultWidth, 1280);
}

// The engine's start sets the gamma ramp to the set-up's values, which are the ramp's own reference: the device shows
// every frame as drawn, and the scripts read the set-up's values back.
TEST_F(DeviceFixture, EngineStartSetsTheGammaRampAtItsReference)
{
	// The set-up is written out here because Init calls InitializeDevice, while the gamma ramp is
	// set on the way through InitializeEngine.
	Sys::DeviceSetup setup;
	setup.video = &video;
	setup.config = &config;
	setup.defaultWindowProc = &CloseToQuit;
	std::string error;
	ASSERT_TRUE(platform.InitializeEngine(setup, error)) << error;
	sQuitWindow = video.window;
	EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "device.gamma"), rec.log.end());
	float factors[4] = {};
	video.device->GetGamma(factors);
	// The ramp factor and the scripts' value are two scales for the same state: a factor of 1 on
	// each channel reads back below as 0.14, 0.13 and 0.12.
	EXPECT_FLOAT_EQ(factors[0], 1.0f);
	EXPECT_FLOAT_EQ(factors[1], 1.0f);
	EXPECT_FLOAT_EQ(factors[2], 1.0f);
	const std::array<float, 3> values = VynXenon::GetGamma(*video.device);
	EXPECT_NEAR(values[0], 0.14f, 1e-6f);
	EXPECT_NEAR(values[1], 0.13f, 1e-6f);
	EXPECT_NEAR(values[2], 0.12f, 1e-6f);
}

// The game opens in a window unless the settings ask for full screen (which runs at 60 Hz); a missing setting is
// written back as a window.
TEST_F(DeviceFixture, WindowedByDefaultFullScreenAt60HzWhenTheSettingsSaySo)
{
	config.values.erase("Debugging.FullScreen");
	// Must come before InitOrFail, which is when the card's version is read.
	video.pixelShaderVersion = Host::PixelShaderVersion(2, 0);
	InitOrFail();
	const Host::PresentParameters& windowed = video.device->GetPresentParameters();
	EXPECT_TRUE(windowed.windowed);
	EXPECT_FALSE(video.window->fullScreen);
	EXPECT_EQ(config.values["Debugging.FullScreen"], 0);
	EXPECT_EQ(platform.GetExchange().Live().shaderModel2, 1);
	// Options.GraphicsQuality is still 0, with which the first test gets a reducedQuality of 0;
	// here the shader model 2 card turns it on.
	EXPECT_EQ(platform.GetExchange().Live().reducedQuality, 1);

	// A second platform, as the fixture's own has already opened its window. Both share video,
	// whose window and device members point to the ones opened last, so the checks below read the
	// full-screen pair.
	Sys::GraphicsOptions fullOptions;
	Sys::CPlatform fullPlatform(services, counter, fullOptions);
	config.values["Debugging.FullScreen"] = 1;
	Sys::DeviceSetup setup;
	setup.video = &video;
	setup.config = &config;
	setup.title = "Zub Test";
	setup.defaultWindowProc = &CloseToQuit;
	std::string error;
	ASSERT_TRUE(fullPlatform.InitializeDevice(setup, error)) << error;
	sQuitWindow = video.window;
	const Host::PresentParameters& full = video.device->GetPresentParameters();
	EXPECT_FALSE(full.windowed);
	EXPECT_EQ(full.fullScreenRefreshRate, 60u);
	EXPECT_TRUE(video.window->fullScreen);
}

TEST_F(DeviceFixture, NoWindowOrDeviceResetsTheVideoSizeAndSaysWhy)
{
	struct Case
	{
		const char* what;
		bool failWindow;
		bool failDevice;
		const char* reason;
	};
	const Case cases[] = {
	    {"no window", true, false, "the game window cannot be opened: no window (scripted)"},
	    {"no device", false, true, "the graphics device cannot be created: no device (scripted)"},
	};
	// Each case gets its own options and platform, so nothing left by the first failure can help
	// or hide the second.
	for (const Case& c : cases)
	{
		Sys::GraphicsOptions caseOptions;
		Sys::CPlatform casePlatform(services, counter, caseOptions);
		// Both switches are set in each round, which also turns the first case's window failure
		// off again for the second.
		video.failWindow = c.failWindow;
		video.failDevice = c.failDevice;
		// The size has to differ from the 1280 x 720 it falls back to, or the reset could not be
		// seen.
		config.values["Video.Width"] = 1600;
		config.values["Video.Height"] = 900;
		config.writes.clear();
		Sys::DeviceSetup setup;
		setup.video = &video;
		setup.config = &config;
		std::string error;
		EXPECT_FALSE(casePlatform.InitializeDevice(setup, error)) << c.what;
		EXPECT_EQ(error, std::string(c.reason) + " (the video size is set back to 1280 x 720 for the next start)")
		    << c.what;
		EXPECT_EQ(config.values["Video.Width"], 1280) << c.what;
		EXPECT_EQ(config.values["Video.Height"], 720) << c.what;
		EXPECT_EQ(config.writes, (std::vector<std::string>{"Video.Width=1280", "Video.Height=720"})) << c.what;
		EXPECT_EQ(casePlatform.GetDevice(), nullptr) << c.what;
		// In the "no device" case the window had already been opened when the device failed, so
		// this also checks that the platform let go of it.
		EXPECT_EQ(casePlatform.GetWindow(), nullptr) << c.what;
		EXPECT_FALSE(casePlatform.PumpMessages()) << c.what;
	}
}

TEST_F(DeviceFixture, LostDeviceRecoversInOrderAndSkipsOneDraw)
{
	InitOrFail();
	RecordingRenderer renderer(rec.log);
	platform.SetFrameRenderer(&renderer);
	Tsk::Manager manager(services);

	// Lost for three tests (the loop's and the recovery's of pass 1, the
	// loop's of pass 2), then resettable.
	video.device->Lose(3);
	for (int pass = 0; pass < 4; ++pass)
		ASSERT_EQ(manager.RunPass(), Tsk::Manager::PassEnd::Continue);

	// Passes 1 and 2 have no core.world, core.scene or core.submit, as a pass that finds the
	// device lost goes to the recovery alone. In pass 2 all three releases come before the reset,
	// because a Direct3D 9 style reset fails while such surfaces are held. Pass 3 builds and
	// submits the scene but ends no frame, so RecordingRenderer asks for no present.
	EXPECT_EQ(DeviceLines(), (std::vector<std::string>{
	                             // pass 1: lost, not resettable yet
	                             "device.test lost",
	                             "device.test lost",
	                             "sleep 200",
	                             // pass 2: resettable
	                             "device.test lost",
	                             "device.test notreset",
	                             "core.release",
	                             "backbuffer.release",
	                             "core.releasesurfaces",
	                             "device.reset ok 1280x720",
	                             "backbuffer.get",
	                             "core.restore",
	                             "core.recreate",
	                             // pass 3: the draw half is skipped once
	                             "device.test ok",
	                             "core.world",
	                             "core.scene",
	                             "core.submit",
	                             // pass 4: drawn and presented again
	                             "device.test ok",
	                             "core.begin",
	                             "core.render",
	                             "core.end",
	                             "core.movies",
	                             "core.world",
	                             "core.scene",
	                             "core.submit",
	                             "device.present",
	                             "presenthook",
	                         }));
}

TEST_F(DeviceFixture, RecoveryHandsTheNewBackBufferOver)
{
	InitOrFail();
	RecordingRenderer renderer(rec.log);
	platform.SetFrameRenderer(&renderer);
	Sys::CEngineGlobalsExchange& exchange = platform.GetExchange();
	// Written to the build copy alone; finding 41 in the live block afterwards proves that the
	// recovery copied one to the other.
	exchange.Build().frameCounter = 41;
	// A copy of the handle, since the recovery replaces the one in the live block.
	const Host::SurfaceHandle lostBackBuffer = exchange.Live().backBuffer;
	// With 0 the device never answers "lost": its first test already says it can be reset, so a
	// single RecoverLostDevice call goes all the way through.
	video.device->Lose(0);
	platform.RecoverLostDevice();

	// Exactly one reference: the old back buffer was released and the new one fetched once. One
	// held too many would stand in the way of the next reset.
	EXPECT_EQ(video.device->GetBackBufferReferences(), 1);
	EXPECT_TRUE(exchange.IsReady());
	const Sys::EngineGlobals handOver = exchange.GetHandOver();
	EXPECT_TRUE(handOver.backBuffer);
	EXPECT_EQ(handOver.backBuffer, video.device->GetRenderTarget(0)) << "the new back buffer";
	EXPECT_NE(handOver.backBuffer, lostBackBuffer) << "the handle of the one before the reset is stale";
	EXPECT_EQ(handOver.backBuffer, exchange.Live().backBuffer);
	EXPECT_EQ(exchange.Build().backBuffer, exchange.Live().backBuffer);
	EXPECT_EQ(exchange.Live().frameCounter, 41u) << "the live block came from the build copy";
	// Taking the flag clears it, so one recovery costs one draw.
	EXPECT_TRUE(platform.TakeSkipDraw());
	EXPECT_FALSE(platform.TakeSkipDraw());
}

TEST_F(DeviceFixture, RecoveryGivesTheRenderCoreItsTargetsAndAShadowEqualToTheDevice)
{
	// Uses the real render core in place of RecordingRenderer, so the restored targets and states
	// themselves can be checked and not just the order of calls.
	InitOrFail();
	Host::RecordingGraphicsDevice& device = *video.device;
	Sys::CEngineGlobalsExchange& exchange = platform.GetExchange();
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values(effects);
	Vyn::SDeviceCaps caps;
	caps.width = 1280;
	caps.height = 720;
	caps.depthTextureFormat = Host::kFormatDF24;
	Vyn::CRenderCore core(
	    {.device = device, .build = exchange.Build().render, .draw = exchange.Live().render, .values = values}, caps);
	// The core was given the render parts of both the build copy and the live block by reference,
	// so what is set up here lands in the exchange that the recovery later copies and hands over.
	core.CreateEngineTargets();
	core.InitRenderGlobals(10000.0f);
	core.SetDeviceStateDefaults();
	exchange.BeginBuild();
	Vyn::CNullNodeLists nodeLists;
	Vyn::CNullWorldBuild world;
	Vyn::CNullLoadingScreen loadingScreen;
	Vyn::CNullWorldBounds worldBounds;
	Vyn::CScriptGlobals globals;
	TestSupport::NoFrameConstants frameConstants;
	TestSupport::NoScreenCapture capture;
	std::unique_ptr<Vyn::CTextureSystem> noTextures;
	App::CFrameTextures textures(noTextures);
	Vyn::CRenderTargetSets targetSets;
	Vyn::CRenderTargetSet viewportTargets({device, core.GetTargets(), core.GetCaps()});
	targetSets.Register(viewportTargets);
	viewportTargets.Create(640, 360, 0, Vyn::kTargetAlphaColor);
	App::CRenderCoreFrames frames(platform, core,
	                              {.nodeLists = nodeLists,
	                               .world = world,
	                               .loadingScreen = loadingScreen,
	                               .worldBounds = worldBounds,
	                               .textures = textures,
	                               .effects = effects,
	                               .globals = globals,
	                               .frameConstants = frameConstants,
	                               .capture = capture,
	                               .targetSets = targetSets,
	                               .overrides = textures});
	platform.SetFrameRenderer(&frames);
	// A state the defaults never set, changed before the loss.
	core.SetRenderState(Host::kRsStencilEnable, 1);
	const Host::TextureHandle white = core.GetTargets().white;

	device.Lose(0);
	platform.RecoverLostDevice();
	// The reset went through: the targets were let go of before it.
	EXPECT_EQ(device.TestCooperativeLevel(), Host::DeviceResult::Ok);
	EXPECT_TRUE(core.GetTargets().mainColor.surface);
	EXPECT_EQ(device.GetDepthStencilSurface(), core.GetTargets().mainDepth.surface);
	EXPECT_EQ(core.GetTargets().white, white) << "managed: kept";
	EXPECT_TRUE(viewportTargets.GetSurface(Vyn::kBufferColor)) << "the render-target set was made again";
	// The set shares the core's main depth surface, so after the reset it must give out the new
	// one and not the handle it had before.
	EXPECT_EQ(viewportTargets.GetSurface(Vyn::kBufferDepth), core.GetTargets().mainDepth.surface);
	// Compares every state, not only those the defaults set. A reset returns the device to its own
	// defaults, so the stencil switch raised to 1 above would differ here if the shadow kept it
	// and the device did not.
	for (uint32_t state = 0; state < Host::kRenderStateCount; ++state)
		EXPECT_EQ(core.GetShadow().renderStates[state], device.GetRenderState(state)) << "render state " << state;
	for (uint32_t sampler = 0; sampler < Vyn::kShadowedSamplerCount; ++sampler)
		for (uint32_t state = 0; state < Host::kSamplerStateCount; ++state)
			EXPECT_EQ(core.GetShadow().samplerStates[sampler][state], device.GetSamplerState(sampler, state));
	// The render globals were restored from the build copy and handed over.
	EXPECT_FLOAT_EQ(exchange.Live().render.startupFar, 10000.0f);
	EXPECT_FLOAT_EQ(exchange.GetHandOver().render.startupFar, 10000.0f);
	// The renderer is a local of this test and the platform belongs to the fixture, which lives
	// longer, so the pointer is taken back first.
	platform.SetFrameRenderer(nullptr);
}

TEST_F(DeviceFixture, FailedResetLeavesEverythingReleasedUntilTheNextPass)
{
	InitOrFail();
	RecordingRenderer renderer(rec.log);
	platform.SetFrameRenderer(&renderer);
	video.device->Lose(0);
	// One reset fails and the next succeeds, which gives the two calls below their different
	// endings.
	video.device->failResets = 1;
	platform.RecoverLostDevice();
	EXPECT_EQ(DeviceLines(),
	          (std::vector<std::string>{"device.test notreset", "core.release", "backbuffer.release",
	                                    "core.releasesurfaces", "device.reset failed 1280x720", "sleep 200"}));
	EXPECT_FALSE(platform.GetExchange().Live().backBuffer);
	// Only a reset that worked asks for a skipped draw.
	EXPECT_FALSE(platform.TakeSkipDraw());

	rec.log.clear();
	platform.RecoverLostDevice();
	// There is no second "backbuffer.release", as the handle was already empty, but both of the
	// core's release calls come again. A frame renderer must therefore accept being released twice
	// with no restore in between.
	EXPECT_EQ(DeviceLines(), (std::vector<std::string>{"device.test notreset", "core.release", "core.releasesurfaces",
	                                                   "device.reset ok 1280x720", "backbuffer.get", "core.restore",
	                                                   "core.recreate"}));
	EXPECT_TRUE(platform.TakeSkipDraw());
}

TEST_F(DeviceFixture, LostAtPresentRecoversAtOnce)
{
	InitOrFail();
	RecordingRenderer renderer(rec.log);
	platform.SetFrameRenderer(&renderer);
	Tsk::Manager manager(services);
	video.device->loseAtPresent = true;
	ASSERT_EQ(manager.RunPass(), Tsk::Manager::PassEnd::Continue);
	ASSERT_EQ(manager.RunPass(), Tsk::Manager::PassEnd::Continue);
	// The loss shows up in the present of pass 1, and the recovery follows in that same pass,
	// after the present hook and without a sleep, since the device can be reset at once. Pass 2
	// then finds the device well and leaves out just the draw half.
	EXPECT_EQ(DeviceLines(),
	          (std::vector<std::string>{"device.test ok",     "core.begin",           "core.render",
	                                    "core.end",           "core.movies",          "core.world",
	                                    "core.scene",         "core.submit",          "device.present",
	                                    "presenthook",        "device.test notreset", "core.release",
	                                    "backbuffer.release", "core.releasesurfaces", "device.reset ok 1280x720",
	                                    "backbuffer.get",     "core.restore",         "core.recreate",
	                                    "device.test ok",     "core.world",           "core.scene",
	                                    "core.submit"}));
}

TEST_F(DeviceFixture, TheDevicesRefusalsAreLoggedOncePerKind)
{
	InitOrFail();
	LogTest::CLogCapture capture;
	Host::IGraphicsDevice& device = *platform.GetDevice();
	device.SetRenderState(Host::kRenderStateCount, 1);
	// The same kind of refusal with another number, 211 after 210: it adds no line, so three bad
	// calls leave two lines in the log.
	device.SetRenderState(Host::kRenderStateCount + 1, 1);
	device.SetTexture(16, {});
	std::vector<std::string> lines;
	for (const LogTest::SCapturedLine& line : capture.Lines())
		lines.push_back(line.text);
	EXPECT_EQ(lines, (std::vector<std::string>{"Zub: graphics device: SetRenderState: no render state 210\n",
	                                           "Zub: graphics device: SetTexture: no sampler 16\n"}));
}

TEST_F(DeviceFixture, PassLimitEndsTheLoopThroughTheNormalExit)
{
	InitOrFail();
	// MainLoop returns only when the program is to end; the limit brings that about after three
	// passes.
	platform.GetWindow()->SetPassLimit(3);
	Tsk::Manager manager(services);
	EXPECT_EQ(manager.MainLoop(), Tsk::Manager::PassEnd::Exited);
	// One present per pass, although this test sets no frame renderer.
	EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "device.present"), 3);
	// The exit line is the very last, so the shutdown line looked for below was written before it.
	EXPECT_EQ(rec.log.back(), "exit 0");
	EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "ads.shutdown"), rec.log.end());
}

} // namespace DeviceTests
