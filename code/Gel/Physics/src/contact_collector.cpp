/*
 * Turns physics contacts into records and hands them to their targets later, outside the contact
 * callback. The collector listens on the bodies added to it, builds a record from both sides of a
 * contact and puts it in the queue; Run then delivers what is waiting. Targets and bodies can go
 * away in between, so the queue forgets removed targets and the collector detaches from its bodies
 * when destroyed.
 */
#include "gel/physics/contact_collector.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/child_info.h"

namespace Phys
{
namespace ContactCollectorDetail
{
namespace
{

Host::PhysicsVector PointVelocity(const Host::PhysicsBody& body, const Host::PhysicsVector& point)
{
	const Host::PhysicsVector linear = body.GetLinearVelocity();
	const Host::PhysicsVector w = body.GetAngularVelocity();
	const Host::PhysicsVector centre = body.GetPosition();
	// The velocity at the point is the linear velocity plus w cross r, with r measured from the
	// body's position. For w = (0, 0, 2) and r = (1, 0, 0) the turning adds (0, 2, 0).
	const Host::PhysicsVector r{point.x - centre.x, point.y - centre.y, point.z - centre.z};
	return {linear.x + w.y * r.z - w.z * r.y, linear.y + w.z * r.x - w.x * r.z, linear.z + w.x * r.y - w.y * r.x};
}

// The shape a side touched: a convex child of a mesh, else the body's shape.
const Host::PhysicsShape* LeafShape(const Host::PhysicsBody& body, bool hasChild, const Host::PhysicsChildKey& key)
{
	const Host::PhysicsShape* shape = body.GetShape();
	if (!hasChild || key.kind != Host::PhysicsChildKey::Kind::Shape)
		return shape;
	const hkVynStorageExtendedMeshShape* mesh = MeshOfShape(shape);
	if (mesh == nullptr || key.subpart >= mesh->GetShapesSubparts().size())
		return shape;
	const auto& children = mesh->GetShapesSubparts()[key.subpart].childShapes;
	// An index past the end or an empty entry falls back to the body's own shape.
	return key.index < children.size() && children[key.index] != nullptr ? children[key.index] : shape;
}

struct SSide
{
	// These defaults stay in place when no child was touched; without a child material, the node
	// info and friction do.
	uint64_t owner = 0;
	uint32_t nodeInfo = kNoNodeInfo;
	uint16_t terrain = 0;
	uint16_t flags = 0;
	float friction = 0.5f;
};

SSide ReadSide(const Host::PhysicsBody& body, bool hasChild, const Host::PhysicsChildKey& key, bool sideB)
{
	SSide side;
	side.owner = body.userData;
	const Host::PhysicsShape* leaf = LeafShape(body, hasChild, key);
	// The body's own word wins, and the shapes are asked only when it is 0.
	if (side.owner == 0)
	{
		side.owner = leaf != nullptr ? leaf->userData : 0;
		// Side B also takes the body's shape's word when the leaf's is 0.
		if (sideB && side.owner == 0 && body.GetShape() != nullptr)
			side.owner = body.GetShape()->userData;
	}
	if (hasChild)
	{
		const uint32_t info = GetChildInfo(body.GetShape(), key);
		// The info word holds the flags in its low half and the terrain in its high half:
		// 0x00030005 gives flags 5 and terrain 3.
		side.flags = static_cast<uint16_t>(info);
		side.terrain = static_cast<uint16_t>(info >> 16);
		if (const hkVynMeshMaterial* material = GetChildMaterial(body.GetShape(), key))
		{
			side.nodeInfo = material->nodeInfo;
			side.friction = material->friction;
		}
	}
	return side;
}

bool Ignored(uint64_t owner)
{
	// The range is tested before the cast, so that 0x100000001 is not cut down to 1 and mistaken
	// for a listed owner.
	return owner <= 0xFFFFFFFFu && std::find(kIgnoredContactOwners.begin(), kIgnoredContactOwners.end(),
	                                         static_cast<uint32_t>(owner)) != kIgnoredContactOwners.end();
}

} // namespace
} // namespace ContactCollectorDetail

void SwapContactSides(SContactRecord& record)
{
	std::swap(record.ownerA, record.ownerB);
	std::swap(record.nodeInfoA, record.nodeInfoB);
	std::swap(record.terrainA, record.terrainB);
	std::swap(record.frictionA, record.frictionB);
	std::swap(record.flagsA, record.flagsB);
	std::swap(record.bodyA, record.bodyB);
	// The normal and normalW are negated together so that they still describe the same plane, seen
	// from the other side. The distance keeps its sign.
	record.normal = {-record.normal.x, -record.normal.y, -record.normal.z};
	record.normalW = -record.normalW;
}

bool CContactQueue::Add(IContactTarget& target, uint64_t owner, const SContactRecord& record)
{
	// When full, the new record is dropped and the ones waiting are kept. The warning comes once,
	// until an add succeeds again.
	if (m_entries.size() >= kContactQueueCapacity)
	{
		if (!m_reportedFull)
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "physics: the contact queue is full (%zu records); new contacts are lost", m_entries.size());
		m_reportedFull = true;
		return false;
	}
	m_reportedFull = false;
	// Stores the target's address, so a target must be taken out with RemoveTarget before it is
	// destroyed.
	m_entries.push_back({&target, owner, record});
	return true;
}

