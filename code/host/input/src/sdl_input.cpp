// The raw input on SDL2's game controllers and the window's key and mouse
// events.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "host/input_sdl.h"

namespace Host
{

namespace
{

// Two scancodes may share a key code, as BACKSLASH and NONUSHASH do with 0x2B, but a scancode
// should appear once, because the lookup stops at the first match.
struct KeyRow
{
	SDL_Scancode scancode;
	uint8_t keyCode;
};

// SDL scancodes (USB usage numbers) to DirectInput keyboard codes. Keys with
// no DirectInput code are left out and read as never down.
constexpr KeyRow kKeyRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

constexpr uint8_t kDown = 0x80;
constexpr int kWheelNotch = 120;

// SDL's Y axes grow downwards and XInput's upwards. Negating -32768 gives 32768, which an int16_t
// cannot hold, so it is clamped to 32767.
int16_t NegatedAxis(int value) { return static_cast<int16_t>(std::clamp(-value, -32768, 32767)); }

// SDL's triggers run 0-32767.
uint8_t TriggerByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 32767) * 255 / 32767); }

bool SameGuid(const std::string& a, const char* b)
{
	// Comparing lengths first keeps the loop inside both strings and stops a shortened GUID from
	// matching as a prefix.
	const size_t length = std::strlen(b);
	if (a.size() != length)
		return false;
	for (size_t i = 0; i < length; ++i)
	{
		// The casts matter because tolower is undefined for a negative char.
		if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
			return false;
	}
	return true;
}

} // namespace

uint8_t SubTypeOfSdlJoystickType(int joystickType)
{
	switch (joystickType)
	{
	case SDL_JOYSTICK_TYPE_WHEEL:
		return 2;
	case SDL_JOYSTICK_TYPE_ARCADE_STICK:
		return 3;
	case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
		return 4;
	case SDL_JOYSTICK_TYPE_GUITAR:
		return 7;
	case SDL_JOYSTICK_TYPE_DRUM_KIT:
		return 8;
	default:
		return 1;
	}
}

// A linear search, run for each key event and not for each keyboard read. 0 can mean "no code"
// because no row of the table uses it.
uint8_t KeyCodeOfSdlScancode(int scancode)
{
	for (const KeyRow& row : kKeyRows)
	{
		if (static_cast<int>(row.scancode) == scancode)
			return row.keyCode;
	}
	return 0;
}

// Not a plain subtraction: SDL numbers the buttons left 1, middle 2, right 3, while the mouse
// state puts right before middle.
int MouseButtonOfSdlButton(int button)
{
	switch (button)
	{
	case SDL_BUTTON_LEFT:
		return 0;
	case SDL_BUTTON_RIGHT:
		return 1;
	case SDL_BUTTON_MIDDLE:
		return 2;
	case SDL_BUTTON_X1:
		return 3;
	case SDL_BUTTON_X2:
		return 4;
	default:
		return -1;
	}
}

// The open controllers, one per port. A controller SDL maps is read through
// its mapping; a joystick without one (opened because its GUID was named a
// guitar) in the Linux XInput driver's layout.
struct CSdlInput::Controllers
{
	// A non-null `joystick` marks the port as taken. With a `controller` set, the joystick is
	// borrowed from it and must not be closed separately. `instance` is SDL's ID for this
	// connection, which, unlike a device index, does not shift as other devices come and go.
	struct Port
	{
		SDL_GameController* controller = nullptr;
		SDL_Joystick* joystick = nullptr;
		SDL_JoystickID instance = -1;
		uint8_t subType = 1;
	};

	std::array<Port, kPortCount> ports{};

	~Controllers()
	{
		for (Port& port : ports)
			Close(port);
	}

	static void Close(Port& port)
	{
		// Closing a controller also releases its joystick, so the joystick is closed directly only
		// when it was opened without one.
		if (port.controller != nullptr)
			SDL_GameControllerClose(port.controller);
		else if (port.joystick != nullptr)
			SDL_JoystickClose(port.joystick);
		// The reset to null pointers is what makes the port free for Add again.
		port = Port{};
	}

