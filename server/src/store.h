// The service's storage: accounts, leaderboard rows, text files and profiles, behind one small interface.
//
// Every write is durable when it returns (the store's own transaction has committed), so an answer the service
// sends after it never names data that a crash can lose. A store that fails throws CStoreError; the service turns
// that into a refusal of the one request. One thread at a time (the service holds its lock around each request).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
	// Empty unless the operator issued a reset code.
	std::string resetHash;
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
	virtual void SetResetHash(int64_t accountId, const std::string& resetHash) = 0;
	// The account with its rows and profiles.
	virtual void DeleteAccount(int64_t accountId) = 0;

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
