// The particle component (type "Particle"): gives a composite object a spline particle system
// (render/particles/particle_spline.h) and keeps it on the object. Its structure must say TYPE = spline; the keys
// (ReadSplineParticleRecord) give the emission, the emitter shape and the knots of the path: their curve points,
// emitter sizes, particle sizes and colours, and the segment times; "timeseed", the value under 0x6afa7464 and the flag
// 0x5446af14 go into the block as its time seed, its second value and its option flag. Every frame the component places
// the system (at the object, turned with it when "align" is set and "attach" too; at its "pos" alone without "attach")
// and updates it with the frame time; a system on an object with a LockObj component follows its object as with
// "attach" unless its structure holds the flag 0x0a2fe3d2. Once the component's lifetime (the emission duration plus
// the segment times) is over the system is destroyed deferred and dies when its last particle has gone, and the object
// with it.
//
// While the engine's particle switch is off, without a spline manager, without TYPE = spline, or with a path the
// manager refuses (fewer than two points; more than 20 are cut to 20, said once), the component keeps no system and its
// object is killed at its next update. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "objects/composite/composite_object.h"
#include "render/particles/particle_spline.h"

namespace Vyn
{
class CNewParticleManager;
}

namespace Obj
{

class IObjectParticles;

inline constexpr uint32_t kSplineParticleComponentType = 0xA9DB601Eu; // "Particle"

// What the structure says beyond the parameter block.
struct SSplineParticleOptions
{
	uint32_t lifetimeMs = 0;     // 0: unlimited
	bool attach = false;         // the system follows the object
	bool align = false;          // and turns with it
	bool offsetOnObject = false; // "pos" applied on top of the object's transform
};

// Reads a spline structure (or the definition its "scriptreference" names) into a parameter block and the options.
// False when neither says TYPE = spline.
bool ReadSplineParticleRecord(const Script::CStruct& params, Vyn::sSplineParticleParams& record,
                              SSplineParticleOptions& options);
// The same reading without the TYPE test: what UpdateParams takes from its "params_script" structure.
void ReadSplineParticleParams(const Script::CStruct& params, Vyn::sSplineParticleParams& record,
                              SSplineParticleOptions& options);

class CSplineParticleComponent final : public TComponent<CSplineParticleComponent, kSplineParticleComponentType>
{
public:
	// Hands the system back to the manager.
	~CSplineParticleComponent() override;

	static bool RegisterMembers();

	void InitFromStructure(Script::CStruct* params) override;
	void OnObjectKilled() override { Hide(true); }
	void Hide(bool hide) override;
	void Update() override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// DestroyParticlesByGroupID's step: false when the object is dead, there is no system or its group differs;
	// otherwise the object is killed.
	bool DestroyIfGroup(uint32_t group);

	Vyn::CNewParticle* GetSystem() const { return m_system; }
	uint32_t GetUpdateScript() const { return m_updateScript; }

private:
	IObjectParticles& Particles() const;
	Vyn::CNewParticleManager* Manager() const;
	void ReleaseSystem();

	Vyn::CNewParticle* m_system = nullptr;
	SSplineParticleOptions m_options;
	float m_age = 0.0f; // seconds since the first update
	bool m_started = false;
	uint32_t m_updateScript = 0; // SetUpdateScript's name (stored, not run)
};

} // namespace Obj
