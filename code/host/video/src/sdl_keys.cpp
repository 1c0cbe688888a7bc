/*
 * Turns SDL2 key events into Windows virtual keys, PC scan codes and modifier bits. TranslateKey
 * unpacks an SDL key symbol and hands it to TranslateSdlKey, which looks the physical key up in a
 * constant table and then lets the layout's keycode replace the virtual key for letters and
 * digits. TranslateModifiers maps the modifier mask separately. Nothing here keeps state, so calls
 * may come in any order.
 */
#include "sdl_keys.h"

namespace Host
{

namespace
{

// One physical key: SDL's scancode is the lookup key, the other two fields are what it translates
// to. Each scancode has a single row, so the order of the rows does not matter.
struct KeyRow
{
	SDL_Scancode scancode;
	// For letters and digits this is the fallback when the layout's keycode is neither a to z nor
	// 0 to 9.
	uint16_t virtualKey;
	// Set-1 code, with kScanCodeExtended or'ed in for keys that share a base code with another
	// key. Return and keypad Enter both have virtual key 0x0D and base code 0x1C, so the flag
	// alone tells them apart.
	uint16_t scanCode;
};

// Letters and digits take their virtual key from the layout (below); these
// rows give every other key's, and the physical key's set-1 scan code.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_A, 0x41, 0x1E},
    {SDL_SCANCODE_B, 0x42, 0x30},
    {SDL_SCANCODE_C, 0x43, 0x2E},
    {SDL_SCANCODE_D, 0x44, 0x20},
    {SDL_SCANCODE_E, 0x45, 0x12},
    {SDL_SCANCODE_F, 0x46, 0x21},
    {SDL_SCANCODE_G, 0x47, 0x22},
    {SDL_SCANCODE_H, 0x48, 0x23},
    {SDL_SCANCODE_I, 0x49, 0x17},
    {SDL_SCANCODE_J, 0x4A, 0x24},
    {SDL_SCANCODE_K, 0x4B, 0x25},
    {SDL_SCANCODE_L, 0x4C, 0x26},
    {SDL_SCANCODE_M, 0x4D, 0x32},
    {SDL_SCANCODE_N, 0x4E, 0x31},
    {SDL_SCANCODE_O, 0x4F, 0x18},
    {SDL_SCANCODE_P, 0x50, 0x19},
    {SDL_SCANCODE_Q, 0x51, 0x10},
    {SDL_SCANCODE_R, 0x52, 0x13},
    {SDL_SCANCODE_S, 0x53, 0x1F},
    {SDL_SCANCODE_T, 0x54, 0x14},
    {SDL_SCANCODE_U, 0x55, 0x16},
    {SDL_SCANCODE_V, 0x56, 0x2F},
    {SDL_SCANCODE_W, 0x57, 0x11},
    {SDL_SCANCODE_X, 0x58, 0x2D},
    {SDL_SCANCODE_Y, 0x59, 0x15},
    {SDL_SCANCODE_Z, 0x5A, 0x2C},
    {SDL_SCANCODE_1, 0x31, 0x02},
    {SDL_SCANCODE_2, 0x32, 0x03},
    {SDL_SCANCODE_3, 0x33, 0x04},
    {SDL_SCANCODE_4, 0x34, 0x05},
    {SDL_SCANCODE_5, 0x35, 0x06},
    {SDL_SCANCODE_6, 0x36, 0x07},
    {SDL_SCANCODE_7, 0x37, 0x08},
    {SDL_SCANCODE_8, 0x38, 0x09},
    {SDL_SCANCODE_9, 0x39, 0x0A},
    {SDL_SCANCODE_0, 0x30, 0x0B},
    {SDL_SCANCODE_RETURN, 0x0D, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x08, 0x0E},
    {SDL_SCANCODE_TAB, 0x09, 0x0F},
    {SDL_SCANCODE_SPACE, 0x20, 0x39},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},
    {SDL_SCANCODE_F1, 0x70, 0x3B},
    {SDL_SCANCODE_F2, 0x71, 0x3C},
    {SDL_SCANCODE_F3, 0x72, 0x3D},
    {SDL_SCANCODE_F4, 0x73, 0x3E},
    {SDL_SCANCODE_F5, 0x74, 0x3F},
    {SDL_SCANCODE_F6, 0x75, 0x40},
    {SDL_SCANCODE_F7, 0x76, 0x41},
    {SDL_SCANCODE_F8, 0x77, 0x42},
    {SDL_SCANCODE_F9, 0x78, 0x43},
    {SDL_SCANCODE_F10, 0x79, 0x44},
    {SDL_SCANCODE_F11, 0x7A, 0x57},
    {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, kScanCodeExtended | 0x37},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45},
    {SDL_SCANCODE_INSERT, 0x2D, kScanCodeExtended | 0x52},
    {SDL_SCANCODE_HOME, 0x24, kScanCodeExtended | 0x47},
    {SDL_SCANCODE_PAGEUP, 0x21, kScanCodeExtended | 0x49},
    {SDL_SCANCODE_DELETE, 0x2E, kScanCodeExtended | 0x53},
    {SDL_SCANCODE_END, 0x23, kScanCodeExtended | 0x4F},
    {SDL_SCANCODE_PAGEDOWN, 0x22, kScanCodeExtended | 0x51},
    {SDL_SCANCODE_RIGHT, 0x27, kScanCodeExtended | 0x4D},
    {SDL_SCANCODE_LEFT, 0x25, kScanCodeExtended | 0x4B},
    {SDL_SCANCODE_DOWN, 0x28, kScanCodeExtended | 0x50},
    {SDL_SCANCODE_UP, 0x26, kScanCodeExtended | 0x48},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, kScanCodeExtended | 0x45},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, kScanCodeExtended | 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x0D, kScanCodeExtended | 0x1C},
    {SDL_SCANCODE_KP_1, 0x61, 0x4F},
    {SDL_SCANCODE_KP_2, 0x62, 0x50},
    {SDL_SCANCODE_KP_3, 0x63, 0x51},
    {SDL_SCANCODE_KP_4, 0x64, 0x4B},
    {SDL_SCANCODE_KP_5, 0x65, 0x4C},
    {SDL_SCANCODE_KP_6, 0x66, 0x4D},
    {SDL_SCANCODE_KP_7, 0x67, 0x47},
    {SDL_SCANCODE_KP_8, 0x68, 0x48},
    {SDL_SCANCODE_KP_9, 0x69, 0x49},
    {SDL_SCANCODE_KP_0, 0x60, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56},
    {SDL_SCANCODE_APPLICATION, 0x5D, kScanCodeExtended | 0x5D},
    {SDL_SCANCODE_LCTRL, 0x11, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x10, 0x2A},
    {SDL_SCANCODE_LALT, 0x12, 0x38},
    {SDL_SCANCODE_LGUI, 0x5B, kScanCodeExtended | 0x5B},
    {SDL_SCANCODE_RCTRL, 0x11, kScanCodeExtended | 0x1D},
    {SDL_SCANCODE_RSHIFT, 0x10, 0x36},
    {SDL_SCANCODE_RALT, 0x12, kScanCodeExtended | 0x38},
    {SDL_SCANCODE_RGUI, 0x5C, kScanCodeExtended | 0x5C},
};

} // namespace

