// Online sessions and matchmaking over our online service.
//
// A host advertises its game (`CSession`, made current and hosting by the session list's CreateHost): the service
// answers with the session's number and security key, the host joins it, and the record (host address and game port,
// players and open slots, the criteria) is what searches find. A search (`CMatch`) asks the service for sessions
// that fit the chosen criteria or a private key; each result becomes a temporary session of the list; with automatic
// joining the first one with room is chosen through the script `net_chosen_join_server`, else every result is
// posted to the server list. Joining a found session joins it on the service and then the game's own server at the
// record's address and port. `GameSessionUpdate` maps the records to and from the scripts' criteria words.
//
// The session list belongs to the online services (no program-wide list); ids are never reused. Every request is a
// `COnlineCall` polled from a frame task; only leaving waits for its delete request, bounded by the client's
// time-out. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "core/task.h"
#include "host/online_protocol.h"
#include "sk/gamenet/session_manager.h"

namespace GameNet
{
class CCommonGameNetManager;
class IScriptRunner;
} // namespace GameNet

namespace Script
{
class CStruct;
}

namespace Net
{

class COnlineCall;
class QOSListener;
class ZenthraUtil;
class CSessionList;

// The criteria's numbers from the scripts' words and back (an unlisted word gives the criterion's default).
uint32_t GameModeNumber(uint32_t word);
uint32_t NumSongsNumber(uint32_t word);
uint32_t DifficultyNumber(uint32_t word);
uint32_t GameModeWord(uint32_t number);
uint32_t NumSongsWord(uint32_t number);
uint32_t DifficultyWord(uint32_t number);
// The query of a search from its criteria (none: every criterion open).
Host::Online::SQuery BuildQuery(const Script::CStruct* criteria);
// The connection-quality bars of a latency in seconds (negative: not measured).
int QualityBars(float latency);

// What the sessions and the match need of the rest of the game.
struct SOnlineSessionServices
{
	ZenthraUtil& signIn;
	GameNet::IScriptRunner& scripts;
	// The stack the frame tasks join (none: the owner calls the updates).
	Tsk::Stack* tasks = nullptr;
	// The game-network manager that hosts and joins the game's own server (none in tests of the lobby alone).
	GameNet::CCommonGameNetManager* gameNet = nullptr;
	// Fills the host's criteria ("difficulty", gamemode and num_songs words) from the game's options; none: the
	// defaults.
	std::function<void(Script::CStruct&)> hostCriteria;
	// The connection-quality probes (none: no latencies are measured).
	QOSListener* quality = nullptr;
	// The clock of a hosted session's refreshes, in milliseconds (none: the session is never refreshed).
	uint32_t (*now)() = nullptr;
	// Runs as the current session is left, before anything of it ends: what the relay still holds for the session's
	// members goes first (none: nothing).
	std::function<void()> beforeLeave;
};

// The session's record update: fills the advertised record from the game, and the criteria of a found one into its
// properties, and posts a session to the server list.
class GameSessionUpdate
{
public:
	explicit GameSessionUpdate(SOnlineSessionServices& services) : m_services(services) {}
	bool FillMatchRecord(Host::Online::SMatchRecord& record, bool full);
	void WriteCriteria(const Host::Online::SMatchRecord& record, Script::CStruct& properties);
	void PostServerEntry(const class CSession& session, uint32_t script);

private:
	SOnlineSessionServices& m_services;
};

class CSession
{
public:
	enum EState : int
	{
		kIdle = 0,
		kJoining = 2,
		kLost = 3,
		kCreating = 4,
		kJoined = 5,
		kFailed = 6,
		kPlaying = 8,
		kStarting = 9,
		kStarted = 10,
		kLeaving = 12,
		kDestroying = 13,
		kDestroyed = 14,
	};
	enum : uint8_t
	{
		kTemporary = 1,
		kHosting = 0x20,
		kCurrent = 0x40,
	};

	// How often a hosted session is advertised again while it is joined (waiting for a player, or its match under
	// way), so that the service, which ends a session its host has left silent for 60 s, keeps it.
	static constexpr uint32_t kRefreshMs = 15000;

	CSession(CSessionList& list, SOnlineSessionServices& services, uint32_t id);
	~CSession();
	CSession(const CSession&) = delete;
	CSession& operator=(const CSession&) = delete;

	void Start();
	void Join();
	// 0: advertise with the current players; 1: as full; 2: only poll a pending advertisement.
	void Advertise(int mode);
	void Update();
	bool StartGame();
	bool PlayerLeft();
	void SetState(int state);

	uint32_t GetId() const { return m_id; }
	int GetState() const { return m_state; }
	uint8_t GetFlags() const { return m_flags; }
	void SetFlags(uint8_t flags) { m_flags = flags; }
	bool IsPassive() const { return m_passive; }
	void SetPassive(bool passive) { m_passive = passive; }
	Host::Online::SMatchRecord& Record() { return m_record; }
	const Host::Online::SMatchRecord& Record() const { return m_record; }
	uint64_t GetServiceSession() const { return m_session; }
	// A member of the service's session (joined, hosted or found).
	bool IsMember() const { return m_member; }
	// The user id of the session's host, known once joined.
	uint64_t HostUser() const { return m_hostUser; }
	const std::array<uint8_t, Host::Online::kSecurityKeyBytes>& GetKey() const { return m_key; }
	void SetServiceSession(uint64_t session, const std::array<uint8_t, Host::Online::kSecurityKeyBytes>& key)
	{
		m_session = session;
		m_key = key;
	}
	Script::CStruct& Properties() { return *m_properties; }
	const Script::CStruct& Properties() const { return *m_properties; }
	GameSessionUpdate& UpdateObject() { return m_update; }
	Tsk::Task<CSession>& FrameTask() { return m_task; }

