// The game's network manager: the two-player guitar match on top of the common game-network manager.
//
// It adds the game's player records (with the player's game object), the joining participants that are not players
// yet, the game's message handlers (the catalogue of game_messages.h), the server's relay of one machine's messages
// to the other, the arbitration of the shared lobby (ready, difficulty, instrument, song and hub choices), the
// synchronised launch (both machines fire the launch script at one moment of the server's clock) and the script pump
// (the lobby's reaction scripts run one after another, in arrival order, on both machines).
//
// Joining: the common manager checks a join request (3) and the server replies (80); the client answers with the
// game's join request (81), from which the server lists a new-player record, which the server's frame turns into a
// player with an object, announced to every machine (message 51) and followed by the
// level message (83). The client answers 84 once its players exist, the server tells it the join is complete (71).
// Once a machine sees two players it reports it (131) and the match script starts.
//
// Player numbering: on every machine the local player is player 1 and the opponent player 2.
//
// Main thread only: tasks, handlers and script functions.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/task.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/game_messages.h"
#include "sk/gamenet/opponent_gameplay.h"

namespace GameNet
{

// What the manager asks of the game above it: the guitar module's player objects and handlers, the gameplay's
// reaction to the opponent's events (IOpponentGameplay, one record per message), and spawned scripts with an
// identifier (the script pump's).
class IGameNetGame : public IOpponentGameplay
{
public:
	virtual ~IGameNetGame() = default;
	// A player object for that player index; its object identifier, 0 when none could be made.
	virtual uint32_t CreatePlayerObject(bool reuse, int index, int number) = 0;
	virtual void DestroyPlayerObject(uint32_t objectId) = 0;
	// The guitar module's handlers of 64, 58 and 63 on the client application.
	virtual void AddModuleHandlers(Net::App& client) = 0;
	// The guitar module's game mode and its per-game reset.
	virtual void SetModuleGameMode(uint32_t mode) = 0;
	virtual void ResetForNewGame() = 0;
	// Spawns the script with that spawn identifier; whether a spawned script of the identifier still runs; kills
	// every spawned script of the identifier.
	virtual void SpawnWithId(uint32_t script, const Script::CStruct* params, uint32_t spawnId) = 0;
	virtual bool IsSpawnedRunning(uint32_t spawnId) = 0;
	virtual void KillSpawned(uint32_t spawnId) = 0;
};

// No guitar module or gameplay is reached: no player object exists and the opponent's events change nothing
// (said once); spawned scripts go to the script runner.
class CNoGameNetGame final : public IGameNetGame
{
public:
	explicit CNoGameNetGame(IScriptRunner& scripts) : m_scripts(scripts) {}
	uint32_t CreatePlayerObject(bool reuse, int index, int number) override;
	void DestroyPlayerObject(uint32_t) override {}
	void AddModuleHandlers(Net::App&) override {}
	void SetModuleGameMode(uint32_t) override {}
	void ResetForNewGame() override {}
	void OnNoteHit(const SNoteHit&) override { NoOpponentGameplay(); }
	void OnNoteMiss(const SNoteMiss&) override { NoOpponentGameplay(); }
	void OnHoldRelease(const SHoldRelease&) override { NoOpponentGameplay(); }
	void OnStarMiss(const SStarMiss&) override { NoOpponentGameplay(); }
	void OnStarPowerGain(const SStarPowerGain&) override { NoOpponentGameplay(); }
	void OnBattleIcon(const SBattleIcon&) override { NoOpponentGameplay(); }
	void SpawnWithId(uint32_t script, const Script::CStruct* params, uint32_t) override
	{
		m_scripts.Spawn(script, params);
	}
	bool IsSpawnedRunning(uint32_t) override { return false; }
	void KillSpawned(uint32_t) override {}

private:
	static void NoOpponentGameplay();

