// The entry's steps of files, packages, assets and saves: the file system, the file poll, the asset manager and
// its context, the zone call-back, the boot packages and the save system.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "app/module.h"
#include "app/sys_config.h"
#include "app/task_manager.h"
#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "core/mem_report.h"
#include "entry_internal.h"
#include "files/async_file_poll.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "packages/asset_script_functions.h"
#include "packages/packages.h"
#include "saves/save_system.h"

namespace App
{

using namespace Crc::literals;

namespace
{

// The package manager calls this last after a zone change; the program has nothing to add there. The zone maps
// also become the memory report's zone-map section.
void AfterZoneChange() {}

// A package of the boot: its name as the unnamed string, its flags as
// unnamed names, loaded with heap 1 as the current heap.
bool LoadBootPackage(PakMan::CPakLoader& loader, const char* path, bool localized)
{
	auto* params = new Script::CStruct;
	params->AddString(0, path);
	if (localized)
		params->AddChecksum(0, "localized"_crc);
	params->AddChecksum(0, kPakFlagSplitBody);
	params->AddChecksum(0, "no_vram"_crc);
	bool loaded = false;
	{
		const Mem::ScopedContext bottomUp(BottomUpHeap());
		loaded = loader.ScriptLoadPak(params, nullptr);
	}
	params->Clear();
	delete params;
	return loaded;
}

} // namespace

// The first pass makes the file system as the environment says (else over the platform folders), with this entry's
// loader as the place LoadToMemory finds the files of raw packages before the disk; later passes find it made. It
// lives as long as the entry.
bool InitFiles(EntryContext& context)
{
	if (context.files.fileSystem == nullptr)
	{
		File::FileSystemSetup setup =
		    context.environment.fileSystem != nullptr ? *context.environment.fileSystem : File::FileSystemSetup{};
		setup.rawFiles = &context.files.packages.Loader();
		context.files.fileSystem = File::Init(setup);
	}
	return context.files.fileSystem != nullptr || FailStep(context, "the file system cannot be started");
}

void SUnbindAndDelete::operator()(Mc::CSaveSystem* saves) const
{
	Script::FunctionRegistry().RemoveOwner(saves);
	delete saves;
}

// The save system works on the file system's device, so it comes after File::Init; the first pass makes it and
// binds its functions, which later passes find bound.
bool AddSaveScriptFunctions(EntryContext& context)
{
	if (context.files.saves == nullptr)
	{
		if (context.files.fileSystem == nullptr)
			return FailStep(context, "the save system has no file system");
		context.files.saves.reset(new Mc::CSaveSystem(Mc::SSaveServices{
		    context.files.fileSystem->GetDevice(), context.game.progression, context.core.tasks->GetStack1()}));
	}
	return RowsBound(Mc::CSaveSystem::ScriptFunctionRows()) ||
	       Script::AddScriptFunctions(Mc::CSaveSystem::ScriptFunctionRows(), *context.files.saves) ||
	       FailStep(context, "the script-function registry refused the rows");
}

// The package loader and the zone maps are the entry's packages owner's, so their functions stay bound to them from
// the first pass on, until the entry goes. The zone maps reach the scenes through the visibility the scenes' step
// gives them.
bool AddPakScriptFunctions(EntryContext& context)
{
	return RowsBound(PakMan::PakScriptFunctionRows()) ||
	       Script::AddScriptFunctions(PakMan::PakScriptFunctionRows(), context.files.packages.Loader()) ||
	       FailStep(context, "the script-function registry refused the rows");
}

bool AddZoneScriptFunctions(EntryContext& context)
{
	return RowsBound(PakMan::ZoneScriptFunctionRows()) ||
	       Script::AddScriptFunctions(PakMan::ZoneScriptFunctionRows(), context.files.packages.ZoneMaps()) ||
	       FailStep(context, "the script-function registry refused the rows");
}

bool AddAssetScriptFunctions(EntryContext& context)
{
	return RowsBound(Ass::AssetScriptFunctionRows()) ||
	       Script::AddScriptFunctions(Ass::AssetScriptFunctionRows(), context.files.packages.Loader()) ||
	       FailStep(context, "the script-function registry refused the rows");
}

bool CreateFileSystemSingleton(EntryContext&)
{
	File::CreateFileSystemSingleton(true);
	return true;
}

bool CreateFilePoll(EntryContext& context)
{
	context.files.filePoll = File::CAsyncFilePoll::Create(true);
	return context.files.filePoll != nullptr || FailStep(context, "no memory for the file-poll module");
}

// Exactly the file's bytes: LoadToMemory rounds a disk file's size up to whole sectors, which would let a file too
// short for what is read from it (a compression table) pass with the sector's padding.
bool LoadWholeFile(const char* name, std::vector<uint8_t>& out)
{
	int64_t size = 0;
	void* bytes = File::LoadToMemoryByExtent(name, &size, 0, nullptr);
	if (bytes == nullptr)
		return false;
	const auto* begin = static_cast<const uint8_t*>(bytes);
	out.assign(begin, begin + std::max<int64_t>(size, 0));
	Mem::AlignedFree(bytes);
	return true;
}

bool CreateAssetManager(EntryContext& context)
{
	// Skeletons load through the render-side loader, which hands animation frame data to the animation system;
	// scenes, physics, sound and node arrays come later, through the relays; the font registry is the context's.
	const Ass::SAssetServices services{context.render.renderAssetsRelay,
	                                   context.render.skeletonAssets,
	                                   context.physicsParts.physicsAssetsRelay,
	                                   context.fontParts.fonts,
	                                   context.files.soundAssetsRelay,
	                                   context.files.nodeArrayAssetsRelay,
	                                   Ass::ScriptVmAssets()};
	context.files.assets = new (std::nothrow) Ass::CAssMan(services);
	if (context.files.assets == nullptr)
		return FailStep(context, "no memory for the asset manager");
	context.files.packages.Loader().SetAssetManager(context.files.assets);
	return true;
}

bool PushPassAssetContext(EntryContext& context)
{
	return context.files.assets->PushContext(kPassAssetContext) ||
	       FailStep(context, "the asset manager's context stack is full");
}

// The asset file extensions' names, then every package load context free.
bool RegisterExtensionNames(EntryContext& context)
{
	Ass::RegisterExtensionNames();
	context.files.packages.Loader().MarkContextsFree();
	return true;
}

// The report setup keeps the maps until the entry goes (ReleaseEntryObjects takes them back).
bool SetZonePostLoadCallback(EntryContext& context)
{
	context.files.packages.ZoneMaps().SetPostLoadCallback(&AfterZoneChange);
	Mem::ReportSetup().zoneMapSource = &context.files.packages.ZoneMaps();
	return true;
}

// The debug package is only wanted with the extra memory, and the game runs
// without it.
bool LoadDebugPackage(EntryContext& context)
{
	if (Sys::GetConfig().extraMemory && !LoadBootPackage(context.files.packages.Loader(), kDebugPackage, false))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "%s could not be loaded; the game goes on without it",
		          kDebugPackage);
	return true;
}

