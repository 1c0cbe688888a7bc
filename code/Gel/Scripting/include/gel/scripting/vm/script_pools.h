// The script system's fixed-block pools and its start-up routine.
//
// Each pooled class has two pool slots (Mem::CPoolable): slot 0 holds the regular pool made at start-up, slot 1 an
// alternate pool that only the save system makes (components, structures and vectors). Records come from the
// current slot's pool, or from the heap when it is missing or exhausted; a record goes back to whichever slot's
// pool holds it, else to the heap, so it may be released whatever set is current by then. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/mem_pool.h"

namespace Script
{

// The pools in creation order. The first eleven are the script pools proper, the last five serve engine classes.
enum class EScriptPool : uint8_t
{
	ScriptCacheEntry,
	Component,
	ComponentGroup,
	Struct,
	EventMatch,
	Vector,
	Pair,
	Array,
	SymbolTableEntry,
	Script,
	StoredRandom,
	AnimCachePredictor,
	AnimLookup,
	SpawnedPolyDetails,
	EventReceiverList,
	ScriptListEntry,
};

inline constexpr int kScriptPoolCount = 16;
inline constexpr int kScriptOwnPoolCount = 11;

struct SScriptPoolRow
{
	EScriptPool pool;
	const char* name;
	int blockSize; // the record size of the class
	int blockCount;
};

// The pool table, in creation order.
std::span<const SScriptPoolRow> GetScriptPoolTable();

// The pool slots of an engine class: a class of a library above the script system draws its records from its pool
// by deriving from CEnginePooled of that pool (`class CAnimLookup : public Script::CEnginePooled<
// Script::EScriptPool::AnimLookup>`). The slots belong to the pool, not to the class, so the script system installs
// its pools in them without seeing the classes.
template <EScriptPool Pool> struct SEnginePoolSlots
{
};
template <EScriptPool Pool> using CEnginePooled = Mem::CPoolable<SEnginePoolSlots<Pool>>;

// The block sizes of the engine pools: the record sizes of the classes above the script system that draw from them.
// Each class checks in its own source that its records fit.
inline constexpr int kComponentGroupBlock = 64;
inline constexpr int kAnimCachePredictorBlock = 1028;
inline constexpr int kAnimLookupBlock = 2072;
inline constexpr int kSpawnedPolyDetailsBlock = 144;
inline constexpr int kEventReceiverListBlock = 24;
inline constexpr int kScriptListEntryBlock = 16;

// One set of the sixteen regular pools, each owning its buffer. The process-wide set is made by InitPools and
// lives for the whole run; tests make their own (with small counts) and install it for a while.
class CScriptPools
{
public:
	// Block counts from the table, or the given ones in table order.
	CScriptPools();
	explicit CScriptPools(const std::array<int, kScriptPoolCount>& blockCounts);
	// No scope may be open over the set any more; every record taken from it must have been released.
	~CScriptPools();
	CScriptPools(const CScriptPools&) = delete;
	CScriptPools& operator=(const CScriptPools&) = delete;

	Mem::CPool* GetPool(EScriptPool pool) const;

	// While one is alive, each pool of the set is in slot 0 of its class and slot 0 is current where no slot was;
	// when it ends the slots hold what they held before. Scopes end in the reverse order of their opening. Main thread
	// only; the set outlives the scope.
	class CScope
	{
	public:
		explicit CScope(CScriptPools& pools);
		~CScope();
		CScope(const CScope&) = delete;
		CScope& operator=(const CScope&) = delete;

	private:
		struct SSavedSlot
		{
			Mem::CPool* pool = nullptr;
			int current = -1;
		};

		CScriptPools& m_pools;
		std::array<SSavedSlot, kScriptPoolCount> m_saved{};
	};

	// True while a scope is open over the set.
	bool IsInstalled() const { return m_openScopes > 0; }

private:
	std::array<std::unique_ptr<Mem::CPool>, kScriptPoolCount> m_pools;
	int m_openScopes = 0;
};

enum class EInitPoolsResult : uint8_t
{
	Ready,
	FunctionsNotRegistered, // the pools are made; the functions could not be registered (no symbol table yet)
	AlreadyDone,
};

// Start-up, once: makes and installs the process-wide pool set (reserving the string area after the script pools),
// then registers the script functions and the member-function names (function_registry.h).
EInitPoolsResult InitPools();
// The process-wide set, or null before InitPools.
CScriptPools* GetScriptPools();

// ---- The save system's alternate set (slot 1 of the component, structure and vector classes)

// Made in the caller's current heap context. Refused for other pools, a count below 1, or when one exists.
bool CreateAlternatePool(EScriptPool pool, int blockCount, const char* name);
// Refused while the alternate set is current or while any of the pool's records is in use.
bool DestroyAlternatePool(EScriptPool pool);
Mem::CPool* GetAlternatePool(EScriptPool pool);
// Makes slot 1 current for all three classes together, only when all three have an alternate pool.
bool SwitchToAlternatePools();
void SwitchToRegularPools();
bool AlternatePoolsCurrent();

} // namespace Script
