/*
 * Keeps accounts, scores, files, profiles, sign-in tickets, match sessions, relayed datagrams and
 * attempt counts in SQL tables, over connections borrowed from pools. A method takes a CLease for
 * the lasting or the live part, runs statements with numbered parameters and turns the rows back
 * into values with Number, Text and FromHex; the lease's destructor returns the connection. Steps
 * that must land together run inside InTransaction. The constructor creates the tables and brings
 * older ones up to date before it fills the pools. OpenStore chooses between PostgreSQL with one
 * shared pool and SQLite with a pool for each part.
 */
#include "sql_store.h"

#include "host/online_format.h"
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace Online
{
namespace
{

// Bytes are stored in TEXT columns as two lower-case digits each, high half first, which is the
// form FromHex accepts: 0x2F becomes "2f".
std::string ToHex(const std::vector<uint8_t>& bytes)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string text;
	text.reserve(bytes.size() * 2);
	for (uint8_t byte : bytes)
	{
		text.push_back(kDigits[byte >> 4]);
		text.push_back(kDigits[byte & 15]);
	}
	return text;
}

// Undoes ToHex and is strict about it: an odd length or any other character, upper-case A to F
// included, throws CStoreError rather than giving damaged data. "2f" reads as 2 * 16 + 15 = 47,
// and an empty text gives an empty vector.
std::vector<uint8_t> FromHex(const std::string& text)
{
	auto digit = [](char c) -> int
	{
		if (c >= '0' && c <= '9')
			return c - '0';
		if (c >= 'a' && c <= 'f')
			return c - 'a' + 10;
		return -1;
	};
	if (text.size() % 2 != 0)
		throw CStoreError("a stored data text is not hexadecimal");
	std::vector<uint8_t> bytes(text.size() / 2);
	for (size_t i = 0; i < bytes.size(); ++i)
	{
		const int high = digit(text[2 * i]);
		const int low = digit(text[2 * i + 1]);
		if (high < 0 || low < 0)
			throw CStoreError("a stored data text is not hexadecimal");
		bytes[i] = static_cast<uint8_t>(high * 16 + low);
	}
	return bytes;
}

// The whole column must be one decimal number within int64_t. A NULL, a column past the row's end,
// an empty text or one out of range throws, and so does "12x": from_chars reads 12 but stops
// before the end of the text.
int64_t Number(const SqlRow& row, size_t column)
{
	if (column >= row.size() || !row[column])
		throw CStoreError("a stored number is missing");
	int64_t value = 0;
	const std::string& text = *row[column];
	const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (failure != std::errc() || end != text.data() + text.size())
		throw CStoreError(Host::Online::Format("a stored number reads \"{}\"", text));
	return value;
}

// An empty text is a valid value here; NULL and a column past the row's end throw.
std::string Text(const SqlRow& row, size_t column)
{
	if (column >= row.size() || !row[column])
		throw CStoreError("a stored text is missing");
	return *row[column];
}

} // namespace

// Counts on from `opened`, so a connection the constructor has already made is kept: with 4 wanted
// and 1 open, three more are made. `opened` rises after the connection is in the idle list, so an
// open that throws is not counted.
void CSqlStore::OpenAll(SPool& pool)
{
	std::lock_guard guard(pool.lock);
	for (; pool.opened < pool.settings.connections; ++pool.opened)
		pool.idle.push_back(pool.settings.open());
}

CSqlStore::CSqlStore(SPoolSettings lasting, std::optional<SPoolSettings> live)
    : m_lasting(std::make_unique<SPool>(std::move(lasting))),
      m_live(live ? std::make_unique<SPool>(std::move(*live)) : nullptr)
{
	{
		// The inner braces return this lease before the live one is taken. When both parts share a
		// pool, the second lease needs the same connections and the same writers' turn.
		CLease db(*this, EPart::Lasting, true);
		// How a self-numbering key is declared differs between databases, so the connection
		// supplies the words that follow the column name `id`.
		const std::string id = db->IdColumn();
		const std::string statements[] = {
		    "CREATE TABLE IF NOT EXISTS accounts (id " + id +
		        ", name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, reset_hash TEXT NOT NULL DEFAULT '')",
		    "CREATE TABLE IF NOT EXISTS scores (board BIGINT NOT NULL, account_id BIGINT NOT NULL, score BIGINT NOT "
		    "NULL, rating BIGINT NOT NULL, c1 BIGINT NOT NULL, c2 BIGINT NOT NULL, c3 BIGINT NOT NULL, PRIMARY KEY "
		    "(board, account_id))",
		    "CREATE INDEX IF NOT EXISTS scores_order ON scores (board, score DESC, account_id)",
		    "CREATE TABLE IF NOT EXISTS files (id " + id +
		        ", name TEXT NOT NULL, number BIGINT NOT NULL, data TEXT NOT NULL)",
		    "CREATE TABLE IF NOT EXISTS profiles (account_id BIGINT NOT NULL, kind BIGINT NOT NULL, data TEXT NOT "
		    "NULL, PRIMARY KEY (account_id, kind))",
		    "CREATE TABLE IF NOT EXISTS reset_codes (account_id BIGINT PRIMARY KEY, hash TEXT NOT NULL, expires "
		    "BIGINT NOT NULL)"};
		for (const std::string& statement : statements)
			db->Run(statement, {});
	}
	// What the players share while they play: on PostgreSQL out of its crash log, so that their writes commit without
	// waiting for a sync (see ISqlConnection::LiveTable).
	{
		CLease db(*this, EPart::Live, true);
		const std::string id = db->IdColumn();
		const std::string statements[] = {
		    "CREATE {} IF NOT EXISTS tickets (ticket TEXT PRIMARY KEY, account_id BIGINT NOT NULL, name TEXT NOT NULL, "
		    "expires BIGINT NOT NULL)",
		    "CREATE INDEX IF NOT EXISTS tickets_account ON tickets (account_id, expires)",
		    "CREATE INDEX IF NOT EXISTS tickets_expires ON tickets (expires)",
		    "CREATE {} IF NOT EXISTS sessions (id " + id +
		        ", host BIGINT NOT NULL, live BIGINT NOT NULL, session_key TEXT NOT NULL, host_address BIGINT NOT "
		        "NULL, "
		        "host_port BIGINT NOT NULL, players BIGINT NOT NULL, open_slots BIGINT NOT NULL, host_name TEXT NOT "
		        "NULL, "
		        "game_mode BIGINT NOT NULL, num_songs BIGINT NOT NULL, difficulty BIGINT NOT NULL, private_key BIGINT "
		        "NOT "
		        "NULL, refreshed BIGINT NOT NULL DEFAULT 0)",
		    "CREATE INDEX IF NOT EXISTS sessions_live ON sessions (live, id)",
		    "CREATE {} IF NOT EXISTS members (session BIGINT NOT NULL, account_id BIGINT NOT NULL, PRIMARY KEY "
		    "(session, account_id))",
		    "CREATE {} IF NOT EXISTS relayed (id " + id +
		        ", session BIGINT NOT NULL, recipient BIGINT NOT NULL, sender BIGINT NOT NULL, data TEXT NOT NULL)",
		    "CREATE INDEX IF NOT EXISTS relayed_recipient ON relayed (session, recipient, id)",
		    "CREATE {} IF NOT EXISTS attempts (subject TEXT PRIMARY KEY, tally BIGINT NOT NULL, ends BIGINT NOT NULL)",
		    "CREATE INDEX IF NOT EXISTS attempts_ends ON attempts (ends)",
		    "CREATE {} IF NOT EXISTS known_addresses (account_id BIGINT NOT NULL, address BIGINT NOT NULL, ends BIGINT "
		    "NOT NULL, PRIMARY KEY (account_id, address))",
		    "CREATE INDEX IF NOT EXISTS known_addresses_ends ON known_addresses (ends)"};
		// The table texts have a {} that takes the connection's LiveTable() words; the index texts
		// have none.
		for (const std::string& statement : statements)
			db->Run(Host::Online::Format(statement, db->LiveTable()), {});
		// Tickets of a store made before they carried their account's name: the column is added and those tickets end
		// (their players sign in again).
		try
		{
			// A probe whose rows are ignored: what matters is whether it throws for want of the
			// column. A table just created above has the column, so the catch is passed over.
			db->Run("SELECT name FROM tickets WHERE ticket = ''", {});
		}
		catch (const CStoreError&)
		{
			// A NOT NULL column can be added to a table that holds rows only with a default to
			// fill them. The filled-in names belong to no account, which is why those tickets are
			// then deleted.
			db->Run("ALTER TABLE tickets ADD COLUMN name TEXT NOT NULL DEFAULT ''", {});
			db->Run("DELETE FROM tickets", {});
		}
		// Sessions of a store made before their hosts refreshed them: the column is added, and those sessions, never
		// refreshed, count as ended (their hosts advertise again).
		try
		{
			// The same kind of probe as for the tickets, this time for the `refreshed` column.
			db->Run("SELECT refreshed FROM sessions WHERE id = 0", {});
		}
		catch (const CStoreError&)
		{
			// A `refreshed` of 0 fails the `refreshed >= liveSince` test for any liveSince above
			// 0, so the searches pass these rows over, and the next Advertise with such a
			// liveSince ends them.
			db->Run("ALTER TABLE sessions ADD COLUMN refreshed BIGINT NOT NULL DEFAULT 0", {});
		}
	}
	// Must come after both blocks above: it needs the tables of both parts, and it takes leases of
	// its own.
	MoveKnownAddresses();
	// Every connection is opened now: a request never waits for one to be made (a server's takes a while).
	OpenAll(*m_lasting);
	// Without a live pool both parts use the lasting one, which is filled by now.
	if (m_live)
		OpenAll(*m_live);
}

