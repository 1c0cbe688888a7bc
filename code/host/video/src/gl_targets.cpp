// Render targets and the depth-stencil surface as one framebuffer, clears,
// resolves between surfaces and read-backs.
#include <algorithm>

#include "gl_graphics_device.h"

namespace Host
{

namespace
{

// Formats with stencil attach both parts through the combined point, the rest through depth alone.
// A surface must be detached at the point it was attached to, so callers pass the stencil flag of
// the attachment concerned.
GLenum DepthPoint(bool stencil) { return stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT; }

// Right and bottom are exclusive edges: a 640 x 480 surface gives {0, 0, 640, 480}.
Rect Whole(const GlSurface& surface)
{
	return Rect{0, 0, static_cast<int32_t>(surface.desc.width), static_cast<int32_t>(surface.desc.height)};
}

// Empty and reversed rectangles fail. Left and top are tested for negatives first, and right and
// bottom must exceed them, so the casts to unsigned cannot wrap. An edge equal to the surface's
// size still counts as inside.
bool Inside(const Rect& rect, const GlSurface& surface)
{
	return rect.left >= 0 && rect.top >= 0 && rect.right > rect.left && rect.bottom > rect.top &&
	       static_cast<uint32_t>(rect.right) <= surface.desc.width &&
	       static_cast<uint32_t>(rect.bottom) <= surface.desc.height;
}

} // namespace

// Describes a surface by its OpenGL object, so that ApplyFramebuffer and DetachSurface can compare
// it with what is attached already. A renderbuffer comes first; the texture fields are filled only
// when there is none.
GlAttachment CGlGraphicsDevice::AttachmentOf(const GlSurface& surface) const
{
	GlAttachment attachment;
	attachment.renderbuffer = surface.renderbuffer;
	if (surface.renderbuffer == 0)
	{
		attachment.texture = surface.textureId;
		attachment.textureTarget = surface.textureTarget;
		attachment.level = surface.level;
	}
	attachment.stencil = surface.format->stencil;
	return attachment;
}

// Acts on whatever framebuffer is bound to the given binding point, so the caller binds it first.
// An attachment with neither a renderbuffer nor a texture detaches: renderbuffer 0 empties the
// point whichever kind it held.
void CGlGraphicsDevice::Attach(GLenum framebuffer, GLenum point, const GlAttachment& attachment)
{
	if (attachment.renderbuffer != 0)
		glFramebufferRenderbuffer(framebuffer, point, GL_RENDERBUFFER, attachment.renderbuffer);
	else if (attachment.texture != 0)
		glFramebufferTexture2D(framebuffer, point, attachment.textureTarget, attachment.texture,
		                       static_cast<GLint>(attachment.level));
	else
		glFramebufferRenderbuffer(framebuffer, point, GL_RENDERBUFFER, 0);
}

// Brings the device's framebuffer into line with the chosen target and depth handles, changing
// only the points that differ from m_attached. The outcome is kept until m_framebufferDirty is set
// again, so a failed set-up keeps returning false without repeating its message.
bool CGlGraphicsDevice::ApplyFramebuffer(const char* call)
{
	// Bound even when nothing has changed, because StretchRect and ReadSurface leave another draw
	// framebuffer bound.
	m_cache.BindDrawFramebuffer(m_framebuffer);
	if (!m_framebufferDirty)
		return m_framebufferComplete;
	// Both flags are settled before the early return below, so a missing target 0 is remembered as
	// incomplete.
	m_framebufferDirty = false;
	m_framebufferComplete = false;
	// The targets' formats choose among a shader pair's programs.
	m_program = nullptr;
	if (!m_renderTargets[0])
	{
		Say("gl.framebuffer.notarget", "%s: render target 0 is not set", call);
		return false;
	}
	uint32_t drawBuffers = 0;
	for (uint32_t index = 0; index < kGlRenderTargetCount; ++index)
	{
		const GlSurface* surface = FindSurface(m_renderTargets[index]);
		// An unset or released handle becomes an empty attachment, which detaches whatever the
		// point held.
		const GlAttachment wanted = surface != nullptr ? AttachmentOf(*surface) : GlAttachment{};
		if (surface != nullptr)
			drawBuffers |= 1u << index;
		if (wanted == m_attached[index])
			continue;
		Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, wanted);
		m_attached[index] = wanted;
	}
	const GlSurface* depth = FindSurface(m_depthSurface);
	const GlAttachment wantedDepth = depth != nullptr ? AttachmentOf(*depth) : GlAttachment{};
	// The depth attachment sits in m_attached just after the colour ones.
	GlAttachment& attachedDepth = m_attached[kGlRenderTargetCount];
	if (wantedDepth != attachedDepth)
	{
		// The old surface leaves from its own point before the new one arrives. Going from a
		// depth-stencil format to a depth-only one would otherwise replace the depth part and
		// leave the old stencil attached.
		if (attachedDepth.renderbuffer != 0 || attachedDepth.texture != 0)
			Attach(GL_DRAW_FRAMEBUFFER, DepthPoint(attachedDepth.stencil), GlAttachment{});
		if (depth != nullptr)
			Attach(GL_DRAW_FRAMEBUFFER, DepthPoint(wantedDepth.stencil), wantedDepth);
		attachedDepth = wantedDepth;
	}
	// One bit stands for each target in use: targets 0 and 1 give 1 | 2 = 3. The draw buffer list
	// belongs to the framebuffer object, so it survives other framebuffers being bound and is sent
	// again only when the mask changes.
	if (drawBuffers != m_drawBuffers)
	{
		GLenum buffers[kGlRenderTargetCount];
		// Unused slots get GL_NONE, so the entry at each index still matches the target of that
		// index.
		for (uint32_t index = 0; index < kGlRenderTargetCount; ++index)
			buffers[index] = (drawBuffers & 1u << index) != 0 ? GL_COLOR_ATTACHMENT0 + index : GL_NONE;
		glDrawBuffers(kGlRenderTargetCount, buffers);
		m_drawBuffers = drawBuffers;
	}
	const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
	m_framebufferComplete = status == GL_FRAMEBUFFER_COMPLETE;
	if (!m_framebufferComplete)
		Say("gl.framebuffer.incomplete", "%s: the render targets and depth surface cannot be drawn together (0x%x)",
		    call, status);
	return m_framebufferComplete;
}

