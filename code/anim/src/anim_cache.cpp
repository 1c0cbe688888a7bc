// The animation cache: slots of decoded keys, cursor rows, eviction, flush and defragmentation.
#include "anim/anim_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/assert.h"

namespace Anm
{

// Holds decoded animation keys in a fixed set of slots, with the buffers counted against one byte
// budget, m_heapUsed. CreateSlot fills a free slot, readers take each bone's keys as spans from
// it, and AcquireRow lends out cursor rows whose count marks the slot as in use. Slots leave
// through ReleaseSlot, MakeRoom, Flush, or the return of the last row when automatic release is
// on. m_owners runs parallel to m_slots and is what lookups search. Several methods call one
// another with m_lock already held, so the lock has to be recursive.
static_assert(sizeof(CAnimCachePredictor) <= Script::kAnimCachePredictorBlock, "a cursor row fits a block of its pool");

// ---- Slots

void CAnimCacheSlot::SetReleaseCallback(ReleaseCallback callback, void* data)
{
	// The callback being replaced is run first, so its holder hears that it will get no later
	// notice from this slot.
	if (m_callback != nullptr)
		m_callback(m_callbackData);
	m_callback = callback;
	m_callbackData = data;
}

// Returns the signed step from the row's previous frame: going from 10 to 4 gives -6. A missing
// row also gives 0, the same as no movement.
int CAnimCacheSlot::SetRowLastFrame(int row, uint16_t frame)
{
	CAnimCachePredictor* cursor = GetRow(row);
	if (cursor == nullptr)
		return 0;
	const int difference = static_cast<int>(frame) - static_cast<int>(cursor->lastFrame);
	cursor->lastFrame = frame;
	return difference;
}

std::span<const Gfx::SDecodedKey> CAnimCacheSlot::BoneRotations(int bone) const
{
	if (bone < 0 || bone >= m_boneCount || m_rotations == nullptr)
		return {};
	// Offsets hold only where each bone starts; the end is the next bone's start, or the total for
	// the last bone. With starts 0, 5, 9 and 12 keys, bone 1 has keys 5 to 8 and bone 2 has 9 to
	// 11.
	const size_t first = m_offsets[static_cast<size_t>(bone)];
	const size_t end = bone + 1 < m_boneCount ? m_offsets[static_cast<size_t>(bone + 1)] : m_rotationCount;
	// Offsets out of order or past the total give an empty span instead of a read outside the
	// buffer.
	if (first > end || end > m_rotationCount)
		return {};
	return {m_rotations + first, end - first};
}

std::span<const Gfx::SDecodedKey> CAnimCacheSlot::BoneTranslations(int bone) const
{
	if (bone < 0 || bone >= m_boneCount || m_translations == nullptr)
		return {};
	// Translation starts sit in the second half of m_offsets, so bone 3 reads entry 131. They
	// count from m_translations, not from the start of the buffer.
	const size_t first = m_offsets[Gfx::kMaxAnimBones + static_cast<size_t>(bone)];
	const size_t end =
	    bone + 1 < m_boneCount ? m_offsets[Gfx::kMaxAnimBones + static_cast<size_t>(bone + 1)] : m_translationCount;
	if (first > end || end > m_translationCount)
		return {};
	return {m_translations + first, end - first};
}

// Returns the bytes charged to the budget, or 0 when the slot stays free because the budget or the
// memory ran out.
uint32_t CAnimCacheSlot::Allocate(CAnimCache& cache, Gfx::CBonedAnimFrameData* owner, int boneCount,
                                  uint32_t rotationKeys, uint32_t translationKeys)
{
	m_boneCount = static_cast<uint8_t>(std::clamp(boneCount, 0, Gfx::kMaxAnimBones));
	m_busy = true;
	m_occupied = true;
	m_requestedSize = (rotationKeys + translationKeys) * static_cast<uint32_t>(sizeof(Gfx::SDecodedKey));
	const uint32_t block = cache.m_blockSize;
	// Rounds up to whole blocks less 16 bytes: a request of 1000 with blocks of 256 gives 4 * 256
	// - 16 = 1008. The constructor keeps blocks at 16 or more, so the division never meets zero.
	m_bufferSize = block * ((m_requestedSize + 16) / block + 1) - 16;
	if (cache.m_heapUsed + m_bufferSize > cache.m_heapSize)
	{
		m_occupied = false;
		m_busy = false;
		return 0;
	}
	const size_t keys = std::max<size_t>(1, m_bufferSize / sizeof(Gfx::SDecodedKey));
	// The nothrow form turns a failed allocation into null, handled below, and the trailing
	// parentheses zero the keys.
	m_buffer.reset(new (std::nothrow) Gfx::SDecodedKey[keys]());
	if (m_buffer == nullptr)
	{
		m_occupied = false;
		m_busy = false;
		return 0;
	}
	cache.m_heapUsed += m_bufferSize;
	m_owner = owner;
	m_rotations = m_buffer.get();
	m_rotationCount = rotationKeys;
	// Both kinds of key share one buffer, translations directly after the last rotation key.
	m_translations = m_buffer.get() + rotationKeys;
	m_translationCount = translationKeys;
	m_offsets.fill(0);
	m_useStamp = 0;
	m_busy = false;
	return m_bufferSize;
}

uint32_t CAnimCacheSlot::Free(CAnimCache& cache)
{
	m_busy = true;
	if (m_callback != nullptr)
	{
		// The callback is cleared before it runs, so one that calls SetReleaseCallback on this
		// slot is not called a second time.
		ReleaseCallback callback = m_callback;
		void* data = m_callbackData;
		m_callback = nullptr;
		m_callbackData = nullptr;
		callback(data);
	}
	const uint32_t freed = m_buffer != nullptr ? m_bufferSize : 0;
	ZUB_ASSERT_MSG(freed <= cache.m_heapUsed, "a slot's buffer was counted against the cache's heap when it was made");
	// Takes back exactly what Allocate charged; a slot without a buffer charged nothing.
	if (m_buffer != nullptr)
		cache.m_heapUsed -= m_bufferSize;
	m_buffer.reset();
	m_owner = nullptr;
	m_rotations = m_translations = nullptr;
	m_rotationCount = m_translationCount = 0;
	m_bufferSize = m_requestedSize = 0;
	m_boneCount = 0;
	m_rowsInUse = 0;
	m_pinned = false;
	// Rows still lent out are destroyed too, so row numbers held for this slot mean nothing
	// afterwards.
	for (CAnimCachePredictor*& row : m_rows)
	{
		if (row != nullptr)
		{
			cache.GiveRow(row);
			row = nullptr;
		}
	}
	m_occupied = false;
	m_busy = false;
	return freed;
}

// ---- The cache

CAnimCache::CAnimCache(uint32_t heapSize, uint32_t blockSize)
    : m_blockSize(std::max<uint32_t>(blockSize, 16)), m_heapSize(heapSize)
{
	for (auto& slot : m_slots)
		slot = std::make_unique<CAnimCacheSlot>();
}

CAnimCache::~CAnimCache()
{
	// Occupied slots go through FreeSlotAt so that their release callbacks run and their cursor
	// rows are given back.
	std::lock_guard lock(m_lock);
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		if (m_slots[static_cast<size_t>(i)]->m_occupied)
			FreeSlotAt(i);
	}
}

