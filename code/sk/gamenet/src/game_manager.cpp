// The game's network manager: players, joining and leaving, the tasks, and the handler registration.
#include "sk/gamenet/game_manager.h"

#include <algorithm>
#include <cstdio>

#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/text.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/net/net_wire.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/net_script_sink.h"

namespace GameNet
{

using Crc::literals::operator""_crc;

namespace GameManagerDetail
{
namespace
{

constexpr uint32_t kPlayingSong = "playing_song"_crc;
constexpr uint32_t kStateArray = 0x0063c438;
constexpr uint32_t kClosedStates[] = {0x09acd6b9, 0x0c00cade, 0xd01dae5b, 0xe05eea92};
constexpr uint32_t kDropScript = 0x7dd45ac6;
constexpr uint32_t kHostEndScript = 0x2ff9ebfd;
constexpr uint32_t kJoiningText = "net_message_joining"_crc;
constexpr uint32_t kObserverText = 0x8a7e0a70;
constexpr uint32_t kObserverPlayerText = 0xf33706d5;
constexpr uint32_t kJoinedText = 0x640d3c87;
constexpr uint8_t kGameChannel = 8;
constexpr uint32_t kNetLobby = 0x1c471c60;
constexpr int kRecordFlagsSelf = 0x01;
constexpr int kRecordFlagsRecreated = 0x10;
constexpr int kRecordFlagsHostLocal = 0x80;

Net::MsgDesc Desc(uint8_t identifier, const void* data, uint16_t length, int queue, uint8_t channel = 0)
{
	Net::MsgDesc desc;
	desc.identifier = identifier;
	desc.data = data;
	desc.length = length;
	desc.queue = queue;
	desc.channel = channel;
	return desc;
}

} // namespace
} // namespace GameManagerDetail

using namespace GameManagerDetail;

Manager::Manager(const SGameNetServices& services, IGameNetGame& game) : CCommonGameNetManager(services), m_game(game)
{
	m_mainTask = std::make_unique<Tsk::Task<Manager>>(&Manager::RunMain, *this, -2000);
	m_launchTask = std::make_unique<Tsk::Task<Manager>>(&Manager::RunLaunchTimer, *this, 0);
	m_pumpTask = std::make_unique<Tsk::Task<Manager>>(&Manager::RunPump, *this, 0);
}

Manager::~Manager()
{
	m_mainTask.reset();
	m_launchTask.reset();
	m_pumpTask.reset();
	m_requests.clear();
	m_current.Clear();
	m_newPlayers.clear();
}

template <Manager::Handler Operation> int Manager::Call(Net::MsgRecord& record)
{
	return (static_cast<Manager*>(record.data)->*Operation)(record);
}

void Manager::Refuse(Net::MsgRecord& record, const char* why)
{
	++m_refused;
	if (record.app != nullptr)
		record.app->CountDropped();
	if (!m_refusalSaid)
	{
		m_refusalSaid = true;
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "network: message %u refused (%s)",
		          static_cast<unsigned>(record.identifier), why);
	}
}

void Manager::RefuseNoPlayer(Net::MsgRecord& record)
{
	// A player that leaves says so (11) on a reliable queue, which may overtake the plain messages it sent just
	// before (its running state, say): those arrive after its player is gone and its connection closes. They are
	// dropped and counted too, but without the warning a stranger's would give.
	if (record.conn != nullptr && (record.conn->GetState() & Net::kConnClosing) != 0)
	{
		++m_refused;
		if (record.app != nullptr)
			record.app->CountDropped();
		return;
	}
	Refuse(record, "the sender is no player of the session");
}

// Server handlers take messages only from a connection that carries a player of the session.
bool Manager::FromPlayer(Net::MsgRecord& record)
{
	if (record.conn != nullptr && FindPlayerByConnection(record.conn) != nullptr)
		return true;
	RefuseNoPlayer(record);
	return false;
}

int Manager::GetOptionIndex() const
{
	uint32_t level = 0;
	GetPreferences().GetPreferenceChecksum(&level, "skill_level"_crc, Prefs::kChecksumMember);
	for (int n = 1; n <= 5; ++n)
	{
		char text[8];
		std::snprintf(text, sizeof text, "num_%d", n);
		if (level == Crc::GenerateChecksumValue(text))
			return n - 1;
	}
	return 2;
}