// Must run before the surface's OpenGL object is deleted. OpenGL may give a deleted name to a new
// object, and a stale entry in m_attached would then compare equal and keep ApplyFramebuffer from
// attaching the new one.
void CGlGraphicsDevice::DetachSurface(const GlSurface& surface)
{
	const GlAttachment attachment = AttachmentOf(surface);
	// The bound is inclusive to reach the depth entry after the colour ones.
	for (uint32_t index = 0; index <= kGlRenderTargetCount; ++index)
	{
		if (m_attached[index] != attachment)
			continue;
		m_cache.BindDrawFramebuffer(m_framebuffer);
		Attach(GL_DRAW_FRAMEBUFFER,
		       index < kGlRenderTargetCount ? GL_COLOR_ATTACHMENT0 + index : DepthPoint(attachment.stencil),
		       GlAttachment{});
		m_attached[index] = {};
		m_framebufferDirty = true;
	}
}

// All checks come before any change, so a refused call leaves the earlier target in place. A null
// handle clears a target other than 0.
void CGlGraphicsDevice::SetRenderTarget(uint32_t index, SurfaceHandle handle)
{
	if (index >= kGlRenderTargetCount || (index == 0 && !handle))
	{
		Say("gl.rendertarget.index", "SetRenderTarget: target %u cannot be %s", index, handle ? "set" : "null");
		return;
	}
	const GlSurface* surface = nullptr;
	if (handle)
	{
		surface = FindSurface(handle, "SetRenderTarget");
		if (surface == nullptr)
			return;
		if (!surface->format->colourTarget || (surface->desc.usage & kUsageRenderTarget) == 0)
		{
			Say("gl.rendertarget.kind", "SetRenderTarget: the surface is not a render target");
			return;
		}
	}
	if (m_renderTargets[index] != handle)
	{
		m_renderTargets[index] = handle;
		m_framebufferDirty = true;
	}
	// Setting target 0 resets the viewport to the whole surface, even when the same surface is set
	// again. The pointer is not null here, since a null handle for target 0 was refused above.
	if (index == 0)
		SetViewport(Viewport{0, 0, surface->desc.width, surface->desc.height, 0.0f, 1.0f});
}

