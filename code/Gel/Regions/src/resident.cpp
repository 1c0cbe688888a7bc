// Residents: movable properties, collidables, residents and the limbo.
#include "gel/regions/resident.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "gel/regions/region_manager.h"
#include "gel/regions/terrain_costs.h"
#include "gel/scripting/values/struct.h"

namespace ss
{
namespace ResidentDetail
{
namespace
{

constexpr uint32_t kMovableTypeKey = 0x97be0de9;
constexpr uint32_t kParameterKey = 0xc34b4db1;
constexpr uint32_t kCollisionKey = 0x4ed7019c;
constexpr uint32_t kSecondFlagKey = 0x81b7c69b;
// This is a value and not a key: a setting is turned off by being given this checksum.
constexpr uint32_t kFalse = Crc::NameChecksum("false");
constexpr uint32_t kShape = Crc::NameChecksum("shape");
constexpr uint32_t kCircle = Crc::NameChecksum("circle");
constexpr uint32_t kCapsule = Crc::NameChecksum("capsule");
constexpr uint32_t kEmpty = Crc::NameChecksum("empty");
constexpr uint32_t kRadius = Crc::NameChecksum("radius");
constexpr uint32_t kLength = Crc::NameChecksum("length");
constexpr uint32_t kHeight = Crc::NameChecksum("height");
constexpr uint32_t kMass = Crc::NameChecksum("mass");

// The flag keys in the order they are read, with the flag each sets.
constexpr std::pair<uint32_t, size_t> kFlagKeys[] = {
    {Crc::NameChecksum("locked"), 0},
    {0xfacdbf38, 0},
    {0x3d95aed6, 1},
    {0xdf12eae2, 2},
    {0x5d4303e7, 1},
    {0xae51c036, 4},
    {0x63acbb69, 5},
};

} // namespace
} // namespace ResidentDetail

// Flags whose keys are missing keep their state, while the movable type is set anew on each call
// and falls back to the default.
void CMovableProperties::ReadProperties(const Script::CStruct& params)
{
	uint32_t type = 0;
	m_movableType = params.GetChecksum(ResidentDetail::kMovableTypeKey, &type)
	                    ? static_cast<uint32_t>(GetMovableTypeIndex(type))
	                    : static_cast<uint32_t>(kMovableTypeDefault);
	// Some keys share a flag, and the one later in the table wins: "locked" given as true and then
	// the second key for flag 0 given as false leaves flag 0 at 0.
	for (const auto& [key, flag] : ResidentDetail::kFlagKeys)
	{
		uint32_t value = 0;
		// A key with a checksum value turns its flag on unless the value is false. A key that is
		// merely present, without such a value, also turns it on.
		if (params.GetChecksum(key, &value))
			m_flags[flag] = value != ResidentDetail::kFalse ? 1 : 0;
		else if (params.ContainsComponentNamed(key))
			m_flags[flag] = 1;
	}
}

// The manager is not owned. It is held as a pointer because Detach sets it to null, so the methods
// test it before use.
CCollidable::CCollidable(CRegionMgr& regions, uint32_t name) : m_regions(&regions) { m_node.location.id = name; }

CCollidable::~CCollidable() = default;

void CCollidable::Configure(const Script::CStruct& params)
{
	ReadProperties(params);
	// A refused shape is logged by ReadShape and its result is dropped here, so the properties
	// just read stay in force.
	ReadShape(params);
}

bool CCollidable::ReadShape(const Script::CStruct& params)
{
	using namespace ResidentDetail;
	// The old shape goes first, so a refusal leaves none at all. A resident without a shape is
	// then neither linked to region shapes nor given contacts.
	m_shape.reset();
	m_height = 0.0f;
	params.GetFloat(kHeight, &m_height);
	float mass = 1.0f;
	params.GetFloat(kMass, &mass);
	// A mass of 2 is kept as 0.5 and a missing mass as 1. Zero is stored as 0, which avoids the
	// division.
	m_inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
	m_parameter = 0.1f;
	params.GetFloat(kParameterKey, &m_parameter);
	uint32_t value = 0;
	// Each key clears one half of the low eight bits: 0xff becomes 0x0f after the first and 0
	// after both. The value counts only when its own lookup succeeded, so what the first left
	// behind can't affect the second.
	if (params.GetChecksum(kCollisionKey, &value) && value == kFalse)
		m_collisionFlags &= 0x0f;
	if (params.GetChecksum(kSecondFlagKey, &value) && value == kFalse)
		m_collisionFlags &= 0xf0;
	// A missing shape counts as "empty", which is a valid shape and not a refusal.
	uint32_t shape = kEmpty;
	params.GetChecksum(kShape, &shape);
	float radius = 0.0f;
	float length = 0.0f;
	const char* refusal = nullptr;
	if (shape == kCircle)
	{
		if (params.GetFloat(kRadius, &radius))
			m_shape = std::make_unique<CTestCircle>(radius);
		else
			refusal = "a circle needs a \"radius\"";
	}
	else if (shape == kCapsule)
	{
		// Both sizes must be there. The constructor takes the radius first, the reverse of the
		// order in which they are read.
		if (params.GetFloat(kLength, &length) && params.GetFloat(kRadius, &radius))
			m_shape = std::make_unique<CTestCapsule>(radius, length);
		else
			refusal = "a capsule needs a \"length\" and a \"radius\"";
	}
	else if (shape == kEmpty)
		m_shape = std::make_unique<CTestShapeEmpty>();
	else
		refusal = "the shape is not \"circle\", \"capsule\" or \"empty\"";
	if (refusal != nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "regions: resident %08X has no test shape: %s",
		          GetId(), refusal);
		return false;
	}
	// The new shape was made from its sizes alone, so it must be told where the node stands.
	m_shape->SetLocation(m_node.location);
	return true;
}

