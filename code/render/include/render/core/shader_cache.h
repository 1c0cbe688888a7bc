// The shader caches: one for vertex and one for pixel shaders, each turning a
// shader blob (host/shader_blob.h) into one entry that every record with the
// same blob shares, and the entry into a device shader the first time it is
// drawn with.
//
// An entry is found by `HashShaderCode` of the blob. That hash is weak (the
// byte position shifted by an amount taken from the byte's value: two blobs of
// one length whose bytes differ by multiples of 24 hash alike), so the hash
// is only the bucket key: a hit is checked by size and bytes, and blobs that
// collide are chained in the bucket, each with its own entry and shader.
//
// An entry owns a copy of its blob, so the loader may free the file image it
// came from. Entries stay at their address until the caches are cleared,
// which only their destructor does; clearing releases every shader made. A
// library load never clears them (a refused reload must leave the loaded
// library's entries in place): a reload adds entries for the blobs it has not
// seen and keeps the old library's, so the caches hold every distinct blob
// loaded while they live. A shader the device refuses leaves its entry
// without one, and the next use asks again. Main thread only, like the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "host/graphics_device.h"

namespace Vyn
{

// The bucket key of a blob: h = 0; for each byte b at position i,
// h ^= i << s, with s the low five bits of (b as a signed byte) % 24.
uint32_t HashShaderCode(std::span<const uint8_t> bytecode);

struct sShaderCacheEntry
{
	bool owned = true;
	std::vector<uint8_t> bytecode; // the entry's own copy
	uint32_t size = 0;
	// The device shader, null until first use (only the cache's kind is set).
	Host::VertexShaderHandle vertexShader;
	Host::PixelShaderHandle pixelShader;
};

class CShaderCaches
{
public:
	// `device` outlives the caches.
	explicit CShaderCaches(Host::IGraphicsDevice& device) : m_device(device) {}
	// Releases every shader made.
	~CShaderCaches();
	CShaderCaches(const CShaderCaches&) = delete;
	CShaderCaches& operator=(const CShaderCaches&) = delete;

	// The entry of a blob, made (with a copy of the blob) when the cache has
	// none of the same bytes; null for an empty blob.
	sShaderCacheEntry* GetVertexShaderEntry(std::span<const uint8_t> bytecode);
	sShaderCacheEntry* GetPixelShaderEntry(std::span<const uint8_t> bytecode);

	// The entry's shader, created from its blob on first use; null for a null
	// entry and while the device refuses the blob.
	Host::VertexShaderHandle GetVertexShader(sShaderCacheEntry* entry);
	Host::PixelShaderHandle GetPixelShader(sShaderCacheEntry* entry);

	// Empties both caches, releasing every shader made: every entry handed
	// out is gone.
	void ClearShaderCaches();

	size_t GetVertexEntryCount() const { return Count(m_vertex); }
	size_t GetPixelEntryCount() const { return Count(m_pixel); }

private:
	// Entries of one hash, in the order they were made.
	using Buckets = std::map<uint32_t, std::vector<std::unique_ptr<sShaderCacheEntry>>>;

	static sShaderCacheEntry* GetEntry(Buckets& buckets, std::span<const uint8_t> bytecode);
	static size_t Count(const Buckets& buckets);

	Host::IGraphicsDevice& m_device;
	Buckets m_vertex;
	Buckets m_pixel;
};

} // namespace Vyn
