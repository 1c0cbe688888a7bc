// The object-proximity component: radii set by member functions and the radius events its owner sends itself.
#include "objects/proximity/proxim_object_component.h"

#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/component_members.h"
#include "objects/model/base_manager.h"
#include "objects/model/tracker.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kIfZero = "IfZero"_crc;
constexpr uint32_t kIntId = "IntId"_crc;
constexpr uint32_t kOutIntId = "OutIntId"_crc;
constexpr uint32_t kInRadiusKey = 0xF79C90AE;
constexpr uint32_t kOutRadiusKey = 0x873A40D0;

// The member functions below answer false when this gives null.
CObjectProximityComponent* ProximSelf(void* target) { return MemberTarget<CObjectProximityComponent>(target); }

// Sets the radius selected by `Radius` to the square of the unnamed float; unchanged without one.
template <float CObjectProximityComponent::*Radius>
bool SetRadiusMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CObjectProximityComponent* self = ProximSelf(target);
	if (self == nullptr)
		return false;
	// Squared so that it compares directly with a squared distance: 3 is stored as 9. A negative
	// radius acts like its positive, and 0 turns the matching event off in Update.
	if (const std::optional<float> r = Script::Lib::UnnamedFloat(params))
		self->*Radius = *r * *r;
	return true;
}

// With IfZero the radius is set just while it is still 0: IfZero with 5 stores 25, a later IfZero
// with 8 leaves 25, and 8 without the flag stores 64. A call without a float changes nothing and
// still returns true.
bool SetAttentionRadiusMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CObjectProximityComponent* self = ProximSelf(target);
	if (self == nullptr)
		return false;
	const std::optional<float> r = Script::Lib::UnnamedFloat(params);
	if (r && (!Script::Lib::HasFlag(params, kIfZero) || self->attentionRadius == 0.0f))
		self->attentionRadius = *r * *r;
	return true;
}

// Compares against the same fixed squared distance as Update, so the answer depends on
// attentionRadius alone.
bool ObjectInAttentionRadiusMember(void* target, Script::CStruct*, Script::CScript*)
{
	const CObjectProximityComponent* self = ProximSelf(target);
	return self != nullptr && self->attentionRadius >= kObjectProximityDistanceSqr;
}

// The four plain radii share one template, instantiated with the field each row sets. The zero row
// closes the table.
constexpr Script::SMemberEntry kMembers[] = {
    {"Obj_SetInnerRadius"_crc, kObjectProximityType, SetRadiusMember<&CObjectProximityComponent::innerRadius>},
    {"Obj_SetOuterRadius"_crc, kObjectProximityType, SetRadiusMember<&CObjectProximityComponent::outerRadius>},
    {"Obj_SetInnerAvoidRadius"_crc, kObjectProximityType,
     SetRadiusMember<&CObjectProximityComponent::innerAvoidRadius>},
    {"Obj_SetOuterAvoidRadius"_crc, kObjectProximityType,
     SetRadiusMember<&CObjectProximityComponent::outerAvoidRadius>},
    {"Obj_SetAttentionRadius"_crc, kObjectProximityType, SetAttentionRadiusMember},
    {"Obj_ObjectInAttentionRadius"_crc, kObjectProximityType, ObjectInAttentionRadiusMember},
    {0, 0, nullptr},
};

} // namespace

std::span<const Script::SMemberEntry> CObjectProximityComponent::MemberTable() { return kMembers; }

// Sends the events again on each update for as long as a radius meets its test; no earlier result
// is remembered. Without an owner, manager or tracker nothing is sent.
void CObjectProximityComponent::Update()
{
	CCompositeObject* owner = GetObject();
	CBaseManager* manager = owner != nullptr ? owner->GetManager() : nullptr;
	ITracker* tracker = manager != nullptr ? manager->Tracker() : nullptr;
	if (tracker == nullptr)
		return;
	const uint32_t id = owner->GetId();
	const float distance = kObjectProximityDistanceSqr;
	// The owner's id is passed twice, since the object sends the event to itself. The id is read
	// once, before the first launch.
	const auto launch = [&](uint32_t event, Script::CStruct* data)
	{ tracker->LaunchEvent(event, id, id, data, false, 0.0f, false); };
	// Each event may kill the owner; the ones after it are then not sent.
	if (innerRadius != 0.0f && innerRadius >= distance)
	{
		// Both inner events use this one structure. An inner radius set to 3 is held as 9, so they
		// go out while the squared distance is 9 or less.
		Script::CStruct data;
		data.AddChecksum(kInRadiusKey, 0);
		data.AddInteger(kIntId, 0);
		launch("ObjectInRadius"_crc, &data);
		if (!owner->IsDead())
			launch("AnyObjectInRadius"_crc, &data);
	}
	// The boundary belongs to both tests: if the inner and outer squares both equal the distance,
	// the in and out events are sent in the same update.
	if (outerRadius != 0.0f && distance >= outerRadius && !owner->IsDead())
	{
		Script::CStruct data;
		data.AddChecksum(kOutRadiusKey, 0);
		data.AddInteger(kOutIntId, 0);
		launch("ObjectOutOfRadius"_crc, &data);
	}
	if (innerAvoidRadius != 0.0f && innerAvoidRadius >= distance && !owner->IsDead())
	{
		Script::CStruct data;
		data.AddChecksum(kInRadiusKey, 0);
		launch("ObjectInAvoidRadius"_crc, &data);
	}
	// Unlike the other outer event, this one carries no data.
	if (outerAvoidRadius != 0.0f && distance >= outerAvoidRadius && !owner->IsDead())
		launch("ObjectOutOfAvoidRadius"_crc, nullptr);
	// A nonzero attention radius yields one of the two events on each update of a living owner,
	// with the boundary counted as inside.
	if (attentionRadius != 0.0f && !owner->IsDead())
		launch(attentionRadius >= distance ? "ObjectInAttentionRadius"_crc : "ObjectOutOfAttentionRadius"_crc, nullptr);
}

} // namespace Obj
