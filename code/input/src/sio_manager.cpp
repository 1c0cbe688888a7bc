/*
 * Owns the input devices, three XInput ports and one keyboard with mouse, and answers the
 * questions a control-binding screen asks of them. An update pass runs through the devices and
 * then advances the host. The capture calls read the host directly and turn the first held control
 * into a numeric code, with -1 for nothing. Those codes are what the binding rows store per
 * action; changing a row swaps duplicates, and a keyboard row is also written to the configuration
 * as text.
 */
#include "input/sio_manager.h"

#include <string>

#include "core/log.h"
#include "host/input_devices.h"

namespace SIO
{

namespace
{

// The codes the capture never gives: APPS, BACK, DOWN, ESCAPE, F10, F11,
// F12, LEFT, LWIN, RETURN, RIGHT, RWIN, UP (the keys the keyboard guitar and
// the menus use for themselves).
constexpr int kNeverCaptured[] = {215, 219, 231, 235, 246, 247, 248, 265, 268, 308, 309, 312, 327};

bool IsNeverCaptured(int code)
{
	for (int never : kNeverCaptured)
	{
		if (never == code)
			return true;
	}
	return false;
}

// The XInput buttons in capture order, codes 500-511.
constexpr uint16_t kCaptureButtons[] = {Host::kPadX,
                                        Host::kPadA,
                                        Host::kPadB,
                                        Host::kPadY,
                                        Host::kPadStart,
                                        Host::kPadBack,
                                        Host::kPadDpadLeft,
                                        Host::kPadDpadDown,
                                        Host::kPadDpadRight,
                                        Host::kPadDpadUp,
                                        Host::kPadRightShoulder,
                                        Host::kPadLeftShoulder};

constexpr uint8_t kManagerTriggerThreshold = 30;
constexpr int kStickThreshold = 7849;
// 0xA001 as a signed 16-bit value: a guitar's whammy pressed past it.
constexpr int kWhammyCapture = -24575;

// Both limits are exclusive: 7849 still counts as rest, 7850 and -7850 do not.
bool OutsideStickRange(int16_t value) { return value < -kStickThreshold || value > kStickThreshold; }

} // namespace

// Keeps the addresses of the three references, so they must outlive the manager. The context is
// filled before the loop because every device is constructed with it.
Manager::Manager(Host::IInputDevices& host, IDeviceServices& services, CBindingTable& bindings)
    : m_task(&Manager::UpdateDevices, *this, 0)
{
	m_context.host = &host;
	m_context.services = &services;
	m_context.bindings = &bindings;
	m_context.keyboardEntry = &m_keyboardEntry;
	m_context.manager = this;
	// Ports 0-2 are XInput controllers, port 3 the keyboard and mouse; the
	// probe phases put the four retries 30 frames apart.
	for (int port = 0; port < 3; ++port)
	{
		// The size is taken before the push, so the pads get indices 0, 1 and 2 and the keyboard
		// below gets 3. GetDevice looks devices up by these numbers.
		const int index = static_cast<int>(m_devices.size());
		m_devices.push_back(std::make_unique<Device>(m_context, index, port, index, DeviceMode::XInput, port * 30));
	}
	m_devices.push_back(
	    std::make_unique<Device>(m_context, static_cast<int>(m_devices.size()), 3, -1, DeviceMode::Keyboard, 90));
	for (const std::unique_ptr<Device>& device : m_devices)
		device->SetProbing();
}

Manager::~Manager() = default;

void Manager::UpdateDevices()
{
	for (const std::unique_ptr<Device>& device : m_devices)
		device->Update();
	// Runs once per pass, after the last device has updated, not once per device.
	m_context.host->Advance();
}

void Manager::UnacquireDevices() { m_context.host->Unacquire(); }

// Runs the same device pass as UpdateDevices but leaves the host's Advance out.
void Manager::ReacquireDevices()
{
	for (const std::unique_ptr<Device>& device : m_devices)
		device->Update();
}

// Matches the index a device reports, not its place in the list. A negative or unknown index gives
// null, which callers must check.
Device* Manager::GetDevice(int index)
{
	for (size_t i = 0; i < m_devices.size() && i < kDeviceCount; ++i)
	{
		if (m_devices[i]->GetIndex() == index)
			return m_devices[i].get();
	}
	return nullptr;
}

Device* Manager::GetDeviceAt(int port, int slot)
{
	for (const std::unique_ptr<Device>& device : m_devices)
	{
		if (device->GetPort() == port && device->GetSlot() == slot)
			return device.get();
	}
	return nullptr;
}

void Manager::PauseActuators()
{
	for (const std::unique_ptr<Device>& device : m_devices)
		device->PauseActuators();
}

void Manager::ResumeActuators()
{
	for (const std::unique_ptr<Device>& device : m_devices)
		device->ResumeActuators();
}

// Returns the first held control in a fixed order: buttons, then triggers, then sticks. Actions 11
// and 12 look at analogue controls alone, kAnyAction at both sorts, and the rest at buttons alone.
// Action 5 is refused outright.
int Manager::CaptureXInput(Device& device, int action)
{
	Host::PadPort port;
	if (action > kAnyAction || action == 5 || !m_context.host->ReadPort(device.GetXInputUser(), port))
		return -1;
	const bool buttons = action != 11 && action != 12;
	const bool analogue = action == 11 || action == 12 || action == kAnyAction;
	if (buttons)
	{
		// Table order decides when several buttons are held: X and A together give X. The position
		// makes the code, so Start at position 4 becomes 504.
		for (size_t i = 0; i < std::size(kCaptureButtons); ++i)
		{
			if ((port.buttons & kCaptureButtons[i]) != 0)
				return kFirstPadButtonCode + static_cast<int>(i);
		}
	}
	if (!analogue)
		return -1;
	if (device.kind == DeviceKind::Pad)
	{
		if (port.rightTrigger > kManagerTriggerThreshold)
			return 512;
		if (port.leftTrigger > kManagerTriggerThreshold)
			return 513;
		// The order here fixes the codes: left X 514, left Y 515, right X 516, right Y 517.
		const int16_t sticks[] = {port.thumbLX, port.thumbLY, port.thumbRX, port.thumbRY};
		for (size_t i = 0; i < std::size(sticks); ++i)
		{
			if (OutsideStickRange(sticks[i]))
				return 514 + static_cast<int>(i);
		}
	}
	else if (device.kind == DeviceKind::Guitar && port.thumbRX >= kWhammyCapture)
		return kPadRightStickXCode;
	return -1;
}

// Keys are scanned before mouse buttons, so a held key wins over a click. The two reads are
// independent: if the keyboard cannot be read, the mouse can still answer.
int Manager::CaptureKeyboard(int action)
{
	if (action == 6 || action == 11 || action > kAnyAction)
		return -1;
	Host::KeyboardState keys{};
	Host::MouseState mouse{};
	const bool keysRead = m_context.host->ReadKeyboard(keys);
	const bool mouseRead = m_context.host->ReadMouse(mouse);
	if (keysRead)
	{
		for (int code = kFirstKeyCode; code <= kLastKeyCode; ++code)
		{
			if (!IsNeverCaptured(code) && IsControlDown(code, keys, mouse.buttons))
				return code;
		}
	}
	if (mouseRead)
	{
		for (int code = kFirstMouseButtonCode; code <= kLastMouseButtonCode; ++code)
		{
			if (IsControlDown(code, keys, mouse.buttons))
				return code;
		}
		// Sideways movement counts for kAnyAction alone, and after the buttons, so a click made
		// while moving reports the button.
		if (action == kAnyAction && mouse.x != 0)
			return kMouseXCode;
	}
	return -1;
}

int Manager::GetControlPress(int index, int action)
{
	Device* device = GetDevice(index);
	if (device == nullptr)
		return -1;
	return device->HasKeyboard() ? CaptureKeyboard(action) : CaptureXInput(*device, action);
}

// The lowest device index with a held control wins. As kAnyAction is asked for, sideways mouse
// movement is enough to select the keyboard device.
int Manager::GetDevicePress()
{
	for (int index = 0; index < kDeviceCount; ++index)
	{
		const int control = GetControlPress(index, kAnyAction);
		if (control == -1)
			continue;
		// Cannot be null here: GetControlPress gives -1 for a missing device, and that case has
		// already been skipped.
		const Device* device = GetDevice(index);
		const bool padOrGuitar = device->kind == DeviceKind::Pad || device->kind == DeviceKind::Guitar;
		if (!device->HasKeyboard() && padOrGuitar && (control == kPadBCode || control == kPadBackCode))
			return kDevicePressCancel;
		return index;
	}
	return -1;
}

// Works for the keyboard device alone; when it returns false, the name is left untouched.
bool Manager::GetControlName(int index, int code, std::u16string& name)
{
	Device* device = GetDevice(index);
	if (device == nullptr || !device->HasKeyboard())
		return false;
	if (code >= kFirstKeyCode && code <= kLastKeyCode)
	{
		name = m_context.services->GetObjectName(false, KeyCodeOfControl(code));
		return true;
	}
	// Mouse buttons sit at offsets 12-19, the X and Y axes and the wheel at
	// 0, 4 and 8.
	if (code >= kFirstMouseButtonCode && code <= kLastMouseButtonCode)
	{
		// The third mouse button, for example, gives offset 12 + 2 = 14.
		name = m_context.services->GetObjectName(true, static_cast<uint32_t>(12 + code - kFirstMouseButtonCode));
		return true;
	}
	if (code >= kMouseXCode && code <= kLastMouseCode)
	{
		name = m_context.services->GetObjectName(true, static_cast<uint32_t>(4 * (code - kMouseXCode)));
		return true;
	}
	return false;
}

// An empty result means there is no such row or action; otherwise the stored code is returned as
// it is.
std::optional<int32_t> Manager::GetControlBinding(int device, int action) const
{
	const BindingRow* row = m_context.bindings->GetRow(device);
	if (row == nullptr || action < 0 || action >= kActionCount)
		return std::nullopt;
	return (*row)[static_cast<size_t>(action)];
}

bool Manager::IsKeyboard(int index)
{
	Device* device = GetDevice(index);
	return device != nullptr && device->HasKeyboard();
}

// Binds a control to an action while keeping the row free of new duplicates. The values -1 and -2
// are commands that load one of two default rows.
void Manager::SetControlBinding(int index, int action, int value)
{
	Device* device = GetDevice(index);
	BindingRow* row = m_context.bindings->GetRow(index);
	if (device == nullptr || row == nullptr)
		return;
	// Handled before the action is checked, because the whole row is replaced and the action plays
	// no part. Devices without a keyboard ignore it.
	if (value == -1 || value == -2)
	{
		if (!device->HasKeyboard())
			return;
		*row = value == -1 ? kDefaultBindings1 : kDefaultBindings2;
		SaveBindings(index);
		return;
	}
	const bool valid = device->HasKeyboard() ? IsKeyboardBindingCode(value) : value >= 0;
	if (action < 0 || action >= kActionCount || !valid)
	{
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Error,
		          "SetControlBinding: device %d action %d control %d refused", index, action, value);
		return;
	}
	int32_t& entry = (*row)[static_cast<size_t>(action)];
	// If another action already holds the new code, it takes over this action's old one. With
	// action 2 on 500 and action 4 on 501, binding 501 to action 2 leaves action 4 on 500. This
	// must happen before the entry is overwritten, or the old code would be lost.
	for (int32_t& other : *row)
	{
		if (other == value)
		{
			other = entry;
			break;
		}
	}
	entry = value;
	// Rows of other devices change in the table without being written to the configuration here.
	if (device->HasKeyboard())
		SaveBindings(index);
}

// The configuration key does not depend on the device, so a save for a second device would replace
// the first one's text. SetControlBinding therefore calls this for keyboard devices alone.
void Manager::SaveBindings(int device)
{
	const BindingRow* row = m_context.bindings->GetRow(device);
	if (row != nullptr)
		m_context.services->SetConfigString(BindingsKey(), FormatBindingRow(*row).c_str());
}

void Manager::LoadBindings(int device)
{
	BindingRow* row = m_context.bindings->GetRow(device);
	if (row == nullptr)
		return;
	// Passed as the fallback and then compared with the answer, so a missing entry leaves the
	// current row as it was.
	constexpr const char* kNotFound = "match not found";
	const std::string saved = m_context.services->GetConfigString(BindingsKey(), kNotFound);
	if (saved == kNotFound)
		return;
	if (ReadBindingRow(saved, *row) < kActionCount)
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Warning,
		          "saved bindings \"%s\" hold fewer than %d integers: the rest of the row is kept", saved.c_str(),
		          kActionCount);
}

} // namespace SIO