	uint16_t numPlayers = 0;
	uint16_t maxPlayers = 0;
	std::u16string hostName;
	// This session's slot of the connection-quality results; none until measured.
	const float* latency = nullptr;
	uint8_t keep = 0;
	uint8_t joinFlag = 0;
	uint8_t arbitrated = 0;
	// The host's arbitration value, copied by a joining machine from the join acceptance.
	uint64_t arbitrationValue = 0;

private:
	friend class CSessionList;
	void PollCreate();
	void PollJoin();
	void LeaveStep();
	void FinishJoined();
	// A hosted, joined session advertised again once kRefreshMs have passed since it last was.
	void Refresh();

	CSessionList& m_list;
	SOnlineSessionServices& m_services;
	uint32_t m_id;
	uint8_t m_flags = kTemporary;
	bool m_passive = false;
	// Member of the service's session (joined).
	bool m_member = false;
	uint64_t m_hostUser = 0;
	// When the session was last advertised (services' clock), and whether as full.
	uint32_t m_advertisedAt = 0;
	bool m_advertisedFull = false;
	int m_state = kIdle;
	uint64_t m_session = 0;
	std::array<uint8_t, Host::Online::kSecurityKeyBytes> m_key = {};
	Host::Online::SMatchRecord m_record;
	std::unique_ptr<Script::CStruct> m_properties;
	GameSessionUpdate m_update;
	std::unique_ptr<COnlineCall> m_call;
	Tsk::Task<CSession> m_task;
};

class CSessionList
{
public:
	explicit CSessionList(SOnlineSessionServices& services) : m_services(services) {}
	~CSessionList();

	CSession* CreateHost();
	CSession* CreateFromResult(const Host::Online::SFoundSession& result, uint8_t arbitrated);
	CSession* CreatePassive();
	CSession* FindById(uint32_t id) const;
	CSession* GetCurrent() const;
	void SetCurrent(uint32_t id);
	void Remove(CSession* session);
	void PurgeTemporary();
	size_t Count() const { return m_sessions.size(); }
	bool LeaveCurrent();
	const std::list<std::unique_ptr<CSession>>& Sessions() const { return m_sessions; }
	// The "Session" commands of NetSessionFunc.
	bool Command(uint32_t command, Script::CStruct* params, Script::CScript* script);
	// A found session chosen to join (JoinServer): made current and not temporary, and started; false when the list
	// has no session of that id.
	bool JoinChosen(uint32_t id);
	// The advertisement request shared by all sessions.
	std::unique_ptr<COnlineCall>& AdvertiseCall() { return m_advertise; }
	// The service's number of the last session this player joined (hosted or found; 0: none), kept after it is left
	// so that its stats can still be posted.
	uint64_t LastJoined() const { return m_lastJoined; }
	// The latency slots of the sessions a measurement probes (at most kMaxMeasured).
	static constexpr size_t kMaxMeasured = 50;
	float& LatencySlot(size_t index) { return m_latencies[index]; }
	void NoteJoined(uint64_t session) { m_lastJoined = session; }

private:
	CSession* Append();

	SOnlineSessionServices& m_services;
	std::list<std::unique_ptr<CSession>> m_sessions;
	uint32_t m_nextId = 1;
	uint64_t m_lastJoined = 0;
	std::array<float, kMaxMeasured> m_latencies = {};
	std::unique_ptr<COnlineCall> m_advertise;
};

// The match object of the session manager: the server list's searches and the automatic join.
class CMatch final : public CSessionObject
{
public:
	enum EState : int
	{
		kIdle = 0,
		kSearching = 3,
		kMeasuring = 4,
		kJoining = 5,
	};
	// `now`: the clock of the refresh limit, in milliseconds.
	CMatch(SOnlineSessionServices& services, CSessionList& sessions, uint32_t (*now)());
	~CMatch() override;
	bool Init() override;
	void Shutdown() override;
	bool Command(uint32_t command, Script::CStruct* params, Script::CScript* script) override;

	bool StartSearch();
	void StopSearch() { m_state = kIdle; }
	bool CancelJoin();
	bool TryJoin(CSession& session);
	// The frame's poll.
	void Update();
	int GetState() const { return m_state; }
	bool AutoJoin() const { return m_autoJoin; }

private:
	void PollSearch();
	void Measure();
	void JoinFirst();
	void ResultsEnd(int count);
	void ListClosed();

	SOnlineSessionServices& m_services;
	CSessionList& m_sessions;
	uint32_t (*m_now)();
	uint32_t m_lastRefresh = 0;
	// When the running measurement's probes left (m_measuring: one runs).
	uint32_t m_probeStart = 0;
	bool m_measuring = false;
	bool m_autoJoin = true;
	int m_state = kIdle;
	uint32_t m_callback = 0;
	uint32_t m_endScript = 0;
	std::unique_ptr<Script::CStruct> m_criteria;
	std::unique_ptr<COnlineCall> m_call;
	Tsk::Task<CMatch> m_task;
};

} // namespace Net
