/*
 * Turns stored script payloads into prepared token streams and keeps them in a table keyed by the
 * resolved script name. A request either finds its entry or loads one: choose a heap, decode or
 * copy the payload, prepare the tokens, then record the entry. A successful request counts one
 * use, which ReleaseScript gives back. At zero uses an entry joins a recency list, newest at the
 * head, and heap choice destroys entries from its tail when room runs short. Entries in use stay
 * off that list, so eviction cannot free a stream that is still counted as running.
 */
#include "gel/scripting/vm/script_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "codec/lzss.h"
#include "core/byte_reader.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/script_binder.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

namespace
{

class CProcessHeaps final : public IScriptCacheHeaps
{
public:
	// Reporting unlimited room means ChooseHeap takes its first choice and evicts only when the
	// table is full.
	size_t LargestFree(int) override { return std::numeric_limits<size_t>::max(); }
	void* Allocate(int, size_t size) override { return Mem::AlignedAlloc(size); }
	void Free(void* block) override { Mem::AlignedFree(block); }
};

CProcessHeaps sProcessHeaps;

} // namespace

size_t CMemoryManagerHeaps::LargestFree(int heapId)
{
	const Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = manager != nullptr ? manager->GetHeap(static_cast<uint32_t>(heapId)) : nullptr;
	return heap != nullptr ? heap->LargestFree() : 0;
}

void* CMemoryManagerHeaps::Allocate(int heapId, size_t size)
{
	const Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = manager != nullptr ? manager->GetHeap(static_cast<uint32_t>(heapId)) : nullptr;
	// The pop below must match a push that succeeded; an unmatched pop would take away a context
	// that a caller had set.
	const bool pushed = heap != nullptr && Mem::Manager::PushContextHeap(heap);
	void* block = Mem::AlignedAlloc(size);
	if (pushed)
		Mem::Manager::PopContext();
	return block;
}

void CMemoryManagerHeaps::Free(void* block) { Mem::AlignedFree(block); }

// The pointer is kept, not owned: heaps passed in must outlive the cache, since the destructor
// frees the buffers through them.
CScriptCache::CScriptCache(IScriptCacheHeaps* heaps) : m_heaps(heaps != nullptr ? heaps : &sProcessHeaps) {}

CScriptCache::~CScriptCache()
{
	// Destroy erases the entry from the table, so each round starts again at begin() instead of
	// advancing an iterator that is no longer valid.
	while (!m_table.empty())
		Destroy(m_table.begin()->second);
}

TokenBytes CScriptCache::GetScript(uint32_t name, uint32_t* resolvedName)
{
	return GetScript(name, resolvedName, nullptr);
}

// Builds the decoded form on first demand and keeps it in the entry. Returns null while decoded
// execution is off, even if a form was built earlier.
const CDecodedScript* CScriptCache::DecodedOf(SEntry* entry)
{
	if (!DecodedExecution())
		return nullptr;
	if (!entry->decoded)
	{
		// Kept as long as the stream, like the script records: from the bottom of the heap.
		const Mem::ScopedContext bottomUp;
		entry->decoded = std::make_unique<CDecodedScript>(TokenBytes(entry->buffer, entry->size));
		// Call sites that found the script not decoded yet look again.
		CResolutionCount::Advance();
	}
	return entry->decoded.get();
}

const CDecodedScript* CScriptCache::GetDecoded(uint32_t name, TokenBytes tokens)
{
	auto found = m_table.find(name);
	// Matching the name is not enough: after a reload the same name can have another buffer, and
	// its decoded form would not fit the caller's tokens.
	if (found == m_table.end() || found->second->buffer != tokens.data() || found->second->size != tokens.size())
		return nullptr;
	return DecodedOf(found->second);
}

TokenBytes CScriptCache::GetScript(uint32_t name, uint32_t* resolvedName, const CDecodedScript** decoded)
{
	return GetResolvedScript(name, ResolveSymbol(name), resolvedName, decoded);
}

