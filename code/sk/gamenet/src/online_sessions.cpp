// Online sessions and matchmaking over our online service.
#include "sk/gamenet/online_sessions.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "host/net_sockets.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/online_quality.h"
#include "sk/gamenet/online_services.h"

namespace Net
{

using namespace Host::Online;
using namespace Crc::literals;

namespace
{

// The word for "no preference". BuildQuery skips it, so that field of the query keeps its initial
// value.
constexpr uint32_t kDontCare = "dont_care"_crc;
// The criteria's default numbers (an unlisted word).
constexpr uint32_t kDefaultGameMode = 2;
// Paired with the fallback in NumSongsWord: 3 has no row in the table and turns back into "num_3".
// Change one and the other must follow, as with the game mode and the difficulty.
constexpr uint32_t kDefaultNumSongs = 3;
constexpr uint32_t kDefaultDifficulty = 1;
// How long a measurement's probes run before the list is posted.
constexpr uint32_t kMeasureMs = 2000;

// One row ties a script word to the number that records and queries carry. The tables are searched
// in both directions and the first match wins, so words and numbers must each be unique within a
// table.
struct SWord
{
	uint32_t word;
	uint32_t number;
};
// The number 2 has no row here. It is the default, and GameModeWord reaches its word through the
// fallback.
constexpr SWord kGameModes[] = {{"p2_coop"_crc, 0}, {"p2_battle"_crc, 1}, {"p2_faceoff"_crc, 3}};
constexpr SWord kNumSongs[] = {{"num_1"_crc, 1}, {"num_5"_crc, 5}, {"num_7"_crc, 7}};
constexpr SWord kDifficulties[] = {{"easy"_crc, 0}, {"hard"_crc, 2}, {"expert"_crc, 3}};

template <size_t N> uint32_t NumberOf(const SWord (&table)[N], uint32_t word, uint32_t otherwise)
{
	for (const SWord& entry : table)
		if (entry.word == word)
			return entry.number;
	return otherwise;
}

template <size_t N> uint32_t WordOf(const SWord (&table)[N], uint32_t number, uint32_t otherwise)
{
	for (const SWord& entry : table)
		if (entry.number == number)
			return entry.word;
	return otherwise;
}

void SessionError(const char* what, const std::string& why)
{
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "online session: %s: %s", what, why.c_str());
}

// A finished call's answer when it succeeded; none (with the reason said) otherwise.
std::optional<SResponse> Finished(COnlineCall& call, const char* what)
{
	// Callers return early while the call is pending. Only Failed is tested here, so a pending
	// call would go on to have its response read.
	if (call.Poll() == COnlineCall::EStatus::Failed)
	{
		SessionError(what, call.Error());
		return std::nullopt;
	}
	// A call can complete and still carry a refusal from the service, so the result is checked
	// apart from the transport.
	if (call.Response().result != kResultOk)
	{
		SessionError(what, ResultText(call.Response().result));
		return std::nullopt;
	}
	// The response is returned by value, so the callers can reset the call right after this.
	return call.Response();
}

} // namespace

// "p2_coop" gives 0, and a word without a row gives 2.
uint32_t GameModeNumber(uint32_t word) { return NumberOf(kGameModes, word, kDefaultGameMode); }
uint32_t NumSongsNumber(uint32_t word) { return NumberOf(kNumSongs, word, kDefaultNumSongs); }
uint32_t DifficultyNumber(uint32_t word) { return NumberOf(kDifficulties, word, kDefaultDifficulty); }
// A number from another machine's record needs no range check: one without a row, such as 9, gets
// the fallback word.
uint32_t GameModeWord(uint32_t number) { return WordOf(kGameModes, number, "p2_pro_faceoff"_crc); }
uint32_t NumSongsWord(uint32_t number) { return WordOf(kNumSongs, number, "num_3"_crc); }
uint32_t DifficultyWord(uint32_t number) { return WordOf(kDifficulties, number, "medium"_crc); }

