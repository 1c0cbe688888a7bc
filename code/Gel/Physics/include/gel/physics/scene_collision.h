// The collision of a scene: one triangle mesh per sector, read from the scene's collision file, each a fixed body of
// the physics world named after its sector.
//
// Scene collision files are ours (little-endian, in chunks), like the mesh files they hold (collision_file.h):
//
//   file    u32 magic "ZSCC", u32 version 1, then chunks up to the end
//   chunk   u32 id (four letters), u32 size, `size` bytes; chunks of unknown ids are skipped
//   "SECT"  one per sector, in file order: u32 sector name checksum (not 0, each name once), then a whole collision
//           file (collision_file.h) of the sector's mesh to the chunk's end. That mesh holds exactly one triangles
//           subpart with at least one triangle, one 16-bit material index per triangle and one material per index,
//           and no shapes subpart; every material's node word is the sector's name, or the name of a collision
//           piece: a name that a "PIEC" entry names and no "SECT" chunk has (checked once the file is read).
//   "PIEC"  a collision-piece table (render/scene/sector_collision_tables.h), at most one per table: u32 table
//           (0 or 1), u32 record count, then the records to the chunk's end, each u32 flags, u16 entry count,
//           u16 0, and the entries of 12 bytes {u32 flags, u32 sector name (not 0), u32 data}. A file without
//           one has the table empty.
//
// A triangle's material carries its child flags in the low 16 bits of the filter word (kChildCollidable,
// kChildNoBodies: what the collision filter reads), the terrain type in bits 16-23, and its friction. A file that
// breaks any rule is refused whole with the first fault; positions in the error count from the scene file's start.
//
// Collision pieces: the triangles of a sector's mesh whose material names a piece belong to that piece (level
// geometry the scene holds no sector of), not to the sector. They collide only while the piece is in use: the
// piece's in-use bit (Vyn::kCollisionPieceInUse) is their materials' collidable flag (kChildCollidable, the same
// bit). AttachSceneCollision sets each piece in use when an entry of its name is, and links the entries to the
// collisions that hold it, so that Vyn::SetCollisionPieceFlags switches the triangles. A sector's body switched off
// (its layer) takes the pieces' triangles in it out too.
//
// Each sector's collision is a CSectorCollision, the render side's Vyn::ISectorCollision (render/scene/sector.h):
// its mesh and, once in a world, one fixed body over it with the filter information kSectorCollisionOn and the
// sector's name as its user data (what a ray hit answers). Switching it off moves the body to the layer off (1),
// switching it on back to 3; the world refilters it. AttachSceneCollision hands every sector's collision to the
// scene's sector of that name (made when the scene has none), which owns it from then on, and the piece tables to the
// scene. A body leaves the world
// when its sector collision is destroyed or taken out, so the world must outlive every sector collision added to it;
// the mesh outlives the body. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "gel/physics/storage_mesh_shape.h"
#include "host/physics.h"
#include "render/scene/sector.h"
#include "render/scene/sector_collision_tables.h"

namespace Vyn
{
class CScene;
} // namespace Vyn

namespace Phys
{

inline constexpr uint32_t kSceneCollisionMagic = 0x4343535A; // "ZSCC" read little-endian
inline constexpr uint32_t kSceneCollisionVersion = 1;

// A sector body's collision filter information: layer 3 when on, layer 1 (collides with almost nothing) when off.
inline constexpr uint32_t kSectorCollisionOn = 35;
inline constexpr uint32_t kSectorCollisionOff = 33;

// The terrain type of a child information word.
inline uint8_t TerrainOf(uint32_t childInfo) { return static_cast<uint8_t>(childInfo >> 16); }
// The child flags of a child information word.
inline uint16_t ChildFlagsOf(uint32_t childInfo) { return static_cast<uint16_t>(childInfo); }

// One sector's triangles as a tool or a test describes them, for the writer.
struct SSectorTriangles
{
	uint32_t name = 0;
	std::vector<Host::PhysicsVector> vertices;
	std::vector<uint32_t> indices;            // three per triangle
	std::vector<uint16_t> materialIndices;    // one per triangle, into `materials`
	std::vector<hkVynMeshMaterial> materials; // node word 0 is written as the sector's name; others name pieces
};

// The two collision-piece tables of a scene.
struct SCollisionPieceTables
{
	std::vector<Vyn::SCollisionPieceRecord> tables[Vyn::kCollisionPieceTables];
};

// The file of the sectors given, in order, and of the piece tables that are not empty; empty when a sector breaks a
// rule the reader would refuse it by (a name of 0 or given twice, no triangle, an index or material index out of
// range, counts that do not match, a node word naming neither the sector nor a piece), or a piece record does (an
// entry naming sector 0, more than 65,535 entries).
std::vector<uint8_t> WriteSceneCollisionFile(std::span<const SSectorTriangles> sectors,
                                             const SCollisionPieceTables& pieces = {});

class CSectorCollision final : public Vyn::ISectorCollision
{
public:
	CSectorCollision(uint32_t name, std::unique_ptr<hkVynStorageExtendedMeshShape> mesh);
	~CSectorCollision() override;
	CSectorCollision(const CSectorCollision&) = delete;
	CSectorCollision& operator=(const CSectorCollision&) = delete;

