// SIO::Device: one input device as the pads read it.
//
// A console-style pad record (16 active-low buttons, stick bytes, pressure
// bytes, raw triggers, extra buttons) filled once per frame, either from a
// host controller port (XInput mode) or, for the keyboard-and-mouse device,
// from the keyboard and mouse states through the user's bindings (keyboard
// mode: the keyboard plays as a guitar).
//
// Two ways to drive a device. Read() is the plain port read of CPortDevices:
// the kind is detected on the first read after the port connects and a port
// that stops answering makes the device lost (kind 0) until it answers
// again. Update() is the PC device manager's (sio_manager.h) state machine:
// probing (an absent device is asked again once every 120 frames, at its
// probe phase), detection (kind, actuators), one frame of waiting, then
// reading every frame until a read fails and it goes back to probing.
//
// Motor levels are state only: nothing sends them to a controller. Main
// thread only.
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

struct DeviceContext;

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

enum class DeviceMode : int
{
	XInput = 0,
	Keyboard = 2,
};

enum class DeviceState : int
{
	Idle = 0,
	Probing = 1,
	Reading = 2,
	Waiting = 5,
};

enum class ProbeStatus : int
{
	NeverProbed = 0,
	Connected = 1,
	Absent = 3,
};

// Device flags.
enum DeviceFlag : int
{
	kFlagActuators = 1 << 1,
	kFlagDetected = 1 << 2,
};

constexpr int kMotorSlots = 32;
// An absent device is asked again when the frame counter modulo this equals
// its probe phase.
constexpr uint32_t kProbePeriod = 120;

class Device
{
public:
	// A plain port device (CPortDevices): XInput mode on `port`.
	Device(int index, int port) : m_index(index), m_port(port), m_user(port) { ResetAlignment(); }
	// A device of the PC device manager, reading through `context`.
	Device(const DeviceContext& context, int index, int port, int xinputUser, DeviceMode mode, int probePhase);

	// Reads the port: present with a fresh record, or lost.
	void Read(Host::IInputDevices& devices);
	// The record from one port state (what Read does once the port answered).
	void ReadPort(const Host::PadPort& port);
	void SetLost();

	// The manager's per-frame step (needs the context).
	void Update();
	// When idle: not present, probing.
	void SetProbing();

	int GetIndex() const { return m_index; }
	int GetPort() const { return m_port; }
	int GetSlot() const { return 0; }
	int GetXInputUser() const { return m_user; }
	DeviceMode GetMode() const { return m_mode; }
	int GetProbePhase() const { return m_probePhase; }
	bool IsPluggedIn() const { return pluggedIn; }
	// The keyboard-and-mouse device reads DirectInput-style devices.
	bool HasKeyboard() const { return m_mode == DeviceMode::Keyboard; }

	void EnableActuators() { actuatorsDisabled = false; }
	// 2 when this disabled them (levels zeroed while reading), 0 when they
	// were disabled already.
	int DisableActuators();
	// Zeroes the levels, leaving the disabled switch as it is.
	void StopActuators() { motorLevels.fill(0); }
	// 0 when it zeroed the levels and the saved levels, else 2.
	int ResetActuators();
	// Reads the device, then sets motor `motor` to `percent` of its maximum.
	void ActivateActuator(int motor, int percent);
	// Saves and zeroes the levels on the first pause; a pause nested twice
	// needs two resumes, the last of which restores them.
	void PauseActuators();
	void ResumeActuators();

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

	// The manager's state machine and what detection sets.
	uint8_t typeByte = 0;
	bool busy = false;
	std::array<uint8_t, kMotorSlots> actuatorAlignment{};
	std::array<uint8_t, kMotorSlots> motorLevels{};
	std::array<uint8_t, kMotorSlots> motorMaxima{};
	std::array<uint8_t, kMotorSlots> savedLevels{};
	int flags = 0;
	int motorCount = 0;
	DeviceState state = DeviceState::Idle;
	DeviceState nextState = DeviceState::Idle;
	ProbeStatus probeStatus = ProbeStatus::NeverProbed;

private:
	void ResetAlignment();
	bool IsReadingWithActuators() const { return state == DeviceState::Reading && (flags & kFlagActuators) != 0; }
	bool Probe();
	void Detect();
	void ReadFrame();
	void ReadXInput();
	void ReadKeyboard();
	void MakeLost();
	uint8_t MouseWhammy(int32_t movement);
	uint8_t WhammyKey(bool held);

	const DeviceContext* m_context = nullptr;
	int m_index;
	int m_port;
	int m_user;
	DeviceMode m_mode = DeviceMode::XInput;
	int m_probePhase = 0;
	// The whammy key's hold start and the last mouse sample, in ms.
	bool m_holding = false;
	uint64_t m_holdStart = 0;
	bool m_mouseSampled = false;
	uint64_t m_lastMouseSample = 0;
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
