/*
 * Checks how the script cache keeps decoded scripts: a request decodes the payload into a heap
 * block or raises the usage of the one already there, and a release lowers it. At usage zero the
 * script waits in the recent list until it is asked for again, flushed, or discarded to make room.
 * A fake set of heaps shows where a script went and, by its allocation count, whether it was
 * decoded anew. The heaps and pools a world uses are declared before it so that they outlive it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/mem_alloc.h"
#include "core/mem_pool.h"
#include "gel/scripting/vm/script_pools.h"
#include "interpreter_test_util.h"

namespace ScriptCacheTests
{

using namespace ScriptTest;

// Heaps of chosen capacities: the free size reported is the capacity less what the cache holds in the heap.
class CFakeHeaps final : public Script::IScriptCacheHeaps
{
public:
	size_t LargestFree(int heapId) override
	{
		const size_t capacity = capacity_[heapId];
		// The comparison comes first because the sizes are unsigned: with the capacity lowered
		// below what is in use, the subtraction would wrap to a huge free size.
		return used_[heapId] >= capacity ? 0 : capacity - used_[heapId];
	}
	void* Allocate(int heapId, size_t size) override
	{
		// The capacity is not enforced here; a caller has to ask LargestFree first. The total in
		// allocations only grows, so a test can read it as the number of decodes so far.
		void* block = std::malloc(size);
		blocks_[block] = {heapId, size};
		used_[heapId] += size;
		++allocations;
		return block;
	}
	void Free(void* block) override
	{
		auto found = blocks_.find(block);
		// A block that Allocate did not hand out fails the test and returns here, before the
		// bookkeeping or std::free touches it.
		ASSERT_NE(found, blocks_.end());
		used_[found->second.first] -= found->second.second;
		blocks_.erase(found);
		std::free(block);
	}
	void SetCapacity(int heapId, size_t capacity) { capacity_[heapId] = capacity; }
	size_t Used(int heapId) { return used_[heapId]; }

	int allocations = 0;

private:
	std::map<int, size_t> capacity_{{0, 1u << 30}, {2, 1u << 20}, {3, 1u << 20}};
	std::map<int, size_t> used_;
	std::map<void*, std::pair<int, size_t>> blocks_;
};

// Both scripts have the same shape, so they decode to the same size; the memory pressure test
// relies on this.
constexpr const char* kTwoScripts = "script one\n a = 1\n b = 2\nendscript\nscript two\n c = 3\n d = 4\nendscript\n";

TEST(ScriptCache, EntriesComeFromTheirPoolAndGoBack)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(4);
	Script::CScriptPools pools(counts);
	const Script::CScriptPools::CScope poolsScope(pools);
	const Mem::CPool& entries = *pools.GetPool(Script::EScriptPool::ScriptCacheEntry);
	CFakeHeaps heaps;
	CScriptWorld world(&heaps);
	world.Load(kTwoScripts);
	Script::CScriptCache& cache = world.cache;

	ASSERT_FALSE(cache.GetScript(Name("one")).empty());
	ASSERT_FALSE(cache.GetScript(Name("two")).empty());
	EXPECT_EQ(entries.GetUsedCount(), 2);
	cache.ReleaseScript(Name("one"));
	cache.ReleaseScript(Name("two"));
	EXPECT_EQ(entries.GetUsedCount(), 2) << "released scripts stay cached in the recent list";
	cache.FlushUnused();
	EXPECT_EQ(entries.GetUsedCount(), 0);
	EXPECT_EQ(entries.GetPeakUsedCount(), 2);
}

TEST(ScriptCache, UsageCountsAndTheRecentList)
{
	CFakeHeaps heaps;
	CScriptWorld world(&heaps);
	world.Load(kTwoScripts);
	Script::CScriptCache& cache = world.cache;

	const Script::TokenBytes first = cache.GetScript(Name("one"));
	ASSERT_FALSE(first.empty());
	const Script::TokenBytes again = cache.GetScript(Name("one"));
	EXPECT_EQ(first.data(), again.data());
	EXPECT_EQ(cache.GetUsage(Name("one")), 2);
	EXPECT_EQ(heaps.allocations, 1);

	cache.ReleaseScript(Name("one"));
	// Usage goes from 2 to 1, so the script is still in use; only the release to 0 puts it in the
	// recent list.
	EXPECT_EQ(cache.RecentCount(), 0u);
	cache.ReleaseScript(Name("one"));
	EXPECT_EQ(cache.RecentCount(), 1u);
	EXPECT_TRUE(cache.IsCached(Name("one")));

	// Taken out of the list again without a new decode.
	EXPECT_EQ(cache.GetScript(Name("one")).data(), first.data());
	EXPECT_EQ(cache.RecentCount(), 0u);
	EXPECT_EQ(heaps.allocations, 1);
	cache.ReleaseScript(Name("one"));

	cache.FlushUnused();
	EXPECT_FALSE(cache.IsCached(Name("one")));
	EXPECT_EQ(heaps.Used(2), 0u);

	// Asked for again after its entry went: decoded anew into a new entry, not the one found before.
	ASSERT_FALSE(cache.GetScript(Name("one")).empty());
	EXPECT_EQ(heaps.allocations, 2);
	EXPECT_EQ(cache.GetUsage(Name("one")), 1);
	cache.ReleaseScript(Name("one"));
	EXPECT_EQ(cache.RecentCount(), 1u);
}

TEST(ScriptCache, FlushModeFreesOnTheLastRelease)
{
	CFakeHeaps heaps;
	CScriptWorld world(&heaps);
	world.Load(kTwoScripts);
	world.cache.SetFlushMode();
	ASSERT_FALSE(world.cache.GetScript(Name("two")).empty());
	world.cache.ReleaseScript(Name("two"));
	EXPECT_FALSE(world.cache.IsCached(Name("two")));
	EXPECT_EQ(world.cache.RecentCount(), 0u);
}

TEST(ScriptCache, MemoryPressureDiscardsTheOldestReleasedFirst)
{
	CFakeHeaps heaps;
	CScriptWorld world(&heaps);
	world.Load(kTwoScripts + std::string("script three\n e = 5\n f = 6\nendscript\n"));
	Script::CScriptCache& cache = world.cache;
	const size_t size = cache.GetScript(Name("one")).size();
	cache.ReleaseScript(Name("one"));
	// Measured with the default capacities, then flushed, so heap 2 starts empty when its capacity
	// is set below.
	cache.FlushUnused();
	ASSERT_EQ(cache.GetScript(Name("two")).size(), size);
	cache.ReleaseScript(Name("two"));
	cache.FlushUnused();

	// Heap 2 holds two scripts above the margin; heap 3 none.
	heaps.SetCapacity(2, Script::CScriptCache::kHeapMargin + 2 * size + size / 2);
	// With no room here, a script that does not fit into heap 2 cannot go to heap 3 instead of
	// forcing a discard.
	heaps.SetCapacity(3, 0);
	cache.GetScript(Name("one"));
	cache.GetScript(Name("two"));
	cache.ReleaseScript(Name("one")); // released first: the oldest
	cache.ReleaseScript(Name("two"));
	EXPECT_EQ(cache.HeapOf(Name("two")), 2);

	// With both scripts held, heap 2 has the margin plus half a script free. Dropping the oldest
	// raises that to the margin plus one and a half, enough for this one, so the second stays.
	cache.GetScript(Name("three"));
	EXPECT_EQ(cache.HeapOf(Name("three")), 2);
	EXPECT_FALSE(cache.IsCached(Name("one")));
	EXPECT_TRUE(cache.IsCached(Name("two")));

	// With every script in use nothing is discarded: the script goes to heap 0.
	cache.GetScript(Name("two"));
	cache.ReleaseScript(Name("three"));
	cache.GetScript(Name("three"));
	// Both others have usage 1 and the recent list is empty, so heap 2 cannot be cleared, and heap
	// 3 still has capacity 0.
	const Script::TokenBytes one = cache.GetScript(Name("one"));
	ASSERT_FALSE(one.empty());
	EXPECT_EQ(cache.HeapOf(Name("one")), 0);
	EXPECT_TRUE(cache.IsCached(Name("two")));
	EXPECT_TRUE(cache.IsCached(Name("three")));
}

TEST(ScriptCache, LargeScriptsPreferTheSecondScriptHeap)
{
	CFakeHeaps heaps;
	CScriptWorld world(&heaps);
	std::string source = "script big\n";
	// The loop bounds only the source text; the check on the decoded size is what proves the
	// script counts as large.
	while (source.size() < 40000)
		source += " a = 'text that makes the script large enough " + std::to_string(source.size()) + "'\n";
	source += "endscript\n";
	world.Load(kTwoScripts + source);
	ASSERT_GT(world.cache.GetScript(Name("big")).size(), Script::CScriptCache::kLargeScript);
	EXPECT_EQ(world.cache.HeapOf(Name("big")), 3);
	world.cache.GetScript(Name("one"));
	EXPECT_EQ(world.cache.HeapOf(Name("one")), 2);
	// It also round-trips through the LZSS payload: the whole script runs.
	EXPECT_FALSE(Script::RunScript(Name("big"), nullptr));
}

TEST(ScriptCache, RawPayloadIsCopiedAndRefreshKeepsUsage)
{
	CScriptWorld world;
	// stored length = raw length: taken as it stands.
	const uint8_t tokens[] = {1, 22, 0x11, 0x22, 0x33, 0x44, 7, 23, 9, 0, 0, 0, 1, 36};
	auto* payload = static_cast<uint8_t*>(Mem::AlignedAlloc(12 + sizeof(tokens)));
	// The header words are a content id, the raw length and the stored length; both lengths are 14
	// here.
	const uint32_t header[3] = {7, sizeof(tokens), sizeof(tokens)};
	std::memcpy(payload, header, sizeof(header));
	std::memcpy(payload + 12, tokens, sizeof(tokens));
	Script::CSymbolTableEntry* symbol = world.table.NewSymbol(Name("raw"));
	symbol->SetType(Script::ESymbolType::Script);
	symbol->value.script = payload;

	world.cache.RefreshScript(Name("raw")); // not cached: nothing happens
	EXPECT_FALSE(world.cache.IsCached(Name("raw")));

	const Script::TokenBytes stream = world.cache.GetScript(Name("raw"));
	ASSERT_EQ(stream.size(), sizeof(tokens));
	EXPECT_EQ(std::memcmp(stream.data(), tokens, sizeof(tokens)), 0);
	// Raises the usage to 2, so a refresh that reset it would show below.
	world.cache.GetScript(Name("raw"));

	// A new payload for the name: the cached stream is decoded again with the same usage.
	const uint8_t replaced[] = {1, 22, 0x11, 0x22, 0x33, 0x44, 7, 23, 5, 0, 0, 0, 1, 36};
	ASSERT_TRUE(Script::AddCompressedScript(Name("raw"), 8, replaced, 0));
	EXPECT_EQ(world.cache.GetUsage(Name("raw")), 2);
	const Script::TokenBytes refreshed = world.cache.GetScript(Name("raw"));
	ASSERT_EQ(refreshed.size(), sizeof(replaced));
	EXPECT_EQ(refreshed[8], 5);
	// A position inside a cached stream leads back to its script. The lookup goes by address, so
	// the test's own array belongs to none.
	EXPECT_EQ(world.cache.FindScriptOf(refreshed.data() + 6, nullptr), Name("raw"));
	EXPECT_STREQ(world.cache.GetScriptNameOf(tokens), "Unknown");
}

TEST(ScriptCache, ReplacingAScriptStopsScriptsRunningIt)
{
	CScriptWorld world;
	world.Load("script loop\n begin\n Printf\n repeat 2\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("loop"), nullptr, nullptr));
	world.Load("script loop\n Printf\nendscript\n");
	EXPECT_FALSE(script.IsRunning());
	EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
	// The script had not been updated before it was replaced, so the old loop never printed; the
	// one call counted below comes from the new text.
	EXPECT_EQ(CallLog().printfCalls, 0);
	EXPECT_FALSE(Script::RunScript(Name("loop"), nullptr));
	EXPECT_EQ(CallLog().printfCalls, 1);
}

TEST(ScriptCache, NamesThatAreNoScriptGiveNothing)
{
	CScriptWorld world;
	world.table.NewSymbol(Name("number"))->SetType(Script::ESymbolType::Integer);
	EXPECT_TRUE(world.cache.GetScript(Name("number")).empty());
	EXPECT_TRUE(world.cache.GetScript(Name("nothing")).empty());
	EXPECT_TRUE(world.cache.GetScript(Name("Printf")).empty());
}

} // namespace ScriptCacheTests
