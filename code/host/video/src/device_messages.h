// The devices' messages: a printf-style text made once for the program's sink (graphics_device.h's
// IDeviceMessages), for the OpenGL device and the recording device alike.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "host/graphics_device.h"

namespace Host
{

// Formats the message (printf's rules; a longer text is cut at 511 characters) and hands it to `messages` under
// `key`, the sink's once-per-key name.
inline void __attribute__((format(printf, 3, 0)))
SayFormatted(IDeviceMessages& messages, const char* key, const char* format, va_list arguments)
{
	char text[512];
	std::vsnprintf(text, sizeof text, format, arguments);
	messages.DeviceMessage(key, text);
}

} // namespace Host
