/*
 * Keeps global symbols in hash buckets of linked entries and provides the process-wide current
 * table. Link puts an entry at the front of its bucket, so Find returns the newest of several with
 * one name and the older ones stay hidden until it is removed. Entries made at run time own their
 * values and are freed by Destroy, while entries in a file's image are only unlinked.
 * LinkSymbolRecord brings in file records and tells the watchers when a script takes another's
 * place. The free functions act on the table that the innermost CScope made current.
 */
#include "gel/scripting/loading/symbol_table.h"

#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

namespace
{

// The mask reaches all buckets only while kSymbolBucketCount is a power of two.
constexpr uint32_t BucketOf(uint32_t name) { return name & (kSymbolBucketCount - 1); }

CSymbolTable* sCurrentTable = nullptr;

bool IsRegisteredFunction(const CSymbolTableEntry* entry)
{
	const ESymbolType type = entry->GetType();
	// The image flag is tested as well as the type, so a record from a script file does not count
	// as registered even if it carries a function type.
	return (entry->flags & CSymbolTableEntry::kFlagInImage) == 0 &&
	       (type == ESymbolType::ScriptFunction || type == ESymbolType::MemberFunction);
}

// The content checksum at the start of a script payload.
uint32_t ContentOf(const CSymbolTableEntry* entry)
{
	// A script without a payload gives 0. The word is copied out because the payload is held as
	// plain bytes.
	uint32_t content = 0;
	if (entry->value.script != nullptr)
		std::memcpy(&content, entry->value.script, sizeof(content));
	return content;
}

} // namespace

// The trailing parentheses set each bucket to null, which the chain walks rely on.
CSymbolTable::CSymbolTable() : m_buckets(new CSymbolTableEntry*[kSymbolBucketCount]()) {}

CSymbolTable::~CSymbolTable()
{
	// Its scope would leave the current table pointing at freed memory: stop in every build.
	if (sCurrentTable == this)
		Dbg::AssertFailed(__FILE__, __LINE__, "sCurrentTable != this", "a symbol table ended inside its scope");
	for (uint32_t bucket = 0; bucket < kSymbolBucketCount; ++bucket)
	{
		// Destroy unlinks the head, so the loop moves on until the bucket is empty. This needs
		// each entry's name to stay unchanged while it is linked, since the name selects the
		// bucket to search.
		while (CSymbolTableEntry* entry = m_buckets[bucket])
			Destroy(entry);
	}
}

CSymbolTable::CScope::CScope(CSymbolTable& table) : m_lookupScope(table), m_previousCurrent(sCurrentTable)
{
	sCurrentTable = &table;
}

// Scopes must end in the reverse order of their start, or an older table would be put back too
// early.
CSymbolTable::CScope::~CScope() { sCurrentTable = m_previousCurrent; }

CSymbolTableEntry* CSymbolTable::Find(uint32_t name) const
{
	for (CSymbolTableEntry* entry = m_buckets[BucketOf(name)]; entry != nullptr; entry = entry->next)
	{
		if (entry->name == name)
			return entry;
	}
	return nullptr;
}

CSymbolTableEntry* CSymbolTable::NewSymbol(uint32_t name)
{
	auto* entry = new CSymbolTableEntry;
	entry->name = name;
	entry->flags = CSymbolTableEntry::kFlagMadeAtRunTime;
	Link(entry);
	return entry;
}

void CSymbolTable::Link(CSymbolTableEntry* entry)
{
	CSymbolTableEntry*& head = m_buckets[BucketOf(entry->name)];
	entry->next = head;
	head = entry;
	++m_count;
	CResolutionCount::Advance();
}

