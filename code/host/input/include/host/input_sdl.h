// The raw input on SDL2: controllers on ports 0-3, the keyboard and the mouse.
//
// The backend sees every event of the game window's pump (it is the window's
// raw-event sink) and keeps what the engine reads from them: controllers are
// opened when SDL reports them added and take the first free port; the
// keyboard state follows key events through a fixed table from SDL scancodes
// to the DirectInput keyboard codes; the mouse gathers its movement and
// wheel between two Advance calls and keeps its buttons. A loss of focus
// releases every key and button and drops the gathered movement.
//
// Controllers read as XInput gamepads: the Y axes are negated (up is
// positive), triggers run 0-255, and the sub-type comes from SDL's joystick
// type, or is the guitar's for a controller whose GUID the options name
// (Linux does not recognise every guitar). A joystick SDL has no controller
// mapping for is opened only when its GUID is named so, and is then read in
// the layout of the Linux XInput driver.
//
// Main thread only (the thread of the window's pump).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/input_devices.h"
#include "host/video.h"

namespace Host
{

// The XInput controller sub-type of an SDL joystick type (SDL_JoystickType
// numbering): 2 wheel, 3 arcade stick, 4 flight stick, 7 guitar, 8 drum
// kit, 1 (gamepad) for every other.
uint8_t SubTypeOfSdlJoystickType(int joystickType);

// The DirectInput keyboard code of an SDL scancode; 0 for a key without one.
uint8_t KeyCodeOfSdlScancode(int scancode);

// The mouse-state button (0 left, 1 right, 2 middle, 3 and 4 the side
// buttons) of an SDL mouse button; -1 for one beyond them.
int MouseButtonOfSdlButton(int button);

struct SdlInputOptions
{
	// Controller GUIDs as SDL writes them (32 hexadecimal digits, either
	// case) that play as guitars.
	std::vector<std::string> guitarGuids;
};

class CSdlInput final : public IInputDevices, public IRawEventSink
{
public:
	// Does not start SDL: CreateSdlInput does, and a backend made on its own
	// (tests) reads only what its On... calls gave it.
	explicit CSdlInput(SdlInputOptions options);
	~CSdlInput() override;
	CSdlInput(const CSdlInput&) = delete;
	CSdlInput& operator=(const CSdlInput&) = delete;

	bool ReadPort(int port, PadPort& out) override;
	bool ReadKeyboard(KeyboardState& out) override;
	bool ReadMouse(MouseState& out) override;
	void EnableControllers(bool enable) override { m_controllersEnabled = enable; }
	// Releases the keyboard and the mouse as a loss of focus does.
	void Unacquire() override { OnFocusLost(); }
	// Starts gathering the next frame's mouse movement.
	void Advance() override;
	// Through SDL's rumble of the port's joystick.
	Rumble SetRumble(int port, float low, float high) override;

	void OnRawEvent(const ::SDL_Event& event) override;

	// What the raw events come to, in the engine's terms.
	void OnKey(int sdlScancode, bool down);
	void OnMouseMotion(int dx, int dy);
	void OnMouseWheel(int notches);
	void OnMouseButton(int sdlButton, bool down);
	void OnFocusLost();

	bool IsGuitarGuid(const char* guid) const;

private:
	struct Controllers;

	SdlInputOptions m_options;
	std::unique_ptr<Controllers> m_controllers;
	bool m_controllersEnabled = true;
	KeyboardState m_keys{};
	MouseState m_mouse{};
};

// Starts SDL's game-controller support; null with the reason when it cannot.
// Controllers plugged in already are reported as added by the first pump.
std::unique_ptr<CSdlInput> CreateSdlInput(SdlInputOptions options, std::string& error);

} // namespace Host
