// The entry's steps of objects: the tracker, the script host, the composite-object and instance managers,
// the node arrays with their idle work, and proximity.
#include <algorithm>
#include <new>

#include "app/front_end.h"
#include "app/game_task.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "assets/ass_man.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "files/file_device.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/component_registry.h"
#include "objects/components/model_component.h"
#include "objects/components/suspend_component.h"
#include "objects/composite/composite_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/instance_manager.h"
#include "objects/level/node_array_assets.h"
#include "objects/level/terrain_types.h"
#include "objects/model/object_members.h"
#include "objects/model/object_tracker.h"
#include "objects/model/pass_script_functions.h"
#include "objects/model/state_script_functions.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_script_functions.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/instance_script_functions.h"
#include "objects/system/node_script_functions.h"
#include "objects/system/object_system.h"
#include "objects/system/tracker_script_functions.h"
#include "packages/zones/zone_man.h"
#include "render/core/camera.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "render/scene/model.h"
#include "render/scene/sector.h"
#include "render/scene/texture_system.h"

namespace App
{

bool CNodeIdleWork::IsParserBusy() { return m_parser != nullptr && m_parser->IsBusy(); }

bool CNodeIdleWork::ProcessParser() { return m_parser == nullptr || m_parser->ProcessPending(); }

bool CNodeIdleWork::AreNodeCommandsPending() { return m_parser != nullptr && m_parser->Flags().HasPendingCommands(); }

bool CNodeIdleWork::ProcessNextNodeCommand() { return m_parser != nullptr && m_parser->Flags().ProcessNextCommand(); }

void CZoneIdleWork::ProcessPendingNodeArrays()
{
	if (m_nodes.IsParserBusy())
		m_nodes.ProcessParser();
}

bool CZoneIdleWork::IsIdleWorkPending() { return m_frontEnd != nullptr && m_frontEnd->IsIdleWorkPending(); }

void CZoneIdleWork::FlushIdleWork()
{
	if (m_frontEnd != nullptr)
		m_frontEnd->FlushIdleWork();
}

Vyn::CModel* CEngineObjectModels::CreateModel()
{
	if (m_engine == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "object models",
		                     "there is no engine to make them");
		return nullptr;
	}
	return m_engine->sCreateModel(true);
}

void CEngineObjectModels::DestroyModel(Vyn::CModel* model)
{
	// Without the engine the model went with it: the engine keeps every model it made to the last.
	if (model == nullptr || m_engine == nullptr)
		return;
	model->ClearGeoms();
	m_engine->sDestroyModel(model);
}

float CEngineObjectModels::FrameTime() { return m_timer.GetFrameLength(); }

Vyn::CGeom* CEngineObjectModels::GetSectorGeom(uint32_t name)
{
	const Vyn::CSector* sector = m_engine != nullptr ? m_engine->sGetSector(name, nullptr) : nullptr;
	return sector != nullptr ? sector->GetGeometry() : nullptr;
}

Vyn::CTexDict* CEngineObjectModels::GetTexDict(uint32_t name)
{
	Ass::CAssMan* assets = m_assets;
	if (assets == nullptr)
		return nullptr;
	// The dictionary stays the asset's: the clones watch it and go back to their own textures when it goes.
	const Ass::CAssetHandle handle = assets->GetAsset(name);
	const Ass::CAsset* asset = handle.GetAsset();
	if (asset == nullptr || handle.GetData() == nullptr || asset->GetType() != Ass::AssetType::kTexDict)
		return nullptr;
	return static_cast<Vyn::CXboxTexDict*>(handle.GetData());
}

