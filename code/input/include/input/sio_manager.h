// SIO::Manager: the PC input devices and the user's bindings.
//
// Four devices, in this order: XInput controllers on ports 0-2 (probe phases
// 0, 30, 60) and the keyboard-and-mouse device on port 3 (phase 90), which
// plays as a guitar through a row of 13 bindings. The manager's task (task
// stack 3, priority 0) updates every device once per frame and then moves
// the host backend on to its next frame.
//
// Control codes, the values of a binding and of a capture:
//   200-343  keyboard keys (KeyCodeOfControl gives the key's keyboard code)
//   400-407  mouse buttons 0-7; 408 mouse X (the whammy by mouse); 409 mouse
//            Y and 410 the wheel (names only)
//   500-511  XInput buttons X, A, B, Y, START, BACK, D-pad left, down,
//            right, up, right shoulder, left shoulder
//   512-517  XInput analogue: right and left trigger, left stick X and Y,
//            right stick X and Y
// A binding row holds 998 while it is not set up and 999 for an unbound
// action. The binding table (4 rows) lives apart from the manager: the
// program keeps it across a restart of the engine, which makes a new manager.
//
// A row's saved copy is one configuration string per device under the
// keyboard's instance GUID (32 lower-case hexadecimal digits): the 13 entries
// in action order, each followed by one space. Loading reads the integers
// into the row in order; an entry that cannot be read keeps its value, and
// a code that is no control is simply never down. A row still not set up
// after loading gets the first default set when its device is set up.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "input/keyboard_entry.h"
#include "input/sio_device.h"

namespace Host
{
class IInputDevices;
}

namespace SIO
{

constexpr int kDeviceCount = 4;
constexpr int kActionCount = 13;
constexpr int kRowNotSetUp = 998;
constexpr int kUnbound = 999;

constexpr int kFirstKeyCode = 200;
constexpr int kLastKeyCode = 343;
constexpr int kFirstMouseButtonCode = 400;
constexpr int kLastMouseButtonCode = 407;
constexpr int kMouseXCode = 408;
constexpr int kLastMouseCode = 410;
constexpr int kFirstPadButtonCode = 500;
constexpr int kPadBCode = 502;
constexpr int kPadBackCode = 505;
constexpr int kPadRightStickXCode = 516;
// The action a device press captures with: every control.
constexpr int kAnyAction = 13;

// What GetDevicePress answers for a cancel (B or BACK on a pad or guitar).
constexpr int kDevicePressCancel = -2;

using BindingRow = std::array<int32_t, kActionCount>;

// The two default sets of the keyboard guitar (restored by -1 and -2).
extern const BindingRow kDefaultBindings1;
extern const BindingRow kDefaultBindings2;

// The keyboard code (DirectInput numbering) of a key's control code; 0 for
// a code outside 200-343.
uint8_t KeyCodeOfControl(int code);
// The key's DirectInput constant name without its prefix ("LSHIFT"); null
// outside 200-343.
const char* KeyNameOfControl(int code);
// A code the keyboard guitar can hold in its row: a key, a mouse control or
// the unbound marker.
bool IsKeyboardBindingCode(int code);
// Whether a key or mouse button code is down in the states (bit 7 set); any
// other code never is.
bool IsControlDown(int code, const std::array<uint8_t, 256>& keys, const std::array<uint8_t, 8>& mouseButtons);

// The row as saved ("328 221 ... 310 ").
std::string FormatBindingRow(const BindingRow& row);
// Reads a saved row's integers into `row` in action order and returns how
// many were read. Reading stops at the first text that is not a 32-bit
// integer: that entry and the ones after it keep their values. Any integer
// is taken; one that is no control code is simply never down.
int ReadBindingRow(std::string_view text, BindingRow& row);

// The keyboard mode of the keyboard guitar's read (which keys play Start,
// Select, Left and Right): 1 when the focus pause is off and the pause-all
// setting is not 1; else, while the front end has the game paused, 0 when
// the paused setting is 1 and 1 when not; else 2.
int KeyboardModeNumber(bool focusPause, int32_t pauseAllSetting, bool frontEndPaused, int32_t pausedSetting);

// What the devices need from the program.
class IDeviceServices
{
public:
	virtual ~IDeviceServices() = default;
	// The live frame counter (probe timing).
	virtual uint32_t GetFrameCounter() = 0;
	// A millisecond clock (the whammy).
	virtual uint64_t GetTimeMs() = 0;
	// The keyboard mode (KeyboardModeNumber of the program's state).
	virtual int GetKeyboardMode() = 0;
	// The configuration store: the stored text, or `fallback` when absent.
	virtual std::string GetConfigString(const char* key, const char* fallback) = 0;
	virtual void SetConfigString(const char* key, const char* value) = 0;
	// The display name of a keyboard object (mouse false) or mouse object at
	// a data offset; the platform's "???" when it has none.
	virtual std::u16string GetObjectName(bool mouse, uint32_t offset) = 0;
};

// The 4 x 13 binding table; every row starts not set up (998, action 12 0).
class CBindingTable
{
public:
	CBindingTable();

