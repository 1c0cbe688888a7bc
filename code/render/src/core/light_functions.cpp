// The light and light-group script functions.
#include "render/core/light_functions.h"

#include <cmath>

#include "core/math.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{

using Crc::literals::operator""_crc;
namespace LightFunctionsDetail
{
namespace
{

// The light-set pool size and the default model light group, when the scripts set them.
constexpr uint32_t kLightSetCountGlobal = 0xb024d73eu;
constexpr uint32_t kDefaultModelGroupGlobal = 0x42a6dc41u;
constexpr uint32_t kAllFlagsName = 0xa64c2114u;
constexpr uint32_t kModulationKeyA = 0xf2bb5523u;
constexpr uint32_t kModulationKeyB = 0x7fb43512u;
// Multiplying degrees by this gives radians.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Binds each script name to its member function. Rows() hands out this table, so a new script
// function needs a row here as well as a method.
constexpr Script::SFunctionRow kRows[] = {
    {"InitLightManager", Script::Member<&CLightFunctions::InitLightManager>()},
    {"UninitLightManager", Script::Member<&CLightFunctions::UninitLightManager>()},
    {"SetLightFlag", Script::Member<&CLightFunctions::SetLightFlag>()},
    {"ClearLightFlag", Script::Member<&CLightFunctions::ClearLightFlag>()},
    {"MoveLight", Script::Member<&CLightFunctions::MoveLight>()},
    {"CompactIntervals", Script::Member<&CLightFunctions::CompactIntervals>()},
    {"GetLightColor", Script::Member<&CLightFunctions::GetLightColor>()},
    {"GetLightIntensity", Script::Member<&CLightFunctions::GetLightIntensity>()},
    {"GetLightSpecIntensity", Script::Member<&CLightFunctions::GetLightSpecIntensity>()},
    {"GetLightShadowIntensity", Script::Member<&CLightFunctions::GetLightShadowIntensity>()},
    {"GetLightDirection", Script::Member<&CLightFunctions::GetLightDirection>()},
    {"SetLightDirection", Script::Member<&CLightFunctions::SetLightDirection>()},
    {"EnableLight", Script::Member<&CLightFunctions::EnableLight>()},
    {"DisableLight", Script::Member<&CLightFunctions::DisableLight>()},
    {"SetLightGroupIntensity", Script::Member<&CLightFunctions::SetLightGroupIntensity>()},
    {"GetLightGroupIntensity", Script::Member<&CLightFunctions::GetLightGroupIntensity>()},
    {"EnableLightGroup", Script::Member<&CLightFunctions::EnableLightGroup>()},
    {"DisableLightGroup", Script::Member<&CLightFunctions::DisableLightGroup>()},
    {"PushWorldLights", Script::Member<&CLightFunctions::PushWorldLights>()},
    {"PopWorldLights", Script::Member<&CLightFunctions::PopWorldLights>()},
    {"CreateLightGroup", Script::Member<&CLightFunctions::CreateLightGroup>()},
    {"AddLightToGroup", Script::Member<&CLightFunctions::AddLightToGroup>()},
    {"SetDynamicLightModulationFactor", Script::Member<&CLightFunctions::SetDynamicLightModulationFactor>()},
    {"GetDynamicLightModulationFactor", Script::Member<&CLightFunctions::GetDynamicLightModulationFactor>()},
    {"GetLightCurrentColor", Script::Member<&CLightFunctions::GetLightCurrentColor>()},
    {"SetShadowDirFromLight", Script::Member<&CLightFunctions::SetShadowDirFromLight>()},
};

} // namespace
} // namespace LightFunctionsDetail

// Turns a flag's name checksum into its bit. An unknown name gives 0, which
// CLightManager::EditFlag matches to no flag and leaves the light unchanged.
uint32_t LightFlagFromName(uint32_t name)
{
	switch (name)
	{
	case "global"_crc:
		return kLightFlagGlobal;
	case "enabled"_crc:
		return kLightFlagEnabled;
	case "dynamic"_crc:
		return kLightFlagDynamic;
	case "shadow"_crc:
		return kLightFlagShadow;
	case "highlight"_crc:
		return kLightFlagHighlight;
	case LightFunctionsDetail::kAllFlagsName:
		return 0x7fffffffu;
	default:
		return 0;
	}
}

