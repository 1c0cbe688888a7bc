// The secondary-target pass's effect, taken from the loaded material library on its first bind.
#include "core/log_once.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"

namespace Vyn
{

bool CSecondaryTargetEffect::BindSecondaryTargetEffect()
{
	if (!m_looked)
	{
		m_looked = true;
		// The lookup answers the library's fallback effect for a checksum it lacks: that one is not ours to mark.
		CEffect* found = m_effects.FindEffectByChecksum(kSecondaryTargetEffect);
		const sTechnique* technique =
		    found != nullptr && found->GetNameChecksum() == kSecondaryTargetEffect ? found->GetTechnique(0) : nullptr;
		if (technique == nullptr || technique->passCount == 0)
		{
			Core::LogOnce(Core::LogChannel::Zub, "secondary-target effect", Core::LogLevel::Warning,
			              "node lists: the material library has no effect 0x%08x to draw the secondary-target pass "
			              "with: list %d is not drawn",
			              kSecondaryTargetEffect, kSecondaryTargetList);
			return false;
		}
		found->flags |= kEffectSecondaryTarget;
		m_effect = found;
	}
	if (m_effect == nullptr)
		return false;
	// No material is bound for the list's meshes: the next material binding after the pass must be whole.
	m_passes.SetLastBoundMaterial(nullptr);
	m_passes.BindTechnique(*m_effect->GetTechnique(0), 0);
	return true;
}

void CSecondaryTargetEffect::ResolveEffects(IEffectLibrary&)
{
	m_effect = nullptr;
	m_looked = false;
}

} // namespace Vyn
