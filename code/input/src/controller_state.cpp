/*
 * Turns a PadState into named button records, stick values, and an angle with a magnitude for each
 * stick. CControllerState::Update does this in one pass: records first, then sticks and triggers,
 * then angles, and last the two hold deadlines, which need the fresh left angle. Each record turns
 * the levels it is fed into press and release events with game times. A separate settings class
 * interpolates a scale from script structures.
 */
#include "input/controller_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/crc.h"
#include "core/log.h"
#include "core/timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "input/input_manager.h"

namespace Inp
{

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kPressThreshold = 64;

class SystemClock final : public IInputClock
{
public:
	uint32_t GameTimeMs() override { return Sys::FrameTimer().GetGameTimeNow(); }
	uint64_t RealTimeMs() override { return Sys::GetTimeMs(); }
};

// A button's name and where Update reads it: an analogue byte (non-zero
// presses) or a held-mask bit. Order is the records' order.
struct ButtonSource
{
	const char* name;
	int analogue;
	uint32_t heldBit;
};

// The stick rows follow the order in which SetDirectionBits stores its amounts: right, left, up,
// down, with the right stick from +0 and the left from +4.
constexpr ButtonSource kSources[CControllerState::kButtonCount] = {
    {"up", kPressureUp, 0},
    {"down", kPressureDown, 0},
    {"left", kPressureLeft, 0},
    {"right", kPressureRight, 0},
    {"l1", kPressureL1, 0},
    {"l2", kPressureL2, 0},
    {"l3", -1, kL3},
    {"r1", kPressureR1, 0},
    {"r2", kPressureR2, 0},
    {"r3", -1, kR3},
    {"circle", kPressureCircle, 0},
    {"square", kPressureSquare, 0},
    {"triangle", kPressureTriangle, 0},
    {"x", kPressureCross, 0},
    {"start", -1, kStart},
    {"select", -1, kSelect},
    {"rightstick_up", kDirectionAmounts + 2, 0},
    {"rightstick_down", kDirectionAmounts + 3, 0},
    {"rightstick_left", kDirectionAmounts + 1, 0},
    {"rightstick_right", kDirectionAmounts + 0, 0},
    {"leftstick_up", kDirectionAmounts + 6, 0},
    {"leftstick_down", kDirectionAmounts + 7, 0},
    {"leftstick_left", kDirectionAmounts + 5, 0},
    {"leftstick_right", kDirectionAmounts + 4, 0},
    {"black", kPressureBlack, 0},
    {"white", kPressureWhite, 0},
};
// Must stay the position of "start" in kSources, because Update skips this index while Start is
// disabled.
constexpr int kStartRecord = 14;
// Reset releases the records up to "leftstick_right"; "black" and "white"
// keep their state.
constexpr int kResetRecords = 24;

constexpr uint32_t kMotionNames[CControllerState::kMotionButtonCount] = {0x6AE9700F, 0xE23670C3, 0x84AE0790, 0xD5502957,
                                                                         0xFFE1765D, 0x83D87F28, 0xE540087B, 0xE2E9FCA8,
                                                                         0x5775A6C1, 0xC9EF9394};

// Indexed by up + 2 down + 4 left + 8 right.
constexpr float kDpadAngles[16] = {
    0.0f,    0.0f,    kPi,         kPi,         -kPi / 2, -kPi / 4, -3 * kPi / 4, -3 * kPi / 4,
    kPi / 2, kPi / 4, 3 * kPi / 4, 3 * kPi / 4, kPi / 2,  kPi / 4,  3 * kPi / 4,  3 * kPi / 4,
};

constexpr uint32_t kSettingsFlagKeys[3] = {0x9AB681D7, 0x87F8E771, 0x4B67FB69};
constexpr uint32_t kSettingsValueKey = 0x31BC71E3;
constexpr uint32_t kThresholdKeys[4] = {0x11A26216, 0x2DAF5D4F, 0xE6972915, 0xDA9A164C};

float Threshold(const Script::CStruct* thresholds, uint32_t key)
{
	float value = 0.0f;
	if (thresholds == nullptr || !thresholds->GetFloat(key, &value))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "analogue threshold %08X is not defined; it counts as 0", key);
		return 0.0f;
	}
	return value;
}

} // namespace

IInputClock& SystemInputClock()
{
	static SystemClock clock;
	return clock;
}

