// How the screen-effect states draw (screen_fx_state.h): full-screen passes through our built-in shaders over the
// viewport's render targets.
//
// The passes read the picture from the render core's scene colour texture (ResolveSceneColour copies it there) and
// draw into the target that is current when they run (the set's colour target while the effects are drawn): drawing
// into a texture that the same pass samples is undefined on our device. A set's depth texture is its depth target
// itself, which the effects read and never write.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/log_once.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/screen_fx/screen_filters.h"
#include "render/screen_fx/screen_fx_state.h"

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
// The size is also the stride given to DrawPrimitiveUP: six floats with no padding between them.
static_assert(sizeof(SQuadVertex) == 24);

// Two triangles over the whole current viewport, texture coordinates (u0, v0) at the top left to (u1, v1) at the
// bottom right. The device places pixel centres on whole coordinates, so the corners lie half a pixel before the
// first pixel's centre, where every texel centre then meets a pixel centre.
void DrawQuad(const SScreenFxDraw& draw, float u0, float v0, float u1, float v1, float z = 1.0f)
{
	const Viewport viewport = draw.core.GetDevice().GetViewport();
	// Clip space is 2 units wide, so 1 / width is half a pixel: at 1280 pixels one pixel is 2 /
	// 1280 and dx is 1 / 1280. An empty viewport gets no shift instead of a division by zero.
	const float dx = viewport.width > 0 ? 1.0f / static_cast<float>(viewport.width) : 0.0f;
	const float dy = viewport.height > 0 ? 1.0f / static_cast<float>(viewport.height) : 0.0f;
	// The shift goes left and up. Clip-space y points up, hence the plus sign on dy against the
	// minus on dx.
	const float l = -1.0f - dx, r = 1.0f - dx, t = 1.0f + dy, b = -1.0f + dy;
	// Strip order: top left, top right, bottom left, bottom right, so the two triangles share the
	// diagonal from top right to bottom left.
	const SQuadVertex quad[4] = {
	    {l, t, z, 1.0f, u0, v0}, {r, t, z, 1.0f, u1, v0}, {l, b, z, 1.0f, u0, v1}, {r, b, z, 1.0f, u1, v1}};
	draw.core.GetDevice().DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SQuadVertex));
}

// One four-float constant of the built-in shader, by name; made finite. Nothing for a name the shader lacks.
void SetConstant(const SScreenFxDraw& draw, uint32_t shader, const char* name, const std::array<float, 4>& value)
{
	const VynXenon::BuiltinParamHandle handle = draw.builtins.SetBuiltinShaderParam(shader, name);
	// The handle holds the first register, the number of registers and the flags; a count of 0
	// means that the shader has no such parameter.
	if (handle[1] == 0)
		return;
	const float data[4] = {FiniteForShader(value[0]), FiniteForShader(value[1]), FiniteForShader(value[2]),
	                       FiniteForShader(value[3])};
	// The flags tell which stage owns the register. Vertex constants go straight to the device,
	// pixel constants through the pass helper.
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

// Sets the minifying and magnifying filters alike; the mip filter stays as it was.
void Filter(const SScreenFxDraw& draw, uint32_t sampler, uint32_t filter)
{
	draw.core.SetSamplerState(sampler, kSampMinFilter, filter);
	draw.core.SetSamplerState(sampler, kSampMagFilter, filter);
}

// Source times one plus target times zero: the pass overwrites the target although blending is
// switched on.
constexpr uint32_t kReplace = Vyn::PackBlendMode(Vyn::PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero),
                                                 Vyn::PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero));
// Adds the source, scaled by its alpha, to what the target holds. BlurMultiPass sums its further
// passes with this.
constexpr uint32_t kAdditive = Vyn::PackBlendMode(Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendOne),
                                                  Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendOne));
constexpr uint32_t kAlphaBlend = Vyn::PackBlendMode(Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha),
                                                    Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha));

// Blending stays enabled for every word, kReplace included, so a pass changes its mode by the word
// alone and no effect has to track the enable state.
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

// Back to the target that was current when the effect began (the back buffer while the effects are drawn), with no
// depth surface: the composites sample the set's depth.
void DrawIntoAgain(const SScreenFxDraw& draw, SurfaceHandle target)
{
	// Needed after any filter pass, since those leave one of the work surfaces bound as target 0.
	draw.core.GetDevice().SetRenderTarget(0, target);
	draw.core.GetDevice().SetDepthStencilSurface({});
}

// The camera's depth range, far minus near clip distance, of the view being drawn.
float DepthRange(const SScreenFxDraw& draw) { return draw.core.Draw().farPlane - draw.core.Draw().nearPlane; }

// The picture drawn so far as a texture, copied into the render core's scene colour texture here.
TextureHandle SceneColour(const SScreenFxDraw& draw, Vyn::CRenderTargetSet& set)
{
	ResolveSceneColour(set, draw);
	return SceneColourTexture(draw);
}

// What a depth effect's composite reads and where it draws: the depth, the picture so far and the target current when
// the effect began. False when one of them, the half-size work target or the filters are missing: the effect draws
// nothing.
struct SDepthComposite
{
	TextureHandle depth;
	TextureHandle scene;
	SurfaceHandle drawInto;
};

