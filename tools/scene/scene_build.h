// The scene file of a venue read from glTF (gltf_scene.h), laid out as render/scene/scene_file.h gives it: the
// prefix (no embedded texture dictionary), a material section with one material per scene material, the magic, the
// header, the sector, geometry and mesh-list-head arrays, the mesh records with their vertex and index blocks, the
// mesh list (every mesh, in order), no second list, and the geometry mesh-pointer table.
//
// Each sector is one sector record and one geometry whose meshes are its primitives, in order; a mesh is a
// triangle list of vertices with a position, a normal, a colour and one texture coordinate (vertex format
// kSceneVertexFormat). Its material draws with the material library's "ImmediateMode" effect, technique
// "_3D_Col" (vertex colours, no texture). A sector is flagged as having collision when its node asks for it.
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

// The scene file; false, with `error` set, when a primitive does not fit a mesh record (more than 65,535 indices,
// more than 255 meshes in a sector).
bool BuildSceneFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error);

// A rigid model's file: the scene file of the model's nodes (their meshes are the model's, placed about the
// model's origin), with no triangle-lookup table (header word 100 none). False, with `error` set, for a source
// without any mesh or one BuildSceneFile refuses.
bool BuildModelFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error);

// A scene file with no sectors whose material section is `section` as it stands (material_scene.h builds one).
void BuildMaterialSceneFile(const std::vector<uint8_t>& section, std::vector<uint8_t>& out);

} // namespace SceneTool