bool Manager::FromMatchPlayer(Net::MsgRecord& record)
{
	const CCommonPlayerInfo* player = record.conn != nullptr ? FindPlayerByConnection(record.conn) : nullptr;
	if (player == nullptr)
	{
		RefuseNoPlayer(record);
		return false;
	}
	if (player->IsObserver() && !player->IsObserverAsPlayer())
	{
		Refuse(record, "an observer owns no player of the match");
		return false;
	}
	return true;
}

uint32_t Manager::SyncedTime() const { return GetNetManager().GetNetworkTime(); }

void Manager::SendToServer(const Net::MsgDesc& desc)
{
	if (Net::App* client = GetClient(0))
		client->SendToFirst(desc);
}

void Manager::SendToPlayer(const CCommonPlayerInfo& player, const Net::MsgDesc& desc)
{
	Net::App* server = GetServer();
	if (server != nullptr && !server->IsDeleting() && player.GetConnection() != nullptr)
		server->Send(static_cast<uint8_t>(player.GetConnection()->GetHandle()), desc);
}

// ---- Registration

void Manager::RegisterClientHandlers(Net::App& app, bool primary)
{
	CCommonGameNetManager::RegisterClientHandlers(app, primary);
	ResetInstrumentSelections();
	ResetDifficultySelections();
	ResetLobbyReady();
	ResetHubStates();
	void* self = this;
	app.AddHandler(kMsgLevelLoaded, &Call<&Manager::OnLevelLoaded>, 2, self, 128);
	app.AddHandler(kMsgGameStart, &Call<&Manager::OnGameStart>, 0, self, 128);
	for (uint8_t id : {kMsgNoteHit, kMsgStarMiss, kMsgNoteMiss, kMsgHoldRelease, kMsgStarPower, kMsgBattleIcon})
		app.AddHandler(id, &Call<&Manager::OnOpponentGameplay>, 0, self, 128);
	for (uint8_t id :
	     {kMsgLobbySetup, kMsgPlayerState, kMsgDoubleRequest, kMsgDoubleRequestMet, kMsgBattleGem, kMsgSelect135,
	      kMsgSelect155, kMsgSelect156, kMsgFlags136, kMsgWhammyAttack, kMsgLayout, kMsgValue159, kMsgFailSong,
	      kMsgSongResult, kMsgHubStateReply, kMsgLobbySelection, kMsgPlayer148, kMsgEndSong})
		app.AddHandler(id, &Call<&Manager::OnScriptMessage>, 0, self, 128);
	app.AddHandler(kMsgLaunchTime, &Call<&Manager::OnLaunchTime>, 0, self, 128);
	app.AddHandler(kMsgReadyReply, &Call<&Manager::OnReadyReply>, 0, self, 128);
	app.AddHandler(kMsgDifficultyReply, &Call<&Manager::OnDifficultyReply>, 0, self, 128);
	app.AddHandler(kMsgInstrumentReply, &Call<&Manager::OnInstrumentReply>, 0, self, 128);
	app.AddHandler(kMsgSongChoiceReply, &Call<&Manager::OnSongChoiceReply>, 0, self, 128);
	app.AddHandler(kMsgStructure, &Call<&Manager::OnStructure>, 0, self, 128);
	if (primary)
		for (uint8_t id : {Script::kRunScriptMessage, Script::kSpawnScriptMessage})
			app.AddHandler(id, &Call<&Manager::OnScriptReceived>, 0, self, 128);
}