// A private key overrides the other criteria: the query then holds only its kind and that key.
// Null criteria give the query as it is constructed.
SQuery BuildQuery(const Script::CStruct* criteria)
{
	SQuery query;
	uint32_t key = 0;
	if (criteria != nullptr && criteria->GetChecksum(0x02a261dc, &key))
	{
		query.kind = QueryKind::Private;
		// FillMatchRecord clears the same top bit in the key it advertises, so the two masks must
		// stay equal for a search to match. For example, 0x80000005 is sent as 5.
		query.privateKey = key & 0x7fffffffu;
		return query;
	}
	if (criteria == nullptr)
		return query;
	const auto read = [criteria](uint32_t name, uint32_t (*number)(uint32_t), uint32_t& into)
	{
		uint32_t word = 0;
		// Only a missing word or "dont_care" leaves the field alone. An unlisted word still
		// narrows the search, to the table's default number.
		if (criteria->GetChecksum(name, &word) && word != kDontCare)
			into = number(word);
	};
	read("difficulty"_crc, DifficultyNumber, query.difficulty);
	read("num_songs"_crc, NumSongsNumber, query.numSongs);
	read("gamemode"_crc, GameModeNumber, query.gameMode);
	return query;
}

// Turns a latency in seconds into bars on a falling line: 0.01 s or less gives 10, 0.255 s gives 5
// (5.5 cut down), just under 0.5 s gives 1. Zero is kept for hosts that are too slow or did not
// answer.
int QualityBars(float latency)
{
	// Written as a negation so that NaN fails it too. The -2 of a probe without an answer also
	// ends here.
	if (!(latency >= 0.0f) || latency >= 0.5f)
		return 0;
	const float seconds = std::max(latency, 0.01f);
	return static_cast<int>((1.0f - (seconds - 0.01f) * 2.0408163f) * 9.0f + 1.0f);
}

// ---- The record update

bool GameSessionUpdate::FillMatchRecord(SMatchRecord& record, bool full)
{
	record.hostName = m_services.signIn.GetUserName();
	Script::CStruct criteria;
	if (m_services.hostCriteria)
		m_services.hostCriteria(criteria);
	const auto read = [&criteria](uint32_t name, uint32_t (*number)(uint32_t))
	{
		uint32_t word = 0;
		// The return value is not needed, because a record must name a definite number: a word
		// with no row in the table, "dont_care" included, ends as the default.
		criteria.GetChecksum(name, &word);
		return number(word);
	};
	record.difficulty = read("difficulty"_crc, DifficultyNumber);
	record.gameMode = read("gamemode"_crc, GameModeNumber);
	record.numSongs = read("num_songs"_crc, NumSongsNumber);
	// A game with private slots is keyed by its host's name, so the key is the same each time the
	// record is filled. Key 0 marks a game without them.
	record.privateKey = m_services.gameNet != nullptr && m_services.gameNet->GetPrivateSlots() > 0
	                        ? Crc::NameChecksum(record.hostName) & 0x7fffffffu
	                        : 0;
	// Open slots and players add up to 2 either way, and PollSearch derives the session's maximum
	// from that sum.
	record.openSlots = full ? 0 : 1;
	record.players = full ? 2 : 1;
	return true;
}

// The words are stored in the session's properties when a result arrives. PostServerEntry later
// appends them to the list entry.
void GameSessionUpdate::WriteCriteria(const SMatchRecord& record, Script::CStruct& properties)
{
	properties.AddChecksum("difficulty"_crc, DifficultyWord(record.difficulty));
	properties.AddChecksum("num_songs"_crc, NumSongsWord(record.numSongs));
	properties.AddChecksum("game_mode"_crc, GameModeWord(record.gameMode));
}

void GameSessionUpdate::PostServerEntry(const CSession& session, uint32_t script)
{
	Script::CStruct entry;
	// This is the list's local id, not the service's session number. "choose_server" and
	// JoinChosen look sessions up by the same id.
	entry.AddInteger("server_id"_crc, static_cast<int32_t>(session.GetId()));
	entry.AddLocalString("server_name"_crc, session.hostName.c_str());
	// A session that was given no latency slot shows 0 bars, the same as one whose host never
	// answered.
	entry.AddInteger("qos"_crc, session.latency != nullptr ? QualityBars(*session.latency) : 0);
	entry.AddString("game_type"_crc, "FIX ME");
	entry.AddString("level"_crc, "FIX ME");
	entry.AddInteger("num_players"_crc, session.numPlayers);
	entry.AddInteger("max_players"_crc, session.maxPlayers);
	entry.AddInteger(0xa80bea4a, 1);
	entry.AppendStructure(&session.Properties());
	m_services.scripts.Run(script, &entry);
}

