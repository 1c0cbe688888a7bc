// Package loading: LoadPak reads a package whole (synchronously, or through the file thread with a callback script),
// checks its table, and links every entry of a known type as an asset of the asset manager whose data stays in the
// package buffer; ".sqb" entries go straight to the script loader. UnloadPak unlinks the entries in a fixed order
// and frees the buffer once the asset manager holds no dying asset under the package key; until then the unload is
// pending (ProcessPendingUnloads, once per frame, finishes it).
//
// A package is one slot of a table of kSlotCapacity, keyed by the checksum of its final file name; a load in
// progress holds one of kLoadContextCapacity load contexts. A full table or pool refuses the load.
//
// Scripts in packages from downloaded content (location 1536) are linked only when the package carries a valid
// signature ("<package>.sig", see pak_signature.h) made with the key of the setting kContentKeySetting; other
// entries of such a package load as usual.
//
// CPakLoader is constructible in tests. The program's one belongs to the packages owner (packages/packages.h); the
// entry binds the script functions (PakScriptFunctionRows, members of CPakLoader) to it, and a test binds them to a
// loader of its own. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "files/file_api.h"
#include "gel/scripting/loading/script_functions.h"
#include "packages/pak_format.h"

namespace Ass
{
class CAssMan;
}

namespace PakMan
{

using Crc::literals::operator""_crc;

class CPakLoader;

inline constexpr int kSlotCapacity = 64;
inline constexpr int kLoadContextCapacity = 48;

// File locations of the `device` parameter.
inline constexpr uint32_t kLocationDefault = 256;
inline constexpr uint32_t kLocationContent = 1536;

// Names the callback script receives.
inline constexpr uint32_t kPhaseStart = "start"_crc;
inline constexpr uint32_t kPhaseEnd = "End"_crc;
// The flag removed from the "objects" structures of a ".sqb" entry's "_cifstruct" global when it unloads.
inline constexpr uint32_t kCifObjectFlag = 0x0CBEC8AC;

// The five scene results of a walk, by the scene flags of their entries.
struct SSceneResults
{
	void* main = nullptr;
	void* flag04 = nullptr;
	void* flag20 = nullptr;
	void* flag40 = nullptr;
	void* flag02 = nullptr;
};

// phase 1 start, 0 end; the scenes in the order main, 0x04, 0x40, 0x02, 0x20; `loader` is the loader that ran the
// load.
using StartEndCallback = void (*)(CPakLoader& loader, int phase, void* main, void* scene04, void* scene40,
                                  void* scene02, void* scene20, uintptr_t argument, uintptr_t user, bool failed);
using EntryCallback = void (*)(uint32_t type, const uint8_t* entry, uintptr_t user);
using CancelCallback = void (*)(uintptr_t argument, uintptr_t user);
using FinishFunction = void (*)(uint32_t key);
// Where `localized` package names take their language suffix from.
using LanguageSuffixSource = const char* (*)();

// What LoadPak is asked to do (the script function fills it from its parameters).
struct SLoadPakRequest
{
	std::string path = "bad_pak_name";
	bool localized = false;
	uint32_t location = kLocationDefault;
	bool asynchronous = false;
	uint32_t callbackScript = 0;
	uint32_t callbackData = 0;
	bool hasSize = false;
	uint32_t size = 0;
	bool split = false;
	uint32_t heap = 0;
	bool raw = false;
	// Internal callers only (never a script): read into this buffer of `fixedSize` bytes, owned by the caller.
	void* fixedBuffer = nullptr;
	uint32_t fixedSize = 0;
};

struct SPakSlot
{
	uint8_t* buffer = nullptr; // the file (the table of a split package); null once freed
	uint8_t* body = nullptr;
	uint32_t heap = 0;
	uint32_t key = 0;
	uint32_t headerSize = 0;
	int32_t useCount = 0;
	bool raw = false;
	bool ownsBuffer = false;
	uint32_t size = 0;
	// Bytes that were read into the buffer and the body, and whether the data has arrived and was checked.
	size_t tableBytes = 0;
	size_t bodyBytes = 0;
	bool ready = false;
	bool scriptsAllowed = true;
	std::string name;
};

// The loader is the file system's raw files (File::IRawFiles): the entry sets the file system up with the
// program's one, so File::LoadToMemory finds a raw package's files before the disk.
class CPakLoader final : public File::IRawFiles
{
public:
	CPakLoader();
	// Frees the buffers the loader owns; assets still pointing into them must be gone.
	~CPakLoader() override;
	CPakLoader(const CPakLoader&) = delete;
	CPakLoader& operator=(const CPakLoader&) = delete;

