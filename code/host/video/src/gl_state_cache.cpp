// The OpenGL state cache: one tracked slot per state, sent only on change.
#include "gl_state_cache.h"

#include <cstring>

namespace Host
{

namespace
{

// Shadows OpenGL state in per-state slots and drops calls whose value OpenGL already holds.
// Setters other than BindUniformRange pass a slot, the new value and a lambda with the GL call to
// Set or SetPixelState, which run the lambda at once and only if the value is new or unknown.
// States that can shape pixel code also move m_pixelSerial, so a caller can compare the serial
// before building a key with AppendPixelState. The Forget methods bring the slots back in step
// after deletions or after outside code touched OpenGL. Both name tables are indexed by enum
// value, so their order must follow the enums.
constexpr GLenum kCapNames[] = {
    GL_DEPTH_TEST,
    GL_BLEND,
    GL_STENCIL_TEST,
    GL_CULL_FACE,
    GL_SCISSOR_TEST,
    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE,
    GL_POLYGON_OFFSET_POINT,
    GL_DITHER,
    GL_MULTISAMPLE,
    GL_PRIMITIVE_RESTART,
};
static_assert(std::size(kCapNames) == static_cast<size_t>(GlCap::Count), "one name per capability, in order");

constexpr GLenum kBufferTargets[] = {GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, GL_UNIFORM_BUFFER};
static_assert(std::size(kBufferTargets) == static_cast<size_t>(GlBufferTarget::Count), "one target per binding");

// Takes the byte at `shift` and scales it to 0..1. For argb 0x80FF4000, shift 16 gives 255 and so
// 1.0, shift 8 gives 64 and so about 0.25, shift 0 gives 0.0, and shift 24 gives 128 and so about
// 0.5.
float Channel(uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; }

} // namespace

void CGlStateCache::Enable(GlCap cap, bool on)
{
	const GLenum name = kCapNames[static_cast<size_t>(cap)];
	// These five are the capabilities AppendPixelState writes to its key; the two lists must
	// agree, or a key could change without the serial moving.
	const bool pixel = cap == GlCap::DepthTest || cap == GlCap::Blend || cap == GlCap::StencilTest ||
	                   cap == GlCap::Dither || cap == GlCap::Multisample;
	// Set has to stand first in the condition: it does the sending, and the serial moves only if
	// it sent.
	if (Set(m_caps[static_cast<size_t>(cap)], on, [&] { on ? glEnable(name) : glDisable(name); }) && pixel)
		++m_pixelSerial;
}

void CGlStateCache::DepthFunc(GLenum function)
{
	SetPixelState(m_depthFunc, static_cast<uint32_t>(function), [&] { glDepthFunc(function); });
}

void CGlStateCache::DepthMask(bool write)
{
	SetPixelState(m_depthMask, write, [&] { glDepthMask(write ? GL_TRUE : GL_FALSE); });
}

void CGlStateCache::BlendFunc(GLenum source, GLenum dest, GLenum sourceAlpha, GLenum destAlpha)
{
	SetPixelState(m_blendFunc, Quad{source, dest, sourceAlpha, destAlpha},
	              [&] { glBlendFuncSeparate(source, dest, sourceAlpha, destAlpha); });
}

void CGlStateCache::BlendEquation(GLenum colour, GLenum alpha)
{
	// The two zeros only pad the Quad, so they never make two values differ.
	SetPixelState(m_blendEquation, Quad{colour, alpha, 0, 0}, [&] { glBlendEquationSeparate(colour, alpha); });
}

void CGlStateCache::BlendColor(uint32_t argb)
{
	// Plain Set leaves the serial alone, matching AppendPixelState, which leaves the blend colour
	// out of the key.
	Set(m_blendColor, argb,
	    [&] { glBlendColor(Channel(argb, 16), Channel(argb, 8), Channel(argb, 0), Channel(argb, 24)); });
}

void CGlStateCache::ColorMask(uint32_t index, uint32_t mask)
{
	// `index` must be below 4, the size of the array. The whole mask is compared but only its low
	// four bits are sent: mask 5 enables red and blue and disables green and alpha.
	SetPixelState(m_colorMask[index], mask,
	              [&]
	              {
		              glColorMaski(index, (mask & 1) != 0 ? GL_TRUE : GL_FALSE, (mask & 2) != 0 ? GL_TRUE : GL_FALSE,
		                           (mask & 4) != 0 ? GL_TRUE : GL_FALSE, (mask & 8) != 0 ? GL_TRUE : GL_FALSE);
	              });
}

void CGlStateCache::StencilFunc(int face, GLenum function, GLint reference, GLuint mask)
{
	// The reference is stored as element 1, which AppendPixelState skips: changing it alone moves
	// the serial but yields the same key.
	SetPixelState(m_stencilFunc[face], Quad{function, static_cast<uint32_t>(reference), mask, 0},
	              [&] { glStencilFuncSeparate(face == 0 ? GL_FRONT : GL_BACK, function, reference, mask); });
}

void CGlStateCache::StencilOp(int face, GLenum fail, GLenum depthFail, GLenum pass)
{
	SetPixelState(m_stencilOp[face], Quad{fail, depthFail, pass, 0},
	              [&] { glStencilOpSeparate(face == 0 ? GL_FRONT : GL_BACK, fail, depthFail, pass); });
}

void CGlStateCache::StencilWriteMask(GLuint mask)
{
	// glStencilMask sets the front and back faces together, so one slot covers both.
	SetPixelState(m_stencilWriteMask, mask, [&] { glStencilMask(mask); });
}

void CGlStateCache::CullFace(GLenum face)
{
	Set(m_cullFace, static_cast<uint32_t>(face), [&] { glCullFace(face); });
}

void CGlStateCache::PolygonMode(GLenum mode)
{
	// The core profile accepts only GL_FRONT_AND_BACK here, hence a single slot.
	Set(m_polygonMode, static_cast<uint32_t>(mode), [&] { glPolygonMode(GL_FRONT_AND_BACK, mode); });
}

void CGlStateCache::PolygonOffset(float factor, float units)
{
	Set(m_polygonOffset, std::array<float, 2>{factor, units}, [&] { glPolygonOffset(factor, units); });
}

void CGlStateCache::Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
	// The casts serve only the comparison; a negative x such as -1 is stored as 0xFFFFFFFF, while
	// the lambda sends the signed original.
	Set(m_viewport,
	    Quad{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
	         static_cast<uint32_t>(height)},
	    [&] { glViewport(x, y, width, height); });
}