void Manager::RegisterServerHandlers()
{
	CCommonGameNetManager::RegisterServerHandlers();
	ResetInstrumentSelections();
	ResetDifficultySelections();
	ResetLobbyReady();
	Net::App* server = GetServer();
	if (server == nullptr)
		return;
	server->SetServerInfoSource([this](Net::Conn& conn, uint8_t(&info)[Net::App::kServerInfoSize])
	                            { FillServerInfo(conn, info); });
	void* self = this;
	server->AddHandler(kMsgLevelLoadedAck, &Call<&Manager::OnLevelLoadedAck>, 0, self, 128);
	server->AddHandler(kMsgPlayersPresent, &Call<&Manager::OnPlayersPresent>, 0, self, 128);
	server->AddHandler(kMsgReady, &Call<&Manager::OnReady>, 0, self, 128);
	server->AddHandler(kMsgDifficulty, &Call<&Manager::OnDifficulty>, 0, self, 128);
	server->AddHandler(kMsgInstrument, &Call<&Manager::OnInstrument>, 0, self, 128);
	server->AddHandler(kMsgSongChoice, &Call<&Manager::OnSongChoice>, 0, self, 128);
	server->AddHandler(kMsgHubState, &Call<&Manager::OnHubState>, 0, self, 128);
	server->AddHandler(kMsgLaunchRequest, &Call<&Manager::OnLaunchRequest>, 0, self, 128);
	for (uint8_t id : {kMsgPlayerState, kMsgNoteHit, kMsgNoteMiss, kMsgHoldRelease, kMsgStarMiss, kMsgStarPower,
	                   kMsgBattleIcon, kMsgSelect155, kMsgSelect156, kMsgBattleGem, kMsgSelect135, kMsgFlags136,
	                   kMsgWhammyAttack, kMsgLayout, kMsgValue159, kMsgSongResult, kMsgPlayer148, kMsgLobbySelection})
		server->AddHandler(id, &Call<&Manager::OnRelay>, 0, self, 128);
	server->AddHandler(kMsgDoubleRequest, &Call<&Manager::OnDoubleRequest>, 0, self, 128);
	server->AddHandler(kMsgFailSong, &Call<&Manager::OnFailSong>, 0, self, 128);
	server->AddHandler(kMsgStructure, &Call<&Manager::OnStructureServer>, 0, self, 128);
	for (uint8_t id : {Script::kRunScriptMessage, Script::kSpawnScriptMessage})
		server->AddHandler(id, &Call<&Manager::OnScriptRelay>, 0, self, 128);
}

// ---- Players

int Manager::GetNumPendingPlayers(int) const
{
	return static_cast<int>(std::count_if(m_newPlayers.begin(), m_newPlayers.end(),
	                                      [](const auto& r) {
		                                      return (r->flags & (kNewObserverAsPlayer | kNewRecreated)) != 0 ||
		                                             (r->flags & kNewObserver) == 0;
	                                      }));
}

int Manager::GetNumPendingObservers() const
{
	return static_cast<int>(std::count_if(
	    m_newPlayers.begin(), m_newPlayers.end(),
	    [](const auto& r) { return (r->flags & kNewObserver) != 0 && (r->flags & kNewObserverAsPlayer) == 0; }));
}

bool Manager::IsPlayerIndexTaken(int index) const
{
	return std::any_of(m_newPlayers.begin(), m_newPlayers.end(),
	                   [index](const auto& r) {
		                   return r->index == index &&
		                          ((r->flags & kNewObserver) == 0 || (r->flags & kNewObserverAsPlayer) != 0);
	                   });
}

void Manager::SetGameMode(uint32_t mode, int value)
{
	CCommonGameNetManager::SetGameMode(mode, value);
	if (mode == kNetLobby)
		m_game.SetModuleGameMode(mode);
}

uint64_t Manager::GetOpponentUserId() const
{
	for (const auto& player : Players())
	{
		if (!player->IsLocalPlayer())
			return static_cast<const PlayerInfo&>(*player).userId;
	}
	return 0;
}

int Manager::CountPlayerObjects() const
{
	return static_cast<int>(
	    std::count_if(Players().begin(), Players().end(), [](const auto& player) { return player->HasObject(); }));
}

NewPlayerInfo& Manager::AddPendingPlayer(const NewPlayerInfo& record, int)
{
	// A record of the same index is the same participant announced again; on the server only when it came over the
	// same connection too: an observer takes no index, so a player joining while an observer waits may get the
	// observer's, and must not be lost.
	for (const auto& listed : m_newPlayers)
	{
		if (listed->index == record.index && listed->conn == record.conn &&
		    !((listed->flags & kNewObserver) != 0 && (record.flags & kNewRecreated) != 0))
			return *listed;
	}
	m_newPlayers.push_back(std::make_unique<NewPlayerInfo>(record));
	if (OnServer() && (record.flags & kNewLocal) == 0)
	{
		if ((record.flags & kNewObserver) == 0)
			ShowNetMessage(false, kJoiningText, record.name.c_str(), nullptr, 0, false, 2000, 0);
		else
			ShowNetMessage(true, (record.flags & kNewObserverAsPlayer) ? kObserverPlayerText : kObserverText,
			               record.name.c_str(), nullptr, 0, false, 2000, 0);
	}
	return *m_newPlayers.back();
}

