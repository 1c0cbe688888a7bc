// The task manager: the engine's three task stacks and the frame loop.
//
// Stack 1 is the main stack (the input manager's task and the tasks of nearly
// every manager and module), stack 3 the system stack (the module manager's,
// the PC input-device manager's and the general object manager's tasks);
// stack 2 is kept but nothing is added to it. MainLoop runs one frame per
// pass on the main thread: device check, the draw half of the previous frame,
// stack 3, the per-frame linear buffer flip, stack 1, the build half of the
// next frame, the present, the per-frame script, the window messages and the
// handling of focus loss. Frame pacing comes only from the present.
#pragma once

#include <cstdint>

#include "app/shell_services.h"
#include "core/singleton.h"
#include "core/task.h"

namespace Tsk
{

class Manager : public Spt::Singleton<Manager>
{
public:
	// Script names the loop uses.
	static constexpr uint32_t kFrameScript = 0xA776F6A8;
	static constexpr uint32_t kFocusPauseSetting = 0x31BD7C36;
	static constexpr uint32_t kFocusHoldA = 0xB77117CF;
	static constexpr uint32_t kFocusHoldB = 0x225DE110;
	static constexpr uint32_t kFocusPauseAll = 0x2668C071;
	static constexpr uint32_t kFocusLostAllScript = 0xFD4DB2FC;
	static constexpr uint32_t kFocusLostPauseScript = 0x67952127;
	static constexpr uint32_t kMetricsPages = 0x285F8558;
	static constexpr uint32_t kMetricsPage = 0x244620B9;

	static constexpr int kMetricsPageMode = 3;
	static constexpr int kMetricsLines = 16;
	static constexpr int kMetricsLineLength = 119;
	// How long the exit waits for the file thread to finish the requests it
	// started.
	static constexpr uint32_t kExitFileWaitMs = 5000;
	static constexpr uint32_t kExitSleepMs = 120;

	// How one pass ended.
	enum class PassEnd
	{
		Continue,
		Leave,  // the quit flag was set after the exit check (by a script of the focus handling)
		Exited, // the exit was called; it returns only in tests
	};

	// The services are read at every call, so implementations installed
	// later are used; they outlive the manager.
	explicit Manager(const App::Services& services);
	~Manager();

	// Counted singleton, made over `services` when `create` makes it. The
	// entry hands its stack 1 to the modules and the save system that start
	// tasks of their own.
	static Manager* Create(bool create, const App::Services& services);
	static bool Release();

	// Runs passes until one ends the loop. The quit flag is saved on entry,
	// cleared, and restored on return.
	PassEnd MainLoop();
	// One pass of the loop.
	PassEnd RunPass();

	void Quit() { m_quit = 1; }
	bool IsQuitSet() const { return m_quit != 0; }
	// The next n passes run their stacks with the profile flag set.
	void SetProfileFrames(int frames);
	int GetProfileFrames() const { return m_profileFrames; }
	int GetProfileFlag() const { return m_profileFlag; }

	Stack& GetStack1() { return m_stack1; }
	Stack& GetStack2() { return m_stack2; }
	Stack& GetStack3() { return m_stack3; }

	const App::Services& GetServices() const { return m_services; }

private:
	void ExitProcess();
	void HandleFocus();
	void ShowMetricsPage();

	const App::Services& m_services;
	uint8_t m_quit = 0;
	Stack m_stack1;
	Stack m_stack2;
	Stack m_stack3;
	int m_profileFrames = 0;
	int m_profileFlag = 0;
};

// Adds a module's task to the main stack (stack 1) of `manager`. Without a task manager the module `what` cannot
// start: nothing is added and that is said once.
void AddToMainStack(Manager* manager, BaseTask& task, const char* what);

} // namespace Tsk
