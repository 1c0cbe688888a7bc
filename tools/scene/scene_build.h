// The scene file of a venue read from glTF (gltf_scene.h), laid out as render/scene/scene_file.h gives it: the
// prefix (no embedded texture dictionary), a material section with one material per scene material, the magic, the
// header, the sector, geometry and mesh-list-head arrays, the mesh records with their vertex and index blocks, the
// mesh list (every mesh, in order), no second list, and the geometry mesh-pointer table.
//
// Each sector is one sector record and one geometry whose meshes are its primitives, in order; a mesh is a
// triangle list of vertices with a position, a normal, a colour and one texture coordinate (vertex format
// kSceneVertexFormat; kSkinnedVertexFormat for a skinned one, below). Its material draws with the material
// library's "ImmediateMode" effect: technique "_3D_Lit" (vertex colours lit by the object's light set) for a lit
// material, else "_3D_Col" (vertex colours, no texture); a water material draws with the "Water" effect, whose flag
// lists its meshes for the ripple map, and its technique "_3D_Water" (the lit light over the ripple map's bent
// normals). A sector is flagged as having collision when its node asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gltf_scene.h"

namespace SceneTool
{

// FLOAT3 POSITION, FLOAT3 NORMAL, D3DCOLOR COLOR, FLOAT2 TEXCOORD: 36 bytes.
inline constexpr uint32_t kSceneVertexFormat = 0x20018;
inline constexpr uint32_t kSceneVertexStride = 36;
// Skinned meshes: stream 0, the skinned vertices, FLOAT3 POSITION and FLOAT3 NORMAL (read at the skinned vertex's
// 48-byte stride); stream 1, the mesh's own vertices, D3DCOLOR COLOR and FLOAT2 TEXCOORD: 12 bytes.
inline constexpr uint32_t kSkinnedVertexFormat = 0x20098;
inline constexpr uint32_t kSkinnedVertexStride = 12;

// The scene file; false, with `error` set, when a primitive does not fit a mesh record (more than 65,535 indices,
// more than 255 meshes in a sector).
bool BuildSceneFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error);

// A model's file: the scene file of the model's nodes (their meshes are the model's, placed about the model's
// origin), with no triangle-lookup table (header word 100 none). A skinned node's meshes carry skinning data: their
// vertices grouped by the bones that carry them (one-bone groups, then two- and three-bone ones), each vertex's
// position, normal and two directions at right angles to it, and its first two weights. False, with `error` set,
// for a source without any mesh or one BuildSceneFile refuses.
bool BuildModelFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error);

// A scene file with no sectors whose material section is `section` as it stands (material_scene.h builds one).
void BuildMaterialSceneFile(const std::vector<uint8_t>& section, std::vector<uint8_t>& out);

} // namespace SceneTool