	IScriptRunner& m_scripts;
};

// A player of the match, with its game object.
class PlayerInfo final : public CCommonPlayerInfo
{
public:
	explicit PlayerInfo(uint32_t flags) : CCommonPlayerInfo(flags) {}
	uint32_t GetObjectId() const override { return m_objectId; }
	bool HasObject() const override { return m_hasObject; }
	void SetObject(uint32_t objectId)
	{
		m_objectId = objectId;
		m_hasObject = true;
	}
	uint32_t GetIndex() const { return m_index; }
	void SetIndex(uint32_t index) { m_index = index; }
	uint64_t userId = 0;

private:
	uint32_t m_objectId = 0;
	uint32_t m_index = 0;
	bool m_hasObject = false;
};

// A joining participant that is not a player yet.
struct NewPlayerInfo
{
	std::u16string name;
	int index = 0;
	// Null on a client.
	Net::Conn* conn = nullptr;
	uint32_t flags = 0;
	int team = 0;
	uint64_t userId = 0;
};

// New-player flags a join gives.
enum NewPlayerFlags : uint32_t
{
	kNewLocal = 0x001,
	kNewObserver = 0x004,
	kNewObserverAsPlayer = 0x008,
	kNewRecreated = 0x010,
	kNewFlag11 = 0x800,
};

// Message 80, the server's information reply to a join request (the transport sends it, the game's manager fills
// it): the server's address word (IPv4, host order), a second address word and the port as u32 at 0, 4 and 8; the
// host's online session's arbitration byte at 51 and its arbitration value as u32 at 112 (low) and 116 (high).
inline constexpr int kServerInfoReplySize = 120;
struct SServerInfoReply
{
	uint32_t address = 0;
	uint32_t addressWord2 = 0;
	uint32_t port = 0;
	uint8_t arbitrated = 0;
	uint64_t arbitrationValue = 0;
};
void EncodeServerInfoReply(const SServerInfoReply& reply, uint8_t (&out)[kServerInfoReplySize]);
// False when shorter than kServerInfoReplySize.
bool ParseServerInfoReply(const uint8_t* data, int length, SServerInfoReply& out);

// Message 81, the game's join request a client sends in answer to 80: u32 version; byte 4 observer; byte 5 always 1
// (a join the common check has passed once); u64 online user id at 16; byte 24 the online session's join flag;
// the name at 26 as 18 UTF-16 characters, the last always 0.
inline constexpr int kGameJoinRequestSize = 64;
struct SGameJoinRequest : SJoinHead
{
	SGameJoinRequest() { repeat = true; }
	uint8_t joinFlag = 0;
	std::u16string name;
};
void EncodeGameJoinRequest(const SGameJoinRequest& request, uint8_t (&out)[kGameJoinRequestSize]);
// False when shorter than kGameJoinRequestSize; the name ends at its zero character or after kPlayerNameLength.
bool ParseGameJoinRequest(const uint8_t* data, int length, SGameJoinRequest& out);

class Manager final : public CCommonGameNetManager
{
public:
	static constexpr uint32_t kPlayer1Status = 0xd95930ac;
	static constexpr uint32_t kPlayer2Status = 0x57d6374f;
	static constexpr uint32_t kLaunchScript = 0xce6cf3fc;
	static constexpr uint32_t kMatchScript = 0xe998ccb0;
	static constexpr uint32_t kPeerLostScript = 0xbefd7479;
	static constexpr uint32_t kRequestScriptKey = 0x8053d73d;
	static constexpr uint32_t kScriptIdKey = 0x5e3fe7af;
	static constexpr uint32_t kLaunchDelayMs = 3000;
	static constexpr uint32_t kPumpTimeoutMs = 5000;
	static constexpr uint32_t kDoubleRequestWindowMs = 2500;
	static constexpr int kHubs = 5;
	// The most requests that wait for the script pump: a peer's flood of lobby answers while the pump is stopped
	// cannot grow the queue without end.
	static constexpr size_t kMaxQueuedRequests = 64;