// Works in three steps, each under its own lease: read the old rows from the live part, look up
// their accounts in the lasting part, then write the new rows and remove the old. No lease is held
// while the next is taken, so one connection is enough even where both parts share a pool. Once
// the old rows are gone, later starts return after the first query.
void CSqlStore::MoveKnownAddresses()
{
	// Such a store kept an address under "known NAME at ADDRESS" among the attempt counts. Each goes to the account
	// of that name (one deleted since leaves nothing). Names hold no spaces, so the text splits at its last " at ".
	constexpr std::string_view kHead = "known ", kAt = " at ";
	std::vector<std::pair<std::string, int64_t>> old;
	{
		CLease db(*this, EPart::Live);
		for (const SqlRow& row : db->Run("SELECT subject, ends FROM attempts WHERE subject LIKE 'known % at %'", {}))
			old.emplace_back(Text(row, 0), Number(row, 1));
	}
	if (old.empty())
		return;
	struct SKnown
	{
		int64_t account;
		int64_t address;
		int64_t ends;
	};
	std::vector<SKnown> moved;
	{
		CLease db(*this, EPart::Lasting);
		for (const auto& [subject, ends] : old)
		{
			// In "known bob at 42" the last " at " is found at 9, so the name is the 3 characters
			// from 6 and the address starts at 13.
			const size_t at = subject.rfind(kAt);
			// LIKE ignores the case of ASCII letters in SQLite, so the head is compared again
			// exactly. A separator found before the end of the head would make the name's length
			// below wrap around, as both are unsigned.
			if (!subject.starts_with(kHead) || at == std::string::npos || at < kHead.size())
				continue;
			int64_t address = 0;
			const char* first = subject.data() + at + kAt.size();
			const char* last = subject.data() + subject.size();
			const auto [end, failure] = std::from_chars(first, last, address);
			// The digits must run to the end of the text and fit 32 bits, as KnownAddress later
			// looks addresses up as uint32_t. A row that fails this is not moved, but it is still
			// deleted with the others at the end.
			if (failure != std::errc() || end != last || address < 0 || address > int64_t{UINT32_MAX})
				continue;
			const std::vector<SqlRow> account =
			    db->Run("SELECT id FROM accounts WHERE name = $1", {subject.substr(kHead.size(), at - kHead.size())});
			if (!account.empty())
				moved.push_back({Number(account[0], 0), address, ends});
		}
	}
	CLease db(*this, EPart::Live, true);
	// Inserting and deleting commit together, so a failure leaves the old rows in place for the
	// next start to move. An entry already in known_addresses keeps its own end time.
	InTransaction(*db,
	              [&]
	              {
		              for (const SKnown& known : moved)
			              db->Run("INSERT INTO known_addresses (account_id, address, ends) VALUES ($1, $2, $3) ON "
			                      "CONFLICT (account_id, address) DO NOTHING",
			                      {known.account, known.address, known.ends});
		              // Goes through `old` rather than `moved`: rows that could not be moved must
		              // go too, or each start would read them again.
		              for (const auto& [subject, ends] : old)
			              db->Run("DELETE FROM attempts WHERE subject = $1", {subject});
	              });
}