// Callers test IsActive first, so an inactive effect does not pay for the scene copy made here. It
// must run before any filter pass: the filters change the current target, which is remembered here
// for DrawIntoAgain. On false, out may be partly filled and is not to be used.
bool GetDepthComposite(const SScreenFxDraw& draw, Vyn::CRenderTargetSet& set, SDepthComposite& out)
{
	if (draw.filters == nullptr)
		return false;
	out.depth = set.GetTexture(Vyn::kBufferDepth);
	out.scene = SceneColour(draw, set);
	out.drawInto = draw.core.GetDevice().GetRenderTarget(0);
	return out.scene && out.depth && out.drawInto && draw.core.GetTargets().half.texture;
}

// One full-screen quad; while the picture is letterboxed only between the bars: the scissor keeps the rows from an
// eighth of the target's height to an eighth above its bottom, and is turned off again after.
void DrawLetterboxed(const SScreenFxDraw& draw)
{
	if (!draw.letterbox)
	{
		DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
		return;
	}
	IGraphicsDevice& device = draw.core.GetDevice();
	const Viewport viewport = device.GetViewport();
	const int32_t width = static_cast<int32_t>(viewport.width), height = static_cast<int32_t>(viewport.height);
	// For a 720-row target the scissor keeps rows 90 to 630. The quad and its texture coordinates
	// still span the whole target, so the picture is cropped and not squeezed.
	device.SetScissorRect(Rect{0, height / 8, width, height - height / 8});
	draw.core.SetRenderState(kRsScissorTestEnable, 1);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	// The rectangle goes back to the full viewport as well, so that a later pass that enables the
	// scissor without setting one is not cut to the letterbox.
	device.SetScissorRect(Rect{0, 0, width, height});
	draw.core.SetRenderState(kRsScissorTestEnable, 0);
}

// The composite pass of a depth effect, its shader and constants set: the picture so far, the blurred half-size copy
// and the depth on stages 0 to 2, drawn letterboxed; the stages are emptied after.
void DrawDepthComposite(const SScreenFxDraw& draw, const SDepthComposite& composite)
{
	draw.builtins.SetTexture(0, composite.scene);
	draw.builtins.SetTexture(1, draw.core.GetTargets().half.texture);
	draw.builtins.SetTexture(2, composite.depth);
	DrawLetterboxed(draw);
	// The half-size texture is a render target again for the next depth effect, so it must not
	// stay bound for sampling.
	for (uint32_t stage = 0; stage < 3; ++stage)
		draw.builtins.SetTexture(stage, {});
}

} // namespace ScreenFxRenderDetail

using namespace ScreenFxRenderDetail;

// Brings the scene colour texture up to date with what the set holds. For a back-buffer set the
// Resolve call is the whole work; for other sets the colour surface is copied on top of it, with
// null rectangles meaning the full surfaces. Effects that sample SceneColourTexture see the
// picture as of the last call.
void ResolveSceneColour(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw)
{
	set.Resolve(true, false);
	if ((set.GetFlags() & Vyn::kTargetBackBuffer) != 0)
		return;
	const SurfaceHandle picture = set.GetSurface(Vyn::kBufferColor);
	const SurfaceHandle scene = draw.core.GetTargets().mainColor.surface;
	// A set that draws straight into the scene colour surface needs no copy, and a surface must
	// not be copied onto itself.
	if (picture && scene && picture != scene)
		draw.core.GetDevice().StretchRect(picture, nullptr, scene, nullptr, true);
}

TextureHandle SceneColourTexture(const SScreenFxDraw& draw) { return draw.core.GetTargets().mainColor.texture; }

// ---- Filter passes

float GaussianWeight(float x, float y, float sigma)
{
	// The divisor is that of a one-dimensional Gaussian, so the weights along one line sum to
	// about 1. With sigma 1, distances 0, 1, 2 and 3 give 0.399, 0.242, 0.054 and 0.004. Sigma
	// must not be 0.
	constexpr float kSqrtTwoPi = 2.50662827f;
	return std::exp(-(x * x + y * y) / (2.0f * sigma * sigma)) / (sigma * kSqrtTwoPi);
}

// Gives the unit direction from the cube's centre through a texel's centre, with 0 in the fourth
// lane. A face above 5 or an empty face gives all zeros, so a caller must not count on unit length
// for such input.
std::array<float, 4> CubeFaceTexelDirection(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t face)
{
	if (face > 5 || width == 0 || height == 0)
		return {0.0f, 0.0f, 0.0f, 0.0f};
	const float u = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(width) - 1.0f;
	const float v = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(height) - 1.0f;
	// The face is pulled in to the distance of its outermost texel centres, so that edge texels of
	// neighbouring square faces get the same direction. At width 4, u runs from -0.75 to 0.75 and
	// m is 0.75: face 0 at x = 0 and face 4 at x = 3 both give (0.75, -v, 0.75).
	const float m = 1.0f - 1.0f / static_cast<float>(width);
	const float faces[6][3] = {{m, -v, -u}, {-m, -v, u}, {u, m, v}, {u, -m, -v}, {u, -v, m}, {-u, -v, -m}};
	const float* d = faces[face];
	const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
	if (!(length > 0.0f))
	{
		// A 1 x 1 face: its texel lies on the face's axis.
		constexpr float kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
		return {kAxes[face][0], kAxes[face][1], kAxes[face][2], 0.0f};
	}
	return {d[0] / length, d[1] / length, d[2] / length, 0.0f};
}

// The largest difference between two of the three channels, which equals the highest minus the
// lowest: 200, 150 and 100 give 100 / 255, about 0.39. Byte inputs keep the result within 0 to 1.
float ChannelSpread(int p, int q, int r)
{
	return static_cast<float>(std::max({std::abs(p - q), std::abs(q - r), std::abs(p - r)})) / 255.0f;
}

