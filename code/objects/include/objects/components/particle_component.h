// The flexible particle component (type "FlexibleParticle"): gives a composite object a flexible particle system
// (render/platform/particle_flexible.h) and keeps it on the object. It reads the object's structure into a creation
// record, asks the flexible particle manager for the system, and every frame hands the system the object's position
// (turned with the object when "enablerotate" is set) and velocity, updates it with the frame time gathered since
// its last update, stops its emission once the component's "lifetime" is over, and kills its object when the system
// has died. Script member functions reach the system through the component.
//
// Without a manager, without "emit_rate" (a float) or when the manager refuses the record, the component keeps no
// system and its object is killed at its next update; member functions that need the system then do nothing and
// report success, but the tests (ShouldEmit, IsEmitting) answer 0.
//
// The level-of-detail switch of the engine is off in this version: every system is updated every frame. Main
// thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_services.h"
#include "render/platform/particle_manager.h"

namespace Script
{
struct SMemberEntry;
}

namespace Obj
{

class CCompositeObjectManager;

inline constexpr uint32_t kFlexibleParticleComponentType = 0xC5BCEB9Eu; // "FlexibleParticle"

// Reads the keys of a flexible particle component's structure into a creation record (unknown keys are ignored;
// a key given in another type than its own is ignored, but for "Max", which takes a float truncated). Answers
// whether the structure held "emit_rate" as a float; `lifetime`, `timeseed` and `enablerotate` go to the out values.
// Reads a "quickmaterial" structure into a particle material description (both particle components' block).
void ReadParticleQuickMaterial(const Script::CStruct& block, Vyn::sParticleMaterialDesc& description);

bool ReadFlexibleParticleRecord(const Script::CStruct& params, Vyn::sFlexibleParticleParams& record, float& lifetime,
                                float& preRoll, bool& rotate);

class CFlexibleParticleComponent final : public CBaseComponent
{
public:
	CFlexibleParticleComponent();
	// Deletes the system.
	~CFlexibleParticleComponent() override;

	static CBaseComponent* Create();
	static bool RegisterMembers();
	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct* params) override;
	// The system is no longer updated through the component.
	void OnObjectKilled() override { m_owned = false; }
	void Hide(bool hide) override;
	void Update() override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// DestroyParticlesByGroupID's step: false when the object is dead, there is no system or its group differs;
	// otherwise with `ifEmpty` the emission stops and the system dies when empty, else the object is killed.
	bool DestroyIfGroup(uint32_t group, bool ifEmpty);

	Vyn::CParticle* GetSystem() const { return m_system; }

private:
	Vyn::CFlexibleParticleManager* Manager() const;
	float FrameTime() const;

	Vyn::CParticle* m_system = nullptr;
	float m_accumulated = 0.0f;
	float m_lifetime = 0.0f;
	float m_preRoll = 0.0f;
	bool m_rotate = false;
	bool m_owned = true;
	bool m_hidden = false;
};

// Particle components over the entry's manager slots.
class CManagerObjectParticles final : public IObjectParticles
{
public:
	Vyn::CFlexibleParticleManager* GetManager() override;
	Vyn::CNewParticleManager* GetSplineManager() override;
	Vyn::CFlexibleParticleManager* manager = nullptr;
	Vyn::CNewParticleManager* splineManager = nullptr;
};

} // namespace Obj
