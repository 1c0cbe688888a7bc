// The game's half of the join handshake: the server's information reply (80) it fills, the client's answer to it
// (the game's join request, 81) and the server's handling of that request.
#include <algorithm>
#include <cstring>

#include "core/byte_reader.h"
#include "core/log.h"
#include "gel/net/net_app.h"
#include "gel/net/net_wire.h"
#include "sk/gamenet/game_manager.h"

namespace GameNet
{

namespace GameJoinDetail
{
namespace
{

constexpr int kArbitratedAt = 51;
constexpr int kArbitrationAt = 112;
constexpr int kJoinFlagAt = 24;
constexpr int kNameAt = 26;
constexpr int kNameCharacters = 18;
constexpr int kJoinAcceptedState = 2;

uint32_t Ipv4Word(const Host::SNetAddress& address)
{
	if (address.family != Host::NetFamily::V4)
		return 0;
	return static_cast<uint32_t>(address.bytes[0]) << 24 | static_cast<uint32_t>(address.bytes[1]) << 16 |
	       static_cast<uint32_t>(address.bytes[2]) << 8 | address.bytes[3];
}

} // namespace
} // namespace GameJoinDetail

using namespace GameJoinDetail;

void EncodeServerInfoReply(const SServerInfoReply& reply, uint8_t (&out)[kServerInfoReplySize])
{
	std::memset(out, 0, sizeof out);
	Net::PutU32LE(out, 0, reply.address);
	Net::PutU32LE(out, 4, reply.addressWord2);
	Net::PutU32LE(out, 8, reply.port);
	out[kArbitratedAt] = reply.arbitrated;
	Net::PutU32LE(out, kArbitrationAt, static_cast<uint32_t>(reply.arbitrationValue));
	Net::PutU32LE(out, kArbitrationAt + 4, static_cast<uint32_t>(reply.arbitrationValue >> 32));
}

bool ParseServerInfoReply(const uint8_t* data, int length, SServerInfoReply& out)
{
	if (data == nullptr || length < kServerInfoReplySize)
		return false;
	Core::CByteReader reader(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	out.address = reader.ReadU32LE();
	out.addressWord2 = reader.ReadU32LE();
	out.port = reader.ReadU32LE();
	reader.Seek(kArbitratedAt);
	out.arbitrated = reader.ReadU8();
	reader.Seek(kArbitrationAt);
	out.arbitrationValue = reader.ReadU64LE();
	return !reader.Failed();
}

void EncodeGameJoinRequest(const SGameJoinRequest& request, uint8_t (&out)[kGameJoinRequestSize])
{
	std::memset(out, 0, sizeof out);
	PutJoinHead(request, out);
	out[kJoinFlagAt] = request.joinFlag;
	const size_t n = std::min(request.name.size(), kPlayerNameLength);
	for (size_t i = 0; i < n; ++i)
	{
		out[kNameAt + 2 * i] = static_cast<uint8_t>(request.name[i]);
		out[kNameAt + 2 * i + 1] = static_cast<uint8_t>(request.name[i] >> 8);
	}
}

bool ParseGameJoinRequest(const uint8_t* data, int length, SGameJoinRequest& out)
{
	if (data == nullptr || length < kGameJoinRequestSize)
		return false;
	Core::CByteReader reader(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	ReadJoinHead(reader, out);
	out.joinFlag = reader.ReadU8();
	reader.Seek(kNameAt);
	out.name.clear();
	// Outside input: the 18th character is the terminator whatever the sender wrote there.
	for (int i = 0; i < kNameCharacters - 1; ++i)
	{
		const auto c = static_cast<char16_t>(reader.ReadU16LE());
		if (c == 0)
			break;
		out.name.push_back(c);
	}
	return !reader.Failed();
}

// What the server's reply to a join request tells the client: where the server is and the host's online session's
// arbitration (none without a current session).
void Manager::FillServerInfo(Net::Conn&, uint8_t (&info)[kServerInfoReplySize]) const
{
	SServerInfoReply reply;
	if (const Net::App* server = GetServer())
	{
		const Host::SNetAddress local = server->GetLocalAddress();
		reply.address = Ipv4Word(local);
		reply.port = local.port;
	}
	if (const IOnlineGameSession* session = GetOnlineSession())
		session->GetArbitration(reply.arbitrated, reply.arbitrationValue);
	EncodeServerInfoReply(reply, info);
}

int Manager::OnJoinAccepted(Net::MsgRecord& message)
{
	SServerInfoReply reply;
	if (!ParseServerInfoReply(message.payload, message.length, reply))
	{
		Refuse(message, "short");
		return Net::kResultContinue;
	}
	const bool remote = message.conn != nullptr && message.conn->IsRemote();
	IOnlineGameSession* session = GetOnlineSession();
	if (remote)
	{
		// A server that names no address of its own (it listens on every address) leaves the one this client
		// reached it at.
		if (reply.address != 0)
			SetServerAddress(Host::Ipv4Address(reply.address, static_cast<uint16_t>(reply.port)));
		// Only a current online session takes the host's arbitration; without one nothing is written.
		if (session != nullptr)
			session->SetArbitration(reply.arbitrated != 0 ? 1 : 0, reply.arbitrationValue);
	}
	// The network-name preference is part of every session's preferences; a missing one is said once.
	if (GetPreferences().GetPreferenceText(kPrefNetworkId, Prefs::kUiString) == nullptr && !m_networkNameSaid)
	{
		m_networkNameSaid = true;
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: the network-name preference has no text; joining without it");
	}
	SGameJoinRequest request;
	request.observer = GetJoinModeValue() == 1;
	request.userId = GetUserId();
	if (session != nullptr)
	{
		request.joinFlag = session->GetJoinFlag();
		// The signed-in name is 8-bit text: each byte becomes one character.
		for (const char c : session->GetSignedInName())
			request.name.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
	}
	uint8_t bytes[kGameJoinRequestSize];
	EncodeGameJoinRequest(request, bytes);
	Net::MsgDesc desc;
	desc.identifier = kMsgJoinRequestGame;
	desc.data = bytes;
	desc.length = kGameJoinRequestSize;
	desc.queue = remote ? Net::kQueueSequenced : Net::kQueuePlain;
	desc.compression = Net::kCompressLzss;
	if (message.app != nullptr)
		message.app->SendToFirst(desc);
	SetJoinState(kJoinAcceptedState);
	return Net::kResultHandled;
}

void Manager::RefuseGameJoin(Net::MsgRecord& record, int code)
{
	QueueRefusal(*record.conn, static_cast<uint8_t>(code));
	if (record.app != nullptr)
		record.app->SendNow(false);
	record.conn->MakePending();
	ForgetAdmitted(record.conn);
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info, "network: a join was refused (code %d)", code);
}

int Manager::OnJoinRequest(Net::MsgRecord& message)
{
	if (message.conn == nullptr)
	{
		Refuse(message, "no connection");
		return Net::kResultContinue;
	}
	message.ackNow = true;
	SGameJoinRequest request;
	if (!ParseGameJoinRequest(message.payload, message.length, request))
	{
		Refuse(message, "short");
		return Net::kResultContinue;
	}
	Net::Conn& conn = *message.conn;
	const bool remote = conn.IsRemote();
	if (remote)
	{
		// Only a connection whose join request the common check passed joins, once: a request without one (or a
		// second one) would pass the password and the ban the common check holds.
		// A peer the transport answered at its caps was confirmed by this very traffic: its answer stands for the
		// admission.
		const bool admitted =
		    IsAdmitted(conn) || (message.app != nullptr && message.app->TakeAnswered(conn.GetAddress()));
		if (!admitted || FindPlayerByConnection(&conn) != nullptr)
		{
			Refuse(message, "no accepted join request on the connection");
			return Net::kResultContinue;
		}
		SJoinRequest common;
		static_cast<SJoinHead&>(common) = request;
		int code = 0;
		if (!ValidateJoinRequest(&code, common, conn, false, false))
		{
			RefuseGameJoin(message, code);
			return Net::kResultDropRestToo;
		}
		// Joins accepted in the same frame wait as new-player records and hold their places: the player count holds
		// them already.
		if (!request.observer && GetNumPlayers() >= GetMaxPlayers())
		{
			RefuseGameJoin(message, kRefuseFull);
			return Net::kResultDropRestToo;
		}
		if (JoinsClosed())
		{
			RefuseGameJoin(message, kRefuseFull);
			return Net::kResultDropRestToo;
		}
		ForgetAdmitted(&conn);
	}
	NewPlayerInfo record;
	record.name = request.name;
	// A machine that is not signed in gives no name; players of one name replace each other, so the server names it.
	if (record.name.empty())
		record.name =
		    remote ? u"Player " + std::u16string(1, static_cast<char16_t>(u'0' + conn.GetHandle() % 10)) : u"Host";
	record.index = GetFreePlayerIndex();
	record.conn = &conn;
	record.userId = request.userId;
	if (request.joinFlag != 0)
		record.flags |= kNewFlag11;
	if (request.observer)
		record.flags |= kNewObserver;
	if (!remote)
	{
		record.flags = kNewLocal;
		AddPendingPlayer(record, 0);
	}
	else
	{
		AddPendingPlayer(record, 10);
		conn.MakeConnected();
	}
	return Net::kResultContinue;
}

} // namespace GameNet
