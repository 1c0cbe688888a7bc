// How the screen-effect states draw (screen_fx_state.h): full-screen passes through our built-in shaders over the
// viewport's render targets.
//
// A set's colour and depth textures are its targets themselves here (a resolve copies nothing), so a pass that reads
// the set's colour draws into the target that is current when it runs (the back buffer while the effects are drawn)
// rather than into the set it reads: drawing into a texture that the same pass samples is undefined on our device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log_once.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/platform/screen_fx_state.h"

namespace Gfx
{

namespace ScreenFxRenderDetail
{

using namespace Host;

// A full-screen vertex: clip-space position (x, y, z, w) and one texture coordinate.
struct SQuadVertex
{
	float x, y, z, w;
	float u, v;
};
static_assert(sizeof(SQuadVertex) == 24);

// Two triangles over the whole current viewport, texture coordinates (u0, v0) at the top left to (u1, v1) at the
// bottom right. The device places pixel centres on whole coordinates, so the corners lie half a pixel before the
// first pixel's centre, where every texel centre then meets a pixel centre.
void DrawQuad(const SScreenFxDraw& draw, float u0, float v0, float u1, float v1, float z = 1.0f)
{
	const Viewport viewport = draw.core.GetDevice().GetViewport();
	const float dx = viewport.width > 0 ? 1.0f / static_cast<float>(viewport.width) : 0.0f;
	const float dy = viewport.height > 0 ? 1.0f / static_cast<float>(viewport.height) : 0.0f;
	const float l = -1.0f - dx, r = 1.0f - dx, t = 1.0f + dy, b = -1.0f + dy;
	const SQuadVertex quad[4] = {
	    {l, t, z, 1.0f, u0, v0}, {r, t, z, 1.0f, u1, v0}, {l, b, z, 1.0f, u0, v1}, {r, b, z, 1.0f, u1, v1}};
	draw.core.GetDevice().DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SQuadVertex));
}

// One four-float constant of the built-in shader, by name; made finite. Nothing for a name the shader lacks.
void SetConstant(const SScreenFxDraw& draw, uint32_t shader, const char* name, const std::array<float, 4>& value)
{
	const VynXenon::BuiltinParamHandle handle = draw.builtins.SetBuiltinShaderParam(shader, name);
	if (handle[1] == 0)
		return;
	const float data[4] = {FiniteForShader(value[0]), FiniteForShader(value[1]), FiniteForShader(value[2]),
	                       FiniteForShader(value[3])};
	if ((handle[2] & Vyn::kShaderParamVertex) != 0)
		draw.core.GetDevice().SetVertexShaderConstantF(handle[0], std::span<const float>(data, 4));
	else
		draw.passes.SetPixelShaderConstants(handle[0], data, 1);
}

void Clamp(const SScreenFxDraw& draw, uint32_t sampler)
{
	draw.core.SetSamplerState(sampler, kSampAddressU, kAddressClamp);
	draw.core.SetSamplerState(sampler, kSampAddressV, kAddressClamp);
	draw.core.SetSamplerState(sampler, kSampAddressW, kAddressClamp);
}

void Filter(const SScreenFxDraw& draw, uint32_t sampler, uint32_t filter)
{
	draw.core.SetSamplerState(sampler, kSampMinFilter, filter);
	draw.core.SetSamplerState(sampler, kSampMagFilter, filter);
}

constexpr uint32_t kReplace = Vyn::PackBlendMode(Vyn::PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero),
                                                 Vyn::PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero));
constexpr uint32_t kAlphaBlend = Vyn::PackBlendMode(Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha),
                                                    Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha));

void Blend(const SScreenFxDraw& draw, uint32_t word)
{
	draw.core.SetRenderState(kRsAlphaBlendEnable, 1);
	draw.core.SetRenderState(kRsSeparateAlphaBlendEnable, 1);
	draw.core.SetBlendMode(0, word);
}

std::array<float, 4> InverseProjectionColumn(const SScreenFxDraw& draw)
{
	const Mth::Vector& column = draw.core.Draw().inverseProjectionColumn;
	return {column[0], column[1], column[2], column[3]};
}

} // namespace ScreenFxRenderDetail

using namespace ScreenFxRenderDetail;

void CVignetteFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	set.Bind();
	draw.core.SetRenderState(kRsZWriteEnable, 0);
	draw.core.SetRenderState(kRsZFunc, kCmpAlways);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	Blend(draw, kAlphaBlend);
	draw.builtins.SetBuiltinShader(kFxShaderVignette);
	SetConstant(draw, kFxShaderVignette, "m_VignetteParams", Params());
	DrawQuad(draw, -1.0f, -1.0f, 1.0f, 1.0f);
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZFunc, kCmpLessEqual);
}