	// Opens the device first and looks for a duplicate afterwards, since the instance ID is taken
	// from the open joystick. The port is filled only once every check has passed, so an early
	// return leaves the ports unchanged.
	void Add(int deviceIndex, const CSdlInput& owner)
	{
		// Takes the lowest free port: with 0 and 2 in use the new device gets 1. With all four in
		// use it is not opened.
		auto freePort = std::find_if(ports.begin(), ports.end(), [](const Port& p) { return p.joystick == nullptr; });
		if (freePort == ports.end())
			return;
		// Room for 32 hexadecimal digits and the terminator.
		char guid[33] = {};
		SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(deviceIndex), guid, sizeof guid);
		const bool forcedGuitar = owner.IsGuitarGuid(guid);
		Port port;
		// A mapping is preferred even for a named GUID; the name then changes only the sub-type. A
		// device without a mapping is opened only when it is named.
		if (SDL_IsGameController(deviceIndex))
		{
			port.controller = SDL_GameControllerOpen(deviceIndex);
			port.joystick = port.controller != nullptr ? SDL_GameControllerGetJoystick(port.controller) : nullptr;
		}
		else if (forcedGuitar)
			port.joystick = SDL_JoystickOpen(deviceIndex);
		// Reached both when the open failed and when the device was neither mapped nor named.
		if (port.joystick == nullptr)
			return;
		port.instance = SDL_JoystickInstanceID(port.joystick);
		// A device SDL reports twice (at start and by its event) keeps one port.
		for (const Port& other : ports)
		{
			if (other.joystick != nullptr && other.instance == port.instance)
			{
				// SDL counts opens of the same device, so this close undoes only the open made
				// above and the handle held by the other port keeps working.
				if (port.controller != nullptr)
					SDL_GameControllerClose(port.controller);
				else
					SDL_JoystickClose(port.joystick);
				return;
			}
		}
		port.subType = forcedGuitar ? 7 : SubTypeOfSdlJoystickType(SDL_JoystickGetType(port.joystick));
		*freePort = port;
	}

	// Matches by instance ID, the number a removal event carries. An ID that never got a port
	// matches nothing and is ignored.
	void Remove(SDL_JoystickID instance)
	{
		for (Port& port : ports)
		{
			if (port.joystick != nullptr && port.instance == instance)
				Close(port);
		}
	}

	// Expects a cleared `out`, because the two readers below only add button bits to it; ReadPort
	// clears it first.
	static bool Read(const Port& port, PadPort& out)
	{
		// The attached check covers a controller that was unplugged before its removal event has
		// been handled.
		if (port.joystick == nullptr || SDL_JoystickGetAttached(port.joystick) != SDL_TRUE)
			return false;
		out.connected = true;
		out.subType = port.subType;
		if (port.controller != nullptr)
			ReadMapped(port.controller, out);
		else
			ReadRaw(port.joystick, out);
		return true;
	}

	// SDL's mapping has already put the buttons and axes in their gamepad places, so only the
	// bits, the ranges and the Y signs change here.
	static void ReadMapped(SDL_GameController* controller, PadPort& out)
	{
		struct ButtonRow
		{
			SDL_GameControllerButton button;
			uint16_t bit;
		};
		static constexpr ButtonRow kButtons[] = {
		    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},
		    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
		    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},
		    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
		    {SDL_CONTROLLER_BUTTON_START, kPadStart},
		    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
		    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
		    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
		    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
		    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
		    {SDL_CONTROLLER_BUTTON_A, kPadA},
		    {SDL_CONTROLLER_BUTTON_B, kPadB},
		    {SDL_CONTROLLER_BUTTON_X, kPadX},
		    {SDL_CONTROLLER_BUTTON_Y, kPadY},
		};
		for (const ButtonRow& row : kButtons)
		{
			if (SDL_GameControllerGetButton(controller, row.button) != 0)
				out.buttons = static_cast<uint16_t>(out.buttons | row.bit);
		}
		// The 0-32767 range is scaled down to a byte, rounding down: 16384 * 255 / 32767 gives 127
		// and a full 32767 gives 255.
		out.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
		out.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
		out.thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
		out.thumbLY = NegatedAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
		out.thumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
		out.thumbRY = NegatedAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
	}

	// The Linux XInput driver's layout: buttons A, B, X, Y, left and right
	// shoulder, back, start, guide, left and right thumb; axes left X and Y,
	// left trigger, right X and Y, right trigger (-32768 released); the
	// D-pad on the first hat.
	static void ReadRaw(SDL_Joystick* joystick, PadPort& out)
	{
		// The position in this table is the joystick's button number. The 0 at index 8 stands for
		// the guide button, which has no bit in the button word; it must stay so that the thumb
		// buttons keep indices 9 and 10.
		static constexpr uint16_t kButtons[] = {
		    kPadA,    kPadB,     kPadX, kPadY,         kPadLeftShoulder, kPadRightShoulder,
		    kPadBack, kPadStart, 0,     kPadLeftThumb, kPadRightThumb};
		const int count = SDL_JoystickNumButtons(joystick);
		// Bounded by both the device and the table, so extra buttons are ignored and missing ones
		// read as up.
		for (int i = 0; i < count && i < static_cast<int>(std::size(kButtons)); ++i)
		{
			if (SDL_JoystickGetButton(joystick, i) != 0)
				out.buttons = static_cast<uint16_t>(out.buttons | kButtons[i]);
		}
		if (SDL_JoystickNumHats(joystick) > 0)
		{
			const Uint8 hat = SDL_JoystickGetHat(joystick, 0);
			// Tested one by one and not as alternatives, because a diagonal sets two hat bits at
			// once: up and right together give both D-pad bits.
			if ((hat & SDL_HAT_UP) != 0)
				out.buttons = static_cast<uint16_t>(out.buttons | kPadDpadUp);
			if ((hat & SDL_HAT_DOWN) != 0)
				out.buttons = static_cast<uint16_t>(out.buttons | kPadDpadDown);
			if ((hat & SDL_HAT_LEFT) != 0)
				out.buttons = static_cast<uint16_t>(out.buttons | kPadDpadLeft);
			if ((hat & SDL_HAT_RIGHT) != 0)
				out.buttons = static_cast<uint16_t>(out.buttons | kPadDpadRight);
		}
		const int axes = SDL_JoystickNumAxes(joystick);
		// An axis the device lacks answers with its rest value. The result is an int, which leaves
		// room for the trigger arithmetic below.
		auto axis = [&](int index, int rest) { return index < axes ? SDL_JoystickGetAxis(joystick, index) : rest; };
		out.thumbLX = static_cast<int16_t>(axis(0, 0));
		out.thumbLY = NegatedAxis(axis(1, 0));
		// Moves -32768..32767 onto the 0..32767 that TriggerByte takes: -32768 gives 0, 0 gives
		// 16384 and then 127, and 32767 gives 32767 and then 255. The rest value is -32768 because
		// a missing trigger resting at 0 would read as half pulled.
		out.leftTrigger = TriggerByte((axis(2, -32768) + 32768) / 2);
		out.thumbRX = static_cast<int16_t>(axis(3, 0));
		out.thumbRY = NegatedAxis(axis(4, 0));
		out.rightTrigger = TriggerByte((axis(5, -32768) + 32768) / 2);
	}
};

