/*
 * Creates and releases the composite-object manager on request, and keeps the tracker's source of
 * object positions in step with it.
 */
#include "objects/object_system.h"

#include "core/log_once.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object_tracker.h"

namespace Obj
{

CObjectSystem::CObjectSystem(const SObjectServices& services) : m_services(services), m_nodeFunctions(*this) {}

CObjectSystem::~CObjectSystem() { ReleaseCompositeObjects(); }

CCompositeObjectManager* CObjectSystem::CreateCompositeObjects()
{
	if (m_compositeObjects != nullptr)
		return m_compositeObjects;
	m_compositeObjects = CCompositeObjectManager::Create(true);
	if (m_compositeObjects != nullptr)
	{
		// Only a tracker that exists at this moment is connected, since a repeat call returns
		// earlier.
		if (CTracker* tracker = CTracker::Instance())
			tracker->SetObjectPositions(&m_compositePositions);
	}
	return m_compositeObjects;
}

bool CObjectSystem::ReleaseCompositeObjects()
{
	if (m_compositeObjects == nullptr)
		return false;
	// The member and the tracker's pointer are cleared before Release, so code running during the
	// teardown reaches neither.
	m_compositeObjects = nullptr;
	if (CTracker* tracker = CTracker::Instance())
		tracker->SetObjectPositions(nullptr);
	return CCompositeObjectManager::Release();
}

CCompositeObjectManager* CObjectSystem::RequireCompositeObjects(const char* function) const
{
	// The result can still be null after the notice, so callers must test it.
	if (m_compositeObjects == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the composite-object manager",
		                     function);
	return m_compositeObjects;
}

} // namespace Obj
