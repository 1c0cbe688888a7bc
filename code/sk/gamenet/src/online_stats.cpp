// The statistics object over our online service.
#include "sk/gamenet/online_stats.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "gel/net/net_app.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/online_services.h"
#include "sk/gamenet/online_sessions.h"

namespace Net
{

using namespace Host::Online;
using namespace Crc::literals;

namespace
{

// Sends match scores and leaderboard rows to the online service and reads leaderboard pages back
// for scripts. Command turns a script's command into a write or a read; each builds requests, puts
// their calls in m_calls and adds m_task to the task list. Update then polls those calls until
// none is pending and either ends the write or hands the rows to the script named by m_callback.
// m_state tells Update which of the two is running, and m_final decides whether the end of a write
// also moves the session on to playing.
constexpr uint32_t kPlayerList = "player_list"_crc;
constexpr uint32_t kPlayerXuid = "player_xuid"_crc;
constexpr uint32_t kLeaderboards = "leaderboards"_crc;
constexpr uint32_t kLeaderboardId = "leaderboard_id"_crc;
constexpr uint32_t kWriteType = "write_type"_crc;
constexpr uint32_t kRating = "rating"_crc;
constexpr uint32_t kScore = "score"_crc;
constexpr uint32_t kColumns = "columns"_crc;
constexpr uint32_t kFilter = 0x2fc92d01;
constexpr uint32_t kFilterMe = "me"_crc;
constexpr uint32_t kFilterFriends = "friends"_crc;
// A script that, answering true, keeps a write from being made.
constexpr uint32_t kWriteVeto = 0x6009d534;
// The unnamed word of write_stats that makes the write not the final one.
constexpr uint32_t kNotFinal = 0x01265677;
constexpr uint32_t kWriteInterval = 20000;
// The longest name a row's texts carry.
constexpr size_t kRowNameLength = 17;
static_assert(kPlayerList == 0x192d57d4 && kLeaderboardId == 0xa31f9827 && kFilterMe == 0x53ad6d3d);

void StatsError(const char* what, const std::string& why)
{
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "statistics: %s: %s", what, why.c_str());
}

std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

} // namespace

// Boards are numbered from 1 by their place in the list: with three keys, the last one gives index
// 2 and so board 3. A key that is not listed gives 1, the same answer as the first key, so the
// caller cannot tell the two apart.
uint32_t FindBoard(std::span<const uint32_t> boards, uint32_t key)
{
	const auto found = std::find(boards.begin(), boards.end(), key);
	return found == boards.end() ? 1 : static_cast<uint32_t>(found - boards.begin()) + 1;
}

// The task is only bound to Update here. It joins the task list in Listen, once there is something
// to poll or to finish.
CStats::CStats(SOnlineSessionServices& services, CSessionList& sessions, std::vector<uint32_t> boards,
               uint32_t (*now)(), std::optional<uint32_t>& nextWrite)
    : m_services(services), m_sessions(sessions), m_boards(std::move(boards)), m_now(now), m_nextWrite(nextWrite),
      m_task(&CStats::Update, *this)
{
}

CStats::~CStats()
{
	// The task goes first, so that Update cannot be run on calls that are being destroyed.
	m_task.Remove();
	// Each call's thread ends within the client's time-out.
	m_calls.clear();
}

// Stops the polling only: the calls and the state stay as they are, and a later Listen puts the
// task back.
void CStats::Shutdown() { m_task.Remove(); }

// May be called repeatedly, since a task already in the list is not added again. Without a task
// manager nothing is added.
void CStats::Listen()
{
	if (m_services.tasks != nullptr && !m_task.InList())
		m_services.tasks->AddTask(m_task);
}

// The finished state lasts until the task's next run: Update sees it there, leaves the list and
// returns to kIdle. That is why the task has to be listed even when no call was made.
void CStats::Finish(int state)
{
	m_state = state;
	Listen();
}

// The current session counts only once it has a service number. Otherwise the last joined one is
// used, so statistics can still be written after the session has been left. WriteRows takes a
// result of 0 as no session.
uint64_t CStats::PlayedSession() const
{
	if (const CSession* current = m_sessions.GetCurrent(); current != nullptr && current->GetServiceSession() != 0)
		return current->GetServiceSession();
	return m_sessions.LastJoined();
}

void CStats::StatsDone()
{
	if (CSession* current = m_sessions.GetCurrent())
		current->SetState(CSession::kPlaying);
}

