// The spline particle systems' owner.
#include "render/particles/particle_spline_manager.h"

#include <algorithm>
#include <new>

namespace Vyn
{

namespace ParticleSplineManagerDetail
{
// Consecutive systems' stamps lie far apart, so their particle streams do not overlap.
constexpr uint32_t kStampSpacing = 104729u;
} // namespace ParticleSplineManagerDetail

// The returned pointer stays owned by the manager, whose Destroy calls delete it; the caller must
// not.
CNewParticle* CNewParticleManager::CreateSystem(const sSplineParticleParams& params)
{
	std::unique_ptr<CNewParticle> system(new (std::nothrow) CNewParticle());
	if (system == nullptr)
		return nullptr;
	// The count rises even if Initialise then fails, so that stamp is skipped: counts 1 and 2 give
	// 104729 and 209458.
	const uint32_t stamp = ++m_made * ParticleSplineManagerDetail::kStampSpacing;
	if (!system->Initialise(params, stamp))
		return nullptr;
	system->params.colourMultiplier = m_colour;
	// Listed while the unique_ptr still owns the system, so a throwing push_back leaks nothing.
	m_systems.push_back(system.get());
	return system.release();
}

// Compares addresses without reading the system, so a stale pointer may be asked about.
bool CNewParticleManager::Holds(const CNewParticle* system) const
{
	return system != nullptr && std::find(m_systems.begin(), m_systems.end(), system) != m_systems.end();
}

void CNewParticleManager::Destroy(CNewParticle* system)
{
	const auto found = std::find(m_systems.begin(), m_systems.end(), system);
	if (system == nullptr || found == m_systems.end())
		return;
	m_systems.erase(found);
	delete system;
}

void CNewParticleManager::DestroyByGroup(uint32_t group)
{
	// Each match is deleted as its pointer leaves the list, so no dangling entry remains.
	std::erase_if(m_systems,
	              [group](CNewParticle* system)
	              {
		              if (system->params.group != group)
			              return false;
		              delete system;
		              return true;
	              });
}

void CNewParticleManager::DestroyAll()
{
	for (CNewParticle* system : m_systems)
		delete system;
	m_systems.clear();
}

void CNewParticleManager::SetColour(const Mth::Vector& colour)
{
	m_colour = colour;
	for (CNewParticle* system : m_systems)
		system->params.colourMultiplier = colour;
}

} // namespace Vyn