// The table fixes both codes by key position, then the keycode may override the virtual key only.
// On a French layout the key at SDL_SCANCODE_Q sends SDLK_a: the row gives 0x51 and 0x10, the
// override makes it 0x41 and 0x10. Keypad digits have keycodes of their own outside SDLK_0 to
// SDLK_9, so they keep 0x60 to 0x69.
KeyCodes TranslateSdlKey(int scancode, int32_t keycode)
{
	// A scancode without a row leaves the defaults of KeyCodes in place, though a letter or digit
	// keycode still sets the virtual key.
	KeyCodes codes;
	for (const KeyRow& row : kKeys)
	{
		if (static_cast<int>(row.scancode) == scancode)
		{
			codes.virtualKey = row.virtualKey;
			codes.scanCode = row.scanCode;
			break;
		}
	}
	// Letters and digits follow the keyboard layout, as Windows' virtual keys
	// do; the scan code stays the physical key's.
	if (keycode >= SDLK_a && keycode <= SDLK_z)
		codes.virtualKey = static_cast<uint32_t>(keycode - SDLK_a) + 'A';
	else if (keycode >= SDLK_0 && keycode <= SDLK_9)
		codes.virtualKey = static_cast<uint32_t>(keycode - SDLK_0) + '0';
	return codes;
}

KeyCodes TranslateKey(const SDL_Keysym& key) { return TranslateSdlKey(static_cast<int>(key.scancode), key.sym); }

// Left and right keys merge, since SDL's KMOD_SHIFT, KMOD_CTRL and KMOD_ALT masks each cover both
// sides; the test is for a nonzero result because one side is enough. Other SDL modifiers, such as
// Num Lock, are dropped.
uint32_t TranslateModifiers(uint16_t modifiers)
{
	uint32_t bits = 0;
	if ((modifiers & KMOD_SHIFT) != 0)
		bits |= kModifierShift;
	if ((modifiers & KMOD_CTRL) != 0)
		bits |= kModifierControl;
	if ((modifiers & KMOD_ALT) != 0)
		bits |= kModifierAlt;
	// Reports the lock being on, not the key being held.
	if ((modifiers & KMOD_CAPS) != 0)
		bits |= kModifierCapsLock;
	return bits;
}

} // namespace Host
