#include "gel/physics/feeler.h"

#include <cstring>
#include <limits>

#include "gel/physics/child_info.h"
#include "gel/physics/collision_filter.h"

namespace Phys
{

const hkVynStorageExtendedMeshShape* MeshOfShape(const Host::PhysicsShape* shape)
{
	if (shape == nullptr)
		return nullptr;
	return dynamic_cast<const hkVynStorageExtendedMeshShape*>(shape->GetContainer());
}

uint32_t GetChildInfo(const Host::PhysicsShape* shape, const Host::PhysicsChildKey& key)
{
	const hkVynStorageExtendedMeshShape* mesh = MeshOfShape(shape);
	if (mesh != nullptr)
		return mesh->GetChildInfo(key);
	const Host::IPhysicsShapeContainer* container = shape != nullptr ? shape->GetContainer() : nullptr;
	return container != nullptr ? container->GetChildInfo(key) : 0;
}

const hkVynMeshMaterial* GetChildMaterial(const Host::PhysicsShape* shape, const Host::PhysicsChildKey& key)
{
	const hkVynStorageExtendedMeshShape* mesh = MeshOfShape(shape);
	return mesh != nullptr ? mesh->GetChildMaterial(key) : nullptr;
}

bool GetTriangleCorners(const hkVynStorageExtendedMeshShape& mesh, const Host::PhysicsChildKey& key,
                        std::array<Host::PhysicsVector, 3>& corners)
{
	if (key.kind != Host::PhysicsChildKey::Kind::Triangle || key.subpart >= mesh.GetTrianglesSubparts().size())
		return false;
	const STrianglesSubpart& part = mesh.GetTrianglesSubparts()[key.subpart];
	if (key.index >= part.numTriangleShapes || part.indexBase == nullptr || part.vertexBase == nullptr)
		return false;
	const auto* indices = static_cast<const uint8_t*>(part.indexBase) + size_t{key.index} * part.indexStriding;
	for (size_t corner = 0; corner < 3; ++corner)
	{
		uint32_t index = 0;
		if (part.stridingType == INDICES_INT16)
		{
			uint16_t value = 0;
			std::memcpy(&value, indices + corner * sizeof(uint16_t), sizeof(value));
			index = value;
		}
		else
			std::memcpy(&index, indices + corner * sizeof(uint32_t), sizeof(index));
		if (index >= part.numVertices)
			return false;
		float xyz[3];
		std::memcpy(xyz, static_cast<const uint8_t*>(part.vertexBase) + size_t{index} * part.vertexStriding,
		            sizeof(xyz));
		corners[corner] = {xyz[0] * mesh.scaling.x, xyz[1] * mesh.scaling.y, xyz[2] * mesh.scaling.z};
	}
	return true;
}

Host::PhysicsVector Rotate(const Host::PhysicsRotation& q, const Host::PhysicsVector& v)
{
	// v + 2w (u x v) + 2 u x (u x v), u the vector part.
	const float tx = 2.0f * (q.y * v.z - q.z * v.y);
	const float ty = 2.0f * (q.z * v.x - q.x * v.z);
	const float tz = 2.0f * (q.x * v.y - q.y * v.x);
	return {v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
	        v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

} // namespace Phys

namespace Vyn
{
namespace FeelerDetail
{
namespace
{

enum class EMode : uint8_t
{
	Closest,
	Farthest,
	All,
};

// How a hit was accepted: through a rule on a mesh child (its flags and material are read), or without checks.
enum class EAccept : uint8_t
{
	Rejected,
	ThroughRule,
	WithoutChecks,
};

// Whether a hit on a triangle faces the ray: the triangle's own normal, turned by the body, against the hit normal
// (which the world turns towards the ray's start).
bool TriangleFacesRay(const Host::PhysicsRayHit& hit, const Phys::hkVynStorageExtendedMeshShape& mesh)
{
	std::array<Host::PhysicsVector, 3> v;
	if (!Phys::GetTriangleCorners(mesh, hit.child, v))
		return false;
	const Host::PhysicsVector e1{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
	const Host::PhysicsVector e2{v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
	const Host::PhysicsVector n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
	const Host::PhysicsVector turned = Phys::Rotate(hit.body->GetRotation(), n);
	return turned.x * hit.normal.x + turned.y * hit.normal.y + turned.z * hit.normal.z >= 0.0f;
}

// The acceptance rules, and the child's information word of a hit accepted through one.
EAccept Accept(const Host::PhysicsRayHit& hit, EMode mode, uint32_t& flags)
{
	flags = 0;
	const Host::PhysicsShape* shape = hit.shape;
	if (shape == nullptr || shape->GetKind() != Host::PhysicsShapeKind::TriangleMesh)
		return EAccept::WithoutChecks; // a plain primitive body
	if (!hit.hasChild)
		return EAccept::Rejected; // a mesh hit that names no child: its flags cannot be read
	if (hit.child.kind == Host::PhysicsChildKey::Kind::Triangle)
	{
		const Phys::hkVynStorageExtendedMeshShape* mesh = Phys::MeshOfShape(shape);
		if (mesh != nullptr && !TriangleFacesRay(hit, *mesh))
			return EAccept::Rejected;
	}
	else if (mode == EMode::Farthest)
		return EAccept::WithoutChecks;
	const uint32_t info = Phys::GetChildInfo(shape, hit.child);
	if ((info & Phys::kChildCollidable) == 0)
		return EAccept::Rejected;
	flags = info;
	return EAccept::ThroughRule;
}

uint32_t OwnerOf(const Host::PhysicsBody& body)
{
	const uint32_t word = static_cast<uint32_t>(body.userData);
	return word != 0 ? word : kNoOwnerId;
}

// One collector for the three modes.
class CRayCollector final : public Host::IPhysicsRayCollector
{
public:
	explicit CRayCollector(EMode mode) : m_mode(mode)
	{
		// The farthest collector takes any hit that lies farther than the last one it kept.
		m_recorded = mode == EMode::Farthest ? -1.0f : 1.0f;
	}

	void AddHit(const Host::PhysicsRayHit& hit) override
	{
		if (m_mode == EMode::Closest && !(hit.fraction < m_recorded))
			return;
		if (m_mode == EMode::Farthest && !(hit.fraction > m_recorded))
			return;
		uint32_t flags = 0;
		const EAccept accepted = Accept(hit, m_mode, flags);
		if (accepted == EAccept::Rejected)
			return;
		CFeeler::SHit taken;
		taken.fraction = hit.fraction;
		taken.normal = hit.normal;
		taken.flags = flags;
		taken.terrainRead = m_mode != EMode::All;
		if (m_mode == EMode::Farthest)
		{
			// The farthest mode names the hit by the shape's own word.
			taken.nodeInfo = taken.ownerId = hit.shape != nullptr ? static_cast<uint32_t>(hit.shape->userData) : 0;
		}
		else if (accepted == EAccept::ThroughRule)
		{
			taken.ownerId = OwnerOf(*hit.body);
			const Phys::hkVynMeshMaterial* material = Phys::GetChildMaterial(hit.shape, hit.child);
			taken.nodeInfo = material != nullptr ? material->nodeInfo : Unread();
			taken.friction = material != nullptr ? material->friction : kUnreadFriction;
		}
		else
			taken.nodeInfo = taken.ownerId = Unread();
		if (m_mode == EMode::All)
			m_hits.push_back(taken);
		else
		{
			m_recorded = hit.fraction;
			m_best = taken;
			m_found = true;
		}
	}

	// The closest collector stops the cast at its best hit; the others look along the whole ray.
	float EarlyOutFraction() const override { return m_mode == EMode::Closest ? m_recorded : 1.0f; }

	bool Found() const { return m_found; }
	const CFeeler::SHit& Best() const { return m_best; }
	const std::vector<CFeeler::SHit>& Hits() const { return m_hits; }

private:
	// A word that was not read: 0xFFFFFFFF for the closest collector, 0 for the all-hits one.
	uint32_t Unread() const { return m_mode == EMode::All ? 0 : 0xFFFFFFFFu; }

	EMode m_mode;
	float m_recorded;
	bool m_found = false;
	CFeeler::SHit m_best;
	std::vector<CFeeler::SHit> m_hits;
};

Host::PhysicsVector ToHost(const Mth::Vector& v) { return {v.x, v.y, v.z}; }

} // namespace
} // namespace FeelerDetail

CFeeler::CFeeler() = default;

CFeeler::CFeeler(const Mth::Vector& start, const Mth::Vector& end, IFeelerScenes* scenes, IFeelerObjects* objects)
    : m_start(start), m_end(end), m_scenes(scenes), m_objects(objects)
{
}

void CFeeler::TakeHit(const SHit& hit)
{
	m_hitFraction = hit.fraction;
	m_hitPoint = m_start + (m_end - m_start) * hit.fraction;
	m_hitPoint.w = 1.0f;
	m_hitNormal = Mth::Vector(hit.normal.x, hit.normal.y, hit.normal.z, 1.0f);
	m_hitFlags = static_cast<uint16_t>(hit.flags);
	m_hitTerrain = hit.terrainRead ? static_cast<uint8_t>(hit.flags >> 16) : 0;
	m_hitNodeInfo = hit.nodeInfo;
	m_hitOwnerId = hit.ownerId;
	m_hitFriction = hit.friction;
	m_hasHit = true;
	if (m_scenes != nullptr)
	{
		if (CScene* scene = m_scenes->FindSectorScene(m_hitNodeInfo))
			m_hitScene = scene;
	}
}

Obj::CObject* CFeeler::GetHitObject() const
{
	// Level collision carries no owner (kNoOwnerId) or an unread one (0xFFFFFFFF): no object has those ids.
	if (!m_hasHit || m_objects == nullptr || m_hitOwnerId == kNoOwnerId || m_hitOwnerId == 0xFFFFFFFFu)
		return nullptr;
	return m_objects->GetObjectByID(m_hitOwnerId);
}

void CFeeler::CopyResult()
{
	m_resultFraction = m_hitFraction;
	m_resultPoint = m_hitPoint;
	m_resultNormal = m_hitNormal;
}

bool CFeeler::GetCollision(const Host::PhysicsWorld& world, uint32_t layer, bool farthest, bool all)
{
	using namespace FeelerDetail;
	m_start.w = 1.0f;
	m_end.w = 1.0f;
	m_hasHit = false;
	Host::PhysicsRayInput input;
	input.from = ToHost(m_start);
	input.to = ToHost(m_end);
	input.filterChildren = true;
	input.filterInfo = RayFilterInfo();
	input.layer = layer;
	const EMode mode = all || m_callback ? EMode::All : farthest ? EMode::Farthest : EMode::Closest;
	CRayCollector collector(mode);
	world.CastRay(input, collector);
	if (mode != EMode::All)
	{
		if (collector.Found())
			TakeHit(collector.Best());
	}
	else
	{
		m_hitFraction = std::numeric_limits<float>::max();
		for (const SHit& hit : collector.Hits())
		{
			TakeHit(hit);
			CopyResult();
			if (!m_callback)
				break;
			m_callback(*this);
		}
	}
	CopyResult();
	return m_hasHit;
}

} // namespace Vyn
