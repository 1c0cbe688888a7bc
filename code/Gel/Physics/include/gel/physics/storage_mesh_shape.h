// hkVynStorageExtendedMeshShape: a collision mesh that owns its data.
//
// An extended mesh (SExtendedMeshSource) describes collision geometry by pointing into memory it does not own: each
// triangle subpart at caller-owned vertex, index, material-index and material arrays, each shape subpart at an
// array of convex child shapes. The storage shape copies all of it, one storage per subpart, and points every
// subpart at its own storage, so it can be written to our collision files and read back (collision_file.h). Its
// materials are hkVynMeshMaterial: the filter word, a node word (the sector that owns a triangle) and a friction.
//
// Each child (a triangle, or a child shape of a shape subpart) has an information word: its material's filter word
// (flags in the low 16 bits, the terrain type in bits 16-23), which the collision filter reads through
// GetChildInfo. A subpart without material indices gives every child the shared all-zero material, whose flags say
// "not collidable".
//
// GetHostShape builds the physics shape over the storages once; it reads them while it lives, so the storage shape
// must outlive every body made with it (bodies whose shape comes from an asset leave the world through the removal
// queue, which keeps the asset alive). The shape never changes after it is built or loaded, but for its materials'
// filter bits (SetMaterialFilterBits), which the queries read as they go. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/physics.h"

namespace Phys
{

struct hkVynMeshMaterial
{
	uint32_t filterInfo = 0;
	uint32_t nodeInfo = 0;
	float friction = 0.0f;

	bool operator==(const hkVynMeshMaterial&) const = default;
};
static_assert(sizeof(hkVynMeshMaterial) == 12, "a material record is 12 bytes in memory and in files");

// materialIndexStridingType
inline constexpr uint8_t MATERIAL_INDICES_INT8 = 1;
inline constexpr uint8_t MATERIAL_INDICES_INT16 = 2;
// stridingType
inline constexpr uint8_t INDICES_INT16 = 1;
inline constexpr uint8_t INDICES_INT32 = 2;

// What both kinds of subpart have. Strides are in bytes; a stride of 0 means one element shared by every child.
struct SSubpartCommon
{
	uint8_t materialIndexStridingType = MATERIAL_INDICES_INT8;
	uint32_t materialStriding = 0;
	const void* materialIndexBase = nullptr;
	uint32_t materialIndexStriding = 0;
	uint32_t numMaterials = 1;
	const void* materialBase = nullptr; // hkVynMeshMaterial records, materialStriding apart
};

struct STrianglesSubpart : SSubpartCommon
{
	uint32_t numTriangleShapes = 0;
	const void* vertexBase = nullptr; // x, y, z floats, vertexStriding apart
	uint32_t vertexStriding = 0;
	uint32_t numVertices = 0;
	Host::PhysicsVector extrusion;
	const void* indexBase = nullptr; // three indices per triangle, indexStriding apart
	uint32_t indexStriding = 0;
	uint8_t stridingType = INDICES_INT16;
	bool flipAlternateTriangles = false;
};

struct SShapesSubpart : SSubpartCommon
{
	std::span<Host::PhysicsShape* const> childShapes;
	bool offsetSet = false;
	bool rotationSet = false;
	// Where the children lie in the mesh.
	Host::PhysicsVector offset;
	Host::PhysicsRotation rotation;
};

// A mesh over memory it does not own: what the copying constructor copies.
struct SExtendedMeshSource
{
	float triangleRadius = 0.0f;
	int numBitsForSubpartIndex = 12;
	Host::PhysicsVector scaling{1.0f, 1.0f, 1.0f};
	uint32_t userData = 0;
	bool disableWelding = false;
	std::vector<uint16_t> weldingInfo;
	uint8_t weldingType = 0;
	std::vector<STrianglesSubpart> trianglesSubparts;
	std::vector<SShapesSubpart> shapesSubparts;
};

class hkVynStorageExtendedMeshShape final : public Host::IPhysicsShapeContainer
{
public:
	struct MeshSubpartStorage
	{
		std::vector<std::array<float, 4>> vertices; // w = 0
		std::vector<uint16_t> indices16;
		std::vector<uint32_t> indices32;
		std::vector<uint8_t> materialIndices;
		std::vector<hkVynMeshMaterial> materials;
		std::vector<uint16_t> materialIndices16;
	};
	struct ShapeSubpartStorage
	{
		std::vector<Host::PhysicsRef<Host::PhysicsShape>> shapes;
		std::vector<Host::PhysicsShape*> shapePointers; // the same shapes, for the subpart's childShapes
		std::vector<uint8_t> materialIndices;
		std::vector<hkVynMeshMaterial> materials;
		std::vector<uint16_t> materialIndices16;
	};

