// The OpenGL state the device last set, so that a call whose value OpenGL
// already has never reaches it. Every state call of the device goes through
// here (capabilities, depth, blend, stencil, raster, viewport, scissor and
// the bindings of programs, vertex arrays, framebuffers, textures and
// buffers).
//
// The cache starts knowing nothing and learns each value as it sets it.
// Forget makes it unknowing again (for code that changed OpenGL behind its
// back); the counters then show what was sent again in vain: `redundant`
// counts the calls that set the value the cache had sent before, which stays
// zero while nothing is forgotten. Main thread only, context current.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "host/gl_device.h"

namespace Host
{

enum class GlCap : uint8_t
{
	DepthTest,
	Blend,
	StencilTest,
	CullFace,
	ScissorTest,
	PolygonOffsetFill,
	PolygonOffsetLine,
	PolygonOffsetPoint,
	Dither,
	Multisample,
	PrimitiveRestart,
	Count,
};

// Buffer binding points the cache tracks (the element array buffer belongs to
// the vertex array and is not one of them).
enum class GlBufferTarget : uint8_t
{
	Array,
	CopyWrite,
	Uniform,
	Count,
};

// Parameters of the sampler objects, one per texture unit. Float parameters
// travel as their bits, the border colour as A8R8G8B8.
enum class GlSamplerParam : uint8_t
{
	WrapS,
	WrapT,
	WrapR,
	MinFilter,
	MagFilter,
	LodBias,
	MinLod,
	Anisotropy,
	BorderColor,
	Count,
};

// Texture units: 0-15 the pixel stages, 16-19 the vertex samplers, 20 the
// unit where the device uploads and draws its own.
inline constexpr uint32_t kGlVertexSamplerUnit = 16;
inline constexpr uint32_t kGlScratchUnit = 20;
inline constexpr uint32_t kGlUnitCount = 21;

class CGlStateCache
{
public:
	void Enable(GlCap cap, bool on);
	void DepthFunc(GLenum function);
	void DepthMask(bool write);
	void BlendFunc(GLenum source, GLenum dest, GLenum sourceAlpha, GLenum destAlpha);
	void BlendEquation(GLenum colour, GLenum alpha);
	void BlendColor(uint32_t argb);
	// Colour write mask of draw buffer `index` (0-3): bits 1 red, 2 green,
	// 4 blue, 8 alpha.
	void ColorMask(uint32_t index, uint32_t mask);
	// face: 0 front (GL_FRONT), 1 back.
	void StencilFunc(int face, GLenum function, GLint reference, GLuint mask);
	void StencilOp(int face, GLenum fail, GLenum depthFail, GLenum pass);
	void StencilWriteMask(GLuint mask);
	void CullFace(GLenum face);
	void PolygonMode(GLenum mode);
	void PolygonOffset(float factor, float units);
	void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
	void DepthRange(float nearZ, float farZ);
	void Scissor(GLint x, GLint y, GLsizei width, GLsizei height);
	void ClearColor(uint32_t argb);
	void ClearDepth(float depth);
	void ClearStencil(GLint stencil);
	void SamplerParameter(uint32_t unit, GLuint sampler, GlSamplerParam param, uint32_t value);
	void UseProgram(GLuint program);
	void BindVertexArray(GLuint array);
	void BindDrawFramebuffer(GLuint framebuffer);
	void BindReadFramebuffer(GLuint framebuffer);
	void BindTexture(uint32_t unit, GLenum target, GLuint texture);
	void BindBuffer(GlBufferTarget target, GLuint buffer);
	// A range of a buffer on an indexed uniform binding point (which binds
	// the buffer to the generic one as well). Each call sends: the ranges
	// the device binds are new each time.
	void BindUniformRange(GLuint index, GLuint buffer, uint32_t offset, uint32_t size);

