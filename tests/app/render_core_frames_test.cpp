// The platform's frame halves over the render core's frame controller: the
// render-globals hand-over and the submitted lists between a build and the
// draw that follows it, on the recording device.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../render/scene/font_test_image.h"
#include "app/device.h"
#include "app/render_core_frames.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "recording_services.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/scene/text.h"
#include "render_device_fixture.h"

namespace RenderCoreFramesTests
{

// Drops the device's messages; the tests read the recorded device events instead.
class NoMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char*, const char*) override {}
};

// Each build marks the build copy with its number (its field of view).
class MarkingWorld final : public Vyn::IWorldBuild
{
public:
	explicit MarkingWorld(Vyn::CRenderCore& core) : m_core(core) {}
	void BuildViewports(const Vyn::SFrameSwitches&) override
	{
		// Counted up before it is stored, so the first build is 1. That leaves 0 free for a draw
		// copy that no build has reached and for an empty list.
		m_core.Build().fieldOfView = static_cast<float>(++builds);
	}
	int builds = 0;

private:
	Vyn::CRenderCore& m_core;
};

// The lists of a build carry the build's number; Render notes the numbers
// drawn.
class NumberedLists final : public Vyn::INodeLists
{
public:
	// Holds the world by reference to read its current build number, so the world has to be built
	// before the lists.
	explicit NumberedLists(const MarkingWorld& world) : m_world(world) {}
	void BeginBuild() override {}
	// Takes the number of the build just made. A second submission before a draw overwrites the
	// first, which is how build 1 disappears when build 2 follows it.
	void Submit() override { m_submitted = m_world.builds; }
	bool TakeSubmitted() override
	{
		// Zero means that nothing was submitted since the last take. Builds count from 1, so no
		// build can be mistaken for it.
		if (m_submitted == 0)
			return false;
		// The number moves from submitted to drawing and the submitted one is cleared, so the same
		// lists cannot be taken twice.
		m_drawing = m_submitted;
		m_submitted = 0;
		return true;
	}
	// Notes the lists taken last. Two entries of the same number would show that a frame was drawn
	// again without a new build.
	void Render() override { drawn.push_back(m_drawing); }
	void ClearSubmitted() override { m_submitted = m_drawing = 0; }
	std::vector<int> drawn;

private:
	const MarkingWorld& m_world;
	int m_submitted = 0;
	int m_drawing = 0;
};

class SilentLoadingScreen final : public Vyn::ILoadingScreen
{
public:
	void Show(const char*, uint32_t) override {}
	void Repaint() override {}
};

// Each script global reads as zero or as an empty string, so no setting from a script affects the
// frames.
class NoGlobals final : public Vyn::IScriptGlobals
{
public:
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
};

// Keeps the names of the screenshots the frames hand over.
class KeptCaptures final : public Vyn::IScreenCapture
{
public:
	// The name is copied into a string, so it can be compared after the request itself is gone.
	void Capture(const Vyn::SScreenShotRequest& request) override { names.emplace_back(request.name); }
	std::vector<std::string> names;
};

Host::PresentParameters Parameters() { return TestSupport::BackBuffer(1280, 720); }

// Declaration order carries the set-up: the platform takes the recorder's services, the core takes
// the device and the platform's exchange, and frames takes references to nearly all the rest. Each
// has to be declared before what uses it.
struct FramesFixture : ::testing::Test
{
	FramesFixture()
	{
		// From here the platform's BeginFrame and EndFrame go through frames. The tests drive the
		// platform and not the controller, so the hand-over between the two is tested too.
		platform.SetFrameRenderer(&frames);
		// The engine targets and the device's default state are in place before the frame
		// controller is initialised and started.
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		frames.Controller().Init();
		frames.Controller().PlatformStart();
		frames.Controller().SetLoadingScreenUp(false);
	}
	// The platform is destroyed after frames, because it is declared earlier. Unhooking first
	// keeps it from holding a pointer to a renderer that is gone.
	~FramesFixture() override { platform.SetFrameRenderer(nullptr); }

	static Vyn::SDeviceCaps Caps()
	{
		Vyn::SDeviceCaps caps;
		// The same 1280 by 720 as the back buffer in Parameters; the two have to be changed
		// together.
		caps.width = 1280;
		caps.height = 720;
		return caps;
	}

