// Our collision files (gel/physics/collision_file.h). For any bytes: nothing is read outside the input, a refusal
// names a position inside it, and an accepted file is a shape whose every child can be asked for its material, that
// the writer writes back into a file read the same way (written again, the same bytes), and whose physics shape the
// library builds. That shape is then used: it is added to a world with a ball dropped on it, the world steps once, and
// rays are cast at its first triangle and through its origin; every child the world names (to the filter, in a
// contact or in a hit) must be a child of the shape. The same bytes read as a model's collision either are refused
// (with a position inside them) or give a shape with a finite box around it, of which a body that falls can be made
// when the shape has a volume, and stepped once.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "gel/physics/collision_file.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/model_collision.h"

namespace FuzzTarget_collision_file
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

void CheckChild(const Host::IPhysicsShapeContainer& container, const Host::PhysicsChildKey& key)
{
	Check(static_cast<const Phys::hkVynStorageExtendedMeshShape&>(container).GetChildMaterial(key) != nullptr);
}

// The game's filter, checking every child it is asked about. Only the fuzzed shape has a container.
class CCheckingFilter final : public Host::IPhysicsFilter
{
public:
	bool CollidablesCollide(const Host::PhysicsCollidable& a, const Host::PhysicsCollidable& b) const override
	{
		return filter.CollidablesCollide(a, b);
	}
	bool BodyCollidesWithChild(const Host::PhysicsCollidable& body, const Host::IPhysicsShapeContainer& container,
	                           const Host::PhysicsChildKey& key) const override
	{
		CheckChild(container, key);
		return filter.BodyCollidesWithChild(body, container, key);
	}
	bool RayHitsChild(uint32_t rayFilterInfo, const Host::IPhysicsShapeContainer& container,
	                  const Host::PhysicsChildKey& key) const override
	{
		CheckChild(container, key);
		return filter.RayHitsChild(rayFilterInfo, container, key);
	}
	bool RayHitsCollidable(uint32_t rayLayer, const Host::PhysicsCollidable& body) const override
	{
		return filter.RayHitsCollidable(rayLayer, body);
	}

	Phys::hkVynCollisionFilter filter;
};

class CHitChecker final : public Host::IPhysicsRayCollector
{
public:
	explicit CHitChecker(const Phys::hkVynStorageExtendedMeshShape& shape) : m_shape(shape) {}
	void AddHit(const Host::PhysicsRayHit& hit) override
	{
		Check(hit.fraction >= 0.0f && hit.fraction <= 1.0f);
		if (hit.hasChild)
			CheckChild(m_shape, hit.child);
	}

private:
	const Phys::hkVynStorageExtendedMeshShape& m_shape;
};

class CContactChecker final : public Host::IPhysicsContactListener
{
public:
	CContactChecker(const Phys::hkVynStorageExtendedMeshShape& shape, const Host::PhysicsBody& mesh)
	    : m_shape(shape), m_mesh(mesh)
	{
	}
	void ContactAdded(const Host::PhysicsContact& contact) override
	{
		if (contact.hasChildA)
		{
			Check(contact.bodyA == &m_mesh);
			CheckChild(m_shape, contact.childA);
		}
		if (contact.hasChildB)
		{
			Check(contact.bodyB == &m_mesh);
			CheckChild(m_shape, contact.childB);
		}
	}

private:
	const Phys::hkVynStorageExtendedMeshShape& m_shape;
	const Host::PhysicsBody& m_mesh;
};

class CQuietMessages final : public Host::IPhysicsMessages
{
public:
	void Report(std::string_view) override {}
};

// The middle of the first triangle of the first subpart with one, in the shape's space, and its normal (zero for a
// triangle without area); false when there is no triangle.
bool FirstTriangle(const Phys::hkVynStorageExtendedMeshShape& shape, Host::PhysicsVector& middle,
                   Host::PhysicsVector& normal)
{
	const auto subparts = shape.GetTrianglesSubparts();
	for (size_t s = 0; s < subparts.size(); ++s)
	{
		if (subparts[s].numTriangleShapes == 0)
			continue;
		const auto& storage = shape.GetMeshStorage(s);
		std::array<Host::PhysicsVector, 3> corners;
		for (size_t c = 0; c < 3; ++c)
		{
			const uint32_t index = storage.indices16.empty() ? storage.indices32[c] : storage.indices16[c];
			const std::array<float, 4>& v = storage.vertices[index];
			corners[c] = {v[0] * shape.scaling.x, v[1] * shape.scaling.y, v[2] * shape.scaling.z};
		}
		middle = {(corners[0].x + corners[1].x + corners[2].x) / 3.0f,
		          (corners[0].y + corners[1].y + corners[2].y) / 3.0f,
		          (corners[0].z + corners[1].z + corners[2].z) / 3.0f};
		const Host::PhysicsVector u{corners[1].x - corners[0].x, corners[1].y - corners[0].y,
		                            corners[1].z - corners[0].z};
		const Host::PhysicsVector w{corners[2].x - corners[0].x, corners[2].y - corners[0].y,
		                            corners[2].z - corners[0].z};
		normal = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
		const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
		if (length > 0.0f && std::isfinite(length))
			normal = {normal.x / length, normal.y / length, normal.z / length};
		else
			normal = {0.0f, 1.0f, 0.0f};
		return true;
	}
	return false;
}