// Remembers the last hit, so repeated requests for one script skip the table. Misses are not
// remembered, and Destroy clears m_last before its entry is freed.
CScriptCache::SEntry* CScriptCache::Find(uint32_t key)
{
	if (m_last != nullptr && m_last->name == key)
		return m_last;
	auto found = m_table.find(key);
	if (found == m_table.end())
		return nullptr;
	m_last = found->second;
	return m_last;
}

TokenBytes CScriptCache::GetResolvedScript(uint32_t name, const CSymbolTableEntry* symbol, uint32_t* resolvedName,
                                           const CDecodedScript** decoded)
{
	if (decoded != nullptr)
		*decoded = nullptr;
	if (symbol != nullptr && symbol->GetType() != ESymbolType::Script)
		return {};
	// The symbol's own name is the key, so different names that resolve to one symbol share a
	// single entry and a single use count.
	const uint32_t key = symbol != nullptr ? symbol->name : name;
	if (resolvedName != nullptr)
		*resolvedName = key;

	// The table is asked before a missing symbol is treated as failure, so a stream already cached
	// is still served when its name no longer resolves.
	if (SEntry* entry = Find(key))
	{
		++entry->usage;
		// An entry in use must leave the recency list, or ChooseHeap could destroy it while its
		// stream is running.
		UnlinkRecent(entry);
		if (decoded != nullptr)
			*decoded = DecodedOf(entry);
		return TokenBytes(entry->buffer, entry->size);
	}
	if (symbol == nullptr)
	{
		NoteMissing(name);
		return {};
	}
	if (symbol->value.script == nullptr)
		return {};
	SEntry* entry = Load(key, symbol->value.script);
	if (entry == nullptr)
		return {};
	if (decoded != nullptr)
		*decoded = DecodedOf(entry);
	return TokenBytes(entry->buffer, entry->size);
}

void CScriptCache::NoteStopped(uint32_t name, uint32_t base)
{
	const auto same = [&](const SStopped& stop) { return stop.name == name && stop.base == base; };
	if (std::none_of(m_stopped.begin(), m_stopped.end(), same))
		m_stopped.push_back({name, base});
}

// Records a name only when it resolves to nothing and a file the loader refused would have
// supplied it. Names missing for other reasons are passed over, and a name is recorded once.
void CScriptCache::NoteMissing(uint32_t name)
{
	const CQbLoader* loader = GetCurrentQbLoader();
	if (loader == nullptr || loader->GetRefusedFiles().empty() || ResolveSymbol(name) != nullptr)
		return;
	const auto same = [name](const SMissing& missing) { return missing.name == name; };
	if (std::any_of(m_missing.begin(), m_missing.end(), same))
		return;
	if (const SRefusedQbFile* file = loader->FindRefusedFileOf(name))
		m_missing.push_back({name, file->displayName});
}

void NoteMissingScript(uint32_t name)
{
	if (CScriptCache* cache = CScriptSystem::Current().ScriptCache())
		cache->NoteMissing(name);
}

// Returns null so that Load can refuse and return in one statement; a script that fails repeatedly
// is listed once.
CScriptCache::SEntry* CScriptCache::Refuse(uint32_t name)
{
	if (std::find(m_refused.begin(), m_refused.end(), name) == m_refused.end())
		m_refused.push_back(name);
	return nullptr;
}

