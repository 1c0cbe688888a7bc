// The entry's step tables. Each row names the call it makes; a row whose
// subsystem is not built yet has no call and names what is missing, so the
// issue that builds that subsystem replaces exactly that row.
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "app/config_script_functions.h"
#include "app/controller_script_functions.h"
#include "app/entry.h"
#include "app/entry_script_functions.h"
#include "app/front_end.h"
#include "app/game_task.h"
#include "app/module.h"
#include "app/radura.h"
#include "app/shell_script_functions.h"
#include "app/song_session.h"
#include "app/sys_config.h"
#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "app/winport_script_functions.h"
#include "audio/sfx.h"
#include "audio/sound_assets.h"
#include "audio/sound_script_functions.h"
#include "core/crc.h"
#include "core/hash_table.h"
#include "core/linear_buffer_ring.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "core/random.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "files/ass_man.h"
#include "files/asset_script_functions.h"
#include "files/async_file_poll.h"
#include "files/debug_log.h"
#include "files/file_api.h"
#include "files/file_device.h"
#include "files/mc_pools.h"
#include "files/pak_man.h"
#include "files/zone_man.h"
#include "game/player_input_script_functions.h"
#include "game/score_script_functions.h"
#include "game/song_frame.h"
#include "game/song_script_functions.h"
#include "game/song_sync.h"
#include "gel/scripting/array.h"
#include "gel/scripting/checksum_names.h"
#include "gel/scripting/function_registry.h"
#include "gel/scripting/global_flag_cache.h"
#include "gel/scripting/lib_functions.h"
#include "gel/scripting/qb_loader.h"
#include "gel/scripting/script_cache.h"
#include "gel/scripting/script_pools.h"
#include "gel/scripting/struct.h"
#include "gel/scripting/symbol_table.h"
#include "host/files.h"
#include "input/input_manager.h"
#include "input/sio_manager.h"
#include "objects/composite_members.h"
#include "objects/composite_object_manager.h"
#include "objects/composite_positions.h"
#include "objects/composite_script_functions.h"
#include "objects/instance_manager.h"
#include "objects/instance_script_functions.h"
#include "objects/node_array.h"
#include "objects/node_flags.h"
#include "objects/node_parser.h"
#include "objects/node_script_functions.h"
#include "objects/object_members.h"
#include "objects/object_script_host.h"
#include "objects/object_tracker.h"
#include "objects/pass_script_functions.h"
#include "objects/proxim.h"
#include "objects/proxim_script_functions.h"
#include "objects/state_script_functions.h"
#include "objects/terrain_types.h"
#include "objects/tracker_script_functions.h"

