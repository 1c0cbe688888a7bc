// What the flexible particle systems reach in the game (render/particles/particle_flexible.h): their owners are the
// objects of the pass's object system, their wind is the weather's, their spheres go into the engine's BVS, their
// update and collision scripts run on their owner objects, and the camera that thins their particle counts is the
// viewports' current one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/model/view_services.h"
#include "render/core/engine_services.h"
#include "render/particles/particle_flexible.h"

namespace Vyn
{
class CEngine;
class CWeather;
} // namespace Vyn

namespace Obj
{

class CObjectSystem;

struct SParticleWorldServices
{
	// The slot of the pass's object system (null between passes): owners are its objects and scripts run on them.
	const std::unique_ptr<CObjectSystem>& objects;
	// The slot of the engine: the systems' spheres go into its BVS while it stands.
	const std::unique_ptr<Vyn::CEngine>& engine;
	Vyn::CWeather& weather;
	// The current camera.
	IViewServices& view;
	// The viewports, counted: with more than one active the particle counts are not thinned.
	const Vyn::IEngineViewports& viewports;
};

class CObjectParticleWorld final : public Vyn::IParticleWorld
{
public:
	explicit CObjectParticleWorld(const SParticleWorldServices& services) : m_services(services) {}

	// An owner exists while the object system finds its object (none exists without a system).
	bool OwnerExists(uint32_t id) override;
	Mth::Vector GlobalWind() override;
	bool FindWindSource(const Mth::Vector& centre, float radius, Vyn::SParticleWindSource& source) override;
	Mth::Vector WindForce(const Vyn::SParticleWindSource& source, const Mth::Vector& at) override;
	// Runs the script (or script function) to its end, on the object of that id when it is found, else on none.
	void RunScript(uint32_t script, Script::CStruct* params, uint32_t object) override;
	bool CurrentCamera(Mth::Vector& position) override { return m_services.view.GetCurrentCameraPosition(&position); }
	uint32_t ActiveViewports() override { return m_services.viewports.GetNumActiveViewports(); }
	void EnterBvs(Vyn::IBvsSphere& system, int32_t& id) override;
	void LeaveBvs(Vyn::IBvsSphere& system, int32_t& id) override;

private:
	SParticleWorldServices m_services;
};

} // namespace Obj