// ---- Sessions

CSession::CSession(CSessionList& list, SOnlineSessionServices& services, uint32_t id)
    : m_list(list), m_services(services), m_id(id), m_properties(std::make_unique<Script::CStruct>()),
      m_update(services), m_task(&CSession::Update, *this)
{
	// Stands until Start puts in the port of the game's own server, or a search result replaces
	// the whole record.
	m_record.hostPort = 1000;
}

CSession::~CSession()
{
	if (m_state != kDestroyed)
		m_state = kDestroying;
	// The task goes first, so that no frame can run Update on a session that is being taken apart.
	m_task.Remove();
	m_call.reset();
	m_state = kDestroyed;
}

// kDestroyed is final: a later change of state is ignored.
void CSession::SetState(int state)
{
	if (m_state != kDestroyed)
		m_state = state;
}

// Begins the chain that Update carries on. A host advertises first (kCreating) and joins its own
// session once PollCreate has the answer; any other session joins at once. Without a client or a
// sign-in nothing is sent and the state stays as it was.
void CSession::Start()
{
	const COnlineClient* client = m_services.signIn.Client();
	if (client == nullptr || !m_services.signIn.IsSignedIn())
		return;
	if ((m_flags & kHosting) == 0)
	{
		Join();
		return;
	}
	// The record must be complete, port included, before the request copies it below.
	m_update.FillMatchRecord(m_record, false);
	// The game's own server: the address it is reached at and its port.
	if (m_services.gameNet != nullptr && m_services.gameNet->GetServer() != nullptr)
		m_record.hostPort = m_services.gameNet->GetServer()->GetLocalAddress().port;
	SRequest request;
	request.op = Op::Advertise;
	request.ticket = m_services.signIn.GetTicket();
	request.record = m_record;
	m_call = std::make_unique<COnlineCall>(*client, request);
	SetState(kCreating);
}

void CSession::Join()
{
	const COnlineClient* client = m_services.signIn.Client();
	if (client == nullptr)
		return;
	SRequest request;
	request.op = Op::JoinSession;
	request.ticket = m_services.signIn.GetTicket();
	request.session = m_session;
	// For a found session this is the key its search result carried, for a host the one
	// FillMatchRecord made.
	request.query.privateKey = m_record.privateKey;
	m_call = std::make_unique<COnlineCall>(*client, request);
	SetState(kJoining);
}

// Waits for the answer to the advertisement, then joins with the session number it brought. A
// refusal ends in kFailed, which Update clears away without running the script for a lost session.
void CSession::PollCreate()
{
	if (m_call == nullptr)
	{
		SetState(kFailed);
		return;
	}
	if (m_call->Poll() == COnlineCall::EStatus::Pending)
		return;
	const std::optional<SResponse> created = Finished(*m_call, "the advertisement was refused");
	m_call.reset();
	if (!created)
	{
		SetState(kFailed);
		return;
	}
	m_session = created->session;
	m_key = created->key;
	// The refresh interval counts from the accepted advertisement, not from the moment it was
	// sent.
	if (m_services.now != nullptr)
		m_advertisedAt = m_services.now();
	// This machine's server answers the quality probes of other players with the session it hosts.
	if (m_services.quality != nullptr)
		m_services.quality->AnswerProbesWith(m_session);
	Join();
}

// Ends the join for hosts and members alike. A refusal gives kLost, and Update then notifies the
// scripts if the session is current and not passive.
void CSession::PollJoin()
{
	if (m_call == nullptr)
	{
		SetState(kLost);
		return;
	}
	if (m_call->Poll() == COnlineCall::EStatus::Pending)
		return;
	const std::optional<SResponse> joined = Finished(*m_call, "the join was refused");
	m_call.reset();
	if (!joined)
	{
		SetState(kLost);
		return;
	}
	// From here on Refresh may renew a hosted session, and LeaveCurrent goes through the full
	// leaving steps instead of just removing it.
	m_member = true;
	m_key = joined->key;
	m_hostUser = (m_flags & kHosting) != 0 ? m_services.signIn.GetUserId() : joined->userId;
	m_list.NoteJoined(m_session);
	// The host's record as the service has it now (the joining side's copy came with the search).
	if ((m_flags & kHosting) == 0)
		m_record = joined->record;
	SetState(kJoined);
}

