#include "objects/components/dynamic_light_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_parser.h"
#include "objects/object_services.h"
#include "render/core/lights.h"

namespace Obj
{

namespace DynamicLightComponentDetail
{
namespace
{

constexpr float kByteToUnit = 0.003921569f; // 1 / 255
constexpr uint32_t kCreatedAtStart = "CreatedAtStart"_crc;

CDynamicLightComponent* Self(void* target)
{
	return dynamic_cast<CDynamicLightComponent*>(static_cast<CBaseComponent*>(target));
}

bool SetParamsMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CDynamicLightComponent* self = Self(target);
	if (self != nullptr)
		self->SetLightParams(params, script);
	return self != nullptr;
}

constexpr Script::SMemberEntry kDynamicLightMembers[] = {
    {"Light_SetParams"_crc, kDynamicLightComponentType, SetParamsMember},
    {0, 0, nullptr},
};

// A number of the parameters: an integer is taken as a float; false for any other value.
bool NumberOf(const Script::CComponent& component, float* out)
{
	switch (component.GetType())
	{
	case Script::ESymbolType::Integer:
		*out = static_cast<float>(component.value.integer);
		return true;
	case Script::ESymbolType::Float:
		*out = component.value.number;
		return true;
	default:
		return false;
	}
}

// Reads one parameter into the end values (others are not the light's).
void ReadEndValue(Script::CComponent* component, void* user)
{
	auto* end = static_cast<SDynamicLightValues*>(user);
	float value = 0.0f;
	if (component == nullptr || !NumberOf(*component, &value))
		return;
	switch (component->name)
	{
	case "r"_crc:
		end->colour[0] = value * kByteToUnit;
		break;
	case "g"_crc:
		end->colour[1] = value * kByteToUnit;
		break;
	case "b"_crc:
		end->colour[2] = value * kByteToUnit;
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

bool IsCreatedAtStart(const Script::CStruct& node)
{
	if (const NodeAr::CNodeArrayParser* parser = NodeAr::CNodeArrayParser::Instance())
		return parser->Flags().IsNodeCreatedAtStart(&node);
	return node.ContainsFlag(kCreatedAtStart);
}

} // namespace
} // namespace DynamicLightComponentDetail

std::array<float, 4> TintColour(const std::array<float, 4>& colour, const std::array<float, 4>& tint, float factor)
{
	std::array<float, 4> t{};
	for (size_t i = 0; i < t.size(); ++i)
		t[i] = colour[i] + (tint[i] - colour[i]) * factor;
	const float length = std::sqrt(colour[0] * colour[0] + colour[1] * colour[1] + colour[2] * colour[2]);
	const float tinted = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
	if (!(tinted > 0.0f))
		return colour; // a black tint has no brightness to rescale
	const float scale = length / tinted;
	for (size_t i = 0; i < 3; ++i)
		t[i] = std::clamp(t[i] * scale, 0.0f, 1.0f);
	t[3] = 1.0f;
	return t;
}

CDynamicLightComponent::CDynamicLightComponent() : CBaseComponent(kDynamicLightComponentType)
{
	m_morph.SetRealTime(false);
	m_morph.SetMode(CStandardMorphTimer::kSmooth);
}

// The light stays: only the object's death kills it (OnObjectKilled). The morph's wait list detaches its scripts.
CDynamicLightComponent::~CDynamicLightComponent() = default;

CBaseComponent* CDynamicLightComponent::Create() { return new (std::nothrow) CDynamicLightComponent; }

std::span<const Script::SMemberEntry> CDynamicLightComponent::MemberTable()
{
	return DynamicLightComponentDetail::kDynamicLightMembers;
}

bool CDynamicLightComponent::RegisterMembers()
{
	return Script::RegisterMemberFunctions(kDynamicLightComponentType,
	                                       DynamicLightComponentDetail::kDynamicLightMembers);
}

IObjectLights& CDynamicLightComponent::Lights() const
{
	const CCompositeObjectManager* manager = GetObject() != nullptr ? GetObject()->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().dynamicLights : NullObjectLights();
}

Vyn::CLight* CDynamicLightComponent::GetLight() const
{
	if (m_light == nullptr)
		return nullptr;
	// The handle is only trusted while the manager still keeps that very light under its identifier.
	return Lights().FindLight(m_lightId) == m_light ? m_light : nullptr;
}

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
	if (m_light == nullptr && params != nullptr)
	{
		Mth::Vector position;
		NodeAr::GetPositionFromNode(params, &position);
		const uint32_t name = NodeAr::GetNodeName(params);
		m_light = Lights().CreateLight(*params, name, DynamicLightComponentDetail::IsCreatedAtStart(*params), position);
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
	m_positionMorph =
	    GetObject() != nullptr
	        ? dynamic_cast<CPositionMorphComponent*>(GetObject()->GetComponent(kPositionMorphComponentType))
	        : nullptr;
	Suspend(true);
}

void CDynamicLightComponent::OnObjectKilled()
{
	if (Vyn::CLight* light = GetLight())
		Lights().KillLight(*light);
	m_light = nullptr;
	m_positionMorph = nullptr;
}

bool CDynamicLightComponent::SetLightParams(Script::CStruct* params, Script::CScript*)
{
	if (GetLight() == nullptr)
		return false;
	CaptureValues();
	if (params != nullptr)
		params->ForEachComponent(&DynamicLightComponentDetail::ReadEndValue, &m_end);
	if (m_useFixedTime)
		m_morph.Start(m_fixedTime);
	else
		m_morph.StartFromStructure(params);
	if (m_useTint)
		m_end.colour = TintColour(m_end.colour, m_tintColour, m_tintFactor);
	if (m_morph.GetDuration() != 0)
		Suspend(false);
	else
		Update();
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
	const float p = m_morph.Update(false);
	const SDynamicLightValues now = DynamicLightComponentDetail::Blend(m_start, m_end, p);
	IObjectLights& lights = Lights();
	lights.SetLightValues(*light, now.colour.data(), now.intensity, now.specular, now.shadow);
	if (m_lightId == kKeyLightId)
		lights.SetKeyLightColor(now.colour.data());
	Suspend(m_morph.IsDone() && (m_positionMorph == nullptr || m_positionMorph->IsMorphDone()));
}

} // namespace Obj