void CNearBlurFXPropsState::Render(Vyn::CRenderTargetSet&, const SScreenFxDraw&) const
{
	if (!IsActive())
		return;
	// Its second pass mixes in a blurred copy that the down-sample and blur chain makes.
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "near blur drawing",
	                     "it needs the down-sample and blur chain");
}

void CBlurFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	if (frameCounter == 2 && vertexCount >= 3)
	{
		draw.core.SetRenderState(kRsCullMode, kCullNone);
		Blend(draw, kAlphaBlend);
		draw.core.SetRenderState(kRsAlphaTestEnable, 0);
		draw.core.SetRenderState(kRsZEnable, 0);
		Clamp(draw, 0);
		Filter(draw, 0, kFilterLinear);
		// The feedback copy holds nothing on this device (see the file comment): the trails sample the scene.
		const TextureHandle source = draw.core.GetTargets().mainColor.texture;
		set.Bind();
		draw.builtins.SetBuiltinShader(kFxShaderGridBlur);
		draw.builtins.SetTexture(0, source);
		draw.core.GetDevice().DrawPrimitiveUP(PrimitiveType::TriangleStrip, vertexCount - 2, vertices,
		                                      sizeof(SGridStripVertex));
		draw.builtins.SetTexture(0, {});
		Blend(draw, kAlphaBlend);
		draw.core.SetRenderState(kRsAlphaTestEnable, 1);
		draw.core.SetRenderState(kRsZEnable, 1);
	}
	set.ResolveRegion(true, false);
}

void CBrightSatFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	draw.core.SetRenderState(kRsCullMode, kCullNone);
	Blend(draw, kReplace);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	draw.core.SetRenderState(kRsZEnable, 0);
	Clamp(draw, 0);
	draw.builtins.SetBuiltinShader(kFxShaderColourTransform);
	// The constants are the first three columns of the matrix: each output channel is (r, g, b, 1) . column.
	const auto m = ColourMatrix();
	const char* names[3] = {"m_ColorTransform0", "m_ColorTransform1", "m_ColorTransform2"};
	for (uint32_t c = 0; c < 3; ++c)
		SetConstant(draw, kFxShaderColourTransform, names[c], {m[0][c], m[1][c], m[2][c], m[3][c]});
	draw.builtins.SetTexture(0, set.GetTexture(Vyn::kBufferColor));
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	draw.builtins.SetTexture(0, {});
	draw.core.SetRenderState(kRsAlphaTestEnable, 1);
	draw.core.SetRenderState(kRsZEnable, 1);
}

void CFogFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	for (uint32_t sampler = 0; sampler < 3; ++sampler)
		Clamp(draw, sampler);
	draw.core.SetRenderState(kRsZWriteEnable, 0);
	draw.core.SetRenderState(kRsZEnable, 0);
	draw.core.SetRenderState(kRsCullMode, kCullNone);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	Blend(draw, kReplace);
	draw.builtins.SetBuiltinShader(kFxShaderFog);
	SetConstant(draw, kFxShaderFog, "m_vFogParams", Params(draw.core.Draw().farPlane));
	SetConstant(draw, kFxShaderFog, "m_vFogColor", fog.colour);
	SetConstant(draw, kFxShaderFog, "m_vInvProjMatT", InverseProjectionColumn(draw));
	draw.builtins.SetTexture(0, set.GetTexture(Vyn::kBufferDepth));
	draw.builtins.SetTexture(1, set.GetTexture(Vyn::kBufferColor));
	Filter(draw, 0, kFilterPoint);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	draw.builtins.SetTexture(0, {});
	draw.builtins.SetTexture(1, {});
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZEnable, 1);
	draw.core.SetRenderState(kRsCullMode, kCullCw);
	draw.core.SetRenderState(kRsAlphaTestEnable, 1);
}

void CFishEyeFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	draw.core.SetRenderState(kRsCullMode, kCullNone);
	draw.core.SetRenderState(kRsZWriteEnable, 0);
	draw.core.SetRenderState(kRsZFunc, kCmpAlways);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	Blend(draw, kReplace);
	Filter(draw, 0, kFilterLinear);
	draw.core.SetSamplerState(0, kSampMipFilter, kFilterNone);
	Clamp(draw, 0);
	draw.builtins.SetBuiltinShader(kFxShaderFishEye);
	draw.builtins.SetTexture(0, set.GetTexture(Vyn::kBufferColor));
	const auto c = Constants(static_cast<float>(set.GetWidth()), static_cast<float>(std::max(1u, set.GetHeight())));
	SetConstant(draw, kFxShaderFishEye, "m_FishEyeParams", c[0]);
	SetConstant(draw, kFxShaderFishEye, "m_FishEyeParams2", c[1]);
	SetConstant(draw, kFxShaderFishEye, "m_FishEyeAspect", c[2]);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	draw.builtins.SetTexture(0, {});
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZFunc, kCmpLessEqual);
}