// Returns false for a command it does not know. For report_stats the result is that of
// ReportMatchResult; the other known commands answer true whether or not anything was sent.
bool CStats::Command(uint32_t command, Script::CStruct* params, Script::CScript* script)
{
	switch (command)
	{
	case "test_get_stats"_crc:
		Script::Lib::ReadChecksum(params, kLeaderboardId, 0);
		return true;
	case 0x1ab0ca42:
		// The calling script gets a rank of 0 without any request being made.
		if (Script::CStruct* locals = Script::Lib::CallerParams(script))
			locals->AddInteger("rank"_crc, 0);
		return true;
	case "report_stats"_crc:
		return ReportMatchResult();
	case "reset_leaderboard"_crc:
	case 0xd63a5bfb:
		return true;
	case "get_stats"_crc:
		ReadLeaderboardRequest(params);
		return true;
	case 0xd354ad90:
		m_final = true;
		StatsDone();
		return true;
	case "write_stats"_crc:
	{
		const uint32_t key = Script::Lib::ReadChecksum(params, kLeaderboardId, 0);
		const int32_t score = Script::Lib::ReadInteger(params, kScore, 0);
		const int32_t rating = Script::Lib::ReadInteger(params, kRating, 0);
		// With m_final cleared, ThrottledWrite ignores the interval and EndWrite leaves the
		// session's state alone. It stays cleared for later writes until command 0xd354ad90 sets
		// it.
		if (Script::Lib::UnnamedChecksum(params) == kNotFinal)
			m_final = false;
		// The score is passed twice: once as the row's score and once as the value of its first
		// column.
		ThrottledWrite(key, score, rating, score);
		return true;
	}
	case 0x26b1a117:
		// A fresh structure drops the parameters of the game before. Null params leave it empty,
		// and WriteEndOfGameStats then finishes without a write.
		m_parameters = std::make_unique<Script::CStruct>();
		if (params != nullptr)
			m_parameters->AppendStructure(params);
		m_nextPlayer = 0;
		WriteEndOfGameStats();
		return true;
	case "logged_in"_crc:
	case 0x6086e291:
		// The two strings name the account's key on a service that needs one; ours signs in by ticket.
		return true;
	default:
		return false;
	}
}

// Collects results for ReportMatchResult, which sends the first entry in the container's order.
// EndWrite empties the collection, whether or not the write succeeded.
void CStats::AddScore(uint64_t player, int32_t score, int64_t value)
{
	m_scores.emplace(score, std::pair(player, value));
}

// False means that there is no current session or that it has not started. A vetoed report still
// answers true, and so does one that finds no scores or a state other than kIdle.
bool CStats::ReportMatchResult()
{
	const CSession* current = m_sessions.GetCurrent();
	if (current == nullptr || current->GetState() != CSession::kStarted)
		return false;
	// Asked before anything is sent, so a veto holds back both the message to the other players
	// and the write to the service.
	if (m_services.scripts.Ask(kWriteVeto, nullptr))
		return true;
	SendMatchReport(current->arbitrated);
	if (m_state == kIdle && !m_scores.empty())
	{
		// These are references into m_scores, which EndWrite clears. The row takes copies of the
		// values before WriteRows can get there.
		const auto& [score, entry] = *m_scores.begin();
		const uint32_t mode = m_services.gameNet != nullptr ? m_services.gameNet->GetGameMode() : 0;
		SRow row;
		row.board = FindBoard(m_boards, mode);
		row.score = score;
		// The rating is the sign of the score: 250 gives 1, 0 gives 0 and -3 gives -1.
		row.rating = score > 0 ? 1 : (score < 0 ? -1 : 0);
		row.columns[0] = entry.second;
		WriteRows({row}, kReporting);
	}
	return true;
}

// Only the server sends the report, and only to remote players that have a connection. Anywhere
// else the call does nothing.
void CStats::SendMatchReport(uint8_t arbitrated)
{
	GameNet::CCommonGameNetManager* gameNet = m_services.gameNet;
	if (gameNet == nullptr || !gameNet->OnServer())
		return;
	Net::App* server = gameNet->GetServer();
	if (server == nullptr || server->IsDeleting())
		return;
	// The initializer sets the first byte; the language fills the remaining bytes with zero.
	uint8_t report[kMatchReportSize] = {arbitrated};
	Net::MsgDesc desc;
	desc.identifier = kMsgMatchReport;
	desc.length = sizeof report;
	desc.data = report;
	desc.queue = Net::kQueueSequenced;
	for (const auto& player : gameNet->Players())
		if (!player->IsLocalPlayer() && player->GetConnection() != nullptr)
			server->Send(static_cast<uint8_t>(player->GetConnection()->GetHandle()), desc);
}

