// What ray queries and contact collection read about the piece of a shape they touched: the child of a collision
// mesh (its information word and its material) and the corners of a mesh triangle.
//
// Only meshes of ours (hkVynStorageExtendedMeshShape, storage_mesh_shape.h) have children with materials; every
// other shape answers 0 and null. Main thread only, like the shapes.
#pragma once

#include <array>
#include <cstdint>

#include "gel/physics/storage_mesh_shape.h"
#include "host/physics.h"

namespace Phys
{

// The storage mesh behind a physics shape; null when the shape is not one of ours.
const hkVynStorageExtendedMeshShape* MeshOfShape(const Host::PhysicsShape* shape);
// The information word of the child `key` of `shape`'s mesh; 0 when there is none.
uint32_t GetChildInfo(const Host::PhysicsShape* shape, const Host::PhysicsChildKey& key);
// The material of the child; null when there is none.
const hkVynMeshMaterial* GetChildMaterial(const Host::PhysicsShape* shape, const Host::PhysicsChildKey& key);
// The three corners of a triangle child in the mesh's own space (its scaling applied); false when `key` names no
// triangle.
bool GetTriangleCorners(const hkVynStorageExtendedMeshShape& mesh, const Host::PhysicsChildKey& key,
                        std::array<Host::PhysicsVector, 3>& corners);
// `v` turned by the unit quaternion `q`.
Host::PhysicsVector Rotate(const Host::PhysicsRotation& q, const Host::PhysicsVector& v);

} // namespace Phys
