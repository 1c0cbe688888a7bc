// The flexible particle component (type "FlexibleParticle"): gives a composite object a flexible particle system
// (render/particles/particle_flexible.h) and keeps it on the object. It reads the object's structure into a creation
// record, asks the flexible particle manager for the system, and every frame hands the system the object's position
// (turned with the object when "enablerotate" is set) and velocity, updates it with the frame time gathered since
// its last update, stops its emission once the component's "lifetime" is over, and kills its object when the system
// has died. Script member functions reach the system through the component.
//
// Without a manager, without "emit_rate" (a float) or when the manager refuses the record, the component keeps no
// system and its object is killed at its next update; member functions that need the system then do nothing and
// report success, but the tests (ShouldEmit, IsEmitting) answer 0.
//
// While the engine's particle switch is off the component keeps no system and its object is killed. With the
// level-of-detail switch on, a system is updated only every few frames (with the time of all of them), the fewer
// the farther the closest camera is, and emits at a detail value that falls from the near to the far distance of its
// level-of-detail steps; a settled system older than its age limit is not updated at all. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_services.h"
#include "render/core/engine_services.h"
#include "render/particles/particle_manager.h"

namespace Obj
{

class CCompositeObjectManager;

inline constexpr uint32_t kFlexibleParticleComponentType = 0xC5BCEB9Eu; // "FlexibleParticle"

// Which component reads a quick material: the flexible one takes the diffuse and specular textures and the normal map
// only with their flags beside them ("diffusetexture" with 0x07709C4B, 0x67BBE374 with 0x84840F51, "normalmap" with
// 0xB9124FE5) and alone reads "burn", "bloom", the blend-states flag 0x711716F2, "softedgescale" and the burn value
// 0x1D8FDD86.
enum class EParticleMaterialReader
{
	Flexible,
	Spline
};

// The material both particle components read: "material" (a name or a checksum) into `material` and the
// "quickmaterial" structure into `description` (its layout, textures, specular lighting 0xF35F8382, blend, the flags
// "twoside", "lighting", "softedge", "staticshadow" and "dynamicshadow", "sortgroup" and "draworder" as the specular
// mode and power, "alphacutoff" and the frame rate 0xF8ED7C43); what is missing stays as it was, but for the flags,
// which are off unless given, and the layout, the default unless given.
void ReadParticleMaterial(const Script::CStruct& params, uint32_t& material, Vyn::sParticleMaterialDesc& description,
                          EParticleMaterialReader reader);

// Reads the keys of a flexible particle component's structure into a creation record (unknown keys are ignored;
// a key given in another type than its own is ignored, but for "Max", which takes a float truncated). Answers
// whether the structure held "emit_rate" as a float; `lifetime`, `timeseed` and `enablerotate` go to the out values.
bool ReadFlexibleParticleRecord(const Script::CStruct& params, Vyn::sFlexibleParticleParams& record, float& lifetime,
                                float& preRoll, bool& rotate);

// What the particle components read of their object's services: the particle service (the null one outside a
// manager) and the frame length of the models service (1/60 s outside a manager).
IObjectParticles& ComponentParticles(const CBaseComponent& component);
float ComponentFrameTime(const CBaseComponent& component);
// The start of their InitFromStructure: with particles switched off the component lets go as for a killed object.
// True when there is a structure to read and particles are on.
bool ParticlesWanted(CBaseComponent& component, const Script::CStruct* params);
// The start of their Update: the object the component runs in; null without one, and null, with the object killed
// (if it still lives), while the component has no system to run or particles are off.
CCompositeObject* ParticleObject(const CBaseComponent& component, bool hasSystem);

class CFlexibleParticleComponent final : public TComponent<CFlexibleParticleComponent, kFlexibleParticleComponentType>
{
public:
	// Deletes the system.
	~CFlexibleParticleComponent() override;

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
	IObjectParticles& Particles() const { return ComponentParticles(*this); }
	Vyn::CFlexibleParticleManager* Manager() const { return Particles().GetManager(); }
	// The level of detail of this frame (the switch on): whether the system is updated now; sets its detail value.
	bool LevelOfDetail(CCompositeObject& object);

	Vyn::CParticle* m_system = nullptr;
	float m_accumulated = 0.0f;
	float m_lifetime = 0.0f;
	float m_preRoll = 0.0f;
	bool m_rotate = false;
	bool m_owned = true;
	bool m_hidden = false;
};

// Particle components over the entry's manager slots and the engine's configuration (its switches; without one, the
// engine's defaults).
class CManagerObjectParticles final : public IObjectParticles
{
public:
	Vyn::CFlexibleParticleManager* GetManager() override;
	Vyn::CNewParticleManager* GetSplineManager() override;
	bool ParticlesOn() override { return configuration == nullptr || configuration->particleSystem; }
	bool LevelOfDetailOn() override { return configuration != nullptr && configuration->particleLod; }
	Vyn::CFlexibleParticleManager* manager = nullptr;
	Vyn::CNewParticleManager* splineManager = nullptr;
	const Vyn::SEngineConfiguration* configuration = nullptr;
};

} // namespace Obj
