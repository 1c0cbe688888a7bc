// The entry's steps of objects: the tracker, the script host, the composite-object and instance managers,
// the node arrays with their idle work, and proximity.
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "entry_internal.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/composite_positions.h"
#include "objects/composite/instance_manager.h"
#include "objects/composite/instance_script_functions.h"
#include "objects/model/object_members.h"
#include "objects/model/object_script_host.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_script_functions.h"

namespace App
{

namespace
{

// Scripts reach objects (once a tracker holds some) and their asset contexts through this host.
Obj::CObjectScriptHost sObjectHost;

// Broadcasts within a radius measure from where composite objects stand.
Obj::CCompositeObjectPositions sCompositePositions;

// The engine's idle work: one step of node-array parsing while the parser is busy, else one queued node command.
class CNodeIdleWork final : public IIdleWork
{
public:
	bool IsParserBusy() override
	{
		const NodeAr::CNodeArrayParser* parser = NodeAr::CNodeArrayParser::Instance();
		return parser != nullptr && parser->IsBusy();
	}
	bool ProcessParser() override
	{
		NodeAr::CNodeArrayParser* parser = NodeAr::CNodeArrayParser::Instance();
		return parser == nullptr || parser->ProcessPending();
	}
	bool AreNodeCommandsPending() override { return NodeAr::HasPendingNodeCommands(); }
	bool ProcessNextNodeCommand() override { return NodeAr::ProcessNextNodeCommand(); }
};

CNodeIdleWork sNodeIdleWork;
IIdleWork* sPreviousIdleWork = nullptr;

} // namespace

// First of the object services: objects, scripts and their handler tables find it installed from here on.
bool CreateTracker(EntryContext& context)
{
	return Obj::CTracker::Create(true) != nullptr || FailStep(context, "no memory for the object tracker");
}

bool RegisterObjectMembers(EntryContext& context)
{
	return Obj::RegisterObjectMemberFunctions() || FailStep(context, "no symbol table for the \"Object\" member table");
}

// The manager's flush task runs first each frame (stack 3), its update task after it (stack 1).
bool CreateCompositeObjectManager(EntryContext& context)
{
	Obj::CCompositeObjectManager* manager = Obj::CCompositeObjectManager::Create(true);
	if (manager == nullptr)
		return FailStep(context, "no memory for the composite-object manager");
	if (Obj::CTracker* tracker = Obj::CTracker::Instance())
		tracker->SetObjectPositions(&sCompositePositions);
	if (!Obj::RegisterCompositeObjectMemberFunctions())
		return FailStep(context, "no symbol table for the \"CompositeObject\" member table");
	return (context.tasks->GetStack3().AddTask(manager->GetFlushTask()) &&
	        context.tasks->GetStack1().AddTask(manager->GetUpdateTask())) ||
	       FailStep(context, "the composite-object manager's tasks were refused");
}

bool RegisterAllComponents(EntryContext& context)
{
	const Obj::CCompositeObjectManager* manager = Obj::CCompositeObjectManager::Instance();
	if (manager == nullptr)
		return FailStep(context, "there is no composite-object manager");
	return !manager->Registry().empty() || Obj::RegisterAllComponents() ||
	       FailStep(context, "the component registry refused the component types");
}

// The instance pools stay empty until a script initialises them (InitCOIM).
bool CreateInstanceManager(EntryContext& context)
{
	if (Obj::CCompositeObjectInstanceManager::Create(true) == nullptr)
		return FailStep(context, "no memory for the composite-object instance manager");
	return Obj::RegisterInstanceMemberFunctions() ||
	       FailStep(context, "no symbol table for the instance member functions");
}

bool ReleaseInstanceManager(EntryContext& context)
{
	return Obj::CCompositeObjectInstanceManager::Release() ||
	       FailStep(context, "there was no composite-object instance manager");
}

bool ReleaseCompositeObjectManager(EntryContext& context)
{
	if (Obj::CTracker* tracker = Obj::CTracker::Instance())
		tracker->SetObjectPositions(nullptr);
	return Obj::CCompositeObjectManager::Release() || FailStep(context, "there was no composite-object manager");
}

bool InstallObjectHost(EntryContext& context)
{
	sObjectHost.SetAssetManager(context.assets);
	Script::SetScriptHost(&sObjectHost);
	return true;
}

bool RemoveObjectHost(EntryContext&)
{
	if (Script::GetScriptHost() == &sObjectHost)
		Script::SetScriptHost(nullptr);
	sObjectHost.SetAssetManager(nullptr);
	return true;
}

// The node-array manager, the parser (made once, it lives for the process), the node-array asset's hand-over and
// the idle work that parses and runs node commands.
bool CreateNodeArrayManager(EntryContext& context)
{
	if (NodeAr::CNodeArrayManager::Create(true) == nullptr)
		return FailStep(context, "no memory for the node-array manager");
	if (NodeAr::CNodeArrayParser::Create(true) == nullptr)
		return FailStep(context, "no memory for the node-array parser");
	NodeAr::InstallNodeArrayAssets();
	Services& services = context.services;
	if (services.idle != &sNodeIdleWork)
	{
		sPreviousIdleWork = services.idle;
		services.idle = &sNodeIdleWork;
	}
	return true;
}

bool ResetNodeFlags(EntryContext&)
{
	NodeAr::ResetNodeFlags(NodeAr::kConditionKeyA, NodeAr::kConditionKeyB);
	return true;
}

// The guitar module's proximity set-up, run by the entry as the row right after the module's start: the manager
// with its actions, the "ProximNode" and "EmitterObject" node interfaces, and the update of the proximity nodes
// once per frame on stack 1, after the objects have moved.
bool InitProximity(EntryContext& context)
{
	Obj::CProximManager* manager = Obj::InitProxims();
	if (manager == nullptr)
		return FailStep(context, "no memory for the proximity manager");
	NodeAr::CNodeArrayParser* parser = NodeAr::CNodeArrayParser::Instance();
	if (parser == nullptr)
		return FailStep(context, "there is no node-array parser");
	Obj::RegisterProximNodeInterfaces(*parser);
	return manager->GetUpdateTask().InList() || context.tasks->GetStack1().AddTask(manager->GetUpdateTask()) ||
	       FailStep(context, "the proximity update task was refused");
}

// The pass's proximity nodes and emitters go with its objects and levels; the manager stays for the next pass.
bool ClearProximity(EntryContext&)
{
	if (Obj::CProximManager* manager = Obj::CProximManager::Instance())
		manager->Clear();
	return true;
}

// The queued node commands and parsing go with the pass (their nodes do); the parser itself stays.
bool ReleaseNodeArrayManager(EntryContext& context)
{
	Services& services = context.services;
	if (services.idle == &sNodeIdleWork)
		services.idle = sPreviousIdleWork;
	sPreviousIdleWork = nullptr;
	NodeAr::RemoveNodeArrayAssets();
	NodeAr::ClearNodeCommands();
	if (NodeAr::CNodeArrayParser* parser = NodeAr::CNodeArrayParser::Instance())
		parser->DropArrays();
	return NodeAr::CNodeArrayManager::Release() || FailStep(context, "there was no node-array manager");
}

bool ReleaseTracker(EntryContext& context)
{
	return Obj::CTracker::Release() || FailStep(context, "there was no object tracker");
}

} // namespace App