bool CContactQueue::Holds(uint64_t owner) const
{
	// Looks at waiting records only. Those being delivered by Run have left this list, so their
	// owner can be queued again.
	return std::any_of(m_entries.begin(), m_entries.end(),
	                   [owner](const SEntry& entry) { return entry.owner == owner; });
}

void CContactQueue::Run()
{
	// A target handed a record may not run the queue again from inside the run.
	if (m_running != nullptr)
		return;
	std::vector<SEntry>& running = m_runEntries;
	running.clear();
	// The swap leaves an empty list for contacts added during the run, which wait for the next
	// one, and reuses the memory of both lists.
	running.swap(m_entries);
	// A target may go away while the run hands out records: its later records are dropped with it.
	m_running = &running;
	for (size_t i = 0; i < running.size(); ++i)
	{
		SEntry& entry = running[i];
		// Null here means that RemoveTarget was called for this target earlier in the run.
		if (entry.target != nullptr)
			entry.target->OnContact(entry.record, entry.record.ownerA, entry.record.terrainB);
	}
	m_running = nullptr;
	running.clear();
}

void CContactQueue::RemoveTarget(const IContactTarget& target)
{
	std::erase_if(m_entries, [&target](const SEntry& entry) { return entry.target == &target; });
	if (m_running != nullptr)
	{
		// Records being delivered are blanked, not erased, because Run is still stepping through
		// this list and holds a reference into it.
		for (SEntry& entry : *m_running)
		{
			if (entry.target == &target)
				entry.target = nullptr;
		}
	}
}

hkVynEntityContactCollector::~hkVynEntityContactCollector()
{
	// Without this the bodies would go on calling a listener that no longer exists.
	for (Host::PhysicsRef<Host::PhysicsBody>& body : m_bodies)
		body->DetachContactListener(*this);
}

void hkVynEntityContactCollector::AddToEntity(Host::PhysicsBody& body)
{
	// A body already held is left alone, so it is attached once and one detach is enough.
	for (const Host::PhysicsRef<Host::PhysicsBody>& held : m_bodies)
	{
		if (held.Get() == &body)
			return;
	}
	body.AttachContactListener(*this);
	m_bodies.push_back(Host::PhysicsRef<Host::PhysicsBody>::Share(&body));
}

void hkVynEntityContactCollector::RemoveFromEntity(Host::PhysicsBody& body)
{
	// Detached first, while the collector still holds its reference to the body.
	body.DetachContactListener(*this);
	std::erase_if(m_bodies, [&body](const Host::PhysicsRef<Host::PhysicsBody>& held) { return held.Get() == &body; });
}

SContactRecord hkVynEntityContactCollector::MakeRecord(const Host::PhysicsContact& contact)
{
	using namespace ContactCollectorDetail;
	SContactRecord record;
	record.position = contact.position;
	record.normal = contact.normal;
	// Both start with the same value, but SwapContactSides negates normalW alone.
	record.normalW = contact.distance;
	record.distance = contact.distance;
	record.projectedVelocity = contact.projectedVelocity;
	const Host::PhysicsVector va = PointVelocity(*contact.bodyA, contact.position);
	const Host::PhysicsVector vb = PointVelocity(*contact.bodyB, contact.position);
	// The velocity of B as seen from A at the contact point.
	record.relativeVelocity = {vb.x - va.x, vb.y - va.y, vb.z - va.z};
	const SSide a = ReadSide(*contact.bodyA, contact.hasChildA, contact.childA, false);
	const SSide b = ReadSide(*contact.bodyB, contact.hasChildB, contact.childB, true);
	record.ownerA = a.owner;
	record.ownerB = b.owner;
	record.nodeInfoA = a.nodeInfo;
	record.nodeInfoB = b.nodeInfo;
	record.terrainA = a.terrain;
	record.terrainB = b.terrain;
	record.frictionA = a.friction;
	record.frictionB = b.friction;
	record.flagsA = a.flags;
	record.flagsB = b.flags;
	record.bodyA = contact.bodyA;
	record.bodyB = contact.bodyB;
	return record;
}

void hkVynEntityContactCollector::ContactAdded(const Host::PhysicsContact& contact)
{
	using namespace ContactCollectorDetail;
	// MakeRecord dereferences both bodies, so they are checked before it is called.
	if (callback == nullptr || contact.bodyA == nullptr || contact.bodyB == nullptr)
		return;
	const SContactRecord record = MakeRecord(contact);
	// A contact is dropped when both sides are ignored; one ignored side is not enough.
	if (Ignored(record.ownerA) && Ignored(record.ownerB))
		return;
	// The sum does not depend on which side is A: owners 3 and 4 give 7 in either order.
	const uint64_t owner = record.ownerA + record.ownerB;
	if (unique && m_queue.Holds(owner))
		return;
	m_queue.Add(*callback, owner, record);
}

} // namespace Phys
