// VynXenon::sMesh: the unit drawn with one material in one draw call (a bounding sphere, a material, a vertex
// format, up to three vertex buffers and one 16-bit index buffer, a colour and per-mesh switches), and how a mesh is
// built from its stored record in a scene image, copied and released.
//
// Stored form. A scene image keeps each mesh as a 128-byte big-endian record (SStoredMesh, the byte positions in
// the kStored... constants): the material as its name checksum, the vertex format as its flag word, the primitive
// as the console's code, and the vertex data of streams 0-2, the index data and the skinning data as offsets from
// the scene header (0xFFFFFFFF none). DecodeStoredMesh reads one through the core's cursor and checks every offset
// against the image; the image is never patched. The vertices begin 32 bytes into each vertex block and the indices
// 32 bytes into the index block.
//
// In memory. sMesh holds native values only: the material record, the vertex-format record, the primitive as the
// device's type, device buffers and declaration. BuildFromStored makes a drawable mesh from a stored record: it
// checks that every count stays inside the image and the buffers (a record that does not is refused, with the
// error saying where), creates the vertex buffers and the index buffer on the device, converts strips and fans with
// restart indices (0x7FFF) into triangle lists and quad lists into triangle lists, looks the material up and
// converts the vertices to the machine's byte order. A build that stops for any reason (a stream without vertex
// data, a device that refuses a buffer, a material the scene does not have, a refused record) releases everything
// it made and leaves the mesh unbuilt, holding no buffer; whatever draws meshes draws only IsDrawable ones.
//
// A mesh owns what it made: Release gives back its occlusion-query slots, its light set, its vertex buffers (unless
// they are shared with the mesh it was copied from, flag kMeshSharedBuffers), its index buffer (when it owns it,
// flag kMeshOwnsIndices) and its point-list record, and leaves the mesh unbuilt. The record itself belongs to
// whoever holds it (a scene, a geom, a copy's caller). A shared copy (Clone(true)) uses its source's buffers and
// owns none of them, so the source must outlive it; a full copy owns buffers of its own.
//
// Main thread only (the device's rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "host/graphics_device.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"

namespace Vyn
{
class CGeom;
struct SLightSet;
class CEffectPassState;
} // namespace Vyn