Vyn::CTexDict* CLevelAdTextureSource::LevelTextures()
{
	Ass::CAssMan* assets = m_assets;
	if (assets == nullptr)
		return nullptr;
	const bool locked = assets->AreAssetsLocked();
	const bool searchAll = assets->GetSearchAllContexts();
	assets->SetAssetsLocked(false);
	// The level's dictionary is in the level's asset context, whichever context is current.
	assets->SetSearchAllContexts(true);
	Vyn::CTexDict* dictionary = nullptr;
	{
		// The handle goes before the lock is put back; the dictionary stays the asset's.
		const Ass::CAssetHandle handle = assets->GetAsset(kLevelTexDictAsset);
		const Ass::CAsset* asset = handle.GetAsset();
		if (asset != nullptr && handle.GetData() != nullptr && asset->GetType() == Ass::AssetType::kTexDict)
			dictionary = static_cast<Vyn::CXboxTexDict*>(handle.GetData());
	}
	assets->SetSearchAllContexts(searchAll);
	assets->SetAssetsLocked(locked);
	return dictionary;
}

Host::IGraphicsDevice* CLevelAdTextureSource::Device()
{
	return m_textures != nullptr ? &m_textures->GetServices().device : nullptr;
}

std::string CDataAdPosterFolder::PosterFolder()
{
	File::CAsyncFileSys* files = m_files.get();
	if (files == nullptr)
		return {};
	char path[File::kPathLength];
	const File::PathError error = files->GetDevice().BuildPath(File::Location::kGameData, "ads", path, sizeof path);
	if (error != File::PathError::None)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "advertising: the posters' folder is refused: %s",
		          File::GetPathErrorName(error));
		return {};
	}
	std::string folder(path);
	std::ranges::replace(folder, '\\', '/');
	return folder;
}

bool CAdViewServices::CameraPosition(Mth::Vector& out)
{
	const Vyn::CViewport* viewport = m_viewports.FindViewport(kMainViewport);
	const Gfx::Camera* camera = viewport != nullptr ? viewport->GetCamera() : nullptr;
	if (camera == nullptr)
		return false;
	out = camera->GetPos();
	return true;
}

bool CAdViewServices::GamePaused() { return m_frontEnd != nullptr && m_frontEnd->GetServices().state->gamePaused; }

bool CAdViewServices::SectorBox(uint32_t sector, Mth::Vector& min, Mth::Vector& max)
{
	const Vyn::CSector* found = m_engine != nullptr ? m_engine->sGetSector(sector, nullptr) : nullptr;
	if (found == nullptr)
		return false;
	const Vyn::SGeomBox box = found->GetBoundingBox();
	min = box.minimum;
	max = box.maximum;
	return true;
}

void CAdViewServices::ToScreen(const Mth::Vector& point, float& x, float& y, float& depth)
{
	Vyn::SScreenPoint screen;
	if (Vyn::CViewport* viewport = m_viewports.FindViewport(kMainViewport))
		viewport->TransformToScreen(point, screen, true);
	x = screen.x;
	y = screen.y;
	depth = screen.depth;
}

Obj::SAdScreen CAdViewServices::Screen()
{
	Obj::SAdScreen screen{.width = m_renderValues.GetScreenWidth(), .height = m_renderValues.GetScreenHeight()};
	// The display's own proportions when the engine knows them, else the screen's.
	const uint32_t displayWidth = m_engine != nullptr ? m_engine->sGetDisplayWidth() : 0;
	const uint32_t displayHeight = m_engine != nullptr ? m_engine->sGetDisplayHeight() : 0;
	screen.displayRatio = displayWidth != 0 && displayHeight != 0
	                          ? static_cast<float>(displayWidth) / static_cast<float>(displayHeight)
	                          : (screen.height > 0.0f ? screen.width / screen.height : 0.0f);
	if (const Vyn::CViewport* viewport = m_viewports.FindViewport(kMainViewport))
	{
		screen.viewportWidth = viewport->GetRect().w * screen.width;
		screen.viewportHeight = viewport->GetRect().h * screen.height;
	}
	return screen;
}

