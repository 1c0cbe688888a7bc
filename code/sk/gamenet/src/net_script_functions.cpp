// The network script functions, each forwarding to the common game-network manager, the session manager or the
// transport's set-up answers.
#include "sk/gamenet/net_script_functions.h"

#include <mutex>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/session_manager.h"

namespace GameNet
{
namespace NetScriptFunctionsDetail
{
namespace
{

using Script::Lib::ENeed;
using namespace Crc::literals;

// Functions that let scripts query and steer network play. Arguments come in through a script
// structure and are read with defaults for missing ones; answers go back as the boolean result, or
// as named values added to the calling script's results. For a query the boolean is the answer
// itself, while most commands return true whatever happened. The work and the lasting state belong
// to the managers, so little is decided here beyond defaults, a few range checks and which
// follow-up script to start. The table at the end binds the script names to the methods.
constexpr uint32_t kPackedWinLose = 0xdd3ff644;
constexpr uint32_t kWin = "win"_crc;
constexpr uint32_t kLose = "lose"_crc;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kNetIdFirst = "net_id_first"_crc;
constexpr uint32_t kNetIdSecond = "net_id_second"_crc;

// The stored value that AutoDNS and UsingDefaultMasterServers compare their preference with.
constexpr uint32_t kOptionOn = 0xf81bc89b;
// The set-up object's mode: 1 limits observers and player counts (a platform mode this one never takes).
constexpr int kSetupMode = 0;

// Turns 16-bit text into one byte per unit. Units below 256 keep their value, so U+00E9 becomes
// byte 0xE9, and others become '?'. A character stored as a surrogate pair therefore gives two
// question marks. Null text gives an empty string.
std::string Narrow(const char16_t* text)
{
	std::string out;
	for (; text != nullptr && *text != 0; ++text)
		out.push_back(*text < 256 ? static_cast<char>(*text) : '?');
	return out;
}

} // namespace
} // namespace NetScriptFunctionsDetail

using NetScriptFunctionsDetail::ENeed;

CNetScriptFunctions::CNetScriptFunctions(CCommonGameNetManager& manager, Net::CSessionManager& sessions)
    : m_manager(manager), m_sessions(sessions)
{
}

// Compares the checksum stored for a preference with one option. The lookup's own result is not
// used: if it writes nothing, the value stays 0, which equals none of the options passed in here,
// so the answer is false.
bool CNetScriptFunctions::PreferenceIs(uint32_t name, uint32_t option) const
{
	uint32_t value = 0;
	m_manager.GetPreferences().GetPreferenceChecksum(&value, name, Prefs::kChecksumMember);
	return value == option;
}

// ---- The network and online switches

bool CNetScriptFunctions::OnServer(Script::CStruct*, Script::CScript*) { return m_manager.OnServer(); }

bool CNetScriptFunctions::InNetGame(Script::CStruct*, Script::CScript*) { return m_manager.InNetGame(); }

bool CNetScriptFunctions::InInternetMode(Script::CStruct*, Script::CScript*) { return m_manager.InInternetMode(); }

bool CNetScriptFunctions::SetNetworkMode(Script::CStruct* params, Script::CScript*)
{
	// A missing argument counts as 0 and so sets mode 0. A value outside 0 to 2, such as 3,
	// changes nothing, and the script still gets true.
	const int mode = Script::Lib::UnnamedInteger(params).value_or(0);
	if (mode >= 0 && mode <= 2)
		m_manager.SetNetworkMode(mode);
	return true;
}

bool CNetScriptFunctions::SetServerMode(Script::CStruct* params, Script::CScript*)
{
	// The flag works in reverse: server mode is switched on when it is absent and off when it is
	// given.
	m_manager.SetServerMode(!Script::Lib::HasFlag(params, 0xd443a2bc));
	return true;
}

bool CNetScriptFunctions::UseNetworkPreferences(Script::CStruct*, Script::CScript*)
{
	m_manager.UseNetworkPreferences();
	return true;
}

bool CNetScriptFunctions::NeedToTestNetSetup(Script::CStruct*, Script::CScript*)
{
	return m_manager.GetNetManager().NeedsNetSetupTest();
}

// The system keeps the network drivers: loading them is having the socket layer started. The viewer's addresses
// are read as the set-up object takes them.
bool CNetScriptFunctions::LoadNetworkDrivers(Script::CStruct*, Script::CScript*)
{
	// The strings read here are dropped, and the result depends only on whether the socket layer
	// has started.
	for (const char* name : {"viewer_ip", "viewer_subnet", "viewer_gateway"})
		Script::GetString(name);
	return m_manager.GetNetManager().StackStarted();
}

bool CNetScriptFunctions::ConnectToInternet(Script::CStruct* params, Script::CScript*)
{
	// Both script names are optional; 0 stands for none given.
	const uint32_t success = Script::Lib::ReadChecksum(params, 0x90ff204d, 0);
	const uint32_t failure = Script::Lib::ReadChecksum(params, 0xde64fc3e, 0);
	// The system's network stack is up as long as the socket layer is: connecting is done at once.
	const bool connected = m_manager.GetNetManager().StackStarted();
	// At most one of the two scripts is started, and it gets no parameters. The return value
	// carries the same outcome, so a caller may use either.
	const uint32_t script = connected ? success : failure;
	if (script != 0)
		m_manager.GetScripts().Spawn(script, nullptr);
	return connected;
}

bool CNetScriptFunctions::CancelConnectToInternet(Script::CStruct*, Script::CScript*)
{
	m_manager.CancelConnectToInternet();
	return true;
}

bool CNetScriptFunctions::DisconnectFromInternet(Script::CStruct* params, Script::CScript*)
{
	// The manager receives 0 when the script names no checksum.
	m_manager.DisconnectFromInternet(Script::Lib::ReadChecksum(params, 0x86068bd9, 0));
	return true;
}

bool CNetScriptFunctions::IsOnline(Script::CStruct*, Script::CScript*) { return m_manager.GetNetManager().IsOnline(); }

// A pending player is one whose join is not complete.
bool CNetScriptFunctions::IsPendingPlayer(Script::CStruct*, Script::CScript*)
{
	// Without a local player the answer is false, so false can mean either that the join is
	// complete or that there is nobody to ask about.
	const CCommonPlayerInfo* local = m_manager.GetLocalPlayer();
	return local != nullptr && (local->GetFlags() & kPlayerJoined) == 0;
}

bool CNetScriptFunctions::IsSurveying(Script::CStruct*, Script::CScript*)
{
	const CCommonPlayerInfo* local = m_manager.GetLocalPlayer();
	return local != nullptr && local->IsSurveying();
}

bool CNetScriptFunctions::DumpNetMessageStats(Script::CStruct*, Script::CScript*)
{
	// The first client is preferred and the server is used only when there is no client. With
	// neither, there is nothing to log.
	Net::App* client = m_manager.GetClient(0);
	Net::App* app = client != nullptr ? client : m_manager.GetServer();
	if (app == nullptr)
		return true;
	// The network thread changes the connections: they are read under its lock.
	const std::lock_guard<std::recursive_mutex> lock(m_manager.GetNetManager().NetworkLock());
	// Only the connection with handle 1 is reported, even when the application has others.
	Net::Conn* conn = app->FindConnectionByHandle(1);
	if (conn == nullptr)
		return true;
	// These are references into the connection, not copies, so the lock has to stay held until the
	// logging loop has finished.
	const Net::SMsgStats& in = conn->GetIncomingStats();
	const Net::SMsgStats& out = conn->GetOutgoingStats();
	// Covers all 256 values of a one-byte identifier and skips those with no traffic in either
	// direction.
	for (int id = 0; id < 256; ++id)
		if (in.count[id] != 0 || out.count[id] != 0)
			Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info, "message %3d: in %u (%u bytes), out %u (%u bytes)",
			          id, in.count[id], in.bytes[id], out.count[id], out.bytes[id]);
	return true;
}

