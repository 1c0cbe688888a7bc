// The script functions of the save system's temporary pools.
#include "files/mc_pools.h"
#include "gel/scripting/function_registry.h"

namespace Mc
{

namespace
{

bool PushTemporaryMemCardPools(Script::CStruct*, Script::CScript*)
{
	// The script gets true whatever happens to the pools.
	PushTemporaryPools(0, 0);
	return true;
}

bool PopTemporaryMemCardPools(Script::CStruct*, Script::CScript*)
{
	PopTemporaryPools(0);
	return true;
}

// The switch's own result reaches the script, which can branch on it. Without the Script prefix
// the wrapper would hide the function it calls.
bool ScriptSwitchToTempPoolsIfTheyExist(Script::CStruct*, Script::CScript*) { return SwitchToTempPoolsIfTheyExist(); }

bool ScriptSwitchToRegularPools(Script::CStruct*, Script::CScript*) { return SwitchToRegularPools(); }

constexpr Script::SFunctionRow kRows[] = {
    {"PushTemporaryMemCardPools", PushTemporaryMemCardPools},
    {"PopTemporaryMemCardPools", PopTemporaryMemCardPools},
    {"SwitchToTempPoolsIfTheyExist", ScriptSwitchToTempPoolsIfTheyExist},
    {"SwitchToRegularPools", ScriptSwitchToRegularPools},
};

} // namespace

// The span views kRows, which has static storage, so callers may keep it for the whole run.
std::span<const Script::SFunctionRow> SaveScriptFunctionRows() { return kRows; }

bool AddSaveScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace Mc
