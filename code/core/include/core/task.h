// Task stacks: per-frame calls run in priority order.
//
// A task is an object a task list runs once per pass, from the highest
// priority down (newest first among equals). A Stack is a stack of task
// lists: the top list runs and new tasks join it, so a subsystem can push a
// fresh list around a modal phase and pop it to return to the previous one.
// Tasks may add and remove tasks and push and pop lists while a list runs;
// a task added during a pass runs in that pass when the walk reaches it, and
// no task runs twice in one pass. Main thread only.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/spt.h"

namespace Tsk
{

class BaseTask;
class Stack;

// One list of a stack (Stack::StackElement).
class TaskList
{
public:
	TaskList();
	// Takes every task out of the list first.
	~TaskList();
	TaskList(const TaskList&) = delete;
	TaskList& operator=(const TaskList&) = delete;

	// Refused (false) for a task that is already in a list: a task that
	// moves is removed first.
	bool Add(BaseTask& task);
	// One pass over the tasks (see task.cpp). Nothing runs while the list is
	// being changed.
	void Run(uint32_t runMask);
	void RemoveAll();

	bool IsEmpty() const { return m_tasks.IsEmpty(); }
	int CountTasks() const { return m_tasks.CountItems(); }
	uint32_t GetPass() const { return m_pass; }

private:
	friend class BaseTask;
	friend class Stack;

	int m_busy = 0;
	Lst::Head<BaseTask> m_tasks;
	uint32_t m_pass = 0;
	bool m_changed = false;
	Lst::Node<TaskList> m_node;
};

class BaseTask : public Spt::Access
{
public:
	explicit BaseTask(int priority = 0);
	// Takes the task out of its list.
	virtual ~BaseTask();
	BaseTask(const BaseTask&) = delete;
	BaseTask& operator=(const BaseTask&) = delete;

	virtual void Run() = 0;

	// Takes the task out of its list; nothing when it is in none.
	void Remove();
	bool InList() const { return m_node.InList(); }
	TaskList* GetList() const { return m_list; }

	// The list is not re-sorted; the priority counts at the next insertion.
	void SetPriority(int priority) { m_node.SetPri(priority); }
	int GetPriority() const { return m_node.GetPri(); }
	// A task with the skip flag set is passed over and not stamped.
	void SetSkipFlag(bool skip) { m_skip = skip ? 1 : 0; }
	bool GetSkipFlag() const { return m_skip != 0; }
	// A task whose mask shares a bit with the run mask is stamped, not run.
	void SetMask(uint32_t mask) { m_mask = mask; }
	uint32_t GetMask() const { return m_mask; }
	// The pass in which the task last came up.
	uint32_t GetStamp() const { return m_stamp; }

private:
	friend class TaskList;

	int m_skip = 0;
	Lst::Node<BaseTask> m_node;
	TaskList* m_list = nullptr;
	uint32_t m_stamp = 0;
	uint32_t m_mask = 0;
};

// A task that calls its owner: either a function given the task, or a
// member function of the owner.
template <typename T> class Task : public BaseTask
{
public:
	using Code = void (*)(const Task& task);
	using Member = void (T::*)();

	Task(Code code, T& owner, int priority = 0) : BaseTask(priority), m_code(code), m_owner(&owner) {}
	Task(Member member, T& owner, int priority = 0) : BaseTask(priority), m_member(member), m_owner(&owner) {}

	T& GetData() const { return *m_owner; }

	void Run() override
	{
		if (m_member != nullptr)
			(m_owner->*m_member)();
		else if (m_code != nullptr)
			m_code(*this);
	}

private:
	Code m_code = nullptr;
	Member m_member = nullptr;
	T* m_owner;
};

class Stack
{
public:
	using StackElement = TaskList;

	// Starts with one list.
	Stack();
	// Pops every list (their tasks are taken out) and deletes the pending
	// ones.
	~Stack();
	Stack(const Stack&) = delete;
	Stack& operator=(const Stack&) = delete;

	// A new list on top; false when it cannot be allocated.
	bool PushList();
	// Takes the top list off; popped during a run, it finishes the pass and
	// is deleted afterwards. Nothing when no list is left.
	void PopList();

	// Adds to the list new tasks join (the top list, except after a push or
	// pop during a run). False when the task is already in a list or the
	// stack has no list.
	bool AddTask(BaseTask& task);
	bool AddTaskToCurrent(BaseTask& task);
	// Takes out every task of the top list (of the list new tasks join while
	// no list was pushed during the run).
	void RemoveAllTasks();
	void RemoveAllCurrent();

	// Runs the top list once with the stack's run mask; answers false.
	bool Process(bool step = false);
	// The same bookkeeping without running a task.
	bool ProcessNoRun();

	void SetMask(uint32_t mask) { m_mask = mask; }
	uint32_t GetMask() const { return m_mask; }
	TaskList* GetCurrentList() const { return m_current; }
	TaskList* GetNextList() const { return m_next; }
	int CountLists() const { return m_lists.CountItems(); }
	bool IsBusy() const { return m_busy != 0; }

private:
	void DeletePending();

	int m_busy = 0;
	uint32_t m_mask = 0;
	Lst::Head<TaskList> m_lists;
	Lst::Head<TaskList> m_pending;
	TaskList* m_current = nullptr;
	TaskList* m_next = nullptr;
	bool m_pushed = false;
	bool m_popped = false;
};

// Takes the task out of its list; always true.
bool StopTask(BaseTask& task);

} // namespace Tsk