void CButtonRecord::Update(int value, IInputClock& clock)
{
	if (m_lockUntil != 0.0f)
	{
		// m_lockUntil is a real-time deadline, and 0 means unlocked. With a deadline of 5000, a
		// value of 255 at 4900 is ignored, but a 0 at 4900 ends the lock early.
		if (value > kPressThreshold && static_cast<double>(clock.RealTimeMs()) <= m_lockUntil)
			return;
		m_lockUntil = 0.0f;
	}
	m_value = value;
	if (value <= kPressThreshold)
	{
		if (m_pressed)
		{
			m_releasedEvent = true;
			m_releaseTime = clock.GameTimeMs();
		}
		m_pressed = false;
	}
	else
	{
		if (!m_pressed)
		{
			m_pressedEvent = true;
			m_pressTime = clock.GameTimeMs();
		}
		m_pressed = true;
	}
}

void CButtonRecord::SetPressed(bool pressed, IInputClock& clock)
{
	if (pressed && !m_pressed)
	{
		m_pressTime = clock.GameTimeMs();
		m_pressedEvent = true;
	}
	else if (!pressed && m_pressed)
		m_releasedEvent = true;
	m_pressed = pressed;
}

CControllerSettings::CControllerSettings()
{
	if (const Script::CStruct* settings = Script::GetStructure(kControllerSettingsName))
		Read(*settings);
}

// Missing keys leave their members as they were. A flag is stored as the checksum of a word, and
// only that of "true" sets it.
void CControllerSettings::Read(const Script::CStruct& settings)
{
	static constexpr uint32_t kTrue = Crc::NameChecksum("true");
	for (int i = 0; i < 3; ++i)
	{
		uint32_t value = 0;
		if (settings.GetChecksum(kSettingsFlagKeys[i], &value))
			flags[i] = value == kTrue;
	}
	int32_t raw = 0;
	if (!settings.GetInteger(kSettingsValueKey, &raw))
		return;
	const Script::CStruct* thresholds = GetAnalogThresholds();
	const float k1 = Threshold(thresholds, kThresholdKeys[0]);
	const float k2 = Threshold(thresholds, kThresholdKeys[1]);
	const float k3 = Threshold(thresholds, kThresholdKeys[2]);
	const float k4 = Threshold(thresholds, kThresholdKeys[3]);
	// Equal bounds would make the interpolation below divide by zero.
	if (k1 == k2)
	{
		scale = k4;
		return;
	}
	// A raw value at k2 gives k4, one at k1 gives k3, and values outside are clamped. With k1 =
	// 100, k2 = 0, k3 = 1 and k4 = 0.5, a raw 25 gives t = 0.25 and a scale of 0.625.
	const float t = std::clamp((static_cast<float>(raw) - k2) / (k1 - k2), 0.0f, 1.0f);
	scale = k4 + (k3 - k4) * t;
}

Script::CStruct* GetAnalogThresholds() { return Script::GetStructure(kAnalogThresholdsName); }

// Takes offsets from the centre, -128 to 127, and divides each side by its own length. The factor
// is about 1 / 0.95, so the result reaches 1 at 95% of full travel; x = 64 with y = 0 gives about
// 0.53.
float GetStickMagnitude(float x, float y)
{
	x /= x > 0 ? 127.0f : 128.0f;
	y /= y > 0 ? 127.0f : 128.0f;
	return std::min(1.0f, std::sqrt(x * x + y * y) * 1.0526316f);
}

float GetDpadAngle(int index) { return index >= 0 && index < 16 ? kDpadAngles[index] : 0.0f; }

CControllerState::MotionBlock::MotionBlock()
{
	for (int i = 0; i < kMotionButtonCount; ++i)
		buttons[i].SetName(kMotionNames[i]);
	Reset();
}

// The block is fed only from a pad's extra values, which no device of this
// system reports, so only its values go back to zero.
void CControllerState::MotionBlock::Reset() { values.fill(0.0f); }

CControllerState::CControllerState(IInputClock& clock) : m_clock(clock)
{
	for (int i = 0; i < kButtonCount; ++i)
		m_buttons[i].SetName(Crc::NameChecksum(kSources[i].name));
}

float CControllerState::NormaliseStick(uint8_t value)
{
	if (value == kStickCentre)
		return 0.0f;
	// A 0 byte is folded to -127 so that both ends reach exactly 1: 255 gives 77 / 77 and 0 gives
	// -77 / 77. A byte of 200 gives 22 / 77, about 0.29.
	const int f = value == 0 ? -127 : value - kStickCentre;
	// Bytes inside the dead zone (a stick the pad did not dead-zone) rest at
	// 0 rather than reading as a push the other way.
	if (f > 50)
		return static_cast<float>(f - 50) / 77.0f;
	if (f < -50)
		return static_cast<float>(f + 50) / 77.0f;
	return 0.0f;
}