namespace VynXenon
{

struct sMaterial;
struct SSkinData;

inline constexpr size_t kStoredMeshBytes = 128;
inline constexpr uint32_t kMaxMeshStreams = 3;
// Bytes before the vertices of a vertex block and before the indices of an index block.
inline constexpr uint32_t kStoredBlockHeader = 32;
inline constexpr uint16_t kRestartIndex = Host::kStripRestartIndex;

// Byte positions of the stored record's fields.
inline constexpr size_t kStoredSphere = 0x00;
inline constexpr size_t kStoredFlags = 0x10;
inline constexpr size_t kStoredMaterial = 0x14;
inline constexpr size_t kStoredQueryBytes = 0x18; // query slot A, query state, texture-coordinate and colour offsets
inline constexpr size_t kStoredVertexFormat = 0x1c;
inline constexpr size_t kStoredPlacement = 0x20; // visibility, bone, index in geom, reserved
inline constexpr size_t kStoredIndexCount = 0x24;
inline constexpr size_t kStoredVertexCount = 0x26;
inline constexpr size_t kStoredPrimitive = 0x28;
inline constexpr size_t kStoredColour = 0x2c;
inline constexpr size_t kStoredColourModes = 0x38; // mode A, mode B, reserved, alpha
inline constexpr size_t kStoredOwner = 0x3c;
inline constexpr size_t kStoredVertexData = 0x40; // three offsets
inline constexpr size_t kStoredVertexBufferSize = 0x4c;
inline constexpr size_t kStoredDeclaration = 0x54;
inline constexpr size_t kStoredStreamBytes = 0x58; // reserved, stream count, stride, reserved
inline constexpr size_t kStoredIndexData = 0x5c;
inline constexpr size_t kStoredSkinningData = 0x60;
inline constexpr size_t kStoredSkinSlot = 0x64;
inline constexpr size_t kStoredHidingWords = 0x68;
inline constexpr size_t kStoredLightSet = 0x6c;
inline constexpr size_t kStoredPointList = 0x70;
inline constexpr size_t kStoredPassData = 0x74;
inline constexpr size_t kStoredSceneByte = 0x78;
inline constexpr size_t kStoredQuerySlotB = 0x79;

// Mesh flags.
inline constexpr uint32_t kMeshSharedBuffers = 0x1; // vertex buffers belong to the mesh this one was copied from
inline constexpr uint32_t kMeshStage = 0x4;
inline constexpr uint32_t kMeshOn = 0x40; // drawn
inline constexpr uint32_t kMeshFromScene = 0x800;
inline constexpr uint32_t kMeshRenderSwitchA = 0x1000;
inline constexpr uint32_t kMeshRenderSwitchB = 0x2000;
inline constexpr uint32_t kMeshRenderSwitchC = 0x4000;
inline constexpr uint32_t kMeshRenderSwitchD = 0x8000;
inline constexpr uint32_t kMeshSorted = 0x20000; // cleared when the material's technique has no sort or pass bits
inline constexpr uint32_t kMeshNeedsUpdate = 0x40000;
inline constexpr uint32_t kMeshOwnsIndices = 0x80000;
inline constexpr uint32_t kMeshEffectFlag2 = 0x100000;
inline constexpr uint32_t kMeshDrawFlag = 0x800000;
inline constexpr uint32_t kMeshEffectFlag400 = 0x2000000;
inline constexpr uint32_t kMeshKindA = 0x4000000;
inline constexpr uint32_t kMeshKindB = 0x8000000;

// Material effect and technique bits the build reads.
inline constexpr uint32_t kEffectFlag2 = 0x2;
inline constexpr uint32_t kEffectFlag400 = 0x400;
inline constexpr uint32_t kTechniqueSortBits = 0x1FF00;

// The colour modes of a built mesh: blend mode 3 (SRCALPHA, ADD, INVSRCALPHA) and built-in shader 58.
inline constexpr uint8_t kBuiltColourModeA = 3;
inline constexpr uint8_t kBuiltColourModeB = 58;

// Query states.
inline constexpr uint8_t kQueryOff = 0;
inline constexpr uint8_t kQueryHeld = 1;
inline constexpr uint8_t kQueryWanted = 0xFF;

// The console's primitive codes.
enum class EStoredPrimitive : uint32_t
{
	PointList = 1,
	LineList = 2,
	LineStrip = 3,
	TriangleList = 4,
	TriangleFan = 5,
	TriangleStrip = 6,
	QuadList = 13,
};

// The device type of a stored primitive code; false for a code that is none of them.
bool DevicePrimitive(uint32_t storedCode, Host::PrimitiveType& type);
// The primitives drawn from `indexCount` indices: (n - offset) / divisor per type; 0 when there are too few.
uint32_t PrimitiveCount(Host::PrimitiveType type, uint32_t indexCount);

// Triangle lists from strips and fans (cut at restart indices 0x7FFF; a run of fewer than three indices gives
// nothing) and from quad lists (a, b, c, d -> a b c, a c d; indices after the last whole quad are dropped).
bool HasRestartIndex(std::span<const uint16_t> indices);
void StripToList(std::span<const uint16_t> strip, std::vector<uint16_t>& list);
void FanToList(std::span<const uint16_t> fan, std::vector<uint16_t>& list);
void QuadsToList(std::span<const uint16_t> quads, std::vector<uint16_t>& list);
// The triangle list a stored primitive's indices are drawn as: strips and fans that hold a restart index, and quad
// lists. False, with `list` empty, when the indices are drawn as stored.
bool ConvertToList(uint32_t storedCode, std::span<const uint16_t> indices, std::vector<uint16_t>& list);

// The stored record, decoded; offsets checked against the image.
struct SStoredMesh
{
	float sphere[4] = {};
	uint32_t flags = 0;
	uint32_t material = 0; // name checksum
	uint8_t queryBytes[4] = {};
	uint32_t vertexFormat = 0; // flag word
	uint8_t placement[4] = {};
	uint16_t indexCount = 0;
	uint16_t vertexCount = 0;
	uint32_t primitive = 0; // EStoredPrimitive
	float colour[3] = {};
	uint8_t colourModes[4] = {};
	Core::SImageOffset vertexData[kMaxMeshStreams];
	uint32_t vertexBufferSize = 0;
	uint32_t declarationWord = 0;
	uint8_t streamBytes[4] = {};
	Core::SImageOffset indexData;
	Core::SImageOffset skinningData;
	uint32_t skinSlot = 0;
	uint16_t hidingWords[2] = {};
	uint32_t lightSetWord = 0;
	uint32_t pointListWord = 0;
	uint32_t passData = 0;
	uint8_t tailBytes[8] = {}; // scene byte, query slot B, reserved
	size_t recordAt = 0;       // the image position of the record, named by refusals
};

// Reads the 128-byte record at the reader's cursor, offsets counted from the reader's base (the scene header), and
// moves past it; false with the fault in `error` when the record is cut short or an offset points outside the image.
bool DecodeStoredMesh(Core::CByteReader& reader, SStoredMesh& out, Core::SImageError& error);

// What a build needs to know of the material a stored mesh names.
struct SMeshMaterial
{
	sMaterial* material = nullptr;
	uint32_t effectFlags = 0;
	uint32_t techniqueFlags = 0;
};

// The materials of the scene a mesh is built in (the scene's material table).
class IMeshMaterials
{
public:
	virtual ~IMeshMaterials() = default;
	// False when the scene has no material of that name checksum.
	virtual bool FindMeshMaterial(uint32_t checksum, SMeshMaterial& out) = 0;
};

// Where meshes take their light sets from and give them back (the render core's light-set pool).
class IMeshLightSets
{
public:
	virtual ~IMeshLightSets() = default;
	// Null when none is to be had.
	virtual Vyn::SLightSet* AllocLightSet() = 0;
	virtual void FreeLightSet(Vyn::SLightSet* lightSet) = 0;
	// Writes the set of a mesh about to be drawn with its bounding sphere at `sphere` (world-space centre, radius)
	// into the light constants of the passes (the frame's batches keep listed sets up to date; a set never computed
	// is gathered there first). False, with nothing written, when there are no lights to light it with.
	virtual bool LightForDraw(Vyn::SLightSet& /*set*/, const float /*sphere*/[4], Vyn::CEffectPassState& /*passes*/)
	{
		return false;
	}
};

// The light-set pool of this version: it has none and says so once.
class CNullMeshLightSets final : public IMeshLightSets
{
public:
	Vyn::SLightSet* AllocLightSet() override;
	void FreeLightSet(Vyn::SLightSet*) override {}
};

// What meshes are made on and give back to.
struct SMeshServices
{
	Host::IGraphicsDevice& device;
	COcclusionQueries& queries;
	IMeshLightSets& lightSets;
};

// What a build reads besides the record: the scene image it came from (offsets count from the reader's base), the
// scene's materials and the vertex formats.
struct SMeshSource
{
	const Core::CByteReader& image;
	IMeshMaterials& materials;
	CVertexFormats& formats;
};

enum class EMeshBuild : uint8_t
{
	Built,
	BadRecord,     // a count, offset or value of the record is refused; the error says which
	NoVertexData,  // a stream in use has no vertex data
	DeviceRefused, // the device made no buffer, or one could not be locked
	NoMaterial,    // the scene has no material of the record's checksum
};
const char* DescribeMeshBuild(EMeshBuild result);

// An optional record of extra buffers that the drawing reads the alpha word of; freed with the mesh.
struct SPointList
{
	std::vector<uint8_t> vertices;
	std::vector<uint16_t> indices;
	Host::DeclarationHandle declaration;
	Host::PrimitiveType primitiveType = Host::PrimitiveType::TriangleStrip;
	uint32_t counts[2] = {};
	uint32_t stride = 0;
	uint32_t alpha = 0;
};

struct sMesh
{
	// Switched on, one stream, a triangle strip, seen in every viewport, on no bone; everything else 0.
	sMesh() = default;

