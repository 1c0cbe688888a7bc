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

namespace Mem
{
class CPool;
}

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

	// While one is alive, each pool of the set is in slot 0 of its class (for classes that exist; see the .cpp)
	// and slot 0 is current where no slot was; when it ends the slots hold what they held before. Scopes end in
	// the reverse order of their opening. Main thread only; the set outlives the scope.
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
