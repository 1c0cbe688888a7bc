// The entry's game (entry_steps_game.cpp, entry_steps_tags.cpp): the career's release configuration, and the steps of
// the song settings, the gameplay owner, the global tags, the module manager and its modules and the main loop.
#pragma once

#include <memory>
#include <optional>

#include "app/controller_script_functions.h"
#include "app/cutscene_world.h"
#include "app/device.h"
#include "app/entry.h"
#include "app/game_shell.h"
#include "app/game_task.h"
#include "app/radura.h"
#include "app/radura_controller_functions.h"
#include "app/shell_services.h"
#include "core/timer.h"
#include "entry_network.h"
#include "entry_step.h"
#include "game/career/career.h"
#include "game/career/global_tags.h"
#include "game/general/file_search.h"
#include "game/general/game_functions.h"
#include "game/general/text_dumps.h"
#include "game/general/waypoints.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/null_services.h"
#include "objects/cutscenes/cutscene_details.h"
#include "objects/cutscenes/cutscene_functions.h"
#include "objects/cutscenes/cutscene_loader.h"
#include "objects/system/movie_script_functions.h"
#include "objects/system/system_movies.h"

namespace Game
{
class CGame;
class CThreadCallbackQueue;
} // namespace Game

namespace Mdl
{
class FrontEnd;
class Radura;
} // namespace Mdl

namespace Tsk
{
class Manager;
}

namespace App
{

class CGameplayParts;

// Career (code/game): the release configuration its atoms check, the system configuration's CD flag.
class CSysReleaseConfig final : public Game::IReleaseConfig
{
public:
	bool IsCdBuild() override;
};

// The movies (code/objects): the pass's game task's two movie managers, none while there is no game task.
class CGameMovieManagers final : public Obj::IMovieManagers
{
public:
	explicit CGameMovieManagers(Game::CGame* const& task) : m_task(task) {}
	Obj::CMovieManager* CameraMovies() override;
	Obj::CMovieManager* ObjectMovies() override;

private:
	Game::CGame* const& m_task;
};

// The movies pause with the game as the shell reports it.
class CShellMoviePause final : public Obj::IMoviePause
{
public:
	explicit CShellMoviePause(CGameShell& shell) : m_shell(shell) {}
	bool IsGamePaused() override { return m_shell.IsGamePaused(); }

private:
	CGameShell& m_shell;
};

// The song settings and the gameplay owner, the module manager and its modules, the main loop.
bool ReadSongSettings(EntryContext& context);
bool AddSongScriptFunctions(EntryContext& context);
bool AddScoreScriptFunctions(EntryContext& context);
bool AddPlayerInputScriptFunctions(EntryContext& context);
// The global tags, the file search, the text dumps, the gameplay's small helpers and the guitar-controller queries.
bool AddGlobalTagScriptFunctions(EntryContext& context);
// Unbinds the families that AddGlobalTagScriptFunctions bound.
void RemoveGlobalTagScriptFunctions(EntryContext& context);
// Binds the game's general script functions to the entry's owner.
bool AddGameFunctions(EntryContext& context);
bool CreateModuleManager(EntryContext& context);
bool SetIdleCallback(EntryContext& context);
bool CreateThreadCallbackQueue(EntryContext& context);
bool CreateGame(EntryContext& context);
// Binds the cutscene script functions to the entry's owner.
bool AddCutsceneFunctions(EntryContext& context);
bool CreateRadura(EntryContext& context);
bool CreateFrontEnd(EntryContext& context);
bool AddModuleManagerTask(EntryContext& context);
bool RunMainLoop(EntryContext& context);
bool StopAllModules(EntryContext& context);
bool ReleaseRadura(EntryContext& context);
bool ReleaseGame(EntryContext& context);
bool ReleaseFrontEnd(EntryContext& context);
bool ReleaseThreadCallbackQueue(EntryContext& context);
bool ReleaseModuleManager(EntryContext& context);

// Game (code/game): the career, the global tags and the game's general script functions, kept for the whole process.
struct SGameContext
{
	SGameContext(CControllerScriptFunctions& controllers, const Services& services,
	             const std::unique_ptr<Obj::CObjectSystem>& objects, PakMan::CZoneMaps& zoneMaps,
	             Sys::CFrameTimer& frameTimer, SIO::Manager* const& inputDevices,
	             const std::unique_ptr<Sfx::CSoundSystem>& sound, IDisplayServices& display,
	             Gfx::SAnimShared& animShared, Tsk::Manager* const& tasks)
	    : raduraControllerFunctions(controllers, radura), gameShell(services, inputDevices, frontEnd, tasks),
	      gameObjects(objects), gameZones(zoneMaps), gameFunctions{{.shell = gameShell,
	                                                                .timer = frameTimer,
	                                                                .objects = gameObjects,
	                                                                .network = networkSession,
	                                                                .zones = gameZones}},
	      cutsceneWorld(gameObjects, controllers, objects, sound, display, animShared),
	      movies(objects, moviePause, &cutscenes), movieFunctions(gameMovies, objects)
	{
	}

