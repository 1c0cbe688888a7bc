/*
 * Runs the drawing half of a frame, BeginFrame, and the building half, EndFrame, against a fake
 * renderer and a hand-moved counter. In the fixture, renderer and idle callback write to the
 * recorder's log and advance the platform's counter, so step order and measured times are exact.
 * Later tests drive the idle budget, the exchange of engine globals and the platform's own
 * renderer without the fixture. The exchange goes in a fixed order: begin a build, write it, hand
 * it over, take it into the live block. Idle's pointers are static and must be cleared before
 * their log and counter are gone.
 */
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/device.h"
#include "core/random.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "recording_services.h"
#include "render/core/light_volume_table.h"
#include "render/weather/weather_rain.h"

namespace FrameHalvesTests
{

using AppTest::Log;

// Six counts make a microsecond and 100,000 make a sixtieth of a second, so the step costs and
// budgets below divide without a remainder.
constexpr uint64_t kFrequency = 6'000'000;
constexpr uint64_t kSixtieth = kFrequency / 60;

// A render core whose steps log and may move the clock.
class TimedRenderer final : public Sys::IFrameRenderer
{
public:
	TimedRenderer(Log& log, Host::ManualCounter& counter) : m_log(log), m_counter(counter) {}
	void BeginFrame() override { Step("render.begin"); }
	void RenderFrame() override { Step("render.render"); }
	void EndFrame() override { Step("render.end"); }
	void UpdateMovies() override { Step("render.movies"); }
	bool PresentRequested() override { return true; }
	void BuildWorld() override { Step("render.world"); }
	void UpdateScene() override { Step("render.scene"); }
	void SubmitNodeLists() override { Step("render.submit"); }
	void ReleaseDeviceObjects() override {}
	void ReleaseSurfaces() override {}
	void RestoreSurfaces() override {}
	void RecreateDeviceObjects() override {}

	uint64_t stepCost = 0;

private:
	void Step(const char* name)
	{
		m_log.push_back(name);
		m_counter.Advance(stepCost);
	}
	Log& m_log;
	Host::ManualCounter& m_counter;
};

// The idle work of these tests: each step logs, costs `sCost` counts and
// reports more work while `sSteps` is not used up.
struct Idle
{
	static inline Log* log = nullptr;
	static inline Host::ManualCounter* counter = nullptr;
	static inline int steps = 0;
	static inline uint64_t cost = 0;
	static bool Step()
	{
		if (log != nullptr)
			log->push_back("idle");
		if (counter != nullptr)
			counter->Advance(cost);
		// The count drops before the comparison: with 2 steps the first call returns true and the
		// second false, so a run with budget to spare makes exactly two calls.
		return --steps > 0;
	}
};

struct HalvesFixture : ::testing::Test
{
	// Members are built in declaration order, not in the order of this list. The platform is given
	// the services, counter and options, so these have to be declared before it, and the log and
	// counter before the renderer.
	HalvesFixture() : counter(kFrequency), platform(rec.services, counter, options), renderer(rec.log, counter)
	{
		platform.SetFrameRenderer(&renderer);
		Idle::log = &rec.log;
		Idle::counter = &counter;
	}
	~HalvesFixture() override
	{
		// The statics outlive the fixture, and a later test would otherwise write through pointers
		// to a destroyed log and counter.
		Idle::log = nullptr;
		Idle::counter = nullptr;
	}