	// The asset manager entries become assets of (null: none, and entries that need one are refused with a line).
	void SetAssetManager(Ass::CAssMan* manager) { m_assets = manager; }
	Ass::CAssMan* GetAssetManager() const { return Assets(); }
	// Where this loader's localized names take their language suffix from: the shell's language (the entry gives
	// Sys::GetLanguageSuffix at start-up). Without one localized names get no suffix (English).
	void SetLanguageSuffixSource(LanguageSuffixSource source) { m_languageSource = source; }
	// The package key of a path as LoadPak names it (platform word, flattening, language suffix when localized).
	std::string GetPakFileName(std::string_view path, bool localized) const;
	uint32_t GetPakKey(std::string_view path, bool localized) const;

	bool LoadPak(const SLoadPakRequest& request);
	// False when no slot has the key.
	bool UnloadPak(uint32_t key);
	bool IsUnloadPending(uint32_t key, uint32_t secondKey = 0) const;
	void ProcessPendingUnloads();
	// Processes dead assets and pending unloads until both are done or a pass changes nothing (an asset that a
	// handle keeps alive would otherwise hold the caller for ever); true when everything finished.
	bool WaitForAllUnloads();

	void LinkRawAsset(uint32_t key, uint32_t assetName);
	bool UnlinkRawAsset(uint32_t key, uint32_t assetName);
	// The data of the first entry named `name` in a raw package (`key`, or every raw slot when 0); null when absent.
	const uint8_t* FindRawFile(uint32_t key, uint32_t name, uint32_t* size);
	// FindRawFile over every raw slot.
	bool LookUpRawFile(uint32_t checksum, const void** data, uint32_t* size) override;
	// The data of the first entry named `name` in any loaded package, raw or not (files that no asset type reads,
	// such as a venue's region); null when absent. Valid while that package stays loaded.
	const uint8_t* FindLoadedFile(uint32_t name, uint32_t* size);
	bool AsyncLoadInProgress() const { return m_asyncLoad; }

	// Walks a checked image: links every entry that passes the filter (0: all); the number that passed.
	int LinkEntries(uint32_t filter, SPakImage& image, SSceneResults* scenes, EntryCallback callback, uintptr_t user,
	                uint32_t heap, bool scriptsAllowed = true);
	bool UnlinkScriptEntries(SPakImage& image, uint32_t filter, EntryCallback callback, uintptr_t user,
	                         uint32_t unloadKey);
	bool UnlinkAssetEntries(SPakImage& image, uint32_t filter, EntryCallback callback, uintptr_t user,
	                        uint32_t unloadKey);

	// A package read into a caller's buffer (the package manager's and cutscenes' loads): no slot is recorded and
	// the caller owns the buffer. The handle, or null when the open or the read could not start.
	File::CFileHandle* LoadPakAsync(const char* fileName, uint8_t* buffer, uint32_t size, uintptr_t argument,
	                                StartEndCallback startEnd, EntryCallback perEntry, bool asynchronous,
	                                uintptr_t user, uint32_t heap, int32_t handleTag, bool extraOpenFlag,
	                                uint32_t location);
	void CancelPakLoad(File::CFileHandle* handle, uintptr_t argument, CancelCallback callback);
	// Unlinks the entries of a package that LoadPakAsync read into `buffer` (`size` bytes) and, while assets of
	// the unload key `key` are still dying, keeps the unload pending under (key, secondKey). The caller keeps the
	// buffer until IsUnloadPending(key, secondKey) is false.
	void QueueBufferUnload(uint32_t key, uint32_t secondKey, uint8_t* buffer, size_t size);

	// Start-up (the program's step RegisterExtensionNames, after Ass::RegisterExtensionNames): every load context
	// free.
	void MarkContextsFree();

	int CountSlots() const { return static_cast<int>(m_slots.size()); }
	const SPakSlot* GetSlot(int index) const;
	const SPakSlot* FindSlot(uint32_t key) const;
	int CountContextsInUse() const;

