// What the input and vibration components of objects ask of the input manager: the state of a pad this frame in the
// components' own button bits, the pad that plays for a player, and the pad's two vibration motors. The entry answers
// it over the input manager and the host's controllers; until it does, the null pads of NullObjectPads() say once that
// there are no pads, and report no pad.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace Obj
{

// The buttons as input components see them (bits of SObjectPad::down).
namespace PadButton
{
inline constexpr uint32_t kRight = 0x10;
inline constexpr uint32_t kLeft = 0x20;
inline constexpr uint32_t kUp = 0x40;
inline constexpr uint32_t kDown = 0x80;
inline constexpr uint32_t kTriangle = 0x100;
inline constexpr uint32_t kCircle = 0x200;
inline constexpr uint32_t kX = 0x400;
inline constexpr uint32_t kSquare = 0x800;
inline constexpr uint32_t kL1 = 0x1000;
inline constexpr uint32_t kR1 = 0x2000;
inline constexpr uint32_t kL2 = 0x4000;
inline constexpr uint32_t kR2 = 0x8000;
inline constexpr uint32_t kL3 = 0x10000;
inline constexpr uint32_t kR3 = 0x20000;
inline constexpr uint32_t kRightStickRight = 0x40000;
inline constexpr uint32_t kRightStickLeft = 0x80000;
inline constexpr uint32_t kRightStickUp = 0x100000;
inline constexpr uint32_t kRightStickDown = 0x200000;
inline constexpr uint32_t kLeftStickRight = 0x400000;
inline constexpr uint32_t kLeftStickLeft = 0x800000;
inline constexpr uint32_t kLeftStickUp = 0x1000000;
inline constexpr uint32_t kLeftStickDown = 0x2000000;
inline constexpr uint32_t kBlack = 0x4000000;
inline constexpr uint32_t kWhite = 0x8000000;
inline constexpr uint32_t kZ = 0x10000000;
inline constexpr uint32_t kSelect = 0x20000000;
} // namespace PadButton

// A pad this frame: the buttons down, the sticks (-1 to 1, x right, y up) and the steering value (the left stick's x).
struct SObjectPad
{
	uint32_t down = 0;
	float leftX = 0.0f;
	float leftY = 0.0f;
	float rightX = 0.0f;
	float rightY = 0.0f;
	float steering = 0.0f;
};

class IObjectPads
{
public:
	virtual ~IObjectPads() = default;
	// The pad that plays for player `player`; -1 when none.
	virtual int PadOfPlayer(int player) = 0;
	// The pad's state this frame; false when there is no such pad or nothing is plugged into it.
	virtual bool ReadPad(int pad, SObjectPad* out) = 0;
	// Runs motor `motor` (0 or 1) of the pad at `percent` of its strength (0 stops it). False when the pad cannot
	// vibrate (its device has no rumble: said once by the host).
	virtual bool SetMotor(int pad, int motor, int percent) = 0;
	// The game-wide switch that keeps every motor still.
	virtual bool IsVibrationOff() = 0;
	// True in a network game while a menu is on screen: the players' pads then move nothing.
	virtual bool IsNetGameMenuUp() { return false; }
};

// The process's null pads: no pad, no motor (said once: "pads").
IObjectPads& NullObjectPads();

} // namespace Obj
