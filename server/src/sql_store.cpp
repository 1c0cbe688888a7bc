#include "sql_store.h"

#include "host/online_format.h"
#include <charconv>

namespace Online
{
namespace
{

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

std::string Text(const SqlRow& row, size_t column)
{
	if (column >= row.size() || !row[column])
		throw CStoreError("a stored text is missing");
	return *row[column];
}

} // namespace

CSqlStore::CSqlStore(std::unique_ptr<ISqlConnection> connection) : m_db(std::move(connection))
{
	Run(Host::Online::Format(
	    "CREATE TABLE IF NOT EXISTS accounts (id {}, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT "
	    "NULL, reset_hash TEXT NOT NULL DEFAULT '')",
	    m_db->IdColumn()));
	Run("CREATE TABLE IF NOT EXISTS scores (board BIGINT NOT NULL, account_id BIGINT NOT NULL, score BIGINT NOT NULL, "
	    "rating BIGINT NOT NULL, c1 BIGINT NOT NULL, c2 BIGINT NOT NULL, c3 BIGINT NOT NULL, PRIMARY KEY (board, "
	    "account_id))");
	Run("CREATE INDEX IF NOT EXISTS scores_order ON scores (board, score DESC, account_id)");
	Run(Host::Online::Format(
	    "CREATE TABLE IF NOT EXISTS files (id {}, name TEXT NOT NULL, number BIGINT NOT NULL, data TEXT "
	    "NOT NULL)",
	    m_db->IdColumn()));
	Run("CREATE TABLE IF NOT EXISTS profiles (account_id BIGINT NOT NULL, kind BIGINT NOT NULL, data TEXT NOT NULL, "
	    "PRIMARY KEY (account_id, kind))");
}

std::vector<SqlRow> CSqlStore::Run(const std::string& sql, const SqlParams& params) { return m_db->Run(sql, params); }

void CSqlStore::InTransaction(const auto& work)
{
	Run(m_db->BeginText());
	try
	{
		work();
		Run("COMMIT");
	}
	catch (...)
	{
		try
		{
			Run("ROLLBACK");
		}
		catch (const CStoreError&)
		{
			// The first failure is the one worth reporting.
		}
		throw;
	}
}

std::optional<int64_t> CSqlStore::CreateAccount(const std::string& name, const std::string& passwordHash)
{
	const std::vector<SqlRow> rows =
	    Run("INSERT INTO accounts (name, password_hash) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING RETURNING id",
	        {name, passwordHash});
	if (rows.empty())
		return std::nullopt;
	return Number(rows[0], 0);
}

std::optional<SAccount> CSqlStore::FindAccount(const std::string& name)
{
	const std::vector<SqlRow> rows =
	    Run("SELECT id, name, password_hash, reset_hash FROM accounts WHERE name = $1", {name});
	if (rows.empty())
		return std::nullopt;
	return SAccount{Number(rows[0], 0), Text(rows[0], 1), Text(rows[0], 2), Text(rows[0], 3)};
}

void CSqlStore::SetPasswordHash(int64_t accountId, const std::string& passwordHash)
{
	Run("UPDATE accounts SET password_hash = $2, reset_hash = '' WHERE id = $1", {accountId, passwordHash});
}

void CSqlStore::SetResetHash(int64_t accountId, const std::string& resetHash)
{
	Run("UPDATE accounts SET reset_hash = $2 WHERE id = $1", {accountId, resetHash});
}

void CSqlStore::DeleteAccount(int64_t accountId)
{
	InTransaction(
	    [&]
	    {
		    Run("DELETE FROM scores WHERE account_id = $1", {accountId});
		    Run("DELETE FROM profiles WHERE account_id = $1", {accountId});
		    Run("DELETE FROM accounts WHERE id = $1", {accountId});
	    });
}

void CSqlStore::WriteScore(const SScore& score)
{
	Run("INSERT INTO scores (board, account_id, score, rating, c1, c2, c3) VALUES ($1, $2, $3, $4, $5, $6, $7) "
	    "ON CONFLICT (board, account_id) DO UPDATE SET score = excluded.score, rating = excluded.rating, "
	    "c1 = excluded.c1, c2 = excluded.c2, c3 = excluded.c3 WHERE excluded.score > scores.score",
	    {int64_t{score.board}, score.accountId, score.score, int64_t{score.rating}, score.columns[0], score.columns[1],
	     score.columns[2]});
}

std::vector<SScore> CSqlStore::ReadBoard(uint32_t board, uint32_t first, uint32_t count)
{
	const std::vector<SqlRow> rows =
	    Run("SELECT s.account_id, a.name, s.score, s.rating, s.c1, s.c2, s.c3 FROM scores s JOIN accounts a ON a.id = "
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
		score.rank = first + static_cast<uint32_t>(scores.size() - 1);
	}
	return scores;
}

uint32_t CSqlStore::RankOfAccount(uint32_t board, int64_t accountId)
{
	const std::vector<SqlRow> own =
	    Run("SELECT score FROM scores WHERE board = $1 AND account_id = $2", {int64_t{board}, accountId});
	if (own.empty())
		return 0;
	const std::vector<SqlRow> ahead =
	    Run("SELECT COUNT(*) FROM scores WHERE board = $1 AND (score > $2 OR (score = $2 AND account_id < $3))",
	        {int64_t{board}, Number(own[0], 0), accountId});
	return static_cast<uint32_t>(Number(ahead.at(0), 0) + 1);
}

uint32_t CSqlStore::RankOfScore(uint32_t board, int64_t score)
{
	const std::vector<SqlRow> ahead =
	    Run("SELECT COUNT(*) FROM scores WHERE board = $1 AND score >= $2", {int64_t{board}, score});
	return static_cast<uint32_t>(Number(ahead.at(0), 0) + 1);
}

void CSqlStore::PutFile(const std::string& name, const std::vector<uint8_t>& data)
{
	InTransaction(
	    [&]
	    {
		    Run("INSERT INTO files (name, number, data) SELECT $1, COALESCE(MAX(number), 0) + 1, $2 FROM files WHERE "
		        "name = $1",
		        {name, ToHex(data)});
	    });
}

std::vector<SStoredFile> CSqlStore::ListFiles(const std::string& name, uint32_t limit)
{
	const std::vector<SqlRow> rows =
	    Run("SELECT id, name, number, data FROM files WHERE name = $1 ORDER BY number DESC LIMIT $2",
	        {name, int64_t{limit}});
	std::vector<SStoredFile> files;
	for (const SqlRow& row : rows)
		files.push_back({Number(row, 0), Text(row, 1), Number(row, 2), FromHex(Text(row, 3))});
	return files;
}

std::optional<SStoredFile> CSqlStore::GetFile(int64_t id)
{
	const std::vector<SqlRow> rows = Run("SELECT id, name, number, data FROM files WHERE id = $1", {id});
	if (rows.empty())
		return std::nullopt;
	return SStoredFile{Number(rows[0], 0), Text(rows[0], 1), Number(rows[0], 2), FromHex(Text(rows[0], 3))};
}

void CSqlStore::WriteProfile(int64_t accountId, int kind, const std::vector<uint8_t>& data)
{
	Run("INSERT INTO profiles (account_id, kind, data) VALUES ($1, $2, $3) ON CONFLICT (account_id, kind) DO UPDATE "
	    "SET data = excluded.data",
	    {accountId, int64_t{kind}, ToHex(data)});
}

std::optional<std::vector<uint8_t>> CSqlStore::ReadProfile(int64_t accountId, int kind)
{
	const std::vector<SqlRow> rows =
	    Run("SELECT data FROM profiles WHERE account_id = $1 AND kind = $2", {accountId, int64_t{kind}});
	if (rows.empty())
		return std::nullopt;
	return FromHex(Text(rows[0], 0));
}

std::unique_ptr<IStore> OpenStore(const std::string& location)
{
	if (location.starts_with("postgres:"))
		return std::make_unique<CSqlStore>(OpenPostgres(location.substr(9)));
	if (location.starts_with("sqlite:"))
		return std::make_unique<CSqlStore>(OpenSqlite(location.substr(7)));
	return std::make_unique<CSqlStore>(OpenSqlite(location));
}

} // namespace Online
