/*
 * Reads a chunked little-endian file into a mesh shape and writes such a shape back in the same
 * layout. After an eight-byte header, ReadCollisionFile cuts the rest into chunks of id, size and
 * body, and gives the body of a known chunk a CChunkReader limited to that body, so its fields
 * cannot run into the next chunk. The readers share the caller's error object, and a failure there
 * ends the load with a null result. HEAD has to come first because it creates the shape that the
 * triangle, shape and welding chunks add to. WriteCollisionFile walks the finished shape and lets
 * CWriter fill in chunk sizes afterwards.
 */
#include "gel/physics/collision_file.h"

#include <cmath>
#include <cstring>

namespace Phys
{
namespace CollisionFileDetail
{
namespace
{

// The array of five takes four letters and the terminating zero. The first letter lands in the
// lowest byte, so a little-endian write spells the name in the file: "HEAD" is 0x44414548 and is
// stored as 48 45 41 44.
constexpr uint32_t ChunkId(const char (&name)[5])
{
	return uint32_t{static_cast<uint8_t>(name[0])} | uint32_t{static_cast<uint8_t>(name[1])} << 8 |
	       uint32_t{static_cast<uint8_t>(name[2])} << 16 | uint32_t{static_cast<uint8_t>(name[3])} << 24;
}

constexpr uint32_t kHead = ChunkId("HEAD");
constexpr uint32_t kTriangles = ChunkId("TRIS");
constexpr uint32_t kShapes = ChunkId("SHPS");
constexpr uint32_t kWelding = ChunkId("WELD");
// The bytes read from HEAD add up to this: 4 for the radius, 4 for the bit count, 12 for the
// scaling, 4 for the user data, 1 + 1 for the welding bytes and 2 reserved. Change it together
// with the reader and the writer.
constexpr uint32_t kHeadSize = 28;

// Bits of the flags byte in a TRIS chunk. The same bits mean other things in SHPS: 2 is an index
// per triangle here and a set rotation there, so the two groups must not be mixed.
constexpr uint8_t kFlipAlternate = 1;
constexpr uint8_t kIndexPerTriangle = 2;
constexpr uint8_t kMaterialPerIndex = 4;
constexpr uint8_t kOffsetSet = 1;
constexpr uint8_t kRotationSet = 2;
constexpr uint8_t kIndexPerChild = 4;
constexpr uint8_t kShapeMaterialPerIndex = 8;

// These numbers are stored in the file, so renumbering them would change the meaning of files
// already written.
constexpr uint8_t kChildBox = 1;
constexpr uint8_t kChildSphere = 2;
constexpr uint8_t kChildConvex = 3;

// Reads one chunk's fields, recording the first fault.
class CChunkReader
{
public:
	CChunkReader(Core::CByteReader reader, Core::SImageError& error, const char* what)
	    : m_reader(reader), m_error(error), m_what(what)
	{
	}

	// Asks the shared error object, not the byte reader. An error that has already failed when it
	// is passed in therefore makes the whole load fail at once.
	bool Ok() const { return !m_error.Failed(); }

	uint32_t U32(const char* field)
	{
		// The read below runs even when Need has just failed, so a value is meaningless until Ok
		// has been checked. Callers use this to read several fields in a row and check once.
		Need(4, field);
		return m_reader.ReadU32LE();
	}
	uint16_t U16(const char* field)
	{
		Need(2, field);
		return m_reader.ReadU16LE();
	}
	uint8_t U8(const char* field)
	{
		Need(1, field);
		return m_reader.ReadU8();
	}
	float F32(const char* field)
	{
		// Taken before the read moves on, so a refusal points at the first byte of the float.
		const size_t at = m_reader.ImagePosition();
		const uint32_t bits = U32(field);
		float value = 0.0f;
		std::memcpy(&value, &bits, sizeof(value));
		// Beyond this a body's bounds stop making sense to the physics library.
		constexpr float kLargest = 1.0e6f;
		// The comparison is negated so that NaN is refused too: NaN <= kLargest is false, just as
		// it is for infinity. Exactly 1.0e6 passes.
		if (Ok() && !(std::fabs(value) <= kLargest))
			Refuse(field, at, 0, bits);
		return Ok() ? value : 0.0f;
	}
	// Braces evaluate their elements from left to right, so x, y and z are read in file order.
	// Function call arguments would not promise that.
	Host::PhysicsVector Vector(const char* field) { return {F32(field), F32(field), F32(field)}; }

