#include "input/sio_device.h"

#include "host/input_devices.h"

namespace SIO
{

namespace
{

constexpr uint8_t kTriggerThreshold = 30;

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
	buttons = 0xFFFF;
	for (const Mapping& mapping : mappings)
		if (mapping.down)
			buttons = static_cast<uint16_t>(buttons & ~mapping.record);

	sticks = {StickX(port.thumbRX), StickY(port.thumbRY), StickX(port.thumbLX), StickY(port.thumbLY)};

	auto pressed = [this](uint16_t bit) { return (buttons & bit) == 0; };
	auto digital = [&](uint16_t bit, uint8_t released) { return pressed(bit) ? uint8_t{255} : released; };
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
	extraButtons = static_cast<uint8_t>((extraButtons & 0x3F) | (leftTrigger ? 0x80 : 0) | (rightTrigger ? 0x40 : 0));
	anyButton = buttons != 0xFFFF;
	startOrCross = pressed(kRecordStart) || pressed(kRecordCross);
}

int Device::DisableActuators()
{
	if (actuatorsDisabled)
		return 0;
	actuatorsDisabled = true;
	return 2;
}

CPortDevices::CPortDevices(Host::IInputDevices& devices)
    : m_host(devices), m_devices{Device(0, 0), Device(1, 1), Device(2, 2), Device(3, 3)}
{
}

void CPortDevices::Update()
{
	for (Device& device : m_devices)
		device.Read(m_host);
	m_host.Advance();
}

Device* CPortDevices::GetDevice(int index)
{
	return index >= 0 && index < static_cast<int>(m_devices.size()) ? &m_devices[index] : nullptr;
}

} // namespace SIO
