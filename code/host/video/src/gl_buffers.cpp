// Vertex and index buffers and the streaming ring of user-pointer draws.
//
// Each buffer keeps a copy of its bytes, which is what Lock hands out. Its
// storage in OpenGL is made from the copy at its first unlock or draw (a
// buffer made early and first used frames later costs the driver's zero-filled
// allocation nothing before then); after that Unlock sends the locked range:
// with Discard into another of the buffer's storages, one whose draws are done
// (earlier draws keep reading the old one; a dynamic buffer gets a spare with
// its storage, and more are made only when every one is still read), with
// NoOverwrite it is written without waiting for draws in flight, otherwise as
// an ordinary update. The rings
// (user-pointer vertices, constant files) are buffers written front to back
// without waiting: mapped persistently where the driver can (fences keep a
// lap's writes off what draws in flight read), else orphaned when full.
#include <algorithm>
#include <cstring>

#include "gl_graphics_device.h"

namespace Host
{

namespace
{

GLenum TargetOf(const GlRing& ring)
{
	switch (ring.target)
	{
	case GlBufferTarget::Array:
		return GL_ARRAY_BUFFER;
	case GlBufferTarget::Uniform:
		return GL_UNIFORM_BUFFER;
	default:
		return GL_COPY_WRITE_BUFFER;
	}
}

} // namespace

uint32_t CGlGraphicsDevice::CreateBuffer(uint32_t length, uint32_t usage, Pool pool, bool index)
{
	const char* call = index ? "CreateIndexBuffer" : "CreateVertexBuffer";
	if (length == 0)
	{
		Say("gl.buffer.empty", "%s: a buffer needs a length", call);
		return 0;
	}
	if ((usage & kUsageDynamic) != 0 && pool != Pool::Default)
	{
		Say("gl.buffer.dynamic", "%s: dynamic buffers live in the default pool", call);
		return 0;
	}
	if ((index ? m_indexBufferPool : m_vertexBufferPool).Full())
	{
		Say("gl.pool.full", "%s: too many resources of this kind", call);
		return 0;
	}
	GlBuffer buffer;
	buffer.length = length;
	buffer.usage = usage;
	buffer.pool = pool;
	buffer.refs = 1;
	buffer.copy.reset(static_cast<uint8_t*>(std::calloc(length, 1)));
	if (buffer.copy == nullptr)
	{
		Say("gl.buffer.memory", "%s: no memory for a buffer of %u bytes", call, length);
		return 0;
	}
	// The name only: the storage comes with the first unlock or draw (StoreBuffer).
	glGenBuffers(1, &buffer.id);
	const uint32_t value = (index ? m_indexBufferPool : m_vertexBufferPool).Add(std::move(buffer));
	if (pool == Pool::Default && value != 0)
		++m_defaultPoolResources;
	return value;
}

GLuint CGlGraphicsDevice::MakeBufferStorage(uint32_t length)
{
	GLuint id = 0;
	glGenBuffers(1, &id);
	m_cache.BindBuffer(GlBufferTarget::CopyWrite, id);
	glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, GL_DYNAMIC_DRAW);
	return id;
}

bool CGlGraphicsDevice::StoreBuffer(GlBuffer& buffer)
{
	if (buffer.stored)
		return true;
	while (glGetError() != GL_NO_ERROR)
	{
	}
	const bool dynamic = (buffer.usage & kUsageDynamic) != 0;
	m_cache.BindBuffer(GlBufferTarget::CopyWrite, buffer.id);
	glBufferData(GL_COPY_WRITE_BUFFER, buffer.length, buffer.copy.get(), dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
	if (glGetError() != GL_NO_ERROR)
	{
		Say("gl.buffer.failed", "OpenGL refused the storage of a buffer of %u bytes: what reads it is not drawn",
		    buffer.length);
		return false;
	}
	if (dynamic)
		buffer.spares.push_back({MakeBufferStorage(buffer.length), nullptr});
	buffer.stored = true;
	return true;
}

void CGlGraphicsDevice::TakeSpareStorage(GlBuffer& buffer)
{
	GLuint next = 0;
	for (auto spare = buffer.spares.begin(); spare != buffer.spares.end(); ++spare)
	{
		if (spare->fence != nullptr)
		{
			const GLenum status = glClientWaitSync(spare->fence, 0, 0);
			if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED)
				continue;
			glDeleteSync(spare->fence);
		}
		next = spare->id;
		buffer.spares.erase(spare);
		break;
	}
	if (next == 0)
		next = MakeBufferStorage(buffer.length);
	// The storage left is read by draws issued until now.
	buffer.spares.push_back({buffer.id, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
	buffer.id = next;
}

VertexBufferHandle CGlGraphicsDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool)
{
	return VertexBufferHandle{CreateBuffer(length, usage, pool, false)};
}

IndexBufferHandle CGlGraphicsDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool)
{
	return IndexBufferHandle{CreateBuffer(length, usage, pool, true)};
}

