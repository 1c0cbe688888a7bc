// The entry's steps of input: the PC input devices with the text-entry key hook, and the input manager
// whose pads read them.
#include <array>
#include <memory>
#include <new>
#include <utility>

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
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.inputs.idleInput;
	SIO::Manager*& devices = context.inputs.inputDevices;
	if (devices == nullptr)
		devices = new (std::nothrow) SIO::Manager(host, context.inputs.pcInputServices, context.inputs.inputBindings);
	if (devices == nullptr)
		return FailStep(context, "no memory for the PC input-device manager");
	context.inputs.previousKeyboardHook = context.shellParts.services.keyboardHook;
	context.shellParts.services.keyboardHook = &context.inputs.keyboardEntryHook;
	return true;
}

bool AddInputDevicesTask(EntryContext& context)
{
	return context.core.tasks->GetStack3().AddTask(context.inputs.inputDevices->GetTask()) ||
	       FailStep(context, "the PC input-device manager's task was refused");
}

bool ReleaseInputDevices(EntryContext& context)
{
	context.shellParts.controllerFunctions.StopTasks();
	if (context.inputs.inputDevices != nullptr)
	{
		if (context.shellParts.services.keyboardHook == &context.inputs.keyboardEntryHook)
			context.shellParts.services.keyboardHook = context.inputs.previousKeyboardHook;
		delete std::exchange(context.inputs.inputDevices, nullptr);
	}
	return true;
}

bool AcquireInputManager(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.inputs.idleInput;
	// The pads read the PC input devices of the running pass.
	std::array<SIO::Device*, Inp::kPadCount> devices{};
	for (int pad = 0; pad < Inp::kPadCount; ++pad)
		devices[pad] = context.inputs.inputDevices != nullptr ? context.inputs.inputDevices->GetDevice(pad) : nullptr;
	if (context.inputs.input == nullptr)
		context.inputs.input = new (std::nothrow) Inp::Manager(devices);
	if (context.inputs.input == nullptr)
		return FailStep(context, "no memory for the input manager");
	context.inputs.shellInput = std::make_unique<CShellInput>(*context.inputs.input, host);
	Services& services = context.shellParts.services;
	context.inputs.previousInput = services.input;
	services.input = context.inputs.shellInput.get();
	return true;
}

bool SetStickAsDpad(EntryContext& context)
{
	context.inputs.input->SetStickAsDpad(true);
	return true;
}

bool AddInputManagerTask(EntryContext& context)
{
	return context.core.tasks->GetStack1().AddTask(context.inputs.input->GetTask()) ||
	       FailStep(context, "the input manager's task was refused");
}

bool ReleaseInputManager(EntryContext& context)
{
	if (context.inputs.input != nullptr)
	{
		context.shellParts.services.input = context.inputs.previousInput;
		context.inputs.shellInput.reset();
		delete std::exchange(context.inputs.input, nullptr);
	}
	return true;
}

} // namespace App
