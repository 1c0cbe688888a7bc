// The store's SQLite connection: one database file in write-ahead-log mode with full sync, so that a write that has
// returned is on disk before the service answers.
#include "host/online_format.h"
#include <sqlite3.h>

#include "sql_store.h"

namespace Online
{
namespace
{

class CSqliteConnection final : public ISqlConnection
{
public:
	explicit CSqliteConnection(const std::string& path)
	{
		if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
		                    nullptr) != SQLITE_OK)
		{
			const std::string why = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
			sqlite3_close(m_db);
			throw CStoreError(Host::Online::Format("cannot open the SQLite database {}: {}", path, why));
		}
		// A busy database (another process holding it) is waited for a while instead of failing the request.
		sqlite3_busy_timeout(m_db, 5000);
		const std::vector<SqlRow> mode = Run("PRAGMA journal_mode=WAL", {});
		if (mode.empty() || !mode[0].at(0) || *mode[0][0] != "wal")
		{
			sqlite3_close(m_db);
			throw CStoreError(Host::Online::Format("the SQLite database {} cannot use write-ahead logging", path));
		}
		Run("PRAGMA synchronous=FULL", {});
		Run("ATTACH DATABASE $1 AS live", {path + "-live"});
		const std::vector<SqlRow> liveMode = Run("PRAGMA live.journal_mode=WAL", {});
		if (liveMode.empty() || !liveMode[0].at(0) || *liveMode[0][0] != "wal")
		{
			sqlite3_close(m_db);
			throw CStoreError(Host::Online::Format("the SQLite database {}-live cannot use write-ahead logging", path));
		}
		Run("PRAGMA live.synchronous=OFF", {});
		Run("PRAGMA foreign_keys=ON", {});
	}
	~CSqliteConnection() override { sqlite3_close(m_db); }

	std::vector<SqlRow> Run(const std::string& sql, const SqlParams& params) override
	{
		sqlite3_stmt* statement = nullptr;
		if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
			throw CStoreError(Host::Online::Format("SQLite refused a statement: {}", sqlite3_errmsg(m_db)));
		std::vector<SqlRow> rows;
		try
		{
			for (size_t i = 0; i < params.size(); ++i)
			{
				const int index = sqlite3_bind_parameter_index(statement, Host::Online::Format("${}", i + 1).c_str());
				if (index == 0)
					continue;
				const int bound = std::holds_alternative<int64_t>(params[i])
				                      ? sqlite3_bind_int64(statement, index, std::get<int64_t>(params[i]))
				                      : sqlite3_bind_text(statement, index, std::get<std::string>(params[i]).c_str(),
				                                          static_cast<int>(std::get<std::string>(params[i]).size()),
				                                          SQLITE_TRANSIENT);
				if (bound != SQLITE_OK)
					throw CStoreError(Host::Online::Format("SQLite refused a value: {}", sqlite3_errmsg(m_db)));
			}
			for (;;)
			{
				const int step = sqlite3_step(statement);
				if (step == SQLITE_DONE)
					break;
				if (step != SQLITE_ROW)
					throw CStoreError(Host::Online::Format("SQLite failed: {}", sqlite3_errmsg(m_db)));
				SqlRow& row = rows.emplace_back();
				for (int column = 0; column < sqlite3_column_count(statement); ++column)
				{
					const unsigned char* text = sqlite3_column_text(statement, column);
					if (text == nullptr)
						row.emplace_back(std::nullopt);
					else
						row.emplace_back(std::string(reinterpret_cast<const char*>(text),
						                             static_cast<size_t>(sqlite3_column_bytes(statement, column))));
				}
			}
		}
		catch (...)
		{
			sqlite3_finalize(statement);
			throw;
		}
		sqlite3_finalize(statement);
		return rows;
	}

	const char* IdColumn() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
	const char* BeginText() const override { return "BEGIN IMMEDIATE"; }
	const char* LiveSchema() const override { return "live."; }
	const char* Name() const override { return "SQLite"; }

private:
	sqlite3* m_db = nullptr;
};

} // namespace

std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path)
{
	return std::make_unique<CSqliteConnection>(path);
}

} // namespace Online
