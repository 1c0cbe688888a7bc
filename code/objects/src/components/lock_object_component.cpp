/*
 * Locks an object to another one, or to one of its bones, by copying the target's position and
 * orientation in Update. InitFromStructure turns the script's parameters into flags, an offset and
 * optional extra rotations, and FindTarget resolves the target into m_target, which Update then
 * reads through GetTarget. The lag factor lets the object trail behind instead of snapping into
 * place. Scripts reach this through LockToObject, LockOffset and GetParent.
 */
#include "objects/components/lock_object_component.h"

#include <cmath>
#include <new>

#include "core/random.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/attach_component.h"
#include "objects/components/model_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/base_manager.h"
#include "objects/nodes/node_access.h"
#include "render/scene/model.h"

namespace Obj
{

namespace LockObjComponentDetail
{
namespace
{

constexpr uint32_t kRelativeAngles = 0xC0AEDF05;
constexpr uint32_t kCaptureRelation = 0x6D3F947F;
constexpr uint32_t kUseOrientationMatrix = 0x32A8169D;
constexpr uint32_t kKeepOwnOrientation = 0x8F95D640;
constexpr uint32_t kOwnDisplayRows = 0xD74A6981;
constexpr uint32_t kGetParent = 0xD40CD91D;

bool AnswerParent(void* target, Script::CStruct* params, Script::CScript* script)
{
	CLockObjComponent* self = MemberTarget<CLockObjComponent>(target);
	return self != nullptr && self->GetParent(params, script);
}

constexpr Script::SMemberEntry kLockMembers[] = {
    {"Obj_LockToObject"_crc, kLockObjComponentType, RunMember<&CLockObjComponent::LockToObject>},
    {"Obj_LockOffset"_crc, kLockObjComponentType, RunMember<&CLockObjComponent::LockOffset>},
    {kGetParent, kLockObjComponentType, AnswerParent},
    {0, 0, nullptr},
};

// The rotation rows with the translation row (0, 0, 0, 1); the translation goes to `translation`.
Mth::Matrix SplitTranslation(const Mth::Matrix& m, Mth::Vector* translation)
{
	*translation = m[Mth::POS];
	Mth::Matrix rotation = m;
	rotation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return rotation;
}

// v x M over x, y, z (a direction: the translation row is not added).
Mth::Vector Direction(const Mth::Vector& v, const Mth::Matrix& m)
{
	return m.Transform(Mth::Vector(v.x, v.y, v.z, 0.0f));
}

} // namespace
} // namespace LockObjComponentDetail

std::span<const Script::SMemberEntry> CLockObjComponent::MemberTable() { return LockObjComponentDetail::kLockMembers; }

CCompositeObject* CLockObjComponent::GetTarget() const { return AliveTarget(m_target); }

uint32_t CLockObjComponent::RealNow() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return (manager != nullptr ? manager->Services().clock : LibraryObjectClock()).RealTimeMs();
}

// Tries the id first and the name second, and refuses a dead target or the object itself. The
// result also replaces m_target, so a failed search clears the link that Update uses.
CCompositeObject* CLockObjComponent::FindTarget()
{
	CCompositeObject* object = GetObject();
	CBaseManager* objects = object == nullptr                 ? nullptr
	                        : object->GetManager() != nullptr ? object->GetManager()
	                                                          : object->GetComponentManager();
	CObject* found = objects != nullptr && m_targetId != kNoId ? objects->GetObjectByID(m_targetId) : nullptr;
	if (found == nullptr && objects != nullptr && m_targetName != 0)
		found = objects->GetObjectByID(m_targetName);
	auto* target = dynamic_cast<CCompositeObject*>(found);
	if (target != nullptr && (target->IsDead() || target == object))
		target = nullptr;
	m_target.Assign(target != nullptr ? &target->GetAliveRef() : nullptr);
	return target;
}

