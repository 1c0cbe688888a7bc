// The debug override shaders, `Vyn::CDebugOverride`: meshes drawn with the
// material library's "BaseOverrideShaders" effect instead of their own, in the
// technique the render values chose (CRenderValues::SelectOverrideTechnique),
// with a debug colour in constant c4 that the debug render modes work out per
// mesh (complexity, texture counts, pass types, material flags).
//
// ApplyOverrideShader uploads the override's engine constants (the binding
// values in vertex c0, the second group in pixel c0, the sampler mask in
// vertex c12-c13, the texture-size records in pixel c20-c35), looks the effect
// up again (a reload may have replaced it) and applies pass 0 of the chosen
// technique with its global parameters. Without the effect or the technique
// nothing is applied. Every colour operation sets one register, c4, on both
// the vertex and the pixel shader.
//
// Also here: the two queries over a vertex-format description that the
// sampler-mask set-up uses. Main thread only, in the draw half of a frame.
#pragma once

#include <cstdint>

#include "render/core/effect_library.h"
#include "render/core/effect_pass_state.h"
#include "render/core/render_values.h"

namespace Vyn
{

// A vertex format as the queries read it: per element its usage, usage
// index and type, and the element count (at most 16 are read).
struct SVertexFormatDescription
{
	uint8_t usages[16] = {};
	uint8_t usageIndexes[16] = {};
	uint8_t types[16] = {};
	uint8_t elementCount = 0;
};
inline constexpr uint32_t kVertexFormatMaxElements = 16;

// The number of elements with that usage.
uint32_t CountVertexUsage(const SVertexFormatDescription& description, uint8_t usage);
// The usage index of the n-th element (from 0) with that usage; -1 when there
// are fewer.
int GetVertexUsageIndex(const SVertexFormatDescription& description, uint8_t usage, uint32_t n);

inline constexpr uint32_t kSecondGroupValueCount = 4;

struct SDebugOverrideServices
{
	CEffectPassState& passes;
	CRenderValues& values;
	IEffectLibrary& effects;
};

class CDebugOverride
{
public:
	// The services outlive the override.
	explicit CDebugOverride(const SDebugOverrideServices& services);

	// The override's constants, then pass 0 of "BaseOverrideShaders" in the
	// render values' override technique.
	void ApplyOverrideShader();

	// The second group of binding values (pixel c0 takes values 0, 2 and 3);
	// false and nothing stored for an index above 3.
	bool SetSecondGroupValue(uint32_t index, uint32_t value);

	// c4 on both shaders.
	void SetDebugColour(const float colour[4]);
	// (x, x, x, 1).
	void SetDebugGrey(float x);
	void SetDebugColourRGBA(float r, float g, float b, float a);
	// v = value / 255 x 0.5 + 0.5 in channel 0, 1 or 2 (3: all three), alpha
	// 255; any other channel (255, 0, 255, 255).
	void SetDebugChannel(float value, uint32_t channel);
	// 0 white, 1 green, 2 blue, 3 red, 4 magenta, 5 yellow, 6 cyan, any other
	// black; alpha 1.
	void SetDebugIndexColour(uint32_t index);
	// Red for up to 2, green for 3-4, blue for 5-6 (brighter with n), yellow
	// for 7-8, magenta above; alpha 1.
	void SetDebugCountColour(uint32_t n);
	// By the current shader pass type: 0 green, 1 magenta, 2 red, 3 blue,
	// 4 yellow; alpha 1.
	void SetDebugPassTypeColour();

private:
	CEffectPassState& m_passes;
	CRenderValues& m_values;
	IEffectLibrary& m_effects;
	uint32_t m_secondGroup[kSecondGroupValueCount] = {};
};

} // namespace Vyn
