// The window hook's effects through SDL2.
#include <SDL.h>

#include <cstdlib>

#include "window_host.h"

namespace Wyt
{

void CSdlWindowHost::PostQuit()
{
	// SDL_PushEvent copies the event into SDL's queue, so a local is enough; nothing ends until
	// the queue is read.
	SDL_Event event{};
	event.type = SDL_QUIT;
	event.quit.timestamp = SDL_GetTicks();
	SDL_PushEvent(&event);
}

void CSdlWindowHost::InhibitScreenSaver(bool inhibit)
{
	if (inhibit)
		SDL_DisableScreenSaver();
	else
		SDL_EnableScreenSaver();
}

// std::exit runs atexit handlers and static destructors, but callers' locals are not destroyed.
void CSdlWindowHost::EndProcess(unsigned exitCode) { std::exit(static_cast<int>(exitCode)); }

std::intptr_t CSdlWindowHost::DefaultProcedure(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

} // namespace Wyt