	AppTest::Recorder rec;
	Sys::GraphicsOptions options;
	Host::ManualCounter counter{6'000'000};
	Sys::CPlatform platform{rec.services, counter, options};
	Host::VideoLog videoLog;
	NoMessages messages;
	Host::RecordingGraphicsDevice device{videoLog, Parameters(), messages};
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	// The core works on the platform's own build and live copies and has none of its own. What
	// MarkingWorld writes into the build copy can therefore reach the draw copy only through the
	// platform's hand-over.
	Vyn::CRenderCore core{{.device = device,
	                       .build = platform.GetExchange().Build().render,
	                       .draw = platform.GetExchange().Live().render,
	                       .values = values},
	                      Caps()};
	MarkingWorld world{core};
	NumberedLists lists{world};
	SilentLoadingScreen loadingScreen;
	Vyn::CNullWorldBounds worldBounds;
	// Stays empty: the frames run without a texture system, and textures, which is given this
	// pointer, also serves as the overrides below.
	std::unique_ptr<Vyn::CTextureSystem> noTextures;
	App::CFrameTextures textures{noTextures};
	NoGlobals globals;
	TestSupport::NoFrameConstants frameConstants;
	KeptCaptures capture;
	Vyn::CRenderTargetSets targetSets;
	App::CRenderCoreFrames frames{platform, core,
	                              App::SFrameParts{.nodeLists = lists,
	                                               .world = world,
	                                               .loadingScreen = loadingScreen,
	                                               .worldBounds = worldBounds,
	                                               .textures = textures,
	                                               .effects = effects,
	                                               .globals = globals,
	                                               .frameConstants = frameConstants,
	                                               .capture = capture,
	                                               .targetSets = targetSets,
	                                               .overrides = textures}};
};

TEST_F(FramesFixture, OfTwoBuildsWithoutADrawOnlyTheSecondIsDrawn)
{
	// Each EndFrame is one build, so the lists are numbered 1 and then 2 before anything is drawn.
	platform.EndFrame();
	platform.EndFrame();
	// Clears what the set-up and the builds recorded, so the scene counts below belong to the one
	// draw.
	device.ClearEvents();
	platform.BeginFrame();
	EXPECT_EQ(lists.drawn, std::vector<int>{2});
	EXPECT_FLOAT_EQ(platform.GetExchange().Live().render.fieldOfView, 2.0f) << "the draw copy is the second snapshot";
	EXPECT_EQ(device.GetEvents(Host::DeviceCall::BeginScene).size(), 1u);
	EXPECT_EQ(device.GetEvents(Host::DeviceCall::EndScene).size(), 1u);
	EXPECT_TRUE(platform.PresentRequested());

	// Nothing built since: the next draw takes nothing and asks no present.
	platform.BeginFrame();
	// Still the one entry from before: a draw without a new build finds no submitted lists and
	// renders nothing.
	EXPECT_EQ(lists.drawn, std::vector<int>{2});
	EXPECT_FALSE(platform.PresentRequested());
}

TEST_F(FramesFixture, AScreenshotAskedBeforeABuildIsWrittenOnceItsDrawnFrameIsPresented)
{
	// The main loop's present of what the draw asked for.
	const auto present = [this]
	{
		// FramePresented is called only if the draw asked for a present, as in the main loop.
		// After a draw that had nothing to show, the waiting screenshot is therefore not touched.
		if (platform.PresentRequested())
			frames.FramePresented();
	};
	// The request travels with the frame: the next build picks it up, the draw of that build
	// carries it on, and the present writes it. The checks below stop after each stage to show
	// that it is not written early.
	frames.Controller().RequestScreenShot("shot", 0, {});
	platform.BeginFrame();
	present();
	EXPECT_TRUE(capture.names.empty()) << "not built yet";
	platform.EndFrame();
	EXPECT_TRUE(capture.names.empty()) << "built, not drawn";
	platform.BeginFrame();
	EXPECT_TRUE(capture.names.empty()) << "drawn, not presented";
	present();
	EXPECT_EQ(capture.names, std::vector<std::string>{"shot"});
	// A second whole frame with no new request. The count stays at 1, so a request is used up by
	// the present that wrote it.
	platform.EndFrame();
	platform.BeginFrame();
	present();
	EXPECT_EQ(capture.names.size(), 1u);
}

class CountedUpdates final : public App::IPlatformRenderUpdates
{
public:
	void Update() override { ++runs; }
	int runs = 0;
};

// Gives no device to the font registry, so fonts are kept without drawing anything.
struct NoFontDevice final : Vyn::IFontDevice
{
	Host::IGraphicsDevice* FontDevice() override { return nullptr; }
};