CSdlInput::CSdlInput(SdlInputOptions options)
    : m_options(std::move(options)), m_controllers(std::make_unique<Controllers>())
{
}

// Defined here because Controllers is only declared in the header and unique_ptr needs the
// complete type to delete it. Deleting it closes every open port.
CSdlInput::~CSdlInput() = default;

// Case is ignored, and an empty list names no guitars.
bool CSdlInput::IsGuitarGuid(const char* guid) const
{
	return std::any_of(m_options.guitarGuids.begin(), m_options.guitarGuids.end(),
	                   [guid](const std::string& named) { return SameGuid(named, guid); });
}

bool CSdlInput::ReadPort(int port, PadPort& out)
{
	out = PadPort{};
	// Disabling only hides the ports: the devices stay open and events still add and remove them,
	// so reads resume at once when the switch comes back on.
	if (!m_controllersEnabled || port < 0 || port >= kPortCount)
		return false;
	if (!Controllers::Read(m_controllers->ports[static_cast<size_t>(port)], out))
	{
		out = PadPort{};
		return false;
	}
	return true;
}

// Works on the port's joystick, which mapped and unmapped devices both have. A refusal by SDL is
// reported as NoRumble, the same as a device without motors.
IInputDevices::Rumble CSdlInput::SetRumble(int port, float low, float high)
{
	if (port < 0 || port >= kPortCount)
		return Rumble::NoController;
	SDL_Joystick* joystick = m_controllers->ports[static_cast<size_t>(port)].joystick;
	if (joystick == nullptr)
		return Rumble::NoController;
	if (SDL_JoystickHasRumble(joystick) != SDL_TRUE)
		return Rumble::NoRumble;
	// Clamped before scaling, since converting an out-of-range float to Uint16 is undefined. 0.5
	// becomes 32767 and anything from 1 up becomes 65535.
	const auto level = [](float value) { return static_cast<Uint16>(std::clamp(value, 0.0f, 1.0f) * 65535.0f); };
	// SDL ends a rumble after its duration: the longest it takes, refreshed by every request.
	return SDL_JoystickRumble(joystick, level(low), level(high), 0xFFFF) == 0 ? Rumble::Done : Rumble::NoRumble;
}

