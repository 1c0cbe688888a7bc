/*
 * Keeps the run's assets in a table keyed by context and then name, and carries each one from
 * creation to destruction. A create call makes an object for the type, lets it load itself, and
 * enters it in the table when the load reports no error, so an asset still loading from a file can
 * already be found. Lookups try the current context, then context 0, then, if switched on, the
 * rest. Unloading takes the asset out of the table and marks it dead; if it cannot go yet, it
 * waits on a dying list and in a second table until ProcessDeadAssets can destroy it.
 */
#include "assets/ass_man.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "assets/asset_types.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "files/file_api.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"

namespace Ass
{

namespace
{

struct SExtensionRow
{
	// Written without the dot, because GetTypeOfExtension compares it with the text after the last
	// dot.
	const char* extension;
	int type;
};

// Matched in this order, case-insensitively.
constexpr SExtensionRow kExtensions[] = {
    {"BIN", AssetType::kBinary},       {"HKC", AssetType::kCollision},    {"SCN", AssetType::kScene},
    {"GEOM", AssetType::kScene},       {"MDL", AssetType::kSkin},         {"SKA", AssetType::kAnimation},
    {"FAM", AssetType::kAnimation},    {"SKE", AssetType::kSkeleton},     {"SKIN", AssetType::kSkin},
    {"RAG", AssetType::kRagdoll},      {"TEX", AssetType::kTexDict},      {"IMG", AssetType::kImage},
    {"RNB_LVL", AssetType::kRailNode}, {"RNB_MDL", AssetType::kRailNode}, {"NAV", AssetType::kNavMesh},
    {"GAP", AssetType::kGap},          {"FNT", AssetType::kFont},         {"FNC", AssetType::kCompressedFont},
    {"WAV", AssetType::kSound},        {"TABLE", AssetType::kCrcTable},   {"EMPTY", AssetType::kEmpty},
};

// Recorded in this order by RegisterExtensionNames.
constexpr const char* kExtensionNames[] = {
    ".ske", ".ska",     ".fam",     ".shd", ".rag", ".mqb", ".skin", ".mdl", ".mcol",
    ".img", ".pimg",    ".tex",     ".scn", ".col", ".hkc", ".sqb",  ".qb",  ".pfx",
    ".nqb", ".rnb_lvl", ".rnb_mdl", ".nav", ".fnt", ".fnc", ".gap",  ".dbg", ".wav",
};

} // namespace

// The names are hashed with their leading dot, so the recorded checksum is that of ".ske", not of
// "ske".
void RegisterExtensionNames()
{
	for (const char* name : kExtensionNames)
		Script::AddChecksumName(Crc::GenerateChecksumValue(name), name);
}

// ---- The two-level table

CAssMan::CTwoLevelTable::CTwoLevelTable() : m_outer(kOuterBits) {}

CAssMan::CTwoLevelTable::~CTwoLevelTable()
{
	// The inner tables belong to this object, but the assets in them do not: the manager deletes
	// those itself.
	for (Lst::HashTable* inner : InnerTables())
		delete inner;
	m_outer.FlushAllItems();
}

// The walk keeps its position inside the table, so the pointers are copied out first; callers may
// then delete inner tables or start another walk without disturbing this one.
std::vector<Lst::HashTable*> CAssMan::CTwoLevelTable::InnerTables()
{
	std::vector<Lst::HashTable*> tables;
	m_outer.IterateStart();
	uint32_t key = 0;
	void* value = nullptr;
	while (m_outer.IterateNext(&key, &value))
		tables.push_back(static_cast<Lst::HashTable*>(value));
	return tables;
}

CAsset* CAssMan::CTwoLevelTable::Find(uint32_t name, uint32_t context) const
{
	auto* inner = static_cast<Lst::HashTable*>(m_outer.GetItem(context));
	return inner != nullptr ? static_cast<CAsset*>(inner->GetItem(name)) : nullptr;
}

// A context that was never used counts as 0, as does one whose assets have all been removed,
// although its inner table stays.
int CAssMan::CTwoLevelTable::CountContext(uint32_t context) const
{
	auto* inner = static_cast<Lst::HashTable*>(m_outer.GetItem(context));
	return inner != nullptr ? static_cast<int>(inner->GetSize()) : 0;
}

int CAssMan::CTwoLevelTable::CountAll()
{
	int count = 0;
	for (Lst::HashTable* inner : InnerTables())
		count += static_cast<int>(inner->GetSize());
	return count;
}

// Takes the first match in table order that is not hidden. Find makes no such test, so a hidden
// asset can still be found through its own context.
CAsset* CAssMan::CTwoLevelTable::FindInAnyContext(uint32_t name)
{
	for (Lst::HashTable* inner : InnerTables())
	{
		auto* asset = static_cast<CAsset*>(inner->GetItem(name));
		if (asset != nullptr && !asset->IsHidden())
			return asset;
	}
	return nullptr;
}

// Makes the context's inner table on first use. False means that a table or the entry could not be
// stored; the asset then stays with the caller.
bool CAssMan::CTwoLevelTable::Insert(uint32_t name, uint32_t context, CAsset* asset)
{
	auto* inner = static_cast<Lst::HashTable*>(m_outer.GetItem(context));
	if (inner == nullptr)
	{
		{
			// The scope ends right after the allocation, so the outer table's own insertion below
			// runs in the caller's memory context.
			const Mem::ScopedContext bottomUp;
			inner = new (std::nothrow) Lst::HashTable(kInnerBits);
		}
		// Storing in the outer table is the last test, so on any failure here the outer table does
		// not hold the pointer and deleting it leaves nothing behind.
		if (inner == nullptr || !inner->HasBuckets() || !m_outer.PutItem(context, inner))
		{
			delete inner;
			return false;
		}
	}
	return inner->PutItem(name, asset);
}

// Finds the entry by the asset's present context and name, so it must run before either is
// changed.
bool CAssMan::CTwoLevelTable::Remove(CAsset* asset)
{
	auto* inner = static_cast<Lst::HashTable*>(m_outer.GetItem(asset->GetContext()));
	if (inner == nullptr)
		return false;
	// Two assets may share a (context, name): take entries of the name until this asset's comes out, then put
	// the others back.
	std::vector<void*> others;
	// For example, if A and B share a name and B is to go, A may come out first and is set aside,
	// B ends the loop, and A is put back. If the asset is not there, every entry taken goes back
	// and the result is false.
	bool found = false;
	for (;;)
	{
		bool removed = false;
		void* value = inner->Remove(asset->GetName(), &removed);
		if (!removed)
			break;
		if (value == asset)
		{
			found = true;
			break;
		}
		others.push_back(value);
	}
	for (void* other : others)
		inner->PutItem(asset->GetName(), other);
	return found;
}

std::vector<CAsset*> CAssMan::CTwoLevelTable::Snapshot()
{
	std::vector<CAsset*> assets;
	for (Lst::HashTable* inner : InnerTables())
	{
		inner->IterateStart();
		uint32_t key = 0;
		void* value = nullptr;
		while (inner->IterateNext(&key, &value))
			assets.push_back(static_cast<CAsset*>(value));
	}
	return assets;
}

// ---- The manager

CAssMan::CAssMan(const SAssetServices& services) : m_services(services), m_task(&CAssMan::ProcessDeadAssets, *this, 0)
{
}

CAssMan::~CAssMan()
{
	// Stopped first, so that ProcessDeadAssets cannot run while the lists are being emptied.
	Stop();
	// Dependents first, so that every dependency is cleared before its asset goes.
	std::vector<CAsset*> all = m_assets.Snapshot();
	// Dying assets have left the main table and failed ones never entered it, so both lists must
	// be added to reach them.
	all.insert(all.end(), m_dying.begin(), m_dying.end());
	all.insert(all.end(), m_keptFailed.begin(), m_keptFailed.end());
	for (CAsset* asset : all)
		asset->SetDependency(nullptr);
	for (CAsset* asset : all)
	{
		// Unload is virtual and needs the derived object whole, so it is called before the delete
		// and not left to a base destructor.
		asset->Unload();
		delete asset;
	}
}

void CAssMan::Start()
{
	if (!StartTask(m_task))
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Warning,
		          "the asset-manager task could not be started (no task manager stack); dead assets are destroyed only "
		          "when the package loader asks");
}