// An index out of range gives a null handle. No reference is added, unlike GetBackBuffer.
SurfaceHandle CGlGraphicsDevice::GetRenderTarget(uint32_t index) const
{
	return index < kGlRenderTargetCount ? m_renderTargets[index] : SurfaceHandle{};
}

// A null handle is accepted and takes the depth buffer away; a released or colour surface is
// refused and the current one stays.
void CGlGraphicsDevice::SetDepthStencilSurface(SurfaceHandle handle)
{
	if (handle)
	{
		const GlSurface* surface = FindSurface(handle, "SetDepthStencilSurface");
		if (surface == nullptr)
			return;
		if (!surface->format->depth)
		{
			Say("gl.depthsurface.kind", "SetDepthStencilSurface: the surface is not a depth surface");
			return;
		}
	}
	if (m_depthSurface == handle)
		return;
	m_depthSurface = handle;
	m_framebufferDirty = true;
	// The depth bias is counted in steps of the depth buffer's resolution.
	m_dirty |= kDirtyDepthBias;
}

// Clears the chosen buffers within the viewport. Depth or stencil flags without a matching
// attachment are dropped silently, and the rest is still cleared.
void CGlGraphicsDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil)
{
	// A frame begins with a clear: the device's context is made current
	// again here should other code have made another one current between
	// frames (Present and Reset do the same).
	if (!m_swapChain->MakeCurrent())
	{
		Say("gl.context", "Clear: the OpenGL context cannot be made current");
		return;
	}
	if (!ApplyFramebuffer("Clear"))
		return;
	// Within the viewport and, when on, the scissor rectangle.
	Rect area{static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
	          static_cast<int32_t>(m_viewport.x + m_viewport.width),
	          static_cast<int32_t>(m_viewport.y + m_viewport.height)};
	if (m_renderStates[kRsScissorTestEnable] != 0)
	{
		// The two rectangles are intersected: a viewport spanning 0 to 800 with a scissor of 100
		// to 300 leaves 100 to 300. If they do not meet, right ends up at or left of left, and
		// nothing is cleared.
		area.left = std::max(area.left, m_scissor.left);
		area.top = std::max(area.top, m_scissor.top);
		area.right = std::min(area.right, m_scissor.right);
		area.bottom = std::min(area.bottom, m_scissor.bottom);
	}
	if (area.right <= area.left || area.bottom <= area.top)
		return;
	GLbitfield buffers = 0;
	if ((flags & kClearTarget) != 0)
	{
		// glClear obeys the write masks, so all four channels are opened on each target in use,
		// whatever mask the last draw had.
		for (uint32_t index = 0; index < kGlRenderTargetCount; ++index)
		{
			if ((m_drawBuffers & 1u << index) != 0)
				m_cache.ColorMask(index, 0xF);
		}
		m_cache.ClearColor(color);
		buffers |= GL_COLOR_BUFFER_BIT;
	}
	// Read from what ApplyFramebuffer attached rather than from the handle, so a released depth
	// surface counts as none.
	const GlAttachment& depth = m_attached[kGlRenderTargetCount];
	const bool hasDepth = depth.renderbuffer != 0 || depth.texture != 0;
	if ((flags & kClearZBuffer) != 0 && hasDepth)
	{
		m_cache.DepthMask(true);
		m_cache.ClearDepth(z);
		buffers |= GL_DEPTH_BUFFER_BIT;
	}
	if ((flags & kClearStencil) != 0 && hasDepth && depth.stencil)
	{
		// The stencil write mask limits glClear too, so its low eight bits are opened first.
		m_cache.StencilWriteMask(0xFF);
		m_cache.ClearStencil(static_cast<GLint>(stencil));
		buffers |= GL_STENCIL_BUFFER_BIT;
	}
	if (buffers == 0)
		return;
	if ((flags & kClearTarget) != 0)
		NoteBackBufferClear(area, color);
	// glClear ignores the viewport but obeys the scissor, so the area is applied as a scissor
	// rectangle.
	m_cache.Enable(GlCap::ScissorTest, true);
	m_cache.Scissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
	glClear(buffers);
	// The next draw puts back the masks and the scissor the caller set.
	m_dirty |= kDirtyScissorTest | kDirtyScissorRect | kDirtyColorMask | kDirtyDepth | kDirtyStencil;
}