	Manager(const SGameNetServices& services, IGameNetGame& game);
	~Manager() override;

	// ---- Operations of the common manager the match overrides
	void ResetNetState(bool) override {}
	void RegisterClientHandlers(Net::App& app, bool primary) override;
	void RegisterServerHandlers() override;
	void DropPlayer(CCommonPlayerInfo& player, int reason) override;
	void DestroyPlayer(CCommonPlayerInfo& player) override;
	int GetNumPendingPlayers(int team) const override;
	int GetNumPendingObservers() const override;
	void SetJoinsOpen(int open) override { m_joinsOpenFlag = open != 0; }
	bool AreJoinsOpen() const override { return m_joinsOpenFlag; }
	void StartNetGame() override;
	bool IsPlayerIndexTaken(int index) const override;
	void SetGameMode(uint32_t mode, int value) override;
	bool IsJoinComplete() const override { return m_joinCompleteFlag; }
	void SetJoinComplete(bool complete) override { m_joinCompleteFlag = complete; }
	void AcceptJoin(Net::Conn& conn, const SJoinRequest& request) override;
	// Client: the server's reply (80) to the join request; answers with the game's join request (81), join state 2.
	int OnJoinAccepted(Net::MsgRecord& message) override;
	// Server: the game's join request (81); a remote one must follow a join request (3) the common check passed.
	// Refused with 73, or the joining participant listed as a new-player record.
	int OnJoinRequest(Net::MsgRecord& message) override;
	void OnClientLeft(Net::Conn& conn) override;
	void OnConnectionLost(Net::Conn& conn, int reason) override;
	// A connection carries a participant when it has a player or a new-player record that waits to be made.
	bool HoldsConnection(const Net::Conn& conn) const override;
	// An admitted connection waits for its game join request until its admission's deadline (kAdmitWindowMs).
	bool WaitsToJoin(const Net::Conn& conn) const override;
	// A first join request is admitted while the match has a place for it and joins are open.
	bool AdmitsAtCaps(const SJoinRequest& request) const override;
	int OnNewPlayerInfo(Net::MsgRecord& message) override;
	void UpdateJoinState(int state) override;
	void MainUpdate() override;
	void ServerUpdate() override;
	void DestroyAllPlayers() override;
	void RemovePendingPlayers() override;
	// The preference `skill_level` as an index: "num_1" ... "num_5" give 0 ... 4, anything else 2.
	int GetOptionIndex() const override;

	// ---- Players
	NewPlayerInfo& AddPendingPlayer(const NewPlayerInfo& record, int);
	PlayerInfo* AddNewPlayer(const NewPlayerInfo& record);
	const std::vector<std::unique_ptr<NewPlayerInfo>>& PendingPlayers() const { return m_newPlayers; }
	uint64_t GetOpponentUserId() const;
	// The number of the match's player objects (players with an object).
	int CountPlayerObjects() const;

