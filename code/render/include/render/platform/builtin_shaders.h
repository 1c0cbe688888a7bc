// The built-in shaders: 77 numbered techniques of the material library's effects that code drawing without a
// material of its own selects by number (2D items and text, screen filters, movie frames, depth passes, the colour
// overlay of meshes, the whammy-bar widget). A row names its technique, its effect and the vertex-format flag word
// of the vertices drawn with it; the table below is the one source of the numbers, in order.
//
// VynXenon::CBuiltinShaders keeps, per row, the effect found, the technique index and the declaration of the
// row's flag word (vertex_format.h). InitBuiltinShaders resolves every row once the material library is loaded and
// the vertex formats exist; RefreshBuiltinShaders resolves the effects and techniques again and keeps the
// declarations. The owner is an effect holder of the library: after every reload (or unload) the library calls
// ResolveEffects, so no row keeps an effect of a freed library. An effect the library lacks resolves to its
// fallback effect (the one named "Invalid...") with technique 0; without a library a row has no effect and its
// selection sets only the declaration.
//
// SetBuiltinShader(n) sets row n's declaration through the render core (skipped when the device has it), forgets
// the last-bound material, uploads the technique's global parameters and applies its pass 0 without material
// blocks. A number outside the table is misuse: said once, nothing changes. Main thread only, in the draw half.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/graphics_device.h"
#include "render/core/effect_library.h"

namespace Vyn
{
class CEffectPassState;
} // namespace Vyn

namespace VynXenon
{

class CVertexFormats;

struct SBuiltinShaderRow
{
	const char* technique;
	const char* effect;
	uint32_t flagWord;
};

inline constexpr uint32_t kBuiltinShaderCount = 77;

// clang-format off
// Order-dependent: a row's index is its number.
inline constexpr std::array<SBuiltinShaderRow, kBuiltinShaderCount> kBuiltinShaderRows = {{
    {"_2D_Col", "ImmediateMode", 0x11},                                     // 0
    {"_2D_Col_Tex", "ImmediateMode", 0x20011},
    {"_2D_Col_Tex_Tex", "ImmediateMode", 0xa0011},
    {"_2D_Tex", "ImmediateMode", 0x20001},
    {"_2D_CubeTex", "ImmediateMode", 0x30001},
    {"_2D_VolumeTex", "ImmediateMode", 0x30001},                            // 5
    {"_2D_NoViewport", "ImmediateMode", 0x1},
    {"_2D_Col_NoViewport", "ImmediateMode", 0x11},
    {"_2D_Tex_NoViewport", "ImmediateMode", 0x20001},
    {"_2D_Tex_kCol_NoViewport", "ImmediateModeAlt", 0x20001},
    {"_2D_Tex_BS_NoViewport", "ImmediateModeAlt", 0x20001},                 // 10
    {"_2D_ComposeBloom0", "ImmediateModeAlt", 0x20001},
    {"_2D_ComposeBloom01", "ImmediateModeAlt", 0x20001},
    {"_2D_ComposeBloomMod0", "ImmediateModeAlt", 0x20001},
    {"_2D_ComposeBloomMod01", "ImmediateModeAlt", 0x20001},
    {"_2D_Col_Tex_NoViewport", "ImmediateMode", 0x20011},                   // 15
    {"_2D_ColA_Tex_NoViewport", "ImmediateMode", 0x20011},
    {"_3D_Col", "ImmediateMode", 0x10},
    {"_3D_Col_AlphaOut", "ImmediateMode", 0x10},
    {"_3D_Col_Tex", "ImmediateMode3D", 0x20010},
    {"_3D_Col_Tex_AlphaOut", "ImmediateMode", 0x20010},                     // 20
    {"_3D_Lit", "ImmediateMode", 0x8},
    {"_3D_Lit_Col_Tex", "ImmediateMode", 0x20018},
    {"_3D_Lit_Col_Tex_AlphaOut", "ImmediateMode", 0x20018},
    {"_3D_BumpLit_Col_Tex", "ImmediateMode", 0x20418},
    {"_3D_SpecLit_Col_Tex", "ImmediateMode", 0x20418},                      // 25
    {"_3D_CubeTex", "ImmediateMode", 0x8},
    {"_3D_Depth", "ImmediateMode", 0x0},
    {"_3D_Depth_AlphaTest", "ImmediateMode", 0x20000},
    {"_3D_ZPass", "ImmediateMode", 0x0},
    {"_3D_ZPass_AlphaTest", "ImmediateMode", 0x20000},                      // 30
    {"_TerrainHeight", "ImmediateMode", 0x8},
    {"_GrassMask", "ImmediateMode", 0x8},
    {"_GrassMap", "ImmediateMode", 0x8},
    {"_2D_BloomMod", "ImmediateMode", 0x20001},
    {"_2D_DownSampleLum2x2", "ImmediateModeFilter", 0x20001},               // 35
    {"_2D_DownSample4x", "ImmediateModeFilter", 0x20001},
    {"_2D_DownSample16x", "ImmediateModeFilter", 0x20001},
    {"_2D_GaussianBlur5x5", "ImmediateModeFilter", 0x20001},
    {"_2D_GaussianBlur7x7", "ImmediateModeFilter", 0x20001},
    {"_2D_GaussianBlur7x7H", "ImmediateModeFilter", 0x20001},               // 40
    {"_2D_GaussianBlur7x7V", "ImmediateModeFilter", 0x20001},
    {"_2D_DepthOfFieldNear", "ImmediateMode", 0x20001},
    {"_2D_SimpleFog", "ImmediateMode", 0x20001},
    {"_2D_DepthOfFieldBlur", "ImmediateMode", 0x20001},
    {"_2D_DepthOfFieldPoisson", "ImmediateMode", 0x20001},                  // 45
    {"_2D_Cutoff", "ImmediateMode", 0x20001},
    {"_2D_Cutoff_DistMod", "ImmediateMode", 0x20001},
    {"_2D_Depth", "ImmediateMode", 0x20001},
    {"_2D_ColorDepth", "ImmediateMode", 0x20001},
    {"_2D_VolumeFog", "ImmediateMode", 0x20001},                            // 50
    {"_2D_BrightnessSaturation", "ImmediateMode", 0x20001},
    {"_2D_DepthStencil", "ImmediateMode", 0x20001},
    {"_YCrCbAToRGBA", "Bink", 0x20000},
    {"_YCrCbToRGBNoPixelAlpha", "Bink", 0x20000},
    {"_3D_DepthOnly", "ImmediateMode", 0x0},                                // 55
    {"_DownSampleDepthBuffer", "ImmediateMode", 0x20001},
    {"_PassThroughDepth", "ImmediateMode", 0x20001},
    {"_3D_ConstantColor", "RuntimeOverrides", 0x0},
    {"_ToonInline", "RuntimeOverrides", 0x28},
    {"_ToonOutline", "RuntimeOverrides", 0x28},                             // 60
    {"_CopyDepthToVariance", "Filters", 0x20001},
    {"_HorizontalBlurDepthToVariance", "Filters", 0x20001},
    {"_VerticalBlurDepthToVariance", "Filters", 0x20001},
    {"_2D_FishEye", "ImmediateMode", 0x20001},
    {"_2D_NearBlur", "ImmediateMode", 0x20001},                             // 65
    {"_2D_NearBlurComposite", "ImmediateMode", 0x20001},
    {"_2D_GaussianBlurOut7x7H", "ImmediateModeFilter", 0x20001},
    {"_2D_GaussianBlurOut7x7V", "ImmediateModeFilter", 0x20001},
    {"_2D_Noise", "ImmediateMode", 0xa0011},
    {"_2D_Vignette", "ImmediateMode", 0x20001},                             // 70
    {"_ToonOutline_ConstantColor", "RuntimeOverrides", 0x28},
    {"_2D_MultiPassGaussianBlur7x7H", "ImmediateModeFilter", 0x20001},
    {"_2D_MultiPassGaussianBlur7x7V", "ImmediateModeFilter", 0x20001},
    {"_2D_DownsampleHalf_GaussianBlurH", "ImmediateModeFilter", 0x20001},
    {"WhammyBar", "WhammyBar_UI", 0x20001},                                 // 75
    {"WhammyBar_Glow", "WhammyBar_UI", 0x20001},
}};
// clang-format on

// A shader parameter as a caller keeps it: the first register, the register count and the shader flags of the
// parameter's entry (low bytes), then 0. All zero for a name the technique lacks.
using BuiltinParamHandle = std::array<uint8_t, 4>;

struct SBuiltinShaderServices
{
	Vyn::IEffectLibrary& effects;
	Vyn::CEffectPassState& passes; // and through it the render core
	CVertexFormats& formats;
};

class CBuiltinShaders final : public Vyn::IEffectHolder
{
public:
	// The services outlive the owner. Nothing is resolved until InitBuiltinShaders.
	explicit CBuiltinShaders(const SBuiltinShaderServices& services);
	CBuiltinShaders(const CBuiltinShaders&) = delete;
	CBuiltinShaders& operator=(const CBuiltinShaders&) = delete;

