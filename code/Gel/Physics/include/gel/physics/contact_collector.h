// Contact collection: hkVynEntityContactCollector listens to the new contact points of the bodies it is attached to,
// turns each into a contact record (both sides' owners, surfaces and bodies) and queues it on the world manager's
// contact queue, which hands the records to their targets once the frame's steps are done.
//
// A side's owner is its body's user word; when that is 0, the user word of the shape it touched (a convex child of a
// mesh, else the body's shape); side B also falls back to the body's shape when the child's word is 0. A side on a
// mesh child reads the child's information word (flags in the low 16 bits, terrain above) and its material (node word,
// friction); a side on anything else has node word kNoNodeInfo, friction 0.5 and no flags. Contacts whose two owners
// are both in the ignored set (kIgnoredContactOwners) are dropped; a collector marked unique also drops a contact whose
// owner pair (the sum of the two owners) already waits in the queue. The queue holds kContactQueueCapacity records at
// most: a contact beyond that is lost (said once).
//
// A target that goes away first takes its waiting records out of the queue (CContactQueue::RemoveTarget); a collector
// holds the bodies it listens to and detaches itself from them when it goes. Main thread only: the world tells contacts
// at the end of its step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/physics.h"

namespace Phys
{

inline constexpr uint32_t kNoNodeInfo = 0xDEADDEAD;
inline constexpr size_t kContactQueueCapacity = 1000;

// Owners whose contacts with each other are never collected.
inline constexpr std::array<uint32_t, 15> kIgnoredContactOwners = {
    0x1ADDB5F1, 0x1AE90707, 0x2703ED42, 0x5A0E0860, 0x61A5FA04, 0x61B4B0BE, 0x63540A6D, 0x78BC41DF,
    0x82B37CBC, 0x897B494B, 0x9BAAC767, 0x9BBB8DDD, 0xDD0CD021, 0xE0D28892, 0xE0E63A64,
};

struct SContactRecord
{
	Host::PhysicsVector position;
	Host::PhysicsVector normal; // from B towards A
	float normalW = 0.0f;       // the separating distance
	// B's point velocity minus A's, each the linear velocity plus the angular velocity across the point.
	Host::PhysicsVector relativeVelocity;
	float distance = 0.0f;
	float projectedVelocity = 0.0f;
	uint64_t ownerA = 0;
	uint64_t ownerB = 0;
	uint32_t nodeInfoA = kNoNodeInfo;
	uint32_t nodeInfoB = kNoNodeInfo;
	uint16_t terrainA = 0;
	uint16_t terrainB = 0;
	float frictionA = 0.5f;
	float frictionB = 0.5f;
	uint16_t flagsA = 0;
	uint16_t flagsB = 0;
	const Host::PhysicsBody* bodyA = nullptr;
	const Host::PhysicsBody* bodyB = nullptr;
};

// Exchanges the two sides of a record (owners, node words, terrains, frictions, flags, bodies) and turns the normal
// round (its distance too).
void SwapContactSides(SContactRecord& record);

// What a queued record is handed to.
class IContactTarget
{
public:
	virtual ~IContactTarget() = default;
	virtual void OnContact(SContactRecord& record, uint64_t ownerA, uint16_t terrainB) = 0;
};

class CContactQueue
{
public:
	CContactQueue()
	{
		m_entries.reserve(kContactQueueCapacity);
		m_runEntries.reserve(kContactQueueCapacity);
	}
	CContactQueue(const CContactQueue&) = delete;
	CContactQueue& operator=(const CContactQueue&) = delete;

	// Queues a record for `target` under `owner`; false (the record is lost, said once) when the queue is full.
	bool Add(IContactTarget& target, uint64_t owner, const SContactRecord& record);
	// Whether a record waits under `owner`.
	bool Holds(uint64_t owner) const;
	// Hands every waiting record to its target in queue order and empties the queue; records a target queues
	// meanwhile wait for the next run.
	void Run();
	// Drops the records waiting for `target`.
	void RemoveTarget(const IContactTarget& target);
	size_t Count() const { return m_entries.size(); }

private:
	struct SEntry
	{
		IContactTarget* target = nullptr;
		uint64_t owner = 0;
		SContactRecord record;
	};
	std::vector<SEntry> m_entries;
	// The records a run hands out: the two stores trade places each run, so a step allocates nothing.
	std::vector<SEntry> m_runEntries;
	// The records of the run under way, whose targets may go meanwhile.
	std::vector<SEntry>* m_running = nullptr;
	bool m_reportedFull = false;
};

class hkVynEntityContactCollector final : public Host::IPhysicsContactListener
{
public:
	explicit hkVynEntityContactCollector(CContactQueue& queue) : m_queue(queue) {}
	~hkVynEntityContactCollector() override;
	hkVynEntityContactCollector(const hkVynEntityContactCollector&) = delete;
	hkVynEntityContactCollector& operator=(const hkVynEntityContactCollector&) = delete;

	void AddToEntity(Host::PhysicsBody& body);
	void RemoveFromEntity(Host::PhysicsBody& body);

	// Where the records go (null: nowhere); whether a waiting owner pair drops a new contact.
	IContactTarget* callback = nullptr;
	bool unique = true;

	void ContactAdded(const Host::PhysicsContact& contact) override;

	// The record the collector makes of a contact (both sides filled, nothing queued).
	static SContactRecord MakeRecord(const Host::PhysicsContact& contact);

private:
	CContactQueue& m_queue;
	// The bodies listened to, held so that the collector can always detach itself.
	std::vector<Host::PhysicsRef<Host::PhysicsBody>> m_bodies;
};

} // namespace Phys
