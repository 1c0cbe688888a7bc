/*
 * Gives a composite object one light from the light manager and morphs its colour and three
 * intensities on request from scripts. InitFromStructure makes the light from the object's node;
 * SetLightParams takes the light's present values as the start of a morph and the script's values
 * as its end; Update then writes the blend of the two to the light. Once there is nothing left to
 * morph, Update suspends the component. The light is held as a pointer together with its
 * identifier, and the methods that touch it go through GetLight, which gives null when the manager
 * no longer has that light.
 */
#include "objects/components/dynamic_light_component.h"

#include <new>

#include "core/log.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object_services.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_parser.h"
#include "render/core/lights.h"

namespace Obj
{

namespace DynamicLightComponentDetail
{
namespace
{

constexpr uint32_t kCreatedAtStart = "CreatedAtStart"_crc;

// Light_SetParams answers true on a light gone all the same.
constexpr Script::SMemberEntry kDynamicLightMembers[] = {
    {"Light_SetParams"_crc, kDynamicLightComponentType, RunMember<&CDynamicLightComponent::SetLightParams>},
    {0, 0, nullptr},
};

// Reads one parameter into the end values (others are not the light's).
void ReadEndValue(Script::CComponent* component, void* user)
{
	// The target is the m_end that SetLightParams passes in, already filled with the light's
	// present values, so a parameter the script leaves out keeps its value.
	auto* end = static_cast<SDynamicLightValues*>(user);
	float value = 0.0f;
	if (component == nullptr || !ChangeNumber(*component, &value))
		return;
	switch (component->name)
	{
	// The three channels are scaled by kChannelToUnit, while the intensities below are taken as
	// given. The fourth colour element has no case, so no script parameter sets it.
	case "r"_crc:
		end->colour[0] = value * kChannelToUnit;
		break;
	case "g"_crc:
		end->colour[1] = value * kChannelToUnit;
		break;
	case "b"_crc:
		end->colour[2] = value * kChannelToUnit;
		break;
	case "intensity"_crc:
		end->intensity = value;
		break;
	case "specularintensity"_crc:
		end->specular = value;
		break;
	case "shadowintensity"_crc:
		end->shadow = value;
		break;
	default:
		break;
	}
}

// Linear in every value: p = 0 gives a and p = 1 gives b. With intensity going from 2 to 6, p =
// 0.25 gives 2 + 4 * 0.25 = 3. There is no clamp, so p outside 0 to 1 would overshoot.
SDynamicLightValues Blend(const SDynamicLightValues& a, const SDynamicLightValues& b, float p)
{
	SDynamicLightValues out;
	for (size_t i = 0; i < out.colour.size(); ++i)
		out.colour[i] = a.colour[i] + (b.colour[i] - a.colour[i]) * p;
	out.intensity = a.intensity + (b.intensity - a.intensity) * p;
	out.specular = a.specular + (b.specular - a.specular) * p;
	out.shadow = a.shadow + (b.shadow - a.shadow) * p;
	return out;
}

// Through the node flags of the parser the object's manager reaches, else from the node alone.
bool IsCreatedAtStart(const CBaseComponent& component, const Script::CStruct& node)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	if (const NodeAr::CNodeArrayParser* parser = manager != nullptr ? manager->Managers().nodeParser : nullptr)
		return parser->Flags().IsNodeCreatedAtStart(&node);
	return node.ContainsFlag(kCreatedAtStart);
}

} // namespace
} // namespace DynamicLightComponentDetail

// The light stays: only the object's death kills it (OnObjectKilled). The morph's wait list detaches its scripts.
CDynamicLightComponent::~CDynamicLightComponent() = default;

std::span<const Script::SMemberEntry> CDynamicLightComponent::MemberTable()
{
	return DynamicLightComponentDetail::kDynamicLightMembers;
}

IObjectLights& CDynamicLightComponent::Lights() const
{
	// A component with no object or no manager gets the null service, so callers can use the
	// reference without a test of their own.
	const CCompositeObjectManager* manager = GetObject() != nullptr ? GetObject()->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().dynamicLights : NullObjectLights();
}

Vyn::CLight* CDynamicLightComponent::GetLight() const
{
	// The pointer is compared here but not dereferenced, so this works even after the manager has
	// dropped the light. Fetch the light anew in each method instead of keeping the result.
	if (m_light == nullptr)
		return nullptr;
	// The handle is only trusted while the manager still keeps that very light under its identifier.
	return Lights().FindLight(m_lightId) == m_light ? m_light : nullptr;
}