// Hands out the state gathered from events so far, so a read neither polls SDL nor uses anything
// up.
bool CSdlInput::ReadKeyboard(KeyboardState& out)
{
	out = m_keys;
	return true;
}

// Reading does not clear the movement; until Advance, a second read sees the same movement plus
// whatever has arrived since.
bool CSdlInput::ReadMouse(MouseState& out)
{
	out = m_mouse;
	return true;
}

// Only the movement starts over. The buttons are kept because SDL reports changes alone, and
// clearing them would release a button that is still held.
void CSdlInput::Advance()
{
	m_mouse.x = 0;
	m_mouse.y = 0;
	m_mouse.z = 0;
}

void CSdlInput::OnKey(int sdlScancode, bool down)
{
	const uint8_t code = KeyCodeOfSdlScancode(sdlScancode);
	// Keys without a code are dropped here; otherwise they would all share entry 0.
	if (code != 0)
		m_keys[code] = down ? kDown : 0;
}

void CSdlInput::OnMouseMotion(int dx, int dy)
{
	// Several motion events can arrive within one frame, so they are summed: 3 and then -1 read as
	// 2.
	m_mouse.x += dx;
	m_mouse.y += dy;
}

// Two notches up add 240, and one back down brings the sum to 120.
void CSdlInput::OnMouseWheel(int notches) { m_mouse.z += notches * kWheelNotch; }

void CSdlInput::OnMouseButton(int sdlButton, bool down)
{
	const int button = MouseButtonOfSdlButton(sdlButton);
	// Buttons without a place give -1, which must not reach the array as an index. Entries 5 to 7
	// are never set by this backend.
	if (button >= 0)
		m_mouse.buttons[static_cast<size_t>(button)] = down ? kDown : 0;
}

// The key-up of a key held during the switch may go to another window, so without this clearing it
// would stay down. Controllers are not touched.
void CSdlInput::OnFocusLost()
{
	m_keys = KeyboardState{};
	m_mouse = MouseState{};
}

void CSdlInput::OnRawEvent(const ::SDL_Event& event)
{
	switch (event.type)
	{
	case SDL_KEYDOWN:
	case SDL_KEYUP:
		// Repeated key-down events from a held key only store the same value again.
		OnKey(static_cast<int>(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
		break;
	case SDL_MOUSEMOTION:
		OnMouseMotion(event.motion.xrel, event.motion.yrel);
		break;
	case SDL_MOUSEWHEEL:
		// With flipped (natural) scrolling SDL reports the opposite sign, so it is turned back and
		// one wheel direction always reads the same.
		OnMouseWheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
		break;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		OnMouseButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
		break;
	case SDL_WINDOWEVENT:
		if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
			OnFocusLost();
		break;
	case SDL_JOYDEVICEADDED:
		// In the added event `which` is a device index, good only for opening the device; in the
		// removed event below it is the instance ID. The two must not be swapped.
		m_controllers->Add(event.jdevice.which, *this);
		break;
	case SDL_JOYDEVICEREMOVED:
		m_controllers->Remove(event.jdevice.which);
		break;
	default:
		break;
	}
}

// The caller owns the result. `error` is written only on failure, and the options are moved into
// the new backend.
std::unique_ptr<CSdlInput> CreateSdlInput(SdlInputOptions options, std::string& error)
{
	// Starting the game-controller subsystem also starts SDL's joystick one, on which the unmapped
	// devices and the rumble depend.
	if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
	{
		error = std::string("SDL game controllers cannot start: ") + SDL_GetError();
		return nullptr;
	}
	return std::make_unique<CSdlInput>(std::move(options));
}

} // namespace Host