	// An empty shape.
	hkVynStorageExtendedMeshShape(float triangleRadius, int numBitsForSubpartIndex);
	// Copies the source's settings and every subpart, triangles subparts first.
	explicit hkVynStorageExtendedMeshShape(const SExtendedMeshSource& source);
	~hkVynStorageExtendedMeshShape() override;
	hkVynStorageExtendedMeshShape(const hkVynStorageExtendedMeshShape&) = delete;
	hkVynStorageExtendedMeshShape& operator=(const hkVynStorageExtendedMeshShape&) = delete;

	// Append a subpart whose data is copied into a new storage.
	void AddTrianglesSubpart(const STrianglesSubpart& p);
	void AddShapesSubpart(const SShapesSubpart& p);

	// Appends a subpart over storage that is already filled (a file's), and points it there. False, adding nothing,
	// when the storage does not hold what the subpart's fields say.
	bool AddStoredTrianglesSubpart(const STrianglesSubpart& fields, std::unique_ptr<MeshSubpartStorage> storage);
	bool AddStoredShapesSubpart(const SShapesSubpart& fields, std::unique_ptr<ShapeSubpartStorage> storage);

	std::span<const STrianglesSubpart> GetTrianglesSubparts() const { return m_trianglesSubparts; }
	std::span<const SShapesSubpart> GetShapesSubparts() const { return m_shapesSubparts; }
	// The convex children of the shapes subparts, each placed by its subpart's offset and rotation and keyed by its
	// subpart and index.
	std::vector<Host::PhysicsShapeChild> ConvexChildren() const;
	const MeshSubpartStorage& GetMeshStorage(size_t subpart) const { return *m_meshstorage[subpart]; }
	const ShapeSubpartStorage& GetShapeStorage(size_t subpart) const { return *m_shapestorage[subpart]; }

	float GetTriangleRadius() const { return m_triangleRadius; }
	int GetNumBitsForSubpartIndex() const { return m_numBitsForSubpartIndex; }
	Host::PhysicsVector scaling{1.0f, 1.0f, 1.0f};
	uint32_t userData = 0;
	bool disableWelding = false;
	std::vector<uint16_t> weldingInfo;
	uint8_t weldingType = 0;

	// The material of a child; null when the key names no child.
	const hkVynMeshMaterial* GetChildMaterial(const Host::PhysicsChildKey& key) const;
	// The material's filter word; 0 when the key names no child.
	uint32_t GetChildInfo(const Host::PhysicsChildKey& key) const override;
	// Sets (on) or clears `bits` in the filter word of every stored material whose node word is `node` (not 0); the
	// number of materials changed. The one change a built shape takes: its children are asked for it at each query.
	size_t SetMaterialFilterBits(uint32_t node, uint32_t bits, bool on);

	// The physics shape over the storages, made on the first call (this shape keeps a reference); null when the shape
	// has no child or its data cannot make one.
	Host::PhysicsShape* GetHostShape();

private:
	// The subpart's material index and material fields from p's, the copies kept in the storage's arrays.
	template <typename Storage>
	void CopyMaterials(SSubpartCommon& subpart, const SSubpartCommon& p, uint32_t count, Storage& storage);
	template <typename Storage> static void PointMaterials(SSubpartCommon& subpart, const Storage& storage);
	// The library's update after a change of subparts: the physics shape is made again when next asked.
	void Update() { m_hostShape = {}; }

	float m_triangleRadius;
	int m_numBitsForSubpartIndex;
	std::vector<STrianglesSubpart> m_trianglesSubparts;
	std::vector<SShapesSubpart> m_shapesSubparts;
	std::vector<std::unique_ptr<MeshSubpartStorage>> m_meshstorage;
	std::vector<std::unique_ptr<ShapeSubpartStorage>> m_shapestorage;
	Host::PhysicsRef<Host::PhysicsShape> m_hostShape;
};

} // namespace Phys