	// Whether `count` records of `size` bytes fit in what is left (refused when not).
	bool Fits(uint64_t count, size_t size, const char* field)
	{
		if (!Ok())
			return false;
		// Dividing what is left avoids a product that could overflow. With 59 bytes left and
		// records of 12, 59 / 12 is 4, so a count of 5 is refused. A count of 0 passes. Callers
		// check this before they reserve memory, so a huge count in a short file costs no
		// allocation.
		if (count > m_reader.Remaining() / size)
		{
			m_error.Set(Core::EImageFault::Truncated, m_what, field, m_reader.ImagePosition(), count * size,
			            m_reader.Remaining());
			m_reader.Fail();
			return false;
		}
		return true;
	}

	// A value the reader refuses: `wanted` against `found`.
	void Refuse(const char* field, size_t at, uint64_t wanted, uint64_t found)
	{
		m_error.Set(Core::EImageFault::Refused, m_what, field, at, wanted, found);
		// Failing the byte reader as well as setting the error stops the chunk in both places; the
		// caller still has to return.
		m_reader.Fail();
	}
	size_t Position() const { return m_reader.ImagePosition(); }

	// The chunk must end where its fields end.
	bool End()
	{
		// Bytes left over mean that the counts and the chunk size disagree, so they are refused
		// instead of skipped.
		if (Ok() && m_reader.Remaining() != 0)
			Refuse("end", m_reader.ImagePosition(), 0, m_reader.Remaining());
		return Ok();
	}

private:
	void Need(size_t bytes, const char* field)
	{
		// Checked only while nothing has failed, so that the short reads following a fault do not
		// report over it.
		if (Ok() && !m_reader.Has(bytes))
		{
			m_error.Set(Core::EImageFault::Truncated, m_what, field, m_reader.ImagePosition(), bytes,
			            m_reader.Remaining());
			m_reader.Fail();
		}
	}

