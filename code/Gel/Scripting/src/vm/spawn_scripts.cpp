/*
 * Creates spawned scripts, updates them in passes, and finds, stops, pauses or deletes scripts in
 * the list that CScript keeps. UpdateSpawnedScripts walks the live list and keeps its next stop in
 * sPassNext, which NoteScriptLeavingList moves on when that script goes away. The bulk operations
 * instead collect references through ForEachScript and then act on those still alive. Stopping is
 * separate from deleting: a stopped spawned script stays in the list until a pass finds it
 * finished.
 */
#include "gel/scripting/vm/spawn_scripts.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/spawn_net.h"
#include "vm/spawn_internal.h"

namespace Script
{

namespace
{

// The next script the running pass will look at; moved on when that script leaves the list.
CScript* sPassNext = nullptr;
// Blocks a pass inside a pass, and tells NoteScriptLeavingList whether sPassNext has a meaning.
bool sPassRunning = false;

CScript* NextSpawned(CScript* script)
{
	CScript* next = CScript::GetNextScript(script);
	while (next != nullptr && !next->IsSpawned())
		next = CScript::GetNextScript(next);
	return next;
}

CScript* NewScript()
{
	const Mem::ScopedContext bottomUp;
	return new CScript;
}

// The object itself stays alive, so a script can be stopped while its own Update is still on the
// stack.
void Stop(CScript* script)
{
	script->ClearScript();
	script->RemoveEventHandlers();
}

// Deletes the script unless an Update of it is running (then it is only stopped; a spawned one goes in the pass).
void DeleteScriptSafely(CScript* script)
{
	if (script->GetNesting() > 0)
	{
		Stop(script);
		return;
	}
	delete script;
}

// Applies `action` to every script for which `match` holds when the walk starts. Actions may run on-exit scripts
// that spawn or delete scripts: a script deleted meanwhile is passed over, one made meanwhile is not visited.
template <typename Match, typename Action> void ForEachScript(Match match, Action action)
{
	std::vector<CScriptRef> matched;
	for (CScript* script = CScript::GetNextScript(nullptr); script != nullptr; script = CScript::GetNextScript(script))
	{
		if (match(script))
			matched.emplace_back(script);
	}
	// The condition is not tested again here, so an action must cope with a script whose state has
	// changed since the first walk.
	for (const CScriptRef& ref : matched)
	{
		if (CScript* script = ref.Get())
			action(script);
	}
}

} // namespace

// Must be called while the script is still linked, because the search for its successor starts
// from it.
void NoteScriptLeavingList(CScript* script)
{
	if (sPassRunning && sPassNext == script)
		sPassNext = NextSpawned(script);
}

// ---- Spawning

CScript* SpawnScript(uint32_t name, const CStruct* params, const SSpawnOptions& options)
{
	// The symbol decides between two paths: a registered function is called at once, while other
	// names get a new script in the list.
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (options.source == ERunSource::Network && !IsNetworkCallableScript(name))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "a peer asked to spawn %08X, which is no network-callable script; refused", name);
		return nullptr;
	}
	if (entry != nullptr && entry->GetType() == ESymbolType::ScriptFunction)
	{
		// The function runs to its end here, so nothing is spawned and the result is null even on
		// success. The callback, the network send and the other spawn options do not apply on this
		// path.
		const CFunction function = ScriptFunctionRegistry().GetFunction(entry->value.checksum);
		if (function != nullptr)
		{
			std::unique_ptr<CScript> temporary(NewScript());
			// The function works on its own copy, so changes it makes do not reach the caller's
			// structure, and it gets an empty structure instead of a null pointer.
			CStruct copy;
			if (params != nullptr)
				copy.CopyFrom(params);
			function(&copy, temporary.get());
		}
		return nullptr;
	}

	CScript* script = NewScript();
	script->SetScript(name, params, nullptr);
	script->SetTriggerNode(options.triggerNode);
	// Clears the low four flag bits and keeps the high four, so 0x35 becomes 0x30, before the
	// flags chosen by the options are added.
	uint8_t flags = static_cast<uint8_t>(script->GetFlags() & ~0x0Fu);
	flags |= CScript::kFlagSpawned;
	if (options.sessionIndependent)
		flags |= CScript::kFlagSessionIndependent;
	if (options.updateWithObject)
		flags |= CScript::kFlagUpdateWithObject;
	script->SetFlags(flags);
	script->SetSpawnId(options.spawnId);
	if (options.callback != 0)
		script->SetCallback(options.callback, options.callbackParams);
	// The local spawn stands whether or not the message could be sent.
	if (options.network)
		SendSpawnScript(name, options.triggerNode, options.networkValue, params);
	return script;
}

