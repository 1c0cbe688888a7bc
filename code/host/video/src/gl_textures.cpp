// Textures (2D, cube, volume), their levels as surfaces, locks and uploads
// (DXT through the driver's S3TC or decoded on the CPU), render-target and
// depth-stencil surfaces of their own.
#include <algorithm>
#include <cstring>

#include "gl_graphics_device.h"
#include "host/dxt_blocks.h"

namespace Host
{

namespace
{

// glGetError hands out one recorded error per call, so it is asked until none is left. A later
// check then covers only the calls made in between.
void ClearErrors()
{
	while (glGetError() != GL_NO_ERROR)
	{
	}
}

// OpenGL numbers the six cube faces in a row from positive X, so face 3 is negative Y. Other kinds
// of texture ignore the face.
GLenum FaceTarget(const GlTexture& texture, uint32_t face)
{
	return texture.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : texture.target;
}

// The DXT format of a table row's DXT kind (1, 3 or 5).
uint32_t DxtFormat(int dxt) { return dxt == 1 ? kFormatDXT1 : (dxt == 3 ? kFormatDXT3 : kFormatDXT5); }

} // namespace

// Returns null after reporting a handle the pool does not know; `call` names the device method in
// the message.
GlTexture* CGlGraphicsDevice::FindTexture(TextureHandle handle, const char* call)
{
	GlTexture* texture = m_texturePool.Find(handle.value);
	if (texture == nullptr)
		Say("gl.handle.texture", "%s: a released or unknown texture", call);
	return texture;
}

GlSurface* CGlGraphicsDevice::FindSurface(SurfaceHandle handle, const char* call)
{
	GlSurface* surface = m_surfacePool.Find(handle.value);
	if (surface == nullptr)
		Say("gl.handle.surface", "%s: a released or unknown surface", call);
	return surface;
}

// Reports nothing, for callers such as ApplyFramebuffer where an empty handle is ordinary.
const GlSurface* CGlGraphicsDevice::FindSurface(SurfaceHandle handle) const { return m_surfacePool.Find(handle.value); }

// Gives every level of every face its storage, without contents except for compressed levels. The
// texture's id, target, faces, levels and cpuDecode must be set before the call. False means
// OpenGL raised an error, and the caller then deletes the texture.
bool CGlGraphicsDevice::AllocateLevels(GlTexture& texture)
{
	const GlFormat& format = *texture.format;
	const TextureDesc& desc = texture.desc;
	m_cache.BindTexture(kGlScratchUnit, texture.target, texture.id);
	ClearErrors();
	for (uint32_t face = 0; face < texture.faces; ++face)
	{
		for (uint32_t level = 0; level < texture.levels; ++level)
		{
			const auto width = static_cast<GLsizei>(LevelSize(desc.width, level));
			const auto height = static_cast<GLsizei>(LevelSize(desc.height, level));
			const GLenum target = FaceTarget(texture, face);
			if (texture.target == GL_TEXTURE_3D)
			{
				const auto depth = static_cast<GLsizei>(LevelSize(desc.depth, level));
				// Volume DXT always has cpuDecode set, so the other branch of this test sees
				// uncompressed formats only.
				if (texture.cpuDecode)
					glTexImage3D(target, static_cast<GLint>(level), GL_RGBA8, width, height, depth, 0, GL_RGBA,
					             GL_UNSIGNED_BYTE, nullptr);
				else
					glTexImage3D(target, static_cast<GLint>(level), static_cast<GLint>(format.internal), width, height,
					             depth, 0, format.upload, format.type, nullptr);
			}
			else if (texture.cpuDecode)
				glTexImage2D(target, static_cast<GLint>(level), GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
				             nullptr);
			else if (format.blockBytes != 0)
			{
				// Compressed levels take their bytes at once; they start as
				// zeros (transparent black).
				const std::vector<uint8_t> zeros(static_cast<size_t>(RowPitch(format, LevelSize(desc.width, level))) *
				                                 RowCount(format, LevelSize(desc.height, level)));
				glCompressedTexImage2D(target, static_cast<GLint>(level), format.internal, width, height, 0,
				                       static_cast<GLsizei>(zeros.size()), zeros.data());
			}
			else
				glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(format.internal), width, height, 0,
				             format.upload, format.type, nullptr);
		}
	}
	glTexParameteri(texture.target, GL_TEXTURE_BASE_LEVEL, 0);
	// The default maximum level is far above a short chain and would leave the texture incomplete
	// for mipmapped sampling. Three levels give a maximum of 2; levels is at least 1, since
	// CreateTexture replaces 0 with the full chain.
	glTexParameteri(texture.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.levels - 1));
	// Decoded DXT is already in r, g, b, a order and needs no swizzle.
	if (!texture.cpuDecode)
		glTexParameteriv(texture.target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
	return glGetError() == GL_NO_ERROR;
}