// On a server a session that is not passive stays in kJoined, and this returns each frame, until a
// session command sets kPlaying. Elsewhere the game client is connected to the host.
void CSession::FinishJoined()
{
	GameNet::CCommonGameNetManager* gameNet = m_services.gameNet;
	if (gameNet != nullptr && gameNet->OnServer())
	{
		if (m_passive)
			SetState(kPlaying);
		return;
	}
	// The state moves on before the connection is tried, so the next frame does not try it again,
	// even when no client could be made.
	SetState(kPlaying);
	if (m_passive || gameNet == nullptr)
		return;
	gameNet->SetServerMode(false);
	// A client already in slot 0 is reused; one is created only when the slot is empty.
	if (gameNet->GetClient(0) == nullptr && gameNet->CreateClient(false, false, 0) == nullptr)
	{
		SessionError("joining the host's game", "no client could be made");
		return;
	}
	gameNet->JoinServer(Host::Ipv4Address(m_record.hostAddress, m_record.hostPort), 0);
}

// Sends the host's record again: mode 0 as open, mode 1 as full. Mode 2 sends nothing and only
// clears away a finished call. The call belongs to the list, so one update is under way at a time
// for all sessions, and a request that finds a call there is not queued.
void CSession::Advertise(int mode)
{
	std::unique_ptr<COnlineCall>& call = m_list.AdvertiseCall();
	if (call != nullptr)
	{
		if (call->Poll() != COnlineCall::EStatus::Pending)
			call.reset();
		return;
	}
	// A session number of 0 means the service has not created the session yet, so there is nothing
	// to update.
	if (mode == 2 || m_session == 0)
		return;
	const COnlineClient* client = m_services.signIn.Client();
	if (client == nullptr || !m_update.FillMatchRecord(m_record, mode == 1))
		return;
	SRequest request;
	request.op = Op::UpdateSession;
	request.ticket = m_services.signIn.GetTicket();
	request.session = m_session;
	request.record = m_record;
	call = std::make_unique<COnlineCall>(*client, request);
	// Kept so that Refresh repeats the record with the same fullness.
	m_advertisedFull = mode == 1;
	if (m_services.now != nullptr)
		m_advertisedAt = m_services.now();
}

// Renews the advertisement of a hosted session once kRefreshMs have passed. Without a clock there
// is no renewal.
void CSession::Refresh()
{
	if ((m_flags & kHosting) == 0 || !m_member || m_services.now == nullptr ||
	    (m_state != kJoined && m_state != kPlaying && m_state != kStarting && m_state != kStarted))
		return;
	if (m_services.now() - m_advertisedAt < kRefreshMs)
		return;
	// While another advertisement is under way nothing is sent: the next frame tries again.
	Advertise(m_advertisedFull ? 1 : 0);
}

// Called in a loop by LeaveCurrent and per frame by Update. A delete that failed also counts as
// left: the result is not read, so leaving cannot get stuck on a refusal.
void CSession::LeaveStep()
{
	if (m_call != nullptr && m_call->Poll() == COnlineCall::EStatus::Pending)
		return;
	m_call.reset();
	m_member = false;
	SetState(kIdle);
}

// One step of the state machine per frame. The branch for lost and failed sessions returns early
// because the session is destroyed in it; the others go on to the advertisement upkeep at the end.
void CSession::Update()
{
	switch (m_state)
	{
	case kJoining:
		PollJoin();
		break;
	case kLost:
	case kFailed:
	{
		// A session that is no longer current (another was chosen since) only leaves the list.
		if (m_list.GetCurrent() != this)
		{
			// This destroys the session, so the return must follow directly.
			m_list.Remove(this);
			return;
		}
		const bool notify = m_state == kLost && !m_passive;
		// Fetched together with the notify flag before leaving, since neither can be read through
		// this session afterwards.
		GameNet::IScriptRunner& scripts = m_services.scripts;
		// Leaving destroys this session: nothing of it is touched after.
		m_list.LeaveCurrent();
		if (notify)
			scripts.Spawn(0xd6f4da59, nullptr);
		return;
	}
	case kCreating:
		PollCreate();
		break;
	case kJoined:
		FinishJoined();
		break;
	case kStarting:
		// No arbitration on this service: started at once.
		SetState(kStarted);
		break;
	case kLeaving:
		LeaveStep();
		break;
	default:
		break;
	}
	Refresh();
	// Polls the shared call and frees it when done, so that a later update can be sent.
	Advertise(2);
}

