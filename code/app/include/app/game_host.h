// What the game task and the guitar module call outside themselves: script
// integers, spawned scripts, event launches, the frame length, screen
// elements, controller devices, the pause of the game's sounds and the crowd-model cameras' placement. The entry's host
// goes to the script system, the object tracker and the frame timer; tests pass a recording host with a clock of their
// own. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace Obj
{
class CObjectSystem;
}

namespace Script
{
class CStruct;
}

namespace Sys
{
class CFrameTimer;
}

namespace SIO
{
class Device;
}

namespace App
{
struct Services;
}

namespace Game
{

class IGameHost
{
public:
	virtual ~IGameHost() = default;
	// The value of a script integer global; `fallback` when there is none.
	virtual int32_t GetScriptInteger(uint32_t name, int32_t fallback) = 0;
	// The global structure of that name; null when there is none.
	virtual const Script::CStruct* GetGlobalStructure(uint32_t name) = 0;
	// Runs a global script to its end; false when nothing ran.
	virtual bool RunScript(uint32_t name, Script::CStruct* params) = 0;
	// Spawns a script with a copy of `params` (may be null); its id, 0 when
	// nothing was spawned.
	virtual uint32_t SpawnScript(uint32_t name, const Script::CStruct* params) = 0;
	// Runs the spawned script once, at once (until its first wait).
	virtual void RunSpawnedScriptOnce(uint32_t id) = 0;
	// Resumes a paused spawned script; false when it no longer exists.
	virtual bool UnpauseSpawnedScript(uint32_t id) = 0;
	virtual void KillSpawnedScripts(uint32_t name) = 0;
	// Launches the event from "system" to "system" with `data`.
	virtual void LaunchEvent(uint32_t type, Script::CStruct* data) = 0;
	// The length of the frame that just ended, in milliseconds.
	virtual float GetFrameMilliseconds() = 0;
	virtual bool ScreenElementExists(uint32_t id) = 0;
	// Pauses the game's sounds (the guitar module's pause).
	virtual void PauseGameSounds() = 0;
	// Places the crowd-model cameras for this frame (the game task's update).
	virtual void UpdateCrowdModelCams() = 0;
	// Ends the process with `status` (the game cannot go on: its flow script cannot run).
	virtual void EndProcess(unsigned status) = 0;
};

// The crowd-model cameras' placement, made with the gameplay and reached by the program's host while it lives.
class ICrowdCameraPlacement
{
public:
	virtual ~ICrowdCameraPlacement() = default;
	virtual void UpdateCrowdModelCams() = 0;
};

// The program's host: the script system (its scripts run through the shell's
// scripts service), the tracker of the pass's object system, the entry's frame
// timer. The services are
// read at every call; they outlive the host.
class CProcessGameHost final : public IGameHost
{
public:
	// `objects` holds the pass's object system (null between passes), whose tracker takes the menu events and knows
	// the screen elements; `timer` measures the frames. Both outlive the host.
	CProcessGameHost(const App::Services& services, const std::unique_ptr<Obj::CObjectSystem>& objects,
	                 const Sys::CFrameTimer& timer);

	int32_t GetScriptInteger(uint32_t name, int32_t fallback) override;
	const Script::CStruct* GetGlobalStructure(uint32_t name) override;
	bool RunScript(uint32_t name, Script::CStruct* params) override;
	uint32_t SpawnScript(uint32_t name, const Script::CStruct* params) override;
	void RunSpawnedScriptOnce(uint32_t id) override;
	bool UnpauseSpawnedScript(uint32_t id) override;
	void KillSpawnedScripts(uint32_t name) override;
	void LaunchEvent(uint32_t type, Script::CStruct* data) override;
	float GetFrameMilliseconds() override;
	bool ScreenElementExists(uint32_t id) override;
	void PauseGameSounds() override;
	void UpdateCrowdModelCams() override;
	void EndProcess(unsigned status) override;

	// The gameplay's crowd cameras while the gameplay lives (the entry points it there); none before and after.
	ICrowdCameraPlacement* crowdCameras = nullptr;

private:
	const App::Services& m_services;
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
	const Sys::CFrameTimer& m_timer;
};

} // namespace Game
