/*
 * Stores fog, outline and screen settings in m_display and turns packed ARGB colours into the
 * floats that shaders take. The setters unpack a colour once, so sWriteWorldFog only has to copy
 * ready values into the globals block. No setter touches that block, so a new fog setting shows
 * there only after the next sWriteWorldFog.
 */
#include "render/scene/engine.h"

namespace Vyn
{

OutlineColour UnpackOutlineColour(uint32_t argb)
{
	// The outline shader takes each channel as a float in 0..1.
	constexpr float kOneOver255 = 1.0f / 255.0f;
	const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) * kOneOver255; };
	// The result runs red, green, blue, alpha: 0xFF804000 gives about {0.5, 0.25, 0, 1}.
	return {channel(16), channel(8), channel(0), channel(24)};
}

FogColour UnpackFogColour(uint32_t argb)
{
	const OutlineColour bytes = UnpackOutlineColour(argb);
	// Alpha counts 128 as full: 0x40 gives 0.5, while 0x80 and above give 1.
	const float alpha = static_cast<float>(argb >> 24) / 128.0f;
	return {bytes[0], bytes[1], bytes[2], alpha < 1.0f ? alpha : 1.0f};
}

void CEngine::sSetFogColour(uint32_t argb)
{
	m_display.fogColour = argb;
	m_display.fogColourValues = UnpackFogColour(argb);
	// True when the alpha byte is not 0.
	m_display.fogPresent = argb > 0xFFFFFFu;
}

void CEngine::sSetSkyFogColour(uint32_t argb)
{
	m_display.skyFogColour = argb;
	m_display.skyFogColourValues = UnpackFogColour(argb);
	m_display.skyFogPresent = argb > 0xFFFFFFu;
	m_display.skyFogSet = true;
}

void CEngine::sWriteWorldFog(EngineGlobals& block) const
{
	// The distance over which the fog thickens from none to full.
	constexpr float kFogDepth = 180.0f;
	SFogConstants& fog = block.worldFog;
	const FogColour& colour = m_display.fogColourValues;
	fog.on = m_display.fogOn && m_display.fogPresent ? 1u : 0u;
	fog.colour = {colour[0], colour[1], colour[2], colour[3]};
	const float start = -m_display.fogDistance;
	// Both ends are negative: a distance of 20 gives start -20, end -200 and a scale of -1/180.
	const float end = start - kFogDepth;
	fog.terms = {start, end, 1.0f / (end - start), 0.0f};
	const FogColour& sky = m_display.skyFogColourValues;
	block.skyFogColour = m_display.skyFogSet ? Mth::Vector(sky[0], sky[1], sky[2], sky[3]) : Mth::Vector(0, 0, 0, 0);
}

void CEngine::sSetDisplaySettings(uint32_t width, uint32_t height, bool wideScreen)
{
	m_display.displayWidth = width;
	m_display.displayHeight = height;
	m_display.displayFlag = wideScreen ? 1 : 0;
}

void CEngine::sSetFogEnabled(uint32_t value)
{
	m_display.fogSwitch = value;
	// Only the low byte switches: 256 leaves the fog off.
	m_display.fogOn = (value & 0xFFu) != 0;
}

void CEngine::sSetOutlineShaderColor(uint32_t argb, uint32_t slot)
{
	// A slot past the end is dropped.
	if (slot < kOutlineSlotCount)
		m_display.outlineSlots[slot] = UnpackOutlineColour(argb);
}

void CEngine::sSetOutlineColour(uint32_t argb)
{
	m_display.outlineColour = argb;
	sSetOutlineShaderColor(argb, 0);
}

void CEngine::sSetOutlineShaderParams(const std::array<float, kOutlineParamCount>& params)
{
	m_display.outlineParams = params;
}

} // namespace Vyn
