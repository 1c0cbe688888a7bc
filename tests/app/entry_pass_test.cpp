// The program entry's passes run for real over a test file system, a
// recording video system and recording shell services: the order of every
// creation and release step, what each pass leaves behind, and the restart
// that a script of the focus handling asks for with ResetEngine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/frame_data.h"
#include "app/entry.h"
#include "app/entry_qb_source.h"
#include "app/front_end.h"
#include "app/game_task.h"
#include "app/module.h"
#include "app/radura.h"
#include "app/shell_input.h"
#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "close_to_quit.h"
#include "core/crc.h"
#include "core/mem_manager.h"
#include "file_device_fixture.h"
#include "files/async_file_poll.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"
#include "frontend/element_kinds.h"
#include "frontend/menu_element.h"
#include "frontend/scrolling_menu_element.h"
#include "frontend/text_element.h"
#include "gel/physics/scene_collision.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "host/input_devices.h"
#include "host/net_sockets.h"
#include "host/video_recording.h"
#include "input/input_manager.h"
#include "log_capture.h"
#include "objects/components/dynamic_light_component.h"
#include "objects/components/light_volume_component.h"
#include "objects/components/model_component.h"
#include "objects/components/rigid_body_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/proximity/proxim.h"
#include "objects/system/object_system.h"
#include "packages/packages.h"
#include "recording_services.h"
#include "render/core/model_lights.h"
#include "render/platform/material.h"
#include "render/platform/tex_dict.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/sprite.h"
#include "render/scene/texture_script_functions.h"
#include "render/scene/texture_system.h"
#include "wyt/wyt.h"

namespace EntryPassTests
{

using namespace Crc::literals;

namespace fs = std::filesystem;
using AppTest::Hex;
using Outcome = App::EntryStepOutcome;

// Every step as "<pass> <name>", with "skip" or "FAIL" after a step that did
// not run; teardown steps are marked "~".
struct StepRecorder final : App::IEntryObserver
{
	void OnStep(int pass, bool teardown, const App::EntryStep& step, Outcome outcome) override
	{
		std::string line = std::to_string(pass) + (teardown ? " ~" : " ") + step.name;
		if (outcome == Outcome::Skipped)
			line += " skip";
		else if (outcome == Outcome::Failed)
			line += " FAIL";
		lines.push_back(line);
		if (onStep)
			onStep(step.name);
	}

	std::vector<std::string> lines;
	std::function<void(const std::string&)> onStep;
};

// The creation steps of one pass in the documented order, with the steps
// whose subsystem is not built in this version marked.
const std::vector<std::string> kPassOrder = {
    "heap 1: Mem::Allocator::BeginContext",
    "Script::InitSymbolTable",
    "Lst::InitHashItemPool(0, 35000)",
    "Vyn::CEngine::sPreStart",
    "Net::StartNetThread",
    "Sys::InitFrameTimer",
    "File::Init",
    "Obj::CTracker::Create",
    "Tsk::Manager::Create",
    "Mdl::Manager::Create",
    "SIO::Manager::Create",
    "File::CreateFileSystemSingleton",
    "Inp::Manager::Acquire",
    "File::CAsyncFilePoll::Create",
    "Vyn::CEngine::sSetIdleCallback(front end)",
    "Inp::Manager::SetStickAsDpad(1)",
    "Script::AddLibraryScriptFunctions",
    "App::AddConfigScriptFunctions",
    "PakMan::AddPakScriptFunctions",
    "PakMan::AddZoneScriptFunctions",
    "Ass::AddAssetScriptFunctions",
    "Vyn::AddLoadingScriptFunctions",
    "Mc::AddSaveScriptFunctions",
    "NodeAr::AddNodeScriptFunctions",
    "App::AddShellScriptFunctions",
    "App::AddEntryScriptFunctions",
    "Obj::AddPassScriptFunctions",
    "Obj::AddTrackerScriptFunctions",
    "App::AddControllerScriptFunctions",
    "App::AddWinPortScriptFunctions",
    "App::AddDisplayScriptFunctions",
    "Vyn::AddAppearanceScriptFunctions",
    "Vyn::AddModelLightScriptFunctions",
    "Vyn::AddLightScriptFunctions",
    "App::AddCaptureScriptFunctions",
    "Sfx::AddSoundScriptFunctions",
    "Movie::AddMovieScriptFunctions",
    "Mdl::AddViewerScriptFunctions",
    "Phys::AddPhysicsScriptFunctions",
    "ss::AddRegionScriptFunctions",
    "Obj::AddCompositeScriptFunctions",
    "Obj::AddCameraScriptFunctions",
    "Obj::AddLightScriptFunctions",
    "Obj::AddInstanceScriptFunctions",
    "fsm::AddStateScriptFunctions",
    "Obj::AddTerrainScriptFunctions",
    "Game::AddSongScriptFunctions",
    "Game::AddScoreScriptFunctions",
    "Obj::AddProximScriptFunctions",
    "Obj::AddAdScriptFunctions",
    "Game::AddPlayerInputScriptFunctions",
    "Game::AddGlobalTagScriptFunctions",
    "Game::AddCareerScriptFunctions",
    "Game::AddGameFunctions",
    "Obj::AddCutsceneFunctions",
    "Obj::AddMovieScriptFunctions",
    "Game::AddGameScriptFunctions",
    "Mdl::AddRaduraScriptFunctions",
    "Vyn::AddViewportScriptFunctions",
    "Vyn::AddShadowScriptFunctions",
    "Vyn::AddTextureScriptFunctions",
    "Vyn::AddFontScriptFunctions",
    "Anm::AddAnimScriptFunctions",
    "Script::InitPools",
    "Script::LoadQB(scripts\\engine\\engine_params.qb)",
    "Vyn::CEngine::sLoadEngineParams",
    "Script::UnloadQBFile(scripts\\engine\\engine_params.qb)",
    "Gfx::SetScreenSize",
    "Game::CThreadCallbackQueue::Create",
    "Ass::CAssMan::Create",
    "LoadPak(pak/dbgq.pak)",
    "LoadPak(pak/qb.pak)",
    "Script::CScriptCache::Create",
    "Ass::CAssMan::PushContext(0x6F980DC3)",
    "Net::Manager::Create",
    "Obj::RegisterObjectMemberFunctions(Object)",
    "Script::SetScriptHost(objects)",
    "Obj::CCompositeObjectManager::Create",
    "Obj::CCompositeObjectInstanceManager::Create",
    "Obj::RegisterAllComponents",
    "Game::CGame::Create",
    "Mdl::Radura::Create",
    "Mdl::FrontEnd::Create",
    "GameNet::CCommonGameNetManager::Create",
    "GameNet::Manager::Create",
    "Net::CSessionManager::Create",
    "Front::CScreenElementManager::Create",
    "Front::CScreenElementManager::RegisterElementKind(MovieElement)",
    "NodeAr::CNodeArrayManager::Create",
    "Ass::RegisterExtensionNames",
    "PakMan::SetPostLoadCallback",
    "NodeAr::ResetNodeFlags(0x3E69DF29, 0xF71DC1D1)",
    "Tsk::Stack::AddTask(stack 3, module manager)",
    "Tsk::Stack::AddTask(stack 3, PC input-device manager)",
    "Tsk::Stack::AddTask(stack 1, input manager)",
    "Mdl::Manager::RegisterModule(script cache)",
    "Mdl::Manager::RegisterModule(game task)",
    "Mdl::Manager::RegisterModule(front end)",
    "Mdl::Manager::RegisterModule(guitar)",
    "Mdl::Manager::RegisterModule(file poll)",
    "Mdl::Manager::RegisterModule(thread-callback queue)",
    "Mdl::Manager::RegisterModule(asset manager)",
    "Mdl::Manager::StartModule(script cache)",
    "Mdl::Manager::StartModule(game task)",
    "Mdl::Manager::StartModule(front end)",
    "Mdl::Manager::StartModule(guitar)",
    "Obj::InitProxims",
    "Mdl::Manager::StartModule(file poll)",
    "Mdl::Manager::StartModule(thread-callback queue)",
    "Mdl::Manager::StartModule(asset manager)",
    "Vyn::CEngine::sStart(window, device)",
    "Vyn::CTextureSystem::LoadTexDict(textures/zub_ui.tex)",
    "Vyn::CEngine::sSetDisplaySettings, sCreateTexDict(sprite)",
    "Vyn::CEngine::sStart(physics world)",
    "Vyn::CEngine::sStart(render singletons)",
    "Vyn::InitViewports",
    "Sfx::Init",
    "Mem::CFrameRingBuffer(CPU skinning)",
    "Mdl::CViewer: the --viewer switch to the scripts",
    "outdoor_venue: the outdoor-venue hook to the scripts",
    "Tsk::Stack::AddTask(stack 1, refused-script watch)",
    "Script::RunScript(start scripts)",
    "Tsk::Manager::MainLoop",
};

// The teardown after the main loop returns, in the documented order.
const std::vector<std::string> kTeardownOrder = {
    "Mdl::Manager::StopAllModules",
    "Mdl::CViewer::Release",
    "Mdl::Manager::UnregisterModule(guitar)",
    "Mdl::Manager::UnregisterModule(front end)",
    "Mdl::Manager::UnregisterModule(game task)",
    "Mdl::Manager::UnregisterModule(file poll)",
    "Mdl::Manager::UnregisterModule(thread-callback queue)",
    "Mdl::Manager::UnregisterModule(asset manager)",
    "Tsk::Stack::RemoveAllTasks(stack 2)",
    "Tsk::Stack::RemoveAllTasks(stack 1)",
    "Tsk::Stack::RemoveAllTasks(stack 3)",
    "NodeAr::CNodeArrayManager::Release",
    "Front::CScreenElementManager::Release",
    "Net::CSessionManager::Release",
    "GameNet::Manager::Release",
    "GameNet::CCommonGameNetManager::Release",
    "Mdl::FrontEnd::Release",
    "Mdl::Radura::Release",
    "Game::CGame::Release",
    "Obj::CCompositeObjectInstanceManager::Release",
    "Obj::CCompositeObjectManager::Release",
    "Obj::CProximManager::Clear",
    "Script::DeleteSpawnedScripts",
    "Script::SetScriptHost(none)",
    "Net::Manager::Release",
    "Script::CScriptCache::Release",
    "PakMan::UnloadPak(the packages the scripts loaded)",
    "PakMan::UnloadPak(pak/qb.pak, pak/dbgq.pak)",
    "Ass::CAssMan::Release",
    "Game::CThreadCallbackQueue::Release",
    "File::CAsyncFilePoll::Release",
    "Inp::Manager::Release",
    "File::ReleaseFileSystemSingleton",
    "SIO::Manager::Release",
    "Mdl::Manager::Release",
    "Tsk::Manager::Release",
    "Obj::CTracker::Release",
    "Vyn::CEngine::sShutdown",
    "heap 1: Mem::Allocator::EndContext",
    "Vyn::CEngine::sPostShutdown",
};

std::vector<std::string> PassLines(int pass, bool teardown)
{
	std::vector<std::string> lines;
	for (const std::string& step : teardown ? kTeardownOrder : kPassOrder)
		lines.push_back(std::to_string(pass) + (teardown ? " ~" : " ") + step);
	return lines;
}

// A script file of one integer record: the 28-byte header with the end
// offset at +4, then the 20-byte record {byte, flags, type, byte, name,
// source, value, next}, all big-endian.
std::vector<uint8_t> IntegerImage(uint32_t name, uint32_t source, int32_t value)
{
	std::vector<uint8_t> image(48, 0);
	auto put = [&](size_t at, uint32_t word)
	{
		for (int i = 0; i < 4; ++i)
			image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
	};
	put(4, 48);
	image[29] = 0x20;
	image[30] = static_cast<uint8_t>(Script::ESymbolType::Integer);
	put(32, name);
	put(36, source);
	put(40, static_cast<uint32_t>(value));
	return image;
}

// A run-time pause-all setting of 1, hiding the one of the script package
// until the package links its own again.
bool SetPauseAll()
{
	Script::CSymbolTableEntry* pauseAll = Script::NewSymbol(Tsk::Manager::kFocusPauseAll);
	if (pauseAll == nullptr)
		return false;
	pauseAll->SetType(Script::ESymbolType::Integer);
	pauseAll->value.integer = 1;
	return true;
}

int Count(const AppTest::Log& log, const std::string& line)
{
	return static_cast<int>(std::count(log.begin(), log.end(), line));
}

class EntryPass : public FileDeviceTest::DeviceFixture
{
protected:
	EntryPass() : video(videoLog) {}

