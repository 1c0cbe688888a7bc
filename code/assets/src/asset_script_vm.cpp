// The script VM as asset and package loading use it: spawned scripts and handler waits.
#include "assets/asset_services.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "gel/scripting/vm/wait_state.h"

namespace Ass
{

namespace
{

class CScriptVmAssets final : public IScriptAssets
{
public:
	void KillSpawnedScriptsWithId(uint32_t id) override { Script::KillSpawnedScriptsWithId(id); }

	bool SpawnScript(uint32_t name, const Script::CStruct* params) override
	{
		return Script::SpawnScript(name, params) != nullptr;
	}

	bool WaitUntil(Script::CScript* script, const SWaitCondition& condition) override
	{
		if (script == nullptr || condition.done == nullptr)
			return false;
		// The script takes the handler over and deletes it when the wait ends.
		script->SetWaitHandler(Script::EWaitKind::Handler,
		                       new Script::CStaticFuncWaitHandler<SWaitCondition>(&Holds, condition), nullptr);
		return true;
	}

private:
	static bool Holds(SWaitCondition condition) { return condition.done(condition.owner, condition.key); }
};

} // namespace

IScriptAssets& ScriptVmAssets()
{
	static CScriptVmAssets* assets = new CScriptVmAssets();
	return *assets;
}

} // namespace Ass