// Remembers whether the back buffer holds one plain colour. On an 800 x 600 back buffer a clear of
// 0, 0, 800, 600 sets the flag, while one of 0, 0, 800, 300 takes it away. When the back buffer is
// not among the targets, what was noted before stands.
void CGlGraphicsDevice::NoteBackBufferClear(const Rect& area, uint32_t color)
{
	for (uint32_t index = 0; index < kGlRenderTargetCount; ++index)
	{
		if (m_renderTargets[index] != m_backBuffer)
			continue;
		const GlSurface* back = m_surfacePool.Find(m_backBuffer.value);
		m_backBufferSolid = back != nullptr && (m_drawBuffers & 1u << index) != 0 && area.left <= 0 && area.top <= 0 &&
		                    area.right >= static_cast<int32_t>(back->desc.width) &&
		                    area.bottom >= static_cast<int32_t>(back->desc.height);
		m_backBufferColor = color;
		return;
	}
}

// Copies through two framebuffers of its own, so the attachments of the drawing framebuffer stay
// as m_attached records them. A null rectangle means the whole surface.
void CGlGraphicsDevice::StretchRect(SurfaceHandle sourceHandle, const Rect* sourceRect, SurfaceHandle destHandle,
                                    const Rect* destRect, bool linear)
{
	// Dropped before any check, so even a refused copy gives up the plain-colour note.
	m_backBufferSolid = false;
	const GlSurface* source = FindSurface(sourceHandle, "StretchRect");
	const GlSurface* dest = FindSurface(destHandle, "StretchRect");
	if (source == nullptr || dest == nullptr)
		return;
	const Rect from = sourceRect != nullptr ? *sourceRect : Whole(*source);
	const Rect to = destRect != nullptr ? *destRect : Whole(*dest);
	const bool depth = source->format->depth;
	// The first rule broken gives the reason. The last one matters to OpenGL itself:
	// glBlitFramebuffer rejects a multisampled source whose two rectangles differ in size.
	const char* refusal = nullptr;
	if (source == dest)
		refusal = "a surface onto itself";
	else if (depth != dest->format->depth)
		refusal = "a colour surface and a depth surface";
	else if (!Inside(from, *source) || !Inside(to, *dest))
		refusal = "a rectangle outside its surface";
	else if (!depth && !dest->format->colourTarget)
		refusal = "a destination that cannot be drawn to";
	else if ((depth || source->desc.multiSampleType >= 2) &&
	         (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top))
		refusal = "depth or a multisampled surface copied with scaling";
	if (refusal != nullptr)
	{
		Say("gl.stretchrect.refused", "StretchRect: %s", refusal);
		return;
	}
	// Stencil travels along only when both formats have it; otherwise only depth is attached and
	// copied.
	const GLenum point = depth ? DepthPoint(source->format->stencil && dest->format->stencil) : GL_COLOR_ATTACHMENT0;
	GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
	if (depth && source->format->stencil && dest->format->stencil)
		mask |= GL_STENCIL_BUFFER_BIT;
	// A blit is clipped by the scissor, so the test goes off here and the dirty bit has the next
	// draw restore it.
	m_cache.Enable(GlCap::ScissorTest, false);
	m_dirty |= kDirtyScissorTest;
	m_cache.BindReadFramebuffer(m_readFramebuffer);
	Attach(GL_READ_FRAMEBUFFER, point, AttachmentOf(*source));
	m_cache.BindDrawFramebuffer(m_copyFramebuffer);
	Attach(GL_DRAW_FRAMEBUFFER, point, AttachmentOf(*dest));
	// OpenGL allows linear filtering for colour only; a depth or stencil blit must use GL_NEAREST.
	glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom, mask,
	                  !depth && linear ? GL_LINEAR : GL_NEAREST);
	// Nothing stays attached between copies. Deleting an object detaches it only from framebuffers
	// bound at that moment, and the next copy may use another attachment point.
	Attach(GL_READ_FRAMEBUFFER, point, GlAttachment{});
	Attach(GL_DRAW_FRAMEBUFFER, point, GlAttachment{});
}

