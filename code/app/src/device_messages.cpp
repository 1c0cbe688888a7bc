#include "app/device_messages.h"

#include "core/log_once.h"

namespace Sys
{

void CDeviceMessageLog::DeviceMessage(const char* key, const char* text)
{
	Core::LogOnce(Core::LogChannel::Zub, key != nullptr ? key : "", Core::LogLevel::Warning, "graphics device: %s",
	              text != nullptr ? text : "");
}

} // namespace Sys
