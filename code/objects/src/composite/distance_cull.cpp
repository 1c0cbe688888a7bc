/*
 * Suspends objects that are far from the camera and resumes them when it comes near. A sorter
 * holds the objects by x and z, and the culling list holds those not suspended from here. Before
 * an update the listed objects and the camera are moved in the sorter, a range query stamps what
 * lies near, and listed objects without the new stamp are suspended and dropped from the list.
 * They stay in the sorter, where a later query finds them again.
 */
#include "objects/composite/distance_cull.h"

#include <algorithm>

#include "core/log.h"
#include "core/mem_manager.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/pass_schedule.h"
#include "objects/model/view_services.h"

namespace Obj
{

namespace
{

// Objects other than composite ones have no position: they stay at the origin.
Mth::Vector PositionOf(CObject* object)
{
	if (const auto* composite = dynamic_cast<const CCompositeObject*>(object))
		return composite->GetPos();
	return Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
}

uint32_t DescriptionKeyOf(CObject* object)
{
	if (const auto* composite = dynamic_cast<const CCompositeObject*>(object))
		return composite->GetDescriptionKey();
	return kDefaultDescriptionKey;
}

// The passes of the schedule the object is kept in: its composite-object manager's; null when it has none.
CPassMgr* PassesOf(CObject* object)
{
	if (const auto* composite = dynamic_cast<const CCompositeObject*>(object))
	{
		CObjectSchedule* schedule = composite->GetSchedule();
		return schedule != nullptr ? &schedule->passes : nullptr;
	}
	auto* manager = dynamic_cast<CCompositeObjectManager*>(object->GetManager());
	return manager != nullptr ? &manager->Schedule().passes : nullptr;
}

CObject* ObjectOf(const CProcessor::ControllerHandle& controller)
{
	return controller ? controller->object.GetAs<CObject>() : nullptr;
}

} // namespace

CProcessorSourceRelativeDistanceCull::CProcessorSourceRelativeDistanceCull(uint32_t name, IViewServices& view)
    : CProcessor(name), m_view(view)
{
	m_cullingList.reserve(kMaxEntries);
	// The camera has its own entry with an empty handle, and the query in PreUpdate skips it by
	// that.
	m_sorter.Insert(&kSourceKey, ControllerHandle(), 0.0f, 0.0f);
}

CProcessorMgr::ProcessorMaker CProcessorSourceRelativeDistanceCull::Maker(IViewServices& view)
{
	// The maker keeps a reference to the view services, which must outlive it and the processors
	// it makes. A failed allocation gives null.
	return [&view](uint32_t name) -> CProcessor*
	{ return new (std::nothrow) CProcessorSourceRelativeDistanceCull(name, view); };
}

// Level object types are taken as they are. Other objects must be composite and have a suspend
// component whose two distances do not exceed kMaxSuspendDistance and which does not forbid
// suspending.
bool CProcessorSourceRelativeDistanceCull::Accepts(CObject& object)
{
	if (std::find(std::begin(kLevelObjectTypes), std::end(kLevelObjectTypes), object.GetType()) !=
	    std::end(kLevelObjectTypes))
		return true;
	auto* composite = dynamic_cast<CCompositeObject*>(&object);
	if (composite == nullptr)
		return false;
	const auto* settings = dynamic_cast<const ISuspendSettings*>(composite->GetComponent(kSuspendComponentType));
	return settings != nullptr && settings->GetSuspendDistance() <= kMaxSuspendDistance &&
	       settings->GetFirstLodDistance() <= kMaxSuspendDistance && !settings->IsNeverSuspend();
}

void CProcessorSourceRelativeDistanceCull::NoteFull()
{
	if (m_notedFull)
		return;
	m_notedFull = true;
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
	          "distance culling %08X: it holds %u objects already; further objects are never culled", GetName(),
	          kMaxEntries);
}

CProcessor::ControllerHandle CProcessorSourceRelativeDistanceCull::AddObject(const uint32_t* id, CObject* object)
{
	if (object == nullptr || !Accepts(*object))
		return {};
	ControllerHandle controller = CProcessor::AddObject(id, object);
	if (!controller)
		return {};
	// An object already taken (asked twice) keeps its one entry.
	if (m_sorter.Find(id) != nullptr)
		return controller;
	// When the list is full, the object still gets its controller. Without a sorter entry and a
	// place on the list, PreUpdate does not reach it.
	if (m_cullingList.size() >= kMaxEntries)
	{
		NoteFull();
		return controller;
	}
	const Mth::Vector pos = PositionOf(object);
	{
		Mem::ScopedContext context;
		if (m_sorter.Insert(id, controller, pos[Mth::X], pos[Mth::Z]) == nullptr)
		{
			NoteFull();
			return controller;
		}
	}
	// The current stamp says "already listed", so InRange neither lists the object a second time
	// nor resumes it.
	controller->stamp = m_frameStamp;
	m_cullingList.push_back(controller);
	return controller;
}