// Without this package the game has no scripts at all.
bool LoadScriptPackage(EntryContext& context)
{
	return LoadBootPackage(context.files.packages.Loader(), kScriptPackage, true) ||
	       FailStep(context, std::string(kScriptPackage) + " could not be loaded: the game's scripts are missing");
}

bool RegisterFilePoll(EntryContext& context)
{
	context.files.filePoll->UseTaskStack(context.core.tasks->GetStack1());
	context.core.modules->RegisterModule(context.files.filePoll);
	return true;
}

bool RegisterAssetManager(EntryContext& context)
{
	context.files.assets->UseTaskStack(context.core.tasks->GetStack1());
	context.core.modules->RegisterModule(context.files.assets);
	return true;
}

// The packages the pass's scripts loaded (fonts, UI art, the venue) go before the boot packages, newest first, and
// like them before the asset manager that holds their assets: left loaded, the next pass's LoadPak would find them
// loaded with their assets gone. A package still loading cannot be unloaded; it is named in the log and the step
// fails.
bool UnloadScriptPackages(EntryContext& context)
{
	PakMan::CPakLoader& loader = context.files.packages.Loader();
	const uint32_t boot[] = {loader.GetPakKey(kScriptPackage, true), loader.GetPakKey(kDebugPackage, false)};
	std::vector<uint32_t> keys;
	for (int i = loader.CountSlots() - 1; i >= 0; --i)
	{
		const PakMan::SPakSlot* slot = loader.GetSlot(i);
		if (slot != nullptr && slot->key != boot[0] && slot->key != boot[1])
			keys.push_back(slot->key);
	}
	bool refused = false;
	for (const uint32_t key : keys)
		refused = !loader.UnloadPak(key) || refused;
	const bool finished = loader.WaitForAllUnloads();
	if (refused)
		return FailStep(context, "a package was still loading and stays loaded");
	return finished || FailStep(context, "a package could not be unloaded completely");
}

// The pass's packages go before the asset manager that holds their assets,
// so the next pass loads them anew instead of finding them loaded with their
// assets gone.
bool UnloadBootPackages(EntryContext& context)
{
	PakMan::CPakLoader& loader = context.files.packages.Loader();
	for (const auto& [path, localized] : {std::pair{kScriptPackage, true}, std::pair{kDebugPackage, false}})
	{
		const uint32_t key = loader.GetPakKey(path, localized);
		if (loader.FindSlot(key) != nullptr)
			loader.UnloadPak(key);
	}
	return loader.WaitForAllUnloads() || FailStep(context, "a package could not be unloaded completely");
}

bool ReleaseAssetManager(EntryContext& context)
{
	Ass::CAssMan* assets = context.files.assets;
	context.files.assets = nullptr;
	context.files.packages.Loader().SetAssetManager(nullptr);
	delete assets;
	return assets != nullptr || FailStep(context, "there was no asset manager");
}

bool ReleaseFilePoll(EntryContext& context)
{
	if (context.files.filePoll == nullptr)
		return FailStep(context, "there was no file-poll module");
	context.files.filePoll = nullptr;
	File::CAsyncFilePoll::Release();
	return true;
}

bool ReleaseFileSystemSingleton(EntryContext&)
{
	File::ReleaseFileSystemSingleton();
	return true;
}

} // namespace App
