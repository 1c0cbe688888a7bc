// The toon outlines: the outline steps the node lists run around their two draws of the outlined meshes (list 6),
// and the outline fill.
//
// The values are the engine's (engine_display.h): the six-float parameter block, the four colour slots and the
// packed base colour, which scripts change between frames; they are read here at every step.
//
// SetOutlineMode(mode) selects the step's built-in shader and sets its stencil, depth, colour-write and blend states
// through the render core's shadows, then keeps the mode:
//   0  shader 60 (_ToonOutline): stencil always replace with 255, no depth or colour writes; its
//      "m_outlineConstants" (vertex) = the first four parameters;
//   1  shader 59 (_ToonInline): stencil always replace with 128, no depth or colour writes, the small depth bias
//      towards the eye; its "m_inlineConstants" = (fifth, blend selector, 0, 0);
//   3  as 1 with the reference 240 and the less-or-equal depth test: each visible part of an outlined mesh marks its
//      stencil bit (the write mask of its colour slot);
//   4  shader 71 (_ToonOutline_ConstantColor): stencil not-equal 240, replace, the less-or-equal test, no depth
//      writes, all colour channels, alpha reference 0 and the blend of the blend selector (exactly 1: alpha
//      blending; anything else: added); its "m_outlineConstants" = the first four parameters. The outline shell
//      draws only where the mesh did not mark its bit;
//   any other: stencil off (keep, keep, reference 0, masks all ones), depth test and writes on, no depth bias.
// SetOutlineColourIndex(slot) for each mesh drawn in a step: slots 0-3 set the stencil read and write masks to
// 16 << slot, and in mode 4 the slot's colour goes to the pixel constant "m_overrideColor" of shader 71; other slots
// do nothing. FillOutlineStencil fills where the stencil is 255 with the base colour (shader 7, the blend of the
// selector), over the current viewport. Shader parameters are looked up on first use and kept once found. Main
// thread, in the draw half.
#pragma once

#include <cstdint>

#include "render/core/engine_display.h"
#include "render/core/node_list.h"
#include "render/platform/builtin_shaders.h"

namespace Vyn
{
class CMaterialBinder;
class CRenderCore;
} // namespace Vyn

namespace Gfx
{

class CScreenQuads;

inline constexpr uint32_t kOutlineShaderFill = 7;
inline constexpr uint32_t kOutlineShaderInline = 59;
inline constexpr uint32_t kOutlineShaderShell = 60;
inline constexpr uint32_t kOutlineShaderShellColour = 71;
// The depth bias of the marking steps: the float whose bits are 0xB7000000.
inline constexpr uint32_t kOutlineDepthBiasBits = 0xB7000000u;
// The blend modes of the engine's table the blend selector chooses between.
inline constexpr uint32_t kOutlineBlendAlpha = 3;
inline constexpr uint32_t kOutlineBlendAdd = 1;

// The blend mode for a blend selector: alpha blending for exactly 1, else added.
uint32_t OutlineBlendMode(float selector);

struct SOutlinePassServices
{
	Vyn::CRenderCore& core;
	Vyn::CMaterialBinder& binder;
	VynXenon::CBuiltinShaders& builtins;
	CScreenQuads& quads;
	const Vyn::SEngineDisplayState& values;
};

class COutlinePass final : public Vyn::IOutlineSteps
{
public:
	explicit COutlinePass(const SOutlinePassServices& services) : m_services(services) {}
	COutlinePass(const COutlinePass&) = delete;
	COutlinePass& operator=(const COutlinePass&) = delete;

	void SetOutlineMode(uint32_t mode) override;
	void SetOutlineColourIndex(uint32_t index) override;
	void FillOutlineStencil();

	uint32_t GetOutlineMode() const { return m_mode; }

private:
	// The parameter's handle of a built-in shader, looked up until found.
	const VynXenon::BuiltinParamHandle& Param(VynXenon::BuiltinParamHandle& kept, uint32_t shader, const char* name);
	void SetVertexVector(const VynXenon::BuiltinParamHandle& handle, const float (&value)[4]);
	void SetStencil(uint32_t function, uint32_t reference);
	void ApplySelectorBlend();

	SOutlinePassServices m_services;
	uint32_t m_mode = 2;
	VynXenon::BuiltinParamHandle m_shellConstants{};
	VynXenon::BuiltinParamHandle m_inlineConstants{};
	VynXenon::BuiltinParamHandle m_markConstants{};
	VynXenon::BuiltinParamHandle m_colourShellConstants{};
	VynXenon::BuiltinParamHandle m_overrideColour{};
};

} // namespace Gfx
