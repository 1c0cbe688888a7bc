#include "app/device_messages.h"

#include <cstdio>

#include "core/log_once.h"

namespace Sys
{

// The device's keys are its own ("Release.stale"): they are kept apart from
// the shell's keys on the same channel by a prefix.
void CDeviceMessageLog::DeviceMessage(const char* key, const char* text)
{
	char prefixed[128];
	std::snprintf(prefixed, sizeof prefixed, "graphics device %s", key != nullptr ? key : "");
	Core::LogOnce(Core::LogChannel::Zub, prefixed, Core::LogLevel::Warning, "graphics device: %s",
	              text != nullptr ? text : "");
}

} // namespace Sys
