// The animation system: frame-data assets, compression tables, the cache and the animation script functions.
#include "anim/anim_system.h"

#include <cstring>
#include <string>

#include "anim/anim_cache.h"
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/crc.h"
#include "core/linear_buffer.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Anm
{

namespace AnimSystemDetail
{
namespace
{

using namespace Crc::literals;

// Serves animation frame data to the engine and to scripts: it builds and frees the data for the
// asset manager, looks it up by name checksum, and owns the cache and the compression tables. The
// rows below bind script names to the member functions, which read their parameters from a script
// structure and reach the asset manager through a service callback. m_shared holds the tables and
// the cache pointer and is handed to the frame data created here, so the system must outlive that
// data. InitAnimCache publishes the cache there, and ReleaseAnimCache withdraws it before
// destroying it.
constexpr Script::SFunctionRow kRows[] = {
    {"LoadAnim", Script::Member<&CAnimSystem::LoadAnim>()},
    {"ReloadAnim", Script::Member<&CAnimSystem::ReloadAnim>()},
    {"UnloadAnim", Script::Member<&CAnimSystem::UnloadAnim>()},
    {"Anim_AnimExists", Script::Member<&CAnimSystem::AnimExists>()},
    {"Anim_GetAnimLength", Script::Member<&CAnimSystem::GetAnimLength>()},
    {"InitAnimCompressTable", Script::Member<&CAnimSystem::InitAnimCompressTable>()},
    {"InitAnimSystem", Script::Member<&CAnimSystem::InitAnimSystem>()},
    {"UpdateAnimCache", Script::Member<&CAnimSystem::UpdateAnimCache>()},
    {"GetAnimCacheState", Script::Member<&CAnimSystem::GetAnimCacheState>()},
    {"Anim_SetDumpJobQueueThreshold", Script::Member<&CAnimSystem::SetDumpJobQueueThreshold>()},
};

// Used by the script functions, which pass their name for the log. GetAnimAsset makes the same
// check without logging, as a failed lookup there is an ordinary result.
Ass::CAssMan* Manager(const SAnimServices& services, const char* function)
{
	Ass::CAssMan* manager = services.assets ? services.assets() : nullptr;
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Assets, Core::Unavailable::NotStarted, "the asset manager", function);
	return manager;
}

} // namespace
} // namespace AnimSystemDetail

CAnimSystem::CAnimSystem(SAnimServices services) : m_services(std::move(services))
{
	// Read from the member, because the parameter has already been moved from.
	m_shared.frameNumber = m_services.frameNumber;
}

CAnimSystem::~CAnimSystem() { ReleaseAnimCache(); }

std::span<const Script::SFunctionRow> CAnimSystem::Rows() { return AnimSystemDetail::kRows; }

bool CAnimSystem::HasLoader(const char* typeName)
{
	return typeName != nullptr && std::strcmp(typeName, "Animation") == 0;
}

// Ownership passes to the caller as an untyped pointer that must come back through
// DestroyFrameData. Missing or refused data gives null, and the unique_ptr frees the half-built
// object.
void* CAnimSystem::CreateFrameData(void* data, uint32_t size, const Ass::SAnimHeader& header)
{
	(void)header;
	if (data == nullptr)
		return nullptr;
	auto frames = std::make_unique<Gfx::CBonedAnimFrameData>(m_shared);
	Core::SImageError error;
	if (!frames->Load(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), error))
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "animation refused: %s", error.Describe().c_str());
		return nullptr;
	}
	return frames.release();
}

// The pointer must be one that CreateFrameData returned, since the cast cannot check it. Null is
// harmless to delete.
void CAnimSystem::DestroyFrameData(void* frameData) { delete static_cast<Gfx::CBonedAnimFrameData*>(frameData); }

void* CAnimSystem::LoadSkeleton(void*, uint32_t, uint32_t) { return nullptr; }

void CAnimSystem::DeleteSkeleton(void*) {}