void CDofPoissonFXPropsState::Render(Vyn::CRenderTargetSet&, const SScreenFxDraw&) const
{
	if (!IsActive())
		return;
	// Its second pass mixes the scene with the blurred copies that the down-sample and blur chain makes.
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "depth of field drawing",
	                     "it needs the down-sample and blur chain");
}

void CNoiseFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive() || !draw.noiseTexture || draw.noiseWidth == 0 || draw.noiseHeight == 0)
		return;
	IGraphicsDevice& device = draw.core.GetDevice();
	draw.core.SetRenderState(kRsCullMode, kCullNone);
	Blend(draw, BlendWord(mode));
	draw.core.SetRenderState(kRsAlphaRef, 0);
	draw.core.SetRenderState(kRsZEnable, 0);
	const float drawn = DrawnIntensity();
	// The grain: blue carries the intensity, the other channels one random byte each.
	const LockedRect locked = device.LockRect(draw.noiseTexture, 0, CubeFace::PositiveX, nullptr, 0);
	if (locked.bits != nullptr)
	{
		const uint8_t blue = static_cast<uint8_t>(drawn * 255.0f);
		for (uint32_t y = 0; y < draw.noiseHeight; ++y)
		{
			uint8_t* row = locked.bits + static_cast<size_t>(y) * locked.pitch;
			for (uint32_t x = 0; x < draw.noiseWidth; ++x)
			{
				const uint8_t n = static_cast<uint8_t>(draw.random.Next() % 255);
				row[x * 4 + 0] = blue;
				row[x * 4 + 1] = n;
				row[x * 4 + 2] = static_cast<uint8_t>(n << 4 | n >> 4);
				row[x * 4 + 3] = n;
			}
		}
		device.UnlockRect(draw.noiseTexture, 0, CubeFace::PositiveX);
	}
	draw.builtins.SetBuiltinShader(kFxShaderNoise);
	set.Bind();
	const float w = static_cast<float>(set.GetWidth()), h = static_cast<float>(std::max(1u, set.GetHeight()));
	draw.builtins.SetTexture(0, draw.noiseTexture);
	Filter(draw, 0, kFilterPoint);
	draw.builtins.SetTexture(1, draw.noiseTexture);
	Filter(draw, 1, kFilterLinear);
	for (uint32_t sampler = 0; sampler < 2; ++sampler)
	{
		draw.core.SetSamplerState(sampler, kSampAddressU, kAddressWrap);
		draw.core.SetSamplerState(sampler, kSampAddressV, kAddressWrap);
		draw.core.SetSamplerState(sampler, kSampAddressW, kAddressWrap);
	}
	const float nw = static_cast<float>(draw.noiseWidth), nh = static_cast<float>(draw.noiseHeight);
	const float su = FiniteForShader(scale * w / nw), sv = FiniteForShader(scale * h / nh);
	randomOffsets[0] = static_cast<float>(draw.random.Next()) * 0.0000305185094f;
	randomOffsets[1] = static_cast<float>(draw.random.Next()) * 0.0000305185094f;
	const float e = FiniteForShader(1.0f / windowDivisor);
	const float uA = randomOffsets[0] * e, uB = FiniteForShader((w / h + randomOffsets[0]) * e);
	const float vA = randomOffsets[1] * e, vB = FiniteForShader((randomOffsets[1] + 1.0f) * e);
	SetConstant(draw, kFxShaderNoise, "NoiseParams", {nw, nh, 0.0f, noiseParameter});
	const auto toByte = [](float value)
	{ return static_cast<uint32_t>(std::isnan(value) ? 0.0f : std::clamp(value * 255.0f, 0.0f, 255.0f)); };
	uint32_t red = toByte(colour[0]), green = toByte(colour[1]), blue = toByte(colour[2]);
	if (mode == 10 || mode == 11)
	{
		red = static_cast<uint32_t>(static_cast<float>(red) * drawn);
		green = static_cast<uint32_t>(static_cast<float>(green) * drawn);
		blue = static_cast<uint32_t>(static_cast<float>(blue) * drawn);
	}
	const uint32_t vertexColour = toByte(colour[3]) << 24 | red << 16 | green << 8 | blue;
	struct SNoiseVertex
	{
		float x, y, z, rhw;
		uint32_t colour;
		float u1, v1, u2, v2;
	};
	const SNoiseVertex quad[4] = {{0, 0, 0, 1, vertexColour, 0, 0, uA, vA},
	                              {w, 0, 0, 1, vertexColour, su, 0, uB, vA},
	                              {0, h, 0, 1, vertexColour, 0, sv, uA, vB},
	                              {w, h, 0, 1, vertexColour, su, sv, uB, vB}};
	device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SNoiseVertex));
	draw.builtins.SetTexture(0, {});
	draw.builtins.SetTexture(1, {});
	draw.core.SetRenderState(kRsZEnable, 1);
}

} // namespace Gfx
