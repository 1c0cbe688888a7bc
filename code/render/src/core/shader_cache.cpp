// The shader caches: blobs to shared entries, entries to device shaders.
#include "render/core/shader_cache.h"

#include <algorithm>

namespace Vyn
{

// XORs each byte's index, shifted by an amount taken from the byte. Byte 25 at index 3 has
// remainder 1 and adds 3 << 1 = 6; byte 0xFF is -1 and shifts by 31. Index 0 adds nothing, so
// blobs that differ only in their first byte collide.
uint32_t HashShaderCode(std::span<const uint8_t> bytecode)
{
	uint32_t hash = 0;
	for (size_t i = 0; i < bytecode.size(); ++i)
	{
		// C++ division truncates, so the remainder runs -23..23; its low five
		// bits are the shift (a negative remainder gives remainder + 32).
		const int remainder = static_cast<int8_t>(bytecode[i]) % 24;
		const uint32_t shift = static_cast<uint32_t>(remainder) & 31u;
		hash ^= static_cast<uint32_t>(i) << shift;
	}
	return hash;
}

CShaderCaches::~CShaderCaches() { ClearShaderCaches(); }

sShaderCacheEntry* CShaderCaches::GetEntry(Buckets& buckets, std::span<const uint8_t> bytecode)
{
	if (bytecode.empty())
		return nullptr;
	std::vector<std::unique_ptr<sShaderCacheEntry>>& bucket = buckets[HashShaderCode(bytecode)];
	for (const std::unique_ptr<sShaderCacheEntry>& entry : bucket)
	{
		// Equal hashes do not prove equal code, so the bytes decide. Entries sit behind
		// unique_ptr, so the returned pointers stay good when the bucket grows.
		if (entry->size == bytecode.size() && std::ranges::equal(entry->bytecode, bytecode))
			return entry.get();
	}
	auto entry = std::make_unique<sShaderCacheEntry>();
	entry->bytecode.assign(bytecode.begin(), bytecode.end());
	entry->size = static_cast<uint32_t>(bytecode.size());
	bucket.push_back(std::move(entry));
	return bucket.back().get();
}

size_t CShaderCaches::Count(const Buckets& buckets)
{
	size_t count = 0;
	for (const auto& [hash, bucket] : buckets)
		count += bucket.size();
	return count;
}

sShaderCacheEntry* CShaderCaches::GetVertexShaderEntry(std::span<const uint8_t> bytecode)
{
	return GetEntry(m_vertex, bytecode);
}

sShaderCacheEntry* CShaderCaches::GetPixelShaderEntry(std::span<const uint8_t> bytecode)
{
	return GetEntry(m_pixel, bytecode);
}

// Creates the device shader on first request and keeps it in the entry; a failed creation is tried
// again next time. Pass only entries from GetVertexShaderEntry, because ClearShaderCaches releases
// vertex shaders for that cache alone.
Host::VertexShaderHandle CShaderCaches::GetVertexShader(sShaderCacheEntry* entry)
{
	if (entry == nullptr)
		return {};
	if (!entry->vertexShader)
		entry->vertexShader = m_device.CreateVertexShader(entry->bytecode);
	return entry->vertexShader;
}

Host::PixelShaderHandle CShaderCaches::GetPixelShader(sShaderCacheEntry* entry)
{
	if (entry == nullptr)
		return {};
	if (!entry->pixelShader)
		entry->pixelShader = m_device.CreatePixelShader(entry->bytecode);
	return entry->pixelShader;
}

// Destroys the entries too, so pointers obtained from the entry getters must not be used
// afterwards. The device handles go first, while the entries that hold them still exist.
void CShaderCaches::ClearShaderCaches()
{
	for (auto& [hash, bucket] : m_vertex)
	{
		for (const std::unique_ptr<sShaderCacheEntry>& entry : bucket)
		{
			if (entry->vertexShader)
				m_device.Release(entry->vertexShader);
		}
	}
	for (auto& [hash, bucket] : m_pixel)
	{
		for (const std::unique_ptr<sShaderCacheEntry>& entry : bucket)
		{
			if (entry->pixelShader)
				m_device.Release(entry->pixelShader);
		}
	}
	m_vertex.clear();
	m_pixel.clear();
}

} // namespace Vyn
