// Scene images: the one file format of venues (level and sky scenes) and model meshes, its byte layout, and the
// reader that decodes an image into native records. Level scenes are named "levels\%s\%s%s.scn.%s".
//
// Layout. Every multi-byte value is big-endian. Offsets are byte offsets from the scene header's first byte;
// 0xFFFFFFFF is none. From the start of the file:
//   0    u32 T: when not 0, an embedded texture dictionary starts at file offset 32 + T.
//   4    28 bytes, not read.
//   32   the material section (render/platform/material.h; its header offsets count from its own first byte).
//   then u32 magic 0xBABEFACE, u32 N, N bytes skipped, then the 144-byte scene header (kSceneHeader... below),
//   and anywhere after the header the arrays its offsets name:
//   - sector records (kSectorRecordBytes each, sector-count of them),
//   - geometry records (kGeomRecordBytes each, sector-count of them),
//   - the mesh-list-head area (kMeshListHeadBytes per geometry; its bytes are not read),
//   - mesh records (VynXenon::kStoredMeshBytes each, render/platform/mesh.h), taken in sector order and, within a
//     sector, in the order of its geometry's meshes: geometry g owns the next kGeomMeshCount meshes,
//   - the mesh list (u32 mesh indices) and the second mesh list (u32 mesh indices or 0xFFFFFFFF),
//   - the geometry mesh-pointer table (one u32 per mesh, contents not read), or the word 0xA1 in its place when the
//     image has none; without a table the mesh lists are not read and the scene builds its list from its geometries.
// Words that the layout marks "as stored" or "run time" are not read; a writer puts 0 there (see each table).
//
// Reading. ReadSceneImage reads everything through the shared image reader (core/byte_reader.h) and never trusts
// a count or an offset: the sector count, the geometries' mesh counts and first-mesh indices, and every mesh-list
// entry are checked against the arrays the image really holds, and a scene that fails any check is refused with the
// first fault (what, the byte position, expected and found) in the error. The image is never patched: the result
// holds decoded values, and the meshes' offsets stay checked image offsets for the mesh build.
//
// Any thread may read an image; the result is plain data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "render/platform/material.h"
#include "render/platform/mesh.h"
#include "render/scene/sector.h"

namespace Vyn
{
class CTexDict;
}

