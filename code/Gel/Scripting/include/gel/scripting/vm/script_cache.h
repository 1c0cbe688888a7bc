// The script cache: turns the payloads of script symbols into prepared token streams on demand, keeps them while
// scripts run them (usage counts), and keeps streams released recently in a list so that a script started again
// soon needs no new decoding. Under memory pressure that list is discarded first, oldest first.
//
// Payloads are described in script_payload.h. A payload that does not decode to exactly its raw length, or whose
// stream cannot be prepared, is refused: the script does not run.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mem_pool.h"
#include "gel/scripting/loading/script_payload.h"
#include "gel/scripting/tokens/tokens.h"

namespace Script
{

class CDecodedScript;
class CSymbolTableEntry;

// Where token buffers come from. Heap ids: 0 the main heap, 2 and 3 the two script heaps.
class IScriptCacheHeaps
{
public:
	virtual ~IScriptCacheHeaps() = default;
	virtual size_t LargestFree(int heapId) = 0;
	virtual void* Allocate(int heapId, size_t size) = 0;
	virtual void Free(void* block) = 0;
};

// The memory manager's heaps (mem_manager.h): a heap's room is its largest free block (0 for a slot without a
// heap), and a buffer is allocated through the allocation entry points with that heap as the current context, so a
// heap that cannot hold it hands over to heap 1 as every allocation does. The program's cache uses these.
class CMemoryManagerHeaps final : public IScriptCacheHeaps
{
public:
	size_t LargestFree(int heapId) override;
	void* Allocate(int heapId, size_t size) override;
	void Free(void* block) override;
};

// One cached script: its prepared stream and its place in the recently-released list. Records come from the
// "CScriptCacheEntry" pool (script_pools.h).
struct CScriptCacheEntry : public Mem::CPoolable<CScriptCacheEntry>
{
	uint32_t name = 0;
	uint8_t* buffer = nullptr;
	size_t size = 0;
	int heap = 0;
	int usage = 0;
	CScriptCacheEntry* next = nullptr; // recently-released list, towards older entries
	CScriptCacheEntry* previous = nullptr;
	bool inRecent = false;
	std::unique_ptr<CDecodedScript> decoded; // built on first request
};

// Scripts run from the cache their script system was handed (SScriptServices::scriptCache); a cache no system
// refers to serves only its maker.
class CScriptCache final
{
public:
	static constexpr size_t kEntryCapacity = 300;
	static constexpr size_t kHeapMargin = 4096;
	static constexpr size_t kLargeScript = 25600;

	// Null heaps: the process allocator, with every heap reported as roomy.
	explicit CScriptCache(IScriptCacheHeaps* heaps = nullptr);
	~CScriptCache();
	CScriptCache(const CScriptCache&) = delete;
	CScriptCache& operator=(const CScriptCache&) = delete;

	// The prepared stream of the script `name` (resolved through name and global-reference symbols) and one use
	// counted; empty when the name is no script or its payload is refused. `resolvedName` receives the key.
	TokenBytes GetScript(uint32_t name, uint32_t* resolvedName = nullptr);
	// As GetScript; `decoded` also receives the stream's decoded form (decoded_script.h), built on its first request
	// and dropped with the stream; null while decoded execution is switched off (see SetDecodedExecution).
	TokenBytes GetScript(uint32_t name, uint32_t* resolvedName, const CDecodedScript** decoded);
	// As GetScript, with `symbol` the caller's ResolveSymbol(name) of the current table (a call statement has just
	// resolved it), so the name is not looked up again.
	TokenBytes GetResolvedScript(uint32_t name, const CSymbolTableEntry* symbol, uint32_t* resolvedName,
	                             const CDecodedScript** decoded);
	// The decoded form of the cached stream `tokens` kept under key `name`; null when `tokens` is not that stream or
	// decoded execution is off. Counts no use.
	const CDecodedScript* GetDecoded(uint32_t name, TokenBytes tokens);
	void ReleaseScript(uint32_t name);
	// The stream of the script cached under `key` and its decoded form, when both are built already; null when not
	// (or while decoded execution is off). Nothing is loaded, decoded or counted: a call that runs the script without
	// holding it reports its use with TouchScript.
	const CDecodedScript* PeekDecoded(uint32_t key, TokenBytes* tokens);
	// What a use of the cached script `key` taken and released at once does (GetScript, then ReleaseScript): an
	// entry no level holds becomes the newest recently released one (in flush mode it goes).
	void TouchScript(uint32_t key);
	// Re-decodes a cached script after its payload changed, keeping its usage count.
	void RefreshScript(uint32_t name);
	void FlushUnused();
	void SetFlushMode() { m_flushMode = true; }
	void ClearFlushMode() { m_flushMode = false; }

