/*
 * Keeps an object placed relative to another one, or to one of its bones, and lets scripts glide
 * that relative placement to a new one. Attach finds the target by id, keeps a reference to it and
 * works out m_offset, the placement within the target's space. Update multiplies m_offset by the
 * bone and the target's placement and writes the result to the object, so the target has to update
 * first. Morph moves nothing itself: it records two placements and two times, from which Update
 * blends m_offset. A zero m_morphStart means that no morph runs.
 */
#include "objects/components/attach_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/base_manager.h"
#include "objects/model/description.h"
#include "objects/model/pass.h"
#include "objects/model/pass_schedule.h"
#include "objects/nodes/node_access.h"
#include "render/scene/model.h"

namespace Obj
{

namespace AttachComponentDetail
{
namespace
{

constexpr uint32_t kAttachTarget = 0x30AC5F7C;
constexpr uint32_t kAttachBone = 0xBB36F3CB;
constexpr uint32_t kAttachAngles = 0x1411866A;
constexpr uint32_t kAttachOffset = 0x2FC9BA50;
constexpr uint32_t kPreserveOrientation = 0x6D3F947F;

// The first name wins when both are present; the second is tried only if the first lookup fails.
bool GetChecksumEither(const Script::CStruct* params, uint32_t first, uint32_t second, uint32_t* out)
{
	return params->GetChecksum(first, out) || params->GetChecksum(second, out);
}

bool GetVectorEither(const Script::CStruct* params, uint32_t first, uint32_t second, Mth::Vector* out)
{
	return params->GetVector(first, out) || params->GetVector(second, out);
}

} // namespace
} // namespace AttachComponentDetail

// ---- Shared placement helpers

Mth::Matrix PlacementMatrix(const CCompositeObject& object)
{
	Mth::Matrix m = object.GetMatrix();
	m[Mth::POS] = object.GetPos();
	m[Mth::POS].w = 1.0f;
	return m;
}

// Holds only for a rotation and translation without scale: the transpose undoes the rotation, and
// the old position is turned by it and negated. Without rotation, a position of (5, 0, 2) gives
// (-5, 0, -2).
Mth::Matrix RigidInverse(const Mth::Matrix& m)
{
	Mth::Matrix inverse;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			inverse[r][c] = m[c][r];
	for (int r = 0; r < 3; ++r)
		inverse[r][3] = 0.0f;
	const Mth::Vector t = m[Mth::POS];
	inverse[Mth::POS] = Mth::Vector(-(t.x * inverse[0].x + t.y * inverse[1].x + t.z * inverse[2].x),
	                                -(t.x * inverse[0].y + t.y * inverse[1].y + t.z * inverse[2].y),
	                                -(t.x * inverse[0].z + t.y * inverse[1].z + t.z * inverse[2].z), 1.0f);
	return inverse;
}

// Expects a reference taken from GetAliveRef(), as Attach does; the static_cast relies on it. The
// result is null once the reference is empty or when its owner is not a composite object.
CCompositeObject* AliveTarget(const CObjectPtr& reference)
{
	auto* alive = static_cast<CObject::CAliveRefCounted*>(reference.Get());
	return alive != nullptr ? dynamic_cast<CCompositeObject*>(alive->GetOwner()) : nullptr;
}

// Puts the target ahead of the object in the default pass, so that Update reads the placement the
// target got in the same pass and does not trail it by one. Without a schedule or that pass the
// order stays as it was.
void UpdateAfter(CCompositeObject& object, const CCompositeObject& target)
{
	CObjectSchedule* schedule = object.GetSchedule();
	CPass* pass = schedule != nullptr ? schedule->passes.FindPass(&kPassDefault) : nullptr;
	if (pass == nullptr)
		return;
	const uint32_t targetId = target.GetId();
	const uint32_t objectId = object.GetId();
	pass->PlaceBefore(&targetId, &objectId);
}

// ---- The component

CCompositeObject* CAttachComponent::GetTarget() const { return AliveTarget(m_target); }

uint32_t CAttachComponent::Now() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return (manager != nullptr ? manager->Services().clock : LibraryObjectClock()).GameTimeMs();
}

void CAttachComponent::InitFromStructure(Script::CStruct* params) { Attach(params); }

