// The engine's BVS registration: the wrappers through which render instances, occluder quads, scene geometries and
// particle systems enter and leave the BVS the engine owns.
#include <new>

#include "core/log_once.h"
#include "render/scene/engine.h"

namespace Vyn
{

namespace EngineBvsDetail
{
namespace
{

// Bits tested in the caller's instance flags; InstanceBvsFlags translates them into the BVS's own
// flag values.
constexpr uint32_t kInstanceRootCell = 0x800;
constexpr uint32_t kInstanceSecondaryViews = 0x8;

// The root cell bit counts only when adding is true. For example, flags 0x808 on a marked instance
// give root cell, caller 40, secondary views and report flagged when adding, but only the last two
// when not.
uint8_t InstanceBvsFlags(uint32_t instanceFlags, bool marked, bool adding)
{
	uint8_t flags = 0;
	if (adding && (instanceFlags & kInstanceRootCell) != 0)
		flags |= kBvsFlagRootCell | kBvsFlagCaller40;
	if ((instanceFlags & kInstanceSecondaryViews) != 0)
		flags |= kBvsFlagSecondaryViews;
	if (marked)
		flags |= kBvsFlagReportFlagged;
	return flags;
}

} // namespace
} // namespace EngineBvsDetail

// Both objects are built in locals and stored only after everything succeeded, so a failure leaves
// the members null and the call can be repeated. Once the BVS exists, further calls return true
// and change nothing.
bool CEngine::sBvsInit()
{
	if (m_bvs != nullptr)
		return true;
	std::unique_ptr<CBvs> bvs(new (std::nothrow) CBvs());
	if (bvs == nullptr || !bvs->Init(CBvs::kEngineSphereNodes, CBvs::kEngineBoxNodes, CBvs::kEngineQuadNodes) ||
	    !bvs->Build(Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f),
	                Mth::Vector(CBvs::kEngineHalfExtent, 0.0f, CBvs::kEngineHalfExtent, 0.0f), CBvs::kEngineLevels))
		return false;
	// The occluders are given the BVS by reference. Moving the unique_ptr below leaves the heap
	// object where it is, so that reference stays good.
	std::unique_ptr<COccluderQuads> occluders(new (std::nothrow) COccluderQuads(*bvs));
	if (occluders == nullptr)
		return false;
	m_bvs = std::move(bvs);
	m_occluders = std::move(occluders);
	return true;
}

// sBvsInit must have succeeded first, since it creates m_occluders.
void CEngine::StartOccluders()
{
	if (m_occluders == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "BVS", "no occluder table is made");
		return;
	}
	m_occluders->InitOccluders(kEngineOccluderQuads);
}

void CEngine::ShutdownOccluders()
{
	if (m_occluders != nullptr)
		m_occluders->ShutdownOccluders();
}

// Guards the calls below that use m_bvs, and logs when it is missing.
bool CEngine::BvsStarted() const
{
	if (m_bvs != nullptr)
		return true;
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "BVS", "nothing is registered");
	return false;
}

// Needs sBvsInit first. Once the queries exist, later calls return true and ignore their
// arguments, so a new memory, globals or box factor has no effect.
bool CEngine::sBvsInitQueries(IBvsFrameMemory& memory, IScriptGlobals& globals, float boxSizeFactor)
{
	if (m_bvsQueries != nullptr)
		return true;
	if (!BvsStarted())
		return false;
	std::unique_ptr<CBvsOcclusion> occlusion(new (std::nothrow) CBvsOcclusion());
	if (occlusion == nullptr)
		return false;
	std::unique_ptr<CBvsFrameQueries> queries(new (std::nothrow) CBvsFrameQueries(
	    {.bvs = *m_bvs, .occlusion = *occlusion, .memory = memory, .globals = globals}, boxSizeFactor));
	if (queries == nullptr)
		return false;
	// Stored together, so m_bvsQueries being set means that its occlusion object is held too.
	m_bvsOcclusion = std::move(occlusion);
	m_bvsQueries = std::move(queries);
	return true;
}

bool CEngine::BvsQueriesMade() const
{
	if (m_bvsQueries != nullptr)
		return true;
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "BVS frame queries",
	                     "no view is queried");
	return false;
}

void CEngine::sBvsReset()
{
	if (BvsQueriesMade())
		m_bvsQueries->ResetSkinnedList();
}

// The list head is not a result itself, so the results start at its next entry. Unlike sBvsReset,
// this stays silent without queries and returns null.
const sBvsListEntry* CEngine::sBvsGetResults() const
{
	return m_bvsQueries != nullptr ? m_bvsQueries->GetSkinnedList().next : nullptr;
}

void CEngine::sBvsQueryFrame(sBvsQuery* const* mainViews, sBvsQuery* const* subViews, uint32_t frameCounter)
{
	if (BvsQueriesMade())
		m_bvsQueries->RunFrameQueries(mainViews, subViews, frameCounter);
}

