// The symbol table: every global name of the script world (script-file records, run-time globals, registered
// script and member functions) in 32,768 buckets keyed by the name checksum.
//
// An entry lives in bucket name & 0x7FFF; new entries go to the head of their bucket, so of two entries with one
// name the newer hides the older. Run-time entries come from the "CSymbolTableEntry" pool and own their values;
// entries of a loaded script file (flag kFlagInImage) belong to that file's image, and destroying one only unlinks
// it. Main thread only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

class CArray;
class CPair;
class CStruct;
class CVector;

inline constexpr uint32_t kSymbolBucketCount = 32768;

// What the rest of the script system does when script code goes away. The script lifecycle and the script cache
// register themselves; with none registered no script runs, so there is nothing to stop.
class IScriptCodeWatcher
{
public:
	virtual ~IScriptCodeWatcher() = default;
	// A newly linked script replaced the script `name`: scripts running the old one at any level stop at once
	// (the old symbol may be destroyed already, so its code must not be read); `contentChanged` tells a cache to
	// reload the script.
	virtual void ScriptReplaced(uint32_t name, bool contentChanged) = 0;
	// Symbols went away: running scripts whose script or call-frame names no longer resolve stop.
	virtual void CodeRemoved() = 0;
};

class CSymbolTable final : public ISymbolTable, public ISymbolSink
{
public:
	CSymbolTable();
	// Destroys every run-time entry and unlinks the rest (images release their own). No scope may be open over
	// the table any more.
	~CSymbolTable() override;
	CSymbolTable(const CSymbolTable&) = delete;
	CSymbolTable& operator=(const CSymbolTable&) = delete;

	// While one is alive, its table is the one that lookups read (it opens a lookup scope over the table), that
	// the process-wide registrations write into and that the process-wide functions below act on; the newest
	// scope alive wins, and when it ends the table current before it is current again. Scopes end in the reverse
	// order of their opening. Main thread only; the table outlives the scope.
	class CScope
	{
	public:
		explicit CScope(CSymbolTable& table);
		~CScope();
		CScope(const CScope&) = delete;
		CScope& operator=(const CScope&) = delete;

	private:
		CSymbolLookupScope m_lookupScope;
		CSymbolTable* m_previousCurrent;
	};

	CSymbolTableEntry* Find(uint32_t name) const override;
	CSymbolTableEntry* Resolve(uint32_t name) const { return ResolveSymbolIn(*this, name); }

	// A new run-time entry of that name at the head of its bucket: type, source and value 0, flag
	// kFlagMadeAtRunTime. An existing entry of the name is not looked for.
	CSymbolTableEntry* NewSymbol(uint32_t name);
	// Links an entry made elsewhere (a script-file record) at the head of its bucket.
	void Link(CSymbolTableEntry* entry);
	// Unlinks the entry (found by identity) and clears its next; null when it is not in the table.
	CSymbolTableEntry* Remove(CSymbolTableEntry* entry);
	bool Contains(const CSymbolTableEntry* entry) const;
	// Remove; then, unless the entry belongs to a script file, frees its value by type and the entry itself.
	void Destroy(CSymbolTableEntry* entry);

	// Iterates the whole table, lowest bucket first and each bucket from its head: null gives the first entry,
	// each later call takes the entry the previous call returned. One iteration at a time; null at the end.
	CSymbolTableEntry* GetNext(const CSymbolTableEntry* previous);
	size_t CountEntries() const { return m_count; }
	// Every entry whose source is `source`, registered functions excepted.
	std::vector<CSymbolTableEntry*> CollectBySource(uint32_t source) const;

	// Gives the global structure or array of that name a run-time entry (same name, type and source) that owns a
	// copy of its value, and unlinks the script file's entry. Other types, missing names and globals that already
	// own their value (run-time entries) are left alone.
	void MakeGlobalModifiable(uint32_t name);

	// While set, a symbol replaced by a newly linked script-file record stays behind it instead of being
	// destroyed.
	void SetKeepReplacedSymbols(bool keep) { m_keepReplaced = keep; }
	bool GetKeepReplacedSymbols() const { return m_keepReplaced; }

	// Links a script-file record as the live symbol of its name: the current symbol of the name is destroyed
	// (kept behind with the keep switch; registered functions are always kept), and when both are scripts the
	// watchers hear of the replacement.
	void LinkSymbolRecord(CSymbolTableEntry* record);

	void AddWatcher(IScriptCodeWatcher* watcher);
	void RemoveWatcher(IScriptCodeWatcher* watcher);
	// Tells the watchers that symbols went away.
	void NotifyCodeRemoved();

	// ISymbolSink: registered functions as new symbols of type 8 and 9 holding table indexes.
	void AddScriptFunction(uint32_t name, uint32_t functionIndex) override;
	void AddMemberFunction(uint32_t name, uint32_t entryIndex) override;

private:
	std::unique_ptr<CSymbolTableEntry*[]> m_buckets;
	uint32_t m_cursor = 0; // GetNext's bucket
	size_t m_count = 0;
	bool m_keepReplaced = false;
	std::vector<IScriptCodeWatcher*> m_watchers;
};

// ---- The process-wide table

class IQbFileSource;

// Start-up, before the pools: makes and installs the process-wide table and its script-file loader (qb_loader.h),
// which reads files through `fileSource` (null: none). Once: a later call only gives the loader the source when it
// has none. They live for the whole run, and so must the source.
void InitSymbolTable(IQbFileSource* fileSource = nullptr);
// The table of the newest CSymbolTable::CScope alive (the process-wide one, or a test's), or null.
CSymbolTable* GetCurrentSymbolTable();

// These act on the current table; without one they make and find nothing.
CSymbolTableEntry* NewSymbol(uint32_t name);
CSymbolTableEntry* RemoveSymbol(CSymbolTableEntry* entry);
void DestroySymbol(CSymbolTableEntry* entry);
CSymbolTableEntry* GetNextSymbol(const CSymbolTableEntry* previous);
void MakeGlobalModifiable(uint32_t name);

// ---- Typed global getters: each resolves the name first (symbol_lookup.h); the text forms take the name's
// checksum. A missing global gives the neutral result.

// An integer global; a float global truncated toward zero; 0 otherwise.
int32_t GetInteger(uint32_t name);
int32_t GetInteger(const char* name);
// A float global; an integer global converted; 0 otherwise.
float GetFloat(uint32_t name);
float GetFloat(const char* name);
// The resolved global's value word (its low 32 bits) whatever its type; 0 when nothing resolves.
uint32_t GetChecksum(uint32_t name);
uint32_t GetChecksum(const char* name);
// A string global's text; a local string converted to UTF-8 into the next of 50 rotating 100-byte buffers (cut at a
// character boundary); "" otherwise.
const char* GetString(uint32_t name);
const char* GetString(const char* name);
// A local-string global's text; a string widened into the next of 50 rotating 100-unit buffers (cut to 99 units);
// an empty text otherwise.
const char16_t* GetLocalString(uint32_t name);
const char16_t* GetLocalString(const char* name);
// The global's record when it is of that type; null otherwise.
CStruct* GetStructure(uint32_t name);
CStruct* GetStructure(const char* name);
CArray* GetArray(uint32_t name);
CArray* GetArray(const char* name);
CPair* GetPair(uint32_t name);
CPair* GetPair(const char* name);
CVector* GetVector(uint32_t name);
CVector* GetVector(const char* name);
// The registered function of a script-function global (through the process-wide registry); null otherwise.
CFunction GetScriptFunction(uint32_t name);
CFunction GetScriptFunction(const char* name);

} // namespace Script
