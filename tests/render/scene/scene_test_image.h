// Small scene images for the scene tests and the scene fuzz target's seeds, laid out as render/scene/scene_file.h
// describes: the prefix, an empty material section (or the caller's), the magic, the header, then the sector,
// geometry and list-head arrays, the mesh records, the meshes' vertex and index blocks, the mesh lists and the
// mesh-pointer table. Every multi-byte value is big-endian. The writer reports where it put each part, so a test
// can spoil one word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../platform/mesh_test_image.h"
#include "render/scene/scene_file.h"

namespace SceneTestImage
{

// One sector and its geometry together: entry s of the sector array takes the name, flags and
// blend mode, entry s of the geometry array the box, the active byte and the range of meshes.
struct SSectorImage
{
	uint32_t name = 0;
	uint32_t flags = 0;
	uint32_t blendMode = 0;
	float boxMin[3] = {0.0f, 0.0f, 0.0f};
	float boxMax[3] = {1.0f, 1.0f, 1.0f};
	uint8_t active = 1;
	std::vector<MeshTestImage::SMeshImage> meshes;
};

struct SSceneImageDesc
{
	uint32_t magic = VynXenon::kSceneMagic;
	// Zero bytes put between the skip word and the header. Offsets count from the header, so they
	// come out the same whatever this is.
	uint32_t skipBytes = 0;
	std::vector<SSectorImage> sectors;
	// When false, both list words are written as absent, the table word gets kSceneNoMeshTable,
	// and meshList and secondList are ignored.
	bool meshTable = true;
	std::vector<uint32_t> meshList;       // with the table: mesh indices; empty: every mesh in order
	std::vector<uint32_t> secondList;     // with the table
	std::vector<uint8_t> materialSection; // empty: a section of no materials
	// Written only when texDict is set; otherwise the records are ignored.
	std::vector<std::array<uint32_t, 4>> texDictRecords;
	bool texDict = false;
};

// Where the writer put things (file positions).
struct SSceneLayout
{
	size_t header = 0;
	size_t sectors = 0;
	size_t geoms = 0;
	size_t meshes = 0;
	// Both list positions stay 0 when the image has no mesh table. For an empty list the position
	// is where its entries would have begun, though the header word says absent.
	size_t meshList = 0;
	size_t secondList = 0;
};

inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { MeshTestImage::Put32(bytes, at, value); }

inline void PutFloat(std::vector<uint8_t>& bytes, size_t at, float value)
{
	uint32_t word = 0;
	std::memcpy(&word, &value, 4);
	Put32(bytes, at, word);
}

// Reads back a word the writer has stored. There is no bounds check, so four bytes must exist from
// `at`. Each shifted byte is widened to unsigned first, so a top byte of 0x80 or more does not
// pass through a signed int.
inline uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
	return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// A material section that holds no material.
inline std::vector<uint8_t> EmptyMaterialSection()
{
	std::vector<uint8_t> bytes(16, 0);
	Put32(bytes, 4, 16);
	Put32(bytes, 8, 0xFFFFFFFFu);
	Put32(bytes, 12, 0xFFFFFFFFu);
	return bytes;
}

// A material section of one material per name: no effect known to the tests, no constants, no textures.
inline std::vector<uint8_t> MaterialSection(const std::vector<uint32_t>& names)
{
	std::vector<uint8_t> bytes(16, 0);
	for (uint32_t name : names)
	{
		const size_t at = bytes.size();
		bytes.resize(at + VynXenon::kStoredMaterialBytes, 0);
		Put32(bytes, at, name);
		// These words take the absent mark, since a zero left by the resize would read as an
		// offset of 0.
		for (size_t word : {0xacu, 0xb4u, 0xbcu, 0xc4u, 0xc8u})
			Put32(bytes, at + word, 0xFFFFFFFFu);
		Put32(bytes, at + 0xe4, static_cast<uint32_t>(VynXenon::kStoredMaterialBytes));
	}
	// Only the low byte of the big-endian count is written, so the section can name at most 255
	// materials; 256 would be stored as 0.
	bytes[3] = static_cast<uint8_t>(names.size());
	Put32(bytes, 4, static_cast<uint32_t>(bytes.size()));
	Put32(bytes, 8, names.empty() ? 0xFFFFFFFFu : 16u);
	Put32(bytes, 12, 0xFFFFFFFFu);
	return bytes;
}

// Works in two stages: the arrays of fixed-size records are sized and placed first, then the
// blocks of varying length are appended behind them. Positions are kept as indices, not pointers,
// because each append may move the vector's storage. Pass null for layoutOut when the positions
// are not needed.
inline std::vector<uint8_t> WriteSceneImage(const SSceneImageDesc& desc, SSceneLayout* layoutOut = nullptr)
{
	using namespace VynXenon;
	SSceneLayout layout;
	std::vector<uint8_t> bytes(kSceneFileMaterials, 0);
	const std::vector<uint8_t> materials = desc.materialSection.empty() ? EmptyMaterialSection() : desc.materialSection;
	bytes.insert(bytes.end(), materials.begin(), materials.end());
	const size_t magicAt = bytes.size();
	bytes.resize(magicAt + 8 + desc.skipBytes, 0);
	Put32(bytes, magicAt, desc.magic);
	Put32(bytes, magicAt + 4, desc.skipBytes);
	layout.header = bytes.size();
	const size_t header = layout.header;
	bytes.resize(header + kSceneHeaderBytes, 0);
	// Turns a file position into the offset that is stored. The position must not lie before the
	// header, or the subtraction wraps.
	const auto rel = [header](size_t at) { return static_cast<uint32_t>(at - header); };

	const auto sectorCount = static_cast<uint32_t>(desc.sectors.size());
	// The mesh records of all sectors form one array, so their total must be known before anything
	// can be placed after it.
	uint32_t meshTotal = 0;
	for (const SSectorImage& sector : desc.sectors)
		meshTotal += static_cast<uint32_t>(sector.meshes.size());
	layout.sectors = bytes.size();
	layout.geoms = layout.sectors + sectorCount * kSectorRecordBytes;
	const size_t heads = layout.geoms + sectorCount * kGeomRecordBytes;
	layout.meshes = heads + sectorCount * kMeshListHeadBytes;
	bytes.resize(layout.meshes + meshTotal * kStoredMeshBytes, 0);

	PutFloat(bytes, header + kSceneHeaderBoxMin + 12, 1.0f);
	PutFloat(bytes, header + kSceneHeaderBoxMax + 12, 1.0f);
	for (int axis = 0; axis < 3; ++axis)
	{
		PutFloat(bytes, header + kSceneHeaderBoxMin + 4 * axis, -1.0f);
		PutFloat(bytes, header + kSceneHeaderBoxMax + 4 * axis, 1.0f);
	}
	Put32(bytes, header + kSceneHeaderExtraA, 0xFFFFFFFFu);
	Put32(bytes, header + kSceneHeaderExtraB, 0xFFFFFFFFu);
	Put32(bytes, header + kSceneHeaderSectorCount, sectorCount);
	Put32(bytes, header + kSceneHeaderSectors, rel(layout.sectors));
	Put32(bytes, header + kSceneHeaderGeoms, rel(layout.geoms));
	Put32(bytes, header + kSceneHeaderListHeads, rel(heads));
	Put32(bytes, header + kSceneHeaderMeshes, rel(layout.meshes));

	uint32_t meshIndex = 0;
	for (uint32_t s = 0; s < sectorCount; ++s)
	{
		const SSectorImage& sector = desc.sectors[s];
		const size_t record = layout.sectors + s * kSectorRecordBytes;
		Put32(bytes, record + kSectorName, sector.name);
		Put32(bytes, record + kSectorFlags, sector.flags);
		Put32(bytes, record + kSectorPieceA, 0xFFFFFFFFu);
		Put32(bytes, record + kSectorPieceB, 0xFFFFFFFFu);
		Put32(bytes, record + kSectorBlendMode, sector.blendMode);
		const size_t geom = layout.geoms + s * kGeomRecordBytes;
		bytes[geom + kGeomActive] = sector.active;
		bytes[geom + kGeomAttachment] = 1;
		for (int axis = 0; axis < 3; ++axis)
		{
			PutFloat(bytes, geom + kGeomBoxMin + 4 * axis, sector.boxMin[axis]);
			PutFloat(bytes, geom + kGeomBoxMax + 4 * axis, sector.boxMax[axis]);
			PutFloat(bytes, geom + kGeomScale + 4 * axis, 1.0f);
		}
		PutFloat(bytes, geom + kGeomBoxMin + 12, 1.0f);
		PutFloat(bytes, geom + kGeomBoxMax + 12, 1.0f);
		PutFloat(bytes, geom + kGeomScale + 12, 1.0f);
		// The range starts at the running index, taken before the loop below advances it: sectors
		// of 2 and 3 meshes get first meshes 0 and 2.
		Put32(bytes, geom + kGeomFirstMesh, meshIndex);
		Put32(bytes, geom + kGeomMeshCount, static_cast<uint32_t>(sector.meshes.size()));
		Put32(bytes, geom + kGeomVisibility, 0xFFFF);
		for (const MeshTestImage::SMeshImage& mesh : sector.meshes)
		{
			// The mesh writer puts the blocks right after the record, offsets from the record: move them to the
			// end of the image, offsets from the header.
			const std::vector<uint8_t> written = MeshTestImage::WriteMeshImage(mesh);
			const size_t at = layout.meshes + meshIndex * kStoredMeshBytes;
			std::copy(written.begin(), written.begin() + kStoredMeshBytes, bytes.begin() + at);
			// Taken before the insert, while the end of the image is still where this mesh's
			// blocks will begin.
			const size_t blocks = bytes.size();
			bytes.insert(bytes.end(), written.begin() + kStoredMeshBytes, written.end());
			for (size_t word : {kStoredVertexData, kStoredVertexData + 4, kStoredVertexData + 8, kStoredIndexData,
			                    kStoredSkinningData})
			{
				const uint32_t offset = Get32(bytes, at + word);
				// Absent words and offsets that fall inside the record do not point into the moved
				// blocks and stay as they are. For the rest the record's size is replaced by the
				// blocks' new place: with blocks at header + 0x400, an offset of kStoredMeshBytes
				// + 32 becomes 0x420.
				if (offset != 0xFFFFFFFFu && offset >= kStoredMeshBytes)
					Put32(bytes, at + word, rel(blocks) + offset - static_cast<uint32_t>(kStoredMeshBytes));
			}
			++meshIndex;
		}
	}

	const auto putList = [&](size_t word, size_t countWord, const std::vector<uint32_t>& list, size_t& where)
	{
		where = bytes.size();
		// An empty list is stored as the absent mark with a count of 0, and adds no bytes.
		Put32(bytes, header + word, list.empty() ? 0xFFFFFFFFu : rel(where));
		Put32(bytes, header + countWord, static_cast<uint32_t>(list.size()));
		bytes.resize(where + 4 * list.size(), 0);
		for (size_t i = 0; i < list.size(); ++i)
			Put32(bytes, where + 4 * i, list[i]);
	};
	if (desc.meshTable)
	{
		std::vector<uint32_t> meshList = desc.meshList;
		// An empty list stands for all meshes, so three meshes give 0, 1, 2. A scene with meshes
		// therefore cannot be given an empty first list through the description.
		if (meshList.empty())
			for (uint32_t i = 0; i < meshTotal; ++i)
				meshList.push_back(i);
		putList(kSceneHeaderMeshList, kSceneHeaderMeshListCount, meshList, layout.meshList);
		putList(kSceneHeaderSecondList, kSceneHeaderSecondListCount, desc.secondList, layout.secondList);
		const size_t table = bytes.size();
		// One zero word per mesh; the table only reserves the room.
		bytes.resize(table + 4 * meshTotal, 0);
		Put32(bytes, header + kSceneHeaderMeshTable, rel(table));
	}
	else
	{
		// The two list counts need no write, as the header was zeroed when it was made.
		Put32(bytes, header + kSceneHeaderMeshList, 0xFFFFFFFFu);
		Put32(bytes, header + kSceneHeaderSecondList, 0xFFFFFFFFu);
		Put32(bytes, header + kSceneHeaderMeshTable, kSceneNoMeshTable);
	}

	if (desc.texDict)
	{
		const size_t at = bytes.size();
		// Unlike the header's offsets, this one lies in the prefix and counts from
		// kSceneEmbeddedTexDictBase. The dictionary goes last, so adding it moves nothing already
		// placed.
		Put32(bytes, kSceneFileTexDict, static_cast<uint32_t>(at - kSceneEmbeddedTexDictBase));
		bytes.resize(at + kEmbeddedTexDictBytes + kEmbeddedTexRecordBytes * desc.texDictRecords.size(), 0);
		Put32(bytes, at + kEmbeddedTexDictCount, static_cast<uint32_t>(desc.texDictRecords.size()));
		Put32(bytes, at + kEmbeddedTexDictTable, desc.texDictRecords.empty() ? 0xFFFFFFFFu : 16u);
		// Records start 16 bytes into the dictionary, matching the table offset stored above, and
		// are 16 bytes apart: word 2 of record 1 lands at 16 + 16 + 8 = 40. A change to the record
		// or dictionary size constants must be carried into these literals too.
		for (size_t r = 0; r < desc.texDictRecords.size(); ++r)
			for (size_t w = 0; w < 4; ++w)
				Put32(bytes, at + 16 + 16 * r + 4 * w, desc.texDictRecords[r][w]);
	}
	if (layoutOut != nullptr)
		*layoutOut = layout;
	return bytes;
}

} // namespace SceneTestImage
