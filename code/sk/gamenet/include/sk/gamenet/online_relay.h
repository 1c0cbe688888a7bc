// The online session's relay as the datagram path of the game's applications that have no socket of their own (an
// internet game; in any other mode the path is idle): what they send to a member of the current online session goes
// through our service's relay, and what the relay holds for this player is handed to the game's server application (or
// else client 0) as coming from that member.
//
// A member is known by its user id: the host at the address its record advertises, every other member at an address
// of the reserved 240.0.0.0/4 range given on first sight (they are never reached directly). A joined player takes
// datagrams only from the session's host; a host from any member (the service passes only members' datagrams). A
// datagram for an address that is no member's is dropped. One send and one read are under way at a time; the queue
// of datagrams waiting to be sent keeps the newest kMaxQueued. The network thread queues (under the path's lock);
// everything else runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "gel/net/net_manager.h"
#include "host/net_sockets.h"

namespace GameNet
{
class CCommonGameNetManager;
}

namespace Net
{

class COnlineCall;
class CSessionList;
class ZenthraUtil;

class CRelayPath final : public IDatagramPath
{
public:
	static constexpr size_t kMaxQueued = 64;

	CRelayPath(ZenthraUtil& signIn, CSessionList& sessions, GameNet::CCommonGameNetManager* gameNet);
	~CRelayPath() override;
	CRelayPath(const CRelayPath&) = delete;
	CRelayPath& operator=(const CRelayPath&) = delete;

	bool SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length) override;
	// The frame's work: the next send and read, and the datagrams read handed to the game.
	void Update();
	// Sends what is queued, waiting for each send (each ends within the client's time-out; at most kMaxQueued wait),
	// up to the first that fails: the current session is about to be left.
	void Flush();

	// Datagrams sent and handed on, and those dropped (no member at the address, or a sender a joined player does
	// not take datagrams from).
	uint32_t Relayed() const { return m_relayed; }
	uint32_t Delivered() const { return m_delivered; }
	uint32_t Dropped() const { return m_dropped; }

private:
	void Forget();
	Host::SNetAddress AddressOf(uint64_t member);
	void Deliver(uint64_t sender, const std::vector<uint8_t>& data, bool hosting, uint64_t host);

	ZenthraUtil& m_signIn;
	CSessionList& m_sessions;
	GameNet::CCommonGameNetManager* m_gameNet;
	std::mutex m_lock;
	std::deque<std::pair<Host::SNetAddress, std::vector<uint8_t>>> m_outgoing;
	std::unique_ptr<COnlineCall> m_send;
	std::unique_ptr<COnlineCall> m_receive;
	// The service session the members below belong to.
	uint64_t m_session = 0;
	std::map<uint64_t, Host::SNetAddress> m_members;
	uint32_t m_nextSynthetic = 1;
	uint32_t m_relayed = 0;
	uint32_t m_delivered = 0;
	uint32_t m_dropped = 0;
};

} // namespace Net
