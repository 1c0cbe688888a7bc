// SDL video shared by the video system, the swap chain and the limits reader.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace Host
{

// Starts SDL's video once for the process, with the OpenGL library loaded.
// Neither is ever ended: unloading the OpenGL driver drops memory the driver
// still refers to, and starting it again costs as much as keeping it. False
// with the reason when video cannot start (a later call tries again).
bool StartSdlVideo(std::string& error);

// Sets the OpenGL attributes of the next window and context: 3.3 core,
// double-buffered 8-bit RGB without depth or stencil, and multisampling
// with the given sample count (below 2: none).
void SetGlAttributes(int samples);

// The size in pixels of the window's drawable (0 for a size SDL does not give).
void GetDrawableSize(SDL_Window* window, uint32_t& width, uint32_t& height);

// The OpenGL context the limits reader made, kept for the first swap chain
// rather than freed: making a context costs the driver as much as a frame or
// two, and the limits are read just before the game's window gets its own.
// It was made under SetGlAttributes(0) and is current on no window. Keeping
// a second one frees the first.
void KeepSpareGlContext(SDL_GLContext context);

// Hands the kept context over to a window made under the attributes it was
// made under (SetGlAttributes' last call asked for no multisampling) and makes
// it current there, with the viewport and scissor box of a context new to that
// window; null, freeing any kept context, when there is none or it does not
// fit. The caller owns what it gets.
SDL_GLContext AdoptSpareGlContext(SDL_Window* window);

} // namespace Host
