/*
 * Passes the shell's input requests straight on: enabling and releasing go to the devices, the
 * actuators to the input manager.
 */
#include "app/shell_input.h"

#include "host/input_devices.h"
#include "input/input_manager.h"

namespace App
{

void CShellInput::EnableControllers(bool enable) { m_devices.EnableControllers(enable); }

void CShellInput::UnacquireDevices() { m_devices.Unacquire(); }

void CShellInput::PauseActuators() { m_manager.PauseActuators(); }

void CShellInput::ResumeActuators() { m_manager.ResumeActuators(); }

} // namespace App