bool CSession::StartGame()
{
	SetState(kStarting);
	return true;
}

// Offers the free slot again. If another update is still under way, this one is not sent.
bool CSession::PlayerLeft()
{
	if ((m_flags & kHosting) != 0)
		Advertise(0);
	return false;
}

// ---- The session list

CSessionList::~CSessionList()
{
	// A hosted session still advertised ends on the service with its host's sign-out (the network's stop), or, when
	// that never comes (a crash), once its host has been silent for the service's bound; the sessions' calls end
	// within the client's time-out as they are destroyed.
	m_sessions.clear();
}

// The list owns the session through a pointer, so the address returned stays valid while others
// are added, until this session is removed.
CSession* CSessionList::Append()
{
	m_sessions.push_back(std::make_unique<CSession>(*this, m_services, m_nextId++));
	return m_sessions.back().get();
}

CSession* CSessionList::CreateHost()
{
	CSession* session = Append();
	session->SetPassive(false);
	SetCurrent(session->GetId());
	// The flags are read again after SetCurrent, which keeps kCurrent in them. Clearing kTemporary
	// protects the session from PurgeTemporary.
	session->SetFlags(static_cast<uint8_t>((session->GetFlags() & ~CSession::kTemporary) | CSession::kHosting));
	SMatchRecord& record = session->Record();
	// The address the game's server is reached at (the loopback when every player reaches the service there).
	record.hostAddress = m_services.signIn.GetCommonAddress();
	record.players = 1;
	record.openSlots = 1;
	return session;
}

// The session is neither made current nor given a frame task. JoinChosen does both when the player
// picks it.
CSession* CSessionList::CreateFromResult(const SFoundSession& result, uint8_t arbitrated)
{
	CSession* session = Append();
	session->arbitrated = arbitrated;
	session->Record() = result.record;
	// The session's key comes with the join, once the service admits this player.
	session->SetServiceSession(result.session, {});
	return session;
}

// A passive session reaches kPlaying without making a game client, and losing it runs no script.
CSession* CSessionList::CreatePassive()
{
	CSession* session = Append();
	session->SetPassive(true);
	SetCurrent(session->GetId());
	session->SetFlags(static_cast<uint8_t>(session->GetFlags() & ~CSession::kTemporary));
	return session;
}

CSession* CSessionList::FindById(uint32_t id) const
{
	for (const auto& session : m_sessions)
		if (session->GetId() == id)
			return session.get();
	return nullptr;
}

CSession* CSessionList::GetCurrent() const
{
	for (const auto& session : m_sessions)
		if ((session->GetFlags() & CSession::kCurrent) != 0)
			return session.get();
	return nullptr;
}

// Takes the flag from the old holder first, so at most one session is current. An id that is not
// in the list leaves none.
void CSessionList::SetCurrent(uint32_t id)
{
	if (CSession* current = GetCurrent())
		current->SetFlags(static_cast<uint8_t>(current->GetFlags() & ~CSession::kCurrent));
	if (CSession* session = FindById(id))
		session->SetFlags(static_cast<uint8_t>(session->GetFlags() | CSession::kCurrent));
}

// Erasing destroys the session, so pointers and references to it are dead afterwards. A pointer
// that is not in the list is ignored.
void CSessionList::Remove(CSession* session)
{
	const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
	                                [session](const auto& entry) { return entry.get() == session; });
	if (found != m_sessions.end())
		m_sessions.erase(found);
}

// A non-zero keep count holds a temporary session in the list.
void CSessionList::PurgeTemporary()
{
	std::erase_if(m_sessions, [](const auto& session)
	              { return (session->GetFlags() & CSession::kTemporary) != 0 && session->keep == 0; });
}