bool Manager::JoinsClosed() const
{
	if (Script::GetInteger(kPlayingSong) != 0)
		return true;
	const Script::CArray* states = Script::GetArray(kStateArray);
	if (states == nullptr || states->GetSize() == 0 || states->GetType() != Script::ESymbolType::Name)
		return false;
	const uint32_t first = states->GetChecksum(0).GetValue();
	return std::find(std::begin(kClosedStates), std::end(kClosedStates), first) != std::end(kClosedStates);
}

// The common manager has checked the request (3); the game's own request (81) follows the server's reply (80) and
// lists the joining participant. The host's own join (through its loopback) is never refused.
void Manager::AcceptJoin(Net::Conn& conn, const SJoinRequest& request)
{
	if (!conn.IsRemote())
		return;
	// The player count holds the players made so far and the new-player records that wait to be made (the host's own
	// among them, on a host slow to run its main task). An admitted join holds no place until it asks to join (the
	// game's join request, checked against the places again), so a connection that never asks keeps no one out; of
	// two joins at once for the last place the second to ask is refused then. A repeated request of a connection that
	// waits already is the same join.
	const bool waiting = std::any_of(m_newPlayers.begin(), m_newPlayers.end(),
	                                 [&conn](const auto& pending) { return pending->conn == &conn; }) ||
	                     IsAdmitted(conn);
	const bool full = !request.observer && !waiting && GetNumPlayers() >= GetMaxPlayers();
	if (full || JoinsClosed())
	{
		QueueRefusal(conn, kRefuseFull);
		if (Net::App* server = GetServer())
			server->SendNow(false);
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
		          full ? "network: a join to a full match was refused" : "network: a join during a song was refused");
		return;
	}
	if (!waiting)
		m_admitted.push_back(SAdmitted{&conn, Now() + kAdmitWindowMs});
	// The transport replies (80) only to a connection's first request; a repeated one (with the password asked for,
	// or once joins open) that passed gets its reply here, or the game's join request would never follow. A repeat on
	// a connection not yet confirmed (the first went, and the host dropped that connection while the player answered)
	// is a first request to the transport, which replies.
	if (request.repeat && !(conn.GetCreationFlags() & Net::kConnUnconfirmed))
	{
		uint8_t info[kServerInfoReplySize];
		FillServerInfo(conn, info);
		conn.Queue(Desc(kMsgJoinAccepted, info, kServerInfoReplySize, Net::kQueueImportant));
	}
}

bool Manager::HoldsConnection(const Net::Conn& conn) const
{
	return CCommonGameNetManager::HoldsConnection(conn) ||
	       std::any_of(m_newPlayers.begin(), m_newPlayers.end(),
	                   [&conn](const auto& pending) { return pending->conn == &conn; });
}

bool Manager::AdmitsAtCaps(const SJoinRequest& request) const
{
	return (request.observer || GetNumPlayers() < GetMaxPlayers()) && !JoinsClosed();
}

bool Manager::IsAdmitted(const Net::Conn& conn) const
{
	return std::any_of(m_admitted.begin(), m_admitted.end(),
	                   [&conn](const SAdmitted& admitted) { return admitted.conn == &conn; });
}

bool Manager::WaitsToJoin(const Net::Conn& conn) const
{
	const uint32_t now = Now();
	return std::any_of(m_admitted.begin(), m_admitted.end(),
	                   [&conn, now](const SAdmitted& admitted)
	                   { return admitted.conn == &conn && static_cast<int32_t>(now - admitted.until) < 0; });
}

void Manager::ForgetAdmitted(const Net::Conn* conn)
{
	m_admitted.erase(std::remove_if(m_admitted.begin(), m_admitted.end(),
	                                [conn](const SAdmitted& admitted) { return admitted.conn == conn; }),
	                 m_admitted.end());
}