// Builds a unit vector from two angles in degrees. Heading 0 with pitch 0 gives (0, 0, -1),
// heading 90 turns that to (-1, 0, 0), and pitch 90 gives (0, 1, 0) whatever the heading.
void DirectionFromHeadingPitch(float headingDegrees, float pitchDegrees, float out[3])
{
	const float h = headingDegrees * LightFunctionsDetail::kDegrees;
	const float p = pitchDegrees * LightFunctionsDetail::kDegrees;
	out[0] = -(std::cos(p) * std::sin(h));
	out[1] = std::sin(p);
	out[2] = -(std::cos(p) * std::cos(h));
}

// Reads a light or group name that scripts may give as a checksum or as a plain integer, trying
// the checksum first. The result 0 means no name, and a null params gives 0 too. A negative
// integer wraps, so -1 becomes 0xffffffff.
uint32_t ScriptLightName(const Script::CStruct* params, uint32_t key)
{
	if (params == nullptr)
		return 0;
	uint32_t name = 0;
	if (params->GetChecksum(key, &name))
		return name;
	int32_t number = 0;
	if (params->GetInteger(key, &number))
		return static_cast<uint32_t>(number);
	return 0;
}

std::span<const Script::SFunctionRow> CLightFunctions::Rows() { return LightFunctionsDetail::kRows; }

// Finds the light under the "name" key, or null. Null params yield name 0 and so a null light,
// which is why callers that have checked the light can use params without a check of their own.
CLight* CLightFunctions::FindScriptLight(const Script::CStruct* params) const
{
	const uint32_t name = ScriptLightName(params, "name"_crc);
	return name == 0 ? nullptr : m_lights.FindLight(name);
}

// The key is a parameter because AddLightToGroup uses "name" for its light and reads the group
// from "lightgroup". As with lights, a null params leads to a null group.
CLightGroup* CLightFunctions::FindScriptLightGroup(const Script::CStruct* params, uint32_t key) const
{
	const uint32_t name = ScriptLightName(params, key);
	return name == 0 ? nullptr : m_lights.FindLightGroup(name);
}

// Needs both max_lights and max_groups before it touches the manager. CLightManager::Init leaves a
// manager that is already set up as it is, so new sizes take effect only after UninitLightManager.
bool CLightFunctions::InitLightManager(Script::CStruct* params, Script::CScript*)
{
	SLightManagerSizes sizes;
	if (params == nullptr || !params->GetInteger("max_lights"_crc, &sizes.maxLights, true) ||
	    !params->GetInteger("max_groups"_crc, &sizes.maxGroups, true))
		return false;
	// Optional: the result is not checked, and Init raises a negative count to 0.
	params->GetInteger("max_model_lights"_crc, &sizes.maxModelLights);
	// A count of 0 or less makes Init fall back to its own default pool size, and a group of 0
	// below makes it use kDefaultModelLightGroup.
	sizes.lightSets = Script::GetInteger(LightFunctionsDetail::kLightSetCountGlobal);
	sizes.defaultModelGroup = Script::GetChecksum(LightFunctionsDetail::kDefaultModelGroupGlobal);
	m_lights.Init(sizes);
	return true;
}

bool CLightFunctions::UninitLightManager(Script::CStruct*, Script::CScript*)
{
	m_lights.Uninit();
	return true;
}

// Shared body of SetLightFlag and ClearLightFlag. The answer tells whether the light and the
// "flag" key were found, not whether the name stood for a flag the manager can edit.
bool CLightFunctions::EditScriptLightFlag(Script::CStruct* params, bool set)
{
	CLight* light = FindScriptLight(params);
	uint32_t name = 0;
	// The light is tested first because a null params shows up as a null light; swapping the two
	// tests would dereference null.
	if (light == nullptr || !params->GetChecksum("flag"_crc, &name, true))
		return false;
	if (set)
		m_lights.SetFlag(*light, LightFlagFromName(name));
	else
		m_lights.ClearFlag(*light, LightFlagFromName(name));
	return true;
}

bool CLightFunctions::SetLightFlag(Script::CStruct* params, Script::CScript*)
{
	return EditScriptLightFlag(params, true);
}

bool CLightFunctions::ClearLightFlag(Script::CStruct* params, Script::CScript*)
{
	return EditScriptLightFlag(params, false);
}

// Moves the light to "pos". The manager shifts the light's influence box by the same offset.
bool CLightFunctions::MoveLight(Script::CStruct* params, Script::CScript*)
{
	CLight* light = FindScriptLight(params);
	Mth::Vector position;
	if (light == nullptr || !params->GetVector("pos"_crc, &position, true))
		return false;
	// The manager takes three floats, so the vector's fourth component is dropped here.
	const float at[3] = {position.x, position.y, position.z};
	m_lights.Move(*light, at);
	return true;
}

