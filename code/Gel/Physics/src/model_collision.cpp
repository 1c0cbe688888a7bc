/*
 * Turns the bytes of a collision file into a physics shape with known bounds and attaches it to a
 * model's geometry. Read builds the mesh storage, derives the shape from it and measures that
 * shape, and returns either a complete object or null. AddModelCollision passes ownership to the
 * geometry, and GetModelCollision finds the object there again.
 */
#include "gel/physics/model_collision.h"

#include <algorithm>
#include <vector>

#include "gel/physics/collision_file.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene.h"

namespace Phys
{
namespace ModelCollisionDetail
{
namespace
{

bool HasTriangles(const hkVynStorageExtendedMeshShape& mesh)
{
	const auto subparts = mesh.GetTrianglesSubparts();
	return std::any_of(subparts.begin(), subparts.end(),
	                   [](const STrianglesSubpart& subpart) { return subpart.numTriangleShapes != 0; });
}

} // namespace
} // namespace ModelCollisionDetail

CModelCollision::~CModelCollision()
{
	// The shape reads the storage: it goes first.
	m_shape = {};
}

std::unique_ptr<CModelCollision> CModelCollision::Read(std::span<const uint8_t> bytes, Core::SImageError& error)
{
	using namespace ModelCollisionDetail;
	std::unique_ptr<hkVynStorageExtendedMeshShape> mesh = ReadCollisionFile(bytes, error);
	if (mesh == nullptr)
		return nullptr;
	std::unique_ptr<CModelCollision> collision(new CModelCollision(std::move(mesh)));
	hkVynStorageExtendedMeshShape& storage = *collision->m_mesh;
	// Triangles use the shape the storage already has; otherwise the convex children form a new
	// compound. Either shape depends on the storage, so m_mesh must outlive m_shape.
	if (HasTriangles(storage))
		collision->m_shape = Host::PhysicsRef<Host::PhysicsShape>::Share(storage.GetHostShape());
	else
	{
		const std::vector<Host::PhysicsShapeChild> children = storage.ConvexChildren();
		collision->m_shape = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateCompoundShape(children, &storage));
	}
	if (!collision->m_shape)
	{
		error.Set(Core::EImageFault::MissingData, "model collision", "shape", bytes.size(), 1, 0);
		return nullptr;
	}
	if (!Host::GetShapeBounds(*collision->m_shape, collision->m_low, collision->m_high))
	{
		error.Set(Core::EImageFault::Refused, "model collision", "bounds", bytes.size(), 1, 0);
		return nullptr;
	}
	return collision;
}

bool AddModelCollision(Vyn::CModelGeometry& geometry, std::span<const uint8_t> bytes, Core::SImageError& error)
{
	// Reading comes first so that a failure leaves the geometry's box and physics data untouched.
	std::unique_ptr<CModelCollision> collision = CModelCollision::Read(bytes, error);
	if (collision == nullptr)
		return false;
	if (auto* mesh = dynamic_cast<Vyn::CXboxMesh*>(&geometry))
	{
		Vyn::SGeomBox box = mesh->GetBox();
		const Host::PhysicsVector& low = collision->GetLow();
		const Host::PhysicsVector& high = collision->GetHigh();
		// The box only grows: a minimum x of -1 with a collision low of -3 becomes -3, so it
		// encloses both.
		box.minimum = Mth::Vector(std::min(box.minimum.x, low.x), std::min(box.minimum.y, low.y),
		                          std::min(box.minimum.z, low.z), 1.0f);
		box.maximum = Mth::Vector(std::max(box.maximum.x, high.x), std::max(box.maximum.y, high.y),
		                          std::max(box.maximum.z, high.z), 1.0f);
		mesh->SetBox(box);
	}
	geometry.SetPhysicsData(std::move(collision));
	return true;
}

const CModelCollision* GetModelCollision(const Vyn::CModelGeometry& geometry)
{
	// Gives null when the geometry has no physics data or data of another type; the geometry keeps
	// ownership.
	return dynamic_cast<const CModelCollision*>(geometry.GetPhysicsData());
}

} // namespace Phys
