// The entry's input (entry_steps_input.cpp): the PC input devices and the input manager.
#pragma once

#include "entry_step.h"

namespace App
{

bool CreateInputDevices(EntryContext& context);
bool AddInputDevicesTask(EntryContext& context);
bool ReleaseInputDevices(EntryContext& context);
bool AcquireInputManager(EntryContext& context);
bool SetStickAsDpad(EntryContext& context);
bool AddInputManagerTask(EntryContext& context);
bool ReleaseInputManager(EntryContext& context);

} // namespace App
