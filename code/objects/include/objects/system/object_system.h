// The object system: the one owner of the object library's managers and of the script-function families that work
// on them, made by the program's entry with the services it uses from elsewhere (object_services.h).
//
// It makes and owns the object library's managers when the entry asks for them: the object tracker, the
// composite-object manager (made with the system's services, tracker and the other managers), the composite-object
// instance manager and the node-array manager, and it is handed the node-array parser and the proximity manager that
// the entry keeps across passes. It hands them to the code that works on them: its script families reach them through
// the system, and objects and their components through the set of managers (object_managers.h) that the system keeps
// up to date and gives to its composite-object manager. It owns the update schedule (pass_schedule.h) that its script
// functions fill and its composite-object manager keeps objects in, and the registry of the state descriptions that
// scripts declare (state_registry.h), and the terrain-type table (terrain_types.h) that the guitar module builds. What
// it still holds goes with it. A system made with a tracker of the caller's (a test's) works with that one and makes
// none. While it holds the composite-object manager, the tracker's broadcasts within a radius measure from where
// composite objects stand. Families whose functions need the system hold a reference to it; the entry registers each
// family's rows with the family as owner and unbinds them before the system goes.
//
// Main thread only.
#pragma once

#include <memory>

#include "objects/level/terrain_types.h"
#include "objects/model/object_managers.h"
#include "objects/model/object_services.h"
#include "objects/model/pass_schedule.h"
#include "objects/model/pass_script_functions.h"
#include "objects/model/state_registry.h"
#include "objects/model/state_script_functions.h"
#include "objects/nodes/node_array.h"
#include "objects/system/camera_script_functions.h"
#include "objects/system/composite_positions.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/instance_script_functions.h"
#include "objects/system/level_node_functions.h"
#include "objects/system/light_script_functions.h"
#include "objects/system/node_script_functions.h"
#include "objects/system/tracker_script_functions.h"

namespace Obj
{

class CObject;
class CCompositeObjectManager;
class CCompositeObjectInstanceManager;
class CProximManager;
class CSuspendManager;
class CTracker;

class CObjectSystem
{
public:
	explicit CObjectSystem(const SObjectServices& services);
	// Works with `tracker`, which must outlive the system.
	CObjectSystem(const SObjectServices& services, CTracker& tracker);
	// Drops every manager it still holds.
	~CObjectSystem();
	CObjectSystem(const CObjectSystem&) = delete;
	CObjectSystem& operator=(const CObjectSystem&) = delete;

	const SObjectServices& Services() const { return m_services; }

	// ---- The tracker: its own (made when absent), or the caller's that the system was made with; null when there is
	// no memory for it. A second call answers the one it holds.
	CTracker* CreateTracker();
	// Drops its own tracker; false when it had none.
	bool ReleaseTracker();
	// The tracker it works with, or null.
	CTracker* Tracker() const { return m_tracker; }
	// The tracker it works with; null, said once for `function`, when there is none.
	CTracker* RequireTracker(const char* function) const;
	// The tracker's object for an identifier or alias; null when none (or no tracker).
	CObject* FindObject(uint32_t id) const;

	// ---- Node arrays; null when there is no memory for the manager.
	NodeAr::CNodeArrayManager* CreateNodeArrays();
	bool ReleaseNodeArrays();
	// The node-array manager it holds, or null.
	NodeAr::CNodeArrayManager* NodeArrays() const { return m_nodeArrays.get(); }
	// The node-array parser its node family parses with and whose node flags it changes: the caller's (the entry's,
	// which outlives the system), or null for none. The parser and the node-array manager are handed each other
	// while both are there.
	void UseNodeParser(NodeAr::CNodeArrayParser* parser);
	NodeAr::CNodeArrayParser* NodeParser() const { return m_managers.nodeParser; }
	// The proximity manager its objects' proximity triggers reach: the caller's (the entry's, which outlives the
	// system), or null for none.
	void UseProximity(CProximManager* proximity) { m_managers.proximity = proximity; }
	CProximManager* Proximity() const { return m_managers.proximity; }
	// The managers as its objects reach them.
	const SObjectManagers& Managers() const { return m_managers; }

	// ---- Composite-object instances (the pools stay empty until a script initialises them)
	CCompositeObjectInstanceManager* CreateInstances();
	bool ReleaseInstances();
	// The instance manager it holds, or null.
	CCompositeObjectInstanceManager* Instances() const { return m_instances.get(); }

