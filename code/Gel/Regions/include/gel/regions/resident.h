// Residents: moving things that live in the spatial regions. Three layers build one up:
// - CMovableProperties: the movable type (which terrain it may cross, an index into the cost table's rows) and six
//   behaviour flags that the owner's code reads (nothing here does);
// - CCollidable: its own node (whose location is where it stands and whose id is its name), the velocity of its last
//   timed move, a test shape (test_shape.h) and physical parameters, configured from a script structure;
// - CResident: registered with the region manager (by name, with its node in the node map) from its construction to
//   Remove or its destruction, and entered in the resident lists of the region shapes its test shape covers, so that
//   contact queries find it. Every move takes it out of its shapes and puts it into those it covers at the new place.
//
// While the region it stands in is unloaded or replaced, a resident waits in the manager's limbo (CLimbo): the manager
// no longer knows it; once the new region's nodes are in place it is registered again and moved to its own position.
//
// A resident must not outlive its manager's use of it: the manager, when it goes first, detaches every resident it
// knows or holds in limbo, and a detached resident's operations do nothing. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math.h"
#include "gel/regions/region.h"
#include "gel/regions/test_shape.h"

namespace Script
{
class CStruct;
}

namespace ss
{

class CRegionMgr;

class CMovableProperties
{
public:
	// The flags in their order; set from these keys (a later key of a flag wins): flag 0 "locked" and 0xfacdbf38,
	// flag 1 0x3d95aed6 and 0x5d4303e7, flag 2 0xdf12eae2, flag 4 0xae51c036, flag 5 0x63acbb69 (flag 3 is never
	// set from a script).
	static constexpr size_t kFlagCount = 6;

	virtual ~CMovableProperties() = default;

	// The movable type from the checksum key 0x97be0de9 (the default type when absent or not a movable type) and
	// the flags from their keys: a present key sets its flag to whether its value is not "false".
	void ReadProperties(const Script::CStruct& params);
	uint32_t GetMovableType() const { return m_movableType; }
	bool GetFlag(size_t flag) const { return flag < kFlagCount && m_flags[flag] != 0; }

protected:
	uint32_t m_movableType = kTestShapeMovableType;
	std::array<uint8_t, kFlagCount> m_flags{1, 1, 1, 1, 1, 1};
};

class CCollidable : public CMovableProperties
{
public:
	CCollidable(CRegionMgr& regions, uint32_t name);
	~CCollidable() override;
	CCollidable(const CCollidable&) = delete;
	CCollidable& operator=(const CCollidable&) = delete;

	// Collision on (flags 0x1n).
	virtual void EnableCollision() { m_collisionFlags = static_cast<uint8_t>((m_collisionFlags & 0x0f) | 0x10); }
	bool IsCollisionOn() const { return (m_collisionFlags & 0xf0) != 0 && (m_collisionFlags & 0x80) == 0; }

	// ReadProperties, then ReadShape.
	void Configure(const Script::CStruct& params);
	// Replaces the test shape: "shape" "circle" ("radius"), "capsule" ("length" and "radius") or "empty" (the
	// default), placed at the collidable's location; "height" (0), "mass" (1; inverse mass 0 for mass 0), 0xc34b4db1
	// (0.1), 0x4ed7019c "false" turns collision off, 0x81b7c69b "false" clears the second flag. A circle or capsule
	// missing its radius or length, or another shape name, is refused with the reason logged: the collidable is then
	// left without a test shape (it touches nothing and covers no shape). False on a refusal.
	bool ReadShape(const Script::CStruct& params);
	// A circle of `radius` at the current shape's location takes the test shape's place; the vector is kept.
	void SetCircleShape(const Mth::Vector& vector, float radius);

