#include "core/task.h"

#include <new>

#include "core/assert.h"

namespace Tsk
{

BaseTask::BaseTask(int priority) : m_node(this, priority) {}

BaseTask::~BaseTask() { Remove(); }

void BaseTask::Remove()
{
	ZUB_ASSERT_MSG(m_node.InList() == (m_list != nullptr), "a task is linked exactly when it names its list");
	if (m_list == nullptr)
	{
		m_node.Remove();
		return;
	}
	TaskList* list = m_list;
	++list->m_busy;
	list->m_changed = true;
	m_node.Remove();
	--list->m_busy;
	m_list = nullptr;
}

TaskList::TaskList() : m_node(this, 0) {}

TaskList::~TaskList() { RemoveAll(); }

bool TaskList::Add(BaseTask& task)
{
	ZUB_ASSERT_MSG(task.InList() == (task.m_list != nullptr), "a task is linked exactly when it names its list");
	if (task.InList() || task.m_list != nullptr)
		return false;
	++m_busy;
	m_tasks.AddNode(&task.m_node);
	task.m_list = this;
	task.m_stamp = m_pass - 1;
	--m_busy;
	m_changed = true;
	return true;
}

// A pass: every task not stamped with this pass number is stamped and, when
// its mask allows, run. A change to the list during a call restarts the walk
// from the first task; the stamps keep tasks that already came up from
// running again, and the walk never touches a node that a change may have
// freed.
void TaskList::Run(uint32_t runMask)
{
	if (m_busy != 0)
		return;
	++m_pass;
	bool restart = true;
	while (restart)
	{
		restart = false;
		m_changed = false;
		for (Lst::Node<BaseTask>* node = m_tasks.GetNext(); !node->IsHead(); node = node->GetNext())
		{
			BaseTask* task = node->GetData();
			if (task->m_skip != 0 || task->m_stamp == m_pass)
				continue;
			task->m_stamp = m_pass;
			if ((task->m_mask & runMask) == 0)
				task->Run();
			if (m_changed)
			{
				restart = true;
				break;
			}
		}
	}
}

void TaskList::RemoveAll()
{
	++m_busy;
	while (!m_tasks.IsEmpty())
		m_tasks.FirstItem()->Remove();
	m_changed = true;
	--m_busy;
}

Stack::Stack()
{
	PushList();
	m_pushed = false;
}

Stack::~Stack()
{
	while (m_current != nullptr)
		PopList();
	DeletePending();
	m_lists.RemoveAllNodes();
}

bool Stack::PushList()
{
	auto* list = new (std::nothrow) TaskList();
	if (list == nullptr)
		return false;
	m_lists.AddToHead(&list->m_node);
	m_current = list;
	if (m_busy == 0)
		m_next = list;
	m_pushed = true;
	return true;
}

void Stack::PopList()
{
	TaskList* popped = m_current;
	if (popped == nullptr)
		return;
	ZUB_ASSERT_MSG(popped->m_node.InList(), "the current list is on the stack");
	if (popped == m_next)
	{
		Lst::Node<TaskList>* after = popped->m_node.GetNext();
		m_next = after->IsHead() ? nullptr : after->GetData();
	}
	else
	{
		m_pushed = false;
	}
	if (m_busy != 0)
		m_pending.AddToHead(&popped->m_node);
	else
		delete popped;
	m_current = m_next;
	m_popped = true;
}

bool Stack::AddTask(BaseTask& task) { return m_next != nullptr && m_next->Add(task); }

bool Stack::AddTaskToCurrent(BaseTask& task) { return m_current != nullptr && m_current->Add(task); }

void Stack::RemoveAllTasks()
{
	TaskList* list = m_pushed ? m_current : m_next;
	if (list != nullptr)
		list->RemoveAll();
}

void Stack::RemoveAllCurrent()
{
	if (m_current != nullptr)
		m_current->RemoveAll();
}

bool Stack::Process(bool)
{
	++m_busy;
	m_next = m_current;
	if (m_current != nullptr)
		m_current->Run(m_mask);
	--m_busy;
	// Between runs new tasks join the top list again.
	m_next = m_current;
	DeletePending();
	m_pushed = false;
	m_popped = false;
	return false;
}

bool Stack::ProcessNoRun()
{
	++m_busy;
	m_next = m_current;
	--m_busy;
	DeletePending();
	m_pushed = false;
	m_popped = false;
	return false;
}

void Stack::DeletePending()
{
	while (TaskList* list = m_pending.FirstItem())
		delete list;
}

bool StopTask(BaseTask& task)
{
	task.Remove();
	return true;
}

} // namespace Tsk