// Checks the description, makes the OpenGL texture and only then adds it to the pool, so a failure
// leaves nothing behind. The new texture starts with one reference.
TextureHandle CGlGraphicsDevice::CreateTexture(const TextureDesc& desc)
{
	if (m_texturePool.Full())
	{
		Say("gl.pool.full", "CreateTexture: too many resources of this kind");
		return {};
	}
	const GlFormat* format = FindGlFormat(desc.format);
	// The first rule broken gives the reason. The format test has to come first, since later ones
	// read through `format`.
	const char* refusal = nullptr;
	if (format == nullptr)
		refusal = "the format is not one the device keeps";
	else if (desc.width == 0 || desc.height == 0 || (desc.kind == TextureKind::Volume && desc.depth == 0))
		refusal = "a texture needs a size";
	else if (desc.kind == TextureKind::Cube && desc.width != desc.height)
		refusal = "a cube texture's faces are square";
	else if ((desc.usage & kUsageRenderTarget) != 0 && (!format->colourTarget || desc.kind == TextureKind::Volume))
		refusal = "the format cannot be a render target";
	else if ((desc.usage & kUsageDepthStencil) != 0 && (!format->depth || desc.kind != TextureKind::Texture2D))
		refusal = "a depth texture needs a depth format and two dimensions";
	else if (format->depth && (desc.usage & kUsageDepthStencil) == 0)
		refusal = "a depth format is only for depth textures";
	else if ((desc.usage & (kUsageRenderTarget | kUsageDepthStencil | kUsageDynamic)) != 0 &&
	         desc.pool != Pool::Default)
		refusal = "render-target, depth and dynamic textures live in the default pool";
	else if (desc.levels >
	         Host::FullMipChain(desc.width, desc.height, desc.kind == TextureKind::Volume ? desc.depth : 1))
		refusal = "more levels than the chain down to 1 x 1";
	if (refusal != nullptr)
	{
		Say("gl.texture.refused", "CreateTexture: %s (format %u, %u x %u)", refusal, desc.format, desc.width,
		    desc.height);
		return {};
	}
	GlTexture texture;
	texture.desc = desc;
	texture.format = format;
	texture.target = desc.kind == TextureKind::Cube
	                     ? GL_TEXTURE_CUBE_MAP
	                     : (desc.kind == TextureKind::Volume ? GL_TEXTURE_3D : GL_TEXTURE_2D);
	texture.faces = desc.kind == TextureKind::Cube ? 6 : 1;
	// Other kinds count as one slice deep, whatever depth was asked for, so the lock and upload
	// code can multiply by depth without a special case.
	const uint32_t depth = desc.kind == TextureKind::Volume ? desc.depth : 1;
	texture.desc.depth = depth;
	const uint32_t chain = Host::FullMipChain(desc.width, desc.height, depth);
	// Zero levels asks for the full chain: 256 x 256 gets 9 levels, from 256 down to 1.
	texture.levels = desc.levels == 0 ? chain : desc.levels;
	texture.desc.levels = texture.levels;
	// S3TC covers two-dimensional images only: volume DXT is decoded too.
	texture.cpuDecode = format->dxt != 0 && (!m_driverS3tc || desc.kind == TextureKind::Volume);
	// One slot per face and level, numbered face * levels + level. A cube with 9 levels has 54
	// slots, and face 2, level 3 is slot 21. Staging buffers stay empty until the first lock.
	const size_t slots = static_cast<size_t>(texture.faces) * texture.levels;
	texture.staging.resize(slots);
	texture.surfaces.assign(slots, 0);
	texture.lockFlags.assign(slots, 0);
	texture.refs = 1;
	glGenTextures(1, &texture.id);
	if (!AllocateLevels(texture))
	{
		glDeleteTextures(1, &texture.id);
		// OpenGL may hand the deleted name out again, so the cache must not go on believing that
		// it is bound.
		m_cache.ForgetTexture(texture.id);
		Say("gl.texture.failed", "CreateTexture: OpenGL refused a %u x %u texture of format %u", desc.width,
		    desc.height, desc.format);
		return {};
	}
	const bool defaultPool = desc.pool == Pool::Default;
	const uint32_t value = m_texturePool.Add(std::move(texture));
	// Balanced by the decrement in FreeTexture.
	if (defaultPool)
		++m_defaultPoolResources;
	return TextureHandle{value};
}

