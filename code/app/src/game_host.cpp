#include "app/game_host.h"

#include "app/shell_services.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object_tracker.h"

namespace Game
{

using namespace Crc::literals;

namespace
{

class CProcessGameHost final : public IGameHost
{
public:
	int32_t GetScriptInteger(uint32_t name, int32_t fallback) override { return App::GetScriptInteger(name, fallback); }

	const Script::CStruct* GetGlobalStructure(uint32_t name) override { return Script::GetStructure(name); }

	bool RunScript(uint32_t name, Script::CStruct* params) override
	{
		return App::GetServices().scripts->RunScript(name, params);
	}

	uint32_t SpawnScript(uint32_t name, const Script::CStruct* params) override
	{
		Script::CScript* script = Script::SpawnScript(name, params);
		return script != nullptr ? script->GetUniqueId() : 0;
	}

	void RunSpawnedScriptOnce(uint32_t id) override
	{
		if (Script::CScript* script = Script::FindScriptById(id))
			script->Update();
	}

	bool UnpauseSpawnedScript(uint32_t id) override
	{
		Script::CScript* script = Script::FindScriptById(id);
		if (script == nullptr)
			return false;
		Script::UnpauseSpawnedScript(script);
		return true;
	}

	void KillSpawnedScripts(uint32_t name) override { Script::KillSpawnedScriptsWithName(name); }

	void LaunchEvent(uint32_t type, Script::CStruct* data) override
	{
		constexpr uint32_t kSystem = "system"_crc;
		if (Obj::CTracker* tracker = Obj::CTracker::Instance())
			tracker->LaunchEvent(type, kSystem, kSystem, data, false, -1.0f);
		else
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "object tracker",
			                     "menu events are dropped");
	}

	float GetFrameMilliseconds() override { return Sys::GetFrameLength() * 1000.0f; }

	bool ScreenElementExists(uint32_t) override
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "screen elements", "controller check");
		return false;
	}
};

} // namespace

IGameHost& GetGameHost()
{
	static CProcessGameHost host;
	return host;
}

} // namespace Game
