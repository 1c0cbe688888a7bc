/*
 * Keeps the values that drawing shares: screen size and scale, binding values, a sampler mask,
 * texture-size records and a chosen override technique. The override is held by name as well as by
 * its looked-up effect, so ResolveEffects can repeat the lookup in the library it is given.
 * Setters that take an index return false and change nothing when it is out of range.
 */
#include "render/core/render_values.h"

namespace Vyn
{

CRenderValues::CRenderValues(IEffectLibrary& effects) : m_effects(effects) {}

void CRenderValues::SetScreenSize(float width, float height)
{
	m_screenWidth = width;
	m_screenHeight = height;
}

void CRenderValues::SetScreenScale(float scaleX, float scaleY, float offsetX, float offsetY)
{
	m_scaleX = scaleX;
	m_scaleY = scaleY;
	m_offsetX = offsetX;
	m_offsetY = offsetY;
}

void CRenderValues::SelectOverrideTechnique(std::string_view effectName, std::string_view techniqueName)
{
	m_overrideSelected = true;
	m_overrideEffectName = effectName;
	m_overrideTechniqueName = techniqueName;
	m_overrideEffect = m_effects.FindEffect(effectName);
	// A missing effect leaves technique 0, yet the selection stands, so a later ResolveEffects can
	// still find it by name.
	m_overrideTechnique = m_overrideEffect != nullptr ? m_effects.FindTechnique(*m_overrideEffect, techniqueName) : 0;
}

void CRenderValues::ResolveEffects(IEffectLibrary& effects)
{
	if (!m_overrideSelected)
		return;
	m_overrideEffect = effects.FindEffect(m_overrideEffectName);
	m_overrideTechnique =
	    m_overrideEffect != nullptr ? effects.FindTechnique(*m_overrideEffect, m_overrideTechniqueName) : 0;
}

bool CRenderValues::SetBindingValue(uint32_t value, uint32_t index)
{
	// Only four values exist; a larger index would write past them.
	if (index >= kBindingValueCount)
		return false;
	m_binding[index] = value;
	return true;
}

void CRenderValues::SetSamplerMask(std::span<const SPassEntry> passData)
{
	// Cleared first so that samplers of an earlier pass do not linger. A sampler entry with value
	// 3 then sets m_samplerMask[3] to 1.
	for (float& entry : m_samplerMask)
		entry = 0.0f;
	for (const SPassEntry& entry : passData)
	{
		if (entry.kind == kPassEntrySampler && entry.value < kSamplerMaskCount)
			m_samplerMask[entry.value] = 1.0f;
	}
}

bool CRenderValues::SetTextureSizeRecord(uint32_t index, uint32_t a, uint32_t b, uint32_t c)
{
	if (index >= kTextureSizeRecordCount)
		return false;
	STextureSizeRecord& record = m_textureSizes[index];
	// Converted as unsigned: 0xffffffff is 4294967295, never -1.
	record.a = static_cast<float>(a);
	record.b = static_cast<float>(b);
	record.c = static_cast<float>(c);
	return true;
}

const STextureSizeRecord& CRenderValues::GetTextureSizeRecord(uint32_t index) const
{
	// Static, so the reference returned for an index out of range stays valid after the call.
	static constexpr STextureSizeRecord kNone;
	return index < kTextureSizeRecordCount ? m_textureSizes[index] : kNone;
}

} // namespace Vyn