// Merges neighbouring pieces that inserting and removing lights leave in the interval index. It
// needs no parameters and does nothing when the manager has no pools.
bool CLightFunctions::CompactIntervals(Script::CStruct*, Script::CScript*)
{
	m_lights.CompactLightIntervals();
	return true;
}

// Answers through the same struct that named the light, adding r, g and b to it. The values are
// colour times 255, cut to whole numbers, so 0.5 gives 127.
bool CLightFunctions::GetLightColor(Script::CStruct* params, Script::CScript*)
{
	const CLight* light = FindScriptLight(params);
	if (light == nullptr)
		return false;
	// GetColorBytes fills four entries; the fourth is not passed on to the script.
	int32_t bytes[4];
	light->GetColorBytes(bytes);
	params->AddInteger("r"_crc, bytes[0]);
	params->AddInteger("g"_crc, bytes[1]);
	params->AddInteger("b"_crc, bytes[2]);
	return true;
}

// Shared body of the three intensity getters. The member pointer picks which value of the light is
// written, and each of them answers under the same key "i".
bool CLightFunctions::AddScriptLightValue(Script::CStruct* params, float (CLight::*value)() const)
{
	const CLight* light = FindScriptLight(params);
	if (light == nullptr)
		return false;
	params->AddFloat("i"_crc, (light->*value)());
	return true;
}

bool CLightFunctions::GetLightIntensity(Script::CStruct* params, Script::CScript*)
{
	return AddScriptLightValue(params, &CLight::GetIntensity);
}

bool CLightFunctions::GetLightSpecIntensity(Script::CStruct* params, Script::CScript*)
{
	return AddScriptLightValue(params, &CLight::GetSpecularIntensity);
}

bool CLightFunctions::GetLightShadowIntensity(Script::CStruct* params, Script::CScript*)
{
	return AddScriptLightValue(params, &CLight::GetShadowIntensity);
}

bool CLightFunctions::GetLightDirection(Script::CStruct* params, Script::CScript*)
{
	const CLight* light = FindScriptLight(params);
	if (light == nullptr)
		return false;
	// The direction is read straight from the light's record and copied into params component by
	// component.
	const float* direction = light->GetDirection();
	params->AddVector("direction"_crc, direction[0], direction[1], direction[2]);
	return true;
}

// Takes heading and pitch in degrees. Both must be present: with one missing the light keeps its
// old direction.
bool CLightFunctions::SetLightDirection(Script::CStruct* params, Script::CScript*)
{
	CLight* light = FindScriptLight(params);
	float heading = 0.0f, pitch = 0.0f;
	if (light == nullptr || !params->GetFloat("heading"_crc, &heading, true) ||
	    !params->GetFloat("pitch"_crc, &pitch, true))
		return false;
	float direction[3];
	DirectionFromHeadingPitch(heading, pitch, direction);
	m_lights.SetDirection(*light, direction);
	return true;
}

// Shared body of EnableLight and DisableLight. Asking for the state the light already has still
// answers true, but the manager then records no change.
bool CLightFunctions::EnableScriptLight(Script::CStruct* params, bool enable)
{
	CLight* light = FindScriptLight(params);
	if (light == nullptr)
		return false;
	m_lights.Enable(*light, enable);
	return true;
}

bool CLightFunctions::EnableLight(Script::CStruct* params, Script::CScript*) { return EnableScriptLight(params, true); }

bool CLightFunctions::DisableLight(Script::CStruct* params, Script::CScript*)
{
	return EnableScriptLight(params, false);
}

// The intensity is used as given, unlike the "brightness" key of CreateLightGroup, which is a
// percentage: 0.5 here equals a brightness of 50.
bool CLightFunctions::SetLightGroupIntensity(Script::CStruct* params, Script::CScript*)
{
	CLightGroup* group = FindScriptLightGroup(params, "name"_crc);
	float intensity = 1.0f;
	if (group == nullptr || !params->GetFloat("i"_crc, &intensity, true))
		return false;
	m_lights.SetGroupIntensity(*group, intensity);
	return true;
}