bool CNetScriptFunctions::EnterObserverMode(Script::CStruct*, Script::CScript*)
{
	m_manager.EnterObserverMode();
	return true;
}

bool CNetScriptFunctions::ToggleScores(Script::CStruct*, Script::CScript*)
{
	m_manager.ToggleScores();
	return true;
}

bool CNetScriptFunctions::StartNetworkLobby(Script::CStruct*, Script::CScript*)
{
	m_manager.StartLobby();
	return true;
}

bool CNetScriptFunctions::LoadPendingPlayers(Script::CStruct*, Script::CScript*)
{
	m_manager.LoadPendingPlayers();
	return true;
}

bool CNetScriptFunctions::LaunchQueuedScripts(Script::CStruct*, Script::CScript*)
{
	m_manager.LaunchQueuedScripts();
	return true;
}

bool CNetScriptFunctions::ToggleNetMetrics(Script::CStruct*, Script::CScript*)
{
	m_manager.ToggleNetMetrics();
	return true;
}

bool CNetScriptFunctions::GameIsOver(Script::CStruct*, Script::CScript*) { return m_manager.IsGameOver(); }

bool CNetScriptFunctions::JoinWithPassword(Script::CStruct* params, Script::CScript*)
{
	// The password is narrowed before it is passed on, so any character above U+00FF arrives as
	// '?'.
	const char16_t* text = Script::Lib::ReadLocalString(params, 0x61414d56, u"", ENeed::Required);
	// A refused join is only logged. The script still gets true and can't tell from the result
	// that nothing was started.
	if (!m_manager.JoinWithPassword(NetScriptFunctionsDetail::Narrow(text)))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: no join with that password (no server connection, or longer than %zu characters)",
		          kMaxPasswordLength);
	return true;
}

