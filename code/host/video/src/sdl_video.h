// SDL video shared by the video system and the limits reader.
#pragma once

#include <SDL.h>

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

// The context the video limits are read from is the one the first device
// goes on with, so that a start makes one context instead of two. The limits
// reader keeps it here, on the hidden window it was made on (both made after
// SetGlAttributes(0)); the swap chain takes it for a window made with the
// same attributes. Main thread only.
struct SpareGlContext
{
	SDL_Window* window = nullptr;
	SDL_GLContext context = nullptr;
};

// The kept context, or one with nulls.
SpareGlContext PeekSpareGlContext();
void KeepSpareGlContext(SDL_Window* window, SDL_GLContext context);

// The kept context made current on `window` and handed over (its hidden
// window destroyed); null when none is kept or when the window was made with
// other attributes (multisampled), and then a kept one is destroyed.
SDL_GLContext TakeSpareGlContext(SDL_Window* window);

} // namespace Host
