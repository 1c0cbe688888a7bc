// The animation cache: sizes, slots up to the limit, eviction, rows, flush and defragmentation.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "anim/anim_cache.h"
#include "anim_test_support.h"
#include "core/job_queue.h"
#include "core/mem_pool.h"
#include "gel/scripting/vm/script_pools.h"

namespace AnimCacheTests
{

using namespace AnimTestSupport;

// Frame data over one shared compressed image; `frame` is the frame counter the pre-cache limit reads.
struct SCacheFixture
{
	SShared shared;
	Anm::CAnimCache cache{64u << 20, 1024};
	uint64_t frame = 0;
	std::vector<uint8_t> image = MakeImage(TwoBones(), 0, 0, 1.0f, true);
	std::vector<std::unique_ptr<Gfx::CBonedAnimFrameData>> animations;

	SCacheFixture()
	{
		shared.shared.cache = &cache;
		shared.shared.frameNumber = [this] { return frame; };
	}
	~SCacheFixture()
	{
		animations.clear();
		shared.shared.cache = nullptr;
	}
	Gfx::CBonedAnimFrameData& Add()
	{
		animations.push_back(std::make_unique<Gfx::CBonedAnimFrameData>(shared.shared));
		Core::SImageError error;
		EXPECT_TRUE(animations.back()->Load(image, error));
		return *animations.back();
	}
};

TEST(AnimCache, RoundedSizes)
{
	Anm::CAnimCache cache(1 << 20, 1024);
	EXPECT_EQ(cache.GetRoundedSize(2, 10, 10), 1024u);
	SShared shared;
	Gfx::CBonedAnimFrameData data(shared.shared);
	Anm::CAnimCacheSlot* slot = cache.CreateSlot(&data, 2, 10, 10);
	ASSERT_NE(slot, nullptr);
	EXPECT_EQ(slot->GetRequestedSize(), 400u);
	EXPECT_EQ(slot->GetBufferSize(), 1008u);
	// A second slot for the same animation is refused and changes nothing.
	EXPECT_EQ(cache.CreateSlot(&data, 2, 10, 10), nullptr);
	EXPECT_EQ(cache.GetSlotCount(), 1);
	cache.ReleaseSlot(&data);
	EXPECT_EQ(cache.GetSlotCount(), 0);
	EXPECT_EQ(cache.GetTotalBytes(), 0);
}

// Two pre-caches a frame; when all 300 slots are taken the next animation stays uncached (sampled from its
// streams) and every live slot keeps its animation, its keys and its rows.
TEST(AnimCache, FullCacheRefusesTheNextAnimation)
{
	SCacheFixture f;
	Gfx::CBonedAnimFrameData& first = f.Add();
	Gfx::CBonedAnimFrameData& second = f.Add();
	Gfx::CBonedAnimFrameData& third = f.Add();
	first.PreCache();
	second.PreCache();
	third.PreCache();
	EXPECT_NE(first.GetCacheSlot(), nullptr);
	EXPECT_NE(second.GetCacheSlot(), nullptr);
	EXPECT_EQ(third.GetCacheSlot(), nullptr); // a third this frame waits
	for (int i = 3; i < Anm::kAnimCacheSlots; ++i)
	{
		++f.frame;
		f.Add().PreCache();
	}
	++f.frame;
	third.PreCache();
	ASSERT_EQ(f.cache.GetSlotCount(), Anm::kAnimCacheSlots);
	const int row = first.AcquireCursorRow();
	ASSERT_GE(row, 0);
	Anm::CAnimCacheSlot* firstSlot = first.GetCacheSlot();
	// Every slot is recent (stamped within the last 50 uses): nothing is a victim, the newcomer is refused.
	++f.frame;
	Gfx::CBonedAnimFrameData& late = f.Add();
	late.PreCache();
	EXPECT_EQ(late.GetCacheSlot(), nullptr);
	EXPECT_FALSE(late.IsDecompressing());
	EXPECT_EQ(f.cache.GetSlotCount(), Anm::kAnimCacheSlots);
	EXPECT_EQ(first.GetCacheSlot(), firstSlot);
	EXPECT_EQ(firstSlot->GetOwner(), &first);
	EXPECT_EQ(firstSlot->GetRowsInUse(), 1);
	// The late animation still samples, from its streams.
	Mth::Quat rotations[Gfx::kPoseSlots];
	Mth::Vector translations[Gfx::kPoseSlots];
	float weights[Gfx::kPoseSlots];
	EXPECT_TRUE(late.Sample(rotations, translations, nullptr, weights, 0.5f, -1, nullptr));
	EXPECT_FLOAT_EQ(weights[0], 1.0f);
	first.ReleaseCursorRow(row);
}

// Once the slots are old enough the least recently used one that fewer sources use is evicted for the newcomer.
TEST(AnimCache, EvictionMakesRoomForABusierAnimation)
{
	SCacheFixture f;
	for (int i = 0; i < Anm::kAnimCacheSlots; ++i)
	{
		++f.frame;
		f.Add().PreCache();
	}
	ASSERT_EQ(f.cache.GetSlotCount(), Anm::kAnimCacheSlots);
	f.cache.SetUseCounter(f.cache.GetUseCounter() + 1000);
	// Pin the first one: never a victim.
	Gfx::CBonedAnimFrameData& pinned = *f.animations[0];
	pinned.GetCacheSlot()->SetPinned(true);
	++f.frame;
	Gfx::CBonedAnimFrameData& late = f.Add();
	// A newcomer with no users does not evict (the victim has no fewer users than it).
	late.PreCache();
	EXPECT_EQ(late.GetCacheSlot(), nullptr);
	// With a user (a source holding a row request) it does; the victim forgets its slot.
	EXPECT_EQ(late.AcquireCursorRow(), -1);
	++f.frame;
	late.PreCache();
	ASSERT_NE(late.GetCacheSlot(), nullptr);
	EXPECT_EQ(late.GetCacheSlot()->GetOwner(), &late);
	EXPECT_NE(pinned.GetCacheSlot(), nullptr);
	int uncached = 0;
	for (const auto& animation : f.animations)
		uncached += animation->GetCacheSlot() == nullptr ? 1 : 0;
	EXPECT_EQ(uncached, 1);
	EXPECT_EQ(f.cache.GetSlotCount(), Anm::kAnimCacheSlots);
	late.ReleaseCursorRow(-1);
}

TEST(AnimCache, VictimAgeAndFlags)
{
	SShared shared;
	Anm::CAnimCache cache(1 << 20, 1024);
	Gfx::CBonedAnimFrameData a(shared.shared);
	Anm::CAnimCacheSlot* slot = cache.CreateSlot(&a, 1, 1, 1);
	ASSERT_NE(slot, nullptr);
	cache.SetUseCounter(1000);
	slot->SetUseStamp(951); // 49 uses ago
	EXPECT_EQ(cache.ChooseVictim(nullptr), nullptr);
	slot->SetUseStamp(950); // 50 uses ago
	EXPECT_EQ(cache.ChooseVictim(nullptr), &a);
	slot->SetPinned(true);
	EXPECT_EQ(cache.ChooseVictim(nullptr), nullptr);
	slot->SetPinned(false);
	slot->SetBusy(true);
	EXPECT_EQ(cache.ChooseVictim(nullptr), nullptr);
	slot->SetBusy(false);
	// Below 50 uses the threshold wraps: every idle slot is a candidate.
	cache.SetUseCounter(10);
	slot->SetUseStamp(9);
	int rows = 0;
	EXPECT_EQ(cache.ChooseVictim(&rows), &a);
	EXPECT_EQ(rows, 0);
	cache.ReleaseSlot(&a);
}

TEST(AnimCache, RowsFlushAndDefragment)
{
	SShared shared;
	Anm::CAnimCache cache(1 << 20, 1024);
	Gfx::CBonedAnimFrameData busy(shared.shared);
	Gfx::CBonedAnimFrameData idle(shared.shared);
	ASSERT_NE(cache.CreateSlot(&busy, 1, 4, 4), nullptr);
	ASSERT_NE(cache.CreateSlot(&idle, 1, 4, 4), nullptr);
	for (int i = 0; i < Anm::kCursorRows; ++i)
		EXPECT_EQ(cache.AcquireRow(&busy), i);
	EXPECT_EQ(cache.AcquireRow(&busy), -1); // the 19th
	cache.ReleaseRow(&busy, 3);
	EXPECT_EQ(cache.AcquireRow(&busy), 3);
	Anm::CAnimCacheSlot* slot = cache.FindSlot(&busy);
	slot->RotationArea()[0].time = 7.0f;
	cache.Defragment(); // flushes the idle slot, keeps and moves the busy one
	EXPECT_FALSE(cache.IsCached(&idle));
	ASSERT_TRUE(cache.IsCached(&busy));
	EXPECT_EQ(cache.FindSlot(&busy)->RotationArea()[0].time, 7.0f);
	cache.Flush(true);
	EXPECT_TRUE(cache.IsCached(&busy));
	cache.Flush(false);
	EXPECT_FALSE(cache.IsCached(&busy));
	EXPECT_EQ(cache.GetSlotCount(), 0);
}

TEST(AnimCache, RowsComeFromTheirPoolAndGoBack)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(4);
	Script::CScriptPools pools(counts);
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& rows = *pools.GetPool(Script::EScriptPool::AnimCachePredictor);
	SShared shared;
	Anm::CAnimCache cache(1 << 20, 1024);
	Gfx::CBonedAnimFrameData a(shared.shared);
	Gfx::CBonedAnimFrameData b(shared.shared);
	ASSERT_NE(cache.CreateSlot(&a, 1, 4, 4), nullptr);
	ASSERT_NE(cache.CreateSlot(&b, 1, 4, 4), nullptr);
	for (int i = 0; i < 3; ++i)
		ASSERT_EQ(cache.AcquireRow(&a), i);
	ASSERT_EQ(cache.AcquireRow(&b), 0);
	EXPECT_EQ(rows.GetUsedCount(), 4);
	// The pool is empty: the next row comes from the heap, and works the same.
	ASSERT_EQ(cache.AcquireRow(&b), 1);
	EXPECT_EQ(rows.GetUsedCount(), 4);
	EXPECT_EQ(cache.FindSlot(&b)->SetRowLastFrame(1, 5), 5);
	cache.ReleaseRow(&a, 1);
	EXPECT_EQ(rows.GetUsedCount(), 3);
	// A row taken again is cleared.
	cache.FindSlot(&a)->SetRowLastFrame(0, 9);
	cache.ReleaseRow(&a, 0);
	ASSERT_EQ(cache.AcquireRow(&a), 0);
	EXPECT_EQ(cache.FindSlot(&a)->GetRow(0)->lastFrame, 0);
	cache.ReleaseSlot(&a);
	cache.ReleaseSlot(&b);
	EXPECT_EQ(rows.GetUsedCount(), 0);
}