	// ---- Script-function back ends
	// Sends the message of the script type `type` with its parameters. Nothing goes out for a type that is not a
	// message, for a required parameter that is missing, or (for most types) while the global `player2_present` is 0.
	void SendNetMessage(const Script::CStruct* params);
	// Sends the structure 0xdb69820c of `params`, with this machine's side added, for the other machine to spawn the
	// script `callback` with: the host to every machine, a client to the server. False when `callback` is missing or
	// the structure does not encode in fewer than kMaxStructureBytes bytes.
	bool SendStructure(const Script::CStruct* params);
	static constexpr uint32_t kMaxStructureBytes = 1100;
	// Sends an event of the local player's gameplay (129, 132, 134, 152, 154, 157) to the server, which relays it to
	// the other machine: the layout's first field carries `value`, its second (where it has one) `extra`. False, with
	// nothing sent, for an identifier that is no gameplay event or while client 0 is absent.
	bool SendGameplayEvent(uint8_t identifier, int32_t value, int32_t extra);
	// A script run or spawn shared with the peers (message 74 or 75, the script system's payload): every machine
	// sends it to the server, which relays it to every other connection (the host's own client among them), and
	// each client runs or spawns it (only scripts the script system lets peers start). A message from a connection
	// that carries no player of the session is refused with the other refusals. False when there is no client 0.
	bool SendScriptMessage(uint8_t identifier, std::span<const uint8_t> payload);
	// The joins open; on the host message 160 to the other machine.
	void SendEndSong();
	void SyncAndLaunch();
	void RemoveTimeSyncTask() { m_launchTask->Remove(); }
	void StartScriptPump();
	void EndScriptPump();
	void ResetLobbyReady() { m_ready[0] = m_ready[1] = 0; }
	void ResetDifficultySelections() { m_difficulty[0] = m_difficulty[1] = 1; }
	void ResetInstrumentSelections() { m_instrument[0] = m_instrument[1] = 1; }
	void ResetHubStates();
	// Steps and limits from the script globals 0x1c0e6b2e (player 1) and 0x4d3b1d1d (player 2).
	void SetSongSelections();
	void SetSongSelections(int steps1, int steps2);
	// The first hub whose state is 1, else the first whose state is 4, else 0.
	int FirstHubSelection() const;
	// Leaves the match: the host tells every machine (63), a client tells the server (11); then the applications
	// and players go.
	void LeaveServerGame();

	// ---- State, for the scripts and the tests
	uint32_t SyncedTime() const;
	uint32_t GetLaunchTime() const { return m_launchTime; }
	int GetLaunchRequests() const { return m_launchRequests; }
	bool IsLaunchArmed() const { return m_launchTask->InList(); }
	bool IsPumpRunning() const { return m_pumpTask->InList(); }
	size_t CountQueuedRequests() const { return m_requests.size(); }
	const Script::CStruct& CurrentRequest() const { return m_current; }
	int GetReady(int player) const { return m_ready[player]; }
	int GetDifficulty(int player) const { return m_difficulty[player]; }
	int GetInstrument(int player) const { return m_instrument[player]; }
	int GetSongSteps(int player) const { return m_songSteps[player]; }
	int GetHubState(int hub) const { return m_hubs[hub]; }
	// Messages refused as short, malformed or from a connection that is no player of the session.
	uint32_t GetRefusedMessages() const { return m_refused; }
	// Queues a script request of that family for the pump; its identifier is the family continued with "_<n>", n the
	// requests already queued. Past kMaxQueuedRequests the request is dropped with a line and counted as refused.
	void QueueRequest(uint32_t script, uint32_t family, Script::CStruct&& params);

private:
	using Handler = int (Manager::*)(Net::MsgRecord&);
	template <Handler Operation> static int Call(Net::MsgRecord& record);
	void Refuse(Net::MsgRecord& record, const char* why);
	// A server message from a connection that carries no player: refused, quietly when the connection closes.
	void RefuseNoPlayer(Net::MsgRecord& record);
	bool FromPlayer(Net::MsgRecord& record);
	// A gameplay event must come from a connection whose player plays the match (no observer).
	bool FromMatchPlayer(Net::MsgRecord& record);
	void SendToServer(const Net::MsgDesc& desc);
	void SendToPlayer(const CCommonPlayerInfo& player, const Net::MsgDesc& desc);
	// `byObject`: the record names the player by its object identifier rather than its index.
	void SendPlayerRecord(const CCommonPlayerInfo& to, const PlayerInfo& about, uint32_t flags, uint32_t priority,
	                      bool byObject = false);
	void SpawnMatchScript();
	bool JoinsClosed() const;
	void FillServerInfo(Net::Conn& conn, uint8_t (&info)[kServerInfoReplySize]) const;
	void RefuseGameJoin(Net::MsgRecord& record, int code);
	void ForgetAdmitted(const Net::Conn* conn);
	static int LayoutCode(uint32_t layout);
	int PlayerHighwayLayout(uint32_t status) const;
	void RunLaunchTimer();
	void RunPump();
	void RunMain() { MainUpdate(); }