// Blocks until the session has been left, then destroys it. A session that never joined, or that
// failed, has nothing to end on the service and is only removed.
bool CSessionList::LeaveCurrent()
{
	CSession* session = GetCurrent();
	if (session == nullptr)
		return true;
	const COnlineClient* client = m_services.signIn.Client();
	if (session->m_member && client != nullptr && session->GetState() != CSession::kFailed)
	{
		// What this side sent last (its leaving the game, say) reaches the other members before the session ends.
		if (m_services.beforeLeave)
			m_services.beforeLeave();
		session->SetState(CSession::kLeaving);
		// The host ends its advertisement; a member only leaves.
		if ((session->GetFlags() & CSession::kHosting) != 0)
		{
			SRequest request;
			request.op = Op::DeleteSession;
			request.ticket = m_services.signIn.GetTicket();
			request.session = session->GetServiceSession();
			session->m_call = std::make_unique<COnlineCall>(*client, request);
		}
		else
			session->m_call.reset();
		// Waits for the delete, which ends within the client's time-out.
		while (session->GetState() != CSession::kIdle)
		{
			if (session->m_call != nullptr)
				session->m_call->Wait();
			// With no call to wait for, as for a plain member, the first step already reaches
			// kIdle and the loop ends after one pass.
			session->LeaveStep();
		}
	}
	Remove(session);
	return true;
}

// Makes a listed session the current one and starts its join. The previous current session only
// loses its flag here; it is not left.
bool CSessionList::JoinChosen(uint32_t id)
{
	CSession* session = FindById(id);
	if (session == nullptr)
		return false;
	SetCurrent(id);
	session->SetFlags(static_cast<uint8_t>(session->GetFlags() & ~CSession::kTemporary));
	// The session may have been chosen before, so its task is added only when it is not already in
	// a list.
	if (m_services.tasks != nullptr && !session->FrameTask().InList())
		m_services.tasks->AddTask(session->FrameTask());
	session->Start();
	return true;
}

bool CSessionList::Command(uint32_t command, Script::CStruct*, Script::CScript*)
{
	switch (command)
	{
	case "post_game"_crc:
		// Posting again while a session is current creates nothing and still reports true.
		if (GetCurrent() == nullptr)
		{
			CSession* session = CreateHost();
			if (m_services.tasks != nullptr)
				m_services.tasks->AddTask(session->FrameTask());
			session->Start();
		}
		return true;
	case "has_active_session"_crc:
	case 0x8a0986e1:
		return GetCurrent() != nullptr;
	case 0x2053a36d:
		return LeaveCurrent();
	case 0xd854c648:
		LeaveCurrent();
		if (GetCurrent() != nullptr)
			LeaveCurrent();
		return true;
	case 0xddffb7f3:
		// This is the step that takes a host from kJoined to kPlaying.
		if (CSession* current = GetCurrent())
			current->SetState(CSession::kPlaying);
		return false;
	case 0xea271702:
	{
		CSession* session = CreatePassive();
		if (m_services.tasks != nullptr)
			m_services.tasks->AddTask(session->FrameTask());
		session->Start();
		return false;
	}
	default:
		return false;
	}
}

// ---- Matchmaking

CMatch::CMatch(SOnlineSessionServices& services, CSessionList& sessions, uint32_t (*now)())
    : m_services(services), m_sessions(sessions), m_now(now), m_task(&CMatch::Update, *this)
{
}

CMatch::~CMatch()
{
	m_task.Remove();
	m_sessions.PurgeTemporary();
	ListClosed();
}

bool CMatch::Init()
{
	m_lastRefresh = 0;
	m_autoJoin = true;
	return true;
}

void CMatch::Shutdown()
{
	m_task.Remove();
	m_sessions.PurgeTemporary();
}

// The callers purge the temporary sessions first, so the purged ids no longer resolve when these
// scripts run.
void CMatch::ListClosed()
{
	Script::CStruct closed;
	closed.AddChecksum(0, 0xe5bfc29e);
	m_services.scripts.Run(0x152aad5d, &closed);
	m_services.scripts.Run(0x79ee1731, &closed);
}

