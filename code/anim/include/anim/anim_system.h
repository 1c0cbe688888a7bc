// The animation system (`Anm::CAnimSystem`): the owner of the animation library. It answers the asset manager for
// animation frame data (Ass::IAnimationAssets: ".ska" images become Gfx::CBonedAnimFrameData, refused ones logged
// with the reader's fault), keeps the two compression tables and the animation cache, finds loaded animations by
// name, and serves the animation script functions: LoadAnim, ReloadAnim, UnloadAnim, Anim_AnimExists,
// Anim_GetAnimLength, InitAnimCompressTable, InitAnimSystem, UpdateAnimCache, GetAnimCacheState and
// Anim_SetDumpJobQueueThreshold.
//
// The entry builds one with its services (the asset manager, the file loader and the frame counter, each read when
// used) and binds the script family to it; skeleton assets reach it through the skeleton loader (render), which
// hands it every frame-data call. InitAnimSystem makes the cache; it goes with the system. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/anim_source.h"
#include "anim/frame_data.h"
#include "assets/asset_services.h"
#include "core/crc.h"
#include "core/hash_table.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/core/engine_services.h"

namespace Ass
{
class CAssMan;
}

namespace Mem
{
class CLinearBuffer;
}

namespace Anm
{

class CAnimCache;

struct SAnimServices
{
	// The asset manager, or null before it exists.
	std::function<Ass::CAssMan*()> assets;
	// A whole file's bytes by name; false when it cannot be read.
	std::function<bool(const char* name, std::vector<uint8_t>& out)> loadFile;
	// The number of the frame in progress (pre-caches are limited per frame).
	std::function<uint64_t()> frameNumber;
	// The platform word of data file names ("xen").
	const char* platformWord = "xen";
};

// Script key names of InitAnimSystem and the reload script.
inline constexpr uint32_t kAnimBlockSizeKey = 0x7AA8C11C;
inline constexpr uint32_t kAnimScratchSizeKey = 0x599D67C7;
// The tag of the cache's linear buffer.
inline constexpr uint32_t kAnimScratchTag = Crc::NameChecksum("Animcache");
inline constexpr uint32_t kAnimUnusedKeys[3] = {0x5F63F886, 0xD14E9A11, 0x416BC96B};
inline constexpr uint32_t kReloadAnimScript = 0x08F3020E;

class CAnimSystem final : public Ass::IAnimationAssets, public IAnimLibrary, public Vyn::IEngineAnimation
{
public:
	explicit CAnimSystem(SAnimServices services);
	~CAnimSystem() override;
	CAnimSystem(const CAnimSystem&) = delete;
	CAnimSystem& operator=(const CAnimSystem&) = delete;

	static std::span<const Script::SFunctionRow> Rows();

	// ---- Ass::IAnimationAssets (frame data; skeletons are the render loader's)
	bool HasLoader(const char* typeName) override;
	void* CreateFrameData(void* data, uint32_t size, const Ass::SAnimHeader& header) override;
	void DestroyFrameData(void* frameData) override;
	void* LoadSkeleton(void* data, uint32_t size, uint32_t name) override;
	void DeleteSkeleton(void* skeleton) override;

	// The loaded animation of that name (the asset manager's lookup order), or null.
	Gfx::CBonedAnimFrameData* GetAnimAsset(uint32_t name, bool searchAll) override;
	std::recursive_mutex& SourceLock() override { return m_sourceLock; }

	// The engine start: the table of animation lookups (2^4 buckets, keyed by animation name), made once. Nothing
	// registers in it: each animation source keeps a lookup of its own (anim_source.h).
	void InitAnimLookupTable() override;
	Lst::HashTable* GetLookupTable() const { return m_lookups.get(); }

	// Starts the cache (nothing when it exists): its heap size and block size, and the "Animcache" linear buffer of
	// the scratch size (one buffer), the per-frame buffer the main loop flips between its two task stacks.
	void InitAnimCache(uint32_t heapSize, uint32_t blockSize, uint32_t scratchSize);
	// Flushes and drops the cache and its linear buffer.
	void ReleaseAnimCache();
	CAnimCache* GetAnimCache() const { return m_cache.get(); }
	// The cache's linear buffer; null while there is no cache.
	Mem::CLinearBuffer* GetScratchBuffer() const { return m_scratch.get(); }
	// Loads a 2,048-byte compression table file: q48 the rotation table, t48 the translation table.
	bool LoadCompressTable(const char* fileName, bool rotation);
	Gfx::SAnimShared& Shared() { return m_shared; }

	// ---- Script functions
	bool LoadAnim(Script::CStruct* params, Script::CScript* script);
	bool ReloadAnim(Script::CStruct* params, Script::CScript* script);
	bool UnloadAnim(Script::CStruct* params, Script::CScript* script);
	bool AnimExists(Script::CStruct* params, Script::CScript* script);
	bool GetAnimLength(Script::CStruct* params, Script::CScript* script);
	bool InitAnimCompressTable(Script::CStruct* params, Script::CScript* script);
	bool InitAnimSystem(Script::CStruct* params, Script::CScript* script);
	bool UpdateAnimCache(Script::CStruct* params, Script::CScript* script);
	bool GetAnimCacheState(Script::CStruct* params, Script::CScript* script);
	bool SetDumpJobQueueThreshold(Script::CStruct* params, Script::CScript* script);

private:
	Gfx::CBonedAnimFrameData* FindScriptAnim(const Script::CStruct* params);

	SAnimServices m_services;
	Gfx::SAnimShared m_shared;
	std::unique_ptr<CAnimCache> m_cache;
	std::unique_ptr<Mem::CLinearBuffer> m_scratch;
	std::recursive_mutex m_sourceLock;
	std::unique_ptr<Lst::HashTable> m_lookups;
};

} // namespace Anm