bool CNetScriptFunctions::JoinInviteServer(Script::CStruct*, Script::CScript*)
{
	// Without a current match there is no invite to join, and the call does nothing but return
	// true.
	if (Net::CSessionObject* match = m_sessions.GetMatch())
		match->JoinInvite();
	return true;
}

bool CNetScriptFunctions::ObserversAllowed(Script::CStruct*, Script::CScript*)
{
	// Compares two constants: with the set-up mode at 0 this is true on every call.
	return NetScriptFunctionsDetail::kSetupMode != 1;
}

bool CNetScriptFunctions::NumPlayersAllowed(Script::CStruct* params, Script::CScript*)
{
	// The count matters only in set-up mode 1, where one particular value is refused. In mode 0
	// every count is allowed, including a missing one, which reads as 0.
	const uint32_t count = Script::Lib::UnnamedChecksum(params).value_or(0);
	return !(NetScriptFunctionsDetail::kSetupMode == 1 && count == 0x1fa67c3d);
}

bool CNetScriptFunctions::AutoDNS(Script::CStruct*, Script::CScript*)
{
	return PreferenceIs(0x5ddfcad3, NetScriptFunctionsDetail::kOptionOn);
}

bool CNetScriptFunctions::UsingDefaultMasterServers(Script::CStruct*, Script::CScript*)
{
	return PreferenceIs(0xe7a3cb08, NetScriptFunctionsDetail::kOptionOn);
}

bool CNetScriptFunctions::UsingDHCP(Script::CStruct*, Script::CScript*) { return PreferenceIs(0xbb2eb924, 0x2189cff8); }

bool CNetScriptFunctions::DeviceChosen(Script::CStruct*, Script::CScript*)
{
	// The test is inverted: a device counts as chosen unless the preference holds this one value.
	// A preference that can't be read therefore also counts as chosen.
	return !PreferenceIs(0xfa187dec, 0x09562a0a);
}

bool CNetScriptFunctions::TestNetSetup(Script::CStruct* params, Script::CScript*)
{
	// The follow-up script receives the caller's parameters, and on failure an error text besides.
	// Working on a copy keeps that text out of the caller's own structure.
	Script::CStruct copy;
	if (params != nullptr)
		copy.AppendStructure(params);
	const uint32_t success = Script::Lib::ReadChecksum(params, 0x2d8a8860, 0, ENeed::Required);
	// On success the script named by the caller runs, if there is one. The result is true even
	// when none was named.
	if (m_manager.GetNetManager().TestNetSetup())
	{
		if (success != 0)
			m_manager.GetScripts().Run(success, &copy);
		return true;
	}
	// The set-up test keeps no finer error on this platform: the general message.
	copy.AddLocalString(0xc4745838, Script::GetLocalString("net_error_general_error"));
	// The failure script is fixed here and not taken from the parameters. It finds the error text
	// beside the arguments the caller passed in.
	m_manager.GetScripts().Run(0x6d51f203, &copy);
	return false;
}

bool CNetScriptFunctions::OmnigonAllowed(Script::CStruct* params, Script::CScript*)
{
	// The argument is read as a required one, but its value has no effect on the answer.
	Script::Lib::ReadChecksum(params, 0xae94c183, 0, ENeed::Required);
	return true;
}

// Logging off a session and chat have nothing to do on this platform.
bool CNetScriptFunctions::NothingToDo(Script::CStruct*, Script::CScript*) { return true; }

// ---- The common manager's functions