// One pass reaches six texels on each side, so this is the rounded-up radius divided by six,
// rounded up: sigma 6 needs (6 + 5) / 6 = 1 pass, sigma 6.5 has radius 7 and needs 12 / 6 = 2. The
// lower clamp makes it at least one.
uint32_t CScreenFilters::MultiPassCount(float sigma)
{
	// NaN is tested first, because std::clamp would hand it through and converting it to an
	// integer is undefined. The upper clamp keeps infinity out of the conversion too.
	const float clamped = std::isnan(sigma) ? 0.5f : std::clamp(sigma, 0.5f, 1.0e6f);
	const uint32_t radius = static_cast<uint32_t>(std::ceil(clamped));
	return (radius + 5) / 6;
}

// Sends the offsets and weights stored in this object to the shader, so it must come after the
// SetOffset and SetWeight calls of a pass and before its draw. Entries that a pass did not set go
// up with what an earlier pass left there, so each pass has to set all those its shader reads.
void CScreenFilters::Upload(const SScreenFxDraw& draw, uint32_t shader) const
{
	const std::pair<const char*, const Registers*> arrays[2] = {{"m_filterSampleOffsets", &m_offsets},
	                                                            {"m_filterSampleWeights", &m_weights}};
	for (const auto& [name, registers] : arrays)
	{
		const VynXenon::BuiltinParamHandle handle = draw.builtins.SetBuiltinShaderParam(shader, name);
		if (handle[1] == 0)
			continue;
		float data[kFilterTapCount * 4];
		for (uint32_t i = 0; i < kFilterTapCount; ++i)
			for (uint32_t lane = 0; lane < 4; ++lane)
				data[i * 4 + lane] = FiniteForShader((*registers)[i][lane]);
		// A shader may declare fewer registers than the arrays hold; the smaller count keeps the
		// upload from running into the constants behind them and from reading past data.
		draw.passes.SetPixelShaderConstants(handle[0], data, std::min<uint32_t>(handle[1], kFilterTapCount));
	}
}

// A two-pass blur needs a second target of the same size, since it cannot sample the texture it
// draws into. This finds it: half and halfWork serve each other, as do quarter and quarterWork.
// False means that the blur is skipped.
bool CScreenFilters::Targets(const SScreenFxDraw& draw, TextureHandle work, SPair& out)
{
	const Vyn::SEngineTargets& targets = draw.core.GetTargets();
	const std::pair<const Vyn::SRenderTarget*, const Vyn::SRenderTarget*> pairs[4] = {
	    {&targets.half, &targets.halfWork},
	    {&targets.halfWork, &targets.half},
	    {&targets.quarter, &targets.quarterWork},
	    {&targets.quarterWork, &targets.quarter}};
	for (const auto& [own, companion] : pairs)
	{
		// An empty work handle is ruled out first, or it would match a pair whose own texture is
		// missing as well.
		if (!work || work != own->texture)
			continue;
		if (!own->surface || !companion->texture || !companion->surface)
			return false;
		out = {own->surface, companion->texture, companion->surface};
		return true;
	}
	if (work)
		Core::LogOnce(Core::LogChannel::Zub, "screen blur work texture", Core::LogLevel::Warning,
		              "a screen blur was asked to work in a texture with no second target of its size: not drawn");
	return false;
}

