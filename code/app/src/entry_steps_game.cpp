// The entry's steps of the game side: the song settings, the module manager and its modules (game task,
// guitar, front end, thread-callback queue), the front end's idle call and the main loop.
#include "app/device.h"
#include "app/entry.h"
#include "app/front_end.h"
#include "app/game_task.h"
#include "app/module.h"
#include "app/radura.h"
#include "app/song_session.h"
#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "entry_internal.h"
#include "files/file_device.h"
#include "game/player_input_script_functions.h"
#include "game/song_frame.h"
#include "game/song_sync.h"
#include "host/files.h"

namespace App
{

namespace
{

// Where the options screen's skew calibration is kept: the configuration store the settings came from.
class CSongConfig final : public Game::ISongConfig
{
public:
	void SetStore(IConfigStore* store) { m_store = store; }
	void SetNumber(const char* key, double value) override { m_store->SetNumber(key, value); }

private:
	IConfigStore* m_store = nullptr;
};

CSongConfig sSongConfig;

} // namespace

// The song clock follows the settings and the front end's pause switch.
bool ReadSongSettings(EntryContext& context)
{
	SongSettings& settings = GetSongSettings();
	IConfigStore* config = context.environment.config;
	if (config == nullptr)
		return FailStep(context, "no configuration store");
	settings.skew = static_cast<float>(config->GetNumber("Sound.SongSkew", -0.1));
	settings.syncInterval = static_cast<float>(config->GetNumber("Sound.SongSyncInterval", 1.0));
	sSongConfig.SetStore(config);
	Game::InitSongSync(settings.skew, settings.syncInterval, &sSongConfig);
	Game::SetGamePausedQuery(&Mdl::IsGamePaused);
	// Input record and replay for the song frame; buffer files live in the user folder.
	char folders[4][File::kPathLength];
	Game::InstallPlayerInput(Host::SystemFileSystem(), File::GetPlatformFolders(folders).userNonVisible);
	return true;
}

bool CreateModuleManager(EntryContext& context)
{
	context.modules = Mdl::Manager::Create(true);
	return context.modules != nullptr || FailStep(context, "no memory for the module manager");
}

// The window and device keep the callback; a later pass's platform exists
// already and takes it at once.
bool SetIdleCallback(EntryContext& context)
{
	context.idleCallback = &Mdl::FrontEnd::IdleCallback;
	if (context.platform != nullptr)
		context.platform->SetIdleCallback(context.idleCallback);
	return true;
}

bool CreateThreadCallbackQueue(EntryContext& context)
{
	context.callbacks = Game::CThreadCallbackQueue::Create(true);
	return context.callbacks != nullptr || FailStep(context, "no memory for the thread-callback queue");
}

bool CreateGame(EntryContext& context)
{
	return Game::CGame::Create(true, context.gameHost, nullptr, nullptr) != nullptr ||
	       FailStep(context, "no memory for the game task");
}

bool CreateRadura(EntryContext& context)
{
	return Mdl::Radura::Create(true, context.gameHost, nullptr, nullptr) != nullptr ||
	       FailStep(context, "no memory for the guitar module");
}

bool CreateFrontEnd(EntryContext& context)
{
	context.frontEnd = Mdl::FrontEnd::Create(true, context.services, nullptr);
	return context.frontEnd != nullptr || FailStep(context, "no memory for the front-end module");
}

bool AddModuleManagerTask(EntryContext& context)
{
	return context.tasks->GetStack3().AddTask(context.modules->GetTask()) ||
	       FailStep(context, "the module manager's task was refused");
}

bool RegisterFrontEnd(EntryContext& context)
{
	context.modules->RegisterModule(context.frontEnd);
	return true;
}

bool RegisterCallbacks(EntryContext& context)
{
	context.modules->RegisterModule(context.callbacks);
	return true;
}

bool StartFrontEnd(EntryContext& context)
{
	context.modules->StartModule(context.frontEnd);
	return true;
}

bool StartCallbacks(EntryContext& context)
{
	context.modules->StartModule(context.callbacks);
	return true;
}

bool RunMainLoop(EntryContext& context)
{
	if (!context.bootReported)
	{
		ReportBoot(context);
		context.bootReported = true;
	}
	CSongSession* session = context.environment.songSession;
	if (session != nullptr)
		session->Start(*context.tasks);
	context.exited = context.tasks->MainLoop() == Tsk::Manager::PassEnd::Exited;
	if (session != nullptr)
		session->Stop();
	return true;
}

bool StopAllModules(EntryContext& context)
{
	if (context.modules != nullptr)
		context.modules->StopAllModules();
	return true;
}

bool ReleaseRadura(EntryContext& context)
{
	return Mdl::Radura::Release() || FailStep(context, "there was no guitar module");
}

bool ReleaseGame(EntryContext& context)
{
	return Game::CGame::Release() || FailStep(context, "there was no game task");
}

bool ReleaseFrontEnd(EntryContext& context)
{
	context.frontEnd = nullptr;
	return Mdl::FrontEnd::Release() || FailStep(context, "there was no front-end module");
}

bool ReleaseThreadCallbackQueue(EntryContext& context)
{
	context.callbacks = nullptr;
	return Game::CThreadCallbackQueue::Release() || FailStep(context, "there was no thread-callback queue");
}

bool ReleaseModuleManager(EntryContext& context)
{
	context.modules = nullptr;
	return Mdl::Manager::Release() || FailStep(context, "there was no module manager");
}

} // namespace App