	float boundingSphere[4] = {}; // centre x, y, z and radius, object space
	uint32_t flags = kMeshOn;
	sMaterial* material = nullptr;
	uint8_t querySlotA = 0;
	uint8_t queryState = kQueryOff;
	uint8_t texCoordOffset = 0; // byte offset of the first texture coordinate within a vertex
	uint8_t colourOffset = 0;   // byte offset of the vertex colour within a vertex
	const VertexFormat* vertexFormat = nullptr;
	uint8_t visibility = 0xFF; // viewport mask
	uint8_t bone = 0xFF;       // the bone the mesh rides on, 0xFF none
	uint8_t indexInGeom = 0;
	uint16_t indexCount = 0; // 0: nothing is drawn
	uint16_t vertexCount = 0;
	Host::PrimitiveType primitiveType = Host::PrimitiveType::TriangleStrip;
	float colour[3] = {}; // 0 to 1, 0.5 neutral
	uint8_t colourModeA = 0;
	uint8_t colourModeB = 0; // 0: the mesh carries no colour
	uint8_t colourAlpha = 0; // 0 no colour applied, 0x80 neutral
	Vyn::CGeom* owner = nullptr;
	Host::VertexBufferHandle vertexBuffers[kMaxMeshStreams];
	uint32_t vertexBufferSize = 0; // bytes of each vertex buffer
	Host::DeclarationHandle declaration;
	uint8_t streamCount = 1;
	uint8_t stride = 0;
	Host::IndexBufferHandle indexBuffer;
	// The skinning weights of the mesh in its scene image (none when rigid), and what the build decoded of them
	// (null when rigid); copies share the decoded data.
	Core::SImageOffset skinningData;
	std::shared_ptr<const SSkinData> skin;
	uint32_t skinSlot = 0;
	uint16_t hidingWordA = 0;
	uint16_t hidingWordB = 0;
	Vyn::SLightSet* lightSet = nullptr;
	SPointList* pointList = nullptr; // owned: freed by Release and ReleasePointList
	uint32_t passData = 0;
	uint8_t sceneByte = 0;
	uint8_t querySlotB = 0;
	bool built = false;