	// The pass's game task, front-end module and thread-callback queue (entry_steps_game.cpp), and the front end's
	// idle call-back the platform runs while it waits (the platform is told at its making and when the call-back is
	// set).
	Game::CGame* task = nullptr;
	// The guitar module (entry_steps_game.cpp), for the parts of the entry that reach it.
	Mdl::Radura* radura = nullptr;
	Mdl::FrontEnd* frontEnd = nullptr;
	Game::CThreadCallbackQueue* callbacks = nullptr;
	Sys::IdleCallback idleCallback = nullptr;
	// The game task's and the guitar module's script functions, bound once; they reach the pass's task and module.
	Game::CGameScriptFunctions gameTaskFunctions{task};
	Mdl::CRaduraScriptFunctions raduraFunctions{radura, task};

	// Career (code/game, entry_steps_game.cpp): the global tags, kept for the whole process, the career's atom groups
	// whose states live in them, and the progression data the save system gathers and applies through both; the two
	// families are bound once and unbound when the entry goes; its cutscene atoms wait for the game task's cutscene.
	CSysReleaseConfig releaseConfig;
	CCareerCutscenes careerCutscenes{task};
	Game::CGlobalTags globalTags;
	Game::CCareer career{{.release = releaseConfig, .cutscenes = careerCutscenes, .tags = globalTags}};
	Game::CProgressionData progression{globalTags, career};
	// With the global tags (entry_steps_tags.cpp): the file search over the data folder, the text dumps into the
	// user folder (made at the first binding, once the user folder is known; without one a dump is refused) and the
	// guitar-controller queries; bound once and unbound when the entry goes.
	Game::CDataFolderFinder dataFolderFinder;
	Game::CFileSearch fileSearch{dataFolderFinder};
	std::optional<Game::CFolderBufferFiles> dumpFolder;
	Game::CNullBufferFiles noDumpFolder;
	std::optional<Game::CTextDumps> textDumps;
	CRaduraControllerFunctions raduraControllerFunctions;

	// The game's general script functions (entry_steps_game.cpp), kept for the whole process: their network game is the
	// pass's game network manager (its preferences, servers and players) with the online services' sign-in;
	// the guitar module registers the waypoint and restart nodes over their waypoint table with the node-array parser.
	CGameShell gameShell;
	CTrackerGameObjects gameObjects;
	CEntryNetworkSession networkSession;
	CZoneMapsGameZones gameZones;
	Game::CGameFunctions gameFunctions;
	Game::CWaypointNodes waypointNodes{gameFunctions.Waypoints(), networkSession};

	// Cutscenes (entry_steps_game.cpp), kept for the whole process: the info table, the package loader over the file
	// system and the game they play on; the script functions are bound once and reach the game task of the pass.
	Obj::CCutsceneInfoTable cutsceneInfo;
	Obj::CFileCutsceneLoader cutsceneLoader;
	CGameCutsceneWorld cutsceneWorld;
	Obj::SCutsceneServices cutscenes{cutsceneLoader, cutsceneWorld, cutsceneInfo};
	CGameCutsceneMovies cutsceneMovies{task};
	Obj::CCutsceneFunctions cutsceneFunctions{cutsceneMovies, cutsceneInfo};

	// The movies (entry_steps_game.cpp): the game task's movie managers make in-game cameras and cutscenes in the
	// pass's objects and show them on its viewports; the movie family (camera and object animations, and the
	// cutscenes' CutsceneFinished and KillCutscene) reaches the managers through the pass's game task, bound once.
	CGameMovieManagers gameMovies{task};
	CShellMoviePause moviePause{gameShell};
	Obj::CSystemMovies movies;
	Obj::CMovieScriptFunctions movieFunctions;
};

// Gameplay (code/game): the entry's part of the context for the song in play, made after the render, viewport,
// shadow and engine parts (whose objects the gameplay's parts hold) and dropped before them.
struct SGameplayContext
{
	// The song clock's settings, the start-up's else the defaults; the owner of the song in play with the services
	// the entry gave it (its data buffers among them), made by the first pass and kept for every later one; its
	// script functions are unbound when it goes. The judging's table of enabled controllers is a relay, pointed at
	// the guitar module while the module exists.
	SongSettings songSettings;
	Game::CInputEnabledRelay inputEnabledRelay;
	struct SGameplayDeleter
	{
		void operator()(CGameplayParts* parts) const;
	};
	std::unique_ptr<CGameplayParts, SGameplayDeleter> gameplay;
};

} // namespace App
