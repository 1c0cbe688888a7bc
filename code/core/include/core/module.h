// The module base class.
//
// A module is a long-lived unit of the game (script cache, game task, front
// end, guitar game, file poll, thread-callback queue, asset manager, the
// developer viewer) that is started and stopped as a whole; its start adds
// its per-frame task to one of the task manager's stacks and its stop removes
// it. The shell's module manager (Mdl::Manager, app/module.h) applies the
// requests. Main thread only.
//
// Module is header-only and lives in the core, so modules of every layer (the
// file poll, the asset manager) derive from it without seeing the shell.
#pragma once

#include "core/list.h"
#include "core/task.h"

namespace Mdl
{

class Manager;

class Module
{
public:
	enum class State : int
	{
		Stopped = 0,
		Running = 1,
	};
	enum class Command : int
	{
		None = 0,
		Start = 1,
		Stop = 2,
		Restart = 3,
	};

	Module() : m_node(this, 0) {}
	// Unlinks the module from the manager's list.
	virtual ~Module() = default;
	Module(const Module&) = delete;
	Module& operator=(const Module&) = delete;

	virtual void Start() = 0;
	virtual void Stop() = 0;

	State GetState() const { return m_state; }
	Command GetCommand() const { return m_command; }
	bool IsLocked() const { return m_locked; }
	bool IsRegistered() const { return m_node.InList(); }

	// The stack the module's start adds its task to; the entry gives the
	// task manager's stack before it registers the module. It must outlive
	// the module's running task.
	void UseTaskStack(Tsk::Stack& stack) { m_taskStack = &stack; }

protected:
	// Adds `task` to the given stack; false when no stack was given or the
	// stack refuses the task.
	bool StartTask(Tsk::BaseTask& task) { return m_taskStack != nullptr && m_taskStack->AddTask(task); }

private:
	friend class Manager;

	State m_state = State::Stopped;
	Command m_command = Command::None;
	// While set, requests and the immediate start-all and stop-all leave the
	// module alone.
	bool m_locked = false;
	Lst::Node<Module> m_node;
	Tsk::Stack* m_taskStack = nullptr;
};

} // namespace Mdl
