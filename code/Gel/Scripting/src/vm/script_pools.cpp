/*
 * Makes one pool of fixed-size blocks for each kind of script object and binds the pools to slot 0
 * of the pooled classes. InitPools creates the lasting set, binds it through a scope that stays
 * open, and then registers the script functions. A scope saves the bindings it replaces and puts
 * them back when it ends, so nested scopes must end in reverse order. Components, structures and
 * vectors can also have an alternate pool in slot 1; these are created one by one but switched
 * together.
 */
#include "gel/scripting/vm/script_pools.h"

#include "core/assert.h"
#include "core/mem_manager.h"
#include "core/mem_pool.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"

namespace Script
{

namespace
{

using CEventMatch = CWait::CEventMatch;

// The script system's own classes are sized here; the engine classes above it give their record sizes in
// script_pools.h and check them in their own sources.
constexpr SScriptPoolRow kPoolTable[kScriptPoolCount] = {
    {EScriptPool::ScriptCacheEntry, "CScriptCacheEntry", sizeof(CScriptCacheEntry), 300},
    {EScriptPool::Component, "CComponent", sizeof(CComponent), 100000},
    {EScriptPool::ComponentGroup, "CComponentGroup", kComponentGroupBlock, 2566},
    {EScriptPool::Struct, "CStruct", sizeof(CStruct), 30000},
    {EScriptPool::EventMatch, "CEventMatch", sizeof(CEventMatch), 5000},
    {EScriptPool::Vector, "CVector", sizeof(CVector), 2868},
    {EScriptPool::Pair, "CPair", sizeof(CPair), 1000},
    {EScriptPool::Array, "CArray", sizeof(CArray), 14000},
    {EScriptPool::SymbolTableEntry, "CSymbolTableEntry", sizeof(CSymbolTableEntry), 3397},
    {EScriptPool::Script, "CScript", sizeof(CScript), 600},
    {EScriptPool::StoredRandom, "CStoredRandom", sizeof(CStoredRandom), 100},
    {EScriptPool::AnimCachePredictor, "CAnimCachePredictor", kAnimCachePredictorBlock, 1000},
    {EScriptPool::AnimLookup, "CAnimLookup", kAnimLookupBlock, 100},
    {EScriptPool::SpawnedPolyDetails, "sSpawnedPolyDetails", kSpawnedPolyDetailsBlock, 75},
    {EScriptPool::EventReceiverList, "Obj::CEventReceiverList", kEventReceiverListBlock, 175},
    {EScriptPool::ScriptListEntry, "Obj::CScriptListEntry", kScriptListEntryBlock, 400},
};

// The pool slots of one pooled class.
struct SPoolBinding
{
	// Plain function pointers let one loop handle classes of unrelated types. Slot 0 holds the
	// regular pool and slot 1 the alternate one.
	Mem::CPool* (*getPool)(int slot);
	void (*setPool)(int slot, Mem::CPool* pool);
	int (*getCurrent)();
	void (*setCurrent)(int slot);
};

template <typename T> constexpr SPoolBinding BindingOf()
{
	return {&Mem::CPoolable<T>::GetPool, &Mem::CPoolable<T>::SetPool, &Mem::CPoolable<T>::GetCurrentPool,
	        &Mem::CPoolable<T>::SetCurrentPool};
}

// Binds an engine record through a slot type chosen by its enum value, so the record's class need
// not be known here.
template <EScriptPool Pool> constexpr SPoolBinding EngineBinding() { return BindingOf<SEnginePoolSlots<Pool>>(); }

// Indexed by EScriptPool.
constexpr SPoolBinding kBindings[kScriptPoolCount] = {
    BindingOf<CScriptCacheEntry>(),                   // ScriptCacheEntry
    BindingOf<CComponent>(),                          // Component
    EngineBinding<EScriptPool::ComponentGroup>(),     // ComponentGroup
    BindingOf<CStruct>(),                             // Struct
    BindingOf<CEventMatch>(),                         // EventMatch
    BindingOf<CVector>(),                             // Vector
    BindingOf<CPair>(),                               // Pair
    BindingOf<CArray>(),                              // Array
    BindingOf<CSymbolTableEntry>(),                   // SymbolTableEntry
    BindingOf<CScript>(),                             // Script
    BindingOf<CStoredRandom>(),                       // StoredRandom
    EngineBinding<EScriptPool::AnimCachePredictor>(), // AnimCachePredictor
    EngineBinding<EScriptPool::AnimLookup>(),         // AnimLookup
    EngineBinding<EScriptPool::SpawnedPolyDetails>(), // SpawnedPolyDetails
    EngineBinding<EScriptPool::EventReceiverList>(),  // EventReceiverList
    EngineBinding<EScriptPool::ScriptListEntry>(),    // ScriptListEntry
};

constexpr EScriptPool kAlternateKinds[] = {EScriptPool::Component, EScriptPool::Struct, EScriptPool::Vector};

int Index(EScriptPool pool) { return static_cast<int>(pool); }

std::array<int, kScriptPoolCount> TableCounts()
{
	std::array<int, kScriptPoolCount> counts{};
	for (int i = 0; i < kScriptPoolCount; ++i)
		counts[i] = kPoolTable[i].blockCount;
	return counts;
}

CScriptPools* sScriptPools = nullptr;
// Owns the alternate pools, while slot 1 of the class holds only a raw pointer; that slot must be
// cleared before the pool is freed.
std::unique_ptr<Mem::CPool> sAlternatePools[kScriptPoolCount];

bool IsAlternateKind(EScriptPool pool)
{
	for (EScriptPool kind : kAlternateKinds)
	{
		if (kind == pool)
			return true;
	}
	return false;
}

} // namespace

std::span<const SScriptPoolRow> GetScriptPoolTable() { return kPoolTable; }

CScriptPools::CScriptPools() : CScriptPools(TableCounts()) {}

// The caller's counts replace only the block counts; block sizes and names still come from the
// table. Both are indexed by EScriptPool, so the order of the rows matters.
CScriptPools::CScriptPools(const std::array<int, kScriptPoolCount>& blockCounts)
{
	const Mem::ScopedContext bottomUp;
	for (int i = 0; i < kScriptPoolCount; ++i)
	{
		const SScriptPoolRow& row = kPoolTable[i];
		m_pools[i] = std::make_unique<Mem::CPool>(row.blockSize, blockCounts[i], row.name, 0, nullptr);
		// The string area is reserved once, right after the last of the script system's own pools
		// and before the first engine pool, which fixes its place in the order of allocations.
		if (i + 1 == kScriptOwnPoolCount)
			ReserveStringArea();
	}
}

CScriptPools::~CScriptPools()
{
	// An open scope would bind the freed pools and restore through them: stop in every build.
	if (m_openScopes != 0)
		Dbg::AssertFailed(__FILE__, __LINE__, "m_openScopes == 0", "script pools ended inside a scope of theirs");
}

Mem::CPool* CScriptPools::GetPool(EScriptPool pool) const
{
	const int index = Index(pool);
	// A value outside the enum's range gives null instead of reading past the array.
	return index >= 0 && index < kScriptPoolCount ? m_pools[index].get() : nullptr;
}

CScriptPools::CScope::CScope(CScriptPools& pools) : m_pools(pools)
{
	for (int i = 0; i < kScriptPoolCount; ++i)
	{
		const SPoolBinding& binding = kBindings[i];
		// The old binding has to be saved before setPool replaces it, as the destructor has no
		// other record of it.
		m_saved[i] = {binding.getPool(0), binding.getCurrent()};
		binding.setPool(0, pools.m_pools[i].get());
		// A class that is on its alternate pool stays there: only the regular pool beneath it is
		// exchanged, and a later switch back finds the new one.
		if (binding.getCurrent() != 1)
			binding.setCurrent(0);
	}
	++pools.m_openScopes;
}

CScriptPools::CScope::~CScope()
{
	for (int i = 0; i < kScriptPoolCount; ++i)
	{
		const SPoolBinding& binding = kBindings[i];
		binding.setPool(0, m_saved[i].pool);
		// An alternate pool that is current when the scope ends stays current, and the saved index
		// is dropped; otherwise the class returns to the index it had before.
		if (binding.getCurrent() != 1)
			binding.setCurrent(m_saved[i].current);
	}
	--m_pools.m_openScopes;
}

EInitPoolsResult InitPools()
{
	// A repeated call does no work, so function registration that failed the first time is not
	// tried again.
	if (sScriptPools != nullptr)
		return EInitPoolsResult::AlreadyDone;
	sScriptPools = new CScriptPools;
	// Reached once (the pools exist afterwards); the scope is never closed.
	static const CScriptPools::CScope* const poolsScope = new CScriptPools::CScope(*sScriptPools);
	(void)poolsScope;
	// Registration follows the binding, so pooled objects it may create have their pools. Both
	// results are stored before they are combined, so the second registration runs even if the
	// first fails.
	const bool functions = RegisterScriptFunctions();
	const bool memberNames = RegisterMemberFunctionNames();
	return functions && memberNames ? EInitPoolsResult::Ready : EInitPoolsResult::FunctionsNotRegistered;
}

CScriptPools* GetScriptPools() { return sScriptPools; }

bool CreateAlternatePool(EScriptPool pool, int blockCount, const char* name)
{
	if (!IsAlternateKind(pool) || blockCount < 1)
		return false;
	const int index = Index(pool);
	// Slot 1 is checked as well as the owned pointer, because a pool bound there by other code
	// must not be replaced.
	if (sAlternatePools[index] != nullptr || kBindings[index].getPool(1) != nullptr)
		return false;
	sAlternatePools[index] =
	    std::make_unique<Mem::CPool>(kPoolTable[index].blockSize, blockCount, name != nullptr ? name : "", 0, nullptr);
	kBindings[index].setPool(1, sAlternatePools[index].get());
	return true;
}

bool DestroyAlternatePool(EScriptPool pool)
{
	// Refused while the alternates are current, whichever kind is asked for, and below also while
	// a block is in use, since freeing the pool would leave live objects without storage.
	if (!IsAlternateKind(pool) || AlternatePoolsCurrent())
		return false;
	const int index = Index(pool);
	Mem::CPool* alternate = sAlternatePools[index].get();
	if (alternate == nullptr || alternate->GetUsedCount() != 0)
		return false;
	kBindings[index].setPool(1, nullptr);
	sAlternatePools[index].reset();
	return true;
}

Mem::CPool* GetAlternatePool(EScriptPool pool)
{
	return IsAlternateKind(pool) ? sAlternatePools[Index(pool)].get() : nullptr;
}

bool SwitchToAlternatePools()
{
	// All slots are checked before one is switched. If only Component and Struct have alternates,
	// the missing Vector pool makes this return false with the three kinds unchanged.
	for (EScriptPool kind : kAlternateKinds)
	{
		if (kBindings[Index(kind)].getPool(1) == nullptr)
			return false;
	}
	for (EScriptPool kind : kAlternateKinds)
		kBindings[Index(kind)].setCurrent(1);
	return true;
}

// Changes only which pool is current. Objects already in the alternate pools stay there and keep
// DestroyAlternatePool from succeeding until they are freed.
void SwitchToRegularPools()
{
	for (EScriptPool kind : kAlternateKinds)
		kBindings[Index(kind)].setCurrent(0);
}

// Component answers for all three kinds, which holds as long as they are switched together by the
// two functions above.
bool AlternatePoolsCurrent() { return kBindings[Index(EScriptPool::Component)].getCurrent() == 1; }

} // namespace Script