// Takes the frame number from the frame service, where sBvsQueryFrame gets it from its caller, and
// does nothing, without a log, when no queries exist.
void CEngine::sBvsQueryContexts(std::span<const SRenderContext* const> contexts)
{
	if (m_bvsQueries != nullptr)
		m_bvsQueries->RunContextQueries(contexts, m_services.frames.GetFrameCount());
}

// The caller's id records membership: kBvsNoCell means the object is not in the BVS. An object
// with another id is left alone, which prevents a double insert, so callers must start the id at
// kBvsNoCell.
void CEngine::BvsInsert(void* object, uint8_t type, uint8_t flags, uint16_t value, int32_t& id)
{
	if (id != kBvsNoCell || !BvsStarted())
		return;
	id = m_bvs->Insert(object, type, flags, value);
}

void CEngine::BvsRemove(void* object, int32_t& id)
{
	if (id == kBvsNoCell || !BvsStarted())
		return;
	m_bvs->Remove(object, id);
	// Resetting the id makes a second removal harmless and lets the object be inserted again.
	id = kBvsNoCell;
}

void CEngine::sBvsAddInstance(IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group, int32_t& id)
{
	if (instance.GetMeshCount() == 0)
		return;
	BvsInsert(&instance, kBvsRenderInstance, EngineBvsDetail::InstanceBvsFlags(instanceFlags, marked, true), group, id);
}

// Inserts an instance that is not yet in, provided it has meshes by now; otherwise it refreshes
// the existing entry. In that second case the flags, mark and group are not passed on, so changing
// them takes a remove and an add.
void CEngine::sBvsUpdateInstance(IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group,
                                 int32_t& id)
{
	if (id == kBvsNoCell)
	{
		if (instance.GetMeshCount() != 0)
			BvsInsert(&instance, kBvsRenderInstance, EngineBvsDetail::InstanceBvsFlags(instanceFlags, marked, false),
			          group, id);
		return;
	}
	// The update may return a different id, and later updates and the removal must use that one.
	if (BvsStarted())
		id = m_bvs->Update(&instance, id);
}

void CEngine::sBvsRemoveInstance(IBvsInstance& instance, int32_t& id) { BvsRemove(&instance, id); }

void CEngine::sBvsAddOccluder(IBvsQuad& quad, int32_t& id) { BvsInsert(&quad, kBvsOccluderQuad, 0, kBvsNone, id); }

void CEngine::sBvsRemoveOccluder(IBvsQuad& quad, int32_t& id) { BvsRemove(&quad, id); }

bool CEngine::sBvsAddSceneGeoms(VynXenon::sSceneDrawScene& scene)
{
	if (scene.platform == nullptr || !BvsStarted())
		return false;
	VynXenon::AddSceneGeomsToBvs(*m_bvs, *scene.platform);
	return true;
}

// Acts only on a scene that is in the BVS or waiting to be removed. The state moves to removed
// even when the scene has no platform data.
bool CEngine::sBvsRemoveSceneGeoms(VynXenon::sSceneDrawScene& scene)
{
	if ((scene.bvsState != VynXenon::kSceneBvsWaitingRemove && scene.bvsState != VynXenon::kSceneBvsIn) ||
	    !BvsStarted())
		return false;
	if (scene.platform != nullptr)
		VynXenon::RemoveSceneGeomsFromBvs(*m_bvs, *scene.platform);
	scene.bvsState = VynXenon::kSceneBvsRemoved;
	return true;
}

void CEngine::sBvsAddSceneGeom(VynXenon::ISceneGeom& geom, uint32_t sectorFlags, int32_t& id)
{
	if (geom.GetMeshCount() == 0)
		return;
	const uint8_t flags = (sectorFlags & VynXenon::kSceneRecordSkip) != 0 ? kBvsFlagRootCell : 0;
	// The BVS receives a void pointer, so the cast to IBvsBox fixes which base address is stored.
	// The removal below makes the same cast; with several bases, another one could give a
	// different address.
	BvsInsert(static_cast<IBvsBox*>(&geom), kBvsSceneGeom, flags, kBvsNone, id);
}

void CEngine::sBvsRemoveSceneGeom(VynXenon::ISceneGeom& geom, int32_t& id)
{
	BvsRemove(static_cast<IBvsBox*>(&geom), id);
}

// Differs from sBvsAddParticle only in the type it registers; the matching removals both go
// through BvsRemove, which needs no type.
void CEngine::sBvsAddKind3(IBvsSphere& system, int32_t& id) { BvsInsert(&system, kBvsParticleSystem, 0, kBvsNone, id); }

void CEngine::RemoveFromBVS(IBvsSphere& system, int32_t& id) { BvsRemove(&system, id); }

void CEngine::sBvsAddParticle(IBvsSphere& system, int32_t& id)
{
	BvsInsert(&system, kBvsSplineParticleSystem, 0, kBvsNone, id);
}

void CEngine::sBvsRemoveParticle(IBvsSphere& system, int32_t& id) { BvsRemove(&system, id); }

} // namespace Vyn
