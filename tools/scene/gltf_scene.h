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
// "noBodies" (default false) give its triangles' terrain type and child flags. The scene's "collisionPieces" (none by
// default) gives the collision file's two piece tables: an array of at most two tables, each an array of records,
// each an array of the names of the sectors its pieces belong to (a name need not be a node of the file). A material is
// drawn lit when a primitive of it carries NORMAL, unless its extras say "lit": false; its "texture" names the texture
// it draws with (by the name's checksum, looked for in the level's texture dictionaries), multiplied by the vertex
// colour; its "water" (default false) makes it a water surface, its normal bent by the ripple map (no texture with it).
// A primitive without a material uses the material "default". A node's "castShadow" (default false) marks a model's
// meshes as casters of the sun's shadow; a venue (scene file) refuses it, since its sectors cast through the
// environment's shadow switch. A file that breaks any of this is refused with a message naming the node or primitive.
//
// Skins: a node with a mesh and a skin is a skinned sector. Its vertices stay as the mesh gives them (a skinned
// mesh is placed by its joints, not by its node), and each primitive must carry JOINTS_0 and WEIGHTS_0; a vertex
// keeps its three heaviest joints, their weights scaled to add up to 1. The skin's joints become the scene's
// skeleton (SScene::bones): one root joint, at most kMaxBones joints with names of distinct checksums, ordered
// parents before children with each bone's descendants in one run after it (depth first), and the vertices'
// joints renumbered to that order. A joint's place is its translation and rotation (no matrix, no scale); its
// inverse bind matrix comes from the skin (the identity when the skin gives none); its "lod" extra (0-255,
// default 0) is the lowest detail level that keeps it. Every skinned node of a file must use the same skin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf
{
class Model;
}

namespace SceneTool
{

struct SVertex
{
	float position[3] = {};
	float normal[3] = {0.0f, 1.0f, 0.0f};
	float uv[2] = {};
	uint8_t colour[4] = {255, 255, 255, 255}; // r g b a
	// Skinned vertices: up to three bones (indices into SScene::bones) and their weights, heaviest first, adding
	// up to 1; unused slots have weight 0.
	uint8_t bones[3] = {};
	float weights[3] = {1.0f, 0.0f, 0.0f};
};

struct SMaterial
{
	std::string name;
	uint32_t checksum = 0;
	uint8_t terrain = 0;
	float friction = 0.5f;
	bool collidable = true;
	bool noBodies = false;
	// Extras "lit" (default true): the material may be drawn lit. It is when one of its primitives carries normals.
	bool litSwitch = true;
	bool lit = false;
	// Extras "texture": the name of the texture the material draws with (found by its name checksum in the level's
	// texture dictionaries); empty for none.
	std::string texture;
	// Extras "water" (default false): a water surface, drawn with the ripple map's bent normals (technique
	// "_3D_Water"); it takes no texture.
	bool water = false;
};

// One mesh of a sector: a triangle list.
struct SPrimitive
{
	size_t material = 0; // into SScene::materials
	std::vector<SVertex> vertices;
	std::vector<uint32_t> indices; // three per triangle
	bool skinned = false;
	// A model's caster mesh: its render instance casts shadows (the node's extras "castShadow").
	bool castsShadow = false;
};

struct SSector
{
	std::string name;
	uint32_t checksum = 0;
	bool collision = true;
	std::vector<SPrimitive> primitives;
};

// The most bones a skeleton may have: the pose buffers hold 130 entries, the bones and two more.
inline constexpr size_t kMaxBones = 128;

struct SBone
{
	std::string name;
	uint32_t checksum = 0;
	int parent = -1; // index of the parent bone (smaller than this bone's), -1 for the root
	// Row-vector matrix (a point is a row vector on the left, row 3 the translation), rows in order.
	float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	float translation[3] = {};                    // in the parent's space
	float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w as glTF gives it (the rotation the bone applies)
	uint8_t lod = 0;
};

// The most piece tables a scene's collision has.
inline constexpr size_t kPieceTables = 2;

struct SScene
{
	std::vector<SSector> sectors;
	// The collision-piece tables: records of sector names.
	std::vector<std::vector<std::string>> pieceTables[kPieceTables];
	std::vector<SMaterial> materials;
	std::vector<SBone> bones; // the skeleton of the skinned sectors; empty when there are none
};

// Reads a .gltf (with its .bin beside it) or a .glb; false, with `error` saying why, when refused.
bool ReadGltfScene(const std::string& path, SScene& out, std::string& error);

// Reads a .gltf or .glb into tinygltf's model. Every file it reads, the buffers a `uri` names included, must lie
// inside the source's folder: a name that leaves it is refused as not found.
bool LoadGltfModel(const std::string& path, tinygltf::Model& model, std::string& error);

} // namespace SceneTool