// Borrows a connection, waiting while the pool has lent out as many as it may open. The Live part
// falls back to the lasting pool when there is no other. The writers' turn is taken before the
// pool's lock and before a connection, so a writer waiting for its turn keeps neither from the
// readers.
CSqlStore::CLease::CLease(CSqlStore& store, EPart part, bool write)
    : m_pool(part == EPart::Live && store.m_live ? *store.m_live : *store.m_lasting)
{
	SPool& pool = m_pool;
	// Where the database takes one writer at a time, our writers take turns here rather than in its busy wait.
	if (write && pool.settings.oneWriter)
		m_writing = std::unique_lock(pool.writeLock);
	std::unique_lock guard(pool.lock);
	// Either an idle connection or room for one more ends the wait. With `connections` at 4, a
	// caller sleeps only while 4 are counted in `opened` and none is idle.
	pool.returned.wait(guard, [&] { return !pool.idle.empty() || pool.opened < pool.settings.connections; });
	if (!pool.idle.empty())
	{
		// The connection returned last is lent first.
		m_connection = std::move(pool.idle.back());
		pool.idle.pop_back();
		return;
	}
	// Opened outside the lock (a connection to a server takes a while); the place is held meanwhile.
	++pool.opened;
	guard.unlock();
	try
	{
		m_connection = pool.settings.open();
	}
	catch (...)
	{
		// Gives the held place back and wakes a waiter to try for it. Without this the pool would
		// stay one connection short for good: 3 of 4 open became 4 above and must be 3 again.
		guard.lock();
		--pool.opened;
		pool.returned.notify_one();
		throw;
	}
}

// The connection goes back before the writers' turn ends, because m_writing is a member and is
// released after this body. The next writer therefore finds this connection already in the pool.
CSqlStore::CLease::~CLease()
{
	{
		std::lock_guard guard(m_pool.lock);
		m_pool.idle.push_back(std::move(m_connection));
	}
	m_pool.returned.notify_one();
}

// Runs `work` between the begin statement and COMMIT. Any exception, one from COMMIT included,
// leads to a ROLLBACK and is passed on to the caller. A plain return from `work` commits what ran
// up to there, so work that must be undone has to throw. The work must use the same connection
// `db`, since the transaction belongs to it.
void CSqlStore::InTransaction(ISqlConnection& db, const auto& work)
{
	// Outside the try: if the transaction does not begin, there is nothing to roll back.
	db.Run(db.BeginText(), {});
	try
	{
		work();
		db.Run("COMMIT", {});
	}
	catch (...)
	{
		try
		{
			db.Run("ROLLBACK", {});
		}
		catch (const CStoreError&)
		{
			// The first failure is the one worth reporting.
		}
		throw;
	}
}

// The UNIQUE name column decides whether the name is free, not a query made beforehand, so two
// calls at once for one name cannot both create it. The loser's insert does nothing and returns no
// row, which becomes nullopt.
std::optional<int64_t> CSqlStore::CreateAccount(const std::string& name, const std::string& passwordHash)
{
	CLease db(*this, EPart::Lasting, true);
	const std::vector<SqlRow> rows =
	    db->Run("INSERT INTO accounts (name, password_hash) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING RETURNING id",
	            {name, passwordHash});
	if (rows.empty())
		return std::nullopt;
	return Number(rows[0], 0);
}

// The LEFT JOIN keeps an account that has no reset code, and COALESCE replaces its missing hash
// and expiry, as Text and Number throw on NULL. Whether the code has expired is not tested here;
// the caller gets the time to judge by.
std::optional<SAccount> CSqlStore::FindAccount(const std::string& name)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> rows =
	    db->Run("SELECT a.id, a.name, a.password_hash, COALESCE(r.hash, ''), COALESCE(r.expires, 0) FROM accounts a "
	            "LEFT JOIN reset_codes r ON r.account_id = a.id WHERE a.name = $1",
	            {name});
	if (rows.empty())
		return std::nullopt;
	return SAccount{Number(rows[0], 0), Text(rows[0], 1), Text(rows[0], 2), Text(rows[0], 3), Number(rows[0], 4)};
}

void CSqlStore::SetPasswordHash(int64_t accountId, const std::string& passwordHash)
{
	CLease db(*this, EPart::Lasting, true);
	// The new password and the removal of the reset code commit together, so a code asked for
	// before the change cannot be used after it.
	InTransaction(*db,
	              [&]
	              {
		              db->Run("UPDATE accounts SET password_hash = $2 WHERE id = $1", {accountId, passwordHash});
		              db->Run("DELETE FROM reset_codes WHERE account_id = $1", {accountId});
	              });
}

// The account is the table's primary key, so there is one code per account: a second request
// replaces the hash and the expiry of the first, which then no longer matches.
void CSqlStore::SetResetHash(int64_t accountId, const std::string& resetHash, int64_t expires)
{
	CLease db(*this, EPart::Lasting, true);
	db->Run("INSERT INTO reset_codes (account_id, hash, expires) VALUES ($1, $2, $3) ON CONFLICT (account_id) DO "
	        "UPDATE SET hash = excluded.hash, expires = excluded.expires",
	        {accountId, resetHash, expires});
}

void CSqlStore::DeleteAccount(int64_t accountId)
{
	CLease db(*this, EPart::Lasting, true);
	// The tables declare no foreign keys, so rows that refer to the account are deleted by hand,
	// in one transaction with the account itself. Its tickets and hosted sessions are not touched
	// here; EndAccountState ends those.
	InTransaction(*db,
	              [&]
	              {
		              db->Run("DELETE FROM scores WHERE account_id = $1", {accountId});
		              db->Run("DELETE FROM profiles WHERE account_id = $1", {accountId});
		              db->Run("DELETE FROM reset_codes WHERE account_id = $1", {accountId});
		              db->Run("DELETE FROM accounts WHERE id = $1", {accountId});
	              });
	// The addresses are with the live tables, in a database of their own on SQLite. Left behind by a failure here they
	// would name an account that no longer is, and no later account takes its id.
	CLease live(*this, EPart::Live, true);
	live->Run("DELETE FROM known_addresses WHERE account_id = $1", {accountId});
}

// Keeps an account's best score on a board. The update applies only if the new score is strictly
// higher, and then the rating and columns change with it: over a stored 500, another 500 changes
// nothing and 501 replaces the whole row. Comparing inside the statement spares a separate read
// that another post could overtake.
void CSqlStore::WriteScoreIn(ISqlConnection& db, const SScore& score)
{
	db.Run("INSERT INTO scores (board, account_id, score, rating, c1, c2, c3) VALUES ($1, $2, $3, $4, $5, $6, $7) "
	       "ON CONFLICT (board, account_id) DO UPDATE SET score = excluded.score, rating = excluded.rating, "
	       "c1 = excluded.c1, c2 = excluded.c2, c3 = excluded.c3 WHERE excluded.score > scores.score",
	       {int64_t{score.board}, score.accountId, score.score, int64_t{score.rating}, score.columns[0],
	        score.columns[1], score.columns[2]});
}