void CAssMan::Stop() { Tsk::StopTask(m_task); }

bool CAssMan::PushContext(uint32_t context)
{
	// m_depth is the index of the top entry and entry 0 is the global context, so a stack of 8
	// entries would take 7 pushes.
	if (m_depth + 1 >= kContextStackSize)
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
		          "asset context 0x%08x not pushed: the context stack holds %d entries", context, kContextStackSize);
		return false;
	}
	m_contexts[++m_depth] = context;
	return true;
}

bool CAssMan::PopContext()
{
	if (m_depth <= 0)
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
		          "asset context pop refused: only the global context is left");
		return false;
	}
	m_contexts[m_depth--] = 0;
	return true;
}

// The current context hides a global asset of the same name. The search through the other contexts
// depends on m_searchAll and, unlike the first two steps, passes over hidden assets.
CAsset* CAssMan::LookUp(uint32_t name)
{
	if (CAsset* asset = m_assets.Find(name, GetCurrentContext()))
		return asset;
	if (CAsset* asset = m_assets.Find(name, 0))
		return asset;
	if (m_searchAll)
		return m_assets.FindInAnyContext(name);
	return nullptr;
}

CAsset* CAssMan::FindAsset(uint32_t name) { return LookUp(name); }

// Compares the source by address, not by content. The fallback scan covers every context, whatever
// m_searchAll says.
CAsset* CAssMan::FindAssetFrom(uint32_t name, const void* source)
{
	CAsset* asset = LookUp(name);
	if (asset != nullptr && asset->GetSource() == source)
		return asset;
	// Two packages may hold assets of one name: find the one made from these bytes.
	for (CAsset* candidate : m_assets.Snapshot())
	{
		if (candidate->GetName() == name && candidate->GetSource() == source)
			return candidate;
	}
	return nullptr;
}