	// Null for a row out of range.
	BindingRow* GetRow(int device);
	const BindingRow* GetRow(int device) const;
	void Reset();

private:
	std::array<BindingRow, kDeviceCount> m_rows{};
};

// What a manager's devices read through.
struct DeviceContext
{
	Host::IInputDevices* host = nullptr;
	IDeviceServices* services = nullptr;
	CBindingTable* bindings = nullptr;
	// Keyboard text entry: while it is active the keyboard plays no guitar.
	Kbd::CKeyboardEntry* keyboardEntry = nullptr;
	// Loads a row's saved copy (the manager's LoadBindings).
	class Manager* manager = nullptr;
};

// The program's manager is made by the entry and handed to its users; tests make their own.
class Manager
{
public:
	Manager(Host::IInputDevices& host, IDeviceServices& services, CBindingTable& bindings);
	~Manager();
	Manager(const Manager&) = delete;
	Manager& operator=(const Manager&) = delete;

	// The task's call: every device in order, then the backend's next frame.
	void UpdateDevices();
	Tsk::Task<Manager>& GetTask() { return m_task; }

	void UnacquireDevices();
	// Every device in turn updated again at once (after the program took
	// the devices back).
	void ReacquireDevices();
	Device* GetDevice(int index);
	Device* GetDeviceAt(int port, int slot);
	void PauseActuators();
	void ResumeActuators();

	// The first control pressed on the device for the action; -1 when none.
	int GetControlPress(int device, int action);
	// The first device with any control pressed, kDevicePressCancel, or -1.
	int GetDevicePress();
	// The control's display name; false (nothing written) for a code without
	// a name or a device without keyboard and mouse.
	bool GetControlName(int device, int code, std::u16string& name);
	// The table entry; null for a device or action out of range.
	std::optional<int32_t> GetControlBinding(int device, int action) const;
	// -1 and -2 restore the keyboard guitar's default sets; any other value
	// takes the action and gives the action's old entry to the action that
	// held the value (a swap). A value that is no control code of the device
	// is refused with a message.
	void SetControlBinding(int device, int action, int value);
	bool IsKeyboard(int device);
	// No device of this system is a DirectInput gamepad.
	bool IsDirectInputGamepad(int) const { return false; }
	void SetDevice0(int) {}

	void SaveBindings(int device);
	void LoadBindings(int device);

	const DeviceContext& GetContext() const { return m_context; }
	// The keyboard text entry of these devices (the window's key hook and
	// the text-entry script functions use the entry's manager's).
	Kbd::CKeyboardEntry& GetKeyboardEntry() { return m_keyboardEntry; }

private:
	int CaptureXInput(Device& device, int action);
	int CaptureKeyboard(int action);

	Kbd::CKeyboardEntry m_keyboardEntry;
	DeviceContext m_context;
	std::vector<std::unique_ptr<Device>> m_devices;
	Tsk::Task<Manager> m_task;
};

// The key of a device's saved bindings: the keyboard's instance GUID.
const char* BindingsKey();

} // namespace SIO
