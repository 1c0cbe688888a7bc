// The game network manager's script functions.
#include "sk/gamenet/game_net_functions.h"

#include "sk/gamenet/game_manager.h"

namespace GameNet
{

// Script-callable wrappers that pass each call on to the game network manager, which does the
// work. The wrappers keep no progress or results of their own. They return true once the manager
// has been called, except for the structure sender, which returns the manager's own answer. The
// table at the end pairs each script name with its wrapper.
bool CGameNetFunctions::SendNetMessage(Script::CStruct* params, Script::CScript*)
{
	// The parameters go through unread, and the true that follows says only that the call was
	// made, not that a message was sent.
	m_manager.SendNetMessage(params);
	return true;
}

bool CGameNetFunctions::SendStructure(Script::CStruct* params, Script::CScript*)
{
	// Here the script does see the outcome, because the manager's result is returned directly.
	return m_manager.SendStructure(params);
}

bool CGameNetFunctions::SendEndSong(Script::CStruct*, Script::CScript*)
{
	m_manager.SendEndSong();
	return true;
}

bool CGameNetFunctions::SyncAndLaunchNetGame(Script::CStruct*, Script::CScript*)
{
	m_manager.SyncAndLaunch();
	return true;
}

bool CGameNetFunctions::RemoveTimeSyncTask(Script::CStruct*, Script::CScript*)
{
	m_manager.RemoveTimeSyncTask();
	return true;
}

bool CGameNetFunctions::StartGameNetScriptPump(Script::CStruct*, Script::CScript*)
{
	m_manager.StartScriptPump();
	return true;
}

bool CGameNetFunctions::EndGameNetScriptPump(Script::CStruct*, Script::CScript*)
{
	m_manager.EndScriptPump();
	return true;
}

bool CGameNetFunctions::ResetLobbyReady(Script::CStruct*, Script::CScript*)
{
	m_manager.ResetLobbyReady();
	return true;
}

bool CGameNetFunctions::ResetDifficultySelections(Script::CStruct*, Script::CScript*)
{
	m_manager.ResetDifficultySelections();
	return true;
}

bool CGameNetFunctions::ResetInstrumentSelections(Script::CStruct*, Script::CScript*)
{
	m_manager.ResetInstrumentSelections();
	return true;
}

bool CGameNetFunctions::ResetHubStates(Script::CStruct*, Script::CScript*)
{
	m_manager.ResetHubStates();
	return true;
}

bool CGameNetFunctions::SetSongSelections(Script::CStruct*, Script::CScript*)
{
	m_manager.SetSongSelections();
	return true;
}

// A new wrapper needs a row here as well as its method, since the rows are what this class hands
// out to be registered.
std::span<const Script::SFunctionRow> CGameNetFunctions::Rows()
{
	using F = CGameNetFunctions;
	// Static, because the returned span only points at the rows: a local array would be gone when
	// the function returns.
	static const Script::SFunctionRow rows[] = {
	    {"SendNetMessage", Script::Member<&F::SendNetMessage>()},
	    {"SendStructure", Script::Member<&F::SendStructure>()},
	    {"SendEndSong", Script::Member<&F::SendEndSong>()},
	    {"SyncAndLaunchNetGame", Script::Member<&F::SyncAndLaunchNetGame>()},
	    {"RemoveTimeSyncTask", Script::Member<&F::RemoveTimeSyncTask>()},
	    {"StartGameNetScriptPump", Script::Member<&F::StartGameNetScriptPump>()},
	    {"EndGameNetScriptPump", Script::Member<&F::EndGameNetScriptPump>()},
	    {"ResetLobbyReady", Script::Member<&F::ResetLobbyReady>()},
	    {"ResetDifficultySelections", Script::Member<&F::ResetDifficultySelections>()},
	    {"ResetInstrumentSelections", Script::Member<&F::ResetInstrumentSelections>()},
	    {"ResetHubStates", Script::Member<&F::ResetHubStates>()},
	    {"SetSongSelections", Script::Member<&F::SetSongSelections>()},
	};
	return rows;
}

} // namespace GameNet