	// Every row's effect, technique and declaration.
	void InitBuiltinShaders();
	// Every row's effect and technique again; the declarations stay.
	void RefreshBuiltinShaders();
	void ResolveEffects(Vyn::IEffectLibrary& effects) override;

	void SetBuiltinShader(uint32_t number);
	// Null for a number outside the table or a row without an effect.
	Vyn::CEffect* GetBuiltinEffect(uint32_t number) const;
	// 0 for a number outside the table.
	uint32_t GetBuiltinTechnique(uint32_t number) const;
	// Null for a number outside the table or before InitBuiltinShaders.
	Host::DeclarationHandle GetBuiltinDeclaration(uint32_t number) const;
	// The parameter of that name (any case) of the row's technique, pass by pass; all zero when the name is absent,
	// the row has no effect or its technique index is beyond the effect's technique count.
	BuiltinParamHandle SetBuiltinShaderParam(uint32_t number, std::string_view parameterName) const;
	// A texture on a sampler stage through the render core's per-stage cache.
	void SetTexture(uint32_t stage, Host::TextureHandle texture);

private:
	struct SRow
	{
		Vyn::CEffect* effect = nullptr;
		uint32_t technique = 0;
		Host::DeclarationHandle declaration;
	};
	void ResolveRows(Vyn::IEffectLibrary& effects);
	bool InTable(uint32_t number, const char* call) const;

	Vyn::IEffectLibrary& m_effects;
	Vyn::CEffectPassState& m_passes;
	CVertexFormats& m_formats;
	std::array<SRow, kBuiltinShaderCount> m_rows{};
};

} // namespace VynXenon
