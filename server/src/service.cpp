#include "service.h"

#include "host/online_format.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/online_client.h"
#include "passwords.h"

namespace Online
{
namespace
{

using namespace Host::Online;

SResponse Answer(Op op, uint16_t result)
{
	SResponse response;
	response.op = op;
	response.result = result;
	return response;
}

bool Matches(uint32_t wanted, uint32_t value) { return wanted == kAnyValue || wanted == value; }

constexpr size_t kPlayedKept = 4096;

std::array<uint8_t, kSecurityKeyBytes> RandomKey()
{
	const std::string hex = RandomHex(kSecurityKeyBytes);
	std::array<uint8_t, kSecurityKeyBytes> key = {};
	for (size_t i = 0; i < key.size(); ++i)
		key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
	return key;
}

} // namespace

SResponse COnlineService::Handle(const SRequest& request)
{
	std::lock_guard guard(m_lock);
	try
	{
		switch (request.op)
		{
		case Op::CreateAccount:
		case Op::Login:
		case Op::ChangePassword:
		case Op::ResetPassword:
		case Op::DeleteAccount:
			return Account(request);
		default:
			break;
		}
		const auto ticket = m_tickets.find(request.ticket);
		if (ticket == m_tickets.end())
			return Answer(request.op, kResultNoTicket);
		switch (request.op)
		{
		case Op::WriteStats:
		case Op::ReadLeaderboard:
			return Stats(request, ticket->second);
		case Op::ListFiles:
		case Op::GetFile:
		case Op::ProfileExists:
		case Op::WriteProfile:
		case Op::ReadProfile:
			return Storage(request, ticket->second);
		default:
			return Lobby(request, ticket->second);
		}
	}
	catch (const std::exception& failure)
	{
		std::fprintf(stderr, "zub-online: a request failed: %s\n", failure.what());
		return Answer(request.op, kResultStoreFailed);
	}
}

std::optional<SAccount> COnlineService::CheckLogin(const std::string& name, const std::string& password)
{
	std::optional<SAccount> account = m_store.FindAccount(name);
	if (!account)
	{
		// The same work as for a known name, so that the time taken does not tell which names exist.
		static const std::string unknown = HashPassword("no account", m_settings.hashRounds);
		CheckPassword(password, unknown);
		return std::nullopt;
	}
	if (!CheckPassword(password, account->passwordHash))
		return std::nullopt;
	return account;
}

void COnlineService::EndAccountState(int64_t accountId)
{
	std::erase_if(m_tickets, [&](const auto& entry) { return entry.second.accountId == accountId; });
	std::vector<uint64_t> hosted;
	for (const auto& [id, session] : m_sessions)
		if (session.host == accountId)
			hosted.push_back(id);
	for (uint64_t id : hosted)
		EndSession(id);
}

void COnlineService::EndSession(uint64_t id)
{
	const auto session = m_sessions.find(id);
	if (session == m_sessions.end())
		return;
	m_played[id] = session->second.members;
	m_sessions.erase(session);
	// Ended sessions are kept for their players' stats, the newest kPlayedKept of them (ids rise, so the first
	// entry is the oldest).
	while (m_played.size() > kPlayedKept)
		m_played.erase(m_played.begin());
}

SResponse COnlineService::Account(const SRequest& request)
{
	switch (request.op)
	{
	case Op::CreateAccount:
	{
		if (m_store.FindAccount(request.name))
			return Answer(request.op, kResultNameTaken);
		const std::optional<int64_t> id =
		    m_store.CreateAccount(request.name, HashPassword(request.password, m_settings.hashRounds));
		return Answer(request.op, id ? kResultOk : kResultNameTaken);
	}
	case Op::Login:
	{
		const std::optional<SAccount> account = CheckLogin(request.name, request.password);
		if (!account)
			return Answer(request.op, kResultWrongLogin);
		SResponse response = Answer(request.op, kResultOk);
		response.ticket = RandomHex(kTicketLength / 2);
		response.userId = static_cast<uint64_t>(account->id);
		m_tickets[response.ticket] = {account->id, account->name};
		return response;
	}
	case Op::ChangePassword:
	{
		const std::optional<SAccount> account = CheckLogin(request.name, request.password);
		if (!account)
			return Answer(request.op, kResultWrongLogin);
		m_store.SetPasswordHash(account->id, HashPassword(request.newPassword, m_settings.hashRounds));
		EndAccountState(account->id);
		return Answer(request.op, kResultOk);
	}
	case Op::ResetPassword:
	{
		// The reset code is one the operator issued for this account; without one no password can be reset.
		const std::optional<SAccount> account = m_store.FindAccount(request.name);
		if (!account || account->resetHash.empty() || !CheckPassword(request.password, account->resetHash))
			return Answer(request.op, kResultWrongLogin);
		m_store.SetPasswordHash(account->id, HashPassword(request.newPassword, m_settings.hashRounds));
		EndAccountState(account->id);
		return Answer(request.op, kResultOk);
	}
	case Op::DeleteAccount:
	{
		const std::optional<SAccount> account = CheckLogin(request.name, request.password);
		if (!account)
			return Answer(request.op, kResultWrongLogin);
		m_store.DeleteAccount(account->id);
		EndAccountState(account->id);
		return Answer(request.op, kResultOk);
	}
	default:
		return Answer(request.op, kResultBadRequest);
	}
}

SResponse COnlineService::Lobby(const SRequest& request, const STicket& who)
{
	const auto session = m_sessions.find(request.session);
	const bool known = session != m_sessions.end();
	switch (request.op)
	{
	case Op::Advertise:
	{
		// One advertised session per host: a new one ends the one before.
		std::vector<uint64_t> hosted;
		for (const auto& [id, existing] : m_sessions)
			if (existing.host == who.accountId)
				hosted.push_back(id);
		for (uint64_t id : hosted)
			EndSession(id);
		SSession& created = m_sessions[m_nextSession];
		created.host = who.accountId;
		created.key = RandomKey();
		created.record = request.record;
		created.record.hostName = who.name;
		created.members.insert(who.accountId);
		SResponse response = Answer(request.op, kResultOk);
		response.session = m_nextSession++;
		response.key = created.key;
		return response;
	}
	case Op::UpdateSession:
	case Op::DeleteSession:
		if (!known)
			return Answer(request.op, kResultNotFound);
		if (session->second.host != who.accountId)
			return Answer(request.op, kResultNotAllowed);
		if (request.op == Op::DeleteSession)
			EndSession(request.session);
		else
		{
			session->second.record = request.record;
			session->second.record.hostName = who.name;
		}
		return Answer(request.op, kResultOk);
	case Op::FindSessions:
	{
		SResponse response = Answer(request.op, kResultOk);
		for (const auto& [id, found] : m_sessions)
		{
			const SMatchRecord& record = found.record;
			const bool fits = request.query.kind == QueryKind::Private
			                      ? request.query.privateKey != 0 && record.privateKey == request.query.privateKey
			                      : record.privateKey == 0 && Matches(request.query.gameMode, record.gameMode) &&
			                            Matches(request.query.numSongs, record.numSongs) &&
			                            Matches(request.query.difficulty, record.difficulty);
			if (!fits)
				continue;
			response.sessions.push_back({id, found.key, record});
			if (response.sessions.size() == kMaxSearchResults)
				break;
		}
		return response;
	}
	case Op::JoinSession:
	{
		if (!known)
			return Answer(request.op, kResultNotFound);
		if (session->second.key != request.key)
			return Answer(request.op, kResultNotAllowed);
		session->second.members.insert(who.accountId);
		SResponse response = Answer(request.op, kResultOk);
		response.record = session->second.record;
		response.userId = static_cast<uint64_t>(session->second.host);
		return response;
	}
	case Op::RelaySend:
	case Op::RelayReceive:
	{
		if (!known)
			return Answer(request.op, kResultNotFound);
		// Only a member relays or reads; a datagram goes to a member of the same session, never back to its sender.
		const int64_t peer = static_cast<int64_t>(request.peer);
		if (!session->second.members.contains(who.accountId) ||
		    (request.op == Op::RelaySend &&
		     (session->second.key != request.key ||
		      (peer != 0 && (peer == who.accountId || !session->second.members.contains(peer))))))
			return Answer(request.op, kResultNotAllowed);
		SResponse response = Answer(request.op, kResultOk);
		if (request.op == Op::RelaySend)
		{
			for (int64_t member : session->second.members)
			{
				if (member == who.accountId || (peer != 0 && member != peer))
					continue;
				auto& mailbox = session->second.mailboxes[member];
				if (mailbox.size() == m_settings.relayQueue)
					mailbox.pop_front();
				mailbox.emplace_back(who.accountId, request.data);
			}
			return response;
		}
		auto& mailbox = session->second.mailboxes[who.accountId];
		while (!mailbox.empty() && response.datagrams.size() < kMaxRelayed)
		{
			response.senders.push_back(static_cast<uint64_t>(mailbox.front().first));
			response.datagrams.push_back(std::move(mailbox.front().second));
			mailbox.pop_front();
		}
		return response;
	}
	default:
		return Answer(request.op, kResultBadRequest);
	}
}

SResponse COnlineService::Stats(const SRequest& request, const STicket& who)
{
	if (request.op == Op::WriteStats)
	{
		const auto live = m_sessions.find(request.session);
		const auto ended = m_played.find(request.session);
		const bool played = (live != m_sessions.end() && live->second.members.contains(who.accountId)) ||
		                    (ended != m_played.end() && ended->second.contains(who.accountId));
		if (!played)
			return Answer(request.op, kResultNotAllowed);
		SScore score;
		score.board = request.board;
		score.accountId = who.accountId;
		score.score = request.score;
		score.rating = request.rating;
		score.columns = request.columns;
		m_store.WriteScore(score);
		return Answer(request.op, kResultOk);
	}
	uint32_t first = request.first;
	if (request.filter != BoardFilter::Rank)
	{
		const uint32_t centre = request.filter == BoardFilter::Me ? m_store.RankOfAccount(request.board, who.accountId)
		                                                          : m_store.RankOfScore(request.board, request.score);
		if (centre == 0)
			return Answer(request.op, kResultOk);
		first = centre > request.count / 2 ? centre - request.count / 2 : 1;
	}
	SResponse response = Answer(request.op, kResultOk);
	for (const SScore& score : m_store.ReadBoard(request.board, first, request.count))
		response.rows.push_back(
		    {score.rank, static_cast<uint64_t>(score.accountId), score.name, score.score, score.rating, score.columns});
	return response;
}

SResponse COnlineService::Storage(const SRequest& request, const STicket& who)
{
	SResponse response = Answer(request.op, kResultOk);
	switch (request.op)
	{
	case Op::ListFiles:
		for (const SStoredFile& file : m_store.ListFiles(request.fileName, kMaxListedFiles))
			response.files.push_back({static_cast<uint64_t>(file.id), file.name, static_cast<uint64_t>(file.number),
			                          static_cast<uint32_t>(file.data.size())});
		return response;
	case Op::GetFile:
	{
		std::optional<SStoredFile> file = m_store.GetFile(static_cast<int64_t>(request.fileId));
		if (!file)
			return Answer(request.op, kResultNotFound);
		response.data = std::move(file->data);
		return response;
	}
	case Op::ProfileExists:
		response.data = {
		    static_cast<uint8_t>(m_store.ReadProfile(who.accountId, static_cast<int>(request.profile)) ? 1 : 0)};
		return response;
	case Op::WriteProfile:
		m_store.WriteProfile(who.accountId, static_cast<int>(request.profile), request.data);
		return response;
	case Op::ReadProfile:
	{
		std::optional<std::vector<uint8_t>> data =
		    m_store.ReadProfile(who.accountId, static_cast<int>(request.profile));
		if (!data)
			return Answer(request.op, kResultNotFound);
		response.data = std::move(*data);
		return response;
	}
	default:
		return Answer(request.op, kResultBadRequest);
	}
}

std::optional<std::string> COnlineService::IssueResetCode(const std::string& name)
{
	std::lock_guard guard(m_lock);
	const std::optional<SAccount> account = m_store.FindAccount(name);
	if (!account)
		return std::nullopt;
	// Sixteen hexadecimal digits: a password-sized text the player types in place of the password.
	const std::string code = RandomHex(kMaxPassword / 2);
	m_store.SetResetHash(account->id, HashPassword(code, m_settings.hashRounds));
	return code;
}

void COnlineService::PutFile(const std::string& name, const std::vector<uint8_t>& data)
{
	std::lock_guard guard(m_lock);
	m_store.PutFile(name, data);
}

bool CServiceListener::Start(uint32_t address, uint16_t port, std::string& error)
{
	m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (m_listen < 0)
	{
		error = Host::Online::Format("no socket: {}", std::strerror(errno));
		return false;
	}
	const int reuse = 1;
	::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
	sockaddr_in local = {};
	local.sin_family = AF_INET;
	local.sin_port = htons(port);
	local.sin_addr.s_addr = htonl(address);
	socklen_t size = sizeof(local);
	if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
	    ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&local), &size) != 0)
	{
		error = Host::Online::Format("cannot listen at port {}: {}", port, std::strerror(errno));
		::close(m_listen);
		m_listen = -1;
		return false;
	}
	m_port = ntohs(local.sin_port);
	m_acceptThread = std::thread([this] { Accept(); });
	return true;
}

