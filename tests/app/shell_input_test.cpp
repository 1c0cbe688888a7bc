// The shell's input service over the input manager: the controller switch
// and the device release reach the host backend, vibration pauses the pads'
// devices.
#include <gtest/gtest.h>

#include "app/shell_input.h"
#include "host/input_devices.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace ShellInputTests
{

TEST(ShellInput, RoutesToTheHostAndThePadDevices)
{
	Host::InputFrame frame;
	frame.ports[0].connected = true;
	Host::CScriptedInput host({frame});
	SIO::CPortDevices devices(host);
	Inp::Manager manager({devices.GetDevice(0), devices.GetDevice(1), nullptr, nullptr});
	App::CShellInput input(manager, host);

	input.EnableControllers(false);
	EXPECT_FALSE(host.AreControllersEnabled());
	devices.Update();
	EXPECT_FALSE(devices.GetDevice(0)->present) << "disabled controllers read as not connected";
	input.EnableControllers(true);
	input.UnacquireDevices();
	EXPECT_EQ(host.GetUnacquireCount(), 1);

	input.PauseActuators();
	input.PauseActuators();
	EXPECT_EQ(devices.GetDevice(0)->pauseCount, 2);
	EXPECT_EQ(devices.GetDevice(1)->pauseCount, 2);
	EXPECT_EQ(devices.GetDevice(2)->pauseCount, 0) << "a pad without the device is left alone";
	input.ResumeActuators();
	input.ResumeActuators();
	input.ResumeActuators();
	EXPECT_EQ(devices.GetDevice(0)->pauseCount, 0);
}

} // namespace ShellInputTests
