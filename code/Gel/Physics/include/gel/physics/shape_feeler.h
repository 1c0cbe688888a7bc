// Vyn::CShapeFeeler, the shape feeler: what a plane, a sphere or a box touches in the physics world.
//
// A check puts a keyframed body of the shape into the world (filter information as given; FeelerCheck gives 12,
// layer 12) and collects the contacts the world reports for it during the following steps: they reach the feeler
// through its contact collector and the manager's contact queue (contact_collector.h) at the end of each Step, so the
// results are read in a later frame. Each contact keeps the touched surface (side B): normal and distance, point,
// friction, flags, terrain type and a key: the touched body's owner, or its node word (the sector) when the owner is
// kNoNodeInfo. Surfaces whose flags share a bit with excludeFlags (default 0x10), or none with a non-zero
// requireFlags, are skipped; at most kMaxShapeFeelerContacts are kept. RemoveDuplicateContacts keeps one contact per
// key: the first of each stays in place, the order of the others is not kept.
//
// A plane is a thin box (kPlaneThickness through) across its normal, as large as the half extents say in the plane's
// own x and z, centred where the plane shape says. A sphere and a box sit at their positions. Each feeler holds one
// body: a check of a feeler that has one takes the old body out first.
//
// Destroying a feeler detaches its collector, moves its body to layer 1 (bits 1-4 of its filter word cleared, bit 0
// set), takes it out of the world and drops it; its waiting contacts leave the queue. The manager must outlive its
// feelers. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/math.h"
#include "gel/physics/contact_collector.h"
#include "host/physics.h"

namespace Phys
{
class Manager;
} // namespace Phys

namespace Vyn
{

inline constexpr size_t kMaxShapeFeelerContacts = 255;
inline constexpr float kPlaneThickness = 0.01f;

class CShapeFeeler final : public Phys::IContactTarget
{
public:
	struct SBaseFeelerShape
	{
		virtual ~SBaseFeelerShape() = default;
		// Rotation rows identity, translation row the shape's position.
		Mth::Matrix transform;

	protected:
		explicit SBaseFeelerShape(const Mth::Vector& position);
	};
	struct SPlaneFeelerShape final : SBaseFeelerShape
	{
		SPlaneFeelerShape(const Mth::Vector& position, const Mth::Vector& normal, const Mth::Vector& halfExtents);
		Mth::Vector normal;
		Mth::Vector halfExtents;
	};
	struct SSphereFeelerShape final : SBaseFeelerShape
	{
		SSphereFeelerShape(const Mth::Vector& position, float radius);
		float radius;
	};
	struct SBoxFeelerShape final : SBaseFeelerShape
	{
		SBoxFeelerShape(const Mth::Vector& position, const Mth::Vector& halfExtents);
		Mth::Vector halfExtents;
	};

	// One touched surface.
	struct SContact
	{
		Mth::Vector normal; // w: the separating distance
		Mth::Vector position;
		float distance = 0.0f;
		float friction = 0.0f;
		uint16_t flags = 0;
		uint8_t terrain = 0;
		uint64_t key = 0;
		bool valid = false;
	};

	explicit CShapeFeeler(Phys::Manager& physics);
	~CShapeFeeler() override;
	CShapeFeeler(const CShapeFeeler&) = delete;
	CShapeFeeler& operator=(const CShapeFeeler&) = delete;

	// Put the shape's body into the world and start collecting; false when there is no world or the shape cannot
	// be made (a size that is not positive).
	bool CheckPlane(const SPlaneFeelerShape& shape, uint32_t filterInfo);
	bool CheckSphere(const SSphereFeelerShape& shape, uint32_t filterInfo);
	bool CheckBox(const SBoxFeelerShape& shape, uint32_t filterInfo);

	void RemoveDuplicateContacts();
	// Forgets the contacts collected so far.
	void ClearContacts() { m_count = 0; }
	// Sets the body's filter information through the manager (the world filters its pairs again).
	void SetCollisionFilterInfo(uint32_t info);

	// The contact callback: takes a surface the feeler's body touched.
	void OnContact(Phys::SContactRecord& record, uint64_t ownerA, uint16_t terrainB) override;

	uint16_t excludeFlags = 0x10;
	uint16_t requireFlags = 0;

	// The id the feeler's shapes carry, which its contacts name it by.
	uint64_t GetId() const { return reinterpret_cast<uintptr_t>(this); }
	Host::PhysicsBody* GetBody() const { return m_body.Get(); }
	bool WasUsed() const { return m_used; }
	const Mth::Matrix& GetTransform() const { return m_transform; }
	size_t GetContactCount() const { return m_count; }
	const SContact& GetContact(size_t index) const { return m_contacts[index]; }

private:
	bool Check(Host::PhysicsShape* shape, const SBaseFeelerShape& from, uint32_t filterInfo,
	           Host::PhysicsVector position, Host::PhysicsRotation rotation);
	void RemoveBody();

	Phys::Manager& m_physics;
	Host::PhysicsRef<Host::PhysicsBody> m_body;
	Phys::hkVynEntityContactCollector m_collector;
	Mth::Matrix m_transform;
	bool m_used = false;
	std::array<SContact, kMaxShapeFeelerContacts> m_contacts{};
	size_t m_count = 0;
};

} // namespace Vyn
