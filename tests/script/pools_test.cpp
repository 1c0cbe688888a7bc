// Script pools: the table, exhaustion falling back to the heap, the alternate set, and start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem_pool.h"
#include "core/mem_report.h"
#include "gel/scripting/vm/mem_report_source.h"
#include "gel/scripting/vm/script_pools.h"
#include "struct_test_util.h"

namespace PoolsTests
{

using Script::CComponent;
using Script::CScriptPools;
using Script::CStruct;
using Script::EScriptPool;

// Exercises the script system's fixed-size record pools and the rules for where a record comes
// from and goes back to. A CScriptPools object owns one pool per kind, and a CScope over it makes
// those pools current, so that plain new and delete of the pooled classes draw from them until the
// scope closes. SmallCounts gives the pools one small capacity, which keeps use counts easy to
// check. Other tests switch components, structures and vectors to a second set of pools and create
// the process-wide set through InitPools.
std::array<int, Script::kScriptPoolCount> SmallCounts(int count)
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(count);
	return counts;
}

TEST(ScriptPools, TableOrderAndCounts)
{
	const std::vector<std::pair<std::string, int>> expected = {
	    {"CScriptCacheEntry", 300},
	    {"CComponent", 100000},
	    {"CComponentGroup", 2566},
	    {"CStruct", 30000},
	    {"CEventMatch", 5000},
	    {"CVector", 2868},
	    {"CPair", 1000},
	    {"CArray", 14000},
	    {"CSymbolTableEntry", 3397},
	    {"CScript", 600},
	    {"CStoredRandom", 100},
	    {"CAnimCachePredictor", 1000},
	    {"CAnimLookup", 100},
	    {"sSpawnedPolyDetails", 75},
	    {"Obj::CEventReceiverList", 175},
	    {"Obj::CScriptListEntry", 400},
	};
	const auto table = Script::GetScriptPoolTable();
	// The loop below indexes both lists by the table's size, so unequal lengths must end the test
	// here.
	ASSERT_EQ(table.size(), expected.size());
	for (size_t i = 0; i < table.size(); ++i)
	{
		// Pool kinds are used as indices into the table elsewhere, so a row's position has to
		// equal the value of its enumerator.
		EXPECT_EQ(static_cast<size_t>(table[i].pool), i);
		EXPECT_EQ(table[i].name, expected[i].first);
		EXPECT_EQ(table[i].blockCount, expected[i].second);
	}
	EXPECT_EQ(table[static_cast<int>(EScriptPool::Component)].blockSize, static_cast<int>(sizeof(CComponent)));
}

TEST(ScriptPools, ExhaustedPoolFallsBackToTheHeapAndFreesThere)
{
	CScriptPools pools; // the table's counts: 30,000 structures
	Mem::CPool* structures = pools.GetPool(EScriptPool::Struct);
	{
		const CScriptPools::CScope poolsScope(pools);
		ASSERT_EQ(Mem::CPoolable<CStruct>::GetPool(0), structures);

		std::vector<CStruct*> made;
		made.reserve(30000);
		for (int i = 0; i < 30000; ++i)
			made.push_back(new CStruct);
		EXPECT_EQ(structures->GetUsedCount(), 30000);
		// The pool is full after 30,000 structures, so this one comes from the heap: it lies
		// outside the pool's memory and leaves the used count at 30,000.
		CStruct* extra = new CStruct;
		EXPECT_FALSE(structures->Contains(extra));
		extra->AddInteger(1, 2);
		// The delete has to recognise a heap record. Handing it to the pool would bring the used
		// count down to 29,999 while the pool's own 30,000 structures are still alive.
		delete extra;
		EXPECT_EQ(structures->GetUsedCount(), 30000);
		for (CStruct* s : made)
			delete s;
		EXPECT_EQ(structures->GetUsedCount(), 0);
		// The peak outlives the frees and leaves out the heap record, hence 30,000 and not 30,001.
		EXPECT_EQ(structures->GetPeakUsedCount(), 30000);
	}
	// The scope closed with the block above, so slot 0 no longer refers to this set although the
	// set itself still exists.
	EXPECT_NE(Mem::CPoolable<CStruct>::GetPool(0), structures);
}

