// Walking a package: linking its entries as assets and script files, unlinking them in their fixed order, and the
// callbacks of loads in progress.
#include <cstdio>
#include <span>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "packages/pak_man.h"
#include "pak_internal.h"

namespace PakMan
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kLevelFlag = "LEVEL"_crc;
constexpr uint32_t kObjectsName = "objects"_crc;

// The scene option bits of a ".scn" entry's flags.
constexpr uint32_t kSceneSky = 0x01;
constexpr uint32_t kScene02 = 0x02;
constexpr uint32_t kScene04 = 0x04;
constexpr uint32_t kSceneDictionary = 0x08;
constexpr uint32_t kSceneNoOptionA = 0x10;
constexpr uint32_t kScene20 = 0x20;
constexpr uint32_t kScene40 = 0x40;

// The owner context of a package's first entry (converted to machine order on the way), current while the
// package's entries are unlinked.
uint32_t FirstEntryContext(const SPakImage& image)
{
	ConvertEntry(image.table);
	return ReadEntry(image.table).ownerContext;
}

// Calls visit(index, raw, entry) for each entry before the end entry whose name passes `filter` (0: every
// entry), converting each entry to machine order on the way. The table was checked whole before its first walk.
template <typename Visit> void ForEachEntry(const SPakImage& image, uint32_t filter, Visit visit)
{
	for (size_t index = 0;; ++index)
	{
		uint8_t* raw = image.table + index * kEntrySize;
		ConvertEntry(raw);
		const SPakEntry entry = ReadEntry(raw);
		if (entry.type == Ext::kLast)
			return;
		if (filter == 0 || filter == entry.name)
			visit(index, raw, entry);
	}
}

// Which scene result a ".scn" entry's flags select.
void** SceneResultOf(SSceneResults& scenes, uint32_t flags)
{
	if ((flags & kScene04) != 0 && (flags & (kScene40 | kScene20 | kScene02)) == 0)
		return &scenes.flag04;
	if ((flags & kScene02) != 0 && (flags & (kScene04 | kScene20 | kScene40)) == 0)
		return &scenes.flag02;
	if ((flags & kScene20) != 0 && (flags & (kScene02 | kScene04 | kScene40)) == 0)
		return &scenes.flag20;
	if ((flags & kScene40) != 0 && (flags & (kScene02 | kScene04 | kScene20)) == 0)
		return &scenes.flag40;
	return &scenes.main;
}

Ass::IScriptAssets* ScriptServices(Ass::CAssMan* assets)
{
	return assets != nullptr ? &assets->GetServices().scripts : &Ass::ScriptVmAssets();
}

Ass::INodeArrayAssets* NodeArrayServices(Ass::CAssMan* assets)
{
	return assets != nullptr ? &assets->GetServices().nodeArrays : nullptr;
}

// Clears the "objects" flag of the structures a ".sqb" entry's "_cifstruct" global lists.
void ReleaseCifObjects(uint32_t baseName)
{
	const uint32_t name = Crc::ExtendChecksum(baseName, "_cifstruct");
	if (Script::GetStructure(name) == nullptr)
		return;
	// Image data is read-only: the global gets a copy of its own first.
	Script::MakeGlobalModifiable(name);
	Script::CStruct* cif = Script::GetStructure(name);
	if (cif == nullptr)
		return;
	for (Script::CComponent* component = cif->GetNextComponent(nullptr); component != nullptr;
	     component = cif->GetNextComponent(component))
	{
		if (component->name != kObjectsName)
			continue;
		Script::CArray* objects = Script::ResolveArrayComponent(component);
		if (objects == nullptr || objects->GetType() != Script::ESymbolType::Structure)
			continue;
		for (uint32_t i = 0; i < objects->GetSize(); ++i)
		{
			Script::CStruct* object = objects->GetStructure(i);
			if (object != nullptr && object->ContainsFlag(kCifObjectFlag))
				object->RemoveFlag(kCifObjectFlag);
		}
	}
}

