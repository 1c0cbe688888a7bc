/*
 * Lets scripts change, remove and assign lights on composite objects, and work out debug lines for
 * a light direction. The table of names leads to methods that find their target by an id in the
 * script's parameters, then leave the real work to the component or to the light services. The
 * four light setters share one path through FindScriptLight and SetLightParams. No state is kept
 * here between calls, and a target that cannot be found mostly shows up as a false result.
 */
#include "objects/system/light_script_functions.h"

#include <cstdint>

#include "core/crc.h"
#include "core/log.h"
#include "core/math.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/dynamic_light_component.h"
#include "objects/components/light_volume_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/object_system.h"
#include "render/core/light_functions.h"

namespace Obj
{

using Crc::literals::operator""_crc;

namespace LightScriptFunctionsDetail
{
namespace
{

// The table lives for the whole program, which is why LightScriptFunctionRows can return a span
// over it without copying.
constexpr Script::SFunctionRow kLightRows[] = {
    {"SetLightColor", Script::Member<&CLightScriptFunctions::SetLightColor>()},
    {"SetLightIntensity", Script::Member<&CLightScriptFunctions::SetLightIntensity>()},
    {"SetLightSpecIntensity", Script::Member<&CLightScriptFunctions::SetLightSpecIntensity>()},
    {"SetLightShadowIntensity", Script::Member<&CLightScriptFunctions::SetLightShadowIntensity>()},
    {"KillLight", Script::Member<&CLightScriptFunctions::KillLight>()},
    {"ApplyLightGroup", Script::Member<&CLightScriptFunctions::ApplyLightGroup>()},
    {"RemoveCurLightGroup", Script::Member<&CLightScriptFunctions::RemoveCurLightGroup>()},
    {"DrawDirectionalLightLines", Script::Member<&CLightScriptFunctions::DrawDirectionalLightLines>()},
    {"SetLightVolumeParams", Script::Member<&CLightScriptFunctions::SetLightVolumeParams>()},
};

// How far above an object its direction line starts, and how long it is.
constexpr float kLineHeight = 75.0f;
constexpr float kLineLength = 50.0f;

// The debug drawing of segments: the game draws no debug lines.
void DrawSegment(const Mth::Vector&, const Mth::Vector&, uint32_t) {}

// Bundles what one line needs so that it can travel through the single user pointer of the object
// walk in DrawDirectionalLightLines.
struct SDirectionLine
{
	Mth::Vector direction;
	uint32_t colour = 0;
};

void DrawDirectionLine(const CObject& object, const SDirectionLine& line)
{
	// Objects that are not composite are passed over without an error, which lets the same
	// function serve a walk over many objects.
	const auto* composite = dynamic_cast<const CCompositeObject*>(&object);
	if (composite == nullptr)
		return;
	const Mth::Vector& at = composite->GetPos();
	// For an object at height 10 the line starts at 85. With the direction (0, -1, 0) it then ends
	// 50 lower, at 35, so it points the way the light travels, seen from above the object.
	const Mth::Vector start(at.x, at.y + kLineHeight, at.z, 1.0f);
	const Mth::Vector end(start.x + line.direction.x * kLineLength, start.y + line.direction.y * kLineLength,
	                      start.z + line.direction.z * kLineLength, 1.0f);
	DrawSegment(start, end, line.colour);
}

} // namespace
} // namespace LightScriptFunctionsDetail

std::span<const Script::SFunctionRow> LightScriptFunctionRows() { return LightScriptFunctionsDetail::kLightRows; }

// Gives a component only when the whole chain holds: a nonzero name, a composite object, a dynamic
// light component on it and a light inside that component. Callers therefore need a single null
// test.
CDynamicLightComponent* CLightScriptFunctions::FindScriptLight(const Script::CStruct* params) const
{
	const uint32_t id = Vyn::ScriptLightName(params, "name"_crc);
	auto* object = id != 0 ? dynamic_cast<CCompositeObject*>(m_objects.FindObject(id)) : nullptr;
	auto* light = object != nullptr
	                  ? dynamic_cast<CDynamicLightComponent*>(object->GetComponent(kDynamicLightComponentType))
	                  : nullptr;
	return light != nullptr && light->GetLight() != nullptr ? light : nullptr;
}

// The whole parameter structure is passed on and the component picks out what it knows. The four
// setters that call this do not differ in behaviour here; what changes is decided by the
// parameters, not by the command's name.
bool CLightScriptFunctions::SetLightParams(Script::CStruct* params, Script::CScript* script) const
{
	CDynamicLightComponent* light = FindScriptLight(params);
	return light != nullptr && light->SetLightParams(params, script);
}

bool CLightScriptFunctions::SetLightColor(Script::CStruct* params, Script::CScript* script)
{
	return SetLightParams(params, script);
}

bool CLightScriptFunctions::SetLightIntensity(Script::CStruct* params, Script::CScript* script)
{
	return SetLightParams(params, script);
}

bool CLightScriptFunctions::SetLightSpecIntensity(Script::CStruct* params, Script::CScript* script)
{
	return SetLightParams(params, script);
}

bool CLightScriptFunctions::SetLightShadowIntensity(Script::CStruct* params, Script::CScript* script)
{
	return SetLightParams(params, script);
}

bool CLightScriptFunctions::KillLight(Script::CStruct* params, Script::CScript*)
{
	CDynamicLightComponent* light = FindScriptLight(params);
	if (light == nullptr)
		return false;
	// The owning object is killed, not just its light component, so anything else attached to that
	// object goes with it.
	light->GetObject()->Kill();
	return true;
}

bool CLightScriptFunctions::ApplyLightGroup(Script::CStruct* params, Script::CScript*)
{
	const uint32_t id = Vyn::ScriptLightName(params, "id"_crc);
	auto* object = id != 0 ? dynamic_cast<CCompositeObject*>(m_objects.FindObject(id)) : nullptr;
	const uint32_t group = Vyn::ScriptLightName(params, "lightgroup"_crc);
	// The tests run from left to right, so a group is pushed only for a found object and a nonzero
	// group name. Each push is meant to be matched by a pop through RemoveCurLightGroup.
	return object != nullptr && group != 0 && m_objects.Services().lights.PushLightGroup(*object, group);
}

bool CLightScriptFunctions::RemoveCurLightGroup(Script::CStruct* params, Script::CScript*)
{
	const uint32_t id = Vyn::ScriptLightName(params, "id"_crc);
	auto* object = id != 0 ? dynamic_cast<CCompositeObject*>(m_objects.FindObject(id)) : nullptr;
	// No group name is needed because the pop works on whatever group is current for the object.
	return object != nullptr && m_objects.Services().lights.PopLightGroup(*object);
}

bool CLightScriptFunctions::DrawDirectionalLightLines(Script::CStruct* params, Script::CScript*)
{
	float heading = 0.0f, pitch = 0.0f;
	int32_t r = 0, g = 0, b = 0;
	// All five values are required; the first one missing ends the call with false before anything
	// is computed.
	if (params == nullptr || !params->GetFloat("heading"_crc, &heading, true) ||
	    !params->GetFloat("pitch"_crc, &pitch, true) || !params->GetInteger("r"_crc, &r, true) ||
	    !params->GetInteger("g"_crc, &g, true) || !params->GetInteger("b"_crc, &b, true))
		return false;
	LightScriptFunctionsDetail::SDirectionLine line;
	float direction[3];
	Vyn::DirectionFromHeadingPitch(heading, pitch, direction);
	// The fourth component is 0 because this is a direction and not a point.
	line.direction = Mth::Vector(direction[0], direction[1], direction[2], 0.0f);
	// Red goes in the lowest byte and alpha is full: r 255, g 128, b 0 gives 0xFF0080FF. Each
	// channel keeps its low eight bits, so 256 wraps to 0 instead of spilling into the next
	// channel.
	line.colour = (static_cast<uint32_t>(r) & 0xffu) | ((static_cast<uint32_t>(g) & 0xffu) << 8) |
	              ((static_cast<uint32_t>(b) & 0xffu) << 16) | 0xff000000u;
	// The flag takes precedence over a name. The callback captures nothing, so the line reaches it
	// through the user pointer. The result is true even when no object is found.
	if (params->ContainsFlag("all_objects"_crc))
	{
		if (CCompositeObjectManager* manager = m_objects.CompositeObjects())
			manager->ForEachObject(
			    [](CObject* object, void* user)
			    {
				    LightScriptFunctionsDetail::DrawDirectionLine(
				        *object, *static_cast<const LightScriptFunctionsDetail::SDirectionLine*>(user));
			    },
			    &line);
	}
	else if (const CObject* object = m_objects.FindObject(Vyn::ScriptLightName(params, "name"_crc)))
		LightScriptFunctionsDetail::DrawDirectionLine(*object, line);
	return true;
}

bool CLightScriptFunctions::SetLightVolumeParams(Script::CStruct* params, Script::CScript* script)
{
	uint32_t id = 0;
	if (params == nullptr || !params->GetChecksum("name"_crc, &id, true))
		return false;
	auto* object = dynamic_cast<CCompositeObject*>(m_objects.FindObject(id));
	auto* volume = object != nullptr
	                   ? dynamic_cast<CLightVolumeComponent*>(object->GetComponent(kLightVolumeComponentType))
	                   : nullptr;
	// One warning covers an unknown name, an object that is not composite and an object without a
	// light volume; the id in the message is the clue to which it was.
	if (volume == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "SetLightVolumeParams: %08X is not an object with a light volume", id);
		return false;
	}
	return volume->SetParams(params, script);
}

} // namespace Obj
