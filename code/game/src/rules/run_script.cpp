/*
 * Starts a script by name and runs its first Update inside the call, before control returns to the
 * caller.
 */
#include "game/rules/run_script.h"

#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace CFuncs
{

bool RunScriptNow(uint32_t name, const Script::CStruct* params)
{
	// Takes the place of null params, so SpawnScript gets a structure either way.
	Script::CStruct empty;
	Script::CScript* script = Script::SpawnScript(name, params != nullptr ? params : &empty);
	if (script == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "RunScriptNow: no script %08X", name);
		return false;
	}
	script->Update();
	return true;
}

} // namespace CFuncs