CScript* SpawnScript(uint32_t name, const CStruct* params, uint32_t callback, const CStruct* callbackParams,
                     int32_t triggerNode, uint32_t spawnId, bool network, bool networkValue, bool sessionIndependent,
                     bool updateWithObject)
{
	SSpawnOptions options;
	options.callback = callback;
	options.callbackParams = callbackParams;
	options.triggerNode = triggerNode;
	options.spawnId = spawnId;
	options.network = network;
	options.networkValue = networkValue;
	options.sessionIndependent = sessionIndependent;
	options.updateWithObject = updateWithObject;
	return SpawnScript(name, params, options);
}

CScript* SpawnScriptByName(const char* name, const CStruct* params, const SSpawnOptions& options)
{
	return SpawnScript(Crc::GenerateChecksumValue(name), params, options);
}

// Updates spawned scripts in list order, and runs the callback of one that finishes before
// deleting it. A call made from within a pass is ignored, because it would overwrite the outer
// walk's sPassNext.
void UpdateSpawnedScripts()
{
	if (sPassRunning)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "spawned-script pass asked for inside a pass; ignored");
		return;
	}
	ClearOnePerPassFlag();
	sPassRunning = true;

	// The head of the list may be a script that is not spawned, so the start moves on to the first
	// one that is.
	CScript* script = CScript::GetNextScript(nullptr);
	if (script != nullptr && !script->IsSpawned())
		script = NextSpawned(script);
	while (script != nullptr)
	{
		// Chosen before Update, since the script may be gone afterwards and could no longer lead
		// to its successor.
		sPassNext = NextSpawned(script);
		IScriptObject* object = script->GetObject();
		// Pausing holds a script only while it is still running; one that was stopped while paused
		// goes on to Update, so that it can finish and be deleted.
		const bool skip = (script->IsPaused() && script->IsRunning()) ||
		                  ((script->GetFlags() & CScript::kFlagUpdateWithObject) != 0 && object != nullptr &&
		                   !object->AllowScriptUpdate());
		// A script already inside its own Update is left to that Update.
		if (!skip && script->GetNesting() == 0 && script->Update() == EUpdateResult::Finished)
		{
			// The callback may delete the script itself; the reference tells.
			CScriptRef held(script);
			if (script->GetCallback() != 0)
			{
				// Parameters and callback name are copied out before SetCallback clears them.
				// Clearing comes before RunScript so that the callback does not run a second time
				// if the script stays in the list.
				CStruct params;
				if (script->GetCallbackParams() != nullptr)
					params.CopyFrom(script->GetCallbackParams());
				const uint32_t callback = script->GetCallback();
				script->SetCallback(0, nullptr);
				RunScript(callback, &params, script->GetObject(), false);
			}
			// Nesting above zero means the script is inside its own Update again, so it must not
			// be deleted here.
			if (held.Get() != nullptr && held.Get()->GetNesting() == 0)
			{
				// The reference is let go before the script it points to is destroyed.
				held.Set(nullptr);
				delete script;
			}
		}
		// Read back from the static, since NoteScriptLeavingList may have moved it on during the
		// update.
		script = sPassNext;
	}

	sPassNext = nullptr;
	sPassRunning = false;
}

// ---- List queries

int GetNumScripts() { return CScript::GetNumScripts(); }

CScript* GetNextScript(const CScript* previous) { return CScript::GetNextScript(previous); }

CScript* FindScriptById(uint32_t uniqueId)
{
	for (CScript* script = GetNextScript(nullptr); script != nullptr; script = GetNextScript(script))
	{
		if (script->GetUniqueId() == uniqueId)
			return script;
	}
	return nullptr;
}

// Nothing here keeps spawn ids unique; with several matches the first in list order is returned.
CScript* FindSpawnedScriptWithId(uint32_t spawnId)
{
	for (CScript* script = GetNextScript(nullptr); script != nullptr; script = GetNextScript(script))
	{
		if (script->IsSpawned() && script->GetSpawnId() == spawnId)
			return script;
	}
	return nullptr;
}

int CountSpawnedScripts()
{
	int count = 0;
	for (CScript* script = GetNextScript(nullptr); script != nullptr; script = GetNextScript(script))
		count += script->IsSpawned() ? 1 : 0;
	return count;
}

// False for a name that resolves to a registered function or a constant.
bool ScriptExists(uint32_t name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	return entry != nullptr && entry->GetType() == ESymbolType::Script;
}

uint32_t GetSpawnId(const CScript* script)
{
	return script != nullptr && script->IsSpawned() ? script->GetSpawnId() : 0;
}

