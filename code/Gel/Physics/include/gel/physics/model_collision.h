// Phys::CModelCollision: a model's own collision, read from its collision file (our collision file format,
// collision_file.h) when the file's collision asset links to the model's geometry, and kept by that geometry
// (Vyn::CModelGeometry::SetPhysicsData) while the model's asset is loaded.
//
// The shape bodies of the model are made with follows what the file holds:
// - only convex children (boxes, spheres, convex vertex sets in shapes subparts, each placed by its subpart's offset
//   and rotation): a compound of them, which a moving body may have;
// - triangles (with or without children beside them): the triangle mesh, which has no volume, so only a body that
//   does not move by itself (keyframed or fixed) may have it.
// A file the reader refuses, or whose data makes no shape (no child and no triangle), gives the model no collision.
//
// The shape reads the file's storage while it lives: the collision (and so the model's asset, which the rigid bodies
// made with it hold) must outlive every body made with it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/byte_reader.h"
#include "gel/physics/storage_mesh_shape.h"
#include "render/scene/model_physics_data.h"

namespace Vyn
{
class CModelGeometry;
} // namespace Vyn

namespace Phys
{

class CModelCollision final : public Vyn::IModelPhysicsData
{
public:
	// The collision of a file; null, with `error` set, when the file is refused or its data makes no shape.
	static std::unique_ptr<CModelCollision> Read(std::span<const uint8_t> bytes, Core::SImageError& error);

	~CModelCollision() override;
	CModelCollision(const CModelCollision&) = delete;
	CModelCollision& operator=(const CModelCollision&) = delete;

	Host::PhysicsShape* GetShape() const { return m_shape.Get(); }
	// Whether a body that moves by itself may have the shape (it has a volume: no triangles).
	bool CanMove() const { return m_shape->GetKind() == Host::PhysicsShapeKind::Compound; }
	const hkVynStorageExtendedMeshShape& GetMesh() const { return *m_mesh; }
	// The box around the shape in the model's space.
	const Host::PhysicsVector& GetLow() const { return m_low; }
	const Host::PhysicsVector& GetHigh() const { return m_high; }

private:
	explicit CModelCollision(std::unique_ptr<hkVynStorageExtendedMeshShape> mesh) : m_mesh(std::move(mesh)) {}

	std::unique_ptr<hkVynStorageExtendedMeshShape> m_mesh;
	Host::PhysicsRef<Host::PhysicsShape> m_shape; // declared after the storage it reads
	Host::PhysicsVector m_low;
	Host::PhysicsVector m_high;
};

// Reads a model's collision file and gives it to the geometry, whose box grows to hold the collision's (a
// Vyn::CXboxMesh's; other geometries have no box of their own). False, the geometry unchanged, with `error` set, when
// the file gives no collision.
bool AddModelCollision(Vyn::CModelGeometry& geometry, std::span<const uint8_t> bytes, Core::SImageError& error);

// The collision the file gave the geometry; null without one.
const CModelCollision* GetModelCollision(const Vyn::CModelGeometry& geometry);

} // namespace Phys