void CControllerState::Update(PadState* state)
{
	if (state == nullptr)
		return;
	// Passed back through the pad state, where ReadDevice looks at it on the pad's next read.
	state->allowStickAsDpad = m_padStickAsDpad ? 1 : 0;
	const auto& a = state->analogue;

	for (int i = 0; i < kButtonCount; ++i)
	{
		// A skipped Start record keeps its last state and raises no release.
		if (i == kStartRecord && !m_startEnabled)
			continue;
		const ButtonSource& source = kSources[i];
		const bool on = source.analogue >= 0 ? a[source.analogue] != 0 : (state->held & source.heldBit) != 0;
		m_buttons[i].Update(on ? 255 : 0, m_clock);
	}

	for (int i = 0; i < 4; ++i)
	{
		m_sticks[i] = NormaliseStick(a[i]);
		m_rawSticks[i] = static_cast<float>(a[kRawSticks + i]) - kStickCentre;
	}
	m_rawTriggers = {static_cast<float>(a[kRawTriggers]) - kStickCentre,
	                 static_cast<float>(a[kRawTriggers + 1]) - kStickCentre};
	// A scale of 0 (not defined) leaves the first trigger unscaled rather
	// than dividing by zero.
	const float triggerScale = Script::GetFloat(kTriggerScaleName);
	const float first = triggerScale != 0.0f ? m_rawTriggers[0] / triggerScale : m_rawTriggers[0];
	m_triggerMagnitude = std::sqrt(m_rawTriggers[1] * m_rawTriggers[1] + first * first);

	const float rx = m_rawSticks[kRightX];
	const float ry = m_rawSticks[kRightY];
	m_rightMagnitude = std::sqrt(rx * rx + ry * ry);
	// Angle 0 is up and positive angles turn right, so a full push right gives pi / 2.
	m_rightAngle = std::atan2(rx, -ry);

	const float lx = m_rawSticks[kLeftX];
	const float ly = m_rawSticks[kLeftY];
	m_leftMagnitude = std::sqrt(lx * lx + ly * ly);
	if (m_leftMagnitude > 0.001f)
		m_leftAngle = std::atan2(lx, -ly);
	else
	{
		// With the stick at rest the d-pad can stand in for it. Up and right together give 1 + 8 =
		// 9, which is pi / 4 in the table.
		const int dpad = (a[kPressureUp] != 0 ? 1 : 0) | (a[kPressureDown] != 0 ? 2 : 0) |
		                 (a[kPressureLeft] != 0 ? 4 : 0) | (a[kPressureRight] != 0 ? 8 : 0);
		if (m_dpadAngle && dpad != 0)
		{
			m_leftAngle = kDpadAngles[dpad];
			m_leftMagnitude = 127.0f;
		}
		else
		{
			m_leftAngle = 0.0f;
			m_leftMagnitude = 0.0f;
		}
	}

	// Each hold lapses after its real-time deadline, or sooner once the left stick leaves the 45
	// degrees either side of its direction. Down lies at both pi and -pi, so its test uses the
	// absolute angle.
	const uint64_t now = m_clock.RealTimeMs();
	if (m_upHold != 0 &&
	    (m_leftMagnitude == 0.0f || m_leftAngle <= -kPi / 4 || m_leftAngle >= kPi / 4 || now > m_upHold))
		m_upHold = 0;
	if (m_downHold != 0 && (m_leftMagnitude == 0.0f || kPi - std::fabs(m_leftAngle) >= kPi / 4 || now > m_downHold))
		m_downHold = 0;
}

// Feeds 0 to the records, so a pressed button raises its release event and a locked one is
// unlocked. Trigger values and hold deadlines stay as they are.
void CControllerState::Reset()
{
	for (int i = 0; i < kResetRecords; ++i)
		m_buttons[i].Update(0, m_clock);
	m_rawSticks.fill(0.0f);
	m_sticks.fill(0.0f);
	m_rightAngle = m_rightMagnitude = m_leftAngle = m_leftMagnitude = 0.0f;
	m_motion.Reset();
}

// Searches the pad's records before the motion ones and returns null for an unknown name. The
// pointer refers into this object and lives no longer than it does.
CButtonRecord* CControllerState::GetButton(uint32_t name)
{
	for (CButtonRecord& button : m_buttons)
		if (button.GetName() == name)
			return &button;
	for (CButtonRecord& button : m_motion.buttons)
		if (button.GetName() == name)
			return &button;
	return nullptr;
}

} // namespace Inp
