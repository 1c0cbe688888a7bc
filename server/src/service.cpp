#include "service.h"

#include <chrono>
#include <cstdio>

#include "host/online_format.h"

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

SessionKey RandomKey()
{
	const std::string hex = RandomHex(kSecurityKeyBytes);
	SessionKey key = {};
	for (size_t i = 0; i < key.size(); ++i)
		key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
	return key;
}

// The keys attempts are counted under in the store.
std::string AccountKey(const std::string& name, uint32_t from) { return Format("sign-in {} from {}", name, from); }
std::string AddressKey(uint32_t from) { return Format("sign-in from {}", from); }
std::string SignedInKey(const std::string& name, uint32_t from) { return Format("signed in {} from {}", name, from); }
std::string FirstSignInsKey(uint32_t from) { return Format("first sign-ins from {}", from); }
std::string MadeKey(uint32_t from) { return Format("accounts from {}", from); }
std::string KeyTriesKey(uint32_t from) { return Format("private keys from {}", from); }

uint16_t SessionAnswer(ESessionResult result)
{
	switch (result)
	{
	case ESessionResult::Done:
		return kResultOk;
	case ESessionResult::NotFound:
		return kResultNotFound;
	case ESessionResult::NotAllowed:
		return kResultNotAllowed;
	}
	return kResultNotAllowed;
}

} // namespace

COnlineService::COnlineService(IStore& store, SServiceSettings settings)
    : m_store(store), m_settings(std::move(settings)), m_unknownHash(HashPassword("no account", m_settings.hashRounds))
{
}

int64_t COnlineService::Now() const
{
	if (m_settings.clock)
		return m_settings.clock();
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
	    .count();
}

int64_t COnlineService::LiveSince() const { return Now() - m_settings.sessionSilenceMs; }

SResponse COnlineService::Handle(const SRequest& request, uint32_t from, int64_t* account)
{
	int64_t proved = 0;
	SResponse response = Respond(request, from, proved);
	if (account != nullptr)
		*account = proved;
	return response;
}

SResponse COnlineService::Respond(const SRequest& request, uint32_t from, int64_t& proved)
{
	try
	{
		switch (request.op)
		{
		case Op::CreateAccount:
		case Op::Login:
		case Op::ChangePassword:
		case Op::ResetPassword:
		case Op::DeleteAccount:
			return Account(request, from, proved);
		default:
			break;
		}
		const std::optional<STicketOwner> who = m_store.FindTicket(request.ticket, Now());
		if (!who)
			return Answer(request.op, kResultNoTicket);
		proved = who->accountId;
		switch (request.op)
		{
		case Op::Logout:
			// A host that signs out has left its session: no one may find or join it any more.
			m_store.DeleteTicket(request.ticket);
			m_store.EndHostedSessions(who->accountId);
			return Answer(request.op, kResultOk);
		case Op::WriteStats:
		case Op::ReadLeaderboard:
			return Stats(request, *who);
		case Op::ListFiles:
		case Op::GetFile:
		case Op::ProfileExists:
		case Op::WriteProfile:
		case Op::ReadProfile:
			return Storage(request, *who);
		default:
			return Lobby(request, *who, from);
		}
	}
	catch (const std::exception& failure)
	{
		std::fprintf(stderr, "zub-online: a request failed: %s\n", failure.what());
		return Answer(request.op, kResultStoreFailed);
	}
}

std::optional<SAccount> COnlineService::CheckLogin(std::optional<SAccount> account, const std::string& password)
{
	if (!account)
	{
		// The same work as for a known name, so that the time taken does not tell which names exist.
		CheckPassword(password, m_unknownHash);
		return std::nullopt;
	}
	if (!CheckPassword(password, account->passwordHash))
		return std::nullopt;
	return account;
}

