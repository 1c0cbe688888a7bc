// The entry's steps of input: the PC input devices with the text-entry key hook, and the input manager
// whose pads read them.
#include <array>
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

// The PC input devices: the manager over the environment's backend, and the
// key hook that gives key messages to keyboard text entry first.
bool CreateInputDevices(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.idleInput;
	context.inputDevices = SIO::Manager::Create(true, host, context.pcInputServices, context.inputBindings);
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
	return true;
}

bool AcquireInputManager(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.idleInput;
	// The pads read the PC input devices of the running pass.
	std::array<SIO::Device*, Inp::kPadCount> devices{};
	for (int pad = 0; pad < Inp::kPadCount; ++pad)
		devices[pad] = context.inputDevices != nullptr ? context.inputDevices->GetDevice(pad) : nullptr;
	context.input = Inp::Manager::Create(true, devices);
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
	return true;
}

} // namespace App