TEST(ScriptPools, RecordsComeFromTheirClassPools)
{
	CScriptPools pools(SmallCounts(8));
	const CScriptPools::CScope poolsScope(pools);
	{
		CStruct s;
		s.AddPair(1, 1, 2);
		s.AddVector(2, 1, 2, 3);
		s.AddArray(3, nullptr);
		// Pair, vector and array each take one component plus one record from the pool of their
		// own class. The array record is made even though the array passed in is null.
		EXPECT_EQ(pools.GetPool(EScriptPool::Component)->GetUsedCount(), 3);
		EXPECT_EQ(pools.GetPool(EScriptPool::Pair)->GetUsedCount(), 1);
		EXPECT_EQ(pools.GetPool(EScriptPool::Vector)->GetUsedCount(), 1);
		EXPECT_EQ(pools.GetPool(EScriptPool::Array)->GetUsedCount(), 1);
		EXPECT_EQ(pools.GetPool(EScriptPool::Struct)->GetUsedCount(), 0); // on the stack
	}
	// The structure's destructor has run at the end of the block and given back its components
	// together with the values they owned.
	EXPECT_EQ(pools.GetPool(EScriptPool::Component)->GetUsedCount(), 0);
	EXPECT_EQ(pools.GetPool(EScriptPool::Pair)->GetUsedCount(), 0);
	EXPECT_STREQ(pools.GetPool(EScriptPool::Script)->GetName(), "CScript");
}

// An engine class above the script system draws from its pool through the pool's slots; the memory report reads the
// current pool (report index -1: not among the report's lines).
template <EScriptPool Pool> void CheckEnginePool(CScriptPools& pools, int reportIndex)
{
	using Pooled = Script::CEnginePooled<Pool>;
	Mem::CPool* pool = pools.GetPool(Pool);
	SCOPED_TRACE(pool->GetName());
	// A failed ASSERT returns from this helper alone; the calling test goes on with its next pool.
	ASSERT_EQ(Pooled::GetPool(0), pool);
	EXPECT_EQ(pool->GetBlockSize(), Script::GetScriptPoolTable()[static_cast<size_t>(Pool)].blockSize);
	void* record = Pooled::Alloc(static_cast<size_t>(pool->GetBlockSize()));
	EXPECT_TRUE(pool->Contains(record));
	Mem::SPoolUsage usage{};
	if (reportIndex >= 0)
	{
		ASSERT_TRUE(Script::ScriptReportSource().GetPoolUsage(reportIndex, usage));
		EXPECT_EQ(usage.used, 1);
		// The total is the capacity the calling test passed to SmallCounts.
		EXPECT_EQ(usage.total, 4);
	}
	Pooled::Free(record);
	EXPECT_EQ(pool->GetUsedCount(), 0);
	if (reportIndex >= 0)
	{
		ASSERT_TRUE(Script::ScriptReportSource().GetPoolUsage(reportIndex, usage));
		EXPECT_EQ(usage.used, 0);
	}
}

TEST(ScriptPools, EnginePoolsServeTheirClassesAndTheReport)
{
	CScriptPools pools(SmallCounts(4));
	const CScriptPools::CScope poolsScope(pools);
	// The second argument is the pool's index in the report source, so these numbers must follow
	// the order in which that source lists its pools.
	CheckEnginePool<EScriptPool::ComponentGroup>(pools, -1);
	CheckEnginePool<EScriptPool::AnimCachePredictor>(pools, 8);
	CheckEnginePool<EScriptPool::AnimLookup>(pools, 9);
	CheckEnginePool<EScriptPool::SpawnedPolyDetails>(pools, 10);
	CheckEnginePool<EScriptPool::EventReceiverList>(pools, 11);
	CheckEnginePool<EScriptPool::ScriptListEntry>(pools, -1);
}

