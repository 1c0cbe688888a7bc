// The platform library's video limits from the window layer's OpenGL context:
// the host layer reads its own record (Host::GlLimits) and the program hands
// it to Wyt as Talvo::Win::VideoLimits, so the host layer never sees Wyt.
#pragma once

#include "host/video_sdl.h"
#include "wyt/wyt.h"

namespace App
{

Talvo::Win::VideoLimits ToPlatformVideoLimits(const Host::GlLimits& limits);

// The reader the program registers with Talvo::Win::SetVideoLimitsReader
// before Init (it has the shape of Talvo::Win::VideoLimitsReader): false when
// no OpenGL context can be made, and then the limits are left as they were.
bool ReadPlatformVideoLimits(Talvo::Win::VideoLimits& limits);

} // namespace App