	// Walks the location straight toward the target (stopping where the terrain blocks its movable type) and takes
	// the orientation; the velocity is the change over `seconds` (0 for seconds <= 0). True when the target was
	// reached.
	bool SetMotion(const Mth::Vector& target, const Mth::Quat& orientation, float seconds);
	// Places the location at the position (clamped into the shape under it) and stops: true when it stood inside.
	bool MoveTo(const Mth::Vector& position, const Mth::Quat& orientation);
	// Takes the position and orientation of `location`, in its cell, and stops.
	bool SetLocation(const SLocation& location);

	uint32_t GetId() const { return m_node.GetId(); }
	// The manager it belongs to, or null once the manager has gone.
	CRegionMgr* GetRegions() const { return m_regions; }
	const SLocation& GetLocation() const { return m_node.location; }
	CNode& GetNode() { return m_node; }
	const CTestShape* GetTestShape() const { return m_shape.get(); }
	const Mth::Vector& GetVelocity() const { return m_velocity; }
	float GetInverseMass() const { return m_inverseMass; }
	float GetHeight() const { return m_height; }
	float GetParameter() const { return m_parameter; }
	uint8_t GetCollisionFlags() const { return m_collisionFlags; }

protected:
	CRegionMgr* m_regions;
	CNode m_node;
	Mth::Vector m_velocity{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_second{0.0f, 0.0f, 0.0f, 1.0f};
	std::unique_ptr<CTestShape> m_shape;
	float m_inverseMass = 1.0f;
	float m_height = 1.0f;
	float m_parameter = 0.5f;
	uint8_t m_collisionFlags = 0x11;
};

class CResident : public CCollidable
{
public:
	// The most shapes a resident is entered in.
	static constexpr size_t kShapeCapacity = 30;

	// Registers the resident with the manager under `name`.
	CResident(CRegionMgr& regions, uint32_t name);
	~CResident() override;

	// Enters the resident in the lists of the shapes its test shape covers (the first kShapeCapacity), when it is
	// active and its collision is on.
	void AddToShapes();
	// Takes it out of every shape list it is in.
	void RemoveFromShapes();
	// Collision off, out of the shapes and out of the manager for good.
	void Remove();
	// As the collidable's, then out of the old shapes and into the new.
	bool MoveTo(const Mth::Vector& position, const Mth::Quat& orientation);
	bool SetLocation(const SLocation& location);
	// The residents this one overlaps, through the shapes it is entered in, never the one named `*exclude`. False
	// (the store untouched) while its collision is off.
	bool GetResidentContacts(const uint32_t* exclude, std::vector<CTestShape::SResidentContact>& contacts) const;

	const std::vector<const CShape*>& GetShapes() const { return m_shapes; }
	bool IsActive() const { return m_active > 0; }
	bool IsInLimbo() const { return m_inLimbo != 0; }
	bool IsRemoved() const { return m_removed != 0; }

private:
	friend class CRegionMgr;
	friend class CLimbo;

	// The shape list a resident stands in: its region slot and shape index, and its position in that list.
	struct SShapeLink
	{
		uint8_t region;
		uint16_t shape;
		ResidentList::iterator position;
	};

	// The manager is going: nothing more is asked of it.
	void Detach();

	std::vector<const CShape*> m_shapes;
	std::vector<SShapeLink> m_links;
	int8_t m_active = 1;
	uint8_t m_inLimbo = 0;
	uint8_t m_removed = 0;
};

// The residents waiting while their region is replaced, in the order they entered.
class CLimbo
{
public:
	// Every resident the manager knows whose location stands in region slot `region` leaves the manager and waits.
	void Enter(CRegionMgr& regions, uint8_t region);
	// Every waiting resident, in order, is registered again and moved to its own position and orientation.
	void Restore(CRegionMgr& regions);
	// A waiting resident that goes away leaves the list.
	void Forget(const CResident* resident);
	const std::vector<CResident*>& GetResidents() const { return m_residents; }

private:
	friend class CRegionMgr;
	std::vector<CResident*> m_residents;
};

} // namespace ss
