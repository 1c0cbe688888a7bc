/*
 * Draws outlines around meshes by marking them in the stencil buffer and then colouring pixels
 * according to those marks. SetOutlineMode picks the shader and the depth, stencil and colour
 * states for one step, and remembers the mode. SetOutlineColourIndex then narrows stencil reads
 * and writes to one bit for each colour slot and, in mode 4 only, sends that slot's colour, so the
 * mode has to be set first. FillOutlineStencil instead paints the whole viewport where the stencil
 * matches 255. A mode without a case of its own ends the sequence and restores the shared states.
 */
#include "render/platform/outline_pass.h"

#include <span>

#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/render_core.h"
#include "render/platform/material_bind.h"
#include "render/platform/screen_quads.h"

namespace Gfx
{

namespace OutlinePassDetail
{
namespace
{

constexpr uint32_t kAllChannels = 15;

// A vertex of the outline fill: clip-space position and the packed colour (20 bytes).
struct SFillVertex
{
	float x, y, z, w;
	uint32_t colour;
};
static_assert(sizeof(SFillVertex) == 20);

} // namespace
} // namespace OutlinePassDetail

// The comparison is exact: 1.0 gives alpha blending, while 0.99 or NaN falls through to additive.
uint32_t OutlineBlendMode(float selector) { return selector == 1.0f ? kOutlineBlendAlpha : kOutlineBlendAdd; }

const VynXenon::BuiltinParamHandle& COutlinePass::Param(VynXenon::BuiltinParamHandle& kept, uint32_t shader,
                                                        const char* name)
{
	// A parameter not found yet (the library not loaded) is looked for again next time.
	if (kept[1] == 0)
		kept = m_services.builtins.SetBuiltinShaderParam(shader, name);
	return kept;
}

void COutlinePass::SetVertexVector(const VynXenon::BuiltinParamHandle& handle, const float (&value)[4])
{
	if (handle[1] == 0)
		return;
	// Element 0 is the register and element 2 tells which shader stage owns it, so despite the
	// method's name the value can go to the pixel shader.
	if ((handle[2] & Vyn::kShaderParamVertex) != 0)
		m_services.core.GetDevice().SetVertexShaderConstantF(handle[0], std::span<const float>(value, 4));
	else
		m_services.binder.GetPasses().SetPixelShaderConstants(handle[0], value, 1);
}

// Pixels that pass both tests take the reference value, limited to the write mask in force. With
// the mask 16 of slot 0, reference 255 or 240 sets the bit and reference 128 clears it.
void COutlinePass::SetStencil(uint32_t function, uint32_t reference)
{
	Vyn::CRenderCore& core = m_services.core;
	core.SetRenderState(Host::kRsStencilEnable, 1u);
	core.SetRenderState(Host::kRsStencilFunc, function);
	core.SetRenderState(Host::kRsStencilPass, Host::kStencilReplace);
	core.SetRenderState(Host::kRsStencilFail, Host::kStencilKeep);
	core.SetRenderState(Host::kRsStencilRef, reference);
}

void COutlinePass::ApplySelectorBlend()
{
	m_services.binder.ApplyBlendMode(OutlineBlendMode(m_services.values.outlineParams[5]));
}

void COutlinePass::SetOutlineMode(uint32_t mode)
{
	Vyn::CRenderCore& core = m_services.core;
	VynXenon::CBuiltinShaders& builtins = m_services.builtins;
	const auto& params = m_services.values.outlineParams;
	const float shell[4] = {params[0], params[1], params[2], params[3]};
	const float inlineValues[4] = {params[4], params[5], 0.0f, 0.0f};
	const uint32_t bias = kOutlineDepthBiasBits;
	switch (mode)
	{
	case 0:
		builtins.SetBuiltinShader(kOutlineShaderShell);
		SetStencil(Host::kCmpAlways, 255);
		core.SetRenderState(Host::kRsZWriteEnable, 0u);
		core.SetRenderState(Host::kRsColorWriteEnable, 0u);
		SetVertexVector(Param(m_shellConstants, kOutlineShaderShell, "m_outlineConstants"), shell);
		break;
	case 1:
	case 3:
		builtins.SetBuiltinShader(kOutlineShaderInline);
		SetStencil(Host::kCmpAlways, mode == 1 ? 128u : 240u);
		if (mode == 3)
			core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
		core.SetRenderState(Host::kRsZWriteEnable, 0u);
		// The bias stays in force through later modes until the default case writes 0.
		core.SetRenderState(Host::kRsDepthBias, bias);
		core.SetRenderState(Host::kRsColorWriteEnable, 0u);
		SetVertexVector(mode == 1 ? Param(m_inlineConstants, kOutlineShaderInline, "m_inlineConstants")
		                          : Param(m_markConstants, kOutlineShaderInline, "m_inlineConstants"),
		                inlineValues);
		break;
	case 4:
		builtins.SetBuiltinShader(kOutlineShaderShellColour);
		// Under a one-bit mask this passes only where the slot's bit is still clear. For slot 1,
		// 240 & 32 is 32; the first pixel drawn sets that bit, so overlapping shell faces do not
		// blend twice.
		SetStencil(Host::kCmpNotEqual, 240);
		core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
		core.SetRenderState(Host::kRsZWriteEnable, 0u);
		core.SetRenderState(Host::kRsColorWriteEnable, OutlinePassDetail::kAllChannels);
		core.SetRenderState(Host::kRsAlphaRef, 0u);
		ApplySelectorBlend();
		SetVertexVector(Param(m_colourShellConstants, kOutlineShaderShellColour, "m_outlineConstants"), shell);
		break;
	default:
		core.SetRenderState(Host::kRsStencilEnable, 0u);
		core.SetRenderState(Host::kRsStencilPass, Host::kStencilKeep);
		core.SetRenderState(Host::kRsStencilFail, Host::kStencilKeep);
		core.SetRenderState(Host::kRsStencilRef, 0u);
		// Full masks again, or later stencil users would still see only the last slot's bit.
		core.SetRenderState(Host::kRsStencilMask, 0xFFFFFFFFu);
		core.SetRenderState(Host::kRsStencilWriteMask, 0xFFFFFFFFu);
		core.SetRenderState(Host::kRsZWriteEnable, 1u);
		core.SetRenderState(Host::kRsZEnable, 1u);
		core.SetRenderState(Host::kRsDepthBias, 0u);
		// The steps' shader was bound for the outlined meshes only: no later draw re-sends its world matrices.
		m_services.binder.GetPasses().ForgetBoundTechnique();
		break;
	}
	m_mode = mode;
}

void COutlinePass::SetOutlineColourIndex(uint32_t index)
{
	// An index out of range leaves the previous slot's masks and colour in force.
	if (index >= Vyn::kOutlineSlotCount)
		return;
	Vyn::CRenderCore& core = m_services.core;
	// Slots use the bits from 16 upwards: slot 0 has 16, slot 2 has 64.
	const uint32_t bit = 16u << index;
	core.SetRenderState(Host::kRsStencilMask, bit);
	core.SetRenderState(Host::kRsStencilWriteMask, bit);
	if (m_mode != 4)
		return;
	const Vyn::OutlineColour& colour = m_services.values.outlineSlots[index];
	const float value[4] = {colour[0], colour[1], colour[2], colour[3]};
	SetVertexVector(Param(m_overrideColour, kOutlineShaderShellColour, "m_overrideColor"), value);
}

void COutlinePass::FillOutlineStencil()
{
	using OutlinePassDetail::SFillVertex;
	Vyn::CRenderCore& core = m_services.core;
	CScreenQuads& quads = m_services.quads;
	// The whole viewport, in the device's pixel convention.
	const float l = quads.ClipX(-0.5f), r = quads.ClipX(quads.ViewportWidth() - 0.5f);
	const float t = quads.ClipY(-0.5f), b = quads.ClipY(quads.ViewportHeight() - 0.5f);
	const uint32_t colour = m_services.values.outlineColour;
	const SFillVertex strip[4] = {
	    {l, b, 0.0f, 1.0f, colour}, {r, b, 0.0f, 1.0f, colour}, {l, t, 0.0f, 1.0f, colour}, {r, t, 0.0f, 1.0f, colour}};
	m_services.builtins.SetBuiltinShader(kOutlineShaderFill);
	ApplySelectorBlend();
	core.SetRenderState(Host::kRsZFunc, Host::kCmpAlways);
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	core.SetRenderState(Host::kRsAlphaRef, 0u);
	core.SetRenderState(Host::kRsStencilEnable, 1u);
	core.SetRenderState(Host::kRsStencilFunc, Host::kCmpEqual);
	core.SetRenderState(Host::kRsStencilPass, Host::kStencilKeep);
	core.SetRenderState(Host::kRsStencilFail, Host::kStencilKeep);
	// The masks are not set here. With full masks only a stencil value of exactly 255 passes; with
	// a one-bit mask only that bit is compared.
	core.SetRenderState(Host::kRsStencilRef, 255u);
	core.SetRenderState(Host::kRsColorWriteEnable, OutlinePassDetail::kAllChannels);
	core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleStrip, 2, strip, sizeof(SFillVertex));
	// Only the depth test, culling and stencil enable are put back; blending, alpha reference and
	// colour writes stay as the fill set them.
	core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
	core.SetRenderState(Host::kRsCullMode, Host::kCullCw);
	core.SetRenderState(Host::kRsStencilEnable, 0u);
}

} // namespace Gfx