Gfx::CBonedAnimFrameData* CAnimSystem::GetAnimAsset(uint32_t name, bool searchAll)
{
	Ass::CAssMan* manager = m_services.assets ? m_services.assets() : nullptr;
	if (manager == nullptr || name == 0)
		return nullptr;
	// The flag belongs to the manager and is shared with other callers, so it is put back straight
	// after the search. It is only ever raised here: if it was already on, searchAll = false still
	// searches all contexts.
	const bool previous = manager->GetSearchAllContexts();
	if (searchAll)
		manager->SetSearchAllContexts(true);
	Ass::CAsset* asset = manager->FindAsset(name);
	manager->SetSearchAllContexts(previous);
	// The type is checked before the cast below, because the same checksum could name another kind
	// of asset; an asset still loading counts as absent.
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kAnimation || !asset->IsLoaded())
		return nullptr;
	return static_cast<Gfx::CBonedAnimFrameData*>(asset->GetData());
}

// Safe to repeat: an existing table is kept with its contents.
void CAnimSystem::InitAnimLookupTable()
{
	if (m_lookups == nullptr)
		m_lookups = std::make_unique<Lst::HashTable>(4);
}

void CAnimSystem::InitAnimCache(uint32_t heapSize, uint32_t blockSize, uint32_t scratchSize)
{
	// The first call decides the sizes; later calls change nothing until ReleaseAnimCache has run.
	if (m_cache != nullptr)
		return;
	m_cache = std::make_unique<CAnimCache>(heapSize, blockSize);
	// Frame data reaches the cache through this pointer, which CAnimSource::TakeRow also reads for
	// its cursor rows.
	m_shared.cache = m_cache.get();
	m_scratch = std::make_unique<Mem::CLinearBuffer>(scratchSize, 1, kAnimScratchTag, "Animcache");
}

void CAnimSystem::ReleaseAnimCache()
{
	if (m_cache == nullptr)
		return;
	// The flush runs while the cache is still published in m_shared. The pointer is then cleared
	// before the cache goes, so that nothing follows it to a destroyed object. A second call
	// returns early.
	m_cache->Flush(false);
	m_shared.cache = nullptr;
	m_cache.reset();
	m_scratch.reset();
}

bool CAnimSystem::LoadCompressTable(const char* fileName, bool rotation)
{
	std::vector<uint8_t> bytes;
	if (!m_services.loadFile || !m_services.loadFile(fileName, bytes))
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "compression table %s: cannot be read", fileName);
		return false;
	}
	// The flag selects the destination: true fills the rotation table, false the translation
	// table.
	Gfx::CompressTable& table = rotation ? m_shared.rotationTable : m_shared.translationTable;
	if (!Gfx::LoadCompressTable(bytes, table))
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "compression table %s: %zu bytes, 2048 wanted",
		          fileName, bytes.size());
		return false;
	}
	return true;
}

// ---- Script functions

Gfx::CBonedAnimFrameData* CAnimSystem::FindScriptAnim(const Script::CStruct* params)
{
	using namespace Crc::literals;
	uint32_t anim = 0;
	if (params == nullptr || !params->GetChecksum("anim"_crc, &anim))
		return nullptr;
	Ass::CAssMan* manager = AnimSystemDetail::Manager(m_services, "Anim_AnimExists");
	if (manager == nullptr)
		return nullptr;
	uint32_t context = 0;
	// The context is popped below only if this push succeeded; otherwise the pop would remove a
	// context that belongs to the caller.
	const bool pushed = params->GetChecksum("assetcontext"_crc, &context) && manager->PushContext(context);
	Gfx::CBonedAnimFrameData* frames = nullptr;
	// GetAnimAsset then applies the type and loaded checks, so an asset of another kind still ends
	// as null.
	if (manager->FindAsset(anim) != nullptr)
		frames = GetAnimAsset(anim, false);
	if (pushed)
		manager->PopContext();
	return frames;
}

