// Spawned scripts: scripts that the per-frame pass keeps updating until they end, and every way of finding,
// pausing, stopping and deleting scripts in the process-wide script list.
//
// Stopping a spawned script does not delete it: the next pass runs its callback script and deletes it. A script
// whose Update is running is never deleted under it: the single-script delete and the unused-script sweep pass it
// over (the pass deletes a stopped spawned script later).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gel/scripting/vm/script.h"

namespace Script
{

class CStruct;
class IScriptObject;

struct SSpawnOptions
{
	uint32_t callback = 0; // script run when the spawned script ends; 0 = none
	const CStruct* callbackParams = nullptr;
	int32_t triggerNode = 0;
	uint32_t spawnId = 0;
	bool network = false;      // also spawn it at the peers (message 75) when in a network game
	bool networkValue = false; // carried by message 75
	bool sessionIndependent = false;
	bool updateWithObject = false;
	ERunSource source = ERunSource::Local;
};

// A new spawned script running `name`, or null: a script function is called at once instead (with a temporary
// script) and gives null; in network mode anything but a network-callable script is refused. A name that is no
// script gives a stopped script, which the next pass deletes.
CScript* SpawnScript(uint32_t name, const CStruct* params, const SSpawnOptions& options = {});
CScript* SpawnScript(uint32_t name, const CStruct* params, uint32_t callback, const CStruct* callbackParams,
                     int32_t triggerNode, uint32_t spawnId, bool network, bool networkValue, bool sessionIndependent,
                     bool updateWithObject);
CScript* SpawnScriptByName(const char* name, const CStruct* params, const SSpawnOptions& options = {});

// The per-frame pass: clears the one-per-pass flag, updates every spawned script that was in the list when the pass
// reached it (scripts spawned during the pass wait for the next one), runs the callbacks of the scripts that ended
// and deletes them.
void UpdateSpawnedScripts();

// ---- List queries
int GetNumScripts();
// The script after `previous` in the list (newest first), or the first for null.
CScript* GetNextScript(const CScript* previous);
CScript* FindScriptById(uint32_t uniqueId);
CScript* FindSpawnedScriptWithId(uint32_t spawnId);
int CountSpawnedScripts();
// The name resolves to a script symbol.
bool ScriptExists(uint32_t name);
// The spawn id of a spawned script, else 0.
uint32_t GetSpawnId(const CScript* script);
// "CURRENTLY EXECUTING SCRIPT:" and the current script's name, or " NONE".
void DumpScriptInfo(char* out, size_t space);

// ---- Stopping and deleting (each stopped script also loses its event handlers)
void KillSpawnedScriptsWithName(uint32_t name);
// Matches the spawn id, the unique id or the source-file checksum.
void KillSpawnedScriptsWithId(uint32_t id);
void KillSpawnedScriptsOnObject(const IScriptObject* object);
void KillObjectScriptsWithName(const IScriptObject* object, uint32_t name, const CScript* except);
void KillObjectScriptsWithId(const IScriptObject* object, uint32_t spawnId, const CScript* except);
// Every script with a level on the object; with a name, those that run it at some level.
void StopObjectScripts(const IScriptObject* object, uint32_t name = 0);
void StopObjectScriptsWithoutExit(const IScriptObject* object);
void StopAllScripts();
// Stops every spawned script that is not session-independent and not inside its own Update.
void DeleteSpawnedScripts();
// Destroys and deletes the spawned script; one inside its own Update is only stopped (the pass deletes it).
void DeleteSpawnedScript(CScript* script);
// Deletes scripts that are not spawned, run nothing, have no event-handler table and are not being updated.
void DeleteUnusedScripts();
void PauseSpawnedScripts(bool pause = true);
void UnpauseSpawnedScript(CScript* script);
void UnpauseSpawnedScriptsRunning(uint32_t name);
void ClearWaitsOnHandlerInAllScripts(const void* holder);

} // namespace Script
