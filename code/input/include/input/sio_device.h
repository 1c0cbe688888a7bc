// SIO::Device: one controller port as the pads read it.
//
// A console-style pad record (16 active-low buttons, stick bytes, pressure
// bytes, raw triggers, extra buttons) filled once per frame from a host
// controller port in XInput mode. The kind of controller is detected from
// the port's sub-type on the first read after it connects; a port that stops
// answering makes the device lost (not present, kind 0) until it answers
// again. The actuator switches are state only: nothing sends motor levels to
// a controller. Main thread only.
#pragma once

#include <array>
#include <cstdint>

namespace Host
{
class IInputDevices;
struct PadPort;
} // namespace Host

namespace SIO
{

// Device kinds: what sits behind a port.
enum class DeviceKind : int
{
	None = 0,
	Stick = 5,
	Pad = 7,
	Guitar = 8,
	Wheel = 768,
};

DeviceKind KindOfSubType(uint8_t subType);

// Pad-record button bits (bit clear = pressed).
enum RecordButton : uint16_t
{
	kRecordL2 = 1u << 0,
	kRecordR2 = 1u << 1,
	kRecordL1 = 1u << 2,
	kRecordR1 = 1u << 3,
	kRecordTriangle = 1u << 4,
	kRecordCircle = 1u << 5,
	kRecordCross = 1u << 6,
	kRecordSquare = 1u << 7,
	kRecordSelect = 1u << 8,
	kRecordL3 = 1u << 9,
	kRecordR3 = 1u << 10,
	kRecordStart = 1u << 11,
	kRecordUp = 1u << 12,
	kRecordRight = 1u << 13,
	kRecordDown = 1u << 14,
	kRecordLeft = 1u << 15,
};

class Device
{
public:
	Device(int index, int port) : m_index(index), m_port(port) {}

	// Reads the port: present with a fresh record, or lost.
	void Read(Host::IInputDevices& devices);
	// The record from one port state (what Read does once the port answered).
	void ReadPort(const Host::PadPort& port);
	void SetLost();

	int GetIndex() const { return m_index; }
	int GetPort() const { return m_port; }
	bool IsPluggedIn() const { return pluggedIn; }

	void EnableActuators() { actuatorsDisabled = false; }
	// 2 when this disabled them, 0 when they were disabled already.
	int DisableActuators();
	void PauseActuators() { ++pauseCount; }
	// A pause nested twice needs two resumes.
	void ResumeActuators()
	{
		if (pauseCount > 0)
			--pauseCount;
	}

	// The record, as the pads read it.
	DeviceKind kind = DeviceKind::None;
	bool present = false;
	bool pluggedIn = false;
	uint16_t buttons = 0xFFFF;
	// Right X, right Y, left X, left Y; Y grows downwards.
	std::array<uint8_t, 4> sticks{127, 127, 127, 127};
	// Right, Left, Up, Down, Triangle, Circle, Cross, Square, L1, R1, L2, R2.
	std::array<uint8_t, 12> pressures{};
	// Bit 7 left trigger beyond 30, bit 6 right trigger beyond 30.
	uint8_t extraButtons = 0;
	std::array<uint8_t, 2> rawTriggers{};
	bool anyButton = false;
	bool startOrCross = false;
	bool actuatorsDisabled = false;
	int pauseCount = 0;

private:
	int m_index;
	int m_port;
};

// The four port devices over one host backend: Update reads every port and
// moves the backend on to its next frame. The program runs it once per frame
// just before the input manager's read.
class CPortDevices
{
public:
	explicit CPortDevices(Host::IInputDevices& devices);

	void Update();
	Device* GetDevice(int index);
	Host::IInputDevices& GetHost() { return m_host; }

private:
	Host::IInputDevices& m_host;
	std::array<Device, 4> m_devices;
};

} // namespace SIO
