// The game's pause and slow motion through the shell: PauseGame stops the game clock through the front end's pause
// switch, and the slow-motion factor set meanwhile paces the clock once the game runs again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/front_end.h"
#include "app/game_shell.h"
#include "app/task_manager.h"
#include "game/general/game_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/system/object_system.h"
#include "packages/packages.h"
#include "recording_services.h"

namespace GameShellTests
{

using AppTest::Recorder;

bool Logged(const std::vector<std::string>& log, const char* line)
{
	return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(GameShell, PauseAndSlowMotionAgainstTheGameClock)
{
	Recorder rec;
	Tsk::Manager tasks(rec.services);
	Mdl::FrontEnd* frontEnd = Mdl::FrontEnd::Create(true, rec.services, &tasks);
	ASSERT_NE(frontEnd, nullptr);
	Tsk::Manager* const tasksHeld = &tasks;
	SIO::Manager* const noInputDevices = nullptr;
	App::CGameShell shell(rec.services, noInputDevices, frontEnd, tasksHeld);
	const std::unique_ptr<Obj::CObjectSystem> noObjects;
	App::CTrackerGameObjects objects(noObjects);
	Game::CNoNetworkSession network;
	PakMan::CPackages packages({});
	App::CZoneMapsGameZones zones(packages.ZoneMaps());
	App::DeterministicClock& clock = rec.clock.clock;
	Sys::CFrameTimer& timer = clock.GetTimer();
	Game::CGameFunctions functions(
	    {.shell = shell, .timer = timer, .objects = objects, .network = network, .zones = zones});
	const auto runFor = [&](uint32_t milliseconds)
	{
		const uint32_t before = timer.GetGameTimeNow();
		clock.Sleep(milliseconds);
		return timer.GetGameTimeNow() - before;
	};

	EXPECT_EQ(runFor(1000), 1000u);
	EXPECT_FALSE(functions.GameIsPaused(nullptr, nullptr));
	ASSERT_TRUE(functions.PauseGame(nullptr, nullptr));
	EXPECT_TRUE(frontEnd->IsPaused());
	EXPECT_TRUE(functions.GameIsPaused(nullptr, nullptr));
	EXPECT_TRUE(Logged(rec.log, "sound.pause"));
	EXPECT_TRUE(Logged(rec.log, "clock.pause"));
	EXPECT_EQ(runFor(1000), 0u) << "the game clock stands while paused";

	// Half speed, taken at the end of the frame; the clock runs at it once the game goes on.
	Script::CStruct half;
	half.AddFloat(0, 0.5f);
	ASSERT_TRUE(functions.SetSlomo(&half, nullptr));
	clock.EndFrameTiming();
	EXPECT_EQ(runFor(1000), 0u);
	rec.log.clear();
	ASSERT_TRUE(functions.UnPauseGame(nullptr, nullptr));
	EXPECT_FALSE(frontEnd->IsPaused());
	EXPECT_TRUE(Logged(rec.log, "sound.resume"));
	EXPECT_EQ(runFor(1000), 500u);

	// The idle tuning values are the front end's: without it they are refused.
	Script::CStruct idle;
	idle.AddInteger(Game::CGameFunctions::kIdleCountKey, 4);
	idle.AddVector(0, 0.5f, 1.0f, 2.0f);
	EXPECT_TRUE(functions.SetGSIdleProcParams(&idle, nullptr));

	Mdl::FrontEnd::Release();
	frontEnd = nullptr;
	EXPECT_FALSE(functions.GameIsPaused(nullptr, nullptr)) << "no front end: not paused";
	EXPECT_FALSE(functions.SetGSIdleProcParams(&idle, nullptr));
}

} // namespace GameShellTests
