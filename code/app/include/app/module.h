// The module manager.
//
// The module manager keeps the registered modules (Mdl::Module,
// core/module.h) in registration order and applies start, stop and restart
// requests once per frame from its task on the task manager's stack 3. Main
// thread only.
#pragma once

#include "core/list.h"
#include "core/module.h"
#include "core/singleton.h"
#include "core/task.h"

namespace Mdl
{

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
	// Starts (to Running) or stops (to Stopped) the module and clears its request.
	static void Switch(Module& module, Module::State to);
	// Switches every module that is not locked and is in the other state.
	void SwitchAllModules(Module::State to);

	Tsk::Task<Manager> m_task;
	Lst::Head<Module> m_modules;
	bool m_pending = false;
};

} // namespace Mdl
