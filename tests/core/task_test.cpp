/*
 * Drives Tsk::Stack with tasks that append their names to a log, then compares the log with the
 * expected run order. Process runs the current list by falling priority, and actions attached to
 * the tasks change the stack from inside a pass, which pins down what removals, additions, pushes,
 * pops and deletions do to the pass under way. The lists link tasks without owning them, so a task
 * may die before its list or outlive it. The last test reaches the same stack through Tsk::Task,
 * which calls an owner, and through a module.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/task.h"

namespace TaskTests
{

using Log = std::vector<std::string>;

class LogTask : public Tsk::BaseTask
{
public:
	LogTask(Log& log, std::string name, int priority, std::function<void()> action = {})
	    : BaseTask(priority), m_log(log), m_name(std::move(name)), m_action(std::move(action))
	{
	}
	void Run() override
	{
		// Logged before the action, so a task's own entry comes ahead of whatever its action
		// causes.
		m_log.push_back(m_name);
		if (m_action)
			m_action();
	}

private:
	// Held by reference: the log must outlive the task, so the tests declare it first.
	Log& m_log;
	std::string m_name;
	std::function<void()> m_action;
};

TEST(TskStack, RunsByPriorityAndNewestFirstAmongEquals)
{
	Log log;
	Tsk::Stack stack;
	LogTask low(log, "low", -1000), zero(log, "zero", 0), high(log, "high", 2000);
	LogTask older(log, "older", 0), newer(log, "newer", 0);
	for (LogTask* task : {&zero, &low, &high})
		ASSERT_TRUE(stack.AddTask(*task));
	stack.Process();
	EXPECT_EQ(log, (Log{"high", "zero", "low"}));

	// Takes the earlier priority 0 task out, leaving older and newer as the only equals.
	zero.Remove();
	ASSERT_TRUE(stack.AddTask(older));
	ASSERT_TRUE(stack.AddTask(newer));
	log.clear();
	stack.Process();
	EXPECT_EQ(log, (Log{"high", "newer", "older", "low"}));
}

TEST(TskStack, ATaskIsInOneListOnce)
{
	Log log;
	Tsk::Stack stack, other;
	LogTask task(log, "task", 0);
	ASSERT_TRUE(stack.AddTask(task));
	EXPECT_FALSE(stack.AddTask(task));
	EXPECT_FALSE(other.AddTask(task)) << "moving means removing first";
	stack.Process();
	other.Process();
	EXPECT_EQ(log, (Log{"task"}));

	task.Remove();
	EXPECT_FALSE(task.InList());
	EXPECT_TRUE(other.AddTask(task));
	EXPECT_EQ(task.GetList(), other.GetCurrentList());
}

TEST(TskStack, ATaskRemovedBeforeItsTurnDoesNotRun)
{
	Log log;
	Tsk::Stack stack;
	LogTask last(log, "last", 0);
	LogTask next(log, "next", 5);
	LogTask first(log, "first", 10, [&] { next.Remove(); });
	for (LogTask* task : {&first, &next, &last})
		stack.AddTask(*task);
	stack.Process();
	EXPECT_EQ(log, (Log{"first", "last"}));
}

TEST(TskStack, AHigherTaskAddedDuringAPassRunsOnceWithoutRerunningOthers)
{
	Log log;
	Tsk::Stack stack;
	LogTask added(log, "added", 20);
	LogTask a(log, "a", 10);
	LogTask b(log, "b", 5,
	          [&]
	          {
		          if (!added.InList())
			          stack.AddTask(added);
	          });
	LogTask c(log, "c", 0);
	for (LogTask* task : {&a, &b, &c})
		stack.AddTask(*task);
	// First pass: added (20) joins while b (5) runs, so it comes next, a (10) is not run again,
	// and c follows. In the second pass it stands in its sorted place, ahead of a.
	stack.Process();
	EXPECT_EQ(log, (Log{"a", "b", "added", "c"}));
	log.clear();
	stack.Process();
	EXPECT_EQ(log, (Log{"added", "a", "b", "c"}));
}

TEST(TskStack, SkipMaskStampsWhileSkipFlagDoesNot)
{
	Log log;
	Tsk::Stack stack;
	LogTask masked(log, "masked", 2), flagged(log, "flagged", 1), plain(log, "plain", 0);
	masked.SetMask(0x4);
	flagged.SetSkipFlag(true);
	for (LogTask* task : {&masked, &flagged, &plain})
		stack.AddTask(*task);
	// A task sits out when its mask shares a bit with the stack's: 0x4 and 0x6 share 0x4, so
	// masked is skipped, while 0x4 and 0x1 share none and it runs further down.
	stack.SetMask(0x6);
	stack.Process();
	EXPECT_EQ(log, (Log{"plain"}));
	const uint32_t pass = stack.GetCurrentList()->GetPass();
	EXPECT_EQ(masked.GetStamp(), pass) << "came up, not run";
	EXPECT_NE(flagged.GetStamp(), pass) << "not even stamped";

	stack.SetMask(0x1);
	flagged.SetSkipFlag(false);
	log.clear();
	stack.Process();
	EXPECT_EQ(log, (Log{"masked", "flagged", "plain"}));
}

TEST(TskStack, APopFromInsideARunningTaskFinishesThePassFirst)
{
	Log log;
	Tsk::Stack stack;
	LogTask base(log, "base", 0);
	stack.AddTask(base);
	ASSERT_TRUE(stack.PushList());
	EXPECT_EQ(stack.CountLists(), 2);
	LogTask later(log, "later", 0);
	LogTask popper(log, "popper", 10, [&] { stack.PopList(); });
	stack.AddTask(popper);
	stack.AddTask(later);
	EXPECT_EQ(popper.GetList(), stack.GetCurrentList());

	// The pop comes while later still waits for its turn. The list stays alive until the pass
	// ends, so later runs too, and deleting the list then only unlinks both tasks, which are
	// locals of this test.
	stack.Process();
	EXPECT_EQ(log, (Log{"popper", "later"}));
	EXPECT_EQ(stack.CountLists(), 1);
	EXPECT_FALSE(popper.InList()) << "the popped list was deleted after the pass";
	EXPECT_FALSE(later.InList());

	log.clear();
	stack.Process();
	EXPECT_EQ(log, (Log{"base"}));
}

TEST(TskStack, AListPushedDuringARunTakesNewTasksFromTheNextPass)
{
	Log log;
	Tsk::Stack stack;
	LogTask joiner(log, "joiner", 0);
	LogTask pusher(log, "pusher", 0,
	               [&]
	               {
		               if (stack.CountLists() == 1)
		               {
			               stack.PushList();
			               stack.AddTask(joiner); // joins the running list
		               }
	               });
	stack.AddTask(pusher);
	stack.Process();
	EXPECT_EQ(log, (Log{"pusher", "joiner"}));
	EXPECT_EQ(joiner.GetList(), pusher.GetList());
	EXPECT_NE(stack.GetCurrentList(), pusher.GetList());

	log.clear();
	stack.Process();
	EXPECT_TRUE(log.empty()) << "the pushed list is empty";
	LogTask fresh(log, "fresh", 0);
	stack.AddTask(fresh);
	stack.Process();
	EXPECT_EQ(log, (Log{"fresh"}));
	stack.PopList();
	log.clear();
	// With the count back at 1, pusher pushes a list again in this pass. Its AddTask is refused,
	// because joiner is already in a list, so the log gains no extra entry.
	stack.Process();
	EXPECT_EQ(log, (Log{"joiner", "pusher"})) << "back to the first list, newest first";
}

class SelfDeletingTask : public Tsk::BaseTask
{
public:
	SelfDeletingTask(Log& log, int priority) : BaseTask(priority), m_log(log) {}
	void Run() override
	{
		m_log.push_back("self");
		// Has to be the last statement, as no member may be touched afterwards, and it requires
		// the task to come from new.
		delete this;
	}

private:
	Log& m_log;
};

TEST(TskStack, TasksDeletedOrClearedDuringAPassEndItCleanly)
{
	Log log;
	Tsk::Stack stack;
	auto* victim = new LogTask(log, "victim", 5);
	LogTask after(log, "after", 0);
	LogTask deleter(log, "deleter", 10, [&] { delete victim; });
	stack.AddTask(deleter);
	stack.AddTask(*victim);
	stack.AddTask(*new SelfDeletingTask(log, 2));
	stack.AddTask(after);
	// deleter (10) destroys victim (5) before its turn, and the self-deleting task (2) goes during
	// its own Run. Both leave the list as they are destroyed, so the pass still reaches after and
	// two tasks remain.
	stack.Process();
	EXPECT_EQ(log, (Log{"deleter", "self", "after"}));
	EXPECT_EQ(stack.GetCurrentList()->CountTasks(), 2);

	// Must rank above deleter (10): if deleter ran a second time, it would delete victim again.
	LogTask clearer(log, "clearer", 20, [&] { stack.RemoveAllTasks(); });
	stack.AddTask(clearer);
	log.clear();
	stack.Process();
	EXPECT_EQ(log, (Log{"clearer"}));
	EXPECT_FALSE(deleter.InList());
	EXPECT_FALSE(after.InList());
}

TEST(TskStack, DestroyingAStackTakesItsTasksOut)
{
	Log log;
	LogTask task(log, "task", 0);
	{
		Tsk::Stack stack;
		stack.PushList();
		stack.AddTask(task);
		EXPECT_TRUE(task.InList());
	}
	EXPECT_FALSE(task.InList());
	EXPECT_EQ(task.GetList(), nullptr);

	Tsk::Stack empty;
	// A new stack starts with one list, and this takes it away. The calls below then have no list
	// to work on and must cope with that.
	empty.PopList();
	EXPECT_EQ(empty.GetCurrentList(), nullptr);
	EXPECT_FALSE(empty.AddTask(task)) << "no list left to join";
	empty.PopList();
	empty.Process();
	empty.ProcessNoRun();
}

struct Owner
{
	int calls = 0;
	void Tick() { ++calls; }
	// Adds 10 where Tick adds 1, so the total tells which of them ran: 11 after both, 12 once code
	// is stopped and only member runs.
	static void Code(const Tsk::Task<Owner>& task) { task.GetData().calls += 10; }
};

// A module that starts the tasks it is given on the stack it was given.
struct TaskModule : Mdl::Module
{
	void Start() override {}
	void Stop() override {}
	using Mdl::Module::StartTask;
};

TEST(TskTask, CallsItsOwnerAndTheModuleNeedsAStackToStart)
{
	Owner owner;
	Tsk::Task<Owner> member(&Owner::Tick, owner, 1);
	Tsk::Task<Owner> code(&Owner::Code, owner, 0);
	TaskModule module;

	EXPECT_FALSE(module.StartTask(member)) << "no task stack yet";

	Tsk::Stack stack;
	module.UseTaskStack(stack);
	EXPECT_TRUE(module.StartTask(member));
	EXPECT_TRUE(module.StartTask(code));
	stack.ProcessNoRun();
	EXPECT_EQ(owner.calls, 0);
	stack.Process();
	EXPECT_EQ(owner.calls, 11);
	EXPECT_TRUE(Tsk::StopTask(code));
	stack.Process();
	EXPECT_EQ(owner.calls, 12);
}

} // namespace TaskTests