void CLockObjComponent::ComputeLagFactor()
{
	// Adding the phase may wrap at 32 bits without a jump, because 2^32 is a multiple of 1024. The
	// constant is 2 pi / 1024, one full turn in 1024 ms.
	const uint32_t t = (RealNow() + static_cast<uint32_t>(m_wobblePhase)) % 1024u;
	const float angle = static_cast<float>(t) * 0.0061359233f;
	const float s = std::sin(m_wobbleX * angle) * std::sin(m_wobbleY * angle);
	// The product of sines lies in -1..1 and is mapped onto the lag range. For 0.2..0.6 a product
	// of 0 gives 0.4 and 1 gives 0.6; without wobble the factor therefore rests in the middle.
	m_lagFactor = (s + 1.0f) * (m_lagMax - m_lagMin) * 0.5f + m_lagMin;
}

bool CLockObjComponent::BoneMatrix(CCompositeObject& target, uint32_t bone, Mth::Matrix* out) const
{
	const CCompositeObjectManager* manager = target.GetComponentManager();
	return manager != nullptr && manager->Services().skeletons.GetBoneMatrix(target, bone, out);
}

// Begins by clearing the earlier target, bone and offset, so a new lock does not inherit them.
// Null parameters stop there and leave the locked flag as it was; "off" clears it.
void CLockObjComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace LockObjComponentDetail;
	m_targetName = 0;
	m_targetId = kNoId;
	m_bone = 0;
	m_nodeName = 0;
	m_offset = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	m_flags = static_cast<uint8_t>((m_flags & ~(kFlagIgnoreDie | kFlagAngles)) | kFlagTargetOrientation);
	if (params == nullptr)
		return;
	if (params->ContainsFlag("off"_crc))
	{
		m_flags &= static_cast<uint8_t>(~kFlagLocked);
		return;
	}
	m_flags |= kFlagLocked;
	params->GetChecksum("objectName"_crc, &m_targetName);
	if (!params->GetVector(0, &m_offset))
		params->GetVector("boneOffset"_crc, &m_offset);
	// The offset is transformed as a point in Update, so w must be 1 for the translation row to be
	// added.
	m_offset.w = 1.0f;
	params->GetChecksum("id"_crc, &m_targetId);
	if (!params->GetChecksum("bone"_crc, &m_bone))
		params->GetChecksum("nodeName"_crc, &m_nodeName);
	CCompositeObject* object = GetObject();
	CCompositeObject* target = FindTarget();
	// Update copies the target's placement, so a target that moved after this object would be
	// followed a frame late.
	if (target != nullptr && object != nullptr)
		UpdateAfter(*object, *target);
	if (params->ContainsFlag(kUseOrientationMatrix))
		m_flags &= static_cast<uint8_t>(~kFlagTargetDisplay);
	else
		m_flags |= kFlagTargetDisplay;
	m_flags &= static_cast<uint8_t>(~kFlagLag);
	// A range of 1..1 means no lag, so "lagWobble" without "lagRange" sets the flag but still
	// snaps to the target.
	m_lagMin = m_lagMax = 1.0f;
	if (params->GetPair("lagRange"_crc, &m_lagMin, &m_lagMax))
		m_flags |= kFlagLag;
	m_wobbleX = m_wobbleY = 0.0f;
	if (params->GetPair("lagWobble"_crc, &m_wobbleX, &m_wobbleY))
		m_flags |= kFlagLag;
	// A random phase keeps objects with equal settings from swaying in step.
	m_wobblePhase = Mth::Rnd(1024);
	ComputeLagFactor();
	Mth::Vector angles;
	if (params->GetVector(kRelativeAngles, &angles))
	{
		m_flags |= kFlagRelative;
		m_relative = NodeAr::AnglesMatrix(angles);
	}
	else if (params->ContainsFlag(kCaptureRelation) && target != nullptr && object != nullptr)
	{
		m_flags |= kFlagRelative;
		Mth::Matrix placement = PlacementMatrix(*target);
		Mth::Matrix bone;
		if (m_bone != 0 && BoneMatrix(*target, m_bone, &bone))
		{
			// The bone's translation is multiplied by the render model's scale before it is
			// combined with the target's placement.
			if (auto* model = dynamic_cast<CModelComponent*>(target->GetComponent(kModelComponentType)))
				if (const Vyn::CModel* render = model->GetModel())
				{
					const Mth::Vector& scale = render->GetScale();
					bone[Mth::POS] = Mth::Vector(bone[Mth::POS].x * scale.x, bone[Mth::POS].y * scale.y,
					                             bone[Mth::POS].z * scale.z, 1.0f);
				}
			placement = bone * placement;
		}
		// Solves relative * placement = own placement, so that Update's m_relative * orientation
		// gives back the turn the object has now. Just the rotation matters there, since Update
		// resets the translation row.
		m_relative = PlacementMatrix(*object) * RigidInverse(placement);
	}
	if (NodeAr::GetAnglesFromNode(params, &angles))
	{
		m_flags |= kFlagAngles;
		m_angles = NodeAr::AnglesMatrix(angles);
	}
	if (params->ContainsFlag(kKeepOwnOrientation))
		m_flags &= static_cast<uint8_t>(~kFlagTargetOrientation);
	if (params->ContainsFlag("IgnoreLockDie"_crc))
		m_flags |= kFlagIgnoreDie;
	if (params->ContainsFlag(kOwnDisplayRows))
		m_flags |= kFlagOwnDisplay;
	else
		m_flags &= static_cast<uint8_t>(~kFlagOwnDisplay);
}

