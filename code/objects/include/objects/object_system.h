// The object system: the one owner of the object library's managers and of the script-function families that work
// on them, made by the program's entry with the services it uses from elsewhere (object_services.h).
//
// It takes and gives back its references to the process-wide managers when the entry asks for them: the object
// tracker, the composite-object manager (made with the system's services), the composite-object instance manager
// and the node-array manager. The game, sound and scripts reach these too, through their Instance(); the system
// holds at most one reference to each and gives back what it still holds when it goes. While it holds the
// composite-object manager, the tracker's broadcasts within a radius measure from where composite objects stand.
// Families whose functions need the system hold a reference to it; the entry registers each family's rows with the
// family as owner and unbinds them before the system goes.
//
// Main thread only.
#pragma once

#include "objects/composite/composite_positions.h"
#include "objects/composite/composite_script_functions.h"
#include "objects/composite/instance_script_functions.h"
#include "objects/model/tracker_script_functions.h"
#include "objects/nodes/node_script_functions.h"
#include "objects/object_services.h"

namespace NodeAr
{
class CNodeArrayManager;
}

namespace Obj
{

class CCompositeObjectManager;
class CCompositeObjectInstanceManager;
class CTracker;

class CObjectSystem
{
public:
	explicit CObjectSystem(const SObjectServices& services);
	// Gives back every reference it still holds.
	~CObjectSystem();
	CObjectSystem(const CObjectSystem&) = delete;
	CObjectSystem& operator=(const CObjectSystem&) = delete;

	const SObjectServices& Services() const { return m_services; }

	// ---- The tracker (made installed); null when there is no memory for it. A second call answers the one it holds.
	CTracker* CreateTracker();
	// False when it held none.
	bool ReleaseTracker();

	// ---- Node arrays; null when there is no memory for the manager.
	NodeAr::CNodeArrayManager* CreateNodeArrays();
	bool ReleaseNodeArrays();

	// ---- Composite-object instances (the pools stay empty until a script initialises them)
	CCompositeObjectInstanceManager* CreateInstances();
	bool ReleaseInstances();
	// The instance manager it holds, or null.
	CCompositeObjectInstanceManager* Instances() const { return m_instances; }

	// ---- Composite objects
	// Makes (or takes a reference to) the process-wide manager and, when there is a tracker, gives it the objects'
	// positions. Null when there is no memory for it. A second call answers the manager it holds.
	CCompositeObjectManager* CreateCompositeObjects();
	// Gives the reference back; false when it held none.
	bool ReleaseCompositeObjects();
	// The manager it holds, or null.
	CCompositeObjectManager* CompositeObjects() const { return m_compositeObjects; }
	// The manager it holds; null, said once for `function`, when it holds none.
	CCompositeObjectManager* RequireCompositeObjects(const char* function) const;

	// ---- Scripts
	NodeAr::CNodeScriptFunctions& NodeFunctions() { return m_nodeFunctions; }
	CCompositeScriptFunctions& CompositeFunctions() { return m_compositeFunctions; }
	CInstanceScriptFunctions& InstanceFunctions() { return m_instanceFunctions; }
	CTrackerScriptFunctions& TrackerFunctions() { return m_trackerFunctions; }

private:
	SObjectServices m_services;
	CTracker* m_tracker = nullptr;
	NodeAr::CNodeArrayManager* m_nodeArrays = nullptr;
	CCompositeObjectInstanceManager* m_instances = nullptr;
	CCompositeObjectManager* m_compositeObjects = nullptr;
	CCompositeObjectPositions m_compositePositions;
	NodeAr::CNodeScriptFunctions m_nodeFunctions;
	CCompositeScriptFunctions m_compositeFunctions;
	CInstanceScriptFunctions m_instanceFunctions;
	CTrackerScriptFunctions m_trackerFunctions;
};

} // namespace Obj