void Manager::SendPlayerRecord(const CCommonPlayerInfo& to, const PlayerInfo& about, uint32_t flags, uint32_t priority,
                               bool byObject)
{
	uint8_t bytes[kNewPlayerInfoSize] = {};
	Net::PutU32LE(bytes, 0, flags);
	bytes[4] = static_cast<uint8_t>(byObject ? about.GetObjectId() : about.GetIndex());
	const std::u16string& name = about.GetName();
	for (size_t i = 0; i < name.size() && i < kPlayerNameLength; ++i)
	{
		bytes[6 + 2 * i] = static_cast<uint8_t>(name[i]);
		bytes[7 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
	}
	Net::PutU32LE(bytes, 48, static_cast<uint32_t>(about.userId));
	Net::PutU32LE(bytes, 52, static_cast<uint32_t>(about.userId >> 32));
	Net::MsgDesc desc = Desc(kMsgNewPlayerInfo, bytes, kNewPlayerInfoSize, Net::kQueueSequenced, kGameChannel);
	desc.priority = priority;
	desc.compression = Net::kCompressLzss;
	SendToPlayer(to, desc);
}

void Manager::ServerUpdate()
{
	while (!m_newPlayers.empty())
	{
		std::unique_ptr<NewPlayerInfo> record = std::move(m_newPlayers.front());
		m_newPlayers.erase(m_newPlayers.begin());
		if (record->conn != nullptr && record->conn->IsDead())
			continue;
		auto created = std::make_unique<PlayerInfo>(record->flags &
		                                            (kNewLocal | kNewObserver | kNewObserverAsPlayer | kNewFlag11));
		created->SetConnection(record->conn);
		created->SetName(record->name);
		created->SetTeam(record->team);
		created->userId = record->userId;
		created->SetIndex(static_cast<uint32_t>(record->index));
		const bool joinsLocally = (record->flags & kNewLocal) != 0;
		if (joinsLocally && record->conn != nullptr)
		{
			// The host's own connection is known by its player's online user id from here on.
			uint8_t address[8];
			Net::PutU32LE(address, 0, static_cast<uint32_t>(record->userId));
			Net::PutU32LE(address, 4, static_cast<uint32_t>(record->userId >> 32));
			record->conn->SetSessionAddress(address);
		}
		else if (IOnlineGameSession* session = GetOnlineSession(); session != nullptr && !joinsLocally)
			session->PlayerJoined(record->userId, (record->flags & kNewFlag11) != 0);
		PlayerInfo& player = static_cast<PlayerInfo&>(AddPlayer(std::move(created)));
		const bool local = player.IsLocalPlayer();
		const int number = local && InNetGame() ? 0 : CountPlayerObjects();
		player.SetObject(m_game.CreatePlayerObject(local, record->index, number));
		const uint32_t observerBits = player.GetFlags() & (kPlayerObserver | kPlayerObserverAsPlayer);
		if (!local)
		{
			const Net::MsgDesc drop = Desc(kMsgDropReliable, nullptr, 0, Net::kQueueSequenced, kGameChannel);
			Net::MsgDesc first = drop;
			first.priority = 255;
			SendToPlayer(player, first);
			uint32_t self = kRecordFlagsSelf | observerBits;
			if (record->flags & kNewRecreated)
				self |= kRecordFlagsRecreated;
			SendPlayerRecord(player, player, self, 255);
		}
		for (const auto& other : Players())
		{
			if (other.get() != &player && !other->IsLocalPlayer())
				SendPlayerRecord(*other, player, observerBits, 128);
		}
		if ((record->flags & kNewRecreated) != 0)
		{
			// A player made again (it had joined before, so it has the level): it hears of the others by their
			// objects, and of those of its own group only (our players carry no group word: every other player).
			for (const auto& other : Players())
			{
				if (other.get() != &player)
					SendPlayerRecord(player, static_cast<const PlayerInfo&>(*other),
					                 other->GetFlags() & (kPlayerObserver | kPlayerObserverAsPlayer), 128, true);
			}
		}
		else
		{
			if (!local)
			{
				for (const auto& other : Players())
				{
					if (other.get() == &player)
						continue;
					uint32_t flags = other->GetFlags() & (kPlayerObserver | kPlayerObserverAsPlayer);
					if (other->IsLocalPlayer())
						flags |= kRecordFlagsHostLocal;
					SendPlayerRecord(player, static_cast<const PlayerInfo&>(*other), flags, 128);
				}
			}
			uint8_t level[4];
			Net::PutU32LE(level, 0, GetPendingLevel());
			SendToPlayer(player, Desc(kMsgLevelLoaded, level, 4, Net::kQueueSequenced, kGameChannel));
		}
		// An internet game's online match hears of every remote player that joins.
		if (!local && InNetGame())
			if (IOnlineGameSession* session = GetOnlineSession())
				session->UpdateGameOptions();
	}
}

int Manager::OnNewPlayerInfo(Net::MsgRecord& message)
{
	Core::CByteReader reader = message.Reader();
	NewPlayerInfo record;
	record.flags = reader.ReadU32LE();
	record.index = reader.ReadU8();
	reader.Seek(6);
	for (size_t i = 0; i < kPlayerNameLength; ++i)
	{
		const auto c = static_cast<char16_t>(reader.ReadU16LE());
		if (c == 0)
			break;
		record.name.push_back(c);
	}
	reader.Seek(48);
	record.userId = reader.ReadU64LE();
	if (reader.Failed())
		return Net::kResultContinue;
	if (IsJoinComplete())
		ShowNetMessage(false, kJoinedText, record.name.c_str(), nullptr, 0, false, 2000, 0);
	AddPendingPlayer(record, 10);
	if (!m_mainTask->InList())
		if (Tsk::Stack* stack = GetNetManager().GetTaskStack())
			stack->AddTask(*m_mainTask);
	return Net::kResultContinue;
}

PlayerInfo* Manager::AddNewPlayer(const NewPlayerInfo& record)
{
	const bool self = (record.flags & kRecordFlagsSelf) != 0;
	const int number = self ? 0 : (GetLocalPlayer() != nullptr ? CountPlayerObjects() : CountPlayerObjects() + 1) % 8;
	const uint32_t object = m_game.CreatePlayerObject(self, record.index, number);
	if (CCommonPlayerInfo* existing = GetPlayerByObjectId(static_cast<uint32_t>(record.index)))
	{
		if ((record.flags & kNewRecreated) == 0)
			return static_cast<PlayerInfo*>(existing);
		DestroyPlayer(*existing);
	}
	// On a client the record about this machine's own player (flag 0x01) is the local player.
	auto created = std::make_unique<PlayerInfo>((self ? kPlayerLocal : 0u) |
	                                            (record.flags & (kPlayerObserver | kPlayerObserverAsPlayer)));
	created->SetName(record.name);
	created->SetTeam(record.team);
	created->userId = record.userId;
	created->SetIndex(static_cast<uint32_t>(record.index));
	created->SetObject(object);
	if ((record.flags & kRecordFlagsHostLocal) != 0)
		created->MarkHost();
	if (!self)
		m_opponentLeft = false;
	return static_cast<PlayerInfo*>(&AddPlayer(std::move(created)));
}

void Manager::SpawnMatchScript()
{
	Script::CStruct params;
	const uint64_t self = GetUserId();
	const uint64_t opponent = GetOpponentUserId();
	params.AddInteger(0x9d2c3f15, static_cast<int32_t>(self));
	params.AddInteger(0xfcc08389, static_cast<int32_t>(self >> 32));
	params.AddInteger(0xe14d1ace, static_cast<int32_t>(opponent));
	params.AddInteger(0xedbde9f0, static_cast<int32_t>(opponent >> 32));
	params.AddLocalString("opponent_gamertag"_crc, GetOpponentName().c_str());
	GetScripts().Spawn(kMatchScript, &params);
}

void Manager::MainUpdate()
{
	if (m_leaveAfterLoss)
	{
		m_leaveAfterLoss = false;
		m_mainTask->Remove();
		LeaveNetwork();
		return;
	}
	while (!m_newPlayers.empty())
	{
		std::unique_ptr<NewPlayerInfo> record = std::move(m_newPlayers.front());
		m_newPlayers.erase(m_newPlayers.begin());
		AddNewPlayer(*record);
	}
	if (GetNumPlayers() == 2)
	{
		uint8_t count[4];
		Net::PutU32LE(count, 0, 2);
		SendToServer(Desc(kMsgPlayersPresent, count, 4, Net::kQueueSequenced, kGameChannel));
		m_mainTask->Remove();
		SpawnMatchScript();
	}
}

int Manager::OnLevelLoaded(Net::MsgRecord& record)
{
	SetJoinState(5);
	record.app->SendToFirst(Desc(kMsgLevelLoadedAck, nullptr, 0, Net::kQueueSequenced, kGameChannel));
	if (!OnServer())
		if (Net::App* client = GetClient(0))
			m_game.AddModuleHandlers(*client);
	return Net::kResultContinue;
}

void Manager::UpdateJoinState(int state)
{
	if (state == 5)
	{
		SetJoinState(6);
		return;
	}
	CCommonGameNetManager::UpdateJoinState(state);
}

int Manager::OnLevelLoadedAck(Net::MsgRecord& record)
{
	if (!FromPlayer(record))
		return Net::kResultContinue;
	CCommonPlayerInfo& player = *FindPlayerByConnection(record.conn);
	constexpr uint32_t kLevelReported = 0x040;
	if ((player.GetFlags() & kLevelReported) == 0)
	{
		player.SetFlag(kLevelReported, true);
		if (player.IsLocalPlayer())
			SetJoinComplete(true);
		else
		{
			uint8_t accepted[88] = {};
			accepted[0] = 1;
			accepted[2] = static_cast<uint8_t>(GetMaxPlayers());
			SendToPlayer(player,
			             Desc(kMsgServerAccepted, accepted, sizeof accepted, Net::kQueueSequenced, kGameChannel));
		}
		SendToPlayer(player, Desc(kMsgJoinComplete, nullptr, 0, Net::kQueueSequenced, kGameChannel));
	}
	return Net::kResultContinue;
}

int Manager::OnPlayersPresent(Net::MsgRecord& record)
{
	if (!FromPlayer(record))
		return Net::kResultContinue;
	FindPlayerByConnection(record.conn)->MarkJoined();
	SpawnMatchScript();
	return Net::kResultContinue;
}

void Manager::DestroyPlayer(CCommonPlayerInfo& player)
{
	if (!player.IsLocalPlayer())
		m_opponentLeft = true;
	CCommonGameNetManager::DestroyPlayer(player);
}

void Manager::DestroyAllPlayers()
{
	while (!Players().empty())
	{
		CCommonPlayerInfo& player = *Players().back();
		if (player.HasObject() && !player.IsLocalPlayer())
			m_game.DestroyPlayerObject(player.GetObjectId());
		DestroyPlayer(player);
	}
}

void Manager::RemovePendingPlayers()
{
	m_admitted.clear();
	for (const auto& record : m_newPlayers)
	{
		if (record->conn != nullptr && GetServer() != nullptr)
			record->conn->SetClosing();
	}
	m_newPlayers.clear();
}

void Manager::DropPlayer(CCommonPlayerInfo& player, int reason)
{
	if (OnServer())
	{
		const uint8_t bytes[2] = {static_cast<uint8_t>(player.GetObjectId()), static_cast<uint8_t>(reason)};
		for (const auto& other : Players())
		{
			if (!other->IsLocalPlayer())
				SendToPlayer(*other, Desc(kMsgPlayerDropped, bytes, 2, Net::kQueueSequenced, kGameChannel));
		}
		GetScripts().Spawn(kDropScript, nullptr);
		DestroyPlayer(player);
		// An internet game's online match hears of every player that leaves.
		if (InNetGame())
			if (IOnlineGameSession* session = GetOnlineSession())
				session->UpdateGameOptions();
		return;
	}
	GetScripts().Spawn(kHostEndScript, nullptr);
	DestroyPlayer(player);
}

void Manager::OnClientLeft(Net::Conn& conn)
{
	ForgetAdmitted(&conn);
	if (CCommonPlayerInfo* player = FindPlayerByConnection(&conn))
	{
		if (player->IsLocalPlayer())
			return;
		const uint32_t object = player->HasObject() ? player->GetObjectId() : 0;
		const bool hadObject = player->HasObject();
		DropPlayer(*player, 0);
		if (hadObject)
			m_game.DestroyPlayerObject(object);
	}
	m_newPlayers.erase(std::remove_if(m_newPlayers.begin(), m_newPlayers.end(),
	                                  [&conn](const auto& record) { return record->conn == &conn; }),
	                   m_newPlayers.end());
	conn.SetClosing();
}

// A dead connection on the server drops its player (a drop during the start wait starts the game at once); a
// client whose server is gone leaves the network. Either tells the scripts of the loss (which ends a song that still
// plays), unless the other machine said its song had ended: a side that played its song to its end and went ends
// nothing of this one's.
void Manager::OnConnectionLost(Net::Conn& conn, int reason)
{
	ForgetAdmitted(&conn);
	if (OnServer())
	{
		CCommonPlayerInfo* player = FindPlayerByConnection(&conn);
		if (player == nullptr)
			return;
		if (reason == 5 || reason == 1)
		{
			const bool hadObject = player->HasObject();
			const uint32_t object = player->GetObjectId();
			DropPlayer(*player, reason);
			if (hadObject)
				m_game.DestroyPlayerObject(object);
		}
		if (IsStartWaitPending())
		{
			// The wait is over: the game starts now, once (the wait's own run would start it again).
			StopStartWait();
			StartNetGame();
		}
		else if (!m_opponentSongEnded)
			GetScripts().Spawn(kPeerLostScript, nullptr);
		return;
	}
	// Only the loss of client 0's connection to its server ends this machine's part in the game; another connection
	// (a passive one to a peer) takes only its players with it.
	Net::App* client = GetClient(0);
	if (client == nullptr || conn.GetApp() != client)
	{
		CCommonGameNetManager::OnConnectionLost(conn, reason);
		return;
	}
	// A server that goes after the game was ended (its message 63, or this machine left), or after its song ended,
	// is no loss to tell: its process may end before the connection does, and its leaving may come after that.
	const bool alreadyLeft = GetJoinState() == kJoinLeft || m_opponentSongEnded;
	// A join still under way stops where it stands.
	StopJoinTasks();
	if (!alreadyLeft)
		GetScripts().Spawn(kPeerLostScript, nullptr);
	SetJoinState(kJoinLeft);
	RemoveAllPlayers();
	CCommonGameNetManager::OnConnectionLost(conn, reason);
	// The network is left on the main task's next run: the transport is still walking the client's connections
	// (the lost one among them), which leaving would free under it.
	m_leaveAfterLoss = true;
	if (!m_mainTask->InList())
		if (Tsk::Stack* stack = GetNetManager().GetTaskStack())
			stack->AddTask(*m_mainTask);
}

void Manager::LeaveServerGame()
{
	if (Net::App* server = GetServer(); server != nullptr && !server->IsDeleting())
	{
		Net::MsgDesc desc = Desc(kMsgHostLeft, nullptr, 0, Net::kQueuePlain);
		desc.priority = 255;
		server->Send(Net::kTargetAll, desc);
		server->Flush();
	}
	else if (Net::App* client = GetClient(0))
	{
		client->SendToFirst(Desc(kMsgClientLeft, nullptr, 0, Net::kQueueSequenced, kGameChannel));
		// The last message goes out before the application goes.
		client->Flush();
	}
	m_mainTask->Remove();
	m_leaveAfterLoss = false;
	// The next match's other machine has ended nothing yet.
	m_opponentSongEnded = false;
	SetJoinState(kJoinLeft);
	StopServer();
	ShutDownNetGame();
}

// ---- The start of a game

void Manager::StartNetGame()
{
	m_launchRequests = 0;
	m_launchAsked[0] = m_launchAsked[1] = false;
	RemovePendingPlayers();
	uint8_t bytes[8] = {};
	Net::PutU32LE(bytes, 0, GetGameMode());
	for (const auto& player : Players())
	{
		player->SetFlag(kPlayerFlag9, false);
		SendToPlayer(*player, Desc(kMsgGameStart, bytes, 8, Net::kQueueSequenced, kGameChannel));
	}
}

int Manager::OnGameStart(Net::MsgRecord& record)
{
	Script::CStruct fields;
	if (!DecodeFields(*FindLayout(kMsgGameStart), record.payload, record.length, fields))
	{
		Refuse(record, "short");
		return Net::kResultContinue;
	}
	SetGameMode(record.Reader().ReadU32LE(), 0);
	m_game.ResetForNewGame();
	ClearLobby();
	SetRefuseJoins(false);
	SetJoinsOpen(0);
	return Net::kResultContinue;
}

} // namespace GameNet
