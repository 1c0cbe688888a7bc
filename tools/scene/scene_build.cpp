/*
 * Lays out a scene as one big-endian byte image: the material section, a magic number, the scene
 * header, the tables of sectors, geoms, list heads and meshes, then the data blocks of each mesh
 * and the mesh list. The image grows only at its end, so the fixed-size tables are reserved first
 * and filled by position while the blocks are appended behind them. Offsets in the scene part
 * count from the scene header; those in the material section count from the section or the record.
 * The venue, model and material entry points share one builder and differ in what they refuse and
 * where the material section comes from.
 */
#include "scene_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/crc.h"
#include "render/platform/material.h"
#include "render/platform/mesh.h"
#include "render/platform/skin_data.h"
#include "render/scene/scene_file.h"

namespace SceneTool
{
namespace SceneBuildDetail
{
namespace
{

using namespace VynXenon;

constexpr uint32_t kNone = kSceneNone;
// Starting bound of a box with nothing in it. It works only for coordinates smaller than this in
// size, since a larger one would not replace it.
constexpr float kEmptyBox = 1.0e7f;
// The sector's collision flag (render/scene/sector.h).
constexpr uint32_t kSectorHasCollision = 0x1;
// Stored material record words (render/platform/material.h gives the stored form).
constexpr size_t kMaterialEffectName = 0xa0;
constexpr size_t kMaterialBlock1 = 0xac;
constexpr size_t kMaterialBlock2 = 0xb4;
constexpr size_t kMaterialPixelCount = 0xb8;
constexpr size_t kMaterialPixelNames = 0xbc;
constexpr size_t kMaterialExtraNames = 0xc4;
constexpr size_t kMaterialTechnique = 0xc8;
constexpr size_t kMaterialLength = 0xe4;

// The file under construction. Places in it are kept as byte offsets, never as pointers, because
// growing may move the storage.
class CImage
{
public:
	size_t Size() const { return bytes.size(); }
	// Appends zero bytes and returns where they start: on an image of 100 bytes, Grow(8) returns
	// 100. Fields that the writers leave alone therefore read as 0.
	size_t Grow(size_t count)
	{
		const size_t at = bytes.size();
		bytes.resize(at + count, 0);
		return at;
	}
	// High byte first, whatever the host's order. Like the other setters, it needs the bytes to
	// have been grown already.
	void U32(size_t at, uint32_t value)
	{
		for (size_t i = 0; i < 4; ++i)
			bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
	}
	// Reads a stored word back, so that a count can be raised in place.
	uint32_t Get32(size_t at) const
	{
		return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
	}
	void U16(size_t at, uint16_t value)
	{
		bytes[at] = static_cast<uint8_t>(value >> 8);
		bytes[at + 1] = static_cast<uint8_t>(value);
	}
	void F32(size_t at, float value)
	{
		uint32_t word = 0;
		std::memcpy(&word, &value, sizeof(word));
		U32(at, word);
	}
	// Sixteen bytes: three components and a fourth value, which is the radius for a sphere and 1
	// for box corners and scales.
	void Vector4(size_t at, const float (&v)[3], float w)
	{
		for (size_t i = 0; i < 3; ++i)
			F32(at + 4 * i, v[i]);
		F32(at + 12, w);
	}

	std::vector<uint8_t> bytes;
};

// Starts inside out, with min above max, so the first point added sets both corners.
struct SBox
{
	float min[3] = {kEmptyBox, kEmptyBox, kEmptyBox};
	float max[3] = {-kEmptyBox, -kEmptyBox, -kEmptyBox};