void CServiceListener::Stop()
{
	if (m_listen < 0)
		return;
	m_stopping = true;
	::shutdown(m_listen, SHUT_RDWR);
	m_acceptThread.join();
	::close(m_listen);
	m_listen = -1;
	std::lock_guard guard(m_connectionsLock);
	for (SConnection& connection : m_connections)
		::shutdown(connection.socket, SHUT_RDWR);
	for (SConnection& connection : m_connections)
	{
		connection.thread.join();
		::close(connection.socket);
	}
	m_connections.clear();
}

void CServiceListener::Accept()
{
	while (!m_stopping)
	{
		const int socket = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
		if (socket < 0)
		{
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			return;
		}
		std::lock_guard guard(m_connectionsLock);
		if (m_stopping)
		{
			::close(socket);
			return;
		}
		// Connections that have ended leave the list here, each with its thread joined.
		for (auto it = m_connections.begin(); it != m_connections.end();)
		{
			if (!it->done)
			{
				++it;
				continue;
			}
			it->thread.join();
			::close(it->socket);
			it = m_connections.erase(it);
		}
		// Each connection has a thread: past the limit a new one is closed at once rather than let a flood of
		// idle connections use up the machine.
		if (m_connections.size() >= m_maxConnections)
		{
			std::fprintf(stderr, "zub-online: refused a connection: %zu are open\n", m_connections.size());
			::close(socket);
			continue;
		}
		SConnection& connection = m_connections.emplace_back();
		connection.socket = socket;
		connection.thread = std::thread([this, &connection] { Serve(connection); });
	}
}

void CServiceListener::Serve(SConnection& connection)
{
	for (;;)
	{
		std::string error;
		bool closed = false;
		const std::optional<std::vector<uint8_t>> body = ReadFrame(connection.socket, m_idleMs, error, &closed);
		if (!body)
		{
			if (!closed && !m_stopping)
				std::fprintf(stderr, "zub-online: a connection ended: %s\n", error.c_str());
			break;
		}
		std::optional<SRequest> request = ParseRequest(*body, error);
		SResponse response;
		if (request)
			response = m_service.Handle(*request);
		else
		{
			std::fprintf(stderr, "zub-online: refused a malformed request: %s\n", error.c_str());
			// An answer needs a known operation; a frame without one ends the connection.
			if (body->empty() || !IsKnownOp((*body)[0]))
				break;
			response.op = static_cast<Op>((*body)[0]);
			response.result = kResultBadRequest;
		}
		if (!WriteFrame(connection.socket, EncodeResponse(response), m_idleMs))
			break;
	}
	// The peer sees the end at once; the socket itself is closed when the thread is joined.
	::shutdown(connection.socket, SHUT_RDWR);
	connection.done = true;
}

} // namespace Online