struct NoCompressedFonts final : Vyn::ICompressedFonts
{
	bool HasCompressedFont(uint32_t) override { return false; }
	bool DecompressFont(uint32_t, std::span<uint8_t>) override { return false; }
};

// Keeps what is queued as debug text.
struct KeptDebugStrings final : Vyn::IDebugStringQueue
{
	struct SString
	{
		std::u16string text;
		float x, y, scaleX, scaleY, rotation;
		uint32_t colour;
	};
	bool QueueString(const Vyn::CFont&, std::u16string_view text, float x, float y, float scaleX, float scaleY,
	                 float rotation, uint32_t colour) override
	{
		// The view is copied into a string because the caller's text need not last beyond the
		// call.
		strings.push_back({std::u16string(text), x, y, scaleX, scaleY, rotation, colour});
		return true;
	}
	std::vector<SString> strings;
};

// The shell's render service once the render core runs: the platform render classes' updates, the render frame
// counter, and debug text in the font registry's debug font (said once and dropped while there is none).
TEST_F(FramesFixture, RenderServiceRunsTheUpdatesCountsFramesAndQueuesDebugText)
{
	using namespace Crc::literals;
	CountedUpdates updates;
	NoFontDevice fontDevice;
	NoCompressedFonts compressed;
	KeptDebugStrings debugStrings;
	// The queue is handed to the registry, and this is where the debug text sent through steps
	// ends up.
	Vyn::CFontRegistry fonts{{fontDevice, compressed, &debugStrings, nullptr}};
	App::CRenderCoreSteps steps{*rec.services.render, updates, frames.Controller(), fonts};

	steps.UpdatePlatformRender();
	steps.UpdatePlatformRender();
	EXPECT_EQ(updates.runs, 2);
	// Compared with the count at this point and not with zero, so the test does not depend on what
	// the set-up did to the counter.
	const uint32_t counted = frames.Controller().GetFrameCount();
	steps.AdvanceFrameCounter();
	EXPECT_EQ(frames.Controller().GetFrameCount(), counted + 1);

	const uint8_t colour[4] = {128, 64, 32, 255};
	{
		// What has been logged once is remembered outside this test. Without the reset, an earlier
		// test that gave the same message would leave the log empty here.
		Core::ResetLogOnce();
		LogTest::CLogCapture log;
		{
			// The sink is in place for the two calls only, so checks that follow the inner scope
			// add nothing to the captured lines.
			const Core::ScopedLogSink hold(log);
			steps.QueueDebugText("fps 60", 48.0f, 16.0f, 0.5f, colour);
			// The same text at another height: the message about the missing font must not come a
			// second time, and this string is dropped as well.
			steps.QueueDebugText("fps 60", 48.0f, 64.0f, 0.5f, colour);
		}
		EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
		EXPECT_TRUE(log.Contains("debug font")) << log.Text();
		EXPECT_TRUE(debugStrings.strings.empty());
	}

	// With a font registered under this name, the same call that was dropped above goes through.
	ASSERT_NE(fonts.CreateFontFromMemory("resident"_crc, FontTestSupport::SmallFontImage(), nullptr, false, true),
	          nullptr);
	steps.QueueDebugText("fps 60", 48.0f, 16.0f, 0.5f, colour);
	// Exactly one: the two strings dropped earlier were not kept back and queued once the font
	// arrived.
	ASSERT_EQ(debugStrings.strings.size(), 1u);
	const KeptDebugStrings::SString& queued = debugStrings.strings[0];
	// The plain char text arrives as UTF-16, the form the string queue takes.
	EXPECT_EQ(queued.text, u"fps 60");
	EXPECT_FLOAT_EQ(queued.x, 48.0f);
	EXPECT_FLOAT_EQ(queued.y, 16.0f);
	EXPECT_FLOAT_EQ(queued.scaleX, 0.5f);
	// The service has one scale and the queue has two, so 0.5 must arrive in both directions.
	EXPECT_FLOAT_EQ(queued.scaleY, 0.5f);
	EXPECT_FLOAT_EQ(queued.rotation, 0.0f);
	// The four bytes are packed into one word with the same helper the text code offers, so the
	// test fixes the order of the channels passed in and not the layout of the word.
	EXPECT_EQ(queued.colour, Vyn::TextColour(128, 64, 32, 255));
}

} // namespace RenderCoreFramesTests