// Start and end become the same values, so a blend gives the light's own values at any p until
// SetLightParams changes the end. Without a light both keep what they held.
void CDynamicLightComponent::CaptureValues()
{
	const Vyn::CLight* light = GetLight();
	if (light == nullptr)
		return;
	const float* colour = light->GetColor();
	m_start.colour = {colour[0], colour[1], colour[2], colour[3]};
	m_start.intensity = light->GetIntensity();
	m_start.specular = light->GetSpecularIntensity();
	m_start.shadow = light->GetShadowIntensity();
	m_end = m_start;
}

void CDynamicLightComponent::InitFromStructure(Script::CStruct* params)
{
	// A repeated call with the light already made does not make a second one; it only captures the
	// values again.
	if (m_light == nullptr && params != nullptr)
	{
		Mth::Vector position;
		NodeAr::GetPositionFromNode(params, &position);
		const uint32_t name = NodeAr::GetNodeName(params);
		m_light = Lights().CreateLight(*params, name, DynamicLightComponentDetail::IsCreatedAtStart(*this, *params),
		                               position);
		// Kept even when no light was made, so that HasRequiredComponents can still name the node
		// in its message.
		m_lightId = name;
		if (m_light == nullptr)
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "dynamic light %08X: the light manager made no light for it", name);
	}
	CaptureValues();
}

bool CDynamicLightComponent::HasRequiredComponents() const
{
	CCompositeObject* object = GetObject();
	if (object != nullptr && object->GetComponent(kPositionMorphComponentType) != nullptr)
		return true;
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
	          "dynamic light %08X: its object has no position-morph component", m_lightId);
	return false;
}

void CDynamicLightComponent::Finalize()
{
	// Only Update's test for being finished needs this pointer. The cast gives null for a missing
	// component, which Update takes as no position morph to wait for.
	m_positionMorph =
	    GetObject() != nullptr
	        ? dynamic_cast<CPositionMorphComponent*>(GetObject()->GetComponent(kPositionMorphComponentType))
	        : nullptr;
	// Nothing is morphing yet, so the component starts out asleep.
	Suspend(true);
}

void CDynamicLightComponent::OnObjectKilled()
{
	// The light is killed only if the manager still has it. With both pointers cleared, GetLight
	// gives null from here on and a late Update just suspends.
	if (Vyn::CLight* light = GetLight())
		Lights().KillLight(*light);
	m_light = nullptr;
	m_positionMorph = nullptr;
}

bool CDynamicLightComponent::SetLightParams(Script::CStruct* params, Script::CScript*)
{
	if (GetLight() == nullptr)
		return false;
	// This has to come before the parameters are read, because it resets m_end as well as m_start.
	// A call during a running morph therefore starts from where the light is now: at intensity 3
	// on the way to 5, a request for 1 blends from 3 to 1.
	CaptureValues();
	if (params != nullptr)
		params->ForEachComponent(&DynamicLightComponentDetail::ReadEndValue, &m_end);
	m_change.Start(params);
	// The tint works on the end colour as a whole, so it has to follow the reading of the single
	// channels.
	m_end.colour = m_tint.Apply(m_end.colour);
	m_change.UpdateOrWake();
	return true;
}

void CDynamicLightComponent::Update()
{
	Vyn::CLight* light = GetLight();
	if (light == nullptr)
	{
		Suspend(true);
		return;
	}
	const float p = m_change.Morph().Update(false);
	const SDynamicLightValues now = DynamicLightComponentDetail::Blend(m_start, m_end, p);
	IObjectLights& lights = Lights();
	lights.SetLightValues(*light, now.colour.data(), now.intensity, now.specular, now.shadow);
	// The key light's colour is also handed over on its own, so whatever uses that colour follows
	// the morph as well.
	if (m_lightId == kKeyLightId)
		lights.SetKeyLightColor(now.colour.data());
	// Both morphs must be over: while the object's position morph still runs, the component keeps
	// updating even though its own values have reached their end.
	Suspend(m_change.Morph().IsDone() && (m_positionMorph == nullptr || m_positionMorph->IsMorphDone()));
}

} // namespace Obj
