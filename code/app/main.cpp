// Zub: the game program. The entry starts the platform library and hands the
// rest to the program entry's steps (app/entry.h): the start-up, then the
// restart loop whose passes build the engine, run the main loop and tear it
// down again. The main loop ends the process itself when the window closes
// (or after the "--frames" count of passes).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/entry.h"
#include "app/platform_log.h"
#include "app/video_limits.h"
#include "app/window.h"
#include "core/log.h"
#include "host/video_sdl.h"
#include "wyt/wyt.h"

namespace
{

// A switch of the program that the game never sees: the boot report lists the
// skipped steps and the unbound script functions on stderr too.
constexpr const char* kListMissingSwitch = "--list-missing";

[[noreturn]] void Fail(const std::string& reason)
{
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", reason.c_str());
	App::StopPlatformLog();
	Talvo::Win::ExitProcess(1);
}

} // namespace

int main(int argc, char** argv)
{
	bool listMissing = false;
	std::vector<const char*> arguments;
	for (int i = 0; i < argc; ++i)
	{
		if (i > 0 && argv[i] != nullptr && std::strcmp(argv[i], kListMissingSwitch) == 0)
			listMissing = true;
		else
			arguments.push_back(argv[i]);
	}

	// The host switches are not the game's: they are taken out before
	// anything reads the command line.
	App::HostSwitches switches;
	std::string error;
	if (!App::ParseHostSwitches(static_cast<int>(arguments.size()), arguments.data(), switches, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", error.c_str());
		return 2;
	}
	if (switches.headless)
		Host::UseOffscreenVideoDriver();
	Host::SetWindowClass(Sys::CPlatform::kWindowClass);

	Talvo::Win::SetVideoLimitsReader(&App::ReadPlatformVideoLimits);
	const Talvo::Win::Error result = Talvo::Win::Init(Talvo::Win::ModeGame);
	if (result != Talvo::Win::ErrorNone)
	{
		// The box tells the player; the status tells whoever started the
		// program that it did not run.
		char message[Talvo::Win::kTextBufferLength];
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "the platform library could not start (error %d): %s",
		          static_cast<int>(result), Talvo::Win::GetErrorMessage(result, message));
		Talvo::Win::ShowErrorMessage(result);
		Talvo::Win::TerminateProcess(1);
	}
	// From here on every engine message goes to the platform's log file too.
	App::StartPlatformLog();

	App::WytConfigStore config;
	Host::SdlVideoOptions videoOptions;
	videoOptions.forceShaderModel2 = config.GetNumber(Sys::kKeyShaderModel2, 0) != 0;
	std::unique_ptr<Host::IVideoSystem> video = Host::CreateSdlVideoSystem(videoOptions, error);
	if (video == nullptr)
		Fail(error);

	char title[Talvo::Win::kTextBufferLength];
	App::EntryEnvironment environment;
	environment.video = video.get();
	environment.config = &config;
	environment.title = Talvo::Win::GetTitle(title);
	environment.defaultWindowProc = &Talvo::Win::DefWindowProcA;
	environment.frameLimit = switches.frames;
	environment.commandLine = switches.commandLine;
	environment.listMissing = listMissing;

	App::CEntry entry(environment);
	if (!entry.RunStartUp())
		Fail("start-up step " + entry.GetError());
	// The loop does not come back: the main loop ends the process.
	if (!entry.RunPasses())
		Fail("start-up step " + entry.GetError());
	App::StopPlatformLog();
	Talvo::Win::ExitProcess(0);
}
