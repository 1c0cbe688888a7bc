/*
 * Writes, reads and runs a scene's collision: one triangle mesh per named sector, plus tables of
 * piece entries that switch parts of those meshes. Bytes go through CSceneCollision::Read, which
 * refuses the whole file at the first broken rule; each sector then gets a fixed body in the
 * physics world, and AttachSceneCollision moves the sectors into the scene. A material's node word
 * ties the parts together: it holds its sector's name or a piece's name, and a piece's triangles
 * are switched through the CPieceSwitch that the sector shares with the scene's entries.
 */
#include "gel/physics/scene_collision.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "gel/physics/collision_file.h"
#include "gel/physics/collision_filter.h"
#include "render/scene/scene.h"

namespace Phys
{
namespace SceneCollisionDetail
{
namespace
{

constexpr uint32_t kSectorChunk = 0x54434553; // "SECT" read little-endian
constexpr uint32_t kPiecesChunk = 0x43454950; // "PIEC" read little-endian
// Byte sizes of the fixed parts of a PIEC chunk: table and record count (4 + 4), a record's flags,
// entry count and reserved word (4 + 2 + 2), an entry's flags, sector name and data (4 + 4 + 4).
// PutPieces and ReadPieces have to change together with them.
constexpr size_t kPiecesHeadSize = 8;
constexpr size_t kPieceRecordHeadSize = 8;
constexpr size_t kPieceEntrySize = 12;
// The entry count of a record is stored in 16 bits; a longer record would lose its upper bits in
// the cast.
constexpr size_t kMaxPieceEntries = 0xFFFF;
constexpr size_t kChunkHeadSize = 8;
constexpr uint32_t kMaterialIndexSize = sizeof(uint16_t);

// Lowest byte first, whatever the host's byte order: 0x54434553 goes out as 53 45 43 54, which
// spells the chunk's name in the file.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
	out.push_back(static_cast<uint8_t>(value));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

// Appends a "PIEC" chunk of one table; false when a record breaks a rule the reader would refuse it by.
bool PutPieces(std::vector<uint8_t>& out, uint32_t table, std::span<const Vyn::SCollisionPieceRecord> records)
{
	// The body is built apart because its size is written ahead of it, and so that a refused
	// record leaves `out` untouched. One record with one entry gives a body of 8 + 8 + 12 = 28
	// bytes and a chunk of 36.
	std::vector<uint8_t> body;
	PutU32(body, table);
	PutU32(body, static_cast<uint32_t>(records.size()));
	for (const Vyn::SCollisionPieceRecord& record : records)
	{
		if (record.entries.size() > kMaxPieceEntries)
			return false;
		PutU32(body, record.flags);
		PutU16(body, static_cast<uint16_t>(record.entries.size()));
		// The reserved half word has to be 0, or ReadPieces refuses the record.
		PutU16(body, 0);
		for (const Vyn::SCollisionPieceEntry& entry : record.entries)
		{
			if (entry.sectorName == 0)
				return false;
			PutU32(body, entry.flags);
			PutU32(body, entry.sectorName);
			PutU32(body, entry.data);
		}
	}
	PutU32(out, kPiecesChunk);
	PutU32(out, static_cast<uint32_t>(body.size()));
	out.insert(out.end(), body.begin(), body.end());
	return true;
}

// Whether a sector's mesh holds what a scene collision file allows; refuses into `error` when not. Node words other
// than the sector's name go to `pieces` with the mesh's position, for the check at the file's end.
bool CheckSectorMesh(const hkVynStorageExtendedMeshShape& mesh, uint32_t name, size_t at, Core::SImageError& error,
                     std::vector<std::pair<uint32_t, size_t>>& pieces)
{
	// `at` is the mesh's first byte, so a refusal points at the mesh as a whole and the field's
	// name tells which rule failed.
	const auto refuse = [&](const char* field, uint64_t wanted, uint64_t found)
	{ return error.Set(Core::EImageFault::Refused, "SECT", field, at, wanted, found); };
	if (!mesh.GetShapesSubparts().empty())
		return refuse("shapes subparts", 0, mesh.GetShapesSubparts().size());
	// Exactly one subpart: GetTriangleMaterial, GetBox and CloneTransformed all work on subpart 0
	// alone.
	if (mesh.GetTrianglesSubparts().size() != 1)
		return refuse("triangles subparts", 1, mesh.GetTrianglesSubparts().size());
	const STrianglesSubpart& subpart = mesh.GetTrianglesSubparts()[0];
	if (subpart.numTriangleShapes == 0)
		return refuse("numTriangles", 1, 0);
	const auto& storage = mesh.GetMeshStorage(0);
	if (storage.materials.empty() || subpart.materialIndexStridingType != MATERIAL_INDICES_INT16 ||
	    subpart.materialIndexStriding != kMaterialIndexSize || subpart.materialStriding != sizeof(hkVynMeshMaterial))
		return refuse("material indices", MATERIAL_INDICES_INT16,
		              storage.materials.empty() ? 0 : subpart.materialIndexStridingType);
	for (const hkVynMeshMaterial& material : storage.materials)
	{
		if (material.nodeInfo != name)
			pieces.emplace_back(material.nodeInfo, at);
	}
	return true;
}

// The names the piece entries of the tables give.
std::unordered_set<uint32_t> PieceNamesOf(const SCollisionPieceTables& tables)
{
	// One set for all tables, so a piece counts as named whichever table its entry stands in.
	std::unordered_set<uint32_t> names;
	for (const std::vector<Vyn::SCollisionPieceRecord>& table : tables.tables)
		for (const Vyn::SCollisionPieceRecord& record : table)
			for (const Vyn::SCollisionPieceEntry& entry : record.entries)
				names.insert(entry.sectorName);
	return names;
}

// A node word other than its own sector's must be a piece's name (one a piece entry names) and no sector's.
bool IsPieceNodeWord(const std::unordered_set<uint32_t>& pieces, const std::unordered_set<uint32_t>& sectors,
                     uint32_t node)
{
	// A sector's name beats a piece's: when 0x10 names both a sector and an entry, a foreign
	// material with node word 0x10 is refused. The writer replaces 0 before it asks; in a file
	// being read, 0 is refused.
	return node != 0 && sectors.count(node) == 0 && pieces.count(node) != 0;
}

} // namespace
} // namespace SceneCollisionDetail

// Checks and writes one sector after another, then the tables. Any broken rule drops what was
// built so far and returns an empty vector; a good result has at least the 8 bytes of magic and
// version, so the two can't be confused.
std::vector<uint8_t> WriteSceneCollisionFile(std::span<const SSectorTriangles> sectors,
                                             const SCollisionPieceTables& pieces)
{
	using namespace SceneCollisionDetail;
	std::vector<uint8_t> out;
	PutU32(out, kSceneCollisionMagic);
	PutU32(out, kSceneCollisionVersion);
	// Gathered ahead of the main loop because a material of the first sector may carry the name of
	// the last one and must be refused for it. `names` fills as the loop runs and only finds
	// duplicates.
	std::unordered_set<uint32_t> allNames;
	for (const SSectorTriangles& sector : sectors)
		allNames.insert(sector.name);
	const std::unordered_set<uint32_t> pieceNames = PieceNamesOf(pieces);
	std::unordered_set<uint32_t> names;
	for (const SSectorTriangles& sector : sectors)
	{
		// One material index belongs to each triangle: 12 indices make 4 triangles and need 4
		// material indices. Materials stop at 0x10000 because a 16-bit index reaches 65535 at
		// most.
		const size_t triangles = sector.indices.size() / 3;
		if (sector.name == 0 || !names.insert(sector.name).second || triangles == 0 || sector.indices.size() % 3 != 0 ||
		    sector.materialIndices.size() != triangles || sector.materials.empty() ||
		    triangles > Host::kPhysicsMaxPartTriangles || sector.materials.size() > 0x10000)
			return {};
		// With 3 vertices, index 3 is already out of range. A sector without vertices fails here
		// too, since no index is below 0.
		if (std::any_of(sector.indices.begin(), sector.indices.end(),
		                [&](uint32_t index) { return index >= sector.vertices.size(); }) ||
		    std::any_of(sector.materialIndices.begin(), sector.materialIndices.end(),
		                [&](uint16_t index) { return index >= sector.materials.size(); }))
			return {};

		// Flattened to three floats a vertex, so the stride of 12 bytes holds whatever the layout
		// of PhysicsVector.
		std::vector<float> vertices;
		vertices.reserve(sector.vertices.size() * 3);
		for (const Host::PhysicsVector& v : sector.vertices)
			vertices.insert(vertices.end(), {v.x, v.y, v.z});
		// A node word of 0 (or the sector's) is the sector's name; any other must name a piece.
		std::vector<hkVynMeshMaterial> materials = sector.materials;
		for (hkVynMeshMaterial& material : materials)
		{
			if (material.nodeInfo == 0)
				material.nodeInfo = sector.name;
			else if (material.nodeInfo != sector.name && !IsPieceNodeWord(pieceNames, allNames, material.nodeInfo))
				return {};
		}

		// The subpart only points at the arrays. `vertices` and `materials` are declared before
		// `mesh` and so outlive it.
		STrianglesSubpart subpart;
		subpart.vertexBase = vertices.data();
		subpart.vertexStriding = 3 * sizeof(float);
		subpart.numVertices = static_cast<uint32_t>(sector.vertices.size());
		subpart.indexBase = sector.indices.data();
		subpart.indexStriding = 3 * sizeof(uint32_t);
		subpart.stridingType = INDICES_INT32;
		subpart.numTriangleShapes = static_cast<uint32_t>(triangles);
		subpart.materialIndexStridingType = MATERIAL_INDICES_INT16;
		subpart.materialIndexBase = sector.materialIndices.data();
		subpart.materialIndexStriding = kMaterialIndexSize;
		subpart.materialBase = materials.data();
		subpart.materialStriding = sizeof(hkVynMeshMaterial);
		subpart.numMaterials = static_cast<uint32_t>(materials.size());
		// Triangle radius 0 and 12 bits for the subpart index; CloneTransformed carries both over
		// from its source.
		hkVynStorageExtendedMeshShape mesh(0.0f, 12);
		mesh.AddTrianglesSubpart(subpart);
		const std::vector<uint8_t> file = WriteCollisionFile(mesh);
		if (file.empty())
			return {};
		PutU32(out, kSectorChunk);
		// The size counts the 4 bytes of the name as well as the mesh: a mesh of 100 bytes is
		// stored with size 104.
		PutU32(out, static_cast<uint32_t>(4 + file.size()));
		PutU32(out, sector.name);
		out.insert(out.end(), file.begin(), file.end());
	}
	// An empty table gets no chunk; on reading, a table without a chunk simply keeps no records.
	for (uint32_t table = 0; table < Vyn::kCollisionPieceTables; ++table)
	{
		if (!pieces.tables[table].empty() && !PutPieces(out, table, pieces.tables[table]))
			return {};
	}
	return out;
}

// Reads one PIEC body. `at` is the body's position in the file and is added to the reader's
// offsets, so that errors point into the file and not into the chunk. The table reaches m_pieces
// only when the whole body has passed.
bool CSceneCollision::ReadPieces(std::span<const uint8_t> body, size_t at, bool seen[], Core::SImageError& error)
{
	using namespace SceneCollisionDetail;
	constexpr const char* kWhat = "PIEC";
	Core::CByteReader reader(body);
	if (!reader.Has(kPiecesHeadSize))
		return error.Set(Core::EImageFault::Truncated, kWhat, "table", at, kPiecesHeadSize, body.size());
	const uint32_t table = reader.ReadU32LE();
	// A table may come once in a file. `seen` is needed for this because a chunk with 0 records
	// leaves its table as empty as one that never came.
	if (table >= static_cast<uint32_t>(Vyn::kCollisionPieceTables) || seen[table])
		return error.Set(Core::EImageFault::Refused, kWhat, "table", at, Vyn::kCollisionPieceTables - 1, table);
	seen[table] = true;
	const uint32_t count = reader.ReadU32LE();
	// Each record takes at least its head, so a count beyond what the chunk can hold is refused before anything is
	// made for it.
	if (count > reader.Remaining() / kPieceRecordHeadSize)
		return error.Set(Core::EImageFault::ArrayPastEnd, kWhat, "records", at + 4,
		                 reader.Remaining() / kPieceRecordHeadSize, count);
	std::vector<Vyn::SCollisionPieceRecord> records(count);
	for (Vyn::SCollisionPieceRecord& record : records)
	{
		const size_t recordAt = at + reader.Offset();
		if (!reader.Has(kPieceRecordHeadSize))
			return error.Set(Core::EImageFault::Truncated, kWhat, "record", recordAt, kPieceRecordHeadSize,
			                 reader.Remaining());
		record.flags = reader.ReadU32LE();
		const uint16_t entries = reader.ReadU16LE();
		const uint16_t reserved = reader.ReadU16LE();
		if (reserved != 0)
			return error.Set(Core::EImageFault::Refused, kWhat, "reserved", recordAt + 6, 0, reserved);
		// Checked for all entries at once, before the resize, so the reads in the loop below need
		// no checks of their own. The largest count, 65535, asks for 786420 bytes.
		if (!reader.Has(entries * kPieceEntrySize))
			return error.Set(Core::EImageFault::Truncated, kWhat, "entries", recordAt + kPieceRecordHeadSize,
			                 entries * kPieceEntrySize, reader.Remaining());
		record.entries.resize(entries);
		for (Vyn::SCollisionPieceEntry& entry : record.entries)
		{
			const size_t entryAt = at + reader.Offset();
			entry.flags = reader.ReadU32LE();
			entry.sectorName = reader.ReadU32LE();
			entry.data = reader.ReadU32LE();
			if (entry.sectorName == 0)
				return error.Set(Core::EImageFault::Refused, kWhat, "sector name", entryAt + 4, 1, 0);
		}
	}
	// Bytes left over mean that the count and the chunk's size disagree, so the chunk is refused
	// rather than cut short.
	if (reader.Remaining() != 0)
		return error.Set(Core::EImageFault::Refused, kWhat, "size", at + reader.Offset(), 0, reader.Remaining());
	m_pieces.tables[table] = std::move(records);
	return true;
}

// Checks the head, walks the chunks in whatever order they come, and settles the node words last.
// The scene is returned only when everything passed; on failure the half-built one is dropped and
// `error` tells where reading stopped.
std::unique_ptr<CSceneCollision> CSceneCollision::Read(std::span<const uint8_t> bytes, Core::SImageError& error)
{
	using namespace SceneCollisionDetail;
	constexpr const char* kWhat = "scene collision file";
	Core::CByteReader file(bytes);
	// In these returns the comma operator lets Set fill `error` first and then yields nullptr as
	// the result.
	if (!file.Has(8))
		return error.Set(Core::EImageFault::Truncated, kWhat, "magic", 0, 8, bytes.size()), nullptr;
	const uint32_t magic = file.ReadU32LE();
	if (magic != kSceneCollisionMagic)
		return error.Set(Core::EImageFault::Refused, kWhat, "magic", 0, kSceneCollisionMagic, magic), nullptr;
	const uint32_t version = file.ReadU32LE();
	if (version != kSceneCollisionVersion)
		return error.Set(Core::EImageFault::Refused, kWhat, "version", 4, kSceneCollisionVersion, version), nullptr;

	auto scene = std::make_unique<CSceneCollision>();
	bool piecesSeen[Vyn::kCollisionPieceTables] = {};
	std::vector<std::pair<uint32_t, size_t>> pieceWords;
	while (file.Remaining() != 0)
	{
		const size_t chunkAt = file.ImagePosition();
		if (!file.Has(kChunkHeadSize))
			return error.Set(Core::EImageFault::Truncated, "scene collision chunk", "id", chunkAt, kChunkHeadSize,
			                 file.Remaining()),
			       nullptr;
		const uint32_t id = file.ReadU32LE();
		const uint32_t size = file.ReadU32LE();
		// Compared with what is left before the body is viewed, so a size that is too large can't
		// reach past the end.
		if (size > file.Remaining())
			return error.Set(Core::EImageFault::Truncated, "scene collision chunk", "size", chunkAt + 4, size,
			                 file.Remaining()),
			       nullptr;
		const std::span<const uint8_t> body = file.ViewBytes(size);
		// All error positions derive from here: the first chunk stands at 8, its body at 16 and,
		// in a SECT chunk, its mesh at 20, behind the name.
		const size_t bodyAt = chunkAt + kChunkHeadSize;
		if (id == kPiecesChunk)
		{
			if (!scene->ReadPieces(body, bodyAt, piecesSeen, error))
				return nullptr;
			continue;
		}
		// Unknown chunks are passed over; their body has already been taken from the reader, so
		// the next round starts at the next chunk's head.
		if (id != kSectorChunk)
			continue;
		if (size < 4)
			return error.Set(Core::EImageFault::Truncated, "SECT", "name", bodyAt, 4, size), nullptr;
		Core::CByteReader nameReader(body.first(4));
		const uint32_t name = nameReader.ReadU32LE();
		// 0 can't name a sector, and a name may come once: FindSector looks through the sectors
		// read so far.
		if (name == 0 || scene->FindSector(name) != nullptr)
			return error.Set(Core::EImageFault::Refused, "SECT", "name", bodyAt, 0, name), nullptr;
		std::unique_ptr<hkVynStorageExtendedMeshShape> mesh = ReadCollisionFile(body.subspan(4), error);
		if (mesh == nullptr)
		{
			// The mesh's reader counts from the mesh's first byte.
			error.at += bodyAt + 4;
			return nullptr;
		}
		if (!CheckSectorMesh(*mesh, name, bodyAt + 4, error, pieceWords))
			return nullptr;
		scene->m_sectors.push_back(std::make_unique<CSectorCollision>(name, std::move(mesh)));
	}
	// Piece chunks may follow the sectors: node words naming pieces are checked once the whole file is read.
	std::unordered_set<uint32_t> sectorNames;
	for (const std::unique_ptr<CSectorCollision>& sector : scene->m_sectors)
		sectorNames.insert(sector->GetName());
	const std::unordered_set<uint32_t> pieceNames = PieceNamesOf(scene->m_pieces);
	// One bad word refuses the file, although its sector was read without complaint. The position
	// given is that of the sector's mesh.
	for (const auto& [node, at] : pieceWords)
	{
		if (!IsPieceNodeWord(pieceNames, sectorNames, node))
			return error.Set(Core::EImageFault::Refused, "SECT", "nodeInfo", at, 0, node), nullptr;
	}
	return scene;
}

// The switch of the pieces a sector's mesh holds: their materials' collidable flag is the pieces' in-use bit.
class CSectorCollision::CPieceSwitch final : public Vyn::ICollisionPieceSwitch
{
public:
	CPieceSwitch(uint32_t sector, hkVynStorageExtendedMeshShape& mesh) : m_sector(sector), m_mesh(mesh) {}
	void SetPieceInUse(uint32_t piece, bool inUse) override
	{
		// The sector's own triangles are switched by its body, not by a piece.
		if (piece != m_sector)
			m_mesh.SetMaterialFilterBits(piece, kChildCollidable, inUse);
	}

private:
	uint32_t m_sector;
	// Borrowed from the CSectorCollision that owns the mesh; a switch must not be used after that
	// owner is gone.
	hkVynStorageExtendedMeshShape& m_mesh;
};

// SetPieceInUse changes kChildCollidable in the materials while LinkCollisionPieces tests
// kCollisionPieceInUse in the entries; this holds the two to one bit.
static_assert(kChildCollidable == Vyn::kCollisionPieceInUse, "a piece in use is a collidable child");

// PieceNames reads m_name and m_mesh, so it can run only in the body, after both are set. A sector
// without pieces keeps m_pieces null, and SetPieceInUse then does nothing.
CSectorCollision::CSectorCollision(uint32_t name, std::unique_ptr<hkVynStorageExtendedMeshShape> mesh)
    : m_name(name), m_mesh(std::move(mesh))
{
	if (!PieceNames().empty())
		m_pieces = std::make_shared<CPieceSwitch>(m_name, *m_mesh);
}

// Lists each foreign node word once, in the order the materials first give it. Materials with node
// words 7, 9, 7 in a sector named 5 give 7 and 9.
std::vector<uint32_t> CSectorCollision::PieceNames() const
{
	std::vector<uint32_t> names;
	std::unordered_set<uint32_t> seen;
	for (size_t subpart = 0; subpart < m_mesh->GetTrianglesSubparts().size(); ++subpart)
		for (const hkVynMeshMaterial& material : m_mesh->GetMeshStorage(subpart).materials)
			if (material.nodeInfo != 0 && material.nodeInfo != m_name && seen.insert(material.nodeInfo).second)
				names.push_back(material.nodeInfo);
	return names;
}

std::shared_ptr<Vyn::ICollisionPieceSwitch> CSectorCollision::GetPieceSwitch() const { return m_pieces; }

void CSectorCollision::SetPieceInUse(uint32_t piece, bool inUse)
{
	if (m_pieces)
		m_pieces->SetPieceInUse(piece, inUse);
}

// Takes the body out of the world first. The world is held as a plain pointer, so it has to
// outlive each sector still in it.
CSectorCollision::~CSectorCollision() { RemoveFromWorld(); }

const hkVynMeshMaterial* CSectorCollision::GetTriangleMaterial(uint32_t triangle) const
{
	return m_mesh->GetChildMaterial({Host::PhysicsChildKey::Kind::Triangle, 0, triangle});
}

// Gives 0 for a triangle without a material, which a caller can't tell from a material whose
// filterInfo is 0.
uint32_t CSectorCollision::GetTriangleInfo(uint32_t triangle) const
{
	const hkVynMeshMaterial* material = GetTriangleMaterial(triangle);
	return material != nullptr ? material->filterInfo : 0;
}

// Builds a separate mesh under a new name with the transform worked into its vertices. The copy
// isn't put in a world here; its caller does that with AddToWorld. Returns null for name 0 or when
// no usable shape results.
std::unique_ptr<CSectorCollision> CSectorCollision::CloneTransformed(uint32_t name, const Mth::Matrix& transform) const
{
	if (name == 0 || m_mesh->GetTrianglesSubparts().size() != 1)
		return nullptr;
	const STrianglesSubpart& source = m_mesh->GetTrianglesSubparts()[0];
	const auto& storage = m_mesh->GetMeshStorage(0);
	const Host::PhysicsVector& scaling = m_mesh->scaling;

	std::vector<float> vertices;
	vertices.reserve(storage.vertices.size() * 3);
	for (const std::array<float, 4>& v : storage.vertices)
	{
		// Stored vertices are unscaled, so the mesh's scaling is applied before the transform: x =
		// 1.5 with a scaling of 2 enters it as 3. The w of 1 lets the translation take effect.
		const Mth::Vector moved =
		    transform.Transform(Mth::Vector(v[0] * scaling.x, v[1] * scaling.y, v[2] * scaling.z, 1.0f));
		vertices.insert(vertices.end(), {moved.x, moved.y, moved.z});
	}
	// The source's own triangles take the copy's name; a piece's keep the piece's (the copy's switch is its own).
	std::vector<hkVynMeshMaterial> materials = storage.materials;
	for (hkVynMeshMaterial& material : materials)
		if (material.nodeInfo == m_name)
			material.nodeInfo = name;

	// The indices and material indices are read where the source's subpart points: into its own storage.
	STrianglesSubpart subpart = source;
	subpart.vertexBase = vertices.data();
	subpart.vertexStriding = 3 * sizeof(float);
	subpart.numVertices = static_cast<uint32_t>(storage.vertices.size());
	subpart.materialBase = materials.data();
	subpart.materialStriding = sizeof(hkVynMeshMaterial);
	subpart.numMaterials = static_cast<uint32_t>(materials.size());
	auto mesh = std::make_unique<hkVynStorageExtendedMeshShape>(m_mesh->GetTriangleRadius(),
	                                                            m_mesh->GetNumBitsForSubpartIndex());
	mesh->AddTrianglesSubpart(subpart);
	if (mesh->GetTrianglesSubparts().size() != 1 || mesh->GetHostShape() == nullptr)
		return nullptr;
	return std::make_unique<CSectorCollision>(name, std::move(mesh));
}

// Makes a fixed body from the mesh's shape, switched on. Refuses when the sector is already in a
// world, even the same one.
bool CSectorCollision::AddToWorld(Host::PhysicsWorld& world)
{
	if (m_world != nullptr)
		return false;
	Host::PhysicsBodySettings settings;
	settings.shape = m_mesh->GetHostShape();
	settings.motion = Host::PhysicsMotion::Fixed;
	settings.filterInfo = kSectorCollisionOn;
	// Lets whoever meets the body find the sector by its name.
	settings.userData = m_name;
	if (settings.shape == nullptr)
		return false;
	Host::PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	if (!body || !world.AddBody(*body, false))
		return false;
	// Set only once the world has taken the body, so a failed call leaves the sector as it was and
	// may be repeated.
	m_body = std::move(body);
	m_world = &world;
	return true;
}

// May be called at any time, also twice. Clearing m_world is what allows a later AddToWorld.
void CSectorCollision::RemoveFromWorld()
{
	if (m_world == nullptr)
		return;
	// The body may have left the world by another way; it is then only released.
	if (m_body->IsInWorld())
		m_world->RemoveBody(*m_body);
	m_body = {};
	m_world = nullptr;
}

// Acts on the body alone: without one the wish is not remembered, and AddToWorld starts the sector
// switched on. Setting the same state again is skipped to spare the filtering.
void CSectorCollision::SetActive(bool active)
{
	const uint32_t info = active ? kSectorCollisionOn : kSectorCollisionOff;
	// A body in a world has its pairs filtered again when its information changes.
	if (m_body && m_body->GetFilterInfo() != info)
		m_body->SetFilterInfo(info);
}

// Compares the layers only, so differences in the other bits of the filter information don't
// matter. False without a body.
bool CSectorCollision::IsActive() const
{
	return m_body && LayerOf(m_body->GetFilterInfo()) != LayerOf(kSectorCollisionOff);
}

// The position lives in the body: without one the call has no effect, GetPosition gives the
// origin, and a position is lost when the body is removed.
void CSectorCollision::SetPosition(const Mth::Vector& position)
{
	if (m_body)
		m_body->SetPosition({position.x, position.y, position.z});
}

Mth::Vector CSectorCollision::GetPosition() const
{
	if (!m_body)
		return {0.0f, 0.0f, 0.0f, 1.0f};
	const Host::PhysicsVector at = m_body->GetPosition();
	return {at.x, at.y, at.z, 1.0f};
}

// Computes the box anew from every vertex on each call, in world space while the sector has a
// body. Scaling and position are applied, a rotation is not. Returns false and leaves `box` alone
// when there are no vertices.
bool CSectorCollision::GetBox(Vyn::SGeomBox& box) const
{
	const auto& vertices = m_mesh->GetMeshStorage(0).vertices;
	if (vertices.empty())
		return false;
	const Mth::Vector at = GetPosition();
	const Host::PhysicsVector& scale = m_mesh->scaling;
	box = Vyn::SGeomBox{};
	for (const std::array<float, 4>& v : vertices)
	{
		// With a stored x of 2, a scale of 3 and the body at 10, x is 2 * 3 + 10 = 16.
		const float x = v[0] * scale.x + at.x, y = v[1] * scale.y + at.y, z = v[2] * scale.z + at.z;
		box.minimum.x = std::min(box.minimum.x, x);
		box.minimum.y = std::min(box.minimum.y, y);
		box.minimum.z = std::min(box.minimum.z, z);
		box.maximum.x = std::max(box.maximum.x, x);
		box.maximum.y = std::max(box.maximum.y, y);
		box.maximum.z = std::max(box.maximum.z, z);
	}
	return true;
}

// Returns a borrowed pointer; the scene collision owns the sector until TakeSector hands it over.
CSectorCollision* CSceneCollision::FindSector(uint32_t name) const
{
	const auto found =
	    std::find_if(m_sectors.begin(), m_sectors.end(),
	                 [name](const std::unique_ptr<CSectorCollision>& s) { return s->GetName() == name; });
	return found != m_sectors.end() ? found->get() : nullptr;
}

// Moves the sector out and closes the gap, so a second call for the name gives null. The sector
// stays in its world, and the vector must not be walked while this is called.
std::unique_ptr<CSectorCollision> CSceneCollision::TakeSector(uint32_t name)
{
	const auto found =
	    std::find_if(m_sectors.begin(), m_sectors.end(),
	                 [name](const std::unique_ptr<CSectorCollision>& s) { return s->GetName() == name; });
	if (found == m_sectors.end())
		return nullptr;
	std::unique_ptr<CSectorCollision> taken = std::move(*found);
	m_sectors.erase(found);
	return taken;
}

// All sectors or none. Called again while they are in the world, the first sector refuses at once
// and nothing is taken out.
bool CSceneCollision::AddToWorld(Host::PhysicsWorld& world)
{
	for (size_t i = 0; i < m_sectors.size(); ++i)
	{
		if (!m_sectors[i]->AddToWorld(world))
		{
			// Sectors 0 to i - 1 were added by this call; sector i has cleaned up after itself.
			for (size_t j = 0; j < i; ++j)
				m_sectors[j]->RemoveFromWorld();
			return false;
		}
	}
	return true;
}

void CSceneCollision::RemoveFromWorld()
{
	for (const std::unique_ptr<CSectorCollision>& sector : m_sectors)
		sector->RemoveFromWorld();
}

namespace
{

// Gives every piece entry the switches of the collisions holding its piece's triangles, and sets each piece as its
// entries say.
void LinkCollisionPieces(std::span<Vyn::SCollisionPieceRecord> tables[Vyn::kCollisionPieceTables],
                         std::span<CSectorCollision* const> collisions)
{
	// Several entries, also from different tables, may name one piece, so each name keeps a list.
	// The pointers lead into the tables, whose vectors must not grow meanwhile.
	std::unordered_map<uint32_t, std::vector<Vyn::SCollisionPieceEntry*>> entries;
	for (int table = 0; table < Vyn::kCollisionPieceTables; ++table)
		for (Vyn::SCollisionPieceRecord& record : tables[table])
			for (Vyn::SCollisionPieceEntry& entry : record.entries)
				entries[entry.sectorName].push_back(&entry);
	for (CSectorCollision* collision : collisions)
	{
		for (const uint32_t piece : collision->PieceNames())
		{
			// A piece no entry names keeps the collidable flag its materials came with.
			const auto named = entries.find(piece);
			if (named == entries.end())
				continue;
			// In use when an entry of its name is.
			bool inUse = false;
			// Every entry of the name gets the switch, but the flags are joined: with one entry
			// off and one on, the piece starts in use. The switch can't be null here, as a
			// collision that lists pieces made one when it was built.
			for (Vyn::SCollisionPieceEntry* entry : named->second)
			{
				entry->collisions.push_back(collision->GetPieceSwitch());
				inUse = inUse || (entry->flags & Vyn::kCollisionPieceInUse) != 0;
			}
			collision->SetPieceInUse(piece, inUse);
		}
	}
}

} // namespace

// Moves sectors and piece tables out of `collision` into the scene, making scene sectors where a
// name is missing, and returns how many were attached.
size_t AttachSceneCollision(Vyn::CScene& scene, CSceneCollision& collision)
{
	// Names and pointers are copied first because TakeSector erases from the list walked here. The
	// pointers hold after the move, since only the owning pointer changes hands and not the
	// sector.
	std::vector<uint32_t> names;
	std::vector<CSectorCollision*> collisions;
	for (const std::unique_ptr<CSectorCollision>& sector : collision.Sectors())
	{
		names.push_back(sector->GetName());
		collisions.push_back(sector.get());
	}
	size_t attached = 0;
	for (uint32_t name : names)
	{
		Vyn::CSector* sector = scene.GetSector(name);
		const bool made = sector == nullptr;
		if (made)
		{
			std::unique_ptr<Vyn::CSector> created = scene.CreateSector();
			// Without a scene sector the collision stays with `collision` and isn't counted.
			if (created == nullptr)
				continue;
			created->SetName(name);
			sector = scene.AddSector(std::move(created));
		}
		sector->SetCollision(collision.TakeSector(name));
		// A sector made for its collision alone starts switched on.
		if (made)
			sector->SetActive(true);
		++attached;
	}
	// The tables have to be in the scene before linking: the switches are stored in the entries,
	// and these must be the ones the scene keeps.
	SCollisionPieceTables pieces = collision.TakePieces();
	for (int table = 0; table < Vyn::kCollisionPieceTables; ++table)
		scene.SetCollisionPieces(table, std::move(pieces.tables[table]));
	// The pieces' triangles follow the scene's tables from here on, whoever holds their collision.
	std::span<Vyn::SCollisionPieceRecord> tables[Vyn::kCollisionPieceTables] = {scene.GetCollisionPieces(0),
	                                                                            scene.GetCollisionPieces(1)};
	LinkCollisionPieces(tables, collisions);
	return attached;
}

// Reads, adds the bodies, then attaches. The scene is touched only in the last step, so a refused
// file or body leaves it unchanged.
bool LoadSceneCollision(Vyn::CScene& scene, std::span<const uint8_t> bytes, Host::PhysicsWorld& world,
                        Core::SImageError& error)
{
	const std::unique_ptr<CSceneCollision> collision = CSceneCollision::Read(bytes, error);
	if (collision == nullptr)
		return false;
	// Has to come before attaching, which empties the list of sectors this call walks.
	if (!collision->AddToWorld(world))
		return error.Set(Core::EImageFault::Refused, "scene collision file", "sector body", 0, 1, 0);
	AttachSceneCollision(scene, *collision);
	return true;
}

} // namespace Phys
