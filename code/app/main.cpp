// Zub: the game program. The entry starts the platform library and hands the
// rest to the program entry's steps (app/entry.h): the start-up, then the
// restart loop whose passes build the engine, run the main loop and tear it
// down again. The main loop ends the process itself when the window closes
// (or after the "--frames" count of passes).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/device.h"
#include "app/entry.h"
#include "app/frame_captures.h"
#include "app/headless_run.h"
#include "app/pc_input.h"
#include "app/platform_log.h"
#include "app/song_session.h"
#include "app/video_limits.h"
#include "app/viewer_switch.h"
#include "app/window.h"
#include "core/log.h"
#include "core/mem_report.h"
#include "core/mem_static_init.h"
#include "core/timer.h"
#include "host/audio_device.h"
#include "host/input_sdl.h"
#include "host/process.h"
#include "host/video_sdl.h"
#include "wyt/wyt.h"

namespace
{

// The process ends by exit() without releasing the entry's objects: a driver warm-up still running on the device's
// thread would have the driver torn down under it, so it is waited for.
[[noreturn]] void EndProcess(unsigned exitCode)
{
	Host::FinishDriverWarmUps();
	App::StopPlatformLog();
	Talvo::Win::ExitProcess(exitCode);
}

[[noreturn]] void Fail(const std::string& reason)
{
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", reason.c_str());
	EndProcess(1);
}

// The platform library's start-up errors by the names of its enumeration: a
// number alone reads like success for error 0 (another game is running).
const char* PlatformErrorName(Talvo::Win::Error error)
{
	switch (error)
	{
	case Talvo::Win::ErrorOneInstance:
		return "ErrorOneInstance";
	case Talvo::Win::ErrorWinVersion:
		return "ErrorWinVersion";
	case Talvo::Win::ErrorFileSystem:
		return "ErrorFileSystem";
	case Talvo::Win::ErrorDriveFreeSpace:
		return "ErrorDriveFreeSpace";
	case Talvo::Win::ErrorRegistry:
		return "ErrorRegistry";
	case Talvo::Win::ErrorVirtualMemory:
		return "ErrorVirtualMemory";
	case Talvo::Win::ErrorRemoteDesktop:
		return "ErrorRemoteDesktop";
	case Talvo::Win::ErrorGameExplorerAccess:
		return "ErrorGameExplorerAccess";
	case Talvo::Win::ErrorInstall:
		return "ErrorInstall";
	case Talvo::Win::ErrorVideoHardware:
		return "ErrorVideoHardware";
	case Talvo::Win::ErrorVideoResolution:
		return "ErrorVideoResolution";
	case Talvo::Win::ErrorNone:
		return "ErrorNone";
	}
	return "(unknown error)";
}

} // namespace