void CStats::ThrottledWrite(uint32_t key, int64_t score, int32_t rating, int64_t value)
{
	if (m_services.scripts.Ask(kWriteVeto, nullptr))
		return;
	const uint32_t now = m_now();
	// The signed difference keeps the comparison right when the 32-bit clock wraps. A write at
	// 0xFFFFFFF0 sets the next time to 19984; at that same moment the difference is -20000 and a
	// second write is held off, while at clock value 19984 it is 0 and the write goes through. A
	// write that is not final skips this test.
	if (m_final && m_nextWrite && static_cast<int32_t>(now - *m_nextWrite) < 0)
		return;
	// A write while another runs is dropped, and does not hold off the next one.
	if (!m_calls.empty())
		return;
	SRow row;
	row.board = FindBoard(m_boards, key);
	row.score = score;
	row.rating = rating;
	row.columns[0] = value;
	WriteRows({row}, kReporting);
	// The interval starts at this attempt, even if WriteRows made no call, and a write that is not
	// final moves it too.
	m_nextWrite = now + kWriteInterval;
}

// Looks for the signed-in user's entry in the stored player list and turns its leaderboards into
// rows, one per board. Entries of other players are passed over.
void CStats::WriteEndOfGameStats()
{
	Script::CArray* players = nullptr;
	const uint64_t me = m_services.signIn.GetUserId();
	const Script::CStruct* entry = nullptr;
	if (m_parameters != nullptr && m_parameters->GetArray(kPlayerList, &players) &&
	    players->GetType() == Script::ESymbolType::Structure)
	{
		for (; m_nextPlayer < static_cast<int>(players->GetSize()); ++m_nextPlayer)
		{
			const Script::CStruct* player = players->GetStructure(static_cast<uint32_t>(m_nextPlayer));
			Script::CArray* xuid = nullptr;
			if (player == nullptr || !player->GetArray(kPlayerXuid, &xuid) || xuid->GetSize() != 2 ||
			    xuid->GetType() != Script::ESymbolType::Integer)
				continue;
			// The low word comes first. Each word is made unsigned before widening, or a negative
			// low word would fill the upper half with ones: the pair -1 and 1 must give
			// 0x1FFFFFFFF.
			const uint64_t id = static_cast<uint32_t>(xuid->GetInteger(0)) |
			                    (static_cast<uint64_t>(static_cast<uint32_t>(xuid->GetInteger(1))) << 32);
			// A user number of 0 matches nobody, so an entry whose own number is 0 is not taken
			// for the local player.
			if (me != 0 && id == me)
			{
				entry = player;
				break;
			}
		}
	}
	Script::CArray* boards = nullptr;
	if (entry == nullptr || !entry->GetArray(kLeaderboards, &boards) ||
	    boards->GetType() != Script::ESymbolType::Structure)
	{
		// With nothing to write the session still has to move on to playing, and here that happens
		// whatever m_final says.
		StatsDone();
		Finish(kFinished);
		return;
	}
	if (boards->GetSize() > kMaxBoardsPerWrite)
		StatsError("the end-of-game statistics name more leaderboards than one write reaches",
		           std::to_string(boards->GetSize()) + " given, the first 5 written");
	std::vector<SRow> rows;
	// Declared outside the loop so that it carries over. Boards given as max, no type and min get
	// max, max and min in their rows.
	int writeType = kWriteLast;
	for (uint32_t i = 0; i < std::min<uint32_t>(boards->GetSize(), kMaxBoardsPerWrite); ++i)
	{
		const Script::CStruct* board = boards->GetStructure(i);
		int32_t score = 0;
		int32_t rating = 0;
		if (board == nullptr || !board->GetInteger(kScore, &score) || !board->GetInteger(kRating, &rating))
		{
			StatsError("an end-of-game leaderboard is left out", "it has no score or no rating");
			continue;
		}
		// The row is added only after score and rating were found, so a board that is left out
		// leaves no blank row behind.
		SRow& row = rows.emplace_back();
		uint32_t key = 0;
		board->GetChecksum(kLeaderboardId, &key);
		row.board = FindBoard(m_boards, key);
		// A type the table does not name keeps the type before it.
		uint32_t type = 0;
		if (board->GetChecksum(kWriteType, &type))
			switch (type)
			{
			case "last"_crc:
				writeType = kWriteLast;
				break;
			case 0x6cbcaec0:
				writeType = kWriteOther;
				break;
			case "max"_crc:
				writeType = kWriteMax;
				break;
			case "min"_crc:
				writeType = kWriteMin;
				break;
			default:
				break;
			}
		row.writeType = writeType;
		row.score = score;
		row.rating = rating;
		Script::CArray* columns = nullptr;
		if (board->GetArray(kColumns, &columns) && columns->GetType() == Script::ESymbolType::Structure)
			for (uint32_t c = 0; c < std::min<uint32_t>(columns->GetSize(), kBoardColumns); ++c)
			{
				// A column without a structure or a score counts as 0 and keeps its place, so the
				// columns after it do not shift.
				int32_t value = 0;
				if (const Script::CStruct* column = columns->GetStructure(c))
					column->GetInteger(kScore, &value);
				row.columns[c] = value;
			}
	}
	WriteRows(std::move(rows), kWriting);
}

