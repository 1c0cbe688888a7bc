// The animation inputs: stick, button and oscillator values from pad 0's state and the frame time.
#include "anim/anim_inputs.h"

#include <algorithm>
#include <cmath>

#include "anim/anim_tree.h"
#include "core/log_once.h"

namespace Anm
{

namespace AnimInputsDetail
{
namespace
{

// Turns pad readings and frame time into values that drive animation nodes. Stick and button
// inputs read their settings in Init and then register as pad listeners. OnPad stores the stick's
// value directly, but only the pressed state of a button, which UpdateTime then eases between 0
// and 1. The oscillator listens to no pad and advances a phase from time alone.
constexpr float kTwoPi = 6.2831855f;

class CNullAnimPads final : public IAnimPads
{
public:
	std::unique_ptr<CRegistration> Listen(IPadListener&) override
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "animation pad input",
		                     "input nodes stay at rest");
		// With no registration, OnPad is never called from here and the inputs keep their starting
		// values.
		return nullptr;
	}
};

// A button name and the mask bit it reads.
struct SButtonBit
{
	uint32_t name;
	int bit;
};
constexpr SButtonBit kButtonBits[] = {
    {"circle"_crc, 5}, {"square"_crc, 7}, {"x"_crc, 6},     {"triangle"_crc, 4}, {"l1"_crc, 2},
    {"l3"_crc, 9},     {"r1"_crc, 3},     {"r2"_crc, 1},    {"r3"_crc, 10},      {"black"_crc, 16},
    {"white"_crc, 17}, {"select"_crc, 8}, {"z"_crc, 18},    {"l2"_crc, 0},       {"start"_crc, 11},
    {"up"_crc, 12},    {"down"_crc, 14},  {"left"_crc, 15}, {"right"_crc, 13},
};

} // namespace
} // namespace AnimInputsDetail

IAnimPads& NullAnimPads()
{
	static AnimInputsDetail::CNullAnimPads pads;
	return pads;
}

float StickValue(uint8_t byte, int deadZone)
{
	// Centres the byte on 128 and cuts -128 to -127, so both directions have equal travel. With a
	// dead zone of 27, byte 178 gives 50, then 23 / 100 = 0.23.
	const int v = std::max(static_cast<int>(byte) - 128, -127);
	// A dead zone of 127 or more always returns here, so the division below never meets zero
	// travel.
	if (std::abs(v) <= deadZone)
		return 0.0f;
	const float travel = static_cast<float>(127 - deadZone);
	const float value = v > 0 ? static_cast<float>(v - deadZone) / travel : static_cast<float>(v + deadZone) / travel;
	return std::clamp(value, -1.0f, 1.0f);
}

int ButtonMaskBit(uint32_t name)
{
	for (const AnimInputsDetail::SButtonBit& entry : AnimInputsDetail::kButtonBits)
		if (entry.name == name)
			return entry.bit;
	return -1;
}

void CInputHandler::Register(IAnimPads& pads)
{
	// The old registration ends before the new one is made, so a repeated Init does not leave two
	// at once.
	m_registration.reset();
	m_registration = pads.Listen(*this);
}

// ---- Thumb stick

bool CThumbStickInput::Init(const CNodeDesc& desc, IAnimPads& pads)
{
	desc.GetChecksum("stick"_crc, &m_stick);
	desc.GetChecksum("direction"_crc, &m_direction);
	Register(pads);
	return true;
}

void CThumbStickInput::OnPad(const SPadReading& pad)
{
	const bool left = m_stick == "left"_crc;
	const bool vertical = m_direction == "vertical"_crc;
	const uint8_t byte = left ? (vertical ? pad.leftY : pad.leftX) : (vertical ? pad.rightY : pad.rightX);
	m_value = StickValue(byte, kThumbStickDeadZone);
}

// ---- Button

bool CButtonInput::Init(const CNodeDesc& desc, IAnimPads& pads)
{
	desc.GetChecksum("button"_crc, &m_button);
	desc.GetFloat("blend_speed"_crc, &m_blendSpeed);
	const int bit = ButtonMaskBit(m_button);
	// An unknown button fails before registering, so OnPad does not shift by -1.
	if (bit < 0)
		return false;
	m_bit = bit;
	Register(pads);
	return true;
}

void CButtonInput::OnPad(const SPadReading& pad) { m_pressed = (pad.buttons & (1u << m_bit)) != 0; }

void CButtonInput::UpdateTime(float dt)
{
	// A NaN step would get through the clamping below and stay in the value.
	if (!std::isfinite(dt))
		return;
	// With a speed of 4 and steps of 0.1, a press gives 0.4, 0.8, then 1; letting go falls at the
	// same rate.
	if (m_pressed && m_value < 1.0f)
		m_value = std::min(m_value + m_blendSpeed * dt, 1.0f);
	else if (!m_pressed && m_value > 0.0f)
		m_value = std::max(m_value - m_blendSpeed * dt, 0.0f);
}

// ---- Oscillator

bool COscillatingInput::Init(const CNodeDesc& desc, IAnimPads&)
{
	desc.GetFloat("rate"_crc, &m_rate);
	return true;
}

void COscillatingInput::UpdateTime(float dt)
{
	const float step = m_rate * dt;
	if (!std::isfinite(step))
		return;
	m_phase += step;
	// One subtraction per turn would take forever after a huge step: the remainder gives the same phase.
	if (m_phase > AnimInputsDetail::kTwoPi || m_phase < 0.0f)
	{
		m_phase = std::fmod(m_phase, AnimInputsDetail::kTwoPi);
		// fmod keeps the sign, so a phase of -1 needs one turn added, giving about 5.28.
		if (m_phase < 0.0f)
			m_phase += AnimInputsDetail::kTwoPi;
	}
}

// Maps the sine from -1..1 to 0..1; phase 0 gives 0.5.
float COscillatingInput::GetValue() const { return (std::sin(m_phase) + 1.0f) * 0.5f; }

} // namespace Anm
