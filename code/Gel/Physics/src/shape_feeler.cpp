/*
 * Probes the world with a temporary plane, sphere or box and gathers what it touches. Each check
 * goes through Check, which replaces the previous body by a new keyframed one and hooks the
 * contact collector to it. Contacts then arrive in OnContact, which filters them into a fixed
 * array, and RemoveDuplicateContacts thins that array to one per key.
 */
#include "gel/physics/shape_feeler.h"

#include <cmath>

#include "gel/physics/physics_manager.h"

namespace Vyn
{
namespace ShapeFeelerDetail
{
namespace
{

// The motion of a feeler's body: moved by the game, never pushed.
constexpr Host::PhysicsMotion kFeelerMotion = Host::PhysicsMotion::Keyframed;

// The turn that takes the y axis onto the unit vector n.
Host::PhysicsRotation TurnUpOnto(Host::PhysicsVector n)
{
	const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
	// Written this way round so that a NaN length is caught along with 0.
	if (!(length > 0.0f))
		return {};
	n = {n.x / length, n.y / length, n.z / length};
	// Close to -y the sum 1 + n.y goes to 0 and the quaternion below could no longer be
	// normalised.
	if (n.y < -0.9999f)
		return {1.0f, 0.0f, 0.0f, 0.0f}; // half a turn about x
	// Half-way quaternion: (y x n, 1 + y . n), normalised.
	Host::PhysicsRotation q{n.z, 0.0f, -n.x, 1.0f + n.y};
	const float norm = std::sqrt(q.x * q.x + q.z * q.z + q.w * q.w);
	return {q.x / norm, 0.0f, q.z / norm, q.w / norm};
}

Host::PhysicsVector PositionOf(const Mth::Matrix& transform)
{
	return {transform[Mth::POS].x, transform[Mth::POS].y, transform[Mth::POS].z};
}

} // namespace
} // namespace ShapeFeelerDetail

CShapeFeeler::SBaseFeelerShape::SBaseFeelerShape(const Mth::Vector& position)
{
	transform[Mth::POS] = Mth::Vector(position.x, position.y, position.z, position.w);
}

CShapeFeeler::SPlaneFeelerShape::SPlaneFeelerShape(const Mth::Vector& position, const Mth::Vector& planeNormal,
                                                   const Mth::Vector& planeHalfExtents)
    : SBaseFeelerShape(position), normal(planeNormal), halfExtents(planeHalfExtents)
{
}

CShapeFeeler::SSphereFeelerShape::SSphereFeelerShape(const Mth::Vector& position, float sphereRadius)
    : SBaseFeelerShape(position), radius(sphereRadius)
{
}

CShapeFeeler::SBoxFeelerShape::SBoxFeelerShape(const Mth::Vector& position, const Mth::Vector& boxHalfExtents)
    : SBaseFeelerShape(position), halfExtents(boxHalfExtents)
{
}

CShapeFeeler::CShapeFeeler(Phys::Manager& physics) : m_physics(physics), m_collector(physics.GetContactQueue()) {}

// The contact queue must not keep a pointer to a feeler that is gone.
CShapeFeeler::~CShapeFeeler()
{
	RemoveBody();
	m_physics.GetContactQueue().RemoveTarget(*this);
}

void CShapeFeeler::RemoveBody()
{
	if (!m_body)
		return;
	// The collector lets go while the body still exists.
	m_collector.RemoveFromEntity(*m_body);
	// Layer 1, which touches almost nothing, before it leaves.
	m_body->SetFilterInfo((m_body->GetFilterInfo() & ~0x1Eu) | 1u);
	if (Host::PhysicsWorld* world = m_physics.GetWorld())
		world->RemoveBody(*m_body);
	m_body = {};
}

// Common end of the three checks. The old body goes even when the new one can't be made; m_used
// and m_transform change only on success.
bool CShapeFeeler::Check(Host::PhysicsShape* made, const SBaseFeelerShape& from, uint32_t filterInfo,
                         Host::PhysicsVector position, Host::PhysicsRotation rotation)
{
	// Takes hold of `made` first, so that each early return releases it.
	Host::PhysicsRef<Host::PhysicsShape> shape(made);
	RemoveBody();
	Host::PhysicsWorld* world = m_physics.GetWorld();
	if (!shape || world == nullptr)
		return false;
	// The id by which OnContact tells the feeler's side of a contact.
	shape->userData = GetId();
	Host::PhysicsBodySettings settings;
	settings.shape = shape.Get();
	settings.motion = ShapeFeelerDetail::kFeelerMotion;
	settings.filterInfo = filterInfo;
	settings.position = position;
	settings.rotation = rotation;
	Host::PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	if (!body || !world->AddBody(*body, true))
		return false;
	m_body = std::move(body);
	m_collector.callback = this;
	m_collector.unique = false;
	m_collector.AddToEntity(*m_body);
	m_used = true;
	m_transform = from.transform;
	return true;
}

// The plane is a thin box lying across y, then turned so that y follows the normal. The y of
// halfExtents is not used.
bool CShapeFeeler::CheckPlane(const SPlaneFeelerShape& shape, uint32_t filterInfo)
{
	using namespace ShapeFeelerDetail;
	const Host::PhysicsVector normal{shape.normal.x, shape.normal.y, shape.normal.z};
	return Check(Host::CreateBoxShape({shape.halfExtents.x, kPlaneThickness * 0.5f, shape.halfExtents.z}, 0.0f), shape,
	             filterInfo, PositionOf(shape.transform), TurnUpOnto(normal));
}

bool CShapeFeeler::CheckSphere(const SSphereFeelerShape& shape, uint32_t filterInfo)
{
	return Check(Host::CreateSphereShape(shape.radius), shape, filterInfo,
	             ShapeFeelerDetail::PositionOf(shape.transform), {});
}

bool CShapeFeeler::CheckBox(const SBoxFeelerShape& shape, uint32_t filterInfo)
{
	return Check(Host::CreateBoxShape({shape.halfExtents.x, shape.halfExtents.y, shape.halfExtents.z}), shape,
	             filterInfo, ShapeFeelerDetail::PositionOf(shape.transform), {});
}

void CShapeFeeler::SetCollisionFilterInfo(uint32_t info)
{
	if (m_body)
		m_physics.SetCollisionFilterInfo(*m_body, info);
}

// Brings the feeler to side A, so that side B is what it touched, then filters and stores the
// contact.
void CShapeFeeler::OnContact(Phys::SContactRecord& record, uint64_t, uint16_t)
{
	if (record.ownerA != GetId())
		Phys::SwapContactSides(record);
	const uint16_t flags = record.flagsB;
	// A mask of 0 switches its test off. One shared bit is enough to exclude, and one is enough to
	// satisfy requireFlags: 0x6 accepts flags of 0x2.
	if ((excludeFlags != 0 && (excludeFlags & flags) != 0) || (requireFlags != 0 && (requireFlags & flags) == 0))
		return;
	// Contacts beyond the array's size are dropped; the earlier ones stay.
	if (m_count >= kMaxShapeFeelerContacts)
		return;
	SContact& contact = m_contacts[m_count++];
	contact.normal = Mth::Vector(record.normal.x, record.normal.y, record.normal.z, record.normalW);
	contact.position = Mth::Vector(record.position.x, record.position.y, record.position.z, 1.0f);
	contact.distance = record.distance;
	contact.friction = record.frictionB;
	contact.flags = flags;
	contact.terrain = static_cast<uint8_t>(record.terrainB);
	// The touched owner, or the node word when the contact has no owner; RemoveDuplicateContacts
	// compares this key.
	contact.key = record.ownerB == Phys::kNoNodeInfo ? record.nodeInfoB : record.ownerB;
	contact.valid = true;
}

// Keeps the first contact of each key in its slot; the order of the others may change. Keys A B A
// C A: at j = 2 the trailing A is cut, C moves into slot 2, and A B C remain.
void CShapeFeeler::RemoveDuplicateContacts()
{
	for (size_t i = 0; i < m_count; ++i)
	{
		const uint64_t key = m_contacts[i].key;
		for (size_t j = i + 1; j < m_count; ++j)
		{
			if (m_contacts[j].key != key)
				continue;
			// Trailing contacts of the key go first, then the last contact fills slot j.
			while (m_count - 1 > j && m_contacts[m_count - 1].key == key)
				--m_count;
			// The trimming above ensures the contact moved in has another key, so slot j needs no
			// second look. When j is the last slot, it is copied onto itself and then cut off.
			m_contacts[j] = m_contacts[m_count - 1];
			--m_count;
		}
	}
}

} // namespace Vyn