// Entry types of the four passes of the asset unlink, in order.
constexpr uint32_t kAssetPass1[] = {Ext::kShd, Ext::kSkin, Ext::kRag, Ext::kMdl};
constexpr uint32_t kAssetPass2[] = {Ext::kMqb, Ext::kQb};
constexpr uint32_t kAssetPass3[] = {Ext::kScn};
constexpr uint32_t kAssetPass4[] = {Ext::kWav,  Ext::kNav, Ext::kRnbLvl, Ext::kTable, Ext::kRnbMdl,
                                    Ext::kPimg, Ext::kSke, Ext::kSka,    Ext::kFnt,   Ext::kTex,
                                    Ext::kFam,  Ext::kImg, Ext::kFnc,    Ext::kGap};

// The extension text of an entry type, for messages (the checksum-name table exists only in some runs); null for
// a type that is none of ours.
const char* EntryTypeText(uint32_t type)
{
	switch (type)
	{
#define ZUB_PAK_ENTRY_TYPE_CASE(name, extension)                                                                       \
	case Ext::k##name:                                                                                                 \
		return extension;
		ZUB_PAK_ENTRY_TYPES(ZUB_PAK_ENTRY_TYPE_CASE)
#undef ZUB_PAK_ENTRY_TYPE_CASE
	default:
		return nullptr;
	}
}

bool InList(std::span<const uint32_t> types, uint32_t type)
{
	for (uint32_t candidate : types)
	{
		if (candidate == type)
			return true;
	}
	return false;
}

} // namespace

void CPakLoader::ReportRefusedEntry(size_t index, const SPakEntry& entry) const
{
	char name[16];
	const char* nameText = Script::FindChecksumNameOrNull(entry.name);
	if (nameText == nullptr)
	{
		std::snprintf(name, sizeof(name), "0x%08x", entry.name);
		nameText = name;
	}
	char type[16];
	const char* typeText = EntryTypeText(entry.type);
	if (typeText == nullptr)
	{
		std::snprintf(type, sizeof(type), "0x%08x", entry.type);
		typeText = type;
	}
	Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
	          "%s: entry %zu (%s, a %s entry) was refused and is not linked (see the lines above)",
	          m_linkingPackage.empty() ? "a package" : m_linkingPackage.c_str(), index, nameText, typeText);
}

bool CPakLoader::LinkEntry(const SPakImage& image, size_t index, const SPakEntry& entry, void* loadContext,
                           const void* extra, void** sceneOut)
{
	const int type = GetAssetTypeOfExtension(entry.type);
	if (type == Ass::AssetType::kNone)
		return true;
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "entry 0x%08x not linked: there is no asset manager", entry.name);
		return false;
	}
	uint8_t* data = EntryData(image, index, entry);
	// Created in the entry's own context; the context is popped before the handle goes.
	Ass::CAssetHandle handle = [&]
	{
		const Ass::CScopedAssetContext owner(assets, entry.ownerContext);
		return assets->CreateAssetFromBuffer(entry.name, type, entry.dependency, data, entry.size,
		                                     static_cast<Ass::SLoadContext*>(loadContext),
		                                     static_cast<const Script::CStruct*>(extra));
	}();
	if (sceneOut != nullptr)
		*sceneOut = handle.GetData();
	const bool linked = static_cast<bool>(handle);
	if (!linked)
		ReportRefusedEntry(index, entry);
	// The asset stays in the manager; the walk keeps no handle.
	handle.Release();
	return linked;
}

