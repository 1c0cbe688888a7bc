/*
 * Lets the shell run scripts by name and drive the spawned ones.
 */
#include "app/shell_scripts.h"

#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Script
{

// The shell asks whether anything ran, not what the script answered.
bool CShellScripts::RunScript(uint32_t name, CStruct* params)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	// A missing name, or a symbol of another type, answers false and runs nothing.
	if (entry == nullptr ||
	    (entry->GetType() != ESymbolType::Script && entry->GetType() != ESymbolType::ScriptFunction))
		return false;
	Script::RunScript(name, params, nullptr);
	return true;
}

// The Script:: qualifier picks the free function; without it the method would call itself.
void CShellScripts::UpdateSpawnedScripts() { Script::UpdateSpawnedScripts(); }

void CShellScripts::PauseSpawnedScripts(bool pause) { Script::PauseSpawnedScripts(pause); }

CStruct* CShellScripts::GetCallerParams(CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

} // namespace Script