	// ---- Composite objects
	// Makes the manager and, when there is a tracker, gives it the objects' positions. Null when there is no memory
	// for it. A second call answers the manager it holds.
	CCompositeObjectManager* CreateCompositeObjects();
	// Drops it; false when it held none.
	bool ReleaseCompositeObjects();
	// The manager it holds, or null.
	CCompositeObjectManager* CompositeObjects() const { return m_compositeObjects.get(); }
	// The walk over the composite objects' suspend components, made and dropped with their manager; its owner adds
	// its task to the frame's stack.
	CSuspendManager* SuspendManager() const { return m_suspendManager.get(); }
	// The manager it holds; null, said once for `function`, when it holds none.
	CCompositeObjectManager* RequireCompositeObjects(const char* function) const;

	// ---- The update schedule and the state descriptions
	CObjectSchedule& Schedule() { return m_schedule; }
	fsm::CStateRegistry& States() { return m_states; }
	// The terrain types; also the owner of their script function.
	CTerrainTypeTable& TerrainTypes() { return m_terrainTypes; }

	// ---- Scripts
	CPassScriptFunctions& PassFunctions() { return m_passFunctions; }
	fsm::CStateScriptFunctions& StateFunctions() { return m_stateFunctions; }
	NodeAr::CNodeScriptFunctions& NodeFunctions() { return m_nodeFunctions; }
	CCompositeScriptFunctions& CompositeFunctions() { return m_compositeFunctions; }
	CInstanceScriptFunctions& InstanceFunctions() { return m_instanceFunctions; }
	CTrackerScriptFunctions& TrackerFunctions() { return m_trackerFunctions; }
	CCameraScriptFunctions& CameraFunctions() { return m_cameraFunctions; }
	CLightScriptFunctions& LightFunctions() { return m_lightFunctions; }

private:
	// After a node array goes, the lights and light groups its nodes made go too (the lights' KillLevelLights).
	class CLevelLightCleanUp final : public NodeAr::INodeArrayRemovals
	{
	public:
		explicit CLevelLightCleanUp(CObjectSystem& system) : m_system(system) {}
		void NodeArrayRemoved(uint32_t name) override;

	private:
		CObjectSystem& m_system;
	};

	SObjectServices m_services;
	CLevelLightCleanUp m_levelLightCleanUp{*this};
	// Before the managers that keep objects in it.
	CObjectSchedule m_schedule;
	fsm::CStateRegistry m_states;
	CTerrainTypeTable m_terrainTypes;
	CTracker* m_tracker = nullptr;
	// Null when the tracker is the caller's.
	std::unique_ptr<CTracker> m_ownTracker;
	SObjectManagers m_managers;
	std::unique_ptr<NodeAr::CNodeArrayManager> m_nodeArrays;
	std::unique_ptr<CCompositeObjectInstanceManager> m_instances;
	std::unique_ptr<CCompositeObjectManager> m_compositeObjects;
	std::unique_ptr<CSuspendManager> m_suspendManager;
	CCompositeObjectPositions m_compositePositions;
	NodeAr::CNodeScriptFunctions m_nodeFunctions;
	CCompositeScriptFunctions m_compositeFunctions;
	CInstanceScriptFunctions m_instanceFunctions;
	CTrackerScriptFunctions m_trackerFunctions;
	CCameraScriptFunctions m_cameraFunctions;
	CLightScriptFunctions m_lightFunctions;
	CPassScriptFunctions m_passFunctions;
	fsm::CStateScriptFunctions m_stateFunctions;
};

// The level node commands' objects (level_node_functions.h) over the slot that holds the pass's object system: none
// while the slot is empty. The slot outlives this object.
class CSystemLevelNodeObjects final : public ILevelNodeObjects
{
public:
	explicit CSystemLevelNodeObjects(const std::unique_ptr<CObjectSystem>& system) : m_system(system) {}

	CObject* FindObject(uint32_t id) const override { return m_system != nullptr ? m_system->FindObject(id) : nullptr; }
	NodeAr::CNodeArrayParser* NodeParser() const override
	{
		return m_system != nullptr ? m_system->NodeParser() : nullptr;
	}
	CCompositeObjectManager* CompositeObjects() const override
	{
		return m_system != nullptr ? m_system->CompositeObjects() : nullptr;
	}
	NodeAr::CNodeArrayManager* NodeArrays() const override
	{
		return m_system != nullptr ? m_system->NodeArrays() : nullptr;
	}

private:
	const std::unique_ptr<CObjectSystem>& m_system;
};

} // namespace Obj
