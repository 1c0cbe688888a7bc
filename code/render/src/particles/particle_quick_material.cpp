// The particle quick materials' effect tables and the choice of an entry.
#include "render/particles/particle_quick_material.h"

#include <span>

#include "render/core/material_library.h"
#include "render/particles/particle_flexible.h"

namespace Vyn
{

namespace QuickMaterialDetail
{

// Maps a particle material description to an effect, using one table for lit and one for unlit
// materials whose index is a set of feature bits. ChooseQuickMaterial builds the index, and
// QuickMaterialEffectName spells it out as a base name plus suffixes. ResolveEffects looks up
// those names and fills the tables, and must run before GetEffect can return the resolved entries.
// The suffix bits must agree with the ones ChooseQuickMaterial sets.
struct SSuffix
{
	uint32_t bit;
	const char* text;
};

// The array's order is the order of the suffixes in the name, so moving an entry changes the names
// that are looked up.
constexpr SSuffix kLitSuffixes[] = {{64, "_diffusemap"},      {32, "_specularmap"}, {16, "_normalmap"},
                                    {8, "_specularlighting"}, {4, "_softedge"},     {2, "_staticshadow"},
                                    {1, "_dynamicshadow"}};
constexpr SSuffix kUnlitSuffixes[] = {
    {8, "_diffusemap"}, {4, "_softedge"}, {2, "_staticshadow"}, {1, "_dynamicshadow"}};

// The bits our shaders draw: a name with others falls back to the entry with only these.
constexpr uint32_t kLitDrawnBits = 64 | 4;
constexpr uint32_t kUnlitDrawnBits = 8 | 4;

constexpr const char* kBurnEffectName = "Particle_Burn_Test1";

} // namespace QuickMaterialDetail

SQuickMaterialChoice ChooseQuickMaterial(const sParticleMaterialDesc& description)
{
	const uint32_t shadows = (description.staticShadow ? 2u : 0u) | (description.dynamicShadow ? 1u : 0u);
	const uint32_t softEdge = description.softEdge ? kQuickSoftEdgeBit : 0u;
	if (description.lit)
	{
		// Lit with a diffuse texture, normal map and static shadow gives 64 + 16 + 2 = 82, named
		// "ParticleQuickMaterial_diffusemap_normalmap_staticshadow".
		uint32_t index = shadows | softEdge;
		index |= description.diffuseTexture != 0 ? 64u : 0u;
		index |= description.specularTexture != 0 ? 32u : 0u;
		index |= description.normalMap != 0 ? 16u : 0u;
		index |= description.specularLighting != 0 ? 8u : 0u;
		return {true, index};
	}
	// Bit 8 means the diffuse texture here but specular lighting in the lit table, so an index has
	// meaning only together with its lit flag. Specular and normal maps play no part in the unlit
	// choice.
	return {false, shadows | softEdge | (description.diffuseTexture != 0 ? 8u : 0u)};
}

std::string QuickMaterialEffectName(SQuickMaterialChoice choice)
{
	using namespace QuickMaterialDetail;
	if (choice.index >= (choice.lit ? kQuickLitEffectCount : kQuickUnlitEffectCount))
		return {};
	std::string name = choice.lit ? "ParticleQuickMaterial" : "ParticleQuickMaterialNoLighting";
	for (const SSuffix& suffix :
	     choice.lit ? std::span<const SSuffix>(kLitSuffixes) : std::span<const SSuffix>(kUnlitSuffixes))
		if ((choice.index & suffix.bit) != 0)
			name += suffix.text;
	return name;
}

void CParticleQuickMaterials::ResolveEffects(IEffectLibrary& effects)
{
	using namespace QuickMaterialDetail;
	// A lookup that returns this same effect is treated as a name that was not found.
	CEffect* const fallback = effects.FindEffect(kInvalidEffectName);
	// Each table's entries in index order, so an entry's base (a smaller index) is resolved before it.
	const auto fill = [&](auto& table, bool lit, uint32_t drawnBits)
	{
		for (uint32_t i = 0; i < table.size(); ++i)
		{
			CEffect* effect = effects.FindEffect(QuickMaterialEffectName({lit, i}));
			// For lit entry 82 the base is 82 & 68 = 64, so without an effect of its own it
			// borrows entry 64.
			const uint32_t base = i & drawnBits;
			if (effect == fallback && base != i)
				effect = table[base];
			table[i] = effect;
			// The fallback stands in for unrelated names, so flagging it would mark all of them as
			// soft-edged.
			if (effect != nullptr && effect != fallback && (i & kQuickSoftEdgeBit) != 0)
				effect->flags |= kEffectFlagSoftEdge;
		}
	};
	fill(m_lit, true, kLitDrawnBits);
	fill(m_unlit, false, kUnlitDrawnBits);
	m_burn = effects.FindEffect(kBurnEffectName);
	if (m_burn != nullptr && m_burn != fallback)
		m_burn->flags |= kEffectFlagBurn;
}

// An index beyond its table gives null.
CEffect* CParticleQuickMaterials::GetEffect(SQuickMaterialChoice choice) const
{
	if (choice.lit)
		return choice.index < m_lit.size() ? m_lit[choice.index] : nullptr;
	return choice.index < m_unlit.size() ? m_unlit[choice.index] : nullptr;
}

} // namespace Vyn