	// A file of the game data the build made, copied into the test's data folder.
	void CopyGameData(const char* file)
	{
		const fs::path data = fs::path(ZUB_PROGRAM).parent_path() / "data";
		std::filesystem::create_directories(GameData(file).parent_path());
		ASSERT_TRUE(fs::copy_file(data / file, GameData(file), fs::copy_options::overwrite_existing)) << file;
	}

	void SetUp() override
	{
		DeviceFixture::SetUp();
		// The entry's file system works on the test's device, without the file thread (the device's recording file
		// system is not thread-safe) or the compressed-file table.
		files.device = m_device.get();
		files.startThread = false;
		files.loadCompressedToc = false;
		environment.fileSystem = &files;
		// The game data the build made: the engine parameters, the boot
		// packages and the material library the recording device's
		// start chooses (a start without one fails).
		for (const char* file : {"scripts/engine/engine_params.qb.xen", "pak/qb.pak.xen", "pak/qb.pab.xen",
		                         "pak/dbgq.pak.xen", "pak/dbgq.pab.xen", "fxfiles/materiallibraryati.bin.xen"})
			ASSERT_NO_FATAL_FAILURE(CopyGameData(file));
		AppTest::gQuitVideo = &video;
		config.values = {{"Video.Width", 800}, {"Video.Height", 600}, {"Debugging.FullScreen", 0}};
		environment.video = &video;
		environment.config = &config;
		environment.title = "Zub Test";
		environment.defaultWindowProc = &AppTest::CloseToQuit;
		environment.services = &rec.services;
		environment.scripts = &rec.scripts;
		environment.observer = &steps;
		environment.report = false;
	}

	void TearDown() override
	{
		AppTest::gQuitVideo = nullptr;
		DeviceFixture::TearDown();
	}

	static void ExpectEverythingReleased()
	{
		EXPECT_EQ(Tsk::Manager::Instance(), nullptr);
		EXPECT_EQ(Mdl::Manager::Instance(), nullptr);
		EXPECT_EQ(Mdl::FrontEnd::Instance(), nullptr);
		EXPECT_EQ(Game::CThreadCallbackQueue::Instance(), nullptr);
		EXPECT_EQ(File::CAsyncFilePoll::Instance(), nullptr);
		EXPECT_EQ(Game::CGame::Instance(), nullptr);
		EXPECT_EQ(Mdl::Radura::Instance(), nullptr);
	}

	// What the running entry holds (none before an entry runs).
	Obj::CTracker* Tracker() const
	{
		Obj::CObjectSystem* objects = running != nullptr ? running->GetObjects() : nullptr;
		return objects != nullptr ? objects->Tracker() : nullptr;
	}
	Ass::CAssMan* Assets() const { return running != nullptr ? running->GetAssets() : nullptr; }
	Obj::CCompositeObjectManager* CompositeObjects() const
	{
		Obj::CObjectSystem* objects = running != nullptr ? running->GetObjects() : nullptr;
		return objects != nullptr ? objects->CompositeObjects() : nullptr;
	}

	// The entry the test runs, set once it is made.
	App::CEntry* running = nullptr;
	AppTest::Recorder rec;
	Host::VideoLog videoLog;
	Host::RecordingVideoSystem video;
	App::MemoryConfigStore config;
	File::FileSystemSetup files;
	App::EntryEnvironment environment;
	StepRecorder steps;
};

TEST_F(EntryPass, CreatesAndReleasesInTheDocumentedOrder)
{
	environment.frameLimit = 2;
	int modulesAtStart = -1;
	bool engineRunning = false;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "Mdl::Manager::StartModule(asset manager)")
			modulesAtStart = Mdl::Manager::Instance()->CountModules();
		if (step == "Vyn::CEngine::sStart(window, device)")
			engineRunning = rec.services.device != &rec.device && video.window != nullptr;
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		EXPECT_EQ(entry.GetPassCount(), 1);
		// The skinning buffers are the entry's: kept after the pass, gone with the entry.
		EXPECT_NE(entry.GetSkinningMainBuffer(), nullptr);
		// So is the file system the File:: calls act on.
		EXPECT_TRUE(File::FileExists("pak/qb.pak.xen", File::LocationArg::kGameData));
	}
	EXPECT_FALSE(File::FileExists("pak/qb.pak.xen", File::LocationArg::kGameData)) << "the file system went with it";

	std::vector<std::string> expected = PassLines(1, false);
	const std::vector<std::string> teardown = PassLines(1, true);
	expected.insert(expected.end(), teardown.begin(), teardown.end());
	EXPECT_EQ(steps.lines, expected);

	EXPECT_EQ(modulesAtStart, 7)
	    << "script cache, game task, front end, guitar, file poll, thread-callback queue, asset manager";
	EXPECT_TRUE(engineRunning) << "the window and device became the shell's frame device";
	EXPECT_EQ(Count(rec.log, "script " + Hex(Tsk::Manager::kFrameScript)), 2);
	EXPECT_EQ(Count(rec.log, "script " + Hex(Mdl::Radura::kStartScript)), 1) << "the guitar module started";
	EXPECT_EQ(Count(rec.log, "exit 0"), 1);
	ExpectEverythingReleased();
	EXPECT_EQ(rec.services.device, &rec.device) << "the entry put the services back";
}