namespace App
{

namespace
{

// What is not built yet, for the rows without a call.
constexpr const char* kNetwork = "network";
constexpr const char* kRender = "render engine";
constexpr const char* kEngineParams = "engine parameter block (render engine)";
constexpr const char* kScreen = "screen elements";

// The CPU-skinning ring buffers; the window and the device keep them alive
// between passes, and each pass makes them anew.
std::unique_ptr<Mem::CFrameRingBuffer> sSkinningMain;
std::unique_ptr<Mem::CFrameRingBuffer> sSkinningHeader;

Mem::Heap* BottomUpHeap()
{
	Mem::Manager* manager = Mem::Manager::Instance();
	return manager != nullptr ? manager->GetHeap(1) : nullptr;
}

// ---- Start-up

// Where the options screen's skew calibration is kept: the configuration store the settings came from.
class CSongConfig final : public Game::ISongConfig
{
public:
	void SetStore(IConfigStore* store) { m_store = store; }
	void SetNumber(const char* key, double value) override { m_store->SetNumber(key, value); }

private:
	IConfigStore* m_store = nullptr;
};

CSongConfig sSongConfig;

// The song clock follows the settings and the front end's pause switch.
bool ReadSongSettings(EntryContext& context)
{
	SongSettings& settings = GetSongSettings();
	IConfigStore* config = context.environment.config;
	if (config == nullptr)
		return FailStep(context, "no configuration store");
	settings.skew = static_cast<float>(config->GetNumber("Sound.SongSkew", -0.1));
	settings.syncInterval = static_cast<float>(config->GetNumber("Sound.SongSyncInterval", 1.0));
	sSongConfig.SetStore(config);
	Game::InitSongSync(settings.skew, settings.syncInterval, &sSongConfig);
	Game::SetGamePausedQuery(&Mdl::IsGamePaused);
	// Input record and replay for the song frame; buffer files live in the user folder.
	char folders[4][File::kPathLength];
	Game::InstallPlayerInput(Host::SystemFileSystem(), File::GetPlatformFolders(folders).userNonVisible);
	return true;
}

bool SetVersionString(EntryContext&)
{
	Sys::SetVersionString(kBuildText);
	return true;
}

bool ScanCommandLine(EntryContext& context)
{
	context.flags = ScanStartScriptFlags(context.environment.commandLine);
	return true;
}

// The switch parser sees no arguments, so only the platform defaults apply.
// The debug log follows the release switch.
bool InitConfig(EntryContext&)
{
	Sys::InitConfig(0, nullptr);
	File::GetDebugLog().SetReleaseFlag(Sys::GetConfig().cd);
	return true;
}

// Localized package names follow the language chosen here.
bool InitLanguage(EntryContext&)
{
	Sys::InitLanguage();
	PakMan::SetLanguageSuffixSource(&Sys::GetLanguageSuffix);
	return true;
}

bool InitExtraMemory(EntryContext&)
{
	if (Sys::GetConfig().extraMemory)
		Mem::InitExtraMemory();
	return true;
}

bool InitChecksumNameTable(EntryContext&)
{
	Script::InitChecksumNameTable(Sys::GetConfig().extraMemory);
	return true;
}

bool InitGlobalFlagCache(EntryContext&)
{
	Script::InitGlobalFlagCache();
	return true;
}

bool InitSkaterHeap(EntryContext& context)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	if (manager == nullptr)
		return FailStep(context, "there is no memory manager");
	manager->InitSkaterHeap();
	return true;
}

bool SetRandomSeed(EntryContext&)
{
	Mth::SetRandomSeed(kRandomSeed);
	return true;
}

bool InitSinCosTable(EntryContext&)
{
	Mth::InitSinCosTable();
	return true;
}

constexpr EntryStep kStartUp[] = {
    {"Talvo::Win::GetConfigNumber(Sound.SongSkew, Sound.SongSyncInterval)", ReadSongSettings, nullptr},
    {"Sys::SetVersionString", SetVersionString, nullptr},
    {"command-line scan (-n, -nc)", ScanCommandLine, nullptr},
    {"Sys::InitConfig", InitConfig, nullptr},
    {"Sys::InitLanguage", InitLanguage, nullptr},
    {"Mem::InitExtraMemory", InitExtraMemory, nullptr},
    {"Script::InitChecksumNameTable", InitChecksumNameTable, nullptr},
    {"Script::InitGlobalFlagCache", InitGlobalFlagCache, nullptr},
    {"Mem::Manager::InitSkaterHeap", InitSkaterHeap, nullptr},
    {"Mth::SetRandomSeed", SetRandomSeed, nullptr},
    {"Mth::InitSinCosTable", InitSinCosTable, nullptr},
};

// ---- One pass: creation

bool BeginHeapContext(EntryContext& context)
{
	Mem::Heap* heap = BottomUpHeap();
	if (heap == nullptr || !heap->BeginContext())
		return FailStep(context, "heap 1 cannot open an allocation context");
	context.heapContextOpen = true;
	return true;
}

bool InitSymbolTable(EntryContext& context)
{
	Script::InitSymbolTable();
	if (Script::GetCurrentSymbolTable() == nullptr)
		return FailStep(context, "no symbol table");
	return true;
}

// The pool lives for the process: later passes find it made.
bool InitHashItemPool(EntryContext& context)
{
	if (Lst::GetHashItemPool(0) != nullptr)
		return true;
	bool made = false;
	{
		const Mem::ScopedContext bottomUp(BottomUpHeap());
		made = Lst::InitHashItemPool(0, kHashItemCount);
	}
	return made || FailStep(context, "the hash-item pool cannot be made");
}

bool InitFrameTimer(EntryContext&)
{
	Sys::InitFrameTimer();
	return true;
}

bool InitFiles(EntryContext& context) { return File::Init() || FailStep(context, "the file system cannot be started"); }

// First of the object services: objects, scripts and their handler tables find it installed from here on.
bool CreateTracker(EntryContext& context)
{
	return Obj::CTracker::Create(true) != nullptr || FailStep(context, "no memory for the object tracker");
}

bool CreateTaskManager(EntryContext& context)
{
	context.tasks = Tsk::Manager::Create(true);
	return context.tasks != nullptr || FailStep(context, "no memory for the task manager");
}

bool CreateModuleManager(EntryContext& context)
{
	context.modules = Mdl::Manager::Create(true);
	return context.modules != nullptr || FailStep(context, "no memory for the module manager");
}

bool CreateFileSystemSingleton(EntryContext&)
{
	File::CreateFileSystemSingleton(true);
	return true;
}

bool CreateFilePoll(EntryContext& context)
{
	context.filePoll = File::CAsyncFilePoll::Create(true);
	return context.filePoll != nullptr || FailStep(context, "no memory for the file-poll module");
}

// The window and device keep the callback; a later pass's platform exists
// already and takes it at once.
bool SetIdleCallback(EntryContext& context)
{
	context.idleCallback = &Mdl::FrontEnd::IdleCallback;
	if (context.platform != nullptr)
		context.platform->SetIdleCallback(context.idleCallback);
	return true;
}

using FunctionRows = std::span<const Script::SFunctionRow> (*)();

bool RowsBound(std::span<const Script::SFunctionRow> rows)
{
	const Script::CScriptFunctionTable& functions = Script::FunctionRegistry().Functions();
	for (const Script::SFunctionRow& row : rows)
	{
		if (!functions.FindIndex(Crc::GenerateChecksumValue(row.name)))
			return false;
	}
	return true;
}

template <FunctionRows Rows> bool FamilyBound() { return RowsBound(Rows()); }

bool LibraryBound()
{
	for (const Script::SLibraryFamily& family : Script::LibraryFamilies())
	{
		if (!RowsBound(family.rows()))
			return false;
	}
	return true;
}

// Each subsystem's rows go to the registry once: the registry and the
// symbols made from it live for the process, so a later pass finds them
// there.
template <bool (*Add)(), bool (*Bound)()> bool AddFunctionRows(EntryContext& context)
{
	return Bound() || Add() || FailStep(context, "the script-function registry refused the rows");
}

bool InitPools(EntryContext& context)
{
	if (Script::InitPools() == Script::EInitPoolsResult::FunctionsNotRegistered)
		return FailStep(context, "the script functions could not be registered");
	Services& services = GetServices();
	if (!context.servicesInstalled)
	{
		context.previousScripts = services.scripts;
		context.previousDevice = services.device;
		context.servicesInstalled = true;
	}
	services.scripts = context.environment.scripts != nullptr ? context.environment.scripts : &context.shellScripts;
	if (context.environment.report && services.platform != &context.exitReport)
	{
		context.exitReport.SetNext(services.platform);
		services.platform = &context.exitReport;
	}
	return true;
}

// The file is optional for the boot: its values go to the engine parameter
// block, whose loader is not built yet.
// The seven sound values of the engine parameters: the entries for this
// platform of the base list and then of the override list.
void ReadSoundEngineParams(Sfx::SEngineSoundParams& out)
{
	struct Key
	{
		uint32_t name;
		int32_t Sfx::SEngineSoundParams::*field;
	};
	static constexpr Key kKeys[] = {
	    {Crc::NameChecksum("num_sound_instances"), &Sfx::SEngineSoundParams::numSoundInstances},
	    {0x13F3447F, &Sfx::SEngineSoundParams::reserved},
	    {Crc::NameChecksum("max_streams"), &Sfx::SEngineSoundParams::maxStreams},
	    {Crc::NameChecksum("max_sound_entries"), &Sfx::SEngineSoundParams::maxSoundEntries},
	    {Crc::NameChecksum("max_sound_busses"), &Sfx::SEngineSoundParams::maxSoundBusses},
	    {Crc::NameChecksum("max_sound_effects"), &Sfx::SEngineSoundParams::maxSoundEffects},
	    {Crc::NameChecksum("sound_memory_size"), &Sfx::SEngineSoundParams::soundMemorySize},
	};
	out = {};
	for (uint32_t list : {0x08123851u, 0xAFB711D4u})
	{
		const Script::CArray* entries = Script::GetArray(list);
		for (uint32_t i = 0; entries != nullptr && i < entries->GetSize(); ++i)
		{
			const Script::CStruct* entry = entries->GetStructure(i);
			uint32_t platform = 0;
			if (entry == nullptr || !entry->GetChecksum(Crc::NameChecksum("platform"), &platform) ||
			    platform != Crc::NameChecksum("Xenon"))
				continue;
			for (const Key& key : kKeys)
				entry->GetInteger(key.name, &(out.*key.field));
		}
	}
}

bool LoadEngineParams(EntryContext& context)
{
	Script::SetQbFileSource(&context.qbSource);
	if (!Script::LoadQB(kEngineParamsFile, 0, Crc::NameChecksum("BottomUpHeap")))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "%s could not be loaded; the engine parameters stay at zero", kEngineParamsFile);
	ReadSoundEngineParams(context.soundParams);
	return true;
}

