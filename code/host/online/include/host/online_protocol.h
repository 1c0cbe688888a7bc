// The protocol of our online service (the program zub-online): accounts and login tickets, the lobby's advertised
// sessions, matchmaking queries and the peer relay, statistics and leaderboards, text files (the message of the day)
// and profiles.
//
// A request and its answer each travel as one frame over a TCP connection: a 32-bit little-endian length (at most
// kMaxFrame) and that many bytes. A request starts with its operation byte; an answer with the same operation byte
// and a 16-bit result code (kResultOk is success). Numbers are little-endian; a text is a 16-bit length and its
// bytes. Both sides read every frame as outside input: Parse refuses a frame that is cut short, carries bytes past
// its last field, or holds a field out of its range (names, passwords, counts, sizes), with a line saying why.
// Plain values and functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host::Online
{

inline constexpr uint32_t kMaxFrame = 64 * 1024;
// User names: 6 to 16 of letters, digits, '-', '.' and '_'; passwords (and reset codes): 6 to 16 bytes.
inline constexpr size_t kMinName = 6;
inline constexpr size_t kMaxName = 16;
inline constexpr size_t kMinPassword = 6;
inline constexpr size_t kMaxPassword = 16;
// A login ticket: 32 lower-case hexadecimal digits.
inline constexpr size_t kTicketLength = 32;
inline constexpr size_t kSecurityKeyBytes = 16;
// One relayed datagram, one profile record, one text file, one file name.
inline constexpr size_t kMaxDatagram = 1200;
inline constexpr size_t kMaxProfile = 256;
inline constexpr size_t kMaxFileBytes = 8192;
inline constexpr size_t kMaxFileName = 31;
// Results of one search, rows of one leaderboard page, files of one listing, datagrams of one relay read.
inline constexpr size_t kMaxSearchResults = 25;
inline constexpr size_t kMaxBoardRows = 20;
inline constexpr size_t kMaxListedFiles = 5;
inline constexpr size_t kMaxRelayed = 16;
inline constexpr size_t kBoardColumns = 3;
// A query criterion that matches every value.
inline constexpr uint32_t kAnyValue = 0x7fffffff;

enum class Op : uint8_t
{
	CreateAccount = 1,
	Login = 2,
	ChangePassword = 3,
	ResetPassword = 4,
	DeleteAccount = 5,
	Logout = 6,
	Advertise = 10,
	UpdateSession = 11,
	DeleteSession = 12,
	FindSessions = 13,
	JoinSession = 14,
	RelaySend = 15,
	RelayReceive = 16,
	WriteStats = 20,
	ReadLeaderboard = 21,
	ListFiles = 30,
	GetFile = 31,
	ProfileExists = 40,
	WriteProfile = 41,
	ReadProfile = 42,
};

// Result codes of an answer.
enum : uint16_t
{
	kResultOk = 700,
	kResultBadRequest = 701,
	kResultNameTaken = 702,
	// A wrong name or password (or reset code): one code for both, so that a caller learns nothing of which names
	// exist.
	kResultWrongLogin = 703,
	kResultNoTicket = 704,
	kResultNotAllowed = 705,
	kResultNotFound = 706,
	kResultStoreFailed = 707,
	// Too many failed sign-ins for the account or from the address lately: refused without checking.
	kResultTooManyAttempts = 708,
};

// The record a host advertises.
struct SMatchRecord
{
	uint32_t hostAddress = 0; // IPv4, host order
	uint16_t hostPort = 0;
	uint16_t players = 0;
	uint16_t openSlots = 0;
	std::string hostName;
	uint32_t gameMode = 0;
	uint32_t numSongs = 0;
	uint32_t difficulty = 0;
	// 0 for a public game.
	uint32_t privateKey = 0;

	bool operator==(const SMatchRecord&) const = default;
};

// One session found by a search (without its key: the service hands that only to the players it admits).
struct SFoundSession
{
	uint64_t session = 0;
	SMatchRecord record;

	bool operator==(const SFoundSession&) const = default;
};

enum class QueryKind : uint8_t
{
	Public = 1,
	Private = 2,
};

struct SQuery
{
	QueryKind kind = QueryKind::Public;
	// Public: kAnyValue leaves a criterion open.
	uint32_t gameMode = kAnyValue;
	uint32_t numSongs = kAnyValue;
	uint32_t difficulty = kAnyValue;
	// Private: the host's key.
	uint32_t privateKey = 0;

	bool operator==(const SQuery&) const = default;
};

enum class BoardFilter : uint8_t
{
	// Rows from a rank.
	Rank = 0,
	// Rows around the asking player.
	Me = 1,
	// Rows around a rating.
	Rating = 2,
};

struct SBoardRow
{
	uint32_t rank = 0;
	uint64_t userId = 0;
	std::string name;
	int64_t score = 0;
	int32_t rating = 0;
	std::array<int64_t, kBoardColumns> columns = {};

	bool operator==(const SBoardRow&) const = default;
};

struct SFileEntry
{
	uint64_t id = 0;
	std::string name;
	// The greater number is the newer file.
	uint64_t number = 0;
	uint32_t size = 0;

	bool operator==(const SFileEntry&) const = default;
};

enum class ProfileKind : uint8_t
{
	Public = 0,
	Private = 1,
};

// A request; which fields an operation carries is written beside each.
struct SRequest
{
	Op op = Op::Login;
	// CreateAccount, Login, DeleteAccount: name, password. ChangePassword: name, password, newPassword.
	// ResetPassword: name, password (the reset code), newPassword.
	std::string name;
	std::string password;
	std::string newPassword;
	// Every other operation: the ticket of a login.
	std::string ticket;
	// Logout: the ticket alone.
	// UpdateSession, DeleteSession, JoinSession, RelaySend, RelayReceive, WriteStats: the session; RelaySend also its
	// key. JoinSession: also the session's private key (query.privateKey; 0 for a public one).
	uint64_t session = 0;
	std::array<uint8_t, kSecurityKeyBytes> key = {};
	// Advertise, UpdateSession.
	SMatchRecord record;
	// FindSessions.
	SQuery query;
	// WriteStats: board, score, rating, columns. ReadLeaderboard: board, filter, first (rank), count, score (the
	// rating of the Rating filter).
	uint32_t board = 0;
	int64_t score = 0;
	int32_t rating = 0;
	std::array<int64_t, kBoardColumns> columns = {};
	BoardFilter filter = BoardFilter::Rank;
	uint32_t first = 1;
	uint32_t count = 0;
	// ListFiles: the file name; GetFile: the file id.
	std::string fileName;
	uint64_t fileId = 0;
	// ProfileExists, WriteProfile, ReadProfile: the kind; WriteProfile: data. RelaySend: data (one datagram).
	ProfileKind profile = ProfileKind::Public;
	std::vector<uint8_t> data;
	// RelaySend: the member (user id) the datagram is for; 0: every other member.
	uint64_t peer = 0;

	bool operator==(const SRequest&) const = default;
};

struct SResponse
{
	Op op = Op::Login;
	uint16_t result = kResultOk;
	// Only with kResultOk:
	// Login: ticket and userId. Advertise: session and key. JoinSession: record, userId (the host's) and key.
	std::string ticket;
	uint64_t userId = 0;
	uint64_t session = 0;
	std::array<uint8_t, kSecurityKeyBytes> key = {};
	SMatchRecord record;
	// FindSessions.
	std::vector<SFoundSession> sessions;
	// ReadLeaderboard (the first row's rank is its page's start).
	std::vector<SBoardRow> rows;
	// ListFiles.
	std::vector<SFileEntry> files;
	// GetFile, ReadProfile: the bytes. ProfileExists: one byte, 1 when it exists.
	std::vector<uint8_t> data;
	// RelayReceive: the datagrams, and the member (user id) that sent each (as many as datagrams).
	std::vector<std::vector<uint8_t>> datagrams;
	std::vector<uint64_t> senders;

	bool operator==(const SResponse&) const = default;
};

// True for a byte that names an operation.
bool IsKnownOp(uint8_t op);
// True for the operations that check a password (or a reset code): slow by design, so the service answers them on
// workers of their own and the client waits longer for their answers.
bool ChecksPassword(uint8_t op);
bool IsValidName(std::string_view name);
bool IsValidPassword(std::string_view password);
bool IsValidTicket(std::string_view ticket);

// The leaderboards: boards 1 to kBoardCount, each row's score, rating and columns 32-bit signed values. The service
// refuses a write outside them.
inline constexpr uint32_t kBoardCount = 687;
bool IsValidBoardWrite(const SRequest& request);

// The frame body of a request or answer (without the length).
std::vector<uint8_t> EncodeRequest(const SRequest& request);
std::vector<uint8_t> EncodeResponse(const SResponse& response);
// The request or answer of a frame body; none, with `error` saying why, when the body is not a well-formed one.
std::optional<SRequest> ParseRequest(std::span<const uint8_t> body, std::string& error);
std::optional<SResponse> ParseResponse(std::span<const uint8_t> body, std::string& error);

// A text for a result code.
const char* ResultText(uint16_t result);

} // namespace Host::Online