// Puts the shape in a world: a fixed body of it and a ball dropped at its first triangle, one step, and rays.
void UseInAWorld(const Phys::hkVynStorageExtendedMeshShape& shape, Host::PhysicsShape& hostShape)
{
	CCheckingFilter filter;
	CQuietMessages messages;
	Host::PhysicsWorldSettings settings = Phys::CollisionWorldSettings(filter.filter);
	settings.filter = &filter;
	const std::unique_ptr<Host::PhysicsWorld> world = Host::CreatePhysicsWorld(settings, messages);

	Host::PhysicsVector middle;
	Host::PhysicsVector normal{0.0f, 1.0f, 0.0f};
	const bool hasTriangle = FirstTriangle(shape, middle, normal);
	Host::PhysicsBodySettings meshSettings;
	meshSettings.shape = &hostShape;
	meshSettings.motion = Host::PhysicsMotion::Fixed;
	meshSettings.filterInfo = Phys::MakeFilterInfo(2, 0);
	Host::PhysicsRef<Host::PhysicsBody> mesh(Host::CreateBody(meshSettings));
	Check(mesh.Get() != nullptr);
	Host::PhysicsRef<Host::PhysicsShape> ballShape(Host::CreateSphereShape(0.5f));
	Host::PhysicsBodySettings ballSettings;
	ballSettings.shape = ballShape.Get();
	ballSettings.position = {middle.x + normal.x * 0.25f, middle.y + normal.y * 0.25f, middle.z + normal.z * 0.25f};
	ballSettings.filterInfo = Phys::MakeFilterInfo(2, 0);
	Host::PhysicsRef<Host::PhysicsBody> ball(Host::CreateBody(ballSettings));
	Check(ball.Get() != nullptr);
	CContactChecker contacts(shape, *mesh);
	ball->AttachContactListener(contacts);
	mesh->AttachContactListener(contacts);
	Check(world->AddBody(*mesh, true));
	Check(world->AddBody(*ball, true));
	world->Step(1.0f / 60.0f);

	CHitChecker hits(shape);
	world->CastRay({{0.0f, 2.0e6f, 0.0f}, {0.0f, -2.0e6f, 0.0f}, true, 0, 2}, hits);
	if (hasTriangle)
	{
		const Host::PhysicsVector from{middle.x + normal.x, middle.y + normal.y, middle.z + normal.z};
		const Host::PhysicsVector to{middle.x - normal.x, middle.y - normal.y, middle.z - normal.z};
		world->CastRay({from, to, true, 0, 2}, hits);
	}
	ball->DetachContactListener(contacts);
	mesh->DetachContactListener(contacts);
	world->RemoveBody(*ball);
	world->RemoveBody(*mesh);
}

// The bytes as a model's collision.
void ReadAsModel(std::span<const uint8_t> bytes)
{
	Core::SImageError error;
	const std::unique_ptr<Phys::CModelCollision> collision = Phys::CModelCollision::Read(bytes, error);
	if (collision == nullptr)
	{
		Check(error.Failed() && error.at <= bytes.size());
		return;
	}
	Check(collision->GetShape() != nullptr);
	const Host::PhysicsVector& low = collision->GetLow();
	const Host::PhysicsVector& high = collision->GetHigh();
	Check(low.x <= high.x && low.y <= high.y && low.z <= high.z);
	if (!collision->CanMove())
		return;
	CQuietMessages messages;
	const std::unique_ptr<Host::PhysicsWorld> world = Host::CreatePhysicsWorld({}, messages);
	Host::PhysicsBodySettings settings;
	settings.shape = collision->GetShape();
	settings.motion = Host::PhysicsMotion::BoxInertia;
	Host::PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	Check(body.Get() != nullptr);
	Check(world->AddBody(*body, true));
	world->Step(1.0f / 60.0f);
	world->RemoveBody(*body);
}

} // namespace

ZUB_FUZZ_TARGET(collision_file)
{
	ReadAsModel(std::span<const uint8_t>(data, size));
	Core::SImageError error;
	const auto shape = Phys::ReadCollisionFile(std::span<const uint8_t>(data, size), error);
	if (shape == nullptr)
	{
		Check(error.Failed() && error.at <= size);
		return 0;
	}
	size_t children = 0;
	const auto triangles = shape->GetTrianglesSubparts();
	for (uint32_t s = 0; s < triangles.size(); ++s)
	{
		for (uint32_t t = 0; t < triangles[s].numTriangleShapes; ++t)
			Check(shape->GetChildMaterial({Host::PhysicsChildKey::Kind::Triangle, s, t}) != nullptr);
		children += triangles[s].numTriangleShapes;
	}
	const auto shapes = shape->GetShapesSubparts();
	for (uint32_t s = 0; s < shapes.size(); ++s)
	{
		for (uint32_t c = 0; c < shapes[s].childShapes.size(); ++c)
			Check(shape->GetChildMaterial({Host::PhysicsChildKey::Kind::Shape, s, c}) != nullptr);
		children += shapes[s].childShapes.size();
	}

	const std::vector<uint8_t> written = Phys::WriteCollisionFile(*shape);
	Core::SImageError again;
	const auto reread = Phys::ReadCollisionFile(written, again);
	Check(reread != nullptr);
	Check(Phys::WriteCollisionFile(*reread) == written);
	if (children != 0)
	{
		Host::PhysicsShape* hostShape = shape->GetHostShape();
		Check(hostShape != nullptr);
		UseInAWorld(*shape, *hostShape);
	}
	return 0;
}

} // namespace FuzzTarget_collision_file