bool UnloadEngineParams(EntryContext&)
{
	Script::UnloadQBFile(kEngineParamsFile);
	return true;
}

bool CreateThreadCallbackQueue(EntryContext& context)
{
	context.callbacks = Game::CThreadCallbackQueue::Create(true);
	return context.callbacks != nullptr || FailStep(context, "no memory for the thread-callback queue");
}

bool CreateAssetManager(EntryContext& context)
{
	context.assets = Ass::CAssMan::Create(true);
	return context.assets != nullptr || FailStep(context, "no memory for the asset manager");
}

bool PushPassAssetContext(EntryContext& context)
{
	return context.assets->PushContext(kPassAssetContext) ||
	       FailStep(context, "the asset manager's context stack is full");
}

// Scripts reach objects (once a tracker holds some) and their asset contexts through this host.
Obj::CObjectScriptHost sObjectHost;

bool RegisterObjectMembers(EntryContext& context)
{
	return Obj::RegisterObjectMemberFunctions() || FailStep(context, "no symbol table for the \"Object\" member table");
}

// Broadcasts within a radius measure from where composite objects stand.
Obj::CCompositeObjectPositions sCompositePositions;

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

// The node-array manager, the parser (made once, it lives for the process), the node-array asset's hand-over and
// the idle work that parses and runs node commands.
bool CreateNodeArrayManager(EntryContext& context)
{
	if (NodeAr::CNodeArrayManager::Create(true) == nullptr)
		return FailStep(context, "no memory for the node-array manager");
	if (NodeAr::CNodeArrayParser::Create(true) == nullptr)
		return FailStep(context, "no memory for the node-array parser");
	NodeAr::InstallNodeArrayAssets();
	Services& services = GetServices();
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

bool RegisterExtensionNames(EntryContext&)
{
	Ass::RegisterExtensionNames();
	return true;
}

// The package manager calls this last after a zone change; the program has nothing to add there. The zone maps
// also become the memory report's zone-map section.
void AfterZoneChange() {}

bool SetZonePostLoadCallback(EntryContext&)
{
	PakMan::SetPostLoadCallback(&AfterZoneChange);
	PakMan::InstallZoneMapReport();
	return true;
}

// A package of the boot: its name as the unnamed string, its flags as
// unnamed names, loaded with heap 1 as the current heap.
bool LoadBootPackage(const char* path, bool localized)
{
	auto* params = new Script::CStruct;
	params->AddString(0, path);
	if (localized)
		params->AddChecksum(0, Crc::NameChecksum("localized"));
	params->AddChecksum(0, kPakFlagSplitBody);
	params->AddChecksum(0, Crc::NameChecksum("no_vram"));
	bool loaded = false;
	{
		const Mem::ScopedContext bottomUp(BottomUpHeap());
		loaded = PakMan::LoadPak(params, nullptr);
	}
	params->Clear();
	delete params;
	return loaded;
}

// The debug package is only wanted with the extra memory, and the game runs
// without it.
bool LoadDebugPackage(EntryContext&)
{
	if (Sys::GetConfig().extraMemory && !LoadBootPackage(kDebugPackage, false))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "%s could not be loaded; the game goes on without it",
		          kDebugPackage);
	return true;
}

// Without this package the game has no scripts at all.
bool LoadScriptPackage(EntryContext& context)
{
	return LoadBootPackage(kScriptPackage, true) ||
	       FailStep(context, std::string(kScriptPackage) + " could not be loaded: the game's scripts are missing");
}

// The script cache is a module whose start and stop do nothing.
class CScriptCacheModule final : public Mdl::Module
{
public:
	void Start() override {}
	void Stop() override {}
};