void CSqlStore::WriteScore(const SScore& score)
{
	// A database that takes several writers at once gets the score directly; a single statement
	// needs no transaction around it.
	if (!m_lasting->settings.oneWriter)
	{
		CLease db(*this, EPart::Lasting, true);
		WriteScoreIn(*db, score);
		return;
	}
	// Group commit: scores posted while a commit is under way wait together for the next one, which writes them all
	// in one transaction, so that one sync serves them all. Each caller returns once the commit holding its score is
	// done (or with that commit's failure). The waiters sleep on one condition and are woken together, rather than
	// passing the writers' lock from one to the next.
	SPendingScore mine;
	// The pending list holds a pointer to this local variable. It stays valid because the loop
	// below is not left until `done` is set, and by then the pointer is out of the list.
	mine.score = score;
	std::unique_lock guard(m_scoresLock);
	m_pendingScores.push_back(&mine);
	// Say A posts first: it takes the batch {A} and commits while B and C arrive and sleep. A then
	// wakes both. If B gets the lock first, it takes {B, C} and commits them together, while C
	// sleeps again or finds itself done.
	while (!mine.done)
	{
		if (m_committing)
		{
			m_scoresCommitted.wait(guard);
			continue;
		}
		// Set under the lock, so that one caller at a time commits and the rest queue behind it.
		m_committing = true;
		std::vector<SPendingScore*> batch;
		// The swap takes everything pending, this call's own score included, and leaves an empty
		// list for callers that arrive during the commit. They can add to it because the lock is
		// released next.
		batch.swap(m_pendingScores);
		guard.unlock();
		std::exception_ptr failure;
		try
		{
			CLease db(*this, EPart::Lasting, true);
			InTransaction(*db,
			              [&]
			              {
				              for (const SPendingScore* pending : batch)
					              WriteScoreIn(*db, pending->score);
			              });
		}
		catch (...)
		{
			// Kept rather than thrown here: the others in the batch must still be marked and
			// woken, and m_committing cleared, or they would sleep on. The batch is one
			// transaction, so a failure of one score is the failure of them all.
			failure = std::current_exception();
		}
		guard.lock();
		// The entries live in other callers' stack frames. They are written under the lock, before
		// their owners can see `done` and return.
		for (SPendingScore* pending : batch)
		{
			pending->done = true;
			pending->failure = failure;
		}
		// Cleared in the same locked stretch that sets `done`, so a woken caller whose score came
		// too late for this batch can start the next one at once.
		m_committing = false;
		m_scoresCommitted.notify_all();
	}
	if (mine.failure)
		std::rethrow_exception(mine.failure);
}

// `first` is a rank counted from 1, while OFFSET counts from 0: 11 with a count of 10 skips ten
// rows and gives ranks 11 to 20. Equal scores are ordered by account id, the rule RankOfAccount
// follows too, so the two must change together. The JOIN leaves out scores whose account no longer
// exists.
std::vector<SScore> CSqlStore::ReadBoard(uint32_t board, uint32_t first, uint32_t count)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> rows = db->Run(
	    "SELECT s.account_id, a.name, s.score, s.rating, s.c1, s.c2, s.c3 FROM scores s JOIN accounts a ON a.id = "
	    "s.account_id WHERE s.board = $1 ORDER BY s.score DESC, s.account_id ASC LIMIT $2 OFFSET $3",
	    {int64_t{board}, int64_t{count}, int64_t{first} - 1});
	std::vector<SScore> scores;
	for (const SqlRow& row : rows)
	{
		SScore& score = scores.emplace_back();
		score.board = board;
		score.accountId = Number(row, 0);
		score.name = Text(row, 1);
		score.score = Number(row, 2);
		score.rating = static_cast<int32_t>(Number(row, 3));
		for (size_t i = 0; i < 3; ++i)
			score.columns[i] = Number(row, 4 + i);
		// The new entry is already in the vector, so its index is the size less one.
		score.rank = first + static_cast<uint32_t>(scores.size() - 1);
	}
	return scores;
}

// One more than the number of scores ahead, or 0 if the account has none on this board. An equal
// score is ahead when its account id is lower: with 900 for account 4 and 700 for accounts 2 and
// 7, account 7 has two ahead and ranks 3.
uint32_t CSqlStore::RankOfAccount(uint32_t board, int64_t accountId)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> own =
	    db->Run("SELECT score FROM scores WHERE board = $1 AND account_id = $2", {int64_t{board}, accountId});
	if (own.empty())
		return 0;
	const std::vector<SqlRow> ahead =
	    db->Run("SELECT COUNT(*) FROM scores WHERE board = $1 AND (score > $2 OR (score = $2 AND account_id < $3))",
	            {int64_t{board}, Number(own[0], 0), accountId});
	return static_cast<uint32_t>(Number(ahead.at(0), 0) + 1);
}

// Ranks a bare score with no account to break ties, so equal scores count as ahead. On a board of
// 900, 700 and 700, a score of 700 ranks 4.
uint32_t CSqlStore::RankOfScore(uint32_t board, int64_t score)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> ahead =
	    db->Run("SELECT COUNT(*) FROM scores WHERE board = $1 AND score >= $2", {int64_t{board}, score});
	return static_cast<uint32_t>(Number(ahead.at(0), 0) + 1);
}

// Adds a new version and leaves the earlier ones. The number is worked out inside the insert: MAX
// over no rows is NULL, which COALESCE turns to 0, so the first file of a name gets 1, and one
// whose highest number is 4 gets 5.
void CSqlStore::PutFile(const std::string& name, const std::vector<uint8_t>& data)
{
	CLease db(*this, EPart::Lasting, true);
	InTransaction(
	    *db,
	    [&]
	    {
		    db->Run(
		        "INSERT INTO files (name, number, data) SELECT $1, COALESCE(MAX(number), 0) + 1, $2 FROM files WHERE "
		        "name = $1",
		        {name, ToHex(data)});
	    });
}

// Gives the highest numbers first, at most `limit` of them, with the contents decoded for each
// row; damaged data in one row makes the whole call throw.
std::vector<SStoredFile> CSqlStore::ListFiles(const std::string& name, uint32_t limit)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> rows =
	    db->Run("SELECT id, name, number, data FROM files WHERE name = $1 ORDER BY number DESC LIMIT $2",
	            {name, int64_t{limit}});
	std::vector<SStoredFile> files;
	for (const SqlRow& row : rows)
		files.push_back({Number(row, 0), Text(row, 1), Number(row, 2), FromHex(Text(row, 3))});
	return files;
}

std::optional<SStoredFile> CSqlStore::GetFile(int64_t id)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> rows = db->Run("SELECT id, name, number, data FROM files WHERE id = $1", {id});
	if (rows.empty())
		return std::nullopt;
	return SStoredFile{Number(rows[0], 0), Text(rows[0], 1), Number(rows[0], 2), FromHex(Text(rows[0], 3))};
}

// One row per account and kind: a later write replaces the data whole.
void CSqlStore::WriteProfile(int64_t accountId, int kind, const std::vector<uint8_t>& data)
{
	CLease db(*this, EPart::Lasting, true);
	db->Run(
	    "INSERT INTO profiles (account_id, kind, data) VALUES ($1, $2, $3) ON CONFLICT (account_id, kind) DO UPDATE "
	    "SET data = excluded.data",
	    {accountId, int64_t{kind}, ToHex(data)});
}

