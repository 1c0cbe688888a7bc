// The asset manager: creates assets from memory or from their own files, keeps the live ones by (context, name),
// and destroys unloaded ones once nothing needs them.
//
// Every asset is created under the current asset context (the top of a 32-entry context stack whose entry 0 is
// the global context 0). Lookups try the current context, then the global one, then, with search-all set, every
// context. Unloading takes an asset out of the live table at once; while a handle, a dependent asset or its own
// type still needs it, it waits in the dying table under its unload key (a package unloads its assets under the
// package key) until ProcessDeadAssets, the module's per-frame task, can destroy it.
//
// A module of the shell: the entry makes it after the thread-callback queue, hands it to the code that loads and finds
// assets, registers it last of its modules and deletes it in reverse order. Main thread only, except the handle lock
// (asset.h).
#pragma once

#include <cstdint>
#include <vector>

#include "assets/asset.h"
#include "assets/asset_services.h"
#include "core/hash_table.h"
#include "core/module.h"
#include "core/task.h"

namespace Ass
{

// Global integers the manager reads.
inline constexpr uint32_t kKeepFailedAssetsGlobal = 0x25DC7904;
inline constexpr uint32_t kEntityQueueFirstGlobal = 0x1C118828;
inline constexpr uint32_t kEntityQueueSecondGlobal = 0x5310E14D;

// The platform word of data file names.
inline constexpr const char* kPlatformWord = "xen";

// Records the text of each asset file extension in the checksum-name table. Start-up, after the asset manager
// exists (the program's step of the same name then marks every package load context free).
void RegisterExtensionNames();

class CAssMan : public Mdl::Module
{
public:
	static constexpr int kContextStackSize = 32;
	static constexpr uint32_t kOuterBits = 5;
	static constexpr uint32_t kInnerBits = 11;

	// Hands its assets' data to `services`, whose owners outlive the manager.
	explicit CAssMan(const SAssetServices& services);
	// Deletes both tables, the task and the dying list. Assets still alive are unloaded and destroyed (their
	// handles become empty) so that no asset outlives the manager that can reach it.
	~CAssMan() override;

	// Adds the task (ProcessDeadAssets) to the task manager's stack; takes it out.
	void Start() override;
	void Stop() override;

	const SAssetServices& GetServices() const { return m_services; }

	// ---- Lookups (current context, global context, then every context with search-all)
	CAsset* FindAsset(uint32_t name);
	// The live asset of that name created from `source` (FindAsset's answer when it matches, else any context's).
	CAsset* FindAssetFrom(uint32_t name, const void* source);
	// A handle to the asset found, empty when none. An asset still loading is waited for, pumping file
	// completions, only while its load has a file request in flight; an asset that is not loaded and cannot become
	// loaded (a failed or aborted load) is treated as not found.
	CAssetHandle GetAsset(uint32_t name);
	// False when not found, else whether it is loaded; never waits.
	bool IsAssetLoaded(uint32_t name);

	// ---- Creation
	// A new asset of the type's class, its manager set; null for types without a class.
	CAsset* CreateAssetOfType(int type);
	// The type of the text after the last '.' (case-insensitive); 0 without a '.' or a match.
	static int GetTypeOfExtension(const char* fileName);
	// Creates an asset from `data` (kept in place: the caller keeps it alive while the asset lives) under the
	// current context. Empty on failure (no class, no load context, data refused).
	CAssetHandle CreateAssetFromBuffer(uint32_t name, int type, uint32_t dependency, void* data, uint32_t size,
	                                   SLoadContext* context = nullptr, const Script::CStruct* extra = nullptr);
	// Creates and loads an asset from its own file: type 0 takes the extension's, name 0 the checksum of the file
	// name. The handle is empty on failure.
	void LoadAsset(CAssetHandle& out, const char* fileName, int type = 0, uint32_t name = 0, uint32_t dependency = 0,
	               SLoadContext* context = nullptr, const Script::CStruct* extra = nullptr);

	// ---- Unloading
	// Releases the handle and unloads its asset under the asset's own context, or under `unloadKey`.
	void UnloadAsset(CAssetHandle& handle);
	void UnloadAsset(CAssetHandle& handle, uint32_t unloadKey);
	// Moves the asset found by the lookup order to the new name in its context; nothing when not found.
	void RenameAsset(uint32_t oldName, uint32_t newName);
	// The frame step: the physics entity queue, then destroys every dying asset that can be destroyed, repeating
	// until a pass changes nothing.
	void ProcessDeadAssets();
	bool NoDyingAssetsFor(uint32_t unloadKey);
	bool NoDyingAssets();
	int CountDyingAssets() const { return static_cast<int>(m_dying.size()); }