	void Add(const float (&p)[3])
	{
		for (size_t i = 0; i < 3; ++i)
		{
			min[i] = std::min(min[i], p[i]);
			max[i] = std::max(max[i], p[i]);
		}
	}
	void Add(const SBox& other)
	{
		Add(other.min);
		Add(other.max);
	}
};

SBox BoxOf(const SPrimitive& primitive)
{
	SBox box;
	for (const SVertex& vertex : primitive.vertices)
		box.Add(vertex.position);
	return box;
}

// Appends the section built from the scene's materials. The records differ in length, so each
// stores its own, and the section's size is set last.
void WriteMaterialSection(CImage& image, const SScene& scene)
{
	const size_t section = image.Grow(kMaterialSectionHeaderBytes);
	const auto count = static_cast<uint16_t>(scene.materials.size());
	image.U16(section + 2, count);
	// Counted from the start of the section: the first record follows the header directly.
	image.U32(section + 8, count != 0 ? static_cast<uint32_t>(kMaterialSectionHeaderBytes) : kNone);
	image.U32(section + 12, kNone);
	for (const SMaterial& material : scene.materials)
	{
		// A textured material names its one texture right after the record; its technique multiplies the texture
		// by the vertex colour.
		const bool textured = !material.texture.empty();
		const size_t length = kStoredMaterialBytes + (textured ? 4 : 0);
		const size_t record = image.Grow(length);
		image.U32(record, material.checksum);
		// A water surface's effect carries the water flag, which lists its meshes for the ripple map.
		image.U32(record + kMaterialEffectName, Crc::NameChecksum(material.water ? "Water" : "ImmediateMode"));
		// These materials have no constant blocks, so both offsets are marked absent and the
		// register counts stay 0.
		image.U32(record + kMaterialBlock1, kNone);
		image.U32(record + kMaterialBlock2, kNone);
		image.U32(record + kMaterialPixelCount, textured ? 1 : 0);
		// Counted from the start of the record, where the single texture checksum follows the
		// fixed part.
		image.U32(record + kMaterialPixelNames, textured ? static_cast<uint32_t>(kStoredMaterialBytes) : kNone);
		image.U32(record + kMaterialExtraNames, kNone);
		// A water surface draws with the ripple map's bent normals, lit or not.
		const char* technique = material.water ? "_3D_Water"
		                        : textured     ? (material.lit ? "_3D_Lit_Col_Tex" : "_3D_Col_Tex_AlphaOut")
		                                       : (material.lit ? "_3D_Lit" : "_3D_Col");
		// Water is tested first, then texture, then lighting: a lit material without a texture
		// gets "_3D_Lit", an unlit one with a texture "_3D_Col_Tex_AlphaOut".
		image.U32(record + kMaterialTechnique, Crc::NameChecksum(technique));
		image.U32(record + kMaterialLength, static_cast<uint32_t>(length));
		if (textured)
			image.U32(record + kStoredMaterialBytes, Crc::NameChecksum(material.texture));
	}
	image.U32(section + 4, static_cast<uint32_t>(image.Size() - section));
}

// A skinned mesh's vertices grouped by the bones that carry them: one-bone groups first, then two-bone and
// three-bone ones, each group's vertices in source order.
struct SSkinGroup
{
	// Only the first boneCount entries of `bones` count; the rest stay 0.
	uint8_t boneCount = 1;
	uint8_t bones[3] = {};
	// Indices into the primitive's vertices, as the source numbers them.
	std::vector<uint32_t> vertices;
};

// Makes one pass for each bone count. Each vertex falls into exactly one group, so the groups
// joined together list every vertex once, which WriteMesh needs for its renumbering.
std::vector<SSkinGroup> GroupByBones(const SPrimitive& primitive)
{
	std::vector<SSkinGroup> groups;
	for (uint8_t count = 1; count <= 3; ++count)
	{
		// The search covers only the groups of this pass. Otherwise a vertex on bones 5 and 0
		// would match the one-bone group of bone 5, whose unused second entry is also 0.
		const size_t first = groups.size();
		for (uint32_t v = 0; v < primitive.vertices.size(); ++v)
		{
			const SVertex& vertex = primitive.vertices[v];
			// Relies on the weights being sorted heaviest first: 0.7, 0.3, 0 means two bones.
			const uint8_t used = vertex.weights[2] > 0.0f ? 3 : vertex.weights[1] > 0.0f ? 2 : 1;
			if (used != count)
				continue;
			// Bones are compared in order, so 3, 7 and 7, 3 make separate groups. This keeps each
			// stored weight beside the bone it belongs to.
			auto group =
			    std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(first), groups.end(),
			                 [&](const SSkinGroup& g) { return std::equal(g.bones, g.bones + count, vertex.bones); });
			if (group == groups.end())
			{
				SSkinGroup made;
				made.boneCount = count;
				std::copy(vertex.bones, vertex.bones + count, made.bones);
				groups.push_back(made);
				// push_back may have moved the groups, so the iterator is taken anew.
				group = groups.end() - 1;
			}
			group->vertices.push_back(v);
		}
	}
	return groups;
}

// Two directions at right angles to the normal and to each other, for the skinned vertex's other two vectors.
void Directions(const float (&normal)[3], float (&first)[3], float (&second)[3])
{
	const float up[3] = {0.0f, 1.0f, 0.0f};
	const float side[3] = {1.0f, 0.0f, 0.0f};
	// The cross product with an axis almost parallel to the normal would be close to zero, so a
	// steep normal takes the x axis instead. For the normal (0, 1, 0) this gives first = (0, 0,
	// -1) and second = (-1, 0, 0).
	const float* other = std::fabs(normal[1]) < 0.9f ? up : side;
	first[0] = normal[1] * other[2] - normal[2] * other[1];
	first[1] = normal[2] * other[0] - normal[0] * other[2];
	first[2] = normal[0] * other[1] - normal[1] * other[0];
	const float length = std::sqrt(first[0] * first[0] + first[1] * first[1] + first[2] * first[2]);
	// A zero normal leaves a zero length; both directions then become zero instead of the result
	// of a division by zero.
	for (float& c : first)
		c = length > 0.0f ? c / length : 0.0f;
	// Already of unit length when the normal is, since `first` is a unit vector at right angles to
	// it.
	second[0] = normal[1] * first[2] - normal[2] * first[1];
	second[1] = normal[2] * first[0] - normal[0] * first[2];
	second[2] = normal[0] * first[1] - normal[1] * first[0];
}

// The skinning data of a skinned mesh whose vertices are written in the groups' order.
void WriteSkinData(CImage& image, size_t header, size_t record, const SPrimitive& primitive,
                   const std::vector<SSkinGroup>& groups)
{
	const size_t block = image.Grow(kStoredSkinHeaderBytes);
	// Replaces the "none" that WriteMesh put there, so this must run after the mesh record is
	// filled.
	image.U32(record + kStoredSkinningData, static_cast<uint32_t>(block - header));
	// Counts the groups by size in the zeroed header: one-bone groups at byte 20, two-bone at 24,
	// three-bone at 28.
	for (const SSkinGroup& group : groups)
		image.U32(block + 16 + 4 * group.boneCount, image.Get32(block + 16 + 4 * group.boneCount) + 1);
	for (const SSkinGroup& group : groups)
	{
		// A group's head holds its vertex count, then one byte for each bone from byte 4; unused
		// bone bytes stay 0.
		const size_t head = image.Grow(kStoredSkinGroupHeadBytes);
		image.U32(head, static_cast<uint32_t>(group.vertices.size()));
		for (uint8_t b = 0; b < group.boneCount; ++b)
			image.bytes[head + 4 + b] = group.bones[b];
		for (uint32_t v : group.vertices)
		{
			const SVertex& vertex = primitive.vertices[v];
			float first[3], second[3];
			Directions(vertex.normal, first, second);
			const size_t at = image.Grow(kStoredSkinVertexBytes);
			// Stored by component: row 0 holds the x of position, normal and both directions, row
			// 1 their y, row 2 their z. The three rows take 48 bytes, and the weights follow.
			for (size_t row = 0; row < 3; ++row)
			{
				image.F32(at + 16 * row, vertex.position[row]);
				image.F32(at + 16 * row + 4, vertex.normal[row]);
				image.F32(at + 16 * row + 8, first[row]);
				image.F32(at + 16 * row + 12, second[row]);
			}
			// Two weights are enough because the three add up to 1: with 0.5 and 0.3 stored, the
			// third is 0.2.
			image.F32(at + 48, vertex.weights[0]);
			image.F32(at + 52, vertex.weights[1]);
		}
	}
}

// The mesh record at `record` and its vertex and index blocks at the end of the image, offsets from `header`. A
// skinned mesh's own vertices hold its colour and texture coordinate only (stream 1 of kSkinnedVertexFormat):
// its positions and normals are in its skinning data, written in the same vertex order.
void WriteMesh(CImage& image, size_t header, size_t record, const SPrimitive& primitive, uint32_t material,
               uint8_t indexInGeom)
{
	const auto rel = [header](size_t at) { return static_cast<uint32_t>(at - header); };
	const SBox box = BoxOf(primitive);
	// The sphere is centred on the middle of the box, but its radius reaches only to the farthest
	// vertex, so it can be smaller than the box's half diagonal.
	float centre[3];
	for (size_t i = 0; i < 3; ++i)
		centre[i] = (box.min[i] + box.max[i]) / 2.0f;
	float radius = 0.0f;
	for (const SVertex& vertex : primitive.vertices)
	{
		const float dx = vertex.position[0] - centre[0], dy = vertex.position[1] - centre[1],
		            dz = vertex.position[2] - centre[2];
		radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
	}
	// The order the vertices are written in, and where each source vertex went.
	std::vector<SSkinGroup> groups;
	// order[i] is the source vertex written at place i. Rigid meshes keep the source order.
	std::vector<uint32_t> order;
	if (primitive.skinned)
	{
		groups = GroupByBones(primitive);
		for (const SSkinGroup& group : groups)
			order.insert(order.end(), group.vertices.begin(), group.vertices.end());
	}
	else
	{
		for (uint32_t v = 0; v < primitive.vertices.size(); ++v)
			order.push_back(v);
	}
	// The inverse of `order`: for the order 2, 0, 1 it holds 1, 2, 0, so source vertex 0 is found
	// at place 1.
	std::vector<uint32_t> placed(order.size());
	for (uint32_t i = 0; i < order.size(); ++i)
		placed[order[i]] = i;
	const uint32_t stride = primitive.skinned ? kSkinnedVertexStride : kSceneVertexStride;

	image.Vector4(record + kStoredSphere, centre, radius);
	image.U32(record + kStoredFlags, primitive.castsShadow ? kMeshOn | kMeshEffectFlag2 : kMeshOn);
	image.U32(record + kStoredMaterial, material);
	image.U32(record + kStoredVertexFormat, primitive.skinned ? kSkinnedVertexFormat : kSceneVertexFormat);
	image.bytes[record + kStoredPlacement] = 0xFF; // every viewport
	image.bytes[record + kStoredPlacement + 1] = 0xFF;
	image.bytes[record + kStoredPlacement + 2] = indexInGeom;
	// Both counts are stored in 16 bits, which BuildWithSection has checked before any mesh is
	// written.
	image.U16(record + kStoredIndexCount, static_cast<uint16_t>(primitive.indices.size()));
	image.U16(record + kStoredVertexCount, static_cast<uint16_t>(primitive.vertices.size()));
	image.U32(record + kStoredPrimitive, static_cast<uint32_t>(EStoredPrimitive::TriangleList));
	const uint32_t vertexBytes = static_cast<uint32_t>(primitive.vertices.size()) * stride;
	image.U32(record + kStoredVertexBufferSize, vertexBytes);
	image.bytes[record + kStoredStreamBytes + 1] = 1;
	image.bytes[record + kStoredStreamBytes + 2] = static_cast<uint8_t>(stride);
	// Stays so for a rigid mesh; WriteSkinData fills it in for a skinned one.
	image.U32(record + kStoredSkinningData, kNone);
	image.U32(record + kStoredSkinSlot, indexInGeom);
	image.U32(record + kStoredVertexData + 4, kNone);
	image.U32(record + kStoredVertexData + 8, kNone);

	const size_t vertexBlock = image.Grow(kStoredBlockHeader + vertexBytes);
	image.U32(record + kStoredVertexData, rel(vertexBlock));
	size_t at = vertexBlock + kStoredBlockHeader;
	// A rigid vertex advances by 24 + 4 + 8 = 36 bytes and a skinned one by 12, which must agree
	// with the stride the block was sized by.
	for (uint32_t source : order)
	{
		const SVertex& vertex = primitive.vertices[source];
		if (!primitive.skinned)
		{
			for (float value : vertex.position)
				image.F32(at, value), at += 4;
			for (float value : vertex.normal)
				image.F32(at, value), at += 4;
		}
		// D3DCOLOR: a + r + g + b from the high byte down.
		image.U32(at, uint32_t{vertex.colour[3]} << 24 | uint32_t{vertex.colour[0]} << 16 |
		                  uint32_t{vertex.colour[1]} << 8 | vertex.colour[2]);
		at += 4;
		image.F32(at, vertex.uv[0]);
		image.F32(at + 4, vertex.uv[1]);
		at += 8;
	}
	// Index blocks start on a four-byte boundary, like every other block.
	const size_t indexBlock = image.Grow(kStoredBlockHeader + (primitive.indices.size() * 2 + 3) / 4 * 4);
	// The block's index bytes were rounded up to a multiple of four: 3 indices take 6 bytes and
	// get 8, the last two staying zero.
	image.U32(record + kStoredIndexData, rel(indexBlock));
	// Indices name source vertices, so each is translated to the place its vertex was written at;
	// without this a regrouped skinned mesh would join the wrong corners.
	for (size_t i = 0; i < primitive.indices.size(); ++i)
		image.U16(indexBlock + kStoredBlockHeader + 2 * i, static_cast<uint16_t>(placed[primitive.indices[i]]));
	if (primitive.skinned)
		WriteSkinData(image, header, record, primitive, groups);
}

// The scene file of `scene`; its material section is `section` as it stands when given, else one material per scene
// material.
bool BuildWithSection(const SScene& scene, const std::vector<uint8_t>* section, std::vector<uint8_t>& out,
                      std::string& error)
{
	// All limits are checked before anything is built, and `out` is assigned only at the end, so a
	// refused scene leaves it unchanged.
	uint32_t meshTotal = 0;
	for (const SSector& sector : scene.sectors)
	{
		// A mesh's place in its geom is stored in one byte.
		if (sector.primitives.size() > 255)
			return error = "sector \"" + sector.name + "\" has more than 255 meshes", false;
		for (const SPrimitive& primitive : sector.primitives)
		{
			if (primitive.indices.size() > 0xFFFF || primitive.vertices.size() > 0xFFFF)
				return error = "sector \"" + sector.name + "\" has a mesh of more than 65,535 indices or vertices",
				       false;
		}
		meshTotal += static_cast<uint32_t>(sector.primitives.size());
	}

	CImage image;
	// Zero bytes up to the fixed place where the material section starts.
	image.Grow(kSceneFileMaterials);
	if (section != nullptr)
		image.bytes.insert(image.bytes.end(), section->begin(), section->end());
	else
		WriteMaterialSection(image, scene);
	const size_t magic = image.Grow(8);
	image.U32(magic, kSceneMagic);
	// The base of every offset that `rel` gives, here and in WriteMesh.
	const size_t header = image.Grow(kSceneHeaderBytes);
	const auto rel = [header](size_t at) { return static_cast<uint32_t>(at - header); };
	const auto sectorCount = static_cast<uint32_t>(scene.sectors.size());
	// The four tables are reserved whole before any mesh is written, because WriteMesh appends its
	// blocks at the end and would otherwise split them.
	const size_t sectors = image.Grow(sectorCount * kSectorRecordBytes);
	const size_t geoms = image.Grow(sectorCount * kGeomRecordBytes);
	const size_t heads = image.Grow(sectorCount * kMeshListHeadBytes);
	const size_t meshes = image.Grow(meshTotal * kStoredMeshBytes);

	SBox sceneBox;
	// Runs on across sectors, so each geom owns one unbroken run of records: sectors of 2 and 3
	// meshes start at 0 and 2.
	uint32_t meshIndex = 0;
	for (uint32_t s = 0; s < sectorCount; ++s)
	{
		const SSector& sector = scene.sectors[s];
		const size_t record = sectors + s * kSectorRecordBytes;
		image.U32(record + kSectorName, sector.checksum);
		image.U32(record + kSectorFlags, sector.collision ? kSectorHasCollision : 0u);
		image.U32(record + kSectorPieceA, kNone);
		image.U32(record + kSectorPieceB, kNone);
		image.U32(record + kSectorBlendMode, Crc::NameChecksum("normal"));
		image.F32(record + kSectorFloat40, 32.0f);

		SBox box;
		const size_t geom = geoms + s * kGeomRecordBytes;
		image.bytes[geom + kGeomActive] = 1;
		image.bytes[geom + kGeomAttachment] = 1;
		image.U32(geom + kGeomFirstMesh, meshIndex);
		image.U32(geom + kGeomMeshCount, static_cast<uint32_t>(sector.primitives.size()));
		image.U32(geom + kGeomVisibility, 0xFFFF);
		for (size_t p = 0; p < sector.primitives.size(); ++p)
		{
			const SPrimitive& primitive = sector.primitives[p];
			box.Add(BoxOf(primitive));
			// The record names its material by checksum, not by its index in the scene.
			WriteMesh(image, header, meshes + meshIndex * kStoredMeshBytes, primitive,
			          scene.materials[primitive.material].checksum, static_cast<uint8_t>(p));
			++meshIndex;
		}
		image.Vector4(geom + kGeomBoxMin, box.min, 1.0f);
		image.Vector4(geom + kGeomBoxMax, box.max, 1.0f);
		const float one[3] = {1.0f, 1.0f, 1.0f};
		image.Vector4(geom + kGeomScale, one, 1.0f);
		sceneBox.Add(box);
	}

	// Lists every mesh once by its index, in record order. The table after it has one word per
	// mesh and is left zero.
	const size_t meshList = image.Grow(4 * size_t{meshTotal});
	for (uint32_t m = 0; m < meshTotal; ++m)
		image.U32(meshList + 4 * m, m);
	const size_t meshTable = image.Grow(4 * size_t{meshTotal});

	image.Vector4(header + kSceneHeaderBoxMin, sceneBox.min, 1.0f);
	image.Vector4(header + kSceneHeaderBoxMax, sceneBox.max, 1.0f);
	float centre[3];
	float radius = 0.0f;
	// Half extents of 3, 4 and 12 give 9 + 16 + 144 = 169 and a radius of 13. Without sectors the
	// box is still inside out: each half is -1e7, so the centre comes out at 0 and the radius at
	// about 1.73e7.
	for (size_t i = 0; i < 3; ++i)
	{
		const float half = (sceneBox.max[i] - sceneBox.min[i]) / 2.0f;
		centre[i] = sceneBox.min[i] + half;
		radius += half * half;
	}
	image.Vector4(header + kSceneHeaderSphere, centre, std::sqrt(radius));
	image.U32(header + kSceneHeaderMeshList, meshTotal != 0 ? rel(meshList) : kNone);
	image.U32(header + kSceneHeaderMeshListCount, meshTotal);
	image.U32(header + kSceneHeaderSecondList, kNone);
	image.U32(header + kSceneHeaderExtraA, kNone);
	image.U32(header + kSceneHeaderExtraB, kNone);
	image.U32(header + kSceneHeaderSectorCount, sectorCount);
	image.U32(header + kSceneHeaderSectors, rel(sectors));
	image.U32(header + kSceneHeaderGeoms, rel(geoms));
	image.U32(header + kSceneHeaderListHeads, rel(heads));
	image.U32(header + kSceneHeaderMeshes, rel(meshes));
	image.U32(header + kSceneHeaderMeshTable, rel(meshTable));
	out = std::move(image.bytes);
	return true;
}

} // namespace
} // namespace SceneBuildDetail

