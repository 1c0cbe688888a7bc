// The animation cache (`Anm::CAnimCache`): fully decoded keys (20 bytes each, anim/frame_data.h SDecodedKey) of up to
// 300 compressed-stream animations, filled once by the pre-cache job and read by the samplers through per-source
// cursor rows.
//
// The cache has 300 slot objects, made once. A slot is free, busy (allocated, being filled or freed: no sampler
// uses it), or filled (stamped with the cache's use counter whenever it is sampled). CreateSlot takes the first free
// slot and refuses an animation that holds one already; with every slot taken it answers null and the animation
// stays uncached (it is sampled from its streams): a slot in use is never handed out again until it is freed.
// Room is made by evicting: ChooseVictim picks the least recently used slot (stamped at least 50 uses ago, neither
// pinned nor busy), preferring larger buffers and fewer cursor rows; MakeRoom frees it only when fewer sources use it
// than use the newcomer. A freed slot calls its release callback, so its animation forgets the slot.
//
// Buffers are rounded up to whole blocks of the block size and counted against the cache's heap size: a buffer that
// would pass it is not allocated. Each slot has 18 cursor rows, taken from a pool of 1,000 (the heap past that).
//
// All state is guarded by the animation-cache lock (re-entrant); the animation-source lock is always taken outside
// it. The entry's animation system (anim/anim_system.h) owns the cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "anim/frame_data.h"
#include "gel/scripting/vm/script_pools.h"

namespace Anm
{

inline constexpr int kAnimCacheSlots = 300;
inline constexpr int kCursorRows = 18;
inline constexpr uint32_t kAnimCacheByteLimit = 0xC00000;
inline constexpr uint32_t kVictimAge = 50;
inline constexpr int kJobStatusRecords = 10;

// A cursor row: per bone the index (within the bone's keys) of the rotation and translation keys last used, and the
// frame last sampled. Rows come from the "CAnimCachePredictor" pool (script_pools.h), or from the heap when it has
// none left; every cache shares it, and each takes and gives rows only under its own lock.
struct CAnimCachePredictor : public Script::CEnginePooled<Script::EScriptPool::AnimCachePredictor>
{
	std::array<uint32_t, Gfx::kMaxAnimBones> rotation{};
	std::array<uint32_t, Gfx::kMaxAnimBones> translation{};
	uint16_t lastFrame = 0;
};

class CAnimCache;

class CAnimCacheSlot
{
public:
	using ReleaseCallback = void (*)(void* data);

	Gfx::CBonedAnimFrameData* GetOwner() const { return m_owner; }
	uint32_t GetUseStamp() const { return m_useStamp; }
	void SetUseStamp(uint32_t stamp) { m_useStamp = stamp; }
	uint32_t GetBufferSize() const { return m_bufferSize; }
	uint32_t GetRequestedSize() const { return m_requestedSize; }
	bool HasBuffer() const { return m_buffer != nullptr; }
	std::span<Gfx::SDecodedKey> RotationArea() { return {m_rotations, m_rotationCount}; }
	std::span<Gfx::SDecodedKey> TranslationArea() { return {m_translations, m_translationCount}; }
	std::span<uint32_t, 2 * Gfx::kMaxAnimBones> KeyOffsets() { return m_offsets; }
	int GetBoneCount() const { return m_boneCount; }
	bool IsBusy() const { return m_busy; }
	void SetBusy(bool busy) { m_busy = busy; }
	bool IsPinned() const { return m_pinned; }
	void SetPinned(bool pinned) { m_pinned = pinned; }
	bool IsOccupied() const { return m_occupied; }
	int GetRowsInUse() const { return m_rowsInUse; }
	// Calls the previous callback with its data before replacing it.
	void SetReleaseCallback(ReleaseCallback callback, void* data);
	void* GetCallbackData() const { return m_callbackData; }
	CAnimCachePredictor* GetRow(int row) const
	{
		return row >= 0 && row < kCursorRows ? m_rows[static_cast<size_t>(row)] : nullptr;
	}
	// Stores the row's latest frame; the new frame minus the old one (0 for a missing row).
	int SetRowLastFrame(int row, uint16_t frame);

	// Keys of bone `bone`: [first, end) of an area.
	std::span<const Gfx::SDecodedKey> BoneRotations(int bone) const;
	std::span<const Gfx::SDecodedKey> BoneTranslations(int bone) const;

private:
	friend class CAnimCache;

	uint32_t Allocate(CAnimCache& cache, Gfx::CBonedAnimFrameData* owner, int boneCount, uint32_t rotationKeys,
	                  uint32_t translationKeys);
	uint32_t Free(CAnimCache& cache);