void CGlStateCache::DepthRange(float nearZ, float farZ)
{
	Set(m_depthRange, std::array<float, 2>{nearZ, farZ}, [&] { glDepthRange(nearZ, farZ); });
}

void CGlStateCache::Scissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
	Set(m_scissor,
	    Quad{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
	         static_cast<uint32_t>(height)},
	    [&] { glScissor(x, y, width, height); });
}

void CGlStateCache::ClearColor(uint32_t argb)
{
	Set(m_clearColor, argb,
	    [&] { glClearColor(Channel(argb, 16), Channel(argb, 8), Channel(argb, 0), Channel(argb, 24)); });
}

void CGlStateCache::ClearDepth(float depth)
{
	Set(m_clearDepth, depth, [&] { glClearDepth(depth); });
}

void CGlStateCache::ClearStencil(GLint stencil)
{
	Set(m_clearStencil, stencil, [&] { glClearStencil(stencil); });
}

// Slots are kept per unit and parameter, not per sampler object. A unit must therefore keep the
// same sampler: a second one given an equal value would be skipped and never receive it.
void CGlStateCache::SamplerParameter(uint32_t unit, GLuint sampler, GlSamplerParam param, uint32_t value)
{
	// The serial is decided before Set runs, because Set overwrites the slot and the comparison
	// would then find the values equal.
	Tracked<uint32_t>& slot = m_samplerParams[unit][static_cast<size_t>(param)];
	// The border colour is read from memory the driver's code is handed, not built into it.
	if (param != GlSamplerParam::BorderColor && !(slot.isKnown && slot.known == value))
		++m_pixelSerial;
	Set(slot, value,
	    [&]
	    {
		    // Float parameters arrive as raw bits, so they are copied rather than converted:
		    // 0x3F800000 becomes 1.0. The enum parameters ignore this copy and use `value` itself.
		    float asFloat = 0.0f;
		    std::memcpy(&asFloat, &value, sizeof asFloat);
		    switch (param)
		    {
		    case GlSamplerParam::WrapS:
			    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(value));
			    break;
		    case GlSamplerParam::WrapT:
			    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(value));
			    break;
		    case GlSamplerParam::WrapR:
			    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(value));
			    break;
		    case GlSamplerParam::MinFilter:
			    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(value));
			    break;
		    case GlSamplerParam::MagFilter:
			    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(value));
			    break;
		    case GlSamplerParam::LodBias:
			    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, asFloat);
			    break;
		    case GlSamplerParam::MinLod:
			    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, asFloat);
			    break;
		    case GlSamplerParam::Anisotropy:
			    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, asFloat);
			    break;
		    case GlSamplerParam::BorderColor:
		    {
			    const GLfloat colour[4] = {Channel(value, 16), Channel(value, 8), Channel(value, 0),
			                               Channel(value, 24)};
			    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, colour);
			    break;
		    }
		    // Count is no parameter and has no slot; the case only completes the switch.
		    case GlSamplerParam::Count:
			    break;
		    }
	    });
}

