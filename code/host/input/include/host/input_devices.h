// Host::IInputDevices: the raw input the engine reads once per frame.
//
// Four controller ports (connection, controller sub-type, button word,
// triggers, thumb sticks, laid out as an XInput gamepad), a keyboard state
// indexed by key code (bit 7 of a byte set: the key is down) and a mouse
// state (movement since the last read and eight buttons). A backend answers
// for the frame it is on; Advance moves it to the next frame. Main thread
// only.
//
// Beside the interface: CScriptedInput plays per-frame tables that tests and
// the headless program load, and CRecordingInput records what another
// backend answered as such a table. The SDL2 backend is in input_sdl.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Host
{

// The XInput gamepad button bits of PadPort::buttons.
enum PadButton : uint16_t
{
	kPadDpadUp = 0x0001,
	kPadDpadDown = 0x0002,
	kPadDpadLeft = 0x0004,
	kPadDpadRight = 0x0008,
	kPadStart = 0x0010,
	kPadBack = 0x0020,
	kPadLeftThumb = 0x0040,
	kPadRightThumb = 0x0080,
	kPadLeftShoulder = 0x0100,
	kPadRightShoulder = 0x0200,
	kPadA = 0x1000,
	kPadB = 0x2000,
	kPadX = 0x4000,
	kPadY = 0x8000,
};

constexpr int kPortCount = 4;
constexpr int kKeyCount = 256;

struct PadPort
{
	bool connected = false;
	// The controller sub-type (1 gamepad, 2 wheel, 3 and 4 sticks, 7 guitar).
	uint8_t subType = 1;
	uint16_t buttons = 0;
	uint8_t leftTrigger = 0;
	uint8_t rightTrigger = 0;
	int16_t thumbLX = 0;
	int16_t thumbLY = 0;
	int16_t thumbRX = 0;
	int16_t thumbRY = 0;

	friend bool operator==(const PadPort&, const PadPort&) = default;
};

// Movement since the last frame (z: the wheel, 120 a notch) and buttons 0-7
// (left, right, middle, then the side buttons), bit 7 set while down.
struct MouseState
{
	int32_t x = 0;
	int32_t y = 0;
	int32_t z = 0;
	std::array<uint8_t, 8> buttons{};

	friend bool operator==(const MouseState&, const MouseState&) = default;
};

// Indexed by the key's DirectInput keyboard code (its PC set-1 scan code,
// 0x80 added for the keys sent with an E0 prefix).
using KeyboardState = std::array<uint8_t, kKeyCount>;

// Everything the devices answer in one frame.
struct InputFrame
{
	std::array<PadPort, kPortCount> ports{};
	KeyboardState keys{};
	MouseState mouse{};

	friend bool operator==(const InputFrame&, const InputFrame&) = default;
};

class IInputDevices
{
public:
	virtual ~IInputDevices() = default;
	// The port's state this frame; false (and a cleared port) when nothing
	// answers on it or the port is out of range.
	virtual bool ReadPort(int port, PadPort& out) = 0;
	// False when there is no keyboard to read.
	virtual bool ReadKeyboard(KeyboardState& out) = 0;
	virtual bool ReadMouse(MouseState& out) = 0;
	// The controllers' own enable switch (off while the window has no focus)
	// and the release of the keyboard and mouse.
	virtual void EnableControllers(bool enable) = 0;
	virtual void Unacquire() = 0;
	// On to the next frame.
	virtual void Advance() = 0;

	// What came of a rumble request: the motors run, no controller answers on the port, or the controller on it has
	// no motors.
	enum class Rumble
	{
		Done,
		NoController,
		NoRumble,
	};
	// Runs the two motors of the port's controller (the low- and the high-frequency one, each 0 to 1; 0 and 0 stop
	// them) until the next request, for at most a minute. Backends without controllers answer NoController.
	virtual Rumble SetRumble(int port, float low, float high)
	{
		(void)port;
		(void)low;
		(void)high;
		return Rumble::NoController;
	}
};

// Plays a table of frames, one per Advance; past the last frame nothing is
// connected and no key is down. A port's reads follow the controller enable
// switch: with controllers disabled every port reads as not connected.
class CScriptedInput final : public IInputDevices
{
public:
	CScriptedInput() = default;
	explicit CScriptedInput(std::vector<InputFrame> frames) : m_frames(std::move(frames)) {}

	void Load(std::vector<InputFrame> frames);
	bool ReadPort(int port, PadPort& out) override;
	bool ReadKeyboard(KeyboardState& out) override;
	bool ReadMouse(MouseState& out) override;
	void EnableControllers(bool enable) override { m_enabled = enable; }
	void Unacquire() override { ++m_unacquireCount; }
	void Advance() override { ++m_frame; }

	std::size_t GetFrameIndex() const { return m_frame; }
	bool AreControllersEnabled() const { return m_enabled; }
	int GetUnacquireCount() const { return m_unacquireCount; }

private:
	const InputFrame* Current() const { return m_frame < m_frames.size() ? &m_frames[m_frame] : nullptr; }

	std::vector<InputFrame> m_frames;
	std::size_t m_frame = 0;
	bool m_enabled = true;
	int m_unacquireCount = 0;
};

// Passes every call to another backend and keeps what it answered, one
// frame per Advance, as a table CScriptedInput plays back.
class CRecordingInput final : public IInputDevices
{
public:
	explicit CRecordingInput(IInputDevices& inner) : m_inner(inner) {}

	bool ReadPort(int port, PadPort& out) override;
	bool ReadKeyboard(KeyboardState& out) override;
	bool ReadMouse(MouseState& out) override;
	void EnableControllers(bool enable) override { m_inner.EnableControllers(enable); }
	void Unacquire() override { m_inner.Unacquire(); }
	void Advance() override;

	// The frames finished so far (the current one joins at the next Advance).
	const std::vector<InputFrame>& GetFrames() const { return m_frames; }

private:
	IInputDevices& m_inner;
	InputFrame m_current;
	std::vector<InputFrame> m_frames;
};

} // namespace Host