// nullopt means that no profile of this kind was written; one written with no bytes comes back as
// an empty vector.
std::optional<std::vector<uint8_t>> CSqlStore::ReadProfile(int64_t accountId, int kind)
{
	CLease db(*this, EPart::Lasting);
	const std::vector<SqlRow> rows =
	    db->Run("SELECT data FROM profiles WHERE account_id = $1 AND kind = $2", {accountId, int64_t{kind}});
	if (rows.empty())
		return std::nullopt;
	return FromHex(Text(rows[0], 0));
}

void CSqlStore::PutTicket(const std::string& ticket, int64_t accountId, const std::string& name, int64_t expires,
                          int64_t now)
{
	// No transaction: the steps need not be one, as two sign-ins of an account at once each keep the newest.
	CLease db(*this, EPart::Live, true);
	// Clears ended tickets of all accounts, not just this one, so those nobody presents again do
	// not pile up. The test matches FindTicket, which treats a ticket as ended once `now` reaches
	// `expires`.
	db->Run("DELETE FROM tickets WHERE expires <= $1", {now});
	db->Run("INSERT INTO tickets (ticket, account_id, name, expires) VALUES ($1, $2, $3, $4)",
	        {ticket, accountId, name, expires});
	// The newest kTicketsPerAccount stay: the first one past them and every older one go. (No subquery: SQLite would
	// make and drop a temporary table for it on every sign-in.)
	const std::vector<SqlRow> oldest = db->Run(
	    "SELECT ticket, expires FROM tickets WHERE account_id = $1 ORDER BY expires DESC, ticket LIMIT 1 OFFSET $2",
	    {accountId, kTicketsPerAccount});
	// With a limit of 3 and tickets that expire at 50, 40, 30 and 20, the query above skips three
	// and returns the one at 20. Tickets with the same expiry are ordered by their text, and the
	// condition here follows that same order, so those kept are exactly the first ones of the
	// query.
	if (!oldest.empty())
		db->Run("DELETE FROM tickets WHERE account_id = $1 AND (expires < $2 OR (expires = $2 AND ticket >= $3))",
		        {accountId, Number(oldest[0], 1), Text(oldest[0], 0)});
}

// The owner's name is stored with the ticket, so finding it needs no look into the accounts, which
// may be in another database.
std::optional<STicketOwner> CSqlStore::FindTicket(const std::string& ticket, int64_t now)
{
	CLease db(*this, EPart::Live);
	const std::vector<SqlRow> rows =
	    db->Run("SELECT account_id, name, expires FROM tickets WHERE ticket = $1", {ticket});
	if (rows.empty())
		return std::nullopt;
	// A ticket that expires at 100 is good at 99 and ended at 100. An ended one is deleted as soon
	// as it is presented.
	if (Number(rows[0], 2) <= now)
	{
		db->Run("DELETE FROM tickets WHERE ticket = $1", {ticket});
		return std::nullopt;
	}
	return STicketOwner{Number(rows[0], 0), Text(rows[0], 1)};
}

void CSqlStore::DeleteTicket(const std::string& ticket)
{
	CLease db(*this, EPart::Live, true);
	db->Run("DELETE FROM tickets WHERE ticket = $1", {ticket});
}

// Signs the account out everywhere and ends the sessions it hosts, in one transaction. Its
// memberships in sessions of other hosts stay.
void CSqlStore::EndAccountState(int64_t accountId)
{
	CLease db(*this, EPart::Live, true);
	InTransaction(*db,
	              [&]
	              {
		              db->Run("DELETE FROM tickets WHERE account_id = $1", {accountId});
		              // The ids are all read before the first session ends, so EndSessionIn can
		              // run its own statements on this connection.
		              for (const SqlRow& row :
		                   db->Run("SELECT id FROM sessions WHERE live = 1 AND host = $1", {accountId}))
			              EndSessionIn(*db, static_cast<uint64_t>(Number(row, 0)));
	              });
}

namespace
{

// SessionOf reads these columns by position, from id at 0 to private_key at 11, so a change of
// order or a new column has to be made in both.
constexpr const char* kSessionColumns =
    "id, host, session_key, host_address, host_port, players, open_slots, host_name, "
    "game_mode, num_songs, difficulty, private_key";
// Ended sessions kept for their players' stats.
constexpr int64_t kEndedKept = 4096;
// Ended sessions whose members may still read what waits for them.
constexpr int64_t kEndedRelaysKept = 64;

// Turns one row of kSessionColumns into a session. The numbers are stored as BIGINT and are cut
// back to the widths of the record, from which RecordParams widened them.
SStoredSession SessionOf(const SqlRow& row)
{
	SStoredSession session;
	session.id = static_cast<uint64_t>(Number(row, 0));
	session.host = Number(row, 1);
	const std::vector<uint8_t> key = FromHex(Text(row, 2));
	// The copy below writes as many bytes as the stored text holds, so a longer key would run past
	// the end of the session's.
	if (key.size() != session.key.size())
		throw CStoreError("a stored session key has the wrong size");
	std::copy(key.begin(), key.end(), session.key.begin());
	Host::Online::SMatchRecord& record = session.record;
	record.hostAddress = static_cast<uint32_t>(Number(row, 3));
	record.hostPort = static_cast<uint16_t>(Number(row, 4));
	record.players = static_cast<uint16_t>(Number(row, 5));
	record.openSlots = static_cast<uint16_t>(Number(row, 6));
	record.hostName = Text(row, 7);
	record.gameMode = static_cast<uint32_t>(Number(row, 8));
	record.numSongs = static_cast<uint32_t>(Number(row, 9));
	record.difficulty = static_cast<uint32_t>(Number(row, 10));
	record.privateKey = static_cast<uint32_t>(Number(row, 11));
	return session;
}

// The order is part of the contract: Advertise passes these nine values as $3 to $11 and
// UpdateSession as $2 to $10, and the column lists of their statements follow it.
SqlParams RecordParams(const Host::Online::SMatchRecord& record)
{
	return {int64_t{record.hostAddress},
	        int64_t{record.hostPort},
	        int64_t{record.players},
	        int64_t{record.openSlots},
	        record.hostName,
	        int64_t{record.gameMode},
	        int64_t{record.numSongs},
	        int64_t{record.difficulty},
	        int64_t{record.privateKey}};
}

// A session that has not ended, refreshed by its host since `liveSince`.
std::optional<SStoredSession> LiveSession(ISqlConnection& db, uint64_t id, bool lock, int64_t liveSince)
{
	// A session whose host went silent is treated as absent even though its row still says live =
	// 1. `lock` appends the database's own words for locking the row, so that a caller inside a
	// transaction can check the session and then change it with no other writer coming between.
	const std::vector<SqlRow> rows =
	    db.Run(Host::Online::Format("SELECT {} FROM sessions WHERE id = $1 AND live = 1 AND refreshed >= $2{}",
	                                kSessionColumns, lock ? db.LockRows() : ""),
	           {static_cast<int64_t>(id), liveSince});
	if (rows.empty())
		return std::nullopt;
	return SessionOf(rows[0]);
}

} // namespace