// Blocks until a file load in flight has ended. The handle is empty when the asset is missing,
// failed to load or vanished during the wait.
CAssetHandle CAssMan::GetAsset(uint32_t name)
{
	CAsset* asset = LookUp(name);
	if (asset == nullptr)
		return CAssetHandle();
	// Only a load with a file request in flight can still finish; every other state that is not loaded is a load
	// that failed or was aborted, and waiting for it would never end.
	while (asset->GetState() == EAssetState::Loading && asset->GetLoadContext() != nullptr &&
	       asset->GetLoadContext()->file != nullptr)
	{
		File::PollCompletions();
		// A completion may have unloaded the asset, so its pointer is only compared here; the loop
		// condition reads it again once the lookup has confirmed it.
		if (LookUp(name) != asset)
			return CAssetHandle();
	}
	if (!asset->IsLoaded())
		return CAssetHandle();
	return CAssetHandle(asset);
}

bool CAssMan::IsAssetLoaded(uint32_t name)
{
	CAsset* asset = LookUp(name);
	return asset != nullptr && asset->IsLoaded();
}

// Returns null for a type without a case, which includes kBinary and kEmpty although the extension
// table can yield them.
CAsset* CAssMan::CreateAssetOfType(int type)
{
	CAsset* asset = nullptr;
	switch (type)
	{
	case AssetType::kImage:
		asset = new CImageAsset();
		break;
	case AssetType::kScene:
		asset = new CSceneAsset();
		break;
	case AssetType::kTexDict:
		asset = new CTexDictAsset();
		break;
	case AssetType::kCollision:
		asset = new CHavokCollAsset();
		break;
	case AssetType::kAnimation:
		asset = new CAnimAsset();
		break;
	case AssetType::kSkeleton:
		asset = new CSkeletonAsset();
		break;
	case AssetType::kSkin:
		asset = new CSkinAsset();
		break;
	case AssetType::kRagdoll:
		asset = new CHavokRagdollAsset();
		break;
	case AssetType::kNodeArray:
		asset = new CNodeArrayAsset(false);
		break;
	case AssetType::kLevelNodeArray:
		asset = new CNodeArrayAsset(true);
		break;
	case AssetType::kScript:
		asset = new CScriptAsset();
		break;
	case AssetType::kRailNode:
		asset = new CRailNodeAsset();
		break;
	case AssetType::kGap:
		asset = new CGapAsset();
		break;
	case AssetType::kNavMesh:
		asset = new CNavMeshAsset();
		break;
	case AssetType::kFont:
		asset = new CFontAsset();
		break;
	case AssetType::kCompressedFont:
		asset = new CCompressedFontAsset();
		break;
	case AssetType::kSound:
		asset = new CSoundAsset();
		break;
	case AssetType::kCrcTable:
		asset = new CCrcTableAsset();
		break;
	default:
		return nullptr;
	}
	asset->SetManager(this);
	if (type == AssetType::kLevelNodeArray)
	{
		// The owner is told as soon as the object exists, before it has a name, a context or data.
		m_services.nodeArrays.SetLevelNodeArrayAsset(asset);
	}
	return asset;
}

// Looks at the last extension alone: "a.skin" gives kSkin, but "a.skin.xen" gives kNone, so a
// caller with such a name must pass the type itself.
int CAssMan::GetTypeOfExtension(const char* fileName)
{
	if (fileName == nullptr)
		return AssetType::kNone;
	const char* dot = std::strrchr(fileName, '.');
	if (dot == nullptr)
		return AssetType::kNone;
	for (const SExtensionRow& row : kExtensions)
	{
		if (strcasecmp(dot + 1, row.extension) == 0)
			return row.type;
	}
	return AssetType::kNone;
}

