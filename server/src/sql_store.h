// The store over an SQL database: one set of statements, run on SQLite (the default, one file) or PostgreSQL.
//
// ISqlConnection is what the two databases differ in: how a statement with parameters runs, and the schema's
// column types. Parameters are $1, $2, ... in both (SQLite binds them by name) and are numbers or texts; result
// values come back as text (null as none), and binary data is kept as lower-case hexadecimal text, so that both
// databases keep the same columns.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store.h"

namespace Online
{

using SqlRow = std::vector<std::optional<std::string>>;
using SqlParam = std::variant<int64_t, std::string>;
using SqlParams = std::vector<SqlParam>;

class ISqlConnection
{
public:
	virtual ~ISqlConnection() = default;
	// Runs one statement; its rows (none for a statement without any). Throws CStoreError.
	virtual std::vector<SqlRow> Run(const std::string& sql, const SqlParams& params) = 0;
	// The schema's column type of an account id that the database numbers itself.
	virtual const char* IdColumn() const = 0;
	// How the live tables are made: "TABLE", or where the database can keep a table out of its crash log (and so
	// commit it without a sync), such a table; a crash of the machine may then lose them.
	virtual const char* LiveTable() const { return "TABLE"; }
	// Statements that open a transaction.
	virtual const char* BeginText() const { return "BEGIN"; }
	// What a SELECT ends with to lock the rows it reads until the transaction ends ("" where the transaction
	// locks the whole database, as SQLite's does).
	virtual const char* LockRows() const { return ""; }
	virtual const char* Name() const = 0;
};

// SQLite in write-ahead-log mode; `synced`: with full sync (a committed write survives a crash of the process or
// machine), else never synced (a commit survives a crash of the process only).
std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path, bool synced);
// PostgreSQL through libpq; `conninfo` is libpq's connection text ("host=... port=... dbname=...").
std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& conninfo);

// The store over pools of connections, all opened at the start, so that requests run at once. A call takes
// a connection for its statements, waiting while every one is in use; with `oneWriter` (SQLite, which takes one
// writer at a time) the calls that write also take turns among themselves, while reads go on beside them.
//
// The live tables (tickets, sessions, members, relayed datagrams, attempt counts, addresses known per account) are in
// the database of the lasting ones, or, when the store is given a second opener, in a database of their own on a pool
// of its own (SQLite: a file that is never synced), so that a write of theirs never waits for a sync of the lasting
// tables.
class CSqlStore final : public IStore
{
public:
	using Opener = std::function<std::unique_ptr<ISqlConnection>()>;
	struct SPoolSettings
	{
		Opener open;
		size_t connections = 1;
		bool oneWriter = false;
	};
	// Opens the first connections and makes the schema where it is missing.
	CSqlStore(SPoolSettings lasting, std::optional<SPoolSettings> live = std::nullopt);

