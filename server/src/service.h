// The online service: what each request does, over the store, and the TCP listener that serves it.
//
// COnlineService answers one parsed request at a time (a lock around each). Accounts, leaderboard rows, files and
// profiles live in the store; login tickets, advertised sessions, their members and relayed datagrams live in memory
// (a restart ends every login and session, as a restart of the lobby would). What a client may touch is held to the
// account its ticket names: it updates or ends only the sessions it hosts, relays and reads datagrams only in a
// session it has joined, posts stats only for a match it played (hosted or joined), and reads or writes only its own
// profile; a host name in an advertised record is always the host's own user name.
//
// CServiceListener accepts connections on a TCP address and serves each on its own thread: frames in, answers out,
// a connection idle for `idleMs` closed, connections past a limit closed at once. A malformed request is answered with
// kResultBadRequest (or, when even its operation is unknown, the connection is closed) and said once on stderr.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "host/online_protocol.h"
#include "store.h"

namespace Online
{

struct SServiceSettings
{
	// Rounds of the password hash (fewer in tests).
	int hashRounds = 200000;
	// Relayed datagrams kept for a member before the oldest is dropped.
	size_t relayQueue = 64;
};

class COnlineService
{
public:
	COnlineService(IStore& store, SServiceSettings settings) : m_store(store), m_settings(settings) {}

	Host::Online::SResponse Handle(const Host::Online::SRequest& request);

	// Operator's tasks (the program's command line): a one-time reset code for the account (none without it), and
	// a new version of a text file.
	std::optional<std::string> IssueResetCode(const std::string& name);
	void PutFile(const std::string& name, const std::vector<uint8_t>& data);

private:
	struct STicket
	{
		int64_t accountId = 0;
		std::string name;
	};
	struct SSession
	{
		int64_t host = 0;
		std::array<uint8_t, Host::Online::kSecurityKeyBytes> key = {};
		Host::Online::SMatchRecord record;
		std::set<int64_t> members;
		// Each member's datagrams waiting, with the member that sent each.
		std::map<int64_t, std::deque<std::pair<int64_t, std::vector<uint8_t>>>> mailboxes;
	};

	Host::Online::SResponse Account(const Host::Online::SRequest& request);
	Host::Online::SResponse Lobby(const Host::Online::SRequest& request, const STicket& who);
	Host::Online::SResponse Stats(const Host::Online::SRequest& request, const STicket& who);
	Host::Online::SResponse Storage(const Host::Online::SRequest& request, const STicket& who);
	// The account of that name when `password` is its password.
	std::optional<SAccount> CheckLogin(const std::string& name, const std::string& password);
	void EndAccountState(int64_t accountId);
	void EndSession(uint64_t id);

	IStore& m_store;
	SServiceSettings m_settings;
	std::mutex m_lock;
	std::map<std::string, STicket> m_tickets;
	std::map<uint64_t, SSession> m_sessions;
	// Who played in each session that has ended, so that its stats can still be posted.
	std::map<uint64_t, std::set<int64_t>> m_played;
	uint64_t m_nextSession = 1;
};

class CServiceListener
{
public:
	// At most `maxConnections` open at once; a connection idle for `idleMs` is closed.
	explicit CServiceListener(COnlineService& service, size_t maxConnections = 256, int idleMs = 30000)
	    : m_service(service), m_maxConnections(maxConnections), m_idleMs(idleMs)
	{
	}
	~CServiceListener() { Stop(); }
	CServiceListener(const CServiceListener&) = delete;
	CServiceListener& operator=(const CServiceListener&) = delete;

	// Listens on the IPv4 address (host order) and port (0: any free one) and starts serving; false with `error`.
	bool Start(uint32_t address, uint16_t port, std::string& error);
	uint16_t Port() const { return m_port; }
	// Closes the listener and every connection, and waits for their threads.
	void Stop();

private:
	struct SConnection
	{
		int socket = -1;
		std::thread thread;
		std::atomic<bool> done = false;
	};

	void Accept();
	void Serve(SConnection& connection);

	COnlineService& m_service;
	size_t m_maxConnections;
	int m_idleMs;
	int m_listen = -1;
	uint16_t m_port = 0;
	std::atomic<bool> m_stopping = false;
	std::thread m_acceptThread;
	std::mutex m_connectionsLock;
	std::list<SConnection> m_connections;
};

} // namespace Online