bool CNetScriptFunctions::SetJoinMode(Script::CStruct* params, Script::CScript*)
{
	// A missing number counts as 0. Unlike SetNetworkMode, there is no range check here, so the
	// manager receives any value the script gives.
	m_manager.SetJoinModeValue(Script::Lib::UnnamedInteger(params).value_or(0));
	return true;
}

bool CNetScriptFunctions::SetHostMode(Script::CStruct* params, Script::CScript*)
{
	m_manager.SetHostModeValue(Script::Lib::UnnamedInteger(params).value_or(0));
	return true;
}

bool CNetScriptFunctions::GetNumTeams(Script::CStruct*, Script::CScript* script)
{
	// The count is handed back as a named value in the script's results; the boolean says nothing
	// about it.
	Script::Lib::CResults(script).AddInteger(0x2ebe6cd1, m_manager.GetNumTeams());
	return true;
}

bool CNetScriptFunctions::GetNumPlayersOnTeam(Script::CStruct* params, Script::CScript* script)
{
	// The team is read under the same key that GetMyTeam and GetPlayersTeam write, so their result
	// can be passed straight in. A missing team reads as 0, which asks about team 0.
	const int team = Script::Lib::ReadInteger(params, 0x3b1f59e0, 0, ENeed::Required);
	Script::Lib::CResults(script).AddInteger(0x7f5c37e9, m_manager.GetPlayersOnTeam(team));
	return true;
}

bool CNetScriptFunctions::GetMyTeam(Script::CStruct*, Script::CScript* script)
{
	// Without a local player no team is added to the results, yet the call returns true. A script
	// has to check that the value is there rather than rely on the boolean.
	if (const CCommonPlayerInfo* local = m_manager.GetLocalPlayer())
		Script::Lib::CResults(script).AddInteger(0x3b1f59e0, local->GetTeam());
	return true;
}

bool CNetScriptFunctions::GetPlayersTeam(Script::CStruct* params, Script::CScript* script)
{
	// A missing id is looked up as 0. When no player matches, the results get no team and the
	// return value is still true.
	const uint32_t id = Script::Lib::ReadChecksum(params, 0x0830ecaf, 0);
	if (const CCommonPlayerInfo* player = m_manager.GetPlayerByObjectId(id))
		Script::Lib::CResults(script).AddInteger(0x3b1f59e0, player->GetTeam());
	return true;
}

bool CNetScriptFunctions::EnteredNetworkGame(Script::CStruct*, Script::CScript*)
{
	m_manager.MarkEnteredGame();
	return true;
}

bool CNetScriptFunctions::JustStartedNetGame(Script::CStruct*, Script::CScript*)
{
	return m_manager.JustStartedNetGame();
}

bool CNetScriptFunctions::StartNetworkGame(Script::CStruct*, Script::CScript*) { return m_manager.StartNetworkGame(); }

bool CNetScriptFunctions::EnterSurveyorMode(Script::CStruct*, Script::CScript*)
{
	return m_manager.EnterSurveyorMode();
}

bool CNetScriptFunctions::ExitSurveyorMode(Script::CStruct*, Script::CScript*) { return m_manager.ExitSurveyorMode(); }

bool CNetScriptFunctions::IsHost(Script::CStruct*, Script::CScript*) { return m_manager.IsHost(); }

bool CNetScriptFunctions::ChangeLevelPending(Script::CStruct*, Script::CScript*)
{
	return m_manager.IsLevelChangePending();
}

bool CNetScriptFunctions::ReattemptJoinServer(Script::CStruct*, Script::CScript*)
{
	m_manager.RejoinServer(m_manager.GetClient(0));
	return true;
}

bool CNetScriptFunctions::AllPlayersAreReady(Script::CStruct*, Script::CScript*) { return m_manager.AllPlayersReady(); }

bool CNetScriptFunctions::RemovePlayer(Script::CStruct* params, Script::CScript*)
{
	// Both arguments are optional: the index falls back to 0 and the name to empty text. The
	// manager gets both and decides which player is meant.
	const int index = Script::Lib::ReadInteger(params, 0x7f8c98fe, 0);
	const char16_t* name = Script::Lib::ReadLocalString(params, 0xa1dc81f9, u"");
	m_manager.RequestRemovePlayer(index, name);
	return true;
}

bool CNetScriptFunctions::DropPendingPlayers(Script::CStruct*, Script::CScript*)
{
	m_manager.DropPendingPlayers();
	return true;
}