bool CAnimSystem::LoadAnim(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	const char* fileName = nullptr;
	uint32_t name = 0;
	if (params == nullptr || !params->GetString("name"_crc, &fileName) || fileName == nullptr ||
	    !params->GetChecksum("descchecksum"_crc, &name))
		return false;
	Ass::CAssMan* manager = AnimSystemDetail::Manager(m_services, "LoadAnim");
	if (manager == nullptr)
		return false;
	// Animations load under the global context. With the context stack full it cannot be made current, and a pop
	// would take the caller's context instead: the load is refused.
	if (!manager->PushContext(0))
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
		          "LoadAnim %s: the asset context stack is full; the animation is not loaded", fileName);
		return false;
	}
	// An animation already present is left alone and the function returns false. True means a load
	// was requested, not that it succeeded.
	const bool loaded = manager->FindAsset(name) != nullptr;
	if (!loaded)
	{
		Ass::CAssetHandle handle;
		manager->LoadAsset(handle, fileName, Ass::AssetType::kAnimation, name);
	}
	manager->PopContext();
	return !loaded;
}

bool CAnimSystem::ReloadAnim(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	const char* fileName = nullptr;
	uint32_t name = 0;
	if (params != nullptr)
		params->GetString("filename"_crc, &fileName);
	// The "anim" checksum wins; without it the name is the checksum of the file name. With
	// neither, name is 0 and the reload is refused.
	if (params == nullptr || !params->GetChecksum("anim"_crc, &name))
		name = fileName != nullptr ? Crc::GenerateChecksumValue(fileName) : 0;
	Ass::CAssMan* manager = AnimSystemDetail::Manager(m_services, "ReloadAnim");
	if (manager == nullptr || name == 0)
		return false;
	Ass::CAssetHandle handle(manager->FindAsset(name));
	if (!handle)
		return false;
	// Without a file to load again the animation would only be unloaded: the reload is refused, the animation kept.
	if (fileName == nullptr)
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
		          "ReloadAnim %08X: no filename to load it from; the animation is kept", name);
		return false;
	}
	// The script runs before the unload, while the old frame data still exists.
	Script::RunScript(kReloadAnimScript, nullptr);
	manager->UnloadAsset(handle);
	Ass::CAssetHandle fresh;
	// The same checksum is used again, so lookups by that name reach the newly loaded data. The
	// result of the load is not part of the return value.
	manager->LoadAsset(fresh, fileName, Ass::AssetType::kAnimation, name);
	return true;
}

// Returns true on every path, including missing parameters and an animation that is not loaded.
bool CAnimSystem::UnloadAnim(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	const char* fileName = nullptr;
	uint32_t name = 0;
	if (params == nullptr || !params->GetString("name"_crc, &fileName) ||
	    !params->GetChecksum("descchecksum"_crc, &name))
		return true;
	// A checksum given as 0 stands for "derive it from the file name".
	if (name == 0 && fileName != nullptr)
		name = Crc::GenerateChecksumValue(fileName);
	Ass::CAssMan* manager = AnimSystemDetail::Manager(m_services, "UnloadAnim");
	if (manager == nullptr)
		return true;
	Ass::CAssetHandle handle(manager->FindAsset(name));
	if (handle)
		manager->UnloadAsset(handle);
	return true;
}

bool CAnimSystem::AnimExists(Script::CStruct* params, Script::CScript*) { return FindScriptAnim(params) != nullptr; }

// The length is added to the script's own parameters. An animation that is not loaded still
// returns true, and then no "length" is written.
bool CAnimSystem::GetAnimLength(Script::CStruct* params, Script::CScript* script)
{
	using namespace Crc::literals;
	Gfx::CBonedAnimFrameData* frames = FindScriptAnim(params);
	if (frames == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Assets, "Anim_GetAnimLength", Core::LogLevel::Error,
		              "Anim_GetAnimLength: the animation is not loaded");
		return true;
	}
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddFloat("length"_crc, frames->GetDuration());
	return true;
}

