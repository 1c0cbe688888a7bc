// The light functions of the script-function library that work on objects, on the object system (one
// CLightScriptFunctions with a reference to the system; its rows are all members):
//
//   SetLightColor, SetLightIntensity, SetLightSpecIntensity, SetLightShadowIntensity name = <object> ...
//       hand the call's parameters and the calling script to the object's dynamic-light component, which fades the
//       values they hold (`r`, `g`, `b`, `intensity`, `specularintensity`, `shadowintensity`) over `time`
//   KillLight name = <object>
//       kills the object that owns the light (its light goes with it)
//   ApplyLightGroup id = <object> lightgroup = <group>
//       pushes the group onto the light-group stack of the object's model
//   RemoveCurLightGroup id = <object>
//       pops the model's current light group
//   SetLightVolumeParams name = <object> ...
//       hands the call's parameters to the object's light-volume component (LightVolume_SetParams)
//   DrawDirectionalLightLines heading = <deg> pitch = <deg> r = g = b = (all_objects | name = <object>)
//       the direction line of 50 units from 75 units above the object (or every object), for the debug drawing,
//       which the game does not draw
//
// A light is named by `name` (a name or, failing that, an integer): the object of that identifier with a dynamic-
// light component that still holds its light. Every function answers false when it finds no light or object (and
// the model functions when the object has no model lights, or `lightgroup` is absent); a required parameter that
// is missing is reported and answers false.
//
// Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

class CDynamicLightComponent;
class CObjectSystem;

class CLightScriptFunctions
{
public:
	explicit CLightScriptFunctions(CObjectSystem& objects) : m_objects(objects) {}

	bool SetLightColor(Script::CStruct* params, Script::CScript* script);
	bool SetLightIntensity(Script::CStruct* params, Script::CScript* script);
	bool SetLightSpecIntensity(Script::CStruct* params, Script::CScript* script);
	bool SetLightShadowIntensity(Script::CStruct* params, Script::CScript* script);
	bool KillLight(Script::CStruct* params, Script::CScript* script);
	bool ApplyLightGroup(Script::CStruct* params, Script::CScript* script);
	bool RemoveCurLightGroup(Script::CStruct* params, Script::CScript* script);
	bool DrawDirectionalLightLines(Script::CStruct* params, Script::CScript* script);
	bool SetLightVolumeParams(Script::CStruct* params, Script::CScript* script);

private:
	// The dynamic-light component named by `name`, when it holds a live light; else null.
	CDynamicLightComponent* FindScriptLight(const Script::CStruct* params) const;
	bool SetLightParams(Script::CStruct* params, Script::CScript* script) const;

	CObjectSystem& m_objects;
};

// The family's rows: register them with a CLightScriptFunctions as owner.
std::span<const Script::SFunctionRow> LightScriptFunctionRows();

} // namespace Obj
