// The common game-network manager: the engine's half of the game's network session. The game's manager derives
// from it and overrides the operations that concern the game (players' objects, the lobby, the start of a game).
//
// It owns the network mode (LAN or internet, and whether this machine runs the server), the server application and
// three client slots of the transport (0: the connection to the game server, 1: a second slot left like 0, 2: the
// match client that hears server announcements), the players of the session, the two lists of servers a search
// found, the queued scripts, the network preferences and the per-frame tasks of joining, searching and reporting.
//
// LAN play runs over the transport's own sockets: the server binds the LAN port (on every address, so that it hears
// searches sent to the broadcast address), clients and the match client bind a port the system chooses. Internet
// play runs over the online session (the applications get no socket) once an online service exists.
//
// Joining: a client sends the join request (message 3: version, observer and repeat bytes, password, online user
// id); the server checks it (ban, limits, version, open joins, password) and either refuses it with message 73 and
// a code, or accepts it (AcceptJoin: by default a player for the connection and message 71, join complete). A
// refused client keeps the reason, leaves, and its join-progress task tells the scripts. Leaving sends message 11.
//
// Main thread only: tasks, message handlers and script functions. The transport's lock guards the applications.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/task.h"
#include "gel/net/net_app.h"
#include "host/net_sockets.h"
#include "sk/gamenet/net_serialize.h"
#include "sk/gamenet/player_info.h"
#include "sk/gamenet/preferences.h"
#include "sk/gamenet/server_info.h"

namespace Core
{
class CByteReader;
} // namespace Core

namespace Net
{
class App;
class Conn;
class Manager;
struct MsgRecord;
} // namespace Net

namespace Script
{
class CStruct;
}