// Averages a 4 x 4 block of source texels around each target pixel in one full-screen pass. It
// leaves the destination bound as target 0 and the source on stage 0, so the caller has to bind
// its own target again.
void CScreenFilters::DownSample(const SScreenFxDraw& draw, SurfaceHandle destination, TextureHandle source,
                                uint32_t factor)
{
	if (!destination || !source)
		return;
	IGraphicsDevice& device = draw.core.GetDevice();
	const TextureDesc desc = device.GetTextureDesc(source);
	// A texture reported with size 0 is treated as one texel wide, which avoids dividing by zero.
	const float du = 1.0f / static_cast<float>(std::max(1u, desc.width));
	const float dv = 1.0f / static_cast<float>(std::max(1u, desc.height));
	for (uint32_t i = 0; i < 4; ++i)
		for (uint32_t j = 0; j < 4; ++j)
			SetOffset(4 * i + j, (static_cast<float>(j) - 1.5f) * du, (static_cast<float>(i) - 1.5f) * dv);
	if (factor == 4)
		draw.builtins.SetBuiltinShader(kFilterShaderDownSample4);
	else if (factor == 16)
		draw.builtins.SetBuiltinShader(kFilterShaderDownSample16);
	Upload(draw, factor == 16 ? kFilterShaderDownSample16 : kFilterShaderDownSample4);
	// Has to come before DrawQuad, which takes its half-pixel shift from the viewport current at
	// that time.
	device.SetRenderTarget(0, destination);
	draw.builtins.SetTexture(0, source);
	draw.core.SetSamplerState(0, kSampMinFilter, kFilterPoint);
	draw.core.SetSamplerState(0, kSampAddressU, kAddressClamp);
	draw.core.SetSamplerState(0, kSampAddressV, kAddressClamp);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Reads the scene colour texture as it stands, so ResolveSceneColour must have run for the picture
// wanted.
void CScreenFilters::DownSampleSceneToHalf(const SScreenFxDraw& draw)
{
	const Vyn::SEngineTargets& targets = draw.core.GetTargets();
	DownSample(draw, targets.half.surface, targets.mainColor.texture, 4);
}

// Reads the half-size texture, which must have been filled before.
void CScreenFilters::DownSampleHalfToQuarter(const SScreenFxDraw& draw)
{
	const Vyn::SEngineTargets& targets = draw.core.GetTargets();
	DownSample(draw, targets.quarter.surface, targets.half.texture, 4);
}

void CScreenFilters::DownSampleQuarterChain(const SScreenFxDraw& draw)
{
	// The reduction chain runs 64, 32, 16, 8, 4, 2 and 1 texels.
	const Vyn::SEngineTargets& targets = draw.core.GetTargets();
	// Each step divides the side by four where it can, going from 32 to 8 to 2, so every second
	// level is passed over and the 4 x 4 taps cover just the texels behind one target pixel. The
	// order matters: each step reads what the one before it wrote.
	DownSample(draw, targets.reduction[1].surface, targets.quarter.texture, 4);
	DownSample(draw, targets.reduction[3].surface, targets.reduction[1].texture, 4);
	DownSample(draw, targets.reduction[5].surface, targets.reduction[3].texture, 4);
}

// Blurs along the rows from source into the companion target, then along the columns from the
// companion into work. As work is written only in the second pass, source and work may be the same
// texture. Total is the sum of the weights in each pass: 1 keeps the brightness and other values
// scale it, once per pass.
void CScreenFilters::Separable7(const SScreenFxDraw& draw, TextureHandle work, TextureHandle source, float total,
                                uint32_t horizontal, uint32_t vertical)
{
	SPair pair;
	if (!source || !Targets(draw, work, pair))
		return;
	IGraphicsDevice& device = draw.core.GetDevice();
	const TextureDesc desc = device.GetTextureDesc(source);
	const float du = 1.0f / static_cast<float>(std::max(1u, desc.width));
	const float dv = 1.0f / static_cast<float>(std::max(1u, desc.height));
	float weights[7];
	float sum = 0.0f;
	// Seven weights cut off the tails of the curve, so their sum is a little short of 1 (about
	// 0.9997). Dividing by it below makes them add up to exactly the asked total, up to rounding.
	for (int i = -3; i <= 3; ++i)
		sum += weights[i + 3] = GaussianWeight(static_cast<float>(i), 0.0f, 1.0f);
	for (uint32_t i = 0; i < 7; ++i)
		SetWeight(i, weights[i] * total / sum);
	for (int i = -3; i <= 3; ++i)
		SetOffset(static_cast<uint32_t>(i + 3), static_cast<float>(i) * du, 0.0f);
	Upload(draw, horizontal);
	draw.builtins.SetBuiltinShader(horizontal);
	device.SetRenderTarget(0, pair.companionSurface);
	draw.builtins.SetTexture(0, source);
	draw.core.SetSamplerState(0, kSampMinFilter, kFilterPoint);
	Clamp(draw, 0);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	// Only the offsets change direction; the weights set above are still stored and go up again
	// with the second upload.
	for (int i = -3; i <= 3; ++i)
		SetOffset(static_cast<uint32_t>(i + 3), 0.0f, static_cast<float>(i) * dv);
	Upload(draw, vertical);
	draw.builtins.SetBuiltinShader(vertical);
	device.SetRenderTarget(0, pair.workSurface);
	draw.builtins.SetTexture(0, pair.companion);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	// The companion texture must not stay bound, as the next blur draws into it.
	draw.builtins.SetTexture(0, {});
}

void CScreenFilters::BlurSeparable7(const SScreenFxDraw& draw, TextureHandle work, TextureHandle source, float total)
{
	Separable7(draw, work, source, total, kFilterShaderGaussianH, kFilterShaderGaussianV);
}

// Blurs the half-size texture in place, with halfWork holding the picture between the two passes.
void CScreenFilters::BlurHalf(const SScreenFxDraw& draw, float total)
{
	const TextureHandle half = draw.core.GetTargets().half.texture;
	BlurSeparable7(draw, half, half, total);
}

void CScreenFilters::BlurQuarter(const SScreenFxDraw& draw, float total)
{
	const TextureHandle quarter = draw.core.GetTargets().quarter.texture;
	BlurSeparable7(draw, quarter, quarter, total);
}

// As BlurSeparable7 with the total fixed at 1, but through the other pair of shaders.
void CScreenFilters::BlurSeparableOut7(const SScreenFxDraw& draw, TextureHandle work, TextureHandle source)
{
	Separable7(draw, work, source, 1.0f, kFilterShaderGaussianOutH, kFilterShaderGaussianOutV);
}

// A separable blur of any width, built from a seven-tap shader: the first pass overwrites the
// target with the centre and six texels on each side, and each further pass adds the next six. All
// passes of one direction read the same input, so their sum is a single wide filter.
void CScreenFilters::BlurMultiPass(const SScreenFxDraw& draw, TextureHandle work, TextureHandle source, float sigma)
{
	SPair pair;
	if (!source || !Targets(draw, work, pair))
		return;
	IGraphicsDevice& device = draw.core.GetDevice();
	const float clamped = std::isnan(sigma) ? 0.5f : std::clamp(sigma, 0.5f, 1.0e6f);
	// The curve's spread grows with the square root of sigma while the reach grows with sigma
	// itself. For sigma 6 the spread is about 1.41 and one pass covers six texels, more than four
	// times the spread.
	const float s = std::sqrt(clamped / 3.0f);
	const uint32_t passes = MultiPassCount(sigma);
	const TextureDesc desc = device.GetTextureDesc(source);
	const float texel[2] = {1.0f / static_cast<float>(std::max(1u, desc.width)),
	                        1.0f / static_cast<float>(std::max(1u, desc.height))};
	const auto G = [s](uint32_t x) { return GaussianWeight(static_cast<float>(x), 0.0f, s); };
	const SurfaceHandle into[2] = {pair.companionSurface, pair.workSurface};
	// Direction 0 goes from source to the companion and direction 1 from the companion to work, so
	// here too work may be the source.
	const TextureHandle from[2] = {source, pair.companion};
	// Off so that no pixel of a pass is dropped for its alpha.
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	for (uint32_t direction = 0; direction < 2; ++direction)
	{
		const auto offset = [&](uint32_t entry, float taps)
		{ SetOffset(entry, direction == 0 ? taps * texel[0] : 0.0f, direction == 0 ? 0.0f : taps * texel[1]); };
		device.SetRenderTarget(0, into[direction]);
		draw.builtins.SetTexture(0, from[direction]);
		// The first pass: the centre and three texel pairs on each side, opaque.
		offset(3, 0.0f);
		// Set again for each direction, because the further passes of the direction before may
		// have left this weight at 0.
		SetWeight(3, G(0));
		for (uint32_t j = 1; j <= 3; ++j)
		{
			// One tap stands for two neighbouring texels: placed between them at the farther one's
			// share of the weight, a linear read mixes them in the ratio a to b, and w restores
			// the sum. With a spread of 1.41 and j = 1, a is 0.220 and b is 0.104, so the tap lies
			// at 1.32 texels with weight 0.323.
			const float a = G(2 * j - 1), b = G(2 * j), w = a + b;
			const float o = static_cast<float>(2 * j - 1) + b / w;
			offset(3 + j, o);
			offset(3 - j, -o);
			SetWeight(3 + j, w);
			SetWeight(3 - j, w);
		}
		draw.builtins.SetBuiltinShader(kFilterShaderGaussian);
		Upload(draw, kFilterShaderGaussian);
		// Replacing clears out what the target held before; adding here would mix in an old
		// picture.
		Blend(draw, kReplace);
		DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
		// Every further pass adds the next six texels on each side.
		Blend(draw, kAdditive);
		// The centre texel is already counted in the first pass and must not be added again.
		SetWeight(3, 0.0f);
		for (uint32_t p = 1; p < passes; ++p)
		{
			for (uint32_t k = 0; k < 3; ++k)
			{
				// Continues where the pass before ended: p = 1 gives the pairs 7-8, 9-10 and
				// 11-12, and p = 2 starts at 13. Entries 4 to 6 take the right or lower side, 2
				// down to 0 the mirrored one.
				const uint32_t x1 = 6 * p + 2 * k + 1;
				const float a = G(x1), b = G(x1 + 1), w = a + b;
				const float o = static_cast<float>(x1) + b / w;
				offset(4 + k, o);
				offset(2 - k, -o);
				SetWeight(4 + k, w);
				SetWeight(2 - k, w);
			}
			Upload(draw, kFilterShaderGaussian);
			DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
		}
	}
	draw.builtins.SetTexture(0, {});
	// Leaves alpha testing on and the replace blend set, whatever the caller had, so a caller that
	// needs other states sets them after this.
	draw.core.SetRenderState(kRsAlphaTestEnable, 1);
	Blend(draw, kReplace);
}

// Reduces and blurs at once: the horizontal pass reads the wide source into the companion target,
// and the vertical pass blurs that into work. The spread here is a third of sigma, unlike the
// square root used in BlurMultiPass.
void CScreenFilters::BlurHalfDownSample(const SScreenFxDraw& draw, TextureHandle work, TextureHandle source,
                                        float sigma)
{
	SPair pair;
	if (!source || !Targets(draw, work, pair))
		return;
	IGraphicsDevice& device = draw.core.GetDevice();
	const float s = (std::isnan(sigma) ? 0.5f : std::clamp(sigma, 0.5f, 1.0e6f)) / 3.0f;
	const auto G = [s](uint32_t x) { return GaussianWeight(static_cast<float>(x), 0.0f, s); };
	const float du = 1.0f / static_cast<float>(std::max(1u, device.GetTextureDesc(source).width));
	// The second pass reads the companion, which has work's size, so its step comes from work's
	// height and not from the source's.
	const float dv = 1.0f / static_cast<float>(std::max(1u, device.GetTextureDesc(work).height));
	// The horizontal pass reads the full-width source: its taps are two source texels apart (entries 0..5), each pair
	// of taps blended into one at the pair's weight ratio (entries 4..6 of the weights).
	for (uint32_t k = 0; k < 6; ++k)
		SetOffset(k, static_cast<float>(2 * (k + 1)) * du, 0.0f);
	SetWeight(0, G(0));
	for (uint32_t j = 1; j <= 3; ++j)
	{
		const float w = G(2 * j - 1) + G(2 * j);
		SetWeight(j, w);
		// The farther tap's share of the pair. For sigma 6 the spread is 2, and the first pair's
		// weights stand as 0.882 to 0.607, which gives a share of 0.41.
		SetWeight(3 + j, G(2 * j) / w);
	}
	Upload(draw, kFilterShaderHalfDownSampleH);
	draw.builtins.SetBuiltinShader(kFilterShaderHalfDownSampleH);
	device.SetRenderTarget(0, pair.companionSurface);
	draw.builtins.SetTexture(0, source);
	draw.core.SetSamplerState(0, kSampMinFilter, kFilterLinear);
	draw.core.SetSamplerState(0, kSampMagFilter, kFilterLinear);
	draw.core.SetSamplerState(0, kSampMipFilter, kFilterNone);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	// The vertical pass uses the mirrored layout of the Gaussian shader, with the centre in entry
	// 3, so all seven entries of the horizontal layout are written over.
	SetOffset(3, 0.0f, 0.0f);
	SetWeight(3, G(0));
	for (uint32_t j = 1; j <= 3; ++j)
	{
		const float w = G(2 * j - 1) + G(2 * j);
		const float o = (static_cast<float>(2 * j - 1) + G(2 * j) / w) * dv;
		SetOffset(3 + j, 0.0f, o);
		SetOffset(3 - j, 0.0f, -o);
		SetWeight(3 + j, w);
		SetWeight(3 - j, w);
	}
	Upload(draw, kFilterShaderGaussian);
	draw.builtins.SetBuiltinShader(kFilterShaderGaussian);
	device.SetRenderTarget(0, pair.workSurface);
	draw.builtins.SetTexture(0, pair.companion);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	draw.builtins.SetTexture(0, {});
	draw.core.SetRenderState(kRsAlphaTestEnable, 1);
	Blend(draw, kReplace);
}

void CVignetteFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	// Draws into the set's own targets and needs no scene copy, since alpha blending lays the
	// vignette over the picture already there.
	set.Bind();
	draw.core.SetRenderState(kRsZWriteEnable, 0);
	draw.core.SetRenderState(kRsZFunc, kCmpAlways);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	Blend(draw, kAlphaBlend);
	draw.builtins.SetBuiltinShader(kFxShaderVignette);
	SetConstant(draw, kFxShaderVignette, "m_VignetteParams", Params());
	// Texture coordinates from -1 to 1 put zero at the middle of the picture, so the shader gets
	// the position relative to the centre.
	DrawQuad(draw, -1.0f, -1.0f, 1.0f, 1.0f);
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZFunc, kCmpLessEqual);
}

