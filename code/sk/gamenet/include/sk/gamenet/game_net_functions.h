// The script functions of the game's network manager: sending the game's messages, the end of a song, the
// synchronised launch, the script pump and the lobby resets. Bound to this owner, which reaches the manager. Each
// answers true but SendStructure, which fails for a structure too large to send. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace GameNet
{

class Manager;

class CGameNetFunctions
{
public:
	explicit CGameNetFunctions(Manager& manager) : m_manager(manager) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool SendNetMessage(Script::CStruct* params, Script::CScript* script);
	bool SendStructure(Script::CStruct* params, Script::CScript* script);
	bool SendEndSong(Script::CStruct* params, Script::CScript* script);
	bool SyncAndLaunchNetGame(Script::CStruct* params, Script::CScript* script);
	bool RemoveTimeSyncTask(Script::CStruct* params, Script::CScript* script);
	bool StartGameNetScriptPump(Script::CStruct* params, Script::CScript* script);
	bool EndGameNetScriptPump(Script::CStruct* params, Script::CScript* script);
	bool ResetLobbyReady(Script::CStruct* params, Script::CScript* script);
	bool ResetDifficultySelections(Script::CStruct* params, Script::CScript* script);
	bool ResetInstrumentSelections(Script::CStruct* params, Script::CScript* script);
	bool ResetHubStates(Script::CStruct* params, Script::CScript* script);
	bool SetSongSelections(Script::CStruct* params, Script::CScript* script);

private:
	Manager& m_manager;
};

} // namespace GameNet