	// A count that moves whenever a state a driver may build a pixel program's code for changes: the depth, stencil
	// and blend tests and their functions, the colour masks, dithering, multisampling, sampler parameters and texture
	// bindings.
	uint64_t PixelStateSerial() const { return m_pixelSerial; }
	// Appends those states as OpenGL has them to `key`: the colour masks of the draw buffers in `drawBuffers` (bit
	// per buffer), the sampler parameters of the units in `units` (bit per unit), and a test's functions and
	// operations only while it is on, so that values a switched-off test keeps make no difference.
	void AppendPixelState(uint32_t drawBuffers, uint32_t units, std::vector<uint32_t>& key) const;

	// What is bound, as far as the cache knows (0 when it does not).
	GLuint BoundProgram() const { return m_program.known; }
	GLuint BoundVertexArray() const { return m_vertexArray.known; }

	// A deleted object's bindings: OpenGL binds 0 in its place.
	void ForgetTexture(GLuint texture);
	void ForgetBuffer(GLuint buffer);
	void ForgetVertexArray(GLuint array);
	void ForgetProgram(GLuint program);
	void ForgetFramebuffer(GLuint framebuffer);

	// Forgets every value (the counters stay).
	void Forget();

	const GlStateCounters& Counters() const { return m_counters; }

private:
	template <typename TValue> struct Tracked
	{
		TValue known{};
		TValue sent{};
		bool isKnown = false;
		bool wasSent = false;
	};

	// Sends `value` through `send` unless the cache knows OpenGL has it; whether it sent.
	template <typename TValue, typename TSend> bool Set(Tracked<TValue>& slot, const TValue& value, TSend&& send)
	{
		if (slot.isKnown && slot.known == value)
			return false;
		++m_counters.calls;
		if (slot.wasSent && slot.sent == value)
			++m_counters.redundant;
		send();
		slot.known = slot.sent = value;
		slot.isKnown = slot.wasSent = true;
		return true;
	}

	// Set for a state a driver may build pixel code for: the pixel-state serial moves when it sends.
	template <typename TValue, typename TSend>
	void SetPixelState(Tracked<TValue>& slot, const TValue& value, TSend&& send)
	{
		if (Set(slot, value, send))
			++m_pixelSerial;
	}

	template <typename TValue> static void Unbind(Tracked<TValue>& slot, const TValue& value)
	{
		if (slot.known == value)
			slot.known = TValue{};
		if (slot.sent == value)
			slot.sent = TValue{};
	}

	using Quad = std::array<uint32_t, 4>;

	std::array<Tracked<bool>, static_cast<size_t>(GlCap::Count)> m_caps{};
	Tracked<uint32_t> m_depthFunc;
	Tracked<bool> m_depthMask;
	Tracked<Quad> m_blendFunc;
	Tracked<Quad> m_blendEquation;
	Tracked<uint32_t> m_blendColor;
	std::array<Tracked<uint32_t>, 4> m_colorMask{};
	std::array<Tracked<Quad>, 2> m_stencilFunc{};
	std::array<Tracked<Quad>, 2> m_stencilOp{};
	Tracked<uint32_t> m_stencilWriteMask;
	Tracked<uint32_t> m_cullFace;
	Tracked<uint32_t> m_polygonMode;
	Tracked<std::array<float, 2>> m_polygonOffset;
	Tracked<Quad> m_viewport;
	Tracked<std::array<float, 2>> m_depthRange;
	Tracked<Quad> m_scissor;
	Tracked<uint32_t> m_clearColor;
	Tracked<float> m_clearDepth;
	Tracked<GLint> m_clearStencil;
	std::array<std::array<Tracked<uint32_t>, static_cast<size_t>(GlSamplerParam::Count)>, kGlUnitCount>
	    m_samplerParams{};
	Tracked<GLuint> m_program;
	Tracked<GLuint> m_vertexArray;
	Tracked<GLuint> m_drawFramebuffer;
	Tracked<GLuint> m_readFramebuffer;
	Tracked<uint32_t> m_activeUnit;
	// Per unit, the texture bound and its target.
	std::array<Tracked<std::array<GLuint, 2>>, kGlUnitCount> m_textures{};
	std::array<Tracked<GLuint>, static_cast<size_t>(GlBufferTarget::Count)> m_buffers{};
	GlStateCounters m_counters;
	uint64_t m_pixelSerial = 0;
};

} // namespace Host