	// Built, with indices to draw: the only meshes that may be drawn.
	bool IsDrawable() const { return built && indexCount != 0; }

	// Makes this mesh from a stored record (see the contract above). On anything but Built the mesh holds no
	// buffer, no material and no declaration, is not built, and `error` says why for BadRecord.
	EMeshBuild BuildFromStored(const SStoredMesh& stored, const SMeshSource& source, const SMeshServices& services,
	                           Core::SImageError& error);
	// A copy: sharing this mesh's vertex buffers, or with buffers of its own (each a copy of this mesh's buffer of
	// that stream); null when the device refuses a buffer
	// or a lock (nothing made is kept). A copy holds no occlusion-query slot of this mesh's.
	std::unique_ptr<sMesh> Clone(bool shareBuffers, const SMeshServices& services) const;
	void Release(const SMeshServices& services);
	// Gives back the light set and the point-list record only.
	void ReleasePointList(IMeshLightSets& lightSets);
	// Makes `count` more vertex buffers as copies of stream 0 (count + 1 streams in all); false, with nothing
	// added, when that would pass three streams or the device refuses.
	bool AddStreams(uint32_t count, Host::IGraphicsDevice& device);
	void SetRenderSwitches(bool a, bool b, bool c, bool d);
	Host::VertexBufferHandle GetVertexBuffer() const { return vertexBuffers[0]; }
	// The mesh's indices as the device holds them, read through a read-only lock; empty when it has none or the
	// lock is refused.
	std::vector<uint16_t> ReadIndices(Host::IGraphicsDevice& device) const;

	// Occlusion queries. Off -> wanted on enable (a held state is kept); off on disable.
	void EnableQuery(bool enable);
	// Takes slot A and slot B when the mesh has none; false when slot A could not be had (the table is full): the
	// mesh stays wanted and asks again at its next draw.
	bool AllocateQuerySlots(COcclusionQueries& queries);
	void ReleaseQueries(COcclusionQueries& queries);
	// The pixel count of slot A's last query; 0 while off or wanted.
	float GetQueryPixels(const COcclusionQueries& queries) const;
};

// Whole-buffer locks (flags 0): of the mesh's stream 0 when a mesh is given, else of `buffer`. Null when refused.
uint8_t* LockVertexBuffer(Host::IGraphicsDevice& device, Host::VertexBufferHandle buffer, const sMesh* mesh);
uint8_t* LockIndexBuffer(Host::IGraphicsDevice& device, Host::IndexBufferHandle buffer);
// Write-only buffers in the managed pool (16-bit indices); null when the device refuses.
Host::VertexBufferHandle CreateVertexBuffer(Host::IGraphicsDevice& device, uint32_t bytes);
Host::IndexBufferHandle CreateIndexBuffer(Host::IGraphicsDevice& device, uint32_t bytes);

} // namespace VynXenon