namespace GameNet
{

// Message identifiers of the common manager.
enum CommonMsg : uint8_t
{
	kMsgJoinRequest = 3,
	kMsgClientLeft = 11,
	kMsgNotice = 69,
	kMsgJoinComplete = 71,
	kMsgLevelChange = 72,
	kMsgRefused = 73,
	kMsgObserve = 78,
	kMsgKicked = 79,
	kMsgJoinAccepted = 80,
	kMsgJoinRequestGame = 81,
	kMsgServerReady = 76,
	kMsgDropReliable = 92,
	kMsgGracePeriod = 93,
	kMsgKeepAlive = 97,
	kMsgNewPlayerInfo = 51,
	kMsgGame86 = 86,
	kMsgGame87 = 87,
	kMsgGame89 = 89,
	kMsgGame105 = 105,
};

inline constexpr uint32_t kProtocolVersion = 0x0005000E;
inline constexpr int kJoinRequestSize = 24;
// The longest password a join request carries (bytes 6 to 15, terminator included).
inline constexpr size_t kMaxPasswordLength = 9;
inline constexpr uint32_t kJoinTimeoutMs = 60000;
// How long a server keeps a connection it confirmed that has not yet asked to join (the game's join request): one
// that has not by then holds no place and is dropped. A joiner asked to answer a prompt (a password, joins closed) has
// the join time-out.
inline constexpr uint32_t kJoinWindowMs = 5000;
// How long a joiner the server answered keeps its place for its game join request (81) against other join requests at
// the caps: a real joiner's comes within a round trip of the reply.
inline constexpr uint32_t kAdmitWindowMs = 3000;
inline constexpr uint16_t kLanPort = 33117;
// A player record (message 51) as the server sends it.
inline constexpr int kNewPlayerInfoSize = 56;

// What both join requests (messages 3 and 81) begin with: u32 version, byte 4 observer, byte 5 repeat, and the
// online user id as u64 at 16.
struct SJoinHead
{
	uint32_t version = kProtocolVersion;
	bool observer = false;
	bool repeat = false;
	uint64_t userId = 0;
};
// Writes the head into a zeroed request (of at least 24 bytes).
void PutJoinHead(const SJoinHead& head, std::span<uint8_t> out);
// Reads the head of a request; the reader is left at byte 24.
void ReadJoinHead(Core::CByteReader& reader, SJoinHead& out);

// Message 3 as the game fills it.
struct SJoinRequest : SJoinHead
{
	// Empty: no password (byte 6 is 0 and byte 7 the connection-type byte).
	std::string password;
	uint8_t connectionTypeByte = 0;
};
void EncodeJoinRequest(const SJoinRequest& request, uint8_t (&out)[kJoinRequestSize]);
// False when shorter than kJoinRequestSize; the password ends at its zero byte or at byte 15.
bool ParseJoinRequest(const uint8_t* data, int length, SJoinRequest& out);

// Join refusal codes (message 73).
enum JoinRefusal : uint8_t
{
	kRefuseFull = 0,
	kRefusePassword = 1,
	kRefuseVersion = 2,
	kRefuseClosed = 3,
	kRefuseBanned = 4,
	kRefuseObserversFull = 5,
	kRefuseGame6 = 6,
	kRefuseGame7 = 7,
};

// Join states.
enum JoinState : int
{
	kJoinIdle = 0,
	kJoinSent = 1,
	kJoinRepeated = 2,
	kJoinPasswordSent = 3,
	kJoinPasswordWait = 4,
	kJoinJoined = 7,
	kJoinRefused = 8,
	kJoinLeft = 9,
};

// Mode flags.
enum ModeFlags : uint32_t
{
	kModeServer = 0x01,
	kModeInternet = 0x04,
	kModeLan = 0x08,
};

// Scripts the manager runs (the scripts' own names are checksums of the game's script data).
namespace Scripts
{
inline constexpr uint32_t kJoining = 0xa107181a;
inline constexpr uint32_t kRejoining = 0xb0637172;
inline constexpr uint32_t kPasswordSent = 0x4e2ed110;
inline constexpr uint32_t kJoined = 0x666b6a9d; // dialog_box_exit
inline constexpr uint32_t kRefused = 0x92528e98;
inline constexpr uint32_t kPasswordPrompt = 0x7721b33a;
inline constexpr uint32_t kJoinsClosed = 0x89e9b82d;
inline constexpr uint32_t kJoinTimedOut = 0x3f7009b4;
inline constexpr uint32_t kNotice = 0xd9bb372e;
inline constexpr uint32_t kSearchStart = 0x152aad5d;
inline constexpr uint32_t kSearchRefresh = 0x79ee1731;
inline constexpr uint32_t kServerFound = 0x56e20b51;
inline constexpr uint32_t kServerItem = 0x1499767f;
inline constexpr uint32_t kSearchListed = 0x40c621e4;
inline constexpr uint32_t kQueuedBegin = 0xd4dafeb2;
inline constexpr uint32_t kQueuedEnd = 0xe1bdbe73;
inline constexpr uint32_t kWaitingForPlayers = 0xef32b8de;
inline constexpr uint32_t kClientStarting = 0x2b2ad3b9;
inline constexpr uint32_t kSurveyorOn = 0xdce18785;
inline constexpr uint32_t kSurveyorOff = 0x84abcb55;
} // namespace Scripts

// Refusal reasons the client keeps (by refusal code).
uint32_t RefusalReason(uint8_t code, int joinState);

// Connection-quality probes over the game's own messages, outside any connection: a prober sends message 200 {u32
// token} to a host's game server, which answers with message 201 {u32 token, u8 disabled, u64 session}: the online
// session it answers probes for, or disabled (1) when it answers for none. The prober times the round trip.
inline constexpr uint8_t kMsgQualityProbe = 200;
inline constexpr uint8_t kMsgQualityAnswer = 201;
inline constexpr int kQualityProbeSize = 4;
inline constexpr int kQualityAnswerSize = 13;

struct SQualityAnswer
{
	uint32_t token = 0;
	bool disabled = false;
	uint64_t session = 0;
};
// The answer a payload of message 201 carries; none unless it is exactly kQualityAnswerSize bytes with a disabled
// byte of 0 or 1.
std::optional<SQualityAnswer> ParseQualityAnswer(const uint8_t* payload, int length);
void EncodeQualityAnswer(const SQualityAnswer& answer, uint8_t (&bytes)[kQualityAnswerSize]);

// Where probe answers go (the online layer's quality listener).
class IProbeAnswers
{
public:
	virtual ~IProbeAnswers() = default;
	virtual void OnProbeAnswer(const Host::SNetAddress& from, uint32_t token, bool disabled, uint64_t session) = 0;
};

// Runs global scripts by name; the entry's runs them in the script system, tests record them.
class IScriptRunner
{
public:
	virtual ~IScriptRunner() = default;
	// Runs the script to its end at once.
	virtual void Run(uint32_t script, const Script::CStruct* params) = 0;
	// Starts the script; the script system updates it every frame.
	virtual void Spawn(uint32_t script, const Script::CStruct* params) = 0;
	// Runs the script to its end at once; true when it ended with `return true` (a runner that cannot tell runs it
	// and answers false).
	virtual bool Ask(uint32_t script, const Script::CStruct* params)
	{
		Run(script, params);
		return false;
	}
	// Runs the script to its end at once and appends what it returned to `result`; false when it did not run (a
	// runner without results runs it and answers false).
	virtual bool RunForResult(uint32_t script, const Script::CStruct* params, Script::CStruct& result)
	{
		static_cast<void>(result);
		Run(script, params);
		return false;
	}
};

// The script system's runner.
class CVmScriptRunner final : public IScriptRunner
{
public:
	void Run(uint32_t script, const Script::CStruct* params) override;
	void Spawn(uint32_t script, const Script::CStruct* params) override;
	bool Ask(uint32_t script, const Script::CStruct* params) override;
	bool RunForResult(uint32_t script, const Script::CStruct* params, Script::CStruct& result) override;
};

class CCommonGameNetManager;

// What the manager asks of the program above the transport: sound, objects, localized texts, screen elements and
// the front end's pad.
class IGameNetHost
{
public:
	virtual ~IGameNetHost() = default;
	// The master sound buss's volume (0 to 100); queued scripts run with it at 0.
	virtual float GetMasterVolume() = 0;
	virtual void SetMasterVolume(float volume) = 0;
	// Runs `script` to its end on the object of that identifier (nothing when there is none).
	virtual void RunOnObject(uint32_t script, uint32_t objectId) = 0;
	// The localized text of that key (empty when there is none).
	virtual std::u16string GetLocalizedText(uint32_t key) = 0;
	virtual bool ScreenElementExists(uint32_t id) = 0;
	// The checksum that the tag `tag` of the screen element `id` holds; 0 without the element or the tag.
	virtual uint32_t GetScreenElementTag(uint32_t id, uint32_t tag) = 0;
	// Watches the pad of the controller the front end has active, at that input priority: every frame the watch
	// hands the pad's held buttons to `manager.OnSurveyorPad`. One watch at a time; false when there is no pad.
	virtual bool StartSurveyorWatch(int priority, CCommonGameNetManager& manager) = 0;
	virtual void StopSurveyorWatch() = 0;
};

// The online session a network game over the internet runs in.
class IOnlineGameSession
{
public:
	virtual ~IOnlineGameSession() = default;
	// Asks the session to start the game; false when it refuses.
	virtual bool StartGame() = 0;
	// The session's state; kStarted once the start has gone through.
	virtual int GetState() const = 0;
	static constexpr int kStarted = 10;
	// The current session's join flag, which a join request carries (0 without a current session).
	virtual uint8_t GetJoinFlag() const { return 0; }
	// The current session's arbitration byte and value; false (and both left as they are) without a current session.
	virtual bool GetArbitration(uint8_t& /*arbitrated*/, uint64_t& /*value*/) const { return false; }
	// Writes the arbitration byte and value into the current session; false, with nothing written, without one.
	virtual bool SetArbitration(uint8_t /*arbitrated*/, uint64_t /*value*/) { return false; }
	// The signed-in user's name as a joining machine gives it; empty when no one is signed in.
	virtual std::string GetSignedInName() const { return {}; }
	// A remote player (its online user id) joined this server; `joinFlag`: its join carried the session's join flag.
	// The session keeps nothing of it on this platform and answers false.
	virtual bool PlayerJoined(uint64_t /*userId*/, bool /*joinFlag*/) { return false; }
	// A player joined or left an internet game: the online match brings its advertised options up to date (there
	// is nothing to bring up to date on this platform; true).
	virtual bool UpdateGameOptions() { return true; }
};

// No sound, object or localized text: said once.
class CNoGameNetHost final : public IGameNetHost
{
public:
	float GetMasterVolume() override;
	void SetMasterVolume(float volume) override;
	void RunOnObject(uint32_t script, uint32_t objectId) override;
	std::u16string GetLocalizedText(uint32_t key) override;
	bool ScreenElementExists(uint32_t id) override;
	uint32_t GetScreenElementTag(uint32_t id, uint32_t tag) override;
	bool StartSurveyorWatch(int priority, CCommonGameNetManager& manager) override;
	void StopSurveyorWatch() override {}
};

// Where LAN play binds and searches.
struct SLanSettings
{
	Host::SNetAddress serverLocal = Host::AnyAddress(Host::NetFamily::V4, kLanPort);
	Host::SNetAddress clientLocal = Host::AnyAddress(Host::NetFamily::V4, 0);
	// Where a search request goes: the LAN's broadcast address at the LAN port.
	Host::SNetAddress searchTarget = Host::Ipv4Address(0xffffffff, kLanPort);
};

struct SGameNetServices
{
	Net::Manager& net;
	IScriptRunner& scripts;
	IGameNetHost& host;
	// Where the preferences persist; none: they live as long as the manager.
	Prefs::IPrefsStore* prefsStore = nullptr;
	SLanSettings lan = {};
	// The online user id a join request carries (0 without an online service).
	uint64_t userId = 0;
	// The current online session of an internet game; none: an internet game cannot start.
	IOnlineGameSession* onlineSession = nullptr;
	// Where the answers to this machine's connection-quality probes go (the entry's relay to the online services'
	// quality listener); read on the main thread only. None: answers are dropped.
	IProbeAnswers* probeAnswers = nullptr;
};

// A queued script: run on an object when the queued scripts launch.
struct STriggerEvent
{
	uint32_t objectId = 0;
	uint32_t script = 0;
};

class CCommonGameNetManager : private Net::IConnectionEvents
{
public:
	static constexpr uint32_t kDefaultPreferences = 0x7d1c1c0f;
	static constexpr uint32_t kPrefNumPlayers = 0x1cb2a6b0;
	static constexpr uint32_t kPrefNumObservers = 0xa8da5cb7;
	static constexpr uint32_t kPrefPrivateSlots = 0x1bc296d0;
	static constexpr uint32_t kPrefTeamMode = 0xb9d44c2f;
	static constexpr uint32_t kPrefPassword = 0xca3db92a;
	static constexpr uint32_t kPrefNetworkId = 0xcbed746e;
	static constexpr uint32_t kPrefLevel = 0x651533ec;
	static constexpr uint32_t kPrefShowNames = 0x0f7dd263;
	static constexpr uint32_t kPrefRanked = 0x61ab3239;
	static constexpr uint32_t kNetLobby = 0x1c471c60;
	static constexpr int kClientSlots = 3;

