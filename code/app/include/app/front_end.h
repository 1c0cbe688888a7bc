// The front-end module: runs the front-end scripts each frame, keeps the
// game's pause switch and serves the engine's idle work. Main thread only.
#pragma once

#include <cstdint>

#include "app/module.h"
#include "app/shell_services.h"
#include "core/crc.h"
#include "core/singleton.h"
#include "core/task.h"

namespace Tsk
{
class Manager;
}

namespace Mdl
{

using Crc::literals::operator""_crc;

class FrontEnd : public Module, public Spt::Singleton<FrontEnd>
{
public:
	using Spt::Singleton<FrontEnd>::Create;
	using Spt::Singleton<FrontEnd>::Release;
	using Spt::Singleton<FrontEnd>::Instance;

	static constexpr int kTaskPriority = -2000;
	// Stack 1's skip mask while the game is paused: tasks marked with these
	// bits stop running.
	static constexpr uint32_t kPausedSkipMask = 0x0C;

	static constexpr uint32_t kCallbackScript = "script_callback_script"_crc;
	static constexpr uint32_t kAfterSpawnedScript = 0xEF54EC55;
	static constexpr uint32_t kEndOfFrameScript = 0x2CF7F9CF;

	// `taskManager` null: the module's task is not added when it starts
	// (said once). The services are read at every call; they outlive the module.
	FrontEnd(const App::Services& services, Tsk::Manager* taskManager);
	~FrontEnd() override;

	// Adds the per-frame task to the task manager's stack 1; removes it.
	void Start() override;
	void Stop() override;

	// The game's pause switch; nothing when the state does not change.
	void SetPaused(bool paused);
	bool IsPaused() const { return m_paused; }

	// One step of idle work; false when there was none, and false at once
	// when called from inside itself.
	bool IdleStep();
	bool IsIdleWorkPending();
	// Repeats the step while it reports progress.
	void FlushIdleWork();
	// The engine's idle callback: the instance's step, false without one.
	static bool IdleCallback();

	// Idle tuning values that scripts store; nothing reads them.
	void SetIdleParams(int count, float first, float second, float third);

	Tsk::BaseTask& GetTask() { return m_task; }
	const App::Services& GetServices() const { return m_services; }

private:
	void Update();
	Tsk::Manager* GetTaskManager() const;

	const App::Services& m_services;
	Tsk::Manager* m_taskManager;
	Tsk::Task<FrontEnd> m_task;
	bool m_paused = false;
	bool m_idleBusy = false;
	int m_idleCount = 0;
	float m_idleParams[3] = {};
};

// The game-paused flag that the process-wide front end's pause switch keeps;
// false while there is no front end.
bool IsGamePaused();

} // namespace Mdl