	std::optional<int64_t> CreateAccount(const std::string& name, const std::string& passwordHash) override;
	std::optional<SAccount> FindAccount(const std::string& name) override;
	void SetPasswordHash(int64_t accountId, const std::string& passwordHash) override;
	void SetResetHash(int64_t accountId, const std::string& resetHash, int64_t expires) override;
	void DeleteAccount(int64_t accountId) override;
	void PutTicket(const std::string& ticket, int64_t accountId, const std::string& name, int64_t expires,
	               int64_t now) override;
	std::optional<STicketOwner> FindTicket(const std::string& ticket, int64_t now) override;
	void DeleteTicket(const std::string& ticket) override;
	void EndAccountState(int64_t accountId) override;
	uint64_t Advertise(int64_t host, const SessionKey& key, const Host::Online::SMatchRecord& record, int64_t now,
	                   int64_t liveSince) override;
	ESessionResult UpdateSession(uint64_t id, int64_t host, const Host::Online::SMatchRecord& record, int64_t now,
	                             int64_t liveSince) override;
	ESessionResult EndSession(uint64_t id, int64_t host) override;
	void EndHostedSessions(int64_t host) override;
	std::vector<SStoredSession> FindSessions(const Host::Online::SQuery& query, size_t limit,
	                                         int64_t liveSince) override;
	std::optional<SStoredSession> JoinSession(uint64_t id, int64_t account, uint32_t privateKey, ESessionResult& result,
	                                          int64_t liveSince) override;
	std::optional<SStoredSession> FindMembership(uint64_t id, int64_t account, bool& member,
	                                             int64_t liveSince) override;
	void Relay(uint64_t id, int64_t sender, int64_t peer, const std::vector<uint8_t>& data, size_t queue) override;
	std::vector<std::pair<int64_t, std::vector<uint8_t>>> TakeRelayed(uint64_t id, int64_t account,
	                                                                  size_t limit) override;
	bool Played(uint64_t id, int64_t account) override;
	std::vector<int64_t> CountedAttempts(const std::vector<std::string>& keys, int64_t now) override;
	void CountAttempt(const std::vector<std::string>& keys, int64_t now, int64_t window) override;
	void ForgetAttempts(const std::string& key) override;
	bool KnownAddress(int64_t accountId, uint32_t address, int64_t now) override;
	void RememberAddress(int64_t accountId, uint32_t address, int64_t until, int64_t now) override;
	void WriteScore(const SScore& score) override;
	std::vector<SScore> ReadBoard(uint32_t board, uint32_t first, uint32_t count) override;
	uint32_t RankOfAccount(uint32_t board, int64_t accountId) override;
	uint32_t RankOfScore(uint32_t board, int64_t score) override;
	void PutFile(const std::string& name, const std::vector<uint8_t>& data) override;
	std::vector<SStoredFile> ListFiles(const std::string& name, uint32_t limit) override;
	std::optional<SStoredFile> GetFile(int64_t id) override;
	void WriteProfile(int64_t accountId, int kind, const std::vector<uint8_t>& data) override;
	std::optional<std::vector<uint8_t>> ReadProfile(int64_t accountId, int kind) override;

private:
	struct SPool
	{
		explicit SPool(SPoolSettings given) : settings(std::move(given))
		{
			settings.connections = std::max<size_t>(settings.connections, 1);
		}
		SPoolSettings settings;
		std::mutex writeLock;
		size_t opened = 0;
		std::mutex lock;
		std::condition_variable returned;
		std::vector<std::unique_ptr<ISqlConnection>> idle;
	};
	enum class EPart
	{
		Lasting,
		Live,
	};
	// A connection of the part's pool for one call, given back when it ends.
	class CLease
	{
	public:
		CLease(CSqlStore& store, EPart part, bool write = false);
		~CLease();
		CLease(const CLease&) = delete;
		CLease& operator=(const CLease&) = delete;
		ISqlConnection& operator*() const { return *m_connection; }
		ISqlConnection* operator->() const { return m_connection.get(); }

	private:
		std::unique_lock<std::mutex> m_writing;
		SPool& m_pool;
		std::unique_ptr<ISqlConnection> m_connection;
	};

	// A score waiting for the writer that commits it (SQLite's group commit).
	struct SPendingScore
	{
		SScore score;
		bool done = false;
		std::exception_ptr failure;
	};

	static void OpenAll(SPool& pool);
	// Moves the addresses a store made before they belonged to accounts kept by name (in the attempt counts) to the
	// account that has the name now.
	void MoveKnownAddresses();
	static void InTransaction(ISqlConnection& db, const auto& work);
	static void WriteScoreIn(ISqlConnection& db, const SScore& score);
	// Ends a live session (its members are kept for their stats, its waiting datagrams dropped) and forgets the
	// oldest ended ones past the number kept.
	static void EndSessionIn(ISqlConnection& db, uint64_t id);

	std::unique_ptr<SPool> m_lasting;
	// The live tables' own pool; none when they are in the lasting database.
	std::unique_ptr<SPool> m_live;
	std::mutex m_scoresLock;
	std::condition_variable m_scoresCommitted;
	std::vector<SPendingScore*> m_pendingScores;
	// A caller is committing a batch of scores.
	bool m_committing = false;
};

// Opens the store a location names: "sqlite:PATH" (or a plain path) or "postgres:CONNINFO", the latter with at most
// `connections` connections at once (SQLite has four for each of its two files, one writing at a time in each).
// Throws CStoreError.
std::unique_ptr<IStore> OpenStore(const std::string& location, size_t connections = 16);

} // namespace Online