bool CNetScriptFunctions::MarkGameOver(Script::CStruct*, Script::CScript*)
{
	m_manager.MarkGameOver();
	return true;
}

bool CNetScriptFunctions::JoinServerComplete(Script::CStruct*, Script::CScript*) { return m_manager.IsJoinComplete(); }

// ---- Read-outs of the game's network functions

bool CNetScriptFunctions::GetOpponentGamertag(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults(script).AddLocalString(NetScriptFunctionsDetail::kName, m_manager.GetOpponentName().c_str());
	return true;
}

bool CNetScriptFunctions::GetNetID(Script::CStruct*, Script::CScript* script)
{
	// Script integers have 32 bits, so the 64-bit id is split, low half first. For
	// 0x0000000180000000 the first part is -2147483648 and the second is 1. To rebuild the id,
	// treat both parts as unsigned, or the sign of the low half will spill into the high one.
	const uint64_t id = m_manager.GetUserId();
	Script::Lib::CResults results(script);
	results.AddInteger(NetScriptFunctionsDetail::kNetIdFirst, static_cast<int32_t>(static_cast<uint32_t>(id)));
	results.AddInteger(NetScriptFunctionsDetail::kNetIdSecond, static_cast<int32_t>(static_cast<uint32_t>(id >> 32)));
	return true;
}

// A leaderboard value holds the wins in its high 16 bits and 0xFFFF less the losses in its low 16 bits, so that
// more losses rank lower. Either direction: a packed value gives `win` and `lose`, both of those give the value.
bool CNetScriptFunctions::GetLeaderboardWinLoseValue(Script::CStruct* params, Script::CScript* script)
{
	using NetScriptFunctionsDetail::kLose;
	using NetScriptFunctionsDetail::kPackedWinLose;
	using NetScriptFunctionsDetail::kWin;
	Script::Lib::CResults results(script);
	int32_t packed = 0;
	int32_t win = 0;
	int32_t lose = 0;
	// The packed value takes precedence: if it is present, any `win` and `lose` given with it are
	// ignored. For example, 0x000AFFFC gives 10 wins and 0xFFFF - 0xFFFC = 3 losses.
	if (params != nullptr && params->GetInteger(kPackedWinLose, &packed))
	{
		// Made unsigned before the shift, because 32768 or more wins make the packed integer
		// negative and a signed shift would give a negative count.
		const uint32_t value = static_cast<uint32_t>(packed);
		results.AddInteger(kWin, static_cast<int32_t>(value >> 16));
		results.AddInteger(kLose, static_cast<int32_t>(0xFFFFu - (value & 0xFFFFu)));
	}
	else if (params != nullptr && params->GetInteger(kWin, &win) && params->GetInteger(kLose, &lose))
	{
		// The reverse of the split above: 10 wins and 3 losses give 0x000A0000 | 0xFFFC =
		// 0x000AFFFC. Each count has 16 bits, so the round trip holds for 0 to 65535.
		const uint32_t value = (static_cast<uint32_t>(win) << 16) | ((0xFFFFu - static_cast<uint32_t>(lose)) & 0xFFFFu);
		results.AddInteger(kPackedWinLose, static_cast<int32_t>(value));
	}
	// If neither form is complete, for instance `win` without `lose`, no result is added and the
	// call still returns true.
	return true;
}

