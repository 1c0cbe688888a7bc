/*
 * Drives a task manager through whole passes against recording services and compares the log with
 * the expected list of steps. The services and the tasks write to the one log of a Recorder, so a
 * comparison checks the order as well as the presence of a step. The fixture's tests set a
 * condition on the recorder or the manager, call MainLoop or RunPass, and mostly edit a copy of
 * the normal pass to say what should differ. The tests after them build their own recorder and
 * check the exit's wait, the metrics page and the counted instance.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../script/struct_test_util.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "core/linear_buffer.h"
#include "recording_services.h"

namespace MainLoopTests
{

using namespace Crc::literals;

using AppTest::Log;
using AppTest::Recorder;
using Tsk::Manager;

// A task that logs its name (and the linear buffer's index, when given one)
// and then runs an optional action.
class RecordingTask final : public Tsk::BaseTask
{
public:
	// The log is kept by reference and the buffer by pointer, so both must outlive the task. A
	// null buffer leaves the index out of the line.
	RecordingTask(Log& log, std::string name, int priority = 0, Mem::CLinearBuffer* buffer = nullptr)
	    : BaseTask(priority), m_log(log), m_name(std::move(name)), m_buffer(buffer)
	{
	}
	void Run() override
	{
		// The line is put together at run time, so it shows the index and flag of that moment, for
		// example "task3 buffer 0 profile 1". The profile digit has to stay last, as the profile
		// test reads the final character.
		std::string line = m_name;
		if (m_buffer != nullptr)
			line += " buffer " + std::to_string(m_buffer->GetIndex());
		if (profileManager != nullptr)
			line += " profile " + std::to_string(profileManager->GetProfileFlag());
		// Logged before the action, so that anything the action logs follows the task's own entry.
		m_log.push_back(line);
		if (action)
			action();
	}

	std::function<void()> action;
	const Manager* profileManager = nullptr;

private:
	Log& m_log;
	std::string m_name;
	Mem::CLinearBuffer* m_buffer;
};

// The log of one undisturbed pass that starts at buffer 0. The tests edit copies of it by
// position: 1 is the draw, 2 and 4 the tasks, 6 the physics pre-build, 9 and 10 the present and
// its hook. A step added or moved here shifts those positions in the tests too.
const std::vector<std::string> kFramePass = {
    "device.test",    "device.draw",      "task3 buffer 0",  "render.platform", "task1 buffer 1",
    "render.counter", "physics.prebuild", "device.build",    "physics.step",    "device.present",
    "presenthook",    "timing",           "script A776F6A8", "packages",        "messages",
};

// A manager with one task on each side of the frame buffer's flip. The order of the members
// matters: each is initialised from those declared above it, from the recorder down to the tasks.
struct LoopFixture : ::testing::Test
{
	LoopFixture() : buffer(64, 2, 0, "frame"), flips(buffer), services(MakeServices()), manager(services)
	{
		// The tasks are declared after the manager, but this body runs once all members are built,
		// so they can be added here.
		manager.GetStack3().AddTask(task3);
		manager.GetStack1().AddTask(task1);
	}

	App::Services MakeServices()
	{
		// A copy of the recorder's services in which only the frame buffer is replaced, by one
		// that really flips. It reads rec and takes the address of flips, so both must be declared
		// before services.
		App::Services services = rec.services;
		services.frameBuffer = &flips;
		return services;
	}

	// The log of one pass whose buffer index starts at `first`.
	static std::vector<std::string> Pass(uint32_t first)
	{
		// The flip falls between the two tasks, so task1 sees the other one of the two buffers:
		// with first = 1, task3 logs 1 and task1 logs (1 + 1) % 2 = 0.
		std::vector<std::string> pass = kFramePass;
		pass[2] = "task3 buffer " + std::to_string(first);
		pass[4] = "task1 buffer " + std::to_string((first + 1) % 2);
		return pass;
	}

	Recorder rec;
	Mem::CLinearBuffer buffer;
	// Passes the manager's flip on to the linear buffer the tasks read, which is what makes their
	// logged indices change.
	struct Flips final : App::IFrameBuffer
	{
		explicit Flips(Mem::CLinearBuffer& flipped) : buffer(flipped) {}
		void Flip() override { buffer.Flip(); }
		Mem::CLinearBuffer& buffer;
	} flips;
	App::Services services;
	Manager manager;
	RecordingTask task3{rec.log, "task3", 0, &buffer};
	RecordingTask task1{rec.log, "task1", 0, &buffer};
};

TEST_F(LoopFixture, FramePassesRunTheStepsInOrderAndExitOnQuit)
{
	constexpr int kPasses = 3;
	// The quit comes with the message pump, the last step of a pass, so the third pass is complete
	// before the exit begins.
	rec.device.quitAtPump = kPasses;
	EXPECT_EQ(manager.MainLoop(), Manager::PassEnd::Exited);

	std::vector<std::string> expected;
	for (int pass = 0; pass < kPasses; ++pass)
	{
		// One flip a pass leaves the next pass on the other buffer: passes 0, 1 and 2 start at 0,
		// 1 and 0.
		const std::vector<std::string> one = Pass(static_cast<uint32_t>(pass % 2));
		expected.insert(expected.end(), one.begin(), one.end());
	}
	expected.insert(expected.end(), {"ads.shutdown", "files.stop", "sleep 120", "exit 0"});
	EXPECT_EQ(rec.log, expected);
	EXPECT_EQ(rec.clock.clock.GetTimer().GetPresentCount(), static_cast<uint64_t>(kPasses));
}

TEST_F(LoopFixture, RunsOfTheSameLengthMeasureTheSame)
{
	rec.device.quitAtPump = 10;
	manager.MainLoop();
	// Ten presents of exactly 1/60 s and the exit's 120 ms sleep.
	EXPECT_EQ(rec.clock.clock.GetCounter().Now(),
	          10 * App::DeterministicClock::kFrequency / 60 + 120 * App::DeterministicClock::kFrequency / 1000);
	EXPECT_FLOAT_EQ(rec.clock.clock.GetTimer().GetFrameLength(), 1.0f / 60.0f);
	// Whole milliseconds: 10 * 1000 / 60 is cut to 166, and the exit's sleep brings it to 286.
	EXPECT_EQ(rec.clock.clock.GetTimer().GetTimeMs(), 10 * 1000 / 60 + 120);
}

TEST_F(LoopFixture, LostDeviceRunsOnlyRecoveryMessagesAndFocus)
{
	rec.device.lostPasses = 2;
	// Lost passes pump messages too, so the third pump belongs to the first pass after the
	// recovery. That pass still starts at buffer 0, because the lost ones never reach the flip.
	rec.device.quitAtPump = 3;
	manager.MainLoop();
	std::vector<std::string> expected = {"device.test", "device.recover", "messages",
	                                     "device.test", "device.recover", "messages"};
	// The first pass after recovery skips the draw half.
	std::vector<std::string> third = Pass(0);
	third.erase(third.begin() + 1);
	expected.insert(expected.end(), third.begin(), third.end());
	expected.insert(expected.end(), {"ads.shutdown", "files.stop", "sleep 120", "exit 0"});
	EXPECT_EQ(rec.log, expected);
}

TEST_F(LoopFixture, DeviceLostAtPresentRecoversAtOnceAndSkipsTheNextDraw)
{
	rec.device.loseAtPresent = true;
	manager.RunPass();
	manager.RunPass();
	std::vector<std::string> expected = Pass(0);
	// Position 10 is the present hook's; the insertion pushes the hook to 11, and the swap below
	// puts the two in their final order.
	expected.insert(expected.begin() + 10, "device.recover");
	std::vector<std::string> second = Pass(1);
	second.erase(second.begin() + 1);
	expected.insert(expected.end(), second.begin(), second.end());
	// The present hook follows the present, the recovery the hook.
	std::swap(expected[10], expected[11]);
	EXPECT_EQ(rec.log, expected);
}

TEST_F(LoopFixture, NoPresentWhenTheFrameControllerAskedForNone)
{
	rec.device.presentRequested = false;
	manager.RunPass();
	std::vector<std::string> expected = Pass(0);
	// Takes out positions 9 and 10, the present and its hook. The timing step after them still
	// runs.
	expected.erase(expected.begin() + 9, expected.begin() + 11);
	EXPECT_EQ(rec.log, expected);
}

TEST_F(LoopFixture, PausedGameSkipsThePhysicsPreBuild)
{
	rec.state.gamePaused = true;
	manager.RunPass();
	std::vector<std::string> expected = Pass(0);
	// Only the pre-build at position 6 goes; the physics step itself stays in a paused pass.
	expected.erase(expected.begin() + 6);
	EXPECT_EQ(rec.log, expected);
}

TEST_F(LoopFixture, QuitFromATaskExitsAtTheSamePass)
{
	// The quit is set in the middle of the pass, yet the remaining steps still run: the flag ends
	// the loop only after the pass is complete.
	task1.action = [this] { manager.Quit(); };
	EXPECT_EQ(manager.MainLoop(), Manager::PassEnd::Exited);
	std::vector<std::string> expected = Pass(0);
	expected.insert(expected.end(), {"ads.shutdown", "files.stop", "sleep 120", "exit 0"});
	EXPECT_EQ(rec.log, expected);
}

TEST_F(LoopFixture, QuitFromAFocusScriptLeavesTheLoopAndRestoresTheFlag)
{
	ScriptTest::CTestSymbols symbols;
	symbols.AddInteger(Manager::kFocusPauseAll, 1);
	// An inactive platform together with the pause symbol makes the pass run the focus-lost
	// script, and the hook below quits from inside it. The loop then returns Leave, without the
	// shutdown steps that an Exited loop logs.
	rec.platform.active = false;
	rec.scripts.onRun = [this](uint32_t name)
	{
		if (name == Manager::kFocusLostAllScript)
			manager.Quit();
	};
	manager.Quit(); // set before the loop: saved, cleared, restored
	EXPECT_EQ(manager.MainLoop(), Manager::PassEnd::Leave);
	EXPECT_TRUE(manager.IsQuitSet());
	EXPECT_EQ(rec.log.back(), "script " + AppTest::Hex(Manager::kFocusLostAllScript));
	EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "exit 0"), 0);
}

TEST_F(LoopFixture, ProfileFramesFlagExactlyTheNextPasses)
{
	task3.profileManager = &manager;
	task1.profileManager = &manager;
	manager.SetProfileFrames(2);
	for (int pass = 0; pass < 3; ++pass)
		manager.RunPass();
	std::vector<std::string> profiles;
	for (const std::string& line : rec.log)
	{
		// Both tasks log once a pass, so three passes give six digits: two passes flagged 1, then
		// one flagged 0.
		if (line.rfind("task", 0) == 0)
			profiles.push_back(line.substr(line.size() - 1));
	}
	EXPECT_EQ(profiles, (std::vector<std::string>{"1", "1", "1", "1", "0", "0"}));
	EXPECT_EQ(manager.GetProfileFlag(), 0);
	EXPECT_EQ(manager.GetProfileFrames(), 0);
}

TEST_F(LoopFixture, SkipMaskOfStackOneStopsMarkedTasks)
{
	// The masks share bit 0x04, so the stack passes the task over. The mask belongs to stack 1
	// alone, and task3 on stack 3 still runs.
	task1.SetMask(0x04);
	manager.GetStack1().SetMask(0x0C);
	manager.RunPass();
	EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "task1 buffer 1"), 0);
	EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "task3 buffer 0"), 1);
}

// The exit waits for the file thread's requests under way, no longer than
// its bound, and starts no new one.
TEST(MainLoopExit, WaitsBoundedForFileWork)
{
	struct Case
	{
		const char* what;
		int busyChecks;
		std::string waitLine;
	};
	// A count of -1 keeps the files busy for good, so that only the manager's bound can end the
	// wait. The one-millisecond sleeps are expected as a single entry with their number, after the
	// fixed sleep and before the exit.
	const Case cases[] = {
	    {"no work", 0, ""},
	    {"a save finishing after 30 ms", 30, "sleep1 x30"},
	    {"work that never finishes", -1, "sleep1 x" + std::to_string(Manager::kExitFileWaitMs)},
	};
	for (const Case& c : cases)
	{
		Recorder rec;
		rec.files.busyChecks = c.busyChecks;
		rec.device.quitAtPump = 1;
		Manager manager(rec.services);
		EXPECT_EQ(manager.MainLoop(), Manager::PassEnd::Exited) << c.what;
		std::vector<std::string> tail = {"ads.shutdown", "files.stop", "sleep 120"};
		if (!c.waitLine.empty())
			tail.push_back(c.waitLine);
		tail.push_back("exit 0");
		// Stops the test here if the log is too short, as the iterator below would otherwise point
		// before its beginning.
		ASSERT_GE(rec.log.size(), tail.size()) << c.what;
		EXPECT_EQ(std::vector<std::string>(rec.log.end() - static_cast<long>(tail.size()), rec.log.end()), tail)
		    << c.what;
		EXPECT_TRUE(rec.files.stopped) << c.what;
	}
}

TEST(MainLoopMetrics, ShowsTheSelectedPageWithWrapping)
{
	ScriptTest::CTestSymbols symbols;
	// Two pages: one line, then two lines (the second without a colour).
	auto* pages = new Script::CArray;
	pages->SetSizeAndType(2, Script::ESymbolType::Array);
	for (uint32_t p = 0; p < 2; ++p)
	{
		auto* lines = new Script::CArray;
		lines->SetSizeAndType(p + 1, Script::ESymbolType::Structure);
		for (uint32_t l = 0; l <= p; ++l)
		{
			auto* line = new Script::CStruct;
			line->AddString("text"_crc, ("page" + std::to_string(p) + "line" + std::to_string(l)).c_str());
			if (l == 0)
			{
				Script::CArray color;
				color.SetSizeAndType(4, Script::ESymbolType::Integer);
				for (uint32_t c = 0; c < 4; ++c)
					color.SetInteger(c, static_cast<int32_t>(10 * (c + 1)));
				line->AddArray("color"_crc, &color);
			}
			lines->SetStructure(l, line);
		}
		pages->SetArray(p, lines);
	}
	symbols.Add(Manager::kMetricsPages, Script::ESymbolType::Array, Script::UValue::FromPointer(pages));

	struct Case
	{
		int page;
		std::vector<std::string> lines;
	};
	const std::vector<std::string> page0 = {"text page0line0 @48,16 x0.5 10.20.30.40"};
	const std::vector<std::string> page1 = {"text page1line0 @48,16 x0.5 10.20.30.40",
	                                        "text page1line1 @48,64 x0.5 128.128.128.128"};
	// Page numbers wrap at both ends of the two pages: -1 shows page 1 and 2 shows page 0.
	const Case cases[] = {{0, page0}, {1, page1}, {-1, page1}, {2, page0}};
	for (const Case& c : cases)
	{
		Recorder rec;
		rec.state.metricsMode = Manager::kMetricsPageMode;
		symbols.AddInteger(Manager::kMetricsPage, c.page);
		Manager manager(rec.services);
		manager.RunPass();
		std::vector<std::string> shown;
		for (const std::string& line : rec.log)
		{
			if (line.rfind("text ", 0) == 0)
				shown.push_back(line);
		}
		EXPECT_EQ(shown, c.lines) << "page " << c.page;
		// The page comes before the package update.
		EXPECT_EQ(rec.log[rec.log.size() - 2], "packages");
	}
}

TEST(TaskManagerSingleton, CreateCountsItsReferences)
{
	EXPECT_EQ(Manager::Instance(), nullptr);
	AppTest::Recorder rec;
	Manager* manager = Manager::Create(true, rec.services);
	ASSERT_NE(manager, nullptr);
	// Create(false) hands out the existing instance and counts one more reference, so two releases
	// are needed. Once the instance is gone, the same call gives null instead of making a new one.
	EXPECT_EQ(Manager::Create(false, rec.services), manager);
	Manager::Release();
	EXPECT_EQ(Manager::Instance(), manager);
	Manager::Release();
	EXPECT_EQ(Manager::Instance(), nullptr);
	EXPECT_EQ(Manager::Create(false, rec.services), nullptr);
}

} // namespace MainLoopTests
