// The swap chain of the OpenGL device over an SDL window: the context made on
// the window, made current, swapped and put into the present parameters'
// mode. Main thread only.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "host/gl_device.h"

namespace Host
{

// Makes an OpenGL 3.3 core context on the window (whose attributes were set
// with SetGlAttributes before it was made), or adopts the one the limits
// reader kept (AdoptSpareGlContext), and a swap chain over both; it
// destroys the window too when `ownsWindow`. Null with the reason when no
// such context can be made (the window is then destroyed if owned).
std::unique_ptr<IGlSwapChain> MakeSdlGlSwapChain(SDL_Window* window, bool ownsWindow, std::string& error);

} // namespace Host