	uint32_t GetName() const { return m_name; }
	const hkVynStorageExtendedMeshShape& GetMesh() const { return *m_mesh; }
	// The body while in a world, else null.
	Host::PhysicsBody* GetBody() const { return m_body.Get(); }
	uint32_t GetTriangleCount() const { return m_mesh->GetTrianglesSubparts()[0].numTriangleShapes; }
	// The material of a triangle; null when there is no such triangle.
	const hkVynMeshMaterial* GetTriangleMaterial(uint32_t triangle) const;
	// The triangle's child information word (flags and terrain type); 0 when there is no such triangle.
	uint32_t GetTriangleInfo(uint32_t triangle) const;

	// The pieces whose triangles the mesh holds (node words other than the sector's name), in material order.
	std::vector<uint32_t> PieceNames() const;
	// Lets the triangles of piece `piece` collide or not (their materials' collidable flag); nothing for the
	// sector's own name or a piece the mesh does not hold.
	void SetPieceInUse(uint32_t piece, bool inUse);
	// What the piece entries keep to switch this mesh's pieces; null when it holds none.
	std::shared_ptr<Vyn::ICollisionPieceSwitch> GetPieceSwitch() const;

	// A copy of this collision for the sector `name` (its materials' node words renamed), not in a world: every
	// vertex v of the mesh, with the mesh's scaling, becomes v x `transform` (a row vector with w = 1, so the
	// matrix turns, scales and moves it). Null when `name` is 0 or the copy cannot be made.
	std::unique_ptr<CSectorCollision> CloneTransformed(uint32_t name, const Mth::Matrix& transform) const;

	// Makes the body and adds it to `world`, switched on; false, adding nothing, when it is in a world already or
	// the body cannot be made.
	bool AddToWorld(Host::PhysicsWorld& world);
	// Takes the body out of its world and drops it.
	void RemoveFromWorld();
	bool IsInWorld() const { return m_world != nullptr; }

	// Vyn::ISectorCollision. Without a body: not active, no change, the position (0, 0, 0, 1).
	void SetActive(bool active) override;
	bool IsActive() const override;
	void SetPosition(const Mth::Vector& position) override;
	Mth::Vector GetPosition() const override;
	// The mesh's box (scaled as the mesh says), moved by the body's position.
	bool GetBox(Vyn::SGeomBox& box) const override;

private:
	class CPieceSwitch;

	uint32_t m_name;
	std::unique_ptr<hkVynStorageExtendedMeshShape> m_mesh;
	std::shared_ptr<CPieceSwitch> m_pieces;     // over the mesh: declared after it
	Host::PhysicsRef<Host::PhysicsBody> m_body; // declared after the mesh it reads
	Host::PhysicsWorld* m_world = nullptr;
};

class CSceneCollision
{
public:
	// The scene collision of a file; null, with `error` set, when it is refused.
	static std::unique_ptr<CSceneCollision> Read(std::span<const uint8_t> bytes, Core::SImageError& error);

	// Sectors in file order (those not taken yet).
	std::span<const std::unique_ptr<CSectorCollision>> Sectors() const { return m_sectors; }
	CSectorCollision* FindSector(uint32_t name) const;
	// Takes a sector's collision out; null when there is none of that name.
	std::unique_ptr<CSectorCollision> TakeSector(uint32_t name);

	// Collision-piece table 0 or 1 as read; empty for any other index.
	std::span<const Vyn::SCollisionPieceRecord> Pieces(int table) const
	{
		return table >= 0 && table < Vyn::kCollisionPieceTables ? std::span(m_pieces.tables[table])
		                                                        : std::span<const Vyn::SCollisionPieceRecord>();
	}
	// Takes the piece tables out, leaving them empty.
	SCollisionPieceTables TakePieces() { return std::exchange(m_pieces, {}); }

	// Adds every sector's body to `world`; false, adding nothing, when one cannot be added.
	bool AddToWorld(Host::PhysicsWorld& world);
	void RemoveFromWorld();

private:
	// Reads one "PIEC" chunk's body (`at`: its image position); false, with `error` set, when it is refused.
	bool ReadPieces(std::span<const uint8_t> body, size_t at, bool seen[], Core::SImageError& error);

	std::vector<std::unique_ptr<CSectorCollision>> m_sectors;
	SCollisionPieceTables m_pieces;
};

// Hands every sector's collision of `collision` to the sector of that name in `scene`; a name the scene lacks gets a
// new sector of the scene's kind (CScene::CreateSector), named and added. Sectors whose scene makes none stay in
// `collision`. The piece tables go to the scene (replacing any it had), their entries linked to the collisions that
// hold their pieces' triangles, and each piece set in use as its entries say. The number of sectors given their
// collision.
size_t AttachSceneCollision(Vyn::CScene& scene, CSceneCollision& collision);

// A scene's collision file loaded into `world` and handed to the scene's sectors (AttachSceneCollision); false,
// with `error` set and the scene left without collision, when the file is refused or a body cannot be added.
bool LoadSceneCollision(Vyn::CScene& scene, std::span<const uint8_t> bytes, Host::PhysicsWorld& world,
                        Core::SImageError& error);

} // namespace Phys