// The program's pads read the environment's input devices once per frame,
// and the shell's input service goes to them while the manager exists. A
// controller is probed and detected in the first frame and waits one more
// before its first read.
TEST_F(EntryPass, ThePadsReadTheInputDevicesEveryFrame)
{
	Host::InputFrame cross;
	cross.ports[0].connected = true;
	cross.ports[0].buttons = Host::kPadA;
	Host::CScriptedInput input({cross, cross, cross, cross, Host::InputFrame{}});
	environment.inputDevices = &input;
	environment.frameLimit = 4;

	struct Seen
	{
		std::vector<uint32_t> held;
		std::vector<uint32_t> pressed;
	} seen;
	Inp::Handler<Seen> handler(
	    [](const Inp::Handler<Seen>& h)
	    {
		    h.GetData().held.push_back(h.GetState()->held);
		    h.GetData().pressed.push_back(h.GetState()->pressed);
	    },
	    seen);
	bool shellInputInstalled = false;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "Tsk::Stack::AddTask(stack 1, input manager)")
		{
			// The entry's input manager, reached through the shell's input service over it.
			const auto* shellInput = dynamic_cast<const App::CShellInput*>(rec.services.input);
			ASSERT_NE(shellInput, nullptr);
			EXPECT_TRUE(shellInput->GetManager().GetStickAsDpad());
			EXPECT_TRUE(shellInput->GetManager().AddHandler(0, handler));
			shellInputInstalled = rec.services.input != &rec.input;
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_TRUE(shellInputInstalled);
	EXPECT_EQ(seen.held, (std::vector<uint32_t>{Inp::kCross, Inp::kCross}));
	EXPECT_EQ(seen.pressed, (std::vector<uint32_t>{Inp::kCross, 0}));
	EXPECT_EQ(input.GetFrameIndex(), 4u);
	EXPECT_EQ(rec.services.input, &rec.input) << "the entry put the input service back";
	ExpectEverythingReleased();
}

// The network manager of each pass starts and stops the environment's socket layer in place of the system's.
TEST_F(EntryPass, TheNetworkManagerUsesTheEnvironmentsSockets)
{
	struct SCountingSockets final : Host::ISocketLayer
	{
		bool StartUp() override
		{
			++startUps;
			return true;
		}
		bool ShutDown() override
		{
			++shutDowns;
			return true;
		}
		std::unique_ptr<Host::IDatagramSocket> Open(const Host::SNetAddress&) override { return nullptr; }
		int startUps = 0;
		int shutDowns = 0;
	} sockets;
	environment.sockets = &sockets;
	environment.frameLimit = 1;
	{
		App::CEntry entry(environment);
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(sockets.startUps, 1);
	EXPECT_EQ(sockets.shutDowns, 1);
	ExpectEverythingReleased();
}

// The resident font is read from the game data when the engine starts, without a word when it is the build's. (The
// other passes here run without the file, which is said, and go on.)
TEST_F(EntryPass, TheResidentFontIsReadWhenTheEngineStarts)
{
	environment.frameLimit = 1;
	ASSERT_NO_FATAL_FAILURE(CopyGameData("fonts/resident.fnt"));
	LogTest::CLogCapture capture;
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		running = nullptr;
	}
	EXPECT_FALSE(capture.Contains("resident font") || capture.Contains("image is refused")) << capture.Text();
	ExpectEverythingReleased();
}

// The engine start builds the physics world and the main loop steps it in place of the services' own physics,
// which the entry puts back at its end; the physics script functions are bound while the entry lives.
TEST_F(EntryPass, ThePhysicsWorldRunsWhileTheGameRuns)
{
	environment.frameLimit = 3;
	bool worldInstalled = false;
	bool functionBound = false;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "Vyn::CEngine::sStart(physics world)")
			worldInstalled = rec.services.physics != &rec.physics;
		if (step == "Script::InitPools")
			functionBound = Script::GetScriptFunction("DumpHavokMemStats") != nullptr;
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_TRUE(worldInstalled);
	EXPECT_TRUE(functionBound);
	for (const std::string& line : rec.log)
		EXPECT_EQ(line.rfind("physics.", 0), std::string::npos) << "the services' own physics ran: " << line;
	EXPECT_EQ(rec.services.physics, &rec.physics) << "the entry put the physics service back";
	EXPECT_EQ(Script::GetScriptFunction("DumpHavokMemStats"), nullptr);
	ExpectEverythingReleased();
}

// A family bound to an object the entry keeps is unbound when the entry goes: a row left bound would call a member
// of the freed entry, and the next entry of the process would find the row taken and never bind its own.
TEST_F(EntryPass, TheEntrysOwnFunctionFamiliesGoWithIt)
{
	const std::span<const Script::SFunctionRow> rows = Vyn::CTextureScriptFunctions::Rows();
	const auto boundRows = [&rows]()
	{
		return std::count_if(rows.begin(), rows.end(),
		                     [](const Script::SFunctionRow& row)
		                     { return Script::GetScriptFunction(row.name) != nullptr; });
	};
	environment.frameLimit = 1;
	std::ptrdiff_t boundWhileRunning = -1;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "Tsk::Manager::MainLoop")
			boundWhileRunning = boundRows();
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(boundWhileRunning, static_cast<std::ptrdiff_t>(rows.size()));
	EXPECT_EQ(boundRows(), 0);
	ExpectEverythingReleased();
}