// Both early failures come before any placement member is written, so an earlier attachment keeps
// its target, bone and offset. The result tells whether an offset vector was given: attaching
// without one succeeds and still returns false.
bool CAttachComponent::Attach(Script::CStruct* params)
{
	using namespace AttachComponentDetail;
	CCompositeObject* object = GetObject();
	uint32_t id = 0;
	if (object == nullptr || params == nullptr || !GetChecksumEither(params, "to"_crc, kAttachTarget, &id))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "attach: no target is named (\"to\")");
		return false;
	}
	// While the object is being made it is not registered yet: its component manager finds the target then.
	CBaseManager* objects = object->GetManager() != nullptr ? object->GetManager() : object->GetComponentManager();
	auto* target = objects != nullptr ? dynamic_cast<CCompositeObject*>(objects->GetObjectByID(id)) : nullptr;
	if (target == nullptr || target->IsDead())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "attach: object %08X has no target %08X and is killed", object->GetId(), id);
		// An object still being made is killed at its first update, once its maker is done with it.
		if (object->IsFinalized())
			object->Kill();
		else
			m_killPending = true;
		return false;
	}
	m_target.Assign(&target->GetAliveRef());
	UpdateAfter(*object, *target);
	// The bone is optional, so it is cleared first; otherwise one from an earlier attachment would
	// carry over to the new target.
	m_bone = 0;
	GetChecksumEither(params, "bone"_crc, kAttachBone, &m_bone);
	m_scaledModel = false;
	if (m_bone != 0)
		if (auto* model = dynamic_cast<CModelComponent*>(target->GetComponent(kModelComponentType)))
			if (const Vyn::CModel* render = model->GetModel())
			{
				// Only the fact that the model is scaled is kept here. BoneMatrix reads the
				// amounts again at each call.
				const Mth::Vector& scale = render->GetScale();
				m_scaledModel = scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f;
			}
	m_offset.Ident();
	Mth::Vector angles;
	if (GetVectorEither(params, "angles"_crc, kAttachAngles, &angles))
		m_offset = NodeAr::AnglesMatrix(angles);
	else if (params->ContainsFlag(kPreserveOrientation))
	{
		Mth::Matrix targetMatrix = PlacementMatrix(*target);
		if (m_bone != 0)
			targetMatrix = BoneMatrix(*target) * targetMatrix;
		// Solves offset * target = object for the offset, so the object keeps its present place
		// and rotation. With no rotations, an object at (3, 0, 0) and a target at (1, 0, 0) give
		// (2, 0, 0).
		m_offset = PlacementMatrix(*object) * RigidInverse(targetMatrix);
	}
	Mth::Vector offset;
	const bool found = GetVectorEither(params, "offset"_crc, kAttachOffset, &offset);
	// The offset adds to the position already there: a preserved (2, 0, 0) and an offset of (0, 1,
	// 0) give (2, 1, 0).
	if (found)
		m_offset[Mth::POS] = Mth::Vector(m_offset[Mth::POS].x + offset.x, m_offset[Mth::POS].y + offset.y,
		                                 m_offset[Mth::POS].z + offset.z, 1.0f);
	m_morphStart = 0;
	return found;
}

Mth::Matrix CAttachComponent::BoneMatrix(CCompositeObject& target)
{
	Mth::Matrix bone;
	const CCompositeObjectManager* manager = target.GetComponentManager();
	if (manager == nullptr || !manager->Services().skeletons.GetBoneMatrix(target, m_bone, &bone))
	{
		// Forgetting the bone makes later updates skip this lookup and follow the target itself
		// until the next Attach.
		m_bone = 0;
		return Mth::Matrix();
	}
	if (m_scaledModel)
		if (auto* model = dynamic_cast<CModelComponent*>(target.GetComponent(kModelComponentType)))
			if (const Vyn::CModel* render = model->GetModel())
			{
				// Scale moves the bone's position only. Its axes stay unscaled, so the attached
				// object does not grow with the model.
				const Mth::Vector& scale = render->GetScale();
				bone[Mth::POS] = Mth::Vector(bone[Mth::POS].x * scale.x, bone[Mth::POS].y * scale.y,
				                             bone[Mth::POS].z * scale.z, bone[Mth::POS].w * scale.w);
			}
	// A bone matrix that is close to singular would flatten the object. Ones on the diagonal turn
	// an all-zero rotation into the identity.
	if (std::fabs(bone.Determinant()) <= 1e-6f)
		bone[0][0] = bone[1][1] = bone[2][2] = 1.0f;
	return bone;
}

void CAttachComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	if (m_killPending)
	{
		m_killPending = false;
		object->Kill();
		return;
	}
	CCompositeObject* target = GetTarget();
	// With the target gone the object stays where it was last placed, and a running morph is
	// dropped.
	if (target == nullptr)
	{
		m_morphStart = 0;
		return;
	}
	if (m_morphStart != 0)
	{
		const uint32_t now = Now();
		// The unsigned difference is read as signed, so it stays right when the millisecond clock
		// wraps. A morph from 1000 to 3000 has t = 0.25 at 1500.
		const float t = m_morphEnd == m_morphStart ? 0.0f
		                                           : static_cast<float>(static_cast<int32_t>(now - m_morphStart)) /
		                                                 static_cast<float>(m_morphEnd - m_morphStart);
		// The position is blended in a straight line and capped at the end point, then written
		// over the one Blend leaves in m_offset.
		const Mth::Vector translation =
		    m_morph.start[Mth::POS] + (m_morph.end[Mth::POS] - m_morph.start[Mth::POS]) * std::min(t, 1.0f);
		m_morph.Blend(m_offset, t);
		m_offset[Mth::POS] = translation;
		// The test comes after the blend, so the first update past the end time still places the
		// object at the end position before the morph stops.
		if (static_cast<int32_t>(now - m_morphEnd) > 0)
			m_morphStart = 0;
	}
	Mth::Matrix m = m_offset;
	// The order of the products matters: the offset applies within the bone's space, the bone
	// within the target's, and the target's placement comes last.
	if (m_bone != 0)
		m = m * BoneMatrix(*target);
	Mth::Matrix display = target->GetDisplayMatrix();
	display[Mth::POS] = target->GetPos();
	display[Mth::POS].w = 1.0f;
	m = m * display;
	object->SetPos(m[Mth::POS]);
	// SetMatrix gets the rotation alone because the position went in through SetPos; the display
	// matrix carries both.
	Mth::Matrix orientation = m;
	orientation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	object->SetMatrix(orientation);
	object->SetDisplayMatrix(m);
	object->SetVel(target->GetVel());
}

// The end placement replaces the offset and is not added to it, so a call without parameters
// glides to the target's or bone's own origin and axes in 3 seconds. A call during a morph starts
// from the offset reached so far.
void CAttachComponent::Morph(Script::CStruct* params)
{
	float duration = 3.0f;
	Mth::Vector angles(0.0f, 0.0f, 0.0f, 0.0f);
	Mth::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
	if (params != nullptr)
	{
		params->GetFloat("duration"_crc, &duration);
		params->GetVector("angles"_crc, &angles);
		params->GetVector("offset"_crc, &offset);
	}
	Mth::Matrix end = NodeAr::AnglesMatrix(angles);
	end[Mth::POS] = Mth::Vector(offset.x, offset.y, offset.z, 1.0f);
	m_morph.Set(m_offset, end);
	m_morphStart = Now();
	// A negative (or non-finite) duration is none; the longest is about a day.
	const float ms = duration * 1000.0f;
	// The cap keeps the cast within uint32_t, and NaN fails the test and gives 0. A duration of
	// 2.5 adds 2500 ms.
	m_morphEnd = m_morphStart + (ms > 0.0f ? static_cast<uint32_t>(std::min(ms, 86400000.0f)) : 0u);
}

int CAttachComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	switch (name)
	{
	case "Attach_Detach"_crc:
		Detach();
		return 1;
	case "Attach_Attach"_crc:
		// Attach clears this only when it succeeds; clearing it here ends a morph even if the new
		// attach fails.
		m_morphStart = 0;
		Attach(params);
		// Places the object at once, so it is not seen at its old place until the next pass. The
		// call returns 1 whether or not the attach worked.
		Update();
		return 1;
	case "Attach_Morph"_crc:
		Morph(params);
		return 1;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

} // namespace Obj