// Marks the session as ended instead of deleting it, then trims what older ended sessions left
// behind. Has no transaction of its own; the callers run it inside theirs. OFFSET 64 skips the 64
// ended sessions with the highest ids, so the query gives the 65th, and it and those below it lose
// their relayed data.
void CSqlStore::EndSessionIn(ISqlConnection& db, uint64_t id)
{
	db.Run("UPDATE sessions SET live = 0 WHERE id = $1", {static_cast<int64_t>(id)});
	// What waits for a member stays to be read (the last datagrams of a host that ended its session as its song
	// ended), for the newest kEndedRelaysKept ended sessions only.
	const std::vector<SqlRow> relayEnd =
	    db.Run("SELECT id FROM sessions WHERE live = 0 ORDER BY id DESC LIMIT 1 OFFSET $1", {kEndedRelaysKept});
	if (!relayEnd.empty())
		db.Run("DELETE FROM relayed WHERE session IN (SELECT id FROM sessions WHERE live = 0 AND id <= $1)",
		       {Number(relayEnd[0], 0)});
	// The same cut further back: the ended session in place 4097, and those with lower ids, go for
	// good. While there are no more than 4096, nothing is deleted.
	const std::vector<SqlRow> oldest =
	    db.Run("SELECT id FROM sessions WHERE live = 0 ORDER BY id DESC LIMIT 1 OFFSET $1", {kEndedKept});
	if (oldest.empty())
		return;
	const int64_t last = Number(oldest[0], 0);
	// The members go first, as their sessions are found through the rows deleted next. The relayed
	// data of these sessions went with the nearer cut above.
	db.Run("DELETE FROM members WHERE session IN (SELECT id FROM sessions WHERE live = 0 AND id <= $1)", {last});
	db.Run("DELETE FROM sessions WHERE live = 0 AND id <= $1", {last});
}

// Ends the old sessions and inserts the new one with its host in a single transaction, so a
// failure leaves the earlier session running instead of leaving the host with none.
uint64_t CSqlStore::Advertise(int64_t host, const SessionKey& key, const Host::Online::SMatchRecord& record,
                              int64_t now, int64_t liveSince)
{
	CLease db(*this, EPart::Live, true);
	int64_t id = 0;
	InTransaction(
	    *db,
	    [&]
	    {
		    // The host's earlier session, and those whose hosts went silent, end.
		    for (const SqlRow& row :
		         db->Run("SELECT id FROM sessions WHERE live = 1 AND (host = $1 OR refreshed < $2)", {host, liveSince}))
			    EndSessionIn(*db, static_cast<uint64_t>(Number(row, 0)));
		    // The parameters must follow the numbers in the insert: host $1, key $2, the nine
		    // record values $3 to $11 and the refresh time $12. `live` is written as a plain 1 and
		    // takes no number.
		    SqlParams params = {host, ToHex({key.begin(), key.end()})};
		    for (SqlParam& param : RecordParams(record))
			    params.push_back(std::move(param));
		    params.push_back(now);
		    const std::vector<SqlRow> rows =
		        db->Run("INSERT INTO sessions (host, live, session_key, host_address, host_port, players, "
		                "open_slots, host_name, game_mode, num_songs, difficulty, private_key, refreshed) VALUES ($1, "
		                "1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) RETURNING id",
		                params);
		    id = Number(rows.at(0), 0);
		    // The host is a member from the start: it takes one of the places that JoinSession
		    // counts, gets what others relay, and Played is true for it.
		    db->Run("INSERT INTO members (session, account_id) VALUES ($1, $2)", {id, host});
	    });
	return static_cast<uint64_t>(id);
}

// Besides the new record this writes `refreshed`, which is what keeps a session live, so a host
// has to call it often enough to stay ahead of liveSince. Once it has fallen behind, the answer is
// NotFound and it must advertise again.
ESessionResult CSqlStore::UpdateSession(uint64_t id, int64_t host, const Host::Online::SMatchRecord& record,
                                        int64_t now, int64_t liveSince)
{
	CLease db(*this, EPart::Live, true);
	ESessionResult result = ESessionResult::Done;
	InTransaction(*db,
	              [&]
	              {
		              // Reads with the row locked, so the session cannot end or change between
		              // this check and the update.
		              const std::optional<SStoredSession> session = LiveSession(*db, id, true, liveSince);
		              result = !session                ? ESessionResult::NotFound
		                       : session->host != host ? ESessionResult::NotAllowed
		                                               : ESessionResult::Done;
		              // This leaves the lambda, not the method: the transaction commits without a
		              // change and `result` goes to the caller.
		              if (result != ESessionResult::Done)
			              return;
		              SqlParams params = {static_cast<int64_t>(id)};
		              for (SqlParam& param : RecordParams(record))
			              params.push_back(std::move(param));
		              params.push_back(now);
		              db->Run("UPDATE sessions SET host_address = $2, host_port = $3, players = $4, open_slots = $5, "
		                      "host_name = $6, game_mode = $7, num_songs = $8, difficulty = $9, private_key = $10, "
		                      "refreshed = $11 WHERE id = $1",
		                      params);
	              });
	return result;
}

// NotFound covers a session that has already ended as well as an unknown id, so a repeated call
// changes nothing. A caller other than the host gets NotAllowed.
ESessionResult CSqlStore::EndSession(uint64_t id, int64_t host)
{
	CLease db(*this, EPart::Live, true);
	ESessionResult result = ESessionResult::Done;
	InTransaction(*db,
	              [&]
	              {
		              // A silent host's session not yet ended for good is still its host's to end.
		              const std::optional<SStoredSession> session =
		                  LiveSession(*db, id, true, std::numeric_limits<int64_t>::min());
		              result = !session                ? ESessionResult::NotFound
		                       : session->host != host ? ESessionResult::NotAllowed
		                                               : ESessionResult::Done;
		              if (result == ESessionResult::Done)
			              EndSessionIn(*db, id);
	              });
	return result;
}

// Also ends sessions that were not refreshed lately, as it tests `live` alone. Unlike
// EndAccountState it leaves the account's tickets.
void CSqlStore::EndHostedSessions(int64_t host)
{
	CLease db(*this, EPart::Live, true);
	InTransaction(*db,
	              [&]
	              {
		              for (const SqlRow& row : db->Run("SELECT id FROM sessions WHERE live = 1 AND host = $1", {host}))
			              EndSessionIn(*db, static_cast<uint64_t>(Number(row, 0)));
	              });
}