void CCollidable::SetCircleShape(const Mth::Vector& vector, float radius)
{
	m_second = vector;
	// The circle takes over the old shape's place, or the node's if there was no shape.
	// CRegionRoute calls MoveTo right after this, which links the resident to the region shapes
	// under the new circle.
	const SLocation location = m_shape != nullptr ? m_shape->GetLocation() : m_node.location;
	m_shape = std::make_unique<CTestCircle>(radius);
	m_shape->SetLocation(location);
}

bool CCollidable::SetMotion(const Mth::Vector& target, const Mth::Quat& orientation, float seconds)
{
	const Mth::Vector& at = m_node.location.position;
	// The velocity must be worked out before the move below changes the position: 2 units along x
	// in 0.5 seconds give 4. With no time, as in MoveTo and SetLocation, it is zero.
	m_velocity = seconds > 0.0f ? Mth::Vector{(target.x - at.x) / seconds, (target.y - at.y) / seconds,
	                                          (target.z - at.z) / seconds, (target.w - at.w) / seconds}
	                            : Mth::Vector{0.0f, 0.0f, 0.0f, 1.0f};
	const bool reached = m_regions != nullptr &&
	                     m_regions->MoveTo(m_node.location, target, orientation, static_cast<int>(m_movableType));
	// The shape follows the node even when the target was not reached, so the two stay together.
	if (m_shape != nullptr)
		m_shape->SetLocation(m_node.location);
	return reached;
}

bool CCollidable::MoveTo(const Mth::Vector& position, const Mth::Quat& orientation)
{
	const bool placed = m_regions != nullptr && m_regions->Place(m_node.location, position, orientation);
	// Moving to the spot where the node already stands, in no time, clears the velocity and brings
	// the shape along. It is done even if the placing failed.
	const bool stopped = SetMotion(m_node.location.position, m_node.location.orientation, 0.0f);
	return placed && stopped;
}

bool CCollidable::SetLocation(const SLocation& location)
{
	// The fields are copied one by one so that the node keeps its own id, which a copy of the
	// whole location would overwrite.
	m_node.location.position = location.position;
	m_node.location.orientation = location.orientation;
	m_node.location.cell = location.cell;
	m_node.location.region = location.region;
	return SetMotion(location.position, location.orientation, 0.0f);
}

CResident::CResident(CRegionMgr& regions, uint32_t name) : CCollidable(regions, name)
{
	m_shapes.reserve(kShapeCapacity);
	m_links.reserve(kShapeCapacity);
	// The manager knows the resident from here on, but no region shape does until the first MoveTo
	// or SetLocation.
	regions.AddResident(*this);
}

