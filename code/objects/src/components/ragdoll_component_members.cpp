// The ragdoll component's member functions: its table and the operations behind each row.
#include <cmath>

#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/motion_component.h"
#include "objects/components/ragdoll_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/component_members.h"
#include "render/scene/skeleton.h"

namespace Obj
{

namespace RagdollMembersDetail
{
namespace
{

using namespace Crc::literals;
using Script::Lib::ENeed;

// Checksums of the parameter, result and bone names used below. Lookups go by the number alone, so
// each one has to equal the value the scripts carry.
constexpr uint32_t kBlendDuration = 0xBF237659;
constexpr uint32_t kEnabledBones = 0xD579661E;
constexpr uint32_t kDisabledBones = 0x96CA0C80;
constexpr uint32_t kTotalMass = 0xE97F09C6;
constexpr uint32_t kAnimatedMass = 0xDF594374;
constexpr uint32_t kVel = 0x0C4C809E;
constexpr uint32_t kRestThreshold = 0x41C165E7;
constexpr uint32_t kDelta = 0x69BC0126;
constexpr uint32_t kSimulatedBones = 0xA0DC0274;
constexpr uint32_t kPositionOffset = 0x5E1B5BA2;
constexpr uint32_t kRotationOffset = 0x8DE29A95;
constexpr uint32_t kRagdollName = 0x41DD4038;
constexpr uint32_t kMotorBlendDuration = 0xF3777D3B;
constexpr uint32_t kMaxForce = 0xDB8E7DDC;
constexpr uint32_t kStiffnessFactor = 0x75C27F18;
constexpr uint32_t kMaxForceFactor = 0xAD3B93B8;
constexpr uint32_t kOnSide = 0x9515EE14;
constexpr uint32_t kStandNormal = 0x22FA80C5;
constexpr uint32_t kStomachLower = 0x897B494B;
constexpr uint32_t kNeck = 0x5A0E0860;
// The order is part of the data layout: in SetBoneLimits the key at index i fills byte 1 + i of a
// bone's record, so swapping two keys swaps the flags they set.
constexpr uint32_t kLimitKeys[6] = {0x3233D7D4, 0x55649DA7, 0x4534E742, 0x2263AD31, 0xDC3DB6F8, 0xBB6AFC8B};

// Each row ties a function's name checksum to the component type it belongs to and to a CallMember
// instance for the method. Methods that write results back take the calling script as a second
// parameter, the others only the parameters. The zero row closes the table, so new rows go above
// it.
constexpr Script::SMemberEntry kRagdollMembers[] = {
    {"Ragdoll_OrientObject"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::OrientObject>},
    {"Ragdoll_SetState"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetStateMember>},
    {"Ragdoll_BlendToInactive"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::BlendToInactive>},
    {"Ragdoll_RebuildRagdoll"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::RebuildRagdoll>},
    {0xD447959D, kRagdollComponentTypeId, CallMember<&CRagdollComponent::IsInAnimatedState>},
    {0x641A9173, kRagdollComponentTypeId, CallMember<&CRagdollComponent::AddSimulatedBonesMember>},
    {"Ragdoll_SetEnabledBones"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetEnabledBones>},
    {"Ragdoll_SetDisabledBones"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetDisabledBones>},
    {"Ragdoll_GetMass"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::GetMass>},
    {"Ragdoll_GetVelocity"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::GetVelocity>},
    {"Ragdoll_SetVelocity"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetVelocity>},
    {0x5D62E282, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetRootVelocityMember>},
    {"Ragdoll_IsAtRest"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::IsAtRest>},
    {"Ragdoll_IsActive"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::IsActive>},
    {"Ragdoll_Teleport"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::TeleportMember>},
    {"Ragdoll_KillVelocity"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::KillVelocity>},
    {"Ragdoll_FixMatrix"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::FixMatrix>},
    {"Ragdoll_MoveBones"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::MoveBones>},
    {0x08F094B4, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetSimulatedBoneList>},
    {0x541CBA18, kRagdollComponentTypeId, CallMember<&CRagdollComponent::TransformBodiesMember>},
    {"Ragdoll_GetRagdollName"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::GetRagdollName>},
    {"Ragdoll_GetOrientation"_crc, kRagdollComponentTypeId, CallMember<&CRagdollComponent::GetOrientation>},
    {0x598CA467, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetBoneMotorBlendsMember>},
    {0x641D4435, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetGlobalMotorBlend>},
    {0xED1742C9, kRagdollComponentTypeId, CallMember<&CRagdollComponent::SetBoneLimits>},
    {0xC7F004C5, kRagdollComponentTypeId, CallMember<&CRagdollComponent::StartTeleport>},
    {0, 0, nullptr},
};

bool IsOneOf(uint32_t state, std::initializer_list<uint32_t> states)
{
	for (uint32_t s : states)
		if (s == state)
			return true;
	return false;
}

// Passes a null object on as a null skeleton, so callers need only one test for both cases.
CSkeletonComponent* SkeletonOf(CCompositeObject* object)
{
	return object != nullptr ? static_cast<CSkeletonComponent*>(object->GetComponent(kSkeletonComponentType)) : nullptr;
}

// Scales x, y and z to length 1, leaving w out of the length: (3, 0, 4, 1) has length 5 and
// becomes (0.6, 0, 0.8, 0).
Mth::Vector Normalised(Mth::Vector v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	// A zero vector skips the division and comes back as zero. GetOrientation relies on this to
	// tell that there is no ground normal.
	if (length > 0.0f)
	{
		v.x /= length;
		v.y /= length;
		v.z /= length;
	}
	v.w = 0.0f;
	return v;
}

// The call's vector under `key`, which it must give: a miss goes to the assertion routine and reads as zero.
Mth::Vector RequiredVector(const Script::CStruct* params, uint32_t key)
{
	return Script::Lib::ReadVector(params, key, Mth::Vector(0, 0, 0, 0), Script::Lib::ENeed::Required);
}

// Calls `apply` with each bone of the call's name array under `key`; nothing for a missing array or one of other
// values.
template <typename TApply> void ForEachBoneName(const Script::CStruct* params, uint32_t key, TApply apply)
{
	const Script::CArray* names = Script::Lib::ReadArray(params, key);
	if (names != nullptr && names->GetType() == Script::ESymbolType::Name)
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			apply(names->GetChecksum(i).GetValue());
}

} // namespace
} // namespace RagdollMembersDetail

// The span covers a constant array with static lifetime, so callers may keep it. Its size includes
// the closing zero row.
std::span<const Script::SMemberEntry> CRagdollComponent::MemberTable() { return RagdollMembersDetail::kRagdollMembers; }

// Turns the object upright to face the way the body lies, taking the line from lower stomach to
// neck without its height. With the stomach at (1, 1, 2) and the neck at (1, 1.2, 5), forward is
// (0, 0, 1) and right is (1, 0, 0). Without a skeleton or either bone the object keeps its
// orientation, and the call still returns true.
bool CRagdollComponent::OrientObject(Script::CStruct*)
{
	using namespace RagdollMembersDetail;
	CCompositeObject* object = GetObject();
	CSkeletonComponent* skeleton = SkeletonOf(object);
	Mth::Vector from;
	Mth::Vector to;
	if (skeleton == nullptr || !skeleton->GetBoneWorldPositionByName(kStomachLower, &from) ||
	    !skeleton->GetBoneWorldPositionByName(kNeck, &to))
		return true;
	Mth::Vector forward(to.x - from.x, 0.0f, to.z - from.z, 0.0f);
	// A neck exactly above or below the stomach gives no heading. Going on would build a matrix
	// with zero forward and right rows.
	if (forward.x == 0.0f && forward.z == 0.0f)
		return true;
	forward = Normalised(forward);
	const Mth::Vector up(0.0f, 1.0f, 0.0f, 0.0f);
	const Mth::Vector right = Normalised(Mth::CrossProduct(up, forward));
	const Mth::Matrix m(right, up, forward, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	// The display matrix gets the same value because other code here reads it on its own:
	// TeleportMember takes its direction from there.
	object->SetMatrix(m);
	object->SetDisplayMatrix(m);
	return true;
}

bool CRagdollComponent::SetStateMember(Script::CStruct* params)
{
	// The current state is the fallback, so a call without the parameter asks SetState for the
	// state already held.
	SetState(Script::Lib::ReadChecksum(params, "state"_crc, m_state, Script::Lib::ENeed::Required));
	return true;
}

// Starts a fade by setting the flag and the rate; the state itself is not changed here. In the
// three states listed it returns false and starts nothing.
bool CRagdollComponent::BlendToInactive(Script::CStruct* params)
{
	using namespace RagdollMembersDetail;
	if (IsOneOf(m_state, {Anm::kRagdollStateAnimated, Anm::kRagdollStateAnimatedActive, Anm::kRagdollStateBlended}))
		return false;
	// The rate is negative because the blend runs downwards, by one whole unit over the duration:
	// 0.5 gives -2, and the default 0.3 gives about -3.33.
	const float duration = Script::Lib::ReadFloat(params, kBlendDuration, 0.3f);
	m_blending = true;
	// A blend of no length ends at the next update.
	m_blendRate = duration > 0.0f ? -1.0f / duration : -1e30f;
	return true;
}

bool CRagdollComponent::RebuildRagdoll(Script::CStruct*)
{
	// Only an existing ragdoll is rebuilt; without bodies the call does not create a first one.
	if (m_main.bodies.bodies.empty())
		return true;
	DestroyRagdoll();
	CreateRagdoll(false);
	CreateMappers();
	return true;
}

bool CRagdollComponent::IsInAnimatedState(Script::CStruct*)
{
	// Blended and AnimatedActive are also in IsActive's list, so the two queries are not
	// opposites: in those states both return true.
	return RagdollMembersDetail::IsOneOf(
	    m_state, {Anm::kRagdollStateAnimated, Anm::kRagdollStateBlended, Anm::kRagdollStateAnimatedActive});
}

// The array is optional here, and a call without it does nothing. SetSimulatedBoneList reads the
// same key but requires it and overwrites list entries by position.
bool CRagdollComponent::AddSimulatedBonesMember(Script::CStruct* params)
{
	Script::CArray* names = nullptr;
	if (params != nullptr && params->GetArray(RagdollMembersDetail::kSimulatedBones, &names) && names != nullptr)
		AddSimulatedBones(names);
	return true;
}

// Passes on only the bones that are listed, so this is a change to the current set and not a
// replacement for it.
bool CRagdollComponent::SetEnabledBones(Script::CStruct* params)
{
	RagdollMembersDetail::ForEachBoneName(params, RagdollMembersDetail::kEnabledBones,
	                                      [this](uint32_t bone) { SetBoneEnabled(bone, true); });
	return true;
}

bool CRagdollComponent::SetDisabledBones(Script::CStruct* params)
{
	RagdollMembersDetail::ForEachBoneName(params, RagdollMembersDetail::kDisabledBones,
	                                      [this](uint32_t bone) { SetBoneEnabled(bone, false); });
	return true;
}

// Reports three stored masses without adding anything up. The result called "mass" is that of the
// enabled bones; the full figure has its own key.
bool CRagdollComponent::GetMass(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults results(script);
	results.AddFloat("mass"_crc, m_enabledMass);
	results.AddFloat(RagdollMembersDetail::kTotalMass, m_totalMass);
	results.AddFloat(RagdollMembersDetail::kAnimatedMass, m_animatedMass);
	return true;
}

bool CRagdollComponent::GetVelocity(Script::CStruct*, Script::CScript* script)
{
	// Without bodies there is no velocity to tell.
	if (m_main.bodies.bodies.empty())
		return false;
	// The first body speaks for the whole ragdoll, as it does in IsAtRest and TeleportMember.
	const Host::PhysicsVector v = m_main.bodies.bodies[0]->GetLinearVelocity();
	Script::Lib::CResults(script).AddVector(RagdollMembersDetail::kVel, Mth::Vector(v.x, v.y, v.z, 0.0f));
	return true;
}

bool CRagdollComponent::SetVelocity(Script::CStruct* params)
{
	// A missing vector reads as zero, so such a call sets zero velocity instead of leaving the
	// bodies as they were.
	SetLinearVelocities(RagdollMembersDetail::RequiredVector(params, RagdollMembersDetail::kVel));
	return true;
}

bool CRagdollComponent::SetRootVelocityMember(Script::CStruct* params)
{
	SetRootVelocity(RagdollMembersDetail::RequiredVector(params, RagdollMembersDetail::kVel));
	return true;
}

// Compares the threshold with the squared linear speed plus the squared angular speed of the first
// body, with no square root taken. Linear (0.1, 0, 0) and angular (0, 0.2, 0) add up to 0.05, so a
// threshold of 0.06 passes and 0.04 does not.
bool CRagdollComponent::IsAtRest(Script::CStruct* params)
{
	if (m_main.bodies.bodies.empty())
		return false;
	const float threshold = Script::Lib::ReadFloat(params, RagdollMembersDetail::kRestThreshold, 0.0f);
	const Host::PhysicsVector v = m_main.bodies.bodies[0]->GetLinearVelocity();
	const Host::PhysicsVector w = m_main.bodies.bodies[0]->GetAngularVelocity();
	// The comparison is strict, so with the default threshold of 0 the answer is false even for a
	// body that does not move at all.
	return threshold > v.x * v.x + v.y * v.y + v.z * v.z + w.x * w.x + w.y * w.y + w.z * w.z;
}

bool CRagdollComponent::IsActive(Script::CStruct*)
{
	return RagdollMembersDetail::IsOneOf(m_state, {Anm::kRagdollStateBlended, Anm::kRagdollStateLimp,
	                                               Anm::kRagdollStatePowered, Anm::kRagdollStateAnimatedActive});
}

// Shifts the whole ragdoll so that its first body lands on the object's position, with the offsets
// between bodies kept. With the first body at (10, 0, 0), another at (10, 1, 0) and the object at
// (0, 5, 0), the other one ends at (0, 6, 0).
bool CRagdollComponent::TeleportMember(Script::CStruct*)
{
	const CCompositeObject* object = GetObject();
	const auto& bodies = m_main.bodies.bodies;
	if (object == nullptr || bodies.empty())
		return true;
	const Mth::Vector& vel = object->GetVel();
	const float speed = std::sqrt(vel.x * vel.x + vel.y * vel.y + vel.z * vel.z);
	// Keeps the object's speed but points it along the display matrix's AT row: velocity (3, 0, 4)
	// has speed 5, so an AT of (0, 0, 1) gives (0, 0, 5).
	const Mth::Vector at = object->GetDisplayMatrix()[Mth::AT] * speed;
	// Copied before the loop, because the first pass moves this very body and the later ones still
	// need its old position.
	const Host::PhysicsVector root = bodies[0]->GetPosition();
	const Mth::Vector& pos = object->GetPos();
	for (const auto& body : bodies)
	{
		body->Activate();
		body->SetLinearVelocity({at.x, at.y, at.z});
		const Host::PhysicsVector p = body->GetPosition();
		body->SetPosition({p.x - root.x + pos.x, p.y - root.y + pos.y, p.z - root.z + pos.z});
	}
	return true;
}

bool CRagdollComponent::KillVelocity(Script::CStruct*)
{
	SetLinearVelocities(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	return true;
}

// Replaces an object matrix that has collapsed along an axis. The display matrix is not written
// here, unlike in OrientObject.
bool CRagdollComponent::FixMatrix(Script::CStruct*)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return true;
	const Mth::Matrix& m = object->GetMatrix();
	for (int r = 0; r < 3; ++r)
	{
		// This is a squared length, so the limit is a row length of 0.1: a row (0.05, 0, 0) gives
		// 0.0025 and is caught, while one of length 0.2 gives 0.04 and passes.
		if (m[r].x * m[r].x + m[r].y * m[r].y + m[r].z * m[r].z < 0.01f)
		{
			// One short row replaces the whole matrix, so the remaining rows need no test.
			object->SetMatrix(Mth::Matrix());
			break;
		}
	}
	return true;
}

bool CRagdollComponent::MoveBones(Script::CStruct* params)
{
	// A missing delta reads as zero, which asks for a move of no distance.
	MoveBodies(RagdollMembersDetail::RequiredVector(params, RagdollMembersDetail::kDelta));
	return true;
}

// Writes by position: the name at index i sets entry i. A name that matches no ragdoll bone leaves
// its entry as it was, and so do entries past the end of the array. If the second of three names
// is unknown, entries 0 and 2 change and entry 1 keeps its old bone.
bool CRagdollComponent::SetSimulatedBoneList(Script::CStruct* params)
{
	const Script::CArray* names =
	    Script::Lib::ReadArray(params, RagdollMembersDetail::kSimulatedBones, Script::Lib::ENeed::Required);
	if (names == nullptr || names->GetType() != Script::ESymbolType::Name)
		return true;
	// The list holds kMaxSimulatedBones entries: names past them are not written.
	for (uint32_t i = 0; i < names->GetSize() && i < static_cast<uint32_t>(kMaxSimulatedBones); ++i)
	{
		const int bone = FindRagdollBone(names->GetChecksum(i).GetValue());
		if (bone >= 0)
			m_simulated[i] = static_cast<int16_t>(bone);
	}
	return true;
}

bool CRagdollComponent::TransformBodiesMember(Script::CStruct* params)
{
	const Mth::Vector offset = Script::Lib::ReadVector(params, RagdollMembersDetail::kPositionOffset,
	                                                   Mth::Vector(0, 0, 0, 0), Script::Lib::ENeed::Required);
	// Without parameters the quaternion keeps its default-constructed value, and the rotation
	// matrix is built from that.
	Mth::Quat turn;
	if (params != nullptr)
		params->GetQuaternion(RagdollMembersDetail::kRotationOffset, &turn, true);
	Mth::Matrix rotation;
	turn.GetMatrix(rotation);
	Mth::Vector shift = offset;
	// The shift is a displacement, so whatever w the script's vector carried is dropped.
	shift.w = 0.0f;
	TransformBodies(shift, rotation);
	return true;
}

bool CRagdollComponent::GetRagdollName(Script::CStruct*, Script::CScript* script)
{
	// Without a loaded asset the call returns false and writes no result, so a script should test
	// the return before using the name.
	const Ass::CAsset* asset = m_main.asset.GetAsset();
	if (asset == nullptr)
		return false;
	Script::Lib::CResults(script).AddChecksum(RagdollMembersDetail::kRagdollName, asset->GetName());
	return true;
}

// Measures how the body lies by comparing two chest bone axes with an up direction. Both factors
// are dot products of unit vectors: 1 means the axis points along up, 0 across it and -1 against
// it. A chest axis of (0, -1, 0) under world up gives a face_up of -1.
bool CRagdollComponent::GetOrientation(Script::CStruct*, Script::CScript* script)
{
	using namespace RagdollMembersDetail;
	CCompositeObject* object = GetObject();
	CSkeletonComponent* skeleton = SkeletonOf(object);
	// Up is the world's, except for an object past the first twelve (and past three named ones) that stands on ground
	// its motion component knows: then that ground's normal.
	Mth::Vector up(0.0f, 1.0f, 0.0f, 0.0f);
	const uint32_t id = object != nullptr ? object->GetId() : 0u;
	// A null object has id 0 and fails the first test, so the object can be used without another
	// null check inside.
	if (id > 11 && id != 0x5B8AB877 && id != 0x41639CE5 && id != 0xAE319179)
	{
		const auto* motion = static_cast<const CMotionComponent*>(object->GetComponent(kMotionComponentType));
		if (motion != nullptr)
		{
			const Mth::Vector ground = Normalised(motion->GetGroundNormal());
			if (ground.x != 0.0f || ground.y != 0.0f || ground.z != 0.0f)
				up = ground;
		}
	}
	// These starting axes are what the results are built from when the object has no skeleton:
	// chest_normal is then (0, 1, 0) and right_normal, after the sign change below, (-1, 0, 0).
	Mth::Vector chest(0.0f, 1.0f, 0.0f, 0.0f);
	Mth::Vector right(1.0f, 0.0f, 0.0f, 0.0f);
	Mth::Vector stomach;
	Mth::Vector chestAt;
	if (skeleton != nullptr)
	{
		skeleton->GetBoneWorldAxisByName("bone_chest"_crc, 1, &chest);
		skeleton->GetBoneWorldAxisByName("bone_chest"_crc, 2, &right);
		skeleton->GetBoneWorldPositionByName(kStomachLower, &stomach);
		skeleton->GetBoneWorldPositionByName("bone_chest"_crc, &chestAt);
	}
	const Mth::Vector chestNormal = Normalised(chest);
	// The bone's axis 2 is negated before use, so both the side factor and right_normal refer to
	// the opposite of the bone's own axis.
	const Mth::Vector rightNormal = Normalised(-right);
	// Points from the lower stomach to the chest, so it follows the torso's length; it is zero if
	// both positions coincide.
	const Mth::Vector standNormal = Normalised(chestAt - stomach);
	Script::Lib::CResults results(script);
	results.AddFloat("face_up"_crc, Mth::DotProduct(up, chestNormal));
	results.AddFloat(kOnSide, Mth::DotProduct(up, rightNormal));
	results.AddVector(kStandNormal, standNormal);
	results.AddVector("chest_normal"_crc, chestNormal);
	results.AddVector("right_normal"_crc, rightNormal);
	return true;
}

bool CRagdollComponent::SetBoneMotorBlendsMember(Script::CStruct* params)
{
	using namespace RagdollMembersDetail;
	const Script::CArray* entries = Script::Lib::ReadArray(params, "state"_crc, Script::Lib::ENeed::Required);
	// One duration serves all the entries; an entry supplies only its bone and two factors.
	const float duration = Script::Lib::ReadFloat(params, kMotorBlendDuration, 0.0f);
	if (entries == nullptr || entries->GetType() != Script::ESymbolType::Structure)
		return true;
	for (uint32_t i = 0; i < entries->GetSize(); ++i)
	{
		const Script::CStruct* entry = entries->GetStructure(i);
		const int bone = FindRagdollBone(Script::Lib::ReadChecksum(entry, "bone"_crc, 0));
		// A name that matches no ragdoll bone has no record.
		if (bone < 0 || static_cast<size_t>(bone) >= m_boneMotors.size())
			continue;
		// A factor left out of an entry reads as 0 and is set as 0; it does not keep the bone's
		// earlier value.
		SetMotorBlend(m_boneMotors[static_cast<size_t>(bone)], Script::Lib::ReadFloat(entry, kStiffnessFactor, 0.0f),
		              Script::Lib::ReadFloat(entry, kMaxForceFactor, 0.0f), duration);
	}
	return true;
}

bool CRagdollComponent::SetGlobalMotorBlend(Script::CStruct* params)
{
	using namespace RagdollMembersDetail;
	// Uses the same routine as the bone motors, on the single global record. All three values
	// default to 0, so a call that wants to change just one must still pass the others.
	SetMotorBlend(m_globalMotor, Script::Lib::ReadFloat(params, "stiffness"_crc, 0.0f),
	              Script::Lib::ReadFloat(params, kMaxForce, 0.0f),
	              Script::Lib::ReadFloat(params, kMotorBlendDuration, 0.0f));
	return true;
}

// Fills seven bytes per bone: a summary byte, then six flags in kLimitKeys order. Records go by
// the skeleton's bone index, not by the ragdoll bone index that SetBoneMotorBlendsMember uses.
bool CRagdollComponent::SetBoneLimits(Script::CStruct* params)
{
	using namespace RagdollMembersDetail;
	const Script::CArray* entries = Script::Lib::ReadArray(params, "state"_crc, Script::Lib::ENeed::Required);
	if (entries == nullptr || entries->GetType() != Script::ESymbolType::Structure || !m_skeletonAsset)
		return true;
	const auto* data = static_cast<const Gfx::CSkeletonData*>(m_skeletonAsset.GetData());
	for (uint32_t i = 0; i < entries->GetSize(); ++i)
	{
		const Script::CStruct* entry = entries->GetStructure(i);
		const size_t bone = static_cast<size_t>(data->GetBoneIndex(Script::Lib::ReadChecksum(entry, "bone"_crc, 0)));
		if ((bone + 1) * 7 > m_boneLimits.size())
			continue;
		// Bone 2, for example, has bytes 14 to 20: the summary at 14 and the flags at 15 to 20.
		uint8_t* bytes = &m_boneLimits[bone * 7];
		bool all = true;
		for (int flag = 0; flag < 6; ++flag)
		{
			// Only the name "true" sets a flag. A missing key reads as 0 and clears it, so an
			// entry has to list each flag it wants set.
			bytes[1 + flag] = Script::Lib::ReadChecksum(entry, kLimitKeys[flag], 0) == "true"_crc ? 1 : 0;
			all = all && bytes[1 + flag] != 0;
		}
		// The summary runs the other way round from the flags: 0 when all six are set, 1 as soon
		// as one is clear.
		bytes[0] = all ? 0 : 1;
	}
	return true;
}

// Only sets the teleport count; no body moves during this call, in contrast to TeleportMember,
// which moves them at once.
bool CRagdollComponent::StartTeleport(Script::CStruct*)
{
	m_teleport = 2;
	return true;
}

} // namespace Obj
