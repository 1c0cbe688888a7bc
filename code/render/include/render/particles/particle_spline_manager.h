// `Vyn::CNewParticleManager`, the owner of the spline particle systems (particle_spline.h).
//
// The manager makes systems from parameter blocks (CreateSystem), keeps them in creation order and deletes them:
// Destroy removes exactly the system given, DestroyByGroup every system of a group, DestroyAll (and Clear, the
// teardown) every one. A system's owner (the particle component) updates it each frame; when a dying system's Update
// answers false the owner hands it back with Destroy. The renderer (particle_render.h) builds the meshes of the
// listed systems, at most kMaxSplineSnapshots a viewport, each viewport.
//
// Each system's particles are seeded from its creation stamp. The stamp is the manager's own count of systems made,
// spread over the seed space, not the wall clock: the same run makes the same particles, so replays and pictures
// repeat. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math.h"
#include "render/particles/particle_spline.h"

namespace Vyn
{

// The most spline systems whose meshes one viewport builds; the rest are not drawn there that frame.
inline constexpr uint32_t kMaxSplineSnapshots = 16;

class CNewParticleManager
{
public:
	CNewParticleManager() = default;
	CNewParticleManager(const CNewParticleManager&) = delete;
	CNewParticleManager& operator=(const CNewParticleManager&) = delete;
	~CNewParticleManager() { Clear(); }

	// A listed system, or null when the parameters make none (fewer than two or more than kMaxSplineKnots knots).
	// The system takes the manager's colour multiplier.
	CNewParticle* CreateSystem(const sSplineParticleParams& params);
	// Deletes the system given (nothing for one the manager does not hold).
	void Destroy(CNewParticle* system);
	void DestroyByGroup(uint32_t group);
	void DestroyAll();
	void Clear() { DestroyAll(); }
	// Every system's colour multiplier (0..1 per channel), and the one later systems take.
	void SetColour(const Mth::Vector& colour);
	const Mth::Vector& GetColour() const { return m_colour; }
	// The engine settings' hooks: a spline system keeps no particles, so there is nothing to refresh or tick.
	void RefreshAll() {}
	void TickAll() {}

	const std::vector<CNewParticle*>& Systems() const { return m_systems; }
	bool Holds(const CNewParticle* system) const;

private:
	std::vector<CNewParticle*> m_systems; // owned
	Mth::Vector m_colour{1.0f, 1.0f, 1.0f, 1.0f};
	uint32_t m_made = 0;
};

} // namespace Vyn
