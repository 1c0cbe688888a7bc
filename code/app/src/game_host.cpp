/*
 * Carries the game task's requests out to the process: script calls, spawned scripts, tracker
 * events, sounds, frame time and object lookups. Most methods forward to a service or to the
 * script system. Spawned scripts are handed out as ids and looked up again on each use, so a
 * caller holds no pointer to a script that may have ended.
 */
#include "app/game_host.h"

#include "app/shell_services.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "frontend/screen_element.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"

namespace Game
{

using namespace Crc::literals;

// The object system is held by reference to its owning pointer, so the methods see it appear or go
// away later and test it for null at each use.
CProcessGameHost::CProcessGameHost(const App::Services& services, const std::unique_ptr<Obj::CObjectSystem>& objects,
                                   const Sys::CFrameTimer& timer)
    : m_services(services), m_objects(objects), m_timer(timer)
{
}

int32_t CProcessGameHost::GetScriptInteger(uint32_t name, int32_t fallback)
{
	return App::GetScriptInteger(name, fallback);
}

const Script::CStruct* CProcessGameHost::GetGlobalStructure(uint32_t name) { return Script::GetStructure(name); }

bool CProcessGameHost::RunScript(uint32_t name, Script::CStruct* params)
{
	return m_services.scripts->RunScript(name, params);
}

void CProcessGameHost::EndProcess(unsigned status) { m_services.platform->ExitProcess(status); }

uint32_t CProcessGameHost::SpawnScript(uint32_t name, const Script::CStruct* params)
{
	Script::CScript* script = Script::SpawnScript(name, params);
	// 0 tells the caller that no script was started.
	return script != nullptr ? script->GetUniqueId() : 0;
}

void CProcessGameHost::RunSpawnedScriptOnce(uint32_t id)
{
	if (Script::CScript* script = Script::FindScriptById(id))
		script->Update();
}

// False means that the id no longer finds a script, which CGame takes as the end of its wait for
// input.
bool CProcessGameHost::UnpauseSpawnedScript(uint32_t id)
{
	Script::CScript* script = Script::FindScriptById(id);
	if (script == nullptr)
		return false;
	Script::UnpauseSpawnedScript(script);
	return true;
}

void CProcessGameHost::KillSpawnedScripts(uint32_t name) { Script::KillSpawnedScriptsWithName(name); }

void CProcessGameHost::LaunchEvent(uint32_t type, Script::CStruct* data)
{
	constexpr uint32_t kSystem = "system"_crc;
	if (Obj::CTracker* tracker = m_objects != nullptr ? m_objects->Tracker() : nullptr)
		tracker->LaunchEvent(type, kSystem, kSystem, data, false, -1.0f);
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "object tracker",
		                     "menu events are dropped");
}

// The timer gives seconds: 0.016 becomes 16.
float CProcessGameHost::GetFrameMilliseconds() { return m_timer.GetFrameLength() * 1000.0f; }

// Screen elements are registered with the pass's tracker by the screen-element manager.
bool CProcessGameHost::ScreenElementExists(uint32_t id)
{
	const Obj::CObject* object = m_objects != nullptr ? m_objects->FindObject(id) : nullptr;
	// An id that belongs to another kind of object counts as missing, as does one that finds
	// nothing.
	return dynamic_cast<const Front::CScreenElement*>(object) != nullptr;
}

void CProcessGameHost::PauseGameSounds() { m_services.sound->PauseGameSounds(); }

void CProcessGameHost::UpdateCrowdModelCams()
{
	// The cameras are optional; without them the call does nothing.
	if (crowdCameras != nullptr)
		crowdCameras->UpdateCrowdModelCams();
}

} // namespace Game