TEST(ScriptPools, AlternateSet)
{
	CScriptPools pools(SmallCounts(8));
	const CScriptPools::CScope poolsScope(pools);
	// Creating a pool does not make it current. Components, structures and vectors each need an
	// alternate before the switch succeeds, and a second pool of a kind that has one is refused.
	ASSERT_TRUE(Script::CreateAlternatePool(EScriptPool::Component, 4, "Memcard CComponent"));
	ASSERT_TRUE(Script::CreateAlternatePool(EScriptPool::Struct, 4, "Memcard CStruct"));
	EXPECT_FALSE(Script::CreateAlternatePool(EScriptPool::Struct, 4, "again"));
	EXPECT_FALSE(Script::CreateAlternatePool(EScriptPool::Array, 4, "not an alternate kind"));
	// Not all three exist yet: no switch.
	EXPECT_FALSE(Script::SwitchToAlternatePools());
	EXPECT_FALSE(Script::AlternatePoolsCurrent());
	ASSERT_TRUE(Script::CreateAlternatePool(EScriptPool::Vector, 4, "Memcard CVector"));
	ASSERT_TRUE(Script::SwitchToAlternatePools());
	EXPECT_TRUE(Script::AlternatePoolsCurrent());

	Mem::CPool* alternate = Script::GetAlternatePool(EScriptPool::Component);
	CComponent* component = new CComponent;
	Script::CArray* array = new Script::CArray; // arrays keep slot 0
	EXPECT_TRUE(alternate->Contains(component));
	EXPECT_TRUE(pools.GetPool(EScriptPool::Array)->Contains(array));
	EXPECT_FALSE(Script::DestroyAlternatePool(EScriptPool::Component)); // current

	Script::SwitchToRegularPools();
	EXPECT_FALSE(Script::AlternatePoolsCurrent());
	EXPECT_FALSE(Script::DestroyAlternatePool(EScriptPool::Component)); // a record is in use
	// The regular pools are current again by now, so the record's way back depends on where it was
	// allocated and not on the current slot. The two counts below show that the alternate pool
	// took it.
	delete component;                                                   // back to the alternate pool
	EXPECT_EQ(alternate->GetUsedCount(), 0);
	EXPECT_EQ(pools.GetPool(EScriptPool::Component)->GetUsedCount(), 0);
	delete array;

	// Destruction succeeds now because the alternate pools are neither current nor holding a
	// record.
	for (EScriptPool kind : {EScriptPool::Component, EScriptPool::Struct, EScriptPool::Vector})
		EXPECT_TRUE(Script::DestroyAlternatePool(kind));
	EXPECT_EQ(Script::GetAlternatePool(EScriptPool::Component), nullptr);
	EXPECT_FALSE(Script::SwitchToAlternatePools());
}

TEST(ScriptPools, InitPoolsOnce)
{
	// Without a symbol table the function names cannot be registered; the pools are made all the same.
	Script::InitPools();
	// The set is made once per process: a further call reports AlreadyDone and leaves the existing
	// pools in place.
	EXPECT_EQ(Script::InitPools(), Script::EInitPoolsResult::AlreadyDone);
	CScriptPools* pools = Script::GetScriptPools();
	ASSERT_NE(pools, nullptr);
	EXPECT_TRUE(pools->IsInstalled());
	EXPECT_EQ(Mem::CPoolable<CComponent>::GetPool(0), pools->GetPool(EScriptPool::Component));
	EXPECT_EQ(Mem::CPoolable<CComponent>::GetCurrentPool(), 0);
	// The engine classes above the script system draw from the process-wide set too.
	EXPECT_EQ(Script::CEnginePooled<EScriptPool::ComponentGroup>::GetPool(0),
	          pools->GetPool(EScriptPool::ComponentGroup));
	EXPECT_EQ(Script::CEnginePooled<EScriptPool::ScriptListEntry>::GetPool(0),
	          pools->GetPool(EScriptPool::ScriptListEntry));
	EXPECT_EQ(Script::CEnginePooled<EScriptPool::AnimLookup>::GetCurrentPool(), 0);
	// The process-wide set takes its capacities from the table, which gives components 100,000
	// blocks.
	EXPECT_EQ(pools->GetPool(EScriptPool::Component)->GetBlockCount(), 100000);
	EXPECT_EQ(Script::GetStringAreaSize(), 10000);
	EXPECT_NE(Script::GetStringAreaStart(), nullptr);
}

} // namespace PoolsTests