	// Script functions (PakScriptFunctionRows): LoadPak, UnloadPak, WaitUnloadPak, LinkRawAsset, UnlinkRawAsset and
	// AsyncLoadPakInProgress. The entry loads its boot packages with ScriptLoadPak(parameters, nullptr).
	bool ScriptLoadPak(Script::CStruct* params, Script::CScript* script);
	bool ScriptUnloadPak(Script::CStruct* params, Script::CScript* script);
	bool ScriptWaitUnloadPak(Script::CStruct* params, Script::CScript* script);
	bool ScriptLinkRawAsset(Script::CStruct* params, Script::CScript* script);
	bool ScriptUnlinkRawAsset(Script::CStruct* params, Script::CScript* script);
	bool ScriptAsyncLoadPakInProgress(Script::CStruct* params, Script::CScript* script);

	// Asset-context and loading-lock script functions (Ass::AssetScriptFunctionRows, asset_script_functions.h) on
	// this loader's asset manager.
	bool PushAssetContext(Script::CStruct* params, Script::CScript* script);
	bool PopAssetContext(Script::CStruct* params, Script::CScript* script);
	bool AllowAssetLoading(Script::CStruct* params, Script::CScript* script);
	bool AreAssetsLocked(Script::CStruct* params, Script::CScript* script);
	bool SetSearchAllAssetContexts(Script::CStruct* params, Script::CScript* script);
	bool IsAssetLoaded(Script::CStruct* params, Script::CScript* script);

	// The load context of one package walk.
	struct SLoadContext
	{
		// The loader whose context this is (for the file layer's completions).
		CPakLoader* loader = nullptr;
		bool inUse = false;
		bool raw = false;
		bool cancelled = false;
		uint32_t heap = 0;
		uint32_t key = 0;
		uint8_t* buffer = nullptr;
		uint32_t bufferSize = 0;
		uintptr_t argument = 0;
		StartEndCallback startEnd = nullptr;
		EntryCallback perEntry = nullptr;
		CancelCallback cancel = nullptr;
		uintptr_t cancelArgument = 0;
		uintptr_t user = 0;
		SSceneResults scenes;
		uint32_t location = 0;
		uint8_t* ownedBuffer = nullptr;
		File::CFileHandle* file = nullptr;
		// The split body read before the table, and whether the load records a slot.
		uint8_t* body = nullptr;
		size_t bodyBytes = 0;
		bool split = false;
		bool slot = false;
		bool asynchronous = false;
		bool scriptsAllowed = true;
		std::string name;
	};

private:
	struct SPending
	{
		uint32_t key;
		uint32_t secondKey;
		SPakImage image;
		EntryCallback callback;
		FinishFunction finish;
	};
	// Gives back a load context and the buffers it owns unless the load hands it on (pak_loader.cpp).
	class CContextClaim;

	Ass::CAssMan* Assets() const;
	SLoadContext* TakeContext();
	void FreeContext(SLoadContext* context);
	SPakSlot* FindSlotMutable(uint32_t key);
	// Frees the slot's buffers and removes it (the last slot moves into its place). Refused while a raw slot's
	// assets are linked (its use count is not 0).
	bool UnloadSlot(uint32_t key);
	void QueueUnload(uint32_t key, SPakImage image);
	void FinishLoad(SLoadContext& context, SPakImage& image);
	void FailLoad(SLoadContext& context, const char* why);
	// False when the entry's asset was refused.
	bool LinkEntry(const SPakImage& image, size_t index, const SPakEntry& entry, void* loadContext, const void* extra,
	               void** sceneOut);
	// Names a refused entry by its package and place, so a content author knows what broke.
	void ReportRefusedEntry(size_t index, const SPakEntry& entry) const;
	void UnloadAssetByName(uint32_t name, uint32_t ownerContext, const void* source, uint32_t unloadKey);
	void CompleteRead(SLoadContext& context, int64_t result);
	void CompleteCancel(SLoadContext& context);
	SPakImage SlotImage(const SPakSlot& slot) const;

	friend struct SPakCallbacks;

	std::vector<SPakSlot> m_slots;
	SLoadContext m_contexts[kLoadContextCapacity];
	std::vector<SPending> m_pending;
	bool m_asyncLoad = false;
	// The asset name of the last walk's main scene (the callback script's "scene").
	uint32_t m_mainSceneName = 0;
	// The package whose entries a walk links (empty when the walk's caller named none), for the refusal lines.
	std::string m_linkingPackage;
	Ass::CAssMan* m_assets = nullptr;
	LanguageSuffixSource m_languageSource = nullptr;
};

// The package script functions, members of CPakLoader to be bound to one (Script::AddScriptFunctions(rows, loader)).
std::span<const Script::SFunctionRow> PakScriptFunctionRows();

} // namespace PakMan
