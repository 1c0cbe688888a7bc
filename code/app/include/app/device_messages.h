// Where the graphics device's messages go in the program: each refused call
// or failed creation the device reports is written to the log once per key
// it names, on the shell's channel, so a call that fails every frame says so
// once. Any thread the device is called on.
#pragma once

#include "host/graphics_device.h"

namespace Sys
{

class CDeviceMessageLog final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char* key, const char* text) override;
};

} // namespace Sys