bool CreateScriptCache(EntryContext& context)
{
	context.scriptCache = Script::CScriptCache::Create(true);
	if (context.scriptCache == nullptr)
		return FailStep(context, "no memory for the script cache");
	context.scriptCacheModule.reset(new (std::nothrow) CScriptCacheModule);
	return context.scriptCacheModule != nullptr || FailStep(context, "no memory for the script-cache module");
}

bool CreateGame(EntryContext& context)
{
	return Game::CGame::Create(true) != nullptr || FailStep(context, "no memory for the game task");
}

bool CreateRadura(EntryContext& context)
{
	return Mdl::Radura::Create(true) != nullptr || FailStep(context, "no memory for the guitar module");
}

bool CreateFrontEnd(EntryContext& context)
{
	context.frontEnd = Mdl::FrontEnd::Create(true);
	return context.frontEnd != nullptr || FailStep(context, "no memory for the front-end module");
}

bool AddModuleManagerTask(EntryContext& context)
{
	return context.tasks->GetStack3().AddTask(context.modules->GetTask()) ||
	       FailStep(context, "the module manager's task was refused");
}

bool RegisterScriptCache(EntryContext& context)
{
	context.modules->RegisterModule(context.scriptCacheModule.get());
	return true;
}

bool RegisterFrontEnd(EntryContext& context)
{
	context.modules->RegisterModule(context.frontEnd);
	return true;
}

template <typename T> bool RegisterInstance(EntryContext& context)
{
	context.modules->RegisterModule(T::Instance());
	return true;
}

template <typename T> bool StartInstance(EntryContext& context)
{
	context.modules->StartModule(T::Instance());
	return true;
}

bool RegisterFilePoll(EntryContext& context)
{
	context.modules->RegisterModule(context.filePoll);
	return true;
}

bool RegisterCallbacks(EntryContext& context)
{
	context.modules->RegisterModule(context.callbacks);
	return true;
}

bool RegisterAssetManager(EntryContext& context)
{
	context.modules->RegisterModule(context.assets);
	return true;
}

bool StartAssetManager(EntryContext& context)
{
	context.modules->StartModule(context.assets);
	return true;
}

bool StartScriptCache(EntryContext& context)
{
	context.modules->StartModule(context.scriptCacheModule.get());
	return true;
}

bool StartFrontEnd(EntryContext& context)
{
	context.modules->StartModule(context.frontEnd);
	return true;
}

bool StartFilePoll(EntryContext& context)
{
	context.modules->StartModule(context.filePoll);
	return true;
}

bool StartCallbacks(EntryContext& context)
{
	context.modules->StartModule(context.callbacks);
	return true;
}

// The window and the device are made by the first pass and kept.
bool StartEngine(EntryContext& context)
{
	const EntryEnvironment& environment = context.environment;
	if (context.platform == nullptr)
	{
		if (environment.video == nullptr || environment.config == nullptr)
			return FailStep(context, "no video system or configuration store");
		Sys::CPlatform* platform = Sys::CPlatform::Create(true);
		if (platform == nullptr)
			return FailStep(context, "no memory for the window and device");
		Sys::DeviceSetup setup;
		setup.video = environment.video;
		setup.config = environment.config;
		setup.title = environment.title;
		setup.defaultWindowProc = environment.defaultWindowProc;
		setup.rawEventSink = environment.rawEventSink;
		std::string error;
		if (!platform->InitializeEngine(setup, error))
		{
			Sys::CPlatform::Release();
			return FailStep(context, error);
		}
		if (platform->GetWindow() != nullptr)
			platform->GetWindow()->SetPassLimit(environment.frameLimit);
		context.platform = platform;
		Sys::InstallPresentHook();
	}
	context.platform->SetIdleCallback(context.idleCallback);
	GetServices().device = context.platform;
	return true;
}

// The sizes come from the engine parameter block, which stays zero until its
// loader is built: the buffers are then empty and every allocation from
// them fails.
bool CreateSkinningBuffers(EntryContext& context)
{
	const uint32_t kilobytes = 0;
	const uint32_t frames = 0;
	sSkinningMain.reset();
	sSkinningHeader.reset();
	sSkinningMain.reset(new (std::nothrow) Mem::CFrameRingBuffer(kilobytes * 1024, frames, kSkinningMainTag,
	                                                             "CPU Skinning Main Buffer"));
	sSkinningHeader.reset(new (std::nothrow)
	                          Mem::CFrameRingBuffer(kSkinningHeaderBytes, frames, 0, "CPU Skinning Header Buffer"));
	// A buffer of size or frame count 0 is meant to be empty; any other
	// buffer without storage ran out of memory.
	const bool wanted = frames != 0;
	if (sSkinningMain == nullptr || sSkinningHeader == nullptr ||
	    (wanted && kilobytes != 0 && sSkinningMain->GetBuffer() == nullptr) ||
	    (wanted && sSkinningHeader->GetBuffer() == nullptr))
		return FailStep(context, "no memory for the CPU-skinning ring buffers");
	return true;
}

// The sound system is made by the first pass and started by each. A start
// that fails (no memory for its pools) has said why; the game goes on
// without sound.
bool InitSound(EntryContext& context)
{
	if (context.sound == nullptr)
	{
		Host::IAudioDevice& device =
		    context.environment.audioDevice != nullptr ? *context.environment.audioDevice : context.idleAudio;
		context.mixer = std::make_unique<Mix::CAudioMixer>(device);
		context.soundConfig.SetStore(context.environment.config);
		context.sound = std::make_unique<Sfx::CSoundSystem>(*context.mixer, context.soundConfig, context.soundScripts);
		context.shellSound = std::make_unique<CShellSound>(*context.sound, *context.mixer);
		if (File::CFileDevice* device = File::GetFileDevice())
		{
			context.streamFiles = std::make_unique<Sfx::CDeviceStreamSetFiles>(*device);
			context.sound->SetStreamSetFiles(context.streamFiles.get());
		}
	}
	context.sound->Init(context.soundParams);
	Sfx::SetSoundSystem(context.sound.get());
	// Sound assets of the packages loaded from here on become the sound system's entries.
	Sfx::InstallSoundAssets();
	if (context.environment.audioDevice != nullptr && !context.soundInstalled)
	{
		Services& services = GetServices();
		context.previousSound = services.sound;
		services.sound = context.shellSound.get();
		context.soundInstalled = true;
	}
	return true;
}