	Gfx::CBonedAnimFrameData* m_owner = nullptr;
	uint32_t m_useStamp = 0;
	std::unique_ptr<Gfx::SDecodedKey[]> m_buffer;
	uint32_t m_bufferSize = 0;
	uint32_t m_requestedSize = 0;
	Gfx::SDecodedKey* m_rotations = nullptr;
	Gfx::SDecodedKey* m_translations = nullptr;
	size_t m_rotationCount = 0;
	size_t m_translationCount = 0;
	ReleaseCallback m_callback = nullptr;
	void* m_callbackData = nullptr;
	std::array<CAnimCachePredictor*, kCursorRows> m_rows{};
	std::array<uint32_t, 2 * Gfx::kMaxAnimBones> m_offsets{};
	uint16_t m_rowsInUse = 0;
	uint8_t m_boneCount = 0;
	bool m_pinned = false;
	bool m_busy = false;
	bool m_occupied = false;
};

class CAnimCache
{
public:
	// A cache whose buffers are rounded to `blockSize` (at least 16) and may take `heapSize` bytes in all.
	CAnimCache(uint32_t heapSize, uint32_t blockSize);
	~CAnimCache();
	CAnimCache(const CAnimCache&) = delete;
	CAnimCache& operator=(const CAnimCache&) = delete;

	std::recursive_mutex& Lock() { return m_lock; }

	uint32_t GetRoundedSize(int boneCount, uint32_t rotationKeys, uint32_t translationKeys) const;
	static uint32_t GetByteLimit() { return kAnimCacheByteLimit; }

	// The first free slot allocated for the animation; null when it holds a slot already, none is free or the
	// buffer does not fit the heap.
	CAnimCacheSlot* CreateSlot(Gfx::CBonedAnimFrameData* animation, int boneCount, uint32_t rotationKeys,
	                           uint32_t translationKeys);
	// Frees every slot the animation owns; when it owns none, calls the callback of every slot whose callback data
	// is the animation.
	void ReleaseSlot(Gfx::CBonedAnimFrameData* animation);
	// Evicts the victim when fewer than `priority` cursor rows use it.
	bool MakeRoom(int priority, uint32_t size);
	Gfx::CBonedAnimFrameData* ChooseVictim(int* rowsInUse);

	int AcquireRow(Gfx::CBonedAnimFrameData* animation);
	void ReleaseRow(Gfx::CBonedAnimFrameData* animation, int row);

	// Frees every occupied slot, keeping those with cursor rows in use when `keepInUse` is set.
	void Flush(bool keepInUse);
	// Flushes the idle slots and gives the others fresh buffers, their contents copied.
	void Defragment();

	bool IsCached(const Gfx::CBonedAnimFrameData* animation) const;
	CAnimCacheSlot* FindSlot(const Gfx::CBonedAnimFrameData* animation) const;
	// The use counter minus the stamp of the n-th slot that has a buffer; 0 when there are fewer.
	uint32_t GetSlotAge(int n) const;

	int GetSlotCount() const { return m_slotCount; }
	int64_t GetTotalBytes() const { return m_totalBytes; }
	uint32_t GetBlockSize() const { return m_blockSize; }
	// The hits and misses since the previous call (both then reset).
	void TakeStatistics(uint32_t* hits, uint32_t* misses);
	void CountMiss() { ++m_misses; }
	uint32_t NextUseStamp() { return ++m_useCounter; }
	uint32_t GetUseCounter() const { return m_useCounter; }
	void SetUseCounter(uint32_t counter) { m_useCounter = counter; }
	void SetAutoRelease(bool on) { m_autoRelease = on; }
	const CAnimCacheSlot& GetSlot(int index) const { return *m_slots[static_cast<size_t>(index)]; }

	// Pre-cache bookkeeping: false when two have started this frame already (the count resets with the frame).
	bool MayStartPreCache(uint64_t frame);
	void CountPreCache() { ++m_preCachesThisFrame; }
	// A free job-status record (its word set to 1), or null when all ten are taken; Give puts it back.
	uint32_t* TakeJobStatus();
	static void GiveJobStatus(uint32_t* status) { *status = 0; }

	// Rows from their pool (the heap when it is empty, null when that fails too), cleared; back to where they came
	// from.
	CAnimCachePredictor* TakeRow();
	void GiveRow(CAnimCachePredictor* row);

private:
	friend class CAnimCacheSlot;

	void FreeSlotAt(int index);

	std::recursive_mutex m_lock;
	std::array<std::unique_ptr<CAnimCacheSlot>, kAnimCacheSlots> m_slots;
	std::array<Gfx::CBonedAnimFrameData*, kAnimCacheSlots> m_owners{};
	uint32_t m_hits = 0;
	uint32_t m_misses = 0;
	int m_slotCount = 0;
	int64_t m_totalBytes = 0;
	uint32_t m_blockSize = 16;
	uint32_t m_heapSize = 0;
	int64_t m_heapUsed = 0;
	bool m_autoRelease = false;
	uint32_t m_useCounter = 0;
	uint64_t m_preCacheFrame = ~uint64_t{0};
	int m_preCachesThisFrame = 0;
	std::array<uint32_t, kJobStatusRecords * 6> m_jobStatus{};
};

} // namespace Anm
