// Modules and the module manager.
//
// A module is a long-lived unit of the game (script cache, game task, front
// end, guitar game, file poll, thread-callback queue, asset manager, the
// developer viewer) that is started and stopped as a whole; its start adds
// its per-frame task to one of the task manager's stacks and its stop removes
// it. The module manager keeps the registered modules in registration order
// and applies start, stop and restart requests once per frame from its task
// on the task manager's stack 3. Main thread only.
//
// Module is header-only: modules of lower layers (the file-poll module)
// derive from it without linking the shell.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/singleton.h"
#include "core/task.h"

namespace Mdl
{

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

private:
	friend class Manager;

	State m_state = State::Stopped;
	Command m_command = Command::None;
	// While set, requests and the immediate start-all and stop-all leave the
	// module alone.
	bool m_locked = false;
	Lst::Node<Module> m_node;
};

class Manager : public Spt::Singleton<Manager>
{
public:
	static constexpr int kTaskPriority = -1000;

	Manager();
	// Stops every module that is running and not locked, and unlinks them
	// all.
	~Manager();

	// Appends the module at the end of the list; a module that is already
	// in a list moves. Unregister unlinks it.
	void RegisterModule(Module* module);
	void UnregisterModule(Module* module);

	// Requests, applied by the next update; nothing for a locked module.
	void StartModule(Module* module);
	void StopModule(Module* module);
	void RestartModule(Module* module);

	// At once, for every module that is not locked: stop the running ones,
	// start the stopped ones.
	void StopAllModules();
	void StartAllModules();
	void LockAllModules();
	void UnlockAllModules();

	// Applies the pending requests (the manager's task runs it each frame).
	void Update();

	// The manager's task; the entry function adds it to stack 3.
	Tsk::BaseTask& GetTask() { return m_task; }
	bool IsPending() const { return m_pending; }
	int CountModules() const { return m_modules.CountItems(); }

private:
	void Request(Module* module, Module::Command command);

	Tsk::Task<Manager> m_task;
	Lst::Head<Module> m_modules;
	bool m_pending = false;
};

} // namespace Mdl
