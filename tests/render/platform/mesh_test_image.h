// Small scene images of one stored mesh record, for the mesh tests and the mesh record fuzz target's seeds. The
// image starts with the record (so offsets count from the record's first byte, as from a scene header), followed by
// one vertex block per stream with vertex data and the index block; every multi-byte value is big-endian.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/platform/mesh.h"

namespace MeshTestImage
{

struct SMeshImage
{
	uint32_t flags = VynXenon::kMeshOn;
	uint32_t material = 0x1234;
	uint32_t vertexFormat = 0x20011; // POSITION FLOAT4, COLOR, TEXCOORD FLOAT2: 28 bytes, seven 32-bit words
	uint8_t queryBytes[4] = {};
	uint8_t placement[4] = {0xFF, 0xFF, 0, 0};
	uint32_t primitive = static_cast<uint32_t>(VynXenon::EStoredPrimitive::TriangleStrip);
	uint8_t streamCount = 1;
	uint8_t stride = 28;
	uint16_t vertexCount = 0;      // 0: the words' count / stride x 4
	uint32_t vertexBufferSize = 0; // 0: vertexCount x stride
	bool streamHasData[3] = {true, true, true};
	std::vector<uint32_t> vertexWords; // the vertices of every stream, as 32-bit words
	uint32_t streamStep = 0;           // added to every word of stream s, s times (so streams differ)
	std::vector<uint16_t> indices;
	uint32_t indexOffsetOverride = 0; // not 0: the stored index-data offset
	std::vector<uint8_t> skinData;    // not empty: the skinning data, as stored
};

inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
	bytes[at] = static_cast<uint8_t>(value >> 8);
	bytes[at + 1] = static_cast<uint8_t>(value);
}

inline std::vector<uint8_t> WriteMeshImage(const SMeshImage& mesh)
{
	using namespace VynXenon;
	const auto vertexCount =
	    mesh.vertexCount != 0 ? mesh.vertexCount
	                          : static_cast<uint16_t>(mesh.stride == 0 ? 0 : mesh.vertexWords.size() * 4 / mesh.stride);
	const uint32_t vertexBufferSize =
	    mesh.vertexBufferSize != 0 ? mesh.vertexBufferSize : uint32_t{vertexCount} * mesh.stride;
	// A block holds the whole buffer, or the vertices when they are more.
	const uint32_t blockBytes = std::max(vertexBufferSize, static_cast<uint32_t>(mesh.vertexWords.size() * 4));
	std::vector<uint8_t> bytes(kStoredMeshBytes, 0);
	Put32(bytes, kStoredFlags, mesh.flags);
	Put32(bytes, kStoredMaterial, mesh.material);
	for (size_t i = 0; i < 4; ++i)
	{
		bytes[kStoredQueryBytes + i] = mesh.queryBytes[i];
		bytes[kStoredPlacement + i] = mesh.placement[i];
	}
	Put32(bytes, kStoredVertexFormat, mesh.vertexFormat);
	Put16(bytes, kStoredIndexCount, static_cast<uint16_t>(mesh.indices.size()));
	Put16(bytes, kStoredVertexCount, vertexCount);
	Put32(bytes, kStoredPrimitive, mesh.primitive);
	Put32(bytes, kStoredVertexBufferSize, vertexBufferSize);
	bytes[kStoredStreamBytes + 1] = mesh.streamCount;
	bytes[kStoredStreamBytes + 2] = mesh.stride;
	Put32(bytes, kStoredSkinningData, 0xFFFFFFFFu);
	for (size_t stream = 0; stream < kMaxMeshStreams; ++stream)
	{
		if (stream >= mesh.streamCount || !mesh.streamHasData[stream])
		{
			Put32(bytes, kStoredVertexData + 4 * stream, 0xFFFFFFFFu);
			continue;
		}
		Put32(bytes, kStoredVertexData + 4 * stream, static_cast<uint32_t>(bytes.size()));
		const size_t start = bytes.size() + kStoredBlockHeader;
		bytes.resize(start + blockBytes, 0);
		for (size_t word = 0; word < mesh.vertexWords.size(); ++word)
			Put32(bytes, start + 4 * word, mesh.vertexWords[word] + static_cast<uint32_t>(stream) * mesh.streamStep);
	}
	Put32(bytes, kStoredIndexData,
	      mesh.indexOffsetOverride != 0 ? mesh.indexOffsetOverride
	      : mesh.indices.empty()        ? 0xFFFFFFFFu
	                                    : static_cast<uint32_t>(bytes.size()));
	if (!mesh.indices.empty())
	{
		const size_t start = bytes.size() + kStoredBlockHeader;
		bytes.resize(start + mesh.indices.size() * 2, 0);
		for (size_t i = 0; i < mesh.indices.size(); ++i)
			Put16(bytes, start + 2 * i, mesh.indices[i]);
	}
	if (!mesh.skinData.empty())
	{
		bytes.resize((bytes.size() + 3) / 4 * 4, 0);
		Put32(bytes, kStoredSkinningData, static_cast<uint32_t>(bytes.size()));
		bytes.insert(bytes.end(), mesh.skinData.begin(), mesh.skinData.end());
	}
	return bytes;
}

// `count` vertices of format 0x20011: vertex v's words are 100 v + 0 ... 100 v + 6.
inline std::vector<uint32_t> NumberedVertices(uint32_t count)
{
	std::vector<uint32_t> words;
	for (uint32_t vertex = 0; vertex < count; ++vertex)
	{
		for (uint32_t word = 0; word < 7; ++word)
			words.push_back(100 * vertex + word);
	}
	return words;
}

} // namespace MeshTestImage