// Makes one call per row and leaves the answers to Update. If nothing can be sent, the write ends
// at once through EndWrite, so the finish is the same as after a real one. An empty list of rows
// ends that way without an error in the log.
void CStats::WriteRows(std::vector<SRow> rows, int state)
{
	m_rows = std::move(rows);
	const COnlineClient* client = m_services.signIn.Client();
	const uint64_t session = PlayedSession();
	if (client == nullptr || !m_services.signIn.IsSignedIn() || session == 0 || m_rows.empty())
	{
		if (client == nullptr || !m_services.signIn.IsSignedIn())
			StatsError("the statistics are not written", "not signed in to the online service");
		else if (session == 0)
			StatsError("the statistics are not written", "no online session was played");
		EndWrite();
		return;
	}
	for (const SRow& row : m_rows)
	{
		SRequest request;
		request.op = Op::WriteStats;
		request.ticket = m_services.signIn.GetTicket();
		request.session = session;
		request.board = row.board;
		request.score = row.score;
		request.rating = row.rating;
		request.columns = row.columns;
		m_calls.push_back(std::make_unique<COnlineCall>(*client, request));
	}
	m_state = state;
	Listen();
}

// Runs after failed writes as well as good ones. The scores are dropped either way, so a failed
// report is not repeated.
void CStats::EndWrite()
{
	m_scores.clear();
	if (m_final)
		StatsDone();
	Finish(kFinished);
}

// Checks the script's parameters and stores callback, filter and rating before ReadLeaderboard,
// which may call back before it returns. If a required parameter is missing, the error is logged
// and the callback is not run.
void CStats::ReadLeaderboardRequest(const Script::CStruct* params)
{
	uint32_t key = 0;
	uint32_t callback = 0;
	int32_t rows = 0;
	if (params == nullptr || !params->GetChecksum(kLeaderboardId, &key) ||
	    !params->GetChecksum("callback"_crc, &callback) || !params->GetInteger("num_rows"_crc, &rows))
	{
		StatsError("a leaderboard read is refused", "it needs leaderboard_id, callback and num_rows");
		return;
	}
	m_callback = callback;
	m_filter = Script::Lib::ReadChecksum(params, kFilter, 0);
	m_ratingValue = Script::Lib::ReadInteger(params, "rating_val"_crc, 0);
	const int32_t offset = Script::Lib::ReadInteger(params, "offset"_crc, 1);
	if (m_filter == kFilterFriends)
	{
		// No friends lists on our service: the key is kept and nothing is read.
		m_key = key;
		return;
	}
	// Negative numbers are raised before the casts, since -1 would become 4294967295. A row count
	// of 0 or less makes ReadLeaderboard answer at once with no rows.
	ReadLeaderboard(key, static_cast<uint32_t>(std::max(offset, 1)), static_cast<uint32_t>(std::max(rows, 0)));
}

void CStats::ReadLeaderboard(uint32_t key, uint32_t offset, uint32_t count)
{
	m_key = key;
	m_board = FindBoard(m_boards, key);
	const COnlineClient* client = m_services.signIn.Client();
	if (client == nullptr || !m_services.signIn.IsSignedIn() || count == 0 || !m_calls.empty())
	{
		// The script gets an empty page at once, without the failed mark, when the user is not
		// signed in, no rows are wanted or another call is running.
		CallBack({});
		return;
	}
	SRequest request;
	request.op = Op::ReadLeaderboard;
	request.ticket = m_services.signIn.GetTicket();
	request.board = m_board;
	request.first = offset;
	// A page holds at most 20 rows.
	request.count = std::min<uint32_t>(count, kMaxBoardRows);
	if (m_filter == kFilterMe)
		request.filter = BoardFilter::Me;
	else if (m_filter == kRating)
	{
		// For this filter the request's score field carries the rating to look for.
		request.filter = BoardFilter::Rating;
		request.score = m_ratingValue;
	}
	m_calls.push_back(std::make_unique<COnlineCall>(*client, request));
	m_state = kReading;
	Listen();
}

