// The debug override shaders and the debug colours.
#include "render/core/debug_override.h"

#include <algorithm>

#include "render/core/material_library.h"

namespace Vyn
{
namespace DebugOverrideDetail
{
namespace
{

constexpr const char* kOverrideEffectName = "BaseOverrideShaders";
constexpr uint32_t kColourRegister = 4;
// Used in both stages: the vertex shader gets the binding values here, the pixel shader the second
// group.
constexpr uint32_t kBindingRegister = 0;
constexpr uint32_t kSamplerMaskRegister = 12; // vertex c12-c13
constexpr uint32_t kTextureSizeRegister = 20; // pixel c20-c35

// The position is the index given to SetDebugIndexColour, so reordering rows changes what a colour
// means. The accepted range follows the table's size.
constexpr float kIndexColours[][3] = {
    {1, 1, 1}, // white
    {0, 1, 0}, // green
    {0, 0, 1}, // blue
    {1, 0, 0}, // red
    {1, 0, 1}, // magenta
    {1, 1, 0}, // yellow
    {0, 1, 1}, // cyan
};

// Indexed directly by the shader pass type without a range check, so there must be a row for every
// type.
constexpr float kPassTypeColours[][3] = {
    {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {1, 1, 0},
};

uint32_t ElementCount(const SVertexFormatDescription& description)
{
	// Caps the stored count, so that loops over the usages stay within kVertexFormatMaxElements.
	return std::min<uint32_t>(description.elementCount, kVertexFormatMaxElements);
}

} // namespace
} // namespace DebugOverrideDetail

uint32_t CountVertexUsage(const SVertexFormatDescription& description, uint8_t usage)
{
	const uint32_t count = DebugOverrideDetail::ElementCount(description);
	return static_cast<uint32_t>(std::count(description.usages, description.usages + count, usage));
}

// `n` counts matches from 0. With usages 0, 5, 5, a search for usage 5 and n = 1 passes the first
// match and returns the usage index of the third element. With too few matches the answer is -1.
int GetVertexUsageIndex(const SVertexFormatDescription& description, uint8_t usage, uint32_t n)
{
	const uint32_t count = DebugOverrideDetail::ElementCount(description);
	for (uint32_t i = 0; i < count; ++i)
	{
		if (description.usages[i] != usage)
			continue;
		if (n == 0)
			return description.usageIndexes[i];
		--n;
	}
	return -1;
}

CDebugOverride::CDebugOverride(const SDebugOverrideServices& services)
    : m_passes(services.passes), m_values(services.values), m_effects(services.effects)
{
}

bool CDebugOverride::SetSecondGroupValue(uint32_t index, uint32_t value)
{
	if (index >= kSecondGroupValueCount)
		return false;
	m_secondGroup[index] = value;
	return true;
}

// Uploads all constants before it looks at the effect, so they reach the device even when no
// override technique is bound.
void CDebugOverride::ApplyOverrideShader()
{
	using namespace DebugOverrideDetail;
	Host::IGraphicsDevice& device = m_passes.GetCore().GetDevice();
	float binding[4];
	for (uint32_t i = 0; i < kBindingValueCount; ++i)
		binding[i] = static_cast<float>(m_values.GetBindingValue(i));
	device.SetVertexShaderConstantF(kBindingRegister, binding);
	// The second component is sent as zero, so a value stored at index 1 does not reach this
	// register.
	const float second[4] = {static_cast<float>(m_secondGroup[0]), 0.0f, static_cast<float>(m_secondGroup[2]),
	                         static_cast<float>(m_secondGroup[3])};
	device.SetPixelShaderConstantF(kBindingRegister, second);

	CEffect* effect = m_effects.FindEffect(kOverrideEffectName);

	device.SetVertexShaderConstantF(kSamplerMaskRegister, m_values.GetSamplerMask());
	float sizes[kTextureSizeRecordCount * 4];
	// One register of four floats per record: record 3 lands in c23, with `kept` in z and `c` in
	// w.
	for (uint32_t i = 0; i < kTextureSizeRecordCount; ++i)
	{
		const STextureSizeRecord& record = m_values.GetTextureSizeRecord(i);
		sizes[i * 4 + 0] = record.a;
		sizes[i * 4 + 1] = record.b;
		sizes[i * 4 + 2] = record.kept;
		sizes[i * 4 + 3] = record.c;
	}
	device.SetPixelShaderConstantF(kTextureSizeRegister, sizes);

	// A negative technique means none is selected; it must be caught before the cast to unsigned
	// below.
	if (effect == nullptr || m_values.GetOverrideTechnique() < 0)
		return;
	const sTechnique* technique = effect->GetTechnique(static_cast<uint32_t>(m_values.GetOverrideTechnique()));
	if (technique == nullptr)
		return;
	m_passes.BindTechnique(*technique, 0);
}

// Sets the same register in both stages, so either shader can read the colour. The other colour
// setters all end up here.
void CDebugOverride::SetDebugColour(const float colour[4])
{
	Host::IGraphicsDevice& device = m_passes.GetCore().GetDevice();
	const std::span<const float> values(colour, 4);
	device.SetVertexShaderConstantF(DebugOverrideDetail::kColourRegister, values);
	device.SetPixelShaderConstantF(DebugOverrideDetail::kColourRegister, values);
}

void CDebugOverride::SetDebugGrey(float x) { SetDebugColourRGBA(x, x, x, 1.0f); }

void CDebugOverride::SetDebugColourRGBA(float r, float g, float b, float a)
{
	const float colour[4] = {r, g, b, a};
	SetDebugColour(colour);
}

void CDebugOverride::SetDebugChannel(float value, uint32_t channel)
{
	// Maps 0 to 255 onto the upper half of the range: 0 gives 0.5, 51 gives 0.6 and 255 gives 1.
	// Even a zero value therefore stays visible.
	const float v = value * (1.0f / 255.0f) * 0.5f + 0.5f;
	switch (channel)
	{
	case 0:
		SetDebugColourRGBA(v, 0.0f, 0.0f, 255.0f);
		break;
	case 1:
		SetDebugColourRGBA(0.0f, v, 0.0f, 255.0f);
		break;
	case 2:
		SetDebugColourRGBA(0.0f, 0.0f, v, 255.0f);
		break;
	case 3:
		SetDebugColourRGBA(v, v, v, 255.0f);
		break;
	default:
		SetDebugColourRGBA(255.0f, 0.0f, 255.0f, 255.0f);
		break;
	}
}

void CDebugOverride::SetDebugIndexColour(uint32_t index)
{
	using DebugOverrideDetail::kIndexColours;
	// Black is not in the table, so an index out of range can be told from a listed one.
	if (index >= std::size(kIndexColours))
	{
		SetDebugColourRGBA(0.0f, 0.0f, 0.0f, 1.0f);
		return;
	}
	SetDebugColourRGBA(kIndexColours[index][0], kIndexColours[index][1], kIndexColours[index][2], 1.0f);
}

void CDebugOverride::SetDebugCountColour(uint32_t n)
{
	// Two counts share a hue, the odd one at half strength: 1 is dark red and 2 full red, 3 and 4
	// are green, 5 and 6 blue. 0 is black, 7 and 8 are both yellow, and anything higher is
	// magenta.
	const float f = static_cast<float>(n);
	if (n <= 2)
		SetDebugColourRGBA(f * 0.5f, 0.0f, 0.0f, 1.0f);
	else if (n <= 4)
		SetDebugColourRGBA(0.0f, (f - 2.0f) * 0.5f, 0.0f, 1.0f);
	else if (n <= 6)
		SetDebugColourRGBA(0.0f, 0.0f, (f - 4.0f) * 0.5f, 1.0f);
	else if (n <= 8)
		SetDebugColourRGBA(1.0f, 1.0f, 0.0f, 1.0f);
	else
		SetDebugColourRGBA(1.0f, 0.0f, 1.0f, 1.0f);
}

void CDebugOverride::SetDebugPassTypeColour()
{
	// The pass type is always 0-4 (SetShaderPassType refuses others).
	const float* colour = DebugOverrideDetail::kPassTypeColours[m_passes.GetShaderPassType()];
	SetDebugColourRGBA(colour[0], colour[1], colour[2], 1.0f);
}

} // namespace Vyn