uint8_t* CGlGraphicsDevice::LockBuffer(GlBuffer* buffer, uint32_t offset, uint32_t length, uint32_t flags,
                                       const char* call)
{
	if (buffer == nullptr)
	{
		Say("gl.handle.buffer", "%s: a released or unknown buffer", call);
		return nullptr;
	}
	if ((flags & kLockDiscard) != 0 && (buffer->usage & kUsageDynamic) == 0)
	{
		Say("gl.lock.discard", "%s: only dynamic buffers can be locked with Discard", call);
		return nullptr;
	}
	if (buffer->locked)
	{
		Say("gl.lock.twice", "%s: the buffer is locked already", call);
		return nullptr;
	}
	// Length 0 locks to the end.
	if (offset > buffer->length || (length == 0 && offset == buffer->length) || length > buffer->length - offset)
	{
		Say("gl.lock.range", "%s: %u bytes at %u do not fit a buffer of %u", call, length, offset, buffer->length);
		return nullptr;
	}
	buffer->locked = true;
	buffer->lockOffset = offset;
	buffer->lockLength = length != 0 ? length : buffer->length - offset;
	buffer->lockFlags = flags;
	return buffer->copy.get() + offset;
}

void CGlGraphicsDevice::UnlockBuffer(GlBuffer* buffer, const char* call)
{
	if (buffer == nullptr || !buffer->locked)
	{
		Say("gl.unlock.unlocked", "%s: the buffer is not locked", call);
		return;
	}
	buffer->locked = false;
	if ((buffer->lockFlags & kLockReadOnly) != 0)
		return;
	// The first write makes the storage from the whole copy, the locked bytes with it.
	if (!buffer->stored)
	{
		StoreBuffer(*buffer);
		return;
	}
	const uint8_t* bytes = buffer->copy.get() + buffer->lockOffset;
	if ((buffer->lockFlags & kLockDiscard) != 0)
		TakeSpareStorage(*buffer);
	m_cache.BindBuffer(GlBufferTarget::CopyWrite, buffer->id);
	if ((buffer->lockFlags & kLockDiscard) != 0)
		glBufferSubData(GL_COPY_WRITE_BUFFER, buffer->lockOffset, buffer->lockLength, bytes);
	else if ((buffer->lockFlags & kLockNoOverwrite) != 0)
	{
		void* mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, buffer->lockOffset, buffer->lockLength,
		                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
		if (mapped != nullptr)
		{
			std::memcpy(mapped, bytes, buffer->lockLength);
			glUnmapBuffer(GL_COPY_WRITE_BUFFER);
		}
		else
			glBufferSubData(GL_COPY_WRITE_BUFFER, buffer->lockOffset, buffer->lockLength, bytes);
	}
	else
		glBufferSubData(GL_COPY_WRITE_BUFFER, buffer->lockOffset, buffer->lockLength, bytes);
}

uint8_t* CGlGraphicsDevice::Lock(VertexBufferHandle handle, uint32_t offset, uint32_t length, uint32_t flags)
{
	return LockBuffer(m_vertexBufferPool.Find(handle.value), offset, length, flags, "Lock (vertex buffer)");
}

void CGlGraphicsDevice::Unlock(VertexBufferHandle handle)
{
	UnlockBuffer(m_vertexBufferPool.Find(handle.value), "Unlock (vertex buffer)");
}

uint8_t* CGlGraphicsDevice::Lock(IndexBufferHandle handle, uint32_t offset, uint32_t length, uint32_t flags)
{
	return LockBuffer(m_indexBufferPool.Find(handle.value), offset, length, flags, "Lock (index buffer)");
}

void CGlGraphicsDevice::Unlock(IndexBufferHandle handle)
{
	UnlockBuffer(m_indexBufferPool.Find(handle.value), "Unlock (index buffer)");
}

void CGlGraphicsDevice::FreeBuffer(GlBuffer& buffer)
{
	ForgetBufferInVertexArrays(buffer.id);
	glDeleteBuffers(1, &buffer.id);
	m_cache.ForgetBuffer(buffer.id);
	for (GlBuffer::Spare& spare : buffer.spares)
	{
		if (spare.fence != nullptr)
			glDeleteSync(spare.fence);
		ForgetBufferInVertexArrays(spare.id);
		glDeleteBuffers(1, &spare.id);
		m_cache.ForgetBuffer(spare.id);
	}
	buffer.spares.clear();
	if (buffer.pool == Pool::Default)
		--m_defaultPoolResources;
}