uint32_t CAnimCache::GetRoundedSize(int boneCount, uint32_t rotationKeys, uint32_t translationKeys) const
{
	(void)boneCount;
	// Counts 20 bytes a key and always moves on to the next block: 100 keys with blocks of 256
	// give 2000 / 256 + 1 = 8 blocks, 2048 bytes. Allocate charges 16 less than its whole blocks.
	return m_blockSize * ((rotationKeys + translationKeys) * 20 / m_blockSize + 1);
}

CAnimCacheSlot* CAnimCache::CreateSlot(Gfx::CBonedAnimFrameData* animation, int boneCount, uint32_t rotationKeys,
                                       uint32_t translationKeys)
{
	std::lock_guard lock(m_lock);
	// An animation may own one slot only, since FindSlot stops at the first match.
	if (animation == nullptr || FindSlot(animation) != nullptr)
		return nullptr;
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		CAnimCacheSlot& slot = *m_slots[static_cast<size_t>(i)];
		if (slot.m_occupied)
			continue;
		const uint32_t size = slot.Allocate(*this, animation, boneCount, rotationKeys, translationKeys);
		// The budget is shared by the slots, so trying another free one would not help.
		if (size == 0)
			return nullptr;
		m_owners[static_cast<size_t>(i)] = animation;
		m_totalBytes += size;
		++m_slotCount;
		return &slot;
	}
	return nullptr;
}