CScriptCache::SEntry* CScriptCache::Load(uint32_t name, const uint8_t* payload)
{
	// The header {content id, raw length, stored length} was written in native order by this program's loaders.
	Core::CByteReader header({payload, kScriptPayloadHeaderSize});
	header.Skip(4);
	const uint32_t rawLength = header.ReadU32Native();
	const uint32_t storedLength = header.ReadU32Native();
	if (rawLength == 0)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "script %08X has an empty payload; not run", name);
		return Refuse(name);
	}
	// This may destroy unused entries to make room, so pointers to entries with no uses must not
	// be held across a load.
	const int heap = ChooseHeap(rawLength);
	auto* buffer = static_cast<uint8_t*>(m_heaps->Allocate(heap, rawLength));
	if (buffer == nullptr)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "no memory for script %08X (%u bytes)", name,
		          rawLength);
		return Refuse(name);
	}
	const uint8_t* stored = payload + kScriptPayloadHeaderSize;
	bool ok = true;
	// A stored length below the raw length marks a compressed payload. With raw 100 and stored 60
	// the 60 bytes are decoded into 100; with stored 100 the bytes are copied as they are.
	if (storedLength < rawLength)
	{
		const File::LzssResult result = File::LzssDecodeExact(stored, storedLength, buffer, rawLength);
		if (!result.Succeeded())
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "payload of script %08X does not decode to its %u bytes (%s); not run", name, rawLength,
			          File::GetLzssStatusName(result.status));
			ok = false;
		}
	}
	else
	{
		std::memcpy(buffer, stored, rawLength);
	}
	if (ok)
	{
		CScriptBinder binder;
		// Preparation works on the cache's own buffer, so the payload behind the symbol stays
		// unchanged and can be loaded again after an eviction.
		const EPrepareResult prepared = PrepareScript(MutableTokenBytes(buffer, rawLength), binder);
		if (prepared != EPrepareResult::Prepared)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "script %08X is malformed and cannot be prepared; not run", name);
			ok = false;
		}
	}
	if (!ok)
	{
		m_heaps->Free(buffer);
		return Refuse(name);
	}
	auto* entry = new SEntry;
	entry->name = name;
	entry->buffer = buffer;
	entry->size = rawLength;
	entry->heap = heap;
	entry->usage = 1;
	m_table[name] = entry;
	return entry;
}

// Scripts up to kLargeScript try heap 2 and then 3, longer ones 3 and then 2. Each round that
// finds no room destroys the longest unused entry and measures again. When neither heap has room
// and nothing is left to evict, the answer is heap 0, whose free space is not checked.
int CScriptCache::ChooseHeap(size_t rawLength)
{
	static constexpr int kSmallOrder[] = {2, 3, 0};
	static constexpr int kLargeOrder[] = {3, 2, 0};
	const int* order = rawLength > kLargeScript ? kLargeOrder : kSmallOrder;
	for (int i = 0; i < 2; ++i)
	{
		const int heap = order[i];
		for (;;)
		{
			const size_t largest = m_heaps->LargestFree(heap);
			const bool poolFull = m_table.size() >= kEntryCapacity;
			// The margin is compared first because the subtraction is unsigned: a largest block
			// one byte below the margin would wrap to a huge limit and let any script pass.
			if (!poolFull && largest >= kHeapMargin && rawLength <= largest - kHeapMargin)
				return heap;
			if (m_recentTail == nullptr)
			{
				// With every entry in use, another heap would not free a table slot, so the load
				// goes ahead and the table grows past kEntryCapacity.
				if (poolFull)
					return heap;
				break;
			}
			Destroy(m_recentTail);
		}
	}
	return 0;
}

void CScriptCache::ReleaseScript(uint32_t name)
{
	const CSymbolTableEntry* symbol = ResolveSymbol(name);
	const uint32_t key = symbol != nullptr ? symbol->name : name;
	SEntry* entry = Find(key);
	if (entry == nullptr)
		return;
	// A release at zero uses is ignored. After two requests the count goes 2, 1, 0, and only the
	// step to zero retires the entry.
	if (entry->usage > 0 && --entry->usage == 0)
	{
		if (m_flushMode)
			Destroy(entry);
		else
			LinkRecent(entry);
	}
}

// Looks without loading, decoding or counting a use; tokens is written only on success. The result
// lasts only until the entry is destroyed.
const CDecodedScript* CScriptCache::PeekDecoded(uint32_t key, TokenBytes* tokens)
{
	SEntry* entry = Find(key);
	if (entry == nullptr || !entry->decoded || !DecodedExecution())
		return nullptr;
	*tokens = TokenBytes(entry->buffer, entry->size);
	return entry->decoded.get();
}

// Has the effect of a request followed by its release on an idle entry, without the two steps: it
// becomes the newest, or is destroyed in flush mode.
void CScriptCache::TouchScript(uint32_t key)
{
	SEntry* entry = Find(key);
	// GetScript unlinks the entry and counts a use; ReleaseScript's last release links it as the newest, which leaves
	// the newest where it was.
	if (entry == nullptr || entry->usage > 0 || (entry == m_recentHead && !m_flushMode))
		return;
	if (m_flushMode)
		Destroy(entry);
	else
		LinkRecent(entry);
}

