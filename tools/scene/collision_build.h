// The collision file of a venue read from glTF (gltf_scene.h): one sector of the file per sector whose node asks for
// collision, its triangles in primitive order, each with the material of its primitive, and the scene's piece
// tables (each entry the checksum of its sector's name, flags 0, its index in its record as its data word).
//
// A model's collision file (our collision file format, gel/physics/collision_file.h) holds one convex child per node
// that asks for collision, so that a rigid body of the model has a volume: a box when the node's vertices all lie on
// the corners of their bounds (placed at the bounds' centre by its own shapes subpart, rounded by the physics
// library's default or a quarter of its thinnest half extent, whichever is less), else the convex hull of the vertices
// (convex radius 0). Each child takes the collision material of the node's first primitive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gel/physics/scene_collision.h"
#include "gltf_scene.h"

namespace SceneTool
{

// The child information word of a material's triangles: its flags (collidable, kept out of bodies) and its terrain
// type.
uint32_t CollisionInfoOf(const SMaterial& material);

// The piece tables the collision file holds.
Phys::SCollisionPieceTables CollisionPieces(const SScene& scene);

// The sectors the collision file holds.
std::vector<Phys::SSectorTriangles> CollisionSectors(const SScene& scene);

// The scene collision file; false, with `error` set, when the writer refuses the sectors.
bool BuildCollisionFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error);

// A model's collision file; false, with `error` set, when no node asks for collision or a node's vertices make no
// convex shape (fewer than four, or spanning no volume).
bool BuildModelCollisionFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error);

} // namespace SceneTool