// Builds the structure handed to the callback script. The texts of a row have a fixed order: rank,
// name, the upper half of the score on extended boards, then the columns.
void CStats::CallBack(const std::vector<SBoardRow>& rows, bool failed)
{
	Script::CArray data;
	data.SetSizeAndType(static_cast<uint32_t>(rows.size()), Script::ESymbolType::Structure);
	for (uint32_t i = 0; i < rows.size(); ++i)
	{
		const SBoardRow& row = rows[i];
		// SetStructure below hands the entry over to data, so it is not deleted here.
		auto* entry = new Script::CStruct;
		Script::CArray xuid;
		xuid.SetSizeAndType(2, Script::ESymbolType::Integer);
		// The number is split low word first, the order in which WriteEndOfGameStats reads it:
		// 0x100000002 becomes 2 and 1.
		xuid.SetInteger(0, static_cast<int32_t>(static_cast<uint32_t>(row.userId)));
		xuid.SetInteger(1, static_cast<int32_t>(static_cast<uint32_t>(row.userId >> 32)));
		entry->AddArray(kPlayerXuid, &xuid);
		std::vector<std::u16string> texts;
		texts.push_back(Widen(std::to_string(row.rank)));
		texts.push_back(Widen(std::string_view(row.name).substr(0, kRowNameLength)));
		// Only the upper 32 bits of the score are shown, as a signed number: 0x0000000500000007
		// gives 5. The extra text moves the columns one place back.
		if (m_board >= kFirstExtendedBoard)
			texts.push_back(Widen(std::to_string(static_cast<int32_t>(static_cast<uint64_t>(row.score) >> 32))));
		for (int64_t column : row.columns)
			texts.push_back(Widen(std::to_string(static_cast<int32_t>(column))));
		Script::CArray strings;
		strings.SetSizeAndType(static_cast<uint32_t>(texts.size()), Script::ESymbolType::LocalString);
		for (uint32_t t = 0; t < texts.size(); ++t)
			Script::Lib::SetLocalStringCopy(strings, t, texts[t].c_str());
		entry->AddArray("data"_crc, &strings);
		data.SetStructure(i, entry);
	}
	Script::CStruct result;
	result.AddArray("leaderboard_data"_crc, &data);
	// This is the rank of the first row returned, not the offset asked for, and 0 on an empty
	// page.
	result.AddInteger("offset"_crc, rows.empty() ? 0 : static_cast<int32_t>(rows.front().rank));
	result.AddChecksum(kLeaderboardId, m_key);
	result.AddChecksum(kFilter, m_filter);
	// The member exists only after a failure, which lets the script tell a failed read from an
	// empty page.
	if (failed)
		result.AddInteger("failed"_crc, 1);
	if (m_callback != 0)
		m_services.scripts.Run(m_callback, &result);
}

void CStats::Update()
{
	// Either the work is over or there is nothing to poll, so the object goes idle and leaves the
	// task list.
	if (m_state == kFinished || m_state == 9 || m_state == 5 || m_calls.empty())
	{
		m_task.Remove();
		m_state = kIdle;
		m_calls.clear();
		return;
	}
	// One pending call holds back the whole batch; the results are judged together once all have
	// ended.
	for (const auto& call : m_calls)
		if (call->Poll() == COnlineCall::EStatus::Pending)
			return;
	// Moved to a local so that the rows given to CallBack stay alive whatever its script does to
	// m_calls.
	std::vector<std::unique_ptr<COnlineCall>> calls = std::move(m_calls);
	m_calls.clear();
	bool ok = true;
	// Goes through all calls even after a failure, so each failed or refused one is logged.
	for (const auto& call : calls)
	{
		if (call->Poll() == COnlineCall::EStatus::Failed)
		{
			StatsError("the online service did not answer", call->Error());
			ok = false;
		}
		else if (call->Response().result != kResultOk)
		{
			StatsError(m_state == kReading ? "a leaderboard read was refused" : "a statistics write was refused",
			           ResultText(call->Response().result));
			ok = false;
		}
	}
	if (m_state == kReading)
	{
		if (ok)
		{
			CallBack(calls.front()->Response().rows);
			Finish(kFinished);
		}
		else
		{
			// A failed read goes idle right here, while a good one passes through kFinished and
			// one more run of the task.
			CallBack({}, true);
			m_task.Remove();
			m_state = kIdle;
		}
		return;
	}
	// A write ends the same way whether or not its rows were accepted; the errors have only been
	// logged.
	EndWrite();
}

} // namespace Net
