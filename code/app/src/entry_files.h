// The entry's files, packages, assets and saves (entry_steps_files.cpp): the packages owner, the file system over its
// loader, the file poll, the asset manager with its relays to the owners made after it, the save system and the steps.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "app/sys_config.h"
#include "assets/asset_services.h"
#include "assets/null_services.h"
#include "entry_step.h"
#include "files/async_file_sys.h"
#include "packages/packages.h"

namespace Ass
{
class CAssMan;
}

namespace File
{
class CAsyncFilePoll;
}

namespace Mc
{
class CSaveSystem;
}

namespace App
{

// The asset manager's sound and node-array owners: it is made before the sound system and the node-array manager,
// so it holds these relays, which the steps that make those owners point at them (the null owner meanwhile).
class CSoundAssetsRelay final : public Ass::ISoundAssets
{
public:
	bool HasLoader(const char* typeName) override { return Target().HasLoader(typeName); }
	bool IsSoundSystemOn() override { return Target().IsSoundSystemOn(); }
	void RegisterSoundData(uint32_t name, const Ass::SSoundData& record) override
	{
		Target().RegisterSoundData(name, record);
	}
	void SetSoundDataLoaded(uint32_t name, bool loaded, void* data) override
	{
		Target().SetSoundDataLoaded(name, loaded, data);
	}
	void UnregisterSoundData(uint32_t name, void* data) override { Target().UnregisterSoundData(name, data); }
	void StopAllInstances(uint32_t name) override { Target().StopAllInstances(name); }
	bool IsSoundDataInUse(uint32_t name, void* data) override { return Target().IsSoundDataInUse(name, data); }

	Ass::ISoundAssets* target = nullptr;

private:
	Ass::ISoundAssets& Target() { return target != nullptr ? *target : Ass::NullSoundAssets(); }
};

class CNodeArrayAssetsRelay final : public Ass::INodeArrayAssets
{
public:
	void AddNodeArray(uint32_t nodeArrayName, bool level, uint32_t ownerContext) override
	{
		Target().AddNodeArray(nodeArrayName, level, ownerContext);
	}
	void SetLevelNodeArrayAsset(Ass::CAsset* asset) override { Target().SetLevelNodeArrayAsset(asset); }
	void ReleaseNodes(Script::CArray* nodes) override { Target().ReleaseNodes(nodes); }
	void RemoveNodeArray(uint32_t nodeArrayName) override { Target().RemoveNodeArray(nodeArrayName); }
	void MarkOrphanObjectsDead() override { Target().MarkOrphanObjectsDead(); }
	bool AddNodePrefixTable(uint32_t entryName, std::span<const uint8_t> data) override
	{
		return Target().AddNodePrefixTable(entryName, data);
	}

	Ass::INodeArrayAssets* target = nullptr;

private:
	Ass::INodeArrayAssets& Target() { return target != nullptr ? *target : Ass::NullNodeArrayAssets(); }
};

// Deletes an owner of the files block after taking back the script functions bound to it.
struct SUnbindAndDelete
{
	void operator()(Mc::CSaveSystem* saves) const;
};

bool InitFiles(EntryContext& context);
bool CreateFileSystemSingleton(EntryContext& context);
bool CreateFilePoll(EntryContext& context);
bool CreateAssetManager(EntryContext& context);
bool PushPassAssetContext(EntryContext& context);
bool RegisterExtensionNames(EntryContext& context);
bool SetZonePostLoadCallback(EntryContext& context);
bool LoadDebugPackage(EntryContext& context);
bool LoadScriptPackage(EntryContext& context);
bool RegisterFilePoll(EntryContext& context);
bool RegisterAssetManager(EntryContext& context);
bool UnloadScriptPackages(EntryContext& context);
bool UnloadBootPackages(EntryContext& context);
bool ReleaseAssetManager(EntryContext& context);
bool ReleaseFilePoll(EntryContext& context);
bool ReleaseFileSystemSingleton(EntryContext& context);
bool AddSaveScriptFunctions(EntryContext& context);
bool AddPakScriptFunctions(EntryContext& context);
bool AddZoneScriptFunctions(EntryContext& context);
bool AddAssetScriptFunctions(EntryContext& context);

// Files, packages, assets and saves (code/files, code/packages, code/assets, code/saves): the entry's part of the
// context, declared before every part that reads files, so that it goes after them.
struct SFilesContext
{
	// The packages owner (the package loader and the zone maps), whose localized names follow the shell's language;
	// it goes after everything that loads through it. The shell's package work updates its zone maps.
	PakMan::CPackages packages{PakMan::SPackageServices{.languageSuffix = &Sys::GetLanguageSuffix}};
	// The file system the File:: calls act on, made by the first pass over the packages' loader (LoadToMemory finds
	// the files of raw packages there before the disk) and taken down with the entry, before the loader.
	File::FileSystemOwner fileSystem;
	// The pass's file-poll module and asset manager.
	File::CAsyncFilePoll* filePoll = nullptr;
	Ass::CAssMan* assets = nullptr;
	// The asset manager's relays to the sound system's sound assets (from the sound start on) and to the node-array
	// assets' owner (while the node-array manager lives), which the entry holds.
	CSoundAssetsRelay soundAssetsRelay;
	CNodeArrayAssetsRelay nodeArrayAssetsRelay;
	std::unique_ptr<Ass::INodeArrayAssets> nodeArrayAssets;
	// The save system over the file system's device and the game's progression data, made by the first pass; its
	// script functions go with it (before the file system).
	std::unique_ptr<Mc::CSaveSystem, SUnbindAndDelete> saves;
};

} // namespace App
