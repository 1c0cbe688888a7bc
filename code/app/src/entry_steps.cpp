// The entry's step tables. Each row names the call it makes; a row whose
// subsystem is not built in this version has no call and names what is
// missing, which the boot report lists as a skipped step. The steps
// themselves live in entry_steps_<subsystem>.cpp (declared in
// entry_internal.h); the tables' order is the order of the calls.
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "app/config_script_functions.h"
#include "app/controller_script_functions.h"
#include "app/device.h"
#include "app/entry.h"
#include "app/entry_script_functions.h"
#include "app/front_end.h"
#include "app/game_task.h"
#include "app/radura.h"
#include "app/shell_script_functions.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "app/winport_script_functions.h"
#include "assets/ass_man.h"
#include "core/mem_report.h"
#include "entry_internal.h"
#include "files/async_file_poll.h"
#include "files/async_file_sys.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/script_functions.h"
#include "objects/level/terrain_types.h"
#include "objects/nodes/node_parser.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_script_functions.h"
#include "packages/asset_script_functions.h"

namespace App
{

namespace
{

// The version string, the command line, the configuration and the language come before the extra
// memory, the name table, the flag cache and the skater heap; the random seed and the sine table
// close the list. Each row has a call, so the last field is null throughout. A row runs at the
// place where it is written, so a new one belongs below whatever it reads.
constexpr EntryStep kStartUp[] = {
    {"Talvo::Win::GetConfigNumber(Sound.SongSkew, Sound.SongSyncInterval)", ReadSongSettings, nullptr},
    {"Sys::SetVersionString", WriteVersionString, nullptr},
    {"command-line scan (-n, -nc)", ScanCommandLine, nullptr},
    {"Sys::InitConfig", InitConfig, nullptr},
    {"Sys::InitLanguage", InitLanguage, nullptr},
    {"Mem::InitExtraMemory", InitExtraMemory, nullptr},
    {"Script::InitChecksumNameTable", InitChecksumNameTable, nullptr},
    {"Script::InitGlobalFlagCache", InitGlobalFlagCache, nullptr},
    {"Mem::Manager::InitSkaterHeap", InitSkaterHeap, nullptr},
    {"Mth::SetRandomSeed", SeedRandom, nullptr},
    {"Mth::InitSinCosTable", InitSinCosTable, nullptr},
};

using FunctionRows = std::span<const Script::SFunctionRow> (*)();

// Each subsystem's rows go to the registry once: the registry and the
// symbols made from it live for the process, so a later pass finds them
// there.
template <bool (*Add)(), bool (*Bound)()> bool AddFunctionRows(EntryContext& context)
{
	// The short circuit makes this a choice of three. On the first pass Bound answers false and
	// Add puts the rows in. On a later pass Bound answers true and Add is not called, so the rows
	// are not added twice. If Add answers false, FailStep records the reason and its own false
	// becomes the step's result.
	return Bound() || Add() || FailStep(context, "the script-function registry refused the rows");
}

// A family bound to an owner kept in a subsystem's part of the context (see AddUnboundRows).
template <auto Part, auto Owner, FunctionRows Rows> bool AddPartFunctionRows(EntryContext& context)
{
	// The two member pointers are applied in turn: with shellParts and configFunctions the owner
	// is context.shellParts.configFunctions. Rows is called when the step runs, not when the table
	// is built. The owner is part of the context, which the registry outlives, so each family
	// added this way has a matching RemoveOwner call in ReleaseEntryObjects, and a new family
	// needs one too.
	return AddUnboundRows(context, Rows(), (context.*Part).*Owner);
}

// A module the pass made, kept (by pointer or owned) in a subsystem's part of the context.
template <auto Part, auto Member> bool RegisterPart(EntryContext& context)
{
	// std::to_address gives the raw pointer for a plain pointer and for a smart one, so one
	// template serves both and the context keeps the ownership. Neither the module manager nor the
	// member is tested for null, so a row using this must stand below the rows that create them.
	context.core.modules->RegisterModule(std::to_address((context.*Part).*Member));
	return true;
}

// In kPass the seven modules are all registered before the first one starts, and they start in the
// order of their registration: script cache, game task, front end, guitar, file poll,
// thread-callback queue, asset manager. As in RegisterPart, the manager and the module must
// already exist.
template <auto Part, auto Member> bool StartPart(EntryContext& context)
{
	context.core.modules->StartModule(std::to_address((context.*Part).*Member));
	return true;
}

// The rows run in stretches: heap, timer, files and managers; the script-function families; pools,
// engine parameters and packages; the game's managers, tasks and modules; the engine with display,
// physics, render and sound; then the start scripts and the main loop. The function families stand
// above the first script file and the first package to be loaded. The engine parameter file is
// unloaded right after its block has been read. A module's rows keep the order create, register,
// start, so a new module needs a row in each of the three places.
constexpr EntryStep kPass[] = {
    {"heap 1: Mem::Allocator::BeginContext", BeginHeapContext, nullptr},
    {"Script::InitSymbolTable", InitSymbolTable, nullptr},
    {"Lst::InitHashItemPool(0, 35000)", InitHashItemPool, nullptr},
    {"Vyn::CEngine::sPreStart", RunEngineHook<&Vyn::CEngine::sPreStart>, nullptr},
    {"Net::StartNetThread", StartNetThread, nullptr},
    {"Sys::InitFrameTimer", InitFrameTimer, nullptr},
    {"File::Init", InitFiles, nullptr},
    {"Obj::CTracker::Create", CreateTracker, nullptr},
    {"Tsk::Manager::Create", CreateTaskManager, nullptr},
    {"Mdl::Manager::Create", CreateModuleManager, nullptr},
    {"SIO::Manager::Create", CreateInputDevices, nullptr},
    {"File::CreateFileSystemSingleton", CreateFileSystemSingleton, nullptr},
    {"Inp::Manager::Acquire", AcquireInputManager, nullptr},
    {"File::CAsyncFilePoll::Create", CreateFilePoll, nullptr},
    {"Vyn::CEngine::sSetIdleCallback(front end)", SetIdleCallback, nullptr},
    {"Inp::Manager::SetStickAsDpad(1)", SetStickAsDpad, nullptr},
    {"Script::AddLibraryScriptFunctions", AddFunctionRows<&Script::AddLibraryScriptFunctions, &LibraryBound>, nullptr},
    {"App::AddConfigScriptFunctions",
     AddPartFunctionRows<&EntryContext::shellParts, &SShellContext::configFunctions, &ConfigScriptFunctionRows>,
     nullptr},
    {"PakMan::AddPakScriptFunctions", AddPakScriptFunctions, nullptr},
    {"PakMan::AddZoneScriptFunctions", AddZoneScriptFunctions, nullptr},
    {"Ass::AddAssetScriptFunctions", AddAssetScriptFunctions, nullptr},
    {"Vyn::AddLoadingScriptFunctions", AddLoadingScriptFunctions, nullptr},
    {"Mc::AddSaveScriptFunctions", AddSaveScriptFunctions, nullptr},
    {"NodeAr::AddNodeScriptFunctions", AddNodeScriptFunctions, nullptr},
    {"App::AddShellScriptFunctions",
     AddPartFunctionRows<&EntryContext::shellParts, &SShellContext::shellFunctions, &ShellScriptFunctionRows>, nullptr},
    {"App::AddEntryScriptFunctions",
     AddPartFunctionRows<&EntryContext::core, &SCoreContext::entryFunctions, &CEntryScriptFunctions::Rows>, nullptr},
    {"Obj::AddPassScriptFunctions", AddPassScriptFunctions, nullptr},
    {"Obj::AddTrackerScriptFunctions", AddTrackerScriptFunctions, nullptr},
    {"App::AddControllerScriptFunctions",
     AddPartFunctionRows<&EntryContext::shellParts, &SShellContext::controllerFunctions, &ControllerScriptFunctionRows>,
     nullptr},
    {"App::AddWinPortScriptFunctions",
     AddPartFunctionRows<&EntryContext::inputs, &SInputContext::winPortFunctions, &CWinPortScriptFunctions::Rows>,
     nullptr},
    {"App::AddDisplayScriptFunctions",
     AddPartFunctionRows<&EntryContext::display, &SDisplayContext::displayFunctions, &CDisplayScriptFunctions::Rows>,
     nullptr},
    {"Vyn::AddAppearanceScriptFunctions",
     AddPartFunctionRows<&EntryContext::render, &SRenderContext::appearanceProfiles, &Vyn::CAppearanceProfiles::Rows>,
     nullptr},
    {"Vyn::AddModelLightScriptFunctions",
     AddPartFunctionRows<&EntryContext::render, &SRenderContext::modelLightFunctions, &Vyn::CModelLightFunctions::Rows>,
     nullptr},
    {"Vyn::AddLightScriptFunctions",
     AddPartFunctionRows<&EntryContext::render, &SRenderContext::lightFunctions, &Vyn::CLightFunctions::Rows>, nullptr},
    {"App::AddCaptureScriptFunctions", AddCaptureScriptFunctions, nullptr},
    {"Sfx::AddSoundScriptFunctions", AddSoundScriptFunctions, nullptr},
    {"Movie::AddMovieScriptFunctions", AddMovieScriptFunctions, nullptr},
    {"Mdl::AddViewerScriptFunctions", AddViewerScriptFunctions, nullptr},
    {"Phys::AddPhysicsScriptFunctions", AddPhysicsScriptFunctions, nullptr},
    {"ss::AddRegionScriptFunctions", AddRegionScriptFunctions, nullptr},
    {"Obj::AddCompositeScriptFunctions", AddCompositeScriptFunctions, nullptr},
    {"Obj::AddCameraScriptFunctions", AddCameraScriptFunctions, nullptr},
    {"Obj::AddLightScriptFunctions", AddObjectLightScriptFunctions, nullptr},
    {"Obj::AddInstanceScriptFunctions", AddInstanceScriptFunctions, nullptr},
    {"fsm::AddStateScriptFunctions", AddStateScriptFunctions, nullptr},
    {"Obj::AddTerrainScriptFunctions", AddTerrainScriptFunctions, nullptr},
    {"Game::AddSongScriptFunctions", AddSongScriptFunctions, nullptr},
    {"Game::AddScoreScriptFunctions", AddScoreScriptFunctions, nullptr},
    {"Obj::AddProximScriptFunctions", AddProximScriptFunctions, nullptr},
    {"Obj::AddAdScriptFunctions", AddAdScriptFunctions, nullptr},
    {"Game::AddPlayerInputScriptFunctions", AddPlayerInputScriptFunctions, nullptr},
    {"Game::AddGlobalTagScriptFunctions", AddGlobalTagScriptFunctions, nullptr},
    {"Game::AddCareerScriptFunctions",
     AddPartFunctionRows<&EntryContext::game, &SGameContext::career, &Game::CCareer::Rows>, nullptr},
    {"Game::AddGameFunctions", AddGameFunctions, nullptr},
    {"Obj::AddCutsceneFunctions", AddCutsceneFunctions, nullptr},
    {"Obj::AddMovieScriptFunctions",
     AddPartFunctionRows<&EntryContext::game, &SGameContext::movieFunctions, &Obj::CMovieScriptFunctions::Rows>,
     nullptr},
    {"Game::AddGameScriptFunctions",
     AddPartFunctionRows<&EntryContext::game, &SGameContext::gameTaskFunctions, &Game::CGameScriptFunctions::Rows>,
     nullptr},
    {"Mdl::AddRaduraScriptFunctions",
     AddPartFunctionRows<&EntryContext::game, &SGameContext::raduraFunctions, &Mdl::CRaduraScriptFunctions::Rows>,
     nullptr},
    {"Vyn::AddViewportScriptFunctions",
     AddPartFunctionRows<&EntryContext::viewportParts, &SViewportContext::viewportFunctions,
                         &Vyn::CViewportScriptFunctions::Rows>,
     nullptr},
    {"Vyn::AddShadowScriptFunctions", AddShadowScriptFunctions, nullptr},
    {"Vyn::AddTextureScriptFunctions", AddTextureScriptFunctions, nullptr},
    {"Vyn::AddFontScriptFunctions", AddFontScriptFunctions, nullptr},
    {"Anm::AddAnimScriptFunctions",
     AddPartFunctionRows<&EntryContext::anim, &SAnimContext::animSystem, &Anm::CAnimSystem::Rows>, nullptr},
    {"Script::InitPools", InitPools, nullptr},
    {"Script::LoadQB(scripts\\engine\\engine_params.qb)", LoadEngineParams, nullptr},
    {"Vyn::CEngine::sLoadEngineParams", LoadEngineParamBlock, nullptr},
    {"Script::UnloadQBFile(scripts\\engine\\engine_params.qb)", UnloadEngineParams, nullptr},
    {"Gfx::SetScreenSize", SetScreenSize, nullptr},
    {"Game::CThreadCallbackQueue::Create", CreateThreadCallbackQueue, nullptr},
    {"Ass::CAssMan::Create", CreateAssetManager, nullptr},
    {"LoadPak(pak/dbgq.pak)", LoadDebugPackage, nullptr},
    {"LoadPak(pak/qb.pak)", LoadScriptPackage, nullptr},
    {"Script::CScriptCache::Create", CreateScriptCache, nullptr},
    {"Ass::CAssMan::PushContext(0x6F980DC3)", PushPassAssetContext, nullptr},
    {"Net::Manager::Create", CreateNetManager, nullptr},
    {"Obj::RegisterObjectMemberFunctions(Object)", RegisterObjectMembers, nullptr},
    {"Script::SetScriptHost(objects)", InstallObjectHost, nullptr},
    {"Obj::CCompositeObjectManager::Create", CreateCompositeObjectManager, nullptr},
    {"Obj::CCompositeObjectInstanceManager::Create", CreateInstanceManager, nullptr},
    {"Obj::RegisterAllComponents", RegisterAllComponents, nullptr},
    {"Game::CGame::Create", CreateGame, nullptr},
    {"Mdl::Radura::Create", CreateRadura, nullptr},
    {"Mdl::FrontEnd::Create", CreateFrontEnd, nullptr},
    {"GameNet::CCommonGameNetManager::Create", CreateCommonGameNetManager, nullptr},
    {"GameNet::Manager::Create", CreateGameNetManager, nullptr},
    {"Net::CSessionManager::Create", CreateSessionManager, nullptr},
    {"Front::CScreenElementManager::Create", CreateScreenElementManager, nullptr},
    {"Front::CScreenElementManager::RegisterElementKind(MovieElement)", RegisterMovieElements, nullptr},
    {"NodeAr::CNodeArrayManager::Create", CreateNodeArrayManager, nullptr},
    {"Ass::RegisterExtensionNames", RegisterExtensionNames, nullptr},
    {"PakMan::SetPostLoadCallback", SetZonePostLoadCallback, nullptr},
    {"NodeAr::ResetNodeFlags(0x3E69DF29, 0xF71DC1D1)", ResetNodeFlags, nullptr},
    {"Tsk::Stack::AddTask(stack 3, module manager)", AddModuleManagerTask, nullptr},
    {"Tsk::Stack::AddTask(stack 3, PC input-device manager)", AddInputDevicesTask, nullptr},
    {"Tsk::Stack::AddTask(stack 1, input manager)", AddInputManagerTask, nullptr},
    {"Mdl::Manager::RegisterModule(script cache)",
     RegisterPart<&EntryContext::scripting, &SScriptContext::scriptCacheModule>, nullptr},
    {"Mdl::Manager::RegisterModule(game task)", RegisterPart<&EntryContext::game, &SGameContext::task>, nullptr},
    {"Mdl::Manager::RegisterModule(front end)", RegisterPart<&EntryContext::game, &SGameContext::frontEnd>, nullptr},
    {"Mdl::Manager::RegisterModule(guitar)", RegisterPart<&EntryContext::game, &SGameContext::radura>, nullptr},
    {"Mdl::Manager::RegisterModule(file poll)", RegisterFilePoll, nullptr},
    {"Mdl::Manager::RegisterModule(thread-callback queue)", RegisterPart<&EntryContext::game, &SGameContext::callbacks>,
     nullptr},
    {"Mdl::Manager::RegisterModule(asset manager)", RegisterAssetManager, nullptr},
    {"Mdl::Manager::StartModule(script cache)", StartPart<&EntryContext::scripting, &SScriptContext::scriptCacheModule>,
     nullptr},
    {"Mdl::Manager::StartModule(game task)", StartPart<&EntryContext::game, &SGameContext::task>, nullptr},
    {"Mdl::Manager::StartModule(front end)", StartPart<&EntryContext::game, &SGameContext::frontEnd>, nullptr},
    {"Mdl::Manager::StartModule(guitar)", StartPart<&EntryContext::game, &SGameContext::radura>, nullptr},
    {"Obj::InitProxims", InitProximity, nullptr},
    {"Mdl::Manager::StartModule(file poll)", StartPart<&EntryContext::files, &SFilesContext::filePoll>, nullptr},
    {"Mdl::Manager::StartModule(thread-callback queue)", StartPart<&EntryContext::game, &SGameContext::callbacks>,
     nullptr},
    {"Mdl::Manager::StartModule(asset manager)", StartPart<&EntryContext::files, &SFilesContext::assets>, nullptr},
    {"Vyn::CEngine::sStart(window, device)", StartEngine, nullptr},
    {"Vyn::CTextureSystem::LoadTexDict(textures/zub_ui.tex)", LoadUiTextures, nullptr},
    {"Vyn::CEngine::sSetDisplaySettings, sCreateTexDict(sprite)", SetUpEngineDisplay, nullptr},
    {"Vyn::CEngine::sStart(physics world)", StartPhysics, nullptr},
    {"Vyn::CEngine::sStart(render singletons)", StartRenderSingletons, nullptr},
    {"Vyn::InitViewports", InitViewports, nullptr},
    {"Sfx::Init", InitSound, nullptr},
    {"Mem::CFrameRingBuffer(CPU skinning)", CreateSkinningBuffers, nullptr},
    {"Mdl::CViewer: the --viewer switch to the scripts", PassViewerSwitch, nullptr},
    {"outdoor_venue: the outdoor-venue hook to the scripts", PassOutdoorVenue, nullptr},
    {"Tsk::Stack::AddTask(stack 1, refused-script watch)", WatchRefusedScripts, nullptr},
    {"Script::RunScript(start scripts)", RunStartScripts, nullptr},
    {"Tsk::Manager::MainLoop", RunMainLoop, nullptr},
};

// A module kept in a subsystem's part of the context.
template <auto Part, auto Member> bool Unregister(EntryContext& context)
{
	// Both tests are for a pass that stopped early, when the manager or the module may not have
	// been made. There is then nothing to undo, and the step still answers true, so it does not
	// count as a failure. Destroying the module is left to its Release row further down the table.
	if (context.core.modules != nullptr && (context.*Part).*Member != nullptr)
		context.core.modules->UnregisterModule((context.*Part).*Member);
	return true;
}

// The stack's number is a template argument, so each of the three teardown rows can name a
// function that takes nothing but the context.
template <int Stack> bool RemoveAllTasks(EntryContext& context)
{
	// A pass that ended before Tsk::Manager::Create has no stacks to empty, which counts as done
	// and not as failed.
	if (context.core.tasks == nullptr)
		return true;
	// Only 1 and 2 are told apart: RemoveAllTasks<3> takes the last branch, and so would any other
	// number, without a compile error.
	Tsk::Stack& stack = Stack == 1   ? context.core.tasks->GetStack1()
	                    : Stack == 2 ? context.core.tasks->GetStack2()
	                                 : context.core.tasks->GetStack3();
	// The module manager, the input-device manager and the input manager each got a task in kPass.
	// The stacks are emptied before those managers are released, so that no stack is left pointing
	// at a task whose manager has gone.
	stack.RemoveAllTasks();
	return true;
}

// Largely kPass backwards. Modules are stopped, then unregistered, and the task stacks are emptied
// before any manager is released. From the node-array manager to the composite-object manager the
// releases run in the exact reverse of their creation. The packages are unloaded while the asset
// manager still exists, and the module and task managers go after what was registered with them.
// Heap 1, opened by the first row of kPass, is closed only after the engine's shutdown, with just
// the engine's last hook behind it. A manager added to kPass needs its release at the mirrored
// place here.
constexpr EntryStep kTeardown[] = {
    {"Mdl::Manager::StopAllModules", StopAllModules, nullptr},
    {"Mdl::CViewer::Release", ReleaseViewer, nullptr},
    {"Mdl::Manager::UnregisterModule(guitar)", Unregister<&EntryContext::game, &SGameContext::radura>, nullptr},
    {"Mdl::Manager::UnregisterModule(front end)", Unregister<&EntryContext::game, &SGameContext::frontEnd>, nullptr},
    {"Mdl::Manager::UnregisterModule(game task)", Unregister<&EntryContext::game, &SGameContext::task>, nullptr},
    {"Mdl::Manager::UnregisterModule(file poll)", Unregister<&EntryContext::files, &SFilesContext::filePoll>, nullptr},
    {"Mdl::Manager::UnregisterModule(thread-callback queue)", Unregister<&EntryContext::game, &SGameContext::callbacks>,
     nullptr},
    {"Mdl::Manager::UnregisterModule(asset manager)", Unregister<&EntryContext::files, &SFilesContext::assets>,
     nullptr},
    {"Tsk::Stack::RemoveAllTasks(stack 2)", RemoveAllTasks<2>, nullptr},
    {"Tsk::Stack::RemoveAllTasks(stack 1)", RemoveAllTasks<1>, nullptr},
    {"Tsk::Stack::RemoveAllTasks(stack 3)", RemoveAllTasks<3>, nullptr},
    {"NodeAr::CNodeArrayManager::Release", ReleaseNodeArrayManager, nullptr},
    {"Front::CScreenElementManager::Release", ReleaseScreenElementManager, nullptr},
    {"Net::CSessionManager::Release", ReleaseSessionManager, nullptr},
    {"GameNet::Manager::Release", ReleaseGameNetManager, nullptr},
    {"GameNet::CCommonGameNetManager::Release", ReleaseCommonGameNetManager, nullptr},
    {"Mdl::FrontEnd::Release", ReleaseFrontEnd, nullptr},
    {"Mdl::Radura::Release", ReleaseRadura, nullptr},
    {"Game::CGame::Release", ReleaseGame, nullptr},
    {"Obj::CCompositeObjectInstanceManager::Release", ReleaseInstanceManager, nullptr},
    {"Obj::CCompositeObjectManager::Release", ReleaseCompositeObjectManager, nullptr},
    {"Obj::CProximManager::Clear", ClearProximity, nullptr},
    {"Script::DeleteSpawnedScripts", DeleteSpawnedScripts, nullptr},
    {"Script::SetScriptHost(none)", RemoveObjectHost, nullptr},
    {"Net::Manager::Release", ReleaseNetManager, nullptr},
    {"Script::CScriptCache::Release", ReleaseScriptCache, nullptr},
    {"PakMan::UnloadPak(the packages the scripts loaded)", UnloadScriptPackages, nullptr},
    {"PakMan::UnloadPak(pak/qb.pak, pak/dbgq.pak)", UnloadBootPackages, nullptr},
    {"Ass::CAssMan::Release", ReleaseAssetManager, nullptr},
    {"Game::CThreadCallbackQueue::Release", ReleaseThreadCallbackQueue, nullptr},
    {"File::CAsyncFilePoll::Release", ReleaseFilePoll, nullptr},
    {"Inp::Manager::Release", ReleaseInputManager, nullptr},
    {"File::ReleaseFileSystemSingleton", ReleaseFileSystemSingleton, nullptr},
    {"SIO::Manager::Release", ReleaseInputDevices, nullptr},
    {"Mdl::Manager::Release", ReleaseModuleManager, nullptr},
    {"Tsk::Manager::Release", ReleaseTaskManager, nullptr},
    {"Obj::CTracker::Release", ReleaseTracker, nullptr},
    {"Vyn::CEngine::sShutdown", ShutdownEngine, nullptr},
    {"heap 1: Mem::Allocator::EndContext", EndHeapContext, nullptr},
    {"Vyn::CEngine::sPostShutdown", RunEngineHook<&Vyn::CEngine::sPostShutdown>, nullptr},
};

} // namespace

// The three tables are constexpr arrays at namespace scope, so the spans handed out here and below
// stay valid for the whole process and a caller need not copy the rows.
std::span<const EntryStep> StartUpSteps() { return kStartUp; }

std::span<const EntryStep> PassSteps() { return kPass; }

// These rows have to bear a pass that was cut short: Unregister and RemoveAllTasks test their
// pointers before use, which RegisterPart and StartPart do not.
std::span<const EntryStep> TeardownSteps() { return kTeardown; }

namespace
{

// The packages owner goes with the entry, after the file system made over its loader: what outlives the entry (the
// memory report's setup, the script-function registry) lets go of its loader and maps first, and the node-array parser
// the entry made over the maps goes. The proximity manager, whose node interfaces the parser holds, goes with it.
void ReleasePackageUsers(EntryContext& context)
{
	// The loader and the maps serve here only by their addresses, to find what still refers to
	// them. They stay the property of the packages owner, which must be alive when this runs.
	PakMan::CPakLoader& loader = context.files.packages.Loader();
	PakMan::CZoneMaps& zoneMaps = context.files.packages.ZoneMaps();
	Script::FunctionRegistry().RemoveOwner(&loader);
	Script::FunctionRegistry().RemoveOwner(&zoneMaps);
	// The report setup outlives the entry, so its pointer is cleared only when it is this entry's
	// maps; a source that someone else has set stays in place.
	if (Mem::ReportSetup().zoneMapSource == &zoneMaps)
		Mem::ReportSetup().zoneMapSource = nullptr;
	// The waypoint nodes are unregistered while the proximity manager and the node parser still
	// exist; both are deleted further down.
	context.game.waypointNodes.Unregister();
	if (context.objectParts.objects != nullptr)
	{
		// The object system is made to let go of both helpers before either is deleted, so it is
		// not left with a pointer to freed memory.
		context.objectParts.objects->UseProximity(nullptr);
		context.objectParts.objects->UseNodeParser(nullptr);
	}
	if (context.objectParts.proximity != nullptr)
	{
		// The rows bound to the manager leave the registry while it is still alive, so no script
		// function is left bound to a deleted owner.
		Script::FunctionRegistry().RemoveOwner(context.objectParts.proximity);
		// std::exchange sets the context's pointer to null and hands the old value to delete. The
		// context thus no longer names the manager even while its destructor runs, and a second
		// call passes over this block.
		delete std::exchange(context.objectParts.proximity, nullptr);
	}
	// No test is needed, since deleting a null pointer does nothing; the pointer is null after
	// this, so a second call is harmless here too.
	delete std::exchange(context.objectParts.nodeParser, nullptr);
	Script::FunctionRegistry().RemoveOwner(&context.objectParts.advertising);
	// The slot is put back only while it still holds the entry's own object. If that was never
	// installed, or something else has been put there since, writing the previous pointer would
	// overwrite a choice that is not the entry's.
	if (context.shellParts.services.advertising == &context.objectParts.shellAdvertising)
		context.shellParts.services.advertising = context.objectParts.previousAdvertising;
}

} // namespace

// Takes down what the context itself holds, in a fixed order: script-function owners, movies,
// input and sound, the services table, then regions, viewports, render core, fonts, physics and
// textures, and at the end the platform, the skinning buffers and the users of the packages.
// ReleaseInputManager and ReleaseInputDevices are also rows of kTeardown, so after a full pass
// they run a second time and have to bear it.
void ReleaseEntryObjects(EntryContext& context)
{
	// A pass that stopped before its teardown leaves the screen-element manager, which goes before the tracker.
	if (context.frontend.screenElements != nullptr)
		ReleaseScreenElementManager(context);
	// The registry lives for the process, while these owners are members of the context. Rows left
	// behind would keep the address of a destroyed object, so each owner is taken out by that
	// address. No test is made of whether the owner's step ran, so the calls are also made after a
	// pass that stopped before adding some of them.
	Script::FunctionRegistry().RemoveOwner(&context.shellParts.shellFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.shellParts.configFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.shellParts.controllerFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.core.entryFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.game.gameTaskFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.game.raduraFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.inputs.winPortFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.viewportParts.viewportFunctions);
	// The shadow families are added by a step of their own and not through AddPartFunctionRows,
	// but the rule is the same: their owners sit in the context and must leave the registry before
	// it goes.
	Script::FunctionRegistry().RemoveOwner(&context.shadows.shadowSettings);
	Script::FunctionRegistry().RemoveOwner(&context.shadows.shadowFocus);
	Script::FunctionRegistry().RemoveOwner(&context.shadows.debugTransform);
	Script::FunctionRegistry().RemoveOwner(&context.shadows.atmosphereFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.shadows.materialPropertyUpdates);
	// The task belongs to materialPropertyUpdates, so it is removed before that object is cleared
	// and while the context is still whole.
	context.shadows.materialPropertyUpdates.GetUpdateTask().Remove();
	context.shadows.materialPropertyUpdates.Clear();
	Script::FunctionRegistry().RemoveOwner(&context.display.displayFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.render.appearanceProfiles);
	// The rows go before the cache does, so that no script function of the animation system is
	// still registered once the cache has been released.
	Script::FunctionRegistry().RemoveOwner(&context.anim.animSystem);
	// The guitar module releases the cache when it goes; this catches a cache set up after it went (or without one),
	// and does nothing when there is none left.
	context.anim.animSystem.ReleaseAnimCache();
	Script::FunctionRegistry().RemoveOwner(&context.display.captureFunctions);
	RemoveGlobalTagScriptFunctions(context);
	Script::FunctionRegistry().RemoveOwner(&context.game.career);
	Script::FunctionRegistry().RemoveOwner(&context.game.gameFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.game.cutsceneFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.game.movieFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.bvs.bvsFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.viewportParts.screenFxFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.render.textureFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.render.lightFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.render.modelLightFunctions);
	Script::FunctionRegistry().RemoveOwner(&context.render.levelNodeFunctions);
	ReleaseLoadingScriptFunctions(context);
	ReleaseMovies(context);
	// The input manager goes before the input devices, as in kTeardown and in the reverse of their
	// creation in kPass.
	ReleaseInputManager(context);
	ReleaseInputDevices(context);
	ReleaseSound(context);
	Services& services = context.shellParts.services;
	// The flag tells a table the entry has changed from one it never reached. While it is false,
	// the three previous pointers may still be the nulls they start as, and copying them back
	// would wipe out the services that the environment's own table came with.
	if (context.shellParts.servicesInstalled)
	{
		// The table may be the environment's and not the shell's own, so it gets back the pointers
		// it held before the entry put in its own.
		services.scripts = context.shellParts.previousScripts;
		services.device = context.shellParts.previousDevice;
		services.frameBuffer = context.shellParts.previousFrameBuffer;
		// The exit report stands in front of the platform it passes calls to. With report R before
		// platform P, the slot goes from R back to P. If the report was not put in, or something
		// else has taken the slot, the pointer stays as it is.
		if (services.platform == &context.shellParts.exitReport)
			services.platform = context.shellParts.exitReport.GetNext();
		// Cleared so that a second call does not write the old pointers over whatever the table
		// holds by then.
		context.shellParts.servicesInstalled = false;
	}
	// The regions' prim draws through the render core.
	ReleaseRegions(context);
	ReleaseViewports(context);
	ReleaseRenderCore(context);
	ReleaseFonts(context);
	// The scenes (released with the render core) hold bodies of the physics world.
	ReleasePhysics(context);
	// Comes after the regions, the viewports, the render core and the fonts, so that these are
	// gone before the textures are.
	ReleaseTextures(context);
	// Null when the pass never got as far as the platform; Release is then skipped. The pointer
	// also guards against releasing twice, since it is cleared below.
	if (context.render.platform != nullptr)
	{
		// Both pointers are dropped before the release, so the context names neither the platform
		// nor its weather renderer once Release has run.
		context.render.platform = nullptr;
		context.render.weatherRenderer = nullptr;
		Sys::CPlatform::Release();
	}
	ReleaseSkinningBuffers(context);
	// Runs after all the other releases, so the steps above still find the proximity manager and
	// the node parser in place if the pass had made them.
	ReleasePackageUsers(context);
}

} // namespace App