// Fills `rgba` with tightly packed r, g, b, a rows, top row first; a 64 x 32 rectangle needs 8192
// bytes. Depth surfaces, bad rectangles and short buffers give false before OpenGL is called.
bool CGlGraphicsDevice::ReadSurface(const GlSurface& surface, const Rect& rect, std::span<uint8_t> rgba, bool opaque)
{
	const size_t width = static_cast<size_t>(rect.right - rect.left);
	const size_t height = static_cast<size_t>(rect.bottom - rect.top);
	// Inside runs before the size test, so a reversed rectangle, whose width or height would wrap
	// as size_t, is turned away first.
	if (surface.format->depth || !Inside(rect, surface) || rgba.size() < width * height * 4)
		return false;
	if (surface.texture != 0 && surface.format->blockBytes != 0)
	{
		// A DXT level cannot be attached to a framebuffer: it is decoded.
		const GlTexture* texture = m_texturePool.Find(surface.texture);
		// Textures decoded on the CPU are stored as RGBA8 in OpenGL, so they can take the
		// framebuffer path below.
		if (texture != nullptr && !texture->cpuDecode)
			return ReadCompressedLevel(*texture, surface, rect, rgba);
	}
	// Older errors are drained so that the check after the read speaks for this read alone.
	while (glGetError() != GL_NO_ERROR)
	{
	}
	m_cache.BindReadFramebuffer(m_readFramebuffer);
	GLuint resolved = 0;
	// glReadPixels fails on a multisampled framebuffer, hence the single-sampled copy.
	if (surface.desc.multiSampleType >= 2)
	{
		// A multisampled surface is read through a resolve of its own.
		glGenRenderbuffers(1, &resolved);
		glBindRenderbuffer(GL_RENDERBUFFER, resolved);
		glRenderbufferStorage(GL_RENDERBUFFER, surface.format->internal, static_cast<GLsizei>(surface.desc.width),
		                      static_cast<GLsizei>(surface.desc.height));
		glBindRenderbuffer(GL_RENDERBUFFER, 0);
		Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, AttachmentOf(surface));
		m_cache.BindDrawFramebuffer(m_copyFramebuffer);
		GlAttachment target;
		target.renderbuffer = resolved;
		Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target);
		// The scissor would cut the resolve down to the drawing area.
		m_cache.Enable(GlCap::ScissorTest, false);
		m_dirty |= kDirtyScissorTest;
		const auto w = static_cast<GLint>(surface.desc.width);
		const auto h = static_cast<GLint>(surface.desc.height);
		glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
		Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GlAttachment{});
		// From here the read framebuffer shows the resolved copy, so both paths share the
		// glReadPixels below.
		Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target);
	}
	else
		Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, AttachmentOf(surface));
	// Row 0 of a surface is its top row, so OpenGL's rows come top first.
	glReadPixels(rect.left, rect.top, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
	             GL_UNSIGNED_BYTE, rgba.data());
	Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GlAttachment{});
	if (resolved != 0)
		glDeleteRenderbuffers(1, &resolved);
	if (glGetError() != GL_NO_ERROR)
		return false;
	// A texture swizzle works only when sampling, not in glReadPixels. Formats whose alpha is
	// swizzled to one therefore get 255 written here, as they do when the caller asks for opaque
	// pixels.
	if (opaque || surface.format->swizzle[3] == GL_ONE)
	{
		for (size_t pixel = 0; pixel < width * height; ++pixel)
			rgba[pixel * 4 + 3] = 255;
	}
	return true;
}

bool CGlGraphicsDevice::ReadPixels(SurfaceHandle handle, const Rect& rect, std::span<uint8_t> rgba)
{
	if (!m_swapChain->MakeCurrent())
		return false;
	const GlSurface* surface = FindSurface(handle, "ReadPixels");
	return surface != nullptr && ReadSurface(*surface, rect, rgba, false);
}

// The front image has no surface in the pool, so a temporary one is made from the back buffer's
// description and pointed at the front texture. Zero samples send it down the direct read path.
bool CGlGraphicsDevice::ReadFrontBuffer(const Rect& rect, std::span<uint8_t> rgba)
{
	const GlSurface* back = FindSurface(m_backBuffer);
	if (back == nullptr)
		return false;
	GlSurface front = *back;
	front.renderbuffer = 0;
	front.textureId = m_frontTexture;
	front.textureTarget = GL_TEXTURE_2D;
	front.level = 0;
	front.desc.multiSampleType = 0;
	// Mesa's threaded software rasteriser can still be writing the front
	// image (the present's clear or draw into its framebuffer) when it is
	// read through another framebuffer: every command ends first.
	glFinish();
	return ReadSurface(front, rect, rgba, false);
}

} // namespace Host