void CGlStateCache::UseProgram(GLuint program)
{
	Set(m_program, program, [&] { glUseProgram(program); });
}

void CGlStateCache::BindVertexArray(GLuint array)
{
	Set(m_vertexArray, array, [&] { glBindVertexArray(array); });
}

void CGlStateCache::BindDrawFramebuffer(GLuint framebuffer)
{
	Set(m_drawFramebuffer, framebuffer, [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer); });
}

void CGlStateCache::BindReadFramebuffer(GLuint framebuffer)
{
	Set(m_readFramebuffer, framebuffer, [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer); });
}

// The target is part of the value, so the same unit with another target counts as a change. When
// nothing changes the active unit is left as it was, so callers can't rely on `unit` being active
// afterwards.
void CGlStateCache::BindTexture(uint32_t unit, GLenum target, GLuint texture)
{
	Tracked<std::array<GLuint, 2>>& slot = m_textures[unit];
	const std::array<GLuint, 2> value{texture, target};
	if (slot.isKnown && slot.known == value)
		return;
	// glBindTexture acts on the active unit, so the unit must be selected first. This goes through
	// its own slot: two binds in a row on unit 3 send glActiveTexture once at most.
	Set(m_activeUnit, unit, [&] { glActiveTexture(GL_TEXTURE0 + unit); });
	// A unit holds one texture per target: the one of the old target stays
	// bound there, which samplers of the other type never see.
	SetPixelState(slot, value, [&] { glBindTexture(target, texture); });
}

void CGlStateCache::BindBuffer(GlBufferTarget target, GLuint buffer)
{
	const GLenum name = kBufferTargets[static_cast<size_t>(target)];
	Set(m_buffers[static_cast<size_t>(target)], buffer, [&] { glBindBuffer(name, buffer); });
}

// Deleting a bound object binds 0 in its place (a program stays in use
// until another is: the device unbinds it before deleting it).
void CGlStateCache::BindUniformRange(GLuint index, GLuint buffer, uint32_t offset, uint32_t size)
{
	// Bypasses Set, so the call is counted by hand and never as redundant.
	++m_counters.calls;
	glBindBufferRange(GL_UNIFORM_BUFFER, index, buffer, offset, size);
	// glBindBufferRange also replaces the generic uniform binding. Without this update, a later
	// BindBuffer of the previous buffer would be skipped while OpenGL holds the new one.
	Tracked<GLuint>& generic = m_buffers[static_cast<size_t>(GlBufferTarget::Uniform)];
	generic.known = generic.sent = buffer;
	generic.isKnown = generic.wasSent = true;
}

void CGlStateCache::ForgetTexture(GLuint texture)
{
	// The name may come back for a texture of another format.
	++m_pixelSerial;
	// Names are reused. If texture 7 is deleted and a new one is also named 7, a slot still
	// holding 7 would match and the new texture would never be bound. Only the name is cleared;
	// the target and isKnown stay, since the unit is known to hold 0.
	for (Tracked<std::array<GLuint, 2>>& slot : m_textures)
	{
		if (slot.known[0] == texture)
			slot.known[0] = 0;
		if (slot.sent[0] == texture)
			slot.sent[0] = 0;
	}
}

void CGlStateCache::ForgetBuffer(GLuint buffer)
{
	for (Tracked<GLuint>& slot : m_buffers)
		Unbind(slot, buffer);
}

void CGlStateCache::ForgetVertexArray(GLuint array) { Unbind(m_vertexArray, array); }

// The program must already be out of use: glDeleteProgram leaves a current program installed, and
// a slot reading 0 would then make UseProgram(0) do nothing.
void CGlStateCache::ForgetProgram(GLuint program) { Unbind(m_program, program); }

void CGlStateCache::ForgetFramebuffer(GLuint framebuffer)
{
	// One framebuffer can be bound for drawing and reading at once, and deletion resets both
	// bindings.
	Unbind(m_drawFramebuffer, framebuffer);
	Unbind(m_readFramebuffer, framebuffer);
}