// Searches either by private key or among the public sessions. The test for room reserves nothing:
// places can fill up before the player joins, so JoinSession counts them again under a lock.
std::vector<SStoredSession> CSqlStore::FindSessions(const Host::Online::SQuery& query, size_t limit, int64_t liveSince)
{
	// Only those with a place left (a match whose players are all in is not offered), in random order: no set of
	// sessions (the oldest, or a crowd advertised anew all the time) hides the others from every search.
	constexpr const char* kRoomAndOrder =
	    "AND (SELECT COUNT(*) FROM members WHERE members.session = sessions.id) < players + open_slots ORDER BY "
	    "random()";
	CLease db(*this, EPart::Live);
	std::vector<SqlRow> rows;
	if (query.kind == Host::Online::QueryKind::Private)
	{
		// A private_key of 0 marks a public session, so a private search for 0 would list public
		// ones; it finds nothing instead.
		if (query.privateKey == 0)
			return {};
		rows = db->Run(Host::Online::Format("SELECT {} FROM sessions WHERE live = 1 AND refreshed >= $1 AND "
		                                    "private_key = $2 {} LIMIT $3",
		                                    kSessionColumns, kRoomAndOrder),
		               {liveSince, int64_t{query.privateKey}, static_cast<int64_t>(limit)});
	}
	else
	{
		// A criterion of kAnyValue matches every value and so is left out.
		std::string where = "live = 1 AND refreshed >= $1 AND private_key = 0";
		// `values` and the placeholders grow in step: a value is pushed first, and the new size is
		// its number. With numSongs at 3 and the other two at kAnyValue, the text gains " AND
		// num_songs = $2", the values are liveSince and 3, and the limit becomes $3.
		std::vector<int64_t> values = {liveSince};
		const std::pair<const char*, uint32_t> criteria[] = {
		    {"game_mode", query.gameMode}, {"num_songs", query.numSongs}, {"difficulty", query.difficulty}};
		for (const auto& [column, value] : criteria)
			if (value != Host::Online::kAnyValue)
			{
				values.push_back(value);
				where += Host::Online::Format(" AND {} = ${}", column, values.size());
			}
		// The limit comes last, so its number depends on how many criteria were added.
		values.push_back(static_cast<int64_t>(limit));
		rows = db->Run(Host::Online::Format("SELECT {} FROM sessions WHERE {} {} LIMIT ${}", kSessionColumns, where,
		                                    kRoomAndOrder, values.size()),
		               SqlParams(values.begin(), values.end()));
	}
	std::vector<SStoredSession> sessions;
	for (const SqlRow& row : rows)
		sessions.push_back(SessionOf(row));
	return sessions;
}

// Gives back the session if the account is a member when the call ends, whether it joined now or
// before, and nullopt otherwise; `result` tells why.
std::optional<SStoredSession> CSqlStore::JoinSession(uint64_t id, int64_t account, uint32_t privateKey,
                                                     ESessionResult& result, int64_t liveSince)
{
	CLease db(*this, EPart::Live, true);
	std::optional<SStoredSession> session;
	InTransaction(
	    *db,
	    [&]
	    {
		    // The session's row stays locked until the member is in, so two joins never both take its last place.
		    session = LiveSession(*db, id, true, liveSince);
		    if (!session)
		    {
			    result = ESessionResult::NotFound;
			    return;
		    }
		    const int64_t sessionId = static_cast<int64_t>(id);
		    // An account that is already a member gets in again without the key and without a free
		    // place, so a player can return to a full match and is not counted twice.
		    if (!db->Run("SELECT 1 FROM members WHERE session = $1 AND account_id = $2", {sessionId, account}).empty())
		    {
			    result = ESessionResult::Done;
			    return;
		    }
		    const int64_t members =
		        Number(db->Run("SELECT COUNT(*) FROM members WHERE session = $1", {sessionId}).at(0), 0);
		    // The host is among the members, so the places are the players and the open slots
		    // together. With 2 and 2 there are 4: an account joins while 3 are in and is refused
		    // once 4 are.
		    const int64_t places = int64_t{session->record.players} + int64_t{session->record.openSlots};
		    if ((session->record.privateKey != 0 && session->record.privateKey != privateKey) || members >= places)
		    {
			    result = ESessionResult::NotAllowed;
			    // The session was read before the refusal; emptying it keeps its key and its
			    // host's address from a caller who may not join.
			    session.reset();
			    return;
		    }
		    db->Run("INSERT INTO members (session, account_id) VALUES ($1, $2)", {sessionId, account});
		    result = ESessionResult::Done;
	    });
	return session;
}

// The session is returned even if the account is not in it, and `member` tells which. With no live
// session `member` is false and the second query is not run. It takes no lock, so the answer holds
// for the moment of reading.
std::optional<SStoredSession> CSqlStore::FindMembership(uint64_t id, int64_t account, bool& member, int64_t liveSince)
{
	CLease db(*this, EPart::Live);
	std::optional<SStoredSession> session = LiveSession(*db, id, false, liveSince);
	member = session && !db->Run("SELECT 1 FROM members WHERE session = $1 AND account_id = $2",
	                             {static_cast<int64_t>(id), account})
	                         .empty();
	return session;
}

// A `peer` of 0 sends to all members but the sender. Any other value sends to that account alone,
// and to nobody if it is not a member or is the sender itself.
void CSqlStore::Relay(uint64_t id, int64_t sender, int64_t peer, const std::vector<uint8_t>& data, size_t queue)
{
	CLease db(*this, EPart::Live, true);
	const int64_t sessionId = static_cast<int64_t>(id);
	InTransaction(*db,
	              [&]
	              {
		              const std::vector<SqlRow> recipients =
		                  peer != 0
		                      ? db->Run("SELECT account_id FROM members WHERE session = $1 AND account_id <> $2 AND "
		                                "account_id = $3",
		                                {sessionId, sender, peer})
		                      : db->Run("SELECT account_id FROM members WHERE session = $1 AND account_id <> $2",
		                                {sessionId, sender});
		              // Encoded once, outside the loop, as the recipients all get the same text.
		              const std::string text = ToHex(data);
		              for (const SqlRow& row : recipients)
		              {
			              const int64_t recipient = Number(row, 0);
			              db->Run("INSERT INTO relayed (session, recipient, sender, data) VALUES ($1, $2, $3, $4)",
			                      {sessionId, recipient, sender, text});
			              // Each member keeps its newest `queue` datagrams.
			              const std::vector<SqlRow> cut = db->Run(
			                  "SELECT id FROM relayed WHERE session = $1 AND recipient = $2 ORDER BY id DESC LIMIT 1 "
			                  "OFFSET $3",
			                  {sessionId, recipient, static_cast<int64_t>(queue)});
			              // With a queue of 3 and rows 5, 8, 9 and 12 waiting, the query skips the
			              // three newest and gives 5, so that row goes. With three rows or fewer
			              // it gives none.
			              if (!cut.empty())
				              db->Run("DELETE FROM relayed WHERE session = $1 AND recipient = $2 AND id <= $3",
				                      {sessionId, recipient, Number(cut[0], 0)});
		              }
	              });
}