// Gives the description as made, not as asked: levels holds the real count even if 0 was
// requested.
TextureDesc CGlGraphicsDevice::GetTextureDesc(TextureHandle handle) const
{
	const GlTexture* texture = m_texturePool.Find(handle.value);
	if (texture == nullptr)
	{
		Say("gl.handle.texture", "GetTextureDesc: a released or unknown texture");
		return {};
	}
	return texture->desc;
}

// Makes the surface of a level on first request and hands out the same handle afterwards. Each
// successful call adds a reference to the texture, not to the surface, so the texture lives as
// long as its levels are held.
SurfaceHandle CGlGraphicsDevice::GetSurfaceLevel(TextureHandle handle, uint32_t level, CubeFace face)
{
	GlTexture* texture = FindTexture(handle, "GetSurfaceLevel");
	if (texture == nullptr)
		return {};
	const auto faceIndex = static_cast<uint32_t>(face);
	// A level of a volume is a stack of slices and has no single surface.
	if (level >= texture->levels || faceIndex >= texture->faces || texture->target == GL_TEXTURE_3D)
	{
		Say("gl.surfacelevel.range", "GetSurfaceLevel: level %u, face %u is not a surface of the texture", level,
		    faceIndex);
		return {};
	}
	const uint32_t slot = faceIndex * texture->levels + level;
	// Slot 0 means no surface was made yet.
	if (m_surfacePool.Find(texture->surfaces[slot]) != nullptr)
	{
		++texture->refs;
		return SurfaceHandle{texture->surfaces[slot]};
	}
	if (m_surfacePool.Full())
	{
		Say("gl.pool.full", "GetSurfaceLevel: too many resources of this kind");
		return {};
	}
	GlSurface surface;
	surface.desc.width = LevelSize(texture->desc.width, level);
	surface.desc.height = LevelSize(texture->desc.height, level);
	surface.desc.format = texture->desc.format;
	surface.desc.usage = texture->desc.usage;
	surface.format = texture->format;
	// The pool value leads back to the texture for compressed reads, while the OpenGL name, target
	// and level are what AttachmentOf uses. The renderbuffer is not set, which marks the surface
	// as part of a texture.
	surface.texture = handle.value;
	surface.textureId = texture->id;
	surface.textureTarget = FaceTarget(*texture, faceIndex);
	surface.level = level;
	surface.slot = slot;
	const uint32_t value = m_surfacePool.Add(std::move(surface));
	// No reference is taken when the pool could not add the surface.
	if (value == 0)
		return {};
	// The level's reference is its texture's.
	++texture->refs;
	texture->surfaces[slot] = value;
	return SurfaceHandle{value};
}