int CPakLoader::LinkEntries(uint32_t filter, SPakImage& image, SSceneResults* scenes, EntryCallback callback,
                            uintptr_t user, uint32_t heap, bool scriptsAllowed)
{
	if (image.table == nullptr)
		return 0;
	const Mem::ScopedContext heapContext = PakHeapContext(heap);
	SSceneResults ignored;
	SSceneResults& results = scenes != nullptr ? *scenes : ignored;
	int count = 0;
	ForEachEntry(
	    image, filter,
	    [&](size_t index, uint8_t* raw, const SPakEntry& entry)
	    {
		    ++count;
		    if (!scriptsAllowed && IsScriptEntryType(entry.type))
		    {
			    Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
			              "script entry 0x%08x of an unsigned content package is not linked (no valid signature)",
			              entry.name);
		    }
		    else if (entry.type == Ext::kScn)
		    {
			    Ass::SLoadContext context;
			    context.scene.texDict = entry.dependency;
			    context.scene.isSky = (entry.flags & kSceneSky) != 0;
			    context.scene.isDictionary = (entry.flags & kSceneDictionary) != 0;
			    context.scene.optionA = (entry.flags & kSceneNoOptionA) == 0 && !context.scene.isDictionary;
			    context.scene.isNet = false;
			    void* scene = nullptr;
			    LinkEntry(image, index, entry, &context, nullptr, &scene);
			    void** result = SceneResultOf(results, entry.flags);
			    *result = scene;
			    if (result == &results.main)
				    m_mainSceneName = entry.name;
		    }
		    else if (entry.type == Ext::kSqb)
		    {
			    const uint8_t* data = EntryData(image, index, entry);
			    if (!Script::LoadQBFromBuffer(entry.name, std::span<const uint8_t>(data, entry.size), 1))
				    ReportRefusedEntry(index, entry);
		    }
		    else if (entry.type == Ext::kPfx)
		    {
			    // A node prefix table: read (and copied) by the node-array owner; the entry's bytes stay as they are.
			    Ass::INodeArrayAssets* nodeArrays = NodeArrayServices(Assets());
			    const uint8_t* data = EntryData(image, index, entry);
			    if (nodeArrays == nullptr)
				    Core::LogUnavailable(Core::LogChannel::Packages, Core::Unavailable::NotStarted,
				                         "the node-array manager", "node prefix tables are not registered");
			    else if (!nodeArrays->AddNodePrefixTable(entry.name, std::span<const uint8_t>(data, entry.size)))
				    Core::Log(Core::LogChannel::Packages, Core::LogLevel::Warning,
				              "node prefix table (entry 0x%08x) was not registered", entry.name);
		    }
		    else if (entry.type == Ext::kRnbLvl)
		    {
			    Ass::SLoadContext context;
			    Script::CStruct extra;
			    extra.AddChecksum(0, kLevelFlag);
			    LinkEntry(image, index, entry, &context, &extra, nullptr);
			    extra.Clear();
		    }
		    else if (entry.type == Ext::kNqb || entry.type == Ext::kMqb)
		    {
			    Ass::SLoadContext context;
			    context.nodeArray.ownerContext = entry.ownerContext;
			    context.nodeArray.baseName = entry.baseName;
			    LinkEntry(image, index, entry, &context, nullptr, nullptr);
		    }
		    else if (entry.type == Ext::kShd || entry.type == Ext::kRag || entry.type == Ext::kSke ||
		             entry.type == Ext::kSka || entry.type == Ext::kFam)
		    {
			    LinkEntry(image, index, entry, nullptr, nullptr, nullptr);
		    }
		    else if (GetAssetTypeOfExtension(entry.type) != Ass::AssetType::kNone)
		    {
			    // Texture dictionaries and images read their folder byte 1, every other option at its default.
			    Ass::SLoadContext context;
			    LinkEntry(image, index, entry, &context, nullptr, nullptr);
		    }
		    if (callback != nullptr)
			    callback(entry.type, raw, user);
	    });
	return count;
}

void CPakLoader::UnloadAssetByName(uint32_t name, uint32_t ownerContext, const void* source, uint32_t unloadKey)
{
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr)
		return;
	// The asset made from this entry's bytes, in the entry's own context first: neither a package whose entries
	// belong to different contexts nor two packages holding one name may leave an asset behind that points into a
	// freed buffer.
	Ass::CAsset* asset = nullptr;
	{
		const Ass::CScopedAssetContext owner(assets, ownerContext);
		asset = source != nullptr ? assets->FindAssetFrom(name, source) : assets->FindAsset(name);
	}
	if (asset == nullptr)
		return;
	Ass::CAssetHandle handle(asset);
	assets->UnloadAsset(handle, unloadKey);
}

