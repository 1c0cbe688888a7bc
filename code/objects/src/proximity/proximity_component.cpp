/*
 * Runs an enter and an exit script on an object as one shared trigger object comes near it or
 * moves away. The trigger, a vertical segment with a height, lives in the proximity manager, so
 * the components under that manager all measure against the same one. `Update` calls `Check`,
 * which compares the new inside state with `m_inside` and runs a script on a change. Scripts set a
 * component up through `Init`, switch it with `SetActive` and name the trigger with
 * `RegisterTriggerObject`. Until a trigger is registered, `Check` does nothing.
 */
#include "objects/proximity/proximity_component.h"

#include <new>

#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/tracker.h"
#include "objects/proximity/proxim.h"

namespace Obj
{

namespace ProximityComponentDetail
{
namespace
{

// Ties the checksums of script function names to the methods here. The row of zeros closes the
// table and is part of the span that `MemberTable` returns.
constexpr Script::SMemberEntry kProximityMembers[] = {
    {"Proximity_Init"_crc, kProximityComponentType, CallMember<&CProximityComponent::Init>},
    {"Proximity_SetActive"_crc, kProximityComponentType, CallMember<&CProximityComponent::SetActive>},
    {"Proximity_UpdateProximity"_crc, kProximityComponentType, CallMember<&CProximityComponent::UpdateProximity>},
    {0xBC353032, kProximityComponentType, CallMember<&CProximityComponent::ResetInside>},
    {"Proximity_RegisterTriggerObject"_crc, kProximityComponentType,
     CallMember<&CProximityComponent::RegisterTriggerObject>},
    {"Proximity_ResetProximities"_crc, kProximityComponentType, CallMember<&CProximityComponent::ResetProximities>},
    {"Proximity_ForceEnterScriptAgain"_crc, kProximityComponentType,
     CallMember<&CProximityComponent::ForceEnterScriptAgain>},
    {0, 0, nullptr},
};

} // namespace
} // namespace ProximityComponentDetail

std::span<const Script::SMemberEntry> CProximityComponent::MemberTable()
{
	return ProximityComponentDetail::kProximityMembers;
}

CProximityComponent::~CProximityComponent() = default;

// Null when the component has no object, the object has no manager, or that manager has no
// proximity manager; callers have to test for it.
CProximManager* CProximityComponent::Manager() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Managers().proximity : nullptr;
}

void CProximityComponent::InitFromStructure(Script::CStruct* params)
{
	m_reactivationTime = 0;
	m_active = true;
	Reset();
	m_innerRadius = m_outerRadius = 0.0f;
	m_enterScript = m_exitScript = 0;
	if (params == nullptr)
		return;
	float radius = 0.0f;
	if (params->GetFloat("radius"_crc, &radius))
	{
		// A single radius serves for both entering and leaving. Only the enter script is read in
		// this form; the exit script stays 0, which `RunScript` skips.
		m_innerRadius = m_outerRadius = radius;
		params->GetChecksum("proximityScript"_crc, &m_enterScript);
	}
	else
	{
		params->GetFloat("innerRadius"_crc, &m_innerRadius);
		params->GetFloat("outerRadius"_crc, &m_outerRadius);
		params->GetChecksum("enterProximityScript"_crc, &m_enterScript);
		params->GetChecksum("exitProximityScript"_crc, &m_exitScript);
	}
	Script::CStruct* scriptParams = nullptr;
	if (params->GetStructure("proximityScriptParams"_crc, &scriptParams) && scriptParams != nullptr)
	{
		if (m_scriptParams == nullptr)
			m_scriptParams = std::make_unique<Script::CStruct>();
		m_scriptParams->AppendStructure(scriptParams);
	}
	else
		m_scriptParams.reset();
}

void CProximityComponent::RunScript(uint32_t script, uint32_t triggerId)
{
	if (script == 0)
		return;
	Script::CStruct params;
	params.AddChecksum(kProximityTriggerIdKey, triggerId);
	// The trigger's id goes in first, and the parameters configured for this component are
	// appended after it.
	if (m_scriptParams != nullptr)
		params.AppendStructure(m_scriptParams.get());
	Script::RunScript(script, &params, GetObject());
}

void CProximityComponent::Check()
{
	CProximManager* manager = Manager();
	const CCompositeObject* owner = GetObject();
	if (manager == nullptr || owner == nullptr)
		return;
	const auto* trigger = manager->ProximityTrigger().object.GetAs<CCompositeObject>();
	if (trigger == nullptr)
		return;
	const float height = manager->ProximityTrigger().capsuleHeight;
	const uint32_t triggerId = trigger->GetId();
	Mth::Vector p = owner->GetPos();
	Mth::Vector t = trigger->GetPos();
	p[3] = t[3] = 1.0f;
	bool inside = false;
	// An inactive component counts as outside, so switching it off while the trigger is inside
	// makes the next check run the exit script.
	if (m_active)
	{
		const Mth::Vector d(t[0] - p[0], t[1] - p[1], t[2] - p[2], 0.0f);
		// Cheap rejection before the segment test. A point within the outer radius of the segment
		// is at most that radius plus the height from its base: with radius 5 and height 2, a base
		// 8 away is beyond reach 7 and cannot be inside.
		const float reach = m_outerRadius + height;
		if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= reach * reach)
		{
			const Mth::Line axis{t, Mth::Vector(t[0], t[1] + height, t[2], 1.0f)};
			const float distance = axis.SquaredDistance(p);
			// Entering needs the inner radius, while staying needs only the outer one. With 5 and
			// 8, a trigger at distance 6 stays inside if it was inside (36 <= 64) but does not
			// enter from outside (36 > 25), which stops the scripts from flickering at the edge.
			inside =
			    m_inside != 0 ? distance <= m_outerRadius * m_outerRadius : distance <= m_innerRadius * m_innerRadius;
		}
	}
	// A requested enter run happens whether or not the trigger is inside. The flag is cleared
	// before the script starts, so a request made by that script is not wiped by this step.
	if (m_enterAgain)
	{
		m_enterAgain = false;
		RunScript(m_enterScript, triggerId);
	}
	if (inside != (m_inside != 0))
	{
		// Stored before the script runs, so that a script calling `Proximity_UpdateProximity` does
		// not see the same change again and start itself over.
		m_inside = inside ? 1 : 0;
		if (inside)
			RunScript(m_enterScript, triggerId);
		else
		{
			RunScript(m_exitScript, triggerId);
			// Leaving cancels a pending request for another enter run, including one made by the
			// exit script if it ran at once.
			m_enterAgain = false;
		}
	}
}