void CScriptCache::RefreshScript(uint32_t name)
{
	auto found = m_table.find(name);
	if (found == m_table.end())
		return;
	// Scripts still running the old stream stop first: it is about to be freed.
	CScript::StopScriptsRunning(found->second->buffer);
	// Stopping scripts can release their uses, and in flush mode the last release destroys the
	// entry, so the earlier iterator cannot be trusted.
	found = m_table.find(name);
	if (found == m_table.end())
		return;
	const int usage = found->second->usage;
	Destroy(found->second);
	if (GetScript(name).empty())
		return;
	if (auto again = m_table.find(name); again != m_table.end())
	{
		// The reload counted one use of its own. The saved count replaces it, and an entry that
		// was idle goes back on the list so that it can be evicted.
		again->second->usage = usage;
		if (usage == 0)
			LinkRecent(again->second);
	}
}

void CScriptCache::FlushUnused()
{
	while (m_recentHead != nullptr)
		Destroy(m_recentHead);
}

void CScriptCache::Destroy(SEntry* entry)
{
	// Call sites that kept this stream and its decoded form look their script up again.
	CResolutionCount::Advance();
	UnlinkRecent(entry);
	if (m_last == entry)
		m_last = nullptr;
	// The erase reads the name from the entry, so it has to come before the delete.
	m_table.erase(entry->name);
	m_heaps->Free(entry->buffer);
	delete entry;
}

void CScriptCache::LinkRecent(SEntry* entry)
{
	// Unlinking first lets this also move an entry that is already listed; linking it twice would
	// corrupt the chain.
	UnlinkRecent(entry);
	entry->next = m_recentHead;
	entry->previous = nullptr;
	if (m_recentHead != nullptr)
		m_recentHead->previous = entry;
	m_recentHead = entry;
	if (m_recentTail == nullptr)
		m_recentTail = entry;
	entry->inRecent = true;
}

void CScriptCache::UnlinkRecent(SEntry* entry)
{
	if (!entry->inRecent)
		return;
	if (entry->previous != nullptr)
		entry->previous->next = entry->next;
	else
		m_recentHead = entry->next;
	if (entry->next != nullptr)
		entry->next->previous = entry->previous;
	else
		m_recentTail = entry->previous;
	entry->next = entry->previous = nullptr;
	entry->inRecent = false;
}

// Scans the loaded streams for the one whose buffer holds the position, so the cost grows with the
// table. Returns 0 and leaves offset alone when none matches.
uint32_t CScriptCache::FindScriptOf(const uint8_t* position, size_t* offset) const
{
	for (const auto& [name, entry] : m_table)
	{
		if (position >= entry->buffer && position < entry->buffer + entry->size)
		{
			const size_t at = static_cast<size_t>(position - entry->buffer);
			if (!PointsInsideScript(TokenBytes(entry->buffer, entry->size), at, 0))
				continue;
			if (offset != nullptr)
				*offset = at;
			return name;
		}
	}
	return 0;
}

const char* CScriptCache::GetScriptNameOf(const uint8_t* position) const
{
	const uint32_t name = FindScriptOf(position, nullptr);
	if (name == 0)
		return "Unknown";
	const char* text = FindChecksumNameOrNull(name);
	return text != nullptr ? text : "Unknown";
}

int CScriptCache::GetUsage(uint32_t name) const
{
	auto found = m_table.find(name);
	return found == m_table.end() ? 0 : found->second->usage;
}

size_t CScriptCache::RecentCount() const
{
	size_t count = 0;
	for (const SEntry* entry = m_recentHead; entry != nullptr; entry = entry->next)
		++count;
	return count;
}

int CScriptCache::HeapOf(uint32_t name) const
{
	auto found = m_table.find(name);
	// Absence is -1 because 0 is a real heap number.
	return found == m_table.end() ? -1 : found->second->heap;
}

} // namespace Script