// Prepares an asset without entering it in the table; FinishCreate must follow with the load's
// result, or nothing would own the object.
CAsset* CAssMan::BeginCreate(uint32_t name, int type, uint32_t dependency, SLoadContext* context)
{
	CAsset* asset = CreateAssetOfType(type);
	if (asset == nullptr)
		return nullptr;
	asset->SetState(EAssetState::NotLoaded);
	asset->SetName(name);
	asset->SetContext(GetCurrentContext());
	if (context != nullptr)
	{
		for (int i = 0; i < 3; ++i)
			context->reserved[i] = m_seed[i];
		// GetAsset takes a non-null file for a request in flight, so a reused context must not
		// carry an old one into the new load.
		context->file = nullptr;
		if (m_seedOneShot)
		{
			// A one-shot seed clears its first word alone; the other two stay for later loads.
			m_seed[0] = 0;
			m_seedOneShot = false;
		}
	}
	// Searched in the current context alone, without LookUp's fallback to context 0; a dependency
	// not found there leaves the asset with none.
	if (dependency != 0)
		asset->SetDependency(m_assets.Find(dependency, GetCurrentContext()));
	return asset;
}

// Takes 0 as success, and any other result as a failed load. Whichever way it fails, the caller
// gets an empty handle and has nothing to free.
CAssetHandle CAssMan::FinishCreate(CAsset* asset, int result)
{
	if (result != 0)
	{
		// A kept asset is in no table, so lookups never return it; it stays in memory until the
		// manager is destroyed.
		if (Script::GetInteger(kKeepFailedAssetsGlobal) != 0)
			m_keptFailed.push_back(asset);
		else
			Destroy(asset);
		return CAssetHandle();
	}
	if (!m_assets.Insert(asset->GetName(), asset->GetContext(), asset))
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
		          "asset 0x%08x could not be entered in the asset table (no memory)", asset->GetName());
		Destroy(asset);
		return CAssetHandle();
	}
	return CAssetHandle(asset);
}

CAssetHandle CAssMan::CreateAssetFromBuffer(uint32_t name, int type, uint32_t dependency, void* data, uint32_t size,
                                            SLoadContext* context, const Script::CStruct* extra)
{
	CAsset* asset = BeginCreate(name, type, dependency, context);
	if (asset == nullptr)
		return CAssetHandle();
	// A null block with size 0 is let through to the asset's own load; with any other size it
	// takes the ordinary failure path.
	if (data == nullptr && size != 0)
	{
		asset->SetState(EAssetState::Aborted);
		return FinishCreate(asset, -1);
	}
	return FinishCreate(asset, asset->LoadFromBuffer(data, size, context, extra));
}

void CAssMan::LoadAsset(CAssetHandle& out, const char* fileName, int type, uint32_t name, uint32_t dependency,
                        SLoadContext* context, const Script::CStruct* extra)
{
	// Emptied first, so every early return and failed load leaves the caller with an empty handle.
	out.Release();
	if (fileName == nullptr)
		return;
	if (type == AssetType::kNone)
		type = GetTypeOfExtension(fileName);
	// The default name is the checksum of the whole string as passed, folder and extension
	// included.
	if (name == 0)
		name = Crc::GenerateChecksumValue(fileName);
	CAsset* asset = BeginCreate(name, type, dependency, context);
	if (asset == nullptr)
		return;
	out = FinishCreate(asset, asset->LoadFile(fileName, context, extra));
}

bool CAssMan::IsDying(const CAsset* asset) const
{
	return std::find(m_dying.begin(), m_dying.end(), asset) != m_dying.end();
}

void CAssMan::UnloadAsset(CAssetHandle& handle)
{
	CAsset* asset = handle.GetAsset();
	// The pointer is taken first and the handle released before the unload, so this handle no
	// longer refers to the asset when CanDestroy is asked.
	handle.Release();
	if (asset != nullptr)
		UnloadAssetWithKey(asset, asset->GetContext());
}

// The key labels the asset while it waits to be destroyed, so the caller can later ask
// NoDyingAssetsFor about just the assets it unloaded under that key.
void CAssMan::UnloadAsset(CAssetHandle& handle, uint32_t unloadKey)
{
	CAsset* asset = handle.GetAsset();
	handle.Release();
	if (asset != nullptr)
		UnloadAssetWithKey(asset, unloadKey);
}

