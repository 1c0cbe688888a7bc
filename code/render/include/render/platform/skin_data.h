// The CPU-skinning data of a skinned mesh (VynXenon::SSkinData), decoded once from its scene image into the form
// the skinning loops read.
//
// Stored form (big-endian, at the mesh record's skinning-data offset): 16 bytes kept as stored, a word not read,
// then the numbers of one-bone, two-bone and three-bone groups; from byte 32 the groups, all one-bone groups first,
// then the two-bone and the three-bone ones. A group is a 16-byte head {u32 vertex count, s8 bone a, s8 bone b,
// s8 bone c, 9 bytes not read} followed by its vertices, 56 bytes each: three rows of four floats (row r holds
// component r of the position, then of three direction vectors) and weights a and b. A one-bone vertex's weights
// are carried and not read; a three-bone vertex's weight c is 1 - a - b.
//
// The skinning writes one output vertex per stored vertex, in stored order, so the groups' vertex counts must add
// up to the mesh's vertex count: the mesh's own vertices (colour, texture coordinates) are drawn beside the skinned
// ones by index. DecodeSkinData refuses anything else, data cut short, and a bone number below 0 among the bones a
// group uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/byte_reader.h"

namespace VynXenon
{

inline constexpr size_t kStoredSkinHeaderBytes = 32;
inline constexpr size_t kStoredSkinGroupHeadBytes = 16;
inline constexpr size_t kStoredSkinVertexBytes = 56;
// The bytes of one skinned output vertex: position, then three direction vectors (x, y, z each).
inline constexpr uint32_t kSkinnedVertexBytes = 48;

struct SSkinVertex
{
	// rows[r] = component r of (position, direction 1, direction 2, direction 3).
	std::array<std::array<float, 4>, 3> rows{};
	float weightA = 1.0f;
	float weightB = 0.0f;
};

struct SSkinGroup
{
	uint8_t boneCount = 1; // 1, 2 or 3
	std::array<uint8_t, 3> bones{};
	std::vector<SSkinVertex> vertices;
};

struct SSkinData
{
	// In stored order: one-bone groups, then two-bone, then three-bone groups.
	std::vector<SSkinGroup> groups;
	uint32_t vertexCount = 0;
	// The highest bone number any group names: an instance needs more bones than this to skin the mesh.
	uint8_t highestBone = 0;
};

// Decodes the skin data at `at` of `image` for a mesh of `vertexCount` vertices. False, with the fault in `error`,
// when it is cut short, its groups do not hold exactly `vertexCount` vertices, or it names a negative bone.
bool DecodeSkinData(const Core::CByteReader& image, const Core::SImageOffset& at, uint32_t vertexCount, SSkinData& out,
                    Core::SImageError& error);

} // namespace VynXenon