// The blur mask is worked out where it is used: the composite reads the depth itself, since the picture a separate
// mask pass would leave it in (the back buffer) keeps no alpha. The composite is drawn into the target current when
// the effect began, never into the texture it samples.
void CNearBlurFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	SDepthComposite composite;
	if (!IsActive() || !GetDepthComposite(draw, set, composite))
		return;
	const Vyn::SEngineTargets& targets = draw.core.GetTargets();
	draw.core.SetRenderState(kRsZWriteEnable, 0);
	draw.core.SetRenderState(kRsZEnable, 0);
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	Filter(draw, 0, kFilterLinear);
	draw.filters->DownSample(draw, targets.half.surface, composite.scene, 4);
	// With sigma 6 this is a single pass in each direction, blurring the half-size picture in
	// place.
	draw.filters->BlurMultiPass(draw, targets.half.texture, targets.half.texture, 6.0f);
	DrawIntoAgain(draw, composite.drawInto);
	Blend(draw, kReplace);
	// BlurMultiPass has switched alpha testing on again, so it goes off a second time for the
	// composite.
	draw.core.SetRenderState(kRsAlphaTestEnable, 0);
	for (uint32_t sampler = 0; sampler < 3; ++sampler)
		Clamp(draw, sampler);
	// The scene and the depth are read with point filtering, which keeps depths on both sides of
	// an edge from being averaged into one that neither has. The half-size picture is enlarged, so
	// it is filtered linearly.
	Filter(draw, 0, kFilterPoint);
	Filter(draw, 1, kFilterLinear);
	Filter(draw, 2, kFilterPoint);
	draw.builtins.SetBuiltinShader(kFxShaderNearBlurComposite);
	SetConstant(draw, kFxShaderNearBlurComposite, "m_NearBlurParams", Params(DepthRange(draw)));
	SetConstant(draw, kFxShaderNearBlurComposite, "m_vInvProjMatT", InverseProjectionColumn(draw));
	DrawDepthComposite(draw, composite);
	Blend(draw, kReplace);
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZEnable, 1);
	draw.core.SetRenderState(kRsAlphaTestEnable, 1);
}

void CBlurFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	// A strip of n vertices makes n - 2 triangles. The count is unsigned, so with fewer than three
	// vertices the subtraction in the draw would not give a usable number.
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
	// Runs for each active blur, also in frames where no grid is drawn.
	set.ResolveRegion(true, false);
}

// Binds no target and resolves nothing itself: it draws into the current target and samples the
// scene colour texture, which RenderAll refreshes beforehand for states that ask for it.
void CBrightSatFXPropsState::Render(Vyn::CRenderTargetSet&, const SScreenFxDraw& draw) const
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
	// The fourth number, from row 3, is multiplied by the constant 1 and so acts as an offset
	// added to the channel. The matrix's last column is not sent.
	for (uint32_t c = 0; c < 3; ++c)
		SetConstant(draw, kFxShaderColourTransform, names[c], {m[0][c], m[1][c], m[2][c], m[3][c]});
	draw.builtins.SetTexture(0, SceneColourTexture(draw));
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
	// The pass overwrites the whole picture, which is why the scene is bound as a texture too: the
	// fog has to be mixed with it in the shader and not by the blend unit.
	Blend(draw, kReplace);
	draw.builtins.SetBuiltinShader(kFxShaderFog);
	SetConstant(draw, kFxShaderFog, "m_vFogParams", Params(draw.core.Draw().farPlane));
	SetConstant(draw, kFxShaderFog, "m_vFogColor", fog.colour);
	SetConstant(draw, kFxShaderFog, "m_vInvProjMatT", InverseProjectionColumn(draw));
	// The depth lies on stage 0 and the picture on stage 1 here, unlike in the depth composites,
	// so the point filter set below is for the depth.
	draw.builtins.SetTexture(0, set.GetTexture(Vyn::kBufferDepth));
	draw.builtins.SetTexture(1, SceneColourTexture(draw));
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
	// The lens reads the picture at bent positions that fall between texels, so it needs linear
	// filtering, and clamping for those beyond the edge.
	Filter(draw, 0, kFilterLinear);
	draw.core.SetSamplerState(0, kSampMipFilter, kFilterNone);
	Clamp(draw, 0);
	draw.builtins.SetBuiltinShader(kFxShaderFishEye);
	draw.builtins.SetTexture(0, SceneColourTexture(draw));
	// The height is kept at 1 or more, so that a ratio taken from the two sizes does not divide by
	// zero.
	const auto c = Constants(static_cast<float>(set.GetWidth()), static_cast<float>(std::max(1u, set.GetHeight())));
	SetConstant(draw, kFxShaderFishEye, "m_FishEyeParams", c[0]);
	SetConstant(draw, kFxShaderFishEye, "m_FishEyeParams2", c[1]);
	SetConstant(draw, kFxShaderFishEye, "m_FishEyeAspect", c[2]);
	DrawQuad(draw, 0.0f, 0.0f, 1.0f, 1.0f);
	draw.builtins.SetTexture(0, {});
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZFunc, kCmpLessEqual);
}

