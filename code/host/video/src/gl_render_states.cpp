// Render and sampler states: the tables the caller sets and reads back, their
// documented defaults, and their translation into OpenGL state, sent through
// the state cache when a draw or a clear needs it (render states) or at once
// (sampler states, one sampler object per stage).
#include <cstring>

#include "gl_graphics_device.h"

namespace Host
{

namespace
{

constexpr uint32_t FloatBits(float value) { return __builtin_bit_cast(uint32_t, value); }

float AsFloat(uint32_t bits)
{
	float value = 0.0f;
	std::memcpy(&value, &bits, sizeof value);
	return value;
}

struct StateDefault
{
	uint32_t state;
	uint32_t value;
};

// Render-state defaults as the API documents them (those left out are 0);
// the depth test's depends on the automatic depth surface and is set apart.
constexpr StateDefault kRenderStateDefaults[] = {
    {kRsFillMode, kFillSolid},
    {9, 2}, // shade mode: Gouraud
    {kRsZWriteEnable, 1},
    {16, 1}, // last pixel
    {kRsSrcBlend, kBlendOne},
    {kRsDestBlend, kBlendZero},
    {kRsCullMode, kCullCcw},
    {kRsZFunc, kCmpLessEqual},
    {kRsAlphaFunc, kCmpAlways},
    {37, FloatBits(1.0f)}, // fog end
    {38, FloatBits(1.0f)}, // fog density
    {kRsStencilFail, kStencilKeep},
    {kRsStencilZFail, kStencilKeep},
    {kRsStencilPass, kStencilKeep},
    {kRsStencilFunc, kCmpAlways},
    {kRsStencilMask, 0xFFFFFFFF},
    {kRsStencilWriteMask, 0xFFFFFFFF},
    {60, 0xFFFFFFFF},        // texture factor
    {136, 1},                // clipping
    {137, 1},                // lighting
    {141, 1},                // colour vertex
    {142, 1},                // local viewer
    {145, 1},                // diffuse material source: colour 1
    {146, 2},                // specular material source: colour 2
    {154, FloatBits(1.0f)},  // point size
    {155, FloatBits(1.0f)},  // point size minimum
    {158, FloatBits(1.0f)},  // point scale A
    {161, 1},                // multisample antialias
    {162, 0xFFFFFFFF},       // multisample mask
    {166, FloatBits(64.0f)}, // point size maximum
    {kRsColorWriteEnable, 0xF},
    {kRsBlendOp, kBlendOpAdd},
    {172, 3},               // position degree: cubic
    {173, 1},               // normal degree: linear
    {178, FloatBits(1.0f)}, // minimum tessellation level
    {179, FloatBits(1.0f)}, // maximum tessellation level
    {182, FloatBits(1.0f)}, // adaptive tessellation z
    {kRsCcwStencilFail, kStencilKeep},
    {kRsCcwStencilZFail, kStencilKeep},
    {kRsCcwStencilPass, kStencilKeep},
    {kRsCcwStencilFunc, kCmpAlways},
    {190, 0xF}, // colour write enable 1-3
    {191, 0xF},
    {192, 0xF},
    {kRsBlendFactor, 0xFFFFFFFF},
    {kRsSrcBlendAlpha, kBlendOne},
    {kRsDestBlendAlpha, kBlendZero},
    {kRsBlendOpAlpha, kBlendOpAdd},
};

constexpr StateDefault kSamplerStateDefaults[] = {
    {kSampAddressU, kAddressWrap},  {kSampAddressV, kAddressWrap},  {kSampAddressW, kAddressWrap},
    {kSampMagFilter, kFilterPoint}, {kSampMinFilter, kFilterPoint}, {kSampMaxAnisotropy, 1},
};

// Which dirty group a render state belongs to (0: none, the value is only
// kept).
uint32_t GroupOf(uint32_t state, uint32_t depth, uint32_t blend, uint32_t stencil, uint32_t raster, uint32_t mask,
                 uint32_t scissor, uint32_t bias, uint32_t alpha, uint32_t dither, uint32_t multisample)
{
	switch (state)
	{
	case kRsZEnable:
	case kRsZFunc:
	case kRsZWriteEnable:
		return depth;
	case kRsAlphaBlendEnable:
	case kRsSrcBlend:
	case kRsDestBlend:
	case kRsBlendOp:
	case kRsSeparateAlphaBlendEnable:
	case kRsSrcBlendAlpha:
	case kRsDestBlendAlpha:
	case kRsBlendOpAlpha:
	case kRsBlendFactor:
		return blend;
	case kRsStencilEnable:
	case kRsStencilFail:
	case kRsStencilZFail:
	case kRsStencilPass:
	case kRsStencilFunc:
	case kRsStencilRef:
	case kRsStencilMask:
	case kRsStencilWriteMask:
	case kRsTwoSidedStencilMode:
	case kRsCcwStencilFail:
	case kRsCcwStencilZFail:
	case kRsCcwStencilPass:
	case kRsCcwStencilFunc:
		return stencil;
	case kRsCullMode:
	case kRsFillMode:
		return raster;
	case kRsColorWriteEnable:
	case 190:
	case 191:
	case 192:
		return mask;
	case kRsScissorTestEnable:
		return scissor;
	case kRsDepthBias:
	case kRsSlopeScaleDepthBias:
		return bias;
	case kRsAlphaTestEnable:
	case kRsAlphaRef:
	case kRsAlphaFunc:
		return alpha;
	case kRsDitherEnable:
		return dither;
	case 161: // multisample antialias
		return multisample;
	default:
		return 0;
	}
}

GLenum CompareOf(uint32_t value)
{
	static constexpr GLenum kCompare[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
	                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
	return value < std::size(kCompare) ? kCompare[value] : GL_ALWAYS;
}

GLenum BlendOf(uint32_t value, GLenum otherwise)
{
	switch (value)
	{
	case kBlendZero:
		return GL_ZERO;
	case kBlendOne:
		return GL_ONE;
	case kBlendSrcColor:
		return GL_SRC_COLOR;
	case kBlendInvSrcColor:
		return GL_ONE_MINUS_SRC_COLOR;
	case kBlendSrcAlpha:
	case 12: // both source alpha, as a source factor
		return GL_SRC_ALPHA;
	case kBlendInvSrcAlpha:
	case 13: // both inverse source alpha
		return GL_ONE_MINUS_SRC_ALPHA;
	case kBlendDestAlpha:
		return GL_DST_ALPHA;
	case kBlendInvDestAlpha:
		return GL_ONE_MINUS_DST_ALPHA;
	case kBlendDestColor:
		return GL_DST_COLOR;
	case kBlendInvDestColor:
		return GL_ONE_MINUS_DST_COLOR;
	case kBlendSrcAlphaSat:
		return GL_SRC_ALPHA_SATURATE;
	case kBlendBlendFactor:
		return GL_CONSTANT_COLOR;
	case kBlendInvBlendFactor:
		return GL_ONE_MINUS_CONSTANT_COLOR;
	default:
		return otherwise;
	}
}

GLenum BlendOpOf(uint32_t value)
{
	switch (value)
	{
	case kBlendOpSubtract:
		return GL_FUNC_SUBTRACT;
	case kBlendOpRevSubtract:
		return GL_FUNC_REVERSE_SUBTRACT;
	case kBlendOpMin:
		return GL_MIN;
	case kBlendOpMax:
		return GL_MAX;
	default:
		return GL_FUNC_ADD;
	}
}

GLenum StencilOpOf(uint32_t value)
{
	static constexpr GLenum kOps[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
	                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
	return value < std::size(kOps) ? kOps[value] : GL_KEEP;
}

GLint AddressOf(uint32_t value)
{
	switch (value)
	{
	case kAddressMirror:
		return GL_MIRRORED_REPEAT;
	case kAddressClamp:
		return GL_CLAMP_TO_EDGE;
	case kAddressBorder:
		return GL_CLAMP_TO_BORDER;
	default:
		return GL_REPEAT;
	}
}

bool Filters(uint32_t filter) { return filter == kFilterLinear || filter == kFilterAnisotropic; }

GLint MinFilterOf(uint32_t minFilter, uint32_t mipFilter)
{
	const bool linear = Filters(minFilter);
	if (mipFilter == kFilterNone)
		return linear ? GL_LINEAR : GL_NEAREST;
	if (mipFilter == kFilterPoint)
		return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
	return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

} // namespace

int CGlGraphicsDevice::StageOf(uint32_t sampler)
{
	if (sampler < kPixelSamplerCount)
		return static_cast<int>(sampler);
	if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplerCount)
		return static_cast<int>(kPixelSamplerCount + sampler - kVertexSampler0);
	return -1;
}

void CGlGraphicsDevice::ResetStateTables()
{
	m_renderStates = {};
	for (const StateDefault& entry : kRenderStateDefaults)
		m_renderStates[entry.state] = entry.value;
	m_renderStates[kRsZEnable] = m_autoDepth ? 1 : 0;
	for (uint32_t stage = 0; stage < kGlStageCount; ++stage)
	{
		m_samplerStates[stage] = {};
		for (const StateDefault& entry : kSamplerStateDefaults)
			m_samplerStates[stage][entry.state] = entry.value;
		ApplySampler(stage);
	}
	++m_alphaSerial;
	++m_viewSerial;
	m_program = nullptr;
	m_dirty = kDirtyAll;
}

void CGlGraphicsDevice::SetRenderState(uint32_t state, uint32_t value)
{
	if (state >= kRenderStateCount)
	{
		Say("gl.renderstate.unknown", "SetRenderState: state %u is beyond the table", state);
		return;
	}
	if (m_renderStates[state] == value)
		return;
	m_renderStates[state] = value;
	const uint32_t group =
	    GroupOf(state, kDirtyDepth, kDirtyBlend, kDirtyStencil, kDirtyRaster, kDirtyColorMask, kDirtyScissorTest,
	            kDirtyDepthBias, kDirtyAlphaTest, kDirtyDither, kDirtyMultisample);
	// The alpha test is a uniform of the programs, not OpenGL state; whether it is on also chooses the program.
	if (group == kDirtyAlphaTest)
	{
		++m_alphaSerial;
		m_program = nullptr;
	}
	else
		m_dirty |= group;
}

uint32_t CGlGraphicsDevice::GetRenderState(uint32_t state) const
{
	if (state >= kRenderStateCount)
	{
		Say("gl.renderstate.unknown", "GetRenderState: state %u is beyond the table", state);
		return 0;
	}
	return m_renderStates[state];
}

void CGlGraphicsDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
	const int stage = StageOf(sampler);
	if (stage < 0 || state >= kSamplerStateCount)
	{
		Say("gl.samplerstate.range", "SetSamplerState: sampler %u, state %u is out of range", sampler, state);
		return;
	}
	if (m_samplerStates[stage][state] == value)
		return;
	m_samplerStates[stage][state] = value;
	if (state >= kSampAddressU && state <= kSampMaxAnisotropy)
		ApplySampler(static_cast<uint32_t>(stage));
}

uint32_t CGlGraphicsDevice::GetSamplerState(uint32_t sampler, uint32_t state) const
{
	const int stage = StageOf(sampler);
	if (stage < 0 || state >= kSamplerStateCount)
	{
		Say("gl.samplerstate.range", "GetSamplerState: sampler %u, state %u is out of range", sampler, state);
		return 0;
	}
	return m_samplerStates[stage][state];
}

void CGlGraphicsDevice::ApplySampler(uint32_t stage)
{
	const std::array<uint32_t, kSamplerStateCount>& states = m_samplerStates[stage];
	const GLuint sampler = m_samplers[stage];
	const auto set = [&](GlSamplerParam param, uint32_t value)
	{ m_cache.SamplerParameter(stage, sampler, param, value); };
	set(GlSamplerParam::WrapS, static_cast<uint32_t>(AddressOf(states[kSampAddressU])));
	set(GlSamplerParam::WrapT, static_cast<uint32_t>(AddressOf(states[kSampAddressV])));
	// Only a volume texture reads the third address mode, but Mesa's software rasteriser keys its pixel programs
	// on it whatever the texture: a stage whose texture is no volume takes one value, so that a draw does not make
	// a program of its own for the mode an earlier draw left there (some 100 ms each).
	const bool volume = m_boundTargets[stage] == GL_TEXTURE_3D;
	set(GlSamplerParam::WrapR, static_cast<uint32_t>(volume ? AddressOf(states[kSampAddressW]) : GL_REPEAT));
	set(GlSamplerParam::MagFilter, Filters(states[kSampMagFilter]) ? GL_LINEAR : GL_NEAREST);
	set(GlSamplerParam::MinFilter, static_cast<uint32_t>(MinFilterOf(states[kSampMinFilter], states[kSampMipFilter])));
	set(GlSamplerParam::LodBias, states[kSampMipMapLodBias]);
	// The API's largest mip level used is the most detailed one allowed.
	set(GlSamplerParam::MinLod, FloatBits(static_cast<float>(states[kSampMaxMipLevel])));
	if (m_maxAnisotropy > 1.0f)
	{
		const bool anisotropic =
		    states[kSampMinFilter] == kFilterAnisotropic || states[kSampMagFilter] == kFilterAnisotropic;
		float amount = anisotropic ? static_cast<float>(states[kSampMaxAnisotropy]) : 1.0f;
		amount = amount < 1.0f ? 1.0f : (amount > m_maxAnisotropy ? m_maxAnisotropy : amount);
		set(GlSamplerParam::Anisotropy, FloatBits(amount));
	}
	set(GlSamplerParam::BorderColor, states[kSampBorderColor]);
}

void CGlGraphicsDevice::SetTexture(uint32_t sampler, TextureHandle handle)
{
	const int stage = StageOf(sampler);
	if (stage < 0)
	{
		Say("gl.texture.stage", "SetTexture: sampler %u is out of range", sampler);
		return;
	}
	if (m_textures[stage] == handle)
		return;
	const auto unit = static_cast<uint32_t>(stage);
	const bool wasVolume = m_boundTargets[stage] == GL_TEXTURE_3D;
	if (!handle)
	{
		m_textures[stage] = {};
		if (m_boundTargets[stage] != 0)
			m_cache.BindTexture(unit, m_boundTargets[stage], 0);
		m_boundTargets[stage] = 0;
		if (wasVolume)
			ApplySampler(unit);
		return;
	}
	const GlTexture* texture = FindTexture(handle, "SetTexture");
	if (texture == nullptr)
		return;
	m_textures[stage] = handle;
	if (m_boundTargets[stage] != 0 && m_boundTargets[stage] != texture->target)
		m_cache.BindTexture(unit, m_boundTargets[stage], 0);
	m_cache.BindTexture(unit, texture->target, texture->id);
	m_boundTargets[stage] = texture->target;
	// The third address mode follows whether the texture is a volume (ApplySampler).
	if (wasVolume != (texture->target == GL_TEXTURE_3D))
		ApplySampler(unit);
}

TextureHandle CGlGraphicsDevice::GetTexture(uint32_t sampler) const
{
	const int stage = StageOf(sampler);
	if (stage < 0)
	{
		Say("gl.texture.stage", "GetTexture: sampler %u is out of range", sampler);
		return {};
	}
	return m_textures[stage];
}

void CGlGraphicsDevice::SetViewport(const Viewport& viewport)
{
	// As the API it follows, a viewport must lie inside render target 0 and keep its depth range within 0..1.
	const GlSurface* target = FindSurface(m_renderTargets[0], "SetViewport");
	const bool fits = target != nullptr && viewport.width > 0 && viewport.height > 0 &&
	                  viewport.x <= target->desc.width && viewport.width <= target->desc.width - viewport.x &&
	                  viewport.y <= target->desc.height && viewport.height <= target->desc.height - viewport.y &&
	                  viewport.minZ >= 0.0f && viewport.minZ <= viewport.maxZ && viewport.maxZ <= 1.0f;
	if (!fits)
	{
		Say("gl.viewport.range", "SetViewport: %u,%u %u x %u (z %g..%g) is not inside the render target", viewport.x,
		    viewport.y, viewport.width, viewport.height, static_cast<double>(viewport.minZ),
		    static_cast<double>(viewport.maxZ));
		return;
	}
	if (viewport.width != m_viewport.width || viewport.height != m_viewport.height)
		++m_viewSerial;
	m_viewport = viewport;
	m_dirty |= kDirtyViewport;
}

void CGlGraphicsDevice::SetScissorRect(const Rect& rect)
{
	m_scissor = rect;
	m_dirty |= kDirtyScissorRect;
}

void CGlGraphicsDevice::FlushStates()
{
	const uint32_t dirty = m_dirty;
	if (dirty == 0)
		return;
	m_dirty = 0;
	const std::array<uint32_t, kRenderStateCount>& rs = m_renderStates;
	if ((dirty & kDirtyDepth) != 0)
	{
		m_cache.Enable(GlCap::DepthTest, rs[kRsZEnable] != 0);
		m_cache.DepthFunc(CompareOf(rs[kRsZFunc]));
		m_cache.DepthMask(rs[kRsZWriteEnable] != 0);
	}
	if ((dirty & kDirtyBlend) != 0)
	{
		const bool separate = rs[kRsSeparateAlphaBlendEnable] != 0;
		const GLenum source = BlendOf(rs[kRsSrcBlend], GL_ONE);
		const GLenum dest = BlendOf(rs[kRsDestBlend], GL_ZERO);
		const GLenum sourceAlpha = separate ? BlendOf(rs[kRsSrcBlendAlpha], GL_ONE) : source;
		const GLenum destAlpha = separate ? BlendOf(rs[kRsDestBlendAlpha], GL_ZERO) : dest;
		const GLenum op = BlendOpOf(rs[kRsBlendOp]);
		const GLenum opAlpha = separate ? BlendOpOf(rs[kRsBlendOpAlpha]) : op;
		// A blend that writes the source unchanged (one times the source plus or minus zero times the target) is
		// no blend: it is switched off, so that the driver sees one state for it whatever factors a material left,
		// and does not make a pixel program of its own for each (a software rasteriser compiles one per state).
		const auto replaces = [](GLenum from, GLenum to, GLenum equation)
		{ return from == GL_ONE && to == GL_ZERO && (equation == GL_FUNC_ADD || equation == GL_FUNC_SUBTRACT); };
		m_cache.Enable(GlCap::Blend, rs[kRsAlphaBlendEnable] != 0 &&
		                                 !(replaces(source, dest, op) && replaces(sourceAlpha, destAlpha, opAlpha)));
		m_cache.BlendFunc(source, dest, sourceAlpha, destAlpha);
		m_cache.BlendEquation(op, opAlpha);
		m_cache.BlendColor(rs[kRsBlendFactor]);
	}
	if ((dirty & kDirtyStencil) != 0)
	{
		m_cache.Enable(GlCap::StencilTest, rs[kRsStencilEnable] != 0);
		const GLenum function = CompareOf(rs[kRsStencilFunc]);
		const auto reference = static_cast<GLint>(rs[kRsStencilRef]);
		// Stencil buffers hold 8 bits: masks are kept to them, so a clear's
		// full write mask and the default one are the same value.
		const GLuint mask = rs[kRsStencilMask] & 0xFF;
		// OpenGL's front faces are the API's clockwise ones (host/gl_device.h).
		m_cache.StencilFunc(0, function, reference, mask);
		m_cache.StencilOp(0, StencilOpOf(rs[kRsStencilFail]), StencilOpOf(rs[kRsStencilZFail]),
		                  StencilOpOf(rs[kRsStencilPass]));
		if (rs[kRsTwoSidedStencilMode] != 0)
		{
			m_cache.StencilFunc(1, CompareOf(rs[kRsCcwStencilFunc]), reference, mask);
			m_cache.StencilOp(1, StencilOpOf(rs[kRsCcwStencilFail]), StencilOpOf(rs[kRsCcwStencilZFail]),
			                  StencilOpOf(rs[kRsCcwStencilPass]));
		}
		else
		{
			m_cache.StencilFunc(1, function, reference, mask);
			m_cache.StencilOp(1, StencilOpOf(rs[kRsStencilFail]), StencilOpOf(rs[kRsStencilZFail]),
			                  StencilOpOf(rs[kRsStencilPass]));
		}
		m_cache.StencilWriteMask(rs[kRsStencilWriteMask] & 0xFF);
	}
	if ((dirty & kDirtyRaster) != 0)
	{
		const uint32_t cull = rs[kRsCullMode];
		m_cache.Enable(GlCap::CullFace, cull == kCullCw || cull == kCullCcw);
		if (cull == kCullCw || cull == kCullCcw)
			m_cache.CullFace(cull == kCullCw ? GL_FRONT : GL_BACK);
		const uint32_t fill = rs[kRsFillMode];
		m_cache.PolygonMode(fill == kFillPoint ? GL_POINT : (fill == kFillWireframe ? GL_LINE : GL_FILL));
	}
	if ((dirty & kDirtyColorMask) != 0)
	{
		m_cache.ColorMask(0, rs[kRsColorWriteEnable] & 0xF);
		for (uint32_t index = 1; index < kGlRenderTargetCount; ++index)
			m_cache.ColorMask(index, rs[189 + index] & 0xF);
	}
	if ((dirty & kDirtyScissorTest) != 0)
		m_cache.Enable(GlCap::ScissorTest, rs[kRsScissorTestEnable] != 0);
	if ((dirty & kDirtyDepthBias) != 0)
	{
		const float bias = AsFloat(rs[kRsDepthBias]);
		const float slope = AsFloat(rs[kRsSlopeScaleDepthBias]);
		const bool on = bias != 0.0f || slope != 0.0f;
		m_cache.Enable(GlCap::PolygonOffsetFill, on);
		m_cache.Enable(GlCap::PolygonOffsetLine, on);
		m_cache.Enable(GlCap::PolygonOffsetPoint, on);
		if (on)
		{
			// The API's bias is in depth-range units; OpenGL's in steps of the
			// depth buffer's resolution.
			const GlSurface* depth = FindSurface(m_depthSurface);
			const bool sixteen = depth != nullptr && depth->format->internal == GL_DEPTH_COMPONENT16;
			m_cache.PolygonOffset(slope, bias * (sixteen ? 65535.0f : 16777215.0f));
		}
	}
	if ((dirty & kDirtyDither) != 0)
		m_cache.Enable(GlCap::Dither, rs[kRsDitherEnable] != 0);
	if ((dirty & kDirtyMultisample) != 0)
		m_cache.Enable(GlCap::Multisample, rs[161] != 0);
	if ((dirty & kDirtyViewport) != 0)
	{
		m_cache.Viewport(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
		                 static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
		m_cache.DepthRange(m_viewport.minZ, m_viewport.maxZ);
	}
	if ((dirty & kDirtyScissorRect) != 0)
	{
		const Rect& rect = m_scissor;
		m_cache.Scissor(rect.left, rect.top, rect.right > rect.left ? rect.right - rect.left : 0,
		                rect.bottom > rect.top ? rect.bottom - rect.top : 0);
	}
}

} // namespace Host
