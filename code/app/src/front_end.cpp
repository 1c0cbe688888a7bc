/*
 * Runs the frame's sound, script and screen-element updates as one task, carries a pause to the
 * services it touches, and works off queued parser and node commands in small steps. Start() puts
 * the task on the main stack; Stop() or destruction takes it off. IdleStep() does one piece of
 * queued work, reached through the static IdleCallback() or repeated by FlushIdleWork().
 */
#include "app/front_end.h"

#include "app/task_manager.h"
#include "core/mem_manager.h"

namespace Mdl
{

FrontEnd::FrontEnd(const App::Services& services, Tsk::Manager* taskManager)
    : m_services(services), m_taskManager(taskManager), m_task(&FrontEnd::Update, *this, kTaskPriority)
{
}

FrontEnd::~FrontEnd() { m_task.Remove(); }

Tsk::Manager* FrontEnd::GetTaskManager() const { return m_taskManager; }

void FrontEnd::Start() { Tsk::AddToMainStack(GetTaskManager(), m_task, "the front end is not started"); }

void FrontEnd::Stop() { m_task.Remove(); }

// The order matters to scripts: the after-spawned script follows the spawned ones, and the
// end-of-frame script runs once the screen elements are updated.
void FrontEnd::Update()
{
	const Mem::ScopedContext bottomUp;
	m_services.sound->Update();
	m_services.scripts->RunScript(kCallbackScript, nullptr);
	m_services.scripts->UpdateSpawnedScripts();
	m_services.scripts->RunScript(kAfterSpawnedScript, nullptr);
	m_services.world->UpdateScreenElements();
	m_services.scripts->RunScript(kEndOfFrameScript, nullptr);
}

// Resuming does not resume the game's sounds: scripts do that.
void FrontEnd::SetPaused(bool paused)
{
	// Repeating the current state does nothing, so the services see each change once.
	if (paused == m_paused)
		return;
	if (paused)
	{
		m_services.sound->PauseGameSounds();
		m_services.input->PauseActuators();
	}
	else
	{
		m_services.input->ResumeActuators();
	}
	m_services.scripts->PauseSpawnedScripts(paused);
	m_services.world->PauseObjects(paused);
	m_services.clock->PauseGameClock(paused);
	m_services.world->PauseScreenElements(paused);
	m_services.state->gamePaused = paused;
	m_paused = paused;
	if (Tsk::Manager* manager = GetTaskManager())
		manager->GetStack1().SetMask(paused ? kPausedSkipMask : 0);
}

bool FrontEnd::IdleStep()
{
	// A step that leads back here gets false instead of starting a second step inside the first.
	if (m_idleBusy)
		return false;
	m_idleBusy = true;
	bool result = false;
	// Node commands wait while the parser is busy.
	if (m_services.idle->IsParserBusy())
		result = m_services.idle->ProcessParser();
	else if (m_services.idle->AreNodeCommandsPending())
		result = m_services.idle->ProcessNextNodeCommand();
	m_idleBusy = false;
	return result;
}

bool FrontEnd::IsIdleWorkPending()
{
	return m_services.idle->IsParserBusy() || m_services.idle->AreNodeCommandsPending();
}

void FrontEnd::FlushIdleWork()
{
	if (!IsIdleWorkPending())
		return;
	while (!m_idleBusy && IdleStep())
	{
	}
}

bool FrontEnd::IdleCallback()
{
	FrontEnd* frontEnd = Instance();
	return frontEnd != nullptr && frontEnd->IdleStep();
}

void FrontEnd::SetIdleParams(int count, float first, float second, float third)
{
	m_idleCount = count;
	m_idleParams[0] = first;
	m_idleParams[1] = second;
	m_idleParams[2] = third;
}

bool IsGamePaused()
{
	const FrontEnd* frontEnd = FrontEnd::Instance();
	return frontEnd != nullptr && frontEnd->GetServices().state->gamePaused;
}

} // namespace Mdl