bool CLightFunctions::GetLightGroupIntensity(Script::CStruct* params, Script::CScript*)
{
	const CLightGroup* group = FindScriptLightGroup(params, "name"_crc);
	if (group == nullptr)
		return false;
	params->AddFloat("i"_crc, group->intensity);
	return true;
}

// Shared body of EnableLightGroup and DisableLightGroup. The lights in the group keep their own
// enabled flags; GatherLights needs both the light and its group enabled.
bool CLightFunctions::EnableScriptLightGroup(Script::CStruct* params, bool enable)
{
	CLightGroup* group = FindScriptLightGroup(params, "name"_crc);
	if (group == nullptr)
		return false;
	m_lights.EnableGroup(*group, enable);
	return true;
}

bool CLightFunctions::EnableLightGroup(Script::CStruct* params, Script::CScript*)
{
	return EnableScriptLightGroup(params, true);
}

bool CLightFunctions::DisableLightGroup(Script::CStruct* params, Script::CScript*)
{
	return EnableScriptLightGroup(params, false);
}

// Disables the groups that are enabled at this moment, the default group included. Nothing is
// saved, so PopWorldLights enables all groups whatever their state was before, and one pop ends
// several pushes.
bool CLightFunctions::PushWorldLights(Script::CStruct*, Script::CScript*)
{
	m_lights.EnableAllLightGroups(false);
	return true;
}

bool CLightFunctions::PopWorldLights(Script::CStruct*, Script::CScript*)
{
	m_lights.EnableAllLightGroups(true);
	return true;
}

// The params struct doubles as the node description: the manager reads "brightness" and "global"
// from it, while the name and start flag travel in SLightNode. A group name already in use answers
// false.
bool CLightFunctions::CreateLightGroup(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = ScriptLightName(params, "name"_crc);
	if (name == 0)
		return false;
	SLightNode node;
	node.name = name;
	// Without this flag the group is made but starts disabled.
	node.createdAtStart = params->ContainsFlag("CreatedAtStart"_crc);
	return m_lights.CreateLightGroup(*params, node);
}

// Moves the light out of its former group into the named one; the manager keeps both groups' light
// counts right.
bool CLightFunctions::AddLightToGroup(Script::CStruct* params, Script::CScript*)
{
	CLight* light = FindScriptLight(params);
	CLightGroup* group = FindScriptLightGroup(params, "lightgroup"_crc);
	if (light == nullptr || group == nullptr)
		return false;
	m_lights.SetGroup(*light, *group);
	return true;
}

// Scripts set no modulation factor: the factor stays 1.
bool CLightFunctions::SetDynamicLightModulationFactor(Script::CStruct*, Script::CScript*) { return true; }

bool CLightFunctions::GetDynamicLightModulationFactor(Script::CStruct* params, Script::CScript*)
{
	// No light is looked up here, so nothing else has ruled out a null params.
	if (params != nullptr)
	{
		params->AddFloat(LightFunctionsDetail::kModulationKeyA, 0.0f);
		params->AddFloat(LightFunctionsDetail::kModulationKeyB, 0.0f);
	}
	return true;
}

// A light's current (faded) colour is not kept apart from its colour: nothing to answer.
bool CLightFunctions::GetLightCurrentColor(Script::CStruct*, Script::CScript*) { return false; }

// Sets the shadow direction from a light. With "pos" it is the unit vector from the light to that
// point: a light at (0, 10, 0) and a point at the origin give (0, -1, 0). Without "pos" it is the
// light's own direction.
bool CLightFunctions::SetShadowDirFromLight(Script::CStruct* params, Script::CScript*)
{
	const CLight* light = FindScriptLight(params);
	if (light == nullptr)
		return false;
	Mth::Vector point;
	Mth::Vector direction;
	if (params->GetVector("pos"_crc, &point))
	{
		const float* position = light->GetPosition();
		direction = Mth::Vector(point.x - position[0], point.y - position[1], point.z - position[2], 0.0f);
		// The fourth component was set to 0, so it adds nothing to the squared length.
		const float length = std::sqrt(Mth::DotProduct(direction, direction));
		// A point exactly at the light has no direction; the test avoids a division by zero and
		// leaves the zero vector.
		if (length > 0.0f)
			direction = Mth::Vector(direction.x / length, direction.y / length, direction.z / length, 0.0f);
	}
	else
	{
		const float* own = light->GetDirection();
		direction = Mth::Vector(own[0], own[1], own[2], 0.0f);
	}
	m_shadows.SetShadowDirection(direction);
	return true;
}

} // namespace Vyn
