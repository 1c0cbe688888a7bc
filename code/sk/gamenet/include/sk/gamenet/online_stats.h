// The statistics object of the session manager over our online service: the scripts hand it the end-of-game
// statistics of all players (it writes this player's rows, up to five leaderboards at once), report a match's result
// or one score to a leaderboard, and read pages of a leaderboard, which come back to a script callback as rows.
//
// Leaderboards are named by the checksums of their names; `FindBoard` gives a name's board number (a name the table
// does not hold goes to board 1). Every write names the online session it was played in (the current one, or the
// last one this player joined): the service takes stats only from the players of that session. Each request is a
// `COnlineCall` polled from the object's frame task; a read that cannot be made or fails calls back with no rows.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/task.h"
#include "gel/scripting/values/script_fwd.h"
#include "host/online_protocol.h"
#include "sk/gamenet/session_manager.h"

namespace Net
{

struct SOnlineSessionServices;
class CSessionList;
class COnlineCall;

// The board number of a leaderboard key in the table of the game's leaderboards (row n holds board n + 1); 1 for a
// key the table does not hold.
uint32_t FindBoard(std::span<const uint32_t> boards, uint32_t key);
// Boards numbered from this one on carry one more text in their rows, after the name.
inline constexpr uint32_t kFirstExtendedBoard = 33;
// Leaderboards one end-of-game write reaches for one player; further ones are not written (and said once).
inline constexpr size_t kMaxBoardsPerWrite = 5;
// The match report the server sends to each player on another machine when the match's result is reported: one
// byte, the current session's arbitrated byte from the join acceptance (0 on our service); sequenced. No handler
// of the game takes it: the receiving application consumes it as a message nobody listens for.
inline constexpr uint8_t kMsgMatchReport = 101;
inline constexpr int kMatchReportSize = 1;

class CStats final : public CSessionObject
{
public:
	enum EState : int
	{
		kIdle = 0,
		kReporting = 2,
		kWriting = 3,
		kReading = 6,
		kFinished = 10,
	};
	// Write types of an end-of-game row (the service keeps a player's best score whatever the type).
	enum EWriteType : int
	{
		kWriteLast = 0,
		kWriteOther = 1,
		kWriteMax = 2,
		kWriteMin = 3,
	};
	// A row as the next write sends it.
	struct SRow
	{
		uint32_t board = 0;
		int64_t score = 0;
		int32_t rating = 0;
		int writeType = kWriteLast;
		std::array<int64_t, Host::Online::kBoardColumns> columns = {};
	};

	// `boards`: the keys of the game's leaderboards in board order; `now`: the clock of the write limit, in
	// milliseconds; `nextWrite`: the time before which a final write is dropped (none: any time), kept by the owner
	// so that it outlives one statistics object.
	CStats(SOnlineSessionServices& services, CSessionList& sessions, std::vector<uint32_t> boards, uint32_t (*now)(),
	       std::optional<uint32_t>& nextWrite);
	~CStats() override;
	bool Init() override { return true; }
	void Shutdown() override;
	bool Command(uint32_t command, Script::CStruct* params, Script::CScript* script) override;

	// Needs a started current session. On the server, sends the match report to every player on another machine;
	// then writes the lowest score of the score map to the board of the game mode.
	bool ReportMatchResult();
	// Adds a score of a player to the score map (equal scores after the existing ones). Nothing in the game adds
	// scores, so a reported result writes no row unless a caller has.
	void AddScore(uint64_t player, int32_t score, int64_t value);
	// This player's rows of the stored end-of-game statistics.
	void WriteEndOfGameStats();
	void ReadLeaderboardRequest(const Script::CStruct* params);
	// The frame's poll of the running requests.
	void Update();

	int GetState() const { return m_state; }
	bool IsFinal() const { return m_final; }
	// The rows of the last write, as sent.
	const std::vector<SRow>& LastRows() const { return m_rows; }

private:
	void SendMatchReport(uint8_t arbitrated);
	void ThrottledWrite(uint32_t key, int64_t score, int32_t rating, int64_t value);
	void WriteRows(std::vector<SRow> rows, int state);
	void ReadLeaderboard(uint32_t key, uint32_t offset, uint32_t count);
	// Runs the read's callback with its rows; a read the service did not answer (or refused) also carries
	// `failed` = 1, so that the script tells it from a board with no rows.
	void CallBack(const std::vector<Host::Online::SBoardRow>& rows, bool failed = false);
	void StatsDone();
	void EndWrite();
	// The online session this player's stats belong to (0: none).
	uint64_t PlayedSession() const;
	void Listen();
	void Finish(int state);

	SOnlineSessionServices& m_services;
	CSessionList& m_sessions;
	std::vector<uint32_t> m_boards;
	uint32_t (*m_now)();
	std::optional<uint32_t>& m_nextWrite;
	int m_state = kIdle;
	bool m_final = true;
	int32_t m_ratingValue = 0;
	std::unique_ptr<Script::CStruct> m_parameters;
	int m_nextPlayer = 0;
	std::multimap<int32_t, std::pair<uint64_t, int64_t>> m_scores;
	std::vector<SRow> m_rows;
	uint32_t m_key = 0;
	uint32_t m_board = 0;
	uint32_t m_callback = 0;
	uint32_t m_filter = 0;
	std::vector<std::unique_ptr<COnlineCall>> m_calls;
	Tsk::Task<CStats> m_task;
};

} // namespace Net
