/*
 * Moves its object from where it stands to a target place and rotation over time. SetParams stores
 * both ends and starts the change; Update then sets the object from the morph's progress and
 * suspends the component once the morph is done.
 */
#include "objects/components/position_morph_component.h"

#include <new>

#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/component_members.h"

namespace Obj
{

namespace PositionMorphComponentDetail
{
namespace
{

constexpr Script::SMemberEntry kPositionMorphMembers[] = {
    {"PM_SetParams"_crc, kPositionMorphComponentType, RunMember<&CPositionMorphComponent::SetParams>},
    {"PM_WaitMorph"_crc, kPositionMorphComponentType, RunMember<&CPositionMorphComponent::WaitMorph>},
    {0, 0, nullptr},
};

} // namespace
} // namespace PositionMorphComponentDetail

// The morph's wait list detaches the waiting scripts as it goes.
CPositionMorphComponent::~CPositionMorphComponent() = default;

std::span<const Script::SMemberEntry> CPositionMorphComponent::MemberTable()
{
	return PositionMorphComponentDetail::kPositionMorphMembers;
}

void CPositionMorphComponent::InitFromStructure(Script::CStruct*) { Suspend(true); }

void CPositionMorphComponent::SetParams(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	m_startPos = object->GetPos();
	m_startQuat = Mth::Quat(object->GetMatrix());
	// The end begins as a copy of the start, so a missing "pos" or "quat" leaves that part of the
	// object where it is.
	m_endPos = m_startPos;
	m_endQuat = m_startQuat;
	if (params != nullptr)
	{
		params->GetVector("pos"_crc, &m_endPos);
		params->GetQuaternion("quat"_crc, &m_endQuat);
	}
	m_change.Start(params);
	m_change.UpdateOrWake();
}

void CPositionMorphComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	const float p = m_change.Morph().Update(false);
	// Each step is worked out from the stored start, so rounding does not add up. From x = 2 to
	// 10, a progress of 0.25 gives 4.
	const Mth::Vector position(m_startPos.x + (m_endPos.x - m_startPos.x) * p,
	                           m_startPos.y + (m_endPos.y - m_startPos.y) * p,
	                           m_startPos.z + (m_endPos.z - m_startPos.z) * p, 1.0f);
	Mth::Quat orientation;
	Mth::Slerp(orientation, m_startQuat, m_endQuat, p);
	Mth::Matrix matrix;
	orientation.GetMatrix(matrix);
	// The matrix carries the rotation only; SetPos carries the place.
	matrix[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	object->SetPos(position);
	object->SetMatrix(matrix);
	object->SetDisplayMatrix(matrix);
	object->Teleport();
	Suspend(m_change.Morph().IsDone());
}

} // namespace Obj