bool CObjectViewServices::GetCurrentCameraPosition(Mth::Vector* out)
{
	const Gfx::Camera* camera = m_viewports.GetCurrentCamera();
	if (camera == nullptr)
		return false;
	*out = camera->GetPos();
	return true;
}

bool CObjectViewServices::GetCurrentCameraViewFactor(float* out)
{
	if (m_viewports.GetCurrentCamera() == nullptr)
		return false;
	*out = 1.0f;
	return true;
}

bool CObjectViewServices::GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* out)
{
	const Gfx::Camera* camera = m_viewports.GetClosestCamera(true, point, nullptr, nullptr);
	if (camera == nullptr)
		return false;
	*out = camera->GetPos();
	return true;
}

bool CObjectViewServices::IsModelVisible(Obj::CCompositeObject& object)
{
	return Obj::IsModelSeen(object, m_frameTimer.GetPresentCount());
}

int CObjectViewServices::GetNumPlayers() { return m_game != nullptr ? m_game->GetNumPlayers() : 0; }

bool CObjectViewServices::GetLocalNetPlayerPosition(Mth::Vector* out)
{
	if (netGame == nullptr || netGame->manager == nullptr)
		return false;
	const GameNet::CCommonPlayerInfo* local = netGame->manager->GetLocalPlayer();
	if (local == nullptr || !local->HasObject())
		return false;
	const Obj::CCompositeObject* object = netGame->FindPlayerObject(static_cast<int>(local->GetObjectId()), nullptr);
	if (object == nullptr)
		return false;
	*out = object->GetPos();
	return true;
}

namespace
{

// The services the entry's object owners are made with: the object systems of the passes and the proximity manager.
// Screen elements answer through the relay, which the screen-element manager fills while it lives; bones through the
// objects' skeleton components; light groups through the objects' model components and dynamic lights through the
// light manager; assets through the entry's asset manager once it is made; cameras through the viewports; walking
// objects' routes through the regions; voices through the sound system; character previews preload through the
// package loader; particle chains draw with the entry's prims. Every one is a part of the context, which outlives
// the owners.
Obj::SObjectServices EntryObjectServices(EntryContext& context)
{
	return Obj::SObjectServices{context.objectParts.objectView,
	                            context.physicsParts.objectPhysics,
	                            context.physicsParts.objectFeelers,
	                            context.objectParts.objectModelLights,
	                            context.frontend.screenElementsRelay,
	                            context.objectParts.componentSkeletons,
	                            context.objectParts.objectCameras,
	                            context.objectParts.objectModels,
	                            Obj::LibraryObjectClock(),
	                            context.objectParts.objectLights,
	                            context.objectParts.objectLightVolumes,
	                            context.core.frameTimer,
	                            context.files.assets,
	                            &context.anim.animSystem,
	                            &context.anim.posePass,
	                            context.objectParts.objectParticles,
	                            &context.anim.animPads,
	                            context.regionParts.routes,
	                            context.audio.objectSounds,
	                            context.inputs.objectPads,
	                            context.objectParts.advertising.Slot(),
	                            &context.files.packages.Loader(),
	                            &context.splats,
	                            &context.regionParts.prims,
	                            &context.game.cutsceneWorld};
}

} // namespace

// First of the object services: the object system is made here with its tracker, which scripts and their handler
// tables reach from here on (through the script host and the events relay), and its script families can be
// registered with it.
bool CreateTracker(EntryContext& context)
{
	if (context.objectParts.objects == nullptr)
		context.objectParts.objects = std::make_unique<Obj::CObjectSystem>(EntryObjectServices(context));
	Obj::CTracker* tracker = context.objectParts.objects->CreateTracker();
	context.scripting.trackerEvents.target = tracker;
	context.scripting.scriptHost.SetTracker(tracker);
	return tracker != nullptr || FailStep(context, "no memory for the object tracker");
}

