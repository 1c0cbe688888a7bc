// The flexible particle systems' world over the object system, the weather, the engine and the cameras.
#include "objects/system/particle_world.h"

#include "gel/scripting/vm/script.h"
#include "objects/model/object.h"
#include "objects/system/object_system.h"
#include "render/scene/engine.h"
#include "render/weather/wind.h"

namespace Obj
{

bool CObjectParticleWorld::OwnerExists(uint32_t id)
{
	// Without an object system no owner can be found, so the answer is the same as for an id that
	// no object has.
	return m_services.objects != nullptr && m_services.objects->FindObject(id) != nullptr;
}

Mth::Vector CObjectParticleWorld::GlobalWind() { return m_services.weather.GetTargetWind(); }

bool CObjectParticleWorld::FindWindSource(const Mth::Vector& centre, float radius, Vyn::SParticleWindSource& source)
{
	// The found source is copied into `source`. On a miss `source` keeps its old contents, so the
	// result must be tested before it is used.
	const Vyn::sWindSource* found = m_services.weather.FindSourceNearSphere(centre, radius);
	if (found != nullptr)
		source = *found;
	return found != nullptr;
}

Mth::Vector CObjectParticleWorld::WindForce(const Vyn::SParticleWindSource& source, const Mth::Vector& at)
{
	return source.GetForce(at);
}

void CObjectParticleWorld::RunScript(uint32_t script, Script::CStruct* params, uint32_t object)
{
	// Id 0, no object system and an id that finds nothing all end as a null owner. The script
	// still runs then, just without an object.
	CObject* owner = object != 0 && m_services.objects != nullptr ? m_services.objects->FindObject(object) : nullptr;
	Script::RunScript(script, params, owner);
}

void CObjectParticleWorld::EnterBvs(Vyn::IBvsSphere& system, int32_t& id)
{
	if (m_services.engine == nullptr)
		return;
	// The system is taken out before it is added, so one that enters again gives up its old entry
	// first and does not hold two.
	m_services.engine->RemoveFromBVS(system, id);
	m_services.engine->sBvsAddKind3(system, id);
}

void CObjectParticleWorld::LeaveBvs(Vyn::IBvsSphere& system, int32_t& id)
{
	if (m_services.engine != nullptr)
		m_services.engine->RemoveFromBVS(system, id);
}

} // namespace Obj
