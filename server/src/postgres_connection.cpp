// The store's PostgreSQL connection through libpq: each statement runs on its own (and so commits before it
// returns) unless the store has opened a transaction. A statement with parameters is prepared on the server once per
// connection and kept (the store's texts are a fixed few; values are bound, never written into them), so that the
// server parses and plans it once.
#include "host/online_format.h"
#include <libpq-fe.h>
#include <unordered_map>

#include "sql_store.h"

namespace Online
{
namespace
{

class CPostgresConnection final : public ISqlConnection
{
public:
	explicit CPostgresConnection(const std::string& conninfo) : m_db(PQconnectdb(conninfo.c_str()))
	{
		if (m_db == nullptr || PQstatus(m_db) != CONNECTION_OK)
		{
			const std::string why = m_db != nullptr ? PQerrorMessage(m_db) : "out of memory";
			PQfinish(m_db);
			throw CStoreError(Host::Online::Format("cannot connect to PostgreSQL: {}", why));
		}
		// The schema's "IF NOT EXISTS" notices are not errors; keep them off the standard error stream.
		PQsetNoticeProcessor(
		    m_db, [](void*, const char*) {}, nullptr);
	}
	~CPostgresConnection() override { PQfinish(m_db); }

	std::vector<SqlRow> Run(const std::string& sql, const SqlParams& params) override
	{
		std::vector<std::string> texts;
		texts.reserve(params.size());
		for (const SqlParam& param : params)
			texts.push_back(std::holds_alternative<int64_t>(param) ? std::to_string(std::get<int64_t>(param))
			                                                       : std::get<std::string>(param));
		std::vector<const char*> values;
		for (const std::string& text : texts)
			values.push_back(text.c_str());
		PGresult* result = nullptr;
		if (params.empty())
			result = PQexec(m_db, sql.c_str());
		else
		{
			const std::string& name = Prepared(sql, static_cast<int>(params.size()));
			result =
			    PQexecPrepared(m_db, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
		}
		const ExecStatusType status = PQresultStatus(result);
		if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
		{
			const std::string why = PQresultErrorMessage(result);
			PQclear(result);
			throw CStoreError(Host::Online::Format("PostgreSQL failed: {}", why));
		}
		std::vector<SqlRow> rows;
		for (int row = 0; row < PQntuples(result); ++row)
		{
			SqlRow& out = rows.emplace_back();
			for (int column = 0; column < PQnfields(result); ++column)
			{
				if (PQgetisnull(result, row, column))
					out.emplace_back(std::nullopt);
				else
					out.emplace_back(std::string(PQgetvalue(result, row, column),
					                             static_cast<size_t>(PQgetlength(result, row, column))));
			}
		}
		PQclear(result);
		return rows;
	}

	const char* IdColumn() const override { return "BIGSERIAL PRIMARY KEY"; }
	const char* LockRows() const override { return " FOR UPDATE"; }
	const char* LiveTable() const override { return "UNLOGGED TABLE"; }
	const char* Name() const override { return "PostgreSQL"; }

private:
	// The server's name of the statement of that text, prepared on its first use.
	const std::string& Prepared(const std::string& sql, int parameters)
	{
		if (const auto found = m_statements.find(sql); found != m_statements.end())
			return found->second;
		const std::string name = Host::Online::Format("zub{}", m_statements.size() + 1);
		PGresult* result = PQprepare(m_db, name.c_str(), sql.c_str(), parameters, nullptr);
		const bool prepared = PQresultStatus(result) == PGRES_COMMAND_OK;
		const std::string why = prepared ? std::string() : PQresultErrorMessage(result);
		PQclear(result);
		if (!prepared)
			throw CStoreError(Host::Online::Format("PostgreSQL refused a statement: {}", why));
		return m_statements.emplace(sql, name).first->second;
	}

	PGconn* m_db;
	std::unordered_map<std::string, std::string> m_statements;
};

} // namespace

std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& conninfo)
{
	return std::make_unique<CPostgresConnection>(conninfo);
}

} // namespace Online
