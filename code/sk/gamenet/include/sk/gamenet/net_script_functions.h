// The network script functions: the network and online switches (modes, the set-up answers, connecting, the
// manager's lobby, observer, score and metrics switches, the preference tests, the set-up test) and the common
// game-network manager's own functions (join and host modes, teams, the surveyor, the host test, players, the start
// of a game). Bound to this owner, which reaches the common game-network manager, the session manager and the
// transport's manager. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Net
{
class Manager;
class CSessionManager;
} // namespace Net

namespace GameNet
{

class CCommonGameNetManager;

class CNetScriptFunctions
{
public:
	CNetScriptFunctions(CCommonGameNetManager& manager, Net::CSessionManager& sessions);

	static std::span<const Script::SFunctionRow> Rows();

	// The network and online switches.
	bool OnServer(Script::CStruct* params, Script::CScript* script);
	bool InNetGame(Script::CStruct* params, Script::CScript* script);
	bool InInternetMode(Script::CStruct* params, Script::CScript* script);
	bool SetNetworkMode(Script::CStruct* params, Script::CScript* script);
	bool SetServerMode(Script::CStruct* params, Script::CScript* script);
	bool UseNetworkPreferences(Script::CStruct* params, Script::CScript* script);
	bool NeedToTestNetSetup(Script::CStruct* params, Script::CScript* script);
	bool LoadNetworkDrivers(Script::CStruct* params, Script::CScript* script);
	bool ConnectToInternet(Script::CStruct* params, Script::CScript* script);
	bool CancelConnectToInternet(Script::CStruct* params, Script::CScript* script);
	bool DisconnectFromInternet(Script::CStruct* params, Script::CScript* script);
	bool IsOnline(Script::CStruct* params, Script::CScript* script);
	bool IsPendingPlayer(Script::CStruct* params, Script::CScript* script);
	bool IsSurveying(Script::CStruct* params, Script::CScript* script);
	bool DumpNetMessageStats(Script::CStruct* params, Script::CScript* script);
	bool EnterObserverMode(Script::CStruct* params, Script::CScript* script);
	bool ToggleScores(Script::CStruct* params, Script::CScript* script);
	bool StartNetworkLobby(Script::CStruct* params, Script::CScript* script);
	bool LoadPendingPlayers(Script::CStruct* params, Script::CScript* script);
	bool LaunchQueuedScripts(Script::CStruct* params, Script::CScript* script);
	bool ToggleNetMetrics(Script::CStruct* params, Script::CScript* script);
	bool GameIsOver(Script::CStruct* params, Script::CScript* script);
	bool JoinWithPassword(Script::CStruct* params, Script::CScript* script);
	bool JoinInviteServer(Script::CStruct* params, Script::CScript* script);
	bool ObserversAllowed(Script::CStruct* params, Script::CScript* script);
	bool NumPlayersAllowed(Script::CStruct* params, Script::CScript* script);
	bool AutoDNS(Script::CStruct* params, Script::CScript* script);
	bool UsingDefaultMasterServers(Script::CStruct* params, Script::CScript* script);
	bool UsingDHCP(Script::CStruct* params, Script::CScript* script);
	bool DeviceChosen(Script::CStruct* params, Script::CScript* script);
	bool TestNetSetup(Script::CStruct* params, Script::CScript* script);
	bool OmnigonAllowed(Script::CStruct* params, Script::CScript* script);
	bool NothingToDo(Script::CStruct* params, Script::CScript* script);

	// The common manager's functions.
	bool SetJoinMode(Script::CStruct* params, Script::CScript* script);
	bool SetHostMode(Script::CStruct* params, Script::CScript* script);
	bool GetNumTeams(Script::CStruct* params, Script::CScript* script);
	bool GetNumPlayersOnTeam(Script::CStruct* params, Script::CScript* script);
	bool GetMyTeam(Script::CStruct* params, Script::CScript* script);
	bool GetPlayersTeam(Script::CStruct* params, Script::CScript* script);
	bool EnteredNetworkGame(Script::CStruct* params, Script::CScript* script);
	bool JustStartedNetGame(Script::CStruct* params, Script::CScript* script);
	bool StartNetworkGame(Script::CStruct* params, Script::CScript* script);
	// The opponent's name, this user's online id (0 while not signed in), a leaderboard value packed or unpacked.
	bool GetOpponentGamertag(Script::CStruct* params, Script::CScript* script);
	bool GetNetID(Script::CStruct* params, Script::CScript* script);
	bool GetLeaderboardWinLoseValue(Script::CStruct* params, Script::CScript* script);
	bool EnterSurveyorMode(Script::CStruct* params, Script::CScript* script);
	bool ExitSurveyorMode(Script::CStruct* params, Script::CScript* script);
	bool IsHost(Script::CStruct* params, Script::CScript* script);
	bool ChangeLevelPending(Script::CStruct* params, Script::CScript* script);
	bool ReattemptJoinServer(Script::CStruct* params, Script::CScript* script);
	bool AllPlayersAreReady(Script::CStruct* params, Script::CScript* script);
	bool RemovePlayer(Script::CStruct* params, Script::CScript* script);
	bool DropPendingPlayers(Script::CStruct* params, Script::CScript* script);
	bool MarkGameOver(Script::CStruct* params, Script::CScript* script);
	bool JoinServerComplete(Script::CStruct* params, Script::CScript* script);

private:
	bool PreferenceIs(uint32_t name, uint32_t option) const;

	CCommonGameNetManager& m_manager;
	Net::CSessionManager& m_sessions;
};

} // namespace GameNet