CSymbolTableEntry* CSymbolTable::Remove(CSymbolTableEntry* entry)
{
	if (entry == nullptr)
		return nullptr;
	// Walks the links rather than the entries, so the head and a middle entry are unlinked the
	// same way. The entry is not freed; null means that it was not in this table.
	for (CSymbolTableEntry** link = &m_buckets[BucketOf(entry->name)]; *link != nullptr; link = &(*link)->next)
	{
		if (*link == entry)
		{
			*link = entry->next;
			entry->next = nullptr;
			--m_count;
			CResolutionCount::Advance();
			return entry;
		}
	}
	return nullptr;
}

bool CSymbolTable::Contains(const CSymbolTableEntry* entry) const
{
	if (entry == nullptr)
		return false;
	// Entries are compared by address, but the name is read first to choose the bucket, so the
	// entry's memory must still be valid.
	for (const CSymbolTableEntry* e = m_buckets[BucketOf(entry->name)]; e != nullptr; e = e->next)
	{
		if (e == entry)
			return true;
	}
	return false;
}

void CSymbolTable::Destroy(CSymbolTableEntry* entry)
{
	if (entry == nullptr)
		return;
	Remove(entry);
	// The image holds the memory of this entry and its value, so unlinking is all that may be done
	// here.
	if ((entry->flags & CSymbolTableEntry::kFlagInImage) != 0)
		return;
	FreeValue(entry->GetType(), entry->value);
	entry->value.raw = 0;
	delete entry;
}

CSymbolTableEntry* CSymbolTable::GetNext(const CSymbolTableEntry* previous)
{
	// The walk's position is one cursor in the table, so two walks at once disturb each other. The
	// previous entry must still be linked: Remove clears its next pointer, and the walk would then
	// skip the rest of that bucket.
	if (previous == nullptr)
		m_cursor = 0;
	else if (previous->next != nullptr)
		return previous->next;
	else
		++m_cursor;
	for (; m_cursor < kSymbolBucketCount; ++m_cursor)
	{
		if (m_buckets[m_cursor] != nullptr)
			return m_buckets[m_cursor];
	}
	return nullptr;
}

std::vector<CSymbolTableEntry*> CSymbolTable::CollectBySource(uint32_t source) const
{
	// The entries are gathered first, so a caller can remove them without disturbing a walk
	// through the buckets.
	std::vector<CSymbolTableEntry*> found;
	for (uint32_t bucket = 0; bucket < kSymbolBucketCount; ++bucket)
	{
		for (CSymbolTableEntry* entry = m_buckets[bucket]; entry != nullptr; entry = entry->next)
		{
			if (entry->source == source && !IsRegisteredFunction(entry))
				found.push_back(entry);
		}
	}
	return found;
}

void CSymbolTable::MakeGlobalModifiable(uint32_t name)
{
	CSymbolTableEntry* old = Find(name);
	// A run-time entry already owns its value; copying it again would only lose the old entry.
	if (old == nullptr || (old->flags & CSymbolTableEntry::kFlagInImage) == 0)
		return;
	// Only structures and arrays are copied; a symbol of another type is left as it is.
	UValue copy{};
	if (old->GetType() == ESymbolType::Structure)
	{
		auto* structure = new CStruct;
		structure->AppendStructure(old->value.structure);
		copy.structure = structure;
	}
	else if (old->GetType() == ESymbolType::Array)
	{
		auto* array = new CArray;
		CopyArray(array, old->value.array, false);
		copy.array = array;
	}
	else
		return;
	// Unlinks the image entry without freeing it, so its type and source can still be read below.
	// The copy then takes its place under the same name.
	Remove(old);
	CSymbolTableEntry* entry = NewSymbol(name);
	entry->type = old->type;
	entry->source = old->source;
	entry->value = copy;
}

