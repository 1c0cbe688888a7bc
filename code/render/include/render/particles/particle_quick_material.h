// The particle quick materials: the effects a particle system's material description draws with, chosen by the
// features the description asks for.
//
// Two tables of the material library's effects are kept: the lit table of 128 ("ParticleQuickMaterial" followed by
// "_diffusemap" 64, "_specularmap" 32, "_normalmap" 16, "_specularlighting" 8, "_softedge" 4, "_staticshadow" 2,
// "_dynamicshadow" 1, for the bits of the index present, in that order) and the unlit table of 16
// ("ParticleQuickMaterialNoLighting" with "_diffusemap" 8, "_softedge" 4, "_staticshadow" 2, "_dynamicshadow" 1).
// Choosing a material is an index computation; the tables are filled when the library is loaded and again after each
// reload (the owner is one of the library's effect holders).
//
// A name our library does not hold takes the entry of its index with every bit but the diffuse map and the soft edge
// cleared, so a description asking for a feature our shaders do not draw (specular maps, normal maps, specular
// lighting, shadows on particles) draws as its base material instead of the library's "Invalid" effect. An entry is
// null only without a library. Soft-edge entries get effect flag 0x200 (drawn in the soft-edge pass) and the effect
// "Particle_Burn_Test1" flag 0x1000 (burning); the library's fall-back effect is never flagged.
//
// Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "render/core/effect_library.h"

namespace Vyn
{

struct sParticleMaterialDesc;

inline constexpr uint32_t kQuickLitEffectCount = 128;
inline constexpr uint32_t kQuickUnlitEffectCount = 16;
// Effect flags: drawn in the soft-edge pass; a burning material.
inline constexpr uint32_t kEffectFlagSoftEdge = 0x200;
inline constexpr uint32_t kEffectFlagBurn = 0x1000;
// The index bit of the soft edge, in both tables.
inline constexpr uint32_t kQuickSoftEdgeBit = 4;

struct SQuickMaterialChoice
{
	bool lit = false;
	uint32_t index = 0; // into the lit table (0..127) or the unlit one (0..15)
	bool operator==(const SQuickMaterialChoice&) const = default;
};

// The table and index a description draws with: lit descriptions count their diffuse, specular and normal-map
// textures, specular lighting, soft edge and both shadows; unlit ones their diffuse texture, soft edge and shadows.
SQuickMaterialChoice ChooseQuickMaterial(const sParticleMaterialDesc& description);
// The effect name of a table entry; empty for an index beyond its table.
std::string QuickMaterialEffectName(SQuickMaterialChoice choice);

class CParticleQuickMaterials final : public IEffectHolder
{
public:
	CParticleQuickMaterials() = default;
	CParticleQuickMaterials(const CParticleQuickMaterials&) = delete;
	CParticleQuickMaterials& operator=(const CParticleQuickMaterials&) = delete;

	void ResolveEffects(IEffectLibrary& effects) override;

	// The effect of an entry; null for an index beyond its table or before a library was resolved.
	CEffect* GetEffect(SQuickMaterialChoice choice) const;
	CEffect* GetBurnEffect() const { return m_burn; }

private:
	std::array<CEffect*, kQuickLitEffectCount> m_lit{};
	std::array<CEffect*, kQuickUnlitEffectCount> m_unlit{};
	CEffect* m_burn = nullptr;
};

} // namespace Vyn
