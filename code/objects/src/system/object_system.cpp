/*
 * Creates, links and tears down the object managers: tracker, node arrays, composite objects and
 * instances. Each is built on demand by a Create call that returns the existing one if there is
 * one, and null if allocation fails. m_managers holds plain pointers that mirror some of the owned
 * managers, so creation and release must keep the two in step. Managers receive each other's
 * pointers as they are at creation, which makes the order tracker, composite objects, instances
 * matter.
 */
#include "objects/system/object_system.h"

#include <new>

#include "core/log_once.h"
#include "objects/components/suspend_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/distance_cull.h"
#include "objects/composite/instance_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_parser.h"

namespace Obj
{

CObjectSystem::CObjectSystem(const SObjectServices& services)
    : m_services(services), m_compositePositions(*this), m_nodeFunctions(*this), m_compositeFunctions(*this),
      m_instanceFunctions(*this), m_trackerFunctions(*this), m_cameraFunctions(*this), m_lightFunctions(*this),
      m_passFunctions(m_schedule), m_stateFunctions(m_states)
{
	// The processor types built above the schedule's floor.
	m_schedule.processors.AddProcessorType(kProcessorSourceRelativeDistanceCull,
	                                       CProcessorSourceRelativeDistanceCull::Maker(m_services.view));
}

// Borrows the tracker: m_ownTracker stays empty, so ReleaseTracker returns false and never deletes
// it.
CObjectSystem::CObjectSystem(const SObjectServices& services, CTracker& tracker) : CObjectSystem(services)
{
	m_tracker = &tracker;
}

CObjectSystem::~CObjectSystem()
{
	// Users go before what they use: instances were given the composite manager, and releasing the
	// composite objects still calls into the tracker, which therefore goes last.
	ReleaseInstances();
	ReleaseCompositeObjects();
	ReleaseNodeArrays();
	ReleaseTracker();
}

CTracker* CObjectSystem::CreateTracker()
{
	if (m_tracker == nullptr)
	{
		m_ownTracker.reset(new (std::nothrow) CTracker());
		m_tracker = m_ownTracker.get();
	}
	return m_tracker;
}

bool CObjectSystem::ReleaseTracker()
{
	if (m_ownTracker == nullptr)
		return false;
	m_tracker = nullptr;
	m_ownTracker.reset();
	return true;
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
	{
		m_nodeArrays.reset(new (std::nothrow) NodeAr::CNodeArrayManager());
		m_managers.nodeArrays = m_nodeArrays.get();
		if (m_nodeArrays != nullptr)
			m_nodeArrays->UseRemovals(&m_levelLightCleanUp);
		// Runs again with the same parser to link one that was attached before the arrays existed.
		UseNodeParser(m_managers.nodeParser);
	}
	return m_nodeArrays.get();
}

void CObjectSystem::CLevelLightCleanUp::NodeArrayRemoved(uint32_t)
{
	const NodeAr::CNodeArrayManager* arrays = m_system.m_nodeArrays.get();
	m_system.m_services.dynamicLights.KillLevelLights(
	    [arrays](uint32_t node)
	    {
		    int slot = 0;
		    int index = 0;
		    // Tells whether the light's node is still found in some array; slot and index are
		    // required outputs and are discarded.
		    return arrays != nullptr && arrays->FindNodeIndex(node, &slot, &index);
	    });
}

bool CObjectSystem::ReleaseNodeArrays()
{
	if (m_nodeArrays == nullptr)
		return false;
	// Unlinks the parser only if it points at these arrays. It stays in m_managers, so a later
	// CreateNodeArrays links it again.
	if (m_managers.nodeParser != nullptr && m_managers.nodeParser->NodeArrays() == m_nodeArrays.get())
		m_managers.nodeParser->UseNodeArrays(nullptr);
	m_managers.nodeArrays = nullptr;
	m_nodeArrays.reset();
	return true;
}

void CObjectSystem::UseNodeParser(NodeAr::CNodeArrayParser* parser)
{
	NodeAr::CNodeArrayParser* previous = m_managers.nodeParser;
	// The outgoing parser is detached only if it differs from the new one and still uses this
	// system's arrays.
	if (previous != nullptr && previous != parser && m_nodeArrays != nullptr &&
	    previous->NodeArrays() == m_nodeArrays.get())
		previous->UseNodeArrays(nullptr);
	m_managers.nodeParser = parser;
	if (m_nodeArrays == nullptr)
		return;
	m_nodeArrays->UseParser(parser);
	if (parser != nullptr)
		parser->UseNodeArrays(m_nodeArrays.get());
}

CCompositeObjectInstanceManager* CObjectSystem::CreateInstances()
{
	if (m_instances == nullptr)
	{
		// Captures the composite manager as it is now, possibly null; creating that manager later
		// does not update this one.
		m_instances.reset(new (std::nothrow) CCompositeObjectInstanceManager(m_compositeObjects.get()));
		m_managers.instances = m_instances.get();
	}
	return m_instances.get();
}

bool CObjectSystem::ReleaseInstances()
{
	if (m_instances == nullptr)
		return false;
	m_managers.instances = nullptr;
	m_instances.reset();
	return true;
}

CCompositeObjectManager* CObjectSystem::CreateCompositeObjects()
{
	if (m_compositeObjects != nullptr)
		return m_compositeObjects.get();
	// The tracker pointer is likewise fixed here, so CreateTracker has to come first.
	m_compositeObjects.reset(new (std::nothrow) CCompositeObjectManager(m_services, static_cast<ITracker*>(m_tracker),
	                                                                    &m_schedule, &m_managers));
	if (m_compositeObjects != nullptr && m_tracker != nullptr)
		m_tracker->SetObjectPositions(&m_compositePositions);
	if (m_compositeObjects != nullptr)
		m_suspendManager.reset(new (std::nothrow) CSuspendManager(*m_compositeObjects));
	return m_compositeObjects.get();
}

bool CObjectSystem::ReleaseCompositeObjects()
{
	if (m_compositeObjects == nullptr)
		return false;
	if (m_tracker != nullptr)
		m_tracker->SetObjectPositions(nullptr);
	// The suspend manager refers to the composite manager and must be destroyed before it.
	m_suspendManager.reset();
	m_compositeObjects.reset();
	return true;
}

CCompositeObjectManager* CObjectSystem::RequireCompositeObjects(const char* function) const
{
	if (m_compositeObjects == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the composite-object manager",
		                     function);
	return m_compositeObjects.get();
}

} // namespace Obj