	// Name text of the cached script holding the position, else "Unknown".
	const char* GetScriptNameOf(const uint8_t* position) const;
	// Name of the cached script holding the position and the position's offset in it; 0 when none does.
	uint32_t FindScriptOf(const uint8_t* position, size_t* offset) const;

	// The scripts whose payload was refused (no memory for them, or it does not decode or prepare), each once, in
	// the order they were asked for: a program that cannot run them ends its run and names them.
	const std::vector<uint32_t>& GetRefused() const { return m_refused; }
	// A script stopped as it ran because its code could not be run (a damaged stream, or a limit of the
	// interpreter passed): the script whose code stopped and the script its run began with (the same for a script
	// that stopped in its own code).
	struct SStopped
	{
		uint32_t name = 0;
		uint32_t base = 0;
	};
	// Notes a stop; the list keeps each pair once, in the order they came.
	void NoteStopped(uint32_t name, uint32_t base);
	// The stops noted, for a program that cannot go on after one to end its run and name them.
	const std::vector<SStopped>& GetStopped() const { return m_stopped; }
	// A script asked for (spawned, run or called) that is no symbol because the script file that held it was
	// refused whole (CQbLoader::FindRefusedFileOf of the current loader): its name and the file's.
	struct SMissing
	{
		uint32_t name = 0;
		std::string file;
	};
	// Notes `name` when it is no symbol and a refused file of the current loader held it; each name once.
	void NoteMissing(uint32_t name);
	// The missing scripts noted, in the order they were asked for: a program that cannot run them ends its run and
	// names them with their files.
	const std::vector<SMissing>& GetMissing() const { return m_missing; }

	// Inspection.
	int GetUsage(uint32_t name) const;
	bool IsCached(uint32_t name) const { return m_table.count(name) != 0; }
	size_t RecentCount() const;
	int HeapOf(uint32_t name) const;
	size_t EntryCount() const { return m_table.size(); }

private:
	using SEntry = CScriptCacheEntry;

	const CDecodedScript* DecodedOf(SEntry* entry);
	// The entry of `key`, or null; the last one found is remembered, as a call loop asks for the same one again.
	SEntry* Find(uint32_t key);

	SEntry* Load(uint32_t name, const uint8_t* payload);
	SEntry* Refuse(uint32_t name);
	int ChooseHeap(size_t rawLength);
	void Destroy(SEntry* entry);
	void LinkRecent(SEntry* entry);
	void UnlinkRecent(SEntry* entry);

	IScriptCacheHeaps* m_heaps;
	std::unordered_map<uint32_t, SEntry*> m_table;
	SEntry* m_recentHead = nullptr;
	SEntry* m_recentTail = nullptr;
	SEntry* m_last = nullptr; // the entry Find returned last; cleared when it is destroyed
	bool m_flushMode = false;
	std::vector<uint32_t> m_refused;
	std::vector<SStopped> m_stopped;
	std::vector<SMissing> m_missing;
};

// Notes with the current script system's cache (CScriptCache::NoteMissing) a script asked for by a name that is no
// symbol.
void NoteMissingScript(uint32_t name);

// Makes `name` a script symbol whose payload holds `tokens` (LZSS-compressed when that is smaller), then refreshes
// the script in the current script system's cache (scripts still running the old copy stop) and sets the symbol's
// source. False when there is no symbol table or no memory.
bool AddCompressedScript(uint32_t name, uint32_t contentId, TokenBytes tokens, uint32_t sourceChecksum);

} // namespace Script