// As the near blur, the amount of blur is worked out where it is used, in the one composite pass.
void CDofPoissonFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	SDepthComposite composite;
	if (!IsActive() || !GetDepthComposite(draw, set, composite))
		return;
	const Vyn::SEngineTargets& targets = draw.core.GetTargets();
	draw.core.SetRenderState(kRsZWriteEnable, 0);
	draw.core.SetRenderState(kRsZFunc, kCmpAlways);
	draw.core.SetRenderState(kRsCullMode, kCullNone);
	draw.core.SetRenderState(kRsAlphaRef, 0);
	for (uint32_t sampler = 0; sampler < 3; ++sampler)
		Clamp(draw, sampler);
	Filter(draw, 0, kFilterLinear);
	draw.filters->DownSample(draw, targets.half.surface, composite.scene, 4);
	// Has to come before the two blurs, as it is to take the half-size picture while that is still
	// sharp.
	draw.filters->DownSampleHalfToQuarter(draw);
	// Two blurs of spread 1 in a row act like one of spread about 1.41, since the squares of the
	// spreads add up. A total of 1 keeps the brightness through both.
	draw.filters->BlurHalf(draw, 1.0f);
	draw.filters->BlurHalf(draw, 1.0f);
	DrawIntoAgain(draw, composite.drawInto);
	Blend(draw, kReplace);
	Clamp(draw, 0);
	Filter(draw, 0, kFilterPoint);
	Filter(draw, 1, kFilterLinear);
	Filter(draw, 2, kFilterPoint);
	const float w = static_cast<float>(std::max(1u, set.GetWidth()));
	const float h = static_cast<float>(std::max(1u, set.GetHeight()));
	draw.builtins.SetBuiltinShader(kFxShaderDofComposite);
	// Sizes of one pixel in texture coordinates, for steps between taps: at 1280 x 720 the last
	// two are 1 / 1280 and 1 / 720, and the first two a quarter of those.
	SetConstant(draw, kFxShaderDofComposite, "m_DOF_PixelSizeLow", {0.25f / w, 0.25f / h, 1.0f / w, 1.0f / h});
	SetConstant(draw, kFxShaderDofComposite, "m_DOF_PixelSizeHigh", {1.0f / w, 1.0f / h, 0.0f, 0.0f});
	// The third number is the second minus the first, so a change to either has to be made there
	// as well.
	SetConstant(draw, kFxShaderDofComposite, "m_DOF_CoC", {5.0f, 10.0f, 10.0f - 5.0f, 0.0f});
	SetConstant(draw, kFxShaderDofComposite, "m_DOF_RadiusScale", {0.4f, 0.0f, 0.0f, 0.0f});
	SetConstant(draw, kFxShaderDofComposite, "m_vDepthOfFieldParams", Params(DepthRange(draw)));
	SetConstant(draw, kFxShaderDofComposite, "m_vInvProjMatT", InverseProjectionColumn(draw));
	DrawDepthComposite(draw, composite);
	draw.core.SetRenderState(kRsZWriteEnable, 1);
	draw.core.SetRenderState(kRsZEnable, 1);
	draw.core.SetRenderState(kRsZFunc, kCmpLessEqual);
	draw.core.SetRenderState(kRsCullMode, kCullCw);
	draw.core.SetRenderState(kRsAlphaTestEnable, 1);
	Blend(draw, kAlphaBlend);
}