void CProcessorSourceRelativeDistanceCull::RemoveObject(const uint32_t* id)
{
	const ControllerHandle controller = FindController(id);
	if (!controller)
		return;
	// A suspended object has left the list but not the sorter, so it may well be missing here.
	auto found = std::find(m_cullingList.begin(), m_cullingList.end(), controller);
	if (found != m_cullingList.end())
		m_cullingList.erase(found);
	m_sorter.Remove(id);
	CProcessor::RemoveObject(id);
}

void CProcessorSourceRelativeDistanceCull::ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, CObject* object)
{
	// The handle is fetched while the old id still finds it; the sorter needs it again below.
	ControllerHandle controller = FindController(oldID);
	if (!controller)
		return;
	CProcessor::ChangeObjectID(oldID, newID, object);
	if (m_sorter.Find(oldID) == nullptr)
		return;
	// The entry is moved to the new id by removing and inserting it at the object's present
	// position. The culling list holds handles, not ids, and needs no change.
	m_sorter.Remove(oldID);
	const Mth::Vector pos = PositionOf(object);
	Mem::ScopedContext context;
	m_sorter.Insert(newID, controller, pos[Mth::X], pos[Mth::Z]);
}

void CProcessorSourceRelativeDistanceCull::InRange(const ControllerHandle& controller)
{
	// Stamps of listed objects equal m_frameStamp. Say it is 8: an object in range gets 9, matches
	// once PreUpdate raises the counter to 9, and stays. One out of range keeps 8, is suspended
	// and leaves the list. If it comes into range when the counter is 20, its 8 differs from 20,
	// so it is listed and resumed again.
	if (controller->stamp != m_frameStamp)
	{
		if (m_cullingList.size() < kMaxEntries)
			m_cullingList.push_back(controller);
		if (CObject* object = ObjectOf(controller); object != nullptr && PassesOf(object) != nullptr)
			PassesOf(object)->ResumeObject(object, DescriptionKeyOf(object));
	}
	controller->stamp = m_frameStamp + 1;
}

void CProcessorSourceRelativeDistanceCull::PreUpdate()
{
	IViewServices& view = m_view;
	if (!view.IsAvailable())
		return;
	// With more than one player the whole step is left out. List and stamps stay as they were, so
	// culling can pick up from there later.
	if (view.GetNumPlayers() > 1)
		return;
	// Only listed objects are moved. A suspended one keeps the sorter position it had when it left
	// the list.
	for (const ControllerHandle& controller : m_cullingList)
	{
		CObject* object = ObjectOf(controller);
		if (object == nullptr)
			continue;
		const uint32_t id = object->GetId();
		const Mth::Vector pos = PositionOf(object);
		m_sorter.Move(&id, pos[Mth::X], pos[Mth::Z]);
	}
	if (Mth::Vector camera; view.GetCurrentCameraPosition(&camera))
	{
		m_sorter.Move(&kSourceKey, camera[Mth::X], camera[Mth::Z]);
		// The steps may append to the culling list, never remove from the sorter.
		m_sorter.Query(0.0f, kCullRange, &kSourceKey,
		               [this](Sorter::CAxisNode& node)
		               {
			               if (node.value)
				               InRange(node.value);
		               });
	}
	// Raised after the query, so that the "plus one" stamps set in InRange now equal the counter.
	++m_frameStamp;
	std::vector<ControllerHandle> kept;
	kept.reserve(m_cullingList.size());
	for (ControllerHandle& controller : m_cullingList)
	{
		CObject* object = ObjectOf(controller);
		// A handle whose object is gone drops off the list here.
		if (object == nullptr)
			continue;
		if (controller->stamp != m_frameStamp)
		{
			if (object->GetId() != 0)
			{
				if (CPassMgr* passes = PassesOf(object))
					passes->SuspendObject(object, DescriptionKeyOf(object));
				continue;
			}
			// Never culled: it stays listed, so its stamp must say so (else a later in-range step lists it twice).
			controller->stamp = m_frameStamp;
		}
		kept.push_back(std::move(controller));
	}
	m_cullingList = std::move(kept);
}

} // namespace Obj
