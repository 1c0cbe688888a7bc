// The service's storage: accounts, leaderboard rows, text files and profiles, behind one small interface.
//
// Every write is durable when it returns (the store's own transaction has committed), so an answer the service
// sends after it never names data that a crash can lose. A store that fails throws CStoreError; the service turns
// that into a refusal of the one request. Any thread: each call is whole (its statements in one transaction where it
// needs more than one), so several services over one database see each other's writes.
//
// Besides the lasting data the store keeps what the service's players share while they play: login tickets (until
// they expire or are signed out), advertised sessions with their members and relayed datagrams, and the sessions
// that have ended (their members may still post their stats). Times are milliseconds on the service's clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/online_protocol.h"

namespace Online
{

class CStoreError : public std::runtime_error
{
public:
	using std::runtime_error::runtime_error;
};

struct SAccount
{
	int64_t id = 0;
	std::string name;
	std::string passwordHash;
	// Empty unless the operator issued a reset code, which counts until resetExpires.
	std::string resetHash;
	int64_t resetExpires = 0;
};

// Who a live ticket names.
struct STicketOwner
{
	int64_t accountId = 0;
	std::string name;
};

// Live tickets one account holds at most (each sign-in makes one).
inline constexpr int64_t kTicketsPerAccount = 8;

using SessionKey = std::array<uint8_t, Host::Online::kSecurityKeyBytes>;

struct SStoredSession
{
	uint64_t id = 0;
	int64_t host = 0;
	SessionKey key = {};
	Host::Online::SMatchRecord record;
};

// What a session request found: done, no such live session, or not for this account.
enum class ESessionResult
{
	Done,
	NotFound,
	NotAllowed,
};

struct SScore
{
	uint32_t board = 0;
	int64_t accountId = 0;
	std::string name;
	int64_t score = 0;
	int32_t rating = 0;
	std::array<int64_t, 3> columns = {};
	// Rank on its board, 1 the best (set by reads).
	uint32_t rank = 0;
};

struct SStoredFile
{
	int64_t id = 0;
	std::string name;
	int64_t number = 0;
	std::vector<uint8_t> data;
};

class IStore
{
public:
	virtual ~IStore() = default;
	// The new account's id; none when the name is taken.
	virtual std::optional<int64_t> CreateAccount(const std::string& name, const std::string& passwordHash) = 0;
	virtual std::optional<SAccount> FindAccount(const std::string& name) = 0;
	// Also clears the reset code.
	virtual void SetPasswordHash(int64_t accountId, const std::string& passwordHash) = 0;
	virtual void SetResetHash(int64_t accountId, const std::string& resetHash, int64_t expires) = 0;
	// The account with its rows, profiles and the addresses where it has signed in.
	virtual void DeleteAccount(int64_t accountId) = 0;

	// A new ticket of the account (its name kept with it); the tickets expired by `now` go, and the account keeps its
	// newest kTicketsPerAccount.
	virtual void PutTicket(const std::string& ticket, int64_t accountId, const std::string& name, int64_t expires,
	                       int64_t now) = 0;
	// The owner of a ticket that has not expired at `now` (an expired one is removed).
	virtual std::optional<STicketOwner> FindTicket(const std::string& ticket, int64_t now) = 0;
	virtual void DeleteTicket(const std::string& ticket) = 0;
	// Ends the account's tickets and the sessions it hosts (after a password change or a deletion).
	virtual void EndAccountState(int64_t accountId) = 0;

