// Animation inputs: small objects that turn pad 0's state into a number for animation nodes (a thumb-stick axis, a
// button whose value ramps while it is held, an oscillator). The input-driven nodes embed one and drive their
// strength or blend by it; the debug blend nodes read the left stick themselves.
//
// The pads belong to the input library, which lies above this one: a tree reaches them through `Anm::IAnimPads`
// (its owner's services hand the program's in; the entry fills it over the input manager). Listening registers an
// input handler on pad 0 that the input manager runs with the pad's state every frame; dropping the registration
// withdraws the handler. Without pads (`NullAnimPads`, said once) the inputs stay at rest.
//
// Main thread only: the input manager runs the handlers during its task.
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"

namespace Anm
{

using Crc::literals::operator""_crc;

struct CNodeDesc;

// What the inputs read of a pad: its four stick bytes (0..255, 128 at rest) and its button mask.
struct SPadReading
{
	uint8_t rightX = 128;
	uint8_t rightY = 128;
	uint8_t leftX = 128;
	uint8_t leftY = 128;
	uint32_t buttons = 0;
};

class IPadListener
{
public:
	virtual ~IPadListener() = default;
	virtual void OnPad(const SPadReading& pad) = 0;
};

// Pad 0, as the program's input offers it.
class IAnimPads
{
public:
	// A listener's handler on the pad: destroying it withdraws the handler.
	class CRegistration
	{
	public:
		virtual ~CRegistration() = default;
	};

	virtual ~IAnimPads() = default;
	// Runs `listener` with pad 0's state every frame until the registration goes; null when the pad takes no handler.
	virtual std::unique_ptr<CRegistration> Listen(IPadListener& listener) = 0;
};

// No pads: listening registers nothing (said once).
IAnimPads& NullAnimPads();

inline constexpr int kThumbStickDeadZone = 40;
inline constexpr int kDebugStickDeadZone = 50;

// Maps a stick byte to -1..1: v = byte - 128 (at least -127); |v| up to `deadZone` is 0, beyond it the rest of the
// travel scales linearly to exactly 1 at full deflection.
float StickValue(uint8_t byte, int deadZone);

// The pad's button-mask bit of a button name ("x", "circle", "l1", "select", ...); -1 for a name that is no single
// button of the mask (a stick direction, a diagonal, an unknown name).
int ButtonMaskBit(uint32_t name);

// The base of the pad-reading inputs: owns the handler while registered.
class CInputHandler : public IPadListener
{
public:
	CInputHandler() = default;
	CInputHandler(const CInputHandler&) = delete;
	CInputHandler& operator=(const CInputHandler&) = delete;
	~CInputHandler() override = default;

	// Registers with pad 0 of `pads` (a registration held before is dropped).
	void Register(IAnimPads& pads);
	bool IsRegistered() const { return m_registration != nullptr; }

private:
	std::unique_ptr<IAnimPads::CRegistration> m_registration;
};

// One axis of a stick, dead zone 40.
class CThumbStickInput final : public CInputHandler
{
public:
	// "stick" ("left", else the right stick) and "direction" ("vertical", else horizontal); then registers.
	bool Init(const CNodeDesc& desc, IAnimPads& pads);
	void OnPad(const SPadReading& pad) override;
	void UpdateTime(float) {}
	float GetValue() const { return m_value; }

private:
	uint32_t m_stick = "left"_crc;
	uint32_t m_direction = "horizontal"_crc;
	float m_value = 0.0f;
};

// A button whose value rises to 1 while held and falls to 0 when released, at the blend speed per second.
class CButtonInput final : public CInputHandler
{
public:
	// "button" and "blend_speed"; then registers. False for a name that is not a single button of the pad (the
	// node then refuses its structure).
	bool Init(const CNodeDesc& desc, IAnimPads& pads);
	void OnPad(const SPadReading& pad) override;
	void UpdateTime(float dt);
	float GetValue() const { return m_value; }
	bool IsPressed() const { return m_pressed; }

private:
	uint32_t m_button = "x"_crc;
	int m_bit = 6;
	float m_blendSpeed = 0.3f;
	bool m_pressed = false;
	float m_value = 0.0f;
};

// (sin(phase) + 1) / 2, the phase turning at the rate in radians per second.
class COscillatingInput
{
public:
	// "rate"; no handler (the pads are not used).
	bool Init(const CNodeDesc& desc, IAnimPads& pads);
	// The phase stays in 0..2 pi whatever the step.
	void UpdateTime(float dt);
	float GetValue() const;

private:
	float m_rate = 1.0f;
	float m_phase = 0.0f;
};

} // namespace Anm
