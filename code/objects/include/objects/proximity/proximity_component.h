// The proximity component (type "Proximity"): runs scripts on its object when the program's one trigger object
// (registered by Proximity_RegisterTriggerObject, kept by the proximity manager as a weak reference with a capsule
// height) comes near or goes away.
//
// The distance is measured from the object's position to the trigger's vertical capsule axis, the segment from the
// trigger's position up by the capsule height. With hysteresis: the trigger enters within the inner radius and
// leaves beyond the outer one; "radius" sets both. Entering runs the enter script, leaving the exit script, each on
// the object with {0x0ae89b6c: the trigger's identifier} and the component's script parameters. An inactive component
// counts the trigger as outside; made inactive for a time, it comes back by itself, otherwise it suspends itself
// until a member function resumes it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

using Crc::literals::operator""_crc;

class CProximManager;

inline constexpr uint32_t kProximityComponentType = "proximity"_crc; // 0xe54db2ee
inline constexpr uint32_t kProximityTriggerIdKey = 0x0AE89B6C;

class CProximityComponent final : public TComponent<CProximityComponent, kProximityComponentType>
{
public:
	~CProximityComponent() override;
	static std::span<const Script::SMemberEntry> MemberTable();

	// "radius", or "innerRadius", "outerRadius", "enterProximityScript", "exitProximityScript"; and
	// "proximityScriptParams". Everything is reset first.
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;

	// One check of the trigger against the radii.
	void Check();

	bool Init(Script::CStruct* params);
	bool SetActive(Script::CStruct* params);
	bool UpdateProximity(Script::CStruct* params);
	bool ResetInside(Script::CStruct* params);
	bool RegisterTriggerObject(Script::CStruct* params);
	bool ResetProximities(Script::CStruct* params);
	bool ForceEnterScriptAgain(Script::CStruct* params);

	bool IsInside() const { return m_inside != 0; }
	bool IsActive() const { return m_active; }
	float GetInnerRadius() const { return m_innerRadius; }
	float GetOuterRadius() const { return m_outerRadius; }

private:
	CProximManager* Manager() const;
	void RunScript(uint32_t script, uint32_t triggerId);
	void Reset()
	{
		m_inside = 0;
		m_enterAgain = false;
	}

	bool m_active = true;
	uint32_t m_reactivationTime = 0;
	float m_innerRadius = 0.0f;
	float m_outerRadius = 0.0f;
	uint32_t m_enterScript = 0;
	uint32_t m_exitScript = 0;
	std::unique_ptr<Script::CStruct> m_scriptParams;
	int32_t m_inside = 0;
	bool m_enterAgain = false;
};

} // namespace Obj
