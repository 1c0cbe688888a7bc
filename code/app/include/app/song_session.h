// What the program does around the game's song session (data/scripts/game/song.q): hands a recording to the song
// when the program was started with "--replay FILE", and prints the results line when the session reaches its
// results state (the script global `song_state` is `results`):
//
//   song result: score S, notes hit H of N, best streak B, star power P, crowd C
//
// on its output stream, once. After a replay the program then ends through the normal exit, status 0; live play
// goes on. The watch is a task on stack 1 after the front end, so it sees the frame's scripts done. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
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

namespace App
{

// Reads a recording file whole and checks it (Game::CheckReplayImage); false with the reason for a file that is
// missing, unreadable, larger than a recording may be or malformed.
bool ReadReplayFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

class CSongSession
{
public:
	static constexpr int kTaskPriority = -3000;

	// `replay`: the recording (empty: live play). `out`: where the results line goes.
	CSongSession(std::vector<uint8_t> replay, std::FILE* out);
	CSongSession(const CSongSession&) = delete;
	CSongSession& operator=(const CSongSession&) = delete;

	// Joins and leaves the frames of a task manager (each pass of the entry has its own); a replay's recording goes
	// into `buffers`, the gameplay owner's data buffers, which stay until Stop.
	void Start(Tsk::Manager& tasks, Game::CDataBufferTable& buffers);
	void Stop();

	bool IsReplay() const { return !m_replay.empty(); }
	bool HasReported() const { return m_reported; }
	// Why the recording could not be handed to the song, when it could not.
	const std::string& GetError() const { return m_error; }

	// One frame's watch (the task's call).
	void Update();

private:
	std::vector<uint8_t> m_replay;
	std::FILE* m_out;
	Tsk::Task<CSongSession> m_task;
	Tsk::Manager* m_tasks = nullptr;
	Game::CDataBufferTable* m_buffers = nullptr;
	bool m_installed = false;
	bool m_reported = false;
	std::string m_error;
};

} // namespace App