int main(int argc, char** argv)
{
	// The memory manager and its fixed heaps exist before anything else runs
	// (a static object of the core library normally made them already).
	Mem::StaticInit();
	// The host switches are not the game's: they are taken out before
	// anything reads the command line.
	App::HostSwitches switches;
	std::string error;
	if (!App::ParseHostSwitches(argc, argv, switches, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", error.c_str());
		return 2;
	}
	if (switches.help)
	{
		std::fputs(App::HostSwitchUsage(), stdout);
		return 0;
	}
	// A recording is read and checked before anything starts: a bad one
	// stops the program with the reason.
	std::vector<uint8_t> replay;
	if (!switches.replay.empty() && !App::ReadReplayFile(switches.replay, replay, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", error.c_str());
		return 1;
	}
	// The model viewer's model or scene is looked up in the packages before anything starts: a name that is none
	// stops the program with the reason.
	App::SViewerSwitch viewer;
	if (!switches.viewer.empty())
	{
		const std::string folder = Host::ExecutableFolder();
		if (!App::FindViewerAsset(folder + "/data/pak", switches.viewer, viewer, error))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", error.c_str());
			return 2;
		}
	}
	// The picture tests' and benchmarks' hook: pictures of chosen frames, then the end of the run
	// (app/frame_captures.h). Not a player's switch: it is read from the environment.
	std::unique_ptr<App::CFrameCaptures> captures;
	if (const char* shotList = std::getenv("ZUB_CAPTURE_FRAMES"); shotList != nullptr)
	{
		std::vector<App::SFrameShot> shots;
		if (!App::ParseFrameShots(shotList, shots, error))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "ZUB_CAPTURE_FRAMES: %s", error.c_str());
			return 2;
		}
		const char* ahead = std::getenv("ZUB_CAPTURE_DRAW_AHEAD");
		const long drawAhead = ahead != nullptr ? std::strtol(ahead, nullptr, 10) : 0;
		// The pictures are the same however fast the machine runs the frames: each frame is 1/60 s long.
		Sys::FrameTimer().SetFixedFrameLength(1.0 / 60.0);
		captures = std::make_unique<App::CFrameCaptures>(std::move(shots),
		                                                 static_cast<uint32_t>(std::clamp(drawAhead, 0L, 100000L)));
	}
	// A song played alone from a recording plays the same however fast the machine runs its frames: its clock follows
	// the recording, and each frame is 1/60 s long as in a capture run, so that what moves on the frame timer (the
	// guitarist's steps, the animations, the physics, fades and timed waits) lands on the same frames on a busy
	// machine as on an idle one. A match's side keeps the machine's clock: its launch and its transport run on the
	// time its two machines share.
	else if (!switches.replay.empty() && switches.netRole == 0)
		Sys::FrameTimer().SetFixedFrameLength(1.0 / 60.0);
	// The allocation test's hook: "FIRST,COUNT" adds up the heap allocations of COUNT build halves from the FIRST
	// and logs the sum. Not a player's switch either.
	uint64_t countFirst = 0;
	uint64_t countCount = 0;
	if (const char* window = std::getenv("ZUB_COUNT_BUILD_ALLOCATIONS"); window != nullptr)
	{
		unsigned long long first = 0;
		unsigned long long count = 0;
		if (std::sscanf(window, "%llu,%llu", &first, &count) != 2 || first == 0 || count == 0)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "ZUB_COUNT_BUILD_ALLOCATIONS: \"%s\" is not FIRST,COUNT (both from 1)", window);
			return 2;
		}
		countFirst = first;
		countCount = count;
	}
	// A headless run that takes no picture is seen by no one: its frames are built, judged and presented without
	// being drawn, except the first ZUB_DRAW_FRAMES ("all": every one) for the checks that need them drawn.
	std::unique_ptr<App::CHeadlessDrawing> headlessDrawing;
	if (switches.headless && captures == nullptr)
	{
		uint64_t drawnFrames = 0;
		if (const char* drawn = std::getenv("ZUB_DRAW_FRAMES");
		    drawn != nullptr && !App::ParseDrawnFrames(drawn, drawnFrames, error))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "ZUB_DRAW_FRAMES: %s", error.c_str());
			return 2;
		}
		// A run that counts the build half's allocations needs its builds whole.
		headlessDrawing = std::make_unique<App::CHeadlessDrawing>(drawnFrames, countCount != 0);
	}
	App::HeadlessRun headless;
	if (switches.headless && !App::PrepareHeadlessRun(headless, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", error.c_str());
		return 1;
	}
	Host::SetWindowClass(Sys::CPlatform::kWindowClass);
	// Without a window system SDL falls back on its offscreen driver: the game
	// would run unseen, as fast as it can, until it is killed. Nothing is
	// started yet, so the platform library shows no box for it either.
	if (!switches.headless && !Host::StartDisplayVideo(error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "no display: run with --headless, or set DISPLAY/WAYLAND_DISPLAY");
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "%s", error.c_str());
		return 1;
	}

	Talvo::Win::SetVideoLimitsReader(&App::ReadPlatformVideoLimits);
	const Talvo::Win::Error result = Talvo::Win::Init(Talvo::Win::ModeGame);
	if (result != Talvo::Win::ErrorNone)
	{
		// The box tells the player; the status tells whoever started the
		// program that it did not run.
		char message[Talvo::Win::kTextBufferLength];
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "the platform library could not start (error %d %s): %s", static_cast<int>(result),
		          PlatformErrorName(result), Talvo::Win::GetErrorMessage(result, message));
		Talvo::Win::ShowErrorMessage(result);
		Talvo::Win::TerminateProcess(1);
	}
	// Every run appends to the same log file: a dated line marks where this
	// one begins. From here on every engine message goes to that file too.
	Talvo::LogTime();
	Talvo::Log(" ======== Zub starts ========\n");
	App::StartPlatformLog();

	char folder[Talvo::Win::kTextBufferLength];
	// Memory and text dumps go to "dumps" in the player's data folder, never beside the program.
	// Screenshots go to "screenshots" there: one folder holds all a run writes for its player to look at.
	std::string screenShotFolder;
	const std::string userData = Talvo::Win::GetPathUserVisible(folder);
	if (!userData.empty())
	{
		Mem::SetDumpFolder(userData + "/dumps");
		screenShotFolder = userData + "/screenshots";
	}
	if (switches.headless && !App::SeedHeadlessSettings(headless, Talvo::Win::GetPathUserNonVisible(folder), error))
		Fail(error);

	App::WytConfigStore config;
	Host::SdlVideoOptions videoOptions;
	videoOptions.forceShaderModel2 = config.GetNumber(Sys::kKeyShaderModel2, 0) != 0;
	std::unique_ptr<Host::IVideoSystem> video = Host::CreateSdlVideoSystem(videoOptions, error);
	if (video == nullptr)
		Fail(error);

	// Sound plays through SDL2 in a window; a headless run mixes on the
	// no-sound output, whose clock the frames move on.
	std::unique_ptr<Host::IAudioDevice> audio =
	    switches.headless ? std::make_unique<Host::CNullAudioDevice>(Host::CNullAudioDevice::Settings{.driverCount = 1})
	                      : Host::CreateSdlAudioDevice();

	char title[Talvo::Win::kTextBufferLength];
	App::EntryEnvironment environment;
	environment.video = video.get();
	environment.config = &config;
	environment.title = Talvo::Win::GetTitle(title);
	environment.defaultWindowProc = &Talvo::Win::DefWindowProcA;
	environment.frameLimit = switches.frames;
	environment.commandLine = switches.commandLine;
	environment.listMissing = switches.listMissing;
	environment.screenShotFolder = screenShotFolder;
	environment.dumpUserFolder = userData;
	environment.audioDevice = audio.get();
	// The song session's results go to stdout; with a recording the program
	// ends after them.
	App::CSongSession songSession(std::move(replay), stdout);
	songSession.SetNetRole(switches.netRole);
	// The match tests' hook that makes this side's song load slower; not a player's switch either.
	if (const char* delay = std::getenv("ZUB_LOAD_DELAY_MS"); delay != nullptr)
	{
		char* end = nullptr;
		const long ms = std::strtol(delay, &end, 10);
		if (end == delay || *end != '\0' || ms < 0 || ms > 60000)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "ZUB_LOAD_DELAY_MS: \"%s\" is no number of milliseconds from 0 to 60000", delay);
			return 2;
		}
		songSession.SetLoadDelay(static_cast<int32_t>(ms));
	}
	environment.songSession = &songSession;
	environment.netRole = switches.netRole;
	environment.netPort = switches.netPort;
	environment.online = switches.online;
	environment.viewer = switches.viewer.empty() ? nullptr : &viewer;
	environment.frameCaptures = captures.get();
	// The picture tests' hook for the venue's outdoor variant; not a player's switch either.
	if (const char* outdoor = std::getenv("ZUB_OUTDOOR_VENUE"); outdoor != nullptr)
		environment.outdoorVenue = std::string(outdoor) == "1";
	if (const char* play = std::getenv("ZUB_PLAY_FROM_TITLE");
	    play != nullptr && !App::ParseTitleFrames(play, environment.playFromTitle, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "ZUB_PLAY_FROM_TITLE: %s", error.c_str());
		return 2;
	}
	environment.countAllocationsFirst = countFirst;
	environment.countAllocationsCount = countCount;
	environment.headlessDrawing = headlessDrawing.get();

	// The keyboard, the mouse and controllers through SDL2; without SDL's
	// controller support the game still plays on the keyboard and mouse.
	Host::SdlInputOptions inputOptions;
	inputOptions.guitarGuids = App::ReadGuitarControllers();
	std::unique_ptr<Host::CSdlInput> input = Host::CreateSdlInput(inputOptions, error);
	if (input == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "%s; controllers are not read", error.c_str());
		input = std::make_unique<Host::CSdlInput>(inputOptions);
	}
	environment.inputDevices = input.get();
	environment.rawEventSink = input.get();

	App::CEntry entry(environment);
	if (!entry.RunStartUp())
		Fail("start-up step " + entry.GetError());
	// The loop does not come back: the main loop ends the process.
	if (!entry.RunPasses())
		Fail("start-up step " + entry.GetError());
	EndProcess(0);
}