	// ---- Iteration
	using AssetCallback = void (*)(CAssetHandle& handle, void* user);
	// Every asset of the type with data; the number called. No callback: 0.
	int ForEachAssetOfType(int type, AssetCallback callback, void* user);
	// Empties `list` and fills it with a handle per asset of the type with data; its length.
	int GetAssetsOfType(int type, std::vector<CAssetHandle>& list);
	int CountAssets();
	int CountAssetsInContext(uint32_t context);

	// ---- Context stack
	// Refused (false, logged) when all 31 entries above the global one are taken.
	bool PushContext(uint32_t context);
	// Refused (false, logged) at the global entry.
	bool PopContext();
	uint32_t GetCurrentContext() const { return m_contexts[m_depth]; }
	int GetContextDepth() const { return m_depth; }

	void SetSearchAllContexts(bool on) { m_searchAll = on; }
	bool GetSearchAllContexts() const { return m_searchAll; }
	void SetAssetsLocked(bool locked) { m_assetsLocked = locked; }
	bool AreAssetsLocked() const { return m_assetsLocked; }

	CLoadContextPool& GetLoadContextPool() { return m_loadContexts; }
	Tsk::BaseTask& GetTask() { return m_task; }

private:
	// A two-level table: outer by context (2^5 buckets), inner by name (2^11 buckets) made on first insert.
	class CTwoLevelTable
	{
	public:
		CTwoLevelTable();
		~CTwoLevelTable();
		CTwoLevelTable(const CTwoLevelTable&) = delete;
		CTwoLevelTable& operator=(const CTwoLevelTable&) = delete;

		CAsset* Find(uint32_t name, uint32_t context) const;
		int CountContext(uint32_t context) const;
		int CountAll();
		// The first inner table, in outer bucket then chain order, that holds the name with an asset not hidden.
		CAsset* FindInAnyContext(uint32_t name);
		bool Insert(uint32_t name, uint32_t context, CAsset* asset);
		// Removes exactly this asset (by its name and context word); false when it is not there.
		bool Remove(CAsset* asset);
		// Every asset, outer then inner order.
		std::vector<CAsset*> Snapshot();

	private:
		std::vector<Lst::HashTable*> InnerTables();

		Lst::HashTable m_outer;
	};

	CAsset* LookUp(uint32_t name);
	// Steps 1-4 of creation: the object, its name and context, the seed, the dependency. Null without a class.
	CAsset* BeginCreate(uint32_t name, int type, uint32_t dependency, SLoadContext* context);
	// Step 6-7: a failed load destroys the object (or keeps it aside when the keep-failed global is set); a good
	// one enters the table.
	CAssetHandle FinishCreate(CAsset* asset, int result);
	void UnloadAssetWithKey(CAsset* asset, uint32_t unloadKey);
	void Destroy(CAsset* asset);
	bool IsDying(const CAsset* asset) const;

	int m_depth = 0;
	uint32_t m_contexts[kContextStackSize] = {};
	bool m_assetsLocked = false;
	CTwoLevelTable m_assets;
	CTwoLevelTable m_dyingTable;
	std::vector<CAsset*> m_dying;
	// Assets whose load failed while the keep-failed global was set: unreachable, destroyed with the manager.
	std::vector<CAsset*> m_keptFailed;
	// Copied into a caller's load context when an asset is created; nothing sets it, so it stays zero.
	uint32_t m_seed[3] = {};
	bool m_seedOneShot = false;
	bool m_searchAll = false;
	CLoadContextPool m_loadContexts;
	SAssetServices m_services;
	Tsk::Task<CAssMan> m_task;
};

// An asset context of `assets` (none when null) for the life of the object. The destructor pops only when the push
// was taken, so a refused push (a full stack) never takes the caller's own context off.
class CScopedAssetContext
{
public:
	CScopedAssetContext(CAssMan* assets, uint32_t context)
	    : m_assets(assets), m_pushed(assets != nullptr && assets->PushContext(context))
	{
	}
	~CScopedAssetContext()
	{
		if (m_pushed)
			m_assets->PopContext();
	}
	CScopedAssetContext(const CScopedAssetContext&) = delete;
	CScopedAssetContext& operator=(const CScopedAssetContext&) = delete;

private:
	CAssMan* m_assets;
	bool m_pushed;
};

} // namespace Ass