void ReleaseSound(EntryContext& context)
{
	if (context.soundInstalled)
	{
		GetServices().sound = context.previousSound;
		context.soundInstalled = false;
	}
	Sfx::RemoveSoundAssets();
	if (Sfx::GetSoundSystem() == context.sound.get())
		Sfx::SetSoundSystem(nullptr);
	context.shellSound.reset();
	context.sound.reset();
	context.streamFiles.reset();
	context.mixer.reset();
}

// Each start script runs to its end before the next.
bool RunStartScripts(EntryContext& context)
{
	IScripts* scripts = GetServices().scripts;
	const uint32_t names[] = {kFirstStartScript, kSecondStartScript};
	const bool wanted[] = {context.flags.first, context.flags.first && context.flags.second};
	for (int i = 0; i < 2; ++i)
	{
		if (wanted[i] && !scripts->RunScript(names[i], nullptr))
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "start script %08X is not defined", names[i]);
	}
	return true;
}

// ---- Input

// The PC input devices: the manager over the environment's backend, and the
// key hook that gives key messages to keyboard text entry first.
bool CreateInputDevices(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.idleInput;
	SIO::SetManagerEnvironment(&host, &context.pcInputServices);
	context.inputDevices = SIO::Manager::Create(true);
	if (context.inputDevices == nullptr)
		return FailStep(context, "no memory for the PC input-device manager");
	context.previousKeyboardHook = GetKeyboardHook();
	SetKeyboardHook(&context.keyboardEntryHook);
	return true;
}

bool AddInputDevicesTask(EntryContext& context)
{
	return context.tasks->GetStack3().AddTask(context.inputDevices->GetTask()) ||
	       FailStep(context, "the PC input-device manager's task was refused");
}

bool ReleaseInputDevices(EntryContext& context)
{
	StopControllerScriptTasks();
	if (context.inputDevices != nullptr)
	{
		if (GetKeyboardHook() == &context.keyboardEntryHook)
			SetKeyboardHook(context.previousKeyboardHook);
		context.inputDevices = nullptr;
		SIO::Manager::Release();
	}
	SIO::SetManagerEnvironment(nullptr, nullptr);
	return true;
}

// The pads take the PC input devices of the running pass when the input
// manager is made.
SIO::Device* PcInputDevice(int index)
{
	SIO::Manager* manager = SIO::Manager::Instance();
	return manager != nullptr ? manager->GetDevice(index) : nullptr;
}

bool AcquireInputManager(EntryContext& context)
{
	Host::IInputDevices& host =
	    context.environment.inputDevices != nullptr ? *context.environment.inputDevices : context.idleInput;
	Inp::SetDeviceSource(&PcInputDevice);
	context.input = Inp::Manager::Acquire(true);
	if (context.input == nullptr)
		return FailStep(context, "no memory for the input manager");
	context.shellInput = std::make_unique<CShellInput>(*context.input, host);
	Services& services = GetServices();
	context.previousInput = services.input;
	services.input = context.shellInput.get();
	return true;
}

bool SetStickAsDpad(EntryContext& context)
{
	context.input->SetStickAsDpad(true);
	return true;
}

bool AddInputManagerTask(EntryContext& context)
{
	return context.tasks->GetStack1().AddTask(context.input->GetTask()) ||
	       FailStep(context, "the input manager's task was refused");
}

bool ReleaseInputManager(EntryContext& context)
{
	if (context.input != nullptr)
	{
		GetServices().input = context.previousInput;
		context.shellInput.reset();
		context.input = nullptr;
		Inp::Manager::Release();
	}
	Inp::SetDeviceSource(nullptr);
	return true;
}

bool RunMainLoop(EntryContext& context)
{
	if (!context.bootReported)
	{
		ReportBoot(context);
		context.bootReported = true;
	}
	CSongSession* session = context.environment.songSession;
	if (session != nullptr)
		session->Start(*context.tasks);
	context.exited = context.tasks->MainLoop() == Tsk::Manager::PassEnd::Exited;
	if (session != nullptr)
		session->Stop();
	return true;
}