void CAssMan::UnloadAssetWithKey(CAsset* asset, uint32_t unloadKey)
{
	// An asset already waiting for destruction keeps its place; unloading it again would destroy it while the
	// dying list still names it.
	if (IsDying(asset))
		return;
	if (!asset->IsLoaded())
		asset->AbortLoad();
	// Done while the asset still has its old context, which Remove searches by; from here on
	// lookups no longer find it.
	m_assets.Remove(asset);
	asset->MarkDead();
	if (asset->CanDestroy())
	{
		Destroy(asset);
		return;
	}
	m_dying.push_back(asset);
	// The context is overwritten with the key because m_dyingTable.Remove later searches by the
	// asset's context; the two must agree or the entry would stay and the key would never count as
	// finished.
	asset->SetContext(unloadKey);
	m_dyingTable.Insert(asset->GetName(), unloadKey, asset);
}

// The asset must already be out of every table and list. Its data is unloaded while the dependency
// is still set, and the dependency is let go afterwards.
void CAssMan::Destroy(CAsset* asset)
{
	asset->Unload();
	asset->SetDependency(nullptr);
	delete asset;
}

void CAssMan::RenameAsset(uint32_t oldName, uint32_t newName)
{
	CAsset* asset = LookUp(oldName);
	if (asset == nullptr)
		return;
	// Removed under the old name before SetName, since Remove searches by the current one. The
	// asset returns to the context it was found in, which need not be the current one.
	m_assets.Remove(asset);
	asset->SetName(newName);
	m_assets.Insert(newName, asset->GetContext(), asset);
}

void CAssMan::ProcessDeadAssets()
{
	m_services.physics.ProcessEntityAddQueue(Script::GetInteger(kEntityQueueFirstGlobal),
	                                         Script::GetInteger(kEntityQueueSecondGlobal));
	// Destroying an asset lets go of its dependency, which may free one passed over earlier. With
	// A and B on the list and A waiting for B, the first pass skips A and destroys B, and the
	// second destroys A. Each repeat follows a pass that shortened the list, so the loop ends.
	bool changed = true;
	while (changed)
	{
		changed = false;
		for (size_t i = 0; i < m_dying.size();)
		{
			CAsset* asset = m_dying[i];
			if (asset->GetState() == EAssetState::Dead)
			{
				if (!asset->CanDestroy())
				{
					++i;
					continue;
				}
				// Both entries go before Destroy, because the table removal still reads the
				// asset's name and context. The erase moves the next asset to index i, so i is not
				// advanced.
				m_dyingTable.Remove(asset);
				m_dying.erase(m_dying.begin() + static_cast<std::ptrdiff_t>(i));
				Destroy(asset);
			}
			else
			{
				// Brought back to life by its owner: it leaves the dying list and table, untouched.
				m_dyingTable.Remove(asset);
				m_dying.erase(m_dying.begin() + static_cast<std::ptrdiff_t>(i));
			}
			changed = true;
		}
	}
}

// The key is the one given to UnloadAsset, or the asset's own context when none was given.
bool CAssMan::NoDyingAssetsFor(uint32_t unloadKey) { return m_dyingTable.CountContext(unloadKey) == 0; }

bool CAssMan::NoDyingAssets() { return m_dyingTable.CountAll() == 0; }

int CAssMan::ForEachAssetOfType(int type, AssetCallback callback, void* user)
{
	if (callback == nullptr)
		return 0;
	int count = 0;
	// A snapshot, so callbacks may load and unload assets.
	for (CAsset* asset : m_assets.Snapshot())
	{
		// An asset without data, such as one whose load has not finished, is skipped and not
		// counted.
		if (asset->GetType() != type || asset->GetData() == nullptr)
			continue;
		CAssetHandle handle(asset);
		callback(handle, user);
		++count;
	}
	return count;
}

int CAssMan::GetAssetsOfType(int type, std::vector<CAssetHandle>& list)
{
	// Whatever the list held is dropped first, even when nothing matches. The handles follow table
	// order, which callers should not rely on.
	list.clear();
	for (CAsset* asset : m_assets.Snapshot())
	{
		if (asset->GetType() == type && asset->GetData() != nullptr)
			list.emplace_back(asset);
	}
	return static_cast<int>(list.size());
}

// Includes assets that are still loading, but not dying ones or failed ones that were kept.
int CAssMan::CountAssets() { return m_assets.CountAll(); }

int CAssMan::CountAssetsInContext(uint32_t context) { return m_assets.CountContext(context); }

} // namespace Ass