// Hands out memory of a CPU-side copy; OpenGL sees the bytes only when UnlockRect uploads them. A
// level takes one lock at a time, even for rectangles that do not overlap.
LockedRect CGlGraphicsDevice::LockRect(TextureHandle handle, uint32_t level, CubeFace face, const Rect* rect,
                                       uint32_t flags)
{
	GlTexture* texture = FindTexture(handle, "LockRect");
	if (texture == nullptr)
		return {};
	const auto faceIndex = static_cast<uint32_t>(face);
	if (level >= texture->levels || faceIndex >= texture->faces)
	{
		Say("gl.lockrect.range", "LockRect: level %u, face %u is not in the texture", level, faceIndex);
		return {};
	}
	if ((texture->desc.usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0)
	{
		Say("gl.lockrect.target", "LockRect: render-target and depth textures cannot be locked");
		return {};
	}
	const uint32_t slot = faceIndex * texture->levels + level;
	if (texture->lockFlags[slot] != 0)
	{
		Say("gl.lockrect.twice", "LockRect: the level is locked already");
		return {};
	}
	const GlFormat& format = *texture->format;
	const uint32_t width = LevelSize(texture->desc.width, level);
	const uint32_t height = LevelSize(texture->desc.height, level);
	const uint32_t depth = LevelSize(texture->desc.depth, level);
	// For DXT a row here is a row of 4 x 4 blocks: a level 64 wide with 8-byte blocks has a pitch
	// of 16 * 8 = 128.
	const uint32_t pitch = RowPitch(format, width);
	const uint32_t slicePitch = pitch * RowCount(format, height);
	std::vector<uint8_t>& staging = texture->staging[slot];
	// Bytes kept from an earlier lock are handed out again. Otherwise the buffer starts as zeros,
	// not as the level's present contents.
	if (staging.empty())
		staging.assign(static_cast<size_t>(slicePitch) * depth, 0);
	size_t offset = 0;
	if (rect != nullptr)
	{
		// The returned pointer can only point at the start of a block, so left and top must be
		// multiples of 4 for DXT.
		const uint32_t align = format.blockBytes != 0 ? 4 : 1;
		const bool inside = rect->left >= 0 && rect->top >= 0 && rect->right > rect->left && rect->bottom > rect->top &&
		                    static_cast<uint32_t>(rect->right) <= width &&
		                    static_cast<uint32_t>(rect->bottom) <= height;
		if (!inside || rect->left % align != 0 || rect->top % align != 0)
		{
			Say("gl.lockrect.rect", "LockRect: the rectangle is outside the level or off the block grid");
			return {};
		}
		const auto left = static_cast<uint32_t>(rect->left);
		const auto top = static_cast<uint32_t>(rect->top);
		// With 8-byte blocks and a pitch of 128, left 8 and top 4 give 1 * 128 + 2 * 8 = 144.
		offset = format.blockBytes != 0
		             ? static_cast<size_t>(top / 4) * pitch + static_cast<size_t>(left / 4) * format.blockBytes
		             : static_cast<size_t>(top) * pitch + static_cast<size_t>(left) * format.bytesPerPixel;
	}
	// The top bit marks the slot as locked even when the caller passes no flags, since zero means
	// unlocked.
	texture->lockFlags[slot] = flags | 0x80000000u;
	// The pitches are those of the whole level, also when only a rectangle is locked.
	return LockedRect{staging.data() + offset, pitch, slicePitch};
}

// Ends the lock and uploads the whole level, also after a lock of a rectangle. A read-only lock
// uploads nothing and its staging bytes stay.
void CGlGraphicsDevice::UnlockRect(TextureHandle handle, uint32_t level, CubeFace face)
{
	GlTexture* texture = FindTexture(handle, "UnlockRect");
	if (texture == nullptr)
		return;
	const auto faceIndex = static_cast<uint32_t>(face);
	const uint32_t slot = faceIndex * texture->levels + level;
	// The range tests come first, so lockFlags is not indexed with a slot from a bad level or
	// face.
	if (level >= texture->levels || faceIndex >= texture->faces || texture->lockFlags[slot] == 0)
	{
		Say("gl.unlockrect.unlocked", "UnlockRect: level %u, face %u is not locked", level, faceIndex);
		return;
	}
	const uint32_t flags = texture->lockFlags[slot];
	texture->lockFlags[slot] = 0;
	if ((flags & kLockReadOnly) == 0)
		UploadLevel(*texture, faceIndex, level);
}

// Sends the staging copy of one level to OpenGL in full. The buffer must hold the whole level, as
// LockRect leaves it.
void CGlGraphicsDevice::UploadLevel(GlTexture& texture, uint32_t face, uint32_t level)
{
	const GlFormat& format = *texture.format;
	const uint32_t slot = face * texture.levels + level;
	const std::vector<uint8_t>& staging = texture.staging[slot];
	const auto width = static_cast<GLsizei>(LevelSize(texture.desc.width, level));
	const auto height = static_cast<GLsizei>(LevelSize(texture.desc.height, level));
	const auto depth = static_cast<GLsizei>(LevelSize(texture.desc.depth, level));
	const GLenum target = FaceTarget(texture, face);
	m_cache.BindTexture(kGlScratchUnit, texture.target, texture.id);
	const auto gllevel = static_cast<GLint>(level);
	if (texture.cpuDecode)
	{
		// Each slice of blocks decoded to r, g, b, a bytes.
		const size_t slice = static_cast<size_t>(RowPitch(format, static_cast<uint32_t>(width))) *
		                     RowCount(format, static_cast<uint32_t>(height));
		// Four bytes per texel over all slices: 8 x 8 x 2 needs 512 bytes.
		std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4 *
		                          static_cast<size_t>(depth));
		// Each slice is compressed as an image of its own, so it is decoded separately from its
		// own offset.
		for (GLsizei z = 0; z < depth; ++z)
		{
			DecodeDxtImage(DxtFormat(format.dxt), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
			               staging.data() + static_cast<size_t>(z) * slice,
			               rgba.data() + static_cast<size_t>(z) * static_cast<size_t>(width) * height * 4);
		}
		// Without S3TC in the driver, 2D and cube textures come this way too, not only volumes.
		if (texture.target == GL_TEXTURE_3D)
			glTexSubImage3D(target, gllevel, 0, 0, 0, width, height, depth, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
		else
			glTexSubImage2D(target, gllevel, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
	}
	else if (format.blockBytes != 0)
		glCompressedTexSubImage2D(target, gllevel, 0, 0, width, height, format.internal,
		                          static_cast<GLsizei>(staging.size()), staging.data());
	else if (texture.target == GL_TEXTURE_3D)
		glTexSubImage3D(target, gllevel, 0, 0, 0, width, height, depth, format.upload, format.type, staging.data());
	else
		glTexSubImage2D(target, gllevel, 0, 0, width, height, format.upload, format.type, staging.data());
	// Managed textures keep their bytes for the next lock; the others need
	// not.
	if (texture.desc.pool != Pool::Managed)
		texture.staging[slot] = {};
}

// glGetCompressedTexImage returns a whole level only, so all of it is fetched and decoded before
// the rectangle is cut out. ReadSurface has already checked the rectangle and the size of `rgba`.
bool CGlGraphicsDevice::ReadCompressedLevel(const GlTexture& texture, const GlSurface& surface, const Rect& rect,
                                            std::span<uint8_t> rgba)
{
	const GlFormat& format = *texture.format;
	const uint32_t width = surface.desc.width;
	const uint32_t height = surface.desc.height;
	std::vector<uint8_t> blocks(static_cast<size_t>(RowPitch(format, width)) * RowCount(format, height));
	m_cache.BindTexture(kGlScratchUnit, texture.target, texture.id);
	ClearErrors();
	glGetCompressedTexImage(surface.textureTarget, static_cast<GLint>(surface.level), blocks.data());
	if (glGetError() != GL_NO_ERROR)
		return false;
	std::vector<uint8_t> decoded(static_cast<size_t>(width) * height * 4);
	DecodeDxtImage(DxtFormat(format.dxt), width, height, blocks.data(), decoded.data());
	// The output is packed to the rectangle's width. With left 4 and right 12 a row is 32 bytes,
	// and row 5 of a level 64 wide is read from byte (5 * 64 + 4) * 4 = 1296.
	const auto rowBytes = static_cast<size_t>(rect.right - rect.left) * 4;
	for (int32_t y = rect.top; y < rect.bottom; ++y)
	{
		std::memcpy(rgba.data() + static_cast<size_t>(y - rect.top) * rowBytes,
		            decoded.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(rect.left)) * 4, rowBytes);
	}
	return true;
}

// Frees the texture whatever its reference count; `value` must still be in the pool. It leaves the
// stages first, then its surfaces go, then the OpenGL object and last the pool entry.
void CGlGraphicsDevice::FreeTexture(uint32_t value)
{
	GlTexture* texture = m_texturePool.Find(value);
	for (uint32_t stage = 0; stage < kGlStageCount; ++stage)
	{
		if (m_textures[stage].value == value)
		{
			m_textures[stage] = {};
			m_boundTargets[stage] = 0;
		}
	}
	// Its levels go with it.
	for (const uint32_t surface : texture->surfaces)
	{
		// Done while the OpenGL texture still exists, because FreeSurface detaches the level from
		// the framebuffer.
		if (surface != 0)
			FreeSurface(surface);
	}
	glDeleteTextures(1, &texture->id);
	m_cache.ForgetTexture(texture->id);
	if (texture->desc.pool == Pool::Default)
		--m_defaultPoolResources;
	// Comes last, since `texture` points into the pool.
	m_texturePool.Remove(value);
}

// Makes a surface backed by a renderbuffer. One owned by the device starts with no references and
// is not counted among the default pool's resources; one made for the caller has one reference and
// is counted.
SurfaceHandle CGlGraphicsDevice::AddRenderbufferSurface(const SurfaceDesc& desc, const GlFormat& format,
                                                        bool deviceOwned, const char* call)
{
	if (m_surfacePool.Full())
	{
		Say("gl.pool.full", "%s: too many resources of this kind", call);
		return {};
	}
	GlSurface surface;
	surface.desc = desc;
	surface.format = &format;
	surface.refs = deviceOwned ? 0 : 1;
	surface.deviceOwned = deviceOwned;
	surface.defaultPool = !deviceOwned;
	// Types 2 to 16 are taken as the sample count, and anything else means no multisampling: 4
	// stays 4, while 1 and 20 both become 0.
	const GLsizei samples =
	    desc.multiSampleType >= 2 && desc.multiSampleType <= 16 ? static_cast<GLsizei>(desc.multiSampleType) : 0;
	// The type really used is stored, because StretchRect and ReadSurface decide from it whether
	// the surface is multisampled.
	surface.desc.multiSampleType = static_cast<uint32_t>(samples);
	ClearErrors();
	glGenRenderbuffers(1, &surface.renderbuffer);
	glBindRenderbuffer(GL_RENDERBUFFER, surface.renderbuffer);
	// With 0 samples this makes ordinary single-sampled storage, so one call serves both cases.
	glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format.internal, static_cast<GLsizei>(desc.width),
	                                 static_cast<GLsizei>(desc.height));
	glBindRenderbuffer(GL_RENDERBUFFER, 0);
	// A sample count the driver does not support for the format ends here as well.
	if (glGetError() != GL_NO_ERROR)
	{
		glDeleteRenderbuffers(1, &surface.renderbuffer);
		Say("gl.surface.failed", "%s: OpenGL refused a %u x %u surface of format %u", call, desc.width, desc.height,
		    desc.format);
		return {};
	}
	const uint32_t value = m_surfacePool.Add(std::move(surface));
	// A surface the pool did not take is not counted, so FreeSurface's decrement stays in balance.
	if (value != 0 && !deviceOwned)
		++m_defaultPoolResources;
	return SurfaceHandle{value};
}

