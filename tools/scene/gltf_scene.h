// A venue as glTF 2.0 describes it, read with tinygltf into what our scene and collision writers take.
//
// Every node that carries a mesh, at any depth, is one sector, named by the node's name (required, unique; the
// sector's name checksum is the name's). Its vertices are placed by the node's world transform (the transforms of
// the node and its parents: matrix, or translation, rotation and scale). Each triangle primitive of its mesh (mode
// TRIANGLES, STRIP or FAN, indexed or not) becomes one mesh of the sector, drawn with the primitive's material:
// POSITION is required, NORMAL, TEXCOORD_0 and COLOR_0 are taken when present (colours default to the material's base
// colour factor, else white). Placed vertices must lie within 1e6 of the origin on every axis.
//
// Collision comes from "extras": a node's "collision" (default true) says whether its sector is in the collision
// file; a material's "terrain" (0-255, default 0), "friction" (default 0.5), "collidable" (default true) and
// "noBodies" (default false) give its triangles' terrain type and child flags. A primitive without a material uses
// the material "default". A file that breaks any of this is refused with a message naming the node or primitive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SceneTool
{

struct SVertex
{
	float position[3] = {};
	float normal[3] = {0.0f, 1.0f, 0.0f};
	float uv[2] = {};
	uint8_t colour[4] = {255, 255, 255, 255}; // r g b a
};

struct SMaterial
{
	std::string name;
	uint32_t checksum = 0;
	uint8_t terrain = 0;
	float friction = 0.5f;
	bool collidable = true;
	bool noBodies = false;
};

// One mesh of a sector: a triangle list.
struct SPrimitive
{
	size_t material = 0; // into SScene::materials
	std::vector<SVertex> vertices;
	std::vector<uint32_t> indices; // three per triangle
};

struct SSector
{
	std::string name;
	uint32_t checksum = 0;
	bool collision = true;
	std::vector<SPrimitive> primitives;
};

struct SScene
{
	std::vector<SSector> sectors;
	std::vector<SMaterial> materials;
};

// Reads a .gltf (with its .bin beside it) or a .glb; false, with `error` saying why, when refused.
bool ReadGltfScene(const std::string& path, SScene& out, std::string& error);

} // namespace SceneTool