	Core::CByteReader m_reader;
	// Held by reference: the caller's error object has to outlive the reader.
	Core::SImageError& m_error;
	const char* m_what;
};

// The material indices and materials at the end of a subpart chunk; the fields say how they are read.
template <typename Storage>
void ReadMaterials(CChunkReader& in, SSubpartCommon& fields, Storage& storage, uint8_t indexType, bool perChild,
                   bool perIndex, uint32_t children, uint32_t numIndices, uint32_t numMaterials)
{
	// The counts were read earlier by the caller, so refusals of them point here, at the start of
	// the material data.
	const size_t at = in.Position();
	// Type 0 marks a subpart without materials, so both counts must be 0. The reported sum is 64
	// bits wide and cannot wrap.
	if (indexType == 0)
	{
		if (numIndices != 0 || numMaterials != 0)
			in.Refuse("numMaterials", at, 0, numIndices + uint64_t{numMaterials});
		fields.materialIndexBase = nullptr;
		return;
	}
	if (indexType != MATERIAL_INDICES_INT8 && indexType != MATERIAL_INDICES_INT16)
		return in.Refuse("materialIndexStridingType", at, MATERIAL_INDICES_INT16, indexType);
	// Either there is one index per child or a single index shared by them all: a subpart of 12
	// triangles must bring 12 or 1.
	if (numIndices != (perChild ? children : 1))
		return in.Refuse("numMaterialIndices", at, perChild ? children : 1, numIndices);
	// At least one material is needed. Without a material per index the stride is 0 and just the
	// first could be reached, so more than one is refused.
	if (numMaterials == 0 || (!perIndex && numMaterials != 1))
		return in.Refuse("numMaterials", at, 1, numMaterials);
	fields.materialIndexStridingType = indexType;
	// A stride of 0 makes all children read the same index; otherwise it is the width of one index
	// in bytes. The material stride below works the same way.
	fields.materialIndexStriding = perChild ? (indexType == MATERIAL_INDICES_INT8 ? 1 : 2) : 0;
	fields.materialStriding = perIndex ? sizeof(hkVynMeshMaterial) : 0;
	fields.numMaterials = numMaterials;
	fields.materialIndexBase = &fields; // set: the storage's copy is pointed at when the subpart is added
	const size_t indexSize = indexType == MATERIAL_INDICES_INT8 ? 1 : 2;
	if (!in.Fits(numIndices, indexSize, "materialIndices"))
		return;
	for (uint32_t i = 0; i < numIndices; ++i)
	{
		const size_t indexAt = in.Position();
		// With a material per index, an index must be below the number of materials: with 3
		// materials, 2 passes and 3 is refused.
		const uint32_t index = indexSize == 1 ? in.U8("materialIndices") : in.U16("materialIndices");
		// With one material every index names it.
		if (in.Ok() && perIndex && index >= numMaterials)
			return in.Refuse("materialIndices", indexAt, numMaterials, index);
		// Each width has its own list. The writer picks the list by the same striding type, so the
		// two must stay in step.
		if (indexSize == 1)
			storage.materialIndices.push_back(static_cast<uint8_t>(index));
		else
			storage.materialIndices16.push_back(static_cast<uint16_t>(index));
	}
	// The check counts the size of the struct while the loop reads three 4-byte fields. The two
	// agree as long as the struct is 12 bytes.
	if (!in.Fits(numMaterials, sizeof(hkVynMeshMaterial), "materials"))
		return;
	for (uint32_t i = 0; i < numMaterials && in.Ok(); ++i)
	{
		hkVynMeshMaterial material;
		material.filterInfo = in.U32("materials");
		material.nodeInfo = in.U32("materials");
		material.friction = in.F32("materials");
		storage.materials.push_back(material);
	}
}

// Collects the fields and storage on the side and touches the shape only in the last step, so a
// chunk refused earlier adds no subpart.
bool ReadTriangles(CChunkReader in, hkVynStorageExtendedMeshShape& shape)
{
	// Kept to work out field positions later: numTriangles is the second 4-byte field, so it sits
	// at chunkAt + 4.
	const size_t chunkAt = in.Position();
	const uint32_t numVertices = in.U32("numVertices");
	const uint32_t numTriangles = in.U32("numTriangles");
	const uint32_t numIndices = in.U32("numIndices");
	const uint32_t numMaterialIndices = in.U32("numMaterialIndices");
	const uint32_t numMaterials = in.U32("numMaterials");
	const size_t typeAt = in.Position();
	const uint8_t stridingType = in.U8("stridingType");
	const uint8_t indexStriding = in.U8("indexStriding");
	const uint8_t materialIndexType = in.U8("materialIndexStridingType");
	const uint8_t flags = in.U8("flags");
	// One check covers all the reads above, before a count or type from them is used.
	if (!in.Ok())
		return false;
	// Refuse returns nothing, so the comma operator calls it first and then yields the false that
	// this function returns.
	if (stridingType != INDICES_INT16 && stridingType != INDICES_INT32)
		return in.Refuse("stridingType", typeAt, INDICES_INT32, stridingType), false;
	// The physics world names a triangle by its subpart and index in a packed word: more would not fit.
	if (numTriangles > Host::kPhysicsMaxPartTriangles)
		return in.Refuse("numTriangles", chunkAt + 4, Host::kPhysicsMaxPartTriangles, numTriangles), false;
	// Only subparts with triangles count towards the limit; an empty one can still be added when
	// the limit is reached.
	if (numTriangles != 0)
	{
		size_t filled = 0;
		for (const STrianglesSubpart& subpart : shape.GetTrianglesSubparts())
			filled += subpart.numTriangleShapes != 0 ? 1 : 0;
		if (filled == Host::kPhysicsMaxMeshParts)
			return in.Refuse("TRIS", chunkAt, Host::kPhysicsMaxMeshParts, filled + 1), false;
	}

	STrianglesSubpart fields;
	fields.numVertices = numVertices;
	fields.numTriangleShapes = numTriangles;
	fields.stridingType = stridingType;
	fields.indexStriding = indexStriding;
	fields.flipAlternateTriangles = (flags & kFlipAlternate) != 0;
	auto storage = std::make_unique<hkVynStorageExtendedMeshShape::MeshSubpartStorage>();
	if (!in.Fits(numVertices, 3 * sizeof(float), "vertices"))
		return false;
	storage->vertices.reserve(numVertices);
	for (uint32_t i = 0; i < numVertices && in.Ok(); ++i)
	{
		const Host::PhysicsVector v = in.Vector("vertices");
		// The storage keeps four floats per vertex and the file three, so the fourth is filled
		// with 0 here and dropped again by the writer.
		storage->vertices.push_back({v.x, v.y, v.z, 0.0f});
	}
	const size_t indexSize = stridingType == INDICES_INT16 ? 2 : 4;
	// numIndices comes from the file and is checked here against the bytes left, before the loop
	// trusts it as a count.
	if (!in.Fits(numIndices, indexSize, "indices"))
		return false;
	for (uint32_t i = 0; i < numIndices; ++i)
	{
		if (indexSize == 2)
			storage->indices16.push_back(in.U16("indices"));
		else
			storage->indices32.push_back(in.U32("indices"));
	}
	// ReadMaterials returns no result. If it fails, End below sees the failure through Ok and
	// returns false.
	ReadMaterials(in, fields, *storage, materialIndexType, (flags & kIndexPerTriangle) != 0,
	              (flags & kMaterialPerIndex) != 0, numTriangles, numMaterialIndices, numMaterials);
	const size_t endAt = in.Position();
	if (!in.End())
		return false;
	// The subpart checks that the indices name vertices and the triangles fit in the indices.
	if (!shape.AddStoredTrianglesSubpart(fields, std::move(storage)))
		return in.Refuse("indices", endAt, numVertices, numIndices), false;
	return true;
}

// Returns a new shape, or null after a fault. The shortest record is a sphere: 4 bytes for the
// kind and padding, 4 for the convex radius and 4 for the radius.
Host::PhysicsShape* ReadChild(CChunkReader& in)
{
	const size_t at = in.Position();
	const uint8_t kind = in.U8("children.kind");
	// Three bytes follow the kind and their values are ignored. The writer stores the kind as 32
	// bits, which makes them 0.
	in.U8("children");
	in.U8("children");
	in.U8("children");
	const float convexRadius = in.F32("children.convexRadius");
	if (!in.Ok())
		return nullptr;
	Host::PhysicsShape* shape = nullptr;
	if (kind == kChildBox)
	{
		const Host::PhysicsVector halfExtents = in.Vector("children.halfExtents");
		if (in.Ok())
			shape = Host::CreateBoxShape(halfExtents, convexRadius);
	}
	else if (kind == kChildSphere)
	{
		// A sphere has its own radius field; the convex radius read above is not used for it.
		const float radius = in.F32("children.radius");
		if (in.Ok())
			shape = Host::CreateSphereShape(radius);
	}
	else if (kind == kChildConvex)
	{
		const uint32_t count = in.U32("children.count");
		if (!in.Fits(count, 3 * sizeof(float), "children.vertices"))
			return nullptr;
		std::vector<Host::PhysicsVector> vertices;
		vertices.reserve(count);
		for (uint32_t i = 0; i < count && in.Ok(); ++i)
			vertices.push_back(in.Vector("children.vertices"));
		if (in.Ok())
			shape = Host::CreateConvexVerticesShape(vertices, convexRadius);
	}
	// Catches two cases at once: a kind that matched no branch, and a creation call that returned
	// null for the values it was given.
	if (in.Ok() && shape == nullptr)
		in.Refuse("children", at, kChildConvex, kind);
	return shape;
}

// As with triangles, the subpart is built on the side and handed to the shape at the end. The
// header reads need no check of their own, because the Fits call before the children fails if one
// of them did.
bool ReadShapes(CChunkReader in, hkVynStorageExtendedMeshShape& shape)
{
	const uint32_t numChildren = in.U32("numChildren");
	const uint32_t numMaterialIndices = in.U32("numMaterialIndices");
	const uint32_t numMaterials = in.U32("numMaterials");
	const uint8_t materialIndexType = in.U8("materialIndexStridingType");
	const uint8_t flags = in.U8("flags");
	// Read to step over the two bytes; the value is not checked.
	in.U16("reserved");
	SShapesSubpart fields;
	fields.offsetSet = (flags & kOffsetSet) != 0;
	fields.rotationSet = (flags & kRotationSet) != 0;
	fields.offset = in.Vector("offset");
	const size_t rotationAt = in.Position();
	// Read in the order x, y, z, w, the order in which the writer stores them. Both have to change
	// together.
	fields.rotation = {in.F32("rotation"), in.F32("rotation"), in.F32("rotation"), in.F32("rotation")};
	// A rotation that is used must turn: a zero quaternion would place the children nowhere.
	if (in.Ok() && fields.rotationSet && !Host::IsUnitRotation(fields.rotation))
		return in.Refuse("rotation", rotationAt, 1, 0), false;
	// The smallest child is a sphere: 12 bytes.
	if (!in.Fits(numChildren, 12, "children"))
		return false;
	auto storage = std::make_unique<hkVynStorageExtendedMeshShape::ShapeSubpartStorage>();
	for (uint32_t i = 0; i < numChildren && in.Ok(); ++i)
	{
		Host::PhysicsShape* child = ReadChild(in);
		if (child == nullptr)
			return false;
		// Both lists get the same child, one as a plain pointer and one as a reference, so their
		// order and length must stay equal.
		storage->shapePointers.push_back(child);
		storage->shapes.emplace_back(child);
	}
	ReadMaterials(in, fields, *storage, materialIndexType, (flags & kIndexPerChild) != 0,
	              (flags & kShapeMaterialPerIndex) != 0, numChildren, numMaterialIndices, numMaterials);
	const size_t endAt = in.Position();
	if (!in.End())
		return false;
	if (!shape.AddStoredShapesSubpart(fields, std::move(storage)))
		return in.Refuse("children", endAt, 0, numChildren), false;
	return true;
}

// Appends `value`'s bytes, least significant first.
class CWriter
{
public:
	// Keeps the lowest 8 bits, which is why U16 and U32 can pass shifted values without masking
	// them.
	void U8(uint32_t value) { bytes.push_back(static_cast<uint8_t>(value)); }
	void U16(uint32_t value)
	{
		U8(value);
		U8(value >> 8);
	}
	void U32(uint32_t value)
	{
		U16(value);
		U16(value >> 16);
	}
	void F32(float value)
	{
		uint32_t bits = 0;
		// Copies the bit pattern, so a float reads back exactly as it was written.
		std::memcpy(&bits, &value, sizeof(bits));
		U32(bits);
	}
	void Vector(const Host::PhysicsVector& v)
	{
		F32(v.x);
		F32(v.y);
		F32(v.z);
	}
	// Starts a chunk; End writes its size.
	size_t Begin(uint32_t id)
	{
		U32(id);
		U32(0);
		// Returns the position of the first body byte. For HEAD the id is at 8 and the size at 12,
		// so this is 16, and End later puts 28 into bytes 12 to 15.
		return bytes.size();
	}
	void End(size_t start)
	{
		// Counts the body alone, without the 8 bytes of id and size, as the reader expects.
		const uint32_t size = static_cast<uint32_t>(bytes.size() - start);
		for (size_t i = 0; i < 4; ++i)
			bytes[start - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
	}

	std::vector<uint8_t> bytes;
};

// The count of material indices and materials of a subpart, and its material flags.
template <typename Storage> void WriteMaterials(CWriter& out, const SSubpartCommon& subpart, const Storage& storage)
{
	// Writes nothing without materials. The chunk header then holds type 0 and two zero counts,
	// the one combination ReadMaterials accepts for that type.
	if (storage.materials.empty())
		return;
	if (subpart.materialIndexStridingType == MATERIAL_INDICES_INT16)
	{
		for (uint16_t index : storage.materialIndices16)
			out.U16(index);
	}
	else
	{
		for (uint8_t index : storage.materialIndices)
			out.U8(index);
	}
	for (const hkVynMeshMaterial& material : storage.materials)
	{
		out.U32(material.filterInfo);
		out.U32(material.nodeInfo);
		out.F32(material.friction);
	}
}

template <typename Storage> size_t MaterialIndexCount(const SSubpartCommon& subpart, const Storage& storage)
{
	// Must make the same choices as WriteMaterials, because this count is stored ahead of the
	// indices that one writes.
	if (storage.materials.empty())
		return 0;
	return subpart.materialIndexStridingType == MATERIAL_INDICES_INT16 ? storage.materialIndices16.size()
	                                                                   : storage.materialIndices.size();
}

} // namespace
} // namespace CollisionFileDetail

std::unique_ptr<hkVynStorageExtendedMeshShape> ReadCollisionFile(std::span<const uint8_t> bytes,
                                                                 Core::SImageError& error)
{
	using namespace CollisionFileDetail;
	Core::CByteReader file(bytes);
	// Limited to what exists, so a short file fails at the field it lacks: with 6 bytes the magic
	// is read and the version is reported as truncated.
	CChunkReader header(file.SubReader(std::min<size_t>(bytes.size(), 8)), error, "collision file");
	const uint32_t magic = header.U32("magic");
	if (header.Ok() && magic != kCollisionFileMagic)
		header.Refuse("magic", 0, kCollisionFileMagic, magic);
	const uint32_t version = header.U32("version");
	if (header.Ok() && version != kCollisionFileVersion)
		header.Refuse("version", 4, kCollisionFileVersion, version);
	if (!header.Ok())
		return nullptr;

	std::unique_ptr<hkVynStorageExtendedMeshShape> shape;
	bool welding = false;
	// Relies on SubReader moving the file reader past the bytes it hands out, so each turn starts
	// at the next chunk.
	while (file.Remaining() != 0)
	{
		const size_t chunkAt = file.ImagePosition();
		CChunkReader chunkHeader(file.SubReader(std::min<size_t>(file.Remaining(), 8)), error, "collision chunk");
		const uint32_t id = chunkHeader.U32("id");
		const uint32_t size = chunkHeader.U32("size");
		if (!chunkHeader.Ok())
			return nullptr;
		// Compared after the chunk's id and size are consumed, so the size has to fit in the bytes
		// that follow them.
		if (size > file.Remaining())
		{
			error.Set(Core::EImageFault::Truncated, "collision chunk", "size", chunkAt + 4, size, file.Remaining());
			return nullptr;
		}
		Core::CByteReader body = file.SubReader(size);
		if (id == kHead)
		{
			CChunkReader in(body, error, "HEAD");
			// HEAD is accepted once, directly after the 8-byte file header, and with its exact
			// size.
			if (shape != nullptr || chunkAt != 8 || size != kHeadSize)
				return in.Refuse("HEAD", chunkAt, kHeadSize, size), nullptr;
			const float triangleRadius = in.F32("triangleRadius");
			// Stored as unsigned and converted back, so a negative count survives the round trip.
			const int bits = static_cast<int32_t>(in.U32("numBitsForSubpartIndex"));
			const Host::PhysicsVector scaling = in.Vector("scaling");
			const uint32_t userData = in.U32("userData");
			const uint8_t disableWelding = in.U8("disableWelding");
			const uint8_t weldingType = in.U8("weldingType");
			in.U16("reserved");
			if (!in.End())
				return nullptr;
			// Created after End has accepted the chunk, so a faulty HEAD leaves no shape behind.
			shape = std::make_unique<hkVynStorageExtendedMeshShape>(triangleRadius, bits);
			shape->scaling = scaling;
			shape->userData = userData;
			shape->disableWelding = disableWelding != 0;
			shape->weldingType = weldingType;
			continue;
		}
		// An unknown chunk is skipped whole, since its body has already been taken from the file.
		// It may not stand before HEAD, which would then no longer be at position 8.
		if (id != kTriangles && id != kShapes && id != kWelding)
			continue;
		if (shape == nullptr)
		{
			error.Set(Core::EImageFault::MissingData, "collision file", "HEAD", chunkAt, kHead, id);
			return nullptr;
		}
		if (id == kTriangles && !ReadTriangles(CChunkReader(body, error, "TRIS"), *shape))
			return nullptr;
		if (id == kShapes && !ReadShapes(CChunkReader(body, error, "SHPS"), *shape))
			return nullptr;
		if (id == kWelding)
		{
			CChunkReader in(body, error, "WELD");
			// A flag is used instead of testing the list, so a second WELD is refused even when
			// the first held no entries.
			if (welding)
				return in.Refuse("WELD", chunkAt, 1, 2), nullptr;
			welding = true;
			const uint32_t count = in.U32("count");
			if (!in.Fits(count, sizeof(uint16_t), "weldingInfo"))
				return nullptr;
			shape->weldingInfo.reserve(count);
			for (uint32_t i = 0; i < count; ++i)
				shape->weldingInfo.push_back(in.U16("weldingInfo"));
			if (!in.End())
				return nullptr;
		}
	}
	// Reached without a shape when the file holds nothing that needs one, such as the magic and
	// version alone.
	if (shape == nullptr)
		error.Set(Core::EImageFault::MissingData, "collision file", "HEAD", bytes.size(), kHead, 0);
	return shape;
}

// Writes what ReadCollisionFile accepts, in the order HEAD, triangles, shapes, welding. The result
// is empty if a child has a kind the format cannot hold.
std::vector<uint8_t> WriteCollisionFile(const hkVynStorageExtendedMeshShape& shape)
{
	using namespace CollisionFileDetail;
	CWriter out;
	out.U32(kCollisionFileMagic);
	out.U32(kCollisionFileVersion);
	size_t chunk = out.Begin(kHead);
	out.F32(shape.GetTriangleRadius());
	out.U32(static_cast<uint32_t>(shape.GetNumBitsForSubpartIndex()));
	out.Vector(shape.scaling);
	out.U32(shape.userData);
	out.U8(shape.disableWelding ? 1 : 0);
	out.U8(shape.weldingType);
	out.U16(0);
	out.End(chunk);

	const auto subparts = shape.GetTrianglesSubparts();
	for (size_t s = 0; s < subparts.size(); ++s)
	{
		const STrianglesSubpart& subpart = subparts[s];
		// Subpart s and storage s belong together; the counts come from both.
		const auto& storage = shape.GetMeshStorage(s);
		const bool narrow = subpart.stridingType == INDICES_INT16;
		const bool materials = !storage.materials.empty();
		chunk = out.Begin(kTriangles);
		out.U32(subpart.numVertices);
		out.U32(subpart.numTriangleShapes);
		out.U32(static_cast<uint32_t>(narrow ? storage.indices16.size() : storage.indices32.size()));
		out.U32(static_cast<uint32_t>(MaterialIndexCount(subpart, storage)));
		out.U32(static_cast<uint32_t>(storage.materials.size()));
		out.U8(subpart.stridingType);
		out.U8(subpart.indexStriding);
		out.U8(materials ? subpart.materialIndexStridingType : 0);
		// The strides themselves are not stored. A stride other than 0 becomes a flag, and the
		// reader works the stride out again from the flag and the index type.
		out.U8((subpart.flipAlternateTriangles ? kFlipAlternate : 0) |
		       (materials && subpart.materialIndexStriding != 0 ? kIndexPerTriangle : 0) |
		       (materials && subpart.materialStriding != 0 ? kMaterialPerIndex : 0));
		for (const std::array<float, 4>& vertex : storage.vertices)
			out.Vector({vertex[0], vertex[1], vertex[2]});
		if (narrow)
		{
			for (uint16_t index : storage.indices16)
				out.U16(index);
		}
		else
		{
			for (uint32_t index : storage.indices32)
				out.U32(index);
		}
		WriteMaterials(out, subpart, storage);
		out.End(chunk);
	}

	const auto shapes = shape.GetShapesSubparts();
	for (size_t s = 0; s < shapes.size(); ++s)
	{
		const SShapesSubpart& subpart = shapes[s];
		const auto& storage = shape.GetShapeStorage(s);
		const bool materials = !storage.materials.empty();
		chunk = out.Begin(kShapes);
		out.U32(static_cast<uint32_t>(storage.shapes.size()));
		out.U32(static_cast<uint32_t>(MaterialIndexCount(subpart, storage)));
		out.U32(static_cast<uint32_t>(storage.materials.size()));
		out.U8(materials ? subpart.materialIndexStridingType : 0);
		out.U8((subpart.offsetSet ? kOffsetSet : 0) | (subpart.rotationSet ? kRotationSet : 0) |
		       (materials && subpart.materialIndexStriding != 0 ? kIndexPerChild : 0) |
		       (materials && subpart.materialStriding != 0 ? kShapeMaterialPerIndex : 0));
		out.U16(0);
		out.Vector(subpart.offset);
		out.F32(subpart.rotation.x);
		out.F32(subpart.rotation.y);
		out.F32(subpart.rotation.z);
		out.F32(subpart.rotation.w);
		for (const Host::PhysicsRef<Host::PhysicsShape>& child : storage.shapes)
		{
			const Host::PhysicsConvexParameters& parameters = child->GetConvexParameters();
			switch (child->GetKind())
			{
			case Host::PhysicsShapeKind::Box:
				// Writing the kind as 32 bits also supplies the three padding bytes that ReadChild
				// steps over.
				out.U32(kChildBox);
				out.F32(parameters.convexRadius);
				out.Vector(parameters.halfExtents);
				break;
			case Host::PhysicsShapeKind::Sphere:
				out.U32(kChildSphere);
				out.F32(parameters.convexRadius);
				out.F32(parameters.radius);
				break;
			case Host::PhysicsShapeKind::ConvexVertices:
				out.U32(kChildConvex);
				out.F32(parameters.convexRadius);
				out.U32(static_cast<uint32_t>(parameters.vertices.size()));
				for (const Host::PhysicsVector& vertex : parameters.vertices)
					out.Vector(vertex);
				break;
			default:
				// Drops the chunks written so far, so the caller gets no partial file.
				return {};
			}
		}
		WriteMaterials(out, subpart, storage);
		out.End(chunk);
	}

	// An empty list gets no chunk and reads back as an empty list.
	if (!shape.weldingInfo.empty())
	{
		chunk = out.Begin(kWelding);
		out.U32(static_cast<uint32_t>(shape.weldingInfo.size()));
		for (uint16_t info : shape.weldingInfo)
			out.U16(info);
		out.End(chunk);
	}
	// The vector is a member of a local object, so a plain return would copy it; the move avoids
	// that.
	return std::move(out.bytes);
}

} // namespace Phys