// Keeps the byte total, the owner table and the slot count in step with the slot. The slot must be
// occupied, or the count would drop for nothing.
void CAnimCache::FreeSlotAt(int index)
{
	CAnimCacheSlot& slot = *m_slots[static_cast<size_t>(index)];
	m_totalBytes -= slot.Free(*this);
	m_owners[static_cast<size_t>(index)] = nullptr;
	--m_slotCount;
}

void CAnimCache::ReleaseSlot(Gfx::CBonedAnimFrameData* animation)
{
	std::lock_guard lock(m_lock);
	bool found = false;
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		if (animation != nullptr && m_owners[static_cast<size_t>(i)] == animation)
		{
			FreeSlotAt(i);
			found = true;
		}
	}
	if (found)
		return;
	// Reached when the animation owns no slot: the pointer is then matched against the data
	// registered with the callbacks, and a match is notified without its slot being freed here.
	for (auto& slot : m_slots)
	{
		if (slot->m_callbackData == animation && slot->m_callback != nullptr)
			slot->m_callback(slot->m_callbackData);
	}
}

// Starts from the first old enough slot that is neither pinned nor busy. A later one replaces it
// only if its stamp is no newer, its buffer no smaller and its rows no more, so slot order
// matters. After a choice with stamp 30, a slot with stamp 35 is skipped.
Gfx::CBonedAnimFrameData* CAnimCache::ChooseVictim(int* rowsInUse)
{
	std::lock_guard lock(m_lock);
	uint32_t threshold = m_useCounter - kVictimAge;
	int chosen = -1;
	int chosenRows = 999;
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		const CAnimCacheSlot& slot = *m_slots[static_cast<size_t>(i)];
		if (!slot.m_occupied || slot.m_useStamp > threshold || slot.m_pinned || slot.m_busy)
			continue;
		if (chosen < 0 ||
		    (slot.m_bufferSize >= m_slots[static_cast<size_t>(chosen)]->m_bufferSize && slot.m_rowsInUse <= chosenRows))
		{
			chosen = i;
			chosenRows = slot.m_rowsInUse;
			threshold = slot.m_useStamp;
		}
	}
	if (rowsInUse != nullptr)
		*rowsInUse = chosenRows;
	return chosen >= 0 ? m_owners[static_cast<size_t>(chosen)] : nullptr;
}

bool CAnimCache::MakeRoom(int priority, uint32_t size)
{
	(void)size;
	std::lock_guard lock(m_lock);
	int rows = 0;
	Gfx::CBonedAnimFrameData* victim = ChooseVictim(&rows);
	// Priority is the row count a victim must stay below: 1 allows only a slot with no rows in
	// use, and 0 allows none.
	if (victim == nullptr || rows >= priority)
		return false;
	ReleaseSlot(victim);
	return true;
}

CAnimCachePredictor* CAnimCache::TakeRow()
{
	void* block = CAnimCachePredictor::Alloc(sizeof(CAnimCachePredictor));
	// The global placement form constructs the row in the block already taken, without a second
	// allocation.
	return block != nullptr ? ::new (block) CAnimCachePredictor() : nullptr;
}

void CAnimCache::GiveRow(CAnimCachePredictor* row) { delete row; }

// Returns the index of the first empty row, or -1 when the animation is not cached, its rows are
// all taken or no block is left.
int CAnimCache::AcquireRow(Gfx::CBonedAnimFrameData* animation)
{
	std::lock_guard lock(m_lock);
	CAnimCacheSlot* slot = FindSlot(animation);
	if (slot == nullptr)
		return -1;
	for (int r = 0; r < kCursorRows; ++r)
	{
		CAnimCachePredictor*& row = slot->m_rows[static_cast<size_t>(r)];
		if (row != nullptr)
			continue;
		row = TakeRow();
		if (row == nullptr)
			return -1;
		++slot->m_rowsInUse;
		return r;
	}
	return -1;
}

void CAnimCache::ReleaseRow(Gfx::CBonedAnimFrameData* animation, int row)
{
	std::lock_guard lock(m_lock);
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		if (animation == nullptr || m_owners[static_cast<size_t>(i)] != animation)
			continue;
		CAnimCacheSlot& slot = *m_slots[static_cast<size_t>(i)];
		// A second release of the same row finds null here and leaves the count alone.
		if (slot.m_rowsInUse > 0 && row >= 0 && row < kCursorRows && slot.m_rows[static_cast<size_t>(row)] != nullptr)
		{
			GiveRow(slot.m_rows[static_cast<size_t>(row)]);
			slot.m_rows[static_cast<size_t>(row)] = nullptr;
			--slot.m_rowsInUse;
		}
		if (slot.m_rowsInUse == 0 && m_autoRelease)
			FreeSlotAt(i);
	}
}

