// The light and light-group script functions, members of one family object over the light manager.
//
// A light is named by `name` (a name, or failing that an integer); the light of that identifier in the light
// manager's table is the one meant (lights made from nodes carry the node's name). A light group is named by the
// key each function gives (`name` or `lightgroup`). Functions that find no light or group answer false.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "render/core/lights.h"
#include "render/core/shadow_settings.h"

namespace Vyn
{

// Script flag names to light flag bits: "global" 1, "enabled" 2, "dynamic" 4, "shadow" 8, "highlight" 0x1000000,
// the name 0xa64c2114 0x7fffffff (refused by both flag operations), anything else 0.
uint32_t LightFlagFromName(uint32_t name);

// The direction of heading and pitch (degrees): (0, 0, 1) turned by the pitch about x, then the heading about y,
// negated.
void DirectionFromHeadingPitch(float headingDegrees, float pitchDegrees, float out[3]);

// The identifier a script gives under `key` for a light, a light group or a light's object: a name, or failing that
// an integer; 0 when neither (or no parameters).
uint32_t ScriptLightName(const Script::CStruct* params, uint32_t key);

class CLightFunctions
{
public:
	// The shadow settings keep the shadow direction that SetShadowDirFromLight sets.
	CLightFunctions(CLightManager& lights, CShadowSettings& shadows) : m_lights(lights), m_shadows(shadows) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool InitLightManager(Script::CStruct* params, Script::CScript* script);
	bool UninitLightManager(Script::CStruct* params, Script::CScript* script);
	bool SetLightFlag(Script::CStruct* params, Script::CScript* script);
	bool ClearLightFlag(Script::CStruct* params, Script::CScript* script);
	bool MoveLight(Script::CStruct* params, Script::CScript* script);
	bool CompactIntervals(Script::CStruct* params, Script::CScript* script);
	bool GetLightColor(Script::CStruct* params, Script::CScript* script);
	bool GetLightIntensity(Script::CStruct* params, Script::CScript* script);
	bool GetLightSpecIntensity(Script::CStruct* params, Script::CScript* script);
	bool GetLightShadowIntensity(Script::CStruct* params, Script::CScript* script);
	bool GetLightDirection(Script::CStruct* params, Script::CScript* script);
	bool SetLightDirection(Script::CStruct* params, Script::CScript* script);
	bool EnableLight(Script::CStruct* params, Script::CScript* script);
	bool DisableLight(Script::CStruct* params, Script::CScript* script);
	bool SetLightGroupIntensity(Script::CStruct* params, Script::CScript* script);
	bool GetLightGroupIntensity(Script::CStruct* params, Script::CScript* script);
	bool EnableLightGroup(Script::CStruct* params, Script::CScript* script);
	bool DisableLightGroup(Script::CStruct* params, Script::CScript* script);
	bool PushWorldLights(Script::CStruct* params, Script::CScript* script);
	bool PopWorldLights(Script::CStruct* params, Script::CScript* script);
	bool CreateLightGroup(Script::CStruct* params, Script::CScript* script);
	bool AddLightToGroup(Script::CStruct* params, Script::CScript* script);
	bool SetDynamicLightModulationFactor(Script::CStruct* params, Script::CScript* script);
	bool GetDynamicLightModulationFactor(Script::CStruct* params, Script::CScript* script);
	bool GetLightCurrentColor(Script::CStruct* params, Script::CScript* script);
	// The shadow direction from a light: the normalised `pos` minus the light's position when `pos` is given
	// (left as it is when that difference is zero), else the light's direction. False when no such light.
	bool SetShadowDirFromLight(Script::CStruct* params, Script::CScript* script);

private:
	CLight* FindScriptLight(const Script::CStruct* params) const;
	CLightGroup* FindScriptLightGroup(const Script::CStruct* params, uint32_t key) const;
	// The work of the paired calls: sets or clears the named light's "flag", turns the named light or light group on
	// or off, and adds one of the named light's values as "i". False when the light, group or flag is missing.
	bool EditScriptLightFlag(Script::CStruct* params, bool set);
	bool EnableScriptLight(Script::CStruct* params, bool enable);
	bool EnableScriptLightGroup(Script::CStruct* params, bool enable);
	bool AddScriptLightValue(Script::CStruct* params, float (CLight::*value)() const);

	CLightManager& m_lights;
	CShadowSettings& m_shadows;
};

} // namespace Vyn
