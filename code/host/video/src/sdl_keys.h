// Keys of SDL key events in the numbering the engine's keyboard code knows:
// Windows virtual-key codes and PC set-1 scan codes.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "host/video.h"
#include "host/video_sdl.h"

namespace Host
{

KeyCodes TranslateKey(const SDL_Keysym& key);
uint32_t TranslateModifiers(uint16_t modifiers);

} // namespace Host