SResponse COnlineService::Account(const SRequest& request, uint32_t from, int64_t& proved)
{
	if (request.op == Op::CreateAccount)
	{
		const std::string made = MadeKey(from);
		if (m_store.CountedAttempts({made}, Now())[0] >= m_settings.accountsPerAddress)
			return Answer(request.op, kResultTooManyAttempts);
		if (m_store.FindAccount(request.name))
			return Answer(request.op, kResultNameTaken);
		const std::optional<int64_t> id =
		    m_store.CreateAccount(request.name, HashPassword(request.password, m_settings.hashRounds));
		if (!id)
			return Answer(request.op, kResultNameTaken);
		m_store.CountAttempt({made}, Now(), m_settings.accountWindowMs);
		return Answer(request.op, kResultOk);
	}
	// Every other account request proves a password (or a reset code): limited, and refused before any hashing
	// once this account has failed or succeeded too often from the address. The address's counts over every account
	// (failures, and accounts signing in there for the first time) hold only accounts not yet known there: one member
	// of a shared address never locks out the others who sign in from it. The failures of one address never hold the
	// account at another.
	const std::vector<std::string> keys = {AccountKey(request.name, from), AddressKey(from)};
	const std::string signedIn = SignedInKey(request.name, from);
	const std::string firstSignIns = FirstSignInsKey(from);
	const std::vector<int64_t> counts = m_store.CountedAttempts({keys[0], keys[1], signedIn, firstSignIns}, Now());
	if (counts[0] >= m_settings.failuresPerAccount || counts[2] >= m_settings.signInsPerAddress)
		return Answer(request.op, kResultTooManyAttempts);
	// The addresses where an account has signed in are the account's own, not its name's: a name deleted and made
	// again by someone else is known nowhere. (Asked for an unknown name too, as account 0, which no account is, so
	// that the time taken does not tell which names exist.)
	std::optional<SAccount> account = m_store.FindAccount(request.name);
	const bool knownHere = m_store.KnownAddress(account ? account->id : 0, from, Now());
	if (!knownHere && (counts[1] >= m_settings.failuresPerAddress || counts[3] >= m_settings.signInsPerAddress))
		return Answer(request.op, kResultTooManyAttempts);
	if (request.op == Op::ResetPassword)
	{
		// The reset code is one the operator issued for this account and still counts; without one no password
		// can be reset.
		if (account && (account->resetHash.empty() || account->resetExpires <= Now() ||
		                !CheckPassword(request.password, account->resetHash)))
			account.reset();
	}
	else
		account = CheckLogin(std::move(account), request.password);
	if (!account)
	{
		m_store.CountAttempt(keys, Now(), m_settings.failureWindowMs);
		return Answer(request.op, kResultWrongLogin);
	}
	// A sign-in that succeeded clears the account's failures from that address (not the address's over all).
	if (counts[0] > 0)
		m_store.ForgetAttempts(keys[0]);
	if (knownHere)
		m_store.CountAttempt({signedIn}, Now(), m_settings.signInWindowMs);
	else
	{
		m_store.CountAttempt({signedIn, firstSignIns}, Now(), m_settings.signInWindowMs);
		m_store.RememberAddress(account->id, from, Now() + m_settings.knownAddressMs, Now());
	}
	switch (request.op)
	{
	case Op::Login:
	{
		proved = account->id;
		SResponse response = Answer(request.op, kResultOk);
		response.ticket = RandomHex(kTicketLength / 2);
		response.userId = static_cast<uint64_t>(account->id);
		m_store.PutTicket(response.ticket, account->id, account->name, Now() + m_settings.ticketLifetimeMs, Now());
		return response;
	}
	case Op::ChangePassword:
	case Op::ResetPassword:
		m_store.SetPasswordHash(account->id, HashPassword(request.newPassword, m_settings.hashRounds));
		m_store.EndAccountState(account->id);
		return Answer(request.op, kResultOk);
	case Op::DeleteAccount:
		m_store.EndAccountState(account->id);
		m_store.DeleteAccount(account->id);
		return Answer(request.op, kResultOk);
	default:
		return Answer(request.op, kResultBadRequest);
	}
}