	AppTest::Recorder rec;
	Sys::GraphicsOptions options;
	Host::ManualCounter counter;
	Sys::CPlatform platform;
	TimedRenderer renderer;
};

TEST_F(HalvesFixture, DrawAndBuildHalvesRunTheirStepsInOrder)
{
	Idle::steps = 2;
	Idle::cost = 0;
	platform.SetIdleCallback(&Idle::Step);
	platform.BeginFrame();
	platform.EndFrame();
	EXPECT_EQ(rec.log, (Log{"render.begin", "render.render", "render.end", "render.movies", "idle", "idle",
	                        "render.world", "render.scene", "render.submit"}));
	EXPECT_TRUE(platform.GetExchange().IsReady()) << "the build half hands its copy over";
}

TEST_F(HalvesFixture, TimingsInSixtiethsOfASecond)
{
	counter.Advance(kSixtieth); // since the platform was made
	platform.BeginFrame();
	EXPECT_FLOAT_EQ(platform.GetDrawTime(), 1.0f);

	counter.Advance(2 * kSixtieth); // the task stacks
	// Set after BeginFrame so that the build half alone pays: world, scene and submit cost 10,000
	// counts each, 30,000 of 100,000 or 0.3.
	renderer.stepCost = kSixtieth / 10;
	platform.EndFrame();
	EXPECT_FLOAT_EQ(platform.GetTaskTime(), 2.0f);
	EXPECT_FLOAT_EQ(platform.GetBuildTime(), 0.3f) << "three steps of 1/600 s";

	renderer.stepCost = 0;
	counter.Advance(kSixtieth / 2);
	platform.BeginFrame();
	// The 50,000 counts since EndFrame give 0.5. Measured from the previous BeginFrame it would be
	// 2.8, with the 2.0 of tasks and 0.3 of building added.
	EXPECT_FLOAT_EQ(platform.GetDrawTime(), 0.5f) << "from the end of the build half";
}

TEST_F(HalvesFixture, FrameRateOverTheLast60DrawHalves)
{
	platform.BeginFrame();
	EXPECT_FLOAT_EQ(platform.GetFramesPerSecond(), 0.0f) << "no interval yet";
	for (int i = 0; i < 10; ++i)
	{
		counter.Advance(kSixtieth);
		platform.BeginFrame();
	}
	EXPECT_NEAR(platform.GetFramesPerSecond(), 60.0f, 1e-3f);
	// Sixty double-length intervals push out the ten short ones. One short interval left among
	// sixty would give 3600 / 119, about 30.25, well outside the tolerance.
	for (int i = 0; i < 60; ++i)
	{
		counter.Advance(2 * kSixtieth);
		platform.BeginFrame();
	}
	EXPECT_NEAR(platform.GetFramesPerSecond(), 30.0f, 1e-3f) << "the faster frames have left the ring";
}

// The build half of one frame asks for a block (kept until the test ends).
[[gnu::noinline]] void AllocateInTheBuildHalf(std::vector<std::unique_ptr<int>>& kept)
{
	// The int is the sole heap block asked for here, as long as the vector has room and need not
	// grow.
	kept.push_back(std::make_unique<int>(1));
	// The memory clobber makes the compiler finish the store before this point and keeps work
	// after the push, so that the push is not turned into a closing jump that would take this
	// function off the stack.
	asm volatile("" ::: "memory");
}

// The counted frames' allocations are added up, and the first of them is named: the lines after the sums give its
// stack as file and address, one of which lies in the function that allocated.
TEST_F(HalvesFixture, TheCountedFramesFirstAllocationIsNamed)
{
	std::vector<std::unique_ptr<int>> kept;
	// Growing the vector would be an allocation of its own inside the counted frames and raise the
	// sum above 2.
	kept.reserve(4);
	struct AllocatingRenderer final : Sys::IFrameRenderer
	{
		void BeginFrame() override {}
		void RenderFrame() override {}
		void EndFrame() override {}
		void UpdateMovies() override {}
		bool PresentRequested() override { return true; }
		void BuildWorld() override
		{
			// BuildWorld runs once a frame, so the counter equals the frame number and frames 3
			// and 4 allocate.
			if (++frame >= 3)
				AllocateInTheBuildHalf(*kept);
		}
		void UpdateScene() override {}
		void SubmitNodeLists() override {}
		void ReleaseDeviceObjects() override {}
		void ReleaseSurfaces() override {}
		void RestoreSurfaces() override {}
		void RecreateDeviceObjects() override {}
		std::vector<std::unique_ptr<int>>* kept = nullptr;
		int frame = 0;
	} allocating;
	allocating.kept = &kept;
	platform.SetFrameRenderer(&allocating);
	LogTest::CLogCapture log;
	// From frame 2, three frames: 2, 3 and 4. Frame 2 allocates nothing and the next two one block
	// each, hence a sum of 2 with frame 3 as the first.
	platform.CountBuildAllocations(2, 3);
	for (int frame = 0; frame < 4; ++frame)
	{
		platform.BeginFrame();
		platform.EndFrame();
	}
	// allocating is gone when the body ends, before the fixture's platform, so the platform gets
	// the fixture's renderer back.
	platform.SetFrameRenderer(&renderer);
	EXPECT_TRUE(log.Contains("build-half heap allocations in frames 2-4: 2\n")) << log.Text();
	EXPECT_TRUE(log.Contains("the first counted heap allocation, in the build half of frame 3,")) << log.Text();
	Dl_info function{};
	ASSERT_NE(dladdr(reinterpret_cast<void*>(&AllocateInTheBuildHalf), &function), 0);
	// The logged addresses are offsets in the loaded file, so the base that dladdr reports is
	// taken off the function's run-time address before comparing.
	const uintptr_t start =
	    reinterpret_cast<uintptr_t>(&AllocateInTheBuildHalf) - reinterpret_cast<uintptr_t>(function.dli_fbase);
	bool named = false;
	for (const LogTest::SCapturedLine& line : log.Lines())
	{
		const size_t at = line.text.find(" #");
		const size_t hex = line.text.find(" 0x", at);
		if (at == std::string::npos || hex == std::string::npos)
			continue;
		uint64_t address = 0;
		// A stack entry points behind a call inside the function, not at its first byte; up to 512
		// bytes past the start counts as a match.
		if (std::sscanf(line.text.c_str() + hex, " 0x%" SCNx64, &address) == 1)
			named = named || (address >= start && address < start + 512);
	}
	EXPECT_TRUE(named) << log.Text();
}

TEST(IdleCallback, RunsUntilNoWorkOrTheBudgetIsSpent)
{
	struct Case
	{
		const char* what;
		int steps;
		uint64_t costUs;
		int64_t budgetUs;
		int expectedCalls;
		int64_t expectedLeft;
	};
	// In the second case three calls of 1000 use up 3000 and a fourth is not made. A step can
	// overrun, since the budget is checked between calls, but 5000 taken from 3000 leaves 0, not
	// -2000.
	const Case cases[] = {
	    {"no work after the first step", 1, 500, 3000, 1, 2500},
	    {"work left: stops when the budget is spent", 100, 1000, 3000, 3, 0},
	    {"a step longer than the budget", 100, 5000, 3000, 1, 0},
	    {"no budget: not called", 100, 1000, 0, 0, 0},
	};
	for (const Case& c : cases)
	{
		Host::ManualCounter counter(kFrequency);
		Log log;
		Idle::log = &log;
		Idle::counter = &counter;
		Idle::steps = c.steps;
		Idle::cost = c.costUs * (kFrequency / 1'000'000);
		int64_t budget = c.budgetUs;
		Sys::RunIdleCallback(&Idle::Step, &budget, counter);
		EXPECT_EQ(static_cast<int>(log.size()), c.expectedCalls) << c.what;
		EXPECT_EQ(budget, c.expectedLeft) << c.what;
	}
	// The log and counter of the last case died with the loop body.
	Idle::log = nullptr;
	Idle::counter = nullptr;
	int64_t budget = 3000;
	Sys::RunIdleCallback(nullptr, &budget);
	EXPECT_EQ(budget, 3000) << "no callback: nothing spent";
}

TEST(EngineGlobals, HandOverBetweenTheHalves)
{
	Sys::CEngineGlobalsExchange exchange;
	Sys::EngineGlobals block;
	block.frameCounter = 1;
	exchange.Reset(block);
	EXPECT_FALSE(exchange.TakeHandOver()) << "nothing built yet";

	exchange.BeginBuild();
	exchange.Build().frameCounter = 2;
	exchange.Build().last = 5;
	exchange.HandOver();
	exchange.Build().frameCounter = 3; // the next build does not reach the hand-over copy
	EXPECT_TRUE(exchange.IsReady());
	EXPECT_TRUE(exchange.TakeHandOver());
	EXPECT_EQ(exchange.Live().frameCounter, 2u);
	// The 5 written to the build copy does not arrive: the live block takes the new frameCounter
	// but its last reads 0.
	EXPECT_EQ(exchange.Live().last, 0u);
	EXPECT_FALSE(exchange.TakeHandOver()) << "taken once";

	exchange.Live().last = 7;
	exchange.BeginBuild();
	EXPECT_EQ(exchange.Build().frameCounter, 2u);
	EXPECT_EQ(exchange.Build().last, 0u);

	Sys::ResetEngineGlobalsForFrame(exchange.Live());
	EXPECT_EQ(exchange.Live().renderPass, 1);
}

// The per-frame reset empties the light volumes' draw group and begins the rain's next frame of updates, and nothing
// more: a lamp keeps its slot and the rain its drops and counts from frame to frame. The targets reach the reset
// through every copy of the block.
TEST(EngineGlobals, PerFrameResetKeepsTheLampsSlotsAndTheRain)
{
	Mth::CRandom random;
	Vyn::CLightVolumeTable table(random);
	const int lamp = table.Alloc();
	ASSERT_EQ(lamp, 1);
	table.CopyToRender();
	ASSERT_TRUE(table.GetDrawSlot(lamp)->InUse());

	Vyn::CWeatherRain rain;
	rain.SetDropCount(640); // over the default ten seconds: 64 drops a second
	const Mth::Vector wind(0.0f, 0.0f, 0.0f, 0.0f);
	rain.Update(0.5f, wind);
	ASSERT_EQ(rain.GetCurrentCount(), 32);
	rain.Update(0.5f, wind); // a second viewport's update in the same frame
	ASSERT_EQ(rain.GetCurrentCount(), 32);

	Sys::CEngineGlobalsExchange exchange;
	exchange.Reset(Sys::EngineGlobals{});
	exchange.SetFrameResetTargets(&rain, &table);
	exchange.BeginBuild();
	exchange.HandOver();
	ASSERT_TRUE(exchange.TakeHandOver());
	Sys::ResetEngineGlobalsForFrame(exchange.Live());

	EXPECT_EQ(exchange.Live().renderPass, 1);
	EXPECT_FALSE(table.GetDrawSlot(lamp)->InUse()) << "the last build's copy is emptied";
	EXPECT_TRUE(table.GetSlot(lamp)->InUse()) << "the lamp keeps its slot";
	EXPECT_EQ(table.Alloc(), 2) << "so it is not handed out again";
	EXPECT_EQ(rain.GetCurrentCount(), 32) << "the drops stay";
	EXPECT_EQ(rain.GetTargetCount(), 640);
	rain.Update(0.5f, wind);
	EXPECT_EQ(rain.GetCurrentCount(), 64) << "the new frame's first update moves the count";

	// Without targets (the stand-in's frames, or after the engine has gone) only the counter is reset.
	exchange.SetFrameResetTargets(nullptr, nullptr);
	table.CopyToRender();
	Sys::ResetEngineGlobalsForFrame(exchange.Live());
	EXPECT_TRUE(table.GetDrawSlot(lamp)->InUse());
}

TEST(StandInRenderer, ClearsToBlackAndAsksForEachPresent)
{
	AppTest::Recorder rec;
	Host::RecordingVideoSystem video(rec.log);
	App::MemoryConfigStore config;
	config.values = {{"Video.Width", 1024}, {"Video.Height", 768}, {"Debugging.FullScreen", 0}};
	Sys::GraphicsOptions options;
	Host::ManualCounter counter(kFrequency);
	Sys::CPlatform platform(rec.services, counter, options);
	Sys::DeviceSetup setup;
	setup.video = &video;
	setup.config = &config;
	std::string error;
	ASSERT_TRUE(platform.InitializeDevice(setup, error)) << error;

	EXPECT_FALSE(platform.PresentRequested()) << "nothing drawn yet";
	// Painted red first, so that a black pixel has to come from the clear in BeginFrame.
	video.device->Clear(Host::kClearTarget, 0xFFFF0000u, 1.0f, 0);
	platform.BeginFrame();
	EXPECT_TRUE(platform.PresentRequested());
	EXPECT_FALSE(platform.PresentRequested()) << "the reading clears the request";
	uint8_t pixel[4];
	ASSERT_TRUE(video.device->ReadPixels(video.device->GetRenderTarget(0), Host::Rect{5, 5, 6, 6}, pixel));
	EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0, 0, 0, 255}));

	Sys::CEngineGlobalsExchange& exchange = platform.GetExchange();
	exchange.Live().frameCounter = 9;
	platform.EndFrame();
	EXPECT_EQ(exchange.GetHandOver().frameCounter, 9u) << "the build copy starts from the live block";
	// Zeroed so that a 9 after the next BeginFrame has to come from the hand-over copy, not from
	// what the live block still held.
	exchange.Live().frameCounter = 0;
	platform.BeginFrame();
	EXPECT_EQ(exchange.Live().frameCounter, 9u) << "the draw half takes the hand-over";
	EXPECT_EQ(exchange.Live().renderPass, 1);
}

} // namespace FrameHalvesTests