namespace
{

// A family of the object system, registered with the family as owner (once per system: a later pass's system
// registers its own after the last one's went).
template <typename TFamily>
bool AddFamily(EntryContext& context, std::span<const Script::SFunctionRow> rows,
               TFamily& (Obj::CObjectSystem::*family)())
{
	if (context.objectParts.objects == nullptr)
		return FailStep(context, "there is no object system");
	return RowsBound(rows) || Script::AddScriptFunctions(rows, ((*context.objectParts.objects).*family)()) ||
	       FailStep(context, "the script-function registry refused the rows");
}

} // namespace

bool AddNodeScriptFunctions(EntryContext& context)
{
	return AddFamily(context, NodeAr::NodeScriptFunctionRows(), &Obj::CObjectSystem::NodeFunctions) &&
	       AddUnboundRows(context, Obj::CLevelNodeFunctions::Rows(), context.render.levelNodeFunctions);
}

bool AddCompositeScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::CompositeScriptFunctionRows(), &Obj::CObjectSystem::CompositeFunctions);
}

bool AddCameraScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::CameraScriptFunctionRows(), &Obj::CObjectSystem::CameraFunctions);
}

bool AddObjectLightScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::LightScriptFunctionRows(), &Obj::CObjectSystem::LightFunctions);
}

bool AddInstanceScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::InstanceScriptFunctionRows(), &Obj::CObjectSystem::InstanceFunctions);
}

bool AddTrackerScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::TrackerScriptFunctionRows(), &Obj::CObjectSystem::TrackerFunctions);
}

bool AddPassScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::PassScriptFunctionRows(), &Obj::CObjectSystem::PassFunctions);
}

bool AddStateScriptFunctions(EntryContext& context)
{
	return AddFamily(context, fsm::StateScriptFunctionRows(), &Obj::CObjectSystem::StateFunctions);
}

bool AddTerrainScriptFunctions(EntryContext& context)
{
	return AddFamily(context, Obj::TerrainScriptFunctionRows(), &Obj::CObjectSystem::TerrainTypes);
}

// The proximity family is bound to the entry's proximity manager, made here with the entry's object services (the
// phantoms of its nodes go to the objects' physics, its "ApplyLightGroup" nodes switch their visitors' model lights;
// it lives while the entry does; InitProximity initialises it once the guitar module has started) and handed to the
// pass's object system.
bool AddProximScriptFunctions(EntryContext& context)
{
	if (context.objectParts.proximity == nullptr && (context.objectParts.proximity = new (std::nothrow)
	                                                     Obj::CProximManager(EntryObjectServices(context))) == nullptr)
		return FailStep(context, "no memory for the proximity manager");
	if (context.objectParts.objects != nullptr)
		context.objectParts.objects->UseProximity(context.objectParts.proximity);
	return RowsBound(Obj::ProximScriptFunctionRows()) ||
	       Script::AddScriptFunctions(Obj::ProximScriptFunctionRows(), *context.objectParts.proximity) ||
	       FailStep(context, "the script-function registry refused the rows");
}

// The advertising family is bound to the entry's advertising owner, which the shell's exit shuts down from here on.
bool AddAdScriptFunctions(EntryContext& context)
{
	if (context.shellParts.services.advertising != &context.objectParts.shellAdvertising)
	{
		context.objectParts.previousAdvertising = context.shellParts.services.advertising;
		context.shellParts.services.advertising = &context.objectParts.shellAdvertising;
	}
	return RowsBound(Obj::AdScriptFunctionRows()) ||
	       Script::AddScriptFunctions(Obj::AdScriptFunctionRows(), context.objectParts.advertising) ||
	       FailStep(context, "the script-function registry refused the rows");
}

bool RegisterObjectMembers(EntryContext& context)
{
	return Obj::RegisterObjectMemberFunctions() || FailStep(context, "no symbol table for the \"Object\" member table");
}