constexpr EntryStep kPass[] = {
    {"heap 1: Mem::Allocator::BeginContext", BeginHeapContext, nullptr},
    {"Script::InitSymbolTable", InitSymbolTable, nullptr},
    {"Lst::InitHashItemPool(0, 35000)", InitHashItemPool, nullptr},
    {"Vyn::CEngine::sPreStart", nullptr, kRender},
    {"Net::StartNetThread", nullptr, kNetwork},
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
     AddFunctionRows<&AddConfigScriptFunctions, &FamilyBound<&ConfigScriptFunctionRows>>, nullptr},
    {"PakMan::AddPakScriptFunctions",
     AddFunctionRows<&PakMan::AddPakScriptFunctions, &FamilyBound<&PakMan::PakScriptFunctionRows>>, nullptr},
    {"PakMan::AddZoneScriptFunctions",
     AddFunctionRows<&PakMan::AddZoneScriptFunctions, &FamilyBound<&PakMan::ZoneScriptFunctionRows>>, nullptr},
    {"Ass::AddAssetScriptFunctions",
     AddFunctionRows<&Ass::AddAssetScriptFunctions, &FamilyBound<&Ass::AssetScriptFunctionRows>>, nullptr},
    {"File::AddCacheScriptFunctions",
     AddFunctionRows<&File::AddCacheScriptFunctions, &FamilyBound<&File::CacheScriptFunctionRows>>, nullptr},
    {"Mc::AddSaveScriptFunctions",
     AddFunctionRows<&Mc::AddSaveScriptFunctions, &FamilyBound<&Mc::SaveScriptFunctionRows>>, nullptr},
    {"NodeAr::AddNodeScriptFunctions",
     AddFunctionRows<&NodeAr::AddNodeScriptFunctions, &FamilyBound<&NodeAr::NodeScriptFunctionRows>>, nullptr},
    {"App::AddShellScriptFunctions", AddFunctionRows<&AddShellScriptFunctions, &FamilyBound<&ShellScriptFunctionRows>>,
     nullptr},
    {"App::AddEntryScriptFunctions", AddFunctionRows<&AddEntryScriptFunctions, &FamilyBound<&EntryScriptFunctionRows>>,
     nullptr},
    {"Obj::AddPassScriptFunctions",
     AddFunctionRows<&Obj::AddPassScriptFunctions, &FamilyBound<&Obj::PassScriptFunctionRows>>, nullptr},
    {"Obj::AddTrackerScriptFunctions",
     AddFunctionRows<&Obj::AddTrackerScriptFunctions, &FamilyBound<&Obj::TrackerScriptFunctionRows>>, nullptr},
    {"App::AddControllerScriptFunctions",
     AddFunctionRows<&AddControllerScriptFunctions, &FamilyBound<&ControllerScriptFunctionRows>>, nullptr},
    {"App::AddWinPortScriptFunctions",
     AddFunctionRows<&AddWinPortScriptFunctions, &FamilyBound<&WinPortScriptFunctionRows>>, nullptr},
    {"Sfx::AddSoundScriptFunctions",
     AddFunctionRows<&Sfx::AddSoundScriptFunctions, &FamilyBound<&Sfx::SoundScriptFunctionRows>>, nullptr},
    {"Obj::AddCompositeScriptFunctions",
     AddFunctionRows<&Obj::AddCompositeScriptFunctions, &FamilyBound<&Obj::CompositeScriptFunctionRows>>, nullptr},
    {"Obj::AddInstanceScriptFunctions",
     AddFunctionRows<&Obj::AddInstanceScriptFunctions, &FamilyBound<&Obj::InstanceScriptFunctionRows>>, nullptr},
    {"fsm::AddStateScriptFunctions",
     AddFunctionRows<&fsm::AddStateScriptFunctions, &FamilyBound<&fsm::StateScriptFunctionRows>>, nullptr},
    {"Obj::AddTerrainScriptFunctions",
     AddFunctionRows<&Obj::AddTerrainScriptFunctions, &FamilyBound<&Obj::TerrainScriptFunctionRows>>, nullptr},
    {"Game::AddSongScriptFunctions",
     AddFunctionRows<&Game::AddSongScriptFunctions, &FamilyBound<&Game::SongScriptFunctionRows>>, nullptr},
    {"Game::AddScoreScriptFunctions",
     AddFunctionRows<&Game::AddScoreScriptFunctions, &FamilyBound<&Game::ScoreScriptFunctionRows>>, nullptr},
    {"Obj::AddProximScriptFunctions",
     AddFunctionRows<&Obj::AddProximScriptFunctions, &FamilyBound<&Obj::ProximScriptFunctionRows>>, nullptr},
    {"Game::AddPlayerInputScriptFunctions",
     AddFunctionRows<&Game::AddPlayerInputScriptFunctions, &FamilyBound<&Game::PlayerInputScriptFunctionRows>>,
     nullptr},
    {"Game::AddGameScriptFunctions",
     AddFunctionRows<&Game::AddGameScriptFunctions, &FamilyBound<&Game::GameScriptFunctionRows>>, nullptr},
    {"Mdl::AddRaduraScriptFunctions",
     AddFunctionRows<&Mdl::AddRaduraScriptFunctions, &FamilyBound<&Mdl::RaduraScriptFunctionRows>>, nullptr},
    {"Script::InitPools", InitPools, nullptr},
    {"Script::LoadQB(scripts\\engine\\engine_params.qb)", LoadEngineParams, nullptr},
    {"Vyn::CEngine::sLoadEngineParams", nullptr, kEngineParams},
    {"Script::UnloadQBFile(scripts\\engine\\engine_params.qb)", UnloadEngineParams, nullptr},
    {"Gfx::SetScreenSize", nullptr, kRender},
    {"Game::CThreadCallbackQueue::Create", CreateThreadCallbackQueue, nullptr},
    {"Ass::CAssMan::Create", CreateAssetManager, nullptr},
    {"LoadPak(pak/dbgq.pak)", LoadDebugPackage, nullptr},
    {"LoadPak(pak/qb.pak)", LoadScriptPackage, nullptr},
    {"Script::CScriptCache::Create", CreateScriptCache, nullptr},
    {"Ass::CAssMan::PushContext(0x6F980DC3)", PushPassAssetContext, nullptr},
    {"Net::Manager::Create", nullptr, kNetwork},
    {"Obj::RegisterObjectMemberFunctions(Object)", RegisterObjectMembers, nullptr},
    {"Script::SetScriptHost(objects)", InstallObjectHost, nullptr},
    {"Obj::CCompositeObjectManager::Create", CreateCompositeObjectManager, nullptr},
    {"Obj::CCompositeObjectInstanceManager::Create", CreateInstanceManager, nullptr},
    {"Obj::RegisterAllComponents", RegisterAllComponents, nullptr},
    {"Game::CGame::Create", CreateGame, nullptr},
    {"Mdl::Radura::Create", CreateRadura, nullptr},
    {"Mdl::FrontEnd::Create", CreateFrontEnd, nullptr},
    {"GameNet::Manager::Create", nullptr, kNetwork},
    {"Net::CSessionManager::Create", nullptr, kNetwork},
    {"Front::CScreenElementManager::Create", nullptr, kScreen},
    {"NodeAr::CNodeArrayManager::Create", CreateNodeArrayManager, nullptr},
    {"Ass::RegisterExtensionNames", RegisterExtensionNames, nullptr},
    {"PakMan::SetPostLoadCallback", SetZonePostLoadCallback, nullptr},
    {"NodeAr::ResetNodeFlags(0x3E69DF29, 0xF71DC1D1)", ResetNodeFlags, nullptr},
    {"Tsk::Stack::AddTask(stack 3, module manager)", AddModuleManagerTask, nullptr},
    {"Tsk::Stack::AddTask(stack 3, PC input-device manager)", AddInputDevicesTask, nullptr},
    {"Tsk::Stack::AddTask(stack 1, input manager)", AddInputManagerTask, nullptr},
    {"Mdl::Manager::RegisterModule(script cache)", RegisterScriptCache, nullptr},
    {"Mdl::Manager::RegisterModule(game task)", RegisterInstance<Game::CGame>, nullptr},
    {"Mdl::Manager::RegisterModule(front end)", RegisterFrontEnd, nullptr},
    {"Mdl::Manager::RegisterModule(guitar)", RegisterInstance<Mdl::Radura>, nullptr},
    {"Mdl::Manager::RegisterModule(file poll)", RegisterFilePoll, nullptr},
    {"Mdl::Manager::RegisterModule(thread-callback queue)", RegisterCallbacks, nullptr},
    {"Mdl::Manager::RegisterModule(asset manager)", RegisterAssetManager, nullptr},
    {"Mdl::Manager::StartModule(script cache)", StartScriptCache, nullptr},
    {"Mdl::Manager::StartModule(game task)", StartInstance<Game::CGame>, nullptr},
    {"Mdl::Manager::StartModule(front end)", StartFrontEnd, nullptr},
    {"Mdl::Manager::StartModule(guitar)", StartInstance<Mdl::Radura>, nullptr},
    {"Obj::InitProxims", InitProximity, nullptr},
    {"Mdl::Manager::StartModule(file poll)", StartFilePoll, nullptr},
    {"Mdl::Manager::StartModule(thread-callback queue)", StartCallbacks, nullptr},
    {"Mdl::Manager::StartModule(asset manager)", StartAssetManager, nullptr},
    {"Vyn::CEngine::sStart(window, device)", StartEngine, nullptr},
    {"Vyn::CEngine::sStart(render singletons)", nullptr, kRender},
    {"Sfx::Init", InitSound, nullptr},
    {"Mem::CFrameRingBuffer(CPU skinning)", CreateSkinningBuffers, nullptr},
    {"Script::RunScript(start scripts)", RunStartScripts, nullptr},
    {"Tsk::Manager::MainLoop", RunMainLoop, nullptr},
};