bool CGlGraphicsDevice::ReserveRing(GlRing& ring, uint32_t bytes)
{
	if (ring.position + bytes <= ring.size)
	{
		if (ring.mapped != nullptr)
			EnterRingRange(ring, ring.position, ring.position + bytes);
		return false;
	}
	uint32_t size = ring.size;
	while (size < bytes)
		size *= 2;
	if (m_persistentRings)
	{
		if (ring.mapped == nullptr || size != ring.size)
			MakePersistentRing(ring, size);
		ring.position = 0;
		EnterRingRange(ring, 0, bytes);
		return true;
	}
	m_cache.BindBuffer(ring.target, ring.id);
	ring.size = size;
	// Fresh storage under the same name, so what points at the ring stays
	// valid.
	glBufferData(TargetOf(ring), ring.size, nullptr, GL_STREAM_DRAW);
	ring.position = 0;
	return true;
}

void CGlGraphicsDevice::MakePersistentRing(GlRing& ring, uint32_t size)
{
	if (ring.mapped != nullptr)
	{
		// Immutable storage cannot grow: a new buffer takes the ring's place
		// (draws in flight keep the old one until they are done).
		ReleaseRing(ring);
		glGenBuffers(1, &ring.id);
	}
	m_cache.BindBuffer(ring.target, ring.id);
	constexpr GLbitfield kFlags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
	glBufferStorage(TargetOf(ring), size, nullptr, kFlags);
	ring.mapped = static_cast<uint8_t*>(glMapBufferRange(TargetOf(ring), 0, size, kFlags));
	ring.size = size;
	ring.segment = 0;
	if (ring.mapped == nullptr)
	{
		// The driver offered persistent mapping but refused it: this ring
		// goes back to fresh storage when full (a new name, as immutable
		// storage cannot be given fresh storage).
		Say("gl.ring.map", "a streaming ring of %u bytes could not be mapped persistently", size);
		glDeleteBuffers(1, &ring.id);
		ForgetBufferInVertexArrays(ring.id);
		m_cache.ForgetBuffer(ring.id);
		glGenBuffers(1, &ring.id);
		m_cache.BindBuffer(ring.target, ring.id);
		glBufferData(TargetOf(ring), size, nullptr, GL_STREAM_DRAW);
		m_persistentRings = false;
	}
}

void CGlGraphicsDevice::EnterRingRange(GlRing& ring, uint32_t begin, uint32_t end)
{
	const uint32_t segmentSize = ring.size / GlRing::kSegments;
	const uint32_t first = begin / segmentSize;
	const uint32_t last = std::min((end - 1) / segmentSize, GlRing::kSegments - 1);
	for (uint32_t segment = first; segment <= last; ++segment)
	{
		if (segment == ring.segment)
			continue;
		// Every draw that reads the segment being left is issued by now: the
		// ring is reserved for a draw before any of its bytes are written.
		GLsync& left = ring.fences[ring.segment];
		if (left != nullptr)
			glDeleteSync(left);
		left = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
		GLsync& entered = ring.fences[segment];
		if (entered != nullptr)
		{
			constexpr GLuint64 kWaitStep = 1000000000; // nanoseconds
			while (glClientWaitSync(entered, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitStep) == GL_TIMEOUT_EXPIRED)
			{
			}
			glDeleteSync(entered);
			entered = nullptr;
		}
		ring.segment = segment;
	}
}

void CGlGraphicsDevice::ReleaseRing(GlRing& ring)
{
	for (GLsync& fence : ring.fences)
	{
		if (fence != nullptr)
			glDeleteSync(fence);
		fence = nullptr;
	}
	if (ring.mapped != nullptr)
	{
		m_cache.BindBuffer(ring.target, ring.id);
		glUnmapBuffer(TargetOf(ring));
		ring.mapped = nullptr;
	}
	glDeleteBuffers(1, &ring.id);
	ForgetBufferInVertexArrays(ring.id);
	m_cache.ForgetBuffer(ring.id);
	ring.id = 0;
}

uint32_t CGlGraphicsDevice::StreamToRing(GlRing& ring, const void* data, uint32_t bytes, uint32_t align)
{
	uint32_t position = (ring.position + align - 1) / align * align;
	if (position + bytes > ring.size)
	{
		ring.position = ring.size; // nothing fits behind: fresh storage
		ReserveRing(ring, bytes);
		position = 0;
	}
	if (ring.mapped != nullptr)
	{
		EnterRingRange(ring, position, position + bytes);
		std::memcpy(ring.mapped + position, data, bytes);
		ring.position = position + bytes;
		return position;
	}
	m_cache.BindBuffer(ring.target, ring.id);
	void* mapped = glMapBufferRange(TargetOf(ring), position, bytes,
	                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
	if (mapped != nullptr)
	{
		std::memcpy(mapped, data, bytes);
		glUnmapBuffer(TargetOf(ring));
	}
	else
		glBufferSubData(TargetOf(ring), position, bytes, data);
	ring.position = position + bytes;
	return position;
}

} // namespace Host