bool BuildSceneFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error)
{
	// A scene mesh with the caster flag would be drawn in the lists' depth pass, after the frame's targets are
	// cleared: only a model's meshes may carry it.
	for (const SSector& sector : scene.sectors)
		for (const SPrimitive& primitive : sector.primitives)
			if (primitive.castsShadow)
			{
				error = "sector \"" + sector.name + "\": castShadow is for a model's meshes, not a venue's";
				return false;
			}
	return SceneBuildDetail::BuildWithSection(scene, nullptr, out, error);
}

// An empty scene passes the builder's limits, so it cannot be refused and the result is not looked
// at. The section is copied byte for byte; its count, size and offsets must be complete before the
// call.
void BuildMaterialSceneFile(const std::vector<uint8_t>& section, std::vector<uint8_t>& out)
{
	std::string error;
	SceneBuildDetail::BuildWithSection(SScene{}, &section, out, error);
}

bool BuildModelFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error)
{
	// One mesh anywhere is enough: sectors without meshes are accepted beside it. Caster meshes
	// are allowed here, unlike in BuildSceneFile.
	bool anyMesh = false;
	for (const SSector& sector : scene.sectors)
		anyMesh = anyMesh || !sector.primitives.empty();
	if (!anyMesh)
	{
		error = "a model needs at least one node with a mesh";
		return false;
	}
	// A rigid model hides no faces: the scene file's header already names no lookup table.
	return SceneBuildDetail::BuildWithSection(scene, nullptr, out, error);
}

} // namespace SceneTool
