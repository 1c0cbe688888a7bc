#include "objects/system/object_system.h"

#include "core/log_once.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/distance_cull.h"
#include "objects/composite/instance_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_array.h"

namespace Obj
{

CObjectSystem::CObjectSystem(const SObjectServices& services)
    : m_services(services), m_compositePositions(*this), m_nodeFunctions(*this), m_compositeFunctions(*this),
      m_instanceFunctions(*this), m_trackerFunctions(*this), m_cameraFunctions(*this), m_lightFunctions(*this),
      m_passFunctions(m_schedule), m_stateFunctions(m_states)
{
	// The processor types built above the schedule's floor.
	m_schedule.processors.AddProcessorType(kProcessorSourceRelativeDistanceCull,
	                                       &CProcessorSourceRelativeDistanceCull::Make);
}

CObjectSystem::CObjectSystem(const SObjectServices& services, CTracker& tracker) : CObjectSystem(services)
{
	m_tracker = &tracker;
	m_trackerIsProcessWide = false;
}

CObjectSystem::~CObjectSystem()
{
	ReleaseInstances();
	ReleaseCompositeObjects();
	ReleaseNodeArrays();
	ReleaseTracker();
}

CTracker* CObjectSystem::CreateTracker()
{
	if (m_tracker == nullptr)
		m_tracker = CTracker::Create(true);
	return m_tracker;
}

bool CObjectSystem::ReleaseTracker()
{
	if (m_tracker == nullptr || !m_trackerIsProcessWide)
		return false;
	m_tracker = nullptr;
	return CTracker::Release();
}

CTracker* CObjectSystem::RequireTracker(const char* function) const
{
	if (m_tracker == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the object tracker", function);
	return m_tracker;
}

CObject* CObjectSystem::FindObject(uint32_t id) const
{
	return m_tracker != nullptr ? m_tracker->GetObject(id) : nullptr;
}

NodeAr::CNodeArrayManager* CObjectSystem::CreateNodeArrays()
{
	if (m_nodeArrays == nullptr)
		m_nodeArrays = NodeAr::CNodeArrayManager::Create(true);
	return m_nodeArrays;
}

bool CObjectSystem::ReleaseNodeArrays()
{
	if (m_nodeArrays == nullptr)
		return false;
	m_nodeArrays = nullptr;
	return NodeAr::CNodeArrayManager::Release();
}

CCompositeObjectInstanceManager* CObjectSystem::CreateInstances()
{
	if (m_instances == nullptr)
		m_instances = CCompositeObjectInstanceManager::Create(true);
	return m_instances;
}

bool CObjectSystem::ReleaseInstances()
{
	if (m_instances == nullptr)
		return false;
	m_instances = nullptr;
	return CCompositeObjectInstanceManager::Release();
}

CCompositeObjectManager* CObjectSystem::CreateCompositeObjects()
{
	if (m_compositeObjects != nullptr)
		return m_compositeObjects;
	m_compositeObjects =
	    CCompositeObjectManager::Create(true, m_services, static_cast<ITracker*>(m_tracker), &m_schedule);
	if (m_compositeObjects != nullptr && m_tracker != nullptr)
		m_tracker->SetObjectPositions(&m_compositePositions);
	return m_compositeObjects;
}

bool CObjectSystem::ReleaseCompositeObjects()
{
	if (m_compositeObjects == nullptr)
		return false;
	m_compositeObjects = nullptr;
	if (m_tracker != nullptr)
		m_tracker->SetObjectPositions(nullptr);
	return CCompositeObjectManager::Release();
}

CCompositeObjectManager* CObjectSystem::RequireCompositeObjects(const char* function) const
{
	if (m_compositeObjects == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the composite-object manager",
		                     function);
	return m_compositeObjects;
}

} // namespace Obj