bool CMatch::Command(uint32_t command, Script::CStruct* params, Script::CScript* script)
{
	switch (command)
	{
	case 0x77b86025:
		m_autoJoin = params != nullptr && params->ContainsFlag(0x147adfdc);
		return true;
	case "get_gamertag"_crc:
	{
		const std::string& name = m_services.signIn.GetUserName();
		if (name.empty() || script == nullptr)
			return false;
		const std::u16string wide(name.begin(), name.end());
		script->GetParams()->AddLocalString("name"_crc, wide.c_str());
		return true;
	}
	case 0xa1ce8201:
	case "isranked"_crc:
		return false;
	case "set_search_params"_crc:
		// Starts from an empty structure, so no criterion of an earlier search carries over.
		m_criteria = std::make_unique<Script::CStruct>();
		if (params != nullptr)
			m_criteria->AppendStructure(params);
		return true;
	case 0xaaaab966:
		return true;
	case "start_server_list"_crc:
		m_callback = Script::Lib::ReadChecksum(params, "callback"_crc, 0);
		m_endScript = Script::Lib::ReadChecksum(params, "callback_complete"_crc, 0);
		return StartSearch();
	case "stop_server_list"_crc:
		StopSearch();
		return true;
	case "free_server_list"_crc:
		m_sessions.PurgeTemporary();
		ListClosed();
		return true;
	case "refresh_server_list"_crc:
	{
		const uint32_t now = m_now();
		// Refuses a refresh within 5 s of the last one unless it is forced. Init sets the last
		// time to 0, so a clock reading of 3000 is refused and 5000 passes.
		if ((params == nullptr || !params->ContainsFlag("force_refresh"_crc)) && now - m_lastRefresh < 5000)
			return false;
		m_lastRefresh = now;
		StopSearch();
		m_sessions.PurgeTemporary();
		ListClosed();
		StartSearch();
		return true;
	}
	case "cancel_join_server"_crc:
		return CancelJoin();
	case "choose_server"_crc:
		// An id that has been purged since finds nothing, and the command then reports true
		// without joining.
		if (CSession* session =
		        m_sessions.FindById(static_cast<uint32_t>(Script::Lib::ReadInteger(params, "id"_crc, 0))))
			return TryJoin(*session);
		return true;
	case "in_lobby"_crc:
		return false;
	default:
		return true;
	}
}

// Sends the query and leaves the rest to Update. True is returned even when no one is signed in
// and no search begins. Assigning the call drops that of an earlier search.
bool CMatch::StartSearch()
{
	const COnlineClient* client = m_services.signIn.Client();
	if (client == nullptr || !m_services.signIn.IsSignedIn())
		return true;
	SRequest request;
	request.op = Op::FindSessions;
	request.ticket = m_services.signIn.GetTicket();
	request.query = BuildQuery(m_criteria.get());
	m_call = std::make_unique<COnlineCall>(*client, request);
	m_state = kSearching;
	if (m_services.tasks != nullptr && !m_task.InList())
		m_services.tasks->AddTask(m_task);
	return true;
}

void CMatch::ResultsEnd(int count)
{
	Script::CStruct params;
	params.AddInteger("xboxlive_num_results"_crc, count);
	m_services.scripts.Run("xboxlive_menu_optimatch_results_end"_crc, &params);
}

void CMatch::PollSearch()
{
	if (m_call == nullptr || m_call->Poll() == COnlineCall::EStatus::Pending)
		return;
	const std::optional<SResponse> found = Finished(*m_call, "the search failed");
	m_call.reset();
	if (!found)
	{
		// A failed search is shown to the scripts as one with no results.
		ResultsEnd(0);
		m_state = kIdle;
		return;
	}
	// At most 25 results come in one answer (the protocol's reader refuses more).
	for (const SFoundSession& result : found->sessions)
	{
		CSession* session = m_sessions.CreateFromResult(result, 0);
		session->UpdateObject().WriteCriteria(result.record, session->Properties());
		session->numPlayers = static_cast<uint8_t>(result.record.players);
		// Each count is cut to a byte before the sum, so it is at most 510 and fits. A full game
		// gives 2 + 0 = 2 with 2 players, which TryJoin turns down.
		session->maxPlayers = static_cast<uint16_t>(static_cast<uint8_t>(result.record.players) +
		                                            static_cast<uint8_t>(result.record.openSlots));
		session->hostName.assign(result.record.hostName.begin(), result.record.hostName.end());
	}
	// Probes left from an earlier list would keep Measure from starting its own, as it does not
	// begin while any are running.
	if (!m_autoJoin && m_services.quality != nullptr)
		m_services.quality->StopProbes();
	m_state = m_autoJoin ? kJoining : kMeasuring;
}