void CSymbolTable::LinkSymbolRecord(CSymbolTableEntry* record)
{
	CSymbolTableEntry* old = Find(record->name);
	const bool oldIsScript = old != nullptr && old->GetType() == ESymbolType::Script;
	// The old content must be read before Destroy, which may free the payload.
	const uint32_t oldContent = oldIsScript ? ContentOf(old) : 0;
	// Registered functions are never removed: a script file's symbol of the same name only hides them.
	if (old != nullptr && !m_keepReplaced && !IsRegisteredFunction(old))
		Destroy(old);
	Link(record);
	// Watchers are told after the new record is linked, so a lookup they make finds the new
	// script. The flag tells them whether the content checksum differs from the old one.
	if (oldIsScript && record->GetType() == ESymbolType::Script)
	{
		const bool changed = ContentOf(record) != oldContent;
		// A watcher may unregister itself while it is told.
		const std::vector<IScriptCodeWatcher*> watchers = m_watchers;
		for (IScriptCodeWatcher* watcher : watchers)
			watcher->ScriptReplaced(record->name, changed);
	}
}

void CSymbolTable::AddWatcher(IScriptCodeWatcher* watcher)
{
	// Null and repeated watchers are ignored, so each one is told once per change.
	if (watcher != nullptr && std::find(m_watchers.begin(), m_watchers.end(), watcher) == m_watchers.end())
		m_watchers.push_back(watcher);
}

void CSymbolTable::RemoveWatcher(IScriptCodeWatcher* watcher)
{
	m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

void CSymbolTable::NotifyCodeRemoved()
{
	const std::vector<IScriptCodeWatcher*> watchers = m_watchers;
	for (IScriptCodeWatcher* watcher : watchers)
		watcher->CodeRemoved();
}

void CSymbolTable::AddScriptFunction(uint32_t name, uint32_t functionIndex)
{
	CSymbolTableEntry* entry = NewSymbol(name);
	entry->SetType(ESymbolType::ScriptFunction);
	// The value holds the slot number in the function table, not a pointer.
	entry->value.checksum = functionIndex;
}

void CSymbolTable::AddMemberFunction(uint32_t name, uint32_t entryIndex)
{
	CSymbolTableEntry* entry = NewSymbol(name);
	entry->SetType(ESymbolType::MemberFunction);
	entry->value.checksum = entryIndex;
}

// ---- The process-wide table

void InitSymbolTable(IQbFileSource* fileSource)
{
	// The table and its script-file loader live for the whole run, like the data that scripts keep pointers into.
	static CSymbolTable* table = nullptr;
	static CQbLoader* loader = nullptr;
	if (table != nullptr)
	{
		// A later call can only supply a file source that was absent so far; it does not replace
		// one already set. The loader exists here because it is created together with the table.
		if (fileSource != nullptr && !loader->HasFileSource())
			loader->SetFileSource(fileSource);
		return;
	}
	table = new CSymbolTable;
	loader = new CQbLoader(*table, fileSource);
	// Reached once (the table exists afterwards); the scopes are never closed.
	static const CSymbolTable::CScope* const tableScope = new CSymbolTable::CScope(*table);
	static const CQbLoader::CScope* const loaderScope = new CQbLoader::CScope(*loader);
	(void)tableScope;
	(void)loaderScope;
}

CSymbolTable* GetCurrentSymbolTable() { return sCurrentTable; }

CSymbolTableEntry* NewSymbol(uint32_t name)
{
	// Without a current table this gives null, so callers must test the result before filling in
	// the entry.
	return sCurrentTable != nullptr ? sCurrentTable->NewSymbol(name) : nullptr;
}

CSymbolTableEntry* RemoveSymbol(CSymbolTableEntry* entry)
{
	return sCurrentTable != nullptr ? sCurrentTable->Remove(entry) : nullptr;
}

void DestroySymbol(CSymbolTableEntry* entry)
{
	if (sCurrentTable != nullptr)
		sCurrentTable->Destroy(entry);
}

CSymbolTableEntry* GetNextSymbol(const CSymbolTableEntry* previous)
{
	return sCurrentTable != nullptr ? sCurrentTable->GetNext(previous) : nullptr;
}

void MakeGlobalModifiable(uint32_t name)
{
	if (sCurrentTable != nullptr)
		sCurrentTable->MakeGlobalModifiable(name);
}

} // namespace Script
