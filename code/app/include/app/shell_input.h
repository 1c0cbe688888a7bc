// The shell's input service over the input manager and the port devices:
// the controller switch and the device release go to the host backend, the
// vibration pause and resume to the pads' devices. Main thread only.
#pragma once

#include "app/shell_services.h"

namespace Host
{
class IInputDevices;
}

namespace Inp
{
class Manager;
}

namespace App
{

class CShellInput final : public IInput
{
public:
	CShellInput(Inp::Manager& manager, Host::IInputDevices& devices) : m_manager(manager), m_devices(devices) {}

	void EnableControllers(bool enable) override;
	void UnacquireDevices() override;
	void PauseActuators() override;
	void ResumeActuators() override;

	// The input manager the service works on.
	Inp::Manager& GetManager() const { return m_manager; }

private:
	Inp::Manager& m_manager;
	Host::IInputDevices& m_devices;
};

} // namespace App