bool CAnimSystem::InitAnimCompressTable(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	const char* base = nullptr;
	uint32_t kind = 0;
	// Both parameters are unnamed: the base file name is the first unnamed string and the table
	// kind an unnamed checksum.
	if (params == nullptr || !params->GetString(0, &base) || base == nullptr || !params->GetChecksum(0, &kind))
		return true;
	// The platform word becomes the extension, so base "quat" with word "abc" reads "quat.abc".
	const std::string fileName = std::string(base) + "." + m_services.platformWord;
	// q48 loads the rotation table and t48 the translation table; another kind loads nothing.
	if (kind == "q48"_crc)
		LoadCompressTable(fileName.c_str(), true);
	else if (kind == "t48"_crc)
		LoadCompressTable(fileName.c_str(), false);
	return true;
}

bool CAnimSystem::InitAnimSystem(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	int32_t heap = 0;
	int32_t block = 0;
	int32_t scratch = 0;
	if (params != nullptr)
	{
		params->GetInteger("animheapsize"_crc, &heap);
		params->GetInteger(kAnimBlockSizeKey, &block);
		params->GetInteger(kAnimScratchSizeKey, &scratch);
	}
	// Negative sizes become 0 before the cast, since -1 would otherwise turn into 4294967295. A
	// parameter left out is also 0.
	InitAnimCache(static_cast<uint32_t>(std::max(heap, 0)), static_cast<uint32_t>(std::max(block, 0)),
	              static_cast<uint32_t>(std::max(scratch, 0)));
	return true;
}

bool CAnimSystem::UpdateAnimCache(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	// Both flags are accepted without effect, and either one also suppresses a clear or defrag
	// given in the same call.
	if (Script::Lib::HasFlag(params, "disable"_crc) || Script::Lib::HasFlag(params, "enable"_crc))
		return true;
	if (m_cache == nullptr)
		return true;
	// A clear takes precedence when both flags are set, as a flushed cache needs no defragmenting.
	if (Script::Lib::HasFlag(params, "clear"_crc))
		m_cache->Flush(false);
	else if (Script::Lib::HasFlag(params, "defrag"_crc))
		m_cache->Defragment();
	return true;
}

bool CAnimSystem::GetAnimCacheState(Script::CStruct* params, Script::CScript* script)
{
	using namespace Crc::literals;
	float low = 0.0f;
	// An upper bound of -1 means no limit, so the defaults count each slot whose age is at least
	// 0.
	float high = -1.0f;
	if (params != nullptr)
		params->GetPair("priority_range"_crc, &low, &high);
	int cached = 0;
	uint32_t hits = 0;
	uint32_t misses = 0;
	int priorityCount = 0;
	if (m_cache != nullptr)
	{
		cached = m_cache->GetSlotCount();
		m_cache->TakeStatistics(&hits, &misses);
		for (int n = 0; n < cached; ++n)
		{
			const auto age = static_cast<float>(m_cache->GetSlotAge(n));
			// Both bounds are inclusive: with a range of (10, 20), ages 10 and 20 count and 21
			// does not.
			if (age >= low && (high == -1.0f || age <= high))
				++priorityCount;
		}
	}
	// The results go into the script's own parameters. Without a cache the same four values are
	// written as zeros.
	if (script != nullptr && script->GetParams() != nullptr)
	{
		Script::CStruct* out = script->GetParams();
		out->AddInteger("num_cached"_crc, cached);
		out->AddInteger("cache_hits"_crc, static_cast<int32_t>(hits));
		out->AddInteger("cache_misses"_crc, static_cast<int32_t>(misses));
		out->AddInteger("priority_count"_crc, priorityCount);
	}
	return true;
}

// Accepts any parameters; there is no job-queue dump to tune.
bool CAnimSystem::SetDumpJobQueueThreshold(Script::CStruct*, Script::CScript*) { return true; }

} // namespace Anm
