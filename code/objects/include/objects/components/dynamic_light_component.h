// The dynamic light component (type "DynamicLight"): owns one light of the render core's light manager and changes
// its colour and its three intensities (intensity, specular and shadow intensity) smoothly over time.
//
// The light is made from the component's structure when it is initialised (the object's node: its name, position,
// colour, type and the other light keys) and killed when the object is killed; the component reaches the light
// manager through the object services' dynamic lights. A light the manager lost meanwhile (its tables freed, or the
// light killed by a level clean-up) is found gone and left alone: the component never touches a handle the manager
// no longer keeps.
//
// Light_SetParams (also the script functions SetLightColor, SetLightIntensity, SetLightSpecIntensity and
// SetLightShadowIntensity) starts a change from the light's present values toward the values the parameters hold:
// `r`, `g`, `b` (0..255 each, integer or float; no upper limit), `intensity`, `specularintensity` and
// `shadowintensity`, over `time` seconds with the ease `motion` (smooth by default). The light keeps whatever the
// parameters do not name. A time of 0 sets the values in the same call. Each update writes the blended values to the
// light (stamped, so the light sets that hold it are gathered again); the light whose identifier is the key light's
// also sets the key-light colour.
//
// The object must carry a position-morph component (refused at finalization otherwise); the component sleeps
// (is suspended) while it has nothing to change, and stays awake while the position morph moves the object.
//
// Timing: the game clock of the object services. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/crc.h"
#include "objects/components/timed_change.h"
#include "objects/composite/composite_object.h"

namespace Vyn
{
class CLight;
} // namespace Vyn

namespace Obj
{

class CPositionMorphComponent;
class IObjectLights;

inline constexpr uint32_t kDynamicLightComponentType = "DynamicLight"_crc; // 0xd8bfc9f7
// The light whose colour is also the key-light colour.
inline constexpr uint32_t kKeyLightId = 0xD624CE5C;

// A light's changing values: colour red, green, blue, alpha (0..1), intensity, specular and shadow intensity.
struct SDynamicLightValues
{
	std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
	float intensity = 1.0f;
	float specular = 1.0f;
	float shadow = 1.0f;
};

class CDynamicLightComponent final : public TComponent<CDynamicLightComponent, kDynamicLightComponentType>
{
public:
	~CDynamicLightComponent() override;

	// The member table the registry registers under the component's type.
	static std::span<const Script::SMemberEntry> MemberTable();

	// ---- Component slots
	// Makes the light from the structure (once); start and end values := the light's.
	void InitFromStructure(Script::CStruct* params) override;
	// False (logged) when the object has no position-morph component.
	bool HasRequiredComponents() const override;
	// Finds the position morph and sleeps.
	void Finalize() override;
	// Kills the light.
	void OnObjectKilled() override;
	// Writes the blended values to the light; sleeps once both morphs are done.
	void Update() override;
	// The object moved: wake up.
	void Teleport() override { Suspend(false); }

	// ---- Operations
	// The change described above; false (nothing started) when the component has no live light.
	bool SetLightParams(Script::CStruct* params, Script::CScript* script);

	// The change of the light's values (its fixed time set by the light show) and the light show's tint of its end
	// colour.
	CTimedChange& Change() { return m_change; }
	CColourTint& Tint() { return m_tint; }

	// The live light, or null (none made, killed, or no longer kept by the light manager).
	Vyn::CLight* GetLight() const;
	const SDynamicLightValues& GetStartValues() const { return m_start; }
	const SDynamicLightValues& GetEndValues() const { return m_end; }

private:
	IObjectLights& Lights() const;
	// Start and end values := the light's present values.
	void CaptureValues();

	Vyn::CLight* m_light = nullptr;
	uint32_t m_lightId = 0;
	CPositionMorphComponent* m_positionMorph = nullptr;
	SDynamicLightValues m_start;
	SDynamicLightValues m_end;
	CTimedChange m_change{*this};
	CColourTint m_tint;
};

} // namespace Obj