// With keepInUse, slots that have rows lent out survive; without it, every occupied slot goes,
// pinned ones included.
void CAnimCache::Flush(bool keepInUse)
{
	std::lock_guard lock(m_lock);
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		const CAnimCacheSlot& slot = *m_slots[static_cast<size_t>(i)];
		if (slot.m_occupied && !(keepInUse && slot.m_rowsInUse > 0))
			FreeSlotAt(i);
	}
}

void CAnimCache::Defragment()
{
	std::lock_guard lock(m_lock);
	// Idle slots are dropped first, so only keys in use are copied.
	Flush(true);
	// Each kept slot's keys move to a fresh buffer of the same size; the areas move with them and the cursor rows
	// start over (positions are kept as key indexes, so they stay valid, but are zeroed as the rows are).
	for (auto& slotPointer : m_slots)
	{
		CAnimCacheSlot& slot = *slotPointer;
		if (!slot.m_occupied || slot.m_buffer == nullptr)
			continue;
		const size_t keys = std::max<size_t>(1, slot.m_bufferSize / sizeof(Gfx::SDecodedKey));
		std::unique_ptr<Gfx::SDecodedKey[]> fresh(new (std::nothrow) Gfx::SDecodedKey[keys]);
		if (fresh == nullptr)
		{
			// Without memory for the copy the whole cache is emptied, slots in use included, so
			// holders of rows lose them.
			Flush(false);
			return;
		}
		std::copy(slot.m_buffer.get(), slot.m_buffer.get() + keys, fresh.get());
		// The distance must be taken before the move below, which frees the old buffer that both
		// pointers refer to.
		const ptrdiff_t translationAt = slot.m_translations - slot.m_buffer.get();
		slot.m_buffer = std::move(fresh);
		slot.m_rotations = slot.m_buffer.get();
		slot.m_translations = slot.m_buffer.get() + translationAt;
		for (CAnimCachePredictor* row : slot.m_rows)
			if (row != nullptr)
				*row = CAnimCachePredictor();
	}
}

bool CAnimCache::IsCached(const Gfx::CBonedAnimFrameData* animation) const { return FindSlot(animation) != nullptr; }

CAnimCacheSlot* CAnimCache::FindSlot(const Gfx::CBonedAnimFrameData* animation) const
{
	// Null marks a free entry in m_owners, so searching for it would return an unused slot.
	if (animation == nullptr)
		return nullptr;
	for (int i = 0; i < kAnimCacheSlots; ++i)
	{
		if (m_owners[static_cast<size_t>(i)] == animation)
			return m_slots[static_cast<size_t>(i)].get();
	}
	return nullptr;
}

// Here n counts only the slots that have a buffer, so it is not a slot index. A number past the
// last one gives 0.
uint32_t CAnimCache::GetSlotAge(int n) const
{
	int seen = 0;
	for (const auto& slot : m_slots)
	{
		if (slot->m_buffer == nullptr)
			continue;
		if (seen++ == n)
			return m_useCounter - slot->m_useStamp;
	}
	return 0;
}

void CAnimCache::TakeStatistics(uint32_t* hits, uint32_t* misses)
{
	std::lock_guard lock(m_lock);
	*hits = m_hits;
	*misses = m_misses;
	// Cleared under the same lock as the read, so each call reports the counts since the previous
	// one.
	m_hits = m_misses = 0;
}

bool CAnimCache::MayStartPreCache(uint64_t frame)
{
	// The first question in a new frame restarts the count, which allows two a frame. Asking does
	// not raise it.
	if (frame != m_preCacheFrame)
	{
		m_preCacheFrame = frame;
		m_preCachesThisFrame = 0;
	}
	return m_preCachesThisFrame < 2;
}

uint32_t* CAnimCache::TakeJobStatus()
{
	for (int i = 0; i < kJobStatusRecords; ++i)
	{
		// Each record is six words, so record 2 starts at word 12. Its first word is 0 while free
		// and 1 once taken; it can be handed out again when that word is back to 0.
		uint32_t* record = &m_jobStatus[static_cast<size_t>(i) * 6];
		if (*record == 0)
		{
			*record = 1;
			return record;
		}
	}
	return nullptr;
}

} // namespace Anm