TEST(AnimCache, StatisticsResetWhenRead)
{
	SCacheFixture f;
	Gfx::CBonedAnimFrameData& a = f.Add();
	Mth::Quat rotations[Gfx::kPoseSlots];
	Mth::Vector translations[Gfx::kPoseSlots];
	float weights[Gfx::kPoseSlots];
	a.Sample(rotations, translations, nullptr, weights, 0.1f, -1, nullptr);
	uint32_t hits = 0;
	uint32_t misses = 0;
	f.cache.TakeStatistics(&hits, &misses);
	EXPECT_EQ(misses, 1u);
	f.cache.TakeStatistics(&hits, &misses);
	EXPECT_EQ(hits, 0u);
	EXPECT_EQ(misses, 0u);
}

} // namespace AnimCacheTests

namespace AnimCacheTests
{

// The pre-cache job as submitted fills the slot and gives its status word back; a record without a key buffer to
// decode into leaves the slot as it is and still gives the word back, so failed jobs cannot use up the ten words.
TEST(AnimCache, PreCacheJobAlwaysGivesItsStatusWordBack)
{
	SCacheFixture f;
	for (const bool withBuffer : {true, false})
	{
		SCOPED_TRACE(withBuffer);
		Gfx::CBonedAnimFrameData& animation = f.Add();
		Anm::CAnimCacheSlot* slot =
		    f.cache.CreateSlot(&animation, 2, animation.GetRotationKeyTotal(), animation.GetTranslationKeyTotal());
		ASSERT_NE(slot, nullptr);
		slot->SetBusy(true);
		uint32_t* status = f.cache.TakeJobStatus();
		ASSERT_NE(status, nullptr);
		ASSERT_EQ(*status, 1u);
		Vyn::jqJob job{};
		Vyn::jqJob::Init(job);
		job.descriptor = &Gfx::PreCacheJobDescriptor();
		job.buffers[0].Set(1, 16, &animation);
		job.buffers[1].Set(1, sizeof(Anm::CAnimCacheSlot), slot);
		job.buffers[4].Set(2, 16, status);
		job.buffers[5].Set(4, slot->GetBufferSize(), withBuffer ? slot->RotationArea().data() : nullptr);
		Vyn::jqManager::SubmitJob(job);
		EXPECT_EQ(*status, 0u);
		EXPECT_EQ(slot->IsBusy(), !withBuffer);
		EXPECT_EQ(animation.GetCacheSlot(), withBuffer ? slot : nullptr);
		if (withBuffer)
		{
			EXPECT_EQ(slot->RotationArea()[0].w, 1.0f); // bone 0's first key: no turn
		}
		slot->SetBusy(false);
	}
}

} // namespace AnimCacheTests
