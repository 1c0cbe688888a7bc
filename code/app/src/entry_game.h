// The entry's game (entry_steps_game.cpp, entry_steps_tags.cpp): the career's release configuration, and the steps of
// the song settings, the gameplay owner, the global tags, the module manager and its modules and the main loop.
#pragma once

#include "entry_step.h"
#include "game/career.h"

namespace App
{

// Career (code/game): the release configuration its atoms check, the system configuration's CD flag.
class CSysReleaseConfig final : public Game::IReleaseConfig
{
public:
	bool IsCdBuild() override;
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
// Binds the game's general script functions to the entry's owner; the network game, particle systems, cutscenes and
// input components they wait for are marked missing.
bool AddGameFunctions(EntryContext& context);
bool CreateModuleManager(EntryContext& context);
bool SetIdleCallback(EntryContext& context);
bool CreateThreadCallbackQueue(EntryContext& context);
bool CreateGame(EntryContext& context);
bool CreateRadura(EntryContext& context);
bool CreateFrontEnd(EntryContext& context);
bool AddModuleManagerTask(EntryContext& context);
bool RegisterFrontEnd(EntryContext& context);
bool RegisterCallbacks(EntryContext& context);
bool StartFrontEnd(EntryContext& context);
bool StartCallbacks(EntryContext& context);
bool RunMainLoop(EntryContext& context);
bool StopAllModules(EntryContext& context);
bool ReleaseRadura(EntryContext& context);
bool ReleaseGame(EntryContext& context);
bool ReleaseFrontEnd(EntryContext& context);
bool ReleaseThreadCallbackQueue(EntryContext& context);
bool ReleaseModuleManager(EntryContext& context);

} // namespace App