	// Client handlers.
	int OnLevelLoaded(Net::MsgRecord& record);
	int OnGameStart(Net::MsgRecord& record);
	int OnScriptMessage(Net::MsgRecord& record);
	int OnOpponentGameplay(Net::MsgRecord& record);
	int OnLaunchTime(Net::MsgRecord& record);
	int OnReadyReply(Net::MsgRecord& record);
	int OnDifficultyReply(Net::MsgRecord& record);
	int OnInstrumentReply(Net::MsgRecord& record);
	int OnSongChoiceReply(Net::MsgRecord& record);
	int OnStructure(Net::MsgRecord& record);
	int OnStructureServer(Net::MsgRecord& record);
	// Server handlers.
	int OnLevelLoadedAck(Net::MsgRecord& record);
	int OnPlayersPresent(Net::MsgRecord& record);
	int OnReady(Net::MsgRecord& record);
	int OnDifficulty(Net::MsgRecord& record);
	int OnInstrument(Net::MsgRecord& record);
	int OnSongChoice(Net::MsgRecord& record);
	int OnHubState(Net::MsgRecord& record);
	int OnLaunchRequest(Net::MsgRecord& record);
	int OnRelay(Net::MsgRecord& record);
	int OnScriptRelay(Net::MsgRecord& record);
	int OnScriptReceived(Net::MsgRecord& record);
	int OnDoubleRequest(Net::MsgRecord& record);
	int OnFailSong(Net::MsgRecord& record);

	IGameNetGame& m_game;
	std::vector<std::unique_ptr<NewPlayerInfo>> m_newPlayers;
	// Remote connections whose join request (3) the common check passed and whose game join request (81) has not
	// come yet: only these (and peers the transport answered at its caps, Net::App::AnswerAtCaps) may join. Each keeps
	// its place until `until`.
	struct SAdmitted
	{
		const Net::Conn* conn;
		uint32_t until;
	};
	std::vector<SAdmitted> m_admitted;
	bool IsAdmitted(const Net::Conn& conn) const;
	bool m_networkNameSaid = false;
	std::unique_ptr<Tsk::Task<Manager>> m_mainTask;
	// Client 0's server connection was lost: the main task leaves the network on its next run.
	bool m_leaveAfterLoss = false;
	std::unique_ptr<Tsk::Task<Manager>> m_launchTask;
	std::unique_ptr<Tsk::Task<Manager>> m_pumpTask;
	bool m_joinsOpenFlag = false;
	bool m_joinCompleteFlag = false;
	uint32_t m_launchTime = 0;
	uint32_t m_doubleRequest[2] = {};
	int m_songSteps[2] = {};
	int m_songLimits[2] = {};
	int m_hubs[kHubs] = {};
	int m_ready[2] = {};
	int m_difficulty[2] = {1, 1};
	int m_instrument[2] = {1, 1};
	// The launch requests of this match: how many sides asked, and which (0 the host's loopback, 1 the remote side).
	int m_launchRequests = 0;
	bool m_launchAsked[2] = {};
	uint32_t m_pumpStart = 0;
	std::deque<std::unique_ptr<Script::CStruct>> m_requests;
	Script::CStruct m_current;
	uint32_t m_refused = 0;
	bool m_refusalSaid = false;
	bool m_requestDropSaid = false;
	// A player of another machine has left and no other has come since: their events still on the way are late,
	// not a stranger's.
	bool m_opponentLeft = false;
	// The other machine said its song ended (its song result, 140, or the host's end of song, 160): its going from
	// here on is no loss to tell.
	bool m_opponentSongEnded = false;
};

} // namespace GameNet
