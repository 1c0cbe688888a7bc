// Inp::CControllerState: the per-player view of one pad.
//
// Its owner feeds it a pad state once per frame (Update): 26 named digital
// buttons with press and release times and one-shot events, normalised
// sticks with the dead zone taken out, stick angles and magnitudes, and the
// D-pad as an angle when the left stick rests. Times come from an injectable
// clock (game time for press and release times, real time for locks and
// holds). Main thread only.
#pragma once

#include <array>
#include <cstdint>

namespace Script
{
class CStruct;
}

namespace Inp
{

struct PadState;

// The clocks the controller state reads.
class IInputClock
{
public:
	virtual ~IInputClock() = default;
	// The game clock plus its accumulated offset (ms).
	virtual uint32_t GameTimeMs() = 0;
	virtual uint64_t RealTimeMs() = 0;
};

// The process-wide clocks.
IInputClock& SystemInputClock();

// One digital button.
class CButtonRecord
{
public:
	// A value above 64 presses, 64 or less releases. While a lock is set, a
	// press before real time passes it is dropped entirely; anything else
	// clears the lock first.
	void Update(int value, IInputClock& clock);
	// Press edge: press time and pressed event; release edge: released event
	// only.
	void SetPressed(bool pressed, IInputClock& clock);

	bool IsPressed() const { return m_pressed; }
	uint32_t TimeSincePress(IInputClock& clock) const { return clock.GameTimeMs() - m_pressTime; }
	uint32_t TimeSinceRelease(IInputClock& clock) const { return clock.GameTimeMs() - m_releaseTime; }
	bool HasPressedEvent() const { return m_pressedEvent; }
	bool HasReleasedEvent() const { return m_releasedEvent; }
	void ClearPressedEvent() { m_pressedEvent = false; }
	void ClearReleasedEvent() { m_releasedEvent = false; }
	int GetValue() const { return m_value; }
	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	// Real time (ms) before which presses are ignored; 0 none.
	void SetLockUntil(float time) { m_lockUntil = time; }
	float GetLockUntil() const { return m_lockUntil; }
	uint32_t GetPressTime() const { return m_pressTime; }
	uint32_t GetReleaseTime() const { return m_releaseTime; }

private:
	bool m_pressed = false;
	uint32_t m_pressTime = 0;
	uint32_t m_releaseTime = 0;
	int m_value = 0;
	bool m_pressedEvent = false;
	bool m_releasedEvent = false;
	uint32_t m_name = 0;
	float m_lockUntil = 0.0f;
};

// The analogue settings record: three switches and a scale, read from a
// script structure. The game task keeps one per player and controller type.
class CControllerSettings
{
public:
	// Switches clear, scale 1.0, then read from the global structure of the
	// controller settings when it exists.
	CControllerSettings();
	// Flags from keys whose value is "true" (absent keys leave a flag as it
	// was); the scale from an integer through the analogue thresholds.
	void Read(const Script::CStruct& settings);

	std::array<bool, 3> flags{};
	float scale = 1.0f;
};

// The global structures the settings are read from.
constexpr uint32_t kControllerSettingsName = 0x99DD8474;
constexpr uint32_t kAnalogThresholdsName = 0x8EAD9B0C;
// The script float that scales the first raw trigger.
constexpr uint32_t kTriggerScaleName = 0xF1C79AF2;

// The analogue thresholds structure; null when not defined.
Script::CStruct* GetAnalogThresholds();

// x / 127 (x > 0) or x / 128, y likewise, then min(1, |(x, y)| x 1.0526316).
float GetStickMagnitude(float x, float y);

// The D-pad angle for up + 2 down + 4 left + 8 right.
float GetDpadAngle(int index);

class CControllerState
{
public:
	static constexpr int kButtonCount = 26;
	static constexpr int kMotionButtonCount = 10;

	// Stick indexes into the raw and normalised stick arrays.
	enum Stick : int
	{
		kRightX,
		kRightY,
		kLeftX,
		kLeftY,
	};

	explicit CControllerState(IInputClock& clock = SystemInputClock());

	// Once per frame. Null does nothing.
	void Update(PadState* state);
	// Releases "up" to "leftstick_right" (raising their released events),
	// zeroes the sticks, angles and magnitudes and resets the motion block.
	void Reset();
	// Among the 26 buttons and the motion block's 10; null when none.
	CButtonRecord* GetButton(uint32_t name);

	const std::array<float, 4>& GetRawSticks() const { return m_rawSticks; }
	const std::array<float, 4>& GetSticks() const { return m_sticks; }
	const std::array<float, 2>& GetRawTriggers() const { return m_rawTriggers; }
	float GetTriggerMagnitude() const { return m_triggerMagnitude; }
	float GetRightAngle() const { return m_rightAngle; }
	float GetRightMagnitude() const { return m_rightMagnitude; }
	float GetLeftAngle() const { return m_leftAngle; }
	float GetLeftMagnitude() const { return m_leftMagnitude; }

	// Real-time deadlines (ms) while the left stick is held up or down; 0 off.
	void SetUpHold(uint32_t until) { m_upHold = until; }
	void SetDownHold(uint32_t until) { m_downHold = until; }
	uint32_t GetUpHold() const { return m_upHold; }
	uint32_t GetDownHold() const { return m_downHold; }

	void SetDpadAngle(bool on) { m_dpadAngle = on; }
	void SetStartEnabled(bool on) { m_startEnabled = on; }
	void SetPadStickAsDpad(bool on) { m_padStickAsDpad = on; }

	// A normalised stick value from a pad byte.
	static float NormaliseStick(uint8_t value);

private:
	struct MotionBlock
	{
		MotionBlock();
		void Reset();

		std::array<float, 8> values{};
		float threshold = 0.11f;
		std::array<CButtonRecord, kMotionButtonCount> buttons;
		CControllerSettings settings;
		bool first = false;
		bool second = true;
	};

	IInputClock& m_clock;
	std::array<CButtonRecord, kButtonCount> m_buttons;
	std::array<float, 4> m_rawSticks{};
	std::array<float, 4> m_sticks{};
	std::array<float, 2> m_rawTriggers{};
	float m_triggerMagnitude = 0.0f;
	float m_rightAngle = 0.0f;
	float m_rightMagnitude = 0.0f;
	float m_leftAngle = 0.0f;
	float m_leftMagnitude = 0.0f;
	MotionBlock m_motion;
	uint32_t m_upHold = 0;
	uint32_t m_downHold = 0;
	bool m_dpadAngle = true;
	bool m_startEnabled = false;
	bool m_padStickAsDpad = true;
};

} // namespace Inp