// ---- One pass: teardown

bool StopAllModules(EntryContext& context)
{
	if (context.modules != nullptr)
		context.modules->StopAllModules();
	return true;
}

template <typename T, T* EntryContext::*Member> bool Unregister(EntryContext& context)
{
	if (context.modules != nullptr && context.*Member != nullptr)
		context.modules->UnregisterModule(context.*Member);
	return true;
}

template <int Stack> bool RemoveAllTasks(EntryContext& context)
{
	if (context.tasks == nullptr)
		return true;
	Tsk::Stack& stack = Stack == 1   ? context.tasks->GetStack1()
	                    : Stack == 2 ? context.tasks->GetStack2()
	                                 : context.tasks->GetStack3();
	stack.RemoveAllTasks();
	return true;
}

// The queued node commands and parsing go with the pass (their nodes do); the parser itself stays.
bool ReleaseNodeArrayManager(EntryContext& context)
{
	Services& services = GetServices();
	if (services.idle == &sNodeIdleWork)
		services.idle = sPreviousIdleWork;
	sPreviousIdleWork = nullptr;
	NodeAr::RemoveNodeArrayAssets();
	NodeAr::ClearNodeCommands();
	if (NodeAr::CNodeArrayParser* parser = NodeAr::CNodeArrayParser::Instance())
		parser->DropArrays();
	return NodeAr::CNodeArrayManager::Release() || FailStep(context, "there was no node-array manager");
}

template <typename T> bool UnregisterInstance(EntryContext& context)
{
	if (context.modules != nullptr && T::Instance() != nullptr)
		context.modules->UnregisterModule(T::Instance());
	return true;
}

bool ReleaseRadura(EntryContext& context)
{
	return Mdl::Radura::Release() || FailStep(context, "there was no guitar module");
}

bool ReleaseGame(EntryContext& context)
{
	return Game::CGame::Release() || FailStep(context, "there was no game task");
}

bool ReleaseFrontEnd(EntryContext& context)
{
	context.frontEnd = nullptr;
	return Mdl::FrontEnd::Release() || FailStep(context, "there was no front-end module");
}

// Destroying the script-cache module takes it out of the module list.
bool ReleaseScriptCache(EntryContext& context)
{
	context.scriptCacheModule.reset();
	if (context.scriptCache == nullptr)
		return FailStep(context, "there was no script cache");
	context.scriptCache = nullptr;
	Script::CScriptCache::Release();
	return true;
}

