// The online session's relay as the game's datagram path.
#include "sk/gamenet/online_relay.h"

#include "core/log.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/online_services.h"
#include "sk/gamenet/online_sessions.h"

namespace Net
{

using namespace Host::Online;

namespace
{
// Members that are not the host appear at 240.0.0.0/4 addresses, port 1.
constexpr uint32_t kSyntheticBase = 0xf0000000;
} // namespace

CRelayPath::CRelayPath(ZenthraUtil& signIn, CSessionList& sessions, GameNet::CCommonGameNetManager* gameNet)
    : m_signIn(signIn), m_sessions(sessions), m_gameNet(gameNet)
{
}

CRelayPath::~CRelayPath()
{
	// Each call's thread ends within the client's time-out.
	m_send.reset();
	m_receive.reset();
}

bool CRelayPath::SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length)
{
	if (length <= 0 || static_cast<size_t>(length) > kMaxDatagram)
		return false;
	std::lock_guard guard(m_lock);
	if (m_outgoing.size() == kMaxQueued)
		m_outgoing.pop_front();
	m_outgoing.emplace_back(to, std::vector<uint8_t>(data, data + length));
	return true;
}

void CRelayPath::Forget()
{
	{
		std::lock_guard guard(m_lock);
		m_outgoing.clear();
	}
	m_members.clear();
	m_session = 0;
}

Host::SNetAddress CRelayPath::AddressOf(uint64_t member)
{
	const auto known = m_members.find(member);
	if (known != m_members.end())
		return known->second;
	const Host::SNetAddress address = Host::Ipv4Address(kSyntheticBase + m_nextSynthetic++, 1);
	m_members.emplace(member, address);
	return address;
}

void CRelayPath::Deliver(uint64_t sender, const std::vector<uint8_t>& data, bool hosting, uint64_t host)
{
	GameNet::CCommonGameNetManager& gameNet = *m_gameNet;
	// A joined player talks to the host's server only.
	Net::App* app = gameNet.GetServer() != nullptr ? gameNet.GetServer() : gameNet.GetClient(0);
	if ((!hosting && sender != host) || app == nullptr || data.empty())
	{
		++m_dropped;
		return;
	}
	if (gameNet.GetNetManager().DeliverPathDatagram(*app, AddressOf(sender), data.data(),
	                                                static_cast<int>(data.size())))
		++m_delivered;
	else
		++m_dropped;
}

void CRelayPath::Update()
{
	const CSession* current = m_sessions.GetCurrent();
	const COnlineClient* client = m_signIn.Client();
	// Only an internet game's applications are without sockets; a LAN game's reach each other directly.
	if (m_gameNet == nullptr || !m_gameNet->InInternetMode() || current == nullptr || !current->IsMember() ||
	    client == nullptr || !m_signIn.IsSignedIn())
	{
		// Datagrams sent with no session to carry them have nowhere to go.
		Forget();
		return;
	}
	const bool hosting = (current->GetFlags() & CSession::kHosting) != 0;
	if (current->GetServiceSession() != m_session)
	{
		// What was queued for another session goes; what was queued since this one became current (the join
		// request, sent in the frame the session was joined) is this session's and stays.
		if (m_session != 0)
			Forget();
		m_session = current->GetServiceSession();
		// The host is reached at the address its record advertises.
		if (!hosting)
			m_members.emplace(current->HostUser(),
			                  Host::Ipv4Address(current->Record().hostAddress, current->Record().hostPort));
	}

	if (m_send != nullptr && m_send->Poll() != COnlineCall::EStatus::Pending)
	{
		if (m_send->Poll() == COnlineCall::EStatus::Done && m_send->Response().result == kResultOk)
			++m_relayed;
		else
			++m_dropped;
		m_send.reset();
	}
	while (m_send == nullptr)
	{
		std::pair<Host::SNetAddress, std::vector<uint8_t>> next;
		{
			std::lock_guard guard(m_lock);
			if (m_outgoing.empty())
				break;
			next = std::move(m_outgoing.front());
			m_outgoing.pop_front();
		}
		uint64_t peer = 0;
		for (const auto& [member, address] : m_members)
			if (address == next.first)
				peer = member;
		if (peer == 0)
		{
			++m_dropped;
			continue;
		}
		SRequest request;
		request.op = Op::RelaySend;
		request.ticket = m_signIn.GetTicket();
		request.session = m_session;
		request.key = current->GetKey();
		request.peer = peer;
		request.data = std::move(next.second);
		m_send = std::make_unique<COnlineCall>(*client, request);
	}

	if (m_receive != nullptr && m_receive->Poll() != COnlineCall::EStatus::Pending)
	{
		const SResponse& response = m_receive->Response();
		if (m_receive->Poll() == COnlineCall::EStatus::Done && response.result == kResultOk)
			for (size_t i = 0; i < response.datagrams.size() && i < response.senders.size(); ++i)
				Deliver(response.senders[i], response.datagrams[i], hosting, current->HostUser());
		m_receive.reset();
	}
	if (m_receive == nullptr)
	{
		SRequest request;
		request.op = Op::RelayReceive;
		request.ticket = m_signIn.GetTicket();
		request.session = m_session;
		m_receive = std::make_unique<COnlineCall>(*client, request);
	}
}

void CRelayPath::Flush()
{
	for (size_t sends = 0; sends <= kMaxQueued + 1; ++sends)
	{
		{
			std::lock_guard guard(m_lock);
			if (m_send == nullptr && m_outgoing.empty())
				return;
		}
		if (m_send != nullptr)
		{
			m_send->Wait();
			// A service that did not answer takes no more of the leaving's time: the rest goes with the session.
			if (m_send->Poll() == COnlineCall::EStatus::Failed)
				return;
		}
		Update();
	}
}

} // namespace Net