// Works out a position `p` and an orientation first, from the whole target or from a bone, then
// applies lag, the extra rotations and the display option in that order. Without a lock, a target
// or the bone's matrix it returns before moving the object.
void CLockObjComponent::Update()
{
	using namespace LockObjComponentDetail;
	CCompositeObject* object = GetObject();
	if (object == nullptr || (m_flags & kFlagLocked) == 0)
		return;
	m_previousPos = object->GetPos();
	CCompositeObject* target = GetTarget();
	if (target == nullptr)
	{
		// Losing a target given by id kills the object unless "IgnoreLockDie" was set. A lock by
		// name alone leaves the object standing where it is.
		if (m_targetId != kNoId && (m_flags & kFlagIgnoreDie) == 0)
			object->Kill();
		return;
	}
	const bool takeOrientation = (m_flags & kFlagTargetOrientation) != 0;
	const Mth::Matrix remembered = takeOrientation ? Mth::Matrix() : object->GetMatrix();
	Mth::Vector p = object->GetPos();
	Mth::Matrix orientation = object->GetMatrix();
	const bool shownByDisplay = target->GetComponent(kModelComponentType) != nullptr && target->GetId() < 8;
	if (m_bone == 0)
	{
		if (!shownByDisplay)
		{
			Mth::Matrix m = (m_flags & kFlagTargetDisplay) != 0 ? target->GetDisplayMatrix() : target->GetMatrix();
			m[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
			orientation = m;
			// The offset is turned as a direction here and the target's position added separately,
			// because the translation row of `m` was just cleared. The other branch uses the
			// matrix's own translation.
			p = target->GetPos() + Direction(m_offset, m);
		}
		else
		{
			Mth::Matrix d;
			target->GetDisplayMatrix(d);
			p = d.Transform(m_offset);
			orientation = d;
			orientation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		}
		if (!takeOrientation)
			orientation = remembered;
	}
	else
	{
		Mth::Matrix b;
		if (!BoneMatrix(*target, m_bone, &b))
			return;
		Mth::Matrix q;
		uint32_t parent = 0;
		const CCompositeObjectManager* manager = target->GetComponentManager();
		if (manager != nullptr && manager->Services().skeletons.GetParentBoneName(*target, m_bone, &parent) &&
		    !BoneMatrix(*target, parent, &q))
			q.Ident();
		// A bone matrix of zeros would flatten the offset and the orientation; ones on the
		// diagonal turn it into the identity.
		if (b.Determinant() == 0.0f)
			b[0][0] = b[1][1] = b[2][2] = 1.0f;
		if (std::fabs(q.Determinant()) <= 1e-6f)
			q[0][0] = q[1][1] = q[2][2] = 1.0f;
		Mth::Vector bt;
		Mth::Vector qt;
		b = SplitTranslation(b, &bt);
		q = SplitTranslation(q, &qt);
		Mth::Matrix t;
		Mth::Vector base;
		if (shownByDisplay)
		{
			target->GetDisplayMatrix(t);
			base = t[Mth::POS];
		}
		else
		{
			t = target->GetDisplayMatrix();
			base = target->GetPos();
		}
		t[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		const Mth::Matrix w = b * t;
		q = q * t;
		// x1 is the bone's place in the world with the offset turned by the bone, x2 the same for
		// its parent. The line from x1 to x2 becomes the forward axis below.
		Mth::Vector x1 = base + Direction(bt, t) + Direction(m_offset, w);
		const Mth::Vector x2 = base + Direction(qt, t) + Direction(m_offset, q);
		x1.w = base.w;
		p = x1;
		orientation = w;
		if (takeOrientation)
		{
			Mth::Vector forward = x2 - x1;
			// When the two points nearly coincide, less than about 0.0016 apart, there is no
			// direction to normalise, and the bone's own orientation stays.
			if (forward.LengthSqr() > 2.5e-6f)
			{
				forward.Normalize();
				Mth::Vector right = Mth::CrossProduct(forward, w[Mth::UP]);
				right.Normalize();
				Mth::Vector up = Mth::CrossProduct(forward, right);
				up.Normalize();
				orientation[Mth::RIGHT] = right;
				orientation[Mth::UP] = up;
				orientation[Mth::AT] = forward;
			}
		}
		else
			orientation = remembered;
		// Needed before the flags are applied: with kFlagOwnDisplay the rows read back below are
		// the ones stored here.
		object->SetDisplayMatrix(orientation);
	}
	if ((m_flags & kFlagLag) != 0)
	{
		// Covers a fraction of the remaining way per update: from 0 towards 10 with a factor of
		// 0.25 it moves to 2.5, then to 4.375 if the factor stays the same.
		object->SetPos(object->GetPos() + (p - object->GetPos()) * m_lagFactor);
		ComputeLagFactor();
	}
	else
		object->SetPos(p);
	object->SetVel(target->GetVel());
	// With row vectors the left factor acts first: m_relative turns the object in its own axes
	// before the target's orientation, while m_angles turns the result afterwards.
	if ((m_flags & kFlagRelative) != 0)
		orientation = m_relative * orientation;
	if ((m_flags & kFlagAngles) != 0)
		orientation = orientation * m_angles;
	// Replaces the rotation worked out so far, including both extra turns, with the object's
	// display rows.
	if ((m_flags & kFlagOwnDisplay) != 0)
		for (int row = 0; row < 3; ++row)
			orientation[row] = object->GetDisplayMatrix()[row];
	orientation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	object->SetMatrix(orientation);
	object->SetDisplayMatrix(orientation);
}

void CLockObjComponent::LockToObject(Script::CStruct* params)
{
	InitFromStructure(params);
	Finalize();
}

// Changes the offset alone and leaves target and flags as they are. Null parameters, or none of
// the two vectors, set it back to zero.
void CLockObjComponent::LockOffset(Script::CStruct* params)
{
	m_offset = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	if (params != nullptr && !params->GetVector(0, &m_offset))
		params->GetVector("boneOffset"_crc, &m_offset);
	m_offset.w = 1.0f;
}

// Searches anew instead of using m_target, so a target that appeared after the lock was set is
// found, and Update follows it from then on.
bool CLockObjComponent::GetParent(Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* target = FindTarget();
	if (target == nullptr)
		return false;
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddChecksum("parent"_crc, target->GetId());
	return true;
}

} // namespace Obj