// The manager's flush task runs first each frame (stack 3), its update task after it (stack 1).
bool CreateCompositeObjectManager(EntryContext& context)
{
	if (context.objectParts.objects == nullptr)
		return FailStep(context, "there is no object system");
	Obj::CCompositeObjectManager* manager = context.objectParts.objects->CreateCompositeObjects();
	if (manager == nullptr)
		return FailStep(context, "no memory for the composite-object manager");
	if (!Obj::RegisterCompositeObjectMemberFunctions())
		return FailStep(context, "no symbol table for the \"CompositeObject\" member table");
	// The suspend components' walk runs after the objects' update.
	Obj::CSuspendManager* suspend = context.objectParts.objects->SuspendManager();
	return (context.core.tasks->GetStack3().AddTask(manager->GetFlushTask()) &&
	        context.core.tasks->GetStack1().AddTask(manager->GetUpdateTask()) && suspend != nullptr &&
	        context.core.tasks->GetStack1().AddTask(suspend->GetTask())) ||
	       FailStep(context, "the composite-object manager's tasks were refused");
}

bool RegisterAllComponents(EntryContext& context)
{
	Obj::CCompositeObjectManager* manager =
	    context.objectParts.objects != nullptr ? context.objectParts.objects->CompositeObjects() : nullptr;
	if (manager == nullptr)
		return FailStep(context, "there is no composite-object manager");
	return !manager->Registry().empty() || Obj::RegisterAllComponents(*manager) ||
	       FailStep(context, "the component registry refused the component types");
}

// The instance pools stay empty until a script initialises them (InitCOIM).
bool CreateInstanceManager(EntryContext& context)
{
	if (context.objectParts.objects == nullptr || context.objectParts.objects->CreateInstances() == nullptr)
		return FailStep(context, "no memory for the composite-object instance manager");
	return Obj::RegisterInstanceMemberFunctions() ||
	       FailStep(context, "no symbol table for the instance member functions");
}

bool ReleaseInstanceManager(EntryContext& context)
{
	return (context.objectParts.objects != nullptr && context.objectParts.objects->ReleaseInstances()) ||
	       FailStep(context, "there was no composite-object instance manager");
}

bool ReleaseCompositeObjectManager(EntryContext& context)
{
	return (context.objectParts.objects != nullptr && context.objectParts.objects->ReleaseCompositeObjects()) ||
	       FailStep(context, "there was no composite-object manager");
}

// The script system's host pushes asset contexts from here on.
bool InstallObjectHost(EntryContext& context)
{
	context.scripting.scriptHost.SetAssetManager(context.files.assets);
	return true;
}

bool RemoveObjectHost(EntryContext& context)
{
	context.scripting.scriptHost.SetAssetManager(nullptr);
	return true;
}

// The node-array manager, the parser (made once, it lives while the entry does), the node-array asset's hand-over
// and the idle work that parses and runs node commands.
bool CreateNodeArrayManager(EntryContext& context)
{
	NodeAr::CNodeArrayManager* nodeArrays =
	    context.objectParts.objects != nullptr ? context.objectParts.objects->CreateNodeArrays() : nullptr;
	if (nodeArrays == nullptr)
		return FailStep(context, "no memory for the node-array manager");
	// The parser lives while the entry does (ReleaseEntryObjects deletes it): it marks the zones of the packages
	// owner's maps parsed.
	if (context.objectParts.nodeParser == nullptr &&
	    (context.objectParts.nodeParser = new (std::nothrow) NodeAr::CNodeArrayParser(
	         NodeAr::SNodeArrayParserServices{.zoneMarks = context.files.packages.ZoneMaps()})) == nullptr)
		return FailStep(context, "no memory for the node-array parser");
	context.objectParts.objects->UseNodeParser(context.objectParts.nodeParser);
	if (context.files.nodeArrayAssets == nullptr)
		context.files.nodeArrayAssets = NodeAr::CreateNodeArrayAssets(
		    {.nodeArrays = *nodeArrays,
		     .parser = context.objectParts.nodeParser,
		     .proximity = context.objectParts.proximity,
		     .objects = [&objects = context.objectParts.objects]() -> Obj::CGeneralManager*
		     { return objects != nullptr ? objects->CompositeObjects() : nullptr; }});
	context.files.nodeArrayAssetsRelay.target = context.files.nodeArrayAssets.get();
	Services& services = context.shellParts.services;
	if (services.idle != &context.objectParts.nodeIdleWork)
	{
		context.objectParts.previousIdleWork = services.idle;
		services.idle = &context.objectParts.nodeIdleWork;
	}
	context.files.packages.ZoneMaps().SetIdleWork(&context.objectParts.zoneIdleWork);
	return true;
}