// Families bound after the script pools made the function symbols (the screen elements, the engine, the 2D list)
// are callable by name from the boot's scripts on: without their symbols a script calling them calls nothing.
TEST_F(EntryPass, FunctionsBoundAfterThePoolsAreCallableByName)
{
	environment.frameLimit = 1;
	const char* const names[] = {"CreateScreenElement", "ScreenElementExists", "EngineConfiguration",
	                             "SetRowHeightTables"};
	std::vector<std::string> callable;
	steps.onStep = [&](const std::string& step)
	{
		if (step != "Tsk::Manager::MainLoop")
			return;
		for (const char* name : names)
			if (Script::GetScriptFunction(name) != nullptr)
				callable.emplace_back(name);
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(callable, std::vector<std::string>(std::begin(names), std::end(names)));
	ExpectEverythingReleased();
}

// The game's own scripts put the boot screen up: the guitar module's start makes text elements of the title and
// a loading line in the fonts of pak/fonts.pak.
TEST_F(EntryPass, TheBootScreenShowsTheGamesText)
{
	ASSERT_NO_FATAL_FAILURE(CopyGameData("pak/fonts.pak.xen"));
	environment.scripts = nullptr;
	environment.frameLimit = 3;
	std::vector<std::string> texts;
	steps.onStep = [&](const std::string& step)
	{
		Obj::CTracker* tracker = Tracker();
		if (step != "Tsk::Manager::MainLoop" || tracker == nullptr)
			return;
		for (const uint32_t id : {"zub_boot_title"_crc, "zub_boot_loading"_crc})
		{
			const auto* text = dynamic_cast<const Front::CTextElement*>(tracker->GetObject(id));
			texts.push_back(text != nullptr ? std::string(text->GetText().begin(), text->GetText().end()) : "none");
			// Measured in its font: the font was found.
			EXPECT_GT(text != nullptr ? text->GetWidth() : 0.0f, 0.0f) << texts.back();
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(texts, (std::vector<std::string>{"Zub", "Loading..."}));
	ExpectEverythingReleased();
}

// The four menu kinds are made by CreateScreenElement in the running program.
TEST_F(EntryPass, MenusAreCreatableFromScripts)
{
	environment.frameLimit = 1;
	const char* const types[] = {"VMenu", "HMenu", "VScrollingMenu", "HScrollingMenu"};
	std::vector<std::string> made;
	steps.onStep = [&](const std::string& step)
	{
		Obj::CTracker* tracker = Tracker();
		const Script::CFunction create = Script::GetScriptFunction("CreateScreenElement");
		if (step != "Tsk::Manager::MainLoop" || tracker == nullptr || create == nullptr)
			return;
		for (const char* type : types)
		{
			const std::string id = std::string("entry_test_") + type;
			Script::CStruct params;
			params.AddChecksum("type"_crc, Crc::NameChecksum(type));
			params.AddChecksum("id"_crc, Crc::NameChecksum(id.c_str()));
			create(&params, nullptr);
			const Obj::CObject* element = tracker->GetObject(Crc::NameChecksum(id.c_str()));
			if (dynamic_cast<const Front::CBaseMenu*>(element) != nullptr ||
			    dynamic_cast<const Front::CBaseScrollingMenu*>(element) != nullptr)
				made.emplace_back(type);
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(made, std::vector<std::string>(std::begin(types), std::end(types)));
	ExpectEverythingReleased();
}

// Our venue's package loaded while the game runs (the song's session loads it so): its scene is kept by the scene
// manager (one sector a glTF node) and its collision gives the solid sectors bodies in the physics world; its nodes,
// parsed, stand the props as game objects whose model components carry the props' models, and our guitarist as one
// whose skeleton (22 bones) skins its model's meshes through its render instance, and the lamps as light objects whose
// dynamic lights hold the lamps' lights. The scenes go before the world at the end, taking their bodies out of it.
TEST_F(EntryPass, TheVenuesSceneLoadsWithItsCollision)
{
	const fs::path data = fs::path(ZUB_PROGRAM).parent_path() / "data";
	ASSERT_TRUE(fs::copy_file(data / "pak/z_club.pak.xen", GameData("pak/z_club.pak.xen"),
	                          fs::copy_options::overwrite_existing));
	// The material library, so the meshes' materials find their techniques.
	std::filesystem::create_directories(GameData("fxfiles"));
	for (const fs::directory_entry& library : fs::directory_iterator(data / "fxfiles"))
		ASSERT_TRUE(fs::copy_file(library.path(), GameData("fxfiles") / library.path().filename(),
		                          fs::copy_options::overwrite_existing));
	environment.frameLimit = 2;
	bool loaded = false;
	bool parsed = false;
	bool faded = false;
	bool beamed = false;
	rec.scripts.onRun = [&](uint32_t name)
	{
		if (name != Mdl::Radura::kStartScript)
			return;
		// The lights first, as the game's scripts start them: meshes take their light sets from the lights' pool.
		Script::CStruct sizes;
		sizes.AddInteger(Crc::NameChecksum("max_lights"), 16);
		sizes.AddInteger(Crc::NameChecksum("max_groups"), 4);
		Script::GetScriptFunction("InitLightManager")(&sizes, nullptr);
		const Script::CFunction loadPak = Script::GetScriptFunction("LoadPak");
		ASSERT_NE(loadPak, nullptr);
		Script::CStruct params;
		params.AddString(0, "pak/z_club.pak");
		loaded = loadPak(&params, nullptr);
		Script::CStruct nodes;
		nodes.AddChecksum(Crc::NameChecksum("array_name"), Crc::NameChecksum("z_club_NodeArray"));
		parsed = Script::GetScriptFunction("ParseNodeArray")(&nodes, nullptr);
		// A lamp's light fades through its object's dynamic light.
		Script::CStruct fade;
		fade.AddChecksum(Crc::NameChecksum("name"), Crc::NameChecksum("Z_Club_Lamp_01"));
		fade.AddFloat(Crc::NameChecksum("intensity"), 0.5f);
		fade.AddFloat(Crc::NameChecksum("time"), 1.0f);
		faded = Script::GetScriptFunction("SetLightIntensity")(&fade, nullptr);
		// A coloured spot's beam thickens through its object's light volume.
		Script::CStruct beam;
		beam.AddChecksum(Crc::NameChecksum("name"), Crc::NameChecksum("Z_Club_Beam_01"));
		beam.AddFloat(Crc::NameChecksum("volumedensity"), 0.35f);
		beamed = Script::GetScriptFunction("SetLightVolumeParams")(&beam, nullptr);
	};
	size_t scenes = 0;
	size_t sectors = 0;
	size_t bodies = 0;
	uint32_t billboardTexture = 0;
	// The process-wide zone maps show and hide zones through the scenes while they exist, and not after.
	const auto zonesReachScenes = []
	{
		const Script::CFunction update = Script::GetScriptFunction("UpdatePakManVisibility");
		Script::CStruct params;
		params.AddChecksum(Crc::NameChecksum("map"), Crc::NameChecksum("zones"));
		return update != nullptr && update(&params, nullptr);
	};
	bool zonesReachedScenes = false;
	size_t models = 0;
	std::vector<uint32_t> propModels;
	int guitaristBones = 0;
	bool guitaristSkinned = false;
	bool guitaristCasts = false;
	size_t lampLights = 0;
	// Meshes drawn with the lit technique, holding a light set, whose sector or instance gathers the stage's lamps.
	const uint32_t stageLights = Crc::NameChecksum("z_club_stage_lights");
	const auto litMeshes = [](const Vyn::CGeom* geom)
	{
		size_t lit = 0;
		if (const auto* plat = dynamic_cast<const Vyn::CPlatGeom*>(geom))
			for (const VynXenon::sMesh* mesh : plat->GetMeshes())
				if (mesh != nullptr && mesh->lightSet != nullptr && mesh->material != nullptr &&
				    std::string_view(mesh->material->GetTechniqueName()) == "_3D_Lit")
					++lit;
		return lit;
	};
	const auto litInstanceMeshes = [](const Vyn::CRenderInstance& instance)
	{
		size_t lit = 0;
		const auto meshes = instance.GetMeshes();
		for (size_t i = 0; i < meshes.size(); ++i)
		{
			const VynXenon::sMaterial* material = instance.GetMeshMaterial(i);
			if (meshes[i] != nullptr && meshes[i]->lightSet != nullptr && material != nullptr &&
			    std::string_view(material->GetTechniqueName()) == "_3D_Lit")
				++lit;
		}
		return lit;
	};
	size_t litSectors = 0;
	size_t litProps = 0;
	size_t beamSlots = 0;
	bool ampOverItsCollision = false;
	// The objects' physics service answers the amp's body as its collidable and its model's collision as its shape,
	// each sector's body and shape for the sector's name, and nothing for a name that is neither.
	bool ampAnswered = false;
	size_t sectorsAnswered = 0;
	bool unknownAnswered = true;
	steps.onStep = [&](const std::string& step)
	{
		if (step != "Tsk::Manager::MainLoop" || Assets() == nullptr)
			return;
		zonesReachedScenes = zonesReachScenes();
		// The props' models load as model geometry with their meshes.
		std::vector<Ass::CAssetHandle> skins;
		Assets()->GetAssetsOfType(Ass::AssetType::kSkin, skins);
		models = 0;
		for (const Ass::CAssetHandle& handle : skins)
		{
			const auto* geometry = static_cast<const Vyn::CModelGeometry*>(handle.GetData());
			if (geometry != nullptr && !geometry->GetMeshList().empty())
				++models;
		}
		// The props stand as game objects whose model components carry those models.
		propModels.clear();
		if (const Obj::CCompositeObjectManager* objects = CompositeObjects())
			for (const Obj::CBaseComponent* c = objects->GetFirstComponentOfType(Obj::kModelComponentType);
			     c != nullptr; c = c->GetNextOfSameType())
			{
				const Vyn::CModel* model = static_cast<const Obj::CModelComponent*>(c)->GetModel();
				if (model != nullptr && model->GetNumGeoms() > 0)
					propModels.push_back(c->GetObject()->GetId());
				if (model != nullptr && model->GetNumGeoms() > 0)
				{
					const auto* geom = dynamic_cast<const Vyn::CPlatGeom*>(model->GetGeomByIndex(0));
					if (geom != nullptr && geom->GetInstance() != nullptr &&
					    geom->GetInstance()->GetLightGroup() == stageLights &&
					    litInstanceMeshes(*geom->GetInstance()) > 0)
						++litProps;
				}
				if (model != nullptr && c->GetObject()->GetId() == Crc::NameChecksum("Z_Club_Guitarist"))
				{
					guitaristBones = model->GetBoneCount();
					const auto* geom = dynamic_cast<const Vyn::CPlatGeom*>(model->GetGeomByIndex(0));
					guitaristSkinned =
					    geom != nullptr && geom->GetInstance() != nullptr && geom->GetInstance()->IsSkinned();
					guitaristCasts = geom != nullptr && geom->GetInstance() != nullptr &&
					                 (geom->GetInstance()->GetFlags() & Vyn::kInstanceShadows) != 0;
				}
			}
		// The lamps stand as light objects whose dynamic lights hold the lamps' lights.
		lampLights = 0;
		if (const Obj::CCompositeObjectManager* objects = CompositeObjects())
			for (const Obj::CBaseComponent* c = objects->GetFirstComponentOfType(Obj::kDynamicLightComponentType);
			     c != nullptr; c = c->GetNextOfSameType())
				if (static_cast<const Obj::CDynamicLightComponent*>(c)->GetLight() != nullptr)
					++lampLights;
		// The coloured spots' beams hold slots of the engine's light-volume table.
		beamSlots = 0;
		if (const Obj::CCompositeObjectManager* objects = CompositeObjects())
			for (const Obj::CBaseComponent* c = objects->GetFirstComponentOfType(Obj::kLightVolumeComponentType);
			     c != nullptr; c = c->GetNextOfSameType())
				if (static_cast<const Obj::CLightVolumeComponent*>(c)->HasSlot())
					++beamSlots;
		// The left amp's body is built over its model's own collision (its cabinet, grille and panel), which can fall.
		if (const Obj::CCompositeObjectManager* objects = CompositeObjects())
			for (const Obj::CBaseComponent* c = objects->GetFirstComponentOfType(Obj::kRigidBodyComponentType);
			     c != nullptr; c = c->GetNextOfSameType())
				if (c->GetObject()->GetId() == Crc::NameChecksum("Z_Club_Amp_Left"))
				{
					const Host::PhysicsBody* body = static_cast<const Obj::CRigidBodyComponent*>(c)->GetBody();
					ampOverItsCollision = body != nullptr &&
					                      body->GetShape()->GetKind() == Host::PhysicsShapeKind::Compound &&
					                      body->GetMotion() == Host::PhysicsMotion::BoxInertia;
					Obj::IObjectPhysics& physics = running->GetObjects()->Services().physics;
					Ass::CAssetHandle model;
					const Host::PhysicsRef<Host::PhysicsShape> shape =
					    physics.GetCollisionShapeOfName(c->GetObject()->GetId(), model);
					ampAnswered = body != nullptr && physics.GetCollidableOfObject(c->GetObject()->GetId()) == body &&
					              shape && shape->GetKind() == Host::PhysicsShapeKind::Compound &&
					              model.GetData() != nullptr;
					Ass::CAssetHandle none;
					unknownAnswered =
					    physics.GetCollidableOfObject(Crc::NameChecksum("no_such_thing")) != nullptr ||
					    static_cast<bool>(physics.GetCollisionShapeOfName(Crc::NameChecksum("no_such_thing"), none));
				}
		std::vector<Ass::CAssetHandle> list;
		Assets()->GetAssetsOfType(Ass::AssetType::kScene, list);
		scenes = list.size();
		for (const Ass::CAssetHandle& handle : list)
		{
			const auto* scene = static_cast<const Vyn::CScene*>(handle.GetData());
			if (scene == nullptr)
				continue;
			// The billboard's material draws the level dictionary's billboard texture, which the ads replace.
			const auto* platform = dynamic_cast<const Vyn::CXboxScene*>(scene);
			const VynXenon::sMaterial* panel =
			    platform != nullptr ? platform->GetMaterials().FindMaterial(Crc::NameChecksum("billboard_panel"))
			                        : nullptr;
			if (panel != nullptr && panel->textures.pixel[0] != nullptr)
				billboardTexture = panel->textures.pixel[0]->GetName();
			for (const Vyn::CSector* sector : scene->GetSectors())
			{
				++sectors;
				if (sector->GetLightGroup() == stageLights && litMeshes(sector->GetGeometry()) > 0)
					++litSectors;
				const auto* collision = dynamic_cast<const Phys::CSectorCollision*>(sector->GetCollision());
				if (collision != nullptr && collision->IsInWorld())
				{
					++bodies;
					Obj::IObjectPhysics& physics = running->GetObjects()->Services().physics;
					Ass::CAssetHandle unused;
					const Host::PhysicsRef<Host::PhysicsShape> shape =
					    physics.GetCollisionShapeOfName(collision->GetName(), unused);
					if (physics.GetCollidableOfObject(collision->GetName()) == collision->GetBody() &&
					    shape.Get() == collision->GetBody()->GetShape())
						++sectorsAnswered;
				}
			}
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_TRUE(loaded);
	EXPECT_TRUE(parsed);
	EXPECT_EQ(scenes, 1u);
	EXPECT_EQ(sectors, 24u) << "stage, floor, backdrop, riser, truss, four lights, the glass pane, the billboard, the "
	                           "outdoor puddle, the road case and its two clones, and the room: three walls, the "
	                           "ceiling, the floor under the wings and four drapes";
	EXPECT_EQ(bodies, 11u)
	    << "the truss, the lights, the pane, the billboard, the puddle, the ceiling and the drapes have no collision; "
	       "the road case's clones have their own";
	EXPECT_EQ(billboardTexture, Crc::NameChecksum("tex/ads/venue_billboard.dds"));
	EXPECT_TRUE(zonesReachedScenes);
	EXPECT_FALSE(zonesReachScenes()) << "the zone maps kept the scenes' visibility after they went";
	EXPECT_EQ(models, 10u)
	    << "amp, monitor, mic stand, spare guitar, guitarist, and the guitarist's body, two shirts and two guitars";
	std::sort(propModels.begin(), propModels.end());
	std::vector<uint32_t> props;
	for (const char* name : {"Z_Club_Amp_Left", "Z_Club_Amp_Right", "Z_Club_Monitor_Left", "Z_Club_Monitor_Right",
	                         "Z_Club_Mic_Stand", "Z_Club_Guitarist"})
		props.push_back(Crc::NameChecksum(name));
	std::sort(props.begin(), props.end());
	EXPECT_EQ(propModels, props);
	EXPECT_EQ(guitaristBones, 22);
	EXPECT_TRUE(guitaristSkinned);
	EXPECT_TRUE(guitaristCasts) << "our guitarist casts the key light's shadow";
	EXPECT_EQ(lampLights, 6u) << "four lamps, the key light and the ambient light";
	EXPECT_TRUE(faded);
	EXPECT_EQ(litSectors, 22u) << "every sector of the club with a level node is lit by the stage's lamps (the "
	                              "billboard's node is its advertising object)";
	EXPECT_EQ(litProps, props.size()) << "and so is every prop";
	EXPECT_TRUE(beamed);
	EXPECT_EQ(beamSlots, 2u) << "the red and the blue spot";
	EXPECT_TRUE(ampOverItsCollision);
	EXPECT_TRUE(ampAnswered);
	EXPECT_EQ(sectorsAnswered, bodies);
	EXPECT_FALSE(unknownAnswered);
	ExpectEverythingReleased();
}

// The game's own start (the guitar module's start script) loads the data's compression tables and starts the
// animation cache: once the game runs, the guitarist's animations of the venue's package, whose rotations use keys
// that index the tables, sample as a decode with the data's tables does, not as one with empty tables, and they have
// the cache to decompress into.
TEST_F(EntryPass, TheStartLoadsTheAnimationTablesAndStartsTheCache)
{
	const fs::path data = fs::path(ZUB_PROGRAM).parent_path() / "data";
	for (const char* file : {"pak/z_club.pak.xen", "anims/zub_q48.xen", "anims/zub_t48.xen"})
		ASSERT_NO_FATAL_FAILURE(CopyGameData(file));
	const auto readData = [&data](const char* file)
	{
		std::ifstream in(data / file, std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	};
	Gfx::SAnimShared dataTables;
	ASSERT_TRUE(Gfx::LoadCompressTable(readData("anims/zub_q48.xen"), dataTables.rotationTable));
	ASSERT_TRUE(Gfx::LoadCompressTable(readData("anims/zub_t48.xen"), dataTables.translationTable));
	Gfx::SAnimShared emptyTables;

	environment.scripts = nullptr; // the game's own scripts, from its script package
	environment.frameLimit = 2;
	bool loaded = false;
	int animations = 0;
	bool cached = false;
	float largestDifference = 0.0f;     // from the decode with the data's tables
	float emptyTablesDifference = 0.0f; // between the data's tables and empty ones
	steps.onStep = [&](const std::string& step)
	{
		if (step != "Tsk::Manager::MainLoop" || Assets() == nullptr)
			return;
		Script::CStruct params;
		params.AddString(0, "pak/z_club.pak");
		loaded = Script::GetScriptFunction("LoadPak")(&params, nullptr);
		Assets()->SetSearchAllContexts(true); // the package's assets live in its own context
		for (const char* name :
		     {"anims\\guitarist_idle.ska", "anims\\guitarist_strum.ska", "anims\\guitarist_fret.ska"})
		{
			Ass::CAsset* asset = Assets()->FindAsset(Crc::GenerateChecksumValue(name));
			auto* frames = asset != nullptr ? static_cast<Gfx::CBonedAnimFrameData*>(asset->GetData()) : nullptr;
			if (frames == nullptr)
				continue;
			++animations;
			cached = frames->GetShared().cache != nullptr;
			std::vector<uint8_t> image(frames->GetImage().begin(), frames->GetImage().end());
			Gfx::CBonedAnimFrameData withData(dataTables);
			Gfx::CBonedAnimFrameData withEmpty(emptyTables);
			Core::SImageError error;
			if (!withData.Load(image, error) || !withEmpty.Load(image, error))
				continue;
			for (float phase = 0.0f; phase < 1.0f; phase += 0.05f)
			{
				const float seconds = phase * frames->GetDuration();
				Mth::Quat game[Gfx::kPoseSlots], expected[Gfx::kPoseSlots], empty[Gfx::kPoseSlots];
				Mth::Vector translations[Gfx::kPoseSlots];
				float weights[Gfx::kPoseSlots];
				frames->Sample(game, translations, nullptr, weights, seconds, -1, nullptr);
				withData.Sample(expected, translations, nullptr, weights, seconds, -1, nullptr);
				withEmpty.Sample(empty, translations, nullptr, weights, seconds, -1, nullptr);
				for (int bone = 0; bone < frames->GetBoneCount(); ++bone)
				{
					const auto b = static_cast<size_t>(bone);
					// The largest difference of the two rotations' components, whichever sign each has.
					const auto apart = [](const Mth::Quat& p, const Mth::Quat& q)
					{
						const float sign = Mth::DotProduct(p, q) < 0.0f ? -1.0f : 1.0f;
						float most = 0.0f;
						for (int c = 0; c < 4; ++c)
							most = std::max(most, std::fabs(p[c] - sign * q[c]));
						return most;
					};
					largestDifference = std::max(largestDifference, apart(game[b], expected[b]));
					emptyTablesDifference = std::max(emptyTablesDifference, apart(expected[b], empty[b]));
				}
			}
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_TRUE(loaded);
	EXPECT_EQ(animations, 3);
	EXPECT_TRUE(cached);
	EXPECT_GT(emptyTablesDifference, 0.05f) << "the animations use the tables";
	EXPECT_LT(largestDifference, 1e-6f);
	ExpectEverythingReleased();
}

// Our material package (the song's session loads it so): the UI dictionary becomes a texture-dictionary asset, the
// sustain material scene that depends on it goes into the material library, and its materials draw the bar images
// of that dictionary.
TEST_F(EntryPass, TheSustainMaterialsTakeTheirImagesFromThePackagedDictionary)
{
	const fs::path data = fs::path(ZUB_PROGRAM).parent_path() / "data";
	ASSERT_TRUE(fs::copy_file(data / "pak/zub_mats.pak.xen", GameData("pak/zub_mats.pak.xen"),
	                          fs::copy_options::overwrite_existing));
	environment.frameLimit = 2;
	bool loaded = false;
	bool added = false;
	rec.scripts.onRun = [&](uint32_t name)
	{
		if (name != Mdl::Radura::kStartScript)
			return;
		Script::CStruct pak;
		pak.AddString(0, "pak/zub_mats.pak");
		loaded = Script::GetScriptFunction("LoadPak")(&pak, nullptr);
		Script::CStruct library;
		library.AddString(Crc::NameChecksum("scene"), "sustain.scn");
		added = Script::GetScriptFunction("AddToMaterialLibrary")(&library, nullptr);
	};
	size_t textures = 0;
	std::vector<uint32_t> drawn;
	steps.onStep = [&](const std::string& step)
	{
		if (step != "Tsk::Manager::MainLoop" || Assets() == nullptr)
			return;
		std::vector<Ass::CAssetHandle> dictionaries;
		Assets()->GetAssetsOfType(Ass::AssetType::kTexDict, dictionaries);
		for (const Ass::CAssetHandle& handle : dictionaries)
			textures += static_cast<const Vyn::CTexDict*>(handle.GetData())->GetTextureCount();
		std::vector<Ass::CAssetHandle> scenes;
		Assets()->GetAssetsOfType(Ass::AssetType::kScene, scenes);
		for (const Ass::CAssetHandle& handle : scenes)
		{
			const auto* scene = static_cast<const Vyn::CXboxScene*>(static_cast<Vyn::CScene*>(handle.GetData()));
			for (const char* colour : {"sustain_green", "sustain_orange", "sustain_dead"})
			{
				const VynXenon::sMaterial* material = scene->GetMaterials().FindMaterial(Crc::NameChecksum(colour));
				if (material != nullptr && material->textures.pixel[0] != nullptr)
					drawn.push_back(material->textures.pixel[0]->GetName());
			}
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_TRUE(loaded);
	EXPECT_TRUE(added);
	EXPECT_GT(textures, 0u);
	EXPECT_EQ(drawn, (std::vector<uint32_t>{Crc::NameChecksum("sustain_green"), Crc::NameChecksum("sustain_orange"),
	                                        Crc::NameChecksum("sustain_dead")}));
	ExpectEverythingReleased();
}

// What the running game joins up: the objects and the sound system ask the viewports' cameras, the gem models'
// visibility function is bound, and a viewport's picture overrides a texture of a packaged dictionary (an asset of
// another kind, or a texture the dictionary lacks, makes no override).
TEST_F(EntryPass, TheRunningGameJoinsCamerasGemVisibilityAndTextureOverrides)
{
	const fs::path data = fs::path(ZUB_PROGRAM).parent_path() / "data";
	ASSERT_TRUE(fs::copy_file(data / "pak/zub_mats.pak.xen", GameData("pak/zub_mats.pak.xen"),
	                          fs::copy_options::overwrite_existing));
	environment.frameLimit = 2;
	rec.scripts.onRun = [&](uint32_t name)
	{
		if (name != Mdl::Radura::kStartScript)
			return;
		Script::CStruct pak;
		pak.AddString(0, "pak/zub_mats.pak");
		Script::GetScriptFunction("LoadPak")(&pak, nullptr);
	};
	bool camerasAvailable = false;
	bool gemsBound = false;
	uint32_t dictionary = 0;
	std::vector<size_t> overrides;
	steps.onStep = [&](const std::string& step)
	{
		if (step != "Tsk::Manager::MainLoop" || Assets() == nullptr || running->GetTextures() == nullptr)
			return;
		if (const Obj::CCompositeObjectManager* objects = CompositeObjects())
			camerasAvailable = objects->Services().view.IsAvailable();
		const std::vector<std::string> missing = App::CEntry::GetMissingScriptFunctions();
		gemsBound = Script::GetScriptFunction("MakeGemsVisibleOnAllViewports") != nullptr &&
		            std::ranges::find(missing, "MakeGemsVisibleOnAllViewports") == missing.end();
		std::vector<Ass::CAssetHandle> dictionaries;
		Assets()->GetAssetsOfType(Ass::AssetType::kTexDict, dictionaries);
		for (const Ass::CAssetHandle& handle : dictionaries)
			if (static_cast<const Vyn::CTexDict*>(handle.GetData())->FindTexture("sustain_green"_crc) != nullptr)
				dictionary = handle.GetAsset()->GetName();
		Vyn::CTextureOverrides& list = running->GetTextures()->GetOverrides();
		struct SCase
		{
			uint32_t texDict;
			uint32_t texture;
		};
		const SCase cases[] = {
		    {dictionary, "sustain_green"_crc}, // made
		    {dictionary, "no_such_texture"_crc},
		    {"no_such_dictionary"_crc, "sustain_green"_crc},
		};
		for (const SCase& c : cases)
		{
			Script::CStruct params;
			params.AddChecksum("texture"_crc, c.texture);
			params.AddChecksum("texdict"_crc, c.texDict);
			params.AddChecksum("viewportid"_crc, "bg_viewport"_crc);
			params.AddChecksum("id"_crc, "entry_test_override"_crc);
			Script::GetScriptFunction("CreateViewportTextureOverride")(&params, nullptr);
			overrides.push_back(list.GetPendingCount() + list.GetActiveCount());
		}
		Script::CStruct id;
		id.AddChecksum("id"_crc, "entry_test_override"_crc);
		Script::GetScriptFunction("DestroyViewportTextureOverride")(&id, nullptr);
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_TRUE(camerasAvailable);
	EXPECT_TRUE(gemsBound) << "bound and not listed as missing";
	EXPECT_NE(dictionary, 0u) << "the packaged dictionary holds sustain_green";
	EXPECT_EQ(overrides, (std::vector<size_t>{1, 1, 1}));
	ExpectEverythingReleased();
}

// The proximity set-up runs in place of the guitar module, our game data selects volume mode, and the proximity
// nodes advance once per frame: a node waits two updates before it switches on.
TEST_F(EntryPass, ProximityNodesAdvanceOncePerFrame)
{
	class CAnySector final : public Obj::IProximSectors
	{
	public:
		bool GetSectorShapes(uint32_t, std::vector<Obj::SProximShape>* out) override
		{
			Obj::SProximShape box;
			box.halfExtents = Mth::Vector(1.0f, 1.0f, 1.0f, 0.0f);
			*out = {box};
			return true;
		}
	} sectors;
	struct SCase
	{
		uint32_t frames;
		bool active;
	};
	for (const SCase c : {SCase{1, false}, SCase{2, true}})
	{
		environment.frameLimit = c.frames;
		bool made = false;
		bool volumeMode = false;
		bool activeAtEnd = false;
		size_t nodesAfterClear = 1;
		const void* sectorsAfterClear = &sectors;
		steps.onStep = [&](const std::string& step)
		{
			Obj::CProximManager* proxim = (running != nullptr ? running->GetProximity() : nullptr);
			if (step == "Obj::InitProxims" && proxim != nullptr)
			{
				proxim->SetSectors(&sectors);
				made = proxim->CreateProximNode("gate"_crc, true, nullptr) != nullptr;
				volumeMode = Obj::CProximManager::IsVolumeMode();
			}
			if (step == "Tsk::Manager::MainLoop" && proxim != nullptr)
			{
				const Obj::CProximNode* node = proxim->FindProximNode("gate"_crc);
				activeAtEnd = node != nullptr && node->IsActive();
			}
			if (step == "Obj::CProximManager::Clear" && proxim != nullptr)
				nodesAfterClear = proxim->Nodes().size();
			if (step == "Vyn::CEngine::sPostShutdown" && proxim != nullptr)
				sectorsAfterClear = proxim->GetSectors();
		};
		{
			App::CEntry entry(environment);
			running = &entry;
			ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		}
		EXPECT_TRUE(made) << c.frames;
		EXPECT_TRUE(volumeMode) << c.frames;
		EXPECT_EQ(activeAtEnd, c.active) << c.frames << " frames";
		EXPECT_EQ(nodesAfterClear, 0u) << c.frames;
		// The pass's scene went with it: the manager, which stays for the next pass, keeps no pointer to its sectors.
		EXPECT_EQ(sectorsAfterClear, nullptr) << c.frames;
		ExpectEverythingReleased();
	}
}

// The entry's proximity manager switches the light groups of its visitors' models: a visitor whose model has lights
// of its own takes the group of an "ApplyLightGroup" node while inside it and gives it back when it leaves. A node
// that names no "LightGroup", a visitor whose model has no lights and a node switching on while the visitor is
// outside change nothing: the group a script put on stays.
TEST_F(EntryPass, ProximityNodesSwitchTheLightGroupsOfTheirVisitors)
{
	class CGateSectors final : public Obj::IProximSectors
	{
	public:
		bool GetSectorShapes(uint32_t name, std::vector<Obj::SProximShape>* out) override
		{
			Obj::SProximShape box;
			box.halfExtents = Mth::Vector(2.0f, 2.0f, 2.0f, 0.0f);
			box.transform[3] = Mth::Vector(name == "bare_gate"_crc ? 3.0f : 0.0f, 0.0f, 0.0f, 1.0f);
			*out = {box};
			return name == "lit_gate"_crc || name == "bare_gate"_crc;
		}
	} sectors;
	// A node the visitors set off, whose action pushes `params` (none: the node has no "LightGroup").
	const auto gate = [](const Script::CStruct* params)
	{
		Script::CStruct visitor;
		visitor.AddChecksum("action"_crc, "ApplyLightGroup"_crc);
		if (params != nullptr)
			visitor.AddStructure("params"_crc, params);
		Script::CStruct actions;
		actions.AddStructure("visitor"_crc, &visitor);
		Script::CStruct node;
		node.AddChecksum("type"_crc, "visitor"_crc);
		node.AddStructure("ProximActions"_crc, &actions);
		return node;
	};
	Script::CStruct stage;
	stage.AddChecksum("LightGroup"_crc, "stage"_crc);
	const Script::CStruct litGate = gate(&stage);
	const Script::CStruct bareGate = gate(nullptr);

	const Mth::Vector away(100.0f, 0.0f, 0.0f, 1.0f);
	struct SStep
	{
		const char* where;
		Mth::Vector pos;
		uint32_t group; // the lit visitor's current group after the update
	};
	const SStep walk[] = {
	    {"in the lit gate", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), "stage"_crc},
	    {"in both gates", Mth::Vector(1.5f, 0.0f, 0.0f, 1.0f), "stage"_crc},
	    {"back in the lit gate only", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), "stage"_crc},
	    {"out of both", away, "song"_crc},
	};
	environment.frameLimit = 1;
	bool ran = false;
	uint32_t afterSwitchOn = 0;
	std::vector<std::string> groups;
	bool plainHasLights = true;
	steps.onStep = [&](const std::string& step)
	{
		Obj::CProximManager* proxim = (running != nullptr ? running->GetProximity() : nullptr);
		if (step == "Obj::InitProxims" && proxim != nullptr)
			proxim->SetSectors(&sectors);
		Obj::CCompositeObjectManager* objects = CompositeObjects();
		if (step != "Tsk::Manager::MainLoop" || proxim == nullptr || objects == nullptr)
			return;
		// The light manager as the guitar module's start script sets it up: models may have lights of their own.
		Script::CStruct sizes;
		sizes.AddInteger("max_lights"_crc, 64);
		sizes.AddInteger("max_groups"_crc, 8);
		Script::GetScriptFunction("InitLightManager")(&sizes, nullptr);
		ASSERT_NE(proxim->CreateProximNode("lit_gate"_crc, true, &litGate), nullptr);
		ASSERT_NE(proxim->CreateProximNode("bare_gate"_crc, true, &bareGate), nullptr);
		// Two visitors made as level objects are: a model (with lights of its own or without) and a trigger.
		const auto visitor = [objects, &away](uint32_t name, bool ownLights) -> Obj::CCompositeObject*
		{
			Obj::CCompositeObject* object = objects->CreateEmptyCompositeObject();
			object->SetID(name);
			Script::CStruct model;
			model.AddChecksum("component"_crc, Obj::kModelComponentType);
			if (ownLights)
				model.AddChecksum(0, 0x10079F2Du); // the model gets lights of its own
			Script::CStruct trigger;
			trigger.AddChecksum("component"_crc, "ProximTrigger"_crc);
			trigger.AddChecksum("trigger_checksum"_crc, "visitor"_crc);
			if (object->CreateComponent(&model, nullptr) == nullptr ||
			    object->CreateComponent(&trigger, nullptr) == nullptr)
				return nullptr;
			object->Finalize();
			object->SetPos(away);
			return object;
		};
		Obj::CCompositeObject* lit = visitor("lit_visitor"_crc, true);
		Obj::CCompositeObject* plain = visitor("plain_visitor"_crc, false);
		ASSERT_NE(lit, nullptr);
		ASSERT_NE(plain, nullptr);
		const auto modelOf = [](Obj::CCompositeObject& object)
		{ return static_cast<Obj::CModelComponent*>(object.GetComponent(Obj::kModelComponentType))->GetModel(); };
		Vyn::CModelLights* lights = modelOf(*lit)->GetModelLights();
		ASSERT_NE(lights, nullptr);
		// A frame as the game runs it: the visitors move and update their components, then the proximity nodes.
		const auto frame = [&](const Mth::Vector& pos)
		{
			for (Obj::CCompositeObject* object : {lit, plain})
			{
				object->SetPos(pos);
				object->Update();
			}
			proxim->UpdateProxims();
		};
		// A script's group, then the two frames after which the triggers and the new nodes switch on with both
		// visitors outside.
		lights->PushLightGroup("song"_crc);
		frame(away);
		frame(away);
		afterSwitchOn = lights->GetCurrentLightGroup();
		for (const SStep& s : walk)
		{
			frame(s.pos);
			groups.push_back(std::string(s.where) + ": " + Hex(lights->GetCurrentLightGroup()));
		}
		plainHasLights = modelOf(*plain)->GetModelLights() != nullptr;
		ran = true;
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	ASSERT_TRUE(ran);
	EXPECT_EQ(afterSwitchOn, "song"_crc);
	std::vector<std::string> expected;
	for (const SStep& s : walk)
		expected.push_back(std::string(s.where) + ": " + Hex(s.group));
	EXPECT_EQ(groups, expected);
	EXPECT_FALSE(plainHasLights) << "the action gives no model lights of its own";
	ExpectEverythingReleased();
}

TEST_F(EntryPass, FocusLossAndResetEngineRunTheNextPass)
{
	// Losing the focus pauses everything and runs the pause script, which
	// resets the engine; the second pass runs until the window's frame limit.
	environment.frameLimit = 4;
	environment.commandLine = "zub -nc";
	rec.platform.active = false;
	// The script package links its own pause-all setting: the first pass
	// hides it with one that pauses everything.
	bool set = false;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "LoadPak(pak/qb.pak)" && !set)
			set = SetPauseAll();
	};
	rec.scripts.onRun = [](uint32_t name)
	{
		if (name != Tsk::Manager::kFocusLostAllScript)
			return;
		const Script::CFunction reset = Script::GetScriptFunction("ResetEngine");
		ASSERT_NE(reset, nullptr);
		reset(nullptr, nullptr);
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunStartUp()) << entry.GetError();
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		EXPECT_EQ(entry.GetPassCount(), 2);
	}

	std::vector<std::string> passes;
	for (int pass : {1, 2})
	{
		for (bool teardown : {false, true})
		{
			const std::vector<std::string> lines = PassLines(pass, teardown);
			passes.insert(passes.end(), lines.begin(), lines.end());
		}
	}
	const std::vector<std::string> ran(steps.lines.end() - static_cast<std::ptrdiff_t>(passes.size()),
	                                   steps.lines.end());
	EXPECT_EQ(ran, passes);

	// The start scripts run on every pass, the first before the second.
	std::vector<std::string> scripts;
	for (const std::string& line : rec.log)
	{
		if (line == "script " + Hex(App::kFirstStartScript) || line == "script " + Hex(App::kSecondStartScript) ||
		    line == "script " + Hex(Tsk::Manager::kFocusLostAllScript) || line == "exit 0")
			scripts.push_back(line);
	}
	const std::string first = "script " + Hex(App::kFirstStartScript);
	const std::string second = "script " + Hex(App::kSecondStartScript);
	EXPECT_EQ(scripts, (std::vector<std::string>{first, second, "script " + Hex(Tsk::Manager::kFocusLostAllScript),
	                                             first, second, "exit 0"}));
	EXPECT_EQ(Count(rec.log, "script " + Hex(Tsk::Manager::kFrameScript)), 4) << "one frame, then three";
	EXPECT_EQ(Count(rec.log, "sound.pause"), 1) << "the loss is handled once";
	ExpectEverythingReleased();
}

TEST_F(EntryPass, TheRestartedPassRunsTheGameScriptsAgain)
{
	// The game's own scripts through the interpreter. A test script stands
	// for the focus-loss script that resets the engine; each pass makes the
	// focus loss reset the engine by setting the pause-all setting after the
	// script package has linked its own value.
	environment.scripts = nullptr;
	environment.frameLimit = 4;
	rec.platform.active = false;
	Script::InitSymbolTable();
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	char source[64];
	std::snprintf(source, sizeof source, "script #0x%08X\n\tResetEngine\nendscript\n",
	              Tsk::Manager::kFocusLostAllScript);
	ASSERT_TRUE(compiler.Compile(source, tokens, "reset.q"));
	ASSERT_TRUE(Script::LoadScriptTextFromMemory("scripts\\test\\reset.qb", tokens));

	const uint32_t counter = "boot_frame_count"_crc;
	std::vector<int> counted;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "LoadPak(pak/qb.pak)" && counted.empty())
			SetPauseAll();
		if (step == "Mdl::Manager::StopAllModules")
			counted.push_back(Script::GetInteger(counter));
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		EXPECT_EQ(entry.GetPassCount(), 2);
	}
	// One frame before the reset; the second pass's package counts anew.
	EXPECT_EQ(counted, (std::vector<int>{1, 3}));
	EXPECT_EQ(Count(rec.log, "exit 0"), 1);
	ExpectEverythingReleased();
	Script::UnloadQBFile("scripts\\test\\reset.qb");
}

// What the first pass's scripts spawned and loaded goes with its teardown: a spawned script that counts the frames
// counts none in the restarted pass, and the fonts the boot screen loaded are loaded anew there (found loaded, their
// assets gone with the first pass's asset manager, the title would have no font).
TEST_F(EntryPass, TheRestartedPassKeepsNothingTheFirstPassesScriptsMade)
{
	ASSERT_NO_FATAL_FAILURE(CopyGameData("pak/fonts.pak.xen"));
	environment.scripts = nullptr;
	environment.frameLimit = 4;
	rec.platform.active = false;
	Script::InitSymbolTable();
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	char source[256];
	std::snprintf(source, sizeof source,
	              "entry_test_ticks = 0\n"
	              "script #0x%08X\n\tResetEngine\nendscript\n"
	              "script entry_test_ticker\n\tbegin\n\t\tChange entry_test_ticks = ($entry_test_ticks + 1)\n"
	              "\t\tWait 1 gameframe\n\trepeat\nendscript\n",
	              Tsk::Manager::kFocusLostAllScript);
	ASSERT_TRUE(compiler.Compile(source, tokens, "ticker.q"));
	ASSERT_TRUE(Script::LoadScriptTextFromMemory("scripts\\test\\ticker.qb", tokens));

	const uint32_t ticks = "entry_test_ticks"_crc;
	const uint32_t fonts = PakMan::CPakLoader().GetPakKey("pak/fonts.pak", false);
	int pass = 0;
	bool spawned = false;
	int spawnedAfterFirst = -1;
	std::vector<bool> fontsAfterPass;
	std::vector<int> counted;
	std::vector<float> titleWidths;
	steps.onStep = [&](const std::string& step)
	{
		if (step == "heap 1: Mem::Allocator::BeginContext")
			++pass;
		if (step == "LoadPak(pak/qb.pak)" && pass == 1)
			SetPauseAll();
		if (step == "Script::RunScript(start scripts)" && pass == 1)
			spawned = Script::SpawnScriptByName("entry_test_ticker", nullptr) != nullptr;
		if (step == "Tsk::Manager::MainLoop")
		{
			const auto* title =
			    Tracker() != nullptr
			        ? dynamic_cast<const Front::CTextElement*>(Tracker()->GetObject("zub_boot_title"_crc))
			        : nullptr;
			titleWidths.push_back(title != nullptr ? title->GetWidth() : -1.0f);
		}
		if (step == "Mdl::Manager::StopAllModules")
			counted.push_back(Script::GetInteger(ticks));
		if (step == "Vyn::CEngine::sPostShutdown")
		{
			if (pass == 1)
				spawnedAfterFirst = Script::CountSpawnedScripts();
			fontsAfterPass.push_back(running->GetPackages().Loader().FindSlot(fonts) != nullptr);
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		EXPECT_EQ(entry.GetPassCount(), 2);
	}
	EXPECT_TRUE(spawned);
	EXPECT_EQ(spawnedAfterFirst, 0) << "spawned scripts outlived the first pass";
	ASSERT_EQ(fontsAfterPass.size(), 2u);
	EXPECT_FALSE(fontsAfterPass[0]) << "pak/fonts.pak outlived the first pass";
	// One frame of the first pass counted; the restarted pass counts nothing.
	EXPECT_EQ(counted, (std::vector<int>{1, 1}));
	ASSERT_EQ(titleWidths.size(), 2u);
	EXPECT_GT(titleWidths[0], 0.0f);
	EXPECT_GT(titleWidths[1], 0.0f) << "the restarted pass's title found no font";
	EXPECT_FALSE(fontsAfterPass[1]) << "the second pass's fonts stayed loaded";
	ExpectEverythingReleased();
	Script::UnloadQBFile("scripts\\test\\ticker.qb");
}

TEST_F(EntryPass, AFailedCreatorStopsTheEntryWithTheStepNamed)
{
	video.failDevice = true;
	{
		App::CEntry entry(environment);
		running = &entry;
		EXPECT_FALSE(entry.RunPasses());
		EXPECT_EQ(entry.GetError().rfind("Vyn::CEngine::sStart(window, device): ", 0), 0u) << entry.GetError();
		ASSERT_FALSE(steps.lines.empty());
		EXPECT_EQ(steps.lines.back(), "1 Vyn::CEngine::sStart(window, device) FAIL");
		EXPECT_EQ(Count(rec.log, "script " + Hex(Tsk::Manager::kFrameScript)), 0) << "the main loop never ran";
	}
	// What the failed pass made goes with the entry.
	ExpectEverythingReleased();
}

TEST_F(EntryPass, TheDebugPackageMayBeMissingTheScriptPackageMayNot)
{
	fs::remove(GameData("pak/dbgq.pak.xen"));
	fs::remove(GameData("pak/dbgq.pab.xen"));
	environment.frameLimit = 1;
	{
		App::CEntry entry(environment);
		running = &entry;
		EXPECT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_NE(std::find(steps.lines.begin(), steps.lines.end(), "1 LoadPak(pak/dbgq.pak)"), steps.lines.end());
	EXPECT_EQ(Count(rec.log, "exit 0"), 1) << "the game ran without it";

	steps.lines.clear();
	fs::remove(GameData("pak/qb.pab.xen"));
	{
		App::CEntry entry(environment);
		running = &entry;
		EXPECT_FALSE(entry.RunPasses());
		EXPECT_EQ(entry.GetError(),
		          "LoadPak(pak/qb.pak): pak/qb.pak could not be loaded: the game's scripts are missing");
		EXPECT_EQ(steps.lines.back(), "1 LoadPak(pak/qb.pak) FAIL");
	}
	ExpectEverythingReleased();
}

TEST_F(EntryPass, EngineParametersLoadThroughTheFileLayer)
{
	// The loader reads "<name>.xen" from the game data through the entry's
	// file source, over a file system on the test's device.
	const File::FileSystemOwner system = File::Init(files);
	ASSERT_NE(system, nullptr);
	const uint32_t name = "entry_test_value"_crc;
	WriteFile(GameData("scripts/test/values.qb.xen"), IntegerImage(name, "scripts\\test\\values.qb"_crc, 41));

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope(table);
	App::CFileQbSource source;
	Script::CQbLoader loader(table, &source);
	Script::CQbLoader::CScope loaderScope(loader);
	EXPECT_TRUE(Script::LoadQB("scripts\\test\\values.qb", 0, "BottomUpHeap"_crc));
	EXPECT_EQ(Script::GetInteger(name), 41);
	Script::UnloadQBFile("scripts\\test\\values.qb");
	EXPECT_EQ(Script::GetInteger(name), 0);
	EXPECT_FALSE(Script::LoadQB("scripts\\test\\missing.qb", 0, 0));
}

// A script file refused at link is named by the file name the build's names table gives its checksum; a checksum
// the table does not list as a script file stays a checksum.
TEST_F(EntryPass, ARefusedScriptFileIsNamedByTheNamesTable)
{
	const File::FileSystemOwner system = File::Init(files);
	ASSERT_NE(system, nullptr);
	const uint32_t broken = "scripts\\test\\broken.qb"_crc;
	char line[64];
	std::snprintf(line, sizeof line, "0x%08X scripts\\test\\broken.qb\n", broken);
	const std::string table = std::string("0x00000007 zub_not_a_file\ngarbage line\n") + line;
	WriteFile(GameData("script_names.txt"), FileDeviceTest::Bytes(table.begin(), table.end()));

	Script::CSymbolTable symbols;
	App::CFileQbSource source;
	Script::CQbLoader loader(symbols, &source);
	const uint8_t cut[4] = {};
	struct Case
	{
		uint32_t fileName;
		const char* named;
	};
	const Case cases[] = {
	    {broken, "bad script file scripts\\test\\broken.qb: "},
	    {7, "bad script file Unknown(0x00000007): "},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.named);
		LogTest::CLogCapture capture;
		EXPECT_EQ(loader.LoadFromBuffer(c.fileName, cut), nullptr);
		EXPECT_TRUE(capture.Contains(c.named)) << capture.Text();
	}
}

// The highway's screen as our scripts make it: the strip and every strike-line button piece hang under player 1's
// gem container inside the root window, so the frame's element update reaches them and their sprites are listed
// for drawing. (An element made with the container's own id would take the id over: everything made under the
// container after it would hang from a container outside the tree and never be drawn.)
TEST_F(EntryPass, TheHighwaysElementsHangUnderTheRootAndAreDrawn)
{
	environment.frameLimit = 2;
	rec.scripts.onRun = [&](uint32_t name)
	{
		if (name == Mdl::Radura::kStartScript)
			Script::RunScript("zub_highway_setup"_crc, nullptr);
	};
	struct SSeen
	{
		uint32_t id;
		std::string state;
	};
	std::vector<SSeen> seen;
	const uint32_t ids[] = {"zub_highway_strip"_crc,
	                        0x36E58660,
	                        0x2FDF024A,
	                        0x58D36EE1,
	                        0x03033509,
	                        0x1B843D05,
	                        0x6C8851AE,
	                        0x010461F3,
	                        0x46EE2153,
	                        0x31E24DF8,
	                        0x64DDA9C7,
	                        0x673F0C2E,
	                        0x10336085,
	                        0x050AC807,
	                        0xFC3A19FF,
	                        0x8B367554};
	steps.onStep = [&](const std::string& step)
	{
		Obj::CTracker* tracker = Tracker();
		if (step != "Tsk::Manager::MainLoop" || tracker == nullptr)
			return;
		const auto* root = dynamic_cast<const Front::CScreenElement*>(tracker->GetObject("root_window"_crc));
		const auto* container = dynamic_cast<const Front::CScreenElement*>(tracker->GetObject("gem_containerp1"_crc));
		for (const uint32_t id : ids)
		{
			const auto* sprite = dynamic_cast<const Front::CSpriteElement*>(tracker->GetObject(id));
			std::string state = "drawn";
			if (sprite == nullptr)
				state = "missing";
			else if (sprite->GetParent() != container || root == nullptr || !sprite->IsDescendantOf(root))
				state = "outside the root window";
			else if (sprite->GetSprite().IsHidden())
				state = "not listed";
			seen.push_back({id, state});
		}
	};
	{
		App::CEntry entry(environment);
		running = &entry;
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	ASSERT_EQ(seen.size(), std::size(ids));
	for (const SSeen& element : seen)
		EXPECT_EQ(element.state, "drawn") << Hex(element.id);
	ExpectEverythingReleased();
}

} // namespace EntryPassTests