CResident::~CResident()
{
	if (m_regions == nullptr)
		return;
	// A resident in limbo is on the limbo's list and no longer on the manager's, so it must be
	// taken off the right one. Either list would otherwise keep a pointer to a destroyed object.
	if (m_inLimbo != 0)
		m_regions->GetLimbo().Forget(this);
	else if (m_removed == 0)
		m_regions->RemoveResident(*this);
	RemoveFromShapes();
}

void CResident::Detach()
{
	// The links are given back while the manager is still known, as RemoveFromShapes can't reach
	// the regions without it.
	RemoveFromShapes();
	m_regions = nullptr;
	m_removed = 1;
	m_inLimbo = 0;
}

void CResident::AddToShapes()
{
	if (m_active <= 0 || !IsCollisionOn() || m_shape == nullptr || m_regions == nullptr)
		return;
	m_shape->CollectShapes(*m_regions, m_shapes, kShapeCapacity);
	m_links.clear();
	for (const CShape* shape : m_shapes)
	{
		CRegion* region = m_regions->GetRegion(shape->region);
		// The position returned by the region is kept with the link, because RemoveShapeResident
		// needs it to take out this entry again.
		m_links.push_back({shape->region, shape->index, region->AddShapeResident(shape->index, this)});
	}
}

void CResident::RemoveFromShapes()
{
	// Without a manager the lists are just cleared, and a region that is no longer found is
	// skipped.
	if (m_regions != nullptr)
		for (const SShapeLink& link : m_links)
			if (CRegion* region = m_regions->GetRegion(link.region))
				region->RemoveShapeResident(link.shape, link.position);
	m_links.clear();
	m_shapes.clear();
}

void CResident::Remove()
{
	m_collisionFlags = 0;
	if (m_removed == 0)
	{
		if (m_active > 0)
			RemoveFromShapes();
		// An inactive resident is turned away by AddToShapes, so a later MoveTo does not link it
		// again.
		m_active = 0;
	}
	if (m_regions == nullptr)
		return;
	if (m_inLimbo != 0)
	{
		m_regions->GetLimbo().Forget(this);
		m_inLimbo = 0;
	}
	else
		m_regions->RemoveResident(*this);
	m_removed = 1;
}

bool CResident::MoveTo(const Mth::Vector& position, const Mth::Quat& orientation)
{
	const bool moved = CCollidable::MoveTo(position, orientation);
	// The links still describe the old place and are given back before new ones are collected
	// around the moved shape. This happens even if the move failed.
	RemoveFromShapes();
	AddToShapes();
	return moved;
}

bool CResident::SetLocation(const SLocation& location)
{
	// The base class's result is dropped, so this returns true where MoveTo would report a
	// failure.
	CCollidable::SetLocation(location);
	RemoveFromShapes();
	AddToShapes();
	return true;
}

bool CResident::GetResidentContacts(const uint32_t* exclude, std::vector<CTestShape::SResidentContact>& contacts) const
{
	// On this early return the contacts are left as they were, so a caller may read them only
	// after true. The search below uses the region shapes collected at the last move.
	if (!IsCollisionOn() || m_shape == nullptr || m_regions == nullptr)
		return false;
	return m_shape->CollectResidentContacts(*m_regions, exclude, &m_shapes, contacts);
}

void CLimbo::Enter(CRegionMgr& regions, uint8_t region)
{
	// The residents are gathered first because RemoveResident changes the very list being walked.
	std::vector<CResident*> leaving;
	for (CResident* resident : regions.GetResidents())
		if (resident->GetLocation().region == region)
			leaving.push_back(resident);
	for (CResident* resident : leaving)
	{
		m_residents.push_back(resident);
		regions.RemoveResident(*resident);
		resident->m_inLimbo = 1;
	}
}

void CLimbo::Restore(CRegionMgr& regions)
{
	// The list is emptied before the loop, so nobody is still listed in limbo while being handed
	// back to the manager.
	std::vector<CResident*> waiting = std::move(m_residents);
	m_residents.clear();
	for (CResident* resident : waiting)
	{
		resident->m_inLimbo = 0;
		regions.AddResident(*resident);
		const SLocation& at = resident->GetLocation();
		// The resident is placed afresh at its old position, which finds its cell and region
		// shapes again in the regions as they are now.
		resident->MoveTo(at.position, at.orientation);
	}
}

// A resident that isn't listed is no error; nothing is erased then.
void CLimbo::Forget(const CResident* resident) { std::erase(m_residents, resident); }

} // namespace ss