// The key varies in length. With depth test and blend on and two units it gets 1 flag word (value
// 3), 2 for depth, 6 for blend, 4 colour masks and 2 x 8 sampler words, 29 in all. `units` itself
// is not written, so keys are comparable only for the same units.
void CGlStateCache::AppendPixelState(uint32_t drawBuffers, uint32_t units, std::vector<uint32_t>& key) const
{
	const auto on = [&](GlCap cap) { return m_caps[static_cast<size_t>(cap)].known; };
	// This word comes first because its bits tell which optional blocks follow.
	key.push_back(static_cast<uint32_t>(on(GlCap::DepthTest)) | static_cast<uint32_t>(on(GlCap::Blend)) << 1 |
	              static_cast<uint32_t>(on(GlCap::StencilTest)) << 2 | static_cast<uint32_t>(on(GlCap::Dither)) << 3 |
	              static_cast<uint32_t>(on(GlCap::Multisample)) << 4);
	// Depth writes happen only with the depth test on.
	if (on(GlCap::DepthTest))
		key.insert(key.end(), {m_depthFunc.known, static_cast<uint32_t>(m_depthMask.known)});
	if (on(GlCap::Blend))
	{
		key.insert(key.end(), m_blendFunc.known.begin(), m_blendFunc.known.end());
		key.insert(key.end(), {m_blendEquation.known[0], m_blendEquation.known[1]});
	}
	if (on(GlCap::StencilTest))
	{
		// The reference value is handed to the code, not built into it.
		for (int face = 0; face < 2; ++face)
		{
			// Element 0 is the function and 2 the mask; below, the fourth operation element is
			// padding and is left out.
			key.insert(key.end(), {m_stencilFunc[face].known[0], m_stencilFunc[face].known[2]});
			key.insert(key.end(), m_stencilOp[face].known.begin(), m_stencilOp[face].known.begin() + 3);
		}
		key.push_back(m_stencilWriteMask.known);
	}
	// All four masks are written so the block keeps its length; a buffer not drawn to counts as
	// fully masked.
	for (uint32_t index = 0; index < m_colorMask.size(); ++index)
		key.push_back((drawBuffers & 1u << index) != 0 ? m_colorMask[index].known : 0);
	for (uint32_t unit = 0; unit < kGlUnitCount; ++unit)
	{
		if ((units & 1u << unit) == 0)
			continue;
		// Every parameter but the border colour (the last).
		static_assert(static_cast<size_t>(GlSamplerParam::BorderColor) + 1 ==
		              static_cast<size_t>(GlSamplerParam::Count));
		for (size_t param = 0; param < static_cast<size_t>(GlSamplerParam::BorderColor); ++param)
			key.push_back(m_samplerParams[unit][param].known);
	}
}

// The serial moves even though no value is known to have changed, since OpenGL may now differ.
void CGlStateCache::Forget()
{
	++m_pixelSerial;
	// Only isKnown drops. `sent` and wasSent stay, so the next Set sends and can still count as
	// redundant if the value equals the last one sent.
	const auto unknown = [](auto& slot) { slot.isKnown = false; };
	for (auto& slot : m_caps)
		unknown(slot);
	unknown(m_depthFunc);
	unknown(m_depthMask);
	unknown(m_blendFunc);
	unknown(m_blendEquation);
	unknown(m_blendColor);
	for (auto& slot : m_colorMask)
		unknown(slot);
	for (auto& slot : m_stencilFunc)
		unknown(slot);
	for (auto& slot : m_stencilOp)
		unknown(slot);
	unknown(m_stencilWriteMask);
	unknown(m_cullFace);
	unknown(m_polygonMode);
	unknown(m_polygonOffset);
	unknown(m_viewport);
	unknown(m_depthRange);
	unknown(m_scissor);
	unknown(m_clearColor);
	unknown(m_clearDepth);
	unknown(m_clearStencil);
	for (auto& unit : m_samplerParams)
	{
		for (auto& slot : unit)
			unknown(slot);
	}
	unknown(m_program);
	unknown(m_vertexArray);
	unknown(m_drawFramebuffer);
	unknown(m_readFramebuffer);
	// The active unit must be forgotten with the textures, or the next BindTexture could skip
	// glActiveTexture and bind on the wrong unit.
	unknown(m_activeUnit);
	for (auto& slot : m_textures)
		unknown(slot);
	for (auto& slot : m_buffers)
		unknown(slot);
}

} // namespace Host
