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
//           and no shapes subpart; every material's node word is the sector's name.
//
// A triangle's material carries its child flags in the low 16 bits of the filter word (kChildCollidable,
// kChildNoBodies: what the collision filter reads), the terrain type in bits 16-23, and its friction. A file that
// breaks any rule is refused whole with the first fault; positions in the error count from the scene file's start.
//
// AddToWorld makes one fixed body per sector over its mesh, with the filter information kSectorCollisionOn and the
// sector's name as its user data (what a ray hit answers); SetSectorActive switches a sector's body between the
// layers on (3) and off (1) and has the world refilter it. The bodies leave the world when the scene collision is
// released or destroyed; the meshes outlive them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "gel/physics/storage_mesh_shape.h"
#include "host/physics.h"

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
	std::vector<hkVynMeshMaterial> materials; // node words are written as the sector's name
};

// The file of the sectors given, in order; empty when a sector breaks a rule the reader would refuse it by (a name
// of 0 or given twice, no triangle, an index or material index out of range, counts that do not match).
std::vector<uint8_t> WriteSceneCollisionFile(std::span<const SSectorTriangles> sectors);

class CSceneCollision
{
public:
	struct SSector
	{
		uint32_t name = 0;
		std::unique_ptr<hkVynStorageExtendedMeshShape> mesh;
		Host::PhysicsRef<Host::PhysicsBody> body; // while in the world; declared after the mesh it reads
	};

	// The scene collision of a file; null, with `error` set, when it is refused.
	static std::unique_ptr<CSceneCollision> Read(std::span<const uint8_t> bytes, Core::SImageError& error);

	CSceneCollision() = default;
	~CSceneCollision();
	CSceneCollision(const CSceneCollision&) = delete;
	CSceneCollision& operator=(const CSceneCollision&) = delete;

	// Sectors in file order.
	std::span<const SSector> Sectors() const { return m_sectors; }
	const SSector* FindSector(uint32_t name) const;

	// The material of a sector's triangle; null when the sector has no such triangle.
	const hkVynMeshMaterial* GetTriangleMaterial(uint32_t sector, uint32_t triangle) const;
	// The triangle's child information word (flags and terrain type); 0 when there is no such triangle.
	uint32_t GetTriangleInfo(uint32_t sector, uint32_t triangle) const;

	// Makes every sector's body and adds it to `world`, switched on; false, adding nothing, when a body cannot be
	// made or the collision is in a world already.
	bool AddToWorld(Host::PhysicsWorld& world);
	// Takes every body out of the world and drops it.
	void RemoveFromWorld();
	bool IsInWorld() const { return m_world != nullptr; }

	// Switches the sector's body on or off; false when the sector is unknown or not in a world.
	bool SetSectorActive(uint32_t name, bool active);
	// Whether the sector's body is in a world and not on the "off" layer.
	bool IsSectorActive(uint32_t name) const;

private:
	SSector* Find(uint32_t name);

	std::vector<SSector> m_sectors;
	Host::PhysicsWorld* m_world = nullptr;
};

} // namespace Phys
