// The SDL2 input backend's own work, driven without SDL: the key table from
// SDL scancodes (USB usage numbers) to keyboard codes, the mouse between two
// frames, the loss of focus, controller sub-types and the guitar override.
#include <cstdint>

#include <gtest/gtest.h>

#include "host/input_sdl.h"

namespace SdlInputTests
{

// State bytes are compared whole, so something held must read exactly 0x80 and not merely
// non-zero.
constexpr uint8_t kDown = 0x80;

TEST(SdlInput, KeyTable)
{
	struct Case
	{
		const char* what;
		int scancode;
		uint8_t keyCode;
	};
	// Extended keys carry the code of their plain twin plus 0x80: Return is 0x1C and keypad Enter
	// 0x9C, Num Lock 0x45 and Pause 0xC5. A scancode without a code gives 0.
	const Case cases[] = {
	    {"A", 4, 0x1E},
	    {"Z", 29, 0x2C},
	    {"1", 30, 0x02},
	    {"0", 39, 0x0B},
	    {"Return", 40, 0x1C},
	    {"Escape", 41, 0x01},
	    {"Backspace", 42, 0x0E},
	    {"Space", 44, 0x39},
	    {"F10", 67, 0x44},
	    {"F11", 68, 0x57},
	    {"F12", 69, 0x58},
	    {"Right", 79, 0xCD},
	    {"Left", 80, 0xCB},
	    {"Down", 81, 0xD0},
	    {"Up", 82, 0xC8},
	    {"keypad Enter", 88, 0x9C},
	    {"left Shift", 225, 0x2A},
	    {"right Shift", 229, 0x36},
	    {"right Alt", 230, 0xB8},
	    {"Slash", 56, 0x35},
	    {"Pause", 72, 0xC5},
	    {"Num Lock", 83, 0x45},
	    {"unknown", 0, 0},
	    {"beyond the table", 511, 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Host::KeyCodeOfSdlScancode(c.scancode), c.keyCode) << c.what;
}

TEST(SdlInput, KeysMouseAndFocus)
{
	Host::CSdlInput input({});
	input.OnKey(4, true);
	input.OnKey(230, true);
	// Scancode 0 translates to code 0, so this press must be dropped instead of marking entry 0.
	input.OnKey(0, true);
	Host::KeyboardState keys{};
	ASSERT_TRUE(input.ReadKeyboard(keys));
	EXPECT_EQ(keys[0x1E], kDown);
	EXPECT_EQ(keys[0xB8], kDown);
	EXPECT_EQ(keys[0], 0) << "a key without a code changes nothing";
	input.OnKey(4, false);
	input.ReadKeyboard(keys);
	EXPECT_EQ(keys[0x1E], 0);

	// Movement gathers until the next frame; buttons stay until released.
	input.OnMouseMotion(-30, 4);
	// Motion events add up within a frame: -30 - 25 = -55 across and 4 + 1 = 5 down.
	input.OnMouseMotion(-25, 1);
	// One wheel step counts as 120, so -2 steps read as -240.
	input.OnMouseWheel(-2);
	input.OnMouseButton(1, true); // left
	input.OnMouseButton(3, true); // right
	input.OnMouseButton(2, true); // middle
	// A button without a slot must leave the other entries of the array at 0.
	input.OnMouseButton(9, true); // none
	Host::MouseState mouse;
	ASSERT_TRUE(input.ReadMouse(mouse));
	EXPECT_EQ(mouse.x, -55);
	EXPECT_EQ(mouse.y, 5);
	EXPECT_EQ(mouse.z, -240);
	EXPECT_EQ(mouse.buttons, (std::array<uint8_t, 8>{kDown, kDown, kDown, 0, 0, 0, 0, 0}));
	// Advance starts the next frame: it drops the gathered movement and wheel but keeps the held
	// buttons.
	input.Advance();
	input.ReadMouse(mouse);
	EXPECT_EQ(mouse.x, 0);
	EXPECT_EQ(mouse.z, 0);
	EXPECT_EQ(mouse.buttons[0], kDown);

	// Losing the focus lets go of everything held.
	input.OnMouseMotion(7, 0);
	// Right Alt and three mouse buttons are still down here and 7 units of motion are waiting.
	// Releases made while another window has the focus may never arrive, so all of it has to go at
	// once.
	input.OnFocusLost();
	input.ReadKeyboard(keys);
	input.ReadMouse(mouse);
	EXPECT_EQ(keys, Host::KeyboardState{});
	EXPECT_EQ(mouse, Host::MouseState{});
	input.OnKey(41, true);
	input.Unacquire();
	input.ReadKeyboard(keys);
	EXPECT_EQ(keys[0x01], 0) << "releasing the devices does the same";
}

TEST(SdlInput, ControllerPorts)
{
	Host::CSdlInput input({});
	Host::PadPort port;
	// A stale value, so that the comparison below proves a failed read resets the port.
	port.buttons = 7;
	EXPECT_FALSE(input.ReadPort(0, port)) << "nothing plugged in";
	EXPECT_EQ(port, Host::PadPort{});
	EXPECT_FALSE(input.ReadPort(-1, port));
	EXPECT_FALSE(input.ReadPort(Host::kPortCount, port));
	input.EnableControllers(false);
	EXPECT_FALSE(input.ReadPort(0, port));
	// No controller on a port, or no such port: no motor to run.
	for (int p : {0, -1, Host::kPortCount})
		EXPECT_EQ(input.SetRumble(p, 1.0f, 0.5f), Host::IInputDevices::Rumble::NoController) << p;
}

TEST(SdlInput, SubTypesAndGuitarOverride)
{
	struct Case
	{
		const char* what;
		int joystickType;
		uint8_t subType;
	};
	// SDL_JoystickType numbering.
	const Case cases[] = {{"unknown", 0, 1},      {"game controller", 1, 1}, {"wheel", 2, 2},
	                      {"arcade stick", 3, 3}, {"flight stick", 4, 4},    {"dance pad", 5, 1},
	                      {"guitar", 6, 7},       {"drum kit", 7, 8},        {"throttle", 9, 1}};
	// Types without a sub-type of their own, such as the dance pad and the throttle, fall back to
	// 1, the plain game controller.
	for (const Case& c : cases)
		EXPECT_EQ(Host::SubTypeOfSdlJoystickType(c.joystickType), c.subType) << c.what;

	Host::SdlInputOptions options;
	options.guitarGuids = {"030000006f0e00004801000011010000"};
	const Host::CSdlInput input(options);
	EXPECT_TRUE(input.IsGuitarGuid("030000006f0e00004801000011010000"));
	EXPECT_TRUE(input.IsGuitarGuid("030000006F0E00004801000011010000")) << "either case";
	// One digit short of the listed GUID: a matching prefix is not enough.
	EXPECT_FALSE(input.IsGuitarGuid("030000006f0e0000480100001101000"));
	EXPECT_FALSE(input.IsGuitarGuid(""));
}

TEST(SdlInput, MouseButtons)
{
	struct Case
	{
		int sdlButton;
		int button;
	};
	// SDL counts from 1 with the middle button before the right one, while the state has right at
	// 1 and middle at 2, so these two swap. Numbers outside 1 to 5 give -1.
	const Case cases[] = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 4}, {0, -1}, {6, -1}};
	for (const Case& c : cases)
		EXPECT_EQ(Host::MouseButtonOfSdlButton(c.sdlButton), c.button) << c.sdlButton;
}

} // namespace SdlInputTests
