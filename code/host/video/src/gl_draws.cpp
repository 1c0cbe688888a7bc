// Vertex declarations as vertex arrays, stream and index bindings, and draws.
//
// Each declaration owns a vertex array whose attributes sit at the fixed
// locations of kAttributeBindings (host/shader_blob.h). Attribute pointers
// depend on the streams bound when a draw comes, so each vertex array
// remembers what it was pointed at and is pointed again only when that
// changed. User-pointer draws copy their vertices into the vertex ring at
// a multiple of the stride, so the ring's attribute pointers stay the same
// from draw to draw and only the first vertex moves.
#include "gl_graphics_device.h"

namespace Host
{

namespace
{

struct AttributeFormat
{
	GLint size = 0; // 0: not a type the device reads
	GLenum type = 0;
	GLboolean normalized = GL_FALSE;
	uint32_t bytes = 0;
};

AttributeFormat FormatOf(uint8_t type)
{
	switch (type)
	{
	case kDeclFloat1:
		return {1, GL_FLOAT, GL_FALSE, 4};
	case kDeclFloat2:
		return {2, GL_FLOAT, GL_FALSE, 8};
	case kDeclFloat3:
		return {3, GL_FLOAT, GL_FALSE, 12};
	case kDeclFloat4:
		return {4, GL_FLOAT, GL_FALSE, 16};
	case kDeclColor: // b, g, r, a bytes read as r, g, b, a
		return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
	case kDeclUByte4:
		return {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
	case kDeclShort2:
		return {2, GL_SHORT, GL_FALSE, 4};
	case kDeclShort4:
		return {4, GL_SHORT, GL_FALSE, 8};
	case kDeclUByte4N:
		return {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
	case kDeclShort2N:
		return {2, GL_SHORT, GL_TRUE, 4};
	case kDeclShort4N:
		return {4, GL_SHORT, GL_TRUE, 8};
	case kDeclUShort2N:
		return {2, GL_UNSIGNED_SHORT, GL_TRUE, 4};
	case kDeclUShort4N:
		return {4, GL_UNSIGNED_SHORT, GL_TRUE, 8};
	case kDeclFloat16x2:
		return {2, GL_HALF_FLOAT, GL_FALSE, 4};
	case kDeclFloat16x4:
		return {4, GL_HALF_FLOAT, GL_FALSE, 8};
	default:
		return {};
	}
}

// The OpenGL mode and the vertex (or index) count of a primitive count;
// false for an unknown primitive type.
bool ModeOf(PrimitiveType type, uint32_t primitives, GLenum& mode, GLsizei& count)
{
	switch (type)
	{
	case PrimitiveType::PointList:
		mode = GL_POINTS;
		count = static_cast<GLsizei>(primitives);
		return true;
	case PrimitiveType::LineList:
		mode = GL_LINES;
		count = static_cast<GLsizei>(primitives * 2);
		return true;
	case PrimitiveType::LineStrip:
		mode = GL_LINE_STRIP;
		count = static_cast<GLsizei>(primitives + 1);
		return true;
	case PrimitiveType::TriangleList:
		mode = GL_TRIANGLES;
		count = static_cast<GLsizei>(primitives * 3);
		return true;
	case PrimitiveType::TriangleStrip:
		mode = GL_TRIANGLE_STRIP;
		count = static_cast<GLsizei>(primitives + 2);
		return true;
	case PrimitiveType::TriangleFan:
		mode = GL_TRIANGLE_FAN;
		count = static_cast<GLsizei>(primitives + 2);
		return true;
	}
	return false;
}

} // namespace

DeclarationHandle CGlGraphicsDevice::CreateVertexDeclaration(std::span<const VertexElement> elements)
{
	if (m_declarationPool.Full())
	{
		Say("gl.pool.full", "CreateVertexDeclaration: too many resources of this kind");
		return {};
	}
	GlDeclaration declaration;
	uint32_t locationsUsed = 0;
	size_t count = 0;
	for (; count < elements.size() && elements[count].stream != kDeclEnd.stream; ++count)
	{
		const VertexElement& element = elements[count];
		const int location = AttributeLocation(element.usage, element.usageIndex);
		bool repeated = location >= 0 && (locationsUsed & 1u << location) != 0;
		for (size_t before = 0; before < count && !repeated; ++before)
			repeated = elements[before].usage == element.usage && elements[before].usageIndex == element.usageIndex;
		const char* refusal = nullptr;
		if (element.stream >= kGlStreamCount)
			refusal = "stream beyond 15";
		else if (FormatOf(element.type).size == 0)
			refusal = "a type the device does not read";
		else if (repeated)
			refusal = "two elements of one usage and index";
		if (refusal != nullptr)
		{
			Say("gl.declaration.refused", "CreateVertexDeclaration: element of stream %u, type %u, usage %u/%u: %s",
			    element.stream, element.type, element.usage, element.usageIndex, refusal);
			return {};
		}
		// An element of a usage and index without a location (a second
		// binormal, a point size) stays in the vertex, whose layout the
		// offsets give, but feeds no attribute: no shader can name it.
		if (location < 0)
			continue;
		locationsUsed |= 1u << location;
		declaration.elements.push_back(element);
		declaration.locations.push_back(location);
		declaration.streamMask |= 1u << element.stream;
	}
	if (count == 0)
	{
		Say("gl.declaration.empty", "CreateVertexDeclaration: a declaration needs an element");
		return {};
	}
	declaration.refs = 1;
	glGenVertexArrays(1, &declaration.vertexArray);
	m_cache.BindVertexArray(declaration.vertexArray);
	for (const int location : declaration.locations)
		glEnableVertexAttribArray(static_cast<GLuint>(location));
	const uint32_t value = m_declarationPool.Add(std::move(declaration));
	return DeclarationHandle{value};
}

void CGlGraphicsDevice::SetVertexDeclaration(DeclarationHandle handle)
{
	if (handle && m_declarationPool.Find(handle.value) == nullptr)
	{
		Say("gl.handle.declaration", "SetVertexDeclaration: a released or unknown vertex declaration");
		return;
	}
	m_declaration = handle;
}

void CGlGraphicsDevice::SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset, uint32_t stride)
{
	if (stream >= kGlStreamCount)
	{
		Say("gl.stream.range", "SetStreamSource: stream %u is beyond 15", stream);
		return;
	}
	if (buffer && m_vertexBufferPool.Find(buffer.value) == nullptr)
	{
		Say("gl.handle.vertexbuffer", "SetStreamSource: a released or unknown vertex buffer");
		return;
	}
	m_streams[stream] = Stream{buffer, offset, stride};
}

void CGlGraphicsDevice::SetIndices(IndexBufferHandle buffer)
{
	if (buffer && m_indexBufferPool.Find(buffer.value) == nullptr)
	{
		Say("gl.handle.indexbuffer", "SetIndices: a released or unknown index buffer");
		return;
	}
	m_indices = buffer;
}

bool CGlGraphicsDevice::BindStreams(GlDeclaration& declaration, const GlStreamBinding* userStream, GLuint indices,
                                    const char* call)
{
	for (uint32_t stream = 0; stream < kGlStreamCount; ++stream)
	{
		if ((declaration.streamMask & 1u << stream) == 0)
			continue;
		GlStreamBinding binding;
		if (stream == 0 && userStream != nullptr)
			binding = *userStream;
		else
		{
			GlBuffer* buffer = m_vertexBufferPool.Find(m_streams[stream].buffer.value);
			if (buffer == nullptr)
			{
				Say("gl.draw.nostream", "%s: the declaration reads stream %u, which has no vertex buffer", call,
				    stream);
				return false;
			}
			if (!StoreBuffer(*buffer))
				return false;
			binding = GlStreamBinding{buffer->id, m_streams[stream].offset, m_streams[stream].stride};
		}
		if (declaration.appliedKnown[stream] && declaration.applied[stream] == binding)
			continue;
		m_cache.BindBuffer(GlBufferTarget::Array, binding.buffer);
		for (size_t i = 0; i < declaration.elements.size(); ++i)
		{
			const VertexElement& element = declaration.elements[i];
			if (element.stream != stream)
				continue;
			const AttributeFormat format = FormatOf(element.type);
			glVertexAttribPointer(
			    static_cast<GLuint>(declaration.locations[i]), format.size, format.type, format.normalized,
			    static_cast<GLsizei>(binding.stride),
			    reinterpret_cast<const void*>(static_cast<uintptr_t>(binding.offset) + element.offset));
		}
		declaration.applied[stream] = binding;
		declaration.appliedKnown[stream] = true;
	}
	if (!declaration.settled)
		SettleVertexArray(declaration);
	if (indices != kGlKeepIndices && (!declaration.indicesKnown || declaration.appliedIndices != indices))
	{
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
		declaration.appliedIndices = indices;
		declaration.indicesKnown = true;
	}
	return true;
}

// Mesa lays out the vertex fetch of a vertex array that has been pointed
// again more than a few times (its "dynamic" arrays: each attribute fetched
// as a buffer of its own) otherwise than that of a fresh one (attributes
// interleaved in one buffer), and its software rasteriser compiles a vertex
// program for each layout, 30-60 ms. An array pointed again at every draw
// (the particles' stream moving through its ring, the skinned meshes') would
// change layout on some later frame, a song's first as it happened, and pay
// that compile there. Pointed to and fro over empty draws before its first
// draw, an array takes its lasting layout at once, and the warm-up frames
// behind the loading screen compile what the song draws. The empty draws
// draw nothing on any driver.
void CGlGraphicsDevice::SettleVertexArray(GlDeclaration& declaration)
{
	constexpr int kRepointings = 8;
	for (int repointing = 1; repointing <= kRepointings; ++repointing)
	{
		// Every other pointing is a word further on; the last is where the streams are.
		const uint32_t step = repointing % 2 == 1 ? 4 : 0;
		for (size_t i = 0; i < declaration.elements.size(); ++i)
		{
			const VertexElement& element = declaration.elements[i];
			const GlStreamBinding& binding = declaration.applied[element.stream];
			const AttributeFormat format = FormatOf(element.type);
			m_cache.BindBuffer(GlBufferTarget::Array, binding.buffer);
			glVertexAttribPointer(
			    static_cast<GLuint>(declaration.locations[i]), format.size, format.type, format.normalized,
			    static_cast<GLsizei>(binding.stride),
			    reinterpret_cast<const void*>(static_cast<uintptr_t>(binding.offset) + element.offset + step));
		}
		glDrawArrays(GL_POINTS, 0, 0);
	}
	declaration.settled = true;
}

GlDeclaration* CGlGraphicsDevice::PrepareDraw(const char* call)
{
	m_backBufferSolid = false;
	if (!m_vertexShader || !m_pixelShader)
	{
		Say("gl.draw.noshader", "%s: drawing needs a vertex and a pixel shader", call);
		return nullptr;
	}
	GlDeclaration* declaration = m_declarationPool.Find(m_declaration.value);
	if (declaration == nullptr)
	{
		Say("gl.draw.nodeclaration", "%s: drawing needs a vertex declaration", call);
		return nullptr;
	}
	if (!ApplyFramebuffer(call))
		return nullptr;
	FlushStates();
	// After the states: which program serves the draw depends on them.
	GlProgram* program = FindProgram();
	if (program == nullptr || !program->linked)
		return nullptr;
	m_cache.UseProgram(program->id);
	UploadUniforms(*program);
	UploadConstants();
	m_cache.BindVertexArray(declaration->vertexArray);
	return declaration;
}

void CGlGraphicsDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
	GLenum mode = 0;
	GLsizei count = 0;
	if (!ModeOf(type, primitiveCount, mode, count))
	{
		Say("gl.draw.type", "DrawPrimitive: unknown primitive type %u", static_cast<uint32_t>(type));
		return;
	}
	if (primitiveCount == 0)
		return;
	GlDeclaration* declaration = PrepareDraw("DrawPrimitive");
	if (declaration == nullptr || !BindStreams(*declaration, nullptr, kGlKeepIndices, "DrawPrimitive"))
		return;
	glDrawArrays(mode, static_cast<GLint>(startVertex), count);
	PaceInterimPicture();
}

void CGlGraphicsDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                             uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
	// The index range is a hint the draw does not need.
	static_cast<void>(minIndex);
	static_cast<void>(vertexCount);
	GLenum mode = 0;
	GLsizei count = 0;
	if (!ModeOf(type, primitiveCount, mode, count))
	{
		Say("gl.draw.type", "DrawIndexedPrimitive: unknown primitive type %u", static_cast<uint32_t>(type));
		return;
	}
	if (primitiveCount == 0)
		return;
	GlBuffer* indices = m_indexBufferPool.Find(m_indices.value);
	if (indices == nullptr)
	{
		Say("gl.draw.noindices", "DrawIndexedPrimitive: no index buffer is set");
		return;
	}
	if (!StoreBuffer(*indices))
		return;
	if ((static_cast<uint64_t>(startIndex) + static_cast<uint64_t>(count)) * 2 > indices->length)
	{
		Say("gl.draw.indexrange", "DrawIndexedPrimitive: %d indices from %u run past the index buffer", count,
		    startIndex);
		return;
	}
	GlDeclaration* declaration = PrepareDraw("DrawIndexedPrimitive");
	if (declaration == nullptr || !BindStreams(*declaration, nullptr, indices->id, "DrawIndexedPrimitive"))
		return;
	glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
	                         reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2), baseVertex);
	PaceInterimPicture();
}

void CGlGraphicsDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                        uint32_t stride)
{
	GLenum mode = 0;
	GLsizei count = 0;
	if (!ModeOf(type, primitiveCount, mode, count) || vertices == nullptr || stride == 0)
	{
		Say("gl.drawup.arguments", "DrawPrimitiveUP: primitive type %u, no vertices or stride 0",
		    static_cast<uint32_t>(type));
		return;
	}
	m_streams[0] = {};
	m_indices = {};
	if (primitiveCount == 0)
		return;
	GlDeclaration* declaration = PrepareDraw("DrawPrimitiveUP");
	if (declaration == nullptr)
		return;
	const uint32_t bytes = static_cast<uint32_t>(count) * stride;
	ReserveRing(m_vertexRing, bytes + stride);
	const uint32_t offset = StreamToRing(m_vertexRing, vertices, bytes, stride);
	const GlStreamBinding user{m_vertexRing.id, 0, stride};
	if (!BindStreams(*declaration, &user, kGlKeepIndices, "DrawPrimitiveUP"))
		return;
	glDrawArrays(mode, static_cast<GLint>(offset / stride), count);
	PaceInterimPicture();
}

void CGlGraphicsDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                               uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                               uint32_t stride)
{
	GLenum mode = 0;
	GLsizei count = 0;
	if (!ModeOf(type, primitiveCount, mode, count) || vertices == nullptr || indices == nullptr || stride == 0)
	{
		Say("gl.drawup.arguments", "DrawIndexedPrimitiveUP: primitive type %u, no vertices or indices, or stride 0",
		    static_cast<uint32_t>(type));
		return;
	}
	m_streams[0] = {};
	m_indices = {};
	if (primitiveCount == 0 || vertexCount == 0)
		return;
	GlDeclaration* declaration = PrepareDraw("DrawIndexedPrimitiveUP");
	if (declaration == nullptr)
		return;
	// Only the vertices the indices reach (minIndex on) are copied.
	const uint32_t vertexBytes = vertexCount * stride;
	const uint32_t indexBytes = static_cast<uint32_t>(count) * 2;
	ReserveRing(m_vertexRing, vertexBytes + stride + indexBytes + 2);
	const uint32_t vertexOffset =
	    StreamToRing(m_vertexRing, static_cast<const uint8_t*>(vertices) + static_cast<size_t>(minIndex) * stride,
	                 vertexBytes, stride);
	const uint32_t indexOffset = StreamToRing(m_vertexRing, indices, indexBytes, 2);
	const GlStreamBinding user{m_vertexRing.id, 0, stride};
	if (!BindStreams(*declaration, &user, m_vertexRing.id, "DrawIndexedPrimitiveUP"))
		return;
	const auto baseVertex = static_cast<GLint>(vertexOffset / stride) - static_cast<GLint>(minIndex);
	glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
	                         reinterpret_cast<const void*>(static_cast<uintptr_t>(indexOffset)), baseVertex);
	PaceInterimPicture();
}

void CGlGraphicsDevice::FreeDeclaration(GlDeclaration& declaration)
{
	glDeleteVertexArrays(1, &declaration.vertexArray);
	m_cache.ForgetVertexArray(declaration.vertexArray);
}

void CGlGraphicsDevice::ForgetBufferInVertexArrays(GLuint buffer)
{
	// A deleted buffer's name may come back for a new buffer: the vertex
	// arrays must not take it for the one they point at.
	m_declarationPool.ForEach(
	    [&](uint32_t, GlDeclaration& declaration)
	    {
		    for (uint32_t stream = 0; stream < kGlStreamCount; ++stream)
		    {
			    if (declaration.applied[stream].buffer == buffer)
				    declaration.appliedKnown[stream] = false;
		    }
		    if (declaration.appliedIndices == buffer)
			    declaration.indicesKnown = false;
	    });
}

} // namespace Host