// Runs each frame in kMeasuring: the first pass starts the probes, later ones wait, the last posts
// the list. Without a quality listener or without sessions the list is posted at once.
void CMatch::Measure()
{
	QOSListener* quality = m_services.quality;
	// The first pass probes every session's host (at most 50), each slot at -2 until its host answers.
	if (quality != nullptr && !m_measuring && m_sessions.Count() != 0 && !quality->ProbesRunning())
	{
		m_probeStart = m_now();
		m_measuring = true;
		size_t index = 0;
		for (const auto& session : m_sessions.Sessions())
		{
			if (index == CSessionList::kMaxMeasured)
				break;
			float& slot = m_sessions.LatencySlot(index++);
			slot = -2.0f;
			// The session and the probe share one slot of the list: what the probe measures is
			// what PostServerEntry shows as bars.
			session->latency = &slot;
			quality->AddProbe(session->Record().hostAddress, session->Record().hostPort, session->GetServiceSession(),
			                  session->GetKey(), &slot);
		}
		quality->StartProbes();
		return;
	}
	// The answers have 2 s; then the list is posted with what they measured.
	if (m_measuring && m_now() - m_probeStart <= kMeasureMs)
		return;
	// Cleared so that the next search gets a first pass of its own.
	m_measuring = false;
	if (quality != nullptr)
		quality->StopProbes();
	for (const auto& session : m_sessions.Sessions())
		session->UpdateObject().PostServerEntry(*session, "xboxlive_menu_optimatch_results_item_add"_crc);
	Script::CStruct params;
	params.AddInteger("xboxlive_num_results"_crc, static_cast<int32_t>(m_sessions.Count()));
	// A search started with a callback ends with the completion script given beside it, any other
	// with the fixed one.
	m_services.scripts.Run(m_callback != 0 ? m_endScript : 0x76779100, &params);
	m_state = kIdle;
}

void CMatch::JoinFirst()
{
	// Set before any attempt, so one search leads to one round of tries whether or not a session
	// takes the player.
	m_state = kIdle;
	if (m_sessions.Count() == 0)
	{
		ResultsEnd(0);
		return;
	}
	std::vector<uint32_t> ids;
	for (const auto& session : m_sessions.Sessions())
		if ((session->GetFlags() & CSession::kTemporary) != 0)
			ids.push_back(session->GetId());
	// A full session is removed by TryJoin: the ids are taken first.
	for (uint32_t id : ids)
		if (CSession* session = m_sessions.FindById(id); session != nullptr && TryJoin(*session))
			break;
}

void CMatch::Update()
{
	switch (m_state)
	{
	case kSearching:
		PollSearch();
		break;
	case kMeasuring:
		Measure();
		break;
	case kJoining:
		JoinFirst();
		break;
	default:
		break;
	}
}

// Does not join by itself: it hands the id to a script and reports true. A full session is refused
// unless the game's join mode overrides that.
bool CMatch::TryJoin(CSession& session)
{
	const bool joinAnyway = m_services.gameNet != nullptr && m_services.gameNet->GetJoinModeValue() != 0;
	if (joinAnyway || session.numPlayers < session.maxPlayers)
	{
		Script::CStruct params;
		params.AddInteger("id"_crc, static_cast<int32_t>(session.GetId()));
		params.AddInteger(0xb7e39b53, session.maxPlayers);
		m_services.scripts.Spawn("net_chosen_join_server"_crc, &params);
		return true;
	}
	if (m_autoJoin)
		m_sessions.Remove(&session);
	else
	{
		Script::CStruct params;
		// The player picked this session by hand, so it stays listed and a script is given the
		// reason.
		params.AddChecksum("reason"_crc, "net_reason_full"_crc);
		params.AddInteger(0xf6694e96, 0);
		m_services.scripts.Spawn(0x92528e98, &params);
	}
	return false;
}

bool CMatch::CancelJoin()
{
	// The session is left first, whatever the join state. The game's own network is torn down only
	// when its join has not reached state 7 or 8.
	m_sessions.LeaveCurrent();
	GameNet::CCommonGameNetManager* gameNet = m_services.gameNet;
	if (gameNet == nullptr || gameNet->GetJoinState() == 7 || gameNet->GetJoinState() == 8)
		return true;
	gameNet->LeaveNetwork();
	gameNet->DropPendingPlayers();
	return true;
}

} // namespace Net