SurfaceHandle CGlGraphicsDevice::CreateRenderTarget(const SurfaceDesc& desc)
{
	const GlFormat* format = FindGlFormat(desc.format);
	if (format == nullptr || !format->colourTarget || desc.width == 0 || desc.height == 0)
	{
		Say("gl.rendertarget.refused", "CreateRenderTarget: format %u, %u x %u cannot be a render target", desc.format,
		    desc.width, desc.height);
		return {};
	}
	SurfaceDesc made = desc;
	// SetRenderTarget refuses surfaces without this flag, so it is set even if the caller left it
	// out.
	made.usage |= kUsageRenderTarget;
	return AddRenderbufferSurface(made, *format, false, "CreateRenderTarget");
}

SurfaceHandle CGlGraphicsDevice::CreateDepthStencilSurface(const SurfaceDesc& desc, bool discard)
{
	// Whether the contents are discarded after a present changes nothing
	// here: OpenGL keeps them either way.
	static_cast<void>(discard);
	// An unknown format comes back as null, so that is tested before its depth flag is read.
	const GlFormat* format = FindGlFormat(desc.format);
	if (format == nullptr || !format->depth || desc.width == 0 || desc.height == 0)
	{
		Say("gl.depthsurface.refused", "CreateDepthStencilSurface: format %u, %u x %u is not a depth surface",
		    desc.format, desc.width, desc.height);
		return {};
	}
	SurfaceDesc made = desc;
	made.usage |= kUsageDepthStencil;
	return AddRenderbufferSurface(made, *format, false, "CreateDepthStencilSurface");
}

