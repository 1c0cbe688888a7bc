// What the physics world manager (Phys::Manager, physics_manager.h) uses from elsewhere, handed to it when it is
// made: the frame it steps by and the clock of its removal budget, and the settings it reads when the world is built.
//
// The program fills these from the frame timer, the shell's state and the configuration store; tests give fakes, so
// steps are exact. The objects must outlive the manager. Main thread only.
#pragma once

#include <cstdint>

namespace Phys
{

class IPhysicsFrame
{
public:
	virtual ~IPhysicsFrame() = default;
	// The engine's frame time in seconds: the game frame length that the frame timer writes each frame (and the
	// script functions GetDeltaTime and SetDeltaTime read and write).
	virtual float GetFrameTime() = 0;
	// The main loop's sample, this frame, of the script global 0x31BD7C36: when it is set the world takes one bounded
	// step per frame, and only while the physics option is on and the game runs.
	virtual bool IsSingleStepMode() = 0;
	// Whether the applied value of the graphics option "Options.Physics" is non-zero.
	virtual bool IsPhysicsOptionOn() = 0;
	// The pause flag that GameIsPaused reports.
	virtual bool IsGamePaused() = 0;
	// Microseconds since the frame timer started.
	virtual uint64_t GetTimeUs() = 0;
};

// The configuration store's numbers.
class IPhysicsSettings
{
public:
	virtual ~IPhysicsSettings() = default;
	virtual int GetNumber(const char* key, int fallback) = 0;
};

struct SPhysicsServices
{
	IPhysicsFrame& frame;
	IPhysicsSettings& settings;
};

} // namespace Phys
