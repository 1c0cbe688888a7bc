// The engine's display, fog (switch, distance, exponent, colours), outline and shadow-projection values
// (`Vyn::SEngineDisplayState`), which the engine owner (engine.h) keeps and its setters and getters change and return.
//
// The display values (the size and wide-screen flag that GetDisplaySettings answers) are given by the device's
// set-up. The fog switch, distance and exponent wait for the platform fog settings that put them into the render
// globals; the shadow-projection texture waits for the shadow pass; the outline colours and parameter block wait for
// the outline pass. Until those readers exist the values are kept here, where they will read them. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "host/graphics_device.h"

namespace Vyn
{

inline constexpr uint32_t kOutlineSlotCount = 4;
inline constexpr uint32_t kOutlineParamCount = 6;

// Red, green, blue and alpha, 0 to 1.
using OutlineColour = std::array<float, 4>;

// Packed ARGB to the four floats of an outline slot, each channel over 255.
OutlineColour UnpackOutlineColour(uint32_t argb);

// Red, green, blue and alpha of a fog colour.
using FogColour = std::array<float, 4>;

// Packed ARGB to a fog colour: each of red, green and blue over 255, alpha over 128 and at most 1.
FogColour UnpackFogColour(uint32_t argb);

// The sun as a script places it: angles, radius, size, a further value, its texture and a second name, and
// the lens-flare data.
struct SSunSetup
{
	float theta = 0.0f;
	float phi = 0.0f;
	float radius = 0.0f;
	float size = 0.0f;
	float extra = 0.0f;
	uint32_t texture = 0;
	uint32_t name = 0;
	uint32_t lensFlareData = 0;
};

// A change of sun properties: each field counts only when its bit is in the mask handed with it.
struct SSunProps
{
	float theta = 0.0f;
	float phi = 0.0f;
	float radius = 0.0f;
	float size = 0.0f;
	float extra = 0.0f;
	uint32_t texture = 0;
	uint32_t name = 0;
	uint8_t enable = 0;
};
inline constexpr uint32_t kSunTheta = 0x01;
inline constexpr uint32_t kSunPhi = 0x02;
inline constexpr uint32_t kSunRadius = 0x04;
inline constexpr uint32_t kSunSize = 0x08;
inline constexpr uint32_t kSunTexture = 0x20;
inline constexpr uint32_t kSunName = 0x40;
inline constexpr uint32_t kSunEnable = 0x80;
inline constexpr uint32_t kSunExtra = 0x100;

struct SEngineDisplayState
{
	uint32_t displayWidth = 0;
	uint32_t displayHeight = 0;
	uint8_t displayFlag = 0; // 1 on a wide screen

	uint32_t fogSwitch = 0;
	bool fogOn = false; // the switch's low byte is not 0
	float fogDistance = 0.0f;
	float fogExponent = 0.0f;

	// The fog colours as packed ARGB and as the fog pass takes them: red, green and blue over 255, alpha over 128
	// and at most 1. A colour with alpha 0 means no fog of that kind.
	uint32_t fogColour = 0;
	FogColour fogColourValues{};
	bool fogPresent = false;
	uint32_t skyFogColour = 0;
	FogColour skyFogColourValues{};
	bool skyFogPresent = false;
	bool skyFogSet = false;

	Host::TextureHandle shadowProjection;

	uint32_t outlineColour = 0; // packed ARGB, the base colour of the outline fill
	std::array<OutlineColour, kOutlineSlotCount> outlineSlots{{
	    {1.0f, 0.0f, 0.0f, 0.25f},
	    {0.0f, 1.0f, 0.0f, 0.25f},
	    {0.0f, 0.0f, 1.0f, 0.25f},
	    {1.0f, 1.0f, 0.0f, 0.25f},
	}};
	// Minimum, maximum, rate, fourth term, fifth term and blend selector.
	std::array<float, kOutlineParamCount> outlineParams{0.01f, 0.03f, 1.0f, 0.001f, 20.0f, 0.0f};
};

} // namespace Vyn