// The node flags are the parser's table: emptied for the pass, with the program's condition keys.
bool ResetNodeFlags(EntryContext& context)
{
	NodeAr::CNodeArrayParser* parser = context.objectParts.nodeParser;
	if (parser == nullptr)
		return FailStep(context, "there is no node-array parser");
	parser->Flags().Reset(NodeAr::kConditionKeyA, NodeAr::kConditionKeyB);
	return true;
}

// The guitar module's proximity set-up, run by the entry as the row right after the module's start: the manager
// with its actions, the "ProximNode" and "EmitterObject" node interfaces, and the update of the proximity nodes
// once per frame on stack 1, after the objects have moved.
bool InitProximity(EntryContext& context)
{
	Obj::CProximManager* manager = context.objectParts.proximity;
	if (manager == nullptr)
		return FailStep(context, "there is no proximity manager");
	manager->Init();
	NodeAr::CNodeArrayParser* parser = context.objectParts.nodeParser;
	if (parser == nullptr)
		return FailStep(context, "there is no node-array parser");
	Obj::RegisterProximNodeInterfaces(*parser, *manager);
	return manager->GetUpdateTask().InList() || context.core.tasks->GetStack1().AddTask(manager->GetUpdateTask()) ||
	       FailStep(context, "the proximity update task was refused");
}

// The pass's proximity nodes and emitters go with its objects and levels, and so does the scene whose sectors
// they were built in; the manager stays for the next pass.
bool ClearProximity(EntryContext& context)
{
	if (Obj::CProximManager* manager = context.objectParts.proximity)
	{
		manager->Clear();
		manager->SetSectors(nullptr);
	}
	return true;
}

// The queued node commands and parsing go with the pass (their nodes do); the parser itself stays.
bool ReleaseNodeArrayManager(EntryContext& context)
{
	Services& services = context.shellParts.services;
	if (services.idle == &context.objectParts.nodeIdleWork)
		services.idle = context.objectParts.previousIdleWork;
	context.files.packages.ZoneMaps().SetIdleWork(nullptr);
	context.objectParts.previousIdleWork = nullptr;
	context.files.nodeArrayAssetsRelay.target = nullptr;
	context.files.nodeArrayAssets.reset();
	if (NodeAr::CNodeArrayParser* parser = context.objectParts.nodeParser)
	{
		parser->Flags().ClearCommands();
		parser->DropArrays();
	}
	return (context.objectParts.objects != nullptr && context.objectParts.objects->ReleaseNodeArrays()) ||
	       FailStep(context, "there was no node-array manager");
}

// The last of the object services: the object system goes too, its script families unbound first.
bool ReleaseTracker(EntryContext& context)
{
	if (context.objectParts.objects == nullptr)
		return FailStep(context, "there was no object tracker");
	context.scripting.trackerEvents.target = nullptr;
	context.scripting.scriptHost.SetTracker(nullptr);
	const bool released = context.objectParts.objects->ReleaseTracker();
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->NodeFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->CompositeFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->InstanceFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->TrackerFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->CameraFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->LightFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->PassFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->StateFunctions());
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.objects->TerrainTypes());
	context.objectParts.objects.reset();
	return released || FailStep(context, "there was no object tracker");
}

} // namespace App
