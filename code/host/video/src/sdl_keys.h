// Keys of SDL key events in the numbering the engine's keyboard code knows:
// Windows virtual-key codes and PC set-1 scan codes.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "host/video.h"

namespace Host
{

// Extended keys (those a PC keyboard sends with an E0 prefix) carry this bit
// in their scan code.
inline constexpr uint32_t kScanCodeExtended = 0xE000;

struct KeyCodes
{
	uint32_t virtualKey = 0;
	uint32_t scanCode = 0;
};

KeyCodes TranslateKey(const SDL_Keysym& key);
uint32_t TranslateModifiers(uint16_t modifiers);

} // namespace Host
