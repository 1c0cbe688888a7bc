// Our collision files: a storage mesh shape (storage_mesh_shape.h) written out and read back.
//
// The format is ours (little-endian, in chunks); it takes the place of the physics library's own packfiles, which
// this program does not read. Layout:
//
//   file    u32 magic "ZCOL", u32 version 1, then chunks up to the end
//   chunk   u32 id (four letters), u32 size, `size` bytes; chunks of unknown ids are skipped
//   "HEAD"  exactly one, first, 28 bytes: f32 triangleRadius, i32 numBitsForSubpartIndex, f32 scaling x y z,
//           u32 userData, u8 disableWelding, u8 weldingType, u16 0
//   "TRIS"  one per triangles subpart, in order: u32 numVertices, numTriangles, numIndices, numMaterialIndices,
//           numMaterials; u8 stridingType (1: 16-bit indices, 2: 32-bit), u8 indexStriding (bytes between
//           triangles), u8 materialIndexStridingType (0: no material indices, 1: 8-bit, 2: 16-bit), u8 flags (1:
//           flipAlternateTriangles, 2: one material index per triangle, else one for all, 4: one material per index,
//           else one material); then the vertices (3 x f32), the indices, the material indices and the materials
//           (u32 filterInfo, u32 nodeInfo, f32 friction)
//   "SHPS"  one per shapes subpart, in order: u32 numChildren, numMaterialIndices, numMaterials; u8
//           materialIndexStridingType, u8 flags (1: offsetSet, 2: rotationSet, 4: one material index per child, 8:
//           one material per index), u16 0; f32 offset x y z, f32 rotation x y z w; the children (u8 kind, 1 box, 2
//           sphere, 3 convex vertices; 3 x u8 0; f32 convexRadius; a box's f32 half extents x y z, a sphere's f32
//           radius, or u32 count and count x 3 f32 vertices), the material indices and the materials
//   "WELD"  at most one: u32 count, count x u16 welding information
//
// Every chunk is read to its exact end; counts are checked against the bytes there before anything is allocated;
// every index must name a vertex, every material index a material, every float be finite and within +-1e6, every
// child make a shape, a rotation that is set be a unit quaternion, and the triangles stay within what the physics
// world can name (at most kPhysicsMaxMeshParts "TRIS" chunks with triangles, kPhysicsMaxPartTriangles in each). A file
// that breaks any rule is refused whole with the first fault (what, where, expected against found).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "gel/physics/storage_mesh_shape.h"

namespace Phys
{

inline constexpr uint32_t kCollisionFileMagic = 0x4C4F435A; // "ZCOL" read little-endian
inline constexpr uint32_t kCollisionFileVersion = 1;

// The shape the file holds; null, with `error` set, when it is refused.
std::unique_ptr<hkVynStorageExtendedMeshShape> ReadCollisionFile(std::span<const uint8_t> bytes,
                                                                 Core::SImageError& error);

// The file of a shape; empty when a child of a shapes subpart is not a box, a sphere or a convex vertex set.
std::vector<uint8_t> WriteCollisionFile(const hkVynStorageExtendedMeshShape& shape);

} // namespace Phys