// Fills a small texture with fresh random grain, then draws it tiled over the whole set in two
// layers: one scaled by the pixel size and one moved to a random place at each draw. Although
// const, it changes randomOffsets and draws from the shared random source.
void CNoiseFXPropsState::Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const
{
	if (!IsActive())
		return;
	const TextureHandle noise = draw.noiseTexture ? draw.noiseTexture : draw.core.GetNoiseTexture();
	// Without a noise texture of its own the draw uses the core's one, which is taken to be 32 x
	// 32. The fill loop writes by these sizes, so they must match the texture.
	const uint32_t noiseWidth = draw.noiseTexture ? draw.noiseWidth : 32;
	const uint32_t noiseHeight = draw.noiseTexture ? draw.noiseHeight : 32;
	if (!noise || noiseWidth == 0 || noiseHeight == 0)
		return;
	IGraphicsDevice& device = draw.core.GetDevice();
	draw.core.SetRenderState(kRsCullMode, kCullNone);
	Blend(draw, BlendWord(mode));
	draw.core.SetRenderState(kRsAlphaRef, 0);
	draw.core.SetRenderState(kRsZEnable, 0);
	const float drawn = DrawnIntensity();
	// The grain: blue carries the intensity, the other channels one random byte each.
	const LockedRect locked = device.LockRect(noise, 0, CubeFace::PositiveX, nullptr, 0);
	// If the lock fails, the grain of an earlier draw is used again and there is nothing to
	// unlock.
	if (locked.bits != nullptr)
	{
		const uint8_t blue = static_cast<uint8_t>(drawn * 255.0f);
		for (uint32_t y = 0; y < noiseHeight; ++y)
		{
			// Rows are stepped by the pitch, since a locked row may be longer than width * 4
			// bytes.
			uint8_t* row = locked.bits + static_cast<size_t>(y) * locked.pitch;
			for (uint32_t x = 0; x < noiseWidth; ++x)
			{
				const uint8_t n = static_cast<uint8_t>(draw.random.Next() % 255);
				row[x * 4 + 0] = blue;
				row[x * 4 + 1] = n;
				// Swaps the two halves of the random byte, so 0xA3 becomes 0x3A: this channel
				// differs from the others without a second random draw.
				row[x * 4 + 2] = static_cast<uint8_t>(n << 4 | n >> 4);
				row[x * 4 + 3] = n;
			}
		}
		device.UnlockRect(noise, 0, CubeFace::PositiveX);
	}
	draw.builtins.SetBuiltinShader(kFxShaderNoise);
	set.Bind();
	const float w = static_cast<float>(set.GetWidth()), h = static_cast<float>(std::max(1u, set.GetHeight()));
	draw.builtins.SetTexture(0, noise);
	Filter(draw, 0, kFilterPoint);
	draw.builtins.SetTexture(1, noise);
	Filter(draw, 1, kFilterLinear);
	for (uint32_t sampler = 0; sampler < 2; ++sampler)
	{
		// Both coordinate sets can run past 1, and wrapping is what repeats the small texture
		// across the screen.
		draw.core.SetSamplerState(sampler, kSampAddressU, kAddressWrap);
		draw.core.SetSamplerState(sampler, kSampAddressV, kAddressWrap);
		draw.core.SetSamplerState(sampler, kSampAddressW, kAddressWrap);
	}
	const float nw = static_cast<float>(noiseWidth), nh = static_cast<float>(noiseHeight);
	// At scale 1 one noise texel covers one pixel: 1280 pixels over a 32-texel texture give a
	// coordinate of 40, that is 40 repeats. A larger scale makes the grain finer.
	const float su = FiniteForShader(scale * w / nw), sv = FiniteForShader(scale * h / nh);
	randomOffsets[0] = static_cast<float>(draw.random.Next()) * 0.0000305185094f;
	randomOffsets[1] = static_cast<float>(draw.random.Next()) * 0.0000305185094f;
	// A divisor of 0 would give infinity; it is made finite before it spreads into the
	// coordinates.
	const float e = FiniteForShader(1.0f / windowDivisor);
	// The window is w / h times as wide as it is high, which keeps the grain from being stretched.
	// For a 16:9 picture and a divisor of 4 it spans 0.44 across and 0.25 down, starting at the
	// random offset.
	const float uA = randomOffsets[0] * e, uB = FiniteForShader((w / h + randomOffsets[0]) * e);
	const float vA = randomOffsets[1] * e, vB = FiniteForShader((randomOffsets[1] + 1.0f) * e);
	SetConstant(draw, kFxShaderNoise, "NoiseParams", {nw, nh, 0.0f, noiseParameter});
	// NaN becomes 0 and the rest is clamped, because converting a float outside the integer's
	// range is undefined. The fraction is cut off, so 0.5 gives 127.
	const auto toByte = [](float value)
	{ return static_cast<uint32_t>(std::isnan(value) ? 0.0f : std::clamp(value * 255.0f, 0.0f, 255.0f)); };
	uint32_t red = toByte(colour[0]), green = toByte(colour[1]), blue = toByte(colour[2]);
	// In these two modes the intensity also scales the colour itself: a red of 200 at intensity
	// 0.5 becomes 100. The alpha is left as it is.
	if (mode == 10 || mode == 11)
	{
		red = static_cast<uint32_t>(static_cast<float>(red) * drawn);
		green = static_cast<uint32_t>(static_cast<float>(green) * drawn);
		blue = static_cast<uint32_t>(static_cast<float>(blue) * drawn);
	}
	// Packed with alpha in the top byte, then red, green and blue: opaque pure red is 0xFFFF0000.
	const uint32_t vertexColour = toByte(colour[3]) << 24 | red << 16 | green << 8 | blue;
	// The positions are already in pixels with a reciprocal w of 1, so this quad goes past the
	// clip-space path of DrawQuad and carries a colour and two coordinate sets.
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
