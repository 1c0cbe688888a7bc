// The store over an SQL database: one set of statements, run on SQLite (the default, one file) or PostgreSQL.
//
// ISqlConnection is what the two databases differ in: how a statement with parameters runs, and the schema's
// column types. Parameters are $1, $2, ... in both (SQLite binds them by name) and are numbers or texts; result
// values come back as text (null as none), and binary data is kept as lower-case hexadecimal text, so that both
// databases keep the same columns.
#pragma once

#include <memory>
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
	// Statements that open a transaction.
	virtual const char* BeginText() const { return "BEGIN"; }
	virtual const char* Name() const = 0;
};

// SQLite in write-ahead-log mode with full sync (a committed write survives a crash of the process or machine).
std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path);
// PostgreSQL through libpq; `conninfo` is libpq's connection text ("host=... port=... dbname=...").
std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& conninfo);

class CSqlStore final : public IStore
{
public:
	// Makes the schema when it is missing.
	explicit CSqlStore(std::unique_ptr<ISqlConnection> connection);

	std::optional<int64_t> CreateAccount(const std::string& name, const std::string& passwordHash) override;
	std::optional<SAccount> FindAccount(const std::string& name) override;
	void SetPasswordHash(int64_t accountId, const std::string& passwordHash) override;
	void SetResetHash(int64_t accountId, const std::string& resetHash) override;
	void DeleteAccount(int64_t accountId) override;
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
	std::vector<SqlRow> Run(const std::string& sql, const SqlParams& params = {});
	void InTransaction(const auto& work);

	std::unique_ptr<ISqlConnection> m_db;
};

// Opens the store a location names: "sqlite:PATH" (or a plain path) or "postgres:CONNINFO". Throws CStoreError.
std::unique_ptr<IStore> OpenStore(const std::string& location);

} // namespace Online