void CProximityComponent::Update()
{
	// The check comes before the inactive handling, so a component that was just switched off can
	// still run its exit script before it is suspended.
	Check();
	if (m_active)
		return;
	// Zero means no timed return, and the component is then suspended. With a time set it stays
	// unsuspended, because this method is what notices that the time has come.
	if (m_reactivationTime != 0)
	{
		const CCompositeObject* object = GetObject();
		const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
		const uint32_t now = (manager != nullptr ? manager->Services().clock : LibraryObjectClock()).GameTimeMs();
		if (now >= m_reactivationTime)
		{
			m_active = true;
			m_reactivationTime = 0;
		}
	}
	else
		Suspend(true);
}

bool CProximityComponent::Init(Script::CStruct* params)
{
	// Checking while inactive closes the old state first: if the trigger was inside, the old exit
	// script runs with its old parameters before `InitFromStructure` replaces them.
	m_active = false;
	Check();
	InitFromStructure(params);
	m_active = true;
	Suspend(false);
	return true;
}

bool CProximityComponent::SetActive(Script::CStruct* params)
{
	m_active = params == nullptr || !params->ContainsFlag("Inactive"_crc);
	// Suspension is lifted even when switching off, because `Update` must run again to report the
	// exit and to watch the reactivation time.
	Suspend(false);
	if (!m_active)
	{
		float seconds = 0.0f;
		if (params != nullptr && params->GetFloat("activationDelay"_crc, &seconds))
		{
			const CCompositeObject* object = GetObject();
			const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
			const uint32_t now = (manager != nullptr ? manager->Services().clock : LibraryObjectClock()).GameTimeMs();
			// Seconds become an absolute game time in milliseconds: a delay of 1.5 at time 10000
			// gives 11500.
			m_reactivationTime = now + static_cast<uint32_t>(seconds * 1000.0f);
		}
		else
			m_reactivationTime = 0;
	}
	return true;
}

bool CProximityComponent::UpdateProximity(Script::CStruct*)
{
	Check();
	return true;
}

bool CProximityComponent::ResetInside(Script::CStruct*)
{
	Reset();
	return true;
}

bool CProximityComponent::RegisterTriggerObject(Script::CStruct* params)
{
	CProximManager* manager = Manager();
	const CCompositeObject* owner = GetObject();
	uint32_t id = 0;
	float height = 0.0f;
	if (manager == nullptr || owner == nullptr || params == nullptr || !params->GetChecksum(0, &id) ||
	    !params->GetFloat("capsuleHeight"_crc, &height))
		return false;
	const CCompositeObjectManager* objects = owner->GetComponentManager();
	ITracker* tracker = objects != nullptr ? objects->Tracker() : nullptr;
	auto* object = dynamic_cast<CCompositeObject*>(tracker != nullptr ? tracker->GetObject(id) : nullptr);
	if (object == nullptr)
		return false;
	CProximManager::SProximityTrigger& trigger = manager->ProximityTrigger();
	// Registering the same object again succeeds but keeps the height from the first call. A
	// different object is refused for as long as the slot holds one.
	if (trigger.object.Get() == object)
		return true;
	if (trigger.object)
		return false;
	trigger.object = CObjectPtr(object);
	trigger.capsuleHeight = height;
	return true;
}

bool CProximityComponent::ResetProximities(Script::CStruct*)
{
	const CCompositeObject* owner = GetObject();
	CCompositeObjectManager* objects = owner != nullptr ? owner->GetComponentManager() : nullptr;
	// Reaches the proximity components of the whole object manager, not just this one, and the
	// call succeeds even if there is no manager to walk.
	if (objects != nullptr)
		objects->ForEachComponentOfType(
		    kProximityComponentType,
		    [](CCompositeObject*, CBaseComponent* component, void*)
		    {
			    if (auto* proximity = dynamic_cast<CProximityComponent*>(component))
				    proximity->Reset();
		    },
		    nullptr);
	return true;
}

bool CProximityComponent::ForceEnterScriptAgain(Script::CStruct* params)
{
	CProximManager* manager = Manager();
	uint32_t id = 0;
	if (manager == nullptr || params == nullptr || !params->GetChecksum(0, &id))
		return false;
	const auto* trigger = manager->ProximityTrigger().object.GetAs<CCompositeObject>();
	if (trigger == nullptr || trigger->GetId() != id)
		return false;
	// Only marks the request; the script runs in the next `Check` that finds a trigger. The id has
	// to be that of the registered trigger, otherwise the call fails.
	m_enterAgain = true;
	return true;
}

} // namespace Obj