// The multisample type of a surface made here is the one in use, which may be 0 where another was
// asked for.
SurfaceDesc CGlGraphicsDevice::GetSurfaceDesc(SurfaceHandle handle) const
{
	const GlSurface* surface = m_surfacePool.Find(handle.value);
	if (surface == nullptr)
	{
		Say("gl.handle.surface", "GetSurfaceDesc: a released or unknown surface");
		return {};
	}
	return surface->desc;
}

// Adds a reference on the caller's behalf when the back buffer exists; otherwise the handle is
// returned as it stands.
SurfaceHandle CGlGraphicsDevice::GetBackBuffer()
{
	if (GlSurface* back = m_surfacePool.Find(m_backBuffer.value))
		++back->refs;
	return m_backBuffer;
}

// Frees the surface whatever its reference count; `value` must still be in the pool. Unsetting
// target 0 this way makes Clear fail until another target is set.
void CGlGraphicsDevice::FreeSurface(uint32_t value)
{
	GlSurface* surface = m_surfacePool.Find(value);
	for (SurfaceHandle& target : m_renderTargets)
	{
		if (target.value == value)
		{
			target = {};
			m_framebufferDirty = true;
		}
	}
	// As in SetDepthStencilSurface, a change of depth buffer also means working out the depth bias
	// again.
	if (m_depthSurface.value == value)
	{
		m_depthSurface = {};
		m_framebufferDirty = true;
		m_dirty |= kDirtyDepthBias;
	}
	// Comes before the deletion below, while the name still belongs to this surface.
	DetachSurface(*surface);
	// A texture's level has no renderbuffer; its storage goes when FreeTexture deletes the
	// texture.
	if (surface->renderbuffer != 0)
		glDeleteRenderbuffers(1, &surface->renderbuffer);
	if (surface->defaultPool)
		--m_defaultPoolResources;
	m_surfacePool.Remove(value);
}

} // namespace Host
