// The entry's steps of input: the PC input devices with the text-entry key hook, and the input manager
// whose pads read them.
#include <memory>

#include "app/controller_script_functions.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "app/window.h"
#include "entry_internal.h"
#include "input/input_manager.h"
#include "input/sio_manager.h"

namespace App
{

namespace
{

// The pads take the PC input devices of the running pass when the input
// manager is made.
SIO::Device* PcInputDevice(int index)
{
	SIO::Manager* manager = SIO::Manager::Instance();
	return manager != nullptr ? manager->GetDevice(index) : nullptr;
}

} // namespace

// The PC input devices: the manager over the environment's backend, and the
// key hook that gives key messages to keyboard text entry first.
bool CreateInputDevices(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.idleInput;
	SIO::SetManagerEnvironment(&host, &context.pcInputServices);
	context.inputDevices = SIO::Manager::Create(true);
	if (context.inputDevices == nullptr)
		return FailStep(context, "no memory for the PC input-device manager");
	context.previousKeyboardHook = context.services.keyboardHook;
	context.services.keyboardHook = &context.keyboardEntryHook;
	return true;
}

bool AddInputDevicesTask(EntryContext& context)
{
	return context.tasks->GetStack3().AddTask(context.inputDevices->GetTask()) ||
	       FailStep(context, "the PC input-device manager's task was refused");
}

bool ReleaseInputDevices(EntryContext& context)
{
	context.controllerFunctions.StopTasks();
	if (context.inputDevices != nullptr)
	{
		if (context.services.keyboardHook == &context.keyboardEntryHook)
			context.services.keyboardHook = context.previousKeyboardHook;
		context.inputDevices = nullptr;
		SIO::Manager::Release();
	}
	SIO::SetManagerEnvironment(nullptr, nullptr);
	return true;
}

bool AcquireInputManager(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.idleInput;
	Inp::SetDeviceSource(&PcInputDevice);
	context.input = Inp::Manager::Acquire(true);
	if (context.input == nullptr)
		return FailStep(context, "no memory for the input manager");
	context.shellInput = std::make_unique<CShellInput>(*context.input, host);
	Services& services = context.services;
	context.previousInput = services.input;
	services.input = context.shellInput.get();
	return true;
}

bool SetStickAsDpad(EntryContext& context)
{
	context.input->SetStickAsDpad(true);
	return true;
}

bool AddInputManagerTask(EntryContext& context)
{
	return context.tasks->GetStack1().AddTask(context.input->GetTask()) ||
	       FailStep(context, "the input manager's task was refused");
}

bool ReleaseInputManager(EntryContext& context)
{
	if (context.input != nullptr)
	{
		context.services.input = context.previousInput;
		context.shellInput.reset();
		context.input = nullptr;
		Inp::Manager::Release();
	}
	Inp::SetDeviceSource(nullptr);
	return true;
}

} // namespace App
