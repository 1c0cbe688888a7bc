// Joining and leaving: the join request and its repeats, the server's check and refusal codes, the client's refusal
// reasons, the join time-out and progress, leaving, the lobby start, and the message handlers of both sides.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/byte_reader.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/net/net_wire.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"

namespace GameNet
{
namespace CommonJoinDetail
{
namespace
{

CCommonGameNetManager& Owner(const Net::MsgRecord& record) { return *static_cast<CCommonGameNetManager*>(record.data); }

} // namespace
} // namespace CommonJoinDetail

void PutJoinHead(const SJoinHead& head, std::span<uint8_t> out)
{
	Net::PutU32LE(out, 0, head.version);
	out[4] = head.observer ? 1 : 0;
	out[5] = head.repeat ? 1 : 0;
	Net::PutU64LE(out, 16, head.userId);
}

void ReadJoinHead(Core::CByteReader& reader, SJoinHead& out)
{
	reader.Seek(0);
	out.version = reader.ReadU32LE();
	out.observer = reader.ReadU8() != 0;
	out.repeat = reader.ReadU8() != 0;
	reader.Seek(16);
	out.userId = reader.ReadU64LE();
}

void EncodeJoinRequest(const SJoinRequest& request, uint8_t (&out)[kJoinRequestSize])
{
	std::memset(out, 0, sizeof out);
	PutJoinHead(request, out);
	if (!request.password.empty())
		std::memcpy(out + 6, request.password.data(), std::min(request.password.size(), kMaxPasswordLength));
	else
		out[7] = request.connectionTypeByte;
}

bool ParseJoinRequest(const uint8_t* data, int length, SJoinRequest& out)
{
	if (data == nullptr || length < kJoinRequestSize)
		return false;
	Core::CByteReader reader(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	ReadJoinHead(reader, out);
	// The password field: at most 10 characters up to the first zero.
	reader.Seek(6);
	const std::span<const uint8_t> password = reader.ViewBytes(10);
	const auto end = std::find(password.begin(), password.end(), uint8_t{0});
	out.password.assign(password.begin(), end);
	out.connectionTypeByte = out.password.empty() ? password[1] : 0;
	return !reader.Failed();
}

uint32_t RefusalReason(uint8_t code, int joinState)
{
	switch (code)
	{
	case kRefuseFull:
		return 0xbe9c7385;
	case kRefusePassword:
		return joinState == kJoinPasswordSent || joinState == kJoinPasswordWait ? 0x3104c1f1 : 0;
	case kRefuseClosed:
		return 0;
	case kRefuseBanned:
		return 0xe5a65dec;
	case kRefuseObserversFull:
		return 0xdde5676f;
	case kRefuseGame6:
		return 0x922b12ad;
	case kRefuseGame7:
		return 0x2ab1e499;
	default:
		return 0xba9cb8e8;
	}
}

// ---- Client side

void CCommonGameNetManager::SendJoinRequest(Net::App& client, bool repeat, const std::string& password)
{
	SJoinRequest request;
	request.observer = m_joinMode == 1;
	request.repeat = repeat;
	request.password = password;
	request.connectionTypeByte = 1;
	request.userId = m_services.userId;
	uint8_t bytes[kJoinRequestSize];
	EncodeJoinRequest(request, bytes);
	Net::MsgDesc desc;
	desc.identifier = kMsgJoinRequest;
	desc.length = kJoinRequestSize;
	desc.data = bytes;
	desc.queue = Net::kQueueImportant;
	client.SendToFirst(desc);
	client.SendNow(false);
}

void CCommonGameNetManager::JoinServer(const Host::SNetAddress& address, int index)
{
	Net::App* client = GetClient(index);
	if (client == nullptr)
		return;
	if (IsLocalOnly(client))
	{
		// The host's own client: a pair of local connections inside this process.
		Net::Conn* toServer = client->GetConnection(address, Net::kConnLocal, false);
		Net::Conn* toClient =
		    m_server != nullptr
		        ? m_server->GetConnection(Host::Ipv4Address(static_cast<uint32_t>(index), 1000), Net::kConnLocal, false)
		        : nullptr;
		if (toServer != nullptr && toClient != nullptr)
			Net::App::PairConnections(*toServer, *toClient);
	}
	else
	{
		client->GetConnection(address, Net::kConnRemote, false);
		m_joinTimeoutTask->Remove();
		m_joinProgressTask->Remove();
		m_joinStart = Now();
		AddTask(*m_joinTimeoutTask);
		AddTask(*m_joinProgressTask);
		m_joinState = kJoinSent;
		m_serverAddress = address;
	}
	SendJoinRequest(*client, false, {});
	RegisterClientHandlers(*client, index == 0);
	m_surveyorButton = false;
}

void CCommonGameNetManager::RejoinServer(Net::App* client)
{
	if (client == nullptr)
		return;
	SendJoinRequest(*client, true, {});
	m_joinStart = Now();
	AddTask(*m_joinTimeoutTask);
	m_joinState = kJoinRepeated;
}

bool CCommonGameNetManager::JoinWithPassword(const std::string& password)
{
	Net::App* client = GetClient(0);
	if (client == nullptr || password.size() > kMaxPasswordLength)
		return false;
	SendJoinRequest(*client, true, password);
	m_joinStart = Now();
	AddTask(*m_joinTimeoutTask);
	m_joinState = kJoinPasswordSent;
	return true;
}

void CCommonGameNetManager::RunJoinTimeout()
{
	if (m_joinState == kJoinJoined)
		return;
	const uint32_t now = Now();
	if (now - m_joinStart <= kJoinTimeoutMs)
		return;
	m_joinStart = now;
	m_joinProgressTask->Remove();
	m_services.scripts.Run(Scripts::kJoinTimedOut, nullptr);
}

void CCommonGameNetManager::RunJoinProgress() { UpdateJoinState(m_joinState); }

void CCommonGameNetManager::UpdateJoinState(int state)
{
	switch (state)
	{
	case kJoinSent:
		m_services.scripts.Run(Scripts::kJoining, nullptr);
		m_joinState = kJoinIdle;
		break;
	case kJoinRepeated:
		if (!IsLocalOnly(GetClient(0)))
			m_services.scripts.Run(Scripts::kRejoining, nullptr);
		m_joinState = kJoinIdle;
		break;
	case kJoinPasswordSent:
		m_services.scripts.Run(Scripts::kPasswordSent, nullptr);
		m_joinState = kJoinPasswordWait;
		break;
	case kJoinJoined:
		m_services.scripts.Run(Scripts::kJoined, nullptr);
		m_joinTimeoutTask->Remove();
		m_joinProgressTask->Remove();
		break;
	case kJoinRefused:
	{
		Script::CStruct params;
		params.AddChecksum(0xc44777f3, m_refusalReason);
		m_services.scripts.Run(Scripts::kRefused, &params);
		m_joinProgressTask->Remove();
		m_joinTimeoutTask->Remove();
		break;
	}
	case kJoinLeft:
		m_joinProgressTask->Remove();
		break;
	default:
		break;
	}
}

void CCommonGameNetManager::OnRefused(uint8_t code)
{
	if ((code == kRefusePassword && m_joinState != kJoinPasswordSent && m_joinState != kJoinPasswordWait) ||
	    code == kRefuseClosed)
	{
		// The player may answer: a password prompt, or a wait for the joins to open; the connection stays.
		m_services.scripts.Run(code == kRefusePassword ? Scripts::kPasswordPrompt : Scripts::kJoinsClosed, nullptr);
		m_joinTimeoutTask->Remove();
		return;
	}
	m_refusalReason = RefusalReason(code, m_joinState);
	LeaveServer();
	m_joinState = kJoinRefused;
}

void CCommonGameNetManager::LeaveServer()
{
	if (m_joinState == kJoinJoined || m_joinState == kJoinRefused || m_joinState == kJoinLeft)
		return;
	if (Net::App* client = GetClient(0))
	{
		Net::MsgDesc desc;
		desc.identifier = kMsgClientLeft;
		desc.queue = Net::kQueueImportant;
		client->SendToFirst(desc);
		client->SendNow(false);
		// The last message goes out before the application goes.
		client->Flush();
	}
	LeaveNetwork();
	m_joinTimeoutTask->Remove();
	RemovePendingPlayers();
}

void CCommonGameNetManager::LeaveNetwork()
{
	for (int slot = 0; slot < 2; ++slot)
		DestroyApp(m_clients[slot]);
	DestroySurveyorHandler();
	m_levelChangeTask->Remove();
	ClearQueuedScripts();
	SetJoinComplete(false);
}

void CCommonGameNetManager::ShutDownNetGame()
{
	DestroyAllPlayers();
	RemovePendingPlayers();
	LeaveNetwork();
}

void CCommonGameNetManager::RemoveAllPlayers()
{
	DestroyAllPlayers();
	RemovePendingPlayers();
}

void CCommonGameNetManager::StartLobby()
{
	const int teams = GetNumTeams();
	SetGameMode(kNetLobby, 1);
	SetNumTeams(teams);
	SetJoinsOpen(0);
	ClearLobby();
	ClearQueuedScripts();
	m_lobbyStart = Now();
}

// ---- Server side

bool CCommonGameNetManager::ValidateJoinRequest(int* code, const SJoinRequest& request, const Net::Conn& conn,
                                                bool checkPassword, bool checkVersion) const
{
	const auto refuse = [code](int value)
	{
		*code = value;
		return false;
	};
	if (m_server != nullptr && m_server->IsBanned(conn))
		return refuse(kRefuseBanned);
	if (request.observer)
	{
		if (GetNumObservers() >= GetMaxObservers())
			return refuse(kRefuseObserversFull);
	}
	else if (GetNumPlayers() >= GetMaxPlayers())
		return refuse(kRefuseFull);
	if (checkVersion && request.version != kProtocolVersion)
		return refuse(kRefuseVersion);
	if (!request.repeat && !request.observer && ((!IsAcceptingJoins() && !AreJoinsOpen()) || m_refuseJoins))
		return refuse(kRefuseClosed);
	if (checkPassword)
	{
		const std::u16string password = GetPassword();
		if (!password.empty())
		{
			const bool same =
			    password.size() == request.password.size() &&
			    std::equal(password.begin(), password.end(), request.password.begin(),
			               [](char16_t a, char b) { return a == static_cast<char16_t>(static_cast<uint8_t>(b)); });
			if (!same)
				return refuse(kRefusePassword);
		}
	}
	return true;
}

void CCommonGameNetManager::QueueRefusal(Net::Conn& conn, uint8_t code)
{
	Net::MsgDesc desc;
	desc.identifier = kMsgRefused;
	desc.length = 1;
	desc.data = &code;
	desc.queue = Net::kQueueImportant;
	conn.Queue(desc);
}

void CCommonGameNetManager::AcceptJoin(Net::Conn& conn, const SJoinRequest& request)
{
	uint32_t flags = kPlayerJoined;
	if (request.observer)
		flags |= kPlayerObserver;
	// Named by its connection until the game's handshake names it: players of one name replace each other.
	const std::string name = "Player " + std::to_string(conn.GetHandle());
	auto player = std::make_unique<CCommonPlayerInfo>(flags, std::u16string(name.begin(), name.end()));
	player->SetConnection(&conn);
	AddPlayer(std::move(player));
	Net::MsgDesc desc;
	desc.identifier = kMsgJoinComplete;
	desc.queue = Net::kQueueImportant;
	conn.Queue(desc);
}

void CCommonGameNetManager::OnConnectionLost(Net::Conn& conn, int)
{
	while (CCommonPlayerInfo* player = FindPlayerByConnection(&conn))
		DestroyPlayer(*player);
}

void CCommonGameNetManager::OnClientLeft(Net::Conn& conn)
{
	while (CCommonPlayerInfo* player = FindPlayerByConnection(&conn))
		DestroyPlayer(*player);
	conn.SetClosing();
}

// Runs before the transport's handlers of the request: a first request's connection is confirmed after it (the same
// connection), and a repeated request from a confirmed connection is checked as well.
int CCommonGameNetManager::HandleJoinRequest(Net::MsgRecord& record)
{
	CCommonGameNetManager& self = CommonJoinDetail::Owner(record);
	SJoinRequest request;
	if (record.conn == nullptr || !ParseJoinRequest(record.payload, record.length, request))
	{
		record.app->CountDropped();
		return Net::kResultContinue;
	}
	if (self.FindPlayerByConnection(record.conn) != nullptr)
		return Net::kResultContinue;
	// At the transport's caps (its host's connections, or all of them) a join request takes the place of a connection
	// that has neither asked to join nor been answered within its deadline (a banned sender takes no one's). Without
	// one, a request that would pass is answered without a connection: the transport confirms the sender when it comes
	// back with its game join request. Any other is refused before anything accepts it: it gets the refusal alone,
	// outside any connection, and is not confirmed.
	const Host::SNetAddress& from = record.conn->GetAddress();
	const bool banned = record.app->IsBanned(from);
	if ((record.flags & Net::kRecordUnconfirmed) && record.conn->IsRemote() &&
	    !(banned ? record.app->RoomToConfirm(from) : record.app->MakeRoomToConfirm(from)))
	{
		int code = 0;
		if (!banned && self.ValidateJoinRequest(&code, request, *record.conn, true, true) && self.AdmitsAtCaps(request))
		{
			// An answer already out (a repeat, or a flood from the same peer) is not sent again.
			record.app->AnswerAtCaps(*record.conn,
			                         std::span<const uint8_t>(record.payload, static_cast<size_t>(record.length)));
			return Net::kResultHandled;
		}
		const uint8_t full = kRefuseFull;
		record.app->RefuseAtCaps(from, kMsgRefused, &full, 1);
		return Net::kResultHandled;
	}
	int code = 0;
	if (!self.ValidateJoinRequest(&code, request, *record.conn, true, true))
	{
		QueueRefusal(*record.conn, static_cast<uint8_t>(code));
		// A joiner asked for a password, or to wait for the joins to open, keeps its connection while it answers, for
		// the join time-out from its first request: later requests do not move it, so that no one holds a connection
		// by asking again and again.
		if ((code == kRefusePassword || code == kRefuseClosed) && (record.flags & Net::kRecordUnconfirmed))
			record.conn->ExtendClaim(record.app->GetNow() + kJoinTimeoutMs);
		return Net::kResultContinue;
	}
	self.AcceptJoin(*record.conn, request);
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleClientLeft(Net::MsgRecord& record)
{
	if (record.conn != nullptr)
		CommonJoinDetail::Owner(record).OnClientLeft(*record.conn);
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleJoinComplete(Net::MsgRecord& record)
{
	CCommonGameNetManager& self = CommonJoinDetail::Owner(record);
	self.SetJoinComplete(true);
	self.m_joinState = kJoinJoined;
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleRefused(Net::MsgRecord& record)
{
	if (record.length < 1)
	{
		record.app->CountDropped();
		return Net::kResultContinue;
	}
	// Leaving destroys the application whose message this is: the refusal is taken by a task, outside the dispatch.
	CCommonGameNetManager& self = CommonJoinDetail::Owner(record);
	self.m_pendingRefusal = record.payload[0];
	self.AddTask(*self.m_refusalTask);
	return Net::kResultContinue;
}

void CCommonGameNetManager::RunRefusal()
{
	m_refusalTask->Remove();
	if (m_pendingRefusal < 0)
		return;
	const uint8_t code = static_cast<uint8_t>(m_pendingRefusal);
	m_pendingRefusal = -1;
	OnRefused(code);
}

int CCommonGameNetManager::HandleNotice(Net::MsgRecord& record)
{
	if (record.length < 84)
	{
		record.app->CountDropped();
		return Net::kResultContinue;
	}
	const Core::CByteReader payload = record.Reader();
	const auto u32 = [&payload](size_t at)
	{
		Core::CByteReader reader = payload;
		reader.Seek(at);
		return reader.ReadU32LE();
	};
	// The texts are outside input: 18 characters at most, the last always the terminator.
	const auto text = [&payload](size_t at)
	{
		Core::CByteReader reader = payload;
		reader.Seek(at);
		std::u16string out;
		for (int i = 0; i < 17; ++i)
		{
			const auto c = static_cast<char16_t>(reader.ReadU16LE());
			if (c == 0)
				break;
			out.push_back(c);
		}
		return out;
	};
	const std::u16string first = text(12);
	const std::u16string second = text(48);
	CommonJoinDetail::Owner(record).ShowNetMessage(false, u32(4), first.c_str(), second.c_str(), 0, false,
	                                               static_cast<int>(u32(8)), u32(0));
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleObserve(Net::MsgRecord& record)
{
	CommonJoinDetail::Owner(record).EnterObserverMode();
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleKicked(Net::MsgRecord& record)
{
	Script::CStruct params;
	params.AddChecksum(0xc44777f3, 0xdde5676f);
	params.AddInteger(0xf6694e96, 0);
	CommonJoinDetail::Owner(record).m_services.scripts.Run(Scripts::kRefused, &params);
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleGracePeriod(Net::MsgRecord& record)
{
	if (record.length < 1 || record.conn == nullptr)
		return Net::kResultContinue;
	const int seconds = static_cast<int8_t>(record.payload[0]);
	if (seconds > 0)
		record.conn->ExtendTimeout(static_cast<uint32_t>(seconds) * 1000);
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleSerializedClient(Net::MsgRecord& record)
{
	if (record.length > 0 && !CommonJoinDetail::Owner(record).m_serializer.ApplyMessage(record.payload, record.length))
		record.app->CountDropped();
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleSerializedServer(Net::MsgRecord& record)
{
	CCommonGameNetManager& self = CommonJoinDetail::Owner(record);
	const CCommonPlayerInfo* sender = self.FindPlayerByConnection(record.conn);
	if (sender == nullptr)
		return Net::kResultContinue;
	Net::MsgDesc desc;
	desc.identifier = kMsgSerialized;
	desc.length = static_cast<uint16_t>(record.length);
	desc.data = record.payload;
	desc.queue = Net::kQueueSequenced;
	for (const auto& player : self.m_players)
	{
		Net::Conn* conn = player->GetConnection();
		if (conn != nullptr && conn != record.conn && !conn->IsDead())
			conn->Queue(desc);
	}
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleContinue(Net::MsgRecord&) { return Net::kResultContinue; }

// The server drops what a remote connection still had to deliver reliably, and the scripts hear of it.
int CCommonGameNetManager::HandleDropReliable(Net::MsgRecord& record)
{
	if (record.conn != nullptr && (record.conn->GetCreationFlags() & Net::kConnRemote))
		record.conn->DropReliable();
	CommonJoinDetail::Owner(record).m_services.scripts.Spawn(0x84abcb55, nullptr);
	return Net::kResultContinue;
}

int CCommonGameNetManager::HandleNewPlayerInfo(Net::MsgRecord& record)
{
	if (record.length < kNewPlayerInfoSize)
	{
		record.app->CountDropped();
		return Net::kResultContinue;
	}
	CommonJoinDetail::Owner(record).OnNewPlayerInfo(record);
	return Net::kResultContinue;
}

template <int (CCommonGameNetManager::*Operation)(Net::MsgRecord&)>
int CCommonGameNetManager::HandleGameMessage(Net::MsgRecord& record)
{
	return (CommonJoinDetail::Owner(record).*Operation)(record);
}

void CCommonGameNetManager::RegisterClientHandlers(Net::App& app, bool primary)
{
	app.AddHandler(kMsgJoinComplete, &HandleJoinComplete, 2, this, 128);
	app.AddHandler(kMsgObserve, &HandleObserve, 2, this, 128);
	app.AddHandler(kMsgKicked, &HandleKicked, 2, this, 128);
	app.AddHandler(kMsgRefused, &HandleRefused, 2, this, 128);
	app.AddHandler(kMsgNotice, &HandleNotice, 2, this, 128);
	app.AddHandler(kMsgSerialized, &HandleSerializedClient, 2, this, 128);
	app.AddHandler(kMsgGame105, &HandleGameMessage<&CCommonGameNetManager::OnClientMessage105>, 2, this, 128);
	app.AddHandler(kMsgJoinAccepted, &HandleGameMessage<&CCommonGameNetManager::OnJoinAccepted>, 2, this, 128);
	if (!primary)
		return;
	app.AddHandler(kMsgLevelChange, &HandleLevelChange, 0, this, 255);
	if (!IsLocalOnly(&app))
	{
		app.AddHandler(kMsgNewPlayerInfo, &HandleNewPlayerInfo, 0, this, 128);
		app.AddHandler(kMsgDropReliable, &HandleDropReliable, 0, this, 128);
	}
	app.AddHandler(kMsgLevelChange, &HandleContinue, 0, this, 255);
	app.AddHandler(kMsgGracePeriod, &HandleGracePeriod, 0, this, 128);
	app.AddHandler(kMsgGame87, &HandleGameMessage<&CCommonGameNetManager::OnClientMessage87>, 0, this, 128);
	app.AddHandler(kMsgGame89, &HandleGameMessage<&CCommonGameNetManager::OnClientMessage89>, 0, this, 128);
	app.AddHandler(kMsgKeepAlive, &HandleContinue, 0, this, 128);
}

void CCommonGameNetManager::RegisterServerHandlers()
{
	if (m_server == nullptr)
		return;
	// Before the transport's own handler of the request (which ends the dispatch of a confirmed connection's).
	m_server->AddHandler(kMsgJoinRequest, &HandleJoinRequest, 3, this, 255);
	m_server->AddHandler(kMsgServerSearch, &HandleSearchRequest, 3, this, 128);
	m_server->AddHandler(kMsgQualityProbe, &HandleQualityProbe, 3, this, 128);
	m_server->AddHandler(kMsgJoinRequestGame, &HandleGameMessage<&CCommonGameNetManager::OnJoinRequest>, 2, this, 128);
	m_server->AddHandler(kMsgClientLeft, &HandleClientLeft, 2, this, 128);
	m_server->AddHandler(kMsgServerReady, &HandleGameMessage<&CCommonGameNetManager::OnServerMessage76>, 2, this, 128);
	m_server->AddHandler(kMsgGame86, &HandleGameMessage<&CCommonGameNetManager::OnServerMessage86>, 0, this, 128);
	m_server->AddHandler(kMsgGame105, &HandleGameMessage<&CCommonGameNetManager::OnServerMessage105>, 2, this, 128);
	m_server->AddHandler(kMsgSerialized, &HandleSerializedServer, 2, this, 128);
	m_server->AddHandler(kMsgKeepAlive, &HandleContinue, 0, this, 128);
}

} // namespace GameNet