	// Sessions are refreshed by their host (advertised or updated); one not refreshed since the `liveSince` a call
	// is given has a silent host and counts as ended (the next advertisement of any host ends it for good).
	//
	// A new session of `host` (a member of it), refreshed at `now`, ending the one it advertised before (one session
	// per host) and every session not refreshed since `liveSince`.
	virtual uint64_t Advertise(int64_t host, const SessionKey& key, const Host::Online::SMatchRecord& record,
	                           int64_t now, int64_t liveSince) = 0;
	// The host's new record of its live session, refreshed at `now`, or the session ended; only its host may.
	virtual ESessionResult UpdateSession(uint64_t id, int64_t host, const Host::Online::SMatchRecord& record,
	                                     int64_t now, int64_t liveSince) = 0;
	virtual ESessionResult EndSession(uint64_t id, int64_t host) = 0;
	// Ends every session the account hosts (its host signed out).
	virtual void EndHostedSessions(int64_t host) = 0;
	// Live sessions that fit the query and have a place left (members fewer than the record's players and open
	// slots: a match under way, whose players are all in, is not offered), at most `limit`, in random order.
	virtual std::vector<SStoredSession> FindSessions(const Host::Online::SQuery& query, size_t limit,
	                                                 int64_t liveSince) = 0;
	// Admits the account to a live session when it is a member already, or the session has a place left (its
	// members fewer than the record's players and open slots) and, for a private one, `privateKey` is its key.
	// The session when admitted.
	virtual std::optional<SStoredSession> JoinSession(uint64_t id, int64_t account, uint32_t privateKey,
	                                                  ESessionResult& result, int64_t liveSince) = 0;
	// A live session and whether the account is a member of it.
	virtual std::optional<SStoredSession> FindMembership(uint64_t id, int64_t account, bool& member,
	                                                     int64_t liveSince) = 0;
	// Queues a datagram from `sender` for each other member (or for `peer` alone when it is not 0), each member
	// keeping its newest `queue`.
	virtual void Relay(uint64_t id, int64_t sender, int64_t peer, const std::vector<uint8_t>& data, size_t queue) = 0;
	// Takes the account's oldest waiting datagrams, at most `limit`, each with its sender.
	virtual std::vector<std::pair<int64_t, std::vector<uint8_t>>> TakeRelayed(uint64_t id, int64_t account,
	                                                                          size_t limit) = 0;
	// True when the account played in the session, live or among the newest ended ones.
	virtual bool Played(uint64_t id, int64_t account) = 0;

	// Attempts counted under a key (failed sign-ins of an account or from an address, accounts made from an
	// address), in windows: a window begins at the first attempt counted after the last one ended and lasts the
	// `window` given then. Kept with the live tables, so that services over one database count together.
	// The count of each key's window that has not ended by `now` (0 when none), in the order of `keys`.
	virtual std::vector<int64_t> CountedAttempts(const std::vector<std::string>& keys, int64_t now) = 0;
	// One more attempt under each key; windows that ended by `now` go.
	virtual void CountAttempt(const std::vector<std::string>& keys, int64_t now, int64_t window) = 0;
	virtual void ForgetAttempts(const std::string& key) = 0;
	// The addresses where an account has signed in (IPv4, host order), each remembered until a time. They belong to
	// the account, not its name: DeleteAccount forgets them, and a new account of the same name is known nowhere.
	// Kept with the live tables.
	virtual bool KnownAddress(int64_t accountId, uint32_t address, int64_t now) = 0;
	// Remembers the address for the account until `until`; the addresses remembered until `now` or earlier go.
	virtual void RememberAddress(int64_t accountId, uint32_t address, int64_t until, int64_t now) = 0;

	// Keeps the account's best score on the board (a lower one changes nothing).
	virtual void WriteScore(const SScore& score) = 0;
	// `count` rows from rank `first` (1 is the best); ties go to the earlier account.
	virtual std::vector<SScore> ReadBoard(uint32_t board, uint32_t first, uint32_t count) = 0;
	// The rank of the account's row (0: none), and the rank a row with `score` would take (behind its equals).
	virtual uint32_t RankOfAccount(uint32_t board, int64_t accountId) = 0;
	virtual uint32_t RankOfScore(uint32_t board, int64_t score) = 0;

	// A new version of a text file (its number one above the newest of that name).
	virtual void PutFile(const std::string& name, const std::vector<uint8_t>& data) = 0;
	// The files of that name, newest first.
	virtual std::vector<SStoredFile> ListFiles(const std::string& name, uint32_t limit) = 0;
	virtual std::optional<SStoredFile> GetFile(int64_t id) = 0;

	virtual void WriteProfile(int64_t accountId, int kind, const std::vector<uint8_t>& data) = 0;
	virtual std::optional<std::vector<uint8_t>> ReadProfile(int64_t accountId, int kind) = 0;
};

} // namespace Online
