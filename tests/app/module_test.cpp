/*
 * Checks how modules are started and stopped through their manager, and how the front end runs its
 * frame task, pauses the game and does idle work. A request such as StartModule is only recorded
 * and raises a pending flag; Update, called directly or by the manager's task, then applies it.
 * StartAllModules and StopAllModules act at once. Modules and recording services write their calls
 * to a log, which the tests clear after the setup so that only the calls under test are compared.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/front_end.h"
#include "app/module.h"
#include "app/task_manager.h"
#include "recording_services.h"

namespace ModuleTests
{

using AppTest::Log;
using AppTest::Recorder;
using Mdl::Module;

// Logs its starts and stops under its name. The start is logged before onStart runs, so anything
// the hook causes appears after it.
class RecordingModule final : public Module
{
public:
	RecordingModule(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
	void Start() override
	{
		m_log.push_back(m_name + ".start");
		if (onStart)
			onStart();
	}
	void Stop() override { m_log.push_back(m_name + ".stop"); }

	std::function<void()> onStart;

private:
	Log& m_log;
	std::string m_name;
};

enum class Request
{
	Start,
	Stop,
	Restart,
};

// One request on one module: the state before it, the calls the update should make, and the state
// and command left afterwards.
struct CommandCase
{
	const char* what;
	bool running;
	bool locked;
	Request request;
	std::vector<std::string> calls;
	Module::State state;
	Module::Command command;
};

TEST(ModuleManager, CommandsOnOneModule)
{
	using State = Module::State;
	using Command = Module::Command;
	// A request that does not fit the module's state makes no call, but its command stays recorded
	// after the update: starting a running module leaves Start behind. A restart of a stopped
	// module skips the stop and only starts it. A locked module records nothing at all.
	const CommandCase cases[] = {
	    {"start a stopped module", false, false, Request::Start, {"m.start"}, State::Running, Command::None},
	    {"start a running module stays recorded", true, false, Request::Start, {}, State::Running, Command::Start},
	    {"stop a running module", true, false, Request::Stop, {"m.stop"}, State::Stopped, Command::None},
	    {"stop a stopped module stays recorded", false, false, Request::Stop, {}, State::Stopped, Command::Stop},
	    {"restart a running module",
	     true,
	     false,
	     Request::Restart,
	     {"m.stop", "m.start"},
	     State::Running,
	     Command::None},
	    {"restart a stopped module starts it",
	     false,
	     false,
	     Request::Restart,
	     {"m.start"},
	     State::Running,
	     Command::None},
	    {"a locked module takes no request", false, true, Request::Start, {}, State::Stopped, Command::None},
	    {"a locked running module is not stopped", true, true, Request::Stop, {}, State::Running, Command::None},
	};
	for (const CommandCase& c : cases)
	{
		Log log;
		Mdl::Manager manager;
		RecordingModule module(log, "m");
		manager.RegisterModule(&module);
		// Takes effect without an update, so the module is already running when the lock and the
		// request come. The lock has to follow it, because a locked module would not take the
		// start.
		if (c.running)
			manager.StartAllModules();
		if (c.locked)
			manager.LockAllModules();
		// Drops the start made by the setup, which would otherwise count among the calls of the
		// case.
		log.clear();

		switch (c.request)
		{
		case Request::Start:
			manager.StartModule(&module);
			break;
		case Request::Stop:
			manager.StopModule(&module);
			break;
		case Request::Restart:
			manager.RestartModule(&module);
			break;
		}
		// A refused request does not raise the pending flag, so only the cases without a lock
		// expect it.
		EXPECT_EQ(manager.IsPending(), !c.locked) << c.what;
		EXPECT_TRUE(log.empty()) << c.what << ": requests wait for the update";
		manager.Update();
		EXPECT_FALSE(manager.IsPending()) << c.what;
		EXPECT_EQ(log, c.calls) << c.what;
		EXPECT_EQ(module.GetState(), c.state) << c.what;
		EXPECT_EQ(module.GetCommand(), c.command) << c.what;
		manager.UnlockAllModules();
	}
}

TEST(ModuleManager, WalksInRegistrationOrderAndLeavesLockedModules)
{
	Log log;
	Mdl::Manager manager;
	RecordingModule a(log, "a");
	RecordingModule b(log, "b");
	RecordingModule c(log, "c");
	for (Module* module : {&a, &b, &c})
	{
		manager.RegisterModule(module);
		manager.StartModule(module);
	}
	manager.Update();
	EXPECT_EQ(log, (std::vector<std::string>{"a.start", "b.start", "c.start"}));

	// No pending byte: the update does nothing, even with commands recorded.
	log.clear();
	manager.Update();
	EXPECT_TRUE(log.empty());

	// Unlocking gives the modules back to the manager: the stop that follows reaches all three, in
	// the order they were registered.
	manager.LockAllModules();
	manager.UnlockAllModules();
	log.clear();
	manager.StopAllModules();
	EXPECT_EQ(log, (std::vector<std::string>{"a.stop", "b.stop", "c.stop"}));

	// Removing the middle module must leave the other two linked in their order, which the next
	// start shows.
	manager.UnregisterModule(&b);
	log.clear();
	manager.StartAllModules();
	EXPECT_EQ(log, (std::vector<std::string>{"a.start", "c.start"}));
	EXPECT_EQ(manager.CountModules(), 2);
}

TEST(ModuleManager, StartMayRegisterAndUnregisterModules)
{
	Log log;
	Mdl::Manager manager;
	RecordingModule a(log, "a");
	RecordingModule b(log, "b");
	RecordingModule viewer(log, "viewer");
	// Runs in the middle of the update's walk. The walk has to go on after its current module has
	// left the list, and it also reaches a module registered meanwhile: b comes next, then the
	// viewer in the same update.
	a.onStart = [&]
	{
		manager.UnregisterModule(&a);
		manager.RegisterModule(&viewer);
		manager.StartModule(&viewer);
	};
	manager.RegisterModule(&a);
	manager.RegisterModule(&b);
	manager.StartModule(&a);
	manager.StartModule(&b);
	manager.Update();
	EXPECT_EQ(log, (std::vector<std::string>{"a.start", "b.start", "viewer.start"}));
	EXPECT_FALSE(a.IsRegistered());
	EXPECT_EQ(viewer.GetState(), Module::State::Running);
}

TEST(ModuleManager, LastReleaseStopsRunningModules)
{
	Log log;
	RecordingModule a(log, "a");
	Mdl::Manager* manager = Mdl::Manager::Create(true);
	ASSERT_NE(manager, nullptr);
	manager->RegisterModule(&a);
	manager->StartAllModules();
	// Called only for the second reference it takes. The first release below therefore leaves the
	// module running, and the second one stops it, unregisters it and removes the instance.
	Mdl::Manager::Create(false);
	Mdl::Manager::Release();
	EXPECT_EQ(log, (std::vector<std::string>{"a.start"}));
	Mdl::Manager::Release();
	EXPECT_EQ(log, (std::vector<std::string>{"a.start", "a.stop"}));
	EXPECT_FALSE(a.IsRegistered());
	EXPECT_EQ(Mdl::Manager::Instance(), nullptr);
}

TEST(ModuleManager, TaskAppliesRequestsFromStackThree)
{
	Recorder rec;
	Tsk::Manager tasks(rec.services);
	Mdl::Manager modules;
	EXPECT_EQ(modules.GetTask().GetPriority(), Mdl::Manager::kTaskPriority);
	// Adding the manager's task to stack 3 lets an ordinary pass apply the request, with no direct
	// call of Update. The device test and the draw take log positions 0 and 1, so the start is
	// expected at 2.
	tasks.GetStack3().AddTask(modules.GetTask());
	RecordingModule a(rec.log, "a");
	modules.RegisterModule(&a);
	modules.StartModule(&a);
	tasks.RunPass();
	// Stack 3 runs right after the draw half.
	ASSERT_GE(rec.log.size(), 3u);
	EXPECT_EQ(rec.log[2], "a.start");
}

// The front end gets the address of the task manager, so tasks must be declared before it.
struct FrontEndFixture : ::testing::Test
{
	Recorder rec;
	Tsk::Manager tasks{rec.services};
	Mdl::FrontEnd frontEnd{rec.services, &tasks};
};

TEST_F(FrontEndFixture, PerFrameTaskRunsTheFrontEndScriptsInOrder)
{
	frontEnd.Start();
	EXPECT_EQ(frontEnd.GetTask().GetPriority(), Mdl::FrontEnd::kTaskPriority);
	rec.log.clear();
	// Processes stack 1 alone, so that the log holds the front end's task without the other steps
	// of a pass.
	tasks.GetStack1().Process();
	EXPECT_EQ(rec.log, (std::vector<std::string>{"sound.update", "script E8B7F73A", "spawned.update", "script EF54EC55",
	                                             "screen.update", "script 2CF7F9CF"}));
	frontEnd.Stop();
	rec.log.clear();
	tasks.GetStack1().Process();
	EXPECT_TRUE(rec.log.empty());
}

TEST_F(FrontEndFixture, PauseSwitch)
{
	// The two lists are not mirror images: pausing also makes a sound call, which resuming has no
	// counterpart for.
	const std::vector<std::string> pause = {"sound.pausegame", "input.pauseactuators", "spawned.pause",
	                                        "objects.pause",   "clock.pause",          "screen.pause"};
	const std::vector<std::string> resume = {"input.resumeactuators", "spawned.resume", "objects.resume",
	                                         "clock.resume", "screen.resume"};
	struct Case
	{
		bool paused;
		std::vector<std::string> calls;
		uint32_t mask;
	};
	// The cases are steps on one front end, not separate runs, so their order matters. Repeating
	// the current state makes no calls, and 0x0C, the bits 0x04 and 0x08, stays on stack 1 for as
	// long as the game is paused.
	const Case cases[] = {
	    {false, {}, 0}, {true, pause, 0x0C}, {true, {}, 0x0C}, {false, resume, 0}, {false, {}, 0},
	};
	int step = 0;
	for (const Case& c : cases)
	{
		rec.log.clear();
		frontEnd.SetPaused(c.paused);
		EXPECT_EQ(rec.log, c.calls) << "step " << step;
		EXPECT_EQ(frontEnd.IsPaused(), c.paused) << "step " << step;
		EXPECT_EQ(rec.state.gamePaused, c.paused) << "step " << step;
		EXPECT_EQ(tasks.GetStack1().GetMask(), c.mask) << "step " << step;
		++step;
	}
}

// Idle work counted down by the test: the parser is busy while steps remain, and commands are
// pending while their number is above zero.
class FakeIdleWork final : public App::IIdleWork
{
public:
	bool IsParserBusy() override { return parserSteps > 0; }
	bool ProcessParser() override
	{
		++parserCalls;
		// The hook runs before the count goes down, so a nested idle step still finds the parser
		// busy. Its refusal then comes from the guard against reentry and not from a lack of work.
		if (during)
			nested = during();
		--parserSteps;
		return parserSteps == 0;
	}
	bool AreNodeCommandsPending() override { return commands > 0; }
	bool ProcessNextNodeCommand() override
	{
		--commands;
		return true;
	}

	int parserSteps = 0;
	int parserCalls = 0;
	int commands = 0;
	std::function<bool()> during;
	// Starts as true, so that a false afterwards shows that the nested call was really made and
	// refused.
	bool nested = true;
};

TEST_F(FrontEndFixture, IdleStepPrefersTheParserAndRefusesReentry)
{
	FakeIdleWork idle;
	// A copy, so the idle work is seen only by the front end built here and not by the fixture's
	// own.
	App::Services services = rec.services;
	services.idle = &idle;
	Mdl::FrontEnd withIdle(services, &tasks);

	EXPECT_FALSE(withIdle.IsIdleWorkPending());
	EXPECT_FALSE(withIdle.IdleStep());

	// Two parser steps and one command take three idle steps. The first leaves one parser step and
	// gives false, the second finishes the parser and gives true with the command still waiting,
	// and the third runs the command.
	idle.parserSteps = 2;
	idle.commands = 1;
	idle.during = [&] { return withIdle.IdleStep(); };
	EXPECT_FALSE(withIdle.IdleStep()); // the parser has one more step
	EXPECT_FALSE(idle.nested);
	EXPECT_TRUE(withIdle.IdleStep()); // the parser's last step
	EXPECT_EQ(idle.commands, 1);
	EXPECT_TRUE(withIdle.IdleStep()); // then the node command
	EXPECT_EQ(idle.commands, 0);
	EXPECT_FALSE(withIdle.IsIdleWorkPending());

	idle.during = nullptr;
	idle.commands = 3;
	// A single call drains the whole queue, here three commands, where IdleStep would take one at
	// a time.
	withIdle.FlushIdleWork();
	EXPECT_EQ(idle.commands, 0);
}

} // namespace ModuleTests
