// The store's SQLite connection: one database file in write-ahead-log mode, with full sync where a write that has
// returned must be on disk before the service answers. Statements are prepared once per connection and kept.
#include "host/online_format.h"
#include <cstdio>
#include <mutex>
#include <sqlite3.h>
#include <unordered_map>

#include "sql_store.h"

namespace Online
{
namespace
{

class CSqliteConnection final : public ISqlConnection
{
public:
	CSqliteConnection(const std::string& path, bool synced)
	{
		if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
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
			Close();
			throw CStoreError(Host::Online::Format("the SQLite database {} cannot use write-ahead logging", path));
		}
		Run(synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", {});
		Run("PRAGMA foreign_keys=ON", {});
	}
	~CSqliteConnection() override { Close(); }

	std::vector<SqlRow> Run(const std::string& sql, const SqlParams& params) override
	{
		sqlite3_stmt* statement = Prepared(sql);
		std::vector<SqlRow> rows;
		try
		{
			for (size_t i = 0; i < params.size(); ++i)
			{
				char name[24];
				std::snprintf(name, sizeof name, "$%zu", i + 1);
				const int index = sqlite3_bind_parameter_index(statement, name);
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
			const int columns = sqlite3_column_count(statement);
			for (;;)
			{
				const int step = sqlite3_step(statement);
				if (step == SQLITE_DONE)
					break;
				if (step != SQLITE_ROW)
					throw CStoreError(Host::Online::Format("SQLite failed: {}", sqlite3_errmsg(m_db)));
				SqlRow& row = rows.emplace_back();
				row.reserve(static_cast<size_t>(columns));
				for (int column = 0; column < columns; ++column)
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
			sqlite3_reset(statement);
			sqlite3_clear_bindings(statement);
			throw;
		}
		sqlite3_reset(statement);
		sqlite3_clear_bindings(statement);
		return rows;
	}

	const char* IdColumn() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
	const char* BeginText() const override { return "BEGIN IMMEDIATE"; }
	const char* Name() const override { return "SQLite"; }

private:
	// The statement of that text, prepared on its first use. The store's texts are a fixed few (values are bound,
	// never written into them), so the connection keeps every one.
	sqlite3_stmt* Prepared(const std::string& sql)
	{
		if (const auto found = m_statements.find(sql); found != m_statements.end())
			return found->second;
		sqlite3_stmt* statement = nullptr;
		if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
		                       nullptr) != SQLITE_OK)
			throw CStoreError(Host::Online::Format("SQLite refused a statement: {}", sqlite3_errmsg(m_db)));
		m_statements.emplace(sql, statement);
		return statement;
	}
	void Close()
	{
		for (const auto& [sql, statement] : m_statements)
			sqlite3_finalize(statement);
		m_statements.clear();
		sqlite3_close(m_db);
		m_db = nullptr;
	}

	sqlite3* m_db = nullptr;
	std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

} // namespace

std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path, bool synced)
{
	// SQLite counts its memory under one lock of the whole process by default, which every statement of every
	// connection takes: the service's workers would queue on it. The counts are not used. (Only possible before
	// SQLite's first use; later it is refused and nothing changes.)
	static std::once_flag configured;
	std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
	return std::make_unique<CSqliteConnection>(path, synced);
}

} // namespace Online