namespace VynXenon
{

inline constexpr uint32_t kSceneMagic = 0xBABEFACE;
inline constexpr uint32_t kSceneNone = 0xFFFFFFFF;
// The stored value of the mesh-pointer-table word of an image without a table.
inline constexpr uint32_t kSceneNoMeshTable = 0xA1;

// The file prefix.
inline constexpr size_t kSceneFileTexDict = 0;          // u32 T
inline constexpr size_t kSceneFileMaterials = 32;       // the material section starts here
inline constexpr size_t kSceneEmbeddedTexDictBase = 32; // the embedded dictionary is at 32 + T

// The embedded texture dictionary: u32 at 0 not read, u32 at 4 read, u32 record count at 8, offset of the record
// table at 12 (from the dictionary's first byte, 0xFFFFFFFF none); records of four u32.
inline constexpr size_t kEmbeddedTexDictBytes = 16;
inline constexpr size_t kEmbeddedTexDictWord = 4;
inline constexpr size_t kEmbeddedTexDictCount = 8;
inline constexpr size_t kEmbeddedTexDictTable = 12;
inline constexpr size_t kEmbeddedTexRecordBytes = 16;

// The scene header (144 bytes). Offsets name the field's first byte.
inline constexpr size_t kSceneHeaderBytes = 144;
inline constexpr size_t kSceneHeaderBoxMin = 0;     // 4 x f32 (w = 1)
inline constexpr size_t kSceneHeaderBoxMax = 16;    // 4 x f32
inline constexpr size_t kSceneHeaderSphere = 32;    // 4 x f32, recomputed from the box
inline constexpr size_t kSceneHeaderWord48 = 48;    // u16, as stored
inline constexpr size_t kSceneHeaderWord50 = 50;    // u16, as stored
inline constexpr size_t kSceneHeaderFlags = 52;     // u32; the run-time bits below are cleared when read
inline constexpr size_t kSceneHeaderWord56 = 56;    // u32, as stored (also 60 and 64)
inline constexpr size_t kSceneHeaderWord60 = 60;    // u32, as stored
inline constexpr size_t kSceneHeaderMaterials = 68; // run time; write 0
inline constexpr size_t kSceneHeaderMeshList = 72;  // offset of u32 mesh indices
inline constexpr size_t kSceneHeaderMeshListCount = 76;
inline constexpr size_t kSceneHeaderSecondList = 80; // offset of u32 mesh indices or 0xFFFFFFFF
inline constexpr size_t kSceneHeaderSecondListCount = 84;
inline constexpr size_t kSceneHeaderListFill = 88;     // run time; write 0
inline constexpr size_t kSceneHeaderExtraA = 100;      // offset, checked; a model's triangle-lookup table
inline constexpr size_t kSceneHeaderWord104 = 104;     // u32, as stored
inline constexpr size_t kSceneHeaderSectorCount = 108; // u32: sectors, and geometries
inline constexpr size_t kSceneHeaderSectors = 112;     // offset of the sector records
inline constexpr size_t kSceneHeaderGeoms = 116;       // offset of the geometry records
inline constexpr size_t kSceneHeaderExtraB = 120;      // offset, checked, not read further (none allowed)
inline constexpr size_t kSceneHeaderListHeads = 124;   // offset of the mesh-list-head area
inline constexpr size_t kSceneHeaderMeshes = 128;      // offset of the mesh records
inline constexpr size_t kSceneHeaderTexDict = 132;     // run time; write 0
inline constexpr size_t kSceneHeaderBuffer = 136;      // run time; write 0
inline constexpr size_t kSceneHeaderMeshTable = 140;   // offset of the mesh-pointer table, or 0xA1 for none

// Header flag bits set at run time.
inline constexpr uint32_t kSceneImageOff = 0x400;
inline constexpr uint32_t kSceneImageSecondOption = 0x800;
inline constexpr uint32_t kSceneImageHeaderApart = 0x1000;
inline constexpr uint32_t kSceneImageSharedMaterials = 0x2000;
inline constexpr uint32_t kSceneImageRuntimeFlags =
    kSceneImageOff | kSceneImageSecondOption | kSceneImageHeaderApart | kSceneImageSharedMaterials;

// The sector record (96 bytes). Words not listed here are not read; a writer puts 0 in them (and must put 0 in the
// geometry, collision-body and phantom words 52, 56 and 60).
inline constexpr size_t kSectorRecordBytes = 96;
inline constexpr size_t kSectorName = 4;          // u32 name checksum
inline constexpr size_t kSectorFlags = 8;         // u32 (render/scene/sector.h: kSector...)
inline constexpr size_t kSectorPieceA = 12;       // i32 collision piece, -1 none
inline constexpr size_t kSectorPieceB = 16;       // i32 collision piece, -1 none
inline constexpr size_t kSectorBlendMode = 32;    // u32 blend-mode checksum
inline constexpr size_t kSectorFloat40 = 40;      // f32
inline constexpr size_t kSectorBlendCode = 44;    // u32
inline constexpr size_t kSectorRotationStep = 48; // u32 quarter turns

// The geometry record (96 bytes). Bytes 0-12 and 84-95 are not read; 64-71 (scene, node list) are run time
// (write 0).
inline constexpr size_t kGeomRecordBytes = 96;
inline constexpr size_t kGeomActive = 0x0d;     // byte: 1 drawn
inline constexpr size_t kGeomBorrowed = 0x0e;   // byte: write 0
inline constexpr size_t kGeomAttachment = 0x0f; // byte: write 1
inline constexpr size_t kGeomBoxMin = 0x10;     // 4 x f32
inline constexpr size_t kGeomBoxMax = 0x20;     // 4 x f32
inline constexpr size_t kGeomScale = 0x30;      // 4 x f32
inline constexpr size_t kGeomFirstMesh = 0x48;  // u32: index of its first mesh (the meshes of the geometries before)
inline constexpr size_t kGeomMeshCount = 0x4c;  // u32
inline constexpr size_t kGeomVisibility = 0x50; // u32 viewport mask

inline constexpr size_t kMeshListHeadBytes = 20;

// The sector table of a scene holds 2^bits buckets: the least bits (1 to 12) with 2^bits >= 2 x sector count.
inline constexpr uint32_t kSceneTableMaxBits = 12;
uint32_t SceneTableBits(uint32_t sectorCount);

// A sector record: the words a sector is made over, and where the record stands.
struct SStoredSector : Vyn::CSector::SStored
{
	size_t recordAt = 0; // image position of the record
};

struct SStoredGeom
{
	uint8_t active = 1;
	uint8_t borrowed = 0;
	uint8_t attachment = 1;
	float boxMin[4] = {};
	float boxMax[4] = {};
	float scale[4] = {};
	uint32_t firstMesh = 0; // with a table: the index of its first mesh, which must be meshBegin
	uint32_t meshCount = 0;
	uint32_t visibility = 0xFFFF;
	uint32_t meshBegin = 0; // the index of this geometry's first mesh in SSceneImage::meshes
	size_t recordAt = 0;
};

struct SStoredTexDict
{
	bool present = false;
	uint32_t word4 = 0;
	std::vector<std::array<uint32_t, 4>> records;
};

// A decoded scene image. Mesh indices are positions in `meshes`.
struct SSceneImage
{
	uint32_t texDictOffset = 0; // T
	SStoredTexDict texDict;
	size_t materialsEnd = 0; // file position just past the material section
	size_t headerAt = 0;     // file position of the header
	float boxMin[4] = {};
	float boxMax[4] = {};
	float sphere[4] = {};
	uint16_t word48 = 0;
	uint16_t word50 = 0;
	uint32_t flags = 0;  // run-time bits cleared
	uint32_t word56 = 0; // as stored (a model's two scene values)
	uint32_t word60 = 0;
	Core::SImageOffset word100; // a model's triangle-lookup table (render/scene/model_geometry.h), or none
	bool hasMeshTable = false;
	std::vector<uint32_t> meshList;   // with a table: indices into `meshes`
	std::vector<uint32_t> secondList; // with a table: indices into `meshes`, kSceneNone for none
	std::vector<SStoredSector> sectors;
	std::vector<SStoredGeom> geoms; // one per sector
	std::vector<SStoredMesh> meshes;
};

// Reads the image. The material section is read into `materials` with `dictionaries` and `effects`. False, with
// the first fault in `error`, for an image that fails any check (bad magic: EImageFault::Refused on "scene magic").
bool ReadSceneImage(std::span<const uint8_t> image, std::span<Vyn::CTexDict* const> dictionaries,
                    IMaterialEffects& effects, CMaterialSection& materials, SSceneImage& out, Core::SImageError& error);

// The reader over the header (offsets count from the header's first byte) that the mesh build reads through.
Core::CByteReader SceneHeaderReader(std::span<const uint8_t> image, const SSceneImage& decoded);

} // namespace VynXenon