bool CPakLoader::UnlinkScriptEntries(SPakImage& image, uint32_t filter, EntryCallback callback, uintptr_t user,
                                     uint32_t unloadKey)
{
	if (image.table == nullptr)
		return false;
	Ass::CAssMan* assets = Assets();
	const Ass::CScopedAssetContext context(assets, FirstEntryContext(image));
	for (int pass = 0; pass < 3; ++pass)
	{
		const uint32_t wanted = pass == 0 ? Ext::kNqb : pass == 1 ? Ext::kSqb : Ext::kHkc;
		ForEachEntry(image, filter,
		             [&](size_t index, uint8_t* raw, const SPakEntry& entry)
		             {
			             if (entry.type != wanted)
				             return;
			             if (callback != nullptr)
				             callback(entry.type, raw, user);
			             if (entry.type == Ext::kSqb)
			             {
				             ReleaseCifObjects(entry.baseName);
				             Script::UnloadQB(EntryData(image, index, entry));
				             if (Ass::IScriptAssets* scripts = ScriptServices(assets))
					             scripts->KillSpawnedScriptsWithId(entry.name);
			             }
			             else
				             UnloadAssetByName(entry.name, entry.ownerContext, EntryData(image, index, entry),
				                               unloadKey);
		             });
	}
	return true;
}

bool CPakLoader::UnlinkAssetEntries(SPakImage& image, uint32_t filter, EntryCallback callback, uintptr_t user,
                                    uint32_t unloadKey)
{
	if (image.table == nullptr)
		return false;
	Ass::CAssMan* assets = Assets();
	const Ass::CScopedAssetContext context(assets, FirstEntryContext(image));
	const std::span<const uint32_t> passes[] = {kAssetPass1, kAssetPass2, kAssetPass3, kAssetPass4};
	for (const std::span<const uint32_t> types : passes)
	{
		ForEachEntry(image, filter,
		             [&](size_t index, uint8_t* raw, const SPakEntry& entry)
		             {
			             if (!InList(types, entry.type))
				             return;
			             if (callback != nullptr)
				             callback(entry.type, raw, user);
			             UnloadAssetByName(entry.name, entry.ownerContext, EntryData(image, index, entry), unloadKey);
		             });
	}
	return true;
}

// ---- Completions and callbacks

// A completion whose context no longer belongs to that handle (freed by a cancel, or taken by another load since)
// is stale and ignored.
int SPakCallbacks::OnReadDone(File::CFileHandle* handle, File::RequestOp, int64_t result, void* user, uintptr_t)
{
	auto* context = static_cast<CPakLoader::SLoadContext*>(user);
	if (context->inUse && context->file == handle)
		context->loader->CompleteRead(*context, result);
	return 0;
}

int SPakCallbacks::OnCancelled(File::CFileHandle* handle, File::RequestOp, int64_t, void* user, uintptr_t)
{
	auto* context = static_cast<CPakLoader::SLoadContext*>(user);
	if (context->inUse && context->cancelled && context->file == handle)
		context->loader->CompleteCancel(*context);
	return 0;
}

void CPakLoader::CompleteCancel(SLoadContext& context)
{
	if (context.cancel != nullptr)
		context.cancel(context.cancelArgument, context.user);
	if (context.file != nullptr)
		File::Close(context.file);
	FreeContext(&context);
}

void SPakCallbacks::OnLoadCallbackScript(CPakLoader& loader, int phase, void* main, void*, void*, void*, void*,
                                         uintptr_t argument, uintptr_t user, bool failed)
{
	const auto script = static_cast<uint32_t>(argument);
	if (script != 0)
	{
		Script::CStruct params;
		params.AddChecksum(0, phase == 1 ? kPhaseStart : kPhaseEnd);
		params.AddChecksum("DATA"_crc, static_cast<uint32_t>(user));
		// Scripts know a scene by its name: the main scene's asset name, 0 without one.
		params.AddChecksum("scene"_crc, main != nullptr ? loader.m_mainSceneName : 0);
		params.AddInteger("result"_crc, failed ? 1 : 0);
		Ass::IScriptAssets* scripts = ScriptServices(loader.Assets());
		if (scripts == nullptr || !scripts->SpawnScript(script, &params))
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
			          "the load callback script 0x%08x could not be spawned", script);
		params.Clear();
	}
	if (phase == 0)
		loader.m_asyncLoad = false;
}

} // namespace PakMan
