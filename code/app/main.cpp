// Zub: the game program. This entry starts the platform library, the shell's
// managers and modules, the window and the graphics device, and runs the main
// loop; the loop ends the process through its normal exit when the window
// closes (or after the "--frames" count of passes).
#include <cstdio>
#include <memory>
#include <string>

#include "app/device.h"
#include "app/front_end.h"
#include "app/module.h"
#include "app/sys_config.h"
#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "app/window.h"
#include "core/timer.h"
#include "files/async_file_poll.h"
#include "files/file_api.h"
#include "host/video_sdl.h"
#include "wyt/wyt.h"

namespace
{

[[noreturn]] void Fail(const std::string& reason)
{
	std::fprintf(stderr, "Zub: %s\n", reason.c_str());
	Talvo::Win::ExitProcess(1);
}

} // namespace

int main(int argc, char** argv)
{
	// The host switches are not the game's: they are taken out before
	// anything reads the command line.
	App::HostSwitches switches;
	std::string error;
	if (!App::ParseHostSwitches(argc, argv, switches, error))
	{
		std::fprintf(stderr, "Zub: %s\n", error.c_str());
		return 2;
	}
	if (switches.headless)
		Host::UseOffscreenVideoDriver();
	Host::SetWindowClass(Sys::CPlatform::kWindowClass);

	Talvo::Win::SetVideoLimitsReader(&Host::ReadGlVideoLimits);
	const Talvo::Win::Error result = Talvo::Win::Init(Talvo::Win::ModeGame);
	if (result != Talvo::Win::ErrorNone)
	{
		Talvo::Win::ShowErrorMessage(result);
		Talvo::Win::TerminateProcess(0);
	}

	Sys::InitConfig(0, nullptr);
	Sys::InitLanguage();
	Sys::InitFrameTimer();
	if (!File::Init())
		Fail("the file system cannot be started");

	Tsk::Manager* tasks = Tsk::Manager::Create(true);
	Mdl::Manager* modules = Mdl::Manager::Create(true);
	if (tasks == nullptr || modules == nullptr)
		Fail("the task and module managers cannot be created");
	tasks->GetStack3().AddTask(modules->GetTask());

	Game::CThreadCallbackQueue* callbacks = Game::CThreadCallbackQueue::Create(true);
	Mdl::FrontEnd* frontEnd = Mdl::FrontEnd::Create(true);
	if (callbacks == nullptr || frontEnd == nullptr)
		Fail("the shell's modules cannot be created");
	File::CAsyncFilePoll* filePoll = File::CAsyncFilePoll::Create(true);
	if (filePoll == nullptr)
		Fail("the file-poll module cannot be created");
	// Start order: front end, file poll, thread-callback queue.
	modules->RegisterModule(frontEnd);
	modules->RegisterModule(filePoll);
	modules->RegisterModule(callbacks);
	modules->StartModule(frontEnd);
	modules->StartModule(filePoll);
	modules->StartModule(callbacks);

	App::WytConfigStore config;
	Host::SdlVideoOptions videoOptions;
	videoOptions.forceShaderModel2 = config.GetNumber(Sys::kKeyShaderModel2, 0) != 0;
	std::unique_ptr<Host::IVideoSystem> video = Host::CreateSdlVideoSystem(videoOptions, error);
	if (video == nullptr)
		Fail(error);

	Sys::CPlatform* platform = Sys::CPlatform::Create(true);
	if (platform == nullptr)
		Fail("the platform object cannot be created");
	char title[Talvo::Win::kTextBufferLength];
	Sys::DeviceSetup setup;
	setup.video = video.get();
	setup.config = &config;
	setup.title = Talvo::Win::GetTitle(title);
	setup.defaultWindowProc = &Talvo::Win::DefWindowProcA;
	if (!platform->InitializeEngine(setup, error))
		Fail(error);
	platform->SetIdleCallback(&Mdl::FrontEnd::IdleCallback);
	platform->GetWindow()->SetPassLimit(switches.frames);

	App::GetServices().device = platform;
	Sys::InstallPresentHook();

	// The loop ends the process itself; it returns only when a script of the
	// focus handling asked for an engine reset, which needs the restart loop
	// of the full entry.
	tasks->MainLoop();
	std::fprintf(stderr, "Zub: the engine reset needs the restart loop, which is not available in this build\n");
	Talvo::Win::ExitProcess(0);
}