// The pass's packages go before the asset manager that holds their assets,
// so the next pass loads them anew instead of finding them loaded with their
// assets gone.
bool UnloadBootPackages(EntryContext& context)
{
	PakMan::CPakLoader& loader = PakMan::GetPakLoader();
	for (const auto& [path, localized] : {std::pair{kScriptPackage, true}, std::pair{kDebugPackage, false}})
	{
		const uint32_t key = PakMan::GetPakKey(path, localized);
		if (loader.FindSlot(key) != nullptr)
			loader.UnloadPak(key);
	}
	return loader.WaitForAllUnloads() || FailStep(context, "a package could not be unloaded completely");
}

bool ReleaseAssetManager(EntryContext& context)
{
	context.assets = nullptr;
	return Ass::CAssMan::Release() || FailStep(context, "there was no asset manager");
}

bool ReleaseThreadCallbackQueue(EntryContext& context)
{
	context.callbacks = nullptr;
	return Game::CThreadCallbackQueue::Release() || FailStep(context, "there was no thread-callback queue");
}

bool ReleaseFilePoll(EntryContext& context)
{
	if (context.filePoll == nullptr)
		return FailStep(context, "there was no file-poll module");
	context.filePoll = nullptr;
	File::CAsyncFilePoll::Release();
	return true;
}

bool ReleaseFileSystemSingleton(EntryContext&)
{
	File::ReleaseFileSystemSingleton();
	return true;
}

bool ReleaseModuleManager(EntryContext& context)
{
	context.modules = nullptr;
	return Mdl::Manager::Release() || FailStep(context, "there was no module manager");
}

bool ReleaseTaskManager(EntryContext& context)
{
	context.tasks = nullptr;
	return Tsk::Manager::Release() || FailStep(context, "there was no task manager");
}

bool EndHeapContext(EntryContext& context)
{
	if (!context.heapContextOpen)
		return FailStep(context, "no allocation context was opened");
	context.heapContextOpen = false;
	Mem::Heap* heap = BottomUpHeap();
	return (heap != nullptr && heap->EndContext()) || FailStep(context, "heap 1 refused to close the context");
}

bool ReleaseTracker(EntryContext& context)
{
	return Obj::CTracker::Release() || FailStep(context, "there was no object tracker");
}

constexpr EntryStep kTeardown[] = {
    {"Mdl::Manager::StopAllModules", StopAllModules, nullptr},
    {"Mdl::Manager::UnregisterModule(guitar)", UnregisterInstance<Mdl::Radura>, nullptr},
    {"Mdl::Manager::UnregisterModule(front end)", Unregister<Mdl::FrontEnd, &EntryContext::frontEnd>, nullptr},
    {"Mdl::Manager::UnregisterModule(game task)", UnregisterInstance<Game::CGame>, nullptr},
    {"Mdl::Manager::UnregisterModule(file poll)", Unregister<File::CAsyncFilePoll, &EntryContext::filePoll>, nullptr},
    {"Mdl::Manager::UnregisterModule(thread-callback queue)",
     Unregister<Game::CThreadCallbackQueue, &EntryContext::callbacks>, nullptr},
    {"Mdl::Manager::UnregisterModule(asset manager)", Unregister<Ass::CAssMan, &EntryContext::assets>, nullptr},
    {"Tsk::Stack::RemoveAllTasks(stack 2)", RemoveAllTasks<2>, nullptr},
    {"Tsk::Stack::RemoveAllTasks(stack 1)", RemoveAllTasks<1>, nullptr},
    {"Tsk::Stack::RemoveAllTasks(stack 3)", RemoveAllTasks<3>, nullptr},
    {"NodeAr::CNodeArrayManager::Release", ReleaseNodeArrayManager, nullptr},
    {"Front::CScreenElementManager::Release", nullptr, kScreen},
    {"Net::CSessionManager::Release", nullptr, kNetwork},
    {"GameNet::Manager::Release", nullptr, kNetwork},
    {"Mdl::FrontEnd::Release", ReleaseFrontEnd, nullptr},
    {"Mdl::Radura::Release", ReleaseRadura, nullptr},
    {"Game::CGame::Release", ReleaseGame, nullptr},
    {"Obj::CCompositeObjectInstanceManager::Release", ReleaseInstanceManager, nullptr},
    {"Obj::CCompositeObjectManager::Release", ReleaseCompositeObjectManager, nullptr},
    {"Obj::CProximManager::Clear", ClearProximity, nullptr},
    {"Script::SetScriptHost(none)", RemoveObjectHost, nullptr},
    {"Net::Manager::Release", nullptr, kNetwork},
    {"Script::CScriptCache::Release", ReleaseScriptCache, nullptr},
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
    {"heap 1: Mem::Allocator::EndContext", EndHeapContext, nullptr},
    {"Vyn::CEngine::sPostShutdown", nullptr, kRender},
};

} // namespace

std::span<const EntryStep> StartUpSteps() { return kStartUp; }

std::span<const EntryStep> PassSteps() { return kPass; }

std::span<const EntryStep> TeardownSteps() { return kTeardown; }

Mem::CFrameRingBuffer* GetSkinningMainBuffer() { return sSkinningMain.get(); }

Mem::CFrameRingBuffer* GetSkinningHeaderBuffer() { return sSkinningHeader.get(); }

void ReleaseEntryObjects(EntryContext& context)
{
	ReleaseInputManager(context);
	ReleaseInputDevices(context);
	ReleaseSound(context);
	Services& services = GetServices();
	if (context.servicesInstalled)
	{
		services.scripts = context.previousScripts;
		services.device = context.previousDevice;
		if (services.platform == &context.exitReport)
			services.platform = context.exitReport.GetNext();
		context.servicesInstalled = false;
	}
	if (context.platform != nullptr)
	{
		context.platform = nullptr;
		Sys::CPlatform::Release();
	}
	Script::SetQbFileSource(nullptr);
	sSkinningMain.reset();
	sSkinningHeader.reset();
}

} // namespace App