// The script name and the method name are separate, so several names can share one method, as the
// NothingToDo rows do. Those names stay listed so that scripts calling them still find a function,
// which simply answers true.
std::span<const Script::SFunctionRow> CNetScriptFunctions::Rows()
{
	using F = CNetScriptFunctions;
	// Built on the first call and kept for the life of the program, which the returned span needs
	// because it doesn't own the rows.
	static const Script::SFunctionRow rows[] = {
	    {"OnServer", Script::Member<&F::OnServer>()},
	    {"InNetGame", Script::Member<&F::InNetGame>()},
	    {"InInternetMode", Script::Member<&F::InInternetMode>()},
	    {"SetNetworkMode", Script::Member<&F::SetNetworkMode>()},
	    {"SetServerMode", Script::Member<&F::SetServerMode>()},
	    {"UseNetworkPreferences", Script::Member<&F::UseNetworkPreferences>()},
	    {"NeedToTestNetSetup", Script::Member<&F::NeedToTestNetSetup>()},
	    {"LoadNetworkDrivers", Script::Member<&F::LoadNetworkDrivers>()},
	    {"ConnectToInternet", Script::Member<&F::ConnectToInternet>()},
	    {"CancelConnectToInternet", Script::Member<&F::CancelConnectToInternet>()},
	    {"DisconnectFromInternet", Script::Member<&F::DisconnectFromInternet>()},
	    {"IsOnline", Script::Member<&F::IsOnline>()},
	    {"IsPendingPlayer", Script::Member<&F::IsPendingPlayer>()},
	    {"IsSurveying", Script::Member<&F::IsSurveying>()},
	    {"DumpNetMessageStats", Script::Member<&F::DumpNetMessageStats>()},
	    {"EnterObserverMode", Script::Member<&F::EnterObserverMode>()},
	    {"ToggleScores", Script::Member<&F::ToggleScores>()},
	    {"StartNetworkLobby", Script::Member<&F::StartNetworkLobby>()},
	    {"LoadPendingPlayers", Script::Member<&F::LoadPendingPlayers>()},
	    {"LaunchQueuedScripts", Script::Member<&F::LaunchQueuedScripts>()},
	    {"ToggleNetMetrics", Script::Member<&F::ToggleNetMetrics>()},
	    {"GameIsOver", Script::Member<&F::GameIsOver>()},
	    {"JoinWithPassword", Script::Member<&F::JoinWithPassword>()},
	    {"JoinInviteServer", Script::Member<&F::JoinInviteServer>()},
	    {"ObserversAllowed", Script::Member<&F::ObserversAllowed>()},
	    {"NumPlayersAllowed", Script::Member<&F::NumPlayersAllowed>()},
	    {"AutoDNS", Script::Member<&F::AutoDNS>()},
	    {"UsingDefaultMasterServers", Script::Member<&F::UsingDefaultMasterServers>()},
	    {"UsingDHCP", Script::Member<&F::UsingDHCP>()},
	    {"DeviceChosen", Script::Member<&F::DeviceChosen>()},
	    {"TestNetSetup", Script::Member<&F::TestNetSetup>()},
	    {"OmnigonAllowed", Script::Member<&F::OmnigonAllowed>()},
	    {"CancelLogon", Script::Member<&F::NothingToDo>()},
	    {"SendChatMessage", Script::Member<&F::NothingToDo>()},
	    {"SetJoinMode", Script::Member<&F::SetJoinMode>()},
	    {"SetHostMode", Script::Member<&F::SetHostMode>()},
	    {"GetNumTeams", Script::Member<&F::GetNumTeams>()},
	    {"GetNumPlayersOnTeam", Script::Member<&F::GetNumPlayersOnTeam>()},
	    {"GetMyTeam", Script::Member<&F::GetMyTeam>()},
	    {"GetPlayersTeam", Script::Member<&F::GetPlayersTeam>()},
	    {"EnteredNetworkGame", Script::Member<&F::EnteredNetworkGame>()},
	    {"JustStartedNetGame", Script::Member<&F::JustStartedNetGame>()},
	    {"StartNetworkGame", Script::Member<&F::StartNetworkGame>()},
	    {"EnterSurveyorMode", Script::Member<&F::EnterSurveyorMode>()},
	    {"ExitSurveyorMode", Script::Member<&F::ExitSurveyorMode>()},
	    {"IsHost", Script::Member<&F::IsHost>()},
	    {"ChangeLevelPending", Script::Member<&F::ChangeLevelPending>()},
	    {"ReattemptJoinServer", Script::Member<&F::ReattemptJoinServer>()},
	    {"AllPlayersAreReady", Script::Member<&F::AllPlayersAreReady>()},
	    {"RemovePlayer", Script::Member<&F::RemovePlayer>()},
	    {"DropPendingPlayers", Script::Member<&F::DropPendingPlayers>()},
	    {"MarkGameOver", Script::Member<&F::MarkGameOver>()},
	    {"JoinServerComplete", Script::Member<&F::JoinServerComplete>()},
	    {"GetOpponentGamertag", Script::Member<&F::GetOpponentGamertag>()},
	    {"GetNetID", Script::Member<&F::GetNetID>()},
	    {"GetLeaderboardWinLoseValue", Script::Member<&F::GetLeaderboardWinLoseValue>()},
	    // The maker's achievement does not exist on this platform.
	    {"CheckAndWriteMakerAchievement", Script::Member<&F::NothingToDo>()},
	};
	return rows;
}

} // namespace GameNet
