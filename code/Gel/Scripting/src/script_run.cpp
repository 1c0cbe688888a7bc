/*
 * Lets the shell start a script by name and read a script's parameters, and answers requests about
 * spawned scripts with a message printed once per object.
 */
#include "gel/scripting/script_run.h"

#include <cstdio>

#include "gel/scripting/script.h"
#include "gel/scripting/symbol_lookup.h"

namespace Script
{

// The shell asks whether anything ran, not what the script answered.
bool CShellScripts::RunScript(uint32_t name, CStruct* params)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr ||
	    (entry->GetType() != ESymbolType::Script && entry->GetType() != ESymbolType::ScriptFunction))
		return false;
	// The qualified name is needed: a plain RunScript would find this member.
	Script::RunScript(name, params, nullptr);
	return true;
}

void CShellScripts::UpdateSpawnedScripts()
{
	if (!m_saidSpawned)
		std::fprintf(stderr, "Script: spawned scripts: not available\n");
	m_saidSpawned = true;
}

void CShellScripts::PauseSpawnedScripts(bool) { UpdateSpawnedScripts(); }

CStruct* CShellScripts::GetCallerParams(CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

} // namespace Script
