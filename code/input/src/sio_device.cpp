/*
 * Turns gamepad ports, or the keyboard and mouse, into one device record: a button word with 0 for
 * down, stick bytes, pressures and raw triggers. CPortDevices drives its devices through Read,
 * which polls a port on each call. A device with a context can be driven through Update instead,
 * which moves from Probing through Waiting to Reading and goes back to Probing when a read fails.
 * Pausing, resuming and disabling act on the motor levels kept in the same record.
 */
#include "input/sio_device.h"

#include "host/input_devices.h"
#include "input/keyboard_entry.h"
#include "input/sio_manager.h"

namespace SIO
{

namespace
{

constexpr uint8_t kTriggerThreshold = 30;

// Maps a thumb value to a byte: -32768 gives 0, 0 gives 127 and 32767 gives 255. StickY is turned
// round, so 32767 gives 0.
uint8_t StickX(int16_t thumb) { return static_cast<uint8_t>((thumb + 32767) / 256); }
uint8_t StickY(int16_t thumb) { return static_cast<uint8_t>((32767 - thumb) / 256); }

} // namespace

DeviceKind KindOfSubType(uint8_t subType)
{
	switch (subType)
	{
	case 2:
		return DeviceKind::Wheel;
	case 3:
	case 4:
		return DeviceKind::Stick;
	case 7:
		return DeviceKind::Guitar;
	default:
		return DeviceKind::Pad;
	}
}

void Device::Read(Host::IInputDevices& devices)
{
	Host::PadPort port;
	if (!devices.ReadPort(m_port, port))
	{
		SetLost();
		return;
	}
	ReadPort(port);
}

void Device::SetLost()
{
	present = false;
	pluggedIn = false;
	// ReadPort classifies only a device of kind None, so clearing the kind lets a different pad on
	// this port be classified anew.
	kind = DeviceKind::None;
}

void Device::ReadPort(const Host::PadPort& port)
{
	if (kind == DeviceKind::None)
		kind = KindOfSubType(port.subType);
	present = true;
	pluggedIn = true;

	struct Mapping
	{
		uint16_t record;
		bool down;
	};
	const bool leftTrigger = port.leftTrigger > kTriggerThreshold;
	const bool rightTrigger = port.rightTrigger > kTriggerThreshold;
	const Mapping mappings[] = {
	    {kRecordLeft, (port.buttons & Host::kPadDpadLeft) != 0},
	    {kRecordDown, (port.buttons & Host::kPadDpadDown) != 0},
	    {kRecordRight, (port.buttons & Host::kPadDpadRight) != 0},
	    {kRecordUp, (port.buttons & Host::kPadDpadUp) != 0},
	    {kRecordStart, (port.buttons & Host::kPadStart) != 0},
	    {kRecordR3, (port.buttons & Host::kPadRightThumb) != 0},
	    {kRecordL3, (port.buttons & Host::kPadLeftThumb) != 0},
	    {kRecordSelect, (port.buttons & Host::kPadBack) != 0},
	    {kRecordSquare, (port.buttons & Host::kPadX) != 0},
	    {kRecordCross, (port.buttons & Host::kPadA) != 0},
	    {kRecordCircle, (port.buttons & Host::kPadB) != 0},
	    {kRecordTriangle, (port.buttons & Host::kPadY) != 0},
	    {kRecordR1, (port.buttons & Host::kPadRightShoulder) != 0},
	    {kRecordL1, (port.buttons & Host::kPadLeftShoulder) != 0},
	    {kRecordR2, rightTrigger},
	    {kRecordL2, leftTrigger},
	};
	// Down buttons are cleared bits, so all ones means that nothing is pressed. The pressures and
	// startOrCross read this word, so it must be finished before them.
	buttons = 0xFFFF;
	for (const Mapping& mapping : mappings)
		if (mapping.down)
			buttons = static_cast<uint16_t>(buttons & ~mapping.record);

	sticks = {StickX(port.thumbRX), StickY(port.thumbRY), StickX(port.thumbLX), StickY(port.thumbLY)};

	auto pressed = [this](uint16_t bit) { return (buttons & bit) == 0; };
	auto digital = [&](uint16_t bit, uint8_t released) { return pressed(bit) ? uint8_t{255} : released; };
	// Released directions rest at 0 and the other buttons at 1. A pressed trigger keeps its own
	// level, 31 to 255, while the rest jump to 255.
	pressures = {digital(kRecordRight, 0),
	             digital(kRecordLeft, 0),
	             digital(kRecordUp, 0),
	             digital(kRecordDown, 0),
	             digital(kRecordTriangle, 1),
	             digital(kRecordCircle, 1),
	             digital(kRecordCross, 1),
	             digital(kRecordSquare, 1),
	             digital(kRecordL1, 1),
	             digital(kRecordR1, 1),
	             leftTrigger ? port.leftTrigger : uint8_t{1},
	             rightTrigger ? port.rightTrigger : uint8_t{1}};

	rawTriggers = {port.leftTrigger, port.rightTrigger};
	// Replaces the top two bits and keeps the lower six. ReadDevice shifts this byte up by 16, so
	// the right trigger becomes mask bit 22 and the left one bit 23.
	extraButtons = static_cast<uint8_t>((extraButtons & 0x3F) | (leftTrigger ? 0x80 : 0) | (rightTrigger ? 0x40 : 0));
	anyButton = buttons != 0xFFFF;
	startOrCross = pressed(kRecordStart) || pressed(kRecordCross);
}

int Device::DisableActuators()
{
	if (actuatorsDisabled)
		return 0;
	if (IsReadingWithActuators())
		motorLevels.fill(0);
	actuatorsDisabled = true;
	return 2;
}

int Device::ResetActuators()
{
	if (!IsReadingWithActuators())
		return 2;
	motorLevels.fill(0);
	// Cleared too, so that a later resume does not bring the old levels back.
	savedLevels.fill(0);
	return 0;
}

void Device::ActivateActuator(int motor, int percent)
{
	if (actuatorsDisabled)
		return;
	// This read may find the device lost, so the test below has to come after it.
	if (m_context != nullptr && state == DeviceState::Reading)
		ReadFrame();
	// With a maximum of 255, 50 percent gives 127. The percentage must lie in 0 to 100 for the
	// result to fit the byte.
	if (IsReadingWithActuators() && motor >= 0 && motor < motorCount)
		motorLevels[static_cast<size_t>(motor)] =
		    static_cast<uint8_t>(motorMaxima[static_cast<size_t>(motor)] * percent / 100);
}

void Device::PauseActuators()
{
	// Only the first of nested pauses saves the levels; a second save would store the zeros.
	if (pauseCount == 0 && IsReadingWithActuators())
	{
		savedLevels = motorLevels;
		motorLevels.fill(0);
	}
	++pauseCount;
}

void Device::ResumeActuators()
{
	if (pauseCount <= 0)
		return;
	if (--pauseCount == 0 && IsReadingWithActuators())
		motorLevels = savedLevels;
}

void Device::ResetAlignment()
{
	actuatorAlignment.fill(255);
	actuatorAlignment[0] = 0;
	actuatorAlignment[1] = 1;
}

// Keeps the address of the context, which must outlive the device. Update does nothing without
// one.
Device::Device(const DeviceContext& context, int index, int port, int xinputUser, DeviceMode mode, int probePhase)
    : m_context(&context), m_index(index), m_port(port), m_user(xinputUser), m_mode(mode), m_probePhase(probePhase)
{
	ResetAlignment();
}

// Works only from Idle, which is why MakeLost sets Idle first.
void Device::SetProbing()
{
	if (state != DeviceState::Idle)
		return;
	present = false;
	state = DeviceState::Probing;
}

// A device that answers is detected in the same call, spends the next call in Waiting and is read
// in the third.
void Device::Update()
{
	if (m_context == nullptr)
		return;
	switch (state)
	{
	case DeviceState::Probing:
		pluggedIn = false;
		if (Probe())
		{
			pluggedIn = true;
			Detect();
		}
		break;
	case DeviceState::Waiting:
		Probe();
		state = nextState;
		nextState = DeviceState::Idle;
		break;
	case DeviceState::Reading:
		ReadFrame();
		break;
	default:
		break;
	}
}

// A connected device stays connected without asking; an absent one is asked
// again only in its phase frame.
bool Device::Probe()
{
	if (probeStatus == ProbeStatus::Connected)
		return true;
	// The phase must be below kProbePeriod, or an absent device would never be asked again.
	if (probeStatus == ProbeStatus::Absent &&
	    m_context->services->GetFrameCounter() % kProbePeriod != static_cast<uint32_t>(m_probePhase))
		return false;
	bool answered = false;
	if (m_mode == DeviceMode::XInput)
	{
		Host::PadPort port;
		answered = m_context->host->ReadPort(m_user, port);
	}
	else
	{
		Host::KeyboardState keys;
		answered = m_context->host->ReadKeyboard(keys);
	}
	probeStatus = answered ? ProbeStatus::Connected : ProbeStatus::Absent;
	return answered;
}

void Device::Detect()
{
	if (m_mode == DeviceMode::XInput)
	{
		Host::PadPort port;
		if (!m_context->host->ReadPort(m_user, port))
		{
			// probeStatus is still Connected here, so the next Update tries Detect again without
			// waiting for the phase frame.
			pluggedIn = false;
			return;
		}
		kind = KindOfSubType(port.subType);
	}
	else
	{
		// The keyboard counts as a guitar, so ReadDevice takes it through the guitar branch.
		kind = DeviceKind::Guitar;
		BindingRow* row = m_context->bindings->GetRow(m_index);
		if (row != nullptr && (*row)[0] == kRowNotSetUp)
			m_context->manager->LoadBindings(m_index);
		// Tested a second time because loading may leave the row not set up; the defaults then
		// fill it.
		if (row != nullptr && (*row)[0] == kRowNotSetUp)
			*row = kDefaultBindings1;
	}
	flags |= kFlagActuators | kFlagDetected;
	motorCount = 2;
	motorMaxima[0] = 255;
	motorMaxima[1] = 255;
	state = DeviceState::Waiting;
	nextState = DeviceState::Reading;
}

void Device::ReadFrame()
{
	if (m_mode == DeviceMode::XInput)
		ReadXInput();
	else
		ReadKeyboard();
}

void Device::MakeLost()
{
	pluggedIn = false;
	present = false;
	state = DeviceState::Idle;
	SetProbing();
	// Makes the next Probe wait for the phase frame instead of asking at once.
	probeStatus = ProbeStatus::Absent;
}

void Device::ReadXInput()
{
	Host::PadPort port;
	if (!m_context->host->ReadPort(m_user, port))
	{
		MakeLost();
		return;
	}
	ReadPort(port);
	busy = false;
	typeByte = static_cast<uint8_t>(static_cast<int>(kind) << 4);
}

// The mouse's whammy, one sample per millisecond.
uint8_t Device::MouseWhammy(int32_t movement)
{
	const uint64_t now = m_context->services->GetTimeMs();
	// A second sample in the same millisecond counts as no movement.
	if (m_mouseSampled && now == m_lastMouseSample)
		return 0;
	m_mouseSampled = true;
	m_lastMouseSample = now;
	// Negative movement counts one less: -50 becomes 49 and gives 0, while 50 gives 125.
	const int64_t amount = movement >= 0 ? int64_t{movement} : -int64_t{movement} - 1;
	if (amount < 50)
		return 0;
	if (amount < 60)
		return 125;
	if (amount < 70)
		return 150;
	if (amount < 90)
		return 175;
	if (amount < 110)
		return 200;
	if (amount < 130)
		return 225;
	return 255;
}

// The whammy key ramps up while it is held.
uint8_t Device::WhammyKey(bool held)
{
	if (!held)
	{
		m_holding = false;
		return 0;
	}
	const uint64_t now = m_context->services->GetTimeMs();
	if (!m_holding)
	{
		m_holding = true;
		m_holdStart = now;
	}
	if (now == m_holdStart)
		return 75;
	const uint64_t elapsed = now - m_holdStart;
	// Each step lasts 20 ms: after 45 ms the third value, 150, applies, and from 120 ms on the
	// result is 255.
	constexpr uint8_t kRamp[] = {100, 125, 150, 175, 200, 225};
	for (size_t step = 0; step < std::size(kRamp); ++step)
	{
		if (elapsed < 20 * (step + 1))
			return kRamp[step];
	}
	return 255;
}

void Device::ReadKeyboard()
{
	// Text entry has the keyboard: the guitar keeps its last record.
	if (m_context->keyboardEntry != nullptr && m_context->keyboardEntry->IsTextEntryActive())
		return;
	Host::KeyboardState keys{};
	if (!m_context->host->ReadKeyboard(keys))
	{
		MakeLost();
		return;
	}
	Host::MouseState mouse{};
	const bool mouseRead = m_context->host->ReadMouse(mouse);

	present = true;
	pluggedIn = true;
	busy = false;
	typeByte = static_cast<uint8_t>(static_cast<int>(kind) << 4);

	const int mode = m_context->services->GetKeyboardMode();
	const BindingRow* row = m_context->bindings->GetRow(m_index);
	auto key = [&](int code) { return IsControlDown(code, keys, mouse.buttons); };
	auto bound = [&](int action) { return row != nullptr && key((*row)[static_cast<size_t>(action)]); };
	constexpr int kF10 = 246, kF11 = 247, kF12 = 248, kDownKey = 231, kUpKey = 327, kRightKey = 309, kLeftKey = 265,
	              kReturn = 308, kEscape = 235;

	struct Mapping
	{
		uint16_t record;
		bool down;
	};
	// The mode decides what Escape does: Start in mode 0, Select in mode 1, nothing in mode 2.
	// Mode 2 also drops the left and right arrow keys and lets binding 8 act as Start.
	const Mapping mappings[] = {
	    {kRecordTriangle, key(kF10) || bound(2)},
	    {kRecordSquare, key(kF11) || bound(3)},
	    {kRecordL1, key(kF12) || bound(4)},
	    {kRecordDown, key(kDownKey) || bound(9)},
	    {kRecordUp, key(kUpKey) || bound(10)},
	    {kRecordRight, mode != 2 && key(kRightKey)},
	    {kRecordLeft, mode != 2 && key(kLeftKey)},
	    {kRecordCross, key(kReturn) || bound(0)},
	    {kRecordCircle, bound(1)},
	    {kRecordStart, (mode == 0 && key(kEscape)) || bound(7) || (mode == 2 && bound(8))},
	    {kRecordSelect, mode == 1 && key(kEscape)},
	};
	buttons = 0xFFFF;
	for (const Mapping& mapping : mappings)
		if (mapping.down)
			buttons = static_cast<uint16_t>(buttons & ~mapping.record);

	if (mouseRead)
		sticks[0] = MouseWhammy(mouse.x);
	// MouseWhammy gives 0 or at least 125, so a large enough mouse movement wins and the key is
	// not asked.
	if (sticks[0] < 50)
		sticks[0] = WhammyKey(bound(12));
	sticks[1] = bound(5) ? 0 : 255;
	// The left stick rests at 127, one below the centre, and the dead zone in ReadDevice snaps it
	// there.
	sticks[2] = 127;
	sticks[3] = 127;

	pressures = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
	rawTriggers = {0, 0};
	anyButton = buttons != 0xFFFF;
	startOrCross = (buttons & kRecordStart) == 0 || (buttons & kRecordCross) == 0;
}

CPortDevices::CPortDevices(Host::IInputDevices& devices)
    : m_host(devices), m_devices{Device(0, 0), Device(1, 1), Device(2, 2), Device(3, 3)}
{
}

void CPortDevices::Update()
{
	for (Device& device : m_devices)
		device.Read(m_host);
	// The host advances only after all four devices have read their ports.
	m_host.Advance();
}

Device* CPortDevices::GetDevice(int index)
{
	return index >= 0 && index < static_cast<int>(m_devices.size()) ? &m_devices[index] : nullptr;
}

} // namespace SIO