	// The preferences start from the global `default_network_preferences`, then take their stored copies.
	explicit CCommonGameNetManager(const SGameNetServices& services);
	// Stores the preferences, leaves the network and destroys the applications it made.
	virtual ~CCommonGameNetManager();
	CCommonGameNetManager(const CCommonGameNetManager&) = delete;
	CCommonGameNetManager& operator=(const CCommonGameNetManager&) = delete;

	// ---- What the game's manager overrides (the base behaviour is the engine's own)
	virtual void ResetNetState(bool full);
	virtual void RegisterClientHandlers(Net::App& app, bool primary);
	virtual void RegisterServerHandlers();
	virtual void LeaveNetwork();
	virtual void LoadPendingPlayers() {}
	virtual void DropPendingPlayers();
	virtual void DropPlayer(CCommonPlayerInfo& player, int reason);
	virtual void ClearLobby() {}
	virtual int GetNumTeams() const;
	virtual void SetNumTeams(int) {}
	// Removes the player from the list and deletes it.
	virtual void DestroyPlayer(CCommonPlayerInfo& player);
	virtual int GetNumPendingPlayers(int /*team*/) const { return 0; }
	virtual int GetNumPendingObservers() const { return 0; }
	virtual void SetJoinsOpen(int open) { m_joinsOpen = open != 0; }
	virtual bool AreJoinsOpen() const { return m_joinsOpen; }
	virtual bool IsAcceptingJoins() const { return false; }
	virtual void ReleasePlayerObject(uint32_t /*objectId*/) {}
	// The index of the game's option in its choices; -1: the engine has none.
	virtual int GetOptionIndex() const { return -1; }
	virtual void MarkEnteredGame() { m_showScores = true; }
	virtual void StartLobby();
	virtual void StartNetGame() {}
	virtual void EnterObserverMode() {}
	virtual bool IsPlayerIndexTaken(int /*index*/) const { return false; }
	virtual void SetGameMode(uint32_t mode, int) { m_gameMode = mode; }
	virtual uint32_t GetGameMode() const { return m_gameMode; }
	virtual void ToggleScores() { m_showScores = !m_showScores; }
	virtual bool IsJoinComplete() const { return m_joinComplete; }
	virtual void SetJoinComplete(bool complete) { m_joinComplete = complete; }
	virtual void SetNetUiMode(int mode) { m_netUiMode = mode; }
	virtual void RefreshServerList(bool) {}
	virtual void MarkGameOver() { m_gameOver = true; }
	virtual bool IsGameOver() const { return m_gameOver; }
	virtual void BeginQueuedScripts() {}
	virtual void EndQueuedScripts() {}
	// The server accepted a join request from `conn`: by default the connection becomes a fully joined player (an
	// observer when it asked to be one) and is told that its join is complete (message 71).
	virtual void AcceptJoin(Net::Conn& conn, const SJoinRequest& request);
	// Whether a join request that passed the common check would be accepted now by a first request (AcceptJoin): at
	// the transport's caps such a request is answered without a connection. By default every one is.
	virtual bool AdmitsAtCaps(const SJoinRequest& /*request*/) const { return true; }
	// A client left (message 11): by default its players go and the connection closes.
	virtual void OnClientLeft(Net::Conn& conn);
	// A connection timed out (reason 1) or was dropped unclaimed (2): by default its players go, before the transport
	// drops the connection.
	virtual void OnConnectionLost(Net::Conn& conn, int reason);
	// Whether a server's connection carries a participant: by default, a player of the list.
	virtual bool HoldsConnection(const Net::Conn& conn) const { return FindPlayerByConnection(&conn) != nullptr; }
	// Whether a server's connection that carries no participant waits for its join to go on (answered, within its
	// deadline): it keeps its place against join requests at the caps. By default none does.
	virtual bool WaitsToJoin(const Net::Conn& /*conn*/) const { return false; }
	// The game's own messages that the manager registers: each gets the message and answers the dispatch's result
	// (by default Net::kResultDropRest: nothing else handles them). 81 (the game's join request), 76, 86 and 105 on
	// the server; 80 (join accepted) and 105 on every client; 87 and 89 on client 0.
	virtual int OnJoinRequest(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnServerMessage76(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnServerMessage86(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnServerMessage105(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnJoinAccepted(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnClientMessage105(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnClientMessage87(Net::MsgRecord& /*message*/) { return 0; }
	virtual int OnClientMessage89(Net::MsgRecord& /*message*/) { return 0; }
	// A player record (message 51, on client 0 when it is not the host's own; shorter records are refused). Clients
	// here reach each other only through the server, so a record opens no connection to the player it describes.
	virtual int OnNewPlayerInfo(Net::MsgRecord& /*message*/) { return 1; }
	virtual void UpdateJoinState(int state);
	virtual void MainUpdate() {}
	virtual void ServerUpdate() {}
	virtual void DestroyAllPlayers();
	virtual void RemovePendingPlayers() {}
	// What a LAN search hears of this server.
	virtual void FillAnnouncement(SServerAnnouncement& announcement) const;
	// The level's name as the level preference shows it (the game's manager knows it).
	virtual std::u16string GetLevelDisplayName(int) const { return {}; }
	// The server's part of a level change, when its delay has run: the level-change script.
	virtual void ChangeLevelOnServer();

	// ---- Modes and applications
	int SetNetworkMode(int mode);
	void SetServerMode(bool on);
	bool InNetworkMode() const { return (m_modeFlags & (kModeLan | kModeInternet)) != 0; }
	bool InInternetMode() const { return (m_modeFlags & kModeInternet) != 0; }
	bool InLanMode() const { return (m_modeFlags & kModeLan) != 0; }
	bool OnServer() const { return (m_modeFlags & kModeServer) != 0; }
	bool InNetGame() const;
	uint32_t GetModeFlags() const { return m_modeFlags; }
	// The server application (bound to the LAN address in LAN mode; without a socket otherwise or when local
	// only); null when the transport refused it.
	Net::App* StartServer(bool localOnly);
	void StopServer();
	Net::App* CreateClient(bool bit0, bool localOnly, int index);
	Net::App* CreateMatchClient();
	void DestroyMatchClient();
	Net::App* GetServer() const { return m_server; }
	// The online session an internet game starts in (none: an internet game cannot start).
	IOnlineGameSession* GetOnlineSession() const { return m_services.onlineSession; }
	// Where this client's server is, as its join request went out or the server's reply said.
	const Host::SNetAddress& GetServerAddress() const { return m_serverAddress; }
	void SetServerAddress(const Host::SNetAddress& address) { m_serverAddress = address; }
	// Null when the slot is empty or its application is closing.
	Net::App* GetClient(int index) const;
	static bool IsLocalOnly(const Net::App* app);

	// ---- Joining and leaving
	// Joins the server at `address` through client `index` (already made).
	void JoinServer(const Host::SNetAddress& address, int index);
	void RejoinServer(Net::App* client);
	// False (nothing sent) without client 0 or when the password is longer than a join request carries.
	bool JoinWithPassword(const std::string& password);
	void LeaveServer();
	void ShutDownNetGame();
	void RemoveAllPlayers();
	// Queues the refusal of a join (message 73, its one byte the code) on the asking connection, as an important
	// message; the caller sends it when its flow wants it out.
	static void QueueRefusal(Net::Conn& conn, uint8_t code);
	// The server's check of a request from `conn`; false with the refusal code.
	bool ValidateJoinRequest(int* code, const SJoinRequest& request, const Net::Conn& conn, bool checkPassword,
	                         bool checkVersion) const;
	int GetJoinState() const { return m_joinState; }
	void SetJoinState(int state) { m_joinState = state; }
	uint32_t GetRefusalReason() const { return m_refusalReason; }
	void SetRefuseJoins(bool refuse) { m_refuseJoins = refuse; }

	// ---- The start of the game
	// StartNetworkGame: closes joins and lists the start-wait task, which starts the game (StartNetGame) once every
	// player has joined and is ready. True at once while a start or a level change waits; false when the online
	// session of an internet game refuses (joins open again).
	bool StartNetworkGame();
	bool IsStartWaitPending() const { return m_startWaitTask->InList(); }
	// The start-of-game wait ends without starting the game (its caller starts it).
	void StopStartWait() { m_startWaitTask->Remove(); }
	// True for 5 s after the start-wait task started the game.
	bool JustStartedNetGame() const;
	// Every player's connection is through (always on a client).
	bool AllPlayersReady() const;

	// ---- Level changes (message 72 on client 0: a u32 level, and at byte 5 the commit byte)
	// The level change announced and waiting for its delay (3 s; 4 s for one level).
	bool IsLevelChangePending() const { return m_levelChangeTask->InList(); }
	uint32_t GetPendingLevel() const { return m_pendingLevel; }
	// Handles a level-change message as client 0 does; the handler's result (1 goes on, 4 handled).
	int OnLevelChange(const uint8_t* data, int length);

	// ---- Players
	// Appends the player; in a network game a listed player of the same name goes first.
	CCommonPlayerInfo& AddPlayer(std::unique_ptr<CCommonPlayerInfo> player);
	const std::vector<std::unique_ptr<CCommonPlayerInfo>>& Players() const { return m_players; }
	CCommonPlayerInfo* GetLocalPlayer() const;
	// The name of the first player (observers too) that is not local; empty when there is none.
	std::u16string GetOpponentName() const;
	CCommonPlayerInfo* GetHostPlayer() const;
	CCommonPlayerInfo* FindPlayerByConnection(const Net::Conn* conn) const;
	CCommonPlayerInfo* GetPlayerByObjectId(uint32_t id) const;
	int GetPlayersOnTeam(int team) const;
	int GetNumPlayers() const;
	int GetNumObservers() const;
	int CountUnjoinedPlayers() const;
	bool AllPlayersJoined() const;
	int GetFreePlayerIndex() const;
	int CountFlag11Players() const;
	// The next player the surveyor may follow after the surveyed one (from the start when there is none or it is
	// gone); null when none may be followed. The result becomes the surveyed player.
	CCommonPlayerInfo* GetNextSurveyTarget();
	CCommonPlayerInfo* GetSurveyedPlayer() const { return m_surveyed; }
	// Message 76 to the server, when the local player is no observer.
	void SendServerMessage76();
	// RemovePlayer: the player at `index` (list order) whose name equals `name` without regard to case gets the
	// removal flag; false when there is none.
	bool RequestRemovePlayer(int index, const std::u16string& name);

	// ---- Surveyor mode
	// EnterSurveyorMode: false when there is no local player, or it observes or surveys already.
	bool EnterSurveyorMode();
	// ExitSurveyorMode: false without a local player or for an observer; true at once when it is not surveying.
	bool ExitSurveyorMode();
	virtual void OnSurveyorExit(CCommonPlayerInfo&) {}
	// The surveyor's pad watch on the active controller, at that input priority (one at a time).
	void CreateSurveyorHandler(int priority);
	void DestroySurveyorHandler();
	bool HasSurveyorHandler() const { return m_surveyorWatch; }
	// The watch's frame: the surveyor button (0x40) counts unless the root window's menu is on.
	void OnSurveyorPad(uint32_t heldButtons);
	bool SurveyorButtonPressed() const { return m_surveyorButton; }

	// ---- Preferences
	Prefs::Preferences& GetPreferences() { return m_prefs; }
	const Prefs::Preferences& GetPreferences() const { return m_prefs; }
	int GetMaxPlayers() const;
	int GetMaxObservers() const;
	void SetMaxPlayers(int n);
	void SetMaxObservers(int n);
	int GetPrivateSlots() const;
	void SetPrivateSlots(int n);
	std::u16string GetPassword() const;
	uint32_t GetLevelPreference() const;
	bool TestPreference() const;
	bool TestPlayerPreference() const;
	// Writes the preferences to the store (when there is one).
	void StorePreferences();

	// ---- Server searches
	// LAN: a fresh match client sends a search request to the broadcast address; the search task lists what
	// answers. False when no match client could be made.
	bool StartServerSearch();
	void ClearServerLists();
	const std::vector<std::unique_ptr<CServerInfo>>& Servers() const { return m_servers; }
	const std::vector<std::unique_ptr<CServerInfo>>& FoundServers() const { return m_foundServers; }
	int CountAnnouncedServers() const;
	CServerInfo* GetSelectedServer() const;
	bool SelectServer(int id);
	void ClearServerSelection();
	CServerInfo* FindServer(int id) const;
	bool HasServerAddress(const Host::SNetAddress& address) const;
	bool HasServers() const { return !m_servers.empty(); }
	// Announcements refused (malformed, foreign identity, or beyond the lists' room).
	uint32_t GetRefusedAnnouncements() const { return m_refusedAnnouncements; }

	// ---- Notices, queued scripts, metrics
	void ShowNetMessage(bool toAll, uint32_t textId, const char16_t* first, const char16_t* second, uint32_t propsName,
	                    bool important, int durationMs, uint32_t flagName);
	void QueueScript(uint32_t objectId, uint32_t script) { m_queuedScripts.push_back({objectId, script}); }
	void ClearQueuedScripts() { m_queuedScripts.clear(); }
	size_t CountQueuedScripts() const { return m_queuedScripts.size(); }
	void LaunchQueuedScripts();
	void ToggleNetMetrics();
	bool MetricsOn() const { return m_metrics; }
	void UseNetworkPreferences() {}
	int GetServerOption() const { return m_serverOption; }
	void SetServerOption(int option) { m_serverOption = option; }
	int GetNetUiMode() const { return m_netUiMode; }
	void DisconnectFromInternet(uint32_t followUpScript);
	void CancelConnectToInternet();
	void SetJoinModeValue(int mode) { m_joinMode = mode != 0 ? 1 : 0; }
	int GetJoinModeValue() const { return m_joinMode; }
	void SetHostModeValue(int mode) { m_hostMode = mode; }
	int GetHostModeValue() const { return m_hostMode; }
	bool ScoresShown() const { return m_showScores; }
	bool IsHost() const;
	// The key GetModeInfoName looks up (none by default).
	virtual uint32_t GetModeInfoKey() const { return 0; }
	// The `name` of the global `mode_info` element whose `checksum` is GetModeInfoKey(); empty when none.
	std::u16string GetModeInfoName() const;
	// The `name` (a text or a localized text) of the last element of the global array `arrayName` whose `checksum`
	// is `key`; empty when none.
	static std::u16string FindNameInArray(uint32_t arrayName, uint32_t key);
	// The integer `member` of that element; 0 when none.
	static int FindIntegerInArray(uint32_t arrayName, uint32_t key, uint32_t member);

	CNetSerializeRegistry& Serializer() { return m_serializer; }
	Net::Manager& GetNetManager() const { return m_services.net; }
	IScriptRunner& GetScripts() const { return m_services.scripts; }
	IGameNetHost& GetHost() const { return m_services.host; }
	SLanSettings& LanSettings() { return m_services.lan; }
	uint32_t Now() const;
	// The signed-in user's online id; 0 without an online service.
	uint64_t GetUserId() const { return m_services.userId; }
	// Sends a connection-quality probe to a host's game server from the match client (made when there is none);
	// false when it cannot be sent.
	bool SendQualityProbe(const Host::SNetAddress& to, uint32_t token);
	// The online session this machine's server answers probes for (none: it answers as disabled).
	void SetProbeAnswer(std::optional<uint64_t> session) { m_probeAnswer = session; }

	// Task membership, for tests and the script functions.
	bool IsTaskListed(const Tsk::BaseTask& task) const { return task.InList(); }
	const Tsk::BaseTask& JoinTimeoutTask() const { return *m_joinTimeoutTask; }
	const Tsk::BaseTask& JoinProgressTask() const { return *m_joinProgressTask; }
	// Ends a join under way: its progress and time-out tasks leave the task list. True when the progress task was
	// listed.
	bool StopJoinTasks()
	{
		const bool progressing = m_joinProgressTask->InList();
		m_joinProgressTask->Remove();
		m_joinTimeoutTask->Remove();
		return progressing;
	}
	const Tsk::BaseTask& SearchTask() const { return *m_searchTask; }
	const Tsk::BaseTask& MetricsTask() const { return *m_metricsTask; }
	const Tsk::BaseTask& ConnectionStateTask() const { return *m_connectionStateTask; }

private:
	void OnDisconnect(Net::Conn& conn, int reason) override { OnConnectionLost(conn, reason); }
	bool ClaimsConnection(const Net::Conn& conn) override { return HoldsConnection(conn); }
	bool KeepsPlace(const Net::Conn& conn) override { return WaitsToJoin(conn); }
	void AddTask(Tsk::BaseTask& task);
	Net::App* CreateApp(bool server, const std::string& name, bool withSocket, const Host::SNetAddress& local,
	                    uint32_t flags);
	void DestroyApp(Net::App*& app);
	void SendJoinRequest(Net::App& client, bool repeat, const std::string& password);
	void OnRefused(uint8_t code);
	void SendSearchRequest();
	void OnSearchRequest(Net::MsgRecord& record);
	void OnServerAnnounce(Net::MsgRecord& record);
	void AnnounceServer(CServerInfo& server);
	void NotifyServerSearch(bool refresh);

	void RunJoinTimeout();
	void RunJoinProgress();
	void RunSearch();
	void RunMetrics();
	void RunConnectionState();
	void RunSerializer();
	void RunRefusal();
	void RunStartWait();

	static int HandleJoinRequest(Net::MsgRecord& record);
	static int HandleClientLeft(Net::MsgRecord& record);
	static int HandleSearchRequest(Net::MsgRecord& record);
	static int HandleAnnounce(Net::MsgRecord& record);
	static int HandleQualityProbe(Net::MsgRecord& record);
	static int HandleQualityAnswer(Net::MsgRecord& record);
	static int HandleJoinComplete(Net::MsgRecord& record);
	static int HandleRefused(Net::MsgRecord& record);
	static int HandleNotice(Net::MsgRecord& record);
	static int HandleObserve(Net::MsgRecord& record);
	static int HandleKicked(Net::MsgRecord& record);
	static int HandleGracePeriod(Net::MsgRecord& record);
	static int HandleSerializedClient(Net::MsgRecord& record);
	static int HandleSerializedServer(Net::MsgRecord& record);
	static int HandleContinue(Net::MsgRecord& record);
	static int HandleLevelChange(Net::MsgRecord& record);
	static int HandleDropReliable(Net::MsgRecord& record);
	static int HandleNewPlayerInfo(Net::MsgRecord& record);
	// Hands a message to one of the game's operations above.
	template <int (CCommonGameNetManager::*Operation)(Net::MsgRecord&)>
	static int HandleGameMessage(Net::MsgRecord& record);
	void RunLevelChange();

	SGameNetServices m_services;
	Prefs::Preferences m_prefs;
	CNetSerializeRegistry m_serializer;
	std::vector<std::unique_ptr<CCommonPlayerInfo>> m_players;
	std::vector<STriggerEvent> m_queuedScripts;
	std::vector<std::unique_ptr<CServerInfo>> m_servers;
	std::vector<std::unique_ptr<CServerInfo>> m_foundServers;
	int m_nextServerId = 1;
	uint32_t m_refusedAnnouncements = 0;
	uint32_t m_lastRefresh = 0;
	uint32_t m_lastAnnouncement = 0;
	bool m_announcementPending = false;
	uint32_t m_searchTime = 0;

	uint32_t m_modeFlags = 0;
	Net::App* m_server = nullptr;
	Net::App* m_clients[kClientSlots] = {};
	int m_joinState = kJoinIdle;
	uint32_t m_refusalReason = 0;
	Host::SNetAddress m_serverAddress;
	uint32_t m_joinStart = 0;
	uint32_t m_lobbyStart = 0;
	bool m_refuseJoins = false;
	bool m_joinsOpen = false;
	bool m_joinComplete = false;
	bool m_gameOver = false;
	bool m_showScores = false;
	bool m_metrics = false;
	int m_netUiMode = 2;
	int m_serverOption = 2;
	int m_joinMode = 0;
	int m_hostMode = 0;
	uint32_t m_gameMode = 0;
	int m_lastConnectionState = 5;
	uint32_t m_followUpScript = 0;
	int m_pendingRefusal = -1;
	uint32_t m_pendingLevel = 0;
	CCommonPlayerInfo* m_surveyed = nullptr;
	uint32_t m_levelChangeDue = 0;
	uint32_t m_reconnectDue = 0;
	bool m_startNoticeShown = false;
	bool m_gameStarted = false;
	uint32_t m_gameStartTime = 0;
	bool m_surveyorWatch = false;
	bool m_surveyorButton = false;
	std::optional<uint64_t> m_probeAnswer;

	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_metricsTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_serverTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_connectionStateTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_joinTimeoutTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_joinProgressTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_searchTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_serializerTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_refusalTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_levelChangeTask;
	std::unique_ptr<Tsk::Task<CCommonGameNetManager>> m_startWaitTask;
};

} // namespace GameNet
