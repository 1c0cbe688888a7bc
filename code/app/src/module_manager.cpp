#include "app/module.h"

namespace Mdl
{

Manager::Manager() : m_task(&Manager::Update, *this, kTaskPriority) {}

Manager::~Manager()
{
	StopAllModules();
	m_task.Remove();
	m_modules.RemoveAllNodes();
}

void Manager::RegisterModule(Module* module)
{
	if (module != nullptr)
		m_modules.AddToTail(&module->m_node);
}

void Manager::UnregisterModule(Module* module)
{
	if (module != nullptr)
		module->m_node.Remove();
}

void Manager::Request(Module* module, Module::Command command)
{
	if (module == nullptr || module->m_locked)
		return;
	module->m_command = command;
	m_pending = true;
}

void Manager::StartModule(Module* module) { Request(module, Module::Command::Start); }

void Manager::StopModule(Module* module) { Request(module, Module::Command::Stop); }

void Manager::RestartModule(Module* module) { Request(module, Module::Command::Restart); }

void Manager::Switch(Module& module, Module::State to)
{
	if (to == Module::State::Running)
		module.Start();
	else
		module.Stop();
	module.m_state = to;
	module.m_command = Module::Command::None;
}

// The walks use a cursor that survives the removal of the module it just
// returned, so a module's start or stop may register or unregister modules.
void Manager::SwitchAllModules(Module::State to)
{
	const Module::State from = to == Module::State::Running ? Module::State::Stopped : Module::State::Running;
	Lst::Search<Module> search(m_modules);
	while (Module* module = search.NextItem())
	{
		if (!module->m_locked && module->m_state == from)
			Switch(*module, to);
	}
}

void Manager::StopAllModules() { SwitchAllModules(Module::State::Stopped); }

void Manager::StartAllModules() { SwitchAllModules(Module::State::Running); }

void Manager::LockAllModules()
{
	Lst::Search<Module> search(m_modules);
	while (Module* module = search.NextItem())
		module->m_locked = true;
}

void Manager::UnlockAllModules()
{
	Lst::Search<Module> search(m_modules);
	while (Module* module = search.NextItem())
		module->m_locked = false;
}

// The locked byte is not consulted here: it only keeps new requests out. A
// start request for a running module, or a stop request for a stopped one,
// stays recorded and does nothing.
void Manager::Update()
{
	if (!m_pending)
		return;
	m_pending = false;
	Lst::Search<Module> search(m_modules);
	while (Module* module = search.NextItem())
	{
		const Module::Command command = module->m_command;
		if (module->m_state == Module::State::Stopped)
		{
			if (command == Module::Command::Start || command == Module::Command::Restart)
				Switch(*module, Module::State::Running);
		}
		else if (command == Module::Command::Stop)
			Switch(*module, Module::State::Stopped);
		else if (command == Module::Command::Restart)
		{
			module->Stop();
			module->Start();
			module->m_command = Module::Command::None;
		}
	}
}

} // namespace Mdl
