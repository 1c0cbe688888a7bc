// What the program does around the game's song session (data/scripts/game/song.q): hands a recording to the song
// when the program was started with "--replay FILE", and prints the results line when the session reaches its
// results state (the script global `song_state` is `results`):
//
//   song result: score S, notes hit H of N, best streak B, star power P, crowd C
//
// on its output stream, once a song (the state goes back to idle between songs). After a replay the program then ends
// through the normal exit, status 0, once the save the song's end started (the career, data/scripts/game/save.q) has
// been written (in a capture run once its pictures are taken: the results screen can be one); live play goes on. The
// watch is a task on stack 1 after the front end, so it sees the frame's scripts done. Main thread only.
//
// A replay is bounded, so that a run that cannot finish (a script the song needs was refused, say) fails instead of
// running on: when `song_state` is not `playing` (or past it) after kStartLimitSeconds of frame time, or when the song
// time since its start passes the recording's length plus the song's (`length_ms` of `<current_song>_props`) plus
// kEndGraceSeconds without reaching the results, the run ends with a line saying so and status 1. A song clock that
// has not moved at all counts frame time instead.
//
// A replay that is one side of a two-player match ("--host PORT" or "--join PORT") tells the scripts its side
// (`zub_net_role`: 1 hosts, 2 joins); until the match launches (`zub_net_launched` is 1) its wait for the other
// machine is bounded by kNetWaitLimitSeconds of the steady clock instead (the wait includes the song's load, after
// which each side asks for the launch): frames pass at any rate while nothing plays, and the other machine's time is
// not the frames'. The start of the match's song is said on stderr with the network time of its first frame, the
// clock both machines share ("--replay: the match's song started at network time T ms"). When the other machine's
// connection is lost (the scripts set `zub_net_lost`) before the launch, or the host refused the join
// (`zub_net_refused`), the run ends with a line and status 1; mid-song the scripts end the song (`zub_song_end` is
// `lost`), its results line is printed, and the run ends with a line saying so and status 1, since the song was not
// played to its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/task.h"

namespace Tsk
{
class Manager;
}

namespace Game
{
class CDataBufferTable;
}

namespace Mc
{
class CSaveMgr;
}

namespace App
{

class CFrameCaptures;

// Reads a recording file whole and checks it (Game::CheckReplayImage); false with the reason for a file that is
// missing, not a regular file (the reason says what it is: a directory, a FIFO, ...), unreadable, larger than a
// recording may be or malformed. Nothing at the path is opened in a way that could wait.
bool ReadReplayFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

class CSongSession
{
public:
	static constexpr int kTaskPriority = -3000;
	static constexpr double kStartLimitSeconds = 5.0;
	static constexpr double kEndGraceSeconds = 5.0;
	static constexpr double kNetWaitLimitSeconds = 60.0;

	// `replay`: the recording (empty: live play). `out`: where the results line goes.
	CSongSession(std::vector<uint8_t> replay, std::FILE* out);
	CSongSession(const CSongSession&) = delete;
	CSongSession& operator=(const CSongSession&) = delete;

	// Joins and leaves the frames of a task manager (each pass of the entry has its own); a replay's recording goes
	// into `buffers`, the gameplay owner's data buffers, which stay until Stop. With `captures` (a capture run) a
	// replay's end after its results waits while shots are pending; the captures end the run after the last. With
	// `saves`, a replay's end also waits until they run no operation (the career saved after the song).
	void Start(Tsk::Manager& tasks, Game::CDataBufferTable& buffers, const CFrameCaptures* captures = nullptr,
	           const Mc::CSaveMgr* saves = nullptr);
	void Stop();

	// The side of a two-player match the replay plays (1 hosts, 2 joins); 0: none. Set before Start.
	void SetNetRole(uint8_t role) { m_netRole = role; }
	// The clock, in seconds, that bounds the wait for the match; the steady clock unless a test gives its own.
	void SetNetWaitClock(std::function<double()> clock) { m_netClock = std::move(clock); }
	// The network time (ms, the clock the match's machines share) that the start of a match's song is said with.
	void SetNetworkTime(std::function<uint32_t()> clock) { m_networkTime = std::move(clock); }
	// The test hook that makes the song's load slower by `ms` (the scripts' zub_load_delay_ms); set before Start.
	void SetLoadDelay(int32_t ms) { m_loadDelayMs = ms; }

	bool IsReplay() const { return !m_replay.empty(); }
	bool HasReported() const { return m_reported; }
	// Why the recording could not be handed to the song, when it could not.
	const std::string& GetError() const { return m_error; }

	// One frame's watch (the task's call).
	void Update();

private:
	// False (with the reason in m_error) once a replay passed its bounds.
	bool WithinBounds();
	// Hands the side of the match to the scripts; false (with the reason in m_error) when they have no place for it.
	bool WriteNetRole();
	// Hands the load's delay to the scripts, the same way.
	bool WriteLoadDelay();
	// After a replay's results: ends the run once no picture is pending and the saves are idle.
	void EndReplayWhenDone();
	std::vector<uint8_t> m_replay;
	std::FILE* m_out;
	Tsk::Task<CSongSession> m_task;
	Tsk::Manager* m_tasks = nullptr;
	Game::CDataBufferTable* m_buffers = nullptr;
	const CFrameCaptures* m_captures = nullptr;
	const Mc::CSaveMgr* m_saves = nullptr;
	bool m_installed = false;
	// Pictures were still to take when the replay reported: they end the run.
	bool m_capturesEnd = false;
	bool m_reported = false;
	std::string m_error;
	// The bounds of a replay: the song time its recording covers, the frame time waited for the song to start, and
	// the frame time since it started.
	double m_recordingSeconds = 0.0;
	double m_waitedSeconds = 0.0;
	double m_playedSeconds = 0.0;
	bool m_started = false;
	uint8_t m_netRole = 0;
	std::function<double()> m_netClock = []
	{ return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
	std::function<uint32_t()> m_networkTime;
	int32_t m_loadDelayMs = 0;
	// When the wait for the match began; unset until the first bounded frame.
	double m_netWaitStart = 0.0;
	bool m_netWaiting = false;
};

} // namespace App