// Hands over up to `limit` datagrams, oldest first, as pairs of sender and data.
std::vector<std::pair<int64_t, std::vector<uint8_t>>> CSqlStore::TakeRelayed(uint64_t id, int64_t account, size_t limit)
{
	CLease db(*this, EPart::Live, true);
	const int64_t sessionId = static_cast<int64_t>(id);
	std::vector<std::pair<int64_t, std::vector<uint8_t>>> taken;
	InTransaction(*db,
	              [&]
	              {
		              // Reading and deleting are one transaction, and the rows are locked as they
		              // are read, so two calls at once for the same account do not both return a
		              // datagram. If a step throws, the rows stay waiting.
		              const std::vector<SqlRow> rows =
		                  db->Run(Host::Online::Format("SELECT id, sender, data FROM relayed WHERE session = $1 AND "
		                                               "recipient = $2 ORDER BY id LIMIT $3{}",
		                                               db->LockRows()),
		                          {sessionId, account, static_cast<int64_t>(limit)});
		              for (const SqlRow& row : rows)
		              {
			              taken.emplace_back(Number(row, 1), FromHex(Text(row, 2)));
			              db->Run("DELETE FROM relayed WHERE id = $1", {Number(row, 0)});
		              }
	              });
	return taken;
}

// Does not ask whether the session is live: members outlast their session until EndSessionIn trims
// it, so this answers for a match that is over. FindMembership is the one for running sessions.
bool CSqlStore::Played(uint64_t id, int64_t account)
{
	CLease db(*this, EPart::Live);
	return !db->Run("SELECT 1 FROM members WHERE session = $1 AND account_id = $2", {static_cast<int64_t>(id), account})
	            .empty();
}

// The result matches `keys` by position, with 0 for a key that has no count or whose window has
// ended.
std::vector<int64_t> CSqlStore::CountedAttempts(const std::vector<std::string>& keys, int64_t now)
{
	std::vector<int64_t> counts(keys.size(), 0);
	if (keys.empty())
		return counts;
	// `now` takes $1, so the keys begin at $2: two of them make the list "subject = $2 OR subject
	// = $3". With no keys the brackets would be empty, hence the early return above.
	SqlParams params = {now};
	std::string list;
	for (const std::string& key : keys)
	{
		params.push_back(key);
		list += Host::Online::Format("{}subject = ${}", list.empty() ? "" : " OR ", params.size());
	}
	CLease db(*this, EPart::Live);
	for (const SqlRow& row :
	     db->Run(Host::Online::Format("SELECT subject, tally FROM attempts WHERE ends > $1 AND ({})", list), params))
	{
		// The rows come in no set order and leave out keys without a count, so each one is matched
		// by its subject. If a key was passed twice, its first position gets the count.
		const auto found = std::find(keys.begin(), keys.end(), Text(row, 0));
		if (found != keys.end())
			counts[static_cast<size_t>(found - keys.begin())] = Number(row, 1);
	}
	return counts;
}

// The window runs from the first attempt, because a later one raises the tally and leaves `ends`
// alone. With a window of 1000, attempts at 0 and 900 give a tally of 2 that ends at 1000; one at
// 1000 starts again at 1. The keys are counted in one transaction, so a failure counts none of
// them.
void CSqlStore::CountAttempt(const std::vector<std::string>& keys, int64_t now, int64_t window)
{
	CLease db(*this, EPart::Live, true);
	InTransaction(*db,
	              [&]
	              {
		              db->Run("DELETE FROM attempts WHERE ends <= $1", {now});
		              // A key whose window has ended was just removed, so a conflict is always a window still open.
		              for (const std::string& key : keys)
			              db->Run(
			                  "INSERT INTO attempts (subject, tally, ends) VALUES ($1, 1, $2) ON CONFLICT (subject) DO "
			                  "UPDATE SET tally = attempts.tally + 1",
			                  {key, now + window});
	              });
}

// With the row gone, the next CountAttempt for this key opens a new window with a tally of 1.
void CSqlStore::ForgetAttempts(const std::string& key)
{
	CLease db(*this, EPart::Live, true);
	db->Run("DELETE FROM attempts WHERE subject = $1", {key});
}

// Tests the end time itself, as ended rows stay in the table until the next RememberAddress clears
// them.
bool CSqlStore::KnownAddress(int64_t accountId, uint32_t address, int64_t now)
{
	CLease db(*this, EPart::Live);
	return !db->Run("SELECT 1 FROM known_addresses WHERE account_id = $1 AND address = $2 AND ends > $3",
	                {accountId, int64_t{address}, now})
	            .empty();
}

void CSqlStore::RememberAddress(int64_t accountId, uint32_t address, int64_t until, int64_t now)
{
	CLease db(*this, EPart::Live, true);
	InTransaction(*db,
	              [&]
	              {
		              // Clears the ended entries of all accounts. Unlike the attempt counts, an
		              // entry still open then gets a new end, so an address in regular use stays
		              // known.
		              db->Run("DELETE FROM known_addresses WHERE ends <= $1", {now});
		              db->Run("INSERT INTO known_addresses (account_id, address, ends) VALUES ($1, $2, $3) ON "
		                      "CONFLICT (account_id, address) DO UPDATE SET ends = excluded.ends",
		                      {accountId, int64_t{address}, until});
	              });
}

// The prefix picks the database, and a location without one is taken as an SQLite path.
// `connections` counts for PostgreSQL alone; the SQLite pools have 4 each and one writer at a
// time.
std::unique_ptr<IStore> OpenStore(const std::string& location, size_t connections)
{
	if (location.starts_with("postgres:"))
	{
		// The 9 characters of "postgres:" are cut off. The lambda keeps its own copy of the rest,
		// as the pool may open connections after this function has returned. No second settings
		// are given, so the live tables share this pool.
		const std::string conninfo = location.substr(9);
		return std::make_unique<CSqlStore>(
		    CSqlStore::SPoolSettings{[conninfo] { return OpenPostgres(conninfo); }, connections, false});
	}
	const std::string path = location.starts_with("sqlite:") ? location.substr(7) : location;
	// SQLite in write-ahead-log mode reads beside its one writer: reads never wait on a commit's sync. The live
	// tables are in a file beside it (PATH-live) that is never synced: a crash of the machine may lose tickets and
	// sessions, which players make again, and no sync waits on them.
	return std::make_unique<CSqlStore>(
	    CSqlStore::SPoolSettings{[path] { return OpenSqlite(path, true); }, 4, true},
	    CSqlStore::SPoolSettings{[path] { return OpenSqlite(path + "-live", false); }, 4, true});
}

} // namespace Online