void DumpScriptInfo(char* out, size_t space)
{
	// At least one byte is needed for the terminating zero; snprintf cuts longer text to fit the
	// space.
	if (out == nullptr || space == 0)
		return;
	const CScript* current = CScript::GetCurrentScript();
	if (current == nullptr)
		std::snprintf(out, space, "CURRENTLY EXECUTING SCRIPT: NONE\n\n");
	else
		std::snprintf(out, space, "CURRENTLY EXECUTING SCRIPT:\n%s\n", FindChecksumName(current->GetName()));
}

// ---- Stopping and deleting

void KillSpawnedScriptsWithName(uint32_t name)
{
	ForEachScript([name](CScript* s) { return s->IsSpawned() && s->RunsScript(name); }, Stop);
}

// One id is compared with three numbers, the spawn id, the unique id and the source checksum, so a
// caller can pass whichever it has.
void KillSpawnedScriptsWithId(uint32_t id)
{
	ForEachScript(
	    [id](CScript* s)
	    { return s->IsSpawned() && (s->GetSpawnId() == id || s->GetUniqueId() == id || s->GetSourceChecksum() == id); },
	    Stop);
}

void KillSpawnedScriptsOnObject(const IScriptObject* object)
{
	if (object == nullptr)
		return;
	ForEachScript([object](CScript* s) { return s->IsSpawned() && s->RunsOnObject(object); }, Stop);
}

// Passing the calling script as except lets it stop the others on the object and carry on itself;
// null spares none.
void KillObjectScriptsWithName(const IScriptObject* object, uint32_t name, const CScript* except)
{
	if (object == nullptr)
		return;
	ForEachScript([&](CScript* s)
	              { return s != except && s->IsSpawned() && s->RunsOnObject(object) && s->RunsScript(name); },
	              Stop);
}

void KillObjectScriptsWithId(const IScriptObject* object, uint32_t spawnId, const CScript* except)
{
	if (object == nullptr)
		return;
	ForEachScript([&](CScript* s)
	              { return s != except && s->IsSpawned() && s->RunsOnObject(object) && s->GetSpawnId() == spawnId; },
	              Stop);
}

// Unlike the Kill functions, this also stops scripts that are not spawned. A name of 0 matches
// every script on the object.
void StopObjectScripts(const IScriptObject* object, uint32_t name)
{
	if (object == nullptr)
		return;
	ForEachScript([&](CScript* s) { return s->RunsOnObject(object) && (name == 0 || s->RunsScript(name)); }, Stop);
}

void StopObjectScriptsWithoutExit(const IScriptObject* object)
{
	if (object == nullptr)
		return;
	ForEachScript([object](CScript* s) { return s->RunsOnObject(object); },
	              [](CScript* s)
	              {
		              // Must come before Stop, whose ClearScript could otherwise run the on-exit
		              // scripts.
		              s->ClearOnExitScripts();
		              Stop(s);
	              });
}

void StopAllScripts()
{
	ForEachScript([](CScript*) { return true; }, Stop);
}

void DeleteSpawnedScripts()
{
	ForEachScript(
	    [](CScript* s)
	    { return s->IsSpawned() && (s->GetFlags() & CScript::kFlagSessionIndependent) == 0 && s->GetNesting() == 0; },
	    [](CScript* s) { s->ClearScript(); });
}

// A script that is not spawned is left alone. One inside its own Update is stopped instead of
// deleted, so a script can safely name itself here.
void DeleteSpawnedScript(CScript* script)
{
	if (script != nullptr && script->IsSpawned())
		DeleteScriptSafely(script);
}

// A script that has ended may still be needed for its event handlers, so it goes only when it has
// no handler table. Spawned scripts are left to the pass.
void DeleteUnusedScripts()
{
	ForEachScript(
	    [](CScript* s)
	    { return !s->IsSpawned() && !s->IsRunning() && s->GetEventHandlerTable() == nullptr && s->GetNesting() == 0; },
	    [](CScript* s) { delete s; });
}

// The same call pauses and resumes. It reaches the scripts in the list at that moment; one spawned
// later is not affected.
void PauseSpawnedScripts(bool pause)
{
	ForEachScript([](CScript* s) { return s->IsSpawned(); }, [pause](CScript* s) { s->SetPaused(pause); });
}

void UnpauseSpawnedScript(CScript* script)
{
	if (script != nullptr && script->IsSpawned())
		script->SetPaused(false);
}

void UnpauseSpawnedScriptsRunning(uint32_t name)
{
	ForEachScript([name](CScript* s) { return s->IsSpawned() && s->RunsScript(name); },
	              [](CScript* s) { s->SetPaused(false); });
}

// Visits every script in the list, spawned or not, and leaves it to each one to match the holder
// against its own waits.
void ClearWaitsOnHandlerInAllScripts(const void* holder)
{
	ForEachScript([](CScript*) { return true; }, [holder](CScript* s) { s->ClearWaitsOnHandler(holder); });
}

} // namespace Script