SResponse COnlineService::Lobby(const SRequest& request, const STicketOwner& who, uint32_t from)
{
	// A private session is found or joined by its 32-bit key: each address tries few keys.
	const bool byPrivateKey = (request.op == Op::FindSessions && request.query.kind == QueryKind::Private) ||
	                          (request.op == Op::JoinSession && request.query.privateKey != 0);
	if (byPrivateKey)
	{
		const std::string key = KeyTriesKey(from);
		if (m_store.CountedAttempts({key}, Now())[0] >= m_settings.privateSearchesPerAddress)
			return Answer(request.op, kResultTooManyAttempts);
		m_store.CountAttempt({key}, Now(), m_settings.privateSearchWindowMs);
	}
	switch (request.op)
	{
	case Op::Advertise:
	{
		SMatchRecord record = request.record;
		record.hostName = who.name;
		const SessionKey key = RandomKey();
		SResponse response = Answer(request.op, kResultOk);
		response.session = m_store.Advertise(who.accountId, key, record, Now(), LiveSince());
		response.key = key;
		return response;
	}
	case Op::UpdateSession:
	{
		SMatchRecord record = request.record;
		record.hostName = who.name;
		return Answer(request.op,
		              SessionAnswer(m_store.UpdateSession(request.session, who.accountId, record, Now(), LiveSince())));
	}
	case Op::DeleteSession:
		return Answer(request.op, SessionAnswer(m_store.EndSession(request.session, who.accountId)));
	case Op::FindSessions:
	{
		// The sessions without their keys: a key is handed only to a player the session admits.
		SResponse response = Answer(request.op, kResultOk);
		for (const SStoredSession& found : m_store.FindSessions(request.query, kMaxSearchResults, LiveSince()))
			response.sessions.push_back({found.id, found.record});
		return response;
	}
	case Op::JoinSession:
	{
		ESessionResult result = ESessionResult::NotFound;
		const std::optional<SStoredSession> joined =
		    m_store.JoinSession(request.session, who.accountId, request.query.privateKey, result, LiveSince());
		if (!joined)
			return Answer(request.op, SessionAnswer(result));
		SResponse response = Answer(request.op, kResultOk);
		response.record = joined->record;
		response.userId = static_cast<uint64_t>(joined->host);
		response.key = joined->key;
		return response;
	}
	case Op::RelaySend:
	case Op::RelayReceive:
	{
		bool member = false;
		const std::optional<SStoredSession> session =
		    m_store.FindMembership(request.session, who.accountId, member, LiveSince());
		// A member of a session that has ended still reads what was sent to it before the end (the host's last
		// datagrams, sent as its song ended); nothing more is sent in it.
		const bool ended = !session && request.op == Op::RelayReceive && m_store.Played(request.session, who.accountId);
		if (!session && !ended)
			return Answer(request.op, kResultNotFound);
		// Only a member relays or reads; a datagram goes to a member of the same session, never back to its sender.
		if (!ended && !member)
			return Answer(request.op, kResultNotAllowed);
		SResponse response = Answer(request.op, kResultOk);
		if (request.op == Op::RelayReceive)
		{
			for (auto& [sender, datagram] : m_store.TakeRelayed(request.session, who.accountId, kMaxRelayed))
			{
				response.senders.push_back(static_cast<uint64_t>(sender));
				response.datagrams.push_back(std::move(datagram));
			}
			return response;
		}
		const int64_t peer = static_cast<int64_t>(request.peer);
		bool peerMember = peer == 0;
		if (peer != 0 && peer != who.accountId)
			m_store.FindMembership(request.session, peer, peerMember, LiveSince());
		if (session->key != request.key || !peerMember)
			return Answer(request.op, kResultNotAllowed);
		m_store.Relay(request.session, who.accountId, peer, request.data, m_settings.relayQueue);
		return response;
	}
	default:
		return Answer(request.op, kResultBadRequest);
	}
}

SResponse COnlineService::Stats(const SRequest& request, const STicketOwner& who)
{
	if (request.op == Op::WriteStats)
	{
		if (!IsValidBoardWrite(request))
			return Answer(request.op, kResultBadRequest);
		if (!m_store.Played(request.session, who.accountId))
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

SResponse COnlineService::Storage(const SRequest& request, const STicketOwner& who)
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
	const std::optional<SAccount> account = m_store.FindAccount(name);
	if (!account)
		return std::nullopt;
	// Sixteen hexadecimal digits: a password-sized text the player types in place of the password.
	const std::string code = RandomHex(kMaxPassword / 2);
	m_store.SetResetHash(account->id, HashPassword(code, m_settings.hashRounds), Now() + m_settings.resetLifetimeMs);
	return code;
}

void COnlineService::PutFile(const std::string& name, const std::vector<uint8_t>& data) { m_store.PutFile(name, data); }

} // namespace Online
